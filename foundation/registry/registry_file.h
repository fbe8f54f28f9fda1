// The engine registry file ("kr.krr"): its layout, the heap inside it and the key blocks.
//
// All integers are unsigned 32-bit little-endian; a reference is a byte offset from the start of
// the heap (0 = none).
//
//   file offset 0   signature 03 52 45 47 (the byte 3 and "REG")
//               4   version, 1
//               8   reference of the root key's first key block
//              12   the heap, to the end of the file (heap offset 0 = file offset 12)
//
//   heap offset 0   header offset of the first free block (0: none)
//               4   blocks back to back, each behind an 8-byte header:
//                     free block: next free header offset (0 = last) | block size
//                     used block: block size | requested size | data
//
// The free list is sorted by offset and no two free blocks touch. A used block is its requested
// size + 8 bytes, or up to 7 more when the rest of the free block it was cut from would have been
// under 8 bytes. References to used blocks point at their data (header + 8).
//
//   key block (data of 272 bytes): previous block | next block | entries used (0..15) | 0 |
//                                  16 entry slots of 16 bytes (the last is never used)
//   entry: kind (bits 0-23: 1 cell, 2 string, 3 integer, 4 sub-key; bit 24: link, with kind 4)
//          | name (bytes + a zero) | tag | data
//   data: kind 1 the bytes, 2 the text without a zero, 3 four bytes, 4 the sub-key's first key
//         block, 4 + link the target path without a zero.
//
// The file is one shared memory mapping that grows in steps (10240 bytes unless the opener sets
// another step); remapping moves the view, so every address taken from the heap is valid only
// until the next operation that may allocate. An opened file is checked whole (heap and key tree)
// before anything is written, so the operations after it can rely on the structure; the heap
// manager still checks every offset against the heap so that no damage can make it reach outside.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/mapped_file.h"

namespace kr {

// The registry's error: a registry file that cannot be opened or is not sound, and every failure
// of a registry key object.
class ERegistry : public plat::Exception {
 public:
  using plat::Exception::Exception;
  ~ERegistry() override;

  // Why a file could not be opened (the system's text or the fault found in it); empty for the
  // other failures.
  std::string Reason;
};

inline constexpr std::uint32_t kRegSignature = 0x47455203u;  // 03 52 45 47
inline constexpr std::uint32_t kRegVersion = 1;
inline constexpr std::uint32_t kRegHeaderSize = 12;
inline constexpr std::uint32_t kRegDefaultGrowStep = 10240;
// The largest registry file; it keeps every heap offset and sum of an offset and a size far below
// 2^32.
inline constexpr std::uint32_t kRegMaxFileSize = 0x40000000;
inline constexpr std::uint32_t kRegMaxHeapSize = kRegMaxFileSize - kRegHeaderSize;

inline constexpr std::uint32_t kBlockHeaderSize = 8;
inline constexpr std::uint32_t kKeyBlockSize = 272;
inline constexpr std::uint32_t kKeyBlockCapacity = 15;
inline constexpr std::uint32_t kKeyBlockEntries = 16;  // offset of entry 0, in 16-byte steps
inline constexpr std::uint32_t kRegEntrySize = 16;

// Entry kinds.
inline constexpr std::uint32_t kRegKindCell = 1;
inline constexpr std::uint32_t kRegKindString = 2;
inline constexpr std::uint32_t kRegKindInteger = 3;
inline constexpr std::uint32_t kRegKindKey = 4;
inline constexpr std::uint32_t kRegKindMask = 0x00FFFFFF;
inline constexpr std::uint32_t kRegLinkMark = 0x01000000;

struct TFreeStatistics {
  std::uint32_t FreeBlocks = 0;
  std::uint32_t FreeBytes = 0;
  std::uint32_t UsedBytes = 0;
};

// The heap manager over a heap that its owner maps. It keeps only the base and the size; every
// place in the heap is an offset.
class TMemMgr {
 public:
  // Asked to make the heap at least `heapSize` bytes (the new bytes zero); sets the new base and
  // size, or gives false and leaves the heap as it was.
  using TGrowEvent =
      std::function<bool(std::uint64_t heapSize, std::uint8_t*& base, std::uint32_t& size)>;
  // Called during CheckHeap with the offset reached and the heap size.
  using TProgressEvent = std::function<void(std::uint32_t offset, std::uint32_t heapSize)>;

  explicit TMemMgr(TGrowEvent grow = {}) : Grow_(std::move(grow)) {}
  TMemMgr(const TMemMgr&) = delete;
  TMemMgr& operator=(const TMemMgr&) = delete;

  void SetHeap(std::uint8_t* base, std::uint32_t size) {
    Base_ = base;
    Size_ = size;
  }
  std::uint8_t* Base() const { return Base_; }
  std::uint32_t HeapSize() const { return Size_; }

  TProgressEvent OnProgress;

