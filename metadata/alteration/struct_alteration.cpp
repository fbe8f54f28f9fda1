#include "metadata/alteration/struct_alteration.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "foundation/base/errors.h"
#include "metadata/alteration/socket_chains.h"
#include "metadata/alteration/struct_alteration_records.h"

namespace kr {

const TSysLog& StructAlterationLog() {
  static const TSysLog log("omMetaStructAlteration");
  return log;
}

namespace {

bool HasLiveAttrSlot(const TType* type, std::int32_t ida) {
  return type->HasIDA(ida) && !type->Attrs->IsHole(ida);
}

// --- Reduction table rows -------------------------------------------------------------------

struct TAttrRow {
  const char* Name;
  bool (*Same)(const TAttr& a, const TAttr& b);
  void (*Copy)(TAttr& to, const TAttr& from);
};

bool SameNames(const plat::TStringList& a, const plat::TStringList& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i)
    if (a.Strings(i) != b.Strings(i)) return false;
  return true;
}

void CopyNames(plat::TStringList& to, const plat::TStringList& from) {
  if (&to == &from) return;
  to.Clear();
  for (int i = 0; i < from.Count(); ++i) to.Add(from.Strings(i));
}

#define KR_FIELD_ROW(name, field)                                            \
  TAttrRow {                                                                 \
    name, [](const TAttr& a, const TAttr& b) { return a.field == b.field; }, \
        [](TAttr& to, const TAttr& from) { to.field = from.field; }          \
  }
#define KR_OPTION_ROW(name, bit)                                                               \
  TAttrRow {                                                                                   \
    name, [](const TAttr& a, const TAttr& b) { return a.HasOption(bit) == b.HasOption(bit); }, \
        [](TAttr& to, const TAttr& from) { to.SetOption(bit, from.HasOption(bit)); }           \
  }
#define KR_FUNC_ROW(name, field)                                                           \
  TAttrRow {                                                                               \
    name,                                                                                  \
        [](const TAttr& a, const TAttr& b) {                                               \
          return SameFunctional(a.field.get(), b.field.get());                             \
        },                                                                                 \
        [](TAttr& to, const TAttr& from) { to.field = CloneFunctional(from.field.get()); } \
  }

// In the order of the attribute table.
const std::vector<TAttrRow>& AttrRows() {
  static const std::vector<TAttrRow> rows = {
      KR_FIELD_ROW("Name", Name),
      KR_FIELD_ROW("Physic", Physic),
      KR_FIELD_ROW("AType", AType),
      KR_FIELD_ROW("Exactness", Exactness),
      KR_OPTION_ROW("isDynamic", aoIsDynamic),
      KR_OPTION_ROW("isAutoFill", aoIsAutoFill),
      KR_OPTION_ROW("isLateFill", aoIsLateFill),
      KR_FUNC_ROW("InitFunc", InitFunc),
      KR_FUNC_ROW("CalcFunc", CalcFunc),
      KR_FUNC_ROW("LimitFunc", LimitFunc),
      KR_FIELD_ROW("ElementCount", ElementCount),
      TAttrRow{
          "ElementNames",
          [](const TAttr& a, const TAttr& b) { return SameNames(a.ElementNames, b.ElementNames); },
          [](TAttr& to, const TAttr& from) { CopyNames(to.ElementNames, from.ElementNames); }},
      KR_FIELD_ROW("KeyType", KeyType),
      KR_FIELD_ROW("KeyComplex", KeyComplex),
      KR_FIELD_ROW("KeyEtn", KeyEtn),
      KR_OPTION_ROW("KeyUnique", aoKeyUnique),
      KR_FIELD_ROW("X1", X1),
      TAttrRow{"VTL_LEGAL",
               [](const TAttr& a, const TAttr& b) { return a.VTL_LEGAL.SameSet(b.VTL_LEGAL); },
               [](TAttr& to, const TAttr& from) { to.VTL_LEGAL.Assign(from.VTL_LEGAL); }},
      TAttrRow{"VTL_TABOO",
               [](const TAttr& a, const TAttr& b) { return a.VTL_TABOO.SameSet(b.VTL_TABOO); },
               [](TAttr& to, const TAttr& from) { to.VTL_TABOO.Assign(from.VTL_TABOO); }},
      KR_FIELD_ROW("DelTrigger", DelTrigger),
      KR_FIELD_ROW("RstrDelTrgr", RstrDelTrgr),
      KR_FIELD_ROW("RstrLackTrgr", RstrLackTrgr),
      KR_FIELD_ROW("IOMask", IOMask),
      KR_FIELD_ROW("Store", Store),
      KR_FIELD_ROW("EVisibility", EVisibility),
      KR_OPTION_ROW("isObjHEntry", aoIsObjHEntry),
      KR_FIELD_ROW("isHidden", Hidden),
      KR_FIELD_ROW("GUID", GUID),
  };
  return rows;
}

struct TTypeRow {
  const char* Name;
  bool (*Same)(const TType& a, const TType& b);
  void (*Copy)(TType& to, const TType& from);
};

#define KR_TYPE_ROW(name, field)                                             \
  TTypeRow {                                                                 \
    name, [](const TType& a, const TType& b) { return a.field == b.field; }, \
        [](TType& to, const TType& from) { to.field = from.field; }          \
  }

const std::vector<TTypeRow>& TypeRows() {
  static const std::vector<TTypeRow> rows = {
      KR_TYPE_ROW("name", Name),
      KR_TYPE_ROW("kind", Kind),
      KR_TYPE_ROW("Exactness", Exactness),
      KR_TYPE_ROW("PriorAnc", PriorAnc),
      TTypeRow{"Icon", [](const TType& a, const TType& b) { return SameCell(a.Icon, b.Icon); },
               [](TType& to, const TType& from) {
                 if (to.Icon != from.Icon) to.SetIcon(from.Icon ? CopyCell(from.Icon) : nullptr);
               }},
      KR_TYPE_ROW("NameAttr", NameAttr),
      KR_TYPE_ROW("PrimaryAttr", PrimaryAttr),
      KR_TYPE_ROW("FormCreate", FormCreate),
      KR_TYPE_ROW("FormModify", FormModify),
      KR_TYPE_ROW("FormList", FormList),
      KR_TYPE_ROW("FormSelect", FormSelect),
      KR_TYPE_ROW("IOMask", IOMask),
      KR_TYPE_ROW("Task", Task),
      KR_TYPE_ROW("GUID", GUID),
  };
  return rows;
}

#undef KR_FIELD_ROW
#undef KR_OPTION_ROW
#undef KR_FUNC_ROW
#undef KR_TYPE_ROW

// Writes a record into an entity, keeping the entity's place, number, CID and declaration.
void WriteTypeRecord(const TType& record, TType& type) {
  TDeclaration* decl = type.Declaration;
  std::int32_t uid = type.UID, cid = type.CID, idt = type.IDT;
  type.Assign(record);
  type.SetDeclaration(decl);
  type.UID = uid;
  type.CID = cid;
  type.IDT = idt;
}

void WriteAttrRecord(const TAttr& record, TAttr& attr) {
  TDeclaration* decl = attr.Declaration;
  std::int32_t uid = attr.UID, cid = attr.CID, ida = attr.IDA;
  attr.Assign(record);
  attr.SetOption(aoMountPoint, record.HasOption(aoMountPoint));
  attr.SetDeclaration(decl);
  attr.UID = uid;
  attr.CID = cid;
  attr.IDA = ida;
}

// Clears every form reference of the declaration's types to a resource about to be freed.
void DropResourceRefs(TDeclaration* decl, const TResource* resource) {
  if (!decl || !resource) return;
  for (std::int32_t t = 1; t <= decl->Types->Count(); ++t) {
    TType* type = decl->TypeByIDT(t);
    if (!type) continue;
    for (TResource** form :
         {&type->FormCreate, &type->FormModify, &type->FormList, &type->FormSelect})
      if (*form == resource) *form = nullptr;
  }
}

std::string ResourceSituation(const std::string& reason) {
  return "недопустимая ситуация для ресурсов: " + reason;
}

}  // namespace

