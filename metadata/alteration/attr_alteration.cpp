/*
 * Keeps an attribute's slot, numbered by IDA, in step across a type and its descendants while
 * attributes are created, changed, moved or deleted. A slot is a hole, holds an attribute of the
 * type's own (base or redefined), or points at the very object an ancestor holds (inherited). A
 * change therefore first gives the type its own copy through MakeAttrOwn, writes into that, and
 * then walks the children with InheritAttr, which fills empty slots and merges the change into own
 * copies. Before an attribute object is freed, its own slot is emptied and ReplaceAttrRefs
 * redirects or clears what still points at it.
 */
#include "metadata/alteration/attr_alteration.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/alteration/struct_alteration.h"

namespace kr {

namespace {

// HasIDA is tested first, so IsHole is asked only about an IDA the type has.
bool HasLiveAttrSlot(const TType* type, std::int32_t ida) {
  return type->HasIDA(ida) && !type->Attrs->IsHole(ida);
}

}  // namespace

// Takes the largest slot count in the family, so an IDA one above the result lies past the end of
// each member's list.
std::int32_t TAttrAlteration::MaxAttrCount(const TType* type) const {
  std::vector<TType*> family;
  type->CollectFamily(family);
  std::int32_t result = 0;
  for (TType* t : family) result = std::max(result, t->AttrCount());
  return result;
}

// Pads each type of the family with holes until it has count slots; longer lists stay as they are.
// Callers pass the wanted IDA less one, so that the next AddSlot lands on that IDA: with 3 slots
// and IDA 6 wanted, holes 4 and 5 are added and the new slot becomes 6.
void TAttrAlteration::EnsureAttrCapacity(TType* type, std::int32_t count) {
  std::vector<TType*> family;
  type->CollectFamily(family);
  for (TType* t : family)
    while (t->AttrCount() < count) t->Attrs->AddSlot(amrsHole, nullptr, 0);
}

// Gives a position only to a live slot that has none yet (IDV 0) and whose attribute has Store 0,
// so calling it again changes nothing. The new number is one above the highest in the type and
// gaps are not reused: positions 1, 2 and 5 give 6.
void TAttrAlteration::AssignAttrPosition(TType* type, std::int32_t ida) {
  if (!FAlteration.PositionNumbering || !HasLiveAttrSlot(type, ida)) return;
  TAttr* attr = type->Attrs->AttrByIDA(ida);
  if (type->Attrs->IDVByIDA(ida) != 0 || !attr || attr->Store != 0) return;
  std::int32_t highest = 0;
  for (std::int32_t i = 1; i <= type->AttrCount(); ++i)
    highest = std::max<std::int32_t>(highest, type->Attrs->IDVByIDA(i));
  // The position is kept in 16 signed bits, so at 32767 the next number would no longer fit the
  // cast below.
  if (highest >= 0x7FFF) RaiseError("исчерпаны номера позиций атрибутов");
  type->Attrs->SetIDV(ida, static_cast<std::int16_t>(highest + 1));
}

// Replaces an inherited pointer by a clone that may be written without touching the ancestor's
// object. A slot in any other state is returned as it stands, before newState is even looked at,
// so callers can use it without testing the state first. newState must be redefined or base.
TAttr* TAttrAlteration::MakeAttrOwn(TType* type, std::int32_t ida, TAttrsRecState newState) {
  FAlteration.CheckOpen();
  if (type->Attrs->StateByIDA(ida) != amrsInherited) return type->Attrs->AttrByIDA(ida);
  if (newState != amrsRedefined && newState != amrsBase) RaiseCaseOutOfRangeProc("ANewState");
  TAttr* shared = type->Attrs->AttrByIDA(ida);
  std::unique_ptr<TAttr> copy = shared->CloneForDescendant();
  // The copy keeps the activity switches of the slots it now holds.
  for (std::int32_t ids = 1; ids <= shared->SocketCount(); ++ids)
    copy->Sockets->SetFlags(ids, shared->Sockets->FlagsByIDS(ids));
  TAttr* raw = copy.release();
  type->Attrs->SetAttr(ida, raw);
  type->Attrs->SetState(ida, newState);
  // Inheriting descendants that shared the old object follow the copy.
  std::vector<TType*> pending = type->ChildTypes();
  // The walk goes below a child only if that child inherited the same shared object; a branch with
  // its own copy ends there. A type reached by two paths already holds the copy the second time
  // and is skipped.
  while (!pending.empty()) {
    TType* child = pending.back();
    pending.pop_back();
    if (!child->HasIDA(ida) || child->Attrs->StateByIDA(ida) != amrsInherited ||
        child->Attrs->AttrByIDA(ida) != shared)
      continue;
    child->Attrs->SetAttr(ida, raw);
    for (TType* grandchild : child->ChildTypes()) pending.push_back(grandchild);
  }
  return raw;
}

// Brings slot b of the descendant up to date with slot a of the source and returns whether
// anything changed. A missing or empty slot simply receives the source's object as inherited; an
// own copy is merged row by row. old is the source's state before the change and must be a
// separate record, since the source already holds the new values.
bool TAttrAlteration::PropagateAttrProps(TType* source, std::int32_t a, TType* descendant,
                                         std::int32_t b, const TAttr& old) {
  TAttr* sourceAttr = source->Attrs->AttrByIDA(a);
  // Column 0 of the reduction table applies when both the defining type and the source hint of the
  // slot name this source; otherwise column 1 does.
  int column = 1;
  if (descendant != source && descendant->HasIDA(b) &&
      descendant->Attrs->DefiningIDT(b) == source->IDT && descendant->SourceHint(b) == source->IDT)
    column = 0;
  if (!descendant->HasIDA(b)) {
    EnsureAttrCapacity(descendant, b - 1);
    descendant->Attrs->AddSlot(amrsInherited, sourceAttr, 0);
    return true;
  }
  if (descendant->Attrs->IsHole(b)) {
    descendant->Attrs->SetAttr(b, sourceAttr);
    descendant->Attrs->SetState(b, amrsInherited);
    return true;
  }
  TAttr* own = descendant->Attrs->AttrByIDA(b);
  // Both slots share one object, so the change is already visible here.
  if (own == sourceAttr) return false;
  bool changed = false;
  for (const TAttrRow& row : AttrRows()) {
    // Mode 1 copies the value regardless; mode 3 copies it only if the own value still equals the
    // source's old one. If the source's Name went from "A" to "B", a mode 3 copy named "A" becomes
    // "B", while one named "C" keeps its name. Under other modes the own value stays.
    std::uint8_t mode = FAlteration.PropMan().AttrProps->LevelOf(row.Name, column);
    if (!(mode == 1 || (mode == 3 && row.Same(*own, old)))) continue;
    if (row.Same(*own, *sourceAttr)) continue;
    if (descendant->Attrs->StateByIDA(b) == amrsInherited)
      own = MakeAttrOwn(descendant, b, amrsRedefined);
    row.Copy(*own, *sourceAttr);
    changed = true;
  }
  return changed;
}

// Hands one attribute from source to descendant and on to the descendant's children. Each level
// passes its own state from before the change as old for the next, which is why descendantOld is
// read before anything is written. A null old means that no earlier state is known.
void TAttrAlteration::InheritAttr(std::int32_t ida, TType* source, TType* descendant,
                                  const TAttr* old, bool adding) {
  if (!HasLiveAttrSlot(source, ida)) return;
  std::unique_ptr<TAttr> descendantOld;
  if (HasLiveAttrSlot(descendant, ida))
    descendantOld = ReadAttrRecord(*descendant->Attrs->AttrByIDA(ida));
  // One pointer can't follow two ancestors, so a slot with several sources gets its own copy.
  // adding counts one more ancestor than CountAncestorsWithAttr reports: a count of 1 then already
  // leads to a copy.
  if (descendant->HasIDA(ida) && descendant->Attrs->StateByIDA(ida) == amrsInherited &&
      descendant->CountAncestorsWithAttr(ida) + (adding ? 1 : 0) > 1)
    MakeAttrOwn(descendant, ida, amrsRedefined);
  std::unique_ptr<TAttr> sourceNow;
  // With the present state as old, a mode 3 row that matches old also matches the source, so only
  // mode 1 rows can still change a value.
  if (!old) {
    sourceNow = ReadAttrRecord(*source->Attrs->AttrByIDA(ida));
    old = sourceNow.get();
  }
  bool changed = PropagateAttrProps(source, ida, descendant, ida, *old);
  // The descendant declared this IDA itself and now meets it from above. An equivalent attribute
  // is dropped in favour of the source's object; a different one stays as a redefinition.
  if (descendant->Attrs->StateByIDA(ida) == amrsBase) {
    TAttr* own = descendant->Attrs->AttrByIDA(ida);
    TAttr* shared = source->Attrs->AttrByIDA(ida);
    if (IsEquivalentAttr(own, shared)) {
      std::int16_t position = descendant->Attrs->IDVByIDA(ida);
      std::int32_t definingIDT = descendant->Attrs->DefiningIDT(ida);
      TAttrsRec taken;
      // The slot is emptied before ReplaceAttrRefs, which raises an error if it finds the old
      // object in a slot that isn't inherited. Position and defining type were saved above because
      // they are put back once the slot is refilled.
      descendant->Attrs->MakeHole(ida, taken);
      ReplaceAttrRefs(own, shared);
      delete own;
      descendant->Attrs->SetAttr(ida, shared);
      descendant->Attrs->SetState(ida, amrsInherited);
      descendant->Attrs->SetIDV(ida, position);
      descendant->Attrs->SetDefiningIDT(ida, definingIDT);
    } else {
      descendant->Attrs->SetState(ida, amrsRedefined);
    }
    changed = true;
  }
  AssignAttrPosition(descendant, ida);
  // An unchanged redefined copy shields the types below it, so the descent ends there. An
  // inherited slot is passed through even when unchanged, as own copies may lie further down.
  if (changed || descendant->Attrs->StateByIDA(ida) != amrsRedefined)
    for (TType* child : descendant->ChildTypes())
      InheritAttr(ida, descendant, child, descendantOld.get(), false);
}

// Applies an edited record to an attribute; a record equal to the present state ends the call
// before a copy is made. The source sockets are switched off while the old functionals are still
// in place to compare with, then the old state is saved, and only then is the record written.
void TAttrAlteration::ChangeAttrProps(std::int32_t idt, std::int32_t ida, const TAttr& record) {
  FAlteration.CheckOpen();
  TType* type = FAlteration.TypeOf(idt);
  if (!HasLiveAttrSlot(type, ida)) RaiseErrorFmt("атрибут не найден: %d.%d", {idt, ida});
  TAttr* attr = type->Attrs->AttrByIDA(ida);
  if (!AttrPropsDiffer(record, *attr)) return;
  attr = MakeAttrOwn(type, ida, amrsRedefined);
  for (std::uint8_t kind = fkInit; kind <= fkLimit; ++kind) {
    const TFunctional* present = attr->GetInFunc(kind);
    const TFunctional* next = record.GetInFunc(kind);
    if (SameFunctional(present, next)) continue;
    // Functionals count as related if either one's class holds the other. Adding or removing a
    // functional leaves one side null, which counts as unrelated.
    bool related = present && next && (present->ClassHolds(*next) || next->ClassHolds(*present));
    if (related) continue;
    // A functional of another kind of class takes its parameters anew: its sources start off.
    std::int32_t ids = 0;
    while (attr->NextSocketID(ids, SocketInactiveFlag)) {
      TSocket* socket = attr->Sockets->SocketByIDS(ids);
      if (IsSourceSocket(socket) && socket->FuncKind == kind)
        FAlteration.SetSocketInactiveDown(type, ida, ids, true);
    }
  }
  std::unique_ptr<TAttr> old = ReadAttrRecord(*attr);
  WriteAttrRecord(record, *attr);
  // The record may have set Store to 0, which makes the attribute eligible for a position it did
  // not have.
  AssignAttrPosition(type, ida);
  for (TType* child : type->ChildTypes()) InheritAttr(ida, type, child, old.get(), false);
}

// Creates a base attribute and returns its IDA. An ida of 0 appends it after the last slot; a
// positive one must be a hole or lie past the end, where the gap is padded with holes. With 3
// slots, 0 gives IDA 4, while 6 adds holes 4 and 5 first.
std::int32_t TAttrAlteration::CreateAttr(std::int32_t idt, const TAttr& record, std::int32_t ida) {
  FAlteration.CheckOpen();
  TType* type = FAlteration.TypeOf(idt);
  if (ida < 0) RaiseError("ошибка алгоритма");
  if (ida > 0) EnsureAttrCapacity(type, ida - 1);
  auto attr = std::make_unique<TAttr>();
  WriteAttrRecord(record, *attr);
  attr->SetDeclaration(type->Declaration);
  attr->UID = 0;
  attr->IDA = 0;
  TAttr* raw = attr.get();
  if (ida > 0 && type->HasIDA(ida)) {
    if (!type->Attrs->IsHole(ida)) RaiseError("ошибка алгоритма");
    type->Attrs->SetAttr(ida, attr.release());
    type->Attrs->SetState(ida, amrsBase);
    type->Attrs->SetDefiningIDT(ida, 0);
  } else {
    std::int32_t got = type->Attrs->AddSlot(amrsBase, raw, 0);
    // Ownership is given up only after AddSlot has returned, so an exception from it still frees
    // the attribute.
    attr.release();
    if (ida != 0 && got != ida) RaiseError("ошибка алгоритма");
    ida = got;
  }
  FAlteration.StampCID(raw);
  AssignAttrPosition(type, ida);
  for (TType* child : type->ChildTypes()) InheritAttr(ida, type, child, nullptr, false);
  return ida;
}

// Tells whether an own attribute can be replaced by the source's without loss: same properties and
// the same number of sockets, none of them declared by the own attribute itself. A hole must face
// a hole, and a base or inherited source socket must face an inherited one.
bool TAttrAlteration::IsEquivalentAttr(const TAttr* own, const TAttr* source) const {
  if (!own || !source) return false;
  std::unique_ptr<TAttr> record = ReadAttrRecord(*own);
  if (AttrPropsDiffer(*record, *source)) return false;
  if (own->SocketCount() != source->SocketCount()) return false;
  for (std::int32_t ids = 1; ids <= own->SocketCount(); ++ids) {
    TSocketsRecState mine = own->Sockets->StateByIDS(ids);
    TSocketsRecState theirs = source->Sockets->StateByIDS(ids);
    if (mine == srsBase) return false;
    switch (theirs) {
      case srsHole:
        if (mine != srsHole) return false;
        break;
      case srsBase:
      case srsInherited:
        if (mine != srsInherited) return false;
        break;
      default:
        RaiseCaseOutOfRangeProc("A2.Sockets.State[IDS]");
    }
  }
  return true;
}

// Redirects whatever in the declaration points at from, or clears it when to is null. References
// in types and sockets go first, then inherited slots that hold the object, then the entity
// number. The caller must already have taken from out of its own slot, and frees it afterwards.
void TAttrAlteration::ReplaceAttrRefs(TAttr* from, TAttr* to) {
  if (!from) {
    StructAlterationLog().Write("not assigned(AFrom) ... ошибка или нет пока не ясно");
    return;
  }
  TDeclaration* decl = FAlteration.Declaration();
  if (!decl) return;
  TType* type = nullptr;
  while (decl->NextType(type)) {
    if (type->NameAttr == from) type->NameAttr = to;
    if (type->PrimaryAttr == from) type->PrimaryAttr = to;
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      if (type->Attrs->IsHole(ida)) continue;
      TAttr* attr = type->Attrs->AttrByIDA(ida);
      if (!attr || attr == from) continue;
      for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
        TSocket* socket = attr->Sockets->SocketByIDS(ids);
        if (!socket || (socket->GetA != from && socket->SetA != from && socket->GetCtxA != from))
          continue;
        if (type->Attrs->StateByIDA(ida) == amrsInherited)
          attr = MakeAttrOwn(type, ida, amrsRedefined);
        if (socket->GetA == from) socket->GetA = to;
        if (socket->SetA == from) socket->SetA = to;
        if (socket->GetCtxA == from) socket->GetCtxA = to;
      }
    }
  }
  type = nullptr;
  while (decl->NextType(type)) {
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      if (type->Attrs->IsHole(ida) || type->Attrs->AttrByIDA(ida) != from) continue;
      if (type->Attrs->StateByIDA(ida) != amrsInherited)
        RaiseError("Ожидался унаследованный атрибут");
      if (to) {
        type->Attrs->SetAttr(ida, to);
      } else {
        TAttrsRec taken;
        type->Attrs->MakeHole(ida, taken);
      }
    }
  }
  if (to && from->UID != 0) {
    if (to->UID != from->UID) {
      // The target's earlier number is read before it is registered under the new one. If from has
      // UID 40 and to has 55, to ends up under 40 and entry 55 is cleared, provided it still names
      // to.
      std::int32_t previous = to->UID;
      decl->RegisterEntity(to, from->UID);
      // The number it had before names nothing now.
      if (previous > 0 && previous <= decl->Entities->GetCount() &&
          decl->Entities->GetItem(previous) == to)
        decl->Entities->SetItem(previous, nullptr);
    } else {
      decl->Entities->SetItem(from->UID, to);
    }
  } else if (!to && from->UID > 0 && from->UID <= decl->Entities->GetCount() &&
             decl->Entities->GetItem(from->UID) == from) {
    decl->Entities->SetItem(from->UID, nullptr);
  }
}

