// The report viewer (tools/listavo) on files written by the report dump: pictures against
// reference PNGs (drawn with the test face; KR_UPDATE_GOLDEN=1 rewrites them), the PDF's pages
// read back with pdfinfo, refused files and command lines, and the hand-over to "xdg-open" and
// "lp" (the fake launcher in a PATH of the test's own).
#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/cells/compressed_cell.h"
#include "images/image_fixture.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "support/build_paths.h"
#include "support/fake_launch_log.h"
#include "ui/images/image.h"
#include "ui/reports/report_dump.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"
#include "ui_fixture.h"

namespace kr {
namespace {

namespace fs = std::filesystem;
using plat::TRect;

// Builds reports in memory, dumps them to files, runs the report viewer on them as a child process
// and checks what it leaves behind: pictures, PDF pages, exit codes, one-line messages and started
// programs. A test hangs pages and items under Root through the fixture's builders, saves the
// tree, starts the viewer in a temporary folder and reads the results from there; the refusal
// tests write the file's text by hand instead. The tree only points at its sheets and items, which
// the fixture owns, so they must outlive it. Exit codes tell the faults apart: 1 for the file, 2
// for the command line, 3 for a program that failed to start or failed.
struct TRun {
  // Stays -1 when the shell did not end by a normal exit, which matches no code the tests expect.
  int Exit = -1;
  std::string Err;
};

// Its builders are public: the picture cases below fill a report through them.
class ListavoTest : public test::UiTest {
 public:
  void SetUp() override {
    UiTest::SetUp();
    // mkdtemp writes the final name over the six X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/kr-listavo-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(name));
    Dir = name;
    Root.ReportName = "Отчёт";
    // The same moment that kHead spells out as 15.03.2026 09:05:07; a fixed date keeps the dumped
    // files alike from run to run.
    Root.Date = plat::EncodeDate(2026, 3, 15) + plat::EncodeTime(9, 5, 7, 0);
    Root.Compressed = false;
  }
  void TearDown() override {
    // The tree goes first: its nodes hold plain pointers to the objects in Items and Pages, which
    // the next two lines destroy.
    Root.Clear();
    Items.clear();
    Pages.clear();
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
    UiTest::TearDown();
  }

  // A sheet of the size in page units (portrait), its printable area 20 units in from every
  // edge; turned to landscape on request.
  TKRReportPageCustom* Sheet(plat::TSize size, bool landscape = false) {
    auto page = std::make_unique<TKRReportPageCustom>();
    page->SetPageSize(size);
    // For a 400 x 300 sheet this is 20,20,380,280, the same print rectangle as in kPage. It is set
    // for the portrait sides, before any turn.
    page->SetPrintRect({20, 20, size.cx - 20, size.cy - 20});
    // Turning the sheet swaps its sides.
    if (landscape) page->SetOrientation(1);
    Pages.push_back(std::move(page));
    return Pages.back().get();
  }
  TRepStreamPage* AddPage(TKRReportPageCustom* page, bool printDate = false) {
    auto node = std::make_unique<TRepStreamPage>();
    node->Page = page;
    // Counted before the node joins the tree, so the first page gets number 1.
    node->PageNumber = Root.Count() + 1;
    node->PrintDate = printDate;
    TRepStreamPage* result = node.get();
    Root.SetChild(-1, std::move(node));
    return result;
  }
  // A node for a new item under the parent node; `setup` shapes the item before the node takes
  // its colour and printable flag.
  template <class T = TKRReportItem>
  TRepStreamRect* Add(TRepStreamItem* parent, const TRect& rect,
                      const std::function<void(T&)>& setup = {}) {
    // T is also deduced from the type of `setup`, and a bare lambda gives the compiler nothing to
    // deduce from. That is why the picture cases wrap theirs in std::function, while Label names T
    // and can pass a lambda directly.
    auto item = std::make_unique<T>();
    if (setup) setup(*item);
    auto node = std::make_unique<TRepStreamRect>();
    // Taken before the move below, which leaves `node` empty; index -1 appends, so children keep
    // the order in which they were added.
    TRepStreamRect* result = node.get();
    parent->SetChild(-1, std::move(node));
    // The node gets a plain pointer. Moving the unique_ptr into Items further down does not move
    // the item itself, so the pointer stays good until Items is cleared.
    result->SetItem(item.get());
    result->Rect = rect;
    result->SidesOut = item->FrameSides();
    // Plain items fail this cast and leave the node without text or image; for labels the content
    // is carried over to the node here, after `setup` has filled it.
    if (auto* label = dynamic_cast<TKRCustomReportLabel*>(item.get())) {
      result->Text = label->TextContainer()->Text();
      result->TextStyle = label->TextContainer()->TextStyle();
      if (!label->ImageContainer()->IsEmpty()) {
        // The label's container keeps its own image, so the node is handed a copy.
        result->SetImage(label->ImageContainer()->Image()->Clone());
      }
    }
    Items.push_back(std::move(item));
    return result;
  }
  TRepStreamRect* Label(TRepStreamItem* parent, const TRect& rect, const std::string& text,
                        TTextStyle layout, const std::function<void(TKRReportLabel&)>& more = {}) {
    return Add<TKRReportLabel>(parent, rect, [&](TKRReportLabel& label) {
      // Text and layout are set before `more` runs, so a case may still override either of them
      // along with the frame, font or margins.
      label.TextContainer()->SetText(text);
      label.TextContainer()->SetTextStyle(layout);
      if (more) more(label);
    });
  }

