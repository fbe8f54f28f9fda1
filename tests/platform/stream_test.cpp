/*
 * Checks memory and file streams through the calls they share: reading, writing, seeking and
 * resizing. Read may give fewer bytes than asked for and returns the count, while ReadBuffer
 * raises when data runs short. The file tests work in a temporary folder named after the process
 * id, made before each test and removed after it. Their inner braces close one stream before the
 * next opens the same file.
 */
#include "platform/stream.h"

#include "support/text_print.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace kr::plat {
namespace {

namespace fs = std::filesystem;

TEST(MemoryStream, WritesReadsAndSeeks) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  EXPECT_EQ(6, s.Size());
  EXPECT_EQ(6, s.Position());
  EXPECT_EQ(2, s.Seek(2, TSeekOrigin::soBeginning));
  char buf[8] = {};
  EXPECT_EQ(3, s.Read(buf, 3));
  EXPECT_STREQ("cde", buf);
  EXPECT_EQ(4, s.Seek(-2, TSeekOrigin::soEnd));
  EXPECT_EQ(2, s.Read(buf, 8));  // a short read at the end is no error
  EXPECT_EQ(0, s.Read(buf, 8));
  // Writing past the end fills the gap with zeros.
  s.Seek(8, TSeekOrigin::soBeginning);
  s.WriteBuffer("z", 1);
  ASSERT_EQ(9, s.Size());
  EXPECT_EQ(0, std::memcmp(s.Memory(), "abcdef\0\0z", 9));
  // The position was 9, after the "z"; cutting the size to 3 pulls it back to the new end.
  s.SetSize(3);
  EXPECT_EQ(3, s.Position());
  EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
}

TEST(MemoryStream, ReadBufferRaisesOnShortData) {
  TMemoryStream s;
  s.WriteBuffer("ab", 2);
  // Writing left the position at the end; from 0 there are two bytes against the three asked for.
  s.SetPosition(0);
  char buf[4];
  EXPECT_THROW_MSG(s.ReadBuffer(buf, 3), EReadError, "Stream read error");
}

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kr_stream_test_" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST_F(FileStreamTest, CreatesWritesAndReadsBack) {
  {
    TFileStream f(Path("a.bin"), fmCreate);
    f.WriteBuffer("hello", 5);
    EXPECT_EQ(5, f.Size());
  }
  {
    TFileStream f(Path("a.bin"), fmOpenReadWrite);
    f.Seek(0, TSeekOrigin::soEnd);
    f.WriteBuffer("!", 1);
    // "hello!" is cut to "hel", which the reader below must find.
    f.SetSize(3);
  }
  TFileStream f(Path("a.bin"), fmOpenRead);
  char buf[8] = {};
  EXPECT_EQ(3, f.Read(buf, 8));
  EXPECT_STREQ("hel", buf);
  EXPECT_THROW(f.WriteBuffer("x", 1), EInOutError);
}

TEST_F(FileStreamTest, ShareModesApply) {
  TFileStream writer(Path("c.bin"), fmCreate);
  // A writer opened with plain fmCreate holds the file alone, so even a reader that denies nothing
  // is refused.
  EXPECT_THROW(TFileStream(Path("c.bin"), fmOpenRead | fmShareDenyNone), EInOutError);
}

TEST_F(FileStreamTest, CreateEmptiesAnExistingFile) {
  { TFileStream(Path("b.bin"), fmCreate).WriteBuffer("12345", 5); }
  TFileStream f(Path("b.bin"), fmCreate);
  EXPECT_EQ(0, f.Size());
}

TEST_F(FileStreamTest, NamesIn1251AreFiles) {
  // Path("") ends in a separator, so the name can be added as raw bytes without passing through
  // fs::path.
  const std::string name = Path("") + "Данные.kro";  // 1251 text in the engine path
  { TFileStream(name, fmCreate).WriteBuffer("x", 1); }
  EXPECT_TRUE(fs::exists(folder_ / fs::path(u8"Данные.kro")));  // the system name is UTF-8
  TFileStream f(name, fmOpenRead);
  EXPECT_EQ(1, f.Size());
}

TEST_F(FileStreamTest, MissingFileOrFolderRaises) {
  try {
    TFileStream f(Path("missing.bin"), fmOpenRead);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(0u, e.Message.find("Cannot open file \"" + Path("missing.bin") + "\". "));
  }
  EXPECT_THROW(TFileStream(Path("no/such/folder.bin"), fmCreate), EInOutError);
  // POSIX open accepts a folder for reading, so the stream has to refuse it itself.
  EXPECT_THROW(TFileStream(folder_.string(), fmOpenRead), EInOutError);
}

}  // namespace
}  // namespace kr::plat
