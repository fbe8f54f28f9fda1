// The typed property editors made of the designer's choosers, driven in a property host dialog:
// the alignment tool's grid of positions (and its picture), the enumeration's list editor, the
// colour editors with the palette and the colour dialog, and the font name editors.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "designer/properties/color_choosers.h"
#include "designer/properties/font_combo.h"
#include "designer/properties/simple_grid.h"
#include "designer/properties/typed_props.h"
#include "foundation/registry/config_store.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/picture_files.h"
#include "platform/gui/screen.h"
#include "prop_host_fixture.h"
#include "runtime/client/docking.h"
#include "support/build_paths.h"
#include "support/store_pictures.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/dialogs/color_dialog.h"
#include "ui/images/image_fixture.h"
#include "ui/trees/combo_box.h"

namespace kr {
namespace {

using test::TWriteCounter;

class TypedChooserTest : public test::PropHostTest {
 protected:
  // Compares a rectangle of the screen with a stored PNG (KR_UPDATE_GOLDEN=1 writes it first).
  void ExpectAreaMatchesPng(const plat::TRect& area, const std::string& name) {
    const std::string path = std::string(test::kDesignerGoldenDir) + "/" + name;
    plat::TScreen& screen = plat::Application().Screen();
    // Right and bottom are exclusive, so the plain differences are the size in pixels and the
    // loops run up to but not including them.
    const int width = area.Right - area.Left, height = area.Bottom - area.Top;
    // The update mode does not return early: after writing the file it goes on to read and compare
    // it, which also checks that the PNG survives a round trip.
    if (std::getenv("KR_UPDATE_GOLDEN")) {
      plat::TBitmap shot(width, height, plat::pf24bit);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          shot.Canvas().SetPixel(x, y, screen.Pixel(area.Left + x, area.Top + y));
        }
      }
      const std::vector<std::uint8_t> bytes = plat::WritePng(shot);
      // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
      // the file before it is opened again below.
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function named bytes.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // A file that cannot be opened gives no bytes and stops here with its path. An ASSERT leaves
    // just this helper, so the calling test continues after the call.
    ASSERT_FALSE(bytes.empty()) << path;
    const std::unique_ptr<plat::TBitmap> golden = plat::ReadPng(bytes);
    ASSERT_TRUE(golden) << path;
    ASSERT_EQ(golden->Width(), width);
    ASSERT_EQ(golden->Height(), height);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // wrong grows only for a pixel that differs, since && skips the right side otherwise. The
        // first five differences are reported; later ones add no messages, as the test has failed
        // by then.
        if (screen.Pixel(area.Left + x, area.Top + y) != golden->Canvas().Pixel(x, y) &&
            ++wrong <= 5) {
          ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ")";
        }
      }
    }
  }
  // The control's area in screen coordinates, with exclusive right and bottom edges as
  // ExpectAreaMatchesPng expects them.
  static plat::TRect ScreenRect(plat::TControl* control) {
    const plat::TPoint origin = control->ClientToScreen({0, 0});
    return {origin.X, origin.Y, origin.X + control->Width(), origin.Y + control->Height()};
  }
};

// --- Alignment tool ------------------------------------------------------------------------------

