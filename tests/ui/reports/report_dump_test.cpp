#include "ui/reports/report_dump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/text/string_tools.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "platform/stream.h"
#include "ui/images/image.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"
#include "ui_fixture.h"

namespace kr {
namespace {

using plat::TRect;

// The 17 header lines of a report named "Отчёт \"А\" \\ 1" made on 15.03.2026 at 09:05:07.
const std::string kHeader =
    "; Отчёт \"А\" \\ 1\r\n"
    "; Отчет сформирован: 15.03.2026 09:05:07\r\n"
    ";\r\n"
    "; Синтаксис файла отчета:\r\n"
    ";\r\n"
    ";   - описание отчета\r\n"
    ";     report name=\"имя отчёта\" date=\"дата формирования отчета\"\r\n"
    ";   - описание страницы\r\n"
    ";     page size=[размеры страницы] printrect=[размеры области печати] align=[0 - портрет,1 - "
    "альбом]\r\n"
    ";   - элемент отчета\r\n"
    ";     rect=[координаты] bkcolor=[цвет фона]\r\n"
    ";       frame=ширина,стиль,стороны,цвет\r\n"
    ";       text=\"Текст\",расположение,\"шрифт...\",размер,стиль,цвет\r\n"
    ";       image=\"тело\",стиль\r\n"
    ";\r\n"
    "; Родительские отношения между элементами выражены отступом.\r\n"
    "report name=\"Отчёт \\22А\\22 \\5c 1\" date=\"15.03.2026 09:05:07\"\r\n";

class ReportDumpTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Page = std::make_unique<TKRReportPageCustom>();
    Landscape = std::make_unique<TKRReportPageCustom>();
    Landscape->SetOrientation(1);
    Root.ReportName = "Отчёт \"А\" \\ 1";
    Root.Date = plat::EncodeDate(2026, 3, 15) + plat::EncodeTime(9, 5, 7, 0);
    Root.Compressed = false;
  }
  void TearDown() override {
    Items.clear();
    Page.reset();
    Landscape.reset();
    UiTest::TearDown();
  }

  TRepStreamPage* AddPage(TKRReportPageCustom* page, int number, bool printDate = false) {
    auto node = std::make_unique<TRepStreamPage>();
    node->Page = page;
    node->PageNumber = number;
    node->PrintDate = printDate;
    TRepStreamPage* result = node.get();
    Root.SetChild(-1, std::move(node));
    return result;
  }

  // A rectangle node for a new item under the parent node; the item is kept by the test.
  template <class T = TKRReportItem>
  TRepStreamRect* AddRect(TRepStreamItem* parent, const TRect& rect, T** madeItem = nullptr) {
    auto item = std::make_unique<T>();
    auto node = std::make_unique<TRepStreamRect>();
    TRepStreamRect* result = node.get();
    parent->SetChild(-1, std::move(node));
    result->SetItem(item.get());
    result->Rect = rect;
    result->SidesOut = item->FrameSides();
    if (madeItem) *madeItem = item.get();
    Items.push_back(std::move(item));
    return result;
  }

  std::string Body() { return Root.GetText().substr(kHeader.size()); }

  std::unique_ptr<TKRReportPageCustom> Page;
  std::unique_ptr<TKRReportPageCustom> Landscape;
  std::vector<std::unique_ptr<TKRReportItem>> Items;
  TReportStream Root;
};

