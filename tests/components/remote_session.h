// A user's session over TCP against the server program, for the tests that work with forms as a
// client of korvalenta-server: the fixture's data folder (its model, objects and the forms a test
// builds in the local session first) served by the server program in a folder of its own, and a
// client application of this process logged in to it over a connection as "admin" on the first
// user desktop. Errors the client would show in a box are kept; the server's error output is
// read back for failure messages.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "components_fixture.h"
#include "data/session/builtin_users.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "runtime/client/main_form.h"
#include "runtime/server_test_support.h"
#include "runtime/session/login_plugin.h"
#include "support/build_paths.h"
#include "support/scoped_env.h"
#include "support/text_print.h"
#include "support/wait_until.h"

namespace kr::test {

// No step of a test waits longer for the server.
inline constexpr auto kServerLimit = std::chrono::seconds(60);

// Errors the application would show in a box, kept for the test.
class TQuietApplication : public TClientApplication {
 public:
  std::vector<std::string> Shown;

 protected:
  void ShowErrorMessage(const std::string& text) override { Shown.push_back(text); }
};

class RemoteSessionTest : public ComponentsTest {
 protected:
  RemoteSessionTest() { SessionKind = lkUser; }

  void SetUp() override {
    ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    // The login plug-in, as the program's start registers it, for the application that logs in
    // over the connection; for this test only.
    try {
      PluginClassList().FindClass(TAppLoginPlugin::ClassInfo().ClassName());
    } catch (const plat::Exception&) {
      PluginClassList().RegisterClasses({&TAppLoginPlugin::ClassInfo()});
      LoginRegistered = true;
    }
    // The forms are built in the fixture's local session, and the user that logs in over the
    // connection gets a password the server accepts from a peer.
    BuildForms();
    if (HasFatalFailure()) return;
    SetPassword("admin", kPeerPassword);
    App->StopSession();
    ConstructorDesktop.reset();
    App.reset();
    if (OMGlobal().IsOpen()) OMGlobal().Close();
    if (DataStarter().Started()) DataStarter().Stop();
  }
  void TearDown() override {
    // As at the program's end: a terminating application's session goes without a new login.
    if (Remote) Remote->Terminate();
    Remote.reset();
    if (Server.IsStarted()) Server.Terminate(20000);
    ComponentsTest::TearDown();
    if (LoginRegistered) PluginClassList().UnregisterClass(&TAppLoginPlugin::ClassInfo());
  }

  // What the test builds in the local session (objects, forms) before the server starts.
  virtual void BuildForms() {}

  static void SetPassword(const std::string& login, const std::string& password) {
    TTransactionBlocks& engine = GlobalTransactionEngine();
    const TUserEntities users = UserEntitiesOf(engine.CurrentDeclaration());
    ASSERT_NE(nullptr, users.PasswordAttr);
    TWriteBlock block(engine);
    const TObjId user = FindUserByLogin(login);
    ASSERT_NE(0u, user) << login;
    ASSERT_TRUE(QSetCurrentObject(user));
    ASSERT_TRUE(QSetStrValue(users.PasswordAttr->IDA, 0, password));
    block.End(true);
  }

  // The server program on the data folder, in a folder of its own (its own form store: the
  // client's forms stay the client's), listening on a free port; the client application logged
  // in to it over TCP as "admin" on the first user desktop.
  void StartServerAndLogIn() {
    StartServer();
    if (HasFatalFailure()) return;
    LogIn();
  }

  void StartServer() {
    const std::uint16_t port = FreePort();
    Port = port;
    std::string config = Get("config.ini");
    const std::size_t common = config.find("[common]\n");
    ASSERT_NE(std::string::npos, common);
    config.insert(common + 9, "NetworkPort=" + std::to_string(port) + "\n");
    Put("config.ini", config);
    const std::string scenario = "[scenario]\npath=" + Path("scenario");
    ASSERT_NE(std::string::npos, config.find(scenario));
    config.replace(config.find(scenario), scenario.size(), "[scenario]\npath=" + Path("server"));
    MakeFolder("server");
    Put("server/config.ini", config);

    const auto output = [this](const char* name) {
      return ::open(SystemPath(name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    };
    plat::TProcessStartup startup;
    startup.CurrentDirectory = Path("server");
    startup.StdError = output("server.err");
    startup.StdOutput = output("server.out");
    {
      TScopedEnv display("DISPLAY", "");
      TScopedEnv wayland("WAYLAND_DISPLAY", "");
      Server = plat::CreateProcess(kKorvalentaServer, {}, startup);
    }
    ::close(startup.StdError);
    ::close(startup.StdOutput);
    ASSERT_TRUE(WaitUntil(
        [&] {
          const plat::TSocket probe = plat::SocketCreate();
          const bool up = plat::SocketConnect(probe, plat::LoopbackAddress(), port);
          plat::SocketClose(probe);
          return up || Server.WaitFor(0) == plat::wrSignaled;
        },
        kServerLimit));
    ASSERT_EQ(plat::wrTimeout, Server.WaitFor(0)) << ServerErrors();
    // The server's metadata file reaches the client, as the README's copy step does.
    std::filesystem::copy_file(SystemPath("Client/Update/meta/MetaClient.xml"),
                               SystemPath("meta/MetaClient.xml"),
                               std::filesystem::copy_options::overwrite_existing);
  }

  // A new client application logged in to the running server (a session of its own).
  void LogIn() {
    Remote = std::make_unique<TQuietApplication>();
    Remote->Initialize();
    auto* login =
        dynamic_cast<TAppLoginPlugin*>(Remote->FindPluginByClass(&TAppLoginPlugin::ClassInfo()));
    ASSERT_NE(nullptr, login);
    login->OnSelectDesktop = [this](const std::string&) -> std::unique_ptr<TCustomValue> {
      return Model.Desktop1->Clone();
    };
    TLoginInfoRec info;
    info.UserName = "admin";
    info.Password = kPeerPassword;
    info.Server = "127.0.0.1:" + std::to_string(Port);
    login->LoginRemote(info);
    RemoteSession = dynamic_cast<TClientSession*>(Remote->GetClientSession());
    ASSERT_NE(nullptr, RemoteSession) << ServerErrors();
    ASSERT_FALSE(Remote->IsLocal());
    // The main window on screen, so that the forms' controls can take the focus.
    Remote->SetState(Remote->State() | kAppStarted);
    Remote->MainForm()->Show();
    Run();
  }

  // The client application ends its session, as at the program's end.
  void LogOut() {
    if (Remote) Remote->Terminate();
    Remote.reset();
    RemoteSession = nullptr;
  }

  // The client logs out and the server stops (exit code 0); then the server's store is started
  // in this process, to be read by the caller, who stops it.
  void StopServerAndStartItsStore() {
    LogOut();
    Server.Terminate(20000);
    EXPECT_EQ(0, Server.ExitCode()) << ServerErrors();
    if (OMGlobal().IsOpen()) OMGlobal().Close();
    DataStarter().StartInMode(kStartModeServer, 0, 0);
  }

  std::string ServerErrors() const { return Get("server.err"); }

  bool LoginRegistered = false;
  std::unique_ptr<TQuietApplication> Remote;
  TClientSession* RemoteSession = nullptr;
  plat::TProcess Server;
  std::uint16_t Port = 0;
};

}  // namespace kr::test
