// Input routing on the headless back end: capture, double clicks, focus, keys, the wheel, drag
// detection and shortcut texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "gui_fixture.h"
#include "platform/engine_services.h"
#include "platform/gui/hooks.h"
#include "platform/gui/keys.h"

namespace kr::plat::test {
namespace {

// Feeds synthetic mouse, wheel and keyboard input to the headless back end and checks which
// control receives it and in what form. Most tests queue input, pump it with ProcessMessages and
// then compare what the probes kept in Messages, in handler locals or in the shared Log. The
// fixture gives them a form with one child at known screen positions, so screen points can be
// traced to a control. Handlers capture test locals, so they are cleared before the windows are
// destroyed. The shortcut table at the end needs no window.
class InputTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = std::make_unique<TProbe>(&Log, "form");
    Form->SetBounds(10, 10, 100, 80);
    Form->ShowOnScreen();
    Child = new TProbe(&Log, "child");
    Child->SetParent(Form.get());
    Child->SetBounds(20, 20, 30, 30);  // screen (30, 30) to (60, 60)
    // Showing the windows queues work such as the first paint. Pumping it and then clearing Log
    // leaves a test only its own entries; the probes' Messages are not cleared here.
    App().ProcessMessages();
    Log.clear();
  }
  void TearDown() override {
    // The handlers of a test see its locals: none may run while the windows go.
    Form->OnAny = nullptr;
    // The cast requires every control directly under Form to be a TProbe, so a test must not
    // parent another kind of control there.
    for (int i = 0; i < Form->ControlCount(); ++i) {
      static_cast<TProbe*>(Form->Controls(i))->OnAny = nullptr;
    }
    // The windows go while the application is still initialized; the base TearDown finalizes it.
    Form.reset();
    GuiTest::TearDown();
  }
  std::vector<std::string> Log;
  std::unique_ptr<TProbe> Form;
  // Not owned by the fixture. A test may delete the child, so TearDown walks the form's control
  // list instead of using this pointer.
  TProbe* Child = nullptr;
};

TEST_F(InputTest, CaptureRoutesMovesOutsideTheWindow) {
  std::vector<TPoint> moves;
  Child->OnMouseMove = [&](TObject*, TShiftState shift, int x, int y) { moves.push_back({x, y}); };
  Backend->MouseDown({35, 35});  // csCaptureMouse: the press captures
  Backend->MouseMove({150, 140});
  Backend->MouseMove({5, 5});
  Backend->MouseUp({150, 140});  // the release ends the capture
  Backend->MouseMove({150, 140});
  App().ProcessMessages();
  // Coordinates are relative to the child's origin at screen (30, 30): (150, 140) gives (120, 110)
  // and (5, 5) gives (-25, -25). The move after the release is absent.
  EXPECT_EQ(moves, (std::vector<TPoint>{{120, 110}, {-25, -25}}));
  EXPECT_EQ(GetCapture(), nullptr);
}

// A control that emulates Enabled (answers false itself) keeps its window enabled: the mouse
// still reaches it; a control whose window is disabled is passed over for its parent.
TEST_F(InputTest, MouseGoesByTheWindowsEnabledState) {
  class TEmulated : public TProbe {
   public:
    using TProbe::TProbe;
    // Only the getter answers false; SetEnabled is not called, so the window itself stays enabled.
    bool GetEnabled() const override { return false; }
  };
  auto* emulated = new TEmulated(&Log, "emulated");
  emulated->SetParent(Form.get());
  emulated->SetBounds(60, 5, 20, 20);  // screen (70, 15) to (90, 35)
  Backend->Click({75, 20});
  Backend->Click({35, 35});
  App().ProcessMessages();
  EXPECT_EQ(std::count(emulated->Messages.begin(), emulated->Messages.end(), WM_LBUTTONDOWN), 1);
  Child->SetEnabled(false);
  // Both probes already hold messages from the first clicks, so the counts below must start from
  // empty lists.
  Child->Messages.clear();
  Form->Messages.clear();
  Backend->Click({35, 35});
  App().ProcessMessages();
  EXPECT_EQ(std::count(Child->Messages.begin(), Child->Messages.end(), WM_LBUTTONDOWN), 0);
  // This press has the same place and clock time as the last one on the child, yet must arrive as
  // WM_LBUTTONDOWN: presses on different windows do not pair into a double click.
  EXPECT_EQ(std::count(Form->Messages.begin(), Form->Messages.end(), WM_LBUTTONDOWN), 1);
}

