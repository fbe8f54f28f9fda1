// Report sheets, panels, decorations and tables in a running client: what each panel kind gives
// its control, the item kinds up the tree, decorations moved by their switches while panels and
// tables stay, the sheet size from a text, the table's caption and its header and footer panel,
// the sheet's selection, and a sheet stored and loaded with everything on it.
#include "reporting/page/report_sheet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/values/atom_values.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "reporting/page/report_prop_panels.h"
#include "reporting_fixture.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "ui/controls/text_container.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"

namespace kr {
namespace report_sheet_test {

using test::TTestDataPart;

// Fixture with one built report sheet per test. The Add helpers grow a tree of entities under it,
// and each parent owns what is added to it, so freeing the sheet in TearDown also frees the
// panels, tables and decorations a test leaves behind.
class ReportSheetTest : public test::ReportingClientTest {
 protected:
  // A fatal failure in the base SetUp merely returns from that function, so it is tested for here
  // before the session is used. Sheet then stays null, and TearDown skips it.
  void SetUp() override {
    ReportingClientTest::SetUp();
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
    Sheet = NewSheet();
  }
  // The sheet works with the client's session, so it has to go before the base class takes the
  // client down.
  void TearDown() override {
    if (Sheet) FreeEntity(Sheet);
    Sheet = nullptr;
    ReportingClientTest::TearDown();
  }

  // The session is given before BuildView. The caller owns the returned sheet and must release it
  // with FreeEntity; SetUp keeps it in Sheet for TearDown.
  TReportPage* NewSheet() {
    auto* sheet = new TReportPage();
    sheet->SetSession(Session());
    sheet->BuildView();
    return sheet;
  }
  // An entity of the class under the parent (which owns it), its view built after the setup.
  template <class T>
  T* Add(TCustomScenarioEntity* parent, const std::function<void(T*)>& setup = nullptr) {
    // The order matters: the entity gets its parent first, then the setup sets its kind, and
    // BuildView comes last because the control it makes depends on both. In the setup the view is
    // not built yet, so the setup may touch the entity's own properties but not its control.
    // Without a setup the class's defaults stand.
    auto* entity = new T(parent);
    entity->SetParentEntity(parent);
    if (setup) setup(entity);
    entity->BuildView();
    return entity;
  }
  TReportPanel* AddPanel(TCustomScenarioEntity* parent, TReportPanelType kind) {
    return Add<TReportPanel>(parent, [kind](TReportPanel* p) { p->SetPanelType(kind); });
  }
  TReportDecor* AddDecor(TCustomScenarioEntity* parent, TDecorType type) {
    return Add<TReportDecor>(parent, [type](TReportDecor* d) { d->SetDecorType(type); });
  }
  // A table in a main panel of the sheet, with a data row.
  TReportTable* AddTable(TReportPanel** row = nullptr) {
    // Each call makes a main panel of its own, which a test reaches through the table's
    // ParentEntity(). The data row is already a child of the table, so child counts in the tests
    // start from one.
    TReportPanel* main = AddPanel(Sheet, rptMain);
    auto* table = Add<TReportTable>(main);
    TReportPanel* line = AddPanel(table, rptLine);
    if (row) *row = line;
    return table;
  }
  // Gives a switch a value by plugging in a data part with the text as its initial value. The
  // property takes ownership; the raw pointer is taken before the move and is good while the
  // property keeps that receiver. The explicit notification makes the entity react at once, so
  // callers can check the result without Run().
  static TTestDataPart* Bind(TDPProp* prop, TClass holder, const std::string& text) {
    auto part = std::make_unique<TTestDataPart>();
    part->HolderClass = holder;
    part->InitialText = text;
    TTestDataPart* raw = part.get();
    prop->SetReceiver(std::move(part));
    raw->NotifyValueChanged();
    return raw;
  }

