/*
 * Exercises the role list of a declaration and the access entries that each role holds. The
 * helpers build heap objects and pass them on: a role goes to decl.Roles and an entry to
 * AddAccess, so the tests keep raw pointers that last only as long as the new owner keeps the
 * object. TTaggedAccess adds a field to the entry class, which lets the comparison and copy tests
 * show that an entry is handled by its own class. The other tests go through the declaration's
 * lookups to see where roles count beside types.
 */
#include "metadata/model/decl_role.h"

#include <gtest/gtest.h>

#include "decl_test_support.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_type.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddType;

// The raw pointer is taken before the move, because role is empty afterwards. Add numbers the role
// and gives it a UID when it has none.
TRoleEntity* AddRole(TDeclaration& decl, const std::string& name, const std::string& guid = "") {
  auto role = std::make_unique<TRoleEntity>();
  role->Name = name;
  role->GUID = guid;
  TRoleEntity* raw = role.get();
  decl.Roles->Add(std::move(role));
  return raw;
}

// The caller owns the entry until AddAccess takes it. The subject is a plain pointer to an entity
// owned elsewhere. Value is set afterwards because the constructor does not take it and leaves it
// 0.
std::unique_ptr<TAccessInfo> Entry(bool flag, TDeclEntity* subject, std::uint8_t kind,
                                   std::int32_t value = 0) {
  auto info = std::make_unique<TAccessInfo>(flag, subject, kind);
  info->Value = value;
  return info;
}

// An entry of a descendant class that compares one more field.
class TTaggedAccess : public TAccessInfo {
 public:
  using TAccessInfo::TAccessInfo;
  // The inherited constructors do not take a tag, so a new entry starts at 0 and the tests set the
  // field before handing it over.
  int Tag = 0;
  // Looks at the added field alone: Flag, Kind, Subject and Value play no part, so true here does
  // not mean that the entries are equal. An entry of another class makes the cast null and never
  // matches.
  bool Matches(const TAccessInfo& other) const override {
    auto* tagged = dynamic_cast<const TTaggedAccess*>(&other);
    return tagged && tagged->Tag == Tag;
  }
  // The base fields are copied first. From a plain entry there is no tag to take, so Tag keeps the
  // value it had.
  void Assign(const TAccessInfo& source) override {
    TAccessInfo::Assign(source);
    if (auto* tagged = dynamic_cast<const TTaggedAccess*>(&source)) Tag = tagged->Tag;
  }
  // Each class has to build its own copy, since the type is fixed by make_unique. A clone that
  // lost the class would also lose Tag, and the Order case below would then differ by more than
  // the swap.
  std::unique_ptr<TAccessInfo> Clone() const override {
    auto copy = std::make_unique<TTaggedAccess>();
    copy->Assign(*this);
    return copy;
  }
};

// Types and roles draw UIDs from one sequence: after the type with UID u, the second role has u +
// 2. IDR instead counts from 1 within the role list.
TEST(DeclRolesTest, AddGivesPlaceUIDAndDeclaration) {
  TDeclaration decl;
  TType* t = AddType(decl, "A");
  TRoleEntity* r1 = AddRole(decl, "Кладовщик", "{R1}");
  TRoleEntity* r2 = AddRole(decl, "Бухгалтер", "{R2}");
  EXPECT_EQ(1, r1->IDR);
  EXPECT_EQ(2, r2->IDR);
  EXPECT_EQ(2, TDeclEntity::GetID(r2));
  EXPECT_EQ(&decl, r2->Declaration);
  EXPECT_EQ(t->UID + 2, r2->UID);
  EXPECT_EQ(r2, decl.EntityByUID(r2->UID));
  EXPECT_EQ(r1, decl.Roles->RoleAt(1));
  EXPECT_EQ(2, decl.Roles->Count());
  // A null role gets the answer 0, which is never a real place because places start at 1, and the
  // list does not grow.
  EXPECT_EQ(0, decl.Roles->Add(nullptr));
  EXPECT_EQ(2, decl.Roles->Count());
  EXPECT_THROW(decl.Roles->RoleAt(3), plat::Exception);
}