// One small report with nested, escaped, left-out and zero-sized items and three pages, the
// second of which prints nothing.
TEST_F(ReportDumpTest, SmallReportIsWrittenExactly) {
  TRepStreamPage* first = AddPage(Page.get(), 1);
  // A default item holding a text label.
  TRepStreamRect* framed = AddRect(first, {0, 0, 100, 100});
  TKRReportLabel* label = nullptr;
  TRepStreamRect* text = AddRect<TKRReportLabel>(framed, {10, 10, 60, 30}, &label);
  text->Text = "a\"b\\c\r\nd";
  text->TextStyle = label->TextContainer()->TextStyle();
  // A bare label: its child moves up a level, shifted by the label's corner.
  TRepStreamRect* bare = AddRect<TKRReportLabel>(first, {200, 300, 400, 500});
  TKRReportItem* red = nullptr;
  TRepStreamRect* redNode = AddRect(bare, {5, 5, 25, 15}, &red);
  red->SetColor(0x0000FF);
  red->SetFrameWidth(0);
  redNode->SetItem(red);  // the node takes the colour when the item is set
  // Not printable: left out with its child.
  TKRReportItem* hidden = nullptr;
  TRepStreamRect* hiddenNode = AddRect(first, {0, 0, 10, 10}, &hidden);
  hidden->SetPrintable(false);
  hiddenNode->SetItem(hidden);
  AddRect(hiddenNode, {1, 1, 5, 5});
  // A node whose item was never set: left out with its child.
  auto orphan = std::make_unique<TRepStreamRect>();
  orphan->Rect = {0, 0, 10, 10};
  TRepStreamRect* orphanNode = orphan.get();
  first->SetChild(-1, std::move(orphan));
  AddRect(orphanNode, {1, 1, 5, 5});
  // No size at all: left out; a vertical line (no width, some height): written.
  AddRect(first, {50, 50, 50, 50});
  AddRect(first, {70, 0, 70, 100});

  // The second page prints nothing and disappears; its number stays used.
  TRepStreamPage* second = AddPage(Page.get(), 2);
  AddRect<TKRReportLabel>(second, {0, 0, 100, 20});

  TRepStreamPage* third = AddPage(Landscape.get(), 3, true);
  TKRReportItem* green = nullptr;
  TRepStreamRect* greenNode = AddRect(third, {100, 100, 300, 200}, &green);
  green->SetColor(0x00FF00);
  green->SetFrameStyle(fsDashDot);
  green->SetFrameColor(0x80000005);  // a system-colour mark is dropped
  greenNode->SetItem(green);
  greenNode->SidesOut = 10;

  const std::string expected =
      kHeader +
      "\r\n"
      "; страница 1\r\n"
      "page size=2100,2980 printrect=100,100,2000,2880 align=0 printdate=0\r\n"
      "  rect=0,0,100,100 bkcolor=$FFFFFF frame=2,0,15,$000000\r\n"
      "    rect=10,10,60,30 text=\"a\\22b\\5cc\\0d\\0ad\",18,\"Arial\",10,0,$000000,(10,0,10,0)\r\n"
      "  rect=205,305,225,315 bkcolor=$0000FF\r\n"
      "  rect=70,0,70,100 bkcolor=$FFFFFF frame=2,0,15,$000000\r\n"
      "\r\n"
      "; страница 3\r\n"
      "page size=2980,2100 printrect=100,100,2880,2000 align=1 printdate=1\r\n"
      "  rect=100,100,300,200 bkcolor=$00FF00 frame=2,4,10,$000005\r\n";
  EXPECT_EQ(Root.GetText(), expected);
  // Writing does not change the tree: a second writing gives the same text.
  EXPECT_EQ(Root.GetText(), expected);
}

// A reader takes the file line by line and a quoted field up to its closing quote. Whatever the
// report name, the font name or the text hold (every byte of 1251, line breaks, quotes,
// backslashes), each stays on its own line, the text unescapes back exactly, and the font name's
// field ends at its own closing quote.
TEST_F(ReportDumpTest, EveryTextStaysOnItsLineAndReadsBack) {
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  Root.ReportName = "Отчёт\r\npage size=1,1 printrect=0,0,1,1 align=0 printdate=0\n\"\\";
  TRepStreamPage* page = AddPage(Page.get(), 1);
  TKRReportLabel* label = nullptr;
  TRepStreamRect* node = AddRect<TKRReportLabel>(page, {0, 0, 100, 20}, &label);
  node->Text = every;
  label->TextContainer()->Font()->SetName("Шрифт\",1\r\nrect=0,0,1,1");
  const std::string text = Root.GetText();

  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find("\r\n", from);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  // 17 header lines, the page's three and one item line; no CR or LF left inside a line.
  ASSERT_EQ(lines.size(), 21u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  }
  EXPECT_TRUE(lines[0].starts_with("; Отчёт"));
  EXPECT_EQ(UnescapeBackslashHex(lines[16].substr(13, lines[16].find("\" date=") - 13)),
            Root.ReportName);

  const std::string& item = lines[20];
  const std::size_t open = item.find(" text=\"");
  ASSERT_NE(open, std::string::npos);
  const std::size_t from = open + 7;
  const std::size_t close = item.find('"', from);
  EXPECT_EQ(UnescapeBackslashHex(item.substr(from, close - from)), every);
  // Then the layout, the font name in quotes, and four more fields.
  const std::size_t fontOpen = item.find('"', close + 1);
  const std::size_t fontClose = item.find('"', fontOpen + 1);
  ASSERT_NE(fontClose, std::string::npos);
  EXPECT_EQ(item.substr(close, fontOpen - close), "\",0,");
  EXPECT_TRUE(item.substr(fontOpen + 1, fontClose - fontOpen - 1).starts_with("Шрифт"));
  EXPECT_EQ(item.substr(fontClose), "\",10,0,$000000,(10,0,10,0)");
}

