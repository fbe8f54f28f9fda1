// The cell grids scrolled screen by screen over a large owner's data, each frame redrawn, beside
// a direct cairo and pango program drawing the same cells, header and lines; what it measures
// and its aims: kUsage below.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/screen.h"
#include "ui/controls/panel.h"
#include "ui/grids/cell_grid.h"
#include "ui/grids/ext_grid.h"

namespace {

using kr::bench::FormatFigures;
using kr::bench::Summarize;
using kr::bench::TWindowFigures;
using Clock = std::chrono::steady_clock;

// The sizes, counts and both limits are written out here by hand, so a change to the constants
// below, or to the 1.2 and 16.0 tested in main, has to be repeated in this text.
constexpr char kUsage[] = R"(Usage: grid_bench [--help]

A grid of 1280 x 800 pixels shows an owner's 100,000 rows of 10 text columns: the owner sets the
grid's row count from its visible rows and fills the cells of the rows in view. The benchmark
scrolls one screen per step from the first row to the end; each step puts the new texts into the
cells and redraws the whole grid (header, fixed column, cells, grid lines, current cell).

Beside it, in turn frame by frame, a direct cairo and pango program draws the same frame on a
surface of the same size: the header band with its captions, the same visible cells with their
texts (each shaped anew, as the texts change every step) clipped to the cells, and the grid
lines. Each figure is the median time per frame with its spread.

Grids: the cell grid with header columns (kr::TKRCellGrid), then the older grid of the
extended controls (kr::extgrid::TKRCellGrid), which shifts its cells with the vertical bar and
has its owner fill the rows that came into view.

Options:
  -h, --help        print this text and exit

Environment: none.

Aim (per grid):
  a frame at most 1.2x the direct drawing, and at most 16 ms.
)";

constexpr int kWidth = 1280, kHeight = 800;
constexpr int kDataRows = 100000, kColumns = 10;
// Ten columns of 120 take 1200 of the 1280 pixels, so the columns fit side by side and only the
// rows have to scroll.
constexpr int kColumnWidth = 120;
// kRowHeight goes only to the direct drawing; neither grid is given it, so the two frames match
// only while the grids' rows are 20 pixels high as well.
constexpr int kRowHeight = 20, kHeaderHeight = 20;

// The owner's data: a text per row and column, made on demand (1251 text).
std::string CellText(int row, int column) {
  // The word follows row + column and the number is different for each cell: row 3, column 4 gives
  // word 7 % 5 = 2 and number 34, so "Итог 34". No text comes back on a later screen.
  static const char* const kWords[] = {"Сумма", "Qty", "Итог", "Счёт", "Code"};
  return std::string(kWords[(row + column) % 5]) + " " + std::to_string(row * kColumns + column);
}

std::string Caption(int column) { return "Колонка " + std::to_string(column + 1); }

// One grid under test: made on the screen, then asked to show the rows from a first row.
struct TGridUnderTest {
  const char* Name;
  // Has to run before the other three functions: they follow a pointer that stays null until the
  // grid is made here.
  std::function<void()> Make;
  std::function<int()> VisibleRows;
  // Returns only after the frame is painted, as main times this one call and nothing around it.
  std::function<void(int firstRow)> ShowRows;
  std::function<void()> Free;
};

