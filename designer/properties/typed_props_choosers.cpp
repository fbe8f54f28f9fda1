// The typed property editors made of the designer's choosers: the position grid of the alignment
// tool, the font combo boxes, the enumeration's colour combo and the colour editors.
#include <utility>

#include "designer/properties/color_choosers.h"
#include "designer/properties/font_combo.h"
#include "designer/properties/simple_grid.h"
#include "designer/properties/typed_props.h"
#include "runtime/client/docking.h"
#include "ui/controls/button.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

// Runs the step with the flag set, so that the control's change handler knows it is a showing.
template <class F>
void Showing(bool& flag, F&& step) {
  // The earlier value is kept instead of assuming false, so a nested showing leaves the flag set
  // until the outermost one ends. Both ways out restore it; if a throwing step left it set, the
  // handlers that test it would ignore the user's picks from then on.
  const bool before = flag;
  flag = true;
  try {
    step();
  } catch (...) {
    flag = before;
    throw;
  }
  flag = before;
}

}  // namespace

// --- Editor factories of the classes -------------------------------------------------------------

comprops::TListPropEditor* TCPropTextFont::CreateListEditor(plat::TComponent* owner) {
  return new TTextFontListEditor(owner);
}

comprops::TTBPropEditor* TCPropTextFont::CreateBarEditor(plat::TComponent* owner) {
  return new TTextFontTBEditor(owner);
}

comprops::TListPropEditor* TCPropEnum::CreateListEditor(plat::TComponent* owner) {
  return new TEnumListEditor(owner);
}

comprops::TListPropEditor* TCPropColor::CreateListEditor(plat::TComponent* owner) {
  return new TColorListEditor(owner);
}

comprops::TTBPropEditor* TCPropColor::CreateBarEditor(plat::TComponent* owner) {
  return new TColorTBEditor(owner);
}

// --- TTextAlignTBEditor --------------------------------------------------------------------------

TTextAlignTBEditor::TTextAlignTBEditor(plat::TComponent* owner)
    : TTBPropEditor(owner), FButton(new TKRComboButton(this)) {
  const std::int32_t size = TDockToolbar::SizeOfKind(0);
  FButton->SetBounds(0, 0, size, size);
  FButton->SetHorzPolicy(spHint);
  FButton->SetVertPolicy(spHint);
  FButton->SetHint("Выравнивание текста");
  FButton->SetShowHint(true);
  FButton->Image().SetBorder(1);
  FButton->Image().SetStyle(isStretch | isProportional);
  FButton->SetFlat(true);
  FButton->SetParentColor(true);
  // Only the poFocusable bit is cleared; the button's other options stay as they were.
  FButton->SetOptions(FButton->Options() & ~poFocusable);

  // The drop-down panel: a 100 x 100 panel whose layout holds the 3 x 3 grid of positions.
  TKRCtlPopupPanel* popup = FButton->Popup();
  popup->SetBounds(0, 0, 100, 100);
  auto* panel = new TKRCustomPanel(FButton);
  panel->SetParent(popup);
  panel->SetBounds(0, 0, 100, 100);
  {
    TLayoutSaver saved;
    LayoutBegin(panel, loVertical, 0, -1);
    FGrid = LayoutAddControl<TKRSimpleGrid>();
  }
  FGrid->SetFrame(fsSolid);
  FGrid->SetSides(0);
  FGrid->SetFrameWidth(0);
  FGrid->SetDrawLines(false);
  FGrid->SetColumnCount(3);
  FGrid->SetRowCount(3);
  // Positions run along the rows: the first index is position % 3 and the second position / 3, so
  // position 5 lands in cell (2, 1). ShowValue uses the same split to mark the current cell, and
  // the number kept in the cell is what GridClicked turns back into a style.
  for (int position = 0; position < kTextPositionCount; ++position) {
    FGrid->SetCell(position % 3, position / 3,
                   new TIconCell(TextPositionImage(position), position));
  }
  FGrid->OnCellClick = [this](TKRSimpleGrid*, TSimpleCell*) { GridClicked(); };
}

// Turns the style into a position number, then puts that position's picture on the button and
// marks its cell in the drop-down grid. A property of another type, or none, leaves both
// unchanged.
void TTextAlignTBEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropTextAlign*>(Prop());
  if (!prop) return;
  const int position = TextStylePosition(prop->Value());
  FButton->Image().SetImageAddr(TextPositionImage(position));
  FGrid->SetCurrentCell({position % 3, position / 3});
}

void TTextAlignTBEditor::UpdateState() { FButton->SetEnabled(IsPropEnabled()); }

plat::TControl* TTextAlignTBEditor::GetControl() { return FButton; }

void TTextAlignTBEditor::GridClicked() {
  auto* cell = dynamic_cast<TIconCell*>(FGrid->GetCurrentCell());
  if (!cell) return;
  // The panel closes before the property is looked up, so a click on a cell closes it even when
  // there is nothing to write to.
  FButton->CloseUp();
  auto* prop = dynamic_cast<TCPropTextAlign*>(Prop());
  if (!prop) return;
  prop->WriteValue(TextPositionStyle(cell->Value));
  NotifyEdited();
  // Prop() is asked again because the notification runs other code that may leave the editor
  // without a property; the local pointer is not used after it.
  if (Prop()) ShowValue();
}

