// The write queue of the enterprise object service: the applied editions on their way to the
// store, and the only place that moves a cell along that way.
//
//   modification --Enter (Apply)--> intermediate --Absorb--> base --Take/MarkStored--> stored
//                                                  the base it replaces: out of state (freed once
//                                                  stored and unused)
//
// The queue is one chain through the cells' FNext/FPrev links from Head (oldest) to Tail. The
// cells of one version lie together, in the order its write state applied them; the version's
// record (TStateRecord::FirstCell) points at the first of them.
//
// Invariants:
// - Head and Tail change only under the access-table lock (appending also holds the state-table
//   lock, taken first); reading them takes the access-table lock.
// - Status moves of queued cells happen under the access-table lock, and one version is
//   absorbed in one turn of it, so the write thread (which takes only that lock, to keep the
//   writer's state-table lock free while it waits for readers) never sees a version half
//   absorbed.
// - A queued cell is loaded (camAccess) and the queue holds one use of it from Enter until
//   MarkStored; while it is intermediate it belongs to no chain of the table.
// - Only absorbed cells (base or out of state) leave the head: a version not absorbed yet, and
//   everything behind it, waits for the next absorption.
// - No store input or output under either lock: the write manager writes the cells it took with
//   no lock held and marks them stored in one more turn of the access-table lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/cells/cell_tree.h"
#include "storage/base/counters_chains.h"
#include "storage/enterprise/access_table.h"

namespace kr {

class TServiceControl;

class TWriteQueue {
 public:
  // An absorbed edition taken from the head, to be written with no lock held.
  struct TTaken {
    TStaticObjAccess* Cell;
    PCellTree Record;
    TObjId Id;
    bool Deleted;
  };

  // Empties the queue (the service control opens).
  void Init(TServiceControl* control);

  // Makes the applied modification an intermediate edition that the queue holds one use of.
  // Caller holds the access-table lock.
  void Enter(TStaticObjAccess* cell);
  // Appends the chain first..last of entered cells (already linked through FNext/FPrev).
  // Caller holds the state-table lock; the access-table lock is taken here.
  void Append(TChainItem first, TChainItem last);
  // Makes the version's intermediate cells, from `first` on, the bases of their objects; the
  // bases they replace leave the states and are freed when stored and unused.
  // Caller holds the state-table lock; the access-table lock is taken here.
  void Absorb(std::int32_t first, std::uint32_t version);
  // Takes up to `max` absorbed cells from the head into `taken`, under the access-table lock. A cell that an
  // absorbed newer edition replaces leaves the queue at once, stored. `progress` tells whether
  // any cell left the queue.
  std::size_t Take(TTaken* taken, std::size_t max, bool& progress);
  // The taken cells are in the store: the queue's use of each ends. Takes the access-table lock.
  void MarkStored(const TTaken* taken, std::size_t count);

  // Head and Tail differ, as the closing and the write thread's end check it (a single cell
  // left at the head passes). Caller holds the access-table lock.
  bool HeadDiffersFromTail() const { return Head_ != Tail_; }
  // The oldest queued cell (0 for none). Caller holds the access-table lock.
  std::int32_t Head() const { return Head_; }
  // Cells taken from the head and not marked stored yet: the write thread is writing them, and
  // their cells come back once it has. Caller holds the access-table lock.
  std::size_t InFlight() const { return InFlight_; }
  // Counts every Take that moved the head and every MarkStored: a waiter compares two readings
  // to tell whether the queue moved. Caller holds the access-table lock.
  std::uint64_t Moves() const { return Moves_; }

 private:
  TServiceControl* Control_ = nullptr;
  std::int32_t Head_ = 0;
  std::int32_t Tail_ = 0;
  std::size_t InFlight_ = 0;
  std::uint64_t Moves_ = 0;
};

}  // namespace kr
