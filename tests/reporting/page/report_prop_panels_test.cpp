// The sheet's property panel in a host dialog on the main window, driven by synthetic input:
// what it shows of a sheet, the paper rule, orientation and margins on the sample sheet, and the
// real sheet taking the sample on apply.
#include "reporting/page/report_prop_panels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reporting/page/report_sheet.h"
#include "reporting_fixture.h"
#include "runtime/client/main_form.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/reports/report_page.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace report_prop_panels_test {

class ReportPagePanelTest : public test::ReportingClientTest {
 protected:
  void SetUp() override {
    ReportingClientTest::SetUp();
    if (HasFatalFailure()) return;
    Sheet = new TReportPage();
    Sheet->SetSession(Session());
    Sheet->BuildView();
    Sheet->Sheet()->SetPageSize({2100, 2980});
    Sheet->Sheet()->SetPrintRect({100, 100, 2000, 2880});
  }
  void TearDown() override {
    Host.reset();
    if (Sheet) FreeEntity(Sheet);
    ReportingClientTest::TearDown();
  }

  // The panel over the sheet in a host dialog on the main window, shown and loaded.
  TReportPagePropPanel* ShowPanel() {
    Host = std::make_unique<TKRPropHostDialog>();
    Host->SetParent(App->GetMainPanel());
    Panel = new TReportPagePropPanel(Host.get());
    Panel->SetPage(Sheet);
    Host->SetPanel(Panel);
    Host->SetBounds(0, 0, 600, 740);
    Host->Show();
    Run();
    Panel->LoadValues();
    Run();
    return Panel;
  }
  static plat::TPoint Centre(plat::TControl* control) {
    return control->ClientToScreen({control->Width() / 2, control->Height() / 2});
  }
  // A click that never makes a double click with the next one.
  void ClickAt(plat::TPoint point) {
    Backend->MouseMove(point);
    Backend->Click(point);
    Clock->Advance(1000);
    Run();
  }
  void Click(plat::TControl* control) { ClickAt(Centre(control)); }
  // Opens the paper list by a click on the box and clicks the paper's row.
  void ChoosePaper(const std::string& caption) {
    TKRComboBox* combo = Panel->PaperCombo();
    ClickAt(combo->ClientToScreen({20, combo->Height() / 2}));
    ASSERT_TRUE(combo->DroppedDown());
    TKRTreeItem* item = combo->FindByText(caption);
    ASSERT_NE(nullptr, item) << test::Utf8(caption);
    combo->List()->MakeItemVisible(item);
    Run();
    const plat::TRect row = item->RowRect();
    ClickAt(
        combo->List()->ClientPanel()->ClientToScreen({row.Left + 20, (row.Top + row.Bottom) / 2}));
    EXPECT_FALSE(combo->DroppedDown());
  }
  // The edits in centimetres: width, height, top, left, right, bottom.
  void ExpectEdits(double width, double height, double top, double left, double right,
                   double bottom) {
    EXPECT_DOUBLE_EQ(width, Panel->WidthEdit()->Value());
    EXPECT_DOUBLE_EQ(height, Panel->HeightEdit()->Value());
    EXPECT_DOUBLE_EQ(top, Panel->TopEdit()->Value());
    EXPECT_DOUBLE_EQ(left, Panel->LeftEdit()->Value());
    EXPECT_DOUBLE_EQ(right, Panel->RightEdit()->Value());
    EXPECT_DOUBLE_EQ(bottom, Panel->BottomEdit()->Value());
  }

  TReportPage* Sheet = nullptr;
  std::unique_ptr<TKRPropHostDialog> Host;
  TReportPagePropPanel* Panel = nullptr;  // owned by the host
};

TEST_F(ReportPagePanelTest, ThePanelShowsTheSheetInPortraitTermsWithItsPaperAndMargins) {
  struct TCase {
    const char* Name;
    std::uint8_t Orientation;
    plat::TSize Size;  // as set in portrait; landscape turns it
    plat::TRect Print;
    const char* Paper;
    double Width, Height, Top, Left, Right, Bottom;
  };
  const TCase cases[] = {
      {"A4", 0, {2100, 2980}, {100, 100, 2000, 2880}, "A4 (21 x 29,8 см)", 21, 29.8, 1, 1, 1, 1},
      {"A5 turned", 1, {1490, 2100}, {150, 200, 1390, 1900}, "A5 (14,9 x 21 см)", 14.9, 21, 2,
       1.5, 1, 2},
      {"no paper of that size", 0, {1000, 1200}, {250, 300, 900, 1000}, "Другой", 10, 12, 3,
       2.5, 1, 2},
  };
  ShowPanel();
  EXPECT_TEXT_EQ("Свойства страницы", Panel->Caption());
  EXPECT_TEXT_EQ("list::::view", Panel->ImageAddr());
  ASSERT_EQ(6, Panel->PaperCombo()->GetItems()->Count());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRReportPageCustom* sheet = Sheet->Sheet();
    sheet->SetOrientation(0);
    sheet->SetPageSize(c.Size);
    sheet->SetPrintRect(c.Print);
    sheet->SetOrientation(c.Orientation);
    Panel->LoadValues();
    Run();
    EXPECT_EQ(c.Orientation == 1, Panel->LandscapeButton()->Checked());
    EXPECT_EQ(c.Orientation == 0, Panel->PortraitButton()->Checked());
    EXPECT_TEXT_EQ(c.Paper, Panel->PaperCombo()->GetText());
    const bool fixed = std::string(c.Paper) != "Другой";
    EXPECT_EQ(!fixed, Panel->WidthEdit()->GetEnabled());
    EXPECT_EQ(!fixed, Panel->HeightEdit()->GetEnabled());
    const plat::TSize size = sheet->PageSize();
    const plat::TRect print = sheet->PrintRect();
    ExpectEdits(c.Width, c.Height, print.Top / 100.0, print.Left / 100.0,
                (size.cx - print.Right) / 100.0, (size.cy - print.Bottom) / 100.0);
    ExpectEdits(c.Width, c.Height, c.Top, c.Left, c.Right, c.Bottom);
    EXPECT_EQ(sheet->PageSize(), Panel->Sample()->PageSize());
    EXPECT_EQ(sheet->PrintRect(), Panel->Sample()->PrintRect());
    EXPECT_EQ(sheet->Orientation(), Panel->Sample()->Orientation());
    EXPECT_TRUE(Panel->PrintDateCheck()->Checked());
  }
}

