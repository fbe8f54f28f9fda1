// The attribute operations of the structure alteration: an attribute created, changed, moved,
// deleted, made the type's own copy, and inherited over a type family; an own copy follows a
// change of its source by the reduction table (entity_records.h).
// TMetaStructAlteration (struct_alteration.h) forwards its members of the same names here.
#pragma once

#include <cstdint>

#include "metadata/alteration/alteration_topic.h"
#include "metadata/model/decl_type.h"

namespace kr {

// Made for one call of the alteration.
class TAttrAlteration : public TAlterationTopic {
 public:
  using TAlterationTopic::TAlterationTopic;

  std::int32_t MaxAttrCount(const TType* type) const;
  void EnsureAttrCapacity(TType* type, std::int32_t count);
  void AssignAttrPosition(TType* type, std::int32_t ida);
  TAttr* MakeAttrOwn(TType* type, std::int32_t ida, TAttrsRecState newState);
  bool PropagateAttrProps(TType* source, std::int32_t a, TType* descendant, std::int32_t b,
                          const TAttr& old);
  void InheritAttr(std::int32_t ida, TType* source, TType* descendant, const TAttr* old,
                   bool adding);
  void ChangeAttrProps(std::int32_t idt, std::int32_t ida, const TAttr& record);
  std::int32_t CreateAttr(std::int32_t idt, const TAttr& record, std::int32_t ida = 0);
  bool IsEquivalentAttr(const TAttr* own, const TAttr* source) const;
  void ReplaceAttrRefs(TAttr* from, TAttr* to);
  void MoveAttr(TType* type, std::int32_t from, std::int32_t to);
  void DeleteAttr(TType* type, std::int32_t ida);
  void DetachAncestorAttr(TType* type, TType* ancestor, std::int32_t ida);
};

}  // namespace kr
