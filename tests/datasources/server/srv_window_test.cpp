// The server list's window: built around the current object, moved by rows, pages, to an end
// and by scrolling, narrowed and filtered; never by reading the whole list.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/cells/obj_maker.h"
#include "script/core/script_context.h"
#include "runtime/server/server_script.h"
#include "script/script_root.h"
#include "srv_list_fixture.h"

namespace kr::test {
namespace {

TEST_F(SrvListTest, WindowsAtTheStartMiddleAndEndOfTheList) {
  struct Case {
    int count;
    bool inverted;
    int current;
    int rows, index;
    std::vector<int> expected;
    int expectedIndex;
    std::uint8_t nav;
  };
  const Case cases[] = {
      {100, false, 2, 20, 10, Range(0, 19), 2, kDSNavBefore | kDSNavAfter | kDSNavPrev | kDSNavNext},
      {100, false, 50, 20, 10, Range(40, 59), 10, kDSNavBefore | kDSNavAfter | kDSNavPrev | kDSNavNext},
      {100, false, 99, 20, 10, Range(80, 99), 19, kDSNavBefore | kDSNavPrev},
      {100, false, 0, 20, 10, Range(0, 19), 0, kDSNavAfter | kDSNavNext},
      // Shorter than the page: bit 0 exactly when the current object is not the first.
      {5, false, 3, 20, 10, Range(0, 4), 3, kDSNavBefore | kDSNavPrev | kDSNavNext},
      {5, false, 0, 20, 10, Range(0, 4), 0, kDSNavNext},
      // Inverted: display order runs from the last element.
      {100, true, 2, 20, 10, {19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 17,
       kDSNavBefore | kDSNavPrev | kDSNavNext},
      // A wanted size below 1 counts as 1.
      {100, false, 7, 0, 0, {7}, 0, kDSNavBefore | kDSNavAfter | kDSNavPrev | kDSNavNext},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << (c.inverted ? " inverted" : "") << " at " << c.current);
    TTestListSrvDS* source = NewList(c.count);
    source->SetInvertList(c.inverted);
    Place(*source, c.current, c.rows, c.index);
    EXPECT_EQ(c.expected, Numbers(source->BuildWindow()));
    EXPECT_EQ(c.expectedIndex, source->Selection().CurrentIndex);
    EXPECT_EQ(static_cast<int>(c.expected.size()), source->Selection().GetRowCount());
    EXPECT_EQ(c.nav, source->Navigation());
    EXPECT_EQ(c.count, source->Selection().TotalCount);
    EXPECT_EQ(0, source->OpenCount());
  }
}

TEST_F(SrvListTest, AnEmptyListGivesAnEmptyWindow) {
  TTestListSrvDS* source = NewList(0);
  Place(*source, 3, 20, 5);
  EXPECT_TRUE(source->BuildWindow().empty());
  EXPECT_EQ(0, source->Selection().GetRowCount());
  EXPECT_EQ(0, source->Selection().CurrentIndex);
  EXPECT_EQ(0, source->Navigation());
  EXPECT_FALSE(source->HasRows());
}

TEST_F(SrvListTest, MovingByRowsShiftsTheWindowAndItsScrollMap) {
  TTestListSrvDS* source = NewList(100);
  Place(*source, 50, 20, 10);
  ASSERT_EQ(Range(40, 59), Numbers(source->BuildWindow()));

  // Downwards from the last row: one new row at the end.
  source->Selection().CurrentIndex = 19;
  source->Move(0, 1, true);
  TDSScrollMap* map = source->Selection().ScrollMap();
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(-1, map->ShiftAmount());
  EXPECT_TRUE(map->GetMark(19));
  EXPECT_FALSE(map->GetMark(18));
  EXPECT_EQ(60, TTestListSrvDS::NumberOf(*source->GetCurrentAddr()));
  EXPECT_TRUE(source->Moved());
  EXPECT_EQ(Range(41, 60), Numbers(source->BuildWindow()));
  EXPECT_EQ(19, source->Selection().CurrentIndex);

  // Upwards past the first row by three.
  source->Selection().CurrentIndex = 0;
  source->Move(0, -3, true);
  EXPECT_EQ(3, source->Selection().ScrollMap()->ShiftAmount());
  EXPECT_EQ(38, TTestListSrvDS::NumberOf(*source->GetCurrentAddr()));
  EXPECT_EQ(Range(38, 57), Numbers(source->BuildWindow()));
  EXPECT_EQ(0, source->Selection().CurrentIndex);

  // Within the window: no new rows, no map without reuse.
  source->Selection().CurrentIndex = 4;
  source->Move(0, 3, false);
  EXPECT_EQ(nullptr, source->Selection().ScrollMap());
  EXPECT_EQ(45, TTestListSrvDS::NumberOf(*source->GetCurrentAddr()));
  EXPECT_EQ(7, source->Selection().CurrentIndex);
  EXPECT_EQ(Range(38, 57), Numbers(source->BuildWindow()));

  // A page down, then to the ends.
  source->Move(1, 1, false);
  EXPECT_EQ(65, TTestListSrvDS::NumberOf(*source->GetCurrentAddr()));
  EXPECT_EQ(Range(46, 65), Numbers(source->BuildWindow()));
  source->Move(2, 1, false);
  EXPECT_EQ(99, TTestListSrvDS::NumberOf(*source->GetCurrentAddr()));
  EXPECT_EQ(Range(80, 99), Numbers(source->BuildWindow()));
  source->Move(2, -1, false);
  EXPECT_EQ(0, TTestListSrvDS::NumberOf(*source->GetCurrentAddr()));
  EXPECT_EQ(Range(0, 19), Numbers(source->BuildWindow()));
  EXPECT_EQ(0, source->Selection().CurrentIndex);

  source->SetModifyType(dmtEdit);
  EXPECT_THROW_MSG(source->Move(0, 1, false), Exception, "Перемещение при модификации недопустимо");
}

TEST_F(SrvListTest, ScrollingKeepsTheCurrentObjectWhileItStaysInTheWindow) {
  TTestListSrvDS* source = NewList(100);
  Place(*source, 50, 20, 10);
  ASSERT_EQ(Range(40, 59), Numbers(source->BuildWindow()));
  source->Move(3, 5, false);
  EXPECT_EQ(5, source->Selection().CurrentIndex);
  EXPECT_EQ(50, TTestListSrvDS::NumberOf(*source->GetCurrentAddr()));
  EXPECT_EQ(-5, source->Selection().ScrollMap()->ShiftAmount());
  EXPECT_FALSE(source->Moved());
  EXPECT_EQ(Range(45, 64), Numbers(source->BuildWindow()));
  // Past the current object: it is clamped to the first row.
  source->Move(3, 10, false);
  EXPECT_EQ(0, source->Selection().CurrentIndex);
  EXPECT_EQ(55, TTestListSrvDS::NumberOf(*source->GetCurrentAddr()));
  EXPECT_EQ(Range(55, 74), Numbers(source->BuildWindow()));
  // Beyond the end: the window stops at the last object.
  source->Move(3, 100, false);
  EXPECT_EQ(Range(80, 99), Numbers(source->BuildWindow()));
}

// A list without an order attribute has no key to seek its objects by: the same moves over it
// give the same windows as over the ordered list, also after objects came before the window,
// and finding a window's objects deep in the list sets about a window of positions.
TEST_F(SrvListTest, AnUnorderedListGivesTheOrderedListsWindowsWithShortSearches) {
  constexpr int kCount = 3000, kRows = 20;
  TTestListSrvDS* ordered = NewList(kCount);
  TTestListSrvDS* unordered = NewList(kCount);
  unordered->Ordered = false;
  // 30 new objects come before the first: every other object stands 30 places later.
  const auto insertAtStart = [](TTestListSrvDS& source) {
    for (int n = 0; n < 30; ++n) source.Keys.push_back(-30 + n);
  };
  struct Step {
    const char* what;
    std::function<void(TTestListSrvDS&)> run;
  };
  const Step steps[] = {
      {"page down", [](TTestListSrvDS& s) { s.Move(1, 1, true); }},
      {"page down", [](TTestListSrvDS& s) { s.Move(1, 1, true); }},
      {"row down past the window", [](TTestListSrvDS& s) {
         s.Selection().CurrentIndex = kRows - 1;
         s.Move(0, 1, true);
       }},
      {"scroll", [](TTestListSrvDS& s) { s.Move(3, 5, false); }},
      {"page up", [](TTestListSrvDS& s) { s.Move(1, -1, true); }},
      {"objects inserted before", insertAtStart},
      {"page down after the insert", [](TTestListSrvDS& s) { s.Move(1, 1, true); }},
      {"to the end", [](TTestListSrvDS& s) { s.Move(2, 1, false); }},
      {"page up at the end", [](TTestListSrvDS& s) { s.Move(1, -1, true); }},
      {"to the start", [](TTestListSrvDS& s) { s.Move(2, -1, false); }},
  };
  for (TTestListSrvDS* source : {ordered, unordered}) Place(*source, 1500, kRows, 10);
  ASSERT_EQ(Numbers(ordered->BuildWindow()), Numbers(unordered->BuildWindow()));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run(*ordered);
    step.run(*unordered);
    unordered->Seeks = 0;
    const std::vector<int> rows = Numbers(unordered->BuildWindow());
    const int seeks = unordered->Seeks;
    EXPECT_EQ(Numbers(ordered->BuildWindow()), rows);
    EXPECT_EQ(ordered->Selection().CurrentIndex, unordered->Selection().CurrentIndex);
    EXPECT_EQ(TTestListSrvDS::NumberOf(*ordered->GetCurrentAddr()),
              TTestListSrvDS::NumberOf(*unordered->GetCurrentAddr()));
    EXPECT_EQ(ordered->Navigation(), unordered->Navigation());
    EXPECT_LE(seeks, 20 * kRows);
  }
}

TEST_F(SrvListTest, ComparisonsOfTheOrderAttributeNarrowTheWalk) {
  TTestListSrvDS* source = NewList(100);
  SetFilter(*source, "%{Сумма} >= 10 and %{Сумма} < 20");
  Place(*source, 15, 5, 2);
  source->OpenList(true);
  EXPECT_EQ(10, source->RangeFrom());
  EXPECT_EQ(20, source->RangeTo());
  EXPECT_TRUE(source->FilterFlags() & kDSFilterRange);
  EXPECT_TRUE(source->IndexOnly());
  source->CloseList();
  source->Loads = 0;
  EXPECT_EQ(Range(13, 17), Numbers(source->BuildWindow()));
  EXPECT_LE(source->Loads, 2) << "the comparisons are not evaluated per object";
  Place(*source, 50, 20, 10);
  EXPECT_EQ(Range(10, 19), Numbers(source->BuildWindow())) << "a current object outside the range";
  EXPECT_EQ(0, source->Navigation() & (kDSNavBefore | kDSNavAfter));

  struct Case {
    const char* filter;
    int from, to;
  };
  const Case cases[] = {
      {"%{Сумма} > 90", 91, 100},
      {"90 < %{Сумма}", 91, 100},
      {"%{Сумма} <= 5", 0, 6},
      {"%{Сумма} > 1000", 0, 0},
      {"%{Сумма} < 0", 0, 0},
      {"%{Сумма} >= 30 and %{Сумма} <= 10", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.filter));
    SetFilter(*source, c.filter);
    source->OpenList(false);
    EXPECT_EQ(c.from, source->RangeFrom());
    EXPECT_EQ(c.to, source->RangeTo());
    source->CloseList();
    EXPECT_EQ(c.to > c.from, source->HasRows());
  }
}

