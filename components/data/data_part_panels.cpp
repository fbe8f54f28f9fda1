/*
 * Supplies a small panel that switches a data part's edit mode and a chooser panel that replaces a
 * part with one of another class. The small panel writes straight into the part it points to. The
 * chooser works on a copy: LoadValues clones the given part, a choice in the combo box swaps the
 * copy for a fresh part, and the copy's own panel is hosted in the group box. ApplyValues must
 * come before TakeDataPart, which detaches the hosted panel and gives the copy away. Parts handed
 * in stay owned by others, so both panels rely on free notifications to drop dead pointers.
 */
#include "components/data/data_part_panels.h"

#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"

namespace kr {

// --- TDataPartPropPanel --------------------------------------------------------------------------

TDataPartPropPanel::TDataPartPropPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 4, 4);
  FEditBox = LayoutAddCheckBox("Редакция", nullptr);
}

TDataPartPropPanel::~TDataPartPropPanel() {
  // The component's free notification, not the panel's own list of the same name.
  if (FDataPart) plat::TComponent::RemoveFreeNotification(FDataPart);
}

void TDataPartPropPanel::SetDataPart(TCustomDataPart* part) {
  // Setting the same part again keeps its one notification but still runs DataPartChanged, so a
  // repeated call reloads the check box.
  if (part != FDataPart) {
    if (FDataPart) plat::TComponent::RemoveFreeNotification(FDataPart);
    FDataPart = part;
    if (part) plat::TComponent::FreeNotification(part);
  }
  DataPartChanged();
}

void TDataPartPropPanel::SetEditBoxVisible(bool visible) { FEditBox->SetLayoutVisible(visible); }

void TDataPartPropPanel::LoadValues() {
  if (FDataPart) FEditBox->SetChecked(FDataPart->EditMode() != dpemAlwaysOff);
}

void TDataPartPropPanel::ApplyValues() {
  if (FDataPart) FDataPart->SetEditMode(FEditBox->Checked() ? dpemAuto : dpemAlwaysOff);
}

// Also runs when the part becomes null, so an override must cope with having no part.
void TDataPartPropPanel::DataPartChanged() { LoadValues(); }

void TDataPartPropPanel::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRPropPanelCustom::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FDataPart) FDataPart = nullptr;
}

// --- TSelectDataPartPropPanel --------------------------------------------------------------------

TSelectDataPartPropPanel::TSelectDataPartPropPanel(plat::TComponent* owner)
    : TKRPropPanelCustom(owner) {
  SetCaption("Получатель");
  SetImageAddr("list:apply");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 4, 4);
  FKindCombo = LayoutAddComboBox("Тип получателя", ckLeft, nullptr);
  FKindCombo->OnChange = [this](TObject*) { KindChanged(); };
  FPropsBox = LayoutAddGroupBox("Свойства получателя", gbVertical | gbPushFirst);
  LayoutPop();
  FillKinds();
}

TSelectDataPartPropPanel::~TSelectDataPartPropPanel() {
  if (FKindCombo) FKindCombo->OnChange = nullptr;
  // The hosted panel goes first: its destructor withdraws a notification from the working part,
  // which must still be alive then.
  FPartPanel.reset();
  FWorkingPart.reset();
  if (FDataPart) plat::TComponent::RemoveFreeNotification(FDataPart);
}

void TSelectDataPartPropPanel::SetDataPart(TCustomDataPart* part) {
  // Only the pointer changes here; the working copy, combo box and hosted panel stay as they are
  // until LoadValues runs.
  if (part == FDataPart) return;
  if (FDataPart) plat::TComponent::RemoveFreeNotification(FDataPart);
  FDataPart = part;
  if (part) plat::TComponent::FreeNotification(part);
}

std::unique_ptr<TCustomDataPart> TSelectDataPartPropPanel::TakeDataPart() {
  // The hosted panel edits the part: it lets go of it before the caller gets it.
  if (FPartPanel) FPartPanel->SetDataPart(nullptr);
  // Null when no working part exists or it was taken before. The combo box is not reset.
  return std::move(FWorkingPart);
}