// --- Records --------------------------------------------------------------------------------

bool SameFunctional(const TFunctional* a, const TFunctional* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (typeid(*a) != typeid(*b)) return false;
  std::string ta, tb;
  a->GetText(ta);
  b->GetText(tb);
  return ta == tb;
}

std::unique_ptr<TType> ReadTypeRecord(const TType& type) {
  auto record = std::make_unique<TType>();
  record->Assign(type);
  record->IDT = type.IDT;
  return record;
}

std::unique_ptr<TAttr> ReadAttrRecord(const TAttr& attr) {
  auto record = std::make_unique<TAttr>();
  record->Assign(attr);
  record->SetOption(aoMountPoint, attr.HasOption(aoMountPoint));
  record->IDA = attr.IDA;
  return record;
}

bool TypePropsDiffer(const TType& record, const TType& type) {
  if (record.Deleted != type.Deleted || record.Hidden != type.Hidden) return true;
  for (const TTypeRow& row : TypeRows())
    if (!row.Same(record, type)) return true;
  // The ancestor list in order.
  if (record.Ancestors->Count() != type.Ancestors->Count()) return true;
  for (int i = 1; i <= record.Ancestors->Count(); ++i)
    if (record.Ancestors->TypeAt(i) != type.Ancestors->TypeAt(i)) return true;
  return false;
}

bool AttrPropsDiffer(const TAttr& record, const TAttr& attr) {
  if (record.Deleted != attr.Deleted || record.Hidden != attr.Hidden) return true;
  for (const TAttrRow& row : AttrRows())
    if (!row.Same(record, attr)) return true;
  return record.HasOption(aoMountPoint) != attr.HasOption(aoMountPoint);
}

// --- Session --------------------------------------------------------------------------------

bool LoadReductionTable(TPropMan& table, std::string_view fileName) {
  try {
    table.LoadReductionSettings(fileName);
    return true;
  } catch (const std::exception& error) {
    const std::string name(fileName.empty() ? ReductionSettingsFileName : fileName);
    StructAlterationLog().Write("ERROR: настройки редукции свойств \"" + name +
                                "\" не прочитаны, действуют исходные: " + error.what());
    return false;
  }
}

TMetaStructAlteration::TMetaStructAlteration(TCustomMetaDeclKeeper* keeper) : FKeeper(keeper) {
  LoadReductionTable(FPropMan, {});
}

TMetaStructAlteration::~TMetaStructAlteration() {
  if (FKeeper) {
    try {
      FKeeper->WaitForSave();
    } catch (...) {
      // a failed save must not stop the teardown
    }
  }
}

void TMetaStructAlteration::CheckOpen() const {
  if (!IsOpen()) RaiseError("Сесиия модификации метаданных должна быть открыта (not hvAlteration)");
}

TDeclaration* TMetaStructAlteration::Declaration() const {
  return FMetaRef ? FMetaRef->Obj() : nullptr;
}

void TMetaStructAlteration::SetMetaRef(std::unique_ptr<TMetaObjectRef> ref) {
  FMetaRef = std::move(ref);
}

TType* TMetaStructAlteration::TypeOf(std::int32_t idt) const {
  TDeclaration* decl = Declaration();
  TType* type = decl && decl->Types->HasIDT(idt) ? decl->TypeByIDT(idt) : nullptr;
  if (!type) RaiseErrorFmt("тип не найден: %d", {idt});
  return type;
}

// --- Conglomerates --------------------------------------------------------------------------

void TMetaStructAlteration::BeginConglomerate(std::int32_t cid) {
  ++FConglomerateDepth;
  if (FConglomerateDepth > 1) return;
  TDeclaration* decl = Declaration();
  if (FLastCID == 0 && decl) FLastCID = decl->MaxCID();
  if (cid != 0) {
    FCurrentCID = cid;
    FLastCID = std::max(FLastCID, cid);
  } else {
    FCurrentCID = ++FLastCID;
  }
  if (decl && decl->Types->Count() > 0 && FCurrentCID == 1) {
    // Refused: the bracket is not open, so a later end does not unbalance it.
    FConglomerateDepth = 0;
    FCurrentCID = 0;
    RaiseError("Отсутствие CID.");
  }
}

void TMetaStructAlteration::EndConglomerate() {
  if (FConglomerateDepth == 0) RaiseError("ConglomerateLockDeep = 0");
  if (--FConglomerateDepth == 0) FCurrentCID = 0;
}

void TMetaStructAlteration::StampCID(TDeclEntity* entity) const {
  if (entity) entity->CID = InConglomerate() ? FCurrentCID : 0;
}

void TMetaStructAlteration::ResetConglomerateCounter() {
  TDeclaration* decl = Declaration();
  FLastCID = decl ? decl->MaxCID() : 0;
}

void TMetaStructAlteration::DeleteConglomerate(std::int32_t cid) {
  if (cid == 0) return;
  TDeclaration* decl = Declaration();
  if (!decl) return;
  for (std::int32_t idt = 1; idt <= decl->Types->Count(); ++idt) {
    TType* type = decl->TypeByIDT(idt);
    if (!type || type->Deleted) continue;
    if (type->CID == cid) DeleteType(type);
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      if (type->Attrs->IsHole(ida)) continue;
      TAttr* attr = type->Attrs->AttrByIDA(ida);
      if (attr && !attr->Deleted && attr->CID == cid) DeleteAttr(type, ida);
    }
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      if (type->Attrs->IsHole(ida)) continue;
      TAttr* attr = type->Attrs->AttrByIDA(ida);
      if (!attr) continue;
      for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
        TSocket* socket = attr->Sockets->SocketByIDS(ids);
        if (socket && !socket->Deleted && socket->CID == cid) DeleteSocket(type, ida, ids, false);
      }
    }
  }
  for (int r = 1; r <= decl->Roles->Count(); ++r) {
    TRoleEntity* role = decl->Roles->RoleAt(r);
    if (role && !role->Deleted && role->CID == cid) DeleteRole(role);
  }
}

