/*
 * Checks the sweep that derives the Cached marks of types, attributes and sockets from the plain
 * properties of a declaration. Most tests build a small declaration by hand, run the sweep through
 * RecalcDeclarationCache or TMetaConstructor::RecalcCache, and then read the marks; one goes
 * through real sessions instead. CacheValid is the gate: it must be false for a sweep to do any
 * work, and it becomes true only when the sweep finishes. Marks that depend on functionals come
 * from TFakeDecls, which has to be alive while the sweep runs.
 */
#include "metadata/cached_props.h"

#include <gtest/gtest.h>

#include <vector>

#include "meta_constructor_test_support.h"
#include "struct_alteration_hook_fake.h"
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

// The missing slot number is an error only when three things hold together: the version is 15 or
// later, the GUID is not the exempt one, and the first constructor argument (the IDV lock) is
// false. The rows step over the version limit (14 against 15) and then lift the error at version
// 16, once by the GUID and once by the lock.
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
    // With false the declaration stays owned by the unique_ptr above. The constructor is declared
    // after it and so is destroyed first, while the declaration still exists.
    c.SetMetaObject(decl.get(), false);
    decl->CacheValid = false;
    if (tc.raises) {
      // The place in the message is IDT.IDA: Base is type 32 and its first own attribute has
      // number 5, hence 32.5.
      EXPECT_THROW_MSG(c.RecalcCache(true), plat::Exception,
                       "Атрибут не получил IDV: Base.Сумма (32.5)");
      // A failed sweep must leave the flag down; with the flag up the next sweep would be skipped
      // and half-computed marks would pass for valid ones.
      EXPECT_FALSE(decl->CacheValid);
    } else {
      c.RecalcCache(true);
      EXPECT_TRUE(decl->CacheValid);
      // The expected mark is computed from SpecialDeclGUID rather than kept in the table, so that
      // the exemption and the mark are tied to the same constant.
      EXPECT_EQ(std::string(tc.guid) == std::string(SpecialDeclGUID), decl->SpecialGUID);
    }
  }
}

// Both attributes carry the option, and the later one replaces the earlier in the single
// MountPointAttr field of the type.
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
  // Only the first attribute still has the option, so a sweep that really ran would have moved the
  // mark to it. The stale value proves that the flag stopped the sweep.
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
  // A link is a pair, the attribute and a socket of that attribute. The Get pair here leads to the
  // removed socket and the Set pair to a live one, so one sweep shows both outcomes.
  socket->GetCtxA = attr;
  socket->GetCtxS = removed;
  socket->SetCtxA = attr;
  socket->SetCtxS = kept;

  RecalcDeclarationCache(decl.get());

  EXPECT_EQ(nullptr, socket->GetCtxS);
  // The attribute half goes together with the socket half, although the attribute itself is alive;
  // a link must not remain half set.
  EXPECT_EQ(nullptr, socket->GetCtxA);
  EXPECT_EQ(kept, socket->SetCtxS);  // a live link stays
  EXPECT_TRUE(decl->CacheValid);
}

TEST(CachedPropsTest, RelationMarksAndSocketMarks) {
  auto decl = test::NewUserDeclaration();
  TType* base = test::AddUserClass(*decl, "Base");
  TType* child = test::AddUserClass(*decl, "Child", base);
  TAttr* internal = test::AddBaseAttr(*base, "Внутренняя");
  // X1 packs several link properties into one number. The helpers take the old value and return
  // the new one, so a fresh value starts from 0.
  internal->X1 = SetLinkRelKind(0, rkInternal);
  internal->Store = 1;
  TAttr* list = test::AddBaseAttr(*base, "Список");
  list->Physic = PhysOuterList;
  // The calls are nested so that the direction is added to the value that already holds the
  // relation kind; two separate calls starting from 0 would lose one of them.
  list->X1 = SetLinkDirection(SetLinkRelKind(0, rkChain), 1);
  list->Store = 1;
  TSocket* reverse = test::AddBaseSocket(*list);
  reverse->SetOption(5, true);
  test::InheritSlots(*child, *base);

  RecalcDeclarationCache(decl.get());

  EXPECT_EQ(internal, base->Cached.InternalRelationAttr);
  EXPECT_TRUE(internal->Cached.InternalRelation);
  EXPECT_TRUE(list->Cached.DirectedList);
  // The internal relation is the counterexample: it has a relation kind too, but neither a
  // direction nor a list physic.
  EXPECT_FALSE(internal->Cached.DirectedList);
  EXPECT_TRUE(list->Cached.Reverse);
  EXPECT_EQ(1, base->Cached.ChildCount);
  // A type does not count itself, so the leaf has 0 while its parent has 1.
  EXPECT_EQ(0, child->Cached.ChildCount);
}

