/*
 * Takes a user from the login dialog or the configuration to a running session with a desktop, and
 * serves the other end of that exchange. The client's started signal enters LoginLoop, which picks
 * the designer, local or remote route; each authorises, starts a session and then sets a desktop,
 * and stops the session again if the desktop fails. The plug-in watches the session it started,
 * and when that session goes away outside a login attempt it posts itself a command that enters
 * LoginLoop again. On the serving side HandleCommand expects a challenge, then an authorization,
 * then a session start; the challenge is kept in the object between the first two calls.
 */
#include "runtime/login_plugin.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "data/builtin_users.h"
#include "data/data_starter.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/om_actions.h"
#include "data/om_readers.h"
#include "data/transact_actions.h"
#include "data/transaction_engine.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/config/app_config.h"
#include "foundation/files/engine_paths.h"
#include "foundation/files/folders.h"
#include "foundation/jobs/long_job.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "platform/gui/application.h"
#include "platform/gui/control.h"
#include "platform/gui/cursors.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"
#include "platform/stream.h"
#include "platform/collation.h"
#include "platform/string_list.h"
#include "runtime/client_application.h"
#include "runtime/client_session.h"
#include "runtime/client_transport.h"
#include "runtime/file_list.h"
#include "runtime/login_dialogs.h"
#include "runtime/main_form.h"
#include "runtime/server_application.h"
#include "runtime/server_session.h"
#include "runtime/transport.h"
#include "storage/service/object_service.h"
#include "ui/actions/kr_action.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