// --- Types ----------------------------------------------------------------------------------

std::int32_t TMetaStructAlteration::CreateType(const TType& record) {
  CheckOpen();
  TDeclaration* decl = Declaration();
  if (!decl) RaiseError("нет метаданных");
  auto type = std::make_unique<TType>();
  WriteTypeRecord(record, *type);
  type->UID = 0;
  type->IDT = 0;
  TType* raw = type.get();
  std::int32_t idt = decl->Types->Add(std::move(type));
  StampCID(raw);
  return idt;
}

void TMetaStructAlteration::ChangeTypeProps(std::int32_t idt, const TType& record) {
  CheckOpen();
  TType* type = TypeOf(idt);
  if (!TypePropsDiffer(record, *type)) return;
  std::unique_ptr<TType> old = ReadTypeRecord(*type);
  WriteTypeRecord(record, *type);
  PropagateTypePropsDown(type, *old);
}

void TMetaStructAlteration::PropagateTypePropsDown(TType* type, const TType& old) {
  for (TType* child : type->ChildTypes()) {
    std::unique_ptr<TType> childOld = ReadTypeRecord(*child);
    int column = child->PriorAncestor() == type->IDT ? 0 : 1;
    bool changed = false;
    for (const TTypeRow& row : TypeRows()) {
      std::uint8_t mode = FPropMan.TypeProps->LevelOf(row.Name, column);
      if (mode == 1 || (mode == 3 && row.Same(*child, old))) {
        if (row.Same(*child, *type)) continue;
        row.Copy(*child, *type);
        changed = true;
      }
    }
    if (changed) PropagateTypePropsDown(child, *childOld);
  }
}

void TMetaStructAlteration::TakeAncestorTypeProps(std::int32_t idt, std::int32_t ancestorIDT) {
  TType* type = TypeOf(idt);
  TType* ancestor = TypeOf(ancestorIDT);
  std::unique_ptr<TType> before = ReadTypeRecord(*type);
  bool changed = false;
  for (const TTypeRow& row : TypeRows()) {
    std::uint8_t mode = FPropMan.TypeProps->LevelOf(row.Name, 1);
    if (mode == 1 || (mode == 3 && row.Same(*type, *ancestor))) {
      if (row.Same(*type, *ancestor)) continue;
      row.Copy(*type, *ancestor);
      changed = true;
    }
  }
  if (changed) PropagateTypePropsDown(type, *before);
}

void TMetaStructAlteration::DeleteType(TType* type) {
  CheckOpen();
  if (!type) return;
  if (type->IsStandard()) RaiseError("запрещено удалять стандартные типы");
  DeleteTypeInner(type);
}

void TMetaStructAlteration::DeleteTypeInner(TType* type) {
  if (type->Deleted) return;
  std::vector<TType*> children = type->ChildTypes();
  type->Deleted = true;
  for (TType* child : children) DeleteType(child);
  for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
    TAttrsRecState state = type->Attrs->StateByIDA(ida);
    if (state == amrsBase || state == amrsRedefined) DeleteAttr(type, ida);
  }
  DeleteConglomerate(type->CID);
}

// --- Attributes -----------------------------------------------------------------------------

std::int32_t TMetaStructAlteration::MaxAttrCount(const TType* type) const {
  std::vector<TType*> family;
  type->CollectFamily(family);
  std::int32_t result = 0;
  for (TType* t : family) result = std::max(result, t->AttrCount());
  return result;
}

void TMetaStructAlteration::EnsureAttrCapacity(TType* type, std::int32_t count) {
  std::vector<TType*> family;
  type->CollectFamily(family);
  for (TType* t : family)
    while (t->AttrCount() < count) t->Attrs->AddSlot(amrsHole, nullptr, 0);
}

void TMetaStructAlteration::AssignAttrPosition(TType* type, std::int32_t ida) {
  if (!PositionNumbering || !HasLiveAttrSlot(type, ida)) return;
  TAttr* attr = type->Attrs->AttrByIDA(ida);
  if (type->Attrs->IDVByIDA(ida) != 0 || !attr || attr->Store != 0) return;
  std::int32_t highest = 0;
  for (std::int32_t i = 1; i <= type->AttrCount(); ++i)
    highest = std::max<std::int32_t>(highest, type->Attrs->IDVByIDA(i));
  if (highest >= 0x7FFF) RaiseError("исчерпаны номера позиций атрибутов");
  type->Attrs->SetIDV(ida, static_cast<std::int16_t>(highest + 1));
}

TAttr* TMetaStructAlteration::MakeAttrOwn(TType* type, std::int32_t ida, TAttrsRecState newState) {
  CheckOpen();
  if (type->Attrs->StateByIDA(ida) != amrsInherited) return type->Attrs->AttrByIDA(ida);
  if (newState != amrsRedefined && newState != amrsBase) RaiseCaseOutOfRangeProc("ANewState");
  TAttr* shared = type->Attrs->AttrByIDA(ida);
  std::unique_ptr<TAttr> copy = shared->CloneForDescendant();
  // The copy keeps the activity switches of the slots it now holds.
  for (std::int32_t ids = 1; ids <= shared->SocketCount(); ++ids)
    copy->Sockets->SetFlags(ids, shared->Sockets->FlagsByIDS(ids));
  TAttr* raw = copy.release();
  type->Attrs->SetAttr(ida, raw);
  type->Attrs->SetState(ida, newState);
  // Inheriting descendants that shared the old object follow the copy.
  std::vector<TType*> pending = type->ChildTypes();
  while (!pending.empty()) {
    TType* child = pending.back();
    pending.pop_back();
    if (!child->HasIDA(ida) || child->Attrs->StateByIDA(ida) != amrsInherited ||
        child->Attrs->AttrByIDA(ida) != shared)
      continue;
    child->Attrs->SetAttr(ida, raw);
    for (TType* grandchild : child->ChildTypes()) pending.push_back(grandchild);
  }
  return raw;
}

