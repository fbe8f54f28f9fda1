// The login plug-in over a data folder made by the designer's data start (standard metadata,
// built-in users, three desktops of the superclass and users with desktop lists): the local
// routes with the client session and its in-process server half, the desktop choice, logout and
// exit, the challenge login and the gate of the server application, and the remote route against
// a server application and against a scripted server peer.
#include "runtime/session/login_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/data_starter_support.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/actions/om_actions.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/files/engine_paths.h"
#include "foundation/registry/registry.h"
#include "functionals/functionals_module.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/metadata_services.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/cursors.h"
#include "platform/gui/headless.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "platform/socket.h"
#include "runtime/client/client_application.h"
#include "runtime/session/client_session.h"
#include "runtime/transport/client_transport.h"
#include "runtime/transport/file_list.h"
#include "runtime/session/login_throttle.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/entity_display.h"
#include "runtime/runtime_start.h"
#include "runtime/server/server_application.h"
#include "runtime/session/server_session.h"
#include "runtime/transport/sock_transport.h"
#include "runtime/transport/transport.h"
#include "storage/forms/form_declarations.h"
#include "support/build_paths.h"
#include "support/engine_fixture.h"
#include "support/idle_script.h"
#include "support/text_print.h"
#include "login_dialog_script.h"
#include "test_server_peer.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/dialogs.h"

namespace kr {
namespace {

constexpr const char* kLoginAuthError = "Ошибка авторизации";
constexpr const char* kLoginClearRefused =
    "Сервер не принимает пароль открытым текстом: нужен вход с ответом на вызов сервера";
constexpr const char* kLoginDefaultAdvice =
    "Ошибка авторизации. Вход по сети с пустым паролем или паролем по умолчанию запрещен: если "
    "пароль верен, смените пароль пользователя \"%s\"";
constexpr const char* kStorekeeper = "кладовщик";  // one desktop: "Склад"
constexpr const char* kCashier = "кассир";         // two desktops: "Склад", "Касса"
constexpr const char* kGuest = "гость";            // no desktop list
constexpr const char* kSecret = "секрет-пароль";

// The root of a form built by the test form plug-in.
class TLoginTestForm : public TScenarioEntity {
 public:
  KR_CLASS(TLoginTestForm, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
};

// What the screen showed at a moment of a login: the screen's cursor, the cursor the back end
// shows and how many frames it had been given.
struct TScreenSeen {
  plat::TCursor Cursor = plat::crDefault;
  plat::TCursor Shown = plat::crDefault;
  int Presents = 0;
};

plat::THeadlessBackend& Backend() {
  return dynamic_cast<plat::THeadlessBackend&>(plat::Application().Backend());
}

TScreenSeen SeeScreen() {
  plat::TScreen& screen = plat::Application().Screen();
  return TScreenSeen{screen.Cursor(), Backend().ShownCursor, Backend().PresentCount};
}

// The screen as each session opened (the form plug-in notes it).
std::vector<TScreenSeen> GSessionOpenedSeen;

// Answers every form-load request of a client session with a bare entity.
class TLoginFormPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TLoginFormPlugin, TCoreClientPlugin)
  void SessionOpened() override {
    GSessionOpenedSeen.push_back(SeeScreen());
    auto* application = dynamic_cast<TClientApplication*>(Application());
    auto* session = application ? dynamic_cast<TClientSession*>(application->GetClientSession())
                                : nullptr;
    if (!session) return;
    GetConnections()->Connect(session->FormLoadSignal(),
                              SignalHandler<&TLoginFormPlugin::FormLoad>(this));
  }
  void FormLoad(TObject* sender, std::intptr_t parameter) {
    auto* session = dynamic_cast<TClientSession*>(sender);
    auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
    if (!session || request->Entity) return;
    auto* form = new TLoginTestForm(session->EntityOwner());
    form->SetSession(session);
    request->Entity = form;
  }
};

// The client session of a remote login in these tests: the server half runs in this process on
// the same data, so the client half opens no data of its own.
class TRemoteTestSession : public TClientSession {
 public:
  using TClientSession::TClientSession;
  ~TRemoteTestSession() override { DeactivateQuietly(); }
  void Open() override { TCustomSession::Open(); }
  void Opened() override { OpenDesktop(); }
  void Close() override { TCustomSession::Close(); }
};

class TLoginTestApplication : public TClientApplication {
 protected:
  std::unique_ptr<TCustomSession> MakeClientSession(const TUserLoginInfo& info) override {
    if (!IsLocal()) return std::make_unique<TRemoteTestSession>(info);
    return TClientApplication::MakeClientSession(info);
  }
  void ShowErrorMessage(const std::string&) override {}
};

// The message box now running; nil when none.
TKRMessageBox* RunningBox() {
  for (TKRCustomPanel* panel : PanelRegistry()) {
    if (auto* box = dynamic_cast<TKRMessageBox*>(panel); box && box->IsModal()) return box;
  }
  return nullptr;
}

// A data folder after the designer's start with the desktops "Склад", "Касса" and "Отчеты" and
// three more users; the real functionals; the client application initialised on the headless
// back end with the login plug-in (registered for the test only).
class LoginTest : public test::DataStarterFixture {
 protected:
  void SetUp() override {
    test::DataStarterFixture::SetUp();
    UseServices("");
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                   std::make_unique<plat::TManualClock>(1000));
    RegisterRuntimeClasses();
    // A server fixture of another test may have registered it for the rest of the run.
    try {
      PluginClassList().FindClass(TAppLoginPlugin::ClassInfo().ClassName());
      LoginWasRegistered = true;
    } catch (const plat::Exception&) {
      PluginClassList().RegisterClasses({&TAppLoginPlugin::ClassInfo()});
    }
    if (FormComponents) PluginClassList().RegisterClasses({&TLoginFormPlugin::ClassInfo()});
    GSessionOpenedSeen.clear();

    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    OMGlobal().Open(1, {});
    TOMType* superclass = OMGlobal().SuperclassType();
    ASSERT_NE(nullptr, superclass);
    for (const char* name : {"Склад", "Касса", "Отчеты"}) {
      std::unique_ptr<TOMFormAddr> address = CreateTypeForm(*superclass, name, ftDesktop, fkNone);
      TOMForm* form = OMGlobal().FormByAddr(*address);
      ASSERT_NE(nullptr, form);
      Uids.push_back(Bytes16ToHex(&form->FormGUID));
    }
    OMGlobal().Close();
    {
      TTransactionBlocks& engine = GlobalTransactionEngine();
      const TUserEntities users = UserEntitiesOf(engine.CurrentDeclaration());
      const TAttr* desktops = users.UserClass->AttrByName("Рабочие столы");
      ASSERT_NE(nullptr, desktops);
      TWriteBlock block(engine);
      CreateBuiltinUser(users, kStorekeeper, kSecret);
      QSetStrValue(desktops->IDA, 0, Uids[0]);
      CreateBuiltinUser(users, kCashier, kSecret);
      QSetStrValue(desktops->IDA, 0, Uids[0] + "," + Uids[1]);
      CreateBuiltinUser(users, kGuest, kSecret);
      block.End(true);
    }
    DataStarter().Stop();

    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    App = std::make_unique<TLoginTestApplication>();
    App->Initialize();
    Plugin = dynamic_cast<TAppLoginPlugin*>(App->FindPluginByClass(&TAppLoginPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
    Plugin->OnShowLoginDialog = [this](TLoginInfoRec& info) {
      ++DialogsShown;
      if (Logins.empty()) return false;
      info = Logins.front();
      Logins.pop_front();
      return true;
    };
    Plugin->OnSelectDesktop = [this](const std::string& uids) -> std::unique_ptr<TCustomValue> {
      Offered.push_back(uids);
      if (ChosenDesktop < 0) return nullptr;
      return AddressOf(Uids[static_cast<std::size_t>(ChosenDesktop)]);
    };
  }
  void TearDown() override {
    if (App) {
      // The login loops that stopped sessions posted run now and end at once: nothing is left
      // in the queue.
      App->Terminate();
      App->StopSession();
      plat::Application().ProcessMessages();
    }
    App.reset();
    OMGlobal().Close();
    if (DataStarter().Started()) DataStarter().Stop();
    CloseRegistryFile();
    if (!LoginWasRegistered) PluginClassList().UnregisterClass(&TAppLoginPlugin::ClassInfo());
    PluginClassList().UnregisterClass(&TLoginFormPlugin::ClassInfo());
    plat::Application().MainForm = nullptr;
    plat::Application().Finalize();
    plat::UseTestFont(false);
    Real.reset();
    test::DataStarterFixture::TearDown();
  }

  // The configuration with `extra` sections, and the real metadata and data services over it.
  void UseServices(const std::string& extra) {
    Real.reset();
    Configure(extra);
    const plat::TEngineServices real = test::ComposeEngineUpTo(FunctionalsModule());
    Real.emplace(plat::EngineServices()
                     .With(real.Get<TMetadataServices>())
                     .With(real.Get<TDataServices>()));
  }

  std::unique_ptr<TCustomValue> AddressOf(const std::string& uid) {
    TGUID guid{};
    EXPECT_TRUE(HexToBytes16(uid, &guid));
    TOMForm* form = OMGlobal().SuperclassType()->FormByGUID(guid);
    return form ? std::unique_ptr<TCustomValue>(form->FormAddr()) : nullptr;
  }
  TClientSession* Session() { return dynamic_cast<TClientSession*>(App->GetClientSession()); }
  // The UID of the open desktop; empty when none.
  std::string DesktopUid() {
    TClientSession* session = Session();
    auto* address = session ? dynamic_cast<TOMFormAddr*>(session->DesktopAddress()) : nullptr;
    if (!address) return std::string();
    TOMForm* form = OMGlobal().FormByAddr(*address);
    return form ? Bytes16ToHex(&form->FormGUID) : std::string();
  }
  TObjId UserId(const std::string& login) {
    TReadBlock block(GlobalTransactionEngine());
    return FindUserByLogin(login);
  }
  // Answers the message boxes that come, in order (true: Yes), noting their texts.
  void AnswerBoxes(std::vector<bool> answers) {
    for (bool yes : answers) {
      Script.Steps.push_back([this, yes] {
        TKRMessageBox* box = RunningBox();
        if (!box) return;
        Boxes.push_back(box->GetCaption()->Text() + "|" + box->TextPanel->Text().Text());
        box->SetModalResult(yes ? mrYes : mrNo);
      });
    }
    Script.Install(
        [] {
          TKRMessageBox* box = RunningBox();
          if (box) box->SetModalResult(mrCancel);
          return box != nullptr;
        },
        true);
  }

  // Runs a login loop as the program does after a logout (or at the start, when no session
  // runs).
  void RunLoginLoop() {
    if (App->GetClientSession()) {
      App->StopSession();
      plat::Application().ProcessMessages();
    } else {
      Plugin->LoginLoop();
    }
  }
  // Answers each error box that comes with OK after the clock has run on for 10 s, noting
  // "caption|text" in Boxes and, in BoxesMeanwhile, whether the box was still up by then and
  // the dialogs shown before it.
  void AnswerErrorBoxes() {
    Script.Install(
        [this] {
          TKRMessageBox* box = RunningBox();
          if (!box) return false;
          Boxes.push_back(box->GetCaption()->Text() + "|" + box->TextPanel->Text().Text());
          BoxCursors.push_back(SeeScreen());
          dynamic_cast<plat::TManualClock&>(plat::Application().Clock()).Advance(10000);
          plat::Application().ProcessMessages();
          BoxesMeanwhile.push_back(std::to_string(DialogsShown) +
                                   (RunningBox() == box ? " up" : " gone"));
          box->SetModalResult(mrOk);
          return false;
        },
        true);
  }

  // Set before SetUp: whether the program has a form component that builds forms.
  bool FormComponents = true;
  bool LoginWasRegistered = false;  // before SetUp, by another fixture
  std::optional<plat::TScopedEngineServices> Real;
  std::vector<std::string> Uids;
  std::unique_ptr<TLoginTestApplication> App;
  TAppLoginPlugin* Plugin = nullptr;
  std::deque<TLoginInfoRec> Logins;
  int DialogsShown = 0;
  std::vector<std::string> Offered;  // the UID lists the desktop dialog was limited to
  int ChosenDesktop = -1;            // index into Uids; -1 cancels
  test::TIdleScript Script;
  std::vector<std::string> Boxes;
  std::vector<std::string> BoxesMeanwhile;
  std::vector<TScreenSeen> BoxCursors;
};

// --- Login kinds and the challenge response -----------------------------------------------------

TEST(LoginKinds, FollowTheUserNameAloneWithoutRegardToCase) {
  const struct {
    const char* Name;
    std::uint8_t Kind;
  } cases[] = {{"system", lkSystem}, {"SYSTEM", lkSystem}, {"user", lkUser},
               {"кладовщик", lkUser}, {"", lkUser},       {"Designer", lkDesigner},
               {"admin", lkAdministrator}, {"ADMIN", lkAdministrator}};
  for (const auto& c : cases) EXPECT_EQ(c.Kind, LoginKindOf(c.Name)) << c.Name;
}

TEST(LoginResponse, IsHmacSha256KeyedByThePasswordOverChallengeAndUserName) {
  // RFC 4231, test case 4: key 0x01..0x19, data 50 bytes of 0xCD.
  std::string key;
  for (int i = 1; i <= 25; ++i) key.push_back(static_cast<char>(i));
  TLoginChallenge challenge;
  challenge.fill(0xCD);
  const std::string name(18, static_cast<char>(0xCD));
  const TLoginResponse response = LoginResponseOf(key, challenge, name);
  EXPECT_EQ("82558A389A443C0EA4CC819899F2083A",
            Bytes16ToHex(response.data()));
  EXPECT_EQ("85F0FAA3E578F8077A2E3FF46729665B", Bytes16ToHex(response.data() + 16));
  // Another challenge, user or password gives another response.
  TLoginChallenge other = challenge;
  other[31] = 0;
  EXPECT_NE(response, LoginResponseOf(key, other, name));
  EXPECT_NE(response, LoginResponseOf(key, challenge, name + "x"));
  EXPECT_NE(response, LoginResponseOf(key + "x", challenge, name));
}

// --- Authorization on the data --------------------------------------------------------------------

TEST_F(LoginTest, LocalAuthorizeChecksTheUserAndReadsItsDesktops) {
  DataStarter().EnsureStarted(kStartModeLocal, 3, 2);
  const struct {
    const char* User;
    const char* Password;
    bool Ok;
    std::uint8_t Kind;
    std::string Desktops;
  } cases[] = {
      {"admin", "250963", true, lkAdministrator, ""},
      {"ADMIN", "250963", true, lkAdministrator, ""},
      {"admin", "250964", false, 0, ""},
      {"admin", "", false, 0, ""},
      {"user", "", true, lkUser, ""},
      {kStorekeeper, kSecret, true, lkUser, Uids[0]},
      {kCashier, kSecret, true, lkUser, Uids[0] + "," + Uids[1]},
      {"никто", "", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.User) + "/" + c.Password);
    TAuthorizeContext context;
    context.UserName = c.User;
    context.Password = c.Password;
    if (!c.Ok) {
      EXPECT_THROW_MSG(LocalAuthorize(context), EKRException, kLoginAuthError);
      continue;
    }
    LocalAuthorize(context);
    EXPECT_EQ(c.Kind, context.Kind);
    EXPECT_EQ(UserId(c.User), context.UserIDO);
    EXPECT_NE(0u, context.UserIDO);
    EXPECT_TEXT_EQ(c.Desktops, context.Desktops);
    EXPECT_TEXT_EQ("", context.Configuration);
  }
}

TEST_F(LoginTest, AChallengeResponseAuthorisesOnlyForThePasswordAndChallengeItWasMadeFor) {
  DataStarter().EnsureStarted(kStartModeLocal, 3, 2);
  TLoginChallenge challenge;
  FillRandomBytes(challenge.data(), challenge.size());
  TLoginChallenge other = challenge;
  other[0] ^= 1;
  const struct {
    const char* User;
    const char* Password;
    const TLoginChallenge* Signed;
    bool Ok;
  } cases[] = {
      {kCashier, kSecret, &challenge, true},
      {"КАССИР", kSecret, &challenge, true},
      {kCashier, "секрет", &challenge, false},
      {kCashier, kSecret, &other, false},
      {"user", "", &challenge, true},
      {"никто", "", &challenge, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.User) + "/" + c.Password);
    TAuthorizeContext context;
    context.UserName = c.User;
    const TLoginResponse response = LoginResponseOf(c.Password, *c.Signed, c.User);
    if (!c.Ok) {
      EXPECT_THROW_MSG(ChallengeAuthorize(context, challenge, response), EKRException,
                       kLoginAuthError);
      continue;
    }
    ChallengeAuthorize(context, challenge, response);
    EXPECT_EQ(UserId(c.User), context.UserIDO);
    EXPECT_EQ(LoginKindOf(c.User), context.Kind);
  }
}

