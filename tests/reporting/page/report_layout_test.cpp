// The page layout of page reports: sheets of panels and tables laid out on printed pages, with
// the rows of tables answered by a scripted server half of the client data source.
#include "reporting/page/report_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "datasources/client/cl_fixture.h"
#include "foundation/jobs/sys_log.h"
#include "platform/exception.h"
#include "reporting/page/report_base.h"
#include "reporting/page/report_sheet.h"
#include "reporting/reporting_module.h"
#include "runtime/scenario/control_interface.h"
#include "support/build_paths.h"
#include "support/sys_log_test.h"
#include "support/text_print.h"
#include "ui/reports/report_dump.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"

namespace kr::test {
namespace {

constexpr const char* kNoRoom = "Элемент отчёта не помещается на странице";

// A label of a data row that writes the object of the row it is printed for.
class TRowProbe : public TReportItem {
 public:
  explicit TRowProbe(TClDataSource* source) { SetPrintPart(std::make_unique<TPart>(source)); }

 private:
  struct TPart : TPrintPartCustom {
    explicit TPart(TClDataSource* source) : Source(source) {}
    std::unique_ptr<TRepStreamItem> CreateStreamItem(const plat::TRect& rect) override {
      auto node = std::make_unique<TRepStreamRect>();
      node->Rect = rect;
      const TOMDObjAddr* object = Source->GetCurrentObjAddr();
      node->Text = "row " + (object ? std::to_string(object->ObjectID()) : std::string("-"));
      return node;
    }
    TClDataSource* Source;
  };
};

// Hears the page starts of the generation and the report page signal.
class TPageWatch : public TObject {
 public:
  void Started(TObject*, std::intptr_t) {
    Events.push_back("started, pages " + std::to_string(Root->Count()));
  }
  void Signalled(TObject*, std::intptr_t) {
    auto* page = dynamic_cast<TRepStreamItem*>(Root->GetChild(Root->Count() - 1));
    Events.push_back("signal " + std::to_string(ReportPageCount()) + ", items " +
                     std::to_string(page ? page->Count() : -1));
    // A row held at the end of the page before is fetched again on this one.
    if (Source && (Source->ReportState() & kDSReportHold)) {
      Holds.push_back("page " + std::to_string(ReportPageCount()));
    }
  }
  TRepStreamItem* Root = nullptr;
  TClDataSource* Source = nullptr;
  std::vector<std::string> Events;
  std::vector<std::string> Holds;
};

class ReportLayoutTest : public ClDsTest {
 protected:
  void SetUp() override {
    ClDsTest::SetUp();
    if (HasFatalFailure()) return;
    // The report entities stand on the reports' module and the layers below it.
    Installed.reset();
    Installed =
        std::make_unique<plat::TScopedEngineServices>(ComposeEngineUpTo(ReportingModule()));
    Sheet = std::make_unique<TKRReportPage>();
    Sheet->SetPrintRect({100, 100, 1100, 1100});
    Root.Compressed = false;
    ReportPageCount() = 0;
    Watch.Root = &Root;
    ReportPageSignal().Connect(SignalHandler<&TPageWatch::Signalled>(&Watch));
  }
  void TearDown() override {
    ReportPageSignal().DisconnectObject(&Watch);
    Sheet.reset();
    Entities.clear();
    ClDsTest::TearDown();
  }

