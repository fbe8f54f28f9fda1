/*
 * Decides whether an incoming source socket may feed its parameter and keeps the inactive bit of
 * its slot in step with the answer. A recalculation asks CanSocketBeActive, which looks at the
 * structure and at competing sources and then asks SourceFitsParam, where the chain back to the
 * origin is held against the functional declarations of the hook. While the activity lock is held,
 * recalculations are queued, and the outermost unlock replays them. Before the bit is written,
 * MakeAttrOwn gives the type its own attribute, so a change does not reach the ancestor through a
 * shared one.
 */
#include "metadata/alteration/socket_activity.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/alteration/struct_alteration.h"
#include "metadata/alteration/struct_alteration_hook.h"
#include "metadata/model/meta_route.h"

namespace kr {

namespace {

TAttr* ActivityLiveAttr(const TType* type, std::int32_t ida) {
  if (!type || !type->HasIDA(ida) || type->Attrs->IsHole(ida)) return nullptr;
  return type->Attrs->AttrByIDA(ida);
}

// An absent attribute or id reads as a hole, so callers need one test for both.
TSocketsRecState ActivitySocketState(const TAttr* attr, std::int32_t ids) {
  return attr && attr->HasIDS(ids) ? attr->Sockets->StateByIDS(ids) : srsHole;
}

}  // namespace

void TSocketActivity::UnlockActivity() {
  if (FActivityLock.Depth == 0) RaiseError("автоматический расчет активности не был заблокирован");
  // Only the outermost unlock goes on: at depth 2 the first call lowers it to 1 and returns, the
  // second reaches 0 and replays the queue.
  if (--FActivityLock.Depth > 0) return;
  std::vector<TSocketPlace> deferred;
  // The queue is taken out before the replay, so the loop runs over a private vector even if a
  // recalculation queues something again.
  deferred.swap(FActivityLock.Deferred);
  TDeclaration* decl = FAlteration.Declaration();
  for (const TSocketPlace& place : deferred) {
    // Places are kept as ids, not pointers, so a type that has gone since it was queued is simply
    // skipped.
    if (!decl || !decl->Types->HasIDT(place.IDT) || !decl->TypeByIDT(place.IDT)) continue;
    RecalcSocketActivity(decl->TypeByIDT(place.IDT), place.IDA, place.IDS);
  }
}

void TSocketActivity::RecalcSocketActivity(TType* type, std::int32_t ida, std::int32_t ids) {
  TAttr* attr = ActivityLiveAttr(type, ida);
  if (!attr || ActivitySocketState(attr, ids) == srsHole) return;
  TSocket* socket = attr->Sockets->SocketByIDS(ids);
  // Sockets of FuncKind 4 keep their flag as it is; the test stands before the lock check, so they
  // are not queued either.
  if (!socket || socket->FuncKind == 4 || !IsSourceSocket(socket)) return;
  if (FAlteration.IsActivityLocked()) {
    FActivityLock.Deferred.push_back(TSocketPlace{type->IDT, ida, ids});
    return;
  }
  bool active = CanSocketBeActive(type, ida, ids);
  bool inactive = (attr->Sockets->FlagsByIDS(ids) & SocketInactiveFlag) != 0;
  // Flag and answer already agree, for example inactive false with active true. Returning here
  // avoids giving the type its own attribute for nothing.
  if (inactive == !active) return;
  // MakeAttrOwn may return another attribute than the one read above, so the flags are read again
  // from it. The other bits are kept: flags 4 become 5 when the source turns inactive, and 4 again
  // when it turns active.
  attr = FAlteration.MakeAttrOwn(type, ida, amrsRedefined);
  std::uint8_t flags = attr->Sockets->FlagsByIDS(ids);
  attr->Sockets->SetFlags(ids,
                          active ? (flags & ~SocketInactiveFlag) : (flags | SocketInactiveFlag));
}

void TSocketActivity::RecalcSocketActivityDown(TType* type, std::int32_t ida, std::int32_t ids) {
  RecalcSocketActivity(type, ida, ids);
  for (TType* child : type->ChildTypes()) RecalcSocketActivity(child, ida, ids);
}

bool TSocketActivity::CanSocketBeActive(TType* type, std::int32_t ida, std::int32_t ids) {
  TAttr* attr = ActivityLiveAttr(type, ida);
  if (!attr || !attr->HasIDS(ids)) return false;
  TSocket* socket = attr->Sockets->SocketByIDS(ids);
  if (!socket) return false;
  TSocketsRecState state = attr->Sockets->StateByIDS(ids);
  // A base socket seen through a wholly inherited attribute belongs to the ancestor; it is
  // answered with true and not examined again here.
  if (state == srsBase && type->Attrs->StateByIDA(ida) == amrsInherited) return true;
  TFunctional* functional = attr->GetInFunc(socket->FuncKind);
  if (!functional) return false;
  if (state != srsBase) {
    // The functional must be of the class the socket was declared for, or descend from it.
    const TType* owner = type->DefiningType(ida, ids);
    TAttr* ownerAttr = ActivityLiveAttr(owner, ida);
    TFunctional* declared = ownerAttr ? ownerAttr->GetInFunc(socket->FuncKind) : nullptr;
    if (!declared || !declared->ClassHolds(*functional)) return false;
  }
  const bool decls = HasFunctionalDecls();
  if (decls && !IncomingDecls().HasParam(*functional, socket->ParamNo)) return false;
  bool competes = false;
  TSocket* other = nullptr;
  // The mask passes over inactive sockets, so only sources active at this moment compete: of two
  // dependent sources, the one already active bars the other. Constants do not count as
  // competitors, because the kind must be skMain.
  while (!competes && attr->NextSocket(other, SocketInactiveFlag)) {
    if (other == socket || other->Kind != skMain || other->Vector != svIn) continue;
    if (other->ParamNo != socket->ParamNo || other->FuncKind != socket->FuncKind) continue;
    // AreIndependentSources raises an error for a socket that is not a source, so that case must
    // leave before the call.
    if (!IsSourceSocket(socket)) return false;
    competes = !AreIndependentSources(type, ida, other->IDS, ids);
  }
  // A list parameter takes every source at once.
  if (competes && !(decls && IncomingDecls().IsListParam(*functional, socket->ParamNo))) return false;
  return SourceFitsParam(type, ida, ids);
}

// Returns 0 when the last socket of the GetS chain has option 2, 1 when a transport socket with
// option 3 or 4 is met, otherwise 2; null and constants give 2. Option 2 is tested first: a chain
// over a transport with option 3 to an origin with option 2 gives 0, not 1.
std::uint8_t TSocketActivity::ChainMode(const TSocket* socket) {
  if (!socket || socket->IsConstant()) return 2;
  auto carries34 = [](const TSocket* s) {
    return s->IsTransport() && (s->HasOption(3) || s->HasOption(4));
  };
  const TSocket* last = socket;
  bool transport34 = false;
  // The step limit ends the walk even if the links form a ring.
  for (int step = 0; last->GetS && step < MaxChainSteps; ++step) {
    last = last->GetS;
    transport34 = transport34 || carries34(last);
  }
  if (last->HasOption(2)) return 0;
  if (transport34) return 1;
  // The GetS walk met no such transport, so the SetS links are followed from the last socket,
  // which finds one that is joined only in that direction.
  const TSocket* down = last;
  for (int step = 0; down && step < MaxChainSteps; ++step, down = down->SetS)
    if (carries34(down)) return 1;
  return 2;
}

bool TSocketActivity::IsEmbeddedClassAttr(const TAttr* attr) {
  return attr && attr->AType && attr->AType->IsClass() && attr->ValMethod() == vmInside;
}

// Gathers the options of the hops, the value flags and the result type of the origin, then puts
// them to the declarations rule by rule; the first rule that fails ends with false.
bool TSocketActivity::SourceFitsParam(TType* type, std::int32_t ida, std::int32_t ids) {
  TSocket* socket = FAlteration.SocketByIDs(type->IDT, ida, ids);
  if (!socket) return false;
  TDeclaration* decl = FAlteration.Declaration();
  std::int32_t originT = type->IDT, originA = ida, originS = ids;
  // The three ids go in as the socket itself and are read afterwards as the origin of its chain.
  FAlteration.ChainOrigin(originT, originA, originS);
  TType* originType = decl && decl->Types->HasIDT(originT) ? decl->TypeByIDT(originT) : nullptr;
  TAttr* origin = ActivityLiveAttr(originType, originA);
  // For FuncKind 4, ParamNo is the UID of an entity rather than a parameter number. The entity
  // must be an attribute whose type is related to that of the origin.
  if (socket->FuncKind == 4) {
    auto* named = decl && socket->ParamNo > 0 && socket->ParamNo <= decl->Entities->GetCount()
                      ? dynamic_cast<TAttr*>(decl->EntityByUID(socket->ParamNo))
                      : nullptr;
    return named && origin && TType::IsRelated(named->AType, origin->AType);
  }
  const bool decls = HasFunctionalDecls();
  if (!decls) return true;  // no declarations known: the structure decided
  TAttr* attr = ActivityLiveAttr(type, ida);
  TFunctional* functional = attr ? attr->GetInFunc(socket->FuncKind) : nullptr;
  // No functional bound yet (a connection being built): no declaration speaks for the
  // parameter, so the structure decided, as without the hook.
  if (!functional) return attr != nullptr;
  const int param = socket->ParamNo;
  const bool constant = socket->IsConstant();
  const std::uint8_t mode = ChainMode(socket);

  // The hops towards the origin: a list transport, option 0 anywhere, options 3 and 4 on every
  // transport hop.
  bool listTransport = false, option0 = socket->HasOption(0), all3 = true, all4 = true;
  const TSocket* hop = socket;
  for (int step = 0; hop->GetS && step < MaxChainSteps; ++step) {
    // GetA belongs to the same link as GetS, so it is read before hop moves on. Two transports
    // with options 3 and 3+4 leave all3 true and all4 false; without transports both stay true.
    const TAttr* hopAttr = hop->GetA;
    hop = hop->GetS;
    option0 = option0 || hop->HasOption(0);
    if (!hop->IsTransport()) continue;
    if (hopAttr && hopAttr->IsList()) listTransport = true;
    all3 = all3 && hop->HasOption(3);
    all4 = all4 && hop->HasOption(4);
  }
  TSocket* originSocket = FAlteration.SocketByIDs(originT, originA, originS);
  // A socket that is its own origin has no producing functional, so outFunc stays null.
  const TFunctional* outFunc =
      originSocket && originSocket != socket ? originSocket->OutFunc.get() : nullptr;

  // The value flags of the source.
  std::uint32_t flags = 0;
  std::uint32_t pointFlags = 0;
  TType* resultType = origin ? origin->AType : nullptr;
  // FuncPnt is one shared point: it must describe the origin while the outgoing declarations are
  // asked, and is filled again below for the receiving socket.
  if (originSocket && origin)
    FAlteration.FuncPnt().InitFromSocket(originType, origin, *originSocket);
  // A constant takes its flags from SrcFunc, a main socket from the outgoing declaration if that
  // answers, and otherwise from the physical type of the origin, or of the receiving attribute
  // when there is no origin.
  if (socket->Kind != skMain) {
    flags = socket->SrcFunc ? SourceDecls().SourceKindFlags(*socket->SrcFunc) : 0;
  } else if (outFunc && origin && OutgoingDecls().PointFlags(*outFunc, FAlteration.FuncPnt(), pointFlags)) {
    flags = pointFlags;
  } else {
    flags = PhysValueFlags(origin ? origin->Physic : attr->Physic);
  }
  TType* outType = nullptr;
  if (outFunc && origin && OutgoingDecls().ResultType(*outFunc, FAlteration.FuncPnt(), outType))
    resultType = outType;

  const bool reverse = socket->HasOption(5);
  if (reverse && !IncomingDecls().AllowsReverseSockets(*functional, param)) return false;
  if (reverse && listTransport && !IncomingDecls().AllowsReverseOnListChains(*functional, param))
    return false;
  // A parameter that is not a list refuses a list transport. It also refuses option 0, except on
  // an array attribute with element 0: with option 0 set, element 0 passes and element 2 is
  // refused.
  if (!IncomingDecls().IsListParam(*functional, param) &&
      !(!listTransport && (!option0 || (attr->IsArray() && socket->Element == 0))))
    return false;
  if (mode != 2) {
    if (IncomingDecls().NeedsChainOption3(*functional, param) && !all3) return false;
    if (IncomingDecls().NeedsChainOption4(*functional, param) && !all4) return false;
  }
  if (mode == 1 && !IncomingDecls().SupportsParamKind(*functional, param)) return false;
  if (mode == 0 && !IncomingDecls().AcceptsAnyDirectOrigin(*functional, param) && !constant && outFunc &&
      OutgoingDecls().BarsDirectMode(*outFunc))
    return false;

  // From here on the declarations are asked about the receiving side, so the point is filled from
  // this socket.
  FAlteration.FuncPnt().InitFromSocket(type, attr, *socket);
  if (!constant) {
    TType* paramType = IncomingDecls().ParamAttrType(*functional, param, FAlteration.FuncPnt());
    // A null parameter type sets no limit, but once there is one, an unknown result type does not
    // fit.
    if (paramType && !TypeFitsParam(paramType, resultType)) return false;
  }
  if (!ShapesAccept(IncomingDecls().ResultKindMask(*functional, param, FAlteration.FuncPnt()), flags))
    return false;
  // Result shape 1 has a further condition: a source that is not constant and whose producing
  // functional allows it.
  return IncomingDecls().ResultShape(*functional, param, FAlteration.FuncPnt()) != 1 ||
         (!constant && outFunc && OutgoingDecls().AllowsShape1(*outFunc));
}

void TSocketActivity::SetSocketInactiveDown(TType* type, std::int32_t ida, std::int32_t ids,
                                            bool inactive) {
  TAttr* attr = ActivityLiveAttr(type, ida);
  if (!attr || !attr->HasIDS(ids)) return;
  bool now = (attr->Sockets->FlagsByIDS(ids) & SocketInactiveFlag) != 0;
  // The walk goes on below even where the flag is already right, since a descendant with its own
  // attribute has its own flag.
  if (now != inactive) {
    attr = FAlteration.MakeAttrOwn(type, ida, amrsRedefined);
    std::uint8_t flags = attr->Sockets->FlagsByIDS(ids);
    attr->Sockets->SetFlags(
        ids, inactive ? (flags | SocketInactiveFlag) : (flags & ~SocketInactiveFlag));
  }
  for (TType* child : type->ChildTypes()) SetSocketInactiveDown(child, ida, ids, inactive);
}

void TSocketActivity::SetSocketInactive(TType* type, std::int32_t ida, std::int32_t ids,
                                        bool inactive, bool log) {
  TAttr* attr = ActivityLiveAttr(type, ida);
  TSocket* socket = attr && attr->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
  // IsSourceSocket is false for null, so a missing attribute or socket also ends here and attr can
  // be used below.
  if (!IsSourceSocket(socket)) {
    if (log) StructAlterationLog().Write("сокет не является началом источника данных");
    return;
  }
  bool now = (attr->Sockets->FlagsByIDS(ids) & SocketInactiveFlag) != 0;
  if (now == inactive) return;
  // Turning a source off needs no check; turning it on must pass the same test as the automatic
  // recalculation.
  if (!inactive && !CanSocketBeActive(type, ida, ids)) {
    if (log) StructAlterationLog().Write("источник не может быть активирован");
    return;
  }
  FAlteration.CheckOpen();
  SetSocketInactiveDown(type, ida, ids, inactive);
}

// Walks both chains towards their origins in step, looking for a difference that keeps the two
// sources apart; true means they may be active together.
bool TSocketActivity::AreIndependentSources(TType* type, std::int32_t ida, std::int32_t ids1,
                                            std::int32_t ids2) const {
  if (ids1 == ids2) RaiseError("AIDS1 = AIDS2");
  TAttr* attr = ActivityLiveAttr(type, ida);
  TSocket* c1 = FAlteration.SocketByIDs(type->IDT, ida, ids1);
  TSocket* c2 = FAlteration.SocketByIDs(type->IDT, ida, ids2);
  if (!IsSourceSocket(c1)) RaiseError("not SocketIsSource(Socket1)");
  if (!IsSourceSocket(c2)) RaiseError("not SocketIsSource(Socket2)");
  // Elements 1 and 2 of an array are independent; 0 and 2 are not settled here, because 0 is not
  // taken as distinct from another element.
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
    // The comparison can go one level further only while both chains pass through a class value
    // held inside its owner; otherwise the sources count as dependent.
    if (!n1->GetS || !n2->GetS || !IsEmbeddedClassAttr(n1->GetS->SetA) ||
        !IsEmbeddedClassAttr(n2->GetS->SetA))
      return false;
    if (TDeclEntity::GetID(c1->GetA) != TDeclEntity::GetID(c2->GetA)) return true;
    TSocket* f1 = n1->GetS->SetS;
    TSocket* f2 = n2->GetS->SetS;
    // A missing setter reads as element 0, so null against 0 is no difference, while 1 against 2
    // makes the sources independent.
    if ((f1 ? f1->Element : 0) != (f2 ? f2->Element : 0)) return true;
    c1 = n1;
    c2 = n2;
  }
  RaiseAlgorithmErrorProc("выход из функции должен быть осуществлен до данной точки");
}

bool TSocketActivity::TypeFitsParam(const TType* paramType, const TType* sourceType) {
  if (!paramType || !sourceType) return false;
  if (paramType->IsClass()) return sourceType->IsClass() && TType::IsRelated(paramType, sourceType);
  const TType* numeric = paramType->Declaration && paramType->Declaration->Types->HasIDT(14)
                             ? paramType->Declaration->Types->NumericType()
                             : nullptr;
  // A parameter of a numeric subtype is widened to the numeric type itself, so a source of another
  // numeric subtype fits it too.
  if (numeric && paramType->ISA(numeric)) paramType = numeric;
  return sourceType->ISA(paramType);
}

}  // namespace kr
