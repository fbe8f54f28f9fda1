/*
 * Answers type and attribute questions through the global object model, checking the address or id
 * and that the model is open before each lookup.
 */
#include "datasources/base/ds_facade.h"

#include "data/facade/om_global.h"
#include "metadata/model/decl_type.h"

namespace kr {

TOMType* DSTypeOf(const TOMTypeAddr* address) {
  if (!TOMAddr::IsValid(address) || !OMGlobal().IsOpen()) return nullptr;
  return OMGlobal().TypeByAddr(*address);
}

// Id 0 means no type and is never looked up.
TOMType* DSTypeByID(std::int32_t idt) {
  if (idt == 0 || !OMGlobal().IsOpen()) return nullptr;
  return OMGlobal().TypeByIDT(idt);
}

TOMAttr* DSAttrOf(const TOMAttrAddr* address) {
  if (!TOMAddr::IsValid(address) || !OMGlobal().IsOpen()) return nullptr;
  return OMGlobal().AttrByAddr(*address);
}

// Compares IDs, not pointers; nil equals nothing, not even nil.
bool DSSameType(const TOMType* a, const TOMType* b) { return a && b && a->ID == b->ID; }

// Equal IDs suffice; otherwise both types need a declared type for ISA to decide.
bool DSTypeIsA(const TOMType* type, const TOMType* other) {
  if (!type || !other) return false;
  if (DSSameType(type, other)) return true;
  return type->Type && other->Type && type->Type->ISA(other->Type);
}

bool DSIsRelationOfKind(const TOMAttr* attr, std::uint8_t kind) {
  return attr && attr->IsRelation() && attr->RelationKind() == kind;
}

}  // namespace kr
