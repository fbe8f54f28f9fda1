// The form grid over the fixture's list of clients (run mode, manual clock): rows read from the
// data source with the scroll map's shift, the scroll bar, moves asked of the data source (wheel,
// clicks), the resize re-read, the stored widths with the stretched last column, the object
// operations in their modes, and the control's minimum size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/data/successor_dialog.h"
#include "grid_fixture.h"
#include "platform/gui/timers.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/form.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace grid_test {

// A text column that records the rows it fills and the edits started on it (without opening its
// editor: the grid's part ends where the column starts editing).
class TCountingEdit : public TDGridEdit {
 public:
  using TDGridEdit::TDGridEdit;
  void FillCell(TGridCell* cell) override {
    FilledRows.push_back(cell->Position().Y);
    TDGridEdit::FillCell(cell);
  }
  void StartEdit() override { EditReasons.push_back(EditStartReason()); }
  std::vector<int> FilledRows;
  std::vector<std::uint8_t> EditReasons;
};

class GridEntityTest : public test::GridTest {
 protected:
  GridEntityTest() {
    // A second descendant of "Клиент": creating a client asks which class to make.
    ExtendModel = [this, base = ExtendModel](TMetaConstructor& constructor) {
      base(constructor);
      constructor.CreateType("Архив", tkClass, Model.Client);
    };
  }
  TDGridEdit* NewTextColumn(TDesignListForm* form) override { return new TCountingEdit(form); }
  TCountingEdit& Counter() const { return *static_cast<TCountingEdit*>(NameColumn); }

  // The names of the clients made first ... last (1-based).
  std::vector<std::string> Names(int first, int last) const {
    std::vector<std::string> names;
    for (int n = first; n <= last; ++n) names.push_back(ClientName(n));
    return names;
  }
  TObjId Client(int n) const { return Clients[static_cast<std::size_t>(n - 1)]; }
  void GoTo(int n) {
    Source->GoToObject(TOMDObjAddr::CreateByID(Client(n)).get());
    Run();
  }
  void SetDesignMode(bool design) {
    Session()->SetEditMode(design);
    Run();
  }
  std::vector<std::int32_t> ColumnWidths() const {
    std::vector<std::int32_t> widths;
    for (int i = 0; i < Ctrl()->ColumnCount(); ++i) widths.push_back(Ctrl()->GetColumn(i)->Width());
    return widths;
  }
  std::int32_t ClientWidth() const { return Ctrl()->ClientPanel()->GetContentRect().Width(); }
};

// --- Rows ---------------------------------------------------------------------------------------------

TEST_F(GridEntityTest, RowsFollowTheSourcesPageAndTheCurrentObject) {
  EXPECT_EQ(Names(1, test::kGridPageRows), RowNames());
  EXPECT_TEXT_EQ("3", CellText(1, 2));
  EXPECT_EQ(test::kGridPageRows, Source->GetPageSize());
  EXPECT_EQ(0, Ctrl()->CurrentCell().Y);
  EXPECT_EQ(0, Ctrl()->CurrentCell().X);

  // Another object on another page: the page and the grid's current row follow.
  GoTo(20);
  ASSERT_EQ(Client(20), CurrentClient());
  const std::vector<std::string> rows = RowNames();
  ASSERT_EQ(static_cast<std::size_t>(test::kGridPageRows), rows.size());
  EXPECT_EQ(ClientName(20), rows[static_cast<std::size_t>(Ctrl()->CurrentCell().Y)]);
  EXPECT_EQ(Selection().CurrentIndex, Ctrl()->CurrentCell().Y);
}

// Another user of the source (a tree's level taking an object) makes its page one row: the grid
// asks again for the rows that fit, and the object stays current.
TEST_F(GridEntityTest, APageMadeSmallerElsewhereIsFilledAgain) {
  GoTo(20);
  Source->SetPageSize(1);
  Source->NotifyChanged(false);
  Run();
  EXPECT_EQ(test::kGridPageRows, Source->GetPageSize());
  EXPECT_EQ(static_cast<std::size_t>(test::kGridPageRows), RowNames().size());
  EXPECT_EQ(Client(20), CurrentClient());
}

