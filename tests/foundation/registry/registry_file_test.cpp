/*
 * Checks a registry file from its bytes up: the heap that divides it into blocks, the key blocks
 * in that heap, and the opening of sound and damaged files. A 12-byte header holds signature,
 * version and root key; the heap follows, and its offsets count from there, so heap offset 284 is
 * file offset 296. Heap word 0 leads to the first free block. A used block starts with its size
 * and the requested size, a free one with the next link and its size. Alloc returns the offset
 * after those eight bytes, or 0 on failure.
 */
#include "foundation/registry/registry_file.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/registry/registry_keys.h"
#include "platform/paths.h"
#include "support/text_print.h"

namespace kr {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The image with the given literal pieces written over it at their file offsets.
Bytes Patch(Bytes image, std::initializer_list<std::pair<std::size_t, Bytes>> pieces) {
  // The image arrives by value, so patching it leaves the caller's copy alone. Pieces have to lie
  // inside the image, as the copy does not extend it.
  for (const auto& [offset, bytes] : pieces) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return image;
}

// Gives each test its own new folder, so a registry file left by one test cannot be opened by
// another.
class RegistryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/kr_registry_file_test_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed removal cannot raise an
    // exception out of the clean-up.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name = "kr.krr") const {
    // The code under test gets the path in the platform's form, while Read and Write below use the
    // system path directly.
    return plat::FromSystemPath(dir_) + "/" + name;
  }
  Bytes Read(const std::string& name = "kr.krr") const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const Bytes& bytes, const std::string& name = "kr.krr") const {
    // Truncation matters for shortened images: without it the tail of the longer file would remain
    // and the damage would be lost.
    std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  std::string dir_;
};

// The image of a new file: header, free-list head 284, the root key block as a used block of
// 280 bytes at heap offset 4, one free block of 9944 bytes at heap offset 284.
const Bytes& NewFileImage() {
  // Built once and shared. The numbers fit together as 12 + 10228 = 10240 for the file and 4 + 280
  // + 9944 = 10228 for the heap; the root block's 280 bytes are 272 requested plus 8 of header.
  static const Bytes image =
      Patch(Bytes(10240, 0),
            {
                {0, {0x03, 0x52, 0x45, 0x47, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00}},
                {12, {0x1C, 0x01, 0x00, 0x00}},
                {16, {0x18, 0x01, 0x00, 0x00, 0x10, 0x01, 0x00, 0x00}},
                {296, {0x00, 0x00, 0x00, 0x00, 0xD8, 0x26, 0x00, 0x00}},
            });
  return image;
}

TEST_F(RegistryFileTest, NewFileHasTheExactLayout) {
  {
    // The inner scope closes the file before its bytes are read and compared.
    TRegistryFile file;
    file.Open(Path(), 0);
    EXPECT_EQ(10240, file.MappedSize());
    EXPECT_EQ(10228u, file.Heap().HeapSize());
    // The root key is named by the offset of its data, 4 + 8 = 12, not by the start of its block.
    EXPECT_EQ(12u, file.RootKey());
    std::uint32_t used = 0;
    EXPECT_TRUE(file.Heap().CheckHeap(&used));
    EXPECT_EQ(1u, used);
  }
  EXPECT_EQ(NewFileImage(), Read());
}

