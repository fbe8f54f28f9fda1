// The spin edit, the tool bar, the split button and the memo on the headless back end, driven
// by synthetic keys, clicks and wheel notches: the spin edit keeps its value inside its range
// from every source and shows it through its grouping template with the decimal comma; tool
// bars make buttons of the chosen size kind and turn vertical; the split button keeps a square
// at its right end for the inner button.
#include "ui/extctrls/tool_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "foundation/base/errors.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/probe_form_fixture.h"

namespace kr {
namespace {

class ExtControlsTest : public test::ProbeFormTest {
 public:
  void Wheel(plat::TControl* control, int notches) {
    Backend->Wheel(Center(control), notches * plat::WHEEL_DELTA);
    Pump();
  }
};

// --- Spin edit ---

class SpinEditTest : public ExtControlsTest {
 public:
  void SetUp() override {
    ExtControlsTest::SetUp();
    Spin = Add<TKRSpinEdit>({10, 10, 150, 31});
    Spin->OnChange = [this](TObject*) { ++Changes; };
    Other = Add<TKREdit>({10, 60, 150, 81});
    Pump();
  }
  std::string Shown() { return Spin->Edit()->Text().Text(); }
  // The spin edit focused, its text entirely selected by the edit's start.
  void FocusSpin() {
    Spin->Edit()->SetFocus();
    Pump();
  }

