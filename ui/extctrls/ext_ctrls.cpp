/*
 * Builds an edit field with square buttons at its left and right ends, a check box and a radio
 * button, a group box with a caption in its frame, and a panel with a title header above a client
 * area. The field keeps its buttons in two slot lists that may hold empty slots; content rect and
 * alignment both count the visible buttons, so the text and the buttons share the same width. A
 * click on the field's own button and a plain Enter both end in ButtonClick. Where code goes on
 * after a handler has run, a TFreeWatch tells whether the control still exists before its members
 * are touched.
 */
#include "ui/extctrls/ext_ctrls.h"

#include <algorithm>

#include "platform/gui/free_watch.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "ui/controls/layout.h"

namespace kr {

namespace {

constexpr TKRImageStyle kDataImageStyle = 9;     // stretch, proportional
constexpr TKRImageStyle kCheckBoxImageStyle = 8;  // proportional
constexpr plat::TShiftState kExtModifiers = plat::ssShift | plat::ssCtrl | plat::ssAlt;

}  // namespace

// --- Data field ---

TKRCustomData::TKRCustomData(plat::TComponent* owner) : TKREdit(owner) {
  Image().SetStyle(kDataImageStyle);
  Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
  SetOptions(Options() | poFullRepaint | poFocusable | poFocusWithin);
  SetVertPolicy(spHint);
  SetBounds(Left(), Top(), 100, 25);
}

TKRCustomData::~TKRCustomData() {
  // The buttons are child components and go with the field after this; the lists only forget
  // them, and the buttons no longer report to a field that is gone.
  for (const auto* list : {&FLeftButtons, &FRightButtons}) {
    for (TKRButton* button : *list) {
      if (button) button->RemoveFreeNotification(this);
    }
  }
  FLeftButtons.clear();
  FRightButtons.clear();
}

// Any value other than dbsLeft means the right side.
std::vector<TKRButton*>& TKRCustomData::Side(std::uint8_t side) {
  return side == dbsLeft ? FLeftButtons : FRightButtons;
}

const std::vector<TKRButton*>& TKRCustomData::Side(std::uint8_t side) const {
  return side == dbsLeft ? FLeftButtons : FRightButtons;
}

// Makes a button that the field owns and parents but that is in no list yet; AddButton puts it
// into its slot.
TKRButton* TKRCustomData::NewButton(std::uint8_t side) {
  auto* button = new TKRButton(this);
  button->SetOptions((button->Options() & ~poFocusable) | poNoMinSizeShare);
  button->Image().SetStyle(kDataImageStyle);
  button->Image().SetBorder(0);
  // The only frame edge is the one facing the text.
  button->SetSides(side == dbsLeft ? fsRight : fsLeft);
  button->SetParent(this);
  // A button freed by anyone else leaves its slot empty instead of dangling.
  button->AddFreeNotification(this, [this](TKRCustomPanel* gone) {
    // Compared as addresses: the button is already in its base's destructor here, so it may
    // not be converted to its own class any more.
    for (auto* list : {&FLeftButtons, &FRightButtons}) {
      for (TKRButton*& slot : *list) {
        if (static_cast<void*>(slot) == static_cast<void*>(gone)) slot = nullptr;
      }
    }
    // While the field itself is being destroyed there is nothing left to lay out or repaint.
    if (!IsDestroying()) {
      Realign();
      Invalidate();
    }
  });
  return button;
}

// Empties a slot without shortening the list, so the other buttons keep their indexes. The slot is
// cleared and the notification removed before the button goes, so the callback from NewButton does
// not run for it. An index past the end or an empty slot does nothing.
void TKRCustomData::FreeSlot(std::vector<TKRButton*>& list, std::size_t index) {
  if (index >= list.size() || !list[index]) return;
  TKRButton* button = list[index];
  list[index] = nullptr;
  button->RemoveFreeNotification(this);
  // This button's click is still running further up the call stack, so deleting it here would
  // return into a freed object. It is hidden at once and left to Release.
  if (button == FClickingButton) {
    FClickingButton = nullptr;
    button->SetVisible(false);
    button->Release();
    return;
  }
  delete button;
}

// Puts a new button into the given slot and frees the one that was there. A negative index counts
// as 0, and an index past the end pads the list with empty slots: index 2 on an empty list gives
// three slots, with 0 and 1 empty.
TKRButton* TKRCustomData::AddButton(std::uint8_t side, int index) {
  std::vector<TKRButton*>& list = Side(side);
  const auto slot = static_cast<std::size_t>(std::max(index, 0));
  DisableAlign();
  TKRButton* button = nullptr;
  try {
    // Created before the list is touched, so a failure here leaves the old button in its slot.
    button = NewButton(side);
    if (list.size() < slot + 1) list.resize(slot + 1, nullptr);
    FreeSlot(list, slot);
    list[slot] = button;
  } catch (...) {
    EnableAlign();
    throw;
  }
  EnableAlign();
  return button;
}

// The list size is the next free index; empty slots count too, so they are not refilled.
TKRButton* TKRCustomData::AppendButton(std::uint8_t side) {
  return AddButton(side, static_cast<int>(Side(side).size()));
}

// The button in slot 0 of ButtonSide, or null when the list or that slot is empty.
TKRButton* TKRCustomData::GetButton() const {
  const std::vector<TKRButton*>& list = Side(ButtonSide);
  return list.empty() ? nullptr : list[0];
}

TKRButton* TKRCustomData::GetLeftButton(int index) const {
  return index >= 0 && index < LeftButtonCount() ? FLeftButtons[static_cast<std::size_t>(index)]
                                                 : nullptr;
}

TKRButton* TKRCustomData::GetRightButton(int index) const {
  return index >= 0 && index < RightButtonCount() ? FRightButtons[static_cast<std::size_t>(index)]
                                                  : nullptr;
}

// Sets the number of right slots: with three buttons and a count of 1, slots 1 and 2 are freed and
// slot 0 stays. A larger count adds empty slots, and a negative one counts as 0.
void TKRCustomData::SetRightButtonSlots(int count) {
  const auto slots = static_cast<std::size_t>(std::max(count, 0));
  DisableAlign();
  for (std::size_t i = slots; i < FRightButtons.size(); ++i) FreeSlot(FRightButtons, i);
  FRightButtons.resize(slots, nullptr);
  if (slots == 0) FRightButtons.shrink_to_fit();
  EnableAlign();
}

// The field's own button lives in slot 0 of ButtonSide. Switching on keeps a button already
// standing there, with the handlers it has, and frees slot 0 of the other side; switching off
// frees slot 0 no matter who added the button.
void TKRCustomData::SetShowButton(bool on) {
  if (on == FShowButton) return;
  FShowButton = on;
  DisableAlign();
  try {
    std::vector<TKRButton*>& own = Side(ButtonSide);
    if (on) {
      if (own.empty() || !own[0]) {
        TKRButton* button = AddButton(ButtonSide, 0);
        button->Properties()->OnItemClick = [this](TObject* owner, const TKRClickRec& click) {
          OwnButtonClicked(owner, click);
        };
      }
      FreeSlot(Side(ButtonSide == dbsLeft ? dbsRight : dbsLeft), 0);
    } else {
      FreeSlot(own, 0);
    }
  } catch (...) {
    EnableAlign();
    throw;
  }
  EnableAlign();
}

// Takes only a plain left click. FClickingButton marks the button while its click runs, so that a
// handler which hides or replaces it makes FreeSlot defer the deletion.
void TKRCustomData::OwnButtonClicked(TObject* owner, const TKRClickRec& click) {
  if (click.Button != plat::TMouseButton::mbLeft || (click.Shift & kExtModifiers) != 0) return;
  FClickingButton = dynamic_cast<TKRButton*>(owner);
  // The handler may free the field.
  const plat::TFreeWatch watch(this);
  try {
    ButtonClick();
  } catch (...) {
    if (!watch.Gone) FClickingButton = nullptr;
    throw;
  }
  if (!watch.Gone) FClickingButton = nullptr;
}

void TKRCustomData::ButtonClick() {
  if (OnButtonClick) OnButtonClick(this);
}

// Enter counts as a button click even when no button is shown, as long as OnButtonClick is set. A
// read-only field or a held Shift, Ctrl or Alt rules it out.
bool TKRCustomData::IsButtonEnter(std::uint16_t key, plat::TShiftState shift) const {
  return key == plat::VK_RETURN && (shift & kExtModifiers) == 0 && !HasOptions(poReadOnly) &&
         EnterClicksButton && (FShowButton || OnButtonClick);
}

// FEnterClicked is set while WndProc passes on an Enter it has already handled, so one key press
// does not call ButtonClick twice.
void TKRCustomData::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  if (!FEnterClicked && IsButtonEnter(key, shift)) {
    const plat::TFreeWatch watch(this);
    ButtonClick();
    if (watch.Gone) return;
  }
  TKREdit::KeyDown(key, shift);
}

