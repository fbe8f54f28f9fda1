// The report form in a real SDL2 window (Xvfb in CI): a page with items, one of them selected,
// and the level panel showing its chain of parents. The window shows exactly the picture the
// window layer composed. Skipped without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/sdl_backend.h"
#include "platform/gui/test_font.h"
#include "support/sdl_window.h"
#include "ui/extctrls/tabs.h"
#include "ui/reports/report_input.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"
#include "ui/skins/skin_tools.h"

namespace kr::test {
namespace {

using plat::TColor;
using plat::TPoint;
using plat::TSize;

constexpr int kReportsWidth = 400;
constexpr int kReportsHeight = 300;
constexpr TColor kBoxColor = 0xC0E0FF;
constexpr TColor kLeafColor = 0x80FF80;

class SdlReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    plat::UseTestFont(true);  // real fonts leave caches the leak checker reports
    Sdl = StartSdlWindow("Отчёт", TSize{kReportsWidth, kReportsHeight}, why);
    if (!Sdl) GTEST_SKIP() << plat::AnsiToUtf8(why);
    SkinManager().SelectSkin("Стандартный");
    Form = std::make_unique<TKRReportForm>();
    Form->SetBounds(0, 0, kReportsWidth, kReportsHeight);
    Form->ShowOnScreen();
    Form->SetLayoutVisible(true);
    Page = new TKRReportPage(Form.get());
    Page->SetParent(Form->GetChildHost());
    Page->SetUnitScale(0.1, 0.1);
    Page->SetPageMargin(10);
    Form->Pages()->SetActivePage(Page);
    auto* band = new TKRReportPanel();
    band->SetParentObject(Page);
    band->SetBoundsRect({100, 100, 2000, 1100});
    Box = new TKRReportItem();
    Box->SetParentObject(band);
    Box->SetBoundsRect({200, 200, 1200, 900});
    Box->SetColor(kBoxColor);
    Leaf = new TKRReportItem();
    Leaf->SetParentObject(Box);
    Leaf->SetBoundsRect({200, 200, 600, 500});
    Leaf->SetColor(kLeafColor);
    Leaf->SetSelected(true);
    plat::Application().ProcessMessages();
  }
  void TearDown() override {
    Form.reset();
    StopSdlWindow();
    plat::UseTestFont(false);
  }

  plat::TSdlBackend* Sdl = nullptr;
  std::unique_ptr<TKRReportForm> Form;
  TKRReportPage* Page = nullptr;
  TKRReportItem* Box = nullptr;
  TKRReportItem* Leaf = nullptr;
};

TEST_F(SdlReportsTest, WindowShowsTheReportFormWithAPageItsItemsAndTheLevelPanel) {
  const std::vector<TColor> shown = Sdl->ReadShownPixels({0, 0, kReportsWidth, kReportsHeight});
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(kReportsWidth * kReportsHeight));
  ExpectSamePixels(shown, ComposedPixels(kReportsWidth, kReportsHeight), kReportsWidth);
  auto at = [&](TPoint client, const plat::TControl* control) {
    const TPoint p = control->ClientToScreen(client);
    return shown[static_cast<std::size_t>(p.Y * kReportsWidth + p.X)];
  };
  // The items in their colours where the page draws them.
  Page->ComputePageRect();
  const plat::TRect box = Page->ItemClientRect(Box);
  const plat::TRect leaf = Page->ItemClientRect(Leaf);
  EXPECT_EQ(kBoxColor, at({box.Left + 5, box.Bottom - 5}, Page->ClientPanel()));
  EXPECT_EQ(kLeafColor, at({(leaf.Left + leaf.Right) / 2, (leaf.Top + leaf.Bottom) / 2},
                           Page->ClientPanel()));
  // The level panel: three strips, the box's one in its colour.
  if (std::getenv("KR_DUMP_SCREEN")) plat::Application().Screen().SaveToPng("/tmp/sdl_report.png");
  TKRLevelPanel* level = Page->LevelPanel();
  ASSERT_EQ(3u, level->Entries().size());
  const plat::TRect strip = level->Entries()[1].Strip;
  EXPECT_EQ(kBoxColor, at({strip.Left + 2, strip.Bottom - 2}, level));
  EXPECT_EQ(0xA8A8A8u, at({level->Width() - 4, 2}, level));
}

}  // namespace
}  // namespace kr::test
