// Form load options over a small type hierarchy: type 1 with the descendants 2 and 3, and 4
// below 2.
#include "storage/forms/form_load_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "form_test_support.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::FormAddr;
using test::FormTagOf;
using test::IdtOf;
using test::TypeAddr;

// Checks form load options, a tree with one node per type that holds form choices by slot, against
// a small type hierarchy. SetUp fills types_ before a test body runs, and the options receive its
// address, so a test can change the hierarchy between saving and loading. ForRoot builds the whole
// tree from type 1, Node picks a node to set choices on, and PreOrder flattens the tree for
// comparison. The tests cover lookup along ancestors, the record round trip, refusal of damaged
// records and the nesting limit.
class FormLoadOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RegisterTestAddressClasses();
    types_.Add(1, {});
    types_.Add(2, {1});
    types_.Add(3, {1});
    types_.Add(4, {2});
  }
  std::unique_ptr<TFormLoadOptions> ForRoot() {
    return TFormLoadOptions::CreateForType(TypeAddr(1).get(), &types_);
  }
  // Gives null for a type without a node, as for type 9. Callers that dereference the result must
  // name a type that is in the tree.
  TFormLoadOptions* Node(TFormLoadOptions& options, int idt) {
    return options.FindForType(TypeAddr(idt).get());
  }
  // Puts a node's own type before those of its children, child by child. For the fixture this
  // gives 1, then 2 with its child 4, then 3.
  static std::vector<int> PreOrder(const TFormLoadOptions& options) {
    std::vector<int> out{IdtOf(options.ClassAddr())};
    for (int i = 0; i < options.ChildCount(); ++i) {
      std::vector<int> below = PreOrder(*options.Child(i));
      out.insert(out.end(), below.begin(), below.end());
    }
    return out;
  }

  // Must outlive the options that were given its address. As a fixture member it does, since the
  // options are locals of the test bodies.
  test::TTestHierarchy types_;
};

TEST_F(FormLoadOptions, OptionsFollowTheHierarchy) {
  auto options = ForRoot();
  EXPECT_EQ((std::vector<int>{1, 2, 4, 3}), PreOrder(*options));
  EXPECT_EQ(2, options->ChildCount());
  EXPECT_TRUE(options->IsEmpty());
  EXPECT_EQ(nullptr, Node(*options, 9));
}

TEST_F(FormLoadOptions, SwitchingASlotOffAndOnAgain) {
  auto options = ForRoot();
  TClassSpecForms& forms = Node(*options, 2)->Forms();
  forms.SetEnabled(1, false);
  EXPECT_FALSE(options->FormEnabled(TypeAddr(2).get(), 1));
  EXPECT_TRUE(options->FormEnabled(TypeAddr(2).get(), 0));
  EXPECT_TRUE(options->FormEnabled(TypeAddr(9).get(), 1));  // no node: enabled
  EXPECT_FALSE(options->IsEmpty());
  // A slot that is switched off yields no form address, although the options no longer count as
  // empty.
  EXPECT_EQ(nullptr, forms.FormAddrAt(1));
  std::unique_ptr<TValueList> off = options->TypesSwitchedOff(1);
  ASSERT_EQ(1, off->Count());
  EXPECT_EQ(2, IdtOf(off->GetValue(0)));

  forms.SetEnabled(1, true);
  // Switching on again clears the slot instead of storing an "on" value, which is why the options
  // are empty again afterwards.
  EXPECT_EQ(nullptr, forms.SlotValue(1));
  EXPECT_TRUE(options->FormEnabled(TypeAddr(2).get(), 1));
  EXPECT_TRUE(options->IsEmpty());
  // Slot 4 is used in the round trip test; 5 is past the range and raises.
  EXPECT_THROW(forms.SetEnabled(5, false), plat::Exception);
  // A slot accepts form addresses; the address of a type is refused, even that of a known type.
  EXPECT_THROW_MSG(forms.SetSlot(0, TypeAddr(1)), EKRException, "Несовпадение типов");
}

