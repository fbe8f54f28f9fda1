// The structure alteration's operations for property records: each record is written into a
// detached entity (a copy of the present entity, or a new one), whose references are then
// resolved against the real entity where the record names them by identifiers.
// TMetaStructAlteration (struct_alteration.h) forwards its overloads for property records here.
#pragma once

#include <cstdint>

#include "metadata/alteration/alteration_topic.h"

namespace kr {

class TAttrProps;
class TRoleProps;
class TSocketProps;
class TTypeProps;

// Made for one call of the alteration.
class TStructAlterationRecords : public TAlterationTopic {
 public:
  using TAlterationTopic::TAlterationTopic;

  std::int32_t CreateType(const TTypeProps& record);
  void ChangeTypeProps(std::int32_t idt, const TTypeProps& record);
  std::int32_t CreateAttr(std::int32_t idt, const TAttrProps& record, std::int32_t ida = 0);
  void ChangeAttrProps(std::int32_t idt, std::int32_t ida, const TAttrProps& record);
  std::int32_t CreateSocket(std::int32_t idt, std::int32_t ida, const TSocketProps& record,
                            std::int32_t ids);
  void ChangeSocketProps(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                         const TSocketProps& record);
  std::int32_t CreateRole(const TRoleProps& record);
  void ChangeRole(std::int32_t roleID, const TRoleProps& record);
};

}  // namespace kr
