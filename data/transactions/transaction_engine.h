// The transaction engine: the single entry to object data. Readers and writers bracket their
// work with BeginRead/EndRead or BeginWrite/EndWrite; the engine finds or opens the calling
// thread's session of data, counts the nesting, and when the outermost write block ends it
// applies the session: the session's transaction is stored through the service's journal and then
// its write state is committed in the object service, both under the one global apply lock. The
// record goes first (write-ahead), so that a crash between the two leaves a journal that the next
// start re-executes; a state that cannot be applied after its record was written leaves the
// engine taking no more changes until the data is started again. After the apply it may empty
// part of the object trash in a second write session, and it replays the actions the session
// deferred (the late-transactions file) in write sessions of 100 groups. The late file is tied to
// the session's commit and notes what of it is stored (late_file.h), so that a replay cut short
// by a crash or by a failure of the service is finished by the next start (RunLeftLateFiles).
//
// Numbering: every executed action carries a number, consecutive across all transactions; a
// transaction's id is the number of its first action. A modify session takes the engine's last
// action number under the apply lock once its write state is open, so it follows the apply of
// the session before it; the apply gives the number on (committed) or back (cancelled).
//
// Sessions belong to their thread: the four block operations act on the calling thread's
// session only and take no lock but the apply lock and, from the thread's outermost begin to its
// end, the model-in-use lock shared (metadata/model/model_use.h), so that no model change runs
// while a block reads the declaration. The read and modify counts and the last action number may
// be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "data/session/data_session.h"
#include "data/actions/om_actions.h"
#include "foundation/containers/root_object.h"
#include "platform/datetime.h"
#include "platform/sync.h"
#include "storage/blob/blob_store.h"
#include "storage/service/object_service.h"

namespace kr {

class TDataEngine;
class TDeclaration;
class TLateTransactionsFile;
class TMetaObj;
class TMetaObjectRef;
class TVFSLocal;
class TVFSRoot;

// The one lock held from the commit decision of a modify session to the end of storing its
// transaction, shared by every engine of the process.
plat::TCriticalSection& ApplyLock();

// Mode flags of an engine.
inline constexpr std::uint8_t kEngineDesignerMode = 1;  // metadata version check before writes

// Deferred actions run in write sessions of this many groups.
inline constexpr int kLateGroupsPerSession = 100;

// The identity of the declarations whose nested values are addressed by attribute number.
inline constexpr std::string_view kOldNestingPathGuid1 = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";
inline constexpr std::string_view kOldNestingPathGuid2 = "{2FE918CC-6466-4435-A0F5-A45F4434E49C}";

class TTransactionEngineParams : public TObject {
 public:
  explicit TTransactionEngineParams(bool autoClear = false) : AutoClear(autoClear ? 1 : 0) {}
  // Key `autoclear` of section `objtrash` (default false).
  static std::unique_ptr<TTransactionEngineParams> FromConfig();

  // Empty the object trash after a committed session.
  std::uint8_t AutoClear;
};

// The object trash as the engine empties it after committed sessions: by default the data
// engine's own trash (TDObjTrash); tests may put another in its place.
class TEngineTrash {
 public:
  virtual ~TEngineTrash();
  // The trash holds more objects than its clearing threshold (read in the thread's session).
  virtual bool NeedsClearing() = 0;
  // Releases what lies above the trash's keep minimum (at most kTrashClearCap objects) in the
  // thread's session; answers how many it released.
  virtual std::int32_t Clear() = 0;
};

class TTransactionEngine : public TObject, public TTransactionBlocks {
 public:
  // Takes the four objects over (the blob store may be nil; params nil: the defaults); named
  // with a new GUID text; the last action number is 0 and an empty file-system root exists.
  TTransactionEngine(std::unique_ptr<TDataEngine> dataEngine,
                     std::unique_ptr<TTransactionEngineParams> params, std::uint8_t modeFlags,
                     std::unique_ptr<TKRBlobStoreCustom> blobStore,
                     std::unique_ptr<TCustomObjService> objectService);
  // Frees the root, the data engine and the object service, closes and frees the blob store,
  // frees the params and the local file system; the name is marked "РАЗРУШЕНО!!! ".
  ~TTransactionEngine() override;
  TTransactionEngine(const TTransactionEngine&) = delete;
  TTransactionEngine& operator=(const TTransactionEngine&) = delete;

