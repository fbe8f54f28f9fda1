/*
 * Answers questions about reference attributes and about the socket chains that carry values, and
 * brings two dependent settings into line: a connection's activity and the value types of
 * sortings. Link questions decode the packed descriptor X1. Crossing a relation starts by checking
 * that the attribute is a reference, then hands the walk to the route helpers. Chain questions go
 * to FAlteration, which moves from socket to socket. Sortings build on the crossing: a sorting's
 * base is found by going to the other type and back, and changes to sortings are written as whole
 * attribute records through FAlteration.
 */
#include "metadata/constructor/relation_ops.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/prop_records.h"
#include "metadata/entities/source_connections.h"
#include "metadata/model/metadata_services.h"

namespace kr {

namespace {

// Null covers three cases at once: no type, a number the type does not have, and a hole in the
// numbering. HasIDA runs before IsHole, so the hole question is put only for a number the type
// has.
TAttr* SlotAttr(const TType* type, std::int32_t ida) {
  if (!type || !type->HasIDA(ida) || type->Attrs->IsHole(ida)) return nullptr;
  return type->Attrs->AttrByIDA(ida);
}

// The attribute of a reference operation; a missing or non-reference attribute raises.
TAttr* ReferenceAttr(const TType* type, std::int32_t ida) {
  TAttr* attr = SlotAttr(type, ida);
  if (!TMetaConstructor::IsReferenceAttr(attr)) RaiseError("атрибут не является ссылочным");
  return attr;
}

// A missing functional matches no key, so callers can pass the result of a lookup without testing
// it first.
bool FunctionalIs(const TFunctional* functional, std::string_view key) {
  return functional && FunctionalKey(functional) == key;
}

}  // namespace

TEditableConnection::~TEditableConnection() = default;
TMetaEntityServices::~TMetaEntityServices() = default;

TMetaEntityServices* MetaEntityServices() { return MetadataServices().Entities; }

// Without installed services the entities of this library serve (entity_services.h).
TMetaEntityServices& BuiltinEntityServices();
// The installed pointer is read on each call, so services installed later replace the built-in
// ones from the next call on.
TMetaEntityServices& RequireMetaEntityServices() {
  TMetaEntityServices* installed = MetaEntityServices();
  return installed ? *installed : BuiltinEntityServices();
}

// --- Link descriptor ------------------------------------------------------------------------

bool TRelationOps::IsReferenceAttr(const TAttr* attr) { return attr && attr->X1 != 0; }
bool TRelationOps::IsRelationAttr(const TAttr* attr) {
  return attr && LinkRole(attr->X1) == lrRelationEnd;
}
bool TRelationOps::IsSortingAttr(const TAttr* attr) {
  return attr && LinkRole(attr->X1) == lrSorting;
}
// ListSortings raises for an attribute that fails this test, while SyncSortingValueTypes quietly
// returns.
bool TRelationOps::IsSortingBase(const TAttr* attr) {
  return IsRelationAttr(attr) && attr->IsList();
}
// Null gives 0, the same answer as a descriptor whose field is 0. A caller that must tell the two
// apart has to test the pointer first; the same holds for the three readers that follow.
std::uint8_t TRelationOps::RelationMultiplicity(const TAttr* attr) {
  return attr ? LinkMultiplicity(attr->X1) : 0;
}
std::uint8_t TRelationOps::RelationKind(const TAttr* attr) {
  return attr ? LinkRelKind(attr->X1) : 0;
}
std::uint8_t TRelationOps::RelationDirection(const TAttr* attr) {
  return attr ? LinkDirection(attr->X1) : 0;
}
std::uint8_t TRelationOps::RelationRole(const TAttr* attr) { return attr ? LinkRole(attr->X1) : 0; }

// --- Relation ends --------------------------------------------------------------------------

// The walks themselves are the route helpers of source_connections.h; these members add the
// raise for an attribute that is no reference.

TSocket* TRelationOps::RelationSocket(TType* type, std::int32_t ida) const {
  ReferenceAttr(type, ida);
  return RelationSocketOf(type, ida);
}

std::int32_t TRelationOps::OppositeIDA(TType* type, std::int32_t ida) const {
  ReferenceAttr(type, ida);
  return OppositeIDAOf(type, ida);
}

std::int32_t TRelationOps::OppositeIDAByIDT(std::int32_t idt, std::int32_t ida) const {
  return OppositeIDA(TypeOf(idt), ida);
}

std::int32_t TRelationOps::OppositeIDAOfAddr(const TAttrAddr& address) const {
  return OppositeIDA(TypeOf(address.IDT), address.IDA);
}

// Unlike OppositeIDA, this never reports a missing opposite through its result: it raises.
// oppositeType is written only on success, so after a raise the caller's variable keeps its old
// value.
TAttr* TRelationOps::OppositeAttr(TType* type, std::int32_t ida, TType** oppositeType) const {
  ReferenceAttr(type, ida);
  TType* other = nullptr;
  TAttr* result = OppositeAttrOf(type, ida, &other);
  if (!result) RaiseError("Оппозитный атрибут не получен");
  if (oppositeType) *oppositeType = other;
  return result;
}

TAttr* TRelationOps::OppositeAttrOfAddr(const TAttrAddr& address) const {
  return OppositeAttr(TypeOf(address.IDT), address.IDA);
}

// Crosses the relation twice. If sorting 7 of type T refers to type U, its opposite there is 3,
// and the opposite of U.3 is 5, the result is T.5. Whether ida really is a sorting is not tested
// here; ListSortings does that before it calls. Non-references give null, but the crossing itself
// can still raise.
TAttr* TRelationOps::BaseOfSorting(TType* type, std::int32_t ida) const {
  TAttr* attr = SlotAttr(type, ida);
  if (!IsReferenceAttr(attr)) return nullptr;
  std::int32_t there = OppositeIDA(type, ida);
  TType* other = attr->AType;
  // 0 means that no opposite was found, so it must not be looked up as an attribute number.
  TAttr* opposite = there != 0 ? SlotAttr(other, there) : nullptr;
  if (!IsReferenceAttr(opposite)) return nullptr;
  std::int32_t back = OppositeIDA(other, there);
  return back != 0 ? SlotAttr(type, back) : nullptr;
}

// For two non-class types the source must descend from the target, after numeric types are
// widened. If target and source are different descendants of the numeric type, both are replaced
// by it and the test compares it with itself, so their differences do not matter. As soon as one
// side is a class, only IsRelated decides.
bool TRelationOps::IsValueTypeCompatible(const TType* target, const TType* source) {
  if (!target || !source) return false;
  if (target->IsClass() || source->IsClass()) return TType::IsRelated(target, source);
  const TType* numeric = target->Declaration && target->Declaration->Types->HasIDT(14)
                             ? target->Declaration->Types->NumericType()
                             : nullptr;
  // Each side is widened on its own, so a numeric source against a non-numeric target is still
  // judged by the final ISA test.
  if (numeric) {
    if (target->ISA(numeric)) target = numeric;
    if (source->ISA(numeric)) source = numeric;
  }
  return source->ISA(target);
}

// The numbers are taken by value because ChainOrigin overwrites them with the place it reaches;
// the caller's own copies stay unchanged.
TSocketPlace TRelationOps::SourceEnd(std::int32_t idt, std::int32_t ida, std::int32_t ids) const {
  FAlteration->ChainOrigin(idt, ida, ids);
  return TSocketPlace{idt, ida, ids};
}

TSocketPlace TRelationOps::TargetEnd(std::int32_t idt, std::int32_t ida, std::int32_t ids) const {
  FAlteration->ChainEnd(idt, ida, ids);
  return TSocketPlace{idt, ida, ids};
}

// --- Routes ---------------------------------------------------------------------------------

std::unique_ptr<TMetaRoute> TRelationOps::BuildSocketRoute(std::int32_t idt, std::int32_t ida,
                                                           std::int32_t ids) const {
  TDeclaration* decl = FConstructor.GetDeclaration();
  // An unknown type gives null here rather than an exception, so the caller must test the result
  // before using the route it now owns.
  if (!decl || !decl->Types->HasIDT(idt)) return nullptr;
  return RouteOfSocket(decl->TypeByIDT(idt), ida, ids);
}

TRouteStepData TRelationOps::RouteStep(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                       std::int32_t steps) const {
  // With steps 0 both halves name the starting socket. For a chain A reading from B reading from
  // C, steps 1 gives A and B, and steps 2 gives B and C.
  TRouteStepData data{idt, ida, ids, idt, ida, ids};
  for (std::int32_t n = 1; n <= steps; ++n) {
    TSocket* socket = FAlteration->SocketByIDs(idt, ida, ids);
    // Tested before each move: a socket that is not a transport get has no further step to
    // describe, so asking for more steps than the chain has raises.
    if (!socket || !socket->IsTrpGet()) RaiseError("функция добралась до источника значения");
    // ChainStepUp overwrites its arguments, and the result needs both ends of the step, so the
    // move is made on copies.
    std::int32_t nextIDT = idt, nextIDA = ida, nextIDS = ids;
    if (!FAlteration->ChainStepUp(nextIDT, nextIDA, nextIDS)) RaiseError("not NextGetStep");
    data = TRouteStepData{idt, ida, ids, nextIDT, nextIDA, nextIDS};
    idt = nextIDT;
    ida = nextIDA;
    ids = nextIDS;
  }
  return data;
}

TType* TRelationOps::RouteTargetType(TType* type, const TMetaRoute* route, TAttr** endAttr) const {
  return RouteEndType(type, route, endAttr);
}

bool TRelationOps::RouteBreaksAtNonRef(TType* type, const TMetaRoute* route) const {
  return RouteHasNonRefStep(type, route);
}

// --- Connection activity --------------------------------------------------------------------

void TRelationOps::AutoCorrectActivity(TEditableConnection& connection, bool& changed) {
  // The rules run in order, and a return keeps what earlier rules have set. The flag covers the
  // activity, the outgoing functional of the last step and the transport count; it is cleared
  // first so that an old value from the caller cannot pass for a change.
  changed = false;
  TType* type = TypeOf(connection.TargetIDT());
  TAttr* attr = SlotAttr(type, connection.TargetIDA());
  if (!attr) RaiseErrorFmt("атрибут не найден: %d.%d", {type->IDT, connection.TargetIDA()});
  auto setActivity = [&](std::uint8_t activity) {
    // An equal value is not written, so that changed reports real differences only.
    if (connection.Activity() == activity) return;
    connection.SetActivity(activity);
    changed = true;
  };
  // 1. Sources of source functionals and of dynamic attributes are never active.
  if (connection.FuncKind() == 4 || attr->Store == 1) {
    setActivity(2);
    return;
  }
  // 2.
  TFunctional* functional = attr->GetInFunc(connection.FuncKind());
  // The route belongs to the connection, so writing through this pointer changes the connection
  // itself. It may be null, and each later use is guarded by a test.
  TMetaRoute* route = connection.Route();
  // 3.
  if (functional && IncomingDecls().IsAlwaysActive(*functional)) setActivity(2);
  // 4. A second level of additive analytics reads its source through the additive reader.
  if (FunctionalIs(functional, kInFuncAdditiveAnalytic) && route) {
    TAttr* end = nullptr;
    RouteTargetType(type, route, &end);
    if (end && FunctionalIs(end->CalcFunc.get(), kInFuncAdditiveAnalytic)) {
      std::int32_t reader = OutgoingDecls().OutFuncIndex(kOutFuncAdditiveAnalytic);
      // Compared first, so a route that already uses the additive reader is not reported as
      // changed.
      if (route->Last->OutFunc != reader) {
        route->Last->OutFunc = reader;
        changed = true;
      }
    }
  }
  // 5.
  static const std::string_view Simple[] = {
      "TInFunc_AnySimpleEqual", "TInFunc_AnySimpleEqualWithoutUnset", "TInFunc_NumTotalize",
      "TInFunc_ListOfValues",   "TInFunc_AtomMaximum",
      "TInFunc_AtomMinimum",    kInFuncAdditiveAnalytic,
      "TInFunc_LogicAND",       "TInFunc_LogicOR",
      "TInFunc_DetalizationCustom", "TInFunc_NumMultiplicative",
      "TInFunc_NumDivision",    "TInFunc_NumAdditive",
      "TInFunc_StrFormat"};
  const std::string key = FunctionalKey(functional);
  bool simple = std::find(std::begin(Simple), std::end(Simple), key) != std::end(Simple) ||
                (key == kKeyInFuncDirect && connection.ParamNo() == 1);
  if (!simple) return;
  // 6.
  if (IsReferenceAttr(attr) && attr->IsList() && connection.FuncKind() == 2) return;
  if (IsReferenceAttr(attr) && RelationDirection(attr) != 0 && route &&
      route->Last->IDA == IDA_SELF)
    return;
  // 7.
  if (!route || route->Path->Count() != 1 || connection.Activity() >= 2) return;
  // 8. The one step's relation decides whether values travel along a list.
  TAttr* stepAttr = SlotAttr(type, route->Path->Item(1)->IDA);
  // A single step attribute with a list opposite means transport, and a list step attribute means
  // none. Two single ends return before anything is written to the route.
  bool transport = false;
  TAttr* opposite = nullptr;
  if (IsRelationAttr(stepAttr)) {
    // A broken relation raises in OppositeAttr. Here it only means that the step cannot be
    // classified, so it ends in the log entry below instead of stopping the caller.
    try {
      opposite = OppositeAttr(type, stepAttr->IDA);
    } catch (const plat::Exception&) {
      opposite = nullptr;
    }
  }
  if (stepAttr && opposite && stepAttr->IsSingle() && opposite->IsSingle()) return;
  if (stepAttr && opposite && stepAttr->IsSingle() && opposite->IsList()) {
    transport = true;
  } else if (stepAttr && opposite && stepAttr->IsList()) {
    transport = false;
  } else {
    MetaConstructorLog().Write(
        "TMetaConstructor.Connection_Transport_Auto_Activity... транспортный атрибут не "
        "распознан");
    return;
  }
  // 9.
  if ((key == "TInFunc_DetalizationEx" || key == "TInFunc_DetalizationSimple") &&
      IncomingDecls().IsActiveParam(*functional, 1) && connection.Activity() == 0)
    setActivity(1);
  // 10.
  if (changed || (route->TransportCount != 0) != transport) {
    // Only zero against nonzero is compared. A count of 3 with transport true is left alone when
    // nothing else changed, but becomes 1 when an earlier rule already set changed.
    changed = true;
    route->TransportCount = transport ? 1 : 0;
  }
}

// --- Sortings -------------------------------------------------------------------------------

std::vector<std::int32_t> TRelationOps::ListSortings(TType* type, std::int32_t ida) const {
  TAttr* base = SlotAttr(type, ida);
  if (!IsSortingBase(base)) RaiseError("атрибут не является базовым для сортировок");
  std::vector<std::int32_t> result;
  // Numbers start at 1 and may have holes, which SlotAttr turns into null. The result is therefore
  // in ascending order of attribute number.
  for (std::int32_t n = 1; n <= type->AttrCount(); ++n) {
    TAttr* attr = SlotAttr(type, n);
    if (!attr || attr->Deleted || !IsSortingAttr(attr)) continue;
    // A sorting whose relation is broken belongs to no base.
    TAttr* found = nullptr;
    try {
      found = BaseOfSorting(type, n);
    } catch (const plat::Exception&) {
      found = nullptr;
    }
    // Comparing pointers is enough, because both attributes are looked up in the same type.
    if (found == base) result.push_back(n);
  }
  return result;
}

// Copies the base's legal and taboo value types to each of its sortings, then repeats this in the
// child types with the same attribute number. A type where the attribute is no sorting base ends
// the descent for its whole branch.
void TRelationOps::SyncSortingValueTypes(TType* type, std::int32_t ida) {
  TAttr* base = SlotAttr(type, ida);
  if (!IsSortingBase(base)) return;
  for (std::int32_t n : ListSortings(type, ida)) {
    TAttrsRecState state = type->Attrs->StateByIDA(n);
    if (state != amrsBase && state != amrsRedefined) continue;  // follows its ancestor
    TAttr* sorting = type->Attrs->AttrByIDA(n);
    if (sorting->VTL_LEGAL.SameSet(base->VTL_LEGAL) && sorting->VTL_TABOO.SameSet(base->VTL_TABOO))
      continue;
    // The change is prepared on a separate record and handed over complete; the live attribute is
    // not edited directly, so the alteration sees the change.
    std::unique_ptr<TAttr> record = ReadAttrRecord(*sorting);
    record->VTL_LEGAL.Assign(base->VTL_LEGAL);
    record->VTL_TABOO.Assign(base->VTL_TABOO);
    FAlteration->ChangeAttrProps(type->IDT, n, *record);
  }
  TType* child = nullptr;
  while (type->NextChildType(child)) SyncSortingValueTypes(child, ida);
}

}  // namespace kr
