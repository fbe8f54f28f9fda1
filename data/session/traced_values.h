// Traced values of the data service: the process-wide root group of named diagnostic counters
// and the group "Сервис данных", which the data starter adds at every start. A refresh of that
// group reads the object service of the running transaction engine: the open states, the
// process-wide access-cell counters and a subgroup of the enterprise or personal service's own
// figures. Without a local engine (a client of a remote server) the figures are zeros and there
// is no service subgroup.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "storage/personal/data_object_cache.h"

namespace kr {

class TCustomObjService;
class TServiceControl;
class TSimpleService;
struct TStateTableStatistic;

inline constexpr std::string_view kServiceTracedGroupName = "Сервис данных";

// The root group, "Глобальная группа" (made at first use, lives until the program ends).
TTracedValueGroup& GlobalTracedGroup();

class TServiceTracedValues : public TTracedValueGroup {
 public:
  TServiceTracedValues();

  // The group's own refresh, then the figures of the service of the running engine.
  void Refresh() override;
  // The same over the given service (nil: no local service).
  void RefreshFrom(TCustomObjService* service);

  TIntegerTracedValue* OpenStates() const { return FOpenStates; }
  TIntegerTracedValue* ReadStates() const { return FReadStates; }
  TIntegerTracedValue* WriteStates() const { return FWriteStates; }
  TIntegerTracedValue* TempStates() const { return FTempStates; }
  TIntegerTracedValue* LiveCells() const { return FLiveCells; }
  TIntegerTracedValue* CellRequests() const { return FCellRequests; }
  // "Enterprise Service" or "Personal Service"; nil before the first refresh over a service.
  TTracedValueGroup* ServiceGroup() const { return FServiceGroup; }

 private:
  // The previous subgroup leaves the group first.
  void SetServiceGroup(std::unique_ptr<TTracedValueGroup> group);

  TIntegerTracedValue* FOpenStates = nullptr;
  TIntegerTracedValue* FReadStates = nullptr;
  TIntegerTracedValue* FWriteStates = nullptr;
  TIntegerTracedValue* FTempStates = nullptr;
  TIntegerTracedValue* FLiveCells = nullptr;
  TIntegerTracedValue* FCellRequests = nullptr;
  TTracedValueGroup* FServiceGroup = nullptr;
};

// A new "Сервис данных" group in the root group, replacing the one a previous start added.
TServiceTracedValues& AddServiceTracedValues();
// The group the last start added; nil before the first start.
TServiceTracedValues* ServiceTracedValues();

// Whether state index i lies in the live ring of the state table from base to last.
bool StateInLiveRing(std::int32_t i, std::int32_t base, std::int32_t last);
// "Enterprise Service" from the statistic of the state table; the cache and the access-cell
// table of the control are added when there is one.
std::unique_ptr<TTracedValueGroup> MakeEnterpriseServiceGroup(
    const TStateTableStatistic& statistic, TServiceControl* control);
// "Personal Service" from the service's store.
std::unique_ptr<TTracedValueGroup> MakePersonalServiceGroup(TSimpleService& service);

}  // namespace kr
