/*
 * Makes the insert or delete impulse that matches a list modifier kind, and gives three impulse
 * types their destructors in one place.
 */
#include "data/impulses.h"

#include "foundation/base/errors.h"

namespace kr {

TInImpulseData::~TInImpulseData() = default;
TIncomingImpulse::~TIncomingImpulse() = default;
TReverseImpulse::~TReverseImpulse() = default;

std::unique_ptr<TListInsDelIID> CreateListInsDelIID(std::uint8_t kind, TListVal* list,
                                                    TAtomValue* data, TAtomValue* key) {
  switch (kind) {
    case lmkInsert: return std::make_unique<TListInsertIID>(list, data, key);
    case lmkDelete: return std::make_unique<TListDeleteIID>(list, data, key);
    // No impulse exists for any other kind, so such a value is raised as an error.
    default: return RaiseCaseOutOfRange("Rec.ListModifier.Kind");
  }
}

}  // namespace kr