TEST_F(ReportDumpTest, EveryPageEmptyLeavesTheHeaderOnly) {
  TRepStreamPage* page = AddPage(Page.get(), 1);
  AddRect<TKRReportPanel>(page, {100, 100, 2000, 400});
  EXPECT_EQ(Root.GetText(), kHeader);
}

TEST_F(ReportDumpTest, MidnightLeavesTheTimeOut) {
  Root.ReportName = "R";
  Root.Date = plat::EncodeDate(2026, 1, 2);
  const std::string text = Root.GetText();
  EXPECT_TRUE(text.starts_with("; R\r\n; Отчет сформирован: 02.01.2026\r\n"));
  EXPECT_NE(text.find("report name=\"R\" date=\"02.01.2026\"\r\n"), std::string::npos);
}

// Nodes of a skipped rectangle are relative to the nearest written ancestor, over several
// skipped levels.
TEST_F(ReportDumpTest, SkippedLevelsAddTheirCorners) {
  TRepStreamPage* page = AddPage(Page.get(), 1);
  TRepStreamRect* outer = AddRect<TKRReportPanel>(page, {100, 200, 900, 900});
  TRepStreamRect* inner = AddRect<TKRReportPanel>(outer, {10, 20, 300, 300});
  TKRReportItem* item = nullptr;
  TRepStreamRect* leaf = AddRect(inner, {1, 2, 11, 12}, &item);
  item->SetFrameWidth(0);
  AddRect(leaf, {3, 4, 5, 6}, &item);
  item->SetFrameWidth(0);
  EXPECT_EQ(Body(),
            "\r\n; страница 1\r\n"
            "page size=2100,2980 printrect=100,100,2000,2880 align=0 printdate=0\r\n"
            "  rect=111,222,121,232 bkcolor=$FFFFFF\r\n"
            "    rect=3,4,5,6 bkcolor=$FFFFFF\r\n");
}

// The blank rule, and its exception for a bare text item whose own image container holds a
// picture: that one is written whatever its size.
TEST_F(ReportDumpTest, BlankRuleAndItsImageException) {
  struct TCase {
    const char* name;
    bool transparent;
    std::int32_t frameWidth;
    std::uint8_t sidesOut;
    const char* text;
    bool labelImage;
    TRect rect;
    bool written;
  };
  const TCase cases[] = {
      {"bare", true, 0, 15, "", false, {0, 0, 10, 10}, false},
      {"frame without sides", true, 2, 0, "", false, {0, 0, 10, 10}, false},
      {"frame", true, 2, 15, "", false, {0, 0, 10, 10}, true},
      {"text", true, 0, 15, "x", false, {0, 0, 10, 10}, true},
      {"background", false, 0, 15, "", false, {0, 0, 10, 10}, true},
      {"background, no size", false, 0, 15, "", false, {5, 5, 5, 5}, false},
      {"background, negative size", false, 0, 15, "", false, {5, 5, 0, 0}, false},
      {"background, a horizontal line", false, 0, 15, "", false, {5, 5, 50, 5}, true},
      {"text, no size", true, 0, 15, "x", false, {5, 5, 5, 5}, false},
      {"own image, no size", true, 0, 15, "", true, {5, 5, 5, 5}, true},
  };
  for (const TCase& c : cases) {
    TReportStream root;
    TRepStreamPage* page = new TRepStreamPage();
    root.SetChild(-1, std::unique_ptr<TRepStreamItem>(page));
    page->Page = Page.get();
    TKRReportLabel label;
    label.SetTransparent(c.transparent);
    label.SetFrameWidth(c.frameWidth);
    if (c.labelImage) label.ImageContainer()->SetImageAddr("res:apply");
    auto node = std::make_unique<TRepStreamRect>();
    node->SetItem(&label);
    node->Rect = c.rect;
    node->SidesOut = c.sidesOut;
    node->Text = c.text;
    EXPECT_EQ(node->IsBlank(), !c.written) << c.name;
    page->SetChild(-1, std::move(node));
    EXPECT_EQ(root.GetText().find("\n  rect=") != std::string::npos, c.written) << c.name;
  }
}

