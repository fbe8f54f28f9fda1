/*
 * Checks the records that carry device commands and the client call that exchanges them with a
 * device server. The record tests pack a command or its body into a cell tree, read it back and
 * compare, then feed in damaged trees. The exchange tests run a one-shot server on its own thread:
 * the client call sends its list, the test's answer function builds a reply from the request, and
 * the results come back in the caller's list or as an exception. The captured request is written
 * on the server's thread, so a test reads it only after joining that thread.
 */
#include "runtime/server/cmd_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "fake_device_commands.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "raw_peer.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::TFakeDeviceCommand;
using test::TFakeDeviceCommandList;

PCellTree RecordOf(const TFakeDeviceCommandList& list) { return DeviceCommandsToRecord(list); }

// The elements of an initializer list are const, so each command is copied into a heap object of
// its own, which the list then owns.
TFakeDeviceCommandList ListOf(std::initializer_list<TFakeDeviceCommand> commands) {
  TFakeDeviceCommandList list;
  for (const TFakeDeviceCommand& command : commands) {
    list.Add(std::make_unique<TFakeDeviceCommand>(command));
  }
  return list;
}

// --- Records ------------------------------------------------------------------------------------

TEST(CmdRecord, RoundTripKeepsCodeBodyAndText) {
  struct TCase {
    std::int32_t code;
    const char* text;
    bool withBody;
  };
  // The cases cover a positive, a negative and a zero code, with the text and the body each
  // present and absent.
  const TCase cases[] = {
      {3, "", true},
      {3, "Текст команды", true},
      {-7, "без тела", false},
      {0, "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.code);
    const TCellHolder body(c.withBody ? TCmdBodyTodevice::PackToDeviceBody("ФР-1", nullptr)
                                      : nullptr);
    // The command gets a copy of the body, so that the holder's own tree is still there for the
    // comparison at the end. Without a body both sides of that comparison are null.
    const TCmd original(c.code, c.text, body ? CopyCell(body.get()) : nullptr);
    const TCellHolder record(original.AsRecord());
    const TCmd read(record.get());
    EXPECT_EQ(read.Code, c.code);
    EXPECT_TEXT_EQ(c.text, read.Text);
    EXPECT_TRUE(SameCell(read.Body, body.get()));
  }
}

TEST(CmdRecord, BodyRoundTripKeepsDeviceAndCommands) {
  const TFakeDeviceCommandList list = ListOf({{"чек", 0, ""}, {"отчет", 5, "нет бумаги"}});
  const TCmdBodyTodevice original("Касса 1", RecordOf(list));
  const TCellHolder record(original.AsRecord());
  const TCmdBodyTodevice read(record.get());
  EXPECT_TEXT_EQ("Касса 1", read.DeviceName);
  EXPECT_TRUE(SameCell(read.Commands, original.Commands));

  // The commands are also taken straight from the body's record, without building a body object
  // first. Item counts from one, so Item(2) is the second command, the one with code 5.
  const TCellHolder commands(TCmdBodyTodevice::CommandsOfBody(record.get()));
  TFakeDeviceCommandList back;
  DeviceCommandsFromRecord(back, commands.get());
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_TEXT_EQ("отчет", back.Item(2).Payload);
  EXPECT_EQ(back.Item(2).ResultCode(), 5);
  EXPECT_TEXT_EQ("нет бумаги", back.Item(2).ResultText());
}

TEST(CmdRecord, DamagedRecordsRaiseAndNilReadsEmpty) {
  // A null record is no error: it reads as a command with code 0 and no body.
  const TCmd empty(nullptr);
  EXPECT_EQ(empty.Code, 0);
  EXPECT_EQ(empty.Body, nullptr);

  const TCellHolder good(TCmd(3, "x", nullptr).AsRecord());
  const TCellHolder notATree(StringToCell("client"));
  // The damage is done to a copy. The other bad record is an intact cell of the wrong kind, a
  // string where a tree is expected, and both constructors must refuse both.
  TCellHolder badReference(CopyCell(good.get()));
  StoreLE32(reinterpret_cast<std::uint8_t*>(badReference.get()) + 4, 0x7FFF);  // root outside
  for (PConstCell record : std::initializer_list<PConstCell>{notATree.get(), badReference.get()}) {
    EXPECT_THROW(TCmd{record}, EKRException);
    EXPECT_THROW(TCmdBodyTodevice{record}, EKRException);
  }
}

// --- The exchange against a device server ---------------------------------------------------------

// A device server for one exchange: reads the request block, hands the request to the test's
// answer and sends what it returns (nothing: closes without a reply).
class TFakeDeviceServer {
 public:
  using TAnswer = std::function<PCellTree(const TCmd& request)>;

  // The thread starts in the constructor's body, when all members already exist, and works through
  // this. It serves a single connection, so every exchange needs a server of its own.
  explicit TFakeDeviceServer(TAnswer answer) : Answer(std::move(answer)) {
    Thread = std::thread([this] {
      test::TPeerConnection connection = Peer.Accept();
      const test::TBytes block = connection.ReceiveBlock();
      // An empty block leaves Request null, which a test has to check before it reads the request.
      if (block.empty()) return;
      Request = std::make_unique<TCmd>(reinterpret_cast<PConstCell>(block.data()));
      const TCellHolder reply(Answer(*Request));
      if (!reply) return;
      connection.SendCell(reply.get());
      // Waits for the client to close its end, so that the reply is never cut off.
      connection.Receive(1);
    });
  }
  // Joins even when a failed assertion leaves the test early; destroying a thread that is still
  // joinable would terminate the process.
  ~TFakeDeviceServer() { Finish(); }
  // Waits for the exchange to end; Request is then safe to read.
  void Finish() {
    // The check lets a test call Finish itself and the destructor call it again.
    if (Thread.joinable()) Thread.join();
  }

  test::TRawPeer Peer;
  TAnswer Answer;
  std::unique_ptr<TCmd> Request;
  std::thread Thread;
};

// The reply a device server makes: the request's commands with the given results.
PCellTree ReplyWithResults(const TCmd& request, std::vector<std::pair<int, std::string>> results,
                           std::int32_t code = kCmdToDevice) {
  const TCmdBodyTodevice body(request.Body);
  TFakeDeviceCommandList list;
  DeviceCommandsFromRecord(list, body.Commands);
  // Stops at the shorter of the two: commands beyond the results keep what they came with, and
  // surplus results are dropped. With three commands and two results, the third command goes back
  // as it was sent.
  for (std::size_t i = 0; i < results.size() && i < list.Items.size(); ++i) {
    list.Items[i]->Code = results[i].first;
    list.Items[i]->Text = results[i].second;
  }
  return TCmd(code, "", TCmdBodyTodevice(body.DeviceName, RecordOf(list)).AsRecord()).AsRecord();
}

TEST(DeviceExchange, CommandsComeBackWithTheirResults) {
  TFakeDeviceServer server([](const TCmd& request) {
    return ReplyWithResults(request, {{0, "готово"}, {0, "напечатано"}});
  });
  TFakeDeviceCommandList list = ListOf({{"открыть"}, {"печать"}});
  // Without a port in the address the preset port serves.
  ExecuteDeviceCommands("127.0.0.1", server.Peer.Port, "ФР", true, list);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_TEXT_EQ("напечатано", list.Item(2).ResultText());
  EXPECT_TRUE(list.Item(1).Succeeded());

  server.Finish();
  ASSERT_TRUE(server.Request);
  EXPECT_EQ(server.Request->Code, kCmdToDevice);
  EXPECT_TEXT_EQ("", server.Request->Text);
  const TCmdBodyTodevice sent(server.Request->Body);
  EXPECT_TEXT_EQ("ФР", sent.DeviceName);
  TFakeDeviceCommandList sentList;
  DeviceCommandsFromRecord(sentList, sent.Commands);
  ASSERT_EQ(sentList.GetCount(), 2);
  EXPECT_TEXT_EQ("открыть", sentList.Item(1).Payload);
}

TEST(DeviceExchange, FailuresOfTheReply) {
  struct TCase {
    const char* name;
    TFakeDeviceServer::TAnswer answer;
    bool check;
    const char* expected;  // nullptr: no error
  };
  // With the check on, the first nonzero code decides the error: of 0, 5 and 7 the text is that of
  // 5. A negative code counts as a failure too.
  const TCase cases[] = {
      {"first failed command with check",
       [](const TCmd& r) { return ReplyWithResults(r, {{0, ""}, {5, "Нет бумаги"}, {7, "x"}}); },
       true, "5: Нет бумаги"},
      {"failed command without check",
       [](const TCmd& r) { return ReplyWithResults(r, {{0, ""}, {5, "Нет бумаги"}}); }, false,
       nullptr},
      {"negative result code", [](const TCmd& r) { return ReplyWithResults(r, {{-1, "сбой"}}); },
       true, "-1: сбой"},
      {"unknown reply code",
       [](const TCmd& r) { return ReplyWithResults(r, {}, 4); }, true,
       "Неизвестный код команды в ответе сервера: 4"},
      {"server closes without a reply", [](const TCmd&) -> PCellTree { return nullptr; }, true,
       "Разрыв соединения"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeDeviceServer server(c.answer);
    TFakeDeviceCommandList list = ListOf({{"a"}, {"b"}, {"c"}});
    if (c.expected) {
      // The peer's address carries its own port here, so the preset port 1 plays no part.
      EXPECT_THROW_MSG(ExecuteDeviceCommands(server.Peer.Address(), 1, "ФР", c.check, list),
                       EKRException, c.expected);
    } else {
      EXPECT_NO_THROW(ExecuteDeviceCommands(server.Peer.Address(), 1, "ФР", c.check, list));
      // Without the check the failure is still there for the caller to read, in the command's
      // result.
      EXPECT_EQ(list.Item(2).ResultCode(), 5);
    }
  }
}

// A device server that takes the request and never answers is not waited for without end: the
// exchange ends in a clear error once the reply limit has passed.
TEST(DeviceExchange, AServerThatNeverAnswersEndsInAnError) {
  std::promise<void> released;
  // The answer is stored in a std::function, which needs a copyable callable; a shared future can
  // be copied, a plain one cannot.
  std::shared_future<void> release = released.get_future().share();
  TFakeDeviceServer server([release](const TCmd&) -> PCellTree {
    // The wait is bounded, so the server's thread ends even if the test never reaches the release.
    release.wait_for(std::chrono::seconds(30));
    return nullptr;
  });
  TFakeDeviceCommandList list = ListOf({{"печать"}});
  EXPECT_THROW_MSG(ExecuteDeviceCommands(server.Peer.Address(), 1, "ФР", true, list, 300),
                   EKRException, "Нет ответа за 300 мс");
  // Must come before the server's destructor, which joins the thread; without it that join would
  // last for the rest of the 30 seconds.
  released.set_value();
}

TEST(DeviceExchange, OneCommandTakesOverTheReturnedOne) {
  TFakeDeviceServer server([](const TCmd& r) { return ReplyWithResults(r, {{9, "занято"}}); });
  TFakeDeviceCommand command("запрос");
  // No check: a failed result comes back in the command instead of raising.
  ExecuteDeviceCommand(server.Peer.Address(), 1, "ФР", command);
  EXPECT_TEXT_EQ("запрос", command.Payload);
  EXPECT_EQ(command.ResultCode(), 9);
  EXPECT_TEXT_EQ("занято", command.ResultText());
}

TEST(DeviceExchange, ReplyWithoutExactlyOneCommandRaises) {
  // One command is sent, so these edits give replies with none and with two, the counts on either
  // side of the only one accepted.
  const std::function<void(TFakeDeviceCommandList&)> edits[] = {
      [](TFakeDeviceCommandList& list) { list.Items.clear(); },
      [](TFakeDeviceCommandList& list) { list.Add(std::make_unique<TFakeDeviceCommand>("лишняя")); },
  };
  for (const auto& edit : edits) {
    TFakeDeviceServer server([&](const TCmd& request) {
      const TCmdBodyTodevice body(request.Body);
      TFakeDeviceCommandList list;
      DeviceCommandsFromRecord(list, body.Commands);
      edit(list);
      // The reply code is the right one, so that the number of commands alone causes the error.
      return TCmd(kCmdToDevice, "", TCmdBodyTodevice(body.DeviceName, RecordOf(list)).AsRecord())
          .AsRecord();
    });
    TFakeDeviceCommand command("запрос", 0, "");
    EXPECT_THROW_MSG(ExecuteDeviceCommand(server.Peer.Address(), 1, "ФР", command), EKRException,
                     "Команда не выполнена сервером.");
    // The failed exchange leaves the caller's command without a result text.
    EXPECT_TEXT_EQ("", command.ResultText());
  }
}

TEST(DeviceExchange, UnreachableServerRaisesConnectText) {
  test::TRawPeer peer;
  const std::string address = peer.Address();
  // The address is taken while the peer still listens; afterwards nothing accepts on that port and
  // the connection itself fails.
  peer.StopListening();
  TFakeDeviceCommandList list = ListOf({{"a"}});
  EXPECT_THROW_MSG(ExecuteDeviceCommands(address, 1, "ФР", true, list), EKRException,
                   "Connect\rСервер по указанному адресу не доступен (10061)");
}

}  // namespace
}  // namespace kr