TEST(DeclRolesTest, LookupsByGUIDIncludeRoles) {
  TDeclaration decl;
  TType* t = AddType(decl, "A");
  t->GUID = "{SAME}";
  TRoleEntity* same = AddRole(decl, "R0", "{SAME}");
  TRoleEntity* r1 = AddRole(decl, "R1", "{R1}");
  TRoleEntity* r1b = AddRole(decl, "R1b", "{R1}");
  TRoleEntity* gone = AddRole(decl, "R2", "{R2}");
  // The role stays in the list and is only flagged, so a lookup has to test the flag.
  gone->Deleted = true;

  const struct {
    const char* guid;
    TRoleEntity* role;
    TDeclEntity* entity;
  } cases[] = {
      {"{SAME}", same, t},    // a type comes before a role
      {"{R1}", r1, r1},       // the first role with the GUID
      {"{R2}", nullptr, nullptr},  // a deleted role is not found
      {"{r1}", nullptr, nullptr},  // exact comparison
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guid);
    EXPECT_EQ(c.role, decl.Roles->RoleByGUID(c.guid));
    EXPECT_EQ(c.entity, decl.EntityByGUID(c.guid));
  }
  // The flag alone takes the first match out of the search, and the next holder of the same GUID
  // shows through: the role behind the type, then R1b behind R1.
  t->Deleted = true;
  EXPECT_EQ(same, decl.EntityByGUID("{SAME}"));
  r1->Deleted = true;
  EXPECT_EQ(r1b, decl.EntityByGUID("{R1}"));
}

// A blank name becomes the default Role, and a taken name gets a number that counts past those in
// use. With spaces trimmed, Кассир is taken and so is Кассир 1, which gives Кассир 2.
TEST(DeclRolesTest, UniqueRoleNames) {
  TDeclaration decl;
  TRoleEntity* role = AddRole(decl, "Role");
  TRoleEntity* gone = AddRole(decl, "Gone");
  gone->Deleted = true;
  AddRole(decl, "Кассир");
  AddRole(decl, "Кассир 1");

  const struct {
    const char* name;
    const TRoleEntity* except;
    const char* expected;
  } cases[] = {
      {"", nullptr, "Role 1"},
      {"   ", nullptr, "Role 1"},
      {"", role, "Role"},           // the role itself may keep its name
      {"Gone", nullptr, "Gone"},    // a deleted role does not count
      {" Кассир ", nullptr, "Кассир 2"},
      {"Новая", nullptr, "Новая"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TEXT_EQ(c.expected, decl.Roles->MakeUniqueRoleName(c.name, c.except));
  }
  // Case counts in the comparison: Role is taken while role is free.
  EXPECT_FALSE(decl.Roles->IsRoleNameFree("Role", nullptr));
  EXPECT_TRUE(decl.Roles->IsRoleNameFree("role", nullptr));
  EXPECT_TRUE(decl.Roles->IsRoleNameFree("Gone", nullptr));

  // A deleted role named Role leaves the default free.
  TDeclaration other;
  AddRole(other, "Role")->Deleted = true;
  EXPECT_TEXT_EQ("Role", other.Roles->MakeUniqueRoleName("", nullptr));
}

// Two roles filled alike, then one difference from the table; SameState must see it.
TEST(RoleEntityTest, SameStateComparesEverything) {
  TDeclaration decl;
  TType* t1 = AddType(decl, "T1");
  TType* t2 = AddType(decl, "T2");
  TRoleEntity* subjectRole = AddRole(decl, "Subject", "{S}");

  // Names the one edit that the switch makes to b in a pass.
  enum Change { None, Name, GUID, Order, Missing, Flag, Kind, Value, Subject, Tag, Hidden };
  const struct {
    Change change;
    bool same;
  } cases[] = {
      {None, true},  {Name, false},  {GUID, false}, {Order, false},   {Missing, false},
      {Flag, false}, {Kind, false},  {Value, false}, {Subject, false}, {Tag, false},
      {Hidden, true},  // the flags of the base are not part of a role's state
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.change));
    // New roles in every pass keep one edit from reaching the next case. They belong to no
    // declaration, while their subjects are owned by decl and outlive them.
    TRoleEntity a, b;
    // Each role gets entry objects of its own with equal contents, so SameState cannot succeed by
    // comparing entry pointers.
    for (TRoleEntity* r : {&a, &b}) {
      r->Name = "Склад";
      r->GUID = "{G}";
      r->AddAccess(Entry(true, t1, 1, 10));
      r->AddAccess(Entry(false, subjectRole, 2, 20));
      auto tagged = std::make_unique<TTaggedAccess>(true, t2, 3);
      tagged->Tag = 5;
      r->AddAccess(std::move(tagged));
    }
    switch (c.change) {
      case None: break;
      case Name: b.Name = "склад"; break;
      case GUID: b.GUID = "{H}"; break;
      case Order: {
        // The same entries, first two swapped.
        auto list = std::make_unique<TIndexList>(omObject);
        list->Add(Entry(false, subjectRole, 2, 20).release());
        list->Add(Entry(true, t1, 1, 10).release());
        // Cloned, not moved across, because the original still belongs to the list that
        // SetAccessList is about to replace.
        list->Add(b.AccessAt(3)->Clone().release());
        b.SetAccessList(std::move(list));
        break;
      }
      // The list counts from 1, as AccessAt does, so this removes the last entry, the tagged one.
      case Missing: b.Access->Delete(3); break;
      case Flag: b.AccessAt(1)->Flag = false; break;
      case Kind: b.AccessAt(1)->Kind = 9; break;
      case Value: b.AccessAt(2)->Value = 21; break;
      case Subject: b.AccessAt(1)->Subject = t2; break;
      // The static cast relies on the loop above having put the tagged entry third.
      case Tag: static_cast<TTaggedAccess*>(b.AccessAt(3))->Tag = 6; break;
      case Hidden: b.Hidden = true; break;
    }
    // Asked from both sides, as the answer must not depend on which role does the comparing.
    EXPECT_EQ(c.same, a.SameState(b));
    EXPECT_EQ(c.same, b.SameState(a));
  }
  // A role is never equal to an entity of another class.
  TRoleEntity r;
  EXPECT_FALSE(r.SameState(*t1));
}

