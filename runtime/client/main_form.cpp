/*
 * Implements a top-level window that draws its own border around one client panel, and the
 * application's main window built on it, which paints a desktop background and keeps its placement
 * in a config store. The first Show creates the panel, runs the FirstShown hook and then places
 * the window, so the hook can still change position, border and state. Window messages enter
 * through WndProc, which passes keys, activation and work area changes on to overridable methods.
 * The window state and the remembered normal bounds are shared by placing, maximizing and saving,
 * and must change together.
 */
#include "runtime/client/main_form.h"

#include <algorithm>
#include <optional>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/config/app_config.h"
#include "foundation/registry/config_store.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"
#include "ui/controls/desktop.h"
#include "ui/controls/desktop_painter.h"
#include "ui/reports/report_page.h"

namespace kr {

namespace {

plat::TRect ScreenWorkArea() { return plat::Application().Screen().WorkAreaRect(); }

// A placement value read back from the store, or nil when it is absent, of another kind or of
// another size, or the store cannot be read: the file is outside input, and a damaged value must
// not keep the window from showing.
PConstCell ReadPlacementCell(TConfigStore& store, std::string_view name, std::uint8_t kind,
                             std::uint32_t dataSize) {
  try {
    PConstCell cell = store.ReadCell(name);
    if (!cell || CellKind(cell) != kind || CellDataSize(cell) != dataSize) return nullptr;
    return cell;
  } catch (const plat::Exception&) {
    return nullptr;
  }
}

}  // namespace

// --- TKRStdForm ---

TKRStdForm::TKRStdForm(plat::TComponent* owner) : plat::TCustomControl(owner) {
  // The window starts hidden, and no client panel is made here: a virtual call from a base
  // constructor would not reach a derived form's CreateClientPanel.
  SetVisible(false);
  SetBounds(0, 0, 640, 480);
}

TKRStdForm::~TKRStdForm() = default;

TKRCustomPanel* TKRStdForm::ClientPanel() {
  // Created on first use, so the panel comes from the most derived CreateClientPanel. Later calls
  // return the same one.
  if (!FClientPanel) FClientPanel = CreateClientPanel();
  return FClientPanel;
}

TKRCustomPanel* TKRStdForm::CreateClientPanel() { return AdoptClientPanel(new TKRCustomPanel(this)); }

TKRCustomPanel* TKRStdForm::AdoptClientPanel(TKRCustomPanel* panel) {
  panel->SetParent(this);
  panel->SetAlign(plat::TAlign::alClient);
  panel->SetColor(plat::ColorToRGB(Color()));
  return panel;
}

void TKRStdForm::SetBorderStyle(TFormBorderStyle value) {
  if (value == FBorderStyle) return;
  FBorderStyle = value;
  Realign();  // the client panel takes the new client area
  Invalidate();
}

plat::TRect TKRStdForm::ClientArea() const {
  plat::TRect r{0, 0, Width(), Height()};
  if (FBorderStyle == TFormBorderStyle::bsNone) return r;
  // The left edge never exceeds b and the right edge never falls below it, and likewise for top
  // and bottom. A window smaller than two borders therefore doesn't give an inverted rectangle.
  const std::int32_t b = kStdFormBorderWidth;
  return {std::min(b, r.Right), std::min(b, r.Bottom), std::max(b, r.Right - b),
          std::max(b, r.Bottom - b)};
}

void TKRStdForm::AlignControls(plat::TControl* control, plat::TRect& rect) {
  // The window layer has no frame of its own: the border is the ring around the client area.
  const plat::TRect area = ClientArea();
  // Cuts the rectangle down to the client area before the inherited alignment, so the alClient
  // panel stops at the border instead of covering it.
  rect = {std::max(rect.Left, area.Left), std::max(rect.Top, area.Top),
          std::min(rect.Right, area.Right), std::min(rect.Bottom, area.Bottom)};
  plat::TCustomControl::AlignControls(control, rect);
}

void TKRStdForm::SetWindowState(TFormWindowState value) {
  if (value == FWindowState) return;
  if (value == TFormWindowState::wsMaximized) {
    // The bounds must be taken before SetBoundsRect replaces them with the work area, as they are
    // what leaving the maximized state returns to.
    FNormalBounds = BoundsRect();
    FWindowState = value;
    SetBoundsRect(ScreenWorkArea());
  } else {
    FWindowState = value;
    SetBoundsRect(FNormalBounds);
  }
}

plat::TRect TKRStdForm::NormalBounds() const {
  return FWindowState == TFormWindowState::wsMaximized ? FNormalBounds : BoundsRect();
}

// Runs after FirstShown, and poDesigned leaves the bounds as they are, so a hook that has placed
// the window itself sets that position to keep its result.
void TKRStdForm::PlaceAtFirstShow() {
  const plat::TRect area = ScreenWorkArea();
  plat::TRect r = NormalBounds();
  switch (FPosition) {
    case TFormPosition::poDesigned:
      return;
    case TFormPosition::poDefault:
      // Three quarters of the work area from its top left corner: an area of 1600 by 1000 gives a
      // window of 1200 by 750.
      r = plat::Bounds(area.Left, area.Top, area.Width() * 3 / 4, area.Height() * 3 / 4);
      break;
    case TFormPosition::poScreenCenter: {
      const plat::TScreen& screen = plat::Application().Screen();
      // Centred on the whole screen, not the work area: 640 by 480 on a 1920 by 1080 screen lands
      // at 640, 300.
      r = plat::Bounds((screen.Width() - r.Width()) / 2, (screen.Height() - r.Height()) / 2,
                       r.Width(), r.Height());
      break;
    }
  }
  if (FWindowState == TFormWindowState::wsMaximized) {
    // A maximized window stays over the work area; the computed rectangle is kept for when it is
    // restored.
    FNormalBounds = r;
  } else {
    SetBoundsRect(r);
  }
}

void TKRStdForm::Show() {
  ClientPanel();
  if (!FFirstShown) {
    // Set before the hook runs, so a Show called from inside it doesn't start the first-time steps
    // again.
    FFirstShown = true;
    FirstShown();
    PlaceAtFirstShow();
  }
  if (!IsTopLevel()) ShowOnScreen();
  const bool wasVisible = Visible();
  SetVisible(true);
  BringToFront();
  // OnShow fires on the change from hidden to visible; calling Show on a visible window just
  // raises it and may take the focus.
  if (!wasVisible && OnShow) OnShow(this);
  // A shown window takes the keyboard unless the focus is inside it already.
  plat::TWinControl* focus = plat::GetFocus();
  if (CanFocus() && (!focus || focus->TopLevel() != this)) SetFocus();
}

// Returns false when OnCloseQuery refuses. Otherwise the main form ends the application, while
// another form is hidden, not freed, and can be shown again.
bool TKRStdForm::Close() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return false;
  if (plat::Application().MainForm == this) {
    plat::Application().Terminate();
  } else {
    Hide();
  }
  return true;
}

