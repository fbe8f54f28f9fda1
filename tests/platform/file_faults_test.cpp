/*
 * Checks the harness that counts file calls by kind and makes a chosen one fail, so that other
 * tests can rely on its faults. A TFileFaultScope is opened with or without a fault, ordinary file
 * and folder functions run under it, and the test then compares the scope's counters, the errors
 * raised and the bytes left on disk. The scope has to be alive while the calls run, and a second
 * one cannot be opened beside it. Faults end with Disarm or with the scope.
 */
#include "platform/file_faults.h"

#include "platform/file.h"
#include "platform/folder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace kr::plat {
namespace {

class FileFaultsTest : public test::TempFolderTest {
 protected:
  std::string Content(const std::string& name) { return Get(name); }

  // Writes the texts one after another, each a write call of its own.
  void WriteAll(TFile& file, std::initializer_list<std::string_view> texts) {
    // One Write per text matters: the tests pick the failing call by its number, so joining the
    // texts would shift the counts.
    for (std::string_view t : texts) file.Write(t.data(), static_cast<int64_t>(t.size()));
  }
};

TEST_F(FileFaultsTest, CountsEveryKindOfCall) {
  // A scope without a fault only counts, so everything below is expected to succeed.
  TFileFaultScope counting;
  {
    // The block closes the file before it is opened again: fmCreate holds it exclusively, and the
    // second open would be refused.
    TFile file(Path("a"), fmCreate);
    WriteAll(file, {"one", "two", "three"});
    file.Flush();
    file.SetSize(2);
  }
  {
    TFile again(Path("a"), fmOpenReadWrite | fmShareExclusive, true);  // exists: no create
  }
  ASSERT_TRUE(RenameFile(Path("a"), Path("b")));
  ASSERT_TRUE(ForceDirectories(Path("x/y/z")));
  FlushFolder(Path());
  EXPECT_EQ(counting.Calls(TFileCallKind::kWrite), 3);
  // File and folder flushes share one counter: one from Flush and one from FlushFolder.
  EXPECT_EQ(counting.Calls(TFileCallKind::kSync), 2);
  EXPECT_EQ(counting.Calls(TFileCallKind::kRename), 1);
  EXPECT_EQ(counting.Calls(TFileCallKind::kCreate), 4);  // the file and three folders
  EXPECT_EQ(counting.Calls(TFileCallKind::kTruncate), 1);
  EXPECT_FALSE(counting.Fired());
}

TEST_F(FileFaultsTest, OnlyCallsUnderThePrefixCount) {
  ASSERT_TRUE(CreateDir(Path("in")));
  TFileFault fault;
  fault.Index = 1;
  // The closing slash limits the fault to what lies inside the folder; "out" next to it is neither
  // counted nor failed.
  fault.PathPrefix = Path("in") + "/";
  TFileFaultScope scope(fault);
  TFile outside(Path("out"), fmCreate);
  outside.Write("x", 1);
  TFile inside(Path("in/f"), fmCreate);
  EXPECT_THROW(inside.Write("x", 1), EInOutError);
  // The failed call is counted as well, while the write to "out" is not.
  EXPECT_EQ(scope.Calls(TFileCallKind::kWrite), 1);
}

TEST_F(FileFaultsTest, TheNthWriteFailsAndChangesNothing) {
  struct Case {
    TFileFaultMode mode;
    int error;
    const char* content;  // after "aa", "bb", "cc", "dd" with the third write failing
    int64_t failures;
  } const cases[] = {
      {TFileFaultMode::kOnce, ENOSPC, "aabbdd", 1},
      {TFileFaultMode::kShort, EIO, "aabbcdd", 1},  // half of "cc" reached the file
      {TFileFaultMode::kFull, ENOSPC, "aabb", 2},
  };
  // The modes differ in what happens from the third write on. kOnce loses "cc" and lets "dd"
  // through; kShort lets one byte of "cc" through, and "dd" follows it at offset 5; kFull fails
  // both "cc" and "dd", giving two failures.
  for (const Case& c : cases) {
    SCOPED_TRACE(FileFaultModeName(c.mode));
    TFileFault fault{TFileCallKind::kWrite, 3, c.error, c.mode, {}};
    TFileFaultScope scope(fault);
    // fmCreate empties the file left by the previous case, so each case starts from nothing.
    TFile file(Path("w"), fmCreate);
    int64_t failures = 0;
    for (std::string_view t : {"aa", "bb", "cc", "dd"}) {
      try {
        file.Write(t.data(), 2);
      } catch (const EInOutError& e) {
        ++failures;
        EXPECT_EQ(e.ErrorCode, c.error);
        EXPECT_NE(std::string(e.what()).find(Path("w")), std::string::npos) << e.what();
      }
    }
    file.Close();
    EXPECT_EQ(failures, c.failures);
    EXPECT_EQ(scope.Failures(), c.failures);
    EXPECT_EQ(Content("w"), c.content);
  }
}

// The blocks build on each other: the first leaves an empty "c" that the later ones rename,
// resize, flush and copy, so their order matters.
TEST_F(FileFaultsTest, EachKindFailsWithItsError) {
  {
    TFileFaultScope scope({TFileCallKind::kCreate, 1, ENOSPC, TFileFaultMode::kOnce, {}});
    try {
      TFile file(Path("c"), fmCreate);
      ADD_FAILURE() << "made";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, ENOSPC);
    }
    EXPECT_FALSE(FileExists(Path("c")));
    TFile file(Path("c"), fmCreate);  // the second works
  }
  {
    TFileFaultScope scope({TFileCallKind::kRename, 1, EIO, TFileFaultMode::kOnce, {}});
    // Rename reports failure by returning false with the cause in errno, unlike the TFile methods,
    // which raise.
    EXPECT_FALSE(RenameFileReplace(Path("c"), Path("d")));
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(FileExists(Path("c")));
  }
  {
    TFileFaultScope scope({TFileCallKind::kTruncate, 1, EIO, TFileFaultMode::kOnce, {}});
    TFile file(Path("c"), fmOpenReadWrite | fmShareExclusive);
    EXPECT_THROW(file.SetSize(10), EInOutError);
    EXPECT_EQ(file.Size(), 0);
  }
  {
    // With index 2 the file flush passes, the folder flush fails, and the last file flush, the
    // third sync, works again.
    TFileFaultScope scope({TFileCallKind::kSync, 2, EIO, TFileFaultMode::kOnce, {}});
    TFile file(Path("c"), fmOpenReadWrite | fmShareExclusive);
    file.Flush();
    EXPECT_THROW(FlushFolder(Path()), EInOutError);
    file.Flush();
  }
  {
    TFileFaultScope scope({TFileCallKind::kWrite, 1, ENOSPC, TFileFaultMode::kOnce, {}});
    EXPECT_FALSE(CopyFile(Path("c"), Path("copy"), false));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(FileExists(Path("copy")));
  }
}