TEST_F(RegistryFileTest, FirstValueHasTheExactLayout) {
  {
    TRegistry registry(nullptr, "");
    registry.FileName = Path();
    ASSERT_TRUE(registry.Open());
    ASSERT_TRUE(registry.WriteInteger(0, "X", 5));
  }
  // The data block is cut first, at 284 with 8 + 4 bytes, then the name block at 296 with 8 + 2,
  // the second byte being the closing zero. The free block moves to 306 and keeps 10228 - 306 =
  // 9922 bytes. A change in the order of the two allocations would change the file.
  const Bytes expected = Patch(
      NewFileImage(),
      {
          {12, {0x32, 0x01, 0x00, 0x00}},  // free list starts at 306
          {32, {0x01, 0x00, 0x00, 0x00}},  // root block: count 1
          {40,
           {0x03, 0x00, 0x00, 0x00, 0x30, 0x01, 0x00, 0x00,    // entry 0: kind 3, name 304,
            0x00, 0x00, 0x00, 0x00, 0x24, 0x01, 0x00, 0x00}},  //   tag 0, data 292
          {296,
           {0x0C, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // data block: size 12, asked 4
            0x05, 0x00, 0x00, 0x00}},                        //   the value 5
          {308,
           {0x0A, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,         // name block: size 10, asked 2
            'X', 0x00}},                                            //   "X"
          {318, {0x00, 0x00, 0x00, 0x00, 0xC2, 0x26, 0x00, 0x00}},  // free block: next 0, 9922
      });
  EXPECT_EQ(expected, Read());
}

// --- The heap manager over memory ------------------------------------------------------------

// A heap in a vector that grows in steps of `step` bytes, or refuses to grow.
class MemoryHeap {
 public:
  // The growth callback holds a pointer to this object, so a MemoryHeap has to stay where it was
  // made. SetHeap must come before InitHeap, which lays out one free block over the memory given
  // there.
  MemoryHeap(std::uint32_t size, std::uint32_t step, bool canGrow = true)
      : Memory(size, 0),
        Step(step),
        CanGrow(canGrow),
        Heap([this](std::uint64_t want, std::uint8_t*& base, std::uint32_t& got) {
          // Refused requests are counted too, so a count of 0 means that the heap did not even
          // ask.
          ++Growths;
          if (!this->CanGrow || want > 1u << 24) return false;
          // Rounds up to whole steps: 212 wanted with a step of 100 becomes 300. Resizing can move
          // the vector, so the new base address has to be handed back along with the size.
          Memory.resize((want + Step - 1) / Step * Step, 0);
          base = Memory.data();
          got = static_cast<std::uint32_t>(Memory.size());
          return true;
        }) {
    Heap.SetHeap(Memory.data(), size);
    Heap.InitHeap();
  }

  std::uint32_t Word(std::uint32_t offset) const { return LoadLE32(Memory.data() + offset); }

  Bytes Memory;
  std::uint32_t Step;
  bool CanGrow;
  int Growths = 0;
  TMemMgr Heap;
};

TEST(RegistryHeapTest, AllocationCutsAndTakesSmallRemainders) {
  MemoryHeap m(1004, 1000, false);  // one free block of 1000 bytes at 4
  // A request for nothing still takes a block of its own, so its offset 12 differs from the 0 that
  // reports failure.
  const std::uint32_t zero = m.Heap.Alloc(0);
  EXPECT_EQ(12u, zero);
  EXPECT_EQ(8u, m.Word(4));  // an 8-byte block asking for nothing
  EXPECT_EQ(0u, m.Heap.RequestedSize(zero));

  // 992 bytes are left at 12; asking for 980 would leave 4: the block takes them.
  const std::uint32_t big = m.Heap.Alloc(980);
  EXPECT_EQ(20u, big);
  EXPECT_EQ(992u, m.Word(12));
  EXPECT_EQ(980u, m.Heap.RequestedSize(big));
  EXPECT_EQ(0u, m.Word(0));        // no free block is left
  EXPECT_EQ(0u, m.Heap.Alloc(1));  // and the heap may not grow
  std::uint32_t used = 0;
  EXPECT_TRUE(m.Heap.CheckHeap(&used));
  EXPECT_EQ(2u, used);
}

