/*
 * Creates attributes, changes single properties, merges two attributes under one number and lifts
 * an attribute into a direct ancestor, all inside an open alteration. The property setters share
 * one path: copy the live attribute into a record, change one field, and hand the record to the
 * alteration. Merging and lifting first run their check and raise its message on refusal, then
 * renumber through all base types of the attribute's family. The checks can also be called alone;
 * they answer with a flag and a message and change nothing.
 */
#include "metadata/constructor/attr_changes.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/constructor/class_changes.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/prop_records.h"
#include "metadata/alteration/struct_alteration.h"

namespace kr {

namespace {

// HasIDA comes first, so IsHole is asked only about a number the type has.
bool LiveSlot(const TType* type, std::int32_t ida) {
  return type->HasIDA(ida) && !type->Attrs->IsHole(ida);
}

// Turns an absent number or a hole into an error that names the place, such as 12.7 for attribute
// 7 of type 12.
TAttr* LiveAttr(TType* type, std::int32_t ida) {
  if (!LiveSlot(type, ida)) RaiseErrorFmt("атрибут не найден: %d.%d", {type->IDT, ida});
  return type->Attrs->AttrByIDA(ida);
}

// A new functional of the registered class; an unknown class is an error, not a silent unset.
std::unique_ptr<TFunctional> NewInFunc(std::string_view key) {
  // An empty key is a valid request for no functional; through it SetAttrFunc clears one.
  if (key.empty()) return nullptr;
  std::unique_ptr<TFunctional> functional = CreateRegisteredFunctional(key, flkIncoming);
  if (!functional) RaiseErrorFmt("функционал не зарегистрирован: %s", {key});
  return functional;
}

}  // namespace

// --- Creation -------------------------------------------------------------------------------

std::unique_ptr<TVAttr> TAttrChanges::CreateAttrEntity(
    std::int32_t idt, std::string_view name, std::uint8_t store, std::int16_t exactness,
    const std::vector<std::string>& elementNames, std::int32_t elementCount,
    std::uint8_t keyComplex, std::int32_t keyTypeIDT, std::string_view calcFunc,
    std::uint8_t physics, std::int32_t valueTypeIDT) {
  // Checked before anything is built, so a call outside an open alteration fails without side
  // effects here.
  FAlteration->CheckOpen();
  // An unknown class is refused here rather than stored as a placeholder.
  if (!calcFunc.empty()) NewInFunc(calcFunc);
  auto entity = TVAttr::CreateNew(&FConstructor, false, exactness, valueTypeIDT, physics,
                                  std::string(name), TTypeAddr::CreateForIDT(TypeOf(idt)->IDT));
  // Zero stands for no value type, so the address is removed rather than left pointing at type 0.
  if (valueTypeIDT == 0) entity->Props->AType.reset();
  TAttrProps& props = *entity->Props;
  props.Store = store;
  plat::TStringList elements;
  for (const std::string& element : elementNames) elements.Add(element);
  props.ElementNames = elements.Text();
  props.ElementCount = elementCount;
  props.KeyComplex = keyComplex;
  // A zero key type leaves KeyType as the new entity has it; TypeOf is asked only about a real
  // number.
  if (keyTypeIDT != 0) props.KeyType = TTypeAddr::CreateForIDT(TypeOf(keyTypeIDT)->IDT);
  props.SetFunc(fkCalc, calcFunc);
  // The properties must be complete by now; CreateAttr asks the entity for its attribute only
  // after this call.
  entity->Save();
  return entity;
}

void TAttrChanges::CreateAttrOnly(std::int32_t idt, std::string_view name, std::uint8_t store,
                                  std::int16_t exactness,
                                  const std::vector<std::string>& elementNames,
                                  std::int32_t elementCount, std::uint8_t keyComplex,
                                  std::int32_t keyTypeIDT, std::string_view calcFunc,
                                  std::uint8_t physics, std::int32_t valueTypeIDT) {
  CreateAttrEntity(idt, name, store, exactness, elementNames, elementCount, keyComplex,
                   keyTypeIDT, calcFunc, physics, valueTypeIDT);
}

TAttr* TAttrChanges::CreateAttr(std::int32_t idt, std::string_view name, std::uint8_t store,
                                std::int16_t exactness,
                                const std::vector<std::string>& elementNames,
                                std::int32_t elementCount, std::uint8_t keyComplex,
                                std::int32_t keyTypeIDT, std::string_view calcFunc,
                                std::uint8_t physics, std::int32_t valueTypeIDT) {
  // The entity is a temporary that dies with this statement, and only the bare pointer is
  // returned. A caller that needs the entity itself uses CreateAttrEntity.
  return CreateAttrEntity(idt, name, store, exactness, elementNames, elementCount, keyComplex,
                          keyTypeIDT, calcFunc, physics, valueTypeIDT)
      ->GetAttr();
}

TAttr* TAttrChanges::CreateSimpleAttr(std::int32_t idt, std::string_view name, std::uint8_t store,
                                      std::int16_t exactness, std::int32_t valueTypeIDT) {
  return CreateAttr(idt, name, store, exactness, {}, 0, 0, 0, "", PhysSingle, valueTypeIDT);
}

// --- Single-property changes ----------------------------------------------------------------

void TAttrChanges::SetAttrFunc(std::int32_t idt, std::int32_t ida, std::uint8_t kind,
                               std::string_view funcClass) {
  FAlteration->CheckOpen();
  // The range is checked up front because the last branch below takes whatever is neither init nor
  // calc as the limit functional.
  if (kind < fkInit || kind > 3) RaiseCaseOutOfRangeProc("AFuncKind");
  std::unique_ptr<TAttr> record = ReadAttrRecord(*LiveAttr(TypeOf(idt), ida));
  // Created before the record is touched, so an unknown class raises with nothing changed. The
  // record's setter receives the released pointer.
  TFunctional* functional = NewInFunc(funcClass).release();
  if (kind == fkInit)
    record->SetInitFunc(functional);
  else if (kind == fkCalc)
    record->SetCalcFunc(functional);
  else
    record->SetLimitFunc(functional);
  FAlteration->ChangeAttrProps(idt, ida, *record);
}

void TAttrChanges::SetAttrStorage(std::int32_t idt, std::int32_t ida, std::uint8_t store) {
  FAlteration->CheckOpen();
  // The edit is made on a copy; the live attribute changes only through ChangeAttrProps, which
  // receives the whole record.
  std::unique_ptr<TAttr> record = ReadAttrRecord(*LiveAttr(TypeOf(idt), ida));
  record->Store = store;
  FAlteration->ChangeAttrProps(idt, ida, *record);
}

void TAttrChanges::SetAttrName(std::int32_t idt, std::int32_t ida, std::string_view name) {
  FAlteration->CheckOpen();
  std::unique_ptr<TAttr> record = ReadAttrRecord(*LiveAttr(TypeOf(idt), ida));
  record->Name = name;
  FAlteration->ChangeAttrProps(idt, ida, *record);
}

void TAttrChanges::HideAttr(std::int32_t idt, std::int32_t ida) {
  FAlteration->CheckOpen();
  std::unique_ptr<TAttr> record = ReadAttrRecord(*LiveAttr(TypeOf(idt), ida));
  record->Hidden = true;
  FAlteration->ChangeAttrProps(idt, ida, *record);
}

// --- Merging --------------------------------------------------------------------------------

bool TAttrChanges::CanMergeAttrs(std::int32_t idt, std::int32_t ida1, std::string& message,
                                 std::int32_t ida2) {
  // The message doubles as the result of each stage below, so text left from an earlier call would
  // read as a refusal.
  message.clear();
  TType* type = TypeOf(idt);
  if (ida1 == ida2) {
    message = "Передан тот же атрибут";
    return false;
  }
  // Both numbers are tested in full before any attribute is read. A later finding replaces an
  // earlier one: with SELF first and an absent number second, the caller sees the message about
  // the absent one.
  for (std::int32_t ida : {ida1, ida2}) {
    if (!type->HasIDA(ida)) message = "атрибут не передан";
    if (ida == IDA_SELF) message = "Недопустимо для SELF атрибута";
    if (ida == IDA_TYPE) message = "Недопустимо для TYPE атрибута";
    if (ida == IDA_DELETED) message = "Недопустимо для DELETED атрибута";
    if (type->HasIDA(ida) && type->Attrs->IsHole(ida)) message = "недопустимое состояние атрибута";
  }
  if (!message.empty()) return false;
  const TAttr* a1 = type->Attrs->AttrByIDA(ida1);
  const TAttr* a2 = type->Attrs->AttrByIDA(ida2);
  // The first difference found is the one reported; storage is compared before physics, value
  // type, link properties and key.
  if (a1->Store != a2->Store)
    message = "Системы хранения сводимых атрибутов должны совпадать";
  else if (!SameValPhysKind(a1->Physic, a2->Physic))
    message = "атрибуты несовместимы по физике значения";
  else if (a1->AType != a2->AType)
    message = "атрибуты несовместимы по типу значения";
  else if (a1->X1 != a2->X1)
    message = "атрибуты несовместимы свойствам ссылки";
  else if (a1->KeyType && a2->KeyType != a1->KeyType)
    message = "атрибуты несовместимы по типу ключа";
  else if (a1->KeyType && a2->KeyComplex != a1->KeyComplex)
    message = "атрибуты несовместимы по комплексу ключа";
  if (!message.empty()) return false;
  std::vector<TType*> bases1 = AttrFamilyBases(type, ida1);
  std::vector<TType*> bases2 = AttrFamilyBases(type, ida2);
  // A type that declares both attributes would need two attributes under one number after the
  // merge, so a shared base rules it out.
  for (TType* t : bases1)
    if (std::find(bases2.begin(), bases2.end(), t) != bases2.end()) {
      message = "атрибуты не могут быть сведены, так как базы обявлены в одном типе";
      return false;
    }
  return true;
}

void TAttrChanges::MergeAttrs(std::int32_t idt, std::int32_t ida1, std::int32_t ida2) {
  FAlteration->CheckOpen();
  std::string message;
  if (!CanMergeAttrs(idt, ida1, message, ida2)) RaiseError(message);
  TType* type = TypeOf(idt);
  // Both base lists are gathered before the first move, while the old numbers still lead to the
  // two families.
  std::vector<TType*> bases1 = AttrFamilyBases(type, ida1);
  std::vector<TType*> bases2 = AttrFamilyBases(type, ida2);
  // Both families need one common number that is free in every subtree concerned, so the widest
  // subtree decides. With widths 14 and 9, both attributes move to 15.
  std::int32_t width = 0;
  for (TType* t : bases1) width = std::max(width, AttrSubtreeWidth(t));
  for (TType* t : bases2) width = std::max(width, AttrSubtreeWidth(t));
  for (TType* t : bases1) FAlteration->MoveAttr(t, ida1, width + 1);
  for (TType* t : bases2) FAlteration->MoveAttr(t, ida2, width + 1);
}

// --- Lifting --------------------------------------------------------------------------------

bool TAttrChanges::IsIDAFreeBelow(const TType* type, std::int32_t ida,
                                  std::int32_t excludedIDT) const {
  // The excluded type is skipped with everything below it. LiftAttr passes the type being lifted
  // from, whose own use of the number is no obstacle.
  if (type->IDT == excludedIDT) return true;
  if (LiveSlot(type, ida)) return false;
  TType* child = nullptr;
  while (type->NextChildType(child))
    if (!IsIDAFreeBelow(child, ida, excludedIDT)) return false;
  return true;
}

bool TAttrChanges::CanLiftAttr(std::int32_t idt, std::int32_t ida, std::string& message,
                               std::int32_t ancestorIDT) {
  message.clear();
  TType* type = TypeOf(idt);
  TType* ancestor = TypeOf(ancestorIDT);
  // The order of the tests matters: the attribute is read for X1 only after its slot is known to
  // be live.
  if (!type->HasDirectAncestor(ancestor))
    message = "Переданные типы не находятся в прямородственном отношении";
  else if (ancestor->Deleted || LiveSlot(ancestor, ida))
    message = "Невозможно поднять атрибут в предка";
  else if (!LiveSlot(type, ida))
    message = "атрибут не передан";
  else if (type->Attrs->AttrByIDA(ida)->X1 != 0)
    message = "Алгоритм для ссылочных атрибутов возможен, но не реализован";
  else if (ancestor->IsStandardClass())
    message = "Запрещено поднимать атрибуты в стандартный класс.";
  return message.empty();
}

void TAttrChanges::LiftAttr(std::int32_t idt, std::int32_t ida, std::int32_t ancestorIDT) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  std::string message;
  if (!CanLiftAttr(idt, ida, message, ancestorIDT)) RaiseError(message);
  TType* type = TypeOf(idt);
  TType* ancestor = TypeOf(ancestorIDT);
  // Copied before any move, because after renumbering the old IDA no longer leads to this
  // attribute.
  std::unique_ptr<TAttr> record = ReadAttrRecord(*type->Attrs->AttrByIDA(ida));
  std::int32_t target = ida;
  if (!IsIDAFreeBelow(ancestor, ida, idt)) {
    // Another branch under the ancestor uses the IDA: the lifted attribute takes a fresh one.
    std::vector<TType*> bases = AttrFamilyBases(type, ida);
    std::int32_t width = AttrSubtreeWidth(ancestor);
    // The bases may lie outside the ancestor's subtree, so their widths count as well. If the
    // ancestor's subtree gives 20 and one base 23, the target is 24.
    for (TType* t : bases) width = std::max(width, AttrSubtreeWidth(t));
    target = width + 1;
    // Every base moves, not just the type at hand, so the family keeps one number.
    for (TType* t : bases) alt.MoveAttr(t, ida, target);
  }
  // The ancestor's attribute is created under the number the descendant now uses, whether kept or
  // fresh, so the two line up.
  alt.CreateAttr(ancestorIDT, *record, target);
}

}  // namespace kr
