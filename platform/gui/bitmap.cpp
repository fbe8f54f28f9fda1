/*
 * Keeps a bitmap's pixels in a cairo RGB24 surface and, for pf24bit, a second copy in packed rows
 * that is built when rows are asked for. Two flags tell which copy is ahead: ScanLine marks the
 * rows, canvas drawing marks the surface through MarkSurfaceWritten, and the two Sync methods copy
 * across and clear the flag. A pf32bit bitmap has one copy, and directAccess_ just remembers to
 * tell cairo of writes made behind its back. A change of size replaces the surface and binds the
 * canvas again, so row and surface pointers taken earlier are stale.
 */
#include "platform/gui/bitmap.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/exception.h"
#include "platform/gui/canvas.h"

namespace kr::plat {

namespace {

// Offsets into the pixels still need more than 32 bits within this limit: 20000 by 30000 pixels
// are 2.4 billion bytes.
constexpr std::int32_t kMaxSide = 32768;

// Width 5 has 15 bytes of pixels: 15 + 3 = 18, cut to the multiple of 4 below, gives 16.
std::int32_t PackedRowBytes(std::int32_t width) { return (width * 3 + 3) & ~3; }

}  // namespace

TBitmap::TBitmap() = default;

// The format goes first: an unsupported one raises before a surface exists, and the destructor
// does not run for a constructor that throws.
TBitmap::TBitmap(std::int32_t width, std::int32_t height, TPixelFormat format) {
  SetPixelFormat(format);
  SetSize(width, height);
}

TBitmap::~TBitmap() {
  canvas_.reset();
  if (surface_) cairo_surface_destroy(surface_);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == pfDevice) format = pf32bit;
  if (format != pf24bit && format != pf32bit) throw Exception("Unsupported pixel format");
  if (format == format_) return;
  // Must run while format_ is still pf24bit, because SyncToSurface does nothing for another format
  // and the pending row writes would be lost.
  SyncToSurface();
  format_ = format;
  packed_.clear();
  packedNewer_ = surfaceNewer_ = false;
  if (format_ == pf24bit) surfaceNewer_ = true;  // rows made from the surface when asked
}

void TBitmap::SetSize(std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
    throw Exception("Invalid bitmap size");
  // A fresh bitmap is already 0 by 0, so the test for a surface lets SetSize(0, 0) create one;
  // Canvas depends on that.
  if (width == width_ && height == height_ && surface_) return;
  SyncToSurface();
  // Made before the old surface is released, so a failed allocation leaves size and pixels as they
  // were.
  cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(fresh) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(fresh);
    throw std::bad_alloc();
  }
  // New image surfaces are zero-filled; copy the common part over.
  if (surface_) {
    cairo_surface_flush(surface_);
    const std::uint8_t* from = cairo_image_surface_get_data(surface_);
    const std::int32_t fromStride = cairo_image_surface_get_stride(surface_);
    std::uint8_t* to = cairo_image_surface_get_data(fresh);
    const std::int32_t toStride = cairo_image_surface_get_stride(fresh);
    const std::int32_t w = std::min(width, width_), h = std::min(height, height_);
    for (std::int32_t y = 0; y < h; ++y)
      std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toStride,
                  from + static_cast<std::ptrdiff_t>(y) * fromStride, static_cast<std::size_t>(w) * 4);
    cairo_surface_mark_dirty(fresh);
  }
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = fresh;
  width_ = width;
  height_ = height;
  // The rows have the old width; emptied, they are rebuilt from the new surface by the next
  // SyncToPacked.
  packed_.clear();
  packedNewer_ = false;
  surfaceNewer_ = format_ == pf24bit;
  directAccess_ = false;
  if (canvas_) canvas_->Bind(surface_, {0, 0}, {0, 0, width_, height_});
}

void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  source.SyncToSurface();
  SetPixelFormat(source.format_);
  // Going through 0 by 0 drops the old pixels, so the next call has no common part to copy.
  SetSize(0, 0);
  SetSize(source.width_, source.height_);
  if (Empty()) return;
  cairo_surface_flush(source.surface_);
  const std::uint8_t* from = cairo_image_surface_get_data(source.surface_);
  std::uint8_t* to = cairo_image_surface_get_data(surface_);
  // Equal width and surface format give equal strides, so one block copy covers the rows.
  std::memcpy(to, from,
              static_cast<std::size_t>(cairo_image_surface_get_stride(surface_)) * height_);
  cairo_surface_mark_dirty(surface_);
  MarkSurfaceWritten();
}

