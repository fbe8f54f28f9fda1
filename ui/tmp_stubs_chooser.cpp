// TEMPORARY stand-ins, removed at merge
// The least of the stored form, the dialog base and the yes/no question that the file choosers
// and their tests need until the dialogs land.
#include <memory>

#include "foundation/base/errors.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/keys.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"

namespace kr {

// Builds the base dialog, with a content area above a button row and five standard actions, and a
// yes/no question on top of it. Executing an action turns it into a modal result, which
// SetModalResult passes to CheckModalResult, where accepted values are applied before the modal
// loop ends.
TKRStoredForm::TKRStoredForm(plat::TComponent* owner) : TKRForm(owner) {}
TKRStoredForm::~TKRStoredForm() = default;
void TKRStoredForm::SaveState(TConfigStore&) {}
void TKRStoredForm::LoadState(TConfigStore&) {}
std::string TKRStoredForm::StateSection() const { return Name(); }
void TKRStoredForm::LoadValues() { TKRForm::LoadValues(); }
void TKRStoredForm::BeforeDestruction() { FStateSaved = true; }

TKRCustomDialog::TKRCustomDialog(plat::TComponent* owner) : TKRStoredForm(owner) {
  TKRLayout* form = LayoutBegin(GetChildHost(), loVertical, 0, 0);
  FContentLayout = LayoutBeginNested(loVertical, 10, 10);
  // Returns to the outer layout, so the button row becomes a sibling below the content and not a
  // part of it.
  SetCurrentLayout(form);
  FButtonRow = LayoutBeginNested(loHorizontal, 10, 10);
  auto make = [this](const char* caption) {
    TKRAction* action = TKRAction::Create(this, nullptr, "", caption, caption, "Диалог");
    action->OnExecute = [this, action](TObject*) { ActionExecuted(action); };
    return action;
  };
  ActionOk = make("Ок");
  ActionOk->SetShortCut(plat::ShortCut(plat::VK_RETURN, plat::ssCtrl));
  ActionApply = make("Применить");
  ActionCancel = make("Отмена");
  ActionYes = make("Да");
  ActionNo = make("Нет");
  AddActions({ActionOk, ActionApply, ActionCancel, ActionYes, ActionNo});
  SetFormOptions(FormOptions() | foEscapeCancels);
  FButtons = dbOk | dbCancel;
  // Controls that derived constructors add through the layout builder then land in the content
  // area, not in the button row.
  SetCurrentLayout(FContentLayout);
  SetPositionMode(pmParentCenter);
}

TKRCustomDialog::~TKRCustomDialog() = default;

void TKRCustomDialog::SetButtons(TDialogButtons bits) { FButtons = bits; }

void TKRCustomDialog::ActionExecuted(TKRCustomAction* action) {
  // Actions are matched by pointer; an unknown one leaves mrNone.
  std::int32_t result = mrNone;
  if (action == ActionOk) result = mrOk;
  if (action == ActionApply) result = mrApply;
  if (action == ActionCancel) result = mrCancel;
  if (action == ActionYes) result = mrYes;
  if (action == ActionNo) result = mrNo;
  SetModalResult(result);
}

void TKRCustomDialog::CheckModalResult(std::int32_t& result) {
  // The base check runs first because it may set the result to 0 when closing is refused, and then
  // the values must not be applied.
  TKRStoredForm::CheckModalResult(result);
  if (result == mrOk || result == mrApply) ApplyValues();
}

bool AskYesNo(const std::string& caption, const std::string&, TObject*) {
  auto box = std::make_unique<TKRCustomDialog>();
  box->GetCaption()->SetText(caption);
  box->SetButtons(dbYes | dbNo);
  if (plat::Application().MainForm) box->SetParent(plat::Application().MainForm);
  // Only mrYes counts as consent; No and Cancel both give false.
  return box->ShowModal() == mrYes;
}

}  // namespace kr
