// Forms: panels that live on the desktop panel (or on another panel) and behave as windows of
// their own without being top-level windows of the screen. The form base remembers which of its
// controls holds the focus, becomes active while the focus is inside it, places itself by a
// position mode when shown, runs modally in a nested message loop that blocks its sibling
// panels until a modal result is set, asks before it closes (a busy form refuses), turns its
// dialog keys into focus moves, maximizes into its parent and restores, and saves and loads the
// maximized state with its panel settings. The simple form is a form without caption bar that
// still has a caption and an icon for window lists.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/controls/containers.h"
#include "ui/controls/panel.h"
#include "ui/controls/text_container.h"

namespace kr {

// Modal results.
constexpr std::int32_t mrNone = 0;
constexpr std::int32_t mrOk = 1;
constexpr std::int32_t mrCancel = 2;
constexpr std::int32_t mrYes = 6;
constexpr std::int32_t mrNo = 7;
// Runs the apply step and keeps the form open (the result goes back to 0).
constexpr std::int32_t mrApply = 20;

// Form options (a byte of flags).
using TFormOptions = std::uint8_t;
constexpr TFormOptions foKeepZOrder = 4;     // activation does not bring the form to the front
constexpr TFormOptions foEscapeCancels = 8;  // Esc sets modal result 2 also when not modal

// Form state (a byte of flags).
using TFormState = std::uint8_t;
constexpr TFormState fstModal = 1;         // the modal loop runs
constexpr TFormState fstMaximized = 2;
constexpr TFormState fstValuesLoaded = 4;  // LoadValues has run

// Position modes.
constexpr std::uint8_t pmNone = 0;           // the form keeps its bounds
constexpr std::uint8_t pmScreenCenter = 1;   // centre of the screen's work area
constexpr std::uint8_t pmParentCenter = 2;   // centre of the parent
constexpr std::uint8_t pmMousePos = 3;       // at the mouse cursor
constexpr std::uint8_t pmKeepInParent = 4;   // kept within the parent
constexpr std::uint8_t pmNextToTarget = 5;   // next to the target component

// What maximizing changed, kept while the form is maximized.
struct TFormNormalState {
  plat::TRect Bounds;
  TFrameStyle Frame = fsSolid;
  std::int32_t FrameWidth = 0;
};

class TKRCustomForm : public TKRCustomPanel {
 public:
  // Hidden, focusable, relative stored bounds, colour $C0C0C0.
  explicit TKRCustomForm(plat::TComponent* owner = nullptr);
  // Hidden first; a modal run in progress gives its blocked siblings back and ends with 2.
  ~TKRCustomForm() override;

  // --- Focus memory and activation ---
  // The control that holds the focus inside the form; nullptr for none (never the form).
  plat::TWinControl* FocusedControl() const { return FFocusedControl; }
  // Remembers a control that can take the focus (the form itself counts as nullptr) and, while
  // the form is active, gives it the focus.
  void SetFocusedControl(plat::TWinControl* control);
  // Remembers the control without any check (dialogs call it while they are being built).
  void SetFirstFocused(plat::TWinControl* control);
  // A child's SetFocus: remembers it; an inactive form takes the focus.
  void FocusChild(plat::TWinControl* control);
  // Keeps the remembered control when it can still take the focus, else the next one.
  void RefocusControl();
  bool Active() const { return FActive; }
  void SetActive(bool value);

  // --- Placement ---
  std::uint8_t PositionMode() const { return FPositionMode; }
  // Stores the mode; a changed mode places a visible form at once.
  void SetPositionMode(std::uint8_t value);
  // Nil once the target is gone.
  TObject* Target() const;
  // An action stands for the object it is being executed with (nullptr when it is not
  // executing); a non-nil target switches to position mode 5.
  void SetTarget(TObject* component);
  // Places the form by its position mode.
  void Place();
  // The top-left corner of a box of the size at the anchor, fitted into the parent's client
  // rectangle (the box opens to the left of or above the anchor when it does not fit after it).
  plat::TPoint FitPointInParent(plat::TPoint anchor, plat::TSize size) const;

  // --- Options and state ---
  TFormOptions FormOptions() const { return FFormOptions; }
  void SetFormOptions(TFormOptions value) { FFormOptions = value; }
  TFormState FormState() const { return FFormState; }
  bool IsModal() const { return (FFormState & fstModal) != 0; }
  bool IsMaximized() const { return (FFormState & fstMaximized) != 0; }