TEST_F(InputTest, ExplicitCaptureAndCaptureChanged) {
  std::vector<std::uint32_t> got;
  Form->OnAny = [&](TMessage& m) { got.push_back(m.Msg); };
  SetCapture(Form.get());
  Backend->MouseMove({35, 35});  // over the child, but the form holds the capture
  App().ProcessMessages();
  EXPECT_NE(std::find(got.begin(), got.end(), WM_MOUSEMOVE), got.end());
  EXPECT_EQ(std::find(Child->Messages.begin(), Child->Messages.end(), WM_MOUSEMOVE),
            Child->Messages.end());
  SetCapture(Child);
  // The old holder is told during SetCapture itself, as nothing is pumped in between.
  EXPECT_EQ(got.back(), WM_CAPTURECHANGED);
  delete Child;  // a freed holder leaves no capture behind
  EXPECT_EQ(GetCapture(), nullptr);
}

struct DoubleClickCase {
  const char* Name;
  // How far the manual clock moves between the two clicks.
  std::int64_t Delay;
  TPoint Second;
  bool Double;
};

class DoubleClickTest : public InputTest,
                        public ::testing::WithParamInterface<DoubleClickCase> {};

TEST_P(DoubleClickTest, WithinTimeAndDistanceOnly) {
  const auto& c = GetParam();
  int clicks = 0, doubles = 0;
  Child->OnClick = [&](TObject*) { ++clicks; };
  Child->OnDblClick = [&](TObject*) { ++doubles; };
  Backend->Click({40, 40});
  // The first click is handled before the clock moves, so the two presses are exactly Delay apart.
  App().ProcessMessages();
  Clock->Advance(c.Delay);
  Backend->Click(c.Second);
  App().ProcessMessages();
  EXPECT_EQ(doubles, c.Double ? 1 : 0) << c.Name;
  // A paired second click raises OnDblClick in place of OnClick, hence one click; an unpaired one
  // counts as a second click.
  EXPECT_EQ(clicks, c.Double ? 1 : 2) << c.Name;
  const bool sawDouble = std::find(Child->Messages.begin(), Child->Messages.end(),
                                   WM_LBUTTONDBLCLK) != Child->Messages.end();
  EXPECT_EQ(sawDouble, c.Double) << c.Name;
}

