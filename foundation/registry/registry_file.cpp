/*
 * Keeps a registry in a memory-mapped file: a header with signature, version and root reference,
 * followed by a heap. TMemMgr hands out heap blocks from a free list sorted by offset, and asks
 * TRegistryFile to enlarge the mapping when none fits. A key is a chain of fixed-size blocks of
 * entries, and each entry refers to its name and data. References are heap offsets, because the
 * mapping may move when it grows. Open checks an existing file's heap first and then its key tree,
 * before the heap is attached for use.
 */
#include "foundation/registry/registry_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "platform/file.h"

namespace kr {

ERegistry::~ERegistry() = default;

namespace {

// The word at offset 0 is the head of the free list, so 0 is free to mean "none" in every link.
constexpr std::uint32_t kFirstBlock = 4;  // heap offset of the first block header

std::string Num(std::uint64_t value) { return std::to_string(value); }

}  // namespace

// --- TMemMgr -------------------------------------------------------------------------------

std::uint8_t* TMemMgr::Bytes(std::uint64_t offset, std::uint64_t count) const {
  // Subtracting avoids an overflow in offset + count. With a heap of 100 bytes, offset 96 and
  // count 8 fail because 8 > 4.
  if (Base_ == nullptr || offset > Size_ || count > Size_ - offset) return nullptr;
  return Base_ + offset;
}

std::uint32_t TMemMgr::Get(std::uint64_t offset) const {
  const std::uint8_t* p = Bytes(offset, 4);
  // An offset out of range reads as 0, which the chain walks take as the end.
  return p != nullptr ? LoadLE32(p) : 0;
}

void TMemMgr::Put(std::uint64_t offset, std::uint32_t value) {
  if (std::uint8_t* p = Bytes(offset, 4)) StoreLE32(p, value);
}

// Makes the whole heap one free block. A free block starts with two words: the offset of the next
// free block and its own size, header included. A heap of 1000 bytes gets head 4, next 0 and size
// 996.
void TMemMgr::InitHeap() {
  if (Size_ < kFirstBlock + kBlockHeaderSize) return;
  Put(0, kFirstBlock);
  Put(kFirstBlock, 0);
  Put(kFirstBlock + 4, Size_ - kFirstBlock);
}

bool TMemMgr::GrowTo(std::uint64_t heapSize) {
  if (!Grow_ || heapSize > kRegMaxHeapSize) return false;
  std::uint8_t* base = nullptr;
  std::uint32_t size = 0;
  // Base_ and Size_ change only after the callback's answer is accepted. The base may be a new
  // address, so a pointer got from Bytes before a growth must not be used after it.
  if (!Grow_(heapSize, base, size) || base == nullptr || size < heapSize) return false;
  Base_ = base;
  Size_ = size;
  return true;
}

// Returns the offset of the data, just after the block's header, or 0 on failure. A used block's
// two header words are its full size and the size asked for.
std::uint32_t TMemMgr::Alloc(std::uint32_t size) {
  // The sum is taken in 64 bits: a size near 2^32 must not wrap into a small block.
  const std::uint64_t need = std::uint64_t{size} + kBlockHeaderSize;
  if (Base_ == nullptr || need > kRegMaxHeapSize - kFirstBlock) return 0;

  // First fit; `link` is the offset of the word that points at `cur` (0: the list head).
  std::uint32_t link = 0;
  std::uint32_t cur = Get(0);
  while (cur != 0) {
    if (cur < kFirstBlock || Bytes(cur, kBlockHeaderSize) == nullptr) return 0;
    if (Get(cur + 4) >= need) break;
    const std::uint32_t next = Get(cur);
    // Leaves `cur` on the last free block when nothing fits; the growth below needs it.
    if (next == 0) break;
    if (next <= cur) return 0;  // a sorted list only goes up; anything else is damage
    link = cur;
    cur = next;
  }

  if (cur == 0 || Get(cur + 4) < need) {
    const std::uint32_t oldSize = Size_;
    // With a heap of 1000, a last free block at 900 of size 100 and a need of 140, the heap must
    // reach 1040. The callback may give more, so the block's size is taken from the new Size_.
    if (cur != 0 && std::uint64_t{cur} + Get(cur + 4) == oldSize) {
      // The last free block ends the heap: grow it in place.
      if (!GrowTo(std::uint64_t{oldSize} + need - Get(cur + 4))) return 0;
      Put(cur + 4, Size_ - cur);
    } else {
      if (!GrowTo(std::uint64_t{oldSize} + need)) return 0;
      // The added space becomes a free block of its own. It lies behind all others, so appending
      // it keeps the list sorted; with an empty list, `link` is still 0 and the head is set.
      Put(oldSize, 0);
      Put(oldSize + 4, Size_ - oldSize);
      if (cur != 0) {
        Put(cur, oldSize);
        link = cur;
      }
      Put(link, oldSize);
      cur = oldSize;
    }
  }

  const std::uint32_t blockSize = Get(cur + 4);
  const std::uint32_t next = Get(cur);
  std::uint32_t usedSize;
  // A remainder too small for a header cannot be a free block, so it stays with the used one: a
  // need of 24 from a block of 28 leaves 4 spare bytes. Release and WalkHeap accept up to 7 such
  // bytes.
  if (blockSize - need < kBlockHeaderSize) {
    Put(link, next);
    usedSize = blockSize;
  } else {
    // The front is used and the tail takes its place in the list. Taking 24 bytes from a free
    // block of 100 at offset 4 leaves a free block of 76 at 28.
    const std::uint32_t rest = cur + static_cast<std::uint32_t>(need);
    Put(rest, next);
    Put(rest + 4, blockSize - static_cast<std::uint32_t>(need));
    Put(link, rest);
    usedSize = static_cast<std::uint32_t>(need);
  }
  // Written last, because these words overwrite the free block's link and size, which were read
  // above.
  Put(cur, usedSize);
  Put(cur + 4, size);
  return cur + kBlockHeaderSize;
}

// Makes every test before the first write, so a false answer leaves the heap unchanged.
bool TMemMgr::Release(std::uint32_t ref) {
  if (ref < kFirstBlock + kBlockHeaderSize ||
      Bytes(ref - kBlockHeaderSize, kBlockHeaderSize) == nullptr) {
    return false;
  }
  const std::uint32_t header = ref - kBlockHeaderSize;
  const std::uint32_t blockSize = Get(header);
  const std::uint32_t requested = Get(header + 4);
  // A used block's two sizes must agree to within the spare bytes Alloc can leave. Most stray
  // references fail here, as does a freed block whose words do not fit this pattern.
  if (std::uint64_t{requested} + kBlockHeaderSize > blockSize ||
      blockSize - requested - kBlockHeaderSize > 7 || Bytes(header, blockSize) == nullptr) {
    return false;
  }
  const std::uint32_t end = header + blockSize;

  // The free blocks before this one; `cur` ends as the first free block after it.
  std::uint32_t lastBefore = 0;
  std::uint32_t cur = Get(0);
  while (cur != 0 && cur < header) {
    if (cur < kFirstBlock || Bytes(cur, kBlockHeaderSize) == nullptr) return false;
    if (std::uint64_t{cur} + Get(cur + 4) > header) return false;  // overlaps: not a used block
    lastBefore = cur;
    const std::uint32_t next = Get(cur);
    if (next != 0 && next <= cur) return false;
    cur = next;
  }
  if (cur != 0 && cur < end) return false;  // already free, or overlapped by a free block

  // Merging with neighbours keeps two free blocks from touching, a rule WalkHeap tests. Freeing
  // 44..68 between free blocks 4..44 and 68..100 gives one free block at 4 of size 40 + 24 + 32 =
  // 96.
  const bool left = lastBefore != 0 && lastBefore + Get(lastBefore + 4) == header;
  const bool right = cur != 0 && cur == end;
  if (left && right) {
    Put(lastBefore + 4, Get(lastBefore + 4) + blockSize + Get(cur + 4));
    Put(lastBefore, Get(cur));
  } else if (left) {
    Put(lastBefore + 4, Get(lastBefore + 4) + blockSize);
  } else if (right) {
    Put(header, Get(cur));
    Put(header + 4, blockSize + Get(cur + 4));
    // With no free block before it, lastBefore is 0, and the write sets the list head.
    Put(lastBefore, header);
  } else {
    Put(header, cur);
    Put(header + 4, blockSize);
    Put(lastBefore, header);
  }
  return true;
}

std::uint32_t TMemMgr::RequestedSize(std::uint32_t ref) const {
  if (ref < kFirstBlock + kBlockHeaderSize) return 0;
  // The second header word, directly before the data.
  return Get(ref - 4);
}

std::uint8_t* TMemMgr::DataAt(std::uint32_t ref) const {
  if (ref < kFirstBlock + kBlockHeaderSize) return nullptr;
  return Bytes(ref, 0);
}

TFreeStatistics TMemMgr::FreeStatistics() const {
  TFreeStatistics stats;
  std::uint64_t freeBytes = 0;
  std::uint32_t cur = Get(0);
  // Stops at a bad or non-rising link instead of looping, so a damaged list gives partial figures.
  while (cur != 0 && Bytes(cur, kBlockHeaderSize) != nullptr) {
    ++stats.FreeBlocks;
    freeBytes += Get(cur + 4);
    const std::uint32_t next = Get(cur);
    if (next <= cur) break;
    cur = next;
  }
  stats.FreeBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(freeBytes, Size_));
  // Counts headers and spare bytes as used, but not the list head: 1000 bytes of heap with 596
  // free give 400.
  stats.UsedBytes =
      Size_ >= kFirstBlock + stats.FreeBytes ? Size_ - stats.FreeBytes - kFirstBlock : 0;
  return stats;
}

