// Self-drawn scroll bars, the scroll panel that every scrolling control of the library builds
// on, and the scroll box.
//
// A scroll bar keeps a total, a page size and a position (always within 0..total - page size),
// lays out two arrow buttons and a thumb, repeats line and page steps while held (the second
// step after 400 ms, then every 50 ms), turns a thumb drag into positions, and announces every
// change as a scroll event with a scroll code.
//
// A scroll panel holds a client panel, whose input it takes as its own, and two scroll bars; it
// paints its content through a hook, scrolls by the wheel and by scroll messages, and runs its
// recalculation once per burst of requests through a posted message (or a repaint unlock).
// A scroll box scrolls one inner panel of ordinary child controls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/gui/timers.h"
#include "ui/controls/button.h"
#include "ui/controls/panel.h"

namespace kr {

class TKRLayout;

// The scroll codes (the values of the scroll messages' codes).
using TScrollCode = std::uint8_t;
constexpr TScrollCode scLineUp = 0;
constexpr TScrollCode scLineDown = 1;
constexpr TScrollCode scPageUp = 2;
constexpr TScrollCode scPageDown = 3;
constexpr TScrollCode scPosition = 4;
constexpr TScrollCode scTrack = 5;
constexpr TScrollCode scTop = 6;
constexpr TScrollCode scBottom = 7;
constexpr TScrollCode scEndScroll = 8;

// Orientation of a scroll bar.
constexpr std::uint8_t sbVertical = 0;
constexpr std::uint8_t sbHorizontal = 1;

// A scroll panel's deferred recalculation (posted with word parameter 1).
constexpr std::uint32_t WM_KR_RECALCULATE = 0x0400 + 2;

// Repeat delays of a held arrow button or track.
constexpr std::uint32_t kScrollRepeatFirstDelay = 400;
constexpr std::uint32_t kScrollRepeatInterval = 50;
// The shortest thumb; a track of 9 pixels or less shows none.
constexpr std::int32_t kScrollThumbMinLength = 10;

using TKRScrollEvent =
    std::function<void(TObject* sender, TScrollCode code, std::int32_t& newPosition)>;
using TKRScrollStepEvent = std::function<void(TObject* sender, std::int32_t& step)>;
// The wheel offered to a scroll bar: set `handled` to keep its panel from scrolling.
using TKRScrollWheelEvent =
    std::function<void(TObject* sender, std::int32_t delta, bool& handled)>;

class TKRCustomScrollBar : public TKRCustomPanel {
 public:
  // Horizontal, colour $A8A8A8, width 200, frame width 0, skin kind 8; total 100, page size 10,
  // position 0, line step 1; thickness the system's horizontal scroll bar height.
  explicit TKRCustomScrollBar(plat::TComponent* owner = nullptr);
  ~TKRCustomScrollBar() override;

  std::int32_t Total() const { return FTotal; }
  std::int32_t PageSize() const { return FPageSize; }
  std::int32_t Position() const { return FPosition; }
  // The largest position: total - page size (never negative).
  std::int32_t MaxPosition() const;
  void SetRange(std::int32_t total);
  void SetPageSize(std::int32_t size);
  // A position set from outside: DoScroll with code 4.
  void SetPosition(std::int32_t position);
  // OnScrollStep may change the step; then SetPosition(position + step).
  void ScrollBy(std::int32_t step);
  // One step of a scroll code (line, page, top, bottom; others keep the position).
  void Step(TScrollCode code);
  // Clamps the new position, runs Scroll unless it is the current one, takes the handlers'
  // answer and realigns.
  void DoScroll(TScrollCode code, std::int32_t newPosition);

  std::uint8_t Kind() const { return FKind; }
  void SetKind(std::uint8_t orientation);
  bool Horizontal() const { return FKind == sbHorizontal; }
  std::int32_t Thickness() const { return FThickness; }
  void SetThickness(std::int32_t pixels);
  std::int32_t LineStep = 1;

  TKRScrollEvent OnScroll;
  TKRScrollStepEvent OnScrollStep;
  // Asked first by a scroll panel for every wheel message it gets.
  TKRScrollWheelEvent OnWheel;
  // Runs OnWheel; true when it handled the delta.
  bool DoWheel(std::int32_t delta);

