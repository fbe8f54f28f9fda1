// Test support for the server program's tests: a client connection seen as plain bytes, the
// messages it sends built as a transport builds them, the greeting and the login, and the data
// folder a server runs on.
#pragma once

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/actions/om_actions.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/jobs/sys_log.h"
#include "platform/gui/application.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "runtime/session/login_plugin.h"
#include "runtime/server/server_application.h"
#include "runtime/server_listener.h"
#include "runtime/transport/transport.h"
#include "raw_peer.h"
#include "session_fixture.h"
#include "support/scoped_env.h"
#include "support/build_paths.h"
#include "support/sys_log_test.h"
#include "support/text_print.h"

namespace kr::test {

// The bytes of one message as a transport builds it.
class TCapture : public TCustomTransport {
 public:
  void SendPacket(PCellTree& block, std::uint32_t) override {
    const auto* p = reinterpret_cast<const std::uint8_t*>(block);
    Bytes.assign(p, p + CellSize(block));
  }
  TBytes Bytes;
};

inline TBytes MessageBytes(const std::string& handler, int command, std::uint32_t callId,
                           bool answer, TCallParams params = {}) {
  TCapture capture;
  capture.SendCommand(handler, command, false, "", answer, callId, params);
  return capture.Bytes;
}

inline TBytes Greeting(const std::string& text = kGreetingText) {
  TCellHolder cell(StringToCell(text));
  return CellBytes(cell.get());
}

// A message received whole, read as a record; nil when the stream ended first.
inline TCellHolder ReceiveMessage(const TPeerConnection& connection) {
  const TBytes block = connection.ReceiveBlock();
  if (block.size() < 4) return TCellHolder();
  return TCellHolder(MakeCell(block[3], block.data() + 4, block.size() - 4));
}

inline TPeerConnection Connect(std::uint16_t port) {
  const plat::TSocket socket = plat::SocketCreate();
  EXPECT_NE(plat::INVALID_SOCKET, socket);
  EXPECT_TRUE(plat::SocketConnect(socket, plat::LoopbackAddress(), port));
  return TPeerConnection(socket);
}

// A connection from another address of the loopback network (127.0.0.2, say), as a peer on
// another machine would come.
inline TPeerConnection ConnectFrom(const char* dottedAddress, std::uint16_t port) {
  const plat::TSocket socket = plat::SocketCreate();
  EXPECT_NE(plat::INVALID_SOCKET, socket);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  EXPECT_EQ(1, ::inet_pton(AF_INET, dottedAddress, &local.sin_addr));
  EXPECT_EQ(0, ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local))
      << std::strerror(errno);
  EXPECT_TRUE(plat::SocketConnect(socket, plat::LoopbackAddress(), port));
  return TPeerConnection(socket);
}

// Whether the server ended the connection within ms: the stream ends, or is reset when the server
// closed with bytes of ours unread.
inline bool ClosedWithin(const TPeerConnection& connection, int ms) {
  if (!connection.Readable(ms)) return false;
  std::uint8_t byte = 0;
  const ssize_t got = ::recv(connection.Fd, &byte, 1, MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno == ECONNRESET);
}

// Asks "SrvApp" command 3 with the call id: the server's time from the answer, 0 when the answer
// holds none, -1 when none came.
inline double AskServerTime(const TPeerConnection& connection, std::uint32_t callId) {
  if (!connection.Send(MessageBytes("SrvApp", kSrvAppCmdServerTime, callId, false))) return -1;
  TCellHolder answer = ReceiveMessage(connection);
  if (!answer) return -1;
  TObjMaker reader(TObjMaker::CreateOn, answer.get(), false);
  EXPECT_TEXT_EQ("SrvApp", reader.ReadString(kMsgHandler));
  EXPECT_TRUE(reader.ReadBoolean(kMsgIsAnswer));
  EXPECT_EQ(static_cast<std::int32_t>(callId), reader.ReadInteger(kMsgCallId));
  TObjMaker params(TObjMaker::CreateOnNode, &reader, kMsgParams, 0);
  PConstCell cell = params.ReadCell(1);
  if (!cell || CellDataSize(cell) != sizeof(double)) return 0;
  double time = 0;
  std::memcpy(&time, CellData(cell), sizeof time);
  return time;
}

