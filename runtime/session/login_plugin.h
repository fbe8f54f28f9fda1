// The login plug-in: lets a user into the system and out of it, and serves the login commands of
// its connection for the other side.
//
// Routes (client side): the user name "designer" opens the local data in designer mode; with
// Login\LocalLogin the local data opens with the server half in this process; otherwise the
// client authorises at a server over the client core transport. The plug-in chooses the desktop
// of the new session, owns the actions "logout" and "exit" and the main window's close query.
//
// Commands of the connection "TAppLoginPlugin" -> "TAppLoginPlugin", declared in the plug-in's
// command table (LoginCommands, runtime/transport/command_table.h), which checks the request's fields and
// the caller before a command runs:
//
//   cmd  who           request fields                      answer fields
//   1    loopback      none                                none; the client stops its session
//   2    before login  1 user name (STR), 2 response       1 user object id, 2 login kind,
//                      (raw, or STR: see below), 3 client  3 build 12345, 4 desktops,
//                      build (INT, optional, not read)     5 configuration
//   3    any user      1 user name, 2 password (STR),      none; the server starts the session
//                      3 login kind, 4 user object id      of the user it authorised
//                      (INT; all ignored: see below)
//   4    loopback      none                                none; the client's login loop
//   5    before login  none                                1 raw cell: a one-time 32-byte
//                                                          challenge
//   6    any user      none                                none; a read, a committed write, a
//                                                          read
//   7    any user      none                                1 the manifest of the update folders
//   8    any user      1 Init (BOOL), 2 relative file      1 raw cell of exactly that many bytes
//                      name (STR), 3 offset, 4 size (INT)
//   9    any user      1 client metadata version, 2        1 compatible (Boolean)
//                      identity (STR)
//
// A request of the wrong shape (a field missing, of another kind, or one too many) is refused
// with the table's error and runs nothing. A number the table does not know, and commands 1 and 4
// from a peer, are written to the log and answered empty.
//
// Passwords never travel. The client asks command 5 first; command 2's field 2 is then the 32-byte
// HMAC-SHA256, keyed by the password, of the challenge followed by the user name (a raw cell). A
// command 2 that follows no challenge (a password text in field 2, as older peers sent it) is
// refused unchecked. Command 3 carries no password; the serving side starts the session for the
// user id and kind it authorised with command 2, whatever command 3 claims.
//
// A peer is refused the accounts whose password is empty or a built-in user's default (the local
// routes take them) with the same answer, count and delay as a wrong password, so that the refusal
// confirms no password; the server's log names the reason, and the client, which knows what was
// typed, adds the advice to change it when the typed password is such a one, right or wrong. Failed
// logins are slowed per user name, per address and per the two together, and locked out for the
// name from that address only (runtime/session/login_throttle.h): a failure is answered after its
// delay, waited without the server's shared lock; while locked, even the right response from that
// address is refused with the seconds to wait.
//
// Commands 1 (stop the session) and 4 (run the login loop) come only from the loopback transport,
// posted by the plug-in to itself; a client connected to a remote server serves no login command.
// The server application's gate lets commands 2 and 5 through before login, as the table says.
//
// The serving side and what both sides share are in login_plugin.cpp, which the server program
// links; the client side is in login_plugin_client.cpp, reached through the table that
// InstallClientSide puts in place, so that the server links no window code.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/obj_maker.h"
#include "foundation/containers/signals.h"
#include "foundation/jobs/sys_log.h"
#include "runtime/session/client_plugins.h"
#include "runtime/transport/command_table.h"
#include "runtime/base/common_types.h"
#include "storage/store/store_interface.h"