TEST_F(FileFaultsTest, AFailedSyncDropsWhatWasWrittenSinceTheLastGoodOne) {
  {
    // Written before the scope opens, so these ten bytes are the state the fault harness starts
    // from.
    TFile file(Path("s"), fmCreate);
    WriteAll(file, {"0123456789"});
  }
  TFileFaultScope scope({TFileCallKind::kSync, 2, EIO, TFileFaultMode::kDropPages, {}});
  TFile file(Path("s"), fmOpenReadWrite | fmShareExclusive);
  file.Seek(2, 0);
  WriteAll(file, {"ab"});
  file.Flush();  // good: "ab" stays
  file.Seek(6, 0);
  WriteAll(file, {"XY", "ZZZZZZ"});  // overwrites and grows
  file.SetSize(12);                  // cuts
  file.Seek(0, 0);
  WriteAll(file, {"Q"});
  // From "01ab456789", "XY" at 6 and six Z's at 8 give 14 bytes, the cut leaves 12, and "Q"
  // replaces the first.
  EXPECT_EQ(Content("s"), "Q1ab45XYZZZZ");
  EXPECT_THROW(file.Flush(), EInOutError);
  // The failed flush brings back the content of the last good one, undoing overwritten bytes,
  // growth and the cut alike.
  EXPECT_EQ(Content("s"), "01ab456789");
  EXPECT_EQ(file.Size(), 10);
  // Reported once: the next sync works and keeps what is there; the position stays the caller's.
  WriteAll(file, {"!"});
  file.Flush();
  EXPECT_EQ(scope.Failures(), 1);
  EXPECT_EQ(Content("s"), "0!ab456789");
}

TEST_F(FileFaultsTest, DisarmStopsTheFaultsAndKeepsCounting) {
  TFileFaultScope scope({TFileCallKind::kWrite, 1, ENOSPC, TFileFaultMode::kFull, {}});
  TFile file(Path("f"), fmCreate);
  EXPECT_THROW(file.Write("a", 1), EInOutError);
  EXPECT_THROW(file.Write("b", 1), EInOutError);
  scope.Disarm();
  file.Write("c", 1);
  // The third write succeeds but is still counted, while the failures stay at 2.
  EXPECT_EQ(scope.Calls(TFileCallKind::kWrite), 3);
  EXPECT_EQ(scope.Failures(), 2);
}

TEST_F(FileFaultsTest, OneScopeAtATimeAndNoneAfterIt) {
  {
    TFileFaultScope scope({TFileCallKind::kWrite, 1, EIO, TFileFaultMode::kFull, {}});
    // The second scope must be refused while the first lives.
    EXPECT_THROW(TFileFaultScope second, std::logic_error);
  }
  EXPECT_FALSE(file_faults::Armed());
  TFile file(Path("n"), fmCreate);
  // The ended scope would have failed every write, so success here shows that nothing of it
  // lingers.
  file.Write("ok", 2);
}

}  // namespace
}  // namespace kr::plat