TEST_F(LoginTest, TheMetadataCheckRefusesANewerClientVersionOrAnotherIdentity) {
  DataStarter().EnsureStarted(kStartModeLocal, 3, 2);
  const TDeclaration* declaration = GlobalTransactionEngine().CurrentDeclaration();
  ASSERT_NE(nullptr, declaration);
  const std::string version = declaration->Version;
  const std::string identity = declaration->GUID;
  ASSERT_FALSE(version.empty());
  const struct {
    std::string Version;
    std::string Identity;
    bool Compatible;
  } cases[] = {
      {"", "", true},
      {version, "", true},
      {version + "1", "", false},
      {version.substr(0, version.size() - 1), "", true},
      {"\xFF", "", false},
      {version, identity, true},
      {version, "{00000000-0000-0000-0000-000000000000}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Compatible, MetadataCompatible(c.Version, c.Identity))
        << test::Utf8(c.Version) << " " << test::Utf8(c.Identity);
  }
}

// --- Local routes ---------------------------------------------------------------------------------

TEST_F(LoginTest, DesignerInAnyCaseTakesTheDesignerRouteWhateverPasswordAndServer) {
  Plugin->LoginFromDialog(TLoginInfoRec{"Designer", "что угодно", "нет.такого.сервера:1", ""});
  ASSERT_NE(nullptr, Session());
  EXPECT_TRUE(App->IsLocal());
  EXPECT_FALSE(App->GetTransport()->IsConnected());
  EXPECT_EQ(lkDesigner, Session()->LoginInfo().LoginKind);
  EXPECT_EQ(kDesignerUserKind, DataStarter().UserKind());
  ASSERT_NE(nullptr, App->ServerSession());
  EXPECT_EQ(UserId("designer"), dynamic_cast<TServerSession*>(App->ServerSession())->GetUserRef());
  EXPECT_TRUE(Offered.empty());  // no desktop choice on this route

  // A Desktop key that names no desktop stops the session again.
  App->StopSession();
  UseServices("[Login]\nDesktop=Нет такого\n");
  EXPECT_THROW_MSG(Plugin->LoginFromDialog(TLoginInfoRec{"designer", "", "", ""}), EKRException,
                   "Рабочий стол \"Нет такого\" не найден");
  EXPECT_EQ(nullptr, App->GetClientSession());
}

TEST_F(LoginTest, TheLocalRouteChoosesTheDesktopFromTheUsersList) {
  struct Case {
    const char* Name;
    const char* User;
    std::string DesktopKey;
    int Chosen;                        // the dialog's answer; -1 cancels
    std::vector<std::string> Offered;  // what the dialog was limited to
    std::string Desktop;               // the desktop opened; empty: the login aborted
  };
  const Case cases[] = {
      {"one UID: no dialog", kStorekeeper, "", 2, {}, Uids[0]},
      {"two UIDs: only those offered", kCashier, "Отчеты", 1, {Uids[0] + "," + Uids[1]}, Uids[1]},
      {"no list, Desktop key", kGuest, "отчеты", 0, {}, Uids[2]},
      {"no list, no key: every desktop", kGuest, "", 2, {""}, Uids[2]},
      {"two UIDs, cancelled", kCashier, "", -1, {Uids[0] + "," + Uids[1]}, ""},
      {"no list, cancelled", kGuest, "", -1, {""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    UseServices("[Login]\nLocalLogin=1\n" +
                (c.DesktopKey.empty() ? std::string() : "Desktop=" + c.DesktopKey + "\n"));
    Offered.clear();
    ChosenDesktop = c.Chosen;
    const TLoginInfoRec info{c.User, kSecret, "", ""};
    if (c.Desktop.empty()) {
      EXPECT_THROW(Plugin->LoginFromDialog(info), plat::EAbort);
      EXPECT_EQ(nullptr, App->GetClientSession());
      EXPECT_EQ(nullptr, App->ServerSession());
    } else {
      Plugin->LoginFromDialog(info);
      EXPECT_TEXT_EQ(c.Desktop, DesktopUid());
      ASSERT_NE(nullptr, App->ServerSession());
      EXPECT_EQ(UserId(c.User),
                dynamic_cast<TServerSession*>(App->ServerSession())->GetUserRef());
      EXPECT_EQ(lkUser, Session()->LoginInfo().LoginKind);
    }
    EXPECT_EQ(c.Offered, Offered);
    App->StopSession();
  }
}

TEST_F(LoginTest, TheLoginLoopShowsErrorsSilencesAbortsAndLogoutLeadsToANewLogin) {
  UseServices("[Login]\nLocalLogin=1\n");
  TKRAction* logout = Plugin->LogoutAction();
  ASSERT_NE(nullptr, logout);
  EXPECT_FALSE(logout->Enabled());
  // Wrong password (shown), the desktop choice cancelled (silent), then a good login.
  Logins = {{kCashier, "неверный", "", ""}, {kCashier, kSecret, "", ""}, {kCashier, kSecret, "", ""}};
  ChosenDesktop = -1;
  int attempts = 0;
  Plugin->OnSelectDesktop = [&](const std::string&) -> std::unique_ptr<TCustomValue> {
    if (++attempts == 1) return nullptr;
    return AddressOf(Uids[1]);
  };
  AnswerErrorBoxes();
  App->Start();
  EXPECT_EQ(3, DialogsShown);
  EXPECT_FALSE(Plugin->InLogin());
  ASSERT_NE(nullptr, Session());
  EXPECT_TEXT_EQ(Uids[1], DesktopUid());
  EXPECT_TRUE(logout->Enabled());
  EXPECT_EQ((std::vector<std::string>{std::string("Вход в систему|") + kLoginAuthError}), Boxes);

  // Logout: the signal first, then the session stops from the loop and the login comes again.
  int logoutSignals = 0;
  struct TCounter : TObject {
    int* Count;
    void Fired(TObject*, std::intptr_t) { ++*Count; }
  } counter;
  counter.Count = &logoutSignals;
  Plugin->LogoutSignal().Connect(SignalHandler<&TCounter::Fired>(&counter));
  Logins = {{kStorekeeper, kSecret, "", ""}};
  EXPECT_TRUE(logout->Execute());
  EXPECT_EQ(1, logoutSignals);
  EXPECT_NE(nullptr, Session());  // nothing stops before the loop runs the posted command
  plat::Application().ProcessMessages();
  plat::Application().ProcessMessages();
  EXPECT_EQ(4, DialogsShown);
  ASSERT_NE(nullptr, Session());
  EXPECT_EQ(UserId(kStorekeeper),
            dynamic_cast<TServerSession*>(App->ServerSession())->GetUserRef());
  EXPECT_TEXT_EQ(Uids[0], DesktopUid());
  EXPECT_TRUE(logout->Enabled());

  // Logout again, and Cancel in the dialog ends the program.
  logout->Execute();
  plat::Application().ProcessMessages();
  plat::Application().ProcessMessages();
  EXPECT_EQ(5, DialogsShown);
  EXPECT_EQ(nullptr, App->GetClientSession());
  EXPECT_FALSE(logout->Enabled());
  EXPECT_TRUE(App->Terminating());
  Plugin->LogoutSignal().DisconnectObject(&counter);
}

// A logout run from inside a modal dialog closes the dialog before the login comes again.
TEST_F(LoginTest, ALogoutFromInsideADialogClosesIt) {
  UseServices("[Login]\nLocalLogin=1\n");
  Logins = {{kCashier, kSecret, "", ""}};
  Plugin->OnSelectDesktop = [&](const std::string&) { return AddressOf(Uids[1]); };
  App->Start();
  ASSERT_NE(nullptr, Session());
  const int shown = DialogsShown;
  Logins = {{kStorekeeper, kSecret, "", ""}};
  auto dialog = std::make_unique<TKRSimpleForm>();
  Script.Steps.push_back([this] { Plugin->LogoutAction()->Execute(); });
  // What still waits once the steps are used up is ended here (and the script stalls).
  Script.Install(
      [] {
        TKRCustomForm* form = test::ModalFormOf<TKRCustomForm>();
        if (form) form->SetModalResult(mrCancel);
        return form != nullptr;
      },
      true);
  EXPECT_EQ(mrCancel, dialog->ShowModal());
  EXPECT_FALSE(Script.Stalled) << "the dialog stayed open after the logout";
  plat::Application().ProcessMessages();
  plat::Application().ProcessMessages();
  EXPECT_EQ(shown + 1, DialogsShown) << "the login came again";
  ASSERT_NE(nullptr, Session());
  EXPECT_EQ(UserId(kStorekeeper),
            dynamic_cast<TServerSession*>(App->ServerSession())->GetUserRef());
}

TEST_F(LoginTest, EachFailureStaysInAnErrorBoxUntilDismissedAndThenTheDialogComesAgain) {
  // A port nobody listens on.
  const plat::TSocket listener = plat::SocketListen(plat::LoopbackAddress(), 0, 1);
  ASSERT_NE(plat::INVALID_SOCKET, listener);
  const std::string refused = "127.0.0.1:" + std::to_string(plat::SocketLocalPort(listener));
  plat::SocketClose(listener);
  const std::string local = "[Login]\nLocalLogin=1\n";
  struct Case {
    const char* Name;
    std::string Config;
    TLoginInfoRec Login;
    std::string Box;  // empty: the failure is silent
  };
  const Case cases[] = {
      {"wrong password", local, {"admin", "250964", "", ""}, kLoginAuthError},
      {"unknown user", local, {"никто", "", "", ""}, kLoginAuthError},
      {"no server", "", {"admin", "250963", "", ""}, "Не указан сервер"},
      {"blank server", "", {"admin", "250963", "  ", ""}, "Не указан сервер"},
      {"nobody listens", "", {"admin", "250963", refused, ""},
       "Соединение отвергнуто: " + refused + " (сервер не запущен или слушает другой порт)"},
      {"port no number", "", {"admin", "250963", "127.0.0.1:порт", ""},
       "Неверный номер порта в адресе сервера \"127.0.0.1:порт\""},
      {"desktop choice cancelled", local, {kCashier, kSecret, "", ""}, ""},
  };
  AnswerErrorBoxes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    UseServices(c.Config);
    // After the failure the designer gets in, which ends the loop.
    Logins = {c.Login, {"designer", "", "", ""}};
    DialogsShown = 0;
    ChosenDesktop = -1;
    Boxes.clear();
    BoxesMeanwhile.clear();
    BoxCursors.clear();
    RunLoginLoop();
    EXPECT_FALSE(Script.Stalled);
    EXPECT_EQ(2, DialogsShown);
    ASSERT_NE(nullptr, Session());
    EXPECT_EQ(lkDesigner, Session()->LoginInfo().LoginKind);
    if (c.Box.empty()) {
      EXPECT_TRUE(Boxes.empty());
      continue;
    }
    EXPECT_EQ((std::vector<std::string>{"Вход в систему|" + c.Box}), Boxes);
    // The box was still up 10 s later, before the dialog came again, with the normal cursor.
    EXPECT_EQ((std::vector<std::string>{"1 up"}), BoxesMeanwhile);
    ASSERT_EQ(1u, BoxCursors.size());
    EXPECT_EQ(plat::crDefault, BoxCursors[0].Cursor);
    EXPECT_NE(plat::crHourGlass, BoxCursors[0].Shown);
  }
}

TEST_F(LoginTest, EveryRouteShowsTheWaitCursorOverAWholeScreenWhileItWorks) {
  struct Case {
    const char* Name;
    std::string Config;
    TLoginInfoRec Login;
    bool Chooses;  // the user chooses the desktop meanwhile
  };
  const Case cases[] = {
      {"designer", "", {"designer", "", "", ""}, false},
      {"local, one desktop", "[Login]\nLocalLogin=1\n", {kStorekeeper, kSecret, "", ""}, false},
      {"local, a choice", "[Login]\nLocalLogin=1\n", {kCashier, kSecret, "", ""}, true},
  };
  // The login dialog closes, leaving its place to be painted again.
  int presentsAtDialog = 0;
  Plugin->OnShowLoginDialog = [&](TLoginInfoRec& info) {
    ++DialogsShown;
    if (Logins.empty()) return false;
    info = Logins.front();
    Logins.pop_front();
    plat::Application().Screen().InvalidateScreenRect({0, 0, 640, 480});
    presentsAtDialog = Backend().PresentCount;
    return true;
  };
  std::vector<TScreenSeen> choosing;
  Plugin->OnSelectDesktop = [&](const std::string&) -> std::unique_ptr<TCustomValue> {
    choosing.push_back(SeeScreen());
    return AddressOf(Uids[1]);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    UseServices(c.Config);
    Logins = {c.Login};
    GSessionOpenedSeen.clear();
    choosing.clear();
    RunLoginLoop();
    ASSERT_NE(nullptr, Session());
    ASSERT_EQ(1u, GSessionOpenedSeen.size());
    EXPECT_EQ(plat::crHourGlass, GSessionOpenedSeen[0].Cursor);
    EXPECT_EQ(plat::crHourGlass, GSessionOpenedSeen[0].Shown);
    EXPECT_GT(GSessionOpenedSeen[0].Presents, presentsAtDialog) << "painted before the work";
    ASSERT_EQ(c.Chooses ? 1u : 0u, choosing.size());
    if (c.Chooses) {
      EXPECT_EQ(plat::crDefault, choosing[0].Cursor);
      EXPECT_EQ(plat::crArrow, choosing[0].Shown);
    }
    // Afterwards the cursor is the one before.
    EXPECT_EQ(plat::crDefault, plat::Application().Screen().Cursor());
    EXPECT_EQ(plat::crArrow, Backend().ShownCursor);
  }
}

TEST_F(LoginTest, ClosingTheMainWindowAsksAndNoKeepsTheProgramRunning) {
  UseServices("[Login]\nLocalLogin=1\n");
  // The window's close box: the window layer posts WM_CLOSE to the shown main window. Before a
  // login and with a session at its desktop, No keeps the program running.
  App->MainForm()->ShowOnScreen();
  ASSERT_EQ(App->MainForm(), plat::Application().MainForm);
  for (bool session : {false, true}) {
    SCOPED_TRACE(session ? "at the desktop" : "before the login");
    if (session) Plugin->LoginFromDialog(TLoginInfoRec{kStorekeeper, kSecret, "", ""});
    AnswerBoxes({false});
    ASSERT_TRUE(plat::PostMessage(plat::Application().MainForm->Handle(), plat::WM_CLOSE));
    plat::Application().ProcessMessages();
    EXPECT_FALSE(App->Terminating());
    EXPECT_FALSE(plat::Application().Terminated());
    EXPECT_EQ(session, Session() != nullptr);
  }
  AnswerBoxes({true});
  Plugin->ExitAction()->Execute();
  EXPECT_TRUE(App->Terminating());
  EXPECT_EQ((std::vector<std::string>(3, "Выход из приложения|Вы уверены ?")), Boxes);
  EXPECT_EQ(plat::TextToShortCut("Ctrl+Q"), Plugin->ExitAction()->ShortCut());
}

TEST_F(LoginTest, TheAutomaticLoginNeverShowsTheDialogAndEndsTheProgramOnFailure) {
  struct Case {
    const char* Name;
    std::string Config;
    const char* Raised;              // what leaves the login for the application's handler
    std::vector<std::string> Boxes;  // error boxes shown
    bool Session;
  };
  const Case cases[] = {
      {"no user", "[Login]\nAutoLogin=1\n", "Не указан пользователь", {}, false},
      {"remote without server", "[Login]\nAutoLogin=1\nUser=admin\n", nullptr,
       {"Вход в систему|Не указан сервер"}, false},
      {"local, wrong password", "[Login]\nAutoLogin=1\nLocalLogin=1\nUser=admin\nPassword=нет\n",
       nullptr, {}, false},
      {"local", std::string("[Login]\nAutoLogin=1\nLocalLogin=1\nUser=") + kStorekeeper +
                    "\nPassword=" + kSecret + "\n",
       nullptr, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    App->Terminate();
    App->StopSession();
    plat::Application().ProcessMessages();
    App.reset();
    UseServices(c.Config);
    App = std::make_unique<TLoginTestApplication>();
    App->Initialize();
    Plugin = dynamic_cast<TAppLoginPlugin*>(App->FindPluginByClass(&TAppLoginPlugin::ClassInfo()));
    Plugin->OnShowLoginDialog = [this](TLoginInfoRec&) { return ++DialogsShown, false; };
    Boxes.clear();
    AnswerBoxes({true});
    if (c.Raised) {
      EXPECT_THROW_MSG(Plugin->LoginLoop(), EKRException, c.Raised);
    } else {
      Plugin->LoginLoop();
    }
    EXPECT_FALSE(Plugin->InLogin());
    EXPECT_EQ(c.Boxes, Boxes);
    EXPECT_EQ(c.Session, App->GetClientSession() != nullptr);
    EXPECT_EQ(!c.Session && !c.Raised, App->Terminating());
    if (c.Session) EXPECT_TEXT_EQ(Uids[0], DesktopUid());
  }
  EXPECT_EQ(0, DialogsShown);
}

// The program as it is before the form components: nothing answers a form-load request. The
// plug-in classes other tests of this program registered are taken out meanwhile.
class LoginWithoutFormsTest : public LoginTest {
 protected:
  void SetUp() override {
    TClassList& classes = PluginClassList();
    while (classes.Count() > 0) {
      Others.push_back(classes.ClassAt(0));
      classes.UnregisterClass(Others.back());
    }
    FormComponents = false;
    LoginTest::SetUp();
  }
  void TearDown() override {
    LoginTest::TearDown();
    for (TClass other : Others) PluginClassList().RegisterClass(other);
  }

  std::vector<TClass> Others;
};

TEST_F(LoginWithoutFormsTest, EveryRouteEndsInARunningSessionWithItsDesktopChosen) {
  struct Case {
    const char* Name;
    std::string Config;
    TLoginInfoRec Login;
    std::string Desktop;  // the form the session's desktop names
    TFormType FormType;
  };
  const Case cases[] = {
      // The data of a first start has no designer desktop yet: the session makes it.
      {"designer", "", {"designer", "", "", ""}, kDesignerDesktopName, ftConstructDesktop},
      {"a user with one desktop", "[Login]\nLocalLogin=1\n", {kStorekeeper, kSecret, "", ""},
       "Склад", ftDesktop},
  };
  AnswerErrorBoxes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    UseServices(c.Config);
    Logins = {c.Login};
    DialogsShown = 0;
    RunLoginLoop();
    EXPECT_TRUE(Boxes.empty()) << (Boxes.empty() ? "" : test::Utf8(Boxes[0]));
    EXPECT_EQ(1, DialogsShown);
    EXPECT_FALSE(App->Terminating());
    ASSERT_NE(nullptr, Session());
    EXPECT_TRUE(Session()->IsOpen());
    EXPECT_EQ(nullptr, Session()->DesktopEntity());
    EXPECT_TRUE(Plugin->LogoutAction()->Enabled());
    auto* address = dynamic_cast<TOMFormAddr*>(Session()->DesktopAddress());
    ASSERT_NE(nullptr, address);
    TOMForm* form = OMGlobal().FormByAddr(*address);
    ASSERT_NE(nullptr, form);
    ASSERT_NE(nullptr, form->GetFormDecl());
    EXPECT_TEXT_EQ(c.Desktop, form->GetFormDecl()->Name);
    EXPECT_EQ(c.FormType, form->GetFormDecl()->FormType);
    EXPECT_TEXT_EQ(c.Desktop, plat::Application().Title);
  }
}

// --- The serving side: gate, challenge, claimed kind -----------------------------------------------

// A server application on the accepted end of a loopback connection; the test is its client and
// serves the server packet by packet on this thread.
class LoginServerTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    DataStarter().EnsureStarted(kStartModeLocal, 3, 2);
    ASSERT_TRUE(test::AttachServerApp(Listener, Peer, SrvApp));
    UseThrottle({});
  }
  // A fresh throttle of failed logins for the connection, on the test's clock; its delays are
  // noted, not waited.
  void UseThrottle(const TLoginThrottleLimits& limits) {
    Delays.clear();
    Throttle = std::make_unique<TLoginThrottle>(
        limits, [this] { return Clock; }, [this](std::uint32_t ms) { Delays.push_back(ms); });
    SrvApp->LoginThrottle = Throttle.get();
  }
  void TearDown() override {
    test::DetachServerApp(Listener, Peer, SrvApp);
    LoginTest::TearDown();
  }

  // The client's call: the server serves it; the answer's parameters, or its error text.
  struct TAnswer {
    std::string Error;
    TCellHolder Block;
    PConstCell Field(int n) {
      TObjMaker reader(TObjMaker::CreateOn, Block.get(), false);
      TObjMaker params(TObjMaker::CreateOnNode, &reader, kMsgParams, 0);
      return params.ReadCell(n);
    }
  };
  TAnswer Call(const std::string& handler, int command, TCallParams params = {}) {
    Peer.SendCommand(handler, command, false, "", false, ++CallId, params);
    Serve();
    TAnswer answer;
    answer.Block.reset(test::ReceiveFramedBlock(Peer.Socket));
    EXPECT_NE(nullptr, answer.Block.get());
    if (answer.Block) {
      TObjMaker reader(TObjMaker::CreateOn, answer.Block.get(), false);
      EXPECT_EQ(static_cast<std::int32_t>(CallId), reader.ReadInteger(kMsgCallId));
      answer.Error = reader.ReadString(kMsgError);
    }
    return answer;
  }
  void Post(const std::string& handler, int command, TCallParams params = {}) {
    Peer.Post(handler, command, params);
    Serve();
  }
  void Serve() {
    TCellHolder block(SrvApp->GetTransport()->ReceivePacket());
    ASSERT_NE(nullptr, block.get());
    SrvApp->GetTransport()->DispatchPacket(block.get());
  }
  TLoginChallenge Challenge() {
    TAnswer answer = Call(kLoginHandler, kLoginCmdChallenge);
    TLoginChallenge challenge{};
    PConstCell cell = answer.Field(1);
    EXPECT_TRUE(cell && CellKind(cell) == kCellNone && CellDataSize(cell) == challenge.size());
    if (cell && CellDataSize(cell) == challenge.size())
      std::memcpy(challenge.data(), CellData(cell), challenge.size());
    return challenge;
  }
  PCell ResponseCell(const std::string& password, const TLoginChallenge& challenge,
                     const std::string& user) {
    const TLoginResponse response = LoginResponseOf(password, challenge, user);
    return MakeCell(kCellNone, response.data(), response.size());
  }

  // Logs in with the challenge: the answer's error text.
  std::string ChallengeLogin(const std::string& user, const std::string& password) {
    const TLoginChallenge challenge = Challenge();
    return Call(kLoginHandler, kLoginCmdAuthorize,
                {user, ResponseCell(password, challenge, user), kClientBuild})
        .Error;
  }

  plat::TSocket Listener = plat::INVALID_SOCKET;
  test::TSocketPeerTransport Peer;
  std::unique_ptr<TServerApplication> SrvApp;
  std::uint32_t CallId = 0;
  double Clock = 1000;  // seconds
  std::vector<std::uint32_t> Delays;
  std::unique_ptr<TLoginThrottle> Throttle;
};

