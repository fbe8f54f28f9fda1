/*
 * Edits the type hierarchy through the constructor's alteration: it writes new types, joins and
 * detaches ancestors, and keeps attribute and form numbers from clashing when two hierarchies
 * meet. Types are passed by IDT and looked up with TypeOf; an attribute keeps one IDA down its
 * line of inheritance, which is why a clash has to be moved at the declaring types. WriteNewType
 * is the central path: it creates the bare type, sends each ancestor through AddAncestor, then
 * adds attributes and relations. Changes such as these need an open alteration, while
 * CreateMountPoint begins and ends its own. Properties are changed on a copied record that is then
 * handed to the alteration.
 */
#include "metadata/constructor/class_changes.h"

#include <algorithm>
#include <utility>

#include "foundation/base/errors.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/metadata_services.h"
#include "metadata/alteration/struct_alteration.h"
#include "platform/format.h"

namespace kr {

// --- Slot families ----------------------------------------------------------------------------

namespace {

bool Contains(const std::vector<TType*>& list, const TType* type) {
  return std::find(list.begin(), list.end(), type) != list.end();
}

// HasIDA comes first, so IsHole is asked only about a number the type has.
bool ClassLiveSlot(const TType* type, std::int32_t ida) {
  return type->HasIDA(ida) && !type->Attrs->IsHole(ida);
}

// The slot is used (present and not a hole) in the type or one of its descendants.
bool IDAInUseBelow(const TType* type, std::int32_t ida) {
  // The search goes on below a type that lacks the slot, because a descendant may have declared
  // its own attribute under a number the type does not use.
  if (ClassLiveSlot(type, ida)) return true;
  for (TType* child : type->ChildTypes())
    if (IDAInUseBelow(child, ida)) return true;
  return false;
}

// Order does not matter. Equal sizes plus inclusion one way prove equality only because neither
// list holds a type twice, which AttrFamilyBases guarantees.
bool SameTypeSet(const std::vector<TType*>& a, const std::vector<TType*>& b) {
  if (a.size() != b.size()) return false;
  for (TType* t : a)
    if (!Contains(b, t)) return false;
  return true;
}

// Ends the conglomerate however the scope is left.
struct TConglomerateScope {
  TMetaStructAlteration& Alteration;
  explicit TConglomerateScope(TMetaStructAlteration& alteration) : Alteration(alteration) {
    Alteration.BeginConglomerate(0);
  }
  ~TConglomerateScope() {
    // The test keeps the destructor from ending a conglomerate that was already ended inside the
    // scope.
    if (Alteration.InConglomerate()) Alteration.EndConglomerate();
  }
  // A copy would end the conglomerate at its own destruction, while the original scope is still at
  // work.
  TConglomerateScope(const TConglomerateScope&) = delete;
  TConglomerateScope& operator=(const TConglomerateScope&) = delete;
};

}  // namespace

std::vector<TType*> AttrFamily(TType* type, std::int32_t ida) {
  std::vector<TType*> visited{type};
  // The list is both result and work queue, so the loop goes by index: push_back may reallocate
  // and would invalidate iterators. It ends because a type is queued once. If A declares slot 5
  // and B and then C inherit it in a chain, starting from C gives C, B, A.
  for (std::size_t i = 0; i < visited.size(); ++i) {
    TType* current = visited[i];
    for (TType* child : current->ChildTypes())
      if (!Contains(visited, child)) visited.push_back(child);
    // Children were queued before this test, so a type without the slot still leads to its
    // descendants.
    if (!current->HasIDA(ida)) continue;
    TAttrsRecState state = current->Attrs->StateByIDA(ida);
    // A base slot starts its own line, so the walk does not climb from it; a hole does not lead
    // upwards either.
    if (state != amrsInherited && state != amrsRedefined) continue;
    for (int a = 1; a <= current->Ancestors->Count(); ++a) {
      TType* ancestor = current->Ancestors->TypeAt(a);
      if (ancestor && ClassLiveSlot(ancestor, ida) && !Contains(visited, ancestor))
        visited.push_back(ancestor);
    }
  }
  return visited;
}

std::vector<TType*> AttrFamilyBases(TType* type, std::int32_t ida) {
  std::vector<TType*> bases;
  // The result is empty when no visited type declares the attribute. In the chain A, B, C above it
  // is A alone, whichever of the three the walk starts from.
  for (TType* t : AttrFamily(type, ida))
    if (t->HasIDA(ida) && t->Attrs->StateByIDA(ida) == amrsBase) bases.push_back(t);
  return bases;
}

// Callers use the result plus 1 as a number beyond the whole subtree. With 12 slots here and
// children of 15 and 9, the width is 15. A type reached by two paths is only measured twice, which
// does not alter a maximum.
std::int32_t AttrSubtreeWidth(const TType* type) {
  std::int32_t width = type->AttrCount();
  for (TType* child : type->ChildTypes()) width = std::max(width, AttrSubtreeWidth(child));
  return width;
}

std::int32_t ResourceSubtreeWidth(const TType* type) {
  std::int32_t width = type->ResourceCount();
  for (TType* child : type->ChildTypes()) width = std::max(width, ResourceSubtreeWidth(child));
  return width;
}

TAttr* MakeRelation(TMetaConstructor& constructor, const TRelationRequest& request) {
  // Tested before the maker is chosen, so an installed maker also receives two non-null classes.
  if (!request.ClassA || !request.ClassB) RaiseError("связь без класса");
  if (const TRelationMaker& maker = MetadataServices().RelationMaker)
    return maker(constructor, request);
  // The name of B's end is passed before that of A's end, the reverse of the field order in the
  // request.
  return constructor.CreateRelationEnd(request.ClassA, 0, 0, 0, 0, request.Multiplicity,
                                       request.Direction, request.Kind, request.NameB,
                                       request.NameA, request.ClassB);
}

// --- Types and classes ------------------------------------------------------------------------

std::unique_ptr<TVType> TClassChanges::CreateTypeEntity(std::string_view name, std::uint8_t kind,
                                                        std::int32_t ancestorIDT) {
  FAlteration->CheckOpen();
  std::vector<std::int32_t> ancestors;
  // An IDT of 0 means no ancestor and leaves the list empty.
  if (ancestorIDT != 0) ancestors.push_back(ancestorIDT);
  return TVType::CreateNew(&FConstructor, true, 0, ancestors, kind, std::string(name));
}

TType* TClassChanges::CreateType(std::string_view name, std::uint8_t kind,
                                 std::int32_t ancestorIDT) {
  // Written from a record, not through the entity: the entity gives every new type its
  // ancestor's kind, and the system types made here (the external data type) keep their own.
  TType record;
  record.Name = name;
  record.Kind = kind;
  // TypeOf raises on a bad IDT here, before anything has been written.
  if (ancestorIDT != 0) record.Ancestors->Add(TypeOf(ancestorIDT));
  return TypeOf(WriteNewType(record));
}

std::int32_t TClassChanges::WriteNewType(const TType& record) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  TDeclaration* decl = FConstructor.GetDeclaration();
  if (!decl) RaiseError("нет метаданных");
  TConglomerateScope conglomerate(alt);
  // Kinds up to tkUnbounded are written in one step with their ancestors and get none of the class
  // attributes below.
  if (record.Kind <= tkUnbounded) return alt.CreateType(record);

