// The program's own window messages and the hook that takes them from the message loop.
//
// Three messages go to the platform application's window (plat::Application().Handle()):
//
//   number  meaning                  wParam                        lParam
//   32439   deferred call            the procedure                 its pointer-sized argument
//   1034    client transport packet  the packet block (kind 1)     1 a packet to dispatch,
//                                    or 0 (kind 2)                 2 the receiving thread ended
//   1035    loopback packet          the packet block              0
//
// TAppSignals is the application's message hook: it runs deferred calls itself and hands every
// other message to the listeners of its message signal (the client application routes 1034 and
// 1035 to its transports). A deferred call lets code finish what it is doing and have a follow-up
// step run later from the message loop, on the main thread, after the messages already queued.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/containers/record_array.h"
#include "foundation/containers/root_object.h"
#include "foundation/containers/signals.h"
#include "platform/gui/messages.h"

namespace kr {

constexpr std::uint32_t WM_KR_DEFERRED_CALL = 32439;
constexpr std::uint32_t WM_KR_CLIENT_TRANSPORT = 1034;
constexpr std::uint32_t WM_KR_LOOPBACK = 1035;

// lParam of message 1034.
constexpr plat::LPARAM kClientPacketReceived = 1;
constexpr plat::LPARAM kClientThreadEnded = 2;

// A deferred procedure: one pointer-sized argument, nothing returned.
using TDeferredProc = void (*)(void* argument);

// What the message signal is fired with (a pointer to it as the parameter): the message taken
// from the queue and the flag a listener sets to keep it from normal dispatch.
struct TAppMessage {
  plat::TMsg& Message;
  bool Handled = false;
};

namespace detail {
template <class C, void (C::*Method)()>
void CallDeferredMethod(void* object) {
  (static_cast<C*>(object)->*Method)();
}
}  // namespace detail

class TAppSignals : public TObject {
 public:
  TAppSignals();
  TAppSignals(const TAppSignals&) = delete;
  TAppSignals& operator=(const TAppSignals&) = delete;
  ~TAppSignals() override;

  // Fired with a TAppMessage* for every message but 32439.
  TSignal& MessageSignal() { return *FMessageSignal; }

  // Posts message 32439 with the pair; nothing is recorded, so posting a pair twice calls it
  // twice. The platform's post result (false when the application has no live window or its
  // queue is full).
  bool PostCall(TDeferredProc procedure, void* argument);
  // Main thread only (the pending pairs take no lock; PostCall itself may be used anywhere).
  // A pair already pending (posted through PostCallOnce, its message not handled yet): its index,
  // nothing posted. Otherwise posts as PostCall does and appends the pair; the new entry's index.
  // A post the platform refuses records nothing and answers -1.
  int PostCallOnce(TDeferredProc procedure, void* argument);

  // A method of an object as a deferred call: the method's own procedure and the object.
  template <auto Method, class C>
  bool PostMethod(C* object) {
    return PostCall(&detail::CallDeferredMethod<C, Method>, object);
  }
  template <auto Method, class C>
  int PostMethodOnce(C* object) {
    return PostCallOnce(&detail::CallDeferredMethod<C, Method>, object);
  }

  // The message hook. Not 32439: fires the message signal and takes over the handled flag its
  // listeners set. 32439: drops the pair's pending entry, marks the message handled and calls the
  // procedure; what it raises passes on to the message loop (and so to the application's
  // exception handler).
  void HandleAppMessage(plat::TMsg& message, bool& handled);

  int PendingCount() const { return FPending.Count(); }
  // Forgets the pending pairs (their messages are gone: the application's queue was dropped).
  void ClearPending();

 private:
  int FindPending(TDeferredProc procedure, void* argument) const;

  std::unique_ptr<TSignal> FMessageSignal;
  TRecordArray FPending;  // records of two pointers: procedure, argument
};

// The one instance of the process (made at first use).
TAppSignals& AppSignals();

// Makes TAppSignals the platform application's message hook. Idempotent: nothing when it is the
// hook already. Platform Initialize and Finalize drop the hook together with the queued
// messages, so re-hooking also forgets the pending pairs. The client runtime module's start (the
// program's start), the client application's Initialize and tests that initialize the platform
// application call it.
void InstallAppSignals();

}  // namespace kr
