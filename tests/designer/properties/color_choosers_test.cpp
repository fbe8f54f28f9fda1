// The colour choosers: the palette text read as input, the button's square palette for several
// stored palettes (and its picture), the colour dialog's custom colours written back as the
// palette, change events, and the colour combo's swatch items.
#include "designer/properties/color_choosers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/numconv.h"
#include "property_controls_fixture.h"
#include "ui/controls/button.h"
#include "ui/dialogs/color_dialog.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

using Colors = std::vector<plat::TColor>;

// Joins count copies of part with commas and no trailing comma, so Repeated("FF", 3) gives
// "FF,FF,FF" and a count of 0 gives an empty string.
std::string Repeated(const std::string& part, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + part;
  return text;
}

TEST(ParseColorList, ReadsTheNonEmptyPartsUpToTheCap) {
  struct TCase {
    std::string Palette;
    std::size_t Count;
    plat::TColor First;
  };
  // Empty parts are skipped rather than read as black: ",,00FF00,," holds four commas but yields
  // one colour. In the last row the invalid "zz" is part 301, so reading it would raise; the row
  // passes only if parsing stops at 256 parts.
  const TCase cases[] = {
      {kDefaultPalette, 16, 0x000000},
      {"", 0, 0},
      {",,00FF00,,", 1, 0x00FF00},
      {"ff,0", 2, 0xFF},
      // Eight digits are the whole value ("FFFFFFFF" is -1).
      {"FFFFFFFF", 1, static_cast<plat::TColor>(-1)},
      // A damaged value cannot make an unbounded palette: parts past the cap are not read.
      {Repeated("123456", 300) + ",zz", 256, 0x123456},
  };
  for (const TCase& c : cases) {
    // The longest palette here is over 2000 characters, so the trace shows only its start.
    SCOPED_TRACE(c.Palette.substr(0, 40));
    const Colors colors = ParseColorList(c.Palette);
    ASSERT_EQ(colors.size(), c.Count);
    // front() on an empty vector is undefined, so First is compared only when the row expects
    // colours; in the empty row it is just a filler.
    if (c.Count) {
      EXPECT_EQ(colors.front(), c.First);
    }
  }
  // Red sits in the low byte of a colour value and blue in the high one, so the hex text reads as
  // blue, green, red. The positions matter to the palette square too: in a square four wide, index
  // 9 is row 2, column 1, the cell the picture test makes current.
  const Colors defaults = ParseColorList(kDefaultPalette);
  EXPECT_EQ(defaults[9], 0x0000FF);   // red
  EXPECT_EQ(defaults[12], 0xFF0000);  // blue
}

// Each bad part follows a valid "000000", so one good entry does not save the list. The message
// quotes the part after an added "$", which is why "$FF" is reported with two of them. Blanks are
// not trimmed, and nine digits are too many for a 32-bit value.
TEST(ParseColorList, APartThatIsNoHexNumberRaisesTheConversionError) {
  for (const char* part : {"zz", "12 34", " 00FF00", "$FF", "123456789", "-"}) {
    SCOPED_TRACE(part);
    EXPECT_THROW_MSG(ParseColorList(std::string("000000,") + part), plat::EConvertError,
                     std::string("'$") + part + "' не является целым числом");
  }
}

class ColorChoosersTest : public PropertyControlsTest {
 protected:
  // Every button gets the same place on the desktop, so a loop that adds one per case deletes the
  // previous one first; otherwise two would overlap under the clicks and in the picture.
  TColorButton* AddButton() {
    auto* button = new TColorButton(Desktop.get());
    button->SetParent(Desktop.get());
    button->SetBounds(20, 20, 40, 24);
    Run();
    return button;
  }
  // The stored value outlasts the button that reads it, so in a loop of cases it is still there
  // for the next case unless that case replaces it.
  static void StorePalette(const std::string& palette) {
    Store(kPaletteStore, kPaletteValue, StringToCell(palette));
  }
  static std::optional<std::string> StoredPalette() {
    return StoredText(kPaletteStore, kPaletteValue);
  }
  // Reads the cells row by row, the order in which the palette fills them. A cell that is not a
  // TColorCell gives 0x7F7F7F7F, a value no test expects, so it shows up as a mismatch instead of
  // a null dereference.
  static Colors GridColors(TKRSimpleGrid* grid) {
    Colors colors;
    for (int row = 0; row < grid->RowCount(); ++row) {
      for (int column = 0; column < grid->ColumnCount(); ++column) {
        auto* cell = dynamic_cast<TColorCell*>(grid->GetCell(column, row));
        colors.push_back(cell ? cell->Color : 0x7F7F7F7F);
      }
    }
    return colors;
  }
  // The running colour dialog; the steps fail when there is none.
  template <class F>
  void DialogStep(F action) {
    // The action is captured by value because the step runs later, inside the dialog's modal loop,
    // when this call has long returned. Steps must be queued before the click that opens the
    // dialog, since that click does not return until the dialog has closed.
    Script.Steps.push_back([action] {
      if (TKRColorDialogForm* form = ModalFormOf<TKRColorDialogForm>()) {
        action(*form);
      } else {
        ADD_FAILURE() << "no colour dialog runs";
      }
    });
  }
  void DialogKey(std::uint16_t key, plat::TShiftState shift = 0) {
    // Ctrl is pressed before the key and released after it, within one step, so it does not stay
    // down for later input. Other bits of shift are ignored.
    Script.Steps.push_back([this, key, shift] {
      if (shift & plat::ssCtrl) Backend->KeyDown(plat::VK_CONTROL);
      Backend->Key(key);
      if (shift & plat::ssCtrl) Backend->KeyUp(plat::VK_CONTROL);
    });
  }
};

