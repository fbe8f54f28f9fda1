// Drag and drop between panels on the headless screen: the drag starts from a panel's layout
// properties on a left press, talks to the windows under the mouse with start, over and drop,
// shows its image in the accept or reject colour, and leaves the screen as it found it.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gui/keys.h"
#include "platform/gui/window_from_point.h"
#include "ui/controls/panel_fixture.h"
#include "ui/controls/button.h"
#include "ui/controls/drag_object.h"
#include "ui/controls/properties.h"
#include "ui/images/kr_bitmap.h"

namespace kr::test {
namespace {

using panel_model::PanelTest;

// The dragged thing; it tells when it is freed (also serves as an image object that is no bitmap).
class TToken : public TObject {
 public:
  explicit TToken(bool* freed = nullptr) : Freed(freed) {}
  ~TToken() override {
    if (Freed) *Freed = true;
  }
  bool* Freed;
};

std::string PointText(plat::TPoint p) { return std::to_string(p.X) + "," + std::to_string(p.Y); }

std::vector<std::uint32_t> ScreenPixels(plat::TScreen& screen) {
  cairo_surface_t* surface = screen.Surface();
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int height = cairo_image_surface_get_height(surface);
  const auto* data = cairo_image_surface_get_data(surface);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(stride / 4 * height));
  std::memcpy(pixels.data(), data, pixels.size() * 4);
  return pixels;
}

// Screen 200 x 150; the host covers x < 160 only, so the strip to the right is where another
// program's windows would be. Source S at (10,10)-(50,50), target A accepts at (60,10)-(100,50),
// target R refuses at (110,10)-(150,50); the host itself has no drag callbacks.
class DragTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    Host->SetBounds(0, 0, 160, 150);
    Source = Add(nullptr, {10, 10, 50, 50});
    Accepting = Add(nullptr, {60, 10, 100, 50});
    Refusing = Add(nullptr, {110, 10, 150, 50});
    Watch(Host.get(), "H");
    Watch(Source, "S");
    Watch(Accepting, "A");
    Watch(Refusing, "R");
    Accepting->Properties()->OnItemDragOver = [](TObject*, TObject*, bool& accept, plat::TPoint) {
      accept = true;
    };
    Accepting->Properties()->OnItemDragDrop = [this](TObject*, TObject* data, bool& accept,
                                                     plat::TPoint) {
      DroppedData = data;
      // The image has left the screen before the drop is told (a drop may open a dialog).
      ScreenClearAtDrop = ScreenPixels(App().Screen()) == Before;
      accept = true;
    };
    Refusing->Properties()->OnItemDragOver = [](TObject*, TObject*, bool& accept, plat::TPoint) {
      accept = false;
    };
    Source->Properties()->OnItemStartDrag = [this](TObject* owner, TObject*& data,
                                                   TObject*& image) {
      ++StartAsks;
      EXPECT_EQ(owner, Source);
      data = GiveData ? &Data : nullptr;
      image = NextImage.release();
    };
    Source->Properties()->OnItemClick = [this](TObject*, const TKRClickRec&) { ++SourceClicks; };
    App().Screen().PaintAndCompose();
    Before = ScreenPixels(App().Screen());
  }
  void TearDown() override {
    // A test that fails mid-drag must not leave the drag behind.
    delete TKRDragObject::Current();
    PanelTest::TearDown();
  }

  // Logs the drag messages a panel gets: "start S 30,20", with the data checked.
  void Watch(TKRCustomPanel* panel, std::string name) {
    panel->MessageHook = [this, name](TObject*, plat::TMessage& m) {
      const char* kind = m.Msg == WM_KR_DRAGSTART  ? "start"
                         : m.Msg == WM_KR_DRAGOVER ? "over"
                         : m.Msg == WM_KR_DROP     ? "drop"
                                                   : nullptr;
      if (!kind) return;
      EXPECT_EQ(reinterpret_cast<TObject*>(m.WParam), &Data);
      Log.push_back(std::string(kind) + " " + name + " " +
                    PointText(plat::LParamToPoint(m.LParam)));
    };
  }

  // Press in the source and move out of the detection square: the drag runs afterwards.
  void BeginDrag() {
    Backend->MouseDown({20, 20});
    Backend->MouseMove({30, 20});
    App().ProcessMessages();
    ASSERT_NE(TKRDragObject::Current(), nullptr);
  }
  void Move(plat::TPoint p) {
    Backend->MouseMove(p);
    App().ProcessMessages();
  }

  TKRCustomPanel* Source = nullptr;
  TKRCustomPanel* Accepting = nullptr;
  TKRCustomPanel* Refusing = nullptr;
  TToken Data;
  bool GiveData = true;
  std::unique_ptr<TObject> NextImage;
  TObject* DroppedData = nullptr;
  bool ScreenClearAtDrop = false;
  int StartAsks = 0;
  int SourceClicks = 0;
  std::vector<std::string> Log;
  std::vector<std::uint32_t> Before;
};

