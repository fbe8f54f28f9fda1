/*
 * Brings a loaded declaration up to the current structure version by running, in a fixed order,
 * the corrections that its stored version still lacks. The whole sequence runs inside one
 * FConstructor.Alter, and the version is raised at its end. Steps that edit through the
 * constructor or through editable connections usually scan first, keep identifiers in
 * TSocketPlace, and edit afterwards, so that no scan runs over a structure being changed. Simpler
 * steps write entity fields directly during the scan. The helpers at the top define which slots
 * count as live, and the steps share the declaration, FConstructor and FAlteration.
 */
#include "metadata/alteration/struct_upgrades.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/cached_props.h"

namespace kr {

namespace {

// Conglomerate numbers at or above this are compacted (older builds issued them sparsely).
constexpr std::int32_t CompactCIDThreshold = 0x1000000;
// Metadata of the ERP configuration keeps its old value slot numbers.
constexpr std::string_view ErpDeclarationGUID = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";

// Entities of user classes 50, 58 and 76 of older configurations that carried shared
// conglomerate numbers; IDS 0 names the attribute itself.
struct TOldCIDEntity {
  std::int32_t IDT, IDA, IDS;
};
// A group is matched as a whole: the first row below expects socket 3 of attribute 6 of type 50,
// and its three companions, to all carry number 261.
struct TOldCIDGroup {
  std::int32_t CID;
  std::vector<TOldCIDEntity> Entities;
};
const std::vector<TOldCIDGroup>& OldCIDGroups() {
  static const std::vector<TOldCIDGroup> groups = {
      {261, {{50, 6, 3}, {50, 16, 7}, {76, 5, 1}, {76, 6, 8}}},
      {262, {{58, 49, 0}, {58, 23, 6}, {58, 49, 1}, {76, 3, 6}, {76, 5, 2}, {76, 7, 6}}},
      {589, {{50, 16, 6}, {50, 17, 5}, {76, 6, 7}, {76, 9, 5}, {76, 10, 6}}}};
  return groups;
}

// Slots in a state other than base or redefined do not count, nor do deleted attributes. HasIDA
// comes first because the later calls need a valid number.
bool IsLiveSlot(const TType* type, std::int32_t ida) {
  if (!type->HasIDA(ida)) return false;
  TAttrsRecState state = type->Attrs->StateByIDA(ida);
  if (state != amrsBase && state != amrsRedefined) return false;
  const TAttr* attr = type->Attrs->AttrByIDA(ida);
  return attr && !attr->Deleted;
}

// Calls visit(type, ida, attr) for every live attribute of every non-removed type.
template <class Visit>
void ForEachLiveAttr(TDeclaration& decl, Visit visit) {
  // Numbers start at 1 and the bounds are read again on every pass. A visitor may write plain
  // fields, but one that needs to restructure should collect places and act after the loop.
  for (std::int32_t idt = 1; idt <= decl.Types->Count(); ++idt) {
    TType* type = decl.TypeByIDT(idt);
    if (!type || type->Deleted) continue;
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida)
      if (IsLiveSlot(type, ida)) visit(type, ida, type->Attrs->AttrByIDA(ida));
  }
}

// The IDS of the attribute's existing, non-removed in main sockets, in a base slot when asked.
std::vector<std::int32_t> InMainSockets(const TAttr* attr, bool baseOnly) {
  std::vector<std::int32_t> result;
  for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
    const TSocket* socket = attr->Sockets->SocketByIDS(ids);
    if (!socket || socket->Removed || !socket->IsIn() || !socket->IsMain()) continue;
    // The state belongs to the slot, so it is asked of the attribute's socket list and not of the
    // socket.
    if (baseOnly && attr->Sockets->StateByIDS(ids) != srsBase) continue;
    result.push_back(ids);
  }
  return result;
}

// Adds the bool from IsLiveSlot as 0 or 1. FixConnectionActivity compares these totals from before
// and after its work.
void CountLive(TDeclaration& decl, std::int32_t& types, std::int32_t& attrs) {
  types = attrs = 0;
  for (std::int32_t idt = 1; idt <= decl.Types->Count(); ++idt) {
    TType* type = decl.TypeByIDT(idt);
    if (!type || type->Deleted) continue;
    ++types;
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) attrs += IsLiveSlot(type, ida);
  }
}