namespace {

// One text for an unknown user, a wrong password, a malformed response and a session start without
// authorization, so the message does not tell the caller which check failed.
constexpr const char* kAuthError = "Ошибка авторизации";
constexpr const char* kLoginSection = "Login";
// The built-in numbering of the data starter's user kinds.
constexpr std::uint8_t kStarterUserKindUser = 3;
// Option bytes of the data starter on the designer and the local route.
constexpr std::uint8_t kDesignerStartOptions = 3;
constexpr std::uint8_t kLocalStartOptions = 2;
// Attributes of the user object.
constexpr const char* kDesktopsAttr = "Рабочие столы";
constexpr const char* kConfigurationAttr = "Конфигурация";
// Folders of the update files, relative to the base folder.
constexpr const char* kUpdateFolder = "Client\\Update";
constexpr const char* kInitFolder = "Client\\Init";

bool ConfigBool(const char* key, bool defaultValue) {
  return ConfigValueAsBool(ConfigValue(kLoginSection, key), defaultValue);
}

std::string ConfigString(const char* key, std::string_view defaultValue = {}) {
  return ConfigValueAsString(ConfigValue(kLoginSection, key), defaultValue);
}

// Clears the flag on every way out.
class TFlagGuard {
 public:
  // The destructor writes false and does not restore an earlier value, so two guards on one flag
  // must not nest: the inner one would clear it for the outer. LoginLoop therefore branches to
  // AutoLogin before it makes its own guard.
  explicit TFlagGuard(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TFlagGuard() { FFlag = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& FFlag;
};

// The screen's cursor, shown over every window, for the life of a scope: the wait cursor while a
// login attempt works (the store opens, the server answers), the normal one while a dialog of the
// attempt asks the user. The screen's cursor found comes back at the end. Each change also paints
// what is pending, so that a dialog just closed leaves no half-drawn picture while the work holds
// the message loop.
class TScreenCursor {
 public:
  explicit TScreenCursor(plat::TCursor cursor) {
    plat::TApplication& app = plat::Application();
    // Without an initialised application FActive stays false, and the destructor then leaves the
    // screen alone too.
    if (!app.Initialized()) return;
    FActive = true;
    // Saving the cursor lets scopes nest: a question asked during a login saves the wait cursor,
    // shows the normal one and brings the wait cursor back when it ends.
    FSaved = app.Screen().Cursor();
    Show(cursor);
  }
  ~TScreenCursor() {
    // Asked again here, because the application may have shut down while the scope was open.
    if (FActive && plat::Application().Initialized()) Show(FSaved);
  }
  TScreenCursor(const TScreenCursor&) = delete;
  TScreenCursor& operator=(const TScreenCursor&) = delete;

 private:
  static void Show(plat::TCursor cursor) {
    plat::TScreen& screen = plat::Application().Screen();
    screen.SetCursor(cursor);
    if (screen.NeedsPaint()) screen.PaintAndCompose();
    if (cursor != plat::crDefault) return;
    // The cursor of the control now under the mouse, as its next move would show it: the window
    // may have changed under a still mouse while the login worked.
    plat::TCursor own = plat::crDefault;
    // Climbs from the innermost control to its parents and stops at the first cursor that is not
    // the default. A button without a cursor of its own inside a panel that has one thus shows the
    // panel's; if nobody has one, the default is shown.
    for (plat::TControl* control = screen.ControlAt(plat::GetCursorPos());
         control && own == plat::crDefault; control = control->Parent()) {
      own = control->Cursor();
    }
    screen.ShowCursorKind(own);
  }

  bool FActive = false;
  plat::TCursor FSaved = plat::crDefault;
};

// Caption of the boxes that show why a login failed.
constexpr const char* kLoginErrorCaption = "Вход в систему";

// Overwrites a secret before its memory is given back.
void Wipe(std::string& secret) {
  // Writing through a volatile pointer keeps the compiler from dropping the zeroes as dead stores.
  // Just this string's bytes are overwritten, so each copy of a secret has to be wiped separately.
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  // Must follow the loop, which takes its bound from size().
  secret.clear();
}

// The text of a text attribute of the user object, by attribute name; empty when the user class
// has no such attribute. Needs an open block.
std::string UserAttrText(const TUserEntities& users, TObjId user, const char* name) {
  if (!users.UserClass) return std::string();
  const TAttr* attr = users.UserClass->AttrByName(name);
  return attr ? ReadObjAttrStrByID(user, attr->IDA, 0) : std::string();
}

// Kind, desktops and configuration of the authorised user. Needs an open block.
void FillUserContext(TAuthorizeContext& context, TObjId user) {
  context.UserIDO = user;
  // The kind comes from the login name alone, so UserName has to be filled in before this call;
  // both authorizing functions get it from their caller.
  context.Kind = LoginKindOf(context.UserName);
  const TUserEntities users = UserEntitiesOf(GlobalTransactionEngine().CurrentDeclaration());
  context.Desktops = UserAttrText(users, user, kDesktopsAttr);
  context.Configuration = UserAttrText(users, user, kConfigurationAttr);
}

// The stored password of the first user with the login; empty when there is none.
std::string StoredPassword(const std::string& login) {
  // Opens its own read block, so the caller needs none, but the data store must already be
  // started.
  TReadBlock block(GlobalTransactionEngine());
  const TUserEntities users = UserEntitiesOf(GlobalTransactionEngine().CurrentDeclaration());
  const TObjId user = FindUserByLogin(login);
  // A missing user and a user class without a password attribute both give an empty string, the
  // same as a stored empty password; the caller cannot tell them apart.
  if (user == 0 || !users.PasswordAttr) return std::string();
  return ReadObjAttrStrByID(user, users.PasswordAttr->IDA, 0);
}

// The desktop forms of the superclass, in form order.
template <class TVisit>
TOMForm* FindDesktopForm(TVisit matches) {
  TOMType* superclass = OMGlobal().SuperclassType();
  // No superclass counts as no match, so the callers report their own "not found" error.
  if (!superclass) return nullptr;
  TOMForm* form = nullptr;
  // The walk starts from null, and NextForm moves the pointer on through the reference. Deleted
  // forms still turn up in it and have to be skipped by hand.
  while (superclass->NextForm(form)) {
    if (form->IsDeleted()) continue;
    const TFormDecl* decl = form->GetFormDecl();
    // The first match wins, so of two desktops with the same name the earlier in form order is
    // opened. The declaration is tested before the visitor gets it by reference.
    if (decl && decl->FormType == ftDesktop && matches(*form, *decl)) return form;
  }
  return nullptr;
}

}  // namespace

const TSysLog& LoginLog() {
  static const TSysLog log("DP_Login");
  return log;
}

void RegisterLoginClasses() {
  static std::once_flag once;
  // Repeated calls register the class once. If the registration raises, call_once does not count
  // it as done and a later call tries again.
  std::call_once(once, [] {
    (void)LoginLog();
    RegisterPluginClasses({&TAppLoginPlugin::ClassInfo()});
  });
}

// --- Configuration ------------------------------------------------------------------------------

bool TLoginConfig::AutoLogin() const { return ConfigBool("AutoLogin", false); }
// Read at several points of one login: when the route is chosen and again in StartSession, which
// decides from it whether the client session is local. The value must not change between them.
bool TLoginConfig::LocalLogin() const { return ConfigBool("LocalLogin", false); }
std::string TLoginConfig::User() const { return ConfigString("User"); }
std::string TLoginConfig::Password() const { return ConfigString("Password"); }
std::string TLoginConfig::Server() const { return ConfigString("Server"); }
std::string TLoginConfig::Desktop() const { return ConfigString("Desktop"); }
std::string TLoginConfig::Image() const { return ConfigString("Image", "ext\\splash"); }
bool TLoginConfig::ShowUserButtons() const { return ConfigBool("ShowUserButtons", true); }
bool TLoginConfig::ShowUserLogin() const { return ConfigBool("ShowUserLogin", true); }

TLoginConfig& LoginConfig() {
  static TLoginConfig config;
  return config;
}

// --- Authorization ------------------------------------------------------------------------------

std::uint8_t LoginKindOf(std::string_view userName) {
  // Decided by name only, without a look at the data. A name that is none of the three built-in
  // ones, an unknown or empty one included, falls to the default and is an ordinary user.
  switch (BuiltinUserIndex(userName)) {
    case kBuiltinSystem:
      return lkSystem;
    case kBuiltinDesigner:
      return lkDesigner;
    case kBuiltinAdmin:
      return lkAdministrator;
    default:
      return lkUser;
  }
}

// HMAC-SHA-256 with the password as the key and the challenge followed by the user name as the
// message. Client and server each compute it on their own, so the order of the two parts and the
// exact bytes of the name must stay equal on both ends.
TLoginResponse LoginResponseOf(std::string_view password, const TLoginChallenge& challenge,
                               std::string_view userName) {
  hmac_sha256_ctx context;
  hmac_sha256_set_key(&context, password.size(),
                      reinterpret_cast<const std::uint8_t*>(password.data()));
  hmac_sha256_update(&context, challenge.size(), challenge.data());
  hmac_sha256_update(&context, userName.size(),
                     reinterpret_cast<const std::uint8_t*>(userName.data()));
  TLoginResponse response{};
  hmac_sha256_digest(&context, response.size(), response.data());
  std::memset(&context, 0, sizeof context);  // the keyed state holds the password's pads
  return response;
}

void LocalAuthorize(TAuthorizeContext& context) {
  // One block covers the check and the reads after it; FillUserContext relies on it being open.
  TReadBlock block(GlobalTransactionEngine());
  TObjId user = 0;
  // The context gets its user, kind and desktops only after the check has passed; on failure it
  // keeps just what the caller put in.
  if (!CheckUserLogin(context.UserName, context.Password, &user)) RaiseError(kAuthError);
  FillUserContext(context, user);
}

void ChallengeAuthorize(TAuthorizeContext& context, const TLoginChallenge& challenge,
                        const TLoginResponse& response) {
  TReadBlock block(GlobalTransactionEngine());
  // The user the login check would try: the first with that login.
  const TObjId user = FindUserByLogin(context.UserName);
  const TUserEntities users = UserEntitiesOf(GlobalTransactionEngine().CurrentDeclaration());
  std::string password;
  // Without a user or a password attribute the password stays empty, and the response is still
  // computed from it below.
  if (user != 0 && users.PasswordAttr) {
    password = ReadObjAttrStrByID(user, users.PasswordAttr->IDA, 0);
  }
  // An unknown user is answered after the same work as a known one.
  const TLoginResponse expected = LoginResponseOf(password, challenge, context.UserName);
  // Wiped before the check that may raise, so the failing path leaves no copy in this string
  // either.
  Wipe(password);
  // memeql_sec takes the same time wherever the bytes differ, so the duration does not show how
  // much of the response was right.
  const bool same = memeql_sec(expected.data(), response.data(), expected.size()) != 0;
  // The user and the attribute are tested beside the comparison because their absence is computed
  // as an empty password: a response made with an empty password would match for a name that does
  // not exist.
  if (user == 0 || !users.PasswordAttr || !same) RaiseError(kAuthError);
  FillUserContext(context, user);
}

bool MetadataCompatible(const std::string& clientVersion, const std::string& identity) {
  const TDeclaration* declaration = GlobalTransactionEngine().CurrentDeclaration();
  // Without a declaration the version is empty, so any client that names a version is refused,
  // while one that names none passes this test.
  const std::string version = declaration ? declaration->Version : std::string();
  // An empty client version is not greater than any other. A client that keeps no metadata yet
  // therefore passes.
  if (clientVersion > version) return false;
  // The identity is compared only if one was sent; LoginRemote sends an empty one, so there the
  // version alone decides.
  if (!identity.empty()) return declaration && identity == declaration->GUID;
  return true;
}

// --- The plug-in --------------------------------------------------------------------------------

TAppLoginPlugin::TAppLoginPlugin(plat::TComponent* owner) : TCoreNetworkPlugin(owner) {
  Caption = "Авторизация";
  Description = "Отвечает за процессы авторизации в системе (login, logout).";
  Category = "Системные";
  ImageName = "accessuser";
}

TAppLoginPlugin::~TAppLoginPlugin() {
  // The session must forget this object first, otherwise it would notify a plug-in that no longer
  // exists when it is freed.
  if (FWatchedSession) FWatchedSession->RemoveFreeNotification(this);
  FWatchedSession = nullptr;
  // Set only in AfterConstruction and only with a client application, so a plug-in in a server
  // process does not stop the data store here.
  if (FLoopback) {
    // This is where the local store is closed when the program ends.
    if (DataStarter().Started()) {
      try {
        DataStarter().Stop();
      } catch (const std::exception& error) {
        // Logged and not passed on: an exception that leaves a destructor ends the process.
        LoginLog().Write(std::string("Остановка данных: ") + error.what());
      }
    }
    try {
      FLoopback->UnregisterObject(this);
    } catch (...) {
    }
    FLoopback = nullptr;
  }
}

TClientApplication* TAppLoginPlugin::ClientApp() const { return GetClientApplication(); }

TServerApplication* TAppLoginPlugin::ServerApp() const {
  // Null both when there is no server application and when it is of another class; the callers
  // take either as "not a server".
  return dynamic_cast<TServerApplication*>(GetServerApplication());
}

void TAppLoginPlugin::AfterConstruction() {
  TCoreNetworkPlugin::AfterConstruction();
  TClientApplication* client = ClientApp();
  // Everything below belongs to the client. In a server process the plug-in gets no actions, no
  // signals and no loopback, and only serves commands.
  if (!client) return;
  FAuthorizedSignal = new TSignal(this);
  FLogoutSignal = new TSignal(this);
  FExitSignal = new TSignal(this);
  FLogoutAction = TKRAction::CreateNamed(
      this, [this](plat::TObject* sender) { LogoutActionExecute(sender); }, "logout",
      "Завершение текущего сеанса и переход в режим авторизации", "Завершить сеанс", "Системные",
      "logout");
  FExitAction = TKRAction::CreateNamed(
      this, [this](plat::TObject* sender) { ExitActionExecute(sender); }, "exit",
      "Завершение работы приложения", "Выйти из приложения", "Системные", "exit");
  FExitAction->SetShortCut(plat::TextToShortCut("Ctrl+Q"));
  client->AddMainPanelActions({FLogoutAction, FExitAction});
  // Closing the main window asks the same question as the exit action.
  client->OnCloseQuery = [this](TClientApplication&, bool& mayClose) {
    MainFormCloseQuery(mayClose);
  };
  TSignalConnections* connections = GetConnections();
  // The login does not start here but with the started signal, when the application is ready to
  // show dialogs.
  connections->Connect(client->StartedSignal(),
                       SignalHandler<&TAppLoginPlugin::ApplicationStartedHandler>(this));
  connections->Connect(client->SessionChangedSignal(),
                       SignalHandler<&TAppLoginPlugin::SessionChangedHandler>(this));
  FLoopback = client->LoopbackTransport();
  // The loopback has a handler of its own. Stopping a session and entering the login loop are
  // accepted there and not in HandleCommand, which serves the commands of the login exchange.
  FLoopback->RegisterObject(this, [this](void*, int command, TObjMaker& request, TObjMaker*) {
    HandleLoopbackCommand(command, request);
  });
  // Called once by hand because the actions were made after any earlier session change; from here
  // on the signal connected above keeps the state current.
  UpdateLogoutAction();
  DeleteUpdaterLeftovers();
}

void TAppLoginPlugin::ApplicationStartedHandler(TObject*, std::intptr_t) { ApplicationStarted(); }

void TAppLoginPlugin::SessionChangedHandler(TObject*, std::intptr_t) { UpdateLogoutAction(); }

void TAppLoginPlugin::ApplicationStarted() {
  UpdateLogoutAction();
  LoginLoop();
}

void TAppLoginPlugin::UpdateLogoutAction() {
  TClientApplication* client = ClientApp();
  if (client && FLogoutAction) FLogoutAction->SetEnabled(client->GetClientSession() != nullptr);
}

void TAppLoginPlugin::SessionOpened() {
  TClientApplication* client = ClientApp();
  if (!client) return;
  auto* session = dynamic_cast<TClientSession*>(client->GetClientSession());
  // A session of another class or one without a main toolbar gets no buttons; that is not an
  // error.
  if (!session || !session->MainTBEmulator()) return;
  session->MainTBEmulator()->AddAction(FExitAction);
  session->MainTBEmulator()->AddAction(FLogoutAction);
}

void TAppLoginPlugin::LogoutActionExecute(plat::TObject*) {
  // Listeners are told while the session still exists; the stop is posted after them.
  FLogoutSignal->Fire(this, nullptr, 0);
  // The stop goes through the loopback to HandleLoopbackCommand instead of being called from the
  // action's handler. Once the watched session is freed, Notification posts the command that
  // brings the login back.
  if (FLoopback) FLoopback->PostToObject(this, kLoginCmdStopSession);
}

void TAppLoginPlugin::ExitActionExecute(plat::TObject*) {
  FExitSignal->Fire(this, nullptr, 0);
  ConfirmExit();
}

bool TAppLoginPlugin::ConfirmExit() {
  if (!AskYesNo("Выход из приложения", "Вы уверены ?", nullptr)) return false;
  // Terminate comes before the true result, so by the time MainFormCloseQuery allows the close the
  // client is already ending and Notification does not ask for another login.
  if (TClientApplication* client = ClientApp()) client->Terminate();
  return true;
}

void TAppLoginPlugin::MainFormCloseQuery(bool& mayClose) { mayClose = ConfirmExit(); }

void TAppLoginPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreNetworkPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove || component != FWatchedSession) return;
  // Cleared before the other checks, since the session is being destroyed and neither the
  // destructor nor WatchClientSession may touch it again.
  FWatchedSession = nullptr;
  TClientApplication* client = ClientApp();
  // A session stopped within a login attempt, for example because its desktop was not found, posts
  // nothing: the attempt in progress decides itself whether to ask again or to end.
  if (FInLogin || !client || client->Terminating() || !FLoopback) return;
  // Posted and not called, because the session is still in the middle of its destruction here.
  FLoopback->PostToObject(this, kLoginCmdLoginLoop);
}

