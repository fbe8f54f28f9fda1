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

TAttr* LiveAttr(const TType* type, std::int32_t ida) {
  if (!type || !type->HasIDA(ida) || type->Attrs->IsHole(ida)) return nullptr;
  return type->Attrs->AttrByIDA(ida);
}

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
  record->SetOption(5, socket.HasOption(5));
  record->IDS = socket.IDS;
  record->Priority = socket.Priority;
  return record;
}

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

std::int32_t TMetaStructAlteration::CreateSocket(std::int32_t idt, std::int32_t ida,
                                                 const TSocket& record, std::int32_t ids) {
  CheckOpen();
  TType* type = TypeOf(idt);
  if (!LiveAttr(type, ida)) RaiseErrorFmt("атрибут не найден: %d.%d", {idt, ida});
  if (ids < 0) RaiseError("ошибка алгоритма");
  if (ids > 0) EnsureSocketCapacity(type, ida, ids - 1);
  TAttr* attr = MakeAttrOwn(type, ida, amrsRedefined);
  auto socket = std::make_unique<TSocket>();
  WriteSocketRecord(record, *socket);
  socket->SetDeclaration(type->Declaration);
  socket->UID = 0;
  socket->IDS = 0;
  socket->Deleted = false;
  TSocket* raw = socket.get();
  if (ids > 0 && attr->HasIDS(ids)) {
    if (attr->Sockets->StateByIDS(ids) != srsHole) RaiseError("ошибка алгоритма");
    attr->Sockets->SetSocket(ids, socket.release());
    attr->Sockets->SetState(ids, srsBase);
    attr->Sockets->SetFlags(ids, 0);
  } else {
    std::int32_t got = attr->Sockets->AddSlot(srsBase, raw);
    socket.release();
    if (ids != 0 && got != ids) RaiseError("ошибка алгоритма");
    ids = got;
  }
  StampCID(raw);
  for (TType* child : type->ChildTypes()) InheritSocket(type, child, ida, ids);
  if (IsMarkingSockets()) MarkNewSocket(raw);
  return ids;
}

void TMetaStructAlteration::ChangeSocketProps(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                              const TSocket& record) {
  CheckOpen();
  TType* type = TypeOf(idt);
  TAttr* attr = LiveAttr(type, ida);
  TSocket* socket = attr && attr->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
  if (!socket) RaiseErrorFmt("сокет не найден: %d.%d.%d", {idt, ida, ids});
  if (!SocketPropsDiffer(record, *socket)) return;
  if (attr->Sockets->StateByIDS(ids) != srsBase)
    RaiseError("менять свойства можно только у базового сокета");
  WriteSocketRecord(record, *socket);
}

void TMetaStructAlteration::DeleteSocket(TType* type, std::int32_t ida, std::int32_t ids,
                                         bool keepConglomerate) {
  CheckOpen();
  TAttr* attr = LiveAttr(type, ida);
  if (!attr || !attr->HasIDS(ids)) return;
  TSocket* socket = attr->Sockets->SocketByIDS(ids);
  if (!socket || socket->Deleted || attr->Sockets->StateByIDS(ids) != srsBase) return;
  socket->Deleted = true;
  if (!keepConglomerate) DeleteConglomerate(socket->CID);
}

std::int32_t TMetaStructAlteration::MaxSocketCount(const TType* type, std::int32_t ida) const {
  std::vector<TType*> family;
  type->CollectFamily(family);
  std::int32_t result = 0;
  for (TType* t : family)
    if (TAttr* attr = LiveAttr(t, ida)) result = std::max(result, attr->SocketCount());
  return result;
}

void TMetaStructAlteration::EnsureSocketCapacity(TType* type, std::int32_t ida,
                                                 std::int32_t count) {
  std::vector<TType*> family;
  type->CollectFamily(family);
  for (TType* t : family) {
    TAttr* attr = LiveAttr(t, ida);
    while (attr && attr->SocketCount() < count) {
      attr = MakeAttrOwn(t, ida, amrsRedefined);
      attr->Sockets->AddSlot(srsHole, nullptr);
    }
  }
}

// --- Inheritance ----------------------------------------------------------------------------