bool TMetaStructAlteration::PropagateAttrProps(TType* source, std::int32_t a, TType* descendant,
                                               std::int32_t b, const TAttr& old) {
  TAttr* sourceAttr = source->Attrs->AttrByIDA(a);
  int column = 1;
  if (descendant != source && descendant->HasIDA(b) &&
      descendant->Attrs->DefiningIDT(b) == source->IDT && descendant->SourceHint(b) == source->IDT)
    column = 0;
  if (!descendant->HasIDA(b)) {
    EnsureAttrCapacity(descendant, b - 1);
    descendant->Attrs->AddSlot(amrsInherited, sourceAttr, 0);
    return true;
  }
  if (descendant->Attrs->IsHole(b)) {
    descendant->Attrs->SetAttr(b, sourceAttr);
    descendant->Attrs->SetState(b, amrsInherited);
    return true;
  }
  TAttr* own = descendant->Attrs->AttrByIDA(b);
  if (own == sourceAttr) return false;
  bool changed = false;
  for (const TAttrRow& row : AttrRows()) {
    std::uint8_t mode = FPropMan.AttrProps->LevelOf(row.Name, column);
    if (!(mode == 1 || (mode == 3 && row.Same(*own, old)))) continue;
    if (row.Same(*own, *sourceAttr)) continue;
    if (descendant->Attrs->StateByIDA(b) == amrsInherited)
      own = MakeAttrOwn(descendant, b, amrsRedefined);
    row.Copy(*own, *sourceAttr);
    changed = true;
  }
  return changed;
}

void TMetaStructAlteration::InheritAttr(std::int32_t ida, TType* source, TType* descendant,
                                        const TAttr* old, bool adding) {
  if (!HasLiveAttrSlot(source, ida)) return;
  std::unique_ptr<TAttr> descendantOld;
  if (HasLiveAttrSlot(descendant, ida))
    descendantOld = ReadAttrRecord(*descendant->Attrs->AttrByIDA(ida));
  if (descendant->HasIDA(ida) && descendant->Attrs->StateByIDA(ida) == amrsInherited &&
      descendant->CountAncestorsWithAttr(ida) + (adding ? 1 : 0) > 1)
    MakeAttrOwn(descendant, ida, amrsRedefined);
  std::unique_ptr<TAttr> sourceNow;
  if (!old) {
    sourceNow = ReadAttrRecord(*source->Attrs->AttrByIDA(ida));
    old = sourceNow.get();
  }
  bool changed = PropagateAttrProps(source, ida, descendant, ida, *old);
  if (descendant->Attrs->StateByIDA(ida) == amrsBase) {
    TAttr* own = descendant->Attrs->AttrByIDA(ida);
    TAttr* shared = source->Attrs->AttrByIDA(ida);
    if (IsEquivalentAttr(own, shared)) {
      std::int16_t position = descendant->Attrs->IDVByIDA(ida);
      std::int32_t definingIDT = descendant->Attrs->DefiningIDT(ida);
      TAttrsRec taken;
      descendant->Attrs->MakeHole(ida, taken);
      ReplaceAttrRefs(own, shared);
      delete own;
      descendant->Attrs->SetAttr(ida, shared);
      descendant->Attrs->SetState(ida, amrsInherited);
      descendant->Attrs->SetIDV(ida, position);
      descendant->Attrs->SetDefiningIDT(ida, definingIDT);
    } else {
      descendant->Attrs->SetState(ida, amrsRedefined);
    }
    changed = true;
  }
  AssignAttrPosition(descendant, ida);
  if (changed || descendant->Attrs->StateByIDA(ida) != amrsRedefined)
    for (TType* child : descendant->ChildTypes())
      InheritAttr(ida, descendant, child, descendantOld.get(), false);
}

void TMetaStructAlteration::ChangeAttrProps(std::int32_t idt, std::int32_t ida,
                                            const TAttr& record) {
  CheckOpen();
  TType* type = TypeOf(idt);
  if (!HasLiveAttrSlot(type, ida)) RaiseErrorFmt("атрибут не найден: %d.%d", {idt, ida});
  TAttr* attr = type->Attrs->AttrByIDA(ida);
  if (!AttrPropsDiffer(record, *attr)) return;
  attr = MakeAttrOwn(type, ida, amrsRedefined);
  for (std::uint8_t kind = fkInit; kind <= fkLimit; ++kind) {
    const TFunctional* present = attr->GetInFunc(kind);
    const TFunctional* next = record.GetInFunc(kind);
    if (SameFunctional(present, next)) continue;
    bool related = present && next && (present->ClassHolds(*next) || next->ClassHolds(*present));
    if (related) continue;
    // A functional of another kind of class takes its parameters anew: its sources start off.
    std::int32_t ids = 0;
    while (attr->NextSocketID(ids, SocketInactiveFlag)) {
      TSocket* socket = attr->Sockets->SocketByIDS(ids);
      if (IsSourceSocket(socket) && socket->FuncKind == kind)
        SetSocketInactiveDown(type, ida, ids, true);
    }
  }
  std::unique_ptr<TAttr> old = ReadAttrRecord(*attr);
  WriteAttrRecord(record, *attr);
  AssignAttrPosition(type, ida);
  for (TType* child : type->ChildTypes()) InheritAttr(ida, type, child, old.get(), false);
}

std::int32_t TMetaStructAlteration::CreateAttr(std::int32_t idt, const TAttr& record,
                                               std::int32_t ida) {
  CheckOpen();
  TType* type = TypeOf(idt);
  if (ida < 0) RaiseError("ошибка алгоритма");
  if (ida > 0) EnsureAttrCapacity(type, ida - 1);
  auto attr = std::make_unique<TAttr>();
  WriteAttrRecord(record, *attr);
  attr->SetDeclaration(type->Declaration);
  attr->UID = 0;
  attr->IDA = 0;
  TAttr* raw = attr.get();
  if (ida > 0 && type->HasIDA(ida)) {
    if (!type->Attrs->IsHole(ida)) RaiseError("ошибка алгоритма");
    type->Attrs->SetAttr(ida, attr.release());
    type->Attrs->SetState(ida, amrsBase);
    type->Attrs->SetDefiningIDT(ida, 0);
  } else {
    std::int32_t got = type->Attrs->AddSlot(amrsBase, raw, 0);
    attr.release();
    if (ida != 0 && got != ida) RaiseError("ошибка алгоритма");
    ida = got;
  }
  StampCID(raw);
  AssignAttrPosition(type, ida);
  for (TType* child : type->ChildTypes()) InheritAttr(ida, type, child, nullptr, false);
  return ida;
}

bool TMetaStructAlteration::IsEquivalentAttr(const TAttr* own, const TAttr* source) const {
  if (!own || !source) return false;
  std::unique_ptr<TAttr> record = ReadAttrRecord(*own);
  if (AttrPropsDiffer(*record, *source)) return false;
  if (own->SocketCount() != source->SocketCount()) return false;
  for (std::int32_t ids = 1; ids <= own->SocketCount(); ++ids) {
    TSocketsRecState mine = own->Sockets->StateByIDS(ids);
    TSocketsRecState theirs = source->Sockets->StateByIDS(ids);
    if (mine == srsBase) return false;
    switch (theirs) {
      case srsHole:
        if (mine != srsHole) return false;
        break;
      case srsBase:
      case srsInherited:
        if (mine != srsInherited) return false;
        break;
      default:
        RaiseCaseOutOfRangeProc("A2.Sockets.State[IDS]");
    }
  }
  return true;
}

