// The atom value class of a declared type, for the metadata's cache sweep: the metadata lies
// below the value classes and keeps the class only as an opaque reference, which this resolver
// fills once installed (TMetadataServices::AtomClassResolver, set by the engine's wiring).
#pragma once

#include <cstdint>

#include "foundation/containers/class_list.h"

namespace kr {

class TDeclaration;

// The class of a value of the type: the type (by IDT) is tested against the standard types in
// this order, the first it descends from deciding: logic, char, operation, day of week, month,
// string, date, time, event, numeric types, the declaration's external data type. Nil for an
// IDT outside the declaration and for a type that descends from none of them.
TClass AtomClassOfType(const TDeclaration& declaration, std::int32_t idt);

// The class of the atom values of a type in a value tree: the class the type names; for a class
// type without one the object address (TAtomDataAddr); nil otherwise.
TClass ValueClassOfType(const TDeclaration& declaration, std::int32_t idt);

}  // namespace kr
