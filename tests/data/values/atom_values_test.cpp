/*
 * Exercises the atom value kinds (text, number, logic, index, enumerations, external bytes)
 * through their public calls. A value starts unset, takes its content from text, a number or raw
 * bytes, and is then compared, copied, rounded or cleared. Static functions of TAtomValue pick the
 * kind at run time from a class reference or from the object. The thread through the tests is that
 * unset, empty and holding a value are different states, and that a refused change leaves the old
 * state in place.
 */
#include "data/values/atom_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "storage/base/packed_dates.h"
#include "support/text_print.h"

namespace kr {
namespace {

TEST(AtomValue, RawDataOfTextAndExternalValues) {
  // The size of 5 holds only if each Cyrillic letter takes one byte, so the source literals must
  // be compiled in a single-byte encoding. In UTF-8 the same word has 10 bytes and the size check
  // would fail.
  auto text = TAtomString::CreateStr("байты");
  ASSERT_EQ(5u, text->GetDataSize());
  EXPECT_EQ(0, std::memcmp(text->GetData(), "байты", 5));
  EXPECT_EQ(nullptr, TAtomString::CreateStr("")->GetData());

  // An external value of the same bytes is another kind: equal only to its own kind.
  TAtomExternal a, b;
  a.SetBuffer("байты", 5);
  b.SetData("байты", 5);
  EXPECT_TRUE(a.IsEqual(b));
  // Another kind gives an exception here, not false. Code that may meet mixed kinds has to compare
  // the classes first; CheckSameClass with false as its last argument answers without throwing.
  EXPECT_THROW(a.IsEqual(*text), EKRException);
  // Copy works from a base pointer yet keeps the run-time class. Class infos are compared by
  // address, so there must be one object per class.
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
    // The text of an unset value is the same as that of a set empty string, so text alone cannot
    // tell the two apart.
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
  // Assigning an unset value is a real assignment: the 7 is dropped and the target becomes unset,
  // it does not keep its old number.
  target->Assign(unset);
  EXPECT_TRUE(target->IsUnset());
  target->Assign(*TAtomFloat::CreateNum(1.5));
  EXPECT_EQ(target->GetText(), "1,5");

  // The kinds are compared before anything is written, so the 1,5 survives the refusal. The
  // message names the target's class first, then the source's.
  EXPECT_THROW_MSG(target->Assign(*TAtomString::CreateStr("1")), EKRException,
                   "Ошибка атомарных типов: TAtomFloat и TAtomString");
  EXPECT_EQ(target->GetText(), "1,5");

  std::unique_ptr<TAtomValue> copy = TAtomValue::Copy(target.get());
  EXPECT_TRUE(copy->IsEqual(*target));
  EXPECT_EQ(TAtomValue::Copy(nullptr), nullptr);
}

TEST(AtomValue, NumberText) {
  TAtomFloat value;
  // Dot and comma are both read as the decimal separator, while the text that comes back has the
  // comma: 12.5 goes in and 12,5 comes out.
  value.SetText("12.5");
  EXPECT_EQ(value.GetText(), "12,5");
  value.SetText("-3,25");
  EXPECT_EQ(value.GetText(), "-3,25");
  EXPECT_THROW(value.SetText("abc"), Exception);
  EXPECT_EQ(value.GetText(), "-3,25");
  // Numbers closer than 1e-10 are equal.
  EXPECT_TRUE(TAtomFloat::CreateNum(0.1 + 0.2)->IsEqual(*TAtomFloat::CreateNum(0.3)));
}

TEST(AtomValue, LogicText) {
  struct {
    const char* Text;
    bool Value;
  } const cases[] = {{"true", true},   {" TRUE ", true}, {"y", true},   {"да", true},
                     {"false", false}, {"N", false},     {"нет", false}};
  // Each case gets a new value. With a shared one, a text that changed nothing could pass on the
  // result of the case before it.
  for (const auto& c : cases) {
    TAtomLogic value;
    value.SetText(c.Text);
    EXPECT_EQ(value.GetValue(), c.Value) << c.Text;
    EXPECT_EQ(value.GetText(), c.Value ? "true" : "false");
  }
  TAtomLogic value;
  // The message quotes the text as it was looked up, without the leading blank and in lower case,
  // not as the caller passed it.
  EXPECT_THROW_MSG(value.SetText(" Maybe"), EKRException,
                   "Не удалось загрузить значение [TAtomLogic] из строки: maybe / дополнительная "
                   "информация: Константа логики не распознана");
  EXPECT_TRUE(value.IsUnset());
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// --- base operations ------------------------------------------------------------------------

TEST(AtomBase, CompareWithNilAndOperationCodes) {
  auto one = TAtomFloat::CreateNum(1);
  auto two = TAtomFloat::CreateNum(2);
  TAtomFloat unset;
  // Compare answers 0 for less, 1 for equal and 2 for greater. Null equals null and sorts before
  // everything tried here, even before an unset value.
  EXPECT_EQ(1, TAtomValue::Compare(nullptr, nullptr));
  EXPECT_EQ(2, TAtomValue::Compare(&unset, nullptr));
  EXPECT_EQ(0, TAtomValue::Compare(nullptr, &unset));
  EXPECT_EQ(0, TAtomValue::Compare(one.get(), two.get()));
  EXPECT_EQ(2, TAtomValue::Compare(two.get(), one.get()));
  struct {
    std::uint8_t Op;
    bool Less, Equal, Greater;  // the answer for 1 op 2, 2 op 2, 2 op 1
  } const cases[] = {
      {coEqual, false, true, false}, {coNotEqual, true, false, true},
      {coMore, false, false, true},  {coMoreEqual, false, true, true},
      {coLess, true, false, false},  {coLessEqual, true, true, false},
  };
  // The three pairs produce 0, 1 and 2 from Compare, so each operation is tried on every possible
  // outcome. coMoreEqual, for example, must give false, true, true.
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Op));
    EXPECT_EQ(c.Less, TAtomValue::CompareOp(one.get(), c.Op, two.get()));
    EXPECT_EQ(c.Equal, TAtomValue::CompareOp(two.get(), c.Op, two.get()));
    EXPECT_EQ(c.Greater, TAtomValue::CompareOp(two.get(), c.Op, one.get()));
  }
  // doAdd is an operation code but no comparison, so CompareOp throws instead of quietly answering
  // false.
  EXPECT_THROW_MSG(TAtomValue::CompareOp(one.get(), doAdd, two.get()), EKRException,
                   "case Operation of: out of range");
  EXPECT_THROW_MSG(TAtomValue::Compare(one.get(), TAtomString::CreateStr("1").get()), EKRException,
                   "Ошибка атомарных типов: TAtomFloat и TAtomString");
  // A null on one side passes the class check even with the last argument true, which agrees with
  // Compare accepting nulls above.
  EXPECT_TRUE(TAtomValue::CheckSameClass(one.get(), nullptr, true));
  EXPECT_FALSE(TAtomValue::CheckSameClass(one.get(), TAtomString::CreateStr("").get(), false));
}

