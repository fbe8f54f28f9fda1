#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/prop_records.h"
#include "metadata/constructor/standard_types.h"
#include "platform/exception.h"
#include "metadata_services_scope.h"
#include "relation_ops_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddAttr;
using test::AddClass;
using test::AddSocket;
using test::LinkSource;
using test::LinkTarget;
using test::MakeRelationEnd;
using test::NewStandardDeclaration;
using test::TFakeServices;

// A constructor that alters the declaration it is given (no keeper).
struct TRelationRig {
  explicit TRelationRig(std::unique_ptr<TDeclaration> declaration)
      : constructor(std::make_unique<TMetaConstructor>(true, false)) {
    constructor->SetMetaObject(declaration.release(), true);
  }
  TDeclaration& Decl() { return *constructor->GetDeclaration(); }
  TType* Type(std::int32_t idt) { return Decl().TypeByIDT(idt); }
  std::unique_ptr<TMetaConstructor> constructor;
};

TAttr* Self(TType* type) { return type->Attrs->AttrByIDA(IDA_SELF); }

// A relation end written from its own side (direction 0) is carried by a transport socket that
// reads SELF and names the other end as its target.
TSocket* AddOwnSideSocket(TType* type, TAttr& end, TAttr* other) {
  TSocket* socket = AddSocket(end, skTrpGet, svOut);
  LinkSource(*socket, Self(type), nullptr);
  LinkTarget(*socket, other, nullptr);
  return socket;
}

// T (32) with the base list L (IDA 4) and its sorting S (IDA 5); K (33) with the other end F
// (IDA 4) of L; T2 (34) derives from T.
std::unique_ptr<TDeclaration> SortingDeclaration() {
  auto decl = NewStandardDeclaration(16);
  TType* t = AddClass(*decl, "T");
  TType* k = AddClass(*decl, "K");
  TAttr* list = AddAttr(*t, "L", k, PhysOuterListRef);
  TAttr* sorting = AddAttr(*t, "S", k, PhysOuterListRef);
  TAttr* back = AddAttr(*k, "F", t, PhysSingleRef);
  MakeRelationEnd(*list, rkSingle, 0);
  MakeRelationEnd(*sorting, rkSingle, 0, lrSorting);
  MakeRelationEnd(*back, rkSingle, 0);
  AddOwnSideSocket(t, *list, back);
  AddOwnSideSocket(k, *back, list);
  AddOwnSideSocket(t, *sorting, back);
  AddClass(*decl, "T2", t);
  return decl;
}

TEST(RelationOpsTest, DescriptorAccessorsReadTheirBytes) {
  TAttr attr;
  MakeRelationEnd(attr, rkChain, 1);
  attr.X1 = SetLinkMultiplicity(attr.X1, 7);
  attr.Physic = PhysOuterListRef;
  EXPECT_TRUE(TMetaConstructor::IsReferenceAttr(&attr));
  EXPECT_TRUE(TMetaConstructor::IsRelationAttr(&attr));
  EXPECT_FALSE(TMetaConstructor::IsSortingAttr(&attr));
  EXPECT_TRUE(TMetaConstructor::IsSortingBase(&attr));
  EXPECT_EQ(7, TMetaConstructor::RelationMultiplicity(&attr));
  EXPECT_EQ(rkChain, TMetaConstructor::RelationKind(&attr));
  EXPECT_EQ(1, TMetaConstructor::RelationDirection(&attr));
  EXPECT_EQ(lrRelationEnd, TMetaConstructor::RelationRole(&attr));
  attr.Physic = PhysSingleRef;
  EXPECT_FALSE(TMetaConstructor::IsSortingBase(&attr));
  EXPECT_FALSE(TMetaConstructor::IsReferenceAttr(nullptr));
}

