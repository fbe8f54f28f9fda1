// The program "korvalenta-server" started as a child process in a data folder that a designer
// start has made: it needs no display, serves the login and calls on [common] ListenAddress and
// NetworkPort, says on its standard output where it listens and when it stops, and at SIGTERM
// closes its connections and its store cleanly and ends with 0. Its start failures and its
// command line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/socket.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "data/transactions/data_starter.h"
#include "data/data_starter_support.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/model/metadata_services.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "runtime/server/server_application.h"
#include "runtime/server_listener.h"
#include "runtime/transport/transport.h"
#include "server_test_support.h"
#include "support/build_paths.h"
#include "support/scoped_env.h"
#include "support/text_print.h"
#include "support/wait_until.h"

namespace kr {
namespace {

using test::TBytes;
using test::TPeerConnection;

// The bank files under a folder whose number field (offset 25, 8 characters) says they were not
// closed cleanly (-1).
std::vector<std::string> UncleanBanks(const std::filesystem::path& folder) {
  std::vector<std::string> unclean;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.file_size() < 1024) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    char header[40] = {};
    in.read(header, sizeof header);
    const std::string kind(header, 20);
    if (kind.rfind("Object Bank", 0) != 0 && kind.rfind("Transact Bank", 0) != 0 &&
        kind.rfind("DAT Bank", 0) != 0 && kind.rfind("Bank Map", 0) != 0)
      continue;
    std::string number(header + 25, 8);
    number.erase(0, number.find_first_not_of(' '));
    if (number.rfind("-1", 0) == 0) unclean.push_back(entry.path().string());
  }
  return unclean;
}

class ServerProgramTest : public test::ServerDataTest {
 protected:
  // A connection once the program listens; closed when it ended first.
  TPeerConnection ConnectWhenListening(std::uint16_t port, plat::TProcess& process) {
    TPeerConnection connection;
    test::WaitUntil([&] {
      const plat::TSocket socket = plat::SocketCreate();
      if (plat::SocketConnect(socket, plat::LoopbackAddress(), port)) {
        connection = TPeerConnection(socket);
        return true;
      }
      plat::SocketClose(socket);
      return process.WaitFor(0) == plat::wrSignaled;
    }, std::chrono::seconds(60));
    return connection;
  }
};

TEST_F(ServerProgramTest, ARemoteLoginOnTheConfiguredPortIsServedAndSigtermStopsCleanly) {
  MakePeerReadyFolder();
  const std::uint16_t port = test::FreePort();
  SetCommonKey("NetworkPort=" + std::to_string(port));
  SetCommonKey("ListenAddress=127.0.0.1");
  SetCommonKey("MaxConnectionsPerUser=1");
  plat::TProcess server = StartServerProgram(test::kKorvalentaServer);

  TPeerConnection connection = ConnectWhenListening(port, server);
  ASSERT_GE(connection.Fd, 0) << ServerErrors();
  // The terminal is told where, once it listens.
  const std::string listening =
      plat::AnsiToUtf8("Сервер принимает соединения на 127.0.0.1:" + std::to_string(port) + "\n");
  EXPECT_TRUE(test::WaitUntil([&] { return ServerOutput() == listening; })) << ServerOutput();
  TCellHolder greeting(StringToCell(kGreetingText));
  ASSERT_TRUE(connection.SendCell(greeting.get()));
  // Before a login the gate refuses the application's call.
  TCellHolder refused = test::CallForAnswer(connection, "SrvApp", kSrvAppCmdServerTime, 5);
  ASSERT_NE(nullptr, refused.get()) << ServerErrors();
  EXPECT_EQ(0u, test::AnswerError(refused.get()).find("Ошибка авторизации"));

  // A wrong password on another connection is refused; the right one logs in with the challenge
  // and starts the session, after which the application answers.
  TPeerConnection other = ConnectWhenListening(port, server);
  ASSERT_TRUE(other.SendCell(greeting.get()));
  std::string error;
  EXPECT_EQ(0, test::RemoteLogin(other, "admin", "не тот", 1, &error));
  EXPECT_EQ(0u, error.find("Ошибка авторизации")) << plat::AnsiToUtf8(error);
  EXPECT_GT(test::RemoteLogin(connection, "admin", test::kPeerPassword, 6, &error), 0)
      << plat::AnsiToUtf8(error);
  EXPECT_GT(test::AskServerTime(connection, 9), 0.0);
  // The account's one connection of the configuration is taken: the other is refused.
  EXPECT_EQ(0, test::RemoteLogin(other, "admin", test::kPeerPassword, 10, &error));
  EXPECT_TEXT_EQ("Превышено число соединений пользователя \"admin\" (1)", error);

  // SIGTERM with a client still connected: the connection is closed, the program ends with 0.
  ASSERT_EQ(0, ::kill(server.ProcessId(), SIGTERM));
  ASSERT_EQ(plat::wrSignaled, server.WaitFor(60000)) << ServerErrors();
  EXPECT_EQ(0, server.ExitCode()) << ServerErrors();
  EXPECT_EQ(listening + plat::AnsiToUtf8("Останов сервера\nСервер остановлен\n"), ServerOutput());
  EXPECT_TRUE(connection.ReceiveBlock().empty());
  EXPECT_EQ(std::vector<std::string>{}, UncleanBanks(SystemPath("krs")));
  EXPECT_TRUE(std::filesystem::exists(SystemPath("Client/Update/meta/MetaClient.xml")));
}