TEST(RegistryHeapTest, FreeingMergesNeighbours) {
  MemoryHeap m(1004, 1000, false);
  // Each block takes 18 bytes, so a, b, c and d start at 4, 22, 40 and 58 and the free rest at 76.
  const std::uint32_t a = m.Heap.Alloc(10);
  const std::uint32_t b = m.Heap.Alloc(10);
  const std::uint32_t c = m.Heap.Alloc(10);
  const std::uint32_t d = m.Heap.Alloc(10);
  ASSERT_TRUE(a && b && c && d);
  ASSERT_TRUE(m.Heap.Release(a));
  // Blocks a and c have used blocks between them and the other free space, so nothing can be
  // merged yet. Releasing b then has to join with both sides at once, giving 3 * 18 = 54 bytes.
  ASSERT_TRUE(m.Heap.Release(c));
  EXPECT_EQ(3u, m.Heap.FreeStatistics().FreeBlocks);  // a, c and the rest after d
  ASSERT_TRUE(m.Heap.Release(b));                     // between two free blocks
  const TFreeStatistics stats = m.Heap.FreeStatistics();
  EXPECT_EQ(2u, stats.FreeBlocks);
  EXPECT_EQ(4u, m.Word(0));
  EXPECT_EQ(54u, m.Word(8));  // a, b and c as one block
  EXPECT_EQ(18u, stats.UsedBytes);
  EXPECT_TRUE(m.Heap.CheckHeap());
  ASSERT_TRUE(m.Heap.Release(d));
  EXPECT_EQ(1u, m.Heap.FreeStatistics().FreeBlocks);
  // With d gone the pieces add up to the original block: 54 + 18 + 928 = 1000.
  EXPECT_EQ(1000u, m.Word(8));
}

TEST(RegistryHeapTest, ReleaseRefusesWhatIsNotAUsedBlock) {
  MemoryHeap m(1004, 1000, false);
  const std::uint32_t a = m.Heap.Alloc(10);
  const std::uint32_t b = m.Heap.Alloc(10);
  ASSERT_TRUE(m.Heap.Release(a));
  // Taken after the one valid release. The comparison at the end then shows that the refused calls
  // changed no byte.
  const Bytes before = m.Memory;
  EXPECT_FALSE(m.Heap.Release(a));      // already free
  EXPECT_FALSE(m.Heap.Release(b + 1));  // not the start of a block
  EXPECT_FALSE(m.Heap.Release(0));
  EXPECT_FALSE(m.Heap.Release(5000));     // outside the heap
  // Block b asked for 10 bytes, so its size must be about 18; with 100 the release would claim
  // space that belongs to others. The size word lies 8 bytes before the offset that Alloc
  // returned.
  StoreLE32(m.Memory.data() + b - 8, 100);  // block size no longer fits its requested size
  const Bytes damaged = m.Memory;
  EXPECT_FALSE(m.Heap.Release(b));
  EXPECT_EQ(damaged, m.Memory);
  StoreLE32(m.Memory.data() + b - 8, 18);
  EXPECT_EQ(before, m.Memory);
}

TEST(RegistryHeapTest, GrowthExtendsTheLastFreeBlockOrAppendsOne) {
  // The last free block ends the heap: it is grown in place.
  MemoryHeap tail(104, 100);
  // The request needs 208 bytes and the free block has 100, so the heap must become at least 212
  // bytes and the step makes it 300. The block takes 4 to 212, leaving 300 - 212 = 88 bytes free.
  const std::uint32_t first = tail.Heap.Alloc(200);
  EXPECT_EQ(12u, first);
  EXPECT_EQ(1, tail.Growths);
  EXPECT_EQ(300u, tail.Heap.HeapSize());  // 104 + 208 - 100, rounded up to the step
  EXPECT_EQ(212u, tail.Word(0));
  EXPECT_EQ(88u, tail.Word(216));
  EXPECT_TRUE(tail.Heap.CheckHeap());

  // A used block ends the heap: the new space becomes a free block at the end of the list.
  MemoryHeap full(104, 100);
  ASSERT_EQ(12u, full.Heap.Alloc(92));  // takes the whole heap
  ASSERT_EQ(0u, full.Word(0));
  // The request needs 58 bytes at 104, so the heap must reach 162 and the step makes it 200. The
  // rest, 38 bytes, becomes the free block at 162.
  const std::uint32_t next = full.Heap.Alloc(50);
  EXPECT_EQ(112u, next);
  EXPECT_EQ(200u, full.Heap.HeapSize());
  EXPECT_EQ(162u, full.Word(0));
  EXPECT_EQ(38u, full.Word(166));
  EXPECT_TRUE(full.Heap.CheckHeap());
}

