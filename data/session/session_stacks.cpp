/*
 * Implements holders that a session uses to keep object values, close-stack pairs and named
 * increments. The first two manage ownership by hand over raw pointers, so their order of freeing
 * and storing matters; the increments rest on unique_ptr.
 */
#include "data/session/session_stacks.h"

#include <algorithm>

namespace kr {

std::unique_ptr<TStructVal> TDObjRef::CopyValue() const {
  std::unique_ptr<TCustomVal> copy = TCustomVal::Copy(FValue, false);
  return std::unique_ptr<TStructVal>(static_cast<TStructVal*>(copy.release()));
}

TDObjRef::~TDObjRef() { SetValue(nullptr, true); }

void TDObjRef::SetValue(TStructVal* value, bool owned) {
  // The comparison lets the same pointer be set again just to change its ownership, without
  // freeing it.
  if (FOwned && FValue != value) delete FValue;
  FValue = value;
  FOwned = owned;
}

std::unique_ptr<TStructVal> TDObjRef::Take() {
  if (!FOwned) return nullptr;
  std::unique_ptr<TStructVal> value(FValue);
  FValue = nullptr;
  FOwned = false;
  return value;
}

TCloseCtxStack::~TCloseCtxStack() { Pop(PairCount()); }

void TCloseCtxStack::Push(const void* key, std::unique_ptr<TCustomVal> value) {
  // With room for both entries made first, neither push can reallocate and throw, so a key never
  // stays without its value and the released value is not lost.
  FItems.reserve(FItems.size() + 2);
  FItems.push_back(const_cast<void*>(key));
  FItems.push_back(value.release());
}

TCustomVal* TCloseCtxStack::Find(const TCloseCtxStack* stack, const void* key) {
  if (!stack) return nullptr;
  // Walks down from the top in pairs: with four entries it tests key 2 (value 3), then key 0
  // (value 1).
  for (std::size_t i = stack->FItems.size(); i >= 2; i -= 2)
    if (stack->FItems[i - 2] == key) return static_cast<TCustomVal*>(stack->FItems[i - 1]);
  return nullptr;
}

void TCloseCtxStack::Pop(int n) {
  n = std::min(n, PairCount());
  for (int i = 0; i < n; ++i) {
    // The value lies above its key, so it is freed first; the two pops then drop value and key.
    delete static_cast<TCustomVal*>(FItems.back());
    FItems.pop_back();
    FItems.pop_back();
  }
}

TSessionNumIncs::TSessionNumInc* TSessionNumIncs::Find(std::string_view name) const {
  for (const auto& item : FItems)
    if (item->Name == name) return item.get();
  return nullptr;
}

// Does not look for an existing name: a second entry of the same name stays hidden behind the
// first in Find. The returned reference survives later additions, since the vector moves only
// pointers.
TSessionNumIncs::TSessionNumInc& TSessionNumIncs::Add(std::string_view name, const TAtomValue* value) {
  auto item = std::make_unique<TSessionNumInc>();
  item->Name = std::string(name);
  item->Value = TAtomValue::Copy(value);
  FItems.push_back(std::move(item));
  return *FItems.back();
}

}  // namespace kr
