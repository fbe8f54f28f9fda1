/*
 * Checks attributes, the numbered slots that hold them in a type, and the sockets attached to
 * them. The first tests read storage kinds, names, value types and option bits from single
 * attributes. The later ones cover slot maps, where the slot state decides whether an attribute is
 * owned or merely inherited, then socket iteration, ordering by priority, and cloning for a
 * descendant type. Slot numbers start at 1, and holes keep their number, so later entries do not
 * shift.
 */
#include "metadata/model/decl_attr.h"

#include <gtest/gtest.h>

#include "decl_test_support.h"
#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddBaseAttr;
using test::AddBaseSocket;
using test::AddType;

TEST(AttrTest, PhysicsQueriesAndDescription) {
  // Each row gives a storage value, the expected answers and the description. Kinds combine, so an
  // array may also be an interval or a list.
  const struct {
    std::uint8_t physic;
    bool array, list, interval;
    const char* description;
  } cases[] = {
      {PhysSingle, false, false, false, ""},
      {PhysArray | PhysInterval, true, false, true, "<массив, /5, интервал>"},
      {PhysOuterListRef, false, true, false, "<список>"},
      {PhysArrayOuterListRef, true, true, false, "<массив, /5, список>"},
      {PhysInterval, false, false, true, "<интервал>"},
  };
  for (auto c : cases) {
    TAttr attr;
    attr.Physic = c.physic;
    // The cast makes the trace print a number; an 8-bit value would be streamed as a character.
    SCOPED_TRACE(int(c.physic));
    EXPECT_EQ(c.array, attr.IsArray());
    EXPECT_EQ(c.list, attr.IsList());
    // Single means only "not a list": a plain array also answers true.
    EXPECT_EQ(!c.list, attr.IsSingle());
    EXPECT_EQ(c.interval, attr.IsInterval());
    EXPECT_EQ(c.array, attr.IsArrayWhen(0));
    // With argument 1 even the array kinds answer false; with 0 the answer equals IsArray.
    EXPECT_FALSE(attr.IsArrayWhen(1));
    // The 5 appears as "/5" only for arrays and is left out of the other descriptions.
    EXPECT_TEXT_EQ(c.description, attr.PhysDescription(5));
  }
}

TEST(AttrTest, ElementNames) {
  TAttr attr;
  attr.ElementNames.Add("первый");
  attr.ElementNames.Add("второй");
  EXPECT_TEXT_EQ("второй", attr.GetElementName(2));
  // Names are numbered from 1; a number outside the list falls back to the number in angle
  // brackets.
  EXPECT_TEXT_EQ("<3>", attr.GetElementName(3));
  EXPECT_TEXT_EQ("<0>", attr.GetElementName(0));
  attr.ElementNames.Add("");
  // An empty stored name is treated like a missing one.
  EXPECT_TEXT_EQ("<3>", attr.GetElementName(3));
}

TEST(AttrTest, DisplayNameAndValueType) {
  TDeclaration decl;
  TType* person = AddType(decl, "Лицо");
  TType* street = AddType(decl, "Улица");
  TType* text = AddType(decl, "Текст", tkAtomic);
  TAttr* addr = AddBaseAttr(*person, "Адрес", person);
  EXPECT_EQ(person, addr->ValueType());  // an empty VTL_LEGAL gives the declared type
  EXPECT_FALSE(addr->IsNarrowed());
  EXPECT_EQ(0, addr->NarrowedIDT());
  // A type in VTL_LEGAL takes precedence over the declared one, so the value type changes from
  // Лицо to Улица.
  addr->VTL_LEGAL.Add(street);
  EXPECT_EQ(street, addr->ValueType());
  EXPECT_EQ(street->IDT, addr->NarrowedIDT());
  EXPECT_TEXT_EQ("Улица_Адрес", addr->GetDisplayName());
  addr->SetOption(aoKeyUnique, true);
  EXPECT_TEXT_EQ("[U] Улица_Адрес", addr->GetDisplayName());
  addr->Name.clear();
  // Without a name of its own the attribute shows just the type name, with no underscore left
  // over.
  EXPECT_TEXT_EQ("[U] Улица", addr->GetDisplayName());

  TAttr* plain = AddBaseAttr(*person, "Имя", text);
  EXPECT_TEXT_EQ("Имя", plain->GetDisplayName());
  // An attribute with neither a type nor a declaration must still give a display name.
  TAttr untyped;
  untyped.Name = "x";
  EXPECT_TEXT_EQ("x", untyped.GetDisplayName());
}