TEST(RoleEntityTest, AssignCopiesEntries) {
  TDeclaration decl;
  TType* t = AddType(decl, "T");
  TRoleEntity* source = AddRole(decl, "Источник", "{SRC}");
  source->AddAccess(Entry(true, t, 4, 7));
  // The role is the subject of its own entry. That makes no ownership cycle, because an entry only
  // points to its subject.
  auto tagged = std::make_unique<TTaggedAccess>(false, source, 1);
  tagged->Tag = 3;
  source->AddAccess(std::move(tagged));

  TRoleEntity copy;
  copy.AddAccess(Entry(false, nullptr, 0));  // replaced by the source's entries
  copy.Assign(*source);
  EXPECT_TEXT_EQ("Источник", copy.Name);
  EXPECT_TEXT_EQ("{SRC}", copy.GUID);
  // Stops the test on a wrong count, since entries 1 and 2 are dereferenced below.
  ASSERT_EQ(2, copy.AccessCount());
  EXPECT_TRUE(copy.SameState(*source));
  // Each entry is a copy of its own class, not the source's object.
  EXPECT_NE(source->AccessAt(1), copy.AccessAt(1));
  EXPECT_NE(nullptr, dynamic_cast<TTaggedAccess*>(copy.AccessAt(2)));
  copy.AccessAt(1)->Value = 8;
  EXPECT_EQ(7, source->AccessAt(1)->Value);

  // Assigning a role to itself keeps its entries.
  source->Assign(*source);
  EXPECT_EQ(2, source->AccessCount());

  copy.ClearAccess();
  EXPECT_EQ(0, copy.AccessCount());
  // A null list counts as an empty one, and the next AddAccess works without the caller supplying
  // a new list.
  copy.SetAccessList(nullptr);
  EXPECT_EQ(0, copy.AccessCount());
  copy.AddAccess(Entry(true, t, 1));
  EXPECT_EQ(1, copy.AccessCount());
}

