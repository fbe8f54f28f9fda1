/*
 * Gives designers a scratch text window behind one action. The action is made once, disabled, when
 * the plug-in has been constructed; opening a session decides whether it is enabled, and closing
 * the session disables it again. Running it makes another window, so several can be open together.
 */
#include "designer/tools/testing_plugin.h"

#include "designer_om/variables/dialog_looks.h"
#include "platform/gui/keys.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/scroll_edit.h"

namespace kr {

namespace {

constexpr const char* kTestingDescription = "Тестирование разрабатываемых приблуд";
constexpr const char* kTestingImage = "res>warning";

}  // namespace

TTmpTestingPlugin::TTmpTestingPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = kTestingCaption;
  Description = kTestingDescription;
  Category = "Системные";
  ImageName = kTestingImage;
}

TTmpTestingPlugin::~TTmpTestingPlugin() = default;

void TTmpTestingPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  // FAction stays null here, which is why the other methods test it before use.
  if (!client) return;
  FAction = TKRAction::Create(this, [this](TObject*) { OpenWindow(); }, kTestingImage,
                              kTestingDescription, kTestingCaption, "Системные");
  FAction->SetShortCut(plat::TextToShortCut("Ctrl+Alt+T"));
  // Only a designer's session enables it.
  FAction->SetEnabled(false);
  // Without main actions the action still exists, but it is not added to the main panel.
  if (client->GetMainActions()) client->AddMainPanelActions({FAction});
}

void TTmpTestingPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  if (!FAction) return;
  TClientApplication* client = GetClientApplication();
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  // A session already being destroyed counts as none, so the action stays disabled for it.
  FAction->SetEnabled(session && !session->IsDestroying() && session->IsDesignerSession());
}

void TTmpTestingPlugin::SessionClosing() {
  TCoreClientPlugin::SessionClosing();
  if (FAction) FAction->SetEnabled(false);
}

// The plug-in is the owner of each window, so the caller must not take the returned pointer as its
// own to keep. `edit` may be null when the caller does not need the text control.
TKRForm* TTmpTestingPlugin::OpenWindow(TKREdit3** edit) {
  auto* form = new TKRForm(this);
  SetDesignerDialogLooks(form, kTestingCaption, kTestingImage);
  form->SetOptions(form->Options() | poSizableEdges);
  TKREdit3* text = nullptr;
  {
    TLayoutSaver saver;
    LayoutBegin(form, loVertical, -1, -1);
    text = LayoutAddControl<TKREdit3>();
  }
  text->SetHorzPolicy(spStretch);
  text->SetVertPolicy(spStretch);
  text->Text().SetTextStyle(tsMultiline | tsVertAlignTop | tsHorizAlignLeft);
  TClientApplication* client = GetClientApplication();
  // Without a main panel the window is shown with no parent set here.
  if (TMainPanel* panel = client ? client->GetMainPanel() : nullptr) form->SetParent(panel);
  if (FAction) form->SetTarget(FAction);
  form->SetVisible(true);
  form->BringToFront();
  if (edit) *edit = text;
  return form;
}

}  // namespace kr
