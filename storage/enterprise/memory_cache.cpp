/*
 * Hands out record memory from one fixed block, with the heap as fallback, and maps ids to entry
 * numbers through paged tables. The block is a row of pieces whose headers link them in address
 * order; free pieces above 32 data bytes are also chained by size class in TRangeTable. Alloc
 * takes a piece from that chain and may split it, and Free merges it with free neighbours and puts
 * it back. Pieces are named by offsets from the block's start. Nothing here takes a lock, so calls
 * on one cache must not overlap.
 */
#include "storage/enterprise/memory_cache.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"

namespace kr {

namespace {

const TSysLog& DATLog() {
  static const TSysLog log{std::string(kDATLogName)};
  return log;
}

// Pieces of 32 data bytes and less are left out of the range table.
constexpr std::int64_t kSmallestRecorded = 32;

}  // namespace

// --- Range table -------------------------------------------------------------------------------

TChainItem TRangeTable::GetNext(TChainItem item) {
  // The chain links lie in the piece's own first 8 data bytes, next at 0 and previous at 4. They
  // are valid only while the piece is free, since a stored record overwrites them.
  return LoadLE32(Base + item);
}

void TRangeTable::SetNext(TChainItem item, TChainItem next) {
  StoreLE32(Base + item, static_cast<std::uint32_t>(next));
}

TChainItem TRangeTable::GetPrev(TChainItem item) {
  return LoadLE32(Base + item + 4);
}

void TRangeTable::SetPrev(TChainItem item, TChainItem prev) {
  StoreLE32(Base + item + 4, static_cast<std::uint32_t>(prev));
}

// Sizes from 32 to 511 get buckets 8 bytes wide: 40 to 47 give 40 / 8 - 1 = 4. Sizes below 32
// would fall through to 69 with the largest, so callers filter them out first.
int TRangeTable::BucketOf(std::int64_t size) {
  if (size >= 32 && size <= 511) return static_cast<int>(size / 8 - 1);
  if (size >= 512 && size <= 1023) return 64;
  if (size >= 1024 && size <= 2047) return 65;
  if (size >= 2048 && size <= 4095) return 66;
  if (size >= 4096 && size <= 8191) return 67;
  if (size >= 8192 && size <= 16383) return 68;
  return 69;
}

std::int64_t TRangeTable::PieceSize(std::uint32_t piece) const {
  // The piece's header lies just before its data; its first word is the next header's offset.
  const std::uint32_t header = piece - TCache::kHeaderSize;
  return static_cast<std::int64_t>(LoadLE32(Base + header)) - piece;
}

// Keeps a single chain ordered by bucket, where Heads marks the first piece of each. The new piece
// goes before the head of its own or the next filled bucket and becomes head itself: with only
// buckets 3 and 64 filled, a 40-byte piece (bucket 4) is linked before the head of 64.
void TRangeTable::AddFree(std::uint32_t piece, std::int64_t size) {
  if (size <= kSmallestRecorded) return;
  const int bucket = BucketOf(size);
  StoreLE32(Base + piece, 0);
  StoreLE32(Base + piece + 4, 0);
  TChainItem before = Heads[bucket];
  for (int b = bucket + 1; before == NilItem && b < BucketCount; ++b) before = Heads[b];
  InsertBefore(piece, before);
  Heads[bucket] = piece;
}

// The size must be the one the piece was added with, or the wrong bucket is searched, so callers
// remove a piece before changing its header links.
void TRangeTable::RemoveFree(std::uint32_t piece, std::int64_t size) {
  if (size <= kSmallestRecorded) return;
  const int bucket = BucketOf(size);
  if (Heads[bucket] == piece) {
    const TChainItem next = GetNext(piece);
    // The chain runs on into larger buckets, so the next piece becomes head only if it belongs to
    // this one; otherwise the bucket is now empty.
    Heads[bucket] = next != NilItem && BucketOf(PieceSize(static_cast<std::uint32_t>(next))) == bucket
                        ? next
                        : NilItem;
  }
  Remove(piece);
}

// Takes the first fit, not the best. A bucket's pieces may still be too small: a request for 600
// starts in bucket 64, passes over a 560-byte piece and may walk on into larger buckets. Requests
// under 32 start at the last bucket. 0 means no fit; it cannot be a piece, because a header
// precedes the data.
std::uint32_t TRangeTable::TakeFit(std::int64_t size) {
  int bucket = size < 32 ? BucketCount - 1 : BucketOf(size);
  while (bucket < BucketCount && Heads[bucket] == NilItem) ++bucket;
  if (bucket == BucketCount) return 0;
  TChainItem piece = Heads[bucket];
  while (piece != NilItem && PieceSize(static_cast<std::uint32_t>(piece)) < size)
    piece = GetNext(piece);
  if (piece == NilItem) return 0;
  const auto p = static_cast<std::uint32_t>(piece);
  RemoveFree(p, PieceSize(p));
  return p;
}

// --- Cache -------------------------------------------------------------------------------------

void TCache::TFreeDeleter::operator()(std::uint8_t* p) const noexcept { std::free(p); }

TCache::TCache() = default;

TCache::~TCache() = default;

std::uint32_t TCache::Next(std::uint32_t header) const { return LoadLE32(Block_.get() + header); }
std::uint32_t TCache::Prev(std::uint32_t header) const {
  return LoadLE32(Block_.get() + header + 4);
}
void TCache::SetNext(std::uint32_t header, std::uint32_t next) {
  StoreLE32(Block_.get() + header, next);
}
void TCache::SetPrev(std::uint32_t header, std::uint32_t prev) {
  StoreLE32(Block_.get() + header + 4, prev);
}
bool TCache::InUse(std::uint32_t header) const { return Block_.get()[header + 8] != 0; }
void TCache::SetInUse(std::uint32_t header, bool inUse) {
  Block_.get()[header + 8] = inUse ? 1 : 0;
}
// The size is not stored but measured up to the next header, so changing a next link resizes the
// piece.
std::int64_t TCache::DataSize(std::uint32_t header) const {
  return static_cast<std::int64_t>(Next(header)) - (header + kHeaderSize);
}

void TCache::Init(std::int64_t poolSize, std::int32_t poolLimit, TCacheReclaim reclaim,
                  void* reclaimData) {
  if (poolSize < 1 || poolSize > kMaxPoolSize)
    RaiseErrorFmt("Недопустимый размер кэша: %d", {static_cast<std::int64_t>(poolSize)});
  // Dropping the old pool makes addresses handed out from it invalid. The size check comes
  // earlier, so a bad size leaves the current pool intact.
  if (Initialised()) Done();
  std::int64_t size = (poolSize + 7) / 8 * 8;
  // Room for one piece header, the sentinel and a piece's links.
  if (size < 32) size = 32;
  auto* block = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(size), 1));
  if (!block) RaiseError("Не удалось выделить память кэша");
  Block_.reset(block);
  PoolSize = static_cast<std::int32_t>(size);
  PoolLimit = poolLimit;
  Reclaim = reclaim;
  ReclaimData = reclaimData;
  MinSplit = 16;
  // A header without data closes the block, giving the last piece a next offset to measure its
  // size by. Everything before it starts as one free piece; calloc has left the in-use bytes at 0.
  Last_ = static_cast<std::uint32_t>(PoolSize) - kHeaderSize;
  SetNext(0, Last_);
  SetPrev(0, kNone);
  SetNext(Last_, kNone);
  SetPrev(Last_, 0);
  Ranges = std::make_unique<TRangeTable>(block);
  Ranges->AddFree(kHeaderSize, DataSize(0));

  const std::string group(kCacheCounterGroup);
  TotalAllocated = CreateCounter("Всего выделено памяти", group, PoolSize);
  FreeStatic = CreateCounter("Свободная статическая память", group, PoolSize);
  UsedStatic = CreateCounter("Занятая статическая память", group, 0);
  UsedDynamic = CreateCounter("Занятая динамическая память", group, 0);
  StaticRefusals = CreateCounter("Количество отказов запросов стат памяти ", group, 0);
  FreeBlocks = CreateCounter("Количество блоков свободной памяти", group, 1);
  UsedBlocks = CreateCounter("Количество блоков занятой памяти", group, 0);
  TotalBlocks = CreateCounter("Общее количество блоков", group, 1);
}