std::uint32_t TMemMgr::UsedBytes() const { return FreeStatistics().UsedBytes; }

namespace {

// The heap walk behind CheckHeap and the open check: the reason of the first fault (empty when
// sound), the used block headers in order when asked for.
std::string WalkHeap(const TMemMgr& heap, std::uint32_t* usedCount,
                     std::vector<std::uint32_t>* usedHeaders) {
  // Goes from block to block by size, from the first to the end of the heap. Nothing in a block
  // says whether it is free, so the free list decides: a block at `expectedFree` is read as free,
  // any other as used.
  const std::uint32_t size = heap.HeapSize();
  if (heap.Bytes(0, kFirstBlock) == nullptr) return "куча отсутствует";
  std::uint32_t expectedFree = heap.Get(0);
  if (expectedFree != 0 && expectedFree < kFirstBlock) {
    return "неверное начало списка свободных блоков " + Num(expectedFree);
  }
  std::uint32_t used = 0;
  std::uint64_t offset = kFirstBlock;
  while (offset < size) {
    if (heap.OnProgress) heap.OnProgress(static_cast<std::uint32_t>(offset), size);
    if (offset + kBlockHeaderSize > size) {
      return "блок кучи по смещению " + Num(offset) + " выходит за конец файла";
    }
    const std::uint32_t at = static_cast<std::uint32_t>(offset);
    std::uint32_t blockSize;
    if (at == expectedFree) {
      const std::uint32_t next = heap.Get(at);
      blockSize = heap.Get(at + 4);
      if (blockSize < kBlockHeaderSize) {
        return "неверный размер свободного блока кучи по смещению " + Num(at);
      }
      // The next free block must leave room for at least one used block's header in between, since
      // touching free blocks would have been merged. It must also have its own header inside the
      // heap.
      if ((next != 0 && next < std::uint64_t{at} + blockSize + kBlockHeaderSize) ||
          (size < kBlockHeaderSize || next > size - kBlockHeaderSize)) {
        return "неверная ссылка свободного блока кучи по смещению " + Num(at);
      }
      expectedFree = next;
    } else {
      blockSize = heap.Get(at);
      const std::uint32_t requested = heap.Get(at + 4);
      if (blockSize < kBlockHeaderSize || std::uint64_t{requested} + kBlockHeaderSize > blockSize ||
          blockSize - requested - kBlockHeaderSize > 7) {
        return "неверный размер блока кучи по смещению " + Num(at);
      }
      ++used;
      if (usedHeaders != nullptr) usedHeaders->push_back(at);
    }
    offset += blockSize;
    if (offset > size) return "блок кучи по смещению " + Num(at) + " выходит за конец файла";
  }
  if (heap.OnProgress) heap.OnProgress(size, size);
  // A list entry that was never met at the start of a block is still waiting here.
  if (expectedFree != 0) {
    return "список свободных блоков указывает внутрь блока (" + Num(expectedFree) + ")";
  }
  if (usedCount != nullptr) *usedCount = used;
  return {};
}

}  // namespace

