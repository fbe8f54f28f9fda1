/*
 * Applies whole records to the metadata through the alteration held in FAlteration, which must
 * already be open. Ids for new attributes, sockets and forms are chosen here above the highest
 * slot in the family, while most of the structural work is passed on. A type change first detaches
 * and attaches ancestors and writes the type's own properties last. Attaching and detaching run
 * under LockActivity, which is released on success and on failure alike.
 */
#include "metadata/constructor/record_changes.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "metadata/constructor/meta_constructor.h"

namespace kr {

namespace {

// The type itself and all its descendants, level by level. The index loop allows the vector to
// grow underneath it, and the search keeps a type that descends by two paths from appearing twice.
std::vector<TType*> FamilyOf(TType* type) {
  std::vector<TType*> out{type};
  for (std::size_t i = 0; i < out.size(); ++i) {
    TType* child = nullptr;
    while (out[i]->NextChildType(child))
      if (std::find(out.begin(), out.end(), child) == out.end()) out.push_back(child);
  }
  return out;
}

// Takes the highest slot number in the family, holes included, so the value plus 1 is an id that
// no descendant has.
std::int32_t MaxResourceCount(TType* type) {
  std::int32_t result = 0;
  for (TType* t : FamilyOf(type)) result = std::max(result, t->ResourceCount());
  return result;
}

// A new attribute or socket takes the next id above every slot of its family, so it never
// collides with a slot of a descendant. The record is the entity's own or a property record.
template <class TRecord>
std::int32_t NewAttrOf(TMetaStructAlteration& alt, std::int32_t idt, const TRecord& record) {
  alt.CheckOpen();
  // With 7 slots in the type and 9 in a descendant, the new attribute gets id 10.
  return alt.CreateAttr(idt, record, alt.MaxAttrCount(alt.TypeOf(idt)) + 1);
}

template <class TRecord>
std::int32_t NewSocketOf(TMetaStructAlteration& alt, std::int32_t idt, std::int32_t ida,
                         const TRecord& record) {
  alt.CheckOpen();
  return alt.CreateSocket(idt, ida, record, alt.MaxSocketCount(alt.TypeOf(idt), ida) + 1);
}

}  // namespace

void TRecordChanges::WriteTypeChange(std::int32_t idt, const TType& record) {
  FAlteration->CheckOpen();
  TType* type = TypeOf(idt);
  // Runs backwards because DetachAncestor removes the entry from this very list. With ancestors A
  // and B and a record that names B and C, A is detached here and C attached below.
  for (int i = type->Ancestors->Count(); i >= 1; --i) {
    TType* ancestor = type->Ancestors->TypeAt(i);
    if (ancestor && !record.Ancestors->Contains(ancestor)) DetachAncestor(idt, ancestor->IDT);
  }
  for (int i = 1; i <= record.Ancestors->Count(); ++i) {
    TType* ancestor = record.Ancestors->TypeAt(i);
    if (ancestor && !type->Ancestors->Contains(ancestor)) AttachAncestor(idt, ancestor->IDT);
  }
  // Must come last: AttachAncestor takes over type properties from the ancestor, and the record's
  // own values have to be written after that.
  FAlteration->ChangeTypeProps(idt, record);
}

void TRecordChanges::DeleteType(std::int32_t idt) { FAlteration->DeleteType(TypeOf(idt)); }

void TRecordChanges::AttachAncestor(std::int32_t idt, std::int32_t ancestorIDT) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  TType* type = TypeOf(idt);
  TType* ancestor = TypeOf(ancestorIDT);
  if (type->HasDirectAncestor(ancestor)) return;
  // Checked before the lock and before any slot is inherited, so a refused cycle leaves the type
  // unchanged.
  if (ancestor->ISA(type))
    RaiseError("циклическое наследование: \"" + ancestor->Name + "\" наследует от \"" + type->Name +
               "\"");
  alt.LockActivity();
  try {
    for (std::int32_t ida = 1; ida <= ancestor->AttrCount(); ++ida) {
      if (ancestor->Attrs->IsHole(ida)) continue;
      alt.InheritAttr(ida, ancestor, type, nullptr, true);
      // Follows InheritAttr because the sockets need the attribute's slot in the type.
      alt.InheritSockets(ancestor, type, ida);
    }
    // A displaced form must land above both families, or it could block a later id of this same
    // loop. With 4 slots in the type's family and 6 in the ancestor's, it moves to 7.
    for (std::int32_t idf = 1; idf <= ancestor->ResourceCount(); ++idf) {
      if (ancestor->Resources->StateByIDF(idf) == rrsHole) continue;
      // An own form of the type at the same id moves out of the way first.
      if (type->HasIDF(idf) && type->Resources->StateByIDF(idf) == rrsBase)
        alt.MoveResource(type, idf,
                         std::max(MaxResourceCount(type), MaxResourceCount(ancestor)) + 1);
      alt.InheritResource(idf, ancestor, type);
    }
    type->Ancestors->Add(ancestor);
    alt.TakeAncestorTypeProps(idt, ancestorIDT);
  } catch (...) {
    // Only the lock is released here; slots inherited before the failure are not taken back by
    // this method.
    alt.UnlockActivity();
    throw;
  }
  alt.UnlockActivity();
}

