/*
 * Recomputes the derived marks of a declaration's types, attributes and sockets in successive
 * passes over the model. The first pass empties the caches, the second fills attribute and socket
 * marks, and the later ones settle mount points, socket order and paired sources. The passes must
 * stay separate, because work on one type also writes into the caches of others. On the way the
 * sweep repairs the model itself: it drops chain links to removed sockets and supplies default
 * outgoing functionals. Marks that depend on the functional declarations stay off while those are
 * not available.
 */
#include "metadata/cached_props.h"

#include <algorithm>

#include "foundation/errors.h"
#include "metadata/meta_constructor.h"
#include "metadata/struct_alteration_hook.h"

namespace kr {

namespace {

// Marks the attribute and, downstream along the targets of its out sockets, every computed or
// volatile attribute it feeds; the own copies at the same IDA in the descendants follow.
void MarkVolatile(TType* type, TAttr* attr) {
  // The mark doubles as the visited flag, so attributes that feed each other in a ring end the
  // recursion here.
  if (!attr || attr->Cached.Volatile) return;
  attr->Cached.Volatile = true;
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0)) {
    if (!socket->IsOut() || !socket->SetA) continue;
    std::uint8_t store = socket->SetA->Store;
    // The target is passed without its type, so the walk continues along sockets only and does not
    // enter descendants.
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
  // References to the socket's own fields, so the socket and attribute halves of the link are
  // cleared together.
  TSocket*& link = second ? socket.SetCtxS : socket.GetCtxS;
  TAttr*& linkAttr = second ? socket.SetCtxA : socket.GetCtxA;
  if (!link || !link->Removed) return;
  link = nullptr;
  linkAttr = nullptr;
  MetaConstructorLog().Write(second ? "ClearDeletedRefs! 2" : "ClearDeletedRefs! 1");
}

// An outgoing socket of a list attribute is active when it is a transport, or a main socket whose
// target chain ends at a parameter declared active and whose outgoing functional allows activity
// (none allows). Without the functional declarations no main socket is known to be active.
bool ActiveOutSocket(const TAttr* attr, const TSocket* socket) {
  if (!attr->IsList() || !socket->IsOut()) return false;
  if (socket->IsTransport()) return true;
  if (!socket->IsMain()) return false;
  const TFunctionalDecls* decls = FunctionalDecls();
  if (!decls) return false;
  if (socket->OutFunc) {
    if (!decls->HasOutDecl(*socket->OutFunc))
      RaiseError("not assigned((Socket.OutFunc as TOutgoingFunc).Decl)");
    if (!decls->AllowsActivity(*socket->OutFunc)) return false;
  }
  const TSocket* end = socket;
  const TAttr* endAttr = attr;
  // Walks to the last target; the step limit ends a chain that closes on itself. SetA is read
  // before end moves on, which keeps endAttr the attribute that goes with end.
  for (int step = 0; end->SetS && step < MaxChainSteps; ++step) {
    endAttr = end->SetA;
    end = end->SetS;
  }
  if (end == socket || !endAttr) return false;
  const TFunctional* target = endAttr->GetInFunc(end->FuncKind);
  return target && decls->HasParam(*target, end->ParamNo) &&
         decls->IsActiveParam(*target, end->ParamNo);
}

// Reverse and ActiveListOut are only raised here, never lowered, so RecalcCache must have reset
// the attribute cache first. An inherited socket gets no further than these marks and its own
// ActiveOut; the repairs and chain marks are done where the socket is declared or redefined.
void RecalcSocket(TType* type, TAttr* attr, TSocket* socket, bool inherited) {
  TSocketCache& cache = socket->Cached;
  if (socket->HasOption(5)) attr->Cached.Reverse = true;
  cache.ActiveOut = ActiveOutSocket(attr, socket);
  if (cache.ActiveOut) attr->Cached.ActiveListOut = true;
  if (inherited) return;
  ClearRemovedChainLink(*socket, false);
  ClearRemovedChainLink(*socket, true);
  // Must come before OutChainFlags below, which are computed only for a socket that has an
  // outgoing functional.
  if (socket->IsOut() && (socket->IsMain() || socket->IsParam()) && !socket->OutFunc)
    if (const TFunctionalDecls* decls = FunctionalDecls())
      socket->SetOutFunc(decls->CreateDefaultOutFunc(attr->IsList()).release());
  cache.SuperObjectSocket = type->IDT == 31 && attr->RefersToSuperclass() && socket->IDS == 1;

  cache.SourceEndOption = false;
  cache.ListTransport = false;
  if (socket->IsIn() && !socket->IsConstant()) {
    // Follows the sources back to the far end. A list transport anywhere on the way counts for a
    // main reverse socket, while option 2 is read from the far end alone and needs at least one
    // source.
    const TSocket* last = socket;
    for (int step = 0; last->GetS && step < MaxChainSteps; ++step) {
      if (socket->IsMain() && socket->HasOption(5) && last->GetS->IsTransport() && last->GetA &&
          last->GetA->IsList())
        cache.ListTransport = true;
      last = last->GetS;
    }
    cache.SourceEndOption = last != socket && last->HasOption(2);
  }

  cache.ChainEnd = false;
  if (!socket->IsMain() && !socket->IsConstant()) {
    if (!socket->SetS) {
      MetaConstructorLog().Write("Ошибка в метаданных - нет сокета");
    } else {
      // Finds the first main socket downstream and the socket just before it. In a chain s, t, m
      // with m main, the mark is set on both s and t when m.SetCtxS is t.
      const TSocket* previous = socket;
      const TSocket* next = socket->SetS;
      for (int step = 0; next && !next->IsMain() && step < MaxChainSteps; ++step) {
        previous = next;
        next = next->SetS;
      }
      if (next && next->SetCtxS) cache.ChainEnd = next->SetCtxS == previous;
    }
  }

  // Bits 1 and 2 tell of the socket's own context links, bit 4 of GetCtxS at the far target. A
  // socket with SetCtxS whose target end has GetCtxS gets 2 + 4 = 6.
  cache.OutChainFlags = 0;
  if (socket->IsOut() && socket->IsMain() && socket->OutFunc) {
    if (socket->GetCtxS) cache.OutChainFlags |= 1;
    if (socket->SetCtxS) cache.OutChainFlags |= 2;
    const TSocket* end = socket;
    for (int step = 0; end->SetS && step < MaxChainSteps; ++step) end = end->SetS;
    if (end != socket && end->GetCtxS) cache.OutChainFlags |= 4;
  }
}

// Sources of paired parameters: two in main sockets of one calculating functional whose
// parameters the functional marks as paired, each fed over a transport, from the same attribute:
// the source sockets of both get the visit mark.
void MarkPairedSources(TAttr* attr) {
  const TFunctionalDecls* decls = FunctionalDecls();
  const TFunctional* calc = attr->GetInFunc(fkCalc);
  if (!decls || !calc || attr->Store != 0) return;
  auto paired = [&](const TSocket* s) {
    return s->IsIn() && s->IsMain() && s->FuncKind == fkCalc && s->GetS && s->GetA &&
           s->GetS->IsTransport() && decls->MarksPairedParam(*calc, s->ParamNo);
  };
  auto mark = [](const TSocket* s) {
    // Visit marks are addressed by IDS, so the slot must hold this very socket; otherwise a
    // different socket with the same number would be marked.
    if (s->GetA->HasIDS(s->GetS->IDS) && s->GetA->Sockets->SocketByIDS(s->GetS->IDS) == s->GetS)
      s->GetA->Sockets->SetVisitMark(s->GetS->IDS, 1);
  };
  TSocket* first = nullptr;
  while (attr->NextSocket(first, 0)) {
    if (!paired(first)) continue;
    // Starting from the first socket rather than from nil looks at each pair once.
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

}  // namespace

// Only a final run sets the valid flag; after any other run the next call sweeps again in full.
void TMetaConstructor::RecalcCache(bool final) {
  TDeclaration* decl = GetDeclaration();
  if (!decl || decl->CacheValid) return;

  decl->ExternalDataType = decl->Types->TypeByGUID(ExternalDataTypeGUID);
  decl->SpecialGUID = decl->GUID == SpecialDeclGUID;
  // Slot numbers are demanded from structure version 15 on, so a version 14 declaration passes
  // without them.
  const bool checkIDV = !IdvLock && decl->StructureVersion >= 15 && !decl->SpecialGUID;

  TType* type = nullptr;
  while (decl->NextType(type)) {
    TTypeCache& cache = type->Cached;
    cache.InternalRelationAttr = nullptr;
    TAttr* attr = nullptr;
    // The first matching attribute wins, hence the break.
    while (type->NextAttr(attr))
      if (LinkRelKind(attr->X1) == rkInternal && LinkDirection(attr->X1) == 0) {
        cache.InternalRelationAttr = attr;
        break;
      }
    cache.ChildCount = static_cast<std::int32_t>(type->ChildTypes().size());
    cache.MountPointAttr = nullptr;
    // Emptied for all types before the next pass, which appends to the lists of the value types,
    // not of the type being visited. Clearing there would lose entries already collected.
    cache.EmbeddingTypes.clear();
    cache.EmbeddingAttrs.clear();
    type->RebuildIDVIndex();
    for (attr = nullptr; type->NextAttr(attr);)
      if (type->Attrs->StateByIDA(attr->IDA) != amrsInherited) attr->Cached = TAttrCache{};
  }

  for (type = nullptr; decl->NextType(type);) {
    TAttr* attr = nullptr;
    while (type->NextAttr(attr)) {
      const std::int32_t ida = attr->IDA;
      const bool inherited = type->Attrs->StateByIDA(ida) == amrsInherited;
      if (!inherited) {
        if (checkIDV && attr->Store == 0 && type->Attrs->IDVByIDA(ida) == 0)
          RaiseErrorFmt("Атрибут не получил IDV: %s.%s (%d.%d)",
                        {type->Name, attr->GetDisplayName(), type->IDT, ida});
        TAttrCache& cache = attr->Cached;
        cache.InternalRelation = LinkRelKind(attr->X1) == rkInternal;
        cache.DirectedList = attr->IsList() && attr->X1 != 0 && LinkDirection(attr->X1) != 0 &&
                             !LinkIsSorting(attr->X1);
        cache.ClassName = type->NameAttr == attr;
        // Stores 2 and 3 start the spread. Store 1 is not a start and becomes volatile only when
        // something volatile feeds it.
        if (attr->Store == 2 || attr->Store == 3) MarkVolatile(type, attr);
        // Only the base declaration counts, so a redefinition in a descendant adds no second
        // entry. The two lists grow together: equal indexes belong to one embedding.
        if (!decl->OldEmbedding && LinkRelKind(attr->X1) == rkEmbedding &&
            LinkDirection(attr->X1) == 0 && type->Attrs->StateByIDA(ida) == amrsBase &&
            attr->AType) {
          attr->AType->Cached.EmbeddingTypes.push_back(type);
          attr->AType->Cached.EmbeddingAttrs.push_back(attr);
        }
      }
      TSocket* socket = nullptr;
      while (attr->NextSocket(socket, 0))
        RecalcSocket(type, attr, socket,
                     inherited || attr->Sockets->StateByIDS(socket->IDS) == srsInherited);
    }
  }

  for (type = nullptr; decl->NextType(type);) {
    TAttr* attr = nullptr;
    // There is no break, so with several mount points the last one is kept; inherited attributes
    // count too.
    while (type->NextAttr(attr))
      if (attr->HasOption(aoMountPoint)) type->Cached.MountPointAttr = attr;
  }

  for (type = nullptr; decl->NextType(type);) {
    TAttr* attr = nullptr;
    while (type->NextAttr(attr)) {
      if (type->Attrs->StateByIDA(attr->IDA) == amrsInherited) continue;
      attr->RebuildSocketOrder();
      // All marks are zeroed before the next pass, since pairing sets them on sockets of other
      // attributes.
      for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids)
        attr->Sockets->SetVisitMark(ids, 0);
    }
  }

  for (type = nullptr; decl->NextType(type);) {
    TAttr* attr = nullptr;
    while (type->NextAttr(attr))
      if (type->Attrs->StateByIDA(attr->IDA) != amrsInherited) MarkPairedSources(attr);
  }

  if (final) decl->CacheValid = true;
}

}  // namespace kr
