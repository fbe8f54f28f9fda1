/*
 * Follows the links between sockets and finds where a chain of data sources begins or ends. A
 * place is a triple of type, attribute and socket ids; SocketByIDs turns it into a socket, a step
 * up follows GetA and GetS, a step down follows SetA and SetS. The walks repeat these steps at
 * most MaxChainSteps times, so links that form a ring still come to a stop. Nothing in the
 * declaration is changed: results go to the caller's ids and out parameters.
 */
#include "metadata/alteration/socket_chains.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/alteration/struct_alteration.h"
#include "metadata/alteration/struct_alteration_hook.h"
#include "metadata/model/meta_route.h"

namespace kr {

namespace {

// Gives null for a null type, an id the type lacks and a hole, so callers make one test for all
// three.
TAttr* ChainLiveAttr(const TType* type, std::int32_t ida) {
  if (!type || !type->HasIDA(ida) || type->Attrs->IsHole(ida)) return nullptr;
  return type->Attrs->AttrByIDA(ida);
}

}  // namespace

TSocket* TSocketChains::SocketByIDs(std::int32_t idt, std::int32_t ida, std::int32_t ids) const {
  TDeclaration* decl = FAlteration.Declaration();
  if (!decl || !decl->Types->HasIDT(idt)) return nullptr;
  TAttr* attr = ChainLiveAttr(decl->TypeByIDT(idt), ida);
  return attr && attr->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
}

// Moves the ids to the source only on success; on false they are as the caller gave them. The new
// place is computed, not looked up, so a caller that needs a socket there checks it with
// SocketByIDs.
bool TSocketChains::ChainStepUp(std::int32_t& idt, std::int32_t& ida, std::int32_t& ids) const {
  TSocket* socket = SocketByIDs(idt, ida, ids);
  if (!socket || !socket->GetS || !socket->GetA) return false;
  std::int32_t nextIDT = idt;
  if (socket->IsTrpGet()) {
    // attr is not null here, since SocketByIDs reached the socket through the same lookup. Only
    // this kind of socket changes the type on the way up: to its ValueType, or to the attribute's
    // AType when that is null.
    TAttr* attr = ChainLiveAttr(FAlteration.Declaration()->TypeByIDT(idt), ida);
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

bool TSocketChains::ChainStepDown(std::int32_t& idt, std::int32_t& ida, std::int32_t& ids) const {
  TSocket* socket = SocketByIDs(idt, ida, ids);
  if (!socket || !socket->SetS || !socket->SetA) return false;
  std::int32_t nextIDT = idt;
  if (socket->IsTrpSet()) {
    TAttr* attr = ChainLiveAttr(FAlteration.Declaration()->TypeByIDT(idt), ida);
    TType* target = socket->ValueType ? socket->ValueType : attr->AType;
    if (!target) return false;
    nextIDT = target->IDT;
  }
  idt = nextIDT;
  ida = socket->SetA->IDA;
  ids = socket->SetS->IDS;
  return true;
}

bool TSocketChains::ChainOrigin(std::int32_t& idt, std::int32_t& ida, std::int32_t& ids) const {
  bool moved = false;
  for (int step = 0; step < MaxChainSteps && ChainStepUp(idt, ida, ids); ++step) moved = true;
  return moved;
}

bool TSocketChains::ChainEnd(std::int32_t& idt, std::int32_t& ida, std::int32_t& ids) const {
  bool moved = false;
  for (int step = 0; step < MaxChainSteps && ChainStepDown(idt, ida, ids); ++step) moved = true;
  return moved;
}

TSocket* TSocketChains::ChainOriginSocket(std::int32_t idt, const TSocket* socket, TAttr** attr,
                                          TType** type) const {
  if (attr) *attr = nullptr;
  if (type) *type = nullptr;
  if (!socket || !socket->GetA || !socket->GetS) return nullptr;
  std::int32_t ida = socket->GetA->IDA, ids = socket->GetS->IDS;
  // The first hop is read from the socket itself and stays in idt, whatever the socket's kind;
  // type changes start with the hops after it.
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
    TType* originType = FAlteration.Declaration()->TypeByIDT(idt);
    if (attr) *attr = ChainLiveAttr(originType, ida);
    if (type) *type = originType;
  }
  return origin;
}

bool TSocketChains::ChainEndSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                   TType*& type, TAttr*& attr, TSocket*& socket) const {
  type = nullptr;
  attr = nullptr;
  socket = nullptr;
  // The start must hold a socket; when no step down is possible, the start is itself the end that
  // is returned.
  if (!SocketByIDs(idt, ida, ids)) return false;
  for (int step = 0; step < MaxChainSteps; ++step) {
    std::int32_t t = idt, a = ida, s = ids;
    if (!ChainStepDown(t, a, s) || !SocketByIDs(t, a, s))
      break;  // a hop that leads nowhere ends it
    idt = t;
    ida = a;
    ids = s;
  }
  socket = SocketByIDs(idt, ida, ids);
  if (!socket) return false;
  type = FAlteration.Declaration()->TypeByIDT(idt);
  attr = ChainLiveAttr(type, ida);
  return true;
}

bool TSocketChains::ChainMatchesEmbedPath(TType* type, std::int32_t ida, std::int32_t ids,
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
  // Each embedding step is one transport hop of the chain: the hop's get socket crosses the
  // mount point into the owner, and the socket reached there leads down, along its way back, into
  // the owner's embedding attribute; that place and its element must be the step's.
  std::int32_t idt = type->IDT;
  // Path items count from 1. With Len 2 the first hop is held against Item(1), and the second hop,
  // made from where the first one landed, against Item(2).
  for (int n = 1; n <= path->Len(); ++n) {
    TSocket* current = SocketByIDs(idt, ida, ids);
    TSocket* next = current ? current->GetS : nullptr;
    if (!next || !next->IsTransport()) return false;
    std::int32_t hopT = idt, hopA = ida, hopS = ids;
    if (!ChainStepUp(hopT, hopA, hopS) || !SocketByIDs(hopT, hopA, hopS)) return false;
    std::int32_t t = hopT, a = hopA, s = hopS;
    // A hop where a step is not possible is passed over.
    if (ChainStepUp(t, a, s) && SocketByIDs(t, a, s) && ChainStepDown(t, a, s)) {
      const TEmbedMetaRouteUnit* step = path->Item(n);
      const TSocket* reached = SocketByIDs(t, a, s);
      if (t != step->IDT || a != step->IDA || !reached || reached->Element != step->IDE)
        return false;
    }
    idt = hopT;
    ida = hopA;
    ids = hopS;
  }
  return true;
}

// Takes the largest ElementCount among the attributes on the way whose socket has option 0, or 0
// if there is none. Counts of 3 at the start and 8 at a source, both with the option, and 9 at a
// source without it, give 8.
std::int32_t TSocketChains::MaxChainElementCount(const TAttr* attr, const TSocket* socket) const {
  std::int32_t result = 0;
  auto walk = [&](const TAttr* a, const TSocket* s, bool second) {
    for (int step = 0; a && s && step < MaxChainSteps; ++step) {
      if (s->HasOption(0)) result = std::max(result, a->ElementCount);
      const TAttr* nextA = second ? s->GetCtxA : s->GetA;
      const TSocket* nextS = second ? s->GetCtxS : s->GetS;
      a = nextA;
      s = nextS;
      // The context link is taken for the first hop only; from there on the second walk follows
      // GetA and GetS like the first.
      second = false;
    }
  };
  walk(attr, socket, false);
  walk(attr, socket, true);
  return result;
}

}  // namespace kr