  std::string Write(const std::string& name) {
    const std::string path = Dir + "/" + name;
    Root.SaveToFile(path);
    return path;
  }
  void PutFile(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // viewer starts; binary mode keeps each CRLF as written.
    std::ofstream(Dir + "/" + name, std::ios::binary) << bytes;
  }
  bool Exists(const std::string& name) const { return fs::exists(Dir + "/" + name); }

  // Runs the viewer in the test's folder with the shell words and the environment settings.
  TRun Run(const std::string& args, const std::string& env = {}) {
    // The settings go through `env`, which the shell looks up with its own PATH, so a test can
    // give the viewer a PATH holding nothing but fakes. The arguments are not quoted: the shell
    // splits them into words. Both redirections land in Dir because the cd comes first, and each
    // run overwrites the files of the one before.
    const std::string command = "cd " + Dir + " && env " + env + " " + test::kListavo + " " +
                                args + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    TRun run;
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(Dir + "/err.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    run.Err = text.str();
    return run;
  }

  std::string Dir;
  // Held by pointer, so a sheet keeps its address when the vector grows and the nodes' Page
  // pointers stay valid.
  std::vector<std::unique_ptr<TKRReportPageCustom>> Pages;
  // Grows through a whole test: Root.Clear() between picture cases drops the nodes but leaves the
  // items here until TearDown.
  std::vector<std::unique_ptr<TKRReportItem>> Items;
  TReportStream Root;
};

// Compares a picture the viewer wrote with the reference picture of the name.
void ExpectPngMatches(const std::string& made, const std::string& name) {
  const std::string golden = test::UiGoldenPath("listavo/" + name + ".png");
  // When updating, the new picture becomes the reference first and is then compared with itself,
  // so the rest of the function passes for any readable PNG.
  if (std::getenv("KR_UPDATE_GOLDEN")) fs::copy_file(made, golden, fs::copy_options::overwrite_existing);
  cairo_surface_t* want = cairo_image_surface_create_from_png(golden.c_str());
  cairo_surface_t* got = cairo_image_surface_create_from_png(made.c_str());
  // cairo returns a surface in an error state, not null, when a file is missing or unreadable, so
  // the status has to be checked before the pixels are touched.
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(want)) << golden;
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(got)) << made;
  const int width = cairo_image_surface_get_width(want);
  const int height = cairo_image_surface_get_height(want);
  EXPECT_EQ(width, cairo_image_surface_get_width(got)) << name;
  EXPECT_EQ(height, cairo_image_surface_get_height(got)) << name;
  int wrong = 0;
  // Pictures of different size are not compared pixel by pixel, since the loop would read past the
  // smaller one; the two size checks above have already failed by then.
  if (width == cairo_image_surface_get_width(got) && height == cairo_image_surface_get_height(got)) {
    for (int y = 0; y < height; ++y) {
      // Rows are found through the stride, which is in bytes and may exceed width * 4, and each
      // surface has its own.
      const auto* a = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(want) +
                                                             y * cairo_image_surface_get_stride(want));
      const auto* b = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(got) +
                                                             y * cairo_image_surface_get_stride(got));
      for (int x = 0; x < width; ++x) {
        // The mask drops the top byte, so only the colour counts and not alpha. `wrong` counts
        // every differing pixel, but only the first three are listed, which keeps a wholly wrong
        // picture from flooding the log.
        if ((a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF) && ++wrong <= 3) {
          ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ")";
        }
      }
    }
  }
  EXPECT_EQ(0, wrong) << name;
  cairo_surface_destroy(want);
  cairo_surface_destroy(got);
}

