#include "runtime/transport/distributed_maker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "runtime/transport/memory_budget.h"
#include "support/text_print.h"
#include "transport_pair.h"

namespace kr {
namespace {

using test::TTransportPair;

std::string Packed(PConstCellTree tree) {
  std::string bytes(CellTreePackedSize(tree), '\0');
  CopyCellTreeTo(tree, bytes.data(), bytes.size());
  return bytes;
}

// Collects the firings of a record's field signal.
class TFieldListener : public TObject {
 public:
  void Fired(TObject* sender, std::intptr_t parameter) {
    Senders.push_back(sender);
    Paths.push_back(RouteToText(reinterpret_cast<TConstRoute>(parameter)));
  }
  std::vector<TObject*> Senders;
  std::vector<std::string> Paths;
};

// One shared record on each side of a transport pair; the server side's listeners are recorded.
class SharedRecordTest : public ::testing::Test {
 protected:
  SharedRecordTest() {
    Client.SetTransport(&Pair.Client);
    Client.SetName("ClRec");
    Client.PeerName = "SrvRec";
    Server.SetTransport(&Pair.Server);
    Server.SetName("SrvRec");
    Server.PeerName = "ClRec";
    Server.OnField = [this](TConstRoute path) { Fields.push_back(RouteToText(path)); };
    Server.OnChange = [this](TDistributedMaker* record) {
      EXPECT_EQ(record, &Server);
      ++Changes;
    };
  }

  // The command numbers of the messages the client side sent, in order.
  std::vector<int> SentCommands() const {
    std::vector<int> commands;
    for (const TCellHolder& block : Pair.Client.Sent) {
      TObjMaker reader(TObjMaker::CreateOn, block.get(), false);
      commands.push_back(reader.ReadInteger(kMsgCommand));
    }
    return commands;
  }

  // Fields 1..count of both records hold the same bytes.
  void ExpectSameFields(int count) {
    for (int n = 1; n <= count; ++n) {
      EXPECT_TRUE(SameCell(Client.CellAt(n), Server.CellAt(n))) << "field " << n;
    }
  }

