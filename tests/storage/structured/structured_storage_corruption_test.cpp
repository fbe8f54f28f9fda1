// Damaged ".stg" files: opening checks the header, the FAT, every chain and the names in every
// folder, and raises EZqStructuredStorage with a clear message; nothing crashes, nothing is
// written.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "storage/structured/structured_storage.h"
#include "structured_storage_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::StgFAT;
using test::StgPutU32;
using test::StgSetFAT;

// A small storage: \a (block 4) holding f (blocks 5, 6, 7; 3000 bytes) and g (block 8).
void MakeSample(plat::TMemoryStream& stream) {
  auto storage = CreateStructuredStorage();
  storage->InitializeStream(stream);
  storage->CreateFolder("\\a");
  std::string content(3000, 'f');
  storage->OpenFile("\\a\\f", plat::fmCreate)->WriteBuffer(content.data(), 3000);
  storage->OpenFile("\\a\\g", plat::fmCreate)->WriteBuffer("g", 1);
  storage->FileInfo("\\a\\f")->SetAttribute("k", "v");
}

constexpr int64_t kFolderA = 4 * 1024;  // entry f: name at +2, first block at +7, size at +11

struct TStructuredDamage {
  const char* Name;
  std::function<void(plat::TMemoryStream&)> Apply;
  const char* Message;
};

TEST(StructuredStorageCorruption, DamagedFilesRaiseClearErrors) {
  const std::vector<TStructuredDamage> cases = {
      {"signature", [](auto& s) { s.Memory()[3] = 'X'; }, "Failed to load header."},
      {"version", [](auto& s) { StgPutU32(s, 1020, 0x01000201); },
       "Invalid version (1000201, expected 1000200)."},
      {"FAT entry out of range", [](auto& s) { StgSetFAT(s, 6, 99999); },
       "Damaged structured storage: the FAT entry of block 6 points to block 99999."},
      {"FAT entry to the FAT block", [](auto& s) { StgSetFAT(s, 6, 1); },
       "Damaged structured storage: the FAT entry of block 6 points to block 1."},
      {"chain loop", [](auto& s) { StgSetFAT(s, 7, 5); },
       "Damaged structured storage: the chain of file \\a\\f loops at block 5."},
      {"cross-linked chains", [](auto& s) { StgPutU32(s, kFolderA + 15 + 7, 6); },
       "Damaged structured storage: block 6 belongs to both file \\a\\f and file \\a\\g."},
      {"chain into the free list", [](auto& s) { StgSetFAT(s, 8, 200); },
       "Damaged structured storage: block 200 belongs to both the free list and file \\a\\g."},
      {"size longer than the chain", [](auto& s) { StgPutU32(s, kFolderA + 11, 5000); },
       "Damaged structured storage: file \\a\\f has 3 blocks where its size needs 5."},
      {"negative size", [](auto& s) { StgPutU32(s, kFolderA + 11, 0x80000000u); },
       "Damaged structured storage: file \\a\\f has an invalid size (2147483648)."},
      {"root folder size", [](auto& s) { StgPutU32(s, 1016, 4000); },
       "Damaged structured storage: folder \\ has 1 blocks where its size needs 4."},
      {"root attribute file in the FAT block", [](auto& s) { StgPutU32(s, 996, 1); },
       "Damaged structured storage: the attribute file of \\ refers to block 1, which is not a "
       "data block."},
      {"free list loop", [](auto& s) { StgSetFAT(s, 257, 10); },
       "Damaged structured storage: the chain of the free list loops at block 10."},
      {"folder entry past the end", [](auto& s) { s.Memory()[kFolderA] = 200; },
       "Damaged structured storage: the folder file of \\a\\ is damaged at byte 0."},
      {"folder without its closing zero", [](auto& s) { StgPutU32(s, 1016, 15); },
       "Damaged structured storage: the folder file of \\ is damaged at byte 15."},
      {"two entries of one name", [](auto& s) { s.Memory()[kFolderA + 15 + 2] = 'F'; },
       "Damaged structured storage: folder \\a\\ holds F twice."},
      {"entry that is folder and attribute file", [](auto& s) { StgPutU32(s, kFolderA + 3, 3); },
       "Damaged structured storage: entry \\a\\f has invalid attributes."},
  };
  for (const TStructuredDamage& damage : cases) {
    SCOPED_TRACE(damage.Name);
    plat::TMemoryStream stream;
    MakeSample(stream);
    ASSERT_EQ(StgFAT(stream, 5), 6u);
    ASSERT_EQ(StgFAT(stream, 6), 7u);
    ASSERT_EQ(StgFAT(stream, 7), 0u);
    ASSERT_EQ(test::StgU32(stream, kFolderA + 7), 5u);
    damage.Apply(stream);
    const std::vector<uint8_t> before(stream.Memory(), stream.Memory() + stream.Size());
    auto storage = CreateStructuredStorage();
    EXPECT_THROW_MSG(storage->InitializeStream(stream), EZqStructuredStorage, damage.Message);
    EXPECT_EQ(std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size()), before)
        << "a failed open writes nothing";
    EXPECT_THROW_MSG(storage->FileExists("\\a\\f"), EZqStructuredStorage,
                     "Structured storage is not initialized");
  }
}

