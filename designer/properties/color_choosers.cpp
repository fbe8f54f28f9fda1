/*
 * Lets the user pick a colour from a shared palette or from the colour dialog, and paints the
 * swatches that show it. The palette travels as comma-separated hexadecimal text: it is read from
 * the store, parsed into colours for the grid cells, handed to the dialog as custom colours and
 * rebuilt from them after an OK. The button reads the store again on each drop-down, so it shows a
 * palette saved elsewhere. The combo box keeps each colour twice, as item data for searching and
 * as a value object for painting.
 */
#include "designer/properties/color_choosers.h"

#include <algorithm>

#include "designer/properties/stored_text.h"
#include "platform/format.h"
#include "platform/gui/canvas.h"
#include "platform/numconv.h"
#include "platform/regex.h"
#include "ui/controls/button.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/color_dialog.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/skins/skin_tools.h"

namespace kr {

namespace {

// The non-empty comma-separated parts of a palette text, at most `limit` of them.
std::vector<std::string> PaletteParts(const std::string& palette, std::size_t limit) {
  // Empty parts are skipped and do not count towards the limit: "000080,,FF" gives "000080" and
  // "FF". The loop also runs with start equal to the size, as after a trailing comma; that round
  // finds an empty part and ends the scan. Spaces are not trimmed.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= palette.size() && parts.size() < limit) {
    std::size_t end = palette.find(',', start);
    if (end == std::string::npos) end = palette.size();
    if (end > start) parts.push_back(palette.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The smallest whole number whose square is not below n.
int SquareSide(int n) {
  // 16 gives 4, 17 gives 5 and 0 gives 0.
  int side = 0;
  while (side * side < n) ++side;
  return side;
}

}  // namespace

std::vector<plat::TColor> ParseColorList(const std::string& palette) {
  std::vector<plat::TColor> colors;
  for (const std::string& part : PaletteParts(palette, kMaxPaletteColors)) {
    // The "$" makes the conversion read the digits as hexadecimal. The low byte is red, so
    // "0000FF" is red and "FF0000" is blue.
    colors.push_back(static_cast<plat::TColor>(plat::StrToInt("$" + part)));
  }
  return colors;
}

bool ChooseColor(plat::TColor& color, std::string& palette) {
  TKRColorDialog dialog;
  dialog.Color = color;
  dialog.Options = cdFullOpen | cdAnyColor;
  // One custom colour line per part, lettered from "A" on (as far as letters go in one byte).
  const std::vector<std::string> parts = PaletteParts(palette, 255 - 'A' + 1);
  // 'A' is 65, so the limit is 255 - 65 + 1 = 191 parts and the last one gets byte 255 as its
  // letter.
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::string letter(1, static_cast<char>('A' + k));
    dialog.CustomColors.push_back(plat::Format("Color%s=%s", {letter, parts[k]}));
  }
  if (!dialog.Execute()) return false;
  color = dialog.Color;
  // Takes 6 to 8 upper-case hexadecimal digits from the end of a line: "ColorA=0000FF" gives
  // "0000FF". A line that does not end so is left out of the palette.
  plat::TRegExpr hexTail("([0-9A-F]{6,8})$", 0);
  std::string rebuilt;
  for (const std::string& line : dialog.CustomColors) {
    if (!hexTail.Exec(line)) continue;
    if (!rebuilt.empty()) rebuilt += ",";
    rebuilt += hexTail.Match(1);
  }
  palette = rebuilt;
  return true;
}

bool ReadStoredPalette(std::string& palette) {
  std::optional<std::string> stored = ReadStoredText(kPaletteStore, kPaletteValue);
  // The caller's text is not touched here, which lets FillPalette go on with the palette it
  // already has.
  if (!stored) return false;
  palette = *stored;
  return true;
}

void WriteStoredPalette(const std::string& palette) {
  WriteStoredText(kPaletteStore, kPaletteValue, palette);
}

// --- Palette cell ---

void TColorCell::Paint(const TCellPaintRec& paint) {
  if (!paint.Canvas) return;
  plat::TCanvas& canvas = *paint.Canvas;
  // Brush and pen are put back at the end, so the caller's drawing state survives the cell.
  const plat::TBrush brush = canvas.Brush;
  const plat::TPen pen = canvas.Pen;
  canvas.Brush.Style = plat::bsSolid;
  canvas.Brush.Color = Color;
  canvas.FillRect(paint.Rect);
  if (paint.Current) {
    // A clear brush keeps the rectangles from covering the fill. Each frame lies one pixel further
    // in: for a cell from 0 to 20 they run 0 to 20, 1 to 19 and 2 to 18. Black and white together
    // stay visible on dark and light colours alike.
    canvas.Brush.Style = plat::bsClear;
    const plat::TColor frames[3] = {0x000000, 0xFFFFFF, 0x000000};
    for (int i = 0; i < 3; ++i) {
      canvas.Pen = plat::TPen{frames[i], 1, plat::psSolid, plat::pmCopy};
      canvas.Rectangle(paint.Rect.Left + i, paint.Rect.Top + i, paint.Rect.Right - i,
                       paint.Rect.Bottom - i);
    }
  }
  canvas.Brush = brush;
  canvas.Pen = pen;
}

// --- Colour button ---

TColorButton::TColorButton(plat::TComponent* owner)
    : TKRCustomComboButton(owner), FOverlay(std::make_unique<TKRImageContainer>()) {
  FOverlay->OnChange = [this](TKRCustomContainer*) { Invalidate(); };
  SetOptions(Options() & ~poFocusable);
  SetTabStop(false);

  FPanel = new TKRPanel(Popup());
  FPanel->SetParent(Popup());
  FPanel->SetBounds(0, 0, 100, 100);
  {
    TLayoutSaver saved;
    LayoutBegin(FPanel, loVertical, 0, 0);
    FGrid = LayoutAddControl<TKRSimpleGrid>();
    FGrid->SetFrame(fsSolid);
    FGrid->SetFrameWidth(0);
    FGrid->SetDrawLines(false);
    FOther = LayoutAddButton(0, kOtherColor, std::string(), ckLeft, std::string(),
                             [this](TObject*) { ChooseOther(); });
    FOther->Text().SetMargins({4, 2, 8, 4});
    FOther->SetVertPolicy(spMinimum);
    FOther->SetSides(0);
    FOther->SetOptions(FOther->Options() & ~poFocusable);
    FOther->SetTabStop(false);
  }
  FGrid->OnCellClick = [this](TKRSimpleGrid*, TSimpleCell* cell) { CellClicked(cell); };
  Popup()->OnGetSize = [](TKRCtlPopupPanel*, plat::TSize& size) { size = {100, 100}; };
}

TColorButton::~TColorButton() {
  // The handler captures this button, so it is taken off before the members are destroyed.
  if (FOverlay) FOverlay->OnChange = nullptr;
}

void TColorButton::SetColor(plat::TColor color) {
  if (color == FColor) return;
  FColor = color;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TColorButton::FillPalette() {
  ReadStoredPalette(FPalette);
  const std::vector<plat::TColor> colors = ParseColorList(FPalette);
  // Five colours give side 3, so nine cells of which the last four are black; the colour with
  // index 5 would sit in column 2, row 1. An empty palette gives side 0, and the loop that divides
  // by the side does not run.
  const int side = SquareSide(static_cast<int>(colors.size()));
  FGrid->ClearCells();
  FGrid->SetColumnCount(side);
  FGrid->SetRowCount(side);
  for (int i = 0; i < side * side; ++i) {
    const std::size_t index = static_cast<std::size_t>(i);
    const plat::TColor color = index < colors.size() ? colors[index] : 0;
    FGrid->SetCell(i % side, i / side, new TColorCell(color));
  }
  FGrid->FitRowHeight();
}

void TColorButton::ChooseOther() {
  // The dialog works on copies, so the button's colour and palette change only after an OK.
  plat::TColor color = FColor;
  std::string palette = FPalette;
  // The panel closes first: the dialog runs on its own.
  CloseUp();
  if (!ChooseColor(color, palette)) return;
  SetColor(color);
  FPalette = palette;
  // The store is written before the refill because FillPalette reads the palette back from it; in
  // the other order the old stored text would replace the new one.
  WriteStoredPalette(FPalette);
  FillPalette();
}

void TColorButton::CellClicked(TSimpleCell* cell) {
  auto* colorCell = dynamic_cast<TColorCell*>(cell);
  if (!colorCell) return;
  // The colour is copied out first, so nothing after the close depends on the cell, even if an
  // OnChange handler refills the grid.
  const plat::TColor color = colorCell->Color;
  CloseUp();
  SetColor(color);
}

void TColorButton::DropDown() {
  // The grid is filled before the panel opens, so the panel comes up with the palette as stored
  // now.
  FillPalette();
  TKRCustomComboButton::DropDown();
}

void TColorButton::PaintFrame(plat::TCanvas& canvas) {
  TKRCustomComboButton::PaintFrame(canvas);
  const plat::TRect content = GetContentRect();
  const plat::TRect framed{content.Left + 4, content.Top + 4, content.Right - 4,
                           content.Bottom - 4};
  // A button of 8 pixels or less in either direction has no room for the swatch after the 4-pixel
  // margins.
  if (framed.Right <= framed.Left || framed.Bottom <= framed.Top) return;
  // Without a skin tool there is no sunken frame and the swatch takes the whole framed area.
  plat::TRect inner = framed;
  if (TSkinToolCustom* tool = SkinToolOf(0)) {
    PaintWithTool(*tool, canvas, [&](TSkinToolCustom& t) {
      t.PaintFrame(framed, fsSunken, 1, fsAllSides, DrawState());
      t.GetInnerRect(framed, fsSunken, inner, 1, fsAllSides);
    });
  }
  const plat::TBrush brush = canvas.Brush;
  canvas.Brush.Style = plat::bsSolid;
  canvas.Brush.Color = FColor;
  canvas.FillRect(inner);
  canvas.Brush = brush;
  FOverlay->Paint(canvas, inner);
}

// --- Colour value ---

void TColorValue::SetColor(plat::TColor color) {
  if (color == FColor) return;
  FColor = color;
  Changed();
}

void TColorValue::SetSize(std::int32_t width, std::int32_t height) {
  if (width == FWidth && height == FHeight) return;
  FWidth = width;
  FHeight = height;
  Changed();
}

void TColorValue::Paint(plat::TCanvas& canvas, const plat::TRect& rect) {
  const plat::TPen pen = canvas.Pen;
  const plat::TBrush brush = canvas.Brush;
  canvas.Pen = plat::TPen{0x000000, 1, plat::psSolid, plat::pmCopy};
  canvas.Brush.Style = plat::bsSolid;
  canvas.Brush.Color = FColor;
  // A 50 by 20 value in a rectangle 100 wide and 20 high has its centre at 50, 10 and is drawn
  // from 29 to 71 and from 4 to 16. The right edge adds the full width to the halved one, so an
  // odd width loses no pixel to the division. A value of 8 pixels or less in either direction
  // draws nothing.
  const std::int32_t cx = (rect.Left + rect.Right) / 2;
  const std::int32_t cy = (rect.Top + rect.Bottom) / 2;
  const std::int32_t left = cx - FWidth / 2 + 4;
  const std::int32_t top = cy - FHeight / 2 + 4;
  const std::int32_t right = cx - FWidth / 2 + FWidth - 4;
  const std::int32_t bottom = cy - FHeight / 2 + FHeight - 4;
  if (right > left && bottom > top) canvas.Rectangle(left, top, right, bottom);
  canvas.Pen = pen;
  canvas.Brush = brush;
}

void TColorValue::Measure(plat::TCanvas& canvas, plat::TSize& size) { size = GetSize(); }

// --- Colour combo ---

TColorCombo::TColorCombo(plat::TComponent* owner) : TKRComboBox(owner) {}

TColorCombo::~TColorCombo() = default;

std::int32_t TColorCombo::ContentWidth() {
  const plat::TRect content = GetContentRect();
  // A content rectangle turned inside out counts as width 0.
  return std::max<std::int32_t>(0, content.Right - content.Left);
}

TKRTreeItem* TColorCombo::AddColor(plat::TColor color) {
  // The colour goes into the item data because FindColor compares that, not the value object.
  TKRTreeItem* item = AddItem(std::string(), std::string(), static_cast<std::intptr_t>(color));
  auto* value = new TColorValue(color);
  value->SetSize(ContentWidth(), 20);
  item->SetValue(0, value);
  return item;
}

TKRTreeItem* TColorCombo::FindColor(plat::TColor color) const {
  TKRTreeItemList* items = GetItems();
  // With the same colour added twice, the first item is returned.
  for (int i = 0; i < items->Count(); ++i) {
    auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
    if (item && item->Data == static_cast<std::intptr_t>(color)) return item;
  }
  return nullptr;
}

void TColorCombo::Resize() {
  TKRComboBox::Resize();
  // The width is taken after the base class has resized. Values keep their own height, and items
  // whose first value is no colour swatch are passed over.
  const std::int32_t width = ContentWidth();
  TKRTreeItemList* items = GetItems();
  for (int i = 0; i < items->Count(); ++i) {
    TKRCustomTreeItem* item = items->GetItem(i);
    if (auto* value = dynamic_cast<TColorValue*>(item->GetValueAt(0))) {
      value->SetSize(width, value->GetSize().cy);
    }
  }
}

void TColorCombo::PaintFrame(plat::TCanvas& canvas) {
  TKRComboBox::PaintFrame(canvas);
  TKRTreeItem* item = Selected();
  if (!item) return;
  const plat::TRect content = GetContentRect();
  std::int32_t left = content.Left;
  for (int i = 0; i < item->ValueCount(); ++i) {
    TKRCustomItemValue* value = item->GetValueAt(i);
    if (!value) continue;
    // Each value is measured to find where the next one starts: widths of 50 and 30 put the second
    // at 50 and a third at 80. A missing value takes no room.
    plat::TSize size{0, 0};
    value->Measure(canvas, size);
    value->Paint(canvas, {left, content.Top, left + size.cx, content.Bottom});
    left += size.cx;
  }
}

void TColorCombo::SelectionChanged() {
  // The face paints the selected item's values, so it has to be redrawn before listeners are told.
  Invalidate();
  if (OnChange) OnChange(this);
}

}  // namespace kr