std::int32_t TBitmap::RowBytes() const {
  return format_ == pf24bit ? PackedRowBytes(width_) : width_ * 4;
}

std::uint8_t* TBitmap::ScanLine(std::int32_t row) {
  if (row < 0 || row >= height_ || width_ == 0) throw Exception("Scan line index out of range");
  if (format_ == pf24bit) {
    SyncToPacked();
    // Set before the caller writes, as nothing reports the end of the writing. The next sync
    // clears it, so later writes need a new ScanLine call.
    packedNewer_ = true;
    return packed_.data() + static_cast<std::ptrdiff_t>(row) * PackedRowBytes(width_);
  }
  cairo_surface_flush(surface_);
  directAccess_ = true;
  return cairo_image_surface_get_data(surface_) +
         static_cast<std::ptrdiff_t>(row) * cairo_image_surface_get_stride(surface_);
}

// Leaves packedNewer_ and directAccess_ alone, so reading causes no copy back to the surface.
const std::uint8_t* TBitmap::ScanLine(std::int32_t row) const {
  if (row < 0 || row >= height_ || width_ == 0) throw Exception("Scan line index out of range");
  if (format_ == pf24bit) {
    SyncToPacked();
    return packed_.data() + static_cast<std::ptrdiff_t>(row) * PackedRowBytes(width_);
  }
  cairo_surface_flush(surface_);
  return cairo_image_surface_get_data(surface_) +
         static_cast<std::ptrdiff_t>(row) * cairo_image_surface_get_stride(surface_);
}

TCanvas& TBitmap::Canvas() {
  // Without a surface, drawing would raise in RequireSurface.
  if (!surface_) SetSize(width_, height_);  // an empty bitmap's canvas draws nothing
  if (!canvas_) {
    canvas_ = std::make_unique<TCanvas>();
    canvas_->owner_ = this;
    if (surface_) canvas_->Bind(surface_, {0, 0}, {0, 0, width_, height_});
  }
  return *canvas_;
}

cairo_surface_t* TBitmap::Surface() const {
  SyncToSurface();
  if (directAccess_ && surface_) {
    cairo_surface_mark_dirty(surface_);
    directAccess_ = false;
  }
  return surface_;
}

void TBitmap::SyncToSurface() const {
  if (format_ != pf24bit || !packedNewer_ || !surface_) return;
  cairo_surface_flush(surface_);
  std::uint8_t* data = cairo_image_surface_get_data(surface_);
  const std::int32_t stride = cairo_image_surface_get_stride(surface_);
  const std::int32_t rowBytes = PackedRowBytes(width_);
  for (std::int32_t y = 0; y < height_; ++y) {
    const std::uint8_t* from = packed_.data() + static_cast<std::ptrdiff_t>(y) * rowBytes;
    std::uint8_t* to = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (std::int32_t x = 0; x < width_; ++x) {
      to[4 * x] = from[3 * x];
      to[4 * x + 1] = from[3 * x + 1];
      to[4 * x + 2] = from[3 * x + 2];
      // Packed rows carry no alpha, so copied pixels become opaque.
      to[4 * x + 3] = 0xFF;
    }
  }
  cairo_surface_mark_dirty(surface_);
  packedNewer_ = false;
}

void TBitmap::SyncToPacked() const {
  if (format_ != pf24bit) return;
  const std::int32_t rowBytes = PackedRowBytes(width_);
  // Sizes differ on the first call after SetSize or SetPixelFormat emptied the rows; the new zeros
  // then have to be filled from the surface.
  if (packed_.size() != static_cast<std::size_t>(rowBytes) * height_) {
    packed_.assign(static_cast<std::size_t>(rowBytes) * height_, 0);
    surfaceNewer_ = true;
  }
  if (!surfaceNewer_ || !surface_) return;
  cairo_surface_flush(surface_);
  const std::uint8_t* data = cairo_image_surface_get_data(surface_);
  const std::int32_t stride = cairo_image_surface_get_stride(surface_);
  for (std::int32_t y = 0; y < height_; ++y) {
    const std::uint8_t* from = data + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint8_t* to = packed_.data() + static_cast<std::ptrdiff_t>(y) * rowBytes;
    for (std::int32_t x = 0; x < width_; ++x) {
      to[3 * x] = from[4 * x];
      to[3 * x + 1] = from[4 * x + 1];
      to[3 * x + 2] = from[4 * x + 2];
    }
  }
  surfaceNewer_ = false;
}

void TBitmap::MarkSurfaceWritten() const {
  if (format_ == pf24bit) surfaceNewer_ = true;
}

}  // namespace kr::plat
