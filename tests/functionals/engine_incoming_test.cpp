// Writes flowing between the attributes of a small declaration through the real data engine and
// the built-in functionals: the assignments carry a value that arrives, changes and leaves, a
// write into the copy goes back through its equality socket, and a limit refuses a value.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "data/values/atom_values.h"
#include "data/engine/change_waves.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/socket_test_support.h"
#include "data/actions/transact_errors.h"
#include "data/transactions/transactions.h"
#include "data/actions/object_actions.h"
#include "data/actions/value_actions.h"
#include "data/value_tree_test_support.h"
#include "functionals/registry/func_manager.h"
#include "functionals/inputs/in_func_lists.h"
#include "functionals/inputs/in_func_simplest.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/sys_log_lines.h"
#include "platform/codepage.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "test_log.h"

#include "func_engine_fixture.h"

namespace kr {
namespace {

// Refuses to write the text "плохо", and any change of its inputs while it holds "спорно"; its
// error text comes from input 1.
class TRefusingLimit : public TStdLimitIncomingFunc {
 public:
  KR_CLASS(TRefusingLimit, TStdLimitIncomingFunc)
  bool TestValue(TLimitValParams& params) override {
    TCustomVal* value = params.Point.GetModifier().CurrentValue();
    return !value || TCustomVal::GetText(value) != "плохо";
  }
  bool TestCondition(TLimitCondParams& params) override {
    return !params.Current || TCustomVal::GetText(params.Current) != "спорно";
  }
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
//   Клиент.Первый список, Второй список --> Объединение (L+), Пересечение (L*)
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
    const auto numbers = [&](const char* name) {
      return mc->CreateAttr(client->IDT, name, 0, 0, {}, 0, 0, 0, "", PhysOuterList, 14);
    };
    list = numbers("Список");
    top = number("Последний");
    firstList = numbers("Первый список");
    secondList = numbers("Второй список");
    unionList = numbers("Объединение");
    interList = numbers("Пересечение");
    // A class with an object hierarchy (an internal relation to itself): Сверху reads Значение
    // from the top of the object's hierarchy.
    dept = mc->CreateType("Отдел", tkClass, 31);
    parent = mc->CreateRelationEnd(dept, 0, 0, 0, 0, 1, 0, rkInternal, "Подотделы", "Родитель", dept);
    value = mc->CreateAttr(dept->IDT, "Значение", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    fromTop = mc->CreateAttr(dept->IDT, "Сверху", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    // A reference to a department: its domain.
    boss = mc->CreateAttr(client->IDT, "Отдел клиента", 0, 0, {}, 0, 0, 0, "", PhysSingleRef,
                          dept->IDT);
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
    FailingIn = Feed(name, failing, fkCalc);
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
    // The union and the intersection of the two lists.
    unionList->SetCalcFunc(Make("TInFunc_ListUnion").release());
    interList->SetCalcFunc(Make("TInFunc_ListIntersection").release());
    for (TAttr* target : {unionList, interList}) {
      Feed(firstList, target, fkCalc, 1);
      Feed(secondList, target, fkCalc, 2);
    }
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
  // A same-object socket from the source to input n of the target's functional of the kind;
  // answers the target's in-socket.
  TSocket* Feed(TAttr* source, TAttr* target, std::uint8_t kind, std::int32_t n = 1) {
    TSocket* out = test::AddSocket(source, skMain, svOut, {2});
    TSocket* in = test::AddSocket(target, skMain, svIn, {}, kind, n);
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
  TAttr *firstList, *secondList, *unionList, *interList;
  TType* dept = nullptr;
  TAttr *parent, *value, *fromTop, *boss;
  TSocket* CopyIn = nullptr;
  TSocket* FailingIn = nullptr;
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
  // An inner list of numbers; the values of a list's elements in order.
  std::unique_ptr<TCustomVal> Numbers(std::initializer_list<int> items) {
    std::unique_ptr<TCustomVal> value = CreateValueForAttr(Model.a->ValueType(), PhysInnerList);
    for (int n : items) {
      std::unique_ptr<TAtomFloat> atom = TAtomFloat::CreateNum(n);
      dynamic_cast<TListVal&>(*value).Insert(nullptr, atom.get());
    }
    return value;
  }
  static std::string ListText(TCustomVal* value) {
    auto* list = dynamic_cast<TListVal*>(value);
    std::string text;
    for (int i = 0; list && i < list->Count(); ++i) {
      list->SetPosition(i);
      text += (text.empty() ? "" : " ") + list->CurrentValue()->GetText();
    }
    return text;
  }
  // The stored list of the object's attribute, read afresh.
  std::unique_ptr<TCustomVal> StoredValue(TStructVal& object, TAttr* attr) {
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*object.Addr);
    return fresh->ReadAttr(attr->IDA, 0);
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
  const auto stored = [&] { return ListText(StoredValue(client, Model.list).get()); };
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

// The union and the intersection follow their two source lists element by element: each
// insert or delete in a source reaches them as a list impulse, and after every step they hold the
// set operation of what the sources hold.
TEST_F(EngineIncomingTest, UnionAndIntersectionFollowTheirSourceListsThroughTheEngine) {
  Model.failing->SetCalcFunc(nullptr);
  TStructVal& client = New();
  Ctx->SetCurObject(TStructVal::CreateByAddr(*client.Addr));
  // The stored elements of a list attribute, ascending.
  const auto stored = [&](TAttr* attr) {
    std::unique_ptr<TCustomVal> value = StoredValue(client, attr);
    auto* list = dynamic_cast<TListVal*>(value.get());
    std::multiset<long double> numbers;
    for (int i = 0; list && i < list->Count(); ++i) {
      list->SetPosition(i);
      numbers.insert(TAtomFloat::AsFloat(list->CurrentValue()));
    }
    return numbers;
  };
  const auto text = [](const std::multiset<long double>& numbers) {
    std::string result;
    for (long double n : numbers)
      result += (result.empty() ? "" : " ") + std::to_string(static_cast<int>(n));
    return result;
  };
  struct TStep {
    bool Insert;
    TAttr* Source;
    int Number;
    const char* Union;
    const char* Intersection;
  } const steps[] = {
      {true, Model.firstList, 1, "1", ""},
      {true, Model.firstList, 2, "1 2", ""},
      {true, Model.secondList, 2, "1 2", "2"},
      {true, Model.secondList, 3, "1 2 3", "2"},
      {false, Model.firstList, 2, "1 2 3", ""},  // 2 left the first list: the second holds it
      {false, Model.firstList, 1, "2 3", ""},    // 1 left: nobody holds it
      {true, Model.firstList, 3, "2 3", "3"},    // arrives on the other side as well
      // 3 changes to 4 in the second list: a delete and an insert
      {false, Model.secondList, 3, "2 3", ""},
      {true, Model.secondList, 4, "2 3 4", ""},
      {true, Model.firstList, 4, "2 3 4", "4"},
      {false, Model.secondList, 2, "3 4", "4"},  // the second list's own element leaves
      {false, Model.secondList, 4, "3 4", ""},
      {false, Model.firstList, 3, "4", ""},
      {false, Model.firstList, 4, "", ""},  // both lists empty
      {true, Model.secondList, 5, "5", ""},
  };
  int n = 0;
  for (const TStep& step : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    TAtomPath path;
    path.AddStepParts(static_cast<std::uint16_t>(step.Source->IDA), 0, 0);
    std::unique_ptr<TAtomFloat> value = TAtomFloat::CreateNum(step.Number);
    const auto size = static_cast<std::uint32_t>(value->GetDataSize());
    if (step.Insert)
      Engine->ListInsertByPath(path, nullptr, 0, value->GetData(), size, 0);
    else
      Engine->ListDeleteByPath(path, nullptr, 0, value->GetData(), size, 0);
    const std::multiset<long double> first = stored(Model.firstList);
    const std::multiset<long double> second = stored(Model.secondList);
    std::multiset<long double> both, either;
    std::set_union(first.begin(), first.end(), second.begin(), second.end(),
                   std::inserter(either, either.end()));
    std::set_intersection(first.begin(), first.end(), second.begin(), second.end(),
                          std::inserter(both, both.end()));
    EXPECT_TEXT_EQ(step.Union, text(stored(Model.unionList)));
    EXPECT_TEXT_EQ(step.Intersection, text(stored(Model.interList)));
    EXPECT_EQ(either, stored(Model.unionList));
    EXPECT_EQ(both, stored(Model.interList));
  }
  // A full recalculation gives the same sets.
  Engine->RecalcAttr(client, *Model.unionList, 0);
  Engine->RecalcAttr(client, *Model.interList, 0);
  EXPECT_TEXT_EQ("5", text(stored(Model.unionList)));
  EXPECT_TEXT_EQ("", text(stored(Model.interList)));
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

// Counts its runs.
class TCountingCalc : public TAtomIncomingFunc {
 public:
  KR_CLASS(TCountingCalc, TAtomIncomingFunc)
  void CalcFull(TFullInExec&) override { ++Runs; }
  void OnDirect(TFullInExec&, TDirectIID&) override { ++Runs; }
  void OnEvent(TFullInExec&, TUREventIID&) override { ++Runs; }
  void OnData(TFullInExec&, TURDataIID&) override { ++Runs; }
  static inline int Runs = 0;
};

// Gives no result for a missing value or a text that begins with "-".
class TDashHidesOut : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TDashHidesOut, TAtomOutgoingFunc)
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override {
    TCustomVal* source = record.Source.get();
    if (!source || source->IsUnset() || TCustomVal::GetText(source).starts_with("-"))
      return nullptr;
    return TOutResult::Borrowed(source);
  }
};

// A change whose old and new values both give no result through the socket makes no impulse:
// the target's functional is not run.
TEST_F(EngineIncomingTest, NoResultForTheOldAndTheNewValueLeavesTheTargetAlone) {
  Model.failing->SetCalcFunc(new TCountingCalc);
  Model.FailingIn->GetS->SetOutFunc(new TDashHidesOut);
  TStructVal& client = New();
  struct {
    const char* Name;
    int Runs;  // runs of the target's functional for this write
  } const steps[] = {{"-а", 0}, {"-б", 0}, {"в", 1}, {"-г", 1}, {"-д", 0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    const int before = TCountingCalc::Runs;
    Set(client, Model.name, step.Name);
    EXPECT_EQ(step.Runs, TCountingCalc::Runs - before);
  }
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

// A change that reaches the limit through its limit socket is checked as a condition; the
// refusal carries the error text of input 1 as the change brings it.
TEST_F(EngineIncomingTest, ALimitConditionRefusesWithItsErrorText) {
  Model.failing->SetCalcFunc(nullptr);
  TStructVal& client = New();
  Set(client, Model.reason, "первая причина");
  EXPECT_TEXT_EQ("первая причина", Read(client, Model.reason));
  Set(client, Model.limited, "спорно");
  try {
    Set(client, Model.reason, "совсем не так");
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_TEXT_EQ("Нарушение ограничения значения: совсем не так", e.MessageText());
  }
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
  const auto list = [&](std::initializer_list<int> numbers) { return Numbers(numbers); };
  const auto text = [](TCustomVal* value) { return ListText(value); };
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

// Note which reaction the dispatcher chose.
class TRecordingAtom : public TAtomIncomingFunc {
 public:
  KR_CLASS(TRecordingAtom, TAtomIncomingFunc)
  void CalcFull(TFullInExec&) override { Seen = "full"; }
  void OnDirect(TFullInExec&, TDirectIID&) override { Seen = "direct"; }
  void OnEvent(TFullInExec&, TUREventIID&) override { Seen = "event"; }
  void OnData(TFullInExec&, TURDataIID&) override { Seen = "data"; }
  std::string Seen;
};

class TRecordingList : public TListIncomingFunc {
 public:
  KR_CLASS(TRecordingList, TListIncomingFunc)
  void CalcFull(TFullInExec&) override { Seen = "full"; }
  void OnDirect(TFullInExec&, TDirectIID&) override { Seen = "direct"; }
  void OnEvent(TFullInExec&, TUREventIID&) override { Seen = "event"; }
  void OnData(TFullInExec&, TURDataIID&) override { Seen = "data"; }
  void OnListInsert(TFullInExec&, TListInsertIID&) override { Seen = "insert"; }
  void OnListDelete(TFullInExec&, TListDeleteIID&) override { Seen = "delete"; }
  std::string Seen;
};

TEST_F(IncomingBasesTest, TheDispatchByModeAndImpulseData) {
  enum TData { dNone, dDirect, dData, dEvent, dInsert, dDelete };
  const auto make = [](TData kind) -> std::unique_ptr<TInImpulseData> {
    switch (kind) {
      case dNone: return nullptr;
      case dDirect: return std::make_unique<TDirectIID>(nullptr, nullptr, nullptr);
      case dData:
        return std::make_unique<TURDataIID>(wpReset, true, TValRef::Borrow(nullptr), nullptr);
      case dEvent: return std::make_unique<TUREventIID>();
      case dInsert: return std::make_unique<TListInsertIID>(nullptr, nullptr, nullptr);
      case dDelete: return std::make_unique<TListDeleteIID>(nullptr, nullptr, nullptr);
    }
    return nullptr;
  };
  const std::string other = "IF ... ELSE ...: Data is ...";
  const std::string mode = "CASE OUT OF RANGE: mode";
  struct {
    TData Data;
    int Mode;
    std::string Atom, List;  // the reaction, or the error text
  } const cases[] = {
      {dDirect, imImpulse, "direct", "direct"}, {dData, imImpulse, "data", "data"},
      {dEvent, imImpulse, "event", "event"},    {dInsert, imImpulse, other, "insert"},
      {dDelete, imImpulse, other, "delete"},    {dNone, imImpulse, other, other},
      {dInsert, imFull, "full", "full"},        {dNone, imFull, "full", "full"},
      {dDirect, 2, mode, mode},                 {dDirect, -1, mode, mode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Data) + " mode " + std::to_string(c.Mode));
    TFullIncomingImpulse impulse(Client, make(c.Data), 0, nullptr, 1, nullptr);
    TRecordingAtom atom;
    TFullInExec atomExec(Begin(Model.copy), fkCalc, &impulse);
    TRecordingList list;
    TFullInExec listExec(Begin(Model.list), fkCalc, &impulse);
    for (int which = 0; which < 2; ++which) {
      TCalcIncomingFunc& functional = which == 0 ? static_cast<TCalcIncomingFunc&>(atom)
                                                 : static_cast<TCalcIncomingFunc&>(list);
      TFullInExec& exec = which == 0 ? atomExec : listExec;
      const std::string& expected = which == 0 ? c.Atom : c.List;
      std::string got;
      try {
        functional.Execute(exec, c.Mode);
        got = which == 0 ? atom.Seen : list.Seen;
      } catch (const EKRException& e) {
        got = e.Message;
      }
      EXPECT_TEXT_EQ(expected, got) << (which == 0 ? "atom" : "list");
    }
  }
}

// The shape answers by the bound attribute's complex flag, and the result shape of lists.
TEST(IncomingShapesTest, ShapesFollowTheAttributesComplexFlag) {
  TAttr attr;
  TFuncPnt point(nullptr, &attr, fkCalc, 1);
  TRecordingAtom atom;
  TRecordingList list;
  TRefusingLimit limit;
  struct {
    std::uint8_t Physic;
    int Atom, List, Limit;
  } const cases[] = {{PhysSingle, 168, 184, 168}, {PhysInterval, 164, 180, 168},
                     {PhysOuterList, 168, 184, 168}, {PhysOuterList | PhysInterval, 164, 180, 168}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Physic));
    attr.Physic = c.Physic;
    EXPECT_EQ(c.Atom, atom.GetParamShapes(1, point));
    EXPECT_EQ(c.List, list.GetParamShapes(1, point));
    EXPECT_EQ(c.Limit, limit.GetParamShapes(1, point));
  }
  EXPECT_EQ(0, atom.GetResultShape(1));
  EXPECT_EQ(2, list.GetResultShape(1));
}

// With nothing fed, a full calculation empties the plain assignment and leaves the others as
// they were; the initial assignment takes a fed value in full and on an event like the
// assignment that keeps.
TEST_F(IncomingBasesTest, TheAssignmentsInFullAndOnEvents) {
  struct {
    const char* Class;
    bool Fed;  // Имя holds "7" and feeds Копия; else a point nothing feeds (Метка)
    int Mode;  // imFull, or an event impulse of the phase
    TWavePhase Phase;
    const char* New;
  } const cases[] = {
      {"TInFunc_AnySimpleEqual", false, imFull, wpReset, "nil"},
      {"TInFunc_AnySimpleEqualWithoutUnset", false, imFull, wpReset, "5"},
      {"TInFunc_AtomBack", false, imFull, wpReset, "5"},
      {"TInFunc_AnyMultySimpleEqualWithClearing", false, imFull, wpReset, "nil"},
      {"TInFunc_AtomBack", true, imFull, wpReset, "7"},
      {"TInFunc_AtomBack", true, imImpulse, wpReset, "7"},
      {"TInFunc_AtomBack", true, imImpulse, wpUnset, "5"},
      {"TInFunc_AnySimpleEqual", true, imImpulse, wpReset, "7"},
      {"TInFunc_AnySimpleEqual", true, imImpulse, wpUnset, "nil"},
      {"TInFunc_AnySimpleEqualWithoutUnset", true, imImpulse, wpUnset, "5"},
  };
  Set(*Client, Model.name, "7");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Class) + (c.Fed ? " fed" : "") + " mode " +
                 std::to_string(c.Mode) + " " + WavePhaseName(c.Phase));
    std::unique_ptr<TFuncEx> made = TIncomingModel::Make(c.Class);
    auto& functional = dynamic_cast<TAtomIncomingFunc&>(*made);
    TModifyCustom& point = Begin(c.Fed ? Model.copy : Model.second);
    auto& modifier = dynamic_cast<TSingleModifier&>(point.GetModifier());
    modifier.OldVal = Text("5");
    auto event = std::make_unique<TUREventIID>();
    event->SetPhase(c.Phase);
    TFullIncomingImpulse impulse(Client, std::move(event), 0, nullptr, 1, nullptr);
    TFullInExec exec(point, fkCalc, c.Mode == imFull ? nullptr : &impulse);
    functional.Execute(exec, c.Mode);
    EXPECT_TEXT_EQ(c.New, Shown(modifier.NewVal.get()));
  }
}

TEST_F(IncomingBasesTest, TheListUpkeepTakesListsAndAtomsAndLogsAMiss) {
  std::unique_ptr<TFuncEx> made = TIncomingModel::Make("TInFunc_ListOfValues");
  auto& functional = dynamic_cast<TInFunc_ListOfValues&>(*made);
  TModifyCustom& point = Begin(Model.list);
  TFullInExec exec(point, fkCalc, nullptr);
  auto& modifier = dynamic_cast<TListModifier&>(point.GetModifier());
  const auto numbers = [&](std::initializer_list<int> items) { return Numbers(items); };
  const auto held = [&] { return ListText(modifier.List.get()); };
  // A list value element by element, with and without the presence check; an atom as one.
  functional.AddValues(exec, nullptr, false, numbers({1, 2, 2}).get());
  EXPECT_TEXT_EQ("1 2 2", held());
  functional.AddValues(exec, nullptr, true, numbers({2, 3}).get());
  EXPECT_TEXT_EQ("1 2 2 3", held());
  std::unique_ptr<TCustomVal> four = TAtomVal::CreateAtom(TAtomFloat::CreateNum(4), nullptr);
  functional.AddValues(exec, nullptr, true, four.get());
  EXPECT_TEXT_EQ("1 2 2 3 4", held());
  EXPECT_EQ(lmkInsert, modifier.Kind);
  functional.RemoveValues(exec, nullptr, true, numbers({2, 4}).get());
  EXPECT_TEXT_EQ("1 2 3", held());
  EXPECT_EQ(lmkDelete, modifier.Kind);
  // A reported miss is logged with the object and the attribute, then raised.
  test::TTestLog log;
  log.Open();
  std::unique_ptr<TAtomFloat> nine = TAtomFloat::CreateNum(9);
  EXPECT_THROW_MSG(functional.RemoveValue(exec, nine.get(), true, nullptr), ETransactError,
                   "элемент списка не найден: value=/9");
  const std::vector<std::string> lines = log.Lines("omIncomingFuncs");
  ASSERT_EQ(1u, lines.size());
  EXPECT_TEXT_EQ("элемент списка не найден: value=/9 объект: " + Client->Addr->GetText() +
                     "(Клиент/" + std::to_string(Model.client->IDT) + "), атрибут:Список/" +
                     std::to_string(Model.list->IDA) + ", элементов:3",
                 lines[0]);
  // ... except in the one configuration whose stored data relies on the miss passing.
  TDeclaration& decl = Model.Decl();
  const std::string guid = decl.GUID;
  const std::int32_t ida = Model.list->IDA, idt = Model.client->IDT;
  decl.GUID = "{2FE918CC-6466-4435-A0F5-A45F4434E49C}";
  Model.list->IDA = 56;
  Model.client->IDT = 44;
  EXPECT_NO_THROW(functional.RemoveValue(exec, nine.get(), true, nullptr));
  std::unique_ptr<TAtomFloat> key = TAtomFloat::CreateNum(1);
  EXPECT_THROW(functional.RemoveValue(exec, nine.get(), true, key.get()), ETransactError);
  decl.GUID = guid;
  Model.list->IDA = ida;
  Model.client->IDT = idt;
  EXPECT_TEXT_EQ("1 2 3", held());
}

TEST_F(IncomingBasesTest, TheListFunctionalsRefuseWhatTheyDoNotTake) {
  // The list of values: data and event phases other than arrive and leave.
  std::unique_ptr<TFuncEx> values = TIncomingModel::Make("TInFunc_ListOfValues");
  auto& list = dynamic_cast<TListIncomingFunc&>(*values);
  {
    TFullIncomingImpulse impulse(
        Client, std::make_unique<TURDataIID>(wpSet, true, TValRef::Borrow(nullptr), nullptr), 0,
        nullptr, 1, nullptr);
    TFullInExec exec(Begin(Model.list), fkCalc, &impulse);
    EXPECT_THROW_MSG(list.Execute(exec, imImpulse), EKRException, "CASE OUT OF RANGE: D.Phase");
  }
  {
    auto event = std::make_unique<TUREventIID>();
    event->SetPhase(wpSet);
    TFullIncomingImpulse impulse(Client, std::move(event), 0, nullptr, 1, nullptr);
    TFullInExec exec(Begin(Model.list), fkCalc, &impulse);
    EXPECT_THROW_MSG(list.Execute(exec, imImpulse), EKRException, "CASE OUT OF RANGE: UR.Phase");
  }
  // The two-list functionals take no data or event impulse: the abstract call.
  for (const char* name : {"TInFunc_ListUnion", "TInFunc_ListIntersection"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TFuncEx> made = TIncomingModel::Make(name);
    auto& functional = dynamic_cast<TListIncomingFunc&>(*made);
    TFullIncomingImpulse data(
        Client, std::make_unique<TURDataIID>(wpReset, true, TValRef::Borrow(nullptr), nullptr), 0,
        nullptr, 1, nullptr);
    TFullInExec dataExec(Begin(Model.unionList), fkCalc, &data);
    EXPECT_THROW_MSG(functional.Execute(dataExec, imImpulse), EKRException,
                     "вызов абстрактной функции");
    TFullIncomingImpulse event(Client, std::make_unique<TUREventIID>(), 0, nullptr, 1, nullptr);
    TFullInExec eventExec(Begin(Model.unionList), fkCalc, &event);
    EXPECT_THROW_MSG(functional.Execute(eventExec, imImpulse), EKRException,
                     "вызов абстрактной функции");
    // One value per input: a second replaces the first.
    TParamAccumulateRec record{Begin(Model.unionList), 1, nullptr, nullptr};
    for (const char* text : {"а", "б"}) {
      std::unique_ptr<TCustomVal> value = Text(text);
      record.Current = value.get();
      functional.AccumulateParamValue(record);
    }
    EXPECT_TEXT_EQ("б", Shown(record.Accumulated.get()));
  }
  // The last element's value: mode 0 takes only a direct change.
  std::unique_ptr<TFuncEx> max = TIncomingModel::Make("TInFunc_ListMaxValue");
  auto& last = dynamic_cast<TAtomIncomingFunc&>(*max);
  TFullIncomingImpulse event(Client, std::make_unique<TUREventIID>(), 0, nullptr, 1, nullptr);
  TFullInExec exec(Begin(Model.top), fkCalc, &event);
  EXPECT_THROW(last.Execute(exec, imImpulse), EKRException);
  EXPECT_THROW_MSG(last.Execute(exec, 3), EKRException, "CASE OUT OF RANGE: mode");
}

// The last element of a keyed list ordered by key is the one with the greatest key; an empty
// list gives an empty value.
TEST_F(IncomingBasesTest, TheLastElementsValueOfAKeyedList) {
  std::unique_ptr<TFuncEx> made = TIncomingModel::Make("TInFunc_ListMaxValue");
  auto& functional = dynamic_cast<TAtomIncomingFunc&>(*made);
  TType* number = Model.a->ValueType();
  std::unique_ptr<TCustomVal> value = CreateValueForAttr(number, PhysInnerList);
  auto& list = dynamic_cast<TListVal&>(*value);
  list.KeyType = number;
  for (auto [k, v] : {std::pair{1, 10}, {5, 50}, {3, 30}}) {
    std::unique_ptr<TAtomFloat> key = TAtomFloat::CreateNum(k);
    std::unique_ptr<TAtomFloat> data = TAtomFloat::CreateNum(v);
    list.Insert(key.get(), data.get());
  }
  std::unique_ptr<TCustomVal> empty = CreateValueForAttr(number, PhysInnerList);
  struct {
    TCustomVal* Fed;
    const char* New;
  } const cases[] = {{value.get(), "50"}, {empty.get(), "unset"}, {nullptr, "unset"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.New);
    TFullIncomingImpulse impulse(
        Client,
        std::make_unique<TDirectIID>(std::make_unique<TValRef>(c.Fed, false), nullptr, nullptr), 0, nullptr, 1,
        nullptr);
    TModifyCustom& point = Begin(Model.top);
    TFullInExec exec(point, fkCalc, &impulse);
    functional.Execute(exec, imImpulse);
    EXPECT_TEXT_EQ(c.New, Shown(dynamic_cast<TSingleModifier&>(point.GetModifier()).NewVal.get()));
  }
}

// A reference outside the attribute's domain: a direct change keeps the current value, and a
// full calculation whose last fed value is such a reference leaves nothing.
TEST_F(IncomingBasesTest, TheAssignmentTakesOnlyReferencesWithinTheDomain) {
  TStructVal& dept = New(Model.dept);
  TStructVal& other = New(Model.dept);
  const auto ref = [](TStructVal& object) {
    return TAtomVal::CreateAtom(TAtomDataAddr::CreateID(object.Addr->GetObjectID()), nullptr);
  };
  std::unique_ptr<TCustomVal> inside = ref(dept), kept = ref(other), outside = ref(*Client);
  TInFunc_AnySimpleEqual equal;
  struct {
    const char* Name;
    TCustomVal* Fed;
    TCustomVal* New;
  } const cases[] = {{"a department", inside.get(), inside.get()},
                     {"a client", outside.get(), kept.get()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TModifyCustom& point = Begin(Model.boss);
    auto& modifier = dynamic_cast<TSingleModifier&>(point.GetModifier());
    modifier.OldVal = TCustomVal::Copy(kept.get(), true);
    TFullIncomingImpulse impulse(
        Client, std::make_unique<TDirectIID>(std::make_unique<TValRef>(c.Fed, false), nullptr, nullptr),
        0, nullptr, 1, nullptr);
    TFullInExec exec(point, fkCalc, &impulse);
    equal.Execute(exec, imImpulse);
    EXPECT_TEXT_EQ(Shown(c.New), Shown(modifier.NewVal.get()));
  }
  // Folding: a refused last value leaves nothing; a refused earlier one is forgotten.
  TParamAccumulateRec record{Begin(Model.boss), 1, nullptr, nullptr};
  for (TCustomVal* value : {inside.get(), outside.get()}) {
    record.Current = value;
    equal.AccumulateParamValue(record);
  }
  EXPECT_EQ(nullptr, record.Accumulated);
  for (TCustomVal* value : {outside.get(), inside.get()}) {
    record.Current = value;
    equal.AccumulateParamValue(record);
  }
  EXPECT_TEXT_EQ(Shown(inside.get()), Shown(record.Accumulated.get()));
}

// A second element with the same key in a unique list is refused with the attribute and the
// object named.
TEST_F(IncomingBasesTest, AUniqueListRefusesASecondKeyNamingTheAttributeAndObject) {
  std::unique_ptr<TFuncEx> made = TIncomingModel::Make("TInFunc_ListOfValues");
  auto& functional = dynamic_cast<TListIncomingFunc&>(*made);
  TModifyCustom& point = Begin(Model.list);
  TFullInExec exec(point, fkCalc, nullptr);
  auto& modifier = dynamic_cast<TListModifier&>(point.GetModifier());
  TType* number = Model.a->ValueType();
  modifier.List = CreateValueForAttr(number, PhysInnerList);
  auto& list = dynamic_cast<TListVal&>(*modifier.List);
  list.KeyType = number;
  list.Unique = 1;
  std::unique_ptr<TAtomFloat> key = TAtomFloat::CreateNum(5);
  std::unique_ptr<TAtomFloat> one = TAtomFloat::CreateNum(1), two = TAtomFloat::CreateNum(2);
  functional.InsertElement(exec, one.get(), key.get());
  try {
    functional.InsertElement(exec, two.get(), key.get());
    ADD_FAILURE() << "no error";
  } catch (const TTR_List_Unique_Violation& e) {
    EXPECT_EQ(Model.list, e.Attr());
    ASSERT_NE(nullptr, e.Object());
    EXPECT_TEXT_EQ(Client->Addr->GetText(), e.Object()->GetText());
  }
  EXPECT_EQ(1, list.Count());
}

// Folds every value it meets into an error.
class TRaisingFold : public TInFunc_AnySimpleEqual {
 public:
  KR_CLASS(TRaisingFold, TInFunc_AnySimpleEqual)
  void AccumulateParamValue(TParamAccumulateRec& record) override {
    SeenKind = record.Point.FuncKind;
    RaiseError("свёртка");
  }
  std::uint8_t SeenKind = 0;
};

// The reads for a reverse and for a limit run with the point's function kind 2 and 3 and give
// the point its own kind back, also when the folding fails; the limit's error-text input is a
// string.
TEST_F(IncomingBasesTest, ParameterReadsForReverseAndLimitRestoreTheKind) {
  Set(*Client, Model.name, "Анна");
  TRaisingFold functional;
  std::unique_ptr<TFuncDecl> decl = functional.CreateDecl();
  functional.Decl = decl.get();
  TModifyCustom& point = Begin(Model.copy);
  point.FuncKind = fkCalc;
  TInReverseRec reverse{point, 1};
  EXPECT_THROW_MSG(functional.GetParamValueForReverse(reverse, 1), EKRException, "свёртка");
  EXPECT_EQ(fkCalc, functional.SeenKind);
  EXPECT_EQ(fkCalc, point.FuncKind);
  // The copy's input is fed through a calculation socket only: as a limit nothing arrives.
  point.FuncKind = 0;
  TLimitValParams limit{point, std::string()};
  EXPECT_EQ(nullptr, functional.GetParamValueForLimit(limit, 1));
  EXPECT_EQ(0, point.FuncKind);
  TRefusingLimit refusing;
  TFuncPnt at(Model.client, Model.limited, fkLimit, 1);
  EXPECT_EQ(Model.Decl().TypeByIDT(10), refusing.GetParamType(1, at));
}

}  // namespace
}  // namespace kr
