// The form base and the simple form: focus memory, activation, placement, the modal loop,
// closing, dialog keys, maximize and restore, saving and loading.
#include "ui/controls/form.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"
#include "platform/handle_table.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/desktop.h"

namespace kr {

namespace {

// Whether the control or one of its parents below the form is being destroyed.
bool GoingAway(const plat::TControl* control, const plat::TControl* form) {
  for (const plat::TControl* c = control; c && c != form; c = c->Parent()) {
    if (c->IsDestroying()) return true;
  }
  return false;
}

bool IsInside(const plat::TControl* control, const plat::TControl* container) {
  for (const plat::TControl* c = control; c; c = c->Parent()) {
    if (c == container) return true;
  }
  return false;
}

// The first window of the list after `from` (wrapping round) that is a panel and can take the
// focus; `skipInside` leaves out `from` and everything inside it.
plat::TWinControl* NextFocusablePanel(const std::vector<plat::TWinControl*>& list,
                                      plat::TWinControl* from, bool skipInside) {
  const auto found = std::find(list.begin(), list.end(), from);
  const std::size_t count = list.size();
  const std::size_t start = found != list.end() ? static_cast<std::size_t>(found - list.begin()) : 0;
  for (std::size_t step = found != list.end() ? 1 : 0; step <= count; ++step) {
    plat::TWinControl* candidate = list[(start + step) % count];
    if (candidate == from || (skipInside && IsInside(candidate, from))) continue;
    if (dynamic_cast<TKRCustomPanel*>(candidate) && candidate->CanFocus()) return candidate;
  }
  return nullptr;
}

PCell ByteToCell(std::uint8_t value) { return BytesToCell(&value, 1); }

}  // namespace

// The modal run in progress lives on ShowModal's stack; a form destroyed meanwhile marks it.
struct TKRCustomForm::TModalRun {
  bool FormDestroyed = false;
};

// --- Creation and destruction ---

TKRCustomForm::TKRCustomForm(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetOptions(Options() | poFocusable | poRelativeBounds);
  SetLayoutVisible(false);
  SetColor(0xC0C0C0);
}

TKRCustomForm::~TKRCustomForm() {
  Destroying();
  if (FModalRun) {
    // The loop must not touch the form any more: it ends with 2 by itself.
    FModalRun->FormDestroyed = true;
    FModalRun = nullptr;
    DestructorStep([this] { UnblockSiblings(); });
    FFormState &= ~fstModal;
  }
  DestructorStep([this] {
    if (Visible()) SetVisible(false);
  });
  DestructorStep([this] { SetTarget(nullptr); });
  FNormalState.reset();
  FormManager().Remove(this);
}

// --- Focus memory and activation ---

void TKRCustomForm::RememberFocused(plat::TWinControl* control) {
  if (control == FFocusedControl) return;
  // The remembered control may lie inside a form nested in this one: that form, not this one,
  // hears of it when it goes; the link tells this form too, so it never keeps a freed control.
  if (FFocusedControl && FFocusedControl != FTargetComponent) {
    plat::TComponent::RemoveFreeNotification(FFocusedControl);
  }
  FFocusedControl = control;
  if (control) plat::TComponent::FreeNotification(control);
}

void TKRCustomForm::SetFocusedControl(plat::TWinControl* control) {
  if (control == this) control = nullptr;
  if (control != FFocusedControl) ChangeFocusedControl(control, true);
}

void TKRCustomForm::SetFirstFocused(plat::TWinControl* control) {
  RememberFocused(control);
  FNothingFocusable = false;
}

void TKRCustomForm::ChangeFocusedControl(plat::TWinControl* control, bool focusNow) {
  if (control && !control->CanFocus()) return;
  const bool changed = control != FFocusedControl;
  RememberFocused(control);
  FNothingFocusable = false;
  if (focusNow && FActive) ApplyFocus();
  if (changed) FocusedControlChanged();
}

void TKRCustomForm::ApplyFocus() {
  auto& app = plat::Application();
  if (!app.Initialized()) return;
  plat::TWinControl* target = this;
  if (FFocusedControl && FFocusedControl->CanFocus()) target = FFocusedControl;
  // A window that is not on the screen's tree cannot hold the focus.
  if (!target->HandleAllocated()) return;
  app.Input().SetFocus(target);
}

void TKRCustomForm::FocusChild(plat::TWinControl* control) {
  const bool wasActive = FActive;
  ChangeFocusedControl(control == this ? nullptr : control, true);
  if (!wasActive) SetFocus();
}

bool TKRCustomForm::FormChildGotFocus(TKRCustomPanel* control) {
  if (!control->CanFocus()) {
    ChangeFocusedControl(FindNextControl(this, control, true, true, true), false);
    return false;
  }
  if (control != FFocusedControl) {
    RememberFocused(control);
    FocusedControlChanged();
  }
  return true;
}

void TKRCustomForm::RefocusControl() {
  if (IsDestroying()) return;
  if (!Visible()) {
    // Nothing is refocused while hidden, but a control that goes away is forgotten.
    if (FFocusedControl && GoingAway(FFocusedControl, this)) RememberFocused(nullptr);
    FNothingFocusable = false;
    return;
  }
  if (FFocusedControl && FFocusedControl->CanFocus()) return;
  std::vector<plat::TWinControl*> list;
  GetTabOrderList(list);
  plat::TWinControl* next = nullptr;
  if (!list.empty()) {
    next = FFocusedControl
               ? NextFocusablePanel(list, FFocusedControl, GoingAway(FFocusedControl, this))
               : NextFocusablePanel(list, nullptr, false);
  }
  FNothingFocusable = next == nullptr;
  if (next != FFocusedControl) {
    RememberFocused(next);
    FocusedControlChanged();
  }
}

void TKRCustomForm::FormRefocusControl(TKRCustomPanel* changed) {
  // After a search that found nothing to focus, a control that cannot take the focus either
  // changes nothing: searching the whole tab order again would find nothing again. Skipping it
  // keeps a form whose many fields are shown in turn from searching once per field.
  if (changed && FNothingFocusable && !FFocusedControl && !changed->CanFocus()) return;
  RefocusControl();
}

void TKRCustomForm::SetActive(bool value) {
  if (value == FActive) return;
  FActive = value;
  if (value) {
    if (!FFocusedControl) {
      std::vector<plat::TWinControl*> list;
      GetTabOrderList(list);
      if (!list.empty() && dynamic_cast<TKRCustomPanel*>(list.front())) {
        RememberFocused(list.front());
      }
    }
    ApplyFocus();
  }
  ActiveChanged();
}

void TKRCustomForm::ActiveChanged() {
  if (FActive) {
    SetDrawState(DrawState() | dsFocused);
    if (!(FFormOptions & foKeepZOrder)) BringToFront();
    FormManager().Activate(this);
  } else if (Visible()) {
    SetDrawState(DrawState() & ~dsFocused);
  }
}

void TKRCustomForm::FocusChanged() {
  if (IsDestroying()) return;
  // The focused look of a form is its activity, not the focus of its own window.
  SetDrawState(FActive ? (DrawState() | dsFocused) : (DrawState() & ~dsFocused));
  if (OnFocusChange) OnFocusChange(this);
}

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

void TKRCustomForm::SetFocus() {
  if (FActive) return;
  if (!Visible() || !GetEnabled()) {
    RaiseError("Невидимое или заблокированное окно не может принять фокус");
  }
  ApplyFocus();
}

void TKRCustomForm::SetEnabled(bool value) {
  TKRCustomPanel::SetEnabled(value);
  if (value) RefocusControl();
}

// --- Showing ---

void TKRCustomForm::VisibleChanging() {
  if (!Visible() && !(FFormState & fstValuesLoaded)) {
    LoadValues();
    FFormState |= fstValuesLoaded;
  }
  TKRCustomPanel::VisibleChanging();
}

void TKRCustomForm::ShowingChanged() {
  TKRCustomPanel::ShowingChanged();
  if (IsDestroying()) return;
  if (Showing()) {
    SetActive(true);
    Place();
  } else {
    FormManager().Remove(this);
  }
}

// --- Placement ---

void TKRCustomForm::SetPositionMode(std::uint8_t value) {
  if (value == FPositionMode) return;
  FPositionMode = value;
  if (Visible()) Place();
}

TObject* TKRCustomForm::Target() const {
  if (FTargetItem != 0) return plat::GlobalHandleTable().Lookup<TKRObject>(FTargetItem);
  return FTarget;
}

void TKRCustomForm::SetTarget(TObject* component) {
  if (component == Target()) return;
  TObject* target = component;
  if (auto* action = dynamic_cast<TKRCustomAction*>(component)) target = action->SourceObject();
  if (FTargetPanel) FTargetPanel->RemoveFreeNotification(&FTarget);
  if (FTargetComponent && FTargetComponent != FFocusedControl) {
    plat::TComponent::RemoveFreeNotification(FTargetComponent);
  }
  FTargetPanel = nullptr;
  FTargetComponent = nullptr;
  FTargetItem = 0;
  FTarget = target;
  // A panel or another component that goes away stops being the target.
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(FTarget)) {
    FTargetPanel = panel;
    panel->AddFreeNotification(&FTarget, [this](TKRCustomPanel*) {
      FTarget = nullptr;
      FTargetPanel = nullptr;
    });
  } else if (auto* component = dynamic_cast<plat::TComponent*>(FTarget)) {
    FTargetComponent = component;
    plat::TComponent::FreeNotification(component);
  } else if (auto* item = dynamic_cast<TKRObject*>(FTarget)) {
    // An item (a tree item, a grid cell) is no component: it is kept by handle.
    FTargetItem = item->Handle();
  }
  if (FTarget) SetPositionMode(pmNextToTarget);
}

