// The drop-down controls on the headless back end: where a popup opens against the work area,
// how it routes the mouse to its content and when it closes; the combo button's latching.
#include "ui/trees/combo_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/gui/input.h"
#include "platform/gui/messages.h"
#include "ui/ui_fixture.h"

namespace kr::test::combo {
namespace {

using plat::TPoint;
using plat::TRect;
using plat::TSize;

// A panel that records the mouse messages it gets, with their client points.
class TRecordingPanel : public TKRCustomPanel {
 public:
  using TKRCustomPanel::TKRCustomPanel;
  struct TCall {
    std::uint32_t Msg;
    TPoint Point;
  };
  std::vector<TCall> Calls;
  void WndProc(plat::TMessage& message) override {
    if ((message.Msg >= plat::WM_MOUSEMOVE && message.Msg <= plat::WM_MBUTTONUP) ||
        message.Msg == plat::WM_CAPTURECHANGED) {
      Calls.push_back({message.Msg, plat::LParamToPoint(message.LParam)});
    }
    TKRCustomPanel::WndProc(message);
  }
};

// A 400 x 300 screen whose work area ends at 280, a host window filling it, an anchor panel
// the popups open at, and a popup holding a content panel whose preferred size is 120 x 60
// (the popup's frame included).
class PopupTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    App().Screen().SetWorkAreaRect({0, 0, 400, 280});
    Top = std::make_unique<plat::TWinControl>();
    Top->SetBounds(0, 0, 400, 300);
    Top->ShowOnScreen();
    Anchor = new TKRCustomPanel();
    Anchor->SetParent(Top.get());
    Anchor->SetBounds(10, 20, 150, 20);
    Popup = std::make_unique<TKRCtlPopupPanel>();
    Content = new TRecordingPanel(Popup.get());
    Content->SetParent(Popup.get());
    Content->SetBounds(0, 0, 119, 59);
    Popup->SetBounds(0, 0, 120, 60);
    Popup->OnClose = [this](plat::TObject*) { ++Closes; };
  }
  void TearDown() override {
    Popup.reset();
    Top.reset();
    UiTest::TearDown();
  }
  void Run() { App().ProcessMessages(); }

  std::unique_ptr<plat::TWinControl> Top;
  TKRCustomPanel* Anchor = nullptr;
  std::unique_ptr<TKRCtlPopupPanel> Popup;
  TRecordingPanel* Content = nullptr;
  int Closes = 0;
};

