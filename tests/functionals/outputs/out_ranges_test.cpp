// The range readers as the functional layer runs them from the registry: length and bounds with
// their reverses, intersection, union and difference with the parameter ranges, ranges made,
// moved and changed, and what a write through each reader does to the stored range.
#include "functionals/outputs/out_ranges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/values/atom_dates.h"
#include "functionals/func_engine_fixture.h"
#include "metadata/model/decl_attr.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Registry positions of the readers.
enum : int {
  // Readers are reached by these numbers alone: in Read, in Reverse through CreateFunctional, and
  // in the engine calls. If the registry order shifts, a number silently picks another reader, and
  // TheDeclarationsOfTheReaders, which ties each number to its caption, shows which one moved.
  kLen = 31,
  kFirstOfRange = 32,
  kSecondOfRange = 33,
  kIntersection = 85,
  kUnion = 86,
  kSubtraction = 87,
  kMake1 = 88,
  kMake2 = 89,
  kMake3 = 90,
  kOffset = 91,
  kChangeV1 = 94,
  kChangeV2 = 95,
  kChangeLen = 96,
  kChangeAddLen = 97,
};

using test::Shown;

// Runs each range reader in one of two ways. Read by position hands a reader a value built from
// text and needs no engine. ReadThrough and WriteThrough go through the data engine to a stored
// document, so StartEngine must come first. Reverse stores nothing but still passes the document
// on, so it needs StartEngine too. The inherited Read(doc, attr) stays visible and shows what is
// stored.
class OutRangesTest : public test::FuncEngineTest {
 protected:
  using test::FuncEngineTest::Read;

