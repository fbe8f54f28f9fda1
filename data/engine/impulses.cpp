/*
 * Defines the destructors and constructors of the impulse data handed to functionals, and the
 * factory that turns a list modifier's kind into an insert or delete impulse.
 */
#include "data/engine/impulses.h"

#include "data/values/value_tree.h"
#include "foundation/base/errors.h"

namespace kr {

TInImpulseData::~TInImpulseData() = default;
TIncomingImpulse::~TIncomingImpulse() = default;
TReverseImpulse::~TReverseImpulse() = default;

TDirectIID::TDirectIID(std::unique_ptr<TValRef> newValue, std::unique_ptr<TValRef> oldValue,
                       std::unique_ptr<TValRef> current)
    : NewValue(std::move(newValue)), OldValue(std::move(oldValue)), Current(std::move(current)) {}
TDirectIID::~TDirectIID() = default;

TURDataIID::TURDataIID(TWavePhase phase, bool add, std::unique_ptr<TValRef> value,
                       std::unique_ptr<TValRef> other)
    : Add(add), Value(std::move(value)), Other(std::move(other)) {
  // Going through SetPhase applies UREventPhase, so Phase() reports the folded phase and not
  // necessarily the one passed in.
  SetPhase(phase);
}
TURDataIID::~TURDataIID() = default;

std::unique_ptr<TListInsDelIID> CreateListInsDelIID(std::uint8_t kind, TListVal* list,
                                                    TAtomValue* data, TAtomValue* key) {
  switch (kind) {
    // list, data and key are kept as bare pointers, so they must outlive the returned impulse.
    case lmkInsert: return std::make_unique<TListInsertIID>(list, data, key);
    case lmkDelete: return std::make_unique<TListDeleteIID>(list, data, key);
    default: return RaiseCaseOutOfRange("Rec.ListModifier.Kind");
  }
}

}  // namespace kr