  TKRReportPanel* Panel(TObject* parent, TReportPanelType kind, plat::TRect bounds,
                        const char* name) {
    auto* panel = new TKRReportPanel();
    panel->SetPanelType(kind);
    panel->MultiPrint = kind == rptTopRunTitle || kind == rptBottomRunTitle;
    panel->SetOwnerObject(parent);
    panel->SetBoundsRect(bounds);
    panel->Caption = name;
    return panel;
  }
  // A top-level panel of the height.
  TKRReportPanel* Band(TReportPanelType kind, std::int32_t height, const char* name) {
    return Panel(Sheet.get(), kind, {0, 0, 1000, height}, name);
  }
  TKRReportLabel* Label(TObject* parent, plat::TRect bounds, const char* name) {
    auto* label = new TKRReportLabel();
    label->SetOwnerObject(parent);
    label->SetBoundsRect(bounds);
    label->Caption = name;
    return label;
  }
  // A table panel (a stretching panel whose entity is a report table) over the data source.
  TKRReportPanel* Table(TKRReportItem* parent, plat::TRect bounds, TClDataSource* source) {
    TKRReportPanel* panel = Panel(parent, rptNone, bounds, "tab");
    panel->Stretch = true;
    auto table = std::make_unique<TReportTable>();
    if (source) table->SetDataSource(source);
    TControlInterface(panel).SetEntity(table.get());
    Entities.push_back(std::move(table));
    return panel;
  }
  void Bind(TKRReportItem* item, std::unique_ptr<TReportItem> entity) {
    TControlInterface(item).SetEntity(entity.get());
    Entities.push_back(std::move(entity));
  }

  // A data source whose server half answers every report selection with the rows (objects of
  // the numbers), then the end mark.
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
      ++Selections;
      for (std::uint32_t object : objects) Core.Post(client, dsc::ReportRow, {RowCell(object)});
      Core.Post(client, dsc::ReportRow, {nullptr});
    });
    Watch.Source = source;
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

  // The main panel of the table tests: a table with header, data row (a probe label in it) and
  // footer at 50..350 of a panel 400 high; optionally a label below the table.
  struct TTableSheet {
    TKRReportPanel* Main;
    TKRReportPanel* Table;
  };
  TTableSheet TableSheet(TClDataSource* source, std::int32_t rowHeight = 200, bool below = false,
                         bool withRow = true) {
    TKRReportPanel* main = Band(rptMain, 400, "m");
    TKRReportPanel* table = Table(main, {0, 50, 1000, 350}, source);
    Panel(table, rptHeader, {0, 0, 1000, 50}, "th");
    if (withRow) {
      TKRReportPanel* row = Panel(table, rptLine, {0, 50, 1000, 50 + rowHeight}, "tr");
      TKRReportLabel* cell = Label(row, {10, 10, 990, rowHeight - 10}, "cell");
      if (source) Bind(cell, std::make_unique<TRowProbe>(source));
    }
    Panel(table, rptFooter, {0, 50 + rowHeight, 1000, 100 + rowHeight}, "tf");
    if (below) Label(main, {0, 360, 1000, 400}, "below");
    return {main, table};
  }

  void Layout() { LayoutReportPage(*Sheet, true, Root); }

  // Page nodes and the nodes of the items printed on them (placeholders left out): the item's
  // caption, its rectangle and the text of a node that has one.
  std::string Dump() {
    std::string text;
    std::function<void(TRepStreamItem&, int)> walk = [&](TRepStreamItem& node, int depth) {
      for (int i = 0; i < node.Count(); ++i) {
        TRepStreamItem* child = node.GetChild(i);
        if (!child) continue;
        if (auto* page = dynamic_cast<TRepStreamPage*>(child)) {
          text += "page " + std::to_string(page->PageNumber) + "\n";
          walk(*child, 1);
          continue;
        }
        const plat::TRect& r = child->Rect;
        if (r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0 && child->Count() == 0) {
          continue;
        }
        text += std::string(depth * 2, ' ') + child->Item()->Caption + " " +
                std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
                std::to_string(r.Right) + "," + std::to_string(r.Bottom);
        auto* element = dynamic_cast<TRepStreamRect*>(child);
        if (element && !element->Text.empty()) text += " " + element->Text;
        text += "\n";
        walk(*child, depth + 1);
      }
    };
    walk(Root, 0);
    return text;
  }

  std::unique_ptr<TKRReportPage> Sheet;
  TReportStream Root;
  TPageWatch Watch;
  std::vector<std::unique_ptr<TReportItem>> Entities;
  int Selections = 0;
};

// --- The bands of a sheet ---------------------------------------------------------------------

struct TBand {
  TReportPanelType Kind;
  std::int32_t Height;
  const char* Name;
};

