/*
 * Saves a declaration to its file on a separate thread and loads it back on the caller's thread.
 * Two events carry the handshake: RequestSave stores the declaration, clears NoWorkState and sets
 * MetaSaveEvent; Execute wakes, runs SaveOnce and sets NoWorkState again. The declaration pointer
 * may change only while the thread is idle, so the keeper waits for NoWorkState before it loads,
 * requests a save or replaces the file. An error in a save is kept under FStateLock until
 * WaitForSave raises it.
 */
#include "metadata/keeper/file_keeper.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/registry/container_index_keeper.h"
#include "foundation/base/errors.h"
#include "foundation/registry/keeper.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/model/declaration.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/paths.h"

namespace kr {

namespace {

// Both kinds of slash count: data/meta.xml gives data, and a bare file name gives empty text, for
// which WriteMetaFile makes no folder.
std::string FolderPart(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash);
}

std::string ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "неизвестная ошибка";
  }
}

// A container over a tree it owns; a nil tree gives an empty container.
std::unique_ptr<TContainerIndexKeeper> ContainerOver(PCellTree tree) {
  return std::make_unique<TContainerIndexKeeper>(
      std::make_unique<TObjMaker>(TObjMaker::CreateOn, tree, true));
}

}  // namespace

void WriteMetaFile(PConstCellTree tree, std::string_view fileName) {
  if (!tree) RaiseError("Объект не передан");
  const std::string name(fileName);
  TCellHolder packed(PackCellTree(tree));
  const std::string folder = FolderPart(name);
  if (!folder.empty()) plat::ForceDirectories(folder);  // a failure shows when the file is made
  WriteFileReplacing(name, [&](plat::TStream& stream) { WriteCellToStream(packed.get(), stream); });
}

PCellTree ReadMetaFile(std::string_view fileName) {
  // Done before the check for the file: after a crash only the copy ending in "new" may exist, and
  // checking first would report no file.
  FinishFileReplacement(fileName);
  if (!plat::FileExists(fileName)) return nullptr;
  return LoadCellTreeFromFile(fileName);
}

// --- TMetaSaveThread ------------------------------------------------------------------------

TMetaSaveThread::TMetaSaveThread() { SetPriority(plat::tpLower); }

TMetaSaveThread::~TMetaSaveThread() = default;

void TMetaSaveThread::SetFileName(std::string_view name) {
  std::lock_guard<std::mutex> guard(FStateLock);
  FFileName = name;
}

std::string TMetaSaveThread::GetFileName() const {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FFileName;
}

void TMetaSaveThread::WaitIdle() {
  if (NoWorkState.WaitFor(plat::INFINITE) != plat::wrSignaled)
    RaiseCaseOutOfRangeProc("NoWorkState.WaitFor(INFINITE)");
}

void TMetaSaveThread::RequestSave(const TDeclaration& declaration) {
  WaitIdle();
  // With the loop ended nobody would set NoWorkState again, so a request accepted here would leave
  // later waits hanging.
  if (FEnded.load() || FStopping.load()) RaiseError("Поток сохранения метаданных остановлен");
  FDeclaration = &declaration;
  // AbortAndWait leaves the flag set; without this reset the new save would give up at its first
  // look at it.
  Keeper.AbortRequested.store(false);
  // Busy before the thread is woken: a save that ends at once cannot be overtaken by this reset.
  NoWorkState.ResetEvent();
  MetaSaveEvent.SetEvent();
}

void TMetaSaveThread::Stop() {
  WaitIdle();
  // Set only after the wait, so a save already requested can end first; Execute then wakes, sees
  // the flag and leaves without saving.
  FStopping.store(true);
  MetaSaveEvent.SetEvent();
}

void TMetaSaveThread::AbortAndWait() {
  // The flag goes up before the wait, so a running save can end early; one already writing its
  // file is waited for to the end.
  Keeper.AbortRequested.store(true);
  WaitIdle();
}

std::string TMetaSaveThread::ReadStoredVersion() const {
  PCellTree tree = ReadMetaFile(GetFileName());
  if (!tree) return std::string();
  std::unique_ptr<TContainerIndexKeeper> container = ContainerOver(tree);
  return TomDeclarationKeeper::ReadVersionText(*container);
}