// The walks of a window over a narrowed range end at the range's edges: a range far from both
// ends of a long list costs about a window's steps, wherever the current object was.
TEST_F(SrvListTest, AWindowInANarrowedRangeDoesNotWalkTheRestOfTheList) {
  TTestListSrvDS* source = NewList(3000);
  SetFilter(*source, "%{Сумма} >= 1500 and %{Сумма} < 1510");
  struct Case {
    int current, rows, index;
    std::vector<int> window;
  };
  const Case cases[] = {
      {1505, 20, 10, Range(1500, 1509)},  // inside the range, a window larger than the range
      {1500, 5, 0, Range(1500, 1504)},    // at the range's first object
      {1509, 5, 4, Range(1505, 1509)},    // at its last
      {100, 5, 2, Range(1500, 1504)},     // before the range
      {2900, 5, 2, Range(1505, 1509)},    // after it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    Place(*source, c.current, c.rows, c.index);
    source->Steps = 0;
    EXPECT_EQ(c.window, Numbers(source->BuildWindow()));
    EXPECT_LE(source->Steps, 3 * c.rows + 4);
  }
  // Inverted, the range is shown from its last object down.
  source->SetInvertList(true);
  Place(*source, 2900, 5, 2);
  source->Steps = 0;
  std::vector<int> inverted = Range(1505, 1509);
  std::reverse(inverted.begin(), inverted.end());
  EXPECT_EQ(inverted, Numbers(source->BuildWindow()));
  EXPECT_LE(source->Steps, 20);
}