// The square's side is the smallest whose cells hold all the colours: 5 colours need 3 (9 cells),
// 10 need 4 (16 cells). Cells past the last colour are expected to be 0, and an empty palette
// gives a grid with no cells.
TEST_F(ColorChoosersTest, PaletteShapesForSeveralLengths) {
  struct TCase {
    const char* Name;
    std::optional<std::string> Stored;
    int Side;
    Colors Cells;  // row by row
  };
  Colors defaults = ParseColorList(kDefaultPalette);
  const TCase cases[] = {
      {"default", std::nullopt, 4, defaults},
      {"five", "0000FF,00FF00,FF0000,FFFFFF,808080", 3,
       {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x808080, 0, 0, 0, 0}},
      {"one", "00FFFF", 1, {0x00FFFF}},
      {"ten", Repeated("C0C0C0", 10), 4,
       {0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0,
        0xC0C0C0, 0xC0C0C0, 0, 0, 0, 0, 0, 0}},
      {"empty", "", 0, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The default case stores nothing and relies on the store being untouched, so it has to stay
    // the first row; after any other row it would see that row's palette.
    if (c.Stored) StorePalette(*c.Stored);
    TColorButton* button = AddButton();
    button->FillPalette();
    TKRSimpleGrid* grid = button->PaletteGrid();
    EXPECT_EQ(grid->ColumnCount(), c.Side);
    EXPECT_EQ(grid->RowCount(), c.Side);
    EXPECT_EQ(GridColors(grid), c.Cells);
    EXPECT_EQ(button->Palette(), c.Stored.value_or(kDefaultPalette));
    delete button;
  }
  // A stored palette past the cap still makes a bounded square.
  StorePalette(Repeated("000080", 1000));
  TColorButton* button = AddButton();
  button->FillPalette();
  // 1000 entries are cut to 256, which is 16 by 16; without the cap the side would be 32.
  EXPECT_EQ(button->PaletteGrid()->ColumnCount(), 16);
}

TEST_F(ColorChoosersTest, ADamagedStoredPaletteRaisesAndAnotherKindIsIgnored) {
  StorePalette("000000,nothex");
  TColorButton* button = AddButton();
  EXPECT_THROW_MSG(button->FillPalette(), plat::EConvertError,
                   "'$nothex' не является целым числом");
  delete button;
  // A value of another kind is no palette: the default stands.
  TConfigStore store(kPaletteStore);
  TKRRegistry key(std::string(kConfigStoreRoot) + kPaletteStore);
  // The text value left by the first half is removed before the integer is stored under the same
  // name.
  key.DeleteValue(kPaletteValue);
  Store(kPaletteStore, kPaletteValue, IntegerToCell(5));
  button = AddButton();
  button->FillPalette();
  EXPECT_EQ(button->Palette(), kDefaultPalette);
  EXPECT_EQ(button->PaletteGrid()->ColumnCount(), 4);
}

TEST_F(ColorChoosersTest, SetColorAnnouncesOnlyAChange) {
  TColorButton* button = AddButton();
  int changes = 0;
  button->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, button);
    ++changes;
  };
  struct TStep {
    plat::TColor Color;
    int Changes;
  };
  // Changes is the running total, not the count for one step. The first step expects none because
  // a new button already has colour 0.
  const TStep steps[] = {{0, 0}, {0x00FF00, 1}, {0x00FF00, 1}, {0xFF0000, 2}, {0, 3}, {0, 3}};
  for (const TStep& s : steps) {
    button->SetColor(s.Color);
    EXPECT_EQ(button->Color(), s.Color);
    EXPECT_EQ(changes, s.Changes);
  }
}

