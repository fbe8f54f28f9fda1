// The registry's answers for the constructor's functional offers: the declarations at their
// positions with their shapes, class flags and applicability, over a registry of test classes
// and over the program's own registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "functionals/functionals_module.h"
#include "metadata/meta_constructor_test_support.h"
#include "metadata/metadata_services_scope.h"
#include "metadata/model/cached_props.h"
#include "functionals/core/func_kinds.h"
#include "functionals/registry/func_manager.h"
#include "functionals/registry/func_registry_hook.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/value_physics.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Applies to numbers (standard type 15), single values simple or interval.
class TListsNumberFunc : public TAtomIncomingFunc {
 public:
  KR_CLASS(TListsNumberFunc, TAtomIncomingFunc)
  void FillDecl(TInFuncDecl& decl) const override {
    TAtomIncomingFunc::FillDecl(decl);
    decl.FixedType = 15;
    decl.Shapes = 172;
  }
};

class TListsHiddenFunc : public TListsNumberFunc {
 public:
  KR_CLASS(TListsHiddenFunc, TListsNumberFunc)
  bool IsHidden() const override { return true; }
};

class TListsFlaggedFunc : public TListsNumberFunc {
 public:
  KR_CLASS(TListsFlaggedFunc, TListsNumberFunc)
  std::uint32_t GetUsageFlags() const override { return 4; }
};

// Applies to anything by its own test, lists only.
class TListsListFunc : public TListIncomingFunc {
 public:
  KR_CLASS(TListsListFunc, TListIncomingFunc)
  void FillDecl(TInFuncDecl& decl) const override {
    TListIncomingFunc::FillDecl(decl);
    decl.Shapes = 156;
  }
  bool AcceptsSocketType(const TFuncPnt&) const override { return true; }
};

class TListsLimitFunc : public TStdLimitIncomingFunc {
 public:
  KR_CLASS(TListsLimitFunc, TStdLimitIncomingFunc)
  void FillDecl(TInFuncDecl& decl) const override {
    TStdLimitIncomingFunc::FillDecl(decl);
    decl.FixedType = 15;
    decl.Shapes = 168;
  }
};

// Reads numeric values (standard type 14).
class TListsNumericOut : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TListsNumericOut, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override {
    TAtomOutgoingFunc::FillDecl(decl);
    decl.SourceType = 14;
  }
};

// Incoming: 1 TIncomingFunc, 2 numbers, 3 hidden, 4 flagged, 5 reserved, 6 lists, 7 limit.
// Outgoing: 1 TOutgoingFunc (no shapes), 2 single values, 3 lists, 4 numeric, 5 array elements.
const TFuncManager& ListsFuncManager() {
  static const TFuncManager manager(
      {&TIncomingFunc::ClassInfo(), &TListsNumberFunc::ClassInfo(),
       &TListsHiddenFunc::ClassInfo(), &TListsFlaggedFunc::ClassInfo(), nullptr,
       &TListsListFunc::ClassInfo(), &TListsLimitFunc::ClassInfo()},
      {&TOutgoingFunc::ClassInfo(), &TAtomOutgoingFunc::ClassInfo(),
       &TListOutgoingFunc::ClassInfo(), &TListsNumericOut::ClassInfo(),
       &TArrayAtomOutgoingFunc::ClassInfo()},
      {&TSourceFunc::ClassInfo()});
  return manager;
}

class FuncListsHook : public ::testing::Test {
 protected:
  void SetUp() override {
    // numbers (15) < numeric types (14) < atomic types (2) < root (1)
    decl->TypeByIDT(2)->Ancestors->Add(decl->TypeByIDT(1));
    decl->TypeByIDT(14)->Ancestors->Add(decl->TypeByIDT(2));
    decl->TypeByIDT(15)->Ancestors->Add(decl->TypeByIDT(14));
    goods = test::AddUserClass(*decl, "Товар");
    price = test::AddBaseAttr(*goods, "Цена", decl->TypeByIDT(15));
    price->Store = 1;  // no value slot number needed
    point.Init(goods, price, fkCalc, 0);
    constructor.SetMetaObject(decl.get(), false);
  }

  TFuncManagerDecls decls_{ListsFuncManager()};
  plat::TScopedEngineServices installed_{test::WithFunctionalDecls(&decls_)};
  std::unique_ptr<TDeclaration> decl = test::NewUserDeclaration();
  TType* goods = nullptr;
  TAttr* price = nullptr;
  TFuncPnt point;
  TMetaConstructor constructor;
};

