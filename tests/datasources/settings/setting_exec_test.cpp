// The server's executed records of a setting and the visibility array.
#include "datasources/settings/setting_exec.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/cells/cell.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Checks how a chain of setting options becomes linked records, how these yield an attribute path,
// a data source match and a relation number, and how the visibility array goes into a cell and
// back. Chain makes the input of the record tests: one option per address, in the given order,
// holding the address's class and a clone of the address. FromOptions turns that chain into the
// records the other calls work on.
std::unique_ptr<TSettingOptions> Chain(std::vector<TOMAttrAddr> attrs) {
  auto options = std::make_unique<TSettingOptions>();
  for (const TOMAttrAddr& attr : attrs) {
    auto option = std::make_unique<TSettingOption>();
    option->SetClassAddr(std::make_unique<TOMTypeAddr>(attr.IDT));
    option->SetValue(CloneOMAddr(&attr));
    options->Add(std::move(option));
  }
  return options;
}

TEST(SettingExecRecs, BuildPathTakesTheAttributesOfTheStepsAfterTheFirst) {
  TSettingExecRecs recs;
  recs.FromOptions(*Chain({TOMAttrAddr(40, 5, 0)}));
  EXPECT_EQ(0u, recs.BuildPath()->GetCount()) << "one step: an empty path";
  // Filling the same object again replaces its earlier record: the count below is 3, not 4.
  recs.FromOptions(*Chain({TOMAttrAddr(40, 5, 0), TOMAttrAddr(41, 6, 2), TOMAttrAddr(42, 7, 0)}));
  ASSERT_EQ(3, recs.Count());
  EXPECT_EQ(recs.Get(1), recs.First()->Next());
  EXPECT_EQ(nullptr, recs.First()->Prev());
  EXPECT_EQ(nullptr, recs.Get(2)->Next());
  EXPECT_EQ(6, recs.First()->NextOptionAttr()->IDA);
  std::unique_ptr<TAtomPath> path = recs.BuildPath();
  // Path steps count from 1 and leave out the first record: attributes 5, 6, 7 give step 1 = 6 and
  // step 2 = 7.
  ASSERT_EQ(2u, path->GetCount());
  EXPECT_EQ(6, path->GetAttr(1));
  EXPECT_EQ(2u, path->GetElement(1));
  EXPECT_EQ(7, path->GetAttr(2));
  // An attribute address that holds a path itself.
  TOMAttrAddr withPath(41, 6, 0);
  // FromOptions accepts an address with a path of its own; the refusal comes only from BuildPath.
  withPath.AddStep(3, 0);
  recs.FromOptions(*Chain({TOMAttrAddr(40, 5, 0), withPath}));
  EXPECT_THROW_MSG(recs.BuildPath(), plat::Exception, "Недопустимый адрес с путями");
}

TEST(SettingExecRecs, RecordsFindTheirDataSourceAndRelationNumber) {
  TSettingExecRecs recs;
  recs.FromOptions(*Chain({TOMAttrAddr(40, 5, 0), TOMAttrAddr(41, 6, 0)}));
  recs.Get(1)->DataSourceId = 3;
  EXPECT_EQ(recs.Get(1), recs.FindByDataSource(3));
  // The first record was given no data source, and a search for 0 must not return it.
  EXPECT_EQ(nullptr, recs.FindByDataSource(0));
  EXPECT_EQ(0u, recs.First()->RelNumFilter());
  auto filters = std::make_unique<TRVSFilters>();
  // The locker is passed over, and of the two relation numbers the one added first wins: 2, not 1.
  // Without filters the result above is 0.
  filters->Add(std::make_unique<TRVSFilterLocker>());
  filters->Add(std::make_unique<TRVSFilterRelNum>(2));
  filters->Add(std::make_unique<TRVSFilterRelNum>(1));
  recs.First()->SetFilters(std::move(filters));
  EXPECT_EQ(2u, recs.First()->RelNumFilter());
}

TEST(DSVisibleArray, TravelsAsEightByteRecordsAndRefusesOtherSizes) {
  TDSVisibleArray array;
  array.AddRec({7, true});
  array.AddRec({0, false});
  TCellHolder cell(array.ToCell());
  // Two records of 8 bytes each, plus the 4 bytes that CellSize counts beside the data.
  EXPECT_EQ(4u + 16u, CellSize(cell.get()));
  TDSVisibleArray read;
  read.FromCell(cell.get());
  ASSERT_EQ(2, read.Count());
  EXPECT_EQ(7, read.GetRec(0).Id);
  EXPECT_TRUE(read.GetRec(0).Shown);
  EXPECT_FALSE(read.GetRec(1).Shown);
  // Each cell breaks one rule: 9 bytes do not divide by 8, 8 bytes come in a string cell, or there
  // is one record above the limit.
  struct Case {
    const char* name;
    TCellHolder cell;
  } cases[] = {
      {"not whole records", TCellHolder(MakeCell(kCellNone, "123456789", 9))},
      {"another kind", TCellHolder(MakeCell(kCellStr, "12345678", 8))},
      {"too many records", TCellHolder(MakeCell(kCellNone, nullptr, 8 * (kMaxSettingOptions + 1)))},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(read.FromCell(c.cell.get()), plat::Exception);
    // A refused cell must leave the two records read earlier in place, neither cleared nor partly
    // replaced.
    EXPECT_EQ(2, read.Count());
  }
  // A null cell is an error, not an empty array.
  EXPECT_THROW(read.FromCell(nullptr), plat::Exception);
}

}  // namespace
}  // namespace kr
