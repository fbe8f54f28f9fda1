/*
 * Checks how a new declaration gets its built-in content: first the standard types with fixed
 * numbers, then the system classes, attributes and links built on them. CreateStandardDeclaration
 * supplies the first layer, CreateSystemClasses adds the second, and FindSystemClasses reads the
 * result back for the checks. Tests that change bootstrapped metadata build their own
 * TStandardRig, so they share no declaration. Changes that a test makes by hand go between
 * BeginAlteration and EndAlteration.
 */
#include "metadata/constructor/standard_types.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/exception.h"
#include "foundation/base/errors.h"
#include "metadata/model/cached_props.h"
#include "metadata/constructor/class_changes.h"
#include "metadata/model/decl_type.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata_services_scope.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A constructor that owns a freshly bootstrapped declaration (no keeper: nothing is saved).
struct TStandardRig {
  // release() gives up the pointer because the constructor takes over the declaration; a
  // unique_ptr kept here as well would delete it twice.
  TStandardRig() {
    constructor = std::make_unique<TMetaConstructor>(false, false);
    constructor->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
  }
  // Asks the constructor at each call instead of keeping a pointer, so checks made after a session
  // read the declaration it holds by then.
  TDeclaration& Decl() { return *constructor->GetDeclaration(); }
  std::unique_ptr<TMetaConstructor> constructor;
};

struct TExpectedType {
  std::int32_t IDT;
  const char* Name;
  std::uint8_t Kind;
  // IDT of the single direct ancestor; 0 means that the type has none.
  std::int32_t Ancestor;
  std::int16_t Exactness;
  const char* GUID;
};

TEST(StandardTypesTest, BootstrapGivesTheThirtyOneStandardTypes) {
  // Other tests here use these numbers bare: 29 is the root of classes, 30 the superclass, 31 the
  // parent of the user class. An ancestor's number is lower than the type's own, except for type
  // 1, which has none; the chain from 21 runs 20, 15, 14, 9, 2, 1.
  const TExpectedType expected[] = {
      {1, "Типы данных", 0, 0, 0, "{1688BD9F-8DC8-437C-B1BD-0200099791E4}"},
      {2, "Атомарные", 1, 1, 0, "{DFFA2DF3-C41F-4181-9268-7ED50AB95124}"},
      {3, "Перечисления", 2, 2, 0, "{02ED9BAB-F188-4852-94CF-C70B91D739E3}"},
      {4, "Логика", 2, 3, 0, "{5B58851E-5E38-455C-9A0F-58C48AB58809}"},
      {5, "Символ", 2, 3, 0, "{2505092F-A272-4C5D-9306-8324B0BF83F6}"},
      {6, "Операция", 2, 3, 0, "{6BF539B9-B464-498D-8A66-EDE3856316A5}"},
      {7, "День недели", 2, 3, 0, "{F0A70B35-EB09-4BDF-B864-2D209586F7C2}"},
      {8, "Месяц года", 2, 3, 0, "{2374CAB6-151B-4094-9A97-99E45E21F04D}"},
      {9, "Неограниченные", 3, 2, 0, "{D2B2F780-F488-4F4A-A803-68DAA6FF577C}"},
      {10, "строка", 3, 9, 0, "{7CAB8149-9D24-4DB3-BA39-4369FFEB68D2}"},
      {11, "Дата", 3, 9, 3, "{08F86675-766F-4C93-BCD8-8D767B2684EB}"},
      {12, "Время", 3, 9, 6, "{8285A046-BF13-4717-8E5E-00B6EC77A0AB}"},
      {13, "Событие", 3, 9, 6, "{838A5B22-158C-40CB-AE11-28324417FFA6}"},
      {14, "Числовые типы", 3, 9, 2, "{49C865B9-AC8D-4F45-9212-8958911D012B}"},
      {15, "Число", 3, 14, 2, "{D6B29136-DE8F-4BC0-9B01-8CA43A29AC43}"},
      {16, "Сущность модели", 3, 14, 2, "{8F57C065-D08E-4430-8A03-9565B4F58FC4}"},
      {17, "Тип данных", 3, 16, 2, "{5A55E423-2378-491A-9E99-CE37CECE1F85}"},
      {18, "Атрибут", 3, 16, 2, "{B0D1A1A6-E71B-421E-910C-17A060F4C1A3}"},
      {19, "Соединитель", 3, 16, 2, "{0D56E1AC-60FB-48F6-BBF5-78AFD6C9171C}"},
      {20, "Временные дискреты", 3, 15, 0, "{BA33F572-ACC3-46CF-8247-7F92C6A4BC5F}"},
      {21, "Века", 3, 20, 0, "{54BA60AA-7B46-4827-B12C-5745307D238D}"},
      {22, "Годы", 3, 20, 0, "{FAD2BCF0-D305-4C82-B655-044DFBF9F9C3}"},
      {23, "Месяца", 3, 20, 0, "{E66D8E7A-83EE-47D9-B2D1-263134C66A2F}"},
      {24, "Дни", 3, 20, 0, "{9DAFA4DC-D31A-464D-AA70-F4D1C25D5F78}"},
      {25, "Часы", 3, 20, 0, "{CD4DAD24-BE38-4B34-B818-A68613F37B65}"},
      {26, "Минуты", 3, 20, 0, "{14DFA963-FDCE-44D3-B8DA-88BD8E584B5F}"},
      {27, "Секунды", 3, 20, 0, "{A2F8B818-E1A2-46D0-89C8-56F6C46B6257}"},
      {28, "Структура", 4, 1, 0, "{F248A8E5-8F0D-483A-A862-4EFDEB36224E}"},
      {29, "Класс", 5, 28, 0, "{051E5FDA-ACC0-42E2-AFE8-213AEA4B389F}"},
      {30, "Суперкласс", 5, 29, 0, "{03F540AB-8081-4CD7-939C-A72165A8209F}"},
      {31, "Стандартный класс", 5, 29, 0, "{6EE7D22B-F703-44CA-9A4D-8433A0708F38}"},
  };
  std::unique_ptr<TDeclaration> decl = CreateStandardDeclaration(nullptr);
  ASSERT_EQ(31, decl->Types->Count());
  EXPECT_EQ(16, decl->StructureVersion);
  for (const TExpectedType& row : expected) {
    SCOPED_TRACE(row.IDT);
    const TType* type = decl->TypeByIDT(row.IDT);
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(row.IDT, type->IDT);
    EXPECT_TEXT_EQ(row.Name, type->Name);
    EXPECT_EQ(row.Kind, type->Kind);
    EXPECT_EQ(row.Exactness, type->Exactness);
    EXPECT_EQ(row.GUID, type->GUID);
    // The ancestor count is asserted first, because TypeAt(1) reads the first entry of a list that
    // counts from 1.
    if (row.Ancestor == 0) {
      EXPECT_EQ(0, type->Ancestors->Count());
    } else {
      ASSERT_EQ(1, type->Ancestors->Count());
      EXPECT_EQ(row.Ancestor, type->Ancestors->TypeAt(1)->IDT);
    }
  }
}