void TSelectDataPartPropPanel::LoadValues() {
  FillKinds();
  if (FPartPanel) FPartPanel->SetDataPart(nullptr);
  FWorkingPart.reset();
  FWorkingPart = CloneDataPart(FDataPart);
  // KindChanged reads the source back from the working part, so setting it here is what carries it
  // over to a part of another kind.
  if (FWorkingPart) FWorkingPart->SetDataSource(FDataPart->DataSource());
  ShowWorkingKind();
  HostPartPanel();
}

void TSelectDataPartPropPanel::ApplyValues() {
  if (FPartPanel && FPartPanel->DataPart()) FPartPanel->ApplyValues();
}

void TSelectDataPartPropPanel::Notification(plat::TComponent* component,
                                            plat::TOperation operation) {
  TKRPropPanelCustom::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FDataPart) FDataPart = nullptr;
}

void FillDataPartKinds(TKRComboBox& combo) {
  combo.Clear();
  TClassList& list = DataPartClassList();
  for (int i = 0; i < list.Count(); ++i) {
    TClass partClass = list.ClassAt(i);
    // A kind that cannot be made cannot be chosen either.
    if (!partClass->CanCreate()) continue;
    // The caption is the class's own; a scratch part answers it.
    std::unique_ptr<TCustomDataPart> sample = partClass->CreateAs<TCustomDataPart>();
    // The class pointer is stored as an integer; KindChanged casts it back and SelectDataPartKind
    // searches for the same address.
    combo.AddItem(sample->ClassCaption(), std::string(), reinterpret_cast<std::intptr_t>(partClass));
  }
}

void SelectDataPartKind(TKRComboBox& combo, const TCustomDataPart* part) {
  if (part) {
    combo.SelectByData(reinterpret_cast<std::intptr_t>(&part->ClassType()));
  } else {
    combo.SetItemIndex(-1);
  }
}

void TSelectDataPartPropPanel::FillKinds() {
  // Refilling may fire the combo box's OnChange, and FShowing makes KindChanged ignore it. Making
  // the sample parts can throw, so the flag is lowered on that path too; left raised, it would
  // block each later choice by the user.
  FShowing = true;
  try {
    FillDataPartKinds(*FKindCombo);
  } catch (...) {
    FShowing = false;
    throw;
  }
  FShowing = false;
}

void TSelectDataPartPropPanel::ShowWorkingKind() {
  FShowing = true;
  SelectDataPartKind(*FKindCombo, FWorkingPart.get());
  FShowing = false;
}

void TSelectDataPartPropPanel::KindChanged() {
  if (FShowing) return;
  auto chosen = reinterpret_cast<TClass>(FKindCombo->GetSelectedData());
  if (!chosen) return;
  if (FWorkingPart && chosen == &FWorkingPart->ClassType()) return;
  // The question is asked only when there is a part to lose. On a refusal the combo box goes back
  // to the kind of the part that stays.
  if (FWorkingPart && !AskYesNo(kDataPartKindChangeTitle, kDataPartKindChangeText, this)) {
    ShowWorkingKind();
    return;
  }
  TClDataSource* source = FWorkingPart ? FWorkingPart->DataSource() : FDefaultDataSource;
  // The new part is complete before the old one is given up, so a failure here leaves the working
  // part and its panel in place.
  std::unique_ptr<TCustomDataPart> part = chosen->CreateAs<TCustomDataPart>();
  part->SetDataSource(source);
  if (FPartPanel) FPartPanel->SetDataPart(nullptr);
  FWorkingPart = std::move(part);
  HostPartPanel();
}

void TSelectDataPartPropPanel::HostPartPanel() {
  FPartPanel.reset();
  if (TClass panelClass = FWorkingPart ? FWorkingPart->GetPropPanelClass() : nullptr) {
    std::unique_ptr<TDataPartPropPanel> panel = panelClass->CreateAs<TDataPartPropPanel>();
    panel->SetParent(FPropsBox);
    panel->SetLayout(FPropsBox->OwnLayout());
    FPartPanel = std::move(panel);
    // Set last because SetDataPart loads the values at once, into a panel that already has its
    // parent and layout.
    FPartPanel->SetDataPart(FWorkingPart.get());
  }
  // The group box follows the hosted panel's size.
  if (TKRLayout* layout = OwnLayout()) layout->Realign();
}

}  // namespace kr
