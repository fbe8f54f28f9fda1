// A watch on a component across calls to outside code (event handlers, nested message loops)
// that may free it.
#pragma once

#include "platform/component.h"

namespace kr::plat {

// Tells whether a component was freed while the watch lived: event handlers may free their own
// control (or a parent of it), and the code that called them must not touch it afterwards.
class TFreeWatch final : public TComponent {
 public:
  explicit TFreeWatch(TComponent* watched) { FreeNotification(watched); }
  bool Gone = false;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == TOperation::opRemove) Gone = true;
  }
};

}  // namespace kr::plat