// --- Pictures ---------------------------------------------------------------------------------

struct TPictureCase {
  const char* Name;
  std::function<void(ListavoTest&)> Build;
};

// Each case fills one small sheet of 400 x 300 units, drawn at one pixel a unit.
const std::vector<TPictureCase>& PictureCases() {
  // The order matters: CompressedFileDrawsAsThePlainOne takes "nested" as index 0 and "landscape"
  // as index 4, so a new case belongs at the end. Each name is also the prefix of the output files
  // and the name of the reference picture.
  static const std::vector<TPictureCase> cases = {
      {"nested",
       [](ListavoTest& t) {
         TRepStreamPage* page = t.AddPage(t.Sheet({400, 300}));
         // A grey band with a framed label inside it: the label's rectangle is relative to it.
         TRepStreamRect* band = t.Add(page, {20, 20, 380, 140}, std::function<void(TKRReportItem&)>(
             [](TKRReportItem& i) { i.SetColor(0xE0E0E0); i.SetFrameWidth(1); }));
         // On the sheet the label lands at 30,30 to 190,70, as the band starts at 20,20.
         t.Label(band, {10, 10, 170, 50}, "Вложенный", tsHorizAlignLeft | tsVertAlignCenter,
                 [](TKRReportLabel& l) { l.SetFrameWidth(1); });
         // A bare item that holds two coloured items: it writes no line, they move up a level.
         TRepStreamRect* bare = t.Add(band, {180, 10, 360, 110}, std::function<void(TKRReportItem&)>(
             [](TKRReportItem& i) { i.SetTransparent(true); i.SetFrameWidth(0); }));
         // Moving up a level must add the bare item's 180,10 to its children. In the band this one
         // then covers 180,10 to 260,50 and the next 270,60 to 350,110; without the shift both
         // would sit too far left and too high.
         t.Add(bare, {0, 0, 80, 40}, std::function<void(TKRReportItem&)>(
             [](TKRReportItem& i) { i.SetColor(0x00FFFF); i.SetFrameWidth(0); }));
         t.Add(bare, {90, 50, 170, 100}, std::function<void(TKRReportItem&)>(
             [](TKRReportItem& i) { i.SetColor(0xFFFF00); i.SetFrameWidth(0); }));
         // A hidden item hides its child.
         TRepStreamRect* hidden = t.Add(page, {20, 160, 200, 280}, std::function<void(TKRReportItem&)>(
             [](TKRReportItem& i) { i.SetColor(0x0000FF); i.SetPrintable(false); }));
         // Given no setup, it keeps the item's defaults; anything of it that shows in the picture
         // means the parent's flag was not passed down.
         t.Add(hidden, {10, 10, 50, 50});
         // A vertical line: no width, framed on the left.
         t.Add(page, {300, 160, 300, 280}, std::function<void(TKRReportItem&)>([](TKRReportItem& i) {
           i.SetTransparent(true);
           i.SetFrameWidth(1);
           i.SetFrameSides(1);
         }));
       }},
      {"frames",
       [](ListavoTest& t) {
         TRepStreamPage* page = t.AddPage(t.Sheet({400, 300}));
         // Indexed by style: all four side bits, then each bit alone, then the pairs 1|4 and 2|8,
         // so a mixed-up side shows as well as a wrong style.
         const int sides[7] = {15, 1, 2, 4, 8, 5, 10};
         const plat::TColor colors[7] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000,
                                         0x808080, 0x008080, 0x800080};
         for (int style = 0; style <= 6; ++style) {
           // Four boxes in the first row and three in the second: style 5 gives x = 20 + 1 * 95 =
           // 115 and y = 20 + 1 * 140 = 160.
           const int x = 20 + (style % 4) * 95, y = 20 + (style / 4) * 140;
           t.Add(page, {x, y, x + 80, y + 120}, std::function<void(TKRReportItem&)>(
               [&](TKRReportItem& i) {
                 i.SetColor(0xF0F0F0);
                 i.SetFrameWidth(2);
                 i.SetFrameStyle(static_cast<TFrameStyle>(style));
                 i.SetFrameSides(static_cast<TSkinBoxSides>(sides[style]));
                 i.SetFrameColor(colors[style]);
               }));
         }
       }},
      {"text",
       [](ListavoTest& t) {
         TRepStreamPage* page = t.AddPage(t.Sheet({400, 300}));
         const auto framed = [](TKRReportLabel& l) { l.SetFrameWidth(1); };
         t.Label(page, {20, 20, 190, 80}, "Слева вверху", tsHorizAlignLeft | tsVertAlignTop, framed);
         t.Label(page, {210, 20, 380, 80}, "Справа внизу", tsHorizAlignRight | tsVertAlignBottom,
                 framed);
         t.Label(page, {20, 100, 190, 160}, "Жирный", tsHorizAlignCenter | tsVertAlignCenter,
                 [](TKRReportLabel& l) {
                   l.SetFrameWidth(1);
                   // Three style bits together; the label "Крупно" below takes bit 8 by itself, so
                   // the four bits are covered between the two.
                   l.TextContainer()->Font()->SetStyle(plat::TFontStyles::FromBits(1 | 2 | 4));
                   l.TextContainer()->Font()->SetColor(0x0000FF);
                   l.SetTransparent(false);
                   l.SetColor(0xC0FFC0);
                 });
         t.Label(page, {210, 100, 380, 160}, "Слова переносятся по границе",
                 tsHorizAlignLeft | tsVertAlignTop | tsWordWrap, framed);
         t.Label(page, {20, 180, 190, 280}, "Первая\r\nВторая",
                 tsHorizAlignLeft | tsVertAlignTop | tsMultiline, [](TKRReportLabel& l) {
                   l.SetFrameWidth(1);
                   // The uneven margins, 20 against 10, make swapped directions visible in the
                   // picture.
                   l.TextContainer()->SetMargins({20, 10, 20, 10});
                 });
         t.Label(page, {210, 180, 380, 280}, "Крупно", tsHorizAlignCenter | tsVertAlignCenter,
                 [](TKRReportLabel& l) {
                   l.SetFrameWidth(1);
                   l.TextContainer()->Font()->SetSize(14);
                   l.TextContainer()->Font()->SetStyle(plat::TFontStyles::FromBits(8));
                 });
       }},
      {"image",
       [](ListavoTest& t) {
         TRepStreamPage* page = t.AddPage(t.Sheet({400, 300}));
         // Four by three pixels with red at (0,0), (1,1) and (2,2) only: the last column is all
         // green, so a mirrored or flipped drawing differs from the reference.
         const TCellHolder cell = test::MakeBitmapCell(
             {.Width = 4, .Height = 3}, [](std::int32_t, std::int32_t x, std::int32_t y) {
               return x == y ? 0xFF0000FFu : 0xFF00C000u;  // red diagonal on green
             });
         const auto picture = [&](TKRReportLabel& l) {
           // Built anew for each label, because SetImage takes the image over; the cell is shared
           // and only read.
           auto image = std::make_unique<TKRImage>();
           image->AddFrame()->LoadFromCell(cell.get());
           l.ImageContainer()->SetImage(std::move(image));
           l.ImageContainer()->SetStyle(isStretch);
           l.SetFrameWidth(1);
         };
         // 160 x 120 keeps the bitmap's 4:3 shape, 40 units to a source pixel. The next label is
         // 180 x 260, so there the two directions scale differently.
         t.Label(page, {20, 20, 180, 140}, "", 0, picture);
         t.Label(page, {200, 20, 380, 280}, "Подпись", tsHorizAlignCenter | tsVertAlignBottom, picture);
       }},
      {"landscape",
       [](ListavoTest& t) {
         // Given as 300 x 400 and then turned, the sheet is 400 x 300 when drawn, which is why the
         // label may reach x = 380.
         TRepStreamPage* page = t.AddPage(t.Sheet({300, 400}, true));
         t.Label(page, {20, 20, 380, 100}, "Альбом", tsHorizAlignCenter | tsVertAlignCenter,
                 [](TKRReportLabel& l) { l.SetFrameWidth(1); });
       }},
      {"printdate",
       [](ListavoTest& t) {
         TRepStreamPage* page = t.AddPage(t.Sheet({400, 300}), true);
         t.Label(page, {20, 20, 380, 100}, "С датой", tsHorizAlignCenter | tsVertAlignCenter,
                 [](TKRReportLabel& l) { l.SetFrameWidth(1); });
       }},
  };
  return cases;
}