void TCache::Done() {
  // The range table holds a raw pointer to the block, so it goes first.
  Ranges.reset();
  Block_.reset();
  Last_ = 0;
  TotalAllocated.reset();
  FreeStatic.reset();
  UsedStatic.reset();
  UsedDynamic.reset();
  StaticRefusals.reset();
  FreeBlocks.reset();
  UsedBlocks.reset();
  TotalBlocks.reset();
}

bool TCache::InPool(const void* address) const {
  const auto* p = static_cast<const std::uint8_t*>(address);
  const std::uint8_t* base = Block_.get();
  // Compared as integers: the address may belong to another allocation.
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const auto b = reinterpret_cast<std::uintptr_t>(base);
  return base && a >= b && a <= b + Last_;
}

// inPool works both ways: on entry it asks for the pool, on return it tells where the memory came
// from. When the pool is not asked for or not set up, heap memory is given and no counter moves;
// size 0 still yields a real address.
void* TCache::Alloc(bool& inPool, std::int32_t size) {
  if (size < 0 || static_cast<std::uint32_t>(size) > kMaxCellSize)
    RaiseErrorFmt("Недопустимый размер запроса памяти кэша: %d", {size});
  if (!inPool || !Initialised()) {
    inPool = false;
    void* p = std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1);
    if (!p) throw std::bad_alloc();
    return p;
  }
  // Rounds to the next multiple of 8 strictly above the size: 13 gives 16, 16 gives 24, 0 gives 8.
  const std::int32_t rounded = size + 8 - size % 8;
  std::uint32_t piece = Ranges->TakeFit(rounded);
  if (piece == 0 && Reclaim) {
    // Reclaim runs until it frees something in the pool or returns 0, so it must return 0 once it
    // has nothing left. After a pool release the fit is tried once more; if that fails, the
    // request goes to the heap.
    for (;;) {
      bool freedInPool = false;
      const std::int32_t freed = Reclaim(ReclaimData, freedInPool);
      if (freed == 0) break;
      if (freedInPool) {
        piece = Ranges->TakeFit(rounded);
        break;
      }
    }
  }
  if (piece == 0) {
    void* p = std::malloc(static_cast<std::size_t>(rounded));
    if (!p) throw std::bad_alloc();
    inPool = false;
    StaticRefusals->Add(1);
    UsedDynamic->Add(rounded);
    TotalAllocated->Add(rounded);
    return p;
  }
  const std::uint32_t header = piece - kHeaderSize;
  const std::int64_t available = DataSize(header);
  // With 200 available and 104 needed, the remaining 96 exceed 16 and are split off. With 120
  // available only 16 remain, so the whole piece is given out.
  const bool split = available - rounded > MinSplit;
  if (split) {
    const std::uint32_t added = piece + static_cast<std::uint32_t>(rounded);
    // The old next link is read before it is overwritten, and the links are complete before
    // AddFree, which needs the new piece's size.
    const std::uint32_t oldNext = Next(header);
    SetNext(added, oldNext);
    SetPrev(added, header);
    SetInUse(added, false);
    SetPrev(oldNext, added);
    SetNext(header, added);
    Ranges->AddFree(added + kHeaderSize, DataSize(added));
  }
  SetInUse(header, true);
  const auto s = static_cast<std::int32_t>(DataSize(header));
  UsedStatic->Add(s);
  FreeStatic->Sub(s);
  TotalAllocated->Add(s);
  if (split) {
    UsedBlocks->Add(1);
    TotalBlocks->Add(1);
  } else {
    FreeBlocks->Sub(1);
    UsedBlocks->Add(1);
  }
  inPool = true;
  return Block_.get() + piece;
}

