#include "metadata/model/cached_props.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/containers/class_list.h"
#include "meta_constructor_test_support.h"
#include "meta_log_support.h"
#include "struct_alteration_hook_fake.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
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

// User-dependent: the user attributes and every computed attribute fed from them, downstream.
TEST(CachedPropsTest, UserDependenceFollowsTheOutSocketsOfUserAttributes) {
  auto decl = test::NewUserDeclaration();
  TType* type = test::AddUserClass(*decl, "Base");
  TAttr* user = test::AddBaseAttr(*type, "Пользователь");
  user->Store = 2;
  TAttr* fed = test::AddBaseAttr(*type, "Его имя");
  fed->Store = 1;
  TAttr* further = test::AddBaseAttr(*type, "Приветствие");
  further->Store = 1;
  TAttr* alone = test::AddBaseAttr(*type, "Сумма");
  alone->Store = 1;
  TAttr* stored = test::AddBaseAttr(*type, "Хранимое");
  auto link = [](TAttr& from, TAttr& to) {
    TSocket* socket = test::AddBaseSocket(from);
    socket->Vector = svOut;
    socket->SetA = &to;
  };
  link(*user, *fed);
  link(*fed, *further);
  link(*user, *stored);  // a stored attribute keeps what it was given

  RecalcDeclarationCache(decl.get());

  EXPECT_TRUE(user->IsUserDependent());
  EXPECT_TRUE(fed->IsUserDependent());
  EXPECT_TRUE(further->IsUserDependent());
  EXPECT_FALSE(alone->IsUserDependent());
  EXPECT_FALSE(stored->IsUserDependent());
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
  // Without a known other end the internal relation makes no object hierarchy.
  EXPECT_EQ(nullptr, base->HierarchyParentAttr());
  EXPECT_EQ(nullptr, base->HierarchyStepDownAttr());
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
  TType* reloaded = rig.Decl().Types->TypeByName("Base");
  EXPECT_TRUE(rig.Decl().CacheValid);
  EXPECT_EQ(1, reloaded->Cached.ChildCount);
}

// --- Marks that the functional declarations decide -------------------------------------------

// A list attribute "Список" whose out main socket feeds, over one hop, the in socket of the
// calculated attribute "Итог".
struct TActiveOutDecl {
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
    out->SetA = total;
    out->SetS = in;
    in->GetA = list;
    in->GetS = out;
  }
};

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
    test::TFakeDecls decls;
    decls.ActiveParam = c.activeParam;
    decls.Activity = c.allowsActivity;
    TActiveOutDecl d;
    if (c.outFunc) d.out->SetOutFunc(new test::TFakeOutFunc());
    RecalcDeclarationCache(d.decl.get());
    EXPECT_EQ(c.active, d.out->Cached.ActiveOut);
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
  decls.OutDecl = false;
  TActiveOutDecl d;
  d.out->SetOutFunc(new test::TFakeOutFunc());
  TMetaConstructor c;
  d.decl->CacheValid = true;
  c.SetMetaObject(d.decl.get(), false);
  d.decl->CacheValid = false;
  EXPECT_THROW_MSG(c.RecalcCache(true), plat::Exception,
                   "not assigned((Socket.OutFunc as TOutgoingFunc).Decl)");
  EXPECT_FALSE(d.decl->CacheValid);
}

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
  base->Attrs->SetIDV(total->IDA, 1);
  total->SetCalcFunc(new test::TFakeOutFunc());
  TSocket* farOut = test::AddBaseSocket(*far);
  std::vector<TSocket*> transports, ins;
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
  EXPECT_EQ(0, total->Sockets->VisitMark(ins[0]->IDS));
}

// --- Per-socket, per-attribute and per-type marks of the later passes -------------------------

// A user class "Base" whose attributes and sockets the tests wire by hand; every attribute is
// stored without a value slot number being needed.
struct TSweepDecl {
  std::unique_ptr<TDeclaration> decl = test::NewUserDeclaration();
  TType* base = test::AddUserClass(*decl, "Base");

