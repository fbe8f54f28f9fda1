// TEMPORARY stand-ins, removed at merge
// The least of the input dialog that the image browser and its tests need until it lands.
#include <memory>

#include "platform/gui/application.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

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
