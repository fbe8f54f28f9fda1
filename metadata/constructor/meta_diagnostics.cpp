/*
 * Walks types, attributes and sockets of the declaration by ids that count from 1, to report on
 * them or to thin them out. The correction report, the connection text and the open-context search
 * follow chains of sockets to their ends through FConstructor and then read the attribute found
 * there; a hole or an unknown id yields no attribute. OptimizeSockets is the one that alters
 * metadata: for each candidate slot it gathers the whole family, checks every holder, clears links
 * to the sockets about to go and then deletes the slots, inside one alteration that is opened on
 * the first deletion.
 */
#include "metadata/constructor/meta_diagnostics.h"

#include <algorithm>
#include <cstdio>

#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/decl_verify.h"
#include "platform/format.h"

namespace kr {

namespace {

// Null stands for a null type, an id the type does not have and a hole alike, so callers can pass
// in an unresolved chain end and test one pointer. HasIDA comes first because the slot lookups
// need an existing id.
TAttr* SlotAttrOf(const TType* type, std::int32_t ida) {
  if (!type || !type->HasIDA(ida) || type->Attrs->IsHole(ida)) return nullptr;
  return type->Attrs->AttrByIDA(ida);
}

// Nulls and duplicates are dropped and the order of insertion is kept. The growing worklists below
// depend on this to terminate: a type reached by several paths is queued once.
void AddUnique(std::vector<TType*>& list, TType* type) {
  if (type && std::find(list.begin(), list.end(), type) == list.end()) list.push_back(type);
}

// The types that declare attribute slot IDA in the family of the type's slot: the walk goes
// down to every descendant and, from a type whose slot is inherited or redefined, up to every
// ancestor that has the slot.
std::vector<TType*> FamilyBases(TType* start, std::int32_t ida) {
  // The vector is both the result and the queue. It grows while it is walked, hence the index:
  // push_back may reallocate and would invalidate an iterator.
  std::vector<TType*> visited{start};
  for (std::size_t i = 0; i < visited.size(); ++i) {
    TType* type = visited[i];
    TType* child = nullptr;
    while (type->NextChildType(child)) AddUnique(visited, child);
    // The children are queued before this test, so a type without the slot still passes the walk
    // on to its descendants.
    if (!type->HasIDA(ida)) continue;
    TAttrsRecState state = type->Attrs->StateByIDA(ida);
    // Only a slot taken from above has its origin in an ancestor. If B inherits slot 3 from A, and
    // C is another child of A, a walk from B climbs to A and then comes down to C.
    if (state != amrsInherited && state != amrsRedefined) continue;
    for (int n = 1; n <= type->Ancestors->Count(); ++n) {
      TType* ancestor = type->Ancestors->TypeAt(n);
      if (ancestor && ancestor->HasIDA(ida) && !ancestor->Attrs->IsHole(ida))
        AddUnique(visited, ancestor);
    }
  }
  std::vector<TType*> bases;
  // Inherited and redefined slots served only to steer the walk; the result keeps the types whose
  // slot is in state amrsBase.
  for (TType* type : visited)
    if (type->HasIDA(ida) && type->Attrs->StateByIDA(ida) == amrsBase) bases.push_back(type);
  return bases;
}

void CollectSubtree(TType* type, std::vector<TType*>& out) {
  // The output may already hold earlier subtrees, so the walk starts at the entry added here. If
  // the type is already present nothing is added and the loop does not run, its subtree having
  // been collected along with it.
  std::size_t first = out.size();
  AddUnique(out, type);
  for (std::size_t i = first; i < out.size(); ++i) {
    TType* child = nullptr;
    while (out[i]->NextChildType(child)) AddUnique(out, child);
  }
}

// Slot IDS of attribute IDA in the type holds no live socket.
bool SocketSlotFree(const TType* type, std::int32_t ida, std::int32_t ids) {
  const TAttr* attr = SlotAttrOf(type, ida);
  if (!attr || !attr->HasIDS(ids)) return true;
  std::uint8_t state = attr->Sockets->StateByIDS(ids);
  // Any value above srsHole is rejected instead of being read as a free or an occupied slot.
  if (state > srsHole) RaiseCaseOutOfRangeProc("Attr.Sockets.State[AIDS]");
  if (state == srsHole) return true;
  const TSocket* socket = attr->Sockets->SocketByIDS(ids);
  return !socket || socket->Removed;
}

// Clears every link of the declaration that names one of the sockets, so that none is left
// dangling when they are freed. Only sockets in base slots are visited: every socket is owned by
// exactly one base slot, and inherited slots may already refer to freed sockets.
void UnlinkSockets(TDeclaration& decl, const std::vector<TSocket*>& doomed) {
  // Membership is decided by address alone; the sockets on the doomed list must therefore still be
  // allocated, which is why the caller unlinks before it deletes.
  auto gone = [&](const TSocket* s) {
    return s && std::find(doomed.begin(), doomed.end(), s) != doomed.end();
  };
  for (std::int32_t idt = 1; idt <= decl.Types->Count(); ++idt) {
    TType* type = decl.TypeByIDT(idt);
    if (!type) continue;
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      TAttrsRecState state = type->Attrs->StateByIDA(ida);
      TAttr* attr = type->Attrs->AttrByIDA(ida);
      if (!attr || (state != amrsBase && state != amrsRedefined)) continue;
      for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
        if (attr->Sockets->StateByIDS(ids) != srsBase) continue;
        TSocket* socket = attr->Sockets->SocketByIDS(ids);
        // Doomed sockets are passed over: they are about to be freed, so their own links no longer
        // matter.
        if (!socket || gone(socket)) continue;
        // Socket and attribute pointers are cleared as a pair. A link that kept its attribute but
        // lost its socket would have a meaning of its own: CollectOpenContextAddrs reads that as a
        // link to the attribute itself.
        if (gone(socket->GetS)) socket->GetS = nullptr, socket->GetA = nullptr;
        if (gone(socket->SetS)) socket->SetS = nullptr, socket->SetA = nullptr;
        if (gone(socket->GetCtxS)) socket->GetCtxS = nullptr, socket->GetCtxA = nullptr;
        if (gone(socket->SetCtxS)) socket->SetCtxS = nullptr, socket->SetCtxA = nullptr;
      }
    }
  }
}