TEST_F(ColorChoosersTest, AClickInThePaletteSetsItsColourAndCloses) {
  StorePalette("0000FF,00FF00,FF0000,FFFFFF,808080");
  TColorButton* button = AddButton();
  int changes = 0;
  button->OnChange = [&](TObject*) { ++changes; };
  ClickCentre(button);
  ASSERT_TRUE(button->Popup()->IsOpen());
  TKRSimpleGrid* grid = button->PaletteGrid();
  // Five colours make a square of side 3, so row 1, column 1 is index 1 * 3 + 1 = 4, which is
  // 808080.
  const plat::TRect cell = grid->CellRect({1, 1});  // the fifth colour
  Click(grid->ClientPanel()->ClientToScreen({(cell.Left + cell.Right) / 2,
                                             (cell.Top + cell.Bottom) / 2}));
  EXPECT_EQ(button->Color(), 0x808080);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(button->Popup()->IsOpen());
}

TEST_F(ColorChoosersTest, TheOpenPaletteMatchesItsPicture) {
  struct TCase {
    const char* Picture;
    std::optional<std::string> Stored;
    plat::TColor Color;
    TGridCoord Current;
  };
  // The default row comes first because the second one leaves its palette in the store. 0x123456
  // is not among the five colours, so the second picture shows a button whose colour has no cell
  // in the square.
  const TCase cases[] = {
      {"color_button_palette_default.png", std::nullopt, 0x0000FF, {1, 2}},
      {"color_button_palette_five.png", "0000FF,00FF00,FF0000,FFFFFF,808080", 0x123456,
       {0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Picture);
    if (c.Stored) StorePalette(*c.Stored);
    TColorButton* button = AddButton();
    button->SetColor(c.Color);
    ClickCentre(button);
    ASSERT_TRUE(button->Popup()->IsOpen());
    button->PaletteGrid()->SetCurrentCell(c.Current);
    Run();
    ExpectScreenMatchesPng(plat::Application().Screen(), DesignerGoldenPath(c.Picture));
    button->CloseUp();
    delete button;
    // Handles the messages left by the closed popup and the deleted button before the next case
    // draws on the same screen.
    Run();
  }
}

TEST_F(ColorChoosersTest, OtherColourWritesThePaletteFromTheDialog) {
  struct TCase {
    const char* Name;
    std::function<void()> Stored;
    std::string Written;
  };
  // The dialog has 16 custom slots and the case gives 5, which leaves 11 white ones.
  const std::string whites = Repeated("FFFFFF", 11);
  const TCase cases[] = {
      // All sixteen custom colours untouched: one entry per line, A to P.
      {"default", [] {}, kDefaultPalette},
      // Five given: the dialog's other slots are white and come back too.
      {"five", [] { StorePalette("0000ff,00FF00,FF0000,FFFFFF,808080"); },
       "0000FF,00FF00,FF0000,FFFFFF,808080," + whites},
      // A value of another kind under the name gives way to the palette.
      {"another kind",
       [] {
         TKRRegistry key(std::string(kConfigStoreRoot) + kPaletteStore);
         if (key.ValueExists(kPaletteValue)) key.DeleteValue(kPaletteValue);
         Store(kPaletteStore, kPaletteValue, IntegerToCell(3));
       },
       kDefaultPalette},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The cases share one store, and each dialog run writes a palette into it, so the later cases
    // start by replacing what the one before left. The lower-case "0000ff" also shows that the
    // palette is written back in upper case, not copied from the old text.
    c.Stored();
    TColorButton* button = AddButton();
    button->SetColor(0x00FFFF);
    int changes = 0;
    button->OnChange = [&](TObject*) { ++changes; };
    ClickCentre(button);
    ASSERT_TRUE(button->Popup()->IsOpen());
    DialogStep([](TKRColorDialogForm& form) {
      EXPECT_TRUE(form.FullOpen());
      EXPECT_EQ(form.ChosenColor(), 0x00FFFF);
      form.SetChosenColor(0x204060);
    });
    DialogKey(plat::VK_RETURN, plat::ssCtrl);
    // Opens the dialog and returns only after the two queued steps have run: the first checks the
    // starting colour and picks another, the second accepts with Ctrl+Enter.
    ClickCentre(button->OtherButton());
    EXPECT_FALSE(Script.Stalled);
    EXPECT_FALSE(button->Popup()->IsOpen());
    EXPECT_EQ(button->Color(), 0x204060);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(StoredPalette(), c.Written);
    EXPECT_EQ(button->Palette(), c.Written);
    // The grid is refilled from the written palette.
    EXPECT_EQ(button->PaletteGrid()->ColumnCount(), 4);
    delete button;
  }
}

TEST_F(ColorChoosersTest, CancelledDialogLeavesColourAndPalette) {
  StorePalette("0000FF,00FF00");
  TColorButton* button = AddButton();
  button->SetColor(0x00FFFF);
  ClickCentre(button);
  DialogStep([](TKRColorDialogForm& form) { form.SetChosenColor(0x204060); });
  DialogKey(plat::VK_ESCAPE);
  ClickCentre(button->OtherButton());
  EXPECT_EQ(button->Color(), 0x00FFFF);
  // The text is still the two entries as stored; an accepted dialog would have written sixteen.
  EXPECT_EQ(StoredPalette(), "0000FF,00FF00");
  EXPECT_EQ(button->Palette(), "0000FF,00FF00");
}

TEST(ChooseColor, WithoutAWindowOrWithADamagedPaletteChangesNothing) {
  plat::TColor color = 0x123456;
  std::string palette = kDefaultPalette;
  EXPECT_FALSE(ChooseColor(color, palette));
  EXPECT_EQ(color, 0x123456);
  EXPECT_EQ(palette, kDefaultPalette);
  // A part that is no hex number is refused before any dialog.
  palette = "00FF00,zz";
  // There is no window here either, yet this raises instead of returning false, so the palette is
  // parsed before the window is looked for.
  EXPECT_THROW_MSG(ChooseColor(color, palette), plat::EConvertError,
                   "'$zz' не является целым числом");
  EXPECT_EQ(palette, "00FF00,zz");
}

TEST_F(ColorChoosersTest, ComboItemsAreSwatchesAsWideAsTheContent) {
  auto* combo = new TColorCombo(Desktop.get());
  combo->SetParent(Desktop.get());
  combo->SetBounds(10, 10, 120, 21);
  Run();
  const plat::TRect content = combo->GetContentRect();
  const std::int32_t width = content.Right - content.Left;
  for (plat::TColor color : ParseColorList("0000FF,00FF00,FF0000")) combo->AddColor(color);
  // A colour the list lacks is added at the end.
  EXPECT_EQ(combo->FindColor(0x123456), nullptr);
  TKRTreeItem* added = combo->AddColor(0x123456);
  // Three colours were added before it, at indexes 0 to 2.
  EXPECT_EQ(added->GetIndex(), 3);
  EXPECT_EQ(combo->FindColor(0x123456), added);
  auto* value = dynamic_cast<TColorValue*>(added->GetValueAt(0));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Color(), 0x123456);
  EXPECT_EQ(value->GetSize().cx, width);
  EXPECT_EQ(value->GetSize().cy, 20);
  EXPECT_TRUE(added->Text().empty());
  // A wider combo widens every swatch, the height kept.
  combo->SetBounds(10, 10, 180, 21);
  Run();
  const plat::TRect wider = combo->GetContentRect();
  // The same value object is checked again: the resize changes existing swatches in place, so the
  // pointer taken before it still serves.
  EXPECT_EQ(value->GetSize().cx, wider.Right - wider.Left);
  EXPECT_EQ(value->GetSize().cy, 20);
  // Selecting announces the change; the face keeps no text of the item.
  int changes = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  combo->SetSelected(added);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(combo->GetText().empty());
  Run();
  // The face paints the swatch: its middle has the colour.
  const plat::TPoint middle = combo->ClientToScreen(
      {(wider.Left + wider.Right) / 2, (wider.Top + wider.Bottom) / 2});
  EXPECT_EQ(plat::Application().Screen().Pixel(middle.X, middle.Y), 0x123456);
}