  // Replaces the local file system and mounts it as "om" in the root.
  void SetVFSLocal(std::unique_ptr<TVFSLocal> fs);
  TVFSLocal* VFSLocal() const { return FVFSLocal.get(); }
  TVFSRoot& Root() { return *FRoot; }

  // The trash emptied after committed sessions when the params ask for it (not owned; nil: the
  // data engine's trash again).
  void SetTrash(TEngineTrash* trash) { FTrash = trash ? trash : FDataEngineTrash.get(); }

  // --- blocks ---
  void BeginRead(std::uint32_t user, std::int32_t readKey) override;
  // The outermost end closes the session.
  void EndRead() override;
  // A write inside a pure read block raises "модификация при незакрытом чтении". Time 0: now.
  void BeginWrite(std::uint32_t user, bool tolerant, plat::TDateTime time) override;
  // The outermost end applies (commit) or cancels the session. Every end (nested ones too) then
  // may empty the trash and replays the deferred actions collected so far, unless the session's
  // work was cancelled.
  void EndWrite(bool commit) override;
  // Ends every read block the thread still holds and cancels its modify blocks, with log lines.
  void EmergencyClose();

  // --- lower operations ---
  // A new session bound to the engine with a first block on a read (write) state. The modify
  // session also gets a new transaction numbered after the engine's last action number, read
  // under the apply lock once the write state is open.
  std::unique_ptr<TSessionContext> OpenReadSession(std::uint32_t user, std::int32_t readKey);
  std::unique_ptr<TSessionContext> OpenModifySession(std::uint32_t user, bool tolerant,
                                                     plat::TDateTime time);
  void CloseReadSession(std::unique_ptr<TSessionContext> ctx);
  // Stores the idle session's transaction and then commits its write state (or cancels it) under
  // the apply lock; always frees the session. Answers whether the session's work was kept: false
  // when it was cancelled by the caller or because an action of it failed. A record that cannot
  // be written leaves the data as it was; a state that cannot be applied after its record was
  // written raises the may-be-stored error. The session's late file, when given, is tied to the
  // record before it is written.
  bool ApplySession(std::unique_ptr<TSessionContext> ctx, bool commit,
                    TLateTransactionsFile* late = nullptr);
  // Mode 0 read, 1 modify; any other raises "AMode". A session of another engine raises.
  void EnterSession(TSessionContext* ctx, int mode);
  // The session left (still alive; the caller decides what becomes of it).
  TSessionContext* LeaveSession(int mode);
  void InitSession(TSessionContext& ctx);
  bool SameEngine(const TSessionContext& ctx) const { return ctx.EngineName == FName; }

  // --- metadata ---
  TMetaObjectRef* MetadataRef() const;
  TDeclaration* CurrentDeclaration() const;
  TDeclaration* CurrentDeclaration() override { return std::as_const(*this).CurrentDeclaration(); }
  bool HasDeclaration() const { return CurrentDeclaration() != nullptr; }
  std::string DeclarationVersionText() const;
  std::string DeclarationName() const { return DeclarationVersionText(); }
  // The three swaps of the declaration are model changes (metadata/model/model_use.h): each
  // waits for the data blocks of other threads to end, and holds new ones back until it is done.
  // A new holder (owned by the data engine) for the declaration, owned when flag is set.
  void SetMetadata(TDeclaration* declaration, bool flag);
  // The holder, owned by the data engine when flag is set.
  void SetMetaObject(TMetaObj* meta, bool flag);
  // Builds the declaration from the metadata image stored with the data, when there is one, and
  // installs it.
  void ReloadMetadata();
  // The declaration of the metadata image stored with the data, not installed; nil without one.
  // Opens a read block of its own.
  std::unique_ptr<TDeclaration> ReadStoredDeclaration();

