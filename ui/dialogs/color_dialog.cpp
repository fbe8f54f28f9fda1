/*
 * Runs a colour choice over a parent window and keeps a set of custom colours as name=value lines.
 * Execute turns the lines into an array, hands it to the form and, only on acceptance, writes the
 * colour and the lines back. Inside the form FColor holds the choice: a pick in either swatch
 * grid, an edited part or a typed hex text sets it, and other fields are then refilled from it.
 * FUpdating and the silent setters keep that refill from being taken for an edit. Colours are held
 * with red in the lowest byte, while the hex field shows red first.
 */
#include "ui/dialogs/color_dialog.h"

#include <algorithm>
#include <memory>

#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/canvas.h"
#include "platform/gui/keys.h"
#include "platform/numconv.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tool_bar.h"

namespace kr {

namespace {

constexpr std::int32_t kSwatchWidth = 20;
constexpr std::int32_t kSwatchHeight = 16;
constexpr std::int32_t kSwatchGap = 4;
constexpr plat::TColor kWhite = 0xFFFFFF;

// Slots are named by letter: slot 0 is ColorA and slot 2 is ColorC.
std::string SlotName(int slot) { return std::string("Color") + static_cast<char>('A' + slot); }

// Red goes to the lowest byte, so Rgb(255, 128, 0) is 0x0080FF. The parts are not masked here: a
// value over 255 would spill into the next part.
plat::TColor Rgb(int r, int g, int b) {
  return static_cast<plat::TColor>(r | (g << 8) | (b << 16));
}
int RedOf(plat::TColor c) { return c & 0xFF; }
int GreenOf(plat::TColor c) { return (c >> 8) & 0xFF; }
int BlueOf(plat::TColor c) { return (c >> 16) & 0xFF; }

// A hex text of the colour red first, as pictures and web pages name colours.
std::string RgbHex(plat::TColor c) {
  return plat::Format("%.2X%.2X%.2X", {RedOf(c), GreenOf(c), BlueOf(c)});
}

}  // namespace

// The name is compared without regard to case, and the first line that carries it decides, even
// when its value is empty. On false the colour is left untouched, so the caller supplies the
// default. The digits are the stored number itself, blue first: ColorA=0080FF gives red 255, green
// 128 and blue 0.
bool CustomColorFromLines(const std::vector<std::string>& lines, int slot, plat::TColor& color) {
  if (slot < 0 || slot >= kCustomColorCount) return false;
  const std::string prefix = SlotName(slot) + "=";
  for (const std::string& line : lines) {
    if (line.size() < prefix.size() ||
        plat::AnsiUpperCase(line.substr(0, prefix.size())) != plat::AnsiUpperCase(prefix)) {
      continue;
    }
    const std::string value = line.substr(prefix.size());
    if (value.empty()) return false;
    // "$" and hex digits as the integer conversion reads them; beyond 32 bits it raises too.
    color = static_cast<plat::TColor>(plat::StrToInt("$" + value)) & 0xFFFFFF;
    return true;
  }
  return false;
}

// Writes the slots in order, in the form CustomColorFromLines reads back. Padding to six digits
// keeps leading zeros, so pure red becomes 0000FF here, not the FF0000 of the hex field.
std::vector<std::string> CustomColorLines(
    const std::array<plat::TColor, kCustomColorCount>& colors) {
  std::vector<std::string> lines;
  lines.reserve(kCustomColorCount);
  for (int slot = 0; slot < kCustomColorCount; ++slot) {
    lines.push_back(SlotName(slot) + "=" +
                    plat::Format("%.6X", {static_cast<int>(colors[slot] & 0xFFFFFF)}));
  }
  return lines;
}

// --- Swatches ---

TKRColorSwatches::TKRColorSwatches(plat::TComponent* owner) : TKRCustomPanel(owner) {
  // Arrow keys move the pick here instead of the focus to the next control.
  SetOptions((Options() | poFocusable | poNoFrame | poOwnNavKeys) & ~poSizableEdges);
  SetFrameWidth(0);
  SetTabStop(true);
}

// Sizes the control to its grid. The row count rounds up: 48 colours in 8 columns take (48 + 7) /
// 8 = 6 rows, so the control is 8 * 24 + 4 = 196 pixels wide and 6 * 20 + 4 = 124 high. The
// columns are held to at least 1 because SwatchRect divides by them.
void TKRColorSwatches::SetColors(const std::vector<plat::TColor>& colors, int columns) {
  FColors = colors;
  FColumns = std::max(1, columns);
  // A pick past the new end is dropped; otherwise the index stays, whatever colour now stands
  // there.
  if (FItemIndex >= static_cast<int>(FColors.size())) FItemIndex = -1;
  const int rows = (static_cast<int>(FColors.size()) + FColumns - 1) / FColumns;
  const std::int32_t width = FColumns * (kSwatchWidth + kSwatchGap) + kSwatchGap;
  const std::int32_t height = rows * (kSwatchHeight + kSwatchGap) + kSwatchGap;
  SetBounds(Left(), Top(), width, height);
  // Added to a layout, the swatches keep their size there too.
  if (Layout()) SetLayoutHint({width, height});
  Invalidate();
}

void TKRColorSwatches::SetColorAt(int index, plat::TColor color) {
  if (index < 0 || index >= static_cast<int>(FColors.size())) return;
  FColors[static_cast<std::size_t>(index)] = color;
  Invalidate();
}

// An index out of range means no pick, -1. OnPick is not called from here, so the dialog can move
// the mark in its own handlers without setting off another round.
void TKRColorSwatches::SetItemIndex(int index) {
  if (index < -1 || index >= static_cast<int>(FColors.size())) index = -1;
  if (index == FItemIndex) return;
  FItemIndex = index;
  Invalidate();
}

// Squares run left to right, then down. With 8 columns index 9 is column 1 of row 1: left 4 + 24 =
// 28, top 4 + 20 = 24.
plat::TRect TKRColorSwatches::SwatchRect(int index) const {
  const int column = index % FColumns;
  const int row = index / FColumns;
  const std::int32_t left = kSwatchGap + column * (kSwatchWidth + kSwatchGap);
  const std::int32_t top = kSwatchGap + row * (kSwatchHeight + kSwatchGap);
  return {left, top, left + kSwatchWidth, top + kSwatchHeight};
}

// Half the gap, 2 pixels, is added on each side, so the areas of neighbours meet: the first square
// spans 2 to 26 across and the next begins at 26. The outer 2 pixels of the grid and the free
// places of a short last row answer -1.
int TKRColorSwatches::IndexAt(plat::TPoint point) const {
  for (int i = 0; i < static_cast<int>(FColors.size()); ++i) {
    plat::TRect r = SwatchRect(i);
    // The gap around a square belongs to it, so a click between squares still picks one.
    r = {r.Left - kSwatchGap / 2, r.Top - kSwatchGap / 2, r.Right + kSwatchGap / 2,
         r.Bottom + kSwatchGap / 2};
    if (r.Contains(point)) return i;
  }
  return -1;
}

void TKRColorSwatches::PaintFrame(plat::TCanvas& canvas) {
  TKRCustomPanel::PaintFrame(canvas);
  // The squares are drawn by changing the brush, so the canvas's pen and brush are kept here and
  // put back at the end.
  const plat::TPen pen = canvas.Pen;
  const plat::TBrush brush = canvas.Brush;
  for (int i = 0; i < static_cast<int>(FColors.size()); ++i) {
    const plat::TRect r = SwatchRect(i);
    canvas.Brush.Style = plat::bsSolid;
    canvas.Brush.Color = FColors[static_cast<std::size_t>(i)];
    canvas.FillRect(r);
    canvas.Brush.Color = 0x808080;
    canvas.FrameRect(r);
    // The mark is drawn in the gap, 2 pixels outside the square; focus adds a second ring 3 pixels
    // out.
    if (i == FItemIndex) {
      canvas.Brush.Color = 0;
      canvas.FrameRect({r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 2});
      if (Focused()) {
        canvas.FrameRect({r.Left - 3, r.Top - 3, r.Right + 3, r.Bottom + 3});
      }
    }
  }
  canvas.Pen = pen;
  canvas.Brush = brush;
}

// The index is set before OnPick because the dialog's handlers read it back through ItemIndex.
// Picking the square already marked calls OnPick again, so its colour can be retaken after the
// fields were edited. A click on no square changes nothing.
void TKRColorSwatches::Pick(int index) {
  if (index < 0) return;
  SetItemIndex(index);
  if (OnPick) OnPick(this);
}

void TKRColorSwatches::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x,
                                 int y) {
  TKRCustomPanel::MouseDown(button, shift, x, y);
  if (button == plat::TMouseButton::mbLeft) Pick(IndexAt({x, y}));
}

