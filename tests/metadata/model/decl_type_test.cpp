/*
 * Checks types both as nodes of an inheritance graph and as holders of numbered attribute slots.
 * InheritanceTest builds a diamond and asks about descent, common ancestors and children.
 * SlotMapTest builds a base and a child whose slots are inherited, redefined, empty and own, then
 * reads them through lookups, walks up and down the tree, and the index of value numbers. The
 * separate tests cover kinds, time units, the ends of a socket link and Assign. Types made by
 * AddType are numbered in the order of the calls, and several expectations rest on that order.
 */
#include "metadata/model/decl_type.h"

#include <gtest/gtest.h>

#include "decl_test_support.h"
#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddBaseAttr;
using test::AddBaseSocket;
using test::AddType;
using test::InheritSlots;

// Root <- A, Root <- B, (A, B) <- C, C <- D; E stands alone.
class InheritanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = AddType(decl, "Root");
    a = AddType(decl, "A", tkClass, root);
    b = AddType(decl, "B", tkClass, root);
    c = AddType(decl, "C", tkClass, a);
    // Makes B the second ancestor, after the A given to AddType. Walks from C therefore try A
    // first.
    c->Ancestors->Add(b);
    d = AddType(decl, "D", tkClass, c);
    e = AddType(decl, "E");
  }
  TDeclaration decl;
  TType *root, *a, *b, *c, *d, *e;
};

TEST_F(InheritanceTest, ISA) {
  struct Case {
    TType* x;
    TType* y;
    bool isa;
  };
  // D reaches B only through the second ancestor of C, so ISA has to follow the whole ancestor
  // list. A type is also its own ISA, and null is nobody's ancestor.
  const Case cases[] = {
      {a, a, true},   {c, a, true},     {c, b, true},  {d, root, true}, {d, b, true},
      {a, c, false},  {a, b, false},    {e, root, false}, {a, nullptr, false},
  };
  for (const Case& k : cases)
    EXPECT_EQ(k.isa, k.x->ISA(k.y)) << k.x->Name << " ISA " << TypeNameOf(k.y);
  // Descent in either direction is enough, whatever the order of the arguments. A and B share Root
  // but neither descends from the other, so they are unrelated and have no more derived type.
  EXPECT_TRUE(TType::IsRelated(a, d));
  EXPECT_TRUE(TType::IsRelated(d, a));
  EXPECT_FALSE(TType::IsRelated(a, b));
  EXPECT_FALSE(TType::IsRelated(nullptr, a));
  EXPECT_EQ(d, TType::MoreDerivedType(a, d));
  EXPECT_EQ(d, TType::MoreDerivedType(d, a));
  EXPECT_EQ(nullptr, TType::MoreDerivedType(a, b));
  EXPECT_TRUE(decl.Types->IsAByIDT(d->IDT, b->IDT));
}

TEST_F(InheritanceTest, CommonAncestorAndChildren) {
  EXPECT_EQ(a, d->CommonAncestor(a));  // depth first: D, C, A hits before B
  // The answer is the first type on the way up from the receiver that the argument also descends
  // from. B is not an A, so the walk goes on to Root; in the next check D is a C, so C answers
  // with itself.
  EXPECT_EQ(root, a->CommonAncestor(b));
  EXPECT_EQ(c, c->CommonAncestor(d));
  EXPECT_EQ(nullptr, a->CommonAncestor(e));

  TTypeList list;
  // The second argument is the answer for a list that is empty or null. Once the list holds E and
  // B it has no effect: A is neither, and the answer is false in spite of the true passed in.
  EXPECT_TRUE(a->ISAAny(&list, true));
  EXPECT_FALSE(a->ISAAny(nullptr, false));
  list.Add(e);
  list.Add(b);
  EXPECT_TRUE(d->ISAAny(&list, false));
  EXPECT_FALSE(a->ISAAny(&list, true));

  std::vector<TType*> children;
  // Null starts the walk, and NextChildType leaves null behind at the end, which the second walk
  // below relies on. Only direct children come up, so C and D are not among them.
  TType* child = nullptr;
  while (root->NextChildType(child)) children.push_back(child);
  EXPECT_EQ((std::vector<TType*>{a, b}), children);
  b->Deleted = true;
  children.clear();
  while (root->NextChildType(child)) children.push_back(child);
  EXPECT_EQ((std::vector<TType*>{a}), children);
}

