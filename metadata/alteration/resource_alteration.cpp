/*
 * Moves, redefines and clears form resources, numbered by IDF, across a type and its descendants.
 * As with attributes, an inherited slot points at an ancestor's object, while base and redefined
 * slots hold one of their own. InheritResource hands a resource down and relies on
 * ReconcileResource to fill missing slots and holes; properties are not merged into own copies.
 * Freeing applies only to own resources, after the form references to them are cleared.
 */
#include "metadata/alteration/resource_alteration.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/alteration/struct_alteration.h"

namespace kr {

namespace {

// Clears every form reference of the declaration's types to a resource about to be freed.
void DropResourceRefs(TDeclaration* decl, const TResource* resource) {
  // Runs over type numbers from 1 up to the count and skips numbers without a type. The form
  // fields are visited by address so that a match can be set to null in place.
  if (!decl || !resource) return;
  for (std::int32_t t = 1; t <= decl->Types->Count(); ++t) {
    TType* type = decl->TypeByIDT(t);
    if (!type) continue;
    for (TResource** form :
         {&type->FormCreate, &type->FormModify, &type->FormList, &type->FormSelect})
      if (*form == resource) *form = nullptr;
  }
}

std::string ResourceSituation(const std::string& reason) {
  return "недопустимая ситуация для ресурсов: " + reason;
}

}  // namespace

// Pads the whole family with holes up to count slots. With 4 slots and a count of 6, holes 5 and 6
// are added, and the next AddSlot yields IDF 7.
void TResourceAlteration::EnsureResourceCapacity(TType* type, std::int32_t count) {
  std::vector<TType*> family;
  type->CollectFamily(family);
  for (TType* t : family)
    while (t->ResourceCount() < count) t->Resources->AddSlot(rrsHole, nullptr);
}

// Gives the type its own copy of an inherited resource; a slot in any other state is returned
// unchanged. Descendants that inherited the same object are switched to the copy, and the walk
// stops at a child that holds something else.
TResource* TResourceAlteration::RedefineResource(TType* type, std::int32_t idf) {
  FAlteration.CheckOpen();
  if (type->Resources->StateByIDF(idf) != rrsInherited) return type->Resources->ResourceByIDF(idf);
  TResource* shared = type->Resources->ResourceByIDF(idf);
  TResource* copy = CloneResourceFresh(shared).release();
  copy->IDF = 0;
  type->Resources->SetResource(idf, copy);
  type->Resources->SetState(idf, rrsRedefined);
  // The type's own form references follow its copy.
  for (TResource** form :
       {&type->FormCreate, &type->FormModify, &type->FormList, &type->FormSelect})
    if (*form == shared) *form = copy;
  std::vector<TType*> pending = type->ChildTypes();
  while (!pending.empty()) {
    TType* child = pending.back();
    pending.pop_back();
    if (!child->HasIDF(idf) || child->Resources->StateByIDF(idf) != rrsInherited ||
        child->Resources->ResourceByIDF(idf) != shared)
      continue;
    child->Resources->SetResource(idf, copy);
    for (TType* grandchild : child->ChildTypes()) pending.push_back(grandchild);
  }
  return copy;
}

// Returns true only if a slot was added or filled. A slot that already has another source is left
// alone, so the first source keeps it.
bool TResourceAlteration::ReconcileResource(std::int32_t idf, TType* source, TType* descendant) {
  TResource* shared = source->Resources->ResourceByIDF(idf);
  if (descendant->HasIDF(idf) && descendant->ResourceSource(idf) &&
      descendant->ResourceSource(idf) != source)
    return false;
  if (!descendant->HasIDF(idf)) {
    EnsureResourceCapacity(descendant, idf - 1);
    descendant->Resources->AddSlot(rrsInherited, shared);
    return true;
  }
  if (descendant->Resources->StateByIDF(idf) == rrsHole) {
    descendant->Resources->SetResource(idf, shared);
    descendant->Resources->SetState(idf, rrsInherited);
    return true;
  }
  // An own resource that differs from the source stays as it is.
  return false;
}

// Passes a resource down the family, first making an own copy where several sources meet. A
// descendant that declares the same IDF itself raises an error, whereas InheritAttr would merge or
// redefine. The descent stops at a redefined slot that did not change.
void TResourceAlteration::InheritResource(std::int32_t idf, TType* source, TType* descendant) {
  if (!source->HasIDF(idf) || source->Resources->StateByIDF(idf) == rrsHole) return;
  if (descendant->HasIDF(idf) && descendant->Resources->StateByIDF(idf) == rrsInherited &&
      descendant->CountResourceSources(idf) > 1)
    RedefineResource(descendant, idf);
  bool changed = ReconcileResource(idf, source, descendant);
  if (descendant->Resources->StateByIDF(idf) == rrsBase)
    RaiseError(ResourceSituation("тип \"" + descendant->Name +
                                 "\" сам объявляет форму с идентификатором " + std::to_string(idf) +
                                 ", унаследованным от \"" + source->Name + "\""));
  if (!changed && descendant->Resources->StateByIDF(idf) == rrsRedefined) return;
  for (TType* child : descendant->ChildTypes()) InheritResource(idf, descendant, child);
}

// Empties the slot in the whole family, including descendants with their own copies.
void TResourceAlteration::HoleResource(TType* type, std::int32_t idf) {
  std::vector<TType*> family;
  type->CollectFamily(family);
  for (TType* t : family) {
    if (!t->HasIDF(idf) || t->Resources->StateByIDF(idf) == rrsHole) continue;
    TResourcesRec taken;
    t->Resources->MakeHole(idf, taken);
    // An inherited slot only borrowed its resource, so just base and redefined ones are freed. The
    // references are cleared before the delete, or the form fields would be left dangling.
    if (taken.State != rrsInherited && taken.Resource) {
      DropResourceRefs(FAlteration.Declaration(), taken.Resource);
      delete taken.Resource;
    }
  }
}

// Moves a resource to a new IDF past the end of the type's list; if the type lacks the resource,
// the search goes on in its children. The object itself is moved and not copied, so form
// references to it stay valid.
void TResourceAlteration::MoveResource(TType* type, std::int32_t idf, std::int32_t newIDF) {
  FAlteration.CheckOpen();
  if (!type->HasIDF(idf) || type->Resources->StateByIDF(idf) == rrsHole) {
    for (TType* child : type->ChildTypes()) MoveResource(child, idf, newIDF);
    return;
  }
  if (newIDF < 1 || newIDF == idf)
    RaiseError(ResourceSituation("неверный новый идентификатор формы " + std::to_string(newIDF)));
  EnsureResourceCapacity(type, newIDF - 1);
  // Even a hole at newIDF is refused, because the resource is appended with AddSlot. With 4 slots,
  // 7 is accepted after padding to 6, but 3 is not.
  if (type->HasIDF(newIDF))
    RaiseError(ResourceSituation("идентификатор формы " + std::to_string(newIDF) +
                                 " уже занят в типе \"" + type->Name + "\""));
  // The old slots of the descendants are cleared first, so that nothing below still holds the
  // resource at the old id when the new id is handed down.
  for (TType* child : type->ChildTypes()) MoveResourceBelow(child, idf, newIDF);
  TResourcesRec taken;
  TResRecState state = type->Resources->StateByIDF(idf);
  type->Resources->MakeHole(idf, taken);
  std::int32_t got = type->Resources->AddSlot(state, taken.Resource);
  if (got != newIDF) RaiseError("ошибка в алгоритме");
  for (TType* child : type->ChildTypes()) InheritResource(newIDF, type, child);
}

// Clears the old slot in the descendants, deepest first, and carries own redefinitions to the new
// id. A base resource ends the branch, while a hole is passed through to the children. Inherited
// slots are only emptied here; InheritResource fills them at the new id later.
void TResourceAlteration::MoveResourceBelow(TType* type, std::int32_t idf, std::int32_t newIDF) {
  if (!type->HasIDF(idf)) return;
  TResRecState state = type->Resources->StateByIDF(idf);
  if (state == rrsBase) return;  // a resource of the type's own: it keeps its id
  std::vector<TType*> children = type->ChildTypes();
  for (TType* child : children) MoveResourceBelow(child, idf, newIDF);
  if (state == rrsInherited) {
    TResourcesRec taken;
    type->Resources->MakeHole(idf, taken);
  } else if (state == rrsRedefined) {
    // The type's own copy moves with the resource it redefines.
    EnsureResourceCapacity(type, newIDF - 1);
    if (type->HasIDF(newIDF) && type->Resources->StateByIDF(newIDF) != rrsHole)
      RaiseError(ResourceSituation("идентификатор формы " + std::to_string(newIDF) +
                                   " уже занят в типе \"" + type->Name + "\""));
    TResourcesRec taken;
    type->Resources->MakeHole(idf, taken);
    // The padding may already have reached newIDF, in which case the hole there is filled;
    // otherwise the list ends just before it and AddSlot lands on it.
    if (type->HasIDF(newIDF)) {
      type->Resources->SetResource(newIDF, taken.Resource);
      type->Resources->SetState(newIDF, rrsRedefined);
    } else {
      type->Resources->AddSlot(rrsRedefined, taken.Resource);
    }
    for (TType* child : children) InheritResource(newIDF, type, child);
  }
}

}  // namespace kr