TEST(RegistryHeapTest, SizesNearTheTopAreRefusedBeforeTheArithmeticWraps) {
  MemoryHeap m(1004, 1000);
  const Bytes before = m.Memory;
  // Adding the 8-byte header in 32 bits would turn the first three sizes into 7, 0 and 1, which
  // would look easy to satisfy. The fourth fits the type, but with its header it passes the heap's
  // limit.
  for (const std::uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFF9u, kRegMaxHeapSize}) {
    EXPECT_EQ(0u, m.Heap.Alloc(size)) << size;
  }
  // These sizes are refused before the heap asks for memory. The next request gets as far as the
  // callback, which turns down anything above 1 << 24 bytes.
  EXPECT_EQ(0, m.Growths);
  EXPECT_EQ(before, m.Memory);
  // A size the heap may hold but cannot grow to fails too, and leaves the heap as it was.
  EXPECT_EQ(0u, m.Heap.Alloc(1u << 25));
  EXPECT_EQ(before, m.Memory);
  EXPECT_TRUE(m.Heap.CheckHeap());
}

TEST(RegistryHeapTest, CheckHeapFindsDamage) {
  // One word of a sound heap is changed per case. Word 0 is the list head; in a used block the
  // size and the requested size follow each other, in a free one the next link and the size.
  struct Case {
    const char* what;
    std::uint32_t offset;  // heap offset of the word to change
    std::uint32_t value;
  };
  // Heap: used block a at 4 (18 bytes), free block at 22 (18), used b at 40 (18), free rest at
  // 58.
  const Case cases[] = {
      {"free-list head inside a block", 0, 8},
      {"free block smaller than a header", 26, 4},
      {"free link pointing back", 22, 4},
      {"free link to a touching block", 22, 40},
      {"used block smaller than its requested size", 40, 12},
      {"used block with a slack of 8 bytes", 44, 2},
      {"used block running past the end", 4, 5000},
      {"free block running past the end", 62, 5000},
  };
  for (const Case& c : cases) {
    MemoryHeap m(1004, 1000, false);
    const std::uint32_t a = m.Heap.Alloc(10);
    const std::uint32_t gap = m.Heap.Alloc(10);
    m.Heap.Alloc(10);
    // The released block lies between two used ones, so it stays a free block of its own and the
    // list has two members to check.
    ASSERT_TRUE(m.Heap.Release(gap));
    ASSERT_EQ(12u, a);
    ASSERT_TRUE(m.Heap.CheckHeap()) << c.what;
    StoreLE32(m.Memory.data() + c.offset, c.value);
    // The slack case follows from how blocks are cut: 18 - (8 + 2) = 8 bytes left over would have
    // been enough for a free block, so an allocation would not have left them inside a used one.
    EXPECT_FALSE(m.Heap.CheckHeap()) << c.what;
  }
}

// --- Key blocks ------------------------------------------------------------------------------

