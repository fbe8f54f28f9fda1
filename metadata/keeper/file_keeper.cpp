#include "metadata/keeper/file_keeper.h"

#include <cstdlib>

#include "foundation/registry/container_index_keeper.h"
#include "foundation/base/errors.h"
#include "foundation/registry/keeper.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/model/declaration.h"
#include "platform/file.h"
#include "platform/folder.h"

namespace kr {

namespace {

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
  if (FEnded.load() || FStopping.load()) RaiseError("Поток сохранения метаданных остановлен");
  FDeclaration = &declaration;
  Keeper.AbortRequested.store(false);
  // Busy before the thread is woken: a save that ends at once cannot be overtaken by this reset.
  NoWorkState.ResetEvent();
  MetaSaveEvent.SetEvent();
}

void TMetaSaveThread::Stop() {
  WaitIdle();
  FStopping.store(true);
  MetaSaveEvent.SetEvent();
}

void TMetaSaveThread::AbortAndWait() {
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
  while (!lock.TryEnter()) {
    if (Keeper.AbortRequested.load()) return false;
    plat::Sleep(1);
  }
  return true;
}

void TMetaSaveThread::SaveOnce() {
  const std::string fileName = GetFileName();
  std::string stored;
  try {
    stored = ReadStoredVersion();
  } catch (const std::exception& e) {
    // A damaged file is replaced by the declaration being saved.
    DeclKeeperLog().Write("Файл метаданных " + fileName + " поврежден и будет перезаписан: " + e.what());
  }
  if (!FDeclaration || FDeclaration->Version == stored) return;
  TContainerIndexKeeper container(TContainerIndexKeeper::CreateNew);
  if (Keeper.AbortRequested.load() || !EnterMetadataLock()) return;
  bool complete = false;
  try {
    complete = Keeper.Write(*FDeclaration, container);
  } catch (...) {
    MetadataLock().Leave();
    throw;
  }
  MetadataLock().Leave();
  if (!complete || Keeper.AbortRequested.load()) return;
  // The tree may own cells outside its block; FreeCellTree frees them all.
  PCellTree tree = container.DetachTree();
  try {
    WriteMetaFile(tree, fileName);
  } catch (...) {
    FreeCellTree(tree);
    throw;
  }
  FreeCellTree(tree);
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
  return plat::FileExists(name) || plat::FileExists(name + "new");
}

void TFileMetaDeclKeeper::SaveRecord(const TCell* tree) {
  std::lock_guard<std::mutex> guard(FRequestLock);
  FThread->AbortAndWait();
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
  keeper.WaitForSave();
}

}  // namespace kr
