// The image caches: a bounded collection of shared objects with reference counts (TCustomCache),
// evicting the oldest unreferenced record when over its soft limit and refusing at its hard
// limit; the source cache keeps each decoded picture once, the modification cache each resized
// frame once. The source manager also keeps the registered stores and refuses deleting a picture
// or a folder that is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/root_object.h"
#include "script/core/image_store_base.h"
#include "ui/images/image.h"
#include "ui/images/kr_bitmap.h"

namespace kr {

class TCustomCache : public TObject {
 public:
  struct TRecord {
    std::int32_t Count = 0;
    std::int32_t Prev = 0;  // ids of the neighbours in the age list, 0 none
    std::int32_t Next = 0;
    TObject* Object = nullptr;
  };

  TCustomCache(std::int32_t softLimit, std::int32_t hardLimit);
  // Frees every cached object, whatever its count (a subclass clears in its own destructor).
  ~TCustomCache() override;

  // A new object with count 1 (the cache owns it); the id, 1-based.
  std::int32_t Add(TObject* object);
  // Count - 1 and the variable set to 0 ("Некорректный ID=%d", "Счетчик объекта уже равен 0").
  void Release(std::int32_t& id);
  // The first record, in array order, whose object matches; its count raised; 0 when none.
  std::int32_t FindAndLock(const void* key);
  TObject* GetItem(std::int32_t id, bool lock);
  bool IsShared(std::int32_t id);
  std::int32_t UsedCount() const;
  std::int64_t LockCount() const;
  std::int64_t TotalSize() const;
  std::int32_t Count() const { return static_cast<std::int32_t>(FRecords.size()); }
  const TRecord& RecordAt(std::int32_t position) const;

 protected:
  virtual void FreeItem(TObject* object) {}
  virtual bool ItemMatches(TObject* object, const void* key) { return false; }
  virtual std::int64_t ItemSize(TObject* object) { return 0; }
  // Frees every object now (for subclass destructors).
  void ClearAll();

 private:
  void CheckId(std::int32_t id) const;
  std::vector<TRecord> FRecords;
  std::int32_t FHead = 0;
  std::int32_t FTail = 0;
  std::int32_t FSoftLimit;
  std::int32_t FHardLimit;
};

class TSourceRec : public TObject {
 public:
  TImageSource Source;
  std::unique_ptr<TKRBitmap> Bitmap;
  std::int32_t CacheId = 0;
  // Made empty because the address's store could not answer yet (not registered, or its registry
  // file not open: a picture asked for early in the start): it stands for the picture only until
  // the store can.
  bool Provisional = false;
  // The picture was written over in its store since: the record no longer stands for it.
  bool Stale = false;
};

class TModifyRec : public TObject {
 public:
  std::int32_t FrameIndex = 0;
  std::unique_ptr<TKRBitmap> Bitmap;  // none until computed, or when the size was refused
  TImageModifiers Modifications;      // slot 5 only
  TImageSource Source;
  std::int32_t CacheId = 0;
  bool Provisional = false;  // computed from a provisional source record
  bool Stale = false;        // its picture was written over in its store since
};

class TImageSourceCache : public TCustomCache {
 public:
  TImageSourceCache() : TCustomCache(1000, 10000) {}
  ~TImageSourceCache() override;

 protected:
  void FreeItem(TObject* object) override;
  bool ItemMatches(TObject* object, const void* key) override;  // key: const TImageSource*
  std::int64_t ItemSize(TObject* object) override;
};

class TModifyCache : public TCustomCache {
 public:
  TModifyCache() : TCustomCache(1000, 10000) {}
  ~TModifyCache() override;

 protected:
  void FreeItem(TObject* object) override;
  bool ItemMatches(TObject* object, const void* key) override;  // key: const TModifyRec*
  std::int64_t ItemSize(TObject* object) override;
};

class TImageSourceMan : public TObject {
 public:
  // A second one raises "ImageSourceMan уже создан".
  TImageSourceMan();
  ~TImageSourceMan() override;
  void RegisterStore(std::unique_ptr<TImageCustomStore> store, std::int32_t index);
  int StoreCount() const { return static_cast<int>(FStores.size()); }
  TImageCustomStore* GetStore(std::int32_t index) const;  // 1-based
  // Whether a provisional record no longer stands for the picture: its store can answer now.
  bool Outdated(bool provisional, const TImageSource& source) const;
  // The store's picture of that name was written over or deleted: the records made from it (and
  // their resized copies) no longer answer for it; their holders open it again.
  void Forget(const TImageCustomStore* store, std::string_view name);
  // The record for the source with one reference taken; a store picture that cannot be read is
  // logged and cached as an empty bitmap. The embedded cell is read when the source is new.
  TSourceRec* Open(const TImageSource& source, PConstCell embeddedCell = nullptr);
  void Release(TSourceRec* record);
  TImageSourceCache& Cache() { return FCache; }

 private:
  void CheckImageNotOpen(TImageCustomStore* store, std::string_view name);
  void CheckFolderNotOpen(TImageCustomStore* store, std::string_view folder);
  std::vector<std::unique_ptr<TImageCustomStore>> FStores;
  TImageSourceCache FCache;
};

class TImageModifyMan : public TObject {
 public:
  // A second one raises "ImageModifyMan уже создан".
  TImageModifyMan();
  ~TImageModifyMan() override;
  TModifyRec* Get(const TImageSource& source, const TImageModifiers& modifications,
                  std::int32_t frameIndex);
  TModifyRec* Refresh(TModifyRec* record, const TImageModifiers& modifications);
  void Release(TModifyRec* record);
  TModifyCache& Cache() { return FCache; }

 private:
  TModifyCache FCache;
};

}  // namespace kr
