/*
 * Reads and writes the blocks of a structured storage: a header block, FAT blocks at regular
 * distances from block 1, and data blocks between them. A FAT entry names the next block of a
 * chain, with 0 at its end; files, folders and the free list are all such chains, and a header
 * field holds the head of the free list. Header fields go to the stream as they are set, while FAT
 * changes stay in memory until Flush writes the dirty blocks. The header must be in place before
 * the FAT allocates or frees anything. Folder and attribute lists are also converted here, and the
 * open-time check follows the chains to find blocks used twice.
 */
#include "storage/structured/structured_storage_format.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "foundation/base/byte_coding.h"
#include "platform/codepage.h"
#include "platform/format.h"

namespace kr {

EZqStructuredStorage::~EZqStructuredStorage() = default;

namespace {

[[noreturn]] void Damaged(std::string_view format, std::initializer_list<plat::TVarRec> args) {
  throw EZqStructuredStorage("Damaged structured storage: " + plat::Format(format, args));
}

}  // namespace

// An empty file still owns its first block, so size 0 counts as 1. A size of kZqBlockSize gives 1
// and one byte more gives 2.
int32_t ZqBlockCount(int64_t size) {
  return size <= 0 ? 1 : static_cast<int32_t>((size + kZqBlockSize - 1) / kZqBlockSize);
}

// --- TZqStructuredStream -------------------------------------------------------------------

int32_t TZqStructuredStream::SizeInBlocks() {
  // Only whole blocks count, so a partly written last block is left out; CompactOnClose rounds up
  // itself for that reason.
  const int64_t size = Stream_.Size();
  return static_cast<int32_t>(std::min<int64_t>(size / kZqBlockSize, INT32_MAX));
}

void TZqStructuredStream::SetSizeInBlocks(int32_t blocks) {
  Stream_.SetSize(static_cast<int64_t>(blocks) * kZqBlockSize);
}

// Bytes past the end of the stream read as zeros. Allocating a block changes only the FAT and the
// header, so a block of a chain may lie wholly or partly beyond the end until data is written to
// it.
void TZqStructuredStream::ReadAt(int32_t block, int32_t offset, void* buffer, int32_t count) {
  Stream_.SetPosition(static_cast<int64_t>(block) * kZqBlockSize + offset);
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t n = Stream_.Read(p + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  if (done < count) std::memset(p + done, 0, static_cast<size_t>(count - done));
}

// Does no zero filling of its own, unlike ReadAt. FAT blocks are loaded through it, because a zero
// there would pass for the end of a chain.
void TZqStructuredStream::ReadExact(int32_t block, int32_t offset, void* buffer, int32_t count) {
  Stream_.SetPosition(static_cast<int64_t>(block) * kZqBlockSize + offset);
  Stream_.ReadBuffer(buffer, count);
}

void TZqStructuredStream::WriteAt(int32_t block, int32_t offset, const void* buffer,
                                  int32_t count) {
  Stream_.SetPosition(static_cast<int64_t>(block) * kZqBlockSize + offset);
  Stream_.WriteBuffer(buffer, count);
}

// --- TZqStructuredHeader -------------------------------------------------------------------

bool TZqStructuredHeader::Create() {
  plat::TStream& stream = View_.Stream();
  stream.SetSize(0);
  std::array<uint8_t, kZqBlockSize> block;
  block.fill(0x20);
  std::memcpy(block.data(), kZqSignature.data(), kZqSignature.size());
  // The seven header fields take the last 28 bytes. Zeros mean, among other things, an empty free
  // list, which the first AddFATBlock copies into its last entry.
  std::memset(block.data() + 996, 0, 28);
  View_.WriteAt(0, 0, block.data(), kZqBlockSize);
  Fields_.fill(0);
  // False when the stream did not take exactly one block.
  return stream.Size() == kZqBlockSize;
}

bool TZqStructuredHeader::Load() {
  if (View_.ByteSize() < kZqBlockSize) return false;
  std::array<uint8_t, kZqBlockSize> block;
  View_.ReadAt(0, 0, block.data(), kZqBlockSize);
  if (std::memcmp(block.data(), kZqSignature.data(), kZqSignature.size()) != 0) return false;
  // The field at array place i lies at byte 996 + 4 * i, the same layout Set writes.
  for (int i = 0; i < 7; ++i)
    Fields_[static_cast<size_t>(i)] = LoadLE<int32_t>(block.data() + 996 + 4 * i);
  return true;
}

// Indexes run from -6 to 0, counted back from the end of the block: 0 is Fields_[6] at byte 1020,
// -6 is Fields_[0] at byte 996. The value is written through at once, so memory and stream agree.
void TZqStructuredHeader::Set(int index, int32_t value) {
  Fields_[static_cast<size_t>(index + 6)] = value;
  uint8_t b[4];
  StoreLE32(b, static_cast<uint32_t>(value));
  View_.WriteAt(0, 1020 + 4 * index, b, 4);
}

// --- TZqStructuredFAT ----------------------------------------------------------------------

bool TZqStructuredFAT::IsDataBlock(int32_t block) const {
  // Block 0 is the header, and blocks 1, 1 + kZqFATSpan, 1 + 2 * kZqFATSpan and so on are FAT
  // blocks; none of them may appear in a chain.
  return block >= 2 && block < BlockLimit() && (block - 1) % kZqFATSpan != 0;
}

// The range check comes first, so a damaged link raises an error instead of indexing outside
// Blocks_. Block 2 gives j = 0 and k = 1, the first entry of the first FAT block; k is never 0,
// since that is the FAT block itself.
const int32_t& TZqStructuredFAT::Entry(int32_t block) const {
  if (!IsDataBlock(block))
    throw EZqStructuredStorage(
        plat::Format("Block %d is not a data block of the structured storage.", {block}));
  const int32_t j = (block - 1) / kZqFATSpan;
  const int32_t k = (block - 1) % kZqFATSpan;
  return Blocks_[static_cast<size_t>(j)]->Entries[static_cast<size_t>(k - 1)];
}

// Marks the FAT block dirty even if the caller only reads the value, since a write through the
// reference cannot be noticed. Code that just follows links should use NextBlock.
int32_t& TZqStructuredFAT::Entry(int32_t block) {
  const int32_t& entry = static_cast<const TZqStructuredFAT*>(this)->Entry(block);
  Blocks_[static_cast<size_t>((block - 1) / kZqFATSpan)]->Dirty = true;
  return const_cast<int32_t&>(entry);
}

int32_t TZqStructuredFAT::NextBlock(int32_t block) const { return Entry(block); }

void TZqStructuredFAT::Create() {
  Blocks_.clear();
  AddFATBlock();
}

void TZqStructuredFAT::Load() {
  Blocks_.clear();
  if (View_.ByteSize() > kZqMaxBytes)
    Damaged("the file is larger than 2 GB (%d blocks).", {View_.SizeInBlocks()});
  const int32_t blocks = View_.SizeInBlocks();
  std::array<uint8_t, kZqBlockSize> raw;
  // Links are taken over unchecked; ZqCheckStructuredStorage examines them.
  for (int32_t at = 1; at < blocks; at += kZqFATSpan) {
    View_.ReadExact(at, 0, raw.data(), kZqBlockSize);
    auto fat = std::make_unique<TZqStructuredFATBlock>();
    for (int k = 0; k < kZqEntriesPerFAT; ++k)
      fat->Entries[static_cast<size_t>(k)] = LoadLE<int32_t>(raw.data() + 4 * k);
    Blocks_.push_back(std::move(fat));
  }
}

// Adds a FAT block at a and chains the data blocks behind it into the free list: the entry of a +
// 1 names a + 2, and so on, and the last one names the old head.
void TZqStructuredFAT::AddFATBlock() {
  const int32_t a = 1 + kZqFATSpan * static_cast<int32_t>(Blocks_.size());
  if (static_cast<int64_t>(a) + kZqFATSpan > kZqMaxBlocks)
    throw EZqStructuredStorage("The structured storage cannot grow beyond 2 GB.");
  auto fat = std::make_unique<TZqStructuredFATBlock>();
  for (int32_t k = 1; k < kZqEntriesPerFAT; ++k) fat->Entries[static_cast<size_t>(k - 1)] = a + k + 1;
  fat->Entries[kZqEntriesPerFAT - 1] = Header_.Get(hfFirstFreeBlock);
  fat->Dirty = true;
  Blocks_.push_back(std::move(fat));
  // The stream is cut or extended to end just before block a, so Flush puts the FAT block at its
  // very end. The header is set last, when the entries it leads to are already written.
  View_.SetSizeInBlocks(a);
  Flush();
  Header_.Set(hfFirstFreeBlock, a + 1);
}

// Takes the head of the free list and makes it a chain of one block. The contents of the block are
// not cleared.
int32_t TZqStructuredFAT::AllocateBlock() {
  if (Header_.Get(hfFirstFreeBlock) == 0) AddFATBlock();
  const int32_t result = Header_.Get(hfFirstFreeBlock);
  if (result == 0) throw plat::Exception("TZqStructuredFAT.AllocateBlock: internal error");
  Header_.Set(hfFirstFreeBlock, Entry(result));
  Entry(result) = 0;
  Flush();
  return result;
}

int32_t TZqStructuredFAT::AppendBlock(int32_t last) {
  // Linking behind a block that has a successor would lose the rest of its chain.
  if (Entry(last) != 0)
    throw plat::Exception(
        plat::Format("TZqStructuredStorage: Block %d is not last in a FAT chain.", {last}));
  if (Header_.Get(hfFirstFreeBlock) == 0) AddFATBlock();
  const int32_t result = Header_.Get(hfFirstFreeBlock);
  Header_.Set(hfFirstFreeBlock, Entry(result));
  Entry(last) = result;
  Entry(result) = 0;
  Flush();
  return result;
}

// Keeps `block` as the end of its chain and pushes each later block onto the free list. For a
// chain 5, 6, 7 cut after 5 with free head 9, the list becomes 7, 6, 9.
void TZqStructuredFAT::TruncateChain(int32_t block) {
  int32_t rest = Entry(block);
  Entry(block) = 0;
  for (int32_t steps = 0; rest != 0; ++steps) {
    if (steps > BlockLimit()) Damaged("the chain after block %d loops.", {block});
    // The link must be read before the entry is reused for the free list. The step limit ends the
    // walk if the links form a circle.
    const int32_t next = Entry(rest);
    Entry(rest) = Header_.Get(hfFirstFreeBlock);
    Header_.Set(hfFirstFreeBlock, rest);
    rest = next;
  }
  Flush();
}

// Frees the whole chain: TruncateChain gives back everything behind the first block, then the
// first block itself becomes the head.
void TZqStructuredFAT::ReleaseChain(int32_t first) {
  TruncateChain(first);
  Entry(first) = Header_.Get(hfFirstFreeBlock);
  Header_.Set(hfFirstFreeBlock, first);
}

void TZqStructuredFAT::LocateOffset(int32_t first, int32_t position, int32_t& block,
                                    int32_t& offset) const {
  block = first;
  offset = position;
  // A position on a block boundary stays at the end of the earlier block, with offset equal to
  // kZqBlockSize. Thus the end of a file that fills its last block can be located without stepping
  // on to block 0.
  while (offset > kZqBlockSize) {
    if (block == 0) break;
    block = NextBlock(block);
    offset -= kZqBlockSize;
  }
  if (block == 0)
    throw plat::Exception(plat::Format(
        "TZqStructuredStorage: Failed to resolve offset %d inside chain %d.", {position, first}));
}

void TZqStructuredFAT::Flush() {
  std::array<uint8_t, kZqBlockSize> raw;
  for (size_t j = 0; j < Blocks_.size(); ++j) {
    TZqStructuredFATBlock& fat = *Blocks_[j];
    if (!fat.Dirty) continue;
    for (int k = 0; k < kZqEntriesPerFAT; ++k)
      StoreLE<int32_t>(raw.data() + 4 * k, fat.Entries[static_cast<size_t>(k)]);
    View_.WriteAt(1 + kZqFATSpan * static_cast<int32_t>(j), 0, raw.data(), kZqBlockSize);
    fat.Dirty = false;
  }
}

// Rebuilds the free list in ascending block order and shortens the file where its end is free.
// FreeCount is valid only within this method.
void TZqStructuredFAT::CompactOnClose() {
  for (auto& fat : Blocks_) fat->FreeCount = 0;
  std::vector<int32_t> free;
  for (int32_t b = Header_.Get(hfFirstFreeBlock); b != 0; b = Entry(b)) {
    if (static_cast<int32_t>(free.size()) > BlockLimit()) Damaged("the free list loops.", {});
    free.push_back(b);
    Blocks_[static_cast<size_t>((b - 1) / kZqFATSpan)]->FreeCount++;
  }
  std::sort(free.begin(), free.end());

  // Trailing FAT blocks that describe only free blocks go, with the end of the file.
  while (Blocks_.size() > 1 && Blocks_.back()->FreeCount == kZqEntriesPerFAT) {
    Blocks_.pop_back();
    const int32_t limit = BlockLimit();
    View_.SetSizeInBlocks(limit);
    // Blocks beyond the new end must leave the list before it is linked again, as their FAT block
    // is gone.
    free.erase(std::lower_bound(free.begin(), free.end(), limit), free.end());
  }

  Header_.Set(hfFirstFreeBlock, free.empty() ? 0 : free.front());
  // Each free block links to the next higher one and the last ends the list.
  for (size_t i = 0; i < free.size(); ++i) Entry(free[i]) = i + 1 < free.size() ? free[i + 1] : 0;

  // Free blocks at the end of the file are cut off. The last block counts even when it is only
  // partly written: comparing with the whole blocks alone would cut a free block in front of a
  // partly written used block, and that used block's bytes with it.
  for (auto it = free.rbegin(); it != free.rend(); ++it) {
    // Going from the highest block down, each cut can expose the next. With 10 blocks in the file
    // and 4, 8 and 9 free, 9 and then 8 are cut and 4 stays. Cut blocks remain in the free list
    // and are used again later.
    const int64_t blocks = (View_.ByteSize() + kZqBlockSize - 1) / kZqBlockSize;
    if (*it + 1 == blocks) View_.SetSizeInBlocks(*it);
  }
  Flush();
}

// --- Folder and attribute files ------------------------------------------------------------

std::vector<uint8_t> ZqWriteFolderEntries(const std::vector<TZqStructuredFolderEntry>& entries) {
  // An entry takes 2 + name length + 12 bytes, so "abc" needs 17, and an empty list is just the
  // two-byte end mark. Names must have 1 to 65535 bytes, since length 0 ends the list.
  std::vector<uint8_t> out;
  for (const TZqStructuredFolderEntry& e : entries) {
    AppendLE<uint16_t>(out, static_cast<uint16_t>(e.Name.size()));
    out.insert(out.end(), e.Name.begin(), e.Name.end());
    AppendLE<uint32_t>(out, e.Attributes & (kZqAttrFolder | kZqAttrAttributeFile));
    AppendLE<int32_t>(out, e.FirstBlock);
    AppendLE<int32_t>(out, e.Size);
  }
  AppendLE<uint16_t>(out, 0);
  return out;
}

std::optional<int64_t> ZqReadFolderEntries(const std::vector<uint8_t>& bytes,
                                           std::vector<TZqStructuredFolderEntry>& entries) {
  // Gives nullopt on success, else the offset of the entry that is cut short; entries read before
  // that point stay in the vector.
  entries.clear();
  // A damaged list is not an error here: the caller reports the offset where it stops.
  TByteReader in(bytes.data(), bytes.size());
  for (;;) {
    const size_t at = in.Offset();
    if (in.Remaining() < 2) return static_cast<int64_t>(at);
    const uint16_t length = in.U16();
    if (length == 0) return std::nullopt;
    // The 12 bytes are attributes, first block and size, four each.
    if (in.Remaining() < static_cast<size_t>(length) + 12) return static_cast<int64_t>(at);
    TZqStructuredFolderEntry e;
    e.Name = in.Text(length);
    e.Attributes = static_cast<uint8_t>(in.U32() & (kZqAttrFolder | kZqAttrAttributeFile));
    e.FirstBlock = in.I32();
    e.Size = in.I32();
    entries.push_back(std::move(e));
  }
}

std::vector<uint8_t> ZqWriteAttributes(const std::vector<TZqAttribute>& attributes) {
  std::vector<uint8_t> out;
  for (const TZqAttribute& a : attributes) {
    AppendLE<uint32_t>(out, static_cast<uint32_t>(a.Name.size()));
    out.insert(out.end(), a.Name.begin(), a.Name.end());
    AppendLE<uint32_t>(out, static_cast<uint32_t>(a.Value.size()));
    out.insert(out.end(), a.Value.begin(), a.Value.end());
  }
  // A name length of 0 ends the list, so a value may be empty but a name may not.
  AppendLE<uint32_t>(out, 0);
  return out;
}

bool ZqReadAttributes(const std::vector<uint8_t>& bytes, std::vector<TZqAttribute>& attributes) {
  attributes.clear();
  TByteReader in(bytes.data(), bytes.size());
  auto text = [&](std::string& out) {
    if (in.Remaining() < 4) return false;
    const uint32_t length = in.U32();
    if (in.Remaining() < length) return false;
    out = in.Text(length);
    return true;
  };
  for (;;) {
    if (in.Remaining() < 4) return false;
    // Only looks at the length without consuming it, as text() reads it again as the start of the
    // name.
    if (LoadLE32(in.Here()) == 0) return true;
    TZqAttribute a;
    if (!text(a.Name) || !text(a.Value)) return false;
    attributes.push_back(std::move(a));
  }
}

std::vector<uint8_t> ZqReadChain(TZqStructuredStream& view, const TZqStructuredFAT& fat,
                                 int32_t first, int32_t size) {
  // The buffer grows block by block, so a size far larger than the chain fails at the end of the
  // chain before all that memory is taken.
  std::vector<uint8_t> out;
  int32_t block = first;
  for (int32_t done = 0; done < size;) {
    if (block == 0) Damaged("the chain from block %d is shorter than %d bytes.", {first, size});
    const int32_t n = std::min(size - done, kZqBlockSize);
    out.resize(static_cast<size_t>(done) + static_cast<size_t>(n));
    view.ReadAt(block, 0, out.data() + done, n);
    done += n;
    // The next link is followed only while bytes are missing, so a file that exactly fills its
    // last block does not run into 0.
    if (done < size) block = fat.NextBlock(block);
  }
  return out;
}

// --- The open-time check -------------------------------------------------------------------

namespace {

// Gives every block at most one owner. Owner_ holds for each block an index into Names_, or -1
// while no chain has claimed it; the first damage found raises an error.
class TChecker {
 public:
  TChecker(TZqStructuredStream& view, const TZqStructuredFAT& fat)
      : View_(view), FAT_(fat), Owner_(static_cast<size_t>(fat.BlockLimit()), -1) {}

  // Marks every block of the chain as owned by `what`; expectedBlocks < 0 for the free list.
  void MarkChain(int32_t first, std::string what, int32_t expectedBlocks) {
    const int id = static_cast<int>(Names_.size());
    Names_.push_back(std::move(what));
    const std::string& name = Names_.back();
    int32_t count = 0;
    for (int32_t b = first; b != 0; b = FAT_.NextBlock(b)) {
      if (!FAT_.IsDataBlock(b))
        Damaged("%s refers to block %d, which is not a data block.", {name, b});
      int& owner = Owner_[static_cast<size_t>(b)];
      // Meeting its own id means the chain has come back on itself; another id means two chains
      // share the block. Each step claims a new block or raises, so the walk ends even on damaged
      // links.
      if (owner == id) Damaged("the chain of %s loops at block %d.", {name, b});
      if (owner >= 0)
        Damaged("block %d belongs to both %s and %s.",
                {b, Names_[static_cast<size_t>(owner)], name});
      owner = id;
      ++count;
    }
    // A chain starting at block 0 has count 0 and fails here too, since even an empty file needs
    // one block.
    if (expectedBlocks >= 0 && count != expectedBlocks)
      Damaged("%s has %d blocks where its size needs %d.", {name, count, expectedBlocks});
  }

  void CheckSize(int32_t size, const std::string& what) {
    if (size < 0) Damaged("%s has an invalid size (%u).", {what, size});
  }

  void Run(const TZqStructuredHeader& header) {
    // Every FAT entry must name a data block or end its chain.
    for (int32_t b = 2; b < FAT_.BlockLimit(); ++b) {
      // This also covers entries of blocks that no chain reaches, which the walks below would not
      // see.
      if (!FAT_.IsDataBlock(b)) continue;
      const int32_t next = FAT_.NextBlock(b);
      if (next != 0 && !FAT_.IsDataBlock(next))
        Damaged("the FAT entry of block %d points to block %d.", {b, next});
    }
    const int32_t firstFree = header.Get(hfFirstFreeBlock);
    // The free list is marked first, so a file that uses a free block is reported as sharing it.
    // Its length is stored nowhere, hence -1.
    if (firstFree != 0) MarkChain(firstFree, "the free list", -1);

    const int32_t rootAttrSize = header.Get(hfRootAttrSize);
    CheckSize(rootAttrSize, "the attribute file of \\");
    MarkChain(header.Get(hfRootAttrFirstBlock), "the attribute file of \\",
              ZqBlockCount(rootAttrSize));

    struct TPending {
      std::string Path;
      int32_t FirstBlock;
      int32_t Size;
    };
    // Folders wait on this list instead of being visited by recursion, so deep nesting does not
    // use up the stack. A folder's chain is marked before it is queued; a folder that contains
    // itself therefore fails as a doubly owned block and cannot keep the loop running.
    std::vector<TPending> pending;
    pending.push_back({"\\", header.Get(hfRootFolderFirstBlock), header.Get(hfRootFolderSize)});
    CheckSize(pending.back().Size, "folder \\");
    MarkChain(pending.back().FirstBlock, "folder \\", ZqBlockCount(pending.back().Size));
    std::vector<TZqStructuredFolderEntry> entries;
    while (!pending.empty()) {
      TPending folder = std::move(pending.back());
      pending.pop_back();
      // Reading it would give no bytes, not even the end mark, and be taken for damage at byte 0.
      if (folder.Size == 0) continue;  // a folder not yet written is empty
      const std::vector<uint8_t> bytes = ZqReadChain(View_, FAT_, folder.FirstBlock, folder.Size);
      if (auto at = ZqReadFolderEntries(bytes, entries))
        Damaged("the folder file of %s is damaged at byte %d.", {folder.Path, *at});
      // Names are unique without regard to case: among files and folders, and among attribute
      // files. A second entry of a name could be neither found nor deleted by it.
      std::set<std::pair<bool, std::string>> names;
      for (const TZqStructuredFolderEntry& e : entries) {
        const std::string path = folder.Path + e.Name;
        // A file and its attribute file share a name, so the attribute-file bit is part of the
        // key.
        if (!names.emplace(e.Attributes == kZqAttrAttributeFile, plat::AnsiUpperCase(e.Name)).second)
          Damaged("folder %s holds %s twice.", {folder.Path, e.Name});
        if (e.Attributes == (kZqAttrFolder | kZqAttrAttributeFile))
          Damaged("entry %s has invalid attributes.", {path});
        const bool isFolder = e.Attributes == kZqAttrFolder;
        const std::string what = e.Attributes == kZqAttrAttributeFile
                                     ? "the attribute file of " + path
                                     : (isFolder ? "folder " : "file ") + path;
        CheckSize(e.Size, what);
        MarkChain(e.FirstBlock, what, ZqBlockCount(e.Size));
        if (isFolder) pending.push_back({path + "\\", e.FirstBlock, e.Size});
      }
    }
  }

 private:
  TZqStructuredStream& View_;
  const TZqStructuredFAT& FAT_;
  std::vector<int> Owner_;
  std::vector<std::string> Names_;
};

}  // namespace

void ZqCheckStructuredStorage(TZqStructuredStream& view, const TZqStructuredHeader& header,
                              const TZqStructuredFAT& fat) {
  TChecker(view, fat).Run(header);
}

}  // namespace kr
