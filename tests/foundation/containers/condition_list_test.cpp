/*
 * Checks condition lists, which join conditions by AND or OR and are conditions themselves, so
 * they nest into trees. Stub conditions with a fixed answer record how often and with which object
 * they were tested, which makes short-circuiting visible. A helper builds lists from short tables,
 * and the tests then compare the truth value, the printed text and the result of Assign. Negation
 * is kept apart from Test: Test gives the plain answer, and Evaluate or the enclosing list applies
 * the flag. Positions count from 1.
 */
#include "foundation/containers/condition_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A condition with a fixed answer that counts its tests.
class TFixedCnd : public TCndCustom {
 public:
  KR_CLASS(TFixedCnd, TCndCustom)
  TFixedCnd() = default;
  TFixedCnd(std::string name, bool answer) : Name(std::move(name)), Answer(answer) {}

  std::string ToText() const override { return Name; }
  bool Test(TObject* object) override {
    ++Calls;
    LastObject = object;
    return Answer;
  }
  void Assign(const TCndCustom& source) override {
    TCndCustom::Assign(source);
    // The cast to a reference throws if the source is of another class. Calls and LastObject are
    // left out on purpose of the copy's state: they describe the tests made on one object.
    const auto& from = dynamic_cast<const TFixedCnd&>(source);
    Name = from.Name;
    Answer = from.Answer;
  }

  std::string Name;
  bool Answer = false;
  int Calls = 0;
  TObject* LastObject = nullptr;
};

// Returns an owning pointer, ready to be handed over to a list by Add.
std::unique_ptr<TCndCustom> Fixed(const char* name, bool answer) {
  return std::make_unique<TFixedCnd>(name, answer);
}

// The position counts from 1 and must not hold nil, because the result is dereferenced before the
// cast.
TFixedCnd& At(const TCndList& list, int index) {
  return dynamic_cast<TFixedCnd&>(*list.GetCondition(index));
}

// One entry of a list: nil, or a fixed answer, possibly negated.
struct Item {
  enum { Nil, True, False } kind;
  bool negate = false;
};

// Conditions are named by position, and nil entries use up a number too: with nil in second place
// the third condition is still "c3".
std::unique_ptr<TCndList> Build(std::uint8_t operation, std::vector<Item> items) {
  auto list = std::make_unique<TCndList>(operation);
  int n = 0;
  for (const Item& item : items) {
    ++n;
    if (item.kind == Item::Nil) {
      list->Add(nullptr, item.negate);
    } else {
      list->Add(Fixed(("c" + std::to_string(n)).c_str(), item.kind == Item::True), item.negate);
    }
  }
  return list;
}

// Two rules differ from plain logic: an empty list is true even under OR, and a nil entry is true
// whether negated or not.
TEST(CndListTest, TruthTable) {
  constexpr auto AND = TCndList::opAnd;
  constexpr auto OR = TCndList::opOr;
  struct Case {
    const char* name;
    std::uint8_t op;
    std::vector<Item> items;
    bool expected;
  } cases[] = {
      {"empty AND", AND, {}, true},
      {"empty OR", OR, {}, true},
      {"AND all true", AND, {{Item::True}, {Item::True}}, true},
      {"AND one false", AND, {{Item::True}, {Item::False}}, false},
      {"OR all false", OR, {{Item::False}, {Item::False}}, false},
      {"OR one true", OR, {{Item::False}, {Item::True}}, true},
      {"AND nil is true", AND, {{Item::Nil}, {Item::True}}, true},
      {"OR nil is true", OR, {{Item::False}, {Item::Nil}}, true},
      {"nil ignores negate", OR, {{Item::Nil, true}}, true},
      {"AND negated false", AND, {{Item::False, true}, {Item::True}}, true},
      {"OR negated true", OR, {{Item::True, true}, {Item::False}}, false},
  };
  for (const Case& c : cases) {
    auto list = Build(c.op, c.items);
    EXPECT_EQ(c.expected, list->Test(nullptr)) << c.name;
    // The last argument is the answer for a nil condition. Passing the opposite of the expected
    // value shows up an Evaluate that used it for a list that exists.
    EXPECT_EQ(c.expected, TCndCustom::Evaluate(list.get(), nullptr, !c.expected)) << c.name;
  }
}