// The cached marks follow every committed session, and a rollback leaves them recomputed for the
// reloaded declaration.
TEST(CachedPropsTest, MarksAreRecomputedAfterEveryCommit) {
  test::TConstructorRig<test::TPendingKeeper> rig;
  TMetaConstructor& c = *rig.constructor;
  c.BeginAlteration();
  // Opening a session drops the flag. Without that the sweep at commit would be skipped and the
  // marks would still describe the state before the session.
  EXPECT_FALSE(rig.Decl().CacheValid);
  TType* base = rig.Decl().Types->TypeByName("Base");
  c.WriteNewType(*ClassRecord("Child", base));
  auto record = AttrRecord("Точка");
  record->SetOption(aoMountPoint, true);
  std::int32_t ida = c.WriteNewAttr(base->IDT, *record);
  c.EndAlteration(true);

  EXPECT_TRUE(rig.Decl().CacheValid);
  EXPECT_EQ(1, base->Cached.ChildCount);
  EXPECT_EQ(base->Attrs->AttrByIDA(ida), base->Cached.MountPointAttr);

  c.BeginAlteration();
  c.EndAlteration(false);
  // Found by name again because the rollback reloads the declaration; the pointer obtained before
  // the first commit must not be used from here on.
  TType* reloaded = rig.Decl().Types->TypeByName("Base");
  EXPECT_TRUE(rig.Decl().CacheValid);
  EXPECT_EQ(1, reloaded->Cached.ChildCount);
}

// --- Marks that the functional declarations decide -------------------------------------------

// A list attribute "Список" whose out main socket feeds, over one hop, the in socket of the
// calculated attribute "Итог".
struct TActiveOutDecl {
  // The initialisers run in the order of declaration: the declaration must exist before the class,
  // and the class before its attributes.
  std::unique_ptr<TDeclaration> decl = test::NewUserDeclaration();
  TType* base = test::AddUserClass(*decl, "Base");
  TAttr* list = test::AddBaseAttr(*base, "Список");
  TAttr* total = test::AddBaseAttr(*base, "Итог");
  TSocket* out = nullptr;
  TSocket* in = nullptr;
  TActiveOutDecl() {
    list->Physic = PhysOuterList;
    list->Store = 1;
    total->Store = 1;
    total->SetCalcFunc(new test::TFakeOutFunc());  // any functional will do for the fake
    out = test::AddBaseSocket(*list);
    out->Vector = svOut;
    out->Kind = skMain;
    in = test::AddBaseSocket(*total);
    in->Vector = svIn;
    in->Kind = skMain;
    in->FuncKind = fkCalc;
    in->ParamNo = 1;
    // The link is written at both ends: the out socket names its target in the Set pair, and the
    // in socket names its source in the Get pair.
    out->SetA = total;
    out->SetS = in;
    in->GetA = list;
    in->GetS = out;
  }
};