TEST(RelationOpsTest, NonReferenceAttributeHasNoOppositeEnd) {
  TRelationRig rig(NewStandardDeclaration(16));
  TType* type = AddClass(rig.Decl(), "A");
  AddAttr(*type, "Имя", rig.Type(10));
  EXPECT_THROW_MSG(rig.constructor->OppositeIDA(type, 4), plat::Exception,
                   "атрибут не является ссылочным");
  EXPECT_THROW_MSG(rig.constructor->RelationSocket(type, 4), plat::Exception,
                   "атрибут не является ссылочным");
}

TEST(RelationOpsTest, OppositeEndsOfBothDirections) {
  TRelationRig rig(NewStandardDeclaration(16));
  TType* a = AddClass(rig.Decl(), "A");
  TType* k = AddClass(rig.Decl(), "K");
  TAttr* own = AddAttr(*a, "Ссылка", k, PhysSingleRef);
  TAttr* other = AddAttr(*k, "Список", a, PhysOuterListRef);
  MakeRelationEnd(*own, rkSingle, 0);
  MakeRelationEnd(*other, rkSingle, 1);
  AddOwnSideSocket(a, *own, other);
  // The other side's connection: target <- get socket on the end <- final socket on SELF of A,
  // whose target link names the own end.
  TSocket* final = AddSocket(*other, skMain, svOut);
  LinkSource(*final, Self(a), nullptr);
  LinkTarget(*final, own, nullptr);
  TSocket* get = AddSocket(*other, skTrpGet, svOut);
  LinkSource(*get, Self(a), final);
  TSocket* target = AddSocket(*other, skMain, svIn);
  LinkSource(*target, other, get);

  EXPECT_EQ(target, rig.constructor->RelationSocket(k, 4));
  EXPECT_EQ(4, rig.constructor->OppositeIDA(a, 4));
  EXPECT_EQ(4, rig.constructor->OppositeIDAByIDT(k->IDT, 4));
  EXPECT_EQ(4, rig.constructor->OppositeIDAOfAddr(TAttrAddr(k->IDT, 4)));
  TType* oppositeType = nullptr;
  EXPECT_EQ(other, rig.constructor->OppositeAttr(a, 4, &oppositeType));
  EXPECT_EQ(k, oppositeType);
  EXPECT_EQ(own, rig.constructor->OppositeAttrOfAddr(TAttrAddr(k->IDT, 4)));

  // Without a relation socket there is no opposite end.
  TAttr* loose = AddAttr(*a, "Без пары", k, PhysSingleRef);
  MakeRelationEnd(*loose, rkSingle, 0);
  EXPECT_EQ(0, rig.constructor->OppositeIDA(a, 5));
  EXPECT_THROW_MSG(rig.constructor->OppositeAttr(a, 5), plat::Exception,
                   "Оппозитный атрибут не получен");
}

TEST(RelationOpsTest, BaseCandidateSocketCarriesTheRelation) {
  struct TCase {
    bool Inherited, Base;
    int Expected;  // 0 none, 1 the inherited candidate, 2 the base one
  };
  for (const TCase& c : {TCase{true, true, 2}, TCase{true, false, 1}, TCase{false, false, 0}}) {
    TRelationRig rig(NewStandardDeclaration(16));
    TType* b = AddClass(rig.Decl(), "B");
    TType* k = AddClass(rig.Decl(), "K");
    TAttr* other = AddAttr(*k, "Обратно", b, PhysOuterListRef);
    MakeRelationEnd(*other, rkSingle, 1);
    TAttr* end = AddAttr(*b, "Ссылка", k, PhysSingleRef);
    MakeRelationEnd(*end, rkSingle, 0);
    TSocket* inherited = c.Inherited ? AddOwnSideSocket(b, *end, other) : AddSocket(*end, skMain, svOut);
    TType* a = AddClass(rig.Decl(), "A", b);
    // A redefines the end: its socket 1 is B's, socket 2 its own.
    auto* own = new TAttr();
    own->Name = end->Name;
    own->AType = k;
    own->X1 = end->X1;
    own->Physic = end->Physic;
    a->Attrs->SetAttr(4, own);
    a->Attrs->SetState(4, amrsRedefined);
    own->Sockets->AddSlot(srsInherited, inherited);
    TSocket* base = c.Base ? AddOwnSideSocket(a, *own, other) : AddSocket(*own, skMain, svOut);
    TSocket* expected = c.Expected == 2 ? base : (c.Expected == 1 ? inherited : nullptr);
    EXPECT_EQ(expected, rig.constructor->RelationSocket(a, 4)) << c.Expected;
  }
}