// A call and its answer message; nil when the stream ended first.
inline TCellHolder CallForAnswer(const TPeerConnection& connection, const std::string& handler,
                                 int command, std::uint32_t callId, TCallParams params = {}) {
  if (!connection.Send(MessageBytes(handler, command, callId, false, params))) return TCellHolder();
  return ReceiveMessage(connection);
}

// The error text of an answer message (empty when the handler raised none).
inline std::string AnswerError(PCell answer) {
  TObjMaker reader(TObjMaker::CreateOn, answer, false);
  return reader.ReadString(kMsgError);
}

// What a client of this program sends to be authorised over the connection: the challenge
// (command 5) and the response to it keyed by the password (command 2), with call ids firstCallId
// and the next. The user object id the server authorised (its login kind in `kind`); 0 when a
// step failed (its error in `error`).
inline std::int32_t RemoteAuthorize(const TPeerConnection& connection, const std::string& user,
                                    const std::string& password, std::uint32_t firstCallId,
                                    std::string* error = nullptr, std::int32_t* kind = nullptr) {
  auto failed = [&](const std::string& text) {
    if (error) *error = text;
    return 0;
  };
  TCellHolder challengeAnswer =
      CallForAnswer(connection, kLoginHandler, kLoginCmdChallenge, firstCallId);
  if (!challengeAnswer) return failed("no answer to the challenge");
  TObjMaker challengeReader(TObjMaker::CreateOn, challengeAnswer.get(), false);
  TObjMaker challengeParams(TObjMaker::CreateOnNode, &challengeReader, kMsgParams, 0);
  PConstCell challengeCell = challengeParams.ReadCell(1);
  if (!challengeCell || CellDataSize(challengeCell) != kLoginChallengeSize)
    return failed("no challenge: " + AnswerError(challengeAnswer.get()));
  TLoginChallenge challenge{};
  std::memcpy(challenge.data(), CellData(challengeCell), challenge.size());
  const TLoginResponse response = LoginResponseOf(password, challenge, user);

  TCellHolder authorized = CallForAnswer(
      connection, kLoginHandler, kLoginCmdAuthorize, firstCallId + 1,
      {user, MakeCell(kCellNone, response.data(), response.size()), kClientBuild});
  if (!authorized) return failed("no answer to the authorization");
  if (!AnswerError(authorized.get()).empty()) return failed(AnswerError(authorized.get()));
  TObjMaker authorizedReader(TObjMaker::CreateOn, authorized.get(), false);
  TObjMaker authorizedParams(TObjMaker::CreateOnNode, &authorizedReader, kMsgParams, 0);
  if (kind) *kind = authorizedParams.ReadInteger(2);
  return authorizedParams.ReadInteger(1);
}

// What a client of this program sends to log in over the connection: RemoteAuthorize, then the
// session start (command 3). The user object id the server authorised; 0 when a step failed (its
// error in `error`).
inline std::int32_t RemoteLogin(const TPeerConnection& connection, const std::string& user,
                                const std::string& password, std::uint32_t firstCallId,
                                std::string* error = nullptr) {
  std::int32_t kind = 0;
  const std::int32_t userId = RemoteAuthorize(connection, user, password, firstCallId, error, &kind);
  if (userId == 0) return 0;
  TCellHolder started = CallForAnswer(connection, kLoginHandler, kLoginCmdStartSession,
                                      firstCallId + 2, {user, "", kind, userId});
  const std::string refused = started ? AnswerError(started.get()) : "no answer to the session start";
  if (refused.empty()) return userId;
  if (error) *error = refused;
  return 0;
}

// A port nobody listens on at the moment.
inline std::uint16_t FreePort() {
  const plat::TSocket probe = plat::SocketListen(plat::LoopbackAddress(), 0, 1);
  const std::uint16_t port = plat::SocketLocalPort(probe);
  plat::SocketClose(probe);
  return port;
}

// The password the tests give the users that log in over a connection.
inline constexpr const char* kPeerPassword = "сетевой-пароль";

// A data folder for the server (the sessions' data folder) with the login plug-in registered, as
// the program's start registers it.
class ServerDataTest : public SessionDataTest {
 protected:
  void SetUp() override {
    SessionDataTest::SetUp();
    // For this test only: a client test that follows in the same program must not find it.
    try {
      PluginClassList().FindClass(TAppLoginPlugin::ClassInfo().ClassName());
    } catch (const plat::Exception&) {
      PluginClassList().RegisterClasses({&TAppLoginPlugin::ClassInfo()});
      FLoginRegistered = true;
    }
  }
  void TearDown() override {
    if (FLoginRegistered) PluginClassList().UnregisterClass(&TAppLoginPlugin::ClassInfo());
    FLoginRegistered = false;
    SessionDataTest::TearDown();
  }

