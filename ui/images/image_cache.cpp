#include "ui/images/image_cache.h"

#include <utility>

#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/registry/registry.h"
#include "platform/list.h"
#include "ui/images/image_stores.h"

namespace kr {

namespace {

// The one source manager and the one modification manager of the process: the modification
// manager opens its sources through the live source manager.
TImageSourceMan* gSourceMan = nullptr;
TImageModifyMan* gModifyMan = nullptr;

const TSysLog& ImageManLog() {
  static const TSysLog log("ImageMan");
  return log;
}

// Whether the store can answer for its pictures now: a registry store only while the registry
// file is open (before that it knows only its built-in pictures).
bool StoreCanAnswer(const TImageCustomStore* store) {
  return !dynamic_cast<const TImageRegStore*>(store) || IsRegistryOpen();
}

}  // namespace

// --- TCustomCache ------------------------------------------------------------------------------

TCustomCache::TCustomCache(std::int32_t softLimit, std::int32_t hardLimit)
    : FSoftLimit(softLimit), FHardLimit(hardLimit) {}

TCustomCache::~TCustomCache() { ClearAll(); }

void TCustomCache::ClearAll() {
  for (TRecord& record : FRecords) {
    TObject* object = std::exchange(record.Object, nullptr);
    if (object) FreeItem(object);
  }
  FRecords.clear();
  FHead = FTail = 0;
}

void TCustomCache::CheckId(std::int32_t id) const {
  if (id < 1 || id > Count()) RaiseErrorFmt("Некорректный ID=%d", {id});
}

std::int32_t TCustomCache::Add(TObject* object) {
  std::int32_t id = 0;
  if (Count() < FSoftLimit) {
    FRecords.emplace_back();
    id = Count();
  } else {
    // The oldest unreferenced record by insertion; finding a record does not make it younger.
    for (std::int32_t at = FHead; at != 0; at = FRecords[at - 1].Next) {
      if (FRecords[at - 1].Count != 0) continue;
      TRecord& victim = FRecords[at - 1];
      if (victim.Prev != 0) FRecords[victim.Prev - 1].Next = victim.Next;
      else FHead = victim.Next;
      if (victim.Next != 0) FRecords[victim.Next - 1].Prev = victim.Prev;
      else FTail = victim.Prev;
      TObject* old = std::exchange(victim.Object, nullptr);
      victim = TRecord();
      if (old) FreeItem(old);
      id = at;
      break;
    }
    if (id == 0 && Count() < FHardLimit) {
      FRecords.emplace_back();
      id = Count();
    }
  }
  // The object stays the caller's when it cannot be placed.
  if (id == 0) RaiseError("Не удалось разместить данные / Переполнение КЭШ объектов");
  TRecord& record = FRecords[id - 1];
  record.Object = object;
  record.Count = 1;
  record.Prev = FTail;
  record.Next = 0;
  if (FTail != 0) FRecords[FTail - 1].Next = id;
  else FHead = id;
  FTail = id;
  return id;
}

void TCustomCache::Release(std::int32_t& id) {
  CheckId(id);
  TRecord& record = FRecords[id - 1];
  if (record.Count == 0) RaiseError("Счетчик объекта уже равен 0");
  --record.Count;
  id = 0;
}

std::int32_t TCustomCache::FindAndLock(const void* key) {
  for (std::size_t i = 0; i < FRecords.size(); ++i) {
    TRecord& record = FRecords[i];
    if (record.Object && ItemMatches(record.Object, key)) {
      ++record.Count;
      return static_cast<std::int32_t>(i + 1);
    }
  }
  return 0;
}

TObject* TCustomCache::GetItem(std::int32_t id, bool lock) {
  CheckId(id);
  TRecord& record = FRecords[id - 1];
  if (lock) ++record.Count;
  return record.Object;
}

bool TCustomCache::IsShared(std::int32_t id) {
  CheckId(id);
  return FRecords[id - 1].Count > 1;
}

std::int32_t TCustomCache::UsedCount() const {
  std::int32_t used = 0;
  for (const TRecord& record : FRecords) used += record.Object != nullptr;
  return used;
}

std::int64_t TCustomCache::LockCount() const {
  std::int64_t locks = 0;
  for (const TRecord& record : FRecords) locks += record.Count;
  return locks;
}

std::int64_t TCustomCache::TotalSize() const {
  // ItemSize only reads the object; the statistics are asked of a const cache.
  auto* self = const_cast<TCustomCache*>(this);
  std::int64_t size = 0;
  for (const TRecord& record : FRecords) {
    if (record.Object) size += self->ItemSize(record.Object);
  }
  return size;
}

const TCustomCache::TRecord& TCustomCache::RecordAt(std::int32_t position) const {
  if (position < 0 || position >= Count()) plat::TList::Error(plat::TList::SListIndexError, position);
  return FRecords[static_cast<std::size_t>(position)];
}

// --- Source and modification caches ------------------------------------------------------------

bool SameImageSource(const TImageSource& cached, const TImageSource& key) {
  // A picture handed in never answers a store address, nor the reverse, whatever the names.
  if (cached.Source.Embedded != key.Source.Embedded) return false;
  if (cached.Source.Embedded) return cached.Digest == key.Digest;
  return cached.Source.StoreIndex == key.Source.StoreIndex && cached.Source.Name == key.Source.Name;
}

TImageSourceCache::~TImageSourceCache() { ClearAll(); }

void TImageSourceCache::FreeItem(TObject* object) { delete static_cast<TSourceRec*>(object); }

bool TImageSourceCache::ItemMatches(TObject* object, const void* key) {
  const auto* cached = static_cast<TSourceRec*>(object);
  // The address first: the staleness checks (a provisional record asks its store) only for
  // the record asked for.
  if (!SameImageSource(cached->Source, *static_cast<const TImageSource*>(key))) return false;
  return !cached->Stale &&
         !(gSourceMan && gSourceMan->Outdated(cached->Provisional, cached->Source));
}

std::int64_t TImageSourceCache::ItemSize(TObject* object) {
  const auto* record = static_cast<TSourceRec*>(object);
  return static_cast<std::int64_t>(sizeof(TSourceRec)) +
         (record->Bitmap ? record->Bitmap->MemorySize() : 0);
}

TModifyCache::~TModifyCache() { ClearAll(); }

void TModifyCache::FreeItem(TObject* object) { delete static_cast<TModifyRec*>(object); }

bool TModifyCache::ItemMatches(TObject* object, const void* key) {
  const auto* cached = static_cast<TModifyRec*>(object);
  const auto* wanted = static_cast<const TModifyRec*>(key);
  if (!SameImageSource(cached->Source, wanted->Source) ||
      cached->Modifications != wanted->Modifications || cached->FrameIndex != wanted->FrameIndex)
    return false;
  return !cached->Stale &&
         !(gSourceMan && gSourceMan->Outdated(cached->Provisional, cached->Source));
}

std::int64_t TModifyCache::ItemSize(TObject* object) {
  const auto* record = static_cast<TModifyRec*>(object);
  return static_cast<std::int64_t>(sizeof(TModifyRec)) +
         (record->Bitmap ? record->Bitmap->MemorySize() : 0);
}

// --- TImageSourceMan ---------------------------------------------------------------------------

TImageSourceMan::TImageSourceMan() {
  if (gSourceMan) throw EKRImage("ImageSourceMan уже создан");
  gSourceMan = this;
}

TImageSourceMan::~TImageSourceMan() {
  if (gSourceMan == this) gSourceMan = nullptr;
}

void TImageSourceMan::RegisterStore(std::unique_ptr<TImageCustomStore> store, std::int32_t index) {
  if (!store) return;
  if (index < 0) plat::TList::Error(plat::TList::SListIndexError, index);
  if (index == 0) {
    FStores.push_back(std::move(store));
    return;
  }
  if (static_cast<std::size_t>(index) > FStores.size()) FStores.resize(static_cast<std::size_t>(index));
  std::unique_ptr<TImageCustomStore>& slot = FStores[static_cast<std::size_t>(index) - 1];
  if (slot) throw EKRImage("Хранилище с заданным индексом уже зарегистрировано");
  store->OnBeforeDeleteImage = [this](TImageCustomStore* s, std::string_view name) {
    CheckImageNotOpen(s, name);
  };
  store->OnBeforeDeleteFolder = [this](TImageCustomStore* s, std::string_view folder) {
    CheckFolderNotOpen(s, folder);
  };
  slot = std::move(store);
}

TImageCustomStore* TImageSourceMan::GetStore(std::int32_t index) const {
  if (index < 1 || index > StoreCount()) plat::TList::Error(plat::TList::SListIndexError, index - 1);
  return FStores[static_cast<std::size_t>(index) - 1].get();
}

bool TImageSourceMan::Outdated(bool provisional, const TImageSource& source) const {
  if (!provisional || source.Source.Embedded) return false;
  const std::int32_t index = source.Source.StoreIndex;
  if (index < 1 || index > StoreCount()) return false;
  const TImageCustomStore* store = FStores[static_cast<std::size_t>(index) - 1].get();
  return store && StoreCanAnswer(store);
}

void TImageSourceMan::Forget(const TImageCustomStore* store, std::string_view name) {
  auto names = [&](const TImageSource& source) {
    const std::int32_t index = source.Source.StoreIndex;
    return !source.Source.Embedded && source.Source.Name == name && index >= 1 &&
           index <= StoreCount() && FStores[static_cast<std::size_t>(index) - 1].get() == store;
  };
  for (std::int32_t i = 0; i < FCache.Count(); ++i) {
    if (auto* record = static_cast<TSourceRec*>(FCache.RecordAt(i).Object)) {
      if (names(record->Source)) record->Stale = true;
    }
  }
  if (!gModifyMan) return;
  TModifyCache& resized = gModifyMan->Cache();
  for (std::int32_t i = 0; i < resized.Count(); ++i) {
    if (auto* record = static_cast<TModifyRec*>(resized.RecordAt(i).Object)) {
      if (names(record->Source)) record->Stale = true;
    }
  }
}

TSourceRec* TImageSourceMan::Open(const TImageSource& source, PConstCell embeddedCell) {
  if (const std::int32_t found = FCache.FindAndLock(&source)) {
    return static_cast<TSourceRec*>(FCache.GetItem(found, false));
  }
  auto record = std::make_unique<TSourceRec>();
  record->Source = source;
  if (source.Source.Embedded) {
    // A picture handed in that does not decode is the caller's error.
    record->Bitmap = TKRBitmap::CreateFromCell(embeddedCell);
    record->CacheId = FCache.Add(record.get());
    return record.release();
  }
  const std::int32_t index = source.Source.StoreIndex;
  TImageCustomStore* store =
      index >= 1 && index <= StoreCount() ? FStores[static_cast<std::size_t>(index) - 1].get() : nullptr;
  if (store) {
    // A name the store does not hold is answered without an error: the one line below is all
    // the log says of it. A failing store or a picture that does not decode raises (and the
    // exception log keeps its stack) before the same line.
    try {
      if (TCellHolder cell = store->FindImage(source.Source.Name)) {
        record->Bitmap = TKRBitmap::CreateFromCell(cell.get());
        record->CacheId = FCache.Add(record.get());
        return record.release();
      }
    } catch (const std::exception&) {
      // Logged below; the picture is shown as empty.
    }
  }
  ImageManLog().WriteFmt("Open: Не удалось загрузить изображение \"%s: %s\"",
                         {store ? store->GetName() : std::string(), source.Source.Name});
  // Kept in place of the picture, so that later opens of the address do not read it again; one
  // made before its store could answer only until it can.
  record->Provisional = !store || !StoreCanAnswer(store);
  record->Bitmap = std::make_unique<TKRBitmap>();
  record->CacheId = FCache.Add(record.get());
  return record.release();
}

void TImageSourceMan::Release(TSourceRec* record) {
  if (!record) return;
  std::int32_t id = record->CacheId;
  FCache.Release(id);
}

void TImageSourceMan::CheckImageNotOpen(TImageCustomStore* store, std::string_view name) {
  for (std::int32_t i = 0; i < FCache.Count(); ++i) {
    const TCustomCache::TRecord& item = FCache.RecordAt(i);
    if (item.Count <= 0 || !item.Object) continue;
    const TKRImageSource& source = static_cast<TSourceRec*>(item.Object)->Source.Source;
    if (source.Embedded || source.Name != name) continue;
    if (source.StoreIndex >= 1 && source.StoreIndex <= StoreCount() &&
        FStores[static_cast<std::size_t>(source.StoreIndex) - 1].get() == store) {
      throw EKRImage("Данное изображение открыто - удаление невозможно");
    }
  }
}

void TImageSourceMan::CheckFolderNotOpen(TImageCustomStore* store, std::string_view folder) {
  // The pictures inside the folder: the folder's name followed by "\" (or the folder's name
  // itself), so that "ab" is not taken for the folder of "abc\x".
  auto inside = [folder](std::string_view name) {
    if (name.substr(0, folder.size()) != folder) return false;
    return folder.empty() || folder.back() == '\\' || name.size() == folder.size() ||
           name[folder.size()] == '\\';
  };
  for (std::int32_t i = 0; i < FCache.Count(); ++i) {
    const TCustomCache::TRecord& item = FCache.RecordAt(i);
    if (item.Count <= 0 || !item.Object) continue;
    const TKRImageSource& source = static_cast<TSourceRec*>(item.Object)->Source.Source;
    if (source.Embedded || !inside(source.Name)) continue;
    if (source.StoreIndex >= 1 && source.StoreIndex <= StoreCount() &&
        FStores[static_cast<std::size_t>(source.StoreIndex) - 1].get() == store) {
      throw EKRImage("Данная папка открыта - удаление невозможно");
    }
  }
}

// --- TImageModifyMan ---------------------------------------------------------------------------

TImageModifyMan::TImageModifyMan() {
  if (gModifyMan) throw EKRImage("ImageModifyMan уже создан");
  gModifyMan = this;
}

TImageModifyMan::~TImageModifyMan() {
  if (gModifyMan == this) gModifyMan = nullptr;
}

namespace {

// Only the target size is part of a resized bitmap's key.
TImageModifiers SizeOnly(const TImageModifiers& modifications) {
  TImageModifiers size;
  size.Value[5] = modifications.Value[5];
  size.Argument[5] = modifications.Argument[5];
  return size;
}

// The record's bitmap: its source's frame resampled to the target size, none when the size is
// not set or refused.
void Compute(TModifyRec& record) {
  record.Bitmap.reset();
  const std::int32_t width = record.Modifications.Value[5];
  const std::int32_t height = record.Modifications.Argument[5];
  if (width == 0) return;
  if (!gSourceMan) throw EKRImage("ImageSourceMan не создан");
  TSourceRec* source = gSourceMan->Open(record.Source);
  record.Provisional = source->Provisional;
  try {
    const TKRBitmap* bitmap = source->Bitmap.get();
    if (bitmap && record.FrameIndex >= 0 && record.FrameIndex < bitmap->FrameCount()) {
      record.Bitmap = bitmap->Resample(record.FrameIndex, width, height);
    }
  } catch (...) {
    gSourceMan->Release(source);
    throw;
  }
  gSourceMan->Release(source);
}

}  // namespace

TModifyRec* TImageModifyMan::Get(const TImageSource& source, const TImageModifiers& modifications,
                                 std::int32_t frameIndex) {
  auto record = std::make_unique<TModifyRec>();
  record->Source = source;
  record->FrameIndex = frameIndex;
  record->Modifications = SizeOnly(modifications);
  if (const std::int32_t found = FCache.FindAndLock(record.get())) {
    return static_cast<TModifyRec*>(FCache.GetItem(found, false));
  }
  // Computed before it is placed, so that a failure leaves no record that answers the key
  // without a result.
  Compute(*record);
  record->CacheId = FCache.Add(record.get());
  return record.release();
}

TModifyRec* TImageModifyMan::Refresh(TModifyRec* record, const TImageModifiers& modifications) {
  if (!record) return nullptr;
  if (FCache.IsShared(record->CacheId)) {
    TModifyRec* fresh = Get(record->Source, modifications, record->FrameIndex);
    Release(record);
    return fresh;
  }
  record->Modifications = SizeOnly(modifications);
  Compute(*record);
  return record;
}

void TImageModifyMan::Release(TModifyRec* record) {
  if (!record) return;
  std::int32_t id = record->CacheId;
  FCache.Release(id);
}

}  // namespace kr
