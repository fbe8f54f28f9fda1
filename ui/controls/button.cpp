// Push buttons and the action links of image panels and buttons.
#include "ui/controls/button.h"

#include <algorithm>

#include "platform/gui/free_watch.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"

namespace kr {

namespace {

// The first repeat comes this long after the press; later ones every RepeatInterval.
constexpr std::uint32_t kFirstRepeatDelay = 250;

constexpr plat::TColor kButtonColor = 0xE0E0E0;

constexpr plat::TShiftState kModifiers = plat::ssShift | plat::ssAlt | plat::ssCtrl;

// The click of a key or a repeat: left button, the given modifiers, at (0, 0).
TKRClickRec KeyClick(TKRCustomButton* button, plat::TShiftState shift) {
  TKRClickRec click;
  click.Sender = button;
  click.Button = plat::TMouseButton::mbLeft;
  click.Shift = shift;
  return click;
}

}  // namespace

// --- Action links ---

void TKRActionLink::SetCaption(const std::string& value) {
  if (auto* button = dynamic_cast<TKRCustomButton*>(ControlClient())) {
    if (!button->TakesActionCaption()) return;
  }
  TKRCustomActionLink::SetCaption(value);
  if (auto* panel = dynamic_cast<TKRCustomImagePanel*>(ControlClient())) {
    panel->Text().SetText(value);
  }
}

void TKRActionLink::SetImageAddr(const std::string& value) {
  if (auto* panel = dynamic_cast<TKRCustomImagePanel*>(ControlClient())) {
    panel->Image().SetImageAddr(value);
  }
}

void TKRActionLink::SetImage(const TKRImage* image) {
  if (auto* panel = dynamic_cast<TKRCustomImagePanel*>(ControlClient())) {
    panel->Image().SetImage(image ? image->Clone() : nullptr);
  }
}

void TKRButtonActionLink::SetChecked(bool value) {
  if (auto* button = dynamic_cast<TKRCustomButton*>(ControlClient())) button->SetDown(value);
}

void TKRButtonActionLink::SetAutoCheck(bool value) {
  // A button that follows a checkable action keeps its state between presses either way.
  if (auto* button = dynamic_cast<TKRCustomButton*>(ControlClient())) button->Sticky = true;
}

// --- TKRCustomButton ---

TKRCustomButton::TKRCustomButton(plat::TComponent* owner) : TKRCustomImagePanel(owner) {
  SetSkinType(2);
  SetFrame(fsSolid);
  SetFrameWidth(0);
  // The button's own default is no change the image container has to store.
  const std::uint8_t imageFlags = Image().ModifyFlags;
  Image().SetBorder(1);
  Image().ModifyFlags = imageFlags;
  SetDoubleBuffered(true);
  KRCursor().SetName("hand");
  SetOptions(Options() | poTrackHover | poFullRepaint | poFocusable);
  SetColor(kButtonColor);
  SetTabStop(true);
}

TKRCustomButton::~TKRCustomButton() = default;

void TKRCustomButton::SetDown(bool value) {
  if (value == FDown) return;
  FDown = value;
  SetDrawState(value ? (DrawState() | dsPressed) : (DrawState() & ~dsPressed));
  if (OnChange) OnChange(this);
}

void TKRCustomButton::SetFlat(bool value) {
  if (value == FFlat) return;
  FFlat = value;
  UpdateSkinKind();
}

void TKRCustomButton::SetRadioMember(bool member) {
  // A member of a radio group stays down until another member is pressed.
  if (member) Sticky = true;
}

void TKRCustomButton::Press() {
  if (HasOptions(poReadOnly)) return;
  auto* parent = dynamic_cast<TKRCustomPanel*>(Parent());
  if (parent && parent->HasOptions(poRadioButtons)) {
    parent->SetDownButton(this);
    return;
  }
  // OnChange may free the button.
  const plat::TFreeWatch watch(this);
  SetDown(Sticky ? !FDown : true);
  if (!watch.Gone && AutoRepeat) StartRepeat();
}

void TKRCustomButton::UpdateSkinKind() {
  // A flat button looks like a button under the mouse, and while it has the keyboard focus, so
  // that the focus is never on a button nobody can see.
  SetSkinType(!FFlat || (DrawState() & (dsHot | dsFocused)) ? 2 : 0);
}

void TKRCustomButton::StartRepeat() {
  if (!FRepeatTimer) {
    FRepeatTimer = std::make_unique<plat::TTimer>();
    FRepeatTimer->OnTimer = [this](TObject*) { RepeatTimerFired(); };
  }
  // Off and on again, so that a running timer starts its first delay anew.
  FRepeatTimer->SetEnabled(false);
  FRepeatTimer->SetInterval(kFirstRepeatDelay);
  FRepeatTimer->SetEnabled(true);
}

void TKRCustomButton::StopRepeat() {
  if (!FRepeatTimer) return;
  // The tick that is running still uses the timer: it frees it when it returns.
  if (FInRepeatTick) {
    FRepeatTimer->SetEnabled(false);
    return;
  }
  FRepeatTimer.reset();
}

void TKRCustomButton::RepeatTimerFired() {
  // An interval of 0 would stop the timer: it stands for the shortest one.
  FRepeatTimer->SetInterval(std::max<std::uint32_t>(RepeatInterval, 1));
  FInRepeatTick = true;
  // The click's handler may free the button, and the timer with it.
  const plat::TFreeWatch watch(this);
  try {
    DoClick(KeyClick(this, 0));
  } catch (...) {
    if (watch.Gone) throw;
    // A failing click is not repeated: one error, not twenty a second while the button is held.
    FInRepeatTick = false;
    FRepeatTimer.reset();
    throw;
  }
  if (watch.Gone) return;
  FInRepeatTick = false;
  if (!FRepeatTimer->Enabled()) FRepeatTimer.reset();
}

void TKRCustomButton::PressLost() {
  FSpacePressed = false;
  StopRepeat();
  if (!Sticky) SetDown(false);
}

void TKRCustomButton::DoClick(const TKRClickRec& click) {
  if (!GetEnabled()) return;
  const plat::TFreeWatch watch(this);
  TKRCustomImagePanel::DoClick(click);
  if (watch.Gone || ModalResult == 0) return;
  // A button in no form has nobody to take the result.
  if (TKRCustomPanel* form = FindParentFormPanel(this)) form->FormSetModalResult(ModalResult);
}

plat::TRect TKRCustomButton::GetContentRect() {
  return FFlat ? GetClientRect() : TKRCustomImagePanel::GetContentRect();
}

void TKRCustomButton::OptionsChanged(TPanelOptions changed) {
  TKRCustomImagePanel::OptionsChanged(changed);
  if (changed & poReadOnly) KRCursor().SetName(HasOptions(poReadOnly) ? "arrow" : "hand");
}

void TKRCustomButton::DrawStateChanged(TDrawState changed) {
  if (changed & (dsHot | dsFocused)) UpdateSkinKind();
  const TDrawState state = DrawState();
  if (Sticky) {
    // A sticky button that is down keeps the highlighted look; one that is up keeps it only
    // under the mouse.
    TDrawState wanted = state;
    if (FDown) {
      wanted |= dsHot;
    } else if (!HandleAllocated() ||
               !GetClientRect().Contains(ScreenToClient(plat::GetCursorPos()))) {
      wanted &= ~dsHot;
    }
    if (wanted != state) {
      SetDrawState(wanted);  // the nested call finishes the looks
      return;
    }
  }
  TKRImageStyle imageStyle = Image().Style() & ~(isPressed | isHighlight);
  if (state & dsPressed) imageStyle |= isPressed;
  if (state & dsHot) imageStyle |= isHighlight;
  Image().SetStyle(imageStyle);
  const TTextStyle textStyle = Text().TextStyle() & ~tsActive;
  Text().SetTextStyle((state & dsPressed) ? (textStyle | tsActive) : textStyle);
  TKRCustomImagePanel::DrawStateChanged(changed);
}

void TKRCustomButton::WndProc(plat::TMessage& message) {
  switch (message.Msg) {
    case WM_KR_DRAGOVER:
      // A button takes a drop of anything; its layout properties are not asked.
      if (MessageHook) {
        MessageHook(this, message);
        if (message.Result != 0) return;
      }
      message.Result = IsBlocked() ? 0 : 1;
      return;
    case plat::WM_CAPTURECHANGED:
      TKRCustomImagePanel::WndProc(message);
      PressLost();
      return;
    case plat::WM_KILLFOCUS:
      TKRCustomImagePanel::WndProc(message);
      // Space held while the focus leaves: its release will not come here.
      if (FSpacePressed && !MouseCapture()) PressLost();
      return;
    default:
      TKRCustomImagePanel::WndProc(message);
      return;
  }
}

std::unique_ptr<plat::TControlActionLink> TKRCustomButton::CreateActionLink() {
  return std::make_unique<TKRButtonActionLink>(this);
}

void TKRCustomButton::ActionChange(TObject* sender, bool checkDefaults) {
  auto* action = dynamic_cast<TKRCustomAction*>(sender);
  if (!action) {
    TKRCustomImagePanel::ActionChange(sender, checkDefaults);
    return;
  }
  // While loading, only what the button does not set itself follows the action.
  if (TakesActionCaption() && (!checkDefaults || Text().Text().empty())) {
    Text().SetText(action->Caption());
  }
  if (!checkDefaults || Hint().empty()) {
    SetHint(action->Hint());
    SetShowHint(!action->Hint().empty());
  }
  if (TKRImage* image = action->Image()) {
    Image().SetImage(image->Clone());
  } else if (!checkDefaults || Image().IsEmpty()) {
    Image().SetImageAddr(action->ImageAddr());
  }
  if (!checkDefaults || GetEnabled()) SetEnabled(action->Enabled());
  if (action->AutoCheck()) Sticky = true;
  if (action->Checked()) SetDown(true);
}

void TKRCustomButton::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  if (GetEnabled() && (shift & kModifiers) == 0) {
    if (key == plat::VK_SPACE) {
      // The key-downs that a held key repeats are one press.
      if (!FSpacePressed) {
        FSpacePressed = true;
        Press();
      }
      key = 0;
    } else if (key == plat::VK_RETURN) {
      key = 0;
      DoClick(KeyClick(this, 0));
    }
  }
  if (key != 0) TKRCustomImagePanel::KeyDown(key, shift);
}

