// The client kind of data-source group: it makes the server half of every new client data
// source, frees it again, and re-reads the selections of a set of data sources in one round
// trip (RefreshSources, the only way selections reach client data sources).
#pragma once

#include <memory>
#include <vector>

#include "datasources/base/ds_group.h"

namespace kr {

class TClDataSource;

class TDSClGroup : public TDSGroup {
 public:
  TDSClGroup();
  ~TDSClGroup() override;

  // A new client data source with the next id, its server half made by group request 100; when
  // the request raises the data source is freed and the error passes on. The group's array
  // owns it when it owns its items.
  TClDataSource* CreateSource();
  // Nil for an empty slot, another kind of data source or an id out of range.
  TClDataSource* GetClSource(int id) const;
  bool AnyModifying() const;

  // Masters before slaves: applies the slaves, synchronises, asks for the selections with
  // group request 102, reads the whole answer, then delivers it.
  void RefreshSources(const std::vector<TClDataSource*>& sources, bool withSlaves,
                      bool ownSlavesOnly);
  void RefreshAll();
  // Group request 104, then RefreshAll.
  void RecheckAndRefresh();
  std::int32_t StateNumber() const { return FStateNumber; }

  void TransportChanged() override;
  void DataSourceDestroyed(TCustomDataSource* source) override;

 private:
  void CollectWork(TClDataSource* source, bool withSlaves, std::vector<TCustomDataSource*>& work);

  std::vector<TClDataSource*>* FDelivery = nullptr;
  std::int32_t FStateNumber = 0;
};

}  // namespace kr
