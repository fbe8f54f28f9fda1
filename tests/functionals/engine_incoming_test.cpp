// Writes flowing between the attributes of a small declaration through the real data engine and
// the built-in functionals: the assignments carry a value that arrives, changes and leaves, a
// write into the copy goes back through its equality socket, and a limit refuses a value.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/atom_values.h"
#include "data/change_waves.h"
#include "data/data_engine.h"
#include "data/data_session.h"
#include "data/socket_test_support.h"
#include "data/transact_errors.h"
#include "data/transactions.h"
#include "data/object_actions.h"
#include "data/value_actions.h"
#include "data/value_tree_test_support.h"
#include "functionals/engine_wiring.h"
#include "functionals/func_manager.h"
#include "functionals/in_func_lists.h"
#include "functionals/in_func_simplest.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/sys_log_lines.h"
#include "platform/codepage.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

#include "func_engine_fixture.h"

namespace kr {
namespace {

// Refuses the text "плохо"; its error text comes from input 1.
class TRefusingLimit : public TStdLimitIncomingFunc {
 public:
  KR_CLASS(TRefusingLimit, TStdLimitIncomingFunc)
  bool TestValue(TLimitValParams& params) override {
    TCustomVal* value = params.Point.GetModifier().CurrentValue();
    return !value || TCustomVal::GetText(value) != "плохо";
  }
  bool TestCondition(TLimitCondParams&) override { return true; }
};

// Computes nothing in full and raises on a direct change.
class TFailingCalc : public TAtomIncomingFunc {
 public:
  KR_CLASS(TFailingCalc, TAtomIncomingFunc)
  void CalcFull(TFullInExec& exec) override {
    if (!exec.Impulse) return;
    TraceSeen = CurrentSessionContext()->TraceIndent();
    RaiseError("сбой");
  }
  static inline std::string TraceSeen;
  void OnDirect(TFullInExec&, TDirectIID&) override { RaiseError("сбой"); }
};

//   Клиент.Имя --> Копия (=[nil]), Стёртое (= с опустошением), Сбой (a raising functional)
//   Клиент.Причина --> Лимит's error text (limit socket); Лимит refuses "плохо"
struct TIncomingModel {
  TIncomingModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    client = mc->CreateType("Клиент", tkClass, 31);
    const auto text = [&](const char* name) {
      return mc->CreateAttr(client->IDT, name, 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    };
    name = text("Имя");
    copy = text("Копия");
    wiped = text("Стёртое");
    failing = text("Сбой");
    reason = text("Причина");
    limited = text("Лимит");
    mark = text("Метка");
    initial = text("Начальное");
    first = text("Первое");
    second = text("Второе");
    any = text("Любое");
    const auto number = [&](const char* name) {
      return mc->CreateAttr(client->IDT, name, 0, 0, {}, 0, 0, 0, "", PhysSingle, 14);
    };
    a = number("А");
    b = number("Б");
    c = number("В");
    list = mc->CreateAttr(client->IDT, "Список", 0, 0, {}, 0, 0, 0, "", PhysOuterList, 14);
    top = number("Последний");
    // A class with an object hierarchy (an internal relation to itself): Сверху reads Значение
    // from the top of the object's hierarchy.
    dept = mc->CreateType("Отдел", tkClass, 31);
    parent = mc->CreateRelationEnd(dept, 0, 0, 0, 0, 1, 0, rkInternal, "Подотделы", "Родитель", dept);
    value = mc->CreateAttr(dept->IDT, "Значение", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    fromTop = mc->CreateAttr(dept->IDT, "Сверху", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    mc->EndAlteration(true);

    copy->SetCalcFunc(Make("TInFunc_AnySimpleEqualWithoutUnset").release());
    wiped->SetCalcFunc(Make("TInFunc_AnySimpleEqual").release());
    auto fail = std::make_unique<TFailingCalc>();
    FailDecl = fail->CreateDecl();
    fail->Decl = FailDecl.get();
    failing->SetCalcFunc(fail.release());
    auto limit = std::make_unique<TRefusingLimit>();
    LimitDecl = limit->CreateDecl();
    limit->Decl = LimitDecl.get();
    limited->SetLimitFunc(limit.release());

    Feed(name, copy, fkCalc);
    Feed(name, wiped, fkCalc);
    Feed(name, failing, fkCalc);
    Feed(reason, limited, fkLimit);
    // Начальное takes the name only while it has none; Любое holds the last set value of
    // Первое and Второе.
    initial->SetCalcFunc(Make("TInFunc_AtomBack").release());
    Feed(name, initial, fkCalc);
    any->SetCalcFunc(Make("TInFunc_AnyMultySimpleEqualWithClearing").release());
    Feed(first, any, fkCalc);
    Feed(second, any, fkCalc);
    // The list collects А, Б and В; Последний takes the list's last element.
    list->SetCalcFunc(Make("TInFunc_ListOfValues").release());
    for (TAttr* source : {a, b, c}) Feed(source, list, fkCalc);
    top->SetCalcFunc(Make("TInFunc_ListMaxValue").release());
    Feed(list, top, fkCalc);
    // The mark takes a constant: the name of the object's type.
    mark->SetCalcFunc(Make("TInFunc_AnySimpleEqual").release());
    TSocket* constant = test::AddSocket(mark, skConstant, svIn, {}, fkCalc, 1);
    std::unique_ptr<TFuncEx> source =
        FuncManager().CreateByClassName(fmkSource, "TAtomConstSourceFunc");
    source->SetParamValue(1, TAtomString::CreateStr(" *getClassName"));
    constant->SetSrcFunc(source.release());
    // The list of children is kept by the list of values: the model is built before the fixture
    // installs the registry, so the constructor's own binding is only a placeholder.
    dept->HierarchyStepDownAttr()->SetCalcFunc(Make("TInFunc_ListOfValues").release());
    fromTop->SetCalcFunc(Make("TInFunc_AnySimpleEqual").release());
    TSocket* topIn = Feed(value, fromTop, fkCalc);
    topIn->GetS->SetOutFunc(
        FuncManager().CreateByClassName(fmkOutgoing, "TOutFunc_ObjHierTopVal").release());
    for (TType* type : {client, dept}) {
      TAttr* attr = nullptr;
      while (type->NextAttr(attr)) attr->RebuildSocketOrder();
    }
  }
  static std::unique_ptr<TFuncEx> Make(const char* name) {
    return FuncManager().CreateByClassName(fmkIncoming, name);
  }
  // A same-object socket from the source to input 1 of the target's functional of the kind;
  // answers the target's in-socket.
  TSocket* Feed(TAttr* source, TAttr* target, std::uint8_t kind) {
    TSocket* out = test::AddSocket(source, skMain, svOut, {2});
    TSocket* in = test::AddSocket(target, skMain, svIn, {}, kind, 1);
    out->SetA = target;
    out->SetS = in;
    in->GetA = source;
    in->GetS = out;
    if (target == copy) CopyIn = in;
    return in;
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }

  std::unique_ptr<TMetaConstructor> mc;
  std::unique_ptr<TFuncDecl> FailDecl, LimitDecl;
  TType* client = nullptr;
  TAttr *name, *copy, *wiped, *failing, *reason, *limited, *mark, *a, *b, *c, *list, *top;
  TAttr *initial, *first, *second, *any;
  TType* dept = nullptr;
  TAttr *parent, *value, *fromTop;
  TSocket* CopyIn = nullptr;
};

class EngineIncomingTest : public test::FuncEngineTest {
 protected:
  void SetUp() override {
    test::FuncEngineTest::SetUp();
    Start(test::SmallObjServParams());
  }
  void Start(std::unique_ptr<TObjServParams> serviceParams, TDeclaration* decl = nullptr) {
    StartOn(decl ? *decl : Model.Decl(), Model.client, std::move(serviceParams), true);
  }

  TIncomingModel Model;
};

TEST_F(EngineIncomingTest, TheAssignmentsCarryAValueThatArrivesChangesAndLeaves) {
  Model.failing->SetCalcFunc(nullptr);
  TStructVal& client = New();
  Set(client, Model.name, "Анна");
  EXPECT_TEXT_EQ("Анна", Read(client, Model.copy));
  EXPECT_TEXT_EQ("Анна", Read(client, Model.wiped));
  Set(client, Model.name, "Жанна");
  EXPECT_TEXT_EQ("Жанна", Read(client, Model.copy));
  EXPECT_TEXT_EQ("Жанна", Read(client, Model.wiped));
  // A direct change to no value empties both.
  Set(client, Model.name, nullptr);
  EXPECT_TEXT_EQ("unset", Read(client, Model.copy));
  EXPECT_TEXT_EQ("unset", Read(client, Model.wiped));
}

// The initial assignment takes the first name and keeps it; emptied directly, it takes the
// next one.
TEST_F(EngineIncomingTest, TheInitialAssignmentTakesAValueOnlyWhileItHasNone) {
  Model.failing->SetCalcFunc(nullptr);
  TStructVal& client = New();
  Set(client, Model.name, "Анна");
  EXPECT_TEXT_EQ("Анна", Read(client, Model.initial));
  Set(client, Model.name, "Жанна");
  EXPECT_TEXT_EQ("Анна", Read(client, Model.initial));
  Set(client, Model.name, nullptr);
  EXPECT_TEXT_EQ("Анна", Read(client, Model.initial));
  Set(client, Model.initial, nullptr);
  Set(client, Model.name, "Зина");
  EXPECT_TEXT_EQ("Зина", Read(client, Model.initial));
}

// Several sources: the last set value among them, emptied when none holds one.
TEST_F(EngineIncomingTest, SeveralSourcesGiveTheLastSetValue) {
  Model.failing->SetCalcFunc(nullptr);
  TStructVal& client = New();
  struct TStep {
    TAttr* source;
    const char* value;
    const char* expected;
  };
  const TStep steps[] = {
      {Model.first, "а", "а"},     {Model.second, "б", "б"}, {Model.second, nullptr, "а"},
      {Model.first, nullptr, "unset"}, {Model.second, "в", "в"}, {Model.first, "г", "в"},
  };
  int n = 0;
  for (const TStep& step : steps) {
    Set(client, step.source, step.value);
    EXPECT_TEXT_EQ(step.expected, Read(client, Model.any)) << "step " << n;
    ++n;
  }
}

TEST_F(EngineIncomingTest, AConstantSocketFeedsItsSourceFunctionalsValue) {
  Model.failing->SetCalcFunc(nullptr);
  TStructVal& client = New();
  Engine->RecalcAttr(client, *Model.mark, 0);
  EXPECT_TEXT_EQ("Клиент", Read(client, Model.mark));
}

TEST_F(EngineIncomingTest, TheListOfValuesKeepsOneElementPerFedValue) {
  Model.failing->SetCalcFunc(nullptr);
  TStructVal& client = New();
  const auto number = [&](TAttr* attr, long double n) {
    std::unique_ptr<TAtomFloat> value = TAtomFloat::CreateNum(n);
    Engine->SetAttrValue(client, *attr, nullptr, 0, nullptr, 0, value.get(), 0);
  };
  const auto stored = [&] {
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*client.Addr);
    std::unique_ptr<TCustomVal> value = fresh->ReadAttr(Model.list->IDA);
    auto* list = dynamic_cast<TListVal*>(value.get());
    std::string text;
    for (int i = 0; list && i < list->Count(); ++i) {
      list->SetPosition(i);
      text += (text.empty() ? "" : " ") + list->CurrentValue()->GetText();
    }
    return text;
  };
  number(Model.a, 1);
  number(Model.b, 2);
  number(Model.c, 2);
  EXPECT_TEXT_EQ("1 2 2", stored());
  // One 2 leaves and 3 arrives.
  number(Model.c, 3);
  EXPECT_TEXT_EQ("1 2 3", stored());
  EXPECT_TEXT_EQ("3", Read(client, Model.top));
  // A full rebuild gives the same list.
  Engine->RecalcAttr(client, *Model.list, 0);
  EXPECT_TEXT_EQ("1 2 3", stored());
}

TEST_F(EngineIncomingTest, AWriteIntoTheCopyGoesBackThroughItsEqualitySocket) {
  Model.failing->SetCalcFunc(nullptr);
  Model.CopyIn->SetOption(5, true);
  Model.copy->Cached.Reverse = true;
  TStructVal& client = New();
  Set(client, Model.name, "Анна");
  Set(client, Model.copy, "Зина");
  EXPECT_TEXT_EQ("Зина", Read(client, Model.name));
  EXPECT_TEXT_EQ("Зина", Read(client, Model.copy));
  // ... and the name's own wave carried it on to the other assignment.
  EXPECT_TEXT_EQ("Зина", Read(client, Model.wiped));
}

// A child two levels below the top reads the top's value; a class without a hierarchy reads
// its own (the equality), and a parent chain that closes into a ring raises.
TEST_F(EngineIncomingTest, TheHierarchyTopValueComesFromTheTopObject) {
  Model.failing->SetCalcFunc(nullptr);
  TStructVal& top = New(Model.dept);
  TStructVal& middle = New(Model.dept);
  TStructVal& child = New(Model.dept);
  const auto link = [&](TStructVal& object, TStructVal& parent) {
    std::unique_ptr<TAtomDataAddr> ref = TAtomDataAddr::CreateID(parent.Addr->GetObjectID());
    Engine->SetAttrValue(object, *Model.parent, nullptr, 0, nullptr, 0, ref.get(), 0);
  };
  link(middle, top);
  link(child, middle);
  Set(top, Model.value, "верх");
  Set(middle, Model.value, "середина");
  Set(child, Model.value, "низ");
  EXPECT_TEXT_EQ("верх", Read(top, Model.fromTop));
  EXPECT_TEXT_EQ("верх", Read(middle, Model.fromTop));
  EXPECT_TEXT_EQ("верх", Read(child, Model.fromTop));
  // The top's value changed: a child's own change reads the new one.
  Set(top, Model.value, "вершина");
  Set(child, Model.value, "низ 2");
  EXPECT_TEXT_EQ("вершина", Read(child, Model.fromTop));
  EXPECT_TEXT_EQ("низ 2", Read(child, Model.value));
  // Cut loose, the middle is a top of its own.
  Engine->SetAttrValue(middle, *Model.parent, nullptr, 0, nullptr, 0, nullptr, 0);
  Set(child, Model.value, "низ 3");
  EXPECT_TEXT_EQ("середина", Read(child, Model.fromTop));
  // A ring has no top: the climb stops with an error instead of going round.
  link(middle, child);
  EXPECT_THROW_MSG(Set(child, Model.value, "низ 4"), plat::Exception,
                   "Объектная иерархия замкнута в кольцо");
}

// A rebuild of more than 500 elements reports its progress after the 500th, the line ending in
// a literal percent sign; the total is the count the list had before.
TEST_F(EngineIncomingTest, ALongRebuildOfTheListOfValuesReportsItsProgress) {
  // Набор collects 501 numbers, each fed from an attribute of its own.
  TMetaConstructor mc(false, false);
  mc.SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
  mc.BeginAlteration();
  mc.CreateSystemClasses();
  TType* type = mc.CreateType("Сборщик", tkClass, 31);
  TAttr* set = mc.CreateAttr(type->IDT, "Набор", 0, 0, {}, 0, 0, 0, "", PhysOuterList, 14);
  std::vector<TAttr*> sources;
  for (int i = 0; i < 501; ++i)
    sources.push_back(mc.CreateAttr(type->IDT, "Ч" + std::to_string(i), 0, 0, {}, 0, 0, 0, "",
                                    PhysSingle, 14));
  mc.EndAlteration(true);
  set->SetCalcFunc(TIncomingModel::Make("TInFunc_ListOfValues").release());
  for (TAttr* source : sources) {
    TSocket* out = test::AddSocket(source, skMain, svOut, {2});
    TSocket* in = test::AddSocket(set, skMain, svIn, {}, fkCalc, 1);
    out->SetA = set;
    out->SetS = in;
    in->GetA = source;
    in->GetS = out;
  }
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) attr->RebuildSocketOrder();