TEST_F(ReportDumpTest, ImageIsWrittenAsTheHexOfItsCell) {
  TRepStreamPage* page = AddPage(Page.get(), 1);
  TKRReportLabel* label = nullptr;
  TRepStreamRect* node = AddRect<TKRReportLabel>(page, {0, 0, 100, 50}, &label);
  label->ImageContainer()->SetStyle(isStretch);
  auto image = std::make_unique<TKRImage>();
  image->SetAddress("res:apply", 0);
  ASSERT_FALSE(image->IsEmpty());
  TCellHolder cell = image->SaveToCell();
  ASSERT_EQ(CellKind(cell.get()), 13);
  const std::string hex = CellToHex(cell.get());
  node->SetImage(std::move(image));
  EXPECT_EQ(Body(),
            "\r\n; страница 1\r\n"
            "page size=2100,2980 printrect=100,100,2000,2880 align=0 printdate=0\r\n"
            "  rect=0,0,100,50 image=\"" +
                hex + "\",1\r\n");
  // The hex text reads back into the same cell.
  const std::vector<std::uint8_t> bytes = HexToBytes(hex);
  TCellHolder back(ReadCellFromBytes(bytes.data(), bytes.size()));
  EXPECT_TRUE(SameCell(back.get(), cell.get()));
}

TEST_F(ReportDumpTest, SetChildIntoATakenSlotRaisesAndKeepsTheTree) {
  TRepStreamPage* page = AddPage(Page.get(), 1);
  auto first = std::make_unique<TRepStreamRect>();
  TRepStreamRect* kept = first.get();
  EXPECT_EQ(page->SetChild(2, std::move(first)), 2);
  EXPECT_EQ(page->Count(), 3);
  EXPECT_EQ(page->GetChild(0), nullptr);
  EXPECT_EQ(page->GetChild(2), kept);
  try {
    page->SetChild(2, std::make_unique<TRepStreamRect>());
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(e.Message, "Уже есть !");
  }
  EXPECT_EQ(page->Count(), 3);
  EXPECT_EQ(page->GetChild(2), kept);
  EXPECT_THROW(page->SetChild(-2, std::make_unique<TRepStreamRect>()), plat::Exception);
  EXPECT_EQ(page->Count(), 3);
  EXPECT_EQ(page->SetChild(-1, std::make_unique<TRepStreamRect>()), 3);
  EXPECT_EQ(page->SetChild(0, std::make_unique<TRepStreamRect>()), 0);
}

// A text on a rectangle whose item is no text item cannot be written.
TEST_F(ReportDumpTest, TextOnAPlainItemIsATypeError) {
  TRepStreamPage* page = AddPage(Page.get(), 1);
  TRepStreamRect* node = AddRect(page, {0, 0, 10, 10});
  node->Text = "x";
  EXPECT_THROW(Root.GetText(), plat::Exception);
}

TEST_F(ReportDumpTest, FilesArePlainOrCompressed) {
  TRepStreamPage* page = AddPage(Page.get(), 1);
  AddRect(page, {0, 0, 100, 100});
  const std::string text = Root.GetText();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kr_dump_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string plain = (folder / "plain.krp").string();
  const std::string packed = (folder / "packed.krp").string();

  Root.SaveToFile(plain);
  Root.Compressed = true;
  Root.SaveToFile(packed);

  const auto readAll = [](const std::string& name) {
    plat::TFileStream file(name, plat::fmOpenRead);
    std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
  };
  EXPECT_EQ(readAll(plain), text);
  const std::string compressed = readAll(packed);
  ASSERT_GT(compressed.size(), 4u);
  EXPECT_EQ(compressed.substr(0, 4), "KRZL");
  // Read back through the foundation's decompression stream after the signature.
  plat::TFileStream file(packed, plat::fmOpenRead);
  file.SetPosition(4);
  TZDecompressionStream inflate(file);
  std::string inflated;
  char buffer[4096];
  for (std::int64_t got; (got = inflate.Read(buffer, sizeof buffer)) > 0;) {
    inflated.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(inflated, text);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kr
