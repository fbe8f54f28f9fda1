#include "runtime/session/login_plugin.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/facade/om_global.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/config/app_config.h"
#include "foundation/files/engine_paths.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/stream.h"
#include "runtime/transport/file_list.h"
#include "runtime/session/login_throttle.h"
#include "runtime/server/server_application.h"
#include "runtime/session/server_session.h"
#include "runtime/transport/sock_transport.h"
#include "runtime/transport/transport.h"
#include "storage/service/object_service.h"

namespace kr {

namespace {

constexpr const char* kAuthError = "Ошибка авторизации";
constexpr const char* kClearPasswordRefused =
    "Сервер не принимает пароль открытым текстом: нужен вход с ответом на вызов сервера";
// The server's own note of a refused built-in password: the peer reads kAuthError, as for a wrong
// one, so that the refusal does not confirm the password.
constexpr const char* kDefaultPasswordLogged =
    "пустой пароль или пароль по умолчанию, вход по сети с ним запрещен: смените пароль";
constexpr const char* kPairLockedOut =
    "Вход пользователя \"%s\" с адреса %s временно заблокирован после неудачных попыток: "
    "повторите через %d с";
constexpr const char* kLoginSection = "Login";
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
  context.Kind = LoginKindOf(context.UserName);
  const TUserEntities users = UserEntitiesOf(GlobalTransactionEngine().CurrentDeclaration());
  context.Desktops = UserAttrText(users, user, kDesktopsAttr);
  context.Configuration = UserAttrText(users, user, kConfigurationAttr);
}

// The address of the serving application's peer; empty when it has none (any more).
std::string PeerAddressOf(TServerApplication* server) {
  if (!server || !server->GetTransport()) return std::string();
  try {
    return server->GetTransport()->Client().GetPeerInfo().Address;
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace

const TSysLog& LoginLog() {
  static const TSysLog log("DP_Login");
  return log;
}

void RegisterLoginClasses() {
  // Each composition of the engine asks again: a test that took the plug-in out of the list when
  // it ended (so that the client applications of later tests start without a login) gets it back
  // with its next composition.
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  (void)LoginLog();
  if (!PluginClassList().Contains(&TAppLoginPlugin::ClassInfo())) {
    RegisterPluginClasses({&TAppLoginPlugin::ClassInfo()});
  }
}

// --- Configuration ------------------------------------------------------------------------------

bool TLoginConfig::AutoLogin() const { return ConfigBool("AutoLogin", false); }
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

bool IsDefaultPassword(std::string_view password) {
  if (password.empty()) return true;
  for (const TUserInf& row : BuiltinUsers) {
    if (!row.Password.empty() && row.Password == password) return true;
  }
  return false;
}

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
  TReadBlock block(GlobalTransactionEngine());
  TObjId user = 0;
  if (!CheckUserLogin(context.UserName, context.Password, &user)) RaiseError(kAuthError);
  context.DefaultPassword = IsDefaultPassword(context.Password);
  FillUserContext(context, user);
}

void ChallengeAuthorize(TAuthorizeContext& context, const TLoginChallenge& challenge,
                        const TLoginResponse& response) {
  TReadBlock block(GlobalTransactionEngine());
  // The user the login check would try: the first with that login.
  const TObjId user = FindUserByLogin(context.UserName);
  const TUserEntities users = UserEntitiesOf(GlobalTransactionEngine().CurrentDeclaration());
  std::string password;
  if (user != 0 && users.PasswordAttr) {
    password = ReadObjAttrStrByID(user, users.PasswordAttr->IDA, 0);
  }
  // An unknown user is answered after the same work as a known one.
  const TLoginResponse expected = LoginResponseOf(password, challenge, context.UserName);
  context.DefaultPassword = IsDefaultPassword(password);
  TAppLoginPlugin::Wipe(password);
  const bool same = memeql_sec(expected.data(), response.data(), expected.size()) != 0;
  if (user == 0 || !users.PasswordAttr || !same) RaiseError(kAuthError);
  FillUserContext(context, user);
}

bool MetadataCompatible(const std::string& clientVersion, const std::string& identity) {
  const TDeclaration* declaration = GlobalTransactionEngine().CurrentDeclaration();
  const std::string version = declaration ? declaration->Version : std::string();
  if (clientVersion > version) return false;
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
  if (FWatchedSession) FWatchedSession->RemoveFreeNotification(this);
  FWatchedSession = nullptr;
  // Only the client side joins the loopback.
  if (FLoopback) (this->*ClientSide()->LeaveLoopback)();
}

TClientApplication* TAppLoginPlugin::ClientApp() const { return GetClientApplication(); }

TServerApplication* TAppLoginPlugin::ServerApp() const {
  return dynamic_cast<TServerApplication*>(GetServerApplication());
}

void TAppLoginPlugin::AfterConstruction() {
  TCoreNetworkPlugin::AfterConstruction();
  if (const TClientSide* side = ClientSide()) (this->*side->AfterConstruction)();
}

void TAppLoginPlugin::SessionOpened() {
  if (const TClientSide* side = ClientSide()) (this->*side->SessionOpened)();
}

void TAppLoginPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreNetworkPlugin::Notification(component, operation);
  if (const TClientSide* side = ClientSide()) (this->*side->Notification)(component, operation);
}

void TAppLoginPlugin::Wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

std::atomic<const TAppLoginPlugin::TClientSide*> TAppLoginPlugin::FClientSide{nullptr};

// --- Sessions -----------------------------------------------------------------------------------

void TAppLoginPlugin::StartSession(const TUserLoginInfo& loginInfo, TObjId userIDO) {
  if (ClientApp()) {
    if (const TClientSide* side = ClientSide()) {
      (this->*side->StartClientSession)(loginInfo);
      return;
    }
  }
  TServerApplication* server = ServerApp();
  if (!server) RaiseError("Нет приложения для запуска сессии");
  server->StartSession(loginInfo, userIDO);
}

// --- Dialogs ------------------------------------------------------------------------------------

bool TAppLoginPlugin::ShowLoginDialog(TLoginInfoRec& info) {
  if (OnShowLoginDialog) return OnShowLoginDialog(info);
  const TClientSide* side = ClientSide();
  return side && (this->*side->ShowLoginDialog)(info);
}

std::unique_ptr<TCustomValue> TAppLoginPlugin::SelectDesktop(const std::string& uids) {
  if (OnSelectDesktop) return OnSelectDesktop(uids);
  const TClientSide* side = ClientSide();
  return side ? (this->*side->SelectDesktop)(uids) : nullptr;
}

std::unique_ptr<plat::TComponent> TAppLoginPlugin::ShowSplash() {
  const TClientSide* side = ClientSide();
  return side ? (this->*side->ShowSplash)() : nullptr;
}

// --- Serving side -------------------------------------------------------------------------------

const TCommandTable& TAppLoginPlugin::LoginCommands() {
  using A = TCommandAccess;
  static const TCommandTable table(
      kLoginHandler,
      {
          {.Number = kLoginCmdStopSession,
           .Handler = CommandMethod(&TAppLoginPlugin::ServeStopSession),
           .Access = A::LoopbackOnly},
          {.Number = kLoginCmdAuthorize,
           .Request = {{1, cfkString, "имя пользователя"},
                       {2, cfkRaw | cfkString, "ответ на вызов или пароль"},
                       {3, cfkInteger, "сборка клиента", true}},
           .Answer = {{1, cfkInteger, "объект пользователя"},
                      {2, cfkInteger, "вид входа"},
                      {3, cfkInteger, "сборка сервера"},
                      {4, cfkString, "рабочие столы"},
                      {5, cfkString, "конфигурация"}},
           .Handler = CommandMethod(&TAppLoginPlugin::ServeAuthorize),
           .Access = A::BeforeLogin,
           // It reads one user, through a read block, and its own connection's objects.
           .Lock = TCommandLock::Shared},
          {.Number = kLoginCmdStartSession,
           .Request = {{1, cfkString, "имя пользователя"},
                       {2, cfkString, "пароль"},
                       {3, cfkInteger, "вид входа"},
                       {4, cfkInteger, "объект пользователя"}},
           .Handler = CommandMethod(&TAppLoginPlugin::ServeStartSession),
           .Access = A::AnyUser},
          {.Number = kLoginCmdLoginLoop,
           .Handler = CommandMethod(&TAppLoginPlugin::ServeLoginLoop),
           .Access = A::LoopbackOnly},
          {.Number = kLoginCmdChallenge,
           .Answer = {{1, cfkRaw, "вызов"}},
           .Handler = CommandMethod(&TAppLoginPlugin::ServeChallenge),
           .Access = A::BeforeLogin,
           .Lock = TCommandLock::Shared},
          {.Number = kLoginCmdTouchStore,
           .Handler = CommandMethod(&TAppLoginPlugin::ServeTouchStore),
           .Access = A::AnyUser},
          {.Number = kLoginCmdFileList,
           .Answer = {{1, cfkRecord, "список файлов"}},
           .Handler = CommandMethod(&TAppLoginPlugin::ServeFileList),
           .Access = A::AnyUser},
          {.Number = kLoginCmdFilePart,
           .Request = {{1, cfkBoolean, "папка Init"},
                       {2, cfkString, "имя файла"},
                       {3, cfkInteger, "смещение"},
                       {4, cfkInteger, "размер"}},
           .Answer = {{1, cfkRaw, "часть файла"}},
           .Handler = CommandMethod(&TAppLoginPlugin::ServeFilePart),
           .Access = A::AnyUser},
          {.Number = kLoginCmdMetadataCheck,
           .Request = {{1, cfkString, "версия метаданных клиента"},
                       {2, cfkString, "идентификатор метаданных"}},
           .Answer = {{1, cfkBoolean, "совместимы"}},
           .Handler = CommandMethod(&TAppLoginPlugin::ServeMetadataCheck),
           .Access = A::AnyUser},
      });
  return table;
}

void TAppLoginPlugin::HandleCommand(int command, TObjMaker& request, TObjMaker* answer) {
  if (const TClientSide* side = ClientSide()) {
    if ((this->*side->RefusesCommand)(command)) return;
  }
  try {
    DispatchCommand(command, request, answer);
  } catch (const ECommandRefused& refused) {
    // What this side never serves for a peer (a number it does not know, a loopback command) is
    // logged and answered empty, as peers have always seen it; a command of the wrong shape
    // goes back refused.
    if (refused.Reason != crUnknown && refused.Reason != crLoopbackOnly) throw;
    static TLogThrottle throttle(20, 1000);  // a peer may send them as often as it likes
    throttle.Write(LoginLog(), "неизвестный запрос... " + std::to_string(command));
  }
}

void TAppLoginPlugin::ServeStopSession(TObjMaker&, TObjMaker*) {
  if (const TClientSide* side = ClientSide()) (this->*side->LoopbackCommand)(kLoginCmdStopSession);
}

void TAppLoginPlugin::ServeLoginLoop(TObjMaker&, TObjMaker*) {
  if (const TClientSide* side = ClientSide()) (this->*side->LoopbackCommand)(kLoginCmdLoginLoop);
}

void TAppLoginPlugin::ServeChallenge(TObjMaker&, TObjMaker* answer) {
  if (!answer) return;
  FillRandomBytes(FChallenge.data(), FChallenge.size());
  FChallengeIssued = true;
  answer->WriteCell(1, MakeCell(kCellNone, FChallenge.data(), FChallenge.size()));
}

void TAppLoginPlugin::ServeTouchStore(TObjMaker&, TObjMaker*) {
  auto* engine = dynamic_cast<TTransactionEngine*>(&GlobalTransactionEngine());
  if (!engine) RaiseError("Транзакционный движок не задан");
  TCustomObjService& service = engine->ObjectService();
  std::unique_ptr<TReadState2> first = service.CreateReadState();
  ApplyAndFreeState(service.CreateWriteState());
  std::unique_ptr<TReadState2> second = service.CreateReadState();
}

void TAppLoginPlugin::ServeFileList(TObjMaker&, TObjMaker* answer) {
  if (!answer) return;
  TFileList files;
  files.AddFolder(UpdateFolder(false), false);
  files.AddFolder(UpdateFolder(true), true);
  answer->WriteCell(1, files.WriteToCell());
}

void TAppLoginPlugin::ServeMetadataCheck(TObjMaker& request, TObjMaker* answer) {
  if (!answer) return;
  answer->WriteBoolean(1, MetadataCompatible(request.ReadString(1), request.ReadString(2)));
}

void TAppLoginPlugin::ServeAuthorize(TObjMaker& request, TObjMaker* answerTo) {
  if (!answerTo) return;
  TObjMaker& answer = *answerTo;
  // A challenge serves one authorization, whatever its outcome.
  const bool challenged = std::exchange(FChallengeIssued, false);
  const TLoginChallenge challenge = std::exchange(FChallenge, TLoginChallenge{});
  TAuthorizeContext context;
  context.UserName = request.ReadString(1);
  // Command 2 comes from a peer only (the table refuses it through the loopback).
  TServerApplication* server = ServerApp();
  TLoginThrottle& throttle =
      server && server->LoginThrottle ? *server->LoginThrottle : ServerLoginThrottle();
  const std::string address = PeerAddressOf(server);
  // Why the login failed, for the server's log where the peer's answer does not say it.
  std::string reason;
  try {
    // Without a challenge nothing is checked: a password in clear over the line is no login,
    // whatever it is, and a response answers no challenge (one already used, say).
    if (!challenged) {
      PConstCell cell = request.ReadCell(2);
      RaiseError(cell && CellKind(cell) == kCellStr ? kClearPasswordRefused : kAuthError);
    }
    if (const std::uint32_t seconds = throttle.Locked(context.UserName, address); seconds != 0) {
      RaiseErrorFmt(kPairLockedOut, {ShortLogText(context.UserName), address,
                                     static_cast<std::int32_t>(seconds)});
    }
    try {
      PConstCell cell = request.ReadCell(2);
      if (!cell || CellKind(cell) != kCellNone || CellDataSize(cell) != kLoginResponseSize) {
        RaiseError(kAuthError);
      }
      TLoginResponse response{};
      std::memcpy(response.data(), CellData(cell), response.size());
      ChallengeAuthorize(context, challenge, response);
      // The built-in passwords are known to everyone: one that is right reads to the peer as a
      // wrong one, counted and delayed alike, and only the server's log says why.
      if (context.DefaultPassword) {
        reason = kDefaultPasswordLogged;
        RaiseError(kAuthError);
      }
    } catch (...) {
      // The failure is answered after its delay; the read block of the check is closed by now,
      // so the shared lock is given up meanwhile.
      throttle.Delay(throttle.Failed(context.UserName, address));
      throw;
    }
    throttle.Succeeded(context.UserName, address);
  } catch (...) {
    Wipe(context.Password);
    // Peers may fail as often as they like, with names as long as a block: the line is short
    // and rate-limited.
    static TLogThrottle logThrottle(20, 1000);
    std::string line = "Ошибка авторизации пользователя " + ShortLogText(context.UserName);
    if (!reason.empty()) line += ": " + reason;
    logThrottle.Write(LoginLog(), line);
    throw;
  }
  if (server) {
    server->SetAuthorisedUser(
        context.UserIDO,
        TUserLoginInfo{context.UserName, std::string(), context.Kind, context.Configuration});
  }
  answer.WriteInteger(1, static_cast<std::int32_t>(context.UserIDO));
  answer.WriteInteger(2, context.Kind);
  answer.WriteInteger(3, kClientBuild);
  answer.WriteString(4, context.Desktops);
  answer.WriteString(5, context.Configuration);
}

void TAppLoginPlugin::ServeStartSession(TObjMaker& request, TObjMaker*) {
  if (TServerApplication* server = ServerApp()) {
    // The session is the authorised user's, whatever the request claims.
    if (!server->IsAuthorised()) RaiseError(kAuthError);
    StartSession(server->AuthorisedLogin(), server->AuthorisedUser());
    return;
  }
  TUserLoginInfo info;
  info.UserName = request.ReadString(1);
  info.Password = request.ReadString(2);
  info.LoginKind = static_cast<std::uint8_t>(request.ReadInteger(3));
  StartSession(info, static_cast<TObjId>(request.ReadInteger(4)));
}

std::string TAppLoginPlugin::UpdateFolder(bool init) const {
  const char* folder = init ? kInitFolder : kUpdateFolder;
  return BaseFolder.empty() ? MakeAbsolutePath(folder) : JoinPath(BaseFolder, folder);
}

void TAppLoginPlugin::ServeFilePart(TObjMaker& request, TObjMaker* answer) {
  if (!answer) return;
  const bool init = request.ReadBoolean(1);
  const std::string name = request.ReadString(2);
  const std::int64_t offset = request.ReadInteger(3);
  const std::int64_t size = request.ReadInteger(4);
  // The peer learns nothing of where the server keeps its files: every error names the file
  // as the peer did, relative to the update folder.
  std::string path;
  try {
    // The request's own errors (name, offset, size) are no file errors and pass as they are.
    path = FilePartPath(UpdateFolder(init), name, offset, size);
  } catch (const plat::EInOutError&) {
    RaiseErrorFmt("Путь \"%s\" выходит за пределы папки обновления", {plat::ShortName(name)});
  }
  TCellHolder cell(MakeCell(kCellNone, nullptr, static_cast<std::uint32_t>(size)));
  try {
    plat::TFileStream stream(path, plat::fmOpenRead | plat::fmShareDenyWrite);
    stream.SetPosition(offset);
    stream.ReadBuffer(CellData(cell.get()), size);
  } catch (const plat::EInOutError& error) {
    RaiseErrorFmt("Не удалось прочитать файл обновления %s: %s",
                  {plat::ShortName(name), plat::FileErrorText(error.ErrorCode)});
  }
  answer->WriteCell(1, cell.release());
}

}  // namespace kr
