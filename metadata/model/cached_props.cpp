#include "metadata/model/cached_props.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_map>

#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/alteration/struct_alteration_hook.h"
#include "metadata/model/cache_sweeps.h"

namespace kr {

namespace {

bool IsInheritedSlot(const TType* type, const TAttr* attr) {
  return type->Attrs->StateByIDA(attr->IDA) == amrsInherited;
}

bool IsInheritedSocket(const TAttr* attr, const TSocket* socket) {
  return attr->Sockets->StateByIDS(socket->IDS) == srsInherited;
}

// Resets the marks that the sweep derives afresh. The binding points keep their place: bound
// functionals may refer to them.
void ClearAttrCache(TAttrCache& cache) {
  cache.InternalRelation = false;
  cache.DirectedList = false;
  cache.ClassName = false;
  cache.Volatile = false;
  cache.ActiveListOut = false;
  cache.Reverse = false;
  cache.SelfSource = false;
  cache.OppositeAttr = nullptr;
}

// Marks the attribute and, downstream along the targets of its out sockets, every computed or
// volatile attribute it feeds; the own copies at the same IDA in the descendants follow.
void MarkVolatile(TType* type, TAttr* attr) {
  if (!attr || attr->Cached.Volatile) return;
  attr->Cached.Volatile = true;
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0)) {
    if (!socket->IsOut() || !socket->SetA) continue;
    std::uint8_t store = socket->SetA->Store;
    if (store >= 1 && store <= 3) MarkVolatile(nullptr, socket->SetA);
  }
  if (!type) return;
  for (TType* child : type->ChildTypes()) {
    if (!child->HasIDA(attr->IDA)) continue;
    TAttrsRecState state = child->Attrs->StateByIDA(attr->IDA);
    if (state == amrsBase || state == amrsRedefined)
      MarkVolatile(child, child->Attrs->AttrByIDA(attr->IDA));
  }
}

// Clears a chain link that points to a removed socket. A sweep at start-up must not wait for a
// user, so the repair is written to the log.
void ClearRemovedChainLink(TSocket& socket, bool second) {
  TSocket*& link = second ? socket.SetCtxS : socket.GetCtxS;
  TAttr*& linkAttr = second ? socket.SetCtxA : socket.GetCtxA;
  if (!link || !link->Removed) return;
  link = nullptr;
  linkAttr = nullptr;
  MetaConstructorLog().Write(second ? "ClearDeletedRefs! 2" : "ClearDeletedRefs! 1");
}

// The last socket of the target chain and its attribute (the start when it has no target).
const TSocket* TargetChainEnd(const TAttr* attr, const TSocket* socket, const TAttr** endAttr) {
  const TSocket* end = socket;
  *endAttr = attr;
  for (int step = 0; end->SetS && step < MaxChainSteps; ++step) {
    *endAttr = end->SetA;
    end = end->SetS;
  }
  return end;
}

// The last socket of the source chain and the attribute it belongs to (the start and its own
// attribute when the socket has no source).
const TSocket* SourceChainEnd(const TAttr* attr, const TSocket* socket, const TAttr** endAttr) {
  const TSocket* end = socket;
  *endAttr = attr;
  for (int step = 0; end->GetS && step < MaxChainSteps; ++step) {
    if (end->GetA) *endAttr = end->GetA;
    end = end->GetS;
  }
  return end;
}

// An outgoing socket of a list attribute is active when it is a transport, or a main socket whose
// target chain ends at a parameter declared active and whose outgoing functional allows activity
// (none allows). Without the functional declarations no main socket is known to be active.
bool ActiveOutSocket(const TAttr* attr, const TSocket* socket) {
  if (!attr->IsList() || !socket->IsOut()) return false;
  if (socket->IsTransport()) return true;
  if (!socket->IsMain()) return false;
  const bool decls = HasFunctionalDecls();
  if (!decls) return false;
  if (socket->OutFunc) {
    if (!OutgoingDecls().HasOutDecl(*socket->OutFunc))
      RaiseError("not assigned((Socket.OutFunc as TOutgoingFunc).Decl)");
    if (!OutgoingDecls().AllowsActivity(*socket->OutFunc)) return false;
  }
  const TAttr* endAttr = nullptr;
  const TSocket* end = TargetChainEnd(attr, socket, &endAttr);
  if (end == socket || !endAttr) return false;
  const TFunctional* target = endAttr->GetInFunc(end->FuncKind);
  return target && IncomingDecls().HasParam(*target, end->ParamNo) &&
         IncomingDecls().IsActiveParam(*target, end->ParamNo);
}

