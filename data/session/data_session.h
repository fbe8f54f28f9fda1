// Sessions of data: everything one thread needs while it reads or changes object data. A session
// works on a state of the object service through a stack of nested blocks (the first on the
// session's main state, nested ones on write or temporary states made from it), builds the
// transaction of a modify session, runs actions through the data engine and guards against
// runaway propagation. Every thread has at most one current session, kept in a thread-local
// slot; a session entered on top of another keeps the previous one and gives it back when it is
// left, so sessions of different engines nest on one thread.
//
// A session belongs to the thread that uses it and takes no lock. While it is current it is also
// the thread's road from storage to object data: the storage-level object opener
// (storage/service/data_object_base.h) opens objects in the session's open state, and the value
// tree (value_tree.h) takes the declaration, the user and its cache stamps from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/actions/action_lists.h"
#include "data/session/session_rights.h"
#include "data/session/session_services.h"
#include "data/session/session_stacks.h"
#include "foundation/cells/cell.h"
#include "foundation/containers/root_object.h"
#include "foundation/jobs/sys_log.h"
#include "storage/service/object_service.h"

namespace kr {

// The object that holds the stored metadata image.
inline constexpr TObjId kMetadataRecordId = 2;

class TKRBlobStoreCustom;
struct TSimpleStatistic;
class TDECounter;

// The module's log channel, "omSessionContext".
const TSysLog& SessionContextLog();

// One level of nesting on one state of the object service.
class TSessionBlock : public TObject {
 public:
  TSessionBlock(TState2* state, std::uint8_t nested);
  ~TSessionBlock() override;
  TSessionBlock(const TSessionBlock&) = delete;
  TSessionBlock& operator=(const TSessionBlock&) = delete;

  TDObjRef CurObject;
  // Not owned by the block: the session frees it when the block is closed.
  TState2* State;
  // 0 for the first block of a session, 1 for one opened inside another.
  std::uint8_t Nested;
  TDataActionStack ActionStack;
  // Run when the block is closed with success.
  TOMDataActionList PendingActions;
  std::int32_t WaveCount = 0;
  // Handed to the session when the block is closed.
  std::unique_ptr<TOMDataActionList> RecordedActions;
  // Set when an action failed in a non-tolerant session.
  std::uint8_t Failed = 0;
};

class TSessionContext : public TObject {
 public:
  TSessionContext(std::uint32_t user, std::int32_t readKey, bool tolerant);
  // Frees what the session holds; blocks still open (the current one and the saved ones) are
  // freed too, their service states are not.
  ~TSessionContext() override;
  TSessionContext(const TSessionContext&) = delete;
  TSessionContext& operator=(const TSessionContext&) = delete;

  // --- blocks ---
  // Opens the state of a new block and pushes the block: inside a block a write or temporary
  // state made from the current block's state (any other fails with "AParent is..."), without
  // one the service's own read or write state. The state is freed again when pushing fails.
  // The session frees the state when the block is closed by CloseWriteState.
  TState2* OpenBlockState(bool read);
  // A new block on the state becomes current. A nested block needs a write block around it
  // ("попытка открыть вложенный блок в немодифицирующем блоке"); it starts with a copy of the
  // enclosing block's current object.
  void PushBlock(TState2* state);
  // Runs the pending actions when asked, hands the recorded actions to the session-actions slot
  // and makes the enclosing block current; the popped block is freed.
  void PopBlock(bool runPending);
  // Pops the current block (running its pending actions when committing), commits its state
  // when it is a write state (never a temporary one) and frees the state. A committing close
  // runs `beforeApply` once the block is popped and before the state is applied (the engine
  // writes the journal record there); when it raises, the state is dropped unapplied.
  void CloseWriteState(bool commit, const std::function<void()>& beforeApply = {});
  TState2* GetOpenState() const { return FCurrentBlock ? FCurrentBlock->State : nullptr; }
  bool IsWriteSession() const;
  bool IsTempSession() const;
  bool HasVersion() const { return StateVersion != 0; }
  bool IsInitialVersion() const { return StateVersion == 1; }
  bool IsNested() const;
  TSessionBlock* CurrentBlock() const { return FCurrentBlock.get(); }
  int SavedBlockCount() const { return static_cast<int>(FSavedBlocks.size()); }
  // Appends to the current block's pending actions; the 1-based position.
  int AddPendingAction(std::unique_ptr<TOMDataAction> action);
  // The name under which the script library knows AddPendingAction.
  int DeferAction(std::unique_ptr<TOMDataAction> action);
  // The top of the current block's action stack; nil when empty or without a block.
  TOMDataAction* TopAction() const;

