// The input half of the panel base: the window procedure that turns window messages into
// clicks, double clicks, hover and pressed looks, shortcuts and focus moves; the interactive
// moving and sizing of framed edges at run time; design-time selection with sizing frames and
// the rubber band; the drag-and-drop answers.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/drag_object.h"
#include "ui/controls/panel.h"

namespace kr {

namespace {

// The edge band and the grab zones of framed edges.
constexpr std::int32_t kEdgeBand = 4;
constexpr std::int32_t kGrabZone = 10;
// Half the side of the square that a press on a selected control may wander in before the
// sizing frame starts moving the control.
constexpr std::int32_t kMoveSlack = 5;

bool IsArrowKey(std::uint16_t key) { return key >= plat::VK_LEFT && key <= plat::VK_DOWN; }

bool IsButtonDownMessage(std::uint32_t msg) {
  return msg == plat::WM_LBUTTONDOWN || msg == plat::WM_LBUTTONDBLCLK ||
         msg == plat::WM_RBUTTONDOWN || msg == plat::WM_RBUTTONDBLCLK ||
         msg == plat::WM_MBUTTONDOWN || msg == plat::WM_MBUTTONDBLCLK;
}

// Shift and Ctrl from the keyboard state, Alt from the key data's context bit.
plat::TShiftState KeyDataToShiftState(plat::LPARAM keyData) {
  plat::TShiftState shift = plat::GetShiftState() & (plat::ssShift | plat::ssCtrl);
  if (keyData & (plat::LPARAM{1} << 29)) shift |= plat::ssAlt;
  return shift;
}

plat::TRect OrderedRect(plat::TPoint a, plat::TPoint b) {
  return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// The rubber band on the screen: ordered, clipped to the client area, XOR (drawing it again
// erases it).
void DrawSelectorBand(const TKRCustomPanel& control, const TFrameSelector& selector) {
  const plat::TRect band = plat::IntersectRect(OrderedRect(selector.Start, selector.Current),
                                         control.GetClientRect());
  if (band.IsEmpty()) return;
  const plat::TPoint origin = control.ClientOrigin();
  plat::Application().Screen().DrawFocusRectXor(band.Offset(origin.X, origin.Y));
}

TKRClickRec MakeClick(TKRCustomPanel* control, plat::TMouseButton button, plat::TShiftState shift,
                      int x, int y) {
  TKRClickRec click;
  click.Sender = control;
  click.Button = button;
  click.Shift = shift;
  click.Client = {x, y};
  click.Screen = control->ClientToScreen(click.Client);
  return click;
}

// A width or height kept inside [min, max]; the minimum wins when they cross.
std::int32_t ClampExtent(std::int32_t value, std::int32_t min, std::int32_t max) {
  return std::max(std::min(value, max), min);
}

// The window that holds a control's sizing frame: the child host of the control's form, or for
// a control in no form that of the topmost panel among its parents; a control without a panel
// parent gets the frame beside itself.
plat::TWinControl* SizeEditorHost(TKRCustomPanel* control) {
  if (TKRCustomPanel* form = FindParentFormPanel(control)) return form->GetChildHost();
  TKRCustomPanel* topmost = nullptr;
  for (plat::TWinControl* p = control->Parent(); p; p = p->Parent()) {
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(p)) topmost = panel;
  }
  return topmost ? topmost->GetChildHost() : control->Parent();
}

}  // namespace

// --- Window procedure ---

void TKRCustomPanel::WndProc(plat::TMessage& message) {
  // A font, a shown or hidden control, a child come or gone: measures may change anywhere.
  if (message.Msg == plat::CM_FONTCHANGED || message.Msg == plat::CM_VISIBLECHANGED ||
      message.Msg == plat::CM_CONTROLCHANGE || message.Msg == plat::CM_TEXTCHANGED) {
    NewMeasureEpoch();
  }
  if (MessageHook) {
    MessageHook(this, message);
    if (message.Result != 0) return;
  }
  const std::uint32_t msg = message.Msg;
  if (msg == WM_KR_RELEASE) {
    ReleaseMessage();
    return;
  }
  if (msg < plat::WM_MOUSEMOVE || msg > plat::WM_MOUSEWHEEL) {
    PanelMessage(message);
    return;
  }
  // A blocked control takes no mouse input, unless it holds the capture (a running drag).
  if (IsBlocked() && !MouseCapture()) {
    message.Result = 1;
    return;
  }
  // Handlers run from here on (focus moves, clicks, menus) may free this control or a parent.
  const plat::TFreeWatch watch(this);
  if (DesignMode() && (msg == plat::WM_LBUTTONDOWN || msg == plat::WM_RBUTTONDOWN)) {
    if (DesignSelectControl(this, msg == plat::WM_LBUTTONDOWN,
                            (message.WParam & plat::MK_SHIFT) != 0)) {
      message.Result = 1;
      SetState(FState | psClickSuppressed);
    }
  }
  if (IsButtonDownMessage(msg) && !HasState(9)) {
    plat::TWinControl* target = FindFocusableParent(this);
    if (target && !target->Focused()) target->SetFocus();
    // The focus's handlers (a tab that activates its page) may have freed this control.
    if (watch.Gone) return;
    TKRCustomPanel* form = FindParentFormPanel(this);
    if (form && form != target) form->FormActivate();
  }
  if (watch.Gone || message.Result != 0) return;

  const plat::TPoint point = plat::LParamToPoint(message.LParam);
  if (msg == plat::WM_MOUSEMOVE && FFrameSelector) {
    MoveFrameSelect(point);
    return;
  }
  if (msg == plat::WM_LBUTTONDOWN) {
    if (HasOptions(poSizableEdges) && Align() == plat::TAlign::alNone) {
      if (const std::uint8_t edges = HitTestEdges(point)) {
        BeginDragSize(edges, {});
        return;
      }
    }
    if (HasOptions(poFrameSelect) && DesignMode() &&
        (!FSizeEditor || (message.WParam & plat::MK_CONTROL) != 0)) {
      if (plat::Application().Input().DragDetect(this, plat::GetCursorPos())) {
        StartFrameSelect(point);
        SetMouseCapture(true);
        return;
      }
      // The detection took the release: it comes again, as the button is up by now.
      plat::PostMessage(Handle(), plat::WM_LBUTTONUP, message.WParam & ~plat::MK_LBUTTON,
                        message.LParam);
    }
  }
  if (msg == plat::WM_LBUTTONUP) {
    EndDragSize();
    if (FFrameSelector) {
      EndFrameSelect(point, plat::KeysToShiftState(message.WParam));
      SetMouseCapture(false);
    }
  }

  // Button bookkeeping: a release whose press this control never saw is dropped.
  TPanelState state = FState;
  switch (msg) {
    case plat::WM_LBUTTONUP:
      if (!(state & psLeftDown)) return;
      break;
    case plat::WM_RBUTTONUP:
      if (!(state & psRightDown)) return;
      break;
    case plat::WM_MBUTTONUP:
      if (!(state & psMiddleDown)) return;
      break;
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONDBLCLK:
      state |= psLeftDown;
      break;
    case plat::WM_RBUTTONDOWN:
    case plat::WM_RBUTTONDBLCLK:
      state |= psRightDown;
      break;
    case plat::WM_MBUTTONDOWN:
    case plat::WM_MBUTTONDBLCLK:
      state |= psMiddleDown;
      break;
    default:
      break;
  }
  SetState(state);
  if (watch.Gone) return;  // freed by the down-button change's handler

  TCustomControl::WndProc(message);
  if (watch.Gone) return;

  switch (msg) {
    case plat::WM_LBUTTONUP:
      SetState(FState & ~(psLeftDown | psClickSuppressed));
      break;
    case plat::WM_RBUTTONUP:
      SetState(FState & ~(psRightDown | psClickSuppressed));
      break;
    case plat::WM_MBUTTONUP:
      SetState(FState & ~(psMiddleDown | psClickSuppressed));
      break;
    default:
      break;
  }
}

void TKRCustomPanel::PanelMessage(plat::TMessage& message) {
  switch (message.Msg) {
    case plat::WM_SETFOCUS: {
      // Inside a form, a control that cannot take the focus hands it on through the form.
      TKRCustomPanel* form = FindParentFormPanel(this);
      if (form && form != this && !form->FormChildGotFocus(this)) return;
      SetState(FState | psFocused);
      TCustomControl::WndProc(message);
      FocusChanged();
      return;
    }
    case plat::WM_KILLFOCUS:
      SetState(FState & ~psFocused);
      TCustomControl::WndProc(message);
      FocusChanged();
      return;
    case plat::WM_PAINT:
      if (message.WParam) {
        FPaintRegion = reinterpret_cast<const plat::TPaintContext*>(message.WParam)->Update;
      }
      TCustomControl::WndProc(message);
      return;
    case plat::WM_ERASEBKGND:
      // Painting covers the whole control; nothing is erased.
      message.Result = 1;
      return;
    case plat::WM_SETCURSOR:
      if (HandleAllocated() && message.WParam == HandleIfAllocated() && FCursor) {
        plat::Application().Screen().ShowCursorKind(FCursor->Handle());
        message.Result = 1;
      }
      return;
    case plat::WM_WINDOWPOSCHANGED: {
      TCustomControl::WndProc(message);
      if (Transparent()) Invalidate();
      const auto* pos = reinterpret_cast<const plat::TWindowPos*>(message.LParam);
      const std::uint32_t unchanged = plat::SWP_NOSIZE | plat::SWP_NOMOVE;
      if (!pos || (pos->flags & unchanged) != unchanged) {
        if (OnBoundsChange) OnBoundsChange(this);
        BoundsChanged();
      }
      return;
    }
    case plat::WM_KEYDOWN:
    case plat::WM_SYSKEYDOWN: {  // keys held with Alt come as system keys
      const plat::TFreeWatch watch(this);
      TCustomControl::WndProc(message);
      if (watch.Gone || message.Result != 0) return;  // freed, or taken as a child key
      // The shortcut chain: this control, then its parent panels while the key is not taken.
      auto key = static_cast<std::uint16_t>(message.WParam);
      const plat::TShiftState shift = KeyDataToShiftState(message.LParam);
      TKRCustomPanel* panel = this;
      while (key != 0 && panel) {
        panel->DoShortCut(key, shift);
        if (key == 0) break;  // the action ran and may have freed the panel
        panel = dynamic_cast<TKRCustomPanel*>(panel->Parent());
      }
      message.WParam = key;
      return;
    }
    case plat::WM_CAPTURECHANGED: {
      const plat::TFreeWatch watch(this);
      TCustomControl::WndProc(message);
      if (watch.Gone) return;
      SetState(FState & ~(psLeftDown | psRightDown | psMiddleDown));
      if (watch.Gone) return;  // freed by the down-button change's handler
      // The press is over: a later move with the button up must not start moving the control.
      FHasPressPoint = false;
      // The release will not come here any more: a running move or resize ends as it stands
      // and a rubber band is taken off the screen without selecting.
      if (FDragSize) EndDragSize();
      CancelFrameSelect();
      return;
    }
    case WM_KR_DRAGOVER:
    case WM_KR_DROP: {
      auto* data = reinterpret_cast<TObject*>(message.WParam);
      const plat::TPoint screen = plat::LParamToPoint(message.LParam);
      bool accept = false;
      // A blocked control takes no mouse input: nothing is dropped on it.
      if (FProperties && !IsBlocked()) {
        const auto& callback = message.Msg == WM_KR_DRAGOVER ? FProperties->OnItemDragOver
                                                             : FProperties->OnItemDragDrop;
        if (callback) callback(this, data, accept, screen);
      }
      message.Result = accept ? 1 : 0;
      return;
    }
    case plat::CM_VISIBLECHANGED:
      // A focused control that goes out of sight hands the focus to a parent that can take it.
      if (message.WParam == 0 && plat::TWinControl::Focused()) {
        if (plat::TWinControl* target = FindFocusableParent(this)) target->SetFocus();
      }
      TCustomControl::WndProc(message);
      // The parent places its controls again (the window layer does so only for aligned ones):
      // the layout closes a hidden control's gap or makes room for a shown one.
      if (Align() == plat::TAlign::alNone && Parent()) Parent()->Realign();
      return;
    case plat::CM_ENABLEDCHANGED:
      // Enabling is emulated by the block counter; the window itself stays enabled.
      return;
    case plat::CM_FONTCHANGED:
      TCustomControl::WndProc(message);
      if (FFontSignal) FFontSignal->Emit();
      return;
    case plat::CM_MOUSEENTER:
    case plat::CM_MOUSELEAVE:
      if (HasOptions(poTrackHover)) {
        if (IsBlocked()) return;
        SetDrawState(message.Msg == plat::CM_MOUSEENTER ? (FDrawState | dsHot)
                                                        : (FDrawState & ~dsHot));
      }
      TCustomControl::WndProc(message);
      return;
    case plat::CM_SHOWINGCHANGED:
      ShowingChanged();
      TCustomControl::WndProc(message);
      SetState(FState & ~psHiding);
      return;
    case plat::CM_WANTSPECIALKEY:
      if (IsArrowKey(static_cast<std::uint16_t>(message.WParam))) {
        message.Result = 1;
        return;
      }
      TCustomControl::WndProc(message);
      return;
    case plat::CM_CHILDKEY: {
      const auto key = static_cast<std::uint16_t>(message.WParam);
      const bool navKey = key == plat::VK_TAB || IsArrowKey(key);
      if (navKey && FSizeEditor) {
        std::uint16_t frameKey = key;
        FSizeEditor->HandleKey(frameKey, plat::GetShiftState());
        if (frameKey == 0) {
          message.Result = 1;
          return;
        }
      }
      // A control that keeps its children's navigation keys (a tree, a grid) keeps its arrow
      // keys also when it has the focus itself, since its key reaches the parents first; Tab
      // still moves on.
      const auto* origin = dynamic_cast<const TKRCustomPanel*>(
          reinterpret_cast<const plat::TControl*>(message.LParam));
      const bool ownArrows = origin && origin->HasOptions(poOwnNavKeys) && IsArrowKey(key);
      if (navKey && !HasOptions(poOwnNavKeys) && !ownArrows) {
        if (TKRCustomPanel* form = FindParentFormPanel(this)) {
          if (form->Perform(plat::CM_DIALOGKEY, key, 0) != 0) {
            message.Result = 1;
            return;
          }
        }
      }
      TCustomControl::WndProc(message);
      return;
    }
    case plat::CM_CONTROLCHANGE:
      if (message.LParam != 0 && HasOptions(poRadioButtons)) {
        auto* child = dynamic_cast<TKRCustomPanel*>(reinterpret_cast<plat::TControl*>(message.WParam));
        if (child && child->IsRadioButton()) child->SetRadioMember(true);
      }
      TCustomControl::WndProc(message);
      return;
    default:
      TCustomControl::WndProc(message);
      return;
  }
}

// --- Mouse ---

void TKRCustomPanel::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  if (button == plat::TMouseButton::mbLeft && FSizeEditor) {
    FPressPoint = {x, y};
    FHasPressPoint = true;
  }
  const plat::TFreeWatch watch(this);
  TCustomControl::MouseDown(button, shift, x, y);
  if (watch.Gone) return;
  if (button == plat::TMouseButton::mbLeft && FProperties && FProperties->OnItemStartDrag) {
    TObject* data = nullptr;
    TObject* image = nullptr;
    FProperties->OnItemStartDrag(this, data, image);
    if (watch.Gone) {
      delete image;  // the drag cannot start from a freed control
      return;
    }
    if (data) {
      // Receivers of the drag's messages may free this control.
      const plat::HWND handle = Handle();
      StartPanelDrag(data, image);
      if (watch.Gone) return;
      if (!plat::Application().Input().KeyDown(plat::VK_LBUTTON)) {
        // The drag detection took the release: it comes again, as the button is up by now.
        plat::WPARAM keys = 0;
        if (shift & plat::ssShift) keys |= plat::MK_SHIFT;
        if (shift & plat::ssCtrl) keys |= plat::MK_CONTROL;
        plat::PostMessage(handle, plat::WM_LBUTTONUP, keys,
                          plat::PointToLParam(ScreenToClient(plat::GetCursorPos())));
      }
    } else {
      delete image;  // handed out for a drag that does not start
    }
  }
  if ((shift & plat::ssDouble) && (ControlStyle() & plat::csDoubleClicks) &&
      !(FState & psClickSuppressed)) {
    DoDblClick(MakeClick(this, button, shift, x, y));
    if (watch.Gone) return;
    SetState(FState | psClickSuppressed);
  } else {
    SetState(FState & ~psClickSuppressed);
  }
}

