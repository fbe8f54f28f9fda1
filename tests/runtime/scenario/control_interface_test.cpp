// The control interface over each kind of control it meets: a panel (with its child host, a
// form's client panel, a scroll panel), a report item on a page, a layout item, another
// component, and none; the "Не поддерживается" cases, the design selection and the entity tag.
#include "runtime/scenario/control_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/gui/input.h"
#include "shell_fixture.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/panel.h"
#include "ui/controls/scroll.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"

namespace kr::test {
namespace {

// A panel whose children go into an inner panel.
class THostedPanel : public TKRCustomPanel {
 public:
  // The inner panel gets this panel as both owner and parent, so it is freed and shown along with
  // it and needs no destructor here.
  explicit THostedPanel(plat::TComponent* owner = nullptr) : TKRCustomPanel(owner) {
    Inner = new TKRCustomPanel(this);
    Inner->SetParent(this);
    Inner->SetBounds(5, 5, 30, 20);
  }
  // Makes the child host differ from the panel itself, so a test can tell whether a click signal
  // or a client rectangle came from the outer panel or from the inner one.
  TKRCustomPanel* GetChildHost() override { return Inner; }
  TKRCustomPanel* Inner;
};

// Each test starts with an empty host panel shown on the screen. Panels made through Add belong to
// it and go when it goes, so the tests keep plain pointers.
class ControlInterfaceTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Host = std::make_unique<TKRCustomPanel>();
    Host->SetBounds(0, 0, 400, 300);
    Host->ShowOnScreen();
  }
  // The host is destroyed before the base fixture is torn down, so its panels go while the shell
  // set up by ShellTest still exists.
  void TearDown() override {
    Host.reset();
    ShellTest::TearDown();
  }
  // Takes left, top, right and bottom, while SetBounds wants a width and a height: {60, 0, 110,
  // 50} becomes a 50 by 50 panel at 60, 0.
  template <class T>
  T* Add(plat::TRect bounds) {
    auto* panel = new T(Host.get());
    panel->SetParent(Host.get());
    panel->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    return panel;
  }
  TKRReportPage* AddPage() {
    auto* page = Add<TKRReportPage>({0, 0, 400, 300});
    page->SetUnitScale(0.05, 0.05);
    App().ProcessMessages();
    return page;
  }
  static TKRReportItem* AddItem(TKRReportPage* page, plat::TRect bounds) {
    auto* item = new TKRReportItem();  // owned by the page
    item->SetParentObject(page);
    item->SetBoundsRect(bounds);
    return item;
  }
  // Gives the text of a thrown std::exception, or an empty string when the call returns normally;
  // comparing with "" therefore checks that nothing was thrown. Exceptions of other types pass
  // through.
  static std::string ErrorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::unique_ptr<TKRCustomPanel> Host;
};