TEST_F(ListavoTest, PagesDrawnFromDumpedReportsMatchTheirPictures) {
  for (const TPictureCase& c : PictureCases()) {
    SCOPED_TRACE(c.Name);
    // All cases run in one fixture, so without this the pages of earlier cases would stay in the
    // file and the check for a second picture would fail.
    Root.Clear();
    c.Build(*this);
    const std::string file = Write(std::string(c.Name) + ".krp");
    // A page unit is 1/254 inch, so 254 dpi gives the one pixel a unit that the references were
    // drawn at.
    const TRun run = Run("--test-font --png " + std::string(c.Name) + " --dpi 254 " + file);
    ASSERT_EQ(0, run.Exit) << run.Err;
    EXPECT_EQ("", run.Err);
    ExpectPngMatches(Dir + "/" + c.Name + "-1.png", c.Name);
    EXPECT_FALSE(Exists(std::string(c.Name) + "-2.png"));
  }
}

// The compressed file draws as the plain one; two pages give two pictures.
TEST_F(ListavoTest, CompressedFileDrawsAsThePlainOne) {
  // Root is not cleared between the two builders, so their sheets become pages 1 and 2 of one
  // report.
  PictureCases()[0].Build(*this);
  PictureCases()[4].Build(*this);
  Root.Compressed = true;
  const std::string file = Write("packed.krp");
  std::ifstream in(file, std::ios::binary);
  std::string magic(4, '\0');
  in.read(magic.data(), 4);
  // Shows that the file really is packed; otherwise the pictures would only repeat the test of
  // plain files.
  ASSERT_EQ("KRZL", magic);
  const TRun run = Run("--test-font --png packed --dpi 254 " + file);
  ASSERT_EQ(0, run.Exit) << run.Err;
  ExpectPngMatches(Dir + "/packed-1.png", "nested");
  ExpectPngMatches(Dir + "/packed-2.png", "landscape");
  EXPECT_FALSE(Exists("packed-3.png"));
}

