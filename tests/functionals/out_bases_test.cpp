// The outgoing bases: the call flags the engine sets before a calculation, the result with its
// owned or borrowed references, the iterated calculation's record, the list impulses and the
// answers of the bases for what a class does not define.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/values/atom_values.h"
#include "data/engine/impulses.h"
#include "data/values/list_values.h"
#include "data/value_tree_test_support.h"
#include "functionals/core/func_kinds.h"
#include "functionals/functionals_module.h"
#include "functionals/outputs/out_equal.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/value_physics.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Notes the call flags it is run with and passes the source.
class TFlagsOut : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TFlagsOut, TAtomOutgoingFunc)
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override {
    Seen = CallFlags;
    return TOutResult::Borrowed(record.Source.get());
  }
  static inline int Seen = -1;
};

class OutBasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Installed = std::make_unique<plat::TScopedEngineServices>(
        test::ComposeEngineUpTo(FunctionalsModule()));
  }
  test::TSampleModel Model;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
};

TEST_F(OutBasesTest, TheCallFlagsSayWhichParameterValuesAreGiven) {
  TSocket socket;
  socket.SetOutFunc(new TFlagsOut);
  std::unique_ptr<TAtomFloat> near = TAtomFloat::CreateNum(1);
  std::unique_ptr<TAtomFloat> far = TAtomFloat::CreateNum(2);
  struct {
    bool Near, Far;
    int Flags;
  } const cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 4}, {true, true, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Near) + " " + std::to_string(c.Far));
    TOutCalcRecord record;
    record.Attr = Model.Attr(Model.sum);
    record.Source = TAtomVal::CreateAtom(TAtomFloat::CreateNum(7), nullptr);
    record.P1 = c.Near ? near.get() : nullptr;
    record.P4 = c.Far ? far.get() : nullptr;
    TFlagsOut::Seen = -1;
    std::unique_ptr<TCustomVal> value = EngineFunctionalsImpl().CalculateSocket(socket, record);
    EXPECT_EQ(c.Flags, TFlagsOut::Seen);
    // A borrowed result reaches the reader as a copy of its own.
    ASSERT_NE(nullptr, value);
    EXPECT_NE(record.Source.get(), value.get());
    EXPECT_TEXT_EQ("7", TCustomVal::GetText(value.get()));
  }
}

TEST(OutResultTest, TheResultHandsItsReferencesOut) {
  std::unique_ptr<TCustomVal> source = TAtomVal::CreateAtom(TAtomFloat::CreateNum(3), nullptr);
  std::unique_ptr<TCustomVal> key = TAtomVal::CreateAtom(TAtomFloat::CreateNum(9), nullptr);
  std::unique_ptr<TOutResult> borrowed = TOutResult::Borrowed(source.get(), key.get());
  std::unique_ptr<TValRef> value = TOutResult::TakeValue(borrowed.get());
  ASSERT_NE(nullptr, value);
  EXPECT_EQ(source.get(), value->Val);
  EXPECT_FALSE(value->Owns);
  EXPECT_EQ(nullptr, borrowed->ValueRef);  // handed out: the result holds none
  EXPECT_EQ(nullptr, TOutResult::TakeValue(borrowed.get()));
  std::unique_ptr<TValRef> keyRef = TOutResult::TakeKey(borrowed.get());
  ASSERT_NE(nullptr, keyRef);
  EXPECT_EQ(key.get(), keyRef->Val);
  // A result without a key, and no result at all.
  std::unique_ptr<TOutResult> owned = TOutResult::Owned(TCustomVal::Copy(source.get(), true));
  EXPECT_EQ(nullptr, TOutResult::TakeKey(owned.get()));
  EXPECT_TRUE(owned->ValueRef->Owns);
  EXPECT_EQ(nullptr, TOutResult::TakeValue(nullptr));
  EXPECT_EQ(nullptr, TOutResult::TakeKey(nullptr));
}

// Counts the states and points freed.
int Freed = 0;
class TCountedState : public TMemIterateSafe {
 public:
  ~TCountedState() override { ++Freed; }
};
class TCountedPoint : public TOutCalcRecord {
 public:
  ~TCountedPoint() override { ++Freed; }
};

