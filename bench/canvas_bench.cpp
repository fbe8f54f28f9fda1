// One full window redraw through the canvas layer against cairo and pango; what it measures and
// its aim: kUsage below.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "bench/bench_support.h"

namespace {

using namespace kr::plat;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] = R"(Usage: canvas_bench [--help]

One full redraw of a 1280 x 800 window: a background, grid lines, 2,000 text cells (40 x 50
cells of 32 x 16 pixels, each clipped to its cell) and 200 small 16 x 16 pictures, drawn once
through the canvas layer and once directly through cairo and pango in the way a program without
the layer would (one pango layout reused, a cairo clip per cell, a surface paint per picture),
and once more directly with one pango layout kept per cell. Each figure is the best of several
runs after a warm-up; the layer's time is printed beside the direct times and their ratios, then
whether the aim was met.

Options:
  -h, --help        print this text and exit

Environment: none.

Aim:
  canvas layer at most 1.3x cairo and pango with one layout reused
)";

constexpr int kWidth = 1280, kHeight = 800;
constexpr int kCols = 40, kRows = 50, kCellW = 32, kCellH = 16;
constexpr int kPictures = 200, kPicture = 16;
constexpr int kRuns = 30;

std::vector<std::string> CellTexts() {
  std::vector<std::string> texts;
  for (int i = 0; i < kCols * kRows; ++i)
    texts.push_back((i % 3 == 0 ? "Сумма " : i % 3 == 1 ? "Qty " : "Итог ") + std::to_string(i));
  return texts;
}

void FillPicture(TBitmap& bmp, int seed) {
  bmp.SetSize(kPicture, kPicture);
  for (int y = 0; y < kPicture; ++y) {
    std::uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < kPicture; ++x) {
      row[4 * x] = static_cast<std::uint8_t>(seed * 7 + x * 16);
      row[4 * x + 1] = static_cast<std::uint8_t>(y * 16);
      row[4 * x + 2] = static_cast<std::uint8_t>(seed * 3);
      row[4 * x + 3] = 0xFF;
    }
  }
}

TPoint PicturePos(int i) { return {(i * 97) % (kWidth - kPicture), (i * 53) % (kHeight - kPicture)}; }

void DrawLayer(TCanvas& c, const std::vector<std::string>& texts, std::vector<TBitmap>& pics) {
  c.Brush.Style = bsSolid;
  c.Brush.Color = clWhite;
  c.FillRect({0, 0, kWidth, kHeight});
  c.Pen.Color = RGB(200, 200, 200);
  for (int r = 0; r <= kRows; ++r) {
    c.MoveTo(0, r * kCellH);
    c.LineTo(kWidth, r * kCellH);
  }
  for (int col = 0; col <= kCols; ++col) {
    c.MoveTo(col * kCellW, 0);
    c.LineTo(col * kCellW, kHeight);
  }
  c.Brush.Style = bsClear;
  for (int i = 0; i < kCols * kRows; ++i) {
    const int x = (i % kCols) * kCellW, y = (i / kCols) * kCellH;
    c.TextRect({x + 1, y + 1, x + kCellW, y + kCellH}, x + 2, y + 1, texts[static_cast<std::size_t>(i)]);
  }
  for (int i = 0; i < kPictures; ++i) {
    const TPoint p = PicturePos(i);
    c.Draw(p.X, p.Y, pics[static_cast<std::size_t>(i) % pics.size()]);
  }
}

// `layouts`: one kept layout per cell (the texts shaped once), or empty to reuse `layout`.
void DrawDirect(cairo_t* cr, PangoLayout* layout, const std::vector<PangoLayout*>& layouts,
                const std::vector<std::string>& utf8, std::vector<cairo_surface_t*>& pics) {
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 200 / 255.0, 200 / 255.0, 200 / 255.0);
  cairo_set_line_width(cr, 1);
  for (int r = 0; r <= kRows; ++r) {
    cairo_move_to(cr, 0, r * kCellH + 0.5);
    cairo_line_to(cr, kWidth, r * kCellH + 0.5);
  }
  for (int col = 0; col <= kCols; ++col) {
    cairo_move_to(cr, col * kCellW + 0.5, 0);
    cairo_line_to(cr, col * kCellW + 0.5, kHeight);
  }
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int i = 0; i < kCols * kRows; ++i) {
    const int x = (i % kCols) * kCellW, y = (i / kCols) * kCellH;
    cairo_save(cr);
    cairo_rectangle(cr, x + 1, y + 1, kCellW - 1, kCellH - 1);
    cairo_clip(cr);
    PangoLayout* l = layout;
    if (layouts.empty()) {
      const std::string& t = utf8[static_cast<std::size_t>(i)];
      pango_layout_set_text(layout, t.data(), static_cast<int>(t.size()));
    } else {
      l = layouts[static_cast<std::size_t>(i)];
    }
    cairo_move_to(cr, x + 2, y + 1);
    pango_cairo_show_layout(cr, l);
    cairo_restore(cr);
  }
  for (int i = 0; i < kPictures; ++i) {
    const TPoint p = PicturePos(i);
    cairo_set_source_surface(cr, pics[static_cast<std::size_t>(i) % pics.size()], p.X, p.Y);
    cairo_paint(cr);
  }
}

template <class F>
double BestMs(F&& f) {
  f();  // warm-up: fonts, caches
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);
  const std::vector<std::string> texts = CellTexts();
  std::vector<std::string> utf8;
  for (const auto& t : texts) utf8.push_back(AnsiToUtf8(t));
  std::vector<TBitmap> pics(20);
  for (std::size_t i = 0; i < pics.size(); ++i) FillPicture(pics[i], static_cast<int>(i));

  cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  TCanvas canvas(screen, {0, 0}, {0, 0, kWidth, kHeight});
  canvas.Font.SetName("Tahoma");
  canvas.Font.SetSize(8);
  canvas.Font.SetColor(clBlack);
  const double layer = BestMs([&] { DrawLayer(canvas, texts, pics); });

  cairo_t* cr = cairo_create(screen);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string("Liberation Sans");
  pango_font_description_set_absolute_size(desc, 11 * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  std::vector<cairo_surface_t*> surfaces;
  for (auto& p : pics) surfaces.push_back(p.Surface());
  const double direct = BestMs([&] { DrawDirect(cr, layout, {}, utf8, surfaces); });
  std::vector<PangoLayout*> kept;
  for (const auto& t : utf8) {
    PangoLayout* l = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(l, desc);
    pango_layout_set_text(l, t.data(), static_cast<int>(t.size()));
    kept.push_back(l);
  }
  const double directKept = BestMs([&] { DrawDirect(cr, layout, kept, utf8, surfaces); });
  for (PangoLayout* l : kept) g_object_unref(l);

  std::printf("full redraw 1280x800, 2000 text cells, %d grid lines, %d pictures\n",
              kRows + kCols + 2, kPictures);
  std::printf("  canvas layer      %8.3f ms\n", layer);
  std::printf("  cairo and pango   %8.3f ms\n", direct);
  std::printf("  ratio             %8.3f\n", layer / direct);
  std::printf("  cairo and pango, layouts kept %8.3f ms, ratio %.3f\n", directKept, layer / directKept);
  kr::bench::PrintAim(layer / direct <= 1.3, "canvas layer at most 1.3x cairo and pango with one layout reused",
                      "%.3fx", layer / direct);

  pango_font_description_free(desc);
  g_object_unref(layout);
  cairo_destroy(cr);
  canvas.Unbind();
  cairo_surface_destroy(screen);
  return 0;
}
