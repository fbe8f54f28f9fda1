// Memo, split button, tool sizer, tool bar and spin edit.
#include "ui/extctrls/tool_bar.h"

#include <cmath>
#include <string>

#include "foundation/base/errors.h"
#include "functionals/core/value_templates.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "platform/numconv.h"
#include "ui/actions/kr_action.h"

namespace kr {

namespace {

// Fit the picture into the button, keeping its proportions.
constexpr TKRImageStyle kToolImageStyle = isStretch | isProportional;

TKRLayout* MakeOwnLayout(TKRCustomPanel* panel, std::uint8_t orientation, std::int32_t margin,
                         std::int32_t spacing) {
  TKRLayout* layout = TKRLayout::CreateFor(panel, false, orientation);
  layout->SetMargin(margin);
  layout->SetSpacing(spacing);
  return layout;
}

// A spin button: it wears the disabled look of its spin edit, which the panel base would
// otherwise keep on the topmost blocked control alone.
class TSpinButton : public TKRButton {
 public:
  using TKRButton::TKRButton;
  void BlockedChanged(bool blocked) override {
    TKRButton::BlockedChanged(blocked);
    auto* spin = dynamic_cast<TKRCustomPanel*>(Owner());
    if (spin && (spin->DrawState() & dsDisabled)) SetDrawState(DrawState() | dsDisabled);
  }
};

// A tool bar's button for an action: only the action's picture shows, whatever the action
// changes later. Every change of the action (enabled, caption, hint) would hand its caption to
// the button again, widening the button in a row and cut off in a column.
class TToolActionButton : public TKRButton {
 public:
  using TKRButton::TKRButton;
  bool TakesActionCaption() const override { return false; }
};

}  // namespace

// --- TKRMemo ---

TKRMemo::TKRMemo(plat::TComponent* owner) : TKREdit(owner) {
  SetVertPolicy(spStretch);
  Text().SetTextStyle(tsVertAlignTop | tsHorizAlignLeft | tsWordWrap | tsMultiline);
  Text().SetMargins({4, 4, 4, 4});
}

// --- TKRSplittedButton ---

TKRSplittedButton::TKRSplittedButton(plat::TComponent* owner) : TKRButton(owner) {
  FInnerButton = new TKRButton(this);
  FInnerButton->SetAlign(plat::TAlign::alCustom);
  FInnerButton->SetOptions((FInnerButton->Options() & ~poFocusable) | poNoMinSizeShare);
  FInnerButton->SetTabStop(false);
  FInnerButton->Image().SetStyle(kToolImageStyle);
  FInnerButton->Image().SetBorder(0);
  FInnerButton->SetSides(fsLeft);
  FInnerButton->SetParent(this);
}

TKRSplittedButton::~TKRSplittedButton() = default;

plat::TRect TKRSplittedButton::GetContentRect() {
  plat::TRect rect = TKRButton::GetContentRect();
  if (FInnerButton && FInnerButton->Visible()) rect.Right -= rect.Height();
  if (rect.Right < rect.Left) rect.Right = rect.Left;
  return rect;
}

void TKRSplittedButton::AlignControls(plat::TControl* control, plat::TRect& rect) {
  TKRButton::AlignControls(control, rect);
  if (FPlacingInner || !FInnerButton || !FInnerButton->Visible()) return;
  FPlacingInner = true;
  // Measured before the narrowing for the inner button.
  const plat::TRect content = TKRButton::GetContentRect();
  const std::int32_t side = content.Height();
  FInnerButton->SetBounds(content.Right - side, content.Top, side, side);
  FPlacingInner = false;
}

// --- TKRToolSizer ---

TKRToolSizer::TKRToolSizer(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetSkinType(12);
  SetSides(fsRight);
  SetFrameWidth(5);
  SetOptions(Options() | poSizableEdges | poNoBackground);
  SetHorzPolicy(spHint);
  MakeOwnLayout(this, loHorizontal, 0, 0);
}

// --- TKRToolBar ---

std::int32_t ToolButtonSize(std::uint8_t kind) {
  switch (kind) {
    case tbkNormal: return 30;
    case tbkSmall: return 20;
    case tbkMedium: return 25;
    case tbkLarge: return 35;
    default: break;
  }
  RaiseError("Неверный размер кнопок: " + plat::IntToStr(kind));
}

TKRToolBar::TKRToolBar(plat::TComponent* owner) : TKRCustomPanel(owner) {
  MakeOwnLayout(this, loHorizontal, 4, 4);
  SetFrameWidth(0);
  ApplyOrientation();
}

void TKRToolBar::ApplyOrientation() {
  TKRLayout* layout = OwnLayout();
  layout->BeginUpdate();
  layout->SetOrientation(FVertical ? loVertical : loHorizontal);
  SetHorzPolicy(FVertical ? spMinimum : spStretch);
  SetVertPolicy(FVertical ? spStretch : spMinimum);
  layout->EndUpdate();
}

void TKRToolBar::SetVertical(bool value) {
  if (value == FVertical) return;
  FVertical = value;
  ApplyOrientation();
}

void TKRToolBar::SetButtonKind(std::uint8_t kind) {
  if (kind == FButtonKind) return;
  FButtonSize = ToolButtonSize(kind);
  FButtonKind = kind;
}

TKRButton* TKRToolBar::NewButton(TKRButton* button) {
  button->SetBounds(button->Left(), button->Top(), FButtonSize, FButtonSize);
  button->SetHorzPolicy(spHint);
  button->SetVertPolicy(spHint);
  button->SetFlat(true);
  button->SetParentColor(true);
  button->SetOptions(button->Options() & ~poFocusable);
  button->SetTabStop(false);
  button->Image().SetBorder(3);
  button->Image().SetStyle(kToolImageStyle);
  button->SetLayout(OwnLayout());
  button->SetLayoutHint({FButtonSize, FButtonSize});
  button->SetParent(this);
  button->SetVisible(true);
  return button;
}

TKRButton* TKRToolBar::AddActionButton(TKRAction* action) {
  TKRButton* button = NewButton(new TToolActionButton(this));
  button->SetAction(action);
  return button;
}

TKRButton* TKRToolBar::AddImageButton(const std::string& imageAddr, const std::string& hint,
                                      plat::TNotifyEvent onClick) {
  TKRButton* button = NewButton(new TKRButton(this));
  button->Image().SetImageAddr(imageAddr);
  button->SetHint(hint);
  button->SetShowHint(!hint.empty());
  button->OnClick = std::move(onClick);
  return button;
}

void TKRToolBar::AddControl(plat::TControl* control) {
  if (!control) RaiseError("Передан nil");
  control->SetParent(this);
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) panel->SetLayout(OwnLayout());
}

