// The device access server: refused and malformed requests, what a line's peer can do to it, the
// program over TCP with a script's cheque on the emulator's tape, and clients printing at once.
#include "tools/krdevserver/device_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devices/adapters/frk_commands.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "fr_script_fixture.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "runtime/server/cmd_server.h"
#include "runtime/transport/sock_transport.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::FrScriptTest;

// A command list record of (class name, command record) pairs; a nil record writes a string.
PCellTree ListRecord(const std::vector<std::pair<std::string, PCellTree>>& pairs) {
  TObjMaker maker(TObjMaker::CreateNew);
  int n = 0;
  for (const auto& [name, record] : pairs) {
    // Pair k, counted from 1, puts its name in child 2k-1 and its record in child 2k; ReadReply
    // walks the reply's list by the same rule.
    maker.WriteString(++n, name);
    // For a first pair without a record the string lands in child 2, which is the "Поле 2" named
    // by the reason expected in the damaged record case.
    if (record) {
      maker.SetCellAt(++n, record);
    } else {
      maker.WriteString(++n, "не запись");
    }
  }
  return maker.DetachTree(true);
}

// The body may be null: the "another code" case sends a code with no body, so the request is
// refused for its code alone.
PCellTree RequestBlock(std::int32_t code, PCell body) {
  return TCmd(code, std::string(), body).AsRecord();
}

PCellTree ToDevice(std::string_view kind, PCellTree commands) {
  const TCellHolder list(commands);
  return RequestBlock(kCmdToDevice, TCmdBodyTodevice::PackToDeviceBody(kind, list.get()));
}

// What came back: the record's text, and per command its class name, result code and text.
struct TReply {
  std::int32_t Code = 0;
  std::string Text;
  std::vector<std::string> Commands;  // "name code text"
};

// Takes a reply apart again through the same classes that build a request. A reply without a
// command list gives its code and text with Commands left empty, which is how the cases expecting
// 0 commands pass.
TReply ReadReply(PCellTree record) {
  const TCellHolder holder(record);
  const TCmd reply(record);
  TReply read{reply.Code, reply.Text, {}};
  const TCmdBodyTodevice body(reply.Body);
  if (!body.Commands) return read;
  TObjMaker list(TObjMaker::CreateOn, body.Commands, false);
  // Children come in pairs, so four children are two commands: i = 1 reads the name from child 1
  // and the record from child 2, i = 2 reads children 3 and 4.
  for (int i = 1; i <= list.ChildCount(0) / 2; ++i) {
    // The base command class is enough for the result code and text, so the reply can be read
    // whatever class name stands beside the record, even one that is not registered such as
    // TFRDC_Format.
    TKRAdapterCommand command;
    TObjMaker one(TObjMaker::CreateOn, list.CellAt(2 * i), false);
    command.ReadFromRecord(one);
    read.Commands.push_back(list.ReadString(2 * i - 1) + " " +
                            std::to_string(command.ResultCode()) + " " + command.ResultText());
  }
  return read;
}

// The rvalue reference lets a case pass a command built in place; a command whose fields must be
// set first calls WriteToRecord itself, as the PRINTSTRING one does below.
PCellTree CommandRecord(TKRAdapterCommand&& command) { return command.WriteToRecord(); }

