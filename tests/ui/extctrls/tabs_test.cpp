// Tabs and page controls on the headless back end: the first child's activation, removal of
// the active page, AutoTabs making and freeing tabs, the tab row's placement and the page area,
// Left and Right going round the row with synthetic keys, page switching held inside updates,
// the minimum size, AddPage and MovePage, list errors, and the tab's stored "Selected".
#include "ui/extctrls/tabs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "platform/gui/keys.h"
#include "platform/list.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "ui/controls/form.h"
#include "ui/controls/panel_fixture.h"

namespace kr::test::tabs {
namespace {

using panel_model::TRecordingSkin;
using plat::TRect;
using plat::TSize;

// A page that counts how often it is shown or hidden.
class TCountingPage : public TKRPanel {
 public:
  using TKRPanel::TKRPanel;
  int Switches = 0;

 protected:
  void VisibleChanging() override {
    ++Switches;
    TKRPanel::VisibleChanging();
  }
};

// A 400 x 200 screen with the recording skin (plain colours, frames as wide as asked) and a
// tab control in a top-level window.
class TabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(TSize{400, 200});
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Backend = backend.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    FormerSkin = SkinManager().GetCurrentName();
    SkinManager().SetSkin(std::make_unique<TRecordingSkin>());
    Top = std::make_unique<plat::TWinControl>();
    Top->SetBounds(0, 0, 400, 200);
    Top->ShowOnScreen();
  }
  void TearDown() override {
    Control.reset();
    Top.reset();
    if (!FormerSkin.empty()) SkinManager().SelectSkin(FormerSkin);
    plat::Application().Finalize();
    plat::UseTestFont(false);
  }

  void Run() { plat::Application().ProcessMessages(); }

  // A tab control (or page control) filling the window, counting its OnChange.
  TKRTabControl& Make(bool pageControl, bool autoTabs = false,
                      plat::TWinControl* parent = nullptr) {
    Control.reset(pageControl ? new TKRPageControl() : new TKRTabControl());
    Control->SetAutoTabs(autoTabs);
    Control->SetParent(parent ? parent : Top.get());
    Control->SetBounds(0, 0, 300, 150);
    Control->OnChange = [this](TObject*) { ++Changes; };
    return *Control;
  }
  TCountingPage* NewPage() {
    auto* page = new TCountingPage(Control.get());
    page->SetParent(Control.get());
    return page;
  }
  TKRTab* NewTab(std::int32_t minWidth = 0) {
    auto* tab = new TKRTab(Control.get());
    if (minWidth > 0) tab->SetConstraints({minWidth, 0, 0, 0});
    tab->SetParent(Control.get());
    return tab;
  }
  // Three tabs and three pages, as AddPage makes them.
  void MakeThree(plat::TWinControl* parent = nullptr) {
    Make(false, false, parent);
    for (const char* text : {"Один", "Два", "Три"}) Control->AddPage(text, "");
  }
  std::vector<bool> Visibility() const {
    std::vector<bool> result;
    for (plat::TControl* page : Control->Pages()) result.push_back(page->Visible());
    return result;
  }

  plat::THeadlessBackend* Backend = nullptr;
  std::unique_ptr<plat::TWinControl> Top;
  std::unique_ptr<TKRTabControl> Control;
  std::string FormerSkin;
  int Changes = 0;
};

