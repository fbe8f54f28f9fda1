// Bitmaps: 24- and 32-bit pixel pictures with row access and a canvas of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gui/graphics_types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kr::plat {

class TCanvas;

// A bitmap keeps its pixels in a 32-bit cairo surface (blue, green, red, alpha per pixel). A
// pf32bit bitmap hands that memory out through ScanLine, alpha byte included; a pf24bit bitmap
// hands out packed rows of 3 bytes per pixel (blue, green, red), each row padded to 4 bytes as a
// Windows DIB, and converts between the two forms when the other side is used next.
// New pixels are 0 (black, alpha 0). Drawing through the canvas makes the pixels it touches
// opaque (alpha 255).
class TBitmap {
 public:
  TBitmap();
  TBitmap(std::int32_t width, std::int32_t height, TPixelFormat format = pf32bit);
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  ~TBitmap();

  // Copies size, format and pixels.
  void Assign(const TBitmap& source);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Keeps the pixels of the common part; new pixels are 0. Sizes above 32768 on a side or
  // negative raise "Invalid bitmap size".
  void SetSize(std::int32_t width, std::int32_t height);
  void SetWidth(std::int32_t width) { SetSize(width, height_); }
  void SetHeight(std::int32_t height) { SetSize(width_, height); }
  TPixelFormat PixelFormat() const { return format_; }
  // pfDevice means pf32bit; other formats raise "Unsupported pixel format".
  void SetPixelFormat(TPixelFormat format);

  // The start of a row of pixels (top row 0); a row outside the bitmap raises
  // "Scan line index out of range". Writing through it is allowed until the next drawing call.
  std::uint8_t* ScanLine(std::int32_t row);
  const std::uint8_t* ScanLine(std::int32_t row) const;
  // Bytes from one row to the next (4 × width for pf32bit, width × 3 rounded up to 4 for
  // pf24bit).
  std::int32_t RowBytes() const;

  // The canvas that draws on this bitmap (made on first use, kept for the bitmap's life).
  TCanvas& Canvas();

  // The surface holding the pixels, up to date (packed 24-bit rows written back first).
  cairo_surface_t* Surface() const;

 private:
  friend class TCanvas;
  friend struct CanvasAccess;
  void SyncToSurface() const;    // pf24bit rows -> surface, when rows are newer
  void SyncToPacked() const;     // surface -> pf24bit rows, when the surface is newer
  void MarkSurfaceWritten() const;

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  TPixelFormat format_ = pf32bit;
  cairo_surface_t* surface_ = nullptr;
  mutable std::vector<std::uint8_t> packed_;  // pf24bit rows
  mutable bool packedNewer_ = false;          // rows hold writes the surface lacks
  mutable bool surfaceNewer_ = false;         // the surface holds writes the rows lack
  mutable bool directAccess_ = false;         // pf32bit: rows were handed out
  std::unique_ptr<TCanvas> canvas_;
};

}  // namespace kr::plat
