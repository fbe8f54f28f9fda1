#include "storage/store/standard_store.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "foundation/base/commit_outcome.h"
#include "foundation/base/errors.h"
#include "foundation/files/folders.h"
#include "foundation/files/engine_paths.h"
#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/paths.h"

namespace kr {

namespace {

const TSysLog& Log() { return StoreEngineLog(); }

// Runs `work` as a long job of the communicator.
template <class TWork>
void AsLongJob(TKrsCommunicator& communicator, const std::string& text, TWork&& work) {
  communicator.BeginJob(text);
  try {
    work();
  } catch (...) {
    communicator.EndJob();
    throw;
  }
  communicator.EndJob();
}

// Loads the four data blocks again from their files, so that versions and consistency reflect
// what the last close wrote, and checks the storage.
void ReloadStorage(TKrsStorage& storage) {
  storage.ListDat().Load();
  storage.ObjDat().Load();
  storage.Data().Load();
  storage.Map().Load();
  int code = 0;
  storage.Check(code);
}

// The four data blocks of one storage copied into another's.
void CopyBlocks(TKrsStorage& source, TKrsStorage& target, int mode, std::uint32_t flags) {
  if (!plat::DirectoryExists(target.Folder()) && !plat::ForceDirectories(target.Folder()))
    RaiseErrorFmt("Не удалось создать папку %s", {target.Folder()});
  source.ListDat().CopyTo(mode, target.ListDat(), flags);
  source.ObjDat().CopyTo(mode, target.ObjDat(), flags);
  source.Data().CopyTo(mode, target.Data(), flags);
  source.Map().CopyTo(mode, target.Map(), flags);
}

bool FolderHasFiles(const std::string& folder) {
  for (const plat::TSearchRec& rec : plat::ScanFolder(JoinPath(folder, "*"), plat::faAnyFile))
    if ((rec.Attr & plat::faDirectory) == 0 && rec.Name != kStoreLockFile) return true;
  return false;
}

}  // namespace

TStandartKRStore::TStandartKRStore(const TKRSParams& params)
    : TCustomKRStore(params),
      FWorkPath(params.WorkPath),
      FRollbackPath(params.RollbackPath),
      FCommunicator(std::make_unique<TKrsCommunicator>(params)),
      FFullJournalPath(params.FullJournalPath) {
  // The check points lie beside the work area unless a folder is given.
  if (FRollbackPath.empty() && !FWorkPath.empty())
    FRollbackPath = JoinPath(ExtractFileDir(FWorkPath), "RollBack");
  FCommunicator->CurrentVersionHook = [this] { return FDBVersionByStart; };
  // Journal banks close with the number of their last transaction; while transactions are
  // re-executed that lies beyond DBVersion.
  FCommunicator->LastVersionHook = [this] {
    TKRSSafePoint* hot = HotPoint();
    return hot ? std::max(FDBVersion, hot->Journal().LastNumber()) : FDBVersion;
  };
}

TStandartKRStore::~TStandartKRStore() {
  // The parts use the communicator; they go first, the optimiser before the work area.
  try {
    StopOptimizer();
  } catch (...) {
  }
  FWorkArea.reset();
  FArchiveStorage.reset();
  FBackupRollBack.reset();
  FRollBack.reset();
}

std::string TStandartKRStore::ArchivePath() const { return JoinPath(FWorkPath, "arc"); }

std::string TStandartKRStore::DiscardedPath() const {
  return JoinPath(ExtractFileDir(FWorkPath), "Discarded");
}

TKRSSafePoint* TStandartKRStore::HotPoint() const {
  return FRollBack ? FRollBack->Newest() : nullptr;
}

void TStandartKRStore::CheckInitialised() const {
  if (!FWorkArea || !FRollBack || !FArchiveStorage)
    RaiseError("ожидолось другое состояние хранилища данных");
}

// --- The failed state ------------------------------------------------------------------------------

std::string TStandartKRStore::Failure() const {
  if (!FFailure.empty()) return FFailure;
  if (FWorkArea && !FWorkArea->Failure().empty()) return FWorkArea->Failure();
  if (TKRSSafePoint* hot = HotPoint(); hot && !hot->Journal().Failure().empty())
    return hot->Journal().Failure();
  return {};
}

void TStandartKRStore::CheckNotFailed() const {
  const std::string failure = Failure();
  if (!failure.empty())
    RaiseError("Хранилище данных не принимает изменений после ошибки записи (" + failure +
               "); его нужно закрыть и открыть снова");
}

template <class TChange>
void TStandartKRStore::Guarded(TChange&& change) {
  CheckNotFailed();
  try {
    change();
  } catch (const std::exception& e) {
    if (FFailure.empty()) FFailure = e.what();
    throw;
  }
}

void TStandartKRStore::AbandonFiles() {
  StopOptimizer();
  if (FWorkArea) {
    plat::TCriticalSectionGuard guard(FWorkArea->Lock());
    FWorkArea->AbandonFiles();
  }
  if (FArchiveStorage) FArchiveStorage->AbandonFiles();
  for (TKRSRollBack* rollBack : {FRollBack.get(), FBackupRollBack.get()}) {
    if (!rollBack) continue;
    for (int i = 0; i < rollBack->Count(); ++i) {
      rollBack->Point(i).AbandonFiles();
      rollBack->Point(i).Journal().AbandonAll();
    }
  }
}

// --- Objects and transactions ---------------------------------------------------------------------

PCellTree TStandartKRStore::DoObjRead(TObjId id) { return FWorkArea->ObjRead(id); }

void TStandartKRStore::DoObjWrite(TObjId id, PConstCellTree tree) {
  // Objects of a transaction whose commit failed must not reach the work area either; the work
  // area itself enters the failed state when its own write fails.
  CheckNotFailed();
  FWorkArea->ObjWrite(id, tree);
}

bool TStandartKRStore::ObjExists(TObjId id) {
  CheckInitialised();
  return FWorkArea->ObjExists(id);
}

void TStandartKRStore::ObjDelete(TObjId id) {
  CheckInitialised();
  CheckNotFailed();
  FWorkArea->ObjDelete(id);
}

void TStandartKRStore::CommitVersion(std::uint32_t n, PConstCellTree tree, bool flush) {
  // A commit is acknowledged only when its own record was written and synced; after any failure
  // on the way (the journal's pages since its last good sync may be gone) nothing is built on
  // the files this process holds.
  FCommunicator->CheckWritable();
  Guarded([&] {
    // The objects of the transactions before reach their files first, so that a failure to
    // write them stops the store before this one is stored.
    FWorkArea->WritePending();
    if (!HotPoint()) EnsureFirstPoint();
    FRollBack->Append(n, tree, true, flush);
    // The record is in the journal from here: a failure now does not undo the commit.
    try {
      FWorkArea->MarkDirty();
    } catch (const std::exception& e) {
      RaiseMayBeStored(e.what());
    }
  });
  if (FBackupRollBack && FBackupRollBack->Newest()) {
    // The main journal holds the transaction already; a failing mirror must not turn a
    // committed transaction into a reported failure.
    try {
      FBackupRollBack->Append(n, tree, true, flush);
    } catch (const std::exception& e) {
      Log().Write(std::string("Ошибка записи транзакции в резервное хранилище: ") + e.what());
    }
  }
}

PCellTree TStandartKRStore::GetLastTransaction() {
  PConstCellTree last = FRollBack->LastTransaction();
  return last ? PackCellTree(last) : nullptr;
}

std::uint32_t TStandartKRStore::GetLastTransactionNo() { return FRollBack->LastTransactionNo(); }

bool TStandartKRStore::ReexecNext() {
  TKRSSafePoint* hot = HotPoint();
  return hot && hot->Journal().Next();
}

bool TStandartKRStore::HotPointNext() { return ReexecNext(); }

void TStandartKRStore::ResetHotPoint() {
  if (TKRSSafePoint* hot = HotPoint()) hot->Journal().ResetEnum();
}

PConstCellTree TStandartKRStore::GetHotPointTransaction() {
  TKRSSafePoint* hot = HotPoint();
  return hot ? hot->Journal().CurrentRecord() : nullptr;
}

PConstCellTree TStandartKRStore::GetHotPointLast() {
  TKRSSafePoint* hot = HotPoint();
  return hot ? hot->Journal().LastRecord() : nullptr;
}

PCellTree TStandartKRStore::FindTransaction(std::uint32_t n) {
  return FRollBack->FindTransaction(n);
}

void TStandartKRStore::TruncateHotPoint(std::uint32_t n) {
  CheckInitialised();
  CheckNotFailed();
  TKRSSafePoint* hot = HotPoint();
  if (!hot) {
    Log().Write("нет горячей точки");
    return;
  }
  hot->TruncateJournal(n);
  if (FBackupRollBack && FBackupRollBack->Newest())
    FBackupRollBack->Newest()->TruncateJournal(n);
}

void TStandartKRStore::FlushHotPoint() {
  Guarded([&] {
    if (TKRSSafePoint* hot = HotPoint()) hot->Journal().FlushAll();
  });
}

void TStandartKRStore::ClearData() { RemoveFileOrDir(FWorkPath); }

void TStandartKRStore::EraseFiles() {
  // Not while another store holds the folders; the lock file goes with the work area.
  plat::TLockFile lock;
  if (plat::DirectoryExists(FWorkPath) && !lock.TryLock(JoinPath(FWorkPath, kStoreLockFile), true))
    RaiseErrorFmt("Хранилище данных уже открыто другим процессом: %s", {FWorkPath});
  RemoveFileOrDir(FWorkPath);
  RemoveFileOrDir(FRollbackPath);
  if (!FFullJournalPath.empty()) RemoveFileOrDir(FFullJournalPath);
}

// --- Optimiser ------------------------------------------------------------------------------------

void TStandartKRStore::StartOptimizer() {
  if (!FWorkArea || FParams.ReadOnly) return;
  if (!FOptimizer) FOptimizer = MakeWorkAreaOptimizer(*FWorkArea);
  FWorkArea->Activate(0);
}

void TStandartKRStore::StopOptimizer() {
  if (!FOptimizer) return;
  FOptimizer->Stop();
  if (FWorkArea) {
    plat::TCriticalSectionGuard guard(FWorkArea->Lock());
    FWorkArea->OnWake = nullptr;
  }
  FOptimizer.reset();
}

// --- Init, start, shutdown, close -------------------------------------------------------------------

void TStandartKRStore::LockStore() {
  if (FParams.ReadOnly) {
    // A reader makes no folder, and on a medium it cannot write nobody else writes either.
    if (!plat::DirectoryExists(FWorkPath)) return;
    try {
      if (FStoreLock.TryLock(JoinPath(FWorkPath, kStoreLockFile), false)) return;
    } catch (const plat::EInOutError& e) {
      Log().Write(std::string("Хранилище данных открыто без блокировки: ") + e.what());
      return;
    }
  } else {
    if (!plat::DirectoryExists(FWorkPath) && !plat::ForceDirectories(FWorkPath))
      RaiseErrorFmt("Не удалось создать папку %s", {FWorkPath});
    if (FStoreLock.TryLock(JoinPath(FWorkPath, kStoreLockFile), true)) return;
  }
  RaiseErrorFmt("Хранилище данных уже открыто другим процессом: %s", {FWorkPath});
}

void TStandartKRStore::Init(bool /*flag*/) {
  if (FWorkPath.empty()) RaiseError("Не задана папка рабочей области хранилища данных");
  LockStore();
  try {
    InitParts();
  } catch (...) {
    Close();
    throw;
  }
}

void TStandartKRStore::InitParts() {
  FKeptCopies.clear();
  FFailure.clear();
  // 1. The store identity: the work area's, else a check point's, else the archive's. A damaged
  // file tells none; the next place is asked.
  auto identityIn = [this](const std::string& folder) {
    try {
      return TKRSSafePoint::FindIdentityIn(folder, FCommunicator.get());
    } catch (const std::exception& e) {
      Log().Write(std::string("Идентификатор хранилища не прочитан: ") + e.what());
      return std::string();
    }
  };
  std::string identity = identityIn(FWorkPath);
  for (const std::string& name : ListCheckPointFolders(FRollbackPath)) {
    if (!identity.empty()) break;
    identity = identityIn(JoinPath(FRollbackPath, name));
  }
  if (identity.empty()) identity = identityIn(ArchivePath());
  FCommunicator->GetIdentity(identity);

  // 2. Work area and archive; broken bank files are deleted while they load, so a copy of a
  // folder with such files is kept first. A folder that is only not whole (banks left open by
  // a crash) loses nothing here; Recover keeps a copy when it discards or replaces it.
  // A trial load that met no broken file is what the load below would make: it is kept.
  std::unique_ptr<TKrsWorkArea> loadedArea;
  std::unique_ptr<TWorkAreaArchive> loadedArchive;
  if (!FParams.ReadOnly) {
    auto trialArea = MakeStorage<TKrsWorkArea>(FWorkPath, FCommunicator.get());
    if (!trialArea->HasBrokenFiles())
      loadedArea = std::move(trialArea);
    else if (!trialArea->Valid() && FolderHasFiles(FWorkPath))
      KeepCopyOf(*trialArea, "Начало работы: рабочая область не целостна");
    trialArea.reset();
    auto trialArchive = MakeStorage<TWorkAreaArchive>(ArchivePath(), FCommunicator.get());
    if (!trialArchive->HasBrokenFiles())
      loadedArchive = std::move(trialArchive);
    else if (!trialArchive->Valid() && FolderHasFiles(ArchivePath()))
      KeepCopyOf(*trialArchive, "Начало работы: архив рабочей области не целостен");
  }
  FCommunicator->DeleteBrokenFiles = !FParams.ReadOnly;
  try {
    FWorkArea = loadedArea ? std::move(loadedArea)
                           : MakeStorage<TKrsWorkArea>(FWorkPath, FCommunicator.get());
    FArchiveStorage = loadedArchive
                          ? std::move(loadedArchive)
                          : MakeStorage<TWorkAreaArchive>(ArchivePath(), FCommunicator.get());
  } catch (...) {
    FCommunicator->DeleteBrokenFiles = false;
    FWorkArea.reset();
    FArchiveStorage.reset();
    throw;
  }
  FCommunicator->DeleteBrokenFiles = false;

  // 3. Check points.
  try {
    const int limit = FParams.PointsLimit == 1 ? 2 : FParams.PointsLimit;
    FRollBack = std::make_unique<TKRSRollBack>(limit, FCommunicator.get(), FRollbackPath);
    if (!FFullJournalPath.empty()) {
      const int limit2 = FParams.PointsLimit2 == 1 ? 2 : FParams.PointsLimit2;
      FBackupRollBack =
          std::make_unique<TKRSRollBack>(limit2, FCommunicator.get(), FFullJournalPath);
    }
  } catch (...) {
    Close();
    throw;
  }

  // 4. The geometry the stored map was made with.
  const std::int64_t storedSize = FWorkArea->StoredClasterSize();
  const std::int64_t storedCount = FWorkArea->StoredClastersByBank();
  if (storedSize > 0 || storedCount > 0) {
    try {
      FCommunicator->SetGeometry(
          storedSize > 0 ? static_cast<std::int32_t>(storedSize) : FCommunicator->ClasterSize(),
          storedCount > 0 ? static_cast<std::int32_t>(storedCount)
                          : FCommunicator->ClastersByBank());
    } catch (...) {
      Close();
      throw;
    }
  }
  Log().Write("Хранилище данных инициализировано.");
}

std::uint8_t TStandartKRStore::Start() {
  CheckInitialised();
  // A first start cut off before its first clean close leaves a work area without an archive
  // and without check points; nothing was committed yet, so it is made afresh (after a copy).
  if (!FParams.ReadOnly && !HotPoint() && !FArchiveStorage->HasData() &&
      FWorkArea->HasData() && !FWorkArea->Valid()) {
    Log().Write(
        "ВНИМАНИЕ! Начало работы: первый запуск хранилища не был завершен -> рабочая область "
        "создается заново.");
    DiscardStorage(*FWorkArea, "Незавершенный первый запуск");
  }
  const bool brandNew =
      !HotPoint() && !FWorkArea->HasData() && !FArchiveStorage->HasData() && !FParams.ReadOnly;
  const std::uint8_t result = StartUp(brandNew);
  if (brandNew) {
    FWorkArea->EnsureBanks();
    Shutdown();
    Start();
  }
  FKeptCopies.clear();
  return result;
}

std::uint8_t TStandartKRStore::StartUp(bool brandNew) {
  Snapshot("Хранилище данных: запуск.");
  std::uint8_t result = kStarted;
  AsLongJob(*FCommunicator, "Запуск хранилища данных", [&] {
    if (!brandNew) Recover();
    FReexecFirst = FReexecLast = 0;
    const std::uint32_t areaVersion = FWorkArea->GetVersion();
    if (GetLastTransactionNo() > areaVersion) {
      TKRSSafePoint* hot = HotPoint();
      // The transactions to re-execute must all lie in the hot point's journal; a journal that
      // does not reach back to the work area could not replay them.
      if (!hot || hot->Journal().IsEmptyOfData() ||
          hot->Journal().FirstNo() > areaVersion + 1)
        RaiseErrorFmt(
            "Журнал горячей точки не содержит транзакций после версии рабочей области %d",
            {areaVersion});
      hot->Journal().PositionAt(areaVersion);
      FReexecLast = FRollBack->LastTransactionNo();
      FReexecFirst = areaVersion + 1;
      Log().Write("Активирован режим переисполнения.");
      result = kReexecuting;
    }
    FNextListId = MakeId(kListIdKind,
                         static_cast<std::uint32_t>(FWorkArea->ListDat().EntryCount() + 1));
    FNextObjectId = MakeId(kObjectIdKind,
                           static_cast<std::uint32_t>(FWorkArea->ObjDat().EntryCount() + 1));
    FDBVersionByStart = FDBVersion = areaVersion;
    if (result == kStarted && !HotPoint() && !FParams.ReadOnly && !brandNew) {
      EnsureFirstPoint();
      Snapshot("");
    }
    TKRSSafePoint* hot = HotPoint();
    if (result == kStarted && hot && !hot->Journal().IsEmptyOfData() &&
        FArchiveStorage->GetVersion() != hot->Journal().LastNumber())
      RaiseError("относительная целосность архива рабочей области относительно горячей точки "
                 "нарушена");
    if (result == kStarted) {
      if (!FBackupRollBack) {
        Log().Write("Внимание! Резервное хранилище не задано.");
      } else if (TKRSSafePoint* backup = FBackupRollBack->Newest()) {
        if (!backup->Journal().IsEmptyOfData() &&
            backup->Journal().LastNumber() != FArchiveStorage->GetVersion())
          Log().Write(
              "Относительная целосность архива рабочей области относительно горячей точки "
              "резервного хранилища нарушена!");
      }
    }
    FWorkArea->Open();
  });
  return result;
}

int TStandartKRStore::CompareArchive() {
  const std::uint32_t archiveVersion = FArchiveStorage->GetVersion();
  const std::uint32_t areaVersion = FWorkArea->GetVersion();
  if (archiveVersion == areaVersion) {
    const std::int64_t archiveGeneration = FArchiveStorage->Generation();
    const std::int64_t areaGeneration = FWorkArea->Generation();
    if (archiveGeneration == areaGeneration) return 1;
    return archiveGeneration < areaGeneration ? 0 : 2;
  }
  return areaVersion < archiveVersion ? 2 : 0;
}

void TStandartKRStore::CheckStorage(TKrsStorage& storage) {
  int code = 0;
  storage.Check(code);
}

void TStandartKRStore::Recover() {
  TKrsWorkArea& area = *FWorkArea;
  TWorkAreaArchive& archive = *FArchiveStorage;
  if (FParams.ReadOnly) {
    if (!area.Valid()) {
      const char* text = "Начало работы. Ситуация -1. В режиме только для чтения рабочая область "
                         "завалена.";
      Log().Write(text);
      RaiseError(text);
    }
    return;
  }
  TKRSSafePoint* hot = HotPoint();
  // 0
  if (hot && !hot->HasObjects()) {
    hot->Clear("Начало работы. Ситуация 0. Горячая точка - пустая");
    FRollBack->Reload();
    Snapshot("");
    hot = HotPoint();
  }
  // 1
  if (hot && !hot->Valid()) {
    Log().Write("Начало работы. Ситуация 1. Горячая точка завалена -> необходимо ручное "
                "вмешательство.");
    RaiseError("Начало работы. Ситуация 1. Горячая точка восснановления содержит ошибки. "
               "Обратитесь в службу поддержки.");
  }
  // 1.1
  if (!hot && !area.Valid() && !archive.Valid()) {
    Log().Write("Начало работы. Ситуация 1.1. Нет контрольной точки, данные и архив не "
                "корректны. -> необходимо ручное вмешательство.");
    RaiseError("Начало работы. Ситуация 1.1. Нет горячей точки восстановления, данные и архив "
               "не корректны.. Обратитесь в службу поддержки.");
  }
  // 1.2
  if (!archive.Valid()) {
    DiscardStorage(archive,
                   "Начало работы. Ситуация 1.2. Архив завален или пуст -> Удаление данных "
                   "архива.");
    CheckStorage(archive);
    Snapshot("");
  }
  // 1.3. With a whole archive, only the banks that are not in the state of their archive copy
  // go; situation 4 brings back exactly those, so the work area ends as a full clear and restore
  // would leave it, at a cost that follows the banks changed since the archive was taken
  // rather than the size of the store.
  if (!area.Valid()) {
    const char* reason = "Начало работы. Ситуация 1.3. Рабочая область завалена или пуста -> "
                         "Удаление данных рабочей области.";
    if (archive.Valid())
      DiscardChangedBanks(area, archive, reason);
    else
      DiscardStorage(area, reason);
    CheckStorage(area);
    Snapshot("");
  }
  // 2
  if (area.Valid() && !archive.Valid()) {
    Archive("Начало работы. Ситуация 2. Целостные даннные и заваленный архив");
    CheckStorage(archive);
    CheckStorage(area);
    Snapshot("");
  }
  // 3
  if (area.Valid() && archive.Valid() && CompareArchive() == 0) {
    Archive("Начало работы. Ситуация 3. Архив младше рабочей области");
    CheckStorage(archive);
    Snapshot("");
  }
  // 4
  if (archive.Valid() && !area.Valid()) {
    RestoreFromArchive("Начало работы. Ситуация 4. Архив целостный, данные завалены.");
    CheckStorage(area);
    Snapshot("");
  }
  // 5: the work area is replaced by the newer archive; its own data is kept first.
  if (area.Valid() && archive.Valid() && CompareArchive() == 2) {
    KeepCopyOf(area, "Начало работы. Ситуация 5. Архив старше данных");
    RestoreFromArchive("Начало работы. Ситуация 5. Архив старше данных");
    CheckStorage(area);
    Snapshot("");
  }
  // 6
  if (!area.Valid() && !archive.Valid() && !hot) {
    const char* text = "Ситуация 6. Архив и данные завалены, контрольной точки нет -> "
                       "Автоматический запуск ханилища не возможен.";
    Log().Write(text);
    RaiseError(text);
  }
  // 7
  if (!area.Valid() && !archive.Valid()) {
    Log().Write("Внимание!");
    Log().Write("Ситуация 7. Архив и данные завалены или пусты -> восстановление данных из "
                "контрольной точки.");
    DiscardStorage(area, "Ситуация 7 при начале работы.");
    DiscardStorage(archive, "Ситуация 7 при начале работы.");
    RestoreWorkAreaFromPoint();
    RestoreArchiveFromPoint();
    CheckStorage(archive);
    CheckStorage(area);
    Snapshot("");
  }
  // 8,5
  if (area.Valid() && archive.Valid() && hot && hot->GetVersion() == 0) {
    const char* text = "Ситуация 8,5. Данные и архив - целые, Контрольная точка пустая. -> "
                       "Принудительное создание контрольной точки.";
    Log().Write("Warning!");
    Log().Write(text);
    CreateCheckPointNow(text);
    hot = HotPoint();
    Snapshot("");
  }
  // 9
  if (area.Valid() && archive.Valid() && hot && hot->GetVersion() < archive.GetVersion()) {
    Log().Write("Warning!");
    Log().Write("Ситуация 9. Данные и архив - целые, нет соответствия контрольной точке -> Взять "
                "данные в контрольной точке.");
    DiscardStorage(area, "Ситуация 9 при старте.");
    DiscardStorage(archive, "Ситуация 9 при старте.");
    RestoreWorkAreaFromPoint();
    RestoreArchiveFromPoint();
    CheckStorage(archive);
    CheckStorage(area);
    Snapshot("");
  }
  if (!area.Valid()) RaiseError("целостность рабочей области нарушена");
  if (hot && !hot->Valid()) RaiseError("целостность горячей точки нарушена");
  if (!archive.Valid()) RaiseError("целостность архива нарушена");
  if (archive.GetVersion() != area.GetVersion())
    RaiseError("рабочая область должна соответствовать архиву");
}

void TStandartKRStore::Shutdown() {
  CheckInitialised();
  // After a failed write nothing more is written: banks left open keep reading -1, and the next
  // start rebuilds the work area from the archive and the journal, as after a crash.
  if (const std::string failure = Failure(); !failure.empty()) {
    AbandonFiles();
    Log().Write("Хранилище данных закрыто без записи после ошибки записи: " + failure);
    RaiseError("Хранилище данных закрыто без записи после ошибки записи: " + failure);
  }
  try {
    ShutdownFiles();
  } catch (const std::exception& e) {
    FFailure = e.what();
    AbandonFiles();
    throw;
  }
  Snapshot("Хранилище данных: работа завершена.");
}

void TStandartKRStore::ShutdownFiles() {
  AsLongJob(*FCommunicator, "Завершение работы хранилища", [&] {
    FWorkArea->Close();
    // The journal's last-record field is written only by flushed appends; the banks must show
    // every appended record before they close, or the next load would cut the unflushed tail
    // of transactions that the archive already holds.
    FlushHotPoint();
    if (FBackupRollBack && FBackupRollBack->Newest())
      FBackupRollBack->Newest()->Journal().FlushAll();
    FRollBack->CloseNewest();
    if (FBackupRollBack) FBackupRollBack->CloseNewest();
    ReloadStorage(*FWorkArea);
    int code = 0;
    FWorkArea->Check(code);
    if (!FWorkArea->Valid() && code == 0) RaiseError("Рабочая область данных не целостна");
    if (!FParams.ReadOnly && !FParams.NotArc) Archive("завершение работы");
  });
}

void TStandartKRStore::Close() {
  StopOptimizer();
  FWorkArea.reset();
  FRollBack.reset();
  FBackupRollBack.reset();
  FArchiveStorage.reset();
  FReexecFirst = FReexecLast = 0;
  FStoreLock.Unlock();
}

// --- Archive and restores -------------------------------------------------------------------------

void TStandartKRStore::Archive(const std::string& reason) {
  const std::string text = "Архивирование: " + reason;
  Log().Write(text);
  AsLongJob(*FCommunicator, text, [&] {
    int code = 0;
    FWorkArea->Check(code);
    if (!FWorkArea->Valid() && code == 0)
      RaiseError("Отсутствие целостности в рабочей области данных");
    CopyBlocks(*FWorkArea, *FArchiveStorage, kCopyCompress,
               kCopySkipUnchanged | kCopyDropUnfinished | kCopyDropStale);
    plat::FlushFolder(ArchivePath());
    CheckStorage(*FArchiveStorage);
  });
}

void TStandartKRStore::RestoreFromArchive(const std::string& reason) {
  const std::string text = "Восстановление из архива: " + reason;
  Log().Write(text);
  AsLongJob(*FCommunicator, text, [&] {
    CopyBlocks(*FArchiveStorage, *FWorkArea, kCopyDecompress,
               kCopySkipUnchanged | kCopyDropUnfinished | kCopyDropStale);
    plat::FlushFolder(FWorkPath);
  });
}

void TStandartKRStore::RestoreWorkAreaFromPoint() {
  const char* text = "Восстановление данных из контрольной точки";
  Log().Write(text);
  TKRSSafePoint* hot = HotPoint();
  if (!hot) RaiseError("нет горячей точки");
  AsLongJob(*FCommunicator, text,
            [&] { CopyBlocks(*hot, *FWorkArea, kCopyDecompress, kCopyClearFirst); });
}

void TStandartKRStore::RestoreArchiveFromPoint() {
  const char* text = "Восстановление данных из контрольной точки";
  Log().Write(text);
  TKRSSafePoint* hot = HotPoint();
  if (!hot) RaiseError("нет горячей точки");
  AsLongJob(*FCommunicator, text,
            [&] { CopyBlocks(*hot, *FArchiveStorage, kCopyPlain, kCopyClearFirst); });
}

// --- Check points -----------------------------------------------------------------------------------

bool TStandartKRStore::MakePointIn(TKRSRollBack& rollBack, const std::string& comment,
                                   bool first) {
  TKRSSafePoint& point = rollBack.NewPoint();
  try {
    CopyBlocks(*FArchiveStorage, point, kCopyPlain, kCopyClearFirst);
    if (first) Log().Write("Внимание! Создана первая контрольная точка из существующих данных.");
    rollBack.CompleteNewPoint(comment);
  } catch (...) {
    try {
      rollBack.AbandonNewPoint();
    } catch (...) {
    }
    throw;
  }
  // The limit drops one point per call; a limit lowered since the last start may need more.
  for (int before = rollBack.Count(); rollBack.Limit() != 0 && before > rollBack.Limit();
       before = rollBack.Count()) {
    rollBack.EnforceLimit();
    if (rollBack.Count() >= before) break;
  }
  return true;
}

bool TStandartKRStore::CreateCheckPointNow(const std::string& comment) {
  CheckInitialised();
  FCommunicator->CheckWritable();
  // A point is the archive plus the journal written after it. An archive that is empty, broken
  // or behind the journal would give a point that cannot rebuild the data, so none is made.
  int code = 0;
  FArchiveStorage->Check(code);
  if (!FArchiveStorage->HasData() || !FArchiveStorage->Valid()) {
    Log().Write("Контрольная точка не создана: архив рабочей области пуст или не целостен.");
    return false;
  }
  const std::uint32_t archiveVersion = FArchiveStorage->GetVersion();
  const std::uint32_t journalLast = FRollBack->LastTransactionNo();
  if (journalLast > archiveVersion) {
    Log().WriteFmt(
        "Контрольная точка не создана: архив рабочей области (версия %d) отстает от журнала "
        "транзакций (%d).",
        {archiveVersion, journalLast});
    return false;
  }
  const bool first = FRollBack->Count() == 0;
  Log().Write("Создание контрольной точки: " + comment);
  AsLongJob(*FCommunicator, "Создание контрольной точки", [&] {
    MakePointIn(*FRollBack, comment, first);
    if (FBackupRollBack) {
      try {
        MakePointIn(*FBackupRollBack, comment, false);
      } catch (const std::exception& e) {
        Log().Write("Ошибка при создании резервной контрольной точки.");
        Log().Write(e.what());
      }
    }
  });
  Log().Write("Создание контрольной завершено");
  return true;
}

void TStandartKRStore::CheckPointPolicy(const std::string& comment, std::int32_t n) {
  CheckInitialised();
  const bool hasPoints = FRollBack->Count() > 0;
  TKRSSafePoint* hot = HotPoint();
  const std::uint32_t hotVersion = hot ? hot->ListDat().LastNumber() : 0;
  std::uint32_t remaining = 0;
  const std::uint32_t every = n > 0 ? static_cast<std::uint32_t>(n) : 0;
  switch (DecideCheckPoint(hasPoints, FDBVersionByStart, FDBVersion, hotVersion, every,
                           remaining)) {
    case TCheckPointDecision::Nothing:
      return;
    case TCheckPointDecision::SameVersion:
      Log().Write("Контрольная точка не создана, так как версия существующей точки совпадает с "
                  "версией рабочей области.");
      return;
    case TCheckPointDecision::NotYet:
      Log().WriteFmt("До автоматического создания контрольной точки осталось %d транзакций из %d. ",
                     {remaining, every});
      return;
    case TCheckPointDecision::Make:
      break;
  }
  const std::string text =
      comment.empty() ? "Очередная точка " + std::to_string(FRollBack->Count() + 1) : comment;
  if (CreateCheckPointNow(text)) Log().Write("Создание контрольной завершено");
}

void TStandartKRStore::EnsureFirstPoint() {
  if (FRollBack->Count() == 0) CheckPointPolicy("Первая точка", 0);
}

void TStandartKRStore::MakeCheckPoint(const std::string& comment, std::int32_t n) {
  CheckNotFailed();
  CheckPointPolicy(comment, n);
}

// --- Discarded data ---------------------------------------------------------------------------------

void TStandartKRStore::DiscardStorage(TKrsStorage& storage, const std::string& reason) {
  // Clear deletes the block files next; a bank open for writing would first write its header
  // into them, and so into linked copies, so those are copied byte for byte.
  KeepCopyOf(storage, reason, !storage.AnyOpenForWrite());
  storage.Clear(reason);
}

void TStandartKRStore::DiscardChangedBanks(TKrsStorage& storage, TKrsStorage& reference,
                                           const std::string& reason) {
  const std::vector<std::string> names = storage.BlockFilesUnlike(reference);
  const int banks = storage.ListDat().Count() + storage.ObjDat().Count() +
                    storage.Data().Count() + storage.Map().Count();
  if (!names.empty()) KeepCopyOf(storage, reason, !storage.AnyOpenForWrite(), &names);
  Log().WriteFmt("%s: банков, совпадающих с копиями (%s), %d из %d; они остаются на месте.",
                 {storage.GetName(), reference.GetName(), banks - static_cast<int>(names.size()),
                  banks});
  storage.ClearFiles(names, reason);
}

void TStandartKRStore::KeepCopyOf(TKrsStorage& storage, const std::string& reason,
                                  bool linkBlockFiles, const std::vector<std::string>* onlyFiles) {
  const std::string& folder = storage.Folder();
  if (!FolderHasFiles(folder)) return;
  const auto kept = FKeptCopies.find(folder);
  if (kept != FKeptCopies.end()) {
    Log().Write("ВНИМАНИЕ! " + reason + ": данные \"" + storage.GetName() + "\" в папке " +
                folder + " удаляются; их копия сохранена ранее в " + kept->second);
    return;
  }
  const std::string root = DiscardedPath();
  if (!plat::DirectoryExists(root) && !plat::ForceDirectories(root))
    RaiseErrorFmt("Не удалось создать папку %s для копии удаляемых данных", {root});
  // Leftovers of a copy cut off by a crash.
  for (const plat::TSearchRec& rec : plat::ScanFolder(JoinPath(root, "*.tmp"), plat::faDirectory))
    if ((rec.Attr & plat::faDirectory) != 0) RemoveFileOrDir(JoinPath(root, rec.Name));
  const std::string stamp = plat::FormatDateTime("yyyy-mm-dd_hhnnss_zzz", plat::Now());
  std::string target = JoinPath(root, stamp + " " + ExtractFileName(folder));
  for (int i = 2; plat::DirectoryExists(target); ++i)
    target = JoinPath(root, stamp + "_" + std::to_string(i) + " " + ExtractFileName(folder));
  const std::string temp = target + ".tmp";
  if (!plat::ForceDirectories(temp))
    RaiseErrorFmt("Не удалось создать папку %s для копии удаляемых данных", {temp});
  for (const plat::TSearchRec& rec : plat::ScanFolder(JoinPath(folder, "*"), plat::faAnyFile)) {
    if ((rec.Attr & plat::faDirectory) != 0 || rec.Name == kStoreLockFile) continue;
    if (onlyFiles &&
        std::find(onlyFiles->begin(), onlyFiles->end(), rec.Name) == onlyFiles->end())
      continue;
    const std::string copy = JoinPath(temp, rec.Name);
    std::error_code linkError;
    if (linkBlockFiles && storage.IsBlockFile(rec.Name)) {
      std::filesystem::create_hard_link(plat::ToSystemPath(JoinPath(folder, rec.Name)),
                                        plat::ToSystemPath(copy), linkError);
      if (!linkError) {
        // The file's own data may not be on the disk yet (a killed writer's pages). The store
        // may still hold it open for reading.
        plat::TFile file(copy, plat::fmOpenRead | plat::fmShareDenyNone);
        file.Flush();
        continue;
      }
    }
    if (!plat::CopyFile(JoinPath(folder, rec.Name), copy, false))
      RaiseErrorFmt("Не удалось сохранить копию файла %s перед удалением данных",
                    {JoinPath(folder, rec.Name)});
    plat::TFile file(copy, plat::fmOpenRead);
    file.Flush();
  }
  plat::FlushFolder(temp);
  if (!plat::RenameFile(temp, target))
    RaiseErrorFmt("Не удалось переименовать папку %s в %s", {temp, target});
  plat::FlushFolder(root);
  // A copy of some files only does not stand for the whole folder.
  if (!onlyFiles) FKeptCopies[folder] = target;
  Log().Write("ВНИМАНИЕ! " + reason + ": данные \"" + storage.GetName() + "\" в папке " + folder +
              " удаляются; их копия сохранена в " + target);

  // The newest copies are kept; older ones go, each with a line of its own.
  std::vector<std::string> copies;
  for (const plat::TSearchRec& rec : plat::ScanFolder(JoinPath(root, "*"), plat::faDirectory))
    if ((rec.Attr & plat::faDirectory) != 0 && ExtractFileExt(rec.Name) != ".tmp")
      copies.push_back(rec.Name);
  std::sort(copies.begin(), copies.end());
  for (std::size_t i = 0; i + kDiscardedCopiesKept < copies.size(); ++i) {
    const std::string old = JoinPath(root, copies[i]);
    Log().Write("Удаляется старая копия удаленных данных: " + old);
    try {
      RemoveFileOrDir(old);
    } catch (const std::exception& e) {
      Log().Write(e.what());
    }
  }
}

}  // namespace kr
