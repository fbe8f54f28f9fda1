/*
 * Exercises the file layer against real files in a temporary folder: share modes between openers,
 * lock files, open errors, reading, writing, seeking and resizing, names, times and folder
 * flushes. Conflicts are tried with two TFile objects in one process and once across a fork, since
 * both have to be refused alike. TryOpen reports an error code, while the constructor and the read
 * and write methods raise EInOutError. Many tests depend on when a handle closes, because closing
 * is what releases its hold on the file.
 */
#include "platform/file.h"

#include "platform/codepage.h"
#include "platform/paths.h"
#include "support/text_print.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kr::plat {
namespace {

namespace fs = std::filesystem;

// Each test works in a folder of its own under /tmp.
class FileTest : public test::TempFolderTest {};

// Sharing works both ways: the second opener must be allowed by the first one's mode, and its own
// mode must tolerate the access the first already has. That is why a plain reader still refuses an
// opener that denies reading.
TEST_F(FileTest, SecondOpenerFollowsTheShareModes) {
  struct Case {
    const char* what;
    uint32_t first;
    uint32_t second;
    bool allowed;
  } const cases[] = {
      {"exclusive writer, then a reader", fmOpenReadWrite | fmShareExclusive,
       fmOpenRead | fmShareDenyNone, false},
      {"exclusive reader, then a reader", fmOpenRead | fmShareExclusive,
       fmOpenRead | fmShareDenyNone, false},
      {"compat counts as exclusive", fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone,
       false},
      {"a created file is exclusive", fmCreate, fmOpenRead | fmShareDenyNone, false},
      {"readers that deny writing coexist", fmOpenRead | fmShareDenyWrite,
       fmOpenRead | fmShareDenyWrite, true},
      {"a reader denying writing refuses a writer", fmOpenRead | fmShareDenyWrite,
       fmOpenReadWrite | fmShareDenyNone, false},
      {"... and a write-only opener", fmOpenRead | fmShareDenyWrite,
       fmOpenWrite | fmShareDenyNone, false},
      {"a writer refuses a reader that denies writing", fmOpenReadWrite | fmShareDenyNone,
       fmOpenRead | fmShareDenyWrite, false},
      {"a writer denying writing admits a plain reader", fmOpenReadWrite | fmShareDenyWrite,
       fmOpenRead | fmShareDenyNone, true},
      {"a writer denying writing refuses a second one", fmOpenReadWrite | fmShareDenyWrite,
       fmOpenReadWrite | fmShareDenyWrite, false},
      {"deny-none admits everything", fmOpenReadWrite | fmShareDenyNone,
       fmOpenReadWrite | fmShareDenyNone, true},
      {"deny-read refuses a reader", fmOpenWrite | fmShareDenyRead,
       fmOpenRead | fmShareDenyNone, false},
      {"deny-read admits a writer", fmOpenWrite | fmShareDenyRead,
       fmOpenWrite | fmShareDenyNone, true},
      {"a reader refuses an opener that denies reading", fmOpenRead | fmShareDenyNone,
       fmOpenWrite | fmShareDenyRead, false},
      {"fmCreate is refused while a reader holds the file", fmOpenRead | fmShareDenyNone,
       fmCreate, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The content is written anew for each case, because a case with fmCreate empties the file.
    Put("f.dat", "content");
    TFile first(Path("f.dat"), c.first);
    TFile second;
    // Success is 0 and a clash is kSharingViolation; TryOpen does not raise for either.
    EXPECT_EQ(c.allowed ? 0 : kSharingViolation, second.TryOpen(Path("f.dat"), c.second));
    EXPECT_EQ(c.allowed, second.IsOpen());
    // A refused fmCreate must not have emptied the file of the first opener.
    if (c.second == fmCreate) {
      EXPECT_EQ("content", Get("f.dat"));
    }
    second.Close();
    first.Close();
    // Repeating the same open after both handles are closed shows that the refusal came from the
    // first opener and not from the mode itself.
    EXPECT_EQ(0, second.TryOpen(Path("f.dat"), c.second)) << "after the first opener closed";
  }
}

TEST_F(FileTest, WriterWaitsForEveryReaderThatDeniesWriting) {
  Put("f.dat", "x");
  TFile reader1(Path("f.dat"), fmOpenRead | fmShareDenyWrite);
  TFile reader2(Path("f.dat"), fmOpenRead | fmShareDenyWrite);
  TFile writer;
  EXPECT_EQ(kSharingViolation, writer.TryOpen(Path("f.dat"), fmOpenReadWrite | fmShareDenyNone));
  reader1.Close();
  // One reader has left but the other still denies writing, so closing a handle must not drop the
  // hold of another handle in the same process.
  EXPECT_EQ(kSharingViolation, writer.TryOpen(Path("f.dat"), fmOpenReadWrite | fmShareDenyNone));
  // A moved handle keeps its locks.
  TFile moved = std::move(reader2);
  EXPECT_EQ(kSharingViolation, writer.TryOpen(Path("f.dat"), fmOpenReadWrite | fmShareDenyNone));
  // The hold belongs to the handle that was moved to, and closing that one is what finally lets
  // the writer in.
  moved.Close();
  EXPECT_EQ(0, writer.TryOpen(Path("f.dat"), fmOpenReadWrite | fmShareDenyNone));
}

TEST_F(FileTest, AnotherProcessIsRefusedUntilTheHolderCloses) {
  Put("f.dat", "x");
  // Two pipes order the processes: the child reports on "ready" once it has tried to open the
  // file, then waits on "release" until the parent has made its own attempt.
  int ready[2];
  int release[2];
  ASSERT_EQ(0, ::pipe(ready));
  ASSERT_EQ(0, ::pipe(release));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child holds the file exclusively until the parent says so.
    int status = 1;
    {
      // The inner block closes the file before _exit, which runs no destructors.
      TFile held;
      // The exit code tells what went wrong: 1 if the open failed, 2 if the report could not be
      // sent, 3 if the release did not arrive, and 0 if all went well.
      if (held.TryOpen(Path("f.dat"), fmOpenReadWrite | fmShareExclusive) == 0) status = 0;
      char c = 'r';
      // Sent even when the open failed, so the parent does not wait forever; the exit code carries
      // the failure instead.
      if (::write(ready[1], &c, 1) != 1) status = 2;
      if (::read(release[0], &c, 1) != 1) status = 3;
    }
    ::_exit(status);
  }
  char c;
  // Blocks until the child has made its attempt; without this the parent could open the file
  // first.
  ASSERT_EQ(1, ::read(ready[0], &c, 1));
  TFile file;
  EXPECT_EQ(kSharingViolation, file.TryOpen(Path("f.dat"), fmOpenRead | fmShareDenyNone));
  ASSERT_EQ(1, ::write(release[1], &c, 1));
  int status = -1;
  // Waiting for the child's end makes sure its hold is gone before the file is opened again below.
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(0, file.TryOpen(Path("f.dat"), fmOpenRead | fmShareDenyNone));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// Lock files: one writer or many readers, holders in one process conflicting as two processes
// would; the file itself stays readable and the lock goes with Unlock.
TEST_F(FileTest, LockFileAdmitsOneExclusiveOrManySharedHolders) {
  struct Case {
    const char* what;
    bool first;
    bool second;
    bool secondTaken;
  };
  const Case cases[] = {
      {"exclusive, exclusive", true, true, false},
      {"exclusive, shared", true, false, false},
      {"shared, exclusive", false, true, false},
      {"shared, shared", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLockFile first;
    TLockFile second;
    ASSERT_TRUE(first.TryLock(Path("store.lock"), c.first));
    EXPECT_EQ(c.secondTaken, second.TryLock(Path("store.lock"), c.second));
    EXPECT_EQ(c.secondTaken, second.Locked());
    // Opening the lock file with TFile succeeds even under an exclusive lock, since the lock binds
    // other TLockFile holders and not readers of the file.
    TFile reader(Path("store.lock"), fmOpenRead | fmShareDenyNone);
    first.Unlock();
    EXPECT_FALSE(first.Locked());
    // Covers two situations: a refused holder now gets the lock, and in the shared case one that
    // already has it asks again and still gets true.
    EXPECT_TRUE(second.TryLock(Path("store.lock"), c.second));
  }
  TLockFile nowhere;
  // False is the answer for a lock held by someone else; a path that cannot be opened raises, so
  // callers can tell the two apart.
  EXPECT_THROW(nowhere.TryLock(Path("missing/store.lock"), true), EInOutError);
  EXPECT_FALSE(nowhere.Locked());
}

TEST_F(FileTest, RefusedOpenRaisesAClearError) {
  Put("f.dat", "x");
  TFile holder(Path("f.dat"), fmOpenReadWrite | fmShareExclusive);
  EXPECT_THROW_MSG(TFile(Path("f.dat"), fmOpenRead | fmShareDenyNone), EInOutError,
                   "Cannot open file \"" + Path("f.dat") +
                       "\". The process cannot access the file because it is being used by "
                       "another process.");
  // The same clash is worded "Cannot create" when the mode is fmCreate and "Cannot open"
  // otherwise.
  EXPECT_THROW_MSG(TFile(Path("f.dat"), fmCreate), EInOutError,
                   "Cannot create file \"" + Path("f.dat") +
                       "\". The process cannot access the file because it is being used by "
                       "another process.");
  try {
    TFile missing(Path("missing.dat"), fmOpenRead);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EInOutError& e) {
    // ErrorCode holds the plain errno value, while the message adds the path and the system's text
    // closed with a full stop.
    EXPECT_EQ(ENOENT, e.ErrorCode);
    EXPECT_TEXT_EQ("Cannot open file \"" + Path("missing.dat") + "\". No such file or directory.",
                   e.Message);
  }
}

TEST_F(FileTest, OpenRefusesBadModesAndThingsThatAreNoFiles) {
  Put("f.dat", "x");
  // Opening a pipe for reading normally waits for a writer, so a missing check would hang this
  // test instead of failing it.
  ASSERT_EQ(0, ::mkfifo(SystemPath("pipe").c_str(), 0600));
  fs::create_directory(SystemPath("folder"));
  struct Case {
    const char* name;
    uint32_t mode;
    int error;
  } const cases[] = {
      {"f.dat", 0x0003, EINVAL},                 // no such access mode
      {"f.dat", fmOpenRead | 0x0050, EINVAL},    // no such share mode
      {"f.dat", fmOpenRead | 0x0100, EINVAL},    // stray bits
      {"folder", fmOpenRead | fmShareDenyNone, EISDIR},
      {"pipe", fmOpenRead | fmShareDenyNone, EINVAL},  // refused at once, not waited on
      {"missing", fmOpenReadWrite, ENOENT},
      {"missing/f.dat", fmCreate, ENOENT},
  };
  for (const Case& c : cases) {
    TFile file;
    EXPECT_EQ(c.error, file.TryOpen(Path(c.name), c.mode)) << c.name << " " << c.mode;
    // A failed open leaves the object closed, whichever reason refused it.
    EXPECT_FALSE(file.IsOpen());
  }
}

TEST_F(FileTest, CreateMissingMakesOrKeepsTheFile) {
  {
    // The third argument asks for a missing file to be made; without it the same mode gives
    // ENOENT.
    TFile file(Path("new.dat"), fmOpenReadWrite | fmShareDenyWrite, true);
    EXPECT_TRUE(file.Created());
    EXPECT_EQ(0, file.Size());
    file.Write("abc", 3);
  }
  {
    // The same call on an existing file keeps its three bytes, and Created tells the two outcomes
    // apart.
    TFile file(Path("new.dat"), fmOpenReadWrite | fmShareDenyWrite, true);
    EXPECT_FALSE(file.Created());
    EXPECT_EQ(3, file.Size());
  }
  {
    TFile file(Path("new.dat"), fmCreate);
    // Created means that the file was not there before, so emptying an existing one does not
    // count.
    EXPECT_FALSE(file.Created());
    EXPECT_EQ(0, file.Size()) << "fmCreate empties an existing file";
  }
  TFile made(Path("other.dat"), fmCreate);
  EXPECT_TRUE(made.Created());
}

TEST_F(FileTest, ReadWriteSeekAndSize) {
  TFile file(Path("f.dat"), fmCreate);
  file.Write("0123456789", 10);
  EXPECT_EQ(10, file.Position());
  EXPECT_EQ(10, file.Size());

  char buf[16] = {};
  // The second argument of Seek is the origin: 0 for the start, 1 for the current position, 2 for
  // the end.
  EXPECT_EQ(2, file.Seek(2, 0));
  EXPECT_EQ(4, file.Read(buf, 4));
  EXPECT_EQ("2345", std::string(buf, 4));
  // Reading four bytes from 2 left the position at 6, and two more make 8.
  EXPECT_EQ(8, file.Seek(2, 1));
  EXPECT_EQ(2, file.Read(buf, 16)) << "short read only at the end";
  EXPECT_EQ(0, file.Read(buf, 16));
  // Three back from the end of ten bytes is 7.
  EXPECT_EQ(7, file.Seek(-3, 2));

  // A write past the end fills the gap with zeros.
  file.Seek(12, 0);
  file.Write("Z", 1);
  EXPECT_EQ(13, file.Size());
  file.Seek(10, 0);
  ASSERT_EQ(3, file.Read(buf, 3));
  // The length is given because a string built from the literal alone would stop at the first zero
  // byte.
  EXPECT_EQ(std::string("\0\0Z", 3), std::string(buf, 3));

  file.SetSize(4);
  EXPECT_EQ(4, file.Size());
  EXPECT_EQ(13, file.Position()) << "SetSize leaves the position";
  // Growing from 4 to 6 must show zeros at the end and not the old "45" that was cut off.
  file.SetSize(6);
  file.Seek(0, 0);
  ASSERT_EQ(6, file.Read(buf, 16));
  EXPECT_EQ(std::string("0123\0\0", 6), std::string(buf, 6));
  file.Flush();

  // A target before the start and an unknown origin both raise.
  EXPECT_THROW(file.Seek(-1, 0), EInOutError);
  EXPECT_THROW(file.Seek(0, 3), EInOutError);
  file.Close();
  EXPECT_EQ(std::string("0123\0\0", 6), Get("f.dat"));
  EXPECT_THROW(file.Read(buf, 1), EInOutError) << "closed";
}

TEST_F(FileTest, AccessModeIsEnforced) {
  Put("f.dat", "abc");
  char buf[4];
  TFile reader(Path("f.dat"), fmOpenRead | fmShareDenyNone);
  EXPECT_THROW(reader.Write("x", 1), EInOutError);
  EXPECT_THROW(reader.SetSize(0), EInOutError);
  TFile writer(Path("f.dat"), fmOpenWrite | fmShareDenyNone);
  EXPECT_THROW(writer.Read(buf, 1), EInOutError);
  writer.Write("X", 1);
  // The reader sees the changed byte without a flush or a reopening, since both handles work on
  // the same file.
  EXPECT_EQ(3, reader.Read(buf, 3));
  EXPECT_EQ("Xbc", std::string(buf, 3));
}

TEST_F(FileTest, RussianNamesAreUtf8OnDisk) {
  {
    TFile file(Path("Отчёт.txt"), fmCreate);
    // Two bytes hold the whole word, one per letter in the program's text, while the name on disk
    // takes two bytes per letter.
    file.Write("да", 2);
  }
  EXPECT_TRUE(fs::exists(dir_ + "/\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt"));  // UTF-8
  EXPECT_TRUE(FileExists(Path("Отчёт.txt")));
  EXPECT_TRUE(FileExists(Path("ОТЧЁТ.TXT"))) << "found ignoring case";
  // Opening ignores case as well, and finds the file under its original capital letter.
  TFile file(Path("отчёт.txt"), fmOpenRead);
  char buf[2];
  ASSERT_EQ(2, file.Read(buf, 2));
  EXPECT_TEXT_EQ("да", std::string(buf, 2));
}

TEST_F(FileTest, ExistenceAndTimes) {
  Put("f.dat", "x");
  fs::create_directory(SystemPath("folder"));
  // Links are followed: one to a file counts as a file, and one whose target is missing counts as
  // neither file nor folder.
  fs::create_symlink(SystemPath("f.dat"), SystemPath("link"));
  fs::create_symlink(SystemPath("gone"), SystemPath("dangling"));
  struct Case {
    const char* name;
    bool file;
    bool folder;
  } const cases[] = {
      {"f.dat", true, false}, {"folder", false, true}, {"missing", false, false},
      {"link", true, false},  {"dangling", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.file, FileExists(Path(c.name))) << c.name;
    EXPECT_EQ(c.folder, DirectoryExists(Path(c.name))) << c.name;
  }

  // Nanoseconds since 1970. The int64_t is needed because the product, about 1.6e18, would
  // overflow an int. The odd last digits catch any rounding to coarser units.
  const int64_t stamp = int64_t{1'600'000'000} * 1'000'000'000 + 123'456'789;
  ASSERT_TRUE(FileSetTime(Path("f.dat"), stamp));
  EXPECT_EQ(stamp, FileGetTime(Path("f.dat")));
  // A missing file gives an empty result rather than a time of zero, which would be a valid stamp.
  EXPECT_FALSE(FileGetTime(Path("missing")).has_value());
  EXPECT_FALSE(FileSetTime(Path("missing"), stamp));

  TFile file(Path("f.dat"), fmOpenReadWrite);
  file.SetTime(stamp + 1'000'000'000);
  EXPECT_EQ(stamp + 1'000'000'000, file.Time());
  // A time set through the open handle must be visible by path at once, before the file is closed.
  EXPECT_EQ(stamp + 1'000'000'000, FileGetTime(Path("f.dat")));
}

TEST_F(FileTest, FlushFolder) {
  // An empty name stands for the test's own folder, which exists, so the flush must pass.
  EXPECT_NO_THROW(FlushFolder(Path("")));
  try {
    // A missing folder raises with ENOENT, so a caller cannot overlook that nothing was flushed.
    FlushFolder(Path("missing"));
    ADD_FAILURE() << "flushed a missing folder";
  } catch (const EInOutError& e) {
    EXPECT_EQ(ENOENT, e.ErrorCode);
  }
}

}  // namespace
}  // namespace kr::plat