TEST_F(InheritanceTest, PriorAncestor) {
  // The field holds a type number, and PriorAncestor checks it at every reading: unless it names a
  // direct ancestor that is not deleted, the result is 0.
  c->PriorAnc = b->IDT;
  EXPECT_EQ(b->IDT, c->PriorAncestor());
  b->Deleted = true;
  EXPECT_EQ(0, c->PriorAncestor());
  b->Deleted = false;
  c->PriorAnc = root->IDT;  // not a direct ancestor
  EXPECT_EQ(0, c->PriorAncestor());
  c->PriorAnc = 99;  // a damaged number names nothing
  EXPECT_EQ(0, c->PriorAncestor());
}

TEST(TypeKindTest, KindsAndStandardNumbers) {
  // A class counts as a structure too, while the root and external data kinds are none of the
  // three.
  const struct {
    std::uint8_t kind;
    bool atom, strct, cls;
  } cases[] = {{tkRoot, false, false, false},      {tkAtomic, true, false, false},
               {tkEnumeration, true, false, false}, {tkUnbounded, true, false, false},
               {tkStructure, false, true, false},  {tkClass, false, true, true},
               {tkExternalData, false, false, false}};
  for (auto k : cases) {
    TType t;
    t.Kind = k.kind;
    EXPECT_EQ(k.atom, t.isAtom()) << int(k.kind);
    EXPECT_EQ(k.strct, t.isStruct()) << int(k.kind);
    EXPECT_EQ(k.cls, t.IsClass()) << int(k.kind);
  }
  TType user;
  user.Kind = tkClass;
  // The border lies between 31 and 32: 31 is still a standard type and 32 already a user class.
  // Attribute number 4 is standard only on the user side of it.
  user.IDT = 32;
  EXPECT_TRUE(user.IsUserClass());
  EXPECT_TRUE(user.IsStandardAttrID(4));
  EXPECT_FALSE(user.IsStandardAttrID(5));
  user.IDT = 31;
  EXPECT_TRUE(user.IsStandard());
  EXPECT_FALSE(user.IsStandardAttrID(4));
}

TEST(TypeKindTest, TimeDiscreteUnit) {
  TDeclaration decl;
  // Makes types 1 to 27, so that 21 to 27 exist as the bases for the seven units.
  test::AddPlainTypes(decl, 27);
  for (int unit = 0; unit < 7; ++unit) {
    // The unit is the distance of the base from type 21, so a descendant of type 24 gives 3. The
    // descendant has a number of its own beyond 27, which means the answer must come from its
    // ancestry.
    TType* sub = AddType(decl, "sub", tkAtomic, decl.TypeByIDT(21 + unit));
    EXPECT_EQ(unit, sub->TimeDiscreteUnit());
  }
  EXPECT_THROW_MSG(decl.TypeByIDT(5)->TimeDiscreteUnit(), EKRException, "IF ... ELSE ...: AType.ISA[...");
}

// Base declares x (IDA 1) and y (IDA 2); Child inherits x, redefines y and has a hole at 3
// where Base's z was removed; Child adds w at 4.
class SlotMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = AddType(decl, "Base");
    child = AddType(decl, "Child", tkClass, base);
    x = AddBaseAttr(*base, "x");
    y = AddBaseAttr(*base, "y");
    AddBaseAttr(*base, "z");
    TAttrsRec old;
    // Leaves slot 3 of Base in place but empty. Child takes over the hole, so w lands on 4 and not
    // on 3. The removed attribute now belongs to the caller, hence the delete.
    base->Attrs->MakeHole(3, old);
    delete old.Attr;
    sx = AddBaseSocket(*x);
    AddBaseSocket(*x);
    // Comes after Base's slots are settled, since Child gets its slots 1 to 3 from them as they
    // are now.
    InheritSlots(*child, *base);
    auto redefined = y->CloneForDescendant();
    yChild = redefined.get();
    TAttrsRec inherited;
    // Takes y out of Child's slot 2. Unlike old.Attr above, inherited.Attr must not be deleted,
    // because Base still owns it. The state, the attribute and the defining type are then written
    // back one by one.
    child->Attrs->MakeHole(2, inherited);
    child->Attrs->SetState(2, amrsRedefined);
    child->Attrs->SetAttr(2, redefined.release());
    child->Attrs->SetDefiningIDT(2, base->IDT);
    w = AddBaseAttr(*child, "w");
  }
  TDeclaration decl;
  TType *base, *child;
  TAttr *x, *y, *yChild, *w;
  TSocket* sx;
};

