// The client session of a local session on the headless back end, over a data folder made by the
// designer's data start: the start with the in-process server half, failed starts, the stop order
// the plug-ins see, forms registered through the form-load signal and the open forms list.
#include "runtime/session/client_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/facade/om_global.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/settings/cl_setting.h"
#include "datasources/datasources_module.h"
#include "datasources/protocol/ds_protocol.h"
#include "foundation/base/errors.h"
#include "foundation/registry/registry.h"
#include "metadata/addr/om_addr.h"
#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/list.h"
#include "runtime/client/client_application.h"
#include "runtime/session/client_plugins.h"
#include "runtime/transport/client_transport.h"
#include "runtime/client/docking.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/sc_var_list.h"
#include "runtime/session/server_session.h"
#include "runtime/transport/transport.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/forms/form_declarations.h"
#include "support/text_print.h"
#include "ui/controls/desktop.h"
#include "ui/reports/report_page.h"
#include "session_fixture.h"
#include "shell_fixture.h"

namespace kr {
namespace {

constexpr const char* kAuthError = "Ошибка авторизации. Проверьте имя и пароль.";
constexpr const char* kDesktopName = "Рабочий стол склада";

std::vector<std::string> gSessionEvents;
// Whether the test form plug-in builds the forms asked for.
bool gAnswerForms = true;
// A global variable the server plug-in adds to the model before the server session opens.
bool gAddModelVariable = false;

TClientApplication* TestApplication(TCustomPlugin& plugin) {
  return dynamic_cast<TClientApplication*>(
      static_cast<TCoreCustomPlugin&>(plugin).Application());
}

// The root of a form built by the test form plug-in.
class TClsTestForm : public TScenarioEntity {
 public:
  KR_CLASS(TClsTestForm, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
  ~TClsTestForm() override { gSessionEvents.push_back("form freed"); }
};

// The form plug-in of these tests: answers every form-load request with a bare entity, and
// tells what it sees when sessions open and close.
class TClsFormPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TClsFormPlugin, TCoreClientPlugin)

  void SessionOpened() override {
    TClientApplication* application = TestApplication(*this);
    auto* session = dynamic_cast<TClientSession*>(application->GetClientSession());
    if (!session) return;  // a session of another test's application
    gSessionEvents.push_back("opened");
    GetConnections()->Connect(session->FormLoadSignal(),
                              SignalHandler<&TClsFormPlugin::FormLoad>(this));
  }
  void SessionClosing() override {
    TClientApplication* application = TestApplication(*this);
    std::string event = "closing";
    if (application->GetClientSession()) event += " with client session";
    if (application->ServerSession()) event += " with server session";
    if (DataStarter().Started()) event += " with data service";
    if (application->GetTransport()->IsOpen()) event += " with open transport";
    gSessionEvents.push_back(event);
  }

  void FormLoad(TObject* sender, std::intptr_t parameter) {
    auto* session = dynamic_cast<TClientSession*>(sender);
    auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
    ASSERT_NE(nullptr, session);
    gSessionEvents.push_back(session->CurrentFormLoad() == request ? "load"
                                                                   : "load without request");
    if (!gAnswerForms || request->Entity) return;
    auto* form = new TClsTestForm(session->EntityOwner());
    form->SetSession(session);
    request->Entity = form;
  }
};

// A server plug-in that tells when it is freed and can add a model variable before the server
// session opens.
class TClsServerPlugin : public TServerPlugin {
 public:
  KR_CLASS(TClsServerPlugin, TServerPlugin)
  ~TClsServerPlugin() override { gSessionEvents.push_back("server plug-in freed"); }
  void Start() override {
    if (!gAddModelVariable) return;
    auto variable = std::make_unique<TOMGlobalVar>();
    variable->Name = "Склад";
    variable->VarTypeID = 10;  // the standard text type
    OMGlobal().AddVar(std::move(variable));
  }
};

// A network plug-in, its own counterpart: in a local session the client's call reaches its
// HandleCommand on the same thread, which commits one transaction per call (a new user object)
// and answers the object's id.
class TClsCommitPlugin : public TCoreNetworkPlugin {
 public:
  KR_CLASS(TClsCommitPlugin, TCoreNetworkPlugin)
  static constexpr int kCmdCommit = 1;

  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) override {
    if (command != kCmdCommit || !answer) return;
    TTransactionBlocks& engine = GlobalTransactionEngine();
    const std::string login = "запись " + std::to_string(request.ReadInteger(1));
    const TUserEntities users = UserEntitiesOf(engine.CurrentDeclaration());
    TObjId id = 0;
    TWriteBlock block(engine);
    if (!QCreateObject(*users.UserClass, &id) || !QSetStrValue(users.LoginAttr->IDA, 0, login))
      RaiseError("объект не создан");
    block.End(true);
    answer->WriteInteger(1, static_cast<std::int32_t>(id));
  }
};

