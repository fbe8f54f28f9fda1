/*
 * Drives single changes of a metadata declaration and checks how each one spreads through the
 * types below it. A test builds a few classes under Base, makes one change through the constructor
 * or through the bare alteration steps behind it, and reads the outcome from the same live
 * declaration. Results are mostly judged by slot state together with pointer identity, because
 * inheriting types share one object while redefining types hold a copy. The fixture keeps a
 * session open around each of its tests, since the steps refuse to work without one. A second,
 * smaller suite builds an alteration directly, without the fixture, to check its refusals and the
 * physics rule.
 */
#include "metadata/alteration/struct_alteration.h"

#include <gtest/gtest.h>

#include "meta_constructor_test_support.h"
#include "metadata/entities/prop_records.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AttrRecord;
using test::ClassRecord;

// An open session over a declaration with the user class Base (IDT 32, standard attributes 1..4).
class StructAlterationTest : public ::testing::Test {
 protected:
  // The create and delete steps raise an error when no session is open, so it is opened before the
  // test body runs.
  void SetUp() override { C().BeginAlteration(); }
  // The depth is asked first because a test may have closed the session itself, as the refusal
  // test does with EndAlteration(false) at its end.
  void TearDown() override {
    if (C().AlterationDepth() > 0) C().EndAlteration(true);
  }

  TMetaConstructor& C() { return *rig.constructor; }
  TMetaStructAlteration& Alt() { return C().Alteration(); }
  TDeclaration& Decl() { return rig.Decl(); }
  TType* Type(const char* name) { return Decl().Types->TypeByName(name); }
  TType* Base() { return Type("Base"); }
  // The bare alteration steps, without the designer's rules and conglomerate of WriteNewType.
  std::int32_t NewClass(const char* name, TType* ancestor = nullptr) {
    // The type is created without ancestors and joined to one afterwards, so inheritance here goes
    // through the same AttachAncestor call that the tests use for a second ancestor.
    std::int32_t idt = Alt().CreateType(*ClassRecord(name));
    if (ancestor) C().AttachAncestor(idt, ancestor->IDT);
    return idt;
  }
  TAttr* AttrOf(TType* type, std::int32_t ida) { return type->Attrs->AttrByIDA(ida); }
  // The state tells how a type holds a slot. In these tests the declaring type shows amrsBase, a
  // type sharing its ancestor's object amrsInherited, a type with its own copy amrsRedefined, and
  // a vacated slot amrsHole.
  TAttrsRecState StateOf(TType* type, std::int32_t ida) { return type->Attrs->StateByIDA(ida); }
  // A record read from the type's attribute, to change and hand back.
  std::unique_ptr<TAttr> Record(TType* type, std::int32_t ida) {
    // The caller owns the record, and it is separate from the attribute in the declaration. Edits
    // to it take effect when it is passed to WriteAttrChange, which can then still compare the old
    // values with the new ones.
    return ReadAttrRecord(*AttrOf(type, ida));
  }

  // GoogleTest builds a new fixture object for each test, so every test starts from its own
  // declaration and the identifiers it expects do not depend on the order of the tests.
  test::TConstructorRig<test::TPendingKeeper> rig;
};

// Child and Grand exist before the attribute does, so WriteNewAttr has to reach types already
// standing below Base, including one two levels down.
TEST_F(StructAlterationTest, NewAttributeIsSharedByTheWholeLine) {
  TType* child = Decl().TypeByIDT(NewClass("Child", Base()));
  TType* grand = Decl().TypeByIDT(NewClass("Grand", child));
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
  // Base starts with the standard attributes 1..4, so the first one added takes 5.
  EXPECT_EQ(5, ida);

  auto record = Record(Base(), ida);
  record->Name = "Новое имя";
  C().WriteAttrChange(Base()->IDT, ida, *record);

  TAttr* shared = AttrOf(Base(), ida);
  EXPECT_TEXT_EQ("Новое имя", shared->Name);
  // Equal names would also be found in a copy that had merely been kept up to date. Comparing
  // pointers proves that the one write to Base is seen by both descendants because they hold the
  // same object.
  for (TType* type : {child, grand}) {
    EXPECT_EQ(amrsInherited, StateOf(type, ida));
    EXPECT_EQ(shared, AttrOf(type, ida));
  }
}

