// The property-inspector adapters of the Gantt tree and its graph templates: the tree's
// current-date line colour, and a graph's colours and line widths.
#pragma once

#include "components/base/com_props.h"

namespace kr {

class TCPropColor;
class TCPropInteger;

// UIDs of the properties.
namespace ganttuid {
inline constexpr const char* kCurDateColor = "B2CB44016C794FFD8C10B2ED08F11558";
inline constexpr const char* kGraphColor = "4AE599B284774C9A9DC147807923629C";
inline constexpr const char* kGraphColor2 = "38D50991AB7F48409A3310F06F90D441";
inline constexpr const char* kGraphZLColor = "4D70833354244D2C928055AE138DF9C9";
inline constexpr const char* kGraphZLWidth = "11B67805B50F4079A5ABD628EDF14F42";
inline constexpr const char* kGraphLineColor = "27A16DDF70084893839DE8C250672732";
inline constexpr const char* kGraphLineWidth = "3FEBC8C9E7FA47C8B860497374351276";
}  // namespace ganttuid

// A Gantt tree: "Цвет полоски  текущей даты" (the time panel's line colour).
class TGanttTreePropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TGanttTreePropAdapter, comprops::TComPropAdapter)
  TGanttTreePropAdapter();

  TCPropColor* CurDateColor() const { return FCurDateColor; }
  void ReadProp(comprops::TComPropCustom* prop) override;
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;

 private:
  TCPropColor* FCurDateColor = nullptr;  // kept by the adapter until a list takes it
};

// A graph template: its two bar colours, the zero line and the outline.
class TDPGanttGraphicPropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TDPGanttGraphicPropAdapter, comprops::TComPropAdapter)
  TDPGanttGraphicPropAdapter();

  void ReadProp(comprops::TComPropCustom* prop) override;
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;

 private:
  TCPropColor* FColor = nullptr;
  TCPropColor* FColor2 = nullptr;
  TCPropColor* FZLColor = nullptr;
  TCPropInteger* FZLWidth = nullptr;
  TCPropColor* FLineColor = nullptr;
  TCPropInteger* FLineWidth = nullptr;
};

// The adapters with the property manager (the module's start; a class registered already
// stays).
void RegisterGanttPropAdapters(comprops::TPropMan& manager);

}  // namespace kr