void TMetaStructAlteration::ReplaceAttrRefs(TAttr* from, TAttr* to) {
  if (!from) {
    StructAlterationLog().Write("not assigned(AFrom) ... ошибка или нет пока не ясно");
    return;
  }
  TDeclaration* decl = Declaration();
  if (!decl) return;
  TType* type = nullptr;
  while (decl->NextType(type)) {
    if (type->NameAttr == from) type->NameAttr = to;
    if (type->PrimaryAttr == from) type->PrimaryAttr = to;
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      if (type->Attrs->IsHole(ida)) continue;
      TAttr* attr = type->Attrs->AttrByIDA(ida);
      if (!attr || attr == from) continue;
      for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
        TSocket* socket = attr->Sockets->SocketByIDS(ids);
        if (!socket || (socket->GetA != from && socket->SetA != from && socket->GetCtxA != from))
          continue;
        if (type->Attrs->StateByIDA(ida) == amrsInherited)
          attr = MakeAttrOwn(type, ida, amrsRedefined);
        if (socket->GetA == from) socket->GetA = to;
        if (socket->SetA == from) socket->SetA = to;
        if (socket->GetCtxA == from) socket->GetCtxA = to;
      }
    }
  }
  type = nullptr;
  while (decl->NextType(type)) {
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      if (type->Attrs->IsHole(ida) || type->Attrs->AttrByIDA(ida) != from) continue;
      if (type->Attrs->StateByIDA(ida) != amrsInherited)
        RaiseError("Ожидался унаследованный атрибут");
      if (to) {
        type->Attrs->SetAttr(ida, to);
      } else {
        TAttrsRec taken;
        type->Attrs->MakeHole(ida, taken);
      }
    }
  }
  if (to && from->UID != 0) {
    if (to->UID != from->UID) {
      std::int32_t previous = to->UID;
      decl->RegisterEntity(to, from->UID);
      // The number it had before names nothing now.
      if (previous > 0 && previous <= decl->Entities->GetCount() &&
          decl->Entities->GetItem(previous) == to)
        decl->Entities->SetItem(previous, nullptr);
    } else {
      decl->Entities->SetItem(from->UID, to);
    }
  } else if (!to && from->UID > 0 && from->UID <= decl->Entities->GetCount() &&
             decl->Entities->GetItem(from->UID) == from) {
    decl->Entities->SetItem(from->UID, nullptr);
  }
}

void TMetaStructAlteration::MoveAttr(TType* type, std::int32_t from, std::int32_t to) {
  CheckOpen();
  if (!type->HasIDA(from)) RaiseError("нет атрибута.");
  if (type->Attrs->IsHole(from)) RaiseError("нормо-дырка не ожидалась.");
  if (type->Attrs->StateByIDA(from) != amrsBase)
    RaiseError("Перемещать можно только базовый атрибуты.");
  EnsureAttrCapacity(type, to - 1);
  // The constructor always moves to a fresh IDA beyond both families; a taken target is refused.
  if (type->HasIDA(to) && !type->Attrs->IsHole(to))
    RaiseErrorFmt("атрибут нельзя переместить: идентификатор %d уже занят в типе \"%s\"",
                  {to, type->Name});
  TAttr* original = type->Attrs->AttrByIDA(from);
  auto clone = std::make_unique<TAttr>();
  clone->Assign(*original);
  clone->SetOption(aoMountPoint, original->HasOption(aoMountPoint));
  clone->IDA = 0;
  clone->UID = 0;
  TAttr* raw = clone.get();
  std::int32_t got;
  if (type->HasIDA(to)) {
    type->Attrs->SetAttr(to, clone.release());
    type->Attrs->SetState(to, amrsBase);
    got = to;
  } else {
    got = type->Attrs->AddSlot(amrsBase, raw, type->Attrs->DefiningIDT(from));
    clone.release();
  }
  if (got != to) RaiseError("ошибка в алгоритме");
  type->Attrs->SetDefiningIDT(to, type->Attrs->DefiningIDT(from));
  std::unique_ptr<TAttr> old = ReadAttrRecord(*original);
  for (TType* child : type->ChildTypes()) InheritAttr(to, type, child, old.get(), false);
  MoveAttrSockets(type, from, to);
  std::vector<TType*> family;
  type->CollectFamily(family);
  for (TType* t : family)
    if (HasLiveAttrSlot(t, from) && t->HasIDA(to)) t->Attrs->SetIDV(to, t->Attrs->IDVByIDA(from));
  // The entity number stays with the attribute, now at its new IDA.
  TDeclaration* decl = Declaration();
  for (TType* t : family) {
    if (!HasLiveAttrSlot(t, from)) continue;
    TAttrsRecState state = t->Attrs->StateByIDA(from);
    if (state != amrsBase && state != amrsRedefined) continue;
    TAttr* atFrom = t->Attrs->AttrByIDA(from);
    // Only an own attribute at the new IDA takes the number over: an inherited one is the moved
    // attribute of an ancestor, which keeps its own.
    TAttr* atTo = t->HasIDA(to) && (t->Attrs->StateByIDA(to) == amrsBase ||
                                    t->Attrs->StateByIDA(to) == amrsRedefined)
                      ? t->Attrs->AttrByIDA(to)
                      : nullptr;
    std::int32_t uid = atFrom->UID;
    atFrom->UID = 0;
    // The object at the old IDA is freed below: its number must not keep naming it.
    if (decl && uid > 0 && uid <= decl->Entities->GetCount() &&
        decl->Entities->GetItem(uid) == atFrom)
      decl->Entities->SetItem(uid, nullptr);
    if (atTo && atTo != atFrom && uid != 0 && decl) {
      std::int32_t previous = atTo->UID;
      decl->RegisterEntity(atTo, uid);
      if (previous > 0 && previous != uid && decl->Entities->GetItem(previous) == atTo)
        decl->Entities->SetItem(previous, nullptr);
    }
  }
  TAttrsRec setAside;
  type->Attrs->MakeHole(from, setAside);
  for (TType* t : family) {
    if (t == type || !t->HasIDA(from) || t->Attrs->IsHole(from)) continue;
    TAttrsRecState state = t->Attrs->StateByIDA(from);
    TAttrsRec taken;
    t->Attrs->MakeHole(from, taken);
    if (state == amrsBase || state == amrsRedefined) {
      ReplaceAttrRefs(taken.Attr, nullptr);
      delete taken.Attr;
    }
  }
  ReplaceAttrRefs(original, raw);
  delete original;
}

