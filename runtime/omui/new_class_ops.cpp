/*
 * Creates classes inside a metadata alteration that the caller has opened. NewClass does the
 * creation for each kind of class made here; LinkedClass builds on it, joins the new class to its
 * owner by a relation and sets a delete trigger on both ends. The order matters there: the class
 * must exist before the relation names it, and the relation is saved before its attributes are
 * fetched and given triggers.
 */
#include "runtime/omui/new_class_ops.h"

#include <memory>
#include <string>

#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/relations.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"

namespace kr {

namespace {

constexpr std::int32_t kSuperclassIDT = 30;
constexpr std::int32_t kStandardClassIDT = 31;
constexpr std::uint8_t kOneSidedUnlink = 5;  // "Одностороннее расцепление"
constexpr std::uint8_t kDeleteLinked = 2;    // "Удаление объекта (ов) по ссылке, оставляя ..."

TType* NewClass(TMetaConstructor& constructor, std::int32_t ancestor, std::string_view name) {
  std::unique_ptr<TVType> entity = TVType::CreateNew(&constructor, true, 0, {ancestor}, tkClass,
                                                     std::string(name));
  TType* type = entity->GetType();
  if (!type) RaiseError("тип не найден");
  return type;
}

// The attribute is addressed by the pair of type IDT and attribute IDA, so the type passed must be
// the one that holds the attribute.
void SetDeleteTrigger(TMetaConstructor& constructor, const TType& type, const TAttr& attr,
                      std::uint8_t trigger) {
  TVAttr entity(&constructor, true, std::make_unique<TAttrAddr>(type.IDT, attr.IDA));
  entity.Props->DelTrigger = trigger;
  entity.Save();
}

TType* LinkedClass(TMetaConstructor& constructor, const TType& owner, std::string_view name,
                   std::uint8_t kind) {
  TType* type = NewClass(constructor, kStandardClassIDT, name);
  // The IDT serves as the lasting key: once the relation is saved, the type is looked up afresh by
  // it for the trigger and again for the result.
  const std::int32_t idt = type->IDT;
  TRelation relation(&constructor, false, nullptr);
  relation.SetOwnClass(TTypeAddr::CreateForIDT(idt));
  relation.SetOtherClass(TTypeAddr::CreateForIDT(owner.IDT));
  relation.Kind = kind;
  relation.Save();
  TAttr* own = relation.GetAttr();
  TAttr* opposite = relation.GetOppositeAttr();
  if (!own || !opposite) RaiseError("атрибут отношения не найден");
  TDeclaration& declaration = *constructor.GetDeclaration();
  SetDeleteTrigger(constructor, *declaration.TypeByIDT(idt), *own, kOneSidedUnlink);
  SetDeleteTrigger(constructor, *declaration.TypeByIDT(owner.IDT), *opposite, kDeleteLinked);
  return declaration.TypeByIDT(idt);
}

}  // namespace

TType* CreateSubclass(TMetaConstructor& constructor, const TType& parent, std::string_view name) {
  return NewClass(constructor, parent.IDT, name);
}

TType* CreateTopClass(TMetaConstructor& constructor, const TType& parent, std::string_view name) {
  // Checked before anything is created. The parent serves only for this check: the new class goes
  // under IDT 31, not under the parent itself.
  if (parent.IDT != kSuperclassIDT) RaiseError("ParentType только суперкласс");
  return NewClass(constructor, kStandardClassIDT, name);
}

TType* CreateRole(TMetaConstructor&, const TType&, std::string_view) {
  RaiseError("Не реализовано");
}

TType* CreateUnitaryClass(TMetaConstructor& constructor, const TType& owner, std::string_view name) {
  return LinkedClass(constructor, owner, name, rkSingle);
}

TType* CreateTransferClass(TMetaConstructor& constructor, const TType& owner,
                           std::string_view name) {
  return LinkedClass(constructor, owner, name, rkTransfer);
}

}  // namespace kr
