// Design-time sizing frames: eight squares around each selected control, in a window of their
// own, through which the designer moves and resizes the control with the mouse or the arrow
// keys, snapped to the design grid and kept at least at the control's preferred size. All frames
// of the selection live in one list of the program. The frame selector is the rubber band with
// which a selection is drawn.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/containers/obj_list.h"
#include "foundation/containers/signals.h"
#include "platform/gui/custom_control.h"
#include "platform/gui/timers.h"
#include "ui/controls/cursor.h"

namespace kr {

class TKRCustomPanel;

// Edge bits of interactive moving and sizing; 15 moves, 5 and 10 move along one axis.
constexpr std::uint8_t edLeft = 1;
constexpr std::uint8_t edTop = 2;
constexpr std::uint8_t edRight = 4;
constexpr std::uint8_t edBottom = 8;
constexpr std::uint8_t edMove = 15;

class TSizeEditor : public plat::TCustomControl {
 public:
  TSizeEditor();
  // Ends a running drag, clears the control's link to the frame and leaves the list.
  ~TSizeEditor() override;

  plat::TControl* Target() const { return FTarget; }
  void SetTarget(plat::TControl* target);
  std::uint8_t SizingEdges() const { return FSizingEdges; }
  void SetSizingEdges(std::uint8_t edges);
  std::uint8_t MovingEdges = 15;
  bool Primary() const { return FPrimary; }

  // Edges that the handle (1-8 clockwise from the top-left corner, 0 none) moves.
  std::uint8_t HandleEdges(int handle) const;
  // Starts a mouse drag with the edge code from a point of the frame's client area; nothing
  // while a drag runs.
  void BeginDrag(std::uint8_t edges, plat::TPoint point);
  void EndDrag();
  bool Dragging() const { return FDrag != nullptr; }
  // The edges the running mouse drag moves; 0 when none runs.
  std::uint8_t DragEdges() const;
  // The arrow keys move or size every frame of the list; the key is cleared when taken.
  void HandleKey(std::uint16_t& key, plat::TShiftState shift);
  // Places the frame around its target again.
  void Place();

 protected:
  void Paint() override;
  void Resize() override;
  void WndProc(plat::TMessage& message) override;
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  // A target being freed is dropped.
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  struct TDrag;
  void LayoutHandles();
  int HandleAt(plat::TPoint point) const;
  void Follow();
  void DragTo(plat::TPoint point, bool snap);
  // Ends a running drag; the bounds are applied only when asked.
  void StopDrag(bool apply);
  // Moves this frame's control to the bounds and the other frames' controls of the selection by
  // the same offset, each exactly once.
  void MoveSelectionTo(const plat::TRect& bounds);
  // Erases the outline on the screen and draws the rectangle (the target parent's coordinates)
  // instead; nullptr only erases.
  void ShowOutline(const plat::TRect* rect);
  plat::TRect FHandles[9];
  plat::TControl* FTarget = nullptr;
  std::int32_t FHandleSize = 8;
  bool FPrimary = false;
  std::unique_ptr<TDrag> FDrag;
  std::unique_ptr<TKRCursor> FCursor;
  std::unique_ptr<plat::TTimer> FTimer;
  plat::TRect FLastScreenRect;
  std::uint8_t FSizingEdges = 15;
};

// The frames of the selection; owns them.
class TSizeEditorList : public TObjList {
 public:
  TSizeEditorList();
  ~TSizeEditorList() override;
  TSizeEditor* GetEditor(int index) const;
  // Moves the given edges of every frame's target by (dx, dy), kept at least at its preferred
  // size.
  void MoveBy(std::int32_t dx, std::int32_t dy, std::uint8_t edges);
  // Emitted on every insertion or removal with the frame (parameter: the list action).
  TSignal& SelectionSignal() { return *FSelectionSignal; }
  // Emitted before a mouse drag's final bounds are applied.
  TSignal& ApplySignal() { return *FApplySignal; }

 protected:
  // Fires the selection signal for every frame that enters or leaves the list.
  void Notify(void* ptr, plat::TListNotification action) override;

 private:
  bool FClosing = false;  // the list is being destroyed: nobody is told any more
  std::unique_ptr<TSignal> FSelectionSignal;
  std::unique_ptr<TSignal> FApplySignal;
};

// The program's selection.
TSizeEditorList& SizeEditors();

// The rubber band of a frame selection, in the control's client coordinates.
struct TFrameSelector {
  plat::TPoint Start;
  plat::TPoint Current;
  plat::TRect GetRect() const { return {Start.X, Start.Y, Current.X, Current.Y}; }
};

}  // namespace kr
