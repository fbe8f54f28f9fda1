/*
 * Finds dialogs, white panels and text lines in a screenshot by pixel colour alone, and moves
 * screenshots to and from PNG. The dialog search takes each connected caption-blue region that has
 * the shape of a title bar, looks just right of it for the dark frame edge and follows that edge
 * down to learn the height. It then scans the rows below the bar for white bands, whose heights
 * decide the dialog's kind. The panel search and the text reader do not depend on dialogs. No
 * state is kept between calls.
 */
#include "screen_dialogs.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

namespace kr::test {
namespace {

constexpr int kMinBarWidth = 100;
constexpr int kMinBarHeight = 14;
constexpr int kMaxBarHeight = 40;
constexpr int kMaxFrameWidth = 8;  // from the bar to the frame's outer edge
constexpr int kMinWhiteBand = 6;   // thinner white runs are lines (separators, highlights)
constexpr int kMinEditRow = 10;
constexpr int kMaxEditRow = 40;
constexpr int kMinList = 100;
constexpr int kMinTextHeight = 5;

int Red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
int Green(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
int Blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

bool IsCaptionBlue(std::uint32_t p) {
  // Both tests must hold: (0, 84, 227) passes with a lead of 143 over green, while (0, 130, 200)
  // is bright enough but leads by only 70.
  return Blue(p) >= 140 && Blue(p) - std::max(Red(p), Green(p)) >= 100;
}
bool IsDark(std::uint32_t p) { return Red(p) <= 80 && Green(p) <= 80 && Blue(p) <= 80; }
bool IsWhite(std::uint32_t p) { return Red(p) >= 250 && Green(p) >= 250 && Blue(p) >= 250; }
// Text and its smoothed edges.
bool IsInk(std::uint32_t p) { return std::max({Red(p), Green(p), Blue(p)}) <= 128; }

struct TBox {
  int Left, Top, Right, Bottom;
  // Pixels of the region itself, not the area of its box. FindDialogs wants at least half the box
  // filled: a 260 by 18 box holds 4680, so 2340 pixels are enough.
  long Count;
};

// The bounding boxes of the connected regions (4-neighbours) of caption-blue pixels.
std::vector<TBox> CaptionRegions(const TScreenImage& image) {
  const int w = image.Width;
  const int h = image.Height;
  std::vector<std::uint8_t> seen(image.Pixels.size(), 0);
  std::vector<int> stack;
  std::vector<TBox> boxes;
  // Pixels are numbered row by row, y * w + x. An empty image never enters the loop, so the
  // divisions by w below are not reached with zero.
  for (int start = 0; start < w * h; ++start) {
    if (seen[start] || !IsCaptionBlue(image.Pixels[start])) continue;
    TBox box{start % w, start / w, start % w, start / w, 0};
    // Marked when pushed, not when popped, so no pixel enters the stack twice and Count stays
    // exact.
    seen[start] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int x = at % w;
      const int y = at / w;
      ++box.Count;
      box.Left = std::min(box.Left, x);
      box.Right = std::max(box.Right, x);
      box.Top = std::min(box.Top, y);
      box.Bottom = std::max(box.Bottom, y);
      // -1 stands for a neighbour off the image. Without the x tests a region would wrap between
      // rows: with w = 10, pixel 20 starts row 2, and 19 is the far end of row 1.
      const int next[4] = {x > 0 ? at - 1 : -1, x + 1 < w ? at + 1 : -1, y > 0 ? at - w : -1,
                           y + 1 < h ? at + w : -1};
      for (int n : next) {
        if (n >= 0 && !seen[n] && IsCaptionBlue(image.Pixels[n])) {
          seen[n] = 1;
          stack.push_back(n);
        }
      }
    }
    boxes.push_back(box);
  }
  return boxes;
}

const char* KindName(TDialogKind kind) {
  switch (kind) {
    case TDialogKind::Login: return "login dialog";
    case TDialogKind::DesktopChoice: return "desktop choice";
    case TDialogKind::Other: return "other dialog";
  }
  return "?";
}

}  // namespace

std::vector<TScreenDialog> FindDialogs(const TScreenImage& image) {
  std::vector<TScreenDialog> dialogs;
  for (const TBox& bar : CaptionRegions(image)) {
    const int barWidth = bar.Right - bar.Left + 1;
    const int barHeight = bar.Bottom - bar.Top + 1;
    if (barWidth < kMinBarWidth || barHeight < kMinBarHeight || barHeight > kMaxBarHeight) continue;
    // Mostly filled: a band, not the outline of a focused control.
    if (bar.Count * 2 < static_cast<long>(barWidth) * barHeight) continue;

    // The frame's dark outer right edge, and how far down it runs.
    const int middle = (bar.Top + bar.Bottom) / 2;
    int edge = -1;
    // The first dark pixel on the bar's middle row is taken as the outer edge; lighter frame
    // columns before it are stepped over.
    for (int x = bar.Right + 1; x <= bar.Right + kMaxFrameWidth && x < image.Width; ++x) {
      if (IsDark(image.At(x, middle))) {
        edge = x;
        break;
      }
    }
    if (edge < 0) continue;
    int bottom = middle;
    while (bottom + 1 < image.Height && IsDark(image.At(edge, bottom + 1))) ++bottom;
    if (bottom <= bar.Bottom + kMinWhiteBand) continue;

    TScreenDialog dialog;
    // The frame's width on the right is reused for the left and top. With the bar at columns 509
    // to 770 and the edge at 773 it is 3, so Left is 506 and the width 268. At the screen's border
    // the result is held at 0.
    const int frame = edge - bar.Right;
    dialog.Left = std::max(0, bar.Left - frame);
    dialog.Top = std::max(0, bar.Top - frame);
    dialog.Right = edge;
    dialog.Bottom = bottom;

    // The white bands between the bar and the bottom edge, and the ink inside them.
    int run = 0;
    int ink = 0;
    // Closes the current band. A run of 22 rows becomes an edit row and also competes for
    // TallestWhite; runs of 8 or 120 rows only do the latter, and their ink is dropped. With no
    // band open it changes nothing, so every row that is not white may call it.
    auto endBand = [&] {
      if (run >= kMinEditRow && run <= kMaxEditRow) dialog.EditInk.push_back(ink);
      if (run >= kMinWhiteBand) dialog.TallestWhite = std::max(dialog.TallestWhite, run);
      run = 0;
      ink = 0;
    };
    for (int y = bar.Bottom + 1; y < bottom; ++y) {
      int white = 0;
      int first = -1;
      int last = -1;
      for (int x = bar.Left; x <= bar.Right; ++x) {
        if (!IsWhite(image.At(x, y))) continue;
        ++white;
        if (first < 0) first = x;
        last = x;
      }
      // 30% in whole numbers: a bar 262 wide needs 79 white pixels, as 780 is below 786. Since the
      // bar is at least 100 wide, a row that passes has first and last set.
      if (white * 10 < barWidth * 3) {
        endBand();
        continue;
      }
      ++run;
      for (int x = first; x <= last; ++x) ink += IsInk(image.At(x, y)) ? 1 : 0;
    }
    // A band that reaches the last scanned row has no later row to close it.
    endBand();

    // A dialog with exactly one edit row stays Other, even with a tall list in it.
    if (dialog.EditRows() >= 2) {
      dialog.Kind = TDialogKind::Login;
    } else if (dialog.EditRows() == 0 && dialog.TallestWhite >= kMinList) {
      dialog.Kind = TDialogKind::DesktopChoice;
    }
    dialogs.push_back(dialog);
  }
  std::sort(dialogs.begin(), dialogs.end(),
            [](const TScreenDialog& a, const TScreenDialog& b) { return a.Top < b.Top; });
  return dialogs;
}

// The same flood fill as CaptionRegions, on white pixels. Only the bounding box is measured, so a
// region with large holes still counts as a panel.
std::vector<TScreenBox> FindWhitePanels(const TScreenImage& image, int minWidth, int minHeight) {
  const int w = image.Width;
  const int h = image.Height;
  std::vector<std::uint8_t> seen(image.Pixels.size(), 0);
  std::vector<int> stack;
  std::vector<TScreenBox> panels;
  for (int start = 0; start < w * h; ++start) {
    if (seen[start] || !IsWhite(image.Pixels[start])) continue;
    TScreenBox box{start % w, start / w, start % w, start / w};
    seen[start] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int x = at % w;
      const int y = at / w;
      box.Left = std::min(box.Left, x);
      box.Right = std::max(box.Right, x);
      box.Top = std::min(box.Top, y);
      box.Bottom = std::max(box.Bottom, y);
      const int next[4] = {x > 0 ? at - 1 : -1, x + 1 < w ? at + 1 : -1, y > 0 ? at - w : -1,
                           y + 1 < h ? at + w : -1};
      for (int n : next) {
        if (n >= 0 && !seen[n] && IsWhite(image.Pixels[n])) {
          seen[n] = 1;
          stack.push_back(n);
        }
      }
    }
    if (box.Width() >= minWidth && box.Height() >= minHeight) panels.push_back(box);
  }
  std::sort(panels.begin(), panels.end(),
            [](const TScreenBox& a, const TScreenBox& b) { return a.Left < b.Left; });
  return panels;
}

