/*
 * Applies type edits inside an open alteration and carries property changes through the
 * descendants. A changed type is written first, and a copy of its former values tells the downward
 * pass which children still followed them. That pass goes below a child only if it altered that
 * child. Taking over a new ancestor's values ends in the same pass; deletion walks the subtree and
 * also drops attributes and the conglomerate.
 */
#include "metadata/alteration/type_alteration.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/alteration/struct_alteration.h"

namespace kr {

std::int32_t TTypeAlteration::CreateType(const TType& record) {
  FAlteration.CheckOpen();
  TDeclaration* decl = FAlteration.Declaration();
  if (!decl) RaiseError("нет метаданных");
  auto type = std::make_unique<TType>();
  WriteTypeRecord(record, *type);
  // Identity copied from the record is cleared; Add supplies the IDT returned here.
  type->UID = 0;
  type->IDT = 0;
  TType* raw = type.get();
  std::int32_t idt = decl->Types->Add(std::move(type));
  FAlteration.StampCID(raw);
  return idt;
}

void TTypeAlteration::ChangeTypeProps(std::int32_t idt, const TType& record) {
  FAlteration.CheckOpen();
  TType* type = FAlteration.TypeOf(idt);
  if (!TypePropsDiffer(record, *type)) return;
  std::unique_ptr<TType> old = ReadTypeRecord(*type);
  WriteTypeRecord(record, *type);
  PropagateTypePropsDown(type, *old);
}

void TTypeAlteration::PropagateTypePropsDown(TType* type, const TType& old) {
  for (TType* child : type->ChildTypes()) {
    // Taken before any row is copied, because the grandchildren are compared with what this child
    // held before.
    std::unique_ptr<TType> childOld = ReadTypeRecord(*child);
    int column = child->PriorAncestor() == type->IDT ? 0 : 1;
    bool changed = false;
    for (const TTypeRow& row : TypeRows()) {
      std::uint8_t mode = FAlteration.PropMan().TypeProps->LevelOf(row.Name, column);
      // Mode 1 overwrites the child; mode 3 does so only while it still holds the parent's former
      // value. If the parent goes from 5 to 7, a mode 3 child with 5 becomes 7 and one with 6
      // stays.
      if (mode == 1 || (mode == 3 && row.Same(*child, old))) {
        if (row.Same(*child, *type)) continue;
        row.Copy(*child, *type);
        changed = true;
      }
    }
    if (changed) PropagateTypePropsDown(child, *childOld);
  }
}

void TTypeAlteration::TakeAncestorTypeProps(std::int32_t idt, std::int32_t ancestorIDT) {
  TType* type = FAlteration.TypeOf(idt);
  TType* ancestor = FAlteration.TypeOf(ancestorIDT);
  std::unique_ptr<TType> before = ReadTypeRecord(*type);
  bool changed = false;
  for (const TTypeRow& row : TypeRows()) {
    std::uint8_t mode = FAlteration.PropMan().TypeProps->LevelOf(row.Name, 1);
    if (mode == 1 || (mode == 3 && row.Same(*type, *ancestor))) {
      if (row.Same(*type, *ancestor)) continue;
      row.Copy(*type, *ancestor);
      changed = true;
    }
  }
  if (changed) PropagateTypePropsDown(type, *before);
}

void TTypeAlteration::DeleteType(TType* type) {
  FAlteration.CheckOpen();
  if (!type) return;
  if (type->IsStandard()) RaiseError("запрещено удалять стандартные типы");
  DeleteTypeInner(type);
}

void TTypeAlteration::DeleteTypeInner(TType* type) {
  // The mark is set before the descent, so a type reached again through a second ancestor returns
  // here.
  if (type->Deleted) return;
  std::vector<TType*> children = type->ChildTypes();
  type->Deleted = true;
  for (TType* child : children) DeleteType(child);
  for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
    TAttrsRecState state = type->Attrs->StateByIDA(ida);
    if (state == amrsBase || state == amrsRedefined) FAlteration.DeleteAttr(type, ida);
  }
  FAlteration.DeleteConglomerate(type->CID);
}

}  // namespace kr