// How a change of the declaring type reaches a descendant that holds its own copy, by the
// default reduction table.
TEST_F(StructAlterationTest, OwnCopiesFollowTheReductionTable) {
  struct TCase {
    const char* title;
    bool recordedSource;  // column 0: the copy records Base as its source
    const char* ownName;  // the copy's name before the change (Base's is "Имя")
    const char* nameAfter;
    // True in each row below: the copy takes the new physics even where it keeps its own name, so
    // the decision is made property by property and not for the copy as a whole.
    bool physicFollows;
  };
  // Base goes from "Имя" to "Новое" in each case. "Своё" differs from the old "Имя", so mode 3
  // leaves it; a copy still named "Имя" follows to "Новое"; with Base recorded as the source, even
  // "Своё" is overwritten.
  const TCase cases[] = {
      {"own name kept (mode 3)", false, "Своё", "Своё", true},
      {"same name follows (mode 3)", false, "Имя", "Новое", true},
      {"recorded source: always", true, "Своё", "Новое", true},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.title);
    // The rounds share one declaration and their classes stay in it, so the case title is added to
    // keep the class names different.
    std::string name = std::string("Child ") + tc.title;
    TType* child = Decl().TypeByIDT(NewClass(name.c_str(), Base()));
    std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
    // MakeAttrOwn turns the inherited slot into the child's own object and returns it. The name is
    // then set on that object directly, which leaves Base's attribute as it was.
    TAttr* copy = Alt().MakeAttrOwn(child, ida, amrsRedefined);
    copy->Name = tc.ownName;
    if (tc.recordedSource) child->Attrs->SetDefiningIDT(ida, Base()->IDT);

    auto record = Record(Base(), ida);
    record->Name = "Новое";
    record->Physic = PhysOuterList;
    C().WriteAttrChange(Base()->IDT, ida, *record);

    // The copy remains a copy after the change, even when its values have come to match Base's
    // again; it is not folded back into a shared slot.
    EXPECT_EQ(amrsRedefined, StateOf(child, ida));
    EXPECT_TEXT_EQ(tc.nameAfter, AttrOf(child, ida)->Name);
    EXPECT_EQ(tc.physicFollows, AttrOf(child, ida)->Physic == PhysOuterList);
  }
}

// Both already inherits the attribute through Left when Right brings the same one by a second
// path. The type then stops sharing Base's object and gets a copy that starts with the same name.
TEST_F(StructAlterationTest, SecondAncestorCarryingTheAttributeGivesAnOwnCopy) {
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
  TType* left = Decl().TypeByIDT(NewClass("Left", Base()));
  TType* right = Decl().TypeByIDT(NewClass("Right", Base()));
  TType* both = Decl().TypeByIDT(NewClass("Both", left));
  ASSERT_EQ(amrsInherited, StateOf(both, ida));

  C().AttachAncestor(both->IDT, right->IDT);

  EXPECT_EQ(amrsRedefined, StateOf(both, ida));
  EXPECT_NE(AttrOf(Base(), ida), AttrOf(both, ida));
  EXPECT_TEXT_EQ("Имя", AttrOf(both, ida)->Name);
}

