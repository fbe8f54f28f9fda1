// Reads arbitrary bytes as a page-report file, as they are (plain, or "KRZL" when they start so)
// and packed as "KRZL" and a zlib stream, and draws every page that reads on a small picture.
// The test face keeps text layout free of the font library.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/compressed_cell.h"
#include "platform/gui/test_font.h"
#include "tools/listavo/krp_draw.h"
#include "tools/listavo/krp_file.h"

using namespace kr;

namespace {

void ReadAndDraw(std::string_view bytes, cairo_surface_t* surface) {
  listavo::TKrpReport report;
  try {
    report = listavo::ReadKrp(bytes);
    listavo::CheckReport(report);
  } catch (const listavo::EKrpError&) {
    return;
  }
  for (const listavo::TKrpPage& page : report.Pages) {
    cairo_t* cr = cairo_create(surface);
    // One pixel to eight units: a 64 x 48 picture shows a sheet's top-left 512 x 384 units.
    cairo_scale(cr, 0.125, 0.125);
    try {
      listavo::DrawPage(page, report.Date, cr);
    } catch (const std::exception&) {
    }
    cairo_destroy(cr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plat::UseTestFont(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 48);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ReadAndDraw(bytes, surface);
  if (size < (1 << 16)) {
    const std::vector<std::uint8_t> packed = ZCompressBuffer(data, size, 1);
    std::string file = "KRZL";
    file.append(reinterpret_cast<const char*>(packed.data()), packed.size());
    ReadAndDraw(file, surface);
  }
  cairo_surface_destroy(surface);
  return 0;
}
