// The default equality functionals as the data engine uses them: every plain write reaches the
// data as a copy through TOutFunc_AtomEqual's reverse, every plain read passes the stored value
// through; list changes go through TOutFunc_ListEqual.
#include "functionals/outputs/out_equal.h"

#include <gtest/gtest.h>

#include <memory>

#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/actions/transact_errors.h"
#include "data/value_tree_test_support.h"
#include "functionals/registry/func_manager.h"
#include "functionals/functionals_module.h"
#include "metadata/model/decl_attr.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A list layer that knows one element: key nil, data "есть".
class TOneElementLists : public TListEditing {
 public:
  bool Apply(TCustomVal&, std::uint8_t kind, TAtomValue*, TAtomValue* data) override {
    Applied.push_back(std::to_string(kind) + ":" + (data ? data->GetText() : std::string()));
    return true;
  }
  bool RemoveExact(TCustomVal& list, TAtomValue* key, TAtomValue* data) override {
    return ContainsExact(list, key, data);
  }
  bool ContainsExact(TCustomVal&, TAtomValue*, TAtomValue* data) override {
    return data && data->GetText() == "есть";
  }
  std::vector<std::string> Applied;
};

class OutEqualTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const plat::TEngineServices services = test::ComposeEngineUpTo(FunctionalsModule());
    TDataServices data = services.Get<TDataServices>();
    ASSERT_EQ(&EngineFunctionalsImpl(), data.Functionals);
    data.Lists = &Lists;
    Installed = std::make_unique<plat::TScopedEngineServices>(services.With(data));
    Service = std::make_unique<TEnterpriseObjectService>(test::SmallObjServParams());
    Service->Start();
    Engine = std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>());
    Engine->SetDeclaration(&Model.Decl());
    Ctx = std::make_unique<TSessionContext>(0, 1, false);
    Ctx->DataEngine = Engine.get();
    Ctx->ObjectService = Service.get();
    SetCurrentSessionContext(Ctx.get());
    Ctx->OpenBlockState(false);
    Object = TStructVal::CreateNew(Model.client, 0);
  }
  void TearDown() override {
    Object.reset();
    while (Ctx->CurrentBlock()) Ctx->CloseWriteState(false);
    SetCurrentSessionContext(nullptr);
    Ctx.reset();
    Service->Shutdown(false);
  }

  test::TSampleModel Model;
  TOneElementLists Lists;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TDataEngine> Engine;
  std::unique_ptr<TSessionContext> Ctx;
  std::unique_ptr<TStructVal> Object;
};

TEST_F(OutEqualTest, PlainWritesAndReadsGoThroughTheAtomEquality) {
  TAttr& name = *Model.Attr(Model.name);
  std::unique_ptr<TAtomString> text = TAtomString::CreateStr("Иван");
  for (const int position : {0, ofAtomEqual}) {
    bool changed = false;
    Engine->SetAttrValue(*Object, name, &changed, position, text->GetData(),
                         text->GetDataSize(), nullptr, 0);
    EXPECT_EQ(position == 0, changed);  // the second write stores the same value
    std::unique_ptr<TCustomVal> read =
        Engine->ReadOutValue(*Object, Model.name, nullptr, nullptr, position, 0);
    EXPECT_TEXT_EQ("Иван", TCustomVal::GetText(read.get()));
  }
  // The written value is a copy: changing the caller's atom afterwards changes nothing stored.
  text->SetText("Пётр");
  EXPECT_TEXT_EQ("Иван", TCustomVal::GetText(Object->ReadAttr(Model.name).get()));
  // An absent source reads as nothing.
  EXPECT_TRUE(TCustomVal::IsEmpty(
      Engine->ReadOutValue(*Object, Model.sum, nullptr, nullptr, 0, 0).get()));
}