TKRSpacer* TKRToolBar::AddSeparator() {
  auto* spacer = new TKRSpacer(this);
  spacer->SetParent(this);
  spacer->SetLayout(OwnLayout());
  return spacer;
}

// --- TIntEdit ---

TIntEdit::TIntEdit(plat::TComponent* owner) : TKREdit(owner) {}

void TIntEdit::WndProc(plat::TMessage& message) {
  const auto key = static_cast<std::uint16_t>(message.WParam);
  if (message.Msg == plat::WM_KEYDOWN && (key == plat::VK_UP || key == plat::VK_DOWN)) {
    const plat::TShiftState shift = plat::GetShiftState();
    // Without Shift the keys move the focus between controls as elsewhere; with Shift they
    // step the value and stay out of that navigation.
    if (!(shift & plat::ssShift) && Parent() &&
        Parent()->Perform(plat::CM_CHILDKEY, key, reinterpret_cast<plat::LPARAM>(this)) != 0) {
      message.Result = 1;
      return;
    }
    std::uint16_t k = key;
    KeyDown(k, shift);
    message.Result = 1;
    return;
  }
  TKREdit::WndProc(message);
}

void TIntEdit::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  // Up and Down belong to the spin edit alone: they go no further than its key-down event.
  if (key == plat::VK_UP || key == plat::VK_DOWN) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
    return;
  }
  TKREdit::KeyDown(key, shift);
}

