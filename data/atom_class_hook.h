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
// IDT outside the declaration, for a type that descends from none of them, and for the kinds
// whose value class the data layer does not have yet (char, operation, day of week, month, date,
// time, event).
TClass AtomClassOfType(const TDeclaration& declaration, std::int32_t idt);

}  // namespace kr
