/*
 * Checks how class changes made through mc show up in the declaration: ancestors added and
 * removed, superobject links, mount points, class name attributes and settings classes. Tests
 * build classes with UserClass, change them, then read the result from the same TType pointers, so
 * those must survive a change. Refusals are matched by their message, taken from a Can... query or
 * from the exception of the changing call. Numbering matters throughout: a class made without an
 * explicit parent starts with four attributes, so its first own attribute gets IDA 5.
 */
#include "metadata/constructor/class_changes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "metadata/entities/edit_entities.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "platform/exception.h"
#include "bootstrapped_constructor.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A bootstrapped declaration with one open session; changes are rolled into it directly.
class ClassChangesTest : public test::BootstrappedConstructorTest {
 protected:
  // Returns the refusal text, or an empty string when the ancestor is allowed, so a test can check
  // verdict and reason in one comparison.
  std::string CanAdd(TType* child, TType* ancestor) {
    std::string message;
    bool ok = mc->CanAddAncestor(child->IDT, ancestor->IDT, message);
    // Verdict and text must agree. Without this check an empty result could also mean a refusal
    // that gave no reason.
    EXPECT_EQ(ok, message.empty());
    return message;
  }

};

TEST_F(ClassChangesTest, AUserClassUnderTheStandardClassGetsTheSuperobjectLinkOnce) {
  // The starting count is saved because the bootstrapped superclass may already hold attributes;
  // later checks count only what each new class adds.
  std::int32_t superAttrs = Decl().Types->SuperclassType()->AttrCount();
  TType* a = UserClass("A");
  // A class directly under IDT 29 has three attributes, as a later test shows; the superobject
  // link makes the fourth.
  ASSERT_EQ(4, a->AttrCount());
  TAttr* link = a->Attrs->AttrByIDA(IDA_SUPEROBJECT);
  EXPECT_EQ(amrsBase, a->Attrs->StateByIDA(IDA_SUPEROBJECT));
  EXPECT_TEXT_EQ("суперобъект", link->Name);
  EXPECT_EQ(30, TDeclEntity::GetID(link->AType));
  EXPECT_EQ(rkSingle, LinkRelKind(link->X1));
  // The link's other end: the superclass's list of A's objects.
  ASSERT_EQ(superAttrs + 1, Decl().Types->SuperclassType()->AttrCount());
  EXPECT_EQ(Decl().Types->SuperclassType()->Attrs->AttrByIDA(superAttrs + 1),
            mc->OppositeAttr(a, IDA_SUPEROBJECT));

  // Derived from A: the link is inherited, and the superclass lists the new class instead.
  TType* b = UserClass("B", a->IDT);
  // Still four: B reuses the link slot it inherits from A instead of getting a second one.
  ASSERT_EQ(4, b->AttrCount());
  EXPECT_EQ(amrsInherited, b->Attrs->StateByIDA(IDA_SUPEROBJECT));
  TType* super = Decl().Types->SuperclassType();
  // One list per class: A added the first, B the second, although B's own link is only inherited.
  ASSERT_EQ(superAttrs + 2, super->AttrCount());
  // The newest list is expected at the highest IDA, which equals the count, so this lookup finds
  // the one made for B.
  TAttr* list = super->Attrs->AttrByIDA(super->AttrCount());
  EXPECT_EQ(b, list->AType);
  EXPECT_EQ(PhysOuterListRef, list->Physic);
  EXPECT_EQ(1, LinkDirection(list->X1));
  EXPECT_EQ(lrRelationEnd, LinkRole(list->X1));
  // All of it belongs to B's conglomerate.
  EXPECT_EQ(b->CID, list->CID);
}

