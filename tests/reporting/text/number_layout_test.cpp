// The numbering parts during the page layout of a report: the page number over the pages of a
// laid-out sheet, and the row number of a table nested in a table of master rows, its rows
// answered by a scripted server half of the client data sources.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datasources/base/ds_links.h"
#include "datasources/client/cl_fixture.h"
#include "reporting/page/report_base.h"
#include "reporting/page/report_layout.h"
#include "reporting/page/report_sheet.h"
#include "reporting/reporting_module.h"
#include "reporting/text/number_parts.h"
#include "runtime/scenario/control_interface.h"
#include "support/text_print.h"
#include "ui/reports/report_dump.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"

namespace kr::test {
namespace {

// An item that prints what its data part last gave its field: the text the part held when it
// announced a change, as a field takes it.
class TShownText : public TReportItem {
 public:
  TShownText(TCustomDataPart& part, std::vector<std::string>& printed) : FPart(part) {
    part.OnValueChanged = [this](TCustomDataPart* changed) { Shown = changed->GetValueText(); };
    SetPrintPart(std::make_unique<TPart>(*this, printed));
  }
  ~TShownText() override { FPart.OnValueChanged = nullptr; }
  std::string Shown;

 private:
  TCustomDataPart& FPart;
  struct TPart : TPrintPartCustom {
    TPart(TShownText& item, std::vector<std::string>& printed) : Item(item), Printed(printed) {}
    std::unique_ptr<TRepStreamItem> CreateStreamItem(const plat::TRect& rect) override {
      auto node = std::make_unique<TRepStreamRect>();
      node->Rect = rect;
      node->Text = Item.Shown;
      Printed.push_back(Item.Shown);
      return node;
    }
    TShownText& Item;
    std::vector<std::string>& Printed;
  };
};

class NumberLayoutTest : public ClDsTest {
 protected:
  void SetUp() override {
    ClDsTest::SetUp();
    if (HasFatalFailure()) return;
    Installed.reset();
    Installed =
        std::make_unique<plat::TScopedEngineServices>(ComposeEngineUpTo(ReportingModule()));
    Sheet = std::make_unique<TKRReportPage>();
    Sheet->SetPrintRect({100, 100, 1100, 1100});
    Root.Compressed = false;
    ReportPageCount() = 0;
  }
  void TearDown() override {
    Sheet.reset();
    Entities.clear();
    Parts.clear();
    ClDsTest::TearDown();
  }

  TKRReportPanel* Panel(TObject* parent, TReportPanelType kind, plat::TRect bounds) {
    auto* panel = new TKRReportPanel();
    panel->SetPanelType(kind);
    panel->MultiPrint = kind == rptTopRunTitle || kind == rptBottomRunTitle;
    panel->SetOwnerObject(parent);
    panel->SetBoundsRect(bounds);
    return panel;
  }
  // A label printing what the part shows.
  void Shown(TObject* parent, plat::TRect bounds, TCustomDataPart& part) {
    auto* label = new TKRReportLabel();
    label->SetOwnerObject(parent);
    label->SetBoundsRect(bounds);
    auto entity = std::make_unique<TShownText>(part, Printed);
    TControlInterface(label).SetEntity(entity.get());
    Entities.push_back(std::move(entity));
  }
  TKRReportPanel* Table(TObject* parent, plat::TRect bounds, TClDataSource* source) {
    TKRReportPanel* panel = Panel(parent, rptNone, bounds);
    panel->Stretch = true;
    auto table = std::make_unique<TReportTable>();
    table->SetDataSource(source);
    TControlInterface(panel).SetEntity(table.get());
    Entities.push_back(std::move(table));
    return panel;
  }
  // A data source whose server half answers every report selection with the objects.
  TClDataSource* Rows(std::vector<std::uint32_t> objects) {
    TClDataSource* source = NewSource();
    Group.RefreshAll();
    Pump();
    const std::string server = source->Connection()->RemoteName();
    const std::string client = source->Connection()->LocalName();
    Core.UnregisterHandler(server);
    Core.RegisterHandler(server, [this, objects, client](void*, int command, TObjMaker&,
                                                         TObjMaker*) {
      if (command != dsc::ReportSelection) return;
      for (std::uint32_t object : objects) Core.Post(client, dsc::ReportRow, {RowCell(object)});
      Core.Post(client, dsc::ReportRow, {nullptr});
    });
    return source;
  }
  static PCell RowCell(std::uint32_t object) {
    TDSSelection selection;
    selection.SetRowCount(1);
    selection.GetRow(0)->Object().Addr = TOMDObjAddr::CreateByID(object);
    TCellWriteStream stream;
    WriteSelection(stream, selection);
    return stream.TakeCell();
  }
  template <class T>
  T* Part() {
    Parts.push_back(std::make_unique<T>());
    return static_cast<T*>(Parts.back().get());
  }
  // The generation's start signal (the counter at 0), then the layout of the sheet.
  void Generate() {
    ReportPageCount() = 0;
    ReportPageSignal().Emit();
    LayoutReportPage(*Sheet, false, Root);
  }