  // The other kinds are created without ancestors first. Joining them one by one through
  // AddAncestor gives each the same checks and renumbering as a later change would.
  TType plain;
  plain.Assign(record);
  plain.Ancestors->Clear();
  std::int32_t idt = alt.CreateType(plain);
  // Positions count from 1. For a user class with ancestors X and Y, X is checked while the class
  // still has no ancestor, but Y must then belong to the standard class or the call raises.
  for (int i = 1; i <= record.Ancestors->Count(); ++i)
    if (TType* ancestor = record.Ancestors->TypeAt(i)) AddAncestor(idt, ancestor->IDT);
  TType* type = TypeOf(idt);
  TTypes& types = *decl->Types;

  if (type->IsClassRoot()) {
    // The standard attributes every class inherits from the class root.
    auto standard = [&](std::string_view name, std::uint8_t physics, TType* valueType,
                        std::string_view calcFunc, std::int32_t ida) {
      // Each of these attributes gets a fixed IDA, since other code, such as FixSelfValueType,
      // finds it by that constant.
      TAttr attr;
      attr.Name = name;
      attr.Physic = physics;
      attr.AType = valueType;
      if (!calcFunc.empty())
        attr.SetCalcFunc(CreateRegisteredFunctional(calcFunc, flkIncoming).release());
      alt.CreateAttr(idt, attr, ida);
    };
    standard("Тип", PhysSingle, types.ModelEntityType(), "", IDA_TYPE);
    standard("Удален", PhysSingle, types.LogicType(), kInFuncDeleted, IDA_DELETED);
    // The value type is the class root itself; FixSelfValueType can later narrow it to the class
    // concerned.
    standard("Объект", PhysSingleRef, type, "", IDA_SELF);
  } else if (type->IsClass()) {
    TType* standardClass = types.StandardClassType();
    TType* superclass = types.SuperclassType();
    bool underStandard = standardClass && type != standardClass && type->ISA(standardClass);
    // A class that inherits the slot from an ancestor already has the link, so a second one is not
    // created.
    if (underStandard && !type->HasIDA(IDA_SUPEROBJECT) && superclass) {
      TRelationRequest request;
      request.ClassA = type;
      request.ClassB = superclass;
      request.Kind = rkSingle;
      request.Direction = 0;
      request.Multiplicity = 1;
      request.NameA = SuperObjectLinkName;
      MakeRelation(FConstructor, request);
    } else if (superclass && idt != 29 && idt != 30 && idt != 31 &&
               !(type->Ancestors->Count() == 1 && type->Ancestors->TypeAt(1) == types.ClassRootType())) {
      // The superclass lists the objects of every class outside the standard class.
      TAttr list;
      // IDT 29, 30 and 31 and a class whose only ancestor is the class root get no such list.
      list.Physic = PhysOuterListRef;
      list.AType = type;
      list.SetCalcFunc(CreateRegisteredFunctional(DefaultIncomingKey(true), flkIncoming).release());
      // Each setter returns the link word with one more part filled in, so the result must be
      // carried from step to step. IsSuperOrPlainUserClass reads the relation kind back from the
      // same X1.
      TAttrLink link = 0;
      link = SetLinkMultiplicity(link, 1);
      link = SetLinkRelKind(link, rkSingle);
      link = SetLinkDirection(link, 1);
      link = SetLinkRole(link, lrRelationEnd);
      list.X1 = link;
      // The attribute is added to the superclass, not to the new type.
      FConstructor.WriteNewAttr(superclass->IDT, list);
    }
  }
  // The name may come from the record or from an ancestor joined above; this call puts it through
  // the checks for lists and arrays.
  if (type->NameAttr && type->IsUserEntity()) SetClassNameAttr(type, type->NameAttr->IDA);
  return idt;
}

