// Histories of form snapshots for the designer's undo and redo: every form being designed gets a
// series of whole-form snapshots (its entity tree record), kept in one structured-storage file
// that lives only as long as the designer session.
//
// The undo file: for a history with key "\<configuration GUID>\<type id>\<form GUID digits>"
// (the 16 GUID bytes in memory order as 32 upper-case hexadecimal digits), each value is a file
// of the storage at key + "\" + value name, holding one cell:
//
//   "count"      INT   number of snapshots of the history
//   "current"    INT   position of the current snapshot, 1-based (0: none)
//   "descr\<n>"  NODE  record whose child 1 is a STR cell: description of snapshot n (0-based)
//   "res\<n>"    cell  the form's entity tree record of snapshot n, packed
//
// A missing "count" or "current" reads as 0, a missing "descr" as an empty description, a missing
// "res" as no snapshot. Position and count reach the file when the history is freed; descriptions
// and records are written at once. Values of snapshots cut off by a later edit stay in the file
// until overwritten; the stored count hides them. The file is written and read by its own session
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/root_object.h"
#include "foundation/text/md5.h"

namespace kr {

class IZqStructuredStorage;

// The address of a form's history.
struct TFSFormAddr {
  std::int32_t TypeID = 0;
  TGUID FormGUID;
  // The GUID of the configuration the form was loaded from (a typed name could hold "\" and
  // could be shared by two configurations).
  std::string ConfName;

  // The 16 GUID bytes in memory order as 32 upper-case hexadecimal digits.
  std::string GuidDigits() const;
  // "\" configuration "\" type id "\" GUID digits.
  std::string Key() const;
};

// The storage of histories. Reads return a new cell owned by the caller (nil when absent);
// writes store the given cell, which stays the caller's.
class TFormSnapStoreCustom : public TObject {
 public:
  ~TFormSnapStoreCustom() override;

  virtual std::int32_t GetCount(const TFSFormAddr& address) = 0;
  virtual void SetCount(const TFSFormAddr& address, std::int32_t count) = 0;
  virtual std::int32_t GetCurrent(const TFSFormAddr& address) = 0;
  virtual void SetCurrent(const TFSFormAddr& address, std::int32_t current) = 0;
  virtual PCell ReadDescr(const TFSFormAddr& address, int index) = 0;
  virtual void WriteDescr(const TFSFormAddr& address, int index, PConstCell cell) = 0;
  virtual PCell ReadRes(const TFSFormAddr& address, int index) = 0;
  virtual void WriteRes(const TFSFormAddr& address, int index, PConstCell cell) = 0;
};

// The histories in one structured-storage file: an existing file is opened for reading and
// writing with others denied writing, a missing one is created.
class TFormSnapZQSSStore : public TFormSnapStoreCustom {
 public:
  explicit TFormSnapZQSSStore(const std::string& fileName);
  ~TFormSnapZQSSStore() override;

  std::int32_t GetCount(const TFSFormAddr& address) override;
  void SetCount(const TFSFormAddr& address, std::int32_t count) override;
  std::int32_t GetCurrent(const TFSFormAddr& address) override;
  void SetCurrent(const TFSFormAddr& address, std::int32_t current) override;
  PCell ReadDescr(const TFSFormAddr& address, int index) override;
  void WriteDescr(const TFSFormAddr& address, int index, PConstCell cell) override;
  PCell ReadRes(const TFSFormAddr& address, int index) override;
  void WriteRes(const TFSFormAddr& address, int index, PConstCell cell) override;

  IZqStructuredStorage& Storage() const { return *FStorage; }

 private:
  // The cell of the file at the path; nil when the storage has no such file.
  PCell ReadValue(const std::string& path);
  // The file at the path made anew with the cell.
  void WriteValue(const std::string& path, PConstCell cell);
  std::int32_t ReadInteger(const std::string& path);

  std::shared_ptr<IZqStructuredStorage> FStorage;
};

// One snapshot: its description, the form's record (owned; may not be read yet) and the MD5
// digest of the record's whole cell, header included.
class TFormUndoSnap : public TObject {
 public:
  // Reads the record when it is first needed; the cell it answers becomes the snapshot's.
  using TLoader = std::function<PCell()>;