// Pages, their sizes (72/254 pt a unit) and orientation, read back from the PDF; a lower
// resolution scales the picture.
TEST_F(ListavoTest, PdfHoldsEveryPageAtItsSize) {
  // The sizes expected in the PDF. The third page is made from sizes[1] turned to landscape, so it
  // has to come out as sizes[2].
  const plat::TSize sizes[3] = {{400, 300}, {2100, 2980}, {2980, 2100}};
  AddPage(Sheet(sizes[0]));
  AddPage(Sheet(sizes[1]));
  AddPage(Sheet(sizes[1], true));
  for (int i = 0; i < 3; ++i) {
    Label(Root.GetChild(i), {100, 100, 300, 200}, "Страница", tsHorizAlignCenter,
          [](TKRReportLabel& l) { l.SetFrameWidth(1); });
  }
  const std::string file = Write("three.krp");
  TRun run = Run("--pdf three.pdf " + file);
  ASSERT_EQ(0, run.Exit) << run.Err;
  const std::string info = Dir + "/info.txt";
  // The page range makes pdfinfo print a size line for each page instead of a single one for the
  // document.
  ASSERT_EQ(0, std::system(("pdfinfo -f 1 -l 3 " + Dir + "/three.pdf > " + info).c_str()));
  std::ifstream in(info);
  std::string line;
  int pages = 0;
  std::vector<std::pair<double, double>> found;
  while (std::getline(in, line)) {
    if (line.rfind("Pages:", 0) == 0) pages = std::stoi(line.substr(6));
    double w = 0, h = 0;
    int n = 0;
    // A blank in the format matches any run of blanks, so pdfinfo's padding does no harm. The
    // "Pages:" line yields no match, as %d meets the "s", and only a line with all three numbers
    // counts.
    if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &n, &w, &h) == 3) found.push_back({w, h});
  }
  EXPECT_EQ(3, pages);
  ASSERT_EQ(3u, found.size());
  for (int i = 0; i < 3; ++i) {
    // For the first page 400 * 72 / 254 = 113.39 pt wide and 300 * 72 / 254 = 85.04 pt high.
    EXPECT_NEAR(sizes[i].cx * 72.0 / 254.0, found[i].first, 0.01) << "page " << i + 1;
    EXPECT_NEAR(sizes[i].cy * 72.0 / 254.0, found[i].second, 0.01) << "page " << i + 1;
  }
  // Half the resolution: half the pixels.
  run = Run("--test-font --png half --dpi 127 " + file);
  ASSERT_EQ(0, run.Exit) << run.Err;
  cairo_surface_t* half = cairo_image_surface_create_from_png((Dir + "/half-3.png").c_str());
  // The third page, 2980 x 2100 units, at 127 / 254 = half a pixel a unit.
  EXPECT_EQ(1490, cairo_image_surface_get_width(half));
  EXPECT_EQ(1050, cairo_image_surface_get_height(half));
  cairo_surface_destroy(half);

  // A scale whose tile edges fall inside pixels: the page is drawn in several tiles, and below
  // its one label the paper stays white across every seam.
  run = Run("--test-font --png odd --dpi 60 " + file);
  ASSERT_EQ(0, run.Exit) << run.Err;
  cairo_surface_t* odd = cairo_image_surface_create_from_png((Dir + "/odd-3.png").c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(odd));
  const int width = cairo_image_surface_get_width(odd), height = cairo_image_surface_get_height(odd);
  const int stride = cairo_image_surface_get_stride(odd);
  const unsigned char* data = cairo_image_surface_get_data(odd);
  int grey = 0;
  // The label ends at 200 units, which is 200 * 60 / 254 = 47.2 pixels, so row 100 is well below
  // it, and the page is about 496 rows high.
  for (int y = 100; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
      if ((pixel & 0xFFFFFF) != 0xFFFFFF) ++grey;
    }
  }
  cairo_surface_destroy(odd);
  EXPECT_EQ(0, grey) << "pixels not white below the label";
}