// A transport set socket with option 0 of a single attribute; or a transport get socket by which
// a sorting base list of multiplicity above 1 feeds a sorting, its source's target taking the
// whole value.
bool SortingFeedSocket(const TAttr* attr, const TSocket* socket) {
  if (socket->IsTrpSet()) return socket->HasOption(0) && attr->IsSingle();
  if (!socket->IsTrpGet() || !attr->IsList()) return false;
  return TMetaConstructor::IsSortingBase(attr) &&
         TMetaConstructor::RelationMultiplicity(attr) > 1 &&
         TMetaConstructor::IsSortingAttr(socket->SetA) && socket->GetS && socket->GetS->SetS &&
         socket->GetS->SetS->Element == 0;
}

// The element of an array end that a transport of a relation end or mount point reads (get) or
// writes (set); 0 for every other socket.
std::int32_t SourceElementOf(const TDeclaration& decl, const TAttr* attr, const TSocket* socket) {
  const TType* structure = decl.Types->HasIDT(28) ? decl.Types->StructureType() : nullptr;
  if (!structure || !attr->AType || !attr->AType->ISA(structure)) return 0;
  if (!TMetaConstructor::IsRelationAttr(attr) && !attr->HasOption(aoMountPoint)) return 0;
  if (!socket->IsTransport()) return 0;
  const TSocket* start = socket->IsTrpGet() ? socket->GetS : socket->SetS;
  if (!start) {
    MetaConstructorLog().Write("Ошибка в метаданных - отсутствие сокета.");
    return 0;
  }
  const TAttr* linkAttr = socket->IsTrpGet() ? start->SetA : start->GetA;
  const TSocket* linked = socket->IsTrpGet() ? start->SetS : start->GetS;
  if (linkAttr && linkAttr->IsArray() && linkAttr->IsSingle() && linked && linked->Element != 0)
    return linked->Element;
  return 0;
}

void RecalcSocket(const TDeclaration& decl, TType* type, TAttr* attr, TSocket* socket) {
  TSocketCache& cache = socket->Cached;
  if (socket->HasOption(5)) attr->Cached.Reverse = true;
  cache.ActiveOut = ActiveOutSocket(attr, socket);
  if (cache.ActiveOut) attr->Cached.ActiveListOut = true;
  if (IsInheritedSocket(attr, socket)) return;
  ClearRemovedChainLink(*socket, false);
  ClearRemovedChainLink(*socket, true);
  if (socket->IsOut() && (socket->IsMain() || socket->IsParam()) && !socket->OutFunc)
    if (HasFunctionalDecls())
      socket->SetOutFunc(FuncCatalogue().CreateDefaultOutFunc(attr->IsList()).release());
  cache.PropagatedValue = 0;
  cache.ChainedActivity = false;
  cache.SortingFeed = SortingFeedSocket(attr, socket);
  cache.SourceElement = SourceElementOf(decl, attr, socket);

  cache.ListTransport = false;
  if (socket->IsIn() && socket->IsMain() && socket->HasOption(5)) {
    const TSocket* hop = socket;
    for (int step = 0; hop->GetS && step < MaxChainSteps; ++step) {
      if (hop->GetS->IsTransport() && hop->GetA && hop->GetA->IsList()) cache.ListTransport = true;
      hop = hop->GetS;
    }
  }

  cache.ChainEnd = false;
  if (!socket->IsMain() && !socket->IsConstant()) {
    if (!socket->SetS) {
      MetaConstructorLog().Write("Ошибка в метаданных - нет сокета");
    } else {
      const TSocket* previous = socket;
      const TSocket* next = socket->SetS;
      for (int step = 0; next && !next->IsMain() && step < MaxChainSteps; ++step) {
        previous = next;
        next = next->SetS;
      }
      if (next && next->SetCtxS) cache.ChainEnd = next->SetCtxS == previous;
    }
  }

  cache.SuperObjectSocket = type->IDT == 31 && attr->RefersToSuperclass() && socket->IDS == 1;

  cache.OutChainFlags = 0;
  if (socket->IsOut() && socket->IsMain() && socket->OutFunc) {
    if (socket->GetCtxS) cache.OutChainFlags |= 1;
    if (socket->SetCtxS) cache.OutChainFlags |= 2;
    const TAttr* endAttr = nullptr;
    const TSocket* end = TargetChainEnd(attr, socket, &endAttr);
    if (end != socket && end->GetCtxS) cache.OutChainFlags |= 4;
  }

  cache.SourceEndOption = false;
  if (socket->IsIn() && !socket->IsConstant()) {
    const TAttr* endAttr = nullptr;
    const TSocket* last = SourceChainEnd(attr, socket, &endAttr);
    cache.SourceEndOption = last != socket && last->HasOption(2);
  }
}

