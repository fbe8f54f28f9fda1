// The object-model facts the data-source base asks of the process's facade (OMGlobal): nil or
// false whenever the facade is closed or an address names nothing.
#pragma once

#include <cstdint>

#include "metadata/addr/om_addr.h"

namespace kr {

class TOMAttr;
class TOMType;

// The facade's type of a valid type address.
TOMType* DSTypeOf(const TOMTypeAddr* address);
TOMType* DSTypeByID(std::int32_t idt);
// The facade's attribute of a valid attribute address.
TOMAttr* DSAttrOf(const TOMAttrAddr* address);
// The type is the other one or descends from it.
bool DSTypeIsA(const TOMType* type, const TOMType* other);
// The attribute is a relation of that kind.
bool DSIsRelationOfKind(const TOMAttr* attr, std::uint8_t kind);
bool DSSameType(const TOMType* a, const TOMType* b);

}  // namespace kr