TEST_F(SrvListTest, FiltersDecideWhichObjectsAreRows) {
  TTestListSrvDS* source = NewList(100);
  SetFilter(*source, "%{Сумма} <> 5 and %{Сумма} <> 6");
  Place(*source, 3, 5, 2);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 7}), Numbers(source->BuildWindow()));
  EXPECT_EQ(2, source->Selection().CurrentIndex);
  EXPECT_EQ(kDSNavBefore | kDSNavAfter | kDSNavPrev | kDSNavNext, source->Navigation());

  // A walk that reaches the end after objects that fail keeps the last one that passed.
  SetFilter(*source, "%{Сумма} < 98 and %{Сумма} <> 97 or %{Сумма} = 97");
  Place(*source, 90, 5, 0);
  ASSERT_EQ(Range(90, 94), Numbers(source->BuildWindow()));
  source->Move(0, 10, false);
  EXPECT_EQ(97, TTestListSrvDS::NumberOf(*source->GetCurrentAddr()));
  EXPECT_EQ(4, source->Selection().CurrentIndex);
  EXPECT_EQ(Range(93, 97), Numbers(source->BuildWindow()));
  EXPECT_EQ(0, source->Navigation() & kDSNavAfter);

  // A filtered scroll from rows that are no longer in the list.
  source->Keys.resize(50);
  EXPECT_THROW_MSG(source->Move(3, 1, false), Exception, "Не удалось спозиционироваться на объекте");
}