  TAttr* Self(TType* type = nullptr) const {
    return (type ? type : base)->Attrs->AttrByIDA(IDA_SELF);
  }
  TAttr* Attr(const std::string& name, std::uint8_t physic = PhysSingle, TType* owner = nullptr) {
    TAttr* attr = test::AddBaseAttr(owner ? *owner : *base, name);
    attr->Physic = physic;
    attr->Store = 1;
    return attr;
  }
  static TSocket* Socket(TAttr* attr, std::uint8_t kind, std::uint8_t vector) {
    TSocket* socket = test::AddBaseSocket(*attr);
    socket->Kind = kind;
    socket->Vector = vector;
    return socket;
  }
  // from feeds to: from's target link and to's source link.
  static void Connect(TAttr* fromAttr, TSocket* from, TAttr* toAttr, TSocket* to) {
    from->SetA = toAttr;
    from->SetS = to;
    to->GetA = fromAttr;
    to->GetS = from;
  }
  // Makes the two attributes the ends of one relation (direction 0), each with the transport
  // socket from SELF that names the other end.
  void Relate(TType* typeA, TAttr* a, TType* typeB, TAttr* b) {
    for (auto [type, end, other, otherType] :
         {std::tuple{typeA, a, b, typeB}, std::tuple{typeB, b, a, typeA}}) {
      end->X1 = SetLinkRole(end->X1, lrRelationEnd);
      end->AType = otherType;
      TSocket* socket = Socket(end, skTrpGet, svOut);
      socket->GetA = Self(type);
      socket->SetA = other;
    }
  }
  void Sweep() {
    decl->CacheValid = false;
    RecalcDeclarationCache(decl.get());
  }
};

TEST(CachedPropsTest, RelationEndsCacheTheirOppositeEnd) {
  TSweepDecl d;
  TType* other = test::AddUserClass(*d.decl, "Other");
  TAttr* a = d.Attr("Ссылка");
  TAttr* b = d.Attr("Обратная", PhysOuterListRef, other);
  TAttr* plain = d.Attr("Простой");
  d.Relate(d.base, a, other, b);
  d.Sweep();
  EXPECT_EQ(b, a->Cached.OppositeAttr);
  EXPECT_EQ(a, b->Cached.OppositeAttr);
  EXPECT_EQ(nullptr, plain->Cached.OppositeAttr);
}

// A relation end whose other end cannot be found stops the sweep; the cache stays invalid. An end
// made alone (without its relation socket, as hand-made or damaged metadata can hold it) has no
// other end to cache.
TEST(CachedPropsTest, ARelationEndWithoutItsOppositeStopsTheSweep) {
  TSweepDecl d;
  TType* other = test::AddUserClass(*d.decl, "Other");  // four standard attributes only
  TType* far = test::AddUserClass(*d.decl, "Far");
  d.Attr("Первый", PhysSingle, far);
  TAttr* farEnd = d.Attr("Дальний конец", PhysSingleRef, far);  // IDA 6: Other has none
  farEnd->X1 = SetLinkRole(0, lrRelationEnd);
  TAttr* end = d.Attr("Ссылка", PhysSingleRef);
  end->X1 = SetLinkRole(0, lrRelationEnd);
  end->AType = other;
  TSocket* relation = TSweepDecl::Socket(end, skTrpGet, svOut);
  relation->GetA = d.Self();
  relation->SetA = farEnd;

  TMetaConstructor c;
  d.decl->CacheValid = true;
  c.SetMetaObject(d.decl.get(), false);
  d.decl->CacheValid = false;
  EXPECT_THROW_MSG(c.RecalcCache(true), plat::Exception, "Оппозитный атрибут не получен");
  EXPECT_FALSE(d.decl->CacheValid);

  end->Sockets->DeleteSlot(relation->IDS);
  c.RecalcCache(true);
  EXPECT_EQ(nullptr, end->Cached.OppositeAttr);
  EXPECT_EQ(nullptr, farEnd->Cached.OppositeAttr);
  EXPECT_TRUE(d.decl->CacheValid);
}

class TFlaggedFunc : public TFunctionalClass<TFlaggedFunc> {
 public:
  std::uint32_t Flags = 0;
  std::uint32_t GetUsageFlags() const override { return Flags; }
};

