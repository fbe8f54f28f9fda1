/*
 * Checks how the engine's path texts become system file names. Plain texts go through ResolvePath
 * against BaseDirectory, while a real temporary tree tests the case-insensitive search of
 * ToSystemPath. ConfinePathTest builds a root with links leading inside and outside it, then
 * checks that ConfinePath returns a name below the root or raises EInOutError. The canary over the
 * outside folder is asked last, so that its answer covers the calls made before it.
 */
#include "platform/paths.h"

#include "platform/codepage.h"
#include "platform/file.h"
#include "support/hostile_names.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kr::plat {
namespace {

namespace fs = std::filesystem;

TEST(Paths, Resolve) {
  const std::string base = BaseDirectory();
  // c:\temp is moved below the base folder whatever its case, while a bare c: and d:\Program
  // Files\x just lose the letter and start at the system root.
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
  // The root is turned into engine text first, because ToSystemPath takes its whole argument in
  // the code page; the expected side stays a system name.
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

TEST(Paths, NulAndOverlongTextsAreRefusedBeforeAnyCall) {
  // Explicit lengths keep the NUL bytes, which would otherwise end the texts. The long ones break
  // a limit as a single part (300), as a middle part (256) or in total (5000).
  const std::string names[] = {std::string("a\0b", 3), std::string("\0", 1),
                               std::string("lnk/.\0", 6), std::string(300, 'x'),
                               "a/" + std::string(256, 'x') + "/b", std::string(5000, 'y')};
  for (const std::string& name : names) {
    try {
      ResolvePath(name);
      ADD_FAILURE() << "accepted a name of " << name.size() << " bytes";
    } catch (const EInOutError& e) {
      EXPECT_TRUE(e.ErrorCode == EINVAL || e.ErrorCode == ENAMETOOLONG);
      EXPECT_LT(e.Message.size(), 200u) << "a short prefix is quoted";
    }
    EXPECT_THROW(ToSystemPath(name), EInOutError);
  }
  // 255 bytes is the longest single part accepted, one less than the 256 refused above.
  EXPECT_NO_THROW(ResolvePath(std::string(255, 'x')));
  EXPECT_EQ("ab?c", ShortName(std::string("ab\0c", 4)));
  EXPECT_EQ(std::string(64, 'z') + "...", ShortName(std::string(100, 'z')));
}

class ConfinePathTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    canary_ = std::make_unique<test::TCanary>(SystemPath("outside"));
    MakeFolder("root/sub");
    Put("root/sub/file.txt", "inside");
    // This link stays inside the root, so alias/file.txt is accepted and comes back as
    // root/sub/file.txt, with the link resolved.
    fs::create_directory_symlink(SystemPath("root/sub"), SystemPath("root/alias"));
    test::PlantLinks(SystemPath("root"), SystemPath("outside"));
  }
  std::unique_ptr<test::TCanary> canary_;
};

TEST_F(ConfinePathTest, NamesStayBelowTheRoot) {
  const std::string root = Path("root");
  struct Case {
    std::string name;
    std::string result;  // empty: refused
  } const cases[] = {
      {"sub/file.txt", root + "/sub/file.txt"},
      {"SUB/FILE.TXT", root + "/sub/file.txt"},
      {"sub/new/deeper.txt", root + "/sub/new/deeper.txt"},
      {"alias/file.txt", root + "/sub/file.txt"},
      {"alias", root + "/sub"},
      {"missing/x", root + "/missing/x"},
      {"", root},
      {"a/../sub", root + "/sub"},
      {"..", ""},
      {"sub/../../outside", ""},
      {"lnk", ""},
      {"lnk/secret.txt", ""},
      {"lnk/new.txt", ""},
      {"leaf", ""},
      {"dangling", ""},
      {"in/lnk/secret.txt", ""},
      {"in/lnk", ""},
  };
  for (const Case& c : cases) {
    // The empty name stands for the root itself, passed without a trailing slash.
    const std::string path = c.name.empty() ? root : root + "/" + c.name;
    if (c.result.empty()) {
      EXPECT_THROW(ConfinePath(root, path), EInOutError) << c.name;
    } else {
      EXPECT_TEXT_EQ(c.result, ConfinePath(root, path)) << c.name;
    }
  }
  // Absolute names are not reinterpreted below the root; lying outside it is enough for a refusal.
  EXPECT_THROW(ConfinePath(root, Path("outside/secret.txt")), EInOutError);
  EXPECT_THROW(ConfinePath(root, "/etc/passwd"), EInOutError);
  EXPECT_THROW(ConfinePath(root, std::string("sub\0/x", 6)), EInOutError);
  EXPECT_EQ("", canary_->Changes());
}

}  // namespace
}  // namespace kr::plat
