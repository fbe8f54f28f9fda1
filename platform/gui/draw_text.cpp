// Text on the canvas: TextOut, extents and DrawText's line layout, for the test face and pango.
#include "platform/gui/draw_text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/canvas_internal.h"
#include "platform/gui/test_font.h"

namespace kr::plat {

namespace {

constexpr double kPi = 3.14159265358979323846;

void SetSourceColor(cairo_t* cr, TColor color) {
  const TColor c = ColorToRGB(color);
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Laid-out lines for DrawFaceText. A control repaints the same texts over and over, so each
// text keeps its layout between frames, in two lists so that a stream of texts met once (the
// cells of a scrolled grid) cannot push out the repeated ones:
// - a text met first is shaped into a layout on the trial list; when every slot is taken, the
//   oldest trial text is given up and its layout reused for the newcomer;
// - a trial text met again moves to the kept list (up to kKept texts); when that overflows, the
//   kept text not drawn for longest (a second chance for the ones drawn since the last sweep)
//   goes back to the head of the trial list.
// So a frame of up to kSlots - kKept texts is shaped once and drawn from its layouts from then
// on. While next to none of the new texts come back (a grid scrolled page by page), keeping
// their layouts would only cost: giving up a layout frees its shaped lines, long since out of
// the processor's caches. The cache then streams: a new text is shaped in a scratch layout and
// only its hash is kept on the trial list; met again, it is shaped into a layout of its own
// and kept, and enough such returns end the streaming. A text longer than kLongText is shaped in one scratch layout and kept nowhere: the memory
// is bounded by the count and the size of the texts kept. A hit on a kept text only marks it,
// and the texts are found through an open table of hash tags, so that a frame of thousands of
// texts costs about one cache miss per text. After warm-up nothing is allocated.
class LayoutCache {
 public:
  LayoutCache() : FIndex(kIndexSize, 0) { FSlots.reserve(kSlots); }
  LayoutCache(const LayoutCache&) = delete;
  LayoutCache& operator=(const LayoutCache&) = delete;
  ~LayoutCache() {
    Clear();
    if (FScratch.Layout) g_object_unref(FScratch.Layout);
  }

  PangoLayout* Get(const FontFace& face, bool underline, std::string_view text) {
    const std::uint8_t style = underline ? 1 : 0;
    FKey.clear();
    const std::uint64_t id = face.Id;
    FKey.append(reinterpret_cast<const char*>(&id), sizeof id);
    FKey += static_cast<char>(style);
    FKey.append(text);
    if (text.size() > kLongText) {
      if (!FScratch.Layout || FScratch.Key != FKey) Fill(FScratch, face, style, text);
      return FScratch.Layout;
    }
    const std::uint64_t hash = std::hash<std::string_view>{}(FKey);
    const std::uint64_t tag = hash >> 32 << 32;
    for (std::size_t i = Home(hash);; i = (i + 1) & kIndexMask) {
      const std::uint64_t entry = FIndex[i];
      if (entry == 0) break;
      if ((entry & ~kSlotMask) != tag) continue;
      Slot& slot = FSlots[(entry & kSlotMask) - 1];
      // A text met once while streaming is known by its hash alone: were that another text's,
      // it would only be shaped anew below, never drawn from the wrong layout.
      if (slot.Hash != hash || (slot.Shaped && slot.Key != FKey)) continue;
      if (slot.Kept) {
        slot.Drawn = true;
      } else {
        if (!slot.Shaped) Fill(slot, face, style, text);
        Promote(static_cast<std::uint32_t>((entry & kSlotMask) - 1));
        Returned();
      }
      return slot.Layout;
    }
    std::uint32_t n = 0;
    if (FSlots.size() < kSlots) {
      n = static_cast<std::uint32_t>(FSlots.size());
      FSlots.emplace_back();
    } else {
      n = FTrial.Tail;
      Unindex(n);
      Unlink(FTrial, n);
    }
    PushFront(FTrial, n);
    Slot& slot = FSlots[n];
    const bool streaming = Inserted();
    if (streaming) {
      slot.Shaped = false;
      Fill(FScratch, face, style, text);
    } else {
      Fill(slot, face, style, text);
    }
    slot.Hash = hash;
    slot.Kept = false;
    slot.Drawn = false;
    std::size_t i = Home(hash);
    while (FIndex[i] != 0) i = (i + 1) & kIndexMask;
    FIndex[i] = tag | (n + 1);
    return streaming ? FScratch.Layout : slot.Layout;
  }

  // Gives up every layout and what was learnt about the texts met.
  void Clear() {
    for (Slot& slot : FSlots) {
      if (slot.Layout) g_object_unref(slot.Layout);
    }
    FSlots.clear();
    std::fill(FIndex.begin(), FIndex.end(), 0);
    FTrial = FKept = List{};
    FStreaming = false;
    FWindowInserted = FWindowReturned = 0;
  }

  std::uint64_t Shapings() const { return FShapings; }

 private:
  static constexpr std::size_t kSlots = 8192;
  static constexpr std::size_t kKept = 4096;
  static constexpr std::size_t kLongText = 512;
  // Streaming is judged over this many new texts: on when fewer than one in kReturnShare came
  // back, off again as soon as that many (and at least kMinReturns) did.
  static constexpr std::size_t kJudged = 4096;
  static constexpr std::size_t kReturnShare = 8;
  static constexpr std::size_t kMinReturns = 64;
  static constexpr std::size_t kIndexSize = 2 * kSlots;  // at most half full: short probes
  static constexpr std::size_t kIndexMask = kIndexSize - 1;
  static constexpr std::uint64_t kSlotMask = 0xFFFFFFFF;  // an entry: hash tag, slot + 1
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static_assert((kIndexSize & kIndexMask) == 0 && kKept < kSlots);

  struct Slot {
    std::string Key;
    std::uint64_t Hash = 0;
    PangoLayout* Layout = nullptr;
    std::uint64_t FaceId = 0;   // none yet: face ids start at 1
    std::uint32_t Prev = kNone, Next = kNone;
    std::uint8_t Style = 0xFF;  // none yet
    bool Kept = false;          // on the kept list, else on the trial list
    bool Drawn = false;         // kept and drawn since the last sweep passed it
    bool Shaped = true;         // Layout holds Key's text (not for a text met once while streaming)
  };
  struct List {
    std::uint32_t Head = kNone, Tail = kNone;
    std::size_t Size = 0;
  };

  void Unlink(List& list, std::uint32_t n) {
    Slot& s = FSlots[n];
    (s.Prev == kNone ? list.Head : FSlots[s.Prev].Next) = s.Next;
    (s.Next == kNone ? list.Tail : FSlots[s.Next].Prev) = s.Prev;
    s.Prev = s.Next = kNone;
    --list.Size;
  }
  void PushFront(List& list, std::uint32_t n) {
    Slot& s = FSlots[n];
    s.Prev = kNone;
    s.Next = list.Head;
    (list.Head == kNone ? list.Tail : FSlots[list.Head].Prev) = n;
    list.Head = n;
    ++list.Size;
  }

  // Counts a new text; answers whether the cache streams.
  bool Inserted() {
    if (++FWindowInserted >= kJudged) {
      FStreaming = FWindowReturned * kReturnShare < FWindowInserted;
      FWindowInserted = FWindowReturned = 0;
    }
    return FStreaming;
  }
  void Returned() {
    ++FWindowReturned;
    if (FStreaming && FWindowReturned >= kMinReturns && FWindowReturned * kReturnShare >= FWindowInserted) {
      FStreaming = false;
    }
  }

  // A trial text met again joins the kept ones; an overflow goes back to the trial list.
  void Promote(std::uint32_t n) {
    Unlink(FTrial, n);
    PushFront(FKept, n);
    FSlots[n].Kept = true;
    FSlots[n].Drawn = false;
    while (FKept.Size > kKept) {
      const std::uint32_t last = FKept.Tail;
      Unlink(FKept, last);
      Slot& s = FSlots[last];
      if (s.Drawn) {
        s.Drawn = false;
        PushFront(FKept, last);
      } else {
        s.Kept = false;
        PushFront(FTrial, last);
      }
    }
  }

  // Where a text's probe starts: taken from the hash's upper half, which an index entry keeps as
  // its tag, so that moving entries up needs no look at their slots.
  static std::size_t Home(std::uint64_t hashOrEntry) { return (hashOrEntry >> 32) & kIndexMask; }

  // Takes a slot's entry out of the index, moving up the entries probed past it.
  void Unindex(std::uint32_t n) {
    std::size_t hole = Home(FSlots[n].Hash);
    while ((FIndex[hole] & kSlotMask) != n + 1) hole = (hole + 1) & kIndexMask;
    FIndex[hole] = 0;
    for (std::size_t j = (hole + 1) & kIndexMask; FIndex[j] != 0; j = (j + 1) & kIndexMask) {
      const std::size_t home = Home(FIndex[j]);
      if (((j - home) & kIndexMask) >= ((j - hole) & kIndexMask)) {
        FIndex[hole] = FIndex[j];
        FIndex[j] = 0;
        hole = j;
      }
    }
  }

  // Points a layout at the key's face, style and text (FKey).
  void Fill(Slot& slot, const FontFace& face, std::uint8_t style, std::string_view text) {
    if (!slot.Layout) {
      slot.Layout = pango_layout_new(SharedPangoContext());
      pango_layout_set_single_paragraph_mode(slot.Layout, TRUE);
    }
    if (slot.FaceId != face.Id) {
      pango_layout_set_font_description(slot.Layout, face.Desc);
      slot.FaceId = face.Id;
    }
    if (slot.Style != style) {
      PangoAttrList* attrs = pango_attr_list_new();
      // No kerning or ligatures: a line is as wide as the sum of its characters, as in GDI.
      pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
      if (style & 1) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      pango_layout_set_attributes(slot.Layout, attrs);
      pango_attr_list_unref(attrs);
      slot.Style = style;
    }
    FUtf8 = face.ToUtf8(text);
    pango_layout_set_text(slot.Layout, FUtf8.data(), static_cast<int>(FUtf8.size()));
    slot.Key = FKey;
    slot.Shaped = true;
    ++FShapings;
  }

  std::string FKey, FUtf8;  // reused: no allocation per lookup
  Slot FScratch;
  std::vector<Slot> FSlots;  // reserved whole: slots never move
  std::vector<std::uint64_t> FIndex;
  List FTrial, FKept;  // most recently met first
  std::uint64_t FShapings = 0;
  bool FStreaming = false;
  std::size_t FWindowInserted = 0, FWindowReturned = 0;  // new texts, and those met again
};

LayoutCache& Layouts() {
  static LayoutCache cache;
  return cache;
}

}  // namespace

std::uint64_t TextShapings() { return Layouts().Shapings(); }

void ForgetTextLayouts() { Layouts().Clear(); }

PangoLayout* TextLayout(const FontFace& face, bool underline, std::string_view text) {
  return Layouts().Get(face, underline, text);
}

// --- The text's cairo context -------------------------------------------------------------------

void TextContext::Open(cairo_surface_t* surface) {
  Close();
  Cr = cairo_create(surface);
  cairo_set_antialias(Cr, CAIRO_ANTIALIAS_NONE);
  Surface = surface;
}

void TextContext::Close() {
  if (Cr) cairo_destroy(Cr);
  Cr = nullptr;
  Surface = nullptr;
  Clipped = false;
  Clip.clear();
  Color = clNone;
}

namespace {

bool InsideOne(const TRect& box, const std::vector<TRect>& rects) {
  for (const TRect& r : rects) {
    if (box.Left >= r.Left && box.Top >= r.Top && box.Right <= r.Right && box.Bottom <= r.Bottom)
      return true;
  }
  return false;
}

}  // namespace

void TextContext::ClipFor(const std::vector<TRect>& wanted, const TRect* box) {
  if (box && InsideOne(*box, wanted)) {
    if (!Clipped || InsideOne(*box, Clip)) return;
    cairo_reset_clip(Cr);
    Clipped = false;
    Clip.clear();
    return;
  }
  if (Clipped && Clip == wanted) return;
  cairo_reset_clip(Cr);
  cairo_new_path(Cr);
  for (const TRect& r : wanted) cairo_rectangle(Cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_clip(Cr);
  Clip = wanted;
  Clipped = true;
}

void TextContext::SetColor(TColor color) {
  const TColor c = ColorToRGB(color);
  if (c == Color) return;
  SetSourceColor(Cr, c);
  Color = c;
}

namespace {

TextContext*& ActiveShared() {
  static TextContext* active = nullptr;
  return active;
}

}  // namespace

TSharedTextScope::TSharedTextScope(cairo_surface_t* surface) : FOuter(ActiveShared()) {
  FContext.Open(surface);
  ActiveShared() = &FContext;
}

TSharedTextScope::~TSharedTextScope() { ActiveShared() = FOuter; }

TextContext* SharedTextContext(cairo_surface_t* surface) {
  TextContext* shared = ActiveShared();
  return shared && shared->Surface == surface ? shared : nullptr;
}

namespace {

// Where a face's strike-out line lies, in whole pixels from the top of the line: at the font's
// own height above the baseline, at least one pixel thick.
struct StrikeLine {
  std::int32_t Top = 0;
  std::int32_t Height = 1;
};

StrikeLine StrikeLineOf(const FontFace& face) {
  static std::unordered_map<std::uint64_t, StrikeLine> lines;
  auto it = lines.find(face.Id);
  if (it != lines.end()) return it->second;
  PangoFontMetrics* metrics = pango_context_get_metrics(SharedPangoContext(), face.Desc, nullptr);
  const int position = pango_font_metrics_get_strikethrough_position(metrics);
  const int thickness = pango_font_metrics_get_strikethrough_thickness(metrics);
  pango_font_metrics_unref(metrics);
  StrikeLine line;
  line.Height = std::max(1, PANGO_PIXELS(thickness));
  line.Top = std::clamp(face.Ascent - PANGO_PIXELS(position - thickness / 2) - line.Height / 2, 0,
                        std::max(0, face.Height - line.Height));
  return lines.emplace(face.Id, line).first->second;
}

bool IsBlank(unsigned char c) { return c == ' ' || c == 0xA0 || c < 0x20; }

// The box of one character of the test face inside its cell: capitals, digits and signs stand
// from the top line, small letters start a third down; blanks draw nothing.
void TestGlyphBox(unsigned char c, const FontFace& f, int& top, int& bottom) {
  const bool small = (c >= 'a' && c <= 'z') || (c >= 0xE0);  // 1251 small Cyrillic from $E0
  top = small ? f.Height / 3 : 1;
  bottom = f.Ascent;
  if (bottom <= top) bottom = top + 1;
}

}  // namespace

void DrawFaceText(cairo_t* cr, const FontFace& face, const TFont& font, double x, double y,
                  std::string_view text, PangoLayout* layout) {
  const bool strike = font.Style().Contains(fsStrikeOut);
  if (layout) {
    // The common case draws at the point itself: moving the space would make cairo look its
    // scaled font up again for every text.
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_new_path(cr);
    if (strike && !text.empty()) {
      // Drawn here, not by pango: its line is thinner than a pixel and vanishes unantialiased.
      const StrikeLine line = StrikeLineOf(face);
      cairo_rectangle(cr, x, y + line.Top, face.TextWidth(text), line.Height);
      cairo_fill(cr);
    }
    return;
  }
  const bool underline = font.Style().Contains(fsUnderline);
  const std::int32_t orientation = font.Orientation() % 3600;
  cairo_save(cr);
  cairo_translate(cr, x, y);
  if (orientation != 0) cairo_rotate(cr, -orientation * kPi / 1800.0);
  if (face.Test) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    const int w = face.CellWidth;
    int cx = 0;
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if (!IsBlank(c)) {
        int top = 0, bottom = 0;
        TestGlyphBox(c, face, top, bottom);
        cairo_rectangle(cr, cx, top, std::max(1, w - 1), bottom - top);
      }
      cx += w;
    }
    const int total = static_cast<int>(text.size()) * w;
    if (underline && total > 0) cairo_rectangle(cr, 0, std::min(face.Ascent + 1, face.Height - 1), total, 1);
    if (strike && total > 0) cairo_rectangle(cr, 0, face.Height / 2, total, 1);
    cairo_fill(cr);
  } else {
    PangoLayout* rotated = Layouts().Get(face, underline, text);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, rotated);
    if (strike && !text.empty()) {
      const StrikeLine line = StrikeLineOf(face);
      cairo_rectangle(cr, 0, line.Top, face.TextWidth(text), line.Height);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
}

// --- Canvas text calls --------------------------------------------------------------------------

TColor TCanvas::SetTextColor(TColor color) {
  const TColor old = textColor_;
  textColor_ = color;
  return old;
}

const TFont* TCanvas::SelectFont(const TFont* font) {
  const TFont* old = selectedFont_;
  selectedFont_ = font;
  return old;
}

TColor TCanvas::CurrentTextColor() const {
  return textColor_ != clNone ? textColor_ : TextFont().Color();
}

TSize TCanvas::TextExtent(std::string_view text) const {
  const FontFace& face = TextFont().Face();
  return {face.TextWidth(text), face.Height};
}

TSize TCanvas::TextExtentEx(std::string_view text, std::int32_t maxExtent, std::int32_t* fit,
                            std::vector<std::int32_t>* dx) const {
  const FontFace& face = TextFont().Face();
  if (dx) dx->clear();
  std::int32_t sum = 0, count = 0;
  bool fitting = true;
  for (char c : text) {
    sum += face.CharWidth(static_cast<unsigned char>(c));
    if (fitting && sum <= maxExtent) ++count;
    else fitting = false;
    if (dx) dx->push_back(sum);
  }
  if (fit) *fit = count;
  return {sum, face.Height};
}

TextContext& TCanvas::Text() {
  if (TextContext* shared = SharedTextContext(surface_)) return *shared;
  if (!text_) text_ = std::make_unique<TextContext>();
  if (text_->Surface != surface_) text_->Open(surface_);
  return *text_;
}

// One line at (x, y) canvas coordinates: the cell filled first when `opaque`, the characters
// at the positions in `underlined` underlined (the "&" prefix).
void TCanvas::DrawTextLine(std::int32_t x, std::int32_t y, std::string_view text, const TRect* clip,
                           bool opaque, const std::vector<std::int32_t>* underlined) {
  const TFont& font = TextFont();
  const FontFace& face = font.Face();
  const TColor color = CurrentTextColor();
  const TRect cell{x, y, x + face.TextWidth(text), y + face.Height};
  if (opaque && font.Orientation() == 0) {
    const TRect fill = clip ? IntersectRect(cell, *clip) : cell;
    FillOp(ShiftRect(fill, origin_), pmCopy, ColorToPixel(Brush.Color));
  }
  if (text.empty()) return;
  // The clip: the canvas's, narrowed to the text's rectangle.
  textClip_.clear();
  const TRect limit = clip ? ShiftRect(*clip, origin_) : TRect{};
  for (const TRect& r : clipRects_) {
    const TRect part = clip ? IntersectRect(r, limit) : r;
    if (!part.IsEmpty()) textClip_.push_back(part);
  }
  if (textClip_.empty()) return;
  // Where the text can put pixels (surface coordinates): its cell, the marks drawn over it and
  // pango's ink, with a margin for hinting; unknown for a rotated text.
  const TPoint at{x + origin_.X, y + origin_.Y};
  const bool upright = font.Orientation() % 3600 == 0;
  PangoLayout* layout = upright && !face.Test
                            ? TextLayout(face, font.Style().Contains(fsUnderline), text)
                            : nullptr;
  TRect box = ShiftRect(cell, origin_);
  if (layout) {
    PangoRectangle ink{};
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    if (ink.width > 0 && ink.height > 0)
      box = UnionRect(box, Bounds(at.X + ink.x, at.Y + ink.y, ink.width, ink.height));
  }
  constexpr std::int32_t kInkMargin = 2;
  box = box.Inflate(kInkMargin, kInkMargin);
  TextContext& context = Text();
  context.ClipFor(textClip_, upright ? &box : nullptr);
  context.SetColor(color);
  cairo_t* const cr = context.Cr;
  DrawFaceText(cr, face, font, at.X, at.Y, text, layout);
  if (underlined && !underlined->empty()) {
    const std::int32_t uy = at.Y + std::min(face.Ascent + 1, face.Height - 1);
    for (std::int32_t i : *underlined) {
      if (i < 0 || i >= static_cast<std::int32_t>(text.size())) continue;
      const std::int32_t ux = at.X + face.TextWidth(text.substr(0, static_cast<std::size_t>(i)));
      cairo_rectangle(cr, ux, uy, face.CharWidth(static_cast<unsigned char>(text[static_cast<std::size_t>(i)])), 1);
    }
    cairo_fill(cr);
  }
}

void TCanvas::TextOut(std::int32_t x, std::int32_t y, std::string_view text) {
  BeforeDraw();
  DrawTextLine(x, y, text, nullptr, Brush.Style == bsSolid, nullptr);
  AfterDraw();
  PenPos = {x + TextWidth(text), y};
}

void TCanvas::TextRect(const TRect& r, std::int32_t x, std::int32_t y, std::string_view text) {
  BeforeDraw();
  if (Brush.Style == bsSolid)
    FillOp(ShiftRect(r, origin_), pmCopy, ColorToPixel(Brush.Color));
  DrawTextLine(x, y, text, &r, false, nullptr);
  AfterDraw();
}

// --- DrawText -----------------------------------------------------------------------------------

namespace {

// A line of DrawText's layout: the characters shown (after "&" processing, with "..." when
// cut), where they came from and which are underlined.
struct TextLine {
  std::string Text;
  std::vector<std::int32_t> Underlined;  // positions in Text
  std::int32_t Width = 0;
  std::size_t SourceEnd = 0;             // source index just past the last character shown
};

// The text after "&" processing: characters, their source positions and the underlined ones.
struct Prepared {
  std::string Text;
  std::vector<std::size_t> Source;  // source index of each character of Text
  std::vector<bool> Underline;
};

Prepared PrepareText(std::string_view text, std::uint32_t format) {
  Prepared p;
  p.Text.reserve(text.size());
  const bool prefix = (format & DT_NOPREFIX) == 0;
  const bool show = (format & DT_HIDEPREFIX) == 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (prefix && text[i] == '&' && i + 1 < text.size()) {
      ++i;  // "&&" gives one "&"; "&x" gives an underlined x
      p.Text += text[i];
      p.Source.push_back(i);
      p.Underline.push_back(show && text[i] != '&');
      continue;
    }
    p.Text += text[i];
    p.Source.push_back(i);
    p.Underline.push_back(false);
  }
  return p;
}

}  // namespace

std::int32_t TCanvas::DrawText(std::string_view text, TRect& rect, std::uint32_t format,
                               std::int32_t* lengthDrawn) {
  const FontFace& face = TextFont().Face();
  if (lengthDrawn) *lengthDrawn = 0;
  if (text.empty()) {
    if (format & DT_CALCRECT) {
      rect.Right = rect.Left;
      rect.Bottom = rect.Top;
    }
    return 0;
  }
  const bool calc = (format & DT_CALCRECT) != 0;
  const bool single = (format & DT_SINGLELINE) != 0;
  const bool wrap = (format & DT_WORDBREAK) != 0 && !single;
  const bool wordEllipsis = (format & DT_WORD_ELLIPSIS) != 0;
  const bool ellipsis = wordEllipsis || (format & DT_END_ELLIPSIS) != 0;
  const std::int32_t width = rect.Right - rect.Left;
  // One line needing no "&" processing, breaking or cutting (a cell's text) is drawn as it
  // stands, without the copies the general layout makes.
  const bool plain = !wrap && ((format & DT_NOPREFIX) != 0 || text.find('&') == std::string_view::npos) &&
                     (single || text.find_first_of("\r\n") == std::string_view::npos);
  const std::int32_t plainWidth = plain ? face.TextWidth(text) : 0;
  const bool asItStands = plain && !(ellipsis && plainWidth > width);
  const Prepared p = asItStands ? Prepared{} : PrepareText(text, format);
  const std::string_view all = p.Text;

  auto makeLine = [&](std::size_t from, std::size_t to) {
    TextLine line;
    line.Text.assign(all.substr(from, to - from));
    for (std::size_t i = from; i < to; ++i)
      if (p.Underline[i]) line.Underlined.push_back(static_cast<std::int32_t>(i - from));
    line.Width = face.TextWidth(line.Text);
    line.SourceEnd = to > from ? p.Source[to - 1] + 1 : (from < p.Source.size() ? p.Source[from] : text.size());
    return line;
  };
  // Cuts a line to the longest start that fits together with "...".
  auto cutWithEllipsis = [&](TextLine& line, std::size_t from) {
    const std::int32_t dots = face.TextWidth("...");
    std::size_t k = 0;
    std::int32_t w = 0;
    while (k < line.Text.size()) {
      const std::int32_t cw = face.CharWidth(static_cast<unsigned char>(line.Text[k]));
      if (w + cw + dots > width) break;
      w += cw;
      ++k;
    }
    line.SourceEnd = k > 0 ? p.Source[from + k - 1] + 1 : p.Source[from];
    line.Text.resize(k);
    line.Text += "...";
    std::erase_if(line.Underlined, [k](std::int32_t i) { return i >= static_cast<std::int32_t>(k); });
    line.Width = face.TextWidth(line.Text);
  };

  std::vector<TextLine> lines;
  if (asItStands) lines.push_back(TextLine{std::string(text), {}, plainWidth, text.size()});
  std::size_t pos = 0;
  while (!asItStands) {
    // One paragraph: up to a CR, LF or CR LF (the whole text on a single line).
    std::size_t end = pos;
    if (single) {
      end = all.size();
    } else {
      while (end < all.size() && all[end] != '\r' && all[end] != '\n') ++end;
    }
    if (!wrap) {
      TextLine line = makeLine(pos, end);
      if (ellipsis && line.Width > width) cutWithEllipsis(line, pos);
      lines.push_back(std::move(line));
    } else {
      std::size_t s = pos;
      if (s == end) lines.push_back(makeLine(s, end));
      // Source position reached after skipping the blanks at a break.
      auto skipBlanks = [&](std::size_t i) {
        while (i < end && all[i] == ' ') ++i;
        return i;
      };
      auto sourceAt = [&](std::size_t i) { return i < p.Source.size() ? p.Source[i] : text.size(); };
      while (s < end) {
        // Characters from s that fit into the width.
        std::size_t k = s;
        std::int32_t w = 0;
        while (k < end) {
          const std::int32_t cw = face.CharWidth(static_cast<unsigned char>(all[k]));
          if (w + cw > width) break;
          w += cw;
          ++k;
        }
        if (k == end) {
          lines.push_back(makeLine(s, end));
          break;
        }
        // Break at the last blank that fits (a blank just past the edge counts too).
        std::size_t b = k;
        while (b > s && all[b] != ' ') --b;
        if (b > s) {
          std::size_t lineEnd = b;
          while (lineEnd > s && all[lineEnd - 1] == ' ') --lineEnd;
          TextLine line = makeLine(s, lineEnd);
          s = skipBlanks(b);
          line.SourceEnd = sourceAt(s);
          lines.push_back(std::move(line));
        } else {
          // A word wider than the line stands alone: cut with "..." or left to overflow.
          std::size_t wordEnd = skipBlanks(s);
          while (wordEnd < end && all[wordEnd] != ' ') ++wordEnd;
          TextLine line = makeLine(s, wordEnd);
          if (wordEllipsis && line.Width > width) cutWithEllipsis(line, s);
          else line.SourceEnd = sourceAt(skipBlanks(wordEnd));
          s = skipBlanks(wordEnd);
          lines.push_back(std::move(line));
        }
      }
    }
    if (end >= all.size()) break;
    pos = end + ((all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') ? 2 : 1);
    if (pos >= all.size()) {  // a text ending in a line break has a last empty line
      lines.push_back(makeLine(pos, pos));
      lines.back().SourceEnd = text.size();
      break;
    }
  }

  const std::int32_t lineHeight = face.Height;
  const std::int32_t total = lineHeight * static_cast<std::int32_t>(lines.size());
  std::int32_t maxWidth = 0;
  for (const TextLine& l : lines) maxWidth = std::max(maxWidth, l.Width);

  if (calc) {
    rect.Right = rect.Left + maxWidth;
    rect.Bottom = rect.Top + total;
    if (lengthDrawn) *lengthDrawn = static_cast<std::int32_t>(lines.back().SourceEnd);
    return total;
  }

  std::int32_t y = rect.Top;
  if (single && (format & DT_VCENTER)) y = rect.Top + (rect.Bottom - rect.Top - lineHeight) / 2;
  else if (single && (format & DT_BOTTOM)) y = rect.Bottom - lineHeight;
  const bool noclip = (format & DT_NOCLIP) != 0;

  BeforeDraw();
  std::size_t shownEnd = 0;
  std::int32_t ly = y;
  for (const TextLine& l : lines) {
    if (!noclip && ly >= rect.Bottom) break;
    std::int32_t x = rect.Left;
    if (format & DT_CENTER) x = rect.Left + (width - l.Width) / 2;
    else if (format & DT_RIGHT) x = rect.Right - l.Width;
    if (noclip || ly + lineHeight > rect.Top)
      DrawTextLine(x, ly, l.Text, noclip ? nullptr : &rect, Brush.Style == bsSolid, &l.Underlined);
    shownEnd = l.SourceEnd;
    ly += lineHeight;
  }
  AfterDraw();
  if (lengthDrawn) *lengthDrawn = static_cast<std::int32_t>(shownEnd);
  return (single && (format & (DT_VCENTER | DT_BOTTOM))) ? y - rect.Top + lineHeight : total;
}

}  // namespace kr::plat
