// The process's window handles: each live window (a control's window or a utility window that
// only takes messages) has a handle under which messages reach it. Handles are never reused, so
// a message posted to a window that has gone is dropped instead of reaching another window.
#pragma once

#include <functional>

#include "platform/gui/messages.h"

namespace kr::plat {

// What a handle leads to: the window procedure of a control or of a utility window.
class TWindowTarget {
 public:
  virtual void DispatchWindowMessage(TMessage& message) = 0;

 protected:
  ~TWindowTarget() = default;
};

// Registers a target and answers its new handle (GUI thread).
HWND RegisterWindow(TWindowTarget* target);
// Forgets the handle; messages still queued for it are dropped (GUI thread).
void UnregisterWindow(HWND handle);
// The target of a live handle; nullptr for 0 or a handle that has gone (GUI thread).
TWindowTarget* FindWindowTarget(HWND handle);
// True while the handle is live (any thread).
bool IsWindow(HWND handle);

// A window without a control, whose messages go to the given procedure (timers, the
// application's own window).
HWND AllocateHWnd(std::function<void(TMessage&)> procedure);
void DeallocateHWnd(HWND handle);

}  // namespace kr::plat
