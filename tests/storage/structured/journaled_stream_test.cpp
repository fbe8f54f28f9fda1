// The journaled file stream: changes reach the file only at a commit, as a whole; what a crash
// leaves in the journal is finished (a completed journal) or dropped (anything else) by the next
// open.
#include "storage/structured/journaled_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file.h"
#include "platform/file_faults.h"
#include "support/temp_folder.h"

namespace kr {
namespace {

class JournaledStream : public test::TempFolderTest {
 protected:
  std::string File() const { return Path("store.stg"); }
  std::string Journal() const { return File() + ".journal"; }
  std::string OnDiskBytes() const { return Get("store.stg"); }
  static void WriteAt(TJournaledFileStream& stream, std::int64_t at, const std::string& bytes) {
    stream.SetPosition(at);
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  static std::string ReadAll(TJournaledFileStream& stream) {
    std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), stream.Size());
    return bytes;
  }
  // The file with `before`, and a journal that holds `after` over it, completed (the crash came
  // while it was copied into the file) or not.
  void LeaveJournal(const std::string& before, const std::string& after, bool completed) {
    Put("store.stg", before);
    {
      TJournaledFileStream stream(File(), plat::fmOpenReadWrite | plat::fmShareExclusive);
      stream.SetSize(0);
      WriteAt(stream, 0, after);
      if (completed) {
        // The copy into the file fails at its first write (the second of the commit, after the
        // journal's trailer; the prefix takes in the journal too): the journal stays completed.
        plat::TFileFaultScope fault(
            {.Kind = plat::TFileCallKind::kWrite, .Index = 2, .PathPrefix = File()});
        EXPECT_THROW(stream.Commit(), plat::Exception);
        ASSERT_EQ(1, fault.Failures());
        EXPECT_EQ(before, OnDiskBytes());
        std::filesystem::copy_file(SystemPath("store.stg.journal"), SystemPath("kept"));
        // The disk works again: the next call copies the journal first.
        fault.Disarm();
        EXPECT_EQ(after, ReadAll(stream));
        EXPECT_EQ(after, OnDiskBytes());
        EXPECT_FALSE(OnDisk("store.stg.journal"));
      } else {
        std::filesystem::copy_file(SystemPath("store.stg.journal"), SystemPath("kept"));
      }
    }
    // As the crash left it: the file as it was, the journal as it was then.
    Put("store.stg", before);
  }
  void RestoreJournal() {
    std::filesystem::copy_file(SystemPath("kept"), SystemPath("store.stg.journal"),
                               std::filesystem::copy_options::overwrite_existing);
  }
};

TEST_F(JournaledStream, ChangesReachTheFileAtTheCommitAndAreReadBackBefore) {
  Put("store.stg", std::string(3000, 'a'));
  TJournaledFileStream stream(File(), plat::fmOpenReadWrite | plat::fmShareExclusive);
  WriteAt(stream, 1020, "BBBBBBBB");      // across a page boundary
  WriteAt(stream, 4000, "tail");          // past the end: the gap reads as zeros
  std::string expected = std::string(3000, 'a');
  expected.replace(1020, 8, "BBBBBBBB");
  expected += std::string(1000, '\0') + "tail";
  EXPECT_EQ(expected, ReadAll(stream));
  EXPECT_EQ(std::string(3000, 'a'), OnDiskBytes()) << "the file changed before the commit";
  stream.Commit();
  EXPECT_EQ(expected, OnDiskBytes());
  EXPECT_FALSE(OnDisk("store.stg.journal"));
  EXPECT_FALSE(stream.Pending());
}

TEST_F(JournaledStream, BytesCutOffReadAsZerosWhenTheStreamGrowsAgain) {
  Put("store.stg", std::string(5000, 'a'));
  TJournaledFileStream stream(File(), plat::fmOpenReadWrite | plat::fmShareExclusive);
  WriteAt(stream, 100, "written");
  stream.SetSize(1500);
  stream.SetSize(4200);
  std::string expected = std::string(1500, 'a');
  expected.replace(100, 7, "written");
  expected += std::string(2700, '\0');
  EXPECT_EQ(expected, ReadAll(stream));
  stream.Commit();
  EXPECT_EQ(expected, OnDiskBytes());
  stream.SetSize(10);
  stream.Commit();
  EXPECT_EQ(expected.substr(0, 10), OnDiskBytes());
}

TEST_F(JournaledStream, TheNextOpenFinishesACompletedJournalAndDropsAnyOther) {
  const std::string before(2500, 'o');
  const std::string after = std::string(1100, 'n') + "new end";
  struct TCase {
    const char* what;
    bool completed;
    int damage;  // a byte counted from the journal's end to flip, 0 for none
    bool finished;
  };
  const TCase cases[] = {
      {"completed journal", true, 0, true},
      {"journal cut before its trailer", false, 0, false},
      {"trailer with a wrong mark", true, 1, false},
      {"trailer with a wrong checksum", true, 12, false},
      {"trailer with a wrong page count", true, 16, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(SystemPath("kept"));
    LeaveJournal(before, after, c.completed);
    RestoreJournal();
    if (c.damage) {
      std::fstream journal(SystemPath("store.stg.journal"),
                           std::ios::in | std::ios::out | std::ios::binary);
      journal.seekg(-c.damage, std::ios::end);
      const char byte = static_cast<char>(journal.get() ^ 0x5A);
      journal.seekp(-c.damage, std::ios::end);
      journal.put(byte);
    }
    {
      TJournaledFileStream stream(File(), plat::fmOpenReadWrite | plat::fmShareExclusive);
      EXPECT_EQ(c.finished ? after : before, ReadAll(stream));
    }
    EXPECT_EQ(c.finished ? after : before, OnDiskBytes());
    EXPECT_FALSE(OnDisk("store.stg.journal"));
  }
}

TEST_F(JournaledStream, AFileMadeAnewIgnoresAJournalLeftBesideIt) {
  Put("store.stg.journal", std::string(2048, 'j'));
  TJournaledFileStream stream(File(), plat::fmCreate);
  EXPECT_EQ(0, stream.Size());
  EXPECT_FALSE(OnDisk("store.stg.journal"));
}

}  // namespace
}  // namespace kr