TEST_F(LoginServerTest, BeforeAuthorisationOnlyTheChallengeAndAuthorizeAreServed) {
  int stored = 0;
  SrvApp->OnSnapshotStored = [&](TServerApplication&) { ++stored; };
  EXPECT_FALSE(SrvApp->IsAuthorised());
  // Calls of any handler or command fail with the authorization error; posts are dropped.
  const struct {
    const char* Handler;
    int Command;
  } refused[] = {{"SrvApp", kSrvAppCmdServerTime}, {"SrvSession", 3},
                 {kLoginHandler, kLoginCmdStartSession}, {kLoginHandler, kLoginCmdMetadataCheck},
                 {kLoginHandler, kLoginCmdFileList}, {kLoginHandler, kLoginCmdTouchStore},
                 {kLoginHandler, kLoginCmdStopSession}, {"НетТакого", 1}};
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.Handler) + " " + std::to_string(r.Command));
    EXPECT_TEXT_EQ(kLoginAuthError, Call(r.Handler, r.Command).Error);
  }
  Post(kLoginHandler, kLoginCmdStartSession, {"admin", "250963", 3, 1});
  Post("SrvApp", kSrvAppCmdErrorSnapshot, {TObjMaker(TObjMaker::CreateNew).DetachTree(true)});
  EXPECT_EQ(0, stored);
  EXPECT_EQ(nullptr, SrvApp->Session());

  // A wrong response, and a right response to a challenge already used, leave the gate shut.
  TLoginChallenge challenge = Challenge();
  EXPECT_TEXT_EQ(kLoginAuthError, Call(kLoginHandler, kLoginCmdAuthorize,
                                  {"admin", ResponseCell("250964", challenge, "admin"), kClientBuild})
                                 .Error);
  EXPECT_TEXT_EQ(kLoginAuthError, Call(kLoginHandler, kLoginCmdAuthorize,
                                  {"admin", ResponseCell("250963", challenge, "admin"), kClientBuild})
                                 .Error);
  EXPECT_FALSE(SrvApp->IsAuthorised());
  EXPECT_TEXT_EQ(kLoginAuthError, Call("SrvApp", kSrvAppCmdServerTime).Error);

  // The right response to a fresh challenge opens it.
  challenge = Challenge();
  TAnswer answer = Call(kLoginHandler, kLoginCmdAuthorize,
                        {kCashier, ResponseCell(kSecret, challenge, kCashier), kClientBuild});
  ASSERT_TEXT_EQ("", answer.Error);
  EXPECT_EQ(static_cast<std::int32_t>(UserId(kCashier)), CellToInteger(answer.Field(1)));
  EXPECT_EQ(lkUser, CellToInteger(answer.Field(2)));
  EXPECT_EQ(kClientBuild, CellToInteger(answer.Field(3)));
  EXPECT_TEXT_EQ(Uids[0] + "," + Uids[1], CellToString(answer.Field(4)));
  EXPECT_TRUE(SrvApp->IsAuthorised());
  EXPECT_TEXT_EQ("", Call("SrvApp", kSrvAppCmdServerTime).Error);
  EXPECT_TEXT_EQ("", Call(kLoginHandler, kLoginCmdMetadataCheck, {"", ""}).Error);
  // Commands 1 and 4 are never taken from a peer.
  EXPECT_TEXT_EQ("", Call(kLoginHandler, kLoginCmdStopSession).Error);
  EXPECT_TEXT_EQ("", Call(kLoginHandler, kLoginCmdLoginLoop).Error);
}

