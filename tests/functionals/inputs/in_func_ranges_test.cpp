// The range functionals computed on write, through the data engine: intersection, covering
// union and difference of fed ranges, the assembly of a range and its reverse into each of its
// inputs, values tested against ranges, and the list of ranges that refuses overlaps; then their
// declarations as the registry holds them.
#include "functionals/inputs/in_func_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/actions/transact_errors.h"
#include "foundation/text/number_format.h"
#include "functionals/func_engine_fixture.h"
#include "metadata/model/decl_attr.h"
#include "support/text_print.h"
#include "test_funcs.h"

namespace kr {
namespace {

using test::Shown;

// Runs the range functionals inside a small model and compares the texts of what they compute. A
// test first makes its attributes, then closes the model, binds functionals to target attributes,
// links sources to numbered inputs, and then starts the engine; documents come after that. From
// there a Write of a source drives the calculation and Read or ReadSet gives the target's value,
// while RecalcAttr asks for a calculation outright. The declaration test finishes the model
// without starting an engine, and one reverse test calls the functional directly.
class InFuncRangesTest : public test::FuncEngineTest {
 protected:
  // For numbers the exactness is the count of decimals kept, so the tests with 1,5 and 4,5 need 1.
  // For dates a smaller one is coarser: 3 keeps days and 2 keeps months.
  TAttr* Attr(const char* name, std::int32_t idt, std::int16_t exactness, std::uint8_t physic) {
    return Model.mc->CreateAttr(Model.doc->IDT, name, 0, exactness, {}, 0, 0, 0, "", physic, idt);
  }
  // A same-object socket from each source to the input.
  void Feed(std::initializer_list<TAttr*> sources, TAttr* target, int param) {
    for (TAttr* source : sources) Model.Feed(source, target, param);
  }
  void StartEngine() {
    Model.Finish();
    Start(Model);
  }
  // Writes the value read from the text into the attribute ("" writes no value; a range's bound
  // left out of "low..high" stays unset).
  void Write(TStructVal& object, TAttr* attr, std::string_view text) {
    // An empty text hands on a null atom, which is how the tests take a value away again.
    if (text.empty()) return SetAtom(object, attr, nullptr);
    if (!attr->IsInterval()) {
      std::unique_ptr<TAtomValue> atom = CreateAtomForAttr(attr->ValueType(), vcSimple, nullptr, 0);
      atom->SetText(text);
      return SetAtom(object, attr, atom.get());
    }
    // Both bounds start unset, so a bound skipped below is a missing one and not a zero.
    std::unique_ptr<TAtomRange> range = CreateAttrRange(*attr);
    // The text of an interval must contain "..". For "3.." split is 1 and split + 2 equals the
    // size 3, so the high bound is skipped; for "-5..5" split is 2, giving -5 and 5.
    const std::size_t split = text.find("..");
    if (split > 0) range->Low()->SetText(text.substr(0, split));
    if (split + 2 < text.size()) range->High()->SetText(text.substr(split + 2));
    SetAtom(object, attr, range.get());
  }
  // The stored elements of a list attribute, read afresh, separated by blanks.
  std::string ListText(TStructVal& object, TAttr* attr) {
    // A second object made from the same address shows what was stored, not what the first object
    // still holds in memory.
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*object.Addr);
    std::unique_ptr<TCustomVal> value = fresh->ReadAttr(attr->IDA, 0);
    // A value that is missing or not a list leaves the pointer null; the loop then does not run
    // and the text is empty.
    auto* list = dynamic_cast<TListVal*>(value.get());
    std::string text;
    for (int i = 0; list && i < list->Count(); ++i) {
      list->SetPosition(i);
      text += (text.empty() ? "" : " ") + list->CurrentValue()->GetText();
    }
    return text;
  }
  // The input of the attribute's functional that the source feeds, made to carry writes back.
  void Reverses(TAttr* target, TAttr* source) {
    TSocket* socket = nullptr;
    while (target->NextSocket(socket, 0))
      if (socket->IsIn() && socket->GetA == source) socket->SetOption(5, true);
    // Tests call this once the engine runs, so the attribute's cached flag is set by hand along
    // with the socket option.
    target->Cached.Reverse = true;
  }

