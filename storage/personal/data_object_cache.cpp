/*
 * Keeps trees read through Reader in memory by id, next to the cell compression, the cursor over a
 * stored object and the statistics values. Acquire looks the id up in the TDatList table, reads
 * and books the tree on a miss and raises its use count; Release lowers the count and, at zero,
 * puts the record at the tail of the displacement queue. Between calls a record is queued exactly
 * while its use count is zero. TMDObj works apart from the cache: ReadData gives data after Attach
 * has made Point, and undoes what CompressCell did.
 */
#include "storage/personal/data_object_cache.h"

#include "foundation/cells/compressed_cell.h"
#include "foundation/base/errors.h"
#include "platform/thread.h"

namespace kr {

namespace {

constexpr std::int64_t kListBytes = 4100;

// The slot of the list for the index, grown (with a new list counted) as needed.
template <class T>
std::unique_ptr<T>& SlotOf(std::vector<std::unique_ptr<T>>& list, std::uint32_t index) {
  // Growing moves the owning pointers, not the lists or records they own, so the record addresses
  // held by the queue stay valid. The returned reference lasts until this same list grows again.
  if (list.size() <= index) list.resize(index + 1);
  return list[index];
}

template <class T>
T* Child(const std::vector<std::unique_ptr<T>>& list, std::uint32_t index) {
  return index < list.size() ? list[index].get() : nullptr;
}

// The four indexes split the 32 bits as 2 + 10 + 10 + 10. Id 5000 gives 0, 0, 4 and 904, since
// 5000 = 4 * 1024 + 904.
std::uint32_t Level1(TObjId id) { return id >> 30; }
std::uint32_t Level2(TObjId id) { return (id >> 20) & 0x3FF; }
std::uint32_t Level3(TObjId id) { return (id >> 10) & 0x3FF; }
std::uint32_t Leaf(TObjId id) { return id & 0x3FF; }

}  // namespace

PCellTree AcquireCounted(TDOCacheCustom& cache, TObjId id) {
  PCellTree tree = cache.Acquire(id);
  // Counted after the call, so an Acquire that raises leaves LockCount as it was.
  ++cache.LockCount;
  return tree;
}

void ReleaseCounted(TDOCacheCustom& cache, TObjId id) {
  cache.Release(id);
  --cache.LockCount;
}

// --- TDatList ---

TAdvCacheRec* TDatList::Find(TObjId id) const {
  const TLevel2* level2 = Child(Root, Level1(id));
  if (!level2) return nullptr;
  const TLevel3* level3 = Child(*level2, Level2(id));
  if (!level3) return nullptr;
  const TLeaf* leaf = Child(*level3, Level3(id));
  if (!leaf) return nullptr;
  return Child(*leaf, Leaf(id));
}

void TDatList::Put(TObjId id, std::unique_ptr<TAdvCacheRec> record) {
  if (!record && !Find(id)) return;  // nothing to clear: make no levels for it
  // Each reference points into a list one level above the one grown next, so the later SlotOf
  // calls do not invalidate it. The first record in an empty table makes three lists and takes
  // IndexBytes from 20 to 12320.
  auto& level2 = SlotOf(Root, Level1(id));
  if (!level2) {
    level2 = std::make_unique<TLevel2>();
    IndexBytes += kListBytes;
  }
  auto& level3 = SlotOf(*level2, Level2(id));
  if (!level3) {
    level3 = std::make_unique<TLevel3>();
    IndexBytes += kListBytes;
  }
  auto& leaf = SlotOf(*level3, Level3(id));
  if (!leaf) {
    leaf = std::make_unique<TLeaf>();
    IndexBytes += kListBytes;
  }
  SlotOf(*leaf, Leaf(id)) = std::move(record);
}

// --- TDATAdvCache ---

PCellTree TDATAdvCache::Acquire(TObjId id) {
  TAdvCacheRec* record = Records.Find(id);
  if (!record) {
    if (!Reader) RaiseError("TDATAdvCache: не задано чтение объектов");
    auto made = std::make_unique<TAdvCacheRec>();
    // The tree is read and measured before the table, the queue or the totals change, so a Reader
    // that raises leaves no half-made record.
    made->Tree.reset(Reader(id));
    made->Id = id;
    made->Size = static_cast<std::int64_t>(CellTreePackedSize(made->Tree.get()));
    // With MaxSize 100, 90 cached and 30 coming, released records go until at most 70 remain.
    // Trees in use are not in the queue, so the total can still end above MaxSize.
    if (FTotalSize + made->Size > MaxSize) Displace(made->Size);
    record = made.get();
    Records.Put(id, std::move(made));
    FTotalSize += record->Size;
    ++CachedCount;
  } else if (record->UseCount == 0) {
    // A cached record without users waits in the queue; it must leave, or Displace could free a
    // tree that is in use again.
    Unlink(record);
  }
  ++record->UseCount;
  record->LastUse = plat::GetTickCount();
  return record->Tree.get();
}

void TDATAdvCache::Release(TObjId id) {
  TAdvCacheRec* record = Records.Find(id);
  if (!record) RaiseErrorFmt("Объект IDO=%d в КЭШ не найден", {static_cast<std::int64_t>(id)});
  if (record->UseCount <= 0) {
    RaiseErrorFmt("Объект IDO=%d уже освобожден", {static_cast<std::int64_t>(id)});
  }
  if (--record->UseCount == 0) AppendToQueue(record);
}

void TDATAdvCache::Forget(TObjId id) {
  TAdvCacheRec* record = Records.Find(id);
  if (!record) return;
  if (record->UseCount > 0) RaiseError("Объект используется");
  // Unlinked first, because putting null frees the record and the queue would be left pointing at
  // it.
  Unlink(record);
  FTotalSize -= record->Size;
  --CachedCount;
  Records.Put(id, nullptr);
}

void TDATAdvCache::Displace(std::int64_t size) {
  while (FirstDispl && MaxSize < size + FTotalSize) {
    TAdvCacheRec* record = FirstDispl;
    Unlink(record);
    FTotalSize -= record->Size;
    --CachedCount;
    Records.Put(record->Id, nullptr);
  }
}

void TDATAdvCache::Unlink(TAdvCacheRec* record) {
  // A record without Prev is either the head or not queued, and the comparison with FirstDispl
  // tells which; the tail works the same way through LastDispl.
  if (record->Prev) {
    record->Prev->Next = record->Next;
  } else if (FirstDispl == record) {
    FirstDispl = record->Next;
  }
  if (record->Next) {
    record->Next->Prev = record->Prev;
  } else if (LastDispl == record) {
    LastDispl = record->Prev;
  }
  record->Prev = record->Next = nullptr;
}

void TDATAdvCache::AppendToQueue(TAdvCacheRec* record) {
  if (record->Prev || record->Next) RaiseError("(CR.Prev <> nil) or (CR.Next <> nil)");
  if (!LastDispl) {
    if (FirstDispl) RaiseError("FFirstDispl <> nil");
    FirstDispl = LastDispl = record;
    return;
  }
  LastDispl->Next = record;
  record->Prev = LastDispl;
  LastDispl = record;
}

// --- Cell compression ---

PCell CompressCell(PConstCellTree tree, std::uint8_t kind) {
  if (!tree) return nullptr;
  TCellHolder packed;
  PConstCellTree source = tree;
  // The holder owns a tree packed here until the function returns, since source points at it
  // during the compression.
  if (!CellTreeIsPacked(tree)) {
    packed.reset(PackCellTree(tree));
    source = packed.get();
  }
  const auto bytes = ZCompressBuffer(source, CellSize(source), 3);
  return MakeCell(kind, bytes.data(), bytes.size());
}

PCell DecompressCell(PConstCell cell) {
  if (!cell) return nullptr;
  return ZDecompressCell(cell);
}

// --- TMDObj ---

TMDObj::~TMDObj() = default;

void TMDObj::GetHeader() { RaiseError("TMDObj.GetHeader - некорректный вызов"); }

void TMDObj::GetHeaderW() { RaiseError("TMDObj.GetHeaderW - некорректный вызов"); }

void TMDObj::Attach(TObjId id) {
  if (Access) return;
  TDObjCustom::Attach(id);
  try {
    // Made from the object that the base Attach opened. If that fails the base is detached again,
    // so the object is not left attached without a Point.
    Point = std::make_unique<HDSPService>(Access.get());
  } catch (...) {
    TDObjCustom::Detach();
    throw;
  }
}

void TMDObj::Detach() {
  // Point was built over the attached object, so it goes before the base lets that object go.
  Point.reset();
  TDObjCustom::Detach();
}

PCell TMDObj::ReadData() {
  if (!Point) return nullptr;
  std::uint32_t size = 0;
  const std::uint8_t* data = Point->GetData(&size);
  if (!data) return nullptr;
  // The node's data is a whole compressed cell; its header must lie inside the data.
  if (size < 4 || CellSize(reinterpret_cast<PConstCell>(data)) > size) {
    RaiseError("TMDObj.ReadData: данные объекта повреждены");
  }
  return DecompressCell(reinterpret_cast<PConstCell>(data));
}

void TMDObj::WriteData(PConstCell cell, std::uint32_t size) {
  if (!Point) RaiseError("TMDObj: объект не присоединен");
  if (cell && size > CellSize(cell)) RaiseError("TMDObj.WriteData: размер больше ячейки");
  Point->SetData(cell, cell ? size : 0);
}

// --- Traced values ---

std::string TTracedValueGroup::GetText() const {
  std::string text;
  for (const auto& item : Items) text += item->GetName() + item->GetText() + "\r\n";
  return text;
}

void TTracedValueGroup::Reset() {
  for (const auto& item : Items) item->Reset();
}

void TTracedValueGroup::Refresh() {
  for (const auto& item : Items) item->Refresh();
}

void TTracedValueGroup::Add(std::unique_ptr<TTracedValue> value) {
  if (value) Items.push_back(std::move(value));
}

void TTracedValueGroup::AddInteger(std::string_view name, std::int32_t value) {
  Add(std::make_unique<TIntegerTracedValue>(name, value));
}

void TTracedValueGroup::Remove(TTracedValue* value) {
  for (auto it = Items.begin(); it != Items.end(); ++it) {
    if (it->get() == value) {
      // Erasing frees the value and invalidates the iterator, so the loop ends here.
      Items.erase(it);
      return;
    }
  }
}

TTracedValue* TTracedValueGroup::ValueAt(int index) const {
  if (index < 1 || index > Count()) {
    RaiseErrorFmt("List index out of bounds (%d)", {index});
  }
  return Items[index - 1].get();
}

}  // namespace kr