  // --- current object (of the current block; nil without a block) ---
  TStructVal* CurObject() const;
  // The block takes the value over.
  void SetCurObject(std::unique_ptr<TStructVal> value);
  // The value when the block owned it (see TDObjRef::Take).
  std::unique_ptr<TStructVal> TakeCurObject();

  // --- actions ---
  // Runs one transaction action through the data engine and records it in the transaction;
  // a failure rolls a tolerant session's block back (answering false) and marks a
  // non-tolerant one's block failed (passing the error on).
  bool ExecuteAction(TCustomTransactionAction& action);
  // The tolerant rollback: the current block's changes are dropped and the transaction built so
  // far is replayed.
  void RollbackBlock();
  void StoreSessionActions();
  std::unique_ptr<TSessionTransaction> TakeTransaction() { return std::move(Transaction); }
  std::unique_ptr<TOMDataActionList> TakeSessionActions() { return std::move(SessionActions); }
  std::unique_ptr<TSessionLateFile> TakeLateFile() { return std::move(LateFile); }
  // Made on first use by the installed maker; without one raises.
  void AddLateAction(TOMDataAction& action, std::int32_t group);

  // --- depth counters ---
  void EnterRead() { ++ReadDeep; }
  void LeaveRead();
  void EnterModify() { ++ModifyDeep; }
  void LeaveModify();
  bool IsReading() const { return ReadDeep > 0; }
  bool IsModifying() const { return ModifyDeep > 0; }
  bool IsIdle() const { return ReadDeep == 0 && ModifyDeep == 0; }
  void EnterWave();
  void LeaveWave();
  // The propagation depth: warnings at 50 and 200, the loop trap (an ETransactError) at 201.
  void EnterDepth();
  void LeaveDepth() { --Depth; }
  void SetChangeCount(std::int32_t n) { ChangeCount = n; }

  // --- previous contexts ---
  // Keeps the previous current context of the thread; nothing for a nil session.
  static void PushContext(TSessionContext* ctx, TSessionContext* previous);
  // The kept context; nil for a nil session.
  static TSessionContext* PopContext(TSessionContext* ctx);
  int PreviousContextCount() const { return static_cast<int>(FPreviousContexts.size()); }

  // --- other operations ---
  void SetUser(std::uint32_t user) { User = user; }
  TDeclaration* GetDeclaration() const;
  void InstallMetadata(TObject* meta, bool flag);
  // A copy of the metadata image stored in the metadata record object (the caller frees it);
  // nil when the state version is 0 or the record holds none.
  PCell ReadMetadataCell();
  // The state's counter of ordinary object ids.
  std::int32_t StateIDCounter() const;
  // The write state's deletion of an object record.
  void DeleteObjectRecord(TObjId id);
  // Whether the open state still knows the object (the object service's state query); false
  // without a block.
  bool QueryState(TObjId id) const;
  std::int32_t TrashObjCount() const;
  // Frees up to n objects from the trash; answers how many it freed.
  std::int32_t TrashRelease(std::int32_t n);
  void SetNoTrash(bool flag) { NoTrash = flag ? 1 : 0; }
  // Counts per name: the same name and value count on; a new value restarts at 1.
  std::int32_t SessionNumInc(std::string_view name, const TAtomValue* value);
  // Keeps the current increments aside and starts with none / frees them and takes the kept
  // ones back.
  void SaveNumIncs();
  void RestoreNumIncs();
  TCloseCtxStack& CloseStack() { return *FCloseStack; }

  // --- trace ---
  void EnterLogLevel(std::string_view text);
  void LeaveLogLevel();
  // The trace stack as the lines DumpTrace writes, innermost entry numbered 1.
  std::vector<std::string> TraceLines() const;
  void DumpTrace() const;
  const std::string& TraceIndent() const { return FTraceIndent; }