// The command table checks a request before its handler: a bad one is answered with the reason
// and leaves the serving side as it was.
TEST_F(LoginServerTest, ABadCommandIsRefusedWithItsReasonAndChangesNothing) {
  auto* serving = dynamic_cast<TAppLoginPlugin*>(
      SrvApp->FindPluginByClass(&TAppLoginPlugin::ClassInfo()));
  ASSERT_NE(nullptr, serving);
  serving->BaseFolder = Path();
  Put("Client/Update/bin/app.dll", "0123456789");

  // An authorization without its response does not use up the challenge given before it.
  const TLoginChallenge challenge = Challenge();
  EXPECT_TEXT_EQ("Команда 2 обработчика TAppLoginPlugin: нет поля 2 (ответ на вызов или пароль)",
                 Call(kLoginHandler, kLoginCmdAuthorize, {"admin"}).Error);
  EXPECT_FALSE(SrvApp->IsAuthorised());
  ASSERT_TEXT_EQ("", Call(kLoginHandler, kLoginCmdAuthorize,
                          {kCashier, ResponseCell(kSecret, challenge, kCashier), kClientBuild})
                         .Error);

  const struct {
    const char* Name;
    int Command;
    std::function<TAnswer()> Send;
    const char* Error;
  } cases[] = {
      {"wrong kind", kLoginCmdFilePart,
       [&] { return Call(kLoginHandler, kLoginCmdFilePart, {false, "bin\\app.dll", "2", 5}); },
       "Команда 8 обработчика TAppLoginPlugin: поле 3 (смещение) - строка вместо целое"},
      {"extra field", kLoginCmdMetadataCheck,
       [&] { return Call(kLoginHandler, kLoginCmdMetadataCheck, {"", "", 1}); },
       "Команда 9 обработчика TAppLoginPlugin: лишнее поле 3"},
      {"missing field", kLoginCmdStartSession,
       [&] { return Call(kLoginHandler, kLoginCmdStartSession, {"admin", "", 3}); },
       "Команда 3 обработчика TAppLoginPlugin: нет поля 4 (объект пользователя)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TAnswer answer = c.Send();
    EXPECT_TEXT_EQ(c.Error, answer.Error);
    EXPECT_EQ(nullptr, answer.Field(1));
  }
  // No session was started by the start without its last field.
  EXPECT_EQ(nullptr, SrvApp->Session());
  // A number the plug-in does not know is answered empty, as before the table.
  EXPECT_TEXT_EQ("", Call(kLoginHandler, 42).Error);
}

TEST_F(LoginServerTest, TheSessionIsTheAuthorisedUsersWhateverCommandThreeClaims) {
  const TLoginChallenge challenge = Challenge();
  ASSERT_TEXT_EQ("", Call(kLoginHandler, kLoginCmdAuthorize,
                          {kStorekeeper, ResponseCell(kSecret, challenge, kStorekeeper), kClientBuild})
                         .Error);
  // Claims: the designer's name, password, kind and user id.
  ASSERT_TEXT_EQ("", Call(kLoginHandler, kLoginCmdStartSession,
                          {"designer", "250963", static_cast<std::int32_t>(lkDesigner),
                           static_cast<std::int32_t>(UserId("designer"))})
                         .Error);
  TServerSession* session = SrvApp->GetSession();
  ASSERT_NE(nullptr, session);
  EXPECT_TRUE(session->IsOpen());
  EXPECT_EQ(UserId(kStorekeeper), session->GetUserRef());
  EXPECT_EQ(lkUser, session->LoginInfo().LoginKind);
  EXPECT_TEXT_EQ(kStorekeeper, session->LoginInfo().UserName);
  EXPECT_TEXT_EQ("", session->LoginInfo().Password);
}

// A password in clear over the line is refused unchecked, with or without a failed challenge
// before it, and so is a response where no challenge was asked: neither logs in nor counts as a
// failed login.
TEST_F(LoginServerTest, APasswordInClearIsRefusedFromAPeerUnchecked) {
  const struct {
    const char* Name;
    bool FailedChallengeFirst;
    const char* Password;
    bool AsResponse;  // field 2 a response cell made without a challenge, else the text
    const char* Error;
  } cases[] = {
      {"the right password", false, kSecret, false, kLoginClearRefused},
      {"a wrong password", false, "неверный", false, kLoginClearRefused},
      {"the right password after a failed challenge", true, kSecret, false, kLoginClearRefused},
      {"a response cell where no challenge was asked", false, kSecret, true, kLoginAuthError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.FailedChallengeFirst) {
      EXPECT_TEXT_EQ(kLoginAuthError, ChallengeLogin(kCashier, "неверный"));
    }
    for (int i = 0; i < 5; ++i) {
      const std::string error =
          c.AsResponse ? Call(kLoginHandler, kLoginCmdAuthorize,
                              {kCashier, ResponseCell(c.Password, TLoginChallenge{}, kCashier),
                               kClientBuild})
                             .Error
                       : Call(kLoginHandler, kLoginCmdAuthorize, {kCashier, c.Password, kClientBuild})
                             .Error;
      EXPECT_TEXT_EQ(c.Error, error);
    }
    EXPECT_FALSE(SrvApp->IsAuthorised());
  }
  // Twenty refusals without a challenge, one failed challenge: no delay was asked, and the
  // challenge login goes through.
  EXPECT_EQ(std::vector<std::uint32_t>{}, Delays);
  ASSERT_TEXT_EQ("", ChallengeLogin(kCashier, kSecret));
  EXPECT_TRUE(SrvApp->IsAuthorised());
  EXPECT_TEXT_EQ("", SrvApp->AuthorisedLogin().Password);
}

// The built-in users' passwords as the data start makes them, and any empty password, are taken
// by the local routes but refused to a peer as a wrong password is: the same answer, counted and
// delayed alike, so that the refusal confirms nothing; the server's log says why.
TEST_F(LoginServerTest, EmptyAndDefaultPasswordsAreRefusedToAPeerAsWrongOnesAndTakenLocally) {
  TLoginThrottleLimits limits;
  limits.FreeFailures = 0;  // every failure is delayed
  UseThrottle(limits);
  const struct {
    const char* User;
    const char* Password;
  } cases[] = {{"user", ""}, {"admin", "250963"}, {"ADMIN", "250963"}, {"system", "250963"},
               {"designer", "250963"}};
  std::size_t failures = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.User) + "/" + c.Password);
    EXPECT_TEXT_EQ(kLoginAuthError, ChallengeLogin(c.User, c.Password));
    EXPECT_FALSE(SrvApp->IsAuthorised());
    EXPECT_TEXT_EQ(kLoginAuthError, ChallengeLogin(c.User, "не тот"));
    failures += 2;
    EXPECT_EQ(failures, Delays.size()) << "the right built-in password was not delayed";
    TAuthorizeContext local;
    local.UserName = c.User;
    local.Password = c.Password;
    LocalAuthorize(local);
    EXPECT_EQ(UserId(c.User), local.UserIDO);
  }
  // A user of a password of its own gets in.
  ASSERT_TEXT_EQ("", ChallengeLogin(kStorekeeper, kSecret));
  EXPECT_EQ(UserId(kStorekeeper), SrvApp->AuthorisedUser());
}

