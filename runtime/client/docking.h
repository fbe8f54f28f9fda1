// Docking: panels that the user moves between the edges of the main window and small floating
// windows inside its working panel. A dock host is a strip at one edge holding its docked panels
// in a slot; a docking panel pulled out of its host with Shift floats in a dock window; while a
// dock window is moved, the dock manager looks (with Shift held) for the nearest host within
// reach, shows a blue placeholder there and docks the panel on release. A host can hide itself
// down to its frame and open again while the pointer is near it (auto-hide); that state is kept
// with the host's saved panel state under "AutoHide".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/timers.h"
#include "ui/controls/button.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/panel.h"
#include "ui/extctrls/splitter.h"

namespace kr {

class TKRAction;
class TKRPopupMenu;
class TDockHostPanel;
class TDockingPanel;
class TDockWindow;

// Host and panel orientations.
constexpr std::uint8_t doHorizontal = 0;  // a strip at the top or bottom edge
constexpr std::uint8_t doVertical = 1;    // a strip at the left or right edge

// How far apart two rectangles are: overlapping ones give 1 minus the share of the smaller
// extents that the intersection covers (0..1; 1 when that product is 0), separate ones 1 plus
// the Euclidean distance between their nearest edges.
double RectDistance(const plat::TRect& a, const plat::TRect& b);

// The panel inside a host that holds the docked panels in its layout.
class TKRSlotPanel : public TKRPanel {
 public:
  explicit TKRSlotPanel(TDockHostPanel* host);
  TDockHostPanel* Host() const { return FHost; }
  // A docking panel inserted takes the host's orientation and joins the slot's layout; one
  // removed leaves it.
  void WndProc(plat::TMessage& message) override;

 private:
  TDockHostPanel* FHost;
  bool FContentPosted = false;
};

class TDockHostPanel : public TKRCustomPanel {
 public:
  // Silver, raised frame, a slot with a layout of margin and spacing 0, the auto-hide action
  // and its popup menu; registers with the dock manager.
  explicit TDockHostPanel(plat::TComponent* owner = nullptr);
  ~TDockHostPanel() override;

  const std::string& HostName() const { return FHostName; }
  void SetHostName(const std::string& value) { FHostName = value; }
  std::uint8_t Orientation() const { return FOrientation; }
  // The slot's layout runs horizontally for doHorizontal and vertically for doVertical.
  void SetOrientation(std::uint8_t value);
  TKRSlotPanel* Slot() const { return FSlot; }
  TKRAction* AutoHideAction() const { return FAutoHideAction; }

  bool AutoHide() const { return FAutoHide; }
  void SetAutoHide(bool value);
  // One step of the hover timer: the slot shows while the pointer is near the host.
  void HoverTick();

  // The placeholder shown while a floating panel may dock here (nullptr when none).
  TKRPanel* Preview() const { return FPreview; }
  void ShowPreview(TDockingPanel* panel);
  void HidePreview();

  // The slot's content changed: the host takes its new size in its layout (or at its edge).
  void ContentChanged();

  TKRCustomPanel* GetChildHost() override;
  // The panel state plus "AutoHide".
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

 private:
  void ToggleAutoHide();
  std::string FHostName;
  std::uint8_t FOrientation = doHorizontal;
  TKRSlotPanel* FSlot = nullptr;           // child control
  TKRAction* FAutoHideAction = nullptr;    // owned as a component
  TKRPopupMenu* FPopup = nullptr;          // owned as a component
  bool FAutoHide = false;
  // While auto-hide is on: the layout the host left, by handle, as it may be freed meanwhile.
  std::uint32_t FKeptLayout = 0;
  int FKeptIndex = -1;
  std::unique_ptr<plat::TTimer> FHoverTimer;
  TKRPanel* FPreview = nullptr;            // child of the slot while shown
};

class TDockingPanel : public TKRCustomPanel {
 public:
  using TDockChangedEvent = std::function<void(TDockingPanel* sender, bool docked)>;

  explicit TDockingPanel(plat::TComponent* owner = nullptr);
  ~TDockingPanel() override;

  std::uint8_t Orientation() const { return FOrientation; }
  void SetDockOrientation(std::uint8_t value) { FOrientation = value; }
  TDockWindow* Window() const { return FWindow; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& value);
  TDockChangedEvent OnDockChanged;