// While the text is being edited, Enter is caught here, so ButtonClick runs before the edit sees
// the key. The message still goes on to the edit afterwards.
void TKRCustomData::WndProc(plat::TMessage& message) {
  if (message.Msg != plat::WM_KEYDOWN || !Text().IsEditing() ||
      !IsButtonEnter(static_cast<std::uint16_t>(message.WParam), plat::GetShiftState())) {
    TKREdit::WndProc(message);
    return;
  }
  const plat::TFreeWatch watch(this);
  ButtonClick();
  if (watch.Gone) return;
  FEnterClicked = true;
  try {
    TKREdit::WndProc(message);
  } catch (...) {
    if (!watch.Gone) FEnterClicked = false;
    throw;
  }
  if (!watch.Gone) FEnterClicked = false;
}

int TKRCustomData::VisibleCount(const std::vector<TKRButton*>& list) const {
  return static_cast<int>(
      std::count_if(list.begin(), list.end(), [](TKRButton* b) { return b && b->Visible(); }));
}

// Each visible button takes a square as wide as the content is high. With a height of 21, one left
// and two right buttons take 21 off the left and 42 off the right.
plat::TRect TKRCustomData::GetContentRect() {
  plat::TRect rect = TKREdit::GetContentRect();
  const std::int32_t side = std::max(rect.Height(), 0);
  rect.Left += side * VisibleCount(FLeftButtons);
  rect.Right -= side * VisibleCount(FRightButtons);
  return rect;
}

