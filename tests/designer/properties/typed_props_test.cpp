// The typed property values and their editors: the alignment positions both ways, value cells
// of the wrong kind or size, the editors' contract driven by synthetic input in a property host
// dialog (showing never writes, Esc writes nothing, an unchanged tool text is written again on
// Enter), the font size typed as text, enumerations without items or with an unmatched value,
// the image editor's buttons and dialog, and which setters refresh the editors.
#include "designer/properties/typed_props.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"
#include "components/base/components_services.h"
#include "foundation/containers/class_list.h"
#include "platform/published.h"
#include "foundation/cells/cell.h"
#include "platform/engine_services.h"
#include "prop_host_fixture.h"
#include "runtime/client/docking.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/image_selector.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/image.h"
#include "ui/trees/combo_box.h"

namespace kr {
namespace {

using comprops::TComPropCustom;
using test::TWriteCounter;
using test::Utf8;

// --- Positions -----------------------------------------------------------------------------------

TEST(TextPositions, StyleShowsAsTheFirstMatchingPosition) {
  struct Case {
    const char* label;
    TTextStyle style;
    int position;
  };
  // The style word is tried against the positions in order, with top or left added for an axis
  // that has no bit. Middle alone is 2, becomes 2 + 8 = 10 and matches position 3; centre and
  // right together become top centre, position 1, before top right is reached.
  const Case cases[] = {
      {"no alignment bit: top left by the added defaults", 0, 0},
      {"only right: top right", tsHorizAlignRight, 2},
      {"top and bottom: the first match", tsVertAlignTop | tsVertAlignBottom, 0},
      {"bottom and centre", tsVertAlignBottom | tsHorizAlignCenter, 7},
      {"middle only: middle left", tsVertAlignCenter, 3},
      {"bits above the alignment do not count", tsWordWrap | tsShadow | tsVertAlignBottom, 6},
      {"centre and right: centre comes first", tsHorizAlignCenter | tsHorizAlignRight, 1},
      {"every alignment bit", 0x3F, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextStylePosition(c.style), c.position) << c.label;
  }
}

TEST(TextPositions, PositionGivesItsStyleAndPicture) {
  // Vertical bits are 1, 2 and 4, horizontal ones 8, 16 and 32. Each entry is the sum for its row
  // and column: position 7 is row 2, column 1, so 4 + 16 = 20.
  const TTextStyle styles[] = {9, 17, 33, 10, 18, 34, 12, 20, 36};
  const char* images[] = {"format-up-left",   "format-up-center",   "format-up-right",
                          "format-left",      "format-center",      "format-right",
                          "format-down-left", "format-down-center", "format-down-right"};
  for (int position = 0; position < kTextPositionCount; ++position) {
    EXPECT_EQ(TextPositionStyle(position), styles[position]) << position;
    EXPECT_EQ(TextPositionImage(position), images[position]) << position;
    // Each position's style shows as that position again.
    EXPECT_EQ(TextStylePosition(styles[position]), position) << position;
  }
  // Covers the values next to both ends of the range 0 to 8 and one far outside; such a position
  // gets a neutral answer and no exception.
  for (int outside : {-1, 9, 100}) {
    EXPECT_EQ(TextPositionStyle(outside), 0) << outside;
    EXPECT_EQ(TextPositionImage(outside), "") << outside;
  }
}

// The size tool's combo is filled with as many items, so a change of this list also changes the
// count expected in FontSizeToolTakesTypedIntegersOnly.
TEST(FontSizes, TwentyNineSizesInOrder) {
  const std::vector<std::int32_t>& sizes = StandardFontSizes();
  ASSERT_EQ(sizes.size(), 29u);
  EXPECT_EQ(sizes.front(), 6);
  EXPECT_EQ(sizes[11], 18);
  EXPECT_EQ(sizes.back(), 96);
}

// --- Value cells ---------------------------------------------------------------------------------

struct TCellCase {
  const char* label;
  // Makes a fresh property for each row, so no row sees a value left by another.
  std::function<std::unique_ptr<TComPropCustom>()> make;
  // Builds the cell when the row runs, and the TCellHolder that receives it keeps it for the
  // length of that row.
  std::function<TCellHolder()> cell;
  const char* error;  // nil: taken
};

// The property's value cell as text, to see that a refused cell left it alone.
std::string ValueText(const TComPropCustom& prop) {
  const TCellHolder cell = prop.GetValueCell();
  // A property can give a null cell, as an image property without a picture does, so null needs a
  // text of its own.
  return cell ? CellToHex(cell.get()) : "nil";
}

// A refused cell has to raise the exact message and leave the property as it was. An accepted one
// has to come back equal from GetValueCell.
TEST(TypedPropCells, CellsOfTheWrongKindOrSizeAreRefusedAndWriteNothing) {
  auto text = [] { return std::make_unique<TCPropString>("U", "C"); };
  auto align = [] { return std::make_unique<TCPropTextAlign>("U", "C"); };
  auto font = [] { return std::make_unique<TCPropTextFont>("U", "C"); };
  auto flag = [] { return std::make_unique<TCPropBoolean>("U", "C"); };
  auto size = [] { return std::make_unique<TCPropFontSize>("U", "C"); };
  auto integer = [] { return std::make_unique<TCPropInteger>("U", "C"); };
  auto enumeration = [] { return std::make_unique<TCPropEnum>("U", "C"); };
  auto frame = [] { return std::make_unique<TCPropFrameStyle>("U", "C"); };
  auto color = [] { return std::make_unique<TCPropColor>("U", "C"); };
  auto image = [] { return std::make_unique<TCPropImage>("U", "C"); };
  auto str = [] { return TCellHolder(StringToCell("Arial")); };
  auto num = [] { return TCellHolder(IntegerToCell(7)); };
  auto boolean = [] { return TCellHolder(BooleanToCell(-1)); };
  // An integer cell of two bytes: its kind is right and its size is not, so it gets past the kind
  // check and reaches the size check.
  auto shortInt = [] { return TCellHolder(MakeCell(kCellInt, "\x01\x02", 2)); };
  auto twoBytes = [] { return TCellHolder(BytesToCell("\x14\x00", 2)); };
  auto threeBytes = [] { return TCellHolder(BytesToCell("\x14\x00\x00", 3)); };
  auto nil = [] { return TCellHolder(); };
  const char* notString = "Ячейка не является строкой";
  const char* notInt = "Ячейка не является целым числом";
  const char* notBool = "Ячейка не является булевым значением";
  const char* sizeMismatch = "Несовпадение размера данных";
  const char* notImage = "Ячейка не является ресурсом изображения";
  // The expected messages show which check answers. Alignment reports a null cell as a size
  // mismatch, while an image reports it as the wrong kind. An integer property refuses a flag for
  // its kind, although both are numbers.
  const TCellCase cases[] = {
      {"text takes a string", text, str, nullptr},
      {"text refuses an integer", text, num, notString},
      {"font name refuses a flag", font, boolean, notString},
      {"alignment takes two flag bytes", align, twoBytes, nullptr},
      {"alignment refuses three bytes", align, threeBytes, sizeMismatch},
      {"alignment refuses no cell", align, nil, sizeMismatch},
      {"alignment refuses a string", align, str, "Ячейка не является набором флагов"},
      {"flag takes a flag", flag, boolean, nullptr},
      {"flag refuses an integer", flag, num, notBool},
      {"font size refuses a string", size, str, notInt},
      {"font size refuses a short integer", size, shortInt, sizeMismatch},
      {"integer refuses a flag", integer, boolean, notInt},
      {"integer refuses a short integer", integer, shortInt, sizeMismatch},
      {"enumeration refuses a string", enumeration, str, notInt},
      {"frame style takes an integer", frame, num, nullptr},
      {"colour refuses a string", color, str, notInt},
      {"image refuses no cell", image, nil, notImage},
      {"image refuses a string", image, str, notImage},
  };
  for (const TCellCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<TComPropCustom> prop = c.make();
    // Taken before the attempt, as text, so the comparison after a refusal does not depend on the
    // class of the property.
    const std::string before = ValueText(*prop);
    const TCellHolder cell = c.cell();
    if (!c.error) {
      prop->SetValueCell(cell.get());
      // A value taken reads back the same through the cell.
      EXPECT_TRUE(SameCell(prop->GetValueCell().get(), cell.get()));
      continue;
    }
    EXPECT_THROW_MSG(prop->SetValueCell(cell.get()), Exception, c.error);
    // The check has to come before the assignment in a setter: a half-applied value would show
    // here.
    EXPECT_EQ(ValueText(*prop), before);
  }
}

// Null is a legal cell for these four classes and resets the value, unlike for alignment and
// image, which refuse it. Each property first gets another value, so that the reset can be seen.
TEST(TypedPropCells, MissingCellsReadAsFalseZeroOrEmpty) {
  TCPropBoolean flag("U", "C");
  flag.SetValue(true);
  flag.SetValueCell(nullptr);
  EXPECT_FALSE(flag.Value());
  TCPropInteger integer("U", "C");
  integer.SetValue(5);
  integer.SetValueCell(nullptr);
  EXPECT_EQ(integer.Value(), 0);
  TCPropColor color("U", "C");
  color.SetValue(0xFF);
  color.SetValueCell(nullptr);
  EXPECT_EQ(color.Value(), 0);
  TCPropString text("U", "C");
  text.SetValue("x");
  text.SetValueCell(nullptr);
  EXPECT_TEXT_EQ(text.Value(), "");
  // True is stored as -1; an image property without a picture gives no cell.
  flag.SetValue(true);
  const TCellHolder stored = flag.GetValueCell();
  // Guards the memcpy below, which reads four bytes from the cell.
  ASSERT_EQ(CellDataSize(stored.get()), 4u);
  std::int32_t raw = 0;
  // Copies the bytes out instead of casting the pointer, since the cell's data need not be aligned
  // for an integer.
  std::memcpy(&raw, CellData(stored.get()), 4);
  EXPECT_EQ(raw, -1);
  EXPECT_EQ(TCPropImage("U", "C").GetValueCell(), nullptr);
}

TEST(TypedPropCells, DefaultIconsAndFrameStyleItems) {
  EXPECT_EQ(TCPropString("U", "C").Icon(), "caption");
  // An icon passed to the constructor takes the place of the class's default.
  EXPECT_EQ(TCPropString("U", "C", "mine").Icon(), "mine");
  EXPECT_EQ(TCPropTextAlign("U", "C").Icon(), "");
  EXPECT_EQ(TCPropTextFont("U", "C").Icon(), "types\\font");
  EXPECT_EQ(TCPropFontSize("U", "C").Icon(), "prop_font_size");
  EXPECT_EQ(TCPropInteger("U", "C").Icon(), "types\\NUMBERS 41");
  EXPECT_EQ(TCPropEnum("U", "C").Icon(), "types\\NUMBERS 41");
  EXPECT_EQ(TCPropColor("U", "C").Icon(), "colors");
  EXPECT_EQ(TCPropImage("U", "C").Icon(), "image");
  TCPropBoolean flag("U", "C", "format-text-bold");
  // For a flag the icon argument becomes the picture of the off state. The picture of the on state
  // is set separately, through OnImage.
  EXPECT_EQ(flag.OffImage, "format-text-bold");
  EXPECT_EQ(flag.OnImage, "");

  TCPropFrameStyle frame("U", "C");
  EXPECT_EQ(frame.Icon(), "line_style");
  ASSERT_EQ(frame.Items().size(), 7u);
  // Seven line styles, 0 to 6, where value, index and the number after "#" in the picture's
  // address are the same.
  for (int style = 0; style <= 6; ++style) {
    EXPECT_EQ(frame.Items()[style].Value, style);
    EXPECT_EQ(frame.Items()[style].Caption, "");
    EXPECT_EQ(frame.Items()[style].ImageAddr, "line_styles#" + std::to_string(style));
  }
  // 0x0105 is 261, outside the seven styles. GetStyle gives 5, the low byte, while the property as
  // an integer accepts the full number.
  frame.SetValue(0x0105);
  EXPECT_EQ(frame.GetStyle(), 5);
  // A property made like another (the virtual constructor) keeps the identity.
  std::unique_ptr<TComPropCustom> like = TComPropCustom::CreateLike(frame);
  // The copy is made through the base class, so the icon and the items show that the real class's
  // constructor ran.
  EXPECT_EQ(like->Icon(), "line_style");
  EXPECT_EQ(dynamic_cast<TCPropFrameStyle&>(*like).Items().size(), 7u);
}

TEST(TypedPropAssign, AnotherClassIsRefusedExceptByTheAlignment) {
  TCPropInteger integer("U", "C");
  TCPropEnum enumeration("U", "C");
  TCPropString text("U", "C");
  // TCPropEnum can be cast to TCPropInteger, yet it is refused here: assignment asks for the same
  // class, not for a compatible one.
  EXPECT_THROW(integer.AssignValue(enumeration), Exception);
  EXPECT_THROW(text.AssignValue(TCPropTextFont("U", "C")), Exception);
  TCPropTextAlign align("U", "C");
  align.SetValue(20);
  align.AssignValue(text);  // ignored
  // Alignment ignores a source of another class instead of throwing, so the value set before has
  // to be unchanged.
  EXPECT_EQ(align.Value(), 20);

  // An enumeration takes the other's items; an image a copy of the other's picture.
  TCPropEnum source("U", "C");
  source.AddItem(3, "Три", "three");
  source.SetValue(3);
  // Gives the target an item of its own first. One item afterwards proves that the source's items
  // replace the list and are not added to it.
  enumeration.AddItem(1, "Один", "");
  enumeration.AssignValue(source);
  ASSERT_EQ(enumeration.Items().size(), 1u);
  EXPECT_TEXT_EQ(enumeration.Items()[0].Caption, "Три");
  EXPECT_EQ(enumeration.Value(), 3);

  TCPropImage picture("U", "C");
  picture.SetImage(TKRImage::CreateFromAddr("res>ok", 1));
  TCPropImage copy("U", "C");
  copy.AssignValue(picture);
  ASSERT_NE(copy.Image(), nullptr);
  // Different objects with equal contents: each property holds its own picture, so changing or
  // dropping one does not touch the other.
  EXPECT_NE(copy.Image(), picture.Image());
  EXPECT_TRUE(SameCell(copy.GetValueCell().get(), picture.GetValueCell().get()));
}

// --- The hook of field tables --------------------------------------------------------------------

TEST(TypedPropHook, FieldFormsMakeTheirTypedProperties) {
  // The strings stand in the order UID, category and caption, the same order that the Property
  // calls of a field table use.
  const comprops::TPropIdentityText id{"0123456789ABCDEF0123456789ABCDEF", "Визуальные", "Имя",
                                       ""};
  struct Case {
    plat::TFieldForm form;
    const char* className;  // nil: none
  };
  // Integer and byte fields share one property class. A rectangle has no typed property, and the
  // hook answers with null instead of an exception.
  const Case cases[] = {{plat::TFieldForm::Integer, "TCPropInteger"},
                        {plat::TFieldForm::Byte, "TCPropInteger"},
                        {plat::TFieldForm::Boolean, "TCPropBoolean"},
                        {plat::TFieldForm::Text, "TCPropString"},
                        {plat::TFieldForm::Rect, nullptr}};
  for (const Case& c : cases) {
    std::unique_ptr<TComPropCustom> prop = MakeTypedPropOfForm(c.form, id);
    if (!c.className) {
      EXPECT_EQ(prop, nullptr);
      continue;
    }
    ASSERT_NE(prop, nullptr) << c.className;
    EXPECT_EQ(std::string(prop->ClassType().ClassName()), c.className);
    EXPECT_EQ(prop->Uid(), id.Uid);
    EXPECT_TEXT_EQ(prop->Category(), id.Category);
    EXPECT_TEXT_EQ(prop->GetCaption(), id.Caption);
  }
}

// --- Editors in a host dialog --------------------------------------------------------------------

class TypedEditorTest : public test::PropHostTest {};

// An object whose field table names three designer properties.
class TFieldThing : public TObject, public plat::TFieldOwner {
 public:
  // Joins each field to a designer property by UID. The lookups by UID in the next test depend on
  // these strings staying equal to theirs.
  KR_FIELDS(TFieldThing, plat::TFieldOwner,
            plat::IntegerField<&TFieldThing::Width>("Width")
                .Property({"3333333333333333333333333333333A", "Размер", "Ширина"}),
            plat::BooleanField<&TFieldThing::Visible>("Visible")
                .Property({"3333333333333333333333333333333B", "Общие", "Видимый"}),
            plat::TextField<&TFieldThing::Title>("Title")
                .Property({"3333333333333333333333333333333C", "Общие", "Заголовок"}))
  std::int32_t Width = 40;
  bool Visible = true;
  std::string Title = "Окно";
};

TEST_F(TypedEditorTest, FieldTablesOfferTheDesignersTypedProperties) {
  TFieldThing thing;
  // With the field table adapter as the one registered class, every property found below must come
  // from KR_FIELDS.
  TClassList classes(&comprops::TComPropAdapter::ClassInfo());
  classes.RegisterClass(&comprops::TFieldTablePropAdapter::ClassInfo());
  // Declared before the list, so it is destroyed after it and whatever it keeps for the properties
  // is still there when they go.
  comprops::TAdapterKeeper keeper;
  std::unique_ptr<comprops::TPropList> list = comprops::BuildEntityProps(&thing, classes, keeper);
  ASSERT_EQ(list->Count(), 3);
  auto* width = dynamic_cast<TCPropInteger*>(list->FindProp("3333333333333333333333333333333A"));
  auto* visible = dynamic_cast<TCPropBoolean*>(list->FindProp("3333333333333333333333333333333B"));
  auto* title = dynamic_cast<TCPropString*>(list->FindProp("3333333333333333333333333333333C"));
  ASSERT_TRUE(width && visible && title);
  // Finding the properties does not fill them; the checks below come after ReadValue has brought
  // the object's fields into them.
  for (int i = 0; i < list->Count(); ++i) list->GetPropAt(i)->ReadValue();
  EXPECT_EQ(width->Value(), 40);
  EXPECT_TRUE(visible->Value());
  EXPECT_TEXT_EQ(title->Value(), "Окно");

  // An edit in a list editor reaches the object.
  auto* editor = dynamic_cast<TStringListEditor*>(ListEditorOf(*title));
  ASSERT_NE(editor, nullptr);
  TypeInto(editor->Edit(), "Карточка", plat::VK_RETURN);
  // Checks the object's field and not the property, so the whole way from the typed text through
  // the property to TFieldThing is covered.
  EXPECT_TEXT_EQ(thing.Title, "Карточка");
  auto* check = dynamic_cast<TBooleanListEditor*>(ListEditorOf(*visible));
  ASSERT_NE(check, nullptr);
  Click(check->CheckBox());
  // The field starts as true, so one click on the check box has to turn it off.
  EXPECT_FALSE(thing.Visible);
}

// Editors are filled by setting their controls, which can fire the same change events as a user.
// Neither making the editors, nor a new value, nor switching the property off and on may come back
// as a write.
TEST_F(TypedEditorTest, ShowingNeverWritesBack) {
  struct Case {
    const char* label;
    std::function<std::unique_ptr<TComPropCustom>()> make;
    // The static_cast in each row is valid because make in the same row decides the class.
    std::function<void(TComPropCustom&)> change;
  };
  const Case cases[] = {
      {"text", [] { return std::make_unique<TCPropString>("U", "C"); },
       [](TComPropCustom& p) { static_cast<TCPropString&>(p).SetValue("новый"); }},
      {"alignment", [] { return std::make_unique<TCPropTextAlign>("U", "C"); },
       [](TComPropCustom& p) { static_cast<TCPropTextAlign&>(p).SetValue(36); }},
      {"flag", [] { return std::make_unique<TCPropBoolean>("U", "C"); },
       [](TComPropCustom& p) { static_cast<TCPropBoolean&>(p).SetValue(true); }},
      {"font size", [] { return std::make_unique<TCPropFontSize>("U", "C"); },
       [](TComPropCustom& p) { static_cast<TCPropFontSize&>(p).SetValue(14); }},
      {"integer", [] { return std::make_unique<TCPropInteger>("U", "C"); },
       [](TComPropCustom& p) { static_cast<TCPropInteger&>(p).SetValue(-12); }},
      {"frame style", [] { return std::make_unique<TCPropFrameStyle>("U", "C"); },
       [](TComPropCustom& p) { static_cast<TCPropFrameStyle&>(p).SetStyle(4); }},
      {"image", [] { return std::make_unique<TCPropImage>("U", "C"); },
       [](TComPropCustom& p) {
         static_cast<TCPropImage&>(p).SetImage(TKRImage::CreateFromAddr("res>ok", 1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<TComPropCustom> prop = c.make();
    TWriteCounter writes(*prop);
    ListEditorOf(*prop);
    BarEditorOf(*prop);
    c.change(*prop);
    // Disabling empties or resets some of the tools and enabling fills them again, so both ways
    // are potential sources of a false write.
    prop->SetEnabled(false);
    prop->SetEnabled(true);
    Run();
    EXPECT_EQ(writes.Count, 0);
  }
}

TEST_F(TypedEditorTest, TextEditorsWriteAcceptedEditsOnly) {
  // Each editor on a property of its own, as the property list and a tool bar edit copies of
  // their own: leaving one edit for the next does not end an edit of the other's property.
  TCPropString listProp("U", "C", "", "Текст");
  TCPropString barProp("U", "C", "", "Текст");
  listProp.SetValue("старый");
  barProp.SetValue("старый");
  TWriteCounter listWrites(listProp);
  TWriteCounter barWrites(barProp);
  auto* list = dynamic_cast<TStringListEditor*>(ListEditorOf(listProp));
  auto* bar = dynamic_cast<TStringTBEditor*>(BarEditorOf(barProp));
  ASSERT_TRUE(list && bar);
  EXPECT_EQ(list->Edit()->Height(), 21);
  EXPECT_TEXT_EQ(bar->Edit()->Hint(), "Текст компонента");
  EXPECT_EQ(bar->GetControl()->Width(), 200);

  // The rows run in order on the same two properties, so each expected value builds on the rows
  // before it.
  struct Case {
    const char* label;
    bool toolBar;
    const char* typed;  // nil: nothing typed
    std::uint16_t endKey;
    // The number of writes this row adds, not the running total; the loop subtracts the count
    // taken before.
    int writes;
    const char* value;
  };
  // The editors differ on an unchanged text: Enter in the list's field writes nothing, while Enter
  // in the tool writes the same text again. Esc drops the typed text in both.
  const Case cases[] = {
      {"list: Esc writes nothing", false, "забыто", plat::VK_ESCAPE, 0, "старый"},
      {"list: Enter on the unchanged text writes nothing", false, nullptr, plat::VK_RETURN, 0,
       "старый"},
      {"list: Enter writes the new text", false, "новый", plat::VK_RETURN, 1, "новый"},
      {"tool: Enter on the unchanged text writes it again", true, nullptr, plat::VK_RETURN, 1,
       "старый"},
      {"tool: Esc writes nothing", true, "забыто", plat::VK_ESCAPE, 0, "старый"},
      {"tool: Enter writes the new text", true, "последний", plat::VK_RETURN, 1, "последний"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Edit, property and counter are chosen by the same flag and have to stay together, as each
    // editor has a property of its own here.
    TKREdit* edit = c.toolBar ? bar->Edit() : list->Edit();
    TCPropString& prop = c.toolBar ? barProp : listProp;
    TWriteCounter& writes = c.toolBar ? barWrites : listWrites;
    const int before = writes.Count;
    edit->SetFocus();
    Run();
    // A null pointer means that Enter is pressed on the text as it stands, without any typing.
    if (c.typed) {
      Backend->TypeText(Utf8(c.typed));
      Run();
    }
    Key(c.endKey);
    EXPECT_EQ(writes.Count - before, c.writes);
    EXPECT_TEXT_EQ(prop.Value(), c.value);
    // Out of the edit again before the next case.
    Host->ButtonOk->SetFocus();
    // The focus leaves the edit after each row so that the next SetFocus is a real entry into the
    // field. For the list this exit must not add a write either, since the next row counts from
    // its own start.
    Run();
  }
  // Leaving the list's field accepts a changed text.
  const int before = listWrites.Count;
  list->Edit()->SetFocus();
  Run();
  Backend->TypeText(Utf8("третий"));
  Run();
  // Moving the focus away ends the edit without a key, and that counts as accepting the text,
  // unlike Esc.
  Host->ButtonOk->SetFocus();
  Run();
  EXPECT_EQ(listWrites.Count - before, 1);
  EXPECT_TEXT_EQ(listProp.Value(), "третий");

  // A disabled property empties and disables the tool's edit.
  barProp.SetEnabled(false);
  EXPECT_TEXT_EQ(bar->Edit()->Text().Text(), "");
  EXPECT_FALSE(bar->Edit()->GetEnabled());
  // The tool's text is filled from the property again. The emptied edit was a matter of display
  // and did not change the stored "последний".
  barProp.SetEnabled(true);
  EXPECT_TEXT_EQ(bar->Edit()->Text().Text(), "последний");
}

// Unlike the test before, both editors share one property, so a write by one has to refresh the
// other.
TEST_F(TypedEditorTest, AnEditorsWriteShowsInTheOtherEditorsOfItsProperty) {
  // A row of the property list and a tool on a tool bar over one property.
  TCPropString prop("U", "C", "", "Текст");
  prop.SetValue("старый");
  TWriteCounter writes(prop);
  auto* list = dynamic_cast<TStringListEditor*>(ListEditorOf(prop));
  auto* bar = dynamic_cast<TStringTBEditor*>(BarEditorOf(prop));
  ASSERT_TRUE(list && bar);
  bar->ShowValue();
  struct Case {
    const char* label;
    bool toolBar;  // the tool writes, else the row
    const char* typed;
  };
  const Case cases[] = {{"the tool writes, the row shows it", true, "новый"},
                        {"the row writes, the tool shows it", false, "последний"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TKREdit* writer = c.toolBar ? bar->Edit() : list->Edit();
    // The editor that does not take part in the typing; its text can change only by way of the
    // property.
    TKREdit* other = c.toolBar ? list->Edit() : bar->Edit();
    const int before = writes.Count;
    writer->SetFocus();
    Run();
    Backend->TypeText(Utf8(c.typed));
    Run();
    Key(plat::VK_RETURN);
    // Exactly one: refreshing the other editor must not make it write in turn, or the two would
    // answer each other.
    EXPECT_EQ(writes.Count - before, 1);
    EXPECT_TEXT_EQ(prop.Value(), c.typed);
    EXPECT_TEXT_EQ(other->Text().Text(), c.typed);
    EXPECT_TEXT_EQ(writer->Text().Text(), c.typed);
    Host->ButtonOk->SetFocus();
    Run();
  }
}

TEST_F(TypedEditorTest, ChoosingAPositionStoresItsStyleAlone) {
  TCPropTextAlign prop("U", "C");
  prop.SetValue(tsWordWrap | tsShadow | tsVertAlignTop | tsHorizAlignLeft);
  TWriteCounter writes(prop);
  auto* list = dynamic_cast<TTextAlignListEditor*>(ListEditorOf(prop));
  ASSERT_NE(list, nullptr);
  // The item data is the position plus one, so top left, position 0, is selected as 1 despite the
  // word wrap and shadow bits.
  EXPECT_EQ(list->Combo()->GetSelectedData(), 1);
  EXPECT_EQ(list->Combo()->GetItems()->Count(), 9);
  Choose(list->Combo(), 8);  // position 7
  EXPECT_EQ(writes.Count, 1);
  // Bottom centre, 4 + 16 = 20. Picking a position replaces the whole style word, so word wrap and
  // shadow are lost from this property's value.
  EXPECT_EQ(prop.Value(), 20);
}

TEST_F(TypedEditorTest, FlagEditorsFollowTheirControls) {
  // The leading "%03 " of the caption is left out of the hint, which is made of the bare caption
  // and the state.
  TCPropBoolean prop("U", "C", "format-text-bold", "%03 Жирный");
  prop.OnImage = "format-text-bold:::::ok";
  TWriteCounter writes(prop);
  auto* list = dynamic_cast<TBooleanListEditor*>(ListEditorOf(prop));
  auto* bar = dynamic_cast<TBooleanTBEditor*>(BarEditorOf(prop));
  ASSERT_TRUE(list && bar);
  EXPECT_TEXT_EQ(list->CheckBox()->Text().Text(), " ");
  EXPECT_EQ(bar->Button()->Width(), TDockToolbar::SizeOfKind(0));
  EXPECT_EQ(bar->Button()->Image().ImageAddr(), "format-text-bold");
  EXPECT_TEXT_EQ(bar->Button()->Hint(), "Жирный: Выключено");

  Click(list->CheckBox());
  EXPECT_EQ(writes.Count, 1);
  EXPECT_TRUE(prop.Value());
  EXPECT_TRUE(bar->Button()->Down());  // the write shows in the property's other editor
  // The button is already down from the check box's write, so this click turns the flag off. If
  // the button had not followed, the click would write true again.
  Click(bar->Button());
  EXPECT_EQ(writes.Count, 2);
  EXPECT_FALSE(prop.Value());
  Click(bar->Button());
  EXPECT_EQ(writes.Count, 3);
  EXPECT_TRUE(prop.Value());
  EXPECT_TRUE(bar->Button()->Down());
  EXPECT_EQ(bar->Button()->Image().ImageAddr(), "format-text-bold:::::ok");
  EXPECT_TEXT_EQ(bar->Button()->Hint(), "Жирный: Включено");

  // Without images the tool shows "res>ok"; a disabled property disables the tool.
  TCPropBoolean bare("U2", "C");
  // Removes the picture of the off state so that the tool has to fall back on its built-in one.
  bare.OffImage.clear();
  auto* bareBar = dynamic_cast<TBooleanTBEditor*>(BarEditorOf(bare));
  ASSERT_NE(bareBar, nullptr);
  EXPECT_EQ(bareBar->Button()->Image().ImageAddr(), "res>ok");
  bare.SetEnabled(false);
  EXPECT_FALSE(bareBar->Button()->GetEnabled());
}

// The rows run on one combo in order: the 17 written by the first is what the refused texts fall
// back to.
TEST_F(TypedEditorTest, FontSizeToolTakesTypedIntegersOnly) {
  TCPropFontSize prop("U", "C");
  prop.SetValue(12);
  TWriteCounter writes(prop);
  auto* bar = dynamic_cast<TFontSizeTBEditor*>(BarEditorOf(prop));
  ASSERT_NE(bar, nullptr);
  TKRComboBox* combo = bar->Combo();
  EXPECT_EQ(combo->GetItems()->Count(), 29);
  EXPECT_TEXT_EQ(combo->Hint(), "Размер шрифта");
  EXPECT_TEXT_EQ(combo->GetText(), "12");

  struct Case {
    const char* label;
    const char* typed;
    int writes;
    std::int32_t value;
    const char* shown;
  };
  // A text that is not a number writes nothing and the current size is shown again, while a valid
  // size is written even when it equals the current one.
  const Case cases[] = {
      {"a size", "17", 1, 17, "17"},
      {"not a number: the current size again", "крупный", 0, 17, "17"},
      {"an empty text", "", 0, 17, "17"},
      {"the same size is written again", "17", 1, 17, "17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int before = writes.Count;
    combo->SetFocus();
    Run();
    // Empties the field first. Otherwise the row that types nothing would press Enter on the old
    // size and count as a write.
    combo->Text().SelectAll();
    Backend->Key(plat::VK_DELETE);
    Run();
    TypeInto(combo, c.typed, plat::VK_RETURN);
    // Compares the difference, so a refused row has to add exactly nothing to the writes of the
    // rows before.
    EXPECT_EQ(writes.Count - before, c.writes);
    EXPECT_EQ(prop.Value(), c.value);
    EXPECT_TEXT_EQ(combo->GetText(), c.shown);
    Host->ButtonOk->SetFocus();
    Run();
  }
  // A size picked from the list.
  Choose(combo, 48);
  EXPECT_EQ(prop.Value(), 48);
}

TEST_F(TypedEditorTest, IntegerEditorsWriteTheSpinValue) {
  TCPropInteger prop("U", "C");
  prop.SetValue(-5);
  TWriteCounter writes(prop);
  auto* list = dynamic_cast<TIntegerListEditor*>(ListEditorOf(prop));
  auto* bar = dynamic_cast<TIntegerTBEditor*>(BarEditorOf(prop));
  ASSERT_TRUE(list && bar);
  EXPECT_EQ(list->Spin()->Value(), -5);
  EXPECT_EQ(bar->GetControl()->Width(), 100);
  // One step of the spin button from -5 gives -4 and is one write, which also shows that negative
  // values pass through the editor.
  Click(list->Spin()->UpButton());
  EXPECT_EQ(writes.Count, 1);
  EXPECT_EQ(prop.Value(), -4);
  // Typing changes the spin value as it goes: each change is written.
  TypeInto(bar->Spin()->Edit(), "250", plat::VK_RETURN);
  EXPECT_EQ(prop.Value(), 250);
  // No exact number here: typing "250" passes through intermediate values that are written as
  // well, so the count depends on the keystrokes.
  EXPECT_GT(writes.Count, 1);
  prop.SetEnabled(false);
  EXPECT_FALSE(bar->Spin()->GetEnabled());
}

TEST_F(TypedEditorTest, EnumerationToolWithoutItemsOrWithAnUnmatchedValue) {
  TCPropEnum empty("U", "C");
  auto* emptyBar = dynamic_cast<TEnumTBEditor*>(BarEditorOf(empty));
  ASSERT_NE(emptyBar, nullptr);
  EXPECT_EQ(emptyBar->Combo()->GetItems()->Count(), 0);

  TCPropEnum prop("U2", "C");
  // Values unlike the indexes 0 and 1, so a tool that mixed up an item's index with its value
  // would fail below.
  prop.AddItem(10, "Десять", "");
  prop.AddItem(20, "Двадцать", "");
  prop.SetValue(20);
  TWriteCounter writes(prop);
  auto* bar = dynamic_cast<TEnumTBEditor*>(BarEditorOf(prop));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Combo()->GetItems()->Count(), 2);
  EXPECT_TEXT_EQ(bar->Combo()->GetText(), "Двадцать");
  // The property takes the value without complaint. The tool has nothing to show for it and keeps
  // the last matching item, without writing that item back.
  prop.SetValue(30);  // no item: the tool shows what it showed
  EXPECT_TEXT_EQ(bar->Combo()->GetText(), "Двадцать");
  EXPECT_EQ(writes.Count, 0);
  // The item is chosen by its value 10, which is what the property has to receive.
  Choose(bar->Combo(), 10);
  EXPECT_EQ(writes.Count, 1);
  EXPECT_EQ(prop.Value(), 10);
}

TEST_F(TypedEditorTest, SettersRefreshEditorsOnlyWhenTheValueChanges) {
  // The edit of a bound text editor shows what was last shown: a same-value SetValue leaves a
  // text typed there alone, another value replaces it.
  TCPropString text("U", "C");
  text.SetValue("a");
  auto* list = dynamic_cast<TStringListEditor*>(ListEditorOf(text));
  ASSERT_NE(list, nullptr);
  // Changes the edit's text behind the property's back, as a marker: it survives if the editor is
  // not refreshed and disappears if it is.
  list->Edit()->SetTextSilently("scribbled");
  text.SetValue("a");
  // The property already holds "a", so setting it again does not refresh the editor and the marker
  // stays.
  EXPECT_EQ(list->Edit()->Text().Text(), "scribbled");
  text.SetValue("b");
  EXPECT_EQ(list->Edit()->Text().Text(), "b");

  // The image editor's field is replaced on every SetImage, also by the same nil.
  TCPropImage image("U2", "C");
  auto* field = dynamic_cast<TImageListEditor*>(ListEditorOf(image));
  ASSERT_NE(field, nullptr);
  // Puts a picture into the field without telling the property, whose image is still null.
  field->Field()->Image().SetImageAddr("res>ok");
  image.SetImage(nullptr);
  // SetImage(nullptr) changes nothing in the property, yet it refreshes the field and clears the
  // picture put there. The image setter does not compare with the old value as the text setter
  // does.
  EXPECT_TRUE(field->Field()->Image().IsEmpty());
}

TEST_F(TypedEditorTest, ImageEditorButtonsAndDialog) {
  TCPropImage prop("U", "C");
  prop.SetImage(TKRImage::CreateFromAddr("res>ok", 1));
  TWriteCounter writes(prop);
  auto* editor = dynamic_cast<TImageListEditor*>(ListEditorOf(prop));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Field()->Height(), 21);
  ASSERT_TRUE(editor->ChooseButton() && editor->ClearButton());
  EXPECT_EQ(editor->ChooseButton()->Image().ImageAddr(), "view");
  EXPECT_TEXT_EQ(editor->ChooseButton()->Hint(), "Выбор");
  EXPECT_EQ(editor->ClearButton()->Image().ImageAddr(), "eraser");
  EXPECT_TEXT_EQ(editor->ClearButton()->Hint(), "Очистка");
  EXPECT_FALSE(editor->Field()->Image().IsEmpty());
  // An image has no editor for a tool bar, so the call gives null and a caller must be ready for
  // that.
  EXPECT_EQ(prop.CreateBarEditor(nullptr), nullptr);

  // Cancel changes nothing.
  const TCellHolder before = prop.GetValueCell();
  // Declared outside both steps because the first finds the dialog and the second uses it. The
  // pointer is good only while the dialog is open, so nothing after the click looks through it.
  TImageSelectDialog* seen = nullptr;
  Step([&] { seen = test::ModalFormOf<TImageSelectDialog>(); });
  Step([&] {
    ASSERT_NE(seen, nullptr);
    EXPECT_TEXT_EQ(seen->GetCaption()->Text(), "Редакция картинки");
    Click(seen->ButtonCancel);
  });
  // Both steps are queued by now. The click opens the modal dialog and comes back once the second
  // step has pressed Cancel.
  Click(editor->ChooseButton());
  EXPECT_EQ(writes.Count, 0);
  EXPECT_TRUE(SameCell(prop.GetValueCell().get(), before.get()));

  // OK takes the selector's picture.
  const std::unique_ptr<TKRImage> chosen = TKRImage::CreateFromAddr("res>help", 1);
  // Filled inside the step, while the dialog exists, and compared after it has closed.
  TCellHolder expected;
  Step([&] {
    auto* dialog = test::ModalFormOf<TImageSelectDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->Selector()->SetImage(chosen.get());
    // Saved from the dialog's own image, not from chosen, so the comparison is with what the
    // dialog hands over on OK.
    expected = dialog->GetImage()->SaveToCell();
    Click(dialog->ButtonOk);
  });
  Click(editor->ChooseButton());
  EXPECT_EQ(writes.Count, 1);
  ASSERT_NE(prop.Image(), nullptr);
  // Compares saved contents, as the property need not hold the same image object as the dialog.
  EXPECT_TRUE(SameCell(prop.GetValueCell().get(), expected.get()));
  EXPECT_FALSE(editor->Field()->Image().IsEmpty());
  EXPECT_EQ(test::ModalFormOf<TImageSelectDialog>(), nullptr);

  // "Очистка" drops the picture.
  Click(editor->ClearButton());
  EXPECT_EQ(writes.Count, 2);
  // Clearing is a write like any other and leaves the property with a null image, not with an
  // empty picture object.
  EXPECT_EQ(prop.Image(), nullptr);
  EXPECT_TRUE(editor->Field()->Image().IsEmpty());
}

}  // namespace
}  // namespace kr