TEST(RelationOpsTest, SortingsFindTheirBaseList) {
  TRelationRig rig(SortingDeclaration());
  TType* t = rig.Type(32);
  EXPECT_EQ(t->Attrs->AttrByIDA(4), rig.constructor->BaseOfSorting(t, 5));
  EXPECT_EQ(std::vector<std::int32_t>{5}, rig.constructor->ListSortings(t, 4));
  EXPECT_THROW_MSG(rig.constructor->ListSortings(t, 5), plat::Exception,
                   "атрибут не является базовым для сортировок");
  EXPECT_EQ(nullptr, rig.constructor->BaseOfSorting(t, IDA_SELF));
}

TEST(RelationOpsTest, SortingsTakeTheValueTypesOfTheirBase) {
  TRelationRig rig(SortingDeclaration());
  TType* t = rig.Type(32);
  TType* k = rig.Type(33);
  t->Attrs->AttrByIDA(4)->VTL_LEGAL.Add(k);
  t->Attrs->AttrByIDA(4)->VTL_TABOO.Add(rig.Type(34));
  rig.constructor->BeginAlteration();
  rig.constructor->SyncSortingValueTypes(t, 4);
  rig.constructor->EndAlteration(true);
  for (TType* type : {rig.Type(32), rig.Type(34)}) {
    TAttr* sorting = type->Attrs->AttrByIDA(5);
    ASSERT_EQ(1, sorting->VTL_LEGAL.Count());
    EXPECT_EQ(k, sorting->VTL_LEGAL.TypeAt(1));
    ASSERT_EQ(1, sorting->VTL_TABOO.Count());
    EXPECT_EQ(rig.Type(34), sorting->VTL_TABOO.TypeAt(1));
  }
}

TEST(RelationOpsTest, ValueTypeCompatibility) {
  auto decl = NewStandardDeclaration(16);
  TType* a = AddClass(*decl, "A");
  TType* b = AddClass(*decl, "B", a);
  TType* c = AddClass(*decl, "C");
  struct TCase {
    std::int32_t Target, Source;
    bool Expected;
  };
  const TCase cases[] = {
      {a->IDT, b->IDT, true},  // a class and its descendant, either way
      {b->IDT, a->IDT, true},  {a->IDT, c->IDT, false},
      {15, 16, true},          // numeric types count as one
      {15, 14, true},          {10, 15, false},
      {9, 10, true},           // the source inherits from the target
      {10, 9, false},
  };
  for (const TCase& t : cases)
    EXPECT_EQ(t.Expected, TMetaConstructor::IsValueTypeCompatible(decl->TypeByIDT(t.Target),
                                                                   decl->TypeByIDT(t.Source)))
        << t.Target << " <- " << t.Source;
}

// A (32) refers to K (33) through R (IDA 4); the transport-get socket on R reads Y (IDA 4) of K,
// whose final socket names the way-back socket on Z (IDA 5).
struct TRouteFixture {
  TRouteFixture() : rig(NewStandardDeclaration(16)) {
    a = AddClass(rig.Decl(), "A");
    k = AddClass(rig.Decl(), "K");
    TAttr* r = AddAttr(*a, "R", k, PhysSingleRef);
    MakeRelationEnd(*r, rkSingle, 0);
    AddAttr(*a, "X", rig.Type(15));
    TAttr* y = AddAttr(*k, "Y", rig.Type(15));
    TAttr* z = AddAttr(*k, "Z", a, PhysOuterListRef);
    back = AddSocket(*z, skTrpSet, svOut, 1);
    back->ValueType = a;
    final = AddSocket(*y, skMain, svOut, 2);
    final->SetOption(0, true);
    LinkTarget(*final, z, back);
    get = AddSocket(*r, skTrpGet, svOut);
    get->ValueType = k;
    get->SetOption(3, true);
    LinkSource(*get, y, final);
  }
  TRelationRig rig;
  TType* a;
  TType* k;
  TSocket* back;
  TSocket* final;
  TSocket* get;
};

