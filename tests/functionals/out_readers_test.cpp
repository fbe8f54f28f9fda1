// The equality, presence and logic readers as the data engine runs them through the functional
// layer: the registry position, the record's source, its near and far parameter values and the
// element decide what a reader sees.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/values/atom_values.h"
#include "data/values/list_values.h"
#include "data/value_tree_test_support.h"
#include "functionals/registry/func_manager.h"
#include "functionals/functionals_module.h"
#include "functionals/outputs/out_equal.h"
#include "metadata/model/decl_attr.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"

namespace kr {
namespace {

// The sources a reader is tried on. srNone is no value object at all, while srUnset is an object
// whose atom holds no number; the readers can answer differently for the two.
enum TSource { srNone, srUnset, srZero, srSeven, srTrue, srFalse };

// Runs readers by registry position through the installed functional layer. A test names a source,
// Value builds it, and Read puts it in a record with the optional parameters and turns the answer
// into text, so that absent, unset, logic and numeric results compare as strings.
class OutReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Installed = std::make_unique<plat::TScopedEngineServices>(
        test::ComposeEngineUpTo(FunctionalsModule()));
  }
  // Builds a fresh value on each call, which the caller owns. Numeric sources carry the type of
  // the sum attribute and logic ones the model's logic type.
  std::unique_ptr<TCustomVal> Value(TSource source) {
    TType* number = Model.Attr(Model.sum)->ValueType();
    TType* logic = Model.Decl().Types->LogicType();
    switch (source) {
      case srNone: return nullptr;
      case srUnset: return TAtomVal::CreateAtom(std::make_unique<TAtomFloat>(), number);
      case srZero: return TAtomVal::CreateAtom(TAtomFloat::CreateNum(0), number);
      case srSeven: return TAtomVal::CreateAtom(TAtomFloat::CreateNum(7), number);
      case srTrue: return TAtomVal::CreateAtom(TAtomLogic::CreateBool(true), logic);
      case srFalse: return TAtomVal::CreateAtom(TAtomLogic::CreateBool(false), logic);
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return nullptr;
  }
  // What the reader at the position sees: "nil" for nothing, "unset", the logic value as
  // "true"/"false", else the value's text.
  std::string Read(int position, TSource source, TAtomValue* near = nullptr,
                   TAtomValue* far = nullptr, std::uint32_t element = 0) {
    TOutCalcRecord record;
    // The attribute stays the numeric one even when the source is a logic value.
    record.Attr = Model.Attr(Model.sum);
    record.Element = element;
    record.Source = Value(source);
    // The near parameter travels in P1 and the far one in P4. Null means not given, which differs
    // from a given but unset value. The callers keep ownership of both.
    record.P1 = near;
    record.P4 = far;
    std::unique_ptr<TCustomVal> value = EngineFunctionalsImpl().Calculate(position, record);
    if (!value) return "nil";
    // Tested before the logic cast, so that an unset logic value reads as "unset" and not as
    // "false".
    if (value->IsUnset()) return "unset";
    if (auto* logic = dynamic_cast<TAtomLogic*>(AtomOf(value.get())))
      return logic->GetValue() ? "true" : "false";
    return TCustomVal::GetText(value.get());
  }

  test::TSampleModel Model;
  // Declared after Model, so it is destroyed first and the services go while the model still
  // exists.
  std::unique_ptr<plat::TScopedEngineServices> Installed;
};

// Zero tells the tests apart: position 4 counts it as no data, yet position 20 counts it as
// initialized. For srZero the four reads give "0", "false", "true", "true", while an unset source
// fails both tests.
TEST_F(OutReadersTest, PresenceAndNegationOfEachSource) {
  struct {
    TSource Source;
    const char* Equal;
    const char* Have;
    const char* NotHave;
    const char* Initialized;
  } const cases[] = {
      {srNone, "nil", "false", "true", "false"},
      {srUnset, "unset", "false", "true", "false"},
      {srZero, "0", "false", "true", "true"},
      {srSeven, "7", "true", "false", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Equal);
    EXPECT_TEXT_EQ(c.Equal, Read(1, c.Source));
    EXPECT_TEXT_EQ(c.Have, Read(4, c.Source));
    EXPECT_TEXT_EQ(c.NotHave, Read(5, c.Source));
    EXPECT_TEXT_EQ(c.Initialized, Read(20, c.Source));
  }
  // The negation: true for an absent source.
  EXPECT_TEXT_EQ("true", Read(7, srNone));
  EXPECT_TEXT_EQ("false", Read(7, srTrue));
  EXPECT_TEXT_EQ("true", Read(7, srFalse));
}

// Position 6 passes the source unless a given parameter is not true. Omitted parameters do not
// block, so 7 comes through with none given and with two true ones.
TEST_F(OutReadersTest, TheLogicLockerPassesOnlyWhatNoGivenParameterBlocks) {
  std::unique_ptr<TAtomLogic> yes = TAtomLogic::CreateBool(true);
  std::unique_ptr<TAtomLogic> no = TAtomLogic::CreateBool(false);
  auto unset = std::make_unique<TAtomLogic>();
  EXPECT_TEXT_EQ("7", Read(6, srSeven));
  EXPECT_TEXT_EQ("7", Read(6, srSeven, yes.get(), yes.get()));
  EXPECT_TEXT_EQ("nil", Read(6, srSeven, no.get()));
  // A parameter that is given but unset blocks like false, unlike an omitted one.
  EXPECT_TEXT_EQ("nil", Read(6, srSeven, unset.get()));
  // One blocking parameter is enough: near is true here, but far is false.
  EXPECT_TEXT_EQ("nil", Read(6, srSeven, yes.get(), no.get()));
}

// Position 71 compares the record's element with the numbers in the near and far parameters, where
// 0 makes no choice. A blocked element reads as "unset", not "nil" as with the logic locker. With
// near 2 and far 3, element 2 fails the far number and element 3 the near one.
TEST_F(OutReadersTest, TheElementLockerPassesToTheChosenElement) {
  const auto number = [](long double n) { return TAtomFloat::CreateNum(n); };
  struct {
    long double Near, Far;
    std::uint32_t Element;
    const char* Seen;
  } const cases[] = {
      {0, 0, 2, "7"},      // neither chooses: every element
      {0, 3, 3, "7"},      // far 3 only: element 3
      {0, 3, 2, "unset"},  // ... and no other
      {2, 3, 2, "unset"},  // two different numbers block every element
      {2, 3, 3, "unset"},
      {2, 2, 2, "7"},
      {-1, 0, 1, "unset"},  // a negative number blocks every element
      {-1, 0, 2, "unset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.Near)) + "/" +
                 std::to_string(static_cast<int>(c.Far)) + " element " +
                 std::to_string(c.Element));
    // Both parameters are passed in every case, so a 0 reaches the reader as a given number and
    // not as a missing parameter.
    std::unique_ptr<TAtomFloat> near = number(c.Near);
    std::unique_ptr<TAtomFloat> far = number(c.Far);
    EXPECT_TEXT_EQ(c.Seen, Read(71, srSeven, near.get(), far.get(), c.Element));
  }
}

// Position 84 picks between two values: the source 7 when the far parameter is true, otherwise the
// near parameter, here 3.
TEST_F(OutReadersTest, OneOrTheOtherFollowsTheCondition) {
  std::unique_ptr<TAtomLogic> yes = TAtomLogic::CreateBool(true);
  std::unique_ptr<TAtomLogic> no = TAtomLogic::CreateBool(false);
  std::unique_ptr<TAtomFloat> other = TAtomFloat::CreateNum(3);
  EXPECT_TEXT_EQ("7", Read(84, srSeven, other.get(), yes.get()));
  EXPECT_TEXT_EQ("3", Read(84, srSeven, other.get(), no.get()));
  // An absent condition counts as false.
  EXPECT_TEXT_EQ("3", Read(84, srSeven, other.get()));
}

TEST_F(OutReadersTest, TheDeclarationsOfTheReaders) {
  const TFuncManager& manager = FuncManager();
  // Looks a declaration up by registry position and views it as an outgoing one; the cast gives
  // null for a declaration of another type.
  const auto decl = [&](int position) {
    return dynamic_cast<const TOutFuncDecl*>(manager.OutFuncDecls().GetDecl(position));
  };
  EXPECT_TEXT_EQ("Равно", decl(1)->Caption);
  EXPECT_EQ(1, decl(1)->ReverseAllowed);
  EXPECT_EQ(1, decl(2)->ListTransport);
  EXPECT_EQ(1, decl(2)->KeyedResult);
  EXPECT_EQ(2, decl(3)->NearParamMode);
  EXPECT_TEXT_EQ("ключ", decl(3)->NearParamCaption);
  EXPECT_EQ(1, decl(18)->WholeValue);
  EXPECT_EQ(156, decl(19)->Shapes);
  EXPECT_EQ(4, decl(7)->SourceType);
  EXPECT_EQ(0, decl(71)->ReverseAllowed);
  // The hierarchy top's reader clears the reverse it inherits and keeps the equality's usage.
  EXPECT_TEXT_EQ("значение из вершины объектной иерархии", decl(49)->Caption);
  EXPECT_TEXT_EQ(decl(49)->Caption, decl(49)->ShortCaption);
  EXPECT_EQ(0, decl(49)->ReverseAllowed);
  EXPECT_EQ(172, decl(49)->Shapes);
  // The usage comes from the prototype, not from a field of the declaration: 49 gives the same 2
  // as the equality at 1, while 20 gives 4.
  EXPECT_EQ(2u, decl(49)->Prototype()->GetUsageFlags());
  EXPECT_EQ(2u, decl(1)->Prototype()->GetUsageFlags());
  EXPECT_EQ(4u, decl(20)->Prototype()->GetUsageFlags());
  // Asking a reader for a parameter it does not use.
  TOutParamInfo info;
  // An empty point is enough, because both calls are expected to throw.
  TFuncPnt point;
  const auto* equal = dynamic_cast<const TOutgoingFunc*>(decl(1)->Prototype());
  ASSERT_NE(nullptr, equal);
  EXPECT_THROW_MSG(equal->GetFarParamInfo(point, info), EKRException,
                   "исходящий функционал не требует наличия дальнего параметра");
  // The last argument selects the second near parameter, which the digit at the end of the message
  // shows.
  EXPECT_THROW_MSG(equal->GetNearParamInfo(point, info, true), EKRException,
                   "исходящий функционал не требует наличия ближнего параметра2");
}

// The keyed readers give the near parameter as the key; the list locker, blocked, gives an empty
// list, or nothing for a list of objects.
TEST_F(OutReadersTest, TheKeyedAndTheListReaders) {
  std::unique_ptr<TAtomFloat> key = TAtomFloat::CreateNum(42);
  // Calls the functional directly instead of through a registry position, and returns the key's
  // text, "no key" when the result carries none, or "nil" for no result.
  const auto keyOf = [&](TOutgoingFunc& functional, bool near) {
    TOutCalcRecord record;
    record.Attr = Model.Attr(Model.sum);
    record.Source = Value(srSeven);
    record.P1 = near ? key.get() : nullptr;
    // No engine call sets the flags here, so they are set by hand and must agree with whether P1
    // is filled.
    functional.CallFlags = near ? cfNearParam : 0;
    std::unique_ptr<TOutResult> result = functional.Calculate(record);
    if (!result) return std::string("nil");
    EXPECT_EQ(record.Source.get(), result->ValueRef->Val);  // the source itself, borrowed
    // The key is turned into text before the record and the result go out of scope, so no
    // reference to either leaves the lambda.
    return result->KeyRef ? TCustomVal::GetText(result->KeyRef->Val) : std::string("no key");
  };
  TOutFunc_AtomEqualContext context;
  EXPECT_TEXT_EQ("42", keyOf(context, true));
  TOutFunc_EqualWithKeyAndLogicLocker keyed;
  EXPECT_TEXT_EQ("42", keyOf(keyed, true));
  EXPECT_TEXT_EQ("no key", keyOf(keyed, false));
  TOutFunc_AtomEqual equal;
  // The plain equality gives no key even though the near parameter is given and flagged.
  EXPECT_TEXT_EQ("no key", keyOf(equal, true));

  // Lists: the presence tests count elements, the locker passes or empties.
  TType* number = Model.Attr(Model.sum)->ValueType();
  // Builds an inner list of numbers, each inserted with a null key; an empty initializer gives a
  // list with no elements.
  const auto list = [&](std::initializer_list<int> numbers) {
    std::unique_ptr<TCustomVal> value = CreateValueForAttr(number, PhysInnerList);
    for (int n : numbers) {
      std::unique_ptr<TAtomFloat> atom = TAtomFloat::CreateNum(n);
      dynamic_cast<TListVal&>(*value).Insert(nullptr, atom.get());
    }
    return value;
  };
  TAttr numbers;
  numbers.AType = number;
  numbers.Physic = PhysInnerList;
  // Only the attribute describes a list of objects. The source in that case is still the number
  // list {1, 2}, so the differing answers "0" and "nil" of the two blocked cases come from the
  // attribute alone.
  TAttr objects;
  objects.AType = Model.client;
  objects.Physic = PhysOuterListRef;
  std::unique_ptr<TAtomLogic> no = TAtomLogic::CreateBool(false);
  struct {
    const char* Name;
    TAttr* Attr;
    std::initializer_list<int> Source;
    bool Blocked;
    const char* Have;   // presence, absence
    const char* Seen;   // the locker: "nil", or the element count
  } const cases[] = {
      {"two numbers", &numbers, {1, 2}, false, "true false", "2"},
      {"empty", &numbers, {}, false, "false true", "0"},
      {"blocked", &numbers, {1, 2}, true, "true false", "0"},
      {"blocked objects", &objects, {1, 2}, true, "true false", "nil"},
  };
  // The three functionals are shared by all cases, which is why run sets CallFlags on every call:
  // a flag left from a blocked case would otherwise carry over to the next.
  TOutFunc_HaveDataInList have;
  TOutFunc_NotHaveDataInList notHave;
  TListOutFunc_EqualWithLogicLocker locker;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Runs one functional on a fresh record and reduces the answer to text: "true" or "false" for
    // a logic value, the element count for a list, "?" for anything else.
    const auto run = [&](TOutgoingFunc& functional) {
      TOutCalcRecord record;
      record.Attr = c.Attr;
      record.Source = list(c.Source);
      record.P1 = c.Blocked ? no.get() : nullptr;
      functional.CallFlags = c.Blocked ? cfNearParam : 0;
      std::unique_ptr<TOutResult> result = functional.Calculate(record);
      // A missing result and a result without a value both count as "nil".
      TCustomVal* value = result && result->ValueRef ? result->ValueRef->Val : nullptr;
      if (!value) return std::string("nil");
      if (auto* logic = dynamic_cast<TAtomLogic*>(AtomOf(value)))
        return std::string(logic->GetValue() ? "true" : "false");
      auto* items = dynamic_cast<TListVal*>(value);
      return items ? std::to_string(items->Count()) : std::string("?");
    };
    // The presence tests ignore the blocking parameter: with {1, 2} blocked they still give "true
    // false", while the locker's count drops from 2 to 0.
    EXPECT_TEXT_EQ(c.Have, run(have) + " " + run(notHave));
    EXPECT_TEXT_EQ(c.Seen, run(locker));
  }
  // An absent list is empty.
  TOutCalcRecord record;
  // Source stays null, which stands for the absent list.
  record.Attr = &numbers;
  // The result is a temporary that lives to the end of the full expression, so the logic value has
  // to be read within it.
  EXPECT_TRUE(dynamic_cast<TAtomLogic&>(*AtomOf(notHave.Calculate(record)->ValueRef->Val))
                  .GetValue());
}

}  // namespace
}  // namespace kr