TEST_F(ServerProgramTest, AStandardOutputWithoutReaderDoesNotEndTheServer) {
  MakeDesignerStartedFolder();
  const std::uint16_t port = test::FreePort();
  SetCommonKey("NetworkPort=" + std::to_string(port));
  // The terminal went away: every line the server prints meets a pipe without reader.
  int pipe[2];
  ASSERT_EQ(0, ::pipe2(pipe, O_CLOEXEC));
  ::close(pipe[0]);
  plat::TProcessStartup startup;
  startup.CurrentDirectory = Path();
  startup.StdOutput = pipe[1];
  plat::TProcess server;
  {
    test::TScopedEnv display("DISPLAY", "");
    server = plat::CreateProcess(test::kKorvalentaServer, {}, startup);
  }
  ::close(pipe[1]);
  TPeerConnection connection = ConnectWhenListening(port, server);
  ASSERT_GE(connection.Fd, 0);
  ASSERT_EQ(plat::wrTimeout, server.WaitFor(300));
  ASSERT_EQ(0, ::kill(server.ProcessId(), SIGTERM));
  ASSERT_EQ(plat::wrSignaled, server.WaitFor(60000));
  EXPECT_EQ(0, server.ExitCode());
  EXPECT_EQ(std::vector<std::string>{}, UncleanBanks(SystemPath("krs")));
}

TEST_F(ServerProgramTest, StartFailuresPrintTheirMessageAndEndNonZero) {
  struct TCase {
    const char* Name;
    bool DesignerStarted;
    bool EmptyStoreFolder;
    std::string PortLine;
    std::string Message;
  };
  const std::string runFirst =
      "сначала выполните в папке \"" + Path() + "\" korvalenta --data-start";
  const TCase cases[] = {
      {"no store", false, false, "",
       "В папке \"" + Path() + "\" нет данных (нет хранилища \"" + Path() +
           "/krs/WorkArea\"): сначала выполните в ней korvalenta --data-start"},
      {"no metadata in the store", false, true, "",
       "В базе данных отсутствую метаданные: " + runFirst},
      {"a port out of range", true, false, "NetworkPort=70000",
       "Неверный номер порта 70000: настройка common\\NetworkPort = \"70000\""},
      {"a port in use", true, false, "", "Не удалось открыть порт "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(SystemPath("server.err"));
    std::filesystem::remove(SystemPath("server.out"));
    Configure("");
    if (c.DesignerStarted) MakeDesignerStartedFolder();
    if (c.EmptyStoreFolder) MakeFolder("krs/WorkArea");
    plat::TSocket busy = plat::INVALID_SOCKET;
    if (!c.PortLine.empty()) {
      SetCommonKey(c.PortLine);
    } else {
      busy = plat::SocketListen(plat::AnyAddress(), 0, 1);
      SetCommonKey("NetworkPort=" + std::to_string(plat::SocketLocalPort(busy)));
    }
    plat::TProcess server = StartServerProgram(test::kKorvalentaServer);
    ASSERT_EQ(plat::wrSignaled, server.WaitFor(60000));
    EXPECT_EQ(kExitStartFailed, server.ExitCode());
    EXPECT_NE(std::string::npos, ServerErrors().find(plat::AnsiToUtf8(c.Message))) << ServerErrors();
    // It never listened: the terminal was told nothing of a run.
    EXPECT_EQ("", ServerOutput());
    if (busy != plat::INVALID_SOCKET) plat::SocketClose(busy);
    std::filesystem::remove_all(SystemPath("krs"));
    std::filesystem::remove_all(SystemPath("meta"));
  }
}

TEST_F(ServerProgramTest, TheCommandLineAsksForHelpOrIsRefusedAndTouchesNothing) {
  struct TCase {
    std::vector<std::string> Args;
    int ExitCode;
    bool UsageOnOutput;  // else on the error output, after what was wrong
  };
  const TCase cases[] = {
      {{"--help"}, kExitOk, true},
      {{"-h"}, kExitOk, true},
      {{"--port", "--help"}, kExitOk, true},
      {{"--port"}, kExitUsage, false},
      {{"data"}, kExitUsage, false},
  };
  MakeFolder("cmd");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.front());
    std::filesystem::remove(SystemPath("server.err"));
    std::filesystem::remove(SystemPath("server.out"));
    plat::TProcess server = StartServerProgram(test::kKorvalentaServer, "cmd", c.Args);
    ASSERT_EQ(plat::wrSignaled, server.WaitFor(60000));
    EXPECT_EQ(c.ExitCode, server.ExitCode());
    const std::string usage = "usage: korvalenta-server";
    if (c.UsageOnOutput) {
      EXPECT_EQ(0u, ServerOutput().find(usage)) << ServerOutput();
      EXPECT_NE(std::string::npos,
                ServerOutput().find("runs in the current folder as its data folder"));
      EXPECT_NE(std::string::npos, ServerOutput().find("ListenAddress"));
      EXPECT_EQ("", ServerErrors());
    } else {
      EXPECT_NE(std::string::npos,
                ServerErrors().find("unknown argument \"" + c.Args.front() + "\""))
          << ServerErrors();
      EXPECT_NE(std::string::npos, ServerErrors().find(usage)) << ServerErrors();
      EXPECT_EQ("", ServerOutput());
    }
    // No registry, store, blobs or log made in the current folder.
    EXPECT_TRUE(std::filesystem::is_empty(SystemPath("cmd")));
  }
}

}  // namespace
}  // namespace kr
