/*
 * Manages one working file per user and blob, in a folder derived from the two numbers, together
 * with a checksum that tells whether the file changed since it was stored. TKRLocalBlobStoreCustom
 * guards starting and stopping and leaves storage to its subclass; TKRLocalBlobUser and
 * TKRLocalBlob only bind a user and a blob to it. In the folder store, operations on the file go
 * through DataFilePath, which looks at the folder afresh on each call, so a renamed file is still
 * found. StoreValue writes the file and then its checksum, and IsModified compares against that.
 */
#include "storage/blob/local_blob_copies.h"

#include <sys/stat.h>

#include "foundation/base/errors.h"
#include "foundation/config/global_info.h"
#include "foundation/files/engine_paths.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "storage/blob/blob_names.h"

namespace kr {

namespace {

constexpr std::string_view kCopyCaptionFile = "Caption.ini";

// The write bits of the file's mode: clearing them is the read-only attribute of this system.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Judged by the owner's write bit alone; a file whose state cannot be read counts as writable.
bool FileIsReadOnly(const std::string& path) {
  struct stat info {};
  if (::stat(plat::ToSystemPath(path).c_str(), &info) != 0) return false;
  return (info.st_mode & S_IWUSR) == 0;
}

void SetFileReadOnly(const std::string& path, bool flag) {
  const std::string name = plat::ToSystemPath(path);
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) {
    RaiseErrorFmt("Не удалось изменить атрибуты файла \"%s\": %s",
                  {path, plat::FileErrorText(errno)});
  }
  // Setting the flag clears all three write bits, while lifting it gives back only the owner's:
  // mode 0664 becomes 0444 and then 0644.
  const mode_t mode = flag ? (info.st_mode & ~kWriteBits) : (info.st_mode | S_IWUSR);
  // st_mode also carries the file type, which the mask removes before the mode is passed to chmod.
  if (::chmod(name.c_str(), mode & 07777) != 0) {
    RaiseErrorFmt("Не удалось изменить атрибуты файла \"%s\": %s",
                  {path, plat::FileErrorText(errno)});
  }
}

}  // namespace

// --- Interface -----------------------------------------------------------------------------------

void TKRLocalBlobStoreCustom::StartWork() {
  if (Started) RaiseError("Work_Started");
  // Started changes only after DoStart succeeds, so a failed start can be tried again. StopWork
  // follows the same order.
  DoStart();
  Started = true;
}

void TKRLocalBlobStoreCustom::StopWork() {
  if (!Started) RaiseError("not Work_Started");
  DoStop();
  Started = false;
}

// The view, and the blobs obtained from it, keep a plain pointer to this store, so the store must
// outlive them.
std::unique_ptr<TKRLocalBlobUser> TKRLocalBlobStoreCustom::UserView(std::int32_t user) {
  return std::make_unique<TKRLocalBlobUser>(this, user);
}

std::unique_ptr<TKRLocalBlob> TKRLocalBlobUser::GetBlob(std::int32_t id) {
  return std::make_unique<TKRLocalBlob>(Store, User, id);
}

// --- Folder store --------------------------------------------------------------------------------

TKRFileLocalBlobStore::TKRFileLocalBlobStore(std::string root) : Root(std::move(root)) {}
TKRFileLocalBlobStore::~TKRFileLocalBlobStore() = default;

// User 5 and blob 12 give Root/0000000005/0000000012. User 0 is valid, unlike blob 0.
std::string TKRFileLocalBlobStore::CopyFolder(std::int32_t user, std::int32_t id) const {
  if (user < 0) RaiseErrorFmt("Неверный номер пользователя %d", {user});
  CheckBlobNumber(id);
  return plat::ConfinePath(Root, JoinPath(Root, PadNumber(user, 10) + "/" + PadNumber(id, 10)));
}

std::string TKRFileLocalBlobStore::CaptionPath(std::int32_t user, std::int32_t id) const {
  return plat::ConfinePath(Root, JoinPath(CopyFolder(user, id), kCopyCaptionFile));
}

void TKRFileLocalBlobStore::DoStart() { RootDir = std::make_unique<TDirectory>(Root); }

void TKRFileLocalBlobStore::DoStop() { RootDir.reset(); }