void TAppLoginPlugin::WatchClientSession() {
  TClientApplication* client = ClientApp();
  TCustomSession* session = client ? client->GetClientSession() : nullptr;
  // The same session is not registered twice. For a new one the old notification is taken off
  // first, so at most one session is watched; null leaves none.
  if (session == FWatchedSession) return;
  if (FWatchedSession) FWatchedSession->RemoveFreeNotification(this);
  FWatchedSession = session;
  if (session) session->FreeNotification(this);
}

void TAppLoginPlugin::DeleteUpdaterLeftovers() {
  plat::TStringList files;
  try {
    FindFilesByMask(MakeAbsolutePath("updater*.$$$"), false, files);
  } catch (const std::exception&) {
    // Clearing leftovers is optional, so a failed search does not hold up the start.
    return;
  }
  for (int i = 0; i < files.Count(); ++i) DeleteFileRetry(files.Strings(i), 1000);
}

void TAppLoginPlugin::HandleLoopbackCommand(int command, TObjMaker& /*request*/) {
  TClientApplication* client = ClientApp();
  if (!client) return;
  switch (command) {
    case kLoginCmdStopSession:
      client->StopSession();
      break;
    case kLoginCmdLoginLoop:
      LoginLoop();
      break;
    default:
      LoginLog().Write("неизвестный запрос... " + std::to_string(command));
      break;
  }
}