// The GUID has priority and the name is the fallback, which matters for old declarations because
// SetInternalNames assigns GUIDs in a later step. A non-null result also proves that the
// superclass exists, so callers read its IDT without another test.
TAttr* SuperclassAttr(TDeclaration& decl, std::string_view guid, std::string_view name) {
  TType* superclass = decl.Types->SuperclassType();
  if (!superclass) return nullptr;
  TAttr* attr = guid.empty() ? nullptr : superclass->AttrByGUID(guid);
  return attr ? attr : superclass->AttrByName(name);
}

// Returns the match with the lowest number; a deleted type of the same name is passed over.
TType* TypeByNameAlive(TDeclaration& decl, std::string_view name) {
  for (std::int32_t idt = 1; idt <= decl.Types->Count(); ++idt) {
    TType* type = decl.TypeByIDT(idt);
    if (type && !type->Deleted && type->Name == name) return type;
  }
  return nullptr;
}

}  // namespace

void TStructUpgrades::UpgradeStructure() {
  TDeclaration* decl = FConstructor.GetDeclaration();
  if (!decl) RaiseError("метаданные не загружены");
  // Reads the version through FConstructor each time instead of the pointer above, so the tests
  // follow whatever declaration the constructor holds at that moment.
  auto version = [this] { return FConstructor.GetDeclaration()->StructureVersion; };
  if (version() == TMetaConstructor::CurrentStructureVersion) return;
  // Metadata newer than this constructor is refused, since there are no steps that lead back.
  if (version() > TMetaConstructor::CurrentStructureVersion)
    RaiseError("конструктор метаданных младше метаданных");
  // The conditions are cumulative and their order is part of the upgrade. Version 9, for example,
  // skips everything up to RecomputeRestoreTriggers and runs from ActivateDynamicSources to
  // SetStandardGUIDs. A new step goes at the end with the next number, together with a higher
  // CurrentStructureVersion.
  FConstructor.Alter([&] {
    if (version() == 0) {
      MetaConstructorLog().Write(
          "метаданные сильно устарели! посмотреть можно, использовать не рекомендуется");
      CompactConglomerates();
      FixEventDiscreteAncestor();
      ConvertOldGroupings();
    }
    if (version() <= 1) {
      RestampOldConglomerates();
      FixConnectionActivity();
    }
    if (version() <= 2) ClearRelationEndNames();
    if (version() <= 3) FixCurrentUserStorage();
    if (version() <= 4) ClearOldPhysicsBits();
    if (version() <= 5) FixSelfValueTypes();
    if (version() <= 6) SyncAllSortingValueTypes();
    if (version() <= 7) {
      FixSelfChainParams();
      HideTrash();
    }
    if (version() <= 8) RecomputeRestoreTriggers();
    if (version() <= 9) ActivateDynamicSources();
    if (version() <= 10) FixAdditiveAnalyticSources();
    if (version() <= 11) CorrectAllFuncs();
    if (version() <= 12) SetInternalNames();
    // Versions 0 and 1 have already been through this step above and get it again here, after the
    // steps in between have changed connections.
    if (version() <= 13) FixConnectionActivity();
    if (version() <= 14) ConvertSlotNumbers();
    if (version() <= 15) SetStandardGUIDs();
    // Must stay last: if a step raises an error, this line is not reached and the declaration is
    // not marked as current.
    FConstructor.GetDeclaration()->StructureVersion = TMetaConstructor::CurrentStructureVersion;
  });
}