// Some in main socket is fed from another attribute whose own source is SELF, over a socket whose
// target feeds a sorting.
bool FedFromSelfSource(const TAttr* attr) {
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0)) {
    if (!socket->IsIn() || !socket->IsMain()) continue;
    const TSocket* source = socket->GetS;
    if (!source || !socket->GetA || socket->GetA->IDA == attr->IDA) continue;
    if (!source->GetA || !source->GetA->IsSelfAttr()) continue;
    const TSocket* selfSource = source->GetS;
    if (selfSource && selfSource->SetS && selfSource->SetS->Cached.SortingFeed) return true;
  }
  return false;
}

// The largest activity along the source chain: 2 when its origin carries option 2 (active),
// 1 when a transport on the way carries option 3 or 4, else 0.
std::uint8_t ActivityBound(const TSocket* socket) {
  return static_cast<std::uint8_t>(2 - TMetaStructAlteration::ChainMode(socket));
}

// Writes the activity bound into the socket, its target, every socket of its source chain and
// the chain links of those.
void PropagateActivity(TSocket* socket, std::uint8_t value) {
  auto put = [value](TSocket* s) {
    if (s) s->Cached.PropagatedValue = value;
  };
  put(socket->SetS);
  TSocket* s = socket;
  for (int step = 0; s && step < MaxChainSteps; ++step, s = s->GetS) {
    put(s);
    put(s->GetCtxS);
    put(s->SetCtxS);
  }
}

// The socket is main, or a main socket is reached along its source chain or a chain link of a
// socket on the way.
bool ReachesMainSocket(const TSocket* socket) {
  if (socket->IsMain()) return true;
  const TSocket* s = socket;
  for (int step = 0; s && step < MaxChainSteps; ++step, s = s->GetS) {
    if (s != socket && s->IsMain()) return true;
    if ((s->GetCtxS && s->GetCtxS->IsMain()) || (s->SetCtxS && s->SetCtxS->IsMain())) return true;
  }
  return false;
}

// The exactness of the last attribute of the socket's source chain (the attribute's own when the
// socket has no source).
std::int16_t SourceEndExactness(const TAttr* attr, const TSocket* socket) {
  const TAttr* last = nullptr;
  SourceChainEnd(attr, socket, &last);
  return last->Exactness;
}

// An out main socket with option 2 can take a reverse when the end of its target chain is marked
// in its socket map, or when the end attribute's functional for that socket is generic or
// declares the socket's parameter reversible.
bool ReversibleSocket(const TAttr* attr, const TSocket* socket) {
  if (!socket->IsOut() || !socket->IsMain() || !socket->HasOption(2)) return false;
  const TAttr* endAttr = nullptr;
  const TSocket* end = TargetChainEnd(attr, socket, &endAttr);
  if (!endAttr) return false;
  if (endAttr->HasIDS(end->IDS) && endAttr->Sockets->SocketByIDS(end->IDS) == end &&
      endAttr->Sockets->VisitMark(end->IDS) != 0)
    return true;
  const TFunctional* functional = endAttr->GetInFunc(end->FuncKind);
  if (!functional) {
    MetaConstructorLog().Write("Ошибка метаданных - целевой сокет без функционала.");
    return false;
  }
  const bool decls = HasFunctionalDecls();
  if (!decls) return false;
  return FuncCatalogue().IsGenericFunctional(*functional) ||
         IncomingDecls().IsReversibleParam(*functional, end->ParamNo);
}