// The cell grid with header columns, as a data-bound owner drives it.
TGridUnderTest CellGrid(kr::TKRCustomPanel*& host) {
  // The shared slot holds the grid's address, not the grid: each lambda copies the shared_ptr,
  // Make fills the slot, and the grid itself lives until Free deletes it.
  auto grid = std::make_shared<kr::TKRCellGrid*>(nullptr);
  TGridUnderTest test;
  test.Name = "cell grid with header columns";
  // host is captured by reference, so the caller's pointer variable must outlive these functions;
  // in main it does.
  test.Make = [grid, &host] {
    auto* g = new kr::TKRCellGrid(host);
    *grid = g;
    g->SetParent(host);
    g->SetBounds(0, 0, kWidth, kHeight);
    g->MakeCells = true;
    // Nothing else in Make sets the row count, so the handler is installed before the layout and
    // the message pass below.
    g->OnBodyChanged = [g](kr::TObject*) { g->SetRowCount(g->VisibleRowCount()); };
    g->SetColumnCount(kColumns);
    for (int c = 0; c < kColumns; ++c) {
      kr::TGridColumn* column = g->GetColumn(c);
      // Each column gets the same origin, so only the size matters here; the placing is left to
      // RelayoutColumns after the loop.
      column->SetBounds(0, 0, kColumnWidth, kHeaderHeight);
      column->Caption().SetText(Caption(c));
    }
    g->RelayoutColumns();
    kr::plat::Application().ProcessMessages();
    // Column first, then row: the top cell beside column 0, the same one that the direct frame
    // paints as current.
    g->SetCurrentCell({1, 0});
  };
  test.VisibleRows = [grid] { return (*grid)->RowCount(); };
  test.ShowRows = [grid](int first) {
    kr::TKRCellGrid* g = *grid;
    // The grid holds just the rows in view, and its cells are reused: with first = 39, grid row 0
    // takes the text of data row 39.
    for (int row = 0; row < g->RowCount(); ++row) {
      for (int c = 0; c < kColumns; ++c) {
        const int dataRow = first + row;
        // The last screen can run past the data, and its spare rows must be emptied or they would
        // keep the texts of the screen before. With 39 rows the last step starts at 99996: four
        // rows get texts, 35 are blanked.
        g->GetCell({c, row})->GetTextContainer()->SetText(
            dataRow < kDataRows ? CellText(dataRow, c) : std::string());
      }
    }
    // Messages that the new texts have queued are handled before painting, and their cost counts
    // as part of the frame.
    kr::plat::Application().ProcessMessages();
    kr::plat::Application().Screen().PaintAndCompose();
  };
  test.Free = [grid] { delete *grid; };
  return test;
}

// The older grid of the extended controls as the data-import page drives it: the vertical bar
// over the owner's rows, and after every scroll the rows whose tags do not match are filled.
class TOwnerExtGrid : public kr::extgrid::TKRCellGrid {
 public:
  using kr::extgrid::TKRCellGrid::TKRCellGrid;

  void Fill(int first) {
    for (int row = 0; row < RowCount(); ++row) {
      const int dataRow = first + row;
      // The tag is the data row plus one, so data row 0 is marked 1 and differs from a tag of 0. A
      // row with the right tag keeps its texts. A step from 0 to 39 needs tags 40 to 78, none of
      // which the first screen had, so the whole screen is refilled.
      if (GetRowTag(row) == dataRow + 1) continue;
      for (int c = 0; c < kColumns; ++c) {
        SetColumnValue(c, row, dataRow < kDataRows ? CellText(dataRow, c) : std::string());
      }
      SetRowTag(row, dataRow + 1);
    }
  }
  void Scrolled(kr::TKRCustomScrollBar* bar, std::int32_t& newPosition) override {
    // The base class runs first and gets newPosition by reference, so the lines below work with
    // the value it leaves there.
    kr::extgrid::TKRCellGrid::Scrolled(bar, newPosition);
    if (bar != VertScrollBar()) return;
    // Position() is taken as the place before the scroll, which makes the shift negative on the
    // way down: from 0 to 39 it is -39. The rows are shifted before Fill, which then compares
    // their tags.
    RowsScrolled(bar->Position() - newPosition);
    Fill(newPosition);
  }
};

TGridUnderTest ExtGrid(kr::TKRCustomPanel*& host) {
  auto grid = std::make_shared<TOwnerExtGrid*>(nullptr);
  TGridUnderTest test;
  test.Name = "older cell grid of the extended controls";
  test.Make = [grid, &host] {
    auto* g = new TOwnerExtGrid(host);
    *grid = g;
    g->SetParent(host);
    g->SetBounds(0, 0, kWidth, kHeight);
    g->SetColumnCount(kColumns);
    for (int c = 0; c < kColumns; ++c) {
      g->GridColumnAt(c)->SetWidth(kColumnWidth);
      g->GridColumnAt(c)->Caption().SetText(Caption(c));
    }
    kr::plat::Application().ProcessMessages();
    // The bar first: the rows that fit are counted beside it.
    g->VertScrollBar()->SetRange(kDataRows);
    g->VertScrollBar()->SetVisible(true);
    // Lets the layout settle with the bar shown, since the next line counts the rows that fit.
    kr::plat::Application().ProcessMessages();
    g->SetRowCount(g->VisibleRowCount());
    g->VertScrollBar()->SetPageSize(g->RowCount());
    // No scroll has happened yet, and Scrolled is the only other caller of Fill, so the first
    // screen is filled by hand.
    g->Fill(0);
  };
  test.VisibleRows = [grid] { return (*grid)->RowCount(); };
  test.ShowRows = [grid](int first) {
    TOwnerExtGrid* g = *grid;
    // No texts are set here: they arrive through the Scrolled override when the position changes.
    // For first = 0 the rows are already filled by Make.
    g->VertScrollBar()->SetPosition(first);
    // The row given is the data row, so the current cell has to move with each screen to stay in
    // the top row, where the direct frame draws it.
    g->SetCurrentCell({1, first});
    kr::plat::Application().ProcessMessages();
    kr::plat::Application().Screen().PaintAndCompose();
  };
  test.Free = [grid] { delete *grid; };
  return test;
}

