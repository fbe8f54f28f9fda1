// Report fields: the digit rule of the digit label (painting and print part alike), its width
// following the digit count and its stored count and fill text, the print part's cell nodes,
// and in a running client the text, digit and image fields on report sheets: hidden empty values
// in run and design mode, "###" for a value the template refuses, the warning of a list field
// that lies off its table's data row, the position switches, the image of a picture value, the
// property panels and what the module adds to the services.
#include "reporting/page/report_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "data/values/atom_values.h"
#include "datasources/client/cl_data_source.h"
#include "designer/properties/dp_adapters.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "platform/format.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/test_font.h"
#include "reporting/page/report_field_panels.h"
#include "reporting/page/report_sheet.h"
#include "reporting/reporting_module.h"
#include "reporting_fixture.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/session/client_session.h"
#include "storage/base/atom_value_base.h"
#include "storage/base/component_saver.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "ui/controls/edit.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/kr_bitmap.h"
#include "ui/reports/report_dump.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"

namespace kr {
namespace report_fields_test {

using test::TTestDataPart;

// The digit rule tells right alignment from the other two, so centre is a case of its own although
// it fills the cells as left does. Test traces print the value as a number: 0 left, 1 centre, 2
// right.
enum TAlign { alLeft, alCenter, alRight };

// Vertical alignment is centred on every path, so the tests that use it vary the horizontal part
// alone. The default branch serves alRight and also gives the function a result for a value
// outside the enum.
TTextStyle AlignStyle(TAlign align) {
  switch (align) {
    case alLeft:
      return tsHorizAlignLeft | tsVertAlignCenter;
    case alCenter:
      return tsHorizAlignCenter | tsVertAlignCenter;
    default:
      return tsHorizAlignRight | tsVertAlignCenter;
  }
}

// --- The digit label ------------------------------------------------------------------------------

TEST(DigitRuleTest, CellsFollowTheAlignmentAndDropWhatDoesNotFit) {
  struct TCase {
    const char* Text;
    TAlign Align;
    std::vector<std::string> Cells;
  };
  // Expected cells for four cells and the fill text "_". Right alignment keeps the end of a text
  // that is too long, "123456" giving 3 4 5 6, while left and centre keep its start, 1 2 3 4. An
  // empty text fills the whole row with "_".
  const TCase cases[] = {
      {"12", alLeft, {"1", "2", "_", "_"}},
      {"12", alRight, {"_", "_", "1", "2"}},
      {"12", alCenter, {"1", "2", "_", "_"}},
      {"123456", alLeft, {"1", "2", "3", "4"}},
      {"123456", alRight, {"3", "4", "5", "6"}},
      {"123456", alCenter, {"1", "2", "3", "4"}},
      {"1234", alRight, {"1", "2", "3", "4"}},
      {"", alRight, {"_", "_", "_", "_"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " align " + std::to_string(c.Align));
    // The last argument is true for right alignment alone, which sends centred text through the
    // same rule as left-aligned text.
    EXPECT_EQ(c.Cells, DigitCellTexts(c.Text, 4, "_", c.Align == alRight));
    // The label applies the same rule to its own text and alignment.
    TKRRepDigitLabel label;
    // The digit count is not set here: a new label has four digits, the same number the free
    // function was given above, so both must produce the same cells.
    label.SetFillChar("_");
    label.TextContainer()->SetTextStyle(AlignStyle(c.Align));
    label.TextContainer()->SetText(c.Text);
    EXPECT_EQ(c.Cells, label.CellTexts());
  }
  // An empty fill text leaves empty cells empty.
  EXPECT_EQ((std::vector<std::string>{"7", "", ""}), DigitCellTexts("7", 3, "", false));
}

TEST(DigitLabelTest, TheWidthFollowsTheDigitCountWithinItsBounds) {
  TKRRepDigitLabel label;
  EXPECT_EQ(4, label.DigitCount());
  // 200 wide and 50 high with four digits makes square cells. A change of the count sets the width
  // to count times height and keeps the left edge, so the bounds must be in place before the cases
  // run.
  label.SetBoundsRect({10, 20, 210, 70});
  struct TCase {
    std::int32_t Set;
    std::int32_t Count;
    plat::TRect Bounds;  // after the cases before it
  };
  // One label goes through the cases in order, so each row starts from the bounds the row before
  // it left. The right edge is 10 plus count times 50: six digits give 310, one gives 60, a
  // hundred give 5010.
  const TCase cases[] = {
      {6, 6, {10, 20, 310, 70}},       // 4 -> 6 on a label 50 high: 300 wide
      {0, 1, {10, 20, 60, 70}},        // 0 would divide by zero: held to 1
      {-5, 1, {10, 20, 60, 70}},       // the same count: nothing changes
      {1000, 100, {10, 20, 5010, 70}}, // held to 100
      {4, 4, {10, 20, 210, 70}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Set);
    label.SetDigitCount(c.Set);
    EXPECT_EQ(c.Count, label.DigitCount());
    EXPECT_EQ(c.Bounds, label.Bounds());
  }
  // Locked for an update, the label keeps its width.
  label.BeginUpdate();
  // The count is stored at once, but EndUpdate does not make up for the width: eight digits would
  // need 400, and the label stays 200 wide. A caller that wants both count and bounds to stand can
  // rely on this.
  label.SetDigitCount(8);
  label.EndUpdate();
  EXPECT_EQ(8, label.DigitCount());
  EXPECT_EQ((plat::TRect{10, 20, 210, 70}), label.Bounds());
  // A label turned upside down is no negative width.
  label.SetBoundsRect({10, 70, 210, 20});
  // The height is 20 - 70 = -50, so three digits would ask for a width of -150. It is held to 0,
  // which puts the right edge on the left one at 10; top and bottom stay as they were.
  label.SetDigitCount(3);
  EXPECT_EQ((plat::TRect{10, 70, 10, 20}), label.Bounds());
}

TEST(DigitLabelTest, CountAndFillTextAreStoredAfterTheLabelsKeysAndReadBeforeThem) {
  TKRRepDigitLabel label;
  label.SetBoundsRect({0, 0, 200, 50});
  label.SetDigitCount(7);
  label.SetFillChar("*");
  // These bounds do not fit the count on purpose: seven digits at height 40 would be 280 wide, not
  // 145. If loading applied the count after the bounds, the copy would end at 285 instead of 150.
  label.SetBoundsRect({5, 5, 150, 45});  // resized by hand after the count
  label.TextContainer()->SetText("42");

  TObjMaker maker(TObjMaker::CreateNew);
  label.SaveToMaker(maker);
  ASSERT_NE(nullptr, FindKeyedValue(maker, "DigitCount"));
  EXPECT_EQ(7, CellToInteger(FindKeyedValue(maker, "DigitCount")));
  EXPECT_TEXT_EQ("*", CellToString(FindKeyedValue(maker, "FillChar")));
  // "Text" comes from the inner text container, so finding it here shows that saving the two digit
  // keys does not replace what the label stores itself.
  ASSERT_NE(nullptr, FindKeyedValue(maker, "Text"));

  TKRRepDigitLabel copy;
  copy.LoadFromMaker(maker);
  EXPECT_EQ(7, copy.DigitCount());
  EXPECT_TEXT_EQ("*", copy.FillChar());
  EXPECT_TEXT_EQ("42", copy.TextContainer()->Text());
  // The count is read first: the stored bounds stand, not a width made from the count.
  EXPECT_EQ((plat::TRect{5, 5, 150, 45}), copy.Bounds());

  // A stored count outside the panel's range is held to it; missing keys leave the label as it is.
  struct TCase {
    std::int32_t Stored;
    std::int32_t Count;
  };
  // Values below 1 become 1 and values above 100 become 100, the same bounds that SetDigitCount
  // keeps. The stored 100 sits on the limit and passes unchanged.
  for (const TCase c : {TCase{0, 1}, TCase{1000, 100}, TCase{-7, 1}, TCase{100, 100}}) {
    SCOPED_TRACE(c.Stored);
    TObjMaker record(TObjMaker::CreateNew);
    // The record holds this one key and nothing else, so the label meets missing keys for its fill
    // text, its bounds and its text.
    TComponentSaver(&record).WriteValue("DigitCount", IntegerToCell(c.Stored));
    TKRRepDigitLabel loaded;
    // Set before loading, so that a load which reset the fill text for want of a stored one would
    // be noticed.
    loaded.SetFillChar("#");
    loaded.LoadFromMaker(record);
    EXPECT_EQ(c.Count, loaded.DigitCount());
    EXPECT_TEXT_EQ("#", loaded.FillChar());
  }
}

TEST(DigitLabelTest, PaintsACellSeparatorAndOneCentredCharacterPerCell) {
  // The switch has to be undone at the end of the test, so the checks in between use EXPECT: a
  // failing ASSERT would return early and leave the test font on for later tests. The inner block
  // ends the label and the bitmap before the font is switched back.
  plat::UseTestFont(true);
  {
    TKRRepDigitLabel label;
    label.SetBoundsRect({0, 0, 200, 50});
    label.SetFrameWidth(1);
    label.SetFrameColor(plat::clBlack);
    label.SetColor(plat::clWhite);
    label.SetTransparent(false);
    label.TextContainer()->SetTextStyle(AlignStyle(alRight));
    label.TextContainer()->SetText("7");
    // The pixel rectangle equals the bounds, so the four cells are 50 pixels wide each and the
    // separators fall on the last column of a cell: 49, 99 and 149.
    label.SetPixelRect({0, 0, 200, 50});
    plat::TBitmap bitmap(200, 50);
    label.Paint(bitmap.Canvas(), {0, 0, 200, 50});
    plat::TCanvas& canvas = bitmap.Canvas();
    // Separators at the right edge of cells 0..2, none inside a cell.
    for (int x : {49, 99, 149}) EXPECT_EQ(plat::clBlack, canvas.Pixel(x, 25)) << x;
    // These are the middles of the first three cells. The middle of the last one, 175, is left out
    // because the "7" stands there.
    for (int x : {25, 75, 125}) EXPECT_EQ(plat::clWhite, canvas.Pixel(x, 25)) << x;
    // Only the last cell holds ink: "7" right-aligned in four cells.
    const auto inkIn = [&](int left, int right) {
      // Counts the pixels that are not white. The margin of three pixels on each side keeps the
      // frame and the separators out of the count, so what remains is ink of a character.
      int ink = 0;
      for (int x = left + 3; x < right - 3; ++x) {
        for (int y = 3; y < 47; ++y) ink += canvas.Pixel(x, y) != plat::clWhite ? 1 : 0;
      }
      return ink;
    };
    EXPECT_EQ(0, inkIn(0, 50));
    EXPECT_EQ(0, inkIn(100, 150));
    EXPECT_GT(inkIn(150, 200), 0);
    // The character stands in the middle of its cell.
    int from = 200, to = 0;
    // Finds the leftmost and rightmost inked columns of the last cell, stopping short of the frame
    // at 197. The start values 200 and 0 lie the wrong way round so that the first inked pixel
    // sets both; without ink the middle would be 100 and the check below would fail.
    for (int x = 150; x < 197; ++x) {
      for (int y = 3; y < 47; ++y) {
        if (canvas.Pixel(x, y) != plat::clWhite) {
          from = std::min(from, x);
          to = std::max(to, x);
        }
      }
    }
    // The last cell spans 150 to 200, so its middle is 175. Two pixels of play allow for the
    // uneven shape of the character and for the whole-number division.
    EXPECT_NEAR(175, (from + to) / 2, 2);
    // The fill text is painted in the empty cells.
    label.SetFillChar("0");
    // The same canvas is painted again. The cells checked next were without ink a moment ago, so
    // what is found there now comes from the fill text.
    label.Paint(canvas, {0, 0, 200, 50});
    EXPECT_GT(inkIn(0, 50), 0);
    EXPECT_GT(inkIn(100, 150), 0);
  }
  plat::UseTestFont(false);
}

// --- The print part -------------------------------------------------------------------------------

TEST(DigitFieldPrintTest, WritesTheLabelNodeWithOneCentredNodePerCell) {
  TKRRepDigitLabel label;
  label.SetFrameWidth(1);
  label.SetFrameSides(15);
  label.SetColor(0x00FFEE);
  label.SetTransparent(false);
  label.SetFillChar("0");
  // Bottom and right are chosen because the cells treat them differently: the vertical part is
  // handed on to each cell, while the horizontal part just decides which cells are filled and is
  // replaced by centre.
  label.TextContainer()->SetTextStyle(tsHorizAlignRight | tsVertAlignBottom);
  label.TextContainer()->SetText("12");
  TReportDigitFieldPrint print;
  // The print part refers to the label and does not copy it: the nodes made below return this same
  // label as their item. The label is therefore declared first and outlives both.
  print.SetLabel(&label);

  // 250 units in four cells: 62.5 each, the edges rounded half to even.
  const std::unique_ptr<TRepStreamItem> node = print.CreateStreamItem({100, 200, 350, 250});
  auto* parent = dynamic_cast<TRepStreamRect*>(node.get());
  ASSERT_NE(nullptr, parent);
  EXPECT_EQ(&label, parent->Item());
  EXPECT_EQ((plat::TRect{100, 200, 350, 250}), parent->Rect);
  EXPECT_TRUE(parent->Text.empty());
  ASSERT_EQ(4, parent->Count());
  // Cell rectangles count from the corner of the parent node, not from the page, so the first
  // begins at 0,0 and not at 100,200. The edges 62.5 and 187.5 become 62 and 188, which makes the
  // cells 62, 63, 63 and 62 wide without gaps or overlaps.
  const plat::TRect rects[] = {{0, 0, 62, 50}, {62, 0, 125, 50}, {125, 0, 188, 50}, {188, 0, 250, 50}};
  const char* texts[] = {"0", "0", "1", "2"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto* cell = dynamic_cast<TRepStreamRect*>(parent->GetChild(i));
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(&label, cell->Item());
    EXPECT_EQ(rects[i], cell->Rect);
    EXPECT_EQ(0x00FFEE, cell->Color);
    EXPECT_EQ(15, cell->SidesOut);
    // The label's right alignment must not reach the cell, or the character would lean to the
    // cell's edge; the bottom alignment is kept.
    EXPECT_EQ(tsHorizAlignCenter | tsVertAlignBottom, cell->TextStyle);
    EXPECT_TEXT_EQ(texts[i], cell->Text);
  }

  // The report text: the label's rectangle, then a centred cell each, one level deeper.
  TRepLines lines;
  WriteTree(*node, lines, 0, {0, 0});
  ASSERT_EQ(5u, lines.size());
  // The label's own line has 0 as its third frame number where the cells below have 15, the value
  // of their SidesOut. The frame sides are thus written with the cells and not a second time with
  // the label.
  EXPECT_TEXT_EQ("rect=100,200,350,250 bkcolor=$00FFEE frame=1,0,0,$000000", lines[0]);
  // Font and margins are read back from the label instead of being written out, so the expected
  // lines follow the defaults of the text container.
  const plat::TFont& font = *label.TextContainer()->Font();
  const plat::TRect& m = label.TextContainer()->Margins();
  for (int i = 0; i < 4; ++i) {
    const std::string expected = plat::Format(
        "  rect=%d,%d,%d,%d bkcolor=$00FFEE frame=1,0,15,$000000 text=\"%s\",%d,\"%s\",%d,%d,"
        "$000000,(%d,%d,%d,%d)",
        {rects[i].Left, rects[i].Top, rects[i].Right, rects[i].Bottom, texts[i],
         static_cast<int>(tsHorizAlignCenter | tsVertAlignBottom), font.Name(), font.Size(),
         static_cast<int>(font.Style().Bits()), m.Left, m.Top, m.Right, m.Bottom});
    EXPECT_TEXT_EQ(expected, lines[static_cast<std::size_t>(i) + 1]) << i;
  }

  // A transparent label writes no rectangle of its own: the cells stand in its place.
  label.SetTransparent(true);
  TRepLines bare;
  // Without a line for the label there is no parent to count from, so the cells are written in
  // page coordinates: the first ends at 100 + 62 = 162 and the last begins at 100 + 188 = 288. The
  // node is a temporary and lives until WriteTree has returned.
  WriteTree(*print.CreateStreamItem({100, 200, 350, 250}), bare, 0, {0, 0});
  ASSERT_EQ(4u, bare.size());
  // Finding the text at position 0 compares the beginning of the line alone; font, style and
  // margins after it are left open. The bkcolor part is gone as well, since a transparent label
  // has no background to write.
  EXPECT_EQ(0u, bare[0].find("rect=100,200,162,250 frame=1,0,15,$000000 text=\"0\"")) << test::Utf8(bare[0]);
  EXPECT_EQ(0u, bare[3].find("rect=288,200,350,250 frame=1,0,15,$000000 text=\"2\"")) << test::Utf8(bare[3]);

  // Too narrow a rectangle gives empty cells rather than negative ones; no label, no output.
  const std::unique_ptr<TRepStreamItem> narrow = print.CreateStreamItem({50, 0, 40, 10});
  // The rectangle runs from 50 back to 40, a width of -10. It is taken as 0, so the four cells
  // collapse onto the left edge while keeping the height of 10.
  for (int i = 0; i < 4; ++i) EXPECT_EQ((plat::TRect{0, 0, 0, 10}), narrow->GetChild(i)->Rect);
  print.SetLabel(nullptr);
  // Even without a label a node comes back, so the caller may use the result without a null check;
  // it just writes no lines.
  const std::unique_ptr<TRepStreamItem> none = print.CreateStreamItem({0, 0, 100, 50});
  TRepLines noLines;
  WriteTree(*none, noLines, 0, {0, 0});
  EXPECT_TRUE(noLines.empty());
}

// --- Fields in a running client ---------------------------------------------------------------------

// A data part with a name and caption of its own.
class TNamedPart : public TTestDataPart {
 public:
  // Gives the part a class info of its own. SetUp registers it, and the stored sheet test relies
  // on that to get the part back under the name "TNamedPart".
  KR_CLASS(TNamedPart, TTestDataPart)
  explicit TNamedPart(plat::TComponent* owner = nullptr) : TTestDataPart(owner) {}
  // Shown by the label in design mode in place of the value. It is a plain public field so that
  // the placement test can give each field a name that can be recognised in the log.
  std::string Name = "Сумма";
  // Left empty, the part offers no template and the label falls back to "*". A change here sends
  // no notice, so a test that sets it later has to call UpdateLabel or SetTemplate on the field.
  std::string DefaultTemplate;
  std::string GetDisplayName() override { return Name; }
  std::string GetCaption() override { return "Атрибут"; }
  std::string GetTemplate() override { return DefaultTemplate; }
};

class ReportFieldsTest : public test::ReportingClientTest {
 protected:
  void SetUp() override {
    ReportingClientTest::SetUp();
    // A fatal failure in the base SetUp ends that function alone and returns here, so it must be
    // checked before the session is used.
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
    // SetUp runs for every test while the class list stays, so the class is added when it is not
    // there yet.
    if (!DataPartClassList().Contains(&TNamedPart::ClassInfo())) {
      DataPartClassList().RegisterClass(&TNamedPart::ClassInfo());
    }
    Sheet = new TReportPage();
    // The sheet has no parent to take a session from, so it gets one before its view is built.
    Sheet->SetSession(Session());
    Sheet->BuildView();
  }
  void TearDown() override {
    // The order matters: fields on the sheet read through the data sources, and both belong to the
    // session. So the sheet goes first, then the sources, then the base closes down. The null
    // check covers a SetUp that stopped early, as TearDown runs even then.
    if (Sheet) FreeEntity(Sheet);
    Sheet = nullptr;
    Sources.clear();
    ReportingClientTest::TearDown();
  }

  template <class T>
  T* Add(TCustomScenarioEntity* parent, const std::function<void(T*)>& setup = nullptr) {
    // The entity is linked to its parent and set up before BuildView, so the view is made from the
    // final properties. The pointer returned owns nothing: the entity stays under its parent, and
    // a test that wants it gone earlier calls FreeEntity.
    auto* entity = new T(parent);
    entity->SetParentEntity(parent);
    if (setup) setup(entity);
    entity->BuildView();
    return entity;
  }
  TReportPanel* AddPanel(TCustomScenarioEntity* parent, TReportPanelType kind) {
    return Add<TReportPanel>(parent, [kind](TReportPanel* p) { p->SetPanelType(kind); });
  }
  // A list data source of the session, freed after the sheet.
  TScenarioDataSource* ListSource(bool list = true) {
    // The fixture keeps the ownership and hands out a plain pointer. That pointer stays good when
    // the vector grows, because growing moves the unique_ptrs and not the sources they hold.
    Sources.push_back(Session()->CreateDataSource());
    auto* source = dynamic_cast<TClDataSource*>(Sources.back().get());
    if (source) source->SetIsList(list);
    return Sources.back().get();
  }
  // A field of the class under the parent with a named part holding the value (of the atom
  // class) and reading through the source.
  template <class T>
  T* AddField(TCustomScenarioEntity* parent, TClass holder, const std::string& value,
              TScenarioDataSource* source = nullptr, TNamedPart** made = nullptr) {
    // The part gets its holder class and text before the field receives it, so the field never
    // sees it half filled. The plain pointer for the caller is taken before the move, which leaves
    // the local variable empty, and the source is set before the part that reads through it.
    return Add<T>(parent, [&](T* field) {
      auto part = std::make_unique<TNamedPart>();
      part->HolderClass = holder;
      part->InitialText = value;
      if (made) *made = part.get();
      if (source) field->SetDataSource(source);
      field->SetDataPart(std::move(part));
    });
  }
  // Gives null when the field holds no part or one of another class. The tests use the result
  // unchecked for fields made by AddField, which puts a TNamedPart in.
  static TNamedPart* PartOf(TEditableDataFieldCustom* field) {
    return dynamic_cast<TNamedPart*>(field->DataPart());
  }
  void DesignMode(bool on) {
    Session()->SetEditMode(on);
    Run();
  }

  // A value the template refuses: the digit field always marks it, the text field only in a
  // designer session (a user's report shows the plain text).
  void CheckInvalidMarks(bool designer) {
    struct TCase {
      const char* Name;
      bool Digit;
      const char* Template;
      const char* Value;
      const char* Shown;
    };
    // Each kind of refusal is paired with both field classes. The template "|s|AAA|" turns down
    // the digit in "a1", and "|n|99.0|" has no room for 12345. The last two rows show that a
    // fitting value is left alone in either session.
    const TCase cases[] = {
        {"text field", false, "|s|AAA|", "a1", designer ? "###" : "a1"},
        {"digit field", true, "|s|AAA|", "a1", "###"},
        {"text field, a number too large", false, "|n|99.0|", "12345", designer ? "###" : "12345"},
        {"digit field, a number too large", true, "|n|99.0|", "12345", "###"},
        {"text field, a fitting value", false, "|s|AAA|", "ab", "ab"},
        {"digit field, a fitting value", true, "|s|AAA|", "ab", "ab"},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      TReportTextFieldCustom* field = nullptr;
      if (c.Digit) {
        field = AddField<TReportDigitField>(Sheet, &TAtomString::ClassInfo(), c.Value);
      } else {
        field = AddField<TReportField>(Sheet, &TAtomString::ClassInfo(), c.Value);
      }
      // The template must be in place before the text, since SetDisplayText checks the text
      // against it. The text is passed in directly, so the value held by the part plays no role in
      // the result.
      field->SetTemplate(c.Template);
      field->SetDisplayText(std::string(c.Value));
      EXPECT_TEXT_EQ(c.Shown, field->Label()->TextContainer()->Text());
      // No text clears the label.
      field->SetDisplayText(std::nullopt);
      EXPECT_TEXT_EQ("", field->Label()->TextContainer()->Text());
      FreeEntity(field);
    }
  }

  TReportPage* Sheet = nullptr;
  std::vector<std::unique_ptr<TScenarioDataSource>> Sources;
};

class ReportFieldsDesignerTest : public ReportFieldsTest {
 protected:
  // Set in the constructor because SetUp, which runs after it, needs to know the kind of session
  // to open.
  ReportFieldsDesignerTest() { SessionKind = lkDesigner; }
};

TEST_F(ReportFieldsTest, TheTextFieldIsAFramedLabelShowingItsDataInDesignAndItsValueInRun) {
  DesignMode(true);
  TReportPanel* main = AddPanel(Sheet, rptMain);
  auto* field = AddField<TReportField>(main, &TAtomString::ClassInfo(), "abc");
  TKRReportLabel* label = field->ReportLabel();
  ASSERT_NE(nullptr, label);
  EXPECT_EQ(static_cast<TObject*>(label), field->GetControl());
  EXPECT_EQ(static_cast<TObject*>(main->Panel()), label->ParentObject());
  EXPECT_EQ((plat::TRect{0, 0, 250, 50}), label->Bounds());
  EXPECT_EQ(1, label->FrameWidth());
  EXPECT_TEXT_EQ("Атрибут", label->Caption);
  EXPECT_TEXT_EQ("Сумма", label->TextContainer()->Text());
  // The own template, else the part's default, else the container's "as it is".
  EXPECT_TEXT_EQ("*", label->TextContainer()->DisplayTemplate);
  // Three steps of the fallback are walked through on one label: "*" while nobody offers a
  // template, then the part's default, then the field's own, which wins over the default still
  // present.
  PartOf(field)->DefaultTemplate = "(|s|AAA|)";
  field->UpdateLabel();
  EXPECT_TEXT_EQ("(|s|AAA|)", label->TextContainer()->DisplayTemplate);
  field->SetTemplate("<|s|AAA|>");
  EXPECT_TEXT_EQ("<|s|AAA|>", label->TextContainer()->DisplayTemplate);

  // In run mode the value replaces the name, through the template.
  DesignMode(false);
  // The characters outside the bars are kept as they are, so "abc" through "<|s|AAA|>" becomes
  // "<abc>".
  field->ShowValue();
  EXPECT_TEXT_EQ("<abc>", label->TextContainer()->Text());
  // The field offers the base's switches, then the four edges with the report item's identities.
  TDPPropList* props = field->GetPropList();
  ASSERT_GE(props->GetCount(), 4);
  // The switches are counted from the end of the list, so the test holds however many the base
  // class puts before them. The check above keeps this index from going below zero.
  const int first = props->GetCount() - 4;
  const TDPPropDecl* edges[] = {&kReportPropLeft, &kReportPropTop, &kReportPropRight,
                                &kReportPropBottom};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string(edges[i]->UID), props->GetProp(first + i)->UID()) << i;
  }
  EXPECT_EQ(props->GetProp(first), field->LeftProp());
  EXPECT_EQ(props->GetProp(first + 3), field->BottomProp());
  std::vector<TClass> panels;
  field->GetPropPanelClasses(panels);
  EXPECT_EQ(&TRepFieldPropPanel::ClassInfo(), panels.back());
  EXPECT_TEXT_EQ("Отчётное поле", field->ClassCaption());
  EXPECT_TEXT_EQ("rep_field", field->ClassImageName());
  // A text field has no output of its own.
  EXPECT_EQ(nullptr, dynamic_cast<IReportPrintPart*>(static_cast<TScenarioEntity*>(field))
                         ->GetPrintPart());
}

TEST_F(ReportFieldsTest, HiddenZerosShowNothingInRunModeAndTheNameInDesignMode) {
  struct TCase {
    const char* Name;
    bool Run;
    bool Hide;
    TClass Holder;
    const char* Value;
    const char* Shown;
  };
  // When hiding is on, a zero, an unset number and an empty text give an empty label in run mode,
  // while 5 and a letter still show. In design mode the flag makes no difference: the name is
  // shown either way, so a hidden field can still be found on the sheet.
  const TCase cases[] = {
      {"zero, hidden, run", true, true, &TAtomFloat::ClassInfo(), "0", ""},
      {"zero, shown, run", true, false, &TAtomFloat::ClassInfo(), "0", "0"},
      {"number, hidden, run", true, true, &TAtomFloat::ClassInfo(), "5", "5"},
      {"unset, hidden, run", true, true, &TAtomFloat::ClassInfo(), "", ""},
      {"empty text, hidden, run", true, true, &TAtomString::ClassInfo(), "", ""},
      {"text, hidden, run", true, true, &TAtomString::ClassInfo(), "а", "а"},
      {"zero, hidden, design", false, true, &TAtomFloat::ClassInfo(), "0", "Сумма"},
      {"zero, shown, design", false, false, &TAtomFloat::ClassInfo(), "0", "Сумма"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    DesignMode(!c.Run);
    for (bool digit : {false, true}) {
      SCOPED_TRACE(digit ? "digit field" : "text field");
      // The two field classes are different pointer types, so one branch is cast to their common
      // base to give the conditional expression a type.
      TReportTextFieldCustom* field =
          digit ? static_cast<TReportTextFieldCustom*>(
                      AddField<TReportDigitField>(Sheet, c.Holder, c.Value))
                : AddField<TReportField>(Sheet, c.Holder, c.Value);
      field->SetHideZeroValue(c.Hide);
      // The flag is set after the field was built and has shown its value once, so the part
      // reports a change to have the label filled again under the new setting.
      PartOf(field)->NotifyValueChanged();
      EXPECT_TEXT_EQ(c.Shown, field->Label()->TextContainer()->Text());
      FreeEntity(field);
    }
  }
}

TEST_F(ReportFieldsTest, AUsersReportMarksOnlyDigitFieldsWhoseValueTheTemplateRefuses) {
  // Makes sure the fixture opened a user's session, as the expected texts depend on it.
  ASSERT_FALSE(Session()->IsDesignerSession());
  CheckInvalidMarks(false);
}

TEST_F(ReportFieldsDesignerTest, ADesignerSessionMarksEveryFieldWhoseValueTheTemplateRefuses) {
  ASSERT_TRUE(Session()->IsDesignerSession());
  CheckInvalidMarks(true);
}

TEST_F(ReportFieldsTest, AListFieldOffTheDataRowOfItsTableIsLoggedAndStillPrinted) {
  // Two list sources and one single-object source. The second list source serves for a row that is
  // a data row, but of the wrong table.
  TScenarioDataSource* rows = ListSource();
  TScenarioDataSource* other = ListSource();
  TScenarioDataSource* single = ListSource(false);
  TReportPanel* main = AddPanel(Sheet, rptMain);
  auto* table = Add<TReportTable>(main, [&](TReportTable* t) { t->SetDataSource(rows); });
  TReportPanel* header = AddPanel(table, rptHeader);
  TReportPanel* row = AddPanel(table, rptLine);
  TReportPanel* inRow = AddPanel(row, rptNone);
  auto* otherTable = Add<TReportTable>(main, [&](TReportTable* t) { t->SetDataSource(other); });
  TReportPanel* otherRow = AddPanel(otherTable, rptLine);
  // A table without a data source is passed by: the first one with a source decides.
  auto* bare = Add<TReportTable>(row);
  // The search for a field placed here passes the table without a source, goes on upwards and
  // reaches the data row of the table reading from rows, so such a field counts as well placed.
  TReportPanel* bareRow = AddPanel(bare, rptLine);

  struct TCase {
    const char* Name;
    TCustomScenarioEntity* Parent;
    TScenarioDataSource* Source;
    bool Warned;
  };
  // A warning needs a list source and a place outside the data row of the table that reads from
  // that source. The header belongs to the right table but is not its data row; the other table's
  // row is a data row of the wrong source. A single object or no source is never complained about.
  const TCase cases[] = {
      {"in the data row of its table", row, rows, false},
      {"in a panel inside the data row", inRow, rows, false},
      {"in a table without a source inside the data row", bareRow, rows, false},
      {"directly on the sheet", Sheet, rows, true},
      {"on the main panel", main, rows, true},
      {"in the table's header", header, rows, true},
      {"in the data row of another source's table", otherRow, rows, true},
      {"a single-object source on the sheet", Sheet, single, false},
      {"no source at all on the sheet", Sheet, nullptr, false},
  };
  // Running total of the lines expected in the log channel, which keeps the lines of earlier
  // cases. It starts at 0, as nothing built so far may have logged a warning.
  std::size_t logged = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* field = Add<TReportField>(c.Parent, [&](TReportField* f) {
      auto made = std::make_unique<TNamedPart>();
      // The name is set before the field gets the part, because the warning written while the
      // field is being built already quotes it. AddField offers no way to do this, so the field is
      // set up by hand.
      made->Name = c.Name;
      if (c.Source) f->SetDataSource(c.Source);
      f->SetDataPart(std::move(made));
    });
    const std::vector<std::string> lines = Lines(kReportFieldsLogChannel);
    ASSERT_EQ(logged + (c.Warned ? 1 : 0), lines.size());
    if (c.Warned) {
      EXPECT_TEXT_EQ(plat::Format("Внимание: Поле \"%s\" лежит не на сетке!", {std::string(c.Name)}),
                     lines.back());
    }
    logged = lines.size();
    // Resolving the links checks again; nothing is raised and the field still prints.
    EXPECT_EQ(!c.Warned, field->CheckPlacement());
    // The explicit check above logs the warning a second time, so a misplaced field accounts for
    // two lines. With four such cases the channel holds eight at the end.
    logged += c.Warned ? 1 : 0;
    EXPECT_TRUE(field->ReportLabel()->Printable());
  }
  // The check after the last case is not covered by the comparison inside the loop, so the total
  // is compared once more.
  EXPECT_EQ(logged, Lines(kReportFieldsLogChannel).size());
}

TEST_F(ReportFieldsTest, PositionSwitchesMoveTheLabelsEdgesAndVisibilityDecidesPrinting) {
  auto* field = AddField<TReportField>(Sheet, &TAtomString::ClassInfo(), "x");
  TKRReportLabel* label = field->ReportLabel();
  const auto bind = [](TDPProp* prop, TClass holder, const std::string& text) {
    auto part = std::make_unique<TTestDataPart>();
    part->HolderClass = holder;
    part->InitialText = text;
    TTestDataPart* raw = part.get();
    // The property must own the part before the part reports a change, or the notice would not
    // reach the field. The plain pointer was taken beforehand because the move empties the local
    // variable.
    prop->SetReceiver(std::move(part));
    raw->NotifyValueChanged();
  };
  struct TCase {
    const char* Name;
    TDPProp* Prop;
    const char* Value;
    plat::TRect Bounds;  // after the cases before it
  };
  // The values use a decimal comma: 12,6 becomes 13, and 20,5 becomes 20 because a half goes to
  // the even neighbour. Each switch moves one edge and leaves the opposite one, so a new left edge
  // narrows the label instead of shifting it. A number far too large stops at the coordinate
  // limit.
  const TCase cases[] = {
      {"left, rounded up", field->LeftProp(), "12,6", {13, 0, 250, 50}},
      {"top, rounded half to even", field->TopProp(), "20,5", {13, 20, 250, 50}},
      {"right", field->RightProp(), "300", {13, 20, 300, 50}},
      {"bottom", field->BottomProp(), "90", {13, 20, 300, 90}},
      {"beyond the coordinates", field->RightProp(), "1000000000000000", {13, 20, kReportCoordLimit, 90}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    bind(c.Prop, &TAtomFloat::ClassInfo(), c.Value);
    EXPECT_EQ(c.Bounds, label->Bounds());
  }
  EXPECT_TRUE(label->Printable());
  bind(field->VisibleProp(), &TAtomLogic::ClassInfo(), "false");
  EXPECT_FALSE(label->Printable());
  // Taking the part away is followed by an explicit PropChanged so that the field looks at the
  // switch again. With nothing bound the label is printable, not stuck on the last value false.
  field->VisibleProp()->SetReceiver(nullptr);
  field->PropChanged(field->VisibleProp());
  EXPECT_TRUE(label->Printable());
}

TEST_F(ReportFieldsTest, FieldsArePlacedOnSheetsAndPanelsAndInDataRowsButNotOnATable) {
  TReportPanel* main = AddPanel(Sheet, rptMain);
  auto* table = Add<TReportTable>(main);
  TReportPanel* header = AddPanel(table, rptHeader);
  TReportPanel* row = AddPanel(table, rptLine);
  struct TCase {
    const char* Name;
    TCustomScenarioEntity* Target;
    bool Allowed;
  };
  // A table takes no field directly, while the panels inside it do. A null target is refused
  // without being read, so callers may pass one.
  const TCase cases[] = {
      {"sheet", Sheet, true},     {"main panel", main, true}, {"table header", header, true},
      {"data row", row, true},    {"table", table, false},    {"nothing", nullptr, false},
  };
  // These three have no parent and no view; whether a place is allowed depends on the target
  // alone.
  TReportField text;
  TReportDigitField digit;
  TReportImageField image;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Allowed, text.CanPlaceIn(c.Target));
    EXPECT_EQ(c.Allowed, digit.CanPlaceIn(c.Target));
    EXPECT_EQ(c.Allowed, image.CanPlaceIn(c.Target));
  }
  // Outside a report sheet (no design menu kind 3) nothing is placed.
  TReportPanel loose;
  EXPECT_FALSE(text.CanPlaceIn(&loose));