// Describes a slot for the error raised in OptimizeSockets. A base slot with a live socket gives
// "Base EXIST", a hole without a socket gives "Hole", and an unknown state keeps "<?>".
std::string SocketSlotText(const TAttr* attr, std::int32_t ids) {
  std::string text = "<?>";
  if (!attr || !attr->HasIDS(ids)) return text;
  switch (attr->Sockets->StateByIDS(ids)) {
    case srsBase:
      text = "Base";
      break;
    case srsInherited:
      text = "Inherited";
      break;
    case srsHole:
      text = "Hole";
      break;
  }
  if (const TSocket* socket = attr->Sockets->SocketByIDS(ids))
    text += socket->Removed ? " deleted" : " EXIST";
  return text;
}

}  // namespace

// --- Correction report ----------------------------------------------------------------------

void TMetaDiagnostics::CorrectionReport(bool writeToLog, bool& found,
                                        std::vector<std::string>* lines) {
  // Findings are gathered first and handed over at the end, so the caller's lines are replaced as
  // a whole, with an empty list if nothing was found. Without a declaration the loop does not run
  // and found becomes false.
  std::vector<std::string> findings;
  TDeclaration* decl = FConstructor.GetDeclaration();
  for (std::int32_t idt = 1; decl && idt <= decl->Types->Count(); ++idt) {
    TType* type = decl->TypeByIDT(idt);
    if (!type || type->Deleted) continue;
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      TAttr* attr = SlotAttrOf(type, ida);
      // Inherited slots are skipped so that a finding appears at the type that declares or
      // redefines the attribute and is not repeated for each descendant.
      if (!attr || attr->Deleted || type->Attrs->StateByIDA(ida) == amrsInherited) continue;
      auto find = [&](std::string_view finding) {
        findings.push_back(type->Name + "." + attr->GetDisplayName() + ": " + std::string(finding));
      };
      const bool additive = FunctionalKey(attr->CalcFunc.get()) == kInFuncAdditiveAnalytic;
      // Tested outside the socket loop, so it is reported once per attribute. The findings inside
      // the loop are added per socket and may repeat the same text.
      if (additive && !attr->KeyType) find("У аддитивной аналитики не задан ключ");
      for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
        TSocket* socket = attr->Sockets->SocketByIDS(ids);
        if (!socket || socket->Removed || !socket->IsIn() || !socket->IsMain()) continue;
        TSocketPlace end = FConstructor.SourceEnd(idt, ida, ids);
        TSocket* source = FAlteration->SocketByIDs(end.IDT, end.IDA, end.IDS);
        // A chain that ends at the socket itself has no source. Setting null here switches off the
        // checks on the source below.
        if (source == socket) source = nullptr;
        // Non-null only when source is non-null too, so the additive check can test sourceAttr and
        // then dereference source.
        TAttr* sourceAttr = source ? SlotAttrOf(TypeOf(end.IDT), end.IDA) : nullptr;
        if (attr->Store == 4) find("недопустимо входящее соединение у открытого контекста");
        if (attr->Store == 1 && source && source->HasOption(2))
          find("активный входящий источник у динамического атрибута");
        if (additive && sourceAttr &&
            FunctionalKey(sourceAttr->CalcFunc.get()) == kInFuncAdditiveAnalytic &&
            FunctionalKey(source->OutFunc.get()) != kOutFuncAdditiveAnalytic)
          find("источник второго уровеня аддитивной аналитики построен некорректно");
        if ((attr->Store == 1 || attr->Store == 4) &&
            (socket->HasOption(2) || socket->HasOption(3) || socket->HasOption(4)))
          find("недопустимо исходящая активность (динамика или открытый контекст)");
      }
    }
  }
  found = !findings.empty();
  if (lines) *lines = findings;
  // The result and the lines are already set at this point; the early return leaves out nothing
  // but the log, which gets no header when there are no findings.
  if (!writeToLog || !found) return;
  const TSysLog& log = MetaConstructorLog();
  log.Write("");
  log.Write(std::string(54, '+'));
  log.Write("ВНИМАНИЕ! Необходима/желательна корректировка метаданных ...");
  for (const std::string& line : findings) log.Write(line);
}

