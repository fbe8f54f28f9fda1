// The functionals the constructor offers for new bindings, over a fake registry: which incoming
// declarations apply at a binding point, which outgoing ones apply to a physics and a type, and
// the parameter number of the direct functional's sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "decl_test_support.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/declaration.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/alteration/struct_alteration_hook.h"
#include "metadata_services_scope.h"
#include "metadata/model/value_physics.h"
#include "platform/list.h"
#include "support/text_print.h"

namespace kr {
namespace {

using TInInfo = TFuncCatalogue::TInFuncDeclInfo;
using TOutInfo = TFuncCatalogue::TOutFuncDeclInfo;

// A registry of declarations the test writes; installed for the life of the object.
class TListDecls : public TFunctionalDecls {
 public:
  std::vector<TInInfo> In;            // position n at n - 1
  std::set<std::int32_t> Applicable;  // incoming positions whose own test accepts the point
  std::vector<TOutInfo> Out;
  std::map<std::int32_t, std::string> InKeys;
  mutable std::vector<const TFuncPnt*> AskedPoints;

  std::int32_t InFuncDeclCount() const override { return static_cast<std::int32_t>(In.size()); }
  std::int32_t OutFuncDeclCount() const override { return static_cast<std::int32_t>(Out.size()); }
  TInInfo InFuncDeclInfo(std::int32_t index) const override { return In.at(index - 1); }
  TOutInfo OutFuncDeclInfo(std::int32_t index) const override { return Out.at(index - 1); }
  bool InFuncDeclApplicable(std::int32_t index, const TFuncPnt& point) const override {
    AskedPoints.push_back(&point);
    return Applicable.count(index) != 0;
  }
  std::string InFuncKey(std::int32_t index) const override {
    auto found = InKeys.find(index);
    return found == InKeys.end() ? std::string() : found->second;
  }

 private:
  plat::TScopedEngineServices FInstalled{test::WithFunctionalDecls(this)};
};

TInInfo InDecl(std::uint32_t shapes, bool limiting = false, bool hidden = false,
               std::uint32_t usage = 0) {
  TInInfo info;
  info.Known = true;
  info.Shapes = shapes;
  info.Limiting = limiting;
  info.Hidden = hidden;
  info.UsageFlags = usage;
  return info;
}

TOutInfo OutDecl(std::uint32_t shapes, std::int32_t sourceType) {
  TOutInfo info;
  info.Known = true;
  info.Shapes = shapes;
  info.SourceType = sourceType;
  return info;
}

// Shape flag sets: 172 single values simple or interval, 168 single simple, 156 lists, 188
// single or list, 104 array elements, 252 anything (array elements included).
class FuncListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::AddPlainTypes(decl, 31);
    // numbers (15) < numeric types (14) < atomic types (2) < root (1)
    decl.TypeByIDT(2)->Ancestors->Add(decl.TypeByIDT(1));
    decl.TypeByIDT(14)->Ancestors->Add(decl.TypeByIDT(2));
    decl.TypeByIDT(15)->Ancestors->Add(decl.TypeByIDT(14));
    decl.TypeByIDT(10)->Ancestors->Add(decl.TypeByIDT(2));
    owner = test::AddType(decl, "Товар");
    price = test::AddBaseAttr(*owner, "Цена", decl.TypeByIDT(15));
    point.Init(owner, price, fkCalc, 0);
  }

  TDeclaration decl;
  TType* owner = nullptr;
  TAttr* price = nullptr;
  TFuncPnt point;
  TMetaConstructor constructor;
};

TEST_F(FuncListsTest, IncomingOffersFollowTheDeclarationsInRegistryOrder) {
  TListDecls decls;
  decls.In = {
      InDecl(172),                          // 1 offered
      InDecl(172, false, true),             // 2 hidden
      InDecl(172, false, false, 1),         // 3 flagged 1
      InDecl(172, false, false, 4),         // 4 flagged 4
      InDecl(172, false, false, 2),         // 5 usage flag 2 does not keep it out
      TInInfo{},                            // 6 reserved position
      InDecl(172),                          // 7 its own test refuses the point
      InDecl(156),                          // 8 lists only
      InDecl(252),                          // 9 array elements too: never offered
      InDecl(168, true),                    // 10 limit
      InDecl(188, true, false, 4),          // 11 flagged limit
      InDecl(188),                          // 12 single or list
      InDecl(164),                          // 13 single intervals only
  };
  decls.Applicable = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13};

  struct Case {
    const char* name;
    std::uint8_t physics;
    std::vector<std::int32_t> calculating, limiting;
  } cases[] = {
      {"single simple", PhysSingle, {1, 5, 12}, {10}},
      {"single reference", PhysSingleRef, {1, 5, 12}, {10}},
      {"single interval", PhysInterval, {1, 5, 12, 13}, {}},
      {"array of single values", PhysArray, {1, 5, 12}, {10}},
      {"inner list", PhysInnerList, {8, 12}, {}},
      {"outer list of references", PhysOuterListRef, {8, 12}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    price->Physic = c.physics;
    EXPECT_EQ(c.calculating, constructor.ListInFuncs(point, false));
    EXPECT_EQ(c.limiting, constructor.ListInFuncs(point, true));
  }
  // The declaration's own test is asked with the very point the offer is for.
  ASSERT_FALSE(decls.AskedPoints.empty());
  for (const TFuncPnt* asked : decls.AskedPoints) EXPECT_EQ(&point, asked);
}

