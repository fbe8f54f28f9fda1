// The tools of the standard and the light skin: which tool serves each kind, the pixels each
// draws in its states (button gradients, bevels, rounded corners in the parent's colour, the
// edit's focus mark, item selections, form bevels, group box frames, splitter grips) and the
// inner rectangle each leaves for the content.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#include "skins/skin_canvas.h"
#include "support/text_print.h"
#include "ui/skins/light_skin.h"
#include "ui/skins/standard_skin.h"

namespace kr::test::skin_looks {
namespace {

using test::Px;
using test::SkinCanvas;
using plat::TRect;

// Most cases are rows of data: a maker for the tool, a size, a paint step and the few pixels that
// prove the look. RunLooks makes the tool, lets it paint on a white SkinCanvas and compares the
// listed pixels, so W in a list stands for a pixel left unpainted or painted white. Expected
// colours are written out as numbers, not computed from the skin code, and follow a few rules:
// lighten or darken each byte with limits, or mix two colours by 256ths. Kinds and inner
// rectangles are checked without painting, against tables of their own.
constexpr plat::TColor W = test::kWhite;
constexpr plat::TColor kGrey = 0x808080;
constexpr plat::TColor kLight = 0xF0F0F0;
constexpr plat::TColor kSilver = 0xC0C0C0;
constexpr plat::TColor kMark = 0xE06828;
// Colours are 0xBBGGRR, with red in the low byte. Red and yellow are used as parent and background
// colours because the tools' greys cannot be mistaken for them.
constexpr plat::TColor kRed = 0x0000FF;
constexpr plat::TColor kYellow = 0x00FFFF;
// The highlight is kMark. The expected values fit a mix that cuts off each product on its own: for
// the high byte, E0 * 200 / 256 = 175 and 80 * 56 / 256 = 28, together 203 = CB.
constexpr plat::TColor kFocusedGrey = 0xCB6D3B;  // grey mixed with the highlight at 200/256

// A tool of class T made and set up for a case.
using ToolMaker = std::function<std::unique_ptr<TSkinToolCustom>()>;
// The setup receives the concrete T, so it can reach members the base class lacks, such as the
// caption sizes of group boxes. Without a setup the tool keeps its creation values.
template <class T>
ToolMaker Tool(std::function<void(T&)> setup = {}) {
  // The setup is captured by value because the maker is stored in a case table and called after
  // Tool has returned.
  return [setup] {
    auto tool = std::make_unique<T>();
    if (setup) setup(*tool);
    // The conversion to the base pointer is spelled out because the lambda's return type is
    // deduced from it.
    return std::unique_ptr<TSkinToolCustom>(std::move(tool));
  };
}

// Both skins are made directly here instead of through the skin manager, so the program's current
// skin plays no part and stays as it was.
TEST(SkinKindsTest, EachSkinHasItsToolPerKind) {
  TSkinStandart standard;
  TSkinLite lite;
  struct Case {
    std::uint8_t Kind;
    // type_info cannot be copied, so the table holds references. The objects typeid refers to live
    // until the program ends.
    const std::type_info& Standard;
    const std::type_info& Lite;
  } cases[] = {
      {skPanel, typeid(TNewPanelSkin), typeid(TSkinToolPanel)},
      {skEditor, typeid(TRoundedEditSkin), typeid(TSkinToolPanel)},
      {skButton, typeid(TRoundedButtonSkin), typeid(TSkinToolButton)},
      {skForm, typeid(TPanelSkin), typeid(TSkinToolForm)},
      {skFormHeader, typeid(TFormCaptionSkin), typeid(TSkinToolPanel)},
      {skTab, typeid(TRoundedButtonSkin), typeid(TSkinToolPanel)},
      {skPage, typeid(TSkinToolCustom), typeid(TSkinToolPanel)},
      {skItem, typeid(TItemSkin), typeid(TSkinToolItem)},
      {skScrollBar, typeid(TScrollBarSkin), typeid(TSkinToolPanel)},
      {skGridHeader, typeid(TGridHeaderSkin), typeid(TSkinToolHeader)},
      {skGroupBox, typeid(TGroupBoxSkin), typeid(TSkinToolGroupBox)},
      {skGroupBoxLight, typeid(TLiteGroupBoxSkin), typeid(TSkinToolGroupBoxLite)},
      {skSplitter, typeid(TSpacerSkin), typeid(TSkinToolPanel)},
  };
  for (const auto& c : cases) {
    // These two stop the test on a missing tool: typeid of a dereferenced null pointer to a
    // polymorphic type throws std::bad_typeid instead of giving a readable failure.
    ASSERT_NE(nullptr, standard.GetTool(c.Kind));
    ASSERT_NE(nullptr, lite.GetTool(c.Kind));
    // typeid of the dereferenced pointer gives the tool's dynamic type and is compared for
    // equality, so a tool of a derived class does not pass for its base.
    EXPECT_EQ(c.Standard, typeid(*standard.GetTool(c.Kind))) << int(c.Kind);
    EXPECT_EQ(c.Lite, typeid(*lite.GetTool(c.Kind))) << int(c.Kind);
  }
  // The table above covers the kinds 0 to 12; 13 is the first value past them and must give null,
  // not a read beyond the tools.
  EXPECT_EQ(nullptr, standard.GetTool(13));
  // Tools are not shared between kinds.
  EXPECT_NE(standard.GetTool(skButton), standard.GetTool(skTab));
  EXPECT_TEXT_EQ("Стандартный", standard.GetSkinName());
  EXPECT_TEXT_EQ("Легкий", lite.GetSkinName());
  EXPECT_TEXT_EQ("Стандартный", TSkinStandart::SkinClass().Name);
  EXPECT_TEXT_EQ("Легкий", TSkinLite::SkinClass().Name);
  // The registered class entry must make a skin that reports the same name the entry is listed
  // under, since skins are selected by that name.
  EXPECT_TEXT_EQ("Легкий", TSkinLite::SkinClass().Create()->GetSkinName());
}

// The manager is shared by the whole process, so this holds only while tests that select another
// skin put the standard one back when they finish.
TEST(SkinKindsTest, ProgramStartsWithTheStandardSkinAndTheLightOneRegistered) {
  TSkinManager& manager = SkinManager();
  EXPECT_EQ(&manager, &SkinManager());
  EXPECT_TEXT_EQ("Стандартный", manager.GetCurrentName());
  std::vector<std::string> names;
  for (int i = 0; i < manager.Count(); ++i) names.push_back(manager.GetSkinClass(i).Name);
  // The order of the entries is compared too, not just which skins are present.
  EXPECT_EQ(std::vector<std::string>({"Легкий", "Стандартный"}), names);
  EXPECT_EQ(typeid(TRoundedButtonSkin), typeid(*manager.GetTool(skButton)));
}

// The colours a tool has before any caller sets them. The frame and panel cases below that pass no
// setup depend on these values.
TEST(SkinKindsTest, CreationColoursOfTheTools) {
  EXPECT_EQ(0xE0E0E0, TGridHeaderSkin().BackColor);
  EXPECT_EQ(kMark, TItemSkin().FrameColor);
  EXPECT_EQ(kMark, TGroupBoxSkin().FrameColor);
  EXPECT_EQ(kMark, TLiteGroupBoxSkin().FrameColor);
  EXPECT_EQ(kMark, TSkinToolGroupBox().FrameColor);
  EXPECT_EQ(kMark, TSkinToolGroupBoxLite().FrameColor);
  EXPECT_EQ(0xC0C0C0, TNewPanelSkin().BackColor);
}

// --- Pixels ---

struct LookCase {
  const char* Name;
  // Called once per case, so nothing a tool remembers from one case reaches the next.
  ToolMaker Make;
  plat::TSize Size;
  // Paints on the whole rectangle; the canvas starts white.
  std::function<void(TSkinToolCustom&, const TRect&)> Paint;
  // Just these pixels are compared; a look that must leave a place untouched has to list it as W.
  std::vector<Px> Expect;
};

// The state is captured by value, since the returned lambda runs later from RunLooks. PaintFrame
// is not called here, so the pixels show the background alone.
auto Background(TDrawState state) {
  return [state](TSkinToolCustom& tool, const TRect& r) { tool.PaintBackground(r, state); };
}
// Paints the frame without a background first, so an inner pixel still W shows how far the frame
// reaches.
auto Frame(TFrameStyle style, std::int32_t width, TSkinBoxSides sides, TDrawState state) {
  return [=](TSkinToolCustom& tool, const TRect& r) { tool.PaintFrame(r, style, width, sides, state); };
}

// The canvas is exactly as large as the case, so painting outside the rectangle goes unnoticed
// here. The case's name goes into each failure message, as the failing line is the same for all
// cases.
void RunLooks(const std::vector<LookCase>& cases) {
  for (const auto& c : cases) {
    std::unique_ptr<TSkinToolCustom> tool = c.Make();
    SkinCanvas canvas(c.Size.cx, c.Size.cy);
    canvas.Paint(*tool, [&] { c.Paint(*tool, {0, 0, c.Size.cx, c.Size.cy}); });
    test::ExpectPixels(canvas, c.Expect, c.Name);
  }
}

// The gradient runs from the colour + 20 at the top to the colour - 5 at the bottom: D0 gives E4
// and CB. Hot adds 20 beforehand (F8 and DF) and pressed swaps the ends. Disabled drops the
// gradient and fits a mix with C0C0C0 at 100/256: D0 gives 126 + 75 = 201 = C9, and the hot E4
// gives 138 + 75 = 213 = D5.
TEST(StandardSkinLooksTest, ButtonGradients) {
  auto button = [](plat::TColor color) {
    return Tool<TRoundedButtonSkin>([color](TSkinToolCustom& t) { t.BackColor = color; });
  };
  const auto d0 = button(0xD0D0D0);
  RunLooks({
      {"normal", d0, {10, 20}, Background(0), {{5, 0, 0xE4E4E4}, {5, 19, 0xCBCBCB}}},
      {"hot", d0, {10, 20}, Background(dsHot), {{5, 0, 0xF8F8F8}, {5, 19, 0xDFDFDF}}},
      {"pressed", d0, {10, 20}, Background(dsPressed), {{5, 0, 0xCBCBCB}, {5, 19, 0xE4E4E4}}},
      {"pressed and hot", d0, {10, 20}, Background(dsPressed | dsHot), {{5, 0, 0xDFDFDF}, {5, 19, 0xF8F8F8}}},
      {"focused as normal", d0, {10, 20}, Background(dsFocused), {{5, 0, 0xE4E4E4}, {5, 19, 0xCBCBCB}}},
      {"disabled, solid", d0, {10, 20}, Background(dsDisabled), {{5, 0, 0xC9C9C9}, {5, 19, 0xC9C9C9}}},
      {"disabled and hot", d0, {10, 20}, Background(dsDisabled | dsHot), {{5, 0, 0xD5D5D5}, {5, 19, 0xD5D5D5}}},
      {"disabled and focused, not tinted", d0, {10, 20}, Background(dsDisabled | dsFocused),
       {{5, 0, 0xC9C9C9}, {5, 19, 0xC9C9C9}}},
      // Each step is limited on its own: F0 + 20 is FF, then - 5 is FA.
      {"light, hot", button(0xF0F0F0), {10, 20}, Background(dsHot), {{5, 0, W}, {5, 19, 0xFAFAFA}}},
      {"light", button(0xF0F0F0), {10, 20}, Background(0), {{5, 0, W}, {5, 19, 0xEBEBEB}}},
  });
}

// The button's frame is two pixels deep whatever style and width are passed: width 0 and width 3
// both draw it. Hot adds 20 to each line: 80 becomes 94, A8 becomes BC, and F0 stops at FF.
TEST(StandardSkinLooksTest, ButtonFramesAndRoundedCorners) {
  const auto parentRed = Tool<TRoundedButtonSkin>([](TSkinToolCustom& t) { t.ParentColor = kRed; });
  // The outermost pixel of each corner takes the parent's colour, which makes the corner look
  // round; the grey pixel diagonally inside it, such as (1, 1), closes the outline.
  const std::vector<Px> corners = {{0, 0, kRed}, {9, 0, kRed}, {9, 9, kRed}, {0, 9, kRed}};
  auto with = [](std::vector<Px> a, const std::vector<Px>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  RunLooks({
      {"normal", parentRed, {10, 10}, Frame(fsSolid, 0, fsAllSides, 0),
       with(corners, {{0, 5, kGrey}, {5, 0, kGrey}, {9, 5, kGrey}, {5, 9, kGrey}, {1, 5, kLight},
                      {5, 1, kLight}, {8, 5, 0xA8A8A8}, {5, 8, 0xA8A8A8}, {1, 1, kGrey},
                      {8, 1, kGrey}, {8, 8, kGrey}, {1, 8, kGrey}, {2, 5, W}})},
      {"pressed", parentRed, {10, 10}, Frame(fsRaised, 3, fsAllSides, dsPressed),
       with(corners, {{0, 5, kGrey}, {9, 5, kGrey}, {1, 5, 0xE0E0E0}, {8, 5, 0xE0E0E0}, {5, 1, 0xE0E0E0}})},
      {"hot", parentRed, {10, 10}, Frame(fsSolid, 1, fsAllSides, dsHot),
       with(corners, {{0, 5, 0x949494}, {1, 5, W}, {8, 5, 0xBCBCBC}, {1, 1, 0x949494}})},
      {"focused", parentRed, {10, 10}, Frame(fsSolid, 1, fsAllSides, dsFocused),
       with(corners, {{0, 5, kFocusedGrey}, {1, 1, kFocusedGrey}})},
      // Only corners with both sides in the set are cut.
      {"left and top", parentRed, {10, 10}, Frame(fsSolid, 1, fsLeft | fsTop, 0),
       {{0, 0, kRed}, {1, 1, kGrey}, {9, 0, kGrey}, {0, 9, kGrey}, {9, 9, W}, {8, 8, W}, {5, 1, kLight}}},
      {"parent colour resolved", Tool<TRoundedButtonSkin>([](TSkinToolCustom& t) { t.ParentColor = plat::clBtnFace; }),
       {10, 10}, Frame(fsSolid, 1, fsAllSides, 0), {{0, 0, plat::RGB(212, 208, 200)}}},
  });
}

// Sunken and raised give the same edit frame. In the focused case the inner line C8 mixes as 175 +
// 43 = DA, 81 + 43 = 7C, 31 + 43 = 4A; cutting off once after adding would give 7D and 4B instead.
// Disabled leaves the lines alone and changes the corner pixel, 80 to 99. With the top side alone
// no corner is cut, and the line stops before the last column, so (9, 0) stays white.
TEST(StandardSkinLooksTest, EditFramesFocusMarkAndCorners) {
  const auto edit = Tool<TRoundedEditSkin>([](TSkinToolCustom& t) {
    t.ParentColor = kRed;
    t.BackColor = W;
  });
  // These hold for the solid frame as well: the corners are cut even where the lines themselves
  // come from the base class. The focus triangle in the background cases covers the pixels with x
  // + y of at least 14 in the 10 x 10 box.
  const std::vector<Px> corners = {{0, 0, kRed}, {9, 0, kRed}, {9, 9, kRed}, {0, 9, kRed}};
  auto with = [](std::vector<Px> a, const std::vector<Px>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  RunLooks({
      {"sunken", edit, {10, 10}, Frame(fsSunken, 1, fsAllSides, 0),
       with(corners, {{5, 0, kGrey}, {9, 5, kGrey}, {5, 9, kGrey}, {0, 5, kGrey}, {1, 5, 0xC8C8C8},
                      {5, 1, 0xC8C8C8}, {8, 5, W}, {5, 8, W}, {1, 1, kGrey}, {8, 1, kGrey}})},
      {"raised as sunken", edit, {10, 10}, Frame(fsRaised, 1, fsAllSides, 0),
       with(corners, {{5, 0, kGrey}, {1, 5, 0xC8C8C8}})},
      {"hot", edit, {10, 10}, Frame(fsSunken, 1, fsAllSides, dsHot),
       with(corners, {{5, 0, 0x949494}, {1, 5, 0xDCDCDC}, {1, 1, 0x949494}})},
      {"focused", edit, {10, 10}, Frame(fsSunken, 1, fsAllSides, dsFocused),
       with(corners, {{5, 0, kFocusedGrey}, {1, 5, 0xDA7C4A}})},
      {"disabled frame stays", edit, {10, 10}, Frame(fsSunken, 1, fsAllSides, dsDisabled),
       with(corners, {{5, 0, kGrey}, {1, 5, 0xC8C8C8}, {1, 1, 0x999999}})},
      {"solid as the base", edit, {10, 10}, Frame(fsSolid, 1, fsAllSides, 0),
       with(corners, {{5, 0, 0x000000}, {1, 5, W}, {1, 1, kGrey}})},
      {"top only", edit, {10, 10}, Frame(fsSunken, 1, fsTop, 0),
       {{5, 0, kGrey}, {0, 5, W}, {5, 1, 0xC8C8C8}, {1, 5, W}, {0, 0, kGrey}, {9, 0, W}}},
      {"background", edit, {10, 10}, Background(0), {{0, 0, W}, {9, 9, W}}},
      // The focused background is not tinted; a triangle in the corner marks the focus.
      {"focused background", edit, {10, 10}, Background(dsFocused),
       {{0, 0, W}, {5, 9, kMark}, {9, 9, kMark}, {9, 5, kMark}, {8, 6, kMark}, {7, 7, kMark},
        {6, 8, kMark}, {8, 8, kMark}, {5, 8, W}, {9, 4, W}, {4, 9, W}}},
      {"hot and disabled background", edit, {10, 10}, Background(dsHot | dsDisabled),
       {{0, 0, 0xE6E6E6}, {9, 9, 0xE6E6E6}}},
  });
}

// An edit's frame on every side is painted in one go; it must give exactly the pixels of its
// sides painted one by one, at every size where its lines do not overlap, in every state.
TEST(StandardSkinLooksTest, EditFrameOnEverySideIsItsSidesTogether) {
  // Square, three pixels wide, three pixels high and one pixel wide; some are moved off the origin
  // so that a mix-up of position and size shows.
  const std::vector<plat::TRect> rects = {{0, 0, 10, 10}, {1, 2, 4, 5}, {0, 0, 3, 12},
                                          {2, 1, 14, 4}, {3, 3, 4, 9}};
  for (const plat::TRect& r : rects) {
    for (TDrawState state : {TDrawState{0}, TDrawState{dsHot}, TDrawState{dsFocused}}) {
      for (TFrameStyle style : {fsSunken, fsRaised}) {
        // TEditSkin is used, not the rounded one: rounding cuts a corner when both of its sides
        // are in the set, so painting side by side would rightly give other pixels there. Two
        // tools keep one way of painting from affecting the other.
        TEditSkin together, apart;
        // The canvases are larger than any of the rectangles, so pixels painted outside a
        // rectangle are compared too.
        SkinCanvas one(16, 14), four(16, 14);
        one.Paint(together, [&] { together.PaintFrame(r, style, 1, fsAllSides, state); });
        four.Paint(apart, [&] {
          // The order matters wherever two lines share a pixel: the side painted last decides its
          // colour, and the frame painted in one go has to match that.
          for (TSkinBoxSides side : {fsLeft, fsTop, fsRight, fsBottom})
            apart.PaintFrame(r, style, 1, side, state);
        });
        // ASSERT ends the test at the first differing pixel, so a shifted line does not print
        // hundreds of failures.
        for (std::int32_t y = 0; y < 14; ++y)
          for (std::int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(one.Pixel(x, y), four.Pixel(x, y))
                << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << " state " << int(state)
                << " at " << x << "," << y;
        // The brush is the caller's still.
        EXPECT_EQ(one.Bitmap.Canvas().Brush.Color, four.Bitmap.Canvas().Brush.Color);
      }
    }
  }
}

// Panel bevels are one pixel wide for raised and sunken even when 3 is passed, and the right and
// bottom lines own the shared corners: (5, 0) and (0, 5) are grey when raised. The focused state
// does not tint them, while hot lightens the background, 80 to 94.
TEST(StandardSkinLooksTest, PanelAndFormBevels) {
  const auto panel = Tool<TNewPanelSkin>();
  RunLooks({
      {"panel raised", panel, {6, 6}, Frame(fsRaised, 3, fsAllSides, dsFocused),
       {{0, 2, kLight}, {2, 0, kLight}, {5, 2, kGrey}, {2, 5, kGrey}, {5, 0, kGrey}, {0, 5, kGrey},
        {1, 2, W}}},
      {"panel sunken", panel, {6, 6}, Frame(fsSunken, 1, fsAllSides, 0),
       {{0, 2, kGrey}, {2, 0, kGrey}, {5, 2, kLight}, {5, 0, kLight}, {0, 5, kLight}}},
      {"panel sunken, top only", panel, {6, 6}, Frame(fsSunken, 1, fsTop, 0),
       {{0, 2, W}, {2, 0, kGrey}, {5, 0, kGrey}, {5, 2, W}}},
      {"panel dotted as the base", panel, {6, 6}, Frame(fsDot, 1, fsTop, 0),
       {{0, 0, 0x000000}, {1, 0, kLight}}},
      {"panel background", Tool<TNewPanelSkin>([](TSkinToolCustom& t) { t.BackColor = 0x808080; }),
       {6, 6}, Background(dsHot | dsFocused), {{3, 3, 0x949494}}},
  });
  // Both skins' forms must give the same bevel. Raised or sunken it goes round all four sides even
  // if just one is asked for: two lines, then a silver band as wide as the width. Width 2 fills
  // the pixels 0 to 3, so (4, 5) is still white. The solid frame does respect the side set.
  for (const ToolMaker& form : {Tool<TPanelSkin>(), Tool<TSkinToolForm>()}) {
    RunLooks({
        {"form raised", form, {10, 10}, Frame(fsRaised, 2, fsLeft, dsFocused),
         {{0, 5, kSilver}, {5, 0, kSilver}, {0, 9, kSilver}, {9, 0, 0x000000}, {9, 9, 0x000000},
          {5, 9, 0x000000}, {1, 5, kLight}, {1, 8, kLight}, {5, 1, kLight}, {8, 1, kGrey},
          {8, 5, kGrey}, {5, 8, kGrey}, {2, 5, kSilver}, {7, 5, kSilver}, {3, 5, kSilver},
          {6, 3, kSilver}, {4, 5, W}}},
        {"form sunken", form, {10, 10}, Frame(fsSunken, 0, fsAllSides, 0),
         {{0, 5, kGrey}, {9, 5, kLight}, {1, 5, 0x000000}, {8, 5, kSilver}, {2, 5, W}}},
        {"form solid as the base", form, {10, 10}, Frame(fsSolid, 1, fsTop, 0),
         {{5, 0, 0x000000}, {0, 5, W}}},
        {"form background is silver", Tool<TPanelSkin>([](TSkinToolCustom& t) { t.BackColor = kRed; }),
         {10, 10}, Background(dsHot | dsDisabled), {{5, 5, kSilver}}},
    });
  }
  // The background case in the loop makes a TPanelSkin on both passes, so the light skin's form
  // gets its own. Red as BackColor shows that the form ignores that colour.
  RunLooks({{"light form background is silver",
             Tool<TSkinToolForm>([](TSkinToolCustom& t) { t.BackColor = kRed; }), {10, 10},
             Background(dsFocused), {{5, 5, kSilver}}}});
}

// Form headers go from the colour + 20 to the colour - 50: 80 gives 94 and 4E. A focused item
// starts at its own colour and ends 40 higher, 804020 to A86848; a pressed one ignores BackColor
// and runs from B4 to DC.
TEST(StandardSkinLooksTest, FormHeadersItemsAndGridHeaders) {
  const auto caption = Tool<TFormCaptionSkin>([](TSkinToolCustom& t) { t.BackColor = kGrey; });
  const auto item = Tool<TItemSkin>([](TSkinToolCustom& t) { t.BackColor = 0x804020; });
  const auto header = Tool<TGridHeaderSkin>();
  // Item frames derive their inner lines from the outer colour: + 100 on the left and top, - 50 on
  // the right and bottom, limited per byte. E06828 gives FFCC8C and AE3600. Grid header sides are
  // bands with a gradient from E0 + 20 = F4 to E0 - 5 = DB and a grey separator in their last
  // column, two pixels short at both ends; top and bottom lines shorten the bands, so with them
  // the separator covers just rows 4 and 5.
  RunLooks({
      {"form header", caption, {4, 10}, Background(0), {{0, 0, 0x949494}, {3, 9, 0x4E4E4E}}},
      {"form header ignores the state", caption, {4, 10}, Background(dsHot | dsDisabled),
       {{0, 0, 0x949494}, {3, 9, 0x4E4E4E}}},
      {"item selection", item, {4, 40}, Background(dsFocused), {{0, 0, 0x804020}, {3, 39, 0xA86848}}},
      {"item pressed", item, {4, 40}, Background(dsPressed), {{0, 0, 0xB4B4B4}, {3, 39, 0xDCDCDC}}},
      {"item focused before pressed", item, {4, 40}, Background(dsFocused | dsPressed), {{0, 0, 0x804020}}},
      {"item plain or hot paints nothing", item, {4, 40}, Background(dsHot), {{0, 0, W}, {3, 39, W}}},
      {"item frame in the state 0", item, {10, 10}, Frame(fsSolid, 1, fsAllSides, 0), {{0, 5, W}, {1, 5, W}}},
      {"item frame focused", item, {10, 10}, Frame(fsSolid, 0, fsTop, dsFocused),
       {{0, 5, kMark}, {5, 0, kMark}, {9, 5, kMark}, {5, 9, kMark}, {8, 5, 0xAE3600}, {5, 8, 0xAE3600},
        {0, 8, 0xAE3600}, {1, 5, 0xFFCC8C}, {5, 1, 0xFFCC8C}, {1, 8, 0xFFCC8C}, {8, 1, 0xFFCC8C}, {5, 5, W}}},
      {"item frame hot", item, {10, 10}, Frame(fsSolid, 1, fsAllSides, dsHot),
       {{0, 5, kGrey}, {8, 5, 0x4E4E4E}, {1, 5, 0xE4E4E4}}},
      {"grid header", header, {20, 10}, Frame(fsSolid, 1, fsAllSides, 0),
       {{10, 0, kLight}, {10, 1, 0xE0E0E0}, {10, 8, 0xA8A8A8}, {10, 9, kGrey}, {0, 2, 0xF4F4F4},
        {0, 7, 0xDBDBDB}, {1, 4, kGrey}, {1, 5, kGrey}, {1, 3, 0xEFEFEF}, {19, 4, kGrey},
        {19, 5, kGrey}, {18, 2, 0xF4F4F4}, {10, 5, W}, {2, 5, W}}},
      {"grid header, sides only", header, {20, 10}, Frame(fsSolid, 4, fsLeft | fsRight, 0),
       {{10, 0, W}, {0, 0, 0xF4F4F4}, {3, 2, kGrey}, {3, 7, kGrey}, {3, 8, 0xDEDEDE}, {3, 1, 0xF1F1F1},
        {4, 5, W}, {16, 0, 0xF4F4F4}, {19, 5, kGrey}, {15, 5, W}}},
  });
}

// Group boxes draw their whole frame whatever sides, width or state are passed, which is why the
// cases ask for the top side, width 7 and focus.
TEST(StandardSkinLooksTest, GroupBoxFrames) {
  // The generic setup keeps the tool in its own class until the sizes are set, as the caption
  // members belong to the group box classes; the declared return type then converts it to the base
  // pointer.
  auto box = [](auto setup) {
    return [setup]() -> std::unique_ptr<TSkinToolCustom> {
      auto tool = setup();
      tool->BackColor = kYellow;
      tool->CaptionWidth = 20;
      tool->CaptionHeight = 12;
      return tool;
    };
  };
  const ToolMaker chamfered = box([] { return std::make_unique<TGroupBoxSkin>(); });
  const ToolMaker square = box([] { return std::make_unique<TSkinToolGroupBox>(); });
  // Pixels that both corner shapes share. The top line runs through the middle of the caption, at
  // 12 / 2 = 6, and is broken for the caption up to x = 30. The yellow background fills the
  // caption band down to row 11 and one pixel inside the frame; the rest stays white.
  const std::vector<Px> common = {
      {5, 6, kMark},   {10, 6, kMark},   {0, 20, kMark},  {30, 39, kMark},   {59, 20, kMark},
      {31, 6, kMark},  {30, 6, kYellow}, {20, 6, kYellow}, {20, 3, kYellow}, {20, 11, kYellow},
      {20, 12, W},     {20, 20, W},      {1, 20, kYellow}, {20, 38, kYellow}, {58, 20, kYellow}};
  auto with = [](std::vector<Px> a, const std::vector<Px>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Solid and raised must look alike, so the same pixels are expected for both.
  for (TFrameStyle style : {fsSolid, fsRaised}) {
    RunLooks({
        {"chamfered", chamfered, {60, 40}, Frame(style, 7, fsTop, dsFocused),
         with(common, {{1, 7, kMark}, {0, 8, kMark}, {1, 38, kMark}, {2, 39, kMark}, {58, 38, kMark},
                       {58, 7, kMark}, {57, 6, kMark}, {0, 6, kYellow}, {0, 39, kYellow},
                       {59, 39, kYellow}, {59, 6, kYellow}})},
        {"square", square, {60, 40}, Frame(style, 7, fsTop, dsFocused),
         with(common, {{0, 6, kMark}, {0, 39, kMark}, {59, 39, kMark}, {59, 6, kMark}, {1, 7, kYellow}})},
    });
  }
  // A caption lower than 4 pixels: the line stays 2 pixels down.
  RunLooks({{"flat caption", Tool<TGroupBoxSkin>([](TGroupBoxSkin& t) {
               t.BackColor = kYellow;
               t.CaptionWidth = 20;
             }),
             {60, 40}, Frame(fsSolid, 1, fsAllSides, 0), {{5, 2, kMark}, {5, 1, kYellow}, {5, 3, W}}}});

  // The light style has a single top line and no box around the content. BackColor fills the ten
  // columns on the left and the rows down to the caption's height + 4: with 12 that is row 15, so
  // (20, 16) is white.
  for (const ToolMaker& lite : std::vector<ToolMaker>{box([] { return std::make_unique<TLiteGroupBoxSkin>(); }),
                                box([] { return std::make_unique<TSkinToolGroupBoxLite>(); })}) {
    RunLooks({{"light style", lite, {60, 40}, Frame(fsSolid, 3, fsTop, 0),
               {{0, 6, kMark},     {9, 6, kMark},     {10, 6, kYellow}, {29, 6, kYellow}, {30, 6, kMark},
                {59, 6, kMark},    {5, 30, kYellow},  {9, 39, kYellow}, {20, 15, kYellow},
                {20, 16, W},       {15, 30, W},       {59, 7, kYellow}, {0, 39, kYellow}}}});
  }
}

TEST(StandardSkinLooksTest, SplitterGrips) {
  struct Case {
    const char* Name;
    plat::TSize Size;
    // The top left pixel of each grip dot. The first two cases start empty and are filled by the
    // loop below the table.
    std::vector<plat::TPoint> Dots;
  } cases[] = {
      {"6 x 100: 8 dots from 29 above the centre", {6, 100}, {}},
      {"100 x 6", {100, 6}, {}},
      {"30 x 10: short, f = 1", {30, 10}, {{6, 4}, {14, 4}, {22, 4}}},
      {"2 x 100: too thin", {2, 100}, {}},
      {"40 x 2: too thin", {40, 2}, {}},
      {"6 x 10: one dot", {6, 10}, {{2, 4}}},
      {"6 x 9: none", {6, 9}, {}},
  };
  // The positions follow a rule: eight dots 8 apart, the first 29 before the centre, so 50 - 29 =
  // 21 and the last at 77. The loop addresses the cases by index, so these two must remain first
  // in the table.
  for (int i = 0; i < 8; ++i) {
    cases[0].Dots.push_back({2, 21 + 8 * i});
    cases[1].Dots.push_back({21 + 8 * i, 2});
  }
  for (const auto& c : cases) {
    TSpacerSkin tool;
    SkinCanvas canvas(c.Size.cx, c.Size.cy);
    canvas.Paint(tool, [&] { tool.PaintBackground({0, 0, c.Size.cx, c.Size.cy}, 0); });
    // Counting over the whole bitmap catches extra dots as well as missing ones. A dot has one
    // dark pixel and four light ones, hence the factor 4 in the next check.
    EXPECT_EQ(static_cast<int>(c.Dots.size()), canvas.Count(0x707070)) << c.Name;
    EXPECT_EQ(static_cast<int>(c.Dots.size()) * 4, canvas.Count(0xE8E8E8)) << c.Name;
    for (const plat::TPoint& d : c.Dots) {
      // A dot fills 3 x 3 pixels: dark at the top left, light along the bottom and up the right
      // side. The silver pixels between them are the splitter's own background showing through.
      test::ExpectPixels(canvas,
                         {{d.X, d.Y, 0x707070}, {d.X, d.Y + 2, 0xE8E8E8}, {d.X + 1, d.Y + 2, 0xE8E8E8},
                          {d.X + 2, d.Y + 2, 0xE8E8E8}, {d.X + 2, d.Y + 1, 0xE8E8E8}, {d.X + 2, d.Y, kSilver},
                          {d.X + 1, d.Y + 1, kSilver}},
                         c.Name);
    }
  }
}

TEST(StandardSkinLooksTest, SplitterFrameBandsAndState) {
  TSpacerSkin tool;
  SkinCanvas canvas(30, 100);
  canvas.Paint(tool, [&] {
    // The hot fill is C0 + 20 = D4. The dots move to x = 1 because the grip is centred in the band
    // of 4, not in the full width of 30.
    tool.PaintFrame({0, 0, 30, 100}, fsSolid, 4, fsLeft, dsHot);
    // A width of 0 must paint nothing even with all sides asked for; the count of white pixels at
    // the end would drop otherwise.
    tool.PaintFrame({0, 0, 30, 100}, fsSolid, 0, fsAllSides, 0);
  });
  // The band 4 wide is the background with its own grip: hot fill, dots at x = 1.
  EXPECT_EQ(8, canvas.Count(0x707070));
  EXPECT_EQ(0x707070, canvas.Pixel(1, 21));
  EXPECT_EQ(0xD4D4D4, canvas.Pixel(0, 0));
  EXPECT_EQ(W, canvas.Pixel(4, 0));
  // The 26 columns right of the band stay white over the full height.
  EXPECT_EQ(26 * 100, canvas.Count(W));
}

// --- Light tools ---

TEST(LightSkinLooksTest, FixedBevelsOfButtonsItemsAndHeaders) {
  // Buttons and headers keep a one-pixel bevel whatever style and width are passed; pressed swaps
  // the button's colours but not the header's. In the state 0 an item hides its solid frame yet
  // shows a raised one. Hot lightens the black frame colour by 20 to 141414, and the disabled
  // white background mixes to 155 + 75 = 230 = E6.
  RunLooks({
      {"button", Tool<TSkinToolButton>(), {6, 6}, Frame(fsSolid, 5, fsAllSides, 0),
       {{0, 2, kLight}, {5, 2, kGrey}, {1, 2, W}}},
      {"button pressed", Tool<TSkinToolButton>(), {6, 6}, Frame(fsRaised, 5, fsAllSides, dsPressed),
       {{0, 2, kGrey}, {5, 2, kLight}, {1, 2, W}}},
      {"item in the state 0: no patterned frame", Tool<TSkinToolItem>(), {6, 6}, Frame(fsSolid, 2, fsAllSides, 0),
       {{0, 2, W}, {1, 2, W}}},
      {"item in the state 0: raised shows", Tool<TSkinToolItem>(), {6, 6}, Frame(fsRaised, 0, fsAllSides, 0),
       {{0, 2, kLight}, {5, 2, kGrey}}},
      {"item hot", Tool<TSkinToolItem>(), {6, 6}, Frame(fsSolid, 1, fsAllSides, dsHot), {{0, 2, 0x141414}}},
      {"header", Tool<TSkinToolHeader>(), {6, 6}, Frame(fsSunken, 3, fsAllSides, dsPressed),
       {{0, 2, kLight}, {5, 2, kGrey}, {1, 2, W}}},
      {"panel sunken", Tool<TSkinToolPanel>(), {6, 6}, Frame(fsSunken, 1, fsAllSides, 0),
       {{0, 2, kGrey}, {5, 2, kLight}}},
      {"panel background", Tool<TSkinToolPanel>([](TSkinToolCustom& t) { t.BackColor = W; }), {6, 6},
       Background(dsDisabled), {{2, 2, 0xE6E6E6}}},
  });
}

// --- Inner rectangles ---

TEST(SkinInnerRectTest, EachToolLeavesItsContentRectangle) {
  // The caption height is set on the concrete type before the tool becomes a base pointer, because
  // the base class has no such member.
  auto caption = [](auto make, std::int32_t height) {
    return [make, height]() -> std::unique_ptr<TSkinToolCustom> {
      auto tool = make();
      tool->CaptionHeight = height;
      return tool;
    };
  };
  auto groupBox = [] { return std::make_unique<TGroupBoxSkin>(); };
  auto liteBox = [] { return std::make_unique<TLiteGroupBoxSkin>(); };
  auto lightBox = [] { return std::make_unique<TSkinToolGroupBox>(); };
  auto lightLiteBox = [] { return std::make_unique<TSkinToolGroupBoxLite>(); };
  struct Case {
    const char* Name;
    ToolMaker Make;
    TFrameStyle Style;
    std::int32_t Width;
    // Several tools leave room regardless of this set; those rows pass a single side or 0 to show
    // it.
    TSkinBoxSides Sides;
    // Right and bottom are exclusive: a width of 3 on all sides of 100 x 50 leaves 3, 3, 97, 47.
    // An edit takes one pixel more on the left and top than on the right and bottom and treats
    // width 0 as 1, giving 2, 2, 99, 49. A raised form adds its two bevel lines to the width, 2 +
    // 3 = 5. A group box starts below its caption but not above 2; the light style starts at the
    // height + 4, 13 + 4 = 17, and not above 5.
    TRect Inner;
  } cases[] = {
      {"panel solid", Tool<TNewPanelSkin>(), fsSolid, 3, fsAllSides, {3, 3, 97, 47}},
      {"panel raised: one pixel", Tool<TNewPanelSkin>(), fsRaised, 5, fsAllSides, {1, 1, 99, 49}},
      {"panel sunken, left", Tool<TNewPanelSkin>(), fsSunken, 5, fsLeft, {1, 0, 100, 50}},
      {"splitter as panel", Tool<TSpacerSkin>(), fsRaised, 4, fsTop, {0, 1, 100, 50}},
      {"edit sunken, width 0", Tool<TRoundedEditSkin>(), fsSunken, 0, fsAllSides, {2, 2, 99, 49}},
      {"edit sunken, width 1", Tool<TRoundedEditSkin>(), fsSunken, 1, fsLeft, {2, 2, 99, 49}},
      {"edit raised, width 3", Tool<TRoundedEditSkin>(), fsRaised, 3, fsAllSides, {4, 4, 97, 47}},
      {"edit dotted", Tool<TRoundedEditSkin>(), fsDot, 1, fsLeft | fsTop, {1, 1, 100, 50}},
      {"button solid: width 2", Tool<TRoundedButtonSkin>(), fsSolid, 7, fsAllSides, {2, 2, 98, 48}},
      {"button raised: one pixel", Tool<TRoundedButtonSkin>(), fsRaised, 7, fsRight, {0, 0, 99, 50}},
      {"grid header, width 1", Tool<TGridHeaderSkin>(), fsSolid, 1, fsAllSides, {2, 2, 98, 48}},
      {"grid header, width 4", Tool<TGridHeaderSkin>(), fsSolid, 4, fsLeft | fsTop, {4, 2, 100, 50}},
      {"form raised: all sides", Tool<TPanelSkin>(), fsRaised, 3, fsLeft, {5, 5, 95, 45}},
      {"form solid", Tool<TPanelSkin>(), fsSolid, 3, fsLeft, {3, 0, 100, 50}},
      {"form header as the base", Tool<TFormCaptionSkin>(), fsRaised, 2, fsTop, {0, 2, 100, 50}},
      {"page as the base", Tool<TSkinToolCustom>(), fsSunken, 2, fsBottom, {0, 0, 100, 48}},
      {"item: two pixels", Tool<TItemSkin>(), fsSolid, 9, fsLeft | fsBottom, {2, 0, 100, 48}},
      {"group box", caption(groupBox, 13), fsSolid, 1, fsAllSides, {2, 13, 98, 48}},
      {"group box, low caption", caption(groupBox, 1), fsSolid, 1, fsAllSides, {2, 2, 98, 48}},
      {"group box, no top side", caption(groupBox, 13), fsSolid, 1, fsLeft, {2, 13, 100, 50}},
      {"light group box", caption(lightBox, 13), fsSolid, 1, fsAllSides, {2, 13, 98, 48}},
      {"light-style group box", caption(liteBox, 13), fsSolid, 1, fsAllSides, {10, 17, 100, 50}},
      {"light-style group box, no caption", caption(liteBox, 0), fsSolid, 1, 0, {10, 5, 100, 50}},
      {"light skin's light-style group box", caption(lightLiteBox, 13), fsSolid, 1, 0, {10, 17, 100, 50}},
      {"light panel", Tool<TSkinToolPanel>(), fsSunken, 3, fsAllSides, {1, 1, 99, 49}},
      {"light button", Tool<TSkinToolButton>(), fsSolid, 5, fsLeft, {1, 0, 100, 50}},
      {"light header", Tool<TSkinToolHeader>(), fsDot, 5, fsTop | fsBottom, {0, 1, 100, 49}},
      {"light item", Tool<TSkinToolItem>(), fsDot, 5, fsTop, {0, 5, 100, 50}},
      {"light form", Tool<TSkinToolForm>(), fsSunken, 0, 0, {2, 2, 98, 48}},
  };
  for (const auto& c : cases) {
    auto tool = c.Make();
    TRect inner;
    // No painting is needed: the rectangle is asked for outside BeginPaint and EndPaint, as a
    // control does not need a canvas to lay out its content.
    tool->GetInnerRect({0, 0, 100, 50}, c.Style, inner, c.Width, c.Sides);
    // The four edges are printed one by one, so a failure shows which side is off.
    EXPECT_EQ(c.Inner, inner) << c.Name << ": " << inner.Left << ", " << inner.Top << ", "
                              << inner.Right << ", " << inner.Bottom;
  }
}

}  // namespace
}  // namespace kr::test::skin_looks