// Left and right step by one index and so pass from the end of a row to the start of the next; up
// and down step by a whole row. With 8 columns, down from 3 goes to 11, while up from 3 gives -5
// and is refused. With nothing picked, the first arrow picks square 0.
void TKRColorSwatches::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  const int count = static_cast<int>(FColors.size());
  int step = 0;
  switch (key) {
    case plat::VK_LEFT: step = -1; break;
    case plat::VK_RIGHT: step = 1; break;
    case plat::VK_UP: step = -FColumns; break;
    case plat::VK_DOWN: step = FColumns; break;
    default: break;
  }
  if (step != 0 && count > 0) {
    const int from = FItemIndex < 0 ? 0 : FItemIndex;
    const int to = FItemIndex < 0 ? 0 : from + step;
    if (to >= 0 && to < count) Pick(to);
    // The key is used up even when the pick cannot move, so an arrow at the edge of the grid does
    // not reach the base class.
    key = 0;
    return;
  }
  TKRCustomPanel::KeyDown(key, shift);
}

// --- The dialog ---

const std::vector<plat::TColor>& TKRColorDialogForm::BasicColors() {
  // Six rows of eight: light tints, the pure hues, their darker shades, deep shades, the
  // darkest ones and a grey scale from black to white.
  static const std::vector<plat::TColor> colors = {
      Rgb(255, 128, 128), Rgb(255, 255, 128), Rgb(128, 255, 128), Rgb(0, 255, 128),
      Rgb(128, 255, 255), Rgb(0, 128, 255), Rgb(255, 128, 192), Rgb(255, 128, 255),
      Rgb(255, 0, 0), Rgb(255, 255, 0), Rgb(128, 255, 0), Rgb(0, 255, 64),
      Rgb(0, 255, 255), Rgb(0, 128, 192), Rgb(128, 128, 192), Rgb(255, 0, 255),
      Rgb(128, 64, 64), Rgb(255, 128, 64), Rgb(0, 255, 0), Rgb(0, 128, 128),
      Rgb(0, 64, 128), Rgb(128, 128, 255), Rgb(128, 0, 64), Rgb(255, 0, 128),
      Rgb(128, 0, 0), Rgb(255, 128, 0), Rgb(0, 128, 0), Rgb(0, 128, 64),
      Rgb(0, 0, 255), Rgb(0, 0, 160), Rgb(128, 0, 128), Rgb(128, 0, 255),
      Rgb(64, 0, 0), Rgb(128, 64, 0), Rgb(0, 64, 0), Rgb(0, 64, 64),
      Rgb(0, 0, 128), Rgb(0, 0, 64), Rgb(64, 0, 64), Rgb(64, 0, 128),
      Rgb(0, 0, 0), Rgb(128, 128, 0), Rgb(128, 128, 64), Rgb(128, 128, 128),
      Rgb(64, 128, 128), Rgb(192, 192, 192), Rgb(64, 64, 64), Rgb(255, 255, 255),
  };
  return colors;
}

