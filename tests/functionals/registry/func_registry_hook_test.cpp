// The metadata's property records of a functional, read and bound through the functional
// registry: registered classes come back with their parameter values, unknown ones stay the
// metadata's placeholders.
#include "functionals/registry/func_registry_hook.h"

#include <gtest/gtest.h>

#include "metadata/meta_constructor_test_support.h"
#include "metadata/metadata_services_scope.h"
#include "metadata/struct_alteration_hook_fake.h"
#include "functionals/registry/func_binding.h"
#include "metadata/model/cached_props.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/prop_records.h"
#include "metadata/constructor/standard_types.h"
#include "support/text_print.h"
#include "test_funcs.h"

namespace kr {
namespace {

class FuncRegistryHook : public ::testing::Test {
 protected:
  TFuncManagerRegistry registry_{test::TestFuncManager()};
  plat::TScopedEngineServices installed_{test::WithMetadata(
      [this](TMetadataServices& metadata) { metadata.Registry = &registry_; })};
};

TEST_F(FuncRegistryHook, RecordsBindRegisteredClassesWithTheirValues) {
  struct Case {
    const char* key;
    std::uint8_t kind;
    std::vector<std::string> params;
    std::vector<std::string> back;  // the texts the bound functional gives back
  } cases[] = {
      {"TTestCalcFunc", flkIncoming, {"имя", "2,5"}, {"имя", "2,5"}},
      {"TTestCalcFunc", flkIncoming, {"", "7"}, {"", "7"}},
      {"TTestOutFunc", flkOutgoing, {"true"}, {"true"}},
      {"TTestSourceFunc", flkSource, {"значение", "лишний"}, {"значение"}},  // beyond the count: dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TFuncProps props;
    props.Key = c.key;
    props.SetParamList(c.params);
    std::unique_ptr<TFunctional> bound(props.MakeFunctional(nullptr, c.kind));
    ASSERT_TRUE(bound);
    auto* func = dynamic_cast<TFuncEx*>(bound.get());
    ASSERT_TRUE(func) << "a registered class is made by the registry, not as a placeholder";
    EXPECT_FALSE(func->IsPlaceholder());
    EXPECT_EQ(c.back, FunctionalParams(bound.get()));
    EXPECT_TEXT_EQ(c.key, FunctionalKey(bound.get()));
    TFuncProps again;
    again.ReadFrom(bound.get());
    EXPECT_TEXT_EQ(c.key, again.Key);
    EXPECT_EQ(c.back, again.Params());
  }
}

TEST_F(FuncRegistryHook, UnknownKeysStayPlaceholdersAndUnreadableTextsRaise) {
  TFuncProps props;
  props.Key = "TInFunc_Unheard";
  props.SetParamList({"a", "", "c"});
  std::unique_ptr<TFunctional> bound(props.MakeFunctional(nullptr, flkIncoming));
  ASSERT_TRUE(dynamic_cast<TFuncPlaceholder*>(bound.get()));
  EXPECT_TEXT_EQ("TInFunc_Unheard", FunctionalKey(bound.get()));
  EXPECT_EQ((std::vector<std::string>{"a", "", "c"}), FunctionalParams(bound.get()));

  TFuncProps bad;
  bad.Key = "TTestCalcFunc";
  bad.SetParamList({"x", "не число"});
  EXPECT_ANY_THROW(std::unique_ptr<TFunctional>(bad.MakeFunctional(nullptr, flkIncoming)));
}

// The declarations of the registry decide the activity of a source and the default outgoing
// functional of the cache sweep. TTestCalcFunc declares one input (reverse sockets allowed, not a
// list).
class FuncDeclsHook : public ::testing::Test {
 protected:
  void SetUp() override {
    base = test::AddUserClass(*decl, "Base");
    source = test::AddBaseAttr(*base, "Количество");
    source->Store = 1;
    out = test::AddBaseSocket(*source);
    out->Vector = svOut;
    total = test::AddBaseAttr(*base, "Итог");
    total->Store = 1;
    total->SetCalcFunc(test::TestFuncManager().CreateFunctional(fmkIncoming, 2).release());
    decl->CacheValid = true;  // sweeps only when asked
    constructor.SetMetaObject(decl.get(), false);
  }
  TSocket* AddSource(int param, bool reverse) {
    TSocket* in = test::AddBaseSocket(*total);
    in->Vector = svIn;
    in->Kind = skMain;
    in->FuncKind = fkCalc;
    in->ParamNo = param;
    in->SetOption(5, reverse);
    in->GetA = source;
    in->GetS = out;
    return in;
  }
  bool CanBeActive(const TSocket* in) {
    return constructor.Alteration().CanSocketBeActive(base, total->IDA, in->IDS);
  }

