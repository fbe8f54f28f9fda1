// The example's price list printed from the real window, as a user prints it after start.sh: a
// folder made as start.sh makes it (its viewer "listavo.exe" linked in), the user's login by its
// quick button, a click on "Напитки" in the category tree and on "Прайс-лист" under the grid's
// right edge. The viewer writes the PDF beside the report file in "reports" and hands it to the
// desktop's document opener, the first "xdg-open" on PATH (here a script that notes its
// arguments); the PDF turned into PNG pages by pdftoppm has as many pages as the report file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/example/example_app.h"
#include "design_steps.h"
#include "desktop_screen.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"
#include "test_display.h"

namespace kr {
namespace {

namespace fs = std::filesystem;
using namespace test;

class PriceListWindowTest : public DesignStepsTest {
 protected:
  static constexpr const char* kCategory = "Напитки";
  // The grid's rows are 20 high; its name column is the first, 310 wide.
  static constexpr int kRowHeight = 20, kNameColumn = 300;

  void SetUp() override {
    DesignStepsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    fs::create_directory(SystemPath("opener"));
    const fs::path script = SystemPath("opener/xdg-open");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '"
                          << SystemPath("opened.txt").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    Path_.emplace("PATH", SystemPath("opener").string() + ":" + (path ? path : ""));
  }
  void TearDown() override {
    DesignStepsTest::TearDown();
    Path_.reset();
  }

  // The lines the opener noted, once there are at least `count`.
  std::vector<std::string> Opened(std::size_t count) const {
    std::vector<std::string> lines;
    WaitUntil(
        [&] {
          lines.clear();
          std::ifstream in(SystemPath("opened.txt"));
          for (std::string line; std::getline(in, line);) lines.push_back(line);
          return lines.size() >= count;
        },
        kStepLimit);
    return lines;
  }
  // The pages of a report file.
  static int ReportPages(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    int pages = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("page size=", 0) == 0) ++pages;
    }
    return pages;
  }
  // The PNG pages pdftoppm makes of the PDF in a folder of their own; -1 when it fails.
  int PngPages(const fs::path& pdf) const {
    const fs::path folder = SystemPath("pages");
    fs::create_directories(folder);
    // The report's name is in quotes: the arguments go to the program as they are, no shell.
    plat::TProcess pdftoppm = plat::CreateProcess(
        "pdftoppm", {"-r", "50", "-png", plat::Utf8ToAnsi(pdf.string()),
                     plat::Utf8ToAnsi((folder / "page").string())});
    if (pdftoppm.WaitFor(60000) != plat::wrSignaled || pdftoppm.ExitCode() != 0) return -1;
    int pages = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".png") ++pages;
    }
    return pages;
  }

  std::optional<TScopedEnv> Path_;
};

TEST_F(PriceListWindowTest, TheDesktopsButtonPrintsTheChosenCategoryToAPdf) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  TRunning& user = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsUser(user));
  ASSERT_TRUE(WaitForMode(user, false));
  TScreenBox tree, grid;
  ASSERT_TRUE(FindExampleLists(Shown_, tree, grid)) << "no tree and grid side by side";

  // The category chosen by a click on its name: its products in the grid.
  std::vector<std::string> products;
  for (int i = 0; i < ExampleProductCount(); ++i) {
    if (ExampleProduct(i).Category == kCategory) products.push_back(ExampleProduct(i).Name);
  }
  ASSERT_GE(products.size(), 2u);
  TTextLine category;
  ASSERT_TRUE(WaitForLine(user, tree, kCategory, category));
  Display_.Click(category.Left + 40, (category.Top + category.Bottom) / 2);
  // The second row of the grid's name column (rows 20 high under a header as high) reads as
  // the category's second product.
  TTextLine shown;
  const TScreenBox second{grid.Left + 1, tree.Top + 2 * kRowHeight, grid.Left + kNameColumn,
                          tree.Top + 3 * kRowHeight - 1};
  ASSERT_TRUE(WaitForPicture(
      "the grid showing the products of " + plat::AnsiToUtf8(kCategory),
      [&](const TScreenImage& i) { return FindCaption(i, second, products[1], shown); }, user,
      kStepLimit));

  // "Прайс-лист" in the row of the grid's buttons, at the grid's right edge.
  TTextLine button;
  ASSERT_TRUE(WaitForPicture(
      "the button \"Прайс-лист\" under the grid's right edge",
      [&](const TScreenImage& i) {
        return FindCaption(i, {grid.Right - 110, grid.Bottom, grid.Right + 10, grid.Bottom + 60},
                           example::kPriceListForm, button);
      },
      user, kStepLimit));
  SaveScreenPng(Shown_, "price_list_desktop.png");
  Display_.Click(button.Left + 20, (button.Top + button.Bottom) / 2);

  // The viewer's PDF handed to the opener, beside the report file in "reports".
  const std::vector<std::string> opened = Opened(1);
  ASSERT_EQ(1u, opened.size()) << "the viewer handed no PDF to the opener" << Diagnosis();
  const fs::path pdf = opened[0];
  EXPECT_EQ(SystemPath("run") / "reports", pdf.parent_path());
  EXPECT_EQ(plat::AnsiToUtf8("отчет_'Прайс-лист'.pdf"), pdf.filename().string());
  fs::path report = pdf;
  report.replace_extension(".krp");
  ASSERT_TRUE(fs::is_regular_file(report)) << report;
  ASSERT_TRUE(fs::is_regular_file(pdf)) << pdf;
  // The title page and one page of the category's products.
  EXPECT_EQ(2, ReportPages(report));
  EXPECT_EQ(2, PngPages(pdf));
  ASSERT_TRUE(Quit(user));
}

}  // namespace
}  // namespace kr
