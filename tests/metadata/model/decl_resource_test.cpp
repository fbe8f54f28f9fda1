#include "metadata/model/decl_resource.h"

#include <gtest/gtest.h>

#include <vector>

#include "decl_test_support.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_type.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddBaseAttr;
using test::AddBaseSocket;
using test::AddType;

TResource* AddBaseResource(TType& type, const std::string& name,
                           TResRecState state = rrsBase) {
  auto* resource = new TResource();
  resource->Name = name;
  type.Resources->AddSlot(state, resource);
  return resource;
}

// A small class tree with every resource slot state:
//   A: 1 base "a1", 2 base "a2", 3 base "a3"
//   B (A): 1 inherited a1, 2 redefined "b2", 3 hole, 4 base "b4"
//   C (B): 1 inherited a1, 2 inherited b2, 3 hole, 4 inherited b4
//   D: 1 base "d1"
//   E (D, B): 1 inherited d1 (D first), 2 inherited b2, 3 hole, 4 inherited b4
struct ResourceTree {
  TDeclaration decl;
  TType* A = AddType(decl, "A");
  TType* B = AddType(decl, "B", tkClass, A);
  TType* C = AddType(decl, "C", tkClass, B);
  TType* D = AddType(decl, "D");
  TType* E = AddType(decl, "E", tkClass, D);
  TResource *a1, *a2, *a3, *b2, *b4, *d1;

  ResourceTree() {
    a1 = AddBaseResource(*A, "a1");
    a2 = AddBaseResource(*A, "a2");
    a3 = AddBaseResource(*A, "a3");
    B->Resources->AddSlot(rrsInherited, a1);
    b2 = AddBaseResource(*B, "b2", rrsRedefined);
    B->Resources->AddSlot(rrsHole, nullptr);
    b4 = AddBaseResource(*B, "b4");
    C->Resources->AddSlot(rrsInherited, a1);
    C->Resources->AddSlot(rrsInherited, b2);
    C->Resources->AddSlot(rrsHole, nullptr);
    C->Resources->AddSlot(rrsInherited, b4);
    d1 = AddBaseResource(*D, "d1");
    E->Ancestors->Add(B);
    E->Resources->AddSlot(rrsInherited, d1);
    E->Resources->AddSlot(rrsInherited, b2);
    E->Resources->AddSlot(rrsHole, nullptr);
    E->Resources->AddSlot(rrsInherited, b4);
  }
};

TEST(ResourcesTest, SlotsThroughInheritance) {
  ResourceTree t;
  const struct {
    TType* type;
    std::int32_t idf;
    TResRecState state;
    TResource* resource;
    TType* source;
    std::int32_t sources;
    TType* top;
  } cases[] = {
      {t.A, 1, rrsBase, t.a1, nullptr, 0, t.A},
      {t.B, 1, rrsInherited, t.a1, t.A, 1, t.A},
      {t.B, 2, rrsRedefined, t.b2, t.A, 1, t.A},  // redefined still names its source
      {t.B, 3, rrsHole, nullptr, nullptr, 0, t.B},
      {t.B, 4, rrsBase, t.b4, nullptr, 0, t.B},
      {t.C, 1, rrsInherited, t.a1, t.B, 1, t.A},
      {t.C, 2, rrsInherited, t.b2, t.B, 1, t.A},
      {t.C, 3, rrsHole, nullptr, nullptr, 0, t.C},
      {t.C, 4, rrsInherited, t.b4, t.B, 1, t.B},
      // Two ancestors provide slot 1: the first in list order is the source.
      {t.E, 1, rrsInherited, t.d1, t.D, 2, t.D},
      // D has no slot 2; B provides it.
      {t.E, 2, rrsInherited, t.b2, t.B, 1, t.A},
      {t.E, 4, rrsInherited, t.b4, t.B, 1, t.B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type->Name + " IDF " + std::to_string(c.idf));
    EXPECT_EQ(c.state, c.type->Resources->StateByIDF(c.idf));
    EXPECT_EQ(c.resource, c.type->Resources->ResourceByIDF(c.idf));
    EXPECT_EQ(c.source, c.type->ResourceSource(c.idf));
    EXPECT_EQ(c.sources, c.type->CountResourceSources(c.idf));
    EXPECT_EQ(c.top, c.type->TopResourceSource(c.idf));
  }
  // Inherited slots keep the ancestor's numbers; owned slots get their own.
  EXPECT_EQ(1, t.a1->IDF);
  EXPECT_EQ(2, t.b2->IDF);
  EXPECT_EQ(4, t.b4->IDF);
  // A slot the type does not have has no source.
  EXPECT_EQ(nullptr, t.A->ResourceSource(4));
  EXPECT_EQ(0, t.A->CountResourceSources(4));
  EXPECT_EQ(t.A, t.A->TopResourceSource(4));
}

