#include "charts/gantt/gantt_adapters.h"

#include <memory>

#include "charts/gantt/gantt_control.h"
#include "charts/gantt/gantt_templates.h"
#include "charts/gantt/gantt_tree.h"
#include "designer/properties/typed_props.h"

namespace kr {

namespace {

template <class TProp>
TProp* AddGanttProp(comprops::TComPropAdapter& adapter, const char* uid, const char* category,
                    const char* caption) {
  auto prop = std::make_unique<TProp>(uid, category, "", caption);
  TProp* raw = prop.get();
  adapter.AddProp(std::move(prop));
  return raw;
}

}  // namespace

// --- TGanttTreePropAdapter -----------------------------------------------------------------------

TGanttTreePropAdapter::TGanttTreePropAdapter() {
  FCurDateColor = AddGanttProp<TCPropColor>(*this, ganttuid::kCurDateColor, "Визуальные",
                                            "Цвет полоски  текущей даты");
}

void TGanttTreePropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* tree = dynamic_cast<TDPGanttTree*>(Entity());
  TKRGanttPanel* panel = tree ? tree->Panel() : nullptr;
  if (panel && prop == FCurDateColor) FCurDateColor->SetValue(panel->CurDateColor);
}

void TGanttTreePropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* tree = dynamic_cast<TDPGanttTree*>(Entity());
  TKRGanttPanel* panel = tree ? tree->Panel() : nullptr;
  if (panel && prop == FCurDateColor) panel->SetCurDateColor(FCurDateColor->Value());
}

bool TGanttTreePropAdapter::Accepts(TObject* object) const {
  return dynamic_cast<TDPGanttTree*>(object) != nullptr;
}

// --- TDPGanttGraphicPropAdapter ------------------------------------------------------------------

TDPGanttGraphicPropAdapter::TDPGanttGraphicPropAdapter() {
  namespace u = ganttuid;
  FColor = AddGanttProp<TCPropColor>(*this, u::kGraphColor, "График", "Цвет 1");
  FColor2 = AddGanttProp<TCPropColor>(*this, u::kGraphColor2, "График", "Цвет 2");
  FZLColor = AddGanttProp<TCPropColor>(*this, u::kGraphZLColor, "Линия нуля", "Цвет");
  FZLWidth = AddGanttProp<TCPropInteger>(*this, u::kGraphZLWidth, "Линия нуля", "Толщина");
  FLineColor = AddGanttProp<TCPropColor>(*this, u::kGraphLineColor, "Линия обводки", "Цвет");
  FLineWidth = AddGanttProp<TCPropInteger>(*this, u::kGraphLineWidth, "Линия обводки", "Толщина");
}

void TDPGanttGraphicPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* graph = dynamic_cast<TGanttGraphic*>(Entity());
  if (!graph) return;
  if (prop == FColor) FColor->SetValue(graph->Color);
  if (prop == FColor2) FColor2->SetValue(graph->Color2);
  if (prop == FZLColor) FZLColor->SetValue(graph->ZLColor);
  if (prop == FZLWidth) FZLWidth->SetValue(graph->ZLWidth);
  if (prop == FLineColor) FLineColor->SetValue(graph->LineColor);
  if (prop == FLineWidth) FLineWidth->SetValue(graph->LineWidth);
}

void TDPGanttGraphicPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* graph = dynamic_cast<TGanttGraphic*>(Entity());
  if (!graph) return;
  if (prop == FColor) graph->Color = FColor->Value();
  if (prop == FColor2) graph->Color2 = FColor2->Value();
  if (prop == FZLColor) graph->ZLColor = FZLColor->Value();
  if (prop == FZLWidth) graph->ZLWidth = FZLWidth->Value();
  if (prop == FLineColor) graph->LineColor = FLineColor->Value();
  if (prop == FLineWidth) graph->LineWidth = FLineWidth->Value();
}

bool TDPGanttGraphicPropAdapter::Accepts(TObject* object) const {
  return dynamic_cast<TGanttGraphic*>(object) != nullptr;
}

void RegisterGanttPropAdapters(comprops::TPropMan& manager) {
  for (TClass adapter :
       {&TGanttTreePropAdapter::ClassInfo(), &TDPGanttGraphicPropAdapter::ClassInfo()}) {
    if (!manager.Classes().Contains(adapter)) manager.RegisterAdapter(adapter);
  }
}

}  // namespace kr