void TStructUpgrades::CompactConglomerates() {
  TDeclaration* decl = FConstructor.GetDeclaration();
  // The larger of the two counters decides, so compaction starts once either reaches 16,777,216.
  if (std::max(FAlteration->LastCID(), decl->MaxCID()) < CompactCIDThreshold) return;
  // Every entity is visited once through the slot that owns it, so that a number is mapped
  // exactly once.
  std::vector<TDeclEntity*> owned;
  for (std::int32_t idt = 1; idt <= decl->Types->Count(); ++idt) {
    TType* type = decl->TypeByIDT(idt);
    // Deleted types are kept here, unlike in ForEachLiveAttr: an entity left with its old number
    // could coincide with one of the newly issued numbers.
    if (!type) continue;
    owned.push_back(type);
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      TAttrsRecState state = type->Attrs->StateByIDA(ida);
      TAttr* attr = type->Attrs->AttrByIDA(ida);
      if (!attr || (state != amrsBase && state != amrsRedefined)) continue;
      owned.push_back(attr);
      for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids)
        if (attr->Sockets->StateByIDS(ids) == srsBase && attr->Sockets->SocketByIDS(ids))
          owned.push_back(attr->Sockets->SocketByIDS(ids));
    }
    for (std::int32_t idf = 1; idf <= type->ResourceCount(); ++idf) {
      TResRecState state = type->Resources->StateByIDF(idf);
      TResource* resource = type->Resources->ResourceByIDF(idf);
      if (resource && (state == rrsBase || state == rrsRedefined)) owned.push_back(resource);
    }
  }
  // Guards against mapping an entity twice, because the new value would then be looked up as if it
  // were an old one. With numbers 5, 9 and 20000000 the map gives 1, 2 and 3; a second visit to
  // the first entity would look up 1, which is absent, and operator[] would yield 0.
  std::unordered_set<TDeclEntity*> seen;
  // The set removes duplicates and sorts, so entities that shared a number still share one
  // afterwards, and the relative order of numbers is kept.
  std::set<std::int32_t> numbers;
  for (TDeclEntity* entity : owned)
    if (entity->CID >= 1) numbers.insert(entity->CID);
  std::map<std::int32_t, std::int32_t> renumber;
  std::int32_t n = 0;
  for (std::int32_t cid : numbers) renumber[cid] = ++n;
  for (TDeclEntity* entity : owned) {
    // Numbers below 1 are not in the map and stay as they are.
    if (!seen.insert(entity).second || entity->CID < 1) continue;
    entity->CID = renumber[entity->CID];
  }
  // Comes after the last write, since the counter has to match the new numbers.
  FAlteration->ResetConglomerateCounter();
}

void TStructUpgrades::FixEventDiscreteAncestor() {
  TTypes& types = *FConstructor.GetDeclaration()->Types;
  // The type count is tested before each accessor is called; a declaration too short for either
  // type ends in the error below.
  TType* discrete = types.Count() >= 20 ? types.EventDiscreteType() : nullptr;
  TType* number = types.Count() >= 15 ? types.NumberType() : nullptr;
  if (!discrete || !number) RaiseError("not Types.EventDiscreteType.ISA[Types.NumberType]");
  if (discrete->ISA(number)) return;
  // Replaces the whole ancestor list, so number becomes the sole direct ancestor. The check after
  // it confirms that ISA sees the change.
  discrete->Ancestors->Clear();
  discrete->Ancestors->Add(number);
  if (!discrete->ISA(number)) RaiseError("not Types.EventDiscreteType.ISA[Types.NumberType]");
}

void TStructUpgrades::ConvertOldGroupings() {
  std::vector<TSocketPlace> places;
  // Selects base sockets with ParamNo 5 on single relation attributes. The conversion is left to
  // the second loop, because it works on the structure that is being scanned here.
  ForEachLiveAttr(*FConstructor.GetDeclaration(), [&](TType* type, std::int32_t ida, TAttr* attr) {
    if (!TMetaConstructor::IsRelationAttr(attr) || !attr->IsSingle()) return;
    for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
      const TSocket* socket = attr->Sockets->SocketByIDS(ids);
      if (socket && !socket->Removed && !socket->Deleted &&
          attr->Sockets->StateByIDS(ids) == srsBase &&
          socket->ParamNo == 5)
        places.push_back(TSocketPlace{type->IDT, ida, ids});
    }
  });
  for (const TSocketPlace& place : places)
    RequireMetaEntityServices().ConvertOldGrouping(FConstructor, place);
}