  // Text and digit fields show the six atom kinds; the image field no text.
  struct TValueCase {
    TClass Atom;
    bool Text;
  };
  for (const TValueCase& c : {TValueCase{&TAtomString::ClassInfo(), true},
                              TValueCase{&TAtomFloat::ClassInfo(), true},
                              TValueCase{&TAtomLogic::ClassInfo(), true},
                              TValueCase{&TAtomExternal::ClassInfo(), false}}) {
    SCOPED_TRACE(c.Atom->ClassName());
    // A fresh value type with just the atom class filled in. That is why the image field refuses
    // the external atom too: the class by itself does not say that the bytes are a picture.
    TDPValueType value;
    value.AtomClass = c.Atom;
    EXPECT_EQ(c.Text, text.AcceptsValueType(value));
    EXPECT_EQ(c.Text, digit.AcceptsValueType(value));
    EXPECT_FALSE(image.AcceptsValueType(value));  // no image type
  }
}

TEST_F(ReportFieldsTest, TheDigitFieldPrintsItsCellsAndFollowsItsDigitCount) {
  DesignMode(true);
  auto* field = AddField<TReportDigitField>(Sheet, &TAtomString::ClassInfo(), "12");
  TKRRepDigitLabel* label = field->DigitLabel();
  ASSERT_NE(nullptr, label);
  EXPECT_EQ((plat::TRect{0, 0, 200, 50}), label->Bounds());
  EXPECT_EQ(1, label->FrameWidth());
  EXPECT_EQ(static_cast<TObject*>(Sheet->Sheet()), label->ParentObject());
  EXPECT_TEXT_EQ("Сумма", label->TextContainer()->Text());
  EXPECT_EQ(3, field->GetCaptionMode());
  EXPECT_TEXT_EQ("Отчётное поле с поразрядным выводом", field->ClassCaption());
  // The cast starts from the base type, so it is decided at run time whether the object offers the
  // interface; from the field's own type the compiler would already know the answer.
  auto* asked = dynamic_cast<IReportPrintPart*>(static_cast<TScenarioEntity*>(field));
  ASSERT_NE(nullptr, asked);
  // The interface hands out the field's own print part and not a new one, so the label set there
  // is the one that gets printed.
  ASSERT_EQ(static_cast<TPrintPartCustom*>(field->DigitPrint()), asked->GetPrintPart());
  EXPECT_EQ(label, field->DigitPrint()->Label());

  label->SetDigitCount(6);
  EXPECT_EQ((plat::TRect{0, 0, 300, 50}), label->Bounds());
  DesignMode(false);
  // Six cells, right alignment and two characters leave four cells to fill, which gives "----12"
  // below. The label's settings are changed after the print part got its label, and the part reads
  // them when it creates the node.
  label->SetFillChar("-");
  label->TextContainer()->SetTextStyle(AlignStyle(alRight));
  field->ShowValue();
  const std::unique_ptr<TRepStreamItem> node =
      asked->GetPrintPart()->CreateStreamItem({0, 0, 300, 50});
  ASSERT_EQ(6, node->Count());
  std::string cells;
  for (int i = 0; i < node->Count(); ++i) cells += dynamic_cast<TRepStreamRect*>(node->GetChild(i))->Text;
  EXPECT_TEXT_EQ("----12", cells);

  // Without its view the print part has no label to print.
  field->TearDownView();
  EXPECT_EQ(nullptr, field->DigitPrint()->Label());
}