  TKRButton* BackButton() const { return FBackButton; }
  TKRButton* ForwardButton() const { return FForwardButton; }
  TKRThumbButton* Thumb() const { return FThumb; }
  // The rectangles of the last geometry run (client coordinates).
  const plat::TRect& BackRect() const { return FBackRect; }
  const plat::TRect& ForwardRect() const { return FForwardRect; }
  const plat::TRect& ThumbRect() const { return FThumbRect; }
  const plat::TRect& TrackRect() const { return FTrackRect; }
  // The code the repeat timer performs; scEndScroll at rest.
  TScrollCode RepeatCode() const { return FRepeatCode; }
  plat::TTimer* RepeatTimer() const { return FRepeatTimer.get(); }
  bool ThumbDragging() const;

  // --- Virtual operation introduced here ---
  // Fires OnScroll; handlers may change the new position.
  virtual void Scroll(TScrollCode code, std::int32_t& newPosition);

  // --- Overrides of the panel base ---
  void AlignControls(plat::TControl* control, plat::TRect& rect) override;
  plat::TSize GetMinSize() override;
  void PaintFrame(plat::TCanvas& canvas) override;
  void WndProc(plat::TMessage& message) override;
  void ShowingChanged() override;

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;

 private:
  void Realign();
  void UpdateButtonImages();
  void StartRepeat(TScrollCode code);
  void StopRepeat();
  void RepeatTimerFired();
  void ThumbMouseDown(plat::TMouseButton button);
  void ThumbDragEnded();

  std::int32_t FPageSize = 10;
  std::int32_t FPosition = 0;
  std::int32_t FDragStartPosition = 0;
  std::int32_t FTotal = 100;
  std::uint8_t FKind = sbHorizontal;
  TKRButton* FBackButton = nullptr;  // owned as child controls
  TKRButton* FForwardButton = nullptr;
  TKRThumbButton* FThumb = nullptr;
  plat::TRect FBackRect, FForwardRect, FThumbRect, FTrackRect;
  std::unique_ptr<plat::TTimer> FRepeatTimer;
  TScrollCode FRepeatCode = scEndScroll;
  std::int32_t FThickness = 0;
};

class TKRScrollBar : public TKRCustomScrollBar {
 public:
  using TKRCustomScrollBar::TKRCustomScrollBar;
};

class TKRCustomScrollPanel;

// A scroll bar of a scroll panel: its scroll events also go to the panel's Scrolled.
class TKRPanelScroll : public TKRCustomScrollBar {
 public:
  using TKRCustomScrollBar::TKRCustomScrollBar;
  void Scroll(TScrollCode code, std::int32_t& newPosition) override;
};

// The content area of a scroll panel: paints through the panel's PaintContent and hands its
// input to the panel.
class TKRScrollClientPanel : public TKRCustomPanel {
 public:
  explicit TKRScrollClientPanel(plat::TComponent* owner = nullptr);
  // Child windows are left out of the client's own painting.
  bool ClipChildren = true;
  TKRCustomScrollPanel* ScrollPanel() const;

  void WndProc(plat::TMessage& message) override;
  void PaintFrame(plat::TCanvas& canvas) override;
  // The content goes over the panel base's background.
  bool PaintsEveryPixel() override { return BackgroundFillsClient(); }
  plat::TSize GetMinSize() override;
  std::int32_t MeasureWidthSlack() override { return 0; }  // may follow any width
  void AlignControls(plat::TControl* control, plat::TRect& rect) override;

 protected:
  void Resize() override;
};

class TKRCustomScrollPanel : public TKRCustomPanel {
 public:
  // Frame fsSunken, colour $FFFFFF, tab stop; both bars hidden with total 0 and page size 0.
  explicit TKRCustomScrollPanel(plat::TComponent* owner = nullptr);
  ~TKRCustomScrollPanel() override;

  TKRScrollClientPanel* ClientPanel() const { return FClientPanel; }
  TKRPanelScroll* HorzScrollBar() const { return FHorzScrollBar; }
  TKRPanelScroll* VertScrollBar() const { return FVertScrollBar; }
  TKRLayout* InnerLayout() const { return FInnerLayout; }
  bool RecalculatePending() const { return FRecalculatePending; }

  // Asks once for a deferred Recalculate.
  void RequestRecalculate();
  // The client panel's content size with neither bar shown: the room the bars and the content
  // share, the same whichever bars show now (as the panel lays them out once they changed).
  plat::TSize BarlessClientSize();
  // Shows the bars that a content of the size (in the client panel's content coordinates)
  // needs, on the axes the control decides (a bar it does not decide is its owner's, and the
  // room that one takes while shown is not the content's). The content that fits the barless
  // client needs no bar; else the axis that does not fit gets its bar, and the other axis gets
  // one too when the room the first takes leaves it short. The answer depends on the sizes
  // alone, so the recalculation that a bar's own show or hide brings about finds the bars
  // settled. A content that changes with the bars themselves could still make them come and go:
  // after kMaxBarChanges changes in a row the bars are left as they are and an error is logged.
  // The client panel has its new size on return.
  void ShowScrollBarsFor(const plat::TSize& content, bool decideHorz = true,
                         bool decideVert = true);
  static constexpr int kMaxBarChanges = 8;
  void InvalidateClient();
  void InvalidateClientRect(const plat::TRect& rect);
  // Moves the client window's pixels inside the rectangle by (dx, dy).
  void ScrollClient(const plat::TRect& rect, std::int32_t dx, std::int32_t dy);

