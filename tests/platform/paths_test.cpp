#include "platform/paths.h"

#include "platform/codepage.h"
#include "support/text_print.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kr::plat {
namespace {

namespace fs = std::filesystem;

TEST(Paths, Resolve) {
  const std::string base = BaseDirectory();
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"data\\krs\\WorkArea", base + "/data/krs/WorkArea"},
      {"a/./b/../c", base + "/a/c"},
      {"/etc/x", "/etc/x"},
      {"\\etc\\x\\", "/etc/x"},
      {"c:\\temp\\meta3D.txt", base + "/temp/meta3D.txt"},
      {"C:\\TEMP", base + "/temp"},
      {"d:\\Program Files\\x", "/Program Files/x"},
      {"c:", "/"},
      {"", base},
  };
  for (const auto& c : cases) EXPECT_TEXT_EQ(c.out, ResolvePath(c.in)) << c.in;
}

TEST(Paths, DriveLetters) {
  EXPECT_TRUE(HasDriveLetter("c:\\x"));
  EXPECT_TRUE(HasDriveLetter("Z:"));
  EXPECT_FALSE(HasDriveLetter("local:\\x"));
  EXPECT_FALSE(HasDriveLetter("om:"));
  EXPECT_FALSE(HasDriveLetter("1:\\"));
  EXPECT_FALSE(HasDriveLetter("c:x"));
}

TEST(Paths, SystemNameIsUtf8AndFindsCaseVariants) {
  const fs::path dir = fs::temp_directory_path() / "kr_paths_test";
  fs::remove_all(dir);
  fs::create_directories(dir / AnsiToUtf8("Папка"));
  std::ofstream(dir / AnsiToUtf8("Папка") / "File.TXT") << "x";
  const std::string root = FromSystemPath(dir.string());

  EXPECT_EQ((dir / AnsiToUtf8("Папка") / "File.TXT").string(),
            ToSystemPath(root + "\\Папка\\File.TXT"));
  // Exact miss: found ignoring case, Russian letters included.
  EXPECT_EQ((dir / AnsiToUtf8("Папка") / "File.TXT").string(),
            ToSystemPath(root + "/ПАПКА/file.txt"));
  // Missing parts stay as written so that they can be created.
  EXPECT_EQ((dir / AnsiToUtf8("Папка") / AnsiToUtf8("Новый")).string(),
            ToSystemPath(root + "/папка/Новый"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kr::plat