// Inheritance is checked by identity: classes 30 and 31 must hold the very attribute objects of
// class 29, in the same IDA slots, and not copies with equal fields.
TEST(StandardTypesTest, TheClassRootDeclaresTheStandardAttributesThatEveryClassInherits) {
  std::unique_ptr<TDeclaration> decl = CreateStandardDeclaration(nullptr);
  const TType* root = decl->TypeByIDT(29);
  ASSERT_EQ(3, root->AttrCount());
  struct {
    std::int32_t IDA;
    const char* Name;
    std::uint8_t Physic;
    // IDT from the standard table: 16 is the model entity, 4 the logical type, and 29 makes the
    // object reference point back to the class root itself.
    std::int32_t ValueType;
  } const rows[] = {{1, "Тип", PhysSingle, 16}, {2, "Удален", PhysSingle, 4},
                    {3, "Объект", PhysSingleRef, 29}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.IDA);
    const TAttr* attr = root->Attrs->AttrByIDA(row.IDA);
    EXPECT_EQ(amrsBase, root->Attrs->StateByIDA(row.IDA));
    EXPECT_TEXT_EQ(row.Name, attr->Name);
    EXPECT_EQ(row.Physic, attr->Physic);
    EXPECT_EQ(row.ValueType, TDeclEntity::GetID(attr->AType));
    for (std::int32_t idt : {30, 31}) {
      const TType* cls = decl->TypeByIDT(idt);
      ASSERT_GE(cls->AttrCount(), row.IDA);
      EXPECT_EQ(amrsInherited, cls->Attrs->StateByIDA(row.IDA));
      EXPECT_EQ(attr, cls->Attrs->AttrByIDA(row.IDA));
    }
  }
  // The standard classes get neither a superobject link nor a superclass list.
  EXPECT_EQ(3, decl->TypeByIDT(30)->AttrCount());
  EXPECT_EQ(3, decl->TypeByIDT(31)->AttrCount());
}

// The rig already holds 31 types, so the call must refuse. The zero depth shows that the exception
// left no session open.
TEST(StandardTypesTest, BootstrapOfADeclarationThatHasTypesIsRefusedAndChangesNothing) {
  TStandardRig rig;
  EXPECT_THROW_MSG(rig.constructor->CreateStandardTypes(), plat::Exception,
                   "стандартные типы создаются только в пустых метаданных");
  EXPECT_EQ(31, rig.Decl().Types->Count());
  EXPECT_EQ(0, rig.constructor->AlterationDepth());
}

