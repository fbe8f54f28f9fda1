// The import plug-in's client side (import_plugin.h): the action of designer sessions and the
// dialog it shows. The server program never installs it and links none of it.
#include <memory>

#include "exchange/import/import_dialog.h"
#include "exchange/import/import_plugin.h"
#include "platform/gui/keys.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"

namespace kr {

// The table is a function-local static, so the stored pointer stays valid until the process ends,
// and a repeated call stores the same address again.
void TDataImportPlugin::InstallClientSide() {
  static const TClientSide side{&TDataImportPlugin::ClientAfterConstruction,
                                &TDataImportPlugin::ClientSessionOpened,
                                &TDataImportPlugin::ClientSessionClosing};
  FClientSide.store(&side);
}

// Without a client application FAction stays null, and the two session handlers below test for
// that. The action starts disabled, because only ClientSessionOpened knows whether the session is
// a designer's.
void TDataImportPlugin::ClientAfterConstruction() {
  TClientApplication* client = GetClientApplication();
  if (!client) return;
  FAction = TKRAction::Create(this, [this](TObject*) { ShowDialog(); }, ImageName, Caption,
                              Caption, Category);
  FAction->SetShortCut(plat::TextToShortCut("Ctrl+Alt+I"));
  FAction->SetEnabled(false);
  if (client->GetMainActions()) client->AddMainPanelActions({FAction});
}

void TDataImportPlugin::ClientSessionOpened() {
  if (!FAction) return;
  TClientApplication* client = GetClientApplication();
  // A missing application or a session of another class gives null here, which then counts as "not
  // a designer" and disables the action.
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  const bool designer = session && session->IsDesignerSession();
  FAction->SetEnabled(designer);
  if (designer && session->MainTBEmulator()) session->MainTBEmulator()->AddAction(FAction);
}

void TDataImportPlugin::ClientSessionClosing() {
  if (FAction) FAction->SetEnabled(false);
}

void TDataImportPlugin::ShowDialog() {
  TClientApplication* client = GetClientApplication();
  auto dialog = std::make_unique<TKRImportDataDialog>();
  dialog->SetRestricted(false);
  // The link must be set before Execute: through it the dialog's scheme reaches this plug-in's
  // TImportLink methods. The dialog is destroyed when this method returns.
  dialog->Scheme().Link = this;
  if (client && client->GetMainPanel()) dialog->SetParent(client->GetMainPanel());
  dialog->Execute();
}

}  // namespace kr