void TMetaStructAlteration::DeleteAttr(TType* type, std::int32_t ida) {
  CheckOpen();
  if (!HasLiveAttrSlot(type, ida)) return;
  TAttrsRecState state = type->Attrs->StateByIDA(ida);
  std::int32_t count = 0;
  if (state == amrsRedefined) {
    TType* ancestor = nullptr;
    while (type->NextAncestorWithAttr(ancestor, ida))
      if (!ancestor->Attrs->AttrByIDA(ida)->Deleted) ++count;
  }
  if (type->IsStandardAttrID(ida) && !type->Deleted)
    RaiseError("стандартные атрибуты можно удалять только в удаленном типе");
  if (state == amrsBase || state == amrsRedefined) {
    TAttr* attr = type->Attrs->AttrByIDA(ida);
    if (attr->Deleted) return;
    if (count == 0) attr->Deleted = true;
    for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
      TSocket* socket = attr->Sockets->SocketByIDS(ids);
      if (socket && attr->Sockets->StateByIDS(ids) == srsBase && !socket->Deleted)
        DeleteSocket(type, ida, ids, false);
    }
    if (count == 0) DeleteConglomerate(attr->CID);
  }
  for (TType* child : type->ChildTypes()) DeleteAttr(child, ida);
}

void TMetaStructAlteration::DetachAncestorAttr(TType* type, TType* ancestor, std::int32_t ida) {
  if (!type->HasIDA(ida) || !type->InheritsAttrFrom(ida, ancestor->IDT)) return;
  TAttr* attr = MakeAttrOwn(type, ida, amrsRedefined);
  for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids)
    ExtractAncestorSocket(type, ancestor, ida, ids);
  if (type->CountAncestorsWithAttr(ida) == 1) {
    if (type->Attrs->StateByIDA(ida) != amrsRedefined) RaiseError("Ошибочное состояние атрибута");
    type->Attrs->SetState(ida, amrsBase);
    type->Attrs->SetDefiningIDT(ida, 0);
  }
}

// --- Resources ------------------------------------------------------------------------------

void TMetaStructAlteration::EnsureResourceCapacity(TType* type, std::int32_t count) {
  std::vector<TType*> family;
  type->CollectFamily(family);
  for (TType* t : family)
    while (t->ResourceCount() < count) t->Resources->AddSlot(rrsHole, nullptr);
}

TResource* TMetaStructAlteration::RedefineResource(TType* type, std::int32_t idf) {
  CheckOpen();
  if (type->Resources->StateByIDF(idf) != rrsInherited) return type->Resources->ResourceByIDF(idf);
  TResource* shared = type->Resources->ResourceByIDF(idf);
  TResource* copy = CloneResourceFresh(shared).release();
  copy->IDF = 0;
  type->Resources->SetResource(idf, copy);
  type->Resources->SetState(idf, rrsRedefined);
  // The type's own form references follow its copy.
  for (TResource** form :
       {&type->FormCreate, &type->FormModify, &type->FormList, &type->FormSelect})
    if (*form == shared) *form = copy;
  std::vector<TType*> pending = type->ChildTypes();
  while (!pending.empty()) {
    TType* child = pending.back();
    pending.pop_back();
    if (!child->HasIDF(idf) || child->Resources->StateByIDF(idf) != rrsInherited ||
        child->Resources->ResourceByIDF(idf) != shared)
      continue;
    child->Resources->SetResource(idf, copy);
    for (TType* grandchild : child->ChildTypes()) pending.push_back(grandchild);
  }
  return copy;
}

bool TMetaStructAlteration::ReconcileResource(std::int32_t idf, TType* source, TType* descendant) {
  TResource* shared = source->Resources->ResourceByIDF(idf);
  if (descendant->HasIDF(idf) && descendant->ResourceSource(idf) &&
      descendant->ResourceSource(idf) != source)
    return false;
  if (!descendant->HasIDF(idf)) {
    EnsureResourceCapacity(descendant, idf - 1);
    descendant->Resources->AddSlot(rrsInherited, shared);
    return true;
  }
  if (descendant->Resources->StateByIDF(idf) == rrsHole) {
    descendant->Resources->SetResource(idf, shared);
    descendant->Resources->SetState(idf, rrsInherited);
    return true;
  }
  // An own resource that differs from the source stays as it is.
  return false;
}

void TMetaStructAlteration::InheritResource(std::int32_t idf, TType* source, TType* descendant) {
  if (!source->HasIDF(idf) || source->Resources->StateByIDF(idf) == rrsHole) return;
  if (descendant->HasIDF(idf) && descendant->Resources->StateByIDF(idf) == rrsInherited &&
      descendant->CountResourceSources(idf) > 1)
    RedefineResource(descendant, idf);
  bool changed = ReconcileResource(idf, source, descendant);
  if (descendant->Resources->StateByIDF(idf) == rrsBase)
    RaiseError(ResourceSituation("тип \"" + descendant->Name +
                                 "\" сам объявляет форму с идентификатором " + std::to_string(idf) +
                                 ", унаследованным от \"" + source->Name + "\""));
  if (!changed && descendant->Resources->StateByIDF(idf) == rrsRedefined) return;
  for (TType* child : descendant->ChildTypes()) InheritResource(idf, descendant, child);
}

void TMetaStructAlteration::HoleResource(TType* type, std::int32_t idf) {
  std::vector<TType*> family;
  type->CollectFamily(family);
  for (TType* t : family) {
    if (!t->HasIDF(idf) || t->Resources->StateByIDF(idf) == rrsHole) continue;
    TResourcesRec taken;
    t->Resources->MakeHole(idf, taken);
    if (taken.State != rrsInherited && taken.Resource) {
      DropResourceRefs(Declaration(), taken.Resource);
      delete taken.Resource;
    }
  }
}

void TMetaStructAlteration::MoveResource(TType* type, std::int32_t idf, std::int32_t newIDF) {
  CheckOpen();
  if (!type->HasIDF(idf) || type->Resources->StateByIDF(idf) == rrsHole) {
    for (TType* child : type->ChildTypes()) MoveResource(child, idf, newIDF);
    return;
  }
  if (newIDF < 1 || newIDF == idf)
    RaiseError(ResourceSituation("неверный новый идентификатор формы " + std::to_string(newIDF)));
  EnsureResourceCapacity(type, newIDF - 1);
  if (type->HasIDF(newIDF))
    RaiseError(ResourceSituation("идентификатор формы " + std::to_string(newIDF) +
                                 " уже занят в типе \"" + type->Name + "\""));
  // The old slots of the descendants are cleared first, so that nothing below still holds the
  // resource at the old id when the new id is handed down.
  for (TType* child : type->ChildTypes()) MoveResourceBelow(child, idf, newIDF);
  TResourcesRec taken;
  TResRecState state = type->Resources->StateByIDF(idf);
  type->Resources->MakeHole(idf, taken);
  std::int32_t got = type->Resources->AddSlot(state, taken.Resource);
  if (got != newIDF) RaiseError("ошибка в алгоритме");
  for (TType* child : type->ChildTypes()) InheritResource(newIDF, type, child);
}

