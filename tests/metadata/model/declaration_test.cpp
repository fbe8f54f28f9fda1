/*
 * Checks how a declaration numbers, finds and releases its entities. Types, attributes and sockets
 * draw their UIDs from one common sequence and are entered in one registry, while IDT, IDA and IDS
 * are places within the owner's map. Destroying an entity clears its registry entry, so tests that
 * enter objects of their own have to mind lifetimes and take them out or restore the slot in time.
 * The remaining tests cover name and GUID lookup, CIDs, the set operations of TTypeList and the
 * metadata lock.
 */
#include "metadata/model/declaration.h"

#include <gtest/gtest.h>

#include "decl_test_support.h"
#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddBaseAttr;
using test::AddBaseSocket;
using test::AddPlainTypes;
using test::AddType;

TEST(DeclarationTest, TypesGetPlaceAndUID) {
  TDeclaration decl;
  TType* a = AddType(decl, "A");
  TType* b = AddType(decl, "B");
  // IDT and UID agree here because nothing but types has been added; an attribute in between would
  // have taken a UID as well.
  EXPECT_EQ(1, a->IDT);
  EXPECT_EQ(2, b->IDT);
  EXPECT_EQ(1, a->UID);
  EXPECT_EQ(2, b->UID);
  EXPECT_EQ(&decl, b->Declaration);
  EXPECT_EQ(b, decl.EntityByUID(2));
  EXPECT_EQ(b, decl.Entities->TypeAt(2));
  EXPECT_EQ(nullptr, decl.Entities->TypeAt(0));
  EXPECT_EQ(2, decl.Entities->LastUID);
  // TypeByIDTOrNil answers the number 0 with null, whereas TypeByIDT throws for 0 just as it does
  // for a number past the end.
  EXPECT_EQ(nullptr, decl.TypeByIDTOrNil(0));
  EXPECT_EQ(a, decl.TypeByIDTOrNil(1));
  EXPECT_THROW(decl.TypeByIDT(3), plat::Exception);
  EXPECT_THROW(decl.TypeByIDT(0), plat::Exception);
  EXPECT_TRUE(decl.Types->HasIDT(2));
  EXPECT_FALSE(decl.Types->HasIDT(3));
}

TEST(DeclarationTest, LookupsSkipDeletedTypes) {
  TDeclaration decl;
  TType* a = AddType(decl, "Товар");
  TType* b = AddType(decl, "Склад");
  TType* c = AddType(decl, "Товар");
  a->GUID = "{A}";
  c->GUID = "{A}";
  b->GUID = "{B}";
  // Two types share this name and GUID; the one with the lower IDT is found until it is deleted.
  EXPECT_EQ(a, decl.Types->TypeByName("Товар"));
  EXPECT_EQ(nullptr, decl.Types->TypeByName("товар"));  // exact comparison
  EXPECT_EQ(a, decl.Types->TypeByGUID("{A}"));
  EXPECT_EQ(b, decl.EntityByGUID("{B}"));

  a->Deleted = true;
  EXPECT_EQ(1, a->IDT);  // keeps its place
  EXPECT_EQ(c, decl.Types->TypeByName("Товар"));
  EXPECT_EQ(c, decl.Types->TypeByGUID("{A}"));
  EXPECT_EQ(nullptr, decl.Types->TypeByGUID("{C}"));
  EXPECT_EQ(nullptr, decl.EntityByGUID("{C}"));

  std::vector<TType*> seen;
  // A null pointer starts the walk, and each call moves it to the next type that is not deleted.
  TType* t = nullptr;
  while (decl.NextType(t)) seen.push_back(t);
  EXPECT_EQ((std::vector<TType*>{b, c}), seen);
  std::int32_t idt = 0;
  // With false the walk also stops at deleted types, so from 0 it reaches the deleted type 1. At
  // the end the call returns false and leaves the number as it was.
  EXPECT_TRUE(decl.NextTypeID(idt, false));
  EXPECT_EQ(1, idt);
  idt = 3;
  EXPECT_FALSE(decl.NextTypeID(idt, true));
  EXPECT_EQ(3, idt);
}