// --- Connection text ------------------------------------------------------------------------

void TMetaDiagnostics::ConnectionsText(std::int32_t idt, std::int32_t ida, std::string& text,
                                       bool withSource, std::int32_t ids) {
  text.clear();
  try {
    // The parts start as "?" so that a description finished early still has all five columns. The
    // text itself is put together last; a failure before that leaves only the error note from the
    // catch block.
    std::string element = "?", kind = "?", flags = "?", direction = "?", connection = "?";
    auto join = [&] { return element + " " + kind + " " + flags + " " + direction + " " + connection; };
    TType* type = TypeOf(idt);
    TAttr* attr = SlotAttrOf(type, ida);
    if (!attr) RaiseErrorFmt("атрибут не найден: %d.%d", {idt, ida});
    if (!attr->HasIDS(ids) || !attr->Sockets->SocketByIDS(ids))
      RaiseErrorFmt("сокет не найден: %d.%d.%d", {idt, ida, ids});
    TSocket* socket = attr->Sockets->SocketByIDS(ids);
    switch (socket->Kind) {
      case skMain:
        kind = "основн";
        break;
      case skParam:
        kind = "контекст";
        break;
      case skTrpGet:
      case skTrpSet:
        kind = "трансп";
        break;
      case skConstant:
        kind = "конст";
        break;
      default:
        RaiseCaseOutOfRangeProc("Socket.Kind");
    }
    // A constant has no chain to follow, so the remaining columns keep their placeholders. With
    // Kind skConstant the text reads "<-конст конст ? ? ?".
    if (socket->IsConstant()) {
      element = "<-" + kind;
      text = join();
      return;
    }
    direction = socket->IsOut() ? "->" : (socket->IsIn() ? "<-" : "?");
    // The placeholder goes away even if no option is set. Options 2 and 4 give "SR"; no option
    // gives an empty column between two spaces.
    flags.clear();
    if (socket->HasOption(2)) flags += "S";
    if (socket->HasOption(3)) flags += "U";
    if (socket->HasOption(4)) flags += "R";
    TSocketPlace end = FConstructor.TargetEnd(idt, ida, ids);
    TType* endType = TypeOf(end.IDT);
    TAttr* endAttr = SlotAttrOf(endType, end.IDA);
    TSocket* endSocket = FAlteration->SocketByIDs(end.IDT, end.IDA, end.IDS);
    // A non-null endAttr also proves that endType is non-null, since SlotAttrOf returns null for a
    // null type; the Format call below relies on it.
    if (!endAttr || !endSocket) RaiseError("конец цепочки не найден");
    connection = plat::Format("соединение к: [%s.%s%s.%d] ",
                              {endType->Name, endAttr->PhysDescription(endSocket->Element),
                               endAttr->GetDisplayName(), endSocket->Element});
    std::string source;
    // The source is resolved for every incoming socket, whatever withSource says, so an unresolved
    // source attribute ends in the error note in both cases. A missing source socket is tolerated
    // and counts as element 0.
    if (socket->IsIn()) {
      TSocketPlace from = FConstructor.SourceEnd(idt, ida, ids);
      TAttr* fromAttr = SlotAttrOf(TypeOf(from.IDT), from.IDA);
      TSocket* fromSocket = FAlteration->SocketByIDs(from.IDT, from.IDA, from.IDS);
      if (!fromAttr) RaiseError("источник не найден");
      source = "источник: [" + fromAttr->PhysDescription(fromSocket ? fromSocket->Element : 0) +
               fromAttr->GetDisplayName() + "]";
    }
    // The number is padded to two characters, 7 becoming " 7", and element 0 becomes two blanks,
    // which keeps lines for different sockets aligned.
    if (socket->Element != 0) {
      char number[16];
      std::snprintf(number, sizeof number, "%2d", static_cast<int>(socket->Element));
      element = number;
    } else {
      element = "  ";
    }
    text = join();
    if (socket->Removed) text = "[DELETED]! " + text;
    if (withSource) text += " " + source;
  } catch (const std::exception& error) {
    text += ". Ошибка при получении опиcания - " + std::string(error.what());
  }
}

