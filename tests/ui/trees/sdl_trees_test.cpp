// A form with a page control, a tree with columns and an open combo box in a real SDL2 window
// (Xvfb in CI). The window shows exactly the picture the window layer composed, and that picture
// holds the tabs, the tree's header and highlighted row and the combo box's list below it.
// Skipped without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "platform/gui/sdl_backend.h"
#include "platform/gui/test_font.h"
#include "support/sdl_window.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "trees/tree_pictures.h"
#include "ui/extctrls/tabs.h"
#include "ui/skins/skin_tools.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_search.h"

namespace kr::test {
namespace {

using plat::TColor;
using plat::TPoint;
using plat::TRect;
using plat::TSize;

constexpr int kTreesWidth = 360;
constexpr int kTreesHeight = 260;
constexpr TColor kTreeFace = 0xD0D0D0;

class SdlTreesTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    Pictures = std::make_unique<TTreePictures>(Path("kr.krr"));
    std::string why;
    // The fixed-metric face: the system's font machinery keeps caches that the leak checker of
    // the sanitizer build would report.
    plat::UseTestFont(true);
    Sdl = StartSdlWindow("Деревья", TSize{kTreesWidth, kTreesHeight}, why);
    if (!Sdl) GTEST_SKIP() << plat::AnsiToUtf8(why);
    SkinManager().SelectSkin("Стандартный");
    Form = std::make_unique<TKRCustomPanel>();
    Form->SetColor(kTreeFace);
    Form->SetBounds(0, 0, kTreesWidth, kTreesHeight);
    Form->ShowOnScreen();

    Pages = new TKRTabControl(Form.get());
    Pages->SetParent(Form.get());
    Pages->SetBounds(10, 10, 220, 200);
    TKRTab* first = Pages->AddPage("Дерево", "");
    Pages->AddPage("Свойства", "");
    auto* page = static_cast<plat::TWinControl*>(first->GetPage());

    Tree = new TKRTree(Form.get());
    Tree->SetParent(page);
    Tree->SetBounds(5, 5, 200, 150);
    Tree->SetItemHeight(20);
    Tree->SetIndent(16);
    Tree->SetSelectLine(true);
    Tree->AddColumn("Имя", "", 120);
    Tree->AddColumn("Кол-во", "", 60);
    auto* docs = new TKRTreeItem(Tree, "", "Документы");
    Bills = new TKRTreeItem(docs, "", "Счета");
    Bills->GetValue(1)->GetTextContainer()->SetText("12");
    new TKRTreeItem(docs, "", "Акты");
    new TKRTreeItem(Tree, "", "Склад");
    docs->SetExpanded(true);
    Tree->SelectItem(Bills);

    Combo = new TKRComboBox(Form.get());
    Combo->SetParent(Form.get());
    Combo->SetBounds(240, 10, 110, 22);
    Combo->AddStrings({"Январь", "Февраль", "Март"});
    Combo->SetItemIndex(1);
    plat::Application().ProcessMessages();
  }
  void TearDown() override {
    Form.reset();
    if (Sdl) StopSdlWindow();
    plat::UseTestFont(false);
    Pictures.reset();
    TempFolderTest::TearDown();
  }

  std::unique_ptr<TTreePictures> Pictures;
  plat::TSdlBackend* Sdl = nullptr;
  std::unique_ptr<TKRCustomPanel> Form;
  TKRTabControl* Pages = nullptr;
  TKRTree* Tree = nullptr;
  TKRTreeItem* Bills = nullptr;
  TKRComboBox* Combo = nullptr;
};