TEST(StandardTypesTest, SystemClassesAreCreatedOnceAndFoundByGUIDAfterwards) {
  TStandardRig rig;
  rig.constructor->CreateSystemClasses();
  TDeclaration& decl = rig.Decl();
  TSystemClasses found = FindSystemClasses(decl);
  ASSERT_NE(nullptr, found.UserClass);
  ASSERT_NE(nullptr, found.LocalVarsClass);
  ASSERT_NE(nullptr, found.ExternalDataType);
  // Standard types take 1 to 31, so 32 means that the user class is the first type added after
  // them.
  EXPECT_EQ(32, found.UserClass->IDT);
  EXPECT_TEXT_EQ("Пользователь", found.UserClass->Name);
  EXPECT_TRUE(found.UserClass->HasDirectAncestor(decl.TypeByIDT(31)));
  EXPECT_TEXT_EQ("Локальные переменные", found.LocalVarsClass->Name);
  EXPECT_EQ(tkExternalData, found.ExternalDataType->Kind);
  EXPECT_TRUE(found.ExternalDataType->HasDirectAncestor(decl.TypeByIDT(2)));

  // Must come after the null checks above, because the last row reads found.UserClass->IDT. The
  // other value types are numbers of the standard table, such as 10 for a string.
  struct {
    TAttr* Attr;
    const char* Name;
    std::uint8_t Physic;
    std::int32_t ValueType;
    std::uint8_t Store;
  } const attrs[] = {
      {found.Login, "Login", PhysSingle, 10, 0},
      {found.Password, "Password", PhysSingle, 10, 0},
      {found.Desktops, "Рабочие столы", PhysSingle, 10, 0},
      {found.Configuration, "Конфигурация", PhysSingle, 10, 0},
      {found.Trash, "Корзина", PhysOuterListRef, 29, 0},
      {found.DataVersion, "Версия данных", PhysSingle, 14, 0},
      {found.CurrentUser, "текущий пользователь", PhysSingleRef, found.UserClass->IDT, 2},
  };
  for (const auto& row : attrs) {
    SCOPED_TRACE(row.Name);
    ASSERT_NE(nullptr, row.Attr);
    EXPECT_TEXT_EQ(row.Name, row.Attr->Name);
    EXPECT_EQ(row.Physic, row.Attr->Physic);
    EXPECT_EQ(row.ValueType, TDeclEntity::GetID(row.Attr->AType));
    EXPECT_EQ(row.Store, row.Attr->Store);
  }
  // The user's local variables hang on an embedding relation end; the embedded class got its
  // mount point first.
  ASSERT_NE(nullptr, found.UserVarsLink);
  EXPECT_TEXT_EQ("Переменные пользователя", found.UserVarsLink->Name);
  EXPECT_EQ(rkEmbedding, LinkRelKind(found.UserVarsLink->X1));
  EXPECT_EQ(found.LocalVarsClass, found.UserVarsLink->AType);
  EXPECT_NE(nullptr, rig.constructor->MountPointAttr(found.LocalVarsClass->IDT));

  // A second start finds everything and opens no session.
  std::string version = decl.Version;
  // Copies taken before the second call. The type count alone would miss a session that ended
  // without adding a type, hence the version and the alteration count.
  std::int32_t count = decl.AlterationCount;
  std::int32_t types = decl.Types->Count();
  rig.constructor->CreateSystemClasses();
  EXPECT_EQ(version, rig.Decl().Version);
  EXPECT_EQ(count, rig.Decl().AlterationCount);
  EXPECT_EQ(types, rig.Decl().Types->Count());
}

// Makes the trash attribute unfindable without deleting it: its GUID is overwritten, so it keeps
// its slot but no longer answers to TrashAttrGUID. The next call must add one new attribute and
// create nothing else.
TEST(StandardTypesTest, OnlyTheMissingTrashAttributeIsCreatedAtTheNextFreeIDA) {
  TStandardRig rig;
  TMetaConstructor& mc = *rig.constructor;
  mc.CreateSystemClasses();
  TType* super = rig.Decl().Types->SuperclassType();
  TAttr* trash = super->AttrByGUID(TrashAttrGUID);
  ASSERT_NE(nullptr, trash);
  mc.BeginAlteration();
  mc.SetAttrGUID(30, trash->IDA, "{00000000-0000-0000-0000-000000000001}");
  mc.EndAlteration(true);
  // Measured after the GUID change and before the second build. If the width is 4, the new
  // attribute must get IDA 5, since the old one still occupies its slot.
  std::int32_t width = AttrSubtreeWidth(super);
  std::int32_t types = rig.Decl().Types->Count();
  std::int32_t userAttrs = FindSystemClasses(rig.Decl()).UserClass->AttrCount();

  mc.CreateSystemClasses();
  TSystemClasses found = FindSystemClasses(rig.Decl());
  ASSERT_NE(nullptr, found.Trash);
  EXPECT_EQ(width + 1, found.Trash->IDA);
  // super was fetched before both sessions, so the test relies on the type object staying in place
  // while the constructor alters it.
  EXPECT_EQ(width + 1, super->AttrCount());
  EXPECT_EQ(types, rig.Decl().Types->Count());
  EXPECT_EQ(userAttrs, found.UserClass->AttrCount());
}

