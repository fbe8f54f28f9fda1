// The built-in editable-entity services at work in a structure upgrade, and the back connections
// of a grouping with auto-creation, over a keeper that keeps the real declaration record.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/entities/entity_services.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/relations.h"
#include "metadata/entities/source_connections.h"
#include "metadata/entities/virtual_meta_funcs.h"
#include "relation_ops_test_support.h"
#include "keyed_registry_fake.h"
#include "struct_alteration_hook_fake.h"
#include "support/text_print.h"
#include "upgrade_fixture.h"

namespace kr {
namespace {

using test::AddAttr;
using test::AddClass;
using test::NewStandardDeclaration;
using test::TUpgradeRig;
using test::VersionZeroDeclaration;

// The live incoming sockets of an attribute that feed the parameter (kind 2).
std::vector<TSocket*> ParamSockets(TAttr* attr, std::int32_t paramNo) {
  std::vector<TSocket*> result;
  for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
    TSocket* socket = attr->Sockets->SocketByIDS(ids);
    if (socket && !socket->Deleted && socket->IsIn() && socket->FuncKind == fkCalc &&
        socket->ParamNo == paramNo)
      result.push_back(socket);
  }
  return result;
}

std::unique_ptr<TSocketAddr> AddrOfSocket(TType* type, TAttr* attr, const TSocket* socket) {
  for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids)
    if (attr->Sockets->SocketByIDS(ids) == socket)
      return std::make_unique<TSocketAddr>(type->IDT, attr->IDA, ids);
  return nullptr;
}

std::unique_ptr<TConnection> NewConnection(TMetaConstructor* c, std::int32_t idt, std::int32_t ida,
                                           std::int32_t paramNo, std::uint8_t activity,
                                           std::unique_ptr<TMetaRoute> route) {
  auto connection = std::make_unique<TConnection>(c, false, nullptr);
  connection->SetElemAddr(std::make_unique<TElemAddr>(idt, ida, 0));
  connection->FuncKind = fkCalc;
  connection->ParamNo = paramNo;
  connection->Activity = activity;
  connection->SetRoute(std::move(route));
  return connection;
}

// --- Structure upgrade through the entities --------------------------------------------------

