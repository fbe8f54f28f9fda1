// The text container: content and settings, the line layout, measuring, painting and storage.
// The editing half lives in text_edit.cpp.
#include "ui/controls/text_container.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "functionals/core/value_templates.h"
#include "platform/gui/draw_text.h"

namespace kr {

namespace {

// The published properties of a font, as a keyed record stores them.
class TFontProps : public plat::TPersistent {
 public:
  explicit TFontProps(plat::TFont& font) : FFont(font) {}
  KR_PUBLISHED(TFontProps, plat::TPersistent,
               plat::IntegerProp<&TFontProps::Charset, &TFontProps::SetCharset>("Charset", 1),
               plat::IntegerProp<&TFontProps::Color, &TFontProps::SetColor>("Color"),
               plat::IntegerProp<&TFontProps::Height, &TFontProps::SetHeight>("Height"),
               plat::StringProp<&TFontProps::Name, &TFontProps::SetName>("Name"),
               plat::SetProp<&TFontProps::Style, &TFontProps::SetStyle>("Style",
                                                                       plat::FontStyleType()))

  std::int32_t Charset() const { return FFont.Charset(); }
  void SetCharset(std::int32_t value) { FFont.SetCharset(static_cast<std::uint8_t>(value)); }
  std::int32_t Color() const { return static_cast<std::int32_t>(FFont.Color()); }
  void SetColor(std::int32_t value) { FFont.SetColor(static_cast<plat::TColor>(value)); }
  std::int32_t Height() const { return FFont.Height(); }
  void SetHeight(std::int32_t value) { FFont.SetHeight(value); }
  std::string Name() const { return FFont.Name(); }
  void SetName(const std::string& value) { FFont.SetName(value); }
  plat::TFontStyles Style() const { return FFont.Style(); }
  void SetStyle(plat::TFontStyles value) { FFont.SetStyle(value); }

 private:
  plat::TFont& FFont;
};

// Opens a drawing bracket for the length of a scope.
class TDrawScope {
 public:
  TDrawScope(TKRTextContainer& container, plat::TCanvas& canvas) : FContainer(container) {
    container.BeginDraw(canvas);
  }
  ~TDrawScope() { FContainer.EndDraw(); }
  TDrawScope(const TDrawScope&) = delete;
  TDrawScope& operator=(const TDrawScope&) = delete;