TEST_F(SlotMapTest, SlotStates) {
  const struct {
    std::int32_t ida;
    TAttrsRecState state;
    TAttr* attr;
  } cases[] = {{1, amrsInherited, x}, {2, amrsRedefined, yChild}, {4, amrsBase, w}};
  for (auto k : cases) {
    EXPECT_EQ(k.state, child->Attrs->StateByIDA(k.ida)) << k.ida;
    EXPECT_EQ(k.attr, child->Attrs->AttrByIDA(k.ida)) << k.ida;
  }
  EXPECT_TRUE(child->Attrs->IsHole(3));
  EXPECT_EQ(nullptr, child->Attrs->AttrByIDA(3));
  EXPECT_EQ(4, w->IDA);
  EXPECT_EQ(2, yChild->IDA);
  // The clone sits at the same slot number as y but is an entity of its own: it has another UID,
  // and both are registered.
  EXPECT_NE(y->UID, yChild->UID);
  EXPECT_EQ(yChild, decl.EntityByUID(yChild->UID));
  EXPECT_EQ(y, decl.EntityByUID(y->UID));
  EXPECT_EQ(nullptr, child->AttrByIDAOrNil(0));
  EXPECT_THROW(child->Attrs->AttrByIDA(5), plat::Exception);
}

TEST_F(SlotMapTest, IteratorsAndNames) {
  std::vector<TAttr*> seen;
  TAttr* attr = nullptr;
  while (child->NextAttr(attr)) seen.push_back(attr);
  // Slots 1, 2 and 4 in order: the hole at 3 is passed over, and slot 2 yields the child's version
  // and not y.
  EXPECT_EQ((std::vector<TAttr*>{x, yChild, w}), seen);
  w->Deleted = true;
  seen.clear();
  while (child->NextAttr(attr)) seen.push_back(attr);
  EXPECT_EQ((std::vector<TAttr*>{x, yChild}), seen);
  w->Deleted = false;

  EXPECT_EQ(x, child->AttrByName("x"));
  // The second argument is left out of the search, and no other attribute is named x.
  EXPECT_EQ(nullptr, child->AttrByName("x", x));
  EXPECT_EQ(nullptr, child->AttrByName("z"));  // a hole hides Base's removed z
  y->GUID = "{Y}";
  yChild->GUID = "{Y2}";
  EXPECT_EQ(yChild, child->AttrByGUID("{Y2}"));
  // Base's y is not visible through Child, because slot 2 holds the redefinition with a GUID of
  // its own.
  EXPECT_EQ(nullptr, child->AttrByGUID("{Y}"));

  // A name used only in the descendant is not free in the ancestor.
  EXPECT_FALSE(base->IsAttrNameFree("w", nullptr));
  EXPECT_TEXT_EQ("w 1", base->MakeUniqueAttrName("w", nullptr));
  // A blank name falls back to Attr, which is unused here and so needs no number.
  EXPECT_TEXT_EQ("Attr", base->MakeUniqueAttrName(" ", nullptr));
  EXPECT_TRUE(child->IsAttrNameFree("w", w));

  // These four calls go by slot number, 1 to 4 in turn, and not by name, which is why the
  // fixture's ordinary attributes come back.
  EXPECT_EQ(x, child->TypeAttr());
  EXPECT_EQ(yChild, child->DeletedAttr());
  EXPECT_EQ(nullptr, child->SelfAttr());  // a hole
  EXPECT_EQ(w, child->SuperObjectAttr());
}

TEST_F(SlotMapTest, SelfAndSuperObjectNeedTheirSlots) {
  TDeclaration small;
  TType* two = AddType(small, "Two");
  AddBaseAttr(*two, "a");
  AddBaseAttr(*two, "b");
  EXPECT_EQ(nullptr, two->SelfAttr());
  EXPECT_EQ(nullptr, two->SuperObjectAttr());
  // Two already has number 1, so 29 more types end at the 30 fetched next.
  test::AddPlainTypes(small, 29);
  TType* superclass = small.TypeByIDT(30);
  for (int i = 0; i < 4; ++i) AddBaseAttr(*superclass, "s");
  EXPECT_NE(nullptr, superclass->SelfAttr());
  // Four attributes are not enough: slot 4 is filled, yet type 30 has no super object attribute.
  EXPECT_EQ(nullptr, superclass->SuperObjectAttr());
}