  TFuncManagerDecls decls_{test::TestFuncManager()};
  plat::TScopedEngineServices installed_{test::WithFunctionalDecls(&decls_)};
  std::unique_ptr<TDeclaration> decl = test::NewUserDeclaration();
  TType* base = nullptr;
  TAttr* source = nullptr;
  TAttr* total = nullptr;
  TSocket* out = nullptr;
  TMetaConstructor constructor;
};

TEST_F(FuncDeclsHook, TheInputDeclarationsDecideTheActivityOfSources) {
  TSocket* reverse = AddSource(1, true);
  EXPECT_TRUE(CanBeActive(reverse));  // the input allows reverse sockets
  TSocket* undeclared = AddSource(2, false);
  EXPECT_FALSE(CanBeActive(undeclared));  // no second input
  TSocket* second = AddSource(1, false);
  EXPECT_FALSE(CanBeActive(second));  // competes with the first for a plain input
  EXPECT_TRUE(decls_.HasParam(*total->CalcFunc, 1));
  EXPECT_FALSE(decls_.IsListParam(*total->CalcFunc, 1));
  EXPECT_TRUE(decls_.IsReversibleParam(*total->CalcFunc, 1));
  EXPECT_FALSE(decls_.HasParam(*total->CalcFunc, 0));
  test::TTestOutFunc plain;  // made outside the registry: no declaration
  EXPECT_FALSE(decls_.HasOutDecl(plain));
  EXPECT_FALSE(decls_.HasParam(plain, 1));
}

TEST_F(FuncDeclsHook, TheSweepGivesOutSocketsTheRegistrysEquality) {
  decl->CacheValid = false;
  constructor.RecalcCache(true);
  ASSERT_TRUE(out->OutFunc);
  EXPECT_TRUE(decls_.HasOutDecl(*out->OutFunc));
  // Position 1 of the test registry's outgoing list stands for the single equality.
  EXPECT_EQ(1, TFuncEx::FunctionalDeclKey(out->OutFunc.get()));
  auto list = decls_.CreateDefaultOutFunc(true);
  EXPECT_TRUE(dynamic_cast<test::TTestOutFunc*>(list.get()));
}

// The declarations of the test registry, class by class: the incoming classes'
// parameter marks, the outgoing and source lists by position and key.
TEST(FuncManagerDeclsAnswers, IncomingParametersByClass) {
  const TFuncManagerDecls decls(test::TestFuncManager());
  struct Case {
    int position;  // in the incoming list
    int param;
    bool has, list, reversible, iterative, active;
    const char* name;
  } cases[] = {
      {2, 1, true, false, true, false, false, "Вход"},  // TTestCalcFunc: its one input
      {2, 2, false, false, false, false, false, ""},    // beyond its inputs
      {2, 0, false, false, false, false, false, ""},
      {1, 1, false, false, false, false, false, ""},    // TIncomingFunc declares no input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << "." << c.param);
    auto in = test::TestFuncManager().CreateFunctional(fmkIncoming, c.position);
    ASSERT_TRUE(in);
    EXPECT_EQ(c.has, decls.HasParam(*in, c.param));
    EXPECT_EQ(c.list, decls.IsListParam(*in, c.param));
    EXPECT_EQ(c.reversible, decls.IsReversibleParam(*in, c.param));
    EXPECT_EQ(c.reversible, decls.AllowsReverseSockets(*in, c.param));
    EXPECT_EQ(c.iterative, decls.AllowsReverseOnListChains(*in, c.param));
    EXPECT_EQ(c.active, decls.IsActiveParam(*in, c.param));
    EXPECT_FALSE(decls.IsAlwaysActive(*in));
    const TInParamMarks marks = decls.InParamMarks(*in, c.param);
    EXPECT_EQ(c.has, marks.Known);
    EXPECT_TEXT_EQ(c.name, marks.Name);
    EXPECT_TRUE(marks.ActivityPermit1 && marks.ActivityPermit2 && !marks.AlwaysActive);
  }
  // Applicability is the declaration's test: without a fixed type met, the class's own.
  auto calc = test::TestFuncManager().CreateFunctional(fmkIncoming, 2);
  TFuncPnt nowhere;
  test::TTestCalcFunc::Accepts = false;
  EXPECT_FALSE(decls.IsApplicable(*calc, nowhere));
  test::TTestCalcFunc::Accepts = true;
  EXPECT_TRUE(decls.IsApplicable(*calc, nowhere));
  test::TTestCalcFunc::Accepts = false;
  test::TTestOutFunc undeclared;  // nothing declared: nothing barred
  EXPECT_TRUE(decls.IsApplicable(undeclared, nowhere));
}

TEST(FuncManagerDeclsAnswers, OutgoingAndSourceListsByPositionAndKey) {
  const TFuncManagerDecls decls(test::TestFuncManager());
  struct Case {
    std::int32_t index;
    const char* key;
  } outgoing[] = {{1, "TOutgoingFunc"}, {2, "TTestOutFunc"}},
    sources[] = {{1, "TSourceFunc"}, {2, "TTestSourceFunc"}};
  for (const Case& c : outgoing) {
    SCOPED_TRACE(c.key);
    EXPECT_TEXT_EQ(c.key, decls.OutFuncKey(c.index));
    EXPECT_EQ(c.index, decls.OutFuncIndex(c.key));
    const TOutFuncMarks marks = decls.OutFuncMarks(c.key);
    EXPECT_TRUE(marks.Known);
    EXPECT_FALSE(marks.IterativeMemory);
    EXPECT_TRUE(marks.AllowsActivity);
    // The generic base says nothing of its parameters; the test class declares it uses none.
    const int need = c.index == 1 ? 1 : 0;
    EXPECT_EQ(need, marks.SourceParamNeed);
    EXPECT_EQ(need, marks.TargetParamNeed);
    // Neither class's declaration lets a value flow back.
    auto out = test::TestFuncManager().CreateFunctional(fmkOutgoing, c.index);
    EXPECT_FALSE(decls.AcceptsReverse(out.get()));
  }
  for (const Case& c : sources) {
    SCOPED_TRACE(c.key);
    EXPECT_TEXT_EQ(c.key, decls.SourceFuncKey(c.index));
  }
  for (std::int32_t outside : {0, -1, 3}) {
    EXPECT_TEXT_EQ("", decls.OutFuncKey(outside));
    EXPECT_TEXT_EQ("", decls.SourceFuncKey(outside));
  }
  EXPECT_EQ(0, decls.OutFuncIndex("TOutFunc_Unheard"));
  EXPECT_EQ(0, decls.OutFuncIndex(""));
  EXPECT_FALSE(decls.OutFuncMarks("TOutFunc_Unheard").Known);
  // The equalities stand at positions 1 (single) and 2 (list) of the test registry.
  EXPECT_TEXT_EQ("TOutgoingFunc", decls.EqualityOutFuncKey(false));
  EXPECT_TEXT_EQ("TTestOutFunc", decls.EqualityOutFuncKey(true));
  EXPECT_FALSE(decls.AcceptsReverse(nullptr));  // reads through the single equality
  test::TTestOutFunc undeclared;
  EXPECT_TRUE(decls.AcceptsReverse(&undeclared));
  // A source class's defaults: one text per parameter of a fresh functional.
  EXPECT_EQ(std::vector<std::string>{""}, decls.SourceFuncDefaults("TTestSourceFunc"));
  EXPECT_TRUE(decls.SourceFuncDefaults("TSourceFunc").empty());
  EXPECT_TRUE(decls.SourceFuncDefaults("TSourceFunc_Unheard").empty());
  // Not described yet: answers that restrict nothing.
  auto calc = test::TestFuncManager().CreateFunctional(fmkIncoming, 2);
  EXPECT_TRUE(decls.AllowsSeveralReversed(*calc));
  EXPECT_FALSE(decls.MarksPairedParam(*calc, 1));
}

// What the cache sweep asks: binding prepares a functional of the registry with its point, and
// only the calculating family counts as calculating.
class TPreparedFunc : public TAtomIncomingFunc {
 public:
  KR_CLASS(TPreparedFunc, TAtomIncomingFunc)
  void Prepare(const TFuncPnt& point) override { Prepared = &point; }
  const TFuncPnt* Prepared = nullptr;
};

TEST(FuncManagerDeclsAnswers, BindingPreparesAndOnlyCalculatingFunctionalsCalculate) {
  const TFuncManagerDecls decls(test::TestFuncManager());
  TPreparedFunc prepared;
  TFuncPnt point;
  decls.BindFunctional(prepared, point);
  EXPECT_EQ(&point, prepared.Prepared);
  test::TFakeOutFunc foreign;  // not of the registry's framework: left alone
  decls.BindFunctional(foreign, point);

  struct Case {
    const char* name;
    std::unique_ptr<TFunctional> functional;
    bool calculating;
  };
  Case cases[] = {
      {"atom incoming", std::make_unique<test::TTestCalcFunc>(), true},
      {"list incoming", std::make_unique<TListIncomingFunc>(), true},
      {"limiting", std::make_unique<TStdLimitIncomingFunc>(), false},
      {"generic incoming", std::make_unique<TIncomingFunc>(), false},
      {"outgoing", std::make_unique<test::TTestOutFunc>(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.calculating, decls.IsCalcFunctional(*c.functional));
    EXPECT_FALSE(decls.CalcTest(*c.functional, point, 0));  // no class has its own test yet
  }
}

// The sweep over the registry's declarations binds an attribute's functional to the attribute's
// own point and keeps the calculation mark clear.
TEST_F(FuncDeclsHook, TheSweepBindsFunctionalsToTheAttributesPoints) {
  auto* prepared = new TPreparedFunc();
  total->SetLimitFunc(prepared);
  TSocket* in = AddSource(1, false);
  decl->CacheValid = false;
  constructor.RecalcCache(true);
  EXPECT_EQ(&total->Cached.FuncBindings[fkLimit - 1], prepared->Prepared);
  EXPECT_EQ(base, prepared->Prepared->Owner());
  EXPECT_EQ(fkLimit, prepared->Prepared->FuncKind());
  EXPECT_FALSE(in->Cached.Calculation);
}

}  // namespace
}  // namespace kr