TEST_F(FormLoadOptions, TheMostSpecificChoiceOnTheLineOfAncestorsWins) {
  auto options = ForRoot();
  options->Forms().SetSlot(2, FormAddr(1, 10));
  EXPECT_EQ(10, FormTagOf(options->FormFor(*TypeAddr(4), 2)));
  EXPECT_EQ(10, FormTagOf(options->FormFor(*TypeAddr(3), 2)));

  Node(*options, 2)->Forms().SetSlot(2, FormAddr(2, 20));
  Node(*options, 3)->Forms().SetEnabled(2, false);  // switched off: asks the parent
  struct TCase {
    int idt;
    int tag;
  };
  // Types 1 and 2 have a choice of their own. Type 4 has none and takes 20 from its parent 2, not
  // 10 from type 1. Type 3 is switched off, so the search moves on to type 1 and finds 10.
  for (const TCase& c : {TCase{1, 10}, TCase{2, 20}, TCase{4, 20}, TCase{3, 10}}) {
    SCOPED_TRACE(c.idt);
    EXPECT_EQ(c.tag, FormTagOf(options->FormFor(*TypeAddr(c.idt), 2)));
  }
  EXPECT_EQ(nullptr, options->FormFor(*TypeAddr(4), 0));
  EXPECT_EQ(nullptr, options->FormFor(*TypeAddr(9), 2));  // outside the hierarchy

  // Built without a hierarchy, so there are no ancestors to walk and the lookup raises instead of
  // returning null.
  TFormLoadOptions unbound;
  EXPECT_THROW_MSG(unbound.FormFor(*TypeAddr(1), 0), EKRException,
                   "Нет сведений о типах объектной модели");
}

TEST_F(FormLoadOptions, RecordsRoundTripAndFollowTheCurrentHierarchy) {
  auto options = ForRoot();
  // The choices sit on a leaf, on a switched-off node and on the root, so the record has to carry
  // both kinds of choice at different depths.
  Node(*options, 4)->Forms().SetSlot(4, FormAddr(4, 44));
  Node(*options, 3)->Forms().SetEnabled(0, false);
  options->Forms().SetSlot(1, FormAddr(1, 11));
  TCellHolder record(options->SaveToRecord());

  TFormLoadOptions same(&types_);
  same.LoadFromRecord(record.get());
  EXPECT_EQ((std::vector<int>{1, 2, 4, 3}), PreOrder(same));
  EXPECT_EQ(44, FormTagOf(Node(same, 4)->Forms().FormAddrAt(4)));
  EXPECT_FALSE(Node(same, 3)->Forms().IsEnabled(0));
  EXPECT_EQ(11, FormTagOf(same.Forms().FormAddrAt(1)));
  // Saving the loaded options must give an equal cell, which also catches a difference the lookups
  // above would miss.
  TCellHolder again(same.SaveToRecord());
  EXPECT_TRUE(SameCell(record.get(), again.get()));

  // Type 3 deleted, type 5 added below 2 since the save.
  types_.Delete(3);
  types_.Add(5, {2});
  // The tree comes from the hierarchy as it is now, with the record supplying choices for types
  // that still exist. Type 3 loses its node and its switched-off slot, type 4 keeps form 44, and
  // type 5 gets a node without a choice.
  TFormLoadOptions changed(&types_);
  changed.LoadFromRecord(record.get());
  EXPECT_EQ((std::vector<int>{1, 2, 4, 5}), PreOrder(changed));
  EXPECT_EQ(44, FormTagOf(Node(changed, 4)->Forms().FormAddrAt(4)));
  EXPECT_FALSE(Node(changed, 5)->Forms().HasChoice());

  std::unique_ptr<TFormLoadOptions> copy = TFormLoadOptions::Clone(&changed);
  EXPECT_EQ((std::vector<int>{1, 2, 4, 5}), PreOrder(*copy));
  EXPECT_EQ(nullptr, TFormLoadOptions::Clone(nullptr));
}

TEST_F(FormLoadOptions, OptionsWithoutAClassAddressStoreAnEmptyEntry) {
  TFormLoadOptions empty(&types_);
  TCellHolder record(empty.SaveToRecord());
  TObjMaker reader(TObjMaker::CreateOn, record.get(), false);
  reader.EnterChild(1);
  EXPECT_EQ(nullptr, FindKeyedValue(reader, "ClassAddr"));
  EXPECT_EQ(2, reader.ChildCount(0));  // the sorted form: child 1 empty, the entry at 2
  TFormLoadOptions back(&types_);
  back.LoadFromRecord(record.get());
  EXPECT_EQ(nullptr, back.ClassAddr());
  EXPECT_EQ(0, back.ChildCount());
}