plat::TSize TKRStdForm::MinTrackSize() {
  const plat::TSize preferred = ClientPanel()->GetPreferredSize();
  const plat::TRect client = ClientArea();
  // The panel's preferred size plus what the border takes: with 8 pixels of border across, a panel
  // that prefers 300 gives a minimum width of 308.
  return {preferred.cx + Width() - client.Width(), preferred.cy + Height() - client.Height()};
}

void TKRStdForm::WorkAreaChanged() {
  // A maximized window keeps covering the work area.
  if (FWindowState == TFormWindowState::wsMaximized) SetBoundsRect(ScreenWorkArea());
}

void TKRStdForm::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  plat::TCustomControl::KeyDown(key, shift);
  // The inherited handler has run first and takes the key by reference, so an Escape it has set to
  // 0 doesn't close the form. Shift, Ctrl or Alt held also prevents closing.
  if (key == plat::VK_ESCAPE && (shift & (plat::ssShift | plat::ssCtrl | plat::ssAlt)) == 0 &&
      (FOptions & sfoCloseOnEscape) != 0) {
    key = 0;
    Close();
  }
}

void TKRStdForm::Paint() {
  if (FBorderStyle == TFormBorderStyle::bsNone) return;
  plat::TCanvas& canvas = Canvas();
  const plat::TRect outer{0, 0, Width(), Height()};
  canvas.Brush.Color = plat::clBtnFace;
  canvas.FillRect(outer);
  canvas.Brush.Color = plat::clBtnHighlight;
  // The highlight stops one pixel short at the right and the bottom, leaving those corners to the
  // shadow lines.
  canvas.FillRect({outer.Left, outer.Top, outer.Right - 1, outer.Top + 1});
  canvas.FillRect({outer.Left, outer.Top, outer.Left + 1, outer.Bottom - 1});
  canvas.Brush.Color = plat::clBtnShadow;
  canvas.FillRect({outer.Left, outer.Bottom - 1, outer.Right, outer.Bottom});
  canvas.FillRect({outer.Right - 1, outer.Top, outer.Right, outer.Bottom});
}

