// TEMPORARY stand-ins, removed at merge
// The stored form and the dialog base, as little of them as the property dialogs need until the
// real ones land.
#include <exception>

#include "foundation/base/errors.h"
#include "platform/gui/keys.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"

namespace kr {

// Gives dialogs a content area above a row of five standard buttons. A button's action sets the
// modal result, and the check of that result applies the values for OK and Apply. The stored form
// underneath saves and loads no state.
TKRStoredForm::TKRStoredForm(plat::TComponent* owner) : TKRForm(owner) {}
TKRStoredForm::~TKRStoredForm() = default;
void TKRStoredForm::SaveState(TConfigStore&) {}
void TKRStoredForm::LoadState(TConfigStore&) {}
std::string TKRStoredForm::StateSection() const { return Name(); }
void TKRStoredForm::LoadValues() { TKRForm::LoadValues(); }
void TKRStoredForm::BeforeDestruction() {}

TKRCustomDialog::TKRCustomDialog(plat::TComponent* owner) : TKRStoredForm(owner) {
  TKRLayout* main = LayoutBegin(this, loVertical, 0, 0);
  FContentLayout = LayoutBeginNested(loVertical, 0, 0);
  // Back to the main layout, so that the button row is nested beside the content and not inside
  // it.
  SetCurrentLayout(main);
  FButtonRow = LayoutBeginNested(loHorizontal, 10, 10);
  FButtonRow->SetVertPolicy(spMinimum);
  LayoutNewSubLayout();
  auto run = [this](TObject* sender) { ActionExecuted(static_cast<TKRCustomAction*>(sender)); };
  ActionOk = TKRAction::Create(this, run, "res>ok", "", "Ок", "Диалог");
  ActionOk->SetShortCut(plat::ShortCut(plat::VK_RETURN, plat::ssCtrl));
  ActionApply = TKRAction::Create(this, run, "res>apply", "", "Применить", "Диалог");
  ActionCancel = TKRAction::Create(this, run, "res>cancel", "", "Отмена", "Диалог");
  ActionYes = TKRAction::Create(this, run, "res>ok", "", "Да", "Диалог");
  ActionNo = TKRAction::Create(this, run, "res>cancel", "", "Нет", "Диалог");
  TKRButton** buttons[] = {&ButtonOk, &ButtonApply, &ButtonCancel, &ButtonYes, &ButtonNo};
  TKRAction* actions[] = {ActionOk, ActionApply, ActionCancel, ActionYes, ActionNo};
  for (int i = 0; i < 5; ++i) {
    *buttons[i] = LayoutAddButton(bskDialog, "", "", 0, "", nullptr);
    (*buttons[i])->SetAction(actions[i]);
  }
  AddActions({ActionOk, ActionApply, ActionCancel, ActionYes, ActionNo});
  SetFormOptions(FormOptions() | foEscapeCancels);
  SetOptions(Options() | poSizableEdges);
  // Comes after the loop because SetButtons uses all five button pointers.
  SetButtons(dbOk | dbCancel);
  // Left current so that controls added by a derived constructor land in the content area.
  SetCurrentLayout(FContentLayout);
  SetPositionMode(pmParentCenter);
}

TKRCustomDialog::~TKRCustomDialog() = default;

void TKRCustomDialog::SetButtons(TDialogButtons bits) {
  if (bits == FButtons) return;
  FButtons = bits;
  TKRButton* buttons[] = {ButtonOk, ButtonApply, ButtonCancel, ButtonYes, ButtonNo};
  // The array order must follow the bit order: a value of 5, binary 101, shows OK and Cancel and
  // hides the others.
  for (int i = 0; i < 5; ++i) buttons[i]->SetLayoutVisible((bits >> i) & 1);
}

void TKRCustomDialog::ActionExecuted(TKRCustomAction* action) {
  if (action == ActionOk) SetModalResult(mrOk);
  else if (action == ActionApply) SetModalResult(mrApply);
  else if (action == ActionCancel) SetModalResult(mrCancel);
  else if (action == ActionYes) SetModalResult(mrYes);
  else if (action == ActionNo) SetModalResult(mrNo);
}

void TKRCustomDialog::CheckModalResult(std::int32_t& result) {
  TKRStoredForm::CheckModalResult(result);
  if (result != mrOk && result != mrApply) return;
  try {
    ApplyValues();
  } catch (const std::exception& error) {
    // Any standard exception from ApplyValues is raised again as the program's own error with the
    // same text.
    RaiseError(error.what());
  }
  // Apply keeps the dialog in use, so the fields are reloaded to show the values as they stand
  // after applying.
  if (result == mrApply) LoadValues();
}

}  // namespace kr