TEST(RelationOpsTest, SocketRouteIsReadAlongTheTransportChain) {
  TRouteFixture f;
  std::unique_ptr<TMetaRoute> route = f.rig.constructor->BuildSocketRoute(32, 4, f.get->IDS);
  ASSERT_TRUE(route);
  ASSERT_EQ(1, route->Path->Count());
  const TInterimMetaRouteUnit* step = route->Path->Item(1);
  EXPECT_EQ(4, step->IDA);
  EXPECT_EQ(33, step->GetType);
  EXPECT_EQ(0, step->GetElement);
  EXPECT_EQ(0, step->SetType);  // the way back lies in the step's declared type
  EXPECT_EQ(1, step->SetElement);
  EXPECT_EQ(5, step->BackIDA);  // Z is not R's opposite end
  EXPECT_EQ(1, route->TransportCount);
  EXPECT_EQ(4, route->Last->IDA);
  EXPECT_EQ(2, route->Last->Element);
  EXPECT_EQ(1, route->Last->ArrayFlag);
  EXPECT_EQ(nullptr, f.rig.constructor->BuildSocketRoute(32, 4, 9));

  TAttr* end = nullptr;
  EXPECT_EQ(f.k, f.rig.constructor->RouteTargetType(f.a, route.get(), &end));
  EXPECT_EQ(f.k->Attrs->AttrByIDA(4), end);
  EXPECT_EQ(nullptr, f.rig.constructor->RouteTargetType(f.a, nullptr, &end));
  EXPECT_FALSE(f.rig.constructor->RouteBreaksAtNonRef(f.a, route.get()));
  route->Path->Item(1)->IDA = 5;  // X is no reference
  route->Path->Item(1)->GetType = 0;
  EXPECT_TRUE(f.rig.constructor->RouteBreaksAtNonRef(f.a, route.get()));
}

TEST(RelationOpsTest, RouteStepsStopAtTheSource) {
  TRouteFixture f;
  TRouteStepData step = f.rig.constructor->RouteStep(32, 4, f.get->IDS, 1);
  EXPECT_EQ(33, step.NextIDT);
  EXPECT_EQ(4, step.NextIDA);
  EXPECT_EQ(f.final->IDS, step.NextIDS);
  EXPECT_THROW_MSG(f.rig.constructor->RouteStep(32, 4, f.get->IDS, 2), plat::Exception,
                   "функция добралась до источника значения");
}

// A connection kept in memory.
class TTestConnection : public TEditableConnection {
 public:
  std::int32_t IDT = 0, IDA = 0, Param = 1;
  std::uint8_t Kind = 2, Active = 0;
  std::unique_ptr<TMetaRoute> Main;
  std::int32_t TargetIDT() const override { return IDT; }
  std::int32_t TargetIDA() const override { return IDA; }
  std::uint8_t FuncKind() const override { return Kind; }
  std::int32_t ParamNo() const override { return Param; }
  std::uint8_t Activity() const override { return Active; }
  void SetActivity(std::uint8_t activity) override { Active = activity; }
  TMetaRoute* Route() const override { return Main.get(); }
  std::string ParamName() const override { return {}; }
  void Save() override {}
};