namespace kr {

class TKRAction;
class TClientApplication;
class TServerApplication;
class TCustomValue;
class TFileList;
class TLoobBackTransport;

// The build number a client sends and a server answers.
inline constexpr std::int32_t kClientBuild = 12345;

// Long jobs of the login.
inline constexpr const char* kLocalLoginJobId = "A7978C27-B2CC-4F4C-9BD1-714BB1EF87F1";
inline constexpr const char* kRemoteLoginJobId = "5A6A4D96-069A-4A5D-B934-AE9025D308C5";

// Handler name of the login connection (both sides).
inline constexpr const char* kLoginHandler = "TAppLoginPlugin";
// The component names of the client's logout and exit actions (their tools' GUIDs end so).
inline constexpr const char* kLogoutActionName = "logout";
inline constexpr const char* kExitActionName = "exit";

// Commands of the login plug-in.
constexpr int kLoginCmdStopSession = 1;  // loopback only
constexpr int kLoginCmdAuthorize = 2;
constexpr int kLoginCmdStartSession = 3;
constexpr int kLoginCmdLoginLoop = 4;  // loopback only
constexpr int kLoginCmdChallenge = 5;
constexpr int kLoginCmdTouchStore = 6;
constexpr int kLoginCmdFileList = 7;
constexpr int kLoginCmdFilePart = 8;
constexpr int kLoginCmdMetadataCheck = 9;

// Size of the login challenge and of the response to it.
constexpr std::size_t kLoginChallengeSize = 32;
constexpr std::size_t kLoginResponseSize = 32;
using TLoginChallenge = std::array<std::uint8_t, kLoginChallengeSize>;
using TLoginResponse = std::array<std::uint8_t, kLoginResponseSize>;

// The log channel "DP_Login".
const TSysLog& LoginLog();

// Registers TAppLoginPlugin in the plug-in class list when the list does not hold it.
void RegisterLoginClasses();

// The keys of section Login, read afresh at each call.
class TLoginConfig {
 public:
  bool AutoLogin() const;
  bool LocalLogin() const;
  std::string User() const;
  std::string Password() const;
  std::string Server() const;
  std::string Desktop() const;
  std::string Image() const;  // default "ext\splash"
  bool ShowUserButtons() const;  // default true
  bool ShowUserLogin() const;  // default true
};

// The process's login configuration reader.
TLoginConfig& LoginConfig();

// What the login dialog or the configuration gives.
struct TLoginInfoRec {
  std::string UserName;
  std::string Password;
  std::string Server;  // host, optionally ":port"
  std::string Desktop;
};

// One authorization: in UserName and Password, out the rest.
struct TAuthorizeContext {
  std::string UserName;
  std::string Password;
  std::uint8_t Kind = lkUser;
  TObjId UserIDO = 0;
  std::string Desktops;  // comma text of desktop UIDs
  std::string Configuration;
  // Out: the user's password is empty or a built-in user's default (IsDefaultPassword).
  bool DefaultPassword = false;
};

// Whether a password is empty or the password of a built-in user as it is made (a peer may not
// log in with one).
bool IsDefaultPassword(std::string_view password);

// The login kind of a user name: "system" 0, "designer" 2, "admin" 3, any other name 1 (letter
// case ignored).
std::uint8_t LoginKindOf(std::string_view userName);

// The response to a challenge: HMAC-SHA256 keyed by the password over the challenge followed by
// the user name.
TLoginResponse LoginResponseOf(std::string_view password, const TLoginChallenge& challenge,
                               std::string_view userName);

// Checks the user name and password (CheckUserLogin) in a read block of the global transaction
// engine and fills the kind, user object id, desktops and configuration; "Ошибка авторизации"
// when the check fails.
void LocalAuthorize(TAuthorizeContext& context);
// The same for a challenge response in place of the password: the user is the one CheckUserLogin
// would find for the password whose response matches (compared in constant time).
void ChallengeAuthorize(TAuthorizeContext& context, const TLoginChallenge& challenge,
                        const TLoginResponse& response);

// Command 9 on the serving side: false when the client's version text is greater than the current
// declaration's (ordinal comparison) or a non-empty identity differs from the declaration's.
bool MetadataCompatible(const std::string& clientVersion, const std::string& identity);

class TAppLoginPlugin : public TCoreNetworkPlugin {
 public:
  KR_CLASS(TAppLoginPlugin, TCoreNetworkPlugin)