bool TMetaStructAlteration::InheritSocketSlot(TType* source, TType* descendant, std::int32_t ida,
                                              std::int32_t ids) {
  TAttr* sourceAttr = LiveAttr(source, ida);
  TAttr* attr = LiveAttr(descendant, ida);
  if (!sourceAttr || !attr || sourceAttr == attr) return false;
  TSocketsRecState sourceState = SocketState(sourceAttr, ids);
  TSocket* sourceSocket = sourceState == srsHole ? nullptr : sourceAttr->Sockets->SocketByIDS(ids);
  TSocketsRecState derived = sourceState == srsHole ? srsHole : srsInherited;
  if (attr->HasIDS(ids)) {
    bool hole = attr->Sockets->StateByIDS(ids) == srsHole;
    if (sourceState == srsHole) {
      if (hole) return false;
      attr = MakeAttrOwn(descendant, ida, amrsRedefined);
      attr->Sockets->SetSocket(ids, nullptr);
      attr->Sockets->SetState(ids, srsHole);
      attr->Sockets->SetFlags(ids, 0);
      return true;
    }
    if (!hole) return false;
    attr = MakeAttrOwn(descendant, ida, amrsRedefined);
    attr->Sockets->SetSocket(ids, sourceSocket);
    attr->Sockets->SetState(ids, derived);
  } else {
    if (sourceAttr->HasIDS(ids)) CheckSocketsRecState(sourceAttr->Sockets->StateByIDS(ids));
    EnsureSocketCapacity(descendant, ida, ids - 1);
    attr = MakeAttrOwn(descendant, ida, amrsRedefined);
    if (attr->HasIDS(ids)) return InheritSocketSlot(source, descendant, ida, ids);
    TSocketsRec rec;
    rec.State = derived;
    rec.Socket = sourceSocket;
    attr->Sockets->AddSlot(rec);
  }
  RecalcSocketActivity(descendant, ida, ids);
  return true;
}

void TMetaStructAlteration::InheritSocket(TType* source, TType* descendant, std::int32_t ida,
                                          std::int32_t ids) {
  if (!LiveAttr(descendant, ida)) return;
  bool changed = InheritSocketSlot(source, descendant, ida, ids);
  if (!changed && descendant->Attrs->StateByIDA(ida) == amrsRedefined) return;
  for (TType* child : descendant->ChildTypes()) InheritSocket(descendant, child, ida, ids);
}

void TMetaStructAlteration::InheritSocketDown(TType* type, std::int32_t ida, std::int32_t ids) {
  for (TType* child : type->ChildTypes()) InheritSocket(type, child, ida, ids);
}

void TMetaStructAlteration::InheritSocketFamily(TType* source, TType* descendant, std::int32_t ida,
                                                std::int32_t ids) {
  if (SocketState(LiveAttr(source, ida), ids) != srsHole)
    InheritSocketSlot(source, descendant, ida, ids);
  for (TType* child : descendant->ChildTypes()) InheritSocketFamily(descendant, child, ida, ids);
}

void TMetaStructAlteration::InheritSockets(TType* ancestor, TType* type, std::int32_t ida) {
  CheckOpen();
  TAttr* ancestorAttr = LiveAttr(ancestor, ida);
  TAttr* attr = LiveAttr(type, ida);
  if (!ancestorAttr || !attr) return;
  std::int32_t count = std::max(ancestorAttr->SocketCount(), attr->SocketCount());
  for (std::int32_t ids = 1; ids <= count; ++ids) {
    ancestorAttr = LiveAttr(ancestor, ida);
    attr = LiveAttr(type, ida);
    if (attr == ancestorAttr) {
      InheritSocketFamily(ancestor, type, ida, ids);
      continue;
    }
    if (SocketState(ancestorAttr, ids) == srsHole) continue;
    if (!type->HasSocketInSubtree(ida, ids)) {
      InheritSocket(ancestor, type, ida, ids);
      continue;
    }
    TTypeList conflicting;
    if (type->Attrs->StateByIDA(ida) != amrsInherited && SocketState(attr, ids) == srsBase &&
        attr->HasIDS(ids)) {
      SocketOwnerGroup(type, ida, ids, conflicting);
    } else {
      TTypeList mine, theirs;
      SocketOwnerGroup(type, ida, ids, mine);
      SocketOwnerGroup(ancestor, ida, ids, theirs);
      bool agree = (mine.Count() > 0 && mine.SameSet(theirs)) ||
                   (mine.Count() == 0 && SocketState(attr, ids) == srsHole);
      if (!agree) {
        conflicting.Assign(mine);
        for (int i = 1; i <= theirs.Count(); ++i) conflicting.Add(theirs.TypeAt(i));
      }
    }
    if (conflicting.Count() > 0) RenumberSocketGroups(conflicting, type, ida, ids, ancestor);
    InheritSocket(ancestor, type, ida, ids);
    count = std::max(count, std::max(LiveAttr(ancestor, ida)->SocketCount(),
                                     LiveAttr(type, ida)->SocketCount()));
  }
}

