// The work area: the live data of the store, read and written by the object service.
//
// It keeps the DAT table (id -> global cluster of the object's record) and the map table (free
// clusters of each object data bank) in memory, loaded at Open and saved at a clean Close.
//
// Placement is copy-on-write: a bank that has not changed since the store opened it is never
// rewritten in place, so the archive and the check points taken from it stay true; a changed
// object moves to the end of the boiling bank (the bank that takes relocated and new objects)
// and its old record stays untouched until the new one is written. Inside a bank already
// changed, an object that does not grow is rewritten in place.
//
// The packer (OptimizerStep) frees banks step by step: it picks a target bank that needs
// packing, finds gaps in it (free runs and stale copies), and moves live objects into them -
// first the target's own later objects, then those of banks that can be disbanded. Every
// object operation and every step holds the work area's lock for its whole run.
//
// While open, the object banks write behind (bank_file.h): the records of a transaction, which
// mostly follow one another at the end of the boiling bank, reach the file in one call - when
// the store commits the next transaction (WritePending), when a read or another write needs them,
// or at Close. A failure of that write is a failed write of the work area (see Failure).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/cells/cell_tree.h"
#include "platform/sync.h"
#include "storage/store/dat_table.h"
#include "storage/store/map_table.h"
#include "storage/store/store_folders.h"

namespace kr {

class TKrsWorkArea : public TKrsStorage {
 public:
  // The packer's place in its source bank: the object at the cursor is ready to move.
  struct TSource {
    std::uint32_t Bank = 0;
    std::uint32_t Cursor = 0;
    bool Ready = false;
  };
  // The packer's place in its target bank: the record at the cursor is a gap.
  struct TTarget {
    std::uint32_t Bank = 0;
    std::uint32_t Cursor = 0;
    bool GapFound = false;
  };

  TKrsWorkArea(std::string folder, TKrsCommunicator* communicator);
  ~TKrsWorkArea() override;

  std::string GetName() override { return "Рабочая область"; }

  // The stored object (a new tree the caller frees), nil when the id is not stored.
  PCellTree ObjRead(TObjId id);
  // Writes the packed tree as the id's record (see the placement rule above). The tree stays
  // the caller's.
  void ObjWrite(TObjId id, PConstCellTree tree);
  bool ObjExists(TObjId id);
  // Forgets the id; its record stays as a stale copy and its clusters count as free.
  void ObjDelete(TObjId id);

  // Loads the two tables and enables the packing steps and write-behind. A table that refers
  // to object data banks or clusters that do not exist raises, and the work area stays closed.
  void Open();
  // Writes the object records that wait (see the top of this file).
  void WritePending();
  // Saves what changed, writes the map's bank counts and closes every bank with the store's
  // current version. After a failed write it only lets the files go and raises (see Failure).
  void Close();
  // The error of a write (object write or delete, dirty mark, packing step) that failed; empty
  // while none has. From then on every write raises and Close writes nothing: objects are
  // rewritten in place only in banks that read -1 on disk until a clean close, so the next
  // start finds the work area not whole and rebuilds it from the archive and the journal.
  const std::string& Failure() const { return FFailure; }
  // Marks the last banks of the map, list DAT and object data blocks as open for writing, so
  // that a crash before the next clean Close leaves them showing -1.
  void MarkDirty();
  std::int64_t Generation() const { return FMap->Generation(); }
  std::int64_t StoredClasterSize() const { return FMap->StoredClasterSize(); }
  std::int64_t StoredClastersByBank() const { return FMap->StoredClastersByBank(); }

  // Packing control. The thread that runs the steps is attached through OnWake: Wake calls it
  // (when set) to have OptimizerPass run soon on that thread.
  std::function<void()> OnWake;
  void Wake();
  // MoveLimit := limit (0: none), MoveCount := 0, and a wake.
  void Activate(std::uint32_t limit);
  // One step, then a wake when there is more to do and the move limit allows it.
  void OptimizerPass();
  // One packing step; false when there was nothing to do.
  bool OptimizerStep();

  // The packing rules for object data bank i.
  bool NeedsPacking(std::uint32_t bank);
  bool IsFreeBank(std::uint32_t bank);
  bool CanDisband(std::uint32_t bank);

  TKrsDatTable& Dat() const { return *FDat; }
  TKrsMapTable& MapTable() const { return *FMapTable; }
  plat::TCriticalSection& Lock() { return FLock; }
  bool StepsEnabled() const { return FStepsEnabled; }
  std::uint32_t BoilingBank() const { return FBoilingBank; }
  const TSource& Source() const { return FSource; }
  const TTarget& Target() const { return FTarget; }
  std::uint32_t MoveLimit() const { return FMoveLimit; }
  std::uint32_t MoveCount() const { return FMoveCount; }

 private:
  std::uint32_t C() const { return FCommunicator->DataClustersPerBank(); }
  std::uint32_t BankCount() const { return static_cast<std::uint32_t>(FData->Count()); }
  void AddFree(std::uint32_t bank, std::uint32_t clusters);
  void SubtractFree(std::uint32_t bank, std::uint32_t clusters);
  // Makes sure the boiling bank has room, choosing or making another when it is full.
  void EnsureBoilingRoom();
  void ReleaseBank(std::uint32_t bank);
  // A record header at a place; IsLive tells whether it is the current record of its id.
  bool IsLive(const TRecordHeader& header, std::uint32_t bank, std::uint32_t cluster) const;
  bool StepChooseTarget();
  bool StepScanTarget();
  bool StepChooseSource();
  bool StepMove();
  bool StepScanSource();
  void CheckTables();
  // Raises when a write failed before; runs a write and remembers its failure.
  void CheckNotFailed() const;
  template <class TWrite>
  void Guarded(TWrite&& write);
  void WriteObject(TObjId id, PConstCellTree tree);
  void DeleteObject(TObjId id);

  std::unique_ptr<TKrsDatTable> FDat;
  std::unique_ptr<TKrsMapTable> FMapTable;
  bool FStepsEnabled = false;
  std::string FFailure;
  plat::TCriticalSection FLock;
  std::uint32_t FBoilingBank = 0;
  TSource FSource;
  TTarget FTarget;
  // Whether anything moved into the current target; a target that ends without a move ends the
  // run of steps, so that a free count that promises gaps the bank does not have cannot keep
  // the packer busy.
  bool FTargetUsed = false;
  std::uint32_t FLastReportedBank = 0;
  std::uint32_t FMoveLimit = 0;
  std::uint32_t FMoveCount = 0;
};

}  // namespace kr
