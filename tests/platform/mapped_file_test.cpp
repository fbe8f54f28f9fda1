/*
 * Checks file mappings that can grow and views of a range of a file. A TMappedFile is opened,
 * grown with Grow or TryGrow, written through Data and closed; the tests also look at the file
 * itself to see that bytes and size arrived there. Sizes and offsets are chosen at and just past
 * the limits. Views are made from an open TFile.
 */
#include "platform/mapped_file.h"

#include "platform/paths.h"
#include "support/text_print.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kr::plat {
namespace {

namespace fs = std::filesystem;

class MappedFileTest : public test::TempFolderTest {};

TEST_F(MappedFileTest, EmptyFileGrowsAndKeepsItsData) {
  TMappedFile map;
  // The last argument allows a missing file to be created. An empty file has nothing to map, so
  // Data is null until the first Grow.
  map.Open(Path("kr.krr"), fmOpenReadWrite | fmShareDenyNone, true);
  EXPECT_EQ(nullptr, map.Data());
  EXPECT_EQ(0, map.Size());

  map.Grow(10240);
  ASSERT_NE(nullptr, map.Data());
  EXPECT_EQ(10240, map.Size());
  EXPECT_EQ(10240, static_cast<int64_t>(fs::file_size(dir_ + "/kr.krr")));
  for (int64_t i = 0; i < map.Size(); ++i) ASSERT_EQ(0, map.Data()[i]) << i;
  std::memcpy(map.Data(), "\x03REG", 4);
  std::memcpy(map.Data() + 10236, "tail", 4);

  // Data is asked for again after growing, so the test holds even if the mapping moves to another
  // address.
  map.Grow(20480);
  EXPECT_EQ(0, std::memcmp(map.Data(), "\x03REG", 4));
  EXPECT_EQ(0, std::memcmp(map.Data() + 10236, "tail", 4));
  for (int64_t i = 10240; i < 20480; ++i) ASSERT_EQ(0, map.Data()[i]) << i;
  map.Data()[20479] = 'E';
  map.Grow(100);  // not larger: nothing happens
  EXPECT_EQ(20480, map.Size());
  map.Flush();
  map.Close();
  EXPECT_EQ(nullptr, map.Data());

  const std::string bytes = Get("kr.krr");
  ASSERT_EQ(20480u, bytes.size());
  EXPECT_EQ("\x03REG", bytes.substr(0, 4));
  EXPECT_EQ("tail", bytes.substr(10236, 4));
  EXPECT_EQ('E', bytes[20479]);

  map.Open(Path("kr.krr"), fmOpenReadWrite | fmShareDenyNone);
  EXPECT_EQ(20480, map.Size());
  EXPECT_EQ(0, std::memcmp(map.Data(), "\x03REG", 4));
}

TEST_F(MappedFileTest, SizeLimitRefusesHugeRequests) {
  TMappedFile map;
  map.Open(Path("f.dat"), fmOpenReadWrite | fmShareDenyNone, true, 8192);
  ASSERT_TRUE(map.TryGrow(4096));
  map.Data()[0] = 'A';
  // Cleared so that the EFBIG below must come from this call.
  errno = 0;
  EXPECT_FALSE(map.TryGrow(int64_t{1} << 40));
  EXPECT_EQ(EFBIG, errno);
  EXPECT_FALSE(map.TryGrow(8193));
  EXPECT_EQ(4096, map.Size()) << "a refused growth changes nothing";
  EXPECT_EQ('A', map.Data()[0]);
  EXPECT_EQ(4096, static_cast<int64_t>(fs::file_size(dir_ + "/f.dat")));
  EXPECT_THROW(map.Grow(8193), EInOutError);
  EXPECT_TRUE(map.TryGrow(8192));
  map.Close();

  // A file already larger than the limit is not mapped.
  try {
    // The file is 8192 bytes long by now, twice the limit given here.
    map.Open(Path("f.dat"), fmOpenReadWrite | fmShareDenyNone, false, 4096);
    ADD_FAILURE() << "mapped a file over the limit";
  } catch (const EInOutError& e) {
    EXPECT_EQ(EFBIG, e.ErrorCode);
  }
  EXPECT_FALSE(map.IsOpen());
}

TEST_F(MappedFileTest, TwoMappingsShareTheFileAndShareModesApply) {
  TMappedFile a;
  a.Open(Path("f.dat"), fmOpenReadWrite | fmShareDenyNone, true);
  a.Grow(4096);
  TMappedFile b;
  b.Open(Path("f.dat"), fmOpenReadWrite | fmShareDenyNone);
  ASSERT_EQ(4096, b.Size());
  // Written through one mapping and read through the other with no Flush in between.
  a.Data()[100] = 'x';
  EXPECT_EQ('x', b.Data()[100]);

  // An exclusive opener is refused while the mappings hold the file.
  TMappedFile c;
  EXPECT_THROW(c.Open(Path("f.dat"), fmOpenReadWrite | fmShareExclusive), EInOutError);
}

TEST_F(MappedFileTest, ReadOnlyMappingCannotGrow) {
  {
    // The inner scope closes the writer before the file is opened with fmShareDenyWrite.
    TFile file(Path("f.dat"), fmCreate);
    file.Write("hello", 5);
  }
  TMappedFile map;
  map.Open(Path("f.dat"), fmOpenRead | fmShareDenyWrite);
  ASSERT_EQ(5, map.Size());
  EXPECT_EQ(0, std::memcmp(map.Data(), "hello", 5));
  EXPECT_FALSE(map.TryGrow(4096));
  EXPECT_EQ(5, map.Size());
  EXPECT_THROW(map.Open(Path("missing.dat"), fmOpenRead), EInOutError);
}

TEST_F(MappedFileTest, ViewShowsARangeAtAnyOffset) {
  std::string content(3 * 4096 + 100, '\0');
  // 26 does not divide 4096, so a view that starts at the wrong page or at a page boundary shows
  // the wrong letters.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  {
    TFile file(Path("f.dat"), fmCreate);
    file.Write(content.data(), static_cast<int64_t>(content.size()));
  }
  TFile file(Path("f.dat"), fmOpenRead | fmShareDenyNone);
  // A mapping must start at a page boundary. With pages of 4096 bytes, offset 4103 means mapping
  // from 4096 and skipping 7 bytes.
  const TFileView view(file, 4096 + 7, 5000);
  ASSERT_EQ(5000, view.Size());
  EXPECT_EQ(content.substr(4096 + 7, 5000),
            std::string(reinterpret_cast<const char*>(view.Data()), 5000));
  TFileView moved;
  moved = TFileView(file, 0, 3);
  EXPECT_EQ("abc", std::string(reinterpret_cast<const char*>(moved.Data()), 3));
  EXPECT_EQ(nullptr, TFileView(file, 10, 0).Data());

  const int64_t size = static_cast<int64_t>(content.size());
  // One byte too many: size - 10 + 11 is size + 1.
  EXPECT_THROW(TFileView(file, size - 10, 11), EInOutError) << "past the end";
  EXPECT_THROW(TFileView(file, -1, 1), EInOutError);
  TFile writer(Path("f.dat"), fmOpenWrite | fmShareDenyNone);
  EXPECT_THROW(TFileView(writer, 0, 1), EInOutError) << "not open for reading";
}

}  // namespace
}  // namespace kr::plat