TEST(RelationOpsTest, SourcesOfDynamicAttributesAndSourceFunctionalsBecomeInactiveOnce) {
  TRelationRig rig(NewStandardDeclaration(16));
  TType* type = AddClass(rig.Decl(), "A");
  AddAttr(*type, "Динамика", rig.Type(15), PhysSingle, 1);
  AddAttr(*type, "Значение", rig.Type(15), PhysSingle, 0);
  struct TCase {
    std::int32_t IDA;
    std::uint8_t Kind;
  };
  for (const TCase& c : {TCase{4, 2}, TCase{5, 4}}) {
    TTestConnection connection;
    connection.IDT = type->IDT;
    connection.IDA = c.IDA;
    connection.Kind = c.Kind;
    bool changed = false;
    rig.constructor->AutoCorrectActivity(connection, changed);
    EXPECT_TRUE(changed) << c.IDA;
    EXPECT_EQ(2, connection.Active);
    rig.constructor->AutoCorrectActivity(connection, changed);
    EXPECT_FALSE(changed) << c.IDA;
  }
}

TEST(RelationOpsTest, OneStepConnectionTakesItsTransportFlagFromTheRelation) {
  TFakeServices services;
  TRelationRig rig(SortingDeclaration());
  TType* t = rig.Type(32);
  TType* k = rig.Type(33);
  struct TCase {
    TType* Owner;
    std::int32_t StepIDA;
    std::int32_t TransportBefore;
    bool Changed;
    std::int32_t TransportAfter;
  };
  // From K through the single F whose other end is a list: values travel along that list.
  // From T through the list L: they do not.
  const TCase cases[] = {{k, 4, 0, true, 1}, {k, 4, 1, false, 1}, {t, 4, 1, true, 0}};
  for (const TCase& c : cases) {
    TAttr* fed = c.Owner->AttrByName("Сумма");
    if (!fed) {
      fed = AddAttr(*c.Owner, "Сумма", rig.Type(15));
      fed->SetCalcFunc(new TFuncPlaceholder(flkIncoming, "TInFunc_AnySimpleEqual"));
    }
    TTestConnection connection;
    connection.IDT = c.Owner->IDT;
    connection.IDA = fed->IDA;
    connection.Main = std::make_unique<TMetaRoute>(IDA_SELF, 0, 0, 0);
    connection.Main->Path->AddStep(c.StepIDA, 0, 0, 0, 0, 0, 0);
    connection.Main->TransportCount = c.TransportBefore;
    bool changed = false;
    rig.constructor->AutoCorrectActivity(connection, changed);
    EXPECT_EQ(c.Changed, changed) << c.Owner->Name << c.TransportBefore;
    EXPECT_EQ(c.TransportAfter, connection.Main->TransportCount);
    EXPECT_EQ(0, connection.Active);
  }
}

