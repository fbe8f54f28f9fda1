/*
 * Places objects in the data banks, records each place in the FDat table, and packs banks that
 * have gathered too much free space. New and moved objects are appended to one "boiling" bank; the
 * space they leave is added to per-bank free counts in FMapTable, and a high count wakes the
 * optimiser. The optimiser works in small steps under the same lock as the callers, sliding live
 * objects into gaps and emptying banks. Open must load the tables before objects are used, and
 * Close writes them back. The first failed write is kept in FFailure, and from then on changes are
 * refused and Close lets the files go unwritten.
 */
#include "storage/store/work_area.h"

#include <algorithm>
#include <exception>

#include "foundation/base/errors.h"
#include "storage/store/object_record.h"

namespace kr {

TKrsWorkArea::TKrsWorkArea(std::string folder, TKrsCommunicator* communicator)
    : TKrsStorage(std::move(folder), communicator),
      FDat(std::make_unique<TKrsDatTable>(communicator)),
      FMapTable(std::make_unique<TKrsMapTable>()) {}

TKrsWorkArea::~TKrsWorkArea() = default;

// --- Free counts and the boiling bank ------------------------------------------------------------

void TKrsWorkArea::AddFree(std::uint32_t bank, std::uint32_t clusters) {
  // A newly written object has no old place and arrives here with bank 0 and 0 clusters, so this
  // return keeps bank 0 out of the table.
  if (clusters == 0) return;
  // The count covers freed clusters below the end of the bank's data, not the unused tail. It is
  // summed in 64 bits and capped at the bank's size, so a wrong count can't wrap round.
  const std::uint64_t sum = std::uint64_t{FMapTable->Get(bank)} + clusters;
  FMapTable->Set(bank, static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, C())));
}

void TKrsWorkArea::SubtractFree(std::uint32_t bank, std::uint32_t clusters) {
  if (clusters == 0) return;
  const std::uint32_t now = FMapTable->Get(bank);
  FMapTable->Set(bank, now > clusters ? now - clusters : 0);
}

// The boiling bank is exempt, since objects are still being appended to it. For the others the
// free share of the bank is held against a threshold that depends on the bank and the number of
// banks.
bool TKrsWorkArea::NeedsPacking(std::uint32_t bank) {
  if (bank == 0 || bank == FBoilingBank || bank > BankCount()) return false;
  return static_cast<double>(FMapTable->Get(bank)) / C() > PackingThreshold(bank, BankCount());
}

bool TKrsWorkArea::IsFreeBank(std::uint32_t bank) {
  if (FData->ObjBank(static_cast<int>(bank)).DataSize() == 0) return true;
  return FMapTable->Get(bank) == FData->DataClustersOf(bank);
}

// Banks that are empty or wholly free are left out, as there is nothing to move out of them.
bool TKrsWorkArea::CanDisband(std::uint32_t bank) {
  return bank != FBoilingBank && FData->ObjBank(static_cast<int>(bank)).DataSize() > 0 &&
         !IsFreeBank(bank) && NeedsPacking(bank);
}

void TKrsWorkArea::ReleaseBank(std::uint32_t bank) {
  // The free count is only bookkeeping: a bank is emptied only when no object lies in it.
  const std::uint32_t c = C();
  // Walks the whole object and list tables for an entry that still points into the bank. If one
  // does, the bank keeps its data and the wrong count goes to the log.
  for (std::uint8_t kind : {kObjectIdKind, kListIdKind}) {
    const std::uint32_t count = kind == kObjectIdKind ? FDat->ObjectCount() : FDat->ListCount();
    for (std::uint32_t i = 1; i <= count; ++i) {
      const std::uint32_t g = FDat->Entry(kind, i);
      if (g != 0 && ClusterPosOf(g, c).Bank == bank) {
        StoreEngineLog().WriteFmt(
            "Банк %u не освобожден: в нем лежит объект %u, счетчик свободного места неверен",
            {bank, MakeId(kind, i)});
        return;
      }
    }
  }
  FData->ObjBank(static_cast<int>(bank)).SetDataSize(0);
  // The count becomes 0, not C: with no data left there are no freed clusters below the end, and
  // EnsureBoilingRoom can fill the bank from the start.
  FMapTable->Set(bank, 0);
}