  TearDown();
  Start(test::SmallObjServParams(), mc.GetDeclaration());
  test::TTestLog log;
  log.Open();
  ASSERT_TRUE(TSysLog::Enabled());
  TStructVal& object = New(type);
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<TAtomFloat> value = TAtomFloat::CreateNum(i + 1);
    Engine->SetAttrValue(object, *sources[i], nullptr, 0, nullptr, 0, value.get(), 0);
  }
  // Each write ran the list's rebuild already; the explicit one adds exactly one line.
  const std::size_t before = log.Lines("omInFuncSimplest").size();
  Engine->RecalcAttr(object, *set, 0);
  const std::vector<std::string> lines = log.Lines("omInFuncSimplest");
  ASSERT_EQ(before + 1, lines.size());
  EXPECT_TEXT_EQ("Идет пересчет: 500 из 2: Набор %", lines.back());
  std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*object.Addr);
  std::unique_ptr<TCustomVal> list = fresh->ReadAttr(set->IDA);
  ASSERT_NE(nullptr, dynamic_cast<TListVal*>(list.get()));
  EXPECT_EQ(2, static_cast<TListVal*>(list.get())->Count());
}

TEST_F(EngineIncomingTest, ALimitRefusesWithItsErrorText) {
  Model.failing->SetCalcFunc(nullptr);
  TStructVal& client = New();
  Set(client, Model.reason, "слишком плохо");
  Set(client, Model.limited, "хорошо");
  EXPECT_TEXT_EQ("хорошо", Read(client, Model.limited));
  try {
    Set(client, Model.limited, "плохо");
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_TEXT_EQ("Нарушение ограничения значения: слишком плохо", e.MessageText());
  }
  EXPECT_TEXT_EQ("хорошо", Read(client, Model.limited));
  // While stored transactions run again the refusal is only logged.
  Ctx->Reexecution = 1;
  Set(client, Model.limited, "плохо");
  EXPECT_TEXT_EQ("плохо", Read(client, Model.limited));
}