void TKRCustomForm::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRCustomPanel::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FTargetComponent) {
    FTarget = nullptr;
    FTargetComponent = nullptr;
  }
  if (operation == plat::TOperation::opRemove && component == FFocusedControl) {
    FFocusedControl = nullptr;
  }
}

plat::TPoint TKRCustomForm::FitPointInParent(plat::TPoint anchor, plat::TSize size) const {
  if (!Parent()) return anchor;
  const plat::TRect c = Parent()->ClientRect();
  std::int32_t x = anchor.X + size.cx > c.Right ? anchor.X - size.cx : anchor.X;
  std::int32_t y = anchor.Y + size.cy > c.Bottom ? anchor.Y - size.cy : anchor.Y;
  x = std::min(std::max(x, c.Left), c.Right - size.cx);
  y = std::min(std::max(y, c.Top), c.Bottom - size.cy);
  return {x, y};
}

void TKRCustomForm::Place() {
  const std::int32_t w = Width(), h = Height();
  plat::TWinControl* parent = Parent();
  plat::TPoint anchor;
  switch (FPositionMode) {
    case pmScreenCenter:
      SetBounds((plat::GetSystemMetrics(plat::SM_CXFULLSCREEN) - w) / 2,
                (plat::GetSystemMetrics(plat::SM_CYFULLSCREEN) - h) / 2, w, h);
      return;
    case pmParentCenter:
      if (parent) SetBounds((parent->ClientWidth() - w) / 2, (parent->ClientHeight() - h) / 2, w, h);
      return;
    case pmMousePos:
      if (!parent) return;
      anchor = plat::Application().Initialized()
                   ? parent->ScreenToClient(plat::GetCursorPos())
                   : plat::TPoint{0, 0};
      break;
    case pmKeepInParent:
      anchor = {Left(), Top()};
      break;
    case pmNextToTarget: {
      // Without a target (the mode set by itself, or the target gone) the form keeps its place.
      TObject* target = Target();
      if (!parent || !target) return;
      anchor = parent->ScreenToClient(GetTargetScreenPoint(target));
      break;
    }
    default:
      return;
  }
  const plat::TSize preferred = GetPreferredSize();
  const plat::TSize size{std::max(w, preferred.cx), std::max(h, preferred.cy)};
  const plat::TPoint at = parent ? FitPointInParent(anchor, size) : anchor;
  SetBounds(at.X, at.Y, size.cx, size.cy);
}

