/*
 * Exercises the life of a data action: running it, cloning it, registering its class under a
 * number, packing its parameters into a cell tree and reading them back. TTestSetAction keeps an
 * object, a number and two buffers; its write and read methods must name the same child positions,
 * and SampleAction gives the round-trip tests one filled instance. The class registry is a global
 * list, so its fixture fills it before a test and clears it afterwards. The remaining tests look
 * at a cell tree parameter point on its own, at damaged input and at the record counter.
 */
#include "data/actions/transact_actions.h"

#include <gtest/gtest.h>

#include <cstring>

#include "data/values/atom_values.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Counts the Execute calls of TTestSetAction. It outlives a single test, so the test that reads it
// sets it to zero first.
int gExecuted = 0;

// A storable action with one parameter of each stored form: an object address (a text stands in
// for the address kind) at child 1, a number at child 2, a buffer of two parts at 3.1 and 3.2.
class TTestSetAction : public TCustomTransactionAction {
 public:
  KR_CLASS(TTestSetAction, TCustomTransactionAction)

  void Execute() override { ++gExecuted; }
  void GetCaption(std::string& text) const override { text = "Проба"; }
  void GetTraceText(std::string& text) const override {
    // A missing value prints as nil and an existing one as its size, so comparing two texts tells
    // a lost buffer from an empty one. The bytes themselves do not show here and have to be
    // compared separately.
    auto bytes = [](const std::unique_ptr<TAtomValue>& value) {
      return value ? std::to_string(value->GetDataSize()) : std::string("nil");
    };
    text = "Проба [" + (Object ? Object->GetText() : std::string("nil")) + "] n=" +
           std::to_string(Number) + " buf=" + bytes(Head) + "|" + bytes(Tail);
  }
  // The base call copies the common flags. The cast to a reference throws std::bad_cast when the
  // source is of another class. The values are owned through unique_ptr, so they are duplicated
  // rather than shared, and a null one stays null.
  void CopyFrom(const TOMDataAction& source, bool allowed) override {
    TCustomTransactionAction::CopyFrom(source, allowed);
    const auto& from = dynamic_cast<const TTestSetAction&>(source);
    Object = TAtomValue::Copy(from.Object.get());
    Number = from.Number;
    Head = TAtomValue::Copy(from.Head.get());
    Tail = TAtomValue::Copy(from.Tail.get());
  }
  // A second index of 0 addresses the child itself, so the object and the number sit directly at
  // children 1 and 2, while child 3 is a container holding the two buffers. ReadFromPoint has to
  // use the same positions.
  void WriteToPoint(TActionParamPoint& point) const override {
    WriteAtomParam(point, 1, 0, Object.get());
    WriteIntParam(point, 2, 0, Number);
    WriteAtomParam(point, 3, 1, Head.get());
    WriteAtomParam(point, 3, 2, Tail.get());
  }
  // The class passed to ReadAtomValue fixes the kind of value that is made. Each field is replaced
  // whole, so nothing of its earlier value remains.
  void ReadFromPoint(const TActionParamPoint& point) override {
    Object = ReadAtomValue(point, &TAtomString::ClassInfo(), 1, 0);
    Number = ReadIntParam(point, 2, 0);
    Head = ReadAtomValue(point, &TAtomExternal::ClassInfo(), 3, 1);
    Tail = ReadAtomValue(point, &TAtomExternal::ClassInfo(), 3, 2);
  }
  // The action keeps ownership; the pointer is good only while Object is neither replaced nor
  // destroyed.
  const TAtomValue* GetTargetObject() const override { return Object.get(); }

  std::unique_ptr<TAtomValue> Object;
  std::int32_t Number = 0;
  std::unique_ptr<TAtomValue> Head;
  std::unique_ptr<TAtomValue> Tail;
};

// Actions that keep no parameters, for the registry's numbering.
template <int N>
class TNumbered : public TCustomTransactionAction {
 public:
  KR_CLASS(TNumbered, TCustomTransactionAction)
  void Execute() override {}
  void GetCaption(std::string& text) const override { text = std::to_string(N); }
};

// A data action that cannot be stored.
class TInternalAction : public TOMDataAction {
 public:
  KR_CLASS(TInternalAction, TOMDataAction)
  void Execute() override {}
  void GetCaption(std::string& text) const override { text = "внутреннее"; }
};

