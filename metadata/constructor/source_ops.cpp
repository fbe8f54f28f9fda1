/*
 * Makes relations and connections through editable entities and saves them into the metadata,
 * opens the right entity for an existing source socket, and searches a type's sorting attributes.
 * Connections are built in layers: CloseOpenParameter works out a parameter number and flags,
 * CreateSourceFuncConnection fixes the activity and functional kind, and CreateConnection fills
 * and saves the entity. Creation needs an open alteration session, which CreateRelation and
 * CreateConnection check before they build anything. The sorting searches share one scan,
 * FirstSortingOf, and differ only in the test they hand to it.
 */
#include "metadata/constructor/source_ops.h"

#include <cstring>
#include <functional>
#include <vector>

#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/entities/relations.h"
#include "metadata/entities/source_connections.h"
#include "metadata/model/decl_type.h"
#include "storage/base/atom_value_base.h"

namespace kr {

namespace {

// The functional kind of a connection into a source functional.
constexpr std::uint8_t kSourceFuncKind = 4;

// Turns every unusable number into nil: a nil type, a number below 1, one the type does not have,
// or a hole in its attribute list. The tests run in this order so that AttrByIDA is asked only for
// a slot that is filled. Deleted is not tested here, which is why FirstSortingOf tests it itself.
TAttr* SourceLiveAttr(const TType* type, std::int32_t ida) {
  if (!type || ida <= 0 || !type->HasIDA(ida) || type->Attrs->IsHole(ida)) return nullptr;
  return type->Attrs->AttrByIDA(ida);
}

// Routes compared as the atom paths made of them are: one step per unit with its attribute and
// element, then the end attribute and element. Two nils are the same; a nil and a route are not.
bool SameAtomPath(const TMetaRoute* a, const TMetaRoute* b) {
  // With at least one nil, a == b holds only when both are nil, so the code below always has two
  // routes to read.
  if (!a || !b) return a == b;
  if (a->Path->Count() != b->Path->Count()) return false;
  // Path items are numbered from 1, so Count itself is the last index. Routes without units skip
  // the loop and are decided by their ends alone.
  for (int n = 1; n <= a->Path->Count(); ++n) {
    const TInterimMetaRouteUnit* x = a->Path->Item(n);
    const TInterimMetaRouteUnit* y = b->Path->Item(n);
    if (x->IDA != y->IDA || x->GetElement != y->GetElement) return false;
  }
  return a->Last->IDA == b->Last->IDA && a->Last->Element == b->Last->Element;
}

// The raw value of the atom path of a route: an 8-byte step {IDA u16, flag 0, 0, element u32}
// per unit (its attribute and get element), then one for the end (attribute, element).
std::vector<std::uint8_t> RouteAtomPathBytes(const TMetaRoute& route) {
  std::vector<std::uint8_t> raw;
  const auto addStep = [&raw](std::int32_t ida, std::int32_t element) {
    // Zeroed because the copies below fill only bytes 0 to 1 and 4 to 7; bytes 2 and 3 must stay 0
    // for equal steps to have equal bytes. On a little-endian machine attribute 258 with element 3
    // gives 02 01 00 00 03 00 00 00.
    std::uint8_t step[8] = {};
    const auto attr = static_cast<std::uint16_t>(ida);
    const auto elem = static_cast<std::uint32_t>(element);
    std::memcpy(step, &attr, 2);
    std::memcpy(step + 4, &elem, 4);
    raw.insert(raw.end(), step, step + 8);
  };
  // The end always adds a step of its own: two units give three steps, 24 bytes, and a route
  // without units still gives 8.
  for (int n = 1; n <= route.Path->Count(); ++n) addStep(route.Path->Item(n)->IDA, route.Path->Item(n)->GetElement);
  addStep(route.Last->IDA, route.Last->Element);
  return raw;
}

// A given atom path against the atom path of a sorting's route, by the atom values' equality.
// Two nils are the same; a nil and a path are not.
bool SameAtomPath(const TAtomValue* given, const TMetaRoute* route) {
  if (!given || !route) return !given && !route;
  const std::vector<std::uint8_t> raw = RouteAtomPathBytes(*route);
  // The route is turned into a value built with the given path's own class, so that IsEqual
  // compares two values of one kind instead of a value with raw bytes.
  const std::unique_ptr<TAtomValue> made = TAtomValue::CreateData(&given->ClassType(), raw.data(), raw.size());
  return given->IsEqual(*made);
}

// The first sorting attribute of the type (IDA order) over the base list that the test accepts.
// A sorting whose chain cannot be read matches nothing.
TAttr* FirstSortingOf(TMetaConstructor& constructor, TType* type, const TAttr* base,
                      const std::function<bool(const TSorting&)>& accepts) {
  if (!type || !base) return nullptr;
  // Attribute numbers start at 1 and AttrCount is included. Holes in that range come back from
  // SourceLiveAttr as nil and are passed over.
  for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
    TAttr* attr = SourceLiveAttr(type, ida);
    if (!attr || attr->Deleted || !TMetaConstructor::IsSortingAttr(attr)) continue;
    std::unique_ptr<TSorting> sorting;
    // The handler sits inside the loop so that one unreadable sorting costs only its own candidate
    // and the later attributes are still tried.
    try {
      sorting = std::make_unique<TSorting>(&constructor, true,
                                           std::make_unique<TAttrAddr>(type->IDT, ida));
    } catch (const plat::Exception&) {
      continue;
    }
    // Only the attribute number of the base is compared, not its type. A base with IDA 7 matches
    // any sorting here whose base address has IDA 7, so the base has to be one whose number
    // belongs with this type's sortings.
    if (!sorting->BaseAddr || sorting->BaseAddr->IDA != base->IDA) continue;
    // The scan stops at the first hit: if attributes 4 and 9 both pass the test, 4 is returned.
    if (accepts(*sorting)) return attr;
  }
  return nullptr;
}

}  // namespace

