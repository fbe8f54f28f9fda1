// Signals: a list of connected methods that are all called when the signal fires.
//
// A handler is one method of one object, taken as (code, object): SignalHandler<&TFoo::Changed>(foo)
// makes it; the method has the form `void Changed(TObject* sender, std::intptr_t parameter)`.
// Two handlers are the same connection when both code and object are equal.
//
// A signal can be blocked (Lock); a firing while blocked only marks it pending, and the last
// Unlock fires it once. TSignalConnections collects the connections of one owner object, so
// that they all go away when the owner frees it (declare it as the owner's last member, or hold
// it otherwise). Both are components: a signal whose sender is a component is owned by it and
// freed with it, and a connections object links itself to each signal it records through free
// notification, so whichever side is freed first drops the link. Neither side keeps a dangling
// reference.
//
// Firing is safe against changes made by the handlers it calls: a handler may connect or
// disconnect any handler (itself included), fire the signal again, or free the signal. A handler
// disconnected during a firing is not called after that; one connected during a firing is first
// called by the next one.
//
// A signal takes no lock: connecting, firing and disconnecting belong to the thread that owns the
// signal's owner.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/root_object.h"
#include "platform/component.h"

namespace kr {

class TSignal;
class TSignalConnections;

using TSignalCode = void (*)(TObject* object, TObject* sender, std::intptr_t parameter);

struct TSignalHandler {
  TSignalCode Code = nullptr;
  TObject* Object = nullptr;

  friend bool operator==(const TSignalHandler&, const TSignalHandler&) = default;
};

namespace detail {
template <class C, void (C::*Method)(TObject*, std::intptr_t)>
void CallSignalMethod(TObject* object, TObject* sender, std::intptr_t parameter) {
  (static_cast<C*>(object)->*Method)(sender, parameter);
}
}  // namespace detail

// The code of a method: one function per method, so equal codes mean the same method.
template <auto Method>
TSignalCode SignalCode() {
  return []<class C>(void (C::*)(TObject*, std::intptr_t)) {
    return &detail::CallSignalMethod<C, Method>;
  }(Method);
}

// The handler calling the method on the object.
template <auto Method, class C>
TSignalHandler SignalHandler(C* object) {
  return TSignalHandler{SignalCode<Method>(), static_cast<TObject*>(object)};
}

class TSignal : public plat::TComponent {
 public:
  // Sender: the sender of Emit and of firings without a sender; a sender that is a component
  // also owns the signal.
  explicit TSignal(TObject* sender = nullptr);
  TSignal(const TSignal&) = delete;
  TSignal& operator=(const TSignal&) = delete;
  // Stops a firing in progress; the connections objects that recorded this signal hear of it
  // through free notification.
  ~TSignal() override;

  TObject* Sender() const { return FSender; }

  // Appends the handler; a handler already connected raises "Повторное соединение сигнала к
  // методу"; one without code or object raises "Обработчик сигнала не задан".
  void Connect(const TSignalHandler& handler);
  // Removes every handler of the object.
  void DisconnectObject(const TObject* object);
  // Removes the handler.
  void DisconnectHandler(const TSignalHandler& handler);

  // Blocked: a non-zero parameter raises "Передача параметра при заблокированном сигнале",
  // otherwise the firing is kept pending. Else the handlers (only those of filter when it is not
  // nil) are called from the last connected to the first with (sender, parameter), a nil sender
  // standing for Sender(); then the pending mark is cleared. A handler that raises leaves the
  // rest uncalled and the pending mark as it was.
  void Fire(TObject* sender, const TObject* filter, std::intptr_t parameter);
  void Emit(std::intptr_t parameter = 0) { Fire(FSender, nullptr, parameter); }

  void Lock() { ++FLockCount; }
  // The last Unlock clears the pending mark when discard is set, else fires a pending signal once
  // (Emit(0)). An Unlock without a Lock raises "Разблокировка незаблокированного сигнала".
  void Unlock(bool discard = false);
  bool IsLocked() const { return FLockCount > 0; }
  bool IsPending() const { return FPending; }

  bool HasConnections() const;
  bool IsConnected(const TSignalHandler& handler) const;

 private:
  friend class TSignalConnections;

  // During a firing removed handlers are only cleared (Code nil) so that the positions the
  // firing walks stay valid; the outermost firing packs the list when it ends.
  void RemoveWhere(const TObject* object, const TSignalHandler* handler);
  void Pack();

  TObject* FSender;
  std::vector<TSignalHandler> FHandlers;
  std::int32_t FLockCount = 0;
  bool FPending = false;
  int FFiring = 0;                    // depth of firings in progress
  bool* FDestroyed = nullptr;         // set by the destructor for the innermost firing
};

class TSignalConnections : public plat::TComponent {
 public:
  // OwnerObject: the object whose methods are connected (nil: taken from the first Connect).
  explicit TSignalConnections(TObject* ownerObject = nullptr);
  TSignalConnections(const TSignalConnections&) = delete;
  TSignalConnections& operator=(const TSignalConnections&) = delete;
  // DisconnectAll.
  ~TSignalConnections() override;

  TObject* OwnerObject() const { return FOwnerObject; }

  // A method of another object than OwnerObject raises "Подставлен метод стороннего класса".
  // Connects the handler, records the signal once and returns its 0-based position among the
  // recorded signals.
  int Connect(TSignal& signal, const TSignalHandler& handler);
  // Removes the owner's handlers from the signal (the signal stays recorded).
  void Disconnect(TSignal& signal);
  // Removes the handler from every recorded signal, last recorded first.
  void DisconnectMethod(const TSignalHandler& handler);
  // Removes the owner's handlers from every recorded signal, last recorded first.
  void DisconnectAll();

  int SignalCount() const { return static_cast<int>(FSignals.size()); }
  TSignal* Signals(int index) const { return FSignals.at(static_cast<std::size_t>(index)); }

 protected:
  // A recorded signal being freed leaves the list.
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  std::vector<TSignal*> FSignals;
  // Each recorded signal as the component that notifies: a signal being freed is matched by
  // this address, never by converting a pointer to an object whose destruction has begun.
  std::vector<plat::TComponent*> FSignalComponents;
  TObject* FOwnerObject;
};

}  // namespace kr
