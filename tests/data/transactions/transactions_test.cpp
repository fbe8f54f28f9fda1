// Stored transactions: the header, both action lists and nested lists, node by node, the replay
// order, and damaged trees.
#include "data/transactions/transactions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/actions/object_actions.h"
#include "data/actions/value_actions.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/route.h"
#include "stored_actions_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

// The length comes from strlen, so the terminating zero is not part of the value: "abc" is stored
// as 3 bytes. Tests pass another ida when the replayed call has to be told apart by its path.
std::unique_ptr<TActionSetAtomValue> SetAtomValue(const char* value, std::uint16_t ida = 3) {
  auto action = std::make_unique<TActionSetAtomValue>();
  action->SetAttrPath(TAtomPath::CreateFromArrays({ida}, {}));
  action->SetRawValue(value, static_cast<std::uint32_t>(std::strlen(value)));
  return action;
}

std::unique_ptr<TActionDObjSetCurrent> SetCurrent(std::uint32_t ido) {
  auto action = std::make_unique<TActionDObjSetCurrent>();
  action->SetObjAddr(TAtomDataAddr::CreateID(ido));
  return action;
}

// The cell at the steps of a tree.
PConstCell At(PConstCellTree tree, std::initializer_list<std::uint32_t> steps) {
  // The route is owned here and has to be freed after the lookup. A missing cell comes back as
  // null, which the layout tests use to check that a part was not stored.
  TRoute route = RouteFromArray(steps);
  PConstCell cell = GetCellAtPath(tree, route);
  FreeRoute(route);
  return cell;
}

std::vector<std::uint8_t> DataOf(PConstCell cell) {
  // A missing cell and an empty one both give an empty vector, so a comparison with expected bytes
  // fails cleanly instead of reading through null. To tell the two apart, compare the result of At
  // with nullptr.
  if (!cell || CellDataSize(cell) == 0) return {};
  return std::vector<std::uint8_t>(CellData(cell), CellData(cell) + CellDataSize(cell));
}

// Builds the 8 bytes expected at the start of a stored entry, both numbers little-endian:
// Record(5, 20) is 05 00 00 00 14 00 00 00.
std::vector<std::uint8_t> Record(std::uint32_t classIndex, std::uint32_t link) {
  std::vector<std::uint8_t> bytes(8);
  StoreLE32(bytes.data(), classIndex);
  StoreLE32(bytes.data() + 4, link);
  return bytes;
}

std::vector<std::uint8_t> BytesOf(const TAtomValue& value) {
  const auto* data = static_cast<const std::uint8_t*>(value.GetData());
  return std::vector<std::uint8_t>(data, data + value.GetDataSize());
}

// A packed copy of the transaction's tree (the transaction is used up).
TCellHolder Packed(TTransaction& transaction) {
  // The tree is destroyed on return, so the result has to be a separate packed copy, kept by the
  // holder. The transaction accepts no more actions after this.
  std::unique_ptr<HDSPPtr> tree = transaction.TakeTree();
  return TCellHolder(PackCellTree(tree->GetTree()));
}

class TransactionsTest : public ::testing::Test {
 protected:
  // Runs before every test, so registering again in the same process has to be harmless. The class
  // indexes in the expected records, such as 1 and 5, depend on this registration.
  void SetUp() override { RegisterTransactionActions(); }
};

TEST_F(TransactionsTest, ANewTransactionReadsBackWithItsHeaderAndEmptyLists) {
  auto transaction = TTransaction::CreateNew(11, 45123.25);
  transaction->SetUser(7);
  TCellHolder packed = Packed(*transaction);
  auto read = TTransaction::CreateFromData(packed.get(), false);
  const TTransactionHeader header = read->GetHeader();
  EXPECT_EQ(header.Version, 0u);
  EXPECT_EQ(header.ID, 11u);
  EXPECT_EQ(header.User, 7u);
  // 45123.25 has an exact binary form, so comparing doubles for equality is sound here.
  EXPECT_EQ(header.Time, 45123.25);
  EXPECT_EQ(read->GetUserName(), 7u);
  EXPECT_EQ(read->Executed().Count(), 0);
  EXPECT_EQ(read->Session().Count(), 0);
  // With nothing added, the pointer accessors give null, while Executed() and Session() still give
  // usable lists with a count of 0.
  EXPECT_EQ(read->ExecutedActions(), nullptr);
  EXPECT_EQ(read->SessionActions(), nullptr);
  // The 20 header bytes as they are stored.
  const std::uint8_t* user = CellTreeUserData(packed.get());
  EXPECT_EQ(LoadLE32(user), 0u);
  EXPECT_EQ(LoadLE32(user + 4), 11u);
  EXPECT_EQ(LoadLE32(user + 8), 7u);
  double time = 0;
  // The time starts at offset 12, which is not a multiple of 8, so it is copied out rather than
  // read through a double pointer. 12 + 8 gives the 20 bytes of the header.
  std::memcpy(&time, user + 12, 8);
  EXPECT_EQ(time, 45123.25);
}

