/*
 * Runs a mouse drag between controls as a window that follows the pointer. StartPanelDrag creates
 * the object and calls Run, which waits for the drag to be detected and takes the mouse and the
 * keys; from then on WndProc drives MoveStep, Drop and Cancel. A global pointer marks the running
 * drag, and StartPanelDrag refuses to start another beside it. Drop and Cancel both go through
 * Finish, which restores the input state before the object is freed. Receivers can end the drag
 * from inside a sent message, so Run and MoveStep check that the object still exists before they
 * go on.
 */
#include "ui/controls/drag_object.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/application.h"
#include "platform/gui/canvas.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"
#include "platform/gui/window_from_point.h"
#include "ui/controls/panel.h"
#include "ui/images/kr_bitmap.h"

namespace kr {

namespace {

// The frame that shows the accept state around the image.
constexpr std::int32_t kStateFrameWidth = 2;

// Does not own the drag. Run sets it once a drag is detected; Finish and the destructor clear it.
TKRDragObject* gCurrentDrag = nullptr;

std::unique_ptr<plat::TBitmap> DefaultDragImage() {
  auto image = std::make_unique<plat::TBitmap>(TKRDragObject::kDefaultImageSize,
                                               TKRDragObject::kDefaultImageSize, plat::pf32bit);
  image->Canvas().Brush = plat::TBrush{plat::clBlack, plat::bsSolid};
  image->Canvas().FillRect({0, 0, image->Width(), image->Height()});
  return image;
}

// The current frame of a library bitmap as a window-layer bitmap (premultiplied, opaque when the
// picture has no alpha); nullptr for an empty picture.
std::unique_ptr<plat::TBitmap> FrameToBitmap(TKRBitmap& source) {
  if (source.Width() < 1 || source.Height() < 1 || source.FrameCount() < 1) return nullptr;
  // CurrentFrame may lie outside the frames: with three of them, -1 becomes 0 and 5 becomes 2.
  const std::int32_t frame = std::clamp(source.CurrentFrame, 0, source.FrameCount() - 1);
  const std::uint8_t* pixels = source.FramePtr(frame);
  const std::int64_t rowSize = source.RowSize();
  auto image = std::make_unique<plat::TBitmap>(source.Width(), source.Height(), plat::pf32bit);
  const bool alpha = source.HasAlpha();
  for (std::int32_t y = 0; y < source.Height(); ++y) {
    const std::uint8_t* from = pixels + rowSize * y;
    std::uint8_t* to = image->ScanLine(y);
    for (std::int32_t x = 0; x < source.Width(); ++x, from += 4, to += 4) {
      const std::uint8_t a = alpha ? from[3] : 255;
      // Scales each colour by its alpha, rounding down: 200 at alpha 128 gives 25600 / 255 = 100.
      // Alpha 255 leaves the colour unchanged and alpha 0 makes it 0.
      for (int c = 0; c < 3; ++c) to[c] = static_cast<std::uint8_t>(from[c] * a / 255);
      to[3] = a;
    }
  }
  return image;
}

}  // namespace

TKRDragObject::TKRDragObject() {
  // Run takes the capture itself and WndProc works on the raw messages, so the control's own
  // capture and click handling is switched off.
  SetControlStyle(ControlStyle() & ~(plat::csCaptureMouse | plat::csClickEvents |
                                     plat::csDoubleClicks));
  SetColor(kRejectColor);
}

TKRDragObject::~TKRDragObject() {
  // Covers an object deleted in the middle of a drag. After Drop or Cancel the flag is already
  // false and nothing is undone twice.
  if (FDragging) Finish();
  if (gCurrentDrag == this) gCurrentDrag = nullptr;
}

TKRDragObject* TKRDragObject::Current() { return gCurrentDrag; }

void TKRDragObject::SetImage(std::unique_ptr<plat::TBitmap> image) {
  FImage = std::move(image);
  if (FImage) SetBounds(Left(), Top(), FImage->Width(), FImage->Height());
  Invalidate();
}

void TKRDragObject::Run(TObject* data) {
  auto& app = plat::Application();
  FCursorPos = plat::GetCursorPos();
  FImagePos = FCursorPos;
  // Without a drag the object deletes itself here, so it must come from new and the caller must
  // not use its pointer after Run.
  if (!app.Input().DragDetect(this, FCursorPos)) {
    delete this;
    return;
  }
  // The pointer and the flag are set before any message is sent, so a receiver can find the drag
  // through Current() and end it; Drop and Cancel do nothing while FDragging is false.
  gCurrentDrag = this;
  FDragging = true;
  // The detection may have taken moves: the drag starts where the mouse left the square.
  FCursorPos = plat::GetCursorPos();
  FImagePos = FCursorPos;
  SetBounds(FImagePos.X, FImagePos.Y, Width(), Height());
  ShowOnScreen(true);
  SetMouseCapture(true);
  FSavedKeyCapture = app.Input().KeyCapture();
  app.Input().SetKeyCapture(this);
  FData = data;
  // A receiver may end the drag, which frees this object; its handle then leads nowhere.
  const plat::HWND handle = Handle();
  SendToWindowAt(WM_KR_DRAGSTART, FCursorPos);
  // Compares only the local handle and the pointer value and reads no member, so the test also
  // works when the object has been freed.
  if (plat::FindControl(handle) != this) return;
  MoveStep();
  if (plat::FindControl(handle) != this) return;
  // Read after the first messages, so a cursor set by one of their receivers is the one that
  // Finish puts back.
  FSavedCursor = app.Screen().Cursor();
  FSavedShownCursor = app.Screen().ShownCursor();
  app.Screen().SetCursor(plat::crNone);
}

void TKRDragObject::MoveStep() {
  const plat::TPoint pos = plat::GetCursorPos();
  FCursorPos = pos;
  const plat::HWND handle = Handle();
  // The answer goes into a local first, because the member may no longer exist when the call
  // returns.
  const bool accepted = SendToWindowAt(WM_KR_DRAGOVER, pos) > 0;
  if (plat::FindControl(handle) != this) return;  // the receiver ended the drag
  FAccepted = accepted;
  SetColor(FAccepted ? kAcceptColor : kRejectColor);
  // The receiver is asked on every step, even when the mouse has not moved since the last one;
  // only the window's move is skipped then.
  if (pos != FImagePos) {
    FImagePos = pos;
    SetBounds(pos.X, pos.Y, Width(), Height());
  }
}

void TKRDragObject::Finish() {
  // Giving up the capture below can bring WM_CAPTURECHANGED back to this object. FFinishing keeps
  // that message from cancelling, and so freeing, the drag halfway through.
  if (!FDragging || FFinishing) return;
  FFinishing = true;
  auto& app = plat::Application();
  if (app.Initialized()) {
    RemoveFromScreen();
    // The keys go back only if the drag still holds them; a control that has taken them since
    // keeps them.
    if (app.Input().KeyCapture() == this) app.Input().SetKeyCapture(FSavedKeyCapture);
    if (MouseCapture()) SetMouseCapture(false);
    app.Screen().SetCursor(FSavedCursor);
    app.Screen().ShowCursorKind(FSavedShownCursor);
  }
  FDragging = false;
  FFinishing = false;
  if (gCurrentDrag == this) gCurrentDrag = nullptr;
}

void TKRDragObject::Drop() {
  if (!FDragging) return;
  // Freed whatever the drop's receiver does, also when it raises.
  std::unique_ptr<TKRDragObject> self(this);
  // Comes before the drop message, so the receiver sees no running drag: it may start a new one,
  // and a Drop or Cancel called on this object returns without freeing it a second time.
  Finish();
  SendToWindowAt(WM_KR_DROP, FCursorPos);
}

void TKRDragObject::Cancel() {
  if (!FDragging) return;
  std::unique_ptr<TKRDragObject> self(this);
  Finish();
}

plat::LRESULT TKRDragObject::SendToWindowAt(std::uint32_t msg, plat::TPoint screenPoint) {
  const plat::HWND target = plat::WindowFromPoint(screenPoint);
  // WParam carries a plain object pointer and the send is synchronous, so only windows of this
  // thread are addressed. The 0 returned otherwise counts as a refusal in MoveStep.
  if (target == 0 || !plat::IsWindowOfCallingThread(target)) return 0;
  return plat::SendMessage(target, msg, reinterpret_cast<plat::WPARAM>(FData),
                           plat::PointToLParam(screenPoint));
}

void TKRDragObject::WndProc(plat::TMessage& message) {
  switch (message.Msg) {
    case plat::WM_NCHITTEST:
      // The image is not a drop target: the window under it is.
      message.Result = plat::HTTRANSPARENT;
      return;
    case plat::WM_MOUSEMOVE:
      if (FDragging) MoveStep();
      return;
    case plat::WM_LBUTTONUP:
      if (!FDragging) return;
      FCursorPos = plat::GetCursorPos();  // the release may come without a move to its point
      Drop();  // frees the object: nothing may follow
      return;
    case plat::WM_KEYDOWN:
    case plat::WM_SYSKEYDOWN:
      if (FDragging && message.WParam == plat::VK_ESCAPE) Cancel();
      return;
    case plat::WM_CAPTURECHANGED:
      // Another window took the mouse: the release will not come here.
      if (FDragging && !FFinishing) Cancel();
      return;
    default:
      // The remaining mouse and key messages are swallowed, so the base class does not act on them
      // during a drag.
      if (message.Msg >= plat::WM_MOUSEFIRST && message.Msg <= plat::WM_MOUSELAST) return;
      if (message.Msg >= plat::WM_KEYDOWN && message.Msg <= plat::WM_SYSCHAR) return;
      TCustomControl::WndProc(message);
  }
}

void TKRDragObject::Paint() {
  plat::TCanvas& canvas = Canvas();
  const plat::TRect all = GetClientRect();
  if (FImage) canvas.Draw(0, 0, *FImage);
  canvas.Brush = plat::TBrush{Color(), plat::bsSolid};
  // The frame is drawn over the image and never gets wider than the window: a side of 1 gives
  // width 1. At 100 x 100 the right strip runs from 98 to 100.
  const std::int32_t w = std::min(kStateFrameWidth, std::min(all.Width(), all.Height()));
  canvas.FillRect({all.Left, all.Top, all.Right, all.Top + w});
  canvas.FillRect({all.Left, all.Bottom - w, all.Right, all.Bottom});
  canvas.FillRect({all.Left, all.Top, all.Left + w, all.Bottom});
  canvas.FillRect({all.Right - w, all.Top, all.Right, all.Bottom});
}

bool StartPanelDrag(TObject* data, std::unique_ptr<plat::TBitmap> image) {
  if (!data || TKRDragObject::Current()) return false;
  if (!image) image = DefaultDragImage();
  auto* drag = new TKRDragObject();
  drag->SetImage(std::move(image));
  drag->Run(data);  // frees the object when no drag is detected
  // The object may already be freed, so the answer comes from the global pointer and not from
  // drag.
  return TKRDragObject::Current() != nullptr;
}

bool StartPanelDrag(TObject* data, TObject* image) {
  // Frees the handed-in object on return in every case. FrameToBitmap copies the pixels, so the
  // drag does not depend on it.
  std::unique_ptr<TObject> owned(image);
  std::unique_ptr<plat::TBitmap> bitmap;
  if (auto* picture = dynamic_cast<TKRBitmap*>(image)) bitmap = FrameToBitmap(*picture);
  return StartPanelDrag(data, std::move(bitmap));
}

}  // namespace kr
