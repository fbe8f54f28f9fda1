// The client application on the headless back end: plug-ins in name order, the start posted at
// the first show, sessions started and stopped in order, the exception handler, deferred release,
// the title and the priority table of the program's start.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/handle_table.h"
#include "runtime/client/app_signals.h"
#include "runtime/app_start.h"
#include "runtime/client/client_application.h"
#include "runtime/transport/client_transport.h"
#include "runtime/client/main_form.h"
#include "shell_fixture.h"
#include "support/text_print.h"

namespace kr {
namespace {

std::vector<std::string> gEvents;

// Plug-ins of this test under a base of their own, registered last-named first.
class TCappProbeBase : public TCoreCustomPlugin {
 public:
  KR_CLASS(TCappProbeBase, TCoreCustomPlugin)
  void SessionOpened() override { gEvents.push_back("opened " + Caption); }
  void SessionClosing() override {
    auto* app = static_cast<TClientApplication*>(Application());
    // The session objects are gone before the plug-ins hear of the closing.
    gEvents.push_back("closing " + Caption +
                      (app->GetClientSession() || app->ServerSession() ? " with session" : ""));
  }
};
class TCappZetaPlugin : public TCappProbeBase {
 public:
  KR_CLASS(TCappZetaPlugin, TCappProbeBase)
};
class TCappAlphaPlugin : public TCappProbeBase {
 public:
  KR_CLASS(TCappAlphaPlugin, TCappProbeBase)
};
class TCappMuPlugin : public TCappProbeBase {
 public:
  KR_CLASS(TCappMuPlugin, TCappProbeBase)
};

void RegisterCappPlugins() {
  static const bool registered = [] {
    RegisterPluginClasses({&TCappZetaPlugin::ClassInfo(), &TCappMuPlugin::ClassInfo(),
                           &TCappAlphaPlugin::ClassInfo()});
    return true;
  }();
  (void)registered;
}

class TProbeSession : public TCustomSession {
 public:
  TProbeSession(const TUserLoginInfo& info, std::string name, bool failOpen)
      : TCustomSession(info), Name(std::move(name)), FailOpen(failOpen) {}
  ~TProbeSession() override {
    DeactivateQuietly();
    gEvents.push_back("free " + Name);
  }
  void Open() override {
    gEvents.push_back("open " + Name);
    if (FailOpen) RaiseError("нет данных");
  }
  void Opened() override { gEvents.push_back("session opened " + Name); }
  std::string Name;
  bool FailOpen;
};

// The application with its sessions, the snapshot and the notice window observed.
class TProbeApplication : public TClientApplication {
 public:
  void ReportErrorSnapshot() override {
    ++Snapshots;
    if (SnapshotFails) RaiseError("снимок не сделан");
  }
  int Snapshots = 0;
  bool SnapshotFails = false;
  std::vector<std::string> Shown;
  bool FailClientOpen = false;

 protected:
  std::unique_ptr<TCustomSession> MakeClientSession(const TUserLoginInfo& info) override {
    return std::make_unique<TProbeSession>(info, "client", FailClientOpen);
  }
  std::unique_ptr<TCustomSession> MakeServerSession(const TUserLoginInfo& info) override {
    return std::make_unique<TProbeSession>(info, "server", false);
  }
  void ShowErrorMessage(const std::string& text) override { Shown.push_back(text); }
};

class ClientApplicationTest : public test::ShellTest {
 protected:
  void SetUp() override {
    test::ShellTest::SetUp();
    RegisterCappPlugins();
    gEvents.clear();
    App = std::make_unique<TProbeApplication>();
  }
  void TearDown() override {
    App.reset();
    test::ShellTest::TearDown();
  }

  // The plug-ins of this test in creation order, by caption.
  std::vector<std::string> ProbeCaptions() {
    std::vector<std::string> names;
    for (int i = 0; i < App->PluginCount(); ++i) {
      TCustomPlugin* plugin = App->Plugin(i);
      if (plugin->ClassType().InheritsFrom(&TCappProbeBase::ClassInfo())) names.push_back(plugin->Caption);
    }
    return names;
  }