  explicit TAppLoginPlugin(plat::TComponent* owner = nullptr);
  // Client side: stops a started data starter and leaves the loopback transport.
  ~TAppLoginPlugin() override;

  // Client side: the actions, the close query, the application's signals and the loopback; then
  // DeleteUpdaterLeftovers. The server side builds only the connection.
  void AfterConstruction() override;

  // Client side: the exit action, then the logout action, on the session's main toolbar.
  void SessionOpened() override;
  // The login commands' table (see above), one for the process.
  static const TCommandTable& LoginCommands();
  const TCommandTable* Commands() const override { return &LoginCommands(); }
  // The connection's commands (serving side), through the table.
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) override;
  // Loopback commands 1 and 4, through the table.
  void HandleLoopbackCommand(int command, TObjMaker& request);

  void ApplicationStarted();
  void UpdateLogoutAction();
  void LoginLoop();
  void AutoLogin();
  void LoginFromDialog(const TLoginInfoRec& info);
  void LoginRemote(const TLoginInfoRec& info);
  void ChooseDesktop(const std::string& desktops);
  // Client side: the client application's session (local when the kind is designer or
  // LocalLogin is set); server side: the server application's session for the user object.
  void StartSession(const TUserLoginInfo& loginInfo, TObjId userIDO);
  bool ConfirmExit();
  void LogoutActionExecute(plat::TObject* sender);
  void ExitActionExecute(plat::TObject* sender);
  void MainFormCloseQuery(bool& mayClose);
  // Deletes every "updater*.$$$" of the current folder; failures are ignored.
  static void DeleteUpdaterLeftovers();
  // Overwrites a secret (a password) before its memory is given back, and empties it.
  static void Wipe(std::string& secret);
  // Puts the client side in place for the process (login_plugin_client.cpp: the actions, the
  // close query and the loopback, the client session, the login routes and the dialogs); the
  // client's class registration (RegisterRuntimeClasses) calls it. A program without it (the
  // server) serves the login commands alone and links no window code.
  static void InstallClientSide();

  // The desktops of the superclass: by name (letter case ignored) and by form GUID; raise
  // "Рабочий стол \"%s\" не найден" and "Рабочий стол c UID=%s не найден".
  static std::unique_ptr<TCustomValue> FindDesktopByName(const std::string& name);
  static std::unique_ptr<TCustomValue> FindDesktopByUID(const std::string& uid);

  TKRAction* LogoutAction() const { return FLogoutAction; }
  TKRAction* ExitAction() const { return FExitAction; }
  // Fired after a remote authorization; parameter: a bool* "terminate", false on entry.
  TSignal& AuthorizedSignal() { return *FAuthorizedSignal; }
  TSignal& LogoutSignal() { return *FLogoutSignal; }
  TSignal& ExitSignal() { return *FExitSignal; }
  bool InLogin() const { return FInLogin; }
  // Serving side: the folder under which "Client\Update" and "Client\Init" lie; empty: the base
  // folder.
  std::string BaseFolder;

  // Dialogs; tests replace them. ShowLoginDialog: false on Cancel. SelectDesktop: the address of
  // the chosen desktop (limited to the UIDs of the comma text when not empty); nil on Cancel.
  std::function<bool(TLoginInfoRec& info)> OnShowLoginDialog;
  std::function<std::unique_ptr<TCustomValue>(const std::string& uids)> OnSelectDesktop;

 protected:
  virtual bool ShowLoginDialog(TLoginInfoRec& info);
  virtual std::unique_ptr<TCustomValue> SelectDesktop(const std::string& uids);
  // The start picture of the automatic login: made and shown, then freed (nil: none).
  virtual std::unique_ptr<plat::TComponent> ShowSplash();