void TMetaStructAlteration::SocketOwnerGroup(TType* type, std::int32_t ida, std::int32_t ids,
                                             TTypeList& result) const {
  std::vector<TType*> visited;
  std::vector<TType*> pending{type};
  while (!pending.empty()) {
    TType* t = pending.back();
    pending.pop_back();
    if (std::find(visited.begin(), visited.end(), t) != visited.end()) continue;
    visited.push_back(t);
    TAttr* attr = LiveAttr(t, ida);
    TSocketsRecState state = SocketState(attr, ids);
    if (attr && attr->HasIDS(ids) && state == srsBase) {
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
        if (LiveAttr(ancestor, ida) && LiveAttr(ancestor, ida)->HasIDS(ids) && theirs != srsHole) {
          pending.push_back(ancestor);
          found = true;
        }
      }
      if (!found) RaiseError("Предок соединителя не получен");
    }
    for (TType* child : t->ChildTypes()) pending.push_back(child);
  }
}

void TMetaStructAlteration::RenumberSocketGroups(TTypeList& list, TType* type, std::int32_t ida,
                                                 std::int32_t ids, TType* other) {
  while (list.Count() > 0) {
    TTypeList group;
    SocketOwnerGroup(list.TypeAt(1), ida, ids, group);
    list.Delete(1);
    list.RemoveList(&group);
    std::int32_t n = MaxSocketCount(type, ida);
    if (other) n = std::max(n, MaxSocketCount(other, ida));
    for (int i = 1; i <= group.Count(); ++i) n = std::max(n, MaxSocketCount(group.TypeAt(i), ida));
    ++n;
    for (int i = 1; i <= group.Count(); ++i) MoveSocket(group.TypeAt(i), ida, ids, n);
  }
}

void TMetaStructAlteration::MoveSocket(TType* type, std::int32_t ida, std::int32_t oldIDS,
                                       std::int32_t newIDS) {
  CheckOpen();
  TAttr* attr = MakeAttrOwn(type, ida, amrsRedefined);
  if (!attr || !attr->HasIDS(oldIDS)) return;
  EnsureSocketCapacity(type, ida, newIDS - 1);
  attr = type->Attrs->AttrByIDA(ida);
  TSocketsRec taken;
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
  RecalcSocketActivity(type, ida, newIDS);
  for (TType* child : type->ChildTypes()) {
    InheritSocket(type, child, ida, newIDS);
    HoleSocket(child, ida, oldIDS);
  }
}

void TMetaStructAlteration::HoleSocket(TType* type, std::int32_t ida, std::int32_t ids) {
  std::vector<TType*> family;
  type->CollectFamily(family);
  for (TType* t : family) {
    TAttr* attr = LiveAttr(t, ida);
    if (!attr || SocketState(attr, ids) == srsHole) continue;
    attr = MakeAttrOwn(t, ida, amrsRedefined);
    if (SocketState(attr, ids) == srsHole) continue;
    attr->Sockets->SetSocket(ids, nullptr);
    attr->Sockets->SetState(ids, srsHole);
    attr->Sockets->SetFlags(ids, 0);
  }
}

void TMetaStructAlteration::MoveAttrSockets(TType* type, std::int32_t from, std::int32_t to) {
  CheckOpen();
  TAttr* fromAttr = LiveAttr(type, from);
  if (fromAttr && type->Attrs->StateByIDA(from) != amrsInherited && LiveAttr(type, to)) {
    std::int32_t count = std::max(fromAttr->SocketCount(), LiveAttr(type, to)->SocketCount());
    for (std::int32_t ids = 1; ids <= count; ++ids) {
      fromAttr = LiveAttr(type, from);
      if (SocketState(fromAttr, ids) != srsBase || !fromAttr->HasIDS(ids)) continue;
      TTypeList owners;
      if (SocketState(LiveAttr(type, to), ids) != srsHole) SocketOwnerGroup(type, to, ids, owners);
      if (owners.Count() > 0) RenumberSocketGroups(owners, type, to, ids, nullptr);
      TAttr* toAttr = MakeAttrOwn(type, to, amrsRedefined);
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
      RecalcSocketActivity(type, to, taken.Socket ? taken.Socket->IDS : ids);
      InheritSocketDown(type, to, ids);
    }
  }
  for (TType* child : type->ChildTypes()) MoveAttrSockets(child, from, to);
}

