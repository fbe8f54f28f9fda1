/*
 * Writes attributes through the Q procedures and checks them with the ReadObjAttr readers, along
 * with object creation, deletion, recalculation and the storing of metadata. The setters work on
 * the session's current object, so a test opens a write block, makes an object current, sets
 * values and ends the block with true to commit. The Commits and Cancels counters of the fixture's
 * Blocks tell how a block was closed. Refusals are checked by their answer, which is false, zero
 * or an exception depending on the procedure, and by what was left unchanged.
 */
#include "data/actions/om_actions.h"

#include <gtest/gtest.h>

#include "data/values/atom_dates.h"
#include "data/session/data_session.h"
#include "metadata/keeper/decl_keeper.h"
#include "om_test_support.h"

namespace kr {
namespace {

using test::OmDataTest;

TEST(BuildAttrPath, OneStepPerAttributeWithItsElementOrZero) {
  std::unique_ptr<TAtomPath> path = BuildAttrPath({12, 11}, {0});
  ASSERT_EQ(2u, path->GetCount());
  EXPECT_EQ(12, path->GetAttr(1));
  EXPECT_EQ(0u, path->GetElement(1));
  EXPECT_EQ(11, path->GetAttr(2));
  EXPECT_EQ(0u, path->GetElement(2));

  // The element list may be longer than the attribute list: here 4 has no attribute to go with and
  // is dropped. In the same way no attributes give an empty path, even with an element supplied.
  path = BuildAttrPath({5, 6}, {2, 3, 4});
  EXPECT_EQ(2u, path->GetCount());
  EXPECT_EQ(3u, path->GetElement(2));
  EXPECT_EQ(0u, BuildAttrPath({}, {1})->GetCount());
  // An IDA the path cannot hold is refused rather than cut to 16 bits.
  EXPECT_THROW_MSG(BuildAttrPath({70000}, {}), EKRException, "неверный номер атрибута: 70000");
  // Zero is refused as well, although it would fit in 16 bits.
  EXPECT_THROW(BuildAttrPath({0}, {}), EKRException);
}

class OmActionsTest : public OmDataTest {};

TEST_F(OmActionsTest, EveryValueProcedureWritesWhatItsReaderReadsBack) {
  const std::vector<TObjId> goods = CreateGoods(2);
  const TObjId id = goods[0];
  // The fields are century, year in the century, month and day: 9 March 2007. Adding 0.5 of a day
  // to it below gives noon, hence the hour of 12 in the event read back.
  const TPackedDate march9{20, 7, 3, 9};
  const plat::TDateTime moment = PackedDateToDateTime(march9) + 0.5;
  {
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QMakeObjectCurrent(id));
    EXPECT_TRUE(QSetStrValue(Model.name, 0, "Молоко"));
    EXPECT_TRUE(QSetFloatValue(Model.price, 0, 12.5L));
    EXPECT_TRUE(QSetLogicValue(Model.flag, 0, true));
    EXPECT_TRUE(QSetDateByPath(2007, 3, 9, {Model.day}, {}));
    EXPECT_TRUE(QSetEventValue(Model.moment, 0, moment));
    // Only element 2 is written; the unwritten element 1 must then read as 0.
    EXPECT_TRUE(QSetAtomValue(Model.marks, 2, *TAtomFloat::CreateNum(4)));
    EXPECT_TRUE(QSetRefValue(Model.next, 0, goods[1]));
    block.End(true);
  }
  // The inner scope has closed the write block by now, so the values are read back after the
  // commit and not from the open write.
  TReadBlock block(*Blocks);
  EXPECT_TEXT_EQ("Молоко", ReadObjAttrStrByID(id, Model.name, 0));
  EXPECT_EQ(12.5L, ReadObjAttrFloatByID(id, Model.price, 0));
  EXPECT_TRUE(ReadObjAttrBoolByID(id, Model.flag, 0));
  // One stored day is read in three forms: packed, as a day number and as a date-time at midnight.
  EXPECT_EQ(march9, ReadObjAttrPackedDateByID(id, Model.day, 0));
  EXPECT_EQ(PackedDateToDayNum(march9), ReadObjAttrDayNumByID(id, Model.day, 0));
  EXPECT_DOUBLE_EQ(PackedDateToDateTime(march9), ReadObjAttrDateByID(id, Model.day, 0));
  const TEventRec event = ReadObjAttrEventRecByID(id, Model.moment, 0);
  EXPECT_EQ(march9, event.Date);
  EXPECT_EQ(12, event.Hour);
  EXPECT_DOUBLE_EQ(moment, ReadObjAttrEventByID(id, Model.moment, 0));
  EXPECT_EQ(4.0L, ReadObjAttrFloatByID(id, Model.marks, 2));
  EXPECT_EQ(0.0L, ReadObjAttrFloatByID(id, Model.marks, 1));
  EXPECT_EQ(goods[1], ReadObjAttrRefByID(id, Model.next, 0));
  std::unique_ptr<TStructVal> linked = ReadLinkedObjByID(id, Model.next, 0);
  ASSERT_NE(nullptr, linked);
  EXPECT_EQ(goods[1], linked->Addr->GetObjectID());
  // The second object's link was never set, and an unset link gives null rather than an object.
  EXPECT_EQ(nullptr, ReadLinkedObjByID(goods[1], Model.next, 0));
}

TEST_F(OmActionsTest, DateTextsAndPathsByTheirOwnRules) {
  const TObjId id = CreateGoods(1)[0];
  TWriteBlock block(*Blocks);
  ASSERT_TRUE(QSetCurrentObject(id));
  EXPECT_TRUE(QSetDateText(Model.day, "09.03.2007", 0));
  const std::int32_t march9 = PackedDateToDayNum(TPackedDate{20, 7, 3, 9});
  // Read while the write block is still open: the readers see a change before End commits it.
  EXPECT_EQ(march9, ReadObjAttrDayNumByID(id, Model.day, 0));
  // A text that is no date changes nothing and executes nothing.
  const std::uint32_t actions = RequireSession().ActionCounter;
  EXPECT_FALSE(QSetDateText(Model.day, "не дата", 0));
  EXPECT_EQ(actions, RequireSession().ActionCounter);
  EXPECT_EQ(march9, ReadObjAttrDayNumByID(id, Model.day, 0));
  EXPECT_TRUE(QSetDayValue(Model.day, 0, march9 + 1));
  EXPECT_EQ(march9 + 1, ReadObjAttrDayNumByID(id, Model.day, 0));
  // The century is a byte: a year past the calendar is refused, not wrapped to an early one.
  EXPECT_THROW(QSetDateByPath(65000, 1, 1, {Model.day}, {}), ETimeLimitError);
  EXPECT_EQ(march9 + 1, ReadObjAttrDayNumByID(id, Model.day, 0));
  EXPECT_TRUE(QSetStrByPath("Хлеб", {Model.name}, {0}));
  EXPECT_TEXT_EQ("Хлеб", ReadObjAttrStrByID(id, Model.name, 0));
  EXPECT_TRUE(QSetAtomValueByPath(*TAtomFloat::CreateNum(7), {Model.marks}, {3}));
  EXPECT_EQ(7.0L, ReadObjAttrFloatByID(id, Model.marks, 3));
  block.End(true);
}

TEST_F(OmActionsTest, CreationMakesTheNewObjectCurrentAndARefusalAnswersZero) {
  TWriteBlock block(*Blocks);
  TObjId first = 0;
  ASSERT_TRUE(QCreateObject(*Model.goods, &first));
  EXPECT_EQ(first, RequireSession().CurObject()->Addr->GetObjectID());
  // Without an out id the object is still made.
  ASSERT_TRUE(QCreateObject(*Model.goods));
  const TObjId second = RequireSession().CurObject()->Addr->GetObjectID();
  EXPECT_NE(first, second);
  std::unique_ptr<TStructVal> value = QCreateObjectVal(*Model.catalogue);
  ASSERT_NE(nullptr, value);
  EXPECT_EQ(Model.catalogue, value->Type);
  EXPECT_EQ(value->Addr->GetObjectID(), RequireSession().CurObject()->Addr->GetObjectID());
  value.reset();  // an object held open would keep the block from applying
  const TObjId third = QCreateObjectByIDT(Model.goods->IDT);
  EXPECT_NE(0u, third);
  // An unknown type number answers zero without ending the block: the steps after it still work
  // and the block commits.
  EXPECT_EQ(0u, QCreateObjectByIDT(9999));
  // The current object moves back and forth by id.
  ASSERT_TRUE(QSetCurrentObject(first));
  EXPECT_EQ(first, RequireSession().CurObject()->Addr->GetObjectID());
  ASSERT_TRUE(QMakeObjectCurrent(second));
  EXPECT_EQ(second, RequireSession().CurObject()->Addr->GetObjectID());
  block.End(true);
  // All the creations above went into one commit.
  EXPECT_EQ(1, Blocks->Commits);
}

TEST_F(OmActionsTest, ARefusedCreationInATolerantBlockAnswersFalseAndZero) {
  // Opened directly and not through a TWriteBlock, so no destructor closes it and the EndWrite at
  // the end has to be reached.
  Blocks->BeginWrite(0, true, 0);
  // A marker value: it must still be 77 after the failed creation, which shows that the out id is
  // written only on success.
  TObjId id = 77;
  // A class the engine's declaration does not know: the creation fails and the tolerant session
  // rolls it back.
  TType stranger;
  stranger.IDT = 9999;
  EXPECT_FALSE(QCreateObject(stranger, &id));
  EXPECT_EQ(77u, id);
  // The same refusal takes three forms: the bool version answers false, this one throws, and the
  // one by type number answers zero.
  EXPECT_THROW_MSG(QCreateObjectVal(stranger), EKRException, "not DoAction_CreateObject");
  EXPECT_EQ(0u, QCreateObjectByIDT(9999));
  Blocks->EndWrite(false);
}

TEST_F(OmActionsTest, DeletionMarksTheObjectDeleted) {
  const TObjId id = CreateGoods(1)[0];
  TWriteBlock block(*Blocks);
  EXPECT_TRUE(QDeleteObject(id));
  block.End(true);
  TReadBlock read(*Blocks);
  // The object can still be loaded by its id after the commit; deletion sets a mark on it.
  EXPECT_TRUE(TStructVal::CreateByID(id)->IsDeleted());
}

TEST_F(OmActionsTest, RecalculationsReachTheirElements) {
  // One object for each way to ask for a recalculation: the first two act on the current object,
  // the last two name theirs by address.
  const std::vector<TObjId> goods = CreateGoods(4);
  TWriteBlock block(*Blocks);
  ASSERT_TRUE(QMakeObjectCurrent(goods[0]));
  EXPECT_TRUE(QRecalcAttr(Model.computed, 0));
  ASSERT_TRUE(QMakeObjectCurrent(goods[1]));
  EXPECT_TRUE(QRecalcCurrent(*BuildAttrPath({Model.computed}, {0})));
  EXPECT_TRUE(QRecalcValue(*TAtomDataAddr::CreateID(goods[2]), *BuildAttrPath({Model.computed}, {})));
  EXPECT_TRUE(QRecalcPath(*TAtomDataAddr::CreateID(goods[3]), *BuildAttrPath({Model.computed}, {})));
  block.End(true);
  // The expected result is the object's own id, which differs from one to the next, so a
  // recalculation that reached the wrong object would show.
  for (TObjId id : goods) EXPECT_EQ(static_cast<long double>(id), ReadNumber(id, Model.computed));
}

TEST_F(OmActionsTest, NewMetadataIsAppliedInABlockOfItsOwnOrRefused) {
  Model.Decl().GUID = "{11111111-2222-3333-4444-555555555555}";
  PCellTree own = TomDeclarationKeeper::SaveToRecord(Model.Decl());
  // Called with no block open: it opens and commits one itself, as the count of 1 shows. The
  // record stays the caller's and is freed here, and likewise below after the call that throws.
  QApplyNewMeta(*Blocks, own);
  FreeCellAndNil(own);
  EXPECT_EQ(1, Blocks->Commits);
  {
    TReadBlock block(*Blocks);
    TCellHolder stored(RequireSession().ReadMetadataCell());
    EXPECT_NE(nullptr, stored.get());
  }
  EXPECT_EQ(Model.Decl().GUID, Engine->GetDeclaration()->GUID);

  // Metadata of another configuration: the error passes on and nothing is stored.
  std::unique_ptr<TDeclaration> foreign = CreateStandardDeclaration(nullptr);
  foreign->GUID = "{99999999-2222-3333-4444-555555555555}";
  PCellTree other = TomDeclarationKeeper::SaveToRecord(*foreign);
  EXPECT_THROW_MSG(QApplyNewMeta(*Blocks, other), EKRException,
                   "Попытка применить чужеродные метаданные.");
  FreeCellAndNil(other);
  // The block opened for the refused metadata was cancelled and its session context is gone, so
  // the error leaves nothing open.
  EXPECT_EQ(1, Blocks->Cancels);
  EXPECT_EQ(nullptr, CurrentSessionContext());
}

TEST_F(OmActionsTest, WriteBlocksCloseWithoutCommitWhenLeftOpen) {
  const TObjId id = CreateGoods(1)[0];
  try {
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QMakeObjectCurrent(id));
    ASSERT_TRUE(QSetStrValue(Model.name, 0, "не сохранится"));
    // The exception leaves the scope before any End call, so the block's destructor does the
    // cancelling and the name set above is dropped.
    RaiseError("сбой");
  } catch (const EKRException&) {
  }
  EXPECT_EQ(1, Blocks->Cancels);
  EXPECT_TEXT_EQ("", ReadText(id, Model.name));
  EXPECT_FALSE(SessionHasExecutedActions());
}

TEST(GlobalTransactionEngine, IsRequiredAndReplaceable) {
  // The engine is global to the process, so the previous one is kept and put back at the end;
  // otherwise later tests would run without it.
  TTransactionBlocks* previous = SetGlobalTransactionEngine(nullptr);
  EXPECT_FALSE(HasGlobalTransactionEngine());
  EXPECT_THROW_MSG(GlobalTransactionEngine(), EKRException, "Транзакционный движок не задан");
  SetGlobalTransactionEngine(previous);
}

}  // namespace
}  // namespace kr