  // --- Modal runs and closing ---
  // Runs the modal loop and answers the modal result; 0 at once when the form already runs.
  int ShowModal();
  // ShowModal answered 1.
  virtual bool Execute();
  std::int32_t ModalResult() const { return FModalResult; }
  // Stores a changed result and lets CheckModalResult see it: an error restores the old
  // result, 20 applies and goes back to 0.
  void SetModalResult(std::int32_t value);
  // Asks CloseQuery; a modal form gets result 2, any other is released. True when it closed.
  bool Close();
  std::function<void(TKRCustomForm* sender, bool& canClose)> OnCloseQuery;
  // A busy form refuses to close.
  void BeginBusy() { ++FBusyCount; }
  void EndBusy() { --FBusyCount; }
  std::int32_t BusyCount() const { return FBusyCount; }

  // --- Maximize and restore ---
  void Maximize();
  void Restore();
  // The kept normal bounds while maximized, else the bounds.
  plat::TRect GetNormalBounds() const;
  const TFormNormalState* NormalState() const { return FNormalState.get(); }

  // The panels inside pass their keys on: with EscapeCancels or an own action list with actions.
  bool WantsChildKeys() const;

  // --- Virtual operations introduced here ---
  virtual void ActiveChanged();
  // Called after the remembered control changed.
  virtual void FocusedControlChanged() {}
  // Sees every new modal result; the base closes a modeless form on 1 or 2 (0 when refused).
  virtual void CheckModalResult(std::int32_t& result);
  virtual TKRImageContainer* GetIcon() = 0;
  virtual TKRTextContainer* GetCaption() = 0;
  // Runs once, the first time the form is about to become visible.
  virtual void LoadValues() {}
  virtual void CloseQuery(bool& canClose);

  // --- Panel operations ---
  void SetEnabled(bool value) override;
  void SetFocus() override;
  void ShowingChanged() override;
  // The focused look of a form follows its activity.
  void FocusChanged() override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void WndProc(plat::TMessage& message) override;

  // --- Seams of the panel base ---
  TKRCustomForm* AsForm() override { return this; }
  void FormRefocusControl(TKRCustomPanel* changed) override;
  void FormFocusChild(TKRCustomPanel* control) override { FocusChild(control); }
  bool FormChildGotFocus(TKRCustomPanel* control) override;
  void FormActivate() override { SetActive(true); }
  bool FormWantsChildKeys() const override { return WantsChildKeys(); }
  void FormSetModalResult(std::int32_t result) override { SetModalResult(result); }

 protected:
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;
  void DoEnter() override;
  void DoExit() override;
  void VisibleChanging() override;
  // A component target that goes away stops being the target.
  void Notification(plat::TComponent* component, plat::TOperation operation) override;
  // Makes the control the remembered one (a control that cannot take the focus is ignored)
  // and gives it the window focus when asked and the form is active.
  void ChangeFocusedControl(plat::TWinControl* control, bool focusNow);
  // Every change of FFocusedControl: follows the control so that it is forgotten when freed.
  void RememberFocused(plat::TWinControl* control);
  // The window focus to the remembered control, or to the form when none.
  void ApplyFocus();
  // A key that a control leaves to its form (CM_DIALOGKEY): Tab and the arrows move the focus
  // among the form's panels; true when taken.
  virtual bool DialogKey(std::uint16_t key);

 private:
  struct TModalRun;
  // Gives the blocked siblings back and forgets them (the end of a modal run).
  void UnblockSiblings();

  plat::TWinControl* FFocusedControl = nullptr;
  bool FNothingFocusable = false;  // the last search found no control to focus
  bool FActive = false;
  std::uint8_t FPositionMode = pmNone;
  TFormOptions FFormOptions = 0;
  TFormState FFormState = 0;
  std::int32_t FModalResult = 0;
  TObject* FTarget = nullptr;
  TKRCustomPanel* FTargetPanel = nullptr;  // the target when it is a panel (watched)
  plat::TComponent* FTargetComponent = nullptr;  // the target when it is another component (watched)
  std::uint32_t FTargetItem = 0;  // the target's handle when it is an item (no component to watch)
  std::vector<TKRCustomPanel*> FBlockedSiblings;
  std::int32_t FBusyCount = 0;
  std::unique_ptr<TFormNormalState> FNormalState;
  // The modal run in progress (on the stack of ShowModal); told when the form is destroyed.
  TModalRun* FModalRun = nullptr;
};

// A form without caption bar; its caption and icon are made on first request.
class TKRSimpleForm : public TKRCustomForm {
 public:
  using TKRCustomForm::TKRCustomForm;
  ~TKRSimpleForm() override;

  // "Форма" on first request.
  TKRTextContainer* GetCaption() override;
  // "res>folder" on first request.
  TKRImageContainer* GetIcon() override;
  // Never shows the focused bit.
  void SetDrawState(TDrawState value) override;

 private:
  std::unique_ptr<TKRImageContainer> FIcon;
  std::unique_ptr<TKRTextContainer> FCaption;
};

}  // namespace kr