void TMetaStructAlteration::ExtractAncestorSocket(TType* type, TType* ancestor, std::int32_t ida,
                                                  std::int32_t ids) {
  TAttr* attr = LiveAttr(type, ida);
  if (!attr || !attr->HasIDS(ids)) return;
  TSocketsRecState state = attr->Sockets->StateByIDS(ids);
  if (state == srsBase || state == srsHole) return;
  if (SocketState(LiveAttr(ancestor, ida), ids) == srsHole || !LiveAttr(ancestor, ida)->HasIDS(ids))
    return;
  if (type->CountAncestorsWithSocket(ida, ids) >= 2) return;
  if (type->Attrs->StateByIDA(ida) == amrsInherited) RaiseError("Некорректное извлечение сокета");
  TSocketsRec taken;
  attr->Sockets->MakeHole(ids, taken);
  // Below the type: every line that followed the extracted socket loses it too.
  struct TWalk {
    TMetaStructAlteration& Self;
    std::int32_t IDA, IDS;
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
            Down(child, childAttr);
            continue;
          case srsInherited:
            break;
        }
        if (child->CountAncestorsWithSocket(IDA, IDS) > 0) continue;
        if (child->Attrs->StateByIDA(IDA) == amrsInherited)
          RaiseError("Некорректное извлечение сокета");
        TSocketsRec dropped;
        childAttr->Sockets->MakeHole(IDS, dropped);
        Down(child, childAttr);
      }
    }
  };
  TWalk{*this, ida, ids}.Down(type, attr);
}

// --- Activity -------------------------------------------------------------------------------

void TMetaStructAlteration::UnlockActivity() {
  if (FActivityLockDepth == 0) RaiseError("автоматический расчет активности не был заблокирован");
  if (--FActivityLockDepth > 0) return;
  std::vector<TSocketPlace> deferred;
  deferred.swap(FDeferred);
  TDeclaration* decl = Declaration();
  for (const TSocketPlace& place : deferred) {
    if (!decl || !decl->Types->HasIDT(place.IDT) || !decl->TypeByIDT(place.IDT)) continue;
    RecalcSocketActivity(decl->TypeByIDT(place.IDT), place.IDA, place.IDS);
  }
}

void TMetaStructAlteration::RecalcSocketActivity(TType* type, std::int32_t ida, std::int32_t ids) {
  TAttr* attr = LiveAttr(type, ida);
  if (!attr || SocketState(attr, ids) == srsHole) return;
  TSocket* socket = attr->Sockets->SocketByIDS(ids);
  if (!socket || socket->FuncKind == 4 || !IsSourceSocket(socket)) return;
  if (IsActivityLocked()) {
    FDeferred.push_back(TSocketPlace{type->IDT, ida, ids});
    return;
  }
  bool active = CanSocketBeActive(type, ida, ids);
  bool inactive = (attr->Sockets->FlagsByIDS(ids) & SocketInactiveFlag) != 0;
  if (inactive == !active) return;
  attr = MakeAttrOwn(type, ida, amrsRedefined);
  std::uint8_t flags = attr->Sockets->FlagsByIDS(ids);
  attr->Sockets->SetFlags(ids,
                          active ? (flags & ~SocketInactiveFlag) : (flags | SocketInactiveFlag));
}

void TMetaStructAlteration::RecalcSocketActivityDown(TType* type, std::int32_t ida,
                                                     std::int32_t ids) {
  RecalcSocketActivity(type, ida, ids);
  for (TType* child : type->ChildTypes()) RecalcSocketActivity(child, ida, ids);
}

bool TMetaStructAlteration::CanSocketBeActive(TType* type, std::int32_t ida, std::int32_t ids) {
  TAttr* attr = LiveAttr(type, ida);
  if (!attr || !attr->HasIDS(ids)) return false;
  TSocket* socket = attr->Sockets->SocketByIDS(ids);
  if (!socket) return false;
  TSocketsRecState state = attr->Sockets->StateByIDS(ids);
  if (state == srsBase && type->Attrs->StateByIDA(ida) == amrsInherited) return true;
  TFunctional* functional = attr->GetInFunc(socket->FuncKind);
  if (!functional) return false;
  if (state != srsBase) {
    // The functional must be of the class the socket was declared for, or descend from it.
    const TType* owner = type->DefiningType(ida, ids);
    TAttr* ownerAttr = LiveAttr(owner, ida);
    TFunctional* declared = ownerAttr ? ownerAttr->GetInFunc(socket->FuncKind) : nullptr;
    if (!declared || !declared->ClassHolds(*functional)) return false;
  }
  const bool decls = HasFunctionalDecls();
  if (decls && !IncomingDecls().HasParam(*functional, socket->ParamNo)) return false;
  bool competes = false;
  TSocket* other = nullptr;
  while (!competes && attr->NextSocket(other, SocketInactiveFlag)) {
    if (other == socket || other->Kind != skMain || other->Vector != svIn) continue;
    if (other->ParamNo != socket->ParamNo || other->FuncKind != socket->FuncKind) continue;
    if (!IsSourceSocket(socket)) return false;
    competes = !AreIndependentSources(type, ida, other->IDS, ids);
  }
  // A list parameter takes every source at once.
  if (competes && !(decls && IncomingDecls().IsListParam(*functional, socket->ParamNo)))
    return false;
  return SourceFitsParam(type, ida, ids);
}

