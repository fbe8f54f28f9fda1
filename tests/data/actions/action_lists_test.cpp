/*
 * Checks who owns an action, and when it is freed, as it passes through a list and through a stack
 * of lists. Each test action records its name on destruction in a vector that the fixture
 * publishes through one file-level pointer, so both the moment and the order of freeing can be
 * compared. The tests hand actions over by unique_ptr, then extract, delete, move or clear them
 * and look at what remains and what was freed.
 */
#include "data/actions/action_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/actions/transact_actions.h"
#include "foundation/base/errors.h"

namespace kr {
namespace {

// Set only while a fixture test runs; an action destroyed while it is null leaves no record.
std::vector<std::string>* gFreed = nullptr;

// An action that tells its name when it is freed.
class TNamedAction : public TOMDataAction {
 public:
  KR_CLASS(TNamedAction, TOMDataAction)
  TNamedAction() = default;
  explicit TNamedAction(std::string name) : Name(std::move(name)) {}
  ~TNamedAction() override {
    if (gFreed) gFreed->push_back(Name);
  }
  void Execute() override {}
  void GetCaption(std::string& text) const override { text = Name; }
  std::string Name;
};

std::unique_ptr<TOMDataAction> Named(const char* name) {
  return std::make_unique<TNamedAction>(name);
}

// The cast is unchecked, so the list may hold only TNamedAction objects. The index counts from 1.
std::string NameAt(const TOMDataActionList& list, int index) {
  return static_cast<TNamedAction*>(list.Item(index))->Name;
}

class ActionListTest : public ::testing::Test {
 protected:
  void SetUp() override { gFreed = &freed_; }
  void TearDown() override { gFreed = nullptr; }
  std::vector<std::string> freed_;
};

TEST_F(ActionListTest, PositionsExtractDeleteAndClear) {
  TOMDataActionList list;
  EXPECT_EQ(0, TOMDataActionList::Count(nullptr));
  EXPECT_EQ(1, list.Add(Named("a")));
  EXPECT_EQ(2, list.Add(Named("b")));
  EXPECT_EQ(3, list.Add(Named("c")));
  // Position 2 is "b". Ownership passes to the local, so nothing is freed yet and "c" moves down
  // to 2. The local outlives the last check, which is why "b" is absent from the final freed list.
  std::unique_ptr<TOMDataAction> b = list.ExtractAt(2);
  EXPECT_TRUE(freed_.empty());
  EXPECT_EQ("c", NameAt(list, 2));
  list.DeleteFirst();
  EXPECT_EQ((std::vector<std::string>{"a"}), freed_);
  EXPECT_EQ(1, list.Count());
  // One action is left, so 1 is the sole valid position and 0 and 2 lie just outside it.
  EXPECT_THROW(list.Item(0), EKRException);
  EXPECT_THROW(list.Item(2), EKRException);
  EXPECT_THROW(list.Delete(5), EKRException);
  list.Clear();
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ((std::vector<std::string>{"a", "c"}), freed_);
}

TEST_F(ActionListTest, MoveAllKeepsTheOrderAndFreesTheSource) {
  TOMDataActionList target;
  target.Add(Named("a"));
  auto source = std::make_unique<TOMDataActionList>();
  source->Add(Named("b"));
  source->Add(Named("c"));
  TOMDataActionList::MoveAll(target, std::move(source));
  ASSERT_EQ(3, target.Count());
  EXPECT_EQ("b", NameAt(target, 2));
  EXPECT_EQ("c", NameAt(target, 3));
  EXPECT_TRUE(freed_.empty());  // the source list went, its actions stayed
  TOMDataActionList::MoveAll(target, nullptr);
  EXPECT_EQ(3, target.Count());
}

TEST_F(ActionListTest, StackLevelsOwnTheirSubActions) {
  TDataActionStack stack;
  EXPECT_EQ(nullptr, stack.Pop());
  EXPECT_EQ(nullptr, stack.Top());
  EXPECT_EQ(nullptr, stack.TopList());
  EXPECT_THROW(stack.AddToTop(Named("lost")), EKRException);
  EXPECT_EQ((std::vector<std::string>{"lost"}), freed_);  // not leaked
  freed_.clear();

  // These two are locals, so the stack of actions may only borrow their pointers; just the lists
  // filled through AddToTop are its own to free.
  TNamedAction outer("outer"), inner("inner");
  stack.Push(&outer);
  stack.AddToTop(Named("o1"));
  stack.Push(&inner);
  EXPECT_EQ(2, stack.Depth());
  EXPECT_EQ(&inner, stack.Top());
  EXPECT_EQ(0, stack.TopList()->Count());
  stack.AddToTop(Named("i1"));
  stack.AddToTop(Named("i2"));
  EXPECT_EQ(2, stack.TopList()->Count());

  EXPECT_EQ(&inner, stack.Pop());  // frees the inner level's list, not the action
  EXPECT_EQ((std::vector<std::string>{"i1", "i2"}), freed_);
  EXPECT_EQ(&outer, stack.Top());
  EXPECT_EQ("o1", NameAt(*stack.TopList(), 1));
  stack.Clear();
  EXPECT_EQ(0, stack.Depth());
  EXPECT_EQ((std::vector<std::string>{"i1", "i2", "o1"}), freed_);
}

TEST_F(ActionListTest, ClearPopsLevelsOfNilActionsToo) {
  TDataActionStack stack;
  stack.Push(nullptr);
  stack.AddToTop(Named("x"));
  // Pop answers null for an empty stack and also for a level pushed with null. A clear that
  // stopped at the first null would leave the level holding "x" behind.
  stack.Push(nullptr);
  stack.Clear();
  EXPECT_EQ(0, stack.Depth());
  EXPECT_EQ((std::vector<std::string>{"x"}), freed_);
}

}  // namespace
}  // namespace kr