void TKRStdForm::WndProc(plat::TMessage& message) {
  switch (message.Msg) {
    case plat::WM_ERASEBKGND:
      // The client panel paints everything.
      message.Result = 1;
      return;
    case plat::WM_CLOSE:
      Close();
      return;
    case plat::WM_KEYDOWN:
    case plat::WM_SYSKEYDOWN: {
      // The form itself has the keyboard (no control inside holds the focus): its key is the
      // client panel's, whose actions' shortcuts then work as they do for a focused control.
      const plat::TFreeWatch watch(this);
      plat::TCustomControl::WndProc(message);
      // A key handler may free the form. Once the watch reports that, no member may be touched, so
      // it is checked again after the shortcut call.
      if (watch.Gone || message.Result != 0) return;
      auto key = static_cast<std::uint16_t>(message.WParam);
      // Tests the field rather than calling ClientPanel(), so a key press doesn't create the
      // panel.
      if (key != 0 && FClientPanel) {
        FClientPanel->DoShortCut(key, plat::GetShiftState());
        if (watch.Gone) return;
      }
      // Hands back what the shortcut left of the key, for the caller to see.
      message.WParam = key;
      return;
    }
    case plat::CM_CHILDKEY:
      // Key preview: the form sees a child's key first; a key it takes goes no further.
      if (KeyPreview) {
        auto key = static_cast<std::uint16_t>(message.WParam);
        KeyDown(key, plat::GetShiftState());
        if (key == 0) {
          message.Result = 1;
          return;
        }
      }
      break;
    case plat::WM_ACTIVATE:
      plat::TCustomControl::WndProc(message);
      // The activation state is in the low word alone; the high word tells whether the window is
      // minimized, so comparing the whole parameter could miss a deactivation.
      if (plat::LoWord(message.WParam) == plat::WA_INACTIVE) {
        Deactivate();
      } else {
        Activate();
      }
      return;
    case plat::WM_SETTINGCHANGE:
      plat::TCustomControl::WndProc(message);
      if (message.WParam == plat::SPI_SETWORKAREA) WorkAreaChanged();
      return;
    case plat::WM_DISPLAYCHANGE:
      plat::TCustomControl::WndProc(message);
      WorkAreaChanged();
      return;
    default:
      break;
  }
  plat::TCustomControl::WndProc(message);
}

// --- TMainPanel ---

TMainPanel::TMainPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {}

TMainPanel::~TMainPanel() {
  // No repaint is asked for once the panel is going.
  FConnections.reset();
}

void TMainPanel::SetPainter(TDesktopPainterCustom* painter) {
  if (!painter) return;
  // The painter can be set once: a second call with a non-null painter is an error, even for the
  // same one, until the first has gone. A null painter is ignored.
  if (FPainter) RaiseError("FPainter нельзя переназначить");
  FPainter = painter;
  FConnections = std::make_unique<TSignalConnections>(this);
  FConnections->Connect(painter->ChangeSignal(), SignalHandler<&TMainPanel::PainterChanged>(this));
  // The painter is the application's: its change signal goes with it and tells the panel.
  painter->ChangeSignal().FreeNotification(this);
  Invalidate();
}

void TMainPanel::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRCustomPanel::Notification(component, operation);
  if (operation != plat::TOperation::opRemove || !FPainter) return;
  // The notification was requested on the painter's change signal, so the component to compare
  // with is that signal, not the painter.
  if (component != &FPainter->ChangeSignal()) return;
  // Cleared before the repaint is requested, so PaintBackground finds no painter and doesn't call
  // one that is going away.
  FPainter = nullptr;
  if (!IsDestroying()) Invalidate();
}

void TMainPanel::PainterChanged(TObject* sender, std::intptr_t parameter) { Invalidate(); }

void TMainPanel::PaintBackground(plat::TCanvas& canvas) {
  if (FPainter) FPainter->Paint(canvas, GetContentRect());
}

// --- TKRMainForm ---

TKRMainForm::TKRMainForm(plat::TComponent* owner) : TKRStdForm(owner) {
  FFullScreen = ConfigValueAsBool(ConfigValue("common", "FullScreen"), true);
  SetPosition(TFormPosition::poDefault);
  // Closing the main form terminates the application, so Escape must not close it.
  SetFormOptions(FormOptions() & ~sfoCloseOnEscape);
}