std::uint8_t TMetaStructAlteration::ChainMode(const TSocket* socket) {
  if (!socket || socket->IsConstant()) return 2;
  auto carries34 = [](const TSocket* s) {
    return s->IsTransport() && (s->HasOption(3) || s->HasOption(4));
  };
  const TSocket* last = socket;
  bool transport34 = false;
  for (int step = 0; last->GetS && step < MaxChainSteps; ++step) {
    last = last->GetS;
    transport34 = transport34 || carries34(last);
  }
  if (last->HasOption(2)) return 0;
  if (transport34) return 1;
  const TSocket* down = last;
  for (int step = 0; down && step < MaxChainSteps; ++step, down = down->SetS)
    if (carries34(down)) return 1;
  return 2;
}

bool TMetaStructAlteration::IsEmbeddedClassAttr(const TAttr* attr) {
  return attr && attr->AType && attr->AType->IsClass() && attr->ValMethod() == vmInside;
}

bool TMetaStructAlteration::SourceFitsParam(TType* type, std::int32_t ida, std::int32_t ids) {
  TSocket* socket = SocketByIDs(type->IDT, ida, ids);
  if (!socket) return false;
  TDeclaration* decl = Declaration();
  std::int32_t originT = type->IDT, originA = ida, originS = ids;
  ChainOrigin(originT, originA, originS);
  TType* originType = decl && decl->Types->HasIDT(originT) ? decl->TypeByIDT(originT) : nullptr;
  TAttr* origin = LiveAttr(originType, originA);
  if (socket->FuncKind == 4) {
    auto* named = decl && socket->ParamNo > 0 && socket->ParamNo <= decl->Entities->GetCount()
                      ? dynamic_cast<TAttr*>(decl->EntityByUID(socket->ParamNo))
                      : nullptr;
    return named && origin && TType::IsRelated(named->AType, origin->AType);
  }
  const bool decls = HasFunctionalDecls();
  if (!decls) return true;  // no declarations known: the structure decided
  TAttr* attr = LiveAttr(type, ida);
  TFunctional* functional = attr ? attr->GetInFunc(socket->FuncKind) : nullptr;
  // No functional bound yet (a connection being built): no declaration speaks for the
  // parameter, so the structure decided, as without the hook.
  if (!functional) return attr != nullptr;
  // A functional that does not describe its parameters leaves it to the structure as well.
  if (!IncomingDecls().DescribesParams(*functional)) return true;
  const int param = socket->ParamNo;
  const bool constant = socket->IsConstant();
  const std::uint8_t mode = ChainMode(socket);

  // The hops towards the origin: a list transport, option 0 anywhere, options 3 and 4 on every
  // transport hop.
  bool listTransport = false, option0 = socket->HasOption(0), all3 = true, all4 = true;
  const TSocket* hop = socket;
  for (int step = 0; hop->GetS && step < MaxChainSteps; ++step) {
    const TAttr* hopAttr = hop->GetA;
    hop = hop->GetS;
    option0 = option0 || hop->HasOption(0);
    if (!hop->IsTransport()) continue;
    if (hopAttr && hopAttr->IsList()) listTransport = true;
    all3 = all3 && hop->HasOption(3);
    all4 = all4 && hop->HasOption(4);
  }
  TSocket* originSocket = SocketByIDs(originT, originA, originS);
  const TFunctional* outFunc =
      originSocket && originSocket != socket ? originSocket->OutFunc.get() : nullptr;

  // The value flags of the source.
  std::uint32_t flags = 0;
  std::uint32_t pointFlags = 0;
  TType* resultType = origin ? origin->AType : nullptr;
  if (originSocket && origin) FFuncPnt.InitFromSocket(originType, origin, *originSocket);
  if (socket->Kind != skMain) {
    flags = socket->SrcFunc ? SourceDecls().SourceKindFlags(*socket->SrcFunc) : 0;
  } else if (outFunc && origin && OutgoingDecls().PointFlags(*outFunc, FFuncPnt, pointFlags)) {
    flags = pointFlags;
  } else {
    flags = PhysValueFlags(origin ? origin->Physic : attr->Physic);
  }
  TType* outType = nullptr;
  if (outFunc && origin && OutgoingDecls().ResultType(*outFunc, FFuncPnt, outType))
    resultType = outType;

  const bool reverse = socket->HasOption(5);
  if (reverse && !IncomingDecls().AllowsReverseSockets(*functional, param)) return false;
  if (reverse && listTransport && !IncomingDecls().AllowsReverseOnListChains(*functional, param))
    return false;
  if (!IncomingDecls().IsListParam(*functional, param) &&
      !(!listTransport && (!option0 || (attr->IsArray() && socket->Element == 0))))
    return false;
  if (mode != 2) {
    if (IncomingDecls().NeedsChainOption3(*functional, param) && !all3) return false;
    if (IncomingDecls().NeedsChainOption4(*functional, param) && !all4) return false;
  }
  if (mode == 1 && !IncomingDecls().SupportsParamKind(*functional, param)) return false;
  if (mode == 0 && !IncomingDecls().AcceptsAnyDirectOrigin(*functional, param) && !constant &&
      outFunc && OutgoingDecls().BarsDirectMode(*outFunc))
    return false;

  FFuncPnt.InitFromSocket(type, attr, *socket);
  if (!constant) {
    TType* paramType = IncomingDecls().ParamAttrType(*functional, param, FFuncPnt);
    if (paramType && !TypeFitsParam(paramType, resultType)) return false;
  }
  if (!ShapesAccept(IncomingDecls().ResultKindMask(*functional, param, FFuncPnt), flags))
    return false;
  return IncomingDecls().ResultShape(*functional, param, FFuncPnt) != 1 ||
         (!constant && outFunc && OutgoingDecls().AllowsShape1(*outFunc));
}

