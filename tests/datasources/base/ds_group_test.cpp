#include "datasources/base/ds_group.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ds_fixture.h"
#include "platform/exception.h"

namespace kr {
namespace {

using test::DsTest;
using test::TTestClDS;

TEST_F(DsTest, GroupIdsTakeTheFirstFreeSlotAndAreReused) {
  TTestClDS* first = NewClient();
  TTestClDS* second = NewClient();
  TTestClDS* third = NewClient();
  EXPECT_EQ(1, first->Id());
  EXPECT_EQ(3, third->Id());
  EXPECT_EQ(second, ClGroup.GetSource(2));
  EXPECT_EQ(nullptr, ClGroup.GetSource(0));
  EXPECT_EQ(nullptr, ClGroup.GetSource(4));
  // Freeing a data source empties its slot; the next one takes that id.
  FreePair(second);
  EXPECT_EQ(nullptr, ClGroup.GetSource(2));
  EXPECT_EQ(nullptr, SrvGroup.GetSource(2));
  EXPECT_EQ(3, ClGroup.GetCount());
  TTestClDS* again = NewClient();
  EXPECT_EQ(2, again->Id());
  EXPECT_EQ(again, ClGroup.GetSource(2));
  EXPECT_EQ(ServerOf(again), SrvGroup.GetSource(2));
  // Without free slots: count + 1.
  EXPECT_EQ(4, NewClient()->Id());
}

TEST_F(DsTest, GroupRefusesTakenAndOutOfRangeIds) {
  TTestClDS* first = NewClient();
  struct Case {
    int id;
    const char* message;
  } cases[] = {
      {first->Id(), "Источник данных с заданным индексом уже зарегистрирован"},
      {-1, "Индекс источника данных вне допустимого диапазона: -1"},
      {kMaxDSSlots + 1, "Индекс источника данных вне допустимого диапазона: 65537"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_THROW_MSG(ClGroup.CreateDataSource(&TTestClDS::ClassInfo(), c.id), plat::Exception,
                     c.message);
  }
  EXPECT_EQ(first, ClGroup.GetSource(first->Id()));
  EXPECT_EQ(1, ClGroup.GetCount());
}

// A group that owns its data sources frees them with itself; one that does not leaves them
// alive and forgotten.
TEST_F(DsTest, GroupOwnershipOfItsDataSources) {
  auto owning = std::make_unique<TDSGroup>();
  owning->Sources().SetOwnsItems(true);
  owning->CreateDataSource(&TTestClDS::ClassInfo(), 3);
  EXPECT_EQ(3, owning->GetCount());
  owning.reset();  // frees the data source, whose going is then ignored

  auto plain = std::make_unique<TDSGroup>();
  std::unique_ptr<TCustomDataSource> kept(plain->CreateDataSource(&TTestClDS::ClassInfo(), 0));
  plain.reset();
  EXPECT_EQ(nullptr, kept->Group());
  kept.reset();
}

TEST_F(DsTest, InsertOrderedKeepsMastersBeforeSlaves) {
  TTestClDS* a = NewOfClass(Model.Client);
  TTestClDS* b = NewOfClass(Model.Order);
  TTestClDS* c = NewOfClass(Model.Goods);
  TTestClDS* d = NewOfClass(Model.Store);
  b->AddMasterLink(a, std::make_unique<TOMAttrAddr>(Model.Client, Model.Orders, 0).get(), false);
  d->AddMasterLink(a, std::make_unique<TOMAttrAddr>(Model.Client, Model.Stores, 1).get(), false);
  using TList = std::vector<TCustomDataSource*>;
  struct Case {
    const char* name;
    TList list;
    TCustomDataSource* source;
    TList expected;
  } cases[] = {
      // Right after its master, even when other entries follow.
      {"after the master", {c, a, d}, b, {c, a, b, d}},
      // Right before its first slave.
      {"before a slave", {c, d, b}, a, {c, a, d, b}},
      {"unrelated: appended", {a, b}, c, {a, b, c}},
      {"already there", {b, a, c}, a, {b, a, c}},
      {"empty list", {}, b, {b}},
  };
  for (Case& c0 : cases) {
    SCOPED_TRACE(c0.name);
    TDSGroup::InsertOrdered(c0.list, c0.source);
    EXPECT_EQ(c0.expected, c0.list);
  }
}

}  // namespace
}  // namespace kr
