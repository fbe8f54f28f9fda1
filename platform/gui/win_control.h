// Windowed controls (the VCL's TWinControl): a handle under which messages reach the control,
// ordered children (the z-order, first at the bottom), alignment of the children, the tab order,
// the keyboard focus and key events. A parentless windowed control becomes a top-level window of
// the screen through ShowOnScreen.
#pragma once

#include <memory>
#include <vector>

#include "platform/gui/control.h"

namespace kr::plat {

using TKeyEvent = std::function<void(TObject* sender, std::uint16_t& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner = nullptr);
  // Frees the child controls (last first) before the control goes.
  ~TWinControl() override;

  // --- Children, bottom first ---
  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int index) const { return FControls.at(static_cast<std::size_t>(index)); }
  bool ContainsControl(const TControl* control) const;
  // The child index of a control; -1 when it is not a child.
  int IndexOfControl(const TControl* control) const;
  // Moves a child to a position of the z-order.
  void SetChildOrder(TControl* child, int index);
  // The deepest visible and enabled control under a client point (this control when no child
  // is there); nullptr outside the client area. Enabled is the window's own state (the base
  // GetEnabled), which a control emulating Enabled keeps on.
  TControl* ControlAtPos(TPoint clientPoint, bool allowDisabled = false);

  // --- The window ---
  // The handle; made on demand when the control is on a screen window's tree, 0 otherwise.
  HWND Handle();
  HWND HandleIfAllocated() const { return FHandle; }
  bool HandleAllocated() const { return FHandle != 0; }
  void HandleNeeded() { Handle(); }
  // Makes this parentless control a top-level window of the screen; `topMost` puts it into the
  // layer above the normal windows (popups, menus, the notice window, drag images).
  void ShowOnScreen(bool topMost = false);
  void RemoveFromScreen();
  bool IsTopLevel() const { return FTopLevel; }
  bool TopMost() const { return FTopMost; }
  void SetTopMost(bool value);
  // The window region (window coordinates): only its pixels are shown and hit, on the screen
  // for a top-level window, among its siblings for a child window; nullptr resets.
  void SetWindowRgn(const TRegion* region);
  const TRegion* WindowRgn() const { return FWindowRgn.get(); }
  bool Showing() const override;

  // --- Alignment ---
  void DisableAlign() { ++FAlignLevel; }
  void EnableAlign();
  void Realign();
  // Lays the aligned and anchored children out inside the rectangle (client coordinates).
  virtual void AlignControls(TControl* control, TRect& rect);

  // --- Focus and tab order ---
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool value) { FTabStop = value; }
  int TabOrder() const;
  void SetTabOrder(int value);
  // The focusable descendants in tab order, depth first (the VCL's GetTabOrderList).
  void GetTabOrderList(std::vector<TWinControl*>& list);
  virtual bool CanFocus() const;
  virtual bool Focused() const;
  virtual void SetFocus();

  bool DoubleBuffered() const { return FDoubleBuffered; }
  void SetDoubleBuffered(bool value) { FDoubleBuffered = value; }

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  void WndProc(TMessage& message) override;
  void SetZOrder(bool topMost) override;

 protected:
  virtual void KeyDown(std::uint16_t& key, TShiftState shift);
  virtual void KeyUp(std::uint16_t& key, TShiftState shift);
  virtual void KeyPress(char& key);
  virtual void DoEnter();
  virtual void DoExit();
  virtual void CreateHandle();
  virtual void DestroyHandle();
  void UpdateShowing() override;

 private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  void AlignChildren();
  void HandleKey(TMessage& message);

  std::vector<TControl*> FControls;
  std::vector<TWinControl*> FTabList;
  HWND FHandle = 0;
  bool FTopLevel = false;
  bool FTopMost = false;
  std::unique_ptr<TRegion> FWindowRgn;
  int FAlignLevel = 0;
  bool FTabStop = false;
  bool FDoubleBuffered = false;
};

// The control that owns a live handle; nullptr for a handle that has gone or is no control's.
TWinControl* FindControl(HWND handle);

}  // namespace kr::plat
