// Scroll bars, scroll panels and scroll boxes.
#include "ui/controls/scroll.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/base/utils.h"
#include "foundation/jobs/sys_log.h"
#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"
#include "platform/gui/scroll_window.h"
#include "ui/controls/layout.h"

namespace kr {

namespace {

constexpr plat::TColor kScrollBarColor = 0xA8A8A8;
constexpr plat::TColor kScrollPanelColor = 0xFFFFFF;
// Image styles of the bar's buttons: the arrows shrink proportionally, the thumb's grip hides
// when the thumb is shorter than it.
constexpr TKRImageStyle kArrowImageStyle = isShrink | isProportional;
constexpr TKRImageStyle kThumbImageStyle = isHideIfLarger;

// Rounds to the nearest integer, halves to even, within the 32-bit range.
std::int32_t ScrollRoundEven(long double value) {
  value = std::nearbyint(value);
  value = std::clamp<long double>(value, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(value);
}

std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// One of the bar's three buttons: placed by the bar, never focused, no pressed tracking.
template <class TButtonClass>
TButtonClass* MakeBarButton(TKRCustomScrollBar* bar) {
  auto* button = new TButtonClass(bar);
  button->SetParent(bar);
  button->SetAlign(plat::TAlign::alCustom);
  button->TrackPress = false;
  button->SetOptions(button->Options() & ~poFocusable);
  button->SetTabStop(false);
  const std::uint8_t flags = button->Image().ModifyFlags;
  button->Image().SetBorder(0);
  button->Image().ModifyFlags = flags;
  return button;
}

void SetButtonImage(TKRCustomButton* button, const char* address, TKRImageStyle style) {
  button->Image().SetImageAddr(address);
  button->Image().SetStyle(style);
}

// The scroll panel a control of it (bar or client panel) belongs to.
TKRCustomScrollPanel* ScrollPanelOf(plat::TControl* control) {
  return control ? dynamic_cast<TKRCustomScrollPanel*>(control->Parent()) : nullptr;
}

// Messages of the client panel that the scroll panel takes as its own.
bool IsForwardedMessage(std::uint32_t msg) {
  return msg == plat::WM_KEYDOWN || msg == plat::WM_HSCROLL || msg == plat::WM_VSCROLL ||
         (msg >= plat::WM_MOUSEMOVE && msg <= plat::WM_MOUSEWHEEL) ||
         msg == plat::WM_CAPTURECHANGED || msg == plat::CM_CHILDKEY ||
         msg == plat::CM_CONTROLCHANGE;
}

}  // namespace

// --- TKRCustomScrollBar ---

TKRCustomScrollBar::TKRCustomScrollBar(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetColor(kScrollBarColor);
  SetFrameWidth(0);
  SetSkinType(8);
  FThickness = plat::GetSystemMetrics(plat::SM_CYHSCROLL);
  SetBounds(Left(), Top(), 200, FThickness);
  FBackButton = MakeBarButton<TKRButton>(this);
  FForwardButton = MakeBarButton<TKRButton>(this);
  FThumb = MakeBarButton<TKRThumbButton>(this);
  UpdateButtonImages();
  FRepeatTimer = std::make_unique<plat::TTimer>();
  FRepeatTimer->SetEnabled(false);
  FRepeatTimer->OnTimer = [this](TObject*) { RepeatTimerFired(); };

  auto arrowDown = [this](TObject* sender, plat::TMouseButton button, plat::TShiftState, int,
                          int) {
    if (button == plat::TMouseButton::mbLeft) {
      StartRepeat(sender == FBackButton ? scLineUp : scLineDown);
    }
  };
  auto arrowUp = [this](TObject*, plat::TMouseButton, plat::TShiftState, int, int) {
    StopRepeat();
  };
  FBackButton->OnMouseDown = arrowDown;
  FForwardButton->OnMouseDown = arrowDown;
  FBackButton->OnMouseUp = arrowUp;
  FForwardButton->OnMouseUp = arrowUp;
  FThumb->OnMouseDown = [this](TObject*, plat::TMouseButton button, plat::TShiftState, int, int) {
    ThumbMouseDown(button);
  };
  FThumb->OnDragSizeEnd = [this](TObject*, std::int32_t) { ThumbDragEnded(); };
}

TKRCustomScrollBar::~TKRCustomScrollBar() {
  // Neither the timer's ticks nor the buttons' events (a drag ends when its thumb goes) may
  // reach a bar that is going.
  FRepeatTimer.reset();
  for (TKRCustomButton* button : {static_cast<TKRCustomButton*>(FBackButton),
                                  static_cast<TKRCustomButton*>(FForwardButton),
                                  static_cast<TKRCustomButton*>(FThumb)}) {
    button->OnMouseDown = nullptr;
    button->OnMouseUp = nullptr;
    button->OnDragSizeEnd = nullptr;
  }
}

std::int32_t TKRCustomScrollBar::MaxPosition() const {
  return std::max(ClampToInt32(std::int64_t{FTotal} - FPageSize), 0);
}

void TKRCustomScrollBar::SetRange(std::int32_t total) {
  if (total == FTotal) return;
  FTotal = total;
  if (FTotal < FPageSize) {
    SetPageSize(FTotal);
  } else if (FTotal < std::int64_t{FPosition} + FPageSize) {
    SetPosition(ClampToInt32(std::int64_t{FTotal} - FPageSize));
  }
  Realign();
}

void TKRCustomScrollBar::SetPageSize(std::int32_t size) {
  size = std::clamp(size, 0, std::max(FTotal, 0));
  if (size == FPageSize) return;
  FPageSize = size;
  SetPosition(FPosition);
  Realign();
}

void TKRCustomScrollBar::SetPosition(std::int32_t position) { DoScroll(scPosition, position); }

void TKRCustomScrollBar::ScrollBy(std::int32_t step) {
  if (OnScrollStep) OnScrollStep(this, step);
  SetPosition(ClampToInt32(std::int64_t{FPosition} + step));
}

void TKRCustomScrollBar::Step(TScrollCode code) {
  std::int64_t position = FPosition;
  switch (code) {
    case scLineUp: position -= LineStep; break;
    case scLineDown: position += LineStep; break;
    case scPageUp: position -= FPageSize; break;
    case scPageDown: position += FPageSize; break;
    case scTop: position = 0; break;
    case scBottom: position = FTotal; break;
    default: break;
  }
  DoScroll(code, ClampToInt32(position));
}

void TKRCustomScrollBar::DoScroll(TScrollCode code, std::int32_t newPosition) {
  newPosition = std::min(std::max(newPosition, 0), MaxPosition());
  if (newPosition == FPosition) return;
  // The handler may free the bar: nothing of it is touched after that.
  const plat::TFreeWatch watch(this);
  Scroll(code, newPosition);
  if (watch.Gone) return;
  // A handler's answer is kept within the range too.
  FPosition = std::min(std::max(newPosition, 0), MaxPosition());
  Realign();
}

void TKRCustomScrollBar::Scroll(TScrollCode code, std::int32_t& newPosition) {
  if (OnScroll) OnScroll(this, code, newPosition);
}

bool TKRCustomScrollBar::DoWheel(std::int32_t delta) {
  bool handled = false;
  if (OnWheel) OnWheel(this, delta, handled);
  return handled;
}

void TKRCustomScrollBar::SetKind(std::uint8_t orientation) {
  if (orientation == FKind) return;
  FKind = orientation;
  NewMeasureEpoch();
  UpdateButtonImages();
  Realign();
}

void TKRCustomScrollBar::SetThickness(std::int32_t pixels) {
  if (pixels == FThickness) return;
  FThickness = pixels;
  NewMeasureEpoch();
  if (Horizontal()) {
    SetHeight(pixels);
  } else {
    SetWidth(pixels);
  }
}

void TKRCustomScrollBar::ShowingChanged() {
  TKRCustomPanel::ShowingChanged();
  // A bar that comes on the screen lays out its buttons, whatever changed before.
  if (Showing()) Realign();
}

bool TKRCustomScrollBar::ThumbDragging() const { return FThumb && FThumb->DragSizing(); }

void TKRCustomScrollBar::UpdateButtonImages() {
  const bool horz = Horizontal();
  SetButtonImage(FBackButton, horz ? "res>ctl_scroll_left" : "res>ctl_scroll_up",
                 kArrowImageStyle);
  SetButtonImage(FForwardButton, horz ? "res>ctl_scroll_right" : "res>ctl_scroll_down",
                 kArrowImageStyle);
  SetButtonImage(FThumb, horz ? "res>ctl_scroll_thumb_horiz" : "res>ctl_scroll_thumb_vert",
                 kThumbImageStyle);
}

void TKRCustomScrollBar::Realign() {
  if (!IsDestroying()) plat::TWinControl::Realign();
}

plat::TSize TKRCustomScrollBar::GetMinSize() {
  return Horizontal() ? plat::TSize{0, FThickness} : plat::TSize{FThickness, 0};
}

void TKRCustomScrollBar::AlignControls(plat::TControl* control, plat::TRect& rect) {
  TKRCustomPanel::AlignControls(control, rect);
  if (!HandleAllocated() || IsDestroying() || !FThumb) return;
  const bool horz = Horizontal();
  const plat::TRect r = GetContentRect();
  const std::int32_t length = horz ? r.Width() : r.Height();
  const std::int32_t thickness = horz ? r.Height() : r.Width();

  // 1. Buttons: square while both fit, else half the length each.
  std::int32_t back = thickness;
  std::int32_t forward = thickness;
  if (!(2 * thickness < length)) {
    back = length / 2;
    forward = length - back;
  }
  const std::int32_t room = length - back - forward;
  // 2. and 3. The thumb's length and offset; the factors are single precision.
  const float k = FTotal == 0 ? 0.0f : static_cast<float>(room) / static_cast<float>(FTotal);
  const std::int32_t thumbLength =
      std::max(ScrollRoundEven(static_cast<long double>(FPageSize) * k), kScrollThumbMinLength);
  const std::int64_t span = std::int64_t{FTotal} - FPageSize;
  const float k2 =
      span <= 0 ? 0.0f : static_cast<float>(room - thumbLength) / static_cast<float>(span);
  const std::int32_t offset = ScrollRoundEven(static_cast<long double>(FPosition) * k2) + back;

  // 4. The rectangles, across the full thickness.
  auto along = [&](std::int32_t from, std::int32_t to) {
    return horz ? plat::TRect{from, r.Top, to, r.Bottom} : plat::TRect{r.Left, from, r.Right, to};
  };
  const std::int32_t start = horz ? r.Left : r.Top;
  const std::int32_t end = horz ? r.Right : r.Bottom;
  FBackRect = along(start, start + back);
  FForwardRect = along(end - forward, end);
  FTrackRect = along(start + back, end - forward);
  FThumbRect = along(start + offset, start + offset + thumbLength);

  // 5. The buttons take their places; so does the thumb unless the user is moving it.
  FBackButton->SetBoundsRect(FBackRect);
  FForwardButton->SetBoundsRect(FForwardRect);
  if (!FThumb->DragSizing()) {
    FThumb->SetVisible(room > 9);
    FThumb->SetBoundsRect(FThumbRect);
    return;
  }
  // 6. A dragged thumb tells the position by where it is.
  const std::int32_t a = std::max(room, 0);
  const std::int32_t w = thumbLength;
  const std::int32_t b = horz ? FThumb->Left() - FTrackRect.Left : FThumb->Top() - FTrackRect.Top;
  const plat::TFreeWatch watch(this);
  if (w == a || span == 0) {
    DoScroll(scTrack, 0);
  } else {
    const long double perPosition =
        static_cast<long double>(a - w) / static_cast<long double>(span);
    DoScroll(scTrack, ScrollRoundEven(static_cast<long double>(b) / perPosition));
  }
  if (watch.Gone) return;
  Repaint();
}

void TKRCustomScrollBar::PaintFrame(plat::TCanvas& canvas) {
  TKRCustomPanel::PaintFrame(canvas);
  if (FRepeatCode != scPageUp && FRepeatCode != scPageDown) return;
  const plat::TRect r = GetContentRect();
  plat::TRect band = r;
  const bool horz = Horizontal();
  if (FRepeatCode == scPageUp) {
    (horz ? band.Right : band.Bottom) = horz ? FThumbRect.Left : FThumbRect.Top;
  } else {
    (horz ? band.Left : band.Top) = horz ? FThumbRect.Right : FThumbRect.Bottom;
  }
  band = plat::IntersectRect(band, r);
  if (band.IsEmpty()) return;
  canvas.Brush = plat::TBrush{AdjustColorBrightness(plat::ColorToRGB(Color()), -10),
                              plat::bsSolid};
  canvas.FillRect(band);
}

void TKRCustomScrollBar::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x,
                                   int y) {
  TKRCustomPanel::MouseDown(button, shift, x, y);
  if (button != plat::TMouseButton::mbLeft) return;
  const std::int32_t at = Horizontal() ? x : y;
  const std::int32_t thumbStart = Horizontal() ? FThumbRect.Left : FThumbRect.Top;
  const plat::TFreeWatch watch(this);
  StartRepeat(at >= thumbStart ? scPageDown : scPageUp);
  if (!watch.Gone) Invalidate();
}

void TKRCustomScrollBar::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x,
                                 int y) {
  TKRCustomPanel::MouseUp(button, shift, x, y);
  StopRepeat();
}