TEST_F(FuncListsTest, TheTwoSwitchesLetExcludedAndFlaggedClassesThrough) {
  TListDecls decls;
  decls.In = {InDecl(172, false, true), InDecl(172, false, false, 1),
              InDecl(172, false, false, 4), InDecl(172, false, true, 5), InDecl(156)};
  decls.Applicable = {1, 2, 3, 4, 5};
  struct Case {
    std::int32_t index;
    bool allowExcluded, excludeFlagged, applicable;
  } cases[] = {
      {1, false, false, false}, {1, true, false, true},  {1, true, true, true},
      {2, false, false, true},  {2, false, true, false}, {3, false, true, false},
      {3, true, false, true},   {4, true, false, true},  {4, true, true, false},
      {4, false, false, false},
      {5, true, false, false},  // the physics test still holds: a list functional, single value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.applicable,
              constructor.IsInFuncApplicable(point, c.index, c.allowExcluded, c.excludeFlagged))
        << c.index << " " << c.allowExcluded << " " << c.excludeFlagged;
  }
  decls.Applicable.clear();
  EXPECT_FALSE(constructor.IsInFuncApplicable(point, 2, true, false));
}

TEST_F(FuncListsTest, BadPositionsAndBadPhysicsRaise) {
  TListDecls decls;
  decls.In = {InDecl(172), TInInfo{}};
  decls.Out = {OutDecl(172, 1)};
  decls.Applicable = {1, 2};
  for (std::int32_t index : {0, -1, 3}) {
    EXPECT_THROW_MSG(constructor.IsInFuncApplicable(point, index, false, true), plat::EListError,
                     "List index out of bounds (" + std::to_string(index) + ")");
  }
  EXPECT_THROW_MSG(constructor.IsOutFuncApplicable(PhysSingle, owner, 2), plat::EListError,
                   "List index out of bounds (2)");
  // A reserved position is within the list but holds nothing to apply.
  EXPECT_FALSE(constructor.IsInFuncApplicable(point, 2, true, false));
  // Element kind 3 is no physics a functional can take.
  price->Physic = 0x30;
  EXPECT_THROW_MSG(constructor.ListInFuncs(point, false), plat::Exception,
                   "CASE OUT OF RANGE: Phys_Get_Element(AValPhys)");
  EXPECT_THROW_MSG(constructor.ListOutFuncs(0x30, decl.TypeByIDT(15)), plat::Exception,
                   "CASE OUT OF RANGE: Phys_Get_Element(AValPhys)");
  // A point without an attribute has no physics to test.
  TFuncPnt nowhere;
  EXPECT_THROW_MSG(constructor.ListInFuncs(nowhere, false), plat::Exception,
                   "Точка привязки без атрибута");
}

TEST_F(FuncListsTest, OutgoingOffersFollowTypeAndPhysics) {
  TListDecls decls;
  decls.Out = {
      OutDecl(0, 1),     // 1 shapes nothing: never offered
      OutDecl(172, 1),   // 2 single values of any type
      OutDecl(156, 1),   // 3 lists of any type
      OutDecl(172, 14),  // 4 single numeric values
      OutDecl(168, 15),  // 5 single simple numbers
      OutDecl(104, 1),   // 6 array elements: never offered
      TOutInfo{},        // 7 reserved
      OutDecl(188, 10),  // 8 strings, single or list
      OutDecl(172, 99),  // 9 a type the declaration does not have
  };
  TType* numeric = decl.TypeByIDT(14);
  TType* number = decl.TypeByIDT(15);
  TType* text = decl.TypeByIDT(10);
  struct Case {
    const char* name;
    std::uint8_t physics;
    const TType* type;
    std::vector<std::int32_t> offered;
  } cases[] = {
      {"single number", PhysSingle, number, {2, 4, 5}},
      {"number interval", PhysInterval, number, {2, 4}},
      {"single numeric value", PhysSingle, numeric, {2, 4}},
      {"list of numbers", PhysOuterList, number, {3}},
      {"single text", PhysSingle, text, {2, 8}},
      {"list of texts", PhysInnerList, text, {3, 8}},
      {"array element physics counts as single", PhysArray, number, {2, 4, 5}},
      {"a type outside the root's family", PhysSingleRef, owner, {}},
      {"no type", PhysSingle, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.offered, constructor.ListOutFuncs(c.physics, c.type));
    for (std::int32_t index = 1; index <= static_cast<std::int32_t>(decls.Out.size()); ++index) {
      const bool offered =
          std::find(c.offered.begin(), c.offered.end(), index) != c.offered.end();
      EXPECT_EQ(offered, constructor.IsOutFuncApplicable(c.physics, c.type, index)) << index;
    }
  }
}

