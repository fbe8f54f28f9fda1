// TEMPORARY stand-ins, removed at merge
// The least of the stored form, the dialog base, the progress window and the input dialog that
// the image dialogs and their tests need until those land.
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/keys.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

std::string StoredControlKey(plat::TControl* control) {
  std::string key = "control";
  for (plat::TControl* c = control; c && !dynamic_cast<TKRCustomForm*>(c); c = c->Parent()) {
    int index = -1;
    if (plat::TWinControl* parent = c->Parent()) {
      for (int i = 0; i < parent->ControlCount(); ++i) {
        if (parent->Controls(i) == c) index = i;
      }
    }
    key += std::to_string(index);
  }
  return key;
}

TKRStoredForm::TKRStoredForm(plat::TComponent* owner) : TKRForm(owner) {}
TKRStoredForm::~TKRStoredForm() { BeforeDestruction(); }

void TKRStoredForm::SaveState(TConfigStore& store) {
  if (!KeepState) return;
  for (plat::TControl* control : StoredControls) {
    if (auto* spacer = dynamic_cast<TKRSpacer*>(control)) {
      store.WriteCell(StoredControlKey(spacer), IntegerToCell(spacer->GetPosition()));
    }
  }
}

void TKRStoredForm::LoadState(TConfigStore& store) {
  if (!KeepState) return;
  for (plat::TControl* control : StoredControls) {
    if (auto* spacer = dynamic_cast<TKRSpacer*>(control)) {
      if (PConstCell cell = store.ReadCell(StoredControlKey(spacer))) {
        spacer->SetPosition(CellToInteger(cell));
      }
    }
  }
}

std::string TKRStoredForm::StateSection() const { return Name().empty() ? "TKRStoredForm" : Name(); }

void TKRStoredForm::LoadValues() {
  TKRForm::LoadValues();
  try {
    TConfigStore store(StateSection());
    LoadState(store);
  } catch (const plat::Exception&) {
  }
}

void TKRStoredForm::BeforeDestruction() {
  if (FStateSaved) return;
  FStateSaved = true;
  try {
    TConfigStore store(StateSection());
    SaveState(store);
  } catch (const plat::Exception&) {
  }
}

TKRCustomDialog::TKRCustomDialog(plat::TComponent* owner) : TKRStoredForm(owner) {
  TKRLayout* form = LayoutBegin(GetChildHost(), loVertical, 0, 0);
  FContentLayout = LayoutBeginNested(loVertical, 0, 0);
  SetCurrentLayout(form);
  FButtonRow = LayoutBeginNested(loHorizontal, 10, 10);
  auto make = [this](const char* image, const char* caption) {
    TKRAction* action = TKRAction::Create(this, nullptr, image, caption, caption, "Диалог");
    action->OnExecute = [this, action](TObject*) { ActionExecuted(action); };
    return action;
  };
  ActionOk = make("res>ok", "Ок");
  ActionOk->SetShortCut(plat::ShortCut(plat::VK_RETURN, plat::ssCtrl));
  ActionApply = make("res>apply", "Применить");
  ActionCancel = make("res>cancel", "Отмена");
  ActionYes = make("res>ok", "Да");
  ActionNo = make("res>cancel", "Нет");
  AddActions({ActionOk, ActionApply, ActionCancel, ActionYes, ActionNo});
  SetFormOptions(FormOptions() | foEscapeCancels);
  FButtons = 5;
  SetCurrentLayout(FContentLayout);
  SetPositionMode(pmParentCenter);
}

TKRCustomDialog::~TKRCustomDialog() = default;

void TKRCustomDialog::SetButtons(TDialogButtons bits) { FButtons = bits; }

void TKRCustomDialog::ActionExecuted(TKRCustomAction* action) {
  std::int32_t result = 0;
  if (action == ActionOk) result = mrOk;
  if (action == ActionApply) result = mrApply;
  if (action == ActionCancel) result = mrCancel;
  if (action == ActionYes) result = mrYes;
  if (action == ActionNo) result = mrNo;
  SetModalResult(result);
}

void TKRCustomDialog::CheckModalResult(std::int32_t& result) {
  TKRStoredForm::CheckModalResult(result);
  if (result != mrOk && result != mrApply) return;
  try {
    ApplyValues();
  } catch (const plat::Exception& error) {
    RaiseError(error.Message);
  }
}

TKRProgressDialog::TKRProgressDialog(plat::TComponent* owner) : TKRForm(owner) {}
TKRProgressDialog::~TKRProgressDialog() = default;
TKRProgressDialog* TKRProgressDialog::CreateShown(const std::string& caption) {
  auto* dialog = new TKRProgressDialog();
  dialog->GetCaption()->SetText(caption);
  return dialog;
}
void TKRProgressDialog::SetTotal(std::int32_t n) {}
void TKRProgressDialog::SetDone(std::int32_t n) {}
void TKRProgressDialog::LoadValues() {}

TKRPropDialog::TKRPropDialog(plat::TComponent* owner) : TKRCustomDialog(owner) {}

TKRInputDialog::TKRInputDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  FEdit = LayoutAddEdit("", ckLeft);
}
void TKRInputDialog::SetOptions(std::uint8_t bits) { FOptions = bits; }
void TKRInputDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  FEdit->SetTextSilently(ResultText);
}
void TKRInputDialog::ApplyValues() { ResultText = FEdit->Text().Text(); }

bool ShowInputDialog(const std::string& caption, const std::string& initial, std::string& result,
                     TObject* target, std::uint8_t options) {
  auto dialog = std::make_unique<TKRInputDialog>();
  dialog->SetParent(plat::Application().MainForm);
  dialog->GetCaption()->SetText(caption);
  dialog->SetOptions(options);
  dialog->ResultText = initial;
  if (!dialog->Execute()) return false;
  result = dialog->ResultText;
  return true;
}

}  // namespace kr