TEST_F(ColorChoosersTest, TheFacePaintsTheSelectedItemsValuesLeftToRight) {
  // As the enumeration editor fills it: items with a caption and a picture; and an item whose
  // swatch stands before a text value.
  auto* combo = new TColorCombo(Desktop.get());
  combo->SetParent(Desktop.get());
  combo->SetBounds(10, 10, 160, 24);
  auto* second = new TColorCombo(Desktop.get());
  second->SetParent(Desktop.get());
  second->SetBounds(10, 50, 160, 24);
  Run();
  TKRTreeItem* item = combo->AddItem("Вариант", "res>ok", 1);
  combo->SetSelected(item);
  TKRTreeItem* mixed = second->AddColor(0x00C000);
  // The cast relies on AddColor putting a TColorValue first in the item. A new swatch is as wide
  // as the content, so it is narrowed to 40 to leave room on the face for the text after it.
  static_cast<TColorValue*>(mixed->GetValueAt(0))->SetSize(40, 20);
  mixed->GetValue(1)->GetTextContainer()->SetText("Зелёный");
  second->SetSelected(mixed);
  Run();
  ExpectScreenMatchesPng(plat::Application().Screen(),
                         DesignerGoldenPath("color_combo_faces.png"));
}

}  // namespace
}  // namespace kr::test
