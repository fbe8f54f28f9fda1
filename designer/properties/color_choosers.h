// The colour choosers of colour properties: a drop-down colour button for tool bars (a square
// palette and "Другой цвет"), a colour combo box for the property list and the shared colour
// dialog with the designer's custom colours. Colours are $00BBGGRR.
//
// The palette is a text of comma-separated colours, each in hexadecimal digits without a prefix
// (the default palette is kDefaultPalette). It is shared through configuration store
// "TCPropColor", value "Colors" (a string cell), written after an OK in the colour dialog and
// read whenever a chooser fills its palette; a value of another kind is taken as missing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "designer/properties/simple_grid.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr {

constexpr const char* kDefaultPalette =
    "000000,000080,008000,008080,800000,800080,808000,808080,"
    "C0C0C0,0000FF,00FF00,00FFFF,FF0000,FF00FF,FFFF00,FFFFFF";
constexpr const char* kPaletteStore = "TCPropColor";
constexpr const char* kPaletteValue = "Colors";
// A palette is read up to this many colours; the parts after them are not looked at.
constexpr int kMaxPaletteColors = 256;

// One colour per non-empty part of the palette text, in order, at most kMaxPaletteColors. A part
// that is no hexadecimal number raises the integer-conversion error.
std::vector<plat::TColor> ParseColorList(const std::string& palette);

// Runs the colour dialog (full open, any colour) on the colour with the palette as its custom
// colours; on OK the colour is the chosen one, the palette is rebuilt from the dialog's custom
// colours and the answer is true. Cancelled: false, nothing changed.
bool ChooseColor(plat::TColor& color, std::string& palette);

// The stored palette: true with its text when the store holds a string value.
bool ReadStoredPalette(std::string& palette);
void WriteStoredPalette(const std::string& palette);

// One square of the palette.
class TColorCell : public TSimpleCell {
 public:
  explicit TColorCell(plat::TColor color) : Color(color) {}
  plat::TColor Color;
  // Fills the cell; the current cell gets three nested frames (black, white, black).
  void Paint(const TCellPaintRec& paint) override;
};

class TKRImagePanel;
class TKRButton;

// A drop-down button showing a colour; its panel holds the palette and "Другой цвет".
class TColorButton : public TKRCustomComboButton {
 public:
  static constexpr const char* kOtherColor = "Другой цвет";

  explicit TColorButton(plat::TComponent* owner = nullptr);
  ~TColorButton() override;

  plat::TColor Color() const { return FColor; }
  // A different colour is stored, painted and announced by OnChange; the same one does nothing.
  void SetColor(plat::TColor color);
  const std::string& Palette() const { return FPalette; }
  void SetPalette(const std::string& palette) { FPalette = palette; }
  // Drawn over the colour swatch; a change repaints the button.
  TKRImageContainer* Overlay() const { return FOverlay.get(); }
  plat::TNotifyEvent OnChange;

  // The stored palette (when there is one) replaces the palette text; the grid gets the
  // smallest square that holds it, filled row by row, the rest black.
  void FillPalette();
  // "Другой цвет": the colour dialog on the colour and palette; on OK the colour is set, the
  // palette stored and the grid refilled.
  void ChooseOther();

  TKRSimpleGrid* PaletteGrid() const { return FGrid; }
  TKRButton* OtherButton() const { return FOther; }

  void DropDown() override;
  void PaintFrame(plat::TCanvas& canvas) override;

 private:
  void CellClicked(TSimpleCell* cell);

  plat::TColor FColor = 0;
  std::string FPalette = kDefaultPalette;
  std::unique_ptr<TKRImageContainer> FOverlay;
  TKRCustomPanel* FPanel = nullptr;
  TKRSimpleGrid* FGrid = nullptr;
  TKRButton* FOther = nullptr;
};

// A colour swatch as the value of a combo item.
class TColorValue : public TKRCustomItemValue {
 public:
  TColorValue() = default;
  explicit TColorValue(plat::TColor color) : FColor(color) {}

  plat::TColor Color() const { return FColor; }
  void SetColor(plat::TColor color);
  plat::TSize GetSize() const { return {FWidth, FHeight}; }
  void SetSize(std::int32_t width, std::int32_t height);

  // A black-framed square of the colour: the value's size centred in the rectangle, shrunk by
  // 4 pixels on every side.
  void Paint(plat::TCanvas& canvas, const plat::TRect& rect) override;
  void Measure(plat::TCanvas& canvas, plat::TSize& size) override;

 private:
  plat::TColor FColor = 0;
  std::int32_t FWidth = 50;
  std::int32_t FHeight = 20;
};

// A combo box whose face paints the values of the selected item side by side.
class TColorCombo : public TKRComboBox {
 public:
  explicit TColorCombo(plat::TComponent* owner = nullptr);
  ~TColorCombo() override;

  // An item without text or image, data the colour, first value a TColorValue as wide as the
  // content and 20 high.
  TKRTreeItem* AddColor(plat::TColor color);
  // The item whose data is the colour; nil when none.
  TKRTreeItem* FindColor(plat::TColor color) const;

  void SelectionChanged() override;
  void PaintFrame(plat::TCanvas& canvas) override;

 protected:
  void Resize() override;

 private:
  std::int32_t ContentWidth();
};

}  // namespace kr
