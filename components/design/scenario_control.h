// The designer's control over the running scenario: F5 switches a designer session between run
// mode and design mode, Ctrl+D opens the list of desktops (desktop_list_dialog.h) and switches the
// session to the desktop chosen there.
//
// Both actions live on the application's main panel for the whole life of the application and
// follow the session: they are enabled in a designer session only (a user must not reach design
// mode), the mode action not while a desktop of the visual class constructor is shown, and the
// desktop action not while a desktop list is open (so only one is).
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/session/client_plugins.h"

namespace kr {

class TClientSession;
class TKRAction;
class TKRActionDisabler;
class TOMDesktopListDialog;

// The texts the mode action shows, by the session's state.
inline constexpr const char* kModeActionNoSession = "Изменение режима исполнения";
inline constexpr const char* kModeActionRunMode = "Режим исполнения";
inline constexpr const char* kModeActionDesignMode = "Режим редакции";
// The notice of a switch refused while data are being modified.
inline constexpr const char* kModeSwitchRefusedCaption =
    "Переключение режима исполнения невозможно";
inline constexpr const char* kModeSwitchRefusedText = "Завершите модификацию данных";

class TScenarioControlPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TScenarioControlPlugin, TCoreClientPlugin)
  explicit TScenarioControlPlugin(plat::TComponent* owner = nullptr);
  ~TScenarioControlPlugin() override;

  // Makes the two actions on the application's main panel and follows its session changes.
  void AfterConstruction() override;
  // A designer session gets both actions on its main tool bar; the actions then follow the
  // session's mode changes.
  void SessionOpened() override;

  // "Выбор рабочего стола", Ctrl+D; nil outside a client application.
  TKRAction* DesktopAction() const { return FDesktopAction; }
  // F5; caption and image by the session's mode.
  TKRAction* ModeAction() const { return FModeAction; }
  // The desktop list opened by ChooseDesktop while it lives; nil otherwise.
  TOMDesktopListDialog* DesktopDialog() const { return FDialog; }

  // F5: refused with a warning notice while a data source of the session modifies; otherwise
  // the session's edit-mode flag is inverted.
  void ToggleMode();
  // Ctrl+D: the desktop list, owned by the session, shown without waiting.
  void ChooseDesktop();
  // The actions' enabled state, the mode action's caption, hint and image.
  void UpdateModeAction();

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // The application's client session; nil when there is none or it is being freed.
  TClientSession* CurrentSession() const;
  void SessionChanged(TObject* sender, std::intptr_t parameter);
  void ModeChanged(TObject* sender, std::intptr_t parameter);
  // The dialog's desktop-chosen signal; the parameter is the chosen address.
  void DesktopChosen(TObject* sender, std::intptr_t parameter);

  TKRAction* FDesktopAction = nullptr;  // owned by the plug-in as components
  TKRAction* FModeAction = nullptr;
  TOMDesktopListDialog* FDialog = nullptr;  // owned by the session; watched
  TKRActionDisabler* FDisabler = nullptr;  // lives exactly as long as the dialog
};

// The plug-ins and the action mapper of the designer's scenario control (this file,
// desktop_list_dialog.h, ds_props_plugin.h) in their class lists; may run more than once.
void RegisterScenarioControlClasses();

}  // namespace kr
