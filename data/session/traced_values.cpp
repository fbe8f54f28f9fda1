/*
 * Gathers diagnostic figures of the object service into a tree of named groups.
 * AddServiceTracedValues hangs one service group under the process-wide root, and a refresh of
 * that group reads the service of the started engine. The fixed counters are overwritten in place,
 * while the enterprise or personal subgroup is built anew and swapped for the previous one. The
 * tree owns the groups and values; the raw pointers kept beside it are only handles into it.
 */
#include "data/session/traced_values.h"

#include <string>
#include <utility>

#include "data/transactions/data_starter.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transaction_engine.h"
#include "platform/sync.h"
#include "storage/enterprise/access_table.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise/memory_cache.h"
#include "storage/enterprise/state_table.h"
#include "storage/enterprise/write_manager.h"
#include "storage/personal/data_store.h"
#include "storage/personal/personal_service.h"
#include "storage/personal/simple_service.h"
#include "storage/personal/unitary_journal.h"

namespace kr {

namespace {

constexpr std::int32_t kMegabyte = 1048576;

// The raw pointer is taken before ownership moves into the group, and serves only while the group
// keeps the value.
TIntegerTracedValue* AddIntegerValue(TTracedValueGroup& group, std::string_view name) {
  auto value = std::make_unique<TIntegerTracedValue>(name, 0);
  TIntegerTracedValue* held = value.get();
  group.Add(std::move(value));
  return held;
}

// The subgroup is attached while still empty; the caller fills it through the returned reference.
TTracedValueGroup& AddGroup(TTracedValueGroup& parent, std::string_view name) {
  auto group = std::make_unique<TTracedValueGroup>(name);
  TTracedValueGroup& held = *group;
  parent.Add(std::move(group));
  return held;
}

// A borrowed handle to the group owned by the root; null until the first AddServiceTracedValues.
TServiceTracedValues* GServiceGroup = nullptr;

// The base name is the fallback when none of the three casts succeeds.
std::string_view SimpleStateClassName(const TSimpleState* state) {
  if (dynamic_cast<const TSimpleReadState*>(state)) return "TSimpleReadState";
  if (dynamic_cast<const TSimpleWriteState*>(state)) return "TSimpleWriteState";
  if (dynamic_cast<const TSimpleTempState*>(state)) return "TSimpleTempState";
  return "TSimpleState";
}

}  // namespace

TTracedValueGroup& GlobalTracedGroup() {
  static TTracedValueGroup root("Глобальная группа");
  return root;
}

// The pointers are kept so that a refresh can write each figure directly, without a search by
// name.
TServiceTracedValues::TServiceTracedValues() : TTracedValueGroup(kServiceTracedGroupName) {
  FOpenStates = AddIntegerValue(*this, "Всего открытых состояний");
  FReadStates = AddIntegerValue(*this, "Состояний чтения");
  FWriteStates = AddIntegerValue(*this, "Состояний записи");
  FTempStates = AddIntegerValue(*this, "Состояний временных");
  FLiveCells = AddIntegerValue(*this, "Ячеек доступа актуальных");
  FCellRequests = AddIntegerValue(*this, "Обращений к ячейкам");
}

void TServiceTracedValues::SetServiceGroup(std::unique_ptr<TTracedValueGroup> group) {
  // The old subgroup must leave before the field is overwritten, because the field is the handle
  // by which it is removed. The new pointer is likewise read before the move empties the argument.
  if (FServiceGroup) Remove(FServiceGroup);
  FServiceGroup = group.get();
  Add(std::move(group));
}

void TServiceTracedValues::Refresh() {
  TTransactionEngine* engine = GetStartedTransactionEngine();
  RefreshFrom(engine ? &engine->ObjectService() : nullptr);
}

void TServiceTracedValues::RefreshFrom(TCustomObjService* service) {
  // The qualified call reaches the base version only. A plain virtual call would come back to
  // Refresh of this class, which calls this method, and never end.
  TTracedValueGroup::Refresh();
  if (!service) {
    // No local service: the figures of a service that is not there.
    for (TIntegerTracedValue* value :
         {FOpenStates, FReadStates, FWriteStates, FTempStates, FLiveCells, FCellRequests})
      value->Value = 0;
    if (FServiceGroup) Remove(FServiceGroup);
    // Cleared along with the removal, so that the next SetServiceGroup does not try to remove a
    // group that has already left.
    FServiceGroup = nullptr;
    return;
  }
  FReadStates->Value = service->ReadStateCount.load();
  FWriteStates->Value = service->WriteStateCount.load();
  FTempStates->Value = service->TempStateCount.load();
  // Summed from the values just stored, not from the counters again, so the total agrees with its
  // parts even if states open meanwhile: 3 reading, 1 writing and 2 temporary show 6.
  FOpenStates->Value = FReadStates->Value + FWriteStates->Value + FTempStates->Value;
  FLiveCells->Value = ObjAccessAlive.load();
  FCellRequests->Value = ObjAccessMade.load();
  if (auto* enterprise = dynamic_cast<TEnterpriseObjectService*>(service)) {
    // Without a control or a state table the statistic stays as constructed, and the subgroup is
    // still made from it.
    TStateTableStatistic statistic;
    TServiceControl* control = enterprise->Control.get();
    if (control && control->StateTable) control->StateTable->Snapshot(statistic);
    SetServiceGroup(MakeEnterpriseServiceGroup(statistic, control));
  } else if (auto* personal = dynamic_cast<TPersonalObjectService*>(service)) {
    if (personal->Engine) SetServiceGroup(MakePersonalServiceGroup(*personal->Engine));
  }
}

TServiceTracedValues& AddServiceTracedValues() {
  TTracedValueGroup& root = GlobalTracedGroup();
  // The group of the previous start is removed while the handle still points at it; otherwise the
  // root would gather one such group per start.
  if (GServiceGroup) root.Remove(GServiceGroup);
  auto group = std::make_unique<TServiceTracedValues>();
  GServiceGroup = group.get();
  root.Add(std::move(group));
  return *GServiceGroup;
}

TServiceTracedValues* ServiceTracedValues() { return GServiceGroup; }

// Both ends belong to the ring, and the ring may wrap past the end of the table. From 5 to 8 the
// live indices are 5, 6, 7 and 8; from 6 to 2 they are 6 and above, and 0, 1 and 2. When base
// equals last, only that one index is live, and any other falls through to the final false.
bool StateInLiveRing(std::int32_t i, std::int32_t base, std::int32_t last) {
  if (i == base || i == last) return true;
  if (base < last) return base <= i && i <= last;
  if (base > last) return i >= base || i <= last;
  return false;
}

std::unique_ptr<TTracedValueGroup> MakeEnterpriseServiceGroup(
    const TStateTableStatistic& statistic, TServiceControl* control) {
  auto group = std::make_unique<TTracedValueGroup>("Enterprise Service");
  group->AddInteger("Count", statistic.Count);
  group->AddInteger("Base", statistic.BaseSID);
  group->AddInteger("Last", statistic.CurrentSID);
  group->AddInteger("Transact", statistic.WriteSID);
  group->AddInteger("TransactWaitedCnt", statistic.TransactWaitedCnt);
  group->AddInteger("AbsorpWaited", statistic.Absorbing);

  TTracedValueGroup& cache = AddGroup(*group, "Cache");
  // TotalAllocated stands for the whole set of cache counters: the loops below dereference the
  // others on the strength of this one test, so they must be created together with it.
  if (control && control->Cache && control->Cache->TotalAllocated) {
    const TCache& c = *control->Cache;
    for (const TCounter* size : {c.TotalAllocated.get(), c.FreeStatic.get(), c.UsedStatic.get(),
                                 c.UsedDynamic.get()})
      cache.AddInteger(size->Name + " (Мб)", size->GetValue() / kMegabyte);
    for (const TCounter* count : {c.StaticRefusals.get(), c.FreeBlocks.get(), c.UsedBlocks.get(),
                                  c.TotalBlocks.get()})
      cache.AddInteger(count->Name, count->GetValue());
  }
  AddGroup(*group, "Write Manager");
  TTracedValueGroup& cells = AddGroup(*group, "Таблица ячеек");
  if (control && control->AccessTable && control->AccessTable->Initialised()) {
    TControlAccessTable& table = *control->AccessTable;
    // The entry of the dynamic counter is left out when there is no counter, whereas a missing
    // static list below is shown as 0.
    if (table.DynamicCellCounter)
      cells.AddInteger(table.DynamicCellCounter->Name, table.DynamicCellCounter->GetValue());
    cells.AddInteger("Статические Ячейки.Свободные", table.FreeCells ? table.FreeCells->Count : 0);
    cells.AddInteger("Статические Ячейки.Объекты на вытеснение",
                     table.UnusedObjects ? table.UnusedObjects->Count : 0);
    cells.AddInteger("Статические Ячейки.Ячейки на вытеснение",
                     table.UnusedCells ? table.UnusedCells->Count : 0);
  }
  const std::int32_t count = static_cast<std::int32_t>(statistic.Records.size());
  for (std::int32_t i = 0; i < count; ++i) {
    // Records outside the ring are skipped, but the names keep the table index, so "State 7" is
    // record 7 even when it is the first one shown. An empty table gives no state subgroups.
    if (!StateInLiveRing(i, statistic.BaseSID, statistic.CurrentSID)) continue;
    const TStateRecord& record = statistic.Records[static_cast<std::size_t>(i)];
    TTracedValueGroup& state = AddGroup(*group, "State " + std::to_string(i));
    state.AddInteger("DBVer", static_cast<std::int32_t>(record.Version));
    state.AddInteger("First", record.FirstCell);
    state.AddInteger("StCount", record.Users.load());
    state.AddInteger("LastObjIDO", static_cast<std::int32_t>(record.ObjBound));
    state.AddInteger("LastListIDO", static_cast<std::int32_t>(record.ListBound));
  }
  return group;
}

// The cache, store and journal subgroups are added even when the part behind them is absent; they
// then stay empty, and the layout of the tree does not change.
std::unique_ptr<TTracedValueGroup> MakePersonalServiceGroup(TSimpleService& service) {
  auto group = std::make_unique<TTracedValueGroup>("Personal Service");
  TTracedValueGroup& cache = AddGroup(*group, "Cache");
  if (TDATAdvCache* c = service.Cache.get()) {
    cache.AddInteger("Количество использований", c->LockCount);
    cache.AddInteger("Закешировано объектов", c->CachedCount);
    // Whole kilobytes, rounded down: 5000 bytes show as 4.
    cache.AddInteger("Память под объекты (Кб)", static_cast<std::int32_t>(c->TotalSize() / 1024));
    cache.AddInteger("Память под DAT (Кб)", static_cast<std::int32_t>(c->Records.IndexBytes / 1024));
  }
  TTracedValueGroup& store = AddGroup(*group, "Хранилище данных");
  if (TCustomDataStore* s = service.DataStore.get()) {
    store.AddInteger("Записано объектов", s->WriteCount);
    store.AddInteger("Записано (Кб)", s->WrittenBytes / 1024);
    store.AddInteger("NextObjIDO", static_cast<std::int32_t>(s->NextObjectId));
    store.AddInteger("NextListIDO", static_cast<std::int32_t>(s->NextListId));
    store.AddInteger("DBState", s->Version);
  }
  TTracedValueGroup& journal = AddGroup(*group, "Транзакции");
  if (TUnitaryTransactStore* j = service.Journal.get()) {
    journal.AddInteger("Записано штук", j->WriteCount);
    journal.AddInteger("Записано (Кб)", j->WrittenBytes);
    journal.AddInteger("ID последней записи", static_cast<std::int32_t>(j->LastAppended));
  }
  // Held until the method returns, so the list is walked and the states in it are read under the
  // lock that the service keeps for them.
  plat::TCriticalSectionGuard lock(service.StatesLock);
  for (std::size_t i = 0; i < service.States.size(); ++i) {
    const TSimpleState* state = service.States[i];
    TTracedValueGroup& item =
        AddGroup(*group, std::string(SimpleStateClassName(state)) + std::to_string(i));
    const TCustomDataStore* s = service.DataStore.get();
    // This figure and the next come from the data store that the states share, not from the state,
    // and are 0 without a store; the version and the use count are the state's own.
    item.AddInteger("NextObjIDO", s ? static_cast<std::int32_t>(s->NextObjectId) : 0);
    item.AddInteger("State.NextListIDO", s ? static_cast<std::int32_t>(s->NextListId) : 0);
    item.AddInteger("State.DBVersion", state->Version);
    item.AddInteger("UseCount", state->Users);
  }
  return group;
}

}  // namespace kr