  TReportPage* Sheet = nullptr;
};

// Builds each kind on an empty sheet and compares the control with a table of expected settings.
// rptNone has no settings, so its row holds the control's starting values: edge mask 15, height
// 100. The three aligned kinds, header, footer and data row, are the ones that drop to 50.
TEST_F(ReportSheetTest, EachPanelKindGivesItsControlItsCaptionEdgesPrintingAlignAndHeight) {
  struct TCase {
    TReportPanelType Kind;
    const char* Caption;
    std::uint8_t Edges;
    bool MultiPrint;
    std::uint8_t Align;
    std::int32_t Height;
  };
  // A panel control starts 100 units high, without alignment, all edges sizable.
  const TCase cases[] = {
      {rptNone, "", 15, false, 0, 100},
      {rptTopRunTitle, "Верхний колонтитул", 8, true, 0, 100},
      {rptBottomRunTitle, "Нижний колонтитул", 2, true, 0, 100},
      {rptHeader, "Заголовок", 8, false, 1, 50},
      {rptMain, "Основная панель", 8, false, 0, 100},
      {rptFooter, "Подвал", 2, false, 3, 50},
      {rptLine, "Строка данных", 0, false, 2, 50},
      {rptFirstFooter, "Подвал на первой странице", 8, false, 0, 100},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Kind));
    TReportPanel* entity = AddPanel(Sheet, c.Kind);
    TKRReportPanel* panel = entity->Panel();
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ(static_cast<TObject*>(panel), entity->GetControl());
    // The link works both ways: the entity knows its control, and the control leads back to the
    // entity.
    EXPECT_EQ(entity, TCustomScenarioEntity::FindByControl(panel));
    EXPECT_EQ(c.Kind, panel->PanelType());
    EXPECT_EQ(static_cast<TObject*>(Sheet->Sheet()), panel->ParentObject());
    EXPECT_TEXT_EQ(c.Caption, panel->PanelCaption);
    EXPECT_EQ(c.Edges, panel->SizableSides());
    EXPECT_EQ(c.MultiPrint, panel->MultiPrint);
    EXPECT_EQ(c.Align, panel->Align());
    EXPECT_EQ(c.Height, panel->Bounds().Height());
    // Freeing the entity must take its control off the sheet too, which leaves the next case an
    // empty sheet.
    FreeEntity(entity);
    EXPECT_EQ(0, Sheet->Sheet()->GetItemCount());
  }
  // The settings table answers nothing outside the kinds.
  EXPECT_EQ(nullptr, ReportPanelSettings(rptNone));
  EXPECT_EQ(nullptr, ReportPanelSettings(8));
}

// The kind is inherited from the surroundings: parts on the sheet or in a table's header and
// footer get 2, while a data row and whatever lies in it get 3. The label inside a plain panel in
// the row shows that this reaches through more than one level. The table itself answers 0.
TEST_F(ReportSheetTest, ItemKindsFollowTheSheetExceptInADataRow) {
  EXPECT_EQ(3, Sheet->GetContainerKind());
  TReportPanel* row = nullptr;
  TReportTable* table = AddTable(&row);
  // The cast holds because AddTable puts its table into a TReportPanel.
  auto* main = static_cast<TReportPanel*>(table->ParentEntity());
  TReportPanel* header = AddPanel(table, rptHeader);
  TReportPanel* footer = AddPanel(table, rptFooter);
  TReportPanel* inRow = AddPanel(row, rptNone);
  struct TCase {
    const char* Name;
    TCustomScenarioEntity* Entity;
    int Kind;
  };
  // Filling this array also creates the decorations, so they exist before the loop asks for a
  // kind. Their parents own them.
  const TCase cases[] = {
      {"sheet", Sheet, 2},
      {"main panel", main, 2},
      {"table", table, 0},
      {"table header", header, 2},
      {"table footer", footer, 2},
      {"data row", row, 3},
      {"label in the data row", AddDecor(row, dtText), 3},
      {"frame in the header", AddDecor(header, dtFrame), 2},
      {"plain panel in the data row", inRow, 3},
      {"label in a panel in the data row", AddDecor(inRow, dtText), 3},
      {"label in the main panel", AddDecor(main, dtText), 2},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Kind, c.Entity->GetItemKind()) << c.Name;
  // Each part lies inside the control of its parent entity.
  EXPECT_EQ(static_cast<TObject*>(table->Panel()), header->Panel()->ParentObject());
  EXPECT_EQ(static_cast<TObject*>(main->Panel()), table->Panel()->ParentObject());
  // Row, header and footer make three. The plain panel and the decorations sit deeper, inside
  // those parts, and do not count.
  EXPECT_EQ(3, table->Panel()->GetChildCount());
}

