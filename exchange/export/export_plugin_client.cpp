// The export plug-in's client side (export_plugin.h): the action of designer sessions, the dialog
// it shows, and the class headers and rows the server half posts, handed to that dialog. The
// server program never installs it and links none of it.
#include <memory>

#include "exchange/export/export_dialog.h"
#include "exchange/export/export_plugin.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"

namespace kr {

void TAppExportPlugin::InstallClientSide() {
  static const TClientSide side{&TAppExportPlugin::ClientAfterConstruction,
                                &TAppExportPlugin::ClientSessionOpened,
                                &TAppExportPlugin::ClientSessionClosing,
                                &TAppExportPlugin::ClientDialogCommand};
  FClientSide.store(&side);
}

void TAppExportPlugin::ClientAfterConstruction() {
  TClientApplication* client = GetClientApplication();
  if (!client) return;
  FAction = TKRAction::Create(this, [this](TObject*) { ShowDialog(); }, ImageName, Caption,
                              Caption, Category);
  FAction->SetEnabled(false);
  if (client->GetMainActions()) client->AddMainPanelActions({FAction});
}

void TAppExportPlugin::ClientSessionOpened() {
  if (!FAction) return;
  TClientApplication* client = GetClientApplication();
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  const bool designer = session && session->IsDesignerSession();
  FAction->SetEnabled(designer);
  if (designer && session->MainTBEmulator()) session->MainTBEmulator()->AddAction(FAction);
}

void TAppExportPlugin::ClientSessionClosing() {
  if (FAction) FAction->SetEnabled(false);
}

void TAppExportPlugin::ClientDialogCommand(int command, TObjMaker& request) {
  if (FOpenDialog) FOpenDialog->HandleExportCommand(command, request);
}

void TAppExportPlugin::ShowDialog() {
  TClientApplication* client = GetClientApplication();
  auto dialog = std::make_unique<TKRExportDataDialog>();
  if (client && client->GetMainPanel()) dialog->SetParent(client->GetMainPanel());
  dialog->SetPlugin(this);
  FOpenDialog = dialog.get();
  struct TClear {
    TAppExportPlugin* Plugin;
    ~TClear() { Plugin->FOpenDialog = nullptr; }
  } clear{this};
  dialog->ShowModal();
}

}  // namespace kr
