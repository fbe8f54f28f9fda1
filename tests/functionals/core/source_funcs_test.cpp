// The source functionals: the constant's text forms inside and outside a transaction, its one
// parameter, the current user and the super object, and the sources that have no value.
#include "functionals/core/source_funcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/transactions/transactions.h"
#include "data/value_tree_test_support.h"
#include "functionals/registry/func_manager.h"
#include "platform/datetime.h"
#include "storage/base/packed_dates.h"
#include "support/text_print.h"
#include "engine_session.h"

namespace kr {
namespace {

// A session without a transaction over an engine on the memory store.
class SourceFuncsTest : public ::testing::Test {
 protected:
  // Goes through the manager, so the functional gets its declaration and its parameter slot as in
  // normal use; the text is then set as parameter 1. Ownership moves to the narrower pointer.
  std::unique_ptr<TAtomConstSourceFunc> Constant(std::string_view text) {
    auto made = FuncManager().CreateByClassName(fmkSource, "TAtomConstSourceFunc");
    std::unique_ptr<TAtomConstSourceFunc> result(
        dynamic_cast<TAtomConstSourceFunc*>(made.release()));
    result->SetParamValue(1, TAtomString::CreateStr(text));
    return result;
  }
  TType* Type(int idt) { return Model.Decl().TypeByIDT(idt); }
  // Reads the constant as the type numbered idt: the cases below use 10 for text, 11 for a date,
  // 12 for a time and 15 for a number. The functional and the object are both gone when this
  // returns, so the value must stand on its own.
  std::unique_ptr<TCustomVal> Value(std::string_view text, int idt) {
    // The object matters to the "*GetClassName" form, which answers with the name of this object's
    // class.
    std::unique_ptr<TStructVal> object = TStructVal::CreateNew(Model.client, 0);
    return Constant(text)->GetSourceValue(*object, Type(idt));
  }