TEST_F(RegistryFileTest, SixteenthEntryOpensASecondBlockAndItsRemovalFreesIt) {
  TRegistryFile file;
  file.Open(Path(), 0);
  TMemMgr& heap = file.Heap();
  const std::uint32_t root = file.RootKey();
  const std::uint32_t usedBefore = heap.UsedBytes();
  for (int i = 0; i < 15; ++i) {
    // The entries have no data block, the offset being 0, so besides the key block itself each one
    // uses heap space for its name alone.
    ASSERT_TRUE(AddEntry(heap, root, {kRegKindInteger, 0, 0, 0}, "v" + std::to_string(i)));
  }
  EXPECT_EQ(0u, KeyBlockNext(heap, root));
  TEntryPlace place;
  ASSERT_TRUE(AddEntry(heap, root, {kRegKindInteger, 0, 0, 0}, "v15", &place));
  const std::uint32_t second = KeyBlockNext(heap, root);
  ASSERT_NE(0u, second);
  EXPECT_EQ(second, place.Block);
  EXPECT_EQ(0u, place.Index);
  // The blocks of a key are linked both ways, so an emptied block can be taken out of the chain
  // from its own position.
  EXPECT_EQ(root, KeyBlockPrev(heap, second));
  EXPECT_EQ(kKeyBlockSize, heap.RequestedSize(second));

  ASSERT_TRUE(RemoveEntry(heap, place));
  EXPECT_EQ(0u, KeyBlockNext(heap, root));
  // Removing from the highest index down keeps the remaining indexes valid, whatever a removal
  // does to the entries behind it.
  for (int i = 14; i >= 0; --i)
    ASSERT_TRUE(RemoveEntry(heap, {root, static_cast<std::uint32_t>(i)}));
  EXPECT_EQ(0u, KeyBlockCount(heap, root));  // the first block stays
  // Equal use before and after shows that the names and the second key block were given back to
  // the heap.
  EXPECT_EQ(usedBefore, heap.UsedBytes());
  EXPECT_TRUE(heap.CheckHeap());
}

TEST_F(RegistryFileTest, EntriesBehindAnEmptyFirstBlockAreStillFound) {
  TRegistryFile file;
  file.Open(Path(), 0);
  TMemMgr& heap = file.Heap();
  const std::uint32_t root = file.RootKey();
  // Fifteen entries fill the root block, so v15 and v16 go to a second block at indexes 0 and 1.
  for (int i = 0; i < 17; ++i) {
    ASSERT_TRUE(AddEntry(heap, root, {kRegKindInteger, 0, 0, 0}, "v" + std::to_string(i)));
  }
  for (int i = 14; i >= 0; --i)
    ASSERT_TRUE(RemoveEntry(heap, {root, static_cast<std::uint32_t>(i)}));
  ASSERT_EQ(0u, KeyBlockCount(heap, root));
  TEntryPlace place;
  // An empty first block does not mean an empty key, so a walk has to follow the link before it
  // reports the end.
  ASSERT_TRUE(FirstEntry(heap, root, place));
  EXPECT_EQ("v15", NameAt(heap, GetEntry(heap, place).Name));
  ASSERT_TRUE(FindEntry(heap, root, "v16", place));
  EXPECT_EQ(1u, place.Index);
  ASSERT_TRUE(RemoveEntry(heap, place));
  // The place of v15 is looked up anew after the removal of v16, as a place describes a position
  // at the time it was found.
  ASSERT_TRUE(FindEntry(heap, root, "v15", place));
  ASSERT_TRUE(RemoveEntry(heap, place));
  EXPECT_FALSE(FirstEntry(heap, root, place));
  EXPECT_EQ(0u, KeyBlockNext(heap, root));
  EXPECT_TRUE(heap.CheckHeap());
}

// --- Opening ---------------------------------------------------------------------------------