// --- Socket optimisation --------------------------------------------------------------------

void TMetaDiagnostics::OptimizeSockets() {
  const TSysLog& log = MetaConstructorLog();
  TDeclaration* decl = FConstructor.GetDeclaration();
  if (!decl) return;
  log.Write("------------Оптимизация сокетов--------------");
  log.WriteFmt("Всего классов: %d", {decl->Types->Count()});
  // Tells the exits below whether an alteration has to be closed. It is opened only once a slot is
  // certain to be deleted, so a run that finds nothing to drop never starts one.
  bool opened = false;
  std::int32_t removed = 0;
  try {
    for (std::int32_t idt = 1; idt <= decl->Types->Count(); ++idt) {
      TType* type = decl->TypeByIDT(idt);
      if (!type) continue;
      log.WriteFmt("Текущий класс: %s(%d)", {type->Name, idt});
      if (type->Deleted) continue;
      for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
        TAttrsRecState attrState = type->Attrs->StateByIDA(ida);
        TAttr* attr = type->Attrs->AttrByIDA(ida);
        if (!attr || (attrState != amrsBase && attrState != amrsRedefined)) continue;
        // Runs from the highest id down, so that deleting a slot leaves the lower ids still to be
        // visited in place.
        for (std::int32_t ids = attr->SocketCount(); ids >= 1; --ids) {
          if (!attr->HasIDS(ids)) continue;
          std::uint8_t state = attr->Sockets->StateByIDS(ids);
          const TSocket* socket = attr->Sockets->SocketByIDS(ids);
          if (state == srsInherited) continue;
          // Live base slots are sorted out here, before the costly family walk. What goes on is a
          // hole or a base slot whose socket is null or removed.
          if (state == srsBase && socket && !socket->Removed) continue;
          if (state > srsHole) log.Write("Неизвестное состояние сокета.");
          // The slot may go only when no type of the whole family still uses it.
          std::vector<TType*> bases = FamilyBases(type, ida);
          // One family can lead to a base whose own family holds further bases, so the list grows
          // until no walk adds a new one. The inner loop runs over a separate result vector, which
          // makes it legal to extend bases meanwhile.
          for (std::size_t i = 0; i < bases.size(); ++i)
            for (TType* more : FamilyBases(bases[i], ida)) AddUnique(bases, more);
          std::vector<TType*> holders;
          for (TType* base : bases) CollectSubtree(base, holders);
          // One live socket anywhere keeps the slot everywhere. If A has a removed socket 5 but a
          // descendant holds a live one at 5, nothing is deleted for id 5.
          bool free = std::all_of(holders.begin(), holders.end(),
                                  [&](TType* t) { return SocketSlotFree(t, ida, ids); });
          if (!free) continue;
          // Checked for every holder before anything is freed.
          std::vector<TAttr*> targets;
          std::vector<TSocket*> doomed;
          for (TType* holder : holders) {
            TAttr* own = SlotAttrOf(holder, ida);
            TAttrsRecState ownState = holder->Attrs->StateByIDA(ida);
            if (!own || (ownState != amrsBase && ownState != amrsRedefined) || !own->HasIDS(ids))
              continue;
            // An attribute object reached through two holders must be listed once, or DeleteSlot
            // would run twice on it for the same id.
            if (std::find(targets.begin(), targets.end(), own) != targets.end()) continue;
            TSocket* held = own->Sockets->SocketByIDS(ids);
            // SocketSlotFree accepts a hole without looking at its socket, so a hole that still
            // refers to a live socket is caught here, before this slot is touched.
            if (held && !held->Removed)
              RaiseErrorFmt("Ожидался удаленный сокет: %s(%d).%s(%d).%d(%s)",
                            {holder->Name, holder->IDT, own->GetDisplayName(), ida, ids,
                             SocketSlotText(own, ids)});
            targets.push_back(own);
            // Every target loses its slot, but only a socket in a base slot is owned by it and
            // will be freed; the others need no unlinking.
            if (held && own->Sockets->StateByIDS(ids) == srsBase) doomed.push_back(held);
          }
          if (targets.empty()) continue;
          if (!opened) {
            FConstructor.BeginAlteration();
            opened = true;
          }
          UnlinkSockets(*decl, doomed);
          for (TAttr* own : targets) {
            own->Sockets->DeleteSlot(ids);
            own->RebuildSocketOrder();
            // Counts slots, not distinct sockets: one id dropped from a base attribute and two
            // redefinitions adds 3.
            if (++removed % 10 == 0) log.WriteFmt("Оптимизировано: %d сокетов", {removed});
          }
        }
      }
    }
    if (removed > 0) log.WriteFmt("Оптимизировано %d сокетных мест.", {removed});
    log.Write("------------Оптимизация сокетов завершена--------------");
    log.Write("");
    log.Write("");
    // Runs inside the try block, so an exception from the check also closes an open alteration
    // with false.
    VerifyPlacementMaps(*decl, true, nullptr, [&](std::string_view line) { log.Write(line); });
  } catch (...) {
    // With no alteration open there is nothing to close, so the error is logged and the call
    // returns normally. The rethrow is there to reach the message; an exception not derived from
    // std::exception leaves through it to the caller.
    if (!opened) {
      try {
        throw;
      } catch (const std::exception& error) {
        log.Write(std::string("ошибка оптимизации сокетов: ") + error.what());
      }
      return;
    }
    FConstructor.EndAlteration(false);
    throw;
  }
  // Stands outside the try block, so a failure while closing with true does not lead to a second
  // close with false.
  if (opened) FConstructor.EndAlteration(true);
}