TEST_F(StructAlterationTest, OwnAttributeMeetingAnAncestorsAttributeAtTheSameIDA) {
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
  // Each class declares its own attribute at the IDA Base uses, then takes Base as ancestor.
  struct TCase {
    const char* type;
    const char* name;
    TAttrsRecState expected;
  };
  // The name decides the outcome: "Same" matches Base's "Имя" and gives up its object for Base's,
  // while "Other" keeps its own object as a redefinition.
  for (const TCase& tc :
       {TCase{"Same", "Имя", amrsInherited}, TCase{"Other", "Иное", amrsRedefined}}) {
    SCOPED_TRACE(tc.type);
    TType* type = Decl().TypeByIDT(NewClass(tc.type));
    // CreateAttr takes the IDA from the caller, which is what makes the collision with Base's
    // attribute possible.
    Alt().CreateAttr(type->IDT, *AttrRecord(tc.name), ida);
    // A recognisable value set by hand, so that the check after the attachment can tell a kept
    // position from one assigned anew.
    type->Attrs->SetIDV(ida, 7);
    // The child is created before Base is attached, so its inherited slot points at the type's own
    // object and has to be redirected when that object goes.
    TType* child = Decl().TypeByIDT(NewClass((std::string(tc.type) + " child").c_str(), type));
    TAttr* own = AttrOf(type, ida);
    // NameAttr is a pointer to the attribute held outside the slots. If it were not moved along
    // with them it would point at a destroyed object. For the same reason "own" must not be
    // dereferenced in the inherited case.
    type->NameAttr = own;

    C().AttachAncestor(type->IDT, Base()->IDT);

    EXPECT_EQ(tc.expected, StateOf(type, ida));
    EXPECT_EQ(7, type->Attrs->IDVByIDA(ida));  // the position is kept
    if (tc.expected == amrsInherited) {
      // the own object is gone; every reference to it now names Base's attribute
      EXPECT_EQ(AttrOf(Base(), ida), AttrOf(type, ida));
      EXPECT_EQ(AttrOf(Base(), ida), AttrOf(child, ida));
      EXPECT_EQ(AttrOf(Base(), ida), type->NameAttr);
    } else {
      EXPECT_EQ(own, AttrOf(type, ida));
      EXPECT_TEXT_EQ("Иное", own->Name);
    }
  }
}

TEST_F(StructAlterationTest, DeletingAnAttributeAtItsDeclaringType) {
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
  TType* child = Decl().TypeByIDT(NewClass("Child", Base()));
  TType* other = Decl().TypeByIDT(NewClass("Other"));
  // Other declares a separate attribute at the same IDA, so the class Both, built next, has two
  // ancestors that supply this slot.
  Alt().CreateAttr(other->IDT, *AttrRecord("Своё"), ida);
  TType* both = Decl().TypeByIDT(NewClass("Both", Base()));
  C().AttachAncestor(both->IDT, other->IDT);
  ASSERT_EQ(amrsRedefined, StateOf(both, ida));

  // Deletion marks the object and leaves it in place: the checks below still reach it through the
  // slots and read its Deleted flag. Child has no other source and shows the mark, while Both
  // holds a copy and has Other to inherit from.
  C().DeleteAttr(Base()->IDT, ida);

  EXPECT_TRUE(AttrOf(Base(), ida)->Deleted);
  EXPECT_EQ(AttrOf(Base(), ida), AttrOf(child, ida));  // shares the deleted object
  EXPECT_FALSE(AttrOf(both, ida)->Deleted);            // still inherited from Other
}

TEST_F(StructAlterationTest, StandardEntitiesAreDeletedOnlyWithTheirType) {
  TType* base = Base();
  TType* type = Decl().TypeByIDT(NewClass("Doomed", base));
  // Attribute 2 is one of Base's standard attributes 1..4. The same call is repeated at the end,
  // where it must pass because Base itself has been deleted by then.
  EXPECT_THROW_MSG(C().DeleteAttr(base->IDT, 2), plat::Exception,
                   "стандартные атрибуты можно удалять только в удаленном типе");
  EXPECT_THROW_MSG(C().DeleteType(14), plat::Exception, "запрещено удалять стандартные типы");
  C().DeleteType(base->IDT);
  EXPECT_TRUE(base->Deleted);
  EXPECT_TRUE(type->Deleted);  // the descendant goes with it
  EXPECT_TRUE(AttrOf(base, 2)->Deleted);
  C().DeleteAttr(base->IDT, 2);  // now allowed (already done)
}