bool TMemMgr::CheckHeap(std::uint32_t* usedBlocks) const {
  return WalkHeap(*this, usedBlocks, nullptr).empty();
}

// --- Key blocks ------------------------------------------------------------------------------

namespace {

std::uint32_t EntryOffset(TEntryPlace place) {
  return place.Block + kKeyBlockEntries + kRegEntrySize * place.Index;
}

// Chains are walked at most this often, so that damage that slipped past the open check (or a
// stale place) can never loop.
std::uint64_t ChainLimit(const TMemMgr& heap) {
  // No chain can have more blocks than fit into the heap, so a longer walk means a loop.
  return heap.HeapSize() / (kKeyBlockSize + kBlockHeaderSize) + 1;
}

bool NameEquals(const TMemMgr& heap, std::uint32_t ref, std::string_view name) {
  const std::uint32_t n = heap.RequestedSize(ref);
  // The stored size counts the closing zero. Requiring name.size() < n keeps both the comparison
  // and the test for the zero inside the block; that test makes "ab" differ from a stored "abc".
  const std::uint8_t* p = heap.Bytes(ref, n);
  return p != nullptr && name.size() < n && std::memcmp(p, name.data(), name.size()) == 0 &&
         p[name.size()] == 0;
}

}  // namespace

std::uint32_t NewKeyBlock(TMemMgr& heap) {
  const std::uint32_t ref = heap.Alloc(kKeyBlockSize);
  if (ref != 0) {
    // Zeros make a valid empty block: no previous block, no next block and a count of 0. Alloc
    // does not clear reused space.
    if (std::uint8_t* p = heap.Bytes(ref, kKeyBlockSize)) std::memset(p, 0, kKeyBlockSize);
  }
  return ref;
}