// The version-0 declaration with what an older program wrote through its entities:
//   Склад.Сумма (34.5) summed from the goods' prices along Склад.Товары склада, written active
//   while the attribute was stored; it became dynamic later;
//   a grouping of the old form on Товар.Склад товара (33.6) over the list Товар.Склады (33.7):
//   its main socket (parameter 5), its context on a socket of its own (parameter 7, the price)
//   and its back flag False as a constant (parameter 6), each in a conglomerate of its own.
TEST(EntityServicesUpgradeTest, VersionZeroIsUpgradedThroughTheEntities) {
  ASSERT_EQ(nullptr, MetaEntityServices());
  auto fixture = VersionZeroDeclaration();
  TType* store = fixture->TypeByIDT(34);
  AddAttr(*store, "Сумма", fixture->TypeByIDT(15), PhysSingle, 0);       // 34.5
  AddAttr(*fixture->TypeByIDT(33), "Склады", store, PhysOuterListRef, 0);  // 33.7
  TUpgradeRig rig(*fixture);
  TMetaConstructor* c = rig.constructor.get();

  c->BeginAlteration();
  auto sumRoute = std::make_unique<TMetaRoute>(4, 0, 0, 0);
  sumRoute->Path->AddStep(4, 0, 0, 0, 0, 0, 0);
  auto sum = NewConnection(c, 34, 5, 1, 0, TMetaRoute::Clone(sumRoute.get()));
  sum->Save();
  ASSERT_EQ(0, sum->Activity);
  ASSERT_TRUE(sum->Socket()->GetS->GetS->HasOption(2));  // the final socket carries activity
  const TSocketAddr sumAddr(sum->StartSocket->IDT, sum->StartSocket->IDA, sum->StartSocket->IDS);
  auto groupRoute = std::make_unique<TMetaRoute>(7, 0, 0, 0);
  NewConnection(c, 33, 6, 5, 1, TMetaRoute::Clone(groupRoute.get()))->Save();
  auto contextRoute = std::make_unique<TMetaRoute>(4, 0, 0, 0);
  NewConnection(c, 33, 6, 7, 1, TMetaRoute::Clone(contextRoute.get()))->Save();
  edit::TSourceFunc backFlag(c, false, nullptr);
  backFlag.SetElemAddr(std::make_unique<TElemAddr>(33, 6, 0));
  backFlag.FuncKind = fkCalc;
  backFlag.ParamNo = 6;
  backFlag.FuncProps->Key = std::string(kKeySourceFuncAtomConst);
  backFlag.FuncProps->SetParam(1, "False");
  backFlag.Save();
  rig.Decl().TypeByIDT(34)->Attrs->AttrByIDA(5)->Store = 1;
  c->EndAlteration(true);
  ASSERT_EQ(0, rig.keeper->StoredCopy()->StructureVersion);

  c->UpgradeStructure();
  EXPECT_EQ(16, rig.keeper->StoredCopy()->StructureVersion);

  // Read back from the stored record through the entities.
  c->ReloadFromKeeper(false);
  c->BeginAlteration();
  TConnection loaded(c, true, TSocketAddr::Copy(sumAddr));
  EXPECT_EQ(2, loaded.Activity);  // the dynamic attribute's source is no longer active
  EXPECT_TRUE(TMetaRoute::SameRoute(sumRoute.get(), loaded.Route.get(), false));
  EXPECT_FALSE(loaded.Socket()->GetS->GetS->HasOption(2));

  TType* goods = rig.Decl().TypeByIDT(33);
  TAttr* target = goods->Attrs->AttrByIDA(6);
  std::vector<TSocket*> mains = ParamSockets(target, 5);
  ASSERT_EQ(1u, mains.size());
  TGrouping grouping(c, true, AddrOfSocket(goods, target, mains[0]));
  EXPECT_TRUE(TMetaRoute::SameRoute(groupRoute.get(), grouping.Route.get(), false));
  EXPECT_TRUE(TMetaRoute::SameRoute(contextRoute.get(), grouping.ContextRoute.get(), false));
  EXPECT_TRUE(grouping.BackIsConstant);
  EXPECT_FALSE(grouping.BackConstant);
  EXPECT_FALSE(grouping.ConstTrueParam9);
  // The context now hangs on the main socket; the old parameter-6 and parameter-7 sockets went
  // with the old form, so no parameter is fed twice.
  EXPECT_EQ(0u, ParamSockets(target, 7).size());
  ASSERT_EQ(1u, ParamSockets(target, 6).size());
  EXPECT_EQ(mains[0]->CID, ParamSockets(target, 6)[0]->CID);
  c->EndAlteration(false);
}

// --- Groupings with auto-creation ------------------------------------------------------------

using test::TKeyedFunc;
using test::TKeyedRegistry;

// The plain marks, keeping what the cache sweep hands each calculating functional as the
// grouping of a direct reference functional.
class TPlainDecls : public test::TPlainMarks {
 public:
  void SetDirectGrouping(TFunctional& calc, const TDirectGrouping& grouping) const override {
    Groupings[&calc] = grouping;
  }
  mutable std::map<const TFunctional*, TDirectGrouping> Groupings;
};