// Without the functional layer installed the rules take the base marks (nothing always active,
// no parameter active) instead of refusing: a metadata-only constructor can still write
// relations and connections.
TEST(RelationOpsTest, ActivityRulesRunWithoutTheFunctionalLayer) {
  ASSERT_FALSE(HasFunctionalDecls());
  TRelationRig rig(SortingDeclaration());
  TType* k = rig.Type(33);
  TAttr* fed = AddAttr(*k, "Сумма", rig.Type(15));
  fed->SetCalcFunc(new TFuncPlaceholder(flkIncoming, "TInFunc_AnySimpleEqual"));
  TTestConnection connection;
  connection.IDT = k->IDT;
  connection.IDA = fed->IDA;
  connection.Main = std::make_unique<TMetaRoute>(IDA_SELF, 0, 0, 0);
  connection.Main->Path->AddStep(4, 0, 0, 0, 0, 0, 0);
  bool changed = false;
  rig.constructor->AutoCorrectActivity(connection, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(1, connection.Main->TransportCount);
  EXPECT_EQ(0, connection.Active);
}

// A sorting whose relation is broken belongs to no base: the others are still found, and the
// value-type sync passes it over instead of failing.
TEST(RelationOpsTest, BrokenSortingIsPassedOver) {
  auto decl = SortingDeclaration();
  TType* t = decl->TypeByIDT(32);
  TAttr* broken = AddAttr(*t, "Сломанная", decl->TypeByIDT(33), PhysOuterListRef);  // 6
  MakeRelationEnd(*broken, rkSingle, 0, lrSorting);
  TRelationRig rig(std::move(decl));
  t = rig.Type(32);
  EXPECT_EQ(std::vector<std::int32_t>{5}, rig.constructor->ListSortings(t, 4));
  t->Attrs->AttrByIDA(4)->VTL_LEGAL.Add(rig.Type(33));
  rig.constructor->BeginAlteration();
  rig.constructor->SyncSortingValueTypes(t, 4);
  rig.constructor->EndAlteration(true);
  EXPECT_EQ(1, t->Attrs->AttrByIDA(5)->VTL_LEGAL.Count());
  EXPECT_EQ(0, t->Attrs->AttrByIDA(6)->VTL_LEGAL.Count());
}

// The other side's relation socket with a broken chain gives no opposite end instead of a crash.
TEST(RelationOpsTest, BrokenOtherSideChainGivesNoOpposite) {
  TRelationRig rig(NewStandardDeclaration(16));
  TType* a = AddClass(rig.Decl(), "A");
  TType* k = AddClass(rig.Decl(), "K");
  TAttr* other = AddAttr(*k, "Список", a, PhysOuterListRef);
  MakeRelationEnd(*other, rkSingle, 1);
  TSocket* get = AddSocket(*other, skTrpGet, svOut);
  LinkSource(*get, Self(a), get);  // its source names no final socket with a target
  get->GetS = AddSocket(*other, skMain, svOut);
  TSocket* target = AddSocket(*other, skMain, svIn);
  LinkSource(*target, other, get);
  EXPECT_EQ(target, rig.constructor->RelationSocket(k, 4));
  EXPECT_EQ(0, rig.constructor->OppositeIDA(k, 4));
}

// Two steps: the ways back are found from the final socket, the last step's first.
TEST(RelationOpsTest, TwoStepRouteTakesEachWayBackForItsStep) {
  TRouteFixture f;
  TType* m = AddClass(f.rig.Decl(), "M");                           // 34
  TAttr* q = AddAttr(*f.k, "Q", m, PhysSingleRef);                 // K.6
  TAttr* v = AddAttr(*m, "V", f.rig.Type(15));                     // M.4
  TAttr* w = AddAttr(*m, "W", f.k, PhysOuterListRef);              // M.5
  MakeRelationEnd(*q, rkSingle, 0);
  TSocket* back2 = AddSocket(*w, skTrpSet, svOut, 7);
  back2->ValueType = f.k;
  LinkTarget(*back2, f.k->Attrs->AttrByIDA(5), f.back);
  TSocket* final2 = AddSocket(*v, skMain, svOut, 0);
  LinkTarget(*final2, w, back2);
  TSocket* get2 = AddSocket(*q, skTrpGet, svOut);
  get2->ValueType = m;
  LinkSource(*get2, v, final2);
  // The first get socket now reads the second one.
  LinkSource(*f.get, q, get2);
  std::unique_ptr<TMetaRoute> route = f.rig.constructor->BuildSocketRoute(32, 4, f.get->IDS);
  ASSERT_TRUE(route);
  ASSERT_EQ(2, route->Path->Count());
  EXPECT_EQ(4, route->Path->Item(1)->IDA);
  EXPECT_EQ(1, route->Path->Item(1)->SetElement);
  EXPECT_EQ(6, route->Path->Item(2)->IDA);
  EXPECT_EQ(7, route->Path->Item(2)->SetElement);
  EXPECT_EQ(4, route->Last->IDA);
  TAttr* end = nullptr;
  EXPECT_EQ(m, f.rig.constructor->RouteTargetType(f.a, route.get(), &end));
  EXPECT_EQ(v, end);
}

// The way-back socket that carries the own end's relation reads SELF, the final socket of the
// other end's connection, both while the relation is being written and after the stored record
// is read back; it carries the relation then and after.
TEST(RelationOpsTest, RelationIsFoundWhileWrittenAndAfterTheRecordIsLoaded) {
  // Parameters that take any number of sources, so that the relation's connections fit.
  struct TListMarks : TFunctionalDecls {
    bool IsListParam(const TFunctional&, int) const override { return true; }
    bool IsAlwaysActive(const TFunctional&) const override { return false; }
    bool IsActiveParam(const TFunctional&, int) const override { return false; }
    std::int32_t OutFuncIndex(std::string_view) const override { return 0; }
  } marks;
  plat::TScopedEngineServices installed(test::WithFunctionalDecls(&marks));
  {
    std::unique_ptr<TDeclaration> decl = CreateStandardDeclaration(nullptr);
    test::TRecordKeeper keeper(*decl);
    TMetaConstructor constructor(true, false);
    constructor.SetKeeper(&keeper);
    constructor.ReloadFromKeeper(false);
    constructor.BeginAlteration();
    TType* a = constructor.CreateType("A", tkClass, 31);
    TType* k = constructor.CreateType("K", tkClass, 31);
    const std::int32_t idtA = a->IDT, idtK = k->IDT;
    TAttr* own =
        constructor.CreateRelationEnd(a, 0, 0, 0, 0, 1, 0, rkSingle, "Список", "Ссылка", k);
    ASSERT_NE(nullptr, own);
    const std::int32_t ida = own->IDA;
    TSocket* written = constructor.RelationSocket(a, ida);
    ASSERT_NE(nullptr, written);
    EXPECT_TRUE(written->IsTrpSet());
    ASSERT_NE(nullptr, written->GetA);
    EXPECT_EQ(3, written->GetA->IDA);
    ASSERT_NE(nullptr, written->GetS);
    EXPECT_EQ(written, written->GetS->SetS);
    const std::int32_t finalIDS = written->GetS->IDS;
    const std::int32_t other = constructor.OppositeIDA(a, ida);
    ASSERT_NE(0, other);
    EXPECT_EQ(ida, constructor.OppositeIDA(k, other));
    constructor.EndAlteration(true);

    constructor.ReloadFromKeeper(false);
    a = constructor.GetDeclaration()->TypeByIDT(idtA);
    TSocket* socket = constructor.RelationSocket(a, ida);
    ASSERT_NE(nullptr, socket);
    EXPECT_TRUE(socket->IsTrpSet());
    ASSERT_NE(nullptr, socket->GetA);
    EXPECT_EQ(3, socket->GetA->IDA);
    ASSERT_NE(nullptr, socket->GetS);
    EXPECT_EQ(finalIDS, socket->GetS->IDS);
    EXPECT_EQ(other, constructor.OppositeIDA(a, ida));
    EXPECT_EQ(ida, constructor.OppositeIDA(constructor.GetDeclaration()->TypeByIDT(idtK), other));
  }
}

// A damaged get chain ends the route with an error instead of a wrong route or a hang.
TEST(RelationOpsTest, DamagedGetChainRaisesNotNextGetStep) {
  struct TCase {
    bool Cycle;  // the get socket reads itself; otherwise a socket that is not there
  };
  for (const TCase& c : {TCase{true}, TCase{false}}) {
    TRouteFixture f;
    if (c.Cycle) {
      f.get->ValueType = f.a;
      LinkSource(*f.get, f.a->Attrs->AttrByIDA(4), f.get);
    } else {
      auto* missing = new TSocket();
      missing->IDS = 9;  // never placed in a slot
      f.get->GetS = missing;
      std::unique_ptr<TSocket> owner(missing);
      EXPECT_THROW_MSG(f.rig.constructor->BuildSocketRoute(32, 4, f.get->IDS), plat::Exception,
                       "not NextGetStep");
      f.get->GetS = f.final;
      continue;
    }
    EXPECT_THROW_MSG(f.rig.constructor->BuildSocketRoute(32, 4, f.get->IDS), plat::Exception,
                     "not NextGetStep");
  }
}

}  // namespace
}  // namespace kr
