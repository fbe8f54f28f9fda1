// TEMPORARY stand-ins, removed at merge
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "ui/controls/desktop.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/form.h"

namespace kr {

// Gives forms a remembered focused child, an active flag and a modal loop, with one shared manager
// holding the current form. Showing a form activates it, ActiveChanged reports that to the
// manager, and the manager deactivates the form that was current before. ShowModal pumps messages
// until FModalResult is nonzero; SetModalResult writes that field after CheckModalResult has had
// the chance to change or refuse it.
struct TKRCustomForm::TModalRun {};

TKRCustomForm::TKRCustomForm(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetOptions(Options() | poFocusable | poRelativeBounds);
  // A form starts hidden, so creating it neither activates it nor takes the focus.
  SetLayoutVisible(false);
  SetColor(0xC0C0C0);
}
// Without this the manager would keep a dangling FCurrentForm.
TKRCustomForm::~TKRCustomForm() { FormManager().Remove(this); }
void TKRCustomForm::SetFocusedControl(plat::TWinControl* control) {
  // The form itself counts as having no focused child, and null makes ApplyFocus focus the form's
  // own window.
  if (control == this) control = nullptr;
  if (control != FFocusedControl) ChangeFocusedControl(control, true);
}
void TKRCustomForm::ChangeFocusedControl(plat::TWinControl* control, bool focusNow) {
  if (control && !control->CanFocus()) return;
  FFocusedControl = control;
  // An inactive form only remembers the control; SetActive(true) applies the focus later.
  if (FActive && focusNow) ApplyFocus();
  FocusedControlChanged();
}
void TKRCustomForm::ApplyFocus() {
  if (FFocusedControl) {
    // The qualified calls matter: SetFocus of an inactive form calls ApplyFocus, so an unqualified
    // call in the null branch would recurse without end.
    FFocusedControl->plat::TWinControl::SetFocus();
  } else {
    plat::TWinControl::SetFocus();
  }
}
void TKRCustomForm::SetFirstFocused(plat::TWinControl* control) { FFocusedControl = control; }
void TKRCustomForm::FocusChild(plat::TWinControl* control) {
  FFocusedControl = control;
  // The child is stored first because SetFocus on an inactive form reaches ApplyFocus, which reads
  // FFocusedControl. The control must not be null when the form is active.
  if (!FActive) SetFocus(); else control->plat::TWinControl::SetFocus();
}
void TKRCustomForm::RefocusControl() {}
void TKRCustomForm::SetActive(bool value) {
  if (value == FActive) return;
  // Set before focusing, so if the focus change leads to DoEnter or FormChildGotFocus, they see
  // the form as active and do not run ActiveChanged a second time.
  FActive = value;
  if (value) ApplyFocus();
  ActiveChanged();
}
void TKRCustomForm::SetPositionMode(std::uint8_t value) { FPositionMode = value; }
void TKRCustomForm::SetTarget(TObject* component) { FTarget = component; }
void TKRCustomForm::Place() {}
plat::TPoint TKRCustomForm::FitPointInParent(plat::TPoint anchor, plat::TSize) const { return anchor; }
int TKRCustomForm::ShowModal() {
  // A nested call does not start a second loop; it returns 0, which Execute reports as false.
  if (IsModal()) return 0;
  plat::Application().ModalStarted();
  FFormState |= fstModal;
  SetLayoutVisible(true);
  FModalResult = 0;
  while (FModalResult == 0) {
    plat::Application().HandleMessage();
    // Written straight to the field, so CheckModalResult cannot refuse the end of the loop when
    // the application terminates.
    if (plat::Application().Terminated()) FModalResult = 2;
  }
  SetLayoutVisible(false);
  FFormState &= ~fstModal;
  plat::Application().ModalFinished();
  return FModalResult;
}
bool TKRCustomForm::Execute() { return ShowModal() == 1; }
void TKRCustomForm::SetModalResult(std::int32_t value) {
  if (value == FModalResult) return;
  const std::int32_t old = FModalResult;
  // The new value is visible while CheckModalResult runs, and the catch block puts the old one
  // back if it throws.
  FModalResult = value;
  std::int32_t r = value;
  try {
    CheckModalResult(r);
  } catch (...) {
    FModalResult = old;
    throw;
  }
  // A result of 20 is stored as 0, so a modal loop keeps running after it. A result of 1 on a
  // non-modal form whose CloseQuery refuses also arrives here as 0.
  FModalResult = r == 20 ? 0 : r;
}
void TKRCustomForm::CheckModalResult(std::int32_t& result) {
  // The IsModal test also prevents recursion: Close on a modal form calls SetModalResult, which
  // comes back here and must not call Close again.
  if ((result == 1 || result == 2) && !IsModal() && !Close()) result = 0;
}
bool TKRCustomForm::Close() {
  bool can = true;
  CloseQuery(can);
  if (!can) return false;
  if (IsModal()) {
    SetModalResult(2);
  } else {
    // SetModalResult still writes FModalResult after Close returns, so it relies on Release not
    // destroying the form at once.
    Release();
  }
  return true;
}
void TKRCustomForm::CloseQuery(bool& canClose) {
  // A busy form refuses to close without asking the OnCloseQuery handler.
  if (FBusyCount > 0) {
    canClose = false;
    return;
  }
  if (OnCloseQuery) OnCloseQuery(this, canClose);
}
void TKRCustomForm::Maximize() {
  if (IsMaximized()) return;
  FNormalState = std::make_unique<TFormNormalState>();
  // Bounds and frame are saved before the calls below overwrite them. FNormalState exists from
  // here until Restore resets it.
  FNormalState->Bounds = BoundsRect();
  FNormalState->Frame = Frame();
  FNormalState->FrameWidth = FrameWidth();
  SetAlign(plat::TAlign::alClient);
  SetFrame(fsSolid);
  SetFrameWidth(0);
  FFormState |= fstMaximized;
}
void TKRCustomForm::Restore() {
  if (!IsMaximized()) return;
  FFormState &= ~fstMaximized;
  // Alignment is dropped before the bounds are put back, since a client-aligned form takes its
  // bounds from its parent.
  SetAlign(plat::TAlign::alNone);
  SetBoundsRect(FNormalState->Bounds);
  SetFrame(FNormalState->Frame);
  SetFrameWidth(FNormalState->FrameWidth);
  FNormalState.reset();
}
plat::TRect TKRCustomForm::GetNormalBounds() const { return FNormalState ? FNormalState->Bounds : BoundsRect(); }
bool TKRCustomForm::WantsChildKeys() const { return (FFormOptions & foEscapeCancels) != 0; }
void TKRCustomForm::ActiveChanged() {
  if (FActive) {
    SetDrawState(DrawState() | dsFocused);
    // The manager answers by calling SetActive(false) on the previous form, which takes the other
    // branch here and does not call the manager again.
    FormManager().Activate(this);
  } else {
    SetDrawState(DrawState() & ~dsFocused);
  }
}
void TKRCustomForm::SetEnabled(bool value) { TKRCustomPanel::SetEnabled(value); }
void TKRCustomForm::SetFocus() {
  if (FActive) return;
  ApplyFocus();
}
void TKRCustomForm::ShowingChanged() {
  TKRCustomPanel::ShowingChanged();
  if (Showing()) SetActive(true); else FormManager().Remove(this);
}
void TKRCustomForm::SaveToMaker(TObjMaker& maker) { TKRCustomPanel::SaveToMaker(maker); }
void TKRCustomForm::LoadFromMaker(TObjMaker& maker) { TKRCustomPanel::LoadFromMaker(maker); }
void TKRCustomForm::WndProc(plat::TMessage& message) { TKRCustomPanel::WndProc(message); }
bool TKRCustomForm::FormChildGotFocus(TKRCustomPanel* control) {
  FFocusedControl = control;
  if (!FActive) {
    // The focus has already moved to the child, so the flag is set directly; SetActive would call
    // ApplyFocus and move it again.
    FActive = true;
    ActiveChanged();
  }
  return true;
}
void TKRCustomForm::KeyDown(std::uint16_t& key, plat::TShiftState shift) { TKRCustomPanel::KeyDown(key, shift); }
void TKRCustomForm::DoEnter() {
  TKRCustomPanel::DoEnter();
  if (!FActive) {
    FActive = true;
    ActiveChanged();
  }
}
void TKRCustomForm::DoExit() {
  TKRCustomPanel::DoExit();
  if (FActive) {
    FActive = false;
    ActiveChanged();
  }
}
void TKRCustomForm::VisibleChanging() { TKRCustomPanel::VisibleChanging(); }

TKRSimpleForm::~TKRSimpleForm() = default;
TKRTextContainer* TKRSimpleForm::GetCaption() {
  if (!FCaption) FCaption = std::make_unique<TKRTextContainer>();
  return FCaption.get();
}
TKRImageContainer* TKRSimpleForm::GetIcon() {
  if (!FIcon) FIcon = std::make_unique<TKRImageContainer>();
  return FIcon.get();
}
// Drops the dsFocused bit from any requested state, so activation does not show in the draw state.
void TKRSimpleForm::SetDrawState(TDrawState value) { TKRCustomPanel::SetDrawState(value & ~dsFocused); }

TKRFormManager::TKRFormManager() : FChangeSignal(std::make_unique<TSignal>()) {}
TKRFormManager::~TKRFormManager() = default;
void TKRFormManager::Activate(TKRCustomForm* form) {
  if (form == FCurrentForm) return;
  TKRCustomForm* old = FCurrentForm;
  // The new form is recorded before the old one is deactivated, so code run by that deactivation
  // already sees the new current form.
  FCurrentForm = form;
  if (old && old != form && old->Active()) old->SetActive(false);
}
void TKRFormManager::Remove(TKRCustomForm* form) {
  // Removing a form that is not current changes nothing, and no other form is activated in its
  // place.
  if (FCurrentForm == form) FCurrentForm = nullptr;
}
TKRFormManager& FormManager() {
  static TKRFormManager manager;
  return manager;
}

TKRDesktopPanel::TKRDesktopPanel(plat::TComponent* owner) : TKRSimpleForm(owner) {
  SetFrameWidth(0);
  SetColor(0x808080);
  SetFormOptions(foKeepZOrder);
  SetOptions(Options() | poNoStoredBounds);
}
TKRDesktopPanel::~TKRDesktopPanel() = default;
void TKRDesktopPanel::SetPainter(TDesktopPainterCustom* painter) { FPainter = painter; }
plat::TSize TKRDesktopPanel::GetMinSize() { return {}; }
void TKRDesktopPanel::PaintBackground(plat::TCanvas& canvas) {
  if (FPainter) FPainter->Paint(canvas, GetContentRect());
}
void TKRDesktopPanel::SetDrawState(TDrawState value) { TKRSimpleForm::SetDrawState(value); }
void TKRDesktopPanel::PainterChanged(TObject*, std::intptr_t) { Invalidate(); }

}  // namespace kr