// --- Modal runs and closing ---

int TKRCustomForm::ShowModal() {
  if (IsModal()) return 0;
  auto& app = plat::Application();
  app.ModalStarted();
  FFormState |= fstModal;
  TModalRun run;
  FModalRun = &run;
  // Whatever happens, the run ends in reverse order; a form destroyed meanwhile has already
  // given its siblings back.
  struct TEnd {
    TKRCustomForm* Form;
    TModalRun& Run;
    plat::TApplication& App;
    ~TEnd() {
      if (!Run.FormDestroyed) {
        Form->FModalRun = nullptr;
        try {
          Form->SetLayoutVisible(false);
        } catch (...) {
          if (App.Initialized()) App.HandleException();
        }
        Form->UnblockSiblings();
        Form->FFormState &= ~fstModal;
      }
      App.ModalFinished();
    }
  } end{this, run, app};

  // Only the sibling panels in sight are blocked: a hidden one may be the next dialog.
  if (plat::TWinControl* parent = Parent()) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
      auto* sibling = dynamic_cast<TKRCustomPanel*>(parent->Controls(i));
      if (!sibling || sibling == this || !sibling->Visible()) continue;
      FBlockedSiblings.push_back(sibling);
      sibling->AddFreeNotification(this, [this](TKRCustomPanel* gone) {
        std::erase(FBlockedSiblings, gone);
      });
    }
    for (TKRCustomPanel* sibling : FBlockedSiblings) sibling->Block(false, 1);
  }
  SetLayoutVisible(true);
  FModalResult = mrNone;
  for (;;) {
    try {
      if (!app.Initialized()) {
        FModalResult = mrCancel;
        break;
      }
      app.HandleMessage();
      if (run.FormDestroyed) return mrCancel;
      if (app.Terminated()) FModalResult = mrCancel;
      // A form hidden from outside can no longer be answered: its run ends as a cancel, and
      // its siblings are given back.
      if (FModalResult == mrNone && !Visible()) FModalResult = mrCancel;
    } catch (...) {
      // An error of message handling does not end the run.
      if (run.FormDestroyed) return mrCancel;
    }
    if (FModalResult != mrNone) break;
  }
  return FModalResult;
}

