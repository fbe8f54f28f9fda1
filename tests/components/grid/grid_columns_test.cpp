// The grid's columns on the grid fixture's client list (a user's local session): sort icons by
// header clicks, what the text, check and picture columns show in their cells, editing a text cell
// in place (committed before a move, dropped when the modification is cancelled), the check
// column's two Enters, the value search and filter, and copying and pasting a cell.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/design/design_forms.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "data/engine/om_readers.h"
#include "data/facade/om_global.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/utils.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/value_physics.h"
#include "grid_fixture.h"
#include "runtime/omui/image_type.h"
#include "runtime/scenario/entity_tree_record.h"
#include "storage/base/component_saver.h"
#include "platform/engine_services.h"
#include "platform/gui/hooks.h"
#include "platform/gui/keys.h"
#include "storage/base/atom_value_base.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "ui/controls/desktop.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/dialogs.h"
#include "ui/images/image.h"

namespace kr {
namespace grid_columns_test {

using test::TTestDataPart;

// A part whose value is an external atom holding the given bytes (none: an empty value).
class TPicturePart : public TTestDataPart {
 public:
  KR_CLASS(TPicturePart, TTestDataPart)
  using TTestDataPart::TTestDataPart;
  std::vector<std::uint8_t> Bytes;
  std::unique_ptr<TCustomVal> CreateVal() override {
    auto atom = std::make_unique<TAtomExternal>();
    if (!Bytes.empty()) atom->SetBuffer(Bytes.data(), Bytes.size());
    return TAtomVal::CreateAtom(std::move(atom), nullptr);
  }
};

class GridColumnsTest : public test::GridTest {
 protected:
  GridColumnsTest() {
    // The picture type too, for the picture column's values.
    ExtendModel = [base = ExtendModel](TMetaConstructor& constructor) {
      if (base) base(constructor);
      if (!RegisteredImageType(*constructor.GetDeclaration())) {
        TImageTypePlugin().Run(constructor, false);
      }
    };
  }

  void SetUp() override {
    test::GridTest::SetUp();
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
    Control = Ctrl();
    // Columns keep their own widths, so that every header stays where it can be clicked.
    Grid->SetLastColumnAutoSize(false);
    Run();
  }

  // A column of the kind over the part, appended to the grid, its rows read again.
  template <class T>
  T* AddPartColumn(std::unique_ptr<TCustomDataPart> part) {
    auto* column = new T(Form);
    column->SetParentEntity(Grid);
    column->SetDataSource(Grid->DataSource());
    column->SetDataPart(std::move(part));
    column->BuildView();
    column->ShowView();
    column->RefreshView();
    Grid->RefreshView();
    Source->NotifyChanged(false);
    Run();
    return column;
  }
  std::unique_ptr<TDPAttr> Attr(std::int32_t attr) const {
    return TDPAttr::CreateFor(TOMAttrAddr(Model.Client, attr, 0));
  }
  static std::unique_ptr<TTestDataPart> TextPart(TClass holder, const std::string& text) {
    auto part = std::make_unique<TTestDataPart>();
    part->SetValueClass(holder);
    part->HolderClass = holder;
    part->InitialText = text;
    return part;
  }
  TGridCell* Cell(TDGridColumn* column, int row) const {
    return Control->GetCell({column->HeaderColumn()->GetIndex(), row});
  }
  std::string ColumnText(TDGridColumn* column, int row) const {
    TGridCell* cell = Cell(column, row);
    return cell ? cell->GetTextContainer()->Text() : std::string("<no cell>");
  }
  // The row of the client in the grid; -1 when not shown.
  int RowOf(TDGridColumn* nameColumn, const std::string& name) const {
    for (int row = 0; row < Control->RowCount(); ++row) {
      if (ColumnText(nameColumn, row) == name) return row;
    }
    return -1;
  }
  void GoTo(TObjId object) {
    auto address = TOMDObjAddr::CreateByID(object);
    Source->GoToObject(address.get());
    Run();
  }
  static std::string StoredName(TObjId client, std::int32_t nameAttr) {
    TReadBlock block(GlobalTransactionEngine());
    return ReadObjAttrStrByID(client, nameAttr, 0);
  }
  static std::string NoticeTitle() {
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    return notice ? notice->TitlePanel()->Text().Text() : std::string("<no notice>");
  }
  static std::string NoticeText() {
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    return notice ? notice->TextPanel()->Text().Text() : std::string("<no notice>");
  }
  static void DropNotice() {
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) delete notice;
  }
  // Types the text into the focused control and presses Enter.
  void TypeAndEnter(const std::string& text) {
    Backend->TypeText(test::Utf8(text));
    Run();
    Backend->Key(plat::VK_RETURN);
    Run();
  }

