#include "storage/enterprise/write_queue.h"

#include "storage/enterprise/write_manager.h"

namespace kr {

void TWriteQueue::Init(TServiceControl* control) {
  Control_ = control;
  Head_ = Tail_ = 0;
}

void TWriteQueue::Enter(TStaticObjAccess* cell) {
  cell->FOwner = 0;
  cell->CountInc();  // the queue's use
  // Last: readers beside an applying write state meet the edition only now, whole.
  cell->PublishStatus(casIntermediate);
}

void TWriteQueue::Append(TChainItem first, TChainItem last) {
  if (first == 0) return;
  TControlAccessTable& cells = *Control_->AccessTable;
  // Queue links are nothing readers look at.
  TReentrantGuard lock(cells.Mutex, TReentrantGuard::TBesideReaders{});
  if (Tail_ != 0) {
    cells.Cell(Tail_)->FNext = static_cast<std::int32_t>(first);
    cells.CellOf(first)->FPrev = Tail_;
  }
  Tail_ = static_cast<std::int32_t>(last);
  if (Head_ == 0) Head_ = static_cast<std::int32_t>(first);
}

void TWriteQueue::Absorb(std::int32_t first, std::uint32_t version) {
  TServiceControl& control = *Control_;
  TControlAccessTable& cells = *control.AccessTable;
  TReentrantGuard lock(cells.Mutex);
  std::int32_t index = first;
  while (index != 0) {
    TStaticObjAccess* cell = cells.Cell(index);
    if (cell->FStatus != casIntermediate || cell->GetDBV() != version) break;
    const std::int32_t following = cell->FNext;
    const TObjId id = cell->GetIDO();
    TStaticObjAccess* old = cells.Cell(control.MapGet(id));
    control.MapPut(id, cell->TableIndex);
    cell->FStatus = casBase;
    if (old && old != cell) {
      if (cell->FPE == old->TableIndex) cell->FPE = 0;
      if (old->IsUnOb()) cells.UnusedObjects->Remove(static_cast<TChainItem>(old->TableIndex));
      else if (old->IsUnCl()) cells.UnusedCells->Remove(static_cast<TChainItem>(old->TableIndex));
      old->FStatus = casOutOfState;
      // An old base still held, or not yet written, is freed when its last user lets go.
      if (old->FisStored && old->FCount == 0) cells.FreeCell(old);
    }
    index = following;
  }
}

std::size_t TWriteQueue::Take(TTaken* taken, std::size_t max, bool& progress) {
  TServiceControl& control = *Control_;
  TControlAccessTable& cells = *control.AccessTable;
  std::size_t count = 0;
  progress = false;
  // Beside the readers: the queue's links are nothing they look at, a cell leaves the queue
  // by an atomic count step, and they read the stored flag by an atomic step.
  TReentrantGuard cellLock(cells.Mutex, TReentrantGuard::TBesideReaders{});
  while (Head_ != 0 && count < max) {
    TStaticObjAccess* cell = cells.Cell(Head_);
    // A version not absorbed yet: the rest waits for the next absorption.
    if (cell->FStatus == casIntermediate || cell->FStatus == casModification) break;
    if (cell->FMemory != camAccess || cell->FCount == 0)
      RaiseServiceError(&control, "ошибка состояния объекта при записи", kSrvErrCellState, true,
                        false, true);
    if (Head_ == Tail_)
      Head_ = Tail_ = 0;
    else
      Head_ = cell->FNext;
    progress = true;
    // An absorbed newer edition follows in the queue and replaces this one in the store. A
    // newer edition that is not absorbed yet does not: readers of this version may need it
    // back from the store once it has left memory.
    if (TStaticObjAccess* next = cells.Cell(cell->FNE);
        next && (next->FStatus == casBase || next->FStatus == casOutOfState)) {
      cell->MarkStored();
      continue;
    }
    taken[count++] = {cell, cell->Record(), cell->GetIDO(), cell->FisDeleted != 0};
  }
  InFlight_ += count;
  if (progress) ++Moves_;
  return count;
}

void TWriteQueue::MarkStored(const TTaken* taken, std::size_t count) {
  if (count == 0) return;
  TReentrantGuard cellLock(Control_->AccessTable->Mutex, TReentrantGuard::TBesideReaders{});
  for (std::size_t i = 0; i < count; ++i) taken[i].Cell->MarkStored();
  InFlight_ -= count;
  ++Moves_;
}

}  // namespace kr