TEST_F(EngineIncomingTest, ATolerantSessionRollsTheRefusedActionBack) {
  Model.failing->SetCalcFunc(nullptr);
  CloseSession(false);
  OpenSession(true);
  TActionCreateNewObject create;
  create.SetObjClass(Model.client->IDT);
  ASSERT_TRUE(Ctx->ExecuteAction(create));
  const auto action = [&](const char* text) {
    auto result = std::make_unique<TActionSetAtomValue>();
    auto path = std::make_unique<TAtomPath>();
    path->AddStepParts(static_cast<std::uint16_t>(Model.limited->IDA), 0, 0);
    result->SetAttrPath(std::move(path));
    std::unique_ptr<TAtomString> value = TAtomString::CreateStr(text);
    result->SetRawValue(value->GetData(), static_cast<std::uint32_t>(value->GetDataSize()));
    return result;
  };
  EXPECT_TRUE(Ctx->ExecuteAction(*action("хорошо")));
  EXPECT_EQ(0, Ctx->FailedActions);
  // The refused action fails without raising; the block is rebuilt from the actions before it.
  EXPECT_FALSE(Ctx->ExecuteAction(*action("плохо")));
  EXPECT_EQ(1, Ctx->FailedActions);
  ASSERT_NE(nullptr, Ctx->CurObject());
  EXPECT_TEXT_EQ("хорошо", Read(*Ctx->CurObject(), Model.limited));
}

