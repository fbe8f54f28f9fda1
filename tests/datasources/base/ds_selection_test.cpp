#include "datasources/base/ds_selection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datasources/base/ds_contexts.h"
#include "ds_fixture.h"
#include "platform/exception.h"

namespace kr {
namespace {

using test::DsTest;

std::string Marks(const TDSScrollMap& map) {
  std::string text;
  for (int i = 0; i < map.Count(); ++i) text += map.GetMark(i) ? '1' : '0';
  return text;
}

// Rows that have no old row after the page moved are marked, both ways.
TEST(DSScrollMap, ShiftMarksTheRowsWithoutAnOldRow) {
  struct Case {
    int position;
    int amount;
    const char* marks;
  } cases[] = {
      {0, 2, "110000"},   // two rows came in at the top
      {2, 1, "001000"},   // one row inserted at 2; rows below 2 keep theirs
      {0, -2, "000011"},  // the page moved down by two: the last two are new
      {3, -1, "000001"},
      {0, 0, "000000"},
      {0, 6, "111111"},
      {0, -9, "111111"},
      {6, 3, "000000"},  // beyond the page: nothing moves
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " " + std::to_string(c.amount));
    TDSScrollMap map;
    map.Resize(6);
    EXPECT_EQ("111111", Marks(map));
    map.Shift(c.position, c.amount);
    EXPECT_EQ(c.marks, Marks(map));
    EXPECT_EQ(c.amount, map.ShiftAmount());
  }
  TDSScrollMap map;
  map.Resize(2);
  map.Shift(0, 0);
  map.Resize(4);
  EXPECT_EQ("0011", Marks(map));
  map.SetMark(0);
  EXPECT_EQ("1011", Marks(map));
  EXPECT_FALSE(map.GetMark(4));
  EXPECT_FALSE(map.GetMark(-1));
  EXPECT_THROW(map.Resize(kMaxDSSlots + 1), plat::Exception);
}

TEST(DSSelection, RowsAreMadeOnFirstAccessAndTheCurrentOneNeedsACount) {
  TDSSelection selection;
  EXPECT_EQ(nullptr, selection.GetCurrentRow());
  selection.SetRowCount(3);
  selection.CurrentIndex = 2;
  TDSSelectionRow* row = selection.GetCurrentRow();
  ASSERT_NE(nullptr, row);
  EXPECT_EQ(row, selection.GetRow(2));
  selection.CurrentIndex = 3;
  EXPECT_EQ(nullptr, selection.GetCurrentRow());
  EXPECT_THROW(selection.SetRowCount(kMaxDSSlots + 1), plat::Exception);
  EXPECT_THROW(selection.GetRow(-1), plat::Exception);

  TDSSelectionObj* linked = row->FindOrAddObject(*TOMDObjAddr::CreateByID(7));
  EXPECT_EQ(linked, row->FindOrAddObject(*TOMDObjAddr::CreateByID(7)));
  EXPECT_EQ(1, row->LinkedCount());
  row->SetScriptValue(2, IntegerToCell(5));
  EXPECT_EQ(5, CellToInteger(row->GetScriptValue(2)));
  EXPECT_EQ(nullptr, row->GetScriptValue(1));
  EXPECT_EQ(nullptr, row->GetScriptValue(kMaxDSSlots + 1));
}

// Marks are kept per edit address and functional; false removes them, and no record is made
// for false alone.
TEST_F(DsTest, SelectionMarksByEditAddressAndFunctional) {
  TDSSelection selection;
  TAttrSelectionContext withoutEdit(nullptr, nullptr);
  selection.SetMark(withoutEdit, true);
  EXPECT_FALSE(selection.GetMark(withoutEdit));
  TAttrSelectionContext name(nullptr, nullptr);
  auto path = std::make_unique<TOMAttrAddr>(Model.Order, Model.Total, 0);
  path->AddStep(Model.OrderShipment, 0);
  name.SetEditAddr(std::move(path));
  selection.SetMark(name, false);
  EXPECT_EQ(nullptr, selection.Marks());
  selection.SetMark(name, true);
  EXPECT_TRUE(selection.GetMark(name));
  TAttrSelectionContext other(nullptr, nullptr);
  auto otherPath = std::make_unique<TOMAttrAddr>(Model.Order, Model.Total, 0);
  otherPath->AddStep(Model.OrderShipment, 0);
  other.SetEditAddr(std::move(otherPath));
  other.SetFuncID(2);
  EXPECT_FALSE(selection.GetMark(other));
  selection.SetMark(name, false);
  EXPECT_FALSE(selection.GetMark(name));
  // An address no record could hold is refused before anything is made.
  TAttrSelectionContext huge(nullptr, nullptr);
  huge.SetEditAddr(std::make_unique<TOMAttrAddr>(Model.Order, 0x7FFFFFFF, 0));
  EXPECT_THROW(selection.SetMark(huge, true), plat::Exception);
  EXPECT_FALSE(selection.GetMark(huge));
}

}  // namespace
}  // namespace kr