// The order matters: ShowDefinition and UpdateFields use the controls that BuildControls creates,
// and the size is fitted last, when it is settled which controls are visible.
TKRColorDialogForm::TKRColorDialogForm(plat::TColor color, TColorDialogOptions options,
                                       const std::array<plat::TColor, kCustomColorCount>& custom,
                                       plat::TComponent* owner)
    : TKRCustomDialog(owner), FColor(plat::ColorToRGB(color) & 0xFFFFFF), FOptions(options), FCustom(custom) {
  GetCaption()->SetText(kCaption);
  BuildControls();
  // cdPreventFullOpen wins when both options are set.
  ShowDefinition((FOptions & cdFullOpen) && !(FOptions & cdPreventFullOpen));
  UpdateFields();
  FitToPreferredSize();
}

TKRColorDialogForm::~TKRColorDialogForm() = default;

void TKRColorDialogForm::BuildControls() {
  TLayoutSaver saved;
  SetCurrentLayout(ContentLayout());
  // Each push is matched by a pop. The outer pair holds the horizontal row; the two inner pairs
  // build its columns, swatches first and the definition part beside them, so a missing pop would
  // nest the second column in the first.
  LayoutPush();
  LayoutBeginNested(loHorizontal, 10, 10);
  LayoutPush();
  LayoutBeginNested(loVertical, 0, 4);
  LayoutAddLabel(kBasicCaption, "", 0);
  FBasic = static_cast<TKRColorSwatches*>(LayoutAddControl([](plat::TComponent* o) {
    auto* swatches = new TKRColorSwatches(o);
    swatches->SetColors(BasicColors(), 8);
    return swatches;
  }));
  FBasic->SetHorzPolicy(spHint);
  FBasic->SetVertPolicy(spHint);
  FBasic->OnPick = [this](TObject*) { BasicPicked(); };
  LayoutAddLabel(kCustomCaption, "", 0);
  const std::vector<plat::TColor> customColors(FCustom.begin(), FCustom.end());
  FCustomSwatches = static_cast<TKRColorSwatches*>(
      LayoutAddControl([customColors](plat::TComponent* o) {
        auto* swatches = new TKRColorSwatches(o);
        swatches->SetColors(customColors, 8);
        return swatches;
      }));
  FCustomSwatches->SetHorzPolicy(spHint);
  FCustomSwatches->SetVertPolicy(spHint);
  FCustomSwatches->OnPick = [this](TObject*) { CustomPicked(); };
  FDefine = LayoutAddButton(0, kDefineCaption, "", ckLeft, "", [this](TObject*) { OpenFull(); });
  FDefine->SetEnabled(!(FOptions & cdPreventFullOpen));
  LayoutPop();

  // The definition part: a sample of the colour, its parts and the add button.
  LayoutPush();
  FDefinition = LayoutBeginNested(loVertical, 0, 4);
  FSample = LayoutAddLabel("", "", 0);
  FSample->SetOptions(FSample->Options() & ~poNoFrame);
  FSample->SetFrameWidth(1);
  FSample->SetBounds(0, 0, 120, 60);
  FSample->SetLayoutHint({120, 60});
  FSample->SetVertPolicy(spHint);
  auto addPart = [this](const char* caption) {
    TKRSpinEdit* edit = LayoutAddSpinEdit(caption, ckLeft);
    // A part must fit one byte, because Rgb packs the three without masking.
    edit->MinValue = 0;
    edit->MaxValue = 255;
    edit->OnChange = [this](TObject*) { PartsEdited(); };
    return edit;
  };
  FRed = addPart("Красный");
  FGreen = addPart("Зелёный");
  FBlue = addPart("Синий");
  FHex = LayoutAddEdit("RGB", ckLeft);
  FHex->OnChange = [this](TObject*) { HexEdited(); };
  FAdd = LayoutAddButton(0, kAddCustomCaption, "", ckLeft, "", [this](TObject*) { AddToCustom(); });
  FAdd->SetVertPolicy(spMinimum);
  LayoutPop();
  LayoutPop();
}

