// The blob store base: numbered blobs (files of any content, such as documents or pictures
// attached to objects), each with a caption, named text properties, a sequence of numbered
// versions (content, time, user) and a check-out state. A user checks a blob out, works on it and
// checks a new version in, or cancels.
//
// Blob ids are positive 32-bit numbers given by the store; version numbers count from 1 per
// blob; user ids are 32-bit numbers, 0 meaning nobody; times are TDateTime. TKRBlobStoreCustom
// is the abstract store with the guarded operations every store shares; TKRBlob and
// TKRBlobVersion are light handles over a store; TKRBlobValue is a blob's content in memory.
// The module writes on the log channel "KRBlobStore".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/root_object.h"
#include "platform/datetime.h"
#include "platform/stream.h"

namespace kr {

using plat::TDateTime;

class TAtomValue;
class TAtomExternal;
class TKRBlob;
class TKRBlobVersion;

// Lists of blob ids, in the store's order.
using TBlobIdList = std::vector<std::int32_t>;

// A blob's content in memory.
class TKRBlobValue : public TObject {
 public:
  TKRBlobValue();
  ~TKRBlobValue() override;
  TKRBlobValue(const TKRBlobValue&) = delete;
  TKRBlobValue& operator=(const TKRBlobValue&) = delete;

  // The stream holds the cell's data bytes; a nil cell empties it.
  void LoadFromCell(PConstCell cell);
  // A new raw cell (kind 0) of the bytes.
  TCellHolder SaveToCell() const;
  void LoadFromString(std::string_view text);
  void LoadFromFile(std::string_view path);
  // Makes the file's folder with missing parents ("not ForceDirectories(Dir)" when that fails),
  // then writes the bytes.
  void SaveToFile(std::string_view path) const;
  // The atom value's data, a zlib stream, inflated into the stream; a nil or empty atom empties
  // the value. A damaged stream raises EZDecompressionError and leaves the value as it was.
  void LoadFromAtom(const TAtomValue* atom);
  // A new external atom value holding the bytes deflated at level index 2; nil on an error.
  std::unique_ptr<TAtomExternal> ToAtom() const;
  // The whole content as a text.
  std::string GetText() const;
  // BufferChecksum of the bytes.
  std::uint32_t Checksum() const;
  // Two nil values are equal, one nil is not; otherwise equal sizes and equal bytes.
  static bool ValuesEqual(const TKRBlobValue* a, const TKRBlobValue* b);

  // The content, made at construction and owned.
  plat::TMemoryStream Stream;

  std::int64_t Size() const;
  // The bytes of the stream (valid until the next change).
  std::string_view Bytes() const;

 private:
  void Assign(const void* data, std::size_t size);
};

class TKRBlobStoreCustom : public TObject {
 public:
  TKRBlobStoreCustom();
  ~TKRBlobStoreCustom() override;

  bool Started = false;
  // The store's folder or location, set by its creator before StartWork.
  std::string Root;

  // --- Operations each store implements ---
  virtual void DoStart();
  virtual void DoStop();
  // NewBlobId (extra), then StoreVersion; returns the id.
  virtual std::int32_t DoAddBlob(const TKRBlobValue* value, std::int32_t user, TObject* extra,
                                 TDateTime time);
  // Reserves a new blob; extra is a store-specific argument.
  virtual std::int32_t NewBlobId(TObject* extra) = 0;
  virtual bool BlobExists(std::int32_t id) = 0;
  virtual std::int32_t BlobCount() = 0;
  // Steps through the existing blobs; an id of 0 starts; false past the end.
  virtual bool NextBlob(std::int32_t& id) = 0;
  virtual std::string GetCaption(std::int32_t id) = 0;
  virtual void SetCaption(std::int32_t id, std::string_view text) = 0;
  virtual TDateTime CheckOutTime(std::int32_t id) = 0;
  // 0 when the blob is free.
  virtual std::int32_t CheckOutUser(std::int32_t id) = 0;
  virtual void SetProperty(std::int32_t id, std::string_view key, std::string_view value) = 0;
  virtual std::string GetProperty(std::int32_t id, std::string_view key) = 0;
  virtual void DeleteVersion(std::int32_t id, std::int32_t number) = 0;
  // 1-based, oldest first; nil past the end.
  virtual std::unique_ptr<TKRBlobVersion> VersionByIndex(std::int32_t id, std::int32_t index) = 0;
  virtual std::int32_t VersionCount(std::int32_t id) = 0;
  // Takes NewVersion, sets its value, time and user; returns its number.
  virtual std::int32_t StoreVersion(std::int32_t id, const TKRBlobValue* value,
                                    std::int32_t user, TDateTime time);
  // 0 when the blob has no version.
  virtual std::int32_t LastVersionNumber(std::int32_t id) = 0;
  // A handle for LastVersionNumber + 1.
  virtual std::unique_ptr<TKRBlobVersion> NewVersion(std::int32_t id) = 0;
  virtual void DoCheckOut(std::int32_t id, std::int32_t user, TDateTime time) = 0;
  virtual void DoCheckIn(std::int32_t id, std::int32_t user, TDateTime time,
                         const TKRBlobValue* value) = 0;
  virtual void DoCancelCheckOut(std::int32_t id) = 0;
  virtual TDateTime VersionTime(std::int32_t id, std::int32_t number) = 0;
  virtual std::int32_t VersionUser(std::int32_t id, std::int32_t number) = 0;
  virtual void SetVersionTime(std::int32_t id, std::int32_t number, TDateTime time) = 0;
  virtual void SetVersionUser(std::int32_t id, std::int32_t number, std::int32_t user) = 0;
  // A new value owned by the caller.
  virtual std::unique_ptr<TKRBlobValue> VersionValue(std::int32_t id, std::int32_t number) = 0;
  virtual void SetVersionValue(std::int32_t id, std::int32_t number,
                               const TKRBlobValue* value) = 0;
  virtual TBlobIdList BlobsCheckedOutBy(std::int32_t user) = 0;
  virtual TBlobIdList CheckedOutBlobs() = 0;
  virtual TBlobIdList AllBlobs() = 0;
  // Adds the last version of every blob of the source whose id this store does not have, as a
  // new blob of this store (with this store's next id); captions, older versions and check-out
  // states are not carried over.
  virtual void ImportFrom(TKRBlobStoreCustom* source);