TEST_F(SrvListTest, BuildingPagingAndMovingLoadAboutAWindowNeverTheList) {
  TTestListSrvDS* source = NewList(3000);
  // Through a functional the filter needs the object itself: every object tested is loaded.
  SetFilter(*source, "%{Сумма|1} <> 1502");
  Place(*source, 1500, 20, 10);
  source->Loads = 0;
  std::vector<int> expected = Range(1490, 1510);
  expected.erase(std::find(expected.begin(), expected.end(), 1502));
  EXPECT_EQ(expected, Numbers(source->BuildWindow()));
  EXPECT_TRUE(source->FilterFlags() & kDSFilterUser);
  EXPECT_FALSE(source->IndexOnly());
  EXPECT_GE(source->Loads, 20);
  EXPECT_LE(source->Loads, 30);
  source->Loads = 0;
  source->Move(1, 1, true);
  EXPECT_EQ(20u, source->BuildWindow().size());
  EXPECT_LE(source->Loads, 50);
  source->Loads = 0;
  source->Move(0, 1, true);
  source->BuildWindow();
  EXPECT_LE(source->Loads, 10);
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

TEST_F(SrvListTest, LocateMakesTheFirstMatchingObjectCurrent) {
  TTestListSrvDS* source = NewList(100);
  Place(*source, 3, 20, 0);
  TOMAttrAddr sum(Model.Order, Model.Total, 0);
  source->Loads = 0;
  EXPECT_TRUE(source->Locate(sum, "15"));
  EXPECT_EQ(15, TTestListSrvDS::NumberOf(*source->GetCurrentAddr()));
  EXPECT_EQ(0, source->Loads) << "the list is ordered by the attribute: a seek";
  EXPECT_TRUE(source->Moved());
  // A value above every key finds nothing and keeps the current object.
  EXPECT_FALSE(source->Locate(sum, "1000"));
  EXPECT_EQ(15, TTestListSrvDS::NumberOf(*source->GetCurrentAddr()));
  // Objects the filters reject do not count.
  SetFilter(*source, "%{Сумма} <> 20 and %{Сумма} <> 21");
  EXPECT_TRUE(source->Locate(sum, "20"));
  EXPECT_EQ(22, TTestListSrvDS::NumberOf(*source->GetCurrentAddr()));
  EXPECT_ANY_THROW(source->Locate(sum, "abc"));
  source->SetIsList(false);
  EXPECT_THROW_MSG(source->Locate(sum, "1"), Exception, "Источник данных не списковый. Поиск не возможен.");
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// The filters beside the user's: extra filters of the record, the external filter's handlers
// and the script filter, each setting its flag and dropping the objects it rejects.
TEST_F(SrvListTest, ExtraExternalAndScriptFiltersDropObjects) {
  TTestListSrvDS* source = NewList(20);
  // Extra filter 1 (slot 0) from the record.
  TDSFilter extra;
  extra.SetContextClass(std::make_unique<TOMTypeAddr>(source->ClassIDT));
  extra.SetVarList(&source->Vars());
  extra.SetText("%{Сумма} <> 3");
  {
    TMakerChildScope node(source->Record(), dsf::ExtraFilters);
    source->Record().WriteCell(1, extra.WriteToRecord());
  }
  TRoute path = RouteFromArray({static_cast<std::uint32_t>(dsf::ExtraFilters), 1u});
  source->ParamChanged(path);
  FreeRoute(path);
  ASSERT_NE(nullptr, source->ExtraFilter(0));
  EXPECT_EQ(kDSFilterExtra, source->FilterFlags());
  Place(*source, 0, 5, 0);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 4, 5}), Numbers(source->BuildWindow()));

  // The external filter's handlers may drop an object; all of them are asked.
  int asked = 0;
  source->ExternalFilter.push_back([&asked](const TOMDObjAddr*, bool&) { ++asked; });
  source->ExternalFilter.push_back([](const TOMDObjAddr* object, bool& passes) {
    if (object && TTestListSrvDS::NumberOf(*object) == 1) passes = false;
  });
  source->ResetFilterFlags();
  EXPECT_EQ(kDSFilterExtra | kDSFilterExternal, source->FilterFlags());
  EXPECT_EQ((std::vector<int>{0, 2, 4, 5, 6}), Numbers(source->BuildWindow()));
  EXPECT_GT(asked, 0);

  // An emptied slot drops the extra filter.
  {
    TMakerChildScope node(source->Record(), dsf::ExtraFilters);
    source->Record().WriteCell(1, nullptr);
  }
  path = RouteFromArray({static_cast<std::uint32_t>(dsf::ExtraFilters), 1u});
  source->ParamChanged(path);
  FreeRoute(path);
  EXPECT_EQ(nullptr, source->ExtraFilter(0));
  source->ExternalFilter.clear();
  source->ResetFilterFlags();
  EXPECT_EQ(0, source->FilterFlags());
}