TEST_F(StructAlterationTest, ConglomeratesStampAndDeleteTogether) {
  // An end without a matching begin is refused, so the nesting depth cannot fall below zero.
  EXPECT_THROW_MSG(Alt().EndConglomerate(), plat::Exception, "ConglomerateLockDeep = 0");

  std::int32_t loose = NewClass("Loose");
  EXPECT_EQ(0, Decl().TypeByIDT(loose)->CID);
  // CID 0 means that an entity belongs to no group. If it were handled as a group number, this
  // call would take every unstamped entity with it, Loose included.
  Alt().DeleteConglomerate(0);
  EXPECT_FALSE(Decl().TypeByIDT(loose)->Deleted);

  // Zero asks for a new number; a given non-zero CID is used as it is. What is created until the
  // matching end carries the number, which is how a class, an attribute and a socket come to form
  // one group.
  Alt().BeginConglomerate(0);
  std::int32_t cid = Alt().CurrentCID();
  EXPECT_GT(cid, 1);
  std::int32_t sorting = NewClass("Sorting");
  Alt().BeginConglomerate(0);  // nested: the same CID
  EXPECT_EQ(cid, Alt().CurrentCID());
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Ключ"));
  auto socket = std::make_unique<TSocket>();
  std::int32_t ids = C().WriteNewSocket(Base()->IDT, ida, *socket);
  Alt().EndConglomerate();
  // Two begins need two ends. The current CID returns to 0 after the outer one, and entities
  // created later are unstamped again.
  Alt().EndConglomerate();
  EXPECT_EQ(0, Alt().CurrentCID());
  EXPECT_EQ(cid, Decl().TypeByIDT(sorting)->CID);
  EXPECT_EQ(cid, AttrOf(Base(), ida)->CID);

  // Deleting the class finds the group by its CID and marks the attribute and its socket too. Base
  // owns that attribute but was not created inside the group, so it survives, as does the
  // unstamped Loose.
  C().DeleteType(sorting);  // any member takes the whole group with it

  EXPECT_TRUE(AttrOf(Base(), ida)->Deleted);
  EXPECT_TRUE(AttrOf(Base(), ida)->Sockets->SocketByIDS(ids)->Deleted);
  EXPECT_FALSE(Base()->Deleted);
  EXPECT_FALSE(Decl().TypeByIDT(loose)->Deleted);
}

TEST_F(StructAlterationTest, RemovingTheOnlyAncestorLeavesTheAttributeAsTheTypesOwn) {
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
  TType* child = Decl().TypeByIDT(NewClass("Child", Base()));
  TType* grand = Decl().TypeByIDT(NewClass("Grand", child));

  // Child loses its source for the attribute but not the attribute: it receives its own object in
  // the base state. Grand, which had shared Base's object through Child, must be pointed at the
  // new one and stays inherited.
  C().DetachAncestor(child->IDT, Base()->IDT);

  EXPECT_EQ(0, child->Ancestors->Count());
  EXPECT_EQ(amrsBase, StateOf(child, ida));
  EXPECT_NE(AttrOf(Base(), ida), AttrOf(child, ida));
  EXPECT_EQ(AttrOf(child, ida), AttrOf(grand, ida));
  EXPECT_EQ(amrsInherited, StateOf(grand, ida));
}

TEST_F(StructAlterationTest, TypePropertiesByTheDefaultTable) {
  TType* prior = Decl().TypeByIDT(NewClass("Prior"));
  TType* other = Decl().TypeByIDT(NewClass("Other"));
  auto iconRecord = ReadTypeRecord(*prior);
  iconRecord->SetIcon(IntegerToCell(1));
  C().WriteTypeChange(prior->IDT, *iconRecord);
  iconRecord = ReadTypeRecord(*other);
  iconRecord->SetIcon(IntegerToCell(2));
  C().WriteTypeChange(other->IDT, *iconRecord);

  TType* child = Decl().TypeByIDT(NewClass("Child", prior));
  C().AttachAncestor(child->IDT, other->IDT);
  // Names Prior as the ancestor whose changes are decided by column 0 of the table; changes of the
  // other ancestor are decided by column 1.
  child->PriorAnc = prior->IDT;
  EXPECT_EQ(nullptr, child->Icon);  // adding an ancestor copies nothing by column 1

  // Goes through a record and WriteTypeChange, not straight to the type, because the table is
  // applied while the change is written and needs both the old and the new icon.
  auto set = [&](TType* type, std::int32_t value) {
    auto record = ReadTypeRecord(*type);
    record->SetIcon(IntegerToCell(value));
    C().WriteTypeChange(type->IDT, *record);
  };
  set(other, 3);  // column 1, mode 3: the child did not hold the old icon
  // Other's icon went from 2 to 3. The child has none, which does not equal the old 2, so mode 3
  // leaves it empty.
  EXPECT_EQ(nullptr, child->Icon);
  set(prior, 4);  // column 0, mode 1: always
  // Prior's icon went from 1 to 4 and is passed on although the child never held the 1. The
  // assertion stops the test here if nothing arrived, before the cell is read.
  ASSERT_NE(nullptr, child->Icon);
  EXPECT_EQ(4, CellToInteger(child->Icon));
  set(other, 5);  // the child's icon is not Other's old one either
  // Other's icon went from 3 to 5. The child holds 4 and not the old 3, so it keeps the 4 it got
  // from Prior.
  EXPECT_EQ(4, CellToInteger(child->Icon));
}