TEST(AttrTest, Options) {
  TAttr attr;
  const struct {
    int bit;
    bool valid;
  } cases[] = {{0, true}, {7, true}, {15, true}, {16, false}, {-1, false}, {40, false}};
  for (auto c : cases) {
    // Valid bits are 0 to 15. Setting a bit outside that range has no visible effect, and asking
    // for it answers false.
    attr.SetOption(c.bit, true);
    EXPECT_EQ(c.valid, attr.HasOption(c.bit)) << c.bit;
  }
  attr.SetOption(7, false);
  EXPECT_FALSE(attr.HasOption(7));
  attr.SetGUID(std::string(50, 'g'));
  // A longer GUID text is cut to 38 characters, not refused.
  EXPECT_EQ(38u, attr.GUID.size());
}

TEST(AttrsTest, SetAttrOwnership) {
  TDeclaration decl;
  TType* base = AddType(decl, "Base");
  TType* child = AddType(decl, "Child", tkClass, base);
  TAttr* x = AddBaseAttr(*base, "x");
  // The child's slot 1 points at the very object the base type holds; it is not a copy.
  child->Attrs->AddSlot(amrsInherited, x, base->IDT);
  EXPECT_EQ(1, x->IDA);

  // Setting an inherited slot frees nothing: the ancestor's attribute stays alive.
  // The attribute has no declaration yet: the map gives it its own, inherited slot or not.
  auto* own = new TAttr();
  child->Attrs->SetAttr(1, own);
  // The state changes only after the new attribute is in place. A redefined slot owns its
  // attribute, so with the two calls swapped, SetAttr would free the base type's x.
  child->Attrs->SetState(1, amrsRedefined);
  EXPECT_EQ(own, child->Attrs->AttrByIDA(1));
  EXPECT_EQ(&decl, own->Declaration);
  EXPECT_TEXT_EQ("x", x->Name);
  EXPECT_EQ(x, decl.EntityByUID(x->UID));

  // Replacing an owned attribute frees it and leaves the registry clean.
  std::int32_t ownUID = own->UID;
  auto* replacement = new TAttr();
  child->Attrs->SetAttr(1, replacement);
  // The lookup goes by the UID saved beforehand, since the old attribute is already freed and must
  // not be read.
  EXPECT_EQ(nullptr, decl.EntityByUID(ownUID));
  EXPECT_EQ(amrsRedefined, child->Attrs->StateByIDA(1));
  // Setting the same attribute again does not free it.
  child->Attrs->SetAttr(1, replacement);
  EXPECT_EQ(replacement, child->Attrs->AttrByIDA(1));
  EXPECT_EQ(1, replacement->IDA);
}

TEST(AttrsTest, DamagedSlotStatesAreRefused) {
  TAttrs attrs;
  EXPECT_THROW_MSG(attrs.AddSlot(static_cast<TAttrsRecState>(4), nullptr, 0), EKRException,
                   "CASE OUT OF RANGE: AState");
  // The state is checked before anything is added, so a refused call leaves the map empty.
  EXPECT_EQ(0, attrs.Count());
  attrs.AddSlot(amrsHole, nullptr, 0);
  EXPECT_THROW_MSG(attrs.SetState(1, static_cast<TAttrsRecState>(200)), EKRException,
                   "CASE OUT OF RANGE: AState");
  // A refused state change keeps the previous state.
  EXPECT_EQ(amrsHole, attrs.StateByIDA(1));
  EXPECT_EQ(amrsRedefined, CheckAttrsRecState(2));
  // The map has one slot, so 2 lies past its end; 0 below is refused because numbering starts at
  // 1.
  EXPECT_THROW(attrs.StateByIDA(2), plat::Exception);
  EXPECT_THROW(attrs.SetIDV(0, 1), plat::Exception);
}

TEST(AttrSocketsTest, IteratorsSkipHolesDeletedRemovedAndMasked) {
  TDeclaration decl;
  TType* type = AddType(decl, "T");
  TAttr* attr = AddBaseAttr(*type, "a");
  TSocket* s1 = AddBaseSocket(*attr);
  TSocket* s2 = AddBaseSocket(*attr);
  TSocket* s3 = AddBaseSocket(*attr);
  TSocket* s4 = AddBaseSocket(*attr);
  TSocket* s5 = AddBaseSocket(*attr);
  TSocketsRec hole;
  hole.State = srsHole;
  // The hole takes number 6, after the five real sockets.
  attr->Sockets->AddSlot(hole);
  s2->Deleted = true;
  s3->Removed = true;
  attr->Sockets->SetFlags(4, 1);
  // Collects the sockets visited under a mask. Iteration starts from null, and NextSocket moves
  // the pointer on until it returns false.
  auto collect = [&](std::uint8_t mask) {
    std::vector<TSocket*> seen;
    TSocket* s = nullptr;
    while (attr->NextSocket(s, mask)) seen.push_back(s);
    return seen;
  };
  EXPECT_EQ((std::vector<TSocket*>{s1, s4, s5}), collect(0));
  // The mask names flags to leave out: socket 4 carries flag 1 and drops out here, while mask 2
  // shares no bit with it and keeps it.
  EXPECT_EQ((std::vector<TSocket*>{s1, s5}), collect(1));
  EXPECT_EQ((std::vector<TSocket*>{s1, s4, s5}), collect(2));
  std::int32_t ids = 5;
  // Only the hole follows socket 5, so the search fails and the number passed in is left
  // unchanged.
  EXPECT_FALSE(attr->NextSocketID(ids, 0));
  EXPECT_EQ(5, ids);
}