TEST_F(RegistryFileTest, FileGrowsInStepsAndKeepsItsData) {
  {
    TRegistry registry(nullptr, "");
    registry.FileName = Path();
    // Set before Open, since it also decides the size of a new file: 4096 bytes here instead of
    // the 10240 used by default.
    registry.GrowStep = 4096;
    ASSERT_TRUE(registry.Open());
    EXPECT_EQ(4096, registry.File().MappedSize());
    const std::string text(3000, 'a');
    // Twenty texts of more than 3000 bytes need over 60000 bytes, so the file has to grow many
    // times while earlier values stay in it.
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(registry.WriteString(0, "s" + std::to_string(i), text + std::to_string(i)));
    }
    EXPECT_GT(registry.File().MappedSize(), 60000);
    EXPECT_EQ(0, registry.File().MappedSize() % 4096);
    EXPECT_TRUE(registry.Check());
  }
  const Bytes image = Read();
  EXPECT_EQ(0u, image.size() % 4096);
  EXPECT_TRUE(CheckRegistryImage(image.data(), image.size()).empty());
  TRegistry again(nullptr, "");
  again.FileName = Path();
  ASSERT_TRUE(again.Open());
  std::string text;
  ASSERT_TRUE(again.ReadString(0, "s19", text));
  EXPECT_EQ(std::string(3000, 'a') + "19", text);
}

TEST_F(RegistryFileTest, BrokenFilesAreRefusedAndLeftAsTheyAre) {
  // A sound file: root with a value "X" = 5 and a sub-key "k" holding "Y" = 7.
  {
    TRegistry registry(nullptr, "");
    registry.FileName = Path();
    ASSERT_TRUE(registry.Open());
    ASSERT_TRUE(registry.WriteInteger(0, "X", 5));
    const std::int32_t k = registry.CreateKey(0, "k");
    ASSERT_TRUE(registry.WriteInteger(k, "Y", 7));
  }
  const Bytes sound = Read();
  // A probe finds where the entries lie, so the cases need not fix those offsets. It must be
  // closed before the cases run, because a file can be open once per process and each case would
  // otherwise fail for that reason.
  TRegistryFile probe;
  probe.Open(Path(), 0);
  const std::uint32_t root = probe.RootKey();
  TEntryPlace x, k;
  ASSERT_TRUE(FindEntry(probe.Heap(), root, "X", x));
  ASSERT_TRUE(FindEntry(probe.Heap(), root, "k", k));
  const std::uint32_t subKey = GetEntry(probe.Heap(), k).Data;
  probe.Close();
  const auto entryWord = [](TEntryPlace p, std::uint32_t word) {
    // Turns a place into a file offset: file header, key block, its 16 leading bytes, then entries
    // of four words, which are kind, name, tag and data. For the root block 12, entry 0 and word 1
    // this gives 12 + 12 + 16 + 4 = 44.
    return kRegHeaderSize + p.Block + 16 + 16 * p.Index + 4 * word;
  };

  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string reason;  // the text after the file name
  };
  // The offset counts from the start of the file, so heap offsets need the header size added.
  const auto put = [](std::size_t at, std::uint32_t v) {
    return [at, v](Bytes& b) { StoreLE32(b.data() + at, v); };
  };
  // The free block of the sound file is at 618: the key block of "k", its name, the data of "Y"
  // and its name take 280 + 10 + 12 + 10 bytes after 306. A block count of 16 is wrong because a
  // key block holds at most 15 entries.
  const std::vector<Case> cases = {
      {"text file",
       [](Bytes& b) {
         b.assign({'[', 'a', ']', '\n'});
       },
       "файл не является файлом реестра"},
      {"another signature", put(0, 0x47455204), "файл не является файлом реестра"},
      {"another version", put(4, 2), "неизвестная версия файла реестра 2"},
      {"header only", [](Bytes& b) { b.resize(14); }, "файл обрезан"},
      {"cut in the middle", [](Bytes& b) { b.resize(5000); },
       "файл повреждён: блок кучи по смещению 618 выходит за конец файла"},
      {"root outside the file", put(8, 0x7FFFFFF0),
       "файл повреждён: ссылка (корневой ключ) 2147483632 указывает не на блок данных"},
      {"name outside the file", put(entryWord(x, 1), 1u << 30),
       "файл повреждён: ссылка (имя значения) 1073741824 указывает не на блок данных"},
      {"data inside another block", put(entryWord(x, 3), 14),
       "файл повреждён: ссылка (данные значения) 14 указывает не на блок данных"},
      {"sub-key looping to the root", put(entryWord(k, 3), root),
       "файл повреждён: блок 12 (данные значения) используется дважды"},
      {"block count 16", put(kRegHeaderSize + subKey + 8, 16),
       "файл повреждён: неверное число записей в блоке ключа " + std::to_string(subKey)},
      {"unknown kind", put(entryWord(x, 0), 7),
       "файл повреждён: неизвестный тип значения в блоке ключа 12"},
      {"free list outside the file", put(12, 100000),
       "файл повреждён: неверный размер блока кучи по смещению 618"},
  };
  for (const Case& c : cases) {
    Bytes broken = sound;
    c.damage(broken);
    Write(broken);
    SCOPED_TRACE(c.what);
    TRegistryFile file;
    EXPECT_THROW_MSG(file.Open(Path(), 0), ERegistry,
                     "Не удалось открыть реестр \"" + Path() + "\": " + c.reason);
    // The same object can try again, as a failed opening leaves it closed. The exception carries
    // the reason apart from the full message, without the file name.
    try {
      file.Open(Path(), 0);
    } catch (const ERegistry& e) {
      EXPECT_TEXT_EQ(c.reason, e.Reason);  // what the program's start reports
    }
    EXPECT_FALSE(file.IsOpen());
    // Refusal must not repair or extend the file: the bytes on disk are still the damaged ones.
    EXPECT_EQ(broken, Read());
    // A registry object answers the same way.
    TRegistry registry(nullptr, "");
    registry.FileName = Path();
    EXPECT_THROW(registry.Open(), ERegistry);
    EXPECT_FALSE(registry.IsOpen());
    EXPECT_EQ(broken, Read());
  }
}