// Both limits are inclusive: a delay of 500 pairs and 501 does not. Distance is taken per axis, so
// (42, 38), 2 off in both from (40, 40), pairs, while (43, 40) does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoubleClickTest,
    ::testing::Values(DoubleClickCase{"same place at once", 0, {40, 40}, true},
                      DoubleClickCase{"at the time limit", 500, {40, 40}, true},
                      DoubleClickCase{"too late", 501, {40, 40}, false},
                      DoubleClickCase{"2 pixels away", 100, {42, 38}, true},
                      DoubleClickCase{"3 pixels away", 100, {43, 40}, false}),
    [](const ::testing::TestParamInfo<DoubleClickCase>& info) {
      // Google Test accepts only letters, digits and underscores in these names, so "2 pixels
      // away" becomes "2_pixels_away". The names must also stay unique.
      std::string name = info.param.Name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// The clock stands still and the place is the same, so only the pairing rule can make the third
// press single: a double click uses up both of its presses.
TEST_F(InputTest, ThirdClickIsSingleAgain) {
  std::vector<std::uint32_t> downs;
  Child->OnAny = [&](TMessage& m) {
    if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK) downs.push_back(m.Msg);
  };
  Backend->Click({40, 40});
  Backend->Click({40, 40});
  Backend->Click({40, 40});
  App().ProcessMessages();
  EXPECT_EQ(downs, (std::vector<std::uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
}

TEST_F(InputTest, FocusMessagesInOrder) {
  auto* other = new TProbe(&Log, "other");
  other->SetParent(Form.get());
  for (TProbe* p : {Form.get(), Child, other}) {
    // The pointer is captured by value because p changes with each pass, while the handlers run
    // after the loop.
    p->OnAny = [p](TMessage& m) {
      if (m.Msg == WM_SETFOCUS) p->Note("setfocus");
      if (m.Msg == WM_KILLFOCUS) p->Note("killfocus");
      if (m.Msg == CM_ENTER) p->Note("enter");
      if (m.Msg == CM_EXIT) p->Note("exit");
    };
  }
  Child->SetFocus();
  other->SetFocus();
  // The form is entered once, before its child; moving to a sibling neither exits nor re-enters
  // it. The old control loses the focus and exits before the new one enters. Nothing is pumped, so
  // no paint entries mix in.
  EXPECT_EQ(Log, (std::vector<std::string>{"form:enter", "child:enter", "child:setfocus",
                                           "child:killfocus", "child:exit", "other:enter",
                                           "other:setfocus"}));
  EXPECT_TRUE(other->Focused());
  other->Hide();  // a hidden control loses the focus
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(InputTest, KeysGoToTheFocusWithCharacters) {
  std::string chars;
  std::vector<std::uint16_t> downs;
  Child->OnKeyDown = [&](TObject*, std::uint16_t& key, TShiftState shift) { downs.push_back(key); };
  Child->OnKeyPress = [&](TObject*, char& c) { chars += c; };
  Child->SetFocus();
  Backend->Key(VK_RETURN);
  // The back end types UTF-8; the euro sign is 0x88 in 1251.
  Backend->TypeText(reinterpret_cast<const char*>(u8"Да€"));
  Backend->KeyDown(VK_CONTROL);
  // With Ctrl held, the key still reports 'C' as key down, but its character is the control code
  // 3.
  Backend->Key('C');
  Backend->KeyUp(VK_CONTROL);
  App().ProcessMessages();
  // The typed text adds nothing here: it arrives as characters without key-down events.
  EXPECT_EQ(downs, (std::vector<std::uint16_t>{VK_RETURN, VK_CONTROL, 'C'}));
  EXPECT_EQ(chars, std::string("\r") + "Да\x88" + "\x03");
  EXPECT_FALSE(App().Input().KeyDown(VK_CONTROL));
}

TEST_F(InputTest, ATypedCharacterEngineTextCannotHoldIsLeftOutAndToldOf) {
  struct TCase {
    const char* typed;  // UTF-8
    std::string chars;  // 1251, as the control gets them
    std::vector<std::string> notices;
  };
  const std::string tail = ": текст программы хранится в кодировке Windows-1251, в которой ";
  // Refused characters of one typed text share one notice, which lists at most five code points in
  // typing order, repeats included. The Japanese text has seven, so U+672C appears twice and "..."
  // stands for the last two. A byte that is not valid UTF-8 is reported as U+FFFD, and its
  // neighbours still arrive.
  const TCase cases[] = {
      {reinterpret_cast<const char*>(u8"Да"), "Да", {}},
      {reinterpret_cast<const char*>(u8"a≠b"), "ab", {"Символ U+2260 не введён" + tail + "его нет"}},
      {reinterpret_cast<const char*>(u8"日本語の本です"), "",
       {"Символы U+65E5, U+672C, U+8A9E, U+306E, U+672C, ... не введены" + tail + "их нет"}},
      {"x\xFFy", "xy", {"Символ U+FFFD не введён" + tail + "его нет"}},
  };
  std::vector<std::string> notices;
  // Starting from the current hooks keeps the others as they are; only InputRefused is replaced.
  TGuiHooks hooks = GuiHooks();
  hooks.InputRefused = [&](const std::string& text) { notices.push_back(text); };
  const TScopedEngineServices installed(EngineServices().With(hooks));
  std::string chars;
  Child->OnKeyPress = [&](TObject*, char& c) { chars += c; };
  Child->SetFocus();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed);
    chars.clear();
    notices.clear();
    Backend->TypeText(c.typed);
    App().ProcessMessages();
    EXPECT_EQ(c.chars, chars);
    EXPECT_EQ(c.notices, notices);
  }
}

// The wheel turns at (150, 140), outside the form, so the pointer cannot be what selects the
// target. The focused child has no wheel handler, and the form gets the message.
TEST_F(InputTest, WheelGoesToFocusAndUpToParentWhenUnhandled) {
  std::vector<std::string> got;
  Child->SetFocus();
  Form->OnMouseWheel = [&](TObject*, TShiftState, int delta, TPoint p, bool& handled) {
    got.push_back("form " + std::to_string(delta));
    handled = true;
  };
  Backend->Wheel({150, 140}, -120);
  App().ProcessMessages();
  EXPECT_EQ(got, (std::vector<std::string>{"form -120"}));
}

TEST_F(InputTest, DragDetect) {
  bool dragged = false, tried = false;
  Child->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
    tried = true;
    // DragDetect runs inside the press handler and consumes the queued mouse input itself, so the
    // moves must be queued before ProcessMessages. It expects a screen point, while the handler
    // gets client coordinates.
    dragged = App().Input().DragDetect(Child, Child->ClientToScreen({x, y}));
  };
  Backend->MouseDown({40, 40});
  Backend->MouseMove({42, 42});  // inside the drag rectangle
  Backend->MouseMove({43, 40});  // outside
  App().ProcessMessages();
  EXPECT_TRUE(tried);
  EXPECT_TRUE(dragged);
  // Ends the first press, so the second half starts with the button up.
  Backend->MouseUp({43, 40});
  App().ProcessMessages();
  tried = false;
  Backend->MouseDown({40, 40});
  Backend->MouseMove({41, 41});
  Backend->MouseUp({41, 41});  // taken by the detection
  App().ProcessMessages();
  EXPECT_TRUE(tried);
  EXPECT_FALSE(dragged);
  // Although the detection consumed the release, the key state must still show the button as up.
  EXPECT_FALSE(App().Input().KeyDown(VK_LBUTTON));
}

