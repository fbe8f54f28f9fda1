// A small type family checked as a whole: slots along three levels with two ancestors, the
// verification of its maps, and a meta route that follows its reference attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decl_test_support.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/decl_verify.h"
#include "metadata/model/meta_route.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddBaseAttr;
using test::AddType;
using test::InheritSlots;

// A (root): name 1, ref 2 (-> B), note 3, old 4 (removed: a hole).
// B : A     inherits 1 and 2, redefines note 3, keeps the hole 4, adds ref2 5 (-> D).
// D (root): holes 1..5 (the numbers belong to the A family), city 6.
// C : B, D  inherits 1..5 through B and city 6 through D.
// IDTs follow the order of creation: A 1, B 2, D 3, C 4.
class FamilyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = AddType(decl, "A");
    b = AddType(decl, "B", tkClass, a);
    d = AddType(decl, "D");
    c = AddType(decl, "C", tkClass, b);
    c->Ancestors->Add(d);

    name = AddBaseAttr(*a, "name");
    ref = AddReference(*a, "ref", b);
    note = AddBaseAttr(*a, "note");
    AddBaseAttr(*a, "old");
    TAttrsRec removed;
    a->Attrs->MakeHole(4, removed);
    delete removed.Attr;

    InheritSlots(*b, *a);
    auto redefined = note->CloneForDescendant();
    noteB = redefined.get();
    TAttrsRec inherited;
    b->Attrs->MakeHole(3, inherited);
    b->Attrs->SetState(3, amrsRedefined);
    b->Attrs->SetAttr(3, redefined.release());
    b->Attrs->SetDefiningIDT(3, a->IDT);
    ref2 = AddReference(*b, "ref2", d);

    for (int i = 0; i < 5; ++i) d->Attrs->AddSlot(amrsHole, nullptr, 0);
    city = AddBaseAttr(*d, "city");

    InheritSlots(*c, *b);
    InheritSlots(*c, *d);
  }

  // A single reference to objects of target, marked as one end of a single relation.
  static TAttr* AddReference(TType& owner, const std::string& attrName, TType* target) {
    TAttr* attr = AddBaseAttr(owner, attrName, target);
    attr->Physic = PhysSingleRef;
    attr->X1 = SetLinkRole(SetLinkRelKind(SetLinkMultiplicity(0, 1), rkSingle), lrRelationEnd);
    return attr;
  }

  // From A through ref and ref2 to city of D.
  std::unique_ptr<TMetaRoute> CityRoute() const {
    auto route = std::make_unique<TMetaRoute>(city->IDA, 0, 0, 0);
    route->Path->AddStep(ref->IDA, 0, 0, 0, 0, b->IDT, 0);
    route->Path->AddStep(ref2->IDA, 0, 0, 0, 0, d->IDT, 0);
    return route;
  }

  std::vector<std::string> Verify() {
    std::vector<std::string> lines;
    std::int32_t count = -1;
    VerifyPlacementMaps(decl, true, &count,
                        [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(static_cast<std::int32_t>(lines.size()) - 1, count);
    return lines;
  }

  TDeclaration decl;
  TType *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  TAttr *name = nullptr, *ref = nullptr, *note = nullptr, *noteB = nullptr, *ref2 = nullptr,
        *city = nullptr;
};

TEST_F(FamilyTest, SlotsAlongTheFamily) {
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4}),
            (std::vector<std::int32_t>{a->IDT, b->IDT, d->IDT, c->IDT}));
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 5, 6}),
            (std::vector<std::int32_t>{name->IDA, ref->IDA, noteB->IDA, ref2->IDA, city->IDA}));
  ASSERT_EQ(6, c->AttrCount());

  struct Case {
    std::int32_t ida;
    TAttrsRecState state;  // in C
    TAttr* attr;           // in C's slot
    std::int32_t hint;     // C's direct ancestor that provides the slot
    std::int32_t sources;  // direct ancestors of C that have the slot
    TType* top;            // where the slot was first declared
  };
  const Case cases[] = {
      {1, amrsInherited, name, b->IDT, 1, a},
      {2, amrsInherited, ref, b->IDT, 1, a},
      {3, amrsInherited, noteB, b->IDT, 1, a},  // the redefinition in B, not A's note
      {4, amrsHole, nullptr, 0, 0, c},
      {5, amrsInherited, ref2, b->IDT, 1, b},
      {6, amrsInherited, city, d->IDT, 1, d},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ida);
    EXPECT_EQ(k.state, c->Attrs->StateByIDA(k.ida));
    EXPECT_EQ(k.attr, c->Attrs->AttrByIDA(k.ida));
    EXPECT_EQ(k.hint, c->SourceHint(k.ida));
    EXPECT_EQ(k.sources, c->CountAncestorsWithAttr(k.ida));
    EXPECT_EQ(k.top, c->TopAncestorWithAttr(k.ida));
    EXPECT_EQ(k.hint == b->IDT, c->InheritsAttrFrom(k.ida, b->IDT));
    EXPECT_EQ(k.hint == d->IDT, c->InheritsAttrFrom(k.ida, d->IDT));
  }

  // The middle level: note redefined over A's, the hole kept.
  EXPECT_EQ(amrsRedefined, b->Attrs->StateByIDA(3));
  EXPECT_EQ(a->IDT, b->SourceHint(3));
  EXPECT_EQ(note, a->Attrs->AttrByIDA(3));
  EXPECT_NE(note->UID, noteB->UID);
  EXPECT_TRUE(b->Attrs->IsHole(4));
  EXPECT_TRUE(a->Attrs->IsHole(4));

  std::vector<TAttr*> seen;
  TAttr* attr = nullptr;
  while (c->NextAttr(attr)) seen.push_back(attr);
  EXPECT_EQ((std::vector<TAttr*>{name, ref, noteB, ref2, city}), seen);
  EXPECT_EQ(noteB, c->AttrByName("note"));
  EXPECT_EQ(nullptr, c->AttrByName("old"));
  EXPECT_TRUE(c->AncestorLacksAttr(d->IDT, 2));
  EXPECT_FALSE(c->AncestorLacksAttr(b->IDT, 2));
}