// --- Refused files and command lines ----------------------------------------------------------

const char kHead[] =
    "; Отчёт\r\n"
    "report name=\"Отчёт\" date=\"15.03.2026 09:05:07\"\r\n"
    "\r\n"
    "; страница 1\r\n";
const char kPage[] = "page size=400,300 printrect=20,20,380,280 align=0 printdate=0\r\n";

TEST_F(ListavoTest, RefusedFilesNameTheirLineAndDrawNothing) {
  const std::string crowded = [] {
    std::string text;
    for (int i = 0; i <= 100000; ++i) text += "  rect=0,0,1,1 bkcolor=$000000\r\n";
    return text;
  }();
  const std::string deep = [] {
    std::string text;
    for (int level = 1; level <= 65; ++level) text += std::string(level * 2, ' ') + "rect=0,0,1,1 bkcolor=$000000\r\n";
    return text;
  }();
  struct TCase {
    std::string Body;  // after the head
    // Counted from the top of the file, including the comment and blank lines of kHead.
    int Line;
    const char* Says;
  };
  const std::vector<TCase> cases = {
      {"  rect=0,0,10,10 bkcolor=$000000\r\n", 5, "before any page"},
      {std::string(kPage) + "   rect=0,0,10,10 bkcolor=$000000\r\n", 6, "odd indentation"},
      {std::string(kPage) + "    rect=0,0,10,10 bkcolor=$000000\r\n", 6, "without a parent"},
      {std::string(kPage) + deep, 70, "nesting deeper"},
      {std::string(kPage) + crowded, 100006, "elements on a page"},
      {std::string(kPage) + "  rect=0,0,536870913,10\r\n", 6, "out of range"},
      {std::string(kPage) + "  rect=536870000,0,536870010,10\r\n    rect=1000,0,1001,1\r\n", 7,
       "outside the coordinate bound"},
      {"page size=0,300 printrect=0,0,1,1 align=0 printdate=0\r\n", 5, "page width"},
      {"page size=400,50801 printrect=0,0,1,1 align=0 printdate=0\r\n", 5, "page height"},
      {"page size=400,300 printrect=0,0,1,1 align=2 printdate=0\r\n", 5, "align"},
      {std::string(kPage) + "  rect=0,0,10,10 frame=1001,0,15,$000000\r\n", 6, "frame width"},
      {std::string(kPage) + "  rect=0,0,10,10 frame=1,7,15,$000000\r\n", 6, "frame style"},
      {std::string(kPage) + "  rect=0,0,10,10 bkcolor=$00FFG0\r\n", 6, "colour"},
      {std::string(kPage) + "  rect=0,0,10,10 text=\"a\",18,\"Arial\",0,0,$000000,(0,0,0,0)\r\n",
       6, "font size"},
      {std::string(kPage) + "  rect=0,0,10,10 text=\"a\",18,\"Arial\",1001,0,$000000,(0,0,0,0)\r\n",
       6, "font size"},
      {std::string(kPage) + "  rect=0,0,10,10 text=\"a\\zz\",18,\"Arial\",10,0,$000000,(0,0,0,0)\r\n",
       6, "bad escape"},
      {std::string(kPage) + "  rect=0,0,10,10 text=\"" + std::string((1 << 20) + 1, 'x') +
           "\",18,\"Arial\",10,0,$000000,(0,0,0,0)\r\n",
       6, "too long"},
      {std::string(kPage) + "  rect=0,0,10,10 text=\"open\r\n", 6, "unterminated"},
      {std::string(kPage) + "  rect=0,0,10,10 image=\"0a0\",1\r\n", 6, "odd number"},
      {std::string(kPage) + "  rect=0,0,10,10 image=\"0500000000\",1\r\n", 6, "cannot be drawn"},
      {std::string(kPage) + "  rect=0,0,10,10 bkcolor=$000000 extra\r\n", 6, "unexpected text"},
      {std::string(kPage) + "  rect=0,0,10,10 " + std::string((20 << 20) + 1, 'x') + "\r\n", 6,
       "line too long"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Says);
    PutFile("bad.krp", kHead + c.Body);
    // Without --pdf the viewer would write bad.pdf beside the file, so the absence of that file
    // below shows that it stopped before drawing.
    const TRun run = Run("bad.krp");
    EXPECT_EQ(1, run.Exit);
    EXPECT_NE(std::string::npos, run.Err.find("line " + std::to_string(c.Line) + ": ")) << run.Err;
    EXPECT_NE(std::string::npos, run.Err.find(c.Says)) << run.Err;
    // One newline means one message: reading ends at the first fault and nothing else is printed.
    EXPECT_EQ(1, std::count(run.Err.begin(), run.Err.end(), '\n')) << run.Err;
    EXPECT_FALSE(Exists("bad.pdf"));
  }
  // Whole-file faults: no report line, no page, a damaged compressed stream.
  for (const auto& [bytes, says] : std::vector<std::pair<std::string, std::string>>{
           {"; nothing\r\n", "no report line"},
           {kHead, "no pages"},
           {"KRZL\x78\x9c\x01\x02", "damaged compressed"}}) {
    // These bytes are the whole file, with no kHead put in front, and only the message is checked,
    // not a line number.
    PutFile("bad.krp", bytes);
    const TRun run = Run("bad.krp");
    EXPECT_EQ(1, run.Exit) << says;
    EXPECT_NE(std::string::npos, run.Err.find(says)) << run.Err;
    EXPECT_FALSE(Exists("bad.pdf"));
  }
}