// Functionals that ask for events of the type's objects are listed in the type and in every
// descendant that inherits the attribute; others are not.
TEST(CachedPropsTest, FunctionalsWithTheEventFlagBecomeEventHandlers) {
  TSweepDecl d;
  TAttr* first = d.Attr("Первый");
  TAttr* second = d.Attr("Второй");
  auto flagged = [](std::uint32_t flags) {
    auto* func = new TFlaggedFunc();
    func->Flags = flags;
    return func;
  };
  first->SetInitFunc(flagged(2));
  first->SetCalcFunc(flagged(1 | 4));  // other flags only
  first->SetLimitFunc(flagged(2 | 4));
  second->SetCalcFunc(flagged(6));
  TType* child = test::AddUserClass(*d.decl, "Child", d.base);
  d.Sweep();
  const std::vector<TFuncEventHandler> expected = {
      {FuncEventOfObject, first->IDA, fkInit},
      {FuncEventOfObject, first->IDA, fkLimit},
      {FuncEventOfObject, second->IDA, fkCalc},
  };
  EXPECT_EQ(expected, d.base->Cached.FuncEventHandlers);
  EXPECT_EQ(expected, child->Cached.FuncEventHandlers);

  // The list is rebuilt, not added to.
  second->SetCalcFunc(nullptr);
  d.Sweep();
  EXPECT_EQ(2u, d.base->Cached.FuncEventHandlers.size());
}

const TClassInfo& FakeAtomClass() {
  static const TClassInfo info("TFakeAtom", nullptr, nullptr);
  return info;
}

TClass ResolveFakeAtom(const TDeclaration&, std::int32_t idt) {
  return idt == 4 ? &FakeAtomClass() : nullptr;
}

TEST(CachedPropsTest, AtomClassesComeFromTheInstalledResolver) {
  TSweepDecl d;
  d.Sweep();
  EXPECT_EQ(nullptr, d.decl->TypeByIDT(4)->Cached.AtomClass);  // no resolver
  {
    plat::TScopedEngineServices installed(test::WithMetadata(
        [](TMetadataServices& metadata) { metadata.AtomClassResolver = &ResolveFakeAtom; }));
    d.Sweep();
  }
  EXPECT_EQ(&FakeAtomClass(), d.decl->TypeByIDT(4)->Cached.AtomClass);
  EXPECT_EQ(nullptr, d.decl->TypeByIDT(5)->Cached.AtomClass);
  EXPECT_EQ(nullptr, d.base->Cached.AtomClass);
}

// Declarations that also record the binding and answer the calculation test.
class TSweepDecls : public test::TFakeDecls {
 public:
  struct TBinding {
    const TFunctional* Functional;
    TType* Owner;
    TAttr* Attr;
    std::uint8_t Kind;
    const TFuncPnt* Point;
  };
  mutable std::vector<TBinding> Bindings;
  bool CalcFunctional = true;
  bool CalcAnswer = false;
  mutable std::int16_t AskedExactness = -1;
  mutable const TAttr* AskedAttr = nullptr;
  bool Generic = false;

  void BindFunctional(TFunctional& functional, const TFuncPnt& point) const override {
    Bindings.push_back({&functional, point.Owner(), point.GetAttr(), point.FuncKind(), &point});
  }
  bool IsCalcFunctional(const TFunctional&) const override { return CalcFunctional; }
  bool CalcTest(const TFunctional&, const TFuncPnt& point, std::int16_t exactness) const override {
    AskedExactness = exactness;
    AskedAttr = point.GetAttr();
    return CalcAnswer;
  }
  bool IsGenericFunctional(const TFunctional&) const override { return Generic; }
};

// Every set functional of an own attribute is bound to the attribute's point for its kind; the
// point stays in place from one sweep to the next.
TEST(CachedPropsTest, FunctionalsAreBoundToTheirAttributesPoints) {
  TSweepDecls decls;
  TSweepDecl d;
  TAttr* attr = d.Attr("Итог");
  attr->SetCalcFunc(new test::TFakeOutFunc());
  attr->SetLimitFunc(new test::TFakeOutFunc());
  test::AddUserClass(*d.decl, "Child", d.base);  // inherits the attribute: not bound again
  d.Sweep();
  ASSERT_EQ(2u, decls.Bindings.size());
  EXPECT_EQ(attr->CalcFunc.get(), decls.Bindings[0].Functional);
  EXPECT_EQ(d.base, decls.Bindings[0].Owner);
  EXPECT_EQ(attr, decls.Bindings[0].Attr);
  EXPECT_EQ(fkCalc, decls.Bindings[0].Kind);
  EXPECT_EQ(&attr->Cached.FuncBindings[fkCalc - 1], decls.Bindings[0].Point);
  EXPECT_EQ(attr->LimitFunc.get(), decls.Bindings[1].Functional);
  EXPECT_EQ(fkLimit, decls.Bindings[1].Kind);
  EXPECT_EQ(attr->CalcFunc.get(), attr->Cached.FuncBindings[fkCalc - 1].Functional());

  decls.Bindings.clear();
  d.Sweep();
  ASSERT_EQ(2u, decls.Bindings.size());
  EXPECT_EQ(&attr->Cached.FuncBindings[fkCalc - 1], decls.Bindings[0].Point);
}

