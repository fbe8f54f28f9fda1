// The storable actions: registry order, stored parameters, copies, trace texts and the engine
// operation each one calls.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "data/actions/action_registry.h"
#include "data/actions/meta_actions.h"
#include "data/actions/object_actions.h"
#include "data/transactions/transactions.h"
#include "data/actions/value_actions.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/keeper/meta_holder.h"
#include "metadata/model/declaration.h"
#include "stored_actions_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Sample object address made from an id alone. In the expected texts it prints as the id followed
// by a space, which is why strings such as "del: 15 " end with a blank that must not be trimmed.
std::unique_ptr<TAtomDataAddr> Addr(std::uint32_t ido) { return TAtomDataAddr::CreateID(ido); }
// Sample path of two steps given as parallel arrays: attributes 3 and 5, elements 0 and 2. A zero
// element is not printed, so the path appears as "3/5.2" in every expected text and call that
// contains it.
std::unique_ptr<TAtomPath> Path() { return TAtomPath::CreateFromArrays({3, 5}, {0, 2}); }

// Returns the concrete class instead of the base, so that a case can go on to set fields such as
// AttrLink or NewState before the pointer is converted for the table.
template <class T>
std::unique_ptr<T> WithAddr(std::uint32_t ido) {
  auto action = std::make_unique<T>();
  action->SetObjAddr(Addr(ido));
  return action;
}

template <class T>
std::unique_ptr<T> WithPath() {
  auto action = std::make_unique<T>();
  action->SetAttrPath(Path());
  return action;
}

// Builds on WithAddr, so the action ends up with both parameters. It suits only classes that offer
// SetObjAddr as well as SetAttrPath.
template <class T>
std::unique_ptr<T> WithAddrPath(std::uint32_t ido) {
  auto action = WithAddr<T>(ido);
  action->SetAttrPath(Path());
  return action;
}

// Makes a cell whose whole length is the given size: four bytes go to the cell's own header and
// are subtracted from the payload. With 512 the payload is 508 bytes and the trace reads 0,50
// Кбайт, since 512 / 1024 = 0.5. The holder frees the cell.
std::unique_ptr<TCellHolder::element_type, TCellDeleter> ScenarioCell(std::uint32_t size) {
  return TCellHolder(MakeCell(kCellStr, nullptr, size - 4));
}

// Builds a tree with a single cell at its root, the null path. The caller owns the result and has
// to release it with FreeCellTree.
PCellTree SmallRecord() {
  PCellTree tree = NewCellTree(0);
  SetCellAtPath(tree, nullptr, MakeCell(1, "метаданные", 10));
  return tree;
}

// One row of the table that drives most tests here. The row holds a factory and not an object, so
// each test gets a fresh action that it may run, alter or destroy without affecting the others.
struct TActionCase {
  const char* name;
  int number;  // registry position; 0 for the engine-internal ones
  std::function<std::unique_ptr<TCustomTransactionAction>()> make;
  const char* trace;  // nil: checked elsewhere
  const char* call;   // the engine operation Execute calls; nil: checked elsewhere
};