// --- Source parameters ----------------------------------------------------------------------

void TMetaDiagnostics::ListSourceParamSockets(TType* type, std::int32_t ida,
                                              std::unique_ptr<TAddrList>& list,
                                              std::int32_t paramNo, std::int32_t element) {
  // Made before the attribute is looked up, so the caller has a list even when the attribute is
  // missing; an existing list is extended.
  if (!list) list = std::make_unique<TAddrList>();
  TAttr* attr = SlotAttrOf(type, ida);
  if (!attr) return;
  for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
    const TSocket* socket = attr->Sockets->SocketByIDS(ids);
    // A deleted socket closes nothing any more.
    if (!socket || socket->Removed || socket->Deleted || !socket->IsIn() || !socket->IsMain() ||
        socket->FuncKind != 4)
      continue;
    // A socket with element 0 serves every element, and a paramNo of 0 switches the next filter
    // off. For element 3 and paramNo 2, a socket with element 0 and ParamNo 2 is listed, one with
    // element 5 is not.
    if (socket->Element != 0 && socket->Element != element) continue;
    if (paramNo != 0 && socket->ParamNo != paramNo) continue;
    list->Add(std::make_unique<TSocketAddr>(type->IDT, ida, ids));
  }
}

// --- Open-context sources -------------------------------------------------------------------