TEST_F(StructAlterationTest, MovingAnAttributeToAFreshIDA) {
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
  TType* child = Decl().TypeByIDT(NewClass("Child", Base()));
  TType* own = Decl().TypeByIDT(NewClass("Own", Base()));
  // The copy's UID is kept as a number because the copy itself does not survive the move; a
  // pointer to it could not be used for the check afterwards.
  std::int32_t ownUID = Alt().MakeAttrOwn(own, ida, amrsRedefined)->UID;
  std::int32_t uid = AttrOf(Base(), ida)->UID;
  // One past the highest IDA, so the target is free in Base and its descendants.
  std::int32_t target = Alt().MaxAttrCount(Base()) + 1;

  Alt().MoveAttr(Base(), ida, target);

  EXPECT_EQ(amrsHole, StateOf(own, ida));  // the redefinition goes with the old IDA
  EXPECT_EQ(AttrOf(Base(), target), AttrOf(own, target));
  EXPECT_EQ(nullptr, Decl().EntityByUID(ownUID));

  EXPECT_EQ(amrsHole, StateOf(Base(), ida));
  EXPECT_EQ(amrsHole, StateOf(child, ida));
  EXPECT_EQ(amrsBase, StateOf(Base(), target));
  EXPECT_EQ(amrsInherited, StateOf(child, target));
  EXPECT_EQ(AttrOf(Base(), target), AttrOf(child, target));
  EXPECT_TEXT_EQ("Имя", AttrOf(Base(), target)->Name);
  // The attribute keeps its UID under the new IDA, and the lookup by UID must still lead to it.
  // References by UID therefore survive a move, while those by IDA do not.
  EXPECT_EQ(uid, AttrOf(Base(), target)->UID);
  EXPECT_EQ(AttrOf(Base(), target), Decl().EntityByUID(uid));
  // The old slot is a hole after the move, so there is nothing left to move from it. The next call
  // is refused for another reason: the child's slot is inherited, and an attribute can be moved
  // only at its declaring type.
  EXPECT_THROW_MSG(Alt().MoveAttr(Base(), ida, target + 1), plat::Exception,
                   "нормо-дырка не ожидалась.");
  EXPECT_THROW_MSG(Alt().MoveAttr(child, target, target + 1), plat::Exception,
                   "Перемещать можно только базовый атрибуты.");
}

// --- Resources ------------------------------------------------------------------------------