// An action mapper whose Init fails while the flag is set.
bool gFailMapperInit = false;
class TClsMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TClsMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;
  ~TClsMapper() override { gSessionEvents.push_back("mapper freed"); }
  void Init() override {
    if (gFailMapperInit) RaiseError("сопоставитель не готов");
  }
};

void RegisterClsTestClasses() {
  static const bool registered = [] {
    RegisterPluginClasses({&TClsFormPlugin::ClassInfo(), &TClsCommitPlugin::ClassInfo()});
    RegisterServerPluginClasses({&TClsServerPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TClsMapper::ClassInfo()});
    return true;
  }();
  (void)registered;
}

class TClsApplication : public TClientApplication {
 public:
  std::vector<std::string> Shown;

 protected:
  void ShowErrorMessage(const std::string& text) override { Shown.push_back(text); }
};

// A data folder after the designer's start (metadata, built-in users and a desktop form of the
// superclass in the client form store), the real functionals, a registry file and the client
// application initialised on the headless back end.
class ClientSessionTest : public test::SessionDataTest {
 protected:
  ClientSessionTest() : test::SessionDataTest({640, 480}) {}

  void SetUp() override {
    test::SessionDataTest::SetUp();
    RegisterClsTestClasses();
    gSessionEvents.clear();
    gAnswerForms = true;
    gAddModelVariable = false;
    gFailMapperInit = false;

    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    OMGlobal().Open(1, {});
    TOMType* superclass = OMGlobal().SuperclassType();
    ASSERT_NE(nullptr, superclass);
    Desktop = CreateTypeForm(*superclass, kDesktopName, ftDesktop, fkNone);
    OMGlobal().Close();
    DataStarter().Stop();

    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    App = std::make_unique<TClsApplication>();
    App->Initialize();
  }
  void TearDown() override {
    App.reset();
    OMGlobal().Close();
    CloseRegistryFile();
    test::SessionDataTest::TearDown();
  }

  TClientSession* Session() { return dynamic_cast<TClientSession*>(App->GetClientSession()); }
  std::unique_ptr<TCustomValue> DesktopAddress() { return Desktop->Clone(); }

  std::unique_ptr<TOMFormAddr> Desktop;
  std::unique_ptr<TClsApplication> App;
};