// Moves a base attribute to another IDA by building a clone there, handing it to the children, and
// then retiring the old slots. Both slots stay live in between, because sockets, positions and
// entity numbers are carried across from the old one.
void TAttrAlteration::MoveAttr(TType* type, std::int32_t from, std::int32_t to) {
  FAlteration.CheckOpen();
  if (!type->HasIDA(from)) RaiseError("нет атрибута.");
  if (type->Attrs->IsHole(from)) RaiseError("нормо-дырка не ожидалась.");
  if (type->Attrs->StateByIDA(from) != amrsBase)
    RaiseError("Перемещать можно только базовый атрибуты.");
  EnsureAttrCapacity(type, to - 1);
  // The constructor always moves to a fresh IDA beyond both families; a taken target is refused.
  if (type->HasIDA(to) && !type->Attrs->IsHole(to))
    RaiseErrorFmt("атрибут нельзя переместить: идентификатор %d уже занят в типе \"%s\"",
                  {to, type->Name});
  TAttr* original = type->Attrs->AttrByIDA(from);
  auto clone = std::make_unique<TAttr>();
  clone->Assign(*original);
  clone->SetOption(aoMountPoint, original->HasOption(aoMountPoint));
  clone->IDA = 0;
  clone->UID = 0;
  TAttr* raw = clone.get();
  std::int32_t got;
  if (type->HasIDA(to)) {
    type->Attrs->SetAttr(to, clone.release());
    type->Attrs->SetState(to, amrsBase);
    got = to;
  } else {
    got = type->Attrs->AddSlot(amrsBase, raw, type->Attrs->DefiningIDT(from));
    clone.release();
  }
  if (got != to) RaiseError("ошибка в алгоритме");
  type->Attrs->SetDefiningIDT(to, type->Attrs->DefiningIDT(from));
  std::unique_ptr<TAttr> old = ReadAttrRecord(*original);
  for (TType* child : type->ChildTypes()) InheritAttr(to, type, child, old.get(), false);
  FAlteration.MoveAttrSockets(type, from, to);
  std::vector<TType*> family;
  type->CollectFamily(family);
  // InheritAttr may have given the new slots fresh positions while the old ones still counted.
  // Copying the old number back keeps the order: a slot at position 4 that was just given 10
  // returns to 4. This has to happen before the old slots become holes.
  for (TType* t : family)
    if (HasLiveAttrSlot(t, from) && t->HasIDA(to)) t->Attrs->SetIDV(to, t->Attrs->IDVByIDA(from));
  // The entity number stays with the attribute, now at its new IDA.
  TDeclaration* decl = FAlteration.Declaration();
  for (TType* t : family) {
    if (!HasLiveAttrSlot(t, from)) continue;
    TAttrsRecState state = t->Attrs->StateByIDA(from);
    if (state != amrsBase && state != amrsRedefined) continue;
    TAttr* atFrom = t->Attrs->AttrByIDA(from);
    // Only an own attribute at the new IDA takes the number over: an inherited one is the moved
    // attribute of an ancestor, which keeps its own.
    TAttr* atTo = t->HasIDA(to) && (t->Attrs->StateByIDA(to) == amrsBase ||
                                    t->Attrs->StateByIDA(to) == amrsRedefined)
                      ? t->Attrs->AttrByIDA(to)
                      : nullptr;
    std::int32_t uid = atFrom->UID;
    // With the number cleared here, the final ReplaceAttrRefs call skips its entity number step
    // for the original.
    atFrom->UID = 0;
    // The object at the old IDA is freed below: its number must not keep naming it.
    if (decl && uid > 0 && uid <= decl->Entities->GetCount() &&
        decl->Entities->GetItem(uid) == atFrom)
      decl->Entities->SetItem(uid, nullptr);
    if (atTo && atTo != atFrom && uid != 0 && decl) {
      std::int32_t previous = atTo->UID;
      decl->RegisterEntity(atTo, uid);
      if (previous > 0 && previous != uid && decl->Entities->GetItem(previous) == atTo)
        decl->Entities->SetItem(previous, nullptr);
    }
  }
  TAttrsRec setAside;
  type->Attrs->MakeHole(from, setAside);
  for (TType* t : family) {
    if (t == type || !t->HasIDA(from) || t->Attrs->IsHole(from)) continue;
    TAttrsRecState state = t->Attrs->StateByIDA(from);
    TAttrsRec taken;
    t->Attrs->MakeHole(from, taken);
    // Own copies are unhooked and freed; an inherited slot only borrowed its object, so emptying
    // it is enough.
    if (state == amrsBase || state == amrsRedefined) {
      ReplaceAttrRefs(taken.Attr, nullptr);
      delete taken.Attr;
    }
  }
  ReplaceAttrRefs(original, raw);
  delete original;
}

