// One full window redraw through the canvas layer against cairo and pango, the first (cold) frame
// of each, and showing a frame in the SDL2 window against SDL2 used directly; what it measures
// and its aims: kUsage below.
#include <SDL.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/sdl_backend.h"
#include "bench/bench_support.h"

namespace {

using namespace kr::plat;
using kr::bench::FormatFigures;
using kr::bench::Summarize;
using kr::bench::TWindowFigures;
using Clock = std::chrono::steady_clock;

// Draws one fixed scene through the canvas layer (DrawLayer) and through cairo and pango
// (DrawDirect), and times both. Cold frames run first, in forked children that send their time
// back through a pipe. The parent then draws warm frames in turn on one shared surface and shows
// that surface in two windows. Samples go through Summarize, and the aims are judged on medians.
// The two drawing functions must keep doing the same work, cell for cell and line for line, or
// their ratio loses its meaning.
constexpr char kUsage[] = R"(Usage: canvas_bench [--help]

One full redraw of a 1280 x 800 window: a background, grid lines, 2,000 text cells (40 x 50
cells of 32 x 16 pixels, each clipped to its cell) and 200 small 16 x 16 pictures.

Warm frames: drawn through the canvas layer, which keeps the shaped text of each cell between
frames, and directly through cairo and pango with one pango layout kept per cell (the same
work: the headline ratio); also directly with one layout reused, which shapes every text on
every frame (more work than the layer does, printed for reference). The three are drawn in
turn, frame after frame, and each figure is the median of the frames with their spread.

Cold frame: the first frame of a fresh process (fonts found and loaded, every text shaped),
through the layer and directly with kept layouts, each in several child processes.

Window: showing the whole composed frame in the SDL2 window (the program's back end) and, in
turn, in a second window through SDL2 used directly with the same renderer and texture. Needs a display: run under xvfb-run
(xvfb-run -a build/bin/canvas_bench); without one the window figures are not measured.

Options:
  -h, --help        print this text and exit

Environment: none.

Aims:
  canvas layer at most 1.15x cairo and pango with layouts kept (warm frame, like for like);
  a warm frame through the canvas layer within 16 ms;
  the cold frame and the window are printed with their ratios, without an aim.
)";

// The cells tile the window exactly: 40 * 32 = 1280 and 50 * 16 = 800. The usage text and the
// printed heading spell out the sizes and the 2,000 cells, so they change together with these
// numbers.
constexpr int kWidth = 1280, kHeight = 800;
constexpr int kCols = 40, kRows = 50, kCellW = 32, kCellH = 16;
constexpr int kPictures = 200, kPicture = 16;
// Used for the warm frames and for the window frames. The number is even, so the median is the
// mean of the 15th and 16th sorted times.
constexpr int kRuns = 30;

// The running number makes each cell's text different, so no two cells can share one shaped text.
// Cells 0, 1 and 2 get "Сумма 0", "Qty 1" and "Итог 2".
std::vector<std::string> CellTexts() {
  std::vector<std::string> texts;
  for (int i = 0; i < kCols * kRows; ++i)
    texts.push_back((i % 3 == 0 ? "Сумма " : i % 3 == 1 ? "Qty " : "Итог ") + std::to_string(i));
  return texts;
}

// Gives each seed its own colours. The sums may pass 255 and the cast wraps them: seed 19 at x =
// 15 gives 133 + 240 = 373, stored as 117.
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

// Scatters the pictures in a repeatable way, so both sides draw them at the same places. The
// remainders keep a picture wholly inside the window: picture 20 lands at 1940 % 1264 = 676 and
// 1060 % 784 = 276.
TPoint PicturePos(int i) { return {(i * 97) % (kWidth - kPicture), (i * 53) % (kHeight - kPicture)}; }

void DrawLayer(TCanvas& c, const std::vector<std::string>& texts, std::vector<TBitmap>& pics) {
  // The brush is set anew on each call because the previous frame left it at bsClear, and the
  // background needs a solid fill.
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
  // From here on the texts are to be drawn without a background of their own, as in DrawDirect,
  // which paints glyphs alone.
  c.Brush.Style = bsClear;
  for (int i = 0; i < kCols * kRows; ++i) {
    const int x = (i % kCols) * kCellW, y = (i / kCols) * kCellH;
    // The rectangle leaves out the grid line at the cell's left and top. Cell 41 has x = 32 and y
    // = 16, so its text is clipped to 33..64 by 17..32, the same 31 x 15 pixels that DrawDirect
    // clips to.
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
  // Without antialiasing a grid line covers whole pixels. The 0.5 added to the coordinates below
  // puts a line of width 1 on the centre of its pixel row or column.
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
  // All the grid lines were gathered into one path and are stroked together; the stroke also
  // clears the path before the cells add theirs.
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int i = 0; i < kCols * kRows; ++i) {
    const int x = (i % kCols) * kCellW, y = (i / kCols) * kCellH;
    // A cairo clip can only shrink, so it is saved and restored around each cell. Without the
    // restore the second cell would be clipped to its overlap with the first, which is empty.
    cairo_save(cr);
    cairo_rectangle(cr, x + 1, y + 1, kCellW - 1, kCellH - 1);
    cairo_clip(cr);
    PangoLayout* l = layout;
    if (layouts.empty()) {
      const std::string& t = utf8[static_cast<std::size_t>(i)];
      // Setting the text drops the layout's shaped lines, so this way pays for shaping in each
      // cell of each frame. The font set on the layout stays.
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
    // This replaces the black source colour, which is why the colours are set again at the start
    // of each frame. The paint touches just the picture's own area, as a surface source is
    // transparent outside its bounds.
    cairo_set_source_surface(cr, pics[static_cast<std::size_t>(i) % pics.size()], p.X, p.Y);
    cairo_paint(cr);
  }
}

double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Runs `frame` (which returns its own time in ms) in `children` fresh child processes and
// summarizes their times; the parent has drawn nothing yet, so every child starts cold.
TWindowFigures ColdFrames(int children, const std::function<double()>& frame) {
  std::vector<double> times;
  for (int i = 0; i < children; ++i) {
    int fds[2];
    // When no pipe can be made, the samples gathered so far are used; with none, Summarize returns
    // zeros.
    if (pipe(fds) != 0) break;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const double ms = frame();
      // The time travels as the raw bytes of a double, which is enough between a parent and its
      // forked child.
      if (write(fds[1], &ms, sizeof ms) != sizeof ms) _exit(1);
      // _exit skips the exit handlers and the stdio buffers copied from the parent, which could
      // otherwise be run or written a second time.
      _exit(0);
    }
    // The parent's copy of the write end must be closed before the read. Otherwise a child that
    // died without writing would leave the read waiting forever instead of giving end of file.
    close(fds[1]);
    double ms = 0;
    const bool got = pid > 0 && read(fds[0], &ms, sizeof ms) == sizeof ms;
    close(fds[0]);
    // Waiting here reaps the child and keeps the children one after another, so they do not
    // compete for the machine. A child that sent no full time is left out of the figures.
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (got) times.push_back(ms);
  }
  return Summarize(times);
}

// The input shared by both sides, built outside the timed parts. The 20 pictures are reused in
// rotation, so each is drawn ten times among the 200.
struct TScene {
  std::vector<std::string> Texts;  // 1251, for the layer
  std::vector<std::string> Utf8;   // the same texts for pango
  std::vector<TBitmap> Pictures;