// Every storable action and the engine-internal ones, with a sample of each parameter.
const std::vector<TActionCase>& Cases() {
  // Built once, on first use. The order of rows matters: several tests pick a case by position,
  // and the golden table runs parallel to this one. Registered actions come first in numbering
  // order, so number n sits at index n - 1; for example, number 17 is Cases()[16]. Insert or move
  // a row only together with those uses.
  static const std::vector<TActionCase> cases = {
      {"SetCurrent", 1, [] { return WithAddr<TActionDObjSetCurrent>(15); }, "сurr: obj=15 ",
       "SetCurrentObject 15 "},
      {"Delete", 2, [] { return WithAddr<TActionDObjDelete>(15); }, "del: 15 ",
       "DeleteObject 15 "},
      {"Restore", 3, [] { return WithAddr<TActionDObjRestore>(15); }, "восстановить: 15 ",
       "RestoreObject 15 "},
      {"Destroy", 4, [] { return WithAddr<TActionDObjDestroy>(15); }, "уничтожить: 15 ",
       "DestroyObject 15 "},
      {"SetAtomValue", 5,
       [] {
         // The value size, 6, and OutFunc, 9, differ, so a trace or call that mixed them up would
         // not match.
         auto a = WithPath<TActionSetAtomValue>();
         a->SetRawValue("abcdef", 6);
         a->OutFunc = 9;
         return a;
       },
       "set: path=3/5.2 size=6 outfunc=9", "SetValueByPath 3/5.2 6 9"},
      {"ListInsert", 6,
       [] {
         // Key and data get different lengths, 2 and 3 bytes. The trace and the engine call show
         // only these lengths, so equal ones would hide a swap of the two.
         auto a = WithPath<TActionListInsert>();
         a->Key = {1, 2};
         a->Data = {3, 4, 5};
         return a;
       },
       "вставка в список: path=3/5.2 keyS=2 DataS=3", "ListInsertByPath 3/5.2 2 3"},
      {"ListDelete", 7,
       [] {
         // Key stays unset here, which covers the empty key: it is reported as length 0 and does
         // not raise.
         auto a = WithPath<TActionListDelete>();
         a->Data = {3};
         return a;
       },
       "удаление из списка: path=3/5.2 keyS=0 DataS=1", "ListDeleteByPath 3/5.2 0 1"},
      {"Recalc", 8, [] { return WithPath<TActionRecalc>(); }, "перерасчет: path=3/5.2",
       "RecalcByPath 3/5.2"},
      {"PeriodClosing", 9,
       [] {
         // The expected call is nil because running this action raises;
         // PeriodClosingAlwaysFailsWithEmpty covers that.
         auto a = std::make_unique<TActionPeriodClosing>();
         a->From = TAtomEvent::CreateSeconds(1000);
         a->To = TAtomEvent::CreateSeconds(2000);
         return a;
       },
       "Закрытие периода", nullptr},
      {"CreateNewObject", 10,
       [] {
         // ObjID is preset, so the engine is asked for exactly this id. The case that starts
         // without an id has a test of its own further down.
         auto a = std::make_unique<TActionCreateNewObject>();
         a->SetObjClass(42);
         a->ObjID = 120;
         return a;
       },
       "new: type=42 ido=120", "CreateObjectOfType 42 120"},
      {"NewMeta", 11,
       [] {
         // The record is freed as soon as it has been handed over, so the sample is usable only
         // because the action does not depend on the tree afterwards. Trace and call are both nil:
         // the text is checked by its parts, and running needs the image of a real declaration,
         // which NewMetaTest supplies.
         auto a = std::make_unique<TActionNewMeta>();
         PCellTree record = SmallRecord();
         a->SetMetaRecord(record);
         FreeCellTree(record);
         return a;
       },
       nullptr, nullptr},
      {"NewScenario", 12,
       [] {
         // The holder returned by ScenarioCell is a temporary that dies at the end of the next
         // statement, so the action must not need the caller's cell later. The empty call string,
         // unlike nil, states that running reaches no engine operation.
         auto a = std::make_unique<TActionNewScenario>();
         a->SetScenarioCell(ScenarioCell(512).get());
         return a;
       },
       "сценарий 0,50 Кбайт", ""},
      {"FillEmpty", 13, [] { return WithAddrPath<TActionFillEmpty>(15); },
       "[SYSTEM] заполнить, если пусто : obj=15  path=3/5.2", "FillEmpty 15  3/5.2"},
      {"Clear", 14, [] { return WithPath<TActionClear>(); }, "очистить: path=3/5.2",
       "ClearByPath 3/5.2 2"},
      {"BlinkValue", 15, [] { return WithAddrPath<TActionBlinkValue>(15); },
       "\"мигнуть\" значением: obj=15  path=3/5.2", "BlinkValue 15  3/5.2"},
      {"Recalc2", 16, [] { return WithAddrPath<TActionRecalc2>(15); },
       "перерасчет персональный: obj=15  path=3/5.2", "RecalcByAddr 15  3/5.2"},
      {"RecalcPath", 17,
       [] {
         // Mode does not show in the trace, only in the engine call, where 31 is the last
         // argument. Comparing traces alone would therefore miss a lost Mode.
         auto a = WithAddrPath<TActionRecalcPath>(15);
         a->Mode = 31;
         return a;
       },
       "перерасчет пути: obj=15  path=3/5.2", "RecalcOnPath 15  3/5.2 31"},
      {"MetaOnNewMetaAfter", 18, [] { return std::make_unique<TActionMetaOnNewMetaAfter>(); },
       "реакция на создание метаданных", "InitSuperObject"},
      {"SetAtomValue2", 19,
       [] {
         // Carries an object address besides the path, and uses 16 instead of the usual 15 so that
         // the address in the trace and in the call can be told from the other samples.
         auto a = WithPath<TActionSetAtomValue2>();
         a->SetObjAddr(Addr(16));
         a->SetRawValue("xy", 2);
         a->OutFunc = 4;
         return a;
       },
       "set: path=3/5.2 size=2 outfunc=4 / obj = 16 ", "SetObjAttrValue 16  3/5.2 0 2"},
      {"ScenarioClear", 20, [] { return WithPath<TActionScenarioClear>(); },
       "очистить сценарно: path=3/5.2", "ClearByPath 3/5.2 0"},
      {"ObjReLateFill", 21, [] { return WithAddr<TActionObjReLateFill>(15); },
       "Отложенное заполнение LateFill атрибутов", "LateFillObject 15 "},
      {"DisappearObj", 22,
       [] {
         // Identifies the object by a plain id and not by an address object, so WithAddr does not
         // apply.
         auto a = std::make_unique<TDisappearObj>();
         a->ObjID = 300;
         return a;
       },
       "нет описания", "DisappearObject 300"},
      {"ClearPath", 23,
       [] {
         auto a = WithAddrPath<TActionClearPath>(15);
         a->Mode = 7;
         return a;
       },
       "очистка пути: obj=15  path=3/5.2", "ClearOnPath 15  3/5.2 7"},
      // Engine-internal: never registered, never stored.
      {"DeleteOptional", 0, [] { return WithAddr<TActionDObjDeleteOptional>(15); },
       "[SYSTEM] удалить опционально: 15  isOptional = -1", "DeleteObject 15  optional"},
      {"DeleteEx", 0,
       [] {
         // The trace shows only the object address. AttrLink and OwnerAddr are covered by the
         // golden bytes, not by the text.
         auto a = WithAddr<TActionDObjDeleteEx>(15);
         a->AttrLink = 12;
         a->OwnerAddr = Addr(8);
         return a;
       },
       "[SYSTEM] удалить: 15 ", "DeleteObject 15 "},
      {"NewObjState", 0,
       [] {
         // State 1 gives the direction "норама -> удален" and the call argument "deleted". The
         // opposite direction, with NewState left at its default, is checked in
         // TraceTextsOfEveryAction.
         auto a = WithAddr<TActionNewObjState>(15);
         a->NewState = 1;
         return a;
       },
       "[SYSTEM] смена состояния объекта : 15  / норама -> удален", "ApplyObjectState 15  deleted"},
      {"ValSetState", 0,
       [] {
         // Three different numbers, so that attribute, element and state cannot trade places
         // unnoticed in the text or in the call.
         auto a = std::make_unique<TActionValSetState>();
         a->Attr = 5;
         a->Element = 2;
         a->State = 3;
         return a;
       },
       "[SYSTEM]состояние ссылки: ida=5 ide=2 state=3", "SetValueStateCur 5 2 3"},
      {"ValClearing", 0,
       [] {
         // Data is left unset on purpose: the trace then ends in an empty "data=" and the engine
         // call shows nil in its place.
         auto a = std::make_unique<TActionValClearing>();
         a->Attr = 5;
         a->Element = 1;
         a->Key = TAtomPath::CreateFromArrays({7}, {});
         return a;
       },
       "[SYSTEM]несобытийная очистка значения/элемента списка: ida=5 ide=1 key=7 data=",
       "ClearElement 5 1 7 nil"},
  };
  return cases;
}

class StoredActionsTest : public ::testing::Test {
 protected:
  // Runs before each test, so registration is repeated within one process. It has to leave the
  // registry unchanged the second time, or the count of 23 would not hold whatever the order of
  // the tests.
  void SetUp() override { RegisterTransactionActions(); }
};

