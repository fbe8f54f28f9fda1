// The memory cache of the enterprise object service, and the cell address table.
//
// TCache keeps the packed cell trees of objects held in memory in one block allocated at Init and
// carved into pieces. Each piece has a 9-byte header followed by its data:
//
//   offset 0   u32  block offset of the next piece's header (0xFFFFFFFF: none)
//   offset 4   u32  block offset of the previous piece's header (0xFFFFFFFF for the first)
//   offset 8   u8   1 in use, 0 free
//   offset 9   ...  data; its size is the distance to the next piece's header
//
// The block ends with a sentinel header (its last 9 bytes, next = none) that is never handed out.
// While a piece is free, the first 8 bytes of its data hold the range table's links (u32 block
// offsets of the next and previous free pieces' data, 0 = none). Offsets instead of addresses
// keep the 9-byte header whatever the pointer width; the block is at most 1 GB.
//
// Free pieces are found through TRangeTable: one chain of all free pieces ordered by 70 size
// buckets, with the head of each bucket. A request that does not fit asks the owner to evict
// unused objects and, failing that, takes heap memory. Neither structure locks: the owner (the
// access table) serialises every call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/containers/root_object.h"
#include "storage/base/counters_chains.h"
#include "storage/store/store_interface.h"

namespace kr {

inline constexpr std::string_view kDATLogName = "DATManager_new";
inline constexpr std::string_view kCacheCounterGroup = "Кэш";

// The free pieces of a cache block. Items are the block offsets of the pieces' data.
class TRangeTable : public TCustomTwoChainEx {
 public:
  static constexpr int BucketCount = 70;

  explicit TRangeTable(std::uint8_t* base) : TCustomTwoChainEx(0), Base(base) { Heads.fill(0); }

  TChainItem GetNext(TChainItem item) override;
  void SetNext(TChainItem item, TChainItem next) override;
  TChainItem GetPrev(TChainItem item) override;
  void SetPrev(TChainItem item, TChainItem prev) override;

  // 32..511: size div 8 - 1; 512..1023: 64; 1024..2047: 65; 2048..4095: 66; 4096..8191: 67;
  // 8192..16383: 68; anything else: 69.
  static int BucketOf(std::int64_t size);

  // Records a free piece (its data offset) of the data size; sizes of 32 and below are not
  // recorded.
  void AddFree(std::uint32_t piece, std::int64_t size);
  void RemoveFree(std::uint32_t piece, std::int64_t size);
  // The first free piece of at least `size` bytes from the size's bucket upwards, taken out of
  // the table; its data offset, or 0 when none fits.
  std::uint32_t TakeFit(std::int64_t size);

  // The data size of the piece whose data starts at the offset.
  std::int64_t PieceSize(std::uint32_t piece) const;

  std::uint8_t* Base;
  std::array<TChainItem, BucketCount> Heads;
};

// The eviction callback: frees one unused object's record through FreeReport and gives its size
// (0 when there was nothing to free); inPool tells whether the record lay in the block.
using TCacheReclaim = std::int32_t (*)(void* reclaimData, bool& inPool);

class TCache : public TObject {
 public:
  static constexpr std::uint32_t kHeaderSize = 9;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // The largest block: the configured cache size is at most 1 GB.
  static constexpr std::int64_t kMaxPoolSize = 0x40000000;

  TCache();
  ~TCache() override;
  TCache(const TCache&) = delete;
  TCache& operator=(const TCache&) = delete;

  // Allocates the zero-filled block of poolSize bytes rounded up to a multiple of 8 (at least
  // 32, at most kMaxPoolSize; a size outside 1..kMaxPoolSize raises) and the eight counters.
  // Requests above poolLimit never use the block. An initialised cache is done first.
  void Init(std::int64_t poolSize, std::int32_t poolLimit, TCacheReclaim reclaim,
            void* reclaimData);
  // Frees the block, the range table and the counters.
  void Done();
  bool Initialised() const { return Block_ != nullptr; }

  // inPool false on entry: plain heap memory of `size` bytes, no statistics. Otherwise a piece
  // of the block (size rounded up to the next multiple of 8 above it), evicting unused objects
  // when nothing fits, else heap memory (inPool false on return). A size outside
  // 0..0x800000 raises.
  void* Alloc(bool& inPool, std::int32_t size);
  // inPool := PoolLimit >= size, then Alloc.
  void* AllocFor(std::int32_t size, bool& inPool);
  // A packed copy of the tree in cache memory; the source tree is freed in every case.
  PCellTree StoreTree(PCellTree& tree, bool& inPool);
  // Alloc of `size` bytes and a packed copy of the tree in it; the source stays the caller's.
  PCellTree StoreTreeSized(bool& inPool, PConstCellTree tree, std::int32_t size);
  // Gives memory back: a piece of the block, or heap memory freed as a cell tree. A piece that is
  // not in use raises "Повторное освобождение памяти кэша" and changes nothing.
  void Free(void* address);
  void FreeReport(void* address, bool& inPool);

