// Controls: the base of everything placed on the screen, with the shape the control library
// subclasses (the VCL's TControl): parent, bounds, client rectangle and screen mapping,
// visibility, alignment and anchors, size constraints, colour and font taken from the parent,
// cursor, hint, popup menu, and a window procedure reached by Perform, SendMessage and
// PostMessage.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/component.h"
#include "platform/gui/cursors.h"
#include "platform/gui/font.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "platform/gui/region.h"
#include "platform/gui/types.h"
#include "platform/gui/window_table.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kr::plat {

class TWinControl;
class TBasicAction;
class TControlActionLink;

enum class TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

using TAnchors = std::uint8_t;
constexpr TAnchors akLeft = 1;
constexpr TAnchors akTop = 2;
constexpr TAnchors akRight = 4;
constexpr TAnchors akBottom = 8;

enum class TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };

// Control style bits (the VCL's csXxx of TControlStyle).
constexpr std::uint32_t csAcceptsControls = 0x0001;
constexpr std::uint32_t csCaptureMouse = 0x0002;
constexpr std::uint32_t csClickEvents = 0x0008;
constexpr std::uint32_t csOpaque = 0x0040;
constexpr std::uint32_t csDoubleClicks = 0x0080;
constexpr std::uint32_t csReplicatable = 0x0800;
// Control state bits (the VCL's TControlState).
constexpr std::uint32_t csLButtonDown = 0x0001;
constexpr std::uint32_t csClicked = 0x0002;
constexpr std::uint32_t csAlignmentNeeded = 0x0080;
constexpr std::uint32_t csFocusing = 0x0100;

// Size limits; 0 is no limit.
struct TSizeConstraints {
  std::int32_t MinWidth = 0;
  std::int32_t MinHeight = 0;
  std::int32_t MaxWidth = 0;
  std::int32_t MaxHeight = 0;
  friend bool operator==(const TSizeConstraints&, const TSizeConstraints&) = default;
};

// WM_WINDOWPOSCHANGED's long parameter points at this record.
constexpr std::uint32_t SWP_NOSIZE = 0x0001;
constexpr std::uint32_t SWP_NOMOVE = 0x0002;
constexpr std::uint32_t SWP_NOZORDER = 0x0004;
constexpr std::uint32_t SWP_NOACTIVATE = 0x0010;
constexpr std::uint32_t SWP_SHOWWINDOW = 0x0040;
constexpr std::uint32_t SWP_HIDEWINDOW = 0x0080;
struct TWindowPos {
  HWND hwnd = 0;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t flags = 0;
};

// WM_PAINT's word parameter points at this record: where the control paints. The surface is
// the backing store of the control's top-level window; `Origin` is where the control's client
// (0, 0) lies on it; `Update` is the update region in the control's client coordinates and
// `Clip` its bounding box in surface coordinates. A painter must keep inside `Update`: children
// are repainted only where the update region meets them, so painting the rest of the box would
// cover a child that is not repainted (`TCustomControl` clips its canvas to `Update`).
struct TPaintContext {
  cairo_surface_t* Surface = nullptr;
  TPoint Origin;
  TRect Clip;
  TRegion Update;
};

using TNotifyEvent = std::function<void(TObject* sender)>;
using TMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TMouseWheelEvent = std::function<void(TObject* sender, TShiftState shift, int wheelDelta,
                                            TPoint mousePos, bool& handled)>;

class TControl : public TComponent, public TWindowTarget {
 public:
  explicit TControl(TComponent* owner = nullptr);
  ~TControl() override;

