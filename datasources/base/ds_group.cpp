/*
 * Creates data sources under numbered ids, keeps them in an array and orders them by their master
 * and slave links. Creation reserves the slot before connecting, and a source that is destroyed
 * reports back through DataSourceDestroyed so that its slot is emptied.
 */
#include "datasources/base/ds_group.h"

#include <algorithm>
#include <utility>

#include "foundation/base/errors.h"
#include "runtime/transport/transport.h"

namespace kr {

namespace {

// Some link of the list names the data source as master or slave.
bool DSListNames(const TDSLinkList& links, const TCustomDataSource* source) {
  return links.IndexOfDS(source) >= 0;
}

}  // namespace

TDSGroup::TDSGroup() : FSources(std::make_unique<TDSArray>()) {}

TDSGroup::~TDSGroup() {
  // Set first, so that sources freed along with the array do not come back through
  // DataSourceDestroyed to change it.
  FDestroying = true;
  FConnection.reset();
  // Data sources the array does not own outlive the group: they forget it.
  if (!FSources->GetOwnsItems()) {
    for (int id = 1; id <= FSources->GetCount(); ++id) {
      if (TCustomDataSource* source = FSources->GetItem(id)) source->FGroup = nullptr;
    }
  }
  FSources.reset();
}

void TDSGroup::SetTransport(TCustomTransport* transport) {
  FTransport = transport;
  TransportChanged();
}

void TDSGroup::SetConnection(std::unique_ptr<TTransportConnection> connection) {
  FConnection = std::move(connection);
}

TCustomDataSource* TDSGroup::GetSource(int id) const {
  return FSources ? FSources->GetItem(id) : nullptr;
}

TCustomDataSource* TDSGroup::CreateDataSource(TClass sourceClass, int id) {
  if (id < 0 || id > kMaxDSSlots) {
    RaiseErrorFmt("Индекс источника данных вне допустимого диапазона: %d", {id});
  }
  if (id == 0) id = FSources->NextFreeIndex();
  // Checked again because NextFreeIndex may run past the last allowed slot.
  if (id > kMaxDSSlots) {
    RaiseErrorFmt("Индекс источника данных вне допустимого диапазона: %d", {id});
  }
  if (FSources->GetItem(id)) RaiseError("Источник данных с заданным индексом уже зарегистрирован");
  if (!sourceClass) RaiseError("Не передан класс источника данных");
  std::unique_ptr<TCustomDataSource> source = sourceClass->CreateAs<TCustomDataSource>();
  source->SetGroupAndId(this, id);
  const bool owns = FSources->GetOwnsItems();
  // Until Connect succeeds the unique_ptr is the owner, so the array takes the pointer with
  // ownership off and gets its setting back afterwards.
  FSources->SetOwnsItems(false);
  FSources->PutItem(id, source.get());
  FSources->SetOwnsItems(owns);
  // An error while connecting frees the data source, whose destructor empties the slot.
  source->Connect();
  return source.release();
}

void TDSGroup::DataSourceDestroyed(TCustomDataSource* source) {
  // The slot is emptied only if it really holds this source, not another one under the same id.
  if (FDestroying || !source || FSources->GetItem(source->Id()) != source) return;
  const bool owns = FSources->GetOwnsItems();
  // The source is already being destroyed, so emptying its slot must not free it a second time.
  FSources->SetOwnsItems(false);
  FSources->PutItem(source->Id(), nullptr);
  FSources->SetOwnsItems(owns);
}

// Scanning backwards finds the last master: a source with masters A and B put into A, B, C gives
// A, B, source, C. Slave links count only when no master is listed; the source then goes before
// its first slave. Nil and repeated sources are ignored.
void TDSGroup::InsertOrdered(std::vector<TCustomDataSource*>& list, TCustomDataSource* source) {
  if (!source || std::find(list.begin(), list.end(), source) != list.end()) return;
  for (std::size_t i = list.size(); i-- > 0;) {
    if (DSListNames(source->MasterLinks(), list[i])) {
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, source);
      return;
    }
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (DSListNames(source->SlaveLinks(), list[i])) {
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), source);
      return;
    }
  }
  list.push_back(source);
}

}  // namespace kr