// Sources of paired parameters: two in main sockets of one calculating functional whose
// parameters the functional marks as paired, each fed over a transport, from the same attribute:
// the source sockets of both get the visit mark.
void MarkPairedSources(TAttr* attr) {
  const bool decls = HasFunctionalDecls();
  const TFunctional* calc = attr->GetInFunc(fkCalc);
  if (!decls || !calc || attr->Store != 0) return;
  auto paired = [&](const TSocket* s) {
    return s->IsIn() && s->IsMain() && s->FuncKind == fkCalc && s->GetS && s->GetA &&
           s->GetS->IsTransport() && IncomingDecls().MarksPairedParam(*calc, s->ParamNo);
  };
  auto mark = [](const TSocket* s) {
    if (s->GetA->HasIDS(s->GetS->IDS) && s->GetA->Sockets->SocketByIDS(s->GetS->IDS) == s->GetS)
      s->GetA->Sockets->SetVisitMark(s->GetS->IDS, 1);
  };
  TSocket* first = nullptr;
  while (attr->NextSocket(first, 0)) {
    if (!paired(first)) continue;
    TSocket* second = first;
    while (attr->NextSocket(second, 0)) {
      if (!paired(second)) continue;
      // The transports meet in one attribute: both lead on to the same attribute.
      if (!first->GetS->GetA || first->GetS->GetA != second->GetS->GetA) continue;
      mark(first);
      mark(second);
    }
  }
}

// The grouping of a direct functional: an in main socket feeding input 5 whose route steps from
// the bound object through a reference attribute of its type to a holder object and ends at a
// list of objects of a class (the holder's group list). The functional reads the holder through
// that first attribute (at the element its transport reads, or element by element, at the bound
// point's element when the transport carries option 0) and narrows a new object's type by the
// group list's value type in the holder's class. The last such socket wins; none gives the empty
// grouping.
TDirectGrouping DirectGroupingOf(const TAttr* attr) {
  TDirectGrouping grouping;
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0)) {
    if (!socket->IsIn() || !socket->IsMain() || socket->FuncKind != fkCalc ||
        socket->ParamNo != DirectGroupingParam)
      continue;
    const TAttr* first = socket->GetA;
    const TSocket* step = socket->GetS;
    if (!first || !step || !step->IsTrpGet()) continue;
    const TAttr* groupList = nullptr;
    if (SourceChainEnd(attr, socket, &groupList) == socket || !groupList->IsList()) continue;
    const TType* groupType = groupList->ValueType();
    if (!groupType || !groupType->IsClass()) continue;
    grouping.ListAttr = first->IDA;
    grouping.Element = step->Element;
    grouping.GroupingAttr = groupList->IDA;
    grouping.PerElement = first->IsArray() && step->Element == 0;
    grouping.ByPointElement = grouping.PerElement && step->HasOption(0);
  }
  return grouping;
}

// The system classes by GUID; the local-variables class and the user-variables link only as a
// pair.
std::shared_ptr<const TSystemClasses> CacheSystemClasses(const TDeclaration& decl) {
  auto classes = std::make_shared<TSystemClasses>(FindSystemClasses(decl));
  if (!classes->LocalVarsClass || !classes->UserVarsLink) {
    classes->LocalVarsClass = nullptr;
    classes->UserVarsLink = nullptr;
  }
  return classes;
}

std::atomic<std::uint64_t> gCacheSweeps{0};

}  // namespace

std::uint64_t DeclarationCacheSweeps() { return gCacheSweeps.load(std::memory_order_acquire); }

TAtomClassResolver AtomClassResolver() { return MetadataServices().AtomClassResolver; }