TEST_F(TypedChooserTest, AlignmentToolPicksAPositionFromItsGrid) {
  // Each position's picture in a colour of its own, so that the grid shows where each went.
  for (int position = 0; position < kTextPositionCount; ++position) {
    // Stays within a byte: position 0 gives 40 and position 8 gives 240. The blue part is level,
    // green falls as level rises, and red grows by 20 a step, so no two positions look alike.
    const auto level = static_cast<std::uint8_t>(40 + position * 25);
    test::PutStorePicture(TextPositionImage(position),
                          test::MakeSolidCell({16, 16}, test::Bgra(level, 255 - level,
                                                                   position * 20, 255)));
  }
  TCPropTextAlign prop("U", "C");
  // Middle right is position 5, which sits in column 5 % 3 = 2 and row 5 / 3 = 1. The word wrap
  // and shadow bits must not disturb the search for it.
  prop.SetValue(tsWordWrap | tsShadow | tsVertAlignCenter | tsHorizAlignRight);
  TWriteCounter writes(prop);
  auto* bar = dynamic_cast<TTextAlignTBEditor*>(BarEditorOf(prop));
  ASSERT_NE(bar, nullptr);
  TKRComboButton* button = bar->Button();
  EXPECT_EQ(button->Width(), TDockToolbar::SizeOfKind(0));
  EXPECT_EQ(button->Height(), TDockToolbar::SizeOfKind(0));
  EXPECT_TEXT_EQ(button->Hint(), "Выравнивание текста");
  EXPECT_EQ(button->Image().ImageAddr(), "format-right");
  EXPECT_EQ(bar->Grid()->CurrentCell(), (TGridCoord{2, 1}));

  // Each value shows its position in the grid, the style bits outside alignment aside.
  for (int position = 0; position < kTextPositionCount; ++position) {
    prop.SetValue(TextPositionStyle(position) | tsEllipsis);
    // Positions run row by row through a grid of three columns, so the remainder is the column and
    // the quotient the row; position 7 is cell {1, 2}.
    EXPECT_EQ(bar->Grid()->CurrentCell(), (TGridCoord{position % 3, position / 3})) << position;
    EXPECT_EQ(button->Image().ImageAddr(), TextPositionImage(position));
  }
  EXPECT_EQ(writes.Count, 0);

  // The loop ended on position 8. Going back to position 0 fixes the selection for the picture,
  // and the two extra bits are there for the pick below to drop.
  prop.SetValue(tsWordWrap | tsShadow | tsVertAlignTop | tsHorizAlignLeft);
  Click(button);
  ASSERT_TRUE(button->Popup()->IsOpen());
  TKRSimpleGrid* grid = bar->Grid();
  ExpectAreaMatchesPng(ScreenRect(button->Popup()), "alignment_grid.png");

  // Position 7 (bottom centre) replaces the whole value.
  const plat::TRect cell = grid->CellRect({1, 2});
  // Aims at the middle of the cell, so the click does not depend on how borders are drawn. Cell
  // {1, 2} is position 2 * 3 + 1 = 7.
  ClickAt(grid->ClientToScreen({(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2}));
  EXPECT_EQ(writes.Count, 1);
  // 20 is bottom (4) plus centre (16). Word wrap and shadow were in the value before and are gone.
  EXPECT_EQ(prop.Value(), 20);
  EXPECT_FALSE(button->Popup()->IsOpen());
  EXPECT_EQ(button->Image().ImageAddr(), "format-down-center");

  prop.SetEnabled(false);
  EXPECT_FALSE(button->GetEnabled());
}

TEST_F(TypedChooserTest, AlignmentListPicksPositionSevenToo) {
  TCPropTextAlign prop("U", "C");
  // 0xFFC0 sets every style bit above the six alignment bits, so anything kept by the pick would
  // show in the final value.
  prop.SetValue(0xFFC0 | tsVertAlignTop | tsHorizAlignLeft);
  TWriteCounter writes(prop);
  auto* list = dynamic_cast<TTextAlignListEditor*>(ListEditorOf(prop));
  ASSERT_NE(list, nullptr);
  // The list's items carry position + 1 as their data, so 8 chooses position 7.
  Choose(list->Combo(), 8);
  EXPECT_EQ(writes.Count, 1);
  EXPECT_EQ(prop.Value(), 20);
}

// --- Enumeration list ----------------------------------------------------------------------------

TEST_F(TypedChooserTest, EnumerationListWithoutItemsOrWithAnUnmatchedValue) {
  // An enumeration without items still gets a working editor, with an empty list and the usual
  // height.
  TCPropEnum empty("U", "C");
  auto* emptyList = dynamic_cast<TEnumListEditor*>(ListEditorOf(empty));
  ASSERT_NE(emptyList, nullptr);
  EXPECT_EQ(emptyList->Combo()->GetItems()->Count(), 0);
  EXPECT_EQ(emptyList->Combo()->Height(), 21);

  TCPropFrameStyle frame("U2", "C");
  frame.SetStyle(3);
  TWriteCounter writes(frame);
  auto* list = dynamic_cast<TEnumListEditor*>(ListEditorOf(frame));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Combo()->GetItems()->Count(), 7);
  EXPECT_EQ(list->Combo()->GetSelectedData(), 3);
  // Neither clears the selection nor writes the shown style back: the property keeps 9 while the
  // combo goes on showing 3.
  frame.SetValue(9);  // no such style: the item shown before stays
  EXPECT_EQ(list->Combo()->GetSelectedData(), 3);
  EXPECT_EQ(writes.Count, 0);
  Choose(list->Combo(), 6);
  EXPECT_EQ(writes.Count, 1);
  EXPECT_EQ(frame.GetStyle(), 6);
}

