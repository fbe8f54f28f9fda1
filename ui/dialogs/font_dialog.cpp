/*
 * Shows a font in a set of controls and turns every change of them back into a font. The form
 * edits its own copy of the caller's font: it builds the controls, sets them from that copy, and
 * from then on a single handler reads all of them again after each event. The sample label draws
 * with that same copy, so it follows the edits without a transfer step. A loading flag silences
 * the handler while the controls are being set. Execute hands the edited copy back once the form
 * has been accepted, so a cancelled run leaves the caller's font as it was.
 */
#include "ui/dialogs/font_dialog.h"

#include <algorithm>
#include <memory>

#include "foundation/base/errors.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/font_list.h"
#include "platform/numconv.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Style list index <-> bold and italic.
int StyleIndex(plat::TFontStyles style) {
  // Bold counts 2 and italic 1, matching the order of StyleNames: bold alone gives 2, "Жирный",
  // and both give 3. ControlsChanged splits the index by the same two bits, so list, sum and split
  // must change together.
  return (style.Contains(plat::fsBold) ? 2 : 0) + (style.Contains(plat::fsItalic) ? 1 : 0);
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  // A text of nothing but spaces ends here, so the length below is computed from two real
  // positions.
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string ColorName(plat::TColor color) {
  // The colour keeps red in its lowest byte, so the bytes are written from low to high to read as
  // red, green, blue: 0x000080 becomes "#800000".
  return plat::Format("#%.2X%.2X%.2X",
                      {static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                       static_cast<int>((color >> 16) & 0xFF)});
}

}  // namespace

const std::vector<std::string>& TKRFontDialogForm::StyleNames() {
  static const std::vector<std::string> names = {"Обычный", "Курсив", "Жирный",
                                                 "Жирный курсив"};
  return names;
}

const std::vector<int>& TKRFontDialogForm::OfferedSizes() {
  static const std::vector<int> sizes = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36,
                                         48, 72};
  return sizes;
}

const std::vector<TKRFontDialogForm::TNamedColor>& TKRFontDialogForm::OfferedColors() {
  static const std::vector<TNamedColor> colors = {
      {0x000000, "Чёрный"},   {0x000080, "Тёмно-красный"}, {0x008000, "Зелёный"},
      {0x008080, "Оливковый"}, {0x800000, "Тёмно-синий"},  {0x800080, "Фиолетовый"},
      {0x808000, "Сине-зелёный"}, {0x808080, "Серый"},     {0xC0C0C0, "Серебристый"},
      {0x0000FF, "Красный"},  {0x00FF00, "Лайм"},          {0x00FFFF, "Жёлтый"},
      {0xFF0000, "Синий"},    {0xFF00FF, "Фуксия"},        {0xFFFF00, "Голубой"},
      {0xFFFFFF, "Белый"},
  };
  return colors;
}

TKRFontDialogForm::TKRFontDialogForm(const plat::TFont& font, plat::TComponent* owner)
    : TKRCustomDialog(owner), FFont(font) {
  GetCaption()->SetText(kCaption);
  BuildControls();
  LoadControls();
  FitToPreferredSize();
}

TKRFontDialogForm::~TKRFontDialogForm() {
  // The sample's text keeps a pointer to the dialog's font until it goes.
  if (FSample) FSample->Text().SetFont(nullptr);
}

void TKRFontDialogForm::BuildControls() {
  TLayoutSaver saved;
  SetCurrentLayout(ContentLayout());
  LayoutPush();
  LayoutBeginNested(loVertical, 10, 6);
  auto changed = [this](TObject*) { ControlsChanged(); };
  FName = LayoutAddComboBox(kNameCaption, ckTop, changed);
  FName->SetEditable(true);
  for (const std::string& name : plat::ScreenFonts().Names()) FName->AddItem(name);
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, 6);
  FStyle = LayoutAddComboBox(kStyleCaption, ckTop, changed);
  for (const std::string& name : StyleNames()) FStyle->AddItem(name);
  FSize = LayoutAddComboBox(kSizeCaption, ckTop, changed);
  FSize->SetEditable(true);
  for (int size : OfferedSizes()) FSize->AddItem(std::to_string(size), "", size);
  LayoutPop();
  LayoutAddGroupBox(kEffectsCaption, gbHorizontal | gbPushFirst);
  FUnderline = LayoutAddCheckBox(kUnderlineCaption, changed);
  FStrikeOut = LayoutAddCheckBox(kStrikeOutCaption, changed);
  LayoutPop();
  FColor = LayoutAddComboBox(kColorCaption, ckLeft, changed);
  for (const TNamedColor& color : OfferedColors()) {
    // The colour value travels as the item's data: LoadControls selects by it and ControlsChanged
    // reads it back.
    FColor->AddItem(color.Name, "", static_cast<std::intptr_t>(color.Color));
  }
  LayoutAddGroupBox(kSampleCaption, gbVertical | gbPushFirst);
  FSample = LayoutAddLabel(kSampleText, "", 0);
  FSample->SetBounds(0, 0, 260, 60);
  FSample->SetLayoutHint({260, 60});
  FSample->Text().SetFont(&FFont);
  LayoutPop();
  LayoutPop();
}