std::unique_ptr<TTestSetAction> SampleAction() {
  auto action = std::make_unique<TTestSetAction>();
  action->Object = TAtomString::CreateStr("om:5.2");
  // Negative and too large for 16 bits, so a lost sign or a narrowed number would show after
  // loading.
  action->Number = -70000;
  auto head = std::make_unique<TAtomExternal>();
  // The length is given explicitly because the first byte is zero: taken as a C string the buffer
  // would have length 0, not 3.
  head->SetBuffer("\x00\x01\xFF", 3);
  action->Head = std::move(head);
  action->Tail = std::make_unique<TAtomExternal>();  // unset: stored as an empty node
  return action;
}

TEST(OMDataAction, RunClearsTheFlagThenExecutes) {
  gExecuted = 0;
  TTestSetAction action;
  // Starts from a nonzero flag, so that the zero expected after Run proves it was reset.
  action.Flag = 3;
  action.Run();
  EXPECT_EQ(0, action.Flag);
  EXPECT_EQ(1, gExecuted);
  std::string text;
  TInternalAction internal;
  // TInternalAction overrides only the caption, so this text is the inherited default, while
  // ClassCaption gives back the overridden caption.
  internal.GetTraceText(text);
  EXPECT_TEXT_EQ("нет описания", text);
  internal.ClassCaption(text);
  EXPECT_TEXT_EQ("внутреннее", text);
  EXPECT_FALSE(internal.IsOptional());
}

TEST(OMDataAction, CloneHasItsOwnValues) {
  auto source = SampleAction();
  source->Flag = 2;
  source->NoEffect = 1;
  source->Derived = 1;
  source->SkipExecution = 1;
  // Taken now because the source is destroyed before the comparison.
  const std::string text = source->GetText();
  std::unique_ptr<TOMDataAction> clone = TOMDataAction::Clone(*source, true);
  auto& copy = dynamic_cast<TTestSetAction&>(*clone);
  EXPECT_NE(source->Object.get(), copy.Object.get());
  // With the source gone, the text below can come only from values the clone owns.
  source.reset();
  EXPECT_TEXT_EQ(text, copy.GetText());
  EXPECT_EQ(2, copy.Flag);
  EXPECT_EQ(1, copy.NoEffect);
  EXPECT_EQ(1, copy.Derived);
  EXPECT_EQ(0, copy.SkipExecution);  // the skip flag is not copied
}

TEST(OMDataAction, CopyNotAllowedRaisesAfterCopyingTheFlag) {
  TInternalAction source, target;
  source.Flag = 5;
  try {
    // The base CopyFrom takes the flag before it refuses, so a target is not left untouched by a
    // failed copy: its flag is already 5.
    target.CopyFrom(source, false);
    ADD_FAILURE() << "no error";
  } catch (const EKRException& e) {
    EXPECT_TEXT_EQ("данный тип клонирования не поддерживается", e.Message);
  }
  EXPECT_EQ(5, target.Flag);
}

TEST(OMDataAction, SubActionsAreMadeOnRequestAndHandedOver) {
  TInternalAction action;
  EXPECT_EQ(0, action.SubActionCount());
  // Asking for the count or taking the list does not create one: without sub-actions the result is
  // null, not an empty list.
  EXPECT_EQ(nullptr, action.TakeSubActions());
  action.SubActions().Add(std::make_unique<TInternalAction>());
  action.SubActions().Add(std::make_unique<TInternalAction>());
  EXPECT_EQ(2, action.SubActionCount());
  // Ownership of the list passes to the caller and the action is left with a count of 0.
  // SetSubActions hands it back, and a null argument drops what the action had.
  std::unique_ptr<TOMDataActionList> taken = action.TakeSubActions();
  EXPECT_EQ(2, taken->Count());
  EXPECT_EQ(0, action.SubActionCount());
  action.SetSubActions(std::move(taken));
  EXPECT_EQ(2, action.SubActionCount());
  action.SetSubActions(nullptr);
  EXPECT_EQ(0, action.SubActionCount());
}

TEST(CustomTransactionAction, DerivedActionsAreMarked) {
  // The mark comes from the factory, not from the class: the same class constructed directly has
  // Derived equal to 0.
  auto derived = TCustomTransactionAction::CreateDerived<TTestSetAction>();
  EXPECT_EQ(1, derived->Derived);
  EXPECT_EQ(0, derived->NoEffect);
  EXPECT_EQ(0, TTestSetAction().Derived);
  EXPECT_TRUE(derived->UsesTransactObject());
}

class TransactionActionRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order gives the numbers the tests rely on: 1, 2 and 3. TNumbered<2> is left out on
    // purpose, to serve as a class that is not registered.
    FillTransactionActionList({&TNumbered<1>::ClassInfo(), &TTestSetAction::ClassInfo(),
                               &TNumbered<3>::ClassInfo()});
  }
  void TearDown() override { TransactionActionList().Clear(); }
};

TEST_F(TransactionActionRegistryTest, PositionsFollowTheFillOrder) {
  TTransactionActionList& list = TransactionActionList();
  EXPECT_EQ(3, list.Count());
  // Positions count from 1, which leaves 0 free to mean that the class is not in the list.
  EXPECT_EQ(2, list.IndexOfClass(&TTestSetAction::ClassInfo()));
  EXPECT_EQ(3, list.IndexOfClass(&TNumbered<3>::ClassInfo()));
  EXPECT_EQ(0, list.IndexOfClass(&TNumbered<2>::ClassInfo()));
  EXPECT_EQ(&TNumbered<1>::ClassInfo(), list.ClassByIndex(1));
  // Filling again starts from an empty list.
  FillTransactionActionList({&TNumbered<3>::ClassInfo()});
  EXPECT_EQ(1, list.Count());
  EXPECT_EQ(1, list.IndexOfClass(&TNumbered<3>::ClassInfo()));
}

TEST_F(TransactionActionRegistryTest, BadRegistrationsAndPositionsRaise) {
  TTransactionActionList& list = TransactionActionList();
  // With three classes the valid positions are 1 to 3, so 0 and 4 are the nearest wrong ones on
  // either side.
  EXPECT_THROW_MSG(list.ClassByIndex(0), EKRException, "TIndexList.CheckIndex: неверный индекс");
  EXPECT_THROW_MSG(list.ClassByIndex(4), EKRException, "TIndexList.CheckIndex: неверный индекс");
  EXPECT_THROW(list.CreateAction(-1), EKRException);
  EXPECT_THROW(list.Register(nullptr), EKRException);
  EXPECT_THROW(list.Register(&TInternalAction::ClassInfo()), EKRException);  // not storable
  EXPECT_THROW(list.Register(&TTestSetAction::ClassInfo()), EKRException);   // twice
  // None of the refused registrations left an entry behind.
  EXPECT_EQ(3, list.Count());
}

TEST_F(TransactionActionRegistryTest, PackedActionLoadsIntoTheRegisteredClass) {
  auto action = SampleAction();
  // The number, 2 with this fixture, is all that is needed to make an empty action of the right
  // class; the cell then supplies its parameters.
  const int number = TransactionActionList().IndexOfClass(&action->ClassType());
  PCell cell = action->PackToCell();
  ASSERT_EQ(kCellTree, CellKind(cell));
  EXPECT_TRUE(CellTreeIsPacked(cell));

  std::unique_ptr<TCustomTransactionAction> loaded =
      TransactionActionList().CreateAction(number);
  loaded->LoadFromCell(cell);
  // The cell is released before the loaded action is examined, so that action must hold its own
  // copies of the data.
  FreeCellAndNil(cell);
  EXPECT_TEXT_EQ(action->GetText(), loaded->GetText());
  auto& typed = dynamic_cast<TTestSetAction&>(*loaded);
  EXPECT_EQ(-70000, typed.Number);
  // The trace text compares buffer sizes only; this compares the content.
  EXPECT_TRUE(typed.Head->IsEqual(*action->Head));
  // The empty node comes back as an existing but unset value, not as a null pointer.
  EXPECT_TRUE(typed.Tail->IsUnset());
  ASSERT_NE(nullptr, loaded->GetTargetObject());
  EXPECT_EQ("om:5.2", loaded->GetTargetObject()->GetText());
}