TEST(CachedPropsTest, SortingFeedMark) {
  struct TCase {
    const char* name;
    std::uint8_t kind;
    bool list;
    bool option0;
    std::uint8_t multiplicity;
    bool targetIsSorting;
    std::int32_t sourceTargetElement;
    bool feeds;
  } cases[] = {
      {"set, single, option 0", skTrpSet, false, true, 0, false, 0, true},
      {"set, single, no option 0", skTrpSet, false, false, 0, false, 0, false},
      {"set, list, option 0", skTrpSet, true, true, 2, false, 0, false},
      {"get, base list to sorting", skTrpGet, true, false, 2, true, 0, true},
      {"get, multiplicity 1", skTrpGet, true, false, 1, true, 0, false},
      {"get, target not a sorting", skTrpGet, true, false, 2, false, 0, false},
      {"get, source target has an element", skTrpGet, true, false, 2, true, 3, false},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TSweepDecl d;
    TType* other = test::AddUserClass(*d.decl, "Other");
    TAttr* attr = d.Attr("Список", tc.list ? PhysOuterListRef : PhysSingle);
    TAttr* opposite = d.Attr("Владелец", PhysSingleRef, other);
    if (tc.list) {
      d.Relate(d.base, attr, other, opposite);
      attr->X1 = SetLinkMultiplicity(attr->X1, tc.multiplicity);
    }
    TAttr* sorting = d.Attr("Сортировка", PhysOuterListRef);
    if (tc.targetIsSorting) sorting->X1 = SetLinkRole(0, lrSorting);
    TAttr* far = d.Attr("Дальний");
    TSocket* farOut = TSweepDecl::Socket(far, skMain, svOut);
    TSocket* farTarget = TSweepDecl::Socket(far, skMain, svIn);
    farTarget->Element = tc.sourceTargetElement;
    farOut->SetS = farTarget;
    TSocket* socket = TSweepDecl::Socket(attr, tc.kind, svOut);
    socket->SetOption(0, tc.option0);
    socket->SetA = sorting;
    socket->GetA = far;
    socket->GetS = farOut;
    d.Sweep();
    EXPECT_EQ(tc.feeds, socket->Cached.SortingFeed);
  }
}

// The element of an array end that a transport of a mount point (or relation end) in a structure
// reads or writes.
TEST(CachedPropsTest, SourceElementNumber) {
  struct TCase {
    const char* name;
    bool structured;
    std::uint8_t kind;
    bool hasStart;
    std::uint8_t linkPhysic;
    std::int32_t element;
    std::int32_t expected;
  } cases[] = {
      {"get through an array", true, skTrpGet, true, PhysArray, 2, 2},
      {"set through an array", true, skTrpSet, true, PhysArray, 3, 3},
      {"get, whole array", true, skTrpGet, true, PhysArray, 0, 0},
      {"get, not an array", true, skTrpGet, true, PhysSingle, 2, 0},
      {"get, array of lists", true, skTrpGet, true, PhysArrayOuterListRef, 2, 0},
      {"get without a source socket", true, skTrpGet, false, PhysArray, 2, 0},
      {"not in a structure", false, skTrpGet, true, PhysArray, 2, 0},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TSweepDecl d;
    TType* part = test::AddType(*d.decl, "Part", tkClass, d.decl->TypeByIDT(28));
    TAttr* attr = d.Attr("Точка");
    attr->SetOption(aoMountPoint, true);
    attr->AType = tc.structured ? part : nullptr;
    TAttr* arr = d.Attr("Массив", tc.linkPhysic);
    TSocket* linked = TSweepDecl::Socket(arr, skMain, svOut);
    linked->Element = tc.element;
    TAttr* middle = d.Attr("Промежуточный");
    TSocket* start = TSweepDecl::Socket(middle, skMain, svIn);
    TSocket* socket = TSweepDecl::Socket(attr, tc.kind, tc.kind == skTrpGet ? svIn : svOut);
    if (tc.kind == skTrpGet) {
      start->SetA = arr;
      start->SetS = linked;
      if (tc.hasStart) socket->GetS = start;
    } else {
      start->GetA = arr;
      start->GetS = linked;
      if (tc.hasStart) socket->SetS = start;
    }
    d.Sweep();
    EXPECT_EQ(tc.expected, socket->Cached.SourceElement);
  }
}