// A path reads as list, entry, part. List 1 is executed and 2 is session; entries count from 1;
// part 1 is the record, 2 holds the action's fields and 3 its sub-actions. So {1, 2, 2, 3} is
// field 3 of the second executed action.
TEST_F(TransactionsTest, StoredNodesFollowTheLayout) {
  auto transaction = TTransaction::CreateNew(20, 0);
  auto current = SetCurrent(15);
  auto set = SetAtomValue("abc");
  set->OutFunc = 9;
  transaction->AddExecuted(*current, 0);
  transaction->AddExecuted(*set, 20);
  TOMDataActionList session;
  session.Add(SetAtomValue("z", 4));
  transaction->AddList(session);
  TCellHolder packed = Packed(*transaction);
  PConstCellTree tree = packed.get();

  EXPECT_EQ(CellTreeChildCount(tree, nullptr), 2);
  // Executed list: entry 1 set current, entry 2 the value.
  EXPECT_EQ(DataOf(At(tree, {1, 1, 1})), Record(1, 0));
  EXPECT_EQ(DataOf(At(tree, {1, 1, 2, 1})), BytesOf(*current->ObjAddr()));
  EXPECT_EQ(At(tree, {1, 1, 3}), nullptr);
  EXPECT_EQ(DataOf(At(tree, {1, 2, 1})), Record(5, 20));
  EXPECT_EQ(DataOf(At(tree, {1, 2, 2, 1})), BytesOf(*set->AttrPath()));
  EXPECT_EQ(DataOf(At(tree, {1, 2, 2, 3})), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(DataOf(At(tree, {1, 2, 2, 5})), (std::vector<std::uint8_t>{9, 0, 0, 0}));
  // Fields left unset take no cell, yet the later ones keep their numbers: the value stays at 3
  // and OutFunc at 5.
  EXPECT_EQ(At(tree, {1, 2, 2, 2}), nullptr);
  EXPECT_EQ(At(tree, {1, 2, 2, 4}), nullptr);
  // Session list: link 0.
  EXPECT_EQ(CellTreeChildCount(tree, nullptr), 2);
  EXPECT_EQ(DataOf(At(tree, {2, 1, 1})), Record(5, 0));
  EXPECT_EQ(DataOf(At(tree, {2, 1, 2, 3})), (std::vector<std::uint8_t>{'z'}));
}

// A with sub-actions B and C, B with sub-action D.
std::unique_ptr<TOMDataAction> NestedSample() {
  auto a = SetCurrent(15);
  auto b = SetAtomValue("b");
  // D has to be added before B is moved into A, because b is empty after the move.
  b->SubActions().Add(SetAtomValue("d"));
  a->SubActions().Add(std::move(b));
  a->SubActions().Add(SetAtomValue("c"));
  return a;
}

TEST_F(TransactionsTest, SubActionsAreNestedToAnyDepth) {
  auto transaction = TTransaction::CreateNew(1, 0);
  auto a = NestedSample();
  transaction->AddExecuted(*a, 3);
  TCellHolder packed = Packed(*transaction);
  PConstCellTree tree = packed.get();
  // The session list was never filled, so the tree has no second child for it.
  EXPECT_EQ(CellTreeChildCount(tree, nullptr), 1);
  EXPECT_EQ(DataOf(At(tree, {1, 1, 1})), Record(1, 3));
  // Child 3 of A: two entries, the first with a child 3 of its own; nested links are 0.
  EXPECT_EQ(DataOf(At(tree, {1, 1, 3, 1, 1})), Record(5, 0));
  EXPECT_EQ(DataOf(At(tree, {1, 1, 3, 2, 1})), Record(5, 0));
  EXPECT_EQ(DataOf(At(tree, {1, 1, 3, 1, 3, 1, 1})), Record(5, 0));
  // Step by step: executed list, entry A, its sub-actions, entry B, its sub-actions, entry D, its
  // fields, the value. The byte 'd' proves which action was reached, since the texts of B and D
  // compared below are equal.
  EXPECT_EQ(DataOf(At(tree, {1, 1, 3, 1, 3, 1, 2, 3})), (std::vector<std::uint8_t>{'d'}));
  EXPECT_EQ(At(tree, {1, 1, 3, 2, 3}), nullptr);

  auto read = TTransaction::CreateFromData(packed.get(), false);
  TActionList& executed = read->Executed();
  ASSERT_TRUE(executed.HasNested(1));
  std::unique_ptr<TActionList> nested = executed.NestedListOf(1);
  ASSERT_EQ(nested->Count(), 2);
  EXPECT_EQ(nested->GetAction(1)->GetText(), "set: path=3 size=1 outfunc=0");
  EXPECT_TRUE(nested->HasNested(1));
  EXPECT_FALSE(nested->HasNested(2));
  EXPECT_EQ(nested->NestedList(2), nullptr);
  EXPECT_EQ(nested->NestedListOf(1)->GetAction(1)->GetText(), "set: path=3 size=1 outfunc=0");
}

// Replay goes depth first: a nested list is finished before the next entry of its parent's list
// starts, and the session list comes after the whole executed list.
TEST_F(TransactionsTest, ReplayRunsNestedListsAfterTheirParent) {
  auto transaction = TTransaction::CreateNew(1, 0);
  auto a = NestedSample();
  transaction->AddExecuted(*a, 0);
  auto later = SetCurrent(16);
  transaction->AddExecuted(*later, 0);
  TOMDataActionList session;
  session.Add(SetAtomValue("s", 4));
  transaction->AddList(session);
  TCellHolder packed = Packed(*transaction);
  auto read = TTransaction::CreateFromData(packed.get(), false);

  test::TEngineSession engine;
  ReexecuteTransaction(&engine.Session, *read, false);
  std::vector<std::string> run;
  // rfind with position 0 can match only at the start, so this drops the calls that begin with
  // "exec " and keeps the rest in order.
  for (const std::string& call : engine.Engine.Calls)
    if (call.rfind("exec ", 0) != 0) run.push_back(call);
  // The lines do not show the value, so B, D and C give three equal ones between objects 15 and
  // 16. The session action is recognised by its path 4.
  EXPECT_EQ(run, (std::vector<std::string>{"SetCurrentObject 15 ", "SetValueByPath 3 1 0",
                                           "SetValueByPath 3 1 0", "SetValueByPath 3 1 0",
                                           "SetCurrentObject 16 ", "SetValueByPath 4 1 0"}));
}

TEST_F(TransactionsTest, RefusedActionsLeaveTheListAsItWas) {
  auto transaction = TTransaction::CreateNew(1, 0);
  auto good = SetAtomValue("a");
  transaction->AddExecuted(*good, 0);

  // A sub-action of an unregistered class, deep down.
  auto a = NestedSample();
  // Item counts from 1, so this is B, still owned by A. The unregistered action becomes B's second
  // child, after D, and the refusal has to undo or prevent storing A and B as well.
  auto* b = a->SubActions().Item(1);
  auto optional = std::make_unique<TActionDObjDeleteOptional>();
  optional->SetObjAddr(TAtomDataAddr::CreateID(4));
  b->SubActions().Add(std::move(optional));
  try {
    transaction->AddExecuted(*a, 0);
    ADD_FAILURE() << "stored";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(e.Message, "Класс действия \"TActionDObjDeleteOptional\" не зарегистрирован");
  }
  // A value that makes a cell beyond 8 MB fails while it is written.
  auto huge = std::make_unique<TActionSetAtomValue>();
  huge->SetAttrPath(TAtomPath::CreateFromArrays({3}, {}));
  // The data alone already fills kMaxCellSize, so the cell's own header takes it over the limit.
  // The class is registered, so the failure comes from writing and not from the class lookup.
  huge->Value.assign(kMaxCellSize, 1);
  EXPECT_THROW(transaction->AddExecuted(*huge, 0), plat::Exception);
  // A session list with one bad action stores none of it.
  TOMDataActionList session;
  // The valid action comes first, so a list stored one action at a time would leave it behind. The
  // session count of 0 below rules that out.
  session.Add(SetAtomValue("x"));
  session.Add(std::make_unique<TActionObjInit>());
  EXPECT_THROW(transaction->AddList(session), plat::Exception);

  EXPECT_EQ(transaction->Executed().Count(), 1);
  EXPECT_EQ(transaction->Session().Count(), 0);
  EXPECT_EQ(transaction->Executed().GetAction(1)->GetText(), good->GetText());
  // The returned tree is dropped at once; what matters is that the transaction no longer has one,
  // so the next add must raise.
  transaction->TakeTree();
  EXPECT_THROW(transaction->AddExecuted(*good, 0), plat::Exception);
}

// Damaged stored trees: every one raises a clear error, none crashes.
TEST_F(TransactionsTest, DamagedTreesRaise) {
  const struct {
    const char* name;
    std::function<void(PCellTree)> damage;
    bool atOpen;  // raises when the transaction is made over it, else when the action is read
  } cases[] = {
      {"record of 4 bytes",
       [](PCellTree t) {
         TRoute r = RouteFromArray({1, 1, 1});
         SetCellAtPath(t, r, MakeCell(1, "abcd", 4));
         FreeRoute(r);
       },
       false},
      {"class index 0",
       [](PCellTree t) {
         TRoute r = RouteFromArray({1, 1, 1});
         SetCellAtPath(t, r, MakeCell(1, Record(0, 0).data(), 8));
         FreeRoute(r);
       },
       false},
      {"class index 24",
       [](PCellTree t) {
         TRoute r = RouteFromArray({1, 1, 1});
         // This case relies on no class being registered under 24. If the registry grows that far,
         // pick a higher index.
         SetCellAtPath(t, r, MakeCell(1, Record(24, 0).data(), 8));
         FreeRoute(r);
       },
       false},
      {"counter of 3 bytes",
       [](PCellTree t) {
         TRoute r = RouteFromArray({1, 1, 2, 1});
         // The record stays intact, so the class is still found and the error has to come from
         // reading the action's fields.
         SetCellAtPath(t, r, MakeCell(1, "abc", 3));
         FreeRoute(r);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh transaction for each case keeps one damage from reaching the next.
    auto transaction = TTransaction::CreateNew(1, 0);
    auto create = std::make_unique<TActionCreateNewObject>();
    transaction->AddExecuted(*create, 0);
    std::unique_ptr<HDSPPtr> point = transaction->TakeTree();
    c.damage(point->GetTree());
    TCellHolder packed(PackCellTree(point->GetTree()));
    // Opening stands outside the expectation: it has to succeed, and the damage shows only when
    // the entry is read.
    auto read = TTransaction::CreateFromData(packed.get(), false);
    EXPECT_THROW(read->Executed().GetAction(1), plat::Exception);
  }
  // No header, not a tree, bytes that are no tree.
  PCellTree bare = NewCellTree(0);
  // This tree has no user bytes at all, where the header needs 20.
  EXPECT_THROW(TTransaction::CreateFromData(bare, false), plat::Exception);
  FreeCellTree(bare);
  TCellHolder text(MakeCell(kCellStr, "abcdefghijklmnopqrstuvwxyz", 26));
  EXPECT_THROW(TTransaction::CreateFromData(text.get(), false), plat::Exception);
  std::vector<std::uint8_t> junk(64, 0xFF);
  // The cell header is made to look right, with the tree type and the true size of 64, so the
  // refusal must come from checking the 0xFF contents behind it.
  SetCellHeader(junk.data(), kCellTree, 64);
  EXPECT_THROW(TTransaction::CreateFromData(reinterpret_cast<PCellTree>(junk.data()), false),
               plat::Exception);
  // Positions outside the list.
  auto empty = TTransaction::CreateNew(1, 0);
  // Positions count from 1, so 1 is just past the end of an empty list and 0 lies before any first
  // entry.
  EXPECT_THROW(empty->Executed().GetAction(1), plat::Exception);
  EXPECT_THROW(empty->Executed().GetEntry(0), plat::Exception);
}

TEST_F(TransactionsTest, NestingBeyondTheLimitIsRefusedWhenRead) {
  PCellTree tree = NewCellTree(kTransactionHeaderSize);
  std::vector<std::uint32_t> steps = {1};
  // Builds a chain with one entry per level: the records go to {1,1,1}, then {1,1,3,1,1}, and so
  // on. Counting the executed list as level 0, the last entry is at level kMaxActionNesting + 1,
  // one deeper than may be read. With one pass fewer the walk would end without an exception and
  // the test would fail.
  for (int depth = 0; depth <= kMaxActionNesting + 1; ++depth) {
    steps.push_back(1);
    std::vector<std::uint32_t> record = steps;
    record.push_back(1);
    TRoute r = RouteFromArray(std::span<const std::uint32_t>(record));
    SetCellAtPath(tree, r, MakeCell(1, Record(1, 0).data(), 8));
    FreeRoute(r);
    steps.push_back(3);
  }
  TCellHolder packed(PackCellTree(tree));
  FreeCellTree(tree);
  auto read = TTransaction::CreateFromData(packed.get(), false);
  std::unique_ptr<TActionList> list = read->Executed().NestedListOf(1);
  int depth = 1;
  try {
    while (list->HasNested(1)) {
      list = list->NestedListOf(1);
      ++depth;
    }
    ADD_FAILURE() << "walked to depth " << depth;
  } catch (const plat::Exception& e) {
    // A throw skips the increment, so depth still names the last list that opened. This pins the
    // limit exactly: level kMaxActionNesting opens and the next one is refused.
    EXPECT_EQ(depth, kMaxActionNesting) << e.Message;
  }
}

}  // namespace
}  // namespace kr