void TStructUpgrades::RestampOldConglomerates() {
  TDeclaration* decl = FConstructor.GetDeclaration();
  for (const TOldCIDGroup& group : OldCIDGroups()) {
    std::vector<TDeclEntity*> entities;
    for (const TOldCIDEntity& place : group.Entities) {
      TType* type = decl->Types->HasIDT(place.IDT) ? decl->TypeByIDT(place.IDT) : nullptr;
      TAttr* attr = type && type->HasIDA(place.IDA) ? type->Attrs->AttrByIDA(place.IDA) : nullptr;
      TDeclEntity* entity = attr;
      if (attr && place.IDS != 0) entity = attr->HasIDS(place.IDS) ? SocketOf(attr, place.IDS) : nullptr;
      // One missing entity or one different number drops the whole group. If the socket in type 76
      // were gone from group 261, for instance, its other three entities would keep 261.
      if (!entity || entity->CID != group.CID) {
        entities.clear();
        break;
      }
      entities.push_back(entity);
    }
    if (entities.empty()) continue;
    // The group is stamped between a single begin and end, so its entities go through one
    // conglomerate together.
    FAlteration->BeginConglomerate(0);
    for (TDeclEntity* entity : entities) FAlteration->StampCID(entity);
    FAlteration->EndConglomerate();
  }
}

// Repeats scan, correct and save until a full pass finds nothing to change. The counts of live
// types and attributes are taken before and after, and a difference is an error: this step may
// alter connections but must not add or remove entities.
void TStructUpgrades::FixConnectionActivity() {
  TDeclaration* decl = FConstructor.GetDeclaration();
  std::int32_t tc1 = 0, ac1 = 0, tc2 = 0, ac2 = 0;
  CountLive(*decl, tc1, ac1);
  // Rebuilt on each call, because a saved correction can change which sockets are active.
  auto candidates = [this] {
    std::vector<TSocketPlace> places;
    ForEachLiveAttr(*FConstructor.GetDeclaration(),
                    [&](TType* type, std::int32_t ida, TAttr* attr) {
                      for (std::int32_t ids : InMainSockets(attr, true))
                        if ((attr->Sockets->FlagsByIDS(ids) & SocketInactiveFlag) == 0)
                          places.push_back(TSocketPlace{type->IDT, ida, ids});
                    });
    return places;
  };
  // Every save should settle its connection; the bound stops a correction that never settles.
  std::size_t corrections = 0;
  // With 10 candidates at the start the limit is 36, so the 37th correction raises the error.
  const std::size_t limit = 2 * candidates().size() + 16;
  for (;;) {
    bool corrected = false;
    for (const TSocketPlace& place : candidates()) {
      std::unique_ptr<TEditableConnection> connection =
          RequireMetaEntityServices().LoadConnection(FConstructor, place);
      if (!connection) continue;
      bool changed = false;
      FConstructor.AutoCorrectActivity(*connection, changed);
      if (!changed) continue;
      if (++corrections > limit)
        RaiseError("коррекция активности соединений не завершается");
      // Logged before Save, while the place still refers to the attribute as it was found.
      TType* type = TypeOf(place.IDT);
      TAttr* attr = type->Attrs->AttrByIDA(place.IDA);
      MetaConstructorLog().WriteFmt(
          "Осуществлена коррекция соединения: %d(%s).%d(%s).%d Func=%s Param=%s",
          {place.IDT, type->Name, place.IDA, attr->GetDisplayName(), place.IDS,
           FunctionalKey(attr->GetInFunc(connection->FuncKind())), connection->ParamName()});
      connection->Save();
      corrected = true;
      // Saving may make the rest of the list outdated, so the scan starts again after each
      // correction.
      break;
    }
    if (!corrected) break;
  }
  CountLive(*FConstructor.GetDeclaration(), tc2, ac2);
  if (tc1 != tc2 || ac1 != ac2) RaiseError("(tc1 <> tc2) or (ac1 <> ac2)");
}