TEST_F(EngineIncomingTest, TheTraceLevelIsLeftAfterARaisingFunctional) {
  TStructVal& client = New();
  const std::string before = Ctx->TraceIndent();
  TFailingCalc::TraceSeen.clear();
  EXPECT_THROW_MSG(Set(client, Model.name, "Анна"), EKRException, "сбой");
  // The engine's modification and the functional each entered a level; both are left again.
  EXPECT_EQ(before + "    ", TFailingCalc::TraceSeen);
  EXPECT_EQ(before, Ctx->TraceIndent());
}

// --- The incoming bases on one modification ---------------------------------------------------

class IncomingBasesTest : public EngineIncomingTest {
 protected:
  void SetUp() override {
    EngineIncomingTest::SetUp();
    Model.failing->SetCalcFunc(nullptr);
    Client = &New();
  }
  // A modification of the attribute, ended without applying it when the test ends.
  TModifyCustom& Begin(TAttr* attr) {
    Points.push_back(Engine->BeginModify(*Client, *attr, false, false, 0));
    return *Points.back();
  }
  void TearDown() override {
    for (auto& point : Points) Engine->EndModify(point, false, nullptr, nullptr, false);
    Points.clear();
    EngineIncomingTest::TearDown();
  }
  static std::unique_ptr<TCustomVal> Text(const char* text) {
    return text ? TAtomVal::CreateAtom(TAtomString::CreateStr(text), nullptr) : nullptr;
  }
  static std::string Shown(TCustomVal* value) {
    if (!value) return "nil";
    return value->IsUnset() ? "unset" : TCustomVal::GetText(value);
  }