// The expected column equals activeParam && (!outFunc || allowsActivity). In the third row the
// parameter is active but the outgoing functional forbids it, which gives false.
TEST(CachedPropsTest, AnOutgoingListSocketIsActiveWhenItsTargetParameterIs) {
  struct Case {
    const char* name;
    bool activeParam;
    bool allowsActivity;
    bool outFunc;
    bool active;
  } cases[] = {
      {"active parameter, no outgoing functional", true, true, false, true},
      {"active parameter, functional allows", true, true, true, true},
      {"active parameter, functional does not allow", true, false, true, false},
      {"parameter not active", false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake is passed to nobody: constructing it makes it available to the sweep, and leaving
    // the scope ends that. It must therefore stand before the sweep in every row.
    test::TFakeDecls decls;
    decls.ActiveParam = c.activeParam;
    decls.Activity = c.allowsActivity;
    TActiveOutDecl d;
    if (c.outFunc) d.out->SetOutFunc(new test::TFakeOutFunc());
    RecalcDeclarationCache(d.decl.get());
    EXPECT_EQ(c.active, d.out->Cached.ActiveOut);
    // The list has a single out socket, so its own mark must agree with the mark of that socket.
    EXPECT_EQ(c.active, d.list->Cached.ActiveListOut);
  }
  {
    // Without the declarations no main socket is known to be active.
    TActiveOutDecl d;
    d.out->SetOutFunc(new test::TFakeOutFunc());
    RecalcDeclarationCache(d.decl.get());
    EXPECT_FALSE(d.out->Cached.ActiveOut);
  }
  test::TFakeDecls decls;
  decls.ActiveParam = true;
  // The outgoing functional is now present but has no declaration, which the sweep must report
  // instead of treating the socket as inactive.
  decls.OutDecl = false;
  TActiveOutDecl d;
  d.out->SetOutFunc(new test::TFakeOutFunc());
  TMetaConstructor c;
  // The flag is raised around SetMetaObject so that the exception comes from the RecalcCache call
  // that expects it, not from setting the declaration.
  d.decl->CacheValid = true;
  c.SetMetaObject(d.decl.get(), false);
  d.decl->CacheValid = false;
  EXPECT_THROW_MSG(c.RecalcCache(true), plat::Exception,
                   "not assigned((Socket.OutFunc as TOutgoingFunc).Decl)");
  EXPECT_FALSE(d.decl->CacheValid);
}

// The default depends on where the socket stands: the list attribute gets the list variant, the
// single one the plain variant. Transport sockets and in sockets get none.
TEST(CachedPropsTest, OutSocketsWithoutAFunctionalGetTheDefaultOne) {
  test::TFakeDecls decls;
  TActiveOutDecl d;
  TSocket* param = test::AddBaseSocket(*d.total);
  param->Vector = svOut;
  param->Kind = skParam;
  TSocket* transport = test::AddBaseSocket(*d.total);
  transport->Vector = svOut;
  transport->Kind = skTrpGet;
  RecalcDeclarationCache(d.decl.get());
  auto* listDefault = dynamic_cast<test::TFakeOutFunc*>(d.out->OutFunc.get());
  ASSERT_TRUE(listDefault);
  EXPECT_TRUE(listDefault->List);
  auto* singleDefault = dynamic_cast<test::TFakeOutFunc*>(param->OutFunc.get());
  ASSERT_TRUE(singleDefault);
  EXPECT_FALSE(singleDefault->List);
  EXPECT_EQ(nullptr, transport->OutFunc);
  EXPECT_EQ(nullptr, d.in->OutFunc);
  // One default for the main socket of the list and one for the parameter socket. A higher count
  // would mean that a socket was supplied twice or that an unsuitable one was supplied.
  EXPECT_EQ(2, decls.DefaultsMade);
}

// Two parameters of one calculating functional fed over transports from one attribute: the
// source sockets of both are marked; a parameter the functional does not pair is not.
TEST(CachedPropsTest, PairedParametersMarkTheirSources) {
  test::TFakeDecls decls;
  decls.Paired = {1, 2};
  auto decl = test::NewUserDeclaration();
  TType* base = test::AddUserClass(*decl, "Base");
  TAttr* far = test::AddBaseAttr(*base, "Дальний");
  far->Store = 1;
  TAttr* ref = test::AddBaseAttr(*base, "Ссылка");
  ref->Store = 1;
  TAttr* total = test::AddBaseAttr(*base, "Итог");
  total->Store = 0;
  // This attribute keeps Store 0, the storage for which the sweep can demand a slot number, so it
  // is given IDV 1. The other two avoid the question with Store 1.
  base->Attrs->SetIDV(total->IDA, 1);
  total->SetCalcFunc(new test::TFakeOutFunc());
  TSocket* farOut = test::AddBaseSocket(*far);
  std::vector<TSocket*> transports, ins;
  // Three chains of the same shape are built, total to transport on ref to farOut. Parameters 1
  // and 2 are the pair, and parameter 3 is the control that differs in its number alone.
  for (int param = 1; param <= 3; ++param) {
    TSocket* trp = test::AddBaseSocket(*ref);
    trp->Kind = skTrpGet;
    trp->Vector = svIn;
    trp->GetA = far;
    trp->GetS = farOut;
    TSocket* in = test::AddBaseSocket(*total);
    in->Vector = svIn;
    in->Kind = skMain;
    in->FuncKind = fkCalc;
    in->ParamNo = param;
    in->GetA = ref;
    in->GetS = trp;
    transports.push_back(trp);
    ins.push_back(in);
  }
  RecalcDeclarationCache(decl.get());
  EXPECT_EQ(1, ref->Sockets->VisitMark(transports[0]->IDS));
  EXPECT_EQ(1, ref->Sockets->VisitMark(transports[1]->IDS));
  EXPECT_EQ(0, ref->Sockets->VisitMark(transports[2]->IDS));
  // The mark goes to the socket that is read, not to the parameter socket that reads it.
  EXPECT_EQ(0, total->Sockets->VisitMark(ins[0]->IDS));
}

}  // namespace
}  // namespace kr
