/*
 * Reads a report strictly, line by line, into pages that own trees of elements. Raw bytes are
 * expanded if compressed, then split into lines whose indentation gives the nesting level and
 * whose body goes to a parser with a fixed field order. A stack of the currently open elements
 * links each new element to its parent, and a parallel stack of sheet positions lets nested
 * offsets be checked as sums. Any departure from the format ends the reading with an exception, so
 * callers never receive a partial report.
 */
#include "tools/listavo/krp_file.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/cells/compressed_cell.h"

namespace kr::listavo {

EKrpError::EKrpError(int line, const std::string& what)
    : plat::Exception(line > 0 ? "line " + std::to_string(line) + ": " + what : what),
      FLine(line) {}

namespace {

// Gives -1 for anything but a hex digit; callers must test for it before combining digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one line's fields from left to right; every miss raises with the line's number.
class TLineParser {
 public:
  // Only a view of the line is kept, so the text must outlive the parser.
  TLineParser(std::string_view text, int line) : FText(text), FLine(line) {}

  [[noreturn]] void Fail(const std::string& what) const { throw EKrpError(FLine, what); }
  bool AtEnd() const { return FPos >= FText.size(); }
  // On a mismatch the position stays where it was, which lets ParseElement probe for optional
  // fields. Near the end of the line the substring is merely shorter and does not match.
  bool Take(std::string_view literal) {
    if (FText.substr(FPos, literal.size()) != literal) return false;
    FPos += literal.size();
    return true;
  }
  void Expect(std::string_view literal) {
    if (!Take(literal)) Fail("\"" + std::string(literal) + "\" expected");
  }
  std::int64_t Number(const char* what) {
    std::int64_t value = 0;
    const char* begin = FText.data() + FPos;
    const char* end = FText.data() + FText.size();
    // Accepts a minus sign but no plus sign or leading blank, and stops at the first character
    // that is not a digit: "12,5" gives 12 and leaves ",5". A value too big for 64 bits fails here
    // as well.
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin) Fail(std::string("a number expected for ") + what);
    FPos += static_cast<std::size_t>(ptr - begin);
    return value;
  }
  // The range is tested on the 64-bit value, so 5000000000 is refused instead of wrapping when
  // narrowed. The limits passed in must themselves fit 32 bits.
  std::int32_t Bounded(const char* what, std::int64_t low, std::int64_t high) {
    const std::int64_t value = Number(what);
    if (value < low || value > high) {
      Fail(std::string(what) + " " + std::to_string(value) + " out of range " +
           std::to_string(low) + ".." + std::to_string(high));
    }
    return static_cast<std::int32_t>(value);
  }
  // Each coordinate is checked for range alone; the order of left and right, or of top and bottom,
  // is not tested.
  plat::TRect Rect(const char* what) {
    plat::TRect r;
    r.Left = Bounded(what, -kMaxCoord, kMaxCoord);
    Expect(",");
    r.Top = Bounded(what, -kMaxCoord, kMaxCoord);
    Expect(",");
    r.Right = Bounded(what, -kMaxCoord, kMaxCoord);
    Expect(",");
    r.Bottom = Bounded(what, -kMaxCoord, kMaxCoord);
    return r;
  }
  // "$" and six hex digits, blue first: the colour value as stored.
  plat::TColor Color() {
    Expect("$");
    // Tested up front so that the loop can index six characters without passing the end of the
    // line.
    if (FText.size() - FPos < 6) Fail("a colour of six hex digits expected");
    std::uint32_t value = 0;
    for (int i = 0; i < 6; ++i) {
      const int digit = HexValue(FText[FPos++]);
      if (digit < 0) Fail("a colour of six hex digits expected");
      // Each digit shifts the earlier ones up by four bits: "$0000FF" gives 255, which is pure red
      // as blue comes first.
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return static_cast<plat::TColor>(value);
  }
  // A quoted text up to the next double quote. With `escaped` every backslash starts two hex
  // digits; without, only the escapes the writer makes of line breaks and quotes are read back
  // and any other backslash stays as it is.
  std::string Quoted(bool escaped, std::size_t limit, const char* what) {
    Expect("\"");
    // The first double quote ends the text, even after a backslash, so a quote inside must be
    // written as \22.
    const std::size_t end = FText.find('"', FPos);
    if (end == std::string_view::npos) Fail(std::string("unterminated ") + what);
    const std::string_view raw = FText.substr(FPos, end - FPos);
    FPos = end + 1;
    std::string result;
    // Capped by the limit, so an overlong text does not reserve memory for its full length before
    // it is refused.
    result.reserve(std::min(raw.size(), limit));
    for (std::size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      if (c == '\\') {
        // A digit that would lie past the closing quote counts as missing, so a backslash at the
        // very end is never read beyond.
        const int high = i + 1 < raw.size() ? HexValue(raw[i + 1]) : -1;
        const int low = i + 2 < raw.size() ? HexValue(raw[i + 2]) : -1;
        const int code = high >= 0 && low >= 0 ? high * 16 + low : -1;
        // With `escaped`, \41 becomes "A". Without it, \0A becomes a line break and \22 a quote,
        // but \41 stays as three characters, since 65 is neither below 32 nor a quote.
        if (code >= 0 && (escaped || code < 32 || code == '"')) {
          c = static_cast<char>(code);
          // Skips the two digits; the loop's own step passes the backslash.
          i += 2;
        } else if (escaped) {
          Fail(std::string("a bad escape in ") + what);
        }
      }
      // The limit counts characters after unescaping, and a text of exactly that length is
      // accepted.
      if (result.size() >= limit) Fail(std::string(what) + " too long");
      result += c;
    }
    return result;
  }
  // Turns pairs of digits into bytes: "0aFF" gives 10 and 255. An empty body gives no bytes and is
  // no error at this point.
  std::vector<std::uint8_t> HexBody() {
    Expect("\"");
    const std::size_t end = FText.find('"', FPos);
    if (end == std::string_view::npos) Fail("unterminated image body");
    const std::string_view raw = FText.substr(FPos, end - FPos);
    FPos = end + 1;
    // An even length also guarantees that the second digit of each pair exists in the loop below.
    if (raw.size() % 2 != 0) Fail("an image body of an odd number of digits");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(raw.size() / 2);
    for (std::size_t i = 0; i < raw.size(); i += 2) {
      const int high = HexValue(raw[i]), low = HexValue(raw[i + 1]);
      if (high < 0 || low < 0) Fail("an image body with a character that is not a hex digit");
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
  }

 private:
  std::string_view FText;
  // Never passes the length of the text, so taking a substring from it cannot throw.
  std::size_t FPos = 0;
  int FLine;
};

void ParseReport(TLineParser& p, TKrpReport& report) {
  p.Expect("report name=");
  report.Name = p.Quoted(true, kMaxNameLength, "the report name");
  // The literals carry the single blank between fields, so a doubled or missing blank is an error.
  p.Expect(" date=");
  report.Date = p.Quoted(false, kMaxNameLength, "the date");
  if (!p.AtEnd()) p.Fail("unexpected text after the report line");
}

void ParsePage(TLineParser& p, TKrpPage& page) {
  p.Expect("page size=");
  // A side is at least 1, so each page has an area to draw.
  page.Size.cx = p.Bounded("the page width", 1, kMaxPageSide);
  p.Expect(",");
  page.Size.cy = p.Bounded("the page height", 1, kMaxPageSide);
  p.Expect(" printrect=");
  // Held to the general coordinate bound, not to the sheet; BuildPage clamps the bottom where it
  // uses it.
  page.PrintRect = p.Rect("a print rectangle coordinate");
  p.Expect(" align=");
  page.Align = p.Bounded("align", 0, 1);
  p.Expect(" printdate=");
  page.PrintDate = p.Bounded("printdate", 0, 1) != 0;
  if (!p.AtEnd()) p.Fail("unexpected text after the page line");
}

// Optional groups are probed in one fixed order. A group that is out of order, repeated or unknown
// is left unread and fails the test for the end of the line. The Has flags tell an absent group
// from one whose values are zero.
void ParseElement(TLineParser& p, TKrpElement& e) {
  p.Expect("rect=");
  e.Rect = p.Rect("a coordinate");
  if (p.Take(" bkcolor=")) {
    e.HasBackground = true;
    e.Background = p.Color();
  }
  if (p.Take(" frame=")) {
    e.HasFrame = true;
    e.FrameWidth = p.Bounded("the frame width", 1, kMaxFrameWidth);
    p.Expect(",");
    e.FrameStyle = p.Bounded("the frame style", 0, 6);
    p.Expect(",");
    e.FrameSides = p.Bounded("the frame sides", 0, 15);
    p.Expect(",");
    e.FrameColor = p.Color();
  }
  if (p.Take(" text=")) {
    e.HasText = true;
    e.Text = p.Quoted(true, kMaxTextLength, "the text");
    p.Expect(",");
    e.TextLayout = p.Bounded("the text layout", 0, 0xFFFF);
    p.Expect(",");
    e.FontName = p.Quoted(false, kMaxNameLength, "the font name");
    p.Expect(",");
    e.FontSize = p.Bounded("the font size", 1, kMaxFontSize);
    p.Expect(",");
    // At most 15, so narrowing it to 8 bits when the font is set loses nothing.
    e.FontStyle = p.Bounded("the font style", 0, 15);
    p.Expect(",");
    e.FontColor = p.Color();
    p.Expect(",(");
    e.Margins = p.Rect("a text margin");
    p.Expect(")");
  }
  if (p.Take(" image=")) {
    e.HasImage = true;
    // The bytes are only collected here; whether they form a readable image shows when CheckReport
    // builds the items.
    e.ImageCell = p.HexBody();
    p.Expect(",");
    e.ImageStyle = p.Bounded("the image style", 0, 0xFFFF);
  }
  if (!p.AtEnd()) p.Fail("unexpected text after the element");
}

// Depends on line order: the report line first, then each page line followed by its elements,
// parents before children. Elements go to the page read last.
TKrpReport ParseText(std::string_view text) {
  TKrpReport report;
  bool haveReport = false;
  std::size_t elements = 0;
  std::size_t pageElements = 0;
  // The open elements by level (index 0 is the page's level-1 parent slot, unused).
  std::vector<TKrpElement*> open;
  // The sheet position of each open element's top-left corner.
  std::vector<plat::TPoint> origins;
  int lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    ++lineNumber;
    std::size_t end = text.find('\n', pos);
    // A last line without a line break ends at the end of the text; the position then moves past
    // it and stops the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > kMaxLineLength) throw EKrpError(lineNumber, "line too long");
    // Files with CR LF line ends read the same; the length limit above still counts the CR.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t blanks = 0;
    while (blanks < line.size() && line[blanks] == ' ') ++blanks;
    const std::string_view body = line.substr(blanks);
    // Blank lines and comments are skipped at any indentation but have been counted, so reported
    // line numbers match the file.
    if (body.empty() || body.front() == ';') continue;
    if (line.find('\0') != std::string_view::npos) {
      throw EKrpError(lineNumber, "a NUL character");
    }
    if (blanks % 2 != 0) throw EKrpError(lineNumber, "an odd indentation");
    // Two blanks make one level: none for the report and page lines, two for an element on the
    // sheet, four for its child.
    const std::size_t level = blanks / 2;
    TLineParser p(body, lineNumber);
    if (level == 0) {
      if (!haveReport) {
        ParseReport(p, report);
        haveReport = true;
        continue;
      }
      if (report.Pages.size() >= static_cast<std::size_t>(kMaxPages)) {
        p.Fail("more than " + std::to_string(kMaxPages) + " pages");
      }
      TKrpPage page;
      ParsePage(p, page);
      report.Pages.push_back(std::move(page));
      // The stacks still describe the previous page's elements; cleared, they cannot become
      // parents on the new page.
      open.clear();
      origins.clear();
      pageElements = 0;
      continue;
    }
    if (!haveReport) p.Fail("the report line expected first");
    if (report.Pages.empty()) p.Fail("an element before any page");
    if (level > static_cast<std::size_t>(kMaxDepth)) {
      p.Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    // The stack's size is the level of the previous element, and only one level deeper may follow.
    // After an element at level 2, levels 1 to 3 are accepted and 4 is refused.
    if (level > open.size() + 1) p.Fail("an element without a parent one level up");
    // Counted before the comparison, so exactly kMaxElements elements are accepted.
    if (++elements > kMaxElements) p.Fail("more than " + std::to_string(kMaxElements) + " elements");
    if (++pageElements > kMaxPageElements) {
      p.Fail("more than " + std::to_string(kMaxPageElements) + " elements on a page");
    }
    auto element = std::make_unique<TKrpElement>();
    ParseElement(p, *element);
    // Taken before ownership moves into the tree; the element itself stays at the same address, so
    // the pointer remains valid on the stack.
    TKrpElement* made = element.get();
    // Drops the previous sibling and anything deeper, leaving the ancestors with the parent last.
    // Going from level 3 to level 2 keeps one entry. The check above ensures that this never grows
    // the stack with null pointers.
    open.resize(level - 1);
    origins.resize(level - 1);
    // Nested offsets add up: the element must stay inside the bound on the sheet too.
    const plat::TPoint base = origins.empty() ? plat::TPoint{0, 0} : origins.back();
    // A parent at (100, 50) and a child at (10, 20) put the child's corner at (110, 70) on the
    // sheet.
    const std::int64_t left = std::int64_t{base.X} + made->Rect.Left;
    const std::int64_t top = std::int64_t{base.Y} + made->Rect.Top;
    const std::int64_t right = std::int64_t{base.X} + made->Rect.Right;
    const std::int64_t bottom = std::int64_t{base.Y} + made->Rect.Bottom;
    for (const std::int64_t v : {left, top, right, bottom}) {
      if (v < -kMaxCoord || v > kMaxCoord) p.Fail("an element outside the coordinate bound");
    }
    made->Line = lineNumber;
    // The check above makes the narrowing lossless, and this corner becomes the base for the
    // element's own children.
    origins.push_back({static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)});
    if (level == 1) {
      report.Pages.back().Elements.push_back(std::move(element));
    } else {
      open.back()->Children.push_back(std::move(element));
    }
    // Both stacks now hold as many entries as the element's level, so the next line may nest under
    // it.
    open.push_back(made);
  }
  // Also reached by an empty file or one holding nothing but comments.
  if (!haveReport) throw EKrpError(0, "not a report file: no report line");
  if (report.Pages.empty()) throw EKrpError(0, "the report has no pages");
  return report;
}

}  // namespace

TKrpReport ReadKrp(std::string_view bytes) {
  // Input shorter than four bytes does not match and is read as plain text.
  if (bytes.substr(0, 4) == "KRZL") {
    std::vector<std::uint8_t> text;
    try {
      // The limit applies to the expanded text, so a small file cannot unpack to more than a plain
      // one may hold.
      text = ZDecompressBuffer(bytes.data() + 4, bytes.size() - 4, 0, kMaxFileText);
    } catch (const plat::Exception& e) {
      // Rethrown as EKrpError so that callers see the same type for damaged data as for a
      // malformed line.
      throw EKrpError(0, "a damaged compressed report: " + e.Message);
    }
    // The buffer lives until parsing ends, and the report copies the strings it keeps, so no view
    // outlasts it.
    return ParseText({reinterpret_cast<const char*>(text.data()), text.size()});
  }
  if (bytes.size() > kMaxFileText) throw EKrpError(0, "the file is too large");
  return ParseText(bytes);
}

TKrpReport ReadKrpFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EKrpError(0, "cannot open the file");
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // The position is -1 when seeking or asking for it failed, as with input that has no size.
  if (size < 0) throw EKrpError(0, "cannot read the file");
  // Tested before the buffer is allocated; for compressed input this bounds the packed size, and
  // ReadKrp bounds the expanded one.
  if (static_cast<std::uint64_t>(size) > kMaxFileText) throw EKrpError(0, "the file is too large");
  in.seekg(0);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // A file that became shorter after it was measured fails here instead of leaving zero bytes at
  // the end.
  if (!in.read(bytes.data(), size)) throw EKrpError(0, "cannot read the file");
  return ReadKrp(bytes);
}

}  // namespace kr::listavo
