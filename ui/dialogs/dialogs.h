// Stored forms, the dialog base and the small windows the whole program calls.
//
// A stored form (TKRStoredForm) keeps its bounds, its maximized state and the state of listed
// controls (splitter positions, tree column widths) in the configuration store named after the
// form's section (its Name, else its class name), when a descendant sets KeepState:
//
//   "Maximized"  BOOL   the form was maximized when destroyed
//   "Rect"       raw 16 bytes: Left, Top, Right, Bottom as 32-bit signed little-endian integers
//                (the kept normal bounds of a maximized form)
//   control key  INT    a splitter's position in hundredths of a percent
//   control key  tree   a tree's column widths: node 1 holds column i's width as INT child i
//
// The control key is the class name followed by the control's index among its parent's
// children, then the parent's index, and so on up to the enclosing form (not included); a
// control missing from its parent's children counts as -1. Read and write errors are swallowed.
//
// The dialog base (TKRCustomDialog) is a content layout over a row of OK, Apply, Cancel, Yes and
// No buttons bound to five actions; OK and Apply run the apply step (ApplyValues), whose error
// keeps the dialog open with the old modal result. The message box counts its timeout only while
// the pointer is off it; the single notice window (TKRPopupWindow) sits near the lower-left corner
// of the work area, topmost without taking the focus, and closes after its countdown or a press.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/timers.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/layout.h"
#include "ui/extctrls/splitter.h"

namespace kr {

class TConfigStore;

// Button bits of a dialog.
using TDialogButtons = std::uint8_t;
constexpr TDialogButtons dbOk = 1;
constexpr TDialogButtons dbApply = 2;
constexpr TDialogButtons dbCancel = 4;
constexpr TDialogButtons dbYes = 8;
constexpr TDialogButtons dbNo = 16;

// A control that stands for a list of stored controls of its own (a property panel): a stored
// form recurses into it instead of storing the control itself.
class TKRStoredControlsOwner {
 public:
  virtual ~TKRStoredControlsOwner() = default;
  virtual const std::vector<plat::TControl*>& GetStoredControls() const = 0;
};

// The key of a control's stored state: class name, then the child indices up to the form.
std::string StoredControlKey(plat::TControl* control);

class TKRStoredForm : public TKRForm {
 public:
  explicit TKRStoredForm(plat::TComponent* owner = nullptr);
  ~TKRStoredForm() override;

  // Write and read "Maximized", "Rect" and the listed controls' state (nothing unless KeepState).
  virtual void SaveState(TConfigStore& store);
  virtual void LoadState(TConfigStore& store);

  // The configuration store's name: Name, else the class name.
  std::string StateSection() const;

  // Reads the state, once, when the form is first shown; errors are swallowed.
  void LoadValues() override;
  // Writes the state before the controls go; errors are swallowed. The destructor calls it
  // when a descendant has not (once only).
  void BeforeDestruction();

  // Set by descendants.
  bool KeepState = false;
  // Not owned: splitters, trees and stored-control owners.
  std::vector<plat::TControl*> StoredControls;

  // Another piece's name for KeepState.
  bool& StoreState() { return KeepState; }

 private:
  bool FStateLoaded = false;
  bool FStateSaved = false;
};

class TKRCustomDialog : public TKRStoredForm {
 public:
  // Vertical form layout: content over the button row; five actions and buttons (OK and Cancel
  // shown); Escape cancels; the content layout is left as the builder's current layout.
  explicit TKRCustomDialog(plat::TComponent* owner = nullptr);
  ~TKRCustomDialog() override;

  // 0 hides the whole row; else each button is shown exactly when its bit is set.
  void SetButtons(TDialogButtons bits);
  TDialogButtons Buttons() const { return FButtons; }

  // The dialog's values go to their targets (on OK and Apply); empty here.
  virtual void ApplyValues() {}
  // Sets the modal result of the action (1, 20, 2, 6, 7).
  virtual void ActionExecuted(TKRCustomAction* action);
  // OK and Apply run the apply step; its error keeps the old result.
  void CheckModalResult(std::int32_t& result) override;

  TKRLayout* ContentLayout() const { return FContentLayout; }
  TKRLayout* ButtonRow() const { return FButtonRow; }

  // The button that Enter presses: OK when it is shown, else Yes when it is shown; nullptr
  // when neither is.
  TKRButton* DefaultButton() const;

  TKRAction* ActionOk = nullptr;
  TKRAction* ActionApply = nullptr;
  TKRAction* ActionCancel = nullptr;
  TKRAction* ActionYes = nullptr;
  TKRAction* ActionNo = nullptr;
  TKRButton* ButtonOk = nullptr;
  TKRButton* ButtonApply = nullptr;
  TKRButton* ButtonCancel = nullptr;
  TKRButton* ButtonYes = nullptr;
  TKRButton* ButtonNo = nullptr;

 protected:
  // A plain Enter that a control leaves to the dialog (an edit's end, a combo box whose list
  // is closed) clicks the default button, when it is enabled.
  bool DialogKey(std::uint16_t key) override;

