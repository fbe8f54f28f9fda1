// The property-inspector adapters of the Gantt tree and its element templates: the tree's
// current-date line colour; a band's colour, visibility, label font, style, template and place;
// a graph's colours and line widths. The label place has a property class of its own.
#pragma once

#include <cstdint>

#include "components/base/com_props.h"

namespace kr {

namespace comprops {
class TCPropIOTempl;
}
class TCPropBoolean;
class TCPropColor;
class TCPropFontSize;
class TCPropInteger;
class TCPropTextFont;
class TKRComboBox;

// UIDs of the properties.
namespace ganttuid {
inline constexpr const char* kCurDateColor = "B2CB44016C794FFD8C10B2ED08F11558";
inline constexpr const char* kBandColor = "D70CABC97E8D4960BF1989042C935D6E";
inline constexpr const char* kBandFontColor = "C61CF985EB574DA4A29C9ECC802A6AB1";
inline constexpr const char* kBandFontName = "1070CD5EA8A5412C9D6192ECD77AB6F4";
inline constexpr const char* kBandBold = "B6A985282F7C44098786E5459CB926EB";
inline constexpr const char* kBandItalic = "806A5D2AB01C42A8965CC3F5D0972F63";
inline constexpr const char* kBandShowBand = "D0137824ABFE450A8373605BB51DB98A";
inline constexpr const char* kBandShowLabel = "6493922BFFD14CD6BD7D73AC42E29961";
inline constexpr const char* kBandFontSize = "EA05D184065A4A028A5CF881C5BEFBC3";
inline constexpr const char* kBandTemplate = "AD04EA34AD0041F6B9AE54B8108A9B52";
inline constexpr const char* kBandLabelPlace = "35703295123B47BDA185EB3DAD26307C";
inline constexpr const char* kBandShadow = "7E2EC5D08002468FAA6D7FFDC3C9E627";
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

// A label place: 0 left of the bar, 1 right, 2 inside (icon "format-left"); its row editor is a
// TLabelPlaceListEditor, it has no bar editor; its value cell is an INT cell.
class TCPropLabelPos : public comprops::TComPropCustom {
 public:
  KR_CLASS(TCPropLabelPos, comprops::TComPropCustom)
  TCPropLabelPos();
  TCPropLabelPos(std::string uid, std::string category, std::string icon = {},
                 std::string caption = {});

  std::uint8_t Value() const { return FValue; }
  // A change refreshes the editors.
  void SetValue(std::uint8_t value);
  void WriteValue(std::uint8_t value) { FValue = value; }

  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override { return nullptr; }
  // From another label place only (else the invalid cast).
  void AssignValue(const comprops::TComPropCustom& other) override;
  TCellHolder GetValueCell() const override;
  // An INT cell (nil reads 0); a value outside a byte is refused.
  void SetValueCell(PConstCell cell) override;

 private:
  std::uint8_t FValue = 0;
};

// The label place's row editor: a combo box 21 high with "Слева", "Справа" and "Внутри по
// центру" (item data = value + 1).
class TLabelPlaceListEditor : public comprops::TListPropEditor {
 public:
  KR_CLASS(TLabelPlaceListEditor, comprops::TListPropEditor)
  explicit TLabelPlaceListEditor(plat::TComponent* owner = nullptr);

  TKRComboBox* Combo() const { return FCombo; }
  void ShowValue() override;
  plat::TControl* GetControl() override;

 private:
  void Picked();
  TKRComboBox* FCombo = nullptr;  // owned as a component of the editor
  bool FShowing = false;
};

// A band template: its colour and visibility, and its label's font, visibility, template,
// place and shadow. The font and shadow rows change the label options and mark their font or
// style as set, so that the band stores them.
class TDPGanttBandPropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TDPGanttBandPropAdapter, comprops::TComPropAdapter)
  TDPGanttBandPropAdapter();

  void ReadProp(comprops::TComPropCustom* prop) override;
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;

 private:
  TCPropColor* FColor = nullptr;
  TCPropColor* FFontColor = nullptr;
  TCPropTextFont* FFontName = nullptr;
  TCPropBoolean* FBold = nullptr;
  TCPropBoolean* FItalic = nullptr;
  TCPropBoolean* FShowBand = nullptr;
  TCPropBoolean* FShowLabel = nullptr;
  TCPropFontSize* FFontSize = nullptr;
  comprops::TCPropIOTempl* FTemplate = nullptr;
  TCPropLabelPos* FLabelPlace = nullptr;
  TCPropBoolean* FShadow = nullptr;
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
