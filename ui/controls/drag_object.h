// Dragging between the library's controls. A control whose layout properties hand out drag data
// on a left press starts a drag object: a topmost window of the screen that takes the mouse
// capture, shows the drag image at the mouse, and talks to the window under the mouse through
// three messages (WParam the drag data, LParam the screen point, x low and y high, signed):
//   WM_KR_DRAGSTART (1125)  the drag starts            answer ignored
//   WM_KR_DRAGOVER  (1126)  the mouse moved             above 0: a drop there is accepted
//   WM_KR_DROP      (1127)  the left button went up     answer ignored
// Each goes, synchronously, only to the window under the mouse and only when that window is one
// of this thread's; a point over no window of the screen (another program's) gets nothing and
// "over" counts as refused. The screen composes windows, so nothing under the drag image needs
// saving: taking the window off the screen leaves the picture as it was.
//
// Esc and a loss of the capture end the drag without a drop. The drag object always frees
// itself: at once when no drag is detected, otherwise when the drag ends.
#pragma once

#include <memory>

#include "platform/gui/bitmap.h"
#include "platform/gui/custom_control.h"
#include "platform/object.h"

namespace kr {

using plat::TObject;

class TKRDragObject : public plat::TCustomControl {
 public:
  // The window's colour after an accepted and after a refused "over".
  static constexpr plat::TColor kAcceptColor = 0xFF8000;
  static constexpr plat::TColor kRejectColor = 0x0000FF;
  // The side of the default drag image.
  static constexpr std::int32_t kDefaultImageSize = 100;

  TKRDragObject();
  ~TKRDragObject() override;

  // Takes the image (the old one freed); the drag rectangle takes its size. nullptr leaves the
  // drag without an image until another is set.
  void SetImage(std::unique_ptr<plat::TBitmap> image);
  const plat::TBitmap* Image() const { return FImage.get(); }

  // Starts the drag from the mouse position with the left button down: when the mouse does not
  // leave the drag-detection square before the release (or a key), the object frees itself and
  // sends nothing. Otherwise it goes on the screen at the mouse, takes the capture and the keys,
  // sends "start", runs the first move step and hides the cursor; the drag goes on in the mouse
  // messages of the loop.
  void Run(TObject* data);
  // Ends the drag at the last mouse position: the image leaves the screen, the capture and the
  // cursor come back, "drop" is sent there, and the object frees itself.
  void Drop();
  // Ends the drag without a drop (Esc, capture lost) and frees the object.
  void Cancel();

  TObject* Data() const { return FData; }
  // The screen point of the drag rectangle's top-left corner (it follows the mouse).
  plat::TPoint ImagePos() const { return FImagePos; }
  // The last screen position of the mouse.
  plat::TPoint CursorPos() const { return FCursorPos; }
  // The answer to the last "over".
  bool Accepted() const { return FAccepted; }
  bool Dragging() const { return FDragging; }

  // The drag running now; nullptr when none.
  static TKRDragObject* Current();

  void WndProc(plat::TMessage& message) override;

 protected:
  // The image, framed in the accept or reject colour.
  void Paint() override;

 private:
  void MoveStep();
  // Takes the drag off the screen and gives back capture, keys and cursor.
  void Finish();
  // Sends a drag message to the window under the point; 0 when none of this thread is there.
  plat::LRESULT SendToWindowAt(std::uint32_t msg, plat::TPoint screenPoint);

  TObject* FData = nullptr;
  plat::TPoint FImagePos;
  plat::TPoint FCursorPos;
  std::unique_ptr<plat::TBitmap> FImage;
  plat::TCursor FSavedCursor = plat::crDefault;
  plat::TCursor FSavedShownCursor = plat::crArrow;
  plat::TWinControl* FSavedKeyCapture = nullptr;
  bool FAccepted = false;
  bool FDragging = false;
  bool FFinishing = false;
};

// Starts a drag with the data and an image (a 100 x 100 black one when none is given): a new
// drag object with the image runs. True when the drag runs on after its start (false also when
// a receiver of "start" or of the first "over" already ended it); a null data or a drag already
// running starts none (the image is freed).
bool StartPanelDrag(TObject* data, std::unique_ptr<plat::TBitmap> image = nullptr);
// The same with the image the layout properties hand out (owned by the drag from here on): a
// bitmap of the image library shows its current frame; any other object is freed and the
// default image shown.
bool StartPanelDrag(TObject* data, TObject* image);

}  // namespace kr