TEST_F(ReportFieldsTest, AnImageFieldShowsThePictureOfItsValueAndNothingWithoutOne) {
  DesignMode(true);
  TNamedPart* part = nullptr;
  auto* field =
      AddField<TReportImageField>(Sheet, &TAtomExternal::ClassInfo(), "", nullptr, &part);
  TKRReportLabel* label = field->ReportLabel();
  ASSERT_NE(nullptr, label);
  EXPECT_EQ((plat::TRect{0, 0, 250, 250}), label->Bounds());
  EXPECT_EQ(1, label->FrameWidth());
  EXPECT_TEXT_EQ("Атрибут", label->Caption);
  EXPECT_TEXT_EQ("Сумма", label->TextContainer()->Text());
  EXPECT_TEXT_EQ("Изображение", field->ClassCaption());
  EXPECT_TEXT_EQ("image", field->ClassImageName());

  TKRBitmap bitmap;
  // Width and height differ so that a mix-up of the two would show in the checks below.
  bitmap.SetSize(12, 7, 1);
  TCellHolder cell = bitmap.SaveToCell();
  const auto setBytes = [&](const void* bytes, std::size_t size) {
    // The bytes are written straight into the part's value, which is why the part has to report
    // the change afterwards. A failing ASSERT leaves just this lambda, and the test goes on with
    // the next step.
    auto* external = dynamic_cast<TAtomExternal*>(part->GetAtomValue());
    ASSERT_NE(nullptr, external);
    external->SetBuffer(bytes, size);
    part->NotifyValueChanged();
  };
  setBytes(cell.get(), CellSize(cell.get()));
  ASSERT_FALSE(label->ImageContainer()->IsEmpty());
  EXPECT_EQ(12, label->ImageContainer()->GetImageInfo().Width);
  EXPECT_EQ(7, label->ImageContainer()->GetImageInfo().Height);
  // An empty value clears the picture; so do bytes that are no picture, without an error.
  setBytes(nullptr, 0);
  EXPECT_TRUE(label->ImageContainer()->IsEmpty());
  // The picture is put back first. The label was already empty, so without this step the bytes
  // that are no picture would prove nothing.
  setBytes(cell.get(), CellSize(cell.get()));
  ASSERT_FALSE(label->ImageContainer()->IsEmpty());
  const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  setBytes(junk, sizeof(junk));
  EXPECT_TRUE(label->ImageContainer()->IsEmpty());

  // Made in run mode the label shows neither caption nor name.
  DesignMode(false);
  // A second field is needed because caption and name are put on the label when the view is built;
  // the first one was built in design mode.
  auto* running = AddField<TReportImageField>(Sheet, &TAtomExternal::ClassInfo(), "");
  EXPECT_TEXT_EQ("", running->ReportLabel()->Caption);
  EXPECT_TEXT_EQ("", running->ReportLabel()->TextContainer()->Text());
}