TKRMainForm::~TKRMainForm() {
  try {
    // An exception leaving a destructor would end the program, hence the catch around the save.
    SavePlacement();
  } catch (const std::exception&) {
    // The window goes whether or not its placement could be kept.
  }
}

TKRCustomPanel* TKRMainForm::CreateClientPanel() { return AdoptClientPanel(new TMainPanel(this)); }

TMainPanel* TKRMainForm::GetMainPanel() { return dynamic_cast<TMainPanel*>(ClientPanel()); }

void TKRMainForm::SetPainter(TDesktopPainterCustom* painter) {
  FPainter = painter;
  // GetMainPanel goes through ClientPanel(), so setting a painter before the first Show already
  // creates the panel.
  if (TMainPanel* panel = GetMainPanel()) panel->SetPainter(painter);
}

void TKRMainForm::FirstShown() {
  LoadPlacement();
  if (!FFullScreen) return;
  // Without this, PlaceAtFirstShow would run next and replace the full-screen bounds with the
  // default placement.
  SetPosition(TFormPosition::poDesigned);
  SetBorderStyle(TFormBorderStyle::bsNone);
  FitToWorkArea();
}

void TKRMainForm::FitToWorkArea() {
  if (!FFullScreen) return;
  SetBoundsRect(ScreenWorkArea());
  UpdateScreenScale();
}

void TKRMainForm::LoadPlacement() {
  if (FFullScreen) return;
  TConfigStore store(kMainFormStore);
  // Each read replaces the cell of the one before: every value is used before the next read.
  if (PConstCell cell = ReadPlacementCell(store, "BoundsRect", kCellNone, 16)) {
    const TRect stored = CellToRect(cell);
    // When no usable rectangle results, the position stays poDefault and PlaceAtFirstShow chooses
    // the bounds.
    if (const std::optional<plat::TRect> bounds = plat::FitBoundsToArea(
            stored.Left, stored.Top, stored.Right, stored.Bottom, ScreenWorkArea())) {
      SetPosition(TFormPosition::poDesigned);
      SetBoundsRect(*bounds);
    }
  }
  if (PConstCell cell = ReadPlacementCell(store, "Maximized", kCellBool, 4)) {
    // Comes after the bounds are restored, because SetWindowState remembers the current rectangle
    // as the normal one.
    if (CellToBoolean(cell, false)) SetWindowState(TFormWindowState::wsMaximized);
  }
}

void TKRMainForm::SavePlacement() {
  TConfigStore store(kMainFormStore);
  const bool maximized = WindowState() == TFormWindowState::wsMaximized;
  // While maximized, the current bounds are just the work area, so they are not written as the
  // rectangle to restore.
  if (!maximized) {
    const plat::TRect r = BoundsRect();
    store.WriteCell("BoundsRect", RectToCell(TRect{r.Left, r.Top, r.Right, r.Bottom}));
  }
  store.WriteCell("Maximized", BooleanToCell(maximized ? -1 : 0));
}

void TKRMainForm::Activate() { FormManager().SetAppActive(true); }

void TKRMainForm::Deactivate() { FormManager().SetAppActive(false); }

void TKRMainForm::WorkAreaChanged() {
  // The inherited step refits a maximized window, the next one a full-screen window, whose state
  // need not be maximized.
  TKRStdForm::WorkAreaChanged();
  FitToWorkArea();
}

// Goes through the forms in the manager's order and stops at the first that can take the focus,
// preferring the control it reports as focused over the form itself. If none can, the focus stays
// where it is.
void TKRMainForm::FocusFirstForm() {
  TKRFormManager& manager = FormManager();
  for (int i = 0; i < manager.FormCount(); ++i) {
    TKRCustomForm* form = manager.GetForm(i);
    if (!form) continue;
    plat::TWinControl* control = form->FocusedControl();
    if (control && control->CanFocus()) {
      control->SetFocus();
      return;
    }
    if (form->CanFocus()) {
      form->SetFocus();
      return;
    }
  }
}

void TKRMainForm::WndProc(plat::TMessage& message) {
  switch (message.Msg) {
    case plat::CM_DIALOGKEY:
      // The platform's dialog navigation is off: the library's forms move the focus themselves.
      message.Result = 0;
      return;
    case plat::WM_SETFOCUS:
      TKRStdForm::WndProc(message);
      // The main window doesn't hold on to the keyboard: after the inherited handling, the focus
      // moves on to a form.
      FocusFirstForm();
      return;
    default:
      TKRStdForm::WndProc(message);
  }
}

}  // namespace kr