// --- Sessions -----------------------------------------------------------------------------------

void TAppLoginPlugin::StartSession(const TUserLoginInfo& loginInfo, TObjId userIDO) {
  if (TClientApplication* client = ClientApp()) {
    // The designer works locally even with LocalLogin off. On a client userIDO is not used; only
    // the server branch passes it on, which is why some callers give 0.
    const bool local = loginInfo.LoginKind == lkDesigner || LoginConfig().LocalLogin();
    client->StartSession(local, loginInfo);
    // Must follow the start, as it asks the client for its current session. Without it the end of
    // the session would not bring the login back.
    WatchClientSession();
    return;
  }
  TServerApplication* server = ServerApp();
  if (!server) RaiseError("Нет приложения для запуска сессии");
  server->StartSession(loginInfo, userIDO);
}

void TAppLoginPlugin::SetSessionDesktop(std::unique_ptr<TCustomValue> address) {
  TClientApplication* client = ClientApp();
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  if (!session) RaiseError("Нет сессии клиента");
  // Ownership of the address moves to the session.
  session->SetDesktop(std::move(address));
}

std::unique_ptr<TCustomValue> TAppLoginPlugin::FindDesktopByName(const std::string& name) {
  TOMForm* form = FindDesktopForm(
      [&](TOMForm&, const TFormDecl& decl) { return plat::AnsiSameText(decl.Name, name); });
  if (!form) RaiseError("Рабочий стол \"" + name + "\" не найден");
  return form->FormAddr();
}