// Wrong responses for one user name, or for many names, from one address: the first few
// answered at once, then after a delay that doubles to its cap. One name is locked there after
// ten, and every further try of it (the right password too) is refused at once with the seconds
// to wait, until they have passed; many names are only slowed, and the right password of another
// gets in at once.
TEST_F(LoginServerTest, WrongPasswordsMeetAGrowingDelayAndOneNameALockout) {
  const struct {
    const char* Name;
    int Attempts;
    std::function<std::string(int attempt)> User;
    int LockedAfter;     // failures answered as such (all when 0)
  } cases[] = {
      {"one user", 1000, [](int) { return std::string(kCashier); }, 10},
      {"a new user each time", 100, [](int attempt) { return "никто-" + std::to_string(attempt); },
       0},
  };
  const std::string locked =
      "Вход пользователя \"кассир\" с адреса 127.0.0.1 временно заблокирован после неудачных "
      "попыток: повторите через 300 с";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    UseThrottle({});
    const int failures = c.LockedAfter != 0 ? c.LockedAfter : c.Attempts;
    for (int attempt = 0; attempt < c.Attempts; ++attempt) {
      ASSERT_TEXT_EQ(attempt < failures ? std::string(kLoginAuthError) : locked,
                     ChallengeLogin(c.User(attempt), "неверный"))
          << "attempt " << attempt;
    }
    // Two failures answered at once, then 250 ms doubled up to 2 s for each further one.
    std::vector<std::uint32_t> expected = {250, 500, 1000};
    expected.resize(static_cast<std::size_t>(failures - 2), 2000);
    EXPECT_EQ(expected, Delays);

    const std::size_t delays = Delays.size();
    if (c.LockedAfter != 0) {
      // The right password of the locked user from the address that failed.
      EXPECT_TEXT_EQ(locked, ChallengeLogin(kCashier, kSecret));
      Clock += 299.5;
      EXPECT_NE(std::string::npos, ChallengeLogin(kCashier, kSecret).find("повторите через 1 с"));
      EXPECT_FALSE(SrvApp->IsAuthorised());
      Clock += 1;
    }
    ASSERT_TEXT_EQ("", ChallengeLogin(kCashier, kSecret));
    EXPECT_TRUE(SrvApp->IsAuthorised());
    EXPECT_EQ(delays, Delays.size());  // a locked try and a success are answered at once
    // A fresh connection for the next case.
    test::DetachServerApp(Listener, Peer, SrvApp);
    ASSERT_TRUE(test::AttachServerApp(Listener, Peer, SrvApp));
  }
}

