/*
 * Carries the details of an engine step to an attached debugger in one reusable event. Each of the
 * four value slots has its own ownership flag, and slot changes go through SetValue, so the event
 * frees what it was given and leaves borrowed values alone. Raise only lends the engine's values,
 * so a routine that keeps them beyond their lifetime needs a deep Clone.
 */
#include "data/session/debug_events.h"

#include <utility>

namespace kr {

TDEDebugEvent::~TDEDebugEvent() {
  for (int slot = 0; slot < 4; ++slot) FreeValue(slot);
}

// Leaves the slot null and unowned, so freeing it twice deletes nothing the second time.
void TDEDebugEvent::FreeValue(int slot) {
  if (FOwned[slot]) delete FValues[slot];
  FValues[slot] = nullptr;
  FOwned[slot] = false;
}

void TDEDebugEvent::SetValue(int slot, TAtomValue* value, bool owned) {
  // Without this test, setting an owned value again would delete it and then store the dangling
  // pointer.
  if (value == FValues[slot]) {
    // The same object again: keep it, but a value handed over now is owned from now on.
    if (value) FOwned[slot] = FOwned[slot] || owned;
    return;
  }
  FreeValue(slot);
  FValues[slot] = value;
  FOwned[slot] = value != nullptr && owned;
}

void TDEDebugEvent::Fill(std::uint8_t kind, TAtomValue* a, TAtomValue* b, TAtomValue* c,
                         std::string text, std::int32_t d, std::int32_t element,
                         std::int32_t ida, std::int32_t idt, TAtomValue* address, bool begin) {
  Kind = kind;
  SetA(a, false);
  SetB(b, false);
  SetC(c, false);
  Text = std::move(text);
  D = d;
  Element = element;
  IDA = ida;
  IDT = idt;
  SetAddress(address, false);
  Begin = begin;
}

std::unique_ptr<TDEDebugEvent> TDEDebugEvent::Clone(bool deep) const {
  auto clone = std::make_unique<TDEDebugEvent>();
  clone->Kind = Kind;
  clone->Begin = Begin;
  clone->Text = Text;
  clone->D = D;
  clone->Element = Element;
  clone->IDA = IDA;
  clone->IDT = IDT;
  // A deep clone releases each copy into its slot with the flag set, so the clone's destructor
  // frees it.
  for (int slot = 0; slot < 4; ++slot) {
    if (deep)
      clone->SetValue(slot, TAtomValue::Copy(FValues[slot]).release(), true);
    else
      clone->SetValue(slot, FValues[slot], false);
  }
  return clone;
}

void TDEDebugHook::Raise(std::uint8_t kind, bool begin, TAtomValue* a, TAtomValue* b,
                         TAtomValue* c, std::string text, std::int32_t d, std::int32_t element,
                         std::int32_t ida, std::int32_t idt, TAtomValue* address) {
  // Tested first, so no event is made while no routine is attached.
  if (!FRoutine) return;
  if (!FEvent) FEvent = std::make_unique<TDEDebugEvent>();
  FEvent->Fill(kind, a, b, c, std::move(text), d, element, ida, idt, address, begin);
  FRoutine(FOwner, *FEvent);
}

}  // namespace kr
