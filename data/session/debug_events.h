// The event that the data engine hands to an attached debugger (the object-model debugger) at the
// begin and end of every modification and attribute initialisation, and the engine's hook that
// raises it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/root_object.h"
#include "storage/base/atom_value_base.h"

namespace kr {

// Event kinds the engine raises; the debugger treats kinds below 6 as wave events.
inline constexpr std::uint8_t dekModify = 4;
inline constexpr std::uint8_t dekInitAttr = 5;

class TDEDebugEvent : public TObject {
 public:
  TDEDebugEvent() = default;
  ~TDEDebugEvent() override;
  TDEDebugEvent(const TDEDebugEvent&) = delete;
  TDEDebugEvent& operator=(const TDEDebugEvent&) = delete;

  // Sets every field; the four values are borrowed (no ownership flag set).
  void Fill(std::uint8_t kind, TAtomValue* a, TAtomValue* b, TAtomValue* c, std::string text,
            std::int32_t d, std::int32_t element, std::int32_t ida, std::int32_t idt,
            TAtomValue* address, bool begin);
  // Deep: the four values are copies and the event owns them; otherwise the clone borrows the
  // same values.
  std::unique_ptr<TDEDebugEvent> Clone(bool deep) const;
  bool IsWaveEvent() const { return Kind < 6; }

  // The setters free the previous value when it was owned; setting the held value again does
  // nothing.
  void SetA(TAtomValue* value, bool owned) { SetValue(0, value, owned); }
  void SetB(TAtomValue* value, bool owned) { SetValue(1, value, owned); }
  void SetC(TAtomValue* value, bool owned) { SetValue(2, value, owned); }
  void SetAddress(TAtomValue* value, bool owned) { SetValue(3, value, owned); }
  TAtomValue* A() const { return FValues[0]; }
  TAtomValue* B() const { return FValues[1]; }
  TAtomValue* C() const { return FValues[2]; }
  TAtomValue* Address() const { return FValues[3]; }
  bool OwnsA() const { return FOwned[0]; }
  bool OwnsB() const { return FOwned[1]; }
  bool OwnsC() const { return FOwned[2]; }
  bool OwnsAddress() const { return FOwned[3]; }

  std::uint8_t Kind = 0;
  bool Begin = false;
  std::string Text;
  std::int32_t D = 0;
  std::int32_t Element = 0;
  std::int32_t IDA = 0;
  std::int32_t IDT = 0;

 private:
  void SetValue(int slot, TAtomValue* value, bool owned);
  void FreeValue(int slot);

  TAtomValue* FValues[4] = {};  // A, B, C, the object's address
  bool FOwned[4] = {};
};

// The routine of an attached debugger: it may raise to stop the running action.
using TDEDebugRoutine = void (*)(void* owner, TDEDebugEvent& event);

// The data engine's debug hook: one routine and its owner, and the engine's single event object,
// made at the first raise and refilled at every one after.
class TDEDebugHook {
 public:
  void Set(TDEDebugRoutine routine, void* owner) {
    FRoutine = routine;
    FOwner = owner;
  }
  bool IsSet() const { return FRoutine != nullptr; }
  // Nothing unless a routine is set; otherwise fills the event (values borrowed) and hands it to
  // the routine, whose error passes on.
  void Raise(std::uint8_t kind, bool begin, TAtomValue* a, TAtomValue* b, TAtomValue* c,
             std::string text, std::int32_t d, std::int32_t element, std::int32_t ida,
             std::int32_t idt, TAtomValue* address);
  // The engine's event object; nil until the first raise.
  const TDEDebugEvent* Event() const { return FEvent.get(); }

 private:
  TDEDebugRoutine FRoutine = nullptr;
  void* FOwner = nullptr;
  std::unique_ptr<TDEDebugEvent> FEvent;
};

}  // namespace kr