// Positions count from 1, and 0 means that the class is not registered. Stored transactions refer
// to an action by this position, so changing the order would make existing records come back as
// other actions. A new action can only go at the end.
TEST_F(StoredActionsTest, RegistryHoldsTheStoredNumbering) {
  const TTransactionActionList& registry = TransactionActionList();
  // The table has 28 rows, five of them with number 0, which leaves 23 registered. The count also
  // catches an action that was registered without getting a row here.
  EXPECT_EQ(registry.Count(), 23);
  for (const TActionCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Looks the class up by the address of its class description, which stays valid after the
    // temporary action is gone.
    EXPECT_EQ(registry.IndexOfClass(&c.make()->ClassType()), c.number);
  }
  // Two further classes have no row in the table and must not take up a number either.
  EXPECT_EQ(registry.IndexOfClass(&TActionObjInit::ClassInfo()), 0);
  EXPECT_EQ(registry.IndexOfClass(&TActionDObjCustom::ClassInfo()), 0);
}

// Compares whole strings, trailing blanks included, for each row that gives a trace. The rest of
// the test handles texts that do not fit the table.
TEST_F(StoredActionsTest, TraceTextsOfEveryAction) {
  for (const TActionCase& c : Cases()) {
    if (!c.trace) continue;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.make()->GetText(), c.trace);
  }
  // Index 10 is NewMeta. Its text includes the size of the image, so only the fixed parts around
  // the number are checked.
  auto meta = Cases()[10].make();
  const std::string text = meta->GetText();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("метаданные ", 0), 0u) << text;
  EXPECT_NE(text.find(" Кбайт"), std::string::npos) << text;
  // NewState keeps its default here, which reverses the direction of the table's sample.
  auto restored = WithAddr<TActionNewObjState>(15);
  EXPECT_EQ(restored->GetText(), "[SYSTEM] смена состояния объекта : 15  / удален -> норама");
}

// Clones each sample and compares text and class. Fields that a clone does not carry would make
// the texts differ, so they are set to zero beforehand; CopiesLeaveOutWhatIsNotCopied pins down
// those fields.
TEST_F(StoredActionsTest, EveryActionCopiesWithItsOwnValues) {
  for (const TActionCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto action = c.make();
    // What a copy leaves out on purpose (checked below) is cleared first.
    if (auto* set = dynamic_cast<TActionSetAtomValue*>(action.get())) set->OutFunc = 0;
    // Without this the original would read "норама -> удален" and its copy the reverse, because
    // the clone starts with NewState 0.
    if (auto* state = dynamic_cast<TActionNewObjState*>(action.get())) state->NewState = 0;
    // The text has to be taken before the original is destroyed, as it is the only thing left to
    // compare the copy with.
    const std::string trace = action->GetText();
    std::unique_ptr<TOMDataAction> copy = TOMDataAction::Clone(*action, true);
    action.reset();  // the copy keeps values of its own
    EXPECT_EQ(copy->GetText(), trace);
    EXPECT_EQ(&copy->ClassType(), &c.make()->ClassType());
  }
}

// The round trip for a single action: pack, create a blank action by its registry number, load,
// then pack again. Internal actions are skipped since they have no number to be created from.
TEST_F(StoredActionsTest, EveryRegisteredActionPacksAndReadsBackEqual) {
  for (const TActionCase& c : Cases()) {
    if (c.number == 0) continue;
    SCOPED_TRACE(c.name);
    auto action = c.make();
    TCellHolder cell(action->PackToCell());
    // Creates by number and not by class, the way a reader of stored data would, so a wrong
    // registration shows up here too.
    auto read = TransactionActionList().CreateAction(c.number);
    read->LoadFromCell(cell.get());
    EXPECT_EQ(read->GetText(), action->GetText());
    // Equal texts are not enough, because some parameters, Mode for instance, do not appear in
    // them. Packing a second time and comparing cells covers those as well.
    TCellHolder again(read->PackToCell());
    EXPECT_TRUE(SameCell(cell.get(), again.get()));
  }
}

// The same round trip through a whole transaction: all registered actions go into one tree, which
// is packed into a cell and opened as a new transaction.
TEST_F(StoredActionsTest, EveryRegisteredActionStoresInATransactionAndReadsBack) {
  auto transaction = TTransaction::CreateNew(11, 45000.5);
  int stored = 0;
  for (const TActionCase& c : Cases()) {
    if (c.number == 0) continue;
    auto action = c.make();
    // The link is ten times the number, so 17 is stored with link 170. Class index and link thus
    // never coincide, and reading one for the other fails. The action dies at the end of each
    // pass, so the transaction has to manage without it.
    transaction->AddExecuted(*action, c.number * 10);
    ++stored;
  }
  std::unique_ptr<HDSPPtr> tree = transaction->TakeTree();
  // The packed cell is held in a local for the rest of the test, because the transaction read from
  // it is used down to the last loop.
  TCellHolder packed(PackCellTree(tree->GetTree()));
  auto read = TTransaction::CreateFromData(packed.get(), false);
  // Stops the test on a mismatch, since the loop below asks for entries up to this count.
  ASSERT_EQ(read->Executed().Count(), stored);
  int i = 0;
  for (const TActionCase& c : Cases()) {
    if (c.number == 0) continue;
    // Entries are numbered from 1, so the counter is raised before it is used. It advances only
    // for registered actions, which keeps it in step with the order in which they were added.
    ++i;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read->Executed().GetEntry(i).ClassIndex, static_cast<std::uint32_t>(c.number));
    EXPECT_EQ(read->Executed().GetEntry(i).Link, static_cast<std::uint32_t>(c.number * 10));
    EXPECT_EQ(read->Executed().GetAction(i)->GetText(), c.make()->GetText());
  }
}

// An action without a registry number could not be recreated on reading, so adding it must raise.
// The message has to contain the class name, so that whoever sees it knows which action was meant.
TEST_F(StoredActionsTest, EngineInternalActionsAreRefusedWhenStoredNamingTheClass) {
  for (const TActionCase& c : Cases()) {
    if (c.number != 0) continue;
    SCOPED_TRACE(c.name);
    auto action = c.make();
    auto transaction = TTransaction::CreateNew(1, 0);
    try {
      transaction->AddExecuted(*action, 0);
      ADD_FAILURE() << "stored";
    } catch (const plat::Exception& e) {
      EXPECT_NE(e.Message.find(action->ClassType().ClassName()), std::string::npos) << e.Message;
    }
    // The refusal must leave no trace: an entry added before the check would stay behind in the
    // transaction.
    EXPECT_EQ(transaction->Executed().Count(), 0);
  }
}