// --- Colours -------------------------------------------------------------------------------------

TEST_F(TypedChooserTest, ColourListAddsAColourMissingFromThePalette) {
  TCPropColor prop("U", "C");
  // Not a colour of the default palette, so the combo has to add an item in order to show it.
  prop.SetValue(0x123456);
  TWriteCounter writes(prop);
  auto* list = dynamic_cast<TColorListEditor*>(ListEditorOf(prop));
  ASSERT_NE(list, nullptr);
  TColorCombo* combo = list->Combo();
  EXPECT_EQ(combo->Height(), 21);
  EXPECT_EQ(list->ChooseButton()->Image().ImageAddr(), "new");
  EXPECT_TEXT_EQ(list->ChooseButton()->Hint(), "Выбрать цвет");
  // The default palette's sixteen colours, then the shown one at the end.
  TKRTreeItemList* items = combo->GetItems();
  ASSERT_EQ(items->Count(), 17);
  // Index 16 is the seventeenth item, right behind the sixteen of the palette.
  EXPECT_EQ(dynamic_cast<TKRTreeItem*>(items->GetItem(16))->Data, 0x123456);
  EXPECT_EQ(combo->GetSelectedData(), 0x123456);
  // A colour of the palette is selected, not added.
  prop.SetValue(0x0000FF);
  // Still 17: red is already in the palette, and the item added for 0x123456 is not removed when
  // the value moves on.
  EXPECT_EQ(items->Count(), 17);
  EXPECT_EQ(combo->GetSelectedData(), 0x0000FF);
  EXPECT_EQ(writes.Count, 0);
  Choose(combo, 0x00FF00);
  EXPECT_EQ(writes.Count, 1);
  EXPECT_EQ(prop.Value(), 0x00FF00);
}

TEST_F(TypedChooserTest, ColourDialogWritesThePaletteOnOkOnly) {
  TCPropColor prop("U", "C");
  prop.SetValue(0x0000FF);
  TWriteCounter writes(prop);
  auto* list = dynamic_cast<TColorListEditor*>(ListEditorOf(prop));
  ASSERT_NE(list, nullptr);

  // Cancel: neither the colour nor the palette changes.
  Step([] { test::EndModalForms(mrCancel); });
  // The step above is queued before this click because the click opens a modal dialog and does not
  // return until the dialog is closed.
  Click(list->ChooseButton());
  EXPECT_EQ(writes.Count, 0);
  std::string stored;
  // No palette has been stored at this point, so the read reports false and leaves nothing to
  // compare.
  EXPECT_FALSE(ReadStoredPalette(stored));

  // OK with a colour picked: the palette is stored from the dialog's sixteen custom colours.
  Step([] {
    auto* dialog = test::ModalFormOf<TKRColorDialogForm>();
    ASSERT_NE(dialog, nullptr);
    // Stands in for picking a colour by hand; the modal result set next closes the dialog as its
    // OK would.
    dialog->SetChosenColor(0x00AA00);
    dialog->SetModalResult(mrOk);
  });
  Click(list->ChooseButton());
  EXPECT_EQ(writes.Count, 1);
  EXPECT_EQ(prop.Value(), 0x00AA00);
  ASSERT_TRUE(ReadStoredPalette(stored));
  // The whole set of sixteen custom colours is stored, not just the one that was picked.
  EXPECT_EQ(ParseColorList(stored).size(), 16u);
  EXPECT_EQ(list->Palette(), stored);
  // The write is shown again in the editor, so the combo selects the new colour although it was
  // picked in the dialog.
  EXPECT_EQ(list->Combo()->GetSelectedData(), 0x00AA00);
}