void TKRCustomPanel::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  FHasPressPoint = false;
  if (GetClientRect().Contains({x, y}) && !(FState & psClickSuppressed)) {
    const plat::TFreeWatch watch(this);
    DoClick(MakeClick(this, button, shift, x, y));
    if (watch.Gone) return;
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

void TKRCustomPanel::MouseMove(plat::TShiftState shift, int x, int y) {
  if (FHasPressPoint) {
    const plat::TRect slack{FPressPoint.X - kMoveSlack, FPressPoint.Y - kMoveSlack,
                      FPressPoint.X + kMoveSlack, FPressPoint.Y + kMoveSlack};
    if (!slack.Contains({x, y})) {
      FHasPressPoint = false;
      if (FSizeEditor) {
        // The frame lets pending messages run, and they may free this control.
        const plat::TFreeWatch watch(this);
        FSizeEditor->BeginDrag(edMove, FSizeEditor->ScreenToClient(ClientToScreen(FPressPoint)));
        if (watch.Gone) return;
      }
    }
  }
  UpdateCursor({x, y});
  if (HasOptions(poTrackHover) && GetClientRect().Contains({x, y})) {
    if (IsBlocked()) return;
    SetDrawState(FDrawState | dsHot);
  }
  const plat::TFreeWatch watch(this);
  TCustomControl::MouseMove(shift, x, y);
  if (!watch.Gone && FDragSize) DragSizeFollow();
}

void TKRCustomPanel::DoClick(const TKRClickRec& click) {
  if (!GetEnabled()) return;
  // The link executes with this control as the action's component (its last sender), unless
  // an OnClick handler takes the click.
  // Each handler may free this control: nothing of it is touched after that.
  const plat::TFreeWatch watch(this);
  if (plat::TControlActionLink* link = ActionLink(); link && !OnClick) link->Execute(this);
  if (watch.Gone) return;
  if (OnClick) OnClick(this);
  if (watch.Gone) return;
  if (FProperties && FProperties->OnItemClick) FProperties->OnItemClick(this, click);
  if (watch.Gone) return;
  if (FClickSignal && !FClickSignal->IsLocked()) {
    FClickSignal->Fire(this, nullptr, reinterpret_cast<std::intptr_t>(&click));
  }
}

void TKRCustomPanel::DoDblClick(const TKRClickRec& click) {
  if (!GetEnabled()) return;
  const plat::TFreeWatch watch(this);
  DblClick();
  if (watch.Gone) return;
  if (FProperties && FProperties->OnItemDblClick) FProperties->OnItemDblClick(this, click);
}

std::uint8_t TKRCustomPanel::HitTestEdges(plat::TPoint point) {
  const plat::TRect client = GetClientRect();
  std::int32_t bandX = kEdgeBand, bandY = kEdgeBand;
  if (client.Width() < 2 * kEdgeBand) bandX = client.Width() / 2;
  if (client.Height() < 2 * kEdgeBand) bandY = client.Height() / 2;
  if (client.Inflate(-bandX, -bandY).Contains(point) || !client.Contains(point)) return 0;
  const std::int32_t zoneX = Width() < 2 * kGrabZone ? Width() / 2 : kGrabZone;
  const std::int32_t zoneY = Height() < 2 * kGrabZone ? Height() / 2 : kGrabZone;
  std::uint8_t edges = 0;
  if ((FSides & fsLeft) && point.X < client.Left + zoneX) edges |= edLeft;
  if ((FSides & fsTop) && point.Y < client.Top + zoneY) edges |= edTop;
  if ((FSides & fsRight) && point.X >= client.Right - zoneX) edges |= edRight;
  if ((FSides & fsBottom) && point.Y >= client.Bottom - zoneY) edges |= edBottom;
  return edges;
}

void TKRCustomPanel::UpdateCursor(plat::TPoint point) {
  const std::uint8_t edges = FDragSize ? FDragSize->Edges : HitTestEdges(point);
  std::uint8_t kind = IsBlocked() ? ckArrow : ckNamed;
  if (HasOptions(poSizableEdges)) {
    switch (edges) {
      case edLeft:
      case edRight:
        kind = ckSizeWE;
        break;
      case edTop:
      case edBottom:
        kind = ckSizeNS;
        break;
      case edLeft | edTop:
      case edRight | edBottom:
        kind = ckSizeNWSE;
        break;
      case edTop | edRight:
      case edLeft | edBottom:
        kind = ckSizeNESW;
        break;
      default:
        break;
    }
  }
  if (FCursor) FCursor->SetKind(kind);
}

// --- Interactive move and resize ---

void TKRCustomPanel::BeginDragSize(std::uint8_t edges, const plat::TRect& limit) {
  BeginDragSizeAt(edges, plat::GetCursorPos());
  if (FDragSize) FDragSize->Limit = limit;
}

void TKRCustomPanel::BeginDragSizeAt(std::uint8_t edges, plat::TPoint screen) {
  if (!FDragSize) {
    FDragSize = std::make_unique<TDragSize>();
  } else if (FDragSize->UseOutline) {
    DrawDragOutline(FDragSize->Outline);  // begun again: the old outline leaves the screen
  }
  TDragSize& drag = *FDragSize;
  drag.Edges = edges;
  drag.StartCursor = screen;
  drag.StartClient = ScreenToClient(screen);
  drag.StartBounds = BoundsRect();
  drag.Outline = drag.StartBounds;
  drag.Limit = {};
  if (ControlStyle() & plat::csCaptureMouse) SetMouseCapture(true);
  SetState(FState | psSizing);
  drag.UseOutline = OutlineDrag();
  if (drag.UseOutline) DrawDragOutline(drag.Outline);
  DragSizeStarted(edges);
}

void TKRCustomPanel::DragSizeFollow() {
  if (!FDragSize) return;
  TDragSize& drag = *FDragSize;
  const plat::TPoint cursor = plat::GetCursorPos();
  const std::int32_t dx = cursor.X - drag.StartCursor.X;
  const std::int32_t dy = cursor.Y - drag.StartCursor.Y;
  plat::TRect r = drag.StartBounds;
  const plat::TSize min = GetPreferredSize();
  const plat::TSize max = GetMaxSizeLimited();
  const std::uint8_t e = drag.Edges;
  if (e & edLeft) {
    r.Left += dx;
    if (!(e & edRight)) r.Left = r.Right - ClampExtent(r.Width(), min.cx, max.cx);
  }
  if (e & edTop) {
    r.Top += dy;
    if (!(e & edBottom)) r.Top = r.Bottom - ClampExtent(r.Height(), min.cy, max.cy);
  }
  if (e & edRight) {
    r.Right += dx;
    if (!(e & edLeft)) r.Right = r.Left + ClampExtent(r.Width(), min.cx, max.cx);
  }
  if (e & edBottom) {
    r.Bottom += dy;
    if (!(e & edTop)) r.Bottom = r.Top + ClampExtent(r.Height(), min.cy, max.cy);
  }
  const plat::TRect& lim = drag.Limit;
  if (lim != plat::TRect{}) {
    if (r.Left < lim.Left) r = r.Offset(lim.Left - r.Left, 0);
    if (r.Right > lim.Right) r = r.Offset(lim.Right - r.Right, 0);
    if (r.Top < lim.Top) r = r.Offset(0, lim.Top - r.Top);
    if (r.Bottom > lim.Bottom) r = r.Offset(0, lim.Bottom - r.Bottom);
  }
  const plat::TSize size = ApplySizePolicy({r.Width(), r.Height()});
  r.Right = r.Left + size.cx;
  r.Bottom = r.Top + size.cy;
  // A control in a layout is placed by its layout: the drag changes its hint.
  if (FLayout) SetLayoutHint({std::max(r.Width(), 0), std::max(r.Height(), 0)});
  if (!FDragSize) return;  // a handler of the change ended the drag
  if (drag.UseOutline) {
    if (r != drag.Outline) {
      DrawDragOutline(drag.Outline);
      drag.Outline = r;
      DrawDragOutline(drag.Outline);
    }
  } else if (!FLayout) {
    SetBoundsRect(r);
    if (Parent()) Parent()->Update();
  }
}

void TKRCustomPanel::DrawDragOutline(const plat::TRect& rect) {
  plat::TRect r = rect;
  if (Parent()) {
    const plat::TPoint origin = Parent()->ClientOrigin();
    r = r.Offset(origin.X, origin.Y);
  }
  auto& screen = plat::Application().Screen();
  for (std::int32_t inset = 0; inset < 3; ++inset) screen.DrawFocusRectXor(r.Inflate(-inset, -inset));
}

bool TKRCustomPanel::EndDragSize() {
  if (!FDragSize) return false;
  const std::uint8_t edges = FDragSize->Edges;
  auto finish = [this] {
    FDragSize.reset();
    if (MouseCapture()) SetMouseCapture(false);
    SetState(FState & ~psSizing);
  };
  try {
    if (FDragSize->UseOutline) {
      const plat::TRect outline = FDragSize->Outline;
      DrawDragOutline(outline);
      // A control that is going away only takes its outline off the screen.
      if (!IsDestroying()) {
        if (!FLayout) SetBoundsRect(outline);
        if (Parent()) Parent()->Update();
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  DragSizeEnded(edges);
  return true;
}

std::uint8_t TKRCustomPanel::DragEdges() const { return FDragSize ? FDragSize->Edges : 0; }

void TKRCustomPanel::SetZOrder(bool topMost) {
  TCustomControl::SetZOrder(topMost);
  if (topMost && FSizeEditor) FSizeEditor->BringToFront();
}

// --- Keys ---

void TKRCustomPanel::DoShortCut(std::uint16_t& key, plat::TShiftState shift) {
  if (!FActionList) return;
  TKRCustomAction* action = FActionList->FindByShortCut(plat::ShortCut(key, shift));
  if (!action || !action->Enabled() || !action->Visible()) return;
  key = 0;
  action->Execute();
}

void TKRCustomPanel::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  if (FSizeEditor) {
    FSizeEditor->HandleKey(key, shift);
    if (key == 0) return;
  }
  const plat::TFreeWatch watch(this);
  TCustomControl::KeyDown(key, shift);
  if (watch.Gone || key == 0) return;
  if (FProperties && FProperties->OnItemKeyDown) FProperties->OnItemKeyDown(this, key, shift);
  if (watch.Gone || key == 0) return;
  TKRCustomPanel* form = FindParentFormPanel(this);
  if (form && form != this && form->FormWantsChildKeys()) form->KeyDown(key, shift);
}

void TKRCustomPanel::KeyUp(std::uint16_t& key, plat::TShiftState shift) {
  const plat::TFreeWatch watch(this);
  TCustomControl::KeyUp(key, shift);
  if (watch.Gone) return;
  TKRCustomPanel* form = FindParentFormPanel(this);
  if (form && form != this && form->FormWantsChildKeys()) form->KeyUp(key, shift);
}

// --- Focus ---

bool TKRCustomPanel::CanFocus() const {
  return TCustomControl::CanFocus() && HasOptions(poFocusable) && !IsDestroying() &&
         !(FState & psHiding);
}

bool TKRCustomPanel::Focused() const {
  return HasOptions(poAlwaysFocused) || TCustomControl::Focused();
}

void TKRCustomPanel::SetFocus() {
  TKRCustomPanel* form = FindParentFormPanel(this);
  if (form && form != this) {
    form->FormFocusChild(this);
  } else {
    TCustomControl::SetFocus();
  }
}

void TKRCustomPanel::DoEnter() {
  SetState(FState | psEntered);
  if (HasOptions(poFocusWithin)) UpdateFocusLook();
  TCustomControl::DoEnter();
}

void TKRCustomPanel::DoExit() {
  SetState(FState & ~psEntered);
  if (HasOptions(poFocusWithin)) UpdateFocusLook();
  TCustomControl::DoExit();
}

void TKRCustomPanel::UpdateFocusLook() {
  const bool focused = HasState(9) || (HasOptions(poFocusWithin) && HasState(10));
  SetDrawState(focused ? (FDrawState | dsFocused) : (FDrawState & ~dsFocused));
}

plat::TWinControl* FindNextControl(plat::TWinControl* container, plat::TControl* control,
                                   bool forward, bool directOnly, bool tabStopsOnly) {
  if (!container) return nullptr;
  if (control) {
    while (control && !dynamic_cast<TKRCustomPanel*>(control)) control = control->Parent();
    if (!control) return nullptr;
  }
  std::vector<plat::TWinControl*> list;
  container->GetTabOrderList(list);
  if (list.empty()) return nullptr;
  const int count = static_cast<int>(list.size());
  const auto found = std::find(list.begin(), list.end(), control);
  const int start = found != list.end() ? static_cast<int>(found - list.begin())
                                        : (forward ? count - 1 : 0);
  int i = start;
  do {
    i = forward ? (i + 1) % count : (i + count - 1) % count;
    plat::TWinControl* candidate = list[static_cast<std::size_t>(i)];
    if (candidate->CanFocus() && dynamic_cast<TKRCustomPanel*>(candidate) &&
        (!tabStopsOnly || candidate->TabStop()) &&
        (!directOnly || candidate->Parent() == container)) {
      return candidate;
    }
  } while (i != start);
  return nullptr;
}

void SelectNextControl(plat::TWinControl* container, plat::TControl* control, bool forward,
                       bool tabStopsOnly) {
  if (plat::TWinControl* next =
          FindNextControl(container, control, forward, !tabStopsOnly, tabStopsOnly)) {
    next->SetFocus();
  }
}

// --- Design-time selection ---

bool DesignSelectControl(TKRCustomPanel* control, bool left, bool add) {
  if (!control || !control->HasOptions(poDesignAware)) return false;
  const bool selectable = control->HasOptions(poDesignSelectable);
  if (left && add) {
    if (!selectable) return false;
    if (control->SizeEditor()) {
      DetachSizeEditor(control);
    } else {
      AttachSizeEditor(control, false);
    }
    return true;
  }
  if (left && selectable) {
    if (control->SizeEditor()) return false;
    AttachSizeEditor(control, true);
    return true;
  }
  if (!left) {
    if (control->SizeEditor()) return false;
    if (selectable) {
      AttachSizeEditor(control, true);
      return false;  // the right press still goes on (a popup menu)
    }
  }
  SizeEditors().Clear();
  return false;
}

void AttachSizeEditor(TKRCustomPanel* control, bool clearSelection) {
  if (!control || !control->HasOptions(poDesignSelectable)) return;
  if (clearSelection) SizeEditors().Clear();
  if (control->FSizeEditor || control->IsDestroying()) return;
  auto editor = std::make_unique<TSizeEditor>();
  editor->SetSizingEdges(control->SizeEditorSizeEdges);
  editor->MovingEdges = control->SizeEditorMoveEdges;
  editor->SetParent(SizeEditorHost(control));
  control->FSizeEditor = editor.get();
  editor->SetTarget(control);
  SizeEditors().Add(static_cast<TObject*>(editor.release()));
}

void DetachSizeEditor(TKRCustomPanel* control) {
  if (!control) return;
  TSizeEditor* editor = control->FSizeEditor;
  control->FSizeEditor = nullptr;
  delete editor;  // leaves the selection list itself
}

// --- Frame selection (the rubber band) ---

void TKRCustomPanel::StartFrameSelect(plat::TPoint point) {
  if (FFrameSelector) DrawSelectorBand(*this, *FFrameSelector);
  FFrameSelector = std::make_unique<TFrameSelector>();
  FFrameSelector->Start = point;
  FFrameSelector->Current = point;
  DrawSelectorBand(*this, *FFrameSelector);
}

void TKRCustomPanel::MoveFrameSelect(plat::TPoint point) {
  if (!FFrameSelector) return;
  DrawSelectorBand(*this, *FFrameSelector);
  FFrameSelector->Current = point;
  DrawSelectorBand(*this, *FFrameSelector);
}

void TKRCustomPanel::CancelFrameSelect() {
  if (!FFrameSelector) return;
  DrawSelectorBand(*this, *FFrameSelector);
  FFrameSelector.reset();
}

void TKRCustomPanel::EndFrameSelect(plat::TPoint point, plat::TShiftState shift) {
  if (!FFrameSelector) return;
  DrawSelectorBand(*this, *FFrameSelector);
  const plat::TRect band = OrderedRect(FFrameSelector->Start, point);
  FFrameSelector.reset();
  if (!(shift & plat::ssShift)) SizeEditors().Clear();
  std::vector<TKRCustomPanel*> enclosed;
  for (int i = 0; i < ControlCount(); ++i) {
    auto* child = dynamic_cast<TKRCustomPanel*>(Controls(i));
    if (!child) continue;
    const plat::TRect b = child->BoundsRect();
    if (b.Left >= band.Left && b.Top >= band.Top && b.Right <= band.Right &&
        b.Bottom <= band.Bottom) {
      enclosed.push_back(child);
    }
  }
  // Selecting adds sizing frames to the children of some parent: the list is taken first.
  for (TKRCustomPanel* child : enclosed) DesignSelectControl(child, true, true);
}

}  // namespace kr