TEST_F(FuncListsTest, WithoutARegistryNothingIsOffered) {
  ASSERT_FALSE(HasFunctionalDecls());
  EXPECT_TRUE(constructor.ListInFuncs(point, false).empty());
  EXPECT_TRUE(constructor.ListInFuncs(point, true).empty());
  EXPECT_TRUE(constructor.ListOutFuncs(PhysSingle, decl.TypeByIDT(15)).empty());
  EXPECT_THROW_MSG(constructor.IsInFuncApplicable(point, 1, true, false), plat::EListError,
                   "List index out of bounds (1)");
  EXPECT_EQ(3, TMetaConstructor::DirectParamNumber(20, rkSingle));
  EXPECT_EQ(kSourceKindRoute | kSourceKindConstant, TMetaConstructor::AllowedSourceKinds(20, 2));
  // A hook that knows no declaration: the same.
  TFunctionalDecls empty;
  plat::TScopedEngineServices installed(test::WithFunctionalDecls(&empty));
  EXPECT_TRUE(constructor.ListInFuncs(point, false).empty());
  EXPECT_TRUE(constructor.ListOutFuncs(PhysSingle, decl.TypeByIDT(15)).empty());
  EXPECT_EQ(3, TMetaConstructor::DirectParamNumber(20, rkSingle));
}

TEST(FuncListsDirect, ParamNumberByRelationKind) {
  TListDecls decls;
  decls.InKeys = {{20, "TInFunc_Direct"}, {1, "TInFunc_AnySimpleEqualWithoutUnset"}};
  struct Case {
    std::uint8_t kind;
    std::int32_t param;
  } cases[] = {
      {rkBUNG, 3},         {rkSingle, 1},    {rkEmbedding, 8}, {rkAccordance, 0},
      {rkChain, 1},        {rkChaotic, 4},   {rkEnumeration, 0}, {rkInternal, 3},
      {rkTransfer, 0},     {rkSingleInv, 3}, {10, 3},          {255, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.param, TMetaConstructor::DirectParamNumber(20, c.kind)) << int(c.kind);
    // Any other functional, or none, takes parameter 3 whatever the kind.
    for (std::int32_t other : {0, 1, 2, -20}) {
      EXPECT_EQ(3, TMetaConstructor::DirectParamNumber(other, c.kind))
          << other << " " << int(c.kind);
    }
  }
}

// The designer offers for each parameter of the direct functional only the source kind that
// parameter takes; every other functional, or none, takes a route or a constant anywhere.
TEST(FuncListsDirect, AllowedSourceKindsByParameter) {
  TListDecls decls;
  decls.InKeys = {{20, "TInFunc_Direct"}, {1, "TInFunc_AnySimpleEqualWithoutUnset"}};
  const std::uint8_t routeOrConstant = kSourceKindRoute | kSourceKindConstant;
  struct Case {
    std::int32_t param;
    std::uint8_t kinds;
  } cases[] = {
      {1, kSourceKindRoute},    {4, kSourceKindRoute}, {2, kSourceKindDirect},
      {5, kSourceKindGrouping}, {3, 0},                {6, 0},
      {8, 0},                   {7, routeOrConstant},  {9, routeOrConstant},
      {0, routeOrConstant},     {-1, routeOrConstant},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kinds, TMetaConstructor::AllowedSourceKinds(20, c.param)) << c.param;
    for (std::int32_t other : {0, 1, 2, -20}) {
      EXPECT_EQ(routeOrConstant, TMetaConstructor::AllowedSourceKinds(other, c.param))
          << other << " " << c.param;
    }
  }
}

}  // namespace
}  // namespace kr