TEST(StandardTypesTest, AFailedSystemClassStepEndsItsSessionAndPassesTheError) {
  TStandardRig rig;
  plat::TScopedEngineServices installed(test::WithMetadata([](TMetadataServices& metadata) {
    // Fails at the embedding relation, the kind used for the user's local variables. Other kinds
    // get a null attribute and no error, so the build is not stopped by this function before that
    // point.
    metadata.RelationMaker = [](TMetaConstructor&, const TRelationRequest& request) -> TAttr* {
      if (request.Kind == rkEmbedding) RaiseError("связь не создана");
      return nullptr;
    };
  }));
  EXPECT_THROW_MSG(rig.constructor->CreateSystemClasses(), plat::Exception, "связь не создана");
  // The exception must leave the session closed, or a later BeginAlteration would nest inside a
  // session that nobody ends.
  EXPECT_EQ(0, rig.constructor->AlterationDepth());
  EXPECT_FALSE(rig.constructor->InSession());
}

TEST(StandardTypesTest, SystemClassesNeedTheStandardClasses) {
  TMetaConstructor mc(false, false);
  // An empty declaration has no type 31 from which to derive the user class. Ownership of the raw
  // pointer passes to the constructor, as in the rig.
  mc.SetMetaObject(new TDeclaration(), true);
  EXPECT_THROW_MSG(mc.CreateSystemClasses(), plat::Exception,
                   "в метаданных нет стандартных классов");
}

TEST(StandardTypesTest, GUIDsAreSetByNumberOrByName) {
  TStandardRig rig;
  TMetaConstructor& mc = *rig.constructor;
  mc.BeginAlteration();
  TType* cls = mc.CreateType("Склад", tkClass, 31);
  TAttr* attr = mc.CreateSimpleAttr(cls->IDT, "Адрес", 0, 0, 10);
  std::int32_t ida = attr->IDA;
  mc.SetTypeGUIDByName("Склад", "{11111111-1111-1111-1111-111111111111}");
  mc.SetAttrGUIDByName("Склад", "Адрес", "{22222222-2222-2222-2222-222222222222}");
  // Both failing calls run inside the open session: a wrong name must raise an error, yet
  // EndAlteration(true) must still keep the GUIDs set before it.
  EXPECT_THROW_MSG(mc.SetTypeGUIDByName("Нет такого", "{1}"), plat::Exception,
                   "тип не найден: Нет такого");
  EXPECT_THROW_MSG(mc.SetAttrGUIDOnType(cls->IDT, "Нет такого", "{1}"), plat::Exception,
                   "атрибут не найден: Склад.Нет такого");
  mc.EndAlteration(true);
  EXPECT_EQ("{11111111-1111-1111-1111-111111111111}", rig.Decl().TypeByIDT(cls->IDT)->GUID);
  EXPECT_EQ("{22222222-2222-2222-2222-222222222222}",
            rig.Decl().TypeByIDT(cls->IDT)->Attrs->AttrByIDA(ida)->GUID);
}

TEST(StandardTypesTest, OldSystemNamesGiveTheSystemGUIDs) {
  struct {
    const char* Name;
    std::string_view GUID;
  } const rows[] = {{"_____user", UserClassGUID},          {"_____name", LoginAttrGUID},
                    {"_____password", PasswordAttrGUID},    {"_____localvars", UserVarsLinkGUID},
                    {"Локальные переменные", LocalVarsClassGUID}, {"_____dobjtrash", TrashAttrGUID},
                    {"текущий пользователь", CurrentUserAttrGUID}};
  // The size is asserted first because the loop indexes both tables by the same i, which also
  // makes the order of OldSystemNames part of the check.
  ASSERT_EQ(std::size(rows), OldSystemNames().size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_TEXT_EQ(rows[i].Name, std::string(OldSystemNames()[i].Name));
    EXPECT_EQ(rows[i].GUID, OldSystemNames()[i].GUID);
  }
}

}  // namespace
}  // namespace kr
