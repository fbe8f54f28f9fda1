// The enterprise object service: the default object service. It runs on a service control (the
// multi-version states over the access cells, the write manager, the store underneath), wraps
// every engine state in a service-level state, and retries object reads and writes that fail
// with a non-critical service error, and write-state openings that time out.
#pragma once

#include <memory>
#include <string>

#include "storage/service/forwarding_states.h"
#include "storage/service/object_service.h"
#include "storage/enterprise/state_table.h"
#include "storage/enterprise/temp_states.h"
#include "storage/enterprise/write_manager.h"

namespace kr {

inline constexpr std::string_view kEnterpriseServiceLogName = "EnterpriseObjectService";

class TEnterpriseObjectService;

// A handle on one engine cell (nil when the object was not found).
class TEOSObjAccess final : public TObjAccess2 {
 public:
  explicit TEOSObjAccess(TObjAccess* cell) : Cell(cell) {}
  ~TEOSObjAccess() override;

  PCellTree GetObj() override;
  TObjId GetID() override;
  TObject* GetAttached() override;
  // The cell takes the object over and frees it when the cell is reset.
  void SetAttached(TObject* attached) override;
  void BeginModify() override;

  TObjAccess* Cell;

 protected:
  void ReleaseHold() override;
};

// How the forwarding states (forwarding_states.h) reach the engine states of the service control.
struct TEnterpriseStateBinding {
  using TReadEngine = TReadState;
  using TWriteEngine = TWriteState;
  using TTempEngine = TTempState;
  static constexpr std::string_view kClosedText = "Состояние уже закрыто";
  static const TSysLog& Log();
  static void Open(TCustomObjService* service, std::unique_ptr<TReadState>& engine);
  static void Open(TCustomObjService* service, std::unique_ptr<TWriteState>& engine);
  static void Open(TCustomObjService* service, std::unique_ptr<TTempState>& engine);
  // The parent must be a write state (a temporary state) of the service.
  static void Nest(TState2* parent, TCustomObjService* service,
                   std::unique_ptr<TWriteState>& engine);
  static void Nest(TState2* parent, TCustomObjService* service,
                   std::unique_ptr<TTempState>& engine);
  static std::int32_t ListIdBound(TState& engine);
  static std::int32_t ObjIdBound(TState& engine);
  static std::int32_t DBVersion(TState& engine);
  static TObjAccess2Ptr ObjGet(TState& engine, TObjId id);
  static bool ObjExists(TState& engine, TObjId id);
  static void ExternalDBVersionset(TState2& state, TState* engine, std::int32_t version);
  static void ObjPut(TCustomWriteState& engine, TObjId id, PConstCellTree record);
  static void ObjPutPacked(TCustomWriteState& engine, TObjId id, TCellTreeHolder& record);
  static void ObjDelete(TCustomWriteState& engine, TObjId id);
  static TObjId NewId(TCustomWriteState& engine, std::uint8_t kind);
  static void Reset(TCustomWriteState& engine);
  static std::int32_t Apply(TCustomWriteState& engine);
  static bool IsApplied(TCustomWriteState* engine, bool appliedHere);
  static bool IsActive(TTempState* engine);
  static void SetActive(TTempState& engine, bool active);
  static bool IsLocked(TTempState& engine);
  static void Lock(TTempState& engine);
  static void Unlock(TTempState& engine);
};

class TEOSReadState final : public TForwardingReadState<TEnterpriseStateBinding> {
 public:
  using TForwardingReadState::TForwardingReadState;
};

class TEOSWriteState final : public TForwardingWriteState<TEnterpriseStateBinding> {
 public:
  using TForwardingWriteState::TForwardingWriteState;
};

class TEOSTempState final : public TForwardingTempState<TEnterpriseStateBinding> {
 public:
  using TForwardingTempState::TForwardingTempState;
};

class TEnterpriseObjectService : public TCustomObjService {
 public:
  explicit TEnterpriseObjectService(std::unique_ptr<TObjServParams> params);
  ~TEnterpriseObjectService() override;

  bool IsOptimizerOn() override;
  std::int32_t PutTransaction(std::int32_t number, PCellTree record, bool noFlush) override;
  std::string GetInfo() override;
  void MakeCheckPoint(const std::string& comment, std::int32_t number) override;
  std::int32_t GetLastTransactNo() override;
  std::int32_t GetDataVersion() override;
  void Transact_TructFrom(std::int32_t number) override;
  void MakeArchive(const std::string& folder, const std::string& comment) override;
  // Makes the control and opens it: the store, the tables, the cache, the write manager.
  void Start() override;
  void Shutdown(bool flag) override;
  void ResetDataStore() override;
  void ClearTransactions() override;
  void ResetShutdownFlag() override;
  std::unique_ptr<TReadState2> CreateReadState() override;
  std::unique_ptr<TWriteState2> CreateWriteState() override;
  std::unique_ptr<TTempState2> CreateTempState() override;
  std::unique_ptr<TWriteState2> CreateWriteStateFrom(TState2* parent) override;
  std::unique_ptr<TTempState2> CreateTempStateFrom(TState2* parent) override;
  std::int32_t GetReexecLast() override;
  std::int32_t GetReexecFirst() override;
  bool RefreshVersionForRead() override;
  bool RefreshVersionForWrite() override;
  bool HasReexecLog() override;
  PConstCellTree GetHotVersion() override;
  std::int32_t GetHotVersionNo() override;
  TCellTreeHolder GetVersionAt(std::int32_t number) override;
  void ClearVersion() override;
  void UseLastCheckPoint() override;
  // Retries non-critical service errors; a handle on another object (or on none) raises.
  TObjAccess2Ptr ObjGet(TState2* state, TObjId id) override;
  // Retries write-state openings that timed out.
  std::unique_ptr<TState2> OpenState(bool read) override;
  bool ObjExists(TState2* state, TObjId id) override;
  void StartOptimizer() override;
  void StopOptimizer() override;
  bool IsType0Id(TObjId id) override;
  bool IsType1Id(TObjId id) override;

  // The engine state of a state of this service; any other object raises "AState is...".
  static TState* EngineStateOf(TState2* state);

  // The control; raises when the service is not started.
  TServiceControl& GetControl();
  // Replaces the control, freeing the previous one.
  void SetControl(std::unique_ptr<TServiceControl> control);

  std::unique_ptr<TServiceControl> Control;

 protected:
  // The control Start opens.
  virtual std::unique_ptr<TServiceControl> MakeControl();
};

}  // namespace kr
