// Pictures of a real SDL2 window read back for the tests that check what a user sees: the shown
// pixels, a PNG of them for the reader of a failure, the pixels that changed between two, and
// the text written in a rectangle read as the lengths of its words (the fixed-metric test face
// draws every character as one dark block). Header-only: the test programs that include it link
// the window layer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/control.h"
#include "platform/gui/picture_files.h"
#include "platform/gui/sdl_backend.h"

namespace kr::test {

// A window picture as 0x00RRGGBB pixels, rows top to bottom.
struct TWindowShot {
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Pixels;
  std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y * Width + x)]; }
  bool Empty() const { return Pixels.empty(); }
};

// The rectangle of a control in the window (its screen coordinates are the window's).
inline plat::TRect ControlScreenRect(plat::TControl* control) {
  const plat::TPoint origin = control->ClientToScreen({0, 0});
  return {origin.X, origin.Y, origin.X + control->Width(), origin.Y + control->Height()};
}

// What the window shows now, read back from the renderer; empty when it could not be read.
inline TWindowShot ShownShot(plat::TSdlBackend& sdl, int width, int height) {
  TWindowShot shot;
  const std::vector<plat::TColor> colours = sdl.ReadShownPixels({0, 0, width, height});
  if (colours.size() != static_cast<std::size_t>(width * height)) return shot;
  shot.Width = width;
  shot.Height = height;
  for (plat::TColor colour : colours) {
    const auto c = static_cast<std::uint32_t>(colour);
    shot.Pixels.push_back(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  }
  return shot;
}

inline void SaveShotPng(const TWindowShot& shot, const std::string& file) {
  plat::TBitmap bitmap(shot.Width, shot.Height, plat::pf24bit);
  for (int y = 0; y < shot.Height; ++y) {
    for (int x = 0; x < shot.Width; ++x) {
      const std::uint32_t p = shot.At(x, y);
      bitmap.Canvas().SetPixel(x, y, plat::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
  }
  const std::vector<std::uint8_t> bytes = plat::WritePng(bitmap);
  if (FILE* out = std::fopen(file.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
}

// Pixels of the rectangle that differ between two pictures of the same size.
inline int ChangedPixels(const TWindowShot& a, const TWindowShot& b, const plat::TRect& rect) {
  int changed = 0;
  for (int y = std::max(0, rect.Top); y < std::min(a.Height, rect.Bottom); ++y) {
    for (int x = std::max(0, rect.Left); x < std::min(a.Width, rect.Right); ++x) {
      changed += a.At(x, y) != b.At(x, y);
    }
  }
  return changed;
}

// The text written in the rectangle (less `inset` pixels at each edge, to leave a frame out),
// read back as the lengths of its words: every character is one block of ink of its own, and a
// blank is none. Read along the inked pixel row nearest the middle of the text. `ink` tells a
// pixel of the text (x, y in the shot).
inline std::vector<int> ShotWordLengthsBy(const TWindowShot& shot, const plat::TRect& rect,
                                          int inset,
                                          const std::function<bool(int x, int y)>& ink) {
  const int left = std::max(0, rect.Left + inset);
  const int right = std::min(shot.Width, rect.Right - inset);
  std::vector<int> rows;
  for (int y = std::max(0, rect.Top + inset); y < std::min(shot.Height, rect.Bottom - inset); ++y) {
    for (int x = left; x < right; ++x) {
      if (ink(x, y)) {
        rows.push_back(y);
        break;
      }
    }
  }
  std::vector<int> words;
  if (rows.empty()) return words;
  const int y = rows[rows.size() / 2];
  // The runs of ink: one per character.
  std::vector<std::pair<int, int>> runs;
  for (int x = left; x < right; ++x) {
    if (!ink(x, y)) continue;
    if (!runs.empty() && runs.back().second == x) {
      runs.back().second = x + 1;
    } else {
      runs.push_back({x, x + 1});
    }
  }
  // A gap wider than a character's block is a blank between words.
  int block = 0;
  for (const auto& run : runs) block = std::max(block, run.second - run.first);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i == 0 || runs[i].first - runs[i - 1].second > block) words.push_back(0);
    ++words.back();
  }
  return words;
}

// The same for dark text.
inline std::vector<int> ShotWordLengths(const TWindowShot& shot, const plat::TRect& rect,
                                        int inset = 0) {
  return ShotWordLengthsBy(shot, rect, inset, [&](int x, int y) {
    const std::uint32_t p = shot.At(x, y);
    return ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
  });
}

}  // namespace kr::test