// Runs each sample against a recording engine and compares the one call it makes, arguments
// included. Rows with a nil call are skipped, while rows with an empty string must make no call.
TEST_F(StoredActionsTest, ExecuteCallsItsEngineOperation) {
  for (const TActionCase& c : Cases()) {
    if (!c.call) continue;
    SCOPED_TRACE(c.name);
    // A new session for each row, so the list of calls starts empty and the count of exactly one
    // holds. It must exist before Run, which raises when the thread has no session.
    test::TEngineSession session;
    auto action = c.make();
    action->Run();
    if (*c.call == 0) {
      EXPECT_TRUE(session.Engine.Calls.empty());
    } else {
      // Stops here if the count is wrong, because the next line reads the first element.
      ASSERT_EQ(session.Engine.Calls.size(), 1u);
      EXPECT_EQ(session.Engine.Calls[0], c.call);
    }
    // With the session's default answer no action may report that it had no effect.
    // NoEffectFollowsTheEngineAnswer covers the other answer.
    EXPECT_EQ(action->NoEffect, 0);
  }
}

TEST_F(StoredActionsTest, NoEffectFollowsTheEngineAnswer) {
  // The actions that can tell whether they changed anything, and two that never can.
  const struct {
    const char* name;
    // True where a negative answer from the engine must set NoEffect to 1; false where the action
    // leaves it at 0 whatever the engine says.
    bool tells;
  } cases[] = {{"SetCurrent", true},   {"SetAtomValue", true}, {"SetAtomValue2", true},
               {"Recalc", true},       {"Clear", true},        {"ScenarioClear", true},
               {"FillEmpty", true},    {"Recalc2", true},      {"BlinkValue", true},
               {"ListInsert", false},  {"ListDelete", false},  {"RecalcPath", false},
               {"ClearPath", false},   {"Delete", false}};
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    // Finds the row by name so that this table does not depend on the order of Cases(). A misspelt
    // name leaves the pointer null and is caught by the assertion after the loop, before it is
    // used.
    const TActionCase* c = nullptr;
    for (const TActionCase& each : Cases())
      if (std::string(each.name) == expected.name) c = &each;
    ASSERT_NE(c, nullptr);
    test::TEngineSession session;
    // Has to be set before Run. With this answer SetCurrent must end with NoEffect 1, while Delete
    // must still end with 0.
    session.Engine.Answer = false;
    auto action = c->make();
    action->Run();
    EXPECT_EQ(action->NoEffect, expected.tells ? 1 : 0);
  }
}

// Checks two kinds of missing precondition. The order counts: the first Run must come before the
// session is created, as the session would otherwise supply the engine.
TEST_F(StoredActionsTest, ExecuteWithoutAnEngineOrParametersRaises) {
  auto action = WithAddr<TActionDObjDelete>(15);
  EXPECT_THROW(action->Run(), plat::Exception);  // no session on the thread
  test::TEngineSession session;
  // Now an engine is present but no address was set, so the error can come only from the
  // parameter. The message names both the action and the missing parameter.
  TActionDObjDelete bare;
  try {
    bare.Run();
    ADD_FAILURE() << "ran";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(e.Message, "Действие [удалить объект]: не задан адрес объекта");
  }
  // The same for an action that needs a path instead of an address.
  TActionRecalc noPath;
  EXPECT_THROW(noPath.Run(), plat::Exception);
  // Parameters must be checked before the engine is reached; an action that called first and
  // raised later would leave a call here.
  EXPECT_TRUE(session.Engine.Calls.empty());
}

// Index 8 is PeriodClosing, number 9. The run raises even though From and To are both set and a
// session exists, so the failure does not come from missing input.
TEST_F(StoredActionsTest, PeriodClosingAlwaysFailsWithEmpty) {
  test::TEngineSession session;
  auto action = Cases()[8].make();
  try {
    action->Run();
    ADD_FAILURE() << "ran";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(e.Message, "пусто");
  }
}

// Follows an object id through running, storing, replaying and resetting. The action starts with
// id 0, takes over the id that the engine returns, and keeps it when packed, so a replay creates
// the object under the same id and not under a new one.
TEST_F(StoredActionsTest, CreateNewObjectKeepsTheIdItMadeAndResetForgetsIt) {
  test::TEngineSession session;
  TActionCreateNewObject action;
  action.SetObjClass(42);
  action.Run();
  // 77 is the id handed out by the test engine when none is requested.
  EXPECT_EQ(action.ObjID, 77u);
  // Stored after execution, it asks for the same id again.
  TCellHolder cell(action.PackToCell());
  TActionCreateNewObject read;
  read.LoadFromCell(cell.get());
  EXPECT_EQ(read.ObjID, 77u);
  // Replays the loaded action. ObjID is already 77, so the call ends in "42 77", just as the
  // table's sample with a preset id ends in "42 120".
  read.Run();
  EXPECT_EQ(session.Engine.Calls.back(), "CreateObjectOfType 42 77");
  // PostponeFill is left out of copies, so the clone has 0 although the source has 1.
  read.PostponeFill = 1;
  auto copy = TOMDataAction::Clone(read, true);
  EXPECT_EQ(static_cast<TActionCreateNewObject&>(*copy).PostponeFill, 0);
  // Reset drops only the outcome of the run, the id; the class to create is a parameter and stays.
  // Running again after this would ask for a fresh id.
  read.Reset();
  EXPECT_EQ(read.ObjID, 0u);
  EXPECT_EQ(read.ObjClass, 42);
}