TEST(MemIterateParamsTest, EverySetterFreesWhatItReplaces) {
  Freed = 0;
  {
    TMemIterateParams params;
    params.SetState(std::make_unique<TCountedState>());
    params.SetState(std::make_unique<TCountedState>());
    EXPECT_EQ(1, Freed);
    // An owned point is freed when replaced and at the end; a borrowed one never.
    TCountedPoint borrowed;
    params.SetPoint(new TCountedPoint, true);
    params.SetPoint(&borrowed, false);
    EXPECT_EQ(2, Freed);
    EXPECT_FALSE(params.OwnsPoint);
    params.SetPoint(new TCountedPoint, true);
    params.SetResultVal(TAtomVal::CreateAtom(TAtomFloat::CreateNum(1), nullptr));
    params.SetResultVal(TAtomVal::CreateAtom(TAtomFloat::CreateNum(2), nullptr));
    params.SetResultKey(TAtomVal::CreateAtom(TAtomFloat::CreateNum(5), nullptr));
    std::unique_ptr<TCustomVal> result = params.TakeResultVal();
    EXPECT_TEXT_EQ("2", TCustomVal::GetText(result.get()));
    EXPECT_EQ(nullptr, params.TakeResultVal());
    EXPECT_TEXT_EQ("5", TCustomVal::GetText(params.TakeResultKey().get()));
    EXPECT_EQ(2, Freed);
  }
  // The borrowed point went with its scope, the owned point and the last state with the params.
  EXPECT_EQ(5, Freed);
}

TEST_F(OutBasesTest, TheBasesAnswerForWhatAClassDoesNotDefine) {
  TAtomOutgoingFunc bare;
  TOutCalcRecord record;
  TMemIterateParams params;
  EXPECT_THROW_MSG(bare.Calculate(record), EKRException, "вызов абстрактной функции");
  EXPECT_THROW_MSG(bare.BeginIterate(params), EKRException, "вызов абстрактной функции");
  EXPECT_THROW_MSG(bare.EndIterate(params), EKRException, "вызов абстрактной функции");
  // Parameters the declaration does not use.
  TOutFunc_AtomEqual equal;
  std::unique_ptr<TFuncDecl> decl = equal.CreateDecl();
  equal.Decl = decl.get();
  TFuncPnt point;
  TOutParamInfo info;
  EXPECT_THROW_MSG(equal.GetNearParamInfo(point, info, false), EKRException,
                   "исходящий функционал не требует наличия ближнего параметра");
  EXPECT_THROW_MSG(equal.GetNearParamInfo(point, info, true), EKRException,
                   "исходящий функционал не требует наличия ближнего параметра2");
  EXPECT_THROW_MSG(equal.GetFarParamInfo(point, info), EKRException,
                   "исходящий функционал не требует наличия дальнего параметра");
  // A change passes unless the modifier is marked for one socket.
  TSingleModifier modifier;
  EXPECT_TRUE(equal.AcceptsModifier(modifier));
  EXPECT_FALSE(equal.IsArrayFunc());
  EXPECT_TRUE(TArrayAtomOutgoingFunc().IsArrayFunc());
}

// The list bases read a list's shape: 152 for simple elements, 148 for intervals.
TEST(OutListBasesTest, TheResultShapeOfAListFollowsItsElements) {
  TAttr attr;
  TFuncPnt point(nullptr, &attr, fkCalc, 0);
  TOutFunc_ListEqual list;
  struct {
    std::uint8_t Physic;
    int Shape;
  } const cases[] = {{PhysOuterList, 152}, {PhysInnerList, 152},
                     {PhysOuterList | PhysInterval, 148}, {PhysInnerList | PhysInterval, 148}};
  for (const auto& c : cases) {
    attr.Physic = c.Physic;
    EXPECT_EQ(c.Shape, list.GetResultKind(point)) << int(c.Physic);
    EXPECT_EQ(c.Shape, list.PointFlags(point)) << int(c.Physic);
  }
}

TEST(OutListBasesTest, AListChangeBecomesAListImpulse) {
  std::unique_ptr<TAtomFloat> key = TAtomFloat::CreateNum(1);
  std::unique_ptr<TAtomFloat> data = TAtomFloat::CreateNum(2);
  TListModifier modifier;
  modifier.Key = TAtomValue::Copy(key.get());
  modifier.Data = TAtomValue::Copy(data.get());
  modifier.Kind = lmkInsert;
  std::unique_ptr<TListInsDelIID> impulse = TListOutgoingFunc::CreateListImpulse(modifier);
  ASSERT_NE(nullptr, dynamic_cast<TListInsertIID*>(impulse.get()));
  EXPECT_EQ(modifier.Key.get(), impulse->Key);
  EXPECT_EQ(modifier.Data.get(), impulse->Data);
  modifier.Kind = lmkDelete;
  EXPECT_NE(nullptr, dynamic_cast<TListDeleteIID*>(
                         TListOutgoingFunc::CreateListImpulse(modifier).get()));
  for (std::uint8_t kind : {0, 3}) {
    modifier.Kind = kind;
    EXPECT_THROW_MSG(TListOutgoingFunc::CreateListImpulse(modifier), EKRException,
                     "CASE OUT OF RANGE: Rec.ListModifier.Kind");
  }
}

}  // namespace
}  // namespace kr