TEST_F(SrvListTest, TheScriptFilterNeedsTheLogicValueTrue) {
  const bool ownRoot = RootScriptContext() == nullptr;
  if (ownRoot) SetRootScriptContext(CreateServerScriptRoot());
  TTestListSrvDS* source = NewList(10);
  Place(*source, 0, 5, 0);
  struct Case {
    const char* script;
    bool rows;
  };
  const Case cases[] = {{"1 = 1", true}, {"1 = 2", false}, {"1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    source->SetScriptFilter(c.script);
    TRoute path = RouteFromArray({static_cast<std::uint32_t>(dsf::ScriptFilter)});
    source->ParamChanged(path);
    FreeRoute(path);
    EXPECT_EQ(kDSFilterScript, source->FilterFlags());
    EXPECT_EQ(c.rows, source->HasRows());
  }
  if (ownRoot) FreeRootScriptContext();
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

TEST_F(SrvListTest, EachMisuseOfTheListRaisesItsText) {
  TTestListSrvDS* single = NewList(5);
  single->SetIsList(false);
  TTestListSrvDS* list = NewList(5);
  auto* unlinked = static_cast<TSrvDataSource*>(SrvGroup.CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
  Sources.emplace_back(unlinked);
  unlinked->SetIsList(true);
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* text;
  };
  const Case cases[] = {
      {"open single", [&] { single->OpenList(false); }, "DS должен быть списковым"},
      {"close single", [&] { single->CloseList(); }, "DS должен быть списковым"},
      {"reset single", [&] { single->ResetList(); }, "DS должен быть списковым"},
      {"rows of single", [&] { single->HasRows(); }, "not IsList"},
      {"close unopened", [&] { list->CloseList(); }, "Список не был открыт"},
      {"no list to read", [&] { unlinked->OpenList(false); }, "Не удалось получить список объектов"},
      {"unknown move", [&] { list->Move(7, 1, false); }, "Неверный вид перемещения: 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW_MSG(c.call(), Exception, c.text);
  }
  EXPECT_EQ(0, unlinked->OpenCount());
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// A list link whose slave reference is an element of an array end (a client linked to a store
// gets a link per element of its stores) shows only the objects whose address carries that
// element; a link without an element (the client's orders) narrows nothing.
TEST_F(SrvListTest, TheListLinksElementNarrowsTheRows) {
  const std::vector<std::uint32_t> elements = {1, 2, 0, 2, 1, 2, 2, 0};
  struct Case {
    std::int32_t elem;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {2, {1, 3, 5, 6}},
      {1, {0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elem);
    auto* master = static_cast<TSrvDataSource*>(SrvGroup.CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
    Sources.emplace_back(master);
    master->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Store));
    TTestListSrvDS* source = NewList(8);
    source->ClassIDT = Model.Client;
    source->Ordered = false;
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
    source->Elements = elements;
    source->LinkToMaster(master, nullptr);
    TDSLink* link = nullptr;
    for (int i = 0; i < source->MasterLinks().Count(); ++i) {
      TDSLink* each = source->MasterLinks().GetLink(i);
      if (each->GetSlaveRefAddr() && each->GetSlaveRefAddr()->Elem == c.elem) link = each;
    }
    ASSERT_NE(nullptr, link);
    EXPECT_EQ(Model.Stores, link->GetSlaveRefAddr()->IDA);
    source->SetActiveMasterLink(link);
    Place(*source, c.expected.front(), 8, 0);
    EXPECT_EQ(c.expected, Numbers(source->BuildWindow()));
    EXPECT_TRUE(source->FilterFlags() & kDSFilterElement);
    EXPECT_TRUE(source->Selection().Filtered);
  }

  auto* client = static_cast<TSrvDataSource*>(SrvGroup.CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
  Sources.emplace_back(client);
  client->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  TTestListSrvDS* orders = NewList(8);
  orders->Elements = elements;
  const TOMAttrAddr list(Model.Client, Model.Orders, 0);
  TDSLink* link = orders->AddMasterLink(client, &list, false);
  ASSERT_NE(nullptr, link);
  ASSERT_NE(nullptr, link->GetSlaveRefAddr());
  orders->SetActiveMasterLink(link);
  Place(*orders, 0, 8, 0);
  EXPECT_EQ(Range(0, 7), Numbers(orders->BuildWindow()));
  EXPECT_FALSE(orders->FilterFlags() & kDSFilterElement);
}

}  // namespace
}  // namespace kr::test
