#include "ui/extctrls/splitter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/gui/messages.h"

namespace kr {

namespace {

constexpr std::int32_t kSkinnedMinSize = 6;
constexpr plat::TColor kBarTextColor = 0xFFFFFF;

std::int32_t ClampToInt(double value) {
  return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// A layout item's current size: a control's bounds, a nested layout's rectangle.
plat::TSize ItemSize(TObject* item) {
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(item)) return {panel->Width(), panel->Height()};
  if (auto* layout = dynamic_cast<TKRLayout*>(item)) {
    return {layout->GetWidth(), layout->GetHeight()};
  }
  return {};
}

// The least size a drag leaves an item: a control's or a nested layout's preferred size.
plat::TSize ItemMinimum(TObject* item) {
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(item)) return panel->GetPreferredSize();
  if (auto* layout = dynamic_cast<TKRLayout*>(item)) return layout->GetPreferredSize();
  return {};
}

bool IsVisibleItem(TObject* item) {
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(item)) return panel->Visible();
  if (auto* layout = dynamic_cast<TKRLayout*>(item)) return layout->IsVisible();
  return false;
}

std::int32_t& MainHint(TKRLayout::TItem& item, bool horz) {
  return horz ? item.HintWidth : item.HintHeight;
}

// The index of a splitter that has an item on both sides in its layout; -1 otherwise.
int InnerIndex(const TKRLayout& layout, const TObject* item) {
  const int index = layout.IndexOf(item);
  return index > 0 && index < layout.ItemCount() - 1 ? index : -1;
}

// Text painted in the bar's text colour inside the bar only, for as long as it lives; the
// container's colour and the canvas's clip are put back after.
class TBarTextPaint {
 public:
  TBarTextPaint(plat::TCanvas& canvas, TKRTextContainer& text, const plat::TRect& bar)
      : FCanvas(canvas),
        FText(text),
        FClip(canvas.ClipRegion()),
        FUsed(text.UseTextColor),
        FColor(text.TextColor) {
    FText.UseTextColor = true;
    FText.TextColor = kBarTextColor;
    FCanvas.IntersectClipRect(bar);
  }
  TBarTextPaint(const TBarTextPaint&) = delete;
  TBarTextPaint& operator=(const TBarTextPaint&) = delete;
  ~TBarTextPaint() {
    FCanvas.SelectClipRgn(&FClip);
    FText.UseTextColor = FUsed;
    FText.TextColor = FColor;
  }

 private:
  plat::TCanvas& FCanvas;
  TKRTextContainer& FText;
  const plat::TRegion FClip;
  bool FUsed;
  plat::TColor FColor;
};

}  // namespace

// --- Splitter ---

TKRSpacer::TKRSpacer(plat::TComponent* owner) : TKRCustomPanel(owner) { ApplyLook(); }

TKRSpacer::~TKRSpacer() {
  FDragging = false;
  FreeOutline();
}

void TKRSpacer::SetSkinned(bool value) {
  if (value == FSkinned) return;
  // A plain separator ignores the mouse: a running drag stops where it stands.
  if (!value) EndDrag(false, FLastPoint);
  FSkinned = value;
  ApplyLook();
  // The minimum thickness changed with the look: the layout gives the splitter its new size.
  if (Layout()) Layout()->Realign();
  Invalidate();
}

void TKRSpacer::ApplyLook() {
  const std::int32_t min = FSkinned ? kSkinnedMinSize : 0;
  SetSkinType(FSkinned ? skSplitter : skPanel);
  SetFrame(FSkinned ? fsSolid : fsSunken);
  SetFrameWidth(0);
  const TPanelOptions options = poTrackHover | poFullRepaint;
  SetOptions(FSkinned ? Options() | options : Options() & ~options);
  if (!FSkinned) SetDrawState(DrawState() & ~dsHot);
  plat::TSizeConstraints limits = Constraints();
  limits.MinWidth = min;
  limits.MinHeight = min;
  SetConstraints(limits);
  ApplyOrientation();
}