TEST(AttrSocketsTest, SocketOrderByPriority) {
  const struct {
    // Higher priorities come first and equal ones keep their number order: for -1, 0, -1, 5 socket
    // 4 leads, then 2, then 1 and 3.
    std::vector<int> priorities;
    std::vector<int> expectedIDS;
  } cases[] = {{{2, 1, 3}, {3, 1, 2}}, {{1, 1}, {1, 2}}, {{-1, 0, -1, 5}, {4, 2, 1, 3}}, {{}, {}}};
  for (const auto& c : cases) {
    // A new declaration for each case makes socket numbers start at 1 again.
    TDeclaration decl;
    TType* type = AddType(decl, "T");
    TAttr* attr = AddBaseAttr(*type, "a");
    for (int p : c.priorities) AddBaseSocket(*attr, static_cast<std::int8_t>(p));
    attr->RebuildSocketOrder();
    std::vector<int> order;
    TSocket* s = nullptr;
    while (attr->NextOrderedSocket(s)) {
      // Order positions count from 0, unlike socket numbers, so the position equals the count of
      // sockets collected so far.
      EXPECT_EQ(static_cast<int>(order.size()), attr->SocketOrderIndex(s));
      EXPECT_EQ(order.size(), attr->Sockets->OrderByIDS(s->IDS));
      order.push_back(s->IDS);
    }
    EXPECT_EQ(c.expectedIDS, order);
  }
}

TEST(AttrCloneTest, CloneForDescendantInheritsSockets) {
  TDeclaration decl;
  TType* type = AddType(decl, "T");
  TType* other = AddType(decl, "O");
  TAttr* attr = AddBaseAttr(*type, "a", other);
  attr->GUID = "{A}";
  attr->CID = 4;
  attr->X1 = 0x0102;
  attr->VTL_LEGAL.Add(other);
  attr->SetOption(aoIsObjHEntry, true);
  attr->SetOption(4, true);  // the stored Deleted bit is not an option: not copied
  TSocket* s1 = AddBaseSocket(*attr);
  TSocketsRec hole;
  hole.State = srsHole;
  attr->Sockets->AddSlot(hole);
  TSocket* s3 = AddBaseSocket(*attr);

  // The clone drops what identifies the source (UID, CID, GUID) but keeps its name, type, legal
  // types, X1 and options.
  std::unique_ptr<TAttr> copy = attr->CloneForDescendant();
  EXPECT_EQ(0, copy->UID);
  EXPECT_EQ(0, copy->CID);
  EXPECT_TRUE(copy->GUID.empty());
  EXPECT_TEXT_EQ("a", copy->Name);
  EXPECT_EQ(other, copy->AType);
  EXPECT_EQ(0x0102u, copy->X1);
  EXPECT_EQ(other, copy->VTL_LEGAL.TypeAt(1));
  EXPECT_TRUE(copy->HasOption(aoIsObjHEntry));
  EXPECT_FALSE(copy->HasOption(4));
  ASSERT_EQ(3, copy->SocketCount());
  // The slots refer to the source's own sockets and are marked inherited, so the clone does not
  // own them.
  EXPECT_EQ(srsInherited, copy->Sockets->StateByIDS(1));
  EXPECT_EQ(s1, copy->Sockets->SocketByIDS(1));
  // The hole is copied too; without it, socket 3 would move to number 2 in the descendant.
  EXPECT_EQ(srsHole, copy->Sockets->StateByIDS(2));
  EXPECT_EQ(s3, copy->Sockets->SocketByIDS(3));
  EXPECT_EQ(3, s3->IDS);  // the source's socket keeps its number
  EXPECT_EQ(s1, decl.EntityByUID(s1->UID));
  copy->Declaration = nullptr;
  copy.reset();  // frees none of the source's sockets
  EXPECT_EQ(s1, attr->Sockets->SocketByIDS(1));
}

}  // namespace
}  // namespace kr