TEST_F(OutEqualTest, ListChangesGoThroughTheListEqualityAndDeleteOnlyWhatIsThere) {
  std::unique_ptr<TAtomPath> path = std::make_unique<TAtomPath>();
  path->AddStepParts(static_cast<std::uint16_t>(Model.list), 0, 0);
  Ctx->SetCurObject(TStructVal::CreateByID(Object->Addr->GetObjectID()));
  std::unique_ptr<TAtomFloat> five = TAtomFloat::CreateNum(5);
  Engine->ListInsertByPath(*path, nullptr, 0, five->GetData(),
                           static_cast<std::uint32_t>(five->GetDataSize()), 0);
  EXPECT_EQ((std::vector<std::string>{"1:5"}), Lists.Applied);
  // A delete of an element that is not there fails and changes nothing.
  try {
    Engine->ListDeleteByPath(*path, nullptr, 0, five->GetData(),
                             static_cast<std::uint32_t>(five->GetDataSize()), ofListEqual);
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_TEXT_EQ("Элемент списка не найден Key=nil Val=5", e.MessageText());
    EXPECT_EQ(Model.Attr(Model.list), e.Attr());
  }
  EXPECT_EQ(1u, Lists.Applied.size());
  EXPECT_EQ(0, Ctx->Depth);
}

TEST_F(OutEqualTest, TheEqualitiesRefuseOtherImpulses) {
  TAttr& name = *Model.Attr(Model.name);
  std::unique_ptr<TModifyCustom> point = Engine->BeginModify(*Object, name, false, false, 0);
  TFullOutReverseExec exec(*point);
  TInsertListReverseImpulse wrong(nullptr, nullptr);
  TOutFunc_AtomEqual atom;
  EXPECT_THROW(atom.ExecuteReverse(exec, wrong), plat::Exception);
  TOutFunc_ListEqual list;
  TSingleReverseImpulse single(nullptr);
  EXPECT_THROW(list.ExecuteReverse(exec, single), plat::Exception);
  Engine->EndModify(point, false, nullptr, nullptr, false);
  // The generic base, which stands for stored names that are not registered, computes nothing:
  // a read through its position is refused.
  EXPECT_THROW(Engine->ReadOutValue(*Object, Model.name, nullptr, nullptr,
                                    FuncManager().IndexOfClass(&TOutgoingFunc::ClassInfo(),
                                                               fmkOutgoing),
                                    0),
               plat::Exception);
}

// What a reverse through each reader writes into the source: a copy, its negation, or a refusal
// while a given parameter blocks the transfer.
TEST_F(OutEqualTest, TheReversesOfTheReaders) {
  TAttr& name = *Model.Attr(Model.name);
  std::unique_ptr<TCustomVal> yes = TAtomVal::CreateAtom(TAtomLogic::CreateBool(true), nullptr);
  TSingleReverseImpulse impulse(yes.get());
  TOutFunc_AtomEqual equal;
  TOutFunc_LogicNot negation;
  TOutFunc_EqualWithLogicLocker locker;
  struct {
    const char* Name;
    TOutgoingFunc* Functional;
    std::uint8_t Flags;
    const char* Written;  // "raises" for the refusal
  } const cases[] = {
      {"equal", &equal, 0, "true"},
      {"negation", &negation, 0, "false"},
      {"locker, nothing given", &locker, 0, "true"},
      {"locker, a near value given", &locker, cfNearParam, "raises"},
      {"locker, a far value given", &locker, cfFarParam, "raises"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TModifyCustom> point = Engine->BeginModify(*Object, name, false, false, 0);
    TFullOutReverseExec exec(*point);
    c.Functional->CallFlags = c.Flags;
    if (std::string(c.Written) == "raises") {
      try {
        c.Functional->ExecuteReverse(exec, impulse);
        ADD_FAILURE() << "no error";
      } catch (const ETransactError& e) {
        EXPECT_TEXT_EQ("реверс не может отработать в данное значение, так как передача "
                       "блокирована логическим значением",
                       e.MessageText());
        EXPECT_EQ(&name, e.Attr());
      }
    } else {
      c.Functional->ExecuteReverse(exec, impulse);
      auto& modifier = dynamic_cast<TSingleModifier&>(exec.GetModifier());
      auto* logic = dynamic_cast<TAtomLogic*>(AtomOf(modifier.NewVal.get()));
      ASSERT_NE(nullptr, logic);
      EXPECT_TEXT_EQ(c.Written, logic->GetValue() ? "true" : "false");
      EXPECT_NE(yes.get(), modifier.NewVal.get());  // a copy
    }
    Engine->EndModify(point, false, nullptr, nullptr, false);
  }
  // The written value itself is never changed.
  EXPECT_TRUE(dynamic_cast<TAtomLogic&>(*AtomOf(yes.get())).GetValue());
}

}  // namespace
}  // namespace kr