// The data file has no fixed name, so whatever is not Caption.ini is taken for it; the folder
// should therefore hold a single other entry. A missing folder gives an empty name.
std::string TKRFileLocalBlobStore::DataFileName(std::int32_t user, std::int32_t id) {
  const std::string folder = CopyFolder(user, id);
  if (!plat::DirectoryExists(folder)) return {};
  TDirectory listing(folder);
  for (int i = 1; i <= listing.EntryCount(); ++i) {
    const TDirRec& entry = listing.EntryAt(i);
    if (entry.Name != kCopyCaptionFile) return entry.Name;
  }
  return {};
}

// Returns a path even when there is no copy, ending in "datafile", so callers that read must test
// for the file first.
std::string TKRFileLocalBlobStore::DataFilePath(std::int32_t user, std::int32_t id) {
  const std::string name = DataFileName(user, id);
  return plat::ConfinePath(Root, JoinPath(CopyFolder(user, id),
                                          name.empty() ? std::string("datafile") : name));
}

void TKRFileLocalBlobStore::SetDataFileName(std::int32_t user, std::int32_t id,
                                            std::string_view name) {
  CheckPlainFileName(name);
  if (name == kCopyCaptionFile)
    RaiseErrorFmt("Недопустимое имя файла \"%s\"", {plat::ShortName(name)});
  const std::string current = DataFileName(user, id);
  // With no data file the requested name is not remembered: a later StoreValue still writes to
  // "datafile".
  if (current.empty() || current == name) return;
  const std::string folder = CopyFolder(user, id);
  plat::RenameFile(JoinPath(folder, current), plat::ConfinePath(Root, JoinPath(folder, name)));
}

bool TKRFileLocalBlobStore::IsReadOnly(std::int32_t user, std::int32_t id) {
  const std::string path = DataFilePath(user, id);
  return plat::FileExists(path) && FileIsReadOnly(path);
}

void TKRFileLocalBlobStore::SetReadOnly(std::int32_t user, std::int32_t id, bool flag) {
  SetFileReadOnly(DataFilePath(user, id), flag);
}

std::unique_ptr<TKRBlobValue> TKRFileLocalBlobStore::LoadValue(std::int32_t user,
                                                               std::int32_t id) {
  auto value = std::make_unique<TKRBlobValue>();
  const std::string path = DataFilePath(user, id);
  if (plat::FileExists(path)) value->LoadFromFile(path);
  return value;
}

// Lifts the read-only attribute for the write and puts it back on success and on failure alike. A
// null value is stored as an empty one. If saving fails, the error passes on and the old checksum
// stays.
void TKRFileLocalBlobStore::StoreValue(std::int32_t user, std::int32_t id,
                                       const TKRBlobValue* value) {
  const std::string path = DataFilePath(user, id);
  const bool readOnly = IsReadOnly(user, id);
  if (readOnly) SetFileReadOnly(path, false);
  try {
    if (value) {
      value->SaveToFile(path);
    } else {
      TKRBlobValue().SaveToFile(path);
    }
  } catch (...) {
    if (readOnly) SetFileReadOnly(path, true);
    throw;
  }
  if (readOnly) SetFileReadOnly(path, true);
  plat::TIniFile ini(CaptionPath(user, id));
  // Computed from the file on disk after the write, the same way IsModified computes its side.
  ini.WriteString("main", "crc", std::to_string(FileChecksum(path)));
}

bool TKRFileLocalBlobStore::Exists(std::int32_t user, std::int32_t id) {
  return plat::FileExists(DataFilePath(user, id));
}

// Checksums are compared as decimal text. A copy without a stored "crc" therefore counts as
// modified unless its checksum happens to be 0, and a missing file counts as unmodified.
bool TKRFileLocalBlobStore::IsModified(std::int32_t user, std::int32_t id) {
  const std::string path = DataFilePath(user, id);
  if (!plat::FileExists(path)) return false;
  plat::TIniFile ini(CaptionPath(user, id));
  const std::string stored = ini.ReadString("main", "crc", "0");
  return stored != std::to_string(FileChecksum(path));
}

// The stored checksum goes with the folder, so a later copy starts without one.
void TKRFileLocalBlobStore::Delete(std::int32_t user, std::int32_t id) {
  RemoveFileOrDir(CopyFolder(user, id));
}

std::string LocalBlobRoot() { return JoinPath(TKRGlobalInfo().BlobsPath(), "Local"); }

}  // namespace kr

