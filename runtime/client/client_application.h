// The client application: the one application object of the program.
//
// It owns the main form, the plug-ins, the client's two transports (the client core transport to
// the server half and the loopback transport for deferred work), the application connection
// "ClApp" -> "SrvApp", the desktop painter settings, the current client session and, in local
// mode, the in-process server session. It routes the program's window messages 1034 and 1035 to
// its transports, handles every exception that reaches the message loop, and starts and stops
// sessions for the login plug-in.
//
// The loopback handler of the application takes two commands:
//   1  parameter 1 = the handle of an object given to ReleaseForm: that object is freed
//   2  no parameters: Start
// Any other command does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/obj_maker.h"
#include "foundation/containers/obj_list.h"
#include "runtime/base/bases.h"
#include "runtime/base/common_types.h"

namespace kr {

class TClientCoreTransport;
class TClientSession;
class TCoreClientPlugin;
class TServerPlugin;
class TLoobBackTransport;
class TTransportConnection;
class TKRMainForm;
class TMainPanel;
class TDesktopPainterImage;
class TKRActionList;
class TKRCustomAction;
struct TAppMessage;

// Loopback commands of the application.
constexpr int kAppLoopFreeObject = 1;
constexpr int kAppLoopStart = 2;

// Commands of the application connection.
constexpr int kAppCmdErrorSnapshot = 2;
constexpr int kAppCmdServerTime = 3;

// The long job of stopping a session.
inline constexpr const char* kStopSessionJobId = "01F421BF-C0C4-49FF-9261-31BB052F123A";

class TClientApplication : public TCustomApplication {
 public:
  using TCloseQueryEvent = std::function<void(TClientApplication& application, bool& mayClose)>;

  explicit TClientApplication(plat::TComponent* owner = nullptr);
  ~TClientApplication() override;

  // Main form, icon, title, image stores and plug-ins; a second call raises "Форма уже создана".
  void Initialize() override;

  // Starts a session; "Повторный запуск сессии" while one runs. When any step raises the session
  // is stopped again and the error passes on.
  void StartSession(bool local, const TUserLoginInfo& loginInfo);
  // Stops the running session; nothing harmful when none runs.
  void StopSession();

  // An EAbort shows nothing; any other error makes an error snapshot unless it is a quiet engine
  // error, then its message shows in the error notice window.
  void HandleException(const std::exception& error) override;
  bool IsLocal() override { return FLocal; }
  TClientApplication* AsClientApplication() override { return this; }
  // The in-process server session (nil in remote mode).
  TCustomSession* ServingSession() const override { return ServerSession(); }

  TClientCoreTransport* GetTransport() const { return FCoreTransport; }
  TLoobBackTransport* LoopbackTransport() const { return FLoopback; }
  TTransportConnection* AppConnection() const { return FAppConnection.get(); }
  // The current session (nil when none).
  TCustomSession* GetClientSession() const { return Session(); }
  TCustomSession* ServerSession() const { return FServerSession.get(); }
  // The server plug-ins of the local session in creation order.
  int ServerPluginCount() const { return static_cast<int>(FServerPlugins.size()); }
  TServerPlugin* ServerPlugin(int index) const { return FServerPlugins.at(index).get(); }
  TKRMainForm* MainForm() const { return FMainForm; }
  // The main form's working panel; nil before Initialize.
  TMainPanel* GetMainPanel() const;
  // The working panel's action list (the application-wide actions); nil before Initialize.
  TKRActionList* GetMainActions() const;
  // Adds the actions to the working panel's action list; "Нет главной формы" before Initialize.
  void AddMainPanelActions(const std::vector<TKRCustomAction*>& actions);
  TDesktopPainterImage* PainterImage() const { return FPainterImage.get(); }
  bool SessionSignalled() const { return FSessionSignalled; }
  bool Terminating() const { return FTerminating; }
  TSignal& MessageSignal() { return *FMessageSignal; }

