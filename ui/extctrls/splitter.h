// The splitter and the progress bar.
//
// A splitter (TKRSpacer) sits between two items of a weighted linear layout. Skinned, it is a
// movable bar: dragging it with the left button moves the border between its two neighbours,
// at once or, with the outline-drag setting, as an outline that is placed on release. Plain, it
// is a fixed separator line that ignores the mouse. Its position is the share of the item
// before it in the sum of the two neighbours' size hints along the layout's axis, in hundredths
// of a percent (0..10000); stored forms keep this number.
//
// A progress bar (TKRProgressBar) shows Position against Max as a bar, with the percentage or
// the position as its text (black on the empty part, white on the bar), or a block swinging
// back and forth as Position steps; vertical bars grow from the bottom.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/controls/image_panel.h"
#include "ui/controls/panel.h"

namespace kr {

class TKRSpacer : public TKRCustomPanel {
 public:
  // A plain separator line (not skinned).
  explicit TKRSpacer(plat::TComponent* owner = nullptr);
  ~TKRSpacer() override;

  bool Skinned() const { return FSkinned; }
  // On: a movable splitter in the splitter skin; off: a fixed separator line.
  void SetSkinned(bool value);

  // 0 for the first item of the layout, 10000 for the last; 5000 when both neighbours have
  // the size hint 0. Outside a layout: "Не в лайауте!".
  std::int32_t GetPosition();
  // Sets the percentage value / 100.
  void SetPosition(std::int32_t value);
  // Gives the item before the hint round(x * 100) and the item after round((100 - x) * 100)
  // along the axis and recomputes the layout; nothing for the first or last item, x is kept
  // inside 0..100. Outside a layout: "Не в лайауте!".
  void SetPercent(double value);

  // A drag with the left button is running.
  bool Dragging() const { return FDragging; }
  // The outline shown while dragging with the outline-drag setting; nullptr otherwise.
  TKRPanel* OutlinePanel() const { return FOutline; }

  // Applies the orientation of its layout and shows the splitter only between visible items.
  void LayoutChanged() override;

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  // Ends a drag at the release point, or where it stands when the capture is lost.
  void WndProc(plat::TMessage& message) override;

 private:
  // The look of the Skinned value and the orientation of the layout it is in.
  void ApplyLook();
  void ApplyOrientation();
  // Gives the neighbours the sizes of the drag's offset and recomputes the layout.
  void ResizeNeighbours(plat::TPoint screen);
  // Ends a running drag; with the outline, applies the offset of the last point once.
  void EndDrag(bool apply, plat::TPoint screen);
  void FreeOutline();

  bool FSkinned = false;
  bool FDragging = false;
  plat::TPoint FPressPoint;     // screen
  plat::TPoint FLastPoint;      // screen, the last point of the drag
  plat::TSize FBeforeSize;      // the items before and after the splitter at the press
  plat::TSize FAfterSize;
  TKRPanel* FOutline = nullptr;  // owned by the splitter as a component
};

// Text kinds of a progress bar.
constexpr std::uint8_t ptkNone = 0;
constexpr std::uint8_t ptkPercent = 1;
constexpr std::uint8_t ptkPosition = 2;
constexpr std::uint8_t ptkMovingBlock = 3;  // no text; a swinging block instead of a bar

class TKRProgressBar : public TKRCustomImagePanel {
 public:
  // 23 high, Position 0 of Max 10, percentage text, horizontal, bar colour $E06828.
  explicit TKRProgressBar(plat::TComponent* owner = nullptr);

  std::int32_t Position() const { return FPosition; }
  void SetPosition(std::int32_t value);
  std::int32_t Max() const { return FMax; }
  void SetMax(std::int32_t value);
  std::uint8_t TextKind() const { return FTextKind; }
  void SetTextKind(std::uint8_t value);
  bool Vertical() const { return FVertical; }
  // Swaps width and height, the layout hints and the size policies.
  void SetVertical(bool value);
  plat::TColor BarColor() const { return FBarColor; }
  void SetBarColor(plat::TColor value);

  // The part of the content rectangle that the bar (or the moving block) covers.
  plat::TRect GetBarRect();

  void PaintFrame(plat::TCanvas& canvas) override;

 private:
  // Sets the text of the text kind and repaints at once.
  void UpdateBar();

  std::int32_t FPosition = 0;
  std::int32_t FMax = 10;
  std::uint8_t FTextKind = ptkPercent;
  bool FVertical = false;
  plat::TColor FBarColor = 0xE06828;
};

}  // namespace kr