bool TClassChanges::IsFreeUserType(const TType* type) const {
  if (!type || !type->IsUserEntity()) return false;
  TDeclaration* decl = FConstructor.GetDeclaration();
  TType* standardClass = decl ? decl->Types->StandardClassType() : nullptr;
  // Without a standard class in the declaration, every user entity counts as free.
  return !(standardClass && type->ISA(standardClass));
}

// --- Ancestors ------------------------------------------------------------------------------

bool TClassChanges::CanAddAncestor(std::int32_t idt, std::int32_t ancestorIDT,
                                   std::string& message) {
  message.clear();
  // Both types are resolved first, so a bad IDT raises instead of producing a message.
  TType* child = TypeOf(idt);
  TType* ancestor = TypeOf(ancestorIDT);
  TDeclaration* decl = FConstructor.GetDeclaration();
  // When this is null, a user entity that already has an ancestor cannot get another.
  TType* standardClass = decl ? decl->Types->StandardClassType() : nullptr;
  // The first broken rule sets the message, and an empty message means consent. The name rule
  // compares IDA numbers: 12 against 15 is refused, while equal numbers, or a side without a name
  // attribute, pass.
  if (child->IsClass() && !child->IsClassRoot() && !ancestor->IsClass())
    message = "предок должен быть классом";
  else if (child->HasDirectAncestor(ancestor))
    message = "такой предок уже есть";
  else if (ancestor->IsSuperclass())
    message = "нельзя наследоваться от суперкласса";
  else if (child->IsUserEntity() && child->Ancestors->Count() > 0 &&
           !(standardClass && ancestor->ISA(standardClass)))
    message = "запрещено наследоваться от нестандартного класса";
  else if (child->NameAttr && ancestor->NameAttr && child->NameAttr->IDA != ancestor->NameAttr->IDA)
    message = plat::Format("Конфликт атрибутов-имен классов: класс1=%s(%d) класс2=%s(%d)",
                           {ancestor->Name, ancestor->IDT, child->Name, child->IDT});
  else if (child == ancestor)
    message = "В качестве предка передан тот же класс";
  else if (ancestor->ISA(child))
    message = "Попытка зациклить иерархию наследования";
  return message.empty();
}

