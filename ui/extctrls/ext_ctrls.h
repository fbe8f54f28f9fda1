// Small controls that forms and dialogs place through the layout builder.
//
// The data field (TKRCustomData, TKRData) is an edit with lists of buttons inside its frame, on
// the left and on the right; the text is drawn and edited in what the buttons leave. Its own
// button (ShowButton) sits in slot 0 of the ButtonSide list and runs ButtonClick, as Enter does.
// The combo boxes build on it.
//
// Check boxes and radio buttons are image buttons whose picture frame shows the checked state; a
// check box may refuse a change through OnCanChange, a radio button unchecks its sibling radio
// buttons when it gets checked. The group box is a frame with a caption drawn by the group-box
// skin (standard or light); the caption panel is a caption bar over a client panel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/controls/button.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/edit.h"
#include "ui/controls/panel.h"
#include "ui/controls/text_container.h"

namespace kr {

// Sides of a data field's buttons.
constexpr std::uint8_t dbsLeft = 0;
constexpr std::uint8_t dbsRight = 1;

class TKRCustomData : public TKREdit {
 public:
  // Image style 9, text centred vertically, left aligned with ellipsis; full repaint,
  // focusable, focus within; own button on the right; 100 x 25 with a height hint.
  explicit TKRCustomData(plat::TComponent* owner = nullptr);
  ~TKRCustomData() override;

  // The side of the own button (dbsLeft / dbsRight).
  std::uint8_t ButtonSide = dbsRight;
  bool ShowButton() const { return FShowButton; }
  // On: slot 0 of the ButtonSide list gets a button that runs ButtonClick (slot 0 of the other
  // side is emptied); off: slot 0 of the ButtonSide list is emptied.
  void SetShowButton(bool on);
  plat::TNotifyEvent OnButtonClick;
  // On (the default): Enter in the field is a click of its button. Off: Enter ends the typing
  // as in an edit and is left to the form (a dialog presses its default button).
  bool EnterClicksButton = true;

  // A new button at `index` of a side (the list grows to index + 1 slots; a button already
  // there is freed). Both names are the same operation.
  TKRButton* AddButton(std::uint8_t side, int index);
  TKRButton* InsertButton(std::uint8_t side, int index) { return AddButton(side, index); }
  // A new button after the side's last slot.
  TKRButton* AppendButton(std::uint8_t side);
  // The own button: slot 0 of the ButtonSide list; nullptr when none.
  TKRButton* GetButton() const;
  // nullptr for an absent list, an empty slot or an index past the end.
  int LeftButtonCount() const { return static_cast<int>(FLeftButtons.size()); }
  TKRButton* GetLeftButton(int index) const;
  int RightButtonCount() const { return static_cast<int>(FRightButtons.size()); }
  TKRButton* GetRightButton(int index) const;
  // 0 frees the right list; otherwise it gets exactly `count` slots (extra buttons are freed,
  // new slots are empty).
  void SetRightButtonSlots(int count);

  // --- Virtual operation introduced here: fires OnButtonClick ---
  virtual void ButtonClick();

  // --- Overrides ---
  void AlignControls(plat::TControl* control, plat::TRect& rect) override;
  // The panel's content rectangle less one square (of its height) per visible button.
  plat::TRect GetContentRect() override;
  void DrawStateChanged(TDrawState changed) override;

 protected:
  // Enter without shift runs ButtonClick unless read-only; then the edit's own handling.
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;
  // While the text is being edited the editor takes the keys before KeyDown: Enter is seen
  // here first.
  void WndProc(plat::TMessage& message) override;
  // An Enter that clicked the button is not the form's too.
  bool LeavesEnterToForm() const override { return !FEnterClicked; }

 private:
  std::vector<TKRButton*>& Side(std::uint8_t side);
  const std::vector<TKRButton*>& Side(std::uint8_t side) const;
  TKRButton* NewButton(std::uint8_t side);
  // Frees the button of a slot (when any) and leaves the slot empty.
  void FreeSlot(std::vector<TKRButton*>& list, std::size_t index);
  void OwnButtonClicked(TObject* owner, const TKRClickRec& click);
  // Enter without a modifier key on a field that is not read-only, with EnterClicksButton and
  // a button or a click handler to run.
  bool IsButtonEnter(std::uint16_t key, plat::TShiftState shift) const;
  // The number of visible buttons of a side.
  int VisibleCount(const std::vector<TKRButton*>& list) const;