  TTransportPair Pair;  // outlives the records, which unregister from it
  TDistributedMaker Client;
  TDistributedMaker Server;
  std::vector<std::string> Fields;
  int Changes = 0;
};

TEST(SharedRecordPaths, ThePathMustFitIntoOnePackedTree) {
  // A NODE wide enough for step n takes 4 + 4n bytes; with the block's 12 bytes and the leaf's
  // header the widest single step is (8 MB - 20) / 4.
  const std::uint32_t widest = (kMaxCellSize - 20) / 4;
  struct Case {
    std::vector<std::uint32_t> steps;
    bool fits;
  } cases[] = {
      {{}, true},
      {{1}, true},
      {{widest}, true},
      {{widest + 1}, false},
      {{0xFFFFFFFFu}, false},
      {{3, 0, 2}, false},
      {{widest / 2, widest / 2}, true},  // exactly 8 MB
      {{widest / 2 + 1, widest / 2}, false},  // each fits, the two together do not
      {{1000, 1000, 1000}, true},
  };
  for (const Case& c : cases) {
    TRoute route = RouteFromArray(c.steps);
    EXPECT_EQ(c.fits, PathFitsPackedTree(route)) << RouteToText(route);
    FreeRoute(route);
  }
}

// Each write is sent as command 1 unless the field keeps its bytes; the peer stores it and tells
// its listeners once per message.
TEST_F(SharedRecordTest, AChangedFieldTravelsAloneAndAnUnchangedOneNotAtAll) {
  const TOMVarAddr first(4);
  const TOMVarAddr second(5);
  struct Step {
    const char* what;
    std::function<void(TDistributedMaker&)> write;
    const char* path;  // nullptr: nothing is sent
  } steps[] = {
      {"new integer", [](TDistributedMaker& r) { r.WriteInteger(1, 5); }, "1"},
      {"same integer", [](TDistributedMaker& r) { r.WriteInteger(1, 5); }, nullptr},
      {"same number as another kind", [](TDistributedMaker& r) { r.WriteBoolean(1, true); }, "1"},
      {"text", [](TDistributedMaker& r) { r.WriteString(2, "текст"); }, "2"},
      {"cleared", [](TDistributedMaker& r) { r.SetCellAt(2, nullptr); }, "2"},
      {"cleared again", [](TDistributedMaker& r) { r.SetCellAt(2, nullptr); }, nullptr},
      {"address", [&](TDistributedMaker& r) { r.SetAddrField(3, &first); }, "3"},
      {"same address", [&](TDistributedMaker& r) { r.SetAddrField(3, &first); }, nullptr},
      {"other address", [&](TDistributedMaker& r) { r.SetAddrField(3, &second); }, "3"},
      {"address cleared", [](TDistributedMaker& r) { r.SetAddrField(3, nullptr); }, "3"},
      {"address cleared again", [](TDistributedMaker& r) { r.SetAddrField(3, nullptr); }, nullptr},
      {"nested field", [](TDistributedMaker& r) {
         r.EnterChild(4);
         r.WriteInteger(2, 8);
         r.LeaveChild();
       }, "4.2"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::size_t sent = Pair.Client.Sent.size();
    const int changes = Changes;
    Fields.clear();
    step.write(Client);
    if (!step.path) {
      EXPECT_EQ(sent, Pair.Client.Sent.size());
      EXPECT_TRUE(Fields.empty());
      continue;
    }
    ASSERT_EQ(sent + 1, Pair.Client.Sent.size());
    EXPECT_EQ(1, SentCommands().back());
    EXPECT_EQ(std::vector<std::string>{step.path}, Fields);
    // A field of this record marks a change; a deeper path that no sub-record takes does not.
    EXPECT_EQ(changes + (std::string(step.path).size() == 1 ? 1 : 0), Changes);
    ExpectSameFields(4);
  }
  EXPECT_TRUE(Pair.Server.Errors.empty());
  EXPECT_EQ(Packed(Client.Tree()), Packed(Server.Tree()));
}

TEST_F(SharedRecordTest, ChangesInsideNestedUpdatesArriveAsOneBatchAtTheOutermostEnd) {
  Client.WriteInteger(4, 1);
  Client.WriteString(6, "останется");
  const std::size_t before = Pair.Client.Sent.size();
  Fields.clear();
  Changes = 0;

  Client.BeginUpdate();
  Client.BeginUpdate();
  Client.WriteInteger(1, 10);
  Client.WriteString(2, "два");
  Client.WriteInteger(1, 11);  // the later value wins
  Client.SetCellAt(4, nullptr);
  Client.EnterChild(5);
  Client.WriteInteger(3, 7);
  Client.LeaveChild();
  Client.WriteString(6, "останется");  // same bytes: not part of the batch
  EXPECT_TRUE(Client.IsUpdating());
  Client.EndUpdate();
  EXPECT_EQ(before, Pair.Client.Sent.size()) << "an inner end sends nothing";
  EXPECT_NE(nullptr, Client.PendingBatch());
  Client.EndUpdate();
  EXPECT_FALSE(Client.IsUpdating());
  EXPECT_EQ(nullptr, Client.PendingBatch());

  ASSERT_EQ(before + 1, Pair.Client.Sent.size());
  EXPECT_EQ(2, SentCommands().back());
  EXPECT_TRUE(Pair.Server.Errors.empty());
  EXPECT_EQ(11, Server.ReadInteger(1));
  EXPECT_TEXT_EQ("два", Server.ReadString(2));
  EXPECT_EQ(nullptr, Server.CellAt(4)) << "a field cleared in the batch is cleared";
  Server.EnterChild(5);
  EXPECT_EQ(7, Server.ReadInteger(3));
  Server.LeaveChild();
  EXPECT_EQ((std::vector<std::string>{"1", "2", "4", "5.3"}), Fields);
  EXPECT_EQ(1, Changes) << "one message, one change call";
  EXPECT_EQ(Packed(Client.Tree()), Packed(Server.Tree()));

  // An unbalanced end changes nothing and sends nothing.
  Client.EndUpdate();
  EXPECT_EQ(before + 1, Pair.Client.Sent.size());
}

TEST_F(SharedRecordTest, ASubRecordsChangeReachesThePeersSubRecordWithItsOwnFieldNumbers) {
  TDistributedMaker clientSub(&Client, 3, 0);
  TDistributedMaker serverSub(&Server, 3, 0);
  ASSERT_EQ(&Client, clientSub.RootRecord());
  ASSERT_EQ(std::vector<TDistributedMaker*>{&serverSub}, Server.Children());
  TFieldListener listener;
  serverSub.FieldSignal().Connect(SignalHandler<&TFieldListener::Fired>(&listener));
  std::vector<std::string> subFields;
  int subChanges = 0;
  serverSub.OnField = [&](TConstRoute path) { subFields.push_back(RouteToText(path)); };
  serverSub.OnChange = [&](TDistributedMaker* record) {
    EXPECT_EQ(&serverSub, record);
    ++subChanges;
  };

  clientSub.WriteInteger(2, 7);
  EXPECT_EQ(7, serverSub.ReadInteger(2));
  EXPECT_EQ(std::vector<std::string>{"2"}, subFields);
  EXPECT_EQ(std::vector<std::string>{"2"}, listener.Paths);
  EXPECT_EQ(std::vector<TObject*>{&serverSub}, listener.Senders);
  EXPECT_EQ(1, subChanges);
  EXPECT_TRUE(Fields.empty()) << "the root hears nothing of its sub-record's field";
  EXPECT_EQ(0, Changes);

  // An update of the sub-record opens one on its root: both records' changes travel together.
  clientSub.BeginUpdate();
  EXPECT_TRUE(Client.IsUpdating());
  clientSub.WriteInteger(1, 1);
  Client.WriteInteger(1, 9);
  const std::size_t before = Pair.Client.Sent.size();
  clientSub.EndUpdate();
  ASSERT_EQ(before + 1, Pair.Client.Sent.size());
  EXPECT_EQ(2, SentCommands().back());
  EXPECT_EQ((std::vector<std::string>{"2", "1"}), subFields);
  EXPECT_EQ(2, subChanges);
  EXPECT_EQ(std::vector<std::string>{"1"}, Fields);
  EXPECT_EQ(1, Changes);
  EXPECT_EQ(1, serverSub.ReadInteger(1));
  EXPECT_EQ(9, Server.ReadInteger(1));
}

TEST_F(SharedRecordTest, AFailingChangeListenerKeepsTheChangeAndTheOtherListeners) {
  TDistributedMaker clientSub(&Client, 3, 0);
  TDistributedMaker serverSub(&Server, 3, 0);
  int subChanges = 0;
  serverSub.OnChange = [&](TDistributedMaker*) { ++subChanges; };
  Server.OnChange = [](TDistributedMaker*) { RaiseError("слушатель упал"); };
  Client.BeginUpdate();
  Client.WriteInteger(1, 4);
  clientSub.WriteInteger(1, 5);
  Client.EndUpdate();
  EXPECT_TRUE(Pair.Server.Errors.empty());
  EXPECT_EQ(4, Server.ReadInteger(1));
  EXPECT_EQ(5, serverSub.ReadInteger(1));
  EXPECT_EQ(1, subChanges);
  EXPECT_FALSE(Server.ChangePending());
}

// A listener may free the record it listens to (a data source closed by the change it hears):
// the rest of the peer's message still reaches the records that remain, and nothing touches the
// freed one. Each case frees one receiving record from one of its listeners.
TEST_F(SharedRecordTest, AListenerThatFreesItsRecordLeavesTheOthersTheirChanges) {
  struct Case {
    bool root;  // the root record is freed, else the first sub-record
    bool onField;  // by its field listener, else by its change listener
  };
  for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
    SCOPED_TRACE(testing::Message() << "root " << c.root << ", on field " << c.onField);
    TTransportPair pair;
    TDistributedMaker client;
    client.SetTransport(&pair.Client);
    client.SetName("ClRec");
    client.PeerName = "SrvRec";
    auto server = std::make_unique<TDistributedMaker>();
    server->SetTransport(&pair.Server);
    server->SetName("SrvRec");
    server->PeerName = "ClRec";
    TDistributedMaker clientFirst(&client, 3, 0);
    TDistributedMaker clientSecond(&client, 4, 0);
    auto serverFirst = std::make_unique<TDistributedMaker>(server.get(), 3, 0);
    auto serverSecond = std::make_unique<TDistributedMaker>(server.get(), 4, 0);
    int secondChanges = 0;
    serverSecond->OnChange = [&](TDistributedMaker*) { ++secondChanges; };
    std::unique_ptr<TDistributedMaker>& freed = c.root ? server : serverFirst;
    if (c.onField) {
      freed->OnField = [&freed](TConstRoute) { freed.reset(); };
    } else {
      freed->OnChange = [&freed](TDistributedMaker*) { freed.reset(); };
    }

    // One batch: a root field, then a field of each sub-record.
    client.BeginUpdate();
    client.WriteInteger(1, 1);
    clientFirst.WriteInteger(1, 2);
    clientSecond.WriteInteger(1, 3);
    client.EndUpdate();

    EXPECT_TRUE(pair.Server.Errors.empty());
    EXPECT_EQ(nullptr, freed);
    if (!c.root) {
      EXPECT_EQ(1, secondChanges) << "the second sub-record hears its change";
      EXPECT_EQ(std::vector<TDistributedMaker*>{serverSecond.get()}, server->Children());
    }
  }
}

// A field written past SetCellAt (here by copying a record into it) is sent by FieldChanged; a
// node clears the peer's place and goes as the batch of its leaves.
TEST_F(SharedRecordTest, AChangedNodeTravelsAsTheBatchOfItsLeaves) {
  Client.EnterChild(5);
  Client.WriteInteger(9, 1);
  Client.LeaveChild();
  TObjMaker source(TObjMaker::CreateNew);
  source.EnterChild(1);
  source.WriteInteger(1, 10);
  source.EnterChild(2);
  source.WriteString(3, "глубоко");
  source.LeaveChild();
  source.LeaveChild();
  source.CopyInto(1, &Client, 5);
  Fields.clear();
  const std::size_t sent = Pair.Client.Sent.size();
  Client.FieldChanged(5);
  EXPECT_EQ(sent + 2, Pair.Client.Sent.size());
  EXPECT_EQ(2, SentCommands().back());
  EXPECT_EQ((std::vector<std::string>{"5", "5.1", "5.2.3"}), Fields);
  Server.EnterChild(5);
  EXPECT_EQ(10, Server.ReadInteger(1));
  Server.LeaveChild();
  EXPECT_EQ(Packed(Client.Tree()), Packed(Server.Tree()));
}

TEST_F(SharedRecordTest, TheReceivingSideForgetsTheCachedAddressOfAChangedField) {
  const TOMVarAddr first(4);
  const TOMVarAddr second(9);
  Client.SetAddrField(1, &first);
  auto* cached = dynamic_cast<TOMVarAddr*>(Server.AddrField(1));
  ASSERT_NE(nullptr, cached);
  EXPECT_EQ(4, cached->VarID);
  Client.SetAddrField(1, &second);
  auto* fresh = dynamic_cast<TOMVarAddr*>(Server.AddrField(1));
  ASSERT_NE(nullptr, fresh);
  EXPECT_EQ(9, fresh->VarID);
}

// A kind-100 block of one root NODE: slot 1 an INT leaf, slot 2 a chain of `depth` NODEs ending
// in an INT leaf; with `comb` every NODE of the chain also holds an INT leaf in slot 1 and goes on
// in slot 2. Built by hand: routes cannot even name the deepest leaf.
std::vector<std::uint8_t> DeepBatch(std::uint32_t depth, bool comb = false) {
  std::vector<std::uint8_t> block(12);
  auto put = [&](std::uint8_t kind, std::vector<std::uint32_t> words) {
    const auto at = static_cast<std::uint32_t>(block.size());
    block.resize(at + 4 + 4 * words.size());
    SetCellHeader(block.data() + at, kind, static_cast<std::uint32_t>(4 + 4 * words.size()));
    for (std::size_t i = 0; i < words.size(); ++i) StoreLE32(block.data() + at + 4 + 4 * i, words[i]);
    return at;
  };
  const std::uint32_t root = put(kCellNode, {0, 0});
  const std::uint32_t shallow = put(kCellInt, {1});
  StoreLE32(block.data() + root + 4, shallow);
  std::uint32_t parent = root;
  std::uint32_t slot = 2;
  for (std::uint32_t i = 0; i < depth; ++i) {
    const std::uint32_t node = comb ? put(kCellNode, {0, 0}) : put(kCellNode, {0});
    StoreLE32(block.data() + parent + 4 * slot, node);
    parent = node;
    slot = 1;
    if (comb) {
      StoreLE32(block.data() + node + 4, put(kCellInt, {3}));
      slot = 2;
    }
  }
  StoreLE32(block.data() + parent + 4 * slot, put(kCellInt, {2}));
  SetCellHeader(block.data(), kCellTree, static_cast<std::uint32_t>(block.size()));
  StoreLE32(block.data() + 4, root);
  SetCellHeader(block.data() + 8, 0, 4);
  return block;
}

// Commands come from the peer: each bad one is refused with an error and changes nothing.
TEST_F(SharedRecordTest, BadCommandsOfThePeerAreRefusedAndChangeNothing) {
  Server.WriteInteger(1, 3);
  Server.WriteString(2, "было");
  const std::string before = Packed(Server.Tree());
  const std::uint32_t widest = (kMaxCellSize - 20) / 4;

  auto route = [](std::vector<std::uint32_t> steps) {
    TRoute r = RouteFromArray(steps);
    PCell cell = RouteToCell(r);
    FreeRoute(r);
    return cell;
  };
  auto tree = [](const std::vector<std::uint8_t>& bytes) {
    return MakeCell(kCellTree, bytes.data() + 4, bytes.size() - 4);
  };
  auto leafRootBatch = [] {
    PCellTree t = NewCellTree(0);
    SetCellAtPath(t, EmptyRoute(), IntegerToCell(1));
    PCellTree packed = PackCellTree(t);
    FreeCellTree(t);
    return packed;
  };
  struct Case {
    const char* what;
    std::function<void(TCustomTransport&)> post;
    const char* error;  // the start of the refusal's text
  } cases[] = {
      {"unknown command", [](TCustomTransport& t) { t.Post("SrvRec", 3, {}); }, "Неизвестная команда"},
      {"path not a route", [](TCustomTransport& t) { t.Post("SrvRec", 1, {1, 5}); },
       "Неверная команда общей записи"},
      {"path missing", [](TCustomTransport& t) { t.Post("SrvRec", 1, {}); }, "Неверная команда общей записи"},
      {"empty path", [&](TCustomTransport& t) { t.Post("SrvRec", 1, {route({}), 5}); },
       "Неверная команда общей записи"},
      {"zero step", [&](TCustomTransport& t) { t.Post("SrvRec", 1, {route({1, 0}), 5}); },
       "Неверная команда общей записи"},
      {"step beyond a packed tree", [&](TCustomTransport& t) { t.Post("SrvRec", 1, {route({widest + 1}), 5}); },
       "Неверная команда общей записи"},
      {"steps beyond a packed tree together",
       [&](TCustomTransport& t) { t.Post("SrvRec", 1, {route({widest / 2 + 1, widest / 2}), 5}); },
       "Неверная команда общей записи"},
      {"damaged route image",
       [](TCustomTransport& t) {
         std::uint8_t bytes[8] = {9, 0, 9, 0, 1, 0, 0, 0};  // 9 steps claimed, 1 there
         t.Post("SrvRec", 1, {MakeCell(kCellRoute, bytes, sizeof bytes), 5});
       },
       "Ячейка не является путем"},
      {"a NODE as the field",
       [](TCustomTransport& t) {
         TObjMaker params(TObjMaker::CreateNew);
         TRoute r = RouteFromArray({1});
         params.SetCellAt(1, RouteToCell(r));
         FreeRoute(r);
         params.EnterChild(2);
         params.WriteInteger(1, 5);
         params.LeaveChild();
         t.Post("SrvRec", 1, {&params});
       },
       "Неверная команда общей записи"},
      {"batch not a tree", [](TCustomTransport& t) { t.Post("SrvRec", 2, {5}); }, "Неверная команда общей записи"},
      {"damaged batch",
       [&](TCustomTransport& t) {
         std::vector<std::uint8_t> bytes = DeepBatch(1);
         StoreLE32(bytes.data() + 4, 0xFFF0);  // the root lies outside the block
         t.Post("SrvRec", 2, {tree(bytes)});
       },
       "Повреждено дерево ячеек"},
      {"batch whose root is a leaf", [&](TCustomTransport& t) { t.Post("SrvRec", 2, {leafRootBatch()}); },
       "Неверная команда общей записи"},
      // Its first leaf is fine, but the batch is checked whole before any of it is stored.
      {"batch deeper than a route",
       [&](TCustomTransport& t) { t.Post("SrvRec", 2, {tree(DeepBatch(kMaxRouteLength))}); },
       "Неверная команда общей записи"},
      // Each path is short enough, but storing them all would walk about 2.2 million steps.
      {"batch whose paths together are too long",
       [&](TCustomTransport& t) { t.Post("SrvRec", 2, {tree(DeepBatch(2100, true))}); },
       "Неверная команда общей записи"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair.Server.Errors.clear();
    c.post(Pair.Client);
    ASSERT_EQ(1u, Pair.Server.Errors.size());
    EXPECT_EQ(0u, Pair.Server.Errors[0].rfind(c.error, 0)) << test::Utf8(Pair.Server.Errors[0]);
    EXPECT_EQ(before, Packed(Server.Tree()));
    EXPECT_TRUE(Fields.empty());
    EXPECT_EQ(0, Changes);
  }

  // A call gets the refusal back as the remote error.
  EXPECT_THROW_MSG(Pair.Client.Call("SrvRec", 7, {}), EKRException, "Неизвестная команда");

  // The same deep batch one level shallower is taken whole.
  Pair.Server.Errors.clear();
  Pair.Client.Post("SrvRec", 2, {tree(DeepBatch(kMaxRouteLength - 2))});
  EXPECT_TRUE(Pair.Server.Errors.empty());
  EXPECT_EQ(1, Server.ReadInteger(1));
  EXPECT_EQ(2u, Fields.size());
  // So is a comb whose paths stay within the bound.
  Pair.Client.Post("SrvRec", 2, {tree(DeepBatch(2000, true))});
  EXPECT_TRUE(Pair.Server.Errors.empty());
  EXPECT_EQ(2u + 2001u + 1u, Fields.size());
}

// A peer cannot make the record grow past its caps: a post that could take it beyond them is
// refused whole, and the record stays within them whatever is sent; replacing and clearing still
// work at the cap.
TEST_F(SharedRecordTest, PeerPostsBeyondTheRecordsCapsAreRefused) {
  constexpr std::size_t kCapBytes = 256 * 1024;
  constexpr std::size_t kCapFields = 64;
  const std::string big(60 * 1024, 'v');
  auto route = [](std::uint32_t field) {
    TRoute r = RouteFromArray({field});
    PCell cell = RouteToCell(r);
    FreeRoute(r);
    return cell;
  };
  // A batch of `count` fields from `first` on, each holding `value`.
  auto batch = [](std::uint32_t first, int count, const std::string& value) {
    PCellTree t = NewCellTree(0);
    for (int i = 0; i < count; ++i) {
      TRoute r = RouteFromArray({first + static_cast<std::uint32_t>(i)});
      SetCellAtPath(t, r, StringToCell(value));
      FreeRoute(r);
    }
    PCellTree packed = PackCellTree(t);
    FreeCellTree(t);
    return packed;
  };
  struct TCase {
    const char* Label;
    std::function<void(TCustomTransport&, int post)> Post;  // post n of 100
    int Accepted;
  } const cases[] = {
      {"60 KB fields one by one",
       [&](TCustomTransport& t, int n) { t.Post("SrvCap", 1, {route(n + 1), big}); }, 4},
      {"60 KB fields by batches of two",
       [&](TCustomTransport& t, int n) { t.Post("SrvCap", 2, {batch(2 * n + 1, 2, big)}); }, 2},
      {"small fields one by one",
       [&](TCustomTransport& t, int n) { t.Post("SrvCap", 1, {route(n + 1), 7}); },
       static_cast<int>(kCapFields)},
      {"small fields by batches of ten",
       [&](TCustomTransport& t, int n) { t.Post("SrvCap", 2, {batch(10 * n + 1, 10, "x")}); },
       6},
      {"one field deep in a wide node",
       [&](TCustomTransport& t, int n) { t.Post("SrvCap", 1, {route(20000 * (n + 1)), 1}); },
       3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TDistributedMaker record;
    record.SetTransport(&Pair.Server);
    record.SetName("SrvCap");
    record.SetPeerLimits(kCapBytes, kCapFields);
    Pair.Server.Errors.clear();
    int accepted = 0;
    for (int n = 0; n < 100; ++n) {
      const std::size_t errors = Pair.Server.Errors.size();
      const std::string before = Packed(record.Tree());
      c.Post(Pair.Client, n);
      if (Pair.Server.Errors.size() == errors) {
        ++accepted;
        continue;
      }
      EXPECT_EQ(before, Packed(record.Tree()));  // refused whole
    }
    EXPECT_EQ(c.Accepted, accepted);
    EXPECT_LE(CellTreePackedSize(record.Tree()), kCapBytes);
    ASSERT_FALSE(Pair.Server.Errors.empty());
    EXPECT_TEXT_EQ(
        "Изменение общей записи SrvCap отклонено: запись превысила бы 262144 байт или 64 полей",
        Pair.Server.Errors.back());
  }

  // At the cap a field is still replaced and cleared, and a cleared one makes room.
  TDistributedMaker record;
  record.SetTransport(&Pair.Server);
  record.SetName("SrvCap");
  record.SetPeerLimits(kCapBytes, kCapFields);
  Pair.Server.Errors.clear();
  for (std::uint32_t n = 1; n <= 5; ++n) Pair.Client.Post("SrvCap", 1, {route(n), big});
  ASSERT_EQ(1u, Pair.Server.Errors.size());
  Pair.Client.Post("SrvCap", 1, {route(2), std::string(big.size(), 'w')});
  Pair.Client.Post("SrvCap", 1, {route(3)});
  Pair.Client.Post("SrvCap", 1, {route(5), big});
  EXPECT_EQ(1u, Pair.Server.Errors.size());
  EXPECT_EQ(std::string(big.size(), 'w'), record.ReadString(2));
  EXPECT_EQ(nullptr, record.CellAt(3));
  EXPECT_EQ(big, record.ReadString(5));
  // Exactly at the cap: a batch that replaces fields with as many bytes still passes, one more
  // byte does not.
  record.SetPeerLimits(CellTreePackedSize(record.Tree()) - 12, kCapFields);  // less the header
  Pair.Client.Post("SrvCap", 2, {batch(1, 2, std::string(big.size(), 'z'))});
  EXPECT_EQ(1u, Pair.Server.Errors.size());
  EXPECT_EQ(std::string(big.size(), 'z'), record.ReadString(2));
  Pair.Client.Post("SrvCap", 1, {route(1), big + "+"});
  EXPECT_EQ(2u, Pair.Server.Errors.size());
  // Without caps the record takes what comes.
  record.SetPeerLimits(0, 0);
  for (std::uint32_t n = 6; n <= 10; ++n) Pair.Client.Post("SrvCap", 1, {route(n), big});
  EXPECT_EQ(2u, Pair.Server.Errors.size());
}

// A ROUTE cell of the steps.
PCell FieldPathCell(const std::vector<std::uint32_t>& steps) {
  TRoute route = RouteFromArray(steps);
  PCell cell = RouteToCell(route);
  FreeRoute(route);
  return cell;
}

// Every record is capped, also one whose owner set nothing, at any depth of its tree; an owner
// may only make the caps stricter.
TEST_F(SharedRecordTest, EveryRecordHasTheDefaultCapsUnlessStricterOnesAreSet) {
  EXPECT_EQ(kDefaultPeerBytes, Server.MaxPeerBytes());
  EXPECT_EQ(kDefaultPeerFields, Server.MaxPeerFields());
  Server.SetPeerLimits(kDefaultPeerBytes * 2, 0);
  EXPECT_EQ(kDefaultPeerBytes, Server.MaxPeerBytes());
  EXPECT_EQ(kDefaultPeerFields, Server.MaxPeerFields());
  Server.SetPeerLimits(1000, 10);
  EXPECT_EQ(1000u, Server.MaxPeerBytes());
  EXPECT_EQ(10u, Server.MaxPeerFields());
  Server.SetPeerLimits(0, 0);

  const std::string refusal = "Изменение общей записи SrvRec отклонено: запись превысила бы " +
                              std::to_string(kDefaultPeerBytes) + " байт или " +
                              std::to_string(kDefaultPeerFields) + " полей";
  // Fields of a quarter of the cap one by one: the fourth would pass the bytes.
  const std::string quarter(kDefaultPeerBytes / 4, 'q');
  for (std::uint32_t n = 1; n <= 4; ++n) Pair.Client.Post("SrvRec", 1, {FieldPathCell({n}), quarter});
  ASSERT_EQ(1u, Pair.Server.Errors.size());
  EXPECT_TEXT_EQ(refusal, Pair.Server.Errors[0]);
  EXPECT_EQ(nullptr, Server.CellAt(4));
  for (std::uint32_t n = 1; n <= 3; ++n) Pair.Client.Post("SrvRec", 1, {FieldPathCell({n})});
  // One field too many, all of them deep in one node.
  PCellTree batch = NewCellTree(0);
  TRoute path = RouteFromArray({5, 1});
  for (std::uint32_t n = 1; n <= kDefaultPeerFields + 1; ++n) {
    path = RouteSetLength(path, 2);
    RouteAppend(path, n);
    SetCellAtPath(batch, path, IntegerToCell(1));
  }
  FreeRoute(path);
  PCell packed = PackCellTree(batch);
  FreeCellTree(batch);
  Pair.Client.Post("SrvRec", 2, {packed});
  ASSERT_EQ(2u, Pair.Server.Errors.size());
  EXPECT_TEXT_EQ(refusal, Pair.Server.Errors[1]);
  EXPECT_EQ(nullptr, Server.CellAt(5));
}

// The records of one transport share one budget for what the peer makes them hold: a post that
// would take them past it together is refused, and a record cleared or freed gives its bytes
// back.
TEST(SharedRecordBudget, TheRecordsOfATransportTogetherStayWithinItsBudget) {
  TTransportPair pair;
  const std::string large(3 * 1024 * 1024, 'l');
  const std::size_t fitting = TCustomTransport::kMaxSharedRecordBytes / (large.size() + 64);
  std::vector<std::unique_ptr<TDistributedMaker>> records;
  for (std::size_t i = 0; i <= fitting; ++i) {
    records.push_back(std::make_unique<TDistributedMaker>());
    records.back()->SetTransport(&pair.Server);
    records.back()->SetName("Srv" + std::to_string(i));
  }
  const auto post = [&](std::size_t i, const std::string& value) {
    pair.Client.Post("Srv" + std::to_string(i), 1, {FieldPathCell({1}), value});
  };
  for (std::size_t i = 0; i <= fitting; ++i) post(i, large);
  ASSERT_EQ(1u, pair.Server.Errors.size());
  EXPECT_TEXT_EQ("Изменение общей записи Srv" + std::to_string(fitting) +
                     " отклонено: общие записи соединения превысили бы " +
                     std::to_string(TCustomTransport::kMaxSharedRecordBytes) + " байт",
                 pair.Server.Errors[0]);
  EXPECT_EQ(nullptr, records[fitting]->CellAt(1));
  EXPECT_LE(pair.Server.SharedRecordBudget()->Used(), TCustomTransport::kMaxSharedRecordBytes);

  pair.Client.Post("Srv0", 1, {FieldPathCell({1})});
  post(fitting, large);
  records[1].reset();
  post(fitting, large + large.substr(0, 512 * 1024));
  EXPECT_EQ(1u, pair.Server.Errors.size());
  EXPECT_EQ(large.size() + 512 * 1024, records[fitting]->ReadString(1).size());
  records.clear();
  EXPECT_EQ(0u, pair.Server.SharedRecordBudget()->Used());
  // Another transport's records have a budget of their own.
  EXPECT_EQ(0u, pair.Client.SharedRecordBudget()->Used());
}

TEST_F(SharedRecordTest, TheHandlerFollowsTheNameAndTheTransport) {
  EXPECT_NE(nullptr, Pair.Client.FindHandler("ClRec"));
  Client.SetName("ClOther");
  EXPECT_EQ(nullptr, Pair.Client.FindHandler("ClRec"));
  EXPECT_NE(nullptr, Pair.Client.FindHandler("ClOther"));
  Client.SetTransport(&Pair.Server);
  EXPECT_EQ(nullptr, Pair.Client.FindHandler("ClOther"));
  EXPECT_NE(nullptr, Pair.Server.FindHandler("ClOther"));
  Client.SetName("");
  EXPECT_EQ(nullptr, Pair.Server.FindHandler("ClOther"));
  {
    TDistributedMaker passing;
    passing.SetTransport(&Pair.Client);
    passing.SetName("Passing");
    EXPECT_NE(nullptr, Pair.Client.FindHandler("Passing"));
  }
  EXPECT_EQ(nullptr, Pair.Client.FindHandler("Passing"));

  // Without a transport a record works alone.
  TDistributedMaker alone;
  alone.WriteInteger(1, 2);
  alone.BeginUpdate();
  alone.WriteInteger(1, 3);
  alone.EndUpdate();
  EXPECT_EQ(3, alone.ReadInteger(1));
}

TEST(SharedRecordLinks, SubRecordsLeaveTheirRootAndARootFreesItsChildrenOfItself) {
  auto root = std::make_unique<TDistributedMaker>();
  TDistributedMaker first(root.get(), 1, 0);
  {
    // On a sub-record the new record joins the root of the chain.
    TDistributedMaker nested(&first, 2, 0);
    EXPECT_EQ(root.get(), nested.RootRecord());
    EXPECT_EQ(2u, root->Children().size());
  }
  EXPECT_EQ(std::vector<TDistributedMaker*>{&first}, root->Children());
  TDistributedMaker second(root.get(), 2, 0);
  second.Clear();
  EXPECT_EQ(nullptr, second.RootRecord());
  // On a plain record there is no root.
  TObjMaker plain(TObjMaker::CreateNew);
  TDistributedMaker onPlain(&plain, 1, 0);
  EXPECT_EQ(nullptr, onPlain.RootRecord());
  root.reset();
  EXPECT_EQ(nullptr, first.RootRecord());
}

TEST(SharedRecordFields, FirstFreeFieldIsTheFirstGapOrOnePastTheEnd) {
  struct Case {
    std::vector<int> filled;
    int expected;
  } cases[] = {{{}, 1}, {{1, 2}, 3}, {{1, 3}, 2}, {{2}, 1}};
  for (const Case& c : cases) {
    TDistributedMaker record;
    for (int n : c.filled) record.WriteInteger(n, n);
    EXPECT_EQ(c.expected, record.FirstFreeField());
  }
}

}  // namespace
}  // namespace kr
