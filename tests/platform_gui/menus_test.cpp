// Menus of the window layer: the item tree, states and action links, and popup menus tracked by
// their nested loop, driven by synthetic keys and mouse input, with the click posted after the
// menu closed; a control's popup menu opened by a right click and by the context-menu keys.
#include "platform/gui/menus.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "platform/exception.h"
#include "platform/gui/test_font.h"
#include "support/menu_script.h"

namespace kr::plat::test {
namespace {

// Layout of the system look with the test font: a 3-pixel edge, 18-pixel items, 8-pixel
// separators.
constexpr int kBorder = 3;
constexpr int kItemHeight = 18;
constexpr int kLineHeight = 8;

class MenusTest : public GuiTest {
 protected:
  void SetUp() override {
    UseTestFont(true);
    GuiTest::SetUp();
    Script.Install();
  }
  void TearDown() override {
    GuiTest::TearDown();
    UseTestFont(false);
  }

  TMenuItem* AddItem(TMenuItem* parent, const std::string& caption) {
    auto* item = new TMenuItem(&Menu);
    item->SetCaption(caption);
    item->OnClick = [this, caption](TObject*) { Clicked.push_back(caption); };
    parent->Add(item);
    return item;
  }

  // A, B (disabled), separator, C, Sub (S1, S2), Hidden (invisible).
  void BuildMenu() {
    A = AddItem(Menu.Items(), "A");
    B = AddItem(Menu.Items(), "B");
    B->SetEnabled(false);
    AddItem(Menu.Items(), "-");
    C = AddItem(Menu.Items(), "C");
    Sub = AddItem(Menu.Items(), "Sub");
    S1 = AddItem(Sub, "S1");
    S2 = AddItem(Sub, "S2");
    AddItem(Menu.Items(), "Hidden")->SetVisible(false);
  }

  // The screen centre of a visible item of an open level (row: its index among the shown items).
  TPoint ItemPoint(int level, int row) {
    TWinControl* w = OpenMenuWindows().at(static_cast<std::size_t>(level));
    const std::vector<int> heights =
        level == 0 ? std::vector<int>{kItemHeight, kItemHeight, kLineHeight, kItemHeight,
                                      kItemHeight}
                   : std::vector<int>{kItemHeight, kItemHeight};
    int y = kBorder;
    for (int i = 0; i < row; ++i) y += heights.at(static_cast<std::size_t>(i));
    return {w->Left() + w->Width() / 2, w->Top() + y + heights.at(static_cast<std::size_t>(row)) / 2};
  }

  void Popup(int x = 20, int y = 20) {
    Menu.Popup(x, y);
    EXPECT_TRUE(OpenMenuWindows().empty());
    EXPECT_EQ(TPopupMenu::Tracking(), nullptr);
    App().ProcessMessages();  // the posted click
  }