// The activity bound of an in main socket's source chain goes to every socket of the group; a
// socket of the group is chained when a main socket lies on its way.
TEST(CachedPropsTest, PropagatedValueAndChainedActivity) {
  struct TCase {
    const char* name;
    bool originOption2;
    bool transport;         // a transport with option 3 between the origin and the socket
    bool transportHasSource;
    std::uint8_t value;
    bool transportChained;
  } cases[] = {
      {"active origin", true, false, true, 2, false},
      {"plain origin", false, false, true, 0, false},
      {"transport with option 3", false, true, true, 1, true},
      {"transport without a source", false, true, false, 1, false},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TSweepDecl d;
    TAttr* origin = d.Attr("Источник");
    TAttr* via = d.Attr("Ссылка");
    TAttr* total = d.Attr("Итог");
    TSocket* out = TSweepDecl::Socket(origin, skMain, svOut);
    out->SetOption(2, tc.originOption2);
    TSocket* in = TSweepDecl::Socket(total, skMain, svIn);
    TSocket* trp = nullptr;
    if (tc.transport) {
      trp = TSweepDecl::Socket(via, skTrpGet, svIn);
      trp->SetOption(3, true);
      TSweepDecl::Connect(via, trp, total, in);
      if (tc.transportHasSource) {
        trp->GetA = origin;
        trp->GetS = out;
      }
    } else {
      TSweepDecl::Connect(origin, out, total, in);
    }
    d.Sweep();
    EXPECT_EQ(tc.value, in->Cached.PropagatedValue);
    EXPECT_EQ(tc.value != 0, in->Cached.ChainedActivity);  // main itself
    if (trp) {
      EXPECT_EQ(tc.value, trp->Cached.PropagatedValue);
      EXPECT_EQ(tc.transportChained, trp->Cached.ChainedActivity);
    }
    if (!tc.transport || tc.transportHasSource) {
      EXPECT_EQ(tc.value, out->Cached.PropagatedValue);
    }
  }
}

TEST(CachedPropsTest, CalculationMark) {
  struct TCase {
    const char* name;
    bool hasFunc;
    bool calcFunctional;
    bool answer;
    bool mark;
  } cases[] = {
      {"test passes", true, true, true, true},
      {"test fails", true, true, false, false},
      {"limiting functional", true, false, true, false},
      {"no functional", false, true, true, false},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TSweepDecls decls;
    decls.CalcFunctional = tc.calcFunctional;
    decls.CalcAnswer = tc.answer;
    TSweepDecl d;
    TAttr* far = d.Attr("Дальний");
    far->Exactness = 3;
    TAttr* via = d.Attr("Ссылка");
    TAttr* total = d.Attr("Итог");
    total->Exactness = 7;
    if (tc.hasFunc) total->SetCalcFunc(new test::TFakeOutFunc());
    TSocket* farOut = TSweepDecl::Socket(far, skMain, svOut);
    TSocket* trp = TSweepDecl::Socket(via, skTrpGet, svIn);
    TSocket* in = TSweepDecl::Socket(total, skMain, svIn);
    in->FuncKind = fkCalc;
    TSweepDecl::Connect(far, farOut, via, trp);
    TSweepDecl::Connect(via, trp, total, in);
    d.Sweep();
    EXPECT_EQ(tc.mark, in->Cached.Calculation);
    if (tc.hasFunc && tc.calcFunctional) {
      EXPECT_EQ(3, decls.AskedExactness);  // of the far end of the source chain
      EXPECT_EQ(total, decls.AskedAttr);
    }
  }
  // Without the declarations the mark stays clear.
  TSweepDecl d;
  TAttr* total = d.Attr("Итог");
  total->SetCalcFunc(new test::TFakeOutFunc());
  TSocket* in = TSweepDecl::Socket(total, skMain, svIn);
  in->FuncKind = fkCalc;
  d.Sweep();
  EXPECT_FALSE(in->Cached.Calculation);
}