void TKRCustomScrollBar::WndProc(plat::TMessage& message) {
  TKRCustomPanel::WndProc(message);
  // A press whose release will not come here (the capture went elsewhere) ends the repeating.
  if (message.Msg == plat::WM_CAPTURECHANGED) StopRepeat();
}

void TKRCustomScrollBar::StartRepeat(TScrollCode code) {
  if (!FRepeatTimer) return;
  FRepeatCode = code;
  const plat::TFreeWatch watch(this);
  Step(code);
  if (watch.Gone) return;
  FRepeatTimer->SetEnabled(false);
  FRepeatTimer->SetInterval(kScrollRepeatFirstDelay);
  FRepeatTimer->SetEnabled(true);
}

void TKRCustomScrollBar::StopRepeat() {
  const bool paging = FRepeatCode == scPageUp || FRepeatCode == scPageDown;
  FRepeatCode = scEndScroll;
  if (FRepeatTimer) FRepeatTimer->SetEnabled(false);
  if (paging) Invalidate();
}

void TKRCustomScrollBar::RepeatTimerFired() {
  // The button went up where no release reached the bar: the repeating ends here.
  if (!plat::Application().Input().KeyDown(plat::VK_LBUTTON)) {
    StopRepeat();
    return;
  }
  FRepeatTimer->SetInterval(kScrollRepeatInterval);
  Step(FRepeatCode);
}