TEST_F(FamilyTest, InheritanceAcrossTwoAncestors) {
  struct Case {
    TType* x;
    TType* y;
    bool isa;
    TType* common;
  };
  const Case cases[] = {
      {c, a, true, a},   {c, b, true, b},    {c, d, true, d},       {c, c, true, c},
      {b, a, true, a},   {a, c, false, a},   {d, c, false, d},      {b, d, false, nullptr},
      {d, a, false, nullptr}, {a, d, false, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x->Name + " / " + k.y->Name);
    EXPECT_EQ(k.isa, k.x->ISA(k.y));
    EXPECT_EQ(k.common, k.x->CommonAncestor(k.y));
  }
  EXPECT_TRUE(TType::IsRelated(d, c));
  EXPECT_FALSE(TType::IsRelated(b, d));
  EXPECT_EQ(c, TType::MoreDerivedType(d, c));
}

TEST_F(FamilyTest, VerificationFindsOneBrokenSlotThroughTheFamily) {
  std::vector<std::string> lines = Verify();
  ASSERT_EQ(1u, lines.size());
  EXPECT_TEXT_EQ("проверка завершена ... количество ошибок 0 ", lines[0]);

  // The redefinition in B carries a wrong number; C shows it too, through its inherited slot.
  noteB->IDA = 9;
  lines = Verify();
  ASSERT_EQ(3u, lines.size());
  EXPECT_TEXT_EQ("ERROR: несоответствие индекса атрибута name=B.note IDT=2 pos=3 IDA=9", lines[0]);
  EXPECT_TEXT_EQ("ERROR: несоответствие индекса атрибута name=C.note IDT=4 pos=3 IDA=9", lines[1]);
  EXPECT_TEXT_EQ("проверка завершена ... количество ошибок 2 ", lines[2]);
}

TEST_F(FamilyTest, RouteFollowsTheTwoReferences) {
  std::unique_ptr<TMetaRoute> route = CityRoute();
  ASSERT_EQ(2, route->Path->Count());

  // Walk the route through the declaration: each step a reference attribute of the current
  // type, leading to its value type; the end an attribute of the last type.
  struct Step {
    TType* from;
    TAttr* attr;
    TType* to;
  };
  const Step steps[] = {{a, ref, b}, {b, ref2, d}};
  TType* current = a;
  for (int n = 1; n <= route->Path->Count(); ++n) {
    SCOPED_TRACE(n);
    const Step& k = steps[n - 1];
    const TInterimMetaRouteUnit* unit = route->Path->Item(n);
    EXPECT_EQ(k.from, current);
    TAttr* attr = current->AttrByIDAOrNil(unit->IDA);
    ASSERT_EQ(k.attr, attr);
    EXPECT_EQ(vmOutside, attr->ValMethod());
    EXPECT_EQ(rkSingle, LinkRelKind(attr->X1));
    EXPECT_TRUE(LinkIsRelationEnd(attr->X1));
    EXPECT_EQ(k.to, attr->AType);
    EXPECT_EQ(attr->AType->IDT, unit->GetType);
    current = attr->AType;
  }
  EXPECT_EQ(d, current);
  EXPECT_EQ(city, current->AttrByIDAOrNil(route->Last->IDA));
  // C is both a B and a D: the same route reaches city from C's ref too.
  EXPECT_EQ(ref, c->AttrByIDAOrNil(route->Path->Item(1)->IDA));
  EXPECT_EQ(city, c->AttrByIDAOrNil(route->Last->IDA));

  // Built again it is the same route; another second step or end is not.
  EXPECT_TRUE(TMetaRoute::SameRoute(route.get(), CityRoute().get(), true));
  std::unique_ptr<TMetaRoute> other = CityRoute();
  other->Path->Item(2)->IDA = ref->IDA;
  EXPECT_FALSE(TMetaRoute::SameRoute(route.get(), other.get(), false));
  other = CityRoute();
  other->Last->IDA = name->IDA;
  EXPECT_FALSE(TMetaRoute::SameRoute(route.get(), other.get(), false));
}

}  // namespace
}  // namespace kr