 private:
  TKRLayout* FContentLayout = nullptr;
  TKRLayout* FButtonRow = nullptr;
  TDialogButtons FButtons = 0;
};

class TKRMessageBox : public TKRCustomDialog {
 public:
  explicit TKRMessageBox(plat::TComponent* owner = nullptr);
  ~TKRMessageBox() override;

  TKRImagePanel* ImagePanel = nullptr;
  TKRImagePanel* TextPanel = nullptr;
  TKRProgressBar* CountdownBar() const { return FBar; }

  // Milliseconds; 0 for none. Counted only while the pointer is off the box.
  std::uint32_t Timeout = 0;
  std::uint32_t Counted() const { return FCounted; }

  // Starts the countdown after the stored-form load.
  void LoadValues() override;

 private:
  void TimerStep();

  TKRProgressBar* FBar = nullptr;
  plat::TTimer* FTimer = nullptr;
  std::uint32_t FLastTick = 0;
  std::uint32_t FCounted = 0;
};

// Runs a message box; answers its modal result (2 when closed by the countdown or Escape).
int ShowMessageBox(const std::string& imageAddr, const std::string& caption,
                   const std::string& text, TDialogButtons buttons, TObject* target,
                   std::uint32_t timeout);
void ShowErrorBox(const std::string& text, const std::string& caption);
void ShowInfoBox(const std::string& caption, const std::string& text, std::uint32_t timeout);
bool AskYesNo(const std::string& caption, const std::string& text, TObject* target);

// The single notice window.
class TKRPopupWindow : public TKRCustomPanel {
 public:
  explicit TKRPopupWindow(plat::TComponent* owner = nullptr);
  // Clears the single instance.
  ~TKRPopupWindow() override;

  void SetTitle(const std::string& text);
  void SetText(const std::string& text);
  TKRImageContainer* GetImage();
  // Placed 10 pixels from the work area's lower-left corner, shown without the focus, counting.
  void Popup();
  // Stops, hides and releases the window; gives the focus back to the window that had it.
  void Dismiss();

  std::uint32_t DisplayTime = 2000;
  int Steps() const { return FSteps; }
  TKRProgressBar* CountdownBar() const { return FBar; }
  TKRImagePanel* TitlePanel() const { return FTitlePanel; }
  TKRImagePanel* TextPanel() const { return FTextPanel; }
  TKRImagePanel* ImagePanel() const { return FImagePanel; }

  // The notice window now showing; nullptr when none.
  static TKRPopupWindow* Instance();

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;

 private:
  void TimerStep();
  // A press on a child panel dismisses the window too.
  void WatchPress(TKRCustomPanel* panel);

  TKRProgressBar* FBar = nullptr;
  TKRImagePanel* FImagePanel = nullptr;
  TKRImagePanel* FTitlePanel = nullptr;
  TKRImagePanel* FTextPanel = nullptr;
  plat::TTimer* FTimer = nullptr;
  int FSteps = 0;
  plat::HWND FFocusWindow = 0;
};

void ShowNotice(const std::string& text, const std::string& caption, const std::string& imageAddr);
void ShowErrorNotice(const std::string& text, const std::string& caption);
void ShowWarningNotice(const std::string& text, const std::string& caption);
void ShowInfoNotice(const std::string& text, const std::string& caption);

class TKRProgressDialog : public TKRForm {
 public:
  explicit TKRProgressDialog(plat::TComponent* owner = nullptr);
  ~TKRProgressDialog() override;
  // Constructed, captioned, parented to the main form, centred, shown and painted.
  static TKRProgressDialog* CreateShown(const std::string& caption);

  void SetTotal(std::int32_t n);
  void SetDone(std::int32_t n);
  void SetProgress(std::int32_t done, std::int32_t total);
  void SetShowDetails(bool on);
  bool ShowDetails() const { return FDetails; }
  // The bar's maximum plus one.
  std::int32_t Total() const;
  // The bar's position.
  std::int32_t Done() const;
  double Speed() const { return FSpeed; }

  TKRProgressBar* Bar() const { return FBar; }
  TKRImagePanel* TotalLabel() const { return FTotalLabel; }
  TKRImagePanel* DoneLabel() const { return FDoneLabel; }
  TKRImagePanel* SpeedLabel() const { return FSpeedLabel; }
  // The row of the three labels (hidden until the first detailed refresh).
  TKRLayout* DetailRow() const { return FDetailRow; }

  void LoadValues() override;

 private:
  // Shows the details (at most once in the refresh interval) and, when asked, runs the messages so
  // that a long job's window is painted.
  void Refresh(bool runMessages = true);
  void ComputeSpeed();

  TKRProgressBar* FBar = nullptr;
  bool FDetails = false;
  TKRImagePanel* FTotalLabel = nullptr;
  TKRImagePanel* FDoneLabel = nullptr;
  TKRImagePanel* FSpeedLabel = nullptr;
  TKRLayout* FDetailRow = nullptr;
  bool FStarted = false;
  std::uint32_t FStartTick = 0;
  bool FRefreshed = false;
  std::uint32_t FLastRefresh = 0;
  std::uint32_t FRefreshInterval = 100;
  double FSpeed = 0;
};

}  // namespace kr