void TRecordChanges::DetachAncestor(std::int32_t idt, std::int32_t ancestorIDT) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  TType* type = TypeOf(idt);
  TType* ancestor = TypeOf(ancestorIDT);
  if (!type->HasDirectAncestor(ancestor)) return;
  alt.LockActivity();
  try {
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida)
      alt.DetachAncestorAttr(type, ancestor, ida);
    // A form becomes a hole only if this ancestor is its sole source; one that also comes from
    // another ancestor stays.
    for (std::int32_t idf = 1; idf <= type->ResourceCount(); ++idf)
      if (type->CountResourceSources(idf) == 1 && type->ResourceSource(idf) == ancestor)
        alt.HoleResource(type, idf);
    // The ancestor leaves the list after both loops, since they still ask which slots and forms
    // come from it.
    type->Ancestors->Items.Remove(ancestor);
    // Cleared so that it does not go on naming a type that is no longer an ancestor.
    if (type->PriorAnc == ancestorIDT) type->PriorAnc = 0;
  } catch (...) {
    alt.UnlockActivity();
    throw;
  }
  alt.UnlockActivity();
}

std::int32_t TRecordChanges::WriteNewAttr(std::int32_t idt, const TAttr& record) {
  return NewAttrOf(*FAlteration, idt, record);
}

std::int32_t TRecordChanges::WriteNewAttr(std::int32_t idt, const TAttrProps& record) {
  return NewAttrOf(*FAlteration, idt, record);
}

void TRecordChanges::WriteAttrChange(std::int32_t idt, std::int32_t ida, const TAttr& record) {
  FAlteration->ChangeAttrProps(idt, ida, record);
}

void TRecordChanges::WriteAttrChange(std::int32_t idt, std::int32_t ida, const TAttrProps& record) {
  FAlteration->ChangeAttrProps(idt, ida, record);
}

void TRecordChanges::DeleteAttr(std::int32_t idt, std::int32_t ida) {
  FAlteration->DeleteAttr(TypeOf(idt), ida);
}

std::int32_t TRecordChanges::WriteNewSocket(std::int32_t idt, std::int32_t ida,
                                            const TSocket& record) {
  return NewSocketOf(*FAlteration, idt, ida, record);
}

std::int32_t TRecordChanges::WriteNewSocket(std::int32_t idt, std::int32_t ida,
                                            const TSocketProps& record) {
  return NewSocketOf(*FAlteration, idt, ida, record);
}