void TKRSpacer::ApplyOrientation() {
  if (!Layout()) return;
  if (Layout()->Orientation() == loHorizontal) {
    SetVertPolicy(spStretch);
    SetHorzPolicy(spMinimum);
    SetSides(fsLeft | fsRight);
    KRCursor().SetName(FSkinned ? "sizew" : "arrow");
  } else {
    SetVertPolicy(spMinimum);
    SetHorzPolicy(spStretch);
    SetSides(fsTop | fsBottom);
    KRCursor().SetName(FSkinned ? "sizeh" : "arrow");
  }
}

void TKRSpacer::LayoutChanged() {
  if (IsDestroying()) return;
  ApplyOrientation();
  TKRLayout* layout = Layout();
  if (!layout) return;
  const int index = layout->IndexOf(this);
  if (index < 0) return;
  bool before = false;
  bool after = false;
  for (int i = 0; i < layout->ItemCount(); ++i) {
    if (i == index || !IsVisibleItem(layout->GetItem(i).Item)) continue;
    (i < index ? before : after) = true;
  }
  SetLayoutVisible(before && after);
}

std::int32_t TKRSpacer::GetPosition() {
  const int index = LayoutIndex();
  TKRLayout& layout = *Layout();
  if (index <= 0) return 0;
  if (index >= layout.ItemCount() - 1) return 10000;
  const bool horz = layout.Orientation() == loHorizontal;
  const std::int64_t a = MainHint(layout.GetItem(index - 1), horz);
  const std::int64_t b = MainHint(layout.GetItem(index + 1), horz);
  // Two empty neighbours have no share: the border counts as the middle, so that a stored
  // form still saves its other controls.
  if (a + b == 0) return 5000;
  const auto percent =
      static_cast<float>(static_cast<double>(a) / static_cast<double>(a + b) * 100);
  return ClampToInt(std::clamp(std::nearbyint(static_cast<double>(percent) * 100), 0.0, 10000.0));
}

void TKRSpacer::SetPosition(std::int32_t value) { SetPercent(value / 100.0); }

void TKRSpacer::SetPercent(double value) {
  const int index = LayoutIndex();
  TKRLayout& layout = *Layout();
  if (index <= 0 || index >= layout.ItemCount() - 1 || std::isnan(value)) return;
  // A stored position out of range still leaves both neighbours a size of at least 0.
  value = std::clamp(value, 0.0, 100.0);
  const bool horz = layout.Orientation() == loHorizontal;
  MainHint(layout.GetItem(index - 1), horz) = ClampToInt(std::nearbyint(value * 100));
  MainHint(layout.GetItem(index + 1), horz) = ClampToInt(std::nearbyint((100 - value) * 100));
  layout.Realign();
}

// --- Dragging ---

void TKRSpacer::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRCustomPanel::MouseDown(button, shift, x, y);
  if (button != plat::TMouseButton::mbLeft || !FSkinned || FDragging || !Layout()) return;
  const int index = InnerIndex(*Layout(), this);
  if (index < 0) return;
  FDragging = true;
  FPressPoint = ClientToScreen({x, y});
  FLastPoint = FPressPoint;
  FBeforeSize = ItemSize(Layout()->GetItem(index - 1).Item);
  FAfterSize = ItemSize(Layout()->GetItem(index + 1).Item);
  if (!OutlineDrag() || !Parent()) return;
  auto* outline = new TKRPanel(this);
  FOutline = outline;
  // The parent frees its children too, the outline (in front) before the splitter.
  outline->AddFreeNotification(this, [this](TKRCustomPanel*) { FOutline = nullptr; });
  // The outline must not count towards the parent's minimum size while it shows.
  outline->SetOptions(outline->Options() | poNoMinSizeShare);
  outline->SetFrame(fsRaised);
  outline->SetFrameWidth(1);
  outline->SetBoundsRect(BoundsRect());
  outline->SetParent(Parent());
  outline->BringToFront();
}

