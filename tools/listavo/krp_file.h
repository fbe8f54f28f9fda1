// The reader of page-report files: the text the report dump writes (ui/reports/report_dump.h),
// plain or "KRZL" and a zlib stream, turned into pages and element trees.
//
// The file comes from outside: every bound below is checked, and a malformed or out-of-bounds
// line raises EKrpError with its line number before anything is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"
#include "platform/gui/types.h"

namespace kr::listavo {

// Bounds of what a file may hold.
constexpr std::size_t kMaxFileText = 256u << 20;   // bytes of (expanded) text
constexpr std::size_t kMaxLineLength = 20u << 20;  // an image of the largest cell as hex, and more
constexpr int kMaxDepth = 64;                      // element nesting levels
constexpr int kMaxPages = 10000;
constexpr std::size_t kMaxElements = 1000000;      // in the whole file
// On one page: its items are all alive while the page is drawn.
constexpr std::size_t kMaxPageElements = 100000;
constexpr std::size_t kMaxTextLength = 1u << 20;   // an element's text, unescaped
constexpr std::size_t kMaxNameLength = 4096;       // the report name, a font name, the date
constexpr std::int32_t kMaxCoord = 1 << 29;        // the report page's coordinate bound
// The largest sheet side: 200 inches, the largest page a PDF may have.
constexpr std::int32_t kMaxPageSide = 50800;
constexpr std::int32_t kMaxFontSize = 1000;        // points
constexpr std::int32_t kMaxFrameWidth = 1000;      // page units

struct TKrpElement {
  int Line = 0;        // where it stands in the file
  plat::TRect Rect{};  // relative to the parent element (to the sheet at the top)
  bool HasBackground = false;
  plat::TColor Background = 0;
  bool HasFrame = false;
  std::int32_t FrameWidth = 0;
  std::int32_t FrameStyle = 0;
  std::int32_t FrameSides = 0;
  plat::TColor FrameColor = 0;
  bool HasText = false;
  std::string Text;  // unescaped, code page 1251
  std::int32_t TextLayout = 0;
  std::string FontName;
  std::int32_t FontSize = 0;
  std::int32_t FontStyle = 0;
  plat::TColor FontColor = 0;
  plat::TRect Margins{};
  bool HasImage = false;
  std::vector<std::uint8_t> ImageCell;  // the whole image cell, header included
  std::int32_t ImageStyle = 0;
  std::vector<std::unique_ptr<TKrpElement>> Children;
};

struct TKrpPage {
  std::int32_t Number = 0;
  plat::TSize Size{};
  plat::TRect PrintRect{};
  std::int32_t Align = 0;
  bool PrintDate = false;
  std::vector<std::unique_ptr<TKrpElement>> Elements;
};

struct TKrpReport {
  std::string Name;
  std::string Date;
  std::vector<TKrpPage> Pages;
};

// A refused file: the message names the line (0 for the file as a whole).
class EKrpError : public plat::Exception {
 public:
  EKrpError(int line, const std::string& what);
  int Line() const { return FLine; }

 private:
  int FLine;
};

// Reads a whole file's bytes: "KRZL" and a zlib stream, or the plain text.
TKrpReport ReadKrp(std::string_view bytes);
// Reads the file; a file that cannot be read raises EKrpError with line 0.
TKrpReport ReadKrpFile(const std::string& fileName);

}  // namespace kr::listavo