TEST_F(ReportFieldsTest, ThePanelsMoveTemplateHiddenZerosDigitCountAndFillText) {
  DesignMode(true);
  auto* field = AddField<TReportDigitField>(Sheet, &TAtomFloat::ClassInfo(), "1");
  PartOf(field)->DefaultTemplate = "|n|999|";
  // The panel takes the kind of its template editor from the value class, so the class is set
  // before the panel gets the field.
  PartOf(field)->SetValueClass(&TAtomFloat::ClassInfo());
  field->SetTemplate("|n1|99*0|");
  field->SetHideZeroValue(true);
  field->DigitLabel()->SetFillChar("x");

  TRepDigitFieldPropPanel panel;
  EXPECT_TEXT_EQ("Разрядное поле", panel.Caption());
  // Fills the controls from the field. The mask 999 is the middle piece of the part's default
  // "|n|999|", and the count 4 is the label's own default, as the field was given none.
  panel.SetEntity(field);
  EXPECT_EQ(2, panel.TemplateField()->Kind());  // a number
  EXPECT_TEXT_EQ("999", panel.TemplateField()->DefaultMask());
  EXPECT_TEXT_EQ("|n1|99*0|", panel.TemplateField()->GetTemplate());
  EXPECT_TRUE(panel.HideZeroCheck()->Checked());
  EXPECT_EQ(4, panel.CountEdit()->Value());
  EXPECT_TEXT_EQ("x", panel.FillEdit()->Text().Text());

  // Clearing the field's own template brings the part's default back: after ApplyValues the field
  // stores an empty text while the label works with "|n|999|".
  panel.TemplateField()->SetTemplate("");
  panel.HideZeroCheck()->SetChecked(false);
  panel.CountEdit()->SetValue(6);
  panel.FillEdit()->SetTextSilently("0");
  panel.ApplyValues();
  EXPECT_TEXT_EQ("", field->Template());
  EXPECT_TEXT_EQ("|n|999|", field->DigitLabel()->TextContainer()->DisplayTemplate);
  EXPECT_FALSE(field->HideZeroValue());
  EXPECT_EQ(6, field->DigitLabel()->DigitCount());
  EXPECT_EQ((plat::TRect{0, 0, 300, 50}), field->DigitLabel()->Bounds());
  EXPECT_TEXT_EQ("0", field->DigitLabel()->FillChar());
  // The spin edit takes 1 to 100 only.
  panel.CountEdit()->SetValue(1000);
  // The values go through the same path again; the 1000 was already cut to 100 by the spin edit.
  panel.ApplyValues();
  EXPECT_EQ(100, field->DigitLabel()->DigitCount());

  TRepFieldPropPanel textPanel;
  EXPECT_TEXT_EQ("Текстовое поле", textPanel.Caption());
  auto* text = AddField<TReportField>(Sheet, &TAtomString::ClassInfo(), "a");
  PartOf(text)->SetValueClass(&TAtomString::ClassInfo());
  textPanel.SetEntity(text);
  EXPECT_EQ(1, textPanel.TemplateField()->Kind());  // a text
  textPanel.TemplateField()->SetTemplate("|s|AAA|");
  textPanel.HideZeroCheck()->SetChecked(true);
  textPanel.ApplyValues();
  EXPECT_TEXT_EQ("|s|AAA|", text->Template());
  EXPECT_TEXT_EQ("|s|AAA|", text->ReportLabel()->TextContainer()->DisplayTemplate);
  EXPECT_TRUE(text->HideZeroValue());
}