TEST_F(SdlTreesTest, WindowShowsTabsATreeWithColumnsAndAnOpenComboBox) {
  // The tree keeps the focus while the combo box's list is open: its selection shows focused.
  Tree->SetFocus();
  plat::Application().ProcessMessages();
  Combo->DropDown();
  plat::Application().ProcessMessages();
  ASSERT_TRUE(Combo->DroppedDown());

  const std::vector<TColor> shown = Sdl->ReadShownPixels({0, 0, kTreesWidth, kTreesHeight});
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(kTreesWidth * kTreesHeight));
  // The window shows what the layer composed, pixel for pixel.
  ExpectSamePixels(shown, ComposedPixels(kTreesWidth, kTreesHeight), kTreesWidth);

  auto at = [&](TPoint p) { return shown[static_cast<std::size_t>(p.Y * kTreesWidth + p.X)]; };
  auto bluish = [](TColor c) { return plat::GetBValue(c) > plat::GetRValue(c) + 60; };
  // The page control: its two tabs in a row above the page; the active tab looks apart from the
  // other one.
  ASSERT_EQ(Pages->TabCount(), 2);
  const TPoint tab0 = Pages->GetTab(0)->ClientToScreen({Pages->GetTab(0)->Width() - 3, 3});
  const TPoint tab1 = Pages->GetTab(1)->ClientToScreen({Pages->GetTab(1)->Width() - 3, 3});
  EXPECT_LT(tab0.X, tab1.X);
  EXPECT_NE(at(tab0), at(tab1));
  // The tree on the first page: the header row above the rows, and the selected row highlighted
  // across both columns.
  const TPoint header = Tree->ClientPanel()->ClientToScreen({60, Tree->ColumnsHeight() / 2});
  const TRect row = Bills->RowRect();
  const TPoint inFirst = Tree->ClientPanel()->ClientToScreen({row.Left + 60, row.Top + 3});
  const TPoint inSecond = Tree->ClientPanel()->ClientToScreen({170, row.Top + 3});
  EXPECT_FALSE(bluish(at(header)));
  EXPECT_TRUE(bluish(at(inFirst)));
  EXPECT_TRUE(bluish(at(inSecond)));
  // The combo box's list lies below it, over the form, with its picked item highlighted.
  const TRect popup = Combo->Popup()->BoundsRect();
  EXPECT_EQ(popup.Top, Combo->ClientToScreen({0, Combo->Height()}).Y);
  const TRect picked = Combo->Selected()->RowRect();
  const TPoint pickedAt =
      Combo->List()->ClientPanel()->ClientToScreen({picked.Right - 5, picked.Top + 3});
  EXPECT_TRUE(popup.Contains(pickedAt));
  EXPECT_TRUE(bluish(at(pickedAt)));
  EXPECT_EQ(at({popup.Right - 3, popup.Top + 5}), 0xFFFFFF);
  Combo->CloseUp();
}

// A list whose items just fit its client, in a real window: after a size at which it needed a
// bar, the messages run out within the time limit and no bar is left.
TEST_F(SdlTreesTest, AListWhoseItemsJustFitComesToRestWithoutBars) {
  auto* list = new TKRTree(Form.get());
  list->SetParent(Form.get());
  list->SetListStyle();
  for (const char* text : {"Январь", "Февраль", "Март", "Апрель"}) {
    new TKRTreeItem(list, "", text);
  }
  const TSize content = list->MeasureContent();
  list->SetBounds(240, 60, 100, 100);
  plat::Application().ProcessMessages();
  const TRect client = list->ClientPanel()->GetContentRect();
  const int frameW = list->Width() - client.Width() -
                     (list->VertScrollBar()->Visible() ? list->VertScrollBar()->Width() : 0);
  const int frameH = list->Height() - client.Height() -
                     (list->HorzScrollBar()->Visible() ? list->HorzScrollBar()->Height() : 0);
  // Narrower than the items first (a horizontal bar), then exactly as large as they are.
  list->SetBounds(240, 60, content.cx - 20 + frameW, content.cy + 40 + frameH);
  plat::Application().ProcessMessages();
  ASSERT_TRUE(list->HorzScrollBar()->Visible());
  list->SetBounds(240, 60, content.cx + frameW, content.cy + frameH);
  const auto deadline = std::chrono::steady_clock::now() + ScaledTestTime(std::chrono::seconds(5));
  bool idle = false;
  while (!idle && std::chrono::steady_clock::now() < deadline) {
    idle = !plat::Application().ProcessMessage();
  }
  ASSERT_TRUE(idle) << "the list kept laying itself out";
  EXPECT_FALSE(list->HorzScrollBar()->Visible());
  EXPECT_FALSE(list->VertScrollBar()->Visible());
  const std::vector<TColor> shown = Sdl->ReadShownPixels({0, 0, kTreesWidth, kTreesHeight});
  ExpectSamePixels(shown, ComposedPixels(kTreesWidth, kTreesHeight), kTreesWidth);
}

}  // namespace
}  // namespace kr::test
