// The block layer of the structured storage: the bytes of a new file, allocation, FAT growth and
// the free-space rebuild on close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "storage/structured/structured_storage.h"
#include "foundation/base/byte_coding.h"
#include "storage/structured/structured_storage_files.h"
#include "structured_storage_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::StgFAT;
using test::StgFreeList;
using test::StgHeader;

// Builds the expected image by hand, without the storage code. Block n starts at n * 1024: the
// header is block 0, the first FAT block is block 1 and the root folder is block 2. The stream
// ends after the folder's two zero bytes, so its size is 2 * 1024 + 2 = 2050. The vector's zero
// fill already supplies those bytes and the FAT entries that end a chain.
std::vector<uint8_t> NewStorageBytes() {
  std::vector<uint8_t> expected(2050, 0);
  const char signature[] = "ZqStructuredStorage file\r\n\x1A";
  std::memcpy(expected.data(), signature, 27);  // byte 27 stays 00h
  // The padding stops at byte 995 because the seven 32-bit header fields take the last 28 bytes of
  // the block.
  std::fill(expected.begin() + 28, expected.begin() + 996, 0x20);
  auto put = [&](size_t at, uint32_t v) { StoreLE32(&expected[at], v); };
  put(996, 3);            // RootAttrFirstBlock
  put(1000, 0);           // RootAttrSize
  put(1004, 1);           // InitialBlockCount
  put(1008, 4);           // FirstFreeBlock
  put(1012, 2);           // RootFolderFirstBlock
  put(1016, 2);           // RootFolderSize
  put(1020, 0x01000200);  // Version: 00 02 00 01
  // FAT block 0: blocks 2 and 3 end their chains, 4 -> 5 -> ... -> 257 -> 0.
  for (uint32_t b = 4; b <= 256; ++b) put(1024 + 4 * (b - 2), b + 1);
  // Block 2: the empty root folder (00 00); block 3 is not written.
  return expected;
}

TEST(StructuredStorageFormat, NewStorageHasTheExactBytesAndKeepsThemOnClose) {
  plat::TMemoryStream stream;
  {
    auto storage = CreateStructuredStorage();
    storage->InitializeStream(stream);
    const std::vector<uint8_t> expected = NewStorageBytes();
    ASSERT_EQ(stream.Size(), 2050);
    EXPECT_EQ(0, std::memcmp(stream.Memory(), expected.data(), expected.size()));
    EXPECT_EQ(expected[1020], 0x00);
    EXPECT_EQ(expected[1021], 0x02);
    EXPECT_EQ(expected[1023], 0x01);
  }
  EXPECT_EQ(stream.Size(), 2050);
  // One FAT block has 256 entries, for blocks 2 to 257. Blocks 2 and 3 are taken by the root,
  // which leaves 254 free blocks from 4 on, and the rebuild on close must list them in that order.
  std::vector<int32_t> all(254);
  std::iota(all.begin(), all.end(), 4);
  EXPECT_EQ(StgFreeList(stream), all);
  EXPECT_EQ(0, std::memcmp(stream.Memory(), NewStorageBytes().data(), 2050));
}

// The lengths stay below the 1024-byte header, 1023 by a single byte. The 0xAB filler would show
// in the final comparison if initializing left old content in place.
TEST(StructuredStorageFormat, ShortStreamCountsAsEmpty) {
  for (int length : {1, 512, 1023}) {
    plat::TMemoryStream stream;
    std::vector<uint8_t> junk(static_cast<size_t>(length), 0xAB);
    stream.WriteBuffer(junk.data(), length);
    auto storage = CreateStructuredStorage();
    EXPECT_FALSE(storage->IsStructuredStorageStream(stream));
    EXPECT_EQ(stream.Size(), length) << "the check writes nothing";
    storage->InitializeStream(stream);
    EXPECT_EQ(stream.Size(), 2050);
    EXPECT_EQ(0, std::memcmp(stream.Memory(), NewStorageBytes().data(), 2050));
  }
}

// Allocations straight on the block layer of a new storage.
class StructuredStorageFAT : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = std::make_unique<TZqStructuredStorageCore>(stream_, "");
    core_->OpenOrCreate();
  }
  // Runs the rebuild of the free space, then destroys the core, so a test that goes on to read
  // stream_ sees its final bytes. core_ is null afterwards.
  void Close() {
    core_->Close();
    core_.reset();
  }
  // Declared before core_ so that it is destroyed after it, as the core works on this stream.
  plat::TMemoryStream stream_;
  std::unique_ptr<TZqStructuredStorageCore> core_;
};

