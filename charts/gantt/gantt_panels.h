// The Gantt tree's own property panels: its content (labels and Gantt templates) with the scale
// shown, and the part that holds the chart's current date.
#pragma once

#include "components/trees/tree_panels.h"

namespace kr {

class TDPGanttTree;
class TKRComboBox;
class TSelectDataPartPropPanel;

inline constexpr const char* kGanttTreePanelCaption = "Свойства диаграммы Гантта";
inline constexpr const char* kGanttScaleComboCaption = "Текущий масштаб";
inline constexpr const char* kGanttCurDatePanelCaption = "Текущая дата диаграммы Гантта";

// The templates of the tree (labels and Gantt lists) and, first, the scale among the ten
// presets (item data = preset number).
class TGanttTreePropPanel : public TTreeItemsPropPanelCustom {
 public:
  KR_CLASS(TGanttTreePropPanel, TTreeItemsPropPanelCustom)
  explicit TGanttTreePropPanel(plat::TComponent* owner = nullptr);

  TKRComboBox* ScaleCombo() const { return FScaleCombo; }
  std::vector<TClass> TemplateClasses() const override;
  // The base, then the tree's scale selected.
  void LoadValues() override;
  // The base, then the tree takes the selected scale.
  void ApplyValues() override;

 private:
  TDPGanttTree* GanttTree() const;
  TKRComboBox* FScaleCombo = nullptr;  // a child of the panel
};

// The current-date part: a part selection panel over the tree's part; applied, the tree takes
// the part it hands over.
class TGanttTreeCurDatePropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TGanttTreeCurDatePropPanel)
  explicit TGanttTreeCurDatePropPanel(plat::TComponent* owner = nullptr);

  TSelectDataPartPropPanel* PartPanel() const { return FPartPanel; }
  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TDPGanttTree* GanttTree() const;
  TSelectDataPartPropPanel* FPartPanel = nullptr;  // a child of the panel
};

// Both panels in the stored class list (the module's start; repeatable).
void RegisterGanttPanelClasses();

}  // namespace kr
