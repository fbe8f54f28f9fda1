// The standard store: the store interface (store_interface.h) kept in folders on disk.
//
//   WorkPath             the work area: live data, the four data blocks (work_area.h)
//   WorkPath/arc         the work area's archive: the same blocks as compressed banks
//   RollbackPath         check points; the newest (the hot point) receives every committed
//                        transaction in its journal (check_points.h)
//   FullJournalPath      optional backup check points, mirroring RollbackPath
//   <parent of WorkPath>/Discarded
//                        copies of data that the start-up recovery had to throw away, one
//                        folder per discard ("YYYY-MM-DD_HHMMSS_zzz <what>"), the newest
//                        kDiscardedCopiesKept kept
//
// Life cycle: InitStore makes the objects; StartStore finds which of work area, archive and hot
// point are whole, repairs what it can by a fixed table of situations (Recover; a work area left
// broken by a crash gives up, and gets back from the archive, only the banks that left their
// archived state, so the rebuild follows the work since then rather than the size of the store),
// and ends in state 3 when the hot point's journal runs past the work area (those transactions
// are then re-executed by the caller through ReexecStep and the hot point's current record);
// ShutdownStore closes the work area cleanly and archives it; CloseStore frees everything.
//
// Typical use:
//   TStandartKRStore store(params);
//   store.InitStore(false);
//   store.StartStore();                    // state 2, or 3 to re-execute
//   store.CommitTransaction(n, tree, true); // in the journal, on the disk, when it returns
//   store.ObjWrite(id, objectTree);         // into the work area
//   store.SetDBVersionByStart(n);           // the objects now reflect transaction n
//   store.ShutdownStore(); store.CloseStore();
//
// All lines go to the store engine's log channel "StandartKRStore"; start, shutdown, archiving,
// restoring and check points are shown as long jobs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/string_list.h"
#include "storage/store/check_points.h"
#include "storage/store/store_communicator.h"
#include "storage/store/store_folders.h"
#include "storage/store/store_interface.h"
#include "storage/store/store_optimizer.h"
#include "storage/store/work_area.h"

namespace kr {

// How many copies of discarded data the store keeps; older ones are deleted (and logged).
inline constexpr int kDiscardedCopiesKept = 5;

// The lock file in the work area's folder. From InitStore to CloseStore the store holds an
// exclusive lock on it (shared when read-only), so that no second store - of another process or
// of this one - opens the same folders and writes them at the same time. It is no data: copies
// of discarded data leave it out.
inline constexpr const char kStoreLockFile[] = "Store.lock";

class TStandartKRStore : public TCustomKRStore {
 public:
  // Makes the communicator on the parameters; nothing is read until InitStore.
  explicit TStandartKRStore(const TKRSParams& params);
  ~TStandartKRStore() override;

  bool ObjExists(TObjId id) override;
  void ObjDelete(TObjId id) override;
  void WriteReport(plat::TStringList& report) override;
  std::uint32_t GetReexecLast() override { return FReexecLast; }
  std::uint32_t GetReexecFirst() override { return FReexecFirst; }
  bool ReexecNext() override;
  bool HotPointNext() override;
  void ResetHotPoint() override;
  void TruncateHotPoint(std::uint32_t n) override;
  void ClearData() override;
  void FlushHotPoint() override;
  // A failed write of the journal, of the work area or of the shutdown puts the store into a
  // failed state: every later change raises, and a shutdown lets the files go without writing
  // anything more (then raises), so that the next start rebuilds from what is on disk.
  std::string Failure() const override;

  // WorkPath + "/arc".
  std::string ArchivePath() const;
  // Copies the work area into the archive (compressed); the work area must be whole.
  void Archive(const std::string& reason);
  void RestoreFromArchive(const std::string& reason);
  void RestoreWorkAreaFromPoint();
  void RestoreArchiveFromPoint();
  // Makes a check point from the archive now; false (logged) when none could be made.
  bool CreateCheckPointNow(const std::string& comment);
  // The transaction-count policy of check points (see check_points.h, DecideCheckPoint).
  void CheckPointPolicy(const std::string& comment, std::int32_t n);
  void EnsureFirstPoint();
  // 0: the archive is older than the work area; 1: the same; 2: the archive is newer.
  int CompareArchive();
  // The free clusters of object data bank i of the work area.
  std::uint32_t FreeCountOf(int bank);
  void Snapshot(const std::string& text);
  std::string SnapshotText();

  // The folder that receives copies of discarded data.
  std::string DiscardedPath() const;

