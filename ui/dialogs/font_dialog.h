// The font dialog: the program's own window in which a user picks a font's name from the
// screen's font list (platform/gui/font_list.h), its style, its size in points, the underline
// and strike-out effects and its colour, and sees a sample drawn in that font. Callers fill a
// TKRFontDialog's Font and run Execute; on OK the font holds what the user chose. What the
// dialog does not show (height in pixels per inch, orientation, character set) stays as given.
//
// A typed size is taken when it is a whole number from 1 to kMaxFontSize; OK with any other
// text raises kBadSize and the dialog stays open. A typed name that is not on the font list is
// kept as typed, as a font of a name the machine lacks draws in a substitute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/font.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

class TKRComboBox;
class TKRCheckBox;

class TKRFontDialogForm : public TKRCustomDialog {
 public:
  static constexpr const char* kCaption = "Шрифт";
  static constexpr const char* kNameCaption = "Шрифт";
  static constexpr const char* kStyleCaption = "Начертание";
  static constexpr const char* kSizeCaption = "Размер";
  static constexpr const char* kEffectsCaption = "Видоизменение";
  static constexpr const char* kUnderlineCaption = "Подчёркнутый";
  static constexpr const char* kStrikeOutCaption = "Зачёркнутый";
  static constexpr const char* kColorCaption = "Цвет";
  static constexpr const char* kSampleCaption = "Образец";
  static constexpr const char* kSampleText = "АаБбЯя AaBbYyZz";
  static constexpr const char* kBadSize = "Размер шрифта должен быть целым числом от 1 до %d";
  static constexpr int kMaxFontSize = 1638;

  // The four styles in list order: "Обычный", "Курсив", "Жирный", "Жирный курсив".
  static const std::vector<std::string>& StyleNames();
  // The sizes the size list offers (8 .. 72).
  static const std::vector<int>& OfferedSizes();
  // The colours the colour list offers, with their names.
  struct TNamedColor {
    plat::TColor Color;
    const char* Name;
  };
  static const std::vector<TNamedColor>& OfferedColors();

  explicit TKRFontDialogForm(const plat::TFont& font, plat::TComponent* owner = nullptr);
  ~TKRFontDialogForm() override;

  // The font as the controls show it now.
  const plat::TFont& Font() const { return FFont; }

  TKRComboBox* NameCombo() const { return FName; }
  TKRComboBox* StyleCombo() const { return FStyle; }
  TKRComboBox* SizeCombo() const { return FSize; }
  TKRCheckBox* UnderlineBox() const { return FUnderline; }
  TKRCheckBox* StrikeOutBox() const { return FStrikeOut; }
  TKRComboBox* ColorCombo() const { return FColor; }
  TKRImagePanel* Sample() const { return FSample; }

  // OK takes the typed name and size; a size that is no whole number in range raises kBadSize
  // (the dialog stays open).
  void ApplyValues() override;

 private:
  void BuildControls();
  void LoadControls();
  void ControlsChanged();
  // The size text as a number; false when it is none in range.
  bool ParseSize(const std::string& text, std::int32_t& points) const;

  plat::TFont FFont;
  bool FLoading = false;
  TKRComboBox* FName = nullptr;
  TKRComboBox* FStyle = nullptr;
  TKRComboBox* FSize = nullptr;
  TKRCheckBox* FUnderline = nullptr;
  TKRCheckBox* FStrikeOut = nullptr;
  TKRComboBox* FColor = nullptr;
  TKRImagePanel* FSample = nullptr;
};

// What callers fill and run.
class TKRFontDialog {
 public:
  plat::TFont Font;
  // The window the dialog runs over; the application's main form when nil.
  plat::TWinControl* Parent = nullptr;

  // Shows the dialog modally; true on OK, with Font updated (one change announcement). Without
  // a running GUI or a window to run over nothing is shown and the answer is false.
  bool Execute();
};

}  // namespace kr
