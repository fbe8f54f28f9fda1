/*
 * Copies the composed screen into a 32-bit bitmap, lays a built-in arrow over it at the mouse
 * position and returns the picture as JPEG bytes in a new cell. The shared object keeps both
 * bitmaps: the arrow is drawn once, while the picture is overwritten by the next capture. Capture
 * therefore has to stay on the GUI thread, for these bitmaps as much as for the screen it reads.
 */
#include "runtime/client/screenshot.h"

#include <cstdint>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/input.h"
#include "platform/gui/picture_files.h"
#include "platform/gui/screen.h"

namespace kr {

namespace {

constexpr int kJpegQuality = 60;

// The arrow cursor, hot spot at its tip (0, 0): "X" outline, "." body, blanks transparent.
constexpr const char* kArrow[] = {
    "X",
    "XX",
    "X.X",
    "X..X",
    "X...X",
    "X....X",
    "X.....X",
    "X......X",
    "X.......X",
    "X........X",
    "X.........X",
    "X......XXXXX",
    "X...X..X",
    "X..XX..X",
    "X.X  X..X",
    "XX   X..X",
    "X     X..X",
    "      X..X",
    "       X..X",
    "       X..X",
    "        XX",
};
// 21 rows; the width of 12 is that of the longest row, "X......XXXXX".
constexpr int kArrowHeight = sizeof kArrow / sizeof kArrow[0];
constexpr int kArrowWidth = 12;

std::unique_ptr<plat::TBitmap> MakeArrow() {
  auto arrow = std::make_unique<plat::TBitmap>(kArrowWidth, kArrowHeight, plat::pf32bit);
  for (int y = 0; y < kArrowHeight; ++y) {
    std::uint8_t* row = arrow->ScanLine(y);
    // Rows differ in length, so the loop ends at the terminating zero. Pixels right of it are not
    // written and count on a new bitmap starting with alpha 0.
    for (int x = 0; kArrow[y][x] != '\0' && x < kArrowWidth; ++x) {
      const char c = kArrow[y][x];
      if (c == ' ') continue;
      const std::uint8_t v = c == '.' ? 255 : 0;
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
      row[4 * x + 3] = 255;
    }
  }
  return arrow;
}

// Lays the opaque pixels of the cursor over the picture with its hot spot at `at`.
void DrawCursor(plat::TBitmap& picture, const plat::TBitmap& cursor, plat::TPoint at) {
  for (int y = 0; y < cursor.Height(); ++y) {
    // Clips the arrow at the picture's edges: with the pointer at X 1918 on a picture 1920 wide,
    // only cursor columns 0 and 1 are drawn.
    const int py = at.Y + y;
    if (py < 0 || py >= picture.Height()) continue;
    const std::uint8_t* from = cursor.ScanLine(y);
    std::uint8_t* to = picture.ScanLine(py);
    for (int x = 0; x < cursor.Width(); ++x) {
      const int px = at.X + x;
      if (px < 0 || px >= picture.Width() || from[4 * x + 3] == 0) continue;
      for (int b = 0; b < 4; ++b) to[4 * px + b] = from[4 * x + b];
    }
  }
}

}  // namespace

TScreenShot::TScreenShot() = default;
TScreenShot::~TScreenShot() = default;

TScreenShot& TScreenShot::Shared() {
  static TScreenShot shared;
  return shared;
}

PCell TScreenShot::Capture() {
  plat::TApplication& application = plat::Application();
  if (!application.Initialized() || !application.IsGuiThread()) {
    RaiseError("Снимок экрана доступен только в главном потоке");
  }
  plat::TScreen& screen = application.Screen();
  const std::int32_t width = screen.Width();
  const std::int32_t height = screen.Height();
  if (!FBitmap) FBitmap = std::make_unique<plat::TBitmap>();
  FBitmap->SetPixelFormat(plat::pf32bit);
  // Set on each capture, so the kept bitmap follows a changed screen size.
  FBitmap->SetSize(width, height);
  plat::TCanvas source(screen.Surface(), {0, 0}, plat::TRect{0, 0, width, height});
  FBitmap->Canvas().BitBlt(0, 0, width, height, source, 0, 0, plat::SRCCOPY);

  if (!FArrow) FArrow = MakeArrow();
  // Must follow the copy, which would otherwise overwrite the arrow. The copy starts at (0, 0), so
  // the mouse position serves as a picture position unchanged.
  DrawCursor(*FBitmap, *FArrow, plat::GetCursorPos());

  const std::vector<std::uint8_t> jpeg = plat::WriteJpeg(*FBitmap, kJpegQuality);
  return MakeCell(kCellNone, jpeg.data(), jpeg.size());
}

}  // namespace kr