TEST_F(LoginServerTest, FileListAndFilePartsServeOnlyTheUpdateFolders) {
  ASSERT_TEXT_EQ("", ChallengeLogin(kCashier, kSecret));
  auto* serving = dynamic_cast<TAppLoginPlugin*>(
      SrvApp->FindPluginByClass(&TAppLoginPlugin::ClassInfo()));
  ASSERT_NE(nullptr, serving);
  serving->BaseFolder = Path();
  Put("Client/Update/bin/app.dll", "0123456789");
  Put("Client/Init/start.ini", "init");
  Put("secret.txt", "тайна");
  // Links in the update folder that lead out of it: the manifest shows none of them, so the
  // outside file's size and digest never reach a peer.
  Put("outside/big.dat", std::string(4096, 'x'));
  std::filesystem::create_symlink(SystemPath("secret.txt"), SystemPath("Client/Update/bin/leak.dll"));
  std::filesystem::create_symlink(SystemPath("outside"), SystemPath("Client/Update/linked.dir"));
  std::filesystem::create_symlink(SystemPath("Client/Update/bin/app.dll"), SystemPath("Client/Update/same.dll"));

  TAnswer list = Call(kLoginHandler, kLoginCmdFileList);
  ASSERT_TEXT_EQ("", list.Error);
  TFileList files;
  {
    PConstCell manifest = list.Field(1);
    ASSERT_NE(nullptr, manifest);
    ASSERT_EQ(kCellTree, CellKind(manifest));
    TObjMaker reader(TObjMaker::CreateOn, const_cast<PCellTree>(manifest), false);
    files.ReadFromRecord(reader);
  }
  ASSERT_EQ(2, files.Count());
  EXPECT_TEXT_EQ("bin\\app.dll", files.GetItem(0)->Name);
  EXPECT_FALSE(files.GetItem(0)->Init);
  EXPECT_TEXT_EQ("start.ini", files.GetItem(1)->Name);
  EXPECT_TRUE(files.GetItem(1)->Init);

  const struct {
    bool Init;
    const char* Name;
    int Offset;
    int Size;
    const char* Data;  // nil: refused
  } cases[] = {
      {false, "bin\\app.dll", 2, 5, "23456"},
      {false, "bin/app.dll", 0, 10, "0123456789"},
      {true, "start.ini", 0, 0, ""},
      {false, "bin\\app.dll", 8, 5, nullptr},   // past the end: the stream's read error
      {false, "bin\\app.dll", 11, 1, nullptr},
      {false, "..\\..\\secret.txt", 0, 4, nullptr},
      {false, "c:\\secret.txt", 0, 4, nullptr},
      {false, "\\secret.txt", 0, 4, nullptr},
      {false, "bin\\app.dll", -1, 4, nullptr},
      {false, "bin\\app.dll", 0, -4, nullptr},
      {true, "bin\\app.dll", 0, 1, nullptr},     // not in the initial folder
      {false, "bin\\leak.dll", 0, 4, nullptr},    // a link out of the folder
      {false, "linked.dir\\big.dat", 0, 4, nullptr},
      {false, "bin\\none.dll", 0, 4, nullptr},    // missing: the open's error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.Offset));
    TAnswer part = Call(kLoginHandler, kLoginCmdFilePart, {c.Init, c.Name, c.Offset, c.Size});
    if (!c.Data) {
      EXPECT_NE("", part.Error);
      EXPECT_EQ(nullptr, part.Field(1));
      // An error names the file as the peer did, never where the server keeps it.
      EXPECT_EQ(std::string::npos, part.Error.find(Path())) << test::Utf8(part.Error);
      EXPECT_EQ(std::string::npos, part.Error.find(SystemPath().string()))
          << test::Utf8(part.Error);
      continue;
    }
    ASSERT_TEXT_EQ("", part.Error);
    PConstCell cell = part.Field(1);
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(kCellNone, CellKind(cell));
    EXPECT_EQ(std::string(c.Data),
              std::string(reinterpret_cast<const char*>(CellData(cell)), CellDataSize(cell)));
  }
  EXPECT_TEXT_EQ("Путь \"bin\\leak.dll\" выходит за пределы папки обновления",
                 Call(kLoginHandler, kLoginCmdFilePart, {false, "bin\\leak.dll", 0, 4}).Error);
  EXPECT_TEXT_EQ("Не удалось прочитать файл обновления bin/none.dll: No such file or directory.",
                 Call(kLoginHandler, kLoginCmdFilePart, {false, "bin/none.dll", 0, 4}).Error);
}