TEST(ResourcesTest, NextResourceSkipsHolesAndDeleted) {
  ResourceTree t;
  t.b4->Deleted = true;
  const struct {
    TType* type;
    std::vector<TResource*> expected;
  } cases[] = {
      {t.A, {t.a1, t.a2, t.a3}},
      {t.B, {t.a1, t.b2}},
      {t.C, {t.a1, t.b2}},
      {t.E, {t.d1, t.b2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type->Name);
    std::vector<TResource*> seen;
    TResource* r = nullptr;
    while (c.type->NextResource(r)) seen.push_back(r);
    EXPECT_EQ(c.expected, seen);
    EXPECT_EQ(nullptr, r);
  }
  EXPECT_EQ(4, t.C->ResourceCount());
  EXPECT_TRUE(t.C->HasIDF(4));
  EXPECT_FALSE(t.C->HasIDF(5));
  EXPECT_FALSE(t.C->HasIDF(0));
}

TEST(ResourcesTest, SlotsRegisterOwnResourcesOnly) {
  ResourceTree t;
  EXPECT_EQ(&t.decl, t.b2->Declaration);
  EXPECT_EQ(t.b2, t.decl.EntityByUID(t.b2->UID));
  EXPECT_NE(t.a1->UID, t.b2->UID);
  // An inherited slot gives no new UID.
  std::int32_t a1UID = t.a1->UID;
  TType* x = AddType(t.decl, "X", tkClass, t.A);
  std::int32_t last = t.decl.Entities->LastUID;
  x->Resources->AddSlot(rrsInherited, t.a1);
  EXPECT_EQ(last, t.decl.Entities->LastUID);
  EXPECT_EQ(a1UID, t.a1->UID);
  EXPECT_EQ(1, t.a1->IDF);

  EXPECT_EQ(nullptr, t.A->Resources->ResourceByIDFOrNil(0));
  EXPECT_THROW(t.A->Resources->ResourceByIDF(0), plat::Exception);
  EXPECT_THROW(t.A->Resources->ResourceByIDF(4), plat::Exception);
  TResourcesRec rec;
  t.B->Resources->GetSlot(2, rec);
  EXPECT_EQ(rrsRedefined, rec.State);
  EXPECT_EQ(t.b2, rec.Resource);
}

TEST(ResourcesTest, SetResourceOwnership) {
  ResourceTree t;
  // Setting an inherited slot frees nothing: the ancestor's resource stays alive.
  auto* own = new TResource();
  own->Name = "own";
  t.C->Resources->SetResource(1, own);
  t.C->Resources->SetState(1, rrsRedefined);
  EXPECT_EQ(own, t.C->Resources->ResourceByIDF(1));
  EXPECT_EQ(1, own->IDF);
  EXPECT_EQ(&t.decl, own->Declaration);
  EXPECT_EQ(own, t.decl.EntityByUID(own->UID));
  EXPECT_EQ(t.a1, t.decl.EntityByUID(t.a1->UID));
  EXPECT_TEXT_EQ("a1", t.a1->Name);

  // Replacing an owned resource frees it and leaves the registry clean.
  std::int32_t ownUID = own->UID;
  auto* replacement = new TResource();
  t.C->Resources->SetResource(1, replacement);
  EXPECT_EQ(nullptr, t.decl.EntityByUID(ownUID));
  EXPECT_EQ(rrsRedefined, t.C->Resources->StateByIDF(1));
  // The same resource again is kept.
  t.C->Resources->SetResource(1, replacement);
  EXPECT_EQ(replacement, t.C->Resources->ResourceByIDF(1));

  // A hole hands the resource back without freeing it.
  TResourcesRec old;
  t.C->Resources->MakeHole(1, old);
  EXPECT_EQ(rrsRedefined, old.State);
  EXPECT_EQ(replacement, old.Resource);
  EXPECT_EQ(rrsHole, t.C->Resources->StateByIDF(1));
  EXPECT_EQ(nullptr, t.C->Resources->ResourceByIDF(1));
  EXPECT_EQ(replacement, t.decl.EntityByUID(replacement->UID));
  delete replacement;
}

TEST(ResourcesTest, DamagedSlotStatesAreRefused) {
  TResources resources;
  EXPECT_THROW_MSG(resources.AddSlot(static_cast<TResRecState>(4), nullptr), EKRException,
                   "CASE OUT OF RANGE: AState");
  EXPECT_EQ(0, resources.Count());
  resources.AddSlot(rrsHole, nullptr);
  EXPECT_THROW_MSG(resources.SetState(1, static_cast<TResRecState>(9)), EKRException,
                   "CASE OUT OF RANGE: AState");
  EXPECT_EQ(rrsHole, resources.StateByIDF(1));
}

TEST(ResourcesTest, RefusedRegistrationLeavesResourceWithCaller) {
  TDeclaration decl;
  TType* a = AddType(decl, "A");
  decl.SetLastUID(MaxDeclUID);  // no UID left to give
  auto resource = std::make_unique<TResource>();
  EXPECT_THROW(a->Resources->AddSlot(rrsBase, resource.get()), EKRException);
  EXPECT_EQ(rrsHole, a->Resources->StateByIDF(1));
  EXPECT_EQ(nullptr, a->Resources->ResourceByIDF(1));
}

TEST(ResourceTest, CloneAndFreshClone) {
  TDeclaration decl;
  TType* a = AddType(decl, "A");
  TResource* r = AddBaseResource(*a, "Форма");
  r->Setting1 = 7;
  r->Setting2 = 200;
  r->Setting3 = -5;
  r->CID = 33;
  r->Hidden = true;

  std::unique_ptr<TResource> copy = CloneResource(r);
  EXPECT_TEXT_EQ("Форма", copy->Name);
  EXPECT_EQ(7, copy->Setting1);
  EXPECT_EQ(200, copy->Setting2);
  EXPECT_EQ(-5, copy->Setting3);
  EXPECT_EQ(r->UID, copy->UID);
  EXPECT_EQ(33, copy->CID);
  EXPECT_TRUE(copy->Hidden);
  EXPECT_EQ(0, copy->IDF);  // a copy has no slot yet
  // The copy shares the UID but does not take the original's registry slot when it goes.
  copy.reset();
  EXPECT_EQ(r, decl.EntityByUID(r->UID));

  std::unique_ptr<TResource> fresh = CloneResourceFresh(r);
  EXPECT_EQ(0, fresh->UID);
  EXPECT_EQ(0, fresh->CID);
  EXPECT_TEXT_EQ("Форма", fresh->Name);
  EXPECT_EQ(nullptr, CloneResource(nullptr));
  EXPECT_EQ(nullptr, CloneResourceFresh(nullptr));
}

TEST(ResourceTest, SocketStateText) {
  const struct {
    std::uint8_t state;
    const char* text;
  } cases[] = {{0, "Base"}, {1, "Inherited"}, {2, "Hole"}, {3, "<?>"}, {255, "<?>"}};
  for (const auto& c : cases) EXPECT_TEXT_EQ(c.text, SocketStateText(c.state));
}

TEST(ResourcesTest, MaxUIDCountsOwnResourceSlotsOnly) {
  // The resource with the highest UID sits in a slot of the given state in C; the others are
  // lower. Only base and redefined slots hold an entity of their own.
  const struct {
    TResRecState state;
    bool counted;
  } cases[] = {
      {rrsBase, true}, {rrsRedefined, true}, {rrsInherited, false}, {rrsHole, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.state));
    // An inherited slot refers to a resource owned elsewhere: the test owns it, past the
    // declaration.
    auto high = std::make_unique<TResource>();
    high->UID = 500;
    TDeclaration decl;
    TType* a = AddType(decl, "A");
    TType* b = AddType(decl, "B", tkClass, a);
    AddBaseResource(*a, "r");  // UID 3
    b->Resources->AddSlot(c.state, c.state == rrsInherited ? high.get() : high.release());
    EXPECT_EQ(c.counted ? 500 : 3, decl.MaxUID());
  }
}