void TKRCustomScrollBar::ThumbMouseDown(plat::TMouseButton button) {
  if (button != plat::TMouseButton::mbLeft) return;
  FDragStartPosition = FPosition;
  // The thumb follows the mouse itself, also where moves draw outlines.
  const bool outline = OutlineDrag();
  SetOutlineDrag(false);
  try {
    FThumb->BeginDragSize(Horizontal() ? (edLeft | edRight) : (edTop | edBottom), FTrackRect);
  } catch (...) {
    SetOutlineDrag(outline);
    throw;
  }
  SetOutlineDrag(outline);
}

void TKRCustomScrollBar::ThumbDragEnded() {
  std::int32_t position = FPosition;
  TScrollCode code = scEndScroll;
  if (position != FDragStartPosition) {
    if (position == 0) {
      code = scTop;
    } else if (position == MaxPosition()) {
      code = scBottom;
    }
  }
  const plat::TFreeWatch watch(this);
  if (OnScroll) OnScroll(this, code, position);
  if (watch.Gone) return;
  FPosition = std::min(std::max(position, 0), MaxPosition());
  Realign();
}

// --- TKRPanelScroll ---

void TKRPanelScroll::Scroll(TScrollCode code, std::int32_t& newPosition) {
  TKRCustomScrollBar::Scroll(code, newPosition);
  if (TKRCustomScrollPanel* panel = ScrollPanelOf(this)) panel->Scrolled(this, newPosition);
}

