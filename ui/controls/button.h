// Push buttons: an image panel that draws itself through the skin as a button and turns mouse
// and keyboard input into clicks. A button can be sticky (a check button, or one of a radio
// group of which one is down), repeat its click while held, close its form with a modal result,
// and follow an action. Action links bind any image panel to an action; the button's link adds
// the check state.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gui/timers.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/image_panel.h"

namespace kr {

// The link of image panels: caption to the text container, image address and a copy of the
// image to the image container.
class TKRActionLink : public TKRCustomActionLink {
 public:
  using TKRCustomActionLink::TKRCustomActionLink;
  void SetCaption(const std::string& value) override;
  void SetImageAddr(const std::string& value) override;
  void SetImage(const TKRImage* image) override;
};

// The link of buttons: the checked state goes to the button's down state; auto-check makes the
// button sticky (whatever the value).
class TKRButtonActionLink : public TKRActionLink {
 public:
  using TKRActionLink::TKRActionLink;
  void SetChecked(bool value) override;
  void SetAutoCheck(bool value) override;
};

class TKRCustomButton : public TKRCustomImagePanel {
 public:
  explicit TKRCustomButton(plat::TComponent* owner = nullptr);
  ~TKRCustomButton() override;

  bool Down() const { return FDown; }
  // Stores a changed state, sets or clears the pressed draw-state bit, fires OnChange.
  void SetDown(bool value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool value);
  bool TrackPress = true;
  bool Sticky = false;
  std::int32_t ModalResult = 0;
  std::uint32_t RepeatInterval = 50;
  bool AutoRepeat = false;
  plat::TNotifyEvent OnChange;
  // The repeat timer (present only while an auto-repeating button is held).
  plat::TTimer* RepeatTimer() const { return FRepeatTimer.get(); }

  // --- Virtual operations introduced here ---
  // The press of the left mouse button or of Space.
  virtual void Press();
  // Skin kind 2 unless flat and neither hot nor focused (then 0).
  virtual void UpdateSkinKind();
  virtual bool IsChecked() const { return Sticky && FDown; }

  // --- Radio group seams of the panel base ---
  bool IsRadioButton() const override { return true; }
  bool ButtonDown() const override { return Sticky && FDown; }
  void SetButtonDown(bool down) override { SetDown(down); }
  void SetRadioMember(bool member) override;

  // Whether the action's caption becomes the button's text; a tool bar's button that shows its
  // action's picture alone says no.
  virtual bool TakesActionCaption() const { return true; }

  // --- Overrides ---
  void DoClick(const TKRClickRec& click) override;
  plat::TRect GetContentRect() override;
  void OptionsChanged(TPanelOptions changed) override;
  void DrawStateChanged(TDrawState changed) override;
  void WndProc(plat::TMessage& message) override;

 protected:
  std::unique_ptr<plat::TControlActionLink> CreateActionLink() override;
  void ActionChange(TObject* sender, bool checkDefaults) override;
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;
  void KeyUp(std::uint16_t& key, plat::TShiftState shift) override;
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;

 private:
  void RepeatTimerFired();
  // Starts the repeat timer at its first delay (reusing a running one).
  void StartRepeat();
  // Ends the repeating; inside a tick the timer is only stopped and freed after the tick.
  void StopRepeat();
  // A press by Space or by the mouse ended without its release (capture or focus lost).
  void PressLost();

  bool FDown = false;
  bool FFlat = false;
  std::unique_ptr<plat::TTimer> FRepeatTimer;
  bool FInRepeatTick = false;
  // Space went down on this button: only then does its release click.
  bool FSpacePressed = false;
};

class TKRButton : public TKRCustomButton {
 public:
  using TKRCustomButton::TKRCustomButton;
};

// The thumb of a scroll bar: its size comes from the scroll bar.
class TKRThumbButton : public TKRButton {
 public:
  using TKRButton::TKRButton;
  plat::TSize GetMinSize() override { return {0, 0}; }
};

}  // namespace kr
