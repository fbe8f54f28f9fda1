// The file keeper: keeps the current metadata declaration in one metadata file and gives it back.
//
// The file holds the declaration record (decl_format.h) as one packed cell tree, written whole
// through a temporary name ("tmp", then "new", each step flushed to the disk with its folder), so
// a crash leaves either the old or the new file; a damaged or truncated file gives a clear error
// when it is read.
//
// Saving runs on a background thread of lower priority (TMetaSaveThread), so that a committed
// alteration does not wait for the disk. The thread writes the declaration inside the metadata
// lock and writes nothing when the file already holds the declaration's version text. A new
// save request cancels a save that has not written its file yet, so a burst of requests ends in
// one complete write of the newest declaration.
//
// For the metadata constructor the interface is: Save (request a save of a declaration, which
// must stay alive until the save has ended or a later Save replaced it), WaitForSave (wait for
// the pending save; raises the error of a failed save once) and LastSaveError. An error of a
// save is logged and kept for the next waiter; the thread goes on serving later requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/cells/cell_tree.h"
#include "foundation/registry/container_index_keeper.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/keeper/meta_holder.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace kr {

class TDeclaration;

// The metadata files of the data starter, under the folder of the key `path` of section `meta`.
inline constexpr const char* MetaLocalFileName = "MetaLocal.xml";
inline constexpr const char* MetaClientFileName = "MetaClient.xml";
inline constexpr const char* MetaServerFileName = "MetaServer.xml";
inline constexpr const char* MetaAutoFileName = "MetaAuto.xml";

class TMetaSaveThread : public plat::TThread {
 public:
  TMetaSaveThread();
  ~TMetaSaveThread() override;

  // Used for every save of this thread.
  TomDeclarationKeeper Keeper;

  void SetFileName(std::string_view name);
  std::string GetFileName() const;
  bool Saving() const { return FSaving.load(); }
  // A save is requested and not yet ended (pending or running).
  bool Busy() { return NoWorkState.WaitFor(0) != plat::wrSignaled; }

  // Hands a declaration over and wakes the thread; returns at once. The thread is marked busy
  // before it is woken, so a wait made right after the request waits for this save.
  void RequestSave(const TDeclaration& declaration);
  // Waits until idle, then makes the next wake-up end the loop.
  void Stop();
  // Stops a running write before its next attribute or socket slot and waits until idle.
  void AbortAndWait();
  // Waits until idle; a wait that ends other than signalled raises
  // "CASE OUT OF RANGE: NoWorkState.WaitFor(INFINITE)".
  void WaitIdle();
  // Root item 1 of the file's record; empty when there is no file.
  std::string ReadStoredVersion() const;
  // The file was written other than by this thread: the next save reads its version again.
  // Called while the thread is idle.
  void ForgetWrittenFile() { FWritten.reset(); }

  // The error of the last save, taken once (nil when none is waiting).
  std::exception_ptr TakeError();
  // The message of the last failed save; empty once a later save succeeded.
  std::string LastError() const;

 protected:
  void Execute() override;

 private:
  void SaveOnce();
  // Enters the metadata lock; gives up (false) when the save is aborted meanwhile, so a thread
  // that aborts the save while it holds the lock is never deadlocked by this one.
  bool EnterMetadataLock();

  // The file as this thread last wrote it: its stamp and the version it holds. A save compares
  // the declaration's version with the stored one; while the file still bears this stamp the
  // version is known without reading and expanding the whole record again.
  struct TWrittenFile {
    std::string Name;
    std::int64_t Time = 0;
    std::int64_t Size = -1;
    std::string Version;
  };
  // The stamp of the file now; nothing when it is missing or a replacement is pending.
  std::optional<TWrittenFile> StampOf(const std::string& fileName) const;
  std::string StoredVersion(const std::string& fileName) const;

  const TDeclaration* FDeclaration = nullptr;  // set only while the thread is idle
  std::optional<TWrittenFile> FWritten;         // used by the thread only
  // The declaration's records as the last save compressed them: a save after a small change
  // compresses only the records that changed. Used by the thread only.
  TCompressedRecordCache FRecordCache;
  mutable std::mutex FStateLock;               // guards FFileName, FError, FLastError
  std::string FFileName;
  std::exception_ptr FError;
  std::string FLastError;
  std::atomic<bool> FSaving{false};
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FEnded{false};
  plat::TEvent NoWorkState{true, true};
  plat::TEvent MetaSaveEvent{false, false};
};

class TFileMetaDeclKeeper : public TCustomMetaDeclKeeper {
 public:
  // Makes and starts the save thread.
  explicit TFileMetaDeclKeeper(std::string_view fileName = {});
  // Stops the thread (after a running save) and frees it.
  ~TFileMetaDeclKeeper() override;
  TFileMetaDeclKeeper(const TFileMetaDeclKeeper&) = delete;
  TFileMetaDeclKeeper& operator=(const TFileMetaDeclKeeper&) = delete;

  void SetFileName(std::string_view name) { FThread->SetFileName(name); }
  std::string GetFileName() const { return FThread->GetFileName(); }

  // Waits for a running save, then reads the file; a missing file raises
  // "Переданы пустые метаданные".
  std::unique_ptr<TDeclaration> Load() override;
  // Cancels a save that has not written its file yet and requests a save of the declaration.
  void Save(const TDeclaration& declaration) override;
  // Waits for a running save; the version text of the file (empty without a file).
  void GetStoredVersion(std::string& text) override;
  void StoredVersion(std::string& text) { GetStoredVersion(text); }
  void CancelSave() override;
  void AbortSave() { CancelSave(); }
  // A save is pending or running.
  bool IsSaving() override;
  // Waits until no save is running; raises the error of a failed save (once).
  void WaitForSave() override;
  bool HasStoredData() override;
  bool FileExists() { return HasStoredData(); }
  // Writes a ready record as the file at once (on the caller's thread); the caller keeps it.
  void SaveRecord(const TCell* tree) override;
  // Waits for a running save; the file's record (the caller owns it), nil without a file.
  PCell LoadRecord() override;

  // The message of the last failed save; empty once a later save succeeded.
  std::string LastSaveError() const { return FThread->LastError(); }

  // Messages for the user that a load gives (see TomDeclarationKeeper::OnShowMessage). Set on the
  // thread that loads.
  std::function<void(const std::string& message)> OnShowMessage;

  // A temporary keeper on that file: its record, nil when there is no file.
  static PCellTree LoadRecordFromFile(std::string_view fileName);
  // A temporary keeper on that file saves the declaration and waits for the save.
  static void SaveDeclarationToFile(const TDeclaration& declaration, std::string_view fileName);

 private:
  plat::TThreadPtr<TMetaSaveThread> FThread;
  std::mutex FRequestLock;  // one request at a time
};

// Writes a cell tree, packed, as the file through the "tmp" and "new" replacement, making missing
// folders.
void WriteMetaFile(PConstCellTree tree, std::string_view fileName);
// The file's tree, checked; nil when there is no file.
PCellTree ReadMetaFile(std::string_view fileName);

}  // namespace kr