TEST_F(SlotMapTest, AncestorWalks) {
  EXPECT_EQ(1, child->CountAncestorsWithAttr(1));
  EXPECT_EQ(0, child->CountAncestorsWithAttr(3));  // hole in Base
  EXPECT_EQ(0, child->CountAncestorsWithAttr(4));  // Base has no slot 4
  EXPECT_TRUE(child->InheritsAttrFrom(1, base->IDT));
  // A hole at 3 and a slot 4 that Base never had both count as lacking the attribute.
  EXPECT_TRUE(child->AncestorLacksAttr(base->IDT, 3));
  EXPECT_TRUE(child->AncestorLacksAttr(base->IDT, 4));
  EXPECT_FALSE(child->AncestorLacksAttr(base->IDT, 1));
  EXPECT_EQ(base, child->TopAncestorWithAttr(1));
  // No ancestor has slot 4, so the walk ends where it began.
  EXPECT_EQ(child, child->TopAncestorWithAttr(4));
  EXPECT_EQ(base->IDT, child->SourceHint(1));
  EXPECT_EQ(0, child->SourceHint(3));
  EXPECT_EQ(0, base->SourceHint(1));  // a type is not its own ancestor
  // The subtree questions look downwards: Base itself stops at slot 3, and 4 is found through w in
  // Child. For sockets, x has two, so 2 is found and 3 is not.
  EXPECT_TRUE(base->HasIDAInSubtree(4));
  EXPECT_FALSE(base->HasIDAInSubtree(5));
  EXPECT_TRUE(base->HasSocketInSubtree(1, 2));
  EXPECT_FALSE(base->HasSocketInSubtree(1, 3));
  EXPECT_EQ(1, child->CountAncestorsWithSocket(1, 1));
}

TEST_F(SlotMapTest, DefiningType) {
  // The redefined y inherits Base's sockets; its socket 2 is a hole.
  AddBaseSocket(*y);
  // A record with nothing but the state set is enough for a hole. It gives both y and yChild a
  // socket 1 and an empty slot 2.
  TSocketsRec hole;
  hole.State = srsHole;
  y->Sockets->AddSlot(hole);
  yChild->Sockets->AddSlot(srsInherited, y->Sockets->SocketByIDS(1));
  yChild->Sockets->AddSlot(hole);
  AddBaseSocket(*w);

  EXPECT_EQ(base, child->DefiningType(1, 1));  // inherited attribute
  EXPECT_EQ(base, child->DefiningType(2, 1));  // inherited socket of a redefined attribute
  EXPECT_EQ(nullptr, child->DefiningType(2, 2));  // hole in the defining attribute
  EXPECT_EQ(child, child->DefiningType(4, 1));
  EXPECT_EQ(base, base->DefiningType(1, 2));

  // An inherited slot whose ancestor lost the attribute is an algorithm error.
  TType* orphan = AddType(decl, "Orphan");
  // Orphan has no ancestors, so there is nowhere to look for the source of a slot marked
  // inherited.
  orphan->Attrs->AddSlot(amrsInherited, x, base->IDT);
  EXPECT_THROW_MSG(orphan->DefiningType(1, 1), EKRException, "алгиритмическая ошибка");
  TType* lost = AddType(decl, "Lost");
  TAttr* own = AddBaseAttr(*lost, "x");
  // The attribute is Lost's own this time, but its socket is marked inherited, and again no
  // ancestor can supply it.
  own->Sockets->AddSlot(srsInherited, sx);
  EXPECT_THROW_MSG(lost->DefiningType(1, 1), EKRException, "алгоритмическая ошибка");
}

TEST_F(SlotMapTest, IDVIndex) {
  child->Attrs->SetIDV(1, 1);
  child->Attrs->SetIDV(4, 3);
  child->Attrs->SetIDV(2, -7);  // damaged: names no value slot
  // Turns the numbers round, from value number to slot: IDV 3 set on slot 4 makes IDAByIDV(3)
  // return 4. A number that no slot carries, such as 2, gives 0, and so does the damaged -7,
  // although slot 2 still holds it.
  child->RebuildIDVIndex();
  const struct {
    std::int32_t idv, ida;
  } cases[] = {{1, 1}, {2, 0}, {3, 4}, {0, 0}, {-7, 0}, {4, 0}, {1000, 0}};
  for (auto k : cases) EXPECT_EQ(k.ida, child->IDAByIDV(k.idv)) << k.idv;
  TAttrsRec old;
  child->Attrs->MakeHole(4, old);
  // The record handed back keeps the value number, while the slot itself is reset to 0.
  EXPECT_EQ(3, old.IDV);
  EXPECT_EQ(0, child->Attrs->IDVByIDA(4));
  // Puts w back into a base slot so that Child owns it again and it is freed with the declaration.
  child->Attrs->SetState(4, amrsBase);
  child->Attrs->SetAttr(4, old.Attr);
}