void TRecordChanges::WriteSocketChange(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                       const TSocket& record) {
  FAlteration->ChangeSocketProps(idt, ida, ids, record);
}

void TRecordChanges::WriteSocketChange(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                       const TSocketProps& record) {
  FAlteration->ChangeSocketProps(idt, ida, ids, record);
}

void TRecordChanges::DeleteSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids) {
  FAlteration->DeleteSocket(TypeOf(idt), ida, ids, false);
}

std::int32_t TRecordChanges::CreateResource(std::int32_t idt, const TResource& record) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  TType* type = TypeOf(idt);
  std::int32_t idf = MaxResourceCount(type) + 1;
  // Fills the type up to the slot before the new id, so that AddSlot lands on it. With 2 slots in
  // the type and 5 in a descendant, idf is 6, the capacity is raised to 5 and AddSlot has to
  // return 6.
  alt.EnsureResourceCapacity(type, idf - 1);
  std::unique_ptr<TResource> resource = CloneResourceFresh(&record);
  resource->IDF = 0;
  // Kept because release() gives up the pointer to the slot, while StampCID still needs it.
  TResource* raw = resource.get();
  if (type->Resources->AddSlot(rrsBase, resource.release()) != idf)
    RaiseError("ошибка в алгоритме");
  alt.StampCID(raw);
  for (TType* c : type->ChildTypes()) alt.InheritResource(idf, type, c);
  return idf;
}

void TRecordChanges::ChangeResource(std::int32_t idt, std::int32_t idf, const TResource& record) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  TType* type = TypeOf(idt);
  if (!type->HasIDF(idf) || type->Resources->StateByIDF(idf) == rrsHole)
    RaiseErrorFmt("форма не найдена: %d.%d", {idt, idf});
  // The values go to the resource returned here, not straight to the one in the slot, which may
  // have come from an ancestor. Name, the three settings and Hidden are taken over; other fields
  // of the record are ignored.
  TResource* resource = alt.RedefineResource(type, idf);
  resource->Name = record.Name;
  resource->Setting1 = record.Setting1;
  resource->Setting2 = record.Setting2;
  resource->Setting3 = record.Setting3;
  resource->Hidden = record.Hidden;
}

void TRecordChanges::DeleteResource(std::int32_t idt, std::int32_t idf) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  TType* type = TypeOf(idt);
  // A missing form is accepted silently, unlike in ChangeResource, while an inherited or redefined
  // one raises an error below.
  if (!type->HasIDF(idf) || type->Resources->StateByIDF(idf) == rrsHole) return;
  if (type->Resources->StateByIDF(idf) != rrsBase)
    RaiseError("удалить можно только форму, объявленную самим типом");
  alt.HoleResource(type, idf);
}

std::int32_t TRecordChanges::CreateRole(const TRoleEntity& record) {
  FAlteration->CheckOpen();
  // A given GUID is kept. Otherwise a copy gets a new one, as the caller's record is const.
  if (!record.GUID.empty()) return FAlteration->CreateRole(record);
  TRoleEntity withGUID;
  withGUID.Assign(record);
  withGUID.GUID = NewGuidString();
  return FAlteration->CreateRole(withGUID);
}

void TRecordChanges::ChangeRole(std::int32_t roleID, const TRoleEntity& record) {
  FAlteration->ChangeRole(roleID, record);
}

void TRecordChanges::DeleteRole(std::int32_t roleID) {
  FAlteration->CheckOpen();
  TDeclaration* decl = FConstructor.GetDeclaration();
  // Role ids start at 1; the range is tested before RoleAt is asked, and an empty place counts as
  // not found.
  if (!decl || roleID < 1 || roleID > decl->Roles->Count() || !decl->Roles->RoleAt(roleID))
    RaiseErrorFmt("роль не найдена: %d", {roleID});
  FAlteration->DeleteRole(decl->Roles->RoleAt(roleID));
}

}  // namespace kr