struct TBandCase {
  const char* Name;
  std::vector<TBand> Bands;
  const char* Expected;
};

// The print rectangle is 100..1100 both ways.
TEST_F(ReportLayoutTest, BandsOfTheSheetFindTheirPages) {
  const std::vector<TBandCase> cases = {
      {"two bottom running titles stack upwards; the body ends above them",
       {{rptBottomRunTitle, 100, "b1"},
        {rptBottomRunTitle, 100, "b2"},
        {rptMain, 700, "m1"},
        {rptMain, 200, "m2"}},
       "page 1\n"
       "  b1 100,1000,1100,1100\n"
       "  b2 100,900,1100,1000\n"
       "  m1 100,100,1100,800\n"
       "page 2\n"
       "  b1 100,1000,1100,1100\n"
       "  b2 100,900,1100,1000\n"
       "  m2 100,100,1100,300\n"},
      // m2 would fit on the first page without the reserve, m3 on the second only without it.
      {"a first-page footer reserves its room on the first page only",
       {{rptMain, 850, "m1"},
        {rptMain, 120, "m2"},
        {rptMain, 880, "m3"},
        {rptFirstFooter, 100, "ff"}},
       "page 1\n"
       "  m1 100,100,1100,950\n"
       "  ff 100,950,1100,1050\n"
       "page 2\n"
       "  m2 100,100,1100,220\n"
       "  m3 100,220,1100,1100\n"},
      {"header and footer print once where they first fit; the top title on every page",
       {{rptTopRunTitle, 50, "t"},
        {rptHeader, 100, "h"},
        {rptMain, 700, "m"},
        {rptFooter, 300, "f"}},
       "page 1\n"
       "  t 100,100,1100,150\n"
       "  h 100,150,1100,250\n"
       "  m 100,250,1100,950\n"
       "page 2\n"
       "  t 100,100,1100,150\n"
       "  f 100,150,1100,450\n"},
      {"a main panel that does not fit moves whole; the footer stays on the first page",
       {{rptHeader, 100, "h"}, {rptMain, 950, "m"}, {rptFooter, 300, "f"}},
       "page 1\n"
       "  h 100,100,1100,200\n"
       "  f 100,200,1100,500\n"
       "page 2\n"
       "  m 100,100,1100,1050\n"},
      {"plain panels and data rows at the top level are not laid out",
       {{rptNone, 100, "plain"}, {rptLine, 100, "line"}, {rptMain, 100, "m"}},
       "page 1\n"
       "  m 100,100,1100,200\n"},
  };
  for (const TBandCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Sheet = std::make_unique<TKRReportPage>();
    Sheet->SetPrintRect({100, 100, 1100, 1100});
    Root.Clear();
    ReportPageCount() = 0;
    for (const TBand& band : c.Bands) Band(band.Kind, band.Height, band.Name);
    Layout();
    EXPECT_EQ(c.Expected, Dump());
  }
}

// --- Tables -----------------------------------------------------------------------------------

// Four rows of 200 fit on the first page (under the header, above the footer's room); the fifth
// is fetched, does not fit, is removed and held, and comes first on the second page. The main
// panel grows with the table, is cut at the page's end and goes on at the top of the next page,
// where the label below the table follows the rest of the table.
TEST_F(ReportLayoutTest, AStretchingPanelIsCutAndARowThatDoesNotFitComesFirstOnTheNextPage) {
  TClDataSource* source = Rows({101, 102, 103, 104, 105, 106});
  TableSheet(source, 200, true);
  Layout();
  EXPECT_EQ("page 1\n"
            "  m 100,100,1100,1050\n"
            "    tab 0,50,1000,950\n"
            "      th 0,0,1000,50\n"
            "      tr 0,50,1000,250\n"
            "        cell 10,10,990,190 row 101\n"
            "      tr 0,250,1000,450\n"
            "        cell 10,10,990,190 row 102\n"
            "      tr 0,450,1000,650\n"
            "        cell 10,10,990,190 row 103\n"
            "      tr 0,650,1000,850\n"
            "        cell 10,10,990,190 row 104\n"
            "      tf 0,850,1000,900\n"
            "page 2\n"
            "  m 100,100,1100,650\n"
            "    tab 0,0,1000,500\n"
            "      th 0,0,1000,50\n"
            "      tr 0,50,1000,250\n"
            "        cell 10,10,990,190 row 105\n"
            "      tr 0,250,1000,450\n"
            "        cell 10,10,990,190 row 106\n"
            "      tf 0,450,1000,500\n"
            "    below 0,510,1000,550\n",
            Dump());
  EXPECT_EQ(std::vector<std::string>{"page 2"}, Watch.Holds);
  // One selection for the whole table; rows 1 to 5 on the first page, the held fifth, the sixth
  // and the end on the second.
  EXPECT_EQ(1, Selections);
  EXPECT_EQ(8, ReportRowCount());
}