void TMetaStructAlteration::SetSocketInactiveDown(TType* type, std::int32_t ida, std::int32_t ids,
                                                  bool inactive) {
  TAttr* attr = LiveAttr(type, ida);
  if (!attr || !attr->HasIDS(ids)) return;
  bool now = (attr->Sockets->FlagsByIDS(ids) & SocketInactiveFlag) != 0;
  if (now != inactive) {
    attr = MakeAttrOwn(type, ida, amrsRedefined);
    std::uint8_t flags = attr->Sockets->FlagsByIDS(ids);
    attr->Sockets->SetFlags(
        ids, inactive ? (flags | SocketInactiveFlag) : (flags & ~SocketInactiveFlag));
  }
  for (TType* child : type->ChildTypes()) SetSocketInactiveDown(child, ida, ids, inactive);
}

void TMetaStructAlteration::SetSocketInactive(TType* type, std::int32_t ida, std::int32_t ids,
                                              bool inactive, bool log) {
  TAttr* attr = LiveAttr(type, ida);
  TSocket* socket = attr && attr->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
  if (!IsSourceSocket(socket)) {
    if (log) StructAlterationLog().Write("сокет не является началом источника данных");
    return;
  }
  bool now = (attr->Sockets->FlagsByIDS(ids) & SocketInactiveFlag) != 0;
  if (now == inactive) return;
  if (!inactive && !CanSocketBeActive(type, ida, ids)) {
    if (log) StructAlterationLog().Write("источник не может быть активирован");
    return;
  }
  CheckOpen();
  SetSocketInactiveDown(type, ida, ids, inactive);
}

bool TMetaStructAlteration::AreIndependentSources(TType* type, std::int32_t ida, std::int32_t ids1,
                                                  std::int32_t ids2) const {
  if (ids1 == ids2) RaiseError("AIDS1 = AIDS2");
  TAttr* attr = LiveAttr(type, ida);
  TSocket* c1 = SocketByIDs(type->IDT, ida, ids1);
  TSocket* c2 = SocketByIDs(type->IDT, ida, ids2);
  if (!IsSourceSocket(c1)) RaiseError("not SocketIsSource(Socket1)");
  if (!IsSourceSocket(c2)) RaiseError("not SocketIsSource(Socket2)");
  if (attr->IsArray() && c1->Element != c2->Element && c1->Element != 0 && c2->Element != 0)
    return true;
  if (c1->IsConstant() || c2->IsConstant()) return false;
  for (int step = 0; step < MaxChainSteps; ++step) {
    TSocket* n1 = c1->GetS;
    TSocket* n2 = c2->GetS;
    if (!n1 || !n2)
      RaiseAlgorithmErrorProc("выход из функции должен быть осуществлен до данной точки");
    if (!n1->IsTransport() || !n2->IsTransport()) return false;
    if (n1->ValueType && n2->ValueType && !TType::IsRelated(n1->ValueType, n2->ValueType))
      return true;
    if (!n1->GetS || !n2->GetS || !IsEmbeddedClassAttr(n1->GetS->SetA) ||
        !IsEmbeddedClassAttr(n2->GetS->SetA))
      return false;
    if (TDeclEntity::GetID(c1->GetA) != TDeclEntity::GetID(c2->GetA)) return true;
    TSocket* f1 = n1->GetS->SetS;
    TSocket* f2 = n2->GetS->SetS;
    if ((f1 ? f1->Element : 0) != (f2 ? f2->Element : 0)) return true;
    c1 = n1;
    c2 = n2;
  }
  RaiseAlgorithmErrorProc("выход из функции должен быть осуществлен до данной точки");
}