// Keeps the current boiling bank while its data is below capacity, however large the coming object
// is. Otherwise it takes the first bank with room, or a new one.
void TKrsWorkArea::EnsureBoilingRoom() {
  const std::int64_t capacity = FCommunicator->DataCapacity();
  if (FBoilingBank != 0 && FBoilingBank <= BankCount() &&
      FData->ObjBank(static_cast<int>(FBoilingBank)).DataSize() < capacity)
    return;
  std::uint32_t chosen = 0;
  // The bank being packed is passed over, because the optimiser is writing at its own cursor
  // there.
  for (std::uint32_t i = 1; i <= BankCount() && chosen == 0; ++i)
    if (i != FTarget.Bank && FData->ObjBank(static_cast<int>(i)).DataSize() < capacity)
      chosen = i;
  if (chosen == 0) {
    FData->NewBank();
    chosen = BankCount();
  }
  FBoilingBank = chosen;
  StoreEngineLog().Write("Кипящий банк теперь -> " + std::to_string(chosen));
  // The former boiling bank has just lost its exemption in NeedsPacking and may be due for
  // packing.
  Wake();
}

// A record is live when the table places its id exactly here. Moving or deleting an object
// therefore needs no wiping of the old record: changing the table entry makes it dead.
bool TKrsWorkArea::IsLive(const TRecordHeader& header, std::uint32_t bank,
                          std::uint32_t cluster) const {
  return !IsFreeRun(header) && FDat->Get(header.Id) == GlobalCluster({bank, cluster}, C());
}

// --- Objects -------------------------------------------------------------------------------------

PCellTree TKrsWorkArea::ObjRead(TObjId id) {
  plat::TCriticalSectionGuard guard(FLock);
  const std::uint32_t g = FDat->Get(id);
  if (g == 0) return nullptr;
  try {
    return FData->ReadObject(g);
  } catch (const std::exception&) {
    // The read may have had to write records that waited, and failed at that.
    if (FFailure.empty()) FFailure = FData->WriteFailure();
    throw;
  }
}

void TKrsWorkArea::WritePending() {
  plat::TCriticalSectionGuard guard(FLock);
  Guarded([&] { FData->WritePending(); });
}

bool TKrsWorkArea::ObjExists(TObjId id) {
  plat::TCriticalSectionGuard guard(FLock);
  return FDat->Get(id) != 0;
}

void TKrsWorkArea::CheckNotFailed() const {
  if (!FFailure.empty())
    RaiseError("Рабочая область не принимает записи после ошибки записи (" + FFailure +
               "); хранилище нужно закрыть и открыть снова");
}

// Runs a change and remembers its error, after which further changes are refused. The check stands
// before the try block, so that its own refusal does not replace the text of the first failure.
template <class TWrite>
void TKrsWorkArea::Guarded(TWrite&& write) {
  CheckNotFailed();
  try {
    write();
  } catch (const std::exception& e) {
    FFailure = e.what();
    throw;
  }
}

void TKrsWorkArea::ObjWrite(TObjId id, PConstCellTree tree) {
  plat::TCriticalSectionGuard guard(FLock);
  FCommunicator->CheckWritable();
  // Refused before anything is written, so that no orphan record is left.
  if (id == 0 || id >= 0x80000000u) RaiseErrorFmt("Недопустимый идентификатор объекта %u", {id});
  // A failed rewrite in place may have spoilt the old record: the way back is the archive and
  // the journal, which a clean close must then not overwrite (see Failure).
  Guarded([&] { WriteObject(id, tree); });
}