TEST_F(ReportFieldsTest, TheModuleGivesTextFieldsTheTemplatePropertyAndHiddenZeros) {
  const plat::TEngineServices services = test::ComposeEngineUpTo(ReportingModule());
  // The lists are held by reference, so the services object above has to stay alive until the
  // checks are done. Both lists name the base class shared by the text and the digit field, not
  // the two classes one by one.
  const std::vector<std::string>& names = services.Get<TComponentsServices>().IOTemplClassNames;
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "TReportTextFieldCustom"));
  const std::vector<TClass>& hideZero = services.Get<TDPAdapterServices>().HideZeroClasses;
  EXPECT_NE(hideZero.end(),
            std::find(hideZero.begin(), hideZero.end(), &TReportTextFieldCustom::ClassInfo()));
  // The adapter reads and writes the field's own flag.
  auto* field = AddField<TReportField>(Sheet, &TAtomFloat::ClassInfo(), "0");
  ASSERT_TRUE(HasHideZeroValue(field));
  // Written through the adapter and read back both from the field and through the adapter, so a
  // flag kept anywhere else than in the field would be noticed.
  WriteHideZeroValue(field, true);
  EXPECT_TRUE(field->HideZeroValue());
  EXPECT_TRUE(ReadHideZeroValue(field));
  // The fields are in the class lists that loading and placing read.
  for (TClass c : {&TReportField::ClassInfo(), &TReportDigitField::ClassInfo(),
                   &TReportImageField::ClassInfo()}) {
    EXPECT_TRUE(ScenarioEntityClassList().Contains(c)) << c->ClassName();
    EXPECT_TRUE(DataFieldClassList().Contains(c)) << c->ClassName();
  }
}