TEST(CachedPropsTest, TransportSourceMark) {
  struct TCase {
    const char* name;
    bool internal;
    std::uint8_t sourceKind;
    bool mark;
  } cases[] = {
      {"transport from an internal relation", true, skTrpGet, true},
      {"transport from another attribute", false, skTrpGet, false},
      {"main socket from an internal relation", true, skMain, false},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TSweepDecl d;
    TAttr* source = d.Attr("Внутренняя");
    if (tc.internal) source->X1 = SetLinkRelKind(0, rkInternal);
    TAttr* total = d.Attr("Итог");
    TSocket* from = TSweepDecl::Socket(source, tc.sourceKind, svOut);
    TSocket* in = TSweepDecl::Socket(total, skMain, svIn);
    TSweepDecl::Connect(source, from, total, in);
    d.Sweep();
    EXPECT_EQ(tc.mark, in->Cached.TransportSource);
  }
}

// An active out socket is reversible by the functional that its target end feeds.
TEST(CachedPropsTest, ReversibleMark) {
  struct TCase {
    const char* name;
    bool option2;
    bool endFunc;
    bool generic;
    bool reversibleParam;
    bool mark;
  } cases[] = {
      {"reversible parameter", true, true, false, true, true},
      {"parameter not reversible", true, true, false, false, false},
      {"generic functional", true, true, true, false, true},
      {"target without a functional", true, false, false, true, false},
      {"socket without option 2", false, true, false, true, false},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TSweepDecls decls;
    decls.Generic = tc.generic;
    decls.Reversible = tc.reversibleParam;
    TSweepDecl d;
    TAttr* origin = d.Attr("Источник");
    TAttr* total = d.Attr("Итог");
    if (tc.endFunc) total->SetCalcFunc(new test::TFakeOutFunc());
    TSocket* out = TSweepDecl::Socket(origin, skMain, svOut);
    out->SetOption(2, tc.option2);
    TSocket* in = TSweepDecl::Socket(total, skMain, svIn);
    in->FuncKind = fkCalc;
    in->ParamNo = 1;
    TSweepDecl::Connect(origin, out, total, in);
    d.Sweep();
    EXPECT_EQ(tc.mark, out->Cached.Reversible);
  }
}

// A target end that is the marked source of a paired parameter makes the socket reversible at
// the first sweep already: the marks of one sweep do not depend on the sweep before it.
TEST(CachedPropsTest, ReversibleMarksDoNotDependOnThePreviousSweep) {
  TSweepDecls decls;
  decls.Paired = {1, 2};
  decls.Reversible = false;
  TSweepDecl d;
  TAttr* far = d.Attr("Дальний");
  TAttr* ref = d.Attr("Ссылка");
  TAttr* total = d.Attr("Итог");
  total->Store = 0;
  d.base->Attrs->SetIDV(total->IDA, 1);
  total->SetCalcFunc(new test::TFakeOutFunc());
  TSocket* farOut = TSweepDecl::Socket(far, skMain, svOut);
  std::vector<TSocket*> transports;
  for (int param = 1; param <= 2; ++param) {
    TSocket* trp = TSweepDecl::Socket(ref, skTrpGet, svIn);
    trp->GetA = far;
    trp->GetS = farOut;
    TSocket* in = TSweepDecl::Socket(total, skMain, svIn);
    in->FuncKind = fkCalc;
    in->ParamNo = param;
    in->GetA = ref;
    in->GetS = trp;
    transports.push_back(trp);
  }
  // An active socket whose target chain ends at the first transport.
  TAttr* origin = d.Attr("Начало");
  TSocket* active = TSweepDecl::Socket(origin, skMain, svOut);
  active->SetOption(2, true);
  active->SetA = ref;
  active->SetS = transports[0];
  for (int sweep = 1; sweep <= 2; ++sweep) {
    SCOPED_TRACE("sweep " + std::to_string(sweep));
    d.Sweep();
    EXPECT_EQ(1, ref->Sockets->VisitMark(transports[0]->IDS));
    EXPECT_TRUE(active->Cached.Reversible);
  }
}