// Rewrites the object in place or appends it to the boiling bank. The record is written first,
// then the table, then the free counts, so if the record can't be written the table still names
// the old place.
void TKrsWorkArea::WriteObject(TObjId id, PConstCellTree tree) {
  const std::uint32_t c = C();
  const std::uint32_t g = FDat->Get(id);
  const std::uint32_t newClusters = FData->ClustersOf(tree);
  TClusterPos place;
  bool move = true;
  TClusterPos freeRunAt;
  std::uint32_t freeRunClusters = 0;
  // The clusters that become free; counted once the new record is written.
  std::uint32_t freedBank = 0;
  std::uint32_t freedClusters = 0;
  if (g != 0) {
    const TClusterPos old = ClusterPosOf(g, c);
    TRecordHeader header;
    FData->ReadHeader(g, header, true);
    if (IsFreeRun(header) || header.Id != id) {
      // The table points at a record that is not this object's: nothing of it is freed.
      StoreEngineLog().WriteFmt(
          "Внимание! По месту объекта %u (банк %u, кластер %u) лежит чужая запись",
          {id, old.Bank, old.Cluster});
    } else {
      const std::uint32_t oldClusters = FData->RecordClusters(header);
      // A bank that is neither modified already nor the boiling one is not rewritten for this: the
      // object moves out, even if it would fit.
      const bool inPlaceAllowed =
          FData->ObjBank(static_cast<int>(old.Bank)).IsModified() || old.Bank == FBoilingBank;
      freedBank = old.Bank;
      if (inPlaceAllowed && newClusters <= oldClusters) {
        move = false;
        place = old;
        // An object of 5 clusters at cluster 10 that shrinks to 3 stays at 10 and leaves a free
        // run of 2 clusters at 13.
        if (newClusters < oldClusters) {
          freeRunAt = {old.Bank, old.Cluster + newClusters};
          freeRunClusters = oldClusters - newClusters;
          freedClusters = ClustersWithin(freeRunAt.Cluster, freeRunClusters, c);
        }
      } else {
        freedClusters = ClustersWithin(old.Cluster, oldClusters, c);
      }
    }
  }
  if (move) {
    EnsureBoilingRoom();
    // Clusters count from 1: with 120 used the record goes to 121, and in an empty bank to 1.
    place = {FBoilingBank, FData->ObjBank(static_cast<int>(FBoilingBank)).UsedClusters() + 1};
  }
  FData->WriteObjectAt(place.Bank, place.Cluster, 0, id, tree);
  FDat->Set(id, GlobalCluster(place, c));
  AddFree(freedBank, freedClusters);
  // Scans step from header to header by record length, so the remainder of a shortened record
  // needs a header of its own; otherwise the next step would land in old object data.
  if (freeRunClusters > 0)
    FData->WriteFreeRun(freeRunAt.Bank, freeRunAt.Cluster, FreeRunHeader(freeRunClusters));
  if (freedClusters > 0 && NeedsPacking(freedBank)) Wake();
  MarkDirty();
}

void TKrsWorkArea::ObjDelete(TObjId id) {
  plat::TCriticalSectionGuard guard(FLock);
  // Asked outside Guarded, where a read-only refusal would be recorded as a write failure and
  // block the work area. Deleting an object that has no place passes even when read-only.
  if (FDat->Get(id) != 0) FCommunicator->CheckWritable();
  Guarded([&] { DeleteObject(id); });
}

void TKrsWorkArea::DeleteObject(TObjId id) {
  const std::uint32_t g = FDat->Get(id);
  if (g == 0) {
    StoreEngineLog().WriteFmt(
        "Warning. Освобождение дескриптора %d. Размещение объекта уже = 0.", {id});
    return;
  }
  FCommunicator->CheckWritable();
  const TClusterPos pos = ClusterPosOf(g, C());
  TRecordHeader header;
  const bool found = FData->ReadHeader(g, header, false);
  // The entry goes even when a foreign record lies at the place. The record itself is not touched;
  // without its entry it is dead to IsLive.
  FDat->Set(id, 0);
  if (!found || IsFreeRun(header) || header.Id != id) {
    // Nothing of this object lies there: the entry goes, no clusters are counted as freed.
    StoreEngineLog().WriteFmt(
        "Внимание! По месту объекта %u (банк %u, кластер %u) лежит чужая запись",
        {id, pos.Bank, pos.Cluster});
  } else {
    AddFree(pos.Bank, ClustersWithin(pos.Cluster, FData->RecordClusters(header), C()));
    if (NeedsPacking(pos.Bank)) Wake();
  }
  MarkDirty();
}

// --- Open and close ------------------------------------------------------------------------------

