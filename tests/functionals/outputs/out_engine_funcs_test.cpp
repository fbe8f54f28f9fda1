// The auto-increment pair, the layers and the recalculation as the data engine runs them: reads
// inside and outside a write session, inside an executing action, and by the layer of the
// object's address.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transactions.h"
#include "data/value_tree_test_support.h"
#include "functionals/registry/func_manager.h"
#include "functionals/outputs/out_engine_funcs.h"
#include "functionals/outputs/out_equal.h"
#include "support/text_print.h"
#include "engine_session.h"

namespace kr {
namespace {

// Runs the auto-increment, layer and recalculation readers over a number stored by a live data
// engine. SetUp creates a client whose sum is 5; Read calls a reader by its registry position with
// that sum as the source, and Stored fetches the sum anew, so a test can compare what the reader
// returned with what the engine holds afterwards. The increments write only while the current
// session is a write session, and the deferred one waits for the end of the action executed around
// it.
enum : int {
  posAutoInc = 14, posAutoInc2 = 78, posRecalc = 30,
  posSignum = 38, posOnlyComing = 39, posOnlyExpense = 40,
};

// An action that runs a step of the test while the engine executes it.
class TRunAction : public TCustomTransactionAction {
 public:
  KR_CLASS(TRunAction, TCustomTransactionAction)
  void Execute() override { Body(); }
  void GetCaption(std::string& text) const override { text = "тест"; }
  // The action names no object of its own; the body reaches the client through what it captures.
  bool UsesTransactObject() const override { return false; }
  // Must be set before the action runs: Execute calls it directly, and an empty std::function
  // throws std::bad_function_call.
  std::function<void()> Body;
};

class OutEngineFuncsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Client = Engine->CreateObject(*Model.client, 0);
    SetSum(5);
  }
  // Lets go of the client while the engine and the session are still up.
  void TearDown() override { Client.reset(); }
  TAttr& Sum() { return *Model.Attr(Model.sum); }
  void SetSum(long double n) {
    std::unique_ptr<TAtomFloat> value = TAtomFloat::CreateNum(n);
    Engine->SetAttrValue(*Client, Sum(), nullptr, 0, nullptr, 0, value.get(), 0);
  }
  std::string Stored() {
    // A new value is built from the client's address, so the answer does not depend on what Client
    // itself already holds.
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*Client->Addr);
    return TCustomVal::GetText(fresh->ReadAttr(Model.sum, 0).get());
  }
  // What the reader at the position sees of the stored sum.
  std::string Read(int position, TStructVal* object = nullptr,
                   std::unique_ptr<TCustomVal> source = nullptr) {
    TOutCalcRecord record;
    // A given object replaces only the record's object. The source is still the client's stored
    // sum unless the caller passes one, which lets the layer test vary the address and keep the
    // number.
    record.Object = object ? object : Client.get();
    record.Attr = &Sum();
    if (source) {
      record.Source = std::move(source);
    } else {
      std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*Client->Addr);
      record.Source = fresh->ReadAttr(Model.sum, 0);
    }
    std::unique_ptr<TCustomVal> value = EngineFunctionalsImpl().Calculate(position, record);
    return value ? TCustomVal::GetText(value.get()) : "nil";
  }

  test::TSampleModel Model;
  // Members are initialized in the order of declaration: the session needs Model's declaration,
  // and the two pointers below are taken from the session, so this order must stay.
  test::TEngineSession Session{Model.Decl(), true};
  TDataEngine* const Engine = Session.Engine.get();
  TSessionContext* const Ctx = Session.Ctx.get();
  std::unique_ptr<TStructVal> Client;
};

TEST_F(OutEngineFuncsTest, TheDeferredIncrementComesAfterTheActionFinishes) {
  TRunAction action;
  std::string seen;
  action.Body = [&] {
    seen = Read(posAutoInc);
    // Still the old number inside the action.
    seen += " " + Stored();
  };
  // The read inside only puts the step off, so the body sees 5 both as the reader's result and as
  // the stored sum; 6 is there once ExecuteAction has returned.
  Engine->ExecuteAction(action, 0);
  EXPECT_TEXT_EQ("5 5", seen);
  EXPECT_TEXT_EQ("6", Stored());
}

