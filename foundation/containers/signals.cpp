/*
 * Delivers a firing to connected handlers and keeps the handler list usable while those handlers
 * change it. FLockCount postpones firings, FFiring postpones the compaction of the list, and
 * FDestroyed points to a flag on the stack of the innermost Fire, through which the destructor
 * reaches running calls. TSignalConnections works on top of this: it remembers which signals its
 * one owner was connected to and undoes those connections through DisconnectObject.
 */
#include "foundation/containers/signals.h"

#include <algorithm>

#include "foundation/base/errors.h"

namespace kr {

// --- TSignal -------------------------------------------------------------------------------------

TSignal::TSignal(TObject* sender)
    : plat::TComponent(dynamic_cast<plat::TComponent*>(sender)), FSender(sender) {}

TSignal::~TSignal() {
  // A firing in progress (a handler is freeing this signal) must not touch it any more.
  if (FDestroyed) *FDestroyed = true;
}

void TSignal::Connect(const TSignalHandler& handler) {
  if (!handler.Code || !handler.Object) RaiseError("Обработчик сигнала не задан");
  if (IsConnected(handler)) RaiseError("Повторное соединение сигнала к методу");
  FHandlers.push_back(handler);
}

void TSignal::DisconnectObject(const TObject* object) { RemoveWhere(object, nullptr); }

void TSignal::DisconnectHandler(const TSignalHandler& handler) { RemoveWhere(nullptr, &handler); }

void TSignal::RemoveWhere(const TObject* object, const TSignalHandler* handler) {
  for (TSignalHandler& h : FHandlers) {
    if (!h.Code) continue;
    // A nil handler selects by object, otherwise code and object must both match.
    if (handler ? h == *handler : h.Object == object) h.Code = nullptr;
  }
  if (FFiring == 0) Pack();
}

void TSignal::Pack() {
  std::erase_if(FHandlers, [](const TSignalHandler& h) { return !h.Code; });
}

void TSignal::Fire(TObject* sender, const TObject* filter, std::intptr_t parameter) {
  if (FLockCount > 0) {
    // A pending firing keeps only a flag, and Unlock later emits 0, so a parameter would be lost.
    // Sender and filter are not kept either: the postponed firing goes to all handlers with
    // FSender.
    if (parameter != 0) RaiseError("Передача параметра при заблокированном сигнале");
    FPending = true;
    return;
  }
  if (!HasConnections()) {
    // Nothing to call: a pending firing has nobody to reach either, and must not surface later.
    FPending = false;
    return;
  }
  if (!sender) sender = FSender;

  bool destroyed = false;
  // The cleanup runs on normal return and on an exception alike. In a nested firing, the
  // destructor sets the inner flag; this scope passes it to the outer Fire's flag, and neither
  // call touches the signal's members again.
  struct TFiringScope {
    TSignal* Signal;
    bool& Destroyed;
    bool* Outer;
    ~TFiringScope() {
      if (Destroyed) {
        if (Outer) *Outer = true;  // the outer firings must stop too
        return;
      }
      Signal->FDestroyed = Outer;
      if (--Signal->FFiring == 0) Signal->Pack();
    }
  } scope{this, destroyed, FDestroyed};
  FDestroyed = &destroyed;
  ++FFiring;

  // Positions stay valid while firing: removals only clear entries, additions go past the end.
  for (std::size_t i = FHandlers.size(); i > 0;) {
    --i;
    // A copy, because a handler that connects another may reallocate FHandlers and invalidate a
    // reference.
    const TSignalHandler h = FHandlers[i];
    if (!h.Code || (filter && h.Object != filter)) continue;
    h.Code(h.Object, sender, parameter);
    if (destroyed) return;
  }
  FPending = false;
}

void TSignal::Unlock(bool discard) {
  if (FLockCount <= 0) RaiseError("Разблокировка незаблокированного сигнала");
  // The count drops before Emit, or Fire would still see the lock and only mark the signal pending
  // again. After Lock, Lock, Fire, Fire the first Unlock returns here and the second emits once.
  if (--FLockCount > 0) return;
  if (discard) {
    FPending = false;
  } else if (FPending) {
    Emit(0);
  }
}

bool TSignal::HasConnections() const {
  return std::any_of(FHandlers.begin(), FHandlers.end(),
                     [](const TSignalHandler& h) { return h.Code != nullptr; });
}

// Entries cleared during a firing have no code and never match, so a handler can be disconnected
// and connected again within the same firing.
bool TSignal::IsConnected(const TSignalHandler& handler) const {
  return handler.Code &&
         std::find(FHandlers.begin(), FHandlers.end(), handler) != FHandlers.end();
}

// --- TSignalConnections --------------------------------------------------------------------------

TSignalConnections::TSignalConnections(TObject* ownerObject) : FOwnerObject(ownerObject) {}

TSignalConnections::~TSignalConnections() {
  DisconnectAll();
  // The free-notification links to the signals end with this component.
}

int TSignalConnections::Connect(TSignal& signal, const TSignalHandler& handler) {
  if (FOwnerObject && FOwnerObject != handler.Object) {
    RaiseError("Подставлен метод стороннего класса");
  }
  FOwnerObject = handler.Object;
  // Connecting comes before recording, so a handler the signal rejects leaves no entry in the
  // lists.
  signal.Connect(handler);
  const auto it = std::find(FSignals.begin(), FSignals.end(), &signal);
  if (it != FSignals.end()) return static_cast<int>(it - FSignals.begin());
  FSignals.push_back(&signal);
  FSignalComponents.push_back(&signal);
  signal.FreeNotification(this);
  return static_cast<int>(FSignals.size()) - 1;
}

void TSignalConnections::Disconnect(TSignal& signal) {
  // This matches by object, so it also removes handlers of the owner that were connected directly
  // on the signal.
  if (FOwnerObject) signal.DisconnectObject(FOwnerObject);
}

void TSignalConnections::DisconnectMethod(const TSignalHandler& handler) {
  for (std::size_t i = FSignals.size(); i > 0; --i) FSignals[i - 1]->DisconnectHandler(handler);
}

void TSignalConnections::DisconnectAll() {
  if (!FOwnerObject) return;
  for (std::size_t i = FSignals.size(); i > 0; --i) FSignals[i - 1]->DisconnectObject(FOwnerObject);
}

void TSignalConnections::Notification(plat::TComponent* component, plat::TOperation operation) {
  plat::TComponent::Notification(component, operation);
  // A removal notice for a component that is not being destroyed leaves the signal recorded.
  if (operation != plat::TOperation::opRemove || !component->IsDestroying()) return;
  for (std::size_t i = FSignals.size(); i > 0; --i) {
    if (FSignalComponents[i - 1] != component) continue;
    // Both vectors lose the same index to stay parallel. Later signals move down, so positions
    // returned earlier by Connect may no longer fit.
    FSignals.erase(FSignals.begin() + static_cast<std::ptrdiff_t>(i - 1));
    FSignalComponents.erase(FSignalComponents.begin() + static_cast<std::ptrdiff_t>(i - 1));
  }
}

}  // namespace kr