void TKrsWorkArea::CheckTables() {
  const std::uint32_t c = C();
  const std::uint32_t banks = BankCount();
  for (std::uint8_t kind : {kObjectIdKind, kListIdKind}) {
    const std::uint32_t count = kind == kObjectIdKind ? FDat->ObjectCount() : FDat->ListCount();
    for (std::uint32_t i = 1; i <= count; ++i) {
      const std::uint32_t g = FDat->Entry(kind, i);
      if (g == 0) continue;
      const TClusterPos pos = ClusterPosOf(g, c);
      if (pos.Bank > banks)
        RaiseErrorFmt("Повреждена таблица размещения: объект %u в банке %u, банков %u",
                      {MakeId(kind, i), pos.Bank, banks});
    }
  }
  // One map entry is tolerated even when there are no object banks.
  if (FMapTable->Count() > std::max<std::uint32_t>(banks, 1))
    RaiseErrorFmt("Повреждена карта банков: записей %u, банков объектов %u",
                  {FMapTable->Count(), banks});
  for (std::uint32_t i = 1; i <= FMapTable->Count(); ++i)
    if (FMapTable->Get(i) > c)
      RaiseErrorFmt("Повреждена карта банков: банк %u, свободных кластеров %u из %u",
                    {i, FMapTable->Get(i), c});
}

void TKrsWorkArea::Open() {
  plat::TCriticalSectionGuard guard(FLock);
  try {
    FDat->Load(*FObjDat, *FListDat);
    FMapTable->Load(*FMap);
    CheckTables();
  } catch (...) {
    // Tables that failed to load or to pass the check are emptied, so no half-loaded places remain
    // in use.
    FDat->Clear();
    FMapTable->Clear();
    throw;
  }
  // No boiling bank is chosen yet; the first appended object makes EnsureBoilingRoom pick one.
  FBoilingBank = 0;
  FSource = {};
  FTarget = {};
  FTargetUsed = false;
  FStepsEnabled = true;
  FData->SetWriteBehind(!FCommunicator->ReadOnly());
}

void TKrsWorkArea::Close() {
  plat::TCriticalSectionGuard guard(FLock);
  // Stops the optimiser's steps first: a pass that is woken later finds the flag down and does
  // nothing.
  FStepsEnabled = false;
  FBoilingBank = 0;
  FSource = {};
  FTarget = {};
  if (FFailure.empty()) {
    try {
      // Turning write-behind off can fail, and that counts as a failed write: the tables are then
      // not saved over the files.
      FData->SetWriteBehind(false);
    } catch (const std::exception& e) {
      FFailure = e.what();
    }
  }
  if (!FFailure.empty()) {
    AbandonFiles();
    RaiseError("Рабочая область закрыта без записи после ошибки записи: " + FFailure);
  }
  if (!FCommunicator->ReadOnly()) {
    if (FDat->ObjectsModified() || FDat->ListsModified()) FDat->Save(*FObjDat, *FListDat);
    if (FMapTable->Modified()) FMapTable->Save(*FMap);
    // Counted after the tables are saved, so the map records the banks as they are closed. Check
    // compares these numbers at the next load.
    if (FMap->Count() > 0 || FData->Count() > 0 || FObjDat->Count() > 0 || FListDat->Count() > 0)
      FMap->WriteBankCounts(FData->Count(), FObjDat->Count(), FListDat->Count());
  }
  // The four blocks are closed with one and the same version, which is what Check expects to find.
  const std::int64_t version = FCommunicator->CurrentVersion();
  FListDat->CloseAll(version);
  FObjDat->CloseAll(version);
  FData->CloseAll(version);
  FMap->CloseAll(version);
}

// Check compares the last numbers of the map and list DAT blocks, so the two are marked together.
// WriteObject comes here with FLock already held, so the lock must admit its owner again.
void TKrsWorkArea::MarkDirty() {
  plat::TCriticalSectionGuard guard(FLock);
  Guarded([&] {
    FMap->MarkLastModified();
    FListDat->MarkLastModified();
    FData->MarkLastModified();
  });
}

// --- Packing -------------------------------------------------------------------------------------

void TKrsWorkArea::Wake() {
  if (OnWake) OnWake();
}

// Starts a new count of moves; a limit of 0 means no limit. With 500, the pass that makes the
// 500th move does not wake the thread again, though later wakes still give one step apiece.
void TKrsWorkArea::Activate(std::uint32_t limit) {
  FMoveLimit = limit;
  FMoveCount = 0;
  Wake();
}

