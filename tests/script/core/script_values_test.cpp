/*
 * Checks the script engine's values, contexts and function units from the bottom up. The first
 * tests pin down who owns a reference: containers take over the one they are given, and readers
 * hand out new ones that a TValueRef releases. Later tests store such values as arguments or
 * variables, read them back with type checks, and look them up through chains of parent contexts.
 * The last ones reach functions through a unit manager and check which error type each failure
 * raises. Each test builds its own contexts and values.
 */
#include "script/core/script_values.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "script/core/script_context.h"
#include "script/core/script_units.h"
#include "script_test_unit.h"
#include "storage/service/object_holders.h"

namespace kr {
namespace {

// Counts how many values of this class are alive.
class TCountedValue : public TValueAtom {
 public:
  TCountedValue() : TValueAtom(TAtomFloat::CreateNum(1)) { ++Alive; }
  ~TCountedValue() override { --Alive; }
  // A plain int, so instances may be made and destroyed on one thread only. The threaded test
  // keeps to this: its workers never drop the last reference.
  static inline int Alive = 0;
};

TEST(ScriptValues, ReferenceCountsAndOwnership) {
  // Null stands for nil, so both calls must accept it; callers pass values on without testing them
  // first.
  TValue::Release(nullptr);
  EXPECT_EQ(TValue::AddRef(nullptr), nullptr);
  auto* value = new TCountedValue();
  EXPECT_EQ(value->RefCount(), 1);
  {
    TValueListSimple* list = new TValueListSimple();
    // Add and SetParam take over the reference they receive, hence the AddRef before each: the
    // count goes from 1 to 2 here and to 3 with the parameter.
    list->Add(TValue::AddRef(value));
    list->Add(nullptr);
    TParams params;
    params.SetParam("A", TValue::AddRef(value));
    EXPECT_EQ(value->RefCount(), 3);
    params.SetParam("A", nullptr);  // the second store releases the first value
    EXPECT_EQ(value->RefCount(), 2);
    // GetItem returns a new reference and the TValueRef takes it over, so the count goes from 2 to
    // 3 and falls again at the end of the block.
    TValueRef item(list->GetItem(0));
    EXPECT_EQ(item.Get(), value);
    EXPECT_EQ(value->RefCount(), 3);
    // Dropping the list's only reference also releases its items: 3 becomes 2, and the end of item
    // leaves the 1 checked below.
    TValue::Release(list);
  }
  EXPECT_EQ(value->RefCount(), 1);
  TValue::Release(value);
  EXPECT_EQ(TCountedValue::Alive, 0);

  // Counts stay exact when threads share a value.
  auto* shared = new TCountedValue();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([shared] {
      // The main thread keeps its own reference, so the count never reaches 0 here. Lost updates
      // among the 40000 pairs would show as a final count other than 1.
      for (int i = 0; i < 10000; ++i) TValue::Release(TValue::AddRef(shared));
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared->RefCount(), 1);
  TValue::Release(shared);
  EXPECT_EQ(TCountedValue::Alive, 0);
}

TEST(ScriptValues, ListsTypesAndIterators) {
  TValueRef list(new TValueListSimple());
  auto* items = static_cast<TValueListSimple*>(list.Get());
  auto iterator = items->CreateIterator();
  // With no item to stand on, Current throws, while Next reports the end by returning false.
  EXPECT_THROW(iterator->Current(), Exception);
  EXPECT_FALSE(iterator->Next());
  TValuePhys phys;
  items->GetPhys(nullptr, phys);
  EXPECT_EQ(phys.Kind, 2);
  EXPECT_EQ(phys.ClassName, "");
  items->Insert(5, test::NewNumber(1));  // an empty list appends
  items->Add(nullptr);
  items->Add(test::NewNumber(2));
  items->GetPhys(nullptr, phys);
  // Nil items have no say in the element class: 1, nil and 2 still make a list of TAtomFloat. The
  // string added next makes the classes differ, which turns it into "var".
  EXPECT_EQ(phys.ClassName, "TAtomFloat");
  items->Add(new TValueAtom(TAtomString::CreateStr("s")));
  items->GetPhys(nullptr, phys);
  EXPECT_EQ(phys.ClassName, "var");
  EXPECT_EQ(items->GetInfoText(),
            "<TValueListSimple: TAtomFloat: 1; <nil>; TAtomFloat: 2; TAtomString: s>");
  TValueRef copy(items->Clone());
  items->Constant = true;
  try {
    items->Add(nullptr);
    // Reached only if Add did not throw. FAIL records the failure and returns from the test, so
    // the handler below cannot hide it.
    FAIL();
  } catch (Exception& e) {
    EXPECT_EQ(e.Message, "Недопустимо изменение константного значения");
  }
  EXPECT_THROW(items->Delete(0), Exception);
  static_cast<TValueListSimple*>(copy.Get())->Delete(1);  // the clone is not constant
  // The clone held 1, nil, 2 and "s"; without the nil at index 1 three items remain.
  EXPECT_EQ(static_cast<TValueListSimple*>(copy.Get())->Count(), 3);
  // The refused Add and Delete changed nothing, so the original still has indexes 0 to 3 and 4 is
  // the first one past the end.
  EXPECT_THROW(TValueRef(items->GetItem(4)), Exception);
}

TEST(ScriptValues, ObjectDataAtomFollowsItsNode) {
  std::unique_ptr<TAtomVal> node = TAtomVal::CreateAtom(TAtomFloat::CreateNum(1), nullptr);
  TAtomVal* raw = node.get();
  // The holder takes the node over from the unique_ptr. The raw pointer is kept to change the atom
  // behind the value's back and is usable only while the node lives.
  auto holder = std::make_unique<TSharedObj>(node.release());
  TValueRef value(new TValueAtomOM(std::move(holder)));
  EXPECT_EQ(ValueText(value.Get()), "1");
  // Cloning takes the atom of this moment, not the link to the node: the copy stays at 1 when the
  // node moves on to 2.
  TValueRef copy(value->Clone());
  raw->SetAtom(TAtomFloat::CreateNum(2));
  EXPECT_EQ(ValueText(value.Get()), "2");
  EXPECT_EQ(ValueText(copy.Get()), "1");
  EXPECT_EQ(dynamic_cast<TValueAtom*>(copy.Get()) != nullptr, true);
  TValueRef empty(new TValueAtomOM(std::make_unique<TSharedObj>()));
  EXPECT_EQ(empty->GetInfoText(), "OMVal=nil");
  TValuePhys phys;
  empty->GetPhys(nullptr, phys);
  EXPECT_EQ(phys.Kind, 1);
  EXPECT_EQ(phys.ClassName, "");
}

TEST(ScriptValues, ReadersAndTypeRecords) {
  TValueRef number(test::NewNumber(2.5));
  TValueRef logic(new TValueAtom(TAtomLogic::CreateBool(true)));
  EXPECT_EQ(ValueNum(number.Get()), 2.5);
  // Nil reads as 0 and as empty text; only the info text makes it visible.
  EXPECT_EQ(ValueNum(nullptr), 0);
  EXPECT_TRUE(ValueBool(logic.Get()));
  EXPECT_THROW(ValueBool(number.Get()), Exception);
  EXPECT_EQ(ValueText(nullptr), "");
  EXPECT_EQ(ValueInfoText(nullptr), "<nil>");
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  EXPECT_EQ(RoundToInt32(2.5), 2);
  EXPECT_EQ(RoundToInt32(3.5), 4);
  EXPECT_EQ(RoundToInt32(-2.5), -2);
  // 3e9 is above the 32-bit maximum of 2147483647. The next case is a NaN, which compares false
  // with both bounds and so needs a check that does not rely on "too small or too big".
  EXPECT_THROW(RoundToInt32(3e9), Exception);
  EXPECT_THROW(RoundToInt32(0.0L / 0.0L), Exception);

  struct Case {
    TValuePhys declared;
    TValuePhys actual;
    bool compatible;
  };
  // Within one kind the class names must agree, so TAtomFloat is refused for TAtomLogic; but an
  // actual list that names no class fits a declared list of TAtomFloat.
  const Case cases[] = {
      {{1, "TAtomLogic"}, {7, ""}, true},
      {{1, "TAtomLogic"}, {1, "TAtomFloat"}, false},
      {{1, "TAtomLogic"}, {0, ""}, false},
      {{0, ""}, {0, ""}, true},
      {{7, ""}, {0, ""}, false},
      {{2, ""}, {1, "TAtomFloat"}, false},
      {{2, "TAtomFloat"}, {2, ""}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsPhysCompatible(c.declared, c.actual), c.compatible)
        << int(c.declared.Kind) << c.declared.ClassName << "/" << int(c.actual.Kind);
}

TEST(ScriptUnits, ArgumentReaders) {
  TContext context;
  TParams args;
  args.SetParam("N", test::NewNumber(2.5));
  args.SetParam("BIG", test::NewNumber(1e12));
  args.SetParam("S", new TValueAtom(TAtomString::CreateStr("text")));
  args.SetParam("L", new TValueAtom(TAtomLogic::CreateBool(false)));
  args.SetParam("D", new TValueAtom(TAtomDate::CreateDay(700000)));
  args.SetParam("P", new TValueAtom(TAtomPath::CreateFromArrays({3, 4}, {0, 2})));
  args.SetParam("O", new TValueAtom(TAtomObjectRef::CreateRef(17)));
  args.SetParam("LIST", new TValueListSimple());
  using D = TFunctionDecl;
  EXPECT_EQ(D::GetParamNum(&args, &context, "N"), 2.5);
  EXPECT_EQ(D::GetParamInt(&args, &context, "N"), 2);
  // The text form of a number has a decimal comma.
  EXPECT_EQ(D::GetParamStr(&args, &context, "N"), "2,5");
  EXPECT_EQ(D::GetParamStr(&args, &context, "S"), "text");
  // A present argument wins over the default: false is returned although the default is true.
  EXPECT_FALSE(D::GetParamBool(&args, &context, "L", true));
  EXPECT_EQ(D::GetParamDayNum(&args, &context, "D"), 700000);
  // Steps 3 and 4 carry the indexes 0 and 2; a zero index is left out of the text, the other
  // follows its step after a dot.
  EXPECT_EQ(D::GetParamPath(&args, &context, "P")->GetText(), "3/4.2");
  EXPECT_EQ(D::GetParamObject(&args, &context, "O"), 17u);
  // Absent arguments.
  EXPECT_EQ(D::GetParamStr(&args, &context, "X"), "");
  EXPECT_EQ(D::GetParamNum(&args, &context, "X"), 0);
  EXPECT_EQ(D::GetParamInt(&args, &context, "X"), 0);
  EXPECT_TRUE(D::GetParamBool(&args, &context, "X", true));
  EXPECT_EQ(D::GetParamDayNum(&args, &context, "X"), 0);
  EXPECT_EQ(D::GetParamPath(&args, &context, "X"), nullptr);
  EXPECT_EQ(D::GetParamAddr(&args, &context, "X"), nullptr);
  EXPECT_EQ(D::GetParamObject(&args, &context, "X"), 0u);
  // Wrong kinds and an integer out of range raise.
  EXPECT_THROW(D::GetParamNum(&args, &context, "S"), Exception);
  EXPECT_THROW(D::GetParamBool(&args, &context, "N", false), Exception);
  EXPECT_THROW(D::GetParamStr(&args, &context, "LIST"), Exception);
  EXPECT_THROW(D::GetParamDayNum(&args, &context, "N"), Exception);
  EXPECT_THROW(D::GetParamAddr(&args, &context, "P"), Exception);
  EXPECT_THROW(D::GetParamInt(&args, &context, "BIG"), Exception);
  // The readers release what they evaluated.
  EXPECT_EQ(TParams::FindParam(&args, "N")->RefCount(), 1);
  // BIG comes first although N was set before it, so the text does not follow the order of
  // setting. The 31 characters cover just this entry and its separator.
  EXPECT_EQ(args.GetInfoText().substr(0, 31), "BIG:TAtomFloat: 1000000000000, ");
}

TEST(ScriptContexts, LookupOrderAndSetItem) {
  TContext first;
  TContext second;
  TContext child;
  child.AddParent(&first);
  child.AddParent(&second);
  // A context lies one deeper than its parent: 0 for the parents, 1 here.
  EXPECT_EQ(child.Depth, 1);
  SetScriptVar(&first, "X", test::NewNumber(1), true);
  SetScriptVar(&second, "X", test::NewNumber(2), true);
  SetScriptVar(&child, "X", test::NewNumber(3), true);
  // An own item hides those of the parents.
  EXPECT_EQ(ValueText(GetScriptVar(&child, "X")), "3");
  child.RemoveItem("vars/X");
  EXPECT_EQ(ValueText(GetScriptVar(&child, "X")), "2");  // the parent added last
  // Not local: the holder is updated in place; local: a new own item.
  SetScriptVar(&child, "X", test::NewNumber(4), false);
  EXPECT_EQ(ValueText(GetScriptVar(&second, "X")), "4");
  EXPECT_EQ(child.FindOwnItem("vars/X"), nullptr);
  SetScriptVar(&child, "X", test::NewNumber(5), true);
  EXPECT_EQ(ValueText(GetScriptVar(&second, "X")), "4");
  EXPECT_EQ(ValueText(GetScriptVar(&child, "X")), "5");
  // No context in the chain holds NEW, so there is nothing to update and even a store that is not
  // local creates the item in the child.
  SetScriptVar(&child, "NEW", nullptr, false);
  EXPECT_NE(child.FindOwnItem("vars/NEW"), nullptr);
  EXPECT_EQ(child.GetInfoText(), "vars/NEW:<nil>, vars/X:TAtomFloat: 5");
  EXPECT_THROW(GetFileStore(&child), EScript);

  // Names are exact: no case folding.
  EXPECT_EQ(child.FindItem("vars/x"), nullptr);
}

TEST(ScriptContexts, DepthLimit) {
  TContext deep;
  // Set by hand to spare building a chain of that length.
  deep.Depth = kMaxContextDepth;
  TContext context;
  EXPECT_EQ(context.Depth, 0);
  try {
    context.AddParent(&deep);
    FAIL();
  } catch (Exception& e) {
    EXPECT_EQ(e.Message, kScriptNestingError);
  }
  // The link and the new depth are in place before the limit is checked, and the exception does
  // not undo them.
  EXPECT_EQ(context.Depth, kMaxContextDepth + 1);
  EXPECT_EQ(context.ParentCount(), 1);
}

TEST(ScriptUnits, RegistrationUnitsAndManager) {
  test::TTestRoot root;
  TFuncUnitMan* manager = GetUnitManager(&root.Root);
  ASSERT_NE(manager, nullptr);
  // Unit names ignore case, unlike the variable names of a context.
  EXPECT_EQ(manager->FindUnit("system"), manager->FindUnit("SYSTEM"));
  TContext* system = manager->FindUnit("SYSTEM")->GetContext();
  EXPECT_TRUE(system->Constant);
  TFunctionDecl* plain = FindScriptFunction(&root.Root, "F");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(FindScriptFunction(&root.Root, "SYSTEM::F"), plain);
  EXPECT_EQ(plain->GetInfoText(), "F(A, B)");
  EXPECT_EQ(plain->RegContext, system);
  try {
    // A constant context refuses both storing and removing, and F must still be found afterwards.
    SetScriptVar(system, "X", nullptr, true);
    FAIL();
  } catch (EScript& e) {
    EXPECT_EQ(e.Message, "Изменение значения запрещено");
  }
  EXPECT_THROW(system->RemoveItem("funcs/F"), EScript);
  EXPECT_EQ(FindScriptFunction(&root.Root, "F"), plain);
  plat::TStringList names;
  ListScriptFunctions(system, names);
  EXPECT_GT(names.Count(), 10);
  for (int i = 0; i < names.Count(); ++i) EXPECT_EQ(names.Strings(i).find("::"), std::string::npos);
  plat::TStringList units;
  manager->ListUnitNames(units);
  ASSERT_EQ(units.Count(), 2);
  EXPECT_EQ(units.Strings(0), "STR");
  EXPECT_EQ(units.Strings(1), "SYSTEM");
  // A name registered again replaces the earlier one in that context.
  TContext local;
  RegisterScriptFunction(&local, std::make_unique<test::TTestDecl>(
                                     "g", std::initializer_list<std::string_view>{"a"},
                                     test::Any(), std::map<std::string, TValuePhys>{}, nullptr));
  // The lookup ignores the case of function names. The info text keeps the name as declared, "g",
  // but shows the parameter "a" as "A".
  TFunctionDecl* g = FindScriptFunction(&local, "G");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetInfoText(), "g(A)");
  EXPECT_EQ(local.FindOwnItem("funcs/::G"), nullptr);

  // Units build their contexts once, also when threads ask at the same time.
  std::vector<std::thread> threads;
  // Sized beforehand, so each thread writes only its own element and needs no lock; the elements
  // are read after the joins.
  std::vector<TContext*> seen(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] { seen[t] = manager->FindUnit("STR")->GetContext(); });
  for (auto& thread : threads) thread.join();
  for (TContext* each : seen) EXPECT_EQ(each, seen[0]);
}

TEST(ScriptUnits, CallsOfUndeclaredNames) {
  test::TTestRoot root;
  TValueRef call(new TValueFunction("NOSUCH"));
  // The error raised by Evaluate must carry this position.
  call->EndPos = 7;
  try {
    TValueRef result(call->Evaluate(&root.Root));
    FAIL();
  } catch (EScript& e) {
    EXPECT_EQ(e.Message, kScriptInternalError);
    EXPECT_EQ(e.Position, 7);
  }
  TValuePhys phys;
  try {
    // The same missing name gives another error here: one that names the function and is not an
    // EScript. The EScript handler stands first so that the general one cannot take it.
    call->GetPhys(&root.Root, phys);
    FAIL();
  } catch (EScript&) {
    FAIL() << "GetPhys raises the plain error";
  } catch (Exception& e) {
    EXPECT_EQ(e.Message, "Использование не объявленной Функции \"NOSUCH\"");
  }
  // Control flow passes through calls unchanged.
  EScriptReturn carried(test::NewNumber(3));
  EXPECT_EQ(ValueText(carried.Value()), "3");
  // The carried value can be replaced on the way, here by nil.
  carried.SetValue(nullptr);
  EXPECT_EQ(carried.Value(), nullptr);
}

}  // namespace
}  // namespace kr
