// The login plug-in's client side (login_plugin.h): the actions, the close query and the
// loopback, the client session, the login routes, the dialogs and the desktop choice. The plug-in
// reaches it through the table InstallClientSide puts in place, so the serving side, which the
// server program shares, names none of it and that program links no window code.
#include "runtime/session/login_plugin.h"

#include <cstring>
#include <memory>
#include <string>

#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/errors.h"
#include "foundation/base/flag_scope.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/config/app_config.h"
#include "foundation/files/engine_paths.h"
#include "foundation/files/folders.h"
#include "foundation/jobs/long_job.h"
#include "metadata/model/decl_type.h"
#include "platform/collation.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "platform/gui/application.h"
#include "platform/gui/control.h"
#include "platform/gui/cursors.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"
#include "platform/stream.h"
#include "platform/string_list.h"
#include "runtime/client/client_application.h"
#include "runtime/session/client_session.h"
#include "runtime/transport/client_transport.h"
#include "runtime/session/login_dialogs.h"
#include "runtime/client/main_form.h"
#include "runtime/transport/transport.h"
#include "ui/actions/kr_action.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

namespace {

// The built-in numbering of the data starter's user kinds.
constexpr std::uint8_t kStarterUserKindUser = 3;
// Option bytes of the data starter on the designer and the local route.
constexpr std::uint8_t kDesignerStartOptions = 3;
constexpr std::uint8_t kLocalStartOptions = 2;
// A server answers an empty or built-in password as a wrong one, so as not to confirm it; the
// client knows what was typed and gives the advice for such a password, right or wrong.
constexpr const char* kRemoteAuthError = "Ошибка авторизации";
constexpr const char* kDefaultPasswordAdvice =
    "Ошибка авторизации. Вход по сети с пустым паролем или паролем по умолчанию запрещен: если "
    "пароль верен, смените пароль пользователя \"%s\"";

// The screen's cursor, shown over every window, for the life of a scope: the wait cursor while a
// login attempt works (the store opens, the server answers), the normal one while a dialog of the
// attempt asks the user. The screen's cursor found comes back at the end. Each change also paints
// what is pending, so that a dialog just closed leaves no half-drawn picture while the work holds
// the message loop.
class TScreenCursor {
 public:
  explicit TScreenCursor(plat::TCursor cursor) {
    plat::TApplication& app = plat::Application();
    if (!app.Initialized()) return;
    FActive = true;
    FSaved = app.Screen().Cursor();
    Show(cursor);
  }
  ~TScreenCursor() {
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

// The stored password of the first user with the login; empty when there is none.
std::string StoredPassword(const std::string& login) {
  TReadBlock block(GlobalTransactionEngine());
  const TUserEntities users = UserEntitiesOf(GlobalTransactionEngine().CurrentDeclaration());
  const TObjId user = FindUserByLogin(login);
  if (user == 0 || !users.PasswordAttr) return std::string();
  return ReadObjAttrStrByID(user, users.PasswordAttr->IDA, 0);
}

// The desktop forms of the superclass, in form order.
template <class TVisit>
TOMForm* FindDesktopForm(TVisit matches) {
  TOMType* superclass = OMGlobal().SuperclassType();
  if (!superclass) return nullptr;
  TOMForm* form = nullptr;
  while (superclass->NextForm(form)) {
    if (form->IsDeleted()) continue;
    const TFormDecl* decl = form->GetFormDecl();
    if (decl && decl->FormType == ftDesktop && matches(*form, *decl)) return form;
  }
  return nullptr;
}

}  // namespace

void TAppLoginPlugin::InstallClientSide() {
  static const TClientSide side{
      &TAppLoginPlugin::ClientAfterConstruction, &TAppLoginPlugin::LeaveLoopback,
      &TAppLoginPlugin::ClientSessionOpened,     &TAppLoginPlugin::ClientNotification,
      &TAppLoginPlugin::RefusesClientCommand,    &TAppLoginPlugin::RunClientLoopbackCommand,
      &TAppLoginPlugin::StartClientSession,
      &TAppLoginPlugin::ShowClientLoginDialog,   &TAppLoginPlugin::SelectClientDesktop,
      &TAppLoginPlugin::ShowClientSplash};
  FClientSide.store(&side);
}

void TAppLoginPlugin::LeaveLoopback() {
  if (FLoopback) {
    // This is where the local store is closed when the program ends.
    if (DataStarter().Started()) {
      try {
        DataStarter().Stop();
      } catch (const std::exception& error) {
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

void TAppLoginPlugin::ClientAfterConstruction() {
  TClientApplication* client = ClientApp();
  if (!client) return;
  FAuthorizedSignal = new TSignal(this);
  FLogoutSignal = new TSignal(this);
  FExitSignal = new TSignal(this);
  FLogoutAction = TKRAction::CreateNamed(
      this, [this](plat::TObject* sender) { LogoutActionExecute(sender); }, "logout",
      "Завершение текущего сеанса и переход в режим авторизации", "Завершить сеанс", "Системные",
      kLogoutActionName);
  FExitAction = TKRAction::CreateNamed(
      this, [this](plat::TObject* sender) { ExitActionExecute(sender); }, "exit",
      "Завершение работы приложения", "Выйти из приложения", "Системные", kExitActionName);
  FExitAction->SetShortCut(plat::TextToShortCut("Ctrl+Q"));
  client->AddMainPanelActions({FLogoutAction, FExitAction});
  client->OnCloseQuery = [this](TClientApplication&, bool& mayClose) {
    MainFormCloseQuery(mayClose);
  };
  TSignalConnections* connections = GetConnections();
  connections->Connect(client->StartedSignal(),
                       SignalHandler<&TAppLoginPlugin::ApplicationStartedHandler>(this));
  connections->Connect(client->SessionChangedSignal(),
                       SignalHandler<&TAppLoginPlugin::SessionChangedHandler>(this));
  FLoopback = client->LoopbackTransport();
  FLoopback->RegisterObject(this, [this](void*, int command, TObjMaker& request, TObjMaker*) {
    HandleLoopbackCommand(command, request);
  });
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

void TAppLoginPlugin::ClientSessionOpened() {
  TClientApplication* client = ClientApp();
  if (!client) return;
  auto* session = dynamic_cast<TClientSession*>(client->GetClientSession());
  if (!session || !session->MainTBEmulator()) return;
  session->MainTBEmulator()->AddAction(FExitAction);
  session->MainTBEmulator()->AddAction(FLogoutAction);
}

void TAppLoginPlugin::LogoutActionExecute(plat::TObject*) {
  FLogoutSignal->Fire(this, nullptr, 0);
  if (FLoopback) FLoopback->PostToObject(this, kLoginCmdStopSession);
}

void TAppLoginPlugin::ExitActionExecute(plat::TObject*) {
  FExitSignal->Fire(this, nullptr, 0);
  ConfirmExit();
}

bool TAppLoginPlugin::ConfirmExit() {
  if (!AskYesNo("Выход из приложения", "Вы уверены ?", nullptr)) return false;
  if (TClientApplication* client = ClientApp()) client->Terminate();
  return true;
}

void TAppLoginPlugin::MainFormCloseQuery(bool& mayClose) { mayClose = ConfirmExit(); }

void TAppLoginPlugin::ClientNotification(plat::TComponent* component,
                                         plat::TOperation operation) {
  if (operation != plat::TOperation::opRemove || component != FWatchedSession) return;
  FWatchedSession = nullptr;
  TClientApplication* client = ClientApp();
  if (FInLogin || !client || client->Terminating() || !FLoopback) return;
  FLoopback->PostToObject(this, kLoginCmdLoginLoop);
}

void TAppLoginPlugin::WatchClientSession() {
  TClientApplication* client = ClientApp();
  TCustomSession* session = client ? client->GetClientSession() : nullptr;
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
    return;
  }
  for (int i = 0; i < files.Count(); ++i) DeleteFileRetry(files.Strings(i), 1000);
}

void TAppLoginPlugin::HandleLoopbackCommand(int command, TObjMaker& request) {
  if (!ClientApp() || !FLoopback) return;
  try {
    LoginCommands().Dispatch(*this, command, request, nullptr, FLoopback->RequestCaller());
  } catch (const ECommandRefused&) {
    // Only commands 1 and 4 come this way; anything else posted here is a mistake to log.
    LoginLog().Write("неизвестный запрос... " + std::to_string(command));
  }
}

void TAppLoginPlugin::RunClientLoopbackCommand(int command) {
  TClientApplication* client = ClientApp();
  if (!client) return;
  if (command == kLoginCmdStopSession) {
    client->StopSession();
    // A logout run from inside a dialog (the options' list of system actions) closes it, as a
    // lost connection does: it would stay over the next login otherwise.
    client->CancelModalForms();
  } else if (command == kLoginCmdLoginLoop) {
    LoginLoop();
  }
}

bool TAppLoginPlugin::RefusesClientCommand(int command) {
  TClientApplication* client = ClientApp();
  if (!client) return false;
  // What reaches a client over a connection to a remote server is never served here.
  if (client->GetTransport() && client->GetTransport()->IsConnected()) {
    LoginLog().Write("запрос входа от сервера отклонен: " + std::to_string(command));
    return true;
  }
  return false;
}

// --- Sessions -----------------------------------------------------------------------------------

void TAppLoginPlugin::StartClientSession(const TUserLoginInfo& loginInfo) {
  TClientApplication* client = ClientApp();
  const bool local = loginInfo.LoginKind == lkDesigner || LoginConfig().LocalLogin();
  client->StartSession(local, loginInfo);
  WatchClientSession();
}

void TAppLoginPlugin::SetSessionDesktop(std::unique_ptr<TCustomValue> address) {
  TClientApplication* client = ClientApp();
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  if (!session) RaiseError("Нет сессии клиента");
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
  if (uids.Count() == 1) {
    SetSessionDesktop(FindDesktopByUID(uids.Strings(0)));
    return;
  }
  if (uids.Count() > 1) {
    std::unique_ptr<TCustomValue> chosen = AskDesktop(desktops);
    if (!chosen) plat::Abort();
    SetSessionDesktop(std::move(chosen));
    return;
  }
  const std::string name = LoginConfig().Desktop();
  if (!name.empty()) {
    SetSessionDesktop(FindDesktopByName(name));
    return;
  }
  std::unique_ptr<TCustomValue> chosen = AskDesktop(std::string());
  if (!chosen) plat::Abort();
  SetSessionDesktop(std::move(chosen));
}

// --- Login routes -------------------------------------------------------------------------------

void TAppLoginPlugin::LoginLoop() {
  TClientApplication* client = ClientApp();
  if (!client || client->Terminating()) return;
  if (LoginConfig().AutoLogin()) {
    AutoLogin();
    return;
  }
  TFlagScope inLogin(FInLogin);
  for (;;) {
    TLoginInfoRec info;
    if (!ShowLoginDialog(info)) {
      client->Terminate();
      return;
    }
    // The box stays until the user has read it: the dialog comes again only after it.
    try {
      TScreenCursor busy(plat::crHourGlass);
      LoginFromDialog(info);
      return;
    } catch (const plat::EAbort&) {
    } catch (const std::exception& error) {
      if (client->Terminating()) return;
      ShowLoginError(error.what());
    }
    if (client->Terminating()) return;
  }
}

void TAppLoginPlugin::LoginFromDialog(const TLoginInfoRec& info) {
  if (SameLogin(info.UserName, BuiltinUsers[kBuiltinDesigner].Login)) {
    TLongJob job(kLocalLoginJobId, "Вход дизайнера", 0, 0, 0);
    DataStarter().EnsureStarted(kStartModeLocal, kDesignerUserKind, kDesignerStartOptions);
    // The typed password plays no part here; the in-process server half checks the stored one.
    std::string password = StoredPassword(info.UserName);
    TUserLoginInfo loginInfo{info.UserName, password, lkDesigner, std::string()};
    Wipe(password);
    StartSession(loginInfo, 0);
    Wipe(loginInfo.Password);
    const std::string desktop = LoginConfig().Desktop();
    if (desktop.empty()) return;
    try {
      SetSessionDesktop(FindDesktopByName(desktop));
    } catch (...) {
      ClientApp()->StopSession();
      throw;
    }
    return;
  }
  if (LoginConfig().LocalLogin()) {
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
  if (info.Server.find_first_not_of(" \t") == std::string::npos) RaiseError("Не указан сервер");
  auto job = std::make_unique<TLongJob>(kRemoteLoginJobId, "Подключение к серверу", 0, 0, 0);
  TClientCoreTransport* transport = client->GetTransport();
  try {
    transport->SetOpen(true);
    transport->Connect(info.Server);
    TTransportConnection& connection = *Connection();

    // The challenge: the password itself never leaves this process.
    TLoginChallenge challenge{};
    {
      TObjMaker& answer = connection.CallNoArgs(kLoginCmdChallenge);
      PConstCell cell = answer.ReadCell(1);
      if (!cell || CellKind(cell) != kCellNone || CellDataSize(cell) != challenge.size()) {
        RaiseError("Сервер не поддерживает защищенный вход");
      }
      std::memcpy(challenge.data(), CellData(cell), challenge.size());
    }
    const TLoginResponse response = LoginResponseOf(info.Password, challenge, info.UserName);

    TObjMaker* authorized = nullptr;
    try {
      authorized = &connection.Call(
          kLoginCmdAuthorize,
          {info.UserName, MakeCell(kCellNone, response.data(), response.size()), kClientBuild});
    } catch (const EKRException& error) {
      if (error.Message != kRemoteAuthError || !IsDefaultPassword(info.Password)) throw;
      RaiseErrorFmt(kDefaultPasswordAdvice, {info.UserName});
    }
    TObjMaker& answer = *authorized;
    const TObjId userIDO = static_cast<TObjId>(answer.ReadInteger(1));
    const auto kind = static_cast<std::uint8_t>(answer.ReadInteger(2));
    const std::int32_t serverBuild = answer.ReadInteger(3);
    const std::string desktops = answer.ReadString(4);
    const std::string configuration = answer.ReadString(5);
    if (userIDO == 0) RaiseError("UserIDO = 0");

    bool terminate = false;
    FAuthorizedSignal->Fire(this, nullptr, reinterpret_cast<std::intptr_t>(&terminate));
    if (terminate) {
      client->Terminate();
      plat::Abort();
    }
    if (serverBuild != kClientBuild) {
      job.reset();
      TScreenCursor asking(plat::crDefault);
      if (!AskYesNo("Внимание", "Сборка сервера и клиента разнятся.\r\rПродолжить ?", nullptr)) {
        plat::Abort();
      }
    }

    // The metadata this client keeps must not be newer than the server's.
    std::string clientVersion;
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
    StartSession(TUserLoginInfo{info.UserName, std::string(), kind, configuration}, 0);
    job.reset();
    try {
      ChooseDesktop(desktops);
    } catch (...) {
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
  TFlagScope inLogin(FInLogin);
  std::unique_ptr<plat::TComponent> splash = ShowSplash();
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
      std::unique_ptr<TObject> noJob;
      LocalRoute(info, noJob);
    } catch (const std::exception& error) {
      LoginLog().Write(std::string("Автоматический вход не выполнен: ") + error.what());
      plat::Application().ProcessMessages();
      client->Terminate();
    }
  } else {
    try {
      TScreenCursor busy(plat::crHourGlass);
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
  Wipe(info.Password);
}

// --- Dialogs ------------------------------------------------------------------------------------

bool TAppLoginPlugin::ShowClientLoginDialog(TLoginInfoRec& info) {
  TClientApplication* client = ClientApp();
  TLoginDialog dialog;
  if (TMainPanel* panel = client ? client->GetMainPanel() : nullptr) dialog.SetParent(panel);
  if (!dialog.Execute()) return false;
  info = TLoginInfoRec{dialog.UserName(), dialog.Password(), dialog.Server(), std::string()};
  return true;
}

std::unique_ptr<TCustomValue> TAppLoginPlugin::AskDesktop(const std::string& uids) {
  TScreenCursor asking(plat::crDefault);
  return SelectDesktop(uids);
}

void TAppLoginPlugin::ShowLoginError(const std::string& text) {
  TScreenCursor asking(plat::crDefault);
  ShowErrorBox(text, kLoginErrorCaption);
}

std::unique_ptr<TCustomValue> TAppLoginPlugin::SelectClientDesktop(const std::string& uids) {
  TClientApplication* client = ClientApp();
  TSelectDesktopDialog dialog;
  if (TMainPanel* panel = client ? client->GetMainPanel() : nullptr) dialog.SetParent(panel);
  plat::TStringList limit;
  if (!uids.empty()) {
    limit.SetCommaText(uids);
    dialog.SetDesktopUIDs(&limit);
  }
  if (!dialog.Execute()) return nullptr;
  TOMFormAddr* chosen = dialog.GetSelectedAddr();
  return chosen ? chosen->Clone() : nullptr;
}

std::unique_ptr<plat::TComponent> TAppLoginPlugin::ShowClientSplash() {
  auto splash = std::make_unique<TSplashWindow>();
  splash->SetImage(LoginConfig().Image());
  splash->ShowSplash();
  return splash;
}

}  // namespace kr
