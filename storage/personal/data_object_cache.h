// The data object cache of the simple object service, the cell compression operations, the data
// object bound to the service's store, and the traced values that the service statistics show.
//
// TDATAdvCache keeps the trees read from the data store by id. Objects in use stay; objects no
// longer in use stay too while the packed sizes of all cached trees fit into MaxSize, and those
// released longest ago are displaced first (the displacement queue runs from FirstDispl, the
// oldest release, to LastDispl). The records live in TDatList, a four-level radix table over the
// 32 bits of the id: level 1 by bits 30-31, level 2 by bits 20-29, level 3 by bits 10-19, the
// leaf by bits 0-9. The cache takes no lock: its owner calls it under its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "platform/string_list.h"
#include "storage/service/data_object_base.h"
#include "storage/store/store_interface.h"

namespace kr {

class TDOCacheCustom {
 public:
  // Reads a missing object: a new tree that the cache takes over, or nil.
  using TReader = std::function<PCellTree(TObjId)>;

  TDOCacheCustom() = default;
  virtual ~TDOCacheCustom() = default;
  TDOCacheCustom(const TDOCacheCustom&) = delete;
  TDOCacheCustom& operator=(const TDOCacheCustom&) = delete;

  // The cached tree (read when missing); the cache keeps it, the caller must not free it.
  virtual PCellTree Acquire(TObjId id) = 0;
  virtual void Release(TObjId id) = 0;
  // Drops the record of an object that was just rewritten in the store.
  virtual void Forget(TObjId id) = 0;
  virtual std::int64_t TotalSize() const { return 0; }
  virtual std::int32_t Count() const { return 0; }

  TReader Reader;
  // Acquisitions not yet released (kept by AcquireCounted and ReleaseCounted).
  std::int32_t LockCount = 0;
};

PCellTree AcquireCounted(TDOCacheCustom& cache, TObjId id);
void ReleaseCounted(TDOCacheCustom& cache, TObjId id);

// One cached object.
struct TAdvCacheRec {
  TCellHolder Tree;
  std::int32_t UseCount = 0;
  std::uint32_t LastUse = 0;  // tick count of the last acquisition, ms
  TObjId Id = 0;
  TAdvCacheRec* Prev = nullptr;  // links of the displacement queue
  TAdvCacheRec* Next = nullptr;
  std::int64_t Size = 0;  // packed size of Tree when it was cached
};

class TDatList {
 public:
  TAdvCacheRec* Find(TObjId id) const;
  // Stores the record in the id's slot (levels made as needed); the record that was there is
  // freed. Nil empties the slot.
  void Put(TObjId id, std::unique_ptr<TAdvCacheRec> record);

  // An estimate of the table's own memory: 20 for the root list, 4100 for every further list.
  std::int64_t IndexBytes = 20;

 private:
  template <class T>
  using TLevel = std::vector<std::unique_ptr<T>>;
  using TLeaf = TLevel<TAdvCacheRec>;
  using TLevel3 = TLevel<TLeaf>;
  using TLevel2 = TLevel<TLevel3>;
  TLevel<TLevel2> Root;
};

class TDATAdvCache : public TDOCacheCustom {
 public:
  static constexpr std::int64_t kDefaultMaxSize = 0x2000000;

  PCellTree Acquire(TObjId id) override;
  // A missing record raises "Объект IDO=%d в КЭШ не найден", a released one
  // "Объект IDO=%d уже освобожден".
  void Release(TObjId id) override;
  // Nothing for a missing record; one in use raises "Объект используется".
  void Forget(TObjId id) override;
  std::int64_t TotalSize() const override { return FTotalSize; }
  std::int32_t Count() const override { return CachedCount; }

  TDatList Records;
  std::int64_t MaxSize = kDefaultMaxSize;
  TAdvCacheRec* FirstDispl = nullptr;
  TAdvCacheRec* LastDispl = nullptr;
  std::int32_t CachedCount = 0;

 private:
  // Drops released records, oldest first, until size more bytes fit under MaxSize.
  void Displace(std::int64_t size);
  void Unlink(TAdvCacheRec* record);
  void AppendToQueue(TAdvCacheRec* record);

  std::int64_t FTotalSize = 0;
};

// The packed form of the tree (packed first when it is not) deflated at level index 3, as a new
// cell of the kind. Nil for nil.
PCell CompressCell(PConstCellTree tree, std::uint8_t kind);
// A new cell holding the inflated data of the cell; data that does not inflate to one whole cell
// raises. Nil for nil.
PCell DecompressCell(PConstCell cell);

// A data object bound to one stored object of the current session's service, with a cursor over
// its tree.
class TMDObj : public TDObjCustom {
 public:
  ~TMDObj() override;
  // Both raise: a data object of this kind has no data header.
  [[noreturn]] void GetHeader();
  [[noreturn]] void GetHeaderW();
  // Attaches, then makes Point over the opened object.
  void Attach(TObjId id) override;
  // Frees Point, then detaches.
  void Detach() override;
  // The point's data holds a whole compressed cell (CompressCell): the cell inflated from it, or
  // nil without data.
  PCell ReadData();
  // Passes the first size bytes of the cell (at most its size) to the point's set-data
  // operation.
  void WriteData(PConstCell cell, std::uint32_t size);

  std::unique_ptr<HDSPService> Point;
};

// --- Traced values ---------------------------------------------------------------------------

class TTracedValue {
 public:
  TTracedValue() = default;
  virtual ~TTracedValue() = default;
  TTracedValue(const TTracedValue&) = delete;
  TTracedValue& operator=(const TTracedValue&) = delete;

  virtual void SetName(std::string_view name) = 0;
  virtual std::string GetName() const = 0;
  virtual std::string GetText() const = 0;
  virtual void Reset() {}
  // Reads the figure afresh (a group refreshes its items).
  virtual void Refresh() {}
};

class TNamedTracedValue : public TTracedValue {
 public:
  explicit TNamedTracedValue(std::string_view name) { TNamedTracedValue::SetName(name); }
  void SetName(std::string_view name) override { Name = name; }
  std::string GetName() const override { return Name; }

  std::string Name;
};

class TIntegerTracedValue : public TNamedTracedValue {
 public:
  TIntegerTracedValue(std::string_view name, std::int32_t value)
      : TNamedTracedValue(name), Value(value) {}
  std::string GetText() const override { return std::to_string(Value); }

  std::int32_t Value = 0;
};

class TTracedValueGroup : public TNamedTracedValue {
 public:
  using TNamedTracedValue::TNamedTracedValue;
  // Name, text and CR LF of every item, run together.
  std::string GetText() const override;
  void Reset() override;
  void Refresh() override;

  // The group takes the value over.
  void Add(std::unique_ptr<TTracedValue> value);
  void AddInteger(std::string_view name, std::int32_t value);
  // The item leaves the group and is freed; nothing when it is not an item.
  void Remove(TTracedValue* value);
  int Count() const { return static_cast<int>(Items.size()); }
  // 1-based; an index outside the group raises.
  TTracedValue* ValueAt(int index) const;

  std::vector<std::unique_ptr<TTracedValue>> Items;
};

// A holder of a sorted list of texts.
struct TSimpleStatistic {
  TSimpleStatistic() { Lines.SetSorted(true); }
  plat::TStringList Lines;
};

}  // namespace kr