TEST_F(StructAlterationTest, MovingAFormReachesInheritingAndRedefiningDescendants) {
  TResource form;
  form.Name = "Карточка";
  std::int32_t idf = C().CreateResource(Base()->IDT, form);
  TType* child = Decl().TypeByIDT(NewClass("Child", Base()));
  TType* grand = Decl().TypeByIDT(NewClass("Grand", child));
  TType* own = Decl().TypeByIDT(NewClass("Own", Base()));
  TType* ownChild = Decl().TypeByIDT(NewClass("Own child", own));
  // Own child was created before this redefinition and so shared Base's form. It must now share
  // Own's copy, and the checks after the move rely on that.
  TResource* copy = Alt().RedefineResource(own, idf);
  copy->Name = "Своя карточка";
  TResource* shared = Base()->Resources->ResourceByIDF(idf);

  Alt().MoveResource(Base(), idf, 3);

  for (TType* type : {Base(), child, grand, own, ownChild}) {
    SCOPED_TRACE(type->Name);
    ASSERT_TRUE(type->HasIDF(3));
    EXPECT_EQ(rrsHole, type->Resources->StateByIDF(idf));
  }
  EXPECT_EQ(rrsBase, Base()->Resources->StateByIDF(3));
  // The object itself is renumbered and not replaced, so the pointer taken before the move is
  // still the one found under the new id.
  EXPECT_EQ(3, shared->IDF);
  EXPECT_EQ(shared, child->Resources->ResourceByIDF(3));
  EXPECT_EQ(shared, grand->Resources->ResourceByIDF(3));
  // Unlike an attribute's redefinition, which is dropped when the attribute moves, a redefined
  // form moves to the new id along with the form it redefines and stays redefined.
  EXPECT_EQ(rrsRedefined, own->Resources->StateByIDF(3));
  EXPECT_EQ(copy, own->Resources->ResourceByIDF(3));
  EXPECT_EQ(copy, ownChild->Resources->ResourceByIDF(3));
  EXPECT_EQ(rrsInherited, ownChild->Resources->StateByIDF(3));
}

TEST_F(StructAlterationTest, AddingAnAncestorMovesAConflictingOwnFormAside) {
  TResource form;
  form.Name = "Карточка";
  std::int32_t idf = C().CreateResource(Base()->IDT, form);
  TType* type = Decl().TypeByIDT(NewClass("Type"));
  form.Name = "Своя";
  // Both types number their forms independently, so the two ids coincide. The assertion secures
  // the collision on which the rest of the test depends.
  ASSERT_EQ(idf, C().CreateResource(type->IDT, form));
  TType* child = Decl().TypeByIDT(NewClass("Child", type));
  TResource* own = type->Resources->ResourceByIDF(idf);

  C().AttachAncestor(type->IDT, Base()->IDT);

  EXPECT_EQ(Base()->Resources->ResourceByIDF(idf), type->Resources->ResourceByIDF(idf));
  EXPECT_EQ(rrsInherited, type->Resources->StateByIDF(idf));
  // The inherited form takes the disputed id and the type's own form goes to the last one in the
  // type. The child must follow both changes: it shares Base's form at the old id and the moved
  // form at its new one.
  ASSERT_EQ(own->IDF, type->ResourceCount());
  EXPECT_EQ(rrsBase, type->Resources->StateByIDF(own->IDF));
  EXPECT_EQ(own, child->Resources->ResourceByIDF(own->IDF));
  EXPECT_EQ(Base()->Resources->ResourceByIDF(idf), child->Resources->ResourceByIDF(idf));
}

TEST_F(StructAlterationTest, AFormMoveOntoATakenIdIsRefusedWithTheReason) {
  TResource form;
  std::int32_t first = C().CreateResource(Base()->IDT, form);
  std::int32_t second = C().CreateResource(Base()->IDT, form);
  EXPECT_THROW_MSG(Alt().MoveResource(Base(), first, second), plat::Exception,
                   "недопустимая ситуация для ресурсов: идентификатор формы 2 уже занят в типе "
                   "\"Base\"");
}

TEST_F(StructAlterationTest, PropertyRecordsNamingEntitiesByIdentifiers) {
  TType* child = Decl().TypeByIDT(NewClass("Child", Base()));
  TAttrProps attrRecord;
  attrRecord.Init("Цена", PhysSingle, Decl().TypeByIDT(14), 2);
  std::int32_t ida = Alt().CreateAttr(Base()->IDT, attrRecord, Alt().MaxAttrCount(Base()) + 1);
  EXPECT_EQ(Decl().TypeByIDT(14), AttrOf(child, ida)->AType);

  // The record is refilled from the attribute before the edit, so the change differs from the
  // stored state in the name alone.
  attrRecord.ReadFrom(*AttrOf(Base(), ida));
  attrRecord.Name = "Цена продажи";
  Alt().ChangeAttrProps(Base()->IDT, ida, attrRecord);
  EXPECT_TEXT_EQ("Цена продажи", AttrOf(child, ida)->Name);
  EXPECT_EQ(amrsInherited, StateOf(child, ida));
  EXPECT_FALSE(attrRecord.Differs(*AttrOf(Base(), ida)));

  TRoleProps roleRecord;
  roleRecord.Name = "Кладовщик";
  roleRecord.GUID = "{00000000-0000-0000-0000-000000000001}";
  std::int32_t role = Alt().CreateRole(roleRecord);
  roleRecord.Name = "Старший кладовщик";
  Alt().ChangeRole(role, roleRecord);
  EXPECT_TEXT_EQ("Старший кладовщик", Decl().Roles->RoleAt(role)->Name);
}

