#include "datasources/client/cl_group.h"

#include <algorithm>
#include <utility>

#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/long_job.h"
#include "runtime/transport/transport.h"

namespace kr {

namespace {

constexpr const char* kRefreshJobId = "8A991882-4678-43E1-8581-9303BBA5008E";

// Publishes the delivery list in the group for the time of the delivery.
class TClDeliveryScope {
 public:
  TClDeliveryScope(std::vector<TClDataSource*>*& slot, std::vector<TClDataSource*>& list)
      : FSlot(slot) {
    FSlot = &list;
  }
  ~TClDeliveryScope() { FSlot = nullptr; }

 private:
  std::vector<TClDataSource*>*& FSlot;
};

// The job manager's display kind of a job with a progress bar.
constexpr std::uint8_t kRefreshJobBar = 2;

// A job manager that cannot be written to must not stop the rows from arriving.
void ShowRefreshProgress(TLongJob& job, std::int32_t position, TClDataSource& source) {
  try {
    job.SetProgress(position, source.GetDisplayName());
  } catch (const std::exception&) {
  }
}

}  // namespace

TDSClGroup::TDSClGroup() = default;
TDSClGroup::~TDSClGroup() = default;

TClDataSource* TDSClGroup::CreateSource() {
  auto* source = static_cast<TClDataSource*>(CreateDataSource(&TClDataSource::ClassInfo(), 0));
  try {
    if (!Connection()) RaiseError("Группа источников данных не подключена");
    Connection()->Call(dsc::GroupCreate, {source->Id()});
  } catch (...) {
    // The server half was not made: the data source goes again (and with it its slot).
    delete source;
    throw;
  }
  return source;
}

TClDataSource* TDSClGroup::GetClSource(int id) const {
  return dynamic_cast<TClDataSource*>(GetSource(id));
}

bool TDSClGroup::AnyModifying() const {
  for (int id = 1; id <= GetCount(); ++id) {
    if (TClDataSource* source = GetClSource(id); source && source->IsModifying()) return true;
  }
  return false;
}

void TDSClGroup::TransportChanged() {
  SetConnection(nullptr);
  if (Transport()) {
    SetConnection(std::make_unique<TTransportConnection>(
        Transport(), kClDSGroupName, kSrvDSGroupName,
        [](int, TObjMaker&, TObjMaker*) {}));  // the client group accepts nothing
  }
}

void TDSClGroup::DataSourceDestroyed(TCustomDataSource* source) {
  const int id = source ? source->Id() : 0;
  const bool mine = source && GetSource(id) == source;
  TDSGroup::DataSourceDestroyed(source);
  if (FDelivery) {
    auto& list = *FDelivery;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [source](TClDataSource* item) {
                                return static_cast<TCustomDataSource*>(item) == source;
                              }),
               list.end());
  }
  if (mine && Connection()) {
    try {
      Connection()->Call(dsc::GroupFree, {id});
    } catch (const std::exception&) {
      // The server half may already be gone with its connection.
    }
  }
}

void TDSClGroup::CollectWork(TClDataSource* source, bool withSlaves,
                             std::vector<TCustomDataSource*>& work) {
  if (!source || source->UpdateLock() > 0) return;
  // Each data source once: a slave reached through two masters is not walked again.
  if (std::find(work.begin(), work.end(), source) != work.end()) return;
  InsertOrdered(work, source);
  if (!withSlaves) return;
  for (int i = 0; i < source->SlaveLinks().Count(); ++i) {
    TDSLink* link = source->SlaveLinks().GetLink(i);
    CollectWork(link ? dynamic_cast<TClDataSource*>(link->Slave()) : nullptr, true, work);
  }
}

void TDSClGroup::RefreshSources(const std::vector<TClDataSource*>& sources, bool withSlaves,
                                bool ownSlavesOnly) {
  std::vector<TCustomDataSource*> work;
  for (TClDataSource* source : sources) CollectWork(source, withSlaves && !ownSlavesOnly, work);
  // The job shows a bar over the data sources of the work list: a step as each gets its rows.
  TLongJob job(kRefreshJobId, "Формирование выборки", kRefreshJobBar, 0,
               static_cast<std::int32_t>(work.size()));
  if (work.empty()) return;
  for (TCustomDataSource* source : work) static_cast<TClDataSource*>(source)->ApplySlaves();
  for (TCustomDataSource* source : work) {
    auto* client = static_cast<TClDataSource*>(source);
    if (withSlaves) {
      client->SyncRecord();
    } else {
      client->SyncAll();
    }
    client->ClearFirstSync();
  }
  TObjMaker ids(TObjMaker::CreateNew);
  for (std::size_t i = 0; i < work.size(); ++i) {
    ids.WriteInteger(static_cast<int>(i) + 1, work[i]->Id());
  }
  if (!Connection()) RaiseError("Группа источников данных не подключена");
  TObjMaker& answer =
      Connection()->Call(dsc::GroupRefresh, {ids.DetachTree(true), withSlaves, ownSlavesOnly});
  PConstCell cell = answer.CellAt(1);
  if (!cell || CellKind(cell) != kCellNone) RaiseError("Ошибка в потоке выборки: нет ответа группы");
  // The whole answer is read before any selection is taken: a broken one changes nothing.
  TDSGroupAnswer read = ReadGroupAnswer(cell);
  FStateNumber = read.State;
  std::vector<TClDataSource*> delivery;
  for (TDSGroupAnswerItem& item : read.Items) {
    TClDataSource* source = GetClSource(item.Id);
    if (!source) continue;
    item.Image->TakeInto(source->Selection());
    if (std::find(delivery.begin(), delivery.end(), source) == delivery.end()) {
      delivery.push_back(source);
    }
  }
  TClDeliveryScope scope(FDelivery, delivery);
  std::int32_t delivered = 0;
  while (!delivery.empty()) {
    TClDataSource* source = delivery.front();
    delivery.erase(delivery.begin());
    ShowRefreshProgress(job, ++delivered, *source);
    source->SelectionLoaded();
  }
}

void TDSClGroup::RefreshAll() {
  std::vector<TClDataSource*> all;
  for (int id = 1; id <= GetCount(); ++id) {
    if (TClDataSource* source = GetClSource(id)) all.push_back(source);
  }
  RefreshSources(all, false, false);
}

void TDSClGroup::RecheckAndRefresh() {
  if (!Connection()) RaiseError("Группа источников данных не подключена");
  Connection()->Call(dsc::GroupRecheck, {});
  RefreshAll();
}

}  // namespace kr