void TMetaDiagnostics::CollectOpenContextAddrs(TType* type, std::int32_t ida,
                                               std::vector<const TAttr*>* visited, bool drop,
                                               std::unique_ptr<TAddrList>& list,
                                               std::int32_t element) {
  if (!list) list = std::make_unique<TAddrList>();
  std::vector<const TAttr*> own;
  // The outermost call may pass null and then uses its own list; nested calls share it, so
  // attributes that feed each other in a circle do not recurse forever.
  if (!visited) visited = &own;
  TAttr* attr = SlotAttrOf(type, ida);
  if (!attr || std::find(visited->begin(), visited->end(), attr) != visited->end()) return;
  visited->push_back(attr);
  if (attr->IsArray() && element == 0) {
    for (std::int32_t n = 1; n <= attr->ElementCount; ++n)
      CollectOpenContextAddrs(type, ida, visited, drop, list, n);
    return;
  }
  TDeclaration* decl = FConstructor.GetDeclaration();
  auto addOpen = [&](std::int32_t idt, const TAttr* found) {
    if (!found || found->Store != 4) return;
    std::unique_ptr<TTypeAddr> address = std::make_unique<TAttrAddr>(idt, found->IDA);
    list->AddUnique(address);
  };
  // The source end of a link: a link without source socket counts its own attribute; a
  // transport link starts its walk in the type it leads to.
  auto walkLink = [&](TType* from, const TAttr* linkAttr, const TSocket* linkSocket) {
    if (!linkAttr) return;
    if (!linkSocket) {
      addOpen(from->IDT, linkAttr);
      return;
    }
    TType* start = linkSocket->IsTransport() && linkSocket->ValueType ? linkSocket->ValueType : from;
    TSocketPlace end = FConstructor.SourceEnd(start->IDT, linkAttr->IDA, linkSocket->IDS);
    addOpen(end.IDT, SlotAttrOf(decl->TypeByIDT(end.IDT), end.IDA));
  };
  for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
    TSocket* socket = attr->Sockets->SocketByIDS(ids);
    if (!socket || socket->Removed || !socket->IsIn() || !socket->IsMain()) continue;
    // Function kinds 1 to 3 are followed as sources. Kind 4 is left to the last loop, where it
    // removes addresses instead of adding them.
    if (socket->FuncKind < 1 || socket->FuncKind > 3) continue;
    if (socket->Element != 0 && socket->Element != element) continue;
    walkLink(type, socket->GetCtxA, socket->GetCtxS);
    walkLink(type, socket->SetCtxA, socket->SetCtxS);
    if (const TSocket* source = socket->GetS) {
      walkLink(type, source->GetCtxA, source->GetCtxS);
      walkLink(type, source->SetCtxA, source->SetCtxS);
    }
    TSocketPlace end = FConstructor.SourceEnd(type->IDT, ida, ids);
    TType* endType = decl->TypeByIDT(end.IDT);
    TAttr* endAttr = SlotAttrOf(endType, end.IDA);
    addOpen(end.IDT, endAttr);
    // The recursion is entered only if the chain leaves this attribute. It goes on with the
    // element of the end socket, or 0 when no end socket is found.
    if (endAttr && (end.IDT != type->IDT || end.IDA != ida)) {
      const TSocket* endSocket = FAlteration->SocketByIDs(end.IDT, end.IDA, end.IDS);
      CollectOpenContextAddrs(endType, end.IDA, visited, drop, list,
                              endSocket ? endSocket->Element : 0);
    }
  }
  if (!drop) return;
  // Has to follow the collecting loop, since it removes from what was found. The list is shared
  // with the nested calls, so addresses they added are removed as well.
  for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
    const TSocket* socket = attr->Sockets->SocketByIDS(ids);
    if (!socket || socket->Removed || !socket->IsIn() || !socket->IsMain() ||
        socket->FuncKind != 4)
      continue;
    // The search is repeated after each deletion because several addresses may match one ParamNo;
    // index is filled by the search.
    int index = 0;
    while (list->FindByNumber(*decl, socket->ParamNo, index)) list->Delete(index);
  }
}

}  // namespace kr