TEST_F(ControlInterfaceTest, ControlsWithoutPanelOrItemRefuseOrSkip) {
  TKRObject layoutItem;
  plat::TComponent component;
  struct Case {
    const char* name;
    TObject* control;
    bool holdsEntity;
  };
  // Only the null control has nowhere to keep an entity; the other two hold one although they are
  // neither a panel nor a report item.
  const Case cases[] = {{"none", nullptr, false},
                        {"layout item", &layoutItem, true},
                        {"component", &component, true}};
  TObject entity;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TControlInterface ci(c.control);
    EXPECT_EQ(ci.GetBoundsRect(), (plat::TRect{0, 0, 0, 0}));
    EXPECT_EQ(ci.GetBoundsSignal(), nullptr);
    EXPECT_EQ(ci.GetNotifySignal(), nullptr);
    EXPECT_EQ(ci.GetActionList(), nullptr);
    // The selection setter is tried with both values, as a setter that returned early for an
    // unchanged state would let one of them through without refusing.
    for (const auto& refused : std::initializer_list<std::function<void()>>{
             [&] { ci.GetClientRect(); }, [&] { ci.GetDesignSelected(); },
             [&] { ci.SetDesignSelected(true); }, [&] { ci.SetDesignSelected(false); },
             [&] { ci.SelectAndFocus(); }}) {
      EXPECT_EQ(ErrorOf(refused), "Не поддерживается");
    }
    // Everything else is skipped.
    EXPECT_EQ(ErrorOf([&] {
                // One lambda is enough for the five calls: the first to throw would end it and its
                // text would fail the comparison.
                ci.SetBoundsRect({1, 2, 3, 4});
                ci.SetEnabled(false);
                ci.SetFocus();
                ci.SetHint("подсказка");
                ci.SetTabOrder(3);
              }),
              "");
    EXPECT_EQ(ci.GetEntity(), nullptr);
    ci.SetEntity(&entity);
    EXPECT_EQ(ci.GetEntity(), c.holdsEntity ? &entity : nullptr);
    // A second interface over the same control reads the entity back, which shows that it is kept
    // in the control and not in the short-lived interface object.
    EXPECT_EQ(TControlInterface(c.control).GetEntity(), c.holdsEntity ? &entity : nullptr);
  }
  // A layout item is shown and hidden; a component is not touched.
  TControlInterface(&layoutItem).SetVisible(false);
  EXPECT_FALSE(layoutItem.Properties()->IsVisible());
  TControlInterface(&layoutItem).SetVisible(true);
  EXPECT_TRUE(layoutItem.Properties()->IsVisible());
  // There is no state to compare here; the test would fail only if the call threw.
  TControlInterface(&component).SetVisible(false);
}