// A type made as an editable entity is written by WriteNewType: the designer's ancestor rules,
// the superobject link and the SELF attribute narrowed to the class.
TEST_F(ClassChangesTest, TypeEntityIsWrittenWithTheClassRules) {
  std::unique_ptr<TVType> entity = mc->CreateTypeEntity("Счёт", tkClass, 31);
  // The entity comes back already written, which is why GetType can give the declaration's type
  // straight away.
  ASSERT_FALSE(entity->IsNew);
  TType* type = entity->GetType();
  ASSERT_NE(nullptr, type);
  EXPECT_TEXT_EQ("Счёт", type->Name);
  EXPECT_TEXT_EQ("суперобъект", type->Attrs->AttrByIDA(IDA_SUPEROBJECT)->Name);
  EXPECT_EQ(type, type->SelfAttr()->ValueType());

  // IDT 30 is the superclass. This way of making a class applies the same ancestor rule, with the
  // same message, as CanAddAncestor.
  EXPECT_THROW_MSG(mc->CreateTypeEntity("Плохой", tkClass, 30), plat::Exception,
                   "нельзя наследоваться от суперкласса");
}

TEST_F(ClassChangesTest, AClassDirectlyUnderTheClassRootGetsNoSuperclassList) {
  // Contrast with a class under the standard class: without a superobject link there is no other
  // end, so the superclass must not grow.
  std::int32_t superAttrs = Decl().Types->SuperclassType()->AttrCount();
  TType* plain = UserClass("Настройки", 29);
  EXPECT_EQ(3, plain->AttrCount());
  EXPECT_EQ(superAttrs, Decl().Types->SuperclassType()->AttrCount());
}

TEST_F(ClassChangesTest, AncestorChecksGiveTheirMessages) {
  TType* a = UserClass("A");
  TType* b = UserClass("B", a->IDT);
  // Made under IDT 29, so it stays outside the standard class's branch; that is what gets it
  // refused as an ancestor of A below.
  TType* free = UserClass("Свободный", 29);
  TType* other = UserClass("Другой");
  TTypes& types = *Decl().Types;
  EXPECT_TEXT_EQ("предок должен быть классом", CanAdd(a, types.StringType()));
  EXPECT_TEXT_EQ("такой предок уже есть", CanAdd(b, a));
  EXPECT_TEXT_EQ("нельзя наследоваться от суперкласса", CanAdd(a, types.SuperclassType()));
  EXPECT_TEXT_EQ("запрещено наследоваться от нестандартного класса", CanAdd(a, free));
  EXPECT_TEXT_EQ("В качестве предка передан тот же класс", CanAdd(a, a));
  // B already descends from A, so putting A under B would close a loop.
  EXPECT_TEXT_EQ("Попытка зациклить иерархию наследования", CanAdd(a, b));
  // A second direct ancestor is allowed: B keeps A and could also take this unrelated class.
  EXPECT_TEXT_EQ("", CanAdd(b, other));
  // AddAncestor makes the check itself and throws the same text, so a caller that skips
  // CanAddAncestor is still refused.
  EXPECT_THROW_MSG(mc->AddAncestor(b->IDT, a->IDT), plat::Exception,
                   "такой предок уже есть");
}

TEST_F(ClassChangesTest, ConflictingClassNameAttributesAreRefused) {
  TType* a = UserClass("A");
  TType* b = UserClass("B");
  TAttr* na = mc->CreateSimpleAttr(a->IDT, "Имя", 0, 0, 10);
  // This extra attribute takes IDA 5 in B and pushes B's name attribute to 6, while A's sits at 5.
  // With equal numbers the test would not reach the conflict it is after.
  mc->CreateSimpleAttr(b->IDT, "Код", 0, 0, 10);
  TAttr* nb = mc->CreateSimpleAttr(b->IDT, "Имя", 0, 0, 10);
  mc->SetClassNameAttr(a, na->IDA);
  mc->SetClassNameAttr(b, nb->IDA);
  ASSERT_NE(na->IDA, nb->IDA);
  // The proposed ancestor is reported first and the child second, each with its IDT.
  EXPECT_TEXT_EQ("Конфликт атрибутов-имен классов: класс1=B(" + std::to_string(b->IDT) +
                     ") класс2=A(" + std::to_string(a->IDT) + ")",
                 CanAdd(a, b));
}