std::unique_ptr<TCustomValue> TAppLoginPlugin::FindDesktopByUID(const std::string& uid) {
  TGUID guid{};
  // Text that is no 16-byte hex value is reported as typed; the message further down prints the
  // parsed bytes, so there the UID shows in its normal form.
  if (!HexToBytes16(uid, &guid)) RaiseError("Рабочий стол c UID=" + uid + " не найден");
  TOMForm* form =
      FindDesktopForm([&](TOMForm& candidate, const TFormDecl&) {
        return SameGuid(candidate.FormGUID, guid);
      });
  if (!form) RaiseError("Рабочий стол c UID=" + Bytes16ToHex(&guid) + " не найден");
  return form->FormAddr();
}

void TAppLoginPlugin::ChooseDesktop(const std::string& desktops) {
  plat::TStringList uids;
  uids.SetCommaText(desktops);
  // The user's own list comes before the configuration. With "A,B" the count is 2 and the user
  // chooses between the two; with one entry it opens unasked; with an empty list the configured
  // name is used, and without that the user chooses among all desktops.
  if (uids.Count() == 1) {
    SetSessionDesktop(FindDesktopByUID(uids.Strings(0)));
    return;
  }
  if (uids.Count() > 1) {
    std::unique_ptr<TCustomValue> chosen = AskDesktop(desktops);
    // Cancelling raises a silent abort. The callers stop the session just started, and LoginLoop
    // then shows the login dialog again without an error box.
    if (!chosen) plat::Abort();
    SetSessionDesktop(std::move(chosen));
    return;
  }
  const std::string name = LoginConfig().Desktop();
  if (!name.empty()) {
    SetSessionDesktop(FindDesktopByName(name));
    return;
  }
  // An empty list means no limit: SelectDesktop then sets no filter on the dialog.
  std::unique_ptr<TCustomValue> chosen = AskDesktop(std::string());
  if (!chosen) plat::Abort();
  SetSessionDesktop(std::move(chosen));
}

// --- Login routes -------------------------------------------------------------------------------

void TAppLoginPlugin::LoginLoop() {
  TClientApplication* client = ClientApp();
  if (!client || client->Terminating()) return;
  // Holds for each entry into the loop, so after a logout too the configured user is logged in
  // again and no dialog appears.
  if (LoginConfig().AutoLogin()) {
    AutoLogin();
    return;
  }
  TFlagGuard inLogin(FInLogin);
  for (;;) {
    // Made anew for each round, so nothing typed in a failed attempt is carried into the next.
    TLoginInfoRec info;
    if (!ShowLoginDialog(info)) {
      // Closing the dialog without logging in ends the application.
      client->Terminate();
      return;
    }
    // The box stays until the user has read it: the dialog comes again only after it.
    try {
      // Lives inside the try block, so unwinding restores the cursor before a handler below shows
      // its box. An abort is caught on its own and shows nothing.
      TScreenCursor busy(plat::crHourGlass);
      LoginFromDialog(info);
      return;
    } catch (const plat::EAbort&) {
    } catch (const std::exception& error) {
      if (client->Terminating()) return;
      ShowLoginError(error.what());
    }
    // Reached after an abort as well. When a listener of the authorised signal asked to terminate,
    // the attempt ends in an abort, and without this test the dialog would come up once more.
    if (client->Terminating()) return;
  }
}

void TAppLoginPlugin::LoginFromDialog(const TLoginInfoRec& info) {
  // Tested first, so the designer takes this route whatever LocalLogin says and whatever server
  // was typed.
  if (SameLogin(info.UserName, BuiltinUsers[kBuiltinDesigner].Login)) {
    TLongJob job(kLocalLoginJobId, "Вход дизайнера", 0, 0, 0);
    // Has to precede StoredPassword, which reads from the store.
    DataStarter().EnsureStarted(kStartModeLocal, kDesignerUserKind, kDesignerStartOptions);
    // The typed password plays no part here; the in-process server half checks the stored one.
    std::string password = StoredPassword(info.UserName);
    TUserLoginInfo loginInfo{info.UserName, password, lkDesigner, std::string()};
    // The login info holds a copy of its own, which is wiped after the start.
    Wipe(password);
    StartSession(loginInfo, 0);
    Wipe(loginInfo.Password);
    const std::string desktop = LoginConfig().Desktop();
    // The designer may work without a desktop: unlike ChooseDesktop, this route does not ask for
    // one.
    if (desktop.empty()) return;
    try {
      SetSessionDesktop(FindDesktopByName(desktop));
    } catch (...) {
      // A failed attempt must not leave a running session behind the login dialog that comes next.
      ClientApp()->StopSession();
      throw;
    }
    return;
  }
  if (LoginConfig().LocalLogin()) {
    // Held as a pointer so that LocalRoute can end the job before its desktop dialog, earlier than
    // the end of this scope.
    std::unique_ptr<TObject> job =
        std::make_unique<TLongJob>(kLocalLoginJobId, "Локальный вход", 0, 0, 0);
    DataStarter().EnsureStarted(kStartModeLocal, kStarterUserKindUser, kLocalStartOptions);
    LocalRoute(info, job);
    return;
  }
  LoginRemote(info);
}