TEST_F(ControlInterfaceTest, NotifySignalIsTheChildHostsUnlessTheHostIsACaptionPanelsClient) {
  auto* plain = Add<TKRCustomPanel>({0, 0, 50, 50});
  auto* hosted = Add<THostedPanel>({0, 0, 50, 50});
  auto* form = Add<TKRForm>({0, 0, 200, 150});
  auto* caption = Add<TKRCaptionPanel>({0, 0, 100, 100});
  auto* scroll = Add<TKRScrollPanel>({0, 0, 100, 100});
  // The scroll panel must have a separate child host, or its case below would pass like the plain
  // panel's and prove nothing about the exception.
  ASSERT_NE(scroll->GetChildHost(), scroll);
  struct Case {
    const char* name;
    TKRCustomPanel* panel;
    TSignal* expected;
  };
  const Case cases[] = {
      {"plain panel", plain, &plain->ClickSignal()},
      {"panel with an inner host", hosted, &hosted->Inner->ClickSignal()},
      // A window's clicks land on its client panel (a right click there opens the design menu
      // of the window's entity).
      {"form", form, &form->ClientPanel()->ClickSignal()},
      {"caption panel", caption, &caption->ClickSignal()},
      {"scroll panel", scroll, &scroll->ClickSignal()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TControlInterface ci(c.panel);
    EXPECT_EQ(ci.GetNotifySignal(), c.expected);
    // Bounds changes are reported by the panel itself in every case, even where the clicks come
    // from its host.
    EXPECT_EQ(ci.GetBoundsSignal(), &c.panel->BoundsSignal());
  }
  // The client rectangle is the child host's content rectangle.
  EXPECT_EQ(TControlInterface(hosted).GetClientRect(), hosted->Inner->GetContentRect());
  EXPECT_EQ(TControlInterface(form).GetClientRect(), form->GetChildHost()->GetContentRect());
  EXPECT_EQ(TControlInterface(plain).GetClientRect(), plain->GetContentRect());
}

TEST_F(ControlInterfaceTest, PanelOperations) {
  auto* panel = Add<TKRCustomPanel>({10, 20, 60, 70});
  TControlInterface ci(panel);
  EXPECT_EQ(ci.GetBoundsRect(), (plat::TRect{10, 20, 60, 70}));
  ci.SetBoundsRect({15, 25, 115, 75});
  EXPECT_EQ(panel->BoundsRect(), (plat::TRect{15, 25, 115, 75}));

  TKRActionList* actions = ci.GetActionList();
  ASSERT_NE(actions, nullptr);  // made on first use, the same afterwards
  EXPECT_EQ(ci.GetActionList(), actions);

  ci.SetHint("Подсказка");
  EXPECT_EQ(panel->Hint(), "Подсказка");
  // Setting a hint through the interface also switches its display on; the test never sets
  // ShowHint itself.
  EXPECT_TRUE(panel->ShowHint());
  ci.SetEnabled(false);
  EXPECT_FALSE(panel->GetEnabled());
  ci.SetEnabled(true);
  EXPECT_TRUE(panel->GetEnabled());

  // Added after the first panel, so it follows it in tab order; moving it to 0 pushes the first
  // one to 1.
  auto* second = Add<TKRCustomPanel>({0, 0, 10, 10});
  TControlInterface(second).SetTabOrder(0);
  EXPECT_EQ(second->TabOrder(), 0);
  EXPECT_EQ(panel->TabOrder(), 1);

  ci.SetVisible(false);
  EXPECT_FALSE(panel->Visible());
  ci.SetVisible(true);
  EXPECT_TRUE(panel->Visible());

  // The option is added before SetFocus because the check expects this panel to take the focus; it
  // has also just been made visible again.
  panel->SetOptions(panel->Options() | poFocusable);
  ci.SetFocus();
  EXPECT_EQ(plat::GetFocus(), panel);

  TObject entity;
  ci.SetEntity(&entity);
  // The entity is kept as a bare pointer value in the panel's Tag, so other code that writes Tag
  // would lose it.
  EXPECT_EQ(panel->Tag, reinterpret_cast<std::intptr_t>(&entity));
  EXPECT_EQ(TControlInterface(panel).GetEntity(), &entity);
}

TEST_F(ControlInterfaceTest, TabOrderMovesAControlOrLeavesItInPlace) {
  // Four panels a, b, c, d in tab order; each case moves one of them and reads the order back.
  struct Case {
    const char* name;
    int control;
    int value;
    const char* order;
  };
  // The value is the final position, counted after the control has been taken out: moving a to 2
  // leaves b, c, d and puts a after c, giving "bcad". Values outside the range are clamped, so 9
  // means last and -4 means first.
  const Case cases[] = {
      {"in place at the front", 0, 0, "abcd"},
      {"in place inside", 2, 2, "abcd"},
      {"in place at the end", 3, 3, "abcd"},
      {"the last one past the end", 3, 9, "abcd"},
      {"another one past the end", 1, 9, "acdb"},
      {"negative goes to the front", 2, -4, "cabd"},
      {"forward inside", 0, 2, "bcad"},
      {"back inside", 3, 1, "adbc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TKRCustomPanel*> panels;
    for (int i = 0; i < 4; ++i) panels.push_back(Add<TKRCustomPanel>({i * 10, 0, 10, 10}));
    TControlInterface(panels[static_cast<std::size_t>(c.control)]).SetTabOrder(c.value);
    // Each panel writes its letter at its own tab position. Two panels sharing a position would
    // leave a '?' behind and fail the comparison.
    std::string order(4, '?');
    for (int i = 0; i < 4; ++i) {
      const int at = panels[static_cast<std::size_t>(i)]->TabOrder();
      // Checked before the position is used as an index into the four-character string.
      ASSERT_GE(at, 0);
      ASSERT_LT(at, 4);
      order[static_cast<std::size_t>(at)] = static_cast<char>('a' + i);
    }
    EXPECT_EQ(order, c.order);
    // Deleted by hand although the host owns them: panels left from one case would take up tab
    // positions in the next.
    for (TKRCustomPanel* panel : panels) delete panel;
  }
}

TEST_F(ControlInterfaceTest, PanelDesignSelection) {
  auto* a = Add<TKRCustomPanel>({0, 0, 50, 50});
  auto* b = Add<TKRCustomPanel>({60, 0, 110, 50});
  for (TKRCustomPanel* p : {a, b}) {
    p->SetOptions(p->Options() | poDesignSelectable | poFocusable);
  }
  TControlInterface ca(a), cb(b);
  EXPECT_FALSE(ca.GetDesignSelected());
  ca.SetDesignSelected(true);
  // A selected panel carries a size editor, and the global list counts them; the pointer is kept
  // to show that selecting again does not build a new one.
  TSizeEditor* frame = a->SizeEditor();
  ASSERT_NE(frame, nullptr);
  ca.SetDesignSelected(true);  // unchanged: the same frame stays
  EXPECT_EQ(a->SizeEditor(), frame);
  EXPECT_EQ(SizeEditors().Count(), 1);

  cb.SetDesignSelected(true);  // the selection is cleared first
  EXPECT_FALSE(ca.GetDesignSelected());
  EXPECT_TRUE(cb.GetDesignSelected());

  // Moves the selection from b back to a and gives a the focus, which SetDesignSelected is not
  // checked for.
  ca.SelectAndFocus();
  EXPECT_TRUE(ca.GetDesignSelected());
  EXPECT_FALSE(cb.GetDesignSelected());
  EXPECT_EQ(plat::GetFocus(), a);

  ca.SetDesignSelected(false);
  EXPECT_EQ(a->SizeEditor(), nullptr);
  EXPECT_EQ(SizeEditors().Count(), 0);
  ca.SetDesignSelected(false);  // unchanged
  EXPECT_EQ(SizeEditors().Count(), 0);
}

TEST_F(ControlInterfaceTest, ReportItemOperations) {
  TKRReportPage* page = AddPage();
  TKRReportItem* item = AddItem(page, {100, 50, 200, 80});
  TKRReportItem* other = AddItem(page, {300, 300, 400, 400});
  TControlInterface ci(item);
  EXPECT_EQ(ci.GetBoundsRect(), (plat::TRect{100, 50, 200, 80}));
  // An item's client rectangle is its bounds moved to the origin: 200 - 100 = 100 wide and 80 - 50
  // = 30 high.
  EXPECT_EQ(ci.GetClientRect(), (plat::TRect{0, 0, 100, 30}));
  EXPECT_EQ(ci.GetBoundsSignal(), item->BoundsSignal());
  EXPECT_EQ(ci.GetNotifySignal(), item->ClickSignal());
  EXPECT_EQ(ci.GetActionList(), nullptr);

  ci.SetBoundsRect({110, 60, 150, 100});
  EXPECT_EQ(item->Bounds(), (plat::TRect{110, 60, 150, 100}));

  other->SetSelected(true);
  // Unlike with panels, selecting an item this way adds to the selection: the other item stays
  // selected and the page counts two.
  ci.SetDesignSelected(true);
  EXPECT_TRUE(ci.GetDesignSelected());
  EXPECT_EQ(page->GetSelectedCount(), 2);
  ci.SelectAndFocus();  // the only selected item of its page
  EXPECT_EQ(page->GetSelectedCount(), 1);
  EXPECT_TRUE(item->Selected());
  EXPECT_FALSE(other->Selected());
  ci.SetDesignSelected(false);
  EXPECT_FALSE(item->Selected());

  ci.SetVisible(false);
  EXPECT_FALSE(item->Properties()->IsVisible());
  ci.SetVisible(true);
  EXPECT_TRUE(item->Properties()->IsVisible());
  // Skipped for an item.
  ci.SetEnabled(false);
  ci.SetFocus();
  ci.SetHint("x");
  ci.SetTabOrder(2);

  TObject entity;
  ci.SetEntity(&entity);
  // As with panels, a new interface over the item finds the entity again.
  EXPECT_EQ(TControlInterface(item).GetEntity(), &entity);
}

}  // namespace
}  // namespace kr::test