  // --- service start and re-execution ---
  // Starts the object service, optionally resets its store, re-executes its stored transactions
  // and starts the optimiser; then takes the last action number from the service. False when
  // the re-execution did not succeed (nothing after it was done). The re-execution runs with
  // the metadata record when one is given, else with the metadata stored with the data.
  bool OpenService(bool resetStore, bool reexecute, bool startOptimizer, bool startData,
                   PConstCellTree metadataRecord = nullptr);
  // The last action number of the service's last stored transaction (0 without one).
  void ReadLastActionNumber();
  bool IsStoreEmpty();
  void EnterReexecMode();
  void LeaveReexecMode();
  bool IsReexecuting() const { return FReexecution != 0; }
  // The stored transaction being re-executed (not owned); stored again by the apply.
  void SetReexecData(PConstCellTree data) { FReexecData = data; }
  // Runs the stored transaction again in its own write block; the number of failed actions.
  std::uint32_t ReexecuteStored(PConstCellTree data, bool executedOnly);
  // Why the last OpenService's re-execution did not succeed (the journal, the transaction, the
  // action and the reason); empty after one that did.
  const std::string& ReexecFailure() const { return FReexecFailure; }
  // Runs what the late files left by an earlier process still hold for commits of this engine's
  // journal (after the re-execution, with the metadata installed), each file deleted once its
  // actions have run; the number of files run. A file whose replay fails stays, and the error
  // names it, the record and the reason.
  int RunLeftLateFiles();

  // --- statistics ---
  std::uint32_t LastTransactionID() const { return FLastActionNumber.load(); }
  std::uint32_t ReadCount() const { return FReadCount.load(); }
  std::uint32_t ModifyCount() const { return FModifyCount.load(); }
  void SetReadCount(std::uint32_t n) { FReadCount.store(n); }
  void SetModifyCount(std::uint32_t n) { FModifyCount.store(n); }

  const std::string& Name() const { return FName; }
  std::uint8_t ModeFlags() const { return FModeFlags; }
  TDataEngine& DataEngine() { return *FDataEngine; }
  TCustomObjService& ObjectService() { return *FObjectService; }
  TKRBlobStoreCustom* BlobStore() const { return FBlobStore.get(); }
  TTransactionEngineParams& Params() { return *FParams; }

 private:
  void CheckMetadataVersion();
  void RefillOnMetadata();
  void ClearTrash();
  // Replays the file from its position in write sessions of kLateGroupsPerSession groups; a tied
  // file notes each session before it is stored. `refused` tells whether the data refused one
  // of the actions (as opposed to a failure of the service, of the file or of the apply).
  void ReplayLateFile(TLateTransactionsFile& file, std::uint32_t user, bool& refused);
  void LogNestingPathMethod();

  std::atomic<std::uint32_t> FLastActionNumber{0};
  std::atomic<std::uint32_t> FReadCount{0};
  std::atomic<std::uint32_t> FModifyCount{0};
  std::unique_ptr<TDataEngine> FDataEngine;
  std::unique_ptr<TCustomObjService> FObjectService;
  std::unique_ptr<TKRBlobStoreCustom> FBlobStore;
  std::uint8_t FModeFlags;
  std::uint8_t FReexecution = 0;
  PConstCellTree FReexecData = nullptr;
  std::unique_ptr<TTransactionEngineParams> FParams;
  std::string FName;
  std::unique_ptr<TVFSLocal> FVFSLocal;
  std::unique_ptr<TVFSRoot> FRoot;
  std::atomic<bool> FCheckingMetadata{false};
  std::mutex FMetadataMutex;  // guards the version seen last
  std::string FLastMetadataVersion;
  // The data engine's trash as the engine empties it, and the trash in use.
  std::unique_ptr<TEngineTrash> FDataEngineTrash;
  TEngineTrash* FTrash = nullptr;
  std::string FReexecFailure;
  // Set (under the apply lock) when a journalled transaction could not be applied: the data lags
  // its journal, and no modify session opens until the next start re-executes it.
  std::string FJournalAhead;
};

}  // namespace kr