TEST_F(ClientSessionTest, ALocalSessionOpensWithItsServerHalfAndDesktopAndStopsInOrder) {
  gAddModelVariable = true;
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  plat::Application().ProcessMessages();
  TClientSession* session = Session();
  ASSERT_NE(nullptr, session);
  EXPECT_TRUE(session->IsOpen());
  EXPECT_TRUE(session->IsRunMode());
  EXPECT_FALSE(session->IsDesignerSession());

  // The data service, the facade and the server half authorised for the user.
  EXPECT_TRUE(DataStarter().Started());
  EXPECT_EQ(kStartModeLocal, DataStarter().Mode());
  EXPECT_TRUE(OMGlobal().IsOpen());
  auto* server = dynamic_cast<TServerSession*>(App->ServerSession());
  ASSERT_NE(nullptr, server);
  EXPECT_TRUE(server->IsOpen());
  EXPECT_EQ(UserId("admin"), server->GetUserRef());
  ASSERT_NE(nullptr, session->SessionConnection());
  EXPECT_TEXT_EQ("ClSession", session->SessionConnection()->LocalName());
  EXPECT_TEXT_EQ("SrvSession", session->SessionConnection()->RemoteName());
  // The action mappers know the session.
  bool mapped = false;
  for (int i = 0; i < session->MapperCount(); ++i) {
    EXPECT_EQ(session, session->Mapper(i)->Session());
    mapped = mapped || dynamic_cast<TClsMapper*>(session->Mapper(i));
  }
  EXPECT_TRUE(mapped);

  // The variables: the model's variable reached the client's list through the server half.
  EXPECT_NE(nullptr, App->GetTransport()->FindHandler("ClGlobalVars"));
  ASSERT_EQ(1, server->VarList()->GetCount());
  ASSERT_EQ(1, session->VarList()->GetCount());
  ASSERT_NE(nullptr, session->VarList()->GetVar(0));
  EXPECT_EQ(server->VarList()->GetVar(0)->VarID, session->VarList()->GetVar(0)->VarID);

  // The desktop area in the working panel: the four hosts by their docking names around the
  // desktop panel.
  struct Host {
    TDockHostPanel* host;
    const char* name;
  } hosts[] = {{session->DockHostTop(), "A1DB03A104724A399C6AD6ACFD0A5257"},
               {session->DockHostLeft(), "4495EB45C90A43EBB03EF219661C0B03"},
               {session->DockHostRight(), "F5604AEE472143808C3AF334BCC9B195"},
               {session->DockHostBottom(), "0602B88699CB4E4A980C990BE135641C"}};
  for (const Host& h : hosts) {
    ASSERT_NE(nullptr, h.host) << h.name;
    EXPECT_TEXT_EQ(h.name, h.host->HostName());
    EXPECT_EQ(h.host, DockMan().FindHostByName(h.name));
  }
  ASSERT_NE(nullptr, session->DesktopPanel());
  EXPECT_NE(nullptr, session->DesktopLayout());
  bool inWorkPanel = false;
  for (plat::TWinControl* c = session->DesktopPanel()->Parent(); c; c = c->Parent()) {
    if (c == App->GetMainPanel()) inWorkPanel = true;
  }
  EXPECT_TRUE(inWorkPanel);
  // Floating windows live on the working panel.
  EXPECT_EQ(App->GetMainPanel(), DockMan().WorkPanel());

  // No desktop chosen yet: none is open. Choosing one registers its form and titles the window.
  EXPECT_EQ(0, session->GetFormCount());
  EXPECT_EQ(std::vector<std::string>{"opened"}, gSessionEvents);
  session->SetDesktop(DesktopAddress());
  ASSERT_NE(nullptr, session->DesktopEntity());
  ASSERT_EQ(1, session->GetFormCount());
  EXPECT_EQ(session->DesktopEntity(), session->GetForm(0));
  EXPECT_TEXT_EQ(kDesktopName, plat::Application().Title);
  // The same address again opens nothing new.
  plat::TComponent* desktop = session->DesktopEntity();
  session->SetDesktop(DesktopAddress());
  EXPECT_EQ(desktop, session->DesktopEntity());
  EXPECT_EQ((std::vector<std::string>{"opened", "load"}), gSessionEvents);

  // The stop: the client session (its forms and the data service with it) is gone before the
  // plug-ins hear of the closing; the server plug-ins are freed after that.
  gSessionEvents.clear();
  App->StopSession();
  EXPECT_EQ((std::vector<std::string>{"form freed", "mapper freed", "closing",
                                      "server plug-in freed"}),
            gSessionEvents);
  EXPECT_FALSE(OMGlobal().IsOpen());
  EXPECT_EQ(nullptr, App->GetTransport()->FindHandler("ClGlobalVars"));
  EXPECT_EQ(nullptr, App->GetTransport()->FindHandler("ClSession"));
  EXPECT_EQ(nullptr, DockMan().FindHostByName(kDockHostTopName));

  // A new start after the stop.
  gSessionEvents.clear();
  gAddModelVariable = false;
  App->StartSession(true, TUserLoginInfo{"user", "", lkUser, ""});
  ASSERT_NE(nullptr, Session());
  EXPECT_TRUE(DataStarter().Started());
  EXPECT_EQ(UserId("user"), dynamic_cast<TServerSession*>(App->ServerSession())->GetUserRef());
  EXPECT_NE(nullptr, Session()->DockHostTop());
  EXPECT_EQ(std::vector<std::string>{"opened"}, gSessionEvents);
}