  TStructVal* Client = nullptr;
  std::vector<std::unique_ptr<TModifyCustom>> Points;
};

TEST_F(IncomingBasesTest, TheDispatchRefusesOtherDataAndModes) {
  std::unique_ptr<TFuncEx> made = TIncomingModel::Make("TInFunc_AnySimpleEqual");
  auto& equal = dynamic_cast<TAtomIncomingFunc&>(*made);
  TFullIncomingImpulse impulse(Client, std::make_unique<TListInsertIID>(nullptr, nullptr, nullptr),
                               0, nullptr, 1, nullptr);
  TFullInExec exec(Begin(Model.copy), fkCalc, &impulse);
  EXPECT_THROW_MSG(equal.Execute(exec, imImpulse), EKRException, "IF ... ELSE ...: Data is ...");
  EXPECT_THROW_MSG(equal.Execute(exec, 5), EKRException, "CASE OUT OF RANGE: mode");
  // A class that does not define a reaction raises the abstract call, not a pure virtual one.
  TAtomIncomingFunc bare;
  EXPECT_THROW_MSG(bare.Execute(exec, imFull), EKRException, "вызов абстрактной функции");
}

TEST_F(IncomingBasesTest, FoldingKeepsTheLastValueOrJoinsTheErrorTexts) {
  TModifyCustom& point = Begin(Model.copy);
  const auto fold = [&](TIncomingFunc& functional, int param,
                        std::initializer_list<const char*> texts) {
    TParamAccumulateRec record{point, param, nullptr, nullptr};
    for (const char* text : texts) {
      std::unique_ptr<TCustomVal> value = text && *text == '-'
          ? TAtomVal::CreateAtom(std::make_unique<TAtomString>(), nullptr)
          : Text(text);
      record.Current = value.get();
      functional.AccumulateParamValue(record);
    }
    return Shown(record.Accumulated.get());
  };
  TInFunc_AnySimpleEqual equal;
  EXPECT_TEXT_EQ("в", fold(equal, 1, {"а", "б", "в"}));
  TRefusingLimit limit;
  EXPECT_TEXT_EQ("абв", fold(limit, 1, {"а", "б", "в"}));
  EXPECT_TEXT_EQ("в", fold(limit, 2, {"а", "б", "в"}));
  // Several sources: the last set value; "-" stands for an unset one.
  TInFunc_AnyMultySimpleEqualWithClearing multy;
  EXPECT_TEXT_EQ("в", fold(multy, 1, {"а", "-", "в"}));
  EXPECT_TEXT_EQ("в", fold(multy, 1, {"а", "в", "-"}));
  EXPECT_TEXT_EQ("в", fold(multy, 1, {"а", "в", nullptr}));
  EXPECT_TEXT_EQ("nil", fold(multy, 1, {"-", "-"}));
}