std::exception_ptr TMetaSaveThread::TakeError() {
  std::lock_guard<std::mutex> guard(FStateLock);
  std::exception_ptr error = FError;
  FError = nullptr;
  return error;
}

std::string TMetaSaveThread::LastError() const {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FLastError;
}

bool TMetaSaveThread::EnterMetadataLock() {
  plat::TCriticalSection& lock = MetadataLock();
  // Polling lets the flag be looked at between tries, which a blocking enter would not. After a
  // true result the caller has to leave the lock.
  while (!lock.TryEnter()) {
    if (Keeper.AbortRequested.load()) return false;
    plat::Sleep(1);
  }
  return true;
}

std::optional<TMetaSaveThread::TWrittenFile> TMetaSaveThread::StampOf(
    const std::string& fileName) const {
  // A replacement left half done is finished by the next read: the file is read then.
  if (plat::FileExists(fileName + "new")) return std::nullopt;
  const std::optional<std::int64_t> time = plat::FileGetTime(fileName);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(plat::ToSystemPath(fileName), error);
  if (!time || error) return std::nullopt;
  TWrittenFile stamp;
  stamp.Name = fileName;
  stamp.Time = *time;
  stamp.Size = static_cast<std::int64_t>(size);
  return stamp;
}

std::string TMetaSaveThread::StoredVersion(const std::string& fileName) const {
  if (FWritten) {
    const std::optional<TWrittenFile> now = StampOf(fileName);
    // The name is compared too, since SetFileName may have pointed the thread to another file.
    if (now && now->Name == FWritten->Name && now->Time == FWritten->Time &&
        now->Size == FWritten->Size)
      return FWritten->Version;
  }
  return ReadStoredVersion();
}

void TMetaSaveThread::SaveOnce() {
  const std::string fileName = GetFileName();
  std::string stored;
  try {
    stored = StoredVersion(fileName);
  } catch (const std::exception& e) {
    // A damaged file is replaced by the declaration being saved.
    DeclKeeperLog().Write("Файл метаданных " + fileName + " поврежден и будет перезаписан: " + e.what());
  }
  if (!FDeclaration || FDeclaration->Version == stored) return;
  TContainerIndexKeeper container(TContainerIndexKeeper::CreateNew);
  container.SetRecordCache(&FRecordCache);
  if (Keeper.AbortRequested.load() || !EnterMetadataLock()) return;
  bool complete = false;
  std::string version;
  // The lock covers only the reading of the declaration, and the version is copied while it is
  // held, so the text belongs to the record just built. The disk write comes after the lock is
  // left.
  try {
    complete = Keeper.Write(*FDeclaration, container);
    version = FDeclaration->Version;
  } catch (...) {
    MetadataLock().Leave();
    FRecordCache.EndWrite();
    throw;
  }
  MetadataLock().Leave();
  FRecordCache.EndWrite();
  // Last look at the flag: a cancel that comes later no longer stops the file from being written.
  if (!complete || Keeper.AbortRequested.load()) return;
  // The tree may own cells outside its block; FreeCellTree frees them all.
  PCellTree tree = container.DetachTree();
  // Forgotten before the write: if the write fails, the old stamp must not vouch for a file in an
  // unknown state.
  FWritten.reset();
  try {
    WriteMetaFile(tree, fileName);
  } catch (...) {
    FreeCellTree(tree);
    throw;
  }
  FreeCellTree(tree);
  // Taken after the write, so it describes the new file; if no stamp can be had, the next save
  // reads the version from the file.
  FWritten = StampOf(fileName);
  if (FWritten) FWritten->Version = std::move(version);
}