TEST_F(ClassChangesTest, AddingAnAncestorMovesTheChildsCollidingAttribute) {
  TType* a = UserClass("A");
  TType* b = UserClass("B");
  TAttr* x = mc->CreateSimpleAttr(a->IDT, "x", 0, 0, 10);
  TAttr* y = mc->CreateSimpleAttr(b->IDT, "y", 0, 0, 10);
  // Both classes use slot 5 for different attributes, which is the collision the test needs.
  ASSERT_EQ(5, x->IDA);
  ASSERT_EQ(5, y->IDA);
  TAttr* aLink = a->Attrs->AttrByIDA(IDA_SUPEROBJECT);
  mc->AddAncestor(a->IDT, b->IDT);
  // Four starting attributes plus A's x and the inherited y. The ancestor's y keeps 5, so the
  // child's x gives way and moves to 6.
  ASSERT_EQ(6, a->AttrCount());
  EXPECT_TEXT_EQ("x", a->Attrs->AttrByIDA(6)->Name);
  EXPECT_EQ(amrsBase, a->Attrs->StateByIDA(6));
  EXPECT_TEXT_EQ("y", a->Attrs->AttrByIDA(5)->Name);
  EXPECT_NE(amrsBase, a->Attrs->StateByIDA(5));
  // Both classes have their own superobject link at IDA 4: that slot is never renumbered.
  EXPECT_FALSE(a->Attrs->IsHole(IDA_SUPEROBJECT));
  EXPECT_TEXT_EQ("суперобъект", a->Attrs->AttrByIDA(IDA_SUPEROBJECT)->Name);
  EXPECT_NE(nullptr, aLink);
  EXPECT_TRUE(a->HasDirectAncestor(b));
}

TEST_F(ClassChangesTest, AddingAnAncestorMovesTheChildsCollidingForm) {
  TType* a = UserClass("A");
  TType* b = UserClass("B");
  TResource form;
  form.Name = "Форма A";
  // Forms have their own numbering from 1, so the first form of each class gets IDF 1 and the two
  // collide once A derives from B.
  ASSERT_EQ(1, mc->CreateResource(a->IDT, form));
  form.Name = "Форма B";
  ASSERT_EQ(1, mc->CreateResource(b->IDT, form));
  mc->AddAncestor(a->IDT, b->IDT);
  ASSERT_EQ(2, a->ResourceCount());
  // Same rule as for attributes: the ancestor's form keeps its number and the child's own form
  // moves to the next one.
  EXPECT_TEXT_EQ("Форма B", a->Resources->ResourceByIDF(1)->Name);
  EXPECT_TEXT_EQ("Форма A", a->Resources->ResourceByIDF(2)->Name);
  EXPECT_EQ(rrsBase, a->Resources->StateByIDF(2));
}

TEST_F(ClassChangesTest, RemovingAncestorsIsChecked) {
  TType* a = UserClass("A");
  TType* b = UserClass("B");
  TType* c = UserClass("C", a->IDT);
  std::string message;
  EXPECT_FALSE(mc->CanRemoveAncestor(c->IDT, a->IDT, message));
  EXPECT_TEXT_EQ("Запрещено удалять единственного предка", message);
  EXPECT_FALSE(mc->CanRemoveAncestor(c->IDT, b->IDT, message));
  EXPECT_TEXT_EQ("У типа нет такого предка", message);
  EXPECT_THROW_MSG(mc->RemoveAncestor(c->IDT, a->IDT), plat::Exception,
                   "Запрещено удалять единственного предка");
  // The order matters: B has to be added first, because A cannot be removed while it is C's only
  // ancestor.
  mc->AddAncestor(c->IDT, b->IDT);
  mc->RemoveAncestor(c->IDT, a->IDT);
  EXPECT_FALSE(c->HasDirectAncestor(a));
  EXPECT_TRUE(c->HasDirectAncestor(b));
}