// The cases build on each other: each moves one edge and expects the other three where the
// previous case left them. An edge moves without dragging the opposite one, so after the left edge
// goes to 13 the frame is 187 wide, no longer 200.
TEST_F(ReportSheetTest, DecorationSwitchesMoveTheirEdgesWhilePanelsAndTablesStay) {
  TReportPanel* main = AddPanel(Sheet, rptMain);
  TReportDecor* frame = AddDecor(main, dtFrame);
  ASSERT_EQ((plat::TRect{0, 0, 200, 200}), frame->Label()->Bounds());
  struct TCase {
    const char* Name;
    // A pointer to the getter lets a case name its switch; it is called on the frame in the loop.
    // TReportItem declares the getters, so the same ones serve panels and tables below.
    TDPProp* (TReportItem::*Prop)() const;
    const char* Value;
    plat::TRect Expected;  // after the cases before it
  };
  // Fractions round to the nearest unit: 12,6 gives 13, 20,4 gives 20 and -3,4 gives -3. The
  // numbers of thirteen digits are held at plus or minus kReportCoordLimit.
  const TCase cases[] = {
      {"left, rounded up", &TReportItem::LeftProp, "12,6", {13, 0, 200, 200}},
      {"top, rounded down", &TReportItem::TopProp, "20,4", {13, 20, 200, 200}},
      {"right", &TReportItem::RightProp, "300", {13, 20, 300, 200}},
      {"bottom", &TReportItem::BottomProp, "150", {13, 20, 300, 150}},
      {"a negative left", &TReportItem::LeftProp, "-3,4", {-3, 20, 300, 150}},
      {"beyond the coordinates, held at the bound", &TReportItem::RightProp, "1000000000000",
       {-3, 20, kReportCoordLimit, 150}},
      {"below them", &TReportItem::TopProp, "-1000000000000",
       {-3, -kReportCoordLimit, kReportCoordLimit, 150}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bind((frame->*c.Prop)(), &TAtomFloat::ClassInfo(), c.Value);
    EXPECT_EQ(c.Expected, frame->Label()->Bounds());
  }
  // Visibility is the printable flag; a switch without a value prints.
  EXPECT_TRUE(frame->Label()->Printable());
  Bind(frame->VisibleProp(), &TAtomLogic::ClassInfo(), "false");
  EXPECT_FALSE(frame->Label()->Printable());
  // With the receiver gone there is no data part left to announce a change, so PropChanged is
  // called by hand to make the frame read its switch again.
  frame->VisibleProp()->SetReceiver(nullptr);
  frame->PropChanged(frame->VisibleProp());
  EXPECT_TRUE(frame->Label()->Printable());

  // Panels and tables keep their place whatever their switches say.
  TReportTable* table = AddTable();
  // One panel and one table go through the same steps. Had they followed their switches, the four
  // edges at 7 would have collapsed them to an empty rectangle, so the comparison with the earlier
  // bounds would catch it.
  for (TReportItem* item : {static_cast<TReportItem*>(main), static_cast<TReportItem*>(table)}) {
    const plat::TRect before = dynamic_cast<TKRReportItem*>(item->GetControl())->Bounds();
    for (TDPProp* prop :
         {item->LeftProp(), item->TopProp(), item->RightProp(), item->BottomProp()}) {
      Bind(prop, &TAtomFloat::ClassInfo(), "7");
    }
    // The same value took the printable flag off the frame above; here the flag has to stay.
    Bind(item->VisibleProp(), &TAtomLogic::ClassInfo(), "false");
    const auto* control = dynamic_cast<TKRReportItem*>(item->GetControl());
    EXPECT_EQ(before, control->Bounds()) << item->ClassType().ClassName();
    EXPECT_TRUE(control->Printable());
  }
}

TEST_F(ReportSheetTest, NewFramesAndTextsTakeTheirLooksAndLinesAndImagesAreRefused) {
  TReportPanel* main = AddPanel(Sheet, rptMain);
  TReportDecor* frame = AddDecor(main, dtFrame);
  TKRReportLabel* box = frame->Label();
  EXPECT_EQ((plat::TRect{0, 0, 200, 200}), box->Bounds());
  EXPECT_FALSE(box->Transparent());
  EXPECT_EQ(2, box->FrameWidth());
  EXPECT_EQ(8, box->TextContainer()->ModifyFlags);
  TReportDecor* text = AddDecor(main, dtText);
  EXPECT_TEXT_EQ("Метка", text->Label()->TextContainer()->Text());
  EXPECT_EQ(1, text->Label()->TextContainer()->ModifyFlags);
  EXPECT_EQ(static_cast<TObject*>(main->Panel()), text->Label()->ParentObject());
  // These entities are put together by hand instead of through AddDecor: BuildView throws, and the
  // helper would leave without returning the pointer that is needed to check and free the entity.
  for (TDecorType type : {dtLine, dtImage}) {
    auto* decor = new TReportDecor(main);
    decor->SetParentEntity(main);
    decor->SetDecorType(type);
    EXPECT_THROW_MSG(decor->BuildView(), plat::Exception, "Нельзя пока");
    EXPECT_EQ(nullptr, decor->GetControl());
    FreeEntity(decor);
  }
  // The frame and the text are the two; the refused decorations left no control in the panel.
  EXPECT_EQ(2, main->Panel()->GetChildCount());
  // A decoration's panels: the base list and the common properties.
  std::vector<TClass> panels;
  text->GetPropPanelClasses(panels);
  ASSERT_FALSE(panels.empty());
  EXPECT_TEXT_EQ("TSEDSPropPanel", panels.back()->ClassName());
}

// The size is read from two whole numbers in a free text, with words and separators around them
// passed over. Units are not converted: "210 mm by 297 mm" gives 210 by 297 sheet units. The
// margins carry over: 2100 - 2000 leaves 100 on the right, so a width of 1485 puts the right print
// edge at 1385.
TEST_F(ReportSheetTest, TheSheetSizeComesFromTwoNumbersAndKeepsTheMargins) {
  struct TCase {
    const char* Text;
    plat::TSize Size;  // 0 x 0: refused, the sheet as it was
    plat::TRect Print;
    const char* Refusal = nullptr;  // the message when not the bad format's
  };
  const std::int32_t limit = kReportCoordLimit;
  // The addition is done in 64 bits so that it cannot overflow, however high the limit is set.
  const std::string beyond = std::to_string(std::int64_t{limit} + 1);
  // One number, a zero, no number and numbers too long for a coordinate are refused with the bad
  // format message. Sizes that parse but leave no print area get a message of their own: 200 less
  // two margins of 100 is nothing, while 201 leaves one unit, from 100 to 101.
  const TCase cases[] = {
      {"1485x2100", {1485, 2100}, {100, 100, 1385, 2000}},
      {"210 mm by 297 mm", {210, 297}, {100, 100, 110, 197}},
      {"  3000 * 4000 units", {3000, 4000}, {100, 100, 2900, 3900}},
      {"A4", {}, {}},
      {"21000", {}, {}},
      {"2100x0", {}, {}},
      {"", {}, {}},
      {"x", {}, {}},
      {"99999999999999999999x2100", {}, {}},
      {"2100x99999999999999999999", {}, {}},
      // The margins of 100 on each side leave nothing of these.
      {"200x2980", {}, {}, "Лист 200x2980 меньше своих полей"},
      {"2100 200", {}, {}, "Лист 2100x200 меньше своих полей"},
      {"201x201", {201, 201}, {100, 100, 101, 101}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TKRReportPageCustom* sheet = Sheet->Sheet();
    // Accepted cases change the sheet, so size and print area are put back each time. The refused
    // cases are compared with exactly these values.
    sheet->SetPageSize({2100, 2980});
    sheet->SetPrintRect({100, 100, 2000, 2880});
    if (c.Size.cx == 0) {
      EXPECT_THROW_MSG(Sheet->SetSheetSize(c.Text), plat::Exception,
                       c.Refusal ? std::string(c.Refusal)
                                 : plat::Format(kBadSheetSize, {std::string(c.Text)}));
      // A refusal must leave both the size and the print area as they were, with no half-applied
      // change.
      EXPECT_EQ((plat::TSize{2100, 2980}), sheet->PageSize());
      EXPECT_EQ((plat::TRect{100, 100, 2000, 2880}), sheet->PrintRect());
    } else {
      Sheet->SetSheetSize(c.Text);
      EXPECT_EQ(c.Size, sheet->PageSize());
      EXPECT_EQ(c.Print, sheet->PrintRect());
    }
  }
  // The coordinate bound itself is taken, one more is refused.
  Sheet->SetSheetSize(std::to_string(limit) + "x2980");
  EXPECT_EQ(limit, Sheet->Sheet()->PageSize().cx);
  // One past the limit. The exception's type is checked here, not its text.
  EXPECT_THROW(Sheet->SetSheetSize(beyond + "x2980"), plat::Exception);

  // The switch sets the size from its text.
  Sheet->Sheet()->SetPageSize({2100, 2980});
  // The limit case left a very wide sheet; the starting size and margins are restored so that the
  // switch gives the same numbers as the first case.
  Sheet->Sheet()->SetPrintRect({100, 100, 2000, 2880});
  Bind(Sheet->SheetSizeProp(), &TAtomString::ClassInfo(), "1485x2100");
  EXPECT_EQ((plat::TSize{1485, 2100}), Sheet->Sheet()->PageSize());
  EXPECT_EQ((plat::TRect{100, 100, 1385, 2000}), Sheet->Sheet()->PrintRect());
  EXPECT_TEXT_EQ("Размер листа", Sheet->SheetSizeProp()->Caption());
}

// Follows one sheet through its life: placed far off the visible area, mirrored in the session's
// selection, pointed at another canvas, then its view torn down and built again.
TEST_F(ReportSheetTest, TheSheetLiesOutOfSightAndSelectsTheEntitiesOfItsItems) {
  auto* sheet = dynamic_cast<TKRReportPage*>(Sheet->GetControl());
  ASSERT_NE(nullptr, sheet);
  EXPECT_EQ(-10000, sheet->Left());
  EXPECT_EQ(-10000, sheet->Top());
  EXPECT_TRUE(Sheet->PrintDate());
  // The mask is compared with both flags together, so one of them alone would fail.
  EXPECT_EQ(kEntityShownAsForm | kEntityForm,
            Sheet->State() & (kEntityShownAsForm | kEntityForm));
  TReportPanel* main = AddPanel(Sheet, rptMain);
  TReportDecor* label = AddDecor(main, dtText);
  TScenarioSelection* selection = Session()->Selection();
  ASSERT_NE(nullptr, selection);
  // The selection is set on the control, yet the session's selection must hold the entity behind
  // it.
  label->Label()->SetSelected(true);
  Run();
  ASSERT_EQ(1, selection->GetCount());
  EXPECT_EQ(label, selection->GetItem(0));
  label->Label()->SetSelected(false);
  Run();
  EXPECT_EQ(0, selection->GetCount());
  // The common properties come first among the sheet's panels.
  std::vector<TClass> panels;
  Sheet->GetPropPanelClasses(panels);
  ASSERT_FALSE(panels.empty());
  EXPECT_TEXT_EQ("TSEDSPropPanel", panels.front()->ClassName());
  // Another canvas may stand in for the sheet, and the own one comes back.
  TKRReportPage other;
  Sheet->SetSheetControl(&other);
  Sheet->SetSheetSize("1000x1000");
  EXPECT_EQ((plat::TSize{1000, 1000}), other.PageSize());
  Sheet->SetSheetControl(nullptr);
  EXPECT_EQ(static_cast<TKRReportPageCustom*>(sheet), Sheet->Sheet());

  // The view goes with the entities on the sheet, and comes again empty.
  label->Label()->SetSelected(true);
  Run();
  // This removes the child entities along with the controls, so main, label and the old sheet
  // control must not be used after it.
  Sheet->TearDownView();
  Run();
  EXPECT_EQ(nullptr, Sheet->Sheet());
  EXPECT_EQ(nullptr, Sheet->GetControl());
  EXPECT_EQ(0, Sheet->GetChildCount());
  EXPECT_EQ(0, selection->GetCount());
  Sheet->BuildView();
  ASSERT_NE(nullptr, Sheet->Sheet());
  EXPECT_EQ(0, Sheet->Sheet()->GetItemCount());
}

// A table's caption follows its data source as soon as the source is set or taken away, with no
// rebuild of the view.
TEST_F(ReportSheetTest, ATableIsAStretchingPanelCaptionedByItsDataSource) {
  TReportTable* table = AddTable();
  TKRReportPanel* panel = table->Panel();
  ASSERT_NE(nullptr, panel);
  EXPECT_EQ(rptNone, panel->PanelType());
  EXPECT_EQ((plat::TRect{0, 0, 500, 300}), panel->Bounds());
  EXPECT_EQ(15, panel->PanelSides());
  EXPECT_TRUE(panel->Stretch);
  EXPECT_TEXT_EQ("Таблица", panel->PanelCaption);
  std::unique_ptr<TScenarioDataSource> source = Session()->CreateDataSource();
  ASSERT_NE(nullptr, source);
  // The test keeps ownership of the source. The table is cut loose from it further down, before
  // the source is destroyed.
  table->SetDataSource(source.get());
  // The expected text is built from the source's own caption, so the test does not depend on how
  // the session names a new source.
  const std::string expected = plat::Format("Таблица \"%s\"", {EntityCaption(source.get())});
  EXPECT_TEXT_EQ(expected, panel->PanelCaption);
  EXPECT_TEXT_EQ(expected, table->TableCaption());
  table->SetDataSource(nullptr);
  EXPECT_TEXT_EQ("Таблица", panel->PanelCaption);
  std::vector<TClass> panels;
  table->GetPropPanelClasses(panels);
  ASSERT_GE(panels.size(), 2u);
  // The common panel is second from the end and the table's own panel is last; whatever the base
  // class lists comes before them.
  EXPECT_TEXT_EQ("TSEDSPropPanel", panels[panels.size() - 2]->ClassName());
  EXPECT_TEXT_EQ("TRepTablePropPanel", panels.back()->ClassName());
}

// Drives the property panel without a host dialog. Setting the entity loads the two checks from
// the parts the table has, and ApplyValues brings the table's parts in line with the checks.
TEST_F(ReportSheetTest, TheTablePanelSwitchesHeaderAndFooterOnAndOff) {
  TReportTable* table = AddTable();
  TReportPanel* header = AddPanel(table, rptHeader);
  AddDecor(header, dtText);
  // The panel is declared after the table was made and is detached from it before the table is
  // freed below.
  TRepTablePropPanel panel;
  EXPECT_TEXT_EQ("Свойства таблицы", panel.Caption());
  EXPECT_TEXT_EQ("grid", panel.ImageAddr());
  EXPECT_TEXT_EQ("Заголовок включен", panel.HeaderCheck()->Text().Text());
  EXPECT_TEXT_EQ("Подвал включен", panel.FooterCheck()->Text().Text());
  panel.SetEntity(table);
  EXPECT_TRUE(panel.HeaderCheck()->Checked());
  EXPECT_FALSE(panel.FooterCheck()->Checked());

  // The header goes with what is on it; a footer comes, 50 units high.
  panel.HeaderCheck()->SetChecked(false);
  panel.FooterCheck()->SetChecked(true);
  panel.ApplyValues();
  EXPECT_EQ(nullptr, table->FindPart(rptHeader));
  TReportPanel* footer = table->FindPart(rptFooter);
  ASSERT_NE(nullptr, footer);
  EXPECT_EQ(50, footer->Panel()->Bounds().Height());
  EXPECT_EQ(static_cast<TObject*>(table->Panel()), footer->Panel()->ParentObject());
  // Still two: the header left and the footer came, next to the data row from AddTable.
  EXPECT_EQ(2, table->GetChildCount());
  EXPECT_EQ(2, table->Panel()->GetChildCount());

  // Checked again: an empty header.
  panel.HeaderCheck()->SetChecked(true);
  panel.ApplyValues();
  TReportPanel* again = table->FindPart(rptHeader);
  ASSERT_NE(nullptr, again);
  // The label that lay on the first header is not brought back; switching a part off loses its
  // content.
  EXPECT_EQ(0, again->GetChildCount());
  EXPECT_EQ(0, again->Panel()->GetChildCount());
  EXPECT_EQ(50, again->Panel()->Bounds().Height());
  // Applying what is already there changes nothing.
  panel.LoadValues();
  panel.ApplyValues();
  // The pointers are compared, so a part that was removed and made anew would normally show up
  // here, even with the same kind.
  EXPECT_EQ(again, table->FindPart(rptHeader));
  EXPECT_EQ(footer, table->FindPart(rptFooter));
  EXPECT_EQ(3, table->GetChildCount());

  // The table goes with its parts and their controls.
  panel.SetEntity(nullptr);
  // The parent's control is fetched while the table still exists, since after FreeEntity the table
  // can no longer be asked for its parent.
  TKRReportItem* host = dynamic_cast<TKRReportItem*>(table->ParentEntity()->GetControl());
  FreeEntity(table);
  EXPECT_EQ(0, host->GetChildCount());
}

// Saves a nested sheet and loads it as a second, separate tree. The values chosen differ from the
// defaults, such as the report date off and a moved label, so a value that was not stored would
// come back different.
TEST_F(ReportSheetTest, ASheetIsStoredAndLoadedWithItsPanelsTableAndDecorations) {
  Sheet->SetPrintDate(false);
  Sheet->Sheet()->SetPageSize({1485, 2100});
  TReportPanel* title = AddPanel(Sheet, rptTopRunTitle);
  TReportPanel* main = AddPanel(Sheet, rptMain);
  auto* table = Add<TReportTable>(main);
  AddPanel(table, rptHeader);
  TReportPanel* row = AddPanel(table, rptLine);
  TReportDecor* label = AddDecor(row, dtText);
  // The bounds are set on the control, not through the switches, so this also shows that the
  // control's own state is stored with its decoration.
  label->Label()->SetBoundsRect({10, 5, 90, 25});
  AddDecor(title, dtFrame);
  TObjMaker maker(TObjMaker::CreateNew);
  SaveEntity(maker, Sheet, 0);

  std::uint8_t errors = 0;
  auto* loaded = dynamic_cast<TReportPage*>(
      LoadEntity(maker, nullptr, errors, 0, nullptr, nullptr, Session()));
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(0, errors);
  EXPECT_FALSE(loaded->PrintDate());
  ASSERT_EQ(2, loaded->GetChildCount());
  // Children come back in the order they were added: the running title first, then the main panel.
  auto* loadedTitle = dynamic_cast<TReportPanel*>(loaded->GetChild(0));
  auto* loadedMain = dynamic_cast<TReportPanel*>(loaded->GetChild(1));
  ASSERT_NE(nullptr, loadedTitle);
  ASSERT_NE(nullptr, loadedMain);
  EXPECT_EQ(rptTopRunTitle, loadedTitle->PanelType());
  EXPECT_EQ(rptMain, loadedMain->PanelType());
  ASSERT_EQ(1, loadedTitle->GetChildCount());
  auto* frame = dynamic_cast<TReportDecor*>(loadedTitle->GetChild(0));
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(dtFrame, frame->DecorType());
  ASSERT_EQ(1, loadedMain->GetChildCount());
  auto* loadedTable = dynamic_cast<TReportTable*>(loadedMain->GetChild(0));
  ASSERT_NE(nullptr, loadedTable);
  EXPECT_TRUE(loadedTable->Panel()->Stretch);
  ASSERT_NE(nullptr, loadedTable->FindPart(rptHeader));
  TReportPanel* loadedRow = loadedTable->FindPart(rptLine);
  ASSERT_NE(nullptr, loadedRow);
  ASSERT_EQ(1, loadedRow->GetChildCount());
  auto* loadedLabel = dynamic_cast<TReportDecor*>(loadedRow->GetChild(0));
  ASSERT_NE(nullptr, loadedLabel);
  EXPECT_EQ(dtText, loadedLabel->DecorType());
  EXPECT_EQ((plat::TRect{10, 5, 90, 25}), loadedLabel->Label()->Bounds());
  // Kind 3 comes from the data row above the label, so the loaded entities must be linked to their
  // parents again, not just present.
  EXPECT_EQ(3, loadedLabel->GetItemKind());
  EXPECT_EQ(static_cast<TObject*>(loadedRow->Panel()), loadedLabel->Label()->ParentObject());
  EXPECT_EQ((plat::TSize{1485, 2100}), loaded->Sheet()->PageSize());
  // This tree was loaded without a parent and is not the fixture's Sheet, so it is freed here.
  FreeEntity(loaded);

  // The report date is written only when off; a sheet that prints it writes nothing of it.
  Sheet->SetPrintDate(true);
  TObjMaker again(TObjMaker::CreateNew);
  SaveEntity(again, Sheet, 0);
  // Child 2 of an entity's record holds its named values. A missing PrintDate reads as null, and a
  // new sheet prints the date by default.
  again.EnterChild(2);
  EXPECT_EQ(nullptr, TComponentSaver(&again).ReadValue("PrintDate"));
  again.LeaveChild();
}

// Overwrites the kinds inside a stored sheet and loads it. The sheet is built with rptMain and
// dtText, which no case expects back, so a write that missed its place in the record would fail
// even the case in range.
TEST_F(ReportSheetTest, StoredKindsOutsideTheirRangeLoadAsTheFirstKind) {
  TReportPanel* main = AddPanel(Sheet, rptMain);
  AddDecor(main, dtText);
  struct TCase {
    const char* Name;
    std::int32_t PanelType;
    std::uint8_t DecorType;
  };
  const TCase cases[] = {{"beyond", 99, 9}, {"negative", -1, 255}, {"in range", 6, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TObjMaker maker(TObjMaker::CreateNew);
    SaveEntity(maker, Sheet, 0);
    // Child 4 holds the child entities, 1 is the first of them and 2 its values. After one step
    // back the same path leads from the panel's record down to the decoration's.
    maker.EnterChild(4);
    maker.EnterChild(1);
    maker.EnterChild(2);
    TComponentSaver(&maker).WriteValue("PanelType", IntegerToCell(c.PanelType));
    maker.LeaveChild();
    maker.EnterChild(4);
    maker.EnterChild(1);
    maker.EnterChild(2);
    // The decoration's type is stored as a single byte, unlike the panel's integer, so 255 stands
    // in here for the negative case.
    TComponentSaver(&maker).WriteValue("DecorType", BytesToCell(&c.DecorType, 1));
    // Five levels are open at this point: two left from the panel's path and three from the
    // decoration's. Leaving them brings the maker back to the top of the record before it is
    // loaded.
    for (int i = 0; i < 5; ++i) maker.LeaveChild();
    std::uint8_t errors = 0;
    auto* loaded = dynamic_cast<TReportPage*>(
        LoadEntity(maker, nullptr, errors, 0, nullptr, nullptr, Session()));
    ASSERT_NE(nullptr, loaded);
    auto* panel = dynamic_cast<TReportPanel*>(loaded->GetChild(0));
    ASSERT_NE(nullptr, panel);
    const bool inRange = c.PanelType == 6;
    // 99 and -1 both fall back to rptNone, while 6 is kept as rptLine. The control must end up
    // with the same kind as its entity.
    EXPECT_EQ(inRange ? rptLine : rptNone, panel->PanelType());
    EXPECT_EQ(panel->PanelType(), panel->Panel()->PanelType());
    // A stored decoration is made whatever its type; one out of range loads as a line.
    auto* decor =
        panel->GetChildCount() ? dynamic_cast<TReportDecor*>(panel->GetChild(0)) : nullptr;
    ASSERT_NE(nullptr, decor);
    EXPECT_EQ(inRange ? dtFrame : dtLine, decor->DecorType());
    // Loading is more lenient than building: BuildView on a new line decoration throws, but a
    // stored one still gets its label.
    EXPECT_NE(nullptr, decor->Label());
    FreeEntity(loaded);
  }
}

}  // namespace report_sheet_test
}  // namespace kr
