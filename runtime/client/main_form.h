// The program's one top-level window and its base.
//
// `TKRStdForm` is a top-level window of the window layer whose whole client area is one panel of
// the control library (made by CreateClientPanel on first need). It keeps the few form traits the
// program uses: a border (a raised frame around the client area, or none), the placement chosen
// at the first show (centre of the screen, where the platform puts new windows, or as set), the
// maximized state over the work area, the close query, key preview with Escape closing the form.
//
// `TKRMainForm` is the main window: its client panel is the working panel `TMainPanel` that the
// application hands to the plug-ins and that paints the desktop painter's image. By default it
// covers the desktop work area without a border and follows every change of it; with the key
// `FullScreen` of section `common` off it keeps its placement in the configuration store
// "MainForm":
//
//   "BoundsRect"  raw cell of 16 bytes: left, top, right, bottom (32-bit each), written only
//                 while the window is not maximized, so the last normal bounds stay
//   "Maximized"   BOOL cell
//
// Values read back from the store come from a file: a cell of another kind or size, or bounds
// without area, are skipped; stored bounds larger than the work area are cut to it, and bounds
// wholly outside it move to its corner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/containers/signals.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/custom_control.h"
#include "ui/controls/panel.h"

namespace kr {

class TDesktopPainterCustom;

// Options of a standard form.
using TStdFormOptions = std::uint32_t;
constexpr TStdFormOptions sfoCloseOnEscape = 0x2;  // Escape without Shift, Ctrl or Alt closes

enum class TFormBorderStyle : std::uint8_t { bsNone, bsSizeable };
enum class TFormWindowState : std::uint8_t { wsNormal, wsMaximized };
// Where the first show places the form: as set, where the platform puts new windows (the work
// area's top-left corner, three quarters of its size), or centred on the screen.
enum class TFormPosition : std::uint8_t { poDesigned, poDefault, poScreenCenter };

// The width of the raised frame of a form with a border.
constexpr std::int32_t kStdFormBorderWidth = 4;

// The system-parameter code of a settings change (WM_SETTINGCHANGE) that tells of a new work area.
constexpr std::uint32_t kSettingWorkArea = 47;

class TKRStdForm : public plat::TCustomControl {
 public:
  // Hidden, 640 x 480, centred on the screen at the first show, with a border, closing on
  // Escape, previewing keys.
  explicit TKRStdForm(plat::TComponent* owner = nullptr);
  ~TKRStdForm() override;

  // The client panel, made by CreateClientPanel on first need.
  TKRCustomPanel* ClientPanel();

  TStdFormOptions FormOptions() const { return FOptions; }
  void SetFormOptions(TStdFormOptions value) { FOptions = value; }
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle value);
  TFormPosition Position() const { return FPosition; }
  void SetPosition(TFormPosition value) { FPosition = value; }
  TFormWindowState WindowState() const { return FWindowState; }
  // Maximizing keeps the normal bounds and covers the work area; restoring gives them back.
  void SetWindowState(TFormWindowState value);
  // The bounds the window has when not maximized.
  plat::TRect NormalBounds() const;
  bool KeyPreview = true;
  bool FirstShowDone() const { return FFirstShown; }
  // The window's icon; nil when none was given.
  const plat::TBitmap* Icon() const { return FIcon.get(); }
  void SetIcon(std::unique_ptr<plat::TBitmap> icon) { FIcon = std::move(icon); }

  // Puts the window on the screen and shows it; the first time FirstShown runs before, then the
  // placement by Position. OnShow follows each time the window becomes visible.
  void Show();
  // Asks OnCloseQuery; when it agrees the main form of the application ends the message loop and
  // any other form hides. True when the form closed.
  bool Close();

  // The smallest size the user may give the window: the client panel's preferred size plus the
  // frame around the client area.
  plat::TSize MinTrackSize();
  // The area of the client panel: the window less the border.
  plat::TRect ClientArea() const;
  void AlignControls(plat::TControl* control, plat::TRect& rect) override;