TEST_F(InputTest, CursorOfTheControlUnderTheMouse) {
  Child->SetCursor(crHandPoint);
  Backend->MouseMove({40, 40});
  App().ProcessMessages();
  EXPECT_EQ(Backend->ShownCursor, crHandPoint);
  Backend->MouseMove({15, 15});
  App().ProcessMessages();
  // (15, 15) lies on the form but outside the child, so the child's cursor no longer applies.
  EXPECT_EQ(Backend->ShownCursor, crArrow);
  App().Screen().SetCursor(crHourGlass);
  Backend->MouseMove({40, 40});
  App().ProcessMessages();
  // The screen's cursor overrides the child's own hand cursor.
  EXPECT_EQ(Backend->ShownCursor, crHourGlass);
}

// Each row is checked in both directions. Modifiers are written in the order Shift, Ctrl, Alt,
// whatever the order of the flags.
TEST(ShortCutText, Table) {
  struct Case {
    TShortCut Cut;
    const char* Text;
  };
  const Case cases[] = {
      {ShortCut('C', ssCtrl), "Ctrl+C"},          {ShortCut(VK_F1 + 4, ssShift), "Shift+F5"},
      {ShortCut(VK_RETURN, ssAlt), "Alt+Enter"},  {ShortCut(VK_DELETE, ssCtrl), "Ctrl+Del"},
      {ShortCut(VK_INSERT, ssShift | ssCtrl), "Shift+Ctrl+Ins"},
      {ShortCut(VK_ESCAPE, 0), "Esc"},            {ShortCut(VK_NEXT, 0), "PgDn"},
      {ShortCut('7', ssCtrl | ssAlt), "Ctrl+Alt+7"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ShortCutToText(c.Cut), c.Text);
    EXPECT_EQ(TextToShortCut(c.Text), c.Cut) << c.Text;
  }
  EXPECT_EQ(ShortCutToText(0), "");
  // Parsing ignores case, though the text produced has fixed capitals.
  EXPECT_EQ(TextToShortCut("ctrl+c"), ShortCut('C', ssCtrl));
  // Text without a key, or with an unknown modifier, yields 0, the value that stands for no
  // shortcut.
  EXPECT_EQ(TextToShortCut("Ctrl+"), 0);
  EXPECT_EQ(TextToShortCut("Hyper+C"), 0);
}

}  // namespace
}  // namespace kr::plat::test
