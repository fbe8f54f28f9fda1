// The role operations of the structure alteration: a role created, changed and deleted.
// TMetaStructAlteration (struct_alteration.h) forwards its members of the same names here.
#pragma once

#include <cstdint>

#include "metadata/alteration/alteration_topic.h"

namespace kr {

class TRoleEntity;

// Made for one call of the alteration.
class TRoleAlteration : public TAlterationTopic {
 public:
  using TAlterationTopic::TAlterationTopic;

  std::int32_t CreateRole(const TRoleEntity& record);
  void DeleteRole(TRoleEntity* role);
  void ChangeRole(std::int32_t roleID, const TRoleEntity& record);
};

}  // namespace kr