void TKRCustomData::AlignControls(plat::TControl* control, plat::TRect& rect) {
  TKREdit::AlignControls(control, rect);
  if (FPlacingButtons || IsDestroying()) return;
  // Moving the buttons aligns the field again; the flag keeps that from placing them twice.
  FPlacingButtons = true;
  try {
    // The base's rect, because the field's own GetContentRect has already taken the buttons' space
    // away.
    const plat::TRect content = TKREdit::GetContentRect();
    const std::int32_t side = std::max(content.Height(), 0);
    std::int32_t x = content.Left;
    for (TKRButton* button : FLeftButtons) {
      if (!button || !button->Visible()) continue;
      button->SetBounds(x, content.Top, side, side);
      x += side;
    }
    // The right side fills from the right edge, so its list order still reads left to right.
    x = content.Right - side * VisibleCount(FRightButtons);
    for (TKRButton* button : FRightButtons) {
      if (!button || !button->Visible()) continue;
      button->SetBounds(x, content.Top, side, side);
      x += side;
    }
  } catch (...) {
    FPlacingButtons = false;
    throw;
  }
  FPlacingButtons = false;
}

// Passes focus and disabled changes on to the buttons, so they look like part of the field.
void TKRCustomData::DrawStateChanged(TDrawState changed) {
  TKREdit::DrawStateChanged(changed);
  const TDrawState passed = changed & (dsFocused | dsDisabled);
  if (!passed) return;
  const TDrawState state = DrawState();
  for (const auto* list : {&FLeftButtons, &FRightButtons}) {
    for (TKRButton* button : *list) {
      // Only the changed bits are replaced; the button's other state bits stay its own.
      if (button) button->SetDrawState((button->DrawState() & ~passed) | (state & passed));
    }
  }
}

TKRData::TKRData(plat::TComponent* owner) : TKRCustomData(owner) {
  SetSkinType(skEditor);
  SetColor(0xFFFFFF);
  SetFrame(fsSunken);
  SetDoubleBuffered(true);
}

// --- Check box and radio button ---

TKRCustomCheckBox::TKRCustomCheckBox(plat::TComponent* owner) : TKRCustomButton(owner) {
  Text().SetTextStyle(tsVertAlignCenter);
  SetOptions(Options() | poTrackHover | poFullRepaint | poFocusable);
  Image().SetImageAddr("res>ctl_checkbox#0");
  SetSkinType(skPanel);
  SetFrame(fsSolid);
  SetFrameWidth(1);
  SetParentColor(true);
  SetTabStop(true);
  SetDoubleBuffered(true);
  SetBounds(Left(), Top(), 100, 21);
}

void TKRCustomCheckBox::PaintFrame(plat::TCanvas& canvas) {
  // Taken anew at each paint, so the frame keeps blending into the background when the colour
  // changes.
  SetFrameColor1(Color());
  TKRCustomButton::PaintFrame(canvas);
}

// Setting the value it already has fires no OnChange. The handler runs last, when state and image
// are up to date, and nothing of the box is touched after it.
void TKRCustomCheckBox::SetChecked(bool value) {
  if (value == FChecked) return;
  FChecked = value;
  Image().SetFrameIndex(value ? 1 : 0);
  if (OnChange) OnChange(this);
}

