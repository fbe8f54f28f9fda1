// The type operations of the structure alteration: a type created, changed, deleted, and the
// type properties passed down to descendants or taken over from a new ancestor by the reduction
// table.
// TMetaStructAlteration (struct_alteration.h) forwards its members of the same names here.
#pragma once

#include <cstdint>

#include "metadata/alteration/alteration_topic.h"
#include "metadata/model/decl_type.h"

namespace kr {

// Made for one call of the alteration.
class TTypeAlteration : public TAlterationTopic {
 public:
  using TAlterationTopic::TAlterationTopic;

  std::int32_t CreateType(const TType& record);
  void ChangeTypeProps(std::int32_t idt, const TType& record);
  void PropagateTypePropsDown(TType* type, const TType& old);
  void TakeAncestorTypeProps(std::int32_t idt, std::int32_t ancestorIDT);
  void DeleteType(TType* type);
  void DeleteTypeInner(TType* type);
};

}  // namespace kr