// Marks attributes as deleted and leaves their slots in place. A type is marked before its
// children are visited, so a redefined copy below already sees its ancestor as deleted. If another
// ancestor still has a live one, count stays above 0 and the copy is kept, losing only the sockets
// it declares itself.
void TAttrAlteration::DeleteAttr(TType* type, std::int32_t ida) {
  FAlteration.CheckOpen();
  if (!HasLiveAttrSlot(type, ida)) return;
  TAttrsRecState state = type->Attrs->StateByIDA(ida);
  std::int32_t count = 0;
  if (state == amrsRedefined) {
    TType* ancestor = nullptr;
    while (type->NextAncestorWithAttr(ancestor, ida))
      if (!ancestor->Attrs->AttrByIDA(ida)->Deleted) ++count;
  }
  if (type->IsStandardAttrID(ida) && !type->Deleted)
    RaiseError("стандартные атрибуты можно удалять только в удаленном типе");
  if (state == amrsBase || state == amrsRedefined) {
    TAttr* attr = type->Attrs->AttrByIDA(ida);
    if (attr->Deleted) return;
    if (count == 0) attr->Deleted = true;
    for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
      TSocket* socket = attr->Sockets->SocketByIDS(ids);
      if (socket && attr->Sockets->StateByIDS(ids) == srsBase && !socket->Deleted)
        FAlteration.DeleteSocket(type, ida, ids, false);
    }
    if (count == 0) FAlteration.DeleteConglomerate(attr->CID);
  }
  for (TType* child : type->ChildTypes()) DeleteAttr(child, ida);
}

// Cuts the attribute's tie to one ancestor: it becomes an own copy and each socket is detached in
// turn. The count still includes the ancestor being cut off, so 1 means no other source remains
// and the attribute becomes base.
void TAttrAlteration::DetachAncestorAttr(TType* type, TType* ancestor, std::int32_t ida) {
  if (!type->HasIDA(ida) || !type->InheritsAttrFrom(ida, ancestor->IDT)) return;
  TAttr* attr = MakeAttrOwn(type, ida, amrsRedefined);
  for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids)
    FAlteration.ExtractAncestorSocket(type, ancestor, ida, ids);
  if (type->CountAncestorsWithAttr(ida) == 1) {
    if (type->Attrs->StateByIDA(ida) != amrsRedefined) RaiseError("Ошибочное состояние атрибута");
    type->Attrs->SetState(ida, amrsBase);
    type->Attrs->SetDefiningIDT(ida, 0);
  }
}

}  // namespace kr