// The session's data sources: without the data sources' part the session makes none; with it
// the group is a client group on the session's transport, and a new data source gets its server
// half through that group and its loopback connection on the application's loopback transport.
TEST_F(ClientSessionTest, DataSourcesComeFromTheSessionsClientGroup) {
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  plat::Application().ProcessMessages();
  TClientSession* session = Session();
  ASSERT_NE(nullptr, session);
  EXPECT_EQ(nullptr, session->GetDSGroup());
  EXPECT_THROW_MSG(session->CreateDataSource(), plat::Exception, "Не реализовано");

  // The data sources' parts added to the record the session runs with, as the program's start
  // adds them.
  plat::TEngineServices services = plat::EngineServices();
  DataSourcesModule().AddServices(services);
  plat::TScopedEngineServices withSources(std::move(services));
  // The server half's group, as far as these requests need it.
  std::vector<std::string> requests;
  TClientCoreTransport* transport = App->GetTransport();
  const bool hadGroup = transport->FindHandler(kSrvDSGroupName) != nullptr;
  if (!hadGroup) {
    transport->RegisterHandler(kSrvDSGroupName, [&](void*, int command, TObjMaker& request, TObjMaker*) {
      requests.push_back(std::to_string(command) + " " + std::to_string(request.ReadInteger(1)));
    });
  }
  auto* group = dynamic_cast<TDSClGroup*>(session->GetDSGroup());
  ASSERT_NE(nullptr, group);
  EXPECT_EQ(group, session->GetDSGroup()) << "one group per session";
  EXPECT_EQ(transport, group->Transport());

  std::unique_ptr<TScenarioDataSource> made = session->CreateDataSource();
  auto* source = dynamic_cast<TClDataSource*>(made.get());
  ASSERT_NE(nullptr, source);
  EXPECT_EQ(group, source->GetClGroup());
  EXPECT_EQ(source, group->GetClSource(source->Id()));
  ASSERT_NE(nullptr, source->LoopbackConnection());
  EXPECT_EQ(App->LoopbackTransport(), source->LoopbackConnection()->Transport());
  const int id = source->Id();
  made.reset();
  EXPECT_EQ(nullptr, group->GetClSource(id));
  if (!hadGroup) {
    EXPECT_EQ((std::vector<std::string>{"100 " + std::to_string(id), "101 " + std::to_string(id)}),
              requests);
    transport->UnregisterHandler(kSrvDSGroupName);
  }
  App->StopSession();
}

// A setting of a local session: the client half numbered by the session's counter, on the
// application's transport and the session's group; command 3 made its server half in the
// in-process server session, and freeing the client half frees it. Without the data sources'
// part the counter still counts and no half is made.
TEST_F(ClientSessionTest, ASettingOfALocalSessionHasBothHalves) {
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  plat::Application().ProcessMessages();
  TClientSession* session = Session();
  ASSERT_NE(nullptr, session);
  EXPECT_EQ(nullptr, session->CreateSetting());
  EXPECT_EQ(1, session->SettingCounter());

  plat::TEngineServices services = plat::EngineServices();
  DataSourcesModule().AddServices(services);
  plat::TScopedEngineServices withSources(std::move(services));
  TClientCoreTransport* transport = App->GetTransport();
  std::unique_ptr<TClientSetting> setting(dynamic_cast<TClientSetting*>(session->CreateSetting()));
  ASSERT_NE(nullptr, setting);
  EXPECT_EQ(2, setting->Number());
  EXPECT_EQ(transport, setting->Transport());
  EXPECT_EQ(session->GetDSGroup(), setting->DSGroup());
  plat::Application().ProcessMessages();
  EXPECT_NE(nullptr, transport->FindHandler("TClientSetting2"));
  EXPECT_NE(nullptr, transport->FindHandler("TServerSetting2"));
  setting.reset();
  plat::Application().ProcessMessages();
  EXPECT_EQ(nullptr, transport->FindHandler("TClientSetting2"));
  EXPECT_EQ(nullptr, transport->FindHandler("TServerSetting2"));
  App->StopSession();
}

// A start that fails leaves no session, the transport closed, no session-closing call and no
// data service; the next start works.

