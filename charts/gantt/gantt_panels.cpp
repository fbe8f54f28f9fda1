/*
 * Provides two property panels for a Gantt tree, one for its time scale and one for its
 * current-date part, and registers their classes. Both find the tree by casting the edited entity,
 * and do without it if the entity is of another class. Loading copies the tree's state into the
 * controls, and applying writes it back after the base class has done its own work.
 */
#include "charts/gantt/gantt_panels.h"

#include "charts/gantt/gantt_templates.h"
#include "charts/gantt/gantt_tree.h"
#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "components/trees/tree_items.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/containers/class_list.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/combo_box.h"

namespace kr {

// --- TGanttTreePropPanel -------------------------------------------------------------------------

TGanttTreePropPanel::TGanttTreePropPanel(plat::TComponent* owner)
    : TTreeItemsPropPanelCustom(owner) {
  SetCaption(kGanttTreePanelCaption);
  // The combo box (in its caption block) leads the panel's layout.
  TKRLayout* layout = OwnLayout();
  // The count before the call is the index the new item will get: with 3 items before, the combo
  // box is item 3 and is moved to 0. If nothing was added, nothing is moved.
  const int before = layout->ItemCount();
  {
    TLayoutSaver saver;
    SetCurrentLayout(layout);
    FScaleCombo = LayoutAddComboBox(kGanttScaleComboCaption, ckLeft, nullptr);
  }
  if (layout->ItemCount() > before) layout->SetItemIndex(layout->GetItem(before).Item, 0);
  // The preset number is stored as the item's data, which LoadValues selects by and ApplyValues
  // casts back, so the presets must run from 0 without gaps.
  for (int preset = 0; preset < kScalePresetCount; ++preset) {
    FScaleCombo->AddItem(ScalePresetCaption(preset), std::string(), preset);
  }
}

TDPGanttTree* TGanttTreePropPanel::GanttTree() const {
  return dynamic_cast<TDPGanttTree*>(Entity());
}

std::vector<TClass> TGanttTreePropPanel::TemplateClasses() const {
  return {&TDPTreeItemLabel::ClassInfo(), &TDPTreeItemGantt::ClassInfo()};
}

void TGanttTreePropPanel::LoadValues() {
  TTreeItemsPropPanelCustom::LoadValues();
  if (TDPGanttTree* tree = GanttTree()) FScaleCombo->SelectByData(tree->Scale());
}

void TGanttTreePropPanel::ApplyValues() {
  TTreeItemsPropPanelCustom::ApplyValues();
  TDPGanttTree* tree = GanttTree();
  // No selection leaves the tree's scale as it was.
  if (!tree || !FScaleCombo->Selected()) return;
  const std::intptr_t preset = FScaleCombo->GetSelectedData();
  if (preset >= 0 && preset < kScalePresetCount) {
    tree->SetScale(static_cast<TScalePreset>(preset));
  }
}

// --- TGanttTreeCurDatePropPanel ------------------------------------------------------------------

TGanttTreeCurDatePropPanel::TGanttTreeCurDatePropPanel(plat::TComponent* owner)
    : TSEPropPanel(owner) {
  SetCaption(kGanttCurDatePanelCaption);
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 4);
  FPartPanel = LayoutAddControl<TSelectDataPartPropPanel>();
}

TDPGanttTree* TGanttTreeCurDatePropPanel::GanttTree() const {
  return dynamic_cast<TDPGanttTree*>(Entity());
}

void TGanttTreeCurDatePropPanel::LoadValues() {
  TSEPropPanel::LoadValues();
  TDPGanttTree* tree = GanttTree();
  // A data source of another class becomes null here.
  FPartPanel->SetDefaultDataSource(tree ? dynamic_cast<TClDataSource*>(tree->DataSource())
                                        : nullptr);
  FPartPanel->SetDataPart(tree ? tree->CurrentDP() : nullptr);
  FPartPanel->LoadValues();
}

void TGanttTreeCurDatePropPanel::ApplyValues() {
  TSEPropPanel::ApplyValues();
  // The inner panel must apply its edits before its part is taken below.
  FPartPanel->ApplyValues();
  TDPGanttTree* tree = GanttTree();
  if (!tree) return;
  // The panel edits a copy: the tree takes it over; without one the tree keeps its part.
  if (std::unique_ptr<TCustomDataPart> part = FPartPanel->TakeDataPart()) {
    FPartPanel->SetDataPart(nullptr);
    tree->SetCurrentDP(std::move(part));
    FPartPanel->SetDataPart(tree->CurrentDP());
  }
}

void RegisterGanttPanelClasses() {
  TClassList& stored = StoredClassList();
  for (TClass panel :
       {&TGanttTreePropPanel::ClassInfo(), &TGanttTreeCurDatePropPanel::ClassInfo()}) {
    // The check lets this function be called repeatedly without registering a class twice.
    if (!stored.Contains(panel)) stored.RegisterClass(panel);
  }
}

}  // namespace kr