  TKRGridCtrl* Control = nullptr;
};

// --- Sorting ---------------------------------------------------------------------------------------

// The first click on a header sorts by its column ascending, the second inverts the list; a click
// on another column makes it the sort key (the list's direction kept) and clears the icon of the
// former one.
TEST_F(GridColumnsTest, HeaderClicksSortAscendingThenInvertedAndAnotherColumnTakesOver) {
  TDGridColumn* name = NameColumn;
  TDGridColumn* active = ActiveColumn;
  ASSERT_TRUE(name->DataPart()->CanSort());
  ASSERT_TRUE(active->DataPart()->CanSort());
  struct TStep {
    TDGridColumn* Clicked;
    std::uint8_t NameState, ActiveState;
    bool Inverted;
  };
  const TStep steps[] = {
      {name, gssAscending, gssNone, false},
      {name, gssInverted, gssNone, true},
      // The list stays inverted: the new sort column shows it so.
      {active, gssNone, gssInverted, true},
      {active, gssNone, gssAscending, false},
  };
  const auto icon = [](TDGridColumn* column) {
    TKRImageContainer* image = column->HeaderColumn()->RightIcons().IconOrNil(0);
    return image && !image->IsEmpty() ? image->ImageAddr() : std::string();
  };
  const auto iconFor = [](std::uint8_t state) {
    return state == gssAscending  ? std::string(kGridSortAscendingImage)
           : state == gssInverted ? std::string(kGridSortInvertedImage)
                                  : std::string();
  };
  int index = 0;
  for (const TStep& step : steps) {
    SCOPED_TRACE(testing::Message() << "click " << ++index);
    ClickNow(Centre(step.Clicked->HeaderColumn()));
    Run();
    EXPECT_EQ(step.NameState, name->SortState());
    EXPECT_EQ(step.ActiveState, active->SortState());
    EXPECT_TEXT_EQ(iconFor(step.NameState), icon(name));
    EXPECT_TEXT_EQ(iconFor(step.ActiveState), icon(active));
    EXPECT_EQ(step.Inverted, Source->GetInvertList());
    EXPECT_TRUE(step.Clicked->DataPart()->IsSortKey());
  }
}

// --- What the cells show ---------------------------------------------------------------------------

// A value that its template cannot format shows "###" on the grid's colour blended with red; an
// editor opened on that row has no template and shows the value as it is.
TEST_F(GridColumnsTest, AnUnformattableValueShowsHashesOnARedBlendAndEditsWithoutTemplate) {
  auto* plain = AddPartColumn<TDGridEdit>(TextPart(&TAtomString::ClassInfo(), "abc"));
  auto* shaped = AddPartColumn<TDGridEdit>(TextPart(&TAtomString::ClassInfo(), "abc"));
  shaped->SetTemplate("|n|999|");
  Source->NotifyChanged(false);
  Run();
  ASSERT_GT(Control->RowCount(), 0);
  const int row = Control->CurrentCell().Y;
  const plat::TColor white = plat::ColorToRGB(Control->ClientPanel()->Color());
  EXPECT_TEXT_EQ("abc", ColumnText(plain, row));
  EXPECT_EQ(0u, static_cast<std::uint32_t>(Cell(plain, row)->Color()));
  EXPECT_FALSE(plain->Unformattable());
  EXPECT_TEXT_EQ(kGridInvalidText, ColumnText(shaped, row));
  EXPECT_EQ(BlendColors(white, plat::clRed, 40), Cell(shaped, row)->Color());
  EXPECT_TRUE(shaped->Unformattable());

  shaped->BeginEdit(ferUser);
  Run();
  ASSERT_NE(nullptr, shaped->Editor());
  EXPECT_EQ("*", shaped->Editor()->Text().DisplayTemplate);
  EXPECT_TEXT_EQ("abc", shaped->Editor()->Text().Text());
}

// HideZeroValue shows an empty value as an empty cell without a template; numbers stand right,
// texts left.
TEST_F(GridColumnsTest, HideZeroValueLeavesEmptyValuesEmptyAndNumbersStandRight) {
  struct TCase {
    const char* Name;
    TClass Holder;
    const char* Value;
    bool Hide;
    const char* Shown;
    const char* Template;
    TTextStyle Align;
  };
  const TCase cases[] = {
      {"a zero shown", &TAtomFloat::ClassInfo(), "0", false, "0", "*", tsHorizAlignRight},
      {"a zero hidden", &TAtomFloat::ClassInfo(), "0", true, "", "*", tsHorizAlignRight},
      {"a number kept", &TAtomFloat::ClassInfo(), "12", true, "12", "*", tsHorizAlignRight},
      {"an empty text hidden", &TAtomString::ClassInfo(), "", true, "", "*", tsHorizAlignLeft},
      {"a text kept", &TAtomString::ClassInfo(), "abc", true, "abc", "|s|*|", tsHorizAlignLeft},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* column = AddPartColumn<TDGridEdit>(TextPart(c.Holder, c.Value));
    if (std::string(c.Template) != "*") column->SetTemplate(c.Template);
    column->SetHideZeroValue(c.Hide);
    Source->NotifyChanged(false);
    Run();
    TGridCell* cell = Cell(column, 0);
    ASSERT_NE(nullptr, cell);
    EXPECT_TEXT_EQ(c.Shown, cell->GetTextContainer()->Text());
    EXPECT_TEXT_EQ(c.Template, cell->GetTextContainer()->DisplayTemplate);
    const TTextStyle style = cell->GetTextContainer()->TextStyle();
    EXPECT_EQ(c.Align, style & (tsHorizAlignLeft | tsHorizAlignCenter | tsHorizAlignRight));
    EXPECT_TRUE(style & tsVertAlignCenter) << "the other style bits stay";
  }
}

// The check column shows the logic value as a check box picture.
TEST_F(GridColumnsTest, TheCheckColumnShowsTheLogicValueAsACheckBox) {
  auto* on = AddPartColumn<TDGridCheck>(TextPart(&TAtomLogic::ClassInfo(), "true"));
  auto* off = AddPartColumn<TDGridCheck>(TextPart(&TAtomLogic::ClassInfo(), "false"));
  EXPECT_TEXT_EQ(kGridCheckOnImage, Cell(on, 0)->GetImageContainer()->ImageAddr());
  EXPECT_TEXT_EQ(kGridCheckOffImage, Cell(off, 0)->GetImageContainer()->ImageAddr());
}

// A picture shows with the column's border; no bytes leave the cell empty; bytes that are no
// picture leave it empty too and write one line to the column kind's log channel.
TEST_F(GridColumnsTest, APictureThatCannotBeLoadedLeavesTheCellEmptyAndIsLogged) {
  TCellHolder good = TKRImage::CreateFromAddr("res>ok", 0)->SaveToCell();
  const auto* goodBytes = reinterpret_cast<const std::uint8_t*>(good.get());
  // What the image field stores: the cell of a one-frame bitmap.
  TCellHolder bitmap = TKRImage::CreateFromAddr("res>ok", 0)->FirstFrame()->SaveBitmapToCell();
  const auto* bitmapBytes = reinterpret_cast<const std::uint8_t*>(bitmap.get());
  TCellHolder number(IntegerToCell(7));
  const auto* numberBytes = reinterpret_cast<const std::uint8_t*>(number.get());
  struct TCase {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    bool Shown;
    bool Logged;
  };
  const TCase cases[] = {
      {"a picture", {goodBytes, goodBytes + CellSize(good.get())}, true, false},
      {"the image field's bitmap", {bitmapBytes, bitmapBytes + CellSize(bitmap.get())}, true,
       false},
      {"a cell that is no picture", {numberBytes, numberBytes + CellSize(number.get())}, false,
       true},
      {"no bytes", {}, false, false},
      {"a damaged picture cell", {0x10, 0, 0, 13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false,
       true},
      {"a cell longer than its bytes", {0xFF, 0, 0, 13, 1, 2}, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t before = Lines(kGridImageLogChannel).size();
    auto part = std::make_unique<TPicturePart>();
    part->Bytes = c.Bytes;
    auto* column = AddPartColumn<TDGridImage>(std::move(part));
    column->SetImageBorder(3);
    Source->NotifyChanged(false);
    Run();
    TGridCell* cell = Cell(column, 0);
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(c.Shown, !cell->GetImageContainer()->IsEmpty());
    if (c.Shown) EXPECT_EQ(3, cell->GetImageContainer()->Border());
    const std::vector<std::string> lines = Lines(kGridImageLogChannel);
    EXPECT_EQ(c.Logged, lines.size() > before);
    for (const std::string& line : lines) EXPECT_TEXT_EQ(kGridImageLoadError, line);
    // The next case counts its own lines only.
    FreeEntity(column);
    Source->NotifyChanged(false);
    Run();
  }
}

// The current cell of a column that edits now gets one button per selected, enabled and visible
// action of its part, in the part's order; other cells, or a grid that edits through forms, none.
TEST_F(GridColumnsTest, TheCurrentCellGetsButtonsForTheOfferedActionsOfThePart) {
  auto part = TextPart(&TAtomString::ClassInfo(), "abc");
  TDPAction* first = part->AddTestAction("first");
  TDPAction* hidden = part->AddTestAction("hidden");
  TDPAction* plain = part->AddTestAction("plain");
  TDPAction* second = part->AddTestAction("second");
  for (TDPAction* action : {first, hidden, second}) action->SetSelected(true);
  auto* column = AddPartColumn<TDGridEdit>(std::move(part));
  const int row = Control->CurrentCell().Y;
  Control->SetCurrentColumn(column->HeaderColumn()->GetIndex());
  for (TDPAction* action : {first, hidden, plain, second}) action->SetVisible(action != hidden);
  TGridCell* current = Cell(column, row);
  ASSERT_NE(nullptr, current);
  column->UpdateRowCell(current);
  ASSERT_EQ(2, current->ButtonCount());
  EXPECT_EQ(first, current->GetButton(0)->Action());
  EXPECT_EQ(second, current->GetButton(1)->Action());

  TGridCell* other = Cell(column, row == 0 ? 1 : 0);
  ASSERT_NE(nullptr, other);
  column->UpdateRowCell(other);
  EXPECT_EQ(0, other->ButtonCount());

  Grid->SetModifyMode(gmmForm);
  column->UpdateRowCell(current);
  EXPECT_EQ(0, current->ButtonCount());
}

// The view of a picture column is offered for the current column only while the picture-view
// hook is there; it shows the current row's picture next to the grid and is the default action.
TEST_F(GridColumnsTest, ThePictureViewGoesThroughItsHookAndIsNotOfferedWithoutIt) {
  TCellHolder good = TKRImage::CreateFromAddr("res>ok", 0)->SaveToCell();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(good.get());
  auto part = std::make_unique<TPicturePart>();
  part->Bytes.assign(bytes, bytes + CellSize(good.get()));
  auto* photo = AddPartColumn<TDGridImage>(std::move(part));
  Control->SetCurrentColumn(photo->HeaderColumn()->GetIndex());

  {
    // The components fill the hook with their own view window; without it nothing is offered.
    TComponentsServices none = plat::ServicePart<TComponentsServices>();
    ASSERT_TRUE(none.ShowImageView);
    none.ShowImageView = nullptr;
    plat::TScopedEngineServices without(plat::EngineServices().With(none));
    Grid->UpdateDefaultAction();
    EXPECT_FALSE(photo->ViewAction()->Visible()) << "no hook";
    EXPECT_NE(photo->ViewAction(), Grid->DefaultAction());
  }

  int shown = 0;
  plat::TRect near;
  TComponentsServices services = plat::ServicePart<TComponentsServices>();
  services.ShowImageView = [&](plat::TObject*, const TKRImage& image, const plat::TRect& rect) {
    ++shown;
    near = rect;
    EXPECT_FALSE(image.IsEmpty());
  };
  plat::TScopedEngineServices installed(plat::EngineServices().With(services));
  Grid->UpdateDefaultAction();
  EXPECT_TRUE(photo->ViewAction()->Visible());
  EXPECT_EQ(photo->ViewAction(), Grid->DefaultAction());
  photo->ViewAction()->Execute();
  EXPECT_EQ(1, shown);
  EXPECT_EQ(Control->GetScreenRect(), near);

  Control->SetCurrentColumn(0);
  Grid->UpdateDefaultAction();
  EXPECT_FALSE(photo->ViewAction()->Visible()) << "another column is current";
}

// --- Editing -------------------------------------------------------------------------------------

// Enter on a check column first stops there (the column arms); the second Enter goes on to the
// next editable column, whose editor opens.
TEST_F(GridColumnsTest, TheFirstEnterStopsOnACheckColumnAndTheSecondGoesOn) {
  TDGridCheck* active = ActiveColumn;
  auto* name = AddPartColumn<TDGridEdit>(Attr(Model.ClientName));
  const int check = active->HeaderColumn()->GetIndex();
  Control->SetCurrentColumn(check);
  Grid->EditCurrentColumn();
  Run();
  EXPECT_TRUE(Source->IsModifying());
  EXPECT_TRUE(active->Armed());
  EXPECT_EQ(check, Control->CurrentCell().X);
  EXPECT_EQ(nullptr, name->Editor());

  Grid->EditCurrentColumn();
  Run();
  EXPECT_FALSE(active->Armed());
  EXPECT_EQ(name->HeaderColumn()->GetIndex(), Control->CurrentCell().X);
  EXPECT_NE(nullptr, name->Editor()) << "the text column's editor opened";
}

// The toggle writes the opposite logic value into the current row.
TEST_F(GridColumnsTest, TheToggleWritesTheOppositeValue) {
  TDGridCheck* active = ActiveColumn;
  GoTo(Model.Petrov);
  const TObjId object = Model.Petrov;
  Control->SetCurrentColumn(active->HeaderColumn()->GetIndex());
  Grid->UpdateDefaultAction();
  EXPECT_EQ(active->ToggleAction(), Grid->DefaultAction());
  for (const bool expected : {true, false}) {
    SCOPED_TRACE(expected);
    active->Toggle();
    Run();
    // The attribute part applies what it wrote itself unless the modification goes on.
    if (Source->IsModifying()) Source->EndModify(true, false);
    Run();
    TReadBlock block(GlobalTransactionEngine());
    EXPECT_EQ(expected, ReadObjAttrBoolByID(object, ClientActive, 0));
  }
}

// A typed text is written when the data source moves to another row; a cancelled modification
// closes the editor without writing.
TEST_F(GridColumnsTest, AnEditCommitsBeforeAMoveAndIsDroppedWhenTheModificationIsCancelled) {
  TDGridEdit* name = NameColumn;
  GoTo(Model.Petrov);
  Control->SetCurrentColumn(0);
  Grid->EditCurrentColumn();
  Run();
  ASSERT_NE(nullptr, name->Editor());
  EXPECT_TEXT_EQ("Петров", name->Editor()->Text().Text());
  Backend->TypeText(test::Utf8("Петрова"));
  Run();
  Source->Move(0, Control->CurrentCell().Y == 0 ? 1 : -1);
  Run();
  EXPECT_EQ(nullptr, name->Editor());
  EXPECT_TEXT_EQ("Петрова", StoredName(Model.Petrov, Model.ClientName));

  GoTo(Model.Ivanov);
  Control->SetCurrentColumn(0);
  Grid->EditCurrentColumn();
  Run();
  ASSERT_NE(nullptr, name->Editor());
  Backend->TypeText(test::Utf8("Сидоренко"));
  Run();
  Source->EndModify(false, false);
  Run();
  EXPECT_EQ(nullptr, name->Editor());
  EXPECT_TEXT_EQ("Иванов", StoredName(Model.Ivanov, Model.ClientName));
}

// Enter on an unchanged text moves on without writing it back: a template that rounds the shown
// text must not round the stored value.
TEST_F(GridColumnsTest, EnterOnAnUntouchedCellWritesNothing) {
  auto part = TextPart(&TAtomFloat::ClassInfo(), "1,25");
  TTestDataPart* raw = part.get();
  auto* number = AddPartColumn<TDGridEdit>(std::move(part));
  number->SetTemplate("|n|9.9|");
  Source->NotifyChanged(false);
  Run();
  number->BeginEdit(ferUser);
  Run();
  ASSERT_NE(nullptr, number->Editor());
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_EQ(nullptr, number->Editor());
  EXPECT_EQ(0, raw->ApplyValueCount);
  EXPECT_TEXT_EQ("1,25", raw->GetValueText());
}

// --- Search and filter ---------------------------------------------------------------------------

// A typed letter opens the search editor of a text column with the letter in it; a check or a
// picture column starts no search.
TEST_F(GridColumnsTest, ATypedLetterOpensTheSearchOfATextColumnOnly) {
  TDGridEdit* name = NameColumn;
  TDGridCheck* active = ActiveColumn;
  auto* photo = AddPartColumn<TDGridImage>(std::make_unique<TPicturePart>());
  EXPECT_FALSE(active->StartSearch());
  EXPECT_FALSE(photo->StartSearch());
  Control->SetCurrentColumn(0);
  ASSERT_TRUE(name->StartSearch());
  ASSERT_NE(nullptr, name->Editor());
  EXPECT_TRUE(name->Searching());
  EXPECT_TEXT_EQ(kGridSearchImage, name->Editor()->Image().ImageAddr());
  Backend->TypeText(test::Utf8("П"));
  Run();
  ASSERT_NE(nullptr, name->Editor());
  EXPECT_TEXT_EQ("П", name->Editor()->Text().Text());
}

// A search that finds nothing says so and leaves no filter; a text with "*" filters the list and
// shows the filter icon and the cancel action; cancelling drops the filter; a plain text moves to
// the matching object.
TEST_F(GridColumnsTest, SearchLocatesFiltersOrSaysNothingWasFoundAndTheFilterCanBeCancelled) {
  TDGridEdit* name = NameColumn;
  Control->SetCurrentColumn(0);
  const auto filterIcon = [&] {
    TKRImageContainer* icon = name->HeaderColumn()->RightIcons().IconOrNil(1);
    return icon && !icon->IsEmpty() ? icon->ImageAddr() : std::string();
  };
  const auto search = [&](const std::string& text) {
    DropNotice();
    ASSERT_TRUE(name->StartSearch());
    ASSERT_NE(nullptr, name->Editor());
    TypeAndEnter(text);
    EXPECT_EQ(nullptr, name->Editor());
    EXPECT_TEXT_EQ(text, name->SearchText());
  };

  search("Кузнецов");
  EXPECT_TEXT_EQ(kGridSearchTitle, NoticeTitle());
  EXPECT_TEXT_EQ(kGridNothingFound, NoticeText());
  EXPECT_FALSE(name->DataPart()->HasFilter());
  EXPECT_TEXT_EQ("", filterIcon());

  search("Пет*");
  EXPECT_TRUE(name->DataPart()->HasFilter());
  EXPECT_TEXT_EQ(kGridFilterImage, filterIcon());
  EXPECT_TRUE(name->CancelFilterAction()->Visible());
  EXPECT_FALSE(name->SearchAction()->Visible());
  EXPECT_EQ(1, Control->RowCount());
  EXPECT_EQ(0, RowOf(name, "Петров"));

  name->CancelFilterAction()->Execute();
  Run();
  EXPECT_FALSE(name->DataPart()->HasFilter());
  EXPECT_TEXT_EQ("", filterIcon());
  EXPECT_TRUE(name->SearchAction()->Visible());
  EXPECT_EQ(test::kGridPageRows, Control->RowCount());

  search("Сидоров");
  Run();
  EXPECT_TEXT_EQ("Сидоров", ColumnText(name, Control->CurrentCell().Y));
  EXPECT_FALSE(name->DataPart()->HasFilter());
}

// A search filter is dropped before the grid creates an object.
TEST_F(GridColumnsTest, CreatingAnObjectDropsTheSearchFilter) {
  TDGridEdit* name = NameColumn;
  Control->SetCurrentColumn(0);
  ASSERT_TRUE(name->StartSearch());
  TypeAndEnter("Ив*");
  ASSERT_TRUE(name->DataPart()->HasFilter());
  Grid->BeforeCreateSignal().Emit();
  Run();
  EXPECT_FALSE(name->DataPart()->HasFilter());
}

// --- Copy and paste ------------------------------------------------------------------------------

// Copying puts the cell's text on the clipboard and shows it (a long one shortened in the
// middle); a current row past the rows raises; pasting types the clipboard into the cell's editor.
TEST_F(GridColumnsTest, ACellCopiesToTheClipboardAndAPasteTypesIntoItsEditor) {
  const std::string longText = std::string(60, 'a') + std::string(60, 'b');
  TDGridEdit* name = NameColumn;
  auto* longColumn = AddPartColumn<TDGridEdit>(TextPart(&TAtomString::ClassInfo(), longText));
  GoTo(Model.Petrov);
  const int row = Control->CurrentCell().Y;

  struct TCase {
    TDGridEdit* Column;
    std::string Copied, Shown;
  };
  const TCase cases[] = {
      {name, "Петров", "Петров"},
      {longColumn, longText, std::string(48, 'a') + "..." + std::string(49, 'b')},
  };
  for (const TCase& c : cases) {
    DropNotice();
    Control->SetCurrentColumn(c.Column->HeaderColumn()->GetIndex());
    Grid->UpdateDefaultAction();
    ASSERT_TRUE(c.Column->CopyAction()->Visible());
    c.Column->CopyAction()->Execute();
    EXPECT_TEXT_EQ(c.Copied, ClipboardText());
    EXPECT_TEXT_EQ(kGridCopiedTitle, NoticeTitle());
    EXPECT_TEXT_EQ(c.Shown, NoticeText());
  }

  // An empty list has no row to copy from.
  CopyTextToClipboard("before");
  ASSERT_FALSE(name->DataPart()->FindText("Щ*"));
  Run();
  ASSERT_EQ(0, Control->RowCount());
  EXPECT_THROW_MSG(name->GetCopyText(), plat::Exception, kGridNoCopyData);
  EXPECT_THROW_MSG(name->CopyCell(), plat::Exception, kGridNoCopyData);
  EXPECT_TEXT_EQ("before", ClipboardText());
  name->CancelFilter();
  Run();
  GoTo(Model.Petrov);

  ASSERT_EQ(row, Control->CurrentCell().Y);
  Control->SetCurrentColumn(0);
  CopyTextToClipboard("Петрушин");
  Grid->UpdateDefaultAction();
  ASSERT_TRUE(name->PasteAction()->Visible());
  name->PasteAction()->Execute();
  Run();
  ASSERT_NE(nullptr, name->Editor());
  EXPECT_TEXT_EQ("Петрушин", name->Editor()->Text().Text());
  Backend->Key(plat::VK_RETURN);
  Run();
  Source->EndModify(true, false);
  Run();
  EXPECT_TEXT_EQ("Петрушин", StoredName(Model.Petrov, Model.ClientName));
}

// --- The class ---------------------------------------------------------------------------------

// The three kinds take the values the grid shows and go only into a grid; the text column's
// record keeps its own settings and its text options.
TEST_F(GridColumnsTest, TheKindsTakeTheirValuesAndTheTextColumnStoresItsOptions) {
  const TDeclaration* decl = GlobalTransactionEngine().CurrentDeclaration();
  ASSERT_NE(nullptr, decl);
  const TType* picture = RegisteredImageType(*decl);
  ASSERT_NE(nullptr, picture);
  struct TCase {
    const char* Name;
    TDPValueType Value;
    bool Edit, Check, Image;
  };
  const TCase cases[] = {
      {"a text", {PhysSingle, &TAtomString::ClassInfo(), nullptr}, true, false, false},
      {"a number", {PhysSingle, &TAtomFloat::ClassInfo(), nullptr}, true, false, false},
      {"a logic value", {PhysSingle, &TAtomLogic::ClassInfo(), nullptr}, false, true, false},
      {"a picture",
       {PhysSingle, &TAtomExternal::ClassInfo(), const_cast<TType*>(picture)},
       false, false, true},
      {"a list of texts", {PhysInnerList, &TAtomString::ClassInfo(), nullptr}, false, false, false},
  };
  const TFieldSample edit = DataFieldSample(&TDGridEdit::ClassInfo());
  const TFieldSample check = DataFieldSample(&TDGridCheck::ClassInfo());
  const TFieldSample image = DataFieldSample(&TDGridImage::ClassInfo());
  ASSERT_TRUE(edit && check && image) << "the kinds are registered field classes";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Edit, edit->AcceptsValueType(c.Value));
    EXPECT_EQ(c.Check, check->AcceptsValueType(c.Value));
    EXPECT_EQ(c.Image, image->AcceptsValueType(c.Value));
  }
  for (TEditableDataFieldCustom* kind : {edit.get(), check.get(), image.get()}) {
    EXPECT_TRUE(kind->CanPlaceIn(Grid));
    EXPECT_FALSE(kind->CanPlaceIn(Form));
  }
  for (TClass kind : {&TDGridEdit::ClassInfo(), &TDGridCheck::ClassInfo(),
                      &TDGridImage::ClassInfo()}) {
    EXPECT_TRUE(ScenarioEntityClassList().Contains(kind)) << kind->ClassName();
  }
}

// The text column's own settings are stored under their names only when set, and its text
// options under "TextOpts" only when changed; a loaded column has them back.
TEST_F(GridColumnsTest, TheTextColumnStoresItsSettingsAndTextOptionsOnlyWhenSet) {
  TDGridEdit* plain = NameColumn;
  auto* set = AddPartColumn<TDGridEdit>(Attr(Model.ClientName));
  set->SetTemplate("|s|@@@|");
  set->SetHideZeroValue(true);
  set->SetDenyAutoSelect(true);
  set->TextOptions().SetMargins({7, 1, 7, 1});
  set->TextOptions().ModifyFlags |= tmfMargins;
  for (TDGridEdit* column : {plain, set}) {
    SCOPED_TRACE(column == set ? "set" : "plain");
    TObjMaker writer(TObjMaker::CreateNew);
    SaveEntity(writer, column, 0);
    writer.EnterChild(2);
    TComponentSaver saver(&writer);
    for (const char* key : {"Template", "HideZeroValue", "DenyAutoSelect", kGridTextOptsKey}) {
      EXPECT_EQ(column == set, saver.ReadValue(key) != nullptr) << key;
    }
    writer.LeaveChild();
    std::uint8_t errors = 0;
    auto* copy = dynamic_cast<TDGridEdit*>(
        LoadEntity(writer, nullptr, errors, 0, Form, nullptr, Session()));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(column->Template(), copy->Template());
    EXPECT_EQ(column->HideZeroValue(), copy->HideZeroValue());
    EXPECT_EQ(column->DenyAutoSelect(), copy->DenyAutoSelect());
    EXPECT_EQ(column->TextOptions().Margins().Left, copy->TextOptions().Margins().Left);
    FreeEntity(copy);
  }
}

}  // namespace grid_columns_test
}  // namespace kr