void TMetaSaveThread::Execute() {
  try {
    for (;;) {
      if (MetaSaveEvent.WaitFor(plat::INFINITE) != plat::wrSignaled)
        RaiseCaseOutOfRangeProc("MSA.MetaSaveEvent.WaitFor(INFINITE)");
      MetaSaveEvent.ResetEvent();
      if (Terminated() || FStopping.load()) break;
      NoWorkState.ResetEvent();
      FSaving.store(true);
      try {
        SaveOnce();
        std::lock_guard<std::mutex> guard(FStateLock);
        FLastError.clear();
      } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const std::string text = ErrorText(error);
        DeclKeeperLog().Write("Ошибка сохранения метаданных в файл " + GetFileName() + ": " + text);
        std::lock_guard<std::mutex> guard(FStateLock);
        FError = error;
        FLastError = text;
      }
      FSaving.store(false);
      NoWorkState.SetEvent();
      if (Terminated()) break;
    }
  } catch (...) {
    FEnded.store(true);
    FSaving.store(false);
    NoWorkState.SetEvent();
    throw;
  }
  // FEnded goes up before the event: a RequestSave released from its wait then sees it and raises
  // instead of handing over work.
  FEnded.store(true);
  FSaving.store(false);
  NoWorkState.SetEvent();
}

// --- TFileMetaDeclKeeper --------------------------------------------------------------------

TFileMetaDeclKeeper::TFileMetaDeclKeeper(std::string_view fileName) : FThread(new TMetaSaveThread()) {
  FThread->SetFileName(fileName);
  FThread->Start();
}

TFileMetaDeclKeeper::~TFileMetaDeclKeeper() {
  try {
    FThread->Stop();
  } catch (...) {
    // The thread is told to end below in any case.
  }
  FThread.reset();
}

std::unique_ptr<TDeclaration> TFileMetaDeclKeeper::Load() {
  FThread->WaitIdle();
  std::unique_ptr<TContainerIndexKeeper> container = ContainerOver(ReadMetaFile(GetFileName()));
  TomDeclarationKeeper keeper;
  keeper.OnShowMessage = OnShowMessage;
  return keeper.Read(*container);
}

void TFileMetaDeclKeeper::Save(const TDeclaration& declaration) {
  // Cancel and request must be one step: without the lock two callers could both pass the idle
  // wait and both set FDeclaration.
  std::lock_guard<std::mutex> guard(FRequestLock);
  FThread->AbortAndWait();
  FThread->RequestSave(declaration);
}

void TFileMetaDeclKeeper::GetStoredVersion(std::string& text) {
  FThread->WaitIdle();
  text = FThread->ReadStoredVersion();
}

void TFileMetaDeclKeeper::CancelSave() { FThread->AbortAndWait(); }

bool TFileMetaDeclKeeper::IsSaving() { return FThread->Busy(); }

void TFileMetaDeclKeeper::WaitForSave() {
  FThread->WaitIdle();
  if (std::exception_ptr error = FThread->TakeError()) std::rethrow_exception(error);
}

bool TFileMetaDeclKeeper::HasStoredData() {
  const std::string name = GetFileName();
  // A pending replacement counts as data, because ReadMetaFile finishes it before it looks for the
  // file.
  return plat::FileExists(name) || plat::FileExists(name + "new");
}

void TFileMetaDeclKeeper::SaveRecord(const TCell* tree) {
  std::lock_guard<std::mutex> guard(FRequestLock);
  FThread->AbortAndWait();
  // The thread is idle and the lock keeps out new saves, so FWritten can be cleared; if kept, it
  // could pair the old version with the new file.
  FThread->ForgetWrittenFile();
  WriteMetaFile(tree, GetFileName());
}

PCell TFileMetaDeclKeeper::LoadRecord() {
  FThread->WaitIdle();
  return ReadMetaFile(GetFileName());
}

PCellTree TFileMetaDeclKeeper::LoadRecordFromFile(std::string_view fileName) {
  TFileMetaDeclKeeper keeper(fileName);
  return keeper.LoadRecord();
}

void TFileMetaDeclKeeper::SaveDeclarationToFile(const TDeclaration& declaration, std::string_view fileName) {
  TFileMetaDeclKeeper keeper(fileName);
  keeper.Save(declaration);
  // An error of the save is raised here, while the temporary keeper still exists; the declaration
  // need live only for this call.
  keeper.WaitForSave();
}

}  // namespace kr
