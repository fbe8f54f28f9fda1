// The Gantt chart control scrolled frame by frame over many rows, beside a direct cairo and pango
// program drawing the same visible parts; what it measures and its aims: kUsage below.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "charts/gantt/gantt_control.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/screen.h"

namespace {

using kr::bench::FormatFigures;
using kr::bench::Summarize;
using kr::bench::TWindowFigures;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] = R"(Usage: gantt_bench [--rows N] [--days N] [--help]

A Gantt chart control of 1280 x 800 pixels shows N rows (10,000 by default), each with two
labelled bands and a graph of 30 points, over a range of N days (365 by default) at the scale
"Дни". The benchmark scrolls frame by frame: one wheel notch over the tree per frame down to the
last row, then one horizontal step (one day cell) per frame across the range; every frame is
painted to the screen. It prints the time per frame and the rows the panel laid out per frame.

Beside it, in turn frame by frame, a direct cairo and pango program draws the same frame on a
surface of the same size: the visible header cells with their texts, the grey stripes, the grid
lines, the bars with their labels and the histogram bars of the rows in view, all of it anew
(the control redraws only what a scroll uncovered). Each figure is the median with its spread.

Options:
  --rows N          rows of the chart (at least 1)
  --days N          days of the charted range (at least 1)
  -h, --help        print this text and exit

Environment: none.

Aims:
  a frame at most 1.5x the direct drawing, and at most 16 ms;
  no more rows laid out per frame than the rows in view.
)";

// These sizes serve the headless screen, the control and the cairo surface alike, so both sides of
// the comparison fill the same number of pixels.
constexpr int kWidth = 1280, kHeight = 800;
constexpr int kPoints = 30;

// Takes the value after the first occurrence of the name, so "--rows 5 --rows 7" gives 5, and
// returns the fallback when the name is absent. A missing value, a non-number (atoi yields 0) or a
// number below 1 ends the program with code 2.
int ReadCount(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) != 0) continue;
    if (i + 1 >= argc || std::atoi(argv[i + 1]) < 1) {
      std::fprintf(stderr, "%s: %s needs a number of at least 1\n\n%s", argv[0], name, kUsage);
      std::exit(2);
    }
    return std::atoi(argv[i + 1]);
  }
  return fallback;
}

// Help is answered first, since the loop below would reject -h as unknown. The loop steps by two
// and looks only at the names; the values between them are checked later by ReadCount, so "--rows
// --days" passes here and fails there.
void CheckArguments(int argc, char** argv) {
  kr::bench::AnswerHelp(argc, argv, kUsage);
  for (int i = 1; i < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") != 0 && std::strcmp(argv[i], "--days") != 0) {
      std::fprintf(stderr, "%s: unknown argument %s\n\n%s", argv[0], argv[i], kUsage);
      std::exit(2);
    }
  }
}

// The chart's data: two bands and a graph per row, all from the row's number.
struct TRowData {
  // Dates are day counts held as doubles, so adding 1 moves a date by one day.
  double Band1Start, Band1End, Band2Start, Band2End;
  std::string Label1, Label2;
  std::vector<kr::TDoublePoint> Points;
};

// Depends on nothing but its arguments, which lets the direct drawing recompute a row that matches
// the one given to the control. Row 100 over 365 days: first is 700 % 365 = 335, band 1 runs from
// day 335 to 339 (3 + 1 days), band 2 from 340 to 354 (5 + 9 days).
TRowData RowData(int row, double start, int days) {
  TRowData data;
  // The remainder keeps each first band's start inside the charted range, though the bands of late
  // starts can end beyond it.
  const int first = (row * 7) % std::max(1, days);
  data.Band1Start = start + first;
  data.Band1End = data.Band1Start + 3 + row % 9;
  data.Band2Start = data.Band1End + 1;
  data.Band2End = data.Band2Start + 5 + row % 13;
  data.Label1 = "Этап " + std::to_string(row + 1);
  data.Label2 = "Работа " + std::to_string(row + 1);
  for (int k = 0; k < kPoints; ++k) {
    // Dividing by kPoints - 1 puts the first point at the start and the last exactly at start +
    // days. The values run from 0 to 9, under the scale maximum of 10 set in main.
    data.Points.push_back({start + static_cast<double>(k) * days / (kPoints - 1),
                           static_cast<double>((row + k) % 10)});
  }
  return data;
}