  // The data as a designer's first start leaves it: the standard metadata and the built-in
  // users in the store; the service stays started.
  static void StartDesignerData() {
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
  }
  // The same, stopped again: a folder for a server program.
  static void MakeDesignerStartedFolder() {
    StartDesignerData();
    DataStarter().Stop();
  }
  // The same, with kPeerPassword for every built-in user: a server refuses the built-in
  // passwords to its peers.
  static void MakePeerReadyFolder() {
    StartDesignerData();
    SetPasswords({{"system", kPeerPassword}, {"admin", kPeerPassword},
                  {"designer", kPeerPassword}, {"user", kPeerPassword}});
    DataStarter().Stop();
  }
  // Gives users of the started data their passwords, in one write block.
  static void SetPasswords(const std::vector<std::pair<std::string, std::string>>& passwords) {
    TTransactionBlocks& engine = GlobalTransactionEngine();
    const TUserEntities users = UserEntitiesOf(engine.CurrentDeclaration());
    ASSERT_NE(nullptr, users.PasswordAttr);
    TWriteBlock block(engine);
    for (const auto& [login, password] : passwords) {
      const TObjId user = FindUserByLogin(login);
      ASSERT_NE(0u, user) << login;
      ASSERT_TRUE(QSetCurrentObject(user));
      ASSERT_TRUE(QSetStrValue(users.PasswordAttr->IDA, 0, password));
    }
    block.End(true);
  }
  // Starts a server program in a folder of the temporary folder (the folder itself by default)
  // without a display; its error output is added to "server.err", its standard output to
  // "server.out".
  plat::TProcess StartServerProgram(const char* program, const std::string& folder = {},
                                    const std::vector<std::string>& args = {}) {
    const auto openOutput = [this](const char* name) {
      return ::open(SystemPath(name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    };
    const int errorFd = openOutput("server.err");
    const int outputFd = openOutput("server.out");
    plat::TProcessStartup startup;
    startup.CurrentDirectory = Path(folder);
    startup.StdError = errorFd;
    startup.StdOutput = outputFd;
    TScopedEnv display("DISPLAY", "");
    TScopedEnv wayland("WAYLAND_DISPLAY", "");
    plat::TProcess process = plat::CreateProcess(program, args, startup);
    ::close(errorFd);
    ::close(outputFd);
    return process;
  }
  bool FLoginRegistered = false;

  // What the server programs wrote to their error output / their standard output.
  std::string ServerErrors() const { return Get("server.err"); }
  std::string ServerOutput() const { return Get("server.out"); }
  // The configuration with a [common] key added.
  void SetCommonKey(const std::string& line) {
    std::string config = Get("config.ini");
    const std::size_t common = config.find("[common]\n");
    ASSERT_NE(std::string::npos, common);
    config.insert(common + 9, line + "\n");
    Put("config.ini", config);
  }
};

// A designer-started data folder, the system log in the folder (so that a test reads the
// listener's lines with Lines) and a listener on the loopback address that the test starts.
class ServerListenerDataTest : public ServerDataTest {
 protected:
  void SetUp() override {
    ServerDataTest::SetUp();
    LoadLogLibrary(kLogLibrary);
    InitSystemLog(3, Path("test.log"), "");
    StartDesignerData();
  }
  void TearDown() override {
    Listener.reset();
    if (DataStarter().Started()) DataStarter().Stop();
    ShutdownSystemLog();
    SetSystemLogLimit(0, 1);
    UnloadLogLibrary();
    ServerDataTest::TearDown();
  }

  TServerListener& StartListener(TServerListenerOptions options = {}) {
    options.Address = plat::LoopbackAddress();
    Listener = std::make_unique<TServerListener>(std::move(options));
    Listener->Start();
    return *Listener;
  }
  std::vector<std::string> Lines(std::string_view channel) const {
    return ChannelLines(SystemPath("test.log"), channel);
  }

  std::unique_ptr<TServerListener> Listener;
};

}  // namespace kr::test