TKRCheckBox::TKRCheckBox(plat::TComponent* owner) : TKRCustomCheckBox(owner) {
  Image().SetImageAddr("res>ctl_checkbox#0");
  Image().SetStyle(kCheckBoxImageStyle);
  const plat::TRect margins = Text().Margins();
  Text().SetMargins({4, margins.Top, 4, margins.Bottom});
}

void TKRCheckBox::DoClick(const TKRClickRec& click) {
  // A disabled box takes no click, also not one made in code.
  if (!GetEnabled()) return;
  // A read-only box or another mouse button skips the toggle but still reaches the base click
  // below.
  if (!HasOptions(poReadOnly) && click.Button == plat::TMouseButton::mbLeft) {
    // Each handler may free the box.
    const plat::TFreeWatch watch(this);
    bool allow = true;
    if (OnCanChange) OnCanChange(this, allow);
    // A refusal by OnCanChange ends the whole click, so the base click does not run either.
    if (watch.Gone || !allow) return;
    SetChecked(!Checked());
    if (watch.Gone) return;
  }
  TKRCustomCheckBox::DoClick(click);
}

TKRRadioButton::TKRRadioButton(plat::TComponent* owner) : TKRCustomCheckBox(owner) {
  Image().SetImageAddr("res>ctl_radio");
}

// A click can only check the button, never uncheck it. On a checked one SetChecked returns at once
// and just the base click runs.
void TKRRadioButton::DoClick(const TKRClickRec& click) {
  if (!GetEnabled()) return;
  if (!HasOptions(poReadOnly)) {
    const plat::TFreeWatch watch(this);
    SetChecked(true);
    if (watch.Gone) return;
  }
  TKRCustomCheckBox::DoClick(click);
}

// The group is made of the radio buttons directly under the same parent. The siblings are
// unchecked first, so their OnChange handlers run while this button is still unchecked. Their
// calls pass false and therefore do not walk the group again.
void TKRRadioButton::SetChecked(bool value) {
  if (value == Checked()) return;
  if (value && Parent()) {
    // A copy: an OnChange handler may add or remove controls of the parent.
    std::vector<TKRRadioButton*> siblings;
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
      auto* radio = dynamic_cast<TKRRadioButton*>(Parent()->Controls(i));
      if (radio && radio != this) siblings.push_back(radio);
    }
    // A sibling's handler may free this button too.
    const plat::TFreeWatch watch(this);
    for (TKRRadioButton* radio : siblings) {
      if (watch.Gone) return;
      // A handler may have freed or moved a sibling still listed here.
      bool present = false;
      for (int i = 0; i < Parent()->ControlCount() && !present; ++i) {
        // Only addresses are compared, since the listed sibling may already be freed.
        present = Parent()->Controls(i) == radio;
      }
      if (present) radio->SetChecked(false);
    }
    if (watch.Gone) return;
  }
  TKRCustomCheckBox::SetChecked(value);
}

// --- Group box ---

TKRGroupBox::TKRGroupBox(plat::TComponent* owner) : TKRCustomPanel(owner) {
  FCaption = std::make_unique<TKRTextContainer>();
  FCaption->SetMargins({4, 0, 4, 0});
  FCaption->SetFont(&Font());
  FCaption->OnChange = [this](TKRCustomContainer*) { Invalidate(); };
  SetSkinType(skGroupBox);
  SetFrameColor1(0x808080);
  SetDoubleBuffered(true);
  SetVertPolicy(spMinimum);
}

TKRGroupBox::~TKRGroupBox() {
  // Detached first, so that nothing the font change sets off can invalidate a box being destroyed.
  FCaption->OnChange = nullptr;
  FCaption->SetFont(nullptr);
}

void TKRGroupBox::SetLightStyle(bool on) { SetSkinType(on ? skGroupBoxLight : skGroupBox); }

// Null when the skin type is out of range or its tool is not a group box tool. The tool is looked
// up by skin type, not by box, so callers write this box's caption size into it before using it.
TCustomGroupBoxSkin* TKRGroupBox::GroupTool() {
  if (SkinType() > TSkinManager::MaxKind()) return nullptr;
  return dynamic_cast<TCustomGroupBoxSkin*>(SkinManager().GetTool(SkinType()));
}

plat::TSize TKRGroupBox::CaptionSize() {
  if (FCaption->IsEmpty()) return {0, 0};
  return FCaption->MeasureText(Canvas(), ClientRect());
}

plat::TRect TKRGroupBox::GetContentRect() {
  // An empty caption writes 0 by 0, which clears the size another box may have left in the tool.
  if (TCustomGroupBoxSkin* tool = GroupTool()) {
    const plat::TSize size = CaptionSize();
    tool->CaptionWidth = size.cx;
    tool->CaptionHeight = size.cy;
  }
  return TKRCustomPanel::GetContentRect();
}