// Changes only visibility and the state of the define button. The caller must fit the form to its
// new contents afterwards, as the constructor and OpenFull do.
void TKRColorDialogForm::ShowDefinition(bool visible) {
  FFullOpen = visible;
  for (TKRCustomPanel* control :
       std::initializer_list<TKRCustomPanel*>{FSample, FRed, FGreen, FBlue, FHex, FAdd}) {
    // A captioned control stands in a nested layout with its label.
    if (TKRImagePanel* label = GetCaptionLabel(control)) label->SetVisible(visible);
    control->SetVisible(visible);
  }
  FDefine->SetEnabled(!visible && !(FOptions & cdPreventFullOpen));
}

void TKRColorDialogForm::OpenFull() {
  if (FOptions & cdPreventFullOpen) return;
  if (!FFullOpen) {
    ShowDefinition(true);
    FitToPreferredSize();
  }
}

void TKRColorDialogForm::SetChosenColor(plat::TColor color) {
  // A system colour (a control's usual background) opens as the colour it stands for.
  FColor = plat::ColorToRGB(color) & 0xFFFFFF;
  UpdateFields();
}

// Refills the definition fields and the basic grid's mark from FColor. The custom grid's mark is
// left to the pick handlers, since it also tells AddToCustom which slot to fill.
void TKRColorDialogForm::UpdateFields() {
  FUpdating = true;
  FRed->SetValueSilently(RedOf(FColor));
  FGreen->SetValueSilently(GreenOf(FColor));
  FBlue->SetValueSilently(BlueOf(FColor));
  FHex->SetTextSilently(RgbHex(FColor));
  FSample->SetColor(FColor);
  const auto& basic = FBasic->Colors();
  // The match is by exact value, which works because FColor is kept as a plain 24-bit colour like
  // those of the table. A colour not found there clears the mark.
  auto it = std::find(basic.begin(), basic.end(), FColor);
  FBasic->SetItemIndex(it == basic.end() ? -1 : static_cast<int>(it - basic.begin()));
  FUpdating = false;
}