TEST(DeclarationTest, UniqueTypeNames) {
  TDeclaration decl;
  const struct {
    const char* name;
    const char* expected;
  } emptyDecl[] = {{"   ", "Type"}, {"", "Type"}, {"  Склад ", "Склад"}};
  // Outer spaces are trimmed, and a name with nothing left becomes "Type".
  for (auto c : emptyDecl) EXPECT_TEXT_EQ(c.expected, decl.Types->MakeUniqueTypeName(c.name, nullptr));

  TType* type = AddType(decl, "Type");
  AddType(decl, "Type 1");
  // The blank name becomes "Type", which is taken, as is "Type 1", so the next number is tried and
  // gives "Type 2".
  EXPECT_TEXT_EQ("Type 2", decl.Types->MakeUniqueTypeName("  ", nullptr));
  EXPECT_TEXT_EQ("Type", decl.Types->MakeUniqueTypeName("Type", type));  // except itself
  EXPECT_FALSE(decl.Types->IsTypeNameFree("Type 1", nullptr));
  type->Deleted = true;
  EXPECT_TRUE(decl.Types->IsTypeNameFree("Type", nullptr));  // a deleted type frees its name
}

TEST(DeclarationTest, StandardAccessorsDependOnSlotCount) {
  TDeclaration decl;
  // The standard types are found by fixed IDT, not by name: 29 plain types fill the places up to
  // the class root, and places 30 and 31 do not exist yet. Their accessors then return null
  // instead of throwing.
  AddPlainTypes(decl, 29);
  EXPECT_EQ(decl.TypeByIDT(1), decl.Types->RootType());
  EXPECT_EQ(decl.TypeByIDT(10), decl.Types->StringType());
  EXPECT_EQ(decl.TypeByIDT(28), decl.Types->StructureType());
  EXPECT_EQ(decl.TypeByIDT(29), decl.Types->ClassRootType());
  EXPECT_EQ(nullptr, decl.Types->SuperclassType());
  EXPECT_EQ(nullptr, decl.Types->StandardClassType());
  AddPlainTypes(decl, 2);
  EXPECT_EQ(decl.TypeByIDT(30), decl.Types->SuperclassType());
  EXPECT_EQ(decl.TypeByIDT(31), decl.Types->StandardClassType());
  EXPECT_TRUE(decl.TypeByIDT(29)->IsClassRoot());
  EXPECT_TRUE(decl.TypeByIDT(30)->IsSuperclass());
  EXPECT_TRUE(decl.TypeByIDT(31)->IsStandardClass());
}

TEST(DeclarationTest, RegistryConflictsAreRefused) {
  TDeclaration decl;
  TType* a = AddType(decl, "A");
  TType* b = AddType(decl, "B");
  TAttr* attr = AddBaseAttr(*a, "x");
  TSocket* s1 = AddBaseSocket(*attr);
  AddBaseSocket(*attr);  // IDS 2

  // A type whose slot already holds another type with another IDT.
  EXPECT_THROW_MSG(decl.RegisterEntity(b, a->UID), EKRException, "несовпадение индексов 3");
  // UIDs so far: A 1, B 2, the attribute 3, its sockets 4 and 5. Slot 3 holds an attribute, so a
  // type is refused there because of its kind, before any number could matter.
  EXPECT_THROW_MSG(decl.RegisterEntity(b, attr->UID), EKRException, "другой тип сущности 3");
  EXPECT_EQ(2, b->UID);  // left as it was
  EXPECT_EQ(b, decl.EntityByUID(2));

  TSocket other;
  // The slot of s1 holds a socket with IDS 1, so one with IDS 2 is refused. Setting IDS to 1 would
  // remove the very mismatch being tested.
  other.IDS = 2;
  EXPECT_THROW_MSG(decl.RegisterEntity(&other, s1->UID), EKRException, "несовпадение индексов 1");
  EXPECT_THROW_MSG(decl.RegisterEntity(&other, a->UID), EKRException, "другой тип сущности 1");
  // A refused registration does not leave a UID on the entity.
  EXPECT_EQ(0, other.UID);

  TAttr moved;
  moved.IDA = 7;  // attributes move between slots: another IDA is accepted
  EXPECT_THROW_MSG(decl.RegisterEntity(&moved, a->UID), EKRException, "другой тип сущности 2");
  decl.RegisterEntity(&moved, attr->UID);
  EXPECT_EQ(&moved, decl.EntityByUID(attr->UID));
  decl.RegisterEntity(attr, attr->UID);  // put the original back before `moved` dies
  decl.RegisterEntity(nullptr, 5);       // nil does nothing
}

