/*
 * Resolves a font's settings into a face that measures text, either through Pango or as a
 * fixed-cell test face. The TFont setters store a changed value and report it through Changed,
 * which holds the report back while an update is open; those for name, height and style also drop
 * the held face. Face() then finds a matching face in a process-wide cache or builds one, so equal
 * fonts share it. A Pango face measures each character on first request and keeps the width.
 */
#include "platform/gui/font.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

#include "platform/codepage.h"
#include "platform/gui/canvas_internal.h"
#include "platform/gui/font_list.h"
#include "platform/gui/test_font.h"

namespace kr::plat {

namespace {

// The product is taken in 64 bits, and half the divisor is added with the product's sign, so
// halves round away from zero. For -11, 72 and 96: -792 - 48 = -840, and -840 / 96 gives -8. The
// rounding expects a positive divisor.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  const long long q = p >= 0 ? (p + c / 2) / c : (p - c / 2) / c;
  return static_cast<std::int32_t>(q);
}

// Pixel sizes beyond this are drawn at this size: no font is bigger than a screen.
constexpr std::int32_t kMaxPixelHeight = 2000;

bool SameText(const std::string& a, const char* b) {
  return AnsiLowerCase(a) == AnsiLowerCase(b);
}

// Wingdings characters the controls use, as Unicode symbols.
char32_t WingdingsChar(unsigned char c) {
  switch (c) {
    case 'l': return U'\u25CF';  // black circle
    case 'n': return U'\u25A0';  // black square
    case 'u': return U'\u25C6';  // black diamond
    case 'q': return U'\u274F';  // shadowed square
    case 0xFC: return U'\u2714'; // check mark
    case 0xFB: return U'\u2716'; // cross
    default: return AnsiCharToUnicode(c);
  }
}

// Writes at most three bytes, so cp must not exceed U+FFFF. U+25CF becomes E2 97 8F.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

using FaceKey = std::tuple<bool, std::string, std::int32_t, bool, bool>;

std::map<FaceKey, std::shared_ptr<const FontFace>>& FaceCache() {
  static std::map<FaceKey, std::shared_ptr<const FontFace>> cache;
  return cache;
}

// Ids start at 1 and are not reused: a face rebuilt after the cache was cleared gets a new one.
std::uint64_t NextFaceId() {
  static std::uint64_t next = 0;
  return ++next;
}

std::shared_ptr<const FontFace> MakeTestFace(std::int32_t height) {
  auto face = std::make_shared<FontFace>();
  face->Id = NextFaceId();
  face->Test = true;
  face->Height = TestFontCellHeight(height);
  face->CellWidth = TestFontCellWidth(height);
  // The descent is a fifth of the cell but at least one pixel: a height of 16 gives an ascent of
  // 13, a height of 4 gives 3.
  face->Ascent = face->Height - std::max(1, face->Height / 5);
  return face;
}

std::shared_ptr<const FontFace> MakePangoFace(const std::string& name, std::int32_t height,
                                              bool bold, bool italic) {
  auto face = std::make_shared<FontFace>();
  face->Id = NextFaceId();
  face->Symbol = SameText(name, "Wingdings");
  // -1 marks a width not measured yet; CharWidth relies on it.
  face->Widths.fill(-1);
  PangoFontDescription* desc = pango_font_description_new();
  face->Desc = desc;
  pango_font_description_set_family(desc, AnsiToUtf8(SystemFontFamily(name)).c_str());
  pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // A negative height is the character (em) height; a positive one the whole cell, which is
  // about 1.15 em for the Liberation and DejaVu faces.
  std::int32_t em = height < 0 ? -height : (height == 0 ? 11 : (height * 87 + 50) / 100);
  // Height 0 arrives here as 11, and a cell height of 13 as (13 * 87 + 50) / 100 = 11. The lower
  // bound matters for a cell height of 0 after scaling.
  em = std::clamp(em, 1, kMaxPixelHeight);
  // An absolute size is in device units, so the context's resolution does not scale it again.
  pango_font_description_set_absolute_size(desc, static_cast<double>(em) * PANGO_SCALE);
  PangoFontMetrics* metrics = pango_context_get_metrics(SharedPangoContext(), desc, nullptr);
  face->Ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics));
  face->Height = face->Ascent + PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics));
  pango_font_metrics_unref(metrics);
  return face;
}

}  // namespace

