// The block layer of the structured storage: a small file system inside one file or stream.
//
// The file is an array of 1024-byte blocks; all integers are little-endian, texts are 1251 bytes
// without terminator behind their length. Byte positions are signed 32-bit, so a storage stays
// below 2 GB.
//
//   block 0          header
//   block 1          FAT block 0, describing blocks 2 .. 257
//   blocks 2..257    data
//   block 258        FAT block 1, describing blocks 259 .. 514     (FAT block j at 1 + 257 * j)
//   ...
//
// Header block:  0 "ZqStructuredStorage file" CR LF 1Ah 00h (28 bytes, compared as a whole),
//               28 968 spaces, then seven u32 fields at 996 + 4 * i (field index -6 .. 0 at
//               byte 1020 + 4 * index):
//               996 RootAttrFirstBlock   1000 RootAttrSize      1004 InitialBlockCount (1)
//              1008 FirstFreeBlock       1012 RootFolderFirstBlock  1016 RootFolderSize
//              1020 Version = 01000200h
// FAT block:    256 u32 entries; entry k (1..256) belongs to block F + k (F = the FAT block's
//               own number) and holds the next block of its chain, 0 for the last one. Every
//               file and folder is a chain of at least one block; the free blocks form one more
//               chain whose head is FirstFreeBlock. A block past the end of the file is free and
//               not yet written (it reads as zeros).
// Byte p of a chain lies in its block ceil(p / 1024) - 1 at offset p - 1024 * that block, so the
//               offset runs 1..1024 for p > 0 (position 1024 is the end of the first block).
// Folder file:  entries {u16 name length (1..65535), name, u32 attributes (bit 0 folder, bit 1
//               attribute file), u32 first block, u32 size}, closed by a u16 zero.
// Attribute file of an entry: an entry of the same name with attributes exactly 2 in the same
//               folder (the root folder's is named by the header); content: pairs {u32 name
//               length, name, u32 value length, value}, closed by a u32 zero.
//
// Opening a storage checks the FAT, the free list and every chain reachable from the root (in
// range, no loops, no block in two chains, length matching the size, folder files well formed,
// no name twice in a folder) before anything else is read, so that a damaged file raises
// EZqStructuredStorage instead of leading later operations astray.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"
#include "platform/stream.h"

namespace kr {

// The container's own error (English messages). Messages that the layout calls plain are raised
// as plat::Exception.
class EZqStructuredStorage : public plat::Exception {
 public:
  using plat::Exception::Exception;
  ~EZqStructuredStorage() override;
};

inline constexpr int32_t kZqBlockSize = 1024;
inline constexpr int32_t kZqEntriesPerFAT = 256;
inline constexpr int32_t kZqFATSpan = kZqEntriesPerFAT + 1;  // a FAT block and what it describes
inline constexpr uint32_t kZqVersion = 0x01000200;
// Byte positions are signed 32-bit: no block may reach 2 GB.
inline constexpr int64_t kZqMaxBytes = 0x7FFFFFFF;
inline constexpr int32_t kZqMaxBlocks = static_cast<int32_t>((kZqMaxBytes + 1) / kZqBlockSize);
inline constexpr std::string_view kZqSignature{"ZqStructuredStorage file\r\n\x1A\0", 28};

// Header field indices (field i lies at byte 1020 + 4 * i).
enum TZqHeaderField : int {
  hfRootAttrFirstBlock = -6,
  hfRootAttrSize = -5,
  hfInitialBlockCount = -4,
  hfFirstFreeBlock = -3,
  hfRootFolderFirstBlock = -2,
  hfRootFolderSize = -1,
  hfVersion = 0,
};

// Entry attribute bits.
inline constexpr uint8_t kZqAttrFolder = 0x01;
inline constexpr uint8_t kZqAttrAttributeFile = 0x02;

// Blocks a chain holding `size` bytes needs: 1 for 0, else ceil(size / 1024).
int32_t ZqBlockCount(int64_t size);

// A view of the underlying stream by blocks (the stream is not owned).
class TZqStructuredStream {
 public:
  explicit TZqStructuredStream(plat::TStream& stream) : Stream_(stream) {}