// --- Relations and connections --------------------------------------------------------------

std::unique_ptr<TRelation> TSourceOps::CreateRelation(
    bool keep, TType* classA, std::int32_t elementA, std::int32_t elementAttrA,
    std::int32_t elementB, std::int32_t elementAttrB, std::uint8_t multiplicity,
    std::uint8_t direction, std::uint8_t kind, std::string_view nameB, std::string_view nameA,
    TType* classB) {
  FAlteration->CheckOpen();
  if (!classA || !classB) RaiseError("классы отношения не заданы");
  // False with a nil address starts a new relation; the entities opened on existing metadata in
  // this code get true and an address instead.
  auto relation = std::make_unique<TRelation>(&FConstructor, false, nullptr);
  relation->NameOwn = nameA;
  relation->NameOther = nameB;
  relation->SetOwnClass(TTypeAddr::CreateForIDT(classA->IDT));
  relation->SetOtherClass(TTypeAddr::CreateForIDT(classB->IDT));
  relation->Kind = kind;
  relation->Direction = direction;
  relation->Multiplicity = multiplicity;
  // The attribute number decides whether an end is tied to an element. With elementAttrA 0 no
  // element address is set and elementA is ignored; the same goes for the B side.
  if (elementAttrA != 0)
    relation->SetElemOwn(std::make_unique<TElemAddr>(classA->IDT, elementAttrA, elementA));
  if (elementAttrB != 0)
    relation->SetElemOther(std::make_unique<TElemAddr>(classB->IDT, elementAttrB, elementB));

  TDeclaration* decl = FConstructor.GetDeclaration();
  if (kind == rkEmbedding && decl->IsNewEmbedding()) {
    // The embedded class (the one with the incoming end: B, or A, the own class, for direction
    // 1) needs its mount point before the relation is written.
    const std::int32_t embedded = direction != 0 ? classA->IDT : classB->IDT;
    // The lookup is repeated after a cache recalculation, so a mount point is created only when
    // both lookups miss. The cache is recalculated once more after the creation, so that the save
    // below works with a cache that takes in the new attribute.
    if (!FConstructor.MountPointAttr(embedded)) {
      FConstructor.RecalcCache(false);
      if (!FConstructor.MountPointAttr(embedded)) {
        FConstructor.CreateMountPoint(embedded);
        FConstructor.RecalcCache(false);
      }
    }
  }
  relation->Save();
  // The relation has been saved by now in either case. The keep flag only decides whether the
  // caller receives the entity or it is destroyed here.
  if (!keep) return nullptr;
  return relation;
}