// Nothing is built yet: each grid appears only when its Make is called, so main can free one
// before making the next.
std::vector<TGridUnderTest> GridsUnderTest(kr::TKRCustomPanel*& host) {
  return {CellGrid(host), ExtGrid(host)};
}

// The same frame drawn directly: header band and captions, cells, lines, the current cell.
class TDirectGrid {
 public:
  // rows is the count that the grid under test shows, so both sides draw equally many cells.
  explicit TDirectGrid(int rows) : FRows(rows) {
    FSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    FCr = cairo_create(FSurface);
    FLayout = pango_cairo_create_layout(FCr);
    // The canvas layer's text settings, so that both draw the same glyphs: grey antialiasing,
    // slight hinting with hinted metrics, 96 dpi, Russian.
    PangoContext* context = pango_layout_get_context(FLayout);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 96);
    pango_context_set_language(context, pango_language_from_string("ru"));
    // The layout has to be told that its context was altered after it was created, or it could go
    // on using what it had worked out from the old settings.
    pango_layout_context_changed(FLayout);
    FFont = pango_font_description_from_string("Liberation Sans");
    // An absolute size is in device units, here 11 pixels, so the 96 dpi set above does not scale
    // it.
    pango_font_description_set_absolute_size(FFont, 11 * PANGO_SCALE);
    pango_layout_set_font_description(FLayout, FFont);
    pango_layout_set_ellipsize(FLayout, PANGO_ELLIPSIZE_END);
    pango_layout_set_single_paragraph_mode(FLayout, TRUE);
    // The same glyphs as the canvas layer draws: no kerning or ligatures.
    PangoAttrList* attrs = pango_attr_list_new();
    // The list takes over the attribute, and the layout keeps its own reference to the list, so
    // only the list is released here.
    pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
    pango_layout_set_attributes(FLayout, attrs);
    pango_attr_list_unref(attrs);
  }
  ~TDirectGrid() {
    pango_font_description_free(FFont);
    g_object_unref(FLayout);
    cairo_destroy(FCr);
    cairo_surface_destroy(FSurface);
  }

  void Frame(int first) {
    cairo_t* cr = FCr;
    cairo_reset_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Wipes the whole surface, as the previous frame is still on it.
    cairo_paint(cr);
    // Header band and captions.
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    cairo_rectangle(cr, 0, 0, kWidth, kHeaderHeight);
    cairo_fill(cr);
    for (int c = 0; c < kColumns; ++c) Text(Caption(c), c * kColumnWidth, 0, kColumnWidth, kHeaderHeight);
    // Cells: the fixed column's background, the current cell, texts.
    for (int row = 0; row < FRows; ++row) {
      const int y = kHeaderHeight + row * kRowHeight;
      cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
      // Cells are a pixel short on the right and at the bottom to leave room for the lines: the
      // cell at x = 120 covers pixels 120 to 238, and the line at 239.5 fills pixel 239.
      cairo_rectangle(cr, 0, y, kColumnWidth - 1, kRowHeight - 1);
      cairo_fill(cr);
      if (row == 0) {
        cairo_set_source_rgb(cr, 0.16, 0.41, 0.88);
        cairo_rectangle(cr, kColumnWidth, y, kColumnWidth - 1, kRowHeight - 1);
        cairo_fill(cr);
      }
      for (int c = 0; c < kColumns; ++c) {
        const int dataRow = first + row;
        if (dataRow < kDataRows) {
          Text(CellText(dataRow, c), c * kColumnWidth, y, kColumnWidth - 1, kRowHeight - 1);
        }
      }
    }
    // Grid lines.
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_set_line_width(cr, 1);
    const int bottom = kHeaderHeight + FRows * kRowHeight;
    for (int c = 1; c <= kColumns; ++c) {
      // The half pixel puts a line of width 1 exactly on one pixel column; on a whole coordinate
      // it would be smeared over two.
      cairo_move_to(cr, c * kColumnWidth - 0.5, kHeaderHeight);
      cairo_line_to(cr, c * kColumnWidth - 0.5, bottom);
    }
    for (int row = 1; row <= FRows; ++row) {
      const int y = kHeaderHeight + row * kRowHeight;
      cairo_move_to(cr, 0, y - 0.5);
      cairo_line_to(cr, kColumns * kColumnWidth, y - 0.5);
    }
    // The lines were gathered into one path, so a single stroke draws them all.
    cairo_stroke(cr);
    cairo_surface_flush(FSurface);
  }

 private:
  // A text clipped to its cell, 4 pixels in, centred vertically.
  void Text(const std::string& ansi, int x, int y, int w, int h) {
    cairo_t* cr = FCr;
    // Pango takes UTF-8 while the texts are in the ANSI code page; the conversion is part of the
    // timed frame.
    const std::string utf8 = kr::plat::AnsiToUtf8(ansi);
    pango_layout_set_text(FLayout, utf8.data(), static_cast<int>(utf8.size()));
    // Leaves 4 pixels free on each side: a cell 119 wide gives the text 111 pixels, and a longer
    // one ends in an ellipsis.
    pango_layout_set_width(FLayout, (w - 8) * PANGO_SCALE);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(FLayout, &tw, &th);
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, x + 4, y + (h - th) / 2);
    pango_cairo_show_layout(cr, FLayout);
    // A clip can only be narrowed, so without this restore the next cell's clip would be cut by
    // this one and its text would vanish.
    cairo_restore(cr);
  }

  int FRows;
  cairo_surface_t* FSurface = nullptr;
  cairo_t* FCr = nullptr;
  PangoLayout* FLayout = nullptr;
  PangoFontDescription* FFont = nullptr;
};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);
  auto& app = kr::plat::Application();
  // The application runs on a manual clock; the figures are taken from the steady clock and do not
  // depend on it.
  app.Initialize(std::make_unique<kr::plat::THeadlessBackend>(kr::plat::TSize{kWidth, kHeight}),
                 std::make_unique<kr::plat::TManualClock>(1000));
  auto hostPanel = std::make_unique<kr::TKRCustomPanel>();
  kr::TKRCustomPanel* host = hostPanel.get();
  host->SetBounds(0, 0, kWidth, kHeight);
  host->ShowOnScreen();
  app.ProcessMessages();

  std::printf("grid_bench: %d x %d pixels, %d rows of %d columns, one screen per step\n", kWidth,
              kHeight, kDataRows, kColumns);
  for (TGridUnderTest& grid : GridsUnderTest(host)) {
    grid.Make();
    grid.ShowRows(0);  // the first frame shapes the captions and finds the fonts
    const int rows = grid.VisibleRows();
    TDirectGrid direct(rows);
    // An unmeasured first frame for the direct side too, so that neither side pays for loading
    // fonts in its figures.
    direct.Frame(0);
    std::vector<double> gridMs, directMs;
    // Starts at the second screen, as the first was drawn above. The rows > 0 test also keeps a
    // step of zero from looping forever. With 39 rows there are 2564 frames, the last from row
    // 99996.
    for (int first = rows; rows > 0 && first < kDataRows; first += rows) {
      Clock::time_point start = Clock::now();
      grid.ShowRows(first);
      gridMs.push_back(MsSince(start));
      start = Clock::now();
      direct.Frame(first);
      directMs.push_back(MsSince(start));
    }
    // Freed before the next pass, so that the panel never carries both grids.
    grid.Free();
    const TWindowFigures gridFigures = Summarize(gridMs);
    const TWindowFigures directFigures = Summarize(directMs);
    const double ratio = directFigures.Median > 0 ? gridFigures.Median / directFigures.Median : 0;
    std::printf("%s: %d visible rows, %zu frames\n", grid.Name, rows, gridMs.size());
    std::printf("  ms per frame, grid                 %s\n", FormatFigures(gridFigures, 3).c_str());
    std::printf("  ms per frame, cairo and pango      %s\n", FormatFigures(directFigures, 3).c_str());
    std::printf("  ratio of the medians               %.3f\n", ratio);
    kr::bench::PrintAim(ratio <= 1.2, "a frame at most 1.2x the direct drawing", "%.2fx", ratio);
    kr::bench::PrintAim(gridFigures.Median <= 16.0, "a frame within 16 ms", "%.2f ms",
                        gridFigures.Median);
  }
  // The panel was shown through the application, so it is destroyed before the application is shut
  // down.
  hostPanel.reset();
  app.Finalize();
  return 0;
}