// --- TKRScrollClientPanel ---

TKRScrollClientPanel::TKRScrollClientPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetFrameWidth(0);
  SetParentColor(true);
}

TKRCustomScrollPanel* TKRScrollClientPanel::ScrollPanel() const { return ScrollPanelOf(
    const_cast<TKRScrollClientPanel*>(this)); }

void TKRScrollClientPanel::WndProc(plat::TMessage& message) {
  if (!IsForwardedMessage(message.Msg) || IsDestroying()) {
    TKRCustomPanel::WndProc(message);
    return;
  }
  plat::TWinControl* parent = Parent();
  if (!parent) return;  // dropped
  plat::LPARAM lParam = message.LParam;
  // Mouse points are the client's; the wheel's is a screen point already.
  if (message.Msg >= plat::WM_MOUSEMOVE && message.Msg < plat::WM_MOUSEWHEEL) {
    lParam = plat::PointToLParam(ClientToParent(plat::LParamToPoint(lParam)));
  }
  message.Result = parent->Perform(message.Msg, message.WParam, lParam);
}

void TKRScrollClientPanel::PaintFrame(plat::TCanvas& canvas) {
  if (TKRCustomScrollPanel* panel = ScrollPanel()) panel->PaintContent(canvas);
}

plat::TSize TKRScrollClientPanel::GetMinSize() {
  plat::TSize size;
  if (TKRCustomScrollPanel* panel = ScrollPanel()) panel->GetClientMinSize(size);
  return size;
}