void TKRSpacer::MouseMove(plat::TShiftState shift, int x, int y) {
  TKRCustomPanel::MouseMove(shift, x, y);
  if (!FDragging) return;
  FLastPoint = ClientToScreen({x, y});
  if (!FOutline) {
    ResizeNeighbours(FLastPoint);
    return;
  }
  const bool horz = Layout() && Layout()->Orientation() == loHorizontal;
  const plat::TRect bounds = BoundsRect();
  FOutline->SetBoundsRect(horz ? bounds.Offset(FLastPoint.X - FPressPoint.X, 0)
                               : bounds.Offset(0, FLastPoint.Y - FPressPoint.Y));
}

void TKRSpacer::WndProc(plat::TMessage& message) {
  if (FDragging) {
    if (message.Msg == plat::WM_LBUTTONUP) {
      EndDrag(true, ClientToScreen(plat::LParamToPoint(message.LParam)));
    } else if (message.Msg == plat::WM_CAPTURECHANGED) {
      EndDrag(true, FLastPoint);
    }
  }
  TKRCustomPanel::WndProc(message);
}

void TKRSpacer::EndDrag(bool apply, plat::TPoint screen) {
  if (!FDragging) return;
  FDragging = false;
  const bool outline = FOutline != nullptr;
  FreeOutline();
  if (apply && outline) ResizeNeighbours(screen);
}

void TKRSpacer::FreeOutline() {
  TKRPanel* outline = FOutline;
  FOutline = nullptr;
  delete outline;
}

void TKRSpacer::ResizeNeighbours(plat::TPoint screen) {
  TKRLayout* layout = Layout();
  if (!layout) return;
  int index = InnerIndex(*layout, this);
  if (index < 0) return;
  const bool horz = layout->Orientation() == loHorizontal;
  const std::int64_t d = horz ? std::int64_t{screen.X} - FPressPoint.X
                              : std::int64_t{screen.Y} - FPressPoint.Y;
  // Measured before the list is touched: measuring an item may run code of the item.
  const plat::TSize minBefore = ItemMinimum(layout->GetItem(index - 1).Item);
  const plat::TSize minAfter = ItemMinimum(layout->GetItem(index + 1).Item);
  index = InnerIndex(*layout, this);
  if (index < 0) return;
  // The remembered size moved by the offset, never below the item's minimum.
  const auto size = [horz](plat::TSize minimum, plat::TSize start, std::int64_t offset) {
    const std::int64_t moved = (horz ? start.cx : start.cy) + offset;
    const std::int64_t least = horz ? minimum.cx : minimum.cy;
    return ClampToInt(static_cast<double>(std::max(least, moved)));
  };
  MainHint(layout->GetItem(index - 1), horz) = size(minBefore, FBeforeSize, d);
  MainHint(layout->GetItem(index + 1), horz) = size(minAfter, FAfterSize, -d);
  layout->Realign();
}

// --- Progress bar ---

TKRProgressBar::TKRProgressBar(plat::TComponent* owner) : TKRCustomImagePanel(owner) {
  SetSkinType(skEditor);
  SetFrame(fsSunken);
  SetColor(plat::clWhite);
  SetOptions(Options() | poFullRepaint);
  plat::TFontStyles style = Font().Style();
  Font().SetStyle(style.Include(plat::fsBold));
  SetDoubleBuffered(true);
  SetBounds(Left(), Top(), Width(), 23);
  SetVertPolicy(spHint);
  UpdateBar();
}

void TKRProgressBar::SetPosition(std::int32_t value) {
  if (value == FPosition) return;
  FPosition = value;
  UpdateBar();
}

void TKRProgressBar::SetMax(std::int32_t value) {
  if (value == FMax) return;
  FMax = value;
  UpdateBar();
}

void TKRProgressBar::SetTextKind(std::uint8_t value) {
  if (value == FTextKind) return;
  FTextKind = value;
  UpdateBar();
}