TEST_F(DragTest, OverSeveralWindowsFollowsTheMouseWithTheirAnswers) {
  App().Screen().SetCursor(plat::crAppStart);  // the program's own cursor comes back afterwards
  BeginDrag();
  TKRDragObject* drag = TKRDragObject::Current();
  EXPECT_EQ(drag->Data(), &Data);
  EXPECT_EQ(plat::GetCapture(), drag);
  EXPECT_EQ(App().Screen().ShownCursor(), plat::crNone);
  // Where the mouse goes, what the window there answers and the colour the drag shows.
  struct Step {
    plat::TPoint At;
    const char* Logged;  // nullptr: nothing is sent
    bool Accepted;
  };
  const Step steps[] = {
      {{70, 20}, "over A 70,20", true},
      {{120, 30}, "over R 120,30", false},
      {{80, 40}, "over A 80,40", true},
      {{5, 100}, "over H 5,100", false},  // a panel without callbacks refuses
      {{90, 20}, "over A 90,20", true},
      {{170, 20}, nullptr, false},  // over no window of the screen: nothing sent, refused
  };
  EXPECT_EQ(Log, (std::vector<std::string>{"start S 30,20", "over S 30,20"}));
  for (const Step& step : steps) {
    SCOPED_TRACE(PointText(step.At));
    Log.clear();
    Move(step.At);
    EXPECT_EQ(Log, step.Logged ? std::vector<std::string>{step.Logged}
                               : std::vector<std::string>{});
    EXPECT_EQ(drag->Accepted(), step.Accepted);
    EXPECT_EQ(drag->CursorPos(), step.At);
    EXPECT_EQ(drag->ImagePos(), step.At);
    EXPECT_EQ(drag->BoundsRect(), plat::Bounds(step.At.X, step.At.Y, 100, 100));
    EXPECT_EQ(drag->Color(), step.Accepted ? TKRDragObject::kAcceptColor
                                           : TKRDragObject::kRejectColor);
    // The image's frame shows the answer on the screen, at the mouse.
    EXPECT_EQ(App().Screen().Pixel(step.At.X, step.At.Y), drag->Color());
    // The default image is black inside the frame.
    EXPECT_EQ(App().Screen().Pixel(step.At.X + 5, step.At.Y + 5), plat::clBlack);
  }
  Backend->MouseUp({170, 20});
  App().ProcessMessages();
  EXPECT_EQ(TKRDragObject::Current(), nullptr);
  EXPECT_EQ(App().Screen().Cursor(), plat::crAppStart);
  EXPECT_EQ(App().Screen().ShownCursor(), plat::crAppStart);
  App().Screen().SetCursor(plat::crDefault);
}