// Widens the minimum so the caption fits with its indent on both sides, less the width the frame
// takes. A caption of 80, an indent of 8 and a frame of 4 give 80 + 16 - 4 = 92.
plat::TSize TKRGroupBox::GetMinSize() {
  plat::TSize size = TKRCustomPanel::GetMinSize();
  if (FCaption->IsEmpty()) return size;
  const std::int32_t indent = GroupTool() ? GroupTool()->CaptionIndent : 0;
  const std::int32_t frame = ClientRect().Width() - GetContentRect().Width();
  size.cx = std::max(size.cx, CaptionSize().cx + 2 * indent - frame);
  return size;
}

// Answers true only if the skin tool covers the whole box; a transparent box, or one without
// background or frame, leaves pixels to others.
bool TKRGroupBox::PaintsEveryPixel() {
  if (IsDestroying() || Transparent() || HasOptions(poNoBackground) || HasOptions(poNoFrame)) {
    return false;
  }
  TSkinToolCustom* tool = SkinToolOf(SkinType());
  return tool && PaintsWholeGroupBox(*tool);
}

void TKRGroupBox::PaintFrame(plat::TCanvas& canvas) {
  if (HasOptions(poNoFrame)) return;
  TCustomGroupBoxSkin* tool = GroupTool();
  if (!tool) return;
  const plat::TSize size = CaptionSize();
  tool->CaptionWidth = size.cx;
  tool->CaptionHeight = size.cy;
  const plat::TRect client = ClientRect();
  tool->BeginPaint(canvas);
  try {
    tool->FrameColor = plat::ColorToRGB(FrameColor1());
    tool->GapColor = plat::ColorToRGB(Color());
    tool->BackColor = plat::ColorToRGB(Color());
    if (Parent()) tool->ParentColor = plat::ColorToRGB(Parent()->Color());
    tool->PaintFrame(client, Frame(), FrameWidth(), Sides(), DrawState());
    FCaptionRect = {};
    // Asked for while the tool still holds this box's caption size.
    if (!FCaption->IsEmpty()) tool->GetCaptionRect(client, FCaptionRect);
  } catch (...) {
    tool->EndPaint();
    throw;
  }
  tool->EndPaint();
  // The text is painted after the frame so that it lies on top, with a clear brush so that it does
  // not fill its background.
  if (!FCaption->IsEmpty()) {
    canvas.Brush.Style = plat::bsClear;
    FCaption->Paint(canvas, FCaptionRect);
  }
}

// --- Caption panel ---

TKRCaptionPanel::TKRCaptionPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {
  TKRLayout* layout = TKRLayout::CreateFor(this, true, loVertical);
  layout->SetMargin(0);
  layout->SetSpacing(0);

  FHeader = new TKRFormHeader(this);
  FHeader->SetVertPolicy(spMinimum);
  FHeader->CloseButton()->SetVisible(false);
  TKRHeaderTextContainer* title = FHeader->AddTitle();
  title->Font()->SetStyle({plat::fsBold});
  title->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  FHeader->SetParent(this);
  layout->AddItem(FHeader);

  auto* client = new TKRClientPanel(this);
  client->SetOptions(client->Options() | poNoFrame);
  client->SetFrameWidth(0);
  client->SetParent(this);
  // A click on the client area is reported as a click on the whole panel, with the panel as
  // sender.
  client->Properties()->OnItemClick = [this](TObject*, const TKRClickRec& click) {
    if (Properties()->OnItemClick) Properties()->OnItemClick(this, click);
  };
  layout->AddItem(client);
  FClientPanel = client;
  layout->EndUpdate();
}

TKRCaptionPanel::~TKRCaptionPanel() = default;

TKRTextContainer* TKRCaptionPanel::GetCaption() const {
  return FHeader && FHeader->TitleCount() > 0 ? FHeader->GetTitle(0) : nullptr;
}

// The client panel once it exists. During construction, before FClientPanel is set, the answer is
// the panel itself.
TKRCustomPanel* TKRCaptionPanel::GetChildHost() {
  if (FClientPanel) return FClientPanel;
  return this;
}

void TKRCaptionPanel::DrawStateChanged(TDrawState changed) {
  TKRCustomPanel::DrawStateChanged(changed);
  // A focus change hands the header the panel's whole draw state, not just the focus bit.
  if ((changed & dsFocused) && FHeader) FHeader->SetDrawState(DrawState());
}

}  // namespace kr