TEST(DeclarationTest, DamagedUIDsAreRefused) {
  TDeclaration decl;
  TType* a = AddType(decl, "A");
  // Valid UIDs run from 1 to MaxDeclUID; the values lie just outside either end, and at the
  // largest 32-bit integer.
  const std::int32_t bad[] = {0, -1, MaxDeclUID + 1, 0x7FFFFFFF};
  for (std::int32_t uid : bad) {
    SCOPED_TRACE(uid);
    EXPECT_THROW_MSG(decl.SetEntityAt(uid, a), EKRException, "неверный UID сущности");
  }
  EXPECT_THROW_MSG(decl.RegisterEntity(a, -5), EKRException, "неверный UID сущности");
  EXPECT_THROW_MSG(decl.SetLastUID(-1), EKRException, "неверный UID сущности");
  EXPECT_THROW_MSG(decl.SetLastUID(MaxDeclUID + 1), EKRException, "неверный UID сущности");
  EXPECT_EQ(a, decl.EntityByUID(1));

  // A loaded entity with a damaged UID is refused and the slot is not taken.
  auto type = std::make_unique<TType>();
  type->UID = -3;
  EXPECT_THROW_MSG(decl.Types->Add(std::move(type)), EKRException, "неверный UID сущности");
  EXPECT_EQ(1, decl.Types->Count());

  // The next UID would be one past the limit, so adding B fails, and the type list must not keep a
  // half-added type.
  decl.SetLastUID(MaxDeclUID);
  EXPECT_THROW_MSG(AddType(decl, "B"), EKRException, "неверный UID сущности");
  EXPECT_EQ(1, decl.Types->Count());

  decl.SetEntityAt(40, a);
  EXPECT_EQ(a, decl.EntityByUID(40));
  // The count follows the highest slot set, here 40, and not LastUID, which was moved to the limit
  // above.
  EXPECT_EQ(40, decl.Entities->GetCount());
}

// The registry's memory follows the entities it holds, not the highest number among them.
TEST(DeclarationRegistryTest, EntityNumberedNearTheLimitTakesNoArrayOfThatLength) {
  TDeclaration decl;
  TType* a = AddType(decl, "A");
  // As the reader adds a type whose number the record gives.
  auto stored = std::make_unique<TType>();
  // The UID is set before Add, which keeps a number already given instead of drawing a new one,
  // and raises LastUID to it.
  stored->UID = MaxDeclUID;
  TType* far = stored.get();
  decl.Types->Add(std::move(stored));
  const TDeclList& registry = *decl.Entities;
  EXPECT_EQ(MaxDeclUID, registry.GetCount());
  EXPECT_EQ(MaxDeclUID, registry.LastUID);
  EXPECT_EQ(far, decl.EntityByUID(MaxDeclUID));
  EXPECT_EQ(far, registry.TypeAt(MaxDeclUID));
  EXPECT_EQ(a, decl.EntityByUID(1));
  // Numbers inside the count that hold nothing give null; the error is for numbers outside it.
  EXPECT_EQ(nullptr, decl.EntityByUID(MaxDeclUID - 1));
  EXPECT_EQ(nullptr, decl.EntityByUID(5000));
  EXPECT_EQ(2, registry.HeldCount());
  // The index reaches 16777215, yet with two entities held the capacity stays under 10000.
  EXPECT_LT(registry.SlotCapacity(), 10000u);
  // Past the count is still the list's index error.
  EXPECT_THROW_MSG(decl.EntityByUID(MaxDeclUID + 1), plat::EListError, "List index out of bounds (16777216)");
  EXPECT_THROW_MSG(decl.EntityByUID(0), plat::EListError, "List index out of bounds (0)");
  // EnsureIndex refuses 0 with an exception of its own, not the list's index error.
  EXPECT_THROW_MSG(decl.Entities->EnsureIndex(0), EKRException, "некорректный индекс (NO_INDEX)");
  // A far entity that goes leaves its slot empty.
  const std::int32_t uid = far->UID;
  decl.SetEntityAt(uid, nullptr);
  EXPECT_EQ(nullptr, decl.EntityByUID(uid));
  EXPECT_EQ(1, registry.HeldCount());
}