  // The exactness argument sets the unit in which lengths are counted and shifts are made. Date
  // attributes of type 11 count days with 3 and months with 2, and numbers of type 15 count
  // hundredths with 2 and whole numbers with 0. Changing one of these numbers changes the expected
  // lengths throughout the tests.
  OutRangesTest() {
    Days = Attr("Дни", 11, 3, PhysInterval);
    Months = Attr("Месяцы", 11, 2, PhysInterval);
    Cents = Attr("Сотые", 15, 2, PhysInterval);
    Whole = Attr("Целые", 15, 0, PhysInterval);
    Minutes = Attr("Минуты", 12, 5, PhysInterval);
    Hours = Attr("Часы", 13, 4, PhysInterval);
    // Serves the refusal case only: bounds of this type can be stored in a range, but no length
    // can be computed between them.
    Flags = Attr("Флаги", 4, 0, PhysInterval);
    Day = Attr("День", 11, 3, PhysSingle);
    Month = Attr("Месяц", 11, 2, PhysSingle);
    Clock = Attr("Время", 12, 6, PhysSingle);
    Amount = Attr("Сумма", 15, 2, PhysSingle);
    // The attributes are created before the model is closed. Finish is left to the tests that need
    // an engine or the declaration's types, so tests that only use Read by position run without
    // it.
    Model.Close();
  }
  // The order of arguments differs from CreateAttr: there the exactness comes fourth, and the type
  // number moves to the very end, after the physical kind.
  TAttr* Attr(const char* name, std::int32_t idt, std::int16_t exactness, std::uint8_t physic) {
    return Model.mc->CreateAttr(Model.doc->IDT, name, 0, exactness, {}, 0, 0, 0, "", physic, idt);
  }
  // A range of the attribute's bound kind read from "low..high"; "" leaves it unset.
  static std::unique_ptr<TAtomRange> Range(TAttr* attr, const char* text) {
    // The attribute decides the kind of bounds, so the same text style yields dates for Days and
    // numbers for Whole. The range must be made for the attribute it is later read or stored with.
    std::unique_ptr<TAtomRange> range = CreateAttrRange(*attr);
    if (*text) range->SetText(text);
    return range;
  }
  // An atom of the single attribute's kind read from the text.
  static std::unique_ptr<TAtomValue> Atom(TAttr* attr, const char* text) {
    // The atom is made as a simple value from the attribute's type. Bounds written into Days are
    // therefore built from Day, the single date attribute.
    std::unique_ptr<TAtomValue> atom = CreateAtomForAttr(attr->ValueType(), vcSimple, nullptr, 0);
    if (*text) atom->SetText(text);
    return atom;
  }
  // A value of the attribute: a range for an interval attribute, else a single atom.
  static std::unique_ptr<TCustomVal> Val(TAttr* attr, const char* text) {
    // An empty text still gives a value object, one that wraps an unset range or atom. That is a
    // different input from an absent source, which is a null pointer.
    if (attr->IsInterval()) return WrapAtomVal(attr->ValueType(), Range(attr, text), vcInterval);
    return WrapAtomVal(attr->ValueType(), Atom(attr, text), vcSimple);
  }
  // What the reader at the position gives for the source of the attribute (nil: absent) with the
  // near and far parameters (nil: not given).
  std::string Read(int position, TAttr* attr, std::unique_ptr<TCustomVal> source,
                   TAtomValue* nearParam = nullptr, TAtomValue* farParam = nullptr) {
    // The record takes over the source but only borrows the two parameters. The caller keeps them
    // alive during the call and may pass the same atom again, as the loops over several positions
    // do.
    TOutCalcRecord record;
    record.Attr = attr;
    record.Source = std::move(source);
    record.P1 = nearParam;
    record.P4 = farParam;
    return ReadOut(position, record);
  }
  // The same for the source read from a text (nullptr: absent).
  std::string Read(int position, TAttr* attr, const char* source, TAtomValue* nearParam = nullptr,
                   TAtomValue* farParam = nullptr) {
    // A bare nullptr as the source selects this overload, because converting it to a pointer ranks
    // above constructing a unique_ptr. It is then passed on as an absent source, while "" becomes
    // a present value with nothing set.
    return Read(position, attr, source ? Val(attr, source) : nullptr, nearParam, farParam);
  }
  // The source value the reverse at the position makes from the written value, with the source
  // holding current (nil: nothing) before.
  std::string Reverse(int position, TAttr* source, std::unique_ptr<TCustomVal> current,
                      std::unique_ptr<TCustomVal> written) {
    // A new functional is created for each call, so nothing a reader might remember carries over
    // between checks. Doc is dereferenced here, hence the need for StartEngine beforehand.
    std::unique_ptr<TFuncEx> functional = FuncManager().CreateFunctional(fmkOutgoing, position);
    return ReverseOut(dynamic_cast<TOutgoingFunc&>(*functional), *Doc, *source, std::move(current),
                      std::move(written));
  }
  // The atom is wrapped without a type, which is enough for a length: the reverse takes its unit
  // from the source attribute.
  static std::unique_ptr<TCustomVal> Number(long double x) {
    return TAtomVal::CreateAtom(TAtomFloat::CreateNum(x), nullptr);
  }
  // The order matters: the model has to be finished before the engine starts on it, and New can
  // create the document only once the engine runs. Doc keeps the address of that document and does
  // not own it.
  void StartEngine() {
    Model.Finish();
    Start(Model);
    Doc = &New();
  }
  // Through the data engine: the reader's value of the document's attribute, and a write of
  // the atom through the reader.
  std::string ReadThrough(int position, TAttr* attr) {
    // Both parameters are null, so this suits readers that need none, such as the length and the
    // bounds. The test of the writes has its own lambda for readers with parameter ranges.
    std::unique_ptr<TCustomVal> value =
        Engine->ReadOutValue(*Doc, attr->IDA, nullptr, nullptr, position, 0);
    return Shown(value.get());
  }
  void WriteThrough(int position, TAttr* attr, const TAtomValue& atom) {
    Engine->SetAttrValue(*Doc, *attr, nullptr, position, nullptr, 0, &atom, 0);
  }

  // Days to Flags hold ranges and Day to Amount hold single values. Val relies on this difference
  // when it chooses what to build from a text.
  test::TFuncModel Model;
  TAttr* Days = nullptr;
  TAttr* Months = nullptr;
  TAttr* Cents = nullptr;
  TAttr* Whole = nullptr;
  TAttr* Minutes = nullptr;
  TAttr* Hours = nullptr;
  TAttr* Flags = nullptr;
  TAttr* Day = nullptr;
  TAttr* Month = nullptr;
  TAttr* Clock = nullptr;
  TAttr* Amount = nullptr;
  // Null until StartEngine has run.
  TStructVal* Doc = nullptr;
};