TEST_F(ReportPagePanelTest, InputEditsTheSampleAndApplyCopiesItToTheSheet) {
  ShowPanel();
  TKRReportPage* sample = Panel->Sample();
  ASSERT_TEXT_EQ("A4 (21 x 29,8 см)", Panel->PaperCombo()->GetText());

  // Landscape turns the sample; the edits still speak of the paper upright.
  Click(Panel->LandscapeButton());
  EXPECT_TRUE(Panel->LandscapeButton()->Checked());
  EXPECT_FALSE(Panel->PortraitButton()->Checked());
  EXPECT_EQ(1, sample->Orientation());
  EXPECT_EQ((plat::TSize{2980, 2100}), sample->PageSize());

  // Another paper frees width and height; a step up widens the paper, which is the sample's
  // height in landscape.
  ChoosePaper("Другой");
  EXPECT_TRUE(Panel->WidthEdit()->GetEnabled());
  EXPECT_TRUE(Panel->HeightEdit()->GetEnabled());
  Click(Panel->WidthEdit()->UpButton());
  EXPECT_DOUBLE_EQ(22, Panel->WidthEdit()->Value());
  EXPECT_EQ((plat::TSize{2980, 2200}), sample->PageSize());
  EXPECT_EQ((plat::TRect{100, 100, 2880, 2100}), sample->PrintRect());

  // A paper fixes the size again: A4 in landscape is 2980 x 2100, shown as 21 x 29,8.
  ChoosePaper("A4 (21 x 29,8 см)");
  EXPECT_FALSE(Panel->WidthEdit()->GetEnabled());
  EXPECT_FALSE(Panel->HeightEdit()->GetEnabled());
  EXPECT_DOUBLE_EQ(21, Panel->WidthEdit()->Value());
  EXPECT_DOUBLE_EQ(29.8, Panel->HeightEdit()->Value());
  EXPECT_EQ((plat::TSize{2980, 2100}), sample->PageSize());
  // A disabled edit takes no clicks.
  Click(Panel->WidthEdit()->UpButton());
  EXPECT_DOUBLE_EQ(21, Panel->WidthEdit()->Value());

  // Margins: a step up at the top and on the right, one down on the left stops at half a
  // centimetre.
  Click(Panel->TopEdit()->UpButton());
  Click(Panel->RightEdit()->UpButton());
  Click(Panel->LeftEdit()->DownButton());
  ExpectEdits(21, 29.8, 2, 0.5, 2, 1);
  EXPECT_EQ((plat::TRect{50, 200, 2780, 2000}), sample->PrintRect());

  // The report date off.
  Click(Panel->PrintDateCheck());
  EXPECT_FALSE(Panel->PrintDateCheck()->Checked());

  // Nothing reaches the sheet before apply.
  EXPECT_EQ((plat::TSize{2100, 2980}), Sheet->Sheet()->PageSize());
  EXPECT_TRUE(Sheet->PrintDate());
  ASSERT_TRUE(Panel->ExecuteApply());
  Run();
  EXPECT_EQ(1, Sheet->Sheet()->Orientation());
  EXPECT_EQ((plat::TSize{2980, 2100}), Sheet->Sheet()->PageSize());
  EXPECT_EQ((plat::TRect{50, 200, 2780, 2000}), Sheet->Sheet()->PrintRect());
  EXPECT_FALSE(Sheet->PrintDate());

  // Loaded again, the panel shows what the sheet now is.
  Panel->LoadValues();
  EXPECT_TRUE(Panel->LandscapeButton()->Checked());
  EXPECT_TEXT_EQ("A4 (21 x 29,8 см)", Panel->PaperCombo()->GetText());
  ExpectEdits(21, 29.8, 2, 0.5, 2, 1);
  EXPECT_FALSE(Panel->PrintDateCheck()->Checked());

  // Back to portrait on the sample only.
  Click(Panel->PortraitButton());
  EXPECT_EQ(0, sample->Orientation());
  EXPECT_EQ((plat::TSize{2100, 2980}), sample->PageSize());
  EXPECT_EQ(1, Sheet->Sheet()->Orientation());
}

TEST_F(ReportPagePanelTest, APanelWhoseSheetIsGoneLoadsAndAppliesNothing) {
  ShowPanel();
  FreeEntity(Sheet);
  Sheet = nullptr;
  EXPECT_EQ(nullptr, Panel->Page());
  Panel->LoadValues();
  Panel->ApplyValues();
}

}  // namespace report_prop_panels_test
}  // namespace kr