void TKRScrollClientPanel::AlignControls(plat::TControl* control, plat::TRect& rect) {
  TKRCustomPanel::AlignControls(control, rect);
  if (TKRCustomScrollPanel* panel = ScrollPanel(); panel && !IsDestroying()) {
    panel->ClientAligned(control);
  }
}

void TKRScrollClientPanel::Resize() {
  TKRCustomPanel::Resize();
  if (TKRCustomScrollPanel* panel = ScrollPanel(); panel && !IsDestroying()) {
    panel->ClientResized();
  }
}

// --- TKRCustomScrollPanel ---

TKRCustomScrollPanel::TKRCustomScrollPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {
  // The layouts are made while the panel is still its own child host.
  TKRLayout* own = TKRLayout::CreateFor(this, true, loVertical);
  own->SetMargin(0);
  own->SetSpacing(0);
  FInnerLayout = TKRLayout::CreateFor(own, false, loHorizontal);
  FInnerLayout->SetMargin(0);
  FInnerLayout->SetSpacing(0);

  auto makeBar = [this](std::uint8_t kind) {
    auto* bar = new TKRPanelScroll(this);
    bar->SetVisible(false);
    bar->SetKind(kind);
    bar->SetRange(0);
    bar->SetPageSize(0);
    bar->SetParent(this);
    return bar;
  };
  FClientPanel = new TKRScrollClientPanel(this);
  FClientPanel->SetParent(this);
  FClientPanel->SetLayout(FInnerLayout);
  FVertScrollBar = makeBar(sbVertical);
  FVertScrollBar->SetHorzPolicy(spMinimum);
  FVertScrollBar->SetLayout(FInnerLayout);
  FHorzScrollBar = makeBar(sbHorizontal);
  FHorzScrollBar->SetVertPolicy(spMinimum);
  FHorzScrollBar->SetLayout(own);

  SetFrame(fsSunken);
  SetColor(kScrollPanelColor);
  SetTabStop(true);
  // The panel takes the focus, so that the keys and the wheel come to it.
  SetOptions(Options() | poFocusable);
  own->EndUpdate(1);
}

TKRCustomScrollPanel::~TKRCustomScrollPanel() = default;

TKRCustomPanel* TKRCustomScrollPanel::GetChildHost() {
  return FClientPanel ? static_cast<TKRCustomPanel*>(FClientPanel) : this;
}

void TKRCustomScrollPanel::RequestRecalculate() {
  if (FRecalculatePending || !HandleAllocated() || IsDestroying()) return;
  FRecalculatePending = true;
  if (!FClientPanel->HasState(8)) {  // the client's repaint is not locked
    plat::PostMessage(HandleIfAllocated(), WM_KR_RECALCULATE, 1, 0);
  }
}