bool TKRCustomForm::Execute() { return ShowModal() == mrOk; }

void TKRCustomForm::UnblockSiblings() {
  std::vector<TKRCustomPanel*> siblings = std::move(FBlockedSiblings);
  FBlockedSiblings.clear();
  for (TKRCustomPanel* sibling : siblings) sibling->Block(true, 1);
  for (TKRCustomPanel* sibling : siblings) sibling->RemoveFreeNotification(this);
}

void TKRCustomForm::SetModalResult(std::int32_t value) {
  if (value == FModalResult) return;
  const std::int32_t previous = FModalResult;
  FModalResult = value;
  std::int32_t result = value;
  try {
    CheckModalResult(result);
  } catch (...) {
    FModalResult = previous;
    throw;
  }
  FModalResult = result == mrApply ? mrNone : result;
}

void TKRCustomForm::CheckModalResult(std::int32_t& result) {
  if ((result == mrOk || result == mrCancel) && !IsModal()) {
    if (!Close()) result = mrNone;
  }
}

bool TKRCustomForm::Close() {
  bool canClose = true;
  CloseQuery(canClose);
  if (!canClose) return false;
  if (IsModal()) {
    SetModalResult(mrCancel);
  } else {
    Release();
  }
  return true;
}

void TKRCustomForm::CloseQuery(bool& canClose) {
  if (FBusyCount > 0) {
    canClose = false;
    return;
  }
  if (OnCloseQuery) OnCloseQuery(this, canClose);
}

// --- Keys ---

bool TKRCustomForm::WantsChildKeys() const {
  if (FFormOptions & foEscapeCancels) return true;
  const TKRActionList* actions = ActionListIfAny();
  return actions && actions->Count() > 0;
}

void TKRCustomForm::WndProc(plat::TMessage& message) {
  if (message.Msg == plat::CM_DIALOGKEY && DialogKey(static_cast<std::uint16_t>(message.WParam))) {
    message.Result = 1;
    return;
  }
  TKRCustomPanel::WndProc(message);
}

