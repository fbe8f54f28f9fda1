// The skin framework: state colours, patterned frame lines and their cached bitmaps, inner and
// caption rectangles, the paint bracket, the skin manager's registry, selection and change
// signal, the skin-kind declarations and the gradient fill.
#include "ui/skins/skin_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "skins/skin_canvas.h"
#include "support/text_print.h"
#include "ui/skins/light_skin.h"
#include "ui/skins/standard_skin.h"

namespace kr {
namespace {

using test::Px;
using test::SkinCanvas;

// Apart from both the white of an untouched canvas and the tool's default gap colour 0xF0F0F0, so
// a painted gap can't be mistaken for a pixel nobody drew.
constexpr plat::TColor kGapColor = 0x00FF00;

// --- State colours ---

struct StateColorCase {
  const char* Name;
  plat::TColor Color;
  TDrawState State;
  plat::TColor Frame;       // k = 1
  plat::TColor Background;  // k = 0
};

// The flags apply in a fixed order: hot, focused, disabled. In the combined row the low channel of
// the frame goes from 0 to 20 (hot adds 20, capped at 255), then to (40 * 200 + 20 * 56) / 256 =
// 35 by the highlight, and disabled lifts it to 96. The background skips the focus step: 20
// becomes 0x57.
TEST(SkinToolTest, StateColoursOfFramesAndBackgrounds) {
  const StateColorCase cases[] = {
      {"plain", 0x000000, 0, 0x000000, 0x000000},
      {"focused black mixes the highlight at 200/256", 0x000000, dsFocused, plat::RGB(0x1F, 0x51, 0xAF),
       0x000000},
      {"disabled white", 0xFFFFFF, dsDisabled, 0xE6E6E6, 0xE6E6E6},
      {"hot grey", 0x808080, dsHot, 0x949494, 0x949494},
      {"hot light stays within 255", 0xF0F0F0, dsHot, 0xFFFFFF, 0xFFFFFF},
      {"hot, focused and disabled in turn", 0x000000, dsHot | dsFocused | dsDisabled,
       plat::RGB(96, 126, 184), 0x575757},
      {"pressed changes nothing", 0x123456, dsPressed, 0x123456, 0x123456},
      {"system colour resolved", plat::clBtnFace, 0, plat::RGB(212, 208, 200), plat::RGB(212, 208, 200)},
      {"high byte dropped", 0x12345678, 0, 0x345678, 0x345678},
  };
  for (const auto& c : cases) {
    TSkinToolCustom tool;
    tool.FrameColor = c.Color;
    tool.BackColor = c.Color;
    SkinCanvas canvas(4, 4);
    canvas.Paint(tool, [&] {
      // The background fills the whole square, so it has to come before the frame, which then
      // covers column 0 only. Pixel (0, 1) reads the frame and (2, 1) the background.
      tool.PaintBackground({0, 0, 4, 4}, c.State);
      tool.PaintFrame({0, 0, 4, 4}, fsSolid, 1, fsLeft, c.State);
    });
    EXPECT_EQ(c.Frame, canvas.Pixel(0, 1)) << c.Name;
    EXPECT_EQ(c.Background, canvas.Pixel(2, 1)) << c.Name;
  }
}

TEST(SkinToolTest, FocusedFrameMixesTheToolsHighlightColour) {
  TSkinToolCustom tool;
  tool.HighlightColor = 0x0000FF;
  SkinCanvas canvas(4, 4);
  canvas.Paint(tool, [&] { tool.PaintFrame({0, 0, 4, 4}, fsSolid, 1, fsTop, dsFocused); });
  // Red sits in the low byte: 255 * 200 / 256 = 199, which is 0xC7; the black frame colour adds
  // nothing.
  EXPECT_EQ(0x0000C7, canvas.Pixel(1, 0));
}

// --- Frame lines ---

// The expected row of a patterned line: the 8-pixel pattern, '#' frame and '-' gap colour,
// each pixel repeated `width` times, over `length` pixels.
std::string PatternRow(const std::string& pattern, int width, int length) {
  std::string row;
  // With width 3, x / 3 picks the pattern cell, so cell 0 covers pixels 0 to 2 and the pattern
  // starts over at x = 24. The pattern must have 8 characters, or the index runs past its end.
  for (int x = 0; x < length; ++x) row += pattern[(x / width) % 8];
  return row;
}

// Turns canvas pixels into the letters the pictures are compared by. A colour that is not listed
// shows as '?'.
const std::map<plat::TColor, char> kLegend = {
    {0x000000, '#'}, {kGapColor, '-'}, {test::kWhite, '.'}};

struct PatternCase {
  TFrameStyle Style;
  const char* Pattern;
};

const PatternCase kPatterns[] = {
    {fsDot, "#-#-#-#-"}, {fsDash, "####----"}, {fsLongDash, "######--"}, {fsDashDot, "####-##-"}};

TEST(SkinToolTest, PatternedLinesOnePixelWide) {
  // 37 pixels: one whole 32-pixel copy and a cut one.
  for (const auto& c : kPatterns) {
    TSkinToolCustom tool;
    tool.GapColor = kGapColor;
    SkinCanvas canvas(40, 40);
    canvas.Paint(tool, [&] {
      tool.PaintFrame({0, 0, 37, 37}, c.Style, 1, fsTop, 0);
      // The right side of this rectangle is column 38, rows 2 to 38: again 37 pixels, and clear of
      // the top line in row 0.
      tool.PaintFrame({2, 2, 39, 39}, c.Style, 1, fsRight, 0);
    });
    const std::string row = PatternRow(c.Pattern, 1, 37);
    // The second row must stay white, which proves that the line is one pixel thick.
    EXPECT_EQ(std::vector<std::string>({row, std::string(37, '.')}),
              canvas.Picture({0, 0, 37, 2}, kLegend))
        << c.Pattern;
    std::string column;
    // The area is one pixel wide, so each picture line holds one character; joined, they read from
    // top to bottom like the row above.
    for (const std::string& line : canvas.Picture({38, 2, 39, 39}, kLegend)) column += line;
    EXPECT_EQ(row, column) << c.Pattern;
    // The pixel just left of the vertical line: nothing spilled sideways.
    EXPECT_EQ(test::kWhite, canvas.Pixel(37, 2)) << c.Pattern;
  }
}

TEST(SkinToolTest, PatternsGrowWithTheWidth) {
  for (const auto& c : kPatterns) {
    TSkinToolCustom tool;
    tool.GapColor = kGapColor;
    SkinCanvas canvas(120, 120);
    // Three pixels thick and longer than one stretched copy (96 pixels).
    canvas.Paint(tool, [&] { tool.PaintFrame({0, 0, 110, 110}, c.Style, 3, fsTop | fsLeft, 0); });
    const std::string row = PatternRow(c.Pattern, 3, 110);
    // Columns 0 to 2 are left out because the left side is drawn there too. Dropping three
    // characters from the expected row shows that the top pattern counts from the rectangle's left
    // edge, not from the first column compared.
    EXPECT_EQ(std::vector<std::string>(3, row.substr(3)), canvas.Picture({3, 0, 110, 3}, kLegend))
        << c.Pattern;
    EXPECT_EQ(std::string(107, '.'), canvas.Picture({3, 3, 110, 4}, kLegend)[0]) << c.Pattern;
    // The left side runs down the same pattern, three pixels across.
    const auto left = canvas.Picture({0, 3, 4, 110}, kLegend);
    for (int y = 3; y < 110; ++y) {
      const std::string want = std::string(3, row[y]) + ".";
      ASSERT_EQ(want, left[y - 3]) << c.Pattern << " row " << y;
    }
  }
}

TEST(SkinToolTest, DottedFrameThreeWideHasThreeByThreeDots) {
  TSkinToolCustom tool;
  tool.GapColor = kGapColor;
  SkinCanvas canvas(12, 12);
  // A side holds four cells of three pixels, "#-#-", counted from its own left or top end. The
  // corners show who was drawn last: at the bottom left the left side's fourth cell would be a
  // gap, but the bottom's first cell, a dot, covers it.
  canvas.Paint(tool, [&] { tool.PaintFrame({0, 0, 12, 12}, fsDot, 3, fsAllSides, 0); });
  // Left, top, right, bottom in turn: the right side covers the top's end.
  EXPECT_EQ(std::vector<std::string>({"###---######",
                                      "###---######",
                                      "###---######",
                                      "---......---",
                                      "---......---",
                                      "---......---",
                                      "###......###",
                                      "###......###",
                                      "###......###",
                                      "###---###---",
                                      "###---###---",
                                      "###---###---"}),
            canvas.Picture({0, 0, 12, 12}, kLegend));
}

TEST(SkinToolTest, CachedPatternFollowsColoursStylesAndOrientation) {
  TSkinToolCustom tool;
  tool.GapColor = kGapColor;
  SkinCanvas canvas(16, 16);
  const std::map<plat::TColor, char> legend = {
      {0x000000, '#'}, {kGapColor, '-'}, {0x0000FF, 'r'}, {test::kWhite, '.'}, {plat::RGB(0x1F, 0x51, 0xAF), 'f'}};
  // One tool draws all the lines, with a change of colour, state, style, direction or width
  // between calls. A cached bitmap reused after such a change would show up as the old pattern in
  // the picture.
  canvas.Paint(tool, [&] {
    tool.PaintFrame({0, 0, 8, 8}, fsDot, 1, fsTop, 0);
    tool.FrameColor = 0x0000FF;
    tool.PaintFrame({0, 1, 8, 8}, fsDot, 1, fsTop, 0);
    tool.FrameColor = 0x000000;
    tool.PaintFrame({0, 2, 8, 8}, fsDot, 1, fsTop, dsFocused);  // the gap colour is mixed too
    tool.PaintFrame({0, 3, 8, 8}, fsDash, 1, fsTop, 0);
    // A vertical dash beside the rows above, in column 12: frame colour in rows 0 to 3, gap colour
    // in rows 4 to 7.
    tool.PaintFrame({12, 0, 16, 8}, fsDash, 1, fsLeft, 0);
    // The bottom side lies inside its rectangle: width 2 with bottom 12 gives rows 10 and 11, and
    // the next call, width 3 with bottom 15, gives rows 12 to 14.
    tool.PaintFrame({0, 8, 16, 12}, fsDashDot, 2, fsBottom, 0);
    tool.PaintFrame({0, 8, 16, 15}, fsDashDot, 3, fsBottom, 0);
  });
  const auto picture = canvas.Picture({0, 0, 16, 16}, legend);
  EXPECT_EQ("#-#-#-#-....#...", picture[0]);
  EXPECT_EQ("r-r-r-r-....#...", picture[1]);
  // The '?' pixels are the gap colour after the focus mix, which the legend does not list.
  EXPECT_EQ("f?f?f?f?....#...", picture[2]);
  EXPECT_EQ("####----....#...", picture[3]);
  EXPECT_EQ("............-...", picture[4]);
  EXPECT_EQ("............-...", picture[7]);
  EXPECT_EQ("................", picture[9]);
  EXPECT_EQ("########--####--", picture[10]);
  EXPECT_EQ("########--####--", picture[11]);
  // At width 3 the first four cells take 12 pixels and the gap three, so only one pixel of the
  // next dash fits into 16.
  for (int y = 12; y < 15; ++y) EXPECT_EQ("############---#", picture[y]) << y;
  EXPECT_EQ("................", picture[15]);
}

TEST(SkinToolTest, PatternTooThickToStretchRaises) {
  TSkinToolCustom tool;
  SkinCanvas canvas(8, 8);
  // The bracket is opened by hand so that it stays open across both exceptions and the last line
  // is drawn in the same one.
  tool.BeginPaint(canvas.Bitmap.Canvas());
  EXPECT_THROW_MSG(tool.PaintFrame({0, 0, 8, 8}, fsDot, 1025, fsTop, 0), EKRException,
                   "Не удалось прорисовать паттерн горизонтальной линии");
  // A stretched copy is 32 times the width long, here 2 to the power of 35, which no longer fits
  // 32 bits. It has to raise like the smaller 1025 above; the message names the line's direction.
  EXPECT_THROW_MSG(tool.PaintFrame({0, 0, 8, 8}, fsDash, 1 << 30, fsLeft, 0), EKRException,
                   "Не удалось прорисовать паттерн вертикальной линии");
  // The tool stays usable.
  tool.PaintFrame({0, 0, 8, 8}, fsDot, 2, fsTop, 0);
  tool.EndPaint();
  // Dots two pixels wide: x = 1 is still the first dot and x = 2 starts the gap, in the default
  // gap colour as none was set.
  EXPECT_EQ(0x000000, canvas.Pixel(1, 1));
  EXPECT_EQ(0xF0F0F0, canvas.Pixel(2, 1));
}

TEST(SkinToolTest, SolidSidesAndWhatDrawsNothing) {
  TSkinToolCustom tool;
  SkinCanvas canvas(6, 6);
  canvas.Paint(tool, [&] { tool.PaintFrame({0, 0, 6, 6}, fsSolid, 2, fsAllSides, 0); });
  EXPECT_EQ(std::vector<std::string>({"######", "######", "##..##", "##..##", "######", "######"}),
            canvas.Picture({0, 0, 6, 6}, kLegend));

  // Raised and sunken frames paint nothing here, not even when focused, although GetInnerRect
  // takes their width off all the same.
  for (TFrameStyle style : {fsRaised, fsSunken}) {
    SkinCanvas plain(6, 6);
    plain.Paint(tool, [&] { tool.PaintFrame({0, 0, 6, 6}, style, 2, fsAllSides, dsFocused); });
    EXPECT_EQ(36, plain.Count(test::kWhite)) << int(style);
  }
  SkinCanvas thin(6, 6);
  thin.Paint(tool, [&] {
    // Widths of zero and below are accepted and draw nothing, for a solid as for a patterned
    // style; they don't raise.
    tool.PaintFrame({0, 0, 6, 6}, fsSolid, 0, fsAllSides, 0);
    tool.PaintFrame({0, 0, 6, 6}, fsDot, -1, fsAllSides, 0);
  });
  EXPECT_EQ(36, thin.Count(test::kWhite));
}

TEST(SkinToolTest, InnerRectTakesTheWidthOffTheSidesInTheSet) {
  struct Case {
    TFrameStyle Style;
    std::int32_t Width;
    TSkinBoxSides Sides;
    plat::TRect Inner;
  } cases[] = {
      {fsSolid, 2, fsLeft | fsTop, {12, 22, 110, 70}},
      {fsRaised, 2, fsLeft | fsTop, {12, 22, 110, 70}},
      {fsDot, 3, fsAllSides, {13, 23, 107, 67}},
      {fsSunken, 0, fsAllSides, {10, 20, 110, 70}},
      {fsDash, 4, fsRight | fsBottom, {10, 20, 106, 66}},
  };
  for (const auto& c : cases) {
    TSkinToolCustom tool;
    plat::TRect inner;
    // Only the width and the sides count, not the style: with left and top at width 2, (10, 20)
    // moves to (12, 22) and the right and bottom stay.
    tool.GetInnerRect({10, 20, 110, 70}, c.Style, inner, c.Width, c.Sides);
    EXPECT_EQ(c.Inner, inner) << int(c.Style) << " " << c.Width;
  }
}

TEST(SkinToolTest, GroupBoxCaptionRectangle) {
  struct Case {
    std::uint8_t Align;
    std::int32_t Width;
    plat::TRect Caption;
  } cases[] = {
      {0, 30, {15, 7, 45, 19}},  // at the indent
      {1, 30, {40, 7, 70, 19}},  // 5 + 101 div 2 - 15
      {1, 31, {40, 7, 71, 19}},  // halves toward zero
      {2, 30, {66, 7, 96, 19}},  // ends at the indent from the right
  };
  for (const auto& c : cases) {
    TCustomGroupBoxSkin tool;
    EXPECT_EQ(10, tool.CaptionIndent);
    tool.CaptionIndent = 10;
    tool.CaptionAlign = c.Align;
    tool.CaptionWidth = c.Width;
    tool.CaptionHeight = 12;
    plat::TRect caption;
    // The box is 101 wide. Alignment 0 starts at 5 + 10 = 15 and alignment 2 at 106 - 10 - 30 =
    // 66; alignment 1 centres and leaves the indent out. The caption hangs from the top, 7 to 7 +
    // 12 = 19, whatever the box's height.
    tool.GetCaptionRect({5, 7, 106, 60}, caption);
    EXPECT_EQ(c.Caption, caption) << int(c.Align) << " " << c.Width;
  }
}

TEST(SkinToolTest, PaintBracketErrors) {
  TSkinToolCustom tool;
  plat::TBitmap bitmap(4, 4);
  EXPECT_THROW_MSG(tool.EndPaint(), EKRException, "Повторный вызов метода");
  EXPECT_THROW_MSG(tool.PaintBackground({0, 0, 4, 4}, 0), EKRException, "Рисование без BeginPaint");
  tool.BeginPaint(bitmap.Canvas());
  EXPECT_EQ(&bitmap.Canvas(), tool.Canvas());
  // The refused second BeginPaint leaves the first bracket open, so the EndPaint that follows
  // still succeeds.
  EXPECT_THROW_MSG(tool.BeginPaint(bitmap.Canvas()), EKRException, "Попытка выполнить двойной BeginPaint");
  tool.EndPaint();
  EXPECT_EQ(nullptr, tool.Canvas());
  EXPECT_THROW_MSG(tool.EndPaint(), EKRException, "Повторный вызов метода");
}

TEST(SkinToolTest, DefaultColours) {
  TSkinToolCustom tool;
  EXPECT_EQ(0x000000, tool.FrameColor);
  EXPECT_EQ(0xF0F0F0, tool.GapColor);
  EXPECT_EQ(0xC0C0C0, tool.BackColor);
  EXPECT_EQ(plat::RGB(0x28, 0x68, 0xE0), tool.HighlightColor);
  TCustomGroupBoxSkin box;
  EXPECT_EQ(0, box.CaptionWidth);
  EXPECT_EQ(0, box.CaptionHeight);
  EXPECT_EQ(0, box.CaptionAlign);
}

// --- Gradients ---

TEST(SkinGradientTest, DirectionsEndsAndEmptyRectangles) {
  SkinCanvas canvas(10, 10);
  // Direction 0 runs from left to right: the first column has exactly the start colour, the last
  // one the end colour, and a column is the same from top to bottom. Direction 1 below runs from
  // top to bottom.
  FillGradient(canvas.Bitmap.Canvas(), {0, 0, 5, 4}, 0x000000, 0, 0x0000FF);
  EXPECT_EQ(0x000000, canvas.Pixel(0, 3));
  EXPECT_EQ(0x0000FF, canvas.Pixel(4, 0));
  EXPECT_EQ(canvas.Pixel(2, 0), canvas.Pixel(2, 3));
  // The start is a system colour and must be resolved before mixing. The end, 0xFEFEFE, is not
  // quite white, so that its row is not counted as unpainted further down.
  FillGradient(canvas.Bitmap.Canvas(), {5, 0, 10, 4}, plat::clBtnFace, 1, 0xFEFEFE);
  EXPECT_EQ(plat::RGB(212, 208, 200), canvas.Pixel(9, 0));
  EXPECT_EQ(0xFEFEFE, canvas.Pixel(5, 3));
  EXPECT_EQ(canvas.Pixel(5, 1), canvas.Pixel(9, 1));
  // Negative sizes count as 0: nothing painted.
  FillGradient(canvas.Bitmap.Canvas(), {5, 9, 0, 5}, 0x000000, 1, 0x000000);
  // The two fills cover 5 x 4 pixels each, 40 of the 100.
  EXPECT_EQ(100 - 40, canvas.Count(test::kWhite));

  plat::TBitmap bitmap(2, 3);
  // Runs from top to bottom over the whole bitmap. With three rows the middle one is the mean of
  // the ends, channel by channel: 0x10 and 0x50 give 0x30.
  FillBitmapGradient(0x102030, 0x507090, bitmap);
  EXPECT_EQ(0x102030, bitmap.Canvas().Pixel(1, 0));
  EXPECT_EQ(0x304860, bitmap.Canvas().Pixel(0, 1));
  EXPECT_EQ(0x507090, bitmap.Canvas().Pixel(1, 2));
}

// --- The skin manager ---

class TSkinAlpha : public TSkinCustom {
 public:
  TSkinAlpha() { ++Made; }
  std::string GetSkinName() const override { return "Альфа"; }
  // Counts constructions, those of TSkinAlphaNew included. It is shared by all tests in the
  // program and never reset, so compare it only with a value taken beforehand.
  static inline int Made = 0;
};

// Has the same skin name as its base, so only a dynamic_cast tells which of the two classes the
// manager created.
class TSkinAlphaNew : public TSkinAlpha {};

// The factory in a registry entry: it makes a new skin on each call and hands its ownership to the
// caller.
template <class T>
std::unique_ptr<TSkinCustom> Make() {
  return std::make_unique<T>();
}

class TSignalCounter : public TObject {
 public:
  void Changed(TObject* sender, std::intptr_t) {
    ++Count;
    Sender = sender;
  }
  int Count = 0;
  TObject* Sender = nullptr;
};

TEST(SkinManagerTest, RegistryIsSortedByNameAndLaterClassesReplace) {
  TSkinManager manager;
  EXPECT_EQ(0, manager.Count());
  EXPECT_EQ("", manager.GetCurrentName());
  EXPECT_EQ(nullptr, manager.GetTool(skPanel));
  manager.RegisterSkin(TSkinStandart::SkinClass());
  manager.RegisterSkin(TSkinLite::SkinClass());
  // Registered last but sorts first, so the indices below follow the names and not the order of
  // registration.
  manager.RegisterSkin({"Альфа", &Make<TSkinAlpha>});
  ASSERT_EQ(3, manager.Count());
  EXPECT_TEXT_EQ("Альфа", manager.GetSkinClass(0).Name);
  EXPECT_TEXT_EQ("Легкий", manager.GetSkinClass(1).Name);
  EXPECT_TEXT_EQ("Стандартный", manager.GetSkinClass(2).Name);

  // The same name replaces the entry instead of adding one, and selecting it afterwards creates
  // the new class.
  manager.RegisterSkin({"Альфа", &Make<TSkinAlphaNew>});
  ASSERT_EQ(3, manager.Count());
  manager.SelectSkin("Альфа");
  EXPECT_NE(nullptr, dynamic_cast<TSkinAlphaNew*>(manager.CurrentSkin()));
}

TEST(SkinManagerTest, SelectSkinCreatesOnlyOnChangeAndFiresOnce) {
  TSkinManager manager;
  manager.RegisterSkin(TSkinStandart::SkinClass());
  manager.RegisterSkin({"Альфа", &Make<TSkinAlpha>});
  TSignalCounter counter;
  manager.ChangeSignal().Connect(SignalHandler<&TSignalCounter::Changed>(&counter));

  manager.SelectSkin("Стандартный");
  EXPECT_EQ(1, counter.Count);
  EXPECT_EQ(&manager, counter.Sender);
  TSkinCustom* standard = manager.CurrentSkin();
  EXPECT_TEXT_EQ("Стандартный", manager.GetCurrentName());

  // The current name again: no new instance, no signal.
  manager.SelectSkin("Стандартный");
  EXPECT_EQ(standard, manager.CurrentSkin());
  EXPECT_EQ(1, counter.Count);

  // An unknown name keeps the skin.
  manager.SelectSkin("Нет такого");
  manager.SelectSkin("");
  EXPECT_EQ(standard, manager.CurrentSkin());
  EXPECT_EQ(1, counter.Count);

  // A starting value, since other tests construct this skin too.
  const int made = TSkinAlpha::Made;
  manager.SelectSkin("Альфа");
  EXPECT_EQ(made + 1, TSkinAlpha::Made);
  EXPECT_EQ(2, counter.Count);
  manager.SelectSkin("Альфа");
  EXPECT_EQ(made + 1, TSkinAlpha::Made);

  // Sets a ready instance whose class was never registered with this manager; the signal still
  // fires and the name comes from the skin itself.
  manager.SetSkin(std::make_unique<TSkinLite>());
  EXPECT_EQ(3, counter.Count);
  EXPECT_TEXT_EQ("Легкий", manager.GetCurrentName());
  EXPECT_EQ(manager.CurrentSkin()->GetTool(skButton), manager.GetTool(skButton));
  // The counter is declared after the manager and so is destroyed before it; disconnecting keeps
  // the signal from holding a handler of a dead object.
  manager.ChangeSignal().DisconnectObject(&counter);
}

TEST(SkinManagerTest, SkinKindDeclarations) {
  const char* names[] = {"Панель", "Редактор", "Кнопка", "Форма", "Заголовок формы", "Закладка",
                         "Страница", "Элемент", "Полоса прокрутки", "Заголовок сетки",
                         "Панель группировки", "Панель группировки (легкий стиль)", "Разделитель"};
  TSkinManager manager;
  EXPECT_EQ(12, TSkinManager::MaxKind());
  // MaxKind is itself a valid kind, so the loop includes 12 and the table needs 13 names, in the
  // order of the kind values.
  for (std::uint8_t kind = 0; kind <= 12; ++kind) {
    const TSkinDecl& decl = manager.GetSkinDecl(kind);
    EXPECT_TEXT_EQ(names[kind], decl.Name);
    EXPECT_EQ(kind, decl.Kind);
    EXPECT_EQ(&decl, &manager.GetSkinDecl(kind));  // made once
  }
  // The first value past the end, one in between and the largest the type holds.
  for (std::uint8_t kind : {13, 100, 255}) {
    EXPECT_THROW_MSG(manager.GetSkinDecl(kind), EKRException, "Неопределенный тип скина");
  }
}

TEST(SkinManagerTest, SkinCustomToolSlots) {
  TSkinAlpha skin;
  EXPECT_EQ(nullptr, skin.GetTool(0));
  auto tool = std::make_unique<TSkinToolCustom>();
  // Taken before the move, which leaves the unique_ptr empty; the skin owns the tool from then on.
  TSkinToolCustom* raw = tool.get();
  skin.SetTool(5, std::move(tool));
  EXPECT_EQ(raw, skin.GetTool(5));
  EXPECT_EQ(nullptr, skin.GetTool(4));
  EXPECT_EQ(nullptr, skin.GetTool(6));
}

}  // namespace
}  // namespace kr