plat::TSize TKRCustomScrollPanel::BarlessClientSize() {
  // A shown bar takes its thickness from the client (a control may lay more beside them).
  const plat::TRect client = FClientPanel->GetContentRect();
  return {std::max(0, client.Width()) +
              (FVertScrollBar->Visible() ? FVertScrollBar->GetPreferredSize().cx : 0),
          std::max(0, client.Height()) +
              (FHorzScrollBar->Visible() ? FHorzScrollBar->GetPreferredSize().cy : 0)};
}

void TKRCustomScrollPanel::ShowScrollBarsFor(const plat::TSize& content, bool decideHorz,
                                             bool decideVert) {
  TKRPanelScroll* horz = FHorzScrollBar;
  TKRPanelScroll* vert = FVertScrollBar;
  const std::int32_t horzThickness = horz->GetPreferredSize().cy;
  const std::int32_t vertThickness = vert->GetPreferredSize().cx;
  plat::TSize room = BarlessClientSize();
  if (!decideVert && vert->Visible()) room.cx -= vertThickness;
  if (!decideHorz && horz->Visible()) room.cy -= horzThickness;
  bool showHorz = decideHorz ? room.cx < content.cx : horz->Visible();
  bool showVert = decideVert ? room.cy < content.cy : vert->Visible();
  // The second pass: a bar that the content needs takes room from the other axis.
  if (decideHorz && decideVert) {
    if (showHorz && !showVert) showVert = room.cy - horzThickness < content.cy;
    if (showVert && !showHorz) showHorz = room.cx - vertThickness < content.cx;
  }
  if (showHorz == horz->Visible() && showVert == vert->Visible()) {
    FBarChanges = 0;
    return;
  }
  if (++FBarChanges > kMaxBarChanges) {
    FBarChanges = 0;
    // Told, never raised: the control stays usable with the bars it has.
    static const TSysLog log("Controls");
    log.WriteIf(plat::Format("Полосы прокрутки панели \"%s\" не устоялись за %d пересчётов "
                             "подряд: они оставлены как есть",
                             {Name(), kMaxBarChanges}),
                true, true);
    return;
  }
  horz->SetLayoutVisible(showHorz);
  vert->SetLayoutVisible(showVert);
  // The caller sets the bars' pages from the client's new size next.
  Realign();
}

void TKRCustomScrollPanel::InvalidateClient() {
  if (FClientPanel->HandleAllocated() && !(State() & psRepaintLocked)) FClientPanel->Invalidate();
}

void TKRCustomScrollPanel::InvalidateClientRect(const plat::TRect& rect) {
  if (!(State() & psRepaintLocked)) FClientPanel->InvalidateArea(rect);
}

void TKRCustomScrollPanel::ScrollClient(const plat::TRect& rect, std::int32_t dx, std::int32_t dy) {
  if (!FClientPanel->HandleAllocated()) return;
  plat::ScrollWindow(FClientPanel->HandleIfAllocated(), dx, dy, &rect, &rect);
}

void TKRCustomScrollPanel::PaintBackground(plat::TCanvas& canvas) {}

void TKRCustomScrollPanel::LockRepaint(bool lock, bool invalidateAfter) {
  TKRCustomPanel::LockRepaint(lock, invalidateAfter);
  if (!FClientPanel) return;
  FClientPanel->LockRepaint(lock, invalidateAfter);
  if (!lock && FRecalculatePending) {
    FRecalculatePending = false;
    Recalculate();
  }
}

void TKRCustomScrollPanel::CursorChanged() {
  TKRCustomPanel::CursorChanged();
  if (FClientPanel) FClientPanel->KRCursor().Assign(KRCursor());
}

void TKRCustomScrollPanel::OptionsChanged(TPanelOptions changed) {
  TKRCustomPanel::OptionsChanged(changed);
  if ((changed & poDesignAware) && FClientPanel) {
    FClientPanel->SetOptions(HasOptions(poDesignAware)
                                 ? (FClientPanel->Options() | poDesignAware)
                                 : (FClientPanel->Options() & ~poDesignAware));
  }
}