void TAppLoginPlugin::LocalRoute(const TLoginInfoRec& info, std::unique_ptr<TObject>& job) {
  TAuthorizeContext context;
  context.UserName = info.UserName;
  context.Password = info.Password;
  LocalAuthorize(context);
  StartSession(
      TUserLoginInfo{context.UserName, context.Password, context.Kind, context.Configuration},
      context.UserIDO);
  Wipe(context.Password);
  // Ended before the desktop is chosen, which may wait for the user. AutoLogin passes an empty
  // pointer, for which this does nothing.
  job.reset();
  try {
    ChooseDesktop(context.Desktops);
  } catch (...) {
    ClientApp()->StopSession();
    throw;
  }
}

void TAppLoginPlugin::LoginRemote(const TLoginInfoRec& info) {
  TClientApplication* client = ClientApp();
  if (!client) RaiseError("Нет приложения клиента");
  // A name of only spaces and tabs counts as missing and is refused before the transport is
  // opened.
  if (info.Server.find_first_not_of(" \t") == std::string::npos) RaiseError("Не указан сервер");
  auto job = std::make_unique<TLongJob>(kRemoteLoginJobId, "Подключение к серверу", 0, 0, 0);
  TClientCoreTransport* transport = client->GetTransport();
  try {
    // From here on each failure goes through the outer handler, which closes the transport and
    // raises the error again.
    transport->SetOpen(true);
    transport->Connect(info.Server);
    TTransportConnection& connection = *Connection();

    // The challenge: the password itself never leaves this process.
    TLoginChallenge challenge{};
    {
      TObjMaker& answer = connection.CallNoArgs(kLoginCmdChallenge);
      PConstCell cell = answer.ReadCell(1);
      // The size must match exactly, because the copy below always takes challenge.size() bytes
      // from the cell.
      if (!cell || CellKind(cell) != kCellNone || CellDataSize(cell) != challenge.size()) {
        RaiseError("Сервер не поддерживает защищенный вход");
      }
      std::memcpy(challenge.data(), CellData(cell), challenge.size());
    }
    const TLoginResponse response = LoginResponseOf(info.Password, challenge, info.UserName);

    // The server computes its response from the name sent here, so it must be the same string that
    // went into LoginResponseOf. The positions are those ServeAuthorize reads: name first,
    // response second.
    TObjMaker& answer = connection.Call(
        kLoginCmdAuthorize,
        {info.UserName, MakeCell(kCellNone, response.data(), response.size()), kClientBuild});
    // Positions 1 to 5 mirror what ServeAuthorize writes; a change on one side needs the other.
    // All are copied out before the next call on the connection.
    const TObjId userIDO = static_cast<TObjId>(answer.ReadInteger(1));
    const auto kind = static_cast<std::uint8_t>(answer.ReadInteger(2));
    const std::int32_t serverBuild = answer.ReadInteger(3);
    const std::string desktops = answer.ReadString(4);
    const std::string configuration = answer.ReadString(5);
    if (userIDO == 0) RaiseError("UserIDO = 0");

    bool terminate = false;
    // Listeners get the address of the local flag as the integer argument and may set it to true
    // to stop the login. The address is valid only while Fire runs.
    FAuthorizedSignal->Fire(this, nullptr, reinterpret_cast<std::intptr_t>(&terminate));
    if (terminate) {
      client->Terminate();
      // Leaves through the outer handler, which closes the transport; the callers show no box for
      // an abort.
      plat::Abort();
    }
    if (serverBuild != kClientBuild) {
      // The job ends before the question. The later reset then finds an empty pointer, which is
      // harmless.
      job.reset();
      TScreenCursor asking(plat::crDefault);
      if (!AskYesNo("Внимание", "Сборка сервера и клиента разнятся.\r\rПродолжить ?", nullptr)) {
        plat::Abort();
      }
    }

    // The metadata this client keeps must not be newer than the server's.
    std::string clientVersion;
    // Without a metadata file the version stays empty, and the server's check lets an empty
    // version pass.
    if (plat::FileExists(MetaFilePathOfMode(kStartModeClient))) {
      clientVersion = TDataStarter::LoadClientMeta()->Version;
    }
    if (!connection.Call(kLoginCmdMetadataCheck, {clientVersion, ""}).ReadBoolean(1)) {
      RaiseError("Метаданные не совместимы с метаданными на сервере");
    }

    // No password goes with the start: the server starts the user it authorised.
    connection.Call(kLoginCmdStartSession,
                    {info.UserName, "", static_cast<std::int32_t>(kind),
                     static_cast<std::int32_t>(userIDO)});
    // The client's half starts only after the server has accepted the session start. It carries no
    // password, and the id 0 is not used on a client.
    StartSession(TUserLoginInfo{info.UserName, std::string(), kind, configuration}, 0);
    job.reset();
    try {
      ChooseDesktop(desktops);
    } catch (...) {
      // Stops the session while the transport is still open; the rethrow then reaches the outer
      // handler, which closes it.
      client->StopSession();
      throw;
    }
  } catch (...) {
    transport->Close();
    throw;
  }
}