  TScene() : Texts(CellTexts()), Pictures(20) {
    for (const auto& t : Texts) Utf8.push_back(AnsiToUtf8(t));
    for (std::size_t i = 0; i < Pictures.size(); ++i) FillPicture(Pictures[i], static_cast<int>(i));
  }
};

// Must stay matched with DirectFont, or the two sides shape and draw different text. Eight points
// at 96 dots per inch are 10.67 pixels, near the 11 used there.
void SetLayerFont(TCanvas& canvas) {
  canvas.Font.SetName("Tahoma");
  canvas.Font.SetSize(8);
  canvas.Font.SetColor(clBlack);
}

// An absolute size is in device units times PANGO_SCALE, so the resolution does not change it. The
// caller frees the description.
PangoFontDescription* DirectFont() {
  PangoFontDescription* desc = pango_font_description_from_string("Liberation Sans");
  pango_font_description_set_absolute_size(desc, 11 * PANGO_SCALE);
  return desc;
}

// Makes one layout per text, in cell order, so that DrawDirect can index them by cell. The caller
// unrefs them. Pango shapes a layout when it is first needed, so the shaping cost falls on the
// first frame drawn, not on this call.
std::vector<PangoLayout*> KeptLayouts(cairo_t* cr, PangoFontDescription* desc, const std::vector<std::string>& utf8) {
  std::vector<PangoLayout*> kept;
  for (const auto& t : utf8) {
    PangoLayout* l = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(l, desc);
    pango_layout_set_text(l, t.data(), static_cast<int>(t.size()));
    kept.push_back(l);
  }
  return kept;
}

// The first frame of a process through the layer: the canvas made, its font set, one redraw.
double ColdLayerFrame() {
  TScene scene;
  const auto t0 = Clock::now();
  cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  TCanvas canvas(screen, {0, 0}, {0, 0, kWidth, kHeight});
  SetLayerFont(canvas);
  DrawLayer(canvas, scene.Texts, scene.Pictures);
  cairo_surface_flush(screen);
  const double ms = Ms(t0);
  // The canvas lives until the function returns, so it has to let go of the surface before that is
  // destroyed.
  canvas.Unbind();
  cairo_surface_destroy(screen);
  return ms;
}

// The first frame of a process drawn directly: the layouts made and shaped, one redraw.
double ColdDirectFrame() {
  TScene scene;
  std::vector<cairo_surface_t*> surfaces;
  // These pointers are borrowed from the scene's pictures: they are not destroyed here, and the
  // scene must outlive their use.
  for (auto& p : scene.Pictures) surfaces.push_back(p.Surface());
  const auto t0 = Clock::now();
  cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(screen);
  PangoFontDescription* desc = DirectFont();
  std::vector<PangoLayout*> kept = KeptLayouts(cr, desc, scene.Utf8);
  // No shared layout is needed: with kept layouts given, DrawDirect does not touch that argument.
  DrawDirect(cr, nullptr, kept, scene.Utf8, surfaces);
  cairo_surface_flush(screen);
  const double ms = Ms(t0);
  for (PangoLayout* l : kept) g_object_unref(l);
  pango_font_description_free(desc);
  cairo_destroy(cr);
  cairo_surface_destroy(screen);
  return ms;
}

// Showing one whole frame `frames` times through the program's back end and, in turn, through a
// second window driven by SDL2 directly with the back end's renderer and texture. False when
// there is no display.
bool WindowFrames(cairo_surface_t* screen, int frames, TWindowFigures& backend, TWindowFigures& direct,
                  std::string& why) {
  if (!DisplayAvailable(&why)) return false;
  const TRect all{0, 0, kWidth, kHeight};
  TSdlBackend window("canvas_bench", {kWidth, kHeight});
  SDL_Window* w = SDL_CreateWindow("canvas_bench, SDL2 directly", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   kWidth, kHeight, SDL_WINDOW_SHOWN);
  // Each step is tried only when the one before succeeded, so a texture in hand means that the
  // window and the renderer exist too.
  SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* t =
      r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight) : nullptr;
  std::vector<double> backendMs, directMs;
  if (t) {
    // The frame replaces what was there, so the timing holds a plain copy and no blending.
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    const int stride = cairo_image_surface_get_stride(screen);
    const unsigned char* data = cairo_image_surface_get_data(screen);
    auto show = [&] {
      // Cairo must finish its pending drawing before its pixels are read directly. The texture's
      // ARGB8888 layout matches cairo's ARGB32, so the rows are uploaded unconverted, with cairo's
      // stride as the pitch.
      cairo_surface_flush(screen);
      SDL_UpdateTexture(t, nullptr, data, stride);
      SDL_RenderCopy(r, t, nullptr, nullptr);
      SDL_RenderPresent(r);
    };
    window.PollEvents([](const TInputEvent&) {});
    window.Present(screen, all);  // both windows mapped and showing their first frame
    show();
    for (int i = 0; i < frames; ++i) {
      auto t0 = Clock::now();
      window.Present(screen, all);
      backendMs.push_back(Ms(t0));
      t0 = Clock::now();
      show();
      directMs.push_back(Ms(t0));
    }
  } else {
    why = SDL_GetError();
  }
  if (t) SDL_DestroyTexture(t);
  if (r) SDL_DestroyRenderer(r);
  if (w) SDL_DestroyWindow(w);
  backend = Summarize(backendMs);
  direct = Summarize(directMs);
  // False also when the second window, its renderer or its texture could not be made; `why` then
  // holds SDL's message.
  return !directMs.empty();
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);
  // Cold frames first, while this process has drawn nothing, so that the children start cold.
  constexpr int kColdChildren = 5;
  const TWindowFigures coldLayer = ColdFrames(kColdChildren, ColdLayerFrame);
  const TWindowFigures coldDirect = ColdFrames(kColdChildren, ColdDirectFrame);

  TScene scene;
  cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  // This canvas and the cairo context below draw on the same surface. They do not disturb each
  // other, because each frame begins by filling the whole window.
  TCanvas canvas(screen, {0, 0}, {0, 0, kWidth, kHeight});
  SetLayerFont(canvas);
  cairo_t* cr = cairo_create(screen);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = DirectFont();
  pango_layout_set_font_description(layout, desc);
  std::vector<cairo_surface_t*> surfaces;
  for (auto& p : scene.Pictures) surfaces.push_back(p.Surface());
  std::vector<PangoLayout*> kept = KeptLayouts(cr, desc, scene.Utf8);

  // The three ways in turn, frame after frame, after one warm-up frame each; the like-for-like
  // ratio is taken frame by frame, so that what else the machine does falls on both sides.
  auto layerFrame = [&] { DrawLayer(canvas, scene.Texts, scene.Pictures); };
  auto keptFrame = [&] { DrawDirect(cr, layout, kept, scene.Utf8, surfaces); };
  // The empty list makes DrawDirect take the branch that sets the text of the one shared layout.
  auto reusedFrame = [&] { DrawDirect(cr, layout, {}, scene.Utf8, surfaces); };
  // The warm-up matters most for the first two, whose texts are shaped here and reused in the
  // timed frames.
  layerFrame();
  keptFrame();
  reusedFrame();
  std::vector<double> layerMs, keptMs, reusedMs, keptRatio, reusedRatio;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = Clock::now();
    layerFrame();
    layerMs.push_back(Ms(t0));
    t0 = Clock::now();
    keptFrame();
    keptMs.push_back(Ms(t0));
    t0 = Clock::now();
    reusedFrame();
    reusedMs.push_back(Ms(t0));
    // A pair of 6 ms and 5 ms gives 1.2. The aim is judged on the median of these ratios, which
    // may differ from the ratio of the two medians.
    keptRatio.push_back(layerMs.back() / keptMs.back());
    reusedRatio.push_back(layerMs.back() / reusedMs.back());
  }
  for (PangoLayout* l : kept) g_object_unref(l);

  const TWindowFigures layer = Summarize(layerMs), direct = Summarize(keptMs), reused = Summarize(reusedMs);
  const TWindowFigures ratio = Summarize(keptRatio), ratioReused = Summarize(reusedRatio);
  std::printf("full redraw 1280x800, 2000 text cells, %d grid lines, %d pictures; ms, median (spread)\n",
              kRows + kCols + 2, kPictures);
  std::printf("  warm frame, canvas layer                    %s\n", FormatFigures(layer, 3).c_str());
  std::printf("  warm frame, cairo and pango, layouts kept   %s\n", FormatFigures(direct, 3).c_str());
  std::printf("  ratio, like for like                        %s\n", FormatFigures(ratio, 3).c_str());
  std::printf("  warm frame, cairo and pango shaping every text (more work than the layer does)\n"
              "                                              %s, ratio %s\n",
              FormatFigures(reused, 3).c_str(), FormatFigures(ratioReused, 3).c_str());
  // Cold runs are separate processes with no natural pairs, so their medians are divided. The
  // ratio is 0 when no direct child reported a time.
  const double coldRatio = coldDirect.Median > 0 ? coldLayer.Median / coldDirect.Median : 0;
  std::printf("  cold frame, canvas layer                    %s\n", FormatFigures(coldLayer, 3).c_str());
  std::printf("  cold frame, cairo and pango, layouts made   %s\n", FormatFigures(coldDirect, 3).c_str());
  std::printf("  ratio of the cold medians                   %.3f\n", coldRatio);

  TWindowFigures shown, shownDirect;
  std::string why;
  // The surface still holds the last warm frame, and both windows show that same picture.
  const bool window = WindowFrames(screen, kRuns, shown, shownDirect, why);
  if (window) {
    std::printf("  frame shown in the SDL2 window              %s\n", FormatFigures(shown, 3).c_str());
    std::printf("  frame shown through SDL2 directly           %s\n", FormatFigures(shownDirect, 3).c_str());
    std::printf("  ratio of the window medians                 %.3f\n", shown.Median / shownDirect.Median);
  } else {
    std::printf("  the window figures are not measured: no display (run under xvfb-run); %s\n", why.c_str());
  }

  // The unrounded median is compared, so 1.1504 is not met although it prints as 1.150x. A missed
  // aim does not change the exit code.
  kr::bench::PrintAim(ratio.Median <= 1.15, "canvas layer at most 1.15x cairo and pango with layouts kept (warm frame)",
                      "%.3fx", ratio.Median);
  kr::bench::PrintAim(layer.Median <= 16.0, "a warm frame through the canvas layer within 16 ms", "%.2f ms",
                      layer.Median);

  pango_font_description_free(desc);
  g_object_unref(layout);
  cairo_destroy(cr);
  // As in ColdLayerFrame, the canvas outlives this point and must be unbound before its surface
  // goes.
  canvas.Unbind();
  cairo_surface_destroy(screen);
  return 0;
}
