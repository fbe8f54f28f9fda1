// Drop-down controls: the popup panel (a borderless topmost window that shows one content panel
// under or above a control, keeps the mouse while open, routes mouse and keys to its content and
// closes on a click outside) and the combo button, a button that opens a popup whose content its
// user supplies.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/controls/button.h"
#include "ui/controls/panel.h"

namespace kr {

class TKRCtlPopupPanel;
using TPopupSizeEvent = std::function<void(TKRCtlPopupPanel* sender, plat::TSize& size)>;

class TKRCtlPopupPanel : public TKRCustomPanel {
 public:
  explicit TKRCtlPopupPanel(plat::TComponent* owner = nullptr);
  ~TKRCtlPopupPanel() override;

  plat::TNotifyEvent OnClose;
  TPopupSizeEvent OnGetSize;

  // Opens the popup at a control: below it, or above it when the work area ends first.
  void ShowAt(plat::TControl* control);
  // Hides the popup, releases the mouse and fires OnClose.
  void CloseUp();
  bool IsOpen() const { return FOpen; }
  // The first child panel, found when the popup opens (nullptr before or without one).
  TKRCustomPanel* ContentPanel() const { return FContent; }
  plat::TWinControl* MouseTarget() const { return FMouseTarget; }

  void WndProc(plat::TMessage& message) override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // Mouse messages go to the child under the point (or the one that took the press).
  void RouteMouse(plat::TMessage& message);
  void SetMouseTarget(plat::TWinControl* target);

  TKRCustomPanel* FContent = nullptr;
  plat::TWinControl* FMouseTarget = nullptr;
  bool FOpen = false;
  bool FClosing = false;
};

// A button that opens a popup panel whose content its user places into Popup().
class TKRCustomComboButton : public TKRButton {
 public:
  explicit TKRCustomComboButton(plat::TComponent* owner = nullptr);
  ~TKRCustomComboButton() override;

  TKRCtlPopupPanel* Popup() const { return FPopup; }
  void CloseUp();

  // --- Virtual operations introduced here ---
  virtual void ClosedUp() {}
  virtual void DropDown();

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;

 private:
  void PopupClosed();
  TKRCtlPopupPanel* FPopup = nullptr;  // owned as a component
};

class TKRComboButton : public TKRCustomComboButton {
 public:
  using TKRCustomComboButton::TKRCustomComboButton;
};

}  // namespace kr
