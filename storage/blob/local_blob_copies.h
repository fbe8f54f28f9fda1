// Local copies of blobs: a user who opens a blob works on a file in a folder of that user and
// blob, which can be made read-only while the blob is not checked out and tested for changes by
// a stored checksum before a new version is checked in.
//
//   Root/U/B/<data file>   the copy of blob B for user U, both numbers zero-padded to 10 digits;
//                          the data file has any name ("datafile" while the copy has none)
//   Root/U/B/Caption.ini   section "main", key "crc": FileChecksum of the data file when it was
//                          last stored
//
// The data starter makes the store on the folder "Local" under the blob root (LocalBlobRoot).
// Blob numbers must be positive, user numbers 0 or above (user 0's folder holds the read-only
// views shared by every user) and data file names plain names, so that no copy lies
// outside Root; every path is resolved below Root without following a link out of it (a planted
// link that leads out, or to nothing, is refused).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/files/folders.h"
#include "foundation/containers/root_object.h"
#include "storage/blob/blob_store.h"

namespace kr {

class TKRLocalBlobUser;
class TKRLocalBlob;

class TKRLocalBlobStoreCustom : public TObject {
 public:
  bool Started = false;

  virtual void DoStart() = 0;
  virtual void DoStop() = 0;
  // The name of the copy's data file, empty when there is none.
  virtual std::string DataFileName(std::int32_t user, std::int32_t id) = 0;
  virtual void SetDataFileName(std::int32_t user, std::int32_t id, std::string_view name) = 0;
  virtual bool IsReadOnly(std::int32_t user, std::int32_t id) = 0;
  virtual void SetReadOnly(std::int32_t user, std::int32_t id, bool flag) = 0;
  // A new value owned by the caller.
  virtual std::unique_ptr<TKRBlobValue> LoadValue(std::int32_t user, std::int32_t id) = 0;
  virtual void StoreValue(std::int32_t user, std::int32_t id, const TKRBlobValue* value) = 0;
  virtual bool Exists(std::int32_t user, std::int32_t id) = 0;
  virtual bool IsModified(std::int32_t user, std::int32_t id) = 0;
  virtual std::string DataFilePath(std::int32_t user, std::int32_t id) = 0;
  virtual void Delete(std::int32_t user, std::int32_t id) = 0;

  // "Work_Started" when already started.
  void StartWork();
  // "not Work_Started" when not started.
  void StopWork();
  std::unique_ptr<TKRLocalBlobUser> UserView(std::int32_t user);
};

class TKRLocalBlobUser : public TObject {
 public:
  TKRLocalBlobUser(TKRLocalBlobStoreCustom* store, std::int32_t user) : Store(store), User(user) {}
  TKRLocalBlobStoreCustom* const Store;
  const std::int32_t User;

  std::unique_ptr<TKRLocalBlob> GetBlob(std::int32_t id);
};

class TKRLocalBlob : public TObject {
 public:
  TKRLocalBlob(TKRLocalBlobStoreCustom* store, std::int32_t user, std::int32_t id)
      : Id(id), User(user), Store(store) {}
  const std::int32_t Id;
  const std::int32_t User;
  TKRLocalBlobStoreCustom* const Store;

  std::string DataFilePath() { return Store->DataFilePath(User, Id); }
  std::unique_ptr<TKRBlobValue> LoadValue() { return Store->LoadValue(User, Id); }
  bool Exists() { return Store->Exists(User, Id); }
  void SetReadOnly(bool flag) { Store->SetReadOnly(User, Id, flag); }
  void SetDataFileName(std::string_view name) { Store->SetDataFileName(User, Id, name); }
  void StoreValue(const TKRBlobValue* value) { Store->StoreValue(User, Id, value); }
};

class TKRFileLocalBlobStore : public TKRLocalBlobStoreCustom {
 public:
  explicit TKRFileLocalBlobStore(std::string root);
  ~TKRFileLocalBlobStore() override;

  std::unique_ptr<TDirectory> RootDir;
  std::string Root;

  // The copy folder of the user and blob; a user below 0 or a blob below 1 raises
  // "Неверный номер пользователя %d" or "Неверный номер ресурса %d".
  std::string CopyFolder(std::int32_t user, std::int32_t id) const;
  std::string CaptionPath(std::int32_t user, std::int32_t id) const;

  void DoStart() override;
  void DoStop() override;
  // The first entry of the copy folder, in listing order, other than "Caption.ini".
  std::string DataFileName(std::int32_t user, std::int32_t id) override;
  // Renames the data file within its folder (a failure is ignored); nothing when the name is
  // unchanged or there is no data file. A name that is not a plain file name, or
  // "Caption.ini", raises "Недопустимое имя файла "%s"".
  void SetDataFileName(std::int32_t user, std::int32_t id, std::string_view name) override;
  bool IsReadOnly(std::int32_t user, std::int32_t id) override;
  void SetReadOnly(std::int32_t user, std::int32_t id, bool flag) override;
  std::unique_ptr<TKRBlobValue> LoadValue(std::int32_t user, std::int32_t id) override;
  // Writes the value to the data file (a read-only copy stays read-only) and stores its
  // checksum as "crc".
  void StoreValue(std::int32_t user, std::int32_t id, const TKRBlobValue* value) override;
  bool Exists(std::int32_t user, std::int32_t id) override;
  // The data file exists and its checksum differs from "crc" (a missing "crc" reads as 0).
  bool IsModified(std::int32_t user, std::int32_t id) override;
  std::string DataFilePath(std::int32_t user, std::int32_t id) override;
  // Removes the copy folder with everything in it.
  void Delete(std::int32_t user, std::int32_t id) override;
};

// The folder of the local copies: "Local" under the blob root of the configuration.
std::string LocalBlobRoot();

}  // namespace kr