  // The parts; nil before InitStore and after CloseStore.
  TKrsWorkArea* WorkArea() const { return FWorkArea.get(); }
  TWorkAreaArchive* ArchiveStorage() const { return FArchiveStorage.get(); }
  TKRSRollBack* RollBack() const { return FRollBack.get(); }
  TKRSRollBack* BackupRollBack() const { return FBackupRollBack.get(); }
  TKrsCommunicator& Communicator() const { return *FCommunicator; }
  // The hot point: the newest check point, nil when there is none.
  TKRSSafePoint* HotPoint() const;
  const std::string& WorkPath() const { return FWorkPath; }
  const std::string& RollbackPath() const { return FRollbackPath; }
  const std::string& FullJournalPath() const { return FFullJournalPath; }
  bool OptimizerRunning() const { return FOptimizer != nullptr; }

 protected:
  PCellTree DoObjRead(TObjId id) override;
  void DoObjWrite(TObjId id, PConstCellTree tree) override;
  void CommitVersion(std::uint32_t n, PConstCellTree tree, bool flush) override;
  PCellTree GetLastTransaction() override;
  std::uint32_t GetLastTransactionNo() override;
  void Init(bool flag) override;
  std::uint8_t Start() override;
  void Shutdown() override;
  void EraseFiles() override;
  void Close() override;
  void MakeCheckPoint(const std::string& comment, std::int32_t n) override;
  PConstCellTree GetHotPointTransaction() override;
  PConstCellTree GetHotPointLast() override;
  PCellTree FindTransaction(std::uint32_t n) override;
  void StartOptimizer() override;
  void StopOptimizer() override;

 private:
  std::uint8_t StartUp(bool brandNew);
  // The files' part of Shutdown: the work area closed, the journal closed, the archive made.
  void ShutdownFiles();
  void Recover();
  // Copies the files of the storage's folder into a new folder under DiscardedPath, logging
  // loudly what is about to be discarded and where the copy is; raises when no copy could be
  // made, so nothing is thrown away without one. With `linkBlockFiles` (the caller deletes the
  // block files right after and nothing writes them before) the block files are kept as second
  // names of the same files rather than byte copies, which costs no copying; a file that cannot
  // be linked is copied.
  // With `onlyFiles`, only the files of that list are copied.
  void KeepCopyOf(TKrsStorage& storage, const std::string& reason, bool linkBlockFiles = false,
                  const std::vector<std::string>* onlyFiles = nullptr);
  // Clears the storage after keeping a copy of what it holds.
  void DiscardStorage(TKrsStorage& storage, const std::string& reason);
  // Clears only the banks of the storage that are not in the state of the reference's banks of
  // the same names (a copy of them is kept first); the others stay.
  void DiscardChangedBanks(TKrsStorage& storage, TKrsStorage& reference,
                           const std::string& reason);
  void CheckStorage(TKrsStorage& storage);
  bool MakePointIn(TKRSRollBack& rollBack, const std::string& comment, bool first);
  void ReportStorage(plat::TStringList& report, TKrsStorage& storage, bool withFree,
                     bool withJournal, int indent);
  void CheckInitialised() const;
  // Raises when the store has failed; runs a change and enters the failed state when it fails.
  void CheckNotFailed() const;
  template <class TChange>
  void Guarded(TChange&& change);
  // Lets every file go without writing (the optimiser stopped first).
  void AbandonFiles();
  // Takes the store's lock (see kStoreLockFile) or raises, changing nothing, when another store
  // holds it.
  void LockStore();
  // The body of Init, run under the store's lock.
  void InitParts();

  // First, so that it is given up only after every part has let its files go.
  plat::TLockFile FStoreLock;
  std::string FWorkPath;
  std::string FRollbackPath;
  std::unique_ptr<TKRSRollBack> FRollBack;
  std::unique_ptr<TKrsWorkArea> FWorkArea;
  std::unique_ptr<TKrsCommunicator> FCommunicator;
  std::unique_ptr<TWorkAreaArchive> FArchiveStorage;
  std::string FFullJournalPath;
  std::unique_ptr<TKRSRollBack> FBackupRollBack;
  std::uint32_t FReexecLast = 0;
  std::uint32_t FReexecFirst = 0;
  TIterateTreadPtr FOptimizer;
  // Folders copied under DiscardedPath during this start: folder -> its copy.
  std::map<std::string, std::string> FKeptCopies;
  std::string FFailure;
};

}  // namespace kr