TEST_F(TypedChooserTest, ColourToolShowsWithoutWritingAndWritesAPick) {
  // The "%02 " at the start of the caption does not reach the hint, which joins category and
  // caption with a backslash.
  TCPropColor prop("U", "Визуальные", "", "%02 Цвет");
  prop.SetValue(0x0000FF);
  TWriteCounter writes(prop);
  auto* bar = dynamic_cast<TColorTBEditor*>(BarEditorOf(prop));
  ASSERT_NE(bar, nullptr);
  TColorButton* button = bar->Button();
  EXPECT_EQ(button->Width(), TDockToolbar::SizeOfKind(0));
  EXPECT_EQ(button->Color(), 0x0000FF);
  EXPECT_TEXT_EQ(button->Hint(), "Визуальные\\Цвет");
  // A change made through the property refreshes the button but must not come back as a write; the
  // count below is still 0.
  prop.SetValue(0x00FFFF);
  EXPECT_EQ(button->Color(), 0x00FFFF);
  // The same colour again fires nothing.
  button->SetColor(0x00FFFF);
  EXPECT_EQ(writes.Count, 0);
  prop.SetEnabled(false);
  // A disabled property shows as colour 0, yet the property keeps 0x00FFFF, and enabling it again
  // brings that colour back to the button. Neither change counts as a write.
  EXPECT_EQ(button->Color(), 0);
  EXPECT_FALSE(button->GetEnabled());
  EXPECT_EQ(writes.Count, 0);
  prop.SetEnabled(true);
  EXPECT_EQ(button->Color(), 0x00FFFF);

  // A square of the palette.
  Click(button);
  ASSERT_TRUE(button->Popup()->IsOpen());
  TKRSimpleGrid* grid = button->PaletteGrid();
  // The first square of the palette grid is black, which differs from the current colour and so
  // has to produce a write.
  const plat::TRect first = grid->CellRect({0, 0});
  ClickAt(grid->ClientToScreen({(first.Left + first.Right) / 2, (first.Top + first.Bottom) / 2}));
  EXPECT_EQ(writes.Count, 1);
  EXPECT_EQ(prop.Value(), 0x000000);
}

// --- Font names ----------------------------------------------------------------------------------

TEST_F(TypedChooserTest, FontEditorsShowAndWriteTheName) {
  TCPropTextFont prop("U", "C");
  // A name that no installed font should have, so both editors must cope with a value outside
  // their lists.
  prop.SetValue("Нет такого шрифта");
  TWriteCounter writes(prop);
  auto* list = dynamic_cast<TTextFontListEditor*>(ListEditorOf(prop));
  auto* bar = dynamic_cast<TTextFontTBEditor*>(BarEditorOf(prop));
  ASSERT_TRUE(list && bar);
  EXPECT_EQ(list->Combo()->Height(), 21);
  EXPECT_EQ(bar->GetControl()->Width(), 200);
  // A name that is no item is shown as a new first item.
  EXPECT_TEXT_EQ(list->Combo()->GetText(), "Нет такого шрифта");
  EXPECT_TEXT_EQ(bar->Combo()->GetText(), "Нет такого шрифта");
  EXPECT_EQ(writes.Count, 0);

  // A pick of another font item writes its name.
  TKRTreeItemList* items = list->Combo()->GetItems();
  TKRTreeItem* other = nullptr;
  // Stops at the first usable item. Entries that are not tree items, the "more" item and the name
  // already shown are passed over, since picking the last would change nothing.
  for (int i = 0; i < items->Count() && !other; ++i) {
    auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
    if (item && !TFontCombobox::IsMoreItem(item) && item->Text() != prop.Value()) other = item;
  }
  ASSERT_NE(other, nullptr);
  // Copied before the pick, so the comparison below does not depend on what the editor does to its
  // items.
  const std::string name = other->Text();
  list->Combo()->SetSelected(other);
  EXPECT_EQ(writes.Count, 1);
  EXPECT_EQ(prop.Value(), name);

  // A disabled property detaches the tool: nothing is selected and nothing written.
  prop.SetEnabled(false);
  EXPECT_EQ(bar->Combo()->Selected(), nullptr);
  EXPECT_FALSE(bar->Combo()->GetEnabled());
  // The count stays at the one write of the pick: dropping the selection of the disabled tool is
  // not taken for a choice of the user.
  EXPECT_EQ(writes.Count, 1);
}

}  // namespace
}  // namespace kr