// The direct drawing of what the control shows in its time panel: header cells with texts,
// stripes, grid lines, bars and labels, histogram bars; the panel's area and scroll as the
// control has them.
class TDirectGantt {
 public:
  // The panel is borrowed: Frame reads its scales and sizes, so it must be alive at each Frame
  // call. The destructor does not touch it, which lets main destroy the chart first.
  TDirectGantt(kr::TKRGanttPanel* panel, int rows) : FPanel(panel), FRows(rows) {
    FSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    FCr = cairo_create(FSurface);
    FLayout = pango_cairo_create_layout(FCr);
    pango_cairo_context_set_resolution(pango_layout_get_context(FLayout), 96);
    FFont = pango_font_description_from_string("Liberation Sans");
    // An absolute size is in device units, so the text is 11 pixels high whatever resolution the
    // context has.
    pango_font_description_set_absolute_size(FFont, 11 * PANGO_SCALE);
    // The layout takes its own copy of the description, so FFont remains this object's to free.
    pango_layout_set_font_description(FLayout, FFont);
    pango_layout_set_single_paragraph_mode(FLayout, TRUE);
  }
  ~TDirectGantt() {
    pango_font_description_free(FFont);
    g_object_unref(FLayout);
    cairo_destroy(FCr);
    cairo_surface_destroy(FSurface);
  }

  // Draws back to front: white ground, stripes, header with grid lines, histograms, bars, then the
  // current-date line. The order matters because each layer paints over the earlier ones.
  void Frame(int scrollX, int scrollY, double start, int days) {
    cairo_t* cr = FCr;
    kr::TScaleInfo& upper = *FPanel->UpperScale();
    kr::TScaleInfo& lower = *FPanel->LowerScale();
    const int width = FPanel->ClientPanel()->Width(), height = FPanel->ClientPanel()->Height();
    // The row height is a constant here, and the rows-in-view figure in main divides by the same
    // 24; the two have to change together.
    const int header = FPanel->HeaderHeight, rowHeight = 24;
    // Subtracting offset turns an x on the scale into an x on the panel: with no scrolling, x 0 of
    // the scale lands at Margin.
    const int offset = scrollX - FPanel->Margin;
    // The previous frame left its clip on the area under the header. Without the reset the white
    // paint would miss the header, and old header pixels would show through.
    cairo_reset_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Stripes and rows in view.
    const int firstRow = scrollY / rowHeight;
    // Includes the partly visible rows at both ends. With scrollY 60 and 700 pixels under the
    // header, the rows are 2 (60 / 24) to 31 (760 / 24); row 2 begins 12 pixels above the area,
    // and the clip cuts that part off.
    const int lastRow = std::min(FRows - 1, (scrollY + height - header) / rowHeight);
    cairo_rectangle(cr, 0, header, width, height - header);
    cairo_clip(cr);
    for (int row = firstRow; row <= lastRow; ++row) {
      const int y = header + row * rowHeight - scrollY;
      if (row & 1) {
        cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
        cairo_rectangle(cr, 0, y, width, rowHeight);
        cairo_fill(cr);
      }
    }
    // Header cells and grid lines.
    cairo_reset_clip(cr);
    // The header is drawn unclipped, since the rows' clip would hide it. The lower scale also
    // draws the grid lines down through the rows, so this has to come after the stripes and before
    // the bars.
    HeaderRow(upper, 0, header / 2, offset, width, height, false);
    HeaderRow(lower, header / 2, header, offset, width, height, true);
    cairo_rectangle(cr, 0, header, width, height - header);
    cairo_clip(cr);
    for (int row = firstRow; row <= lastRow; ++row) {
      const int y = header + row * rowHeight - scrollY;
      const TRowData data = RowData(row, start, days);
      // The histogram over the whole row.
      cairo_set_source_rgb(cr, 0.5, 0.5, 1.0);
      // Each bar spans from one point to the next at the height of the earlier point, so 30 points
      // make 29 bars and the last value is not drawn. A value of 9 gives 9 * 24 / 10 = 21 pixels
      // up from the row's base.
      int prevX = lower.DateToX(data.Points[0].X) - offset;
      int prevY = y + rowHeight - 1 - static_cast<int>(data.Points[0].Y * rowHeight / 10);
      for (int k = 1; k < kPoints; ++k) {
        const int x = lower.DateToX(data.Points[k].X) - offset;
        // Bars wholly outside the panel are left out, but prevX and prevY below still advance, so
        // the next bar starts at the right point.
        if (x > 0 && prevX < width) {
          cairo_rectangle(cr, prevX, prevY, x - prevX, y + rowHeight - 1 - prevY);
        }
        prevX = x;
        prevY = y + rowHeight - 1 - static_cast<int>(data.Points[k].Y * rowHeight / 10);
      }
      // One fill paints all the row's rectangles gathered in the path and empties it, so Bar
      // starts with a fresh path.
      cairo_fill(cr);
      Bar(lower.DateToX(data.Band1Start) - offset, lower.DateToX(data.Band1End) - offset, y + 4,
          y + 11, data.Label1, width);
      Bar(lower.DateToX(data.Band2Start) - offset, lower.DateToX(data.Band2End) - offset, y + 13,
          y + 20, data.Label2, width);
    }
    // The current-date line.
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    // The day must match the one main passes to SetCurrentDate. The 4-pixel line is centred on
    // that date by starting 2 pixels to the left.
    cairo_rectangle(cr, lower.DateToX(start + 10) - offset - 2, header, 4, height - header);
    cairo_fill(cr);
    // Completes any pending drawing, so that its cost falls within the timed call.
    cairo_surface_flush(FSurface);
  }