std::vector<TTextLine> ReadTextLines(const TScreenImage& image, const TScreenBox& box) {
  // Stricter than IsInk: a grey of 112 counts as ink in an edit row but not here.
  const auto isInk = [](std::uint32_t p) { return std::max({Red(p), Green(p), Blue(p)}) <= 100; };
  // The box is clipped to the image; one wholly outside leaves an empty range and gives no lines.
  const int left = std::max(0, box.Left);
  const int right = std::min(image.Width - 1, box.Right);
  const int top = std::max(0, box.Top);
  const int bottom = std::min(image.Height - 1, box.Bottom);
  std::vector<TTextLine> lines;
  auto rowHasInk = [&](int y) {
    for (int x = left; x <= right; ++x) {
      if (isInk(image.At(x, y))) return true;
    }
    return false;
  };
  for (int y = top; y <= bottom; ++y) {
    if (!rowHasInk(y)) continue;
    TTextLine line;
    // The row search below moves y itself to the line's last row, so the outer loop resumes just
    // after it.
    line.Top = y;
    while (y + 1 <= bottom && rowHasInk(y + 1)) ++y;
    line.Bottom = y;
    // Thinner ink is a line drawn (a frame's edge), not text.
    if (line.Bottom - line.Top + 1 < kMinTextHeight) continue;
    line.Left = -1;
    // Starting at a full gap makes the first ink column open a word. Ink at columns 5 to 8, 11 and
    // 15 gives two words: the gap of 2 joins, the gap of 3 parts.
    int gap = kWordGap;  // blank columns since the last ink
    for (int x = left; x <= right; ++x) {
      bool ink = false;
      for (int r = line.Top; r <= line.Bottom && !ink; ++r) ink = isInk(image.At(x, r));
      if (!ink) {
        ++gap;
        continue;
      }
      if (line.Left < 0) line.Left = x;
      if (gap >= kWordGap) ++line.Words;
      gap = 0;
    }
    lines.push_back(line);
  }
  return lines;
}