TEST(AtomBase, UnsetStateRawDataAndDebugText) {
  // Two unset values of a kind with raw equality are equal; an unset string equals a set empty one.
  TAtomExternal a, b;
  EXPECT_TRUE(a.IsEqual(b));
  TAtomString unsetText;
  // Equality of strings looks at the text and not at the state, so a caller that needs the
  // difference has to ask IsUnset as well.
  EXPECT_TRUE(unsetText.IsEqual(*TAtomString::CreateStr("")));
  EXPECT_TEXT_EQ("TAtomExternal: NIL", TAtomValue::GetDebugText(&a));
  EXPECT_TEXT_EQ("nil", TAtomValue::GetDebugText(nullptr));
  EXPECT_TEXT_EQ("12,5", TAtomValue::GetDebugText(TAtomFloat::CreateNum(12.5).get(), true));

  // Assign from an unset value leaves the target unset although the kind's setter marks it set.
  auto target = TAtomString::CreateStr("было");
  target->Assign(unsetText);
  EXPECT_TRUE(target->IsUnset());

  // A pointer with size 0 is no data.
  auto text = TAtomString::CreateStr("x");
  // The size decides, not the pointer. The old text x is dropped too, so this call acts like
  // Clear.
  text->SetData("abc", 0);
  EXPECT_TRUE(text->IsUnset());
  EXPECT_TRUE(TAtomValue::IsEmptyOrDefault(text.get()));
  EXPECT_TRUE(TAtomValue::IsEmptyOrDefault(nullptr));
  // Null is passed only if the constant were unset, and null would make the answer true. The line
  // therefore demands both that AtomFalse is set and that false does not count as empty or
  // default.
  EXPECT_FALSE(TAtomValue::IsEmptyOrDefault(AtomFalse().IsUnset() ? nullptr : &AtomFalse()));

  EXPECT_THROW_MSG(text->DoSetEventRec(TEventRec{}), EKRException,
                   "Значение не может принять значение-событие");
  EXPECT_THROW_MSG(TAtomValue::RaiseValueLoadError(&TAtomFloat::ClassInfo(), "x", ""), EKRException,
                   "Не удалось загрузить значение [TAtomFloat] из строки: x");
}