  TKRSpinEdit* Spin = nullptr;
  TKREdit* Other = nullptr;
  int Changes = 0;
};

TEST_F(SpinEditTest, EverySourceKeepsTheValueInsideTheRange) {
  struct TCase {
    const char* Name;
    double Step, Min, Max, Start;
    std::function<void(SpinEditTest&)> Act;
    double Value;
    int Changes;
  };
  const TCase cases[] = {
      {"down button at the minimum", 1, 0, 2147483647.0, 0,
       [](SpinEditTest& t) { t.ClickOn(t.Spin->DownButton()); }, 0, 0},
      {"up button by a half step", 0.5, 0, 100, 0,
       [](SpinEditTest& t) { t.ClickOn(t.Spin->UpButton()); }, 0.5, 1},
      {"up button at the maximum", 1, 0, 10, 10,
       [](SpinEditTest& t) { t.ClickOn(t.Spin->UpButton()); }, 10, 0},
      {"wheel notch is one unit whatever the step", 0.5, 0, 100, 0.5,
       [](SpinEditTest& t) { t.FocusSpin(); t.Wheel(t.Spin->Edit(), 1); }, 1.5, 1},
      {"wheel down past the minimum", 1, -2, 100, 0,
       [](SpinEditTest& t) { t.FocusSpin(); t.Wheel(t.Spin->Edit(), -5); }, -2, 1},
      {"Shift+Up steps", 2, 0, 100, 1,
       [](SpinEditTest& t) { t.FocusSpin(); t.Press(plat::VK_UP, plat::ssShift); }, 3, 1},
      {"Shift+Down stops at the minimum", 2, 0, 100, 1,
       [](SpinEditTest& t) { t.FocusSpin(); t.Press(plat::VK_DOWN, plat::ssShift); }, 0, 1},
      {"Up without Shift leaves the value", 1, 0, 100, 1,
       [](SpinEditTest& t) { t.FocusSpin(); t.Press(plat::VK_UP); }, 1, 0},
      {"typing past the maximum", 1, 0, 100, 1,
       [](SpinEditTest& t) { t.FocusSpin(); t.Press(plat::VK_END); t.Type("50"); }, 100, 2},
      {"a sign typed before the digits", 1, -100, 100, 0,
       [](SpinEditTest& t) { t.FocusSpin(); t.Type("-5"); }, -5, 1},
      {"text with a decimal comma", 1, 0, 100, 1,
       [](SpinEditTest& t) { t.Spin->SetDecimals(1); t.Spin->Edit()->Text().SetText("12,5"); },
       12.5, 1},
      {"code below the minimum", 1, 5, 100, 7,
       [](SpinEditTest& t) { t.Spin->SetValue(-100); }, 5, 1},
      {"code above the maximum", 1, 5, 100, 7,
       [](SpinEditTest& t) { t.Spin->Increment(1e9); }, 100, 1},
      {"code with not a number", 1, 5, 100, 7,
       [](SpinEditTest& t) { t.Spin->SetValue(std::nan("")); }, 7, 0},
      {"infinity from code", 1, 5, 100, 7,
       [](SpinEditTest& t) { t.Spin->SetValue(-HUGE_VAL); }, 5, 1},
      // A minimum above the maximum (the owner sets the bounds one by one) pins every source
      // to the maximum alike.
      {"inverted range, code", 1, 10, 3, 3, [](SpinEditTest& t) { t.Spin->SetValue(5); }, 3, 0},
      {"inverted range, typing", 1, 10, 3, 3,
       [](SpinEditTest& t) { t.Spin->Edit()->Text().SetText("5"); }, 3, 0},
      {"inverted range, typing below both", 1, 10, 3, 3,
       [](SpinEditTest& t) { t.Spin->Edit()->Text().SetText("-50"); }, 3, 0},
      {"inverted range, up button", 1, 10, 3, 3,
       [](SpinEditTest& t) { t.ClickOn(t.Spin->UpButton()); }, 3, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Spin->Step = c.Step;
    Spin->MinValue = c.Min;
    Spin->MaxValue = c.Max;
    Spin->SetDecimals(0);
    Spin->SetValueSilently(c.Start);
    Other->SetFocus();
    Pump();
    Changes = 0;
    c.Act(*this);
    EXPECT_DOUBLE_EQ(c.Value, Spin->Value());
    EXPECT_EQ(c.Changes, Changes);
  }
}

TEST_F(SpinEditTest, ShiftedArrowKeepsTheFocusInTheSpinEdit) {
  FocusSpin();
  ASSERT_TRUE(Spin->Edit()->Focused());
  // The form's navigation takes plain Up and Down; with Shift they stay in the spin edit.
  Press(plat::VK_DOWN, plat::ssShift);
  EXPECT_TRUE(Spin->Edit()->Focused());
}

TEST_F(SpinEditTest, DisplayFollowsTheTemplate) {
  EXPECT_TEXT_EQ("0", Shown());
  Spin->SetDecimals(2);
  Spin->SetValue(1234567.5);
  EXPECT_TEXT_EQ("1 234 567,50", Shown());
  Spin->SetDecimals(0);
  EXPECT_TEXT_EQ("1 234 568", Shown());
  // The display of a value just typed reads back the same value.
  EXPECT_DOUBLE_EQ(1234567.5, Spin->Value());
}

TEST_F(SpinEditTest, TextThatIsNotANumberRestoresTheDisplay) {
  Spin->MaxValue = 1000;
  Spin->SetValueSilently(42);
  FocusSpin();
  Press(plat::VK_END);
  Changes = 0;
  Type("x");
  EXPECT_TEXT_EQ("42", Shown());
  for (const char* text : {"abc", ",", "-"}) {
    SCOPED_TRACE(text);
    Spin->Edit()->Text().SetText(text);
    EXPECT_TEXT_EQ("42", Shown());
  }
  EXPECT_DOUBLE_EQ(42, Spin->Value());
  EXPECT_EQ(0, Changes);
  // Typed digits go on at the caret; leaving shows the value in the template's form.
  Press(plat::VK_END);
  Type("5");
  EXPECT_DOUBLE_EQ(425, Spin->Value());
  Other->SetFocus();
  Pump();
  EXPECT_TEXT_EQ("425", Shown());
}

TEST_F(SpinEditTest, SilentSetChangesValueAndDisplayWithoutEvent) {
  Spin->SetValueSilently(5);
  EXPECT_DOUBLE_EQ(5, Spin->Value());
  EXPECT_TEXT_EQ("5", Shown());
  EXPECT_EQ(0, Changes);
  Spin->SetValue(5);
  EXPECT_EQ(0, Changes);
  // The event is back afterwards.
  Spin->SetValue(6);
  EXPECT_EQ(1, Changes);
}

TEST_F(SpinEditTest, ButtonsTakeTheFocusedAndDisabledLooks) {
  auto looks = [this](TDrawState bit) {
    return std::make_pair((Spin->UpButton()->DrawState() & bit) != 0,
                          (Spin->DownButton()->DrawState() & bit) != 0);
  };
  FocusSpin();
  EXPECT_EQ(std::make_pair(true, true), looks(2));
  Other->SetFocus();
  Pump();
  EXPECT_EQ(std::make_pair(false, false), looks(2));

  Spin->SetEnabled(false);
  EXPECT_FALSE(Spin->Edit()->GetEnabled());
  EXPECT_EQ(std::make_pair(true, true), looks(8));
  ClickOn(Spin->UpButton());
  EXPECT_DOUBLE_EQ(0, Spin->Value());
  Spin->SetEnabled(true);
  EXPECT_EQ(std::make_pair(false, false), looks(8));
  EXPECT_TRUE(Spin->Edit()->GetEnabled());
}

TEST_F(SpinEditTest, HeldButtonRepeats) {
  Spin->MaxValue = 1000;
  const plat::TPoint p = Center(Spin->UpButton());
  Backend->MouseDown(p);
  Pump();
  EXPECT_DOUBLE_EQ(0, Spin->Value());  // the click comes with the release
  for (int i = 0; i < 3; ++i) {
    Clock->Advance(i == 0 ? 250 : 50);
    Pump();
  }
  const double held = Spin->Value();
  EXPECT_GE(held, 2);
  Backend->MouseUp(p);
  Pump();
  EXPECT_GE(Spin->Value(), held);
}

// --- Tool bar ---

TEST_F(ExtControlsTest, ToolBarButtonsTakeTheSizeOfTheKindWhenMade) {
  auto* bar = Add<TKRToolBar>({0, 0, 200, 40});
  const struct {
    std::uint8_t Kind;
    std::int32_t Size;
  } cases[] = {{0, 30}, {1, 20}, {2, 25}, {3, 35}};
  std::vector<std::pair<TKRButton*, std::int32_t>> made;
  for (const auto& c : cases) {
    bar->SetButtonKind(c.Kind);
    EXPECT_EQ(c.Size, bar->ButtonSize());
    made.emplace_back(bar->AddImageButton("res>ctl_scroll_up", "", nullptr), c.Size);
  }
  // Buttons made earlier keep their size.
  for (const auto& [button, size] : made) {
    EXPECT_EQ((plat::TSize{size, size}), button->GetLayoutHint());
    EXPECT_EQ(spHint, button->HorzPolicy());
    EXPECT_EQ(spHint, button->VertPolicy());
    EXPECT_FALSE(button->HasOptions(poFocusable));
    EXPECT_EQ(bar, button->Parent());
  }
  EXPECT_THROW(bar->SetButtonKind(4), EKRException);
  EXPECT_EQ(3, bar->ButtonKind());
}

TEST_F(ExtControlsTest, ToolBarTurnsVertical) {
  auto* bar = Add<TKRToolBar>({0, 0, 200, 40});
  EXPECT_EQ(loHorizontal, bar->OwnLayout()->Orientation());
  EXPECT_EQ(spStretch, bar->HorzPolicy());
  EXPECT_EQ(spMinimum, bar->VertPolicy());
  bar->SetVertical(true);
  EXPECT_EQ(loVertical, bar->OwnLayout()->Orientation());
  EXPECT_EQ(spMinimum, bar->HorzPolicy());
  EXPECT_EQ(spStretch, bar->VertPolicy());
  // The buttons follow the column.
  bar->SetBounds(0, 0, 40, 140);
  TKRButton* first = bar->AddImageButton("", "", nullptr);
  TKRButton* second = bar->AddImageButton("", "", nullptr);
  bar->OwnLayout()->Realign();
  EXPECT_EQ(first->Left(), second->Left());
  EXPECT_EQ(first->Top() + 30 + 4, second->Top());
}

TEST_F(ExtControlsTest, ToolBarAddsActionImageButtonsAndSeparators) {
  auto* bar = Add<TKRToolBar>({0, 0, 200, 40});
  int clicks = 0;
  TKRButton* image = bar->AddImageButton("res>ctl_scroll_up", "Вверх", [&](TObject*) { ++clicks; });
  TKRButton* plain = bar->AddImageButton("res>ctl_scroll_up", "", nullptr);
  EXPECT_TEXT_EQ("Вверх", image->Hint());
  EXPECT_TRUE(image->ShowHint());
  EXPECT_FALSE(plain->ShowHint());
  int runs = 0;
  auto* action = new TKRAction(Form.get());
  action->SetCaption("Действие");
  action->OnExecute = [&](TObject*) { ++runs; };
  TKRButton* bound = bar->AddActionButton(action);
  EXPECT_TEXT_EQ("", bound->Text().Text());
  TKRSpacer* separator = bar->AddSeparator();
  EXPECT_FALSE(separator->Skinned());
  EXPECT_EQ(3, bar->OwnLayout()->IndexOf(separator));
  bar->OwnLayout()->Realign();
  Pump();
  ClickOn(image);
  ClickOn(bound);
  EXPECT_EQ(1, clicks);
  EXPECT_EQ(1, runs);
}

// Every later change of an action hands its caption to its controls; a tool bar's button keeps
// showing the picture alone, its square size in a row and in a column.
TEST_F(ExtControlsTest, ToolBarActionButtonStaysPictureOnlyWhenItsActionChanges) {
  const struct {
    const char* Name;
    std::function<void(TKRAction*)> Change;
  } changes[] = {
      {"disabled", [](TKRAction* a) { a->SetEnabled(false); }},
      {"enabled again", [](TKRAction* a) { a->SetEnabled(true); }},
      {"caption", [](TKRAction* a) { a->SetCaption("Сведение атрибута в другой"); }},
      {"hint", [](TKRAction* a) { a->SetHint("Подсказка"); }},
  };
  for (const bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "column" : "row");
    auto* bar = vertical ? Add<TKRToolBar>({0, 0, 40, 200}) : Add<TKRToolBar>({0, 250, 400, 290});
    bar->SetVertical(vertical);
    bar->SetButtonKind(tbkSmall);
    auto* action = new TKRAction(Form.get());
    action->SetCaption("Сведение атрибута");
    action->SetImageAddr("res>ok");
    TKRButton* button = bar->AddActionButton(action);
    TKRButton* next = bar->AddImageButton("res>ok", "", nullptr);
    bar->OwnLayout()->Realign();
    Pump();
    // No new placing by the layout: a button that took a caption would keep the width it grew to.
    for (const auto& change : changes) {
      SCOPED_TRACE(change.Name);
      change.Change(action);
      Pump();
      EXPECT_TEXT_EQ("", button->Text().Text());
      // Along the bar the button keeps its square's side, and the next one follows it.
      if (vertical) {
        EXPECT_EQ(20, button->Height());
        EXPECT_EQ(button->Top() + 20 + 4, next->Top());
      } else {
        EXPECT_EQ(20, button->Width());
        EXPECT_EQ(button->Left() + 20 + 4, next->Left());
      }
    }
    EXPECT_TEXT_EQ("Подсказка", button->Hint());
    EXPECT_FALSE(button->Image().IsEmpty());
  }
}

// --- Tool sizer ---

TEST_F(ExtControlsTest, ToolSizerGrowsOnlyByItsRightEdge) {
  struct TCase {
    const char* Name;
    std::int32_t PressX;  // inside the sizer
    std::int32_t Width;
  };
  const TCase cases[] = {{"right edge", 97, 130}, {"left edge", 2, 100}, {"middle", 50, 100}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* sizer = Add<TKRToolSizer>({10, 10, 110, 40});
    Pump();
    ASSERT_EQ(100, sizer->Width());
    const plat::TPoint from = sizer->ClientToScreen({c.PressX, 15});
    Backend->MouseDown(from);
    Backend->MouseMove({from.X + 30, from.Y});
    Backend->MouseUp({from.X + 30, from.Y});
    Pump();
    EXPECT_EQ(c.Width, sizer->Width());
    delete sizer;
  }
}

// --- Split button ---

TEST_F(ExtControlsTest, SplitButtonKeepsASquareForTheInnerButton) {
  auto* button = Add<TKRSplittedButton>({10, 10, 120, 30});
  Pump();
  button->Realign();
  const plat::TRect content = button->GetContentRect();
  TKRButton* inner = button->InnerButton();
  const std::int32_t side = inner->Height();
  EXPECT_EQ(inner->Width(), side);
  EXPECT_GT(side, 0);
  EXPECT_EQ(content.Right, inner->Left());
  EXPECT_FALSE(inner->HasOptions(poFocusable));
  inner->SetVisible(false);
  EXPECT_EQ(content.Right + side, button->GetContentRect().Right);
  int clicks = 0;
  inner->SetVisible(true);
  button->Realign();
  inner->OnClick = [&](TObject*) { ++clicks; };
  ClickOn(inner);
  EXPECT_EQ(1, clicks);
}

// --- Memo ---

TEST_F(ExtControlsTest, MemoTakesSeveralLines) {
  auto* memo = Add<TKRMemo>({10, 10, 150, 100});
  memo->SetFocus();
  Pump();
  ASSERT_TRUE(memo->Text().IsEditing());
  Type("ab");
  Press(plat::VK_RETURN);
  Type("cd");
  EXPECT_TRUE(memo->Text().IsEditing());
  EXPECT_TEXT_EQ("ab\r\ncd", memo->Text().Text());
}

}  // namespace
}  // namespace kr