bool TMetaStructAlteration::TypeFitsParam(const TType* paramType, const TType* sourceType) {
  if (!paramType || !sourceType) return false;
  if (paramType->IsClass()) return sourceType->IsClass() && TType::IsRelated(paramType, sourceType);
  const TType* numeric = paramType->Declaration && paramType->Declaration->Types->HasIDT(14)
                             ? paramType->Declaration->Types->NumericType()
                             : nullptr;
  if (numeric && paramType->ISA(numeric)) paramType = numeric;
  return sourceType->ISA(paramType);
}

// --- Marking --------------------------------------------------------------------------------

void TMetaStructAlteration::BeginSocketMarking() {
  if (FMarkingDepth++ == 0) FMarked.clear();
}

void TMetaStructAlteration::EndSocketMarking() {
  if (FMarkingDepth == 0) RaiseError("пометка новых сокетов не была начата");
  if (--FMarkingDepth > 0) return;
  TDeclaration* decl = Declaration();
  for (TSocket* socket : FMarked) {
    // Only sockets still held by the declaration (a rollback may have replaced it).
    if (decl && socket->Declaration == decl) socket->NewMark = false;
  }
}

void TMetaStructAlteration::MarkNewSocket(TSocket* socket) {
  if (!socket) return;
  FMarked.push_back(socket);
  socket->NewMark = true;
}

// --- Chains ---------------------------------------------------------------------------------

TSocket* TMetaStructAlteration::SocketByIDs(std::int32_t idt, std::int32_t ida,
                                            std::int32_t ids) const {
  TDeclaration* decl = Declaration();
  if (!decl || !decl->Types->HasIDT(idt)) return nullptr;
  TAttr* attr = LiveAttr(decl->TypeByIDT(idt), ida);
  return attr && attr->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
}

bool TMetaStructAlteration::ChainStepUp(std::int32_t& idt, std::int32_t& ida,
                                        std::int32_t& ids) const {
  TSocket* socket = SocketByIDs(idt, ida, ids);
  if (!socket || !socket->GetS || !socket->GetA) return false;
  std::int32_t nextIDT = idt;
  if (socket->IsTrpGet()) {
    TAttr* attr = LiveAttr(Declaration()->TypeByIDT(idt), ida);
    TType* target = socket->ValueType ? socket->ValueType : attr->AType;
    if (!target) return false;
    nextIDT = target->IDT;
  } else if (socket->IsTransport() && !socket->IsTrpSet()) {
    RaiseCaseOutOfRangeProc("Socket.Kind");
  }
  idt = nextIDT;
  ida = socket->GetA->IDA;
  ids = socket->GetS->IDS;
  return true;
}

bool TMetaStructAlteration::ChainStepDown(std::int32_t& idt, std::int32_t& ida,
                                          std::int32_t& ids) const {
  TSocket* socket = SocketByIDs(idt, ida, ids);
  if (!socket || !socket->SetS || !socket->SetA) return false;
  std::int32_t nextIDT = idt;
  if (socket->IsTrpSet()) {
    TAttr* attr = LiveAttr(Declaration()->TypeByIDT(idt), ida);
    TType* target = socket->ValueType ? socket->ValueType : attr->AType;
    if (!target) return false;
    nextIDT = target->IDT;
  }
  idt = nextIDT;
  ida = socket->SetA->IDA;
  ids = socket->SetS->IDS;
  return true;
}

bool TMetaStructAlteration::ChainOrigin(std::int32_t& idt, std::int32_t& ida,
                                        std::int32_t& ids) const {
  bool moved = false;
  for (int step = 0; step < MaxChainSteps && ChainStepUp(idt, ida, ids); ++step) moved = true;
  return moved;
}