void TStructUpgrades::ClearRelationEndNames() {
  // IDS is 0 in these places because they name attributes, not sockets.
  std::vector<TSocketPlace> ends;
  ForEachLiveAttr(*FConstructor.GetDeclaration(), [&](TType* type, std::int32_t ida, TAttr* attr) {
    if (TMetaConstructor::IsRelationAttr(attr) && !attr->Name.empty())
      ends.push_back(TSocketPlace{type->IDT, ida, 0});
  });
  for (const TSocketPlace& end : ends) {
    // An end may have been cleared through its source meanwhile.
    if (!TypeOf(end.IDT)->Attrs->AttrByIDA(end.IDA)->Name.empty())
      FConstructor.SetAttrName(end.IDT, end.IDA, "");
  }
}

void TStructUpgrades::FixCurrentUserStorage() {
  TDeclaration* decl = FConstructor.GetDeclaration();
  TAttr* attr = SuperclassAttr(*decl, CurrentUserAttrGUID, "текущий пользователь");
  // Nothing is done when the attribute is absent or already has Store 2, so repeating the step is
  // harmless.
  if (attr && attr->Store != 2)
    FConstructor.SetAttrStorage(decl->Types->SuperclassType()->IDT, attr->IDA, 2);
}

// The mask drops the two lowest bits and keeps bits 2 to 7: 7 becomes 4, and 4 stays 4. It is
// applied to any attribute found in a slot, whatever the slot's state; meeting the same attribute
// through several types does no harm, as the second masking changes nothing.
void TStructUpgrades::ClearOldPhysicsBits() {
  TDeclaration* decl = FConstructor.GetDeclaration();
  for (std::int32_t idt = 1; idt <= decl->Types->Count(); ++idt) {
    TType* type = decl->TypeByIDT(idt);
    if (!type || type->Deleted) continue;
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida)
      if (TAttr* attr = type->Attrs->AttrByIDA(ida)) attr->Physic &= 0xFC;
  }
}

void TStructUpgrades::FixSelfValueTypes() {
  TDeclaration* decl = FConstructor.GetDeclaration();
  for (std::int32_t idt = 1; idt <= decl->Types->Count(); ++idt) {
    TType* type = decl->TypeByIDT(idt);
    if (type && !type->Deleted) FConstructor.FixSelfValueType(type);
  }
}

void TStructUpgrades::SyncAllSortingValueTypes() {
  TDeclaration* decl = FConstructor.GetDeclaration();
  for (std::int32_t idt = 1; idt <= decl->Types->Count(); ++idt) {
    TType* type = decl->TypeByIDT(idt);
    if (!type || type->Deleted) continue;
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida)
      if (IsLiveSlot(type, ida)) FConstructor.SyncSortingValueTypes(type, ida);
  }
}

void TStructUpgrades::FixSelfChainParams() {
  ForEachLiveAttr(*FConstructor.GetDeclaration(), [&](TType* type, std::int32_t ida, TAttr* attr) {
    // Restricted to base slots, so an attribute is corrected where it is introduced and redefined
    // slots are left alone.
    if (type->Attrs->StateByIDA(ida) != amrsBase || !TMetaConstructor::IsRelationAttr(attr)) return;
    std::uint8_t kind = TMetaConstructor::RelationKind(attr);
    if (kind != rkAccordance && kind != rkChain) return;
    for (std::int32_t ids : InMainSockets(attr, true)) {
      TSocket* socket = attr->Sockets->SocketByIDS(ids);
      // The pattern sought is a socket with ParamNo 1 whose source has a source of its own and
      // takes it through the IDA_SELF attribute. Once ParamNo is 7 the socket no longer matches,
      // so a second run changes nothing.
      const TSocket* source = socket->GetS;
      if (socket->ParamNo == 1 && source && source->GetS && source->GetA &&
          source->GetA->IDA == IDA_SELF)
        socket->ParamNo = 7;
    }
  });
}

void TStructUpgrades::HideTrash() {
  TDeclaration* decl = FConstructor.GetDeclaration();
  TAttr* trash = SuperclassAttr(*decl, TrashAttrGUID, "Корзина");
  if (trash && !trash->Hidden)
    FConstructor.HideAttr(decl->Types->SuperclassType()->IDT, trash->IDA);
}