// Does one step per wake and asks for the next wake itself, so the lock is released between steps
// and readers and writers get their turn.
void TKrsWorkArea::OptimizerPass() {
  if (!FStepsEnabled) return;
  if (OptimizerStep() && (FMoveLimit == 0 || FMoveCount < FMoveLimit)) Wake();
}

bool TKrsWorkArea::OptimizerStep() {
  plat::TCriticalSectionGuard guard(FLock);
  // The flag is asked again under the lock, because Close may have run since OptimizerPass looked
  // at it.
  if (!FStepsEnabled || !FFailure.empty()) return false;
  bool worked = false;
  Guarded([&] {
    // The step follows from the stored positions alone: choose a target bank, find a gap in it,
    // choose a source bank, find a live object there, move it. After a move the search for a gap
    // starts again.
    if (FTarget.Bank == 0) worked = StepChooseTarget();
    else if (!FTarget.GapFound) worked = StepScanTarget();
    else if (FSource.Bank == 0) worked = StepChooseSource();
    else if (FSource.Ready) worked = StepMove();
    else worked = StepScanSource();
  });
  return worked;
}

bool TKrsWorkArea::StepChooseTarget() {
  FSource = {};
  FTarget = {};
  FTargetUsed = false;
  for (std::uint32_t i = 1; i <= BankCount(); ++i)
    if (NeedsPacking(i)) {
      // The target is its own first source, so its objects slide down over its gaps before other
      // banks are drawn on.
      FTarget.Bank = FSource.Bank = i;
      if (i != FLastReportedBank) {
        StoreEngineLog().Write("Упаковка банка -> " + std::to_string(i));
        FLastReportedBank = i;
      }
      return true;
    }
  return false;
}

bool TKrsWorkArea::StepScanTarget() {
  const std::uint32_t c = C();
  if (FTarget.Cursor == 0) FTarget.Cursor = 1;
  if (FTarget.Cursor > c) {
    FTarget.Bank = 0;
    // If nothing was moved into this bank, packing rests until the next wake; answering true could
    // choose the same bank again without end.
    return FTargetUsed;
  }
  TRecordHeader header;
  if (!FData->ReadHeaderAt(FTarget.Bank, FTarget.Cursor, header)) {
    // The end of the data, inside the bank: the rest of the bank is the gap.
    FTarget.GapFound = true;
  } else if (IsLive(header, FTarget.Bank, FTarget.Cursor)) {
    // A live record stays where it is and the cursor jumps past it. At least one cluster is added,
    // so a record of length 0 can't hold the scan in place.
    const std::uint64_t next =
        std::uint64_t{FTarget.Cursor} + std::max<std::uint32_t>(FData->RecordClusters(header), 1);
    FTarget.Cursor = static_cast<std::uint32_t>(std::min<std::uint64_t>(next, 0xFFFFFFFFu));
  } else {
    FTarget.GapFound = true;
  }
  return true;
}

bool TKrsWorkArea::StepChooseSource() {
  for (std::uint32_t i = 1; i <= BankCount(); ++i)
    if (i != FTarget.Bank && CanDisband(i)) {
      FSource = {i, 0, false};
      StoreEngineLog().Write("Расформирование банка -> " + std::to_string(i));
      return true;
    }
  // With no source left the target and its gap are kept, and the next wake looks for a source
  // again.
  return false;
}

bool TKrsWorkArea::StepScanSource() {
  if (IsFreeBank(FSource.Bank)) {
    ReleaseBank(FSource.Bank);
    FSource.Bank = 0;
    return true;
  }
  if (FSource.Cursor == 0) FSource.Cursor = 1;
  // Inside one bank, what lies below the target cursor is already packed. With the target at 40
  // and the source at 10, the source goes on from 40; otherwise packed objects would be moved up
  // again.
  if (FSource.Bank == FTarget.Bank && FTarget.Cursor > FSource.Cursor)
    FSource.Cursor = FTarget.Cursor;
  TRecordHeader header;
  if (!FData->ReadHeaderAt(FSource.Bank, FSource.Cursor, header)) {
    if (IsFreeBank(FSource.Bank)) ReleaseBank(FSource.Bank);
    FSource.Bank = 0;
    return true;
  }
  if (IsLive(header, FSource.Bank, FSource.Cursor)) {
    FSource.Ready = true;
  } else {
    const std::uint64_t next =
        std::uint64_t{FSource.Cursor} + std::max<std::uint32_t>(FData->RecordClusters(header), 1);
    FSource.Cursor = static_cast<std::uint32_t>(std::min<std::uint64_t>(next, 0xFFFFFFFFu));
  }
  return true;
}