// The requests go straight to Answer, without a socket. A list is refused as a whole: even a valid
// command standing before the bad one comes back at -1 with the same reason, and the emulator's
// log must not grow.
TEST_F(FrScriptTest, RefusedRequestsAnswerEveryCommandUnexecuted) {
  TDeviceAccessServer& server = StartServer();
  // StartServer has already run a connect command on the register, so the log is compared with
  // this snapshot and not with an empty text.
  const std::string connected = EmulatorLog();
  struct Case {
    const char* name;
    std::function<PCellTree()> request;
    std::string reason;
    int commands;  // how many come back, each at -1 with the reason
  };
  // Each request is a function, so its record is built inside the loop, under the trace that names
  // the case.
  const std::vector<Case> cases = {
      {"unknown kind",
       [] {
         return ToDevice("касса", ListRecord({{"TFRDC_WorkTest", CommandRecord(TFRDC_WorkTest())},
                                              {"TFRDC_Beep", CommandRecord(TFRDC_Beep())}}));
       },
       "Неизвестный тип устройства: \"касса\"", 2},
      {"unknown class",
       [] {
         // The second record is well formed and only its class name is unknown, so the refusal can
         // come from nothing but the name.
         return ToDevice(kDefaultDeviceKind,
                         ListRecord({{"TFRDC_WorkTest", CommandRecord(TFRDC_WorkTest())},
                                     {"TFRDC_Format", CommandRecord(TFRDC_WorkTest())}}));
       },
       "Класс \"TFRDC_Format\" не зарегистрирован", 2},
      {"too many commands",
       [] {
         std::vector<std::pair<std::string, PCellTree>> pairs;
         // The bound is inclusive on purpose: i runs from 0 to kMaxAdapterCommands, which makes
         // 1001 commands, one over the limit. The reply is expected to carry back only the first
         // 1000.
         for (int i = 0; i <= kMaxAdapterCommands; ++i)
           pairs.emplace_back("TFRDC_Beep", CommandRecord(TFRDC_Beep()));
         return ToDevice(kDefaultDeviceKind, ListRecord(pairs));
       },
       "Слишком много команд устройства в записи: 1001 (не более 1000)", kMaxAdapterCommands},
      {"damaged command record",
       [] { return ToDevice(kDefaultDeviceKind, ListRecord({{"TFRDC_Beep", nullptr}})); },
       "Поле 2 команды устройства: ожидается запись команды", 1},
      {"field of the wrong kind",
       [] {
         // Child 1 of the outer record is a proper integer; the string sits in child 1 of the
         // nested record 3, where the password command expects an integer. The reason's "Поле 1"
         // is therefore the nested field.
         TObjMaker record(TObjMaker::CreateNew);
         record.WriteInteger(1, -1);
         record.EnterChild(3);
         record.WriteString(1, "пароль");
         return ToDevice(kDefaultDeviceKind,
                         ListRecord({{"TFRDC_SetPassword", record.DetachTree(true)}}));
       },
       "Поле 1 команды устройства: ожидается целое", 1},
      {"another code",
       [] { return RequestBlock(5, nullptr); }, "Неизвестный код команды: 5", 0},
      {"body that is no record",
       [] { return RequestBlock(kCmdToDevice, StringToCell("тело")); },
       "Повреждённый запрос: тело запроса не является записью", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TCellHolder request(c.request());
    const TReply reply = ReadReply(server.Answer(request.get()));
    // The reply carries the device code even when the request came with another one, such as 5.
    EXPECT_EQ(reply.Code, kCmdToDevice);
    EXPECT_TEXT_EQ(c.reason, reply.Text);
    ASSERT_EQ(static_cast<int>(reply.Commands.size()), c.commands);
    for (const std::string& command : reply.Commands) {
      // ReadReply joins name, code and text with spaces, so this one search checks both the -1 and
      // the reason.
      EXPECT_NE(command.find(" -1 " + c.reason), std::string::npos) << plat::AnsiToUtf8(command);
    }
  }
  // Nothing reached the register.
  EXPECT_EQ(EmulatorLog(), connected);
  // Blocks that are no request at all raise: the connection closes.
  const TCellHolder text(StringToCell("привет"));
  EXPECT_ANY_THROW(server.Answer(text.get()));
  const TCellHolder good(ToDevice(kDefaultDeviceKind, ListRecord({})));
  // The bytes are copied out first, so the damage is done to the copy and the tree held by good
  // stays whole.
  std::string bytes(reinterpret_cast<const char*>(good.get()), CellSize(good.get()));
  // XOR with a nonzero mask changes the byte whatever its value was, so the block is sure to
  // differ from the good one in both places.
  bytes[bytes.size() - 3] ^= 0x5A;
  bytes[8] ^= 0x7F;
  EXPECT_ANY_THROW(server.Answer(reinterpret_cast<PConstCell>(bytes.data())));
}

// A failed command does not stop the list: closing a cheque when none is open gives 75, and the
// string after it is still printed. The kind is sent in capitals and still finds the register
// started under kDefaultDeviceKind.
TEST_F(FrScriptTest, RequestRunsItsCommandsInOrder) {
  TDeviceAccessServer& server = StartServer();
  TFRDC_PRINTSTRING line;
  line.Text = "Строка";
  line.UseReceiptRibbon = true;
  const TCellHolder request(ToDevice(
      "ШТРИХ-М ФРК", ListRecord({{"TFRDC_WorkTest", CommandRecord(TFRDC_WorkTest())},
                                 {"TFRDC_CHEQUECLOSE", CommandRecord(TFRDC_CHEQUECLOSE())},
                                 {"TFRDC_PRINTSTRING", line.WriteToRecord()}})));
  const TReply reply = ReadReply(server.Answer(request.get()));
  // The record's own text stays empty although one command failed; that error is told only in the
  // command's result.
  EXPECT_EQ(reply.Text, "");
  EXPECT_EQ(reply.Commands,
            std::vector<std::string>({"TFRDC_WorkTest 0 Ошибок нет",
                                      "TFRDC_CHEQUECLOSE 75 Чек не открыт - операция невозможна",
                                      "TFRDC_PRINTSTRING 0 Ошибок нет"}));
  EXPECT_NE(Tape().find("Строка\n"), std::string::npos);
}

// What a peer does on the line: a broken header, a block cut off, silence and too many
// connections close that connection only; the server goes on serving.
TEST_F(FrScriptTest, MalformedFramesCloseOnlyTheirConnection) {
  TDeviceServerOptions options;
  // The limits are kept short so that the server gives up on a peer long before the client's own
  // 5000 ms read limit in closedByServer.
  options.IdleLimitMs = 300;
  options.BlockLimitMs = 500;
  options.MaxConnections = 3;
  TDeviceAccessServer& server = StartServer({{kDefaultDeviceKind, 1}}, options);
  const std::string host = HostOf(server);
  // The line is closed from the server's side: reading gives nothing within the bound.
  const auto closedByServer = [](TTransportClient& client) {
    // A null block means the server ended the connection; an exception while reading counts as not
    // closed.
    client.SetReadLimitMs(5000);
    try {
      return client.ReadBlock() == nullptr;
    } catch (const std::exception&) {
      return false;
    }
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::uint32_t huge = 0x7FFFFFFF;
  // A size of 2 is less than the four header bytes themselves.
  const std::uint32_t small = 2;
  // The cut-off header is built with an explicit length of 4 because it holds zero bytes: without
  // the length the string would end after its first byte. "Silence" sends nothing at all and
  // leaves the close to the server's limits.
  const Case cases[] = {
      {"header past the size bound", std::string(reinterpret_cast<const char*>(&huge), 4)},
      {"header below 4 bytes", std::string(reinterpret_cast<const char*>(&small), 4)},
      {"block cut off", std::string("\x40\x00\x00\x64", 4) + "abc"},
      {"silence", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTransportClient client;
    client.Connect(host);
    if (!c.bytes.empty()) ASSERT_TRUE(client.SendRaw(c.bytes.data(), c.bytes.size()));
    EXPECT_TRUE(closedByServer(client));
  }
  // Over the bound of connections one more is closed at once.
  std::vector<std::unique_ptr<TTransportClient>> held;
  // Three is options.MaxConnections; the clients are kept in the vector because a destroyed one
  // would give its place back.
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<TTransportClient>());
    held.back()->Connect(host);
  }
  // Gives the server time to take in the three connections before the fourth. It must stay below
  // the 300 ms idle limit, since the held clients are silent and would otherwise be dropped.
  plat::Sleep(100);
  TTransportClient extra;
  extra.Connect(host);
  EXPECT_TRUE(closedByServer(extra));
  // Frees the places, so that the clients below are not turned away by the connection bound.
  held.clear();
  // A peer gone in the middle of its request leaves the server serving.
  {
    TTransportClient gone;
    gone.Connect(host);
    const TCellHolder request(ToDevice(kDefaultDeviceKind, ListRecord({})));
    // Only half of the block is sent; the client is then destroyed at the closing brace, with the
    // rest never coming.
    gone.SendRaw(request.get(), CellSize(request.get()) / 2);
  }
  // Longer than the 300 ms idle limit, so the connections above have had time to end before the
  // last check.
  plat::Sleep(400);
  TFRDC_WorkTest test;
  // The port argument is 0 because the host text already carries the port.
  ExecuteDeviceCommand(host, 0, kDefaultDeviceKind, test);
  EXPECT_EQ(test.ResultCode(), 0);
}

// The program: a script's cheque through SHTRIHMFRK lands on the emulator's tape, and SIGTERM
// stops the server cleanly.
TEST_F(FrScriptTest, ServerProgramPrintsAScriptsCheque) {
  // Listening on port 0 makes the system pick a free port; its number is read, the socket is
  // closed, and the number goes into the program's settings.
  const plat::TSocket probe = plat::SocketListen(plat::LoopbackAddress(), 0, 1);
  ASSERT_NE(probe, plat::INVALID_SOCKET);
  const int port = plat::SocketLocalPort(probe);
  plat::SocketClose(probe);
  // The register is on port 3, so the cheque is looked for on Tape(3). The file is put in the
  // test's folder, which is also made the program's current directory.
  Put("krdevserver.ini", "[server]\r\nPort=" + std::to_string(port) +
                             "\r\nIdleTimeout=5\r\n[frk]\r\nport=3\r\n");
  const int output = ::open(SystemPath("out.txt").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(output, 0);
  plat::TProcessStartup startup;
  startup.CurrentDirectory = Path();
  startup.StdOutput = output;
  plat::TProcess server = plat::CreateProcess(test::kDeviceServerProgram, {}, startup);
  ::close(output);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  bool up = false;
  // Connect throws until the program listens, so it is tried up to 100 times with 100 ms between
  // tries, about 10 seconds in all.
  for (int i = 0; i < 100 && !up; ++i) {
    try {
      TTransportClient client;
      client.Connect(host);
      up = true;
    } catch (const std::exception&) {
      plat::Sleep(100);
    }
  }
  ASSERT_TRUE(up) << Get("out.txt");
  const std::vector<std::string> result =
      Items("$d := SHTRIHMFRK::CREATE(HOST: \"" + host +
            "\"); SHTRIHMFRK::FASTCHECK(DEVICE: $d, TOVAR: \"Кефир\", PRICE: 45.9, QUANTITY: 2, "
            "SUMM: 100, STR1: \"Сервер\")");
  ASSERT_EQ(result.size(), 6u);
  EXPECT_EQ(result[0], "1");
  // 45.9 × 2 = 91.80: the script's text of the number has a comma and no trailing zero, while the
  // tape shows a point and two digits.
  EXPECT_EQ(result[2], "91,8");
  EXPECT_NE(Tape(3).find("Кефир\n2.000 X 45.90  ОТД 0  =91.80\nСервер\nИТОГ =91.80\n"),
            std::string::npos)
      << plat::AnsiToUtf8(Tape(3));
  server.Terminate(5000);
  EXPECT_EQ(server.ExitCode(), 0);
  // The program's output is UTF-8 and is converted to engine text before it is searched.
  const std::string said = plat::Utf8ToAnsi(Get("out.txt"));
  EXPECT_NE(said.find("эмулятор регистратора"), std::string::npos) << plat::AnsiToUtf8(said);
  EXPECT_NE(said.find("Сервер устройств остановлен"), std::string::npos) << plat::AnsiToUtf8(said);
}

// Four clients print cheques at once through one server, on one register and on two: every
// cheque stands whole and in one piece on its tape.
class DeviceServerConcurrencyTest : public FrScriptTest {
 protected:
  // Needs a started server, as it takes the last one in Servers. Failures are gathered as text and
  // checked only after the join, because an exception leaving a thread's function would end the
  // whole test program.
  void PrintAtOnce(const std::vector<std::string>& kinds, int perClient) {
    const std::string host = HostOf(*Servers.back());
    std::vector<std::thread> clients;
    // Each thread writes only to its own element and the vector is never resized while they run,
    // so no lock is needed.
    std::vector<std::string> failures(4);
    for (int t = 0; t < 4; ++t) {
      // t is copied because the loop goes on changing it; the rest may be captured by reference
      // since every thread is joined before this method returns.
      clients.emplace_back([&, t] {
        for (int i = 0; i < perClient; ++i) {
          // The goods' name holds the client and the cheque's number, such as "Товар 2-3", so no
          // two cheques of a run share it. The amounts of 10000 come out as 1.00 on the tape.
          TFRDC_Salecheque cheque(1, 10000, 1, 10000,
                                  "Товар " + std::to_string(t) + "-" + std::to_string(i),
                                  "Клиент " + std::to_string(t), "", "", 0);
          try {
            // With two kinds, clients 0 and 2 take the first and 1 and 3 the second, which are the
            // client lists the two-register test expects.
            ExecuteDeviceCommand(host, 0, kinds[t % kinds.size()], cheque);
            if (cheque.ResultCode() != 0) failures[t] += cheque.ResultText() + "; ";
          } catch (const std::exception& e) {
            failures[t] += std::string(e.what()) + "; ";
          }
        }
      });
    }
    for (std::thread& client : clients) client.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  }
  // The tape's documents, each from its heading to the next.
  std::vector<std::string> Documents(int port) const {
    const std::string tape = Tape(port);
    const std::string mark = "*** ЭМУЛЯТОР ФР - НЕ ФИСКАЛЬНЫЙ ДОКУМЕНТ ***\n";
    std::vector<std::string> documents;
    for (std::size_t at = tape.find(mark); at != std::string::npos;) {
      // The search starts past the current heading, or it would find the same one again. With
      // headings at 0 and 200 the pieces are 0 to 199 and 200 to the end.
      const std::size_t next = tape.find(mark, at + mark.size());
      documents.push_back(tape.substr(at, next == std::string::npos ? std::string::npos : next - at));
      at = next;
    }
    return documents;
  }
  // Each document one whole cheque of one client; every client's cheques there once.
  void ExpectWholeCheques(int port, const std::vector<int>& clients, int perClient) {
    const std::vector<std::string> documents = Documents(port);
    EXPECT_EQ(documents.size(), clients.size() * perClient);
    std::set<std::string> seen;
    for (const std::string& document : documents) {
      // A second goods line in one document would mean that two clients' cheques ran into each
      // other.
      EXPECT_EQ(Count(document, "Товар "), 1) << plat::AnsiToUtf8(document);
      const std::size_t at = document.find("Товар ");
      ASSERT_NE(at, std::string::npos);
      const std::string goods = document.substr(at, document.find('\n', at) - at);
      // Takes the one character after the prefix, so client numbers must be single digits: "Товар
      // 2-3" gives "Клиент 2".
      const std::string client = "Клиент " + goods.substr(std::strlen("Товар "), 1) + "\n";
      // The lines are sought as one unbroken text, so a line of another cheque between them fails
      // the check.
      EXPECT_NE(document.find(goods + "\n1.000 X 1.00  ОТД 1  =1.00\n" + client + "ИТОГ =1.00\n"),
                std::string::npos)
          << plat::AnsiToUtf8(document);
      EXPECT_NE(document.find("КПК"), std::string::npos);
      seen.insert(goods);
    }
    // The set drops repeats: with 20 cheques, one printed twice in place of another would leave 19
    // names here though the document count was right.
    EXPECT_EQ(seen.size(), clients.size() * perClient);
  }
};

TEST_F(DeviceServerConcurrencyTest, FourClientsOnOneRegister) {
  StartServer();
  PrintAtOnce({kDefaultDeviceKind}, 5);
  ExpectWholeCheques(1, {0, 1, 2, 3}, 5);
}

TEST_F(DeviceServerConcurrencyTest, FourClientsOnTwoRegisters) {
  StartServer({{kDefaultDeviceKind, 1}, {"штрих-м фрк 2", 2}});
  PrintAtOnce({kDefaultDeviceKind, "штрих-м фрк 2"}, 5);
  // Two clients of five cheques each make ten documents on each tape.
  ExpectWholeCheques(1, {0, 2}, 5);
  ExpectWholeCheques(2, {1, 3}, 5);
}

}  // namespace
}  // namespace kr
