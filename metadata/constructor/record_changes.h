// The metadata constructor's writes of whole records: a type's properties with its ancestors
// attached or detached, new and changed attributes, sockets, forms (resources) and roles, each
// handed to the structure alteration inside the open session. TMetaConstructor forwards its
// members of the same names here.
//
// Attaching an ancestor takes over its attributes, sockets, forms and type properties; an own
// form of the type at an inherited form's id moves to a free id first.
#pragma once

#include <cstdint>

#include "metadata/constructor/constructor_topic.h"

namespace kr {

class TAttr;
class TAttrProps;
class TResource;
class TRoleEntity;
class TSocket;
class TSocketProps;

// Made for one call of the constructor.
class TRecordChanges : public TConstructorTopic {
 public:
  using TConstructorTopic::TConstructorTopic;

  void WriteTypeChange(std::int32_t idt, const TType& record);
  void DeleteType(std::int32_t idt);
  void AttachAncestor(std::int32_t idt, std::int32_t ancestorIDT);
  void DetachAncestor(std::int32_t idt, std::int32_t ancestorIDT);
  std::int32_t WriteNewAttr(std::int32_t idt, const TAttr& record);
  std::int32_t WriteNewAttr(std::int32_t idt, const TAttrProps& record);
  void WriteAttrChange(std::int32_t idt, std::int32_t ida, const TAttr& record);
  void WriteAttrChange(std::int32_t idt, std::int32_t ida, const TAttrProps& record);
  void DeleteAttr(std::int32_t idt, std::int32_t ida);
  std::int32_t WriteNewSocket(std::int32_t idt, std::int32_t ida, const TSocket& record);
  std::int32_t WriteNewSocket(std::int32_t idt, std::int32_t ida, const TSocketProps& record);
  void WriteSocketChange(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                         const TSocket& record);
  void WriteSocketChange(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                         const TSocketProps& record);
  void DeleteSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids);
  std::int32_t CreateResource(std::int32_t idt, const TResource& record);
  void ChangeResource(std::int32_t idt, std::int32_t idf, const TResource& record);
  void DeleteResource(std::int32_t idt, std::int32_t idf);
  std::int32_t CreateRole(const TRoleEntity& record);
  void ChangeRole(std::int32_t roleID, const TRoleEntity& record);
  void DeleteRole(std::int32_t roleID);
};

}  // namespace kr