TEST(DeclarationRegistryTest, NumbersGivenInSequenceAndFarOnesAreFoundAsTheRegistryGrows) {
  auto far = std::make_unique<TType>();  // outlives the declaration, whose registry points at it
  TDeclaration decl;
  const TDeclList& registry = *decl.Entities;
  // Stored while few entities are held; the array of numbers in sequence later grows past it.
  decl.SetEntityAt(12000, far.get());
  EXPECT_EQ(far.get(), decl.EntityByUID(12000));
  // Numbering begins at 1 although slot 12000 is occupied: SetEntityAt, unlike adding a type with
  // a given UID, does not move LastUID.
  AddPlainTypes(decl, 9000);  // UIDs 1..9000
  ASSERT_EQ(9000, decl.Types->Count());
  for (std::int32_t idt = 1; idt <= 9000; ++idt) {
    TType* type = decl.TypeByIDT(idt);
    ASSERT_EQ(idt, type->UID);
    ASSERT_EQ(type, decl.EntityByUID(idt)) << idt;
  }
  EXPECT_EQ(far.get(), decl.EntityByUID(12000));
  EXPECT_EQ(nullptr, decl.EntityByUID(11999));
  EXPECT_EQ(9001, registry.HeldCount());
  // The bound grows with the number of entities held, here 4 * 9001 = 36004, whatever the highest
  // UID is.
  EXPECT_LE(registry.SlotCapacity(), 4u * 9001u);
  // Freed entities leave the registry; the slots stay valid numbers.
  decl.Types->Items.Delete(9000);
  EXPECT_EQ(nullptr, decl.EntityByUID(9000));
  decl.SetEntityAt(12000, nullptr);
  EXPECT_EQ(nullptr, decl.EntityByUID(12000));
  // The deleted type and the cleared slot leave 9001 - 2 = 8999 entities, while the count stays at
  // 12000 because it does not shrink.
  EXPECT_EQ(8999, registry.HeldCount());
  EXPECT_EQ(12000, registry.GetCount());
}

TEST(DeclarationTest, DestroyedEntityLeavesTheRegistry) {
  TDeclaration decl;
  TType* a = AddType(decl, "A");
  auto* attr = AddBaseAttr(*a, "x");
  // Read now, since the attribute no longer exists when the registry is asked.
  std::int32_t uid = attr->UID;
  TAttrsRec old;
  // MakeHole hands the attribute back in old without destroying it; from here the caller has to
  // delete it.
  a->Attrs->MakeHole(1, old);
  EXPECT_EQ(attr, old.Attr);
  delete old.Attr;
  EXPECT_EQ(nullptr, decl.EntityByUID(uid));
}

TEST(DeclarationTest, MaxUIDCountsOnlyOwnSlots) {
  TDeclaration decl;
  TType* base = AddType(decl, "Base");
  TType* child = AddType(decl, "Child", tkClass, base);
  TAttr* attr = AddBaseAttr(*base, "x");
  AddBaseSocket(*attr);
  test::InheritSlots(*child, *base);
  // Base 1, Child 2, the attribute 3 and its socket 4.
  EXPECT_EQ(4, decl.MaxUID());

  // Inherited attribute slots and inherited or hole socket slots hold no entity of their own:
  // a high UID on an entity that is only referenced there does not count.
  TAttr foreign;
  foreign.UID = 100;
  child->Attrs->AddSlot(amrsInherited, &foreign, base->IDT);
  TSocket foreignSocket;
  foreignSocket.UID = 200;
  attr->Sockets->AddSlot(srsInherited, &foreignSocket);
  EXPECT_EQ(4, decl.MaxUID());
  TAttr* own = AddBaseAttr(*child, "y");
  // The next UID continues from 4 and is not affected by the 100 and 200 of the foreign entities.
  EXPECT_EQ(5, own->UID);
  EXPECT_EQ(5, decl.MaxUID());
  TSocketsRec socketRec;
  // Both foreign objects are locals that die before decl does, so they are taken out of their
  // slots first. The foreign attribute is in slot 2 of Child, after the inherited x.
  attr->Sockets->MakeHole(2, socketRec);
  TAttrsRec rec;
  child->Attrs->MakeHole(2, rec);
}

