/*
 * Exercises the sorting settings of a data source as a value that is written to a cell record,
 * read back, and moved to another type. Records come either from WriteToRecord or from a TObjMaker
 * filled by hand, which allows older and damaged layouts; a TCellHolder keeps the resulting cell
 * while ReadFromRecord reads it. The fixture's Model supplies the type and attribute ids that the
 * results are compared with.
 */
#include "datasources/base/ds_sorting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ds_fixture.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "platform/exception.h"

namespace kr {
namespace {

using test::DsTest;

using test::Attr;

TEST_F(DsTest, SortingSettingsRoundTripAndReadTheOlderForm) {
  TDSSortingProps props;
  EXPECT_TRUE(props.AllowDynamicSort());
  props.SetDefSortingAttr(Attr(Model.Client, Model.Name));
  props.SetFilterKeyAddr(Attr(Model.Client, Model.Marks, 1));
  // Dynamic sorting starts out allowed, so only a false here can show that the record carries the
  // flag.
  props.SetDynamicSorting(false);
  props.AddSortAttr(Attr(Model.Client, Model.Name));
  props.SetAttrSorted(Attr(Model.Client, Model.Marks, 2).get(), true);
  props.SetAttrSorted(Attr(Model.Client, Model.Marks, 2).get(), true);  // already there
  EXPECT_EQ(2, props.GetCount());
  EXPECT_TRUE(props.IsChanged());
  TCellHolder record(props.WriteToRecord());
  TDSSortingProps back;
  back.ReadFromRecord(record.get());
  // The source object was changed when written, yet the one just loaded is not: reading does not
  // count as an edit.
  EXPECT_FALSE(back.IsChanged());
  EXPECT_FALSE(back.AllowDynamicSort());
  EXPECT_EQ(Model.Name, back.DefSortingAttr()->IDA);
  EXPECT_EQ(1, back.FilterKey()->Elem);
  ASSERT_EQ(2, back.GetCount());
  EXPECT_EQ(1, back.IndexOfAttr(Attr(Model.Client, Model.Marks, 2).get()));
  TCellHolder again(back.WriteToRecord());
  // Writing the loaded settings again must give an equal cell, which also covers fields not
  // checked one by one above.
  EXPECT_TRUE(SameCell(record.get(), again.get()));
  back.SetAttrSorted(Attr(Model.Client, Model.Name).get(), false);
  EXPECT_EQ(1, back.GetCount());

  // Without field 5 the list exists and is empty; the older field 4 adds the entries in use.
  TObjMaker older(TObjMaker::CreateNew);
  for (int n = 1; n <= 3; ++n) {
    TMakerChildScope node(older, 4);
    TMakerChildScope entry(older, n);
    older.WriteCell(1, ValueToCell(Attr(Model.Client, Model.Marks, n).get()));
    // Entries 1 and 3 are marked in use and entry 2 is not, so the list closes up: element 1 lands
    // at index 0 and element 3 at index 1.
    older.WriteBoolean(2, n != 2);
  }
  TCellHolder olderCell(older.DetachTree(true));
  TDSSortingProps read;
  read.ReadFromRecord(olderCell.get());
  EXPECT_TRUE(read.AllowDynamicSort());
  ASSERT_EQ(2, read.GetCount());
  EXPECT_EQ(1, read.GetSortAttr(0)->Elem);
  EXPECT_EQ(3, read.GetSortAttr(1)->Elem);
  TObjMaker empty(TObjMaker::CreateNew);
  empty.WriteBoolean(3, true);
  TCellHolder emptyCell(empty.DetachTree(true));
  // The same object still holds two entries here, so a count of 0 shows that reading replaces the
  // list instead of adding to it.
  read.ReadFromRecord(emptyCell.get());
  EXPECT_TRUE(read.HasList());
  EXPECT_EQ(0, read.GetCount());
}

TEST_F(DsTest, DamagedSortingRecordsLeaveTheSettingsAsTheyWere) {
  TDSSortingProps props;
  // One known entry goes in first, so that a read failing halfway would show as a changed count or
  // attribute.
  props.AddSortAttr(Attr(Model.Client, Model.Name));
  using TFill = void (*)(TObjMaker&);
  struct Case {
    const char* name;
    TFill fill;
    const char* message;
  } cases[] = {
      {"flag of the wrong kind", [](TObjMaker& r) { r.WriteInteger(3, 1); },
       "Неверная запись сортировки: поле неверного вида"},
      {"list that is no node", [](TObjMaker& r) { r.WriteInteger(5, 1); },
       "Неверная запись сортировки: поле неверного вида"},
      {"entry of another class",
       [](TObjMaker& r) {
         TMakerChildScope node(r, 5);
         r.WriteCell(1, ValueToCell(TOMDObjAddr::CreateByID(1).get()));
       },
       "Неверная запись сортировки: адрес неверного класса"},
      {"too many entries",
       [](TObjMaker& r) {
         TMakerChildScope node(r, 5);
         // One write at an index just past the limit is enough to be refused; the slots before it
         // stay unfilled.
         r.WriteInteger(kMaxDSSlots + 1, 0);
       },
       "Неверная запись сортировки: слишком много атрибутов"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TObjMaker record(TObjMaker::CreateNew);
    c.fill(record);
    TCellHolder cell(record.DetachTree(true));
    EXPECT_THROW_MSG(props.ReadFromRecord(cell.get()), plat::Exception, c.message);
    // The cases share one object, so each failed read must leave it intact for the next.
    ASSERT_EQ(1, props.GetCount());
    EXPECT_EQ(Model.Name, props.GetSortAttr(0)->IDA);
  }
}

TEST_F(DsTest, SortingRebaseMovesTheEntriesThatExistAndKeepsTheOthers) {
  TDSSortingProps props;
  props.AddSortAttr(Attr(Model.Vip, Model.Name));
  props.AddSortAttr(Attr(Model.Vip, Model.Discount));
  props.SetFilterKey(Attr(Model.Vip, Model.Name));
  TOMTypeAddr client(Model.Client);
  props.Rebase(&client);
  EXPECT_EQ(Model.Client, props.GetSortAttr(0)->IDT);
  EXPECT_TRUE(props.GetSortAttr(1)->IsText);  // no such attribute there: kept in text form
  // The filter key is held apart from the sort list, and the same Rebase call moves it too.
  EXPECT_EQ(Model.Client, props.FilterKey()->IDT);
}

}  // namespace
}  // namespace kr