  // A snapshot of a record it takes over; the digest is computed at once.
  TFormUndoSnap(std::string descr, PCell record);
  // A snapshot whose record the loader reads on first use.
  TFormUndoSnap(std::string descr, TLoader loader);
  ~TFormUndoSnap() override;
  TFormUndoSnap(const TFormUndoSnap&) = delete;
  TFormUndoSnap& operator=(const TFormUndoSnap&) = delete;

  const std::string& Descr() const { return FDescr; }
  // The record, read through the loader on first use and kept; nil when there is none.
  PConstCell GetRecord();
  bool RecordLoaded() const { return FRecord != nullptr; }
  // Frees the record held in memory (the loader reads it back when it is needed again).
  void FreeRecord();
  void SetLoader(TLoader loader) { FLoader = std::move(loader); }

  // Whether the digest is known (the record was given or has been read).
  bool HasDigest() const { return FHasDigest; }
  const TMD5Digest& Digest() const { return FDigest; }
  // Another digest for the snapshot: that of the form it was restored into.
  void SetDigest(const TMD5Digest& digest) {
    FDigest = digest;
    FHasDigest = true;
  }
  // Both digests known and equal.
  bool SameDigest(const TFormUndoSnap& other) const;

 private:
  void TakeRecord(PCell record);

  std::string FDescr;
  TCellHolder FRecord;
  TLoader FLoader;
  TMD5Digest FDigest{};
  bool FHasDigest = false;
};

// The history of one form. It is made from the store's "current" and "count" and fills its
// entries when they are first asked for; freeing it writes "current" and then "count".
class TFormSnapList : public TObject {
 public:
  // The store stays the caller's and must outlive the list.
  TFormSnapList(const TFSFormAddr& address, TFormSnapStoreCustom* store);
  // WriteBack, errors swallowed.
  ~TFormSnapList() override;
  TFormSnapList(const TFormSnapList&) = delete;
  TFormSnapList& operator=(const TFormSnapList&) = delete;

  const TFSFormAddr& Address() const { return FAddress; }
  int Count() const { return FCount; }
  // 1-based; 0 for none.
  int Position() const { return FPosition; }
  // Clamped to 0 .. Count.
  void SetPosition(int position);

  // The snapshot at the current position; nil when the position is 0 or its entry is not loaded.
  TFormUndoSnap* Current() const;
  // The snapshot at the 0-based index, made with its description from the store when not loaded
  // yet (its record left to the loader); nil outside 0 .. Count - 1.
  TFormUndoSnap* Get(int index);
  // Whether the entry at the index holds a snapshot already.
  bool IsLoaded(int index) const;
  // Puts the snapshot right after the current one (a snapshot there is freed), writes its
  // description and record to the store, frees its record, makes it the current one and cuts the
  // list after it (the redo branch is lost).
  void Add(std::unique_ptr<TFormUndoSnap> snap);

  // Writes "current", then "count"; an error writing "current" skips "count" and passes on.
  void WriteBack();

 private:
  TFormUndoSnap::TLoader LoaderFor(int index);

  TFSFormAddr FAddress;
  TFormSnapStoreCustom* FStore;
  int FCount = 0;
  int FPosition = 0;
  // Filled on demand: an entry may be empty (not loaded); never longer than the count.
  std::vector<std::unique_ptr<TFormUndoSnap>> FEntries;
};

// All histories of a session over one undo file, indexed by configuration, type id and form GUID.
class TFormSnaps : public TObject {
 public:
  explicit TFormSnaps(const std::string& fileName);
  // Frees the histories (each writes its position and count), then the store.
  ~TFormSnaps() override;
  TFormSnaps(const TFormSnaps&) = delete;
  TFormSnaps& operator=(const TFormSnaps&) = delete;

  const std::string& FileName() const { return FFileName; }
  TFormSnapZQSSStore& Store() const { return *FStore; }
  // The history of the form, made on first use.
  TFormSnapList* ListFor(const TFSFormAddr& address);
  // The history of the form when it has been made; nil otherwise.
  TFormSnapList* FindList(const TFSFormAddr& address) const;

 private:
  using TByGuid = std::map<std::string, std::unique_ptr<TFormSnapList>>;
  using TByType = std::map<std::int32_t, TByGuid>;

  std::string FFileName;
  std::unique_ptr<TFormSnapZQSSStore> FStore;
  std::map<std::string, TByType> FIndex;
};

}  // namespace kr