TEST_F(StructuredStorageFAT, The257thDataBlockGrowsTheFAT) {
  std::vector<int32_t> got;
  // The first 254 calls use up blocks 4 to 257. The 255th finds no free block, so FAT block 1 is
  // placed at 258 and the call returns 259, the first block it describes.
  for (int i = 0; i < 255; ++i) got.push_back(core_->FAT.AllocateBlock());
  EXPECT_EQ(got[0], 4);
  EXPECT_EQ(got[253], 257);
  EXPECT_EQ(got[254], 259);
  EXPECT_EQ(core_->FAT.FATBlockCount(), 2);
  EXPECT_EQ(stream_.Size(), 259 * 1024) << "the file ends right after FAT block 1 at 258";
  // Index -3 reads the head of the free list, which has moved on to the block after 259.
  EXPECT_EQ(StgHeader(stream_, -3), 260u);
}

TEST_F(StructuredStorageFAT, AppendTruncateReleaseAndLocate) {
  // Builds the chain 4 -> 5 -> 6 on a fresh storage, where free blocks are handed out from 4
  // upwards.
  const int32_t first = core_->FAT.AllocateBlock();
  const int32_t second = core_->FAT.AppendBlock(first);
  const int32_t third = core_->FAT.AppendBlock(second);
  EXPECT_EQ(StgFAT(stream_, first), static_cast<uint32_t>(second));
  EXPECT_THROW_MSG(core_->FAT.AppendBlock(first), plat::Exception,
                   "TZqStructuredStorage: Block 4 is not last in a FAT chain.");
  int32_t block = 0, offset = 0;
  core_->FAT.LocateOffset(first, 0, block, offset);
  EXPECT_EQ(block, first);
  EXPECT_EQ(offset, 0);
  core_->FAT.LocateOffset(first, 1024, block, offset);
  EXPECT_EQ(block, first) << "position 1024 is the end of the first block";
  EXPECT_EQ(offset, 1024);
  core_->FAT.LocateOffset(first, 1025, block, offset);
  EXPECT_EQ(block, second);
  EXPECT_EQ(offset, 1);
  // Three blocks hold 3 * 1024 = 3072 bytes, so offset 4000 lies beyond the chain.
  EXPECT_THROW_MSG(core_->FAT.LocateOffset(first, 4000, block, offset), plat::Exception,
                   "TZqStructuredStorage: Failed to resolve offset 4000 inside chain 4.");

  const uint32_t freeBefore = StgHeader(stream_, -3);
  // Keeps block 4 as a chain of one and frees 5 and 6. The free list then runs 6 -> 5 -> 7, where
  // 7 was its head before the call.
  core_->FAT.TruncateChain(first);
  EXPECT_EQ(StgFAT(stream_, first), 0u);
  // Freed blocks go in reverse order in front of the free list.
  EXPECT_EQ(StgHeader(stream_, -3), static_cast<uint32_t>(third));
  EXPECT_EQ(StgFAT(stream_, third), static_cast<uint32_t>(second));
  EXPECT_EQ(StgFAT(stream_, second), freeBefore);
  core_->FAT.ReleaseChain(first);
  EXPECT_EQ(StgHeader(stream_, -3), static_cast<uint32_t>(first));
}

TEST_F(StructuredStorageFAT, CloseDropsAWhollyFreeLastFATBlock) {
  std::vector<int32_t> got;
  for (int i = 0; i < 255; ++i) got.push_back(core_->FAT.AllocateBlock());
  // 259 is the one used block that FAT block 1 describes, so releasing it leaves that FAT block
  // wholly free. Block 100 belongs to FAT block 0 and must stay in the free list.
  core_->FAT.ReleaseChain(259);
  core_->FAT.ReleaseChain(100);
  Close();
  EXPECT_EQ(stream_.Size(), 258 * 1024) << "cut just before FAT block 1";
  EXPECT_EQ(StgFreeList(stream_), std::vector<int32_t>{100});
}