TEST(CachedPropsTest, ListLinkMark) {
  struct TCase {
    const char* name;
    bool option5;
    std::uint8_t kind;
    bool fromSelf;
    std::uint8_t targetPhysic;
    bool targetIsReference;
    bool mark;
  } cases[] = {
      {"transport from SELF to a reference list", true, skTrpSet, true, PhysOuterListRef, true,
       true},
      {"attribute without option 5", false, skTrpSet, true, PhysOuterListRef, true, false},
      {"main socket", true, skMain, true, PhysOuterListRef, true, false},
      {"not from SELF", true, skTrpSet, false, PhysOuterListRef, true, false},
      {"to a single reference", true, skTrpSet, true, PhysSingleRef, true, false},
      {"to a plain list", true, skTrpSet, true, PhysOuterList, false, false},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TSweepDecl d;
    TAttr* attr = d.Attr("Запись");
    attr->SetOption(aoIsObjHEntry, tc.option5);
    TAttr* target = d.Attr("Список", tc.targetPhysic);
    if (tc.targetIsReference) target->X1 = SetLinkRelKind(0, rkChain);
    TAttr* other = d.Attr("Другой");
    TSocket* socket = TSweepDecl::Socket(attr, tc.kind, svOut);
    socket->GetA = tc.fromSelf ? d.Self() : other;
    socket->SetA = target;
    d.Sweep();
    EXPECT_EQ(tc.mark, socket->Cached.ListLink);
  }
}

// An attribute fed from another attribute whose own source is SELF, over a socket whose target
// feeds a sorting.
TEST(CachedPropsTest, SelfSourceMark) {
  struct TCase {
    const char* name;
    bool fromSelf;
    bool feedOption0;
    bool sameAttr;
    bool mark;
  } cases[] = {
      {"from SELF over a sorting feed", true, true, false, true},
      {"the feed is no sorting feed", true, false, false, false},
      {"source not from SELF", false, true, false, false},
      {"fed from itself", true, true, true, false},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TSweepDecl d;
    TAttr* attr = d.Attr("Итог");
    TAttr* mid = tc.sameAttr ? attr : d.Attr("Промежуточный");
    TAttr* feeder = d.Attr("Подача");
    TAttr* other = d.Attr("Другой");
    TSocket* feed = TSweepDecl::Socket(feeder, skTrpSet, svOut);
    feed->SetOption(0, tc.feedOption0);
    TSocket* selfOut = TSweepDecl::Socket(d.Self(), skMain, svOut);
    selfOut->SetS = feed;
    TSocket* source = TSweepDecl::Socket(mid, skMain, svOut);
    source->GetA = tc.fromSelf ? d.Self() : other;
    source->GetS = selfOut;
    TSocket* in = TSweepDecl::Socket(attr, skMain, svIn);
    in->GetA = mid;
    in->GetS = source;
    d.Sweep();
    EXPECT_EQ(tc.mark, attr->Cached.SelfSource);
  }
}

