// The form (resource) operations of the structure alteration: forms inherited, redefined in a
// descendant, turned into holes and moved to another id over a type family.
// TMetaStructAlteration (struct_alteration.h) forwards its members of the same names here.
#pragma once

#include <cstdint>

#include "metadata/alteration/alteration_topic.h"
#include "metadata/model/decl_type.h"

namespace kr {

// Made for one call of the alteration.
class TResourceAlteration : public TAlterationTopic {
 public:
  using TAlterationTopic::TAlterationTopic;

  void EnsureResourceCapacity(TType* type, std::int32_t count);
  TResource* RedefineResource(TType* type, std::int32_t idf);
  bool ReconcileResource(std::int32_t idf, TType* source, TType* descendant);
  void InheritResource(std::int32_t idf, TType* source, TType* descendant);
  void HoleResource(TType* type, std::int32_t idf);
  void MoveResource(TType* type, std::int32_t idf, std::int32_t newIDF);
  void MoveResourceBelow(TType* type, std::int32_t idf, std::int32_t newIDF);
};

}  // namespace kr