TEST_F(IncomingBasesTest, TheAssignmentsOnDataImpulses) {
  struct {
    const char* Class;
    const char* Current;
    TWavePhase Phase;
    const char* Fed;
    const char* New;  // "raises" for the phase error
  } const cases[] = {
      {"TInFunc_AnySimpleEqual", "5", wpReset, "7", "7"},
      {"TInFunc_AnySimpleEqual", "5", wpUnset, "7", "nil"},  // a value left: emptied
      {"TInFunc_AnySimpleEqual", "5", wpSet, "7", "raises"},
      {"TInFunc_AnySimpleEqualWithoutUnset", "5", wpUnset, "7", "5"},  // kept
      {"TInFunc_AnySimpleEqualWithoutUnset", "5", wpReset, "7", "7"},
      {"TInFunc_AnySimpleEqualWithoutUnset", "5", wpSet, "7", "raises"},
      {"TInFunc_AtomBack", "5", wpReset, "7", "5"},  // only while unset
      {"TInFunc_AtomBack", nullptr, wpReset, "7", "7"},
      {"TInFunc_AtomBack", nullptr, wpSet, "7", "7"},  // the phase is not asked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Class) + " " + (c.Current ? c.Current : "nil") + " " +
                 WavePhaseName(c.Phase));
    std::unique_ptr<TFuncEx> made = TIncomingModel::Make(c.Class);
    auto& functional = dynamic_cast<TAtomIncomingFunc&>(*made);
    TModifyCustom& point = Begin(Model.copy);
    auto& modifier = dynamic_cast<TSingleModifier&>(point.GetModifier());
    modifier.OldVal = Text(c.Current);
    TFullIncomingImpulse impulse(
        Client, std::make_unique<TURDataIID>(c.Phase, true, TValRef::Borrow(nullptr), nullptr), 0,
        nullptr, 1, nullptr);
    auto& data = dynamic_cast<TURDataIID&>(*impulse.Data);
    std::unique_ptr<TCustomVal> fed = Text(c.Fed);
    data.Value = std::make_unique<TValRef>(fed.get(), false);
    TFullInExec exec(point, fkCalc, &impulse);
    if (std::string(c.New) == "raises") {
      EXPECT_THROW_MSG(functional.Execute(exec, imImpulse), EKRException,
                       "CASE OUT OF RANGE: D.Phase");
    } else {
      functional.Execute(exec, imImpulse);
      EXPECT_TEXT_EQ(c.New, Shown(modifier.NewVal.get()));
    }
  }
}

