// Drawing read reports: every element becomes a report item of ui/reports (a label when it has a
// text or an image) and is painted by the item's own painting, so a print looks as the designer's
// sheet does. Items paint at one canvas pixel per page unit; the pages are painted in tiles of
// that resolution and laid onto a cairo context in page units (72/254 pt a unit in the PDF).
#pragma once

#include <string>

#include "tools/listavo/krp_file.h"

typedef struct _cairo cairo_t;

namespace kr::listavo {

// Builds the items of every page once and drops them again: an element that the items refuse
// (an image cell that does not read) raises EKrpError with its line. Nothing is drawn.
void CheckReport(const TKrpReport& report);

// Paints one page onto the context, whose user space must be page units with the sheet's
// top-left corner at (0, 0). Only the tiles that meet the context's clip are painted; the sheet
// is white. With printdate, the report date goes to the bottom margin, at the right.
void DrawPage(const TKrpPage& page, const std::string& date, cairo_t* cr);

// All pages into one PDF, written to a temporary name beside it and renamed over the target at
// the end; a failure leaves no file and raises plat::Exception.
void WritePdf(const TKrpReport& report, const std::string& fileName);
// Each page as "<prefix>-<n>.png" (n from 1 in file order) at the resolution.
void WritePngs(const TKrpReport& report, const std::string& prefix, int dpi);
constexpr int kMinDpi = 10;
constexpr int kMaxDpi = 1200;
// The largest side of a PNG picture in pixels.
constexpr int kMaxPngSide = 32767;

}  // namespace kr::listavo