  // An empty heap: free-list head 4, one free block at 4 spanning the rest.
  void InitHeap();
  // The reference of a new block's data (first fit, growing the heap when nothing fits); 0 when
  // the heap cannot give it. A size that the heap could never hold is refused at once.
  std::uint32_t Alloc(std::uint32_t size);
  // Frees a used block; false (nothing changed) when its header fails the size check or it does
  // not lie in the heap.
  bool Release(std::uint32_t ref);
  // The requested size kept in the header; 0 for a reference outside the heap.
  std::uint32_t RequestedSize(std::uint32_t ref) const;
  // The data in the current mapping; null for 0 and for a reference outside the heap.
  std::uint8_t* DataAt(std::uint32_t ref) const;
  // `count` bytes at heap offset `offset`, or null when they do not lie wholly in the heap.
  std::uint8_t* Bytes(std::uint64_t offset, std::uint64_t count) const;
  // A word of the heap; reads outside give 0 and writes outside are dropped (the open check
  // keeps every sound operation inside).
  std::uint32_t Get(std::uint64_t offset) const;
  void Put(std::uint64_t offset, std::uint32_t value);

  std::uint32_t UsedBytes() const;
  TFreeStatistics FreeStatistics() const;
  // Walks the whole heap: every block lies inside it and is sound, the free list is the sorted
  // chain of the free blocks met, free blocks never touch, and the blocks end exactly at the end
  // of the heap. Gives the number of used blocks.
  bool CheckHeap(std::uint32_t* usedBlocks = nullptr) const;

 private:
  bool GrowTo(std::uint64_t heapSize);

  TGrowEvent Grow_;
  std::uint8_t* Base_ = nullptr;
  std::uint32_t Size_ = 0;
};

// --- Key blocks ------------------------------------------------------------------------------

struct TRegEntry {
  std::uint32_t Kind = 0;
  std::uint32_t Name = 0;
  std::uint32_t Tag = 0;
  std::uint32_t Data = 0;
};

// An entry's place: the key block and the slot inside it.
struct TEntryPlace {
  std::uint32_t Block = 0;
  std::uint32_t Index = 0;
};

// A new key block with every word zero; 0 when the heap cannot give it.
std::uint32_t NewKeyBlock(TMemMgr& heap);
std::uint32_t KeyBlockPrev(const TMemMgr& heap, std::uint32_t block);
std::uint32_t KeyBlockNext(const TMemMgr& heap, std::uint32_t block);
// The entries used in the block, never above 15.
std::uint32_t KeyBlockCount(const TMemMgr& heap, std::uint32_t block);

TRegEntry GetEntry(const TMemMgr& heap, TEntryPlace place);
void SetEntry(TMemMgr& heap, TEntryPlace place, const TRegEntry& entry);
// The name kept at the reference: its bytes up to the zero.
std::string NameAt(const TMemMgr& heap, std::uint32_t ref);

// Finds the first entry of that name in the key's chain (names compare as exact texts).
bool FindEntry(const TMemMgr& heap, std::uint32_t firstBlock, std::string_view name,
               TEntryPlace& place);
// The first entry in chain order; false for a key without entries.
bool FirstEntry(const TMemMgr& heap, std::uint32_t firstBlock, TEntryPlace& place);
// Adds an entry (its name allocated here; entry.Name is ignored) to the first block with room, or
// to a new block linked at the end. False, the key unchanged, when the heap cannot give a block.
bool AddEntry(TMemMgr& heap, std::uint32_t firstBlock, const TRegEntry& entry,
              std::string_view name, TEntryPlace* place = nullptr);
// Frees the entry's name and removes the entry; a block other than the key's first that becomes
// empty is unlinked and freed. The entry's data is the caller's.
bool RemoveEntry(TMemMgr& heap, TEntryPlace place);

// --- The file ------------------------------------------------------------------------------

// Whether the bytes form a sound registry file: an empty text when they do, else the reason.
std::string CheckRegistryImage(const std::uint8_t* data, std::uint64_t size);

// One registry file mapped whole, with its heap.
class TRegistryFile {
 public:
  TRegistryFile();
  ~TRegistryFile();
  TRegistryFile(const TRegistryFile&) = delete;
  TRegistryFile& operator=(const TRegistryFile&) = delete;

  // Opens the file for reading and writing, shared, making it when missing; a new or empty file
  // becomes an empty registry, and a registry without a root key gets one. Raises ERegistry when
  // the file cannot be opened, is not a sound registry file (nothing is written to it then) or
  // is already open in this process.
  void Open(std::string_view fileName, std::uint32_t growStep);
  void Close() noexcept;
  bool IsOpen() const { return Map_.IsOpen(); }

  TMemMgr& Heap() { return Heap_; }
  const TMemMgr& Heap() const { return Heap_; }
  std::uint32_t RootKey() const;
  std::int64_t MappedSize() const { return Map_.Size(); }
  const std::string& FileName() const { return FileName_; }

  // Writes the view through to the disk; false on failure.
  bool Flush();
  // Sets the file's last-write time to now.
  void Touch();

 private:
  bool GrowHeap(std::uint64_t heapSize, std::uint8_t*& base, std::uint32_t& size);
  void AttachHeap();

  plat::TMappedFile Map_;
  TMemMgr Heap_;
  std::uint32_t GrowStep_ = kRegDefaultGrowStep;
  std::string FileName_;
  std::uint64_t Device_ = 0;
  std::uint64_t Inode_ = 0;
};

}  // namespace kr
