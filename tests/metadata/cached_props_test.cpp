#include "metadata/cached_props.h"

#include <gtest/gtest.h>

#include "meta_constructor_test_support.h"
#include "metadata/meta_constructor.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AttrRecord;
using test::ClassRecord;

// A declaration with the user class Base (IDT 32) and a stored attribute at IDA 5 without a value
// slot number.
std::unique_ptr<TDeclaration> DeclWithUnnumberedAttr(std::int32_t structureVersion,
                                                     const std::string& guid) {
  auto decl = test::NewUserDeclaration();
  TType* base = test::AddUserClass(*decl, "Base");
  test::AddBaseAttr(*base, "Сумма");  // Store 0, IDV 0
  decl->StructureVersion = structureVersion;
  decl->GUID = guid;
  return decl;
}

TEST(CachedPropsTest, ValueSlotNumbersAreCheckedFromVersion15) {
  struct TCase {
    std::int32_t version;
    const char* guid;
    bool idvLock;
    bool raises;
  };
  const TCase cases[] = {
      {14, "", false, false}, {15, "", false, true},
      {16, "", false, true},  {16, "{7821EEAF-007A-4A01-910D-9E8843719B7D}", false, false},
      {16, "", true, false},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.version) + " " + tc.guid + (tc.idvLock ? " locked" : ""));
    auto decl = DeclWithUnnumberedAttr(tc.version, tc.guid);
    decl->CacheValid = true;  // the reference change does not sweep yet
    TMetaConstructor c(tc.idvLock, false);
    c.SetMetaObject(decl.get(), false);
    decl->CacheValid = false;
    if (tc.raises) {
      EXPECT_THROW_MSG(c.RecalcCache(true), plat::Exception,
                       "Атрибут не получил IDV: Base.Сумма (32.5)");
      EXPECT_FALSE(decl->CacheValid);
    } else {
      c.RecalcCache(true);
      EXPECT_TRUE(decl->CacheValid);
      EXPECT_EQ(std::string(tc.guid) == std::string(SpecialDeclGUID), decl->SpecialGUID);
    }
  }
}

TEST(CachedPropsTest, TheLastAttributeWithOption7IsTheMountPoint) {
  auto decl = test::NewUserDeclaration();
  TType* base = test::AddUserClass(*decl, "Base");
  TAttr* first = test::AddBaseAttr(*base, "Первая точка");
  TAttr* second = test::AddBaseAttr(*base, "Вторая точка");
  first->SetOption(aoMountPoint, true);
  second->SetOption(aoMountPoint, true);
  RecalcDeclarationCache(decl.get());
  EXPECT_EQ(second, base->Cached.MountPointAttr);
  EXPECT_TRUE(decl->CacheValid);

  // While the flag is set a sweep does nothing.
  second->SetOption(aoMountPoint, false);
  RecalcDeclarationCache(decl.get());
  EXPECT_EQ(second, base->Cached.MountPointAttr);
}

// A chain link to a removed socket is repaired during the sweep without asking anyone: the sweep
// runs at start-up, where nothing may wait for a user.
TEST(CachedPropsTest, ChainLinksToRemovedSocketsAreClearedWithoutStopping) {
  auto decl = test::NewUserDeclaration();
  TType* base = test::AddUserClass(*decl, "Base");
  TAttr* attr = test::AddBaseAttr(*base, "Сумма");
  attr->Store = 1;
  TSocket* removed = test::AddBaseSocket(*attr);
  removed->Removed = true;
  TSocket* kept = test::AddBaseSocket(*attr);
  TSocket* socket = test::AddBaseSocket(*attr);
  socket->GetCtxA = attr;
  socket->GetCtxS = removed;
  socket->SetCtxA = attr;
  socket->SetCtxS = kept;

  RecalcDeclarationCache(decl.get());

  EXPECT_EQ(nullptr, socket->GetCtxS);
  EXPECT_EQ(nullptr, socket->GetCtxA);
  EXPECT_EQ(kept, socket->SetCtxS);  // a live link stays
  EXPECT_TRUE(decl->CacheValid);
}

TEST(CachedPropsTest, RelationMarksAndSocketMarks) {
  auto decl = test::NewUserDeclaration();
  TType* base = test::AddUserClass(*decl, "Base");
  TType* child = test::AddUserClass(*decl, "Child", base);
  TAttr* internal = test::AddBaseAttr(*base, "Внутренняя");
  internal->X1 = SetLinkRelKind(0, rkInternal);
  internal->Store = 1;
  TAttr* list = test::AddBaseAttr(*base, "Список");
  list->Physic = PhysOuterList;
  list->X1 = SetLinkDirection(SetLinkRelKind(0, rkChain), 1);
  list->Store = 1;
  TSocket* reverse = test::AddBaseSocket(*list);
  reverse->SetOption(5, true);
  test::InheritSlots(*child, *base);

  RecalcDeclarationCache(decl.get());

  EXPECT_EQ(internal, base->Cached.InternalRelationAttr);
  EXPECT_TRUE(internal->Cached.InternalRelation);
  EXPECT_TRUE(list->Cached.DirectedList);
  EXPECT_FALSE(internal->Cached.DirectedList);
  EXPECT_TRUE(list->Cached.Reverse);
  EXPECT_EQ(1, base->Cached.ChildCount);
  EXPECT_EQ(0, child->Cached.ChildCount);
}

// The cached marks follow every committed session, and a rollback leaves them recomputed for the
// reloaded declaration.
TEST(CachedPropsTest, MarksAreRecomputedAfterEveryCommit) {
  test::TConstructorRig<test::TPendingKeeper> rig;
  TMetaConstructor& c = *rig.constructor;
  c.BeginAlteration();
  EXPECT_FALSE(rig.Decl().CacheValid);
  TType* base = rig.Decl().Types->TypeByName("Base");
  c.CreateType(*ClassRecord("Child", base));
  auto record = AttrRecord("Точка");
  record->SetOption(aoMountPoint, true);
  std::int32_t ida = c.CreateAttr(base->IDT, *record);
  c.EndAlteration(true);

  EXPECT_TRUE(rig.Decl().CacheValid);
  EXPECT_EQ(1, base->Cached.ChildCount);
  EXPECT_EQ(base->Attrs->AttrByIDA(ida), base->Cached.MountPointAttr);

  c.BeginAlteration();
  c.EndAlteration(false);
  TType* reloaded = rig.Decl().Types->TypeByName("Base");
  EXPECT_TRUE(rig.Decl().CacheValid);
  EXPECT_EQ(1, reloaded->Cached.ChildCount);
}

}  // namespace
}  // namespace kr