bool TMetaStructAlteration::ChainEnd(std::int32_t& idt, std::int32_t& ida,
                                     std::int32_t& ids) const {
  bool moved = false;
  for (int step = 0; step < MaxChainSteps && ChainStepDown(idt, ida, ids); ++step) moved = true;
  return moved;
}

TSocket* TMetaStructAlteration::ChainOriginSocket(std::int32_t idt, const TSocket* socket,
                                                 TAttr** attr, TType** type) const {
  if (attr) *attr = nullptr;
  if (type) *type = nullptr;
  if (!socket || !socket->GetA || !socket->GetS) return nullptr;
  std::int32_t ida = socket->GetA->IDA, ids = socket->GetS->IDS;
  TSocket* origin = SocketByIDs(idt, ida, ids);
  for (int step = 0; origin && step < MaxChainSteps; ++step) {
    std::int32_t t = idt, a = ida, s = ids;
    if (!ChainStepUp(t, a, s) || !SocketByIDs(t, a, s)) break;  // a hop that leads nowhere ends it
    idt = t;
    ida = a;
    ids = s;
  }
  origin = SocketByIDs(idt, ida, ids);
  if (origin) {
    TType* originType = Declaration()->TypeByIDT(idt);
    if (attr) *attr = LiveAttr(originType, ida);
    if (type) *type = originType;
  }
  return origin;
}

bool TMetaStructAlteration::ChainEndSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                           TType*& type, TAttr*& attr, TSocket*& socket) const {
  type = nullptr;
  attr = nullptr;
  socket = nullptr;
  if (!SocketByIDs(idt, ida, ids)) return false;
  for (int step = 0; step < MaxChainSteps; ++step) {
    std::int32_t t = idt, a = ida, s = ids;
    if (!ChainStepDown(t, a, s) || !SocketByIDs(t, a, s)) break;  // a hop that leads nowhere ends it
    idt = t;
    ida = a;
    ids = s;
  }
  socket = SocketByIDs(idt, ida, ids);
  if (!socket) return false;
  type = Declaration()->TypeByIDT(idt);
  attr = LiveAttr(type, ida);
  return true;
}

bool TMetaStructAlteration::ChainMatchesEmbedPath(TType* type, std::int32_t ida, std::int32_t ids,
                                                  const TEmbedPath* path) const {
  if (!path || path->Len() == 0) RaiseError("(not assigned(AEmbed)) or (AEmbed.Len = 0)");
  TSocket* socket = type ? SocketByIDs(type->IDT, ida, ids) : nullptr;
  if (!socket || socket->Vector != svIn) return false;
  switch (socket->Kind) {
    case skMain:
      break;
    case skParam:
    case skTrpGet:
    case skTrpSet:
    case skConstant:
      return false;
    default:
      RaiseCaseOutOfRangeProc("Socket.Kind");
  }
  std::int32_t idt = type->IDT;
  for (int n = 1; n <= path->Len(); ++n) {
    TSocket* current = SocketByIDs(idt, ida, ids);
    TSocket* next = current ? current->GetS : nullptr;
    if (!next || !next->IsTransport()) return false;
    std::int32_t upT = idt, upA = ida, upS = ids;
    if (!ChainStepUp(upT, upA, upS)) continue;  // a hop that cannot be taken is passed over
    std::int32_t downT = upT, downA = upA, downS = upS;
    if (ChainStepDown(downT, downA, downS)) {
      const TEmbedMetaRouteUnit* step = path->Item(n);
      const TSocket* reached = SocketByIDs(downT, downA, downS);
      if (downT != step->IDT || downA != step->IDA || !reached || reached->Element != step->IDE)
        return false;
    }
    idt = upT;
    ida = upA;
    ids = upS;
  }
  return true;
}

std::int32_t TMetaStructAlteration::MaxChainElementCount(const TAttr* attr,
                                                         const TSocket* socket) const {
  std::int32_t result = 0;
  auto walk = [&](const TAttr* a, const TSocket* s, bool second) {
    for (int step = 0; a && s && step < MaxChainSteps; ++step) {
      if (s->HasOption(0)) result = std::max(result, a->ElementCount);
      const TAttr* nextA = second ? s->GetCtxA : s->GetA;
      const TSocket* nextS = second ? s->GetCtxS : s->GetS;
      a = nextA;
      s = nextS;
      second = false;
    }
  };
  walk(attr, socket, false);
  walk(attr, socket, true);
  return result;
}

}  // namespace kr