TEST_F(RegistryFileTest, AFileTheSystemRefusesGivesTheSystemsReason) {
  // A directory under the file's name exists but cannot be opened for writing, so the error comes
  // from the system call and not from a check of the contents.
  std::filesystem::create_directory(Path());
  TRegistryFile file;
  EXPECT_THROW_MSG(file.Open(Path(), 0), ERegistry,
                   "Не удалось открыть реестр \"" + Path() + "\": Is a directory.");
  try {
    file.Open(Path(), 0);
  } catch (const ERegistry& e) {
    EXPECT_EQ("Is a directory.", e.Reason);
  }
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(RegistryFileTest, OneFileIsOpenedOncePerProcess) {
  TRegistryFile first;
  first.Open(Path(), 0);
  TRegistryFile second;
  EXPECT_THROW_MSG(second.Open(Path(), 0), ERegistry,
                   "Не удалось открыть реестр \"" + Path() + "\": файл уже открыт");
  // Closing gives up the claim on the file, so the object refused before can open it now.
  first.Close();
  second.Open(Path(), 0);
  EXPECT_TRUE(second.IsOpen());
}

TEST_F(RegistryFileTest, AFileWithoutRootGetsOne) {
  Bytes image = NewFileImage();
  // No root yet: the whole heap is one free block.
  StoreLE32(image.data() + 8, 0);
  // These words describe an empty heap: the list starts at 4, there is no next block, and the size
  // is 10228 - 4 = 10224.
  StoreLE32(image.data() + 12, 4);
  StoreLE32(image.data() + 16, 0);
  StoreLE32(image.data() + 20, 10224);
  Write(image);
  {
    TRegistryFile file;
    file.Open(Path(), 0);
    EXPECT_EQ(12u, file.RootKey());
  }
  // The root made at opening takes the first 280 bytes of the heap, just as in a new file, so the
  // two images agree byte for byte.
  EXPECT_EQ(NewFileImage(), Read());
}

}  // namespace
}  // namespace kr
