/*
 * Checks the text rules for engine paths, mostly through tables of literal inputs and results.
 * Both slash and backslash count as separators on input, while a join writes a slash and leaves
 * separators inside the parts alone. The relative-path test decides whether the base, temp or
 * program folder is put in front, so its table underlies the later ones. Results that depend on
 * the machine are built from BaseFolder() or from environment variables set by the test.
 */
#include "foundation/files/engine_paths.h"

#include "foundation/base/errors.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "support/scoped_env.h"
#include "support/text_print.h"

#include <errno.h>
#include <stdlib.h>

#include <string>

namespace kr {
namespace {

struct TRelativeCase {
  const char* Path;
  bool Relative;
};

// A path is absolute when it starts with a separator or with one ASCII letter and a colon. That
// makes "d:x" and "c:" absolute although no separator follows, while "local:x" is relative because
// its colon comes after more than one letter.
TEST(PathsTest, IsRelativePathByLeadingSeparatorOrDrive) {
  const TRelativeCase cases[] = {
      {"", true},
      {"a", true},
      {"a\\b", true},
      {"a/b", true},
      {"./a", true},
      {"..\\a", true},
      {"Отчёты\\март.txt", true},
      {"1:\\x", true},      // not a drive letter
      {"ж:\\x", true},      // drive letters are ASCII
      {"local:x", true},    // the engine's virtual drives are no drive letters
      {"/a", false},
      {"\\a", false},
      {"\\\\srv\\share\\x", false},
      {"//srv/share", false},
      {"C:\\x", false},
      {"d:x", false},
      {"c:", false},
      {"Z:/", false},
  };
  for (const TRelativeCase& c : cases) {
    EXPECT_EQ(c.Relative, IsRelativePath(c.Path)) << test::Utf8(c.Path);
  }
}

// SiblingPath's table uses this row too; there Folder holds the path of a whole file.
struct TJoinCase {
  const char* Folder;
  const char* Name;
  const char* Joined;
};

// At most one separator is dropped from the end of the folder and one from the start of the name,
// then a slash goes between: "C:\a\" and "\b" give "C:\a/b". When one side is empty, the other
// comes back unchanged, with no separator added.
TEST(PathsTest, JoinPathPutsExactlyOneSeparator) {
  const TJoinCase cases[] = {
      {"C:\\a\\", "\\b", "C:\\a/b"},
      {"", "b", "b"},
      {"C:\\a", "", "C:\\a"},
      {"", "", ""},
      {"a", "b", "a/b"},
      {"a/", "b", "a/b"},
      {"a", "/b", "a/b"},
      {"a\\", "b\\c", "a/b\\c"},
      {"/", "x", "/x"},
      {"C:\\", "x", "C:/x"},
      {"a", "\\", "a/"},
      {"a//", "b", "a//b"},  // one trailing separator is dropped, not more
      {"Документы\\", "Отчёт за май.txt", "Документы/Отчёт за май.txt"},
  };
  for (const TJoinCase& c : cases) {
    EXPECT_TEXT_EQ(c.Joined, JoinPath(c.Folder, c.Name)) << test::Utf8(c.Folder) << " + "
                                                         << test::Utf8(c.Name);
  }
  // A join of "\" paths names the same file as the path written with "\" throughout.
  EXPECT_EQ(plat::ResolvePath("C:\\a\\b"), plat::ResolvePath(JoinPath("C:\\a\\", "\\b")));
  EXPECT_EQ(plat::ResolvePath("data\\Отчёт"), plat::ResolvePath(JoinPath("data\\", "Отчёт")));
}

TEST(PathsTest, MakeAbsolutePathJoinsOnlyRelativePathsToTheBaseFolder) {
  const std::string base = BaseFolder();
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(plat::BaseDirectory(), base);

  // Each of these fails the relative test, so it must come back byte for byte, even the bare drive
  // "c:".
  const char* kept[] = {"\\\\srv\\share\\x", "D:\\x", "/x", "\\x", "c:"};
  for (const char* path : kept) EXPECT_TEXT_EQ(path, MakeAbsolutePath(path));

  EXPECT_TEXT_EQ(base, MakeAbsolutePath(""));
  // Only the joining separator is a slash; the backslash inside the relative part stays.
  EXPECT_TEXT_EQ(base + "/x\\y", MakeAbsolutePath("x\\y"));
  EXPECT_TEXT_EQ(base + "/Данные", MakeAbsolutePath("Данные"));
}

TEST(PathsTest, TempAndProgramPathsJoinRelativePathsOnly) {
  EXPECT_TEXT_EQ(BaseFolder() + "/temp", BaseTempFolder());
  EXPECT_TEXT_EQ(BaseFolder() + "/temp/x.txt", TempPath("x.txt"));
  EXPECT_TEXT_EQ("c:\\temp\\x.txt", TempPath("c:\\temp\\x.txt"));
  EXPECT_TEXT_EQ("/var/x", TempPath("/var/x"));

  // The program folder holds the running program.
  EXPECT_FALSE(IsRelativePath(ProgramFolder()));
  // The C library's global holds the running program's name without its folder, in the system's
  // encoding, so it is converted before it is joined to the program folder.
  EXPECT_TRUE(plat::FileExists(MakeProgramPath(plat::FromSystemPath(program_invocation_short_name))));
  EXPECT_TEXT_EQ("/bin/sh", MakeProgramPath("/bin/sh"));
}

// The folder part is taken from the path and joined to the new name. "b.txt" has no folder part,
// so the result is just "c"; "c:\b.txt" has the folder "c:\", whose backslash the join turns into
// a slash.
TEST(PathsTest, SiblingPathReplacesTheFileName) {
  const TJoinCase cases[] = {
      {"/a/b.txt", "c", "/a/c"},
      {"b.txt", "c", "c"},
      {"/b.txt", "c", "/c"},
      {"c:\\b.txt", "c", "c:/c"},
      {"c:\\a\\b.txt", "c.ini", "c:\\a/c.ini"},
      {"Папка/Файл.kra", "Соседний.krl", "Папка/Соседний.krl"},
  };
  for (const TJoinCase& c : cases) {
    EXPECT_TEXT_EQ(c.Joined, SiblingPath(c.Folder, c.Name)) << test::Utf8(c.Folder);
  }
}

struct TPartsCase {
  const char* Path;
  const char* Dir;
  const char* Name;
  const char* Ext;
  const char* Title;
};

// The extension starts at the last dot of the file name and includes it; a dot in a folder name
// does not count. Title and extension together give the name back, as "b.tar" and ".gz" do. The
// folder loses its last separator except at a root: "folder/" gives "folder", but "/x" gives "/".
TEST(PathsTest, FileNameParts) {
  const TPartsCase cases[] = {
      {"c:\\a\\report.txt", "c:\\a", "report.txt", ".txt", "report"},
      {"/a/b.c/report", "/a/b.c", "report", "", "report"},
      {"a/b.tar.gz", "a", "b.tar.gz", ".gz", "b.tar"},
      {"name", "", "name", "", "name"},
      {"/x", "/", "x", "", "x"},
      {"c:\\x.ini", "c:\\", "x.ini", ".ini", "x"},
      {"folder/", "folder", "", "", ""},
      {"Отчёты\\Продажи за год.xls", "Отчёты", "Продажи за год.xls", ".xls", "Продажи за год"},
  };
  for (const TPartsCase& c : cases) {
    SCOPED_TRACE(test::Utf8(c.Path));
    EXPECT_TEXT_EQ(c.Dir, ExtractFileDir(c.Path));
    EXPECT_TEXT_EQ(c.Name, ExtractFileName(c.Path));
    EXPECT_TEXT_EQ(c.Ext, ExtractFileExt(c.Path));
    EXPECT_TEXT_EQ(c.Title, ExtractFileTitle(c.Path));
  }
}

TEST(PathsTest, ReplaceInvalidFileNameCharsReplacesEachOne) {
  // Nine different characters are replaced one for one, so the length never changes.
  EXPECT_TEXT_EQ("a_b_c_d_e_f_g_h_i_j", ReplaceInvalidFileNameChars("a\"b*c/d:e<f>g?h\\i|j", '_'));
  EXPECT_TEXT_EQ("Отчёт 12-30-00.txt", ReplaceInvalidFileNameChars("Отчёт 12:30:00.txt", '-'));
  EXPECT_TEXT_EQ("", ReplaceInvalidFileNameChars("", '_'));
}

TEST(PathsTest, TempAndSpecialFolders) {
  {
    const test::TScopedEnv tmp("TMPDIR", "/var/tmp");
    // A separator is appended, so callers can add a file name directly.
    EXPECT_TEXT_EQ("/var/tmp/", TempFolder());
    EXPECT_TEXT_EQ("/var/tmp/", SpecialFolder(0));
  }
  {
    // The variable is set in UTF-8 while the expected text is in the engine's ANSI code page, so
    // this also checks the conversion of the home folder.
    const test::TScopedEnv home("HOME", plat::AnsiToUtf8("/home/пользователь"));
    const test::TScopedEnv data("XDG_DATA_HOME", "");
    EXPECT_TEXT_EQ("/home/пользователь/Documents", SpecialFolder(1));
    EXPECT_TEXT_EQ("/home/пользователь/.local/share", SpecialFolder(2));
  }
  // Indexes 0 to 3 are accepted; the two calls below step just past each end.
  EXPECT_FALSE(SpecialFolder(3).empty());
  EXPECT_THROW_MSG(SpecialFolder(4), EKRException, "CASE OUT OF RANGE: SpecialFolder");
  EXPECT_THROW_MSG(SpecialFolder(-1), EKRException, "CASE OUT OF RANGE: SpecialFolder");
}

}  // namespace
}  // namespace kr