std::uint32_t KeyBlockPrev(const TMemMgr& heap, std::uint32_t block) { return heap.Get(block); }
std::uint32_t KeyBlockNext(const TMemMgr& heap, std::uint32_t block) {
  return heap.Get(std::uint64_t{block} + 4);
}
std::uint32_t KeyBlockCount(const TMemMgr& heap, std::uint32_t block) {
  // The clamp keeps a damaged count from leading readers past the last slot.
  return std::min(heap.Get(std::uint64_t{block} + 8), kKeyBlockCapacity);
}

TRegEntry GetEntry(const TMemMgr& heap, TEntryPlace place) {
  const std::uint64_t at = EntryOffset(place);
  // The four words of an entry, in the order SetEntry writes them.
  return {heap.Get(at), heap.Get(at + 4), heap.Get(at + 8), heap.Get(at + 12)};
}

void SetEntry(TMemMgr& heap, TEntryPlace place, const TRegEntry& entry) {
  const std::uint64_t at = EntryOffset(place);
  heap.Put(at, entry.Kind);
  heap.Put(at + 4, entry.Name);
  heap.Put(at + 8, entry.Tag);
  heap.Put(at + 12, entry.Data);
}

std::string NameAt(const TMemMgr& heap, std::uint32_t ref) {
  const std::uint32_t n = heap.RequestedSize(ref);
  const std::uint8_t* p = heap.Bytes(ref, n);
  // Without a zero in the block, the whole block is the name.
  if (p == nullptr || ref == 0) return {};
  const void* zero = std::memchr(p, 0, n);
  return std::string(reinterpret_cast<const char*>(p),
                     zero != nullptr ? static_cast<const std::uint8_t*>(zero) - p : n);
}

// Names are compared for equality only; under the system collation two names are equal exactly
// when they are the same text (its ties are broken byte-wise), so the bytes are compared.
bool FindEntry(const TMemMgr& heap, std::uint32_t firstBlock, std::string_view name,
               TEntryPlace& place) {
  std::uint64_t limit = ChainLimit(heap);
  for (std::uint32_t block = firstBlock; block != 0 && limit-- > 0;
       block = KeyBlockNext(heap, block)) {
    const std::uint32_t count = KeyBlockCount(heap, block);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (NameEquals(heap, GetEntry(heap, {block, i}).Name, name)) {
        place = {block, i};
        return true;
      }
    }
  }
  return false;
}