void TKRCustomScrollPanel::WndProc(plat::TMessage& message) {
  switch (message.Msg) {
    case WM_KR_RECALCULATE:
      // A run that an unlock made already leaves nothing for the message to do.
      if (message.WParam == 1 && FRecalculatePending) {
        FRecalculatePending = false;
        Recalculate();
      }
      return;
    case plat::WM_HSCROLL:
      ScrollMessage(FHorzScrollBar, message);
      return;
    case plat::WM_VSCROLL:
      ScrollMessage(FVertScrollBar, message);
      return;
    default:
      TKRCustomPanel::WndProc(message);
      return;
  }
}

void TKRCustomScrollPanel::ScrollMessage(TKRCustomScrollBar* bar, plat::TMessage& message) {
  const std::uint16_t code = plat::LoWord(message.WParam);
  switch (code) {
    case plat::SB_LINEUP:
    case plat::SB_LINEDOWN:
    case plat::SB_PAGEUP:
    case plat::SB_PAGEDOWN:
    case plat::SB_TOP:
    case plat::SB_BOTTOM:
      bar->Step(static_cast<TScrollCode>(code));
      break;
    default:
      break;
  }
}

void TKRCustomScrollPanel::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x,
                                     int y) {
  if (Visible() && CanFocus() && !Focused()) SetFocus();
  TKRCustomPanel::MouseDown(button, shift, x, y);
}

bool TKRCustomScrollPanel::DoMouseWheel(plat::TShiftState shift, int wheelDelta,
                                        plat::TPoint mousePos) {
  if (FVertScrollBar->DoWheel(wheelDelta)) return true;
  TKRCustomScrollBar* bar = nullptr;
  if (FVertScrollBar->PageSize() < FVertScrollBar->Total()) {
    bar = FVertScrollBar;
  } else if (FHorzScrollBar->PageSize() < FHorzScrollBar->Total()) {
    bar = FHorzScrollBar;
  }
  if (!bar) return TKRCustomPanel::DoMouseWheel(shift, wheelDelta, mousePos);
  const std::int64_t notches = wheelDelta / -plat::WHEEL_DELTA;  // toward zero
  bar->ScrollBy(ClampToInt32(notches * plat::WheelScrollLines() * bar->LineStep));
  return true;
}

// --- TKRScrollBoxPanel ---

TKRScrollBoxPanel::TKRScrollBoxPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetFrameWidth(0);
}

TKRScrollBox* TKRScrollBoxPanel::GetScrollBox() const {
  plat::TWinControl* parent = Parent();
  return parent ? dynamic_cast<TKRScrollBox*>(parent->Parent()) : nullptr;
}

bool TKRScrollBoxPanel::GetLayoutView(plat::TRect& view) {
  plat::TWinControl* client = Parent();
  TKRScrollBox* box = GetScrollBox();
  if (!client || !box || !box->PlacesInView()) return false;
  // Controls this near the edge are placed too, so that a line step finds them in place.
  constexpr std::int32_t kNear = 8;
  view = client->ClientRect().Offset(-Left(), -Top()).Inflate(kNear, kNear);
  return true;
}

void TKRScrollBoxPanel::PaintBackground(plat::TCanvas& canvas) {
  TKRScrollBox* box = CustomPaint ? GetScrollBox() : nullptr;
  if (box) {
    box->PaintInnerBackground(canvas);
  } else {
    TKRCustomPanel::PaintBackground(canvas);
  }
}

void TKRScrollBoxPanel::PaintFrame(plat::TCanvas& canvas) {
  TKRScrollBox* box = CustomPaint ? GetScrollBox() : nullptr;
  if (box) {
    box->PaintInnerFrame(canvas);
  } else {
    TKRCustomPanel::PaintFrame(canvas);
  }
}

// --- TKRScrollBox ---

TKRScrollBox::TKRScrollBox(plat::TComponent* owner) : TKRCustomScrollPanel(owner) {
  SetSkinType(1);
  SetParentColor(true);
  FInnerPanel = new TKRScrollBoxPanel(this);
  FInnerPanel->SetHorzPolicy(spHint);
  FInnerPanel->SetVertPolicy(spHint);
  // Its own moves and resizes realign the client panel, which asks for a recalculation.
  FInnerPanel->SetAlign(plat::TAlign::alCustom);
  FInnerPanel->SetParent(ClientPanel());
}

