// The program's dialogs together in a real SDL2 window (Xvfb in CI): the image browser with a red
// picture selected, a tree page dialog with nested pages and, modal over both, a message box. The
// window shows exactly the picture the window layer composed, each dialog's own parts are drawn
// where it lies, and a click pushed into SDL's queue on the box's OK ends the box with 1.
// Skipped without a display.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/registry/registry.h"
#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/sdl_backend.h"
#include "platform/gui/test_font.h"
#include "platform/gui/timers.h"
#include "support/sdl_window.h"
#include "support/temp_folder.h"
#include "ui/controls/desktop.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/form.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/image_dialog.h"
#include "ui/dialogs/main_desktop.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/dialogs/sdl_desktop_fixture.h"
#include "ui/images/image_fixture.h"
#include "ui/images/image_stores.h"
#include "ui/skins/skin_tools.h"
#include "ui/trees/tree_search.h"

namespace kr::test {
namespace {

using plat::TColor;
using plat::TPoint;
using plat::TRect;
using plat::TSize;

constexpr int kDialogsWidth = 960;
constexpr int kDialogsHeight = 560;
constexpr std::int32_t kCol = kSdlColStore;

class SdlDialogsTest : public SdlDesktopTest {
 protected:
  void SetUp() override {
    SdlDesktopTest::SetUp();
    // A painted desktop: without a painter it leaves the pixels of moved windows behind.
    Painter = std::make_unique<TDesktopPainterImage>();
    std::string why;
    if (!StartDesktop("Диалоги", kDialogsWidth, kDialogsHeight, why, Painter.get())) {
      GTEST_SKIP() << plat::AnsiToUtf8(why);
    }
  }
  void TearDown() override {
    Desktop.reset();
    SdlDesktopTest::TearDown();
  }

  std::unique_ptr<TDesktopPainterImage> Painter;
};

TKRMessageBox* RunningSdlBox() {
  for (TKRCustomPanel* panel : PanelRegistry()) {
    if (auto* box = dynamic_cast<TKRMessageBox*>(panel); box && box->IsModal()) return box;
  }
  return nullptr;
}

TEST_F(SdlDialogsTest, MessageBoxOverTreePageDialogAndImageBrowser) {
  TImageCustomStore& col = *ImageMan().GetStore(kCol);
  col.CreateFolder("Sdl");
  TCellHolder red = MakeSolidCell({16, 16, 1}, Bgra(0, 0, 255, 255));
  col.WriteImage(red.get(), "Sdl\\red");

  auto browser = std::make_unique<TKRImageDialog>();
  browser->AddStoreIndex(kCol);
  browser->SetParent(Desktop.get());
  browser->SetLayoutVisible(true);
  browser->SetBounds(10, 10, 560, 440);

  auto pages = std::make_unique<TKRTreePageDialog>();
  pages->SetParent(Desktop.get());
  // Kept where it is put rather than centred at its first show.
  pages->SetPositionMode(pmNone);
  pages->SetBounds(580, 10, 370, 260);
  pages->GetCaption()->SetText("Настройки");
  TKRTreePageControl* control = pages->PageControl();
  TKRPanel* general = control->AddPanelPage("Общие", "res>info", nullptr);
  control->AddPanelPage("Доступ", "res>ok", control->PageItem(general));
  control->AddPanelPage("Вид", "res>apply", nullptr);
  pages->SetLayoutVisible(true);
  plat::Application().ProcessMessages();
  browser->Tree()->SelectItem(browser->FindFolderItem(kCol, "Sdl"));
  browser->Grid()->SetSelected(0);
  control->SelectFirstPage();
  plat::Application().ProcessMessages();

  std::vector<TColor> shown;
  std::vector<TColor> composed;
  TRect boxRect;
  TRect textRect;
  bool blocked = false;
  int steps = 0;
  plat::Application().OnIdle = [&] {
    TKRMessageBox* box = RunningSdlBox();
    if (!box) return;
    ++steps;
    if (steps == 1) {
      // Below the tree page dialog, off the browser, so that all three show.
      box->SetBounds(600, 300, box->Width(), box->Height());
    } else if (steps == 2) {
      shown = Sdl->ReadShownPixels({0, 0, kDialogsWidth, kDialogsHeight});
      composed = ComposedPixels(kDialogsWidth, kDialogsHeight);
      boxRect = box->BoundsRect();
      const TPoint origin = box->TextPanel->ClientToScreen({0, 0});
      textRect = {origin.X, origin.Y, origin.X + box->TextPanel->Width(),
                  origin.Y + box->TextPanel->Height()};
      blocked = browser->IsBlocked() && pages->IsBlocked();
      PushSdlClick(box->ButtonOk->ClientToScreen(
          {box->ButtonOk->Width() / 2, box->ButtonOk->Height() / 2}));
    }
  };
  // Never wait for ever: a click that has not arrived within five seconds ends the box with a
  // result of its own (the timer also wakes a loop that waits for input).
  plat::TTimer guard;
  int ticks = 0;
  guard.SetInterval(100);
  guard.OnTimer = [&](TObject*) {
    if (++ticks >= 50) {
      if (TKRMessageBox* box = RunningSdlBox()) box->SetModalResult(-99);
    }
  };
  const int result = ShowMessageBox("res>info", "Сведения", "Документ сохранён", dbOk, nullptr, 0);
  plat::Application().OnIdle = nullptr;
  guard.SetEnabled(false);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(RunningSdlBox(), nullptr);
  EXPECT_TRUE(blocked);

  ASSERT_EQ(shown.size(), static_cast<std::size_t>(kDialogsWidth * kDialogsHeight));
  ExpectSamePixels(shown, composed, kDialogsWidth);
  auto at = [&](TPoint p) { return shown[static_cast<std::size_t>(p.Y * kDialogsWidth + p.X)]; };
  auto colours = [&](TRect r) {
    std::set<TColor> seen;
    for (int y = r.Top; y < r.Bottom; ++y) {
      for (int x = r.Left; x < r.Right; ++x) seen.insert(at({x, y}));
    }
    return seen.size();
  };

  // The box lies where it was moved, wholly inside the window, and its text is drawn.
  EXPECT_EQ(boxRect.Left, 600);
  EXPECT_EQ(boxRect.Top, 300);
  ASSERT_LE(boxRect.Right, kDialogsWidth);
  ASSERT_LE(boxRect.Bottom, kDialogsHeight);
  ASSERT_GT(textRect.Width(), 0);
  EXPECT_GT(colours(textRect), 1u);

  // The browser's selected picture is red in its grid cell.
  auto isRed = [](TColor c) {
    return (c & 0xFF) >= 240 && ((c >> 8) & 0xFF) < 16 && ((c >> 16) & 0xFF) < 16;
  };
  const TRect cell = browser->Grid()->CellRect(0);
  EXPECT_TRUE(isRed(at(browser->Grid()->ClientPanel()->ClientToScreen(
      {(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2}))));

  // The tree page dialog shows its tree with the three pages' captions and the first page's
  // header: both areas hold drawn text, not a plain face.
  ASSERT_TRUE(control->Tree()->Visible());
  EXPECT_EQ(control->ActivePage(), general);
  auto screenRect = [](plat::TControl* c) {
    const TPoint o = c->ClientToScreen({0, 0});
    return TRect{o.X, o.Y, o.X + c->Width(), o.Y + c->Height()};
  };
  EXPECT_GT(colours(screenRect(control->Tree())), 2u);
  EXPECT_GT(colours(screenRect(control->Header())), 1u);
  EXPECT_EQ(control->Header()->Text().Text(), "Общие");
}

}  // namespace
}  // namespace kr::test