struct TTableCase {
  const char* Name;
  bool WithSource;
  std::vector<std::uint32_t> Rows;
  bool WithRow;
  const char* Expected;
};

TEST_F(ReportLayoutTest, TablesWithoutRowsSourceOrDataRow) {
  const std::vector<TTableCase> cases = {
      {"no rows: header and footer once, and the table is done", true, {}, true,
       "page 1\n"
       "  m 100,100,1100,300\n"
       "    tab 0,50,1000,150\n"
       "      th 0,0,1000,50\n"
       "      tf 0,50,1000,100\n"},
      {"one row", true, {7}, true,
       "page 1\n"
       "  m 100,100,1100,500\n"
       "    tab 0,50,1000,350\n"
       "      th 0,0,1000,50\n"
       "      tr 0,50,1000,250\n"
       "        cell 10,10,990,190 row 7\n"
       "      tf 0,250,1000,300\n"},
      // The panel keeps its height without the table's band.
      {"no data source: nothing", false, {}, true,
       "page 1\n"
       "  m 100,100,1100,200\n"},
      {"no data row: nothing", true, {7, 8}, false,
       "page 1\n"
       "  m 100,100,1100,200\n"},
  };
  for (const TTableCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Sheet = std::make_unique<TKRReportPage>();
    Sheet->SetPrintRect({100, 100, 1100, 1100});
    Root.Clear();
    ReportPageCount() = 0;
    TableSheet(c.WithSource ? Rows(c.Rows) : nullptr, 200, false, c.WithRow);
    Layout();
    EXPECT_EQ(c.Expected, Dump());
  }
}

TEST_F(ReportLayoutTest, ASecondHeaderRowOrFooterStopsTheGeneration) {
  const struct {
    TReportPanelType Kind;
    const char* Message;
  } cases[] = {{rptHeader, "Повтор заголовка"},
               {rptLine, "Повтор строки"},
               {rptFooter, "Повтор подвала"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.Message));
    Sheet = std::make_unique<TKRReportPage>();
    Sheet->SetPrintRect({100, 100, 1100, 1100});
    Root.Clear();
    ReportPageCount() = 0;
    Band(rptHeader, 100, "h");
    const TTableSheet sheet = TableSheet(Rows({1}));
    Panel(sheet.Table, c.Kind, {0, 300, 1000, 350}, "again");
    EXPECT_THROW_MSG(Layout(), plat::Exception, c.Message);
    // The failed panel's place is empty again; what was laid out before stays.
    EXPECT_EQ("page 1\n  h 100,100,1100,200\n", Dump());
  }
}