TEST_F(FuncListsHook, TheDeclarationsAnswerByPosition) {
  EXPECT_EQ(7, decls_.InFuncDeclCount());
  EXPECT_EQ(5, decls_.OutFuncDeclCount());
  struct InCase {
    std::int32_t index;
    bool known;
    std::uint32_t shapes, usage;
    bool hidden, limiting;
    const char* key;
  } incoming[] = {
      {1, true, 252, 0, false, false, "TIncomingFunc"},
      {2, true, 172, 0, false, false, "TListsNumberFunc"},
      {3, true, 172, 0, true, false, "TListsHiddenFunc"},
      {4, true, 172, 4, false, false, "TListsFlaggedFunc"},
      {5, false, 0, 0, false, false, ""},  // reserved
      {6, true, 156, 0, false, false, "TListsListFunc"},
      {7, true, 168, 0, false, true, "TListsLimitFunc"},
      {0, false, 0, 0, false, false, ""},
      {8, false, 0, 0, false, false, ""},
  };
  for (const InCase& c : incoming) {
    SCOPED_TRACE(c.index);
    const TFuncCatalogue::TInFuncDeclInfo info = decls_.InFuncDeclInfo(c.index);
    EXPECT_EQ(c.known, info.Known);
    EXPECT_EQ(c.shapes, info.Shapes);
    EXPECT_EQ(c.usage, info.UsageFlags);
    EXPECT_EQ(c.hidden, info.Hidden);
    EXPECT_EQ(c.limiting, info.Limiting);
    EXPECT_TEXT_EQ(c.key, decls_.InFuncKey(c.index));
  }
  struct OutCase {
    std::int32_t index;
    bool known;
    std::uint32_t shapes;
    std::int32_t sourceType;
  } outgoing[] = {
      {1, true, 0, 1}, {2, true, 172, 1}, {3, true, 156, 1},
      {4, true, 172, 14}, {5, true, 104, 1}, {6, false, 0, 0},
  };
  for (const OutCase& c : outgoing) {
    SCOPED_TRACE(c.index);
    const TFuncCatalogue::TOutFuncDeclInfo info = decls_.OutFuncDeclInfo(c.index);
    EXPECT_EQ(c.known, info.Known);
    EXPECT_EQ(c.shapes, info.Shapes);
    EXPECT_EQ(c.sourceType, info.SourceType);
  }
  // Applicability is the declaration's test: the fixed type, else the class's own.
  EXPECT_TRUE(decls_.InFuncDeclApplicable(2, point));
  EXPECT_TRUE(decls_.InFuncDeclApplicable(6, point));
  EXPECT_FALSE(decls_.InFuncDeclApplicable(1, point));
  EXPECT_FALSE(decls_.InFuncDeclApplicable(5, point));
  price->AType = goods;  // not a number
  EXPECT_FALSE(decls_.InFuncDeclApplicable(2, point));
}

TEST_F(FuncListsHook, TheConstructorOffersWhatTheRegistryDeclares) {
  EXPECT_EQ(std::vector<std::int32_t>{2}, constructor.ListInFuncs(point, false));
  EXPECT_EQ(std::vector<std::int32_t>{7}, constructor.ListInFuncs(point, true));
  EXPECT_TRUE(constructor.IsInFuncApplicable(point, 3, true, true));   // hidden, allowed
  EXPECT_TRUE(constructor.IsInFuncApplicable(point, 4, false, false));  // flagged, let through
  EXPECT_FALSE(constructor.IsInFuncApplicable(point, 5, true, false));  // reserved
  price->Physic = PhysOuterList;
  EXPECT_EQ(std::vector<std::int32_t>{6}, constructor.ListInFuncs(point, false));
  EXPECT_TRUE(constructor.ListInFuncs(point, true).empty());

  EXPECT_EQ((std::vector<std::int32_t>{2, 4}),
            constructor.ListOutFuncs(PhysSingle, decl->TypeByIDT(15)));
  EXPECT_EQ((std::vector<std::int32_t>{2}),
            constructor.ListOutFuncs(PhysInterval, decl->TypeByIDT(2)));
  EXPECT_EQ((std::vector<std::int32_t>{3}),
            constructor.ListOutFuncs(PhysOuterList, decl->TypeByIDT(15)));
}