bool FirstEntry(const TMemMgr& heap, std::uint32_t firstBlock, TEntryPlace& place) {
  std::uint64_t limit = ChainLimit(heap);
  for (std::uint32_t block = firstBlock; block != 0 && limit-- > 0;
       block = KeyBlockNext(heap, block)) {
    // Empty blocks are passed over: a key's first block stays in the chain when its entries are
    // gone, while later blocks may still hold some.
    if (KeyBlockCount(heap, block) > 0) {
      place = {block, 0};
      return true;
    }
  }
  return false;
}

bool AddEntry(TMemMgr& heap, std::uint32_t firstBlock, const TRegEntry& entry,
              std::string_view name, TEntryPlace* place) {
  // The size limit also keeps the 32-bit size + 1 below from wrapping.
  if (firstBlock == 0 || name.size() >= kRegMaxHeapSize) return false;
  std::uint32_t target = 0;
  std::uint32_t last = 0;
  std::uint64_t limit = ChainLimit(heap);
  for (std::uint32_t block = firstBlock; block != 0; block = KeyBlockNext(heap, block)) {
    if (limit-- == 0) return false;
    // Takes the first block with a free slot, so gaps left by RemoveEntry are filled before the
    // chain grows. Otherwise `last` ends as the block to append to.
    if (KeyBlockCount(heap, block) < kKeyBlockCapacity) {
      target = block;
      break;
    }
    last = block;
  }

  const std::uint32_t nameSize = static_cast<std::uint32_t>(name.size()) + 1;
  // The name is stored before the chain is touched, so a failure here changes nothing.
  const std::uint32_t nameRef = heap.Alloc(nameSize);
  if (nameRef == 0) return false;
  // Fetched after Alloc, which may have moved the heap, and not used after NewKeyBlock, which may
  // move it again.
  std::uint8_t* p = heap.Bytes(nameRef, nameSize);
  std::memcpy(p, name.data(), name.size());
  p[name.size()] = 0;

  if (target == 0) {
    target = NewKeyBlock(heap);
    if (target == 0) {
      heap.Release(nameRef);
      return false;
    }
    // Linked both ways only once both allocations have succeeded.
    heap.Put(target, last);
    heap.Put(std::uint64_t{last} + 4, target);
  }
  const std::uint32_t index = KeyBlockCount(heap, target);
  // The caller's entry.Name is ignored in favour of the new copy. The count goes up after the slot
  // is filled.
  SetEntry(heap, {target, index}, {entry.Kind, nameRef, entry.Tag, entry.Data});
  heap.Put(std::uint64_t{target} + 8, index + 1);
  if (place != nullptr) *place = {target, index};
  return true;
}

bool RemoveEntry(TMemMgr& heap, TEntryPlace place) {
  const std::uint32_t count = KeyBlockCount(heap, place.Block);
  if (place.Index >= count) return false;
  // Frees the name alone; the entry's data block is left to the caller, who must read its
  // reference before this call.
  if (!heap.Release(GetEntry(heap, place).Name)) return false;
  std::uint8_t* slots =
      heap.Bytes(std::uint64_t{place.Block} + kKeyBlockEntries, kRegEntrySize * kKeyBlockCapacity);
  if (slots == nullptr) return false;
  // Closes the gap and keeps the order: removing index 1 of 5 moves three entries down. A place
  // noted earlier for a later entry of this block is off by one afterwards.
  std::memmove(slots + kRegEntrySize * place.Index, slots + kRegEntrySize * (place.Index + 1),
               kRegEntrySize * (count - 1 - place.Index));
  heap.Put(std::uint64_t{place.Block} + 8, count - 1);

  const std::uint32_t prev = KeyBlockPrev(heap, place.Block);
  // An emptied block is unlinked and freed, except the first of the chain: its reference is the
  // one by which the parent entry or the file header knows the key.
  if (count == 1 && prev != 0) {
    const std::uint32_t next = KeyBlockNext(heap, place.Block);
    heap.Put(std::uint64_t{prev} + 4, next);
    if (next != 0) heap.Put(next, prev);
    return heap.Release(place.Block);
  }
  return true;
}