// Document lines (L, 32) grouped into group objects (G, 34) kept by their document (D, 33):
//   L.Код (4) the key value on the line's side, G.Ключ (4) the group's key;
//   L.doc -> D with D.lines, L.group -> G with G.lines, G.doc -> D with D.groups (relations);
//   D.groups sorted by G.Ключ (the key sorting) and by G.doc (the reference sorting).
// The grouping feeds L.group from D.groups (or a sorting of it) along L.doc.
class GroupingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installed_.emplace(test::WithMetadata([this](TMetadataServices& metadata) {
      metadata.Registry = &registry;
      metadata.SetFunctionalDecls(&decls);
    }));
    auto decl = NewStandardDeclaration(16);
    TType* number = decl->TypeByIDT(15);
    AddAttr(*AddClass(*decl, "Строка"), "Код", number);
    AddClass(*decl, "Документ");
    AddAttr(*AddClass(*decl, "Группа"), "Ключ", number);
    rig = std::make_unique<TUpgradeRig>(*decl, /*idvLock=*/true);
    C()->BeginAlteration();
    Relation(32, 33, lineDoc, docLines);
    Relation(32, 34, lineGroup, groupLines);
    Relation(34, 33, groupDoc, docGroups);
    keySorting = Sorting(std::make_unique<TMetaRoute>(4, 0, 0, 0));
    refSorting = Sorting(std::make_unique<TMetaRoute>(groupDoc, 0, 0, 0));
    C()->EndAlteration(true);
  }
  void TearDown() override {
    rig.reset();
    installed_.reset();
  }

  TMetaConstructor* C() { return rig->constructor.get(); }
  TDeclaration& Decl() { return rig->Decl(); }
  TType* Type(std::int32_t idt) { return Decl().TypeByIDT(idt); }
  TAttr* Attr(std::int32_t idt, std::int32_t ida) { return Type(idt)->Attrs->AttrByIDA(ida); }

  void Relation(std::int32_t own, std::int32_t other, std::int32_t& ownIDA,
                std::int32_t& otherIDA) {
    TRelation relation(C(), false, nullptr);
    relation.SetOwnClass(TTypeAddr::CreateForIDT(own));
    relation.SetOtherClass(TTypeAddr::CreateForIDT(other));
    relation.Kind = rkSingle;
    relation.Save();
    ownIDA = relation.GetAttr()->IDA;
    otherIDA = relation.GetOppositeAttr()->IDA;
  }
  std::int32_t Sorting(std::unique_ptr<TMetaRoute> key) {
    auto sorting = TSorting::CreateNew(C(), std::make_unique<TAttrAddr>(33, docGroups));
    sorting->KeyRoute = std::move(key);
    sorting->Save();
    return sorting->SortingAddr->IDA;
  }

  // L.doc -> the group list.
  std::unique_ptr<TMetaRoute> GroupRoute(std::int32_t groupIDA) {
    auto route = std::make_unique<TMetaRoute>(groupIDA, 0, 0, 0);
    route->Path->AddStep(lineDoc, 0, 0, 0, 0, 0, 0);
    return route;
  }
  std::unique_ptr<TGrouping> NewGrouping(std::int32_t groupIDA) {
    auto grouping = std::make_unique<TGrouping>(C(), false, nullptr);
    grouping->SetElemAddr(std::make_unique<TElemAddr>(32, lineGroup, 0));
    grouping->FuncKind = fkCalc;
    grouping->Route = GroupRoute(groupIDA);
    grouping->ContextRoute = std::make_unique<TMetaRoute>(4, 0, 0, 0);  // L.Код
    return grouping;
  }
  // The back route from a group object: to the lines that refer to it, then to what it reads.
  std::unique_ptr<TMetaRoute> BackRouteTo(std::int32_t lastIDA) {
    auto route = std::make_unique<TMetaRoute>(lastIDA, 0, 0, 0);
    route->Path->AddStep(groupLines, 0, 0, 0, 0, 0, 0);
    return route;
  }
  // The one connection that feeds the parameter; nil when there is none or more than one.
  std::unique_ptr<TConnection> LoadSource(std::int32_t idt, std::int32_t ida,
                                          std::int32_t paramNo) {
    std::vector<TSocket*> sockets = ParamSockets(Attr(idt, ida), paramNo);
    if (sockets.size() != 1) return nullptr;
    return std::make_unique<TConnection>(C(), true,
                                         AddrOfSocket(Type(idt), Attr(idt, ida), sockets[0]));
  }

  TKeyedRegistry registry;
  TPlainDecls decls;
  std::optional<plat::TScopedEngineServices> installed_;
  std::unique_ptr<TUpgradeRig> rig;
  std::int32_t lineDoc = 0, docLines = 0, lineGroup = 0, groupLines = 0, groupDoc = 0,
               docGroups = 0, keySorting = 0, refSorting = 0;
};

