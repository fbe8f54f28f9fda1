// The looks of both skins as pictures: one sheet per skin with a row per skin kind (panel to
// splitter) and a column per draw state (plain, pressed, focused, hot, disabled), each cell
// painted by the kind's tool the way a panel paints itself (background, then frame) on a window
// of the headless screen.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gui/custom_control.h"
#include "ui/skins/light_skin.h"
#include "ui/skins/standard_skin.h"
#include "ui_fixture.h"

namespace kr {
namespace {

constexpr std::int32_t kGoldenCellWidth = 30;
constexpr std::int32_t kCellHeight = 16;
constexpr std::int32_t kGap = 2;
constexpr TDrawState kStates[] = {0, dsPressed, dsFocused, dsHot, dsDisabled};
constexpr std::int32_t kSheetWidth = 5 * (kGoldenCellWidth + kGap) + kGap;
constexpr std::int32_t kSheetHeight = 13 * (kCellHeight + kGap) + kGap;

// What a control of each kind hands its tool: frame style and width, colour, frame colour.
struct KindLook {
  TFrameStyle Style;
  std::int32_t Width;
  plat::TColor Color;
  plat::TColor FrameColor;
};
constexpr KindLook kLooks[13] = {
    {fsRaised, 1, 0xD0D0D0, 0},       // panel
    {fsSunken, 1, 0xFFFFFF, 0},       // editor
    {fsRaised, 1, 0xD0D0D0, 0},       // button
    {fsRaised, 2, 0xD0D0D0, 0},       // form
    {fsSolid, 1, 0xC08040, 0},        // form header
    {fsRaised, 1, 0xD0D0D0, 0},       // tab
    {fsDot, 1, 0xD0D0D0, 0},          // page
    {fsSolid, 1, 0xE06828, 0xE06828}, // item
    {fsSolid, 1, 0xD0D0D0, 0},        // scroll bar
    {fsSolid, 1, 0xE0E0E0, 0},        // grid header
    {fsSolid, 1, 0xD0D0D0, 0xE06828}, // group box
    {fsSolid, 1, 0xD0D0D0, 0xE06828}, // group box, light style
    {fsSolid, 0, 0xD0D0D0, 0},        // splitter
};

// A window showing every kind of a skin in every state on white.
class TSkinSheet : public plat::TCustomControl {
 public:
  explicit TSkinSheet(TSkinCustom& skin) : FSkin(skin) {}

 protected:
  void Paint() override {
    plat::TCanvas& canvas = Canvas();
    canvas.Brush = plat::TBrush{plat::clWhite, plat::bsSolid};
    canvas.FillRect(ClientRect());
    for (std::uint8_t kind = 0; kind <= TSkinManager::MaxKind(); ++kind) {
      const KindLook& look = kLooks[kind];
      TSkinToolCustom& tool = *FSkin.GetTool(kind);
      if (auto* box = dynamic_cast<TCustomGroupBoxSkin*>(&tool)) {
        box->CaptionWidth = 12;
        box->CaptionHeight = 6;
        box->CaptionIndent = 5;
      }
      for (int column = 0; column < 5; ++column) {
        const plat::TRect cell = plat::Bounds(kGap + column * (kGoldenCellWidth + kGap),
                                              kGap + kind * (kCellHeight + kGap), kGoldenCellWidth, kCellHeight);
        tool.BeginPaint(canvas);
        tool.BackColor = look.Color;
        tool.PaintBackground(cell, kStates[column]);
        tool.FrameColor = look.FrameColor;
        tool.GapColor = look.Color;
        tool.ParentColor = plat::clWhite;
        tool.PaintFrame(cell, look.Style, look.Width, fsAllSides, kStates[column]);
        tool.EndPaint();
      }
    }
  }

 private:
  TSkinCustom& FSkin;
};

class SkinGoldenTest : public test::UiTest {
 protected:
  void SetUp() override {
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{kSheetWidth, kSheetHeight});
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Backend = backend.get();
    Clock = clock.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
  }

  void ExpectSheet(TSkinCustom& skin, const std::string& golden) {
    TSkinSheet sheet(skin);
    sheet.SetBounds(0, 0, kSheetWidth, kSheetHeight);
    sheet.ShowOnScreen();
    App().ProcessMessages();
    test::ExpectUiScreenEquals(App().Screen(), golden);
  }
};

TEST_F(SkinGoldenTest, StandardSkinKindsInTheirStates) {
  TSkinStandart skin;
  ExpectSheet(skin, "skins_standard.png");
}

TEST_F(SkinGoldenTest, LightSkinKindsInTheirStates) {
  TSkinLite skin;
  ExpectSheet(skin, "skins_light.png");
}

}  // namespace
}  // namespace kr