  // --- Virtual operations introduced here ---
  virtual void ClientAligned(plat::TControl* control) {}
  // A bar is about to move to a new position (the bar still holds the old one).
  virtual void Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) {}
  virtual void PaintContent(plat::TCanvas& canvas) {}
  virtual void ClientResized() {}
  virtual void GetClientMinSize(plat::TSize& size) { size = {0, 0}; }
  virtual void Recalculate() {}

  // --- Overrides of the panel base ---
  TKRCustomPanel* GetChildHost() override;
  void PaintBackground(plat::TCanvas& canvas) override;
  void LockRepaint(bool lock, bool invalidateAfter) override;
  void CursorChanged() override;
  void OptionsChanged(TPanelOptions changed) override;
  void WndProc(plat::TMessage& message) override;

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  // The wheel: first the vertical bar's wheel event, then the bar that can move.
  bool DoMouseWheel(plat::TShiftState shift, int wheelDelta, plat::TPoint mousePos) override;

 private:
  void ScrollMessage(TKRCustomScrollBar* bar, plat::TMessage& message);

  TKRScrollClientPanel* FClientPanel = nullptr;  // owned as child controls
  TKRLayout* FInnerLayout = nullptr;             // owned by the panel's layout
  bool FRecalculatePending = false;
  int FBarChanges = 0;  // ShowScrollBarsFor runs in a row that changed the bars
  TKRPanelScroll* FHorzScrollBar = nullptr;
  TKRPanelScroll* FVertScrollBar = nullptr;
};

class TKRScrollPanel : public TKRCustomScrollPanel {
 public:
  using TKRCustomScrollPanel::TKRCustomScrollPanel;
};

class TKRScrollBox;

// The scrolled panel of a scroll box.
class TKRScrollBoxPanel : public TKRCustomPanel {
 public:
  explicit TKRScrollBoxPanel(plat::TComponent* owner = nullptr);
  // Paints through the scroll box's PaintInnerBackground and PaintInnerFrame.
  bool CustomPaint = false;
  // Its parent's parent; nullptr without a parent.
  TKRScrollBox* GetScrollBox() const;

  void PaintBackground(plat::TCanvas& canvas) override;
  void PaintFrame(plat::TCanvas& canvas) override;
  bool PaintsEveryPixel() override { return !CustomPaint && BackgroundFillsClient(); }
  // The scroll box's client room over it, a little around: what its layout places.
  bool GetLayoutView(plat::TRect& view) override;
};

class TKRScrollBox : public TKRCustomScrollPanel {
 public:
  // Skin kind 1, ParentColor, both bars hidden; the inner panel sized by its hints.
  explicit TKRScrollBox(plat::TComponent* owner = nullptr);

  TKRScrollBoxPanel* InnerPanel() const { return FInnerPanel; }
  std::int32_t OffsetX() const { return FOffsetX; }
  std::int32_t OffsetY() const { return FOffsetY; }
  // The box has sized its content once on the screen: from then on its inner layout places only
  // what is in or near view (TKRScrollBoxPanel::GetLayoutView).
  bool PlacesInView() const { return FPlacesInView; }

  // --- Virtual operations introduced here ---
  virtual void PaintInnerBackground(plat::TCanvas& canvas) {}
  virtual void PaintInnerFrame(plat::TCanvas& canvas) {}

  void ClientAligned(plat::TControl* control) override;
  void Recalculate() override;
  void Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) override;

 private:
  // The inner panel's size by its size policies, its preferred size and the client panel's
  // room.
  plat::TSize InnerPanelSize(const plat::TSize& preferred);
  // Moves the inner panel to the scroll offsets with the size.
  void PlaceInnerPanel(const plat::TSize& size);

  TKRScrollBoxPanel* FInnerPanel = nullptr;  // owned as a child of the client panel
  bool FPlacing = false;  // the box moves its inner panel itself
  bool FPlacesInView = false;
  std::int32_t FRemeasures = 0;  // recalculations in a row asked for by a changed measure
  std::int32_t FOffsetX = 0;
  std::int32_t FOffsetY = 0;
};

}  // namespace kr