bool TKrsWorkArea::StepMove() {
  const std::uint32_t c = C();
  TRecordHeader header;
  if (!FData->ReadHeaderAt(FSource.Bank, FSource.Cursor, header))
    RaiseError("Не удалось прочесть заголовок объекта");
  const std::uint32_t objectClusters = FData->RecordClusters(header);
  // The lock was free since StepScanSource found the object, so it may have been rewritten or
  // deleted meanwhile. Its record is then skipped.
  if (!IsLive(header, FSource.Bank, FSource.Cursor)) {
    StoreEngineLog().Write(
        "Внимание! Очень редкая ситуация: поток записи выхватил объект у потока упаковки");
    FSource.Cursor += std::max<std::uint32_t>(objectClusters, 1);
    FSource.Ready = false;
    return true;
  }
  TCellHolder tree(FData->ReadObjectAt(FSource.Bank, FSource.Cursor));
  const std::uint32_t k = FData->ClustersOf(tree.get());
  // The records the object will cover at the target; none of them may be live but the object
  // itself (when it moves down inside its own bank).
  std::uint64_t covered = 0;
  // Adds up whole records until the object fits. For 5 clusters over dead records of 3 and 4,
  // covered becomes 7. Reaching the end of the data ends the count early, as nothing lies beyond
  // it.
  while (covered < k) {
    const std::uint64_t at = FTarget.Cursor + covered;
    TRecordHeader met;
    if (at > 0xFFFFFFFFu || !FData->ReadHeaderAt(FTarget.Bank, static_cast<std::uint32_t>(at), met))
      break;
    // The object may overlap its own old record, because its contents are already held in tree.
    const bool self = FTarget.Bank == FSource.Bank && at == FSource.Cursor;
    if (!self && IsLive(met, FTarget.Bank, static_cast<std::uint32_t>(at))) {
      StoreEngineLog().WriteFmt(
          "Упаковка банка %u остановлена: на месте перемещения лежит объект %u",
          {FTarget.Bank, met.Id});
      FTarget = {};
      FSource = {};
      return true;
    }
    covered += std::max<std::uint32_t>(FData->RecordClusters(met), 1);
  }
  TKRObjBank& target = FData->ObjBank(static_cast<int>(FTarget.Bank));
  // Taken before the write, which can extend the data and so change this number.
  const std::uint32_t targetUsed = target.UsedClusters();
  const TClusterPos to{FTarget.Bank, FTarget.Cursor};
  FData->WriteObjectAt(to.Bank, to.Cluster, header.Checksum, header.Id, tree.get());
  FDat->Set(header.Id, GlobalCluster(to, c));
  // Freed clusters are added before the taken ones are subtracted. Sliding 5 clusters from 23 down
  // to 20 with 3 free gives 3 + 5 - 5 = 3; the other order would stop at 0 and end with 5.
  AddFree(FSource.Bank, ClustersWithin(FSource.Cursor, k, c));
  if (to.Cluster <= targetUsed) {
    // Clusters past the old end were not counted as free. With 100 used and 5 clusters written at
    // 98, three are subtracted and two extend the bank.
    const std::uint32_t takenBeforeEnd = std::min(k, targetUsed - to.Cluster + 1);
    SubtractFree(to.Bank, ClustersWithin(to.Cluster, takenBeforeEnd, c));
  }
  FTarget.Cursor += k;
  FSource.Cursor += k;
  FSource.Ready = false;
  // The target cursor now stands behind the moved object, and what lies there has to be examined
  // before the next move.
  FTarget.GapFound = false;
  FTargetUsed = true;
  // Covering 7 clusters with 5 leaves 2, which get a free-run header so that the next scan finds a
  // header at the cursor.
  if (covered > k) FData->WriteFreeRun(to.Bank, FTarget.Cursor, FreeRunHeader(covered - k));
  ++FMoveCount;
  MarkDirty();
  if (FMoveCount % 1000 == 0)
    StoreEngineLog().WriteFmt("Перемещений объектов %d раз", {FMoveCount});
  return true;
}

}  // namespace kr