 private:
  TClientApplication* ClientApp() const;
  TServerApplication* ServerApp() const;
  void Notification(plat::TComponent* component, plat::TOperation operation) override;
  void WatchClientSession();
  void SetSessionDesktop(std::unique_ptr<TCustomValue> address);
  // SelectDesktop with the normal cursor: the login's wait cursor is lifted while the user
  // chooses.
  std::unique_ptr<TCustomValue> AskDesktop(const std::string& uids);
  // Why a login failed, in a modal error box "Вход в систему" that stays until it is dismissed.
  void ShowLoginError(const std::string& text);
  // The local route after the data start: authorization, session, desktop.
  void LocalRoute(const TLoginInfoRec& info, std::unique_ptr<TObject>& job);
  void ApplicationStartedHandler(TObject* sender, std::intptr_t parameter);
  void SessionChangedHandler(TObject* sender, std::intptr_t parameter);
  // The table's handlers (answer nil for a post).
  void ServeStopSession(TObjMaker& request, TObjMaker* answer);
  void ServeAuthorize(TObjMaker& request, TObjMaker* answer);
  void ServeStartSession(TObjMaker& request, TObjMaker* answer);
  void ServeLoginLoop(TObjMaker& request, TObjMaker* answer);
  void ServeChallenge(TObjMaker& request, TObjMaker* answer);
  void ServeTouchStore(TObjMaker& request, TObjMaker* answer);
  void ServeFileList(TObjMaker& request, TObjMaker* answer);
  void ServeFilePart(TObjMaker& request, TObjMaker* answer);
  void ServeMetadataCheck(TObjMaker& request, TObjMaker* answer);
  std::string UpdateFolder(bool init) const;

  // The client side's steps, in a table that InstallClientSide puts in place, so that the code
  // the server shares names none of them; the plug-in's virtual methods call them when it is
  // installed. The steps check for themselves that the application is a client's, but
  // StartClientSession, whose caller does.
  struct TClientSide {
    void (TAppLoginPlugin::*AfterConstruction)();
    void (TAppLoginPlugin::*LeaveLoopback)();
    void (TAppLoginPlugin::*SessionOpened)();
    void (TAppLoginPlugin::*Notification)(plat::TComponent* component, plat::TOperation operation);
    // True when a command that came over the client's connection to a remote server is refused.
    bool (TAppLoginPlugin::*RefusesCommand)(int command);
    // The loopback commands 1 and 4 (the table's rows reach the client's steps through it).
    void (TAppLoginPlugin::*LoopbackCommand)(int command);
    // In a client application (checked by the caller).
    void (TAppLoginPlugin::*StartClientSession)(const TUserLoginInfo& loginInfo);
    bool (TAppLoginPlugin::*ShowLoginDialog)(TLoginInfoRec& info);
    std::unique_ptr<TCustomValue> (TAppLoginPlugin::*SelectDesktop)(const std::string& uids);
    std::unique_ptr<plat::TComponent> (TAppLoginPlugin::*ShowSplash)();
  };
  static const TClientSide* ClientSide() { return FClientSide.load(); }
  static std::atomic<const TClientSide*> FClientSide;
  void ClientAfterConstruction();
  void LeaveLoopback();
  void ClientSessionOpened();
  void ClientNotification(plat::TComponent* component, plat::TOperation operation);
  bool RefusesClientCommand(int command);
  void RunClientLoopbackCommand(int command);
  void StartClientSession(const TUserLoginInfo& loginInfo);
  bool ShowClientLoginDialog(TLoginInfoRec& info);
  std::unique_ptr<TCustomValue> SelectClientDesktop(const std::string& uids);
  std::unique_ptr<plat::TComponent> ShowClientSplash();

  bool FInLogin = false;
  TKRAction* FLogoutAction = nullptr;  // owned as components
  TKRAction* FExitAction = nullptr;
  TSignal* FAuthorizedSignal = nullptr;
  TSignal* FLogoutSignal = nullptr;
  TSignal* FExitSignal = nullptr;
  plat::TComponent* FWatchedSession = nullptr;
  TLoobBackTransport* FLoopback = nullptr;  // set while registered on it
  // Serving side: the challenge given by command 5 and not yet used.
  bool FChallengeIssued = false;
  TLoginChallenge FChallenge{};
};

}  // namespace kr