TEST_F(ListavoTest, BadCommandLinesExitWithTwo) {
  // A file that can be drawn, so each refusal below comes from the arguments alone.
  PutFile("ok.krp", std::string(kHead) + kPage + "  rect=0,0,10,10 bkcolor=$000000\r\n");
  // In turn: no file, an unknown option, two files, --dpi without --png, a resolution too low, one
  // that is no number, -q together with --pdf, and --pdf without its value.
  for (const char* args : {"", "--bogus ok.krp", "ok.krp ok.krp", "--dpi 96 ok.krp",
                           "--png p --dpi 5 ok.krp", "--png p --dpi x ok.krp", "-q --pdf o.pdf ok.krp",
                           "--pdf"}) {
    SCOPED_TRACE(args);
    const TRun run = Run(args);
    EXPECT_EQ(2, run.Exit);
    EXPECT_EQ(1, std::count(run.Err.begin(), run.Err.end(), '\n')) << run.Err;
    EXPECT_FALSE(Exists("ok.pdf"));
  }
  // The command line itself is well formed here, so a file that cannot be opened counts as a file
  // fault and exits with 1.
  const TRun missing = Run("--pdf o.pdf nowhere.krp");
  EXPECT_EQ(1, missing.Exit);
  EXPECT_NE(std::string::npos, missing.Err.find("nowhere.krp")) << missing.Err;
}