void TCacheRecalc::RecalcCache(bool final) {
  TDeclaration* decl = FConstructor.GetDeclaration();
  if (!decl || decl->CacheValid) return;
  gCacheSweeps.fetch_add(1, std::memory_order_acq_rel);

  decl->ExternalDataType = decl->Types->TypeByGUID(ExternalDataTypeGUID);
  decl->SpecialGUID = decl->GUID == SpecialDeclGUID;
  const bool checkIDV = !FConstructor.IdvLock && decl->StructureVersion >= 15 && !decl->SpecialGUID;
  const TAtomClassResolver atomClassOf = AtomClassResolver();
  const bool decls = HasFunctionalDecls();

  // The types that list each type among their direct ancestors, counted in one walk (a type
  // listed twice by one child counts that child once).
  std::unordered_map<const TType*, std::int32_t> childCounts;
  for (TType* child = nullptr; decl->NextType(child);) {
    if (!child->Ancestors) continue;
    const TTypeList& ancestors = *child->Ancestors;
    for (int i = 1; i <= ancestors.Count(); ++i) {
      const TType* ancestor = ancestors.TypeAt(i);
      if (ancestor && ancestors.IndexOf(ancestor) == i) ++childCounts[ancestor];
    }
  }

  // Per type; the attributes' marks are cleared here because the volatile marking of the next
  // pass reaches attributes before their own turn.
  TType* type = nullptr;
  while (decl->NextType(type)) {
    TTypeCache& cache = type->Cached;
    cache.AtomClass = atomClassOf ? atomClassOf(*decl, type->IDT) : nullptr;
    cache.InternalRelationAttr = nullptr;
    TAttr* attr = nullptr;
    while (type->NextAttr(attr))
      if (LinkRelKind(attr->X1) == rkInternal && LinkDirection(attr->X1) == 0) {
        cache.InternalRelationAttr = attr;
        break;
      }
    const auto counted = childCounts.find(type);
    cache.ChildCount = counted == childCounts.end() ? 0 : counted->second;
    cache.FuncEventHandlers.clear();
    cache.MountPointAttr = nullptr;
    cache.EmbeddingTypes.clear();
    cache.EmbeddingAttrs.clear();
    type->RebuildIDVIndex();
    for (attr = nullptr; type->NextAttr(attr);)
      if (!IsInheritedSlot(type, attr)) ClearAttrCache(attr->Cached);
  }

  // Per attribute and its sockets.
  for (type = nullptr; decl->NextType(type);) {
    TAttr* attr = nullptr;
    while (type->NextAttr(attr)) {
      const std::int32_t ida = attr->IDA;
      for (std::uint8_t kind = fkInit; kind <= fkLimit; ++kind) {
        const TFunctional* functional = attr->GetInFunc(kind);
        if (functional && (functional->GetUsageFlags() & FuncUsageEventFlag) != 0)
          type->Cached.FuncEventHandlers.push_back({FuncEventOfObject, ida, kind});
      }
      if (IsInheritedSlot(type, attr)) continue;
      if (checkIDV && attr->Store == 0 && type->Attrs->IDVByIDA(ida) == 0)
        RaiseErrorFmt("Атрибут не получил IDV: %s.%s (%d.%d)",
                      {type->Name, attr->GetDisplayName(), type->IDT, ida});
      TAttrCache& cache = attr->Cached;
      // An end without a relation socket (a relation that was never joined, as hand-made or
      // damaged metadata can hold) has no other end; an end whose relation is there must find
      // it.
      if (TMetaConstructor::IsRelationAttr(attr) && FConstructor.RelationSocket(type, ida)) {
        // A failed lookup is asked once more; a second failure stops the sweep.
        try {
          cache.OppositeAttr = FConstructor.OppositeAttr(type, ida);
        } catch (const plat::Exception&) {
          cache.OppositeAttr = FConstructor.OppositeAttr(type, ida);
        }
      }
      cache.InternalRelation = LinkRelKind(attr->X1) == rkInternal;
      cache.DirectedList = attr->IsList() && attr->X1 != 0 && LinkDirection(attr->X1) != 0 &&
                           !LinkIsSorting(attr->X1);
      cache.ClassName = type->NameAttr == attr;
      if (attr->Store == 2 || attr->Store == 3) MarkVolatile(type, attr);
      if (!decl->OldEmbedding && LinkRelKind(attr->X1) == rkEmbedding &&
          LinkDirection(attr->X1) == 0 && type->Attrs->StateByIDA(ida) == amrsBase &&
          attr->AType) {
        attr->AType->Cached.EmbeddingTypes.push_back(type);
        attr->AType->Cached.EmbeddingAttrs.push_back(attr);
      }
      TSocket* socket = nullptr;
      while (attr->NextSocket(socket, 0)) RecalcSocket(*decl, type, attr, socket);
    }
  }

  for (type = nullptr; decl->NextType(type);) {
    TAttr* attr = nullptr;
    while (type->NextAttr(attr))
      if (attr->HasOption(aoMountPoint)) type->Cached.MountPointAttr = attr;
  }

  // The visit marks are settled before the reversible marks read them, so that one sweep gives
  // the same marks as the next.
  for (type = nullptr; decl->NextType(type);) {
    TAttr* attr = nullptr;
    while (type->NextAttr(attr)) {
      if (IsInheritedSlot(type, attr)) continue;
      for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids)
        attr->Sockets->SetVisitMark(ids, 0);
    }
  }
  for (type = nullptr; decl->NextType(type);) {
    TAttr* attr = nullptr;
    while (type->NextAttr(attr))
      if (!IsInheritedSlot(type, attr)) MarkPairedSources(attr);
  }

  // Marks that need the socket marks of every attribute.
  for (type = nullptr; decl->NextType(type);) {
    TAttr* attr = nullptr;
    while (type->NextAttr(attr)) {
      if (IsInheritedSlot(type, attr)) continue;
      if (TFunctional* calc = attr->GetInFunc(fkCalc); calc && decls)
        FuncBinder().SetDirectGrouping(*calc, DirectGroupingOf(attr));
      attr->Cached.SelfSource = FedFromSelfSource(attr);
      TSocket* socket = nullptr;
      while (attr->NextSocket(socket, 0)) {
        if (IsInheritedSocket(attr, socket)) continue;
        TSocketCache& cache = socket->Cached;
        const bool inMain = socket->IsIn() && socket->IsMain();
        cache.Calculation = false;
        if (inMain && decls) {
          const TFunctional* functional = attr->GetInFunc(socket->FuncKind);
          if (functional && FuncBinder().IsCalcFunctional(*functional)) {
            FConstructor.FuncPnt().InitFromSocket(type, attr, *socket);
            cache.Calculation = FuncBinder().CalcTest(*functional, FConstructor.FuncPnt(),
                                                SourceEndExactness(attr, socket));
          }
        }
        if (inMain)
          if (std::uint8_t bound = ActivityBound(socket); bound != 0)
            PropagateActivity(socket, bound);
        cache.TransportSource = inMain && socket->GetS && socket->GetS->IsTransport() &&
                                socket->GetA && socket->GetA->Cached.InternalRelation;
        cache.Reversible = ReversibleSocket(attr, socket);
        cache.ListLink = attr->HasOption(aoIsObjHEntry) && socket->IsTransport() && socket->GetA &&
                         socket->GetA->IsSelfAttr() &&
                         TMetaConstructor::IsReferenceAttr(socket->SetA) && socket->SetA->IsList();
      }
    }
  }

  // Socket order, functional bindings, chained activity.
  for (type = nullptr; decl->NextType(type);) {
    TAttr* attr = nullptr;
    while (type->NextAttr(attr)) {
      if (IsInheritedSlot(type, attr)) continue;
      attr->RebuildSocketOrder();
      for (std::uint8_t kind = fkInit; kind <= fkLimit; ++kind) {
        TFuncPnt& point = attr->Cached.FuncBindings[kind - 1];
        point.Init(type, attr, kind, 0);
        if (TFunctional* functional = attr->GetInFunc(kind); functional && decls)
          FuncBinder().BindFunctional(*functional, point);
      }
      TSocket* socket = nullptr;
      while (attr->NextSocket(socket, 0))
        if (!IsInheritedSocket(attr, socket) && socket->Cached.PropagatedValue != 0)
          socket->Cached.ChainedActivity = ReachesMainSocket(socket);
    }
  }

  decl->SystemClasses = CacheSystemClasses(*decl);

  // The correction report once per finished sweep: the sweeps in the middle of a session (a
  // relation that needs fresh marks) would only repeat it.
  if (final) {
    decl->CacheValid = true;
    bool found = false;
    FConstructor.CorrectionReport(true, found);
  }
}

}  // namespace kr
