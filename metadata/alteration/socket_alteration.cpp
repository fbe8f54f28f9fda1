// The socket operations of the structure alteration: creation and change, keeping socket ids
// aligned over a type family, inheritance, data-source chains and the activity of sources.
#include "metadata/alteration/socket_alteration.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/model/meta_route.h"
#include "metadata/alteration/struct_alteration.h"
#include "metadata/alteration/struct_alteration_hook.h"

namespace kr {

namespace {

// The pointer is good only until the attribute is replaced: callers look it up again, or take the
// result of MakeAttrOwn, after a step that can give the type its own attribute.
TAttr* LiveAttr(const TType* type, std::int32_t ida) {
  if (!type || !type->HasIDA(ida) || type->Attrs->IsHole(ida)) return nullptr;
  return type->Attrs->AttrByIDA(ida);
}

// A missing id and a hole look the same here; code that must tell them apart also asks HasIDS.
TSocketsRecState SocketState(const TAttr* attr, std::int32_t ids) {
  return attr && attr->HasIDS(ids) ? attr->Sockets->StateByIDS(ids) : srsHole;
}

}  // namespace

// --- Records --------------------------------------------------------------------------------

bool IsSourceSocket(const TSocket* socket) {
  return socket && (socket->Kind == skMain || socket->Kind == skConstant) && socket->Vector == svIn;
}

std::unique_ptr<TSocket> ReadSocketRecord(const TSocket& socket) {
  auto record = std::make_unique<TSocket>();
  record->Assign(socket);
  // Option 5, the id and the priority are set after Assign, so the record carries them whatever
  // Assign copies.
  record->SetOption(5, socket.HasOption(5));
  record->IDS = socket.IDS;
  record->Priority = socket.Priority;
  return record;
}

// UID, CID and IDS are left out, as WriteSocketRecord keeps them too. Linked sockets and
// attributes are compared by pointer, functionals through SameFunctional. A property missing from
// this list would let ChangeSocketProps take a real change for none.
bool SocketPropsDiffer(const TSocket& record, const TSocket& socket) {
  if (record.Deleted != socket.Deleted || record.Hidden != socket.Hidden) return true;
  return record.Kind != socket.Kind || record.Element != socket.Element ||
         record.Options != socket.Options || record.GetA != socket.GetA ||
         record.GetS != socket.GetS || record.SetA != socket.SetA || record.SetS != socket.SetS ||
         record.GetCtxA != socket.GetCtxA || record.GetCtxS != socket.GetCtxS ||
         record.SetCtxA != socket.SetCtxA || record.SetCtxS != socket.SetCtxS ||
         record.Vector != socket.Vector || record.FuncKind != socket.FuncKind ||
         record.ParamNo != socket.ParamNo || record.ModeByte != socket.ModeByte ||
         record.ValueType != socket.ValueType || record.Priority != socket.Priority ||
         !SameFunctional(record.OutFunc.get(), socket.OutFunc.get()) ||
         !SameFunctional(record.SrcFunc.get(), socket.SrcFunc.get());
}

void WriteSocketRecord(const TSocket& record, TSocket& socket) {
  TDeclaration* decl = socket.Declaration;
  // Identity and place belong to the target, not to the record: they are saved before Assign and
  // put back after it.
  std::int32_t uid = socket.UID, cid = socket.CID, ids = socket.IDS;
  socket.Assign(record);
  socket.SetOption(5, record.HasOption(5));
  socket.Priority = record.Priority;
  socket.SetDeclaration(decl);
  socket.UID = uid;
  socket.CID = cid;
  socket.IDS = ids;
}

// --- Creation and change --------------------------------------------------------------------

std::int32_t TSocketAlteration::CreateSocket(std::int32_t idt, std::int32_t ida,
                                             const TSocket& record, std::int32_t ids) {
  FAlteration.CheckOpen();
  TType* type = FAlteration.TypeOf(idt);
  if (!LiveAttr(type, ida)) RaiseErrorFmt("атрибут не найден: %d.%d", {idt, ida});
  if (ids < 0) RaiseError("ошибка алгоритма");
  // An ids of 0 asks for the next free id. For a given id the family is filled with holes up to
  // the one before it: with 2 slots and ids 5, slots 3 and 4 become holes and the new socket lands
  // on 5.
  if (ids > 0) EnsureSocketCapacity(type, ida, ids - 1);
  TAttr* attr = FAlteration.MakeAttrOwn(type, ida, amrsRedefined);
  auto socket = std::make_unique<TSocket>();
  WriteSocketRecord(record, *socket);
  socket->SetDeclaration(type->Declaration);
  socket->UID = 0;
  socket->IDS = 0;
  socket->Deleted = false;
  TSocket* raw = socket.get();
  if (ids > 0 && attr->HasIDS(ids)) {
    // An existing slot can take the socket only if it is a hole; otherwise a socket in use would
    // be overwritten.
    if (attr->Sockets->StateByIDS(ids) != srsHole) RaiseError("ошибка алгоритма");
    attr->Sockets->SetSocket(ids, socket.release());
    attr->Sockets->SetState(ids, srsBase);
    attr->Sockets->SetFlags(ids, 0);
  } else {
    // The unique_ptr lets go only after AddSlot has returned, so the socket is still freed if
    // adding the slot throws.
    std::int32_t got = attr->Sockets->AddSlot(srsBase, raw);
    socket.release();
    if (ids != 0 && got != ids) RaiseError("ошибка алгоритма");
    ids = got;
  }
  FAlteration.StampCID(raw);
  // Children receive the slot once it is complete in this type, because InheritSocket reads it
  // from here.
  for (TType* child : type->ChildTypes()) InheritSocket(type, child, ida, ids);
  if (FAlteration.IsMarkingSockets()) MarkNewSocket(raw);
  return ids;
}

void TSocketAlteration::ChangeSocketProps(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                          const TSocket& record) {
  FAlteration.CheckOpen();
  TType* type = FAlteration.TypeOf(idt);
  TAttr* attr = LiveAttr(type, ida);
  TSocket* socket = attr && attr->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
  if (!socket) RaiseErrorFmt("сокет не найден: %d.%d.%d", {idt, ida, ids});
  // An unchanged record returns before the state check, so writing the same properties to an
  // inherited socket is not an error.
  if (!SocketPropsDiffer(record, *socket)) return;
  // An inherited slot points to the ancestor's socket, so writing through it would change the
  // ancestor as well.
  if (attr->Sockets->StateByIDS(ids) != srsBase)
    RaiseError("менять свойства можно только у базового сокета");
  WriteSocketRecord(record, *socket);
}

void TSocketAlteration::DeleteSocket(TType* type, std::int32_t ida, std::int32_t ids,
                                     bool keepConglomerate) {
  FAlteration.CheckOpen();
  TAttr* attr = LiveAttr(type, ida);
  if (!attr || !attr->HasIDS(ids)) return;
  TSocket* socket = attr->Sockets->SocketByIDS(ids);
  // Only a base socket that is not yet deleted is marked. It keeps its slot, so the ids of the
  // others do not shift.
  if (!socket || socket->Deleted || attr->Sockets->StateByIDS(ids) != srsBase) return;
  socket->Deleted = true;
  if (!keepConglomerate) FAlteration.DeleteConglomerate(socket->CID);
}

// Holes count as slots, so an id above this maximum is unused in the whole family of the type.
std::int32_t TSocketAlteration::MaxSocketCount(const TType* type, std::int32_t ida) const {
  std::vector<TType*> family;
  type->CollectFamily(family);
  std::int32_t result = 0;
  for (TType* t : family)
    if (TAttr* attr = LiveAttr(t, ida)) result = std::max(result, attr->SocketCount());
  return result;
}

void TSocketAlteration::EnsureSocketCapacity(TType* type, std::int32_t ida, std::int32_t count) {
  std::vector<TType*> family;
  type->CollectFamily(family);
  for (TType* t : family) {
    TAttr* attr = LiveAttr(t, ida);
    // Types that are long enough keep their shared attribute. The others get their own, and each
    // added hole raises the count by one, so the loop ends at the requested count.
    while (attr && attr->SocketCount() < count) {
      attr = FAlteration.MakeAttrOwn(t, ida, amrsRedefined);
      attr->Sockets->AddSlot(srsHole, nullptr);
    }
  }
}

// --- Inheritance ----------------------------------------------------------------------------

bool TSocketAlteration::InheritSocketSlot(TType* source, TType* descendant, std::int32_t ida,
                                          std::int32_t ids) {
  TAttr* sourceAttr = LiveAttr(source, ida);
  TAttr* attr = LiveAttr(descendant, ida);
  // With a shared attribute the descendant already sees the slot, and there is nothing to copy.
  // The result tells InheritSocket whether the descendant's slot was changed.
  if (!sourceAttr || !attr || sourceAttr == attr) return false;
  TSocketsRecState sourceState = SocketState(sourceAttr, ids);
  TSocket* sourceSocket = sourceState == srsHole ? nullptr : sourceAttr->Sockets->SocketByIDS(ids);
  TSocketsRecState derived = sourceState == srsHole ? srsHole : srsInherited;
  if (attr->HasIDS(ids)) {
    bool hole = attr->Sockets->StateByIDS(ids) == srsHole;
    // A hole in the source clears the descendant's slot, and a live source fills a hole. If both
    // are live the slot stays as it is, so a socket already standing there is not overwritten.
    if (sourceState == srsHole) {
      if (hole) return false;
      attr = FAlteration.MakeAttrOwn(descendant, ida, amrsRedefined);
      attr->Sockets->SetSocket(ids, nullptr);
      attr->Sockets->SetState(ids, srsHole);
      attr->Sockets->SetFlags(ids, 0);
      return true;
    }
    if (!hole) return false;
    attr = FAlteration.MakeAttrOwn(descendant, ida, amrsRedefined);
    // Just the pointer is copied; the socket remains the ancestor's and the slot is marked
    // inherited.
    attr->Sockets->SetSocket(ids, sourceSocket);
    attr->Sockets->SetState(ids, derived);
  } else {
    if (sourceAttr->HasIDS(ids)) CheckSocketsRecState(sourceAttr->Sockets->StateByIDS(ids));
    // Holes up to ids - 1 make the slot added below get exactly this id.
    EnsureSocketCapacity(descendant, ida, ids - 1);
    attr = FAlteration.MakeAttrOwn(descendant, ida, amrsRedefined);
    // Making the attribute own can bring the slot with it. Adding another would give it the wrong
    // id, so the work starts over and takes the branch for an existing slot.
    if (attr->HasIDS(ids)) return InheritSocketSlot(source, descendant, ida, ids);
    TSocketsRec rec;
    rec.State = derived;
    rec.Socket = sourceSocket;
    attr->Sockets->AddSlot(rec);
  }
  // Activity is decided for each type, so the new slot needs its own calculation.
  FAlteration.RecalcSocketActivity(descendant, ida, ids);
  return true;
}

void TSocketAlteration::InheritSocket(TType* source, TType* descendant, std::int32_t ida,
                                      std::int32_t ids) {
  if (!LiveAttr(descendant, ida)) return;
  bool changed = InheritSocketSlot(source, descendant, ida, ids);
  // An unchanged slot in a redefined attribute ends this line. With an attribute in another state
  // the walk goes on, since a child further down may have its own copy without the socket.
  if (!changed && descendant->Attrs->StateByIDA(ida) == amrsRedefined) return;
  for (TType* child : descendant->ChildTypes()) InheritSocket(descendant, child, ida, ids);
}

void TSocketAlteration::InheritSocketDown(TType* type, std::int32_t ida, std::int32_t ids) {
  for (TType* child : type->ChildTypes()) InheritSocket(type, child, ida, ids);
}

void TSocketAlteration::InheritSocketFamily(TType* source, TType* descendant, std::int32_t ida,
                                            std::int32_t ids) {
  // Unlike InheritSocket, this walk does not stop at an unchanged slot but visits the whole
  // subtree, and it does not pass holes on.
  if (SocketState(LiveAttr(source, ida), ids) != srsHole)
    InheritSocketSlot(source, descendant, ida, ids);
  for (TType* child : descendant->ChildTypes()) InheritSocketFamily(descendant, child, ida, ids);
}

// Brings the sockets of the ancestor's attribute into the type, id by id. Where one id stands for
// different sockets on the two sides, the owners are renumbered first.
void TSocketAlteration::InheritSockets(TType* ancestor, TType* type, std::int32_t ida) {
  FAlteration.CheckOpen();
  TAttr* ancestorAttr = LiveAttr(ancestor, ida);
  TAttr* attr = LiveAttr(type, ida);
  if (!ancestorAttr || !attr) return;
  std::int32_t count = std::max(ancestorAttr->SocketCount(), attr->SocketCount());
  for (std::int32_t ids = 1; ids <= count; ++ids) {
    // Both attributes are looked up anew in each round, because the round before may have replaced
    // them.
    ancestorAttr = LiveAttr(ancestor, ida);
    attr = LiveAttr(type, ida);
    if (attr == ancestorAttr) {
      InheritSocketFamily(ancestor, type, ida, ids);
      continue;
    }
    if (SocketState(ancestorAttr, ids) == srsHole) continue;
    // No type at or below this one uses the id, so it can be inherited without a conflict.
    if (!type->HasSocketInSubtree(ida, ids)) {
      InheritSocket(ancestor, type, ida, ids);
      continue;
    }
    TTypeList conflicting;
    // The type declares its own socket under this id, so that socket and those joined to it must
    // give way.
    if (type->Attrs->StateByIDA(ida) != amrsInherited && SocketState(attr, ids) == srsBase &&
        attr->HasIDS(ids)) {
      SocketOwnerGroup(type, ida, ids, conflicting);
    } else {
      TTypeList mine, theirs;
      SocketOwnerGroup(type, ida, ids, mine);
      SocketOwnerGroup(ancestor, ida, ids, theirs);
      // Equal owner groups mean both sides already have the same socket under this id. A hole with
      // no owners below it does not conflict either.
      bool agree = (mine.Count() > 0 && mine.SameSet(theirs)) ||
                   (mine.Count() == 0 && SocketState(attr, ids) == srsHole);
      if (!agree) {
        conflicting.Assign(mine);
        for (int i = 1; i <= theirs.Count(); ++i) conflicting.Add(theirs.TypeAt(i));
      }
    }
    // Renumbering has to come before InheritSocket, which leaves an occupied slot alone and would
    // not bring in the ancestor's socket.
    if (conflicting.Count() > 0) RenumberSocketGroups(conflicting, type, ida, ids, ancestor);
    InheritSocket(ancestor, type, ida, ids);
    // Moved sockets land behind the old end, and the loop must reach them too: with count 3 and id
    // 2 moved to 4, the count grows to 4.
    count = std::max(count, std::max(LiveAttr(ancestor, ida)->SocketCount(),
                                     LiveAttr(type, ida)->SocketCount()));
  }
}

// Collects the types that own a socket under this id and are joined by inheritance, going both up
// and down from the start. They must move together, or a type between them would see one socket
// under two ids.
void TSocketAlteration::SocketOwnerGroup(TType* type, std::int32_t ida, std::int32_t ids,
                                         TTypeList& result) const {
  std::vector<TType*> visited;
  std::vector<TType*> pending{type};
  while (!pending.empty()) {
    TType* t = pending.back();
    pending.pop_back();
    // A type can be reached through several ancestors and again from its children; without this
    // test the walk would not end.
    if (std::find(visited.begin(), visited.end(), t) != visited.end()) continue;
    visited.push_back(t);
    TAttr* attr = LiveAttr(t, ida);
    TSocketsRecState state = SocketState(attr, ids);
    if (attr && attr->HasIDS(ids) && state == srsBase) {
      // A base state in an inherited attribute is the ancestor's own slot seen from below, so the
      // owner is looked for further up.
      if (t->Attrs->StateByIDA(ida) == amrsInherited) {
        for (int i = 1; i <= t->Ancestors->Count(); ++i)
          if (LiveAttr(t->Ancestors->TypeAt(i), ida)) pending.push_back(t->Ancestors->TypeAt(i));
      } else {
        result.AddUnique(t);
      }
    } else if (attr && attr->HasIDS(ids) && state == srsInherited) {
      bool found = false;
      for (int i = 1; i <= t->Ancestors->Count(); ++i) {
        TType* ancestor = t->Ancestors->TypeAt(i);
        TSocketsRecState theirs = SocketState(LiveAttr(ancestor, ida), ids);
        // Every ancestor with a live slot is followed, since several lines can meet in this type.
        // An inherited slot with no such ancestor breaks the structure and raises an error.
        if (LiveAttr(ancestor, ida) && LiveAttr(ancestor, ida)->HasIDS(ids) && theirs != srsHole) {
          pending.push_back(ancestor);
          found = true;
        }
      }
      if (!found) RaiseError("Предок соединителя не получен");
    }
    // Children are visited below a hole as well, because a socket further down may use the same
    // id.
    for (TType* child : t->ChildTypes()) pending.push_back(child);
  }
}

void TSocketAlteration::RenumberSocketGroups(TTypeList& list, TType* type, std::int32_t ida,
                                             std::int32_t ids, TType* other) {
  while (list.Count() > 0) {
    TTypeList group;
    SocketOwnerGroup(list.TypeAt(1), ida, ids, group);
    // The first type is removed on its own, so the list shrinks even when its group comes out
    // empty. Removing the rest of the group keeps it from being moved twice; the caller's list is
    // empty at the end.
    list.Delete(1);
    list.RemoveList(&group);
    // The new id lies behind the longest attribute of the families concerned: with counts 4 and 6
    // it becomes 7. All owners of the group move to this one id and so stay aligned.
    std::int32_t n = MaxSocketCount(type, ida);
    if (other) n = std::max(n, MaxSocketCount(other, ida));
    for (int i = 1; i <= group.Count(); ++i) n = std::max(n, MaxSocketCount(group.TypeAt(i), ida));
    ++n;
    for (int i = 1; i <= group.Count(); ++i) MoveSocket(group.TypeAt(i), ida, ids, n);
  }
}

void TSocketAlteration::MoveSocket(TType* type, std::int32_t ida, std::int32_t oldIDS,
                                   std::int32_t newIDS) {
  FAlteration.CheckOpen();
  TAttr* attr = FAlteration.MakeAttrOwn(type, ida, amrsRedefined);
  if (!attr || !attr->HasIDS(oldIDS)) return;
  // With the slots before newIDS filled, AddSlot must return newIDS; the check below raises an
  // error if it does not.
  EnsureSocketCapacity(type, ida, newIDS - 1);
  attr = type->Attrs->AttrByIDA(ida);
  TSocketsRec taken;
  // MakeHole hands the slot's socket, state and flags over in taken and leaves the old id as a
  // hole, so the other ids keep their places.
  attr->Sockets->MakeHole(oldIDS, taken);
  if (attr->HasIDS(newIDS)) {
    attr->Sockets->SetSocket(newIDS, taken.Socket);
    attr->Sockets->SetState(newIDS, taken.State);
    attr->Sockets->SetFlags(newIDS, taken.Flags);
  } else {
    TSocketsRec rec;
    rec.State = taken.State;
    rec.Socket = taken.Socket;
    rec.Flags = taken.Flags;
    if (attr->Sockets->AddSlot(rec) != newIDS) RaiseError("алгоритмическая ошибка");
  }
  FAlteration.RecalcSocketActivity(type, ida, newIDS);
  for (TType* child : type->ChildTypes()) {
    // Each child takes the socket under the new id, and the old id is then cleared over the
    // child's family, where slots may still point to the moved socket.
    InheritSocket(type, child, ida, newIDS);
    HoleSocket(child, ida, oldIDS);
  }
}

void TSocketAlteration::HoleSocket(TType* type, std::int32_t ida, std::int32_t ids) {
  std::vector<TType*> family;
  type->CollectFamily(family);
  for (TType* t : family) {
    TAttr* attr = LiveAttr(t, ida);
    if (!attr || SocketState(attr, ids) == srsHole) continue;
    attr = FAlteration.MakeAttrOwn(t, ida, amrsRedefined);
    // The state is asked again because the attribute may have been replaced by the call above.
    if (SocketState(attr, ids) == srsHole) continue;
    attr->Sockets->SetSocket(ids, nullptr);
    attr->Sockets->SetState(ids, srsHole);
    attr->Sockets->SetFlags(ids, 0);
  }
}

// Moves the base sockets of one attribute to another under the same ids, first in this type and
// then in its descendants.
void TSocketAlteration::MoveAttrSockets(TType* type, std::int32_t from, std::int32_t to) {
  FAlteration.CheckOpen();
  TAttr* fromAttr = LiveAttr(type, from);
  // An inherited attribute is not emptied here, as its sockets belong to the ancestor.
  if (fromAttr && type->Attrs->StateByIDA(from) != amrsInherited && LiveAttr(type, to)) {
    std::int32_t count = std::max(fromAttr->SocketCount(), LiveAttr(type, to)->SocketCount());
    for (std::int32_t ids = 1; ids <= count; ++ids) {
      fromAttr = LiveAttr(type, from);
      // Inherited slots are passed over; just the base sockets are moved, and their descendants
      // are served by InheritSocketDown.
      if (SocketState(fromAttr, ids) != srsBase || !fromAttr->HasIDS(ids)) continue;
      TTypeList owners;
      if (SocketState(LiveAttr(type, to), ids) != srsHole) SocketOwnerGroup(type, to, ids, owners);
      // Owners already using the id in the target attribute move to a free one first, so the
      // arriving socket can keep its id.
      if (owners.Count() > 0) RenumberSocketGroups(owners, type, to, ids, nullptr);
      TAttr* toAttr = FAlteration.MakeAttrOwn(type, to, amrsRedefined);
      TSocketsRec taken;
      if (type->HasSocketInSubtree(to, ids)) {
        if (!toAttr->HasIDS(ids)) EnsureSocketCapacity(type, to, ids);
        toAttr = type->Attrs->AttrByIDA(to);
        fromAttr->Sockets->MakeHole(ids, taken);
        toAttr->Sockets->SetSocket(ids, taken.Socket);
        toAttr->Sockets->SetState(ids, srsBase);
        toAttr->Sockets->SetFlags(ids, taken.Flags);
      } else {
        EnsureSocketCapacity(type, to, ids - 1);
        toAttr = type->Attrs->AttrByIDA(to);
        fromAttr->Sockets->MakeHole(ids, taken);
        TSocketsRec rec;
        rec.State = srsBase;
        rec.Socket = taken.Socket;
        rec.Flags = taken.Flags;
        toAttr->Sockets->AddSlot(rec);
      }
      FAlteration.RecalcSocketActivity(type, to, taken.Socket ? taken.Socket->IDS : ids);
      InheritSocketDown(type, to, ids);
    }
  }
  // Children are visited even if this type had nothing to move, since they can have base sockets
  // of their own in the attribute.
  for (TType* child : type->ChildTypes()) MoveAttrSockets(child, from, to);
}

void TSocketAlteration::ExtractAncestorSocket(TType* type, TType* ancestor, std::int32_t ida,
                                              std::int32_t ids) {
  TAttr* attr = LiveAttr(type, ida);
  if (!attr || !attr->HasIDS(ids)) return;
  TSocketsRecState state = attr->Sockets->StateByIDS(ids);
  // Only an inherited slot can be extracted; a socket of the type's own stays, and a hole has
  // nothing to lose.
  if (state == srsBase || state == srsHole) return;
  if (SocketState(LiveAttr(ancestor, ida), ids) == srsHole || !LiveAttr(ancestor, ida)->HasIDS(ids))
    return;
  // With two ancestors supplying the socket, the other one still justifies the slot; with one, the
  // slot becomes a hole.
  if (type->CountAncestorsWithSocket(ida, ids) >= 2) return;
  // The attribute would be the ancestor's own here, and making a hole in it would take the socket
  // from the ancestor too.
  if (type->Attrs->StateByIDA(ida) == amrsInherited) RaiseError("Некорректное извлечение сокета");
  TSocketsRec taken;
  // The contents of taken are dropped: the slot was inherited, so the socket itself stays with its
  // owner.
  attr->Sockets->MakeHole(ids, taken);
  // Below the type: every line that followed the extracted socket loses it too.
  struct TWalk {
    TMetaStructAlteration& Self;
    std::int32_t IDA, IDS;
    // The parent's attribute is passed along so that a child sharing it can be recognised by
    // pointer.
    void Down(TType* parent, TAttr* parentAttr) {
      for (TType* child : parent->ChildTypes()) {
        TAttr* childAttr = LiveAttr(child, IDA);
        if (!childAttr || !childAttr->HasIDS(IDS)) continue;
        if (childAttr == parentAttr) {
          Down(child, childAttr);  // shares the attribute that lost the socket
          continue;
        }
        switch (childAttr->Sockets->StateByIDS(IDS)) {
          case srsBase:
            RaiseError("Неверное состояние сокета");
          case srsHole:
            // The hole needs no change, but a type below it may still have followed the socket.
            Down(child, childAttr);
            continue;
          case srsInherited:
            break;
        }
        // The parent's slot is already a hole at this point, so a count above 0 means another line
        // still supplies the socket, and this child and its subtree keep it.
        if (child->CountAncestorsWithSocket(IDA, IDS) > 0) continue;
        if (child->Attrs->StateByIDA(IDA) == amrsInherited)
          RaiseError("Некорректное извлечение сокета");
        TSocketsRec dropped;
        childAttr->Sockets->MakeHole(IDS, dropped);
        Down(child, childAttr);
      }
    }
  };
  TWalk{FAlteration, ida, ids}.Down(type, attr);
}

// --- Marking --------------------------------------------------------------------------------

void TSocketAlteration::BeginSocketMarking() {
  // Marking can be nested, and only the outermost begin clears the list, so an inner pair does not
  // lose sockets marked before it.
  if (FMarking.Depth++ == 0) FMarking.Marked.clear();
}

void TSocketAlteration::EndSocketMarking() {
  if (FMarking.Depth == 0) RaiseError("пометка новых сокетов не была начата");
  // An inner end leaves the marks standing; they are taken off when the outermost one brings the
  // depth to 0.
  if (--FMarking.Depth > 0) return;
  TDeclaration* decl = FAlteration.Declaration();
  for (TSocket* socket : FMarking.Marked) {
    // Only sockets still held by the declaration (a rollback may have replaced it).
    if (decl && socket->Declaration == decl) socket->NewMark = false;
  }
}

void TSocketAlteration::MarkNewSocket(TSocket* socket) {
  if (!socket) return;
  // The list holds plain pointers and owns nothing. Depth is not tested here: CreateSocket asks
  // IsMarkingSockets before it calls.
  FMarking.Marked.push_back(socket);
  socket->NewMark = true;
}

}  // namespace kr
