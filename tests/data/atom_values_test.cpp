/*
 * Checks the atomic values: text, number, logic and external bytes. They share one interface for
 * copying, comparing, clearing and conversion to and from text, and each tells an unset value from
 * one set to something empty. Operations between different kinds raise instead of converting, and
 * a failed operation leaves the value as it was.
 */
#include "data/atom_values.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

TEST(AtomValue, RawDataOfTextAndExternalValues) {
  auto text = TAtomString::CreateStr("байты");
  // Five letters take five bytes because the text is in a single-byte code page; in UTF-8 the same
  // word would take ten.
  ASSERT_EQ(5u, text->GetDataSize());
  EXPECT_EQ(0, std::memcmp(text->GetData(), "байты", 5));
  // A text that is set but empty has no data pointer, so null data alone does not mean unset.
  EXPECT_EQ(nullptr, TAtomString::CreateStr("")->GetData());

  // An external value of the same bytes is another kind: equal only to its own kind.
  TAtomExternal a, b;
  a.SetBuffer("байты", 5);
  b.SetData("байты", 5);
  EXPECT_TRUE(a.IsEqual(b));
  // Comparing different kinds is an error, not merely unequal, even when the bytes match.
  EXPECT_THROW(a.IsEqual(*text), EKRException);
  std::unique_ptr<TAtomValue> copy = TAtomValue::Copy(&a);
  EXPECT_EQ(&TAtomExternal::ClassInfo(), &copy->ClassType());
  EXPECT_TRUE(copy->IsEqual(a));
  copy->Clear();
  EXPECT_TRUE(copy->IsUnset());
  EXPECT_EQ(nullptr, copy->GetData());
}

TEST(AtomValue, NewValuesAreUnset) {
  for (TClass c : {&TAtomString::ClassInfo(), &TAtomFloat::ClassInfo(), &TAtomLogic::ClassInfo()}) {
    std::unique_ptr<TAtomValue> value = TAtomValue::Create(c);
    EXPECT_EQ(&value->ClassType(), c);
    EXPECT_TRUE(value->IsUnset());
    EXPECT_EQ(value->GetText(), "");
  }
}

TEST(AtomValue, SetAndEmptyAreDifferent) {
  auto text = TAtomString::CreateStr("");
  EXPECT_FALSE(text->IsUnset());
  EXPECT_TRUE(text->IsEmpty());
  auto zero = TAtomFloat::CreateNum(0);
  EXPECT_FALSE(zero->IsUnset());
  EXPECT_TRUE(zero->IsEmpty());
  zero->Clear();
  EXPECT_TRUE(zero->IsUnset());
}

TEST(AtomValue, AssignCopiesValueAndStateOfTheSameKindOnly) {
  auto target = TAtomFloat::CreateNum(7);
  TAtomFloat unset;
  // The unset state is copied too, so the earlier 7 is gone rather than kept.
  target->Assign(unset);
  EXPECT_TRUE(target->IsUnset());
  target->Assign(*TAtomFloat::CreateNum(1.5));
  EXPECT_EQ(target->GetText(), "1,5");

  EXPECT_THROW_MSG(target->Assign(*TAtomString::CreateStr("1")), EKRException,
                   "Ошибка атомарных типов: TAtomFloat и TAtomString");
  // The kinds are checked before anything is changed, so 1.5 survives the refused assignment.
  EXPECT_EQ(target->GetText(), "1,5");

  std::unique_ptr<TAtomValue> copy = TAtomValue::Copy(target.get());
  EXPECT_TRUE(copy->IsEqual(*target));
  // Null copies to null, so owners of optional values need no check of their own.
  EXPECT_EQ(TAtomValue::Copy(nullptr), nullptr);
}

TEST(AtomValue, NumberText) {
  TAtomFloat value;
  // Both the point and the comma are accepted as input, but the text given back has a comma.
  value.SetText("12.5");
  EXPECT_EQ(value.GetText(), "12,5");
  value.SetText("-3,25");
  EXPECT_EQ(value.GetText(), "-3,25");
  EXPECT_THROW(value.SetText("abc"), Exception);
  // The failed conversion kept the previous number.
  EXPECT_EQ(value.GetText(), "-3,25");
  // Numbers closer than 1e-10 are equal.
  EXPECT_TRUE(TAtomFloat::CreateNum(0.1 + 0.2)->IsEqual(*TAtomFloat::CreateNum(0.3)));
}

TEST(AtomValue, LogicText) {
  // Spaces around the word and its letter case do not matter. Whatever form was read, the text
  // given back is true or false.
  struct {
    const char* Text;
    bool Value;
  } const cases[] = {{"true", true}, {" TRUE ", true}, {"y", true},   {"да", true},
                     {"false", false}, {"N", false},   {"нет", false}};
  for (const auto& c : cases) {
    TAtomLogic value;
    value.SetText(c.Text);
    EXPECT_EQ(value.GetValue(), c.Value) << c.Text;
    EXPECT_EQ(value.GetText(), c.Value ? "true" : "false");
  }
  TAtomLogic value;
  // The message quotes the input as it was compared, trimmed and in lower case: " Maybe" appears
  // as maybe.
  EXPECT_THROW_MSG(value.SetText(" Maybe"), EKRException,
                   "Не удалось загрузить значение [TAtomLogic] из строки: maybe / дополнительная "
                   "информация: Константа логики не распознана");
  EXPECT_TRUE(value.IsUnset());
}

}  // namespace
}  // namespace kr