// The wire bytes of the login commands as a client sends them and as the server answers: each
// exchange's request and answer block, in hexadecimal, against tests/runtime/golden/
// login_commands.txt (KR_UPDATE_GOLDEN=1 writes the file anew). The challenge's random bytes are
// zeroed in its answer before the comparison.
TEST_F(LoginServerTest, TheLoginCommandsKeepTheirWireBytes) {
  auto* serving = dynamic_cast<TAppLoginPlugin*>(
      SrvApp->FindPluginByClass(&TAppLoginPlugin::ClassInfo()));
  ASSERT_NE(nullptr, serving);
  serving->BaseFolder = Path();
  Put("Client/Update/bin/app.dll", "0123456789");
  Put("Client/Init/start.ini", "init");
  const std::int32_t admin = static_cast<std::int32_t>(UserId("admin"));
  const std::uint8_t wrongResponse[kLoginResponseSize] = {0x11, 0x22, 0x33};

  // Each exchange sends its request through the transport it is given (the parameter list lives
  // only as long as the call).
  using TSend = std::function<void(TCustomTransport& transport, int command, std::uint32_t id)>;
  auto with = [](auto... params) -> TSend {
    return [=](TCustomTransport& transport, int command, std::uint32_t id) {
      transport.SendCommand(kLoginHandler, command, false, "", false, id, {params...});
    };
  };
  struct TExchange {
    const char* Name;
    int Command;
    TSend Send;
    bool Challenge = false;  // the answer holds the random challenge
    // Done before the exchange and not recorded: the challenge login of the user whose session
    // the exchanges after it run in (its response differs at each run).
    bool LogInFirst = false;
  };
  const TExchange exchanges[] = {
      {"3 before login", kLoginCmdStartSession, with("admin", "", 3, admin)},
      {"9 before login", kLoginCmdMetadataCheck, with("", "")},
      {"5 challenge", kLoginCmdChallenge, with(), true},
      {"2 wrong response", kLoginCmdAuthorize,
       [&](TCustomTransport& transport, int command, std::uint32_t id) {
         transport.SendCommand(
             kLoginHandler, command, false, "", false, id,
             {"admin", MakeCell(kCellNone, wrongResponse, sizeof wrongResponse), kClientBuild});
       }},
      {"2 password text", kLoginCmdAuthorize, with("admin", "250963", kClientBuild)},
      {"9 compatible", kLoginCmdMetadataCheck, with("", ""), false, true},
      {"9 newer client", kLoginCmdMetadataCheck, with("\x7f", "")},
      {"7 file list", kLoginCmdFileList, with()},
      {"8 file part", kLoginCmdFilePart, with(false, "bin\\app.dll", 2, 5)},
      {"8 outside the folders", kLoginCmdFilePart, with(false, "..\\secret.txt", 0, 4)},
      {"6 touch store", kLoginCmdTouchStore, with()},
      {"1 from a peer", kLoginCmdStopSession, with()},
      {"4 from a peer", kLoginCmdLoginLoop, with()},
      {"42 unknown", 42, with()},
      {"3 start session", kLoginCmdStartSession, with("admin", "", 3, admin)},
  };
  std::string seen;
  for (const TExchange& exchange : exchanges) {
    SCOPED_TRACE(exchange.Name);
    if (exchange.LogInFirst) {
      // Call ids of their own, so that the recorded ones go on as before.
      const std::uint32_t recorded = CallId;
      CallId = 1000;
      ASSERT_TEXT_EQ("", ChallengeLogin(kCashier, kSecret));
      CallId = recorded;
    }
    struct TCapture : TCustomTransport {
      void SendPacket(PCellTree& block, std::uint32_t) override {
        Bytes.assign(reinterpret_cast<const char*>(block), CellSize(block));
      }
      std::string Bytes;
    } capture;
    exchange.Send(capture, exchange.Command, ++CallId);
    ASSERT_GE(capture.Bytes.size(), 4u);
    ASSERT_TRUE(plat::SocketSendAll(Peer.Socket, capture.Bytes.data(), capture.Bytes.size()));
    Serve();
    TCellHolder answer(test::ReceiveFramedBlock(Peer.Socket));
    ASSERT_NE(nullptr, answer.get());
    if (exchange.Challenge) {
      TObjMaker reader(TObjMaker::CreateOn, answer.get(), false);
      TObjMaker params(TObjMaker::CreateOnNode, &reader, kMsgParams, 0);
      PCell challenge = params.ReadCell(1);
      ASSERT_TRUE(challenge && CellDataSize(challenge) == kLoginChallengeSize);
      std::memset(CellData(challenge), 0, kLoginChallengeSize);
    }
    TCellHolder request(MakeCell(static_cast<std::uint8_t>(capture.Bytes[3]),
                                 capture.Bytes.data() + 4, capture.Bytes.size() - 4));
    seen += std::string("# ") + exchange.Name + "\n> " + CellToHex(request.get()) + "\n< " +
            CellToHex(answer.get()) + "\n";
  }

  const std::string golden =
      std::string(test::kRuntimeGoldenDir) + "/login_commands.txt";
  if (std::getenv("KR_UPDATE_GOLDEN")) {
    std::ofstream out(golden, std::ios::binary);
    out << seen;
    ASSERT_TRUE(out.flush()) << golden;
    GTEST_SKIP() << "written " << golden;
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Line by line, so that a failure names the exchange.
  std::istringstream expectedLines(expected), seenLines(seen);
  std::string want, got, name;
  while (std::getline(expectedLines, want)) {
    if (want.rfind("# ", 0) == 0) name = want;
    ASSERT_TRUE(std::getline(seenLines, got)) << name;
    EXPECT_EQ(want, got) << name;
  }
  EXPECT_FALSE(std::getline(seenLines, got)) << "more exchanges than the golden file holds";
}

// --- The remote route -----------------------------------------------------------------------------

// A server application serving one connection on a thread of its own, keeping a copy of every
// block the client sent.
class RemoteLoginTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    DataStarter().EnsureStarted(kStartModeLocal, 3, 2);
    Listener = plat::SocketListen(plat::LoopbackAddress(), 0, 1);
    ASSERT_NE(plat::INVALID_SOCKET, Listener);
    SrvApp = std::make_unique<TServerApplication>();
    SrvApp->Initialize();
    Thread = std::thread([this] {
      TSockAddress address;
      const plat::TSocket accepted = plat::SocketAccept(Listener, &address.Address, &address.Port);
      if (accepted == plat::INVALID_SOCKET) return;
      Accepted = accepted;
      TServCoreTransport& transport = *SrvApp->GetTransport();
      transport.Attach(accepted, address);
      TCellHolder greeting(transport.ReceivePacket());
      for (;;) {
        TCellHolder block(transport.ReceivePacket());
        if (!block) break;
        Received.emplace_back(CopyCell(block.get()));
        try {
          transport.DispatchPacket(block.get());
        } catch (...) {
        }
      }
      Ended = true;
    });
  }
  void TearDown() override {
    App->StopSession();
    plat::SocketShutdown(Listener);
    plat::SocketClose(Listener);
    if (Thread.joinable()) Thread.join();
    SrvApp.reset();
    LoginTest::TearDown();
  }
  std::string Address() const {
    return "127.0.0.1:" + std::to_string(plat::SocketLocalPort(Listener));
  }

  plat::TSocket Listener = plat::INVALID_SOCKET;
  std::unique_ptr<TServerApplication> SrvApp;
  std::thread Thread;
  std::vector<TCellHolder> Received;
  std::atomic<bool> Ended{false};
  // The server's end of the connection, once accepted.
  std::atomic<plat::TSocket> Accepted{plat::INVALID_SOCKET};
};

