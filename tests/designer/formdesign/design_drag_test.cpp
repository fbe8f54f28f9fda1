// Dragging a selection of the generated form (500 entities on a 1280 x 800 card) in design mode:
// each step of the mouse lays out no control and repaints no more than the moving outline; the
// drop moves every selected control by the same offset, lays out only those and repaints only
// the union of their old and new bounds with their frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "designer_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "ui/controls/layout.h"
#include "ui/controls/panel.h"
#include "ui/controls/size_editor.h"

namespace kr {
namespace {

constexpr int kSelected = 50;
// A frame's squares stand half their size (8) outside the control.
constexpr int kFrameMargin = 4;

class DesignDragTest : public test::DesignerTest {
 protected:
  DesignDragTest() : DesignerTest({1280, 1024}) {}
};

TEST_F(DesignDragTest, DraggingASelectionRepaintsOnlyWhatMoved) {
  ShowMainWindow();
  std::vector<TScenarioEntity*> entities;
  TDesignForm* form = OpenGeneratedForm(entities);
  ASSERT_NE(nullptr, form);
  Session()->SetEditMode(true);
  Run();
  // Every tenth entity, from the first, is selected.
  std::vector<TKRCustomPanel*> selected;
  std::vector<plat::TRect> before;
  for (int i = 0; i < static_cast<int>(entities.size()) && selected.size() < kSelected; i += 10) {
    auto* panel = dynamic_cast<TKRCustomPanel*>(entities[static_cast<std::size_t>(i)]->GetControl());
    ASSERT_NE(nullptr, panel);
    AttachSizeEditor(panel, selected.empty());
    selected.push_back(panel);
    before.push_back(panel->BoundsRect());
  }
  ASSERT_EQ(kSelected, SizeEditors().Count());
  std::vector<plat::TRect> others;
  for (TScenarioEntity* entity : entities) {
    others.push_back(dynamic_cast<plat::TControl*>(entity->GetControl())->BoundsRect());
  }
  Run();
  plat::TScreen& screen = plat::Application().Screen();
  screen.PaintAndCompose();

  TSizeEditor* frame = selected[0]->SizeEditor();
  ASSERT_NE(nullptr, frame);
  const plat::TPoint start = selected[0]->ClientToScreen({10, 10});
  frame->BeginDrag(edMove, frame->ScreenToClient(start));
  ASSERT_TRUE(frame->Dragging());
  constexpr int kSteps = 6;
  for (int step = 1; step <= kSteps; ++step) {
    SCOPED_TRACE(step);
    const std::uint64_t placed = LayoutCounters().Placed;
    screen.ResetPainted();
    Backend->MouseMove({start.X + 5 * step, start.Y + 5 * step});
    Run();
    screen.PaintAndCompose();
    EXPECT_EQ(0u, LayoutCounters().Placed - placed);
    EXPECT_TRUE(screen.Painted().IsEmpty()) << "a step only moves the outline";
  }
  const std::uint64_t placed = LayoutCounters().Placed;
  screen.ResetPainted();
  Backend->MouseUp({start.X + 5 * kSteps, start.Y + 5 * kSteps});
  Run();
  screen.PaintAndCompose();
  EXPECT_FALSE(frame->Dragging());
  EXPECT_LE(LayoutCounters().Placed - placed, static_cast<std::uint64_t>(kSelected));
  // Every selected control moved by the offset; the others stayed.
  plat::TRegion allowed;
  const plat::TPoint origin = selected[0]->Parent()->ClientToScreen({0, 0});
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const plat::TRect moved = before[i].Offset(5 * kSteps, 5 * kSteps);
    EXPECT_EQ(moved, selected[i]->BoundsRect()) << "selected control " << i;
    allowed.Union(before[i].Inflate(kFrameMargin, kFrameMargin).Offset(origin.X, origin.Y));
    allowed.Union(moved.Inflate(kFrameMargin, kFrameMargin).Offset(origin.X, origin.Y));
  }
  for (std::size_t i = 0; i < entities.size(); ++i) {
    if (i % 10 == 0) continue;
    EXPECT_EQ(others[i], dynamic_cast<plat::TControl*>(entities[i]->GetControl())->BoundsRect())
        << "entity " << i;
  }
  EXPECT_FALSE(screen.Painted().IsEmpty());
  plat::TRegion outside = screen.Painted();
  for (const plat::TRect& r : allowed.Rects()) outside.Subtract(r);
  EXPECT_TRUE(outside.IsEmpty()) << "repainted outside the moved controls: "
                                 << outside.Box().Left << "," << outside.Box().Top << " "
                                 << outside.Box().Width() << "x" << outside.Box().Height();
  SizeEditors().Clear();
  Session()->SetEditMode(false);
  test::CloseFormsAfter(Session(), 0);
}

}  // namespace
}  // namespace kr