TEST_F(OutEngineFuncsTest, TheImmediateIncrementIsStoredAtOnceTheReaderSeesTheOldNumber) {
  // No action is needed around this reader. It returns the source it was given and stores one
  // more: 5 leaves 6, and the next read returns 6 and leaves 7.
  EXPECT_TEXT_EQ("5", Read(posAutoInc2));
  EXPECT_TEXT_EQ("6", Stored());
  EXPECT_TEXT_EQ("6", Read(posAutoInc2));
  EXPECT_TEXT_EQ("7", Stored());
}

TEST_F(OutEngineFuncsTest, OutsideAWriteSessionNothingChanges) {
  // The source is handed over ready made, so Read does not have to fetch the sum while the current
  // session is the read-only one or null.
  const auto five = [&] { return TAtomVal::CreateAtom(TAtomFloat::CreateNum(5), nullptr); };
  // A session that writes nothing, and none at all.
  TSessionContext reader(0, 1, false);
  // The engine is the same as the fixture's, so what sets this session apart is that it does not
  // write.
  reader.DataEngine = Engine;
  ASSERT_FALSE(reader.IsWriteSession());
  std::string seen;
  for (TSessionContext* session : {&reader, static_cast<TSessionContext*>(nullptr)}) {
    SetCurrentSessionContext(session);
    seen += Read(posAutoInc, nullptr, five()) + Read(posAutoInc2, nullptr, five()) + " ";
  }
  // The fixture's session is put back before Stored reads through it. Each pass of the loop added
  // "55 ", one 5 from each increment reader.
  SetCurrentSessionContext(Ctx);
  EXPECT_TEXT_EQ("55 55 ", seen);
  EXPECT_TEXT_EQ("5", Stored());
}

TEST_F(OutEngineFuncsTest, AnIncrementOverTextRaisesTheClassCheck) {
  std::unique_ptr<TCustomVal> text =
      TAtomVal::CreateAtom(TAtomString::CreateStr("пять"), nullptr);
  // The text is refused before any number is written, so the stored sum stays 5.
  EXPECT_ANY_THROW(Read(posAutoInc2, nullptr, std::move(text)));
  EXPECT_TEXT_EQ("5", Stored());
}

TEST_F(OutEngineFuncsTest, TheLayersSplitTheNumberByTheLayerOfTheAddress) {
  // Layer 1 keeps the number as coming and gives 0 as expense. Layer 2 is the other way round, and
  // its signed reading turns 5 into -5. Layers 0 and 3 leave 5 in all three readings.
  struct {
    std::uint32_t Layer;
    const char* Signum;
    const char* Coming;
    const char* Expense;
  } const cases[] = {
      {0, "5", "5", "5"},
      {1, "5", "5", "0"},
      {2, "-5", "0", "5"},
      {3, "5", "5", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Layer);
    std::unique_ptr<TStructVal> object =
        TStructVal::CreateInMemory(TAtomDataAddr::CreateID(9).get(), Model.client);
    // The layer is set on the address of an object that exists only in memory; the number read is
    // still the client's 5 in every row.
    object->Addr->SetIDE(c.Layer);
    EXPECT_TEXT_EQ(c.Signum, Read(posSignum, object.get()));
    EXPECT_TEXT_EQ(c.Coming, Read(posOnlyComing, object.get()));
    EXPECT_TEXT_EQ(c.Expense, Read(posOnlyExpense, object.get()));
  }
}

TEST_F(OutEngineFuncsTest, TheRecalculationLeavesTheReaderNoValue) {
  // The source is 5, yet the reader returns null, and the stored sum is not touched.
  EXPECT_TEXT_EQ("nil", Read(posRecalc));
  EXPECT_TEXT_EQ("5", Stored());
}

TEST_F(OutEngineFuncsTest, TheDeclarations) {
  const TFuncManager& manager = FuncManager();
  const auto decl = [&](int position) {
    // The lookup is cast to the outgoing declaration to reach fields such as SourceType and
    // Shapes.
    return dynamic_cast<const TOutFuncDecl*>(manager.OutFuncDecls().GetDecl(position));
  };
  EXPECT_TEXT_EQ("Автоинкремент отсроченный", decl(posAutoInc)->Caption);
  EXPECT_TEXT_EQ("Автоинкремент", decl(posAutoInc2)->Caption);
  EXPECT_EQ(15, decl(posAutoInc2)->SourceType);
  EXPECT_TEXT_EQ("расслоение: +/-", decl(posSignum)->Hint);
  EXPECT_EQ(188, decl(posRecalc)->Shapes);
  EXPECT_TRUE(decl(posAutoInc2)->FuncClass->InheritsFrom(&TOutFunc_CustomNumber::ClassInfo()));
}

}  // namespace
}  // namespace kr