TEST_F(RemoteLoginTest, ARemoteLoginSendsNoPasswordAndOpensTheUsersDesktop) {
  int authorized = 0;
  struct TCounter : TObject {
    int* Count;
    void Fired(TObject*, std::intptr_t) { ++*Count; }
  } counter;
  counter.Count = &authorized;
  Plugin->AuthorizedSignal().Connect(SignalHandler<&TCounter::Fired>(&counter));
  OMGlobal().Open(1, {});  // the remote client's facade, as its data start would open it
  Plugin->LoginFromDialog(TLoginInfoRec{kStorekeeper, kSecret, Address(), ""});
  EXPECT_EQ(1, authorized);
  ASSERT_NE(nullptr, Session());
  EXPECT_FALSE(App->IsLocal());
  EXPECT_TRUE(App->GetTransport()->IsConnected());
  EXPECT_TEXT_EQ(Uids[0], DesktopUid());
  EXPECT_NE(nullptr, Session()->DesktopEntity());
  EXPECT_TEXT_EQ("", Session()->LoginInfo().Password);
  EXPECT_EQ(lkUser, Session()->LoginInfo().LoginKind);
  // A client of a remote server serves no login command.
  for (int command : {kLoginCmdChallenge, kLoginCmdAuthorize, kLoginCmdFileList}) {
    TObjMaker request(TObjMaker::CreateNew);
    TObjMaker answer(TObjMaker::CreateNew);
    request.WriteString(1, "admin");
    request.WriteString(2, "250963");
    Plugin->HandleCommand(command, request, &answer);
    EXPECT_EQ(nullptr, answer.ReadCell(1)) << command;
  }

  App->StopSession();
  Thread.join();
  ASSERT_NE(nullptr, SrvApp->GetSession());
  EXPECT_EQ(UserId(kStorekeeper), SrvApp->GetSession()->GetUserRef());
  // The password's bytes appear in no block the client sent.
  ASSERT_GE(Received.size(), 4u);
  const std::string password = kSecret;
  for (const TCellHolder& block : Received) {
    const std::string bytes(reinterpret_cast<const char*>(block.get()), CellSize(block.get()));
    EXPECT_EQ(std::string::npos, bytes.find(password));
    EXPECT_EQ(std::string::npos, bytes.find("пароль"));
  }
  Plugin->AuthorizedSignal().DisconnectObject(&counter);
}

TEST_F(RemoteLoginTest, TheRemoteRouteShowsTheWaitCursorUntilTheUserChooses) {
  OMGlobal().Open(1, {});
  std::vector<TScreenSeen> authorized;
  struct TWatcher : TObject {
    std::vector<TScreenSeen>* Seen;
    void Fired(TObject*, std::intptr_t) { Seen->push_back(SeeScreen()); }
  } watcher;
  watcher.Seen = &authorized;
  Plugin->AuthorizedSignal().Connect(SignalHandler<&TWatcher::Fired>(&watcher));
  std::vector<TScreenSeen> choosing;
  Plugin->OnSelectDesktop = [&](const std::string&) -> std::unique_ptr<TCustomValue> {
    choosing.push_back(SeeScreen());
    return AddressOf(Uids[1]);
  };
  Logins = {{kCashier, kSecret, Address(), ""}};
  Plugin->LoginLoop();
  ASSERT_NE(nullptr, Session());
  ASSERT_EQ(1u, authorized.size());
  EXPECT_EQ(plat::crHourGlass, authorized[0].Cursor);
  EXPECT_EQ(plat::crHourGlass, authorized[0].Shown);
  ASSERT_EQ(1u, choosing.size());
  EXPECT_EQ(plat::crDefault, choosing[0].Cursor);
  EXPECT_EQ(plat::crArrow, choosing[0].Shown);
  EXPECT_EQ(plat::crArrow, Backend().ShownCursor);
  Plugin->AuthorizedSignal().DisconnectObject(&watcher);
}

TEST_F(RemoteLoginTest, ALostConnectionClosesTheDialogLeftOpenAndTheLoginComesAgain) {
  OMGlobal().Open(1, {});
  Plugin->OnSelectDesktop = nullptr;  // the real desktop selection dialog
  Logins = {{kCashier, kSecret, Address(), ""}};
  bool dialogUp = false;
  // The dialog is up: the server goes away.
  Script.Steps.push_back([&] {
    dialogUp = test::ModalFormOf<TSelectDesktopDialog>() != nullptr;
    plat::SocketShutdown(Accepted.load());
  });
  // The box of the lost connection comes once the client has seen the end: noted and answered.
  int turns = 0;
  std::function<void()> answerLoss = [&] {
    if (TKRMessageBox* box = RunningBox()) {
      Boxes.push_back(box->GetCaption()->Text() + "|" + box->TextPanel->Text().Text());
      box->SetModalResult(mrOk);
      return;
    }
    if (++turns > 2000) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Script.Steps.push_front(answerLoss);
  };
  Script.Steps.push_back(answerLoss);
  Script.Install(
      [] {
        TKRCustomForm* form = test::ModalFormOf<TKRCustomForm>();
        if (form) form->SetModalResult(mrCancel);
        return form != nullptr;
      },
      true);
  Plugin->LoginLoop();
  EXPECT_TRUE(dialogUp);
  EXPECT_FALSE(Script.Stalled) << "nothing was left waiting for an answer";
  EXPECT_EQ((std::vector<std::string>{"Ошибка|Произошел разрыв соединения с сервером."}), Boxes);
  EXPECT_EQ(nullptr, test::ModalFormOf<TSelectDesktopDialog>());
  EXPECT_EQ(2, DialogsShown) << "the login came again";
  EXPECT_EQ(nullptr, App->GetClientSession());
  EXPECT_FALSE(App->GetTransport()->IsConnected());
}

// A refused password fails the login and closes the connection. The server answers a built-in or
// empty password as a wrong one; the client, which knows what was typed, adds the advice for
// such a password, whether it was the account's or not.
struct TRefusedRemoteLogin {
  const char* Name;
  const char* User;
  const char* Password;
  bool Advice;
};

class RemoteLoginRefusedTest : public RemoteLoginTest,
                               public ::testing::WithParamInterface<TRefusedRemoteLogin> {};

TEST_P(RemoteLoginRefusedTest, FailsAndClosesTheConnection) {
  const TRefusedRemoteLogin& c = GetParam();
  EXPECT_THROW_MSG(
      Plugin->LoginFromDialog(TLoginInfoRec{c.User, c.Password, Address(), ""}), EKRException,
      c.Advice ? plat::Format(kLoginDefaultAdvice, {std::string(c.User)}) : kLoginAuthError);
  EXPECT_FALSE(App->GetTransport()->IsConnected());
  EXPECT_EQ(nullptr, App->GetClientSession());
  Thread.join();
  EXPECT_EQ(nullptr, SrvApp->Session());
  EXPECT_FALSE(SrvApp->IsAuthorised());
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, RemoteLoginRefusedTest,
    ::testing::Values(TRefusedRemoteLogin{"WrongOne", kStorekeeper, "неверный", false},
                      TRefusedRemoteLogin{"WrongEmptyOne", kStorekeeper, "", true},
                      TRefusedRemoteLogin{"WrongBuiltInOne", kStorekeeper, "250963", true},
                      TRefusedRemoteLogin{"RightBuiltInOne", "admin", "250963", true}),
    [](const ::testing::TestParamInfo<TRefusedRemoteLogin>& info) { return info.param.Name; });

// A scripted server: the login commands answer what the test sets.
class ScriptedServerTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    Peer.Server.RegisterHandler(
        kLoginHandler, [this](void*, int command, TObjMaker& request, TObjMaker* answer) {
          Commands.push_back(command);
          if (!answer) return;
          switch (command) {
            case kLoginCmdChallenge: {
              const TLoginChallenge challenge{};
              answer->WriteCell(1, MakeCell(kCellNone, challenge.data(), challenge.size()));
              break;
            }
            case kLoginCmdAuthorize:
              answer->WriteInteger(1, UserIdAnswer);
              answer->WriteInteger(2, lkUser);
              if (Build != 0) answer->WriteInteger(3, Build);
              break;
            case kLoginCmdMetadataCheck:
              answer->WriteBoolean(1, true);
              break;
            default:
              break;
          }
        });
    Peer.Start();
  }

  test::TTestServerPeer Peer;
  std::vector<int> Commands;  // read after the connection closed
  std::int32_t UserIdAnswer = 7;
  std::int32_t Build = 0;  // 0: the answer has no field 3
};

TEST_F(ScriptedServerTest, AnAnswerWithoutBuildAsksTheBuildQuestionAndNoEndsSilently) {
  AnswerBoxes({false});
  EXPECT_THROW(Plugin->LoginFromDialog(TLoginInfoRec{"admin", "250963", Peer.Address(), ""}),
               plat::EAbort);
  EXPECT_EQ((std::vector<std::string>{
                "Внимание|Сборка сервера и клиента разнятся.\r\rПродолжить ?"}),
            Boxes);
  EXPECT_FALSE(App->GetTransport()->IsConnected());
  Peer.Join();
  EXPECT_EQ((std::vector<int>{kLoginCmdChallenge, kLoginCmdAuthorize}), Commands);
}

TEST_F(ScriptedServerTest, AUserIdOfZeroFailsBeforeTheSessionStarts) {
  UserIdAnswer = 0;
  Build = kClientBuild;
  EXPECT_THROW_MSG(
      Plugin->LoginFromDialog(TLoginInfoRec{"admin", "250963", Peer.Address(), ""}),
      EKRException, "UserIDO = 0");
  EXPECT_EQ(nullptr, App->GetClientSession());
  Peer.Join();
  EXPECT_EQ((std::vector<int>{kLoginCmdChallenge, kLoginCmdAuthorize}), Commands);
}

}  // namespace
}  // namespace kr