  // True when the address lies inside the block.
  bool InPool(const void* address) const;

  std::int32_t PoolSize = 0;
  std::int32_t MinSplit = 16;
  std::int32_t PoolLimit = 0;
  TCacheReclaim Reclaim = nullptr;
  void* ReclaimData = nullptr;
  std::unique_ptr<TRangeTable> Ranges;

  // Statistics, group "Кэш"; nil until Init.
  std::unique_ptr<TCounter> TotalAllocated;   // "Всего выделено памяти"
  std::unique_ptr<TCounter> FreeStatic;       // "Свободная статическая память"
  std::unique_ptr<TCounter> UsedStatic;       // "Занятая статическая память"
  std::unique_ptr<TCounter> UsedDynamic;      // "Занятая динамическая память"
  std::unique_ptr<TCounter> StaticRefusals;   // "Количество отказов запросов стат памяти "
  std::unique_ptr<TCounter> FreeBlocks;       // "Количество блоков свободной памяти"
  std::unique_ptr<TCounter> UsedBlocks;       // "Количество блоков занятой памяти"
  std::unique_ptr<TCounter> TotalBlocks;      // "Общее количество блоков"

 private:
  std::uint32_t Next(std::uint32_t header) const;
  std::uint32_t Prev(std::uint32_t header) const;
  void SetNext(std::uint32_t header, std::uint32_t next);
  void SetPrev(std::uint32_t header, std::uint32_t prev);
  bool InUse(std::uint32_t header) const;
  void SetInUse(std::uint32_t header, bool inUse);
  std::int64_t DataSize(std::uint32_t header) const;
  // The header of a piece handed out, checked; raises for an address that is not one.
  std::uint32_t CheckedHeaderOf(const void* address) const;

  struct TFreeDeleter {
    void operator()(std::uint8_t* p) const noexcept;
  };
  std::unique_ptr<std::uint8_t, TFreeDeleter> Block_;
  std::uint32_t Last_ = 0;  // the sentinel's header offset
};

// The cell address table: object and list ids to the index of the access cell that holds them
// in memory (0 = not in memory). Entries are kept in pages made on first use and dropped when
// empty, so sparse ids cost memory only for the entries that are set.
class TDAT : public TObject {
 public:
  static constexpr std::uint32_t kGrowStep = 100000;
  static constexpr std::uint32_t kPageSize = 4096;

  TDAT();
  ~TDAT() override;
  TDAT(const TDAT&) = delete;
  TDAT& operator=(const TDAT&) = delete;

  // Both lists emptied and grown to 100000 nil entries.
  void Init();
  // Both lists emptied.
  void Clear();
  // The entry of the id; 0 also for an index outside its list.
  std::int32_t Get(TObjId id) const;
  // Grows the id's list as needed (see Grow), then sets the entry.
  void Put(TObjId id, std::int32_t entry);
  // Logs every entry still set: "В ячейке DAT Objs %d остался указатель на ячейку %d", then the
  // same for lists.
  void ReportLeftovers() const;

  std::uint32_t ObjectCount() const { return Objects_.Count; }
  std::uint32_t ListCount() const { return Lists_.Count; }

 private:
  struct TEntryList {
    std::uint32_t Count = 0;
    std::vector<std::unique_ptr<std::int32_t[]>> Pages;
    std::vector<std::uint32_t> Filled;  // entries set per page
    std::int32_t Get(std::uint32_t index) const;
    void Set(std::uint32_t index, std::int32_t entry);
    void Clear();
    // Nothing when 1 <= index <= Count; else the count grows by index - Count raised to a whole
    // number of grow steps (one step at least); an index still outside raises
    // "Ошибка расширения DAT!".
    void Grow(std::uint32_t index);
  };
  TEntryList& ListOf(TObjId id) { return IdKind(id) == kObjectIdKind ? Objects_ : Lists_; }
  const TEntryList& ListOf(TObjId id) const { return IdKind(id) == kObjectIdKind ? Objects_ : Lists_; }

  TEntryList Objects_;
  TEntryList Lists_;
};

}  // namespace kr