std::string DescribeDialogs(const std::vector<TScreenDialog>& dialogs) {
  if (dialogs.empty()) return "no dialog";
  std::ostringstream text;
  for (const TScreenDialog& d : dialogs) {
    if (text.tellp() > 0) text << "\n";
    text << KindName(d.Kind) << " " << d.Width() << "x" << d.Height() << " at (" << d.Left << ", "
         << d.Top << "), " << d.EditRows() << " edit rows (ink";
    for (int ink : d.EditInk) text << " " << ink;
    text << "), tallest white band " << d.TallestWhite;
  }
  return text.str();
}

bool SaveScreenPng(const TScreenImage& image, const std::string& file) {
  if (image.Width <= 0 || image.Height <= 0) return false;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.Width, image.Height),
      cairo_surface_destroy);
  // Cairo reports failure through the surface's status, not a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < image.Height; ++y) {
    // Copied row by row because the stride may be wider than Width * 4. RGB24 keeps a pixel in 32
    // bits laid out as in Pixels, which must hold Width * Height entries.
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                image.Pixels.data() + static_cast<std::size_t>(y) * image.Width,
                static_cast<std::size_t>(image.Width) * 4);
  }
  // Tells Cairo that the pixels were changed behind its back; it pairs with the flush before the
  // direct writes.
  cairo_surface_mark_dirty(surface.get());
  return cairo_surface_write_to_png(surface.get(), file.c_str()) == CAIRO_STATUS_SUCCESS;
}

TScreenImage LoadScreenPng(const std::string& file) {
  TScreenImage image;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> loaded(
      cairo_image_surface_create_from_png(file.c_str()), cairo_surface_destroy);
  if (cairo_surface_status(loaded.get()) != CAIRO_STATUS_SUCCESS) return image;
  const cairo_format_t format = cairo_image_surface_get_format(loaded.get());
  // Only these two formats have the 32-bit pixels read below. The size is set after this check, so
  // a refused file leaves Width at 0.
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return image;
  image.Width = cairo_image_surface_get_width(loaded.get());
  image.Height = cairo_image_surface_get_height(loaded.get());
  image.Pixels.resize(static_cast<std::size_t>(image.Width) * image.Height);
  const unsigned char* data = cairo_image_surface_get_data(loaded.get());
  const int stride = cairo_image_surface_get_stride(loaded.get());
  for (int y = 0; y < image.Height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < image.Width; ++x) {
      // Drops the top byte, which is alpha in ARGB32 and undefined in RGB24, to keep pixels as
      // 0x00RRGGBB.
      image.Pixels[static_cast<std::size_t>(y) * image.Width + x] = row[x] & 0xFFFFFF;
    }
  }
  return image;
}

}  // namespace kr::test