bool TKRCustomForm::DialogKey(std::uint16_t key) {
  const plat::TShiftState shift =
      plat::GetShiftState() & (plat::ssShift | plat::ssCtrl | plat::ssAlt);
  if (shift != 0 && shift != plat::ssShift) return false;
  bool forward = true;
  switch (key) {
    case plat::VK_TAB:
      forward = shift == 0;
      break;
    case plat::VK_RIGHT:
    case plat::VK_DOWN:
      break;
    case plat::VK_LEFT:
    case plat::VK_UP:
      forward = false;
      break;
    default:
      return false;
  }
  SelectNextControl(this, FFocusedControl, forward, true);
  return true;
}

void TKRCustomForm::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  TKRCustomPanel::KeyDown(key, shift);
  if (key == 0) return;
  TKRActionList* actions = ActionListIfAny();
  if (!actions || actions->Count() == 0) return;
  if (TKRCustomAction* action = actions->FindByShortCut(plat::ShortCut(key, shift))) {
    if (action->Execute()) key = 0;
  }
}

// --- Maximize and restore ---

void TKRCustomForm::Maximize() {
  if (IsMaximized()) return;
  if (!FNormalState) FNormalState = std::make_unique<TFormNormalState>();
  FNormalState->Bounds = BoundsRect();
  FNormalState->Frame = Frame();
  FNormalState->FrameWidth = FrameWidth();
  DisableAlign();
  try {
    SetAlign(plat::TAlign::alClient);
    SetFrame(fsSolid);
    SetFrameWidth(0);
  } catch (...) {
    EnableAlign();
    throw;
  }
  EnableAlign();
  FFormState |= fstMaximized;
}

void TKRCustomForm::Restore() {
  if (!IsMaximized()) return;
  FFormState &= ~fstMaximized;
  const TFormNormalState normal = *FNormalState;
  FNormalState.reset();
  DisableAlign();
  try {
    SetAlign(plat::TAlign::alNone);
    SetBoundsRect(normal.Bounds);
    SetFrame(normal.Frame);
    SetFrameWidth(normal.FrameWidth);
  } catch (...) {
    EnableAlign();
    throw;
  }
  EnableAlign();
}

plat::TRect TKRCustomForm::GetNormalBounds() const {
  return FNormalState ? FNormalState->Bounds : BoundsRect();
}

// --- Saving and loading ---

// Beyond the panel's values a maximized form writes its normal size as "BoundsRect" (at the
// origin), its normal "Frame" and "FrameWidth", and "Maximized" = true.
void TKRCustomForm::SaveToMaker(TObjMaker& maker) {
  TKRCustomPanel::SaveToMaker(maker);
  if (!IsMaximized()) return;
  TComponentSaver saver(&maker);
  if (!HasOptions(poNoStoredBounds)) {
    const plat::TRect& r = FNormalState->Bounds;
    saver.WriteValue("BoundsRect", RectToCell({0, 0, r.Width(), r.Height()}));
  }
  saver.WriteValue("Frame", ByteToCell(FNormalState->Frame));
  saver.WriteValue("FrameWidth", IntegerToCell(FNormalState->FrameWidth));
  saver.WriteValue("Maximized", BooleanToCell(-1));
}

void TKRCustomForm::LoadFromMaker(TObjMaker& maker) {
  bool maximized = false;
  {
    TComponentSaver saver(&maker);
    maximized = CellToBoolean(saver.ReadValue("Maximized"), false);
  }
  Restore();
  TKRCustomPanel::LoadFromMaker(maker);
  if (maximized) Maximize();
}

// --- The simple form ---

TKRSimpleForm::~TKRSimpleForm() = default;

TKRTextContainer* TKRSimpleForm::GetCaption() {
  if (!FCaption) {
    FCaption = std::make_unique<TKRTextContainer>();
    FCaption->SetText("Форма");
  }
  return FCaption.get();
}

TKRImageContainer* TKRSimpleForm::GetIcon() {
  if (!FIcon) {
    FIcon = std::make_unique<TKRImageContainer>();
    FIcon->SetImageAddr("res>folder");
  }
  return FIcon.get();
}

void TKRSimpleForm::SetDrawState(TDrawState value) {
  TKRCustomForm::SetDrawState(value & ~dsFocused);
}

}  // namespace kr
