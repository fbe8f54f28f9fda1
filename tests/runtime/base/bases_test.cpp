/*
 * Checks plug-in creation, network plug-ins, application state, sessions and component connections
 * through small test classes that append what they do to one shared log. Most tests compare that
 * log with an exact expected sequence, so the order of events is asserted along with their
 * outcome. Plug-in classes are registered once per process, while the log is cleared before each
 * test. The network tests join the application's transport to a second one in the same process,
 * each pointing at the other as its peer, and choose the probe's names through two globals before
 * the plug-ins are made.
 */
#include "runtime/base/bases.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "foundation/base/errors.h"
#include "runtime/transport/transport.h"
#include "support/text_print.h"
#include "transport_pair.h"

namespace kr {
namespace {

// What the objects of a test did, in order.
std::vector<std::string> gBaseLog;

// --- Plug-in classes of the tests, each group under a base of its own -------------------------

// Logs its making and whether its application was already set in the constructor.
class TOrderBase : public TCoreCustomPlugin {
 public:
  KR_CLASS(TOrderBase, TCoreCustomPlugin)
  TOrderBase() { gBaseLog.push_back("make " + std::string(Application() ? "with" : "without") + " app"); }
  void SessionOpened() override { gBaseLog.push_back("opened " + Caption); }
  void SessionClosing() override { gBaseLog.push_back("closing " + Caption); }
};
class TZuluPlugin : public TOrderBase {
 public:
  KR_CLASS(TZuluPlugin, TOrderBase)
};
class TAlphaPlugin : public TOrderBase {
 public:
  KR_CLASS(TAlphaPlugin, TOrderBase)
  TAlphaPlugin() { Caption = "Альфа"; }
};
class TMikePlugin : public TOrderBase {
 public:
  KR_CLASS(TMikePlugin, TOrderBase)
};

// Two nested bases: TNarrowOne descends from both, TWideOnly from the wide one alone. Creating
// under the narrow base first therefore leaves exactly one class for the wide base to add.
class TWideBase : public TCoreCustomPlugin {
 public:
  KR_CLASS(TWideBase, TCoreCustomPlugin)
};
class TNarrowBase : public TWideBase {
 public:
  KR_CLASS(TNarrowBase, TWideBase)
};
class TWideOnly : public TWideBase {
 public:
  KR_CLASS(TWideOnly, TWideBase)
};
class TNarrowOne : public TNarrowBase {
 public:
  KR_CLASS(TNarrowOne, TNarrowBase)
};

// Network plug-ins take their names from the test; between tests they hold a sound pair, so that
// other tests of this program that make every registered plug-in can make this one too.
const char* const kProbeOwnName = "ProbeCl";
const char* const kProbeRemoteName = "ProbeSrv";
std::string gOwnName = kProbeOwnName, gRemoteName = kProbeRemoteName;
class TNetProbe : public TCoreNetworkCustomPlugin {
 public:
  KR_CLASS(TNetProbe, TCoreNetworkCustomPlugin)
  TNetProbe() {
    // The globals are read here, once, so a test has to set them before it calls CreatePlugins; a
    // later change does not reach a probe already made.
    FOwnName = gOwnName;
    FRemoteName = gRemoteName;
  }
  // The answer may be null when the sender expects none, so it is checked before writing. The log
  // entry is made either way, which lets a test see a post arrive.
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) override {
    gBaseLog.push_back("command " + std::to_string(command) + " " + request.ReadString(1));
    if (answer) answer->WriteString(1, "ответ клиента");
  }
};
// Sorts before TNetProbe, so that it is made first.
class TNetBefore : public TCoreCustomPlugin {
 public:
  KR_CLASS(TNetBefore, TCoreCustomPlugin)
};

// Runs its body on the first call only: the class list lives as long as the process and raises on
// a name it already holds, while the fixture calls this before each test.
void RegisterTestPlugins() {
  static const bool registered = [] {
    // Registered Z first: the list's name order, not this order, is the creation order.
    RegisterPluginClasses({&TZuluPlugin::ClassInfo(), &TMikePlugin::ClassInfo(),
                           &TAlphaPlugin::ClassInfo(), &TWideOnly::ClassInfo(),
                           &TNarrowOne::ClassInfo(), &TNetProbe::ClassInfo(),
                           &TNetBefore::ClassInfo()});
    return true;
  }();
  (void)registered;
}

// --- Application and session of the tests -----------------------------------------------------

class TTestSession : public TCustomSession {
 public:
  // The two flags make Open and Close throw after they have logged, so a failed call still leaves
  // its trace in the log.
  explicit TTestSession(std::string name, bool failOpen = false, bool failClose = false)
      : TCustomSession(TUserLoginInfo{"user", "pw", lkDesigner, "conf"}),
        Name(std::move(name)), FailOpen(failOpen), FailClose(failClose) {}
  // Closing has to happen here and not be left to the base destructor: by then the TTestSession
  // part is gone and a virtual Close would no longer reach this override. It also puts "close"
  // before "free" in the log.
  ~TTestSession() override {
    DeactivateQuietly();
    gBaseLog.push_back("free " + Name);
  }
  void Open() override {
    gBaseLog.push_back("open " + Name);
    if (FailOpen) RaiseError("нет связи");
  }
  void Close() override {
    gBaseLog.push_back("close " + Name);
    if (FailClose) throw std::runtime_error("close failed");
  }
  std::string Name;
  bool FailOpen, FailClose;
};

class TTestApp : public TCustomApplication {
 public:
  void StateChanged() override {
    gBaseLog.push_back("state " + std::to_string(State()));
    TCustomApplication::StateChanged();
  }
  void SessionChanged() override {
    // The cast holds because the tests give this application no session but a TTestSession.
    gBaseLog.push_back("session changed to " +
                   (Session() ? static_cast<TTestSession*>(Session())->Name : std::string("nil")));
  }
  // Raises before logging, so "started" in the log means that the start ran to its end.
  void Started() override {
    if (FailStart) RaiseError("старт не удался");
    gBaseLog.push_back("started");
  }
  void HandleException(const std::exception& error) override {
    gBaseLog.push_back(std::string("exception ") + error.what());
  }
  bool FailStart = false;
};

class BasesTest : public test::HeadlessAppTest {
 protected:
  // Clearing comes last, so that nothing logged by an earlier test or by the setup itself gets
  // into a test's expected sequence.
  void SetUp() override {
    HeadlessAppTest::SetUp();
    RegisterTestPlugins();
    gBaseLog.clear();
  }
};

// --- Plug-in creation -------------------------------------------------------------------------

TEST_F(BasesTest, PluginsAreMadeOnceInNameOrderWithTheirApplication) {
  TTestApp app;
  // Seven classes are registered, but only the three that descend from TOrderBase are made.
  app.CreatePlugins(&TOrderBase::ClassInfo());
  ASSERT_EQ(3, app.PluginCount());
  EXPECT_EQ(&TAlphaPlugin::ClassInfo(), &app.Plugin(0)->ClassType());
  EXPECT_EQ(&TMikePlugin::ClassInfo(), &app.Plugin(1)->ClassType());
  EXPECT_EQ(&TZuluPlugin::ClassInfo(), &app.Plugin(2)->ClassType());
  // The application is already visible inside each constructor, before CreatePlugins has the
  // finished object in hand.
  EXPECT_EQ((std::vector<std::string>(3, "make with app")), gBaseLog);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(&app, static_cast<TCoreCustomPlugin*>(app.Plugin(i))->Application());
  }
  // Caption: the class name unless the constructor set one.
  EXPECT_TEXT_EQ("Альфа", app.Plugin(0)->Caption);
  EXPECT_TEXT_EQ("TMikePlugin", app.Plugin(1)->Caption);
  EXPECT_EQ(nullptr, TCustomApplication::ConstructingApplication());

