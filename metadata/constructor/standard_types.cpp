/*
 * Holds the fixed tables of standard types and system classes, writes the 31 standard types into
 * an empty declaration, and finds or creates the system classes that build on them.
 * CreateStandardTypes has to come first, because CreateSystemClasses refers to standard types by
 * number as ancestors and value types. System classes and their attributes are recognised by GUID,
 * so a renamed one is still found by FindSystemClasses and not created twice. Their GUIDs are
 * written in a separate step after creation, through SetTypeGUID and SetAttrGUID, which need an
 * open alteration session.
 */
#include "metadata/constructor/standard_types.h"

#include "foundation/base/errors.h"
#include "metadata/model/cached_props.h"
#include "metadata/constructor/class_changes.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/alteration/struct_alteration.h"
#include "metadata/model/value_physics.h"

namespace kr {

// Row order matters: CreateStandardTypes writes the rows from top to bottom and expects each type
// to receive the number in its first column. The fourth column names the ancestor, which must
// stand in an earlier row, as 9 does for 14 and 14 for 15. A row inserted in the middle would
// shift the later numbers, and CreateSystemClasses uses 2, 10, 14, 29 and 31 directly.
const std::array<TStandardTypeRow, StandardTypeCount>& StandardTypeRows() {
  static const std::array<TStandardTypeRow, StandardTypeCount> rows{{
      {1, "Типы данных", tkRoot, 0, 0, "{1688BD9F-8DC8-437C-B1BD-0200099791E4}", "types\\list"},
      {2, "Атомарные", tkAtomic, 1, 0, "{DFFA2DF3-C41F-4181-9268-7ED50AB95124}", "types\\ksokoban"},
      {3, "Перечисления", tkEnumeration, 2, 0, "{02ED9BAB-F188-4852-94CF-C70B91D739E3}",
       "types\\colors"},
      {4, "Логика", tkEnumeration, 3, 0, "{5B58851E-5E38-455C-9A0F-58C48AB58809}", "types\\ok"},
      {5, "Символ", tkEnumeration, 3, 0, "{2505092F-A272-4C5D-9306-8324B0BF83F6}", "types\\metric"},
      {6, "Операция", tkEnumeration, 3, 0, "{6BF539B9-B464-498D-8A66-EDE3856316A5}",
       "types\\package_system"},
      {7, "День недели", tkEnumeration, 3, 0, "{F0A70B35-EB09-4BDF-B864-2D209586F7C2}",
       "types\\unit_count"},
      {8, "Месяц года", tkEnumeration, 3, 0, "{2374CAB6-151B-4094-9A97-99E45E21F04D}",
       "types\\network"},
      {9, "Неограниченные", tkUnbounded, 2, 0, "{D2B2F780-F488-4F4A-A803-68DAA6FF577C}",
       "types\\vector_active_right"},
      {10, "строка", tkUnbounded, 9, 0, "{7CAB8149-9D24-4DB3-BA39-4369FFEB68D2}", "types\\font"},
      {11, "Дата", tkUnbounded, 9, 3, "{08F86675-766F-4C93-BCD8-8D767B2684EB}", "types\\date"},
      {12, "Время", tkUnbounded, 9, 6, "{8285A046-BF13-4717-8E5E-00B6EC77A0AB}", "types\\kalarm"},
      {13, "Событие", tkUnbounded, 9, 6, "{838A5B22-158C-40CB-AE11-28324417FFA6}", "types\\karm"},
      {14, "Числовые типы", tkUnbounded, 9, 2, "{49C865B9-AC8D-4F45-9212-8958911D012B}",
       "types\\kruler"},
      {15, "Число", tkUnbounded, 14, 2, "{D6B29136-DE8F-4BC0-9B01-8CA43A29AC43}",
       "types\\NUMBERS 41"},
      {16, "Сущность модели", tkUnbounded, 14, 2, "{8F57C065-D08E-4430-8A03-9565B4F58FC4}",
       "types\\classes"},
      {17, "Тип данных", tkUnbounded, 16, 2, "{5A55E423-2378-491A-9E99-CE37CECE1F85}",
       "types\\fonts"},
      {18, "Атрибут", tkUnbounded, 16, 2, "{B0D1A1A6-E71B-421E-910C-17A060F4C1A3}",
       "types\\kthememgr"},
      {19, "Соединитель", tkUnbounded, 16, 2, "{0D56E1AC-60FB-48F6-BBF5-78AFD6C9171C}",
       "types\\nfs_unmount"},
      {20, "Временные дискреты", tkUnbounded, 15, 0, "{BA33F572-ACC3-46CF-8247-7F92C6A4BC5F}",
       "types\\clock"},
      {21, "Века", tkUnbounded, 20, 0, "{54BA60AA-7B46-4827-B12C-5745307D238D}", "types\\clock"},
      {22, "Годы", tkUnbounded, 20, 0, "{FAD2BCF0-D305-4C82-B655-044DFBF9F9C3}", "types\\clock"},
      {23, "Месяца", tkUnbounded, 20, 0, "{E66D8E7A-83EE-47D9-B2D1-263134C66A2F}", "types\\clock"},
      {24, "Дни", tkUnbounded, 20, 0, "{9DAFA4DC-D31A-464D-AA70-F4D1C25D5F78}", "types\\clock"},
      {25, "Часы", tkUnbounded, 20, 0, "{CD4DAD24-BE38-4B34-B818-A68613F37B65}", "types\\clock"},
      {26, "Минуты", tkUnbounded, 20, 0, "{14DFA963-FDCE-44D3-B8DA-88BD8E584B5F}", "types\\clock"},
      {27, "Секунды", tkUnbounded, 20, 0, "{A2F8B818-E1A2-46D0-89C8-56F6C46B6257}", "types\\clock"},
      {28, "Структура", tkStructure, 1, 0, "{F248A8E5-8F0D-483A-A862-4EFDEB36224E}",
       "types\\create_class"},
      {29, "Класс", tkClass, 28, 0, "{051E5FDA-ACC0-42E2-AFE8-213AEA4B389F}",
       "types\\create_child_class"},
      {30, "Суперкласс", tkClass, 29, 0, "{03F540AB-8081-4CD7-939C-A72165A8209F}",
       "types\\bookmark"},
      {31, "Стандартный класс", tkClass, 29, 0, "{6EE7D22B-F703-44CA-9A4D-8433A0708F38}",
       "types\\form_obj"},
  }};
  return rows;
}

// Ties names to the GUIDs used for lookup. An attribute's row gives its owner by name, as
// _____name does with _____user, or by type number, as the rows with 30 do; a row with neither
// stands for a class.
const std::array<TOldSystemName, OldSystemNameCount>& OldSystemNames() {
  static const std::array<TOldSystemName, OldSystemNameCount> names{{
      {"_____user", "", 0, UserClassGUID},
      {"_____name", "_____user", 0, LoginAttrGUID},
      {"_____password", "_____user", 0, PasswordAttrGUID},
      {"_____localvars", "_____user", 0, UserVarsLinkGUID},
      {"Локальные переменные", "", 0, LocalVarsClassGUID},
      {"_____dobjtrash", "", 30, TrashAttrGUID},
      {"текущий пользователь", "", 30, CurrentUserAttrGUID},
  }};
  return names;
}

// Each row holds a class GUID and the GUIDs of its attributes, from one to five of them.
// FindSystemClasses stores its results under the same row and column indexes, so reordering the
// table moves the results too.
const std::array<TFurtherSystemClassRow, FurtherSystemClassCount>& FurtherSystemClassRows() {
  static const std::array<TFurtherSystemClassRow, FurtherSystemClassCount> rows{{
      {"{E94B3A77-91C9-49FE-8BF3-AEFEBB160FF4}",
       {"{2F9B9D1B-80EA-4E1C-868C-E22BEC0DE125}", "{785A7A36-D6F4-496F-8132-B1B793E741E9}"}},
      {"{0F058806-B2DA-4F47-9C23-142F215217A9}", {"{85E5E00A-FE10-4FBF-B79E-E3AA1ED04FCB}"}},
      {"{E10A8CD9-F7A1-49AE-AC39-3B72E6BB7072}",
       {"{6A256E14-8592-4351-BEC1-96C89EAE283C}", "{184EDC58-7198-4C23-949C-C9D1082A1ABB}"}},
      {"{07AD370B-23FA-4FF7-A906-A616E2DF72FB}", {"{FC48679B-53F6-4210-875C-CE37D89E866A}"}},
      {"{1040295A-8672-4B58-A316-AF7F9E53AF70}",
       {"{D12A5A5E-49DB-401B-9CD2-096B1C354B2C}", "{C9DC7131-2926-4579-B331-63C39308209A}",
        "{42154E49-9D46-45EC-8A1E-1410119ED0AF}", "{0B5AE650-D9E9-4862-B21A-FB7483A1ABEA}",
        "{FF151EB9-F28A-4EE1-8D61-FD8B01F7F878}"}},
  }};
  return rows;
}

// Only looks things up and creates nothing. A missing class or attribute is no error, so callers
// must test each field they use.
TSystemClasses FindSystemClasses(const TDeclaration& declaration) {
  TSystemClasses found;
  const TTypes& types = *declaration.Types;
  found.UserClass = types.TypeByGUID(UserClassGUID);
  // The attributes are searched only in a class that was found; the superclass block below follows
  // the same rule.
  if (TType* user = found.UserClass) {
    found.Login = user->AttrByGUID(LoginAttrGUID);
    found.Password = user->AttrByGUID(PasswordAttrGUID);
    found.Desktops = user->AttrByGUID(DesktopsAttrGUID);
    found.Configuration = user->AttrByGUID(ConfigurationAttrGUID);
    found.UserVarsLink = user->AttrByGUID(UserVarsLinkGUID);
  }
  if (TType* super = types.SuperclassType()) {
    found.Trash = super->AttrByGUID(TrashAttrGUID);
    found.DataVersion = super->AttrByGUID(DataVersionAttrGUID);
    found.CurrentUser = super->AttrByGUID(CurrentUserAttrGUID);
    found.FurtherSuperclassAttr = super->AttrByGUID(FurtherSuperclassAttrGUID);
  }
  for (int i = 0; i < FurtherSystemClassCount; ++i) {
    const TFurtherSystemClassRow& row = FurtherSystemClassRows()[i];
    TFurtherSystemClass& further = found.FurtherClasses[i];
    further.Class = types.TypeByGUID(row.GUID);
    if (!further.Class) continue;  // a missing class leaves its attributes unset
    // Rows may fill fewer slots than the maximum. Empty ones are skipped, so no lookup is made
    // with an empty GUID; for the first row only slots 0 and 1 are searched.
    for (int a = 0; a < FurtherSystemAttrMax; ++a)
      if (!row.AttrGUIDs[a].empty()) further.Attrs[a] = further.Class->AttrByGUID(row.AttrGUIDs[a]);
  }
  found.LocalVarsClass = types.TypeByGUID(LocalVarsClassGUID);
  found.ExternalDataType = types.TypeByGUID(ExternalDataTypeGUID);
  return found;
}

std::unique_ptr<TDeclaration> CreateStandardDeclaration(const TMetaConstructorParams* params) {
  TMetaConstructor constructor(params);
  constructor.SetMetaObject(new TDeclaration(), true);
  constructor.CreateStandardTypes();
  // TakeObj detaches the declaration from the constructor's reference, so the returned pointer
  // owns it after the local constructor is gone.
  return std::unique_ptr<TDeclaration>(constructor.MetaRef()->Meta()->TakeObj());
}

// --- Bootstrap ------------------------------------------------------------------------------

void TStandardTypes::CreateStandardTypes() {
  FConstructor.Alter([&] {
    TDeclaration* decl = FConstructor.GetDeclaration();
    if (!decl) RaiseError("нет метаданных");
    // The standard types must take IDTs 1 to 31: in a declaration that already has types they
    // would land on other numbers and every fixed-slot lookup would read the wrong type.
    if (decl->Types->Count() != 0)
      RaiseError("стандартные типы создаются только в пустых метаданных");
    decl->StructureVersion = StandardStructureVersion;
    for (const TStandardTypeRow& row : StandardTypeRows()) {
      // A fresh record for each row keeps the ancestor and icon of one type from carrying over
      // into the next.
      TType record;
      record.Name = row.Name;
      record.Kind = row.Kind;
      record.Exactness = row.Exactness;
      record.GUID = row.GUID;
      record.SetIcon(IconCellFromAddress(row.Icon));
      // Ancestor 0 marks the root, which gets none. The others are looked up in the declaration
      // being filled, which works because every ancestor has a smaller number than its descendant:
      // type 28 finds type 1 already written.
      if (row.Ancestor != 0) record.Ancestors->Add(decl->TypeByIDT(row.Ancestor));
      std::int32_t idt = FConstructor.WriteNewType(record);
      // Checked for each row, so a wrong number stops the run at once, before later rows take the
      // wrong type as their ancestor.
      if (idt != row.IDT) RaiseErrorFmt("стандартный тип получил IDT %d вместо %d", {idt, row.IDT});
    }
  });
}

// --- System classes -------------------------------------------------------------------------

namespace {

// Opens the session the first time something has to be created.
struct TLazySession {
  TMetaConstructor& Constructor;
  // Stays false when everything was found, which tells CreateSystemClasses that there is no
  // session to end.
  bool Opened = false;
  void Open() {
    if (Opened) return;
    Constructor.BeginAlteration();
    // Set only after BeginAlteration has returned. If that call throws, the flag is still false
    // and the handler does not try to end a session that never began.
    Opened = true;
  }
};

}  // namespace

// Can be run repeatedly: each piece is looked up by GUID first, so on metadata that already has
// them all no session is opened and nothing is written. If some are missing, only those are
// created, together in one session.
void TStandardTypes::CreateSystemClasses() {
  TDeclaration* decl = FConstructor.GetDeclaration();
  if (!decl) RaiseError("нет метаданных");
  if (!decl->Types->StandardClassType()) RaiseError("в метаданных нет стандартных классов");
  TLazySession session{FConstructor};
  try {
    auto findOrCreateType = [&](std::string_view name, std::string_view guid,
                                std::int32_t ancestorIDT, std::uint8_t kind) {
      // A type found by GUID is returned as it stands; the name, ancestor and kind passed in
      // matter only for a new one.
      if (TType* type = FConstructor.GetDeclaration()->Types->TypeByGUID(guid)) return type;
      session.Open();
      return CreateTypeWithGUID(name, guid, ancestorIDT, kind);
    };
    auto findOrCreateAttr = [&](TType* owner, std::string_view name, std::string_view guid,
                                std::uint8_t physics, std::int32_t valueTypeIDT,
                                std::uint8_t store) {
      // An existing attribute is likewise left alone, even if its name, value type or store
      // differs from the arguments.
      if (TAttr* attr = owner->AttrByGUID(guid)) return attr;
      session.Open();
      TAttr* attr = FConstructor.CreateAttr(owner->IDT, name, store, 0, {}, 0, 0, 0, "", physics,
                                            valueTypeIDT);
      // Without this step the next run would not recognise the attribute and would create a second
      // one.
      SetAttrGUID(owner->IDT, attr->IDA, guid);
      // Looked up again by number after the GUID write, so the result does not depend on the
      // pointer obtained before that change.
      return owner->AttrByIDAOrNil(attr->IDA);
    };

    // The user class comes first because its attributes, the embedding and the current user
    // reference below all need it. Its ancestor 31 is the standard class in StandardTypeRows.
    TType* user = findOrCreateType(UserClassName, UserClassGUID, 31, tkClass);
    // Value type 10 is the string type of the standard table; all four attributes created directly
    // on the user class use it.
    findOrCreateAttr(user, "Login", LoginAttrGUID, PhysSingle, 10, 0);
    findOrCreateAttr(user, "Password", PasswordAttrGUID, PhysSingle, 10, 0);
    findOrCreateAttr(user, "Рабочие столы", DesktopsAttrGUID, PhysSingle, 10, 0);
    findOrCreateAttr(user, "Конфигурация", ConfigurationAttrGUID, PhysSingle, 10, 0);
    TType* super = FConstructor.GetDeclaration()->Types->SuperclassType();
    // Goes on the superclass rather than the user class. The value type 29 is the general class
    // type, from which types 30 and 31 descend.
    findOrCreateAttr(super, "Корзина", TrashAttrGUID, PhysOuterListRef, 29, 0);
    findOrCreateAttr(super, "Версия данных", DataVersionAttrGUID, PhysSingle, 14, 0);
    // Has to exist before the relation below, which takes it as class B.
    TType* localVars = findOrCreateType(LocalVarsClassName, LocalVarsClassGUID, 31, tkClass);
    // Tested by hand because this attribute is the end of a relation and cannot come from
    // findOrCreateAttr. The GUID test keeps a second run from embedding the class again.
    if (!user->AttrByGUID(UserVarsLinkGUID)) {
      session.Open();
      // The user's local variables are embedded in the user object (the relation gives the
      // local-variables class its mount point first).
      TRelationRequest request;
      request.ClassA = user;
      request.ClassB = localVars;
      request.Kind = rkEmbedding;
      // Direction 0 makes class B, the local variables, the embedded side, while the user class
      // holds the end returned below.
      request.Direction = 0;
      request.Multiplicity = 1;
      TAttr* end = MakeRelation(FConstructor, request);
      // The end gets its GUID here, as the other attributes do, so that the next run and
      // FindSystemClasses can find it.
      SetAttrGUID(user->IDT, end->IDA, UserVarsLinkGUID);
      FConstructor.RecalcCache(false);
      FConstructor.SetAttrName(user->IDT, end->IDA, UserVarsLinkName);
    }
    // Uses the user class's actual number as the value type, since that number is assigned at
    // creation and is not fixed like those of the standard types. The last argument sets store 2,
    // where the attributes above have 0.
    findOrCreateAttr(super, "текущий пользователь", CurrentUserAttrGUID, PhysSingleRef, user->IDT,
                     2);
    findOrCreateType(ExternalDataTypeName, ExternalDataTypeGUID, 2, tkExternalData);
  } catch (...) {
    // Ends the session as failed only if one was opened here, then rethrows so the caller sees the
    // original error. The normal path ends it with true instead.
    if (session.Opened) FConstructor.EndAlteration(false);
    throw;
  }
  if (session.Opened) FConstructor.EndAlteration(true);
}

// --- GUIDs ----------------------------------------------------------------------------------

TType* TStandardTypes::CreateTypeWithGUID(std::string_view name, std::string_view guid,
                                          std::int32_t ancestorIDT, std::uint8_t kind) {
  // The type exists without its GUID until the next call. The pointer returned is the one obtained
  // before that write, so callers rely on the type object staying in place when its properties
  // change.
  TType* type = FConstructor.CreateType(name, kind, ancestorIDT);
  SetTypeGUID(type->IDT, guid);
  return type;
}

void TStandardTypes::SetTypeGUID(std::int32_t idt, std::string_view guid) {
  FAlteration->CheckOpen();
  // The type's whole record is read and only the GUID replaced, so the write back carries the
  // other properties with their present values.
  std::unique_ptr<TType> record = ReadTypeRecord(*TypeOf(idt));
  record->GUID = guid;
  FAlteration->ChangeTypeProps(idt, *record);
}

void TStandardTypes::SetAttrGUID(std::int32_t idt, std::int32_t ida, std::string_view guid) {
  FAlteration->CheckOpen();
  TType* type = TypeOf(idt);
  // HasIDA is asked first, so AttrByIDA is called only for a number the type has; both a bad
  // number and an empty result end in the same error.
  TAttr* attr = type->HasIDA(ida) ? type->Attrs->AttrByIDA(ida) : nullptr;
  if (!attr) RaiseErrorFmt("атрибут не найден: %d.%d", {idt, ida});
  // Works like SetTypeGUID: the attribute's record is read in full, changed in one property and
  // written back.
  std::unique_ptr<TAttr> record = ReadAttrRecord(*attr);
  record->SetGUID(guid);
  FAlteration->ChangeAttrProps(idt, ida, *record);
}

void TStandardTypes::SetTypeGUIDByName(std::string_view typeName, std::string_view guid) {
  TDeclaration* decl = FConstructor.GetDeclaration();
  // A missing declaration is treated like an unknown name, so both cases give the same error.
  TType* type = decl ? decl->Types->TypeByName(typeName) : nullptr;
  if (!type) RaiseErrorFmt("тип не найден: %s", {typeName});
  SetTypeGUID(type->IDT, guid);
}

void TStandardTypes::SetAttrGUIDByName(std::string_view typeName, std::string_view attrName,
                                       std::string_view guid) {
  TDeclaration* decl = FConstructor.GetDeclaration();
  TType* type = decl ? decl->Types->TypeByName(typeName) : nullptr;
  if (!type) RaiseErrorFmt("тип не найден: %s", {typeName});
  // Only the type is resolved by name here; from this point on it is addressed by number.
  SetAttrGUIDOnType(type->IDT, attrName, guid);
}

void TStandardTypes::SetAttrGUIDOnType(std::int32_t idt, std::string_view attrName,
                                       std::string_view guid) {
  TType* type = TypeOf(idt);
  // The name is turned into an attribute number first, and SetAttrGUID then checks the session and
  // writes. An unknown name therefore raises even when no session is open.
  TAttr* attr = type->AttrByName(attrName);
  if (!attr) RaiseErrorFmt("атрибут не найден: %s.%s", {type->Name, attrName});
  SetAttrGUID(idt, attr->IDA, guid);
}

}  // namespace kr
