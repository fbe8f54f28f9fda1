// The personal (single-user) object service: the simple service (simple_service.h) on files in
// the folder "sdb" under the base folder, with dated backups and re-execution.
//
//   sdb/SDataStore.krb              the data store (a unitary file, or a folder store with
//                                   SimpleStoreKind 2)
//   sdb/STransactStore.krt          the journal, unless TransactionsFile names another file
//   sdb/Reexec/STransactStore.krt   the re-execution log; set aside as "...krt_" when done
//   sdb/BackUp (or BackUpDir)       dated backups: 1_by_weeks/<Monday>, 2_by_days/<today> (seven
//                                   kept), 3_by_start/<today and time> (seven kept), names
//                                   "yyyy_mm_dd" and "yyyy_mm_dd__hh_nn_ss"
//   sdb/BackUp/BeforReexec          the service's BackupFolder
//   sdb/Readme.txt                  a description of the folders, rewritten at every start
//
// A backup is copied into "<name>.tmp", its files are flushed, and only then is the folder
// renamed to its dated name, so a dated folder always holds a whole copy. A backup is removed by
// renaming it to "<name>.del" first and deleting that. Neither name is a backup name, so no
// listing counts them; what a kill leaves under them is deleted when the backups are made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/jobs/sys_log.h"
#include "platform/datetime.h"
#include "storage/service/forwarding_states.h"
#include "storage/service/object_service.h"
#include "storage/personal/simple_service.h"

namespace kr {

const TSysLog& PersonalServiceLog();  // "PersonalObjectService"

class TPersonalObjectService;

class TPOSObjAccess : public TObjAccess2 {
 public:
  explicit TPOSObjAccess(TSimpleObjAccess* handle) : Handle(handle) {}
  PCellTree GetObj() override { return Handle->Record; }
  TObjId GetID() override { return Handle->ID; }
  void BeginModify() override { Handle->BeginModify(); }

  TSimpleObjAccess* Handle;

 protected:
  void ReleaseHold() override { Handle->Release(); }
};

// How the forwarding states (forwarding_states.h) reach the simple service's states.
struct TPersonalStateBinding {
  using TReadEngine = TSimpleReadState;
  using TWriteEngine = TSimpleWriteState;
  using TTempEngine = TSimpleTempState;
  static constexpr std::string_view kClosedText = "Состояние уже освобождено";
  static const TSysLog& Log() { return PersonalServiceLog(); }
  static void Open(TCustomObjService* service, std::unique_ptr<TSimpleReadState>& engine);
  static void Open(TCustomObjService* service, std::unique_ptr<TSimpleWriteState>& engine);
  static void Open(TCustomObjService* service, std::unique_ptr<TSimpleTempState>& engine);
  // The parent must be a write or temporary state of the service.
  static void Nest(TState2* parent, TCustomObjService* service,
                   std::unique_ptr<TSimpleWriteState>& engine);
  static void Nest(TState2* parent, TCustomObjService* service,
                   std::unique_ptr<TSimpleTempState>& engine);
  static std::int32_t ListIdBound(TSimpleState& engine);
  static std::int32_t ObjIdBound(TSimpleState& engine);
  static std::int32_t DBVersion(TSimpleState& engine) { return engine.Version; }
  static TObjAccess2Ptr ObjGet(TSimpleState& engine, TObjId id);
  // Raises "не реализовано".
  static bool ObjExists(TSimpleState& engine, TObjId id);
  // The engine keeps no version of its own: only the base's notice.
  static void ExternalDBVersionset(TState2& state, TSimpleState* engine, std::int32_t version) {
    state.TState2::ExternalDBVersionset(version);
  }
  static void ObjPut(TSimpleCustomWriteState& engine, TObjId id, PConstCellTree record) {
    engine.ObjPut(id, record);
  }
  static void ObjDelete(TSimpleCustomWriteState& engine, TObjId id) { engine.ObjDelete(id); }
  static TObjId NewId(TSimpleCustomWriteState& engine, std::uint8_t kind) {
    return engine.NewId(kind);
  }
  static void Reset(TSimpleCustomWriteState& engine) { engine.Reset(); }
  static std::int32_t Apply(TSimpleCustomWriteState& engine) { return engine.Apply(); }
  // The engine's Pending byte alone would never be set for the state itself (its changes move to
  // a separate pending state), so a state counts as applied after its own Apply too.
  static bool IsApplied(TSimpleCustomWriteState* engine, bool appliedHere) {
    return appliedHere || (engine && engine->Pending);
  }
  static bool IsActive(TSimpleTempState* engine);
  // These three under the service lock.
  static void SetActive(TSimpleTempState& engine, bool active);
  static bool IsLocked(TSimpleTempState& engine) { return engine.IsLocked(); }
  static void Lock(TSimpleTempState& engine);
  static void Unlock(TSimpleTempState& engine);
};

class TPOSReadState : public TForwardingReadState<TPersonalStateBinding> {
 public:
  using TForwardingReadState::TForwardingReadState;
};

class TPOSWriteState : public TForwardingWriteState<TPersonalStateBinding> {
 public:
  using TForwardingWriteState::TForwardingWriteState;
};

class TPOSTempState : public TForwardingTempState<TPersonalStateBinding> {
 public:
  using TForwardingTempState::TForwardingTempState;
};

// The engine state of a TPOSReadState, TPOSWriteState or TPOSTempState; any other object raises
// through RaiseUnexpectedBranch ("AState is...").
TSimpleState* EngineStateOf(TState2* state);

class TPersonalObjectService : public TCustomObjService {
 public:
  explicit TPersonalObjectService(std::unique_ptr<TObjServParams> params);
  ~TPersonalObjectService() override;