void TClassChanges::AddAncestor(std::int32_t idt, std::int32_t ancestorIDT) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  std::string message;
  // Checked before the lock and the first move, so a refusal changes nothing.
  if (!CanAddAncestor(idt, ancestorIDT, message)) RaiseError(message);
  TType* child = TypeOf(idt);
  TType* ancestor = TypeOf(ancestorIDT);
  alt.LockActivity();
  try {
    // Attribute slots used by both sides under one IDA but declared apart: the child's own
    // declarations move to a fresh IDA so that the ancestor's attribute can be inherited there.
    std::int32_t attrWidth = std::max(child->AttrCount(), ancestor->AttrCount());
    for (std::int32_t ida = 1; ida <= attrWidth; ++ida) {
      if (!ClassLiveSlot(ancestor, ida) || !IDAInUseBelow(child, ida)) continue;
      // This slot keeps its fixed number: WriteNewType looks for the superobject link under it,
      // and a moved link would seem absent.
      if (ida == IDA_SUPEROBJECT) continue;
      std::vector<TType*> childBases = AttrFamilyBases(child, ida);
      std::vector<TType*> ancestorBases = AttrFamilyBases(ancestor, ida);
      // Equal bases mean both sides hold the same attribute, reached by different paths, so there
      // is no clash to resolve.
      if (childBases.empty() || SameTypeSet(childBases, ancestorBases)) continue;
      // Bases shared with the ancestor stay where they are; only declarations foreign to it have
      // to move.
      std::vector<TType*> remaining;
      for (TType* t : childBases)
        if (!Contains(ancestorBases, t)) remaining.push_back(t);
      // Each pass moves one group of bases linked through common descendants. They must go to the
      // same new number, or a type inheriting from several of them would have its single slot
      // split. The front type is always put in the group, so every pass shortens the list and the
      // loop ends.
      while (!remaining.empty()) {
        std::vector<TType*> group = AttrFamilyBases(remaining.front(), ida);
        if (!Contains(group, remaining.front())) group.push_back(remaining.front());
        // The target must be free in all the trees involved. With widths of 20 for the ancestor,
        // 14 for the child and 23 below a group member, the attribute moves to 24. The widths are
        // measured anew for each group because earlier moves may have raised them.
        std::int32_t width = std::max(AttrSubtreeWidth(ancestor), AttrSubtreeWidth(child));
        for (TType* t : group) width = std::max(width, AttrSubtreeWidth(t));
        // The state is read again just before each move, so a slot that is no longer a base is
        // left alone.
        for (TType* t : group)
          if (t->HasIDA(ida) && t->Attrs->StateByIDA(ida) == amrsBase)
            alt.MoveAttr(t, ida, width + 1);
        std::erase_if(remaining, [&](TType* t) { return Contains(group, t); });
      }
    }
    // Form slots: a form the child got from another declaring type moves out of the way.
    std::int32_t resourceWidth = std::max(child->ResourceCount(), ancestor->ResourceCount());
    for (std::int32_t idf = 1; idf <= resourceWidth; ++idf) {
      if (!ancestor->HasIDF(idf) || ancestor->Resources->StateByIDF(idf) == rrsHole) continue;
      if (!child->HasIDF(idf) || child->Resources->StateByIDF(idf) == rrsHole) continue;
      TType* childDeclarer = child->TopResourceSource(idf);
      TType* ancestorDeclarer = ancestor->TopResourceSource(idf);
      // One common declarer means the same form arrives by both paths and can keep its number.
      if (childDeclarer == ancestorDeclarer) continue;
      // The move is made at the declaring type, which may lie above the child. With widths of 4
      // below the declarer and 6 below the ancestor, the form goes to 7.
      alt.MoveResource(childDeclarer, idf,
                       std::max(ResourceSubtreeWidth(childDeclarer),
                                ResourceSubtreeWidth(ancestor)) + 1);
    }
    // Attaching comes after the moves, when the ancestor's numbers have been cleared for
    // inheritance.
    FConstructor.AttachAncestor(idt, ancestorIDT);
  } catch (...) {
    // The lock is released on this path too, or the alteration would stay locked after a failure.
    alt.UnlockActivity();
    throw;
  }
  alt.UnlockActivity();
  // A child without a name attribute takes over the ancestor's, provided the slot is live in the
  // child after the attachment.
  if (!child->NameAttr && ancestor->NameAttr && ClassLiveSlot(child, ancestor->NameAttr->IDA)) {
    std::unique_ptr<TType> record = ReadTypeRecord(*child);
    // The record must refer to the child's own attribute under that IDA, not to the ancestor's
    // object.
    record->NameAttr = child->Attrs->AttrByIDA(ancestor->NameAttr->IDA);
    alt.ChangeTypeProps(idt, *record);
  }
}