TEST_F(ClientSessionTest, TheEmptyDesktopAreaGivesTheDesktopAllTheRoomTheHostsLeave) {
  // The window is on the screen before the session starts, as in the program.
  App->MainForm()->Show();
  plat::Application().ProcessMessages();
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  plat::Application().ProcessMessages();
  TClientSession* session = Session();
  ASSERT_NE(nullptr, session);
  TKRDesktopPanel* desk = session->DesktopPanel();
  ASSERT_NE(nullptr, desk);
  EXPECT_TRUE(desk->Visible());
  EXPECT_FALSE(desk->CanFocus());
  // The empty hosts keep to their frames.
  for (TDockHostPanel* host : {session->DockHostTop(), session->DockHostBottom()}) {
    EXPECT_EQ(host->Height(), host->GetPreferredSize().cy);
  }
  for (TDockHostPanel* host : {session->DockHostLeft(), session->DockHostRight()}) {
    EXPECT_EQ(host->Width(), host->GetPreferredSize().cx);
  }
  const plat::TControl* area = desk->Parent();
  EXPECT_EQ(desk->Width(), area->Width() - session->DockHostLeft()->Width() -
                               session->DockHostRight()->Width());
  EXPECT_EQ(desk->Height(), area->Height() - session->DockHostTop()->Height() -
                                session->DockHostBottom()->Height());
  App->StopSession();
}
TEST_F(ClientSessionTest, AFailedStartLeavesNothingBehind) {
  struct Case {
    const char* name;
    TUserLoginInfo login;
    const char* error;
  } cases[] = {
      // The server half refuses the login after the client session opened.
      {"wrong password", {"admin", "неверный", lkUser, ""}, kAuthError},
      // The client session's own open fails: no user kind for the login kind.
      {"login kind 4", {"admin", "250963", 4, ""}, nullptr},
      // The last step of the open: an action mapper's Init.
      {"mapper", {"admin", "250963", lkUser, ""}, "сопоставитель не готов"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gSessionEvents.clear();
    gFailMapperInit = std::string(c.name) == "mapper";
    try {
      App->StartSession(true, c.login);
      ADD_FAILURE() << "the start did not fail";
    } catch (const std::exception& error) {
      if (c.error) {
        EXPECT_TEXT_EQ(c.error, error.what());
      } else {
        EXPECT_NE(std::string::npos, std::string(error.what()).find("AUSerKind")) << error.what();
      }
    }
    EXPECT_EQ(nullptr, App->GetClientSession());
    EXPECT_EQ(nullptr, App->ServerSession());
    EXPECT_FALSE(App->SessionSignalled());
    EXPECT_FALSE(App->GetTransport()->IsOpen());
    EXPECT_FALSE(DataStarter().Started());
    EXPECT_FALSE(OMGlobal().IsOpen());
    EXPECT_EQ(nullptr, DockMan().FindHostByName(kDockHostTopName));
    EXPECT_EQ(nullptr, App->GetTransport()->FindHandler("ClSession"));
    for (const std::string& event : gSessionEvents)
      EXPECT_EQ(std::string::npos, event.find("closing"));
    // The failing mapper was freed, not kept.
    if (gFailMapperInit) {
      EXPECT_EQ(1, std::count(gSessionEvents.begin(), gSessionEvents.end(), "mapper freed"));
    }
  }
  gFailMapperInit = false;
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  EXPECT_TRUE(App->SessionSignalled());
  EXPECT_NE(nullptr, Session());
}

TEST_F(ClientSessionTest, FormsRegisterThroughTheFormLoadSignalAndLeaveTheListWhenFreed) {
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  TClientSession* session = Session();
  ASSERT_NE(nullptr, session);
  struct TRegistered : TObject {
    std::vector<TFormLoadParams*> Requests;
    void Registered(TObject*, std::intptr_t parameter) {
      Requests.push_back(reinterpret_cast<TFormLoadParams*>(parameter));
    }
  } registered;
  TSignalConnections connections(&registered);
  connections.Connect(session->FormRegisteredSignal(),
                      SignalHandler<&TRegistered::Registered>(&registered));

  // No plug-in answers: the error, nothing registered, no current request left behind.
  gAnswerForms = false;
  TFormLoadParams unanswered;
  EXPECT_THROW_MSG(session->RegisterForm(unanswered), EKRException, "Форма не загружена");
  EXPECT_EQ(0, session->GetFormCount());
  EXPECT_TRUE(registered.Requests.empty());
  EXPECT_EQ(nullptr, session->CurrentFormLoad());

  gAnswerForms = true;
  session->SetDesktop(DesktopAddress());
  plat::TComponent* desktop = session->DesktopEntity();
  ASSERT_NE(nullptr, desktop);
  TFormLoadParams request;
  session->RegisterForm(request);
  ASSERT_NE(nullptr, request.Entity);
  ASSERT_EQ(2u, registered.Requests.size());  // the desktop's request, then this one
  EXPECT_EQ(&request, registered.Requests[1]);
  ASSERT_EQ(2, session->GetFormCount());
  EXPECT_EQ(request.Entity, session->GetForm(1));
  EXPECT_EQ(nullptr, session->CurrentFormLoad());
  EXPECT_THROW(session->GetForm(2), plat::EListError);

  // A form freed elsewhere leaves the list and is not freed again; the freed desktop leaves the
  // desktop reference too.
  gSessionEvents.clear();
  FreeEntity(static_cast<TCustomScenarioEntity*>(request.Entity));
  ASSERT_EQ(1, session->GetFormCount());
  EXPECT_EQ(desktop, session->GetForm(0));
  FreeEntity(static_cast<TCustomScenarioEntity*>(desktop));
  EXPECT_EQ(0, session->GetFormCount());
  EXPECT_EQ(nullptr, session->DesktopEntity());
  EXPECT_EQ((std::vector<std::string>{"form freed", "form freed"}), gSessionEvents);

  // Opening the desktop again replaces nothing that was freed; the stop frees the new one once.
  session->OpenDesktop();
  EXPECT_EQ(1, session->GetFormCount());
  gSessionEvents.clear();
  App->StopSession();
  EXPECT_EQ(1, std::count(gSessionEvents.begin(), gSessionEvents.end(), "form freed"));
}

// A form handed to ReleaseForm belongs to the application from then on: the session stopping (or
// a new desktop replacing it) before the deferred free must not free it a second time, whoever
// owned the form as a component.
TEST_F(ClientSessionTest, ReleasedFormsAreFreedOnceWhenTheSessionStopsFirst) {
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  TClientSession* session = Session();
  ASSERT_NE(nullptr, session);
  // The forms of this test are built here: one owned by the session, one by nobody.
  gAnswerForms = false;
  struct TBuilder : TObject {
    plat::TComponent* Owner = nullptr;
    void Load(TObject* sender, std::intptr_t parameter) {
      auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
      if (request->Entity) return;
      auto* form = new TClsTestForm(Owner);
      form->SetSession(dynamic_cast<TClientSession*>(sender));
      request->Entity = form;
    }
  } builder;
  TSignalConnections connections(&builder);
  connections.Connect(session->FormLoadSignal(), SignalHandler<&TBuilder::Load>(&builder));

  for (plat::TComponent* owner : {static_cast<plat::TComponent*>(session),
                                  static_cast<plat::TComponent*>(nullptr)}) {
    SCOPED_TRACE(owner ? "owned by the session" : "owned by nobody");
    if (!Session()) {
      App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
      session = Session();
      connections.Connect(session->FormLoadSignal(), SignalHandler<&TBuilder::Load>(&builder));
    }
    builder.Owner = owner;
    session->SetDesktop(DesktopAddress());
    TFormLoadParams request;
    session->RegisterForm(request);
    ASSERT_EQ(2, session->GetFormCount());
    gSessionEvents.clear();
    // Released from its own handler: both leave the session's lists at once.
    App->ReleaseForm(request.Entity);
    App->ReleaseForm(session->DesktopEntity());
    EXPECT_EQ(0, session->GetFormCount());
    EXPECT_EQ(nullptr, session->DesktopEntity());
    EXPECT_TRUE(gSessionEvents.empty());
    App->StopSession();
    plat::Application().ProcessMessages();
    EXPECT_EQ(0, App->PendingReleaseCount());
    EXPECT_EQ(2, std::count(gSessionEvents.begin(), gSessionEvents.end(), "form freed"));
  }
}

// At the stop the session frees each of its forms once: a desktop entity given directly, never
// registered, is the session's too, and a form freed by another form's destructor is not freed
// again.
TEST_F(ClientSessionTest, TheStopFreesEveryFormOnceWhoeverFreesFirst) {
  // A form that frees the form it was opened from when it goes.
  class TClsClosingForm : public TClsTestForm {
   public:
    using TClsTestForm::TClsTestForm;
    ~TClsClosingForm() override { FreeEntity(Opener); }
    TCustomScenarioEntity* Opener = nullptr;
  };
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  TClientSession* session = Session();
  ASSERT_NE(nullptr, session);
  TFormLoadParams first;
  session->RegisterForm(first);
  auto* closing = new TClsClosingForm(session);
  closing->Opener = static_cast<TCustomScenarioEntity*>(first.Entity);
  gAnswerForms = false;
  TFormLoadParams second;
  second.Entity = closing;
  session->RegisterForm(second);
  ASSERT_EQ(2, session->GetFormCount());
  session->SetDesktopEntity(new TClsTestForm(nullptr));
  EXPECT_EQ(2, session->GetFormCount());

  gSessionEvents.clear();
  App->StopSession();
  EXPECT_EQ(3, std::count(gSessionEvents.begin(), gSessionEvents.end(), "form freed"));
}

// A form closed by a handler of the form-registered signal is gone when RegisterForm returns:
// the request no longer names it, and a desktop opened that way stays empty.
TEST_F(ClientSessionTest, AFormFreedWhileBeingRegisteredIsNotKept) {
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  TClientSession* session = Session();
  ASSERT_NE(nullptr, session);
  struct TCloser : TObject {
    void Registered(TObject*, std::intptr_t parameter) {
      FreeEntity(static_cast<TCustomScenarioEntity*>(
          reinterpret_cast<TFormLoadParams*>(parameter)->Entity));
    }
  } closer;
  TSignalConnections connections(&closer);
  connections.Connect(session->FormRegisteredSignal(),
                      SignalHandler<&TCloser::Registered>(&closer));
  gSessionEvents.clear();
  TFormLoadParams request;
  session->RegisterForm(request);
  EXPECT_EQ(nullptr, request.Entity);
  session->SetDesktop(DesktopAddress());
  EXPECT_EQ(nullptr, session->DesktopEntity());
  EXPECT_EQ(0, session->GetFormCount());
  EXPECT_EQ(2, std::count(gSessionEvents.begin(), gSessionEvents.end(), "form freed"));
}

// Another desktop is chosen from a handler running inside the open one (its button, say): the
// open desktop stays until the handler has returned, and the loop then opens the new one; the
// last of two choices wins, and a session gone before the loop runs leaves the call nothing.
TEST_F(ClientSessionTest, ADesktopChosenWhileOneIsOpenOpensFromTheLoop) {
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  TClientSession* session = Session();
  ASSERT_NE(nullptr, session);
  session->SetDesktop(DesktopAddress());
  plat::TComponent* first = session->DesktopEntity();
  ASSERT_NE(nullptr, first);
  TGUID otherGuid = Desktop->FormGUID;
  otherGuid.D1 ^= 0x5A5A5A5Au;
  const TOMFormAddr other(Desktop->IDT, otherGuid);

  const plat::TFreeWatch firstWatch(first);
  session->SetDesktop(other.Clone());
  EXPECT_FALSE(firstWatch.Gone) << "the desktop whose handler chose is still there";
  EXPECT_EQ(first, session->DesktopEntity());
  EXPECT_TRUE(session->DesktopAddress()->IsEqualTo(other));
  session->SetDesktop(DesktopAddress());  // changed again before the loop ran
  gSessionEvents.clear();
  plat::Application().ProcessMessages();
  EXPECT_TRUE(firstWatch.Gone);
  ASSERT_NE(nullptr, session->DesktopEntity());
  EXPECT_EQ(1, session->GetFormCount());
  EXPECT_EQ((std::vector<std::string>{"form freed", "load"}), gSessionEvents)
      << "one desktop opened for the two choices";

  session->SetDesktop(other.Clone());
  App->StopSession();
  EXPECT_EQ(nullptr, Session());
  plat::Application().ProcessMessages();
}

// The report pages' reference display is ten times common\DisplaySize; a size whose tenfold no
// integer holds is taken at the largest, not wrapped round.
TEST_F(ClientSessionTest, AHugeDisplaySizeOpensTheSessionWithTheLargestReference) {
  std::string config = Get("config.ini");
  const std::size_t common = config.find("[common]\n");
  ASSERT_NE(std::string::npos, common);
  config.insert(common + 9, "DisplaySize=2000000000x2000000000\n");
  Put("config.ini", config);
  std::optional<plat::TScopedEngineServices> scope;
  test::LoadConfigOf(Path(), scope);

  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  ASSERT_NE(nullptr, Session());
  EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), ReferenceDisplaySize().cx);
  EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), ReferenceDisplaySize().cy);
  App->StopSession();
}