TEST_F(ClassChangesTest, MountPointIsCreatedOnceAndNotInOldBuilds) {
  TType* a = UserClass("A");
  EXPECT_TRUE(mc->CanCreateMountPoint(a->IDT));
  TAttr* mount = mc->CreateMountPoint(a->IDT);
  ASSERT_NE(nullptr, mount);
  EXPECT_TEXT_EQ("MountPoint", mount->Name);
  EXPECT_TRUE(mount->HasOption(aoMountPoint));
  EXPECT_EQ(29, TDeclEntity::GetID(mount->AType));
  EXPECT_EQ(mount, mc->MountPointAttr(a->IDT));
  EXPECT_FALSE(mc->CanCreateMountPoint(a->IDT));
  EXPECT_THROW_MSG(mc->CreateMountPoint(a->IDT), plat::Exception,
                   "Класс уже содержит точку монтажа");
  // The refused call must leave the session depth as it was: the fixture's session is still open
  // and no nested one is left behind.
  EXPECT_EQ(1, mc->AlterationDepth());

  // A fresh class without a mount point, so the refusal below can come only from the OldEmbedding
  // flag.
  TType* b = UserClass("B");
  Decl().OldEmbedding = true;
  EXPECT_THROW_MSG(mc->CreateMountPoint(b->IDT), plat::Exception,
                   "Точка монтажа не может быть создана в старых сборках.");
}

TEST_F(ClassChangesTest, ClassNameAttributeRules) {
  TType* a = UserClass("A");
  TType* b = UserClass("B", a->IDT);
  TAttr* name = mc->CreateSimpleAttr(a->IDT, "Имя", 0, 0, 10);
  TAttr* list = mc->CreateAttr(a->IDT, "Список", 0, 0, {}, 0, 0, 0, "", PhysOuterList, 10);
  TAttr* array = mc->CreateAttr(a->IDT, "Массив", 0, 0, {}, 3, 0, 0, "", PhysArray, 10);
  EXPECT_THROW_MSG(mc->SetClassNameAttr(Decl().TypeByIDT(31), IDA_TYPE), plat::Exception,
                   "Назначение атрибута-имени класса доступно только для пользовательских классов");
  EXPECT_THROW_MSG(mc->SetClassNameAttr(a, list->IDA), plat::Exception,
                   "Ошибка: попытка сделать список имененем класса.");
  EXPECT_THROW_MSG(mc->SetClassNameAttr(a, array->IDA), plat::Exception,
                   "Ошибка: попытка сделать неатомарный атрибут имененем класса.");
  // IDA 0 is accepted and means no name attribute, leaving NameAttr null.
  mc->SetClassNameAttr(a, 0);
  EXPECT_EQ(nullptr, a->NameAttr);
  mc->SetClassNameAttr(a, name->IDA);
  EXPECT_EQ(name, a->NameAttr);
  // B existed before the name was set on A, so the setting has to reach existing descendants. It
  // is compared with what B's own table holds at that IDA.
  EXPECT_EQ(b->Attrs->AttrByIDA(name->IDA), b->NameAttr);
  // A class made later under A takes the name attribute over.
  TType* c = UserClass("C", a->IDT);
  EXPECT_EQ(c->Attrs->AttrByIDA(name->IDA), c->NameAttr);
}

TEST_F(ClassChangesTest, SettingsClassNeedsTheSuperclass) {
  std::int32_t superAttrs = Decl().Types->SuperclassType()->AttrCount();
  std::int32_t idt = mc->CreateSettingsClassWithGUID("Параметры", "{33333333-3333-3333-3333-333333333333}");
  TType* settings = Decl().TypeByIDT(idt);
  EXPECT_TRUE(settings->HasDirectAncestor(Decl().Types->ClassRootType()));
  EXPECT_EQ("{33333333-3333-3333-3333-333333333333}", settings->GUID);
  TType* super = Decl().Types->SuperclassType();
  // Unlike a plain class under the class root, a settings class does add an attribute to the
  // superclass, with relation kind rkAccordance instead of rkSingle.
  ASSERT_EQ(superAttrs + 1, super->AttrCount());
  EXPECT_EQ(settings, super->Attrs->AttrByIDA(super->AttrCount())->AType);
  EXPECT_EQ(rkAccordance, LinkRelKind(super->Attrs->AttrByIDA(super->AttrCount())->X1));

  // A constructor over an empty declaration, with no bootstrapped superclass to attach the
  // settings to.
  TMetaConstructor bare(false, false);
  auto decl = std::make_unique<TDeclaration>();
  bare.SetMetaObject(decl.release(), true);
  bare.BeginAlteration();
  EXPECT_THROW_MSG(bare.CreateSettingsClass("Параметры"), plat::Exception,
                   "нет возможности создать настройки");
  bare.EndAlteration(false);
}