void TKRScrollBox::ClientAligned(plat::TControl* control) {
  TKRCustomScrollPanel::ClientAligned(control);
  if (!FPlacing) RequestRecalculate();
}

plat::TSize TKRScrollBox::InnerPanelSize(const plat::TSize& preferred) {
  const plat::TRect client = ClientPanel()->ClientRect();
  auto axis = [](std::uint8_t policy, std::int32_t pref, std::int32_t room, std::int32_t current) {
    if (policy == spStretch) return std::max(pref, room);
    if (policy == spMinimum) return pref;
    return current;
  };
  return {axis(FInnerPanel->HorzPolicy(), preferred.cx, client.Width(), FInnerPanel->Width()),
          axis(FInnerPanel->VertPolicy(), preferred.cy, client.Height(), FInnerPanel->Height())};
}

void TKRScrollBox::Recalculate() {
  if (IsDestroying()) return;
  // The size the content needs: the panel's own on an axis sized by its hint, else the
  // preferred size (which the placement below gives a panel of the minimum-size policy).
  const plat::TSize preferred = FInnerPanel->GetPreferredSize();
  const plat::TSize needed{
      FInnerPanel->HorzPolicy() == spHint ? FInnerPanel->Width() : preferred.cx,
      FInnerPanel->VertPolicy() == spHint ? FInnerPanel->Height() : preferred.cy};
  ShowScrollBarsFor(needed);
  TKRPanelScroll* horz = HorzScrollBar();
  TKRPanelScroll* vert = VertScrollBar();
  const plat::TSize inner = InnerPanelSize(preferred);
  const plat::TRect room = ClientPanel()->ClientRect();
  horz->SetRange(inner.cx);
  horz->SetPageSize(room.Width());
  vert->SetRange(inner.cy);
  vert->SetPageSize(room.Height());
  FOffsetX = horz->Position();
  FOffsetY = vert->Position();
  PlaceInnerPanel(inner);
  // Everything was placed at the content's first size on the screen; later runs place what
  // is in view.
  if (Showing()) FPlacesInView = true;
  // Placed at their new widths, controls may measure otherwise (a caption wraps): the content
  // then needs another size, and the box recalculates again, a few times in a row at most.
  constexpr std::int32_t kMaxRemeasures = 2;
  if (FInnerPanel->GetPreferredSize() != preferred && FRemeasures < kMaxRemeasures) {
    ++FRemeasures;
    RequestRecalculate();
  } else {
    FRemeasures = 0;
  }
}

void TKRScrollBox::Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) {
  TKRCustomScrollPanel::Scrolled(scrollBar, newPosition);
  FOffsetX = scrollBar == HorzScrollBar() ? newPosition : HorzScrollBar()->Position();
  FOffsetY = scrollBar == VertScrollBar() ? newPosition : VertScrollBar()->Position();
  // Scrolling changes no size: the panel keeps its own.
  PlaceInnerPanel({FInnerPanel->Width(), FInnerPanel->Height()});
}

void TKRScrollBox::PlaceInnerPanel(const plat::TSize& size) {
  if (!FInnerPanel || IsDestroying()) return;
  TKRScrollClientPanel* client = ClientPanel();
  FPlacing = true;
  client->DisableAlign();
  try {
    FInnerPanel->SetBounds(-FOffsetX, -FOffsetY, size.cx, size.cy);
  } catch (...) {
    client->EnableAlign();
    FPlacing = false;
    throw;
  }
  client->EnableAlign();
  FPlacing = false;
  // What came into view is placed now; the rest keeps its places until it comes. A control
  // whose measure changed with its new place (a text wrapped to a new width) changes the
  // places after it and the content's size: the layout runs again and the box recalculates.
  TKRLayout* layout = FInnerPanel->OwnLayout();
  if (layout && layout->PlaceInView()) {
    layout->Realign();
    RequestRecalculate();
  }
}

}  // namespace kr