void TMetaStructAlteration::MoveResourceBelow(TType* type, std::int32_t idf, std::int32_t newIDF) {
  if (!type->HasIDF(idf)) return;
  TResRecState state = type->Resources->StateByIDF(idf);
  if (state == rrsBase) return;  // a resource of the type's own: it keeps its id
  std::vector<TType*> children = type->ChildTypes();
  for (TType* child : children) MoveResourceBelow(child, idf, newIDF);
  if (state == rrsInherited) {
    TResourcesRec taken;
    type->Resources->MakeHole(idf, taken);
  } else if (state == rrsRedefined) {
    // The type's own copy moves with the resource it redefines.
    EnsureResourceCapacity(type, newIDF - 1);
    if (type->HasIDF(newIDF) && type->Resources->StateByIDF(newIDF) != rrsHole)
      RaiseError(ResourceSituation("идентификатор формы " + std::to_string(newIDF) +
                                   " уже занят в типе \"" + type->Name + "\""));
    TResourcesRec taken;
    type->Resources->MakeHole(idf, taken);
    if (type->HasIDF(newIDF)) {
      type->Resources->SetResource(newIDF, taken.Resource);
      type->Resources->SetState(newIDF, rrsRedefined);
    } else {
      type->Resources->AddSlot(rrsRedefined, taken.Resource);
    }
    for (TType* child : children) InheritResource(newIDF, type, child);
  }
}

// --- Roles ----------------------------------------------------------------------------------

std::int32_t TMetaStructAlteration::CreateRole(const TRoleEntity& record) {
  CheckOpen();
  TDeclaration* decl = Declaration();
  if (!decl) RaiseError("нет метаданных");
  auto role = std::make_unique<TRoleEntity>();
  role->Assign(record);
  role->SetDeclaration(decl);
  role->UID = 0;
  role->IDR = 0;
  TRoleEntity* raw = role.get();
  std::int32_t id = decl->Roles->Add(std::move(role));
  StampCID(raw);
  return id;
}

void TMetaStructAlteration::DeleteRole(TRoleEntity* role) {
  CheckOpen();
  if (!role || role->Deleted) return;
  role->Deleted = true;
  DeleteConglomerate(role->CID);
}

void TMetaStructAlteration::ChangeRole(std::int32_t roleID, const TRoleEntity& record) {
  CheckOpen();
  TDeclaration* decl = Declaration();
  TRoleEntity* role =
      decl && roleID >= 1 && roleID <= decl->Roles->Count() ? decl->Roles->RoleAt(roleID) : nullptr;
  if (!role) RaiseErrorFmt("роль не найдена: %d", {roleID});
  if (role->SameState(record) && role->Deleted == record.Deleted && role->Hidden == record.Hidden)
    return;
  std::int32_t uid = role->UID, cid = role->CID, idr = role->IDR;
  role->Assign(record);
  role->SetDeclaration(decl);
  role->UID = uid;
  role->CID = cid;
  role->IDR = idr;
}

// --- Other ----------------------------------------------------------------------------------

void TMetaStructAlteration::MarkDeleted(TDeclEntity* entity) {
  if (entity) entity->Deleted = true;
}

bool TMetaStructAlteration::PhysFitsFuncFlags(std::uint8_t valPhys, std::uint32_t flags) {
  if (flags & 64) return false;
  switch (Phys_Get_Element(valPhys)) {
    case 0:
      if (!(flags & 32)) return false;
      break;
    case 1:
    case 2:
      if (!(flags & 16)) return false;
      break;
    default:
      RaiseCaseOutOfRangeProc("Phys_Get_Element(AValPhys)");
  }
  switch (Phys_Get_Complex(valPhys)) {
    case 0:
      return (flags & 8) != 0;
    case 1:
      return (flags & 4) != 0;
    default:
      RaiseCaseOutOfRangeProc("Phys_Get_Complex(AValPhys)");
  }
}

// --- Topics: each member below forwards to the topic class that owns its logic --------------

TSocketAlteration TMetaStructAlteration::Sockets() const {
  auto& self = const_cast<TMetaStructAlteration&>(*this);
  return TSocketAlteration(self, self.FMarking);
}

TSocketActivity TMetaStructAlteration::SocketActivity() const {
  auto& self = const_cast<TMetaStructAlteration&>(*this);
  return TSocketActivity(self, self.FActivityLock);
}

TSocketChains TMetaStructAlteration::SocketChains() const {
  return TSocketChains(const_cast<TMetaStructAlteration&>(*this));
}

TStructAlterationRecords TMetaStructAlteration::Records() {
  return TStructAlterationRecords(*this);
}

// TSocketAlteration (socket_alteration.h)

std::int32_t TMetaStructAlteration::CreateSocket(std::int32_t idt, std::int32_t ida,
                                                 const TSocket& record, std::int32_t ids) {
  return Sockets().CreateSocket(idt, ida, record, ids);
}

void TMetaStructAlteration::ChangeSocketProps(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                              const TSocket& record) {
  Sockets().ChangeSocketProps(idt, ida, ids, record);
}

void TMetaStructAlteration::DeleteSocket(TType* type, std::int32_t ida, std::int32_t ids,
                                         bool keepConglomerate) {
  Sockets().DeleteSocket(type, ida, ids, keepConglomerate);
}

std::int32_t TMetaStructAlteration::MaxSocketCount(const TType* type, std::int32_t ida) const {
  return Sockets().MaxSocketCount(type, ida);
}

void TMetaStructAlteration::EnsureSocketCapacity(TType* type, std::int32_t ida,
                                                 std::int32_t count) {
  Sockets().EnsureSocketCapacity(type, ida, count);
}

void TMetaStructAlteration::InheritSocket(TType* source, TType* descendant, std::int32_t ida,
                                          std::int32_t ids) {
  Sockets().InheritSocket(source, descendant, ida, ids);
}

void TMetaStructAlteration::InheritSocketDown(TType* type, std::int32_t ida, std::int32_t ids) {
  Sockets().InheritSocketDown(type, ida, ids);
}

void TMetaStructAlteration::InheritSocketFamily(TType* source, TType* descendant, std::int32_t ida,
                                                std::int32_t ids) {
  Sockets().InheritSocketFamily(source, descendant, ida, ids);
}

void TMetaStructAlteration::InheritSockets(TType* ancestor, TType* type, std::int32_t ida) {
  Sockets().InheritSockets(ancestor, type, ida);
}

void TMetaStructAlteration::SocketOwnerGroup(TType* type, std::int32_t ida, std::int32_t ids,
                                             TTypeList& result) const {
  Sockets().SocketOwnerGroup(type, ida, ids, result);
}

void TMetaStructAlteration::RenumberSocketGroups(TTypeList& list, TType* type, std::int32_t ida,
                                                 std::int32_t ids, TType* other) {
  Sockets().RenumberSocketGroups(list, type, ida, ids, other);
}

