// A panel freed by its own input handlers: every mouse, key and click event of the panel base may
// free the control itself or a parent of it, and nothing touches the control afterwards (the
// sanitizer build reports any read of the freed control).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/gui/keys.h"
#include "ui/controls/panel.h"
#include "ui/ui_fixture.h"

namespace kr {
namespace {

using plat::TRect;

// Runs each input handler of a panel once with a body that deletes either the panel itself or the
// container around it. A table pairs a function that installs one handler with a function that
// sends the input reaching it, and the parameterized test crosses that table with the two victims.
// The handler must be installed and the control focused before the input is sent, because key
// input goes to the focus. This probe is both container and control; its parent owns it, so the
// tests create it with a plain new.
class TFreeProbe : public TKRCustomPanel {
 public:
  TFreeProbe(plat::TWinControl* parent, const TRect& bounds) {
    SetParent(parent);
    SetBoundsRect(bounds);
    SetOptions(poFocusable);
  }
  void Paint() override {}
};

// Parent deletes the container, which takes the control down with it while the control's own
// handler is still running.
enum class TVictim { Self, Parent };

struct TFreeCase {
  // Becomes part of the generated test name, so it has to be unique in the table and hold only
  // letters, digits and underscores.
  const char* Name;
  // Installs a handler on the control that calls `free` (the handler's only work).
  std::function<void(TFreeProbe& control, std::function<void()> free)> Install;
  // Sends the input that runs the handler.
  std::function<void(plat::THeadlessBackend& backend, plat::TManualClock& clock)> Input;
};

void ClickAt(plat::THeadlessBackend& backend, plat::TManualClock&) { backend.Click({30, 30}); }
void RightClickAt(plat::THeadlessBackend& backend, plat::TManualClock&) {
  backend.Click({30, 30}, 1);
}
// The first click passes through harmlessly, since the cases using this install only a
// double-click handler.
void DoubleClickAt(plat::THeadlessBackend& backend, plat::TManualClock&) {
  backend.Click({30, 30});
  backend.Click({30, 30});  // within the double-click time
}
void PressKey(plat::THeadlessBackend& backend, plat::TManualClock&) { backend.Key('A'); }
void TypeKey(plat::THeadlessBackend& backend, plat::TManualClock&) { backend.TypeText("a"); }

const TFreeCase kCases[] = {
    {"OnClick", [](TFreeProbe& c, auto free) { c.OnClick = [free](TObject*) { free(); }; },
     ClickAt},
    {"OnItemClick",
     [](TFreeProbe& c, auto free) {
       c.Properties()->OnItemClick = [free](TObject*, const TKRClickRec&) { free(); };
     },
     ClickAt},
    {"OnItemClickRight",
     [](TFreeProbe& c, auto free) {
       // Same handler as in the entry before; a right-button click reports through it too.
       c.Properties()->OnItemClick = [free](TObject*, const TKRClickRec&) { free(); };
     },
     RightClickAt},
    {"OnDblClick", [](TFreeProbe& c, auto free) { c.OnDblClick = [free](TObject*) { free(); }; },
     DoubleClickAt},
    {"OnItemDblClick",
     [](TFreeProbe& c, auto free) {
       c.Properties()->OnItemDblClick = [free](TObject*, const TKRClickRec&) { free(); };
     },
     DoubleClickAt},
    {"OnMouseDown",
     [](TFreeProbe& c, auto free) {
       c.OnMouseDown = [free](TObject*, plat::TMouseButton, plat::TShiftState, int, int) {
         free();
       };
     },
     ClickAt},
    {"OnMouseDownRight",
     [](TFreeProbe& c, auto free) {
       c.OnMouseDown = [free](TObject*, plat::TMouseButton, plat::TShiftState, int, int) {
         free();
       };
     },
     RightClickAt},
    {"OnMouseUp",
     [](TFreeProbe& c, auto free) {
       c.OnMouseUp = [free](TObject*, plat::TMouseButton, plat::TShiftState, int, int) {
         free();
       };
     },
     ClickAt},
    {"OnMouseUpRight",
     [](TFreeProbe& c, auto free) {
       c.OnMouseUp = [free](TObject*, plat::TMouseButton, plat::TShiftState, int, int) {
         free();
       };
     },
     RightClickAt},
    {"OnKeyDown",
     [](TFreeProbe& c, auto free) {
       c.OnKeyDown = [free](TObject*, std::uint16_t&, plat::TShiftState) { free(); };
     },
     PressKey},
    {"OnItemKeyDown",
     [](TFreeProbe& c, auto free) {
       c.Properties()->OnItemKeyDown = [free](TObject*, std::uint16_t&, plat::TShiftState) {
         free();
       };
     },
     PressKey},
    {"OnKeyPress",
     [](TFreeProbe& c, auto free) { c.OnKeyPress = [free](TObject*, char&) { free(); }; },
     TypeKey},
    {"OnKeyUp",
     [](TFreeProbe& c, auto free) {
       // The key press comes first and leaves the control alone; the free happens on the release.
       c.OnKeyUp = [free](TObject*, std::uint16_t&, plat::TShiftState) { free(); };
     },
     PressKey},
};

class PanelFreeTest : public test::UiTest,
                      public ::testing::WithParamInterface<std::tuple<TFreeCase, TVictim>> {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Host = std::make_unique<plat::TWinControl>();
    Host->SetBounds(0, 0, 200, 150);
    Host->ShowOnScreen();
  }
  void TearDown() override {
    // Frees whatever panels survived along with the host, while the base fixture is still set up.
    Host.reset();
    UiTest::TearDown();
  }
  std::unique_ptr<plat::TWinControl> Host;
};

TEST_P(PanelFreeTest, HandlerFreesItsControlAndNothingTouchesItAfterwards) {
  const auto& [kind, victim] = GetParam();
  // A container panel (standing for a grid or a header) holding the control (a cell button).
  auto* container = new TFreeProbe(Host.get(), plat::Bounds(10, 10, 120, 100));
  // Covers (20, 20) to (80, 60) on the screen: 10 for the container plus 10 inside it. The click
  // at (30, 30) therefore lands on it.
  auto* control = new TFreeProbe(container, plat::Bounds(10, 10, 60, 40));
  TKRCustomPanel* doomed = victim == TVictim::Self ? static_cast<TKRCustomPanel*>(control)
                                                    : container;
  int freed = 0;
  kind.Install(*control, [doomed, &freed] {
    // Counts before deleting, because the delete may destroy the running handler together with its
    // captures. A second call would not delete twice but would still raise the count and fail the
    // check below.
    if (freed++ == 0) delete doomed;
  });
  control->SetFocus();
  ASSERT_TRUE(control->Focused());

  kind.Input(*Backend, *Clock);
  // Drains the queue, so that a message still pending after the free is handled before the checks.
  App().ProcessMessages();

  EXPECT_EQ(freed, 1);
  // With Self the container stays as the host's one child; with Parent nothing is left.
  EXPECT_EQ(Host->ControlCount(), victim == TVictim::Self ? 1 : 0);
  if (victim == TVictim::Self) {
    EXPECT_EQ(container->ControlCount(), 0);
  }
  // Input goes on to the survivors.
  Clock->Advance(1000);
  // Outside the container, which ends at (130, 110), so this hits the host in both variants.
  Backend->Click({150, 130});
  Backend->Key('B');
  App().ProcessMessages();
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, PanelFreeTest,
    ::testing::Combine(::testing::ValuesIn(kCases),
                       ::testing::Values(TVictim::Self, TVictim::Parent)),
    [](const ::testing::TestParamInfo<std::tuple<TFreeCase, TVictim>>& info) {
      // Gives names such as OnClick_Self and OnKeyUp_Parent.
      return std::string(std::get<0>(info.param).Name) +
             (std::get<1>(info.param) == TVictim::Self ? "_Self" : "_Parent");
    });

}  // namespace
}  // namespace kr