// AND stops at the first false and OR at the first true, so the second condition is tested only
// when the first leaves the result open.
TEST(CndListTest, ShortCircuit) {
  struct Case {
    std::uint8_t op;
    bool firstAnswer;
    int secondCalls;
  } cases[] = {
      {TCndList::opAnd, false, 0},
      {TCndList::opAnd, true, 1},
      {TCndList::opOr, true, 0},
      {TCndList::opOr, false, 1},
  };
  TObject subject;
  for (const Case& c : cases) {
    TCndList list(c.op);
    list.Add(Fixed("a", c.firstAnswer));
    list.Add(Fixed("b", true));
    list.Test(&subject);
    // The first condition is tested exactly once in each case and receives the caller's object
    // unchanged.
    EXPECT_EQ(1, At(list, 1).Calls);
    EXPECT_EQ(&subject, At(list, 1).LastObject);
    EXPECT_EQ(c.secondCalls, At(list, 2).Calls) << int(c.op) << c.firstAnswer;
  }
}

TEST(CndListTest, NegatedListInsideAnother) {
  auto inner = std::make_unique<TCndList>(TCndList::opAnd);
  inner->Add(Fixed("x", true));
  TCndList outer(TCndList::opOr);
  // The inner list is true, and its negation makes the only entry of the OR false.
  outer.Add(std::move(inner), true);
  EXPECT_FALSE(outer.Test(nullptr));
  // The list's own Negate is for whoever evaluates it; its Test ignores it.
  outer.Negate = true;
  EXPECT_FALSE(outer.Test(nullptr));
  // Evaluate applies the flag that Test ignored: false becomes true.
  EXPECT_TRUE(TCndCustom::Evaluate(&outer, nullptr, false));
  EXPECT_TRUE(TCndCustom::Evaluate(nullptr, nullptr, true));
  EXPECT_FALSE(TCndCustom::Evaluate(nullptr, nullptr, false));
}

TEST(CndListTest, UnknownOperationRaisesOnlyWhenThereIsSomethingToTest) {
  // The constructor accepts any operation value. With no conditions Test returns true before the
  // value matters.
  TCndList list(7);
  EXPECT_TRUE(list.Test(nullptr));
  list.Add(Fixed("a", true));
  EXPECT_THROW_MSG(list.Test(nullptr), EKRException, "CASE OUT OF RANGE: Operation");
  // The condition added earlier is still there, so a valid operation is enough to make the list
  // usable again.
  list.SetOperation(TCndList::opOr);
  EXPECT_TRUE(list.Test(nullptr));
}

TEST(CndListTest, Text) {
  struct Case {
    const char* name;
    std::uint8_t op;
    std::vector<Item> items;
    const char* expected;
  } cases[] = {
      {"one negated", TCndList::opAnd, {{Item::True, true}}, "( [NOT c1])"},
      {"two under AND", TCndList::opAnd, {{Item::True}, {Item::False}}, "( [c1] AND [c2])"},
      {"three under OR with nil", TCndList::opOr, {{Item::True}, {Item::Nil}, {Item::False, true}},
       "( [c1] OR [nil] OR [NOT c3])"},
  };
  // Nil entries print as "nil", and NOT goes inside the brackets of the entry it belongs to.
  for (const Case& c : cases) EXPECT_TEXT_EQ(c.expected, Build(c.op, c.items)->ToText()) << c.name;

  // A list that has never held a condition prints "(nil)", while one that was filled and then
  // emptied prints "()". Both test as true.
  TCndList none(TCndList::opAnd);
  EXPECT_TEXT_EQ("(nil)", none.ToText());
  none.Add(Fixed("a", true));
  // The inner container counts from 1 as well, so this removes the only condition.
  none.Conditions()->Delete(1);
  EXPECT_EQ(0, none.Count());
  EXPECT_TEXT_EQ("()", none.ToText());
  EXPECT_TRUE(none.Test(nullptr));

  // Nested lists show their own text, negated or not.
  TCndList outer(TCndList::opOr);
  outer.Add(Build(TCndList::opAnd, {{Item::True}, {Item::True}}), true);
  outer.Add(Fixed("z", true));
  EXPECT_TEXT_EQ("( [NOT ( [c1] AND [c2])] OR [z])", outer.ToText());
  EXPECT_TEXT_EQ("nil", CondText(nullptr));
  // The qualified call bypasses the list's override and reaches the text of the base class.
  EXPECT_TEXT_EQ("CUSTOM", TCndList().TCndCustom::ToText());
}