// --- Roles and checks -----------------------------------------------------------------------

TEST_F(StructAlterationTest, RolesAreCreatedChangedAndDeleted) {
  TRoleEntity record;
  record.Name = "Кассир";
  std::int32_t id = C().CreateRole(record);
  TRoleEntity* role = Decl().Roles->RoleAt(id);
  EXPECT_TEXT_EQ("Кассир", role->Name);
  // A GUID text has 32 hexadecimal digits and 4 hyphens; the two braces bring it to 38 characters.
  EXPECT_EQ(38u, role->GUID.size());  // a new GUID in braces
  EXPECT_NE(0, role->UID);

  record.Name = "Старший кассир";
  // The record was filled in without a GUID, so the generated one is copied into it and the change
  // concerns the name alone.
  record.GUID = role->GUID;
  C().ChangeRole(id, record);
  EXPECT_TEXT_EQ("Старший кассир", role->Name);

  C().DeleteRole(id);
  EXPECT_TRUE(role->Deleted);
  // The first role has id 1, so the next id, 2, belongs to no role and is named in the message.
  EXPECT_THROW_MSG(C().DeleteRole(id + 1), plat::Exception, "роль не найдена: 2");
}

TEST(StructAlterationCheckTest, PhysicsAgainstFunctionalFlags) {
  struct TCase {
    std::uint8_t phys;
    std::uint32_t flags;
    bool fits;
  };
  // Neighbouring rows differ in one respect. PhysSingle fits with 32 and fails with 16, while both
  // lists accept 16; PhysInterval fits with 4 and fails with 8; adding 64 to a fitting PhysSingle
  // combination makes it fail.
  const TCase cases[] = {
      {PhysSingle, 32 | 8, true},       {PhysSingle, 16 | 8, false},  {PhysOuterList, 16 | 8, true},
      {PhysInnerList, 16 | 8, true},    {PhysInterval, 32 | 4, true}, {PhysInterval, 32 | 8, false},
      {PhysSingle, 32 | 8 | 64, false},
  };
  for (const TCase& tc : cases)
    EXPECT_EQ(tc.fits, TMetaStructAlteration::PhysFitsFuncFlags(tc.phys, tc.flags))
        << int(tc.phys) << " " << tc.flags;
  // A physics value outside the handled cases raises an error and is not answered with false, so a
  // caller cannot mistake it for an ordinary mismatch.
  EXPECT_THROW_MSG(TMetaStructAlteration::PhysFitsFuncFlags(0x30, 32 | 16 | 8), plat::Exception,
                   "CASE OUT OF RANGE: Phys_Get_Element(AValPhys)");
}

TEST(StructAlterationCheckTest, ChangesOutsideASessionAreRefused) {
  // No BeginAlteration has been called for this object, so the three calls below must be refused
  // before they touch the declaration.
  TMetaStructAlteration alteration(nullptr);
  auto decl = test::NewUserDeclaration();
  alteration.SetMetaRef(std::make_unique<TMetaObjectRef>(decl.get(), false, true));
  const char* message = "Сесиия модификации метаданных должна быть открыта (not hvAlteration)";
  EXPECT_THROW_MSG(alteration.CreateType(TType()), plat::Exception, message);
  EXPECT_THROW_MSG(alteration.CreateRole(TRoleEntity()), plat::Exception, message);
  EXPECT_THROW_MSG(alteration.DeleteType(decl->TypeByIDT(5)), plat::Exception, message);
}