void* TCache::AllocFor(std::int32_t size, bool& inPool) {
  inPool = PoolLimit >= size;
  return Alloc(inPool, size);
}

// Consumes the tree: the guard frees it on every way out, also when allocating or copying throws.
// The caller gets a packed copy.
PCellTree TCache::StoreTree(PCellTree& tree, bool& inPool) {
  struct TSourceFree {
    PCellTree& Tree;
    ~TSourceFree() { FreeCellTree(Tree); }
  } sourceFree{tree};
  inPool = false;
  if (!tree) return nullptr;
  const std::size_t size = CellTreePackedSize(tree);
  if (size > kMaxCellSize) RaiseError("Размер ячейки >8Mb");
  void* place = AllocFor(static_cast<std::int32_t>(size), inPool);
  try {
    CopyCellTreeTo(tree, place, size);
  } catch (...) {
    Free(place);
    throw;
  }
  return static_cast<PCellTree>(place);
}

// The caller keeps the tree here, and inPool alone asks for the pool, without the PoolLimit check.
PCellTree TCache::StoreTreeSized(bool& inPool, PConstCellTree tree, std::int32_t size) {
  if (!tree) RaiseError("Передан пустой указатель");
  void* place = Alloc(inPool, size);
  try {
    CopyCellTreeTo(tree, place, static_cast<std::size_t>(size));
  } catch (...) {
    Free(place);
    throw;
  }
  return static_cast<PCellTree>(place);
}