void TKRProgressBar::SetBarColor(plat::TColor value) {
  if (value == FBarColor) return;
  FBarColor = value;
  UpdateBar();
}

void TKRProgressBar::SetVertical(bool value) {
  if (value == FVertical) return;
  FVertical = value;
  TKRLayout* layout = Layout();
  // The layout places the bar once, after all three swaps.
  if (layout) layout->BeginUpdate(1);
  try {
    SetBounds(Left(), Top(), Height(), Width());
    if (layout) {
      const plat::TSize hint = GetLayoutHint();
      SetLayoutHint({hint.cy, hint.cx});
    }
    const std::uint8_t horz = HorzPolicy();
    SetHorzPolicy(VertPolicy());
    SetVertPolicy(horz);
  } catch (...) {
    if (layout) layout->EndUpdate(1);
    throw;
  }
  if (layout) layout->EndUpdate(1);
  UpdateBar();
}

void TKRProgressBar::UpdateBar() {
  const double ratio = FMax == 0 ? 0.0 : static_cast<double>(FPosition) / FMax;
  std::string text;
  if (FTextKind == ptkPercent) {
    text = std::to_string(ClampToInt(std::nearbyint(ratio * 100))) + " %";
  } else if (FTextKind == ptkPosition) {
    text = std::to_string(FPosition);
  }
  Text().SetText(text);
  Invalidate();
  if (HandleAllocated()) Update();
}

plat::TRect TKRProgressBar::GetBarRect() {
  const plat::TRect content = GetContentRect();
  plat::TRect bar = content;
  const double width = std::max(0, content.Width());
  const double height = std::max(0, content.Height());
  if (FTextKind < ptkMovingBlock && FMax > 0) {
    // Kept inside the content also for a position below 0 or above Max.
    const double ratio = std::clamp(static_cast<double>(FPosition) / FMax, 0.0, 1.0);
    if (FVertical) {
      bar.Top = bar.Bottom - ClampToInt(std::nearbyint(ratio * height));
    } else {
      bar.Right = bar.Left + ClampToInt(std::nearbyint(ratio * width));
    }
  } else if (FTextKind == ptkMovingBlock && !FVertical) {
    const std::int32_t block = ClampToInt(std::trunc(width * 0.2));
    const double swing = (1 - std::cos(FPosition / 5.0)) / 2;
    bar.Left = content.Left + ClampToInt(std::trunc(swing * (width - block)));
    bar.Right = bar.Left + block;
  }
  return bar;
}

void TKRProgressBar::PaintFrame(plat::TCanvas& canvas) {
  if (!HandleAllocated()) return;
  TKRCustomImagePanel::PaintFrame(canvas);
  if (IsDestroying()) return;
  const plat::TRect bar = GetBarRect();
  if (TSkinToolCustom* tool = SkinManager().GetTool(skItem)) {
    tool->BeginPaint(canvas);
    struct TEnd {
      TSkinToolCustom* Tool;
      ~TEnd() { Tool->EndPaint(); }
    } end{tool};
    tool->FrameColor = FBarColor;
    tool->BackColor = FBarColor;
    tool->HighlightColor = FBarColor;
    plat::TRect inner = bar;
    tool->GetInnerRect(bar, fsRaised, inner, 1, fsAllSides);
    if (!inner.IsEmpty()) {
      tool->PaintFrame(bar, fsRaised, 1, fsAllSides, dsFocused);
      tool->PaintBackground(inner, dsFocused);
    } else {
      tool->PaintBackground(bar, dsFocused);
    }
  }
  if (Text().IsEmpty() || bar.IsEmpty()) return;
  // The text once more over the bar, in white: it reads black on the empty part and white on
  // the bar. The container's own colour stands in for the font's, so the font never changes.
  TBarTextPaint paint(canvas, Text(), bar);
  Text().Paint(canvas, TextRect());
}

}  // namespace kr
