/*
 * Creates, loads, checks, changes and deletes a relation between two classes, which is stored as a
 * pair of opposite attributes plus the connection that feeds one from the other. LoadFromMeta
 * unpacks the own attribute's link word into plain fields, and WriteToMeta puts those fields back.
 * For a new relation WriteToMeta has MakeEnd build both ends, then SaveConnection join them, then
 * SaveSettingsLink add an initialising link where it applies, all in one conglomerate. Direction 0
 * means the own end is the first one, otherwise it is the second. The condition is an attribute of
 * the first class and rides on the connection feeding the second end.
 */
#include "metadata/entities/relations.h"

#include "foundation/base/errors.h"
#include "metadata/model/decl_type.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/source_connections.h"
#include "metadata/entities/virtual_meta_funcs.h"

namespace kr {

namespace {

// Answers nil for a nil type, an IDA of 0 or less, an unknown IDA or a hole, so callers can pass a
// ConditionAttr of 0 or a slot that may be empty without checking first.
TAttr* RelationLiveAttr(const TType* type, std::int32_t ida) {
  if (!type || ida <= 0 || !type->HasIDA(ida) || type->Attrs->IsHole(ida)) return nullptr;
  return type->Attrs->AttrByIDA(ida);
}

// The class's superobject link: its attribute 4 when that refers to the superclass. A class made
// straight under the class root has none; its slot 4 holds an attribute of its own.
TAttr* SuperObjectLink(const TType* type) {
  TAttr* attr = RelationLiveAttr(type, IDA_SUPEROBJECT);
  return attr && attr->RefersToSuperclass() ? attr : nullptr;
}

bool IsAnyOf(std::uint8_t kind, std::initializer_list<std::uint8_t> kinds) {
  for (std::uint8_t k : kinds)
    if (k == kind) return true;
  return false;
}

// The attribute the relation's connections join through: the fed end's target socket leads, two
// get hops down, to the final socket on SELF; its second chain carries the condition.
TSocket* FinalSocketOf(TSocket* target) {
  TSocket* socket = target;
  // Follows get links until a socket has none. The limit of 256 hops makes the loop end even on a
  // circular chain; a nil target gives nil.
  for (int n = 0; socket && socket->GetS && n < 256; ++n) socket = socket->GetS;
  return socket;
}

}  // namespace

// Column 0 is the first end, column 1 the second, and a nonzero direction counts as 1. An
// embedding thus has an array on its first end and a single reference on its second. Row 0 only
// keeps the kinds usable as indexes; the range check never lets it be read.
std::uint8_t RelationEndPhysic(std::uint8_t kind, std::uint8_t direction) {
  static constexpr std::uint8_t kTable[10][2] = {
      {0, 0},
      {PhysSingleRef, PhysOuterListRef},     // rkSingle
      {PhysArray, PhysSingleRef},            // rkEmbedding
      {PhysSingleRef, PhysSingleRef},        // rkAccordance
      {PhysSingleRef, PhysSingleRef},        // rkChain
      {PhysOuterListRef, PhysOuterListRef},  // rkChaotic
      {PhysArrayRef, PhysOuterListRef},      // rkEnumeration
      {PhysSingleRef, PhysOuterListRef},     // rkInternal
      {PhysArrayRef, PhysOuterListRef},      // rkTransfer
      {PhysOuterListRef, PhysSingleRef},     // rkSingleInv
  };
  if (kind < 1 || kind > 9) RaiseCaseOutOfRangeProc("Kind");
  return kTable[kind][direction == 0 ? 0 : 1];
}

// The multiplicity sizes only the first end, and only for three kinds. With multiplicity 5 an
// enumeration gives 5 for direction 0 and 1 for direction 1, while an embedding gives 5 and 0.
std::int32_t RelationEndElementCount(std::uint8_t kind, std::uint8_t direction,
                                     std::int32_t multiplicity) {
  if (kind < 1 || kind > 9) RaiseCaseOutOfRangeProc("Kind");
  switch (kind) {
    case rkEmbedding:
      return direction == 0 ? multiplicity : 0;
    case rkEnumeration:
    case rkTransfer:
      return direction == 0 ? multiplicity : 1;
    case rkChaotic:
      return 1;
    default:
      return 0;
  }
}

TRelation::TRelation(TMetaConstructor* constructor, bool load, std::unique_ptr<TAttrAddr> attrAddr)
    : TVirtualMeta(constructor, attrAddr == nullptr), AttrAddr(std::move(attrAddr)) {
  if (load && !IsNew) Reload();
}

TType* TRelation::ResolveClass(const TTypeAddr* address) const {
  return address ? address->ResolveType(Declaration()) : nullptr;
}

// Resolved from the address on each call rather than kept as a pointer, because an alteration may
// replace the attribute object.
TAttr* TRelation::GetAttr() const {
  return AttrAddr ? AttrAddr->ResolveAttr(Declaration()) : nullptr;
}

TAttr* TRelation::GetOppositeAttr() const {
  return AttrAddr ? OppositeAttrOf(AttrAddr->ResolveType(Declaration()), AttrAddr->IDA) : nullptr;
}

TType* TRelation::AttrDeclaredType() const {
  TAttr* attr = GetAttr();
  return attr ? attr->AType : nullptr;
}

TAttr* TRelation::ConditionAttrObj() const {
  return RelationLiveAttr(ResolveClass(FirstClass()), ConditionAttr);
}

void TRelation::LoadFromMeta() {
  TAttr* attr = GetAttr();
  if (!attr) RaiseError("атрибут отношения не найден");
  // The opposite may be nil. The other name then stays empty, and with Direction 0 no condition is
  // looked for, because the second end is that opposite.
  TAttr* opposite = GetOppositeAttr();
  NameOwn = attr->Name;
  NameOther = opposite ? opposite->Name : std::string();
  OwnClass = TTypeAddr::Clone(*AttrAddr);
  // The other class is simply the declared type of the own attribute.
  OtherClass = TTypeAddr::CreateForIDT(TDeclEntity::GetID(attr->AType));
  Kind = LinkRelKind(attr->X1);
  Direction = LinkDirection(attr->X1);
  Multiplicity = LinkMultiplicity(attr->X1);
  ConditionAttr = 0;
  // The condition rides on the fourth route of the connection that feeds the second end.
  TType* ownType = AttrAddr->ResolveType(Declaration());
  TType* secondType = Direction == 0 ? attr->AType : ownType;
  TAttr* second = Direction == 0 ? opposite : attr;
  if (secondType && second)
    if (TSocket* final = FinalSocketOf(RelationSocketOf(secondType, second->IDA)))
      if (final->SetCtxA) ConditionAttr = final->SetCtxA->IDA;
}

void TRelation::Validate() {
  const TSysLog& log = MetaConstructorLog();
  TType* first = ResolveClass(FirstClass());
  if (!IsNew) {
    TAttr* attr = GetAttr();
    if (!attr) RaiseError("атрибут отношения не найден");
    std::uint8_t oldKind = LinkRelKind(attr->X1);
    if (Kind != oldKind) {
      // The one permitted change of kind is between rkSingle and rkInternal, and only when the
      // attribute's declared type is its own class, that is, when the class is related to itself.
      // It is logged as a warning.
      bool convertible = IsAnyOf(Kind, {rkSingle, rkInternal}) &&
                         IsAnyOf(oldKind, {rkSingle, rkInternal}) &&
                         TDeclEntity::GetID(attr->AType) == TTypeAddr::GetIDT(OwnClass.get());
      if (!convertible) RaiseError("запрещено менять вид отношения");
      log.Write("Внимание! Изменение типа отношения.");
    }
    if (Direction != LinkDirection(attr->X1)) RaiseError("запрещено менять направление отношения");
    // Only the low byte is compared, the same part that MakeEnd and the update in WriteToMeta pass
    // to SetMultiplicity.
    if ((Multiplicity & 0xFF) != LinkMultiplicity(attr->X1) &&
        !IsAnyOf(Kind, {rkEmbedding, rkEnumeration}))
      RaiseError("кратность отношения можно менять только для перечисления и вложения");
  } else if (Kind == rkInternal && first) {
    TAttr* other = nullptr;
    // Looks for an unsorted internal relation whose first end is already on this class. Finding
    // one only logs a warning, once; a second object hierarchy is allowed.
    while (first->NextAttr(other))
      if (LinkRelKind(other->X1) == rkInternal && LinkDirection(other->X1) == 0 &&
          !LinkIsSorting(other->X1)) {
        log.Write("Будет создано второе отношение объектной иерархии");
        break;
      }
  }
  if (ConditionAttr != 0) {
    TAttr* condition = ConditionAttrObj();
    TDeclaration& decl = Declaration();
    TType* logic = decl.Types->HasIDT(4) ? decl.TypeByIDT(4) : nullptr;
    // The condition must be a live attribute of the first class, single, with a declared type
    // descending from the type with IDT 4.
    if (!condition || !condition->IsSingle() || !condition->AType || !condition->AType->ISA(logic))
      RaiseError("Условие к ссылке должно быть логическим атрибутом с унитарным элементом");
  }
}

// Makes the end that lies in owner and refers to other. It is saved before it is returned, since
// WriteToMeta at once asks both ends for their attributes.
std::unique_ptr<TVAttr> TRelation::MakeEnd(TType* owner, TType* other, const std::string& name,
                                           std::uint8_t direction, const TElemAddr* element) {
  TDeclaration& decl = Declaration();
  // With new embedding the second end is not created: the class's existing mount point serves
  // instead, and the name and element arguments are not used. A class without a mount point raises
  // an error.
  if (direction == 1 && decl.IsNewEmbedding() && Kind == rkEmbedding) {
    TAttr* mount = Constructor->MountPointAttr(owner->IDT);
    if (!mount) RaiseErrorFmt("В классе [%s] нет точки подключения", {owner->Name});
    return std::make_unique<TVAttr>(Constructor, true,
                                    std::make_unique<TAttrAddr>(owner->IDT, mount->IDA));
  }
  auto end = TVAttr::CreateNew(Constructor, false, 0, other->IDT,
                               RelationEndPhysic(Kind, direction), name,
                               TTypeAddr::CreateForIDT(owner->IDT));
  end->SetMultiplicity(static_cast<std::uint8_t>(Multiplicity));
  end->SetRelationKind(Kind);
  end->SetDirection(direction);
  end->SetRole(lrRelationEnd);
  end->Props->ElementCount = RelationEndElementCount(Kind, direction, Multiplicity & 0xFF);
  bool isList = IsListPhys(end->Props->Physic);
  // A list end ordered by an element takes its key type from that attribute's declared type; an
  // interval attribute makes the key complex.
  if (isList && element)
    if (TAttr* key = element->ResolveAttr(decl)) {
      end->Props->KeyType = TTypeAddr::CreateForIDT(TDeclEntity::GetID(key->AType));
      end->Props->KeyComplex = key->IsInterval() ? 1 : 0;
    }
  // SaveConnection reads this key back to choose the parameter number: 7 for the direct
  // functional, 1 for the others. A change here must be matched there.
  end->Props->CalcFunc->Key = std::string(isList                ? DefaultIncomingKey(true)
                                          : Kind == rkEmbedding ? DefaultIncomingKey(false)
                                                                : kKeyInFuncDirect);
  end->SetTriggerDefaults();
  end->Props->LateFill = Kind == rkAccordance && direction == 0 ? 1 : 0;
  end->Save();
  return end;
}

// Feeds attribute e of class c from class k, where f is the attribute leading back. The route
// starts at the object itself and takes one step through e, with f as its way back.
void TRelation::SaveConnection(TType* c, TAttr* e, TType* k, TAttr* f, const TElemAddr* element,
                               std::int32_t condition) {
  TConnection connection(Constructor, false, nullptr);
  connection.SetElemAddr(std::make_unique<TElemAddr>(c->IDT, e->IDA, 0));
  connection.FuncKind = fkCalc;
  connection.ParamNo = FunctionalKey(e->CalcFunc.get()) == kKeyInFuncDirect ? 7 : 1;
  connection.TargetOption7 = IsAnyOf(Kind, {rkAccordance, rkChain, rkChaotic}) ? 1 : 0;
  connection.Activity = 0;
  auto route = std::make_unique<TMetaRoute>(IDA_SELF, 0, OutFuncIndexOf(kKeyOutFuncKeyLocker), 0);
  std::uint8_t backArray = IsAnyOf(Kind, {rkEmbedding, rkChaotic, rkEnumeration, rkTransfer}) ? 1 : 0;
  // K reached through a mount point (declared type the class root): the step's get type names
  // the class, and so does its set type, for the way back F lies in K.
  std::int32_t stepType = e->AType != k ? k->IDT : 0;
  route->Path->AddStep(e->IDA, backArray, stepType, 0, 0, stepType, 0)->BackIDA = f->IDA;
  connection.SetRoute(std::move(route));
  // An element IDA of 0 means no ordering element, so no source parameter route is set.
  if (element && element->IDA != 0)
    connection.SetSourceParamRoute(
        std::make_unique<TMetaRoute>(element->IDA, 0, 0, element->Element));
  if (condition != 0) connection.SetExtraRoute(std::make_unique<TMetaRoute>(condition, 0, 0, 0));
  connection.Save();
}

void TRelation::SaveSettingsLink(TType* first, TType* second, TAttr* end) {
  // Classes to which the settings link does not apply are passed over without an error; only a
  // list end is refused, by the check further down.
  if (!Constructor->IsFreeUserType(second) || first->IsSuperclass()) return;
  // The link runs through both classes' superobject links: without them there is no settings
  // object to take the reference from, and slot 4 must not be read as one.
  if (!SuperObjectLink(second) || !SuperObjectLink(first)) return;
  if (end->IsList()) RaiseError("попытка построения неунитарного отношения с настройкой");
  TVAttr attr(Constructor, true, std::make_unique<TAttrAddr>(first->IDT, end->IDA));
  // The initialising functional is set, stripped of old parameters and saved first, because the
  // fkInit connection below addresses it on the stored attribute.
  attr.Props->InitFunc->Key = std::string(DefaultIncomingKey(false));
  attr.Props->InitFunc->Clear();
  attr.Save();
  TType* superclass = nullptr;
  TAttr* link = OppositeAttrOf(second, IDA_SUPEROBJECT, &superclass);
  TAttr* superLink = SuperObjectLink(first);
  if (!link || !superLink) RaiseError("Оппозитный атрибут не получен");
  TConnection connection(Constructor, false, nullptr);
  connection.SetElemAddr(std::make_unique<TElemAddr>(first->IDT, end->IDA, 0));
  connection.FuncKind = fkInit;
  connection.ParamNo = 1;
  connection.Activity = 1;
  // Goes from the second class through the opposite of its superobject link, then through
  // IDA_SUPEROBJECT.
  auto route = std::make_unique<TMetaRoute>(link->IDA, 0, 0, 0);
  route->Path->AddStep(IDA_SUPEROBJECT, 0, 0, 0, 0, 0, 0);
  route->TransportCount = 1;
  connection.SetRoute(std::move(route));
  connection.Save();
}

void TRelation::WriteToMeta() {
  if (Kind == 0 || Kind > 9) RaiseError("Тип отношения не распознан");
  // Most kinds have a fixed multiplicity, so the caller's value is overwritten: 1 for these six, 2
  // for a transfer. Only embedding and enumeration keep what was given.
  if (IsAnyOf(Kind, {rkSingle, rkAccordance, rkChain, rkChaotic, rkInternal, rkSingleInv}))
    Multiplicity = 1;
  else if (Kind == rkTransfer)
    Multiplicity = 2;
  TDeclaration& decl = Declaration();
  TMetaStructAlteration& alt = Alteration();
  if (!IsNew) {
    TType* ownType = AttrAddr->ResolveType(decl);
    TAttr* attr = GetAttr();
    TAttr* opposite = GetOppositeAttr();
    if (!ownType || !attr) RaiseError("атрибут отношения не найден");
    // Edits one end in place. An empty name keeps the stored one, and the element count follows
    // the end's own stored direction, so the same call serves both ends.
    auto update = [&](TType* type, TAttr* end, const std::string& name) {
      TVAttr entity(Constructor, true, std::make_unique<TAttrAddr>(type->IDT, end->IDA));
      if (!name.empty()) entity.Props->Name = name;
      entity.SetRelationKind(Kind);
      entity.SetMultiplicity(static_cast<std::uint8_t>(Multiplicity));
      entity.Props->ElementCount = RelationEndElementCount(Kind, entity.Direction(), Multiplicity);
      entity.Save();
    };
    update(ownType, attr, NameOwn);
    // A mount point is left untouched, so NameOther, the kind and the multiplicity are not written
    // to it.
    if (opposite && !opposite->HasOption(aoMountPoint)) update(attr->AType, opposite, NameOther);
    // The connection of the second end, with the condition on its fourth route.
    TType* secondType = Direction == 0 ? attr->AType : ownType;
    TAttr* second = Direction == 0 ? opposite : GetAttr();
    TSocket* socket = second ? RelationSocketOf(secondType, second->IDA) : nullptr;
    // The condition is rewritten only where the second end has a main incoming socket.
    if (socket && socket->IsMain() && socket->IsIn()) {
      TConnection connection(Constructor, true,
                             std::make_unique<TSocketAddr>(secondType->IDT, second->IDA, socket->IDS));
      connection.SetExtraRoute(ConditionAttr ? std::make_unique<TMetaRoute>(ConditionAttr, 0, 0, 0)
                                             : nullptr);
      connection.Save();
    }
    return;
  }
  TType* first = ResolveClass(FirstClass());
  TType* second = ResolveClass(SecondClass());
  if (!first || !second) RaiseError("классы отношения не заданы");
  // The conglomerate must be closed on both paths, so the handler ends it before passing the error
  // on.
  alt.BeginConglomerate(0);
  try {
    // The first end is the outgoing one (direction byte 0), the second the incoming one
    // (direction byte 1) that the connection feeds; the own end's byte is thus Direction.
    std::unique_ptr<TVAttr> firstEnd = MakeEnd(first, second, FirstName(), 0, FirstElem());
    // Both ends must exist before any connection is saved, because each connection names the
    // attributes of both.
    std::unique_ptr<TVAttr> secondEnd = MakeEnd(second, first, SecondName(), 1, SecondElem());
    TAttr* firstAttr = firstEnd->GetAttr();
    TAttr* secondAttr = secondEnd->GetAttr();
    SaveConnection(second, secondAttr, first, firstAttr, SecondElem(), ConditionAttr);
    // These three kinds are fed both ways. The reverse connection carries no condition, as that
    // belongs to the second end's connection alone.
    if (IsAnyOf(Kind, {rkAccordance, rkChain, rkChaotic}))
      SaveConnection(first, firstEnd->GetAttr(), second, secondEnd->GetAttr(), FirstElem(), 0);
    const TVAttr& own = Direction == 0 ? *firstEnd : *secondEnd;
    AttrAddr = std::make_unique<TAttrAddr>(own.Addr->IDT, own.Addr->IDA);
    SaveSettingsLink(first, second, firstEnd->GetAttr());
  } catch (...) {
    alt.EndConglomerate();
    throw;
  }
  alt.EndConglomerate();
}

// Only the own end is handed to the alteration for deletion; an address that no longer resolves
// raises an error.
void TRelation::DeleteFromMeta() {
  TType* type = AttrAddr ? AttrAddr->ResolveType(Declaration()) : nullptr;
  if (!type || !GetAttr()) RaiseError("атрибут отношения не найден");
  Alteration().DeleteAttr(type, AttrAddr->IDA);
}

void TRelation::AfterWrite() {
  TAttr* attr = GetAttr();
  if (!attr) return;
  TType* ownType = AttrAddr->ResolveType(Declaration());
  // Sets the class's name attribute again to the one it already has; a class without a primary
  // attribute is skipped.
  auto renameClass = [&](TType* type) {
    if (type && type->PrimaryAttr) Constructor->SetClassNameAttr(type, type->PrimaryAttr->IDA);
  };
  // The class renewed is the one whose objects the list holds: the declared type for the own end,
  // the own class for the opposite end.
  if (attr->IsList()) renameClass(attr->AType);
  TAttr* opposite = GetOppositeAttr();
  if (opposite && opposite->IsList()) renameClass(ownType);
}

}  // namespace kr