// --- TKRSpinEdit ---

TKRSpinEdit::TKRSpinEdit(plat::TComponent* owner) : TKRCustomPanel(owner) {
  FValue = MinValue;
  SetSkinType(1);
  SetFrame(fsSunken);
  SetOptions(Options() | poFocusWithin);
  SetColor(0xFFFFFF);
  TKRLayout* layout = MakeOwnLayout(this, loHorizontal, 0, 0);

  FEdit = new TIntEdit(this);
  FEdit->SetFrame(fsSolid);
  FEdit->SetFrameWidth(0);
  FEdit->SetSkinType(0);
  plat::TSizeConstraints limits = FEdit->Constraints();
  limits.MinHeight = 0;
  FEdit->SetConstraints(limits);
  FEdit->SetLayout(layout);
  FEdit->SetParent(this);
  FEdit->MessageHook = [this](TObject*, plat::TMessage& message) { EditMessage(message); };
  FEdit->OnChange = [this](TObject*) { EditTextChanged(); };
  FEdit->OnKeyDown = [this](TObject*, std::uint16_t& key, plat::TShiftState shift) {
    EditKeyDown(key, shift);
  };

  TKRLayout* buttons = TKRLayout::CreateFor(layout, false, loVertical);
  buttons->SetMargin(0);
  buttons->SetSpacing(0);
  buttons->SetHorzPolicy(spMinimum);
  auto makeButton = [this, buttons](const char* image, double direction) {
    auto* button = new TSpinButton(this);
    button->Image().SetImageAddr(image);
    button->SetHorzPolicy(spHint);
    button->SetSides(fsLeft);
    button->Image().SetBorder(0);
    button->SetOptions(button->Options() & ~poFocusable);
    button->SetTabStop(false);
    button->AutoRepeat = true;
    button->OnClick = [this, direction](TObject*) { Increment(direction * Step); };
    button->OnDblClick = button->OnClick;
    button->SetLayout(buttons);
    button->SetLayoutWidth(20);
    button->SetParent(this);
    return button;
  };
  FUpButton = makeButton("res>ctl_scroll_up", 1.0);
  FDownButton = makeButton("res>ctl_scroll_down", -1.0);

  // The hint a layout takes when the spin edit joins it.
  SetBounds(Left(), Top(), Width(), 21);
  SetVertPolicy(spHint);
  plat::TSizeConstraints own = Constraints();
  own.MaxHeight = 25;
  SetConstraints(own);
  BuildTemplate();
  ShowValue();
}

TKRSpinEdit::~TKRSpinEdit() {
  // The edit's events point at this control, which is half gone by the time children are freed.
  if (FEdit) {
    FEdit->MessageHook = nullptr;
    FEdit->OnChange = nullptr;
    FEdit->OnKeyDown = nullptr;
  }
}

void TKRSpinEdit::BuildTemplate() {
  std::string suffix;
  if (FDecimals > 0) suffix = "," + std::string(static_cast<std::size_t>(FDecimals), '0');
  FEdit->Text().DisplayTemplate = "|n|@999 999 999 990" + suffix + "|";
}

void TKRSpinEdit::ShowValue() {
  std::string shown;
  FormatByMask(plat::FloatToStr(FValue), FEdit->Text().DisplayTemplate, shown);
  // Only a different text is set, so that showing the value again does not loop.
  if (shown != FEdit->Text().Text()) FEdit->SetTextSilently(shown);
}