void TStructUpgrades::RecomputeRestoreTriggers() {
  // Attributes with either trigger equal to 1 are collected first, because ChangeAttrProps edits
  // the structure.
  std::vector<TSocketPlace> places;
  ForEachLiveAttr(*FConstructor.GetDeclaration(), [&](TType* type, std::int32_t ida, TAttr* attr) {
    if (attr->RstrDelTrgr == 1 || attr->RstrLackTrgr == 1)
      places.push_back(TSocketPlace{type->IDT, ida, 0});
  });
  for (const TSocketPlace& place : places) {
    TAttr* attr = TypeOf(place.IDT)->Attrs->AttrByIDA(place.IDA);
    // The triggers are worked out on a detached copy from the kind and direction of the relation.
    // The real attribute changes through ChangeAttrProps, which receives the full record, so its
    // other properties go in with their present values.
    std::unique_ptr<TAttr> record = ReadAttrRecord(*attr);
    RequireMetaEntityServices().RestoreTriggersFor(TMetaConstructor::RelationKind(attr),
                                                   TMetaConstructor::RelationDirection(attr),
                                                   record->RstrDelTrgr, record->RstrLackTrgr);
    FAlteration->ChangeAttrProps(place.IDT, place.IDA, *record);
  }
}

void TStructUpgrades::ActivateDynamicSources() {
  std::vector<TSocketPlace> places;
  ForEachLiveAttr(*FConstructor.GetDeclaration(), [&](TType* type, std::int32_t ida, TAttr* attr) {
    if (attr->Store != 1) return;
    // Passing false takes in sockets in any slot state, where the other steps limit themselves to
    // base slots.
    for (std::int32_t ids : InMainSockets(attr, false))
      places.push_back(TSocketPlace{type->IDT, ida, ids});
  });
  for (const TSocketPlace& place : places) {
    std::unique_ptr<TEditableConnection> connection =
        RequireMetaEntityServices().LoadConnection(FConstructor, place);
    // Connections that already have activity 2 are not saved again.
    if (!connection || connection->Activity() == 2) continue;
    connection->SetActivity(2);
    connection->Save();
  }
}

void TStructUpgrades::FixAdditiveAnalyticSources() {
  std::vector<TSocketPlace> places;
  ForEachLiveAttr(*FConstructor.GetDeclaration(), [&](TType* type, std::int32_t ida, TAttr* attr) {
    if (FunctionalKey(attr->CalcFunc.get()) != kInFuncAdditiveAnalytic) return;
    for (std::int32_t ids : InMainSockets(attr, true)) {
      // Finds the far end of the connection. A fix is needed when both end attributes calculate
      // with the additive analytic function but the source socket does not yet send with the
      // matching outgoing one.
      TSocketPlace end = FConstructor.SourceEnd(type->IDT, ida, ids);
      TSocket* source = FAlteration->SocketByIDs(end.IDT, end.IDA, end.IDS);
      TAttr* sourceAttr = TypeOf(end.IDT)->Attrs->AttrByIDA(end.IDA);
      // When the source end is the socket itself, there is no separate source to correct.
      if (!source || source == attr->Sockets->SocketByIDS(ids)) continue;
      if (FunctionalKey(sourceAttr->CalcFunc.get()) != kInFuncAdditiveAnalytic) continue;
      if (FunctionalKey(source->OutFunc.get()) == kOutFuncAdditiveAnalytic) continue;
      places.push_back(TSocketPlace{type->IDT, ida, ids});
    }
  });
  for (const TSocketPlace& place : places) {
    std::unique_ptr<TEditableConnection> connection =
        RequireMetaEntityServices().LoadConnection(FConstructor, place);
    if (!connection || !connection->Route()) continue;
    // The outgoing function is set on the last element of the route, and Save then writes the
    // connection back. Connections without a route were skipped above.
    connection->Route()->Last->OutFunc =
        RequireOutgoingDecls().OutFuncIndex(kOutFuncAdditiveAnalytic);
    connection->Save();
  }
}

void TStructUpgrades::CorrectAllFuncs() {
  RequireMetaEntityServices().CorrectAllFuncs(FConstructor);
}