TEST(StructuredStorageCorruption, DamagedAttributeFileRaisesWhenRead) {
  plat::TMemoryStream stream;
  MakeSample(stream);
  // The attribute file of f is the third entry of \a; its first block holds {1, "k", 1, "v", 0}.
  auto storage = CreateStructuredStorage();
  storage->InitializeStream(stream);
  storage.reset();
  const int64_t entry3 = kFolderA + 2 * 15;
  const int32_t block = static_cast<int32_t>(test::StgU32(stream, entry3 + 7));
  StgPutU32(stream, static_cast<int64_t>(block) * 1024, 1000);  // name length past the end
  storage = CreateStructuredStorage();
  storage->InitializeStream(stream);
  EXPECT_THROW_MSG(storage->FileInfo("\\a\\f")->GetAttribute("k"), EZqStructuredStorage,
                   "Damaged structured storage: the attribute file of f is damaged.");
}

// What a damaged storage that opens must still hold to be harmless: a read-only walk of the
// whole tree writes nothing and raises nothing; every entry listed exists as what it was listed
// as, once per folder; every file reads back exactly its size, which fits in the stream; the walk
// ends, visiting each folder once. Only attribute files are checked when they are read, so their
// reads may raise the storage's own error (and nothing else).
void WalkDamagedTree(IZqStructuredStorage& storage, int64_t streamSize) {
  const int64_t blocks = streamSize / 1024;
  std::set<std::string> visited;
  std::vector<std::string> folders{"\\"};
  while (!folders.empty()) {
    const std::string folder = folders.back();
    folders.pop_back();
    ASSERT_TRUE(visited.insert(plat::AnsiUpperCase(folder)).second) << "folder walked twice: " << folder;
    ASSERT_LE(static_cast<int64_t>(visited.size()), blocks) << "more folders than blocks";
    plat::TStringList files;
    storage.FileNames(folder, files);
    std::set<std::string> names;
    for (int i = 0; i < files.Count(); ++i) {
      const std::string path = folder + files.Strings(i);
      SCOPED_TRACE(path);
      EXPECT_FALSE(files.Strings(i).empty());
      EXPECT_TRUE(names.insert(plat::AnsiUpperCase(files.Strings(i))).second) << "listed twice";
      EXPECT_TRUE(storage.FileExists(path));
      auto file = storage.OpenFile(path, plat::fmOpenRead);
      const int64_t size = file->Size();
      EXPECT_GE(size, 0);
      EXPECT_LE(size, streamSize);
      EXPECT_EQ(static_cast<int64_t>(test::StgRead(*file).size()), size);
      EXPECT_EQ(storage.FileInfo(path)->FileSize(), size);
      try {
        auto info = storage.FileInfo(path);
        plat::TStringList attributes;
        info->AttributeNames(attributes);
        for (int a = 0; a < attributes.Count(); ++a) info->GetAttribute(attributes.Strings(a));
      } catch (const EZqStructuredStorage&) {
      }
    }
    plat::TStringList subfolders;
    storage.FolderNames(folder, subfolders);
    for (int i = 0; i < subfolders.Count(); ++i) {
      const std::string path = folder + subfolders.Strings(i) + "\\";
      SCOPED_TRACE(path);
      EXPECT_FALSE(subfolders.Strings(i).empty());
      EXPECT_TRUE(names.insert(plat::AnsiUpperCase(subfolders.Strings(i))).second) << "listed twice";
      EXPECT_TRUE(storage.FolderExists(path));
      folders.push_back(path);
    }
  }
}

// Random damage to a sample is refused at the open with the storage's own error, or is harmless
// as WalkDamagedTree states it. Either way the stream is left as it was.
TEST(StructuredStorageCorruption, RandomDamageIsRejectedOrHarmless) {
  plat::TMemoryStream sample;
  MakeSample(sample);
  std::mt19937 random(12345);
  int opened = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    plat::TMemoryStream stream;
    stream.WriteBuffer(sample.Memory(), sample.Size());
    for (int i = 0; i < 4; ++i) {
      const auto at = static_cast<int64_t>(random() % static_cast<uint32_t>(stream.Size()));
      stream.Memory()[at] = static_cast<uint8_t>(random());
    }
    const std::vector<uint8_t> before(stream.Memory(), stream.Memory() + stream.Size());
    auto storage = CreateStructuredStorage();
    bool open = false;
    try {
      storage->InitializeStream(stream);
      open = true;
    } catch (const EZqStructuredStorage&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the open raised another error: " << e.what();
    }
    if (open) {
      ++opened;
      try {
        WalkDamagedTree(*storage, stream.Size());
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the walk of a storage that opened raised: " << e.what();
      }
    }
    storage.reset();
    EXPECT_EQ(std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size()), before)
        << "reading a damaged storage wrote to it";
    if (HasFailure()) break;  // one damaged sample tells the fault
  }
  // Most damage falls on bytes nobody checks (file contents, free blocks): both paths are taken.
  EXPECT_GT(opened, 0);
  EXPECT_LT(opened, 300);
}

}  // namespace
}  // namespace kr