// Passes keep as true because the end is read from the returned entity, which would otherwise be
// nil. That entity is a temporary destroyed on return; only the attribute pointer is passed on.
TAttr* TSourceOps::CreateRelationEnd(TType* classA, std::int32_t elementA,
                                     std::int32_t elementAttrA, std::int32_t elementB,
                                     std::int32_t elementAttrB, std::uint8_t multiplicity,
                                     std::uint8_t direction, std::uint8_t kind,
                                     std::string_view nameB, std::string_view nameA,
                                     TType* classB) {
  // The relation's own end lies in class A whatever the direction.
  return CreateRelation(true, classA, elementA, elementAttrA, elementB, elementAttrB, multiplicity,
                        direction, kind, nameB, nameA, classB)
      ->GetAttr();
}

// The connection starts at (idt, ida, element) and its route ends at (endIDA, endElement). Both
// pairs take the element before the attribute, and as all are plain integers, a swapped pair
// compiles without complaint.
TSocketPlace TSourceOps::CreateConnection(
    std::uint8_t activity, std::int32_t idt, std::uint8_t funcKind,
    std::unique_ptr<TMetaRoute> targetParamRoute, std::unique_ptr<TMetaRoute> sourceParamRoute,
    std::uint8_t outFlag, std::int32_t outFunc, std::int32_t endElement, std::int32_t endIDA,
    std::uint8_t arrayFlag, std::int32_t paramNo, std::int32_t element, std::int32_t ida) {
  FAlteration->CheckOpen();
  TConnection connection(&FConstructor, false, nullptr);
  // TElemAddr wants the attribute before the element, the reverse of this method's own parameter
  // order.
  connection.SetElemAddr(std::make_unique<TElemAddr>(idt, ida, element));
  connection.FuncKind = funcKind;
  connection.ParamNo = paramNo;
  connection.WholeArray = arrayFlag;
  connection.Activity = activity;
  connection.SetRoute(std::make_unique<TMetaRoute>(endIDA, outFlag, outFunc, endElement));
  connection.SetTargetParamRoute(std::move(targetParamRoute));
  connection.SetSourceParamRoute(std::move(sourceParamRoute));
  connection.Save();
  // The start socket is read only after Save, and its three numbers are copied out because the
  // connection entity is local and ends with this call.
  return TSocketPlace{connection.StartSocket->IDT, connection.StartSocket->IDA,
                      connection.StartSocket->IDS};
}

// Fixes activity 2, the source functional kind, no parameter routes and outFunc 0. With paramNo 7,
// idt 12, ida 3 and endIDA 5, the saved connection starts at attribute 3 of type 12, leads to
// attribute 5 and carries ParamNo 7.
TSocketPlace TSourceOps::CreateSourceFuncConnection(std::int32_t paramNo, std::int32_t idt,
                                                    std::uint8_t outFlag, std::uint8_t arrayFlag,
                                                    std::int32_t endElement, std::int32_t endIDA,
                                                    std::int32_t element, std::int32_t ida) {
  return CreateConnection(2, idt, kSourceFuncKind, nullptr, nullptr, outFlag, 0, endElement, endIDA,
                          arrayFlag, paramNo, element, ida);
}

TSocketPlace TSourceOps::CloseOpenParameter(const TAttrAddr& parameter, std::int32_t idt,
                                            bool single, bool wholeArray,
                                            std::int32_t chosenElement, std::int32_t chosenIDA,
                                            std::int32_t element, std::int32_t ida) {
  TDeclaration* decl = FConstructor.GetDeclaration();
  if (!decl) RaiseError("нет метаданных");
  const TAttr* open = parameter.ResolveAttr(*decl);
  // An open parameter is recognised by Store 4. Anything else is refused here, before a connection
  // is built.
  if (!open || open->Deleted || open->Store != 4)
    RaiseError("атрибут не является открытым параметром");
  // The chosen attribute's whole array is read only when it is not read as one value.
  const TType* type = decl->TypeByIDT(idt);
  // An unknown type or attribute raises nothing at this point; it leaves chosen nil, and the flag
  // below becomes 0.
  const TAttr* chosen = type ? type->AttrByIDAOrNil(chosenIDA) : nullptr;
  // An array attribute chosen with element 0 and single false gives 1. With element 3 one item is
  // meant, so the flag is 0, as it is for an attribute that is not an array.
  const std::uint8_t outFlag =
      !single && chosen && chosen->IsArray() && chosenElement == 0 ? 1 : 0;
  // The parameter is passed on by its UID, not its IDA. The wholeArray flag is separate from
  // outFlag: it travels as arrayFlag and ends up in WholeArray.
  return CreateSourceFuncConnection(static_cast<std::int32_t>(open->UID), idt, outFlag,
                                    wholeArray ? 1 : 0, chosenElement, chosenIDA, element, ida);
}

