/*
 * Creates classes in the fixture's model through the subclass, top-class, unitary and transfer
 * operations and checks what the declaration holds afterwards. Each operation runs between
 * BeginAlteration and EndAlteration, and the tests carry only the new type's IDT across that end,
 * looking the type up again for the checks. Rejected operations are checked by their message and
 * by an unchanged number of types.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "om_fixture.h"
#include "platform/exception.h"
#include "runtime/omui/new_class_ops.h"

namespace kr {
namespace {

class NewClassOpsTest : public test::OmTest {
 protected:
  TMetaConstructor& C() { return *Model.mc; }
  TType* Decl(std::int32_t idt) { return Model.Decl().TypeByIDT(idt); }
  std::int32_t TypeCount() { return Model.Decl().Types->Count(); }
  // The attributes of the type other than the standard ones.
  std::vector<TAttr*> UserAttrs(const TType& type) {
    std::vector<TAttr*> attrs;
    // NextAttr moves the cursor on from the attribute it is given; null starts the walk and a
    // false result ends it.
    for (TAttr* attr = nullptr; type.NextAttr(attr);)
      if (!type.IsStandardAttrID(attr->IDA)) attrs.push_back(attr);
    return attrs;
  }
  std::int32_t OnlyAncestor(const TType& type) {
    // The list of ancestors counts from 1. With no ancestor or with several the answer is -1, so a
    // comparison with a real IDT fails instead of matching one ancestor out of many.
    return type.Ancestors->Count() == 1 ? type.Ancestors->TypeAt(1)->IDT : -1;
  }
};

TEST_F(NewClassOpsTest, SubclassesAndTopClassesTakeTheirAncestor) {
  C().BeginAlteration();
  TType* sub = CreateSubclass(C(), *Decl(Model.Client), "Постоянный клиент");
  ASSERT_NE(nullptr, sub);
  // The IDT is read while the alteration is still open, so that nothing later depends on the
  // pointer.
  const std::int32_t subIDT = sub->IDT;
  TType* top = CreateTopClass(C(), *Decl(30), "Поставщик");
  ASSERT_NE(nullptr, top);
  const std::int32_t topIDT = top->IDT;
  C().EndAlteration(true);
  struct Case {
    std::int32_t idt;
    const char* name;
    std::int32_t ancestor;
  } cases[] = {{subIDT, "Постоянный клиент", Model.Client}, {topIDT, "Поставщик", 31}};
  for (const Case& c : cases) {
    TType* type = Decl(c.idt);
    ASSERT_NE(nullptr, type);
    EXPECT_TEXT_EQ(c.name, type->Name);
    EXPECT_EQ(tkClass, type->Kind);
    EXPECT_EQ(c.ancestor, OnlyAncestor(*type));
  }
  // The subclass inherits the parent's attributes.
  EXPECT_NE(nullptr, Decl(subIDT)->AttrByIDAOrNil(Model.Name));
}

TEST_F(NewClassOpsTest, TopClassOnlyUnderTheSuperclassAndNoRoles) {
  const std::int32_t before = TypeCount();
  C().BeginAlteration();
  // Both an ordinary class and type 31 are refused, although 31 is the ancestor a top class
  // receives; the previous test passes 30.
  for (std::int32_t parent : {Model.Client, 31}) {
    EXPECT_THROW_MSG(CreateTopClass(C(), *Decl(parent), "Поставщик"), plat::Exception,
                     "ParentType только суперкласс");
  }
  EXPECT_THROW_MSG(CreateRole(C(), *Decl(Model.Client), "Роль"), plat::Exception, "Не реализовано");
  // The alteration is closed normally after the exceptions, so the unchanged count shows that the
  // refused calls left no type behind in it.
  C().EndAlteration(true);
  EXPECT_EQ(before, TypeCount());
  EXPECT_EQ(nullptr, Model.Decl().Types->TypeByName("Поставщик"));
}

// The new class gets exactly one relation attribute (one-sided unlinking on delete) and the
// owner exactly one opposite (deleting the linked objects), of the operation's relation kind.
TEST_F(NewClassOpsTest, UnitaryAndTransferClassesAreLinkedToTheirOwner) {
  struct Case {
    // Both operations share this signature, so one loop body can check them with only the name and
    // the relation kind differing.
    TType* (*make)(TMetaConstructor&, const TType&, std::string_view);
    const char* name;
    std::uint8_t kind;
  } cases[] = {{CreateUnitaryClass, "Паспорт", rkSingle}, {CreateTransferClass, "Передача", rkTransfer}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t ownerBefore = UserAttrs(*Decl(Model.Order)).size();
    std::set<std::int32_t> before;
    // Attribute IDs are remembered rather than pointers, because the owner is looked up again
    // after the alteration. The set is rebuilt for each case, since the first case has already
    // added an attribute to the same owner.
    for (TAttr* attr : UserAttrs(*Decl(Model.Order))) before.insert(attr->IDA);
    C().BeginAlteration();
    TType* made = c.make(C(), *Decl(Model.Order), c.name);
    ASSERT_NE(nullptr, made);
    const std::int32_t idt = made->IDT;
    C().EndAlteration(true);
    TType* type = Decl(idt);
    EXPECT_TEXT_EQ(c.name, type->Name);
    EXPECT_EQ(31, OnlyAncestor(*type));
    const std::vector<TAttr*> own = UserAttrs(*type);
    ASSERT_EQ(1u, own.size());
    EXPECT_TRUE(TMetaConstructor::IsRelationAttr(own[0]));
    EXPECT_EQ(c.kind, TMetaConstructor::RelationKind(own[0]));
    // The two ends point at each other: this attribute's type is the owner, and the opposite
    // attribute's type is the new class.
    EXPECT_EQ(Model.Order, TDeclEntity::GetID(own[0]->AType));
    EXPECT_EQ(5, own[0]->DelTrigger);
    const std::vector<TAttr*> owner = UserAttrs(*Decl(Model.Order));
    ASSERT_EQ(ownerBefore + 1, owner.size());
    TAttr* opposite = nullptr;
    // The owner has exactly one attribute more than before, so the one whose ID is not in the
    // earlier set is the opposite end.
    for (TAttr* attr : owner)
      if (!before.count(attr->IDA)) opposite = attr;
    ASSERT_NE(nullptr, opposite);
    EXPECT_EQ(opposite, C().OppositeAttr(type, own[0]->IDA));
    EXPECT_EQ(c.kind, TMetaConstructor::RelationKind(opposite));
    EXPECT_EQ(idt, TDeclEntity::GetID(opposite->AType));
    EXPECT_EQ(2, opposite->DelTrigger);
  }
}

}  // namespace
}  // namespace kr