// Whichever part changed, the colour is built again from all three, and the hex text and the basic
// mark follow.
void TKRColorDialogForm::PartsEdited() {
  if (FUpdating) return;
  SetChosenColor(Rgb(static_cast<int>(FRed->Value()), static_cast<int>(FGreen->Value()),
               static_cast<int>(FBlue->Value())));
}

// The digits are red first, so they are taken apart and packed again: FF8000 gives red 255, green
// 128, blue 0 and FColor 0x0080FF. Text that is not a hex number leaves the colour as it was. The
// fields are set here rather than through UpdateFields, which would rewrite the very text being
// typed.
void TKRColorDialogForm::HexEdited() {
  if (FUpdating) return;
  const std::string text = FHex->Text().Text();
  // Only a whole colour is taken; a half-typed one waits for the rest.
  if (text.size() != 6) return;
  std::int32_t rgb = 0;
  if (!plat::TryStrToInt("$" + text, rgb)) return;
  FUpdating = true;
  FColor = Rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  FRed->SetValueSilently(RedOf(FColor));
  FGreen->SetValueSilently(GreenOf(FColor));
  FBlue->SetValueSilently(BlueOf(FColor));
  FSample->SetColor(FColor);
  FUpdating = false;
}

// The custom mark is cleared, so a following AddToCustom goes to slot 0 unless a slot is picked
// first.
void TKRColorDialogForm::BasicPicked() {
  const int index = FBasic->ItemIndex();
  if (index < 0) return;
  FCustomSwatches->SetItemIndex(-1);
  SetChosenColor(FBasic->Colors()[static_cast<std::size_t>(index)]);
}

// The basic grid may gain a mark as well: a white custom slot also marks the last basic square,
// because UpdateFields looks the colour up there.
void TKRColorDialogForm::CustomPicked() {
  const int index = FCustomSwatches->ItemIndex();
  if (index < 0) return;
  SetChosenColor(FCustomSwatches->Colors()[static_cast<std::size_t>(index)]);
  FCustomSwatches->SetItemIndex(index);
}

// The array and the swatches hold separate copies, so both are set. The mark then moves to the
// next slot, from the last back to the first, so repeated adding fills the slots in turn. Moving
// it does not call OnPick, so the chosen colour stays.
void TKRColorDialogForm::AddToCustom() {
  int slot = FCustomSwatches->ItemIndex();
  if (slot < 0) slot = 0;
  FCustom[static_cast<std::size_t>(slot)] = FColor;
  FCustomSwatches->SetColorAt(slot, FColor);
  FCustomSwatches->SetItemIndex((slot + 1) % kCustomColorCount);
}

// --- What callers run ---

bool TKRColorDialog::Execute() {
  std::array<plat::TColor, kCustomColorCount> custom;
  for (int slot = 0; slot < kCustomColorCount; ++slot) {
    // A slot with no line, or with an empty value, opens white.
    plat::TColor color = kWhite;
    if (!CustomColorFromLines(CustomColors, slot, color)) color = kWhite;
    custom[static_cast<std::size_t>(slot)] = color;
  }
  plat::TApplication& app = plat::Application();
  plat::TWinControl* parent = Parent ? Parent : app.MainForm;
  // Without a window to run over the dialog could not be seen, and its run would wait for ever.
  if (!app.Initialized() || !parent) return false;
  auto form = std::make_unique<TKRColorDialogForm>(Color, Options, custom);
  form->SetParent(parent);
  if (!form->Execute()) return false;
  // Reached only on acceptance: after a cancelled run Color and CustomColors are unchanged, and
  // colours added to the form's own array are dropped. The lines are replaced as a whole, with one
  // for each slot.
  Color = form->ChosenColor();
  CustomColors = CustomColorLines(form->Custom());
  return true;
}

}  // namespace kr