bool TClassChanges::CanRemoveAncestor(std::int32_t idt, std::int32_t ancestorIDT,
                                      std::string& message) {
  message.clear();
  TType* child = TypeOf(idt);
  TType* ancestor = TypeOf(ancestorIDT);
  // Of two ancestors either one may go, but the one that remains cannot be removed.
  if (!child->HasDirectAncestor(ancestor))
    message = "У типа нет такого предка";
  else if (child->Ancestors->Count() == 1)
    message = "Запрещено удалять единственного предка";
  return message.empty();
}

void TClassChanges::RemoveAncestor(std::int32_t idt, std::int32_t ancestorIDT) {
  FAlteration->CheckOpen();
  std::string message;
  if (!CanRemoveAncestor(idt, ancestorIDT, message)) RaiseError(message);
  FConstructor.DetachAncestor(idt, ancestorIDT);
}

// --- Class name, mount point, settings class ------------------------------------------------

void TClassChanges::SetClassNameAttr(TType* type, std::int32_t ida) {
  // No attribute or no type is a silent no-op, even when no alteration is open.
  if (ida == 0 || !type) return;
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  if (!type->IsUserEntity())
    RaiseError("Назначение атрибута-имени класса доступно только для пользовательских классов");
  if (!ClassLiveSlot(type, ida)) RaiseErrorFmt("атрибут не найден: %d.%d", {type->IDT, ida});
  TAttr* attr = type->Attrs->AttrByIDA(ida);
  if (attr->IsList()) RaiseError("Ошибка: попытка сделать список имененем класса.");
  if (attr->IsArray()) RaiseError("Ошибка: попытка сделать неатомарный атрибут имененем класса.");
  // An unchanged name is not written again, but the children below are still brought into line.
  if (type->NameAttr != attr) {
    std::unique_ptr<TType> record = ReadTypeRecord(*type);
    record->NameAttr = attr;
    alt.ChangeTypeProps(type->IDT, *record);
  }
  // Direct children with a live slot get their own attribute of the same IDA as name, replacing a
  // different one; a child with a hole there is left as it is.
  for (TType* child : type->ChildTypes()) {
    TAttr* own = ClassLiveSlot(child, ida) ? child->Attrs->AttrByIDA(ida) : nullptr;
    if (!own || child->NameAttr == own) continue;
    std::unique_ptr<TType> record = ReadTypeRecord(*child);
    record->NameAttr = own;
    alt.ChangeTypeProps(child->IDT, *record);
  }
}

TAttr* TClassChanges::MountPointAttr(std::int32_t idt) {
  TType* type = TypeOf(idt);
  TAttr* found = nullptr;
  TAttr* attr = nullptr;
  // Passing null starts the walk. It runs to the end, so the last attribute with the option would
  // win.
  while (type->NextAttr(attr))
    if (attr->HasOption(aoMountPoint)) found = attr;
  return found;
}

bool TClassChanges::CanCreateMountPoint(std::int32_t idt) { return MountPointAttr(idt) == nullptr; }

