/*
 * Implements the editing objects for types, attributes, sockets and roles. Each pairs an address
 * in the declaration with a detached property record: loading fills the record from the entity,
 * and writing passes it to the constructor or its alteration. An entity without an address is new,
 * and its first write gives it one. Validation both refuses and corrects the record, so it has to
 * come before the write; for a type it also notes the old name attribute, which the step after the
 * write compares. The system-building mode, shared by the whole process, relaxes some of these
 * checks for one declaration.
 */
#include "metadata/entities/edit_entities.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/virtual_meta_funcs.h"

namespace kr {

// --- System-building mode -------------------------------------------------------------------

namespace {

std::mutex gBuildingMutex;
// A multiset, because scopes on one declaration may overlap: two scopes give two entries, and the
// mode lasts until both are gone.
std::multiset<const TDeclaration*>& BuildingSet() {
  static std::multiset<const TDeclaration*> set;
  return set;
}

// Gives nil for 0, for a number the type lacks and for a hole, so an unset reference can be passed
// straight in. An attribute marked Deleted still comes back; a caller that minds tests the flag
// itself.
TAttr* LiveAttrOf(const TType* type, std::int32_t ida) {
  if (!type || ida <= 0 || !type->HasIDA(ida) || type->Attrs->IsHole(ida)) return nullptr;
  return type->Attrs->AttrByIDA(ida);
}

TType* TypeOrNil(const TDeclaration& decl, std::int32_t idt) {
  return decl.Types->HasIDT(idt) ? decl.TypeByIDT(idt) : nullptr;
}

// The functional a binding record gives, owned by the holder when it is a new object.
struct TBoundFunc {
  TFunctional* Ptr = nullptr;
  std::unique_ptr<TFunctional> Owned;
};
// MakeFunctional may hand back current itself. That one belongs to the attribute and must stay out
// of Owned, or it would be destroyed with the result while the attribute still holds it.
TBoundFunc BindingOf(const TFuncProps& record, TFunctional* current) {
  TBoundFunc result;
  result.Ptr = record.MakeFunctional(current, flkIncoming);
  if (result.Ptr && result.Ptr != current) result.Owned.reset(result.Ptr);
  return result;
}

}  // namespace

// The declaration is matched by address, not by content, and the set is shared by all threads:
// while a scope is open, each thread sees the mode for that object, and a copy of the declaration
// does not have it.
bool InSystemBuilding(const TDeclaration& declaration) {
  std::lock_guard<std::mutex> lock(gBuildingMutex);
  return BuildingSet().count(&declaration) != 0;
}

TSystemBuildingScope::TSystemBuildingScope(const TDeclaration& declaration)
    : FDeclaration(&declaration) {
  std::lock_guard<std::mutex> lock(gBuildingMutex);
  BuildingSet().insert(FDeclaration);
}

TSystemBuildingScope::~TSystemBuildingScope() {
  std::lock_guard<std::mutex> lock(gBuildingMutex);
  // Erasing through the iterator removes one entry. Erasing by value would remove every equal
  // entry and end the mode for an outer scope too.
  auto it = BuildingSet().find(FDeclaration);
  if (it != BuildingSet().end()) BuildingSet().erase(it);
}

// --- Trigger table and exactness ------------------------------------------------------------

namespace {

// Bit n of Mask says that trigger value n is allowed; Default is the value to start from. For kind
// 1, trigger 0, direction 0 the mask 59 (binary 111011) allows 0, 1, 3, 4 and 5 but not 2, and the
// default is 5.
struct TTriggerCell {
  std::uint8_t Mask, Default;
};
// [kind][trigger][direction]
constexpr TTriggerCell kTriggers[10][3][2] = {
    {{{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}},
    {{{59, 5}, {31, 3}}, {{15, 2}, {15, 2}}, {{6, 2}, {6, 2}}},
    {{{6, 2}, {7, 0}}, {{8, 3}, {9, 0}}, {{6, 2}, {2, 1}}},
    {{{63, 5}, {63, 3}}, {{11, 3}, {15, 3}}, {{2, 1}, {6, 2}}},
    {{{63, 4}, {63, 4}}, {{15, 2}, {15, 2}}, {{6, 2}, {6, 2}}},
    {{{63, 5}, {63, 5}}, {{15, 2}, {15, 2}}, {{6, 2}, {6, 2}}},
    {{{59, 5}, {31, 3}}, {{15, 2}, {15, 2}}, {{6, 2}, {6, 2}}},
    {{{59, 5}, {31, 2}}, {{15, 2}, {15, 3}}, {{6, 2}, {6, 2}}},
    {{{59, 5}, {31, 3}}, {{15, 2}, {15, 2}}, {{6, 2}, {6, 2}}},
    {{{9, 0}, {9, 0}}, {{1, 0}, {1, 0}}, {{1, 0}, {1, 0}}},
};

// Triggers are numbered 0 for DelTrigger, 1 for RstrDelTrgr and 2 for RstrLackTrgr. Nil for
// indexes outside the table, which the two functions below turn into 0; a mask of 0 allows no
// value at all.
const TTriggerCell* TriggerCell(std::uint8_t kind, std::uint8_t direction, int trigger) {
  if (kind > 9 || direction > 1 || trigger < 0 || trigger > 2) return nullptr;
  return &kTriggers[kind][trigger][direction];
}

}  // namespace

std::uint8_t TriggerMask(std::uint8_t kind, std::uint8_t direction, int trigger) {
  const TTriggerCell* cell = TriggerCell(kind, direction, trigger);
  return cell ? cell->Mask : 0;
}

std::uint8_t TriggerDefault(std::uint8_t kind, std::uint8_t direction, int trigger) {
  const TTriggerCell* cell = TriggerCell(kind, direction, trigger);
  return cell ? cell->Default : 0;
}

// Returns the message, or an empty string when the value fits or no rule applies (nil type,
// another kind, none of the ancestors 11 to 14). It does not raise, so the caller can put its own
// words before the text.
std::string ExactnessError(const TType* type, std::int16_t exactness) {
  if (!type || (type->Kind != tkEnumeration && type->Kind != tkUnbounded)) return {};
  const TDeclaration* decl = type->Declaration;
  auto isA = [&](std::int32_t idt) {
    return decl && decl->Types->HasIDT(idt) && type->ISA(decl->TypeByIDT(idt));
  };
  // The number rule tests the whole signed value, the date, time and event rules only the low
  // byte. So 259 (0x0103) passes for a date, its low byte being 3, but is out of range for a
  // number; -1 has the low byte 255 and fails for a date.
  auto low = static_cast<std::uint8_t>(exactness & 0xFF);
  if (isA(14) && (exactness < -10 || exactness > 10))
    return "указана недопустимая точность значения для числового типа";
  if (isA(11) && low > 3) return "указана недопустимая точность значения для даты";
  if (isA(12) && (low < 4 || low > 6)) return "указана недопустимая точность значения для времени";
  if (isA(13) && low > 6) return "указана недопустимая точность значения для события";
  return {};
}

// --- TVType ---------------------------------------------------------------------------------

TVType::TVType(TMetaConstructor* constructor, bool load, std::unique_ptr<TTypeAddr> address)
    : TVirtualMeta(constructor, address == nullptr),
      Addr(std::move(address)),
      Props(std::make_unique<TTypeProps>()) {
  // The base class took IsNew from the address before it was moved into Addr, so here a null
  // address already means a new type with nothing to load.
  if (load && !IsNew) Reload();
}

std::unique_ptr<TVType> TVType::CreateForIDT(TMetaConstructor* constructor, bool load,
                                             std::int32_t idt) {
  return std::make_unique<TVType>(constructor, load, TTypeAddr::CreateForIDT(idt));
}

// Without apply the caller can still fill in Props before saving. The kind given here holds only
// while the declaration has at most 30 types; after that Validate replaces it with the kind of the
// first ancestor.
std::unique_ptr<TVType> TVType::CreateNew(TMetaConstructor* constructor, bool apply,
                                          std::int16_t exactness,
                                          const std::vector<std::int32_t>& ancestors,
                                          std::uint8_t kind, const std::string& name) {
  auto entity = std::make_unique<TVType>(constructor, false, nullptr);
  entity->Props->Name = name;
  entity->Props->Kind = kind;
  entity->Props->Exactness = exactness;
  entity->Props->PriorAnc = 0;
  for (std::int32_t idt : ancestors) entity->Props->Ancestors->AddIDT(idt);
  if (apply) entity->Save();
  return entity;
}

TType* TVType::GetType() const {
  return Addr ? Addr->ResolveType(Declaration()) : nullptr;
}

void TVType::LoadFromMeta() {
  TType* type = GetType();
  if (!type) RaiseError("тип не найден");
  Props->ReadFrom(*type);
}

void TVType::Validate() {
  TDeclaration& decl = Declaration();
  TType* self = IsNew ? nullptr : GetType();
  if (!IsNew && !self) RaiseError("тип не найден");
  bool building = InSystemBuilding(decl);
  // The 31 standard types are written without these ancestor checks: when the last of them is
  // validated the count is still 30. From then on a new type needs a first ancestor that resolves,
  // and takes its kind from it.
  if (IsNew && decl.Types->Count() > 30) {
    TTypeAddr* first = Props->Ancestors->First();
    TType* ancestor = first ? first->ResolveType(decl) : nullptr;
    if (!ancestor) RaiseError("недопустим такой предок");
    Props->Kind = ancestor->Kind;
    if (ancestor->Kind != tkAtomic && ancestor->Kind != tkUnbounded && ancestor->Kind != tkClass)
      RaiseError("недопустим такой предок");
    // System building lifts these refusals. Outside it a new type may not descend from type 16 or
    // have type 20 or 9 as its first ancestor; for 20 and 9 only the number itself is compared, so
    // their descendants are not caught by that comparison.
    if (!building) {
      TType* modelEntity = TypeOrNil(decl, 16);
      if (ancestor->IDT == 20 || (modelEntity && ancestor->ISA(modelEntity)))
        RaiseError("недопустим такой предок (2)");
      if (ancestor->IDT == 9) RaiseError("недопустим такой предок (3)");
    }
  }
  Props->Name = decl.Types->MakeUniqueTypeName(Props->Name, self);
  if ((Props->Kind == tkEnumeration || Props->Kind == tkUnbounded) &&
      Props->Ancestors->Count() > 1)
    RaiseError("запрещено иметь более одного предка для атомарных типов");
  if (self) {
    // A type that is no user class keeps the ancestors it has, but one whose list is still empty
    // may be given some.
    if (!self->IsUserClass() && self->Ancestors->Count() > 0 &&
        !Props->Ancestors->SameAsTypeList(self->Ancestors.get()))
      RaiseError("запрещено менять список предков для стандартных типов");
    if (Props->Kind != self->Kind) RaiseError("запрещено менять свойтсво Kind");
  }
  // Noted before the write, because AfterWrite compares it with the record to see whether the name
  // attribute has to be set. It is 0 for a new type.
  OldPrimaryAttr = self ? TDeclEntity::GetID(self->PrimaryAttr) : 0;
  if (self && Props->PrimaryAttr != OldPrimaryAttr) {
    // The name attribute can only go from none to some: once set, it can be neither replaced nor
    // cleared.
    if (OldPrimaryAttr != 0)
      RaiseError("Строительное ограничение: запрещено менять атрибут-имя класса.");
    std::vector<TType*> family{self};
    // Collects the type and all its descendants, the list growing while it is walked; hence the
    // index, since push_back may move the storage and invalidate iterators. The search keeps a
    // type reached through two ancestors from entering twice.
    for (std::size_t i = 0; i < family.size(); ++i)
      for (TType* child : family[i]->ChildTypes())
        if (std::find(family.begin(), family.end(), child) == family.end())
          family.push_back(child);
    // A descendant may have no name attribute or the same one. Setting 5 passes when the others
    // hold 0 or 5 and fails when one of them holds 7.
    for (TType* other : family) {
      std::int32_t primary = TDeclEntity::GetID(other->PrimaryAttr);
      if (primary != 0 && primary != Props->PrimaryAttr)
        RaiseErrorFmt(
            "Ограничение строительства: конфликт атрибутов-имен классов: класс1=%s(%d) "
            "класс2=%s(%d)",
            {self->Name, self->IDT, other->Name, other->IDT});
    }
  }
  // A GUID already in the record is kept; only an empty one is filled in.
  if (Props->GUID.empty()) Props->GUID = NewGuidString();
}

void TVType::WriteToMeta() {
  TDeclaration& decl = Declaration();
  if (IsNew) {
    // A new type is put together in a temporary record. The constructor returns its number, and
    // from then on GetType finds the type through Addr.
    TType scratch;
    scratch.SetDeclaration(&decl);
    Props->WriteTo(decl, scratch);
    std::int32_t idt = Constructor->WriteNewType(scratch);
    Addr = TTypeAddr::CreateForIDT(idt);
    return;
  }
  TType* type = GetType();
  if (!type) RaiseError("тип не найден");
  // The changes are put into a separate copy of the type's record, and the type itself is changed
  // through WriteTypeChange.
  std::unique_ptr<TType> scratch = ReadTypeRecord(*type);
  scratch->SetDeclaration(&decl);
  Props->WriteTo(decl, *scratch);
  // The record names attributes and forms by number; they are those of the type itself.
  scratch->NameAttr = LiveAttrOf(type, Props->NameAttr);
  scratch->PrimaryAttr = LiveAttrOf(type, Props->PrimaryAttr);
  // The state is asked for only after HasIDF has confirmed the number. A number that is 0, absent
  // or a hole gives nil, which leaves the form unset instead of raising an error.
  auto form = [&](std::int32_t idf) -> TResource* {
    return idf > 0 && type->HasIDF(idf) && type->Resources->StateByIDF(idf) != rrsHole
               ? type->Resources->ResourceByIDF(idf)
               : nullptr;
  };
  scratch->FormCreate = form(Props->FormCreate);
  scratch->FormModify = form(Props->FormModify);
  scratch->FormList = form(Props->FormList);
  scratch->FormSelect = form(Props->FormSelect);
  Constructor->WriteTypeChange(type->IDT, *scratch);
}

void TVType::DeleteFromMeta() {
  TType* type = GetType();
  if (!type) RaiseError("тип не найден");
  Alteration().DeleteType(type);
}

void TVType::AfterWrite() {
  TDeclaration& decl = Declaration();
  TType* type = GetType();
  if (!type) return;
  // Checked after the write because the rule depends on the ancestors of a real type, and a new
  // type does not exist in the declaration before it.
  if (!InSystemBuilding(decl)) {
    std::string error = ExactnessError(type, type->Exactness);
    if (!error.empty()) RaiseError(error);
  }
  // The SELF attribute of a class names exactly this type as its legal value type.
  TAttr* self = LiveAttrOf(type, IDA_SELF);
  // The change is made only when the value type differs, so saving a class that is already right
  // leaves this attribute alone.
  if (type->IsClass() && self && self->ValueType() != type) {
    auto record = std::make_unique<TAttrProps>();
    record->ReadFrom(*self);
    record->Legal->Clear();
    record->Legal->AddIDT(type->IDT);
    Alteration().ChangeAttrProps(type->IDT, IDA_SELF, *record);
  }
  // For an existing type Validate lets this differ only when the old number was 0; for a new one
  // it differs as soon as the record names an attribute.
  if (Props->PrimaryAttr != OldPrimaryAttr)
    Constructor->SetClassNameAttr(GetType(), Props->PrimaryAttr);
}

// --- TVAttr ---------------------------------------------------------------------------------

TVAttr::TVAttr(TMetaConstructor* constructor, bool load, std::unique_ptr<TAttrAddr> address)
    : TVirtualMeta(constructor, address == nullptr),
      Addr(std::move(address)),
      Props(std::make_unique<TAttrProps>()) {
  // An existing attribute finds its owner through its own address. A new one has to be given
  // OwnerType separately, or Validate refuses it.
  if (Addr) OwnerType = TTypeAddr::Clone(*Addr);
  if (load && !IsNew) Reload();
}

// X1 is left as the fresh record has it. For a relation, pass apply as false, set kind, direction,
// role and multiplicity with the setters, and save afterwards.
std::unique_ptr<TVAttr> TVAttr::CreateNew(TMetaConstructor* constructor, bool apply,
                                          std::int16_t exactness, std::int32_t valueTypeIDT,
                                          std::uint8_t physic, const std::string& name,
                                          std::unique_ptr<TTypeAddr> ownerType) {
  auto entity = std::make_unique<TVAttr>(constructor, false, nullptr);
  entity->Props->Name = name;
  entity->Props->Physic = physic;
  entity->Props->AType = TTypeAddr::CreateForIDT(valueTypeIDT);
  entity->Props->Exactness = exactness;
  entity->OwnerType = std::move(ownerType);
  if (apply) entity->Save();
  return entity;
}

TAttr* TVAttr::GetAttr() const { return Addr ? Addr->ResolveAttr(Declaration()) : nullptr; }

TType* TVAttr::GetOwnerType() const {
  return OwnerType ? OwnerType->ResolveType(Declaration()) : nullptr;
}

// Multiplicity, relation kind, direction and role are all parts of the one packed value X1. The
// getters unpack it on each call, so they show the record being edited and not the attribute in
// the declaration.
std::uint8_t TVAttr::Multiplicity() const { return LinkMultiplicity(Props->X1); }
std::uint8_t TVAttr::RelationKind() const { return LinkRelKind(Props->X1); }
std::uint8_t TVAttr::Direction() const { return LinkDirection(Props->X1); }
std::uint8_t TVAttr::Role() const { return LinkRole(Props->X1); }
void TVAttr::SetMultiplicity(std::uint8_t v) { Props->X1 = SetLinkMultiplicity(Props->X1, v); }
void TVAttr::SetRelationKind(std::uint8_t v) { Props->X1 = SetLinkRelKind(Props->X1, v); }
void TVAttr::SetDirection(std::uint8_t v) { Props->X1 = SetLinkDirection(Props->X1, v); }
void TVAttr::SetRole(std::uint8_t v) { Props->X1 = SetLinkRole(Props->X1, v); }

// The defaults depend on relation kind and direction, so call this after both are set. Kind 1 with
// direction 0 gives 5, 2 and 2; with direction 1 it gives 3, 2 and 2.
void TVAttr::SetTriggerDefaults() {
  Props->DelTrigger = TriggerDefault(RelationKind(), Direction(), 0);
  Props->RstrDelTrgr = TriggerDefault(RelationKind(), Direction(), 1);
  Props->RstrLackTrgr = TriggerDefault(RelationKind(), Direction(), 2);
}

void TVAttr::LoadFromMeta() {
  TAttr* attr = GetAttr();
  if (!attr) RaiseError("атрибут не найден");
  Props->ReadFrom(*attr);
}

namespace {

// Whether making an object of `type` makes, through the objects nested by value in its
// unitary attributes, an object of `owner` or of a class derived from it. Relation ends are
// left out: an embedded object's end towards its holder nests nothing.
bool NestsClass(const TType& type, const TType& owner, std::set<const TType*>& seen) {
  // A derived class counts as well, because its objects carry the owner's attributes and would
  // nest the same value again.
  if (type.ISA(&owner)) return true;
  // Without this set, types that nest each other would recurse without end. A type seen before
  // adds nothing: it was searched without a hit, or its search is still going on further up the
  // call chain.
  if (!seen.insert(&type).second) return false;
  TAttr* attr = nullptr;
  while (type.NextAttr(attr)) {
    if (Phys_Get_Method(attr->Physic) != vmInside || Phys_Get_Element(attr->Physic) != 0 ||
        LinkRelKind(attr->X1) != rkBUNG)
      continue;
    const TType* value = attr->ValueType();
    if (value && value->IsClass() && NestsClass(*value, owner, seen)) return true;
  }
  return false;
}

}  // namespace

// Checks the record against the declaration and corrects it in places (Name, Store). The steps for
// an existing attribute compare the record with the attribute as it stands, so they work only
// before the write.
void TVAttr::Validate() {
  TDeclaration& decl = Declaration();
  TType* owner = GetOwnerType();
  TAttr* self = IsNew ? nullptr : GetAttr();
  if (!IsNew && !self) RaiseError("атрибут не найден");
  // Either type may be nil here; the checks below have to allow for that.
  TType* valueType = TTypeAddr::ResolveOrNil(Props->AType.get(), decl);
  TType* keyType = TTypeAddr::ResolveOrNil(Props->KeyType.get(), decl);
  const TSysLog& log = MetaConstructorLog();

  // 9 first among the structural checks: everything below needs the owner.
  if (!owner || !owner->IsClass()) RaiseError("атрибут может быть создан только в классе");
  if (IsNew && !InSystemBuilding(decl) && !owner->IsUserClass() && !owner->IsSuperclass())
    RaiseError("атрибуты можно создавать только в суперклассе и пользовательском классе");

  // An unnamed attribute takes the name of its value type unless that is a class. With a class, or
  // with no value type, the name stays empty and is not made unique.
  if (Props->Name.empty()) {
    if (valueType && !valueType->IsClass()) Props->Name = valueType->Name;
  }
  if (!Props->Name.empty()) Props->Name = owner->MakeUniqueAttrName(Props->Name, self);

  // Changes of physics, value type, key type or relation kind are only logged and let through. A
  // change of key complex, direction or role stops the save.
  if (self) {
    TAttrLink old = self->X1;
    if (Props->Physic != self->Physic)
      log.Write("Внимание! Изменена физика значения атрибута. Если есть данные, будут проблемы!");
    if (TDeclEntity::GetID(valueType) != TDeclEntity::GetID(self->AType))
      log.Write("Запрещено менять тип атрибута, но можно");
    if (TDeclEntity::GetID(keyType) != TDeclEntity::GetID(self->KeyType))
      log.WriteFmt(
          "Внимание! Меняется тип ключа спискового атрибута: %s(%d).%s(%d) Старый тип=%s(%d) "
          "Новый тип=%s(%d)",
          {owner->Name, owner->IDT, self->GetDisplayName(), self->IDA, TypeNameOf(self->KeyType),
           TDeclEntity::GetID(self->KeyType), TypeNameOf(keyType), TDeclEntity::GetID(keyType)});
    if (Props->KeyComplex != self->KeyComplex)
      RaiseError("запрещено менять комплекс ключа атрибута");
    if (RelationKind() != LinkRelKind(old)) log.Write("Внимание! Изменение типа отношения.");
    if (Direction() != LinkDirection(old)) RaiseError("запрещено менять направление отношения");
    if (Role() != LinkRole(old)) RaiseError("запрещено менять роль атрибута в отношении");
    // Functionals are compared by key alone.
    bool calcChanged = Props->CalcFunc->Key != FunctionalKey(self->CalcFunc.get());
    bool initChanged = Props->InitFunc->Key != FunctionalKey(self->InitFunc.get());
    if (owner->IsStandardAttrID(self->IDA) && (calcChanged || initChanged))
      RaiseError("Недопустима смена функциональности стандартным атрибутам");
    // The main functional of a relation may be exchanged only when ClassHolds links the old and
    // the new one, in either direction. Unrelated classes end in the error, and so does a nil on
    // either side.
    if (IsRelation() && calcChanged) {
      std::unique_ptr<TFunctional> next =
          CreateRegisteredFunctional(Props->CalcFunc->Key, flkIncoming);
      const TFunctional* present = self->CalcFunc.get();
      if (next && present && present->ClassHolds(*next))
        log.Write("Внимание! Переопределение ссылочного функционала.");
      else if (next && present && next->ClassHolds(*present))
        log.Write("Внимание! Переопределение ссылочного функционала 2.");
      else
        RaiseError("Недопустима смена основного функционала для ссылочных атрибутов");
    }
  }

  // An object nested by value is made with its holder: one that nests its holder's class again
  // would never end.
  if (valueType && valueType->IsClass() && Phys_Get_Method(Props->Physic) == vmInside &&
      Phys_Get_Element(Props->Physic) == 0 && RelationKind() == rkBUNG) {
    // If B already nests an A by value, giving A an attribute with a nested B is refused: the
    // search starts at B, walks its attributes, meets A and returns true.
    std::set<const TType*> seen;
    if (NestsClass(*valueType, *owner, seen))
      RaiseError("вложенное значение атрибута содержало бы объект его же класса");
  }

  // With no value type the text comes back empty, so the check passes.
  std::string error = ExactnessError(valueType, Props->Exactness);
  if (!error.empty()) RaiseError(error);
  if (keyType) {
    error = ExactnessError(keyType, Props->KeyEtn);
    if (!error.empty()) RaiseError("ключ " + error);
  }

  if (RelationKind() == rkSingle && Multiplicity() != 1)
    RaiseError("для унитарной ссылки кратность должна быть = 1");
  // The array size is compared only for direction 0; the multiplicity must be 2 for both
  // directions.
  if (RelationKind() == rkTransfer) {
    if (Multiplicity() != 2) RaiseError("для передаточной ссылки кратность должна быть = 2");
    if (Direction() == 0 && Props->ElementCount != 2)
      RaiseError("для передаточной ссылки размерность массива должна быть равна 2");
  }

  // Legal and Taboo can only name the value type or its descendants. An empty list fits even
  // without a value type; a list with entries fails without one, or when an entry does not
  // resolve. Items are numbered from 1.
  auto domainFits = [&](const TTypeAddrL& list) {
    for (int i = 1; i <= list.Count(); ++i) {
      TType* type = list.Item(i)->ResolveType(decl);
      if (!type || !valueType || !type->ISA(valueType)) return false;
    }
    return true;
  };
  if (!domainFits(*Props->Legal)) RaiseError("VTL_LEGAL содержит несовместмый тип данных");
  if (!domainFits(*Props->Taboo)) RaiseError("VTL_TABOO содержит несовместмый тип данных");

  // The point of use needs an existing attribute, so a new one skips this check.
  if (self) {
    static const char* const kMessages[] = {"инициализационный функционал несовместим с атрибутом",
                                            "основной функционал несовместим с атрибутом",
                                            "ограничивающий функционал несовместим с атрибутом"};
    const TFuncProps* records[] = {Props->InitFunc.get(), Props->CalcFunc.get(),
                                   Props->LimitFunc.get()};
    // The kind less 1 indexes both arrays, so their order must follow the fk constants: init,
    // main, limit. A record that gives no functional is passed over.
    for (std::uint8_t kind = fkInit; kind <= fkLimit; ++kind) {
      TBoundFunc bound = BindingOf(*records[kind - 1], self->GetInFunc(kind));
      if (!bound.Ptr) continue;
      TFuncPnt point(owner, self, kind, 0);
      if (!FunctionalApplicable(*bound.Ptr, point)) RaiseError(kMessages[kind - 1]);
    }
  }

  if (valueType && valueType->IsClass() && IsListPhys(Props->Physic) &&
      Phys_Get_Method(Props->Physic) == vmInside)
    RaiseError("запрещено строить списки вложенных объектов");
  // An interval needs a value type that descends from the atomic type 2 and also supports
  // intervals; being atomic is not enough.
  if (Phys_Get_Complex(Props->Physic) == vcInterval) {
    TType* atomic = TypeOrNil(decl, 2);
    if (!valueType || !atomic || !valueType->ISA(atomic))
      RaiseError("интервал допустим только для атомарных типов");
    if (!TypeSupportsIntervals(decl, valueType->IDT))
      RaiseError("тип не поддерживает работу с интервалами");
  }
  if (Phys_Get_Element(Props->Physic) == 2 && Props->Store == 1)
    RaiseError("внешний список не может быть динамическим");
  // The literal is the value of CurrentUserAttrGUID in standard_types.h, and the two must stay
  // equal. A wrong Store is set to 2 in the record and logged, so the save goes on.
  if (Props->GUID == "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}" && Props->Store != 2) {
    Props->Store = 2;
    log.Write(
        "Попытка присвоить недопустимый метод хранения указателю на текущего пользователя. "
        "Автоматически исправлено.");
  }
}

void TVAttr::WriteToMeta() {
  // Sorting attributes are left out here, as they have a rule of their own below: all three
  // triggers must be 0.
  if (IsRelation() && !IsSorting()) {
    auto allowed = [&](std::uint8_t value, int trigger) {
      // Shifts the bit of the value down to the lowest place. With mask 15, value 2 gives 15 >> 2
      // = 3, whose low bit is set, so it is allowed; value 4 gives 0 and is refused. The mask has
      // eight bits, hence the limit of 7.
      return value <= 7 && ((TriggerMask(RelationKind(), Direction(), trigger) >> value) & 1);
    };
    if (!allowed(Props->DelTrigger, 0)) RaiseError("задано недопустимое значение триггера удаления");
    if (!allowed(Props->RstrDelTrgr, 1))
      RaiseError(
          "задано недопустимое значение триггера восстановления для случая, когда объект по "
          "ссылке удален");
    if (!allowed(Props->RstrLackTrgr, 2))
      RaiseError(
          "задано недопустимое значение триггера восстановления для случая, когда объект по "
          "ссылке уничтожен");
  }
  if (IsSorting() && (Props->DelTrigger || Props->RstrDelTrgr || Props->RstrLackTrgr))
    RaiseError("для сортировки запрещены триггера");
  TType* owner = GetOwnerType();
  if (!owner) RaiseError("атрибут может быть создан только в классе");
  if (IsNew) {
    std::int32_t ida = Constructor->WriteNewAttr(owner->IDT, *Props);
    // The number just given completes the owner's address, so a later save of this object takes
    // the change path.
    Addr = TAttrAddr::CreateFromTypeAddr(*OwnerType, ida);
    return;
  }
  Constructor->WriteAttrChange(owner->IDT, Addr->IDA, *Props);
  // Sortings of a list relation must allow the same types as the relation itself, so a change of
  // its domains is carried over to them.
  if (IsRelation() && !IsSorting() && IsListPhys(Props->Physic))
    CopyDomainsToSortings(owner, Addr->IDA);
}

// Goes through the class and its descendants and gives each live sorting of the base attribute the
// Legal and Taboo lists of this record. The base is looked for under the same number in every
// descendant.
void TVAttr::CopyDomainsToSortings(TType* type, std::int32_t baseIDA) {
  TDeclaration& decl = Declaration();
  for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
    TAttr* attr = LiveAttrOf(type, ida);
    if (!attr || attr->Deleted || !LinkIsSorting(attr->X1)) continue;
    if (SortingBaseIDA(type, attr) != baseIDA) continue;
    // Equal lists need no write. This also makes a second visit harmless when a class is reached
    // through two ancestors.
    if (Props->Legal->SameAsTypeList(&attr->VTL_LEGAL) &&
        Props->Taboo->SameAsTypeList(&attr->VTL_TABOO))
      continue;
    // Loading first keeps the sorting's other properties as they are. Its own write copies nothing
    // further, since WriteToMeta does that only for relations that are not sortings.
    TVAttr sorting(Constructor, true, std::make_unique<TAttrAddr>(type->IDT, ida));
    sorting.Props->Legal->Assign(*Props->Legal);
    sorting.Props->Taboo->Assign(*Props->Taboo);
    sorting.Save();
  }
  for (TType* child : type->ChildTypes())
    if (child->Declaration == &decl) CopyDomainsToSortings(child, baseIDA);
}

void TVAttr::DeleteFromMeta() {
  TType* owner = GetOwnerType();
  TAttr* attr = GetAttr();
  if (!owner || !attr) RaiseError("атрибут не найден");
  // Addr is known to be set here, because GetAttr has just resolved the attribute through it.
  if (owner->PrimaryAttr && owner->PrimaryAttr->IDA == Addr->IDA)
    RaiseError("Первичный атрибут класса можно удалить только вместе с классом.");
  Alteration().DeleteAttr(owner, Addr->IDA);
}

// The base is the attribute named by the first main incoming socket that is not deleted; later
// ones are not looked at. The result is 0 when there is no such socket or it names no attribute,
// and 0 matches no attribute, as they are numbered from 1.
std::int32_t SortingBaseIDA(const TType* type, const TAttr* sorting) {
  (void)type;
  if (!sorting) return 0;
  TSocket* socket = nullptr;
  while (sorting->NextSocket(socket, 0)) {
    if (socket->Deleted || socket->Kind != skMain || socket->Vector != svIn) continue;
    return socket->GetA ? socket->GetA->IDA : 0;
  }
  return 0;
}

// --- TVSocket -------------------------------------------------------------------------------

TVSocket::TVSocket(TMetaConstructor* constructor, bool isNew)
    : TVirtualMeta(constructor, isNew), Props(std::make_unique<TSocketProps>()) {}

// The false passed to the other constructor is provisional: Bind sets IsNew from the address.
TVSocket::TVSocket(TMetaConstructor* constructor, bool load, std::unique_ptr<TSocketAddr> address)
    : TVSocket(constructor, false) {
  Bind(std::move(address), load);
}

// Can also point the object at another socket. Without load the record keeps its present values. A
// null address makes the object new and clears AttrAddr, which must be set again before a save.
void TVSocket::Bind(std::unique_ptr<TSocketAddr> address, bool load) {
  Addr = std::move(address);
  AttrAddr = Addr ? MakeAttrAddrFrom(*Addr) : nullptr;
  IsNew = Addr == nullptr;
  if (load && !IsNew) LoadFromMeta();
}

TSocket* TVSocket::GetSocket() const {
  return Addr ? Addr->ResolveSocket(Declaration()) : nullptr;
}

void TVSocket::LoadFromMeta() {
  TSocket* socket = GetSocket();
  if (!socket) RaiseError("сокет не найден");
  Props->ReadFrom(*socket);
}

void TVSocket::WriteToMeta() {
  TDeclaration& decl = Declaration();
  if (IsNew) {
    TType* type = AttrAddr ? AttrAddr->ResolveType(decl) : nullptr;
    // A type that was found implies that AttrAddr is set, so it can be used here without a test of
    // its own.
    if (!type || !AttrAddr->ResolveAttr(decl)) RaiseError("атрибут сокета не задан");
    std::int32_t ida = AttrAddr->IDA;
    std::int32_t ids = Constructor->WriteNewSocket(type->IDT, ida, *Props);
    // From here on the object stands for an existing socket and can be resolved, changed and
    // deleted by its address.
    Addr = TSocketAddr::CreateFromAttrAddr(*AttrAddr, ids);
    return;
  }
  TType* type = Addr->ResolveType(decl);
  if (!type) RaiseError("сокет не найден");
  Constructor->WriteSocketChange(type->IDT, Addr->IDA, Addr->IDS, *Props);
}

void TVSocket::DeleteFromMeta() {
  TType* type = Addr ? Addr->ResolveType(Declaration()) : nullptr;
  // A socket deleted before is gone: deleting it again is refused, not done once more.
  TSocket* socket = Addr ? Addr->ResolveSocket(Declaration()) : nullptr;
  if (!type || !socket || socket->Deleted) RaiseError("сокет не найден");
  Alteration().DeleteSocket(type, Addr->IDA, Addr->IDS, false);
}

// --- TVRole ---------------------------------------------------------------------------------

TVRole::TVRole(TMetaConstructor* constructor, bool load, std::unique_ptr<TRoleAddr> address)
    : TVirtualMeta(constructor, address == nullptr),
      Props(std::make_unique<TRoleProps>()),
      Addr(std::move(address)) {
  if (load && !IsNew) Reload();
}

TRoleEntity* TVRole::GetRole() const { return Addr ? Addr->ResolveRole(Declaration()) : nullptr; }

void TVRole::LoadFromMeta() {
  TRoleEntity* role = GetRole();
  if (!role) RaiseError("роль не найдена");
  Props->ReadFrom(*role);
}

void TVRole::Validate() {
  Props->Name = Declaration().Roles->MakeUniqueRoleName(Props->Name, IsNew ? nullptr : GetRole());
}

void TVRole::WriteToMeta() {
  TMetaStructAlteration& alt = Alteration();
  if (IsNew) {
    // A role gets its missing GUID at its first write; changing a role later fills in none.
    if (Props->GUID.empty()) Props->GUID = NewGuidString();
    Addr = std::make_unique<TRoleAddr>(alt.CreateRole(*Props));
    return;
  }
  // Resolved first, so that a role which can no longer be found is reported here and not passed on
  // to the alteration.
  if (!GetRole()) RaiseError("роль не найдена");
  alt.ChangeRole(Addr->RoleID, *Props);
}

// Tests only that there is an address, and goes through the constructor, whereas types, attributes
// and sockets are deleted through the alteration.
void TVRole::DeleteFromMeta() {
  if (!Addr) RaiseError("роль не найдена");
  Constructor->DeleteRole(Addr->RoleID);
}

}  // namespace kr