void TAppLoginPlugin::AutoLogin() {
  TClientApplication* client = ClientApp();
  if (!client) return;
  TFlagGuard inLogin(FInLogin);
  std::unique_ptr<plat::TComponent> splash = ShowSplash();
  // Lets the splash draw itself before the login work holds the message loop.
  plat::Application().ProcessMessages();
  TLoginConfig& config = LoginConfig();
  TLoginInfoRec info;
  info.UserName = config.User();
  if (info.UserName.empty()) RaiseError("Не указан пользователь");
  info.Password = config.Password();
  info.Desktop = config.Desktop();
  if (config.LocalLogin()) {
    try {
      TScreenCursor busy(plat::crHourGlass);
      DataStarter().EnsureStarted(kStartModeLocal, kStarterUserKindUser, kLocalStartOptions);
      // No long job is made on this route, but LocalRoute takes the pointer by reference, so it
      // gets an empty one.
      std::unique_ptr<TObject> noJob;
      LocalRoute(info, noJob);
    } catch (const std::exception& error) {
      // A failed local login is only logged before the application ends, while the remote branch
      // shows a box. Neither returns to the dialog.
      LoginLog().Write(std::string("Автоматический вход не выполнен: ") + error.what());
      plat::Application().ProcessMessages();
      client->Terminate();
    }
  } else {
    try {
      TScreenCursor busy(plat::crHourGlass);
      // The remote route works with the server's data, so a store still running in this process is
      // stopped first.
      if (DataStarter().Started()) DataStarter().Stop();
      info.Server = config.Server();
      if (info.Server.empty()) RaiseError("Не указан сервер");
      LoginRemote(info);
    } catch (const plat::EAbort&) {
      client->Terminate();
    } catch (const std::exception& error) {
      ShowLoginError(error.what());
      client->Terminate();
    }
  }
  // The handlers above swallow their errors, so this line is reached after a failed login as well
  // as after a successful one.
  Wipe(info.Password);
}

// --- Dialogs ------------------------------------------------------------------------------------

bool TAppLoginPlugin::ShowLoginDialog(TLoginInfoRec& info) {
  // A set handler replaces the built-in dialog completely; if it returns false, LoginLoop ends the
  // application just as for a cancelled dialog.
  if (OnShowLoginDialog) return OnShowLoginDialog(info);
  TClientApplication* client = ClientApp();
  TLoginDialog dialog;
  if (TMainPanel* panel = client ? client->GetMainPanel() : nullptr) dialog.SetParent(panel);
  if (!dialog.Execute()) return false;
  info = TLoginInfoRec{dialog.UserName(), dialog.Password(), dialog.Server(), std::string()};
  return true;
}

std::unique_ptr<TCustomValue> TAppLoginPlugin::AskDesktop(const std::string& uids) {
  // The question comes up during a login attempt, under its wait cursor; the scope gives the user
  // the normal one until the dialog closes.
  TScreenCursor asking(plat::crDefault);
  return SelectDesktop(uids);
}

void TAppLoginPlugin::ShowLoginError(const std::string& text) {
  TScreenCursor asking(plat::crDefault);
  ShowErrorBox(text, kLoginErrorCaption);
}

std::unique_ptr<TCustomValue> TAppLoginPlugin::SelectDesktop(const std::string& uids) {
  if (OnSelectDesktop) return OnSelectDesktop(uids);
  TClientApplication* client = ClientApp();
  TSelectDesktopDialog dialog;
  if (TMainPanel* panel = client ? client->GetMainPanel() : nullptr) dialog.SetParent(panel);
  // Declared outside the condition because the dialog gets a pointer to the list and needs it
  // while Execute runs.
  plat::TStringList limit;
  if (!uids.empty()) {
    limit.SetCommaText(uids);
    dialog.SetDesktopUIDs(&limit);
  }
  if (!dialog.Execute()) return nullptr;
  TOMFormAddr* chosen = dialog.GetSelectedAddr();
  // The selected address belongs to the dialog, which ends with this function, so the caller gets
  // a clone. Null, for a cancelled dialog or no selection, makes ChooseDesktop abort.
  return chosen ? chosen->Clone() : nullptr;
}

std::unique_ptr<plat::TComponent> TAppLoginPlugin::ShowSplash() {
  auto splash = std::make_unique<TSplashWindow>();
  splash->SetImage(LoginConfig().Image());
  splash->ShowSplash();
  return splash;
}

// --- Serving side -------------------------------------------------------------------------------

void TAppLoginPlugin::HandleCommand(int command, TObjMaker& request, TObjMaker* answer) {
  if (TClientApplication* client = ClientApp()) {
    // What reaches a client over a connection to a remote server is never served here.
    if (client->GetTransport() && client->GetTransport()->IsConnected()) {
      LoginLog().Write("запрос входа от сервера отклонен: " + std::to_string(command));
      return;
    }
  }
  switch (command) {
    case kLoginCmdAuthorize:
      // Commands whose whole result is an answer do nothing when the caller gave no object for it.
      if (answer) ServeAuthorize(request, *answer);
      break;
    case kLoginCmdStartSession:
      ServeStartSession(request);
      break;
    case kLoginCmdChallenge:
      if (answer) {
        // A new request overwrites the challenge before it, so only the last one issued can be
        // answered.
        FillRandomBytes(FChallenge.data(), FChallenge.size());
        FChallengeIssued = true;
        answer->WriteCell(1, MakeCell(kCellNone, FChallenge.data(), FChallenge.size()));
      }
      break;
    case kLoginCmdTouchStore: {
      auto* engine = dynamic_cast<TTransactionEngine*>(&GlobalTransactionEngine());
      if (!engine) RaiseError("Транзакционный движок не задан");
      TCustomObjService& service = engine->ObjectService();
      std::unique_ptr<TReadState2> first = service.CreateReadState();
      // Applies a write state into which nothing is put here, between two read states. The first
      // stays open until the block ends, so it spans the write; no answer is written.
      ApplyAndFreeState(service.CreateWriteState());
      std::unique_ptr<TReadState2> second = service.CreateReadState();
      break;
    }
    case kLoginCmdFileList:
      if (answer) {
        TFileList files;
        // The second argument marks the files of the initial folder, the same choice ServeFilePart
        // gets as its first parameter.
        files.AddFolder(UpdateFolder(false), false);
        files.AddFolder(UpdateFolder(true), true);
        answer->WriteCell(1, files.WriteToCell());
      }
      break;
    case kLoginCmdFilePart:
      if (answer) ServeFilePart(request, *answer);
      break;
    case kLoginCmdMetadataCheck:
      if (answer) {
        answer->WriteBoolean(1, MetadataCompatible(request.ReadString(1), request.ReadString(2)));
      }
      break;
    default:
      // Commands 1 and 4 among them: they come only from the loopback.
      LoginLog().Write("неизвестный запрос... " + std::to_string(command));
      break;
  }
}