 private:
  void HeaderRow(kr::TScaleInfo& scale, int top, int bottom, int offset, int width, int height,
                 bool grid) {
    cairo_t* cr = FCr;
    std::int32_t first = 0, last = 0;
    // The scale is asked in its own coordinates, hence the offset on both ends. The loop treats
    // last as inclusive, and each span is then shifted back to panel coordinates.
    scale.GetCellRange(offset, offset + width, first, last);
    std::string text;
    for (std::int32_t i = first; i <= last; ++i) {
      std::int32_t left = 0, right = 0;
      scale.GetCellSpan(i, left, right);
      left -= offset;
      right -= offset;
      cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
      // One pixel less in width and height leaves a white gap between cells: a cell from 10 to 30
      // fills columns 10 to 28 and leaves 29 white.
      cairo_rectangle(cr, left, top, right - left - 1, bottom - top - 1);
      cairo_fill(cr);
      scale.GetCellText(i, text);
      Text(text, left, top, right - left, bottom - top);
      if (grid) {
        // The colour has to be set again because Text leaves the source black.
        cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
        cairo_rectangle(cr, left, bottom, 1, height - bottom);
        cairo_fill(cr);
      }
    }
  }
  void Bar(int left, int right, int top, int bottom, const std::string& label, int width) {
    if (right < 0 || left > width) return;
    cairo_t* cr = FCr;
    cairo_set_source_rgb(cr, 0.25, 0.62, 0.25);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_fill(cr);
    // The label is centred in a 200-pixel box that starts at the bar's right end. The box is 2
    // pixels taller than the bar on each side, which keeps the text centred on the bar.
    Text(label, right, top - 2, 200, bottom - top + 4);
  }
  // Converts the text to UTF-8, which pango requires, and centres it in the given box without
  // clipping. Text wider than the box sticks out on both sides: 30 pixels in a box of 24 start 3
  // pixels to the left of it.
  void Text(const std::string& ansi, int x, int y, int w, int h) {
    cairo_t* cr = FCr;
    const std::string utf8 = kr::plat::AnsiToUtf8(ansi);
    pango_layout_set_text(FLayout, utf8.data(), static_cast<int>(utf8.size()));
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(FLayout, &tw, &th);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, x + (w - tw) / 2, y + (h - th) / 2);
    pango_cairo_show_layout(cr, FLayout);
  }

  kr::TKRGanttPanel* FPanel;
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
  CheckArguments(argc, argv);
  const int rows = ReadCount(argc, argv, "--rows", 10000);
  const int days = ReadCount(argc, argv, "--days", 365);
  auto& app = kr::plat::Application();
  auto backendOwned =
      std::make_unique<kr::plat::THeadlessBackend>(kr::plat::TSize{kWidth, kHeight});
  // Ownership moves to the application on the next line; this pointer is kept to send the wheel
  // input later.
  kr::plat::THeadlessBackend* backend = backendOwned.get();
  app.Initialize(std::move(backendOwned), std::make_unique<kr::plat::TManualClock>(1000));
  auto host = std::make_unique<kr::TKRCustomPanel>();
  host->SetBounds(0, 0, kWidth, kHeight);
  host->ShowOnScreen();

  auto* control = new kr::TKRGanttTreeCtrl(host.get());
  control->SetParent(host.get());
  control->SetBounds(0, 0, kWidth, kHeight);
  kr::TKRGanttPanel* panel = control->Panel();
  kr::TKRGanttTree* tree = control->Tree();
  const double start = kr::plat::EncodeDate(2024, 1, 1);
  panel->SetStartDate(start);
  panel->SetEndDate(start + days);
  panel->SetScale(kr::tsDays);
  panel->SetCurrentDate(start + 10);
  // The rows are added inside one update, and each gets its graph as element 0 and its bands as
  // elements 1 and 2.
  tree->BeginUpdate();
  for (int row = 0; row < rows; ++row) {
    const TRowData data = RowData(row, start, days);
    auto* item = new kr::TKRGanttTreeItem(tree, data.Label1);
    auto* graph = new kr::TKRGanttGraphic(item);
    graph->Curve()->Color1 = graph->Curve()->Color2 = 0xFF8080;
    for (const kr::TDoublePoint& p : data.Points) graph->Curve()->Points().Add(p);
    graph->VertScale().Max = 10;
    item->PutElement(0, graph);
    auto* band1 = new kr::TKRGanttBand(item);
    band1->StartDate = data.Band1Start;
    band1->EndDate = data.Band1End;
    band1->Color = 0x40A040;
    band1->Label().SetText(data.Label1);
    item->PutElement(1, band1);
    auto* band2 = new kr::TKRGanttBand(item);
    band2->StartDate = data.Band2Start;
    band2->EndDate = data.Band2End;
    band2->Color = 0x2060E0;
    band2->Label().SetText(data.Label2);
    item->PutElement(2, band2);
  }
  tree->EndUpdate();
  // The first layout and full paint happen here, outside the timing, so the measured frames
  // contain only scrolling.
  app.ProcessMessages();
  app.Screen().PaintAndCompose();

  // The 2 covers partly visible rows at the top and bottom. For 700 pixels this gives 29 + 2 = 31,
  // which is reached at scroll 23, where rows 0 to 30 show.
  const int inView = (panel->ClientPanel()->Height() - panel->HeaderHeight) / 24 + 2;
  TDirectGantt direct(panel, rows);
  std::vector<double> controlMs, directMs;
  int mostLaidOut = 0;
  const kr::plat::TPoint overTree = tree->ClientToScreen({50, 200});
  // Times one step on both sides. The control's time covers the input, the messages and the
  // painting; the direct drawing then uses the scroll position the control has just reached, so
  // both show the same view. Alternating them spreads any drift in machine speed over both series.
  auto frame = [&](const auto& step) {
    Clock::time_point t = Clock::now();
    step();
    app.ProcessMessages();
    app.Screen().PaintAndCompose();
    controlMs.push_back(MsSince(t));
    mostLaidOut = std::max(mostLaidOut, panel->RowsLaidOut());
    t = Clock::now();
    direct.Frame(panel->HorzScrollBar()->Position(), panel->VertScrollBar()->Position(), start,
                 days);
    directMs.push_back(MsSince(t));
  };
  kr::TKRPanelScroll* vert = panel->VertScrollBar();
  while (vert->Position() < vert->MaxPosition()) {
    const int before = vert->Position();
    frame([&] { backend->Wheel(overTree, -120); });
    // Stops the loop when a step no longer moves the chart, which would otherwise repeat forever.
    // That last frame is already counted in the figures.
    if (vert->Position() == before) break;
  }
  kr::TKRPanelScroll* horz = panel->HorzScrollBar();
  // Starts from where the vertical pass ended, so these frames show the last rows. Their laid-out
  // rows count towards the same maximum.
  while (horz->Position() < horz->MaxPosition()) {
    const int before = horz->Position();
    frame([&] { horz->ScrollBy(horz->LineStep); });
    if (horz->Position() == before) break;
  }
  // The chart goes before the application is finalized. Everything printed below was collected
  // earlier, so the panel, tree and scroll bar pointers must not be used from here on.
  host.reset();
  app.Finalize();

  const TWindowFigures controlFigures = Summarize(controlMs);
  const TWindowFigures directFigures = Summarize(directMs);
  // A zero median would make the division meaningless, so the ratio is then reported as 0.
  const double ratio = directFigures.Median > 0 ? controlFigures.Median / directFigures.Median : 0;
  std::printf("gantt_bench: %d x %d pixels, %d rows over %d days at \"%s\", %zu frames\n",
              kWidth, kHeight, rows, days,
              kr::plat::AnsiToUtf8(kr::ScalePresetCaption(kr::tsDays)).c_str(), controlMs.size());
  std::printf("  ms per frame, control              %s\n", FormatFigures(controlFigures, 3).c_str());
  std::printf("  ms per frame, cairo and pango      %s\n", FormatFigures(directFigures, 3).c_str());
  std::printf("  ratio of the medians               %.3f\n", ratio);
  std::printf("  rows laid out per frame, at most   %d (%d in view)\n", mostLaidOut, inView);
  kr::bench::PrintAim(ratio <= 1.5, "a frame at most 1.5x the direct drawing", "%.2fx", ratio);
  kr::bench::PrintAim(controlFigures.Median <= 16.0, "a frame within 16 ms", "%.2f ms",
                      controlFigures.Median);
  kr::bench::PrintAim(mostLaidOut <= inView, "no more rows laid out than in view", "%d of %d",
                      mostLaidOut, inView);
  // The aims are only printed and do not enter the return value; wrong arguments have already left
  // with code 2.
  return 0;
}