  // --- fields ---
  std::unique_ptr<TSessionTransaction> Transaction;  // modify sessions only
  std::uint32_t InitialActionNumber = 0;
  std::unique_ptr<TOMDataActionList> SessionActions;
  TOMDataActionList* RecordingList = nullptr;  // not owned
  std::uint8_t Tolerant;
  std::uint8_t RollingBack = 0;
  std::uint32_t StateVersion = 0;
  std::uint32_t User;
  // Ordinary for a session made for an ordinary user's client (session_rights.h).
  TUserRights Rights = TUserRights::Full;
  std::int32_t Depth = 0;
  std::int32_t ReadDeep = 0;
  std::int32_t ModifyDeep = 0;
  std::uint8_t NoTrash = 0;
  void* CurrentModification = nullptr;  // the modification point being processed
  // Bound by the engine that owns the session (not owned).
  TSessionDataEngine* DataEngine = nullptr;
  std::uint32_t ActionCounter = 0;
  TCustomObjService* ObjectService = nullptr;
  TKRBlobStoreCustom* BlobStore = nullptr;
  // The script layer's context; none without an installed maker.
  std::unique_ptr<TObject> ScriptContext;
  std::uint8_t Reexecution = 0;
  // While set, functionals make no objects of their own and add no derived actions.
  std::uint8_t SuppressCreation = 0;
  // Functionals may make objects of their own and add derived actions: not while stored
  // transactions run again, nor while creation is suppressed.
  bool MakesOwnObjects() const { return !Reexecution && !SuppressCreation; }
  std::string EngineName;
  // The session's data-list manager (not made here).
  std::unique_ptr<TObject> DataLists;
  std::unique_ptr<TSessionLateFile> LateFile;
  std::uint32_t FailedActions = 0;
  std::int32_t ReadKey;
  std::int32_t ChangeCount = 0;
  std::unique_ptr<TSimpleStatistic> Statistics;

  TSessionNumIncs* NumIncs() const { return FNumIncs.get(); }

 private:
  // What the thread's storage road and value tree reach while the session is current.
  class TThreadRoad;
  friend void SetCurrentSessionContext(TSessionContext* ctx);

  void ReexecuteList(TSessionActionList& list, bool executedOnly);
  friend void ReexecuteTransaction(TSessionContext* ctx, TSessionTransaction& transaction,
                                   bool executedOnly);

  std::unique_ptr<TThreadRoad> FRoad;
  std::vector<std::unique_ptr<TSessionBlock>> FSavedBlocks;  // innermost last
  std::unique_ptr<TSessionBlock> FCurrentBlock;
  std::unique_ptr<TCloseCtxStack> FCloseStack;
  std::unique_ptr<TSessionNumIncs> FNumIncs;
  std::vector<std::unique_ptr<TSessionNumIncs>> FSavedNumIncs;
  std::vector<TSessionContext*> FPreviousContexts;
  std::string FTraceIndent;
  std::vector<std::string> FTraceStack;
};

// Replays a stored transaction in the session: its user becomes the session's, then the
// executed actions and (unless executedOnly) the session actions run again.
void ReexecuteTransaction(TSessionContext* ctx, TSessionTransaction& transaction,
                          bool executedOnly);

// --- the thread's session ---------------------------------------------------------------------

TSessionContext* CurrentSessionContext();
// Replaces the thread's context (nil allowed) and installs the new one as the thread's
// storage-level object opener and as the value tree's session (none for nil).
void SetCurrentSessionContext(TSessionContext* ctx);
bool HasSessionContext();

// The thread's counters "детализация" (every 100 ticks), "итераций детализации" and
// "итераций A+" (every 1000); nil on threads other than the one that started the module.
TDECounter* DetailCounter();
TDECounter* DetailIterCounter();
TDECounter* APlusIterCounter();
// The module's start-up and shut-down on the main thread: make and free its counters (the data
// module's Start and Stop).
void StartSessionModule();
void StopSessionModule();
// The counters' trace dump (TSessionTraceServices::Dumper, which the data module fills): the
// session of the calling thread writes its trace stack.
void DumpCurrentTrace();

}  // namespace kr