TEST_F(IncomingBasesTest, TheListUpkeepIgnoresEmptyElementsAndReportsAMiss) {
  std::unique_ptr<TFuncEx> made = TIncomingModel::Make("TInFunc_ListOfValues");
  auto& functional = dynamic_cast<TInFunc_ListOfValues&>(*made);
  TModifyCustom& point = Begin(Model.list);
  TFullInExec exec(point, fkCalc, nullptr);
  auto unset = std::make_unique<TAtomFloat>();
  functional.InsertElement(exec, unset.get(), nullptr);
  auto& modifier = dynamic_cast<TListModifier&>(point.GetModifier());
  EXPECT_EQ(lmkNone, modifier.Kind);
  std::unique_ptr<TAtomFloat> nine = TAtomFloat::CreateNum(9);
  functional.RemoveValue(exec, nine.get(), false, nullptr);  // not reported
  EXPECT_EQ(lmkNone, modifier.Kind);
  EXPECT_THROW_MSG(functional.RemoveValue(exec, nine.get(), true, nullptr), ETransactError,
                   "элемент списка не найден: value=/9");
  std::unique_ptr<TAtomFloat> four = TAtomFloat::CreateNum(4);
  functional.AddValue(exec, four.get(), true, nullptr);
  functional.AddValue(exec, four.get(), true, nullptr);  // already there
  EXPECT_TRUE(functional.FindValue(exec, four.get(), nullptr));
  EXPECT_EQ(1, dynamic_cast<TListVal&>(*modifier.List).Count());
  functional.ClearList(exec);
  EXPECT_EQ(0, dynamic_cast<TListVal&>(*modifier.List).Count());
}