  test::TSampleModel Model;
  // Must stay below Model: its initializer uses the model's declaration, and members are destroyed
  // in reverse order, so the session goes first. Engine and Ctx only borrow from it and come after
  // it for the same reason.
  test::TEngineSession Session{Model.Decl()};
  TDataEngine* const Engine = Session.Engine.get();
  TSessionContext* const Ctx = Session.Ctx.get();
};

TEST_F(SourceFuncsTest, TheStarIsTheMomentOnlyForDatesAndTimes) {
  // Outside a transaction: today.
  const TPackedDate today = DateTimeToPackedDate(plat::Now());
  std::unique_ptr<TCustomVal> date = Value("*", 11);
  EXPECT_TRUE(AsPackedDate(AtomOf(date.get())) == today);
  // Inside a transaction: the transaction's moment.
  Ctx->Transaction = TTransaction::CreateNew(1, plat::EncodeDateTime(2020, 2, 29, 13, 45, 10, 0));
  // The fixed moment, 29 February 2020 at 13:45:10, differs from the clock, so an answer taken
  // from the current time would fail here.
  date = Value("*", 11);
  EXPECT_TRUE(AsPackedDate(AtomOf(date.get())) == EncodePackedDate(2020, 2, 29));
  // The same star now gives the other half of the moment: the target type decides whether its date
  // or its time is used.
  std::unique_ptr<TCustomVal> time = Value("*", 12);
  const TTimeRec rec = GetTimeRec(AtomOf(time.get()));
  EXPECT_EQ(13, rec.Hour);
  EXPECT_EQ(45, rec.Minute);
  // Any other kind reads the text itself.
  EXPECT_TEXT_EQ("*", TCustomVal::GetText(Value("*", 10).get()));
}

TEST_F(SourceFuncsTest, TheOtherTextForms) {
  const std::string first = TCustomVal::GetText(Value("*uid", 10).get());
  const std::string second = TCustomVal::GetText(Value("*uid", 10).get());
  // 38 characters fit an identifier in braces: 32 digits, 4 hyphens and 2 braces. The second call
  // must give a different one, so the text is made anew for each value.
  EXPECT_EQ(38u, first.size());
  EXPECT_EQ('{', first.front());
  EXPECT_NE(first, second);
  // The class name form ignores case and surrounding blanks.
  EXPECT_TEXT_EQ("Клиент", TCustomVal::GetText(Value("  *GetClassName ", 10).get()));
  // The constant is written with a point, while the number's own text form shows a comma.
  EXPECT_TEXT_EQ("12,5", TCustomVal::GetText(Value("12.5", 15).get()));
  // An empty constant follows the number's own rule for an empty text.
  auto number = std::make_unique<TAtomFloat>();
  std::string expected;
  try {
    // The expected result is asked of TAtomFloat instead of being written down. If this call
    // raises, the catch block requires the constant to raise too; otherwise both texts must agree.
    number->SetText("");
    expected = TCustomVal::GetText(TAtomVal::CreateAtom(std::move(number), nullptr).get());
    EXPECT_TEXT_EQ(expected, TCustomVal::GetText(Value("", 15).get()));
  } catch (const plat::Exception&) {
    EXPECT_THROW(Value("", 15), plat::Exception);
  }
  // Text that is no number raises; it does not turn into zero or an unset value.
  EXPECT_THROW(Value("не число", 15), plat::Exception);
}

TEST_F(SourceFuncsTest, TheConstantHasOneStringParameter) {
  std::unique_ptr<TAtomConstSourceFunc> constant = Constant("x");
  EXPECT_EQ(1, constant->GetParamCount());
  EXPECT_TEXT_EQ("значение", constant->GetParamCaption(1));
  EXPECT_TEXT_EQ("x", constant->GetText());
  // The caption, the value and the creation of a value each check the number for themselves, and
  // both 0 and 2 are outside the single parameter.
  EXPECT_THROW_MSG(constant->GetParamCaption(2), EKRException, "CASE OUT OF RANGE: index");
  EXPECT_THROW_MSG(constant->GetParam(0), EKRException, "CASE OUT OF RANGE: index");
  EXPECT_THROW_MSG(constant->CreateParamValue(2), EKRException, "CASE OUT OF RANGE: index");
  // A new one holds an empty text.
  auto fresh = FuncManager().CreateByClassName(fmkSource, "TAtomConstSourceFunc");
  // The slot holds a value object with an empty text, not null, so its text can be read before
  // anything is set.
  ASSERT_NE(nullptr, fresh->GetParam(1));
  EXPECT_TEXT_EQ("", fresh->GetParam(1)->GetText());
  EXPECT_TEXT_EQ("Константное значение", fresh->Decl->Caption);
}

TEST_F(SourceFuncsTest, UserAndSuperObjectAndTheSourcesWithoutValue) {
  Ctx->User = 17;
  std::unique_ptr<TStructVal> object = TStructVal::CreateNew(Model.client, 0);
  // Made directly, without the manager. It needs neither a parameter nor a target type, since the
  // address comes from the session's current user, 17 here.
  TSourceFunc_CurrentUserAddr user;
  std::unique_ptr<TCustomVal> current = user.GetSourceValue(*object, nullptr);
  // Only a view into the value that current owns; the pointer is used again below for the value in
  // top.
  auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(current.get()));
  ASSERT_NE(nullptr, addr);
  EXPECT_EQ(17u, addr->GetObjectID());
  TSourceFunc_SuperObjectAddr super;
  std::unique_ptr<TCustomVal> top = super.GetSourceValue(*object, nullptr);
  addr = dynamic_cast<TAtomDataAddr*>(AtomOf(top.get()));
  ASSERT_NE(nullptr, addr);
  EXPECT_EQ(kSuperObjectId, addr->GetObjectID());
  // The value carries the superclass as its type although null was passed as the target type, so
  // the source chooses the type itself.
  EXPECT_EQ(Model.Decl().Types->SuperclassType(), dynamic_cast<TAtomVal&>(*top).Type);

  TAttrIDASourceFunc ida;
  EXPECT_TRUE(ida.IsHidden());
  // Hidden, and without a value of its own: asking for one ends in the same abstract call error as
  // the bare TSourceFunc below.
  EXPECT_THROW_MSG(ida.GetSourceValue(*object, nullptr), EKRException,
                   "вызов абстрактной функции");
  TSourceFunc generic;
  EXPECT_THROW_MSG(generic.GetSourceValue(*object, nullptr), EKRException,
                   "вызов абстрактной функции");
}

}  // namespace
}  // namespace kr