void TKRFontDialogForm::LoadControls() {
  // Setting one control can report a change while the others are not yet set; without the flag
  // ControlsChanged would write their unset values into FFont.
  FLoading = true;
  FName->Text().SetText(FFont.Name());
  if (TKRTreeItem* item = FName->FindByText(FFont.Name())) FName->SetSelected(item);
  FStyle->SetItemIndex(StyleIndex(FFont.Style()));
  FSize->Text().SetText(std::to_string(FFont.Size()));
  FUnderline->SetChecked(FFont.Style().Contains(plat::fsUnderline));
  FStrikeOut->SetChecked(FFont.Style().Contains(plat::fsStrikeOut));
  const plat::TColor color = FFont.Color();
  if (!FColor->SelectByData(static_cast<std::intptr_t>(color))) {
    // A colour the list lacks (a system colour, a mixed one) stays choosable as itself.
    FColor->SetSelected(FColor->AddItem(ColorName(color), "", static_cast<std::intptr_t>(color)));
  }
  FLoading = false;
}

bool TKRFontDialogForm::ParseSize(const std::string& text, std::int32_t& points) const {
  std::int32_t value = 0;
  if (!plat::TryStrToInt(Trimmed(text), value)) return false;
  // With the limit at 1638, "0" and "1639" are refused, and points keeps its former value.
  if (value < 1 || value > kMaxFontSize) return false;
  points = value;
  return true;
}

void TKRFontDialogForm::ControlsChanged() {
  if (FLoading) return;
  FFont.BeginUpdate();
  const std::string name = Trimmed(FName->GetText());
  if (!name.empty()) FFont.SetName(name);
  plat::TFontStyles style;
  // A negative index has its low bits set, so -1 would read as bold italic; the clamp makes it the
  // regular style.
  const int styleIndex = std::max(0, FStyle->GetItemIndex());
  if (styleIndex & 2) style.Include(plat::fsBold);
  if (styleIndex & 1) style.Include(plat::fsItalic);
  if (FUnderline->Checked()) style.Include(plat::fsUnderline);
  if (FStrikeOut->Checked()) style.Include(plat::fsStrikeOut);
  FFont.SetStyle(style);
  std::int32_t points = 0;
  // A size being typed shows in the sample once it is a whole one.
  if (ParseSize(FSize->GetText(), points)) FFont.SetSize(points);
  if (FColor->Selected()) FFont.SetColor(static_cast<plat::TColor>(FColor->GetSelectedData()));
  FFont.EndUpdate();
  FSample->Invalidate();
}

void TKRFontDialogForm::ApplyValues() {
  std::int32_t points = 0;
  // ControlsChanged passes over a bad size in silence, which suits typing but not OK, so the size
  // is checked here first.
  if (!ParseSize(FSize->GetText(), points)) RaiseError(plat::Format(kBadSize, {kMaxFontSize}));
  ControlsChanged();
}

bool TKRFontDialog::Execute() {
  plat::TApplication& app = plat::Application();
  plat::TWinControl* parent = Parent ? Parent : app.MainForm;
  // Without a window to run over the dialog could not be seen, and its run would wait for ever.
  if (!app.Initialized() || !parent) return false;
  auto form = std::make_unique<TKRFontDialogForm>(Font);
  form->SetParent(parent);
  if (!form->Execute()) return false;
  Font.Assign(form->Font());
  return true;
}

}  // namespace kr