// A length is the second bound minus the first, not a count of the days covered, so 1 to 31
// January gives 30. For months the remainder counts as a fraction: from 01.05 to 01.06 is one
// month, and the 15 days left are half of June's 30, hence 1,5. In hundredths, 1,5..2 gives 0,5 *
// 100 = 50.
TEST_F(OutRangesTest, TheLengthCountsInTheReadAttributesUnits) {
  struct {
    const char* Name;
    TAttr* Attr;
    const char* Source;
    const char* Length;
  } const cases[] = {
      {"days of January", Days, "01.01.2024..31.01.2024", "30"},
      {"whole months", Months, "01.02.2024..01.05.2024", "3"},
      {"a month and a half", Months, "01.05.2024..16.06.2024", "1,5"},
      {"hundredths", Cents, "1,5..2", "50"},
      {"whole numbers", Whole, "1..10", "9"},
      {"reversed", Whole, "10..1", "-9"},
      {"equal bounds hold no value", Whole, "5..5", "unset"},
      {"minutes", Minutes, "10:00:00..11:30:00", "90"},
      {"hours across midnight", Hours, "01.01.2024 10:00:00..02.01.2024 12:00:00", "26"},
      {"unset range", Days, "", "nil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TEXT_EQ(c.Length, Read(kLen, c.Attr, c.Source));
  }
  // Absent and unset sources both read as nil, whereas equal bounds read as unset. Code that
  // relies on the length must tell these two answers apart, and neither of them is a 0.
  EXPECT_TEXT_EQ("nil", Read(kLen, Days, nullptr));
  // Bounds of a kind without calendar or number arithmetic.
  EXPECT_THROW_MSG(Read(kLen, Flags, "false..true"), EKRException, "Не реализовано");
}

// A bound comes back as a single value in the range's own type and exactness, not as a range.
TEST_F(OutRangesTest, TheBoundsAreValuesOfTheRangesType) {
  EXPECT_TEXT_EQ("01.01.2024", Read(kFirstOfRange, Days, "01.01.2024..31.01.2024"));
  EXPECT_TEXT_EQ("31.01.2024", Read(kSecondOfRange, Days, "01.01.2024..31.01.2024"));
  EXPECT_TEXT_EQ("1,5", Read(kFirstOfRange, Cents, "1,5..2"));
  for (int position : {kFirstOfRange, kSecondOfRange}) {
    EXPECT_TEXT_EQ("nil", Read(position, Days, nullptr));
    EXPECT_TEXT_EQ("nil", Read(position, Days, ""));
  }
}

TEST_F(OutRangesTest, IntersectionUnionAndDifferenceWithTheParameterRanges) {
  const auto range = [&](const char* text) { return Range(Whole, text); };
  // A reversed or unset parameter counts as empty. It empties an intersection, but leaves the
  // source of a union as it was, and a reversed one does the same for a difference.
  struct {
    const char* Name;
    int Position;
    const char* Source;
    const char* Near;  // nullptr: not given
    const char* Far;
    const char* Result;
  } const cases[] = {
      {"overlap", kIntersection, "1..10", "5..20", nullptr, "5..10"},
      {"touching", kIntersection, "1..10", "10..20", nullptr, "10..10"},
      {"apart", kIntersection, "1..10", "11..20", nullptr, "unset"},
      {"unset parameter", kIntersection, "1..10", "", nullptr, "unset"},
      {"reversed parameter", kIntersection, "1..10", "20..5", nullptr, "unset"},
      {"three ranges", kIntersection, "1..10", "5..20", "8..30", "8..10"},
      {"far alone", kIntersection, "1..10", nullptr, "8..30", "8..10"},
      {"once empty stays empty", kIntersection, "1..10", "11..20", "-5..5", "unset"},
      {"empty source as it is", kIntersection, "0..0", "5..20", nullptr, "0..0"},
      {"no parameters", kIntersection, "1..10", nullptr, nullptr, "1..10"},
      {"gap covered", kUnion, "1..5", "8..10", nullptr, "1..10"},
      {"unset parameter", kUnion, "1..5", "", nullptr, "1..5"},
      {"reversed parameter", kUnion, "1..5", "9..8", nullptr, "1..5"},
      {"both sides", kUnion, "3..5", "1..4", "4..9", "1..9"},
      {"inside", kSubtraction, "1..10", "3..5", nullptr, "1..3"},
      {"over the start", kSubtraction, "1..10", "-5..5", nullptr, "5..10"},
      {"covering", kSubtraction, "1..10", "0..20", nullptr, "unset"},
      {"one bound shared and beyond", kSubtraction, "1..10", "1..12", nullptr, "1..10"},
      {"equal", kSubtraction, "1..10", "1..10", nullptr, "1..10"},
      {"reversed parameter", kSubtraction, "1..10", "5..3", nullptr, "1..10"},
      {"two subtrahends", kSubtraction, "1..10", "8..12", "-1..2", "2..8"},
  };
  for (const auto& c : cases) {
    // The position is part of the trace because names such as "unset parameter" occur for more
    // than one reader.
    SCOPED_TRACE(std::to_string(c.Position) + " " + c.Name);
    // A null text leaves the parameter out, while "" passes an unset range, and the intersection
    // tells them apart: 1..10 stays 1..10 with no parameter but becomes unset with an unset one.
    std::unique_ptr<TAtomRange> nearRange = c.Near ? range(c.Near) : nullptr;
    std::unique_ptr<TAtomRange> farRange = c.Far ? range(c.Far) : nullptr;
    EXPECT_TEXT_EQ(c.Result, Read(c.Position, Whole, c.Source, nearRange.get(), farRange.get()));
  }
  // An absent or unset source gives no result.
  std::unique_ptr<TAtomRange> some = range("1..2");
  // The source decides whether there is a result at all: even a union does not fall back to its
  // parameter when the source is missing.
  for (int position : {kIntersection, kUnion, kSubtraction}) {
    SCOPED_TRACE(position);
    EXPECT_TEXT_EQ("nil", Read(position, Whole, nullptr, some.get()));
    EXPECT_TEXT_EQ("nil", Read(position, Whole, "", some.get()));
  }
  // A parameter that is no range is refused.
  std::unique_ptr<TAtomFloat> number = TAtomFloat::CreateNum(3);
  // The message names the class received first and the class required second.
  EXPECT_THROW_MSG(Read(kUnion, Whole, "1..5", number.get()), EKRException,
                   "Ошибка атомарных типов: TAtomFloat и TAtomRange");
}

// In kMake1 and kMake2 the source is the first bound, in kMake3 the second, so kMake3 subtracts:
// 10.03 less 9 days is 01.03. A month and a half from 01.03 goes to 01.04 and then half of April's
// 30 days on, to 16.04. kChangeLen measures from the first bound (01.03 + 4 = 05.03),
// kChangeAddLen from the second (10.03 + 4 = 14.03).
TEST_F(OutRangesTest, RangesMadeMovedAndChanged) {
  std::unique_ptr<TAtomValue> tenth = Atom(Day, "10.03.2024");
  std::unique_ptr<TAtomValue> twentieth = Atom(Day, "20.03.2024");
  const auto number = [](long double x) { return TAtomFloat::CreateNum(x); };
  struct {
    const char* Name;
    int Position;
    TAttr* Attr;
    const char* Source;
    // Each row owns its parameter: a bound for kMake1, kChangeV1 and kChangeV2, a number of units
    // for the other positions. A missing bound gives nil, but a missing length counts as 0, so
    // kMake2 then returns a range with equal bounds.
    std::unique_ptr<TAtomValue> Far;
    const char* Result;
  } cases[] = {
      {"two values", kMake1, Day, "01.03.2024", Atom(Day, "10.03.2024"),
       "01.03.2024..10.03.2024"},
      {"no second value", kMake1, Day, "01.03.2024", nullptr, "nil"},
      {"value and days", kMake2, Day, "01.03.2024", number(9), "01.03.2024..10.03.2024"},
      {"a month and a half", kMake2, Month, "01.03.2024", number(1.5L), "01.03.2024..16.04.2024"},
      {"no length", kMake2, Day, "01.03.2024", nullptr, "01.03.2024..01.03.2024"},
      {"hundredths", kMake2, Amount, "1", number(25), "1..1,25"},
      {"back from the second", kMake3, Day, "10.03.2024", number(9), "01.03.2024..10.03.2024"},
      {"months back", kMake3, Month, "01.03.2024", number(2), "01.01.2024..01.03.2024"},
      {"moved", kOffset, Days, "01.03.2024..10.03.2024", number(2), "03.03.2024..12.03.2024"},
      {"moved back by months", kOffset, Months, "01.03.2024..01.04.2024", number(-1),
       "01.02.2024..01.03.2024"},
      {"first replaced", kChangeV1, Days, "01.03.2024..20.03.2024",
       Atom(Day, "10.03.2024"), "10.03.2024..20.03.2024"},
      {"no first value", kChangeV1, Days, "01.03.2024..20.03.2024", nullptr, "nil"},
      {"second replaced", kChangeV2, Days, "01.03.2024..10.03.2024",
       Atom(Day, "20.03.2024"), "01.03.2024..20.03.2024"},
      {"length replaced", kChangeLen, Days, "01.03.2024..10.03.2024", number(4),
       "01.03.2024..05.03.2024"},
      {"length widened", kChangeAddLen, Days, "01.03.2024..10.03.2024", number(4),
       "01.03.2024..14.03.2024"},
      {"length narrowed", kChangeAddLen, Cents, "1..2", number(-50), "1..1,5"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The near parameter stays null, since these readers declare a far one only.
    EXPECT_TEXT_EQ(c.Result, Read(c.Position, c.Attr, c.Source, nullptr, c.Far.get()));
  }
  // No source, no result.
  for (int position : {kMake1, kMake2, kMake3, kOffset, kChangeV1, kChangeV2, kChangeLen,
                       kChangeAddLen}) {
    SCOPED_TRACE(position);
    // The same date is passed even to readers that expect a number. The result is still nil, so a
    // missing source settles the matter whatever the parameter is.
    EXPECT_TEXT_EQ("nil", Read(position, Days, nullptr, nullptr, tenth.get()));
  }
  // Times and events have no bound shift: a length cannot be laid on them.
  std::unique_ptr<TAtomFloat> one = number(1);
  EXPECT_THROW_MSG(Read(kMake2, Clock, "10:00:00", nullptr, one.get()), EKRException,
                   "TAtomTime - работа с данным типом не реализована.");
  // The refusal concerns shifting a bound inside these readers. The length of an Hours range can
  // still be measured, and can be written through kLen, as the next test does.
  EXPECT_THROW_MSG(Read(kChangeLen, Hours, "01.01.2024 10:00:00..01.01.2024 11:00:00", nullptr,
                        one.get()),
                   EKRException, "TAtomEvent - работа с данным типом не реализована.");
  // Bounds of another kind than the range's are refused.
  EXPECT_THROW(Read(kChangeV2, Whole, "1..2", nullptr, twentieth.get()), EKRException);
}

// A length or bound written through the reader changes the stored range so that reading it
// again gives what was written.
TEST_F(OutRangesTest, WritesThroughTheReadersComeBackOnTheNextRead) {
  StartEngine();
  // This stores the range directly, without a reader, as the starting point for the writes that
  // follow.
  SetAtom(*Doc, Days, Range(Days, "01.03.2024..05.03.2024").get());
  EXPECT_TEXT_EQ("4", ReadThrough(kLen, Days));
  // Writing a length keeps the first bound and moves the second: 01.03 plus 10 days is 11.03.
  WriteThrough(kLen, Days, *TAtomFloat::CreateNum(10));
  EXPECT_TEXT_EQ("01.03.2024..11.03.2024", Read(*Doc, Days));
  EXPECT_TEXT_EQ("10", ReadThrough(kLen, Days));

  // The rows depend on their order and on the length written above. The first keeps the 11.03 that
  // write left as the second bound, and the second row keeps the 02.03 stored by the first.
  const struct {
    int Position;
    const char* Written;
    const char* Stored;
  } bounds[] = {{kFirstOfRange, "02.03.2024", "02.03.2024..11.03.2024"},
                {kSecondOfRange, "20.03.2024", "02.03.2024..20.03.2024"}};
  for (const auto& b : bounds) {
    SCOPED_TRACE(b.Position);
    WriteThrough(b.Position, Days, *Atom(Day, b.Written));
    EXPECT_TEXT_EQ(b.Stored, Read(*Doc, Days));
    EXPECT_TEXT_EQ(b.Written, ReadThrough(b.Position, Days));
  }

  // Hundredths: the length is written in hundredths.
  SetAtom(*Doc, Cents, Range(Cents, "1..2").get());
  // The second bound becomes 1 + 25 / 100 = 1,25.
  WriteThrough(kLen, Cents, *TAtomFloat::CreateNum(25));
  EXPECT_TEXT_EQ("1..1,25", Read(*Doc, Cents));
  EXPECT_TEXT_EQ("25", ReadThrough(kLen, Cents));
  // Writing no length is writing 0: the bounds meet, and the length reads as no value again.
  Engine->SetAttrValue(*Doc, *Cents, nullptr, kLen, nullptr, 0, nullptr, 0);
  EXPECT_TEXT_EQ("1..1", Read(*Doc, Cents));
  EXPECT_TEXT_EQ("unset", ReadThrough(kLen, Cents));

  // The parameter ranges of the intersection, union and difference come with the read.
  SetAtom(*Doc, Whole, Range(Whole, "1..10").get());
  std::unique_ptr<TAtomRange> second = Range(Whole, "5..20");
  std::unique_ptr<TAtomRange> third = Range(Whole, "8..30");
  // ReadOutValue takes the far parameter before the near one, so the lambda swaps them to keep the
  // near-first order used elsewhere in this class.
  const auto readWith = [&](int position, TAtomRange* nearParam, TAtomRange* farParam) {
    return Shown(Engine->ReadOutValue(*Doc, Whole->IDA, farParam, nearParam, position, 0).get());
  };
  // Near and far are applied in turn to the stored 1..10: the intersection goes through 5..10 to
  // 8..10, the union through 1..20 to 1..30.
  EXPECT_TEXT_EQ("8..10", readWith(kIntersection, second.get(), third.get()));
  EXPECT_TEXT_EQ("1..30", readWith(kUnion, second.get(), third.get()));
  EXPECT_TEXT_EQ("1..5", readWith(kSubtraction, second.get(), nullptr));
  EXPECT_TEXT_EQ("1..10", readWith(kSubtraction, nullptr, nullptr));

  // Minutes and hours go back through the time and event shifts.
  SetAtom(*Doc, Minutes, Range(Minutes, "10:00:00..10:30:00").get());
  WriteThrough(kLen, Minutes, *TAtomFloat::CreateNum(90));
  EXPECT_TEXT_EQ("90", ReadThrough(kLen, Minutes));
  SetAtom(*Doc, Hours, Range(Hours, "01.01.2024 10:00:00..01.01.2024 11:00:00").get());
  // Counted from 10:00, 26 hours carry the second bound past midnight into the next day, so the
  // date has to move along with the time.
  WriteThrough(kLen, Hours, *TAtomFloat::CreateNum(26));
  EXPECT_TEXT_EQ("26", ReadThrough(kLen, Hours));
}

// A length needs an existing bound to be measured from, so without one there is nothing to change.
// A bound stands on its own and gives a range open at the other end, whose text has nothing on
// that side of the dots.
TEST_F(OutRangesTest, ALengthOrBoundWrittenWithoutARange) {
  StartEngine();
  // No range to lengthen: nothing is made.
  EXPECT_TEXT_EQ("nil", Reverse(kLen, Days, nullptr, Number(3)));
  EXPECT_TEXT_EQ("unset", Reverse(kLen, Days, Val(Days, ""), Number(3)));
  // A bound starts a range.
  EXPECT_TEXT_EQ("02.03.2024..", Reverse(kFirstOfRange, Days, nullptr, Val(Day, "02.03.2024")));
  EXPECT_TEXT_EQ("..02.03.2024", Reverse(kSecondOfRange, Days, nullptr, Val(Day, "02.03.2024")));
  // Writing no bound clears it.
  EXPECT_TEXT_EQ("..05.03.2024",
                 Reverse(kFirstOfRange, Days, Val(Days, "01.03.2024..05.03.2024"), nullptr));
}

// The members that make, move or change a range define no reverse: a write through them fails
// with the abstract call and leaves the stored range as it was.
TEST_F(OutRangesTest, AWriteThroughAMemberWithoutAReverseFails) {
  StartEngine();
  // The range is stored once and checked after each failed write, so a reader that changed it
  // before throwing is caught at its own position.
  SetAtom(*Doc, Days, Range(Days, "01.03.2024..05.03.2024").get());
  for (int position : {kMake1, kMake2, kMake3, kOffset, kChangeV1, kChangeV2, kChangeLen,
                       kChangeAddLen, kIntersection, kUnion, kSubtraction}) {
    SCOPED_TRACE(position);
    EXPECT_THROW_MSG(WriteThrough(position, Days, *Range(Days, "01.04.2024..05.04.2024")),
                     EKRException, "вызов абстрактной функции");
    EXPECT_TEXT_EQ("01.03.2024..05.03.2024", Read(*Doc, Days));
  }
}

// Checks the registered declarations first, then what the functionals report when bound to an
// attribute. ReverseAllowed is only what a declaration states: kMake1 carries 1 here, yet a write
// through it throws in the test above.
TEST_F(OutRangesTest, TheDeclarationsOfTheReaders) {
  const TFuncManager& manager = FuncManager();
  const auto decl = [&](int position) {
    return dynamic_cast<const TOutFuncDecl*>(manager.OutFuncDecls().GetDecl(position));
  };
  // A parameter's caption is compared only where its mode is not 0, so the empty captions in the
  // other rows have no effect.
  struct {
    int Position;
    const char* Caption;
    const char* Hint;  // nullptr: the caption
    int Shapes, Reverse, NearMode;
    const char* NearCaption;
    int FarMode;
    const char* FarCaption;
  } const cases[] = {
      {kLen, "Длина интервала.", "Вычисляется в заданной точности значения.", 164, 1, 0, "", 0,
       ""},
      {kFirstOfRange, "Первое значение интервала", nullptr, 164, 1, 0, "", 0, ""},
      {kSecondOfRange, "Второе значение интервала", nullptr, 164, 1, 0, "", 0, ""},
      {kIntersection, "Пересечение интервалов", nullptr, 172, 0, 1, "Второй интервал", 1,
       "Третий интервал"},
      {kUnion, "Объединение интервалов", nullptr, 172, 0, 1, "Второй интервал", 1,
       "Третий интервал"},
      {kSubtraction, "Вычетание интервалов", "Из источника вычетаются интервалы-параметры", 172,
       0, 1, "Второй интервал", 1, "Третий интервал"},
      {kMake1, "Сборка интервала из Значения1 и Значения2", nullptr, 168, 1, 0, "", 2,
       "Значение2"},
      {kMake2, "Сборка интервала из Значения1 и длины",
       "Длина интервала прибавляется в единицах точности результата. Если результат в месяцах, "
       "то и прибавится заданное количество месяцев.",
       168, 1, 0, "", 2, "Длина"},
      {kMake3, "Сборка интервала из Значения2 и длины",
       "Длина интервала отнимается в единицах точности результата. Если результат в месяцах, то "
       "и прибавится заданное количество месяцев.",
       168, 1, 0, "", 2, "Длина"},
      {kOffset, "Смещение интервала.", "На заданное количество единиц точности", 164, 1, 0, "",
       2, "Смещение в единицах целевой точности."},
      {kChangeV1, "Замена ПЕРВОГО значения в интервале.", nullptr, 164, 1, 0, "", 2,
       "Новое ПЕРВОЕ значение"},
      {kChangeV2, "Замена ВТОРОГО значения в интервале.", nullptr, 164, 1, 0, "", 2,
       "Новое ВТОРОЕ значение "},
      {kChangeLen, "Замена значения длины в интервале.", nullptr, 164, 1, 0, "", 2,
       "Новое значение длины"},
      {kChangeAddLen, "Изменить длину интервала на дельту.",
       "Изменение производится в единицах точности целевого значения.", 164, 1, 0, "", 2,
       "Дельта длины"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Position);
    const TOutFuncDecl* d = decl(c.Position);
    // Stops the test here, because the pointer is dereferenced below. It is null also when the
    // declaration is of a class other than TOutFuncDecl.
    ASSERT_NE(nullptr, d);
    EXPECT_TEXT_EQ(c.Caption, d->Caption);
    EXPECT_TEXT_EQ(c.Hint ? c.Hint : c.Caption, d->Hint);
    EXPECT_TEXT_EQ(c.Caption, d->ShortCaption);
    EXPECT_EQ(2, d->SourceType);
    EXPECT_EQ(c.Shapes, d->Shapes);
    EXPECT_EQ(c.Reverse, d->ReverseAllowed);
    EXPECT_EQ(c.NearMode, d->NearParamMode);
    if (c.NearMode) {
      EXPECT_TEXT_EQ(c.NearCaption, d->NearParamCaption);
    }
    EXPECT_EQ(c.FarMode, d->FarParamMode);
    if (c.FarMode) {
      EXPECT_TEXT_EQ(c.FarCaption, d->FarParamCaption);
    }
    // One sum stands for five settings that are expected to be 0 for every reader in the table. A
    // failure shows the total, not which of them changed.
    EXPECT_EQ(0, d->IterativeMemory + d->ListTransport + d->WholeValue + d->KeyedResult +
                     d->NearParam2Mode);
  }
  // The abstract bases are not registered.
  for (const char* name : {"TOutFunc_RangeValCustom", "TOutFunc_AllRangesCustom",
                           "TOutFunc_RangesMakeCustom", "TOutFunc_RangesChangeCustom"})
    EXPECT_EQ(0, manager.IndexOfClassName(name, fmkOutgoing)) << name;

  // Result and parameter information at a binding point.
  Model.Finish();
  TDeclaration& d = Model.Decl();
  const auto at = [&](TAttr* attr) { return TFuncPnt(Model.doc, attr, fkCalc, 0); };
  // Owns the functionals that the lambda below hands out as raw pointers, so they live until the
  // test ends. Growth of the vector moves the owners, not the functionals themselves.
  std::vector<std::unique_ptr<TFuncEx>> made;
  const auto out = [&](int position) {
    made.push_back(manager.CreateFunctional(fmkOutgoing, position));
    return dynamic_cast<const TOutgoingFunc*>(made.back().get());
  };
  // The length is numeric whatever the range holds, while a bound keeps the attribute's type.
  // Results that are single values report 168, and results that are ranges, as from kMake1 and
  // kOffset, report 164.
  EXPECT_EQ(d.Types->NumericType(), out(kLen)->GetResultType(at(Days)));
  EXPECT_EQ(168, out(kLen)->GetResultKind(at(Days)));
  EXPECT_EQ(Days->ValueType(), out(kFirstOfRange)->GetResultType(at(Days)));
  EXPECT_EQ(168, out(kSecondOfRange)->GetResultKind(at(Days)));
  EXPECT_EQ(164, out(kMake1)->GetResultKind(at(Day)));
  EXPECT_EQ(164, out(kOffset)->GetResultKind(at(Days)));
  // A replaced bound has the range's own value type but the single shape 168, whereas the ranges
  // given to the intersection and difference have 164. Lengths and offsets are numeric.
  const struct {
    int Position;
    bool Near;
    TType* Type;
    int Shapes;
  } params[] = {{kIntersection, true, Days->ValueType(), 164},
                {kSubtraction, false, Days->ValueType(), 164},
                {kMake1, false, Day->ValueType(), 168},
                {kChangeV2, false, Days->ValueType(), 168},
                {kMake2, false, d.Types->NumericType(), 168},
                {kOffset, false, d.Types->NumericType(), 168},
                {kChangeAddLen, false, d.Types->NumericType(), 168}};
  for (const auto& p : params) {
    SCOPED_TRACE(p.Position);
    TOutParamInfo info;
    // kMake1 builds a range from a single value, so it is bound to the single date attribute and
    // its parameter type follows from that.
    TAttr* attr = p.Position == kMake1 ? Day : Days;
    if (p.Near)
      out(p.Position)->GetNearParamInfo(at(attr), info, false);
    else
      out(p.Position)->GetFarParamInfo(at(attr), info);
    EXPECT_EQ(p.Type, info.Type);
    EXPECT_EQ(p.Shapes, info.Shapes);
  }
  TOutParamInfo info;
  // Asking a reader without a far parameter about one is an error, not an empty answer, so callers
  // check FarParamMode first.
  EXPECT_THROW_MSG(out(kLen)->GetFarParamInfo(at(Days), info), EKRException,
                   "исходящий функционал не требует наличия дальнего параметра");
}

}  // namespace
}  // namespace kr