TEST_F(ReportFieldsTest, AStoredSheetKeepsItsFieldsTemplatesHiddenZerosAndDigitLabels) {
  DesignMode(true);
  TReportPanel* main = AddPanel(Sheet, rptMain);
  auto* digit = AddField<TReportDigitField>(main, &TAtomString::ClassInfo(), "1");
  digit->SetTemplate("|s|AAA|");
  digit->SetHideZeroValue(true);
  digit->DigitLabel()->SetDigitCount(7);
  digit->DigitLabel()->SetFillChar("*");
  // Seven digits at height 30 would make a width of 210 and a right edge of 240. The stored 230
  // can survive loading only if the count is applied before the bounds.
  digit->DigitLabel()->SetBoundsRect({30, 10, 230, 40});  // resized after the count
  auto* text = AddField<TReportField>(main, &TAtomString::ClassInfo(), "2");
  text->ReportLabel()->SetBoundsRect({300, 10, 400, 40});
  AddField<TReportImageField>(main, &TAtomExternal::ClassInfo(), "");

  TObjMaker maker(TObjMaker::CreateNew);
  SaveEntity(maker, Sheet, 0);
  std::uint8_t errors = 0;
  // The sheet is loaded without a parent, so it is not part of the fixture's sheet and has to be
  // freed at the end of this test. The session is passed in for the same reason.
  auto* loaded = dynamic_cast<TReportPage*>(
      LoadEntity(maker, nullptr, errors, 0, nullptr, nullptr, Session()));
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(0, errors);
  ASSERT_EQ(1, loaded->GetChildCount());
  TCustomScenarioEntity* loadedMain = loaded->GetChild(0);
  ASSERT_EQ(3, loadedMain->GetChildCount());
  // The children come back in the order in which they were added, so the index tells which class
  // to expect.
  auto* loadedDigit = dynamic_cast<TReportDigitField*>(loadedMain->GetChild(0));
  auto* loadedText = dynamic_cast<TReportField*>(loadedMain->GetChild(1));
  auto* loadedImage = dynamic_cast<TReportImageField*>(loadedMain->GetChild(2));
  ASSERT_NE(nullptr, loadedDigit);
  ASSERT_NE(nullptr, loadedText);
  ASSERT_NE(nullptr, loadedImage);
  EXPECT_TEXT_EQ("|s|AAA|", loadedDigit->Template());
  EXPECT_TRUE(loadedDigit->HideZeroValue());
  ASSERT_NE(nullptr, loadedDigit->DataPart());
  // The part is created again from its stored class name, which works because SetUp registered the
  // class.
  EXPECT_TEXT_EQ("TNamedPart", loadedDigit->DataPart()->ClassType().ClassName());
  TKRRepDigitLabel* label = loadedDigit->DigitLabel();
  ASSERT_NE(nullptr, label);
  EXPECT_EQ(7, label->DigitCount());
  EXPECT_TEXT_EQ("*", label->FillChar());
  EXPECT_EQ((plat::TRect{30, 10, 230, 40}), label->Bounds());
  // The label is a new object after loading, so the print part must have been linked to it while
  // the view was built.
  EXPECT_EQ(label, loadedDigit->DigitPrint()->Label());
  EXPECT_TEXT_EQ("|s|AAA|", label->TextContainer()->DisplayTemplate);
  // This field was stored with its defaults right after one with a template and hidden zeros, so
  // it also shows that nothing carries over from one field to the next.
  EXPECT_TEXT_EQ("", loadedText->Template());
  EXPECT_FALSE(loadedText->HideZeroValue());
  EXPECT_EQ((plat::TRect{300, 10, 400, 40}), loadedText->ReportLabel()->Bounds());
  FreeEntity(loaded);
}

}  // namespace report_fields_test
}  // namespace kr