  plat::TStream& Stream() { return Stream_; }
  int64_t ByteSize() { return Stream_.Size(); }
  int32_t SizeInBlocks();
  void SetSizeInBlocks(int32_t blocks);
  // Reads count bytes at offset of the block; bytes past the end of the stream read as zeros.
  void ReadAt(int32_t block, int32_t offset, void* buffer, int32_t count);
  // Reads exactly count bytes or lets the stream's read error through (for header and FAT).
  void ReadExact(int32_t block, int32_t offset, void* buffer, int32_t count);
  void WriteAt(int32_t block, int32_t offset, const void* buffer, int32_t count);

 private:
  plat::TStream& Stream_;
};

// The seven header fields; each set is written through at once.
class TZqStructuredHeader {
 public:
  explicit TZqStructuredHeader(TZqStructuredStream& view) : View_(view) {}

  // Writes a new header block over an emptied stream; true when the stream is then exactly one
  // block long.
  bool Create();
  // True when the stream has a whole first block with the signature; reads the fields.
  bool Load();
  int32_t Get(int index) const { return Fields_[static_cast<size_t>(index + 6)]; }
  void Set(int index, int32_t value);

 private:
  TZqStructuredStream& View_;
  std::array<int32_t, 7> Fields_{};
};

struct TZqStructuredFATBlock {
  std::array<int32_t, kZqEntriesPerFAT> Entries{};
  int FreeCount = 0;  // used only by CompactOnClose
  bool Dirty = false;
};

class TZqStructuredFAT {
 public:
  TZqStructuredFAT(TZqStructuredStream& view, TZqStructuredHeader& header)
      : View_(view), Header_(header) {}

  // A new file: the first FAT block (all its blocks free).
  void Create();
  // An existing file: FAT blocks 1, 258, 515, ... while they lie inside the file.
  void Load();

  int32_t AllocateBlock();
  int32_t AppendBlock(int32_t last);
  void TruncateChain(int32_t block);
  void ReleaseChain(int32_t first);
  int32_t NextBlock(int32_t block) const;
  // The block holding byte `position` of the chain from `first`, and the offset in it (1..1024
  // for positions past 0).
  void LocateOffset(int32_t first, int32_t position, int32_t& block, int32_t& offset) const;
  void Flush();
  void CompactOnClose();

  int FATBlockCount() const { return static_cast<int>(Blocks_.size()); }
  // One past the last block the FAT describes.
  int32_t BlockLimit() const { return static_cast<int32_t>(Blocks_.size()) * kZqFATSpan + 1; }
  // A block the FAT describes that is not a FAT block.
  bool IsDataBlock(int32_t block) const;

 private:
  int32_t& Entry(int32_t block);
  const int32_t& Entry(int32_t block) const;
  void AddFATBlock();

  TZqStructuredStream& View_;
  TZqStructuredHeader& Header_;
  std::vector<std::unique_ptr<TZqStructuredFATBlock>> Blocks_;
};

// One record of a folder file.
struct TZqStructuredFolderEntry {
  std::string Name;
  uint8_t Attributes = 0;
  int32_t FirstBlock = 0;
  int32_t Size = 0;
};

// The bytes of a folder file for the entries, with the closing zero.
std::vector<uint8_t> ZqWriteFolderEntries(const std::vector<TZqStructuredFolderEntry>& entries);
// Parses a folder file; on damage returns the byte offset where it lies.
std::optional<int64_t> ZqReadFolderEntries(const std::vector<uint8_t>& bytes,
                                           std::vector<TZqStructuredFolderEntry>& entries);

struct TZqAttribute {
  std::string Name;
  std::string Value;
};
std::vector<uint8_t> ZqWriteAttributes(const std::vector<TZqAttribute>& attributes);
// Parses an attribute file; false when it is damaged (a length past the end, no closing zero).
bool ZqReadAttributes(const std::vector<uint8_t>& bytes, std::vector<TZqAttribute>& attributes);

// Reads the bytes of the chain from `first` (size bytes).
std::vector<uint8_t> ZqReadChain(TZqStructuredStream& view, const TZqStructuredFAT& fat,
                                 int32_t first, int32_t size);

// The open-time check described above; raises EZqStructuredStorage naming what is damaged.
void ZqCheckStructuredStorage(TZqStructuredStream& view, const TZqStructuredHeader& header,
                              const TZqStructuredFAT& fat);

}  // namespace kr