TEST_F(StructuredStorageFAT, CloseKeepsAFreeFATBlockBeforeAUsedOne) {
  std::vector<int32_t> got;
  // Takes the 254 blocks 4 to 257, the 256 blocks 259 to 514 of FAT block 1, and then 516, the
  // first block after FAT block 2 at 515.
  for (int i = 0; i < 254 + 256 + 1; ++i) got.push_back(core_->FAT.AllocateBlock());
  ASSERT_EQ(got.back(), 516);
  for (int32_t b = 259; b <= 514; ++b) core_->FAT.ReleaseChain(b);
  Close();
  // Block 516 is in use but was never written, so the file ends right after FAT block 2, at 516 *
  // 1024.
  EXPECT_EQ(stream_.Size(), 516 * 1024);
  const std::vector<int32_t> free = StgFreeList(stream_);
  // 256 free blocks come from FAT block 1 and 255 from FAT block 2, which covers 516 to 771 and
  // has 516 in use.
  ASSERT_EQ(free.size(), 256u + 255u);
  EXPECT_TRUE(std::is_sorted(free.begin(), free.end())) << "the free list is ascending";
  EXPECT_EQ(free.front(), 259);
  EXPECT_EQ(free.back(), 771);
}

TEST_F(StructuredStorageFAT, CloseCutsFreeBlocksAtTheEndOfTheFile) {
  // Blocks 4..9 written, then 7..9 freed: the file ends with block 6 after close.
  std::vector<int32_t> got;
  for (int i = 0; i < 6; ++i) got.push_back(core_->FAT.AllocateBlock());
  std::vector<uint8_t> block(1024, 0x55);
  for (int32_t b : got) core_->View.WriteAt(b, 0, block.data(), 1024);
  // Releasing out of order leaves the list as 8 -> 7 -> 9 before the close, so the ascending order
  // checked below can come only from the rebuild.
  for (int32_t b : {9, 7, 8}) core_->FAT.ReleaseChain(b);
  Close();
  EXPECT_EQ(stream_.Size(), 7 * 1024);
  const std::vector<int32_t> free = StgFreeList(stream_);
  EXPECT_EQ(free.front(), 7);
  EXPECT_TRUE(std::is_sorted(free.begin(), free.end()));
}

TEST_F(StructuredStorageFAT, CloseKeepsAPartlyWrittenLastBlockBehindAFreeOne) {
  const int32_t freed = core_->FAT.AllocateBlock();
  const int32_t used = core_->FAT.AllocateBlock();
  core_->View.WriteAt(freed, 0, std::string(1024, 'f').data(), 1024);
  core_->View.WriteAt(used, 0, "kept", 4);
  core_->FAT.ReleaseChain(freed);
  Close();
  // Block 5 is the last one used and holds 4 bytes, so the size is 5 * 1024 + 4 = 5124. The free
  // block 4 before it cannot be cut, and the short last block is not padded.
  ASSERT_EQ(stream_.Size(), used * 1024 + 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream_.Memory()) + used * 1024, 4), "kept");
}

TEST(StructuredStorageFormat, FileSizesAtTheBlockBoundary) {
  plat::TMemoryStream stream;
  auto storage = CreateStructuredStorage();
  storage->InitializeStream(stream);
  std::string data(1024, 'x');
  {
    auto file = storage->OpenFile("\\f", plat::fmCreate);
    file->WriteBuffer(data.data(), 1024);
  }
  auto info = storage->FileInfo("\\f");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->FileSize(), 1024);
  // The entry of \f: 2 + 1 name byte + 4 attributes, then first block and size.
  const int32_t first = static_cast<int32_t>(test::StgU32(stream, 2048 + 7));
  EXPECT_EQ(StgFAT(stream, first), 0u) << "1024 bytes use one block";
  {
    auto file = storage->OpenFile("\\f", plat::fmOpenReadWrite);
    file->Seek(1024, plat::TSeekOrigin::soBeginning);
    file->WriteBuffer("y", 1);
    EXPECT_EQ(file->Size(), 1025);
  }
  EXPECT_NE(StgFAT(stream, first), 0u) << "the 1025th byte appends the second block";
  auto file = storage->OpenFile("\\f", plat::fmOpenRead);
  file->Seek(1000, plat::TSeekOrigin::soBeginning);
  char buffer[25] = {};
  // Position 1024 still counts as the end of the first block, not the start of the second, so the
  // read has to follow the chain before it copies anything.
  file->Seek(1024, plat::TSeekOrigin::soBeginning);  // offset 1024 of the first block
  EXPECT_EQ(file->Read(buffer, 10), 1);
  EXPECT_EQ(buffer[0], 'y') << "a read at the block end moves to the next block first";
}

}  // namespace
}  // namespace kr