TAttr* TClassChanges::CreateMountPoint(std::int32_t idt) {
  TDeclaration* decl = FConstructor.GetDeclaration();
  if (MountPointAttr(idt)) RaiseError("Класс уже содержит точку монтажа");
  if (decl->OldEmbedding) RaiseError("Точка монтажа не может быть создана в старых сборках.");
  if (!CanCreateMountPoint(idt)) RaiseError("Точка монтажа не может быть создана.");
  FConstructor.BeginAlteration();
  std::int32_t ida = 0;
  try {
    // Declared inside the try block so that the conglomerate ends before EndAlteration is called,
    // on success and on failure alike.
    TConglomerateScope conglomerate(*FAlteration);
    TAttr record;
    record.Name = MountPointAttrName;
    record.Physic = PhysSingleRef;
    record.AType = decl->Types->ClassRootType();
    record.SetOption(aoMountPoint, true);
    record.SetCalcFunc(CreateRegisteredFunctional(DefaultIncomingKey(false), flkIncoming).release());
    ida = FConstructor.WriteNewAttr(idt, record);
  } catch (...) {
    FConstructor.EndAlteration(false);
    throw;
  }
  FConstructor.EndAlteration(true);
  // A rollback elsewhere may have replaced the declaration: look the type up again.
  return TypeOf(idt)->AttrByIDAOrNil(ida);
}

std::int32_t TClassChanges::CreateSettingsClass(std::string_view name) {
  FAlteration->CheckOpen();
  TDeclaration* decl = FConstructor.GetDeclaration();
  TType* superclass = decl ? decl->Types->SuperclassType() : nullptr;
  // Checked before the class is created, so this failure leaves no settings class without its
  // relation.
  if (!superclass) RaiseError("нет возможности создать настройки");
  TType* settings = CreateType(name, tkClass, 29);
  // The superclass is side A, so the end that MakeRelation returns belongs to it and is not needed
  // here.
  TRelationRequest request;
  request.ClassA = superclass;
  request.ClassB = settings;
  request.Kind = rkAccordance;
  request.Direction = 0;
  request.Multiplicity = 1;
  MakeRelation(FConstructor, request);
  return settings->IDT;
}

std::int32_t TClassChanges::CreateSettingsClassWithGUID(std::string_view name,
                                                        std::string_view guid) {
  std::int32_t idt = CreateSettingsClass(name);
  FConstructor.SetTypeGUID(idt, guid);
  return idt;
}

void TClassChanges::FixSelfValueType(TType* type) {
  TDeclaration* decl = FConstructor.GetDeclaration();
  TType* classRoot = decl ? decl->Types->ClassRootType() : nullptr;
  // Types outside the class root, or without a live self slot, are passed over silently.
  if (!type || !classRoot || !type->ISA(classRoot) || !ClassLiveSlot(type, IDA_SELF)) return;
  TAttr* self = type->Attrs->AttrByIDA(IDA_SELF);
  if (self->ValueType() == type) return;
  std::unique_ptr<TAttr> record = ReadAttrRecord(*self);
  // The legal types are replaced, not extended, so that this class is the only one left.
  record->VTL_LEGAL.Clear();
  record->VTL_LEGAL.Add(type);
  FAlteration->ChangeAttrProps(type->IDT, IDA_SELF, *record);
}

// --- Designer predicates --------------------------------------------------------------------

bool TClassChanges::AllowsFieldValueType(const TType* type) {
  if (!type) return false;
  switch (type->IDT) {
    case 1: case 2: case 9: case 28: case 29: case 30:
      return false;
    default:
      return true;
  }
}

bool TClassChanges::IsSuperOrUserClass(const TType* type) {
  return type && (type->IsSuperclass() || type->IsUserClass());
}

bool TClassChanges::IsUserClassOnly(const TType* type) { return type && type->IsUserClass(); }

bool TClassChanges::IsSuperOrPlainUserClass(const TType* type) {
  if (!type) return false;
  // The superclass is accepted whatever its attributes; for a user class, one attribute with an
  // internal relation is enough to refuse.
  if (type->IsSuperclass()) return true;
  if (!type->IsUserClass()) return false;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr))
    if (LinkRelKind(attr->X1) == rkInternal) return false;
  return true;
}

bool TClassChanges::IsSuperclassType(const TType* type) { return type && type->IsSuperclass(); }

}  // namespace kr