std::uint32_t TCache::CheckedHeaderOf(const void* address) const {
  const auto offset = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(address) -
                                                 Block_.get());
  // A data address handed out lies after a header whose links agree with its neighbours.
  const std::uint32_t header = offset - kHeaderSize;
  // The order of tests matters: a small offset makes the header wrap, so offset is tested before
  // header is used, and a next link is tested against Last_ before it is followed. A piece already
  // merged into its left neighbour fails here, because the piece after it no longer points back to
  // it.
  const bool wellFormed = offset >= kHeaderSize && offset < Last_ && Next(header) > header &&
                          Next(header) <= Last_ && Prev(Next(header)) == header &&
                          (header == 0 ? Prev(header) == kNone
                                       : Prev(header) < header && Next(Prev(header)) == header);
  if (!wellFormed) RaiseError("Неверный адрес памяти кэша");
  if (!InUse(header)) RaiseError("Повторное освобождение памяти кэша");
  return header;
}

void TCache::Free(void* address) {
  bool inPool;
  FreeReport(address, inPool);
}

void TCache::FreeReport(void* address, bool& inPool) {
  inPool = false;
  if (!address) return;
  if (!InPool(address)) {
    PCellTree tree = static_cast<PCellTree>(address);
    FreeCellTree(tree);
    return;
  }
  std::uint32_t header = CheckedHeaderOf(address);
  inPool = true;
  // A record changed in place keeps its new cells outside the piece; they go with it.
  ReleaseCellTreeOutsideCells(static_cast<PCellTree>(address));
  const auto s = static_cast<std::int32_t>(DataSize(header));
  UsedStatic->Sub(s);
  FreeStatic->Add(s);
  TotalAllocated->Sub(s);
  UsedBlocks->Sub(1);
  FreeBlocks->Add(1);

  const std::uint32_t next = Next(header);
  // The closing header is not marked in use either, so it is excluded by its offset. The neighbour
  // leaves the chain while DataSize still gives the size it was added with.
  if (next != Last_ && !InUse(next)) {
    Ranges->RemoveFree(next + kHeaderSize, DataSize(next));
    const std::uint32_t after = Next(next);
    SetNext(header, after);
    SetPrev(after, header);
    TotalBlocks->Sub(1);
    FreeBlocks->Sub(1);
  }
  // Merging both ways keeps free pieces from lying side by side. Freeing a piece between two free
  // ones takes FreeBlocks from 2 to 1 (+1, -1, -1) and TotalBlocks from 3 to 1.
  if (header != 0) {
    const std::uint32_t prev = Prev(header);
    if (!InUse(prev)) {
      Ranges->RemoveFree(prev + kHeaderSize, DataSize(prev));
      const std::uint32_t after = Next(header);
      SetNext(prev, after);
      SetPrev(after, prev);
      TotalBlocks->Sub(1);
      FreeBlocks->Sub(1);
      header = prev;
    }
  }
  SetInUse(header, false);
  // AddFree may write links over the first data bytes, so it comes after the record's outside
  // cells have been released.
  Ranges->AddFree(header + kHeaderSize, DataSize(header));
}

// --- Address table -----------------------------------------------------------------------------