TEST_F(GroupingTest, BackConnectionsFillTheGroupObjectAndAreReadBack) {
  C()->BeginAlteration();
  auto grouping = NewGrouping(keySorting);
  grouping->Save();
  const TSocketAddr start(grouping->StartSocket->IDT, grouping->StartSocket->IDA,
                          grouping->StartSocket->IDS);
  C()->EndAlteration(true);

  C()->ReloadFromKeeper(false);
  C()->BeginAlteration();
  TGrouping loaded(C(), true, TSocketAddr::Copy(start));
  EXPECT_TRUE(TMetaRoute::SameRoute(GroupRoute(keySorting).get(), loaded.Route.get(), false));
  ASSERT_NE(nullptr, loaded.ContextRoute);
  EXPECT_EQ(4, loaded.ContextRoute->Last->IDA);
  EXPECT_TRUE(loaded.BackIsConstant);
  EXPECT_TRUE(loaded.BackConstant);
  const std::int32_t cid = loaded.Socket()->CID;

  // The group object's document, from the document of a line that refers to it.
  std::unique_ptr<TConnection> link = LoadSource(34, groupDoc, 3);
  ASSERT_NE(nullptr, link);
  EXPECT_TRUE(TMetaRoute::SameRoute(BackRouteTo(lineDoc).get(), link->Route.get(), false));
  EXPECT_FALSE(link->Socket()->HasOption(0));
  EXPECT_EQ(cid, link->Socket()->CID);
  // Its key, from the code of such a line; the key attribute reads it back.
  EXPECT_TEXT_EQ("TInFunc_AtomBack", FunctionalKey(Attr(34, 4)->CalcFunc.get()));
  std::unique_ptr<TConnection> key = LoadSource(34, 4, 1);
  ASSERT_NE(nullptr, key);
  EXPECT_TRUE(TMetaRoute::SameRoute(BackRouteTo(4).get(), key->Route.get(), false));
  EXPECT_EQ(cid, key->Socket()->CID);

  // Deleting the grouping deletes its back connections with it; a second delete is refused.
  loaded.Delete();
  EXPECT_TRUE(ParamSockets(Attr(34, groupDoc), 3).empty());
  EXPECT_TRUE(ParamSockets(Attr(34, 4), 1).empty());
  EXPECT_THROW_MSG(loaded.Delete(), EKRException, "сокет не найден");
  EXPECT_THROW_MSG(link->Delete(), EKRException, "сокет не найден");
  C()->EndAlteration(false);
}

// The sweep finds the grouping on the line's group attribute: the holder (the document) is read
// through the line's document link, and the group list it ends at gives the group objects' type.
// Without the grouping the functional is handed the empty one.
TEST_F(GroupingTest, TheCacheSweepHandsTheGroupingToTheDirectFunctional) {
  C()->BeginAlteration();
  NewGrouping(refSorting)->Save();
  C()->EndAlteration(true);
  TFunctional* calc = Attr(32, lineGroup)->CalcFunc.get();
  ASSERT_NE(nullptr, calc);
  ASSERT_EQ(1u, decls.Groupings.count(calc));
  TDirectGrouping expected;
  expected.ListAttr = lineDoc;
  expected.GroupingAttr = refSorting;
  EXPECT_EQ(expected, decls.Groupings[calc]);
  // The document link is not an array: the holder is read at the element the route names.
  EXPECT_FALSE(decls.Groupings[calc].PerElement);

  C()->BeginAlteration();
  std::vector<TSocket*> mains = ParamSockets(Attr(32, lineGroup), 5);
  ASSERT_EQ(1u, mains.size());
  TGrouping(C(), true, AddrOfSocket(Type(32), Attr(32, lineGroup), mains[0])).Delete();
  C()->EndAlteration(true);
  calc = Attr(32, lineGroup)->CalcFunc.get();
  ASSERT_NE(nullptr, calc);
  EXPECT_EQ(TDirectGrouping{}, decls.Groupings[calc]);
}