// The program's registry: the direct functional stands at incoming position 20.
TEST(FuncListsHookInstall, TheDirectFunctionalOfTheProgramsRegistry) {
  plat::TScopedEngineServices installed(test::ComposeEngineUpTo(FunctionalsModule()));
  const std::int32_t direct = FuncManager().IndexOfClassName("TInFunc_Direct", fmkIncoming);
  ASSERT_NE(0, direct);
  EXPECT_EQ(8, TMetaConstructor::DirectParamNumber(direct, rkEmbedding));
  EXPECT_EQ(1, TMetaConstructor::DirectParamNumber(direct, rkChain));
  EXPECT_EQ(3, TMetaConstructor::DirectParamNumber(TFuncManager::DefaultInFunc(false),
                                                   rkEmbedding));
  // The limit functionals are told apart from the others.
  ASSERT_TRUE(HasFunctionalDecls());
  EXPECT_EQ(FuncManager().InFuncDecls().Count(), FuncCatalogue().InFuncDeclCount());
  const std::int32_t limit =
      FuncManager().IndexOfClassName("TInLimit_NumMoreEqualZero", fmkIncoming);
  ASSERT_NE(0, limit);
  EXPECT_TRUE(FuncCatalogue().InFuncDeclInfo(limit).Limiting);
  EXPECT_FALSE(FuncCatalogue().InFuncDeclInfo(direct).Limiting);
}