// Pins the positions and byte forms of the stored parameters, which a round trip cannot do:
// writing and reading could change together and still agree. Packing needs no registered class, so
// the registry fixture is not used.
TEST(CustomTransactionAction, StoredParametersKeepTheirLayout) {
  auto action = SampleAction();
  PCell cell = action->PackToCell();
  // The route is a temporary that must be freed, but the returned cell lies inside the packed tree
  // and is valid only until that tree is freed.
  auto child = [&](std::initializer_list<std::uint32_t> steps) {
    TRoute route = RouteFromArray(steps);
    PConstCell found = GetCellAtPath(static_cast<PConstCellTree>(cell), route);
    FreeRoute(route);
    return found;
  };
  EXPECT_EQ(3, CellTreeChildCount(cell, nullptr));
  PConstCell object = child({1});
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(0, CellKind(object));  // a new node keeps the flags of an absent one
  EXPECT_EQ(std::string("om:5.2"),
            std::string(reinterpret_cast<const char*>(CellData(object)), CellDataSize(object)));
  PConstCell number = child({2});
  ASSERT_EQ(4u, CellDataSize(number));
  // The number takes four bytes, low byte first, in two's complement: -70000 is 0xFFFEEE90, stored
  // as 90 EE FE FF.
  EXPECT_EQ(static_cast<std::uint32_t>(-70000), LoadLE32(CellData(number)));
  EXPECT_EQ(3u, CellDataSize(child({3, 1})));
  EXPECT_EQ(0u, CellDataSize(child({3, 2})));
  FreeCellAndNil(cell);
}

TEST(CustomTransactionAction, DamagedCellsRaiseAndLeaveNoAction) {
  TTestSetAction action;
  EXPECT_THROW(action.LoadFromCell(nullptr), EKRException);
  // A plain number cell is not a tree, so it is refused just as the null cell is.
  PCell number = IntegerToCell(5);
  EXPECT_THROW(action.LoadFromCell(number), EKRException);
  FreeCellAndNil(number);

  // A number stored with 3 bytes is refused.
  PCellTree tree = NewCellTree(0);
  TCellTreeParamPoint point(tree);
  point.SetDataAt(2, 0, "abc", 3);
  // The packed cell is separate from the tree, which can therefore be freed before loading.
  PCell packed = PackCellTree(tree);
  FreeCellTree(tree);
  // The 2.0 in the message is the pair of child positions. Child 1 is absent here too, yet reading
  // got past it to the number, so a missing object alone does not raise.
  EXPECT_THROW_MSG(action.LoadFromCell(packed), EKRException,
                   "Параметр действия 2.0: 3 байт вместо 4");
  FreeCellAndNil(packed);
}

TEST(CellTreeParamPoint, NodesReadAsTheirStateSays) {
  PCellTree tree = NewCellTree(0);
  TCellTreeParamPoint point(tree);
  // A nonzero start shows that an absent node sets the size to 0 instead of leaving it alone.
  std::uint32_t size = 99;
  EXPECT_EQ(nullptr, point.GetDataAt(1, 0, size));  // absent
  EXPECT_EQ(0u, size);
  point.SetDataAt(1, 2, "xy", 2);  // child 1 becomes a container
  // A container has children but no data of its own, so position 1.0 reads as nothing although 1.2
  // holds two bytes.
  EXPECT_EQ(nullptr, point.GetDataAt(1, 0, size));
  // A nil node (data state 2) gives no data even when it holds bytes.
  TRoute route = RouteFromArray({4});
  SetCellAtPath(tree, route, MakeCell(2, "zz", 2));
  FreeRoute(route);
  EXPECT_EQ(nullptr, point.GetDataAt(4, 0, size));
  EXPECT_EQ(0u, size);
  // Rewriting keeps the node's flags.
  point.SetDataAt(4, 0, "abc", 3);
  route = RouteFromArray({4});
  EXPECT_EQ(2, CellKind(GetCellAtPath(tree, route)));
  FreeRoute(route);
  // Over a const tree the point only reads.
  TCellTreeParamPoint reader(static_cast<PConstCellTree>(tree));
  const std::uint8_t* data = reader.GetDataAt(1, 2, size);
  ASSERT_EQ(2u, size);
  EXPECT_EQ(0, std::memcmp(data, "xy", 2));
  EXPECT_THROW(reader.SetDataAt(1, 0, "a", 1), EKRException);
  FreeCellTree(tree);
}

TEST(CapturedRecords, CountersCountInAndOut) {
  // The counter is shared by the whole process, so the test compares with the value it found
  // instead of expecting zero.
  const int before = CapturedObjectRecords().load();
  ++CapturedObjectRecords();
  --CapturedObjectRecords();
  EXPECT_EQ(before, CapturedObjectRecords().load());
  EXPECT_EQ("omIDOCaptureTester", CaptureTesterLog().SourceName);
}

}  // namespace
}  // namespace kr
