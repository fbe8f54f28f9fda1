// Sizing frames and named cursors on the headless screen: a top-level panel with a framed parent
// panel inside, probe panels that record what the frames and cursors tell them, and the steps
// of a mouse drag.
#pragma once

#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "ui/controls/panel.h"
#include "ui_fixture.h"

namespace kr::plat {

static inline void PrintTo(const TRect& r, std::ostream* os) {
  *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}
static inline void PrintTo(const TPoint& p, std::ostream* os) {
  *os << "(" << p.X << ", " << p.Y << ")";
}

}  // namespace kr::plat

namespace kr::test {

class TProbePanel : public TKRCustomPanel {
 public:
  int CursorChanges = 0;
  int SetCursorMessages = 0;
  std::vector<TPanelState> States;  // the state after each change

  void CursorChanged() override { ++CursorChanges; }
  void StateChanged(TPanelState changed) override { States.push_back(State()); }
  void WndProc(plat::TMessage& message) override {
    if (message.Msg == plat::WM_SETCURSOR) ++SetCursorMessages;
    TKRCustomPanel::WndProc(message);
  }
};

class SizerTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Host = std::make_unique<TProbePanel>();
    Host->SetBounds(0, 0, 200, 150);
    Host->ShowOnScreen();
    Parent = new TProbePanel;
    Parent->SetParent(Host.get());
    Parent->SetFrameWidth(3);
    Parent->SetBounds(10, 10, 180, 130);
  }
  void TearDown() override {
    SizeEditors().Clear();
    Host.reset();
    UiTest::TearDown();
  }

  // A selectable control in the parent panel, its preferred size raised by constraints.
  TProbePanel* AddControl(const plat::TRect& bounds, std::int32_t minWidth = 0,
                          std::int32_t minHeight = 0) {
    auto* control = new TProbePanel;
    control->SetParent(Parent);
    control->SetOption(3, true);  // poDesignSelectable
    control->SetConstraints({minWidth, minHeight, 0, 0});
    control->SetBoundsRect(bounds);
    return control;
  }
  // A control that is no panel in the parent panel, with a frame in the selection.
  std::pair<plat::TCustomControl*, TSizeEditor*> AddFramedPlainControl(const plat::TRect& bounds) {
    auto* control = new plat::TCustomControl;
    control->SetParent(Parent);
    control->SetBoundsRect(bounds);
    auto* frame = new TSizeEditor;
    frame->SetParent(Host.get());
    frame->SetTarget(control);
    SizeEditors().Add(frame);
    App().ProcessMessages();
    return {control, frame};
  }
  TSizeEditor* Select(TKRCustomPanel* control, bool clearSelection = true) {
    AttachSizeEditor(control, clearSelection);
    App().ProcessMessages();
    return control->SizeEditor();
  }
  // The parent's content origin (its client coordinates): the snapping grid starts there.
  plat::TPoint GridOrigin() { return Parent->GetContentRect().TopLeft(); }

  void MoveMouse(plat::TPoint screen) {
    Backend->MouseMove(screen);
    App().ProcessMessages();
  }
  void Release(plat::TPoint screen) {
    Backend->MouseUp(screen);
    App().ProcessMessages();
  }
  // Presses on a point of the frame and moves far enough for the drag detection, all queued
  // before the loop runs (the detection waits for the input that follows the press).
  void PressAndDetect(TSizeEditor* frame, plat::TPoint client, plat::TPoint firstMove) {
    const plat::TPoint p = frame->ClientToScreen(client);
    Backend->MouseDown(p);
    Backend->MouseMove({p.X + firstMove.X, p.Y + firstMove.Y});
    App().ProcessMessages();
  }
  void HoldAlt(bool down) {
    if (down) {
      Backend->KeyDown(plat::VK_MENU);
    } else {
      Backend->KeyUp(plat::VK_MENU);
    }
    App().ProcessMessages();
  }

  std::unique_ptr<TProbePanel> Host;
  TProbePanel* Parent = nullptr;
};

}  // namespace kr::test