  // --- Guarded operations ---
  // "Work_Started" when already started.
  void StartWork();
  // "not Work_Started" when not started.
  void StopWork();
  bool IsCheckedOut(std::int32_t id);
  // Checked out: "ресурс [%s] уже забран"; a time of 0 means now.
  void CheckOut(std::int32_t id, std::int32_t user, TDateTime time);
  // Free: "невозможно выполнить check in для свободного ресурса [%s]"; a time of 0 means now.
  void CheckIn(std::int32_t id, const TKRBlobValue* value, TDateTime time);
  // Free: "невозможно выполнить Check Cancel для свободного ресурса [%s]".
  void CancelCheckOut(std::int32_t id);
  // Checked out: "невозможно добавить состояние для занятого ресурса [%s]". Stores a version
  // when the blob has none or the last one's content differs and returns its number; an
  // unchanged content stores nothing and gives 0.
  std::int32_t AddState(std::int32_t id, const TKRBlobValue* value, std::int32_t user,
                        TDateTime time);
  // A time of 0 means now.
  std::int32_t AddBlob(const TKRBlobValue* value, std::int32_t user, TObject* extra,
                       TDateTime time);
  std::unique_ptr<TKRBlob> NewBlob(std::int32_t id);
  std::unique_ptr<TKRBlobVersion> MakeVersion(std::int32_t id, std::int32_t number);
  // Nil when the blob has no version.
  std::unique_ptr<TKRBlobVersion> LastVersion(std::int32_t id);
  // Empty when there is none.
  std::string LastVersionText(std::int32_t id);
};

// A handle on one blob of a store.
class TKRBlob : public TObject {
 public:
  TKRBlob(TKRBlobStoreCustom* store, std::int32_t id) : Id(id), Store(store) {}

  const std::int32_t Id;
  TKRBlobStoreCustom* const Store;

  virtual std::unique_ptr<TKRBlobVersion> NewVersion();
  virtual std::int32_t VersionCount();

  void CheckOut(std::int32_t user, TDateTime time);
  void CheckIn(const TKRBlobValue* value, TDateTime time);
  void CancelCheckOut();
  TDateTime CheckOutTime();
  std::int32_t CheckOutUser();
  bool IsCheckedOut();
  std::unique_ptr<TKRBlobVersion> LastVersion();
  std::string GetCaption();
  void SetCaption(std::string_view text);
  std::int32_t AddState(const TKRBlobValue* value, std::int32_t user, TDateTime time);
  std::unique_ptr<TKRBlobVersion> VersionByIndex(std::int32_t index);
  std::unique_ptr<TKRBlobVersion> MakeVersion(std::int32_t number);
  // The content of that version stored again as a new state (AddState).
  std::int32_t RestoreVersion(std::int32_t number, std::int32_t user, TDateTime time);
};

// A handle on one version of a blob.
class TKRBlobVersion : public TObject {
 public:
  TKRBlobVersion(TKRBlobStoreCustom* store, std::int32_t blobId, std::int32_t number)
      : BlobId(blobId), Store(store), Number(number) {}

  const std::int32_t BlobId;
  TKRBlobStoreCustom* const Store;
  const std::int32_t Number;

  std::unique_ptr<TKRBlobValue> GetValue();
  TDateTime GetTime();
  std::int32_t GetUser();
  void SetValue(const TKRBlobValue* value);
  void SetTime(TDateTime time);
  void SetUser(std::int32_t user);
  std::uint32_t GetChecksum();
  bool SameContent(const TKRBlobValue* value);
  std::string GetText();
};

// The version's content as a text; empty for a nil handle.
std::string VersionText(TKRBlobVersion* version);

}  // namespace kr