// --- The open check ------------------------------------------------------------------------

namespace {

// The key tree over the used blocks of a sound heap: every reference names the data of a used
// block of the right size, and no block is used twice (which also rules out loops).
class TTreeCheck {
 public:
  // The headers must be in ascending order, as WalkHeap collects them, because Claim searches them
  // by halves.
  TTreeCheck(const TMemMgr& heap, std::vector<std::uint32_t> usedHeaders)
      : Heap_(heap), Used_(std::move(usedHeaders)), Claimed_(Used_.size(), 0) {}

  std::string Run(std::uint32_t root) {
    // No root yet is sound; Open makes one.
    if (root == 0) return {};
    if (!Claim(root, "корневой ключ") || !KeyBlockSized(root)) return Fault_;
    // Keys still to visit wait in this list rather than on the call stack, so deeply nested keys
    // cannot exhaust it.
    std::vector<std::uint32_t> keys{root};
    while (!keys.empty()) {
      const std::uint32_t first = keys.back();
      keys.pop_back();
      std::uint32_t prev = 0;
      for (std::uint32_t block = first; block != 0; block = KeyBlockNext(Heap_, block)) {
        // The first block was already claimed, as the root or through its parent's entry; claiming
        // it again would report a double use. A chain that loops back is caught by the claim.
        if (block != first && (!Claim(block, "блок ключа") || !KeyBlockSized(block))) {
          return Fault_;
        }
        if (KeyBlockPrev(Heap_, block) != prev) {
          return "неверная цепочка блоков ключа по ссылке " + Num(block);
        }
        // Read directly, because KeyBlockCount would clamp an excessive count and hide the damage.
        const std::uint32_t count = Heap_.Get(std::uint64_t{block} + 8);
        if (count > kKeyBlockCapacity) return "неверное число записей в блоке ключа " + Num(block);
        for (std::uint32_t i = 0; i < count; ++i) {
          const TRegEntry entry = GetEntry(Heap_, {block, i});
          const std::uint32_t kind = entry.Kind & kRegKindMask;
          const bool link = (entry.Kind & kRegLinkMark) != 0;
          // No bits outside the kind and the link mark are allowed, and the mark may stand only on
          // a key.
          if ((entry.Kind & ~(kRegKindMask | kRegLinkMark)) != 0 || kind < kRegKindCell ||
              kind > kRegKindKey || (link && kind != kRegKindKey)) {
            return "неизвестный тип значения в блоке ключа " + Num(block);
          }
          if (!Claim(entry.Name, "имя значения")) return Fault_;
          const std::uint32_t nameSize = Heap_.RequestedSize(entry.Name);
          const std::uint8_t* nameBytes = Heap_.Bytes(entry.Name, nameSize);
          // The last byte must be the zero that AddEntry writes there.
          if (nameSize == 0 || nameBytes == nullptr || nameBytes[nameSize - 1] != 0) {
            return "неверное имя значения по ссылке " + Num(entry.Name);
          }
          if (!Claim(entry.Data, "данные значения")) return Fault_;
          if (kind == kRegKindInteger && Heap_.RequestedSize(entry.Data) != 4) {
            return "неверный размер целого значения по ссылке " + Num(entry.Data);
          }
          // A link's data block is claimed like any other, but it is not checked or walked as a
          // key.
          if (kind == kRegKindKey && !link) {
            if (!KeyBlockSized(entry.Data)) return Fault_;
            keys.push_back(entry.Data);
          }
        }
        prev = block;
      }
    }
    return {};
  }

 private:
  bool Claim(std::uint32_t ref, const char* what) {
    const auto it = ref >= kFirstBlock + kBlockHeaderSize
                        ? std::lower_bound(Used_.begin(), Used_.end(), ref - kBlockHeaderSize)
                        : Used_.end();
    // lower_bound gives the nearest header at or above the wanted one, so it must still be
    // compared: a reference into the middle of a block finds the following header and is refused.
    if (it == Used_.end() || *it != ref - kBlockHeaderSize) {
      Fault_ = std::string("ссылка (") + what + ") " + Num(ref) + " указывает не на блок данных";
      return false;
    }
    std::uint8_t& claimed = Claimed_[static_cast<std::size_t>(it - Used_.begin())];
    if (claimed != 0) {
      Fault_ = std::string("блок ") + Num(ref) + " (" + what + ") используется дважды";
      return false;
    }
    claimed = 1;
    return true;
  }