  std::function<void(TObject* sender)> OnShow;
  std::function<void(TObject* sender, bool& canClose)> OnCloseQuery;

  // A key the form gets itself (no control inside has the focus) goes on to the client panel's
  // shortcuts once KeyDown leaves it.
  void WndProc(plat::TMessage& message) override;

 protected:
  // Makes the client panel: a control-library panel parented to the form, aligned to its client
  // area, in the form's colour.
  virtual TKRCustomPanel* CreateClientPanel();
  // Makes a panel owned by the form its client panel: parented, aligned and coloured.
  TKRCustomPanel* AdoptClientPanel(TKRCustomPanel* panel);
  // Runs once, when the form is about to become visible for the first time.
  virtual void FirstShown() {}
  // The window became active or inactive (WM_ACTIVATE).
  virtual void Activate() {}
  virtual void Deactivate() {}
  // The work area changed (a settings change with code 47) or the display mode changed.
  virtual void WorkAreaChanged();

  // After the default handling, Escape without Shift, Ctrl or Alt closes the form while the
  // option is set.
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;
  // The raised frame of a bordered form (the ring the window layer leaves around the client
  // panel); the client panel paints everything else.
  void Paint() override;

 private:
  void PlaceAtFirstShow();

  TKRCustomPanel* FClientPanel = nullptr;  // a child control: freed with the form
  TStdFormOptions FOptions = sfoCloseOnEscape;
  TFormBorderStyle FBorderStyle = TFormBorderStyle::bsSizeable;
  TFormPosition FPosition = TFormPosition::poScreenCenter;
  TFormWindowState FWindowState = TFormWindowState::wsNormal;
  plat::TRect FNormalBounds;
  bool FFirstShown = false;
  std::unique_ptr<plat::TBitmap> FIcon;
};

// The working panel: holds the desktop painter's image and paints its content area with it.
class TMainPanel : public TKRCustomPanel {
 public:
  explicit TMainPanel(plat::TComponent* owner = nullptr);
  ~TMainPanel() override;

  TDesktopPainterCustom* Painter() const { return FPainter; }
  // Set once: another painter raises "FPainter нельзя переназначить"; nullptr is ignored. The
  // panel repaints whenever the painter changes.
  void SetPainter(TDesktopPainterCustom* painter);

  void PaintBackground(plat::TCanvas& canvas) override;

 protected:
  // A painter freed before the panel is dropped: the panel paints nothing from then on.
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void PainterChanged(TObject* sender, std::intptr_t parameter);

  TDesktopPainterCustom* FPainter = nullptr;
  std::unique_ptr<TSignalConnections> FConnections;
};

class TKRMainForm : public TKRStdForm {
 public:
  // Reads `FullScreen` of section `common` (default true) once; placed where the platform puts
  // new windows; Escape does not close it.
  explicit TKRMainForm(plat::TComponent* owner = nullptr);
  // Saves the placement; its errors are ignored.
  ~TKRMainForm() override;

  TMainPanel* GetMainPanel();
  bool FullScreen() const { return FFullScreen; }
  TDesktopPainterCustom* Painter() const { return FPainter; }
  // Keeps the painter and gives it to the working panel.
  void SetPainter(TDesktopPainterCustom* painter);

  // Full screen only: the bounds become the work area and the control library's screen scale
  // is computed again.
  void FitToWorkArea();
  // Not in full screen: the stored bounds (as designed) and the maximized state come back.
  void LoadPlacement();
  // The bounds unless maximized, and the maximized state, go to the store.
  void SavePlacement();

  void WndProc(plat::TMessage& message) override;

 protected:
  TKRCustomPanel* CreateClientPanel() override;
  void FirstShown() override;
  void Activate() override;
  void Deactivate() override;
  void WorkAreaChanged() override;

 private:
  // The focus goes to the first form of the form manager that can take it.
  void FocusFirstForm();

  bool FFullScreen = true;
  TDesktopPainterCustom* FPainter = nullptr;
};

// The name of the main form's configuration store.
constexpr const char* kMainFormStore = "MainForm";

}  // namespace kr