// --- Font name editors ---------------------------------------------------------------------------

TTextFontListEditor::TTextFontListEditor(plat::TComponent* owner)
    : TListPropEditor(owner), FCombo(new TFontCombobox(this)) {
  FCombo->SetBounds(0, 0, FCombo->Width(), 21);
  // The list is filled before the handler is attached, so a selection change made while filling
  // cannot reach Picked.
  FCombo->Fill();
  FCombo->OnChange = [this](TObject*) { Picked(); };
}

void TTextFontListEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropTextFont*>(Prop());
  if (!prop) return;
  // With the handler taken off, selecting the property's own text is not mistaken for a pick and
  // written back. It must return on the exception path too, or later picks would be lost.
  const plat::TNotifyEvent change = std::exchange(FCombo->OnChange, nullptr);
  try {
    FCombo->SelectByText(prop->Value());
  } catch (...) {
    FCombo->OnChange = change;
    throw;
  }
  FCombo->OnChange = change;
}

plat::TControl* TTextFontListEditor::GetControl() { return FCombo; }

void TTextFontListEditor::Picked() {
  auto* prop = dynamic_cast<TCPropTextFont*>(Prop());
  // Without a selected item there is no font to write, so the property keeps its value.
  if (!prop || !FCombo->Selected()) return;
  prop->WriteValue(FCombo->GetText());
  NotifyEdited();
}

// The combo box fills a sizer of width 200, and the sizer is what GetControl hands out. The
// handler is attached last, after the filling and the layout changes.
TTextFontTBEditor::TTextFontTBEditor(plat::TComponent* owner) : TTBPropEditor(owner) {
  FCombo = new TFontCombobox(this);
  FCombo->Fill();
  FSizer = new TKRToolSizer(this);
  FSizer->SetBounds(0, 0, 200, FCombo->Height());
  FCombo->SetParent(FSizer);
  FCombo->SetAlignClient(true);
  // The sizer widens but never grows taller than the combo box (its hint height in a layout).
  FSizer->SetVertPolicy(spHint);
  FSizer->SetHint("Шрифт");
  FSizer->SetShowHint(true);
  FCombo->SetHint("Шрифт");
  FCombo->SetShowHint(true);
  Attach(true);
}

// Switches the change handler on or off. UpdateState uses it to keep Picked silent for as long as
// the property is disabled.
void TTextFontTBEditor::Attach(bool on) {
  FCombo->OnChange = on ? plat::TNotifyEvent([this](TObject*) { Picked(); }) : nullptr;
}

void TTextFontTBEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropTextFont*>(Prop());
  if (!prop) return;
  // The handler found here may already be empty, because UpdateState detaches it for a disabled
  // property. Putting back what was found, instead of calling Attach(true), keeps it detached in
  // that case.
  const plat::TNotifyEvent change = std::exchange(FCombo->OnChange, nullptr);
  try {
    FCombo->SelectByText(prop->Value());
  } catch (...) {
    FCombo->OnChange = change;
    throw;
  }
  FCombo->OnChange = change;
}

void TTextFontTBEditor::UpdateState() {
  const bool enabled = IsPropEnabled();
  if (enabled) {
    Attach(true);
  } else {
    // Detached before the selection is cleared, so clearing is not taken for an edit. Enabling
    // selects nothing by itself; the text comes back with the next ShowValue.
    Attach(false);
    FCombo->SetItemIndex(-1);
  }
  FCombo->SetEnabled(enabled);
}

plat::TControl* TTextFontTBEditor::GetControl() { return FSizer; }

void TTextFontTBEditor::Picked() {
  auto* prop = dynamic_cast<TCPropTextFont*>(Prop());
  if (!prop || !FCombo->Selected()) return;
  prop->WriteValue(FCombo->GetText());
  NotifyEdited();
}

// --- TEnumListEditor -----------------------------------------------------------------------------

TEnumListEditor::TEnumListEditor(plat::TComponent* owner)
    : TListPropEditor(owner), FCombo(new TColorCombo(this)) {
  FCombo->SetBounds(0, 0, FCombo->Width(), 21);
  FCombo->OnChange = [this](TObject*) { Picked(); };
}

void TEnumListEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropEnum*>(Prop());
  if (!prop) return;
  Showing(FShowing, [&] {
    // The choices come from the property, which the constructor does not have, so they are added
    // at the first showing. Later showings find the list filled and only move the selection.
    if (FCombo->GetItems()->Count() == 0) {
      for (const TPropEnumRec& item : prop->Items()) {
        FCombo->AddItem(item.Caption, item.ImageAddr, item.Value);
      }
    }
    // A value no choice has leaves the choice shown before.
    FCombo->SelectByData(prop->Value());
  });
}

plat::TControl* TEnumListEditor::GetControl() { return FCombo; }