  // The event, then the caption on the floating window.
  virtual void DockChanged();
  // The host it is docked in (through the slot or directly); nullptr while floating.
  TDockHostPanel* GetHost() const;
  bool IsDocked() const { return GetHost() != nullptr; }
  void DockTo(TDockHostPanel* host);
  // Floats the panel in its own window (the same window when it already floats).
  TDockWindow* Float();
  // While floating: places the window so that its client panel gets the rectangle.
  void SetFloatBounds(const plat::TRect& rect);

  void SetEnabled(bool value) override;
  // The floating window shows and hides with the panel.
  void WndProc(plat::TMessage& message) override;

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;

 private:
  friend class TDockWindow;
  void WindowClosing();
  std::uint8_t FOrientation = doHorizontal;
  TDockWindow* FWindow = nullptr;  // owned as a component of the panel
  std::string FCaption;
  bool FPulling = false;           // an interactive move along the host runs
  plat::TPoint FGrabPoint;         // client point where that move began
};

class TDockWindow : public TKRForm {
 public:
  explicit TDockWindow(TDockingPanel* owner);
  ~TDockWindow() override;

  TDockingPanel* Panel() const { return FPanel; }
  void SetPanel(TDockingPanel* panel) { FPanel = panel; }
  // Closing asks it; while set, the window refuses to close.
  std::function<void()> OnCloseCallback;

  void CloseQuery(bool& canClose) override;
  void DragSizeStarted(std::int32_t value) override;
  void DragSizeEnded(std::int32_t value) override;

 private:
  TDockingPanel* FPanel = nullptr;
};

// The dock manager: every host with its screen rectangle, the window being dragged and the
// host it would dock into.
class TDockMan {
 public:
  struct THostRec {
    TDockHostPanel* Host = nullptr;
    plat::TRect ScreenRect;
  };

  TDockMan();
  ~TDockMan();

  void AddHost(TDockHostPanel* host);
  void RemoveHost(TDockHostPanel* host);
  THostRec* FindHostRec(TDockHostPanel* host);
  int HostCount() const { return static_cast<int>(FHosts.size()); }
  TDockHostPanel* GetHost(int index) const;
  // Exact comparison; nullptr when none.
  TDockHostPanel* FindHostByName(const std::string& name) const;

  void BeginDrag(TDockWindow* window);
  void EndDrag();
  void SetTarget(TDockHostPanel* host);
  TDockHostPanel* Target() const { return FTarget; }
  TDockWindow* DragWindow() const { return FDragWindow; }
  // One step of the drag timer: the nearest host within reach while Shift is held.
  void DragTick();

  // The panel floating windows live on (the main window's working panel). Unset, the outermost
  // panel around the first host.
  TKRCustomPanel* WorkPanel() const;
  void SetWorkPanel(TKRCustomPanel* panel);

 private:
  std::vector<std::unique_ptr<THostRec>> FHosts;
  TDockWindow* FDragWindow = nullptr;
  std::unique_ptr<plat::TTimer> FDragTimer;
  TDockHostPanel* FTarget = nullptr;
  TKRCustomPanel* FWorkPanel = nullptr;
};

// The one dock manager of the program.
TDockMan& DockMan();

class TDockToolbar : public TDockingPanel {
 public:
  explicit TDockToolbar(plat::TComponent* owner = nullptr);

  void AddPanel(TKRCustomPanel* panel);
  TKRButton* AddActionButton(TKRAction* action);
  TKRSpacer* AddSpacer();
  // A flat square button for a size kind (toolbar property editors use it too).
  static TKRButton* CreateButton(std::uint8_t sizeKind);
  // 1: 20, 2: 25, 3: 35, any other: 30 pixels.
  static std::int32_t SizeOfKind(std::uint8_t sizeKind);

  std::uint8_t SizeKind() const { return FSizeKind; }
  void SetSizeKind(std::uint8_t value) { FSizeKind = value; }
  std::uint8_t ToolbarOrientation() const { return FToolbarOrientation; }
  void SetOrientation(std::uint8_t value);
  void UpdateOrientation();

  void DockChanged() override;
  TKRLayout* ToolbarLayout() const { return FLayout; }

 private:
  TKRLayout* FLayout = nullptr;  // own layout
  std::uint8_t FSizeKind = 0;
  std::uint8_t FToolbarOrientation = doHorizontal;
};

}  // namespace kr