TEST(AccessInfoTest, CreateAndSubjectGUID) {
  TDeclaration decl;
  TType* t = AddType(decl, "T");
  t->GUID = "{TYPE}";
  TRoleEntity* role = AddRole(decl, "R", "{ROLE}");
  auto resource = std::make_unique<TResource>();

  TAccessInfo info(true, t, 6);
  EXPECT_TRUE(info.Flag);
  EXPECT_EQ(6, info.Kind);
  EXPECT_EQ(t, info.Subject);
  EXPECT_EQ(0, info.Value);

  const struct {
    TDeclEntity* subject;
    const char* guid;
  } cases[] = {
      {t, "{TYPE}"},
      {role, "{ROLE}"},
      {resource.get(), ""},  // no subject class: empty (and a line in the log)
      {nullptr, ""},
  };
  // One entry is pointed at each subject in turn, so SubjectGUID must read the current subject and
  // not a GUID kept from construction. The loop leaves Subject null, and that is the state copied
  // below.
  for (const auto& c : cases) {
    info.Subject = c.subject;
    EXPECT_TEXT_EQ(c.guid, info.SubjectGUID());
  }

  TAccessInfo copy;
  info.Value = 12;
  copy.Assign(info);
  EXPECT_TRUE(TAccessInfo::SameAccess(info, copy));
  EXPECT_TRUE(info.Matches(copy));
}

// The role has the highest UID and the highest CID, 40 and 90. MaxUID must report the 40, but
// MaxCID stays at the type's 3 and a search from 4 upwards finds nothing.
TEST(DeclRolesTest, RolesCountInMaxUIDButNotInConglomerates) {
  TDeclaration decl;
  TType* t = AddType(decl, "T");
  t->CID = 3;
  auto role = std::make_unique<TRoleEntity>();
  // Set before Add, which keeps a UID that is already there.
  role->UID = 40;
  role->CID = 90;
  TRoleEntity* raw = role.get();
  decl.Roles->Add(std::move(role));
  EXPECT_EQ(40, raw->UID);
  EXPECT_EQ(raw, decl.EntityByUID(40));
  // Every role counts, deleted ones too: their UIDs stay taken.
  raw->Deleted = true;
  EXPECT_EQ(40, decl.MaxUID());
  EXPECT_EQ(3, decl.MaxCID());
  // Starts as true so that a FindCID that left it untouched would fail the check.
  bool found = true;
  EXPECT_EQ(0, decl.FindCID(4, found));
  EXPECT_FALSE(found);
}

TEST(DeclRolesTest, ReplacingListsFreesOldRolesAndEntries) {
  TDeclaration decl;
  TRoleEntity* old = AddRole(decl, "Old");
  // Copied now, because old points to a freed role once SetItems has run.
  std::int32_t oldUID = old->UID;
  // The entry names the role that holds it, so freeing the role also covers an entry whose subject
  // is going away with it.
  old->AddAccess(Entry(true, old, 1));

  auto list = std::make_unique<TIndexList>(omNone);  // the roles take it over as owner
  auto fresh = std::make_unique<TRoleEntity>();
  fresh->Name = "Fresh";
  // The list is filled directly and not through Roles->Add, so the place number is written by
  // hand.
  fresh->IDR = 1;
  TRoleEntity* freshRaw = fresh.get();
  list->Add(fresh.release());
  decl.Roles->SetItems(std::move(list));
  EXPECT_EQ(1, decl.Roles->Count());
  EXPECT_EQ(freshRaw, decl.Roles->RoleAt(1));
  EXPECT_EQ(nullptr, decl.EntityByUID(oldUID));  // the old role left the registry as it went

  decl.Roles->SetItems(nullptr);
  EXPECT_EQ(0, decl.Roles->Count());
  // After a null list the roles still accept an addition, so there is an empty list and not a
  // missing one.
  EXPECT_NE(nullptr, AddRole(decl, "Next"));
}

}  // namespace
}  // namespace kr