TEST_F(IncomingBasesTest, UnionAndIntersectionOfTwoLists) {
  TType* number = Model.a->ValueType();
  const auto list = [&](std::initializer_list<int> numbers) {
    std::unique_ptr<TCustomVal> value = CreateValueForAttr(number, PhysInnerList);
    auto& items = dynamic_cast<TListVal&>(*value);
    for (int n : numbers) {
      std::unique_ptr<TAtomFloat> atom = TAtomFloat::CreateNum(n);
      items.Insert(nullptr, atom.get());
    }
    return value;
  };
  const auto text = [](TCustomVal* value) {
    auto* items = dynamic_cast<TListVal*>(value);
    std::string result;
    for (int i = 0; items && i < items->Count(); ++i) {
      items->SetPosition(i);
      result += (result.empty() ? "" : " ") + items->CurrentValue()->GetText();
    }
    return result;
  };
  std::unique_ptr<TCustomVal> a12 = list({1, 2}), a2 = list({2}), a23 = list({2, 3}),
                              b2 = list({2}), b5 = list({5});
  {
    std::unique_ptr<TFuncEx> made = TIncomingModel::Make("TInFunc_ListUnion");
    auto& functional = dynamic_cast<TInFunc_ListUnion&>(*made);
    TModifyCustom& point = Begin(Model.list);
    TFullInExec exec(point, fkCalc, nullptr);
    auto& modifier = dynamic_cast<TListModifier&>(point.GetModifier());
    functional.CalcWith(exec, a12.get(), a23.get());
    EXPECT_TEXT_EQ("1 2 3", text(modifier.List.get()));
    functional.CalcWith(exec, a2.get(), a23.get());  // 1 left the first list
    EXPECT_TEXT_EQ("2 3", text(modifier.List.get()));
    functional.CalcWith(exec, nullptr, b5.get());  // the first list unbound
    EXPECT_TEXT_EQ("5", text(modifier.List.get()));
    EXPECT_EQ(4u, made->GetUsageFlags());
  }
  {
    std::unique_ptr<TFuncEx> made = TIncomingModel::Make("TInFunc_ListIntersection");
    auto& functional = dynamic_cast<TInFunc_ListIntersection&>(*made);
    TModifyCustom& point = Begin(Model.list);
    TFullInExec exec(point, fkCalc, nullptr);
    auto& modifier = dynamic_cast<TListModifier&>(point.GetModifier());
    functional.CalcWith(exec, a12.get(), a23.get());
    EXPECT_TEXT_EQ("2", text(modifier.List.get()));
    functional.CalcWith(exec, a12.get(), list({3}).get());  // 2 left the second list
    EXPECT_TEXT_EQ("", text(modifier.List.get()));
    functional.CalcWith(exec, a12.get(), b2.get());
    EXPECT_TEXT_EQ("2", text(modifier.List.get()));
  }
}

}  // namespace
}  // namespace kr