void TStructUpgrades::SetInternalNames() {
  // This Alter is nested in the one opened by UpgradeStructure.
  FConstructor.Alter([&] {
    TDeclaration* decl = FConstructor.GetDeclaration();
    for (const TOldSystemName& row : OldSystemNames()) {
      TType* owner = nullptr;
      // A row finds its entity in one of three ways: a nonzero OwnerIDT gives the owner by number,
      // otherwise an Owner name gives it by name, and with neither the row describes a type
      // itself. An owner that is not found leaves attr null, so the row is logged and skipped.
      if (row.OwnerIDT != 0)
        owner = decl->Types->HasIDT(row.OwnerIDT) ? decl->TypeByIDT(row.OwnerIDT) : nullptr;
      else if (!row.Owner.empty())
        owner = TypeByNameAlive(*decl, row.Owner);
      const bool isType = row.OwnerIDT == 0 && row.Owner.empty();
      TType* type = isType ? TypeByNameAlive(*decl, row.Name) : nullptr;
      TAttr* attr = !isType && owner ? owner->AttrByName(row.Name) : nullptr;
      // An older declaration may lack a system entity; the start-up creates it by GUID.
      if (!type && !attr) {
        MetaConstructorLog().Write("системная сущность не найдена: " + std::string(row.Name));
        continue;
      }
      // GUIDs that already match are left alone, which avoids needless edits.
      if (type && type->GUID != row.GUID) FConstructor.SetTypeGUID(type->IDT, row.GUID);
      if (attr && attr->GUID != row.GUID) FConstructor.SetAttrGUID(owner->IDT, attr->IDA, row.GUID);
    }
  });
}

// Returning early for the lock or for the ERP metadata is not an error: UpgradeStructure still
// raises the version afterwards, so the conversion is not tried again at the next start.
void TStructUpgrades::ConvertSlotNumbers() {
  TDeclaration* decl = FConstructor.GetDeclaration();
  if (FConstructor.IdvLock) {
    MetaConstructorLog().Write(
        "Внимание! Конвертирование IDV пропускается, так как заблокированов настройке.");
    return;
  }
  if (decl->GUID == ErpDeclarationGUID) {
    MetaConstructorLog().Write("Метаданные ERP: IDV не выдается, работаем по-старому");
    return;
  }
  for (std::int32_t idt = 1; idt <= decl->Types->Count(); ++idt) {
    TType* type = decl->TypeByIDT(idt);
    if (!type) continue;
    // Numbering starts anew for each type, deleted ones included.
    std::int32_t next = 0;
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      if (type->Attrs->IsHole(ida)) continue;
      const TAttr* attr = type->Attrs->AttrByIDA(ida);
      // With IdvSavePosition the slot number equals the attribute number. Otherwise attributes
      // with Store 0 are numbered without gaps and the others keep what they had. For three
      // attributes with Store 0, 1 and 0 the first mode gives 1, 2, 3, and the second gives 1,
      // unchanged, 2.
      if (FConstructor.IdvSavePosition)
        type->Attrs->SetIDV(ida, static_cast<std::int16_t>(ida));
      else if (attr && attr->Store == 0)
        type->Attrs->SetIDV(ida, static_cast<std::int16_t>(++next));
    }
    // Must follow the loop, so that the index is built from the final numbers of the type.
    type->RebuildIDVIndex();
  }
}

void TStructUpgrades::SetStandardGUIDs() {
  TDeclaration* decl = FConstructor.GetDeclaration();
  // Standard types are found by their fixed numbers; one that the declaration lacks is skipped.
  for (const TStandardTypeRow& row : StandardTypeRows()) {
    TType* type = decl->Types->HasIDT(row.IDT) ? decl->TypeByIDT(row.IDT) : nullptr;
    if (type && type->GUID != row.GUID) FConstructor.SetTypeGUID(row.IDT, row.GUID);
  }
  TType* external = decl->ExternalDataType;
  // The search runs only when the declaration does not already name its external data type, and
  // stops at the first live type of that kind.
  for (std::int32_t idt = 1; !external && idt <= decl->Types->Count(); ++idt) {
    TType* type = decl->TypeByIDT(idt);
    if (type && !type->Deleted && type->Kind == tkExternalData) external = type;
  }
  if (external && external->GUID != ExternalDataTypeGUID)
    FConstructor.SetTypeGUID(external->IDT, ExternalDataTypeGUID);
}

}  // namespace kr