// Covers what an action reports about itself without being run: whether it uses the transaction's
// object, which object it targets, and whether it is optional. No session is needed.
TEST_F(StoredActionsTest, UsesTransactObjectAndTargets) {
  EXPECT_FALSE(TActionDObjSetCurrent().UsesTransactObject());
  EXPECT_FALSE(TDisappearObj().UsesTransactObject());
  EXPECT_FALSE(TActionNewMeta().UsesTransactObject());
  EXPECT_FALSE(TActionNewScenario().UsesTransactObject());
  EXPECT_FALSE(TActionMetaOnNewMetaAfter().UsesTransactObject());
  EXPECT_TRUE(TActionDObjDelete().UsesTransactObject());
  EXPECT_TRUE(TActionCreateNewObject().UsesTransactObject());
  EXPECT_TRUE(TActionSetAtomValue().UsesTransactObject());
  // The target is the action's own address object, so the pointers are compared and not the
  // values.
  auto del = WithAddr<TActionDObjDelete>(15);
  EXPECT_EQ(del->GetTargetObject(), del->ObjAddr());
  auto set2 = WithPath<TActionSetAtomValue2>();
  set2->SetObjAddr(Addr(16));
  EXPECT_EQ(set2->GetTargetObject(), set2->ObjAddr());
  // A path without an address names no target object, and neither does a creation that has no id
  // yet. Callers must be ready for null in both cases.
  EXPECT_EQ(WithPath<TActionSetAtomValue>()->GetTargetObject(), nullptr);
  EXPECT_EQ(TActionCreateNewObject().GetTargetObject(), nullptr);
  EXPECT_TRUE(TActionDObjDeleteOptional().IsOptional());
  EXPECT_FALSE(TActionDObjDelete().IsOptional());
}