// The first child makes index 0 active and shows it; later pages stay hidden; OnControlInserted
// sees every child, tab or page.
TEST_F(TabsTest, FirstPageBecomesActiveInEveryKind) {
  struct TCase {
    const char* Name;
    bool PageControl;
    bool AutoTabs;
    int Tabs;  // made after two pages
  };
  const TCase cases[] = {
      {"page control", true, false, 0},
      {"tab control, own tabs", false, false, 0},
      {"tab control, AutoTabs", false, true, 2},
      {"page control ignores AutoTabs", true, true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRTabControl& control = Make(c.PageControl, c.AutoTabs);
    std::vector<plat::TControl*> inserted;
    control.OnControlInserted = [&](TObject*, plat::TControl* child) { inserted.push_back(child); };
    Changes = 0;
    TCountingPage* first = NewPage();
    TCountingPage* second = NewPage();
    EXPECT_EQ(control.TabIndex(), 0);
    EXPECT_EQ(control.ActivePage(), first);
    EXPECT_TRUE(first->Visible());
    EXPECT_FALSE(second->Visible());
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(static_cast<int>(control.Tabs().size()), c.Tabs);
    EXPECT_EQ(inserted.size(), static_cast<size_t>(2 + c.Tabs));
    EXPECT_EQ(control.TabCount(), c.PageControl ? 2 : c.Tabs);
  }
}

// Removing a page: the active last one hands over to the new last one without OnChange; with
// AutoTabs its tab goes too; removing a hidden page keeps the active one.
TEST_F(TabsTest, RemovingPages) {
  struct TCase {
    const char* Name;
    bool PageControl;
    bool AutoTabs;
    int Active;
    int Removed;
    int TabIndexAfter;
    std::vector<bool> VisibleAfter;
  };
  const TCase cases[] = {
      {"active last page, page control", true, false, 2, 2, 1, {false, true}},
      {"active last page, AutoTabs", false, true, 2, 2, 1, {false, true}},
      {"hidden page before the active last one, AutoTabs", false, true, 2, 0, 1, {false, true}},
      {"hidden page before the active one, page control", true, false, 1, 0, 0, {true, false}},
      {"active first page hands over to the next", true, false, 0, 0, 0, {true, false}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRTabControl& control = Make(c.PageControl, c.AutoTabs);
    std::vector<TCountingPage*> pages{NewPage(), NewPage(), NewPage()};
    control.SetTabIndex(c.Active);
    Changes = 0;
    delete pages[c.Removed];
    EXPECT_EQ(control.PageCount(), 2);
    EXPECT_EQ(control.TabIndex(), c.TabIndexAfter);
    EXPECT_EQ(Changes, 0);
    if (c.AutoTabs) {
      EXPECT_EQ(control.Tabs().size(), 2u);
      ASSERT_NE(control.ActiveTab(), nullptr);
      EXPECT_TRUE(control.ActiveTab()->DrawState() & dsPressed);
    }
    EXPECT_EQ(Visibility(), c.VisibleAfter);
    // Removing a page before the active one keeps the active page.
    if (c.Removed < c.Active) {
      EXPECT_EQ(control.ActivePage(), pages[c.Active]);
    }
  }
  // Removing every page leaves no active page.
  TKRTabControl& control = Make(true);
  TCountingPage* only = NewPage();
  delete only;
  EXPECT_EQ(control.TabIndex(), -1);
  EXPECT_EQ(control.ActivePage(), nullptr);
}

// AutoTabs: the new tab waits off-screen until the next alignment puts it in the row, from
// x = 2 and y = 2 without gaps; pages get the content rectangle below the row.
TEST_F(TabsTest, AutoTabsAndTheRow) {
  TKRTabControl& control = Make(false, true);
  control.DisableAlign();
  NewPage();
  ASSERT_EQ(control.Tabs().size(), 1u);
  EXPECT_EQ(control.Tabs()[0]->Left(), -10000);
  EXPECT_EQ(control.Tabs()[0]->Top(), -10000);
  control.EnableAlign();
  control.SetFrameWidth(3);
  TCountingPage* second = NewPage();
  control.Realign();
  ASSERT_EQ(control.Tabs().size(), 2u);
  TKRTab* a = control.Tabs()[0];
  TKRTab* b = control.Tabs()[1];
  EXPECT_EQ(a->BoundsRect(), plat::Bounds(2, 2, a->GetPreferredSize().cx, 20));
  EXPECT_EQ(b->Left(), a->Left() + a->Width());
  EXPECT_EQ(control.TabRowRect(), TRect(0, 0, 300, 22));
  EXPECT_EQ(control.PageRect(), TRect(0, 22, 300, 150));
  EXPECT_EQ(control.GetContentRect(), TRect(3, 25, 297, 147));
  EXPECT_EQ(control.ActivePage()->BoundsRect(), TRect(3, 25, 297, 147));
  // The frame is drawn round the page area only.
  panel_model::ToolCalls().clear();
  control.Invalidate();
  Run();
  int pageAreaFrames = 0;
  for (const auto& call : panel_model::ToolCalls()) {
    if (call.What != "frame" || call.Kind != 0) continue;
    EXPECT_NE(call.Rect, TRect(0, 0, 300, 150));
    if (call.Rect == TRect(0, 22, 300, 150)) ++pageAreaFrames;
  }
  EXPECT_EQ(pageAreaFrames, 1);
  // The tab of a removed page goes with it; the row closes up.
  delete control.GetPage(0);
  control.Realign();
  ASSERT_EQ(control.Tabs().size(), 1u);
  EXPECT_EQ(control.Tabs()[0], b);
  EXPECT_EQ(b->Left(), 2);
  EXPECT_TRUE(second->Visible());
  // A page control has no row: the page area is the whole client.
  TKRTabControl& pages = Make(true);
  NewPage();
  pages.Realign();
  EXPECT_EQ(pages.TabRowRect().Height(), 0);
  EXPECT_EQ(pages.GetContentRect(), TRect(0, 0, 300, 150));
}

// Left and Right move the focus round the row and activate the focused tab; the key then
// reaches the tab control's own handling. On a form, whose arrow keys otherwise move the focus
// between its controls, the row keeps them.
TEST_F(TabsTest, ArrowKeysWrapRoundTheRow) {
  auto form = std::make_unique<TKRSimpleForm>();
  form->SetParent(Top.get());
  form->SetBounds(0, 0, 400, 200);
  form->SetLayoutVisible(true);
  auto* before = new TKRPanel(form.get());
  before->SetOptions(before->Options() | poFocusable);
  before->SetTabStop(true);
  before->SetParent(form.get());
  before->SetBounds(310, 10, 40, 20);
  struct TCase {
    int Start;
    std::uint16_t Key;
    int Expected;
  };
  const TCase cases[] = {
      {0, plat::VK_LEFT, 2},
      {2, plat::VK_RIGHT, 0},
      {1, plat::VK_LEFT, 0},
      {1, plat::VK_RIGHT, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.Start) + " key " + std::to_string(c.Key));
    MakeThree(form.get());
    std::vector<std::uint16_t> controlKeys;
    Control->OnKeyDown = [&](TObject*, std::uint16_t& key, plat::TShiftState) {
      controlKeys.push_back(key);
    };
    Control->GetTab(c.Start)->SetFocus();
    Run();
    ASSERT_EQ(Control->TabIndex(), c.Start);
    Backend->Key(c.Key);
    Run();
    TKRTab* expected = Control->GetTab(c.Expected);
    EXPECT_TRUE(expected->Focused());
    EXPECT_EQ(Control->TabIndex(), c.Expected);
    EXPECT_EQ(Control->ActivePage(), expected->GetPage());
    EXPECT_TRUE(expected->GetPage()->Visible());
    EXPECT_EQ(controlKeys, std::vector<std::uint16_t>{c.Key});
    // Only the active tab is a tab stop with the pressed look.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Control->GetTab(i)->TabStop(), i == c.Expected) << i;
      EXPECT_EQ((Control->GetTab(i)->DrawState() & dsPressed) != 0, i == c.Expected) << i;
      EXPECT_EQ(Control->GetTab(i)->IsActive(), i == c.Expected) << i;
    }
  }
  // A click focuses a tab, which makes it the active one.
  TKRTab* clicked = Control->GetTab(1);
  Backend->Click(clicked->ClientToScreen({5, 5}));
  Run();
  EXPECT_TRUE(clicked->Focused());
  EXPECT_EQ(Control->TabIndex(), 1);
  EXPECT_TRUE(clicked->GetPage()->Visible());
  Control.reset();
}