TEST(AtomBase, ExternalBytesOrder) {
  // Sizes are compared first: 2 bytes against 3 gives less. With equal sizes and different bytes
  // neither value is the smaller, so this is no usable sort order; for such values only equal or
  // not equal means anything.
  TAtomExternal a, b, longer;
  a.SetBuffer("ab", 2);
  b.SetBuffer("ba", 2);
  longer.SetBuffer("abc", 3);
  EXPECT_EQ(2, TAtomValue::Compare(&a, &b));  // equal sizes, different bytes: greater both ways
  EXPECT_EQ(2, TAtomValue::Compare(&b, &a));
  EXPECT_EQ(0, TAtomValue::Compare(&a, &longer));
  EXPECT_EQ(2, TAtomValue::Compare(&longer, &a));
  EXPECT_EQ(1, TAtomValue::Compare(&a, &a));
  EXPECT_TEXT_EQ("External Val", a.GetText());
  // The text of this kind is a fixed label and not its bytes, so it cannot be read back. SetText
  // refuses and the two bytes stay.
  EXPECT_THROW_MSG(a.SetText("x"), EKRException, "Empty");
  EXPECT_EQ(2u, a.GetSize());
}

// --- enumerations ---------------------------------------------------------------------------

TEST(AtomEnum, LogicTextAndOrder) {
  // Blanks around the word are cut and Latin letters match in either case, but Cyrillic ones are
  // not lowered: "нет" is known and "Нет" is not. YES fails as a word, not because of its
  // capitals, since TRUE is accepted.
  struct {
    const char* Text;
    int Value;  // -1: not recognised
  } const cases[] = {{"  YES ", -1}, {" Y ", 1}, {"Нет", -1}, {"нет", 0},
                     {"да", 1},      {"n", 0},   {"", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TAtomLogic value;
    // IsValidText and SetText must agree on each text, so that a caller can ask first and then set
    // without an exception.
    EXPECT_EQ(c.Value >= 0, value.IsValidText(c.Text));
    if (c.Value < 0) {
      EXPECT_THROW(value.SetText(c.Text), EKRException);
      EXPECT_TRUE(value.IsUnset());
    } else {
      value.SetText(c.Text);
      EXPECT_EQ(c.Value == 1, value.GetValue());
    }
  }
  EXPECT_EQ(0, TAtomValue::Compare(&AtomFalse(), &AtomTrue()));
  EXPECT_EQ(2, TAtomValue::Compare(&AtomTrue(), &AtomFalse()));
  EXPECT_FALSE(AtomFalse().IsEmpty());  // a logic value is never empty
  EXPECT_EQ(1, AtomFalse().GetOrdinal());
  EXPECT_EQ(2, AtomTrue().GetOrdinal());
  auto value = TAtomLogic::CreateBool(true);
  value->SetOrdinal(5);  // any other number changes nothing
  EXPECT_TRUE(value->GetValue());
  // 1.9 gives false: the number is cut to ordinal 1. Rounding would have led to ordinal 2, which
  // is true.
  value->DoSetFloat(1.9);
  EXPECT_FALSE(value->GetValue());

  // Next over the logic kind: false, true, end.
  const TEnumAtom* member = nullptr;
  // Next takes the member by reference. Null starts the walk, each true answer has moved it one
  // member on, and false ends it.
  std::vector<std::string> seen;
  while (TEnumAtom::Next(&TAtomLogic::ClassInfo(), member)) seen.push_back(member->GetText());
  EXPECT_EQ((std::vector<std::string>{"false", "true"}), seen);
}

TEST(AtomEnum, OperationText) {
  // An unknown text does not throw here, it stores code 255. Latin words match in either case,
  // Cyrillic ones only in lower case (РАВНО fails), and blanks are not cut, so " +" is unknown.
  struct {
    const char* Text;
    int Code;
  } const cases[] = {
      {"=", 0},          {"РАВНО", 255},     {"равно", 0},    {"ADD", 1},     {"-", 2},
      {"*", 3},          {"div", 4},         {"и", 5},        {"|", 6},       {"не", 7},
      {"Is Equal", 8},   {"?<>", 9},         {"Больше", 255}, {"больше", 10}, {">=", 11},
      {"меньше", 12},    {"less equal", 13}, {"inside", 14},  {"coLess", 12}, {"COLESS", 12},
      {"doTransfer", 0}, {" +", 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TAtomOperation value;
    value.SetText(c.Text);
    EXPECT_EQ(c.Code, value.GetCode());
  }
  EXPECT_TEXT_EQ("coEqual", TAtomOperation(coEqual).GetText());
  EXPECT_TEXT_EQ("255", TAtomOperation(255).GetText());
  EXPECT_EQ(128, TAtomOperation(255).GetOrdinal());  // (code and 127) + 1
}

TEST(AtomEnum, MembersAndNames) {
  // The 223 characters starting at code 33 end at 255, so the walk leaves out the blank and the
  // control codes, though a TAtomChar can still hold code 0 as shown further down.
  struct {
    TClass Class;
    int Count;
    int FirstCode;
  } const cases[] = {
      {&TAtomLogic::ClassInfo(), 2, 0},        {&TAtomChar::ClassInfo(), 223, 33},
      {&TAtomOperation::ClassInfo(), 15, 0},   {&TAtomDayOfWeek::ClassInfo(), 7, 0},
      {&TAtomMonthOfYear::ClassInfo(), 12, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Class->ClassName());
    const TEnumAtom* first = TEnumAtom::First(c.Class);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(c.Count, first->GetValues().GetCount());
    EXPECT_EQ(c.FirstCode, first->GetCode());
    // The walk counts the members independently of GetCount; the two numbers would differ if Next
    // stopped early or ran past the table.
    int n = 0;
    for (const TEnumAtom* m = nullptr; TEnumAtom::Next(c.Class, m);) ++n;
    EXPECT_EQ(c.Count, n);
    EXPECT_EQ(1, TAtomValue::KeySizeOf(c.Class));
  }
  TAtomDayOfWeek day;
  // Codes start at 0 with Monday and ordinals are one higher, so Sunday is 6 and 7. Names match
  // with their capital letter only, and a refused name keeps the day that was set.
  day.SetText("Воскресенье");
  EXPECT_EQ(6, day.GetCode());
  EXPECT_EQ(7, day.GetOrdinal());
  EXPECT_THROW_MSG(day.SetText("воскресенье"), EKRException, "Неизвестный день недели");
  EXPECT_EQ(6, day.GetCode());
  TAtomMonthOfYear month(2);
  EXPECT_TEXT_EQ("Март", month.GetText());
  EXPECT_THROW_MSG(month.SetText("Мартобрь"), EKRException, "Неизвестный месяц");
  TAtomChar ch;
  ch.SetText("");
  EXPECT_EQ(0, ch.GetCode());
  EXPECT_TRUE(ch.IsEmpty());
  ch.SetText("Жук");
  EXPECT_TEXT_EQ("Ж", ch.GetText());
  // The cast is needed because plain char may be signed, which would make this letter negative.
  // Code 198 gives ordinal 199.
  EXPECT_EQ(static_cast<std::uint8_t>('\xC6') + 1, ch.GetOrdinal());
}

// --- text, number, index --------------------------------------------------------------------

TEST(AtomScalar, StringCutAndRaw) {
  // For text the exactness is a maximum length. Zero and negative numbers mean no limit and leave
  // the text whole.
  struct {
    const char* Text;
    int N;
    const char* Expected;
  } const cases[] = {{"abcdef", 3, "abc"},
                     {"ab", 3, "ab"},
                     {"abc", 3, "abc"},
                     {"abcdef", 0, "abcdef"},
                     {"abcdef", -1, "abcdef"}};
  for (const auto& c : cases) {
    auto value = TAtomString::CreateStr(c.Text);
    value->ApplyExactness(static_cast<std::int16_t>(c.N));
    EXPECT_EQ(c.Expected, value->GetValue()) << c.Text << " " << c.N;
  }
  auto empty = TAtomString::CreateStr("");
  EXPECT_FALSE(empty->IsUnset());
  EXPECT_EQ(nullptr, empty->GetData());
  auto back =
      TAtomValue::CreateData(&TAtomString::ClassInfo(), empty->GetData(), empty->GetDataSize());
  EXPECT_TRUE(back->IsUnset());  // stored raw, a set empty string reads back unset
  EXPECT_EQ(
      0, TAtomValue::Compare(TAtomString::CreateStr("A").get(), TAtomString::CreateStr("a").get()));
}

TEST(AtomScalar, NumberRoundingEqualityAndTest) {
  // Halves are rounded away from zero: 2.5 becomes 3 and -2.5 becomes -3. A negative digit count
  // rounds to the left of the decimal point, so 15 with -1 becomes 20.
  struct {
    long double Value;
    int N;
    long double Expected;
  } const rounding[] = {{-2.5L, 0, -3},     {2.5L, 0, 3},   {0.25L, 1, 0.3L},      {15, -1, 20},
                        {1.005L, 2, 1.01L}, {-0.5L, 0, -1}, {123.456L, 2, 123.46L}};
  for (const auto& c : rounding) {
    auto value = TAtomFloat::CreateNum(c.Value);
    value->ApplyExactness(static_cast<std::int16_t>(c.N));
    EXPECT_TRUE(TAtomFloat::SameNumber(c.Expected, value->GetValue()))
        << static_cast<double>(c.Value) << " " << c.N << " "
        << static_cast<double>(value->GetValue());
  }
  auto number = TAtomFloat::CreateNum(1);
  EXPECT_THROW_MSG(number->ApplyExactness(28), EKRException,
                   "DecimalRound: Digits must be in -27 to +27 range.");
  EXPECT_THROW_MSG(TAtomFloat::CreateNum(1e300L)->ApplyExactness(2), EKRException,
                   "DecimalRound: Scaled value is too large to round.");
  // A difference of 1e-11 lies inside the tolerance and 1e-7 outside it. Equality with a tolerance
  // is not transitive: a chain of small equal steps can end at an unequal number.
  EXPECT_TRUE(TAtomFloat::CreateNum(1)->IsEqual(*TAtomFloat::CreateNum(1 + 1e-11L)));
  EXPECT_FALSE(TAtomFloat::CreateNum(1)->IsEqual(*TAtomFloat::CreateNum(1 + 1e-7L)));
  EXPECT_TEXT_EQ("100", TAtomFloat::CreateNum(100)->GetText());

  // Only the start of the text is judged, a digit or a minus with a digit after it. "12abc"
  // passes, so a true answer does not promise that the whole text is a number.
  for (const char* text : {"-3", "3,5", "3.5", "12abc"})
    EXPECT_TRUE(TAtomFloat::IsNumberText(text)) << text;
  for (const char* text : {"-", ",5", " 3", "abc", ""})
    EXPECT_FALSE(TAtomFloat::IsNumberText(text)) << text;

  // Raw: exactly 10 bytes.
  auto copy =
      TAtomValue::CreateData(&TAtomFloat::ClassInfo(), number->GetData(), number->GetDataSize());
  EXPECT_TRUE(copy->IsEqual(*number));
  EXPECT_EQ(10u, number->GetDataSize());
  EXPECT_THROW_MSG(copy->SetData("123456789", 9), EKRException,
                   "передан некорректный размер данных");
  EXPECT_EQ(1, TAtomFloat::AsFloat(copy.get()));
  EXPECT_THROW(TAtomFloat::AsFloat(TAtomString::CreateStr("1").get()), Exception);
  EXPECT_TRUE(TAtomFloat::CreateNum(-5)->GetSortText() < TAtomFloat::CreateNum(3)->GetSortText());
}

TEST(AtomScalar, IndexTextAndOrder) {
  TAtomIndex index;
  // The value is an unsigned 32-bit number: -1 wraps to 4294967295 and then compares as greater
  // than 1. One more than that maximum is refused instead of wrapping to 0.
  index.SetText("-1");
  EXPECT_EQ(4294967295u, index.GetValue());
  EXPECT_TEXT_EQ("4294967295", index.GetText());
  TAtomIndex one;
  one.SetValue(1);
  EXPECT_EQ(2, TAtomValue::Compare(&index, &one));
  EXPECT_THROW(index.SetText("x"), Exception);
  EXPECT_THROW(index.SetText("4294967296"), Exception);
  index.SetText("4294967295");  // its own text reads back
  EXPECT_EQ(4294967295u, index.GetValue());
  EXPECT_EQ(4294967295u, index.GetValue());
  index.DoSetFloat(7.9L);
  EXPECT_EQ(7u, index.GetValue());
  // Two raw bytes fill the low end of the number, lowest byte first, and the rest is zero: 1 + 2 *
  // 256 = 513, which is 0x0201.
  auto back = TAtomValue::CreateData(&TAtomIndex::ClassInfo(), "\x01\x02", 2);  // short raw data
  EXPECT_EQ(0x0201u, static_cast<TAtomIndex&>(*back).GetValue());
}

}  // namespace
}  // namespace kr
