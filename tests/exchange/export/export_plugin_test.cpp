// The export plug-in's channel: the command table refuses faulty requests and callers before any
// handler runs; the wire bytes of a whole export (the scheme's call, the class header and row
// posts, the answer) over a live store stay as tests/exchange/golden/export_commands.txt pins
// them (KR_UPDATE_GOLDEN=1 writes the file anew); an ordinary user is refused at the door and
// nothing is read or posted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/export/export_plugin.h"
#include "exchange/export/export_scheme.h"
#include "exchange/tables/table_driver.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "grid/grid_fixture.h"
#include "runtime/base/common_types.h"
#include "runtime/transport/transport.h"
#include "support/build_paths.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

using TField = std::function<void(TObjMaker&, int)>;
// The field number stays open until the request is built, so one helper serves whichever position
// a case puts it in. The value is copied into the lambda.
TField Int(std::int32_t value) {
  return [value](TObjMaker& m, int n) { m.WriteInteger(n, value); };
}
// Holds the pointer, not a copy of the text: pass a literal or something else that outlives the
// case table.
TField Str(const char* text) {
  return [text](TObjMaker& m, int n) { m.WriteString(n, text); };
}
// The record is built when the lambda runs, so two requests made from one case would not share a
// cell.
TField Tree() {
  return [](TObjMaker& m, int n) {
    TObjMaker record(TObjMaker::CreateNew);
    record.WriteString(1, "x");
    m.WriteCell(n, record.DetachTree(true));
  };
}

// Members keep their defaults; the cases below rely on this counting as a caller who has not
// logged in.
const TCommandCaller kBeforeLogin{};
const TCommandCaller kUser{.Authorised = true, .Kind = lkUser};
const TCommandCaller kDesigner{.Authorised = true, .Kind = lkDesigner};
const TCommandCaller kAdmin{.Authorised = true, .Kind = lkAdministrator};
const TCommandCaller kSystem{.Authorised = true, .Kind = lkSystem};