 private:
  TKRTextContainer& FContainer;
};

constexpr std::string_view kVerticalPrefix = "VeRt:";

}  // namespace

// --- Content and settings -----------------------------------------------------------------------

TKRTextContainer::TKRTextContainer() = default;

TKRTextContainer::~TKRTextContainer() {
  FLife.reset();
  BeforeDestruction();
  OnTextChanged = nullptr;
  OnEditEnd = nullptr;
  try {
    StopEdit();
  } catch (...) {
  }
  // A container freed inside a drawing bracket gives the canvas its own font back.
  if (FDrawContext && FDrawContext->FontSelected && FDrawContext->Canvas) {
    FDrawContext->Canvas->SelectFont(FDrawContext->PrevFont);
    FDrawContext->Canvas->SetTextColor(FDrawContext->PrevTextColor);
  }
  try {
    ReleaseFont();
  } catch (...) {
  }
}

void TKRTextContainer::SetText(const std::string& text) {
  if (text == FText) return;
  FText = text;
  Modified = false;
  // The change first: the old lines go and the owner measures the new text once; the text
  // handlers then find it measured and laid out.
  Change();
  DoTextChanged();
}

void TKRTextContainer::DoTextChanged() {
  if (!IsUpdating() && OnTextChanged) OnTextChanged(this);
}

void TKRTextContainer::SetTextStyle(TTextStyle value) {
  if (value == FTextStyle) return;
  FTextStyle = value;
  Change();
}

void TKRTextContainer::SetMargins(const plat::TRect& value) {
  if (value == FMargins) return;
  FMargins = value;
  Change();
}

void TKRTextContainer::SetFont(plat::TFont* font) {
  if (font == FFont) return;
  ReleaseFont();
  FFont = font;
  OwnsFont = false;
  ListenToFont();
}

void TKRTextContainer::ListenToFont() {
  // A font has one change event. A control's own font already reports to its control, which
  // announces font changes itself; the container listens only to a font nobody else does (its
  // own, or a free-standing one). The layout also notes the font it was built with, so a change
  // that nobody announced never leaves stale widths.
  if (!FFont) return;
  const void* target = FFont->OnChangeTarget();
  if (target && target != this) return;
  FFont->SetOnChange(this, [this](plat::TFont&) { FontChanged(); });
}

void TKRTextContainer::ReleaseFont() {
  plat::TFont* font = FFont;
  const bool owned = OwnsFont;
  FFont = nullptr;
  OwnsFont = false;
  if (!font) return;
  if (font->OnChangeTarget() == this) font->ClearOnChange();
  if (owned) delete font;
}

void TKRTextContainer::MakeOwnFont() {
  if (FFont) return;
  FFont = new plat::TFont();
  OwnsFont = true;
  ListenToFont();
}

void TKRTextContainer::DropLines() {
  if (FLines) FSpareLines = std::move(FLines);
  FWidestWord = -1;
}

void TKRTextContainer::FontChanged() {
  DropLines();
  Change();
}

void TKRTextContainer::DoChange() {
  DropLines();
  TKRCustomContainer::DoChange();
}

void TKRTextContainer::DropLayout() {
  DropLines();
  Change();
}

void TKRTextContainer::SetFormattedText(const std::string& text) {
  SetText(FormattedText(text));
}

std::string TKRTextContainer::FormattedText(const std::string& text) const {
  if (DisplayTemplate == "*") return text;
  std::string shown;
  FormatByMask(text, DisplayTemplate, shown);
  return shown;
}

std::string TKRTextContainer::GetUnformattedText() const {
  if (DisplayTemplate == "*") return FText;
  std::string value;
  ParseByMask(FText, DisplayTemplate, value);
  return value;
}

TTextOwnerInfo& TKRTextContainer::GetOwnerInfo() {
  if (!FOwnerInfo) FOwnerInfo = std::make_unique<TTextOwnerInfo>();
  return *FOwnerInfo;
}

void TKRTextContainer::Assign(const TObject* source) {
  BeginUpdate();
  try {
    if (const auto* other = dynamic_cast<const TKRTextContainer*>(source); other && other != this) {
      SetText(other->FText);
      if (other->FFont) {
        MakeOwnFont();
        FFont->Assign(*other->FFont);
      }
      SetTextStyle(other->FTextStyle);
      SetMargins(other->FMargins);
      ModifyFlags = other->ModifyFlags;
    }
  } catch (...) {
    EndUpdate(true);
    throw;
  }
  EndUpdate(true);
}

// Named values:
//   "ModifyFlags"  FLAGS, 1 byte                      when ModifyFlags is not 0
//   "Text"         STR                                text bit
//   "TextStyle"    FLAGS, 2 bytes (LE)                style bit
//   "Borders"      kind 0, 16 bytes: the margins      margins bit
//                  left, top, right, bottom (i32 LE)
//   "Font"         the font's keyed record             font bit, and a font is held
void TKRTextContainer::SaveToSaver(TComponentSaver& saver) {
  if (ModifyFlags != 0) saver.WriteValue("ModifyFlags", ByteToCell(ModifyFlags));
  if (ModifyFlags & tmfText) saver.WriteValue("Text", StringToCell(FText));
  if (ModifyFlags & tmfTextStyle) saver.WriteValue("TextStyle", WordToCell(FTextStyle));
  if (ModifyFlags & tmfMargins) {
    saver.WriteValue("Borders",
                     RectToCell({FMargins.Left, FMargins.Top, FMargins.Right, FMargins.Bottom}));
  }
  if ((ModifyFlags & tmfFont) && FFont) {
    TFontProps props(*FFont);
    saver.WriteValue("Font", TComponentSaver::SavePropsToCell(&props));
  }
}

void TKRTextContainer::LoadFromSaver(TComponentSaver& saver) {
  PCell flagsCell = saver.ReadValue("ModifyFlags");
  if (!flagsCell) return;
  ModifyFlags = CellToByte(flagsCell);
  if (ModifyFlags & tmfText) {
    if (PCell cell = saver.ReadValue("Text")) SetText(CellToString(cell));
  }
  if (ModifyFlags & tmfTextStyle) {
    if (PCell cell = saver.ReadValue("TextStyle")) SetTextStyle(CellToWord(cell));
  }
  if (ModifyFlags & tmfFont) {
    MakeOwnFont();
    if (PCell cell = saver.ReadValue("Font")) {
      TFontProps props(*FFont);
      TComponentSaver::LoadPropsFromCell(&props, cell);
      FFont->SetCharset(1);
    }
  }
  if (ModifyFlags & tmfMargins) {
    if (PCell cell = saver.ReadValue("Borders")) {
      const kr::TRect r = CellToRect(cell);
      SetMargins({r.Left, r.Top, r.Right, r.Bottom});
    }
  }
}

// --- Drawing brackets ---------------------------------------------------------------------------

void TKRTextContainer::BeginDraw(plat::TCanvas& canvas) {
  if (!FDrawContext) {
    auto context = std::make_unique<TTextDrawContext>();
    context->Canvas = &canvas;
    if (FFont) {
      context->PrevFont = canvas.SelectFont(FFont);
      context->PrevTextColor = canvas.SetTextColor(FFont->Color());
      context->FontSelected = true;
    }
    FDrawContext = std::move(context);
    if (FOwnerInfo && FOwnerInfo->OnGetTextRect) {
      try {
        FOwnerInfo->OnGetTextRect(this, FDrawContext->TextRect);
      } catch (...) {
        FDrawContext->Nesting = 1;
        EndDraw();
        throw;
      }
    }
  }
  ++FDrawContext->Nesting;
}

void TKRTextContainer::EndDraw() {
  if (!FDrawContext) return;
  if (--FDrawContext->Nesting > 0) return;
  if (FDrawContext->FontSelected) {
    FDrawContext->Canvas->SelectFont(FDrawContext->PrevFont);
    FDrawContext->Canvas->SetTextColor(FDrawContext->PrevTextColor);
  }
  FDrawContext.reset();
}

plat::TCanvas& TKRTextContainer::DrawCanvas() const {
  if (!FDrawContext) RaiseAlgorithmError("Текст измеряется вне контекста рисования");
  return *FDrawContext->Canvas;
}

// --- Layout and measuring -----------------------------------------------------------------------

std::string TKRTextContainer::MaskText(std::string_view text) const {
  if (PasswordChar == 0) return std::string(text);
  return std::string(text.size(), PasswordChar);
}

std::uint32_t TKRTextContainer::TextStyleToDrawFlags(TTextStyle style) const {
  std::uint32_t flags = plat::DT_NOPREFIX;
  if (style & tsHorizAlignCenter) flags |= plat::DT_CENTER;
  if (style & tsHorizAlignRight) flags |= plat::DT_RIGHT;
  if (style & tsWordWrap) flags |= plat::DT_WORDBREAK;
  if (style & tsEllipsis) flags |= plat::DT_WORD_ELLIPSIS;
  return flags;
}

TKRTextContainer::TLayoutKey TKRTextContainer::CurrentLayoutKey(bool wrapped) const {
  const plat::TFont& font = FFont ? *FFont : DrawCanvas().Font;
  return {font.Name(), font.Height(), font.Style().Bits(), PasswordChar, wrapped};
}

TKRLinesInfo& TKRTextContainer::BuildLines(std::int32_t width, TTextStyle style) {
  plat::TCanvas& canvas = DrawCanvas();
  const bool wrap = (style & tsWordWrap) != 0;
  // A layout without wrapping does not depend on the width; a wrapped one does. Either is kept
  // only for the same kind of request and the same font and mask.
  const TLayoutKey key = CurrentLayoutKey(wrap);
  if (FLines && FLayoutKey == key && (!wrap || FLines->BuiltWidth == width)) return *FLines;

  std::unique_ptr<TKRLinesInfo> lines = FLines ? std::move(FLines) : std::move(FSpareLines);
  if (lines) {
    lines->Lines.clear();
    lines->MaxWidth = 0;
  } else {
    lines = std::make_unique<TKRLinesInfo>();
  }
  lines->LineHeight = canvas.TextHeight("A");
  lines->BuiltWidth = width;
  const std::string shown = MaskText();
  const auto size = static_cast<std::int32_t>(FText.size());

  // One record per piece of a source line: `from` is 0-based in the text. The right edge of
  // every character comes from one measuring call per source line, so a long paragraph wraps
  // in O(n log n): the characters that fit are found by halving, a piece's width is a
  // difference of two edges (widths add up, without kerning).
  std::vector<std::int32_t> edges;
  auto addLines = [&](std::int32_t from, std::int32_t count) {
    if (count == 0) {
      lines->Lines.push_back({from + 1, 0, 0});
      return;
    }
    const std::string_view source(shown.data() + from, static_cast<std::size_t>(count));
    if (!wrap) {
      // Unwrapped, a source line is one line as wide as its characters: no edges are needed.
      const std::int32_t w = canvas.TextWidth(source);
      lines->Lines.push_back({from + 1, count, w});
      lines->MaxWidth = std::max(lines->MaxWidth, w);
      return;
    }
    edges.reserve(static_cast<std::size_t>(count));
    canvas.TextExtentEx(source, 0, nullptr, &edges);
    std::int32_t s = 0;  // in the source line
    while (s < count) {
      const std::int32_t rest = count - s;
      const std::int32_t base = s > 0 ? edges[static_cast<std::size_t>(s) - 1] : 0;
      std::int32_t take = rest;
      if (wrap) {
        const auto first = edges.begin() + s;
        const auto fit = static_cast<std::int32_t>(
            std::upper_bound(first, first + rest, std::int64_t{base} + width) - first);
        if (fit < rest) {
          const std::string_view piece = source.substr(static_cast<std::size_t>(s));
          if (piece[static_cast<std::size_t>(fit)] == ' ') {
            // The spaces at the edge stay at the end of this line.
            take = fit;
            while (take < rest && piece[static_cast<std::size_t>(take)] == ' ') ++take;
          } else {
            const std::size_t space = piece.substr(0, static_cast<std::size_t>(fit)).rfind(' ');
            if (space != std::string_view::npos) {
              take = static_cast<std::int32_t>(space) + 1;
            } else {
              // A word longer than the width is never split: it runs on to its space.
              const std::size_t next = piece.find(' ', static_cast<std::size_t>(fit));
              take = next == std::string_view::npos ? rest : static_cast<std::int32_t>(next) + 1;
            }
          }
          take = std::max(take, 1);
        }
      }
      const std::int32_t w = edges[static_cast<std::size_t>(s + take) - 1] - base;
      lines->Lines.push_back({from + s + 1, take, w});
      lines->MaxWidth = std::max(lines->MaxWidth, w);
      s += take;
    }
  };

  std::int32_t lineStart = 0;
  std::int32_t i = 0;
  while (i < size) {
    const char c = FText[static_cast<std::size_t>(i)];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    addLines(lineStart, i - lineStart);
    const bool crlf = c == '\r' && i + 1 < size && FText[static_cast<std::size_t>(i) + 1] == '\n';
    i += crlf ? 2 : 1;
    lineStart = i;
    // A text that ends in CR or CR LF has a last, empty line; one that ends in a lone LF does not.
    if (i >= size && c == '\r') addLines(lineStart, 0);
  }
  if (lineStart < size) addLines(lineStart, size - lineStart);

  FLines = std::move(lines);
  FLayoutKey = key;
  return *FLines;
}

plat::TSize TKRTextContainer::MeasureLines(const plat::TRect& rect, TTextStyle style) {
  if (WholeTextMode) {
    if (FText.empty()) return {0, 0};
    plat::TRect r = rect;
    DrawCanvas().DrawText(MaskText(), r, TextStyleToDrawFlags(FTextStyle) | plat::DT_CALCRECT);
    return {r.Width(), r.Height()};
  }
  const TKRLinesInfo& lines = BuildLines(std::max(0, rect.Width()), style);
  const auto count = std::max<std::int32_t>(1, static_cast<std::int32_t>(lines.Lines.size()));
  return {lines.MaxWidth, count * lines.LineHeight};
}

plat::TRect TKRTextContainer::GetTextRect(const plat::TRect& rect) {
  plat::TRect t{rect.Left + FMargins.Left, rect.Top + FMargins.Top, rect.Right - FMargins.Right,
                rect.Bottom - FMargins.Bottom};
  const std::int32_t h = MeasureLines(t, FTextStyle).cy;
  if (FTextStyle & tsVertAlignCenter) {
    t.Top += (std::max(0, t.Height()) - h) / 2;
    t.Bottom = t.Top + h;
  } else if (FTextStyle & tsVertAlignBottom) {
    const std::int32_t height = std::max(0, t.Height());
    t.Bottom = t.Top + height;
    t.Top = t.Top + height - h;
  }
  if (FTextStyle & tsActive) t = t.Offset(1, 1);
  return t;
}

plat::TRect TKRTextContainer::LineRect(int index, const plat::TRect& textRect) const {
  if (!FLines || index < 0 || index >= static_cast<int>(FLines->Lines.size())) return {};
  const std::int32_t w = FLines->Lines[static_cast<std::size_t>(index)].Width;
  std::int32_t left = textRect.Left;
  if (FTextStyle & tsHorizAlignCenter) left = textRect.Left + (std::max(0, textRect.Width()) - w) / 2;
  else if (FTextStyle & tsHorizAlignRight) left = textRect.Right - w;
  const std::int32_t top = textRect.Top + index * FLines->LineHeight;
  plat::TRect r{left, top, left + w, top + FLines->LineHeight};
  r.Left = std::max(r.Left, textRect.Left);
  r.Right = std::min(r.Right, textRect.Right);
  return r;
}

plat::TSize TKRTextContainer::GetTextSize(plat::TCanvas& canvas) {
  TDrawScope scope(*this, canvas);
  return MeasureLines({}, 0);
}

plat::TSize TKRTextContainer::MeasureText(plat::TCanvas& canvas, const plat::TRect& rect) {
  if (FTextStyle & tsIgnoreSize) return {0, 0};
  const std::int32_t marginsX = FMargins.Left + FMargins.Right;
  const std::int32_t marginsY = FMargins.Top + FMargins.Bottom;
  TDrawScope scope(*this, canvas);
  if (FTextStyle & tsWordWrap) {
    // As wide as the widest word (with the space after it), as high as the text wrapped to the
    // owner's width.
    std::int32_t w = 0;
    if (WholeTextMode) {
      w = MeasureLines({rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, FTextStyle).cx;
    } else {
      const TLayoutKey key = CurrentLayoutKey(true);
      if (FWidestWord < 0 || !(FWidestWordKey == key)) {
        FWidestWord = MeasureLines({rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, FTextStyle).cx;
        FWidestWordKey = key;
      }
      w = FWidestWord;
    }
    const std::int32_t h = MeasureLines({rect.Left + FMargins.Left, rect.Top,
                                         rect.Right - FMargins.Right, rect.Bottom},
                                        FTextStyle)
                               .cy;
    return {w + marginsX, h + marginsY};
  }
  if (FTextStyle & tsEllipsis) return {marginsX, GetTextSize(canvas).cy + marginsY};
  const plat::TSize size = GetTextSize(canvas);
  return {size.cx + marginsX, size.cy + marginsY};
}

bool TKRTextContainer::HitTest(plat::TCanvas& canvas, const plat::TRect& rect, plat::TPoint point) {
  TDrawScope scope(*this, canvas);
  return GetTextRect(rect).Contains(point);
}

// --- Painting -----------------------------------------------------------------------------------

void TKRTextContainer::Paint(plat::TCanvas& canvas, const plat::TRect& rect) {
  TDrawScope scope(*this, canvas);
  TTextDrawContext& context = *FDrawContext;
  const plat::TRect outer = context.TextRect;  // an enclosing bracket keeps its rectangle
  struct TRestore {
    TTextDrawContext& Context;
    plat::TRect Rect;
    ~TRestore() { Context.TextRect = Rect; }
  } restore{context, outer};

  if (FTextStyle & tsShadow) {
    const plat::TColor previous = canvas.SetTextColor(plat::clBlack);
    try {
      context.TextRect = rect.Offset(1, 1);
      DrawLines(GetTextRect(context.TextRect));
    } catch (...) {
      canvas.SetTextColor(previous);
      throw;
    }
    canvas.SetTextColor(previous);
  }
  context.TextRect = rect;
  const plat::TColor previous = UseTextColor ? canvas.SetTextColor(TextColor) : plat::clNone;
  try {
    DrawLines(GetTextRect(rect));
  } catch (...) {
    if (UseTextColor) canvas.SetTextColor(previous);
    throw;
  }
  if (UseTextColor) canvas.SetTextColor(previous);
}

void TKRTextContainer::DrawLines(const plat::TRect& textRect) {
  plat::TCanvas& canvas = DrawCanvas();
  if (WholeTextMode) {
    if (FText.empty()) return;
    std::string_view text = FText;
    bool vertical = (FTextStyle & tsVertical) != 0;
    if (text.size() >= kVerticalPrefix.size() && text.starts_with(kVerticalPrefix)) {
      vertical = true;
      text.remove_prefix(kVerticalPrefix.size());
    }
    if (vertical) {
      // Turned a quarter counter-clockwise around the bottom-left corner: the text runs upward
      // and its lines stand to the right of the corner. Not clipped.
      plat::TFont turned(FFont ? *FFont : canvas.Font);
      turned.SetOrientation(900);
      const plat::TFont* previous = canvas.SelectFont(&turned);
      const plat::TPoint pen = canvas.PenPos;
      try {
        canvas.TextOut(textRect.Left, textRect.Bottom, MaskText(text));
      } catch (...) {
        canvas.SelectFont(previous);
        throw;
      }
      canvas.SelectFont(previous);
      canvas.PenPos = pen;
      return;
    }
    plat::TRect r = textRect;
    canvas.DrawText(MaskText(), r, TextStyleToDrawFlags(FTextStyle));
    return;
  }

  const TKRLinesInfo& lines = BuildLines(std::max(0, textRect.Width()), FTextStyle);
  const auto count = static_cast<std::int32_t>(lines.Lines.size());
  if (count == 0 || lines.LineHeight <= 0) return;
  // Only the lines that meet the clip are drawn: a long text costs what is visible.
  const plat::TRect clip = canvas.ClipRect();
  if (clip.IsEmpty()) return;
  const std::int64_t first =
      std::max<std::int64_t>(0, (std::int64_t{clip.Top} - textRect.Top) / lines.LineHeight);
  const std::int64_t last = std::min<std::int64_t>(
      count - 1, (std::int64_t{clip.Bottom} - textRect.Top) / lines.LineHeight);
  const std::uint32_t flags =
      plat::DT_NOPREFIX | ((FTextStyle & tsEllipsis) ? plat::DT_END_ELLIPSIS : 0u);
  for (std::int64_t i = first; i <= last; ++i) {
    const plat::TRect r = LineRect(static_cast<int>(i), textRect);
    if (r.IsEmpty() || !canvas.RectVisible(r)) continue;
    const TKRLineRec& line = lines.Lines[static_cast<std::size_t>(i)];
    DrawLine(r, line.Start, line.Length, flags);
  }
}

void TKRTextContainer::DrawLine(const plat::TRect& rect, std::int32_t start, std::int32_t length,
                                std::uint32_t flags) {
  plat::TCanvas& canvas = DrawCanvas();
  const auto size = static_cast<std::int32_t>(FText.size());
  start = std::clamp(start, 1, size + 1);
  length = std::clamp(length, 0, size + 1 - start);
  const std::string shown =
      MaskText(std::string_view(FText).substr(static_cast<std::size_t>(start) - 1,
                                              static_cast<std::size_t>(length)));
  auto draw = [&](std::int32_t from, std::int32_t to, std::int32_t left) {
    plat::TRect r{left, rect.Top, rect.Right, rect.Bottom};
    canvas.DrawText(std::string_view(shown).substr(static_cast<std::size_t>(from),
                                                   static_cast<std::size_t>(to - from)),
                    r, flags);
  };

  // The selected characters of this line, as offsets into it.
  std::int32_t selFrom = 0;
  std::int32_t selTo = 0;
  if (FEditContext) {
    const std::int32_t a = std::min(FEditContext->SelAnchor, FEditContext->SelEnd);
    const std::int32_t b = std::max(FEditContext->SelAnchor, FEditContext->SelEnd);
    selFrom = std::clamp(a - start, 0, length);
    selTo = std::clamp(b - start, 0, length);
  }
  if (selFrom >= selTo) {
    draw(0, length, rect.Left);
    return;
  }

  std::int32_t left = rect.Left;
  if (selFrom > 0) {
    draw(0, selFrom, left);
    left += canvas.TextWidth(std::string_view(shown).substr(0, static_cast<std::size_t>(selFrom)));
  }
  {
    const plat::TColor textColor = canvas.SetTextColor(plat::clHighlightText);
    const plat::TBrush brush = canvas.Brush;
    canvas.Brush = plat::TBrush{plat::clHighlight, plat::bsSolid};
    try {
      draw(selFrom, selTo, left);
    } catch (...) {
      canvas.SetTextColor(textColor);
      canvas.Brush = brush;
      throw;
    }
    canvas.SetTextColor(textColor);
    canvas.Brush = brush;
  }
  if (selTo < length) {
    left += canvas.TextWidth(std::string_view(shown).substr(
        static_cast<std::size_t>(selFrom), static_cast<std::size_t>(selTo - selFrom)));
    draw(selTo, length, left);
  }
}

}  // namespace kr