TEST(StructAlterationCheckTest, AFirstConglomerateNeedsCIDsInADeclarationWithTypes) {
  TMetaStructAlteration alteration(nullptr);
  auto decl = test::NewUserDeclaration();
  // Type 1 carries a CID in this declaration. With it cleared there is no number from which a new
  // one could follow, although types exist.
  decl->TypeByIDT(1)->CID = 0;  // no entity carries a CID yet
  alteration.SetMetaRef(std::make_unique<TMetaObjectRef>(decl.get(), false, true));
  EXPECT_THROW_MSG(alteration.BeginConglomerate(0), plat::Exception, "Отсутствие CID.");
  EXPECT_FALSE(alteration.InConglomerate());  // the refused begin leaves nothing open
  alteration.BeginConglomerate(5);            // a given CID is taken as it is
  EXPECT_EQ(5, alteration.CurrentCID());
  alteration.EndConglomerate();
}

TEST_F(StructAlterationTest, AttributeStepsRefuseWhatTheyCannotDo) {
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
  TType* child = Decl().TypeByIDT(NewClass("Child", Base()));
  ASSERT_EQ(amrsInherited, StateOf(child, ida));
  TAttr* shared = AttrOf(Base(), ida);

  // An inherited slot becomes only redefined or base; a slot that is not inherited is answered
  // as it is.
  EXPECT_THROW_MSG(Alt().MakeAttrOwn(child, ida, amrsHole), plat::Exception,
                   "CASE OUT OF RANGE: ANewState");
  EXPECT_EQ(amrsInherited, StateOf(child, ida));
  EXPECT_EQ(shared, AttrOf(child, ida));
  // Base's slot is not inherited, so the requested state is ignored, even amrsHole, and the
  // existing object is returned.
  EXPECT_EQ(shared, Alt().MakeAttrOwn(Base(), ida, amrsHole));

  const std::int32_t beyond = Alt().MaxAttrCount(Base()) + 1;
  EXPECT_THROW_MSG(Alt().MoveAttr(Base(), beyond, beyond + 1), plat::Exception, "нет атрибута.");
  EXPECT_THROW_MSG(Alt().CreateAttr(Base()->IDT, *AttrRecord("Второе"), ida), plat::Exception,
                   "ошибка алгоритма");
  EXPECT_EQ(shared, AttrOf(Base(), ida));
  EXPECT_TEXT_EQ("Имя", shared->Name);

  // Only slots that share the object may be pointed elsewhere; without a source nothing happens.
  EXPECT_THROW_MSG(Alt().ReplaceAttrRefs(shared, nullptr), plat::Exception,
                   "Ожидался унаследованный атрибут");
  Alt().ReplaceAttrRefs(nullptr, shared);
  EXPECT_EQ(shared, AttrOf(child, ida));

  C().EndAlteration(false);  // the caller's way out after a refusal: reload what was saved
}

TEST_F(StructAlterationTest, AFormCannotBeInheritedOverTheTypesOwnDeclaration) {
  TResource form;
  form.Name = "Карточка";
  std::int32_t idf = C().CreateResource(Base()->IDT, form);
  TType* type = Decl().TypeByIDT(NewClass("Type"));
  form.Name = "Своя";
  ASSERT_EQ(idf, C().CreateResource(type->IDT, form));
  TResource* own = type->Resources->ResourceByIDF(idf);

  // AttachAncestor moves a conflicting own form aside before inheriting. This bare step does not,
  // so it refuses the conflict and leaves the form to its owner.
  EXPECT_THROW_MSG(Alt().InheritResource(idf, Base(), type), plat::Exception,
                   "недопустимая ситуация для ресурсов: тип \"Type\" сам объявляет форму с "
                   "идентификатором " + std::to_string(idf) + ", унаследованным от \"Base\"");
  EXPECT_EQ(own, type->Resources->ResourceByIDF(idf));  // the own form is left as it was
  EXPECT_TEXT_EQ("Своя", own->Name);
}

}  // namespace
}  // namespace kr