  // --- Place in the tree ---
  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* parent);
  // The top-level window that holds the control (itself for a top-level); nullptr when the
  // control is not on the screen's tree.
  TWinControl* TopLevel() const;
  // The control as a window control, nullptr for a plain control: told once by the window
  // control's constructor, so that the walks of moves and invalidations need no type checks.
  TWinControl* AsWinControl() const { return FAsWinControl; }

  // --- Bounds (parent's client coordinates) ---
  std::int32_t Left() const { return FLeft; }
  std::int32_t Top() const { return FTop; }
  std::int32_t Width() const { return FWidth; }
  std::int32_t Height() const { return FHeight; }
  void SetLeft(std::int32_t v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(std::int32_t v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(std::int32_t v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(std::int32_t v) { SetBounds(FLeft, FTop, FWidth, v); }
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // Applies the constraints, stores, tells the window (WM_WINDOWPOSCHANGED), realigns the
  // children and calls Resize when the size changed, and repaints what moved.
  virtual void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                         std::int32_t height);
  virtual TRect GetClientRect() const;
  TRect ClientRect() const { return GetClientRect(); }
  std::int32_t ClientWidth() const { return GetClientRect().Width(); }
  std::int32_t ClientHeight() const { return GetClientRect().Height(); }
  void SetClientSize(std::int32_t width, std::int32_t height);
  // Screen position of the client (0, 0).
  TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;
  // A point of the parent's client area in this control's client coordinates and back.
  TPoint ParentToClient(TPoint p) const { return {p.X - FLeft, p.Y - FTop}; }
  TPoint ClientToParent(TPoint p) const { return {p.X + FLeft, p.Y + FTop}; }

  // --- Visibility and enabling ---
  bool Visible() const { return FVisible; }
  void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible with every parent up to a top-level window on the screen.
  virtual bool Showing() const;
  virtual bool GetEnabled() const { return FEnabled; }
  virtual void SetEnabled(bool value);
  bool Enabled() const { return GetEnabled(); }

  // --- Alignment, anchors, constraints ---
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign value);
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors value);
  const TSizeConstraints& Constraints() const { return FConstraints; }
  void SetConstraints(const TSizeConstraints& value);
  // Called after the constraints changed (the VCL's constraints OnChange); the base clamps the
  // current size into them.
  virtual void ConstrainedResize();

  // --- Looks ---
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool value);
  TFont& Font() { return FFont; }
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& font) { FFont.Assign(font); }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool value);
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& value) { FHint = value; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool value) { FShowHint = value; }
  // --- Action ---
  TBasicAction* Action() const;
  // Binds the control to an action through a link of its own class (CreateActionLink, made on
  // first use) and takes the action's properties at once (ActionChange); nullptr frees the
  // link. An action that is freed leaves the control unbound.
  void SetAction(TBasicAction* action);
  TControlActionLink* ActionLink() const { return FActionLink.get(); }

  // The popup menu component (a TPopupMenu of the menu layer); freed elsewhere, forgotten here.
  TComponent* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TComponent* menu);
  const std::string& Text() const { return FText; }
  void SetText(const std::string& value);

  std::uint32_t ControlStyle() const { return FControlStyle; }
  void SetControlStyle(std::uint32_t style) { FControlStyle = style; }
  std::uint32_t ControlState() const { return FControlState; }
  void SetControlState(std::uint32_t state) { FControlState = state; }

  // --- Messages ---
  // The window procedure; replace it to subclass the control, calling the old one for the rest.
  std::function<void(TMessage&)> WindowProc;
  // Runs the message through WindowProc now and answers its result.
  LRESULT Perform(std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
  void DispatchWindowMessage(TMessage& message) override;
  // The control's own procedure: the message handlers of this layer, then DefaultHandler.
  virtual void WndProc(TMessage& message);
  virtual void DefaultHandler(TMessage& message);

  // --- Painting ---
  // Marks the control's rectangle for repainting (nothing while it is not showing).
  virtual void Invalidate();
  // Marks a rectangle of the client area.
  void InvalidateRect(const TRect& rect);
  // Paints what is marked now.
  void Update();
  void Repaint();
  void Refresh() { Repaint(); }
  // Paints the control's own picture (WM_PAINT's default handling calls it).
  virtual void PaintWindow(const TPaintContext& context) {}
  // Whether a paint of the control sets every pixel of its bounds, so that its parent need not
  // paint under it: csOpaque says so for good; a control may answer from its state.
  virtual bool PaintsEveryPixel() { return (ControlStyle() & csOpaque) != 0; }
  // Whether a paint of the control itself sets every pixel of its bounds outside `inner` (its
  // own coordinates), as a window's frame does around its content: a window resized in place
  // need not be blanked there first.
  virtual bool PaintsEveryPixelOutside(TRect& inner) { return false; }

  // --- Order among the siblings ---
  void BringToFront() { SetZOrder(true); }
  void SendToBack() { SetZOrder(false); }
  virtual void SetZOrder(bool topMost);

  // --- Mouse ---
  bool MouseCapture() const;
  void SetMouseCapture(bool value);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelEvent OnMouseWheel;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnResize;

 protected:
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  // The wheel; true when handled (otherwise the parent gets it).
  virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
  virtual void Resize();
  // Before the visibility changes (the VCL's VisibleChanging).
  virtual void VisibleChanging() {}
  // The window may have to be repainted after a change of its looks.
  virtual void Changed() { Invalidate(); }
  void Notification(TComponent* component, TOperation operation) override;

  // The link class of the control (the VCL's GetActionLinkClass); the base makes a
  // TControlActionLink.
  virtual std::unique_ptr<TControlActionLink> CreateActionLink();
  // Takes the properties of the linked action (a TCustomAction): caption to Text, hint,
  // enabled and visible. Called when the action is set and after every change of it.
  virtual void ActionChange(TObject* sender, bool checkDefaults);

  // Re-evaluates Showing down the tree and sends CM_SHOWINGCHANGED where it changed.
  virtual void UpdateShowing();
  void InvalidateParentArea(const TRect& parentRect);

  bool FShowing = false;

 private:
  friend class TWinControl;
  void HandleMouse(TMessage& message);
  void ParentFontChanged();
  void ParentColorChanged();
  void FontChanged();
  // Moves `rect` (client coordinates) into the root window's and answers that root when it is a
  // top-level window (nil otherwise): one walk up for marking and for painting.
  TWinControl* ToTopLevel(TRect& rect) const;

  TWinControl* FParent = nullptr;
  TWinControl* FAsWinControl = nullptr;
  std::int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FVisible = true;
  bool FEnabled = true;
  TAlign FAlign = TAlign::alNone;
  TAnchors FAnchors = akLeft | akTop;
  TSizeConstraints FConstraints;
  TColor FColor = clBtnFace;
  bool FParentColor = false;
  TFont FFont;
  bool FParentFont = true;
  bool FAssigningParentFont = false;
  TCursor FCursor = crDefault;
  std::string FHint;
  bool FShowHint = false;
  TComponent* FPopupMenu = nullptr;
  std::unique_ptr<TControlActionLink> FActionLink;
  std::string FText;
  std::uint32_t FControlStyle = csCaptureMouse | csClickEvents | csDoubleClicks;
  std::uint32_t FControlState = 0;
  // The anchor distances to the parent's right and bottom edges, kept for anchored resizing.
  std::int32_t FAnchorRight = 0, FAnchorBottom = 0;
  bool FAnchorsKnown = false;
};

// The shift state of a mouse message's key flags, with the keyboard's Alt.
TShiftState KeysToShiftState(WPARAM keys);

}  // namespace kr::plat