TEST_F(GroupingTest, KeyedByTheGroupsOwnLinkOnlyTheLinkIsFilled) {
  C()->BeginAlteration();
  NewGrouping(refSorting)->Save();
  std::unique_ptr<TConnection> link = LoadSource(34, groupDoc, 3);
  ASSERT_NE(nullptr, link);
  EXPECT_TRUE(link->Socket()->HasOption(0));  // the whole value
  ASSERT_NE(nullptr, link->Route);
  EXPECT_EQ(1, link->Route->Last->ArrayFlag);
  EXPECT_EQ(lineDoc, link->Route->Last->IDA);
  EXPECT_EQ(nullptr, Attr(34, 4)->CalcFunc);
  EXPECT_TRUE(ParamSockets(Attr(34, 4), 1).empty());
  C()->EndAlteration(false);
}

TEST_F(GroupingTest, BackConnectionsThatCannotBeBuiltAreRefused) {
  struct TCase {
    const char* Name;
    std::function<void()> Prepare;
    const char* Error;
  };
  const TCase cases[] = {
      {"the route has only embedding steps",
       [this] {
         TAttr* step = Attr(32, lineDoc);
         step->X1 = SetLinkRelKind(step->X1, rkEmbedding);
       },
       "источник значения для Back соединения не найден"},
      {"the target has no opposite end to come back by",
       [this] { Attr(32, lineGroup)->X1 = 0; }, "Оппозитный атрибут не получен"},
      {"the key is computed", [this] { C()->SetAttrFunc(34, 4, fkCalc, "TInFunc_NumAdditive"); },
       "Группировка с автосозданием не может быть построена: целевой ключ - вычисляемый "
       "атрибут. Варианты: снимите функционал / постройте группировку без автосоздания / "
       "измените схему метаданных"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    C()->BeginAlteration();
    c.Prepare();
    EXPECT_THROW_MSG(NewGrouping(keySorting)->Save(), EKRException, c.Error);
    C()->EndAlteration(false);
  }
}

TEST_F(GroupingTest, AConstantBackValueDecidesParameterSixAndTheBackConnections) {
  struct TCase {
    const char* Name;
    bool BackConstant;
    std::size_t ParamSix;  // stored sources of parameter 6
    bool BackBuilt;
  };
  const TCase cases[] = {
      {"constant True: nothing stored, back connections built", true, 0, true},
      {"constant False: stored, no back connections", false, 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    C()->BeginAlteration();
    auto grouping = NewGrouping(keySorting);
    grouping->BackIsConstant = true;
    grouping->BackConstant = c.BackConstant;
    grouping->Save();
    std::vector<TSocket*> six = ParamSockets(Attr(32, lineGroup), 6);
    ASSERT_EQ(c.ParamSix, six.size());
    if (!six.empty()) {
      EXPECT_EQ(skConstant, six[0]->Kind);
    }
    EXPECT_EQ(c.BackBuilt, !ParamSockets(Attr(34, groupDoc), 3).empty());
    EXPECT_EQ(c.BackBuilt, !ParamSockets(Attr(34, 4), 1).empty());
    C()->EndAlteration(false);
  }
}

}  // namespace
}  // namespace kr