  test::TFuncModel Model;
};

TEST_F(InFuncRangesTest, IntersectionUnionAndDifferenceOfFedRanges) {
  TAttr* a = Attr("А", 15, 0, PhysInterval);
  TAttr* b = Attr("Б", 15, 0, PhysInterval);
  TAttr* c = Attr("В", 15, 0, PhysInterval);
  TAttr* both = Attr("Пересечение", 15, 0, PhysInterval);
  TAttr* cover = Attr("Объединение", 15, 0, PhysInterval);
  TAttr* rest = Attr("Разность", 15, 0, PhysInterval);
  Model.Close();
  Model.Bind(both, "TInFunc_RangeIntersection");
  Model.Bind(cover, "TInFunc_RangeUnion");
  Model.Bind(rest, "TInFunc_RangeSubtraction");
  // The third range feeds the intersection alone; the union and the difference do not see it.
  Feed({a, b, c}, both, 1);
  Feed({a, b}, cover, 1);
  Feed({a}, rest, 1);
  Feed({b}, rest, 2);
  StartEngine();

  // In the first row the intersection takes the highest low bound and the lowest high bound, 8 and
  // 10, the union of 1..10 and 5..20 is 1..20, and the difference keeps 1..5, the part before the
  // subtrahend. When the subtrahend lies inside, as 3..5 in 1..10, the part after it is dropped
  // and 1..3 stays. When it covers the start, as -5..5 does, 5..10 stays. A union spans gaps: 1..5
  // and 6..9 give 1..9.
  struct {
    const char* Name;
    const char* A;
    const char* B;
    const char* C;
    const char* Both;
    const char* Cover;
    const char* Rest;
  } const cases[] = {
      {"three overlapping", "1..10", "5..20", "8..30", "8..10", "1..20", "1..5"},
      {"apart", "1..5", "6..9", "", "unset", "1..9", "1..5"},
      {"inside", "1..10", "3..5", "", "3..5", "1..10", "1..3"},
      {"touching", "1..5", "5..9", "", "5..5", "1..9", "1..5"},
      {"a reversed range", "5..1", "2..3", "", "unset", "2..3", "unset"},
      {"covering subtrahend", "1..10", "0..20", "", "1..10", "0..20", "unset"},
      {"over the start", "1..10", "-5..5", "", "1..5", "-5..10", "5..10"},
      {"a further range half set", "1..10", "3..", "", "unset", "1..10", "1..3"},
      {"no second range", "1..10", "", "", "1..10", "1..10", "1..10"},
  };
  for (const auto& c0 : cases) {
    SCOPED_TRACE(c0.Name);
    TStructVal& doc = New();
    Write(doc, a, c0.A);
    Write(doc, b, c0.B);
    Write(doc, c, c0.C);
    EXPECT_TEXT_EQ(c0.Both, ReadSet(doc, both));
    EXPECT_TEXT_EQ(c0.Cover, ReadSet(doc, cover));
    EXPECT_TEXT_EQ(c0.Rest, ReadSet(doc, rest));
  }
  // Nothing fed: an empty intersection and union, no difference.
  TStructVal& doc = New();
  // No write has happened in this document, so nothing has started the calculation; it is asked
  // for outright.
  for (TAttr* attr : {both, cover, rest}) Engine->RecalcAttr(doc, *attr, 0);
  EXPECT_TEXT_EQ("unset", ReadSet(doc, both));
  EXPECT_TEXT_EQ("unset", ReadSet(doc, cover));
  EXPECT_TEXT_EQ("unset", ReadSet(doc, rest));
  // A first range that leaves empties the results again.
  Write(doc, a, "1..10");
  Write(doc, b, "2..3");
  EXPECT_TEXT_EQ("2..3", ReadSet(doc, both));
  Write(doc, a, "");
  // The second range alone is 2..3, the same text as its intersection with 1..10. The difference
  // has lost the range to subtract from and becomes unset.
  EXPECT_TEXT_EQ("2..3", ReadSet(doc, both));
  EXPECT_TEXT_EQ("unset", ReadSet(doc, rest));
}

// Dates at month exactness: bounds go to the start of their month, the length and the offset
// count in months, a fraction of a month in the days of the month.
TEST_F(InFuncRangesTest, AssemblyFromBoundsLengthAndOffset) {
  TAttr* first = Attr("Начало", 11, 3, PhysSingle);
  TAttr* second = Attr("Конец", 11, 3, PhysSingle);
  TAttr* base = Attr("База", 11, 3, PhysInterval);
  TAttr* length = Attr("Длина", 15, 1, PhysSingle);
  TAttr* offset = Attr("Сдвиг", 15, 0, PhysSingle);
  TAttr* open = Attr("Без конца", 4, 0, PhysSingle);
  TAttr* period = Attr("Период", 11, 2, PhysInterval);
  Model.Close();
  Model.Bind(period, "TInFunc_RangeAssembly");
  int n = 1;
  // The order of the list gives the input numbers: first value 1, second value 2, base 3, length
  // 4, offset 5 and the switch for an open end 6.
  for (TAttr* source : {first, second, base, length, offset, open}) Feed({source}, period, n++);
  StartEngine();

  TStructVal& doc = New();
  EXPECT_TEXT_EQ("unset", ReadSet(doc, period));
  Write(doc, first, "01.03.2024");
  Write(doc, length, "1");
  EXPECT_TEXT_EQ("01.03.2024..01.04.2024", Read(doc, period));
  // The half month (16 April) is dropped when the attribute keeps the range to the month.
  Write(doc, length, "1,5");
  EXPECT_TEXT_EQ("01.03.2024..01.04.2024", Read(doc, period));
  Write(doc, offset, "2");
  // The offset moves both bounds: 1 March and the end in mid-April go on by 2 months to 1 May and
  // mid-June, which is kept as 1 June.
  EXPECT_TEXT_EQ("01.05.2024..01.06.2024", Read(doc, period));
  // A first value inside its month counts from the month's start.
  Write(doc, first, "15.03.2024");
  EXPECT_TEXT_EQ("01.05.2024..01.06.2024", Read(doc, period));
  // A second value wins over the length.
  Write(doc, second, "20.06.2024");
  // 20 June goes to 1 June and the offset of 2 makes it 1 August; the length of 1,5 written above
  // has no say.
  EXPECT_TEXT_EQ("01.05.2024..01.08.2024", Read(doc, period));

  // A base range alone is taken as it is, brought to months.
  TStructVal& based = New();
  Write(based, base, "10.01.2024..10.02.2024");
  EXPECT_TEXT_EQ("01.01.2024..01.02.2024", Read(based, period));
  // The first value replaces the base's.
  Write(based, first, "01.12.2023");
  EXPECT_TEXT_EQ("01.12.2023..01.02.2024", Read(based, period));

  // A length of 0 closes the range on its first bound, unless nil is allowed: then the second
  // bound stays without a value (stored as the empty date).
  TStructVal& closed = New();
  Write(closed, first, "01.03.2024");
  Write(closed, length, "0");
  EXPECT_TEXT_EQ("01.03.2024..01.03.2024", Read(closed, period));
  TStructVal& openEnded = New();
  Write(openEnded, open, "true");
  Write(openEnded, first, "01.03.2024");
  Write(openEnded, length, "0");
  EXPECT_TEXT_EQ("01.03.2024..01.01.1", Read(openEnded, period));
  Write(openEnded, length, "2");
  EXPECT_TEXT_EQ("01.03.2024..01.05.2024", Read(openEnded, period));
}

// A range written into the assembly goes back into the reversed inputs; the assembly made again
// from them gives the written range.
TEST_F(InFuncRangesTest, AWrittenRangeGoesBackIntoTheAssemblysInputs) {
  TAttr* first = Attr("Н1", 15, 0, PhysSingle);
  TAttr* second = Attr("Н2", 15, 0, PhysSingle);
  TAttr* base = Attr("НИ", 15, 0, PhysInterval);
  TAttr* length = Attr("НД", 15, 0, PhysSingle);
  TAttr* offset = Attr("НС", 15, 0, PhysSingle);
  TAttr* span = Attr("Отрезок", 15, 0, PhysInterval);
  TAttr* days = Attr("Дни", 11, 3, PhysInterval);
  TAttr* start = Attr("С", 11, 3, PhysSingle);
  TAttr* dayLength = Attr("Дней", 15, 0, PhysSingle);
  TAttr* dayOffset = Attr("Сдвиг дней", 15, 0, PhysSingle);
  Model.Close();
  Model.Bind(span, "TInFunc_RangeAssembly");
  Feed({first}, span, 1);
  Feed({second}, span, 2);
  Feed({base}, span, 3);
  Feed({length}, span, 4);
  Feed({offset}, span, 5);
  Model.Bind(days, "TInFunc_RangeAssembly");
  Feed({start}, days, 1);
  Feed({dayLength}, days, 4);
  Feed({dayOffset}, days, 5);
  StartEngine();

  using TInputs = std::vector<std::pair<TAttr*, const char*>>;
  // All rows begin at 10..20: 8 + 2 is 10, and 8 + 10 + 2 or 18 + 2 is 20. Going back, the offset
  // is taken off the bounds, so 20..35 gives a first value of 18 and a second of 33, while the
  // length is 35 - 20 = 15. With the offset reversed, the first value or the base's low bound
  // stays 8 and the offset becomes 13 - 8 = 5.
  struct {
    const char* Name;
    TInputs Before;  // each assembles 10..20
    std::vector<TAttr*> Reversed;
    const char* Written;
    TInputs Inputs;  // after the write
  } const cases[] = {
      {"first value and length", {{first, "8"}, {length, "10"}, {offset, "2"}}, {first, length},
       "20..35", {{first, "18"}, {length, "15"}}},
      {"both values", {{first, "8"}, {second, "18"}, {offset, "2"}}, {first, second}, "20..35",
       {{first, "18"}, {second, "33"}}},
      {"base range", {{base, "8..18"}, {offset, "2"}}, {base}, "20..35", {{base, "18..33"}}},
      {"offset from the first value", {{first, "8"}, {length, "10"}, {offset, "2"}}, {offset},
       "13..23", {{offset, "5"}, {first, "8"}}},
      {"offset from the base", {{base, "8..18"}, {offset, "2"}}, {offset}, "13..23",
       {{offset, "5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // One model serves all rows, so the options set for the last row are cleared before the next
    // ones are set.
    TSocket* socket = nullptr;
    while (span->NextSocket(socket, 0)) socket->SetOption(5, false);
    for (TAttr* source : c.Reversed) Reverses(span, source);
    TStructVal& doc = New();
    for (const auto& [source, value] : c.Before) Write(doc, source, value);
    EXPECT_TEXT_EQ("10..20", Read(doc, span));
    Write(doc, span, c.Written);
    for (const auto& [source, value] : c.Inputs) EXPECT_TEXT_EQ(value, Read(doc, source));
    // The written range is stored already; making it again from the inputs shows that they really
    // lead back to it.
    Engine->RecalcAttr(doc, *span, 0);
    EXPECT_TEXT_EQ(c.Written, Read(doc, span));
  }

  // The offset of dates counts in the attribute's units from the first value.
  Reverses(days, dayOffset);
  TStructVal& doc = New();
  Write(doc, start, "01.03.2024");
  Write(doc, dayLength, "0");
  EXPECT_TEXT_EQ("01.03.2024..01.03.2024", Read(doc, days));
  Write(doc, days, "11.03.2024..11.03.2024");
  // From 1 to 11 March is 10 days, and the attribute keeps days.
  EXPECT_TEXT_EQ("10", Read(doc, dayOffset));
  EXPECT_TEXT_EQ("11.03.2024..11.03.2024", Read(doc, days));
}

// Writing no range gives the inputs no values; an input outside the list is a case error.
TEST_F(InFuncRangesTest, AReverseOfNoRangeAndIntoAnInputOutsideTheList) {
  // Made directly and not through the manager: CalcReverse is given the modification point and the
  // input number in a record.
  TInFunc_RangeAssembly assembly;
  TAttr* span = Attr("Отрезок", 15, 0, PhysInterval);
  Model.Close();
  StartEngine();
  TModify point(*Engine, New(), *span, 0, false);
  auto modifier = std::make_unique<TSingleModifier>();
  // A range with both bounds unset stands for "no range" here. The modifier is moved into the
  // point and must be there before CalcReverse runs.
  modifier->NewVal = WrapAtomVal(span->ValueType(), CreateAttrRange(*span), vcInterval);
  point.SetModifier(std::move(modifier));
  for (int n : {1, 3}) {
    TInReverseRec record{point, n};
    EXPECT_TEXT_EQ("unset", Shown(assembly.CalcReverse(record).get()));
  }
  TInReverseRec offset{point, 5};
  EXPECT_TEXT_EQ("nil", Shown(assembly.CalcReverse(offset).get()));
  // Input 6, the switch for a missing second value, is declared without the R that the other five
  // carry, and a reverse into it is refused.
  TInReverseRec record{point, 6};
  EXPECT_THROW_MSG(assembly.CalcReverse(record), EKRException, "CASE OUT OF RANGE: Param");
}

TEST_F(InFuncRangesTest, ValuesWithinRanges) {
  TAttr* r1 = Attr("И1", 15, 0, PhysInterval);
  TAttr* r2 = Attr("И2", 15, 0, PhysInterval);
  TAttr* x1 = Attr("З1", 15, 0, PhysSingle);
  TAttr* x2 = Attr("З2", 15, 0, PhysSingle);
  TAttr* span = Attr("ЗИ", 15, 0, PhysInterval);
  TAttr* byDefault = Attr("По умолчанию", 4, 0, PhysSingle);
  TAttr* all = Attr("Все", 4, 0, PhysSingle);
  TAttr* any = Attr("Любое", 4, 0, PhysSingle);
  Model.Close();
  for (auto [target, name] : {std::pair{all, "TInFunc_RangeSubvalues"},
                              std::pair{any, "TInFunc_RangeAnySubvalues"}}) {
    Model.Bind(target, name);
    Feed({r1, r2}, target, 1);
    Feed({x1, x2, span}, target, 2);
    Feed({byDefault}, target, 3);
  }
  StartEngine();

  // In "one outside" 7 lies in neither range, which spoils the rule for all, while 3 satisfies the
  // rule for any. A range counts as inside as a whole or not at all, so 2..11 fails in 1..10 even
  // for any. In 1..0 the zero bound is taken as none, so 5 fits. Without ranges the default
  // decides, true unless given; the last row shows it deciding without values too.
  struct {
    const char* Name;
    const char* R1;
    const char* R2;
    const char* X1;
    const char* X2;
    const char* Span;
    const char* Default;
    const char* All;
    const char* Any;
  } const cases[] = {
      {"all inside", "1..5", "2..6", "3", "4", "", "", "true", "true"},
      {"one outside", "1..5", "2..6", "3", "7", "", "", "false", "true"},
      {"some value in some range", "1..2", "2..4", "7", "3", "", "", "false", "true"},
      {"none inside", "1..2", "", "7", "8", "", "", "false", "false"},
      {"a range as a value", "1..10", "", "", "", "2..9", "", "true", "true"},
      {"a range reaching out", "1..10", "", "", "", "2..11", "", "false", "false"},
      {"an empty second bound is open", "1..0", "", "5", "", "", "", "true", "true"},
      {"no ranges", "", "", "3", "", "", "", "true", "true"},
      {"no ranges, default false", "", "", "3", "", "", "false", "false", "false"},
      {"no values, default false", "1..5", "", "", "", "", "false", "false", "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStructVal& doc = New();
    Write(doc, r1, c.R1);
    Write(doc, r2, c.R2);
    Write(doc, x1, c.X1);
    Write(doc, x2, c.X2);
    Write(doc, span, c.Span);
    Write(doc, byDefault, c.Default);
    Engine->RecalcAttr(doc, *all, 0);
    Engine->RecalcAttr(doc, *any, 0);
    EXPECT_TEXT_EQ(c.All, Read(doc, all));
    EXPECT_TEXT_EQ(c.Any, Read(doc, any));
  }
}

// A list of ranges fed as a whole: only the elements between the minimum and maximum positions
// take part.
TEST_F(InFuncRangesTest, ValuesWithinAListOfRangesBetweenPositions) {
  TAttr* n1 = Attr("П1", 15, 0, PhysInterval);
  TAttr* n2 = Attr("П2", 15, 0, PhysInterval);
  TAttr* n3 = Attr("П3", 15, 0, PhysInterval);
  TAttr* periods = Attr("Периоды", 15, 0, PhysOuterList | PhysInterval);
  TAttr* x = Attr("З", 15, 0, PhysSingle);
  TAttr* from = Attr("От", 15, 0, PhysSingle);
  TAttr* to = Attr("До", 15, 0, PhysSingle);
  TAttr* all = Attr("Все", 4, 0, PhysSingle);
  Model.Close();
  Model.Bind(periods, "TInFunc_ListOfValues");
  Feed({n1, n2, n3}, periods, 1);
  Model.Bind(all, "TInFunc_RangeSubvalues");
  Feed({periods}, all, 1);
  Feed({x}, all, 2);
  Feed({from}, all, 4);
  Feed({to}, all, 5);
  StartEngine();

  // Positions count from 1 and both ends take part. 5 lies in 4..6 and 5..9 but not in 1..3, so it
  // passes from position 2 and fails once position 1 is included. From position 4 in a list of
  // three nothing remains, and the default lets even 50 through.
  struct {
    const char* Name;
    const char* From;
    const char* To;
    const char* X;
    const char* All;
  } const cases[] = {
      {"every element", "", "", "5", "false"},
      {"from the second", "2", "", "5", "true"},
      {"the first only", "", "1", "2", "true"},
      {"the first two", "1", "2", "5", "false"},
      {"past the end: no range, the default", "4", "", "50", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStructVal& doc = New();
    Write(doc, n1, "1..3");
    Write(doc, n2, "4..6");
    Write(doc, n3, "5..9");
    // The positions mean nothing unless the list keeps the order of its sources, so a different
    // order stops the test here.
    ASSERT_TEXT_EQ("1..3 4..6 5..9", ListText(doc, periods));
    Write(doc, from, c.From);
    Write(doc, to, c.To);
    Write(doc, x, c.X);
    Engine->RecalcAttr(doc, *all, 0);
    EXPECT_TEXT_EQ(c.All, Read(doc, all));
  }
}

// The list of ranges fed by two ranges, with the refusal text and the switch as inputs.
class ListOfRangesTest : public InFuncRangesTest {
 protected:
  // Builds the model in the constructor, so the tests on this fixture begin with a running engine.
  // The one decimal lets 4,5 be stored.
  ListOfRangesTest() {
    n1 = Attr("Н1", 15, 1, PhysInterval);
    n2 = Attr("Н2", 15, 1, PhysInterval);
    text = Attr("Текст", 10, 0, PhysSingle);
    free = Attr("Без контроля", 4, 0, PhysSingle);
    ranges = Attr("Интервалы", 15, 1, PhysInnerList | PhysInterval);
    Model.Close();
    Model.Bind(ranges, "TInFunc_ListOfNonIntersectionRange");
    Feed({n1, n2}, ranges, 1);
    Feed({text}, ranges, 2);
    Feed({free}, ranges, 3);
    StartEngine();
  }
  // The list's ranges in ascending order.
  std::string Held(TStructVal& object) {
    std::string listed = ListText(object, ranges) + " ";
    std::vector<std::string> parts;
    // The blank added above ends the last range, so it is found like the others. An empty list
    // leaves just that blank, an empty piece that is skipped.
    for (std::size_t at = 0, next; (next = listed.find(' ', at)) != std::string::npos;
         at = next + 1)
      if (next > at) parts.push_back(listed.substr(at, next - at));
    // Sorted by the low bound as a number; as text "10..12" would come before "2..3". The tests
    // thus do not depend on the order in which the list stores its ranges.
    std::sort(parts.begin(), parts.end(), [](const std::string& x, const std::string& y) {
      return StrToFloatAnySep(x.substr(0, x.find(".."))) <
             StrToFloatAnySep(y.substr(0, y.find("..")));
    });
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
    return text;
  }

  TAttr* n1 = nullptr;
  TAttr* n2 = nullptr;
  TAttr* text = nullptr;
  TAttr* free = nullptr;
  TAttr* ranges = nullptr;
};

TEST_F(ListOfRangesTest, RangesThatDoNotOverlapAreKept) {
  TStructVal& doc = New();
  Write(doc, n1, "1..5");
  Write(doc, n2, "6..9");
  EXPECT_TEXT_EQ("1..5 6..9", Held(doc));
  // A change of the text leaves the list alone; a range moving within the free space passes.
  Write(doc, text, "Занято");
  EXPECT_TEXT_EQ("1..5 6..9", Held(doc));
  // The range's own former 6..9 overlaps 7..8 and must not count against it.
  Write(doc, n2, "7..8");
  EXPECT_TEXT_EQ("1..5 7..8", Held(doc));
  // Bounds are compared as whole numbers, halves to even: 4,5 ends before 5.
  TStructVal& halves = New();
  Write(halves, n1, "1..4,5");
  Write(halves, n2, "5..9");
  // 4,5 rounds to the even 4, below 5; rounded up to 5 it would touch the second range and be
  // refused.
  EXPECT_TEXT_EQ("1..4,5 5..9", Held(halves));
  // A reversed range is not checked.
  TStructVal& reversed = New();
  Write(reversed, n1, "1..5");
  // 4..2 falls within 1..5, yet it passes because its low bound is above its high one.
  Write(reversed, n2, "4..2");
  EXPECT_TEXT_EQ("1..5 4..2", Held(reversed));

  // The third input, or the attribute's own switch, suspends the control.
  TStructVal& unchecked = New();
  // Written before the ranges, for otherwise the second one would be refused on its own write.
  Write(unchecked, free, "true");
  Write(unchecked, n1, "1..5");
  Write(unchecked, n2, "5..9");
  EXPECT_TEXT_EQ("1..5 5..9", Held(unchecked));
  TStructVal& switched = New();
  // The switch sits on the attribute and not on a document, so it must go back to 0 or the control
  // would stay off below.
  ranges->IntervalSwitch = 1;
  Write(switched, n1, "1..5");
  Write(switched, n2, "2..3");
  EXPECT_TEXT_EQ("1..5 2..3", Held(switched));
  ranges->IntervalSwitch = 0;
  // A full rebuild runs the control over the list it rebuilds.
  EXPECT_THROW(Engine->RecalcAttr(switched, *ranges, 0), ETransactError);
}

// A refused write leaves its session to be cancelled: one refusal per test.
struct TRefusal {
  const char* Name;
  const char* Text;  // the refusal text input; "" none
  const char* Second;
  const char* Message;
};

// Every row runs as a test of its own with a new fixture, so a session left by one refusal does
// not reach the next row.
class ListOfRangesRefusalTest : public ListOfRangesTest,
                                public ::testing::WithParamInterface<TRefusal> {};

TEST_P(ListOfRangesRefusalTest, AnOverlappingRangeIsRefused) {
  const TRefusal& c = GetParam();
  TStructVal& doc = New();
  // The text must be in place before the refused write, since the error takes its message from it.
  Write(doc, text, c.Text);
  Write(doc, n1, "1..5");
  try {
    Write(doc, n2, c.Second);
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_TEXT_EQ(c.Message, e.MessageText());
  }
  EXPECT_TEXT_EQ("1..5", Held(doc));
}

// Bounds belong to their ranges, so sharing the single point 5 or 1 is an overlap already. A text
// in the second input replaces the standard message. The tests are named by index because
// GoogleTest does not allow blanks or apostrophes in these names.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ListOfRangesRefusalTest,
    ::testing::Values(
        TRefusal{"touching", "", "5..9", "Атрибут Интервалы: интервалы пересекаются"},
        TRefusal{"touching before", "", "0..1", "Атрибут Интервалы: интервалы пересекаются"},
        TRefusal{"inside", "", "2..3", "Атрибут Интервалы: интервалы пересекаются"},
        TRefusal{"the text input's message", "Занято", "3..9", "Занято"}),
    [](const ::testing::TestParamInfo<TRefusal>& info) { return std::to_string(info.index); });

using test::FlagsOf;

TEST_F(InFuncRangesTest, TheDeclarations) {
  TAttr* days = Attr("Дни", 11, 3, PhysInterval);
  TAttr* flag = Attr("Флаг", 4, 0, PhysSingle);
  TAttr* list = Attr("Интервалы", 11, 3, PhysOuterList | PhysInterval);
  Model.Close();
  Model.Finish();
  TDeclaration& d = Model.Decl();
  struct {
    int Position;
    const char* Class;
    const char* Caption;
    const char* Short;
    const char* Icon;
    const char* Hint;
    int FixedType, Shapes;
    // The attribute the functional is asked about; inputs typed after the target take their type
    // from it, as the range inputs do from the date attribute.
    TAttr* At;
    std::vector<const char*> Inputs;  // caption | hint | flags (only the list's first input is
                                      // a list parameter)
    std::vector<TType*> Types;
    std::vector<int> InputShapes;
  } const cases[] = {
      {51, "TInFunc_RangeIntersection", "Пересечение интервалов", "|-|*", "func_mult",
       "Результат - интервал, лежащий на пересечении переданных интервалов", 2, 164, days,
       {"*|Пересекаемые интервалы|SL"}, {days->ValueType()}, {164}},
      {52, "TInFunc_RangeUnion", "Объединение интервалов", "|-|U", "func_totalize",
       "Результат - интервал, включающий переданные интервалы", 2, 164, days,
       {"U|Объединяемые интервалы|SL"}, {days->ValueType()}, {164}},
      {53, "TInFunc_RangeSubtraction", "Вычетание интервалов", "|-|", "func_add",
       "Вычетание интервалов", 2, 164, days,
       {"[=]|Исходный интервал|L", "[-]|Вычетаемый интервал|L"},
       {days->ValueType(), days->ValueType()}, {164, 164}},
      {50, "TInFunc_RangeAssembly", "Сборка интервала", "|-|<=", "list:new", "Сборка интервалов",
       2, 164, days,
       {"Первое значение|Первое значение собираемого значения.|SLR",
        "Второе значение|Второе значение собираемого значения.|SLR",
        "Интервал|Если значение интервала передано, то оно берется за основу для сборки нового "
        "значения.|SLR",
        "Продолжительность интервала|Задается в текущей точности интервала, можно передавать "
        "нецелое число (например -  1,5 месяца).|SLR",
        "Смещение интервала|Смещение начала интервала в единицах текущей точности. данный "
        "параметр применяется последним|SLR",
        "Разрешить nil во втором значении|Разрешить nil во втором значении|SL"},
       {days->ValueType(), days->ValueType(), days->ValueType(), d.Types->NumericType(),
        d.Types->NumericType(), d.Types->LogicType()},
       {168, 168, 164, 168, 168, 168}},
      {62, "TInFunc_RangeSubvalues", "Вхождение всех значений во все интервалы", "|-|?vals",
       "res>help",
       "True, когда все значения входят во все интервалы. Значения могут быть как интервальные, "
       "так и атомарные.",
       4, 168, flag,
       {"Интервалы|Интервалы|S", "Значения|Значения|S",
        "По-умолчанию, если интервалов нет|значение по умолчанию (если нет интервалов). TRUE, "
        "если не трогать|",
        "Интервалы Min Pos|для списка интервалов|", "Интервалы Max Pos|для списка интервалов|"},
       {d.TypeByIDT(2), d.TypeByIDT(2), d.Types->LogicType(), d.Types->NumericType(),
        d.Types->NumericType()},
       {188, 172, 168, 168, 168}},
      {65, "TInFunc_RangeAnySubvalues", "Вхождение любого из значений в любой интервал",
       "|-|?vals", "res>help",
       "True, когда любое значение входят в любой интервал. Значения могут быть как "
       "интервальные, так и атомарные.",
       4, 168, flag, {"Интервалы|Интервалы|S"}, {d.TypeByIDT(2)}, {188}},
      {64, "TInFunc_ListOfNonIntersectionRange", "Список непересекающихся интервалов",
       "Список непересекающихся интервалов", "scroll", "При пересечении интервалов - ошибка", 1,
       156, list, {"интервалы||S", "Строка ошибки||34L", "НЕ контролировать[false]||34L"},
       {list->ValueType(), d.Types->StringType(), d.Types->LogicType()}, {180, 168, 168}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Class);
    const auto* decl =
        dynamic_cast<const TInFuncDecl*>(FuncManager().InFuncDecls().GetDecl(c.Position));
    ASSERT_NE(nullptr, decl);
    // The row is fetched by position, so the class name is checked as well: after a shift in the
    // registry the texts below would belong to another class.
    EXPECT_EQ(c.Class, decl->FuncClass->ClassName());
    EXPECT_TEXT_EQ(c.Caption, decl->Caption);
    EXPECT_TEXT_EQ(c.Short, decl->ShortCaption);
    EXPECT_TEXT_EQ(c.Icon, decl->IconKey);
    EXPECT_TEXT_EQ(c.Hint, decl->Hint);
    EXPECT_EQ(c.FixedType, decl->FixedType);
    EXPECT_EQ(c.Shapes, decl->Shapes);
    std::unique_ptr<TFuncEx> made = FuncManager().CreateFunctional(fmkIncoming, c.Position);
    auto* functional = dynamic_cast<TCalcIncomingFunc*>(made.get());
    ASSERT_NE(nullptr, functional);
    const TFuncPnt point(Model.doc, c.At, fkCalc, 0);
    for (std::size_t i = 0; i < c.Inputs.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      SCOPED_TRACE(n);
      const TInParam* input = decl->Params->GetParam(n);
      EXPECT_TEXT_EQ(c.Inputs[i], input->Caption + "|" + input->Hint + "|" + FlagsOf(*input));
      EXPECT_EQ(c.Position == 64 && n == 1, input->ListParam != 0);
      EXPECT_EQ(c.Types[i], functional->GetParamType(n, point));
      EXPECT_EQ(c.InputShapes[i], functional->GetParamShapes(n, point));
    }
    const int past = decl->Params->Count() + 1;
    // Past the end the two questions fail under different names, "Param" for the type and "index"
    // for the shapes.
    EXPECT_THROW_MSG(functional->GetParamType(past, point), EKRException,
                     "CASE OUT OF RANGE: Param");
    EXPECT_THROW_MSG(functional->GetParamShapes(past, point), EKRException,
                     "CASE OUT OF RANGE: index");
    const bool single = c.Position != 64;
    // The list class is the odd one out and does not mark the socket. Kind 1 is supported by the
    // four rows with FixedType 2, whose result is a range; the two tests of values have 4 and do
    // not support it.
    EXPECT_EQ(single, functional->MarksSocket(point, 1, 0));
    EXPECT_EQ(single && c.FixedType == 2, functional->SupportsKind(1));
  }
}

}  // namespace
}  // namespace kr
