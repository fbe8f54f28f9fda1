/*
 * Checks functionals made by a manager: their parameter slots, cloning, declaration keys, declared
 * inputs, and whether a functional applies to an attribute. Several cases start from MakeCalc,
 * which gives a fresh TTestCalcFunc with a string parameter 1 and a number parameter 2, both
 * unset. Its Decl points at the manager's own entry at position 2, and the comparisons of
 * functionals rest on that position. FuncApplicability adds a small metadata model and steers the
 * class's own test through the static TTestCalcFunc::Accepts, which therefore has to be reset
 * around each case.
 */
#include "functionals/core/func_ex.h"

#include <gtest/gtest.h>

#include "foundation/base/errors.h"
#include "functionals/core/func_kinds.h"
#include "metadata/model/decl_attr.h"
#include "metadata/decl_test_support.h"
#include "metadata/model/decl_type.h"
#include "support/text_print.h"
#include "test_funcs.h"

namespace kr {
namespace {

using test::TestFuncManager;
using test::TTestCalcFunc;

// Each call gives a separate object that the caller owns, so a test may change its values without
// affecting another functional of the same declaration.
std::unique_ptr<TFuncEx> MakeCalc() { return TestFuncManager().CreateFunctional(fmkIncoming, 2); }

TEST(FuncEx, NewFunctionalHoldsEmptyValuesOfItsParameters) {
  std::unique_ptr<TFuncEx> f = MakeCalc();
  ASSERT_EQ(f->GetParamCount(), 2);
  ASSERT_NE(f->GetParam(1), nullptr);
  ASSERT_NE(f->GetParam(2), nullptr);
  // Comparing the addresses of the class records demands the exact class; a descendant of
  // TAtomString would not pass.
  EXPECT_EQ(&f->GetParam(1)->ClassType(), &TAtomString::ClassInfo());
  EXPECT_EQ(&f->GetParam(2)->ClassType(), &TAtomFloat::ClassInfo());
  EXPECT_TRUE(f->GetParam(1)->IsUnset());
  EXPECT_TRUE(f->GetParam(2)->IsUnset());
  EXPECT_EQ(f->Decl, TestFuncManager().InFuncDecls().GetDecl(2));
  // Parameters are numbered from 1, so with two of them both 3 and 0 lie outside, and the call
  // raises instead of answering null.
  EXPECT_THROW_MSG(f->GetParam(3), EKRException, "CASE OUT OF RANGE: Param");
  EXPECT_THROW_MSG(f->GetParam(0), EKRException, "CASE OUT OF RANGE: Param");
}

TEST(FuncEx, BaseAnswers) {
  std::unique_ptr<TFuncEx> f = TestFuncManager().CreateFunctional(fmkIncoming, 1);
  EXPECT_EQ(f->GetParamCount(), 0);
  // The functional has no parameters, yet the domain text and CanSetParam still answer for number
  // 1: these defaults do not check the number. Only creating a value raises, because the base has
  // no value class to offer.
  EXPECT_TEXT_EQ("Разработчик не утрудился написанием ОДЗ", f->GetParamDomainText(1));
  EXPECT_TRUE(f->CanSetParam(1, nullptr));
  EXPECT_THROW_MSG(f->CreateParamValue(1), EKRException, "вызов абстрактной функции");
  EXPECT_EQ(f->GetUsageFlags(), 0u);
  EXPECT_FALSE(f->IsHidden());
  EXPECT_FALSE(f->IsPlaceholder());
}

TEST(FuncEx, ParametersWithoutValueClassFailAtConstruction) {
  // The manager itself is built without an error. The failure comes when functional 2 is created,
  // since construction asks the class for a value for each of its parameters.
  const TFuncManager manager({&TIncomingFunc::ClassInfo(), &test::TNoValueFunc::ClassInfo()}, {},
                             {});
  EXPECT_THROW_MSG(manager.CreateFunctional(fmkIncoming, 2), EKRException,
                   "вызов абстрактной функции");
}

TEST(FuncEx, SetParamValue) {
  std::unique_ptr<TFuncEx> f = MakeCalc();
  // Remembered to tell a copy of the content from a replacement of the object: a pointer taken
  // earlier must still be the slot's value after a set.
  TAtomValue* held = f->GetParam(1);

  // A held value takes the offered one's content; the object stays the same.
  f->SetParamValue(1, TAtomString::CreateStr("Иванов"));
  EXPECT_EQ(f->GetParam(1), held);
  EXPECT_TEXT_EQ("Иванов", f->GetParam(1)->GetText());

  // Refused, and a value of another kind: the held value is unchanged and the offered one freed
  // (the leak checker sees it otherwise).
  EXPECT_THROW_MSG(f->SetParamValue(1, TAtomString::CreateStr("запрещено")), EKRException,
                   "значение не может быть установлено свойтсву");
  // The number is not converted to the text "5"; a slot accepts only its own kind of value.
  EXPECT_THROW_MSG(f->SetParamValue(1, TAtomFloat::CreateNum(5)), EKRException,
                   "Ошибка атомарных типов: TAtomString и TAtomFloat");
  EXPECT_TEXT_EQ("Иванов", f->GetParam(1)->GetText());

  // An empty slot takes the offered value itself.
  f->SetParam(2, nullptr);
  auto number = TAtomFloat::CreateNum(2.5);
  // Taken before the move, which leaves the unique_ptr null.
  TAtomValue* offered = number.get();
  f->SetParamValue(2, std::move(number));
  EXPECT_EQ(f->GetParam(2), offered);
  // The text form has a decimal comma, whatever the literal in the code looks like.
  EXPECT_EQ(f->GetParam(2)->GetText(), "2,5");
}

TEST(FuncEx, CloneCopiesDeclarationAndValues) {
  std::unique_ptr<TFuncEx> f = MakeCalc();
  f->SetParamValue(1, TAtomString::CreateStr("Петров"));
  f->SetParamValue(2, TAtomFloat::CreateNum(12));

  std::unique_ptr<TFunctional> copy = CloneFunctional(f.get());
  // CloneFunctional returns the base class, so the cast is needed to reach the parameters; copy
  // remains the owner.
  auto* clone = dynamic_cast<TFuncEx*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(&clone->ClassType(), &TTestCalcFunc::ClassInfo());
  EXPECT_EQ(clone->Decl, f->Decl);
  EXPECT_TRUE(TFuncEx::SameFunctional(clone, f.get()));
  // Different addresses with equal content: each functional must own its values, or a change in
  // one would show in the other.
  EXPECT_NE(clone->GetParam(1), f->GetParam(1));
  EXPECT_TRUE(clone->GetParam(1)->IsEqual(*f->GetParam(1)));
  EXPECT_TRUE(clone->GetParam(2)->IsEqual(*f->GetParam(2)));

  // The copies are independent.
  clone->GetParam(1)->SetText("Сидоров");
  EXPECT_TEXT_EQ("Петров", f->GetParam(1)->GetText());

  // An unset parameter stays unset in the clone.
  f->GetParam(2)->Clear();
  // This assignment destroys the first clone, so the pointer named clone must not be used from
  // here on.
  copy = CloneFunctional(f.get());
  EXPECT_TRUE(dynamic_cast<TFuncEx&>(*copy).GetParam(2)->IsUnset());
}

TEST(FuncEx, CloneOfPlaceholderKeepsItsStoredBinding) {
  // Metadata alterations work on clones of the bindings; a clone that forgot the stored name
  // would replace the binding by the generic functional on the next save.
  std::unique_ptr<TFuncEx> f = TestFuncManager().CreateGenericFunctional("TInFunc_Old", 0);
  // The empty text between two filled ones shows that blank entries keep their place in the copied
  // list.
  f->KeptParams = {"1", "", "два"};
  std::unique_ptr<TFunctional> copy = CloneFunctional(f.get());
  auto& clone = dynamic_cast<TFuncEx&>(*copy);
  EXPECT_EQ(clone.KeptClassName, "TInFunc_Old");
  EXPECT_EQ(clone.KeptParams, f->KeptParams);
  EXPECT_EQ(clone.Decl, f->Decl);
}

TEST(FuncEx, CopyFromAnotherFunctionalFamilyRaises) {
  // A functional too, but outside the TFuncEx family, so it has no parameters or declaration to
  // take over.
  struct TForeign : TFunctionalClass<TForeign> {};
  TForeign foreign;
  std::unique_ptr<TFuncEx> f = MakeCalc();
  EXPECT_THROW(f->CopyFrom(foreign), Exception);
}

TEST(FuncEx, DeclarationKeys) {
  std::unique_ptr<TFuncEx> a = MakeCalc();
  std::unique_ptr<TFuncEx> b = MakeCalc();
  std::unique_ptr<TFuncEx> generic = TestFuncManager().CreateFunctional(fmkIncoming, 1);
  // The key is the position in the manager's list. As positions start at 1, 0 is free to mean no
  // functional.
  EXPECT_EQ(TFuncEx::FunctionalDeclKey(a.get()), 2);
  EXPECT_EQ(TFuncEx::FunctionalDeclKey(nullptr), 0);

  // Null matches only null. Two objects with the same declaration count as the same (a and b, both
  // key 2), while generic has key 1 and differs.
  struct {
    const TFunctional* A;
    const TFunctional* B;
    bool Same;
  } const same[] = {{nullptr, nullptr, true},
                    {nullptr, a.get(), false},
                    {a.get(), nullptr, false},
                    {a.get(), b.get(), true},
                    {a.get(), generic.get(), false}};
  for (const auto& c : same) EXPECT_EQ(TFuncEx::SameFunctional(c.A, c.B), c.Same);

  EXPECT_TRUE(TFuncEx::FunctionalHasDeclKey(0, nullptr));
  EXPECT_FALSE(TFuncEx::FunctionalHasDeclKey(2, nullptr));
  EXPECT_FALSE(TFuncEx::FunctionalHasDeclKey(0, a.get()));
  EXPECT_TRUE(TFuncEx::FunctionalHasDeclKey(2, a.get()));
  EXPECT_FALSE(TFuncEx::FunctionalHasDeclKey(1, a.get()));
}

TEST(FuncEx, InputsOfTheDeclaration) {
  const auto* decl = dynamic_cast<const TInFuncDecl*>(TestFuncManager().InFuncDecls().GetDecl(2));
  ASSERT_NE(decl, nullptr);
  EXPECT_TEXT_EQ("Тестовый", decl->Caption);
  EXPECT_EQ(decl->FuncClass, &TTestCalcFunc::ClassInfo());
  // These are the declared inputs, not the value parameters: there is one input here, although
  // GetParamCount answers 2 for the same functional.
  ASSERT_EQ(decl->Params->Count(), 1);
  const TInParam* input = decl->Params->GetParam(1);
  EXPECT_EQ(input->Index, 1);
  EXPECT_TEXT_EQ("Вход", input->Caption);
  EXPECT_EQ(input->ReverseAllowed, 1);
  EXPECT_EQ(input->SeveralSources + input->ChainOption3 + input->ActiveLink, 0);

  TInParamList list;
  int index = 0;
  AddParam(list, "A", "", true, false);
  // AddParam numbers the entries in order of adding and also hands the number out through the last
  // argument, here 2. The two booleans set SeveralSources and ListParam in that order, which is
  // why "A" has the first and "B" the second.
  TInParam* second = AddParam(list, "B", "подсказка", false, true, &index);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(second->Index, 2);
  EXPECT_EQ(second->ListParam, 1);
  EXPECT_EQ(list.GetParam(1)->SeveralSources, 1);
  EXPECT_THROW(list.GetParam(3), Exception);
}

// In these cases a flag set is accepted when each of its bits is also in Shapes. 172 is
// 128+32+8+4, so it takes 128|32|8 but refuses 128|16|8 for the missing 16; 168 is 128+32+8 and
// refuses a set with 4.
TEST(FuncEx, ShapeFlags) {
  struct {
    std::uint8_t Shapes;
    std::uint8_t Flags;
    bool Accepts;
  } const cases[] = {{172, 128 | 32 | 8, true}, {172, 128 | 16 | 8, false}, {156, 128 | 16 | 4, true},
                     {104, 128 | 32 | 8, false},    {104, 64 | 32 | 8, true},    {252, 252, true},
                     {168, 128 | 32 | 4, false}};
  for (const auto& c : cases) {
    // The casts make the message print numbers; an 8-bit value would be streamed as a character.
    EXPECT_EQ(ShapesAccept(c.Shapes, c.Flags), c.Accepts) << int(c.Shapes) << " " << int(c.Flags);
  }
}

class FuncApplicability : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to run first: the lookups of types 15 and 10 below need the plain types in place. The
    // price type is built on type 15, which makes priced a descendant of the number type, while
    // named has type 10 directly.
    test::AddPlainTypes(decl, 31);
    TType* owner = test::AddType(decl, "Товар");
    TType* price = test::AddType(decl, "Цена", tkAtomic, decl.TypeByIDT(15));
    priced = test::AddBaseAttr(*owner, "Цена", price);
    named = test::AddBaseAttr(*owner, "Название", decl.TypeByIDT(10));
    TTestCalcFunc::Accepts = false;
  }
  // The switch is static and would leak into later tests; TearDown runs even when an assertion
  // ended the test early.
  void TearDown() override { TTestCalcFunc::Accepts = false; }

  TDeclaration decl;
  // Both attributes belong to decl and live as long as it does.
  TAttr* priced = nullptr;
  TAttr* named = nullptr;
};

TEST_F(FuncApplicability, FixedTypeDecidesBeforeTheClassTest) {
  const auto* d = dynamic_cast<const TInFuncDecl*>(TestFuncManager().InFuncDecls().GetDecl(2));
  ASSERT_NE(d, nullptr);
  // A descendant of the fixed type (number) applies although the class's own test refuses.
  EXPECT_TRUE(d->IsApplicable(TFuncPnt(nullptr, priced, 2, 0)));
  // Outside the fixed type the class's own test answers.
  EXPECT_FALSE(d->IsApplicable(TFuncPnt(nullptr, named, 2, 0)));
  // Only the switch changes between the two calls, which proves that the refusal above came from
  // the class's own test.
  TTestCalcFunc::Accepts = true;
  EXPECT_TRUE(d->IsApplicable(TFuncPnt(nullptr, named, 2, 0)));
}

}  // namespace
}  // namespace kr