// --- Sources of sockets ---------------------------------------------------------------------

std::unique_ptr<TCustomSource> TSourceOps::SourceEntityFor(const TSocketAddr& address) {
  TDeclaration* decl = FConstructor.GetDeclaration();
  if (!decl) RaiseError("нет метаданных");
  TSocket* socket = address.ResolveSocket(*decl);
  if (!socket || socket->Deleted) RaiseError("сокет не найден");
  if (!IsSourceSocket(socket)) RaiseError("сокет не является сокетом источника");
  // The entity takes ownership of its address, so the caller's address is copied and the copy is
  // moved into whichever entity is made below.
  std::unique_ptr<TSocketAddr> start = TSocketAddr::Copy(address);
  switch (socket->Kind) {
    case skConstant:
      return std::make_unique<edit::TSourceFunc>(&FConstructor, true, std::move(start));
    case skMain: {
      // Groupings and direct sources feed their own parameters of the direct functional.
      TAttr* attr = address.ResolveAttr(*decl);
      // The functional is fetched only for a resolved attribute and a kind up to fkLimit.
      // Otherwise fed stays nil, and the socket is treated as an ordinary connection.
      TFunctional* fed = attr && socket->FuncKind <= fkLimit ? attr->GetInFunc(socket->FuncKind)
                                                             : nullptr;
      const bool direct = fed && FunctionalKey(fed) == kKeyInFuncDirect;
      // Only the pair of direct functional and parameter number selects a special entity: 5 gives
      // a grouping, 2 a direct source. The same numbers on another functional give a TConnection.
      if (direct && socket->ParamNo == 5)
        return std::make_unique<TGrouping>(&FConstructor, true, std::move(start));
      if (direct && socket->ParamNo == 2)
        return std::make_unique<TDirect>(&FConstructor, true, std::move(start));
      return std::make_unique<TConnection>(&FConstructor, true, std::move(start));
    }
    default:
      RaiseCaseOutOfRangeProc("AKind");
  }
}

// A socket that is missing, deleted or not a source raises inside SourceEntityFor, before any
// deletion starts.
void TSourceOps::DeleteSource(const TSocketAddr& address) { SourceEntityFor(address)->Delete(); }

TSocketObjects TSourceOps::SourceEndObjects(std::int32_t idt, std::int32_t ida,
                                            std::int32_t ids) const {
  TSocketObjects objects;
  const TSocketPlace end = FConstructor.SourceEnd(idt, ida, ids);
  objects.Socket = FAlteration->SocketByIDs(end.IDT, end.IDA, end.IDS);
  // Type and Attr are filled in only when the end socket exists, so callers have to test Socket
  // before they use the other two.
  if (objects.Socket) {
    objects.Type = TypeOf(end.IDT);
    objects.Attr = objects.Type->Attrs->AttrByIDA(end.IDA);
  }
  return objects;
}

std::unique_ptr<TVSocket> TSourceOps::SourceSocketEntity(const TTypeAddr& typeAddr,
                                                         std::int32_t ida, std::int32_t ids) {
  TDeclaration* decl = FConstructor.GetDeclaration();
  if (!decl) RaiseError("нет метаданных");
  TType* type = typeAddr.ResolveType(*decl);
  if (!type) RaiseErrorFmt("тип не найден: %d", {typeAddr.IDT});
  const TSocketPlace end = FConstructor.SourceEnd(type->IDT, ida, ids);
  // Checked before the entity is made, so a chain that ends nowhere raises here, whereas
  // SourceEndObjects returns a result without a socket.
  if (!FAlteration->SocketByIDs(end.IDT, end.IDA, end.IDS)) RaiseError("сокет не найден");
  return std::make_unique<TVSocket>(&FConstructor, true,
                                    std::make_unique<TSocketAddr>(end.IDT, end.IDA, end.IDS));
}

