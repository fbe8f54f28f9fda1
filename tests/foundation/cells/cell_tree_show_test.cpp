#include "foundation/cells/cell_tree_show.h"


#include <filesystem>
#include <string>

#include "cell_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace kr {
namespace {

using test::P;

// A temporary folder of its own (tmp/) and, as the desktop's program, a script in bin/ that
// copies the file it is given to shown.kro and exits with the code in show_exit (0 if missing).
class CellTreeShowTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    MakeFolder("tmp");
    MakeFolder("bin");
    // PATH holds only bin/ then: the script names cp by its full name and reads with builtins.
    const std::string exitFile = "'" + dir_ + "/show_exit'";
    Put("bin/xdg-open", "#!/bin/sh\n/bin/cp \"$1\" '" + dir_ + "/shown.kro'\ncode=0\n[ -f " +
                            exitFile + " ] && read -r code < " + exitFile + "\nexit $code\n");
    std::filesystem::permissions(SystemPath("bin/xdg-open"), std::filesystem::perms::owner_all);
  }

  bool TempFolderEmpty() const { return std::filesystem::is_empty(SystemPath("tmp")); }

  struct Tree {
    Tree() : tree(NewCellTree(0)) { SetCellAtPath(tree, P{2}, IntegerToCell(7)); }
    ~Tree() { FreeCellTree(tree); }
    PCellTree tree;
  };
};

TEST_F(CellTreeShowTest, HandsTheSavedTreeToTheProgramAndDeletesItAfter) {
  test::TScopedEnv temp("TMPDIR", dir_ + "/tmp");
  test::TScopedEnv path("PATH", dir_ + "/bin");
  Tree tree;
  ShowCellTree(tree.tree, true);
  ASSERT_TRUE(OnDisk("shown.kro")) << "the program was not started";
  SaveCellTreeToFile(tree.tree, Path("expected.kro"));
  EXPECT_EQ(Get("expected.kro"), Get("shown.kro"));
  EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(CellTreeShowTest, SwallowsErrors) {
  Put("not_a_folder", "x");
  struct Case {
    const char* what;
    bool nilTree;
    std::string temp;    // TMPDIR, under the test's folder
    std::string path;    // PATH, under the test's folder
    bool programFails;
    bool programStarts;  // whether the program is to be reached at all
  };
  const Case cases[] = {
      {"nil tree", true, "tmp", "bin", false, false},
      {"temporary folder is a file", false, "not_a_folder", "bin", false, false},
      {"no program to open the file", false, "tmp", "tmp", false, false},
      {"the program fails", false, "tmp", "bin", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(SystemPath("shown.kro"));
    std::filesystem::remove_all(SystemPath("tmp"));
    MakeFolder("tmp");
    if (c.programFails) Put("show_exit", "3");
    test::TScopedEnv temp("TMPDIR", dir_ + "/" + c.temp);
    test::TScopedEnv path("PATH", dir_ + "/" + c.path);
    Tree tree;
    EXPECT_NO_THROW(ShowCellTree(c.nilTree ? nullptr : tree.tree, true));
    EXPECT_EQ(c.programStarts, OnDisk("shown.kro"));
    if (c.programStarts) {
      EXPECT_TRUE(TempFolderEmpty()) << "the file is deleted whatever the program's end";
    }
    std::filesystem::remove(SystemPath("show_exit"));
  }
}

}  // namespace
}  // namespace kr
