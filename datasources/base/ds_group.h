// The group of a session's data sources: it numbers them (an id names both halves of a data
// source), owns the group connection over which the two groups create, free and refresh data
// sources together, and orders data sources so that masters come before their slaves.
#pragma once

#include <memory>
#include <vector>

#include "datasources/base/data_source.h"
#include "datasources/base/ds_links.h"
#include "runtime/base/bases.h"

namespace kr {

class TCustomTransport;
class TTransportConnection;

class TDSGroup : public TCoreComponent {
 public:
  TDSGroup();
  ~TDSGroup() override;

  TCustomTransport* Transport() const { return FTransport; }
  // Stores the transport, then TransportChanged.
  void SetTransport(TCustomTransport* transport);
  TTransportConnection* Connection() const { return FConnection.get(); }
  // Replaces (and frees) the previous connection.
  void SetConnection(std::unique_ptr<TTransportConnection> connection);
  TDSArray& Sources() { return *FSources; }

  int GetCount() const { return FSources ? FSources->GetCount() : 0; }
  // Nil for an empty slot or an id out of range.
  TCustomDataSource* GetSource(int id) const;
  // A data source of the class (made by its virtual constructor) in the slot of the id (0: the
  // first free slot), connected to the group's transport. "Источник данных с заданным индексом
  // уже зарегистрирован" for a taken id; an id outside 0..kMaxDSSlots raises "Индекс источника
  // данных вне допустимого диапазона: %d". The group's array owns the new data source only when
  // it owns its items; otherwise the caller takes it over.
  TCustomDataSource* CreateDataSource(TClass sourceClass, int id);

  // Inserts the data source into the list keeping masters before their slaves.
  static void InsertOrdered(std::vector<TCustomDataSource*>& list, TCustomDataSource* source);

  virtual void TransportChanged() {}
  // Empties the data source's slot without freeing it; nothing while the group is destroyed.
  virtual void DataSourceDestroyed(TCustomDataSource* source);

 private:
  TCustomTransport* FTransport = nullptr;
  std::unique_ptr<TTransportConnection> FConnection;
  std::unique_ptr<TDSArray> FSources;
  bool FDestroying = false;
};

}  // namespace kr