// The write manager of the data service writes the store on its own thread while the session's
// network plug-in commits on the main thread; every committed object is there after a restart.
class ClientSessionThreadsTest : public ClientSessionTest {};

TEST_F(ClientSessionThreadsTest, CommitsWhileTheWriteManagerWrites) {
  constexpr int kCommits = 60;
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  // The enterprise service: its write manager writes on a thread of its own.
  ASSERT_NE(nullptr, dynamic_cast<TEnterpriseObjectService*>(&DataStarter().Engine()->ObjectService()));
  auto* plugin = dynamic_cast<TClsCommitPlugin*>(App->FindPluginByClass(&TClsCommitPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  std::vector<TObjId> ids;
  for (int i = 0; i < kCommits; ++i) {
    TObjMaker& answer = plugin->Connection()->Call(TClsCommitPlugin::kCmdCommit, {i});
    ids.push_back(static_cast<TObjId>(answer.ReadInteger(1)));
    ASSERT_NE(0, ids.back());
    if (i % 8 == 0) plat::Application().ProcessMessages();
  }
  App->StopSession();  // the data service stops once the write manager has written
  EXPECT_FALSE(DataStarter().Started());

  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  for (int i = 0; i < kCommits; ++i) {
    EXPECT_TEXT_EQ("запись " + std::to_string(i), UserLoginByID(ids[static_cast<std::size_t>(i)]));
  }
}

// A data source of a form that records the masters it is linked to.
class TLinkRecordingSource : public TScenarioDataSource {
 public:
  TSignal& ChangeSignal() override { return Signal; }
  int DirectoryIndex() const override { return 0; }
  void SetLoading(bool) override {}
  void RefreshLinks() override {}
  void SaveToRecord(TObjMaker&) override {}
  void LoadFromRecord(TObjMaker&) override {}
  std::string DataSourceName() const override { return {}; }
  PCell ClassAddressCell() const override { return nullptr; }
  bool IsListSource() const override { return false; }
  std::string DataSourceCaption() const override { return {}; }
  void LinkToMaster(TScenarioDataSource* master, const TCustomValue* address) override {
    Masters.push_back(master);
    Addresses.push_back(address);
  }
  TSignal Signal;
  std::vector<TScenarioDataSource*> Masters;
  std::vector<const TCustomValue*> Addresses;
};

class TLinkRecordingDirectory : public TScenarioDSDirectory {
 public:
  void RegisterDataSource(TScenarioDataSource* source, bool) override { Sources.push_back(source); }
  int DataSourceCount() const override { return static_cast<int>(Sources.size()); }
  TScenarioDataSource* DataSourceAt(int index) const override { return Sources.at(index); }
  TScenarioDataSource* FindByIndex(int) const override { return nullptr; }
  TScenarioDataSource* FindByReference(const std::string&, PConstCell, bool) const override {
    return nullptr;
  }
  std::vector<TScenarioDataSource*> Sources;
};

// Every data source of the entity's directory but the master itself is linked to the master.
TEST_F(ClientSessionTest, LinkEntitySourcesLinksEverySourceOfTheDirectory) {
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  TClientSession* session = Session();
  ASSERT_NE(nullptr, session);
  TCustomScenarioEntity form;
  auto directory = std::make_unique<TLinkRecordingDirectory>();
  TLinkRecordingDirectory* held = directory.get();
  form.SetDirectory(std::move(directory));
  TLinkRecordingSource first, second, master;
  for (TLinkRecordingSource* source : {&first, &master, &second}) held->RegisterDataSource(source, true);
  const TOMAttrAddr address(40, 5, 0);
  session->LinkEntitySources(&form, &master, &address);
  for (TLinkRecordingSource* source : {&first, &second}) {
    ASSERT_EQ(1u, source->Masters.size());
    EXPECT_EQ(&master, source->Masters[0]);
    EXPECT_EQ(&address, source->Addresses[0]);
  }
  EXPECT_TRUE(master.Masters.empty());
  session->LinkEntitySources(&form, nullptr, &address);
  EXPECT_EQ(1u, first.Masters.size());
}

}  // namespace
}  // namespace kr