TEST_F(ClassChangesTest, SelfValueTypeIsNarrowedToTheClass) {
  TType* a = UserClass("A");
  // Before narrowing, SELF has the class root's type, IDT 29.
  EXPECT_EQ(29, TDeclEntity::GetID(a->SelfAttr()->ValueType()));
  mc->FixSelfValueType(a);
  EXPECT_EQ(a, a->Attrs->AttrByIDA(IDA_SELF)->ValueType());
  // Narrowing must stay within A; the class root's own SELF keeps its type.
  EXPECT_EQ(29, TDeclEntity::GetID(Decl().TypeByIDT(29)->SelfAttr()->ValueType()));
}

TEST_F(ClassChangesTest, DesignerPredicates) {
  TType* user = UserClass("A");
  TType* internal = UserClass("B");
  TAttr record;
  record.Name = "внутр";
  record.Physic = PhysSingleRef;
  record.AType = user;
  // X1 packs several link properties into one value, so each setter takes the previous result and
  // adds its own part.
  record.X1 = SetLinkRole(SetLinkRelKind(0, rkInternal), lrRelationEnd);
  mc->WriteNewAttr(internal->IDT, record);
  TTypes& t = *Decl().Types;
  // One row per type, one column per predicate. The two user classes differ only in SuperOrPlain,
  // which the rkInternal link turns off for the second.
  struct {
    TType* Type;
    bool Field, SuperOrUser, UserOnly, SuperOrPlain, Super;
  } const rows[] = {
      {t.RootType(), false, false, false, false, false},
      {t.StringType(), true, false, false, false, false},
      {t.StructureType(), false, false, false, false, false},
      {t.ClassRootType(), false, false, false, false, false},
      {t.SuperclassType(), false, true, false, true, true},
      {t.StandardClassType(), true, false, false, false, false},
      {user, true, true, true, true, false},
      {internal, true, true, true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Type->IDT);
    EXPECT_EQ(row.Field, TMetaConstructor::AllowsFieldValueType(row.Type));
    EXPECT_EQ(row.SuperOrUser, TMetaConstructor::IsSuperOrUserClass(row.Type));
    EXPECT_EQ(row.UserOnly, TMetaConstructor::IsUserClassOnly(row.Type));
    EXPECT_EQ(row.SuperOrPlain, TMetaConstructor::IsSuperOrPlainUserClass(row.Type));
    EXPECT_EQ(row.Super, TMetaConstructor::IsSuperclassType(row.Type));
  }
  // Being a user class is not enough: the one under IDT 29 counts as free, the one made without an
  // explicit parent does not.
  EXPECT_TRUE(mc->IsFreeUserType(UserClass("Свободный", 29)));
  EXPECT_FALSE(mc->IsFreeUserType(user));
  EXPECT_FALSE(mc->IsFreeUserType(t.StringType()));
}