const TEnumType& FontStyleType() {
  // The names must stand in the order of the TFontStyle enumerators, because a published style set
  // is stored as bits numbered by them.
  static const TEnumType type("TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
  return type;
}

FontFace::~FontFace() {
  if (Desc) pango_font_description_free(Desc);
}

std::int32_t FontFace::CharWidth(unsigned char c) const {
  if (Test) return CellWidth;
  std::int16_t w = Widths[c];
  if (w < 0) {
    PangoLayout* layout = pango_layout_new(SharedPangoContext());
    pango_layout_set_font_description(layout, Desc);
    const std::string utf8 = ToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1));
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    // Kerning and ligatures are off because TextWidth adds up single characters, with no regard to
    // their neighbours.
    pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    int width = 0, height = 0;
    pango_layout_get_size(layout, &width, &height);
    g_object_unref(layout);
    // The upper bound keeps the value within int16, and the lower one keeps a measured width from
    // looking like the -1 marker. A width of 0 is a valid, cached result.
    w = static_cast<std::int16_t>(std::clamp(PANGO_PIXELS(width), 0, 30000));
    Widths[c] = w;
  }
  return w;
}

std::int32_t FontFace::TextWidth(std::string_view text) const {
  if (Test) return static_cast<std::int32_t>(text.size()) * CellWidth;
  std::int32_t sum = 0;
  for (char c : text) sum += CharWidth(static_cast<unsigned char>(c));
  return sum;
}

std::string FontFace::ToUtf8(std::string_view text) const {
  if (!Symbol) return AnsiToUtf8(text);
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) AppendUtf8(out, WingdingsChar(static_cast<unsigned char>(c)));
  return out;
}

PangoContext* SharedPangoContext() {
  static PangoContext* context = [] {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* ctx = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    pango_cairo_context_set_font_options(ctx, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(ctx, 96);
    pango_context_set_language(ctx, pango_language_from_string("ru"));
    return ctx;
  }();
  return context;
}

std::string SystemFontFamily(const std::string& name) {
  static const struct {
    const char* Windows;
    const char* Debian;
  } kMap[] = {
      {"Tahoma", "Liberation Sans"},          {"Arial", "Liberation Sans"},
      {"MS Sans Serif", "Liberation Sans"},   {"Microsoft Sans Serif", "Liberation Sans"},
      {"Verdana", "DejaVu Sans"},             {"Segoe UI", "Liberation Sans"},
      {"Courier New", "Liberation Mono"},     {"Courier", "Liberation Mono"},
      {"Lucida Console", "Liberation Mono"},  {"Times New Roman", "Liberation Serif"},
      {"Wingdings", "DejaVu Sans"},
  };
  // The table comes before the installed fonts, so Tahoma draws as Liberation Sans even on a
  // machine that has Tahoma.
  for (const auto& m : kMap)
    if (SameText(name, m.Windows)) return m.Debian;
  // A family the machine has draws as itself (the font combo shows each font in its own face).
  static const TSystemFontList installed;
  // This asks the system's list and not ScreenFonts(), so a list installed through the engine
  // services does not change which family draws. The result has the list's spelling, whatever case
  // the caller used.
  const int index = installed.IndexOf(name);
  if (index >= 0) return installed.Names()[static_cast<std::size_t>(index)];
  return "DejaVu Sans";
}

// --- TFont ------------------------------------------------------------------------------------

TFont::TFont() : name_("MS Sans Serif") {}

// The copy can share the face, since its key values are equal. It starts with no listener and no
// open update, even if the source has them.
TFont::TFont(const TFont& other)
    : name_(other.name_),
      height_(other.height_),
      pixelsPerInch_(other.pixelsPerInch_),
      style_(other.style_),
      color_(other.color_),
      orientation_(other.orientation_),
      charset_(other.charset_),
      face_(other.face_) {}

TFont& TFont::operator=(const TFont& other) {
  Assign(other);
  return *this;
}

TFont::~TFont() = default;

void TFont::Assign(const TFont& source) {
  if (&source == this) return;
  const bool differs = name_ != source.name_ || height_ != source.height_ ||
                       pixelsPerInch_ != source.pixelsPerInch_ || style_ != source.style_ ||
                       color_ != source.color_ || orientation_ != source.orientation_ ||
                       charset_ != source.charset_;
  if (!differs) return;
  name_ = source.name_;
  height_ = source.height_;
  pixelsPerInch_ = source.pixelsPerInch_;
  style_ = source.style_;
  color_ = source.color_;
  orientation_ = source.orientation_;
  charset_ = source.charset_;
  // Dropped even when only the colour differs; Face() then finds the same face again in the cache.
  // All fields are set before Changed, so the listener sees the finished font.
  face_.reset();
  Changed();
}

void TFont::SetName(const std::string& name) {
  if (name == name_) return;
  name_ = name;
  face_.reset();
  Changed();
}

std::int32_t TFont::Size() const { return -MulDiv(height_, 72, pixelsPerInch_); }

// 8 points at 96 pixels per inch give 768 / 72, rounded to 11, stored as -11. The announcement
// comes from SetHeight, so a size that rounds to the present height announces nothing.
void TFont::SetSize(std::int32_t points) { SetHeight(-MulDiv(points, pixelsPerInch_, 72)); }

void TFont::SetHeight(std::int32_t height) {
  if (height == height_) return;
  height_ = height;
  face_.reset();
  Changed();
}

void TFont::SetPixelsPerInch(std::int32_t ppi) {
  // Refusing zero and negative values keeps Size() from dividing by zero. The face stays, as it
  // depends on the height in pixels and not on this value.
  if (ppi <= 0 || ppi == pixelsPerInch_) return;
  pixelsPerInch_ = ppi;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style == style_) return;
  style_ = style;
  face_.reset();
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color == color_) return;
  // The face is kept here, and for orientation and character set, because none of them is part of
  // its key.
  color_ = color;
  Changed();
}