  TUserLoginInfo Login() { return TUserLoginInfo{"Администратор", "", lkUser, ""}; }

  std::unique_ptr<TProbeApplication> App;
};

TEST_F(ClientApplicationTest, InitializeMakesTheMainFormAndThePluginsInNameOrderOnce) {
  App->Initialize();
  EXPECT_EQ((std::vector<std::string>{"TCappAlphaPlugin", "TCappMuPlugin", "TCappZetaPlugin"}),
            ProbeCaptions());
  ASSERT_NE(nullptr, App->MainForm());
  EXPECT_EQ(App->MainForm(), plat::Application().MainForm);
  EXPECT_NE(nullptr, App->GetMainPanel());
  EXPECT_NE(nullptr, App->GetMainActions());
  EXPECT_EQ(App.get(), ClientApplication());

  EXPECT_THROW_MSG(App->Initialize(), EKRException, "Форма уже создана");
  EXPECT_EQ(3u, ProbeCaptions().size());
}

TEST_F(ClientApplicationTest, TheFirstShowPostsTheStartOnce) {
  App->Initialize();
  int started = 0;
  TSignalConnections connections;
  struct TCounter : TObject {
    int* Count;
    void Started(TObject*, std::intptr_t) { ++*Count; }
  } counter;
  counter.Count = &started;
  TSignalConnections counterConnections(&counter);
  counterConnections.Connect(App->StartedSignal(), SignalHandler<&TCounter::Started>(&counter));

  App->MainForm()->Show();
  EXPECT_EQ(0, started);  // the start runs from the message loop, after the show
  plat::Application().ProcessMessages();
  EXPECT_EQ(1, started);
  EXPECT_TRUE(App->State() & kAppStarted);

  // Shown again (hidden and shown): no second start is posted.
  App->MainForm()->Hide();
  App->MainForm()->Show();
  plat::Application().ProcessMessages();
  EXPECT_EQ(1, started);
}

TEST_F(ClientApplicationTest, ALocalSessionStartsAndStopsInOrder) {
  App->Initialize();
  App->StartSession(true, Login());
  EXPECT_EQ((std::vector<std::string>{"open client", "open server", "opened TCappZetaPlugin",
                                      "opened TCappMuPlugin", "opened TCappAlphaPlugin",
                                      "session opened client"}),
            gEvents);
  EXPECT_TRUE(App->IsLocal());
  EXPECT_TRUE(App->SessionSignalled());
  EXPECT_TRUE(App->GetTransport()->IsOpen());
  EXPECT_TRUE(App->GetTransport()->Local);
  ASSERT_NE(nullptr, App->GetClientSession());
  EXPECT_EQ(App.get(), App->GetClientSession()->Application());
  EXPECT_EQ(App.get(), App->ServerSession()->Application());
  EXPECT_TEXT_EQ("Администратор", App->GetClientSession()->LoginInfo().UserName);

  EXPECT_THROW_MSG(App->StartSession(true, Login()), EKRException, "Повторный запуск сессии");
  EXPECT_NE(nullptr, App->GetClientSession());  // the running session is kept

  gEvents.clear();
  App->StopSession();
  // Server session first, then the client session, and only then the plug-ins (last made
  // first, as the signal calls its listeners).
  EXPECT_EQ((std::vector<std::string>{"free server", "free client", "closing TCappZetaPlugin",
                                      "closing TCappMuPlugin", "closing TCappAlphaPlugin"}),
            gEvents);
  EXPECT_FALSE(App->GetTransport()->IsOpen());
  EXPECT_FALSE(App->SessionSignalled());

  gEvents.clear();
  App->StopSession();  // none runs: nothing happens
  EXPECT_TRUE(gEvents.empty());

  App->StartSession(false, Login());  // a new start after the stop; remote: no server session
  EXPECT_EQ(nullptr, App->ServerSession());
  EXPECT_FALSE(App->IsLocal());
  EXPECT_NE(nullptr, App->GetClientSession());
}

TEST_F(ClientApplicationTest, AFailingActivateLeavesNoSessionAndNoClosingCall) {
  App->Initialize();
  App->FailClientOpen = true;
  EXPECT_THROW_MSG(App->StartSession(true, Login()), EKRException, "нет данных");
  EXPECT_EQ(nullptr, App->GetClientSession());
  EXPECT_EQ(nullptr, App->ServerSession());
  EXPECT_FALSE(App->SessionSignalled());
  EXPECT_FALSE(App->GetTransport()->IsOpen());
  for (const std::string& event : gEvents) EXPECT_EQ(std::string::npos, event.find("closing"));

  App->FailClientOpen = false;
  App->StartSession(true, Login());
  EXPECT_TRUE(App->SessionSignalled());
}

TEST_F(ClientApplicationTest, TheExceptionHandlerSkipsAbortsAndSnapshotsOnlyLoudErrors) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    bool snapshotFails;
    int snapshots;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"abort", [] { throw plat::EAbort("прервано"); }, false, 0, {}},
      {"quiet engine error", [] { RaiseError("тихая", true); }, false, 0, {"тихая"}},
      {"engine error", [] { RaiseError("громкая"); }, false, 1, {"громкая"}},
      {"other error", [] { throw std::runtime_error("чужая"); }, false, 1, {"чужая"}},
      {"snapshot fails", [] { RaiseError("громкая"); }, true, 1, {"громкая"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProbeApplication app;
    app.SnapshotFails = c.snapshotFails;
    try {
      c.raise();
    } catch (const std::exception& error) {
      app.HandleException(error);
    }
    EXPECT_EQ(c.snapshots, app.Snapshots);
    EXPECT_EQ(c.shown, app.Shown);
  }
}

TEST_F(ClientApplicationTest, AnErrorEscapingAMessageReachesTheHandlerWhileTheApplicationLives) {
  App->Initialize();
  App->PostCall([](void*) { RaiseError("из очереди"); }, nullptr);
  plat::Application().ProcessMessages();
  EXPECT_EQ((std::vector<std::string>{"из очереди"}), App->Shown);
  // The application is gone: its handler is taken out again.
  App.reset();
  EXPECT_FALSE(plat::Application().OnException);
}

TEST_F(ClientApplicationTest, ReleaseFormFreesAfterTheCurrentMessage) {
  App->Initialize();
  bool freed = false;
  struct TWatched : plat::TComponent {
    explicit TWatched(plat::TComponent* owner, bool* freed) : TComponent(owner), Freed(freed) {}
    ~TWatched() override { *Freed = true; }
    bool* Freed;
  };
  auto owner = std::make_unique<plat::TComponent>();
  TWatched* entity = new TWatched(owner.get(), &freed);

  // Released from inside a message: still there when that message ends.
  struct TArgs {
    TClientApplication* App;
    TWatched* Entity;
    bool* Freed;
    bool AliveAfterRelease = false;
  } args{App.get(), entity, &freed};
  App->PostCall(
      [](void* p) {
        auto* a = static_cast<TArgs*>(p);
        a->App->ReleaseFormVar(a->Entity);
        a->AliveAfterRelease = !*a->Freed && a->Entity == nullptr;
      },
      &args);
  plat::Application().ProcessMessage();
  EXPECT_TRUE(args.AliveAfterRelease);
  EXPECT_EQ(1, App->PendingReleaseCount());
  plat::Application().ProcessMessages();
  EXPECT_TRUE(freed);
  EXPECT_EQ(0, App->PendingReleaseCount());
  owner.reset();  // the former owner no longer frees it

  App->ReleaseForm(nullptr);
  EXPECT_EQ(0, App->PendingReleaseCount());
}

// A released component that someone else frees before the loop comes to it (a setting closing
// the selection forms it opened) leaves the pending list: it is not freed twice. Releasing the
// same object twice frees it once.
TEST_F(ClientApplicationTest, ReleasedObjectsFreedElsewhereAreNotFreedAgain) {
  App->Initialize();
  int freed = 0;
  struct TCounted : plat::TComponent {
    explicit TCounted(int* freed) : TComponent(nullptr), Freed(freed) {}
    ~TCounted() override { ++*Freed; }
    int* Freed;
  };
  auto* early = new TCounted(&freed);
  auto* twice = new TCounted(&freed);
  App->ReleaseForm(early);
  App->ReleaseForm(twice);
  App->ReleaseForm(twice);
  EXPECT_EQ(2, App->PendingReleaseCount());
  delete early;
  EXPECT_EQ(1, App->PendingReleaseCount());
  plat::Application().ProcessMessages();
  EXPECT_EQ(2, freed);
  EXPECT_EQ(0, App->PendingReleaseCount());

  // One still pending when the application goes is freed with it, and so is its handle: the
  // application leaves as many handles live as one that had none pending.
  App.reset();
  const std::size_t handles = plat::GlobalHandleTable().Count();
  App = std::make_unique<TProbeApplication>();
  App->Initialize();
  App->ReleaseForm(new TCounted(&freed));
  App.reset();
  EXPECT_EQ(3, freed);
  EXPECT_EQ(handles, plat::GlobalHandleTable().Count());
}

TEST_F(ClientApplicationTest, LoopbackCommandOneFreesOnlyWhatWasReleasedHere) {
  App->Initialize();
  // A handle that names nothing released here (a stale or a forged one) does nothing.
  App->LoopbackTransport()->PostToObject(App.get(), kAppLoopFreeObject, {std::int32_t(12345)});
  App->LoopbackTransport()->PostToObject(App.get(), 77);
  plat::Application().ProcessMessages();
  EXPECT_TRUE(App->Shown.empty());
  EXPECT_FALSE(App->State() & kAppStarted);
  App->LoopbackTransport()->PostToObject(App.get(), kAppLoopStart);
  plat::Application().ProcessMessages();
  EXPECT_TRUE(App->State() & kAppStarted);
}

TEST_F(ClientApplicationTest, TheConfiguredTitleWinsOverTheProgramsTitle) {
  struct Case {
    const char* config;
    const char* expected;
  };
  const Case cases[] = {
      {"", "Программа"},
      {"[common]\nAppTitle=Касса\n", "Касса"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    UseConfig(c.config);
    TProbeApplication app;
    app.Initialize();
    app.SetTitle("Программа");
    EXPECT_TEXT_EQ(c.expected, plat::Application().Title);
    EXPECT_TEXT_EQ(c.expected, app.MainForm()->Text());
  }
}

TEST_F(ClientApplicationTest, TheCloseQueryAsksTheInstalledCallback) {
  App->Initialize();
  bool canClose = true;
  App->MainFormCloseQuery(App->MainForm(), canClose);
  EXPECT_TRUE(canClose);
  App->OnCloseQuery = [](TClientApplication&, bool& mayClose) { mayClose = false; };
  EXPECT_FALSE(App->MainForm()->Close());
  EXPECT_FALSE(plat::Application().Terminated());
}

TEST(ProgramStartTest, PriorityValuesOutsideTheTableAreRefused) {
  struct Case {
    int value;
    plat::TPriorityClass expected;
  };
  const Case cases[] = {
      {0, plat::TPriorityClass::Normal},     {1, plat::TPriorityClass::AboveNormal},
      {2, plat::TPriorityClass::High},       {3, plat::TPriorityClass::RealTime},
      {-1, plat::TPriorityClass::BelowNormal}, {-2, plat::TPriorityClass::Idle},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, PriorityClassOf(c.value)) << c.value;
  for (int bad : {4, -3, 100}) {
    EXPECT_THROW_MSG(PriorityClassOf(bad), EKRException, "Неверный приоритет");
  }
}

}  // namespace
}  // namespace kr