TEST_F(FormLoadOptions, DamagedRecordsRaiseAndLeaveTheOptionsAsTheyWere) {
  struct TCase {
    const char* what;
    std::function<void(TObjMaker&)> fill;
    const char* message;
  };
  // Child 1 of a node's record holds keyed values, child 2 the slots and child 3 the child nodes.
  // Positions start at 1 but slots at 0, so the cell at position 3 is reported as slot 2.
  const TCase cases[] = {
      {"class address of the wrong kind",
       [](TObjMaker& m) {
         m.EnterChild(1);
         StoreKeyedValue(m, "ClassAddr", ValueToCell(FormAddr(1, 1).get()));
         m.LeaveChild();
       },
       "Повреждена запись формы (FormLoadOpts): ClassAddr"},
      {"slot holding a type address",
       [](TObjMaker& m) {
         m.EnterChild(2);
         m.SetCellAt(3, ValueToCell(TypeAddr(1).get()));
         m.LeaveChild();
       },
       "Повреждена запись формы (FormLoadOpts): слот 2"},
      {"short form address",
       [](TObjMaker& m) {
         m.EnterChild(2);
         const std::uint8_t bytes[] = {10, 1, 0};
         m.SetCellAt(1, MakeCell(kCellRoute, bytes, sizeof bytes));
         m.LeaveChild();
       },
       nullptr},
      {"children that are no node", [](TObjMaker& m) { m.WriteInteger(3, 1); },
       "Повреждена запись формы (FormLoadOpts): поле 3"},
      {"child record that is no node",
       [](TObjMaker& m) {
         m.EnterChild(3);
         m.WriteString(1, "x");
         m.LeaveChild();
       },
       "Повреждена запись формы (FormLoadOpts): потомок 1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TObjMaker maker(TObjMaker::CreateNew);
    c.fill(maker);
    TCellHolder record(maker.DetachTree(true));
    auto options = ForRoot();
    // Caught by hand because the case with a null message fixes just the exception type, not its
    // text.
    try {
      options->LoadFromRecord(record.get());
      ADD_FAILURE() << "no error";
    } catch (const EKRException& e) {
      if (c.message) {
        EXPECT_TEXT_EQ(c.message, e.Message);
      }
    }
    // A failed load must not leave a half-filled tree: the nodes built by ForRoot are still there.
    EXPECT_EQ((std::vector<int>{1, 2, 4, 3}), PreOrder(*options));
  }
}

TEST_F(FormLoadOptions, NestingBeyondTheLimitRaises) {
  // A chain of types deeper than any real hierarchy.
  for (int idt = 2; idt <= TFormLoadOptions::kMaxDepth + 3; ++idt) types_.Add(100 + idt, {100 + idt - 1});
  // The root of the chain, added after its descendants. Together they make kMaxDepth + 3 types.
  types_.Add(101, {});
  EXPECT_THROW_MSG(TFormLoadOptions::CreateForType(TypeAddr(101).get(), &types_), EKRException,
                   "Повреждена запись формы (FormLoadOpts): слишком глубокая вложенность");

  TObjMaker maker(TObjMaker::CreateNew);
  // Nests the same depth in a record: child 3 is the list of children and child 1 its first node.
  // The loop runs kMaxDepth + 2 times, so the limit is checked on loading too, whatever the
  // hierarchy holds.
  for (int i = 0; i <= TFormLoadOptions::kMaxDepth + 1; ++i) {
    maker.EnterChild(3);
    maker.EnterChild(1);
  }
  maker.WriteInteger(4, 0);
  TCellHolder record(maker.DetachTree(true));
  TFormLoadOptions options(&types_);
  EXPECT_THROW_MSG(options.LoadFromRecord(record.get()), EKRException,
                   "Повреждена запись формы (FormLoadOpts): слишком глубокая вложенность");
}

}  // namespace
}  // namespace kr