// The system log of a temporary folder, read back by channel.
class TScratchLog {
 public:
  TScratchLog() {
    char pattern[] = "/tmp/report_layout_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) throw std::runtime_error("no scratch folder for the log");
    Folder = made;
    LoadLogLibrary(test::kLogLibrary);
    InitSystemLog(3, (Folder / "test.log").string(), "");
  }
  ~TScratchLog() {
    ShutdownSystemLog();
    UnloadLogLibrary();
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  std::vector<std::string> Lines(std::string_view channel) const {
    return ChannelLines(Folder / "test.log", channel);
  }

 private:
  std::filesystem::path Folder;
};

TEST_F(ReportLayoutTest, AnItemThatIsNoPanelIsSkippedInATableAndRefusedAtTheTop) {
  {
    TScratchLog log;
    const TTableSheet sheet = TableSheet(Rows({7}));
    Label(sheet.Table, {0, 0, 100, 100}, "stray");
    Layout();
    EXPECT_EQ("page 1\n"
              "  m 100,100,1100,500\n"
              "    tab 0,50,1000,350\n"
              "      th 0,0,1000,50\n"
              "      tr 0,50,1000,250\n"
              "        cell 10,10,990,190 row 7\n"
              "      tf 0,250,1000,300\n",
              Dump());
    const std::vector<std::string> lines = log.Lines("ReportForm");
    ASSERT_EQ(1u, lines.size());
    EXPECT_TEXT_EQ(
        "На отчетной таблице обнаружен недопустимый компонент. Допустимы только шапка, строка и "
        "подвал.",
        lines[0]);
  }
  Root.Clear();
  Label(Sheet.get(), {0, 0, 100, 100}, "loose");
  EXPECT_THROW_MSG(Layout(), plat::Exception, "Invalid class typecast");
  EXPECT_EQ(0, Root.Count()) << "no page is begun";
}

// Items taller than any page are laid out again on every page: the generation fails after a page
// that brings nothing further instead of adding pages for ever.
TEST_F(ReportLayoutTest, AnItemThatFitsNoPageFailsTheGenerationInsteadOfLoopingForEver) {
  const struct {
    const char* Name;
    std::function<void()> Build;
  } cases[] = {
      {"an over-tall panel", [this] { Band(rptMain, 1200, "m"); }},
      {"an over-tall panel after one that fits",
       [this] {
         Band(rptHeader, 300, "h");
         Band(rptMain, 1200, "m");
       }},
      {"an over-tall running title", [this] { Band(rptTopRunTitle, 1001, "t"); }},
      {"an over-tall data row", [this] { TableSheet(Rows({1, 2, 3}), 1200); }},
      {"an empty print rectangle",
       [this] {
         Band(rptMain, 100, "m");
         Sheet->SetPrintRect({100, 100, 1100, 100});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Sheet = std::make_unique<TKRReportPage>();
    Sheet->SetPrintRect({100, 100, 1100, 1100});
    Root.Clear();
    c.Build();
    EXPECT_THROW_MSG(Layout(), plat::Exception, kNoRoom);
    EXPECT_LE(Root.Count(), 3);
  }
}

// --- Pages ------------------------------------------------------------------------------------

TEST_F(ReportLayoutTest, EveryPageStartsAndSignalsOnceBeforeItsItems) {
  Band(rptHeader, 100, "h");
  Band(rptMain, 950, "m");
  Band(rptFooter, 300, "f");
  ReportPageCount() = 4;  // the counter runs across the sheets of a report
  {
    TReportPrintScope generation;
    generation.Manager().PageStarted().Connect(SignalHandler<&TPageWatch::Started>(&Watch));
    Layout();
  }
  EXPECT_EQ((std::vector<std::string>{"started, pages 0", "signal 5, items 0", "started, pages 1",
                                      "signal 6, items 0"}),
            Watch.Events);
  ASSERT_EQ(2, Root.Count());
  for (int i = 0; i < 2; ++i) {
    auto* page = dynamic_cast<TRepStreamPage*>(Root.GetChild(i));
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(5 + i, page->PageNumber);
    EXPECT_EQ(Sheet.get(), page->Page);
    EXPECT_TRUE(page->PrintDate);
  }
  // Without a generation the layout runs as well, and a second generation over the same sheet
  // starts from clean marks; the row counter starts again per sheet.
  const std::string first = Dump();
  Root.Clear();
  ReportPageCount() = 4;
  ReportRowCount() = 99;
  Layout();
  EXPECT_EQ(first, Dump());
  EXPECT_EQ(0, ReportRowCount());
}

TEST_F(ReportLayoutTest, AReportPageEntityLaysOutItsSheetWithItsPrintDate) {
  TReportPage page;
  page.CreateView();
  ASSERT_NE(nullptr, page.Sheet());
  page.SetPrintDate(false);
  page.Sheet()->SetPrintRect({100, 100, 1100, 1100});
  TKRReportPanel* main = Panel(page.Sheet(), rptMain, {0, 0, 1000, 100}, "m");
  TKRReportLabel* label = Label(main, {10, 20, 300, 80}, "label");
  label->TextContainer()->SetText("Итого");
  label->TextContainer()->SetTextStyle(5);
  LayoutReportPage(&page, Root);
  ASSERT_EQ(1, Root.Count());
  auto* node = dynamic_cast<TRepStreamPage*>(Root.GetChild(0));
  ASSERT_NE(nullptr, node);
  EXPECT_FALSE(node->PrintDate);
  EXPECT_EQ(page.Sheet(), node->Page);
  EXPECT_TEXT_EQ("page 1\n  m 100,100,1100,200\n    label 10,20,300,80 Итого\n", Dump());
  // A text item's node carries its text and text style.
  auto* element = dynamic_cast<TRepStreamRect*>(node->GetChild(0)->GetChild(0));
  ASSERT_NE(nullptr, element);
  EXPECT_EQ(5, element->TextStyle);
}

// A sheet built from entities: the layout reaches each item's entity through its control, a
// table's rows through the table entity's data source.
TEST_F(ReportLayoutTest, ASheetOfEntitiesIsLaidOutThroughTheirControls) {
  TClDataSource* source = Rows({31, 32});
  TReportPage page;
  page.CreateView();
  page.Sheet()->SetPrintRect({100, 100, 1100, 1100});
  auto add = [](TCustomScenarioEntity* parent, auto* entity) {
    entity->SetParentEntity(parent);
    entity->BuildView();
    return entity;
  };
  auto panel = [&](TCustomScenarioEntity* parent, TReportPanelType kind) {
    auto* entity = new TReportPanel(parent);
    entity->SetPanelType(kind);
    return add(parent, entity);
  };
  TReportPanel* title = panel(&page, rptTopRunTitle);
  title->Panel()->SetBoundsRect({0, 0, 1000, 40});
  title->Panel()->Caption = "t";
  TReportPanel* main = panel(&page, rptMain);
  main->Panel()->SetBoundsRect({0, 0, 1000, 400});
  main->Panel()->Caption = "m";
  TReportTable* table = add(main, new TReportTable(main));
  table->SetDataSource(source);
  table->Panel()->SetBoundsRect({0, 50, 1000, 350});
  table->Panel()->Caption = "tab";
  // Made with their kinds' alignment: the header on top, the footer at the bottom, the data
  // row filling the rest.
  TReportPanel* header = panel(table, rptHeader);
  TReportPanel* row = panel(table, rptLine);
  TReportPanel* footer = panel(table, rptFooter);
  header->Panel()->Caption = "th";
  row->Panel()->Caption = "tr";
  footer->Panel()->Caption = "tf";
  const plat::TRect rowRect = row->Panel()->Bounds();
  Bind(Label(row->Panel(), {10, 10, 990, rowRect.Height() - 10}, "cell"),
       std::make_unique<TRowProbe>(source));
  ASSERT_EQ(50, header->Panel()->Bounds().Height());
  ASSERT_EQ(200, rowRect.Height());

  LayoutReportPage(&page, Root);
  EXPECT_EQ("page 1\n"
            "  t 100,100,1100,140\n"
            "  m 100,140,1100,740\n"
            "    tab 0,50,1000,550\n"
            "      th 0,0,1000,50\n"
            "      tr 0,50,1000,250\n"
            "        cell 10,10,990,190 row 31\n"
            "      tr 0,250,1000,450\n"
            "        cell 10,10,990,190 row 32\n"
            "      tf 0,450,1000,500\n",
            Dump());
}

}  // namespace
}  // namespace kr::test