// The program's registry offers its built classes where their declarations apply.
TEST(FuncListsHookInstall, TheConstructorOffersTheBuiltClassesWhereTheyApply) {
  plat::TScopedEngineServices installed(test::ComposeEngineUpTo(FunctionalsModule()));
  std::unique_ptr<TDeclaration> decl = test::NewUserDeclaration();
  decl->TypeByIDT(2)->Ancestors->Add(decl->TypeByIDT(1));
  decl->TypeByIDT(14)->Ancestors->Add(decl->TypeByIDT(2));
  decl->TypeByIDT(15)->Ancestors->Add(decl->TypeByIDT(14));
  TType* goods = test::AddUserClass(*decl, "Товар");
  TAttr* price = test::AddBaseAttr(*goods, "Цена", decl->TypeByIDT(15));
  price->Store = 1;
  TFuncPnt point;
  point.Init(goods, price, fkCalc, 0);
  TMetaConstructor constructor;
  constructor.SetMetaObject(decl.get(), false);
  const auto has = [](const std::vector<std::int32_t>& offers, const char* name, int kind) {
    const std::int32_t position = FuncManager().IndexOfClassName(name, kind);
    return std::find(offers.begin(), offers.end(), position) != offers.end();
  };

  // A single number: the assignments, not the hidden initial one, not the list functionals.
  std::vector<std::int32_t> offers = constructor.ListInFuncs(point, false);
  EXPECT_TRUE(has(offers, "TInFunc_AnySimpleEqualWithoutUnset", fmkIncoming));
  EXPECT_TRUE(has(offers, "TInFunc_AnySimpleEqual", fmkIncoming));
  EXPECT_TRUE(has(offers, "TInFunc_AnyMultySimpleEqualWithClearing", fmkIncoming));
  EXPECT_FALSE(has(offers, "TInFunc_AtomBack", fmkIncoming));
  EXPECT_FALSE(has(offers, "TInFunc_ListOfValues", fmkIncoming));
  // A list: the list of values, not the assignments.
  price->Physic = PhysOuterList;
  offers = constructor.ListInFuncs(point, false);
  EXPECT_TRUE(has(offers, "TInFunc_ListOfValues", fmkIncoming));
  EXPECT_FALSE(has(offers, "TInFunc_AnySimpleEqual", fmkIncoming));

  // Readers: the single ones for a number, the list ones for a list; the negation only for logic.
  offers = constructor.ListOutFuncs(PhysSingle, decl->TypeByIDT(15));
  EXPECT_TRUE(has(offers, "TOutFunc_AtomEqual", fmkOutgoing));
  EXPECT_TRUE(has(offers, "TOutFunc_HaveData", fmkOutgoing));
  EXPECT_FALSE(has(offers, "TOutFunc_LogicNot", fmkOutgoing));
  EXPECT_FALSE(has(offers, "TOutFunc_HaveDataInList", fmkOutgoing));
  EXPECT_TRUE(has(constructor.ListOutFuncs(PhysSingle, decl->TypeByIDT(4)), "TOutFunc_LogicNot",
                  fmkOutgoing));
  offers = constructor.ListOutFuncs(PhysOuterList, decl->TypeByIDT(15));
  EXPECT_TRUE(has(offers, "TOutFunc_ListEqual", fmkOutgoing));
  EXPECT_TRUE(has(offers, "TOutFunc_HaveDataInList", fmkOutgoing));
  EXPECT_FALSE(has(offers, "TOutFunc_AtomEqual", fmkOutgoing));

  // The union and the intersection (usage flag 4) and the hidden last-element functional are
  // kept out of the offers, yet apply where the constructor is asked to let them through.
  const auto position = [](const char* name) {
    return FuncManager().IndexOfClassName(name, fmkIncoming);
  };
  price->Physic = PhysOuterList;
  offers = constructor.ListInFuncs(point, false);
  for (const char* name : {"TInFunc_ListUnion", "TInFunc_ListIntersection"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(has(offers, name, fmkIncoming));
    EXPECT_TRUE(constructor.IsInFuncApplicable(point, position(name), false, false));
    EXPECT_FALSE(constructor.IsInFuncApplicable(point, position(name), false, true));
  }
  price->Physic = PhysSingle;
  EXPECT_FALSE(constructor.IsInFuncApplicable(point, position("TInFunc_ListUnion"), true, false));
  EXPECT_FALSE(has(constructor.ListInFuncs(point, false), "TInFunc_ListMaxValue", fmkIncoming));
  EXPECT_TRUE(
      constructor.IsInFuncApplicable(point, position("TInFunc_ListMaxValue"), true, false));
  EXPECT_TRUE(constructor.IsInFuncApplicable(point, position("TInFunc_AtomBack"), true, false));

  // Every reader of the equality and logic family is built: a single number is offered the
  // single-value ones, a logic value the negation as well.
  offers = constructor.ListOutFuncs(PhysSingle, decl->TypeByIDT(15));
  for (const char* name :
       {"TOutFunc_AtomEqualContext", "TOutFunc_EqualWithLogicLocker",
        "TOutFunc_EqualWithKeyAndLogicLocker", "TOutFunc_AtomEqualByElem", "TOutFunc_NotHaveData",
        "TOutFunc_AtomStoredValueInitialized", "TOutFunc_OdnoIliDrugoe",
        "TOutFunc_ObjHierTopVal"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(has(offers, name, fmkOutgoing));
  }
  offers = constructor.ListOutFuncs(PhysOuterList, decl->TypeByIDT(15));
  EXPECT_TRUE(has(offers, "TListOutFunc_EqualWithLogicLocker", fmkOutgoing));
  EXPECT_TRUE(has(offers, "TOutFunc_NotHaveDataInList", fmkOutgoing));
}

// The classes built for the incoming, outgoing and source machinery no longer stand in the
// registry as pending classes that only keep their stored parameters.
TEST(FuncListsHookInstall, TheBuiltClassesAreNoLongerPending) {
  const struct {
    int Kind;
    std::vector<const char*> Names;
  } groups[] = {
      {fmkIncoming,
       {"TInFunc_AnySimpleEqual", "TInFunc_AnySimpleEqualWithoutUnset", "TInFunc_AtomBack",
        "TInFunc_AnyMultySimpleEqualWithClearing", "TInFunc_ListOfValues",
        "TInFunc_ListIntersection", "TInFunc_ListUnion", "TInFunc_ListMaxValue"}},
      {fmkOutgoing,
       {"TOutFunc_AtomEqual", "TOutFunc_ListEqual", "TOutFunc_AtomEqualContext",
        "TOutFunc_EqualWithLogicLocker", "TOutFunc_EqualWithKeyAndLogicLocker",
        "TListOutFunc_EqualWithLogicLocker", "TOutFunc_AtomEqualByElem", "TOutFunc_LogicNot",
        "TOutFunc_HaveData", "TOutFunc_NotHaveData", "TOutFunc_HaveDataInList",
        "TOutFunc_NotHaveDataInList", "TOutFunc_AtomStoredValueInitialized",
        "TOutFunc_OdnoIliDrugoe", "TOutFunc_ObjHierTopVal"}},
      {fmkSource,
       {"TAtomConstSourceFunc", "TAttrIDASourceFunc", "TSourceFunc_CurrentUserAddr",
        "TSourceFunc_SuperObjectAddr"}},
  };
  for (const auto& group : groups) {
    for (const char* name : group.Names) {
      SCOPED_TRACE(name);
      ASSERT_NE(0, FuncManager().IndexOfClassName(name, group.Kind));
      std::unique_ptr<TFuncEx> made = FuncManager().CreateByClassName(group.Kind, name);
      ASSERT_NE(nullptr, made);
      EXPECT_FALSE(made->IsPlaceholder());
    }
  }
}

}  // namespace
}  // namespace kr