  // Again: every class has its instance already.
  app.CreatePlugins(&TOrderBase::ClassInfo());
  EXPECT_EQ(3, app.PluginCount());

  // The plug-ins hear the sessions in reverse creation order.
  gBaseLog.clear();
  app.SessionOpened();
  app.SessionClosing();
  EXPECT_EQ((std::vector<std::string>{"opened TZuluPlugin", "opened TMikePlugin", "opened Альфа",
                                      "closing TZuluPlugin", "closing TMikePlugin",
                                      "closing Альфа"}),
            gBaseLog);
}

TEST_F(BasesTest, AWiderBaseAddsOnlyTheMissingClasses) {
  TTestApp app;
  app.CreatePlugins(&TNarrowBase::ClassInfo());
  ASSERT_EQ(1, app.PluginCount());
  EXPECT_EQ(&TNarrowOne::ClassInfo(), &app.Plugin(0)->ClassType());
  // Both registered descendants fall under this base. TNarrowOne has its instance and is passed
  // over; TWideOnly is appended at index 1, so existing indexes do not move.
  app.CreatePlugins(&TWideBase::ClassInfo());
  ASSERT_EQ(2, app.PluginCount());
  EXPECT_EQ(&TWideOnly::ClassInfo(), &app.Plugin(1)->ClassType());

  // byClass and byAncestor are the classes of the plug-ins expected from the two searches for cls;
  // null means that nothing is found.
  struct Case {
    const char* name;
    TClass cls;
    TClass byClass, byAncestor;
  };
  // A class counts as its own ancestor, as the first row shows. In the second, both plug-ins
  // descend from TWideBase, and the one made first, TNarrowOne at index 0, is returned.
  const Case cases[] = {
      {"a made class", &TWideOnly::ClassInfo(), &TWideOnly::ClassInfo(), &TWideOnly::ClassInfo()},
      {"a base: only its descendants", &TWideBase::ClassInfo(), nullptr, &TNarrowOne::ClassInfo()},
      {"a class never made", &TZuluPlugin::ClassInfo(), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCustomPlugin* byClass = app.FindPluginByClass(c.cls);
    TCustomPlugin* byAncestor = app.FindPluginByAncestor(c.cls);
    EXPECT_EQ(c.byClass, byClass ? &byClass->ClassType() : nullptr);
    EXPECT_EQ(c.byAncestor, byAncestor ? &byAncestor->ClassType() : nullptr);
    // HasPluginClass agrees with the exact search: for TWideBase it is false although two
    // descendants exist.
    EXPECT_EQ(c.byClass != nullptr, app.HasPluginClass(c.cls));
  }
}

TEST_F(BasesTest, PluginClassListTakesOnlyPluginsAndEachNameOnce) {
  // The fixture has registered TZuluPlugin already, so this is a repeated name; the class on the
  // next line is refused for not being a plug-in.
  EXPECT_THROW(RegisterPluginClasses({&TZuluPlugin::ClassInfo()}), EKRException);
  EXPECT_THROW(RegisterPluginClasses({&TCustomValue::ClassInfo()}), EKRException);
}

// --- Network plug-ins -------------------------------------------------------------------------

class NetworkPluginTest : public BasesTest {
 protected:
  void SetUp() override {
    BasesTest::SetUp();
    auto client = std::make_unique<test::TPairTransport>();
    // Kept as a plain pointer because the application takes ownership below. It is valid only
    // until the application is freed or gets another transport.
    Client = client.get();
    Client->Peer = &Server;
    Server.Peer = Client;
    Server.SetAnswerErrors(true);
    Client->SetAnswerErrors(true);
    App = std::make_unique<TTestApp>();
    App->SetTransport(std::move(client));
  }
  void TearDown() override {
    // The application goes first, while Server, a member of the fixture, still exists as its
    // transport's peer. The names are restored only after that, for the next test that makes the
    // probe.
    App.reset();
    gOwnName = kProbeOwnName;
    gRemoteName = kProbeRemoteName;
    BasesTest::TearDown();
  }

  test::TPairTransport Server;
  test::TPairTransport* Client = nullptr;
  std::unique_ptr<TTestApp> App;
};

TEST_F(NetworkPluginTest, TalksToItsCounterpartUnderItsNames) {
  gOwnName = "ProbeCl";
  gRemoteName = "ProbeSrv";
  Server.RegisterHandler("ProbeSrv", [](void*, int command, TObjMaker& request, TObjMaker* answer) {
    gBaseLog.push_back("server " + std::to_string(command) + " " + request.ReadString(1));
    if (answer) answer->WriteString(1, "ответ сервера");
  });
  // This base leaves out TNetBefore, which derives from the general plug-in base, so the probe is
  // the only plug-in made.
  App->CreatePlugins(&TCoreNetworkCustomPlugin::ClassInfo());
  auto* probe = static_cast<TNetProbe*>(App->FindPluginByClass(&TNetProbe::ClassInfo()));
  ASSERT_NE(nullptr, probe);
  ASSERT_NE(nullptr, probe->Connection());
  EXPECT_EQ("ProbeCl", probe->Connection()->LocalName());
  EXPECT_EQ("ProbeSrv", probe->Connection()->RemoteName());

  // The call goes out under the remote name and ends in the handler registered above; the single
  // argument arrives as field 1 of the request.
  TObjMaker& answer = probe->Connection()->Call(3, {"вопрос"});
  EXPECT_TEXT_EQ("ответ сервера", answer.ReadString(1));
  // The opposite direction: the server addresses the plug-in by its own name, and the request ends
  // in TNetProbe::HandleCommand.
  TObjMaker& back = Server.Call("ProbeCl", 4, {"встречный"});
  EXPECT_TEXT_EQ("ответ клиента", back.ReadString(1));
  Server.Post("ProbeCl", 5, {"пост"});
  EXPECT_EQ((std::vector<std::string>{"server 3 вопрос", "command 4 встречный", "command 5 пост"}),
            gBaseLog);

  // Freeing the application unregisters the plug-in's name before the transport goes.
  App.reset();
  EXPECT_EQ(nullptr, Server.FindHandler("ProbeCl"));
}

// A transport set after the plug-ins were made takes over their connections; with none set
// they are told that the transport is gone, and nothing reaches the freed one.
TEST_F(NetworkPluginTest, ATransportSetAfterThePluginsServesThem) {
  gOwnName = "ProbeCl";
  gRemoteName = "ProbeSrv";
  Server.RegisterHandler("ProbeSrv", [](void*, int, TObjMaker&, TObjMaker* answer) {
    if (answer) answer->WriteString(1, "ответ сервера");
  });
  App->CreatePlugins(&TCoreNetworkCustomPlugin::ClassInfo());
  auto* probe = static_cast<TNetProbe*>(App->FindPluginByClass(&TNetProbe::ClassInfo()));
  ASSERT_NE(nullptr, probe);
  auto replacement = std::make_unique<test::TPairTransport>();
  test::TPairTransport* next = replacement.get();
  next->Peer = &Server;
  next->SetAnswerErrors(true);
  // Redirected before SetTransport frees the old client transport, so that Server never points at
  // a freed peer.
  Server.Peer = next;
  App->SetTransport(std::move(replacement));
  Client = nullptr;
  // The plug-in and its connection are the same as before; only the transport beneath them has
  // changed, and the plug-in's name is registered there anew.
  EXPECT_EQ(next, probe->Connection()->Transport());
  EXPECT_NE(nullptr, next->FindHandler("ProbeCl"));
  EXPECT_TEXT_EQ("ответ сервера", probe->Connection()->Call(3, {"вопрос"}).ReadString(1));
  TObjMaker& back = Server.Call("ProbeCl", 4, {"встречный"});
  EXPECT_TEXT_EQ("ответ клиента", back.ReadString(1));

  App->SetTransport(nullptr);
  // SetTransport(nullptr) has freed the transport Server pointed at, so the pointer is cleared by
  // hand.
  Server.Peer = nullptr;
  EXPECT_EQ(nullptr, probe->Connection()->Transport());
  // The connection outlives its transport, and using it raises an error instead of following a
  // null pointer.
  EXPECT_THROW_MSG(probe->Connection()->PostNoArgs(1), EKRException, "Транспорт закрыт");
  App.reset();
}

TEST_F(NetworkPluginTest, WithoutBothNamesThePluginIsNotMade) {
  struct Case {
    const char* name;
    std::string own, remote;
  };
  const Case cases[] = {
      {"no own name", "", "ProbeSrv"},
      {"no remote name", "ProbeCl", ""},
      {"no names", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = std::make_unique<test::TPairTransport>();
    // Stays valid to the end of the loop body, since the case's own application holds the
    // transport until then.
    TCustomTransport* transport = client.get();
    TTestApp app;
    app.SetTransport(std::move(client));
    gOwnName = c.own;
    gRemoteName = c.remote;
    // The general base covers all the registered classes, made in name order: TNetBefore comes
    // before TNetProbe, whose failure then stops the run.
    EXPECT_THROW_MSG(app.CreatePlugins(&TCoreCustomPlugin::ClassInfo()), EKRException,
                     "Не указано собственное имя или имя удаленного плагина");
    EXPECT_FALSE(app.HasPluginClass(&TNetProbe::ClassInfo()));
    EXPECT_TRUE(app.HasPluginClass(&TNetBefore::ClassInfo()));  // made before it, kept
    // Matters most for the row that has an own name but no remote one: even then nothing may stay
    // registered under "ProbeCl".
    EXPECT_EQ(nullptr, transport->FindHandler("ProbeCl"));
  }
}

// --- Application --------------------------------------------------------------------------------

TEST_F(BasesTest, StateChangesOnlyWhenTheByteDiffers) {
  TTestApp app;
  // A new application is in state 0 already, so this is no change and StateChanged is not called.
  app.SetState(0);
  EXPECT_TRUE(gBaseLog.empty());
  app.SetState(4);
  app.SetState(4);
  EXPECT_EQ((std::vector<std::string>{"state 4"}), gBaseLog);
}

TEST_F(BasesTest, StartRunsOnceAndUndoesAFailedStart) {
  TTestApp app;
  app.FailStart = true;
  EXPECT_THROW_MSG(app.Start(), EKRException, "старт не удался");
  EXPECT_EQ(0, app.State() & kAppStarted);
  // The started bit is set before Started runs and taken back when it raises, hence two state
  // changes and no "started". The cleared bit is what allows the second attempt below.
  EXPECT_EQ((std::vector<std::string>{"state 1", "state 0"}), gBaseLog);

  gBaseLog.clear();
  app.FailStart = false;
  app.Start();
  EXPECT_EQ(kAppStarted, app.State() & kAppStarted);
  EXPECT_THROW_MSG(app.Start(), EKRException, "Приложение уже запущено");
  EXPECT_EQ((std::vector<std::string>{"state 1", "started"}), gBaseLog);
}

TEST_F(BasesTest, ANewSessionReplacesTheOldAfterFreeingIt) {
  TTestApp app;
  app.SetSession(std::make_unique<TTestSession>("первая"));
  TCustomSession* first = app.Session();
  gBaseLog.clear();
  // The application already owns this object, so SetSession has to recognise the pointer and drop
  // the second ownership; otherwise the session would be freed twice.
  app.SetSession(std::unique_ptr<TCustomSession>(first));  // the same: nothing
  EXPECT_TRUE(gBaseLog.empty());
  EXPECT_EQ(first, app.Session());

  app.SetSession(std::make_unique<TTestSession>("вторая"));
  // No "close" appears because the session was never activated. The old one is gone before
  // SessionChanged is called, so that handler can see only the new one.
  EXPECT_EQ((std::vector<std::string>{"free первая", "session changed to вторая"}), gBaseLog);
  gBaseLog.clear();
  app.SetSession(nullptr);
  EXPECT_EQ((std::vector<std::string>{"free вторая", "session changed to nil"}), gBaseLog);
}

// --- Session ------------------------------------------------------------------------------------

TEST_F(BasesTest, SessionOpensAndClosesWithItsSignal) {
  struct TOpenedListener : TObject {
    void Heard(TObject*, std::intptr_t) { gBaseLog.push_back("opened signal"); }
  } listener;
  TTestSession session("s");
  EXPECT_TEXT_EQ("user", session.LoginInfo().UserName);
  EXPECT_EQ(lkDesigner, session.LoginInfo().LoginKind);
  EXPECT_NE(nullptr, session.VarList());
  session.OpenedSignal().Connect(SignalHandler<&TOpenedListener::Heard>(&listener));
  session.Activate();
  EXPECT_TRUE(session.IsOpen());
  session.Deactivate();
  EXPECT_FALSE(session.IsOpen());
  // The signal comes after Open has succeeded, and closing sends none.
  EXPECT_EQ((std::vector<std::string>{"open s", "opened signal", "close s"}), gBaseLog);
}

TEST_F(BasesTest, AFailingOpenClosesAndPassesTheErrorOn) {
  TTestSession session("s", /*failOpen=*/true, /*failClose=*/true);
  // Close is called to clean up after the failed Open, and here it throws as well; its error is
  // swallowed so that the caller learns the original cause.
  EXPECT_THROW_MSG(session.Activate(), EKRException, "нет связи");  // not Close's error
  EXPECT_FALSE(session.IsOpen());
  EXPECT_EQ((std::vector<std::string>{"open s", "close s"}), gBaseLog);
}

TEST_F(BasesTest, FreeingAnOpenSessionClosesItWithoutRaising) {
  auto session = std::make_unique<TTestSession>("s", false, /*failClose=*/true);
  session->Activate();
  // Destructors are noexcept by default, so an error from Close that escaped would end the
  // program, not just fail this check.
  EXPECT_NO_THROW(session.reset());
  EXPECT_EQ((std::vector<std::string>{"open s", "close s", "free s"}), gBaseLog);
}

// --- Component base -----------------------------------------------------------------------------

TEST_F(BasesTest, ConnectionsAreMadeOnceAndGoWithTheComponent) {
  struct TListening : TCoreComponent {
    void Heard(TObject*, std::intptr_t) { gBaseLog.push_back("heard"); }
  };
  TSignal signal;
  auto component = std::make_unique<TListening>();
  TSignalConnections* connections = component->GetConnections();
  ASSERT_NE(nullptr, connections);
  EXPECT_EQ(connections, component->GetConnections());
  // Connecting through the component's own set ties the connection to its lifetime: the first Emit
  // is heard, while the second, after the reset, finds no listener.
  connections->Connect(signal, SignalHandler<&TListening::Heard>(component.get()));
  signal.Emit();
  component.reset();
  signal.Emit();
  EXPECT_EQ((std::vector<std::string>{"heard"}), gBaseLog);

  // While destroyed, none is made any more.
  TListening dying;
  dying.Destroying();
  // Callers have to expect null here once destruction has begun.
  EXPECT_EQ(nullptr, dying.GetConnections());
}

}  // namespace
}  // namespace kr