void TFont::SetOrientation(std::int32_t tenths) {
  if (tenths == orientation_) return;
  orientation_ = tenths;
  Changed();
}

void TFont::SetCharset(std::uint8_t charset) {
  if (charset == charset_) return;
  charset_ = charset;
  Changed();
}

void TFont::SetOnChange(const void* target, TChangeEvent handler) {
  changeTarget_ = target;
  onChange_ = std::move(handler);
}

void TFont::EndUpdate() {
  // Only the outermost EndUpdate announces, and a call without a matching BeginUpdate does
  // nothing. The flag is cleared before the call, so changes the handler makes are recorded
  // afresh.
  if (updateCount_ > 0 && --updateCount_ == 0 && changedInUpdate_) {
    changedInUpdate_ = false;
    Changed();
  }
}

void TFont::Changed() {
  if (updateCount_ > 0) {
    changedInUpdate_ = true;
    return;
  }
  if (onChange_) {
    // A copy: the handler may replace or clear the event.
    TChangeEvent handler = onChange_;
    handler(*this);
  }
}

const FontFace& TFont::Face() const {
  const bool test = TestFontInUse();
  // A face held from before the test font was switched on or off is replaced too. The returned
  // reference holds only until this font changes or resolves another face.
  if (!face_ || face_->Test != test) {
    const bool bold = style_.Contains(fsBold);
    const bool italic = style_.Contains(fsItalic);
    // Test faces depend on height alone, so name and styles are blanked and fonts of equal height
    // share one. Underline and strikeout are left out because they do not alter the face.
    FaceKey key{test, test ? std::string() : AnsiLowerCase(name_), height_, test ? false : bold,
                test ? false : italic};
    auto& cache = FaceCache();
    auto it = cache.find(key);
    if (it == cache.end()) {
      if (cache.size() > 512) cache.clear();  // faces in use stay alive through their fonts
      it = cache.emplace(key, test ? MakeTestFace(height_) : MakePangoFace(name_, height_, bold, italic))
               .first;
    }
    face_ = it->second;
  }
  return *face_;
}

}  // namespace kr::plat
