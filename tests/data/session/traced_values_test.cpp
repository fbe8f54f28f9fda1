/*
 * Checks the tree of traced values that describes the data service. A fixed group of six counters
 * is refreshed from a service object and gains one subgroup built from that service's statistics;
 * a refresh without a service sets the counters to zero and removes the subgroup. The first tests
 * fill services and statistics by hand, while the last one starts and stops a real engine and
 * looks at the group registered in the global root. Pointers to a subgroup should not be kept
 * across a refresh, which replaces it.
 */
#include "data/session/traced_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/transactions/data_starter.h"
#include "data_starter_support.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise/state_table.h"
#include "support/text_print.h"

namespace kr {
namespace {

// The item of the group with the name; nil when there is none.
TTracedValue* Item(const TTracedValueGroup& group, std::string_view name) {
  for (const auto& item : group.Items)
    if (item->GetName() == name) return item.get();
  return nullptr;
}
std::vector<std::string> Names(const TTracedValueGroup& group) {
  std::vector<std::string> names;
  for (const auto& item : group.Items) names.push_back(item->GetName());
  return names;
}
std::int32_t IntegerOf(const TTracedValueGroup& group, std::string_view name) {
  auto* value = dynamic_cast<TIntegerTracedValue*>(Item(group, name));
  // EXPECT and not ASSERT, since ASSERT needs a function returning void; the -1 below then keeps a
  // missing or differently typed value from being dereferenced.
  EXPECT_NE(nullptr, value) << plat::AnsiToUtf8(std::string(name));
  return value ? value->Value : -1;
}
int ServiceGroupsInRoot() {
  int count = 0;
  // The comparison adds 0 or 1, so a group registered twice shows as 2.
  for (const auto& item : GlobalTracedGroup().Items)
    count += item->GetName() == kServiceTracedGroupName;
  return count;
}

TEST(ServiceTracedValuesTest, TheGroupHoldsSixValuesInOrder) {
  TServiceTracedValues group;
  EXPECT_TEXT_EQ("Сервис данных", group.GetName());
  const std::vector<std::string> expected = {
      "Всего открытых состояний", "Состояний чтения",         "Состояний записи",
      "Состояний временных",      "Ячеек доступа актуальных", "Обращений к ячейкам"};
  EXPECT_EQ(expected, Names(group));
  EXPECT_EQ(nullptr, group.ServiceGroup());
  EXPECT_TEXT_EQ("Глобальная группа", GlobalTracedGroup().GetName());
}

TEST(ServiceTracedValuesTest, ARefreshCountsTheStatesAndReplacesTheSubgroup) {
  TEnterpriseObjectService service(nullptr);
  service.ReadStateCount = 2;
  service.WriteStateCount = 1;
  service.TempStateCount = 0;
  TServiceTracedValues group;
  group.RefreshFrom(&service);
  // Open states are the sum of the three kinds: 2 + 1 + 0 = 3.
  EXPECT_EQ(3, group.OpenStates()->Value);
  EXPECT_EQ(2, group.ReadStates()->Value);
  EXPECT_EQ(1, group.WriteStates()->Value);
  EXPECT_EQ(0, group.TempStates()->Value);
  ASSERT_NE(nullptr, group.ServiceGroup());
  EXPECT_EQ("Enterprise Service", group.ServiceGroup()->GetName());
  EXPECT_EQ(7, group.Count());

  group.RefreshFrom(&service);
  // Still six counters and one subgroup; a refresh that added without removing would give 8. The
  // subgroup is last, and ValueAt counts from 1.
  EXPECT_EQ(7, group.Count());
  EXPECT_EQ(group.ServiceGroup(), group.ValueAt(7));

  // No local service (a client of a remote server): zeros and no subgroup.
  group.RefreshFrom(nullptr);
  EXPECT_EQ(6, group.Count());
  EXPECT_EQ(nullptr, group.ServiceGroup());
  for (TIntegerTracedValue* value : {group.OpenStates(), group.ReadStates(), group.WriteStates(),
                                     group.TempStates(), group.LiveCells(), group.CellRequests()})
    EXPECT_EQ(0, value->Value);
}

TEST(ServiceTracedValuesTest, OnlyTheStatesOfTheLiveRingAreListed) {
  struct TCase {
    std::uint16_t Base, Last;
    std::vector<std::string> States;
  };
  // The live states run from Base to Last around a ring of 8 records. With Base 5 and Last 2 they
  // are 5, 6, 7, 0, 1, 2, yet the list is in index order; 3 and 4 lie outside. Equal ends leave a
  // single state.
  const TCase cases[] = {
      {5, 2, {"State 0", "State 1", "State 2", "State 5", "State 6", "State 7"}},
      {2, 5, {"State 2", "State 3", "State 4", "State 5"}},
      {3, 3, {"State 3"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Base) + ".." + std::to_string(c.Last));
    TStateTableStatistic statistic;
    // The shown count is taken from this field and not from the ring: it stays 4 while the cases
    // list 6, 4 and 1 states.
    statistic.Count = 4;
    statistic.BaseSID = c.Base;
    statistic.CurrentSID = c.Last;
    statistic.WriteSID = 1;
    statistic.Absorbing = 1;
    statistic.TransactWaitedCnt = 9;
    statistic.Records.resize(8);
    for (std::size_t i = 0; i < statistic.Records.size(); ++i) {
      // Values differ by index, so the checks at the end can tell which record a State group was
      // built from: for Last 2, 102 and 12.
      statistic.Records[i].Version = static_cast<std::uint32_t>(100 + i);
      statistic.Records[i].ObjBound = static_cast<TObjId>(10 + i);
    }
    std::unique_ptr<TTracedValueGroup> group = MakeEnterpriseServiceGroup(statistic, nullptr);
    std::vector<std::string> names = Names(*group);
    const std::vector<std::string> head = {"Count", "Base", "Last", "Transact", "TransactWaitedCnt",
                                           "AbsorpWaited", "Cache", "Write Manager",
                                           "Таблица ячеек"};
    // Stops before the iterators below could run past the end of a shorter list.
    ASSERT_GE(names.size(), head.size());
    EXPECT_EQ(head, std::vector<std::string>(names.begin(), names.begin() + 9));
    EXPECT_EQ(c.States, std::vector<std::string>(names.begin() + 9, names.end()));
    EXPECT_EQ(4, IntegerOf(*group, "Count"));
    EXPECT_EQ(9, IntegerOf(*group, "TransactWaitedCnt"));
    EXPECT_EQ(1, IntegerOf(*group, "AbsorpWaited"));
    auto* state = dynamic_cast<TTracedValueGroup*>(Item(*group, "State " + std::to_string(c.Last)));
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(100 + c.Last, IntegerOf(*state, "DBVer"));
    EXPECT_EQ(10 + c.Last, IntegerOf(*state, "LastObjIDO"));
  }
}

class TracedValuesStartTest : public test::DataStarterFixture {};

TEST_F(TracedValuesStartTest, EachStartReplacesTheServiceGroup) {
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 2);
  ASSERT_NE(nullptr, ServiceTracedValues());
  EXPECT_EQ(1, ServiceGroupsInRoot());
  // A refresh reads the running engine's service, with its cache and state table.
  ServiceTracedValues()->Refresh();
  TTracedValueGroup* service = ServiceTracedValues()->ServiceGroup();
  ASSERT_NE(nullptr, service);
  EXPECT_EQ("Enterprise Service", service->GetName());
  auto* cache = dynamic_cast<TTracedValueGroup*>(Item(*service, "Cache"));
  ASSERT_NE(nullptr, cache);
  EXPECT_EQ(8, cache->Count());
  auto* cells = dynamic_cast<TTracedValueGroup*>(Item(*service, "Таблица ячеек"));
  ASSERT_NE(nullptr, cells);
  EXPECT_EQ(4, cells->Count());
  EXPECT_GT(ServiceTracedValues()->CellRequests()->Value, 0);
  DataStarter().Stop();

  // Stopped: the group stays, a refresh finds no engine.
  EXPECT_EQ(1, ServiceGroupsInRoot());
  ServiceTracedValues()->Refresh();
  EXPECT_EQ(nullptr, ServiceTracedValues()->ServiceGroup());

  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 2);
  // A second start must replace the group in the root: adding another would make this 2.
  EXPECT_EQ(1, ServiceGroupsInRoot());
}

}  // namespace
}  // namespace kr