  bool KeyBlockSized(std::uint32_t ref) {
    if (Heap_.RequestedSize(ref) == kKeyBlockSize) return true;
    Fault_ = "неверный размер блока ключа по ссылке " + Num(ref);
    return false;
  }

  const TMemMgr& Heap_;
  std::vector<std::uint32_t> Used_;
  // One flag for each element of Used_, at the same index.
  std::vector<std::uint8_t> Claimed_;
  std::string Fault_;
};

}  // namespace

std::string CheckRegistryImage(const std::uint8_t* data, std::uint64_t size) {
  // The size is tested before each read of a header word.
  if (size < 4 || LoadLE32(data) != kRegSignature) return "файл не является файлом реестра";
  if (size < kRegHeaderSize + kFirstBlock) return "файл обрезан";
  const std::uint32_t version = LoadLE32(data + 4);
  if (version != kRegVersion) return "неизвестная версия файла реестра " + Num(version);
  if (size > kRegMaxFileSize) return "файл слишком велик";

  TMemMgr heap;
  // SetHeap wants a writable pointer, but both checks take the heap as const and do not write to
  // the image.
  heap.SetHeap(const_cast<std::uint8_t*>(data) + kRegHeaderSize,
               static_cast<std::uint32_t>(size - kRegHeaderSize));
  std::vector<std::uint32_t> used;
  std::string fault = WalkHeap(heap, nullptr, &used);
  // Runs only on a sound heap, since the list of used blocks is incomplete after a fault.
  if (fault.empty()) fault = TTreeCheck(heap, std::move(used)).Run(LoadLE32(data + 8));
  return fault.empty() ? std::string() : "файл повреждён: " + fault;
}

// --- TRegistryFile -------------------------------------------------------------------------

namespace {

// The registry files open in this process, by device and inode: two mappings of one file would
// each keep their own idea of the heap size and ruin the file. Never destroyed: a registry still
// open when the process ends is closed by another static's destructor, which may run after these.
std::mutex& OpenFilesLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::set<std::pair<std::uint64_t, std::uint64_t>>& OpenFiles() {
  static auto* files = new std::set<std::pair<std::uint64_t, std::uint64_t>>;
  return *files;
}

}  // namespace

TRegistryFile::TRegistryFile()
    : Heap_([this](std::uint64_t heapSize, std::uint8_t*& base, std::uint32_t& size) {
        // The callback holds `this`, so the object must stay at its address while the heap can
        // grow.
        return GrowHeap(heapSize, base, size);
      }) {}

TRegistryFile::~TRegistryFile() { Close(); }

std::uint32_t TRegistryFile::RootKey() const {
  // 0 means no file or no root key yet.
  return Map_.Size() >= kRegHeaderSize ? LoadLE32(Map_.Data() + 8) : 0;
}

// Must follow each change of the mapping, since both its address and its size may differ.
void TRegistryFile::AttachHeap() {
  Heap_.SetHeap(Map_.Data() + kRegHeaderSize,
                static_cast<std::uint32_t>(Map_.Size() - kRegHeaderSize));
}

bool TRegistryFile::GrowHeap(std::uint64_t heapSize, std::uint8_t*& base, std::uint32_t& size) {
  std::uint64_t mapped = heapSize + kRegHeaderSize;
  // Rounds up to whole steps so that small allocations do not each extend the file. With a step of
  // 10240, a need of 10300 becomes 20480.
  mapped = (mapped + GrowStep_ - 1) / GrowStep_ * GrowStep_;
  if (mapped > kRegMaxFileSize || !Map_.TryGrow(static_cast<std::int64_t>(mapped))) return false;
  AttachHeap();
  base = Heap_.Base();
  size = Heap_.HeapSize();
  return true;
}