TEST(DeclarationTest, CIDsAndCounts) {
  TDeclaration decl;
  TType* a = AddType(decl, "A");
  TType* b = AddType(decl, "B");
  TAttr* x = AddBaseAttr(*a, "x");
  TAttr* y = AddBaseAttr(*b, "y");
  TSocket* s = AddBaseSocket(*x);
  a->CID = 3;
  b->CID = 9;
  x->CID = 7;
  y->CID = 5;
  s->CID = 12;
  // The highest CID belongs to the socket, so sockets count along with types and attributes.
  EXPECT_EQ(12, decl.MaxCID());
  // FindCID gives the smallest CID in use that is not below n. With 3, 5, 7, 9 and 12 in use, 4
  // gives 5 and 10 gives 12; past 12 the result is 0 and found is false.
  const struct {
    std::int32_t n, result;
    bool found;
  } cases[] = {{3, 3, true}, {4, 5, true}, {0, 3, true}, {10, 12, true}, {12, 12, true},
               {13, 0, false}};
  for (auto c : cases) {
    // Starts as the opposite of the expected value, so a call that leaves it unwritten fails.
    bool found = !c.found;
    EXPECT_EQ(c.result, decl.FindCID(c.n, found)) << c.n;
    EXPECT_EQ(c.found, found) << c.n;
  }
  std::int32_t types = 0, attrs = 0;
  y->Deleted = true;
  decl.CountClassesAndAttrs(types, attrs);
  EXPECT_EQ(2, types);
  // The deleted y is left out, which leaves x.
  EXPECT_EQ(1, attrs);
}

TEST(DeclarationTest, OwnedCellsAreReplaced) {
  TDeclaration decl;
  decl.SetFacadeData(IntegerToCell(1));
  decl.SetFacadeData(IntegerToCell(2));  // the first one is freed (the sanitizer checks)
  EXPECT_EQ(2, CellToInteger(decl.FacadeData));
  EXPECT_TRUE(decl.IsNewEmbedding());
  decl.OldEmbedding = true;
  EXPECT_FALSE(decl.IsNewEmbedding());
}

TEST(TypeListTest, SetOperations) {
  TDeclaration decl;
  TType* a = AddType(decl, "A");
  TType* b = AddType(decl, "B");
  TType* c = AddType(decl, "C");
  TTypeList list;
  EXPECT_EQ(1, list.Add(a));
  // Positions count from 1. Adding a type already present returns its position, and null is
  // refused with 0.
  EXPECT_EQ(1, list.AddUnique(a));
  EXPECT_EQ(2, list.AddUnique(b));
  EXPECT_EQ(0, list.AddUnique(nullptr));
  // Unlike AddUnique, this appends a null entry, which takes position 3 and is deleted again
  // before the text is compared.
  EXPECT_EQ(3, list.AddByIDT(decl, 0));  // nil for IDT 0
  EXPECT_EQ(nullptr, list.TypeAt(3));
  list.Delete(3);
  EXPECT_TEXT_EQ("1=A  2=B  ", TypeListText(&list));
  EXPECT_TEXT_EQ("[nil]", TypeListText(nullptr));
  EXPECT_EQ(nullptr, FirstType(nullptr));
  EXPECT_EQ(a, FirstType(&list));

  TTypeList other;
  other.Add(b);
  other.Add(a);
  // The other list holds B before A, so order does not matter for SameSet.
  EXPECT_TRUE(list.SameSet(other));
  other.Add(c);
  EXPECT_FALSE(list.SameSet(other));
  list.AddList(&other);
  // A and B are already there, so AddList brings in C alone.
  EXPECT_EQ(3, list.Count());
  TTypeList onlyC;
  onlyC.Add(c);
  EXPECT_FALSE(list.Disjoint(onlyC));
  list.RemoveList(&onlyC);
  EXPECT_TRUE(list.Disjoint(onlyC));
  EXPECT_EQ(2, list.IndexOf(b));
  EXPECT_EQ(0, list.IndexOf(c));
}

TEST(DeclarationTest, MetadataLockIsReentrant) {
  plat::TCriticalSection& lock = MetadataLock();
  EXPECT_EQ(&lock, &MetadataLock());
  lock.Enter();
  // The same thread may take the lock again while holding it, but each entry needs its own Leave,
  // hence two.
  EXPECT_TRUE(lock.TryEnter());
  lock.Leave();
  lock.Leave();
  EXPECT_TEXT_EQ("omDeclaration", DeclarationLog().SourceName);
}

}  // namespace
}  // namespace kr