void TMetaStructAlteration::MoveSocket(TType* type, std::int32_t ida, std::int32_t oldIDS,
                                       std::int32_t newIDS) {
  Sockets().MoveSocket(type, ida, oldIDS, newIDS);
}

void TMetaStructAlteration::HoleSocket(TType* type, std::int32_t ida, std::int32_t ids) {
  Sockets().HoleSocket(type, ida, ids);
}

void TMetaStructAlteration::MoveAttrSockets(TType* type, std::int32_t from, std::int32_t to) {
  Sockets().MoveAttrSockets(type, from, to);
}

void TMetaStructAlteration::ExtractAncestorSocket(TType* type, TType* ancestor, std::int32_t ida,
                                                  std::int32_t ids) {
  Sockets().ExtractAncestorSocket(type, ancestor, ida, ids);
}

void TMetaStructAlteration::BeginSocketMarking() { Sockets().BeginSocketMarking(); }
void TMetaStructAlteration::EndSocketMarking() { Sockets().EndSocketMarking(); }
void TMetaStructAlteration::MarkNewSocket(TSocket* socket) { Sockets().MarkNewSocket(socket); }

// TSocketActivity (socket_activity.h)

void TMetaStructAlteration::UnlockActivity() { SocketActivity().UnlockActivity(); }
void TMetaStructAlteration::RecalcSocketActivity(TType* type, std::int32_t ida, std::int32_t ids) {
  SocketActivity().RecalcSocketActivity(type, ida, ids);
}

void TMetaStructAlteration::RecalcSocketActivityDown(TType* type, std::int32_t ida,
                                                     std::int32_t ids) {
  SocketActivity().RecalcSocketActivityDown(type, ida, ids);
}

bool TMetaStructAlteration::CanSocketBeActive(TType* type, std::int32_t ida, std::int32_t ids) {
  return SocketActivity().CanSocketBeActive(type, ida, ids);
}

std::uint8_t TMetaStructAlteration::ChainMode(const TSocket* socket) {
  return TSocketActivity::ChainMode(socket);
}

bool TMetaStructAlteration::IsEmbeddedClassAttr(const TAttr* attr) {
  return TSocketActivity::IsEmbeddedClassAttr(attr);
}

bool TMetaStructAlteration::SourceFitsParam(TType* type, std::int32_t ida, std::int32_t ids) {
  return SocketActivity().SourceFitsParam(type, ida, ids);
}

void TMetaStructAlteration::SetSocketInactiveDown(TType* type, std::int32_t ida, std::int32_t ids,
                                                  bool inactive) {
  SocketActivity().SetSocketInactiveDown(type, ida, ids, inactive);
}

void TMetaStructAlteration::SetSocketInactive(TType* type, std::int32_t ida, std::int32_t ids,
                                              bool inactive, bool log) {
  SocketActivity().SetSocketInactive(type, ida, ids, inactive, log);
}

bool TMetaStructAlteration::AreIndependentSources(TType* type, std::int32_t ida, std::int32_t ids1,
                                                  std::int32_t ids2) const {
  return SocketActivity().AreIndependentSources(type, ida, ids1, ids2);
}

bool TMetaStructAlteration::TypeFitsParam(const TType* paramType, const TType* sourceType) {
  return TSocketActivity::TypeFitsParam(paramType, sourceType);
}

// TSocketChains (socket_chains.h)

TSocket* TMetaStructAlteration::SocketByIDs(std::int32_t idt, std::int32_t ida,
                                            std::int32_t ids) const {
  return SocketChains().SocketByIDs(idt, ida, ids);
}

bool TMetaStructAlteration::ChainStepUp(std::int32_t& idt, std::int32_t& ida,
                                        std::int32_t& ids) const {
  return SocketChains().ChainStepUp(idt, ida, ids);
}

bool TMetaStructAlteration::ChainStepDown(std::int32_t& idt, std::int32_t& ida,
                                          std::int32_t& ids) const {
  return SocketChains().ChainStepDown(idt, ida, ids);
}

bool TMetaStructAlteration::ChainOrigin(std::int32_t& idt, std::int32_t& ida,
                                        std::int32_t& ids) const {
  return SocketChains().ChainOrigin(idt, ida, ids);
}

bool TMetaStructAlteration::ChainEnd(std::int32_t& idt, std::int32_t& ida,
                                     std::int32_t& ids) const {
  return SocketChains().ChainEnd(idt, ida, ids);
}

TSocket* TMetaStructAlteration::ChainOriginSocket(std::int32_t idt, const TSocket* socket,
                                                  TAttr** attr, TType** type) const {
  return SocketChains().ChainOriginSocket(idt, socket, attr, type);
}

bool TMetaStructAlteration::ChainEndSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                           TType*& type, TAttr*& attr, TSocket*& socket) const {
  return SocketChains().ChainEndSocket(idt, ida, ids, type, attr, socket);
}

bool TMetaStructAlteration::ChainMatchesEmbedPath(TType* type, std::int32_t ida, std::int32_t ids,
                                                  const TEmbedPath* path) const {
  return SocketChains().ChainMatchesEmbedPath(type, ida, ids, path);
}

std::int32_t TMetaStructAlteration::MaxChainElementCount(const TAttr* attr,
                                                         const TSocket* socket) const {
  return SocketChains().MaxChainElementCount(attr, socket);
}

// TStructAlterationRecords (struct_alteration_records.h)

std::int32_t TMetaStructAlteration::CreateType(const TTypeProps& record) {
  return Records().CreateType(record);
}

void TMetaStructAlteration::ChangeTypeProps(std::int32_t idt, const TTypeProps& record) {
  Records().ChangeTypeProps(idt, record);
}

std::int32_t TMetaStructAlteration::CreateAttr(std::int32_t idt, const TAttrProps& record,
                                               std::int32_t ida) {
  return Records().CreateAttr(idt, record, ida);
}

void TMetaStructAlteration::ChangeAttrProps(std::int32_t idt, std::int32_t ida,
                                            const TAttrProps& record) {
  Records().ChangeAttrProps(idt, ida, record);
}

std::int32_t TMetaStructAlteration::CreateSocket(std::int32_t idt, std::int32_t ida,
                                                 const TSocketProps& record, std::int32_t ids) {
  return Records().CreateSocket(idt, ida, record, ids);
}

void TMetaStructAlteration::ChangeSocketProps(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                              const TSocketProps& record) {
  Records().ChangeSocketProps(idt, ida, ids, record);
}

std::int32_t TMetaStructAlteration::CreateRole(const TRoleProps& record) {
  return Records().CreateRole(record);
}

void TMetaStructAlteration::ChangeRole(std::int32_t roleID, const TRoleProps& record) {
  Records().ChangeRole(roleID, record);
}

}  // namespace kr