// The table is asked directly, with no plug-in object and no transport, so a refusal seen here
// cannot have come from a handler.
TEST(ExportCommands, FaultyRequestsAndCallersAreRefusedBeforeTheHandler) {
  const TCommandTable& table = TAppExportPlugin::ExportCommands();
  // Each case breaks a single rule and is otherwise admissible, so the expected reason does not
  // depend on the order in which the table makes its checks. A new case should keep to that.
  const struct {
    const char* Name;
    int Command;
    std::vector<TField> Fields;
    TCommandCaller Caller;
    TCommandRefusal Reason;
  } cases[] = {
      {"scheme from an ordinary user", 1, {Tree()}, kUser, crCaller},
      {"scheme before login", 1, {Tree()}, kBeforeLogin, crCaller},
      {"scheme missing", 1, {}, kDesigner, crMissing},
      {"scheme as a number", 1, {Int(1)}, kDesigner, crKind},
      {"scheme as a text", 1, {Str("схема")}, kAdmin, crKind},
      {"scheme with an extra field", 1, {Tree(), Int(2)}, kDesigner, crExtra},
      {"class header before login", 2, {Int(1), Int(5)}, kBeforeLogin, crCaller},
      {"class header without its count", 2, {Int(1)}, kSystem, crMissing},
      {"class header with a text number", 2, {Str("1"), Int(5)}, kSystem, crKind},
      {"row as a text", 3, {Str("a"), Int(0)}, kSystem, crKind},
      {"row without its position", 3, {Tree()}, kSystem, crMissing},
      {"row with an extra field", 3, {Tree(), Int(0), Int(1)}, kSystem, crExtra},
      {"unknown number", 4, {}, kSystem, crUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TObjMaker request(TObjMaker::CreateNew);
    // List index 0 becomes field 1: {Tree(), Int(2)} writes the tree to field 1 and the number 2
    // to field 2, which is the extra field for command 1.
    for (std::size_t i = 0; i < c.Fields.size(); ++i) c.Fields[i](request, static_cast<int>(i) + 1);
    // A plain try block is used because the reason and the command number inside the exception are
    // compared as well. An admitted request is a non-fatal failure, so the remaining cases still
    // run.
    try {
      table.Check(c.Command, request, c.Caller);
      ADD_FAILURE() << "admitted";
    } catch (const ECommandRefused& refused) {
      EXPECT_EQ(refused.Reason, c.Reason) << Utf8(refused.Message);
      EXPECT_EQ(refused.Command, c.Command);
    }
  }
  // Admitted: the scheme from a designer, an administrator or the own process; the posts from
  // any authorised caller.
  const struct {
    int Command;
    std::vector<TField> Fields;
    TCommandCaller Caller;
  } admitted[] = {
      {1, {Tree()}, kDesigner}, {1, {Tree()}, kAdmin},          {1, {Tree()}, kSystem},
      {2, {Int(1), Int(0)}, kUser}, {3, {Tree(), Int(0)}, kUser},
  };
  for (const auto& a : admitted) {
    TObjMaker request(TObjMaker::CreateNew);
    for (std::size_t i = 0; i < a.Fields.size(); ++i) a.Fields[i](request, static_cast<int>(i) + 1);
    EXPECT_NO_THROW(table.Check(a.Command, request, a.Caller)) << a.Command;
  }
  // This question takes a command number alone, without a request or a caller, and so has to agree
  // with the crCaller cases above.
  EXPECT_FALSE(table.AdmitsBeforeLogin(1));
  EXPECT_FALSE(table.AdmitsBeforeLogin(2));
  EXPECT_FALSE(table.AdmitsBeforeLogin(3));
}

// A transport that keeps every block it sends, and answers the caller it is told.
struct TRecordingTransport : TCustomTransport {
  // The bytes are copied out with an explicit length, so zero bytes inside a block survive and the
  // record does not depend on how long the sender keeps the block.
  void SendPacket(PCellTree& block, std::uint32_t) override {
    Blocks.emplace_back(reinterpret_cast<const char*>(block), CellSize(block));
  }
  // Read from a plain member, so a test can change who is calling at any moment before it
  // dispatches.
  TCommandCaller RequestCaller() const override { return Caller; }
  // A sent block as a cell in hexadecimal.
  static std::string Hex(const std::string& bytes) {
    // A block starts with four bytes of header, the last of which is handed on as the cell's kind;
    // the data follows. A block of 20 bytes gives 16 bytes of data. Fewer than four bytes would
    // make the size subtraction wrap round.
    TCellHolder cell(MakeCell(static_cast<std::uint8_t>(bytes[3]), bytes.data() + 4,
                              bytes.size() - 4));
    return CellToHex(cell.get());
  }
  std::vector<std::string> Blocks;
  // A designer may send the scheme, so a test sets this member only when it wants a refusal.
  TCommandCaller Caller{.Authorised = true, .Kind = lkDesigner};
};

class ExportChannelTest : public GridTest {
 protected:
  void SetUp() override {
    RegisterTableDriverClasses();
    GridTest::SetUp();
    // A fatal assertion in the base SetUp merely returns from that function. Without this check
    // the plug-in would be opened over a fixture that was not fully set up.
    if (HasFatalFailure()) return;
    Plugin = std::make_unique<TAppExportPlugin>();
    // The plug-in posts through the same transport that dispatches the request to it, which is why
    // headers, rows and answer all end up in Server.Blocks in the order sent.
    Plugin->OpenChannel(&Server);
  }
  void TearDown() override {
    // The plug-in goes first, while the transport it was opened on and the base fixture's store
    // still exist.
    Plugin.reset();
    GridTest::TearDown();
  }

  // The scheme's call as a client sends it (recorded), then dispatched at the server's end.
  void CallScheme(TExportDataScheme& scheme, std::uint32_t callId) {
    // This transport merely records. Nothing travels from it to Server; the bytes are carried over
    // by hand below.
    TRecordingTransport client;
    client.SendCommand(kExportChannel, kExportCmdScheme, false, "", false, callId,
                       {static_cast<PCell>(PackCellTree(scheme.Tree()))});
    // A failed ASSERT leaves this helper, not the test that called it, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(client.Blocks.size(), 1u);
    // Copied to a member because the client is gone on return, while the golden test still prints
    // the request afterwards.
    Request = client.Blocks[0];
    Server.DispatchPacket(reinterpret_cast<PConstCellTree>(Request.data()));
  }

  // Declared before Plugin, so that it is destroyed after it even if TearDown has not reset the
  // plug-in.
  TRecordingTransport Server;
  std::unique_ptr<TAppExportPlugin> Plugin;
  std::string Request;
};

TEST_F(ExportChannelTest, AnExportKeepsItsWireBytes) {
  TExportDataScheme scheme;
  scheme.SetFolder("out");
  const int clients = scheme.AddClass(TOMTypeAddr(Model.Client), "Клиенты");
  scheme.AddAttr(clients, NameAddr(), "Имя");
  scheme.AddAttr(clients, ActiveAddr(), "Активен");
  ASSERT_NO_FATAL_FAILURE(CallScheme(scheme, 7));
  // The class header, one row per client, the answer.
  ASSERT_EQ(Server.Blocks.size(), static_cast<std::size_t>(kGridClients + 2));

  // The text has two lines per block: a "# " line naming it, then its hexadecimal bytes after ">"
  // for the request or "<" for what the server sent.
  std::string seen = "# 1 scheme\n> " + TRecordingTransport::Hex(Request) + "\n";
  for (std::size_t i = 0; i < Server.Blocks.size(); ++i) {
    // The name comes from the position alone: first is the header, last the answer, the rest rows.
    // The block count asserted above is what makes this hold.
    const char* what = i == 0 ? "# 2 class header" : i + 1 == Server.Blocks.size() ? "# answer" : "# 3 row";
    seen += std::string(what) + "\n< " + TRecordingTransport::Hex(Server.Blocks[i]) + "\n";
  }
  const std::string golden = std::string(kExchangeGoldenDir) + "/export_commands.txt";
  // It is enough that the variable exists; even "0" rewrites the file. The run then ends as
  // skipped, since nothing was compared.
  if (std::getenv("KR_UPDATE_GOLDEN")) {
    std::ofstream out(golden, std::ios::binary);
    out << seen;
    // Flushing here brings a write error out before the run is reported as written.
    ASSERT_TRUE(out.flush()) << golden;
    GTEST_SKIP() << "written " << golden;
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  // The parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream expectedLines(expected), seenLines(seen);
  std::string want, got, name;
  int line = 0;
  while (std::getline(expectedLines, want)) {
    ++line;
    // The last name line is remembered, so a difference in the bytes is reported with the block it
    // belongs to.
    if (want.rfind("# ", 0) == 0) name = want;
    // Running out of lines stops the test, while a differing line does not, so one run shows the
    // differences in several blocks.
    ASSERT_TRUE(std::getline(seenLines, got)) << name;
    EXPECT_EQ(want, got) << name << " (line " << line << ")";
  }
  EXPECT_FALSE(std::getline(seenLines, got)) << "more blocks than the golden file holds";
}

TEST_F(ExportChannelTest, AnOrdinaryUserIsRefusedAtTheDoorAndNothingIsPosted) {
  TExportDataScheme scheme;
  scheme.AddClass(TOMTypeAddr(Model.Client), "Клиенты");
  scheme.AddAttr(1, NameAddr(), "Имя");
  // Set before the call, because the caller is asked for during dispatch. The scheme itself names
  // a real class and attribute, leaving the caller as the cause of the refusal.
  Server.Caller = {.Authorised = true, .Kind = lkUser};
  Server.SetAnswerErrors(true);
  ASSERT_NO_FATAL_FAILURE(CallScheme(scheme, 3));
  // Only the answer goes back, carrying the refusal.
  ASSERT_EQ(Server.Blocks.size(), 1u);
  TObjMaker reader(TObjMaker::CreateOn, reinterpret_cast<PCellTree>(Server.Blocks[0].data()), false);
  // A fragment is matched, so the rest of the message may be reworded.
  EXPECT_NE(reader.ReadString(kMsgError).find("недоступна"), std::string::npos)
      << Utf8(reader.ReadString(kMsgError));
}

TEST_F(ExportChannelTest, ABadSchemeFromADesignerIsAnErrorOfTheCallWithNothingPosted) {
  TExportDataScheme scheme;
  // The default designer passes the command table, so this error arises later, in the handling.
  // The message counts by place in the scheme: class 1, not type 10.
  scheme.AddClass(TOMTypeAddr(10), "Строки");
  Server.SetAnswerErrors(true);
  ASSERT_NO_FATAL_FAILURE(CallScheme(scheme, 4));
  ASSERT_EQ(Server.Blocks.size(), 1u) << "the answer alone";
  TObjMaker reader(TObjMaker::CreateOn, reinterpret_cast<PCellTree>(Server.Blocks[0].data()), false);
  EXPECT_TEXT_EQ("Схема экспорта: класс 1 не является классом пользователя",
                 reader.ReadString(kMsgError));
}

TEST_F(ExportChannelTest, AnUnknownCommandIsLoggedAndIgnored) {
  TObjMaker request(TObjMaker::CreateNew);
  // Called past the command table, which would refuse an unknown number itself, in order to reach
  // the plug-in's own treatment of one.
  EXPECT_NO_THROW(Plugin->HandleCommand(42, request, nullptr));
  EXPECT_TRUE(Server.Blocks.empty());
}

}  // namespace
}  // namespace kr::test
