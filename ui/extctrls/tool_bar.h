// Small controls of tool bars and dialogs: the multi-line memo, the button with a second button
// at its right end, the resizable holder of one tool, the tool bar of square flat buttons, and
// the numeric spin edit with its up and down buttons.
//
// The spin edit keeps its value inside MinValue..MaxValue whatever sets it (code, the buttons,
// the wheel, Shift+Up/Down, typing). It shows the value through a grouping display template with
// the fixed decimal comma and reads typed text back with that same comma; text that is not a
// number puts the display of the current value back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/controls/panel.h"
#include "ui/extctrls/splitter.h"

namespace kr {

class TKRAction;

// A multi-line, word-wrapping edit with the text at the top left.
class TKRMemo : public TKREdit {
 public:
  explicit TKRMemo(plat::TComponent* owner = nullptr);
};

// A button with an inner button at its right end, as high as it and square.
class TKRSplittedButton : public TKRButton {
 public:
  explicit TKRSplittedButton(plat::TComponent* owner = nullptr);
  ~TKRSplittedButton() override;

  // Callers give it an image and a click handler.
  TKRButton* InnerButton() const { return FInnerButton; }

  // Less a square of its height on the right while the inner button is visible.
  plat::TRect GetContentRect() override;
  void AlignControls(plat::TControl* control, plat::TRect& rect) override;

 private:
  TKRButton* FInnerButton = nullptr;  // owned as a child control
  bool FPlacingInner = false;
};

// The holder of one tool in a tool bar; dragging its right edge resizes it.
class TKRToolSizer : public TKRCustomPanel {
 public:
  explicit TKRToolSizer(plat::TComponent* owner = nullptr);
};

// Button size kinds of a tool bar and their sizes in pixels.
constexpr std::uint8_t tbkNormal = 0;  // 30
constexpr std::uint8_t tbkSmall = 1;   // 20
constexpr std::uint8_t tbkMedium = 2;  // 25
constexpr std::uint8_t tbkLarge = 3;   // 35
// The button size of a kind; a kind outside the table raises "Неверный размер кнопок: <kind>".
std::int32_t ToolButtonSize(std::uint8_t kind);

// A row (or a column) of square flat buttons and other controls.
class TKRToolBar : public TKRCustomPanel {
 public:
  explicit TKRToolBar(plat::TComponent* owner = nullptr);

  bool Vertical() const { return FVertical; }
  void SetVertical(bool value);
  std::uint8_t ButtonKind() const { return FButtonKind; }
  // Buttons made earlier keep their size.
  void SetButtonKind(std::uint8_t kind);
  std::int32_t ButtonSize() const { return FButtonSize; }

  // A button bound to the action showing only its image, also after the action changes.
  TKRButton* AddActionButton(TKRAction* action);
  // A button with the image, the hint (shown only when not empty) and the click handler.
  TKRButton* AddImageButton(const std::string& imageAddr, const std::string& hint,
                            plat::TNotifyEvent onClick);
  void AddControl(plat::TControl* control);
  // A fixed separator line.
  TKRSpacer* AddSeparator();

 private:
  // Sizes and places a button made for this tool bar.
  TKRButton* NewButton(TKRButton* button);
  void ApplyOrientation();

  bool FVertical = false;
  std::uint8_t FButtonKind = tbkNormal;
  std::int32_t FButtonSize = 30;
};

class TKRSpinEdit;

// The spin edit's inner edit: Up and Down go to the key-down handling with the current shift
// state instead of the edit's own processing.
class TIntEdit : public TKREdit {
 public:
  explicit TIntEdit(plat::TComponent* owner = nullptr);
  void WndProc(plat::TMessage& message) override;

 protected:
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;
};

class TKRSpinEdit : public TKRCustomPanel {
 public:
  explicit TKRSpinEdit(plat::TComponent* owner = nullptr);
  ~TKRSpinEdit() override;

  double Step = 1.0;
  double MinValue = 0.0;
  double MaxValue = 2147483647.0;
  plat::TNotifyEvent OnChange;

  double Value() const { return FValue; }
  // Clamps to MinValue..MaxValue; a changed value is stored, shown and announced by OnChange.
  void SetValue(double value);
  // SetValue without OnChange.
  void SetValueSilently(double value);
  void Increment(double delta);
  std::int32_t Decimals() const { return FDecimals; }
  void SetDecimals(std::int32_t value);

  TIntEdit* Edit() const { return FEdit; }
  TKRButton* UpButton() const { return FUpButton; }
  TKRButton* DownButton() const { return FDownButton; }

  void SetEnabled(bool value) override;
  void DrawStateChanged(TDrawState changed) override;

 protected:
  void DoEnter() override;
  void DoExit() override;

 private:
  friend class TIntEdit;
  void BuildTemplate();
  double ClampToRange(double value) const;
  void ShowValue();
  void EditTextChanged();
  void EditMessage(plat::TMessage& message);
  void EditKeyDown(std::uint16_t& key, plat::TShiftState shift);
  void SetButtonsDrawBit(TDrawState bit, bool on);

  double FValue = 0.0;
  std::int32_t FDecimals = 0;
  TIntEdit* FEdit = nullptr;          // owned as child controls
  TKRButton* FUpButton = nullptr;
  TKRButton* FDownButton = nullptr;
  plat::TMessage FLastWheel{};        // the last mouse-wheel message over the edit
  bool FShowing = false;              // the display is being set from the value
};

}  // namespace kr