bool TSourceOps::MatchesEmbedPath(TType* type, std::int32_t ida, const TEmbedPath* path,
                                  std::int32_t ids) const {
  return FAlteration->ChainMatchesEmbedPath(type, ida, ids, path);
}

// --- Sortings -------------------------------------------------------------------------------

std::int32_t TSourceOps::SortingBaseID(TType* type, std::int32_t ida, std::int32_t& element) {
  // Cleared first so that each early return, and the base list case below, leaves a defined 0 in
  // the output.
  element = 0;
  TAttr* attr = SourceLiveAttr(type, ida);
  if (!TMetaConstructor::IsReferenceAttr(attr) || !attr->IsList() || !attr->KeyType) return 0;
  if (TMetaConstructor::IsSortingAttr(attr)) {
    TSorting sorting(&FConstructor, true, std::make_unique<TAttrAddr>(type->IDT, ida));
    // A sorting may have only a filter; without a key route there is no key attribute to report.
    if (!sorting.KeyRoute) return 0;
    // The key is the end of the route, not its first step: a route through attribute 3 ending at
    // attribute 8, element 2 returns 8 and sets element to 2.
    element = sorting.KeyRoute->Last->Element;
    return sorting.KeyRoute->Last->IDA;
  }
  // A base list has no key route, so the name attribute of its value type is reported, or 0 when
  // it has no value type. A keyed reference list that is neither a sorting nor a base raises
  // below.
  if (TMetaConstructor::IsSortingBase(attr))
    return attr->AType ? TDeclEntity::GetID(attr->AType->NameAttr) : 0;
  RaiseError("isSortingAttr(Attr)");
}

TAttr* TSourceOps::FindSorting(TType* type, const TAttr* base, const TAttr* filterAttr,
                               const TAttr* keyAttr) {
  // With both nil the test would look for a sorting that has neither key nor filter, so such a
  // request is refused.
  if (!keyAttr && !filterAttr) RaiseError("(KeyAttr = nil) and (FilterAttr = nil)");
  // Key and filter compare by IDA; none counts as 0.
  const std::int32_t key = TDeclEntity::GetID(keyAttr);
  const std::int32_t filter = TDeclEntity::GetID(filterAttr);
  return FirstSortingOf(FConstructor, type, base, [&](const TSorting& sorting) {
    TAttr* sortingKey = nullptr;
    TAttr* sortingFilter = nullptr;
    sorting.TargetType(&sortingKey);
    sorting.FilterTarget(&sortingFilter);
    // Both numbers must agree, so a missing part has to be missing on both sides. A request for
    // key 6 without a filter compares 6 and 0 and passes over a sorting with key 6 and filter 4.
    return TDeclEntity::GetID(sortingKey) == key && TDeclEntity::GetID(sortingFilter) == filter;
  });
}

// Stricter than FindSorting, which compares attribute numbers only: here the units on the way and
// the elements must agree as well.
TAttr* TSourceOps::FindSortingByPaths(TType* type, const TAttr* base, const TMetaRoute* filterPath,
                                      const TMetaRoute* keyPath) {
  if (!keyPath && !filterPath) RaiseError("(KeyPath = nil) and (FilterPath = nil)");
  return FirstSortingOf(FConstructor, type, base, [&](const TSorting& sorting) {
    return SameAtomPath(keyPath, sorting.KeyRoute.get()) &&
           SameAtomPath(filterPath, sorting.FilterRoute.get());
  });
}

TAttr* TSourceOps::FindSortingByPaths(TType* type, const TAttr* base, const TAtomValue* filterPath,
                                      const TAtomValue* keyPath) {
  if (!keyPath && !filterPath) RaiseError("(KeyPath = nil) and (FilterPath = nil)");
  return FirstSortingOf(FConstructor, type, base, [&](const TSorting& sorting) {
    // Each route of the sorting is converted to a value for the comparison, and a nil path matches
    // only a sorting that lacks that route.
    return SameAtomPath(keyPath, sorting.KeyRoute.get()) &&
           SameAtomPath(filterPath, sorting.FilterRoute.get());
  });
}

}  // namespace kr
