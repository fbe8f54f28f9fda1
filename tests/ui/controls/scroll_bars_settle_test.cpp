// Every scrolling control of the library decides its scroll bars so that its layout comes to
// rest: for sizes at the edges (the content a pixel smaller than the client, as large, a pixel
// larger, and the same around a bar's thickness) the messages run out, the bars that show stay
// shown on a further recalculation, and the content is all in view or all reachable by the bars.
// A content that changes with the bars themselves is stopped after a bounded number of changes
// with a logged error.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/jobs/sys_log.h"
#include "foundation/sys_log_lines.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/gui/screen.h"
#include "support/build_paths.h"
#include "ui/controls/panel_fixture.h"
#include "ui/controls/scroll.h"
#include "ui/dialogs/image_dialog.h"
#include "ui/editor/syn_edit.h"
#include "ui/grids/cell_grid.h"
#include "ui/grids/ext_grid.h"
#include "ui/reports/report_page.h"
#include "ui/trees/tree.h"

namespace kr::test::panel_model {
namespace {

using plat::TSize;

// The thickness of both bars (the system's scroll bar size).
const std::int32_t kBar = plat::GetSystemMetrics(plat::SM_CYHSCROLL);

// One kind of scrolling control: which bars it decides, how it is made with a content of a
// known size (in the client panel's content coordinates), and how a bar counts pixels (lines
// and characters for the text editor).
struct TScrollKind {
  const char* Name;
  bool Horz, Vert;
  std::function<TKRCustomScrollPanel*(TKRCustomPanel* host, TSize& content)> Make;
  std::function<std::int32_t(TKRCustomScrollPanel*, bool horz, std::int32_t pixels)> Units =
      [](TKRCustomScrollPanel*, bool, std::int32_t pixels) { return pixels; };
};

// A grid of three columns 40 pixels wide over a body 60 pixels high.
TKRCustomScrollPanel* MakeCellGrid(TKRCustomPanel* host, TSize& content) {
  auto* grid = new TKRCustomGrid2(host);
  grid->SetParent(host);
  grid->SetColumnCount(3);
  for (int i = 0; i < 3; ++i) {
    TGridColumn* column = grid->GetColumn(i);
    column->SetBounds(column->Left(), column->Top(), 40, column->Height());
  }
  grid->RelayoutColumns();
  content = {120, 60};
  return grid;
}

std::vector<TScrollKind> Kinds() {
  std::vector<TScrollKind> kinds;
  kinds.push_back({"list-style tree", true, true, [](TKRCustomPanel* host, TSize& content) {
                     auto* tree = new TKRCustomTree(host);
                     tree->SetParent(host);
                     tree->SetListStyle();
                     for (const char* text : {"first item", "second", "a third item", "four"}) {
                       new TKRTreeItem(tree, "", text);
                     }
                     content = tree->MeasureContent();
                     return tree;
                   }});
  kinds.push_back({"scroll box", true, true, [](TKRCustomPanel* host, TSize& content) {
                     auto* box = new TKRScrollBox(host);
                     box->SetParent(host);
                     content = {110, 90};
                     box->InnerPanel()->SetBounds(0, 0, content.cx, content.cy);
                     return box;
                   }});
  kinds.push_back({"report page", true, true, [](TKRCustomPanel* host, TSize& content) {
                     auto* page = new TKRReportPage(host);
                     page->SetParent(host);
                     page->SetUnitScale(1, 1);
                     page->SetPageMargin(5);
                     page->SetPageSize({100, 80});
                     content = {100 + 2 * 5, 80 + 2 * 5};
                     return page;
                   }});
  TScrollKind editor{"text editor", true, true, [](TKRCustomPanel* host, TSize& content) {
                       auto* edit = new TSynEdit(host);
                       edit->SetParent(host);
                       edit->Font().SetHeight(-10);
                       edit->Gutter().Visible = false;
                       edit->GutterChanged();
                       edit->SetText("first line\r\nthe second, longest\r\nthird\r\nfour\r\n5\r\n6");
                       // A bar shows exactly when fewer lines, or fewer characters and the one
                       // after the widest line, fit than there are.
                       content = {20 * edit->CharWidth(), edit->LineCount() * edit->LineHeight()};
                       return edit;
                     }};
  editor.Units = [](TKRCustomScrollPanel* panel, bool horz, std::int32_t pixels) {
    auto* edit = static_cast<TSynEdit*>(panel);
    return horz ? pixels / edit->CharWidth() : pixels / edit->LineHeight();
  };
  kinds.push_back(editor);
  kinds.push_back({"cell grid", true, false, MakeCellGrid});
  kinds.push_back({"extended grid", true, false, [](TKRCustomPanel* host, TSize& content) {
                     auto* grid = new extgrid::TKRCellGrid(host);
                     grid->SetParent(host);
                     grid->SetColumnCount(3);
                     for (int i = 0; i < 3; ++i) grid->GridColumnAt(i)->SetWidth(40);
                     content = {120, 60};
                     return grid;
                   }});
  kinds.push_back({"picture list", false, true, [](TKRCustomPanel* host, TSize& content) {
                     auto* list = new TKRImageList(host);
                     list->SetParent(host);
                     for (int i = 0; i < 7; ++i) {
                       list->AddItem(nullptr, std::make_unique<TIconInfo>(std::to_string(i), 0));
                     }
                     // Three columns of cells, with the bar or without.
                     content = {3 * TKRImageList::kCellSize + kBar + 5,
                                3 * TKRImageList::kCellSize};
                     return list;
                   }});
  return kinds;
}

// The client less the content on each axis, and the bars the control then shows.
struct TEdgeCase {
  const char* Name;
  std::int32_t SpareWidth, SpareHeight;
  bool Horz, Vert;
};

const TEdgeCase kEdgeCases[] = {
    {"fits exactly", 0, 0, false, false},
    {"a pixel to spare each way", 1, 1, false, false},
    {"fits, though either bar would crowd out the other", kBar - 1, kBar - 1, false, false},
    {"fits with a bar's room to spare", kBar, kBar, false, false},
    {"a pixel too tall, the width exact", 0, -1, true, true},
    {"a pixel too tall, a bar's room beside", kBar, -1, false, true},
    {"a pixel too tall, a pixel short of a bar's room beside", kBar - 1, -1, true, true},
    {"a pixel too wide, the height exact", -1, 0, true, true},
    {"a pixel too wide, a bar's room below", -1, kBar, true, false},
    {"a pixel too wide, a pixel short of a bar's room below", -1, kBar - 1, true, true},
    {"a pixel too large each way", -1, -1, true, true},
    {"a bar's thickness too large each way", -kBar, -kBar, true, true},
    {"a bar's thickness too wide, more than a bar's room below", -kBar, kBar + 1, true, false},
};

// The spares the control starts from: every set of bars it may have shown before.
const TSize kStarts[] = {{kBar + 10, kBar + 10}, {-kBar - 10, -kBar - 10},
                         {-kBar - 10, kBar + 10}, {kBar + 10, -kBar - 10}};

class ScrollBarsSettleTest : public PanelTest {
 protected:
  // Handles the messages one by one; false when they still come after the bound (a layout that
  // never comes to rest).
  bool Settle() {
    for (int step = 0; step < 200; ++step) {
      if (!App().ProcessMessage()) return true;
    }
    return false;
  }
  // Sizes the control so that its client without bars has the spare room around the content.
  void SizeFor(TKRCustomScrollPanel* panel, const TSize& content, const TSize& spare) {
    TKRPanelScroll* vert = panel->VertScrollBar();
    TKRPanelScroll* horz = panel->HorzScrollBar();
    const plat::TRect client = panel->ClientPanel()->GetContentRect();
    const std::int32_t frameW =
        panel->Width() - client.Width() - (vert->Visible() ? vert->Width() : 0);
    const std::int32_t frameH =
        panel->Height() - client.Height() - (horz->Visible() ? horz->Height() : 0);
    panel->SetBounds(0, 0, content.cx + spare.cx + frameW, content.cy + spare.cy + frameH);
  }
  // The content is all in view on an axis without a bar, and all reachable on one with it: the
  // bar's total is the content and its page is the client.
  void ExpectReachable(const TScrollKind& kind, TKRCustomScrollPanel* panel, const TSize& content) {
    const plat::TRect client = panel->ClientPanel()->GetContentRect();
    for (bool horz : {true, false}) {
      if (!(horz ? kind.Horz : kind.Vert)) continue;
      SCOPED_TRACE(horz ? "horizontal" : "vertical");
      TKRPanelScroll* bar = horz ? panel->HorzScrollBar() : panel->VertScrollBar();
      const std::int32_t need = horz ? content.cx : content.cy;
      const std::int32_t room = horz ? client.Width() : client.Height();
      if (!bar->Visible()) {
        EXPECT_LE(need, room);
        continue;
      }
      EXPECT_EQ(kind.Units(panel, horz, need), bar->Total());
      EXPECT_EQ(kind.Units(panel, horz, room), bar->PageSize());
      EXPECT_LT(bar->PageSize(), bar->Total());
    }
  }
  // Sizes the control from the start's spare room to the case's and checks the bars it comes to.
  void ExpectComesToRest(const TScrollKind& kind, TKRCustomScrollPanel* panel,
                         const TSize& content, const TEdgeCase& c, const TSize& start) {
    const TSize spare{kind.Horz ? c.SpareWidth : 0, kind.Vert ? c.SpareHeight : 0};
    SizeFor(panel, content, {kind.Horz ? start.cx : 0, kind.Vert ? start.cy : 0});
    ASSERT_TRUE(Settle());
    SizeFor(panel, content, spare);
    ASSERT_TRUE(Settle()) << "the layout never came to rest";
    // A control that decides one bar needs it exactly when the content does not fit; the other
    // bar stays hidden.
    const bool both = kind.Horz && kind.Vert;
    const bool horz = both ? c.Horz : kind.Horz && spare.cx < 0;
    const bool vert = both ? c.Vert : kind.Vert && spare.cy < 0;
    EXPECT_EQ(horz, panel->HorzScrollBar()->Visible());
    EXPECT_EQ(vert, panel->VertScrollBar()->Visible());
    ExpectReachable(kind, panel, content);
    // Another recalculation keeps them.
    panel->Recalculate();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(horz, panel->HorzScrollBar()->Visible());
    EXPECT_EQ(vert, panel->VertScrollBar()->Visible());
  }
};

TEST_F(ScrollBarsSettleTest, EdgeSizesComeToRestWithTheBarsTheContentNeeds) {
  for (const TScrollKind& kind : Kinds()) {
    for (const TEdgeCase& c : kEdgeCases) {
      for (const TSize& start : kStarts) {
        SCOPED_TRACE(std::string(kind.Name) + ": " + c.Name + ", from spare " +
                     std::to_string(start.cx) + " x " + std::to_string(start.cy));
        TSize content;
        std::unique_ptr<TKRCustomScrollPanel> panel(kind.Make(Host.get(), content));
        ExpectComesToRest(kind, panel.get(), content, c, start);
      }
    }
  }
}

// A grid's vertical bar is its owner's: while the owner shows it, the columns have the room
// beside it.
TEST_F(ScrollBarsSettleTest, AGridDecidesItsHorizontalBarBesideTheOwnersVerticalOne) {
  const struct {
    std::int32_t Spare;
    bool Horz;
  } cases[] = {{kBar + 1, false}, {kBar, false}, {kBar - 1, true}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Spare);
    TSize content;
    TKRCustomScrollPanel* grid = MakeCellGrid(Host.get(), content);
    grid->VertScrollBar()->SetVisible(true);
    SizeFor(grid, content, {c.Spare, 0});
    ASSERT_TRUE(Settle());
    EXPECT_EQ(c.Horz, grid->HorzScrollBar()->Visible());
    EXPECT_TRUE(grid->VertScrollBar()->Visible());
    delete grid;
  }
}

// A content that needs a bar exactly while the bar is hidden.
class TFickleContent : public TKRCustomScrollPanel {
 public:
  using TKRCustomScrollPanel::TKRCustomScrollPanel;
  int Runs = 0;
  void ClientResized() override { RequestRecalculate(); }
  void Recalculate() override {
    ++Runs;
    ShowScrollBarsFor({0, VertScrollBar()->Visible() ? 0 : 1000});
  }
};

TEST_F(ScrollBarsSettleTest, BarsThatNeverSettleStopAfterTheBoundWithALoggedError) {
  TTempFolder folder;
  LoadLogLibrary(kLogLibrary);
  InitSystemLog(3, plat::FromSystemPath((folder.Path() / "test.log").string()), "");
  auto* panel = Add<TFickleContent>(nullptr, {0, 0, 100, 100});
  panel->SetName("Fickle");
  panel->RequestRecalculate();
  const bool settled = Settle();
  ShutdownSystemLog();
  UnloadLogLibrary();
  ASSERT_TRUE(settled) << "the bars kept coming and going";
  EXPECT_EQ(TKRCustomScrollPanel::kMaxBarChanges + 1, panel->Runs);
  std::vector<std::string> lines;
  for (const TLogLine& line : ReadLogLines(folder.Path() / "test.log")) {
    if (line.Channel == "Controls") lines.push_back(plat::Utf8ToAnsi(line.Text));
  }
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("\"Fickle\""));
}

}  // namespace
}  // namespace kr::test::panel_model
