/*
 * Carries a procedure and its argument through the application's message queue as the two message
 * parameters, and calls the procedure when the loop hands the message to the hook. The pending
 * list records only pairs posted through PostCallOnce, so that a repeat can be recognised. Nothing
 * is called unless InstallAppSignals has set the hook.
 */
#include "runtime/client/app_signals.h"

#include "platform/gui/application.h"

namespace kr {

namespace {

struct TPendingCall {
  TDeferredProc Procedure;
  void* Argument;
};

// A plain function rather than a lambda, so that InstallAppSignals can recognise it by its
// address.
void AppMessageHook(plat::TMsg& message, bool& handled) {
  AppSignals().HandleAppMessage(message, handled);
}

using THookProc = void (*)(plat::TMsg&, bool&);

}  // namespace

TAppSignals::TAppSignals()
    : FMessageSignal(std::make_unique<TSignal>()), FPending(sizeof(TPendingCall)) {}

TAppSignals::~TAppSignals() = default;

bool TAppSignals::PostCall(TDeferredProc procedure, void* argument) {
  plat::TApplication& application = plat::Application();
  return plat::PostMessage(application.Handle(), WM_KR_DEFERRED_CALL,
                           reinterpret_cast<plat::WPARAM>(procedure),
                           reinterpret_cast<plat::LPARAM>(argument));
}

int TAppSignals::PostCallOnce(TDeferredProc procedure, void* argument) {
  const int index = FindPending(procedure, argument);
  if (index >= 0) return index;
  // Posts before recording: an entry without a message would block every later post of the same
  // pair.
  if (!PostCall(procedure, argument)) return -1;
  const TPendingCall call{procedure, argument};
  FPending.Add(&call);
  return FPending.Count() - 1;
}

int TAppSignals::FindPending(TDeferredProc procedure, void* argument) const {
  TPendingCall call{};  // zero-filled padding, so that IndexOfBytes compares the two pointers
  call.Procedure = procedure;
  call.Argument = argument;
  return FPending.IndexOfBytes(&call);
}

void TAppSignals::HandleAppMessage(plat::TMsg& message, bool& handled) {
  if (message.message != WM_KR_DEFERRED_CALL) {
    TAppMessage appMessage{message, handled};
    FMessageSignal->Emit(reinterpret_cast<std::intptr_t>(&appMessage));
    handled = appMessage.Handled;
    return;
  }
  auto procedure = reinterpret_cast<TDeferredProc>(message.wParam);
  auto* argument = reinterpret_cast<void*>(message.lParam);
  const int index = FindPending(procedure, argument);
  // Removed before the call, so the procedure can post the same pair again through PostCallOnce,
  // and an exception leaves no stale entry.
  if (index >= 0) FPending.Delete(index);
  handled = true;
  // A null procedure is still marked as handled, just not called.
  if (procedure) procedure(argument);
}

void TAppSignals::ClearPending() { FPending.Clear(); }

TAppSignals& AppSignals() {
  static TAppSignals* instance = new TAppSignals();  // lives until the process ends
  return *instance;
}

void InstallAppSignals() {
  plat::TApplication& application = plat::Application();
  // target gives null when the hook is empty or holds another kind of callable; both cases lead to
  // installing.
  const THookProc* current = application.OnMessage.target<THookProc>();
  if (current && *current == &AppMessageHook) return;
  AppSignals().ClearPending();
  application.OnMessage = &AppMessageHook;
}

}  // namespace kr