TEST(CndListTest, PositionsAreOneBased) {
  TCndList list;
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(1, TCndList::LowIndex());
  EXPECT_EQ(1, list.Add(Fixed("a", true)));
  // Nil is a real entry: it takes position 2 and is counted.
  EXPECT_EQ(2, list.Add(nullptr));
  EXPECT_TEXT_EQ("a", list.GetCondition(1)->ToText());
  EXPECT_EQ(nullptr, list.GetCondition(2));
  EXPECT_THROW(list.GetCondition(3), plat::EListError);
  EXPECT_THROW(list.GetCondition(0), plat::EListError);
  // A list that never held anything must raise the same error as a position past the end.
  EXPECT_THROW(TCndList().GetCondition(1), plat::EListError);
}

// Assign replaces the operation and the Negate flag but appends the conditions, copying nested
// lists in depth.
TEST(CndListTest, AssignCopiesTheTree) {
  TCndList source(TCndList::opOr);
  source.Negate = true;
  auto inner = Build(TCndList::opAnd, {{Item::True}, {Item::False, true}});
  source.Add(std::move(inner), true);
  source.Add(Fixed("f", false), true);
  source.Add(nullptr);

  TCndList copy(TCndList::opAnd);
  copy.Add(Fixed("kept", false));
  copy.Assign(source);
  EXPECT_TRUE(copy.Negate);
  EXPECT_EQ(TCndList::opOr, copy.Operation());
  // One condition was there before and three come from the source, the nil entry included.
  EXPECT_EQ(4, copy.Count());  // the condition already there stays
  EXPECT_TEXT_EQ("( [kept] OR [NOT ( [c1] AND [NOT c2])] OR [NOT f] OR [nil])", copy.ToText());

  // The copies are new objects of their own classes.
  EXPECT_NE(source.GetCondition(1), copy.GetCondition(2));
  EXPECT_EQ(&TCndList::ClassInfo(), &copy.GetCondition(2)->ClassType());
  EXPECT_EQ(&TFixedCnd::ClassInfo(), &copy.GetCondition(3)->ClassType());

  TCndList plain(TCndList::opAnd);
  plain.Assign(source);
  // Both give true: the nested list is true and negated to false, but "f" is false and negated to
  // true, which settles the OR. The source's own Negate then turns Evaluate to false.
  EXPECT_EQ(source.Test(nullptr), plain.Test(nullptr));
  EXPECT_EQ(TCndCustom::Evaluate(&source, nullptr, false),
            TCndCustom::Evaluate(&plain, nullptr, false));
  EXPECT_TEXT_EQ(source.ToText(), plain.ToText());

  // Assigning a list to itself copies each condition once.
  plain.Assign(plain);
  // Three conditions become six. A copying loop that kept rereading the growing count would never
  // finish.
  EXPECT_EQ(6, plain.Count());

  TFixedCnd notAList("x", true);
  EXPECT_THROW_MSG(plain.Assign(notAList), Exception, "Invalid class typecast");
}

}  // namespace
}  // namespace kr