TEST_F(PopupTest, OpensBelowOrAboveWithinTheWorkArea) {
  struct TCase {
    const char* Name;
    std::int32_t AnchorTop;
    std::int32_t AskedHeight;  // through OnGetSize; 0 keeps the popup's own size
    TRect Expected;            // screen bounds
  };
  const std::vector<TCase> cases = {
      {"room below", 20, 0, {10, 40, 160, 100}},
      {"bottom exactly on the work area's end", 200, 0, {10, 220, 160, 280}},
      {"one pixel past the work area opens above", 201, 0, {10, 141, 160, 201}},
      {"near the screen's bottom", 250, 0, {10, 190, 160, 250}},
      {"a taller asked size is kept", 20, 100, {10, 40, 160, 140}},
      {"a smaller asked size grows to the content", 20, 10, {10, 40, 160, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Anchor->SetBounds(10, c.AnchorTop, 150, 20);
    Popup->OnGetSize = [&](TKRCtlPopupPanel*, TSize& size) {
      if (c.AskedHeight) size.cy = c.AskedHeight;
    };
    Popup->ShowAt(Anchor);
    Run();
    EXPECT_TRUE(Popup->IsTopLevel());
    EXPECT_TRUE(Popup->TopMost());
    EXPECT_TRUE(Popup->Visible());
    EXPECT_EQ(Popup->BoundsRect(), c.Expected);
    EXPECT_EQ(plat::GetCapture(), Popup.get());
    EXPECT_EQ(Popup->ContentPanel(), Content);
    EXPECT_TRUE(Content->HasOptions(poAlwaysFocused));
    EXPECT_FALSE(Content->HasOptions(poFocusable));
    Popup->CloseUp();
    Popup->SetBounds(0, 0, 120, 60);
  }
  EXPECT_EQ(Closes, static_cast<int>(cases.size()));
}

TEST_F(PopupTest, RoutesTheMouseToTheChildThatTookThePress) {
  Popup->ShowAt(Anchor);  // screen bounds (10, 40, 160, 100), content at the popup's origin
  Run();
  const TPoint origin = Content->ClientToScreen({0, 0});
  Backend->MouseMove({origin.X + 5, origin.Y + 6});
  Backend->MouseDown({origin.X + 7, origin.Y + 8});
  // Dragged outside the content: the target keeps getting the mouse, in its own coordinates.
  Backend->MouseMove({origin.X + 200, origin.Y + 8});
  Backend->MouseUp({origin.X + 20, origin.Y + 9});
  Run();
  ASSERT_EQ(Content->Calls.size(), 5u);
  EXPECT_EQ(Content->Calls[0].Msg, plat::WM_MOUSEMOVE);
  EXPECT_EQ(Content->Calls[0].Point, (TPoint{5, 6}));
  EXPECT_EQ(Content->Calls[1].Msg, plat::WM_LBUTTONDOWN);
  EXPECT_EQ(Content->Calls[1].Point, (TPoint{7, 8}));
  EXPECT_EQ(Content->Calls[2].Point, (TPoint{200, 8}));
  EXPECT_EQ(Content->Calls[3].Msg, plat::WM_LBUTTONUP);
  // The release ends the target: it hears that the mouse went to no child.
  EXPECT_EQ(Content->Calls[4].Msg, plat::WM_CAPTURECHANGED);
  EXPECT_EQ(Popup->MouseTarget(), nullptr);
  EXPECT_TRUE(Popup->IsOpen());
  EXPECT_EQ(Closes, 0);
}

TEST_F(PopupTest, ClosesOnAReleaseOutsideOrWhenTheCaptureGoes) {
  struct TCase {
    const char* Name;
    bool TakeCapture;  // else a click outside
  };
  for (const TCase c : {TCase{"click outside", false}, TCase{"capture taken", true}}) {
    SCOPED_TRACE(c.Name);
    Closes = 0;
    Popup->ShowAt(Anchor);
    Run();
    if (c.TakeCapture) {
      plat::SetCapture(Anchor);
    } else {
      Backend->Click({300, 250});
    }
    Run();
    EXPECT_FALSE(Popup->IsOpen());
    EXPECT_FALSE(Popup->Visible());
    EXPECT_NE(plat::GetCapture(), Popup.get());
    EXPECT_EQ(Closes, 1);
    plat::ReleaseCapture();
  }
  // Closing a closed popup fires nothing.
  Popup->CloseUp();
  EXPECT_EQ(Closes, 1);
}

TEST_F(PopupTest, ComboButtonLatchesWhileItsPopupIsOpen) {
  auto* button = new TKRComboButton();
  button->SetParent(Top.get());
  button->SetBounds(10, 220, 40, 20);
  int closedUps = 0;
  auto* content = new TKRCustomPanel(button->Popup());
  content->SetParent(button->Popup());
  content->SetBounds(0, 0, 79, 49);
  button->Popup()->SetBounds(0, 0, 80, 50);
  button->Popup()->OnClose = [&, inner = button->Popup()->OnClose](plat::TObject* s) {
    inner(s);
    ++closedUps;
  };
  Backend->MouseDown({15, 225});
  Run();
  EXPECT_TRUE(button->Popup()->IsOpen());
  EXPECT_TRUE(button->Down());
  // 240 + 50 passes 280: the popup opens above the button, at least as wide as it.
  EXPECT_EQ(button->Popup()->BoundsRect(), (TRect{10, 170, 90, 220}));
  Backend->MouseUp({15, 225});
  Backend->Click({300, 250});
  Run();
  EXPECT_FALSE(button->Popup()->IsOpen());
  EXPECT_FALSE(button->Down());
  EXPECT_FALSE(button->Sticky);
  EXPECT_EQ(closedUps, 1);
}

}  // namespace
}  // namespace kr::test::combo
