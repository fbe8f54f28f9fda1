// The colour dialog: the program's own window in which a user picks a colour from a table of
// basic colours, from sixteen custom colours, or defines one by its red, green and blue parts.
// Callers fill a TKRColorDialog (the initial colour, the options and the custom colours) and run
// Execute; on OK it holds the chosen colour and the custom colours as the user left them.
//
// Custom colours pass in and out as lines "ColorA=<hex>" .. "ColorP=<hex>": the letter names
// the slot (A the first of the sixteen), the value is the colour ($00BBGGRR, blue first) in
// hexadecimal digits. Lines of other names are ignored; a slot without a line is white. On OK the
// lines are written again for all sixteen slots, in letter order, each value as six upper-case
// digits ("ColorA=0000FF"). A value that is no hexadecimal number raises the integer-conversion
// error before anything is shown.
//
// Colours are full RGB on every back end, so "any colour" (no snapping to solid colours) is
// what the dialog always does; the option is kept for callers that state it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/graphics_types.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

class TKRSpinEdit;
class TKREdit;

// Options of the colour dialog.
using TColorDialogOptions = std::uint8_t;
constexpr TColorDialogOptions cdFullOpen = 1;         // the definition part shows at once
constexpr TColorDialogOptions cdPreventFullOpen = 2;  // the definition part cannot be opened
constexpr TColorDialogOptions cdAnyColor = 4;         // any RGB colour (always so here)

constexpr int kCustomColorCount = 16;

// The colour of the custom colour line of a slot (0 for "ColorA" .. 15 for "ColorP"); false
// when the lines have none. A value that is no hexadecimal number raises the conversion error.
bool CustomColorFromLines(const std::vector<std::string>& lines, int slot, plat::TColor& color);
// The sixteen lines "ColorA=XXXXXX" .. "ColorP=XXXXXX" of the colours.
std::vector<std::string> CustomColorLines(
    const std::array<plat::TColor, kCustomColorCount>& colors);

// A table of colour squares (the basic colours, the custom colours): a click picks a square,
// arrow keys move the pick; the picked square is framed.
class TKRColorSwatches : public TKRCustomPanel {
 public:
  explicit TKRColorSwatches(plat::TComponent* owner = nullptr);

  void SetColors(const std::vector<plat::TColor>& colors, int columns);
  const std::vector<plat::TColor>& Colors() const { return FColors; }
  int Columns() const { return FColumns; }
  void SetColorAt(int index, plat::TColor color);
  // The picked square, -1 for none.
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int index);
  // The square under a client point; -1 outside every square.
  int IndexAt(plat::TPoint point) const;
  // A square's rectangle in client coordinates.
  plat::TRect SwatchRect(int index) const;

  // After the user picked a square (click or key).
  plat::TNotifyEvent OnPick;

  void PaintFrame(plat::TCanvas& canvas) override;

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;

 private:
  void Pick(int index);
  std::vector<plat::TColor> FColors;
  int FColumns = 8;
  int FItemIndex = -1;
};

// The window of the colour dialog.
class TKRColorDialogForm : public TKRCustomDialog {
 public:
  static constexpr const char* kCaption = "Цвет";
  static constexpr const char* kBasicCaption = "Основные цвета";
  static constexpr const char* kCustomCaption = "Дополнительные цвета";
  static constexpr const char* kDefineCaption = "Определить цвет >>";
  static constexpr const char* kAddCustomCaption = "Добавить в набор";
  static constexpr int kBasicCount = 48;

  TKRColorDialogForm(plat::TColor color, TColorDialogOptions options,
                     const std::array<plat::TColor, kCustomColorCount>& custom,
                     plat::TComponent* owner = nullptr);
  ~TKRColorDialogForm() override;

  plat::TColor ChosenColor() const { return FColor; }
  // Sets the chosen colour (and the definition fields); the basic swatch that has it is picked.
  void SetChosenColor(plat::TColor color);
  const std::array<plat::TColor, kCustomColorCount>& Custom() const { return FCustom; }
  // Whether the definition part (red, green, blue, hex and the add button) shows.
  bool FullOpen() const { return FFullOpen; }
  void OpenFull();
  // Puts the chosen colour into the picked custom slot (the first one when none is picked)
  // and picks the next slot, as the add button does.
  void AddToCustom();

  // The basic colours in their table order.
  static const std::vector<plat::TColor>& BasicColors();

  TKRColorSwatches* BasicSwatches() const { return FBasic; }
  TKRColorSwatches* CustomSwatches() const { return FCustomSwatches; }
  TKRButton* DefineButton() const { return FDefine; }
  TKRButton* AddButton() const { return FAdd; }
  TKRSpinEdit* RedEdit() const { return FRed; }
  TKRSpinEdit* GreenEdit() const { return FGreen; }
  TKRSpinEdit* BlueEdit() const { return FBlue; }
  // The colour as six hex digits red first ("FF0000" is red), as pictures name colours.
  TKREdit* HexEdit() const { return FHex; }
  TKRImagePanel* Sample() const { return FSample; }

 private:
  void BuildControls();
  void ShowDefinition(bool visible);
  void PartsEdited();
  void HexEdited();
  void BasicPicked();
  void CustomPicked();
  void UpdateFields();

  plat::TColor FColor;
  TColorDialogOptions FOptions;
  std::array<plat::TColor, kCustomColorCount> FCustom;
  bool FFullOpen = false;
  bool FUpdating = false;
  TKRColorSwatches* FBasic = nullptr;
  TKRColorSwatches* FCustomSwatches = nullptr;
  TKRButton* FDefine = nullptr;
  TKRLayout* FDefinition = nullptr;
  TKRSpinEdit* FRed = nullptr;
  TKRSpinEdit* FGreen = nullptr;
  TKRSpinEdit* FBlue = nullptr;
  TKREdit* FHex = nullptr;
  TKRImagePanel* FSample = nullptr;
  TKRButton* FAdd = nullptr;
};

// What callers fill and run.
class TKRColorDialog {
 public:
  plat::TColor Color = 0;  // black
  TColorDialogOptions Options = 0;
  // "ColorA=..." lines in and out (see the top of this file).
  std::vector<std::string> CustomColors;
  // The window the dialog runs over; the application's main form when nil.
  plat::TWinControl* Parent = nullptr;

  // Shows the dialog modally; true on OK, with Color and CustomColors updated. Without a
  // running GUI or a window to run over nothing is shown and the answer is false. A custom
  // colour line that is no hexadecimal number raises the integer-conversion error.
  bool Execute();
};

}  // namespace kr