TEST(ResourcesTest, ConglomerateNumbersCoverResources) {
  TDeclaration decl;
  TType* a = AddType(decl, "A");
  TType* b = AddType(decl, "B", tkClass, a);
  TAttr* x = AddBaseAttr(*a, "x");
  TSocket* s = AddBaseSocket(*x);
  TResource* r = AddBaseResource(*a, "r");
  b->Resources->AddSlot(rrsInherited, r);
  a->CID = 2;
  b->CID = 4;
  x->CID = 6;
  s->CID = 8;
  r->CID = 12;

  EXPECT_EQ(12, decl.MaxCID());
  const struct {
    std::int32_t n;
    bool found;
    std::int32_t result;
  } cases[] = {
      {12, true, 12},  // a resource's own number
      {9, true, 12},   // only a resource is above
      {8, true, 8},
      {5, true, 6},
      {0, true, 2},
      {13, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    bool found = !c.found;
    EXPECT_EQ(c.result, decl.FindCID(c.n, found));
    EXPECT_EQ(c.found, found);
  }
  // A redefined resource counts with its own number.
  auto* own = new TResource();
  own->CID = 20;
  b->Resources->SetResource(1, own);
  b->Resources->SetState(1, rrsRedefined);
  EXPECT_EQ(20, decl.MaxCID());
  bool found = false;
  EXPECT_EQ(20, decl.FindCID(13, found));
  EXPECT_TRUE(found);
}

TEST(ResourcesTest, TypeAssignKeepsFormReferencesNotMaps) {
  ResourceTree t;
  t.B->FormCreate = t.b2;
  t.B->FormList = t.b4;
  TType copy;
  copy.Assign(*t.B);
  EXPECT_EQ(t.b2, copy.FormCreate);
  EXPECT_EQ(t.b4, copy.FormList);
  EXPECT_EQ(0, copy.ResourceCount());
}

}  // namespace
}  // namespace kr
