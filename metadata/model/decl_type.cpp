/*
 * Answers questions about a type's place in the inheritance graph and about the attributes,
 * sockets and resources it holds or inherits. Upward questions walk the direct ancestor list,
 * downward ones scan the declaration's types for those naming this one as direct ancestor, and
 * deeper levels are reached by recursion or repeated steps. The Next... methods are cursors: start
 * with null, pass the last result back, and stop on false. Attribute and resource numbers are the
 * same in ancestor and descendant, which lets a slot be followed upward by its number. Many
 * lookups need Declaration and return null, zero or false without it.
 */
#include "metadata/model/decl_type.h"

#include <algorithm>

#include "foundation/base/errors.h"

namespace kr {

TType::TType()
    : Ancestors(std::make_unique<TTypeList>()),
      Attrs(std::make_unique<TAttrs>()),
      Resources(std::make_unique<TResources>()) {}

TType::~TType() {
  Attrs.reset();  // the attributes unregister themselves while the declaration is known
  Resources.reset();
  FreeCellAndNil(Icon);
}

// The maps hold a declaration pointer of their own, so a change on the type has to be passed on to
// both.
void TType::DeclarationChanged() {
  SetMapDeclaration(Attrs.get(), Declaration);
  SetMapDeclaration(Resources.get(), Declaration);
}

// Copies the type's own description but neither its attributes, its resources nor IDVIndex.
// NameAttr and the other attribute links are taken over as they are and still point where the
// source's do.
void TType::Assign(const TDeclEntity& source) {
  TDeclEntity::Assign(source);
  const auto& from = dynamic_cast<const TType&>(source);
  Name = from.Name;
  Kind = from.Kind;
  Ancestors->Assign(*from.Ancestors);
  PriorAnc = from.PriorAnc;
  Exactness = from.Exactness;
  // The test keeps a self-assignment from freeing the cell it would then copy.
  if (Icon != from.Icon) {
    FreeCellAndNil(Icon);
    Icon = from.Icon ? CopyCell(from.Icon) : nullptr;
  }
  NameAttr = from.NameAttr;
  FormCreate = from.FormCreate;
  FormModify = from.FormModify;
  FormList = from.FormList;
  FormSelect = from.FormSelect;
  IOMask = from.IOMask;
  Task = from.Task;
  GUID = from.GUID;
  PrimaryAttr = from.PrimaryAttr;
}

bool TType::IsClassRoot() const {
  return Declaration && Declaration->Types->ClassRootType() == this;
}

bool TType::IsStandardClass() const {
  return Declaration && Declaration->Types->StandardClassType() == this;
}

// The result is the position in the list below, from 0 for centuries to 6 for seconds, so a
// descendant of the days type gives 3. The first match wins. A type that is none of these, or one
// without a declaration, raises.
std::uint8_t TType::TimeDiscreteUnit() const {
  if (Declaration) {
    const TTypes& t = *Declaration->Types;
    TType* units[] = {t.CenturiesType(), t.YearsType(),   t.MonthsType(), t.DaysType(),
                      t.HoursType(),     t.MinutesType(), t.SecondsType()};
    for (std::uint8_t i = 0; i < 7; ++i)
      if (ISA(units[i])) return i;
  }
  RaiseUnexpectedBranch("AType.ISA[...");
}

// A type counts as its own ancestor, and the search goes depth first through all ancestor lists.
// It keeps no visited set, so it relies on the ancestors forming no cycle.
bool TType::ISA(const TType* other) const {
  if (!other) return false;
  if (this == other) return true;
  for (int i = 1; i <= Ancestors->Count(); ++i) {
    const TType* ancestor = Ancestors->TypeAt(i);
    if (ancestor && ancestor->ISA(other)) return true;
  }
  return false;
}

bool TType::IsRelated(const TType* a, const TType* b) {
  return (a && a->ISA(b)) || (b && b->ISA(a));
}

// For two equal types the result is a; unrelated types give null.
TType* TType::MoreDerivedType(TType* a, TType* b) {
  if (a && a->ISA(b)) return a;
  if (b && b->ISA(a)) return b;
  return nullptr;
}

bool TType::ISAAny(const TTypeList* list, bool defaultValue) const {
  // An absent or empty list states no restriction, so the caller's default decides.
  if (!list || list->Count() == 0) return defaultValue;
  for (int i = 1; i <= list->Count(); ++i)
    if (ISA(list->TypeAt(i))) return true;
  return false;
}

// Tries this type first, then climbs depth first in ancestor order and returns the first type that
// other also descends from. With several ancestors that is not necessarily the closest one. A null
// other ends in null.
TType* TType::CommonAncestor(const TType* other) const {
  if (other && other->ISA(this)) return const_cast<TType*>(this);
  for (int i = 1; i <= Ancestors->Count(); ++i) {
    const TType* ancestor = Ancestors->TypeAt(i);
    if (!ancestor) continue;
    if (TType* found = ancestor->CommonAncestor(other)) return found;
  }
  return nullptr;
}

bool TType::HasDirectAncestor(const TType* type) const { return Ancestors->Contains(type); }

// Finds direct children by scanning the declaration's types onward from the cursor, so one full
// walk costs a pass over that list.
bool TType::NextChildType(TType*& type) const {
  if (!Declaration) {
    type = nullptr;
    return false;
  }
  while (Declaration->NextType(type))
    if (type->HasDirectAncestor(this)) return true;
  return false;
}

std::vector<TType*> TType::ChildTypes() const {
  std::vector<TType*> children;
  TType* child = nullptr;
  while (NextChildType(child)) children.push_back(child);
  return children;
}

void TType::CollectFamily(std::vector<TType*>& out) const {
  TType* self = const_cast<TType*>(this);
  // With several ancestors a type can be reached along two paths; out doubles as the visited set,
  // so it is added once. Types the caller already put in out are skipped together with their
  // descendants.
  if (std::find(out.begin(), out.end(), self) != out.end()) return;
  out.push_back(self);
  for (TType* child : ChildTypes()) child->CollectFamily(out);
}

// The stored number can outlive the link it names, so it counts just while it names an existing,
// undeleted, direct ancestor. Otherwise the result is 0.
std::int32_t TType::PriorAncestor() const {
  if (!Declaration || !Declaration->Types->HasIDT(PriorAnc)) return 0;
  const TType* prior = Declaration->TypeByIDT(PriorAnc);
  return prior && !prior->Deleted && HasDirectAncestor(prior) ? PriorAnc : 0;
}

TAttr* TType::TypeAttr() const { return HasIDA(IDA_TYPE) ? Attrs->AttrByIDA(IDA_TYPE) : nullptr; }

TAttr* TType::DeletedAttr() const {
  return HasIDA(IDA_DELETED) ? Attrs->AttrByIDA(IDA_DELETED) : nullptr;
}

TAttr* TType::SelfAttr() const { return HasIDA(IDA_SELF) ? Attrs->AttrByIDA(IDA_SELF) : nullptr; }

// The superclass is left out even when it has a slot with this number.
TAttr* TType::SuperObjectAttr() const {
  return HasIDA(IDA_SUPEROBJECT) && !IsSuperclass() ? Attrs->AttrByIDA(IDA_SUPEROBJECT) : nullptr;
}

bool TType::NextAttr(TAttr*& attr) const {
  // Position by the slot number; an inherited attribute carries the same IDA as the slot.
  for (std::int32_t ida = attr ? attr->IDA + 1 : 1; ida <= Attrs->Count(); ++ida) {
    if (Attrs->StateByIDA(ida) == amrsHole) continue;
    TAttr* candidate = Attrs->AttrByIDA(ida);
    if (!candidate || candidate->Deleted) continue;
    attr = candidate;
    return true;
  }
  attr = nullptr;
  return false;
}

// The exception is compared by IDA and not by address, so the attribute with that number is passed
// over even if except belongs to another type.
TAttr* TType::AttrByName(std::string_view name, const TAttr* except) const {
  TAttr* attr = nullptr;
  while (NextAttr(attr))
    if (attr->Name == name && !(except && except->IDA == attr->IDA)) return attr;
  return nullptr;
}

TAttr* TType::AttrByGUID(std::string_view guid) const {
  TAttr* attr = nullptr;
  while (NextAttr(attr))
    if (attr->GUID == guid) return attr;
  return nullptr;
}

// An explicitly set name attribute wins. Otherwise the first single attribute of string type or a
// descendant of it is taken. If the declaration has no string type, stringType is null, ISA(null)
// is false and nothing is found.
TAttr* TType::NameAttribute() const {
  if (NameAttr) return NameAttr;
  const TType* stringType =
      Declaration && Declaration->Types->HasIDT(10) ? Declaration->Types->StringType() : nullptr;
  TAttr* attr = nullptr;
  while (NextAttr(attr))
    if (attr->Physic == PhysSingle && attr->AType && attr->AType->ISA(stringType)) return attr;
  return nullptr;
}

// Reads the table made by RebuildIDVIndex, so the answer is as fresh as the last rebuild. Zero
// means no attribute, which also fits the zeros that fill gaps in the table.
std::int32_t TType::IDAByIDV(std::int32_t idv) const {
  if (idv <= 0 || idv >= static_cast<std::int32_t>(IDVIndex.size())) return 0;
  return IDVIndex[idv];
}

void TType::RebuildIDVIndex() {
  IDVIndex.clear();
  for (std::int32_t ida = 1; ida <= Attrs->Count(); ++ida) {
    std::int16_t idv = Attrs->IDVByIDA(ida);
    if (idv <= 0) continue;  // a negative number from a damaged record names no value slot
    if (static_cast<std::size_t>(idv) >= IDVIndex.size()) IDVIndex.resize(idv + 1, 0);
    // Attributes 1, 2 and 3 with value numbers 2, 0 and 4 give the table {0, 0, 1, 0, 3}. If two
    // attributes share a number, the later one wins.
    IDVIndex[idv] = ida;
  }
}

// A name has to be free in the whole subtree, because descendants show this type's attributes
// beside their own. Here the exception is compared by address.
bool TType::IsAttrNameFree(std::string_view name, const TAttr* except) const {
  TAttr* attr = nullptr;
  while (NextAttr(attr))
    if (attr != except && attr->Name == name) return false;
  TType* child = nullptr;
  while (NextChildType(child))
    if (!child->IsAttrNameFree(name, except)) return false;
  return true;
}

std::string TType::MakeUniqueAttrName(std::string_view name, const TAttr* except) const {
  return MakeUniqueName(name, "Attr",
                        [&](const std::string& n) { return IsAttrNameFree(n, except); });
}

// The type itself counts as part of the subtree.
bool TType::HasIDAInSubtree(std::int32_t ida) const {
  if (HasIDA(ida)) return true;
  TType* child = nullptr;
  while (NextChildType(child))
    if (child->HasIDAInSubtree(ida)) return true;
  return false;
}

bool TType::HasSocketInSubtree(std::int32_t ida, std::int32_t ids) const {
  TAttr* attr = HasIDA(ida) ? Attrs->AttrByIDA(ida) : nullptr;
  if (attr && attr->HasIDS(ids)) return true;
  TType* child = nullptr;
  while (NextChildType(child))
    if (child->HasSocketInSubtree(ida, ids)) return true;
  return false;
}

// Gives the type recorded as defining the attribute, provided it is still a live direct ancestor
// with a filled slot of that number; 0 means there is no usable hint.
std::int32_t TType::SourceHint(std::int32_t ida) const {
  if (!HasIDA(ida) || !Declaration) return 0;
  std::int32_t idt = Attrs->DefiningIDT(ida);
  if (!Declaration->Types->HasIDT(idt)) return 0;
  const TType* source = Declaration->TypeByIDT(idt);
  if (!source || source->Deleted || !HasDirectAncestor(source)) return 0;
  return source->HasIDA(ida) && !source->Attrs->IsHole(ida) ? idt : 0;
}

bool TType::NextAncestorWithAttr(TType*& ancestor, std::int32_t ida) const {
  int start = ancestor ? Ancestors->IndexOf(ancestor) + 1 : 1;
  // An ancestor found at position 2 continues at 3. One that is not in the list yields start 1,
  // which would restart the walk and could loop forever.
  if (ancestor && start == 1) start = Ancestors->Count() + 1;  // not an ancestor: none after it
  for (int i = start; i <= Ancestors->Count(); ++i) {
    TType* candidate = Ancestors->TypeAt(i);
    if (candidate && !candidate->Deleted && candidate->HasIDA(ida) &&
        !candidate->Attrs->IsHole(ida)) {
      ancestor = candidate;
      return true;
    }
  }
  ancestor = nullptr;
  return false;
}

std::int32_t TType::CountAncestorsWithAttr(std::int32_t ida) const {
  std::int32_t count = 0;
  TType* ancestor = nullptr;
  while (NextAncestorWithAttr(ancestor, ida)) ++count;
  return count;
}

// Looks at direct ancestors alone; a type further up gives false even if the attribute comes from
// there in the end.
bool TType::InheritsAttrFrom(std::int32_t ida, std::int32_t idt) const {
  TType* ancestor = nullptr;
  while (NextAncestorWithAttr(ancestor, ida))
    if (ancestor->IDT == idt) return true;
  return false;
}

bool TType::NextResource(TResource*& resource) const {
  // Position by the slot number; an inherited resource carries the same IDF as the slot.
  for (std::int32_t idf = resource ? resource->IDF + 1 : 1; idf <= Resources->Count(); ++idf) {
    if (Resources->StateByIDF(idf) == rrsHole) continue;
    TResource* candidate = Resources->ResourceByIDF(idf);
    if (!candidate || candidate->Deleted) continue;
    resource = candidate;
    return true;
  }
  resource = nullptr;
  return false;
}

namespace {

// Whether the type's resource slot IDF is filled from its ancestors.
bool ResourceSlotFromAncestors(const TType& type, std::int32_t idf) {
  if (!type.HasIDF(idf)) return false;
  TResRecState state = type.Resources->StateByIDF(idf);
  // What is neither the type's own nor a hole counts as coming from an ancestor.
  return state != rrsBase && state != rrsHole;
}

bool ProvidesResource(const TType* ancestor, std::int32_t idf) {
  return ancestor && ancestor->HasIDF(idf) && ancestor->Resources->StateByIDF(idf) != rrsHole;
}

}  // namespace

// When several direct ancestors provide the resource, the first in list order is the source. A
// slot the type fills itself, and a hole, have no source.
TType* TType::ResourceSource(std::int32_t idf) const {
  if (!ResourceSlotFromAncestors(*this, idf)) return nullptr;
  for (int i = 1; i <= Ancestors->Count(); ++i)
    if (ProvidesResource(Ancestors->TypeAt(i), idf)) return Ancestors->TypeAt(i);
  return nullptr;
}

std::int32_t TType::CountResourceSources(std::int32_t idf) const {
  if (!ResourceSlotFromAncestors(*this, idf)) return 0;
  std::int32_t count = 0;
  for (int i = 1; i <= Ancestors->Count(); ++i)
    if (ProvidesResource(Ancestors->TypeAt(i), idf)) ++count;
  return count;
}

TType* TType::TopResourceSource(std::int32_t idf) const {
  const TType* type = this;
  // Each step goes to a direct ancestor; the constructor refuses ancestor cycles, and the bound
  // keeps a damaged declaration from looping.
  std::int32_t steps = Declaration ? Declaration->Types->Count() : 0xFFFF;
  for (;;) {
    // The climb ends at a type whose slot has no source, often the one that holds the resource
    // itself. If this type already has none, it is returned. With 3 types in the declaration at
    // most 3 steps are taken.
    TType* source = type->ResourceSource(idf);
    if (!source || steps-- <= 0) break;
    type = source;
  }
  return const_cast<TType*>(type);
}

// Does not check that idt names an ancestor of this type; that is up to the caller. An unknown or
// deleted type gives false, since nothing can be said to be lacking there.
bool TType::AncestorLacksAttr(std::int32_t idt, std::int32_t ida) const {
  if (!Declaration || !Declaration->Types->HasIDT(idt)) return false;
  const TType* type = Declaration->TypeByIDT(idt);
  return type && !type->Deleted && (!type->HasIDA(ida) || type->Attrs->IsHole(ida));
}

TType* TType::TopAncestorWithAttr(std::int32_t ida) const {
  const TType* current = this;
  TType* ancestor = nullptr;
  // The ancestors form no cycle (the constructor refuses one), so the climb ends.
  while (current->NextAncestorWithAttr(ancestor, ida)) {
    current = ancestor;
    // The cursor belongs to the list of the type just left. Kept, it would not be found among the
    // new type's ancestors, and the climb would stop after one step.
    ancestor = nullptr;
  }
  return const_cast<TType*>(current);
}

bool TType::NextAncestorWithSocket(TType*& ancestor, std::int32_t ida, std::int32_t ids) const {
  // The walk uses its own cursor, so ancestors that have the attribute but not the socket are
  // passed over before the caller's cursor moves.
  TType* candidate = ancestor;
  while (NextAncestorWithAttr(candidate, ida)) {
    TAttr* attr = candidate->Attrs->AttrByIDA(ida);
    if (attr && attr->HasIDS(ids) && attr->Sockets->StateByIDS(ids) != srsHole) {
      ancestor = candidate;
      return true;
    }
  }
  ancestor = nullptr;
  return false;
}

std::int32_t TType::CountAncestorsWithSocket(std::int32_t ida, std::int32_t ids) const {
  std::int32_t count = 0;
  TType* ancestor = nullptr;
  while (NextAncestorWithSocket(ancestor, ida, ids)) ++count;
  return count;
}

// Follows the slot states up to the type that owns the socket. Say C inherits the attribute from
// B, and B has its own attribute whose socket is inherited from A, where it is base: the call goes
// from C to B to A and returns A. An inherited state that no direct ancestor backs up raises, and
// a socket hole gives null.
const TType* TType::DefiningType(std::int32_t ida, std::int32_t ids) const {
  if (Attrs->StateByIDA(ida) == amrsInherited) {
    TType* ancestor = nullptr;
    if (!NextAncestorWithAttr(ancestor, ida)) RaiseError("алгиритмическая ошибка");
    return ancestor->DefiningType(ida, ids);
  }
  TAttr* attr = Attrs->AttrByIDA(ida);
  if (!attr) RaiseError("алгиритмическая ошибка");
  switch (attr->Sockets->StateByIDS(ids)) {
    // Base means this type's own attribute owns the socket, so the search ends here.
    case srsBase:
      return this;
    case srsInherited: {
      TType* ancestor = nullptr;
      if (!NextAncestorWithSocket(ancestor, ida, ids)) RaiseError("алгоритмическая ошибка");
      return ancestor->DefiningType(ida, ids);
    }
    case srsHole:
      return nullptr;
  }
  RaiseCaseOutOfRangeProc("Self.Attrs[AIDA].Sockets.State[AIDS]");
}

// Finds the attribute a socket reads from. A get transport reads from another object, whose type
// is linkedType or else the type of socketAttr; main and set transport sockets read from this
// type. Parameters and constants have no source attribute. The holder is reported even when it
// lacks the attribute, so a null result with a holder means a missing number.
TAttr* TType::ResolveGetAttr(std::uint8_t kind, TType* linkedType, TType*& holder,
                             std::int32_t ida, const TAttr* socketAttr) const {
  holder = nullptr;
  switch (kind) {
    case skParam:
    case skConstant:
      return nullptr;
    case skTrpGet:
      holder = linkedType ? linkedType : socketAttr ? socketAttr->AType : nullptr;
      return holder && holder->HasIDA(ida) ? holder->Attrs->AttrByIDA(ida) : nullptr;
    case skMain:
    case skTrpSet:
      holder = const_cast<TType*>(this);
      return HasIDA(ida) ? Attrs->AttrByIDA(ida) : nullptr;
  }
  RaiseCaseOutOfRangeProc("AKind");
}

// The mirror of ResolveGetAttr for the written side: here the set transport goes to the other
// object's type, and a parameter does have a target in this type.
TAttr* TType::ResolveSetAttr(std::uint8_t kind, TType* linkedType, TType*& holder,
                             std::int32_t ida, const TAttr* socketAttr) const {
  holder = nullptr;
  switch (kind) {
    case skMain:
    case skParam:
    case skTrpGet:
      holder = const_cast<TType*>(this);
      return HasIDA(ida) ? Attrs->AttrByIDA(ida) : nullptr;
    case skTrpSet:
      holder = linkedType ? linkedType : socketAttr ? socketAttr->AType : nullptr;
      return holder && holder->HasIDA(ida) ? holder->Attrs->AttrByIDA(ida) : nullptr;
    case skConstant:
      return nullptr;
  }
  RaiseCaseOutOfRangeProc("AKind");
}

// The type takes the cell over and frees the previous one. Setting the held cell again must return
// early, or it would be freed while still in use.
void TType::SetIcon(PCell cell) {
  if (cell == Icon) return;
  FreeCellAndNil(Icon);
  Icon = cell;
}

// Number 0 stands for no socket and gives null. Another number outside the attribute's slots is
// not filtered here and ends in the index error of TSockets::Slot.
TSocket* SocketOf(const TAttr* attr, std::int32_t ids) {
  return attr && ids != 0 ? attr->Sockets->SocketByIDS(ids) : nullptr;
}

}  // namespace kr