  // Deferred call through the application's message hook.
  void PostCall(void (*procedure)(void*), void* argument);
  // Work that pumps messages while it stands on the session (a report generation) holds the
  // session's stop off: a StopSession meanwhile (a logout) is only noted, the holder sees it
  // through SessionStopPending and stops, and the stop runs from the message loop once the
  // last hold is released.
  void HoldSessionStop() { ++FSessionStopHolds; }
  void ReleaseSessionStop();
  bool SessionStopPending() const { return FSessionStopPending; }
  // The application title and the main form's caption: common\AppTitle when set, else the text.
  void SetTitle(const std::string& text);
  // Ends the platform message loop and sets the terminating flag.
  void Terminate();
  // Takes the object (out of its owner, when it is an owned component) and frees it from the
  // message loop later, after the message being handled, or when the session stops, whichever
  // comes first. Nothing for nil.
  void ReleaseForm(plat::TObject* entity);
  // ReleaseForm of what the variable holds; the variable is left empty.
  template <class T>
  void ReleaseFormVar(T*& entity) {
    T* taken = entity;
    entity = nullptr;
    ReleaseForm(taken);
  }
  // Objects given to ReleaseForm and not freed yet.
  int PendingReleaseCount() const { return static_cast<int>(FPendingRelease.size()); }

  // The error snapshot of an error that reached the message loop.
  virtual void ReportErrorSnapshot();
  // Posts the deferred releases again when no call waits.
  void PostDeferredReleases();
  // In remote mode logs the server's time and how far the local clock is from it; the local
  // clock is never set from a server's answer. Nothing in local mode.
  void SyncClockWithServer();
  // The painter settings in the configuration store "TClientApplication", key "Painter".
  void LoadPainter();
  void SavePainter();

  // Installed by the login plug-in; asked when the main form is about to close.
  TCloseQueryEvent OnCloseQuery;

  // Callbacks (public for the main form, the transports and tests).
  void MainFormShown(plat::TObject* sender);
  void MainFormCloseQuery(plat::TObject* sender, bool& mayClose);
  // The connection to the server ended by itself: the message box, the session stopped, and the
  // dialogs still running (they belonged to the ended session or its login) cancelled, so that
  // none is left standing over the login that comes next.
  void ConnectionLost();
  // Every modal form now running gets the result Cancel; each ends when its loop regains control.
  void CancelModalForms();
  void HandleLoopbackCommand(int command, TObjMaker& request);

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;
  // The sessions StartSession makes: the TClientSession and the in-process TServerSession. A
  // descendant (and tests) make their own.
  virtual std::unique_ptr<TCustomSession> MakeClientSession(const TUserLoginInfo& loginInfo);
  virtual std::unique_ptr<TCustomSession> MakeServerSession(const TUserLoginInfo& loginInfo);
  // Shows an error's message in the error notice window.
  virtual void ShowErrorMessage(const std::string& text);
  // Shows the lost connection's message in a modal error box.
  virtual void ShowConnectionLost(const std::string& text);

 private:
  void RouteAppMessage(TObject* sender, std::intptr_t parameter);
  void StopSessionSteps();
  // Frees now what ReleaseForm left to the loop: such objects belong to the session and point at
  // it, so they may not outlive it.
  void FreePendingReleases();
  // Local mode: one instance of every server plug-in class, in the list's order, each started.
  void StartServerPlugins(const TUserLoginInfo& loginInfo);

  std::unique_ptr<TCustomSession> FServerSession;
  // Local mode: one of every server plug-in class, made and started with the session.
  std::vector<std::unique_ptr<TServerPlugin>> FServerPlugins;
  bool FSessionSignalled = false;
  TKRMainForm* FMainForm = nullptr;  // owned: freed by the destructor
  TSignal* FMessageSignal = nullptr;  // owned as a component
  TLoobBackTransport* FLoopback = nullptr;  // owned as a component
  bool FLocal = false;
  bool FTerminating = false;
  std::unique_ptr<TTransportConnection> FAppConnection;
  TClientCoreTransport* FCoreTransport = nullptr;  // the application transport
  std::unique_ptr<TDesktopPainterImage> FPainterImage;
  std::map<std::uint32_t, std::unique_ptr<plat::TObject>> FPendingRelease;
  // Releases that came while a call waited; posted again once the loop idles outside calls.
  std::vector<std::uint32_t> FDeferredReleases;
  int FSessionStopHolds = 0;
  bool FSessionStopPending = false;
  std::unique_ptr<TSignalConnections> FAppSignalConnections;
};

// The client application of the process; nil when none.
TClientApplication* ClientApplication();
// The client session of the plug-in's application (nil without a client application or session).
TClientSession* PluginClientSession(const TCoreClientPlugin& plugin);

}  // namespace kr