// How a drag ends: what is sent at the end, and the screen afterwards is the screen before.
TEST_F(DragTest, EndsRestoreTheScreenAndSendDropOnlyOnRelease) {
  enum class End { ReleaseOnAccepting, ReleaseOnRefusing, ReleaseOffScreenWindows, Escape,
                   CaptureTaken };
  struct Case {
    const char* Name;
    End How;
    std::vector<std::string> Logged;  // after the move over A
    TObject* Dropped;
  };
  TObject* const data = &Data;
  const Case cases[] = {
      {"drop accepted", End::ReleaseOnAccepting, {"drop A 80,30"}, data},
      {"drop refused", End::ReleaseOnRefusing, {"over R 125,25", "drop R 125,25"}, nullptr},
      {"another program", End::ReleaseOffScreenWindows, {}, nullptr},
      {"escape", End::Escape, {}, nullptr},
      {"capture lost", End::CaptureTaken, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DroppedData = nullptr;
    BeginDrag();
    Move({75, 25});
    Log.clear();
    switch (c.How) {
      case End::ReleaseOnAccepting:
        Backend->MouseUp({80, 30});  // no move first: the drop goes where the button went up
        break;
      case End::ReleaseOnRefusing:
        Backend->MouseMove({125, 25});
        Backend->MouseUp({125, 25});
        break;
      case End::ReleaseOffScreenWindows:
        Backend->MouseMove({180, 25});
        Backend->MouseUp({180, 25});
        break;
      case End::Escape:
        Backend->Key(plat::VK_ESCAPE);
        break;
      case End::CaptureTaken:
        plat::SetCapture(Refusing);
        break;
    }
    App().ProcessMessages();
    EXPECT_EQ(TKRDragObject::Current(), nullptr);
    if (c.How == End::Escape || c.How == End::CaptureTaken) {
      // The release that follows reaches the window under the mouse, not a drop.
      plat::ReleaseCapture();
      Backend->MouseUp({75, 25});
      App().ProcessMessages();
    }
    EXPECT_EQ(Log, c.Logged);
    EXPECT_EQ(DroppedData, c.Dropped);
    if (c.Dropped) {
      EXPECT_TRUE(ScreenClearAtDrop);
    }
    EXPECT_EQ(plat::GetCapture(), nullptr);
    EXPECT_NE(App().Screen().ShownCursor(), plat::crNone);
    EXPECT_EQ(App().Input().KeyCapture(), nullptr);
    EXPECT_TRUE(ScreenPixels(App().Screen()) == Before) << "the screen changed under the drag";
    EXPECT_EQ(SourceClicks, 0);
  }
}

// A panel blocked by a modal run takes no mouse input, and so no drop either: neither its own
// callbacks nor a button's acceptance of everything answer while it is blocked.
TEST_F(DragTest, BlockedTargetsRefuseAndGetNoDrop) {
  auto* button = Add<TKRButton>(nullptr, {60, 60, 100, 100});
  struct Case {
    const char* Name;
    TKRCustomPanel* Target;
    plat::TPoint At;
  };
  const Case cases[] = {{"panel with callbacks", Accepting, {80, 30}},
                        {"button", button, {80, 80}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DroppedData = nullptr;
    // Drags to the target and drops there; whether the drag showed the drop as accepted.
    const auto dragAndDrop = [&] {
      BeginDrag();
      Move(c.At);
      const bool accepted = TKRDragObject::Current()->Accepted();
      Backend->MouseUp(c.At);
      App().ProcessMessages();
      EXPECT_EQ(TKRDragObject::Current(), nullptr);
      return accepted;
    };
    c.Target->Block(false, 1);
    EXPECT_FALSE(dragAndDrop());
    EXPECT_EQ(DroppedData, nullptr);
    // Given back, the target answers again.
    c.Target->Block(true, 1);
    EXPECT_TRUE(dragAndDrop());
    if (c.Target == Accepting) {
      EXPECT_EQ(DroppedData, &Data);
    }
  }
}

// A press that does not leave the detection square is a click: no drag, no message.
TEST_F(DragTest, ClickWithoutMovementStartsNoDrag) {
  const std::vector<plat::TPoint> wanders[] = {{}, {{21, 21}}, {{22, 18}, {19, 22}}};
  int expectedClicks = 0;
  for (const auto& moves : wanders) {
    Clock->Advance(1000);  // each press on its own, not a double click
    Backend->MouseDown({20, 20});
    for (plat::TPoint p : moves) Backend->MouseMove(p);
    Backend->MouseUp({20, 20});
    App().ProcessMessages();
    ++expectedClicks;
    EXPECT_EQ(TKRDragObject::Current(), nullptr);
    EXPECT_TRUE(Log.empty());
    // The detection took the release; the source still gets it and its click.
    EXPECT_EQ(SourceClicks, expectedClicks);
    EXPECT_EQ(Source->State() & psLeftDown, 0u);
    EXPECT_EQ(plat::GetCapture(), nullptr);
  }
  EXPECT_EQ(StartAsks, 3);
}

TEST_F(DragTest, NoDataStartsNoDragAndFreesAHandedOutImage) {
  bool freed = false;
  GiveData = false;
  NextImage = std::make_unique<TToken>(&freed);
  Backend->MouseDown({20, 20});
  Backend->MouseMove({40, 20});
  Backend->MouseUp({40, 20});
  App().ProcessMessages();
  EXPECT_EQ(StartAsks, 1);
  EXPECT_EQ(TKRDragObject::Current(), nullptr);
  EXPECT_TRUE(Log.empty());
  EXPECT_TRUE(freed);
  // Only the left button asks.
  Backend->MouseDown({20, 20}, 1);
  Backend->MouseUp({20, 20}, 1);
  App().ProcessMessages();
  EXPECT_EQ(StartAsks, 1);
}

TEST_F(DragTest, TheImageComesFromTheStartOrIsTheDefault) {
  struct Case {
    const char* Name;
    std::function<std::unique_ptr<TObject>()> Make;
    plat::TSize Size;
    plat::TColor Inside;
  };
  bool tokenFreed = false;
  const Case cases[] = {
      {"none", [] { return nullptr; }, {100, 100}, plat::clBlack},
      {"library bitmap",
       [] {
         auto bitmap = std::make_unique<TKRBitmap>();
         bitmap->SetSize(30, 20);
         std::uint8_t* p = bitmap->CurrentFramePtr();
         for (int i = 0; i < 30 * 20; ++i) {  // blue, green, red, alpha
           p[i * 4] = 0x00, p[i * 4 + 1] = 0xC0, p[i * 4 + 2] = 0x00, p[i * 4 + 3] = 0xFF;
         }
         return std::unique_ptr<TObject>(std::move(bitmap));
       },
       {30, 20},
       plat::RGB(0, 0xC0, 0)},
      {"other object", [&] { return std::make_unique<TToken>(&tokenFreed); }, {100, 100},
       plat::clBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    NextImage = c.Make();
    BeginDrag();
    Move({70, 60});
    TKRDragObject* drag = TKRDragObject::Current();
    ASSERT_NE(drag->Image(), nullptr);
    EXPECT_EQ(drag->Image()->Width(), c.Size.cx);
    EXPECT_EQ(drag->Image()->Height(), c.Size.cy);
    EXPECT_EQ(drag->Width(), c.Size.cx);
    EXPECT_EQ(App().Screen().Pixel(70 + c.Size.cx / 2, 60 + c.Size.cy / 2), c.Inside);
    Backend->MouseUp({70, 60});
    App().ProcessMessages();
    EXPECT_EQ(TKRDragObject::Current(), nullptr);
  }
  EXPECT_TRUE(tokenFreed);
}

// Receivers may end the drag or fail inside their answer; the drag still goes and nothing breaks.
TEST_F(DragTest, ReceiversThatEndTheDragOrRaise) {
  // "over" that takes the capture ends the drag inside the move step.
  Refusing->Properties()->OnItemDragOver = [](TObject*, TObject*, bool&, plat::TPoint) {
    plat::ReleaseCapture();
  };
  BeginDrag();
  Move({120, 20});
  EXPECT_EQ(TKRDragObject::Current(), nullptr);
  Backend->MouseUp({120, 20});
  App().ProcessMessages();
  EXPECT_TRUE(ScreenPixels(App().Screen()) == Before);

  // A drop that raises: the error reaches the application, the drag is gone all the same.
  std::vector<std::string> errors;
  App().OnException = [&](const std::exception& e) { errors.push_back(e.what()); };
  Accepting->Properties()->OnItemDragDrop = [](TObject*, TObject*, bool&, plat::TPoint) {
    throw std::runtime_error("drop failed");
  };
  BeginDrag();
  Move({70, 20});
  Backend->MouseUp({70, 20});
  App().ProcessMessages();
  EXPECT_EQ(errors, std::vector<std::string>{"drop failed"});
  EXPECT_EQ(TKRDragObject::Current(), nullptr);
  EXPECT_EQ(plat::GetCapture(), nullptr);
  EXPECT_TRUE(ScreenPixels(App().Screen()) == Before);

  // The start's receiver frees the source panel: the press handling stops there.
  Source->MessageHook = [this](TObject*, plat::TMessage& m) {
    if (m.Msg == WM_KR_DRAGSTART) Source->Release();
  };
  BeginDrag();
  App().ProcessMessages();  // the release message frees the source
  Backend->MouseUp({30, 20});
  App().ProcessMessages();
  EXPECT_EQ(TKRDragObject::Current(), nullptr);
}

TEST_F(DragTest, StartPanelDragRefusesNoDataAndASecondDrag) {
  EXPECT_FALSE(StartPanelDrag(nullptr));
  BeginDrag();
  TKRDragObject* running = TKRDragObject::Current();
  bool freed = false;
  TToken data;
  EXPECT_FALSE(StartPanelDrag(&data, new TToken(&freed)));
  EXPECT_TRUE(freed);
  EXPECT_EQ(TKRDragObject::Current(), running);
  Backend->MouseUp({30, 20});
  App().ProcessMessages();
  EXPECT_EQ(TKRDragObject::Current(), nullptr);
}

}  // namespace
}  // namespace kr::test