void TRegistryFile::Open(std::string_view fileName, std::uint32_t growStep) {
  Close();
  GrowStep_ = growStep != 0 ? growStep : kRegDefaultGrowStep;
  const std::string name(fileName);
  // Throws on every call, so no code after a call to it runs. Reason carries the bare cause
  // without the file name.
  const auto refuse = [&name](const std::string& reason) {
    ERegistry error("Не удалось открыть реестр \"" + name + "\": " + reason);
    error.Reason = reason;
    throw error;
  };
  try {
    Map_.Open(name, plat::fmOpenReadWrite | plat::fmShareDenyNone, true, kRegMaxFileSize);
  } catch (const plat::EInOutError& e) {
    // The system's reason alone: the file is named once, in the registry's own words.
    refuse(plat::FileErrorText(e.ErrorCode));
  } catch (const plat::Exception& e) {
    refuse(e.Message);
  }

  struct stat st {};
  // Asks the open handle rather than the path, so one file reached by two names gives the same
  // device and inode.
  if (::fstat(Map_.File().Handle(), &st) != 0) {
    const int error = errno;
    Map_.Close();
    refuse(plat::FileErrorText(error));
  }
  {
    std::lock_guard<std::mutex> guard(OpenFilesLock());
    if (!OpenFiles().insert({st.st_dev, st.st_ino}).second) {
      // Map_ is closed directly: this object has registered nothing, and the entry found belongs
      // to the registry that opened the file first.
      Map_.Close();
      refuse("файл уже открыт");
    }
  }
  Device_ = st.st_dev;
  Inode_ = st.st_ino;
  FileName_ = name;

  // From here the file is registered, so a failure must go through Close, which also takes it out
  // of the set.
  const auto fail = [&](const std::string& reason) {
    Close();
    refuse(reason);
  };
  // An empty file, including one just created, gets a header and a heap with one free block. Its
  // size starts from the least that holds both and is rounded up to whole steps.
  if (Map_.Size() == 0) {
    std::uint64_t first = kRegHeaderSize + kFirstBlock + kBlockHeaderSize;
    first = (first + GrowStep_ - 1) / GrowStep_ * GrowStep_;
    if (first > kRegMaxFileSize || !Map_.TryGrow(static_cast<std::int64_t>(first))) {
      fail("не удалось расширить файл (" + plat::FileErrorText(errno) + ")");
    }
    StoreLE32(Map_.Data(), kRegSignature);
    StoreLE32(Map_.Data() + 4, kRegVersion);
    StoreLE32(Map_.Data() + 8, 0);
    AttachHeap();
    Heap_.InitHeap();
  } else {
    const std::string fault =
        CheckRegistryImage(Map_.Data(), static_cast<std::uint64_t>(Map_.Size()));
    if (!fault.empty()) fail(fault);
    AttachHeap();
  }
  // Covers the new file and a sound file without a root. NewKeyBlock may grow and move the
  // mapping, so Map_.Data() is fetched again to store the reference.
  if (RootKey() == 0) {
    const std::uint32_t root = NewKeyBlock(Heap_);
    if (root == 0) fail("не удалось создать корневой ключ");
    StoreLE32(Map_.Data() + 8, root);
  }
}

void TRegistryFile::Close() noexcept {
  // Device_ and Inode_ are valid only while the map is open, so a second Close leaves the set
  // alone.
  if (Map_.IsOpen()) {
    std::lock_guard<std::mutex> guard(OpenFilesLock());
    OpenFiles().erase({Device_, Inode_});
  }
  Map_.Close();
  // Without a base, Bytes gives null, so later heap reads return 0 and allocations fail.
  Heap_.SetHeap(nullptr, 0);
  Device_ = Inode_ = 0;
}

bool TRegistryFile::Flush() {
  try {
    Map_.Flush();
    // True means that the flush raised nothing; the platform's exception becomes a plain false.
    return true;
  } catch (const plat::Exception&) {
    return false;
  }
}

void TRegistryFile::Touch() {
  if (!Map_.IsOpen()) return;
  // The stamp is the current system time in nanoseconds since the clock's epoch.
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  try {
    Map_.File().SetTime(now.count());
  } catch (const plat::Exception&) {
    // The time stamp is a courtesy; the value is written either way.
  }
}

}  // namespace kr