void TAppLoginPlugin::ServeAuthorize(TObjMaker& request, TObjMaker& answer) {
  // A challenge serves one authorization, whatever its outcome.
  const bool challenged = std::exchange(FChallengeIssued, false);
  const TLoginChallenge challenge = std::exchange(FChallenge, TLoginChallenge{});
  TAuthorizeContext context;
  context.UserName = request.ReadString(1);
  try {
    // The flag decides what the second value must be: after a challenge a binary response of exact
    // length, otherwise a string with the password.
    if (challenged) {
      PConstCell cell = request.ReadCell(2);
      if (!cell || CellKind(cell) != kCellNone || CellDataSize(cell) != kLoginResponseSize) {
        RaiseError(kAuthError);
      }
      TLoginResponse response{};
      std::memcpy(response.data(), CellData(cell), response.size());
      ChallengeAuthorize(context, challenge, response);
    } else {
      PConstCell cell = request.ReadCell(2);
      if (cell && CellKind(cell) != kCellStr) RaiseError(kAuthError);
      context.Password = CellToString(cell);
      LocalAuthorize(context);
      Wipe(context.Password);
    }
  } catch (...) {
    // Runs for each failure above, then passes the error on to the caller; only the name goes into
    // the log.
    Wipe(context.Password);
    LoginLog().Write("Ошибка авторизации пользователя " + context.UserName);
    throw;
  }
  if (TServerApplication* server = ServerApp()) {
    // The server remembers who was authorised, without the password. ServeStartSession takes the
    // user from here and not from its request.
    server->SetAuthorisedUser(
        context.UserIDO,
        TUserLoginInfo{context.UserName, std::string(), context.Kind, context.Configuration});
  }
  // LoginRemote reads these five values by position, and takes a user id of 0 as a failure.
  answer.WriteInteger(1, static_cast<std::int32_t>(context.UserIDO));
  answer.WriteInteger(2, context.Kind);
  answer.WriteInteger(3, kClientBuild);
  answer.WriteString(4, context.Desktops);
  answer.WriteString(5, context.Configuration);
}

void TAppLoginPlugin::ServeStartSession(TObjMaker& request) {
  if (TServerApplication* server = ServerApp()) {
    // The session is the authorised user's, whatever the request claims.
    if (!server->IsAuthorised()) RaiseError(kAuthError);
    StartSession(server->AuthorisedLogin(), server->AuthorisedUser());
    return;
  }
  TUserLoginInfo info;
  // Without a server application the login comes from the request itself, in the order LoginRemote
  // sends it: name, password, kind, user id.
  info.UserName = request.ReadString(1);
  info.Password = request.ReadString(2);
  info.LoginKind = static_cast<std::uint8_t>(request.ReadInteger(3));
  StartSession(info, static_cast<TObjId>(request.ReadInteger(4)));
}

std::string TAppLoginPlugin::UpdateFolder(bool init) const {
  const char* folder = init ? kInitFolder : kUpdateFolder;
  // A set BaseFolder takes the place of the default location; both the file list and the file
  // parts go through here, so they agree on the folder.
  return BaseFolder.empty() ? MakeAbsolutePath(folder) : JoinPath(BaseFolder, folder);
}

void TAppLoginPlugin::ServeFilePart(TObjMaker& request, TObjMaker& answer) {
  const bool init = request.ReadBoolean(1);
  const std::string name = request.ReadString(2);
  const std::int64_t offset = request.ReadInteger(3);
  const std::int64_t size = request.ReadInteger(4);
  // Gets the range along with the name, and comes before the file is opened and the cell
  // allocated, so an error raised here leaves nothing to undo.
  const std::string path = FilePartPath(UpdateFolder(init), name, offset, size);
  // Other processes may read the file meanwhile but not write to it.
  plat::TFileStream stream(path, plat::fmOpenRead | plat::fmShareDenyWrite);
  // The cell is made without data and filled by the read below; the holder frees it if seeking or
  // reading raises.
  TCellHolder cell(MakeCell(kCellNone, nullptr, static_cast<std::uint32_t>(size)));
  // Offset 8192 with size 4096 gives the bytes 8192 to 12287, so a client asks for the next part
  // at 12288.
  stream.SetPosition(offset);
  stream.ReadBuffer(CellData(cell.get()), size);
  // The answer takes the cell over; the holder must let go of it or the cell would be freed twice.
  answer.WriteCell(1, cell.release());
}

}  // namespace kr
