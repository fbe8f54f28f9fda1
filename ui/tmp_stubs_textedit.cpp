// TEMPORARY stand-ins, removed at merge
// The container base and the layout half of the text container, as far as the editing tests
// need them (no word wrap, no saving).
#include <algorithm>

#include "foundation/base/errors.h"
#include "ui/controls/text_container.h"

namespace kr {

TKRCustomContainer::TKRCustomContainer() = default;
TKRCustomContainer::~TKRCustomContainer() = default;
void TKRCustomContainer::DoChange() {
  if (OnChange) OnChange(this);
}
void TKRCustomContainer::BeginUpdate() { ++FUpdateCount; }
void TKRCustomContainer::EndUpdate(bool changed) {
  if (FUpdateCount <= 0) RaiseError("Счетчик меньше нуля");
  --FUpdateCount;
  // Bit 0 remembers a change reported at any depth. Begin, Begin, End(true), End(false) gives one
  // Change, at the outermost end.
  if (changed) FPending |= 1;
  if (FUpdateCount == 0 && (FPending & 1)) {
    // Reset before Change, so that a handler opening an update of its own starts with nothing
    // pending.
    FPending = 0;
    Change();
  }
}
void TKRCustomContainer::Change() {
  // A call during an update is dropped, not remembered: the notification afterwards depends on the
  // argument given to EndUpdate.
  if (!IsUpdating()) DoChange();
}

TKRTextContainer::TKRTextContainer() = default;
TKRTextContainer::~TKRTextContainer() {
  // Editing stops while OnTextChanged is still set, so a text taken over at this point can still
  // be reported.
  StopEdit();
  BeforeDestruction();
  OnTextChanged = nullptr;
}
void TKRTextContainer::SetText(const std::string& text) {
  if (text == FText) return;
  FText = text;
  Modified = false;
  DoTextChanged();
  Change();
}
void TKRTextContainer::DoTextChanged() {
  if (!IsUpdating() && OnTextChanged) OnTextChanged(this);
}
void TKRTextContainer::SetTextStyle(TTextStyle value) {
  if (value == FTextStyle) return;
  FTextStyle = value;
  Change();
}
void TKRTextContainer::SetFont(plat::TFont* font) { FFont = font; }
void TKRTextContainer::DoChange() {
  // The cached lines go before the handlers run, so a handler that measures the text gets a fresh
  // layout.
  FLines.reset();
  TKRCustomContainer::DoChange();
}
TTextOwnerInfo& TKRTextContainer::GetOwnerInfo() {
  if (!FOwnerInfo) FOwnerInfo = std::make_unique<TTextOwnerInfo>();
  return *FOwnerInfo;
}
void TKRTextContainer::Assign(const TObject*) {}
void TKRTextContainer::SaveToSaver(TComponentSaver&) {}
void TKRTextContainer::LoadFromSaver(TComponentSaver&) {}

void TKRTextContainer::BeginDraw(plat::TCanvas& canvas) {
  // Only the outermost call sets up the context and selects the font; nested calls just count and
  // keep drawing on the first canvas.
  if (!FDrawContext) {
    FDrawContext = std::make_unique<TTextDrawContext>();
    FDrawContext->Canvas = &canvas;
    if (FFont) {
      FDrawContext->PrevFont = canvas.SelectFont(FFont);
      FDrawContext->FontSelected = true;
    }
    if (FOwnerInfo && FOwnerInfo->OnGetTextRect) FOwnerInfo->OnGetTextRect(this, FDrawContext->TextRect);
  }
  ++FDrawContext->Nesting;
}
void TKRTextContainer::EndDraw() {
  if (--FDrawContext->Nesting > 0) return;
  // The old font is restored before the context that remembers it is freed.
  if (FDrawContext->FontSelected) FDrawContext->Canvas->SelectFont(FDrawContext->PrevFont);
  FDrawContext.reset();
}
plat::TRect TKRTextContainer::GetTextRect(const plat::TRect& rect) {
  plat::TRect t{rect.Left + FMargins.Left, rect.Top + FMargins.Top, rect.Right - FMargins.Right,
                rect.Bottom - FMargins.Bottom};
  return t;
}
TKRLinesInfo& TKRTextContainer::BuildLines(std::int32_t width, TTextStyle) {
  // Without word wrap the lines do not depend on the width, so the cache is returned for any
  // width. Building them needs the canvas of a BeginDraw still in force.
  if (FLines) return *FLines;
  FLines = std::make_unique<TKRLinesInfo>();
  plat::TCanvas& canvas = *FDrawContext->Canvas;
  FLines->LineHeight = canvas.TextHeight("A");
  FLines->BuiltWidth = width;
  const auto n = static_cast<std::int32_t>(FText.size());
  // Starts are counted from 1. The text "ab\r\ncd" gives the lines {1, 2} and {5, 2}, the pair
  // \r\n being skipped as one break. An empty text has a line height but no lines.
  std::int32_t s = 1;
  if (n == 0) return *FLines;
  while (true) {
    std::int32_t e = s;
    while (e <= n && FText[e - 1] != '\r' && FText[e - 1] != '\n') ++e;
    TKRLineRec rec{s, e - s, canvas.TextWidth(MaskText(FText.substr(s - 1, e - s)))};
    FLines->Lines.push_back(rec);
    FLines->MaxWidth = std::max(FLines->MaxWidth, rec.Width);
    if (e > n) break;
    if (FText[e - 1] == '\r' && e < n && FText[e] == '\n') ++e;
    s = e + 1;
    if (s > n) {
      // A text ending in a break gets an empty last line: "ab\n" yields {1, 2} and then {4, 0}.
      FLines->Lines.push_back({s, 0, 0});
      break;
    }
  }
  return *FLines;
}
plat::TRect TKRTextContainer::LineRect(int index, const plat::TRect& t) const {
  const TKRLineRec& line = FLines->Lines[static_cast<std::size_t>(index)];
  std::int32_t left = t.Left;
  if (FTextStyle & tsHorizAlignCenter) left = t.Left + std::max(0, t.Width() - line.Width) / 2;
  if (FTextStyle & tsHorizAlignRight) left = t.Right - line.Width;
  plat::TRect r{left, t.Top + index * FLines->LineHeight, left + line.Width,
                t.Top + (index + 1) * FLines->LineHeight};
  r.Left = std::max(r.Left, t.Left);
  r.Right = std::min(r.Right, t.Right);
  return r;
}
std::string TKRTextContainer::MaskText(std::string_view text) const {
  if (PasswordChar == 0) return std::string(text);
  // One mask character for each byte keeps the length, so positions in the text and in the mask
  // agree.
  return std::string(text.size(), PasswordChar);
}
void TKRTextContainer::Paint(plat::TCanvas& canvas, const plat::TRect& rect) {
  BeginDraw(canvas);
  // Replaces whatever rectangle the owner's OnGetTextRect supplied in BeginDraw.
  FDrawContext->TextRect = rect;
  const plat::TRect t = GetTextRect(rect);
  BuildLines(t.Width(), FTextStyle);
  for (int i = 0; i < static_cast<int>(FLines->Lines.size()); ++i) {
    const plat::TRect r = LineRect(i, t);
    canvas.TextOut(r.Left, r.Top, MaskText(FText.substr(FLines->Lines[i].Start - 1, FLines->Lines[i].Length)));
  }
  EndDraw();
}

}  // namespace kr