  std::unique_ptr<TKRReportPage> Sheet;
  TReportStream Root;
  std::vector<std::unique_ptr<TReportItem>> Entities;
  std::vector<std::unique_ptr<TCustomDataPart>> Parts;
  std::vector<std::string> Printed;
};

// A bottom running title with the page number under three main panels that need a page each.
TEST_F(NumberLayoutTest, ThePageNumberShowsEachPageInItsFooter) {
  auto* number = Part<TDPPrintPageNum>();
  EXPECT_TEXT_EQ("1", number->GetValueText()) << "a new part holds 1";
  TKRReportPanel* footer = Panel(Sheet.get(), rptBottomRunTitle, {0, 0, 1000, 100});
  Shown(footer, {0, 0, 200, 100}, *number);
  for (int i = 0; i < 3; ++i) Panel(Sheet.get(), rptMain, {0, 0, 1000, 800});
  Generate();
  ASSERT_EQ(3, Root.Count());
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Printed);
  // The next generation starts again from 1 whatever the part held.
  Printed.clear();
  Root.Clear();
  Generate();
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Printed);
}

// Orders (details) in a table nested in the data row of a table of clients (masters): two
// clients with three orders each.
TEST_F(NumberLayoutTest, RowNumbersFollowTheResetSourceAndStartFrom) {
  struct TCase {
    const char* Name;
    bool Reset;
    std::int32_t StartFrom;
    std::vector<std::string> Printed;
  };
  const TCase cases[] = {
      {"reset by the clients", true, 1, {"1", "2", "3", "1", "2", "3"}},
      {"numbering from 0", true, 0, {"0", "1", "2", "0", "1", "2"}},
      {"no reset: the numbering runs on", false, 1, {"1", "2", "3", "4", "5", "6"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Sheet = std::make_unique<TKRReportPage>();
    Sheet->SetPrintRect({100, 100, 1100, 1100});
    Root.Clear();
    Printed.clear();
    TClDataSource* clients = Rows({1, 2});
    TClDataSource* orders = Rows({10, 11, 12});

    auto* line = Part<TDPPrintLineNum>();
    line->SetStartFrom(c.StartFrom);
    line->SetDataSource(orders);
    if (c.Reset) {
      line->SetResetSource(clients);
    } else {
      line->SetResetDSIndex(TDPPrintLineNum::kNoReset);
    }
    line->RefreshState();  // no designing session: run mode
    EXPECT_EQ(c.Reset ? clients : nullptr, line->ResetSource());

    TKRReportPanel* main = Panel(Sheet.get(), rptMain, {0, 0, 1000, 60});
    TKRReportPanel* outer = Table(main, {0, 0, 1000, 60}, clients);
    TKRReportPanel* outerRow = Panel(outer, rptLine, {0, 0, 1000, 60});
    TKRReportPanel* inner = Table(outerRow, {0, 0, 1000, 50}, orders);
    TKRReportPanel* innerRow = Panel(inner, rptLine, {0, 0, 1000, 50});
    Shown(innerRow, {0, 0, 200, 50}, *line);
    Generate();
    EXPECT_EQ(c.Printed, Printed);
    Sheet.reset();
    Entities.clear();
  }
}

}  // namespace
}  // namespace kr::test