  // The journal's Append. When the record cannot be written, the data state the transaction
  // applied goes back and the service takes no commits until it is started again.
  std::int32_t PutTransaction(std::int32_t number, PCellTree record, bool noFlush) override;
  std::string JournalName() override;
  std::int32_t GetLastTransactNo() override;
  void Transact_TructFrom(std::int32_t number) override;
  // Copies the data store and the journal into the folder (made with its parents).
  void MakeArchive(const std::string& folder, const std::string& comment) override;
  void Start() override;
  void Shutdown(bool flag) override;
  void ResetDataStore() override;
  void ClearTransactions() override;
  std::unique_ptr<TReadState2> CreateReadState() override;
  std::unique_ptr<TWriteState2> CreateWriteState() override;
  std::unique_ptr<TTempState2> CreateTempState() override;
  std::unique_ptr<TWriteState2> CreateWriteStateFrom(TState2* parent) override;
  std::unique_ptr<TTempState2> CreateTempStateFrom(TState2* parent) override;
  std::int32_t GetReexecLast() override;
  std::int32_t GetReexecFirst() override;
  bool RefreshVersionForRead() override;
  bool HasReexecLog() override;
  PConstCellTree GetHotVersion() override;
  std::int32_t GetHotVersionNo() override;
  // Sets the finished re-execution log aside (renamed to its name followed by "_").
  void ShutdownStep() override;
  TCellTreeHolder GetVersionAt(std::int32_t number) override;
  void ClearVersion() override;
  bool RefreshVersionForWrite() override;
  void UseLastCheckPoint() override;
  // Raises "По переданному ID сервис вернул объект с другим ID" (the object is missing or the
  // store gave another one).
  TObjAccess2Ptr ObjGet(TState2* state, TObjId id) override;
  std::unique_ptr<TState2> OpenState(bool read) override;
  bool ObjExists(TState2* state, TObjId id) override;
  bool IsType0Id(TObjId id) override { return TSimpleService::IsListId(id); }
  bool IsType1Id(TObjId id) override { return TSimpleService::IsObjectId(id); }

  // Dated backups (see the top of this file); nothing unless ArchiveDeep > 0.
  void MakeBackups();
  // Deletes the earliest dated entry of the folder (renamed away first, so that a kill never
  // leaves a part of it under its name); false when there is none.
  static bool DeleteOldestBackup(const std::string& folder);

  std::unique_ptr<TSimpleService> Engine;
  // The folder that holds "sdb"; the base folder unless a caller sets another before Start.
  std::string BaseFolderPath;
  // The clock that dates backups.
  std::function<plat::TDateTime()> Clock = [] { return plat::Now(); };

 private:
  TUnitaryTransactStore& Journal();
  // Copies into the folder through "<folder>.tmp"; errors are logged, the start goes on.
  void ArchiveInto(const std::string& folder);
  void Prune(const std::string& folder, const std::string& trouble);
  void WriteReadme();
};

}  // namespace kr