// --- Opening and printing ---------------------------------------------------------------------

TEST_F(ListavoTest, PlainCallOpensThePdfAndQuietCallPrintsIt) {
  const std::string bin = Dir + "/bin";
  fs::create_directory(bin);
  // One fake program under two names; the log tells them apart by the name each was started with.
  fs::create_symlink(test::kFakeLauncher, bin + "/xdg-open");
  fs::create_symlink(test::kFakeLauncher, bin + "/lp");
  PutFile("rep.krp", std::string(kHead) + kPage + "  rect=0,0,10,10 bkcolor=$000000\r\n");
  const std::string log = Dir + "/launches.log";
  // PATH holds only the folder of links, so a real xdg-open or lp on the machine cannot be started
  // by the test.
  const std::string env = "PATH=" + bin + " KR_FAKE_LAUNCH_LOG=" + log;

  TRun run = Run("rep.krp", env);
  ASSERT_EQ(0, run.Exit) << run.Err;
  EXPECT_TRUE(Exists("rep.pdf"));
  run = Run("-q rep.krp", env);
  ASSERT_EQ(0, run.Exit) << run.Err;
  std::vector<test::TFakeLaunch> starts = test::ReadFakeLaunches(log);
  ASSERT_EQ(2u, starts.size());
  EXPECT_EQ("xdg-open", starts[0].Program);
  EXPECT_EQ(std::vector<std::string>{"rep.pdf"}, starts[0].Args);
  // Both sides are made canonical because the temporary folder may be reached through a symbolic
  // link. The argument is a bare file name, so it only makes sense together with this folder.
  EXPECT_EQ(fs::canonical(Dir), fs::canonical(starts[0].Folder));
  EXPECT_EQ("lp", starts[1].Program);
  EXPECT_EQ(std::vector<std::string>{"rep.pdf"}, starts[1].Args);

  // The opener or lp failing, or missing: exit 3 with one line; the PDF is made all the same.
  for (const char* args : {"rep.krp", "-q rep.krp"}) {
    SCOPED_TRACE(args);
    // Removes the PDF of the earlier run, so that finding it again proves this run wrote it before
    // the start failed.
    fs::remove(Dir + "/rep.pdf");
    run = Run(args, env + " KR_FAKE_LAUNCH_EXIT=4");
    EXPECT_EQ(3, run.Exit);
    EXPECT_NE(std::string::npos, run.Err.find("exit code 4")) << run.Err;
    EXPECT_EQ(1, std::count(run.Err.begin(), run.Err.end(), '\n')) << run.Err;
    EXPECT_TRUE(Exists("rep.pdf"));
    // A folder that is never created, so the program cannot be found at all. Nothing runs, and
    // nothing is added to the log.
    run = Run(args, "PATH=" + Dir + "/nothing");
    EXPECT_EQ(3, run.Exit);
    EXPECT_NE(std::string::npos, run.Err.find("cannot start")) << run.Err;
  }
  // The options of the tests open and print nothing.
  run = Run("--test-font rep.krp", env);
  EXPECT_EQ(0, run.Exit) << run.Err;
  // This run and the one above get the working fakes, so a start by either would raise the log's
  // count above 4: two good starts and two that ended with code 4.
  run = Run("--pdf other.pdf rep.krp", env);
  EXPECT_EQ(0, run.Exit) << run.Err;
  // Two starts that failed by their exit code are on the log as well.
  EXPECT_EQ(4u, test::ReadFakeLaunches(log).size());
}

}  // namespace
}  // namespace kr