void TEnumListEditor::Picked() {
  auto* prop = dynamic_cast<TCPropEnum*>(Prop());
  // FShowing is set while ShowValue adds items or selects one, so those changes stop here. Past
  // this test the item's data is the enumeration value given to AddItem.
  if (FShowing || !prop || !FCombo->Selected()) return;
  prop->WriteValue(static_cast<std::int32_t>(FCombo->GetSelectedData()));
  NotifyEdited();
}

// --- TColorListEditor ----------------------------------------------------------------------------

TColorListEditor::TColorListEditor(plat::TComponent* owner)
    : TListPropEditor(owner), FCombo(new TColorCombo(this)), FPalette(kDefaultPalette) {
  FCombo->SetBounds(0, 0, FCombo->Width(), 21);
  FChoose = FCombo->AppendButton(dbsRight);
  FChoose->Image().SetImageAddr("new");
  FChoose->SetHint("Выбрать цвет");
  FChoose->SetShowHint(true);
  FChoose->OnClick = [this](TObject*) { ChooseClicked(); };
  FCombo->OnChange = [this](TObject*) { Picked(); };
  // The handler is already attached at this point; Fill sets FShowing around its changes, so
  // Picked ignores them.
  Fill();
}

void TColorListEditor::Fill() {
  std::string stored;
  // When no stored palette can be read, FPalette stays as it is: the default one at first, later
  // the last one chosen.
  if (ReadStoredPalette(stored)) FPalette = stored;
  // Parsed before the items go: a damaged palette leaves the list as it was.
  const std::vector<plat::TColor> colors = ParseColorList(FPalette);
  Showing(FShowing, [&] {
    FCombo->Clear();
    for (plat::TColor color : colors) {
      // Entries of -1 get no row in the list.
      if (color != -1) FCombo->AddColor(color);
    }
  });
}

void TColorListEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropColor*>(Prop());
  if (!prop) return;
  Showing(FShowing, [&] {
    // A colour outside the palette gets a row of its own, so that there is always an item to
    // select. That row lasts until the next Fill clears the list.
    TKRTreeItem* item = FCombo->FindColor(prop->Value());
    if (!item) item = FCombo->AddColor(prop->Value());
    FCombo->SetSelected(item);
  });
}

plat::TControl* TColorListEditor::GetControl() { return FCombo; }

void TColorListEditor::Picked() {
  auto* prop = dynamic_cast<TCPropColor*>(Prop());
  if (FShowing || !prop || !FCombo->Selected()) return;
  prop->WriteValue(static_cast<std::int32_t>(FCombo->GetSelectedData()));
  NotifyEdited();
}

void TColorListEditor::ChooseClicked() {
  plat::TColor color = FCombo->Selected() ? static_cast<plat::TColor>(FCombo->GetSelectedData())
                                          : 0;
  // The dialog works on a copy, so when ChooseColor returns false FPalette and the stored palette
  // keep their contents.
  std::string palette = FPalette;
  if (!ChooseColor(color, palette)) return;
  FPalette = palette;
  // Storing has to come before Fill, which reads the stored palette back over FPalette; in the
  // other order the older palette would return to the list. The palette is kept even if there is
  // no colour property to write.
  WriteStoredPalette(FPalette);
  Fill();
  auto* prop = dynamic_cast<TCPropColor*>(Prop());
  if (!prop) return;
  prop->WriteValue(color);
  NotifyEdited();
  // Fill has emptied the list and with it the selection, so the written colour is selected again
  // here, or added when the palette lacks it.
  if (Prop()) ShowValue();
}

// --- TColorTBEditor ------------------------------------------------------------------------------

TColorTBEditor::TColorTBEditor(plat::TComponent* owner)
    : TTBPropEditor(owner), FButton(new TColorButton(this)) {
  const std::int32_t size = TDockToolbar::SizeOfKind(0);
  FButton->SetFlat(true);
  FButton->SetBounds(0, 0, size, size);
  FButton->SetHorzPolicy(spHint);
  FButton->SetVertPolicy(spHint);
  FButton->SetShowHint(true);
  FButton->SetParentColor(true);
  FButton->OnChange = [this](TObject*) { ColorChanged(); };
}

void TColorTBEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropColor*>(Prop());
  if (!prop) return;
  Showing(FShowing, [&] { FButton->SetColor(prop->Value()); });
  // The hint names the property being edited, so it is set at each showing and not in the
  // constructor.
  FButton->SetHint(prop->Category() + "\\" + prop->GetCaption());
}

void TColorTBEditor::UpdateState() {
  const bool enabled = IsPropEnabled();
  // The colour 0 is only for display while disabled. Setting it under FShowing keeps ColorChanged
  // from writing 0 into the property.
  if (!enabled) Showing(FShowing, [&] { FButton->SetColor(0); });
  FButton->SetEnabled(enabled);
}

plat::TControl* TColorTBEditor::GetControl() { return FButton; }

void TColorTBEditor::ColorChanged() {
  auto* prop = dynamic_cast<TCPropColor*>(Prop());
  if (FShowing || !prop) return;
  prop->WriteValue(FButton->Color());
  NotifyEdited();
}

}  // namespace kr