void TKRCustomButton::KeyUp(std::uint16_t& key, plat::TShiftState shift) {
  if (GetEnabled() && key == plat::VK_SPACE && FSpacePressed) {
    FSpacePressed = false;
    key = 0;
    StopRepeat();
    // The change's and the click's handlers may free the button.
    const plat::TFreeWatch watch(this);
    if (!Sticky) SetDown(false);
    if (watch.Gone) return;
    DoClick(KeyClick(this, shift));
    if (watch.Gone) return;
  }
  TKRCustomImagePanel::KeyUp(key, shift);
}

void TKRCustomButton::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  const plat::TFreeWatch watch(this);
  TKRCustomImagePanel::MouseDown(button, shift, x, y);
  if (!watch.Gone && button == plat::TMouseButton::mbLeft) Press();
}

void TKRCustomButton::MouseMove(plat::TShiftState shift, int x, int y) {
  const plat::TFreeWatch watch(this);
  TKRCustomImagePanel::MouseMove(shift, x, y);
  if (watch.Gone || !FDown || !TrackPress || Sticky) return;
  const bool inside = GetClientRect().Contains({x, y});
  SetDrawState(inside ? (DrawState() | dsPressed) : (DrawState() & ~dsPressed));
}

void TKRCustomButton::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  StopRepeat();
  if (!Sticky) {
    // Quietly: the release is no change of the button's state that OnChange reports.
    FDown = false;
    SetDrawState(DrawState() & ~dsPressed);
  }
  TKRCustomImagePanel::MouseUp(button, shift, x, y);
}

}  // namespace kr
