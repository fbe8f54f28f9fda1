/*
 * Turns parsed pages into trees of report items and has those items paint themselves into white
 * image tiles, which are then composited onto a cairo context. The PDF and PNG writers differ in
 * the surface and the scale they set up; both then hand each page to the same tile painter. Items
 * are built afresh for every page and reused for all its tiles, with their pixel rectangles
 * rewritten for each tile. The check pass goes through the same building step as drawing, so an
 * element it accepts is built the same way later.
 */
#include "tools/listavo/krp_draw.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/cells/cell.h"
#include "platform/gui/canvas.h"
#include "ui/controls/text_container.h"
#include "ui/reports/report_items.h"

namespace kr::listavo {

namespace {

// Tiles are painted this many page units (pixels) square.
constexpr std::int32_t kTile = 1024;
constexpr double kPointsPerUnit = 72.0 / 254.0;

using TItemHolder = std::unique_ptr<TKRReportItem>;

// The order of the roots is the painting order, so a later root lands over an earlier one.
struct TPageItems {
  std::vector<TItemHolder> Roots;
};

// Failures while reading or loading the image leave this function as they are; BuildElement adds
// the line number.
void ApplyElement(const TKrpElement& e, TKRReportItem& item) {
  item.SetBoundsRect(e.Rect);
  item.SetTransparent(!e.HasBackground);
  if (e.HasBackground) item.SetColor(e.Background);
  // Without a frame the width is set to 0 explicitly, so the result does not depend on what a new
  // item starts with.
  item.SetFrameWidth(e.HasFrame ? e.FrameWidth : 0);
  if (e.HasFrame) {
    item.SetFrameStyle(static_cast<TFrameStyle>(e.FrameStyle));
    item.SetFrameSides(static_cast<TSkinBoxSides>(e.FrameSides));
    item.SetFrameColor(e.FrameColor);
  }
  // BuildElement makes a label whenever there is text or an image, so a plain item that stops here
  // has neither to apply.
  auto* label = dynamic_cast<TKRCustomReportLabel*>(&item);
  if (!label) return;
  TKRTextContainer& text = *label->TextContainer();
  if (e.HasText) {
    plat::TFont& font = *text.Font();
    font.SetName(e.FontName);
    font.SetSize(e.FontSize);
    font.SetStyle(plat::TFontStyles::FromBits(static_cast<std::uint8_t>(e.FontStyle)));
    font.SetColor(e.FontColor);
    text.SetTextStyle(static_cast<TTextStyle>(e.TextLayout));
    text.SetMargins(e.Margins);
    text.SetText(e.Text);
  } else {
    // A label made for an image alone gets an empty text, whatever a new label starts with.
    text.SetText(std::string());
  }
  if (e.HasImage) {
    TCellHolder cell(ReadCellFromBytes(e.ImageCell.data(), e.ImageCell.size()));
    label->ImageContainer()->SetStyle(static_cast<TKRImageStyle>(e.ImageStyle));
    label->ImageContainer()->LoadImageFromCell(cell.get());
  }
}

// Children are owned by their parent item; the roots by the page's list.
void BuildElement(const TKrpElement& e, TKRReportItem* parent, TPageItems& items) {
  TItemHolder made;
  if (e.HasText || e.HasImage) {
    made = std::make_unique<TKRCustomReportLabel>();
  } else {
    made = std::make_unique<TKRReportItem>();
  }
  TKRReportItem* item = made.get();
  try {
    ApplyElement(e, *item);
  } catch (const EKrpError&) {
    throw;
  } catch (const std::exception& error) {
    throw EKrpError(e.Line, std::string("the element cannot be drawn: ") + error.what());
  }
  if (parent) {
    item->SetParentObject(parent);
    // The parent owns the item from here on; if the holder kept it too, it would be deleted twice.
    made.release();
  } else {
    // Moving the holder does not move the item, so the raw pointer stays valid as the parent for
    // the children below.
    items.Roots.push_back(std::move(made));
  }
  // The recursion is as deep as the element nesting, which the reader limits to kMaxDepth.
  for (const auto& child : e.Children) BuildElement(*child, item, items);
}

TPageItems BuildPage(const TKrpPage& page, const std::string& date) {
  TPageItems items;
  for (const auto& element : page.Elements) BuildElement(*element, nullptr, items);
  if (page.PrintDate && !date.empty()) {
    auto label = std::make_unique<TKRCustomReportLabel>();
    // The print rectangle may reach outside the sheet, so its bottom is clamped first. On a sheet
    // 2970 high, a bottom of 2800 gives a band from 2800 to 2970; a bottom of 3500 gives one of no
    // height at 2970.
    const std::int32_t top = std::clamp(page.PrintRect.Bottom, 0, page.Size.cy);
    label->SetBoundsRect({page.PrintRect.Left, top, page.PrintRect.Right, page.Size.cy});
    TKRTextContainer& text = *label->TextContainer();
    text.Font()->SetSize(8);
    text.SetTextStyle(tsVertAlignCenter | tsHorizAlignRight);
    text.SetText(date);
    // Appended last, so the date is painted over the page's elements.
    items.Roots.push_back(std::move(label));
  }
  return items;
}

// Paints an item before its children, so that children appear on top of it. The pixel rectangle
// set here holds for the given tile only and is replaced on the next one.
void PaintTree(TKRReportItem* item, plat::TCanvas& canvas, plat::TPoint tile,
               const plat::TRect& clip) {
  plat::TRect r = item->GetAbsoluteRect();
  // Shifts sheet coordinates to the tile's and extends the right and bottom by one, so that the
  // end coordinate's pixel is included. In the tile at X 1024, an item from 1000 to 1100 gets -24
  // to 77.
  r = {r.Left - tile.X, r.Top - tile.Y, r.Right - tile.X + 1, r.Bottom - tile.Y + 1};
  item->SetPixelRect(r);
  if (!plat::IntersectRect(item->GetPaintRect(), clip).IsEmpty()) {
    // Each item starts from the tile's clip alone, so a clip left by an earlier item cannot cut
    // it.
    canvas.RemoveClip();
    canvas.ClipToRect(clip);
    item->Paint(canvas, clip);
  }
  // Children are visited even when the parent misses the tile, as a child may reach outside its
  // parent.
  for (int i = 0; i < item->GetChildCount(); ++i) PaintTree(item->GetChild(i), canvas, tile, clip);
}

// cairo's create calls report failure through an error object, not a null pointer. That object
// goes through destroy as well, so callers test the status.
struct TSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using TSurfaceHolder = std::unique_ptr<cairo_surface_t, TSurfaceDeleter>;
struct TContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using TContextHolder = std::unique_ptr<cairo_t, TContextDeleter>;

}  // namespace

void CheckReport(const TKrpReport& report) {
  // The items of one page are dropped before those of the next are built, so memory holds one
  // page's items at a time.
  for (const TKrpPage& page : report.Pages) BuildPage(page, report.Date);
}

void DrawPage(const TKrpPage& page, const std::string& date, cairo_t* cr) {
  TPageItems items = BuildPage(page, date);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The extents come back in user space, that is in page units, whatever scale the caller has set.
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  // The clip is rounded outwards and kept on the sheet: a left edge of 1023.4 becomes 1023, a
  // right edge of 1023.4 becomes 1024.
  const auto floorTo = [](double v, std::int32_t high) {
    return static_cast<std::int32_t>(std::clamp(std::floor(v), 0.0, static_cast<double>(high)));
  };
  const auto ceilTo = [](double v, std::int32_t high) {
    return static_cast<std::int32_t>(std::clamp(std::ceil(v), 0.0, static_cast<double>(high)));
  };
  const std::int32_t left = floorTo(x1, page.Size.cx), top = floorTo(y1, page.Size.cy);
  const std::int32_t right = ceilTo(x2, page.Size.cx), bottom = ceilTo(y2, page.Size.cy);
  // A picture at one device pixel per unit takes the tiles' pixels as they are.
  double sx = 1, sy = 0;
  // Maps a step of one unit along x to device pixels. A PNG at 254 dpi gives (1, 0) and counts as
  // exact; the PDF gives about 0.283 and does not.
  cairo_user_to_device_distance(cr, &sx, &sy);
  const bool exact = std::abs(sx - 1.0) < 1e-9 && std::abs(sy) < 1e-9;
  // Rounding down to a multiple of kTile keeps the grid in the same place for any clip: a top of
  // 1500 starts at 1024.
  for (std::int32_t ty = top - (top % kTile); ty < bottom; ty += kTile) {
    for (std::int32_t tx = left - (left % kTile); tx < right; tx += kTile) {
      // The last column and row shrink to the sheet: at a width of 2100 the third tile starts at
      // 2048 and is 52 wide.
      const std::int32_t w = std::min(kTile, page.Size.cx - tx);
      const std::int32_t h = std::min(kTile, page.Size.cy - ty);
      if (w <= 0 || h <= 0) continue;
      TSurfaceHolder tile(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
      if (cairo_surface_status(tile.get()) != CAIRO_STATUS_SUCCESS) {
        throw plat::Exception("out of memory for a page tile");
      }
      {
        // A new image surface is black in this format, so the paper has to be painted first.
        TContextHolder white(cairo_create(tile.get()));
        cairo_set_source_rgb(white.get(), 1, 1, 1);
        cairo_paint(white.get());
      }
      // The canvas may change the pixels behind cairo's back: pending drawing is flushed before,
      // and the surface is marked dirty once the canvas is gone.
      cairo_surface_flush(tile.get());
      {
        plat::TCanvas canvas(tile.get(), {0, 0}, {0, 0, w, h});
        const plat::TRect clip{0, 0, w, h};
        for (const TItemHolder& root : items.Roots) PaintTree(root.get(), canvas, {tx, ty}, clip);
      }
      cairo_surface_mark_dirty(tile.get());
      // Clips only ever shrink by intersection. Without the restore, the second tile would be
      // clipped to the first one's area and vanish.
      cairo_save(cr);
      cairo_rectangle(cr, tx, ty, w, h);
      cairo_clip(cr);
      cairo_set_source_surface(cr, tile.get(), tx, ty);
      // Filter and extend belong to the pattern that setting the source has just created, so they
      // are set again for each tile.
      cairo_pattern_set_filter(cairo_get_source(cr), exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
      // A scaled tile samples past its edge: its own edge pixels, not the transparent outside,
      // or every seam between tiles shows as a grey line.
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_paint(cr);
      cairo_restore(cr);
    }
  }
}

void WritePdf(const TKrpReport& report, const std::string& fileName) {
  // The process number keeps two viewers writing the same target apart, and the shared directory
  // lets the rename replace the target in one step.
  const std::string temporary = fileName + ".tmp" + std::to_string(::getpid());
  try {
    {
      // Needs at least one page, which ReadKrp guarantees by refusing a report without pages.
      const TKrpPage& first = report.Pages.front();
      TSurfaceHolder pdf(cairo_pdf_surface_create(temporary.c_str(),
                                                  first.Size.cx * kPointsPerUnit,
                                                  first.Size.cy * kPointsPerUnit));
      if (cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS) {
        throw plat::Exception("cannot create " + temporary);
      }
      for (const TKrpPage& page : report.Pages) {
        // Pages may differ in size, and cairo wants the size set before anything is drawn on the
        // page.
        cairo_pdf_surface_set_size(pdf.get(), page.Size.cx * kPointsPerUnit,
                                   page.Size.cy * kPointsPerUnit);
        // A new context for each page starts without the previous page's scale and clip.
        TContextHolder cr(cairo_create(pdf.get()));
        cairo_scale(cr.get(), kPointsPerUnit, kPointsPerUnit);
        cairo_rectangle(cr.get(), 0, 0, page.Size.cx, page.Size.cy);
        cairo_clip(cr.get());
        DrawPage(page, report.Date, cr.get());
        cairo_show_page(cr.get());
        // A cairo context keeps its first error, so one test here covers all calls made on it for
        // the page.
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
          throw plat::Exception(std::string("drawing failed: ") +
                                cairo_status_to_string(cairo_status(cr.get())));
        }
      }
      // The rest of the file is written out by the finish, so an error such as a full disk may
      // show only in the status after it.
      cairo_surface_finish(pdf.get());
      if (cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS) {
        throw plat::Exception("cannot write " + fileName + ": " +
                              cairo_status_to_string(cairo_surface_status(pdf.get())));
      }
    }
    if (std::rename(temporary.c_str(), fileName.c_str()) != 0) {
      throw plat::Exception("cannot write " + fileName);
    }
  } catch (...) {
    // The target is untouched until the rename, so after a failure only the temporary file needs
    // removing.
    std::remove(temporary.c_str());
    throw;
  }
}

void WritePngs(const TKrpReport& report, const std::string& prefix, int dpi) {
  // At 96 dpi the scale is about 0.378, and 2100 units give 793.7, rounded up to 794 pixels.
  const double scale = dpi / 254.0;
  int index = 0;
  for (const TKrpPage& page : report.Pages) {
    ++index;
    const double w = std::ceil(page.Size.cx * scale), h = std::ceil(page.Size.cy * scale);
    // Compared as doubles, before the sizes are narrowed to int. Pages written before an oversized
    // one stay on disk.
    if (w > kMaxPngSide || h > kMaxPngSide) {
      throw plat::Exception("page " + std::to_string(index) + " is too large for a picture at " +
                            std::to_string(dpi) + " dpi");
    }
    TSurfaceHolder png(cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, static_cast<int>(w)),
                                                  std::max(1, static_cast<int>(h))));
    if (cairo_surface_status(png.get()) != CAIRO_STATUS_SUCCESS) {
      throw plat::Exception("out of memory for page " + std::to_string(index));
    }
    {
      TContextHolder cr(cairo_create(png.get()));
      // White paper under the tiles: where two scaled tiles share a pixel, each covers part of
      // it, and the rest shows what lies beneath.
      cairo_set_source_rgb(cr.get(), 1, 1, 1);
      cairo_paint(cr.get());
      cairo_scale(cr.get(), scale, scale);
      cairo_rectangle(cr.get(), 0, 0, page.Size.cx, page.Size.cy);
      cairo_clip(cr.get());
      DrawPage(page, report.Date, cr.get());
    }
    const std::string name = prefix + "-" + std::to_string(index) + ".png";
    if (cairo_surface_write_to_png(png.get(), name.c_str()) != CAIRO_STATUS_SUCCESS) {
      throw plat::Exception("cannot write " + name);
    }
  }
}

}  // namespace kr::listavo