// Inside an update SetTabIndex fires OnChange every time, but the pages switch once, at the
// last EndUpdate; an unmatched EndUpdate does nothing.
TEST_F(TabsTest, SwitchingInsideUpdatesShowsOnce) {
  Make(false, true);
  std::vector<TCountingPage*> pages{NewPage(), NewPage(), NewPage()};
  for (TCountingPage* page : pages) page->Switches = 0;
  Changes = 0;
  Control->BeginUpdate();
  Control->BeginUpdate();
  Control->SetTabIndex(1);
  Control->SetActivePage(pages[2]);
  Control->SetTabIndex(2);  // unchanged: nothing
  EXPECT_EQ(Changes, 2);
  EXPECT_EQ(Control->ActivePage(), pages[2]);
  EXPECT_EQ(Control->ActiveTab(), Control->GetTab(2));
  EXPECT_EQ(Visibility(), (std::vector<bool>{true, false, false}));
  Control->EndUpdate();
  EXPECT_EQ(Visibility(), (std::vector<bool>{true, false, false}));
  Control->EndUpdate();
  EXPECT_EQ(Visibility(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(pages[0]->Switches, 1);
  EXPECT_EQ(pages[1]->Switches, 0);
  EXPECT_EQ(pages[2]->Switches, 1);
  Control->EndUpdate();
  EXPECT_EQ(Control->UpdateCount(), 0);
  // Outside an update the page switches at once; nil makes no page visible.
  Control->SetActivePage(nullptr);
  EXPECT_EQ(Control->TabIndex(), -1);
  EXPECT_EQ(Visibility(), (std::vector<bool>{false, false, false}));
  Control->SetActiveTab(Control->GetTab(0));
  EXPECT_EQ(Visibility(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(Changes, 4);
}

// The minimum width is the larger of the active page's and 2 plus the tabs' preferred widths;
// the tab row's height comes on top of the page's in the preferred size.
TEST_F(TabsTest, MinimumSize) {
  Make(false);
  NewTab(50);
  NewTab(60);
  NewTab(70);
  TCountingPage* page = NewPage();
  page->SetConstraints({100, 40, 0, 0});
  Control->Realign();
  EXPECT_EQ(Control->GetMinSize(), (TSize{182, 40}));
  EXPECT_EQ(Control->GetPreferredSize(), (TSize{182, 40 + 22}));
  page->SetConstraints({250, 40, 0, 0});
  EXPECT_EQ(Control->GetMinSize().cx, 250);
  // No active page: only the row counts.
  Control->SetTabIndex(-1);
  EXPECT_EQ(Control->GetMinSize(), (TSize{182, 0}));
  // A tab is 8 wider than its image panel needs.
  TKRTab* tab = Control->GetTab(0);
  TKRImagePanel plain;
  plain.Text().SetText("Вкладка");
  tab->Text().SetText("Вкладка");
  EXPECT_EQ(tab->GetMinSize().cx, plain.GetMinSize().cx + 8);
}

// AddPage makes a tab and a frameless $F0F0F0 page reached through it, also with AutoTabs
// (no second tab); only the first page is shown.
TEST_F(TabsTest, AddPage) {
  for (bool autoTabs : {false, true}) {
    SCOPED_TRACE(autoTabs ? "AutoTabs" : "own tabs");
    Make(false, autoTabs);
    TKRTab* first = Control->AddPage("Общие", "");
    TKRTab* second = Control->AddPage("Прочие", "");
    ASSERT_EQ(Control->Tabs().size(), 2u);
    ASSERT_EQ(Control->PageCount(), 2);
    EXPECT_EQ(first->GetIndex(), 0);
    EXPECT_EQ(second->GetIndex(), 1);
    EXPECT_EQ(first->Text().Text(), "Общие");
    auto* page = dynamic_cast<TKRPanel*>(second->GetPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page, Control->GetPage(1));
    EXPECT_EQ(page->Color(), 0xF0F0F0);
    EXPECT_TRUE(page->HasOptions(poNoFrame));
    EXPECT_EQ(Visibility(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(first->IsActive());
    EXPECT_EQ(second->GetTabControl(), Control.get());
  }
  // A tab outside a tab control.
  TKRTab loose;
  EXPECT_EQ(loose.GetIndex(), -1);
  EXPECT_EQ(loose.GetTabControl(), nullptr);
  EXPECT_FALSE(loose.IsActive());
}

// MovePage moves the page and its tab; the active page stays active wherever it ends up.
TEST_F(TabsTest, MovePage) {
  struct TCase {
    const char* Name;
    int Active;
    int From;
    int To;
    std::vector<std::string> Order;
    int TabIndexAfter;
  };
  const TCase cases[] = {
      {"the active page moves", 0, 0, 2, {"Два", "Три", "Один"}, 2},
      {"another page moves before the active one", 1, 2, 0, {"Три", "Один", "Два"}, 2},
      {"another page moves behind the active one", 1, 0, 2, {"Два", "Три", "Один"}, 0},
      {"already there", 1, 1, 1, {"Один", "Два", "Три"}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeThree();
    Control->SetTabIndex(c.Active);
    plat::TControl* active = Control->ActivePage();
    Control->MovePage(Control->GetPage(c.From), c.To);
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) {
      order.push_back(Control->GetTab(i)->Text().Text());
      EXPECT_EQ(Control->GetTab(i)->GetPage(), Control->GetPage(i));
    }
    EXPECT_EQ(order, c.Order);
    EXPECT_EQ(Control->TabIndex(), c.TabIndexAfter);
    EXPECT_EQ(Control->ActivePage(), active);
    EXPECT_TRUE(active->Visible());
    EXPECT_TRUE(Control->ActiveTab()->DrawState() & dsPressed);
  }
}

// A tab row that runs ahead of the pages (tabs inserted first, or tabs without pages): the
// active tab without a page has no active page, shows none, and the control still measures
// and lays out; only asking that tab for its page is the list error.
TEST_F(TabsTest, ActiveTabWithoutAPage) {
  struct TCase {
    const char* Name;
    int Tabs, Pages, Active;
    int ActivePage;  // -1: none
  };
  const TCase cases[] = {
      {"a tab before its page", 1, 0, 0, -1},
      {"the second tab of one page", 2, 1, 1, -1},
      {"the first tab of one page", 2, 1, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Make(false);
    for (int i = 0; i < c.Tabs; ++i) NewTab(50);
    for (int i = 0; i < c.Pages; ++i) NewPage();
    Control->SetTabIndex(c.Active);
    plat::TControl* active = nullptr;
    ASSERT_NO_THROW(active = Control->ActivePage());
    EXPECT_EQ(active, c.ActivePage < 0 ? nullptr : Control->GetPage(c.ActivePage));
    TSize size;
    ASSERT_NO_THROW(size = Control->GetMinSize());
    if (c.ActivePage < 0) {
      EXPECT_EQ(size, (TSize{2 + 50 * c.Tabs, 0}));
    }
    ASSERT_NO_THROW(Control->Realign());
    for (int i = 0; i < c.Pages; ++i) {
      EXPECT_EQ(Control->GetPage(i)->Visible(), i == c.ActivePage);
    }
    if (c.ActivePage < 0) {
      EXPECT_THROW(Control->ActiveTab()->GetPage(), plat::EListError);
    }
  }
}

// Indices outside the lists are the caller's error: the list index error, never a crash.
TEST_F(TabsTest, ListIndexErrors) {
  TKRTabControl& control = Make(true);
  NewPage();
  NewPage();
  EXPECT_THROW(control.GetPage(2), plat::EListError);
  EXPECT_THROW(control.GetPage(-1), plat::EListError);
  EXPECT_THROW(control.GetTab(0), plat::EListError);
  // A page control has no tabs to move along.
  EXPECT_THROW(control.MovePage(control.GetPage(0), 1), plat::EListError);
  MakeThree();
  EXPECT_THROW(Control->MovePage(Control->GetPage(0), 3), plat::EListError);
  TKRPanel stranger;
  EXPECT_THROW(Control->MovePage(&stranger, 0), plat::EListError);
  EXPECT_EQ(Control->IndexOfPage(&stranger), -1);
}

// "Selected" is stored only when set, as a BOOL cell holding -1, and read back (absent: false).
TEST_F(TabsTest, SelectedIsStored) {
  for (bool selected : {true, false}) {
    SCOPED_TRACE(selected ? "selected" : "not selected");
    TKRTab tab;
    tab.Selected = selected;
    TObjMaker maker(TObjMaker::CreateNew);
    tab.SaveToMaker(maker);
    PCell cell = FindKeyedValue(maker, "Selected");
    EXPECT_EQ(cell != nullptr, selected);
    if (cell) {
      EXPECT_TRUE(CellToBoolean(cell, false));
    }
    TKRTab loaded;
    loaded.Selected = !selected;
    loaded.LoadFromMaker(maker);
    EXPECT_EQ(loaded.Selected, selected);
  }
}

}  // namespace
}  // namespace kr::test::tabs