void TKRSpinEdit::SetDecimals(std::int32_t value) {
  if (value == FDecimals) return;
  FDecimals = value;
  BuildTemplate();
  ShowValue();
}

double TKRSpinEdit::ClampToRange(double value) const {
  // The bounds are the owner's fields and may be set in any order: checked one after the other,
  // a range whose minimum lies above its maximum pins every value to the maximum, whichever
  // source the value comes from.
  if (value < MinValue) value = MinValue;
  if (value > MaxValue) value = MaxValue;
  return value;
}

void TKRSpinEdit::SetValue(double value) {
  // Not a number has no place in the range: the value stays.
  if (std::isnan(value)) return;
  value = ClampToRange(value);
  if (value == FValue) return;
  FValue = value;
  ShowValue();
  if (OnChange) OnChange(this);
}

void TKRSpinEdit::SetValueSilently(double value) {
  plat::TNotifyEvent saved = std::move(OnChange);
  OnChange = nullptr;
  try {
    SetValue(value);
  } catch (...) {
    OnChange = std::move(saved);
    throw;
  }
  OnChange = std::move(saved);
}

void TKRSpinEdit::Increment(double delta) { SetValue(FValue + delta); }

void TKRSpinEdit::EditTextChanged() {
  double typed = 0;
  std::string text;
  bool read = false;
  try {
    text = FEdit->Text().GetUnformattedText();
    // The template writes the fixed decimal comma; the same comma reads it back.
    read = !text.empty() && plat::TryStrToFloat(text, typed) && !std::isnan(typed);
  } catch (const std::exception&) {
    read = false;
  }
  if (!read) {
    // A sign typed before the digits waits for them (a text set from outside is restored).
    const TKRTextContainer& shown = FEdit->Text();
    if (shown.Text() == "-" && shown.IsEditing() && shown.Modified) return;
    ShowValue();
    return;
  }
  const double kept = ClampToRange(typed);
  if (kept != typed) {
    SetValue(kept);
    return;
  }
  // The text already says this value: showing it again now would restart the typing.
  if (kept == FValue) return;
  FValue = kept;
  if (OnChange) OnChange(this);
}

void TKRSpinEdit::EditMessage(plat::TMessage& message) {
  if (message.Msg != plat::WM_MOUSEWHEEL) return;
  FLastWheel = message;
  // Whole notches: one notch is one unit, whatever the step.
  Increment(static_cast<double>(plat::WheelDelta(message.WParam) / plat::WHEEL_DELTA));
}

void TKRSpinEdit::EditKeyDown(std::uint16_t& key, plat::TShiftState shift) {
  if (!(shift & plat::ssShift)) return;
  if (key == plat::VK_UP) {
    Increment(Step);
    key = 0;
  } else if (key == plat::VK_DOWN) {
    Increment(-Step);
    key = 0;
  }
}

void TKRSpinEdit::SetButtonsDrawBit(TDrawState bit, bool on) {
  for (TKRButton* button : {FUpButton, FDownButton}) {
    if (!button) continue;
    const TDrawState state = button->DrawState();
    button->SetDrawState(on ? (state | bit) : (state & ~bit));
  }
}

void TKRSpinEdit::DoEnter() {
  TKRCustomPanel::DoEnter();
  SetButtonsDrawBit(2, true);
}

void TKRSpinEdit::DoExit() {
  TKRCustomPanel::DoExit();
  // What was typed ("05", "1,") is shown in the template's form once the typing is over.
  ShowValue();
  SetButtonsDrawBit(2, false);
}

void TKRSpinEdit::DrawStateChanged(TDrawState changed) {
  TKRCustomPanel::DrawStateChanged(changed);
  if (changed & 8) SetButtonsDrawBit(8, (DrawState() & 8) != 0);
}

void TKRSpinEdit::SetEnabled(bool value) {
  if (FEdit) FEdit->SetEnabled(value);
  TKRCustomPanel::SetEnabled(value);
}

}  // namespace kr