TEST_F(SlotMapTest, NameAttribute) {
  TDeclaration full;
  test::AddPlainTypes(full, 31);
  TType* strings = full.Types->StringType();
  TType* sub = AddType(full, "Текст", tkAtomic, strings);
  TType* cls = AddType(full, "Cls");
  AddBaseAttr(*cls, "number", full.TypeByIDT(15));
  TAttr* list = AddBaseAttr(*cls, "list", sub);
  list->Physic = PhysInnerList;
  TAttr* name = AddBaseAttr(*cls, "name", sub);
  // The search passes over number, which is not a string, and list, which descends from the string
  // type but is stored as an inner list. That leaves name, the third attribute.
  EXPECT_EQ(name, cls->NameAttribute());
  // An explicit NameAttr goes before the search, even for an inner list that the search itself
  // would skip.
  cls->NameAttr = list;
  EXPECT_EQ(list, cls->NameAttribute());
}

TEST(TypeResolveTest, SocketEnds) {
  TDeclaration decl;
  TType* owner = AddType(decl, "Owner");
  TType* target = AddType(decl, "Target");
  TType* linked = AddType(decl, "Linked");
  TAttr* ref = AddBaseAttr(*owner, "ref", target);
  AddBaseAttr(*target, "t1");
  AddBaseAttr(*linked, "l1");
  // Receives the type in which the resolved attribute lives.
  TType* holder = nullptr;
  EXPECT_EQ(nullptr, owner->ResolveGetAttr(skConstant, nullptr, holder, 1, ref));
  EXPECT_EQ(nullptr, owner->ResolveGetAttr(skParam, nullptr, holder, 1, ref));
  // The transport get kind reads through ref: attribute 1 of the type ref points to, with that
  // type as holder. A linked type passed as second argument takes the place of ref's type.
  EXPECT_EQ(target->AttrByIDAOrNil(1), owner->ResolveGetAttr(skTrpGet, nullptr, holder, 1, ref));
  EXPECT_EQ(target, holder);
  EXPECT_EQ(linked->AttrByIDAOrNil(1), owner->ResolveGetAttr(skTrpGet, linked, holder, 1, ref));
  EXPECT_EQ(ref, owner->ResolveGetAttr(skMain, nullptr, holder, 1, ref));
  EXPECT_EQ(owner, holder);
  // At the set end the two transport kinds change places: get stops at ref itself, and set goes
  // through to attribute 1 of Target.
  EXPECT_EQ(ref, owner->ResolveSetAttr(skTrpGet, nullptr, holder, 1, ref));
  EXPECT_EQ(target->AttrByIDAOrNil(1), owner->ResolveSetAttr(skTrpSet, nullptr, holder, 1, ref));
  EXPECT_EQ(nullptr, owner->ResolveSetAttr(skConstant, nullptr, holder, 1, ref));
  EXPECT_THROW_MSG(owner->ResolveGetAttr(5, nullptr, holder, 1, ref), EKRException, "CASE OUT OF RANGE: AKind");
  EXPECT_THROW_MSG(owner->ResolveSetAttr(9, nullptr, holder, 1, ref), EKRException, "CASE OUT OF RANGE: AKind");
  // Socket numbers start at 1, so 0 gives null, as does a missing attribute.
  EXPECT_EQ(nullptr, SocketOf(nullptr, 1));
  EXPECT_EQ(nullptr, SocketOf(ref, 0));
}

TEST(TypeAssignTest, CopiesPropertiesNotMaps) {
  TDeclaration decl;
  TType* anc = AddType(decl, "Anc");
  TType* src = AddType(decl, "Src", tkStructure, anc);
  AddBaseAttr(*src, "a");
  src->SetIcon(StringToCell("icon"));
  src->GUID = "{G}";
  src->PriorAnc = anc->IDT;
  TType copy;
  copy.Assign(*src);
  EXPECT_TEXT_EQ("Src", copy.Name);
  EXPECT_EQ(tkStructure, copy.Kind);
  // The ancestor list is copied, but its entries still point to the same types.
  EXPECT_EQ(anc, copy.Ancestors->TypeAt(1));
  EXPECT_EQ(src->UID, copy.UID);
  // The icon is duplicated, so the two types hold separate cells with equal contents.
  EXPECT_NE(src->Icon, copy.Icon);
  EXPECT_TRUE(SameCell(src->Icon, copy.Icon));
  // Slots stay behind because a base slot owns its attribute, and two maps with the same pointer
  // would both free it.
  EXPECT_EQ(0, copy.AttrCount());
  copy.UID = 0;  // not registered: keep it out of the registry on destruction
  copy.Declaration = nullptr;
}

}  // namespace
}  // namespace kr