  bool FShowButton = false;
  // Slots of each side: buttons owned and parented by the field; nullptr is an empty slot.
  std::vector<TKRButton*> FLeftButtons;
  std::vector<TKRButton*> FRightButtons;
  bool FPlacingButtons = false;
  // The Enter being handled already ran ButtonClick.
  bool FEnterClicked = false;
  // The own button whose click is being handled: freed meanwhile, it goes only once the click
  // is over (Release), since its click handling still runs.
  TKRButton* FClickingButton = nullptr;
};

class TKRData : public TKRCustomData {
 public:
  // Skin kind 1, white, sunken frame, double buffered; the focused look while the focus is
  // inside comes from the panel's focus-within option.
  explicit TKRData(plat::TComponent* owner = nullptr);
};

class TKRCustomCheckBox : public TKRCustomButton {
 public:
  // Text centred vertically; hover tracking, full repaint, focusable; picture
  // "res>ctl_checkbox#0", skin kind 0, solid frame of width 1, parent colour, tab stop,
  // 100 x 21, unchecked.
  explicit TKRCustomCheckBox(plat::TComponent* owner = nullptr);

  bool Checked() const { return FChecked; }
  // Fired by SetChecked only. It hides the button's own OnChange, which every press fires.
  plat::TNotifyEvent OnChange;

  // --- Virtual operation introduced here ---
  // A change is stored, shown as picture frame 1 (checked) or 0, and fires OnChange.
  virtual void SetChecked(bool value);

  // --- Overrides ---
  bool IsChecked() const override { return FChecked; }
  // The check box keeps skin kind 0.
  void UpdateSkinKind() override {}
  // The first frame colour is the control's own colour.
  void PaintFrame(plat::TCanvas& canvas) override;

 private:
  bool FChecked = false;
};

class TKRCheckBox : public TKRCustomCheckBox {
 public:
  // Image style 8, text margins 4 on both sides.
  explicit TKRCheckBox(plat::TComponent* owner = nullptr);

  // Asked before a click toggles; allow = false ends the click there.
  std::function<void(TKRCheckBox* sender, bool& allow)> OnCanChange;

  void DoClick(const TKRClickRec& click) override;
};

class TKRRadioButton : public TKRCustomCheckBox {
 public:
  // Picture "res>ctl_radio".
  explicit TKRRadioButton(plat::TComponent* owner = nullptr);

  // Checks itself (unless read-only); a click never unchecks it.
  void DoClick(const TKRClickRec& click) override;
  bool IsChecked() const override { return Checked(); }
  // Checking unchecks every other radio button among the parent's child controls first.
  void SetChecked(bool value) override;
};

class TKRGroupBox : public TKRCustomPanel {
 public:
  // Skin kind 10, frame colour $808080, double buffered, vertical policy minimum size; the
  // caption with margins 4 and the control's font.
  explicit TKRGroupBox(plat::TComponent* owner = nullptr);
  ~TKRGroupBox() override;

  TKRTextContainer& Caption() { return *FCaption; }
  // Skin kind 11 when on, 10 when off.
  void SetLightStyle(bool on);
  bool IsLightStyle() const { return SkinType() == skGroupBoxLight; }
  // The caption's rectangle as the last painting placed it.
  const plat::TRect& CaptionRect() const { return FCaptionRect; }

  // --- Overrides ---
  // Tells the group-box skin the caption's size first (0 x 0 for an empty caption).
  plat::TRect GetContentRect() override;
  plat::TSize GetMinSize() override;
  void PaintFrame(plat::TCanvas& canvas) override;
  bool PaintsEveryPixel() override;

 private:
  // The measured size of the caption text on the control's canvas; 0 x 0 when empty.
  plat::TSize CaptionSize();
  // The group-box tool of the current skin for the control's skin kind (nullptr when none).
  TCustomGroupBoxSkin* GroupTool();

  std::unique_ptr<TKRTextContainer> FCaption;
  plat::TRect FCaptionRect;
};

class TKRCaptionPanel : public TKRCustomPanel {
 public:
  // A vertical layout (margin 0, spacing 0) of the header (minimum height, no close button,
  // bold title) and the client panel (no frame).
  explicit TKRCaptionPanel(plat::TComponent* owner = nullptr);
  ~TKRCaptionPanel() override;

  TKRFormHeader* Header() const { return FHeader; }
  TKRClientPanel* ClientPanel() const { return FClientPanel; }
  // The header's title.
  TKRTextContainer* GetCaption() const;

  // Children go into the client panel.
  TKRCustomPanel* GetChildHost() override;
  // The header takes the whole draw state when the focused bit changed.
  void DrawStateChanged(TDrawState changed) override;

 private:
  TKRFormHeader* FHeader = nullptr;  // child controls of the panel
  TKRClientPanel* FClientPanel = nullptr;
};

}  // namespace kr
