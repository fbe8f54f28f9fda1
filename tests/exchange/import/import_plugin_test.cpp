// The import plug-in's channel "DP_DataImport": the command table refuses faulty requests and
// callers before any handler runs; the wire bytes of commands 4 and 5 over a live store stay as
// tests/exchange/golden/import_commands.txt pins them (KR_UPDATE_GOLDEN=1 writes the file anew);
// command 4 runs only what the import builds and refuses anything else whole, nothing written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "data/actions/object_actions.h"
#include "data/actions/value_actions.h"
#include "data/transactions/transactions.h"
#include "data/values/atom_values.h"
#include "import_fixture.h"
#include "runtime/base/common_types.h"
#include "runtime/transport/transport.h"
#include "support/build_paths.h"

namespace kr::test {
namespace import_plugin_test {

using TField = std::function<void(TObjMaker&, int)>;
// The returned closure holds the value but no field number: the caller passes the number, so a
// field's place in a list decides where it is written.
TField Int(std::int32_t value) {
  return [value](TObjMaker& m, int n) { m.WriteInteger(n, value); };
}
// The closure keeps the pointer, not a copy of the text, so the text must outlive it; the string
// literals passed below do.
TField Str(const char* text) {
  return [text](TObjMaker& m, int n) { m.WriteString(n, text); };
}
// Makes a small record with one text field and writes it as a cell. It has the kind that command 4
// asks for without being a transaction, which is enough for a check that runs before the handler.
TField Tree() {
  return [](TObjMaker& m, int n) {
    TObjMaker record(TObjMaker::CreateNew);
    record.WriteString(1, "x");
    m.WriteCell(n, record.DetachTree(true));
  };
}

// Sets no member, so it relies on the defaults of the caller type; the cases below expect this
// caller to be refused for both commands with crCaller.
const TCommandCaller kBeforeLogin{};
const TCommandCaller kUser{.Authorised = true, .Kind = lkUser};
const TCommandCaller kDesigner{.Authorised = true, .Kind = lkDesigner};
const TCommandCaller kAdmin{.Authorised = true, .Kind = lkAdministrator};

// Needs no store and no open channel: the static command table is asked directly, and a refusal is
// an ECommandRefused whose Reason tells what was wrong.
TEST(ImportCommands, FaultyRequestsAndCallersAreRefusedBeforeTheHandler) {
  const TCommandTable& table = TDataImportPlugin::ImportCommands();
  const struct {
    const char* Name;
    int Command;
    std::vector<TField> Fields;
    TCommandCaller Caller;
    TCommandRefusal Reason;
  } cases[] = {
      {"transaction from an ordinary user", 4, {Tree()}, kUser, crCaller},
      {"transaction before login", 4, {Tree()}, kBeforeLogin, crCaller},
      {"transaction as a text", 4, {Str("x")}, kDesigner, crKind},
      {"transaction as a number", 4, {Int(1)}, kAdmin, crKind},
      {"transaction with an extra field", 4, {Tree(), Int(2)}, kDesigner, crExtra},
      {"search before login", 5, {Int(40), Int(5), Int(0), Str("a")}, kBeforeLogin, crCaller},
      {"search without its key", 5, {Int(40), Int(5), Int(0)}, kUser, crMissing},
      {"search with a text class", 5, {Str("40"), Int(5), Int(0), Str("a")}, kUser, crKind},
      {"search with a number key", 5, {Int(40), Int(5), Int(0), Int(1)}, kUser, crKind},
      {"search with an extra field", 5, {Int(40), Int(5), Int(0), Str("a"), Int(1)}, kUser, crExtra},
      {"unknown number", 3, {}, kAdmin, crUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TObjMaker request(TObjMaker::CreateNew);
    // Fields are numbered from 1 while the vector counts from 0. The search without its key thus
    // fills fields 1 to 3 and leaves 4 empty, which gives crMissing.
    for (std::size_t i = 0; i < c.Fields.size(); ++i) c.Fields[i](request, static_cast<int>(i) + 1);
    try {
      table.Check(c.Command, request, c.Caller);
      // Reached when Check returns normally; without this line a faulty request that is let
      // through would pass the test unnoticed.
      ADD_FAILURE() << "admitted";
    } catch (const ECommandRefused& refused) {
      // The reason is compared, and the message is printed on a mismatch, so rewording a message
      // does not break these cases.
      EXPECT_EQ(refused.Reason, c.Reason) << Utf8(refused.Message);
    }
  }
  // The counterpart of the refusals. Command 4 passes even without fields, so an empty transaction
  // reaches the handler, while command 5 without its key does not.
  const struct {
    int Command;
    std::vector<TField> Fields;
    TCommandCaller Caller;
  } admitted[] = {
      {4, {Tree()}, kDesigner}, {4, {Tree()}, kAdmin}, {4, {}, kDesigner},
      {5, {Int(40), Int(5), Int(0), Str("a")}, kUser},
  };
  for (const auto& a : admitted) {
    TObjMaker request(TObjMaker::CreateNew);
    for (std::size_t i = 0; i < a.Fields.size(); ++i) a.Fields[i](request, static_cast<int>(i) + 1);
    EXPECT_NO_THROW(table.Check(a.Command, request, a.Caller)) << a.Command;
  }
  // This question is put with the command number alone, before there is a request to check; it
  // must agree with the crCaller cases for the caller before login.
  EXPECT_FALSE(table.AdmitsBeforeLogin(4));
  EXPECT_FALSE(table.AdmitsBeforeLogin(5));
}

// A transport that keeps every block it sends, and answers the caller it is told.
struct TRecordingTransport : TCustomTransport {
  // Copies the block's bytes, CellSize long, so that tests can read them after the sender is done
  // with the block. The block itself is neither freed nor replaced here.
  void SendPacket(PCellTree& block, std::uint32_t) override {
    Blocks.emplace_back(reinterpret_cast<const char*>(block), CellSize(block));
  }
  TCommandCaller RequestCaller() const override { return Caller; }
  // Rebuilds a cell from recorded bytes to print it: byte 3 is the kind and the content starts at
  // byte 4, so a block of 20 bytes gives a cell with 16 bytes of content. The text must hold at
  // least four bytes, or the size would wrap around.
  static std::string Hex(const std::string& bytes) {
    TCellHolder cell(MakeCell(static_cast<std::uint8_t>(bytes[3]), bytes.data() + 4, bytes.size() - 4));
    return CellToHex(cell.get());
  }
  std::vector<std::string> Blocks;
  // A designer by default, so that requests pass the door unless a test sets another caller.
  TCommandCaller Caller{.Authorised = true, .Kind = lkDesigner};
};

// Actions as a client may send them.
std::unique_ptr<TCustomTransactionAction> Create(std::int32_t idt, std::uint32_t id = 0) {
  auto action = std::make_unique<TActionCreateNewObject>();
  action->SetObjClass(idt);
  // Zero leaves the number of the new object open; the case that asks for a number of its own
  // passes 5000 and is refused.
  action->ObjID = id;
  return action;
}
// A nonzero step lengthens the address by a path behind the object, which is how the refused
// "object address with a path" is made.
std::unique_ptr<TCustomTransactionAction> Current(TObjId id, std::int32_t step = 0) {
  auto action = std::make_unique<TActionDObjSetCurrent>();
  auto address = TAtomDataAddr::CreateID(id);
  if (step) address->AddStepParts(static_cast<std::uint16_t>(step), 0, 0);
  action->SetObjAddr(std::move(address));
  return action;
}
std::unique_ptr<TCustomTransactionAction> Delete(TObjId id) {
  auto action = std::make_unique<TActionDObjDelete>();
  action->SetObjAddr(TAtomDataAddr::CreateID(id));
  return action;
}
// Returns the concrete type, not the base, so that a test can still change the action's own
// fields, such as OutFunc. Each number in idas becomes one path step, and the steps share the same
// element: {OrderClient, ClientName} gives a path of two steps.
std::unique_ptr<TActionSetAtomValue> SetRaw(std::vector<std::int32_t> idas, const TAtomValue& value,
                                            std::uint32_t element = 0) {
  auto action = std::make_unique<TActionSetAtomValue>();
  auto path = std::make_unique<TAtomPath>();
  for (std::int32_t ida : idas) path->AddStepParts(static_cast<std::uint16_t>(ida), element, 0);
  action->SetAttrPath(std::move(path));
  // The value goes in as bytes and a size, so one helper serves both texts and object references.
  action->SetRawValue(value.GetData(), static_cast<std::uint32_t>(value.GetDataSize()));
  return action;
}
std::unique_ptr<TCustomTransactionAction> SetText(std::int32_t ida, const char* text) {
  return SetRaw({ida}, *TAtomString::CreateStr(text));
}
// A reference is written as the data address of the object it points to; the number need not exist
// in the store, which the refusal cases use.
std::unique_ptr<TCustomTransactionAction> SetRef(std::int32_t ida, TObjId id) {
  return SetRaw({ida}, *TAtomDataAddr::CreateID(id));
}

using TActions = std::vector<std::unique_ptr<TCustomTransactionAction>>;

// The packed transaction of the executed actions (and the session's).
PCellTree Packed(TActions executed, TActions session = {}) {
  // The two lists land in different parts of the transaction, the executed actions and those below
  // Session(), so a test can fill either one alone. With both empty the result is still a
  // transaction, just one without actions.
  auto transaction = TTransaction::CreateNew(0, 0);
  for (auto& action : executed) transaction->AddExecuted(*action, 0);
  for (auto& action : session) transaction->AddAction(transaction->Session(), *action, 0);
  std::unique_ptr<HDSPPtr> tree = transaction->TakeTree();
  return PackCellTree(tree->GetTree());
}

// Joins both ends of the channel over a live store: Send records a request on a short-lived client
// transport, dispatches those bytes at Server, where the served plug-in listens, and lays Answer
// over the block that comes back. The answer helpers read the latest Send, so at least one Send
// has to come before them.
class ImportChannelTest : public ImportStoreTest {
 protected:
  void SetUp() override {
    ImportStoreTest::SetUp();
    // A fatal assertion in the base SetUp leaves just that function, so it has to be asked for
    // here; otherwise the plug-in would be opened over a store that is not ready.
    if (HasFatalFailure()) return;
    // A refused command has to come back as a block too: Send throws when no answer is recorded,
    // and Error reads the text from that block.
    Server.SetAnswerErrors(true);
    Served = std::make_unique<TDataImportPlugin>();
    Served->OpenChannel(&Server);
    // The data side writes in the name of the application's logged-in user.
    Served->UserOverride = Plugin->SessionUser();
    ASSERT_NE(Served->UserOverride, 0u);
  }
  void TearDown() override {
    // The plug-in goes before the store its commands work on.
    Served.reset();
    ImportStoreTest::TearDown();
  }

  // A command as a client sends it (recorded), dispatched at the serving end; its answer record.
  TObjMaker& Send(int command, TCallParams params, std::uint32_t callId = 1) {
    // A fresh transport for each call, so its first block is this request.
    TRecordingTransport client;
    client.SendCommand(kImportChannel, command, false, "", false, callId, params);
    // The bytes are kept in Requests because they are dispatched from there and the golden test
    // prints them later.
    Requests.push_back(client.Blocks.at(0));
    const std::size_t before = Server.Blocks.size();
    Server.DispatchPacket(reinterpret_cast<PConstCellTree>(Requests.back().data()));
    // Dispatch has to answer before it returns, with exactly one block. No answer or a second one
    // ends the test here instead of letting it read an older answer.
    if (Server.Blocks.size() != before + 1) throw std::runtime_error("no answer");
    // Replaces the record of the previous Send, so a reference returned by an earlier call must
    // not be used after this.
    Answer = std::make_unique<TObjMaker>(TObjMaker::CreateOn,
                                         reinterpret_cast<PCellTree>(Server.Blocks.back().data()), false);
    return *Answer;
  }
  // Gives an empty text when the answer carries no error text, so an empty result can mean
  // success.
  std::string Error() const {
    PCell cell = Answer->CellAt(kMsgError);
    return CellKind(cell) == kCellStr ? CellToString(cell) : std::string();
  }
  // The answer's field, entered at the answer record.
  PCell AnswerField(int n) const {
    // Builds the path kMsgParams, then n, from the root of the answer. The route is allocated and
    // has to be freed by hand once the cell is found.
    TRoute route = RouteFromArray({static_cast<std::uint32_t>(kMsgParams), static_cast<std::uint32_t>(n)});
    PCell cell = Answer->CellAtPath(route);
    FreeRoute(route);
    return cell;
  }
  // Returns -1 for a missing field or one of another kind, which keeps it apart from 0, the
  // search's answer for "not found".
  std::int32_t AnswerInt(int n) const {
    PCell cell = AnswerField(n);
    return CellKind(cell) == kCellInt ? CellToInteger(cell) : -1;
  }
  std::string AnswerText(int n) const {
    PCell cell = AnswerField(n);
    return CellKind(cell) == kCellStr ? CellToString(cell) : std::string();
  }

  // What a refused transaction must leave as it was.
  struct TSnapshot {
    // Covers the numbers of the clients and orders and the names of the clients; a changed value
    // inside an order would not show here.
    std::vector<TObjId> Clients, Orders;
    std::vector<std::string> Names;
    friend bool operator==(const TSnapshot&, const TSnapshot&) = default;
  };
  TSnapshot Snapshot() const { return {Objects(Model.Client), Objects(Model.Order), ClientNames()}; }

  // Declared before Served, so it is destroyed after the plug-in that has its channel open on it.
  TRecordingTransport Server;
  std::unique_ptr<TDataImportPlugin> Served;
  // Send adds one request and one answer per call, so Requests[i] and Server.Blocks[i] belong
  // together.
  std::vector<std::string> Requests;
  std::unique_ptr<TObjMaker> Answer;
};

TEST_F(ImportChannelTest, TheCommandsKeepTheirWireBytes) {
  // The fields are class, attribute, element and key. The call numbers 5 and 6 are fixed because
  // they belong to the compared requests.
  Send(kImportCmdFind, {Model.Client, Model.ClientName, 0, std::string("Петров")}, 5);
  EXPECT_EQ(AnswerInt(1), static_cast<std::int32_t>(Model.Petrov))
      << TRecordingTransport::Hex(Server.Blocks.back()) << Utf8(Error());
  TActions row;
  row.push_back(Create(Model.Client));
  row.push_back(SetText(Model.ClientName, "Орлов"));
  Send(kImportCmdApply, {static_cast<PCell>(Packed(std::move(row)))}, 6);
  // Command 4 answers with the object's number in field 2 and an error text in field 3, so the
  // text is printed when the number is missing.
  ASSERT_GT(AnswerInt(2), 0) << Utf8(AnswerText(3));

  std::string seen;
  const char* names[] = {"# 5 search", "# 4 transaction"};
  // Writes a title line, then the request after "> " and its answer after "< ", for both commands
  // in the order they were sent.
  for (std::size_t i = 0; i < Requests.size(); ++i) {
    seen += std::string(names[i]) + "\n> " + TRecordingTransport::Hex(Requests[i]) + "\n< " +
            TRecordingTransport::Hex(Server.Blocks[i]) + "\n";
  }
  const std::string golden = std::string(kExchangeGoldenDir) + "/import_commands.txt";
  // Being set is enough, whatever the value. The test then ends as skipped, not passed, since
  // nothing was compared.
  if (std::getenv("KR_UPDATE_GOLDEN")) {
    std::ofstream out(golden, std::ios::binary);
    out << seen;
    // Flushing first makes a failed write show up in the stream's state before it is tested.
    ASSERT_TRUE(out.flush()) << golden;
    GTEST_SKIP() << "written " << golden;
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  // The extra parentheses keep this from being read as a function declaration.
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(expected, seen);
}

TEST_F(ImportChannelTest, ATransactionOfTheImportsShapeIsWrittenAsTheSessionsUser) {
  TActions create;
  create.push_back(Create(Model.Order));
  create.push_back(SetRef(Model.OrderClient, Model.Petrov));
  Send(kImportCmdApply, {static_cast<PCell>(Packed(std::move(create)))});
  // A missing number gives -1 and turns into a huge object number here; the assertion below stops
  // the test before it is used.
  const TObjId order = static_cast<TObjId>(AnswerInt(2));
  ASSERT_GT(AnswerInt(2), 0) << Utf8(AnswerText(3));
  EXPECT_EQ(Ref(order, Model.OrderClient), Model.Petrov);

  TActions over;
  over.push_back(Current(Model.Petrov));
  over.push_back(SetText(Model.ClientName, "Петров-Водкин"));
  Send(kImportCmdApply, {static_cast<PCell>(Packed(std::move(over)))});
  // An overwriting transaction answers with the number of the existing object, not a new one.
  EXPECT_EQ(AnswerInt(2), static_cast<std::int32_t>(Model.Petrov)) << Utf8(AnswerText(3));
  EXPECT_TEXT_EQ("Петров-Водкин", Text(Model.Petrov, Model.ClientName));

  // An empty request is logged and answered with 0.
  Send(kImportCmdApply, {});
  EXPECT_EQ(AnswerInt(2), 0);
  const std::vector<std::string> log = Lines("DataImport");
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "получен пустой транзакционный объект. Это ошибка. но исполнение продолжается"),
            log.end());
}

// Each case spoils one thing, mostly in an otherwise usable transaction, and expects the exact
// message, so a refusal for some other reason fails as well. Actions are counted from 1 in the
// messages.
TEST_F(ImportChannelTest, Command4RefusesEveryActionItMustNotRunAndWritesNothing) {
  // Actions are held by unique_ptr and cannot be copied out of an initializer list, so they are
  // pushed one by one; the fold keeps the argument order, on which the numbers in the messages
  // depend.
  const auto actions = [](auto... made) {
    TActions list;
    (list.push_back(std::move(made)), ...);
    return list;
  };
  // Hides a deletion below an action that is accepted by itself.
  const auto withSub = [this] {
    auto create = Create(Model.Client);
    create->SubActions().Add(Delete(Model.Petrov));
    return create;
  };
  auto badFunctional = SetRaw({Model.ClientName}, *TAtomString::CreateStr("x"));
  // The path and value stay valid, so the functional alone is the reason for the refusal.
  badFunctional->OutFunc = 3;
  TActions session;
  session.push_back(Delete(Model.Petrov));
  struct TCase {
    const char* Name;
    TActions Executed;
    TActions Session;
    std::string Error;
  };
  std::vector<TCase> cases;
  cases.push_back({"no actions", {}, {}, "нет действий"});
  cases.push_back({"a standard type", actions(Create(10)), {}, "класс не является классом пользователя"});
  cases.push_back({"an unknown type", actions(Create(99999)), {}, "класс не является классом пользователя"});
  cases.push_back({"an object number asked for", actions(Create(Model.Client, 5000)), {}, "номер нового объекта задан"});
  cases.push_back({"values without an object", actions(SetText(Model.ClientName, "x")), {},
                   "первое действие не создает объект и не делает его текущим"});
  cases.push_back({"a deletion", actions(Delete(Model.Petrov)), {},
                   "первое действие не создает объект и не делает его текущим"});
  cases.push_back({"a missing object made current", actions(Current(99999)), {},
                   "объект не найден среди объектов классов пользователя"});
  cases.push_back({"an object address with a path", actions(Current(Model.Petrov, Model.ClientName)), {},
                   "неверный адрес объекта"});
  cases.push_back({"an attribute the class lacks", actions(Create(Model.Client), SetText(999, "1")), {},
                   "действие 2: атрибут не принадлежит классу"});
  cases.push_back({"a standard attribute", actions(Current(Model.Petrov), SetText(2, "x")), {},
                   "действие 2: атрибут не принадлежит классу"});
  // The path leads from the order through its client to the client's name, so it would write into
  // an object other than the one being created.
  cases.push_back({"a path of two steps",
                   actions(Create(Model.Order), SetRaw({Model.OrderClient, Model.ClientName}, *TAtomString::CreateStr("x"))),
                   {}, "действие 2: путь атрибута не из одного шага"});
  cases.push_back({"an element", actions(Create(Model.Client), SetRaw({Model.ClientName}, *TAtomString::CreateStr("x"), 1)),
                   {}, "действие 2: неверный шаг пути"});
  cases.push_back({"a list", actions(Current(Model.Petrov), SetRef(Model.ClientOrders, Model.IvanovOrders[0])), {},
                   "действие 2: атрибут не является одиночным"});
  cases.push_back({"an outgoing functional", actions(Create(Model.Client), std::move(badFunctional)), {},
                   "действие 2: функционал записи не допускается"});
  // AllGroup exists but is no client; it gets the same message as the number 99999, which does not
  // exist.
  cases.push_back({"a reference to another class", actions(Create(Model.Order), SetRef(Model.OrderClient, Model.AllGroup)),
                   {}, "действие 2: ссылка на объект другого класса"});
  cases.push_back({"a reference to nothing", actions(Create(Model.Order), SetRef(Model.OrderClient, 99999)), {},
                   "действие 2: ссылка на объект другого класса"});
  // The creation is action 1 and the text action 2, so the deletion is reported as action 3: the
  // check goes on past a good start.
  cases.push_back({"a deletion after the values",
                   actions(Create(Model.Client), SetText(Model.ClientName, "x"), Delete(Model.Petrov)), {},
                   "действие 3 не устанавливает значение атрибута"});
  cases.push_back({"a second object", actions(Create(Model.Client), Create(Model.Client)), {},
                   "действие 2 не устанавливает значение атрибута"});
  cases.push_back({"sub-actions", actions(withSub()), {}, "действие 1 имеет вложенные действия"});
  cases.push_back({"session actions", actions(Create(Model.Client)), std::move(session),
                   "действия сессии не допускаются"});

  // Taken once before the loop, so every case is compared with the untouched store.
  const TSnapshot before = Snapshot();
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both lists are moved out, so a case can be sent once.
    Send(kImportCmdApply, {static_cast<PCell>(Packed(std::move(c.Executed), std::move(c.Session)))});
    EXPECT_TEXT_EQ("Транзакция импорта: " + c.Error, AnswerText(3));
    // A refusal carries no object number at all, unlike the empty request, which is answered with
    // 0.
    EXPECT_EQ(AnswerField(2), nullptr);
    EXPECT_TRUE(Snapshot() == before) << "nothing is written";
  }
  // Bytes that are no transaction.
  for (PCell junk : {static_cast<PCell>([] {
                       TObjMaker record(TObjMaker::CreateNew);
                       record.WriteString(1, "x");
                       return record.DetachTree(true);
                     }())}) {
    Send(kImportCmdApply, {junk});
    // The cell has the right kind and passes the door, so the handler has to refuse it; the
    // wording is left open.
    EXPECT_FALSE(AnswerText(3).empty());
    EXPECT_TRUE(Snapshot() == before);
  }
}

TEST_F(ImportChannelTest, AnOrdinaryUserIsRefusedAtTheDoorAndMaySearch) {
  // The caller is taken from the serving transport, so this changes who the following requests
  // come from.
  Server.Caller = kUser;
  TActions row;
  row.push_back(Create(Model.Client));
  row.push_back(SetText(Model.ClientName, "Орлов"));
  const TSnapshot before = Snapshot();
  Send(kImportCmdApply, {static_cast<PCell>(Packed(std::move(row)))});
  // The door refuses through the error field of the answer, while refusals by the handler of
  // command 4 arrive as text in field 3.
  EXPECT_NE(Error().find("недоступна"), std::string::npos) << Utf8(Error());
  EXPECT_TRUE(Snapshot() == before);

  // Found is compared only where Error is empty; the -1 in the other rows is a filler.
  const struct {
    const char* Name;
    std::int32_t Class, Attr;
    std::string Key;
    std::int32_t Found;
    std::string Error;
  } searches[] = {
      {"found", Model.Client, Model.ClientName, "Сидоров", static_cast<std::int32_t>(Model.Sidorov), ""},
      {"exact case", Model.Client, Model.ClientName, "сидоров", 0, ""},
      {"not found", Model.Client, Model.ClientName, "Никто", 0, ""},
      {"a standard type", 10, 1, "x", -1, "Поиск объекта: класс 10 не является классом пользователя"},
      {"an attribute the class lacks", Model.Client, 999, "x", -1,
       "Поиск объекта: атрибут 999 не найден в классе " + std::to_string(Model.Client)},
  };
  for (const auto& s : searches) {
    SCOPED_TRACE(s.Name);
    Send(kImportCmdFind, {s.Class, s.Attr, 0, s.Key});
    if (s.Error.empty()) {
      EXPECT_EQ(AnswerInt(1), s.Found) << Utf8(Error());
    } else {
      EXPECT_TEXT_EQ(s.Error, Error());
    }
  }
}

TEST_F(ImportChannelTest, AnUnknownCommandIsLoggedAndIgnored) {
  TObjMaker request(TObjMaker::CreateNew);
  // Calls the handler directly, because the command table would refuse an unknown number before it
  // got there.
  EXPECT_NO_THROW(Served->HandleCommand(42, request, nullptr));
  // Nothing is sent back, not even an error; the log line is the one trace.
  EXPECT_TRUE(Server.Blocks.empty());
  const std::vector<std::string> log = Lines("DataImport");
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("получила неивестную команду: 42") != std::string::npos;
  }));
}

}  // namespace import_plugin_test
}  // namespace kr::test
