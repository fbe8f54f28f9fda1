// Panels on the headless back end: a top-level host panel on the screen, a skin whose tools
// record every painting call (and paint plain colours, so pixels are known), and a panel class
// that counts what the base calls on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/controls/panel.h"
#include "ui/ui_fixture.h"

// The model half's own names, apart from those of the other panel tests.
namespace kr::test::panel_model {

// One painting call of a tool, with the colours it was given and whether a canvas was bound.
struct TToolCall {
  std::string What;  // "background" or "frame"
  std::uint8_t Kind = 0;
  plat::TRect Rect;
  TDrawState State = 0;
  plat::TColor FrameColor = 0, GapColor = 0, BackColor = 0, ParentColor = 0;
  TFrameStyle Style = fsSolid;
  std::int32_t Width = 0;
  TSkinBoxSides Sides = 0;
  bool Bound = false;
};

inline std::vector<TToolCall>& ToolCalls() {
  static std::vector<TToolCall> calls;
  return calls;
}

// Fills the background with BackColor and draws solid sides in FrameColor; the inner rectangle
// is the rectangle less the width on every side in the set.
class TRecordingTool : public TSkinToolCustom {
 public:
  explicit TRecordingTool(std::uint8_t kind) : Kind(kind) {}

  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override {
    ToolCalls().push_back(Record("frame", rect, state, style, width, sides));
    if (!Canvas() || width < 1) return;
    Canvas()->Brush = plat::TBrush{FrameColor, plat::bsSolid};
    if (sides & fsLeft) Canvas()->FillRect({rect.Left, rect.Top, rect.Left + width, rect.Bottom});
    if (sides & fsTop) Canvas()->FillRect({rect.Left, rect.Top, rect.Right, rect.Top + width});
    if (sides & fsRight) {
      Canvas()->FillRect({rect.Right - width, rect.Top, rect.Right, rect.Bottom});
    }
    if (sides & fsBottom) {
      Canvas()->FillRect({rect.Left, rect.Bottom - width, rect.Right, rect.Bottom});
    }
  }
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override {
    inner = rect;
    if (sides & fsLeft) inner.Left += width;
    if (sides & fsTop) inner.Top += width;
    if (sides & fsRight) inner.Right -= width;
    if (sides & fsBottom) inner.Bottom -= width;
  }
  void PaintBackground(const plat::TRect& rect, TDrawState state) override {
    ToolCalls().push_back(Record("background", rect, state, fsSolid, 0, 0));
    if (!Canvas()) return;
    Canvas()->Brush = plat::TBrush{BackColor, plat::bsSolid};
    Canvas()->FillRect(rect);
  }

 private:
  TToolCall Record(const char* what, const plat::TRect& rect, TDrawState state, TFrameStyle style,
                   std::int32_t width, TSkinBoxSides sides) const {
    return TToolCall{what,       Kind,     rect,      state, FrameColor, GapColor,
                     BackColor,  ParentColor, style, width, sides,      Canvas() != nullptr};
  }
  std::uint8_t Kind;
};

class TRecordingSkin : public TSkinCustom {
 public:
  TRecordingSkin() {
    for (std::uint8_t kind = 0; kind <= TSkinManager::MaxKind(); ++kind) {
      SetTool(kind, std::make_unique<TRecordingTool>(kind));
    }
  }
  std::string GetSkinName() const override { return "Recording"; }
};

// A panel that counts the base's calls of its virtual operations.
class TProbePanel : public TKRCustomPanel {
 public:
  using TKRCustomPanel::TKRCustomPanel;

  void Invalidate() override {
    ++Invalidates;
    TKRCustomPanel::Invalidate();
  }
  void AlignControls(plat::TControl* control, plat::TRect& rect) override {
    ++Aligns;
    TKRCustomPanel::AlignControls(control, rect);
  }
  void OptionsChanged(TPanelOptions changed) override {
    OptionChanges.push_back(changed);
    TKRCustomPanel::OptionsChanged(changed);
  }
  void StateChanged(TPanelState changed) override {
    StateChanges.push_back(changed);
    States.push_back(State());
  }
  void DrawStateChanged(TDrawState changed) override {
    DrawStateChanges.push_back(changed);
    TKRCustomPanel::DrawStateChanged(changed);
  }
  void LayoutChanged() override { ++LayoutChanges; }
  void DesignModeChanged() override {
    ++DesignModeChanges;
    TKRCustomPanel::DesignModeChanged();
  }
  void DownButtonChanged() override {
    ++DownButtonChanges;
    TKRCustomPanel::DownButtonChanged();
  }
  using TKRCustomPanel::Paint;

  int Invalidates = 0;
  int Aligns = 0;
  int LayoutChanges = 0;
  int DesignModeChanges = 0;
  int DownButtonChanges = 0;
  std::vector<TPanelOptions> OptionChanges;
  std::vector<TPanelState> StateChanges;
  std::vector<TPanelState> States;  // the state after each change
  std::vector<TDrawState> DrawStateChanges;
};

// A panel that counts its paints.
class TPaintCountPanel : public TKRCustomPanel {
 public:
  using TKRCustomPanel::TKRCustomPanel;
  int Paints = 0;
  plat::TRect LastRegionBox;

 protected:
  void Paint() override {
    ++Paints;
    TKRCustomPanel::Paint();
    LastRegionBox = GetRegionBox();
  }
};

class PanelTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ToolCalls().clear();
    FormerSkin = SkinManager().GetCurrentName();
    SkinManager().SetSkin(std::make_unique<TRecordingSkin>());
    Host = std::make_unique<TKRCustomPanel>();
    Host->SetBounds(0, 0, 200, 150);
    Host->SetColor(plat::clWhite);
    Host->ShowOnScreen();
  }
  void TearDown() override {
    Host.reset();
    SetDesignMode(false);
    if (!FormerSkin.empty()) SkinManager().SelectSkin(FormerSkin);
    UiTest::TearDown();
  }

  // A new panel of the class on a parent (the host when none is given), owned by the parent.
  template <class T = TKRCustomPanel>
  T* Add(plat::TWinControl* parent = nullptr, plat::TRect bounds = {10, 10, 50, 50}) {
    auto* panel = new T();
    panel->SetParent(parent ? parent : Host.get());
    panel->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    return panel;
  }

  std::unique_ptr<TKRCustomPanel> Host;
  std::string FormerSkin;
};

}  // namespace kr::test::panel_model