std::int32_t TDAT::TEntryList::Get(std::uint32_t index) const {
  // Indexes start at 1. An index past the end, a missing page and an empty slot all give 0.
  if (index < 1 || index > Count) return 0;
  const std::uint32_t page = (index - 1) / kPageSize;
  if (page >= Pages.size() || !Pages[page]) return 0;
  return Pages[page][(index - 1) % kPageSize];
}

// The index must be at least 1, or index - 1 wraps; Put calls Grow first, which rejects 0. Index
// kPageSize + 1 lands in page 1, slot 0.
void TDAT::TEntryList::Set(std::uint32_t index, std::int32_t entry) {
  const std::uint32_t page = (index - 1) / kPageSize;
  const std::uint32_t slot = (index - 1) % kPageSize;
  if (page >= Pages.size()) {
    Pages.resize(page + 1);
    Filled.resize(page + 1, 0);
  }
  if (!Pages[page]) {
    if (entry == 0) return;
    Pages[page] = std::make_unique<std::int32_t[]>(kPageSize);
  }
  std::int32_t& place = Pages[page][slot];
  if (place == 0 && entry != 0) ++Filled[page];
  if (place != 0 && entry == 0) --Filled[page];
  place = entry;
  // A page without entries is freed, and the reference place dangles from here on.
  if (Filled[page] == 0) Pages[page].reset();
}

void TDAT::TEntryList::Clear() {
  Count = 0;
  Pages.clear();
  Filled.clear();
}

// Adds whole steps of kGrowStep: one for a gap of up to one step, otherwise step / kGrowStep + 1,
// so a gap of exactly two steps adds three. The 64-bit sum cannot wrap before it is checked.
void TDAT::TEntryList::Grow(std::uint32_t index) {
  if (index >= 1 && index <= Count) return;
  if (index < 1) RaiseError("Ошибка расширения DAT!");
  std::uint64_t step = static_cast<std::uint64_t>(index) - Count;
  step = step <= kGrowStep ? kGrowStep : (step / kGrowStep + 1) * kGrowStep;
  const std::uint64_t count = Count + step;
  // Ids of both kinds have indexes below 2^30, so the count stays far below 2^32.
  if (count > 0xFFFFFFFFull || index > count) RaiseError("Ошибка расширения DAT!");
  Count = static_cast<std::uint32_t>(count);
  // Only the page directory grows; pages are made when an entry is set.
  const std::size_t pages = (Count + kPageSize - 1) / kPageSize;
  Pages.reserve(pages);
  Filled.reserve(pages);
}

TDAT::TDAT() = default;
TDAT::~TDAT() = default;

void TDAT::Init() {
  Objects_.Clear();
  Lists_.Clear();
  Objects_.Grow(kGrowStep);
  Lists_.Grow(kGrowStep);
}

void TDAT::Clear() {
  Objects_.Clear();
  Lists_.Clear();
}

std::int32_t TDAT::Get(TObjId id) const { return ListOf(id).Get(IdIndex(id)); }

// An entry of 0 removes what was stored for the id.
void TDAT::Put(TObjId id, std::int32_t entry) {
  TEntryList& list = ListOf(id);
  const std::uint32_t index = IdIndex(id);
  list.Grow(index);
  list.Set(index, entry);
}

// Logs the entries that are still non-zero, so it has to run before Clear. A failed write is
// swallowed, and the remaining entries still get their lines.
void TDAT::ReportLeftovers() const {
  auto report = [](const TEntryList& list, const char* format) {
    for (std::size_t page = 0; page < list.Pages.size(); ++page) {
      if (!list.Pages[page]) continue;
      for (std::uint32_t slot = 0; slot < kPageSize; ++slot) {
        const std::int32_t entry = list.Pages[page][slot];
        if (entry == 0) continue;
        // Undoes the page and slot split made in Set, giving the 1-based index within its list.
        const auto index = static_cast<std::int32_t>(page * kPageSize + slot + 1);
        try {
          DATLog().WriteFmt(format, {index, entry});
        } catch (...) {
        }
      }
    }
  };
  report(Objects_, "В ячейке DAT Objs %d остался указатель на ячейку %d");
  report(Lists_, "В ячейке DAT Lists %d остался указатель на ячейку %d");
}

}  // namespace kr