// The bar's line steps shift the page by one object, the current row staying where it is.
TEST_F(GridEntityTest, TheBarsLineStepsShiftThePageByOneObject) {
  const int last = test::kGridPageRows - 1;
  TKRPanelScroll* bar = Ctrl()->VertScrollBar();
  const struct {
    TScrollCode Code;
    int FirstShown;
  } steps[] = {{scLineDown, 2}, {scLineDown, 3}, {scLineUp, 2}, {scLineUp, 1}, {scLineUp, 1}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.FirstShown);
    bar->Step(step.Code);
    Run();
    EXPECT_EQ(Names(step.FirstShown, step.FirstShown + last), RowNames());
    EXPECT_EQ(step.FirstShown - 1, bar->Position());
    EXPECT_EQ(Selection().CurrentIndex, Ctrl()->CurrentCell().Y);
  }
}

// Rows that come with a scroll map: the kept rows' cells move with the page and only the rows
// the map marks are filled; without a map every row is.
TEST_F(GridEntityTest, AScrollMapRefillsOnlyTheMarkedRows) {
  const int rows = test::kGridPageRows;
  struct Case {
    const char* Name;
    int Shift;  // 0: no map
    std::vector<int> Filled;
    std::vector<int> Shown;  // the clients the rows show: kept cells moved, marked rows read
  };
  const Case cases[] = {
      {"one row up", -1, {rows - 1}, {2, 3, 4, 5, 6, 6}},
      {"one row down", 1, {0}, {1, 1, 2, 3, 4, 5}},
      {"no map", 0, {0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Refresh();
    ASSERT_EQ(Names(1, rows), RowNames());
    std::unique_ptr<TDSScrollMap> map;
    if (c.Shift != 0) {
      map = std::make_unique<TDSScrollMap>();
      map->Resize(rows);
      map->Shift(0, c.Shift);
    }
    Selection().SetScrollMap(std::move(map));
    Counter().FilledRows.clear();
    // As when the rows of a moved page arrive (the selection itself is the first page still).
    Source->ChangeSignal().Emit();
    EXPECT_EQ(c.Filled, Counter().FilledRows);
    std::vector<std::string> shown;
    for (int n : c.Shown) shown.push_back(ClientName(n));
    EXPECT_EQ(shown, RowNames());
    Selection().SetScrollMap(nullptr);
  }
}

// --- The scroll bar --------------------------------------------------------------------------------

TEST_F(GridEntityTest, TheScrollBarShowsThePageOrTheFilteredPlace) {
  auto* part = dynamic_cast<TDPAttr*>(NameColumn->DataPart());
  ASSERT_NE(nullptr, part);
  TKRPanelScroll* bar = Ctrl()->VertScrollBar();
  struct Case {
    const char* Name;
    std::function<void()> Act;
    int Rows;
    bool Shown;
    std::int32_t Total, Page, Position;  // checked when shown
  };
  const Case cases[] = {
      {"the whole list", [] {}, test::kGridPageRows, true, test::kGridClients, test::kGridPageRows, 0},
      {"on the third page", [this] { GoTo(15); }, test::kGridPageRows, true, test::kGridClients,
       test::kGridPageRows, -1},
      {"a filter that finds nothing", [&] { part->FindText("Нет такого*"); Refresh(); }, 0, false,
       0, 0, 0},
      {"a filter wider than a page, at its start", [&] { part->FindText("Клиент*"); Refresh(); },
       test::kGridPageRows, true, 5, 1, 0},
      {"a filter wider than a page, in its middle", [&] { Source->Move(1, 1); Run(); },
       test::kGridPageRows, true, 5, 1, 2},
      {"a filter wider than a page, at its end", [&] { Source->Move(2, 1); Run(); },
       test::kGridPageRows, true, 5, 1, 4},
      {"a filter within one page", [&] { part->FindText("Клиент 25*"); Refresh(); }, 1, false,
       0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Act();
    if (c.Rows >= 0) EXPECT_EQ(c.Rows, Ctrl()->RowCount());
    EXPECT_EQ(Selection().GetRowCount(), Ctrl()->RowCount());
    EXPECT_EQ(c.Shown, bar->Visible());
    if (!c.Shown) continue;
    EXPECT_EQ(c.Total, bar->Total());
    EXPECT_EQ(c.Page, bar->PageSize());
    const std::int32_t position =
        c.Position >= 0 ? c.Position : Selection().CurrentPos - Selection().CurrentIndex;
    EXPECT_EQ(position, bar->Position());
  }
}

// --- Moves asked of the data source --------------------------------------------------------------

TEST_F(GridEntityTest, TheWheelMovesOneObjectAndNothingAtTheEnds) {
  struct Case {
    const char* Name;
    int Start;    // the client current before
    int Notches;  // positive: away from the user
    int Current;  // the client current after
    bool Read;    // the source read its rows again
  };
  const Case cases[] = {
      {"back at the first object", 1, 1, 1, false},
      {"on from the first object", 1, -1, 2, true},
      {"back from the second", 2, 1, 1, true},
      {"on at the last object", test::kGridClients, -1, test::kGridClients, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GoTo(c.Start);
    ASSERT_EQ(Client(c.Start), CurrentClient());
    const std::vector<std::string> before = RowNames();
    const int version = Source->DataVersion();
    Wheel(c.Notches);
    EXPECT_EQ(Client(c.Current), CurrentClient());
    EXPECT_EQ(c.Read, Source->DataVersion() != version);
    if (!c.Read) {
      EXPECT_EQ(before, RowNames());
    }
  }
}

TEST_F(GridEntityTest, AClickTwoRowsDownMovesTheSourceAndTheRowFollowsWhenRowsCome) {
  FocusGrid();
  // The control asks to move two rows down: the row stays until the source answers.
  Ctrl()->SetCurrentCell({1, 2});
  EXPECT_EQ(0, Ctrl()->CurrentCell().Y);
  EXPECT_EQ(1, Ctrl()->CurrentCell().X);
  EXPECT_EQ(2, Grid->PendingRowShift());
  EXPECT_EQ(Client(1), CurrentClient());
  Run();
  EXPECT_EQ(0, Grid->PendingRowShift());
  EXPECT_EQ(Client(3), CurrentClient());
  EXPECT_EQ(2, Ctrl()->CurrentCell().Y);
  EXPECT_EQ(1, Ctrl()->CurrentCell().X);

  // A real click two rows further down does the same.
  ClickCell(0, 4);
  EXPECT_EQ(Client(5), CurrentClient());
  EXPECT_EQ(4, Ctrl()->CurrentCell().Y);
  EXPECT_EQ(0, Ctrl()->CurrentCell().X);

  // Above the first object there is nothing to move to: the row stays, nothing is asked.
  GoTo(1);
  Ctrl()->SetCurrentCell({0, -1});
  EXPECT_EQ(0, Grid->PendingRowShift());
  Run();
  EXPECT_EQ(Client(1), CurrentClient());
}

TEST_F(GridEntityTest, InDesignModeTheControlMovesItsCurrentCellAsAsked) {
  SetDesignMode(true);
  EXPECT_FALSE(Ctrl()->VertScrollBar()->Visible());
  EXPECT_EQ(Ctrl()->VisibleRowCount(), Ctrl()->RowCount());
  // Empty rows for the layout.
  EXPECT_TEXT_EQ("", CellText(0, 0));
  Ctrl()->SetCurrentCell({1, 3});
  EXPECT_EQ(3, Ctrl()->CurrentCell().Y);
  EXPECT_EQ(0, Grid->PendingRowShift());
  EXPECT_EQ(Client(1), CurrentClient());
  SetDesignMode(false);
  EXPECT_EQ(Names(1, test::kGridPageRows), RowNames());
}

// --- Resizing --------------------------------------------------------------------------------------

TEST_F(GridEntityTest, TheSourceReadsTheNewPage200msAfterTheLastResize) {
  const int version = Source->DataVersion();
  SetGridRows(8);
  Advance(150);
  SetGridRows(9);
  Advance(199);
  EXPECT_EQ(test::kGridPageRows, Source->GetPageSize());
  EXPECT_EQ(version, Source->DataVersion());
  Advance(1);
  EXPECT_EQ(9, Source->GetPageSize());
  EXPECT_EQ(version + 1, Source->DataVersion());
  EXPECT_EQ(Names(1, 9), RowNames());
  EXPECT_FALSE(Grid->ResizeTimer()->Enabled());
}

TEST_F(GridEntityTest, ResizingBeforeRowsCameReadsNothing) {
  // A refreshed view has no rows until the source next changes.
  Grid->RefreshView();
  ASSERT_FALSE(Grid->RowsLoaded());
  SetGridRows(9);
  EXPECT_FALSE(Grid->ResizeTimer()->Enabled());
  // The rows the refresh asked for come in the page size it set; the resize reads nothing more.
  const int version = Source->DataVersion();
  Advance(1000);
  EXPECT_EQ(version + 1, Source->DataVersion());
  EXPECT_EQ(test::kGridPageRows, Source->GetPageSize());
  EXPECT_EQ(Names(1, test::kGridPageRows), RowNames());
}

TEST_F(GridEntityTest, AGridLowerThanOneRowDoesNotReadForEver) {
  SetGridRows(0);
  ASSERT_EQ(0, Ctrl()->VisibleRowCount());
  Advance(200);
  // The server gives one row whatever the page size: asking again would never end.
  const int version = Source->DataVersion();
  Advance(1000);
  EXPECT_EQ(version, Source->DataVersion());
  EXPECT_FALSE(Source->RefreshPending());
}

TEST_F(GridEntityTest, TheControlIsNeverSmallerThanFivePixels) {
  const struct {
    std::int32_t Width, Height;
  } sizes[] = {{0, 0}, {1, 1}, {4, 30}, {30, 4}, {-10, -10}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.Width) + " x " + std::to_string(size.Height));
    Ctrl()->SetBounds(10, 10, size.Width, size.Height);
    EXPECT_EQ(std::max(size.Width, kGridCtrlMinSize), Ctrl()->Width());
    EXPECT_EQ(std::max(size.Height, kGridCtrlMinSize), Ctrl()->Height());
  }
  EXPECT_EQ((plat::TSize{5, 5}), Ctrl()->GetMinSize());
}

// --- Creating, modifying, deleting -----------------------------------------------------------------

TEST_F(GridEntityTest, CreateInTheGridDoesNothingWhileAModificationRuns) {
  Source->BeginModify(dmtEdit, nullptr, false);
  Run();
  ASSERT_EQ(dmtEdit, Source->ModifyType());
  bool asked = false;
  Step([&] { asked = test::ModalFormOf<TQuerySuccessorDialog>() != nullptr; });
  Grid->CreateObject();
  Run();
  EXPECT_FALSE(asked);
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(dmtEdit, Source->ModifyType());
  EXPECT_EQ(Client(1), CurrentClient());
}

TEST_F(GridEntityTest, CreateInTheGridAsksForTheClassAndACancelEndsSilently) {
  struct Case {
    const char* Name;
    std::int32_t Pick;  // 0: Escape
    TDSModifyType Modify;
  };
  const Case cases[] = {{"cancelled", 0, dmtNone}, {"a VIP client", Model.Vip, dmtNew}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Grid->Control()->SetCurrentColumn(2);
    bool asked = false;
    Step([&] {
      auto* dialog = test::ModalFormOf<TQuerySuccessorDialog>();
      asked = dialog != nullptr;
      if (!dialog) return;
      if (c.Pick == 0) {
        Backend->Key(plat::VK_ESCAPE);
        return;
      }
      TKRTreeItemList* items = dialog->Tree()->Items();
      for (int i = 0; i < items->Count(); ++i) {
        TKRCustomTreeItem* item = items->GetItem(i);
        const auto* address = dynamic_cast<const TOMTypeAddr*>(ControlEntityAddr(item));
        if (!address || address->IDT != c.Pick) continue;
        dialog->Tree()->MakeItemVisible(item);
        const plat::TRect row = item->RowRect();
        ClickNow(dialog->Tree()->ClientPanel()->ClientToScreen(
            {row.Left + 10, (row.Top + row.Bottom) / 2}));
        Script.Steps.push_front([this] { Backend->Key(plat::VK_RETURN); });
        return;
      }
      ADD_FAILURE() << "the class is not offered";
    });
    EXPECT_NO_THROW(Grid->CreateObject());
    Run();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(Script.Stalled);
    EXPECT_EQ(c.Modify, Source->ModifyType());
    if (c.Modify == dmtNew) {
      // The first editable column edits the new object.
      EXPECT_EQ(0, Ctrl()->CurrentCell().X);
      EXPECT_EQ(std::vector<std::uint8_t>{ferCreatedInGrid}, Counter().EditReasons);
      Source->EndModify(false, false);
      Run();
    }
  }
}

TEST_F(GridEntityTest, WithoutModifyModeARunningModificationStillEditsInPlace) {
  Grid->SetModifyMode(gmmNone);
  for (bool modifying : {false, true}) {
    SCOPED_TRACE(modifying);
    if (modifying) {
      Source->BeginModify(dmtEdit, nullptr, false);
      Run();
    }
    Counter().EditReasons.clear();
    Grid->ModifyObject();
    Run();
    EXPECT_EQ(modifying ? std::vector<std::uint8_t>{ferUser} : std::vector<std::uint8_t>{},
              Counter().EditReasons);
    EXPECT_EQ(modifying ? dmtEdit : dmtNone, Source->ModifyType());
  }
}

TEST_F(GridEntityTest, DeleteAsksFirstAndDeletesTheCurrentObjectOnYes) {
  GoTo(4);
  for (std::int32_t answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    std::string caption, text;
    Step([&] {
      TKRMessageBox* box = RunningBox();
      ASSERT_NE(nullptr, box);
      caption = box->GetCaption() ? box->GetCaption()->Text() : std::string();
      text = box->TextPanel->Text().Text();
      box->SetModalResult(answer);
    });
    Grid->DeleteObject();
    Run();
    EXPECT_FALSE(Script.Stalled);
    EXPECT_TEXT_EQ("Удаление", caption);
    EXPECT_TEXT_EQ("Вы уверены ?", text);
    Refresh();
    EXPECT_EQ(answer == mrYes ? test::kGridClients - 1 : test::kGridClients, Selection().TotalCount);
    EXPECT_EQ(answer == mrYes, CurrentClient() != Client(4));
  }
}

// --- Stored widths -------------------------------------------------------------------------------------

// The last column takes the rest of the width in run mode; the others keep their stored widths
// when the form loads, and design mode gives the last its own width back however often run mode
// refreshed the view.
TEST_F(GridEntityTest, TheStretchedLastColumnKeepsTheStoredWidths) {
  const std::vector<std::int32_t> stored{80, 120, 60};
  SetDesignMode(true);
  for (int i = 0; i < Ctrl()->ColumnCount(); ++i) {
    TGridColumn* column = Ctrl()->GetColumn(i);
    column->SetBounds(column->Left(), column->Top(), stored[static_cast<std::size_t>(i)],
                      column->Height());
  }
  Ctrl()->RelayoutColumns();
  Form->SaveForm();
  FreeEntity(Form);
  Form = nullptr;
  Grid = nullptr;
  SetDesignMode(false);

  Form = dynamic_cast<TDesignListForm*>(OpenForm(*Model.ClientList));
  Run();
  ASSERT_NE(nullptr, Form);
  Source = dynamic_cast<TClDataSource*>(Form->DataSource());
  for (int i = 0; i < Form->GetChildCount() && !Grid; ++i) {
    Grid = dynamic_cast<TDGrid*>(Form->GetChild(i));
  }
  ASSERT_NE(nullptr, Grid);
  ASSERT_EQ(3, Grid->ColumnCount());
  EXPECT_EQ(0u, Ctrl()->State() & kGridLoadingState);
  const std::int32_t rest = ClientWidth() - 200;
  ASSERT_GT(rest, 60);
  EXPECT_EQ((std::vector<std::int32_t>{80, 120, rest}), ColumnWidths());

  Grid->RefreshView();
  Grid->RefreshView();
  EXPECT_EQ((std::vector<std::int32_t>{80, 120, rest}), ColumnWidths());
  SetDesignMode(true);
  EXPECT_EQ(stored, ColumnWidths());
  EXPECT_FALSE(Ctrl()->AutoSizeLast());
  SetDesignMode(false);
  EXPECT_EQ((std::vector<std::int32_t>{80, 120, rest}), ColumnWidths());
}

// --- Columns ------------------------------------------------------------------------------------

// A column freed from the grid takes its cells along: the column after it keeps its own cells, so
// the check column shows no number the freed column left in a cell.
TEST_F(GridEntityTest, AFreedColumnTakesItsCellsAndTheNextColumnKeepsItsOwn) {
  ASSERT_GT(Ctrl()->RowCount(), 1);
  std::vector<TGridCell*> checks;
  for (int row = 0; row < Ctrl()->RowCount(); ++row) {
    checks.push_back(Ctrl()->GetCell({2, row}));
    ASSERT_NE(nullptr, checks.back());
    ASSERT_FALSE(CellText(1, row).empty()) << "the number column shows its numbers";
    ASSERT_TRUE(CellText(2, row).empty()) << "the check column shows no text";
  }
  FreeEntity(NumberColumn);
  NumberColumn = nullptr;
  Refresh();
  ASSERT_EQ(2, Grid->ColumnCount());
  ASSERT_EQ(static_cast<int>(checks.size()), Ctrl()->RowCount());
  for (int row = 0; row < Ctrl()->RowCount(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(checks[static_cast<std::size_t>(row)], Ctrl()->GetCell({1, row}));
    EXPECT_TRUE(CellText(1, row).empty());
    EXPECT_EQ(nullptr, Ctrl()->GetRow(row)->CellOrNil(2)) << "no cell beyond the columns";
  }
  EXPECT_EQ(Names(1, test::kGridPageRows), RowNames());
}

}  // namespace grid_test
}  // namespace kr
