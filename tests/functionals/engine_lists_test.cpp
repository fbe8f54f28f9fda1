// The data engine's list operations with everything the wiring point installs: the list equality
// of the functional layer turns each change into a list modifier, and the list values carry it
// out in the list store.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/engine/list_editing.h"
#include "data/actions/transact_errors.h"
#include "data/value_tree_test_support.h"
#include "functionals/registry/func_manager.h"
#include "support/text_print.h"
#include "engine_session.h"

namespace kr {
namespace {

class EngineListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ctx->SetCurObject(TStructVal::CreateNew(Model.client, 0));
    Path.AddStepParts(static_cast<std::uint16_t>(Model.list), 0, 0);
  }

  void Change(bool insert, long double number, int functional = 0) {
    std::unique_ptr<TAtomFloat> value = TAtomFloat::CreateNum(number);
    const auto size = static_cast<std::uint32_t>(value->GetDataSize());
    if (insert)
      Engine->ListInsertByPath(Path, nullptr, 0, value->GetData(), size, functional);
    else
      Engine->ListDeleteByPath(Path, nullptr, 0, value->GetData(), size, functional);
  }
  // The stored list's values in order.
  std::string Stored() {
    std::unique_ptr<TCustomVal> value = Ctx->CurObject()->ReadAttr(Model.list);
    auto& list = dynamic_cast<TListVal&>(*value);
    std::string text;
    for (int i = 0; i < list.Count(); ++i) {
      list.SetPosition(i);
      text += (text.empty() ? "" : " ") + list.CurrentValue()->GetText();
    }
    return text;
  }

  test::TSampleModel Model;  // "Заказы": an unkeyed outer list of numbers
  test::TEngineSession Session{Model.Decl()};
  TDataEngine* const Engine = Session.Engine.get();
  TSessionContext* const Ctx = Session.Ctx.get();
  TAtomPath Path;
};

TEST_F(EngineListsTest, TheWiringInstallsTheListValues) {
  EXPECT_EQ(&ListValEditing(), plat::ServicePart<TDataServices>().Lists);
  EXPECT_EQ(&ListValEditing(), &ListEditing());
}

TEST_F(EngineListsTest, InsertsDeletesAndClearingsReachTheListStore) {
  Change(true, 3);
  Change(true, 1, ofListEqual);
  Change(true, 2);
  EXPECT_TEXT_EQ("1 2 3", Stored());
  // The object keeps the list's id.
  EXPECT_EQ(kDataStateValue, Ctx->CurObject()->GetAttrState(Model.list));
  Change(false, 2);
  EXPECT_TEXT_EQ("1 3", Stored());
  try {
    Change(false, 9);
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_TEXT_EQ("Элемент списка не найден Key=nil Val=9", e.MessageText());
  }
  std::unique_ptr<TAtomFloat> one = TAtomFloat::CreateNum(1);
  std::unique_ptr<TAtomFloat> nine = TAtomFloat::CreateNum(9);
  Engine->ClearElement(Model.list, 0, nullptr, nine.get());
  EXPECT_TEXT_EQ("1 3", Stored());
  Engine->ClearElement(Model.list, 0, nullptr, one.get());
  EXPECT_TEXT_EQ("3", Stored());
}

}  // namespace
}  // namespace kr
