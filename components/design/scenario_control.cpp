/*
 * Switches the session between run and design mode and lets a designer pick another desktop,
 * through two actions made with the plug-in. Session and mode signals end in UpdateModeAction,
 * which recomputes the actions from the current session instead of from what the signal carries.
 * The desktop list is shown without waiting: FDialog and FDisabler are set when it opens and
 * dropped in Notification when it is freed, and the chosen address arrives by signal in between.
 */
#include "components/design/scenario_control.h"

#include <mutex>

#include "components/design/desktop_list_dialog.h"
#include "components/design/ds_props_plugin.h"
#include "datasources/client/cl_group.h"
#include "platform/gui/keys.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

TScenarioControlPlugin::TScenarioControlPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Управление сценарием и рабочими столами";
  Description = "Переключает рабочие столы в режиме дизайнера и режим исполнения";
  Category = "Системные";
  ImageName = "desktops";
}

// The session owns the dialog, so it can outlive the plug-in; withdrawing the notification keeps
// it from calling a destroyed object. No removal notice follows, so the disabler is freed here.
TScenarioControlPlugin::~TScenarioControlPlugin() {
  if (FDialog) FDialog->RemoveFreeNotification(this);
  FDialog = nullptr;
  delete FDisabler;
  FDisabler = nullptr;
}

void TScenarioControlPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  // Without a client application both actions stay null, which is why SessionOpened and
  // UpdateModeAction test them before use.
  if (!client) return;
  FDesktopAction = TKRAction::CreateNamed(
      this, [this](TObject*) { ChooseDesktop(); }, "desktops", "Выбор рабочего стола",
      "Выбор рабочего стола", "Системные", "ChooseDesktop");
  FDesktopAction->SetShortCut(plat::TextToShortCut("Ctrl+D"));
  // Caption, hint and image start empty; the UpdateModeAction call at the end of this method fills
  // them in.
  FModeAction = TKRAction::CreateNamed(this, [this](TObject*) { ToggleMode(); }, "", "", "",
                                       "Системные", "ToggleMode");
  FModeAction->SetShortCut(plat::TextToShortCut("F5"));
  if (client->GetMainActions()) client->AddMainPanelActions({FDesktopAction, FModeAction});
  GetConnections()->Connect(client->SessionChangedSignal(),
                            SignalHandler<&TScenarioControlPlugin::SessionChanged>(this));
  UpdateModeAction();
}

TClientSession* TScenarioControlPlugin::CurrentSession() const {
  TClientApplication* client = GetClientApplication();
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  // A session being destroyed counts as none, so a signal that arrives during its teardown
  // switches the actions off.
  return session && !session->IsDestroying() ? session : nullptr;
}

void TScenarioControlPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = CurrentSession();
  if (!session || !FDesktopAction) return;
  if (session->IsDesignerSession()) {
    session->AddToolbarActions({FDesktopAction, FModeAction});
  }
  UpdateModeAction();
  TSignalHandler handler = SignalHandler<&TScenarioControlPlugin::ModeChanged>(this);
  // The check keeps one handler per session signal if this runs again for the same session.
  if (!session->ModeChangedSignal().IsConnected(handler)) {
    GetConnections()->Connect(session->ModeChangedSignal(), handler);
  }
}

void TScenarioControlPlugin::SessionChanged(TObject*, std::intptr_t) { UpdateModeAction(); }

void TScenarioControlPlugin::ModeChanged(TObject*, std::intptr_t) { UpdateModeAction(); }

void TScenarioControlPlugin::UpdateModeAction() {
  if (!FDesktopAction || !FModeAction) return;
  TClientSession* session = CurrentSession();
  // Only a designer may switch modes or desktops: in a user's session both stay off, also when
  // a later mode change would otherwise bring them back.
  const bool designer = session && session->IsDesignerSession();
  FDesktopAction->SetEnabled(designer && !FDialog);
  // With no session, designer is false and the && stops before session is dereferenced.
  FModeAction->SetEnabled(designer && !session->DesignerDesktop());
  const char* caption = kModeActionNoSession;
  const char* image = "construct";
  if (session && session->IsRunMode()) {
    caption = kModeActionRunMode;
    image = "execution";
  } else if (session) {
    caption = kModeActionDesignMode;
  }
  FModeAction->SetCaption(caption);
  FModeAction->SetHint(caption);
  FModeAction->SetImageAddr(image);
}

void TScenarioControlPlugin::ToggleMode() {
  TClientSession* session = CurrentSession();
  if (!session || !session->IsDesignerSession()) return;
  auto* group = dynamic_cast<TDSClGroup*>(session->GetDSGroup());
  // Open modifications block the switch before the edit flag is touched, so a refusal leaves the
  // mode as it was.
  if (group && group->AnyModifying()) {
    ShowWarningNotice(kModeSwitchRefusedText, kModeSwitchRefusedCaption);
    return;
  }
  session->SetEditMode(!session->EditMode());
}

void TScenarioControlPlugin::ChooseDesktop() {
  TClientSession* session = CurrentSession();
  if (!session || !session->IsDesignerSession()) return;
  if (FDialog) {
    FDialog->BringToFront();
    return;
  }
  auto* dialog = new TOMDesktopListDialog(session);
  FDialog = dialog;
  dialog->FreeNotification(this);
  // Holds the desktop action disabled until Notification deletes it, when the dialog goes away.
  FDisabler = new TKRActionDisabler(FDesktopAction, nullptr);
  TClientApplication* client = GetClientApplication();
  if (TMainPanel* panel = client ? client->GetMainPanel() : nullptr) dialog->SetParent(panel);
  dialog->SetTarget(FDesktopAction);
  // The dialog gets a clone, so the session's own address object is not shared with it.
  if (TCustomValue* current = session->DesktopAddress()) dialog->SetAddress(current->Clone());
  GetConnections()->Connect(dialog->DesktopChosenSignal(),
                            SignalHandler<&TScenarioControlPlugin::DesktopChosen>(this));
  dialog->SetVisible(true);
  dialog->BringToFront();
}

void TScenarioControlPlugin::DesktopChosen(TObject*, std::intptr_t parameter) {
  TClientSession* session = CurrentSession();
  // The signal carries a bare pointer to the address. It is only read here, and the session
  // receives a clone.
  const auto* chosen = reinterpret_cast<const TCustomValue*>(parameter);
  if (!session || !chosen) return;
  // Choosing the desktop already shown opens it again (the session itself only opens a
  // desktop whose address differs).
  if (TCustomValue::SameAs(chosen, session->DesktopAddress())) {
    session->OpenDesktop();
    return;
  }
  session->SetDesktop(chosen->Clone());
}

void TScenarioControlPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove || component != FDialog) return;
  // Must be cleared before UpdateModeAction below, which enables the desktop action only while
  // FDialog is null.
  FDialog = nullptr;
  // The disabler gives the action back; UpdateModeAction then says whether it may run.
  delete FDisabler;
  FDisabler = nullptr;
  UpdateModeAction();
}

void RegisterScenarioControlClasses() {
  // Repeated or concurrent calls register the classes once.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterPluginClasses({&TScenarioControlPlugin::ClassInfo(), &TDSPropsPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TDSPropsActionMapper::ClassInfo()});
  });
}

}  // namespace kr