// Stored parameters read back from hand-made nodes.
TEST_F(StoredActionsTest, SetAtomValueReadsTheFunctionalOnlyFromFourBytes) {
  // The functional is accepted only when its child holds exactly four bytes; any other size counts
  // as absent and gives 0 without an error.
  const struct {
    const char* name;
    int size;  // -1: no child 5
    std::int32_t expected;
  } cases[] = {{"absent", -1, 0}, {"four", 4, 9}, {"three", 3, 0}, {"eight", 8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PCellTree tree = NewCellTree(0);
    TCellTreeParamPoint point(tree);
    // The node is put together by hand: the path in child 1, the value in child 3 and the
    // functional in child 5. This makes it possible to store sizes that the action itself would
    // not write.
    WriteAtomParam(point, 1, 0, Path().get());
    point.SetDataAt(3, 0, "abc", 3);
    // Read as a little-endian number, the first four bytes give 9. With three or eight bytes that
    // 9 is still at the front, so a result of 0 shows that the size decides and that nothing is
    // cut off or padded.
    const std::uint8_t func[8] = {9, 0, 0, 0, 0, 0, 0, 0};
    if (c.size >= 0) point.SetDataAt(5, 0, func, static_cast<std::uint32_t>(c.size));
    TActionSetAtomValue action;
    action.ReadFromPoint(point);
    EXPECT_EQ(action.OutFunc, c.expected);
    // An ignored functional must not disturb the value next to it, which is still read as its
    // three bytes.
    EXPECT_EQ(action.ValueSize(), 3u);
    FreeCellTree(tree);
  }
}

// Pins down the fields that a clone resets. Storing is different: OutFunc and Mode are written
// when the action is packed, so a replay from storage has them while a clone does not.
TEST_F(StoredActionsTest, CopiesLeaveOutWhatIsNotCopied) {
  // Index 4 is SetAtomValue, whose sample sets OutFunc to 9. The copy must have 0 there but an
  // equal value.
  auto set = Cases()[4].make();
  auto setCopy = TOMDataAction::Clone(*set, true);
  auto& value = static_cast<TActionSetAtomValue&>(*setCopy);
  EXPECT_EQ(value.OutFunc, 0);
  EXPECT_EQ(value.Value, static_cast<TActionSetAtomValue&>(*set).Value);
  for (int index : {16, 22}) {  // RecalcPath, ClearPath
    auto action = Cases()[index].make();
    auto copy = TOMDataAction::Clone(*action, true);
    // Each of the two classes has a Mode of its own, so the cast has to follow the index. The
    // samples hold 31 and 7, and both copies must hold 0.
    const std::int32_t mode = index == 16 ? static_cast<TActionRecalcPath&>(*copy).Mode
                                          : static_cast<TActionClearPath&>(*copy).Mode;
    EXPECT_EQ(mode, 0);
  }
  auto state = WithAddr<TActionNewObjState>(15);
  state->NewState = 1;
  EXPECT_EQ(static_cast<TActionNewObjState&>(*TOMDataAction::Clone(*state, true)).NewState, 0);
}

// Packs the parameters only. The number of the action is not part of the result, which is why
// different classes can give the same text.
std::string PackedActionHex(const TCustomTransactionAction& action) {
  TCellHolder cell(action.PackToCell());
  return CellToHex(cell.get());
}

// The stored parameters of every action byte for byte, as they have always been written: of the
// sample of each case, of its copy, and of a fresh action of its class. The sample's bytes read
// into a fresh action and written again are the same bytes.
TEST_F(StoredActionsTest, GoldenParametersWriteCopyAndReadByteForByte) {
  // Expected bytes for one row: the sample, a clone of the sample, and an action just created.
  // Where sample and copy differ, the clone leaves a field out; where sample and fresh agree, the
  // fields set by the sample are not written.
  struct Golden {
    const char* name;
    const char* sample;
    const char* copy;
    const char* fresh;
  };
  // Same order as Cases(). SetCurrent, Delete, Restore and Destroy have identical strings, since
  // the bytes do not tell the class. Sample and copy differ only for SetAtomValue, SetAtomValue2,
  // RecalcPath and ClearPath. For NewObjState they agree although the clone loses NewState, so
  // that field is not among the bytes; ValSetState and ValClearing write none of their values. A
  // changed string here means that data already stored would be read or written differently.
  const Golden goldens[] = {
      {"SetCurrent",
       "200000640c00000004000000080000fe140000000c0000000f00000000000000",
       "200000640c00000004000000080000fe140000000c0000000f00000000000000",
       "180000640c00000004000000080000fe1400000004000000"},
      {"Delete",
       "200000640c00000004000000080000fe140000000c0000000f00000000000000",
       "200000640c00000004000000080000fe140000000c0000000f00000000000000",
       "180000640c00000004000000080000fe1400000004000000"},
      {"Restore",
       "200000640c00000004000000080000fe140000000c0000000f00000000000000",
       "200000640c00000004000000080000fe140000000c0000000f00000000000000",
       "180000640c00000004000000080000fe1400000004000000"},
      {"Destroy",
       "200000640c00000004000000080000fe140000000c0000000f00000000000000",
       "200000640c00000004000000080000fe140000000c0000000f00000000000000",
       "180000640c00000004000000080000fe1400000004000000"},
      {"SetAtomValue",
       "4a0000640c00000004000000180000fe2400000000000000380000000000000042000000"
       "14000000030000000000000005000000020000000a000000616263646566080000000900"
       "0000",
       "4a0000640c00000004000000180000fe2400000000000000380000000000000042000000"
       "14000000030000000000000005000000020000000a000000616263646566080000000000"
       "0000",
       "340000640c00000004000000180000fe240000000000000028000000000000002c000000"
       "04000000040000000800000000000000"},
      {"ListInsert",
       "3d0000640c00000004000000100000fe1c00000030000000360000001400000003000000"
       "00000000050000000200000006000000010207000000030405",
       "3d0000640c00000004000000100000fe1c00000030000000360000001400000003000000"
       "00000000050000000200000006000000010207000000030405",
       "280000640c00000004000000100000fe1c00000020000000240000000400000004000000"
       "04000000"},
      {"ListDelete",
       "390000640c00000004000000100000fe1c00000030000000340000001400000003000000"
       "000000000500000002000000040000000500000003",
       "390000640c00000004000000100000fe1c00000030000000340000001400000003000000"
       "000000000500000002000000040000000500000003",
       "280000640c00000004000000100000fe1c00000020000000240000000400000004000000"
       "04000000"},
      {"Recalc",
       "200000640c000000040000001400000003000000000000000500000002000000",
       "200000640c000000040000001400000003000000000000000500000002000000",
       "100000640c0000000400000004000000"},
      {"PeriodClosing",
       "300000640c000000040000000c0000fe18000000240000000c000000e803000000000000"
       "0c000000d007000000000000",
       "300000640c000000040000000c0000fe18000000240000000c000000e803000000000000"
       "0c000000d007000000000000",
       "200000640c000000040000000c0000fe180000001c0000000400000004000000"},
      {"CreateNewObject",
       "280000640c000000040000000c0000fe1800000020000000080000002a00000008000000"
       "78000000",
       "280000640c000000040000000c0000fe1800000020000000080000002a00000008000000"
       "78000000",
       "280000640c000000040000000c0000fe1800000020000000080000000000000008000000"
       "00000000"},
      {"NewMeta",
       "3d0000640c00000004000000080000fe14000000290000002500001178da93626048e161"
       "60606001623e0606c6374f3f3d78f2e0eddbdf4f013fdc09bf",
       "3d0000640c00000004000000080000fe14000000290000002500001178da93626048e161"
       "60606001623e0606c6374f3f3d78f2e0eddbdf4f013fdc09bf",
       "180000640c00000004000000080000fe1400000004000000"},
      {"NewScenario",
       "180200640c00000004000000080000fe1400000004020000000200080000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000",
       "180200640c00000004000000080000fe1400000004020000000200080000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000",
       "180000640c00000004000000080000fe1400000004000000"},
      {"FillEmpty",
       "380000640c000000040000000c0000fe18000000240000000c0000000f00000000000000"
       "1400000003000000000000000500000002000000",
       "380000640c000000040000000c0000fe18000000240000000c0000000f00000000000000"
       "1400000003000000000000000500000002000000",
       "200000640c000000040000000c0000fe180000001c0000000400000004000000"},
      {"Clear",
       "200000640c000000040000001400000003000000000000000500000002000000",
       "200000640c000000040000001400000003000000000000000500000002000000",
       "100000640c0000000400000004000000"},
      {"BlinkValue",
       "380000640c000000040000000c0000fe18000000240000000c0000000f00000000000000"
       "1400000003000000000000000500000002000000",
       "380000640c000000040000000c0000fe18000000240000000c0000000f00000000000000"
       "1400000003000000000000000500000002000000",
       "200000640c000000040000000c0000fe180000001c0000000400000004000000"},
      {"Recalc2",
       "380000640c000000040000000c0000fe18000000240000000c0000000f00000000000000"
       "1400000003000000000000000500000002000000",
       "380000640c000000040000000c0000fe18000000240000000c0000000f00000000000000"
       "1400000003000000000000000500000002000000",
       "200000640c000000040000000c0000fe180000001c0000000400000004000000"},
      {"RecalcPath",
       "440000640c00000004000000100000fe1c000000280000003c0000000c0000000f000000"
       "000000001400000003000000000000000500000002000000080000001f000000",
       "440000640c00000004000000100000fe1c000000280000003c0000000c0000000f000000"
       "0000000014000000030000000000000005000000020000000800000000000000",
       "2c0000640c00000004000000100000fe1c00000020000000240000000400000004000000"
       "0800000000000000"},
      {"MetaOnNewMetaAfter",
       "0c0000640000000004000000",
       "0c0000640000000004000000",
       "0c0000640000000004000000"},
      {"SetAtomValue2",
       "520000640c00000004000000180000fe2400000000000000380000003e0000004a000000"
       "14000000030000000000000005000000020000000600000078790c000000100000000000"
       "00000800000004000000",
       "520000640c00000004000000180000fe2400000000000000380000003e0000004a000000"
       "14000000030000000000000005000000020000000600000078790c000000100000000000"
       "00000800000000000000",
       "380000640c00000004000000180000fe2400000000000000280000002c00000030000000"
       "0400000004000000040000000800000000000000"},
      {"ScenarioClear",
       "200000640c000000040000001400000003000000000000000500000002000000",
       "200000640c000000040000001400000003000000000000000500000002000000",
       "100000640c0000000400000004000000"},
      {"ObjReLateFill",
       "200000640c00000004000000080000fe140000000c0000000f00000000000000",
       "200000640c00000004000000080000fe140000000c0000000f00000000000000",
       "180000640c00000004000000080000fe1400000004000000"},
      {"DisappearObj",
       "1c0000640c00000004000000080000fe14000000080000002c010000",
       "1c0000640c00000004000000080000fe14000000080000002c010000",
       "1c0000640c00000004000000080000fe140000000800000000000000"},
      {"ClearPath",
       "440000640c00000004000000100000fe1c000000280000003c0000000c0000000f000000"
       "0000000014000000030000000000000005000000020000000800000007000000",
       "440000640c00000004000000100000fe1c000000280000003c0000000c0000000f000000"
       "0000000014000000030000000000000005000000020000000800000000000000",
       "2c0000640c00000004000000100000fe1c00000020000000240000000400000004000000"
       "0800000000000000"},
      {"DeleteOptional",
       "200000640c00000004000000080000fe140000000c0000000f00000000000000",
       "200000640c00000004000000080000fe140000000c0000000f00000000000000",
       "180000640c00000004000000080000fe1400000004000000"},
      {"DeleteEx",
       "3c0000640c00000004000000100000fe1c00000028000000300000000c0000000f000000"
       "00000000080000000c0000000c0000000800000000000000",
       "3c0000640c00000004000000100000fe1c00000028000000300000000c0000000f000000"
       "00000000080000000c0000000c0000000800000000000000",
       "2c0000640c00000004000000100000fe1c00000020000000280000000400000008000000"
       "0000000004000000"},
      {"NewObjState",
       "340000640c00000004000000100000fe1c00000028000000300000000c0000000f000000"
       "00000000080000000000000004000000",
       "340000640c00000004000000100000fe1c00000028000000300000000c0000000f000000"
       "00000000080000000000000004000000",
       "2c0000640c00000004000000100000fe1c00000020000000280000000400000008000000"
       "0000000004000000"},
      {"ValSetState",
       "0c0000640000000004000000",
       "0c0000640000000004000000",
       "0c0000640000000004000000"},
      {"ValClearing",
       "0c0000640000000004000000",
       "0c0000640000000004000000",
       "0c0000640000000004000000"},
  };
  // Both tables are walked with one index, so their lengths must agree before the loop starts.
  ASSERT_EQ(std::size(goldens), Cases().size());
  for (std::size_t i = 0; i < Cases().size(); ++i) {
    const TActionCase& c = Cases()[i];
    const Golden& g = goldens[i];
    SCOPED_TRACE(c.name);
    // Catches a row moved in only one of the tables, which would otherwise look like a change in
    // the bytes.
    ASSERT_STREQ(g.name, c.name);
    auto action = c.make();
    EXPECT_EQ(PackedActionHex(*action), g.sample);
    auto copy = TOMDataAction::Clone(*action, true);
    // Clone returns the more general action type, so the cast is needed to reach packing.
    EXPECT_EQ(PackedActionHex(static_cast<TCustomTransactionAction&>(*copy)), g.copy);
    // Created through the class description of the sample, so no second list of classes is needed.
    // Its bytes must be compared before the load below fills it.
    auto fresh = action->ClassType().CreateAs<TCustomTransactionAction>();
    EXPECT_EQ(PackedActionHex(*fresh), g.fresh);
    // Kept in a local because LoadFromCell is given a pointer straight into this buffer.
    const std::vector<std::uint8_t> bytes = HexToBytes(g.sample);
    fresh->LoadFromCell(reinterpret_cast<PConstCell>(bytes.data()));
    // Reading and writing must cancel out exactly. A field that is written but not read back would
    // show its fresh value here.
    EXPECT_EQ(PackedActionHex(*fresh), g.sample);
  }
}

// A parameter of a form that numbered records do not keep.
class TStoredNoteAction : public TCustomTransactionAction {
 public:
  // Note is declared as a text field at position 1, and that position is what the error messages
  // report. The remaining overrides do just enough to make the class concrete.
  KR_CLASS(TStoredNoteAction, TCustomTransactionAction)
  KR_FIELDS(TStoredNoteAction, TCustomTransactionAction,
            plat::TextField<&TStoredNoteAction::Note>().At(1))
  void Execute() override {}
  void GetCaption(std::string& text) const override { text = "заметка"; }
  std::string Note;
};

// Damaged data and unsupported fields must raise an error that names the parameter's position, and
// not be skipped or read in part.
TEST_F(StoredActionsTest, DamagedOrUnkeptParametersRaise) {
  PCellTree tree = NewCellTree(0);
  TCellTreeParamPoint point(tree);
  // Child 2 of this action is a four-byte number and gets three bytes. Unlike the functional of
  // SetAtomValue, a wrong size is an error here. The message gives the position as 2.0, child and
  // element.
  point.SetDataAt(2, 0, "abc", 3);
  TActionDObjDeleteEx deletion;
  EXPECT_THROW_MSG(deletion.ReadFromPoint(point), plat::Exception,
                   "Параметр действия 2.0: 3 байт вместо 4");
  TStoredNoteAction note;
  // The form is refused on writing as well as on reading, so such a field cannot get into storage
  // unnoticed and fail only when it is read back.
  EXPECT_THROW_MSG(note.WriteToPoint(point), plat::Exception,
                   "Параметр действия 1: форма Text не хранится");
  EXPECT_THROW_MSG(note.ReadFromPoint(point), plat::Exception,
                   "Параметр действия 1: форма Text не хранится");
  FreeCellTree(tree);
}

// Shows where the two common parameters are kept. Actions with both put the address in child 1 and
// the path in child 2, while actions with a path alone use the node itself. Reading with the wrong
// layout would find nothing.
TEST_F(StoredActionsTest, ObjectAddressAndPathSitInTheirChildren) {
  auto fill = WithAddrPath<TActionFillEmpty>(15);
  TCellHolder cell(fill->PackToCell());
  // Opens the packed cell as a tree for reading. The holder above has to stay alive as long as the
  // point and the data pointers taken from it are in use.
  TCellTreeParamPoint point(static_cast<PConstCellTree>(cell.get()));
  std::uint32_t size = 0;
  const std::uint8_t* addr = point.GetDataAt(1, 0, size);
  ASSERT_NE(addr, nullptr);
  // Each GetDataAt call overwrites size, so it must be compared before the next read.
  EXPECT_EQ(size, fill->ObjAddr()->GetDataSize());
  EXPECT_EQ(std::memcmp(addr, fill->ObjAddr()->GetData(), size), 0);
  const std::uint8_t* path = point.GetDataAt(2, 0, size);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(size, fill->AttrPath()->GetDataSize());
  // The path-only actions keep the path in their own node.
  auto recalc = WithPath<TActionRecalc>();
  TCellHolder own(recalc->PackToCell());
  TCellTreeParamPoint ownPoint(static_cast<PConstCellTree>(own.get()));
  // Index 0 addresses the node's own data. The check on child 1 below confirms that the path is
  // not kept there as well.
  EXPECT_NE(ownPoint.GetDataAt(0, 0, size), nullptr);
  EXPECT_EQ(size, recalc->AttrPath()->GetDataSize());
  EXPECT_EQ(ownPoint.GetDataAt(1, 0, size), nullptr);
}

// Both actions embed a whole cell in child 1, and that cell states its own length. The length must
// be checked against the bytes actually stored, otherwise a reader trusting it would run 26 bytes
// past the end of these 6.
TEST_F(StoredActionsTest, ABrokenMetadataCellIsRefused) {
  PCellTree tree = NewCellTree(0);
  TCellTreeParamPoint point(tree);
  const std::uint8_t bytes[6] = {0x20, 0, 0, 17, 1, 2};  // claims 32 bytes, holds 6
  point.SetDataAt(1, 0, bytes, sizeof bytes);
  TActionNewMeta meta;
  EXPECT_THROW(meta.ReadFromPoint(point), plat::Exception);
  TActionNewScenario scenario;
  EXPECT_THROW(scenario.ReadFromPoint(point), plat::Exception);
  FreeCellTree(tree);
}

// Index 11 is NewScenario, number 12. The run must finish without raising even though it has
// nothing for the engine to do.
TEST_F(StoredActionsTest, ScenarioActionOnlyLogs) {
  test::TEngineSession session;
  auto action = Cases()[11].make();
  action->Run();
  EXPECT_TRUE(session.Engine.Calls.empty());
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// New metadata applied through the action: the image carries a declaration of the standard
// types with an identity and a version.
class NewMetaTest : public ::testing::Test {
 protected:
  // Needed here too, because this fixture does not derive from StoredActionsTest and its tests may
  // be run on their own.
  void SetUp() override { RegisterTransactionActions(); }

  // Goes the way real metadata does: declaration, record tree, then the image inside the action.
  // The record belongs to this function and is freed once it has been handed over; the declaration
  // is released on return. The caller gets an action that stands by itself.
  static std::unique_ptr<TActionNewMeta> Image(const char* guid, std::int32_t version) {
    std::unique_ptr<TDeclaration> declaration = CreateStandardDeclaration(nullptr);
    declaration->GUID = guid;
    declaration->StructureVersion = version;
    PCellTree record = TomDeclarationKeeper::SaveToRecord(*declaration);
    auto action = std::make_unique<TActionNewMeta>();
    action->SetMetaRecord(record);
    FreeCellTree(record);
    return action;
  }

  // As a member it exists before the test body starts and until it has ended, so each Run finds an
  // engine. Every test gets a new one with no calls and nothing installed.
  test::TEngineSession session_;
};

// Covers the complete path with no current declaration set: image, stored cell, loaded action,
// run, installed object.
TEST_F(NewMetaTest, InstallsTheDeclarationAndWritesTheImage) {
  auto action = Image("{11}", 3);
  // Stored and read back first, as a replayed transaction carries it.
  TCellHolder cell(action->PackToCell());
  TActionNewMeta read;
  read.LoadFromCell(cell.get());
  // Stops if the image changed on its way through storage, since the results below would then say
  // nothing about running it.
  ASSERT_TRUE(SameCell(read.MetaCell(), action->MetaCell()));
  read.Run();
  // The order is fixed: the declaration is installed first, then the image is written. The second
  // call reports the size of the image cell, which is computed here because it depends on the
  // standard declaration.
  EXPECT_EQ(session_.Engine.Calls,
            (std::vector<std::string>{"InstallMetadata 1",
                                      "InitMetaData " + std::to_string(CellSize(read.MetaCell()))}));
  // The engine receives a general object; the cast shows that it is the metadata holder, through
  // which the declaration can be inspected.
  auto* holder = dynamic_cast<TMetaObj*>(session_.Engine.Installed.get());
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(holder->Obj(), nullptr);
  EXPECT_EQ(holder->Obj()->GUID, "{11}");
  // The holder must own the declaration, because it was created from the image during the run and
  // nobody else would release it.
  EXPECT_TRUE(holder->Owns());
}

// Only the identity decides. The current version is 5, and images with version 5 and version 4 are
// both installed, so going back to an older version is allowed.
TEST_F(NewMetaTest, SameIdentityInstallsWhateverTheVersion) {
  TDeclaration current;
  current.GUID = "{11}";
  current.StructureVersion = 5;
  session_.Engine.Declaration = &current;
  for (std::int32_t version : {5, 5, 4}) {
    SCOPED_TRACE(version);
    // The session is shared by all passes, so earlier calls are dropped to keep the count at two
    // for each image.
    session_.Engine.Calls.clear();
    Image("{11}", version)->Run();
    ASSERT_EQ(session_.Engine.Calls.size(), 2u);
    EXPECT_EQ(session_.Engine.Calls[0], "InstallMetadata 1");
  }
}

// With identity {11} in place, an image of {22} must be rejected. The comparison has to come
// before any engine operation, so that the current metadata stay as they are.
TEST_F(NewMetaTest, ForeignMetadataIsRefusedAndNothingIsInstalled) {
  TDeclaration current;
  current.GUID = "{11}";
  session_.Engine.Declaration = &current;
  try {
    Image("{22}", 1)->Run();
    ADD_FAILURE() << "installed";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(e.Message, "Попытка применить чужеродные метаданные.");
  }
  // Neither half of the update may have happened: no install call, no image written, and no object
  // left with the engine.
  EXPECT_TRUE(session_.Engine.Calls.empty());
  EXPECT_EQ(session_.Engine.Installed, nullptr);
}

// The same rule as for a missing address or path: a required parameter that was not set raises
// before the engine is called.
TEST_F(NewMetaTest, AnActionWithoutAnImageRaises) {
  TActionNewMeta empty;
  EXPECT_THROW(empty.Run(), plat::Exception);
  EXPECT_TRUE(session_.Engine.Calls.empty());
}

}  // namespace
}  // namespace kr