  TPopupMenu Menu;
  TMenuItem *A = nullptr, *B = nullptr, *C = nullptr, *Sub = nullptr, *S1 = nullptr,
            *S2 = nullptr;
  std::vector<std::string> Clicked;
  kr::test::TMenuScript Script;
  std::deque<std::function<void()>>& Steps = Script.Steps;
  bool& Stalled = Script.Stalled;
};

// --- The tree ---

TEST_F(MenusTest, TreeKeepsOrderParentsAndRefusesDoubleInsertion) {
  BuildMenu();
  TMenuItem* root = Menu.Items();
  EXPECT_EQ(root->Count(), 6);
  EXPECT_EQ(root->IndexOf(C), 3);
  EXPECT_EQ(S2->Parent(), Sub);
  EXPECT_EQ(S2->GetParentMenu(), &Menu);
  EXPECT_TRUE(root->Items(2)->IsLine());

  auto* x = new TMenuItem(&Menu);
  root->Insert(0, x);
  EXPECT_EQ(root->IndexOf(x), 0);
  EXPECT_THROW(Sub->Add(x), Exception);    // has a parent
  EXPECT_THROW(S1->Add(Sub), Exception);   // an ancestor under its own child
  EXPECT_THROW(Sub->Add(Sub), Exception);
  auto* y = new TMenuItem(&Menu);
  EXPECT_THROW(root->Insert(99, y), Exception);
  EXPECT_EQ(y->Parent(), nullptr);

  root->Remove(x);
  EXPECT_EQ(x->Parent(), nullptr);
  EXPECT_EQ(x->GetParentMenu(), nullptr);
  EXPECT_EQ(root->Count(), 6);

  // Freeing an item takes it out of its parent together with its own items; the menu frees
  // the rest of the tree once, items it owns included.
  delete Sub;
  EXPECT_EQ(root->Count(), 5);
  EXPECT_EQ(root->IndexOf(C), 3);
  root->Clear();
  EXPECT_EQ(root->Count(), 0);
}

TEST_F(MenusTest, ActionLinkCarriesPropertiesAndClickExecutes) {
  auto action = std::make_unique<TCustomAction>();
  action->SetCaption("Copy");
  action->SetHint("Copies");
  action->SetShortCut(scCtrl | 'C');
  action->SetChecked(true);
  TComponent* executedBy = nullptr;
  int runs = 0;
  action->OnExecute = [&](TObject* sender) {
    ++runs;
    executedBy = static_cast<TBasicAction*>(sender)->ActionComponent();
  };
  auto* item = new TMenuItem(&Menu);
  Menu.Items()->Add(item);
  item->SetAction(action.get());
  EXPECT_EQ(item->Action(), action.get());
  EXPECT_EQ(item->Caption(), "Copy");
  EXPECT_EQ(item->Hint(), "Copies");
  EXPECT_EQ(item->ShortCut(), scCtrl | 'C');
  EXPECT_TRUE(item->Checked());

  action->SetCaption("Copy all");
  action->SetEnabled(false);
  action->SetVisible(false);
  EXPECT_EQ(item->Caption(), "Copy all");
  EXPECT_FALSE(item->Enabled());
  EXPECT_FALSE(item->Visible());

  item->Click();  // a disabled item runs nothing
  EXPECT_EQ(runs, 0);
  action->SetEnabled(true);
  action->SetVisible(true);
  item->Click();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(executedBy, item);
  EXPECT_EQ(action->ActionComponent(), nullptr);

  // OnClick takes the click instead of the action.
  int own = 0;
  item->OnClick = [&](TObject*) { ++own; };
  item->Click();
  EXPECT_EQ(own, 1);
  EXPECT_EQ(runs, 1);

  // A freed action leaves the item unbound with its looks.
  action.reset();
  EXPECT_EQ(item->Action(), nullptr);
  EXPECT_EQ(item->Caption(), "Copy all");
}

// --- Tracking by keys ---

TEST_F(MenusTest, KeysMoveOverEnabledItemsOpenSubMenusAndClick) {
  BuildMenu();
  struct TCase {
    std::vector<std::uint16_t> Keys;
    std::vector<std::string> Clicked;
  };
  const TCase cases[] = {
      {{VK_DOWN, VK_RETURN}, {"A"}},
      {{VK_DOWN, VK_DOWN, VK_SPACE}, {"C"}},  // over the disabled item and the separator
      {{VK_HOME, VK_UP, VK_UP, VK_RETURN}, {"C"}},  // wraps from the first to the last
      {{VK_END, VK_RIGHT, VK_RETURN}, {"S1"}},
      {{VK_UP, VK_RETURN, VK_DOWN, VK_RETURN}, {"S2"}},  // Enter opens a sub-menu
      {{VK_UP, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN}, {"C"}},
      {{VK_UP, VK_RIGHT, VK_ESCAPE, VK_ESCAPE}, {}},
      {{VK_UP, VK_SPACE, VK_ESCAPE}, {}},  // Space does not open a sub-menu
      {{VK_ESCAPE}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Keys));
    Clicked.clear();
    for (std::uint16_t key : c.Keys) Backend->Key(key);
    Popup();
    EXPECT_EQ(Clicked, c.Clicked);
    EXPECT_FALSE(Stalled);
  }
}

TEST_F(MenusTest, GreyedItemIsNoKeyboardStopAndNoCommand) {
  BuildMenu();
  C->SetGreyed(true);
  Backend->Key(VK_DOWN);
  Backend->Key(VK_DOWN);  // past B, the separator and the greyed C to Sub
  Backend->Key(VK_RIGHT);
  Backend->Key(VK_RETURN);
  Popup();
  EXPECT_EQ(Clicked, std::vector<std::string>{"S1"});
  C->Click();  // greyed is a look: the item itself still runs
  EXPECT_EQ(Clicked, (std::vector<std::string>{"S1", "C"}));
}

// An owner-drawn item of a fixed size that notes every state it is painted in.
class TRecordingItem : public TMenuItem {
 public:
  TRecordingItem(TComponent* owner, std::vector<std::string>* log) : TMenuItem(owner), Log(log) {}
  void MeasureItem(TCanvas&, std::int32_t& width, std::int32_t& height) override {
    width = 40;
    height = 12;
  }
  void AdvancedDrawItem(TCanvas& canvas, const TRect& rect, TOwnerDrawState state,
                        bool) override {
    Log->push_back(Caption() + ":" + std::to_string(state) + "@" + std::to_string(rect.Top));
    canvas.Brush.Color = clRed;
    canvas.FillRect(rect.Inflate(5, 5));  // kept inside its rectangle by the menu
  }
  std::vector<std::string>* Log;
};

TEST_F(MenusTest, OwnerDrawnItemsMeasureAndPaintThemselvesWithTheirStates) {
  std::vector<std::string> painted;
  Menu.SetOwnerDraw(true);
  for (const char* caption : {"a", "b", "c"}) {
    auto* item = new TRecordingItem(&Menu, &painted);
    item->SetCaption(caption);
    Menu.Items()->Add(item);
  }
  Menu.Items()->Items(1)->SetEnabled(false);
  Menu.Items()->Items(2)->SetChecked(true);
  TRect bounds;
  TColor edge = clNone;
  Steps.push_back([&] { Backend->Key(VK_DOWN); });
  Steps.push_back([&] {
    bounds = OpenMenuWindows().at(0)->BoundsRect();
    EXPECT_TRUE(OpenMenuWindows().at(0)->TopMost());
    edge = App().Screen().Pixel(bounds.Left + 2, bounds.Top + 2);
    Backend->Key(VK_ESCAPE);
  });
  Popup();
  EXPECT_EQ(bounds.Width(), 40 + 2 * kBorder);
  EXPECT_EQ(bounds.Height(), 3 * 12 + 2 * kBorder);
  EXPECT_EQ(edge, ColorToRGB(clSystemColor | 4));  // the item's red stays inside its rectangle
  const std::string selected = std::to_string(odSelected);
  const std::string disabled = std::to_string(odDisabled | odGrayed);
  const std::string checked = std::to_string(odChecked);
  // The first paint shows every item; after Down only "a" is painted again, selected.
  ASSERT_GE(painted.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(painted.begin(), painted.begin() + 3),
            (std::vector<std::string>{"a:0@3", "b:" + disabled + "@15", "c:" + checked + "@27"}));
  EXPECT_EQ(painted.back(), "a:" + selected + "@3");
}

TEST_F(MenusTest, KeysGoToTheMenuNotToTheFocusedControl) {
  BuildMenu();
  std::vector<std::string> log;
  TProbe focused(&log);
  focused.SetBounds(100, 100, 50, 30);
  focused.ShowOnScreen();
  focused.SetFocus();
  int keys = 0;
  focused.OnKeyDown = [&](TObject*, std::uint16_t&, TShiftState) { ++keys; };
  Backend->Key(VK_DOWN);
  Backend->Key(VK_RETURN);
  Popup();
  EXPECT_EQ(Clicked, std::vector<std::string>{"A"});
  EXPECT_EQ(keys, 0);
  EXPECT_EQ(GetFocus(), &focused);
  // Afterwards the keys reach the focused control again.
  Backend->Key(VK_DOWN);
  App().ProcessMessages();
  EXPECT_EQ(keys, 1);
}

// --- Tracking by the mouse ---

TEST_F(MenusTest, MouseHighlightsOpensSubMenusAndClicks) {
  BuildMenu();
  struct TCase {
    std::string Name;
    std::vector<std::function<void()>> Steps;
    std::vector<std::string> Clicked;
  };
  auto move = [this](int level, int row) {
    return [=, this] { Backend->MouseMove(ItemPoint(level, row)); };
  };
  auto click = [this](int level, int row, int button = 0) {
    return [=, this] { Backend->Click(ItemPoint(level, row), button); };
  };
  auto outside = [this] { Backend->Click({190, 140}); };
  const std::vector<TCase> cases = {
      {"left click", {move(0, 0), click(0, 0)}, {"A"}},
      {"right button", {click(0, 3, 1)}, {"C"}},
      {"disabled item, then outside", {click(0, 1), outside}, {}},
      {"separator, then outside", {click(0, 2), outside}, {}},
      {"sub-menu by hover", {move(0, 4), click(1, 1)}, {"S2"}},
      {"sub-menu item off, back to C", {move(0, 4), move(1, 0), click(0, 3)}, {"C"}},
      {"press outside", {outside}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Clicked.clear();
    for (const auto& step : c.Steps) Steps.push_back(step);
    Popup();
    EXPECT_EQ(Clicked, c.Clicked);
    EXPECT_FALSE(Stalled);
    EXPECT_TRUE(Steps.empty());
  }
}

TEST_F(MenusTest, HoverOpensSubMenuBesideItsItemAndPressOutsideIsEaten) {
  BuildMenu();
  std::vector<std::string> log;
  TProbe behind(&log);
  behind.SetBounds(0, 0, 200, 150);
  behind.ShowOnScreen();
  int presses = 0;
  behind.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++presses; };
  TRect root, sub;
  std::size_t levels = 0;
  Steps.push_back([&] { Backend->MouseMove(ItemPoint(0, 4)); });
  Steps.push_back([&] {
    levels = OpenMenuWindows().size();
    root = OpenMenuWindows().at(0)->BoundsRect();
    sub = OpenMenuWindows().at(1)->BoundsRect();
    Backend->Click({5, 140});
  });
  Popup(20, 20);
  EXPECT_EQ(levels, 2u);
  EXPECT_EQ(root.Left, 20);
  EXPECT_EQ(root.Top, 20);
  // The sub-menu's first item lines up with "Sub", right of the root's items.
  EXPECT_EQ(sub.Left, root.Right - kBorder);
  EXPECT_EQ(sub.Top, root.Top + 3 * kItemHeight + kLineHeight);
  EXPECT_EQ(presses, 0);
  EXPECT_TRUE(Clicked.empty());
}

TEST_F(MenusTest, MenuIsMovedInsideTheWorkAreaAndPaintsTheSelection) {
  BuildMenu();
  App().Screen().SetWorkAreaRect({0, 0, 200, 140});
  TRect root;
  TColor selected = clNone, plain = clNone;
  Steps.push_back([&] { Backend->Key(VK_DOWN); });
  Steps.push_back([&] {
    root = OpenMenuWindows().at(0)->BoundsRect();
    const TPoint a = ItemPoint(0, 0);
    const TPoint c = ItemPoint(0, 3);
    selected = App().Screen().Pixel(root.Left + kBorder + 1, a.Y);
    plain = App().Screen().Pixel(root.Left + kBorder + 1, c.Y);
    Backend->Key(VK_ESCAPE);
  });
  Popup(190, 130);
  EXPECT_EQ(root.Right, 200);
  EXPECT_EQ(root.Bottom, 140);
  EXPECT_EQ(selected, ColorToRGB(clHighlight));
  EXPECT_EQ(plain, ColorToRGB(clSystemColor | 4));
}

TEST_F(MenusTest, ItemsPastTheWorkAreaHeightGoOnInAColumnAtTheRight) {
  // Ten items of 18 pixels in a work area 100 high: five a column (the edges take 6), so two
  // columns side by side, each item reachable by the mouse and by the keys.
  for (int i = 0; i < 10; ++i) AddItem(Menu.Items(), "I" + std::to_string(i));
  App().Screen().SetWorkAreaRect({0, 0, 300, 100});
  struct TCase {
    std::string Name;
    int Row, Column;  // the item clicked, or -1 for the keys End and Enter
    std::string Clicked;
  };
  const std::vector<TCase> cases = {
      {"first column's last item", 4, 0, "I4"},
      {"second column's first item", 0, 1, "I5"},
      {"second column's third item", 2, 1, "I7"},
      {"End and Enter", -1, -1, "I9"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Clicked.clear();
    TRect root;
    Steps.push_back([&] {
      root = OpenMenuWindows().at(0)->BoundsRect();
      if (c.Row < 0) {
        Backend->Key(VK_END);
        Backend->Key(VK_RETURN);
        return;
      }
      const int column = (root.Width() - 2 * kBorder) / 2;
      Backend->Click({root.Left + kBorder + c.Column * column + column / 2,
                      root.Top + kBorder + c.Row * kItemHeight + kItemHeight / 2});
    });
    Popup(20, 50);
    EXPECT_EQ(Clicked, std::vector<std::string>{c.Clicked});
    EXPECT_EQ(root.Height(), 5 * kItemHeight + 2 * kBorder);
    EXPECT_LE(root.Bottom, 100);
    EXPECT_LE(root.Right, 300);
    EXPECT_FALSE(Stalled);
  }
}

// --- Ending the loop ---

TEST_F(MenusTest, TerminateEndsTheLoop) {
  // Terminate ends the loop.
  BuildMenu();
  Steps.push_back([&] { App().Terminate(); });
  Menu.Popup(20, 20);
  EXPECT_TRUE(OpenMenuWindows().empty());
  EXPECT_TRUE(App().Terminated());
}

TEST_F(MenusTest, FreedOwnerEndsTheLoop) {
  auto owner = std::make_unique<TComponent>();
  auto* menu = new TPopupMenu(owner.get());
  auto* item = new TMenuItem(menu);
  item->SetCaption("X");
  menu->Items()->Add(item);
  Steps.push_back([&] { owner.reset(); });
  menu->Popup(20, 20);
  EXPECT_TRUE(OpenMenuWindows().empty());
  EXPECT_EQ(TPopupMenu::Tracking(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  App().ProcessMessages();
  EXPECT_FALSE(Stalled);
}

TEST_F(MenusTest, ItemsChangedWhileOpenRelayoutOrCloseTheirLevel) {
  BuildMenu();
  std::size_t levelsAfterFree = 9;
  int rootHeight = 0, rootHeightAfter = 0;
  Steps.push_back([&] { Backend->Key(VK_END); });
  Steps.push_back([&] { Backend->Key(VK_RIGHT); });
  Steps.push_back([&] {
    rootHeight = OpenMenuWindows().at(0)->Height();
    delete Sub;  // the open sub-menu's item goes
    levelsAfterFree = OpenMenuWindows().size();
    rootHeightAfter = OpenMenuWindows().at(0)->Height();
    A->SetVisible(false);
    Backend->Key(VK_HOME);
    Backend->Key(VK_RETURN);
  });
  Popup();
  EXPECT_EQ(levelsAfterFree, 1u);
  EXPECT_EQ(rootHeightAfter, rootHeight - kItemHeight);
  EXPECT_EQ(Clicked, std::vector<std::string>{"C"});  // A is hidden, B disabled
}

TEST_F(MenusTest, AnotherWindowTakingTheMouseEndsTheMenu) {
  BuildMenu();
  TProbe other;
  other.SetBounds(150, 100, 20, 20);
  other.ShowOnScreen();
  Steps.push_back([&] { SetCapture(&other); });
  Popup();
  EXPECT_TRUE(Clicked.empty());
  EXPECT_EQ(GetCapture(), &other);
  EXPECT_FALSE(Stalled);
}

TEST_F(MenusTest, MenuOpenedWhileAnotherIsTrackedGivesTheInputBack) {
  BuildMenu();
  TPopupMenu inner;
  auto* x = new TMenuItem(&inner);
  x->SetCaption("X");
  x->OnClick = [this](TObject*) { Clicked.push_back("X"); };
  inner.Items()->Add(x);
  bool outerOpenAfterInner = false;
  Steps.push_back([&] {
    // A handler run by the outer menu's loop opens another menu.
    Steps.push_front([&] {
      EXPECT_EQ(TPopupMenu::Tracking(), &inner);
      Backend->Key(VK_DOWN);
      Backend->Key(VK_RETURN);
    });
    inner.Popup(120, 100);
    outerOpenAfterInner = TPopupMenu::Tracking() == &Menu && OpenMenuWindows().size() == 1;
    // The outer menu has the mouse and the keys again: a press outside closes it.
    Backend->Key(VK_DOWN);
    Backend->Click({190, 140});
  });
  Popup();
  EXPECT_TRUE(outerOpenAfterInner);
  EXPECT_EQ(Clicked, (std::vector<std::string>{"X"}));
  EXPECT_FALSE(Stalled);
}

TEST_F(MenusTest, OuterMenuClosedWhileAnotherIsTrackedLeavesNoKeyCapture) {
  // The inner menu took the keys from the outer one; the outer one's window goes while the inner
  // is open (the menu freed, or its items), so the keys must not be handed back to it.
  BuildMenu();
  for (const bool freeMenu : {true, false}) {
    SCOPED_TRACE(freeMenu ? "menu freed" : "items freed");
    auto* outer = new TPopupMenu();
    auto* item = new TMenuItem(outer);
    item->SetCaption("O");
    outer->Items()->Add(item);
    Steps.push_back([&] {
      Steps.push_front([&] {
        if (freeMenu) {
          delete outer;
          outer = nullptr;
        } else {
          outer->Items()->Clear();
        }
        Backend->Key(VK_ESCAPE);
      });
      Menu.Popup(120, 100);
    });
    outer->Popup(20, 20);
    EXPECT_EQ(App().Input().KeyCapture(), nullptr);
    EXPECT_EQ(TPopupMenu::Tracking(), nullptr);
    Backend->Key(VK_DOWN);  // reaches the focus, not a freed menu window
    App().ProcessMessages();
    EXPECT_FALSE(Stalled);
    delete outer;
  }
}

TEST_F(MenusTest, PostedClickSkipsAnItemFreedBeforeItRan) {
  BuildMenu();
  Backend->Key(VK_DOWN);
  Backend->Key(VK_RETURN);
  Menu.Popup(20, 20);
  EXPECT_TRUE(Clicked.empty());  // not yet: the click is posted
  delete A;
  App().ProcessMessages();
  EXPECT_TRUE(Clicked.empty());
}

TEST_F(MenusTest, MenuWithoutVisibleItemsDoesNotOpen) {
  int popups = 0;
  Menu.OnPopup = [&](TObject*) { ++popups; };
  Menu.Popup(20, 20);
  AddItem(Menu.Items(), "Hidden")->SetVisible(false);
  Menu.Popup(20, 20);
  EXPECT_EQ(popups, 2);
  EXPECT_FALSE(Stalled);
}

// --- A control's context menu ---

class ContextMenuTest : public MenusTest {
 protected:
  void SetUp() override {
    MenusTest::SetUp();
    BuildMenu();
    Window.SetBounds(0, 0, 200, 150);
    Window.ShowOnScreen();
    Child.SetBounds(50, 40, 60, 30);
    Child.SetParent(&Window);
    Child.SetTabStop(true);
    App().ProcessMessages();
    Menu.OnPopup = [this](TObject*) {
      Opened.push_back(Menu.PopupComponent());
      Steps.push_back([this] {
        At = OpenMenuWindows().at(0)->BoundsRect();
        Backend->Key(VK_ESCAPE);
      });
    };
  }

  TProbe Window;
  TProbe Child;
  std::vector<TComponent*> Opened;
  TRect At;
};

TEST_F(ContextMenuTest, RightClickAndContextKeysOpenTheMenu) {
  struct TCase {
    std::string Name;
    TControl* MenuOn;
    std::function<void()> Trigger;
    TControl* Expected;  // PopupComponent; nullptr: the menu stays closed
    TPoint Where;
  };
  const std::vector<TCase> cases = {
      {"right click", &Child, [this] { Backend->Click({60, 50}, 1); }, &Child,
       {60, 50}},
      {"right click on a child without a menu goes to the parent", &Window,
       [this] { Backend->Click({60, 50}, 1); }, &Window, {60, 50}},
      {"Apps key", &Child, [this] { Backend->Key(VK_APPS); }, &Child, {50, 40}},
      {"Shift+F10", &Child,
       [this] {
         Backend->KeyDown(VK_SHIFT);
         Backend->Key(VK_F1 + 9);
         Backend->KeyUp(VK_SHIFT);
       },
       &Child, {50, 40}},
      {"F10 alone", &Child, [this] { Backend->Key(VK_F1 + 9); }, nullptr, {}},
      {"left click", &Child, [this] { Backend->Click({60, 50}); }, nullptr, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Opened.clear();
    Window.SetPopupMenu(nullptr);
    Child.SetPopupMenu(nullptr);
    c.MenuOn->SetPopupMenu(&Menu);
    Child.SetFocus();
    c.Trigger();
    App().ProcessMessages();
    if (c.Expected) {
      ASSERT_EQ(Opened.size(), 1u);
      EXPECT_EQ(Opened[0], c.Expected);
      EXPECT_EQ(At.Left, c.Where.X);
      EXPECT_EQ(At.Top, c.Where.Y);
    } else {
      EXPECT_TRUE(Opened.empty());
    }
    EXPECT_FALSE(Stalled);
  }
}

TEST_F(ContextMenuTest, AutoPopupOffOrHandledKeyOpensNothing) {
  Child.SetPopupMenu(&Menu);
  Child.SetFocus();
  Menu.SetAutoPopup(false);
  Backend->Click({60, 50}, 1);
  Backend->Key(VK_APPS);
  App().ProcessMessages();
  EXPECT_TRUE(Opened.empty());
  // A control that takes the Apps key itself keeps the menu closed.
  Menu.SetAutoPopup(true);
  Child.OnKeyDown = [](TObject*, std::uint16_t& key, TShiftState) {
    if (key == VK_APPS) key = 0;
  };
  Backend->Key(VK_APPS);
  App().ProcessMessages();
  EXPECT_TRUE(Opened.empty());
}

TEST_F(ContextMenuTest, ChosenItemClicksAfterTheMenuClosed) {
  Child.SetPopupMenu(&Menu);
  Menu.OnPopup = [this](TObject*) {
    Steps.push_back([this] { Backend->Click(ItemPoint(0, 3)); });
  };
  std::vector<TWinControl*> openWhenClicked{nullptr};
  C->OnClick = [&](TObject*) { openWhenClicked = OpenMenuWindows(); Clicked.push_back("C"); };
  Backend->Click({60, 50}, 1);
  App().ProcessMessages();
  EXPECT_EQ(Clicked, std::vector<std::string>{"C"});
  EXPECT_TRUE(openWhenClicked.empty());
}

}  // namespace
}  // namespace kr::plat::test