// Class relations are full relations (both ends joined through their sockets): the superobject
// link's opposite is the superclass's list of the class's objects, and the system classes'
// embedding of the local variables ends on their mount point; the session commits (the cache
// sweep reads every end's opposite).
TEST_F(ClassChangesTest, ClassRelationsJoinTheirEnds) {
  TType* super = Decl().Types->SuperclassType();
  TType* a = UserClass("A");
  ASSERT_EQ(4, a->AttrCount());
  EXPECT_TEXT_EQ("суперобъект", a->Attrs->AttrByIDA(IDA_SUPEROBJECT)->Name);
  TType* otherType = nullptr;
  TAttr* list = mc->OppositeAttr(a, IDA_SUPEROBJECT, &otherType);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(super, otherType);
  EXPECT_EQ(a, list->AType);
  EXPECT_TRUE(list->IsList());
  EXPECT_EQ(1, LinkDirection(list->X1));
  // Going back from the list must lead to the slot the walk started from, which proves the join in
  // both directions.
  EXPECT_EQ(IDA_SUPEROBJECT, mc->OppositeIDA(super, list->IDA));
  mc->EndAlteration(true);

  mc->CreateSystemClasses();
  TSystemClasses found = FindSystemClasses(Decl());
  ASSERT_NE(nullptr, found.UserVarsLink);
  TAttr* mount = mc->MountPointAttr(found.LocalVarsClass->IDT);
  ASSERT_NE(nullptr, mount);
  EXPECT_EQ(mount, mc->OppositeAttr(found.UserClass, found.UserVarsLink->IDA));
}

// The child's colliding attribute moves past the widest subtree of both sides: the child's
// descendants and the new ancestor's descendants count, not only the two classes themselves.
TEST_F(ClassChangesTest, ACollidingAttributeMovesPastTheWidestSubtreeOfBothSides) {
  struct TCase {
    const char* Prefix;
    int ChildSubWidth;     // slot count of the child's subclass
    int AncestorSubWidth;  // slot count of the new ancestor's subclass
  };
  // The child's side is wider in one case and the ancestor's in the other, so looking at one side
  // only would fail a case.
  const TCase cases[] = {{"Ветка", 8, 10}, {"Лист", 12, 7}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Prefix);
    const std::string prefix = c.Prefix;
    TType* a = UserClass((prefix + "A").c_str());
    TType* b = UserClass((prefix + "B").c_str());
    TAttr* x = mc->CreateSimpleAttr(a->IDT, "x", 0, 0, 10);
    TAttr* y = mc->CreateSimpleAttr(b->IDT, "y", 0, 0, 10);
    ASSERT_EQ(x->IDA, y->IDA);
    const std::int32_t ida = x->IDA;
    TType* aSub = UserClass((prefix + "A1").c_str(), a->IDT);
    TType* bSub = UserClass((prefix + "B1").c_str(), b->IDT);
    // With the first case's width of 8, the subclass starts at five attributes and gains a6, a7
    // and a8.
    while (aSub->AttrCount() < c.ChildSubWidth)
      mc->CreateSimpleAttr(aSub->IDT, ("a" + std::to_string(aSub->AttrCount() + 1)).c_str(), 0, 0, 10);
    while (bSub->AttrCount() < c.AncestorSubWidth)
      mc->CreateSimpleAttr(bSub->IDT, ("b" + std::to_string(bSub->AttrCount() + 1)).c_str(), 0, 0, 10);
    // Widening the subclasses must not widen A and B. Slot 6 is therefore free in both classes but
    // taken in both subclasses, so moving x there would collide further down.
    ASSERT_EQ(ida, a->AttrCount());
    ASSERT_EQ(ida, b->AttrCount());

    mc->AddAncestor(a->IDT, b->IDT);
    // Widths 8 and 10 give slot 11; widths 12 and 7 give slot 13.
    const std::int32_t moved = 1 + (c.ChildSubWidth > c.AncestorSubWidth ? c.ChildSubWidth : c.AncestorSubWidth);
    ASSERT_GE(a->AttrCount(), moved);
    EXPECT_TEXT_EQ("x", a->Attrs->AttrByIDA(moved)->Name);
    EXPECT_EQ(amrsBase, a->Attrs->StateByIDA(moved));
    EXPECT_TEXT_EQ("x", aSub->Attrs->AttrByIDA(moved)->Name);  // the inherited copy moved along
    EXPECT_TEXT_EQ("y", a->Attrs->AttrByIDA(ida)->Name);
    EXPECT_NE(amrsBase, a->Attrs->StateByIDA(ida));
    EXPECT_TEXT_EQ("y", aSub->Attrs->AttrByIDA(ida)->Name);
  }
}

}  // namespace
}  // namespace kr