// The system classes are cached by GUID; a missing class leaves its attributes unset, and the
// local variables come only together with the user's link to them.
TEST(CachedPropsTest, SystemClassesAreCachedByGUID) {
  TSweepDecl d;
  TType* user = test::AddUserClass(*d.decl, std::string(UserClassName));
  user->GUID = UserClassGUID;
  TAttr* login = d.Attr("Login", PhysSingle, user);
  login->GUID = LoginAttrGUID;
  TAttr* link = d.Attr(std::string(UserVarsLinkName), PhysSingleRef, user);
  link->GUID = UserVarsLinkGUID;
  TType* super = d.decl->TypeByIDT(30);
  TAttr* trash = d.Attr("Корзина", PhysOuterListRef, super);
  trash->GUID = TrashAttrGUID;
  TAttr* extra = d.Attr("Ещё", PhysSingle, super);
  extra->GUID = FurtherSuperclassAttrGUID;
  const TFurtherSystemClassRow& row = FurtherSystemClassRows()[4];
  TType* further = test::AddUserClass(*d.decl, "Дополнительный");
  further->GUID = row.GUID;
  TAttr* third = d.Attr("Третий", PhysSingle, further);
  third->GUID = row.AttrGUIDs[2];
  // An attribute that carries a further class's attribute GUID on another class is not taken.
  TAttr* stray = d.Attr("Чужой", PhysSingle, user);
  stray->GUID = FurtherSystemClassRows()[0].AttrGUIDs[0];

  d.Sweep();
  ASSERT_TRUE(d.decl->SystemClasses);
  const TSystemClasses& cached = *d.decl->SystemClasses;
  EXPECT_EQ(user, cached.UserClass);
  EXPECT_EQ(login, cached.Login);
  EXPECT_EQ(nullptr, cached.Password);
  EXPECT_EQ(trash, cached.Trash);
  EXPECT_EQ(extra, cached.FurtherSuperclassAttr);
  EXPECT_EQ(further, cached.FurtherClasses[4].Class);
  EXPECT_EQ(third, cached.FurtherClasses[4].Attrs[2]);
  EXPECT_EQ(nullptr, cached.FurtherClasses[4].Attrs[0]);
  EXPECT_EQ(nullptr, cached.FurtherClasses[0].Class);
  EXPECT_EQ(nullptr, cached.FurtherClasses[0].Attrs[0]);
  // The link without the local-variables class counts as absent.
  EXPECT_EQ(nullptr, cached.UserVarsLink);
  EXPECT_EQ(nullptr, cached.LocalVarsClass);

  TType* localVars = test::AddUserClass(*d.decl, std::string(LocalVarsClassName));
  localVars->GUID = LocalVarsClassGUID;
  d.Sweep();
  EXPECT_EQ(link, d.decl->SystemClasses->UserVarsLink);
  EXPECT_EQ(localVars, d.decl->SystemClasses->LocalVarsClass);
}

// The chain-end mark of a socket that is neither main nor constant: whether it is the socket
// just before its main socket's second chain link. A socket without a target is only logged and
// keeps the mark false.
TEST(CachedPropsTest, ChainEndMark) {
  struct TCase {
    const char* name;
    bool target;     // the parameter socket feeds the main socket
    bool linksBack;  // the main socket's second chain link names the parameter socket
    bool mark;
  } cases[] = {
      {"just before the main socket's chain link", true, true, true},
      {"the chain link names another socket", true, false, false},
      {"no target at all", false, true, false},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TSweepDecl d;
    TAttr* param = d.Attr("Параметр");
    TAttr* total = d.Attr("Итог");
    TAttr* other = d.Attr("Другой");
    TSocket* p = TSweepDecl::Socket(param, skParam, svOut);
    TSocket* elsewhere = TSweepDecl::Socket(other, skParam, svOut);
    TSocket* main = TSweepDecl::Socket(total, skMain, svIn);
    elsewhere->SetA = total;
    elsewhere->SetS = main;
    if (tc.target) {
      p->SetA = total;
      p->SetS = main;
    }
    main->SetCtxA = tc.linksBack ? param : other;
    main->SetCtxS = tc.linksBack ? p : elsewhere;
    d.Sweep();
    EXPECT_EQ(tc.mark, p->Cached.ChainEnd);
    EXPECT_FALSE(main->Cached.ChainEnd);
  }
}


// What the sweep repairs or cannot decide goes to the constructor's log channel; nothing waits
// for a user.
class CachedPropsLogTest : public test::MetaLogTest {};

TEST_F(CachedPropsLogTest, RepairsAndMissingSocketsAreLogged) {
  auto decl = test::NewUserDeclaration();
  TType* base = test::AddUserClass(*decl, "Base");
  TAttr* attr = test::AddBaseAttr(*base, "Сумма");
  attr->Store = 1;
  TSocket* removed = test::AddBaseSocket(*attr);
  removed->Removed = true;
  TSocket* socket = test::AddBaseSocket(*attr);
  socket->Kind = skParam;  // a parameter socket that feeds nothing
  socket->GetCtxA = attr;
  socket->GetCtxS = removed;

  RecalcDeclarationCache(decl.get());

  const std::vector<std::string> lines = Lines("omMetaConstructor");
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "ClearDeletedRefs! 1"));
  EXPECT_NE(lines.end(),
            std::find(lines.begin(), lines.end(), "Ошибка в метаданных - нет сокета"));
  EXPECT_EQ(nullptr, socket->GetCtxS);
}

}  // namespace
}  // namespace kr
