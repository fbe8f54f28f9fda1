// The date and time functionals through the data engine: shifts, assemblies and distances of
// dates, times, events and numbers with the reverses that carry a written value back into one
// input, and the discretes that round a value down or up to a calendar unit. Every functional is
// bound to an attribute of one class and fed by same-object sockets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/actions/transact_errors.h"
#include "functionals/func_engine_fixture.h"
#include "functionals/inputs/in_func_time.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "storage/base/exactness.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Checks computed date and time attributes by writing texts into their sources and comparing the
// texts that come out. The constructor creates the attributes, and SetUp then binds functionals to
// the computed ones, feeds them, finishes the model, starts the engine and makes one object. Tests
// either use that object or take a new one per table row, so that no value is left over from an
// earlier row. For the way back, ReverseOnly opens a single input before a value is written into
// the computed attribute. The last test needs none of this and calls the value arithmetic
// directly.
class EngineDatesTest : public test::FuncEngineTest {
 public:
  EngineDatesTest() {
    // Sources: dates kept to the day, times and events to the second, numbers to 4 decimals.
    Date = Attr("Дата", 11, 3);
    Time = Attr("Время", 12, 6);
    Event = Attr("Событие", 13, 6);
    Number = Attr("Число", 15, 4);
    Period = Attr("Период", 11, 3, PhysInterval);
    // The order is what gives an amount its meaning: index 0 is unit 1, years, and index 5 is unit
    // 6, seconds. SetUp and the six-column tables of the tests index by it, so a reordered name
    // would silently feed a shift the wrong unit.
    for (const char* name : {"Лет", "Месяцев", "Дней", "Часов", "Минут", "Секунд"})
      Amounts.push_back(Attr(name, 15, 4));
    // The same order as the amounts, but these are parts of a calendar value and not distances: a
    // month of 2 here means February, and among the amounts it means two months further.
    for (const char* name : {"Год", "Месяц", "День", "Час", "Минута", "Секунда"})
      Parts.push_back(Attr(name, 15, 4));
    ByMonths = Amounts[1];
    ByDays = Amounts[2];
    ByHours = Amounts[3];
    ByMinutes = Amounts[4];
    BySeconds = Amounts[5];
    Date2 = Attr("Дата 2", 11, 3);
    Time2 = Attr("Время 2", 12, 6);
    Event2 = Attr("Событие 2", 13, 6);

    DateShift = Attr("Сдвиг даты", 11, 3);
    TimeShift = Attr("Сдвиг времени", 12, 6);
    EventShift = Attr("Сдвиг события", 13, 6);
    NumberShift = Attr("Сдвиг числа", 15, 4);
    PeriodShift = Attr("Сдвиг периода", 11, 3, PhysInterval);
    EventBuilt = Attr("Сборка события", 13, 6);
    TimeBuilt = Attr("Сборка времени", 12, 6);
    DateBuilt = Attr("Сборка даты", 11, 3);
    OldDateBuilt = Attr("Сборка даты (старая)", 11, 3);
    // The types of these four set the unit of the count. Days and Months are bound to the same
    // class over the same two dates, and yet one gives days and the other months.
    Days = Attr("Дней между", 24, 4);
    Months = Attr("Месяцев между", 23, 4);
    Hours = Attr("Часов между", 25, 4);
    Minutes = Attr("Минут между", 26, 4);
    // The discretes take the unit one coarser than the exactness the attribute keeps.
    MonthLow = Attr("Начало месяца", 11, 3);
    MonthHigh = Attr("Конец месяца", 11, 3);
    // With exactness 2 the rounding goes to the year, where exactness 3 goes to the month:
    // 15.02.2006 becomes 01.01.2006 here and 01.02.2006 in MonthLow.
    YearLow = Attr("Начало года", 11, 2);
    // Exactness 0 leaves no unit to round to, so the date is expected back unchanged: 15.02.2006
    // stays 15.02.2006.
    NoUnitHigh = Attr("Дата без точности", 11, 0);
    MinuteLow = Attr("Начало минуты", 12, 6);
    MinuteHigh = Attr("Конец минуты", 12, 6);
    // One step less than MinuteLow: exactness 5 rounds to the hour, so 22:15:03 gives 22:0:0 and
    // not 22:15:0.
    HourLow = Attr("Начало часа", 12, 5);
    EventDayLow = Attr("Начало суток", 13, 4);
    EventMinuteHigh = Attr("Конец минуты события", 13, 6);
    Model.Close();
  }

  void SetUp() override {
    test::FuncEngineTest::SetUp();
    // Runs parallel to shiftClasses: the loop below pairs the two by position, so a row added to
    // one needs its class at the same place in the other.
    const std::pair<TAttr*, TAttr*> shifts[] = {{DateShift, Date}, {TimeShift, Time},
                                                {EventShift, Event}, {NumberShift, Number},
                                                {PeriodShift, Period}};
    // The class names do not match the kinds they are bound to: TInFunc_DataShift moves a time
    // here and TInFunc_TimeShift a number. The expected results follow the kind of the attribute
    // and not the name of the class.
    const char* shiftClasses[] = {"TInFunc_EventShiftCustom", "TInFunc_DataShift",
                                  "TInFunc_EventShift", "TInFunc_TimeShift",
                                  "TInFunc_EventShiftCustom"};
    int i = 0;
    for (auto [target, source] : shifts) {
      Model.Bind(target, shiftClasses[i++]);
      Model.Feed(source, target, 1);
      // Input 1 is the value to move, so unit n arrives at input n + 1: months at 3, days at 4,
      // seconds at 7. The reverse cases name their inputs by these numbers.
      for (int unit = 1; unit <= 6; ++unit) Model.Feed(Amounts[unit - 1], target, unit + 1);
    }
    // Both get the same nine sources under the same class, so the differences between them come
    // from the kind of the attribute alone. Inputs 4 to 9 are year, month, day, hour, minute and
    // second.
    for (TAttr* target : {EventBuilt, TimeBuilt}) {
      Model.Bind(target, "TInFunc_EventAssemblyCustom");
      Model.Feed(Event, target, 1);
      Model.Feed(Date, target, 2);
      Model.Feed(Time, target, 3);
      for (int n = 4; n <= 9; ++n) Model.Feed(Parts[n - 4], target, n);
    }
    Model.Bind(DateBuilt, "TInFunc_DataAssembly");
    Model.Bind(OldDateBuilt, "TInFunc_EventAssembly");
    // Both take the date at input 1, but the parts sit differently: year, month and day are inputs
    // 2 to 4 of DateBuilt and inputs 4 to 6 of OldDateBuilt, hence the two offsets into Parts
    // below.
    for (TAttr* target : {DateBuilt, OldDateBuilt}) Model.Feed(Date, target, 1);
    for (int n = 2; n <= 4; ++n) Model.Feed(Parts[n - 2], DateBuilt, n);
    for (int n = 4; n <= 6; ++n) Model.Feed(Parts[n - 4], OldDateBuilt, n);
    const std::tuple<TAttr*, const char*, TAttr*, TAttr*> distances[] = {
        {Days, "TInFunc_DataRange", Date, Date2},
        {Months, "TInFunc_DataRange", Date, Date2},
        {Hours, "TInFunc_TimeRange", Time, Time2},
        {Minutes, "TInFunc_EventRange", Event, Event2}};
    // The order of the two sources gives the sign: the distance runs from input 1 to input 2, so a
    // second date before the first gives a negative count.
    for (auto [target, cls, first, second] : distances) {
      Model.Bind(target, cls);
      Model.Feed(first, target, 1);
      Model.Feed(second, target, 2);
    }
    const std::tuple<TAttr*, const char*, TAttr*> discretes[] = {
        {MonthLow, "TInFunc_DateDiscreteLimitLow", Date},
        {MonthHigh, "TInFunc_DateDiscreteLimitHigh", Date},
        {YearLow, "TInFunc_DateDiscreteLimitLow", Date},
        {NoUnitHigh, "TInFunc_DateDiscreteLimitHigh", Date},
        {MinuteLow, "TInFunc_TimeDiscreteLimitLow", Time},
        {MinuteHigh, "TInFunc_TimeDiscreteLimitHigh", Time},
        {HourLow, "TInFunc_TimeDiscreteLimitLow", Time},
        {EventDayLow, "TInFunc_EventDiscreteLimitLow", Event},
        {EventMinuteHigh, "TInFunc_EventDiscreteLimitHigh", Event}};
    for (auto [target, cls, source] : discretes) {
      Model.Bind(target, cls);
      Model.Feed(source, target, 1);
    }
    // Bindings and sockets have to be in place by now, since the engine is started on the finished
    // model and the object is made by the running engine.
    Model.Finish();
    Start(Model);
    Doc = &New();
  }

  // Only the name, type, exactness and the choice between a single value and an interval vary
  // between the attributes of this test; the other arguments stay fixed.
  TAttr* Attr(const char* name, std::int32_t idt, std::int16_t exactness,
              std::uint8_t physics = PhysSingle) {
    return Model.mc->CreateAttr(Model.doc->IDT, name, 0, exactness, {}, 0, 0, 0, "", physics, idt);
  }
  // Writes the value the text reads as in the attribute's own kind; nil empties the attribute.
  void Put(TStructVal& object, TAttr* attr, const char* text) {
    // Emptying takes the same route through the engine as writing, so attributes computed from
    // this one see the change too.
    if (!text) return SetAtom(object, attr, nullptr);
    // The atom is made to fit the attribute before the text is read, so the same helper parses a
    // number, a time or an interval such as 10.01.2006..20.01.2006.
    std::unique_ptr<TAtomValue> atom =
        CreateAtomForAttr(attr->ValueType(), attr->IsInterval() ? 1 : 0, nullptr, 0);
    atom->SetText(text);
    SetAtom(object, attr, atom.get());
  }
  void Put(TAttr* attr, const char* text) { Put(*Doc, attr, text); }
  std::string Get(TAttr* attr) { return ReadSet(*Doc, attr); }
  // Only the socket of input `param` passes a written value back.
  void ReverseOnly(TAttr* target, int param) {
    // A null socket starts the walk, and NextSocket moves it on until it returns false.
    TSocket* socket = nullptr;
    // The option is also cleared on the other inputs, not just set on the wanted one. Tables use
    // the same target in several rows, and an input opened by an earlier row would otherwise still
    // take values back.
    while (target->NextSocket(socket, 0))
      if (socket->IsIn()) socket->SetOption(5, socket->ParamNo == param);
    // The attribute has its own switch besides the option on the socket. Tests clear it after the
    // write, so that what follows computes forward only.
    target->Cached.Reverse = true;
  }
  void Recalc(TAttr* target) { Engine->RecalcAttr(*Doc, *target, 0); }

  test::TFuncModel Model;
  TAttr *Date, *Time, *Event, *Number, *Period, *Date2, *Time2, *Event2;
  // Positions matter in both: they are read by index, and the named members such as ByMonths point
  // to the same attributes as the entries of Amounts.
  std::vector<TAttr*> Amounts, Parts;
  TAttr *ByMonths, *ByDays, *ByHours, *ByMinutes, *BySeconds;
  TAttr *DateShift, *TimeShift, *EventShift, *NumberShift, *PeriodShift;
  TAttr *EventBuilt, *TimeBuilt, *DateBuilt, *OldDateBuilt;
  TAttr *Days, *Months, *Hours, *Minutes;
  TAttr *MonthLow, *MonthHigh, *YearLow, *NoUnitHigh, *MinuteLow, *MinuteHigh, *HourLow;
  TAttr *EventDayLow, *EventMinuteHigh;
  TStructVal* Doc = nullptr;
};

// The date the calendar's fractional shift gives.
std::string Shifted(int year, int month, int day, TEventExactness unit, long double count) {
  // Returns the text in the form in which attributes are read, so it can stand in a table as an
  // expected value. With it the month-end case, 31 January plus one month, checks that the
  // functional agrees with the calendar without fixing which day that is.
  return TAtomDate::CreatePacked(
             PackedDateShiftReal(EncodePackedDate(year, month, day), unit, false, nullptr, count))
      ->GetText();
}

// Amounts apply from the coarsest unit down and may mix signs. For 01.03.2006 with 1 year, -2
// months, 3 days and 36 hours the steps are 01.03.2007, 01.01.2007, 04.01.2007 and then noon of
// 05.01.2007, of which the date keeps the day.
TEST_F(EngineDatesTest, ShiftsMoveEachKindByItsUnits) {
  struct {
    // A pointer to member names the attribute without an object; this->* then picks it from the
    // running test, as the fixture is constructed anew for each test.
    TAttr* EngineDatesTest::*Source;
    TAttr* EngineDatesTest::*Target;
    const char* Value;
    // years, months, days, hours, minutes, seconds; nil: no amount
    const char* Amount[6];
    // A std::string and not a char pointer, because the first row holds the temporary text
    // returned by Shifted, which must outlive the table's initialization.
    std::string Expected;
  } const cases[] = {
      {&EngineDatesTest::Date, &EngineDatesTest::DateShift, "31.01.2006",
       {nullptr, "1", nullptr, nullptr, nullptr, nullptr}, Shifted(2006, 1, 31, etnMonth, 1)},
      // A day and a half moves a date by one day (its time of day is not kept).
      {&EngineDatesTest::Date, &EngineDatesTest::DateShift, "01.03.2006",
       {nullptr, nullptr, "1,5", nullptr, nullptr, nullptr}, "02.03.2006"},
      {&EngineDatesTest::Date, &EngineDatesTest::DateShift, "01.03.2006",
       {"1", "-2", "3", "36", nullptr, nullptr}, "05.01.2007"},
      // Days do not apply to a time; hours move it around the clock, both ways.
      {&EngineDatesTest::Time, &EngineDatesTest::TimeShift, "10:00:00",
       {nullptr, nullptr, "1", nullptr, nullptr, nullptr}, "10:0:0"},
      {&EngineDatesTest::Time, &EngineDatesTest::TimeShift, "23:30:00",
       {nullptr, nullptr, nullptr, "1", nullptr, nullptr}, "0:30:0"},
      {&EngineDatesTest::Time, &EngineDatesTest::TimeShift, "00:30:00",
       {nullptr, nullptr, nullptr, "-1", "-1,5", nullptr}, "23:28:30"},
      {&EngineDatesTest::Event, &EngineDatesTest::EventShift, "31.12.2006 23:00:00",
       {nullptr, nullptr, "1", "1,5", nullptr, "15"}, "02.01.2007 0:30:15"},
      // Seconds are units of a number, minutes tens, hours hundreds.
      {&EngineDatesTest::Number, &EngineDatesTest::NumberShift, "5",
       {nullptr, nullptr, nullptr, nullptr, "2", "3"}, "28"},
      {&EngineDatesTest::Number, &EngineDatesTest::NumberShift, "1",
       {"1", "1", "1", "1", nullptr, nullptr}, "111101"},
      {&EngineDatesTest::Period, &EngineDatesTest::PeriodShift, "10.01.2006..20.01.2006",
       {nullptr, nullptr, "5", nullptr, nullptr, nullptr}, "15.01.2006..25.01.2006"},
      // An empty value stays without a value.
      {&EngineDatesTest::Number, &EngineDatesTest::NumberShift, nullptr,
       {nullptr, nullptr, "5", nullptr, nullptr, nullptr}, "unset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    TStructVal& doc = New();
    // The amounts go in before the value, and no recalculation is asked for: the result read below
    // has to come from the writes themselves.
    for (int unit = 0; unit < 6; ++unit) Put(doc, Amounts[unit], c.Amount[unit]);
    Put(doc, this->*c.Source, c.Value);
    EXPECT_TEXT_EQ(c.Expected, ReadSet(doc, this->*c.Target));
  }
}

TEST_F(EngineDatesTest, AShiftOutOfTheCalendarFailsTheWrite) {
  // Day number 0 (1 January of year 1) is an empty date, which no shift moves.
  Put(Amounts[2], "-5");
  try {
    // The shift is computed inside this write, so its failure surfaces here: day 2 less 5 days is
    // day -3, before the calendar begins.
    SetAtom(*Doc, Date, TAtomDate::CreateDay(2).get());
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    // A match at position 0 means that the message starts with this text; the rest, which carries
    // the cause, is left open.
    EXPECT_EQ(0u, e.MessageText().rfind("Функционал не смог вычислить новое значение: ", 0))
        << e.MessageText();
    // The error names the computed attribute that failed and not the source that was being
    // written.
    EXPECT_EQ(DateShift, e.Attr());
  }
}

// Outside the shift the calendar's own error passes on and fails the write: a written distance
// that puts the first time before midnight of the zero date.
TEST_F(EngineDatesTest, ACalendarErrorOfAReverseFailsTheWrite) {
  Put(Time, "08:00:00");
  Put(Time2, "10:30:00");
  // With input 1 open, a written distance moves the first time and leaves the second where it is.
  ReverseOnly(Hours, 1);
  // The first time would have to be 10:30 less 11 hours, which is half an hour before midnight. A
  // shift goes around the clock at that point, but the reverse of a distance does not.
  EXPECT_THROW(Put(Hours, "11"), ETimeLimitError);
  Hours->Cached.Reverse = false;
  // The failed write leaves the input at its earlier value.
  EXPECT_TEXT_EQ("8:0:0", Get(Time));
}

// The event is the base, a date replaces its day, a time replaces its clock and single parts
// override last: 05:06:07 with hour 11 gives 11:6:7. A missing part and a zero differ: without a
// year the date keeps 2000, while year 0 replaces it and counts as year 1. Seconds of 10,9 are cut
// to 10 and not rounded. Month 257 gives the zero event, although its low byte alone would be
// January.
TEST_F(EngineDatesTest, AssembliesTakeEachGivenPart) {
  struct {
    TAttr* EngineDatesTest::*Target;
    const char* Event;
    const char* Date;
    const char* Time;
    const char* Part[6];  // year, month, day, hour, minute, second
    const char* Expected;
  } const cases[] = {
      {&EngineDatesTest::EventBuilt, "15.03.2007 10:20:30", nullptr, nullptr, {}, "15.03.2007 10:20:30"},
      {&EngineDatesTest::EventBuilt, "15.03.2007 10:20:30", "01.02.2003", "05:06:07", {},
       "01.02.2003 5:6:7"},
      {&EngineDatesTest::EventBuilt, nullptr, nullptr, nullptr,
       {"2010", "6", "7", "8", "9", "10,9"}, "07.06.2010 8:9:10"},
      // Without an event, a date or a year a date or event gets no value.
      {&EngineDatesTest::EventBuilt, nullptr, nullptr, "05:06:07", {nullptr, "6"}, "unset"},
      // Month or day 0 counts as 1; parts that make no date give the zero event.
      {&EngineDatesTest::EventBuilt, nullptr, nullptr, nullptr, {"2010", "0", "0"}, "01.01.2010 0:0:0"},
      {&EngineDatesTest::EventBuilt, nullptr, nullptr, nullptr, {"2010", "2", "30"}, "01.01.1 0:0:0"},
      {&EngineDatesTest::EventBuilt, nullptr, nullptr, nullptr, {"2010", "257"}, "01.01.1 0:0:0"},
      {&EngineDatesTest::EventBuilt, nullptr, nullptr, nullptr, {"30000"}, "01.01.1 0:0:0"},
      // A time always computes: with no input it is midnight; hour 25 gives the zero event's.
      {&EngineDatesTest::TimeBuilt, nullptr, nullptr, nullptr, {}, "0:0:0"},
      {&EngineDatesTest::TimeBuilt, nullptr, nullptr, "05:06:07", {nullptr, nullptr, nullptr, "25"},
       "0:0:0"},
      {&EngineDatesTest::TimeBuilt, nullptr, nullptr, "05:06:07", {nullptr, nullptr, nullptr, "11"},
       "11:6:7"},
      {&EngineDatesTest::DateBuilt, nullptr, "15.03.2000", nullptr, {}, "15.03.2000"},
      {&EngineDatesTest::DateBuilt, nullptr, "15.03.2000", nullptr, {nullptr, "13"}, "01.01.1"},
      {&EngineDatesTest::DateBuilt, nullptr, "15.03.2000", nullptr, {"0"}, "15.03.1"},
      {&EngineDatesTest::DateBuilt, nullptr, nullptr, nullptr, {"2004", "2", "29"}, "29.02.2004"},
      {&EngineDatesTest::DateBuilt, nullptr, nullptr, nullptr, {nullptr, "2", "29"}, "unset"},
      // The older binding of the event assembly on a date attribute.
      {&EngineDatesTest::OldDateBuilt, nullptr, "15.03.2000", nullptr, {nullptr, "4", "30"},
       "30.04.2000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    TStructVal& doc = New();
    Put(doc, Event, c.Event);
    Put(doc, Date, c.Date);
    Put(doc, Time, c.Time);
    for (int i = 0; i < 6; ++i) Put(doc, Parts[i], c.Part[i]);
    // Asked for outright, so that the rows with no input at all are computed too and do not depend
    // on a write to set the calculation off.
    Engine->RecalcAttr(doc, *(this->*c.Target), 0);
    EXPECT_TEXT_EQ(c.Expected, ReadSet(doc, this->*c.Target));
  }
}

// Counts may be fractions and cross midnight: from 23:59:00 on 31 December to 00:01:30 on 1
// January is 2,5 minutes.
TEST_F(EngineDatesTest, DistancesCountInTheUnitOfTheAttributesType) {
  struct {
    TAttr* EngineDatesTest::*First;
    TAttr* EngineDatesTest::*Second;
    const char* A;
    const char* B;
    TAttr* EngineDatesTest::*Target;
    const char* Expected;
  } const cases[] = {
      {&EngineDatesTest::Date, &EngineDatesTest::Date2, "01.01.2006", "15.01.2006",
       &EngineDatesTest::Days, "14"},
      {&EngineDatesTest::Date, &EngineDatesTest::Date2, "15.01.2006", "01.01.2006",
       &EngineDatesTest::Days, "-14"},
      {&EngineDatesTest::Date, &EngineDatesTest::Date2, "15.01.2006", "15.03.2006",
       &EngineDatesTest::Months, "2"},
      {&EngineDatesTest::Time, &EngineDatesTest::Time2, "08:00:00", "10:30:00",
       &EngineDatesTest::Hours, "2,5"},
      {&EngineDatesTest::Event, &EngineDatesTest::Event2, "31.12.2006 23:59:00",
       "01.01.2007 00:01:30", &EngineDatesTest::Minutes, "2,5"},
      // Either value missing: no value.
      {&EngineDatesTest::Date, &EngineDatesTest::Date2, nullptr, "15.01.2006",
       &EngineDatesTest::Days, "unset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    TStructVal& doc = New();
    Put(doc, this->*c.First, c.A);
    Put(doc, this->*c.Second, c.B);
    EXPECT_TEXT_EQ(c.Expected, ReadSet(doc, this->*c.Target));
  }
}

// A value written into a computed attribute goes back into the one input whose socket reverses;
// the input then holds what the reverse gave it, and recomputing the attribute gives the written
// value again.
TEST_F(EngineDatesTest, WrittenValuesGoBackIntoTheirInputAndComeBackOnRecalculation) {
  using T = EngineDatesTest;
  using S = std::pair<TAttr* T::*, const char*>;
  struct {
    TAttr* T::*Target;
    // The number of the input that takes the value back, counted as in SetUp: for a shift 1 is the
    // value and 4 the days, for an event assembly 4 is the year.
    int Param;
    // Only the inputs listed get a value. In the assembly rows the written value agrees with them
    // in the parts that the open input does not carry, or the recalculation could not give it
    // again.
    std::vector<S> Sources;
    const char* Written;
    const char* InputAfter;  // what the input's source attribute holds afterwards
  } const cases[] = {
      // Shifts into the value: the written value moved back by every amount.
      {&T::DateShift, 1, {{&T::Date, "01.03.2006"}, {&T::ByMonths, "1"}, {&T::ByDays, "2"}},
       "05.04.2006", "03.03.2006"},
      {&T::TimeShift, 1,
       {{&T::Time, "10:00:00"}, {&T::ByHours, "1"}, {&T::ByMinutes, "10"}, {&T::BySeconds, "30"}},
       "00:15:00", "23:4:30"},
      {&T::EventShift, 1,
       {{&T::Event, "01.03.2006 10:00:00"}, {&T::ByMonths, "1"}, {&T::ByHours, "1"},
        {&T::ByMinutes, "10"}, {&T::BySeconds, "30"}},
       "05.04.2006 12:00:00", "05.03.2006 10:49:30"},
      {&T::NumberShift, 1, {{&T::Number, "5"}, {&T::ByMinutes, "2"}, {&T::BySeconds, "3"}}, "100",
       "77"},
      {&T::PeriodShift, 1, {{&T::Period, "01.01.2006..10.01.2006"}, {&T::ByMonths, "1"}},
       "01.05.2006..10.05.2006", "01.04.2006..10.04.2006"},
      // Shifts into one amount: the distance in its unit, the other amounts taken back first.
      {&T::DateShift, 4, {{&T::Date, "01.03.2006"}, {&T::ByMonths, "1"}}, "05.04.2006", "4"},
      {&T::EventShift, 5,
       {{&T::Event, "01.03.2006 10:00:00"}, {&T::ByMonths, "1"}, {&T::ByMinutes, "10"}},
       "01.04.2006 13:40:00", "3,5"},
      {&T::TimeShift, 6, {{&T::Time, "10:00:00"}, {&T::ByHours, "1"}}, "11:20:00", "20"},
      {&T::NumberShift, 7, {{&T::Number, "5"}, {&T::ByMinutes, "3"}}, "100", "65"},
      // Assemblies: each input takes its part of the written value.
      {&T::EventBuilt, 1, {{&T::Event, "01.03.2006 10:00:00"}}, "02.04.2007 11:12:13",
       "02.04.2007 11:12:13"},
      {&T::EventBuilt, 2, {{&T::Date, "01.03.2006"}, {&T::Time, "10:00:00"}},
       "02.04.2007 10:00:00", "02.04.2007"},
      {&T::EventBuilt, 3, {{&T::Date, "01.03.2006"}, {&T::Time, "10:00:00"}},
       "01.03.2006 11:12:13", "11:12:13"},
      {&T::EventBuilt, 4, {{&T::Event, "01.03.2006 10:00:00"}}, "01.03.2009 10:00:00", "2009"},
      {&T::EventBuilt, 5, {{&T::Event, "01.03.2006 10:00:00"}}, "01.07.2006 10:00:00", "7"},
      {&T::EventBuilt, 6, {{&T::Event, "01.03.2006 10:00:00"}}, "21.03.2006 10:00:00", "21"},
      {&T::EventBuilt, 7, {{&T::Event, "01.03.2006 10:00:00"}}, "01.03.2006 17:00:00", "17"},
      {&T::EventBuilt, 8, {{&T::Event, "01.03.2006 10:00:00"}}, "01.03.2006 10:45:00", "45"},
      {&T::EventBuilt, 9, {{&T::Event, "01.03.2006 10:00:00"}}, "01.03.2006 10:00:59", "59"},
      {&T::TimeBuilt, 7, {{&T::Time, "10:00:00"}}, "12:00:00", "12"},
      {&T::DateBuilt, 1, {{&T::Date, "01.03.2006"}}, "09.09.2009", "09.09.2009"},
      {&T::DateBuilt, 2, {{&T::Date, "01.03.2006"}}, "01.03.2011", "2011"},
      {&T::DateBuilt, 3, {{&T::Date, "01.03.2006"}}, "01.11.2006", "11"},
      {&T::DateBuilt, 4, {{&T::Date, "01.03.2006"}}, "31.03.2006", "31"},
      // Distances: the other value moved by the written distance.
      {&T::Days, 1, {{&T::Date, "01.01.2006"}, {&T::Date2, "15.01.2006"}}, "10", "05.01.2006"},
      {&T::Days, 2, {{&T::Date, "01.01.2006"}, {&T::Date2, "15.01.2006"}}, "40", "10.02.2006"},
      {&T::Months, 2, {{&T::Date, "01.01.2006"}, {&T::Date2, "15.03.2006"}}, "3", "01.04.2006"},
      {&T::Hours, 1, {{&T::Time, "08:00:00"}, {&T::Time2, "10:30:00"}}, "1,25", "9:15:0"},
      {&T::Minutes, 2, {{&T::Event, "31.12.2006 23:59:00"}, {&T::Event2, "01.01.2007 00:00:00"}},
       "90", "01.01.2007 1:29:0"},
  };
  // Two rows traced: DateShift takes 05.04.2006 back by 1 month and 2 days to 03.03.2006. Into the
  // hours, EventShift first moves 01.03.2006 10:00 by 1 month and 10 minutes to 01.04.2006 10:10,
  // and from there to 13:40 is 3,5 hours.
  for (const auto& c : cases) {
    TAttr* target = this->*c.Target;
    SCOPED_TRACE(test::Utf8(target->Name) + " <- " + c.Written + " into " +
                 std::to_string(c.Param));
    // Looks up the source attribute behind the input by its number, so the row needs to name only
    // the number and not the attribute in which the result appears.
    TAttr* input = nullptr;
    TSocket* socket = nullptr;
    while (target->NextSocket(socket, 0))
      if (socket->IsIn() && socket->ParamNo == c.Param) input = socket->GetA;
    ASSERT_NE(nullptr, input);
    TStructVal& doc = New();
    // The sources are written while the target does not yet reverse, so these writes only compute
    // forward.
    for (const auto& [source, text] : c.Sources) Put(doc, this->*source, text);
    ReverseOnly(target, c.Param);
    Put(doc, target, c.Written);
    // Must be off before the recalculation below, which is to rebuild the value from the inputs
    // alone.
    target->Cached.Reverse = false;
    EXPECT_TEXT_EQ(c.InputAfter, ReadSet(doc, input));
    // The comparison uses the text read back and not c.Written, since the two are spelled
    // differently: 00:15:00 reads as 0:15:0.
    const std::string written = ReadSet(doc, target);
    Engine->RecalcAttr(doc, *target, 0);
    EXPECT_TEXT_EQ(written, ReadSet(doc, target));
  }
}

// Rounding up gives the last value inside the unit at the exactness kept, not the start of the
// next unit: 22:15:03 goes to 22:15:59, and 15 February to the 28th, or to the 29th in 2004.
TEST_F(EngineDatesTest, DiscretesRoundToTheUnitAboveTheAttributesExactness) {
  struct {
    TAttr* EngineDatesTest::*Source;
    const char* Value;
    TAttr* EngineDatesTest::*Target;
    const char* Expected;
  } const cases[] = {
      {&EngineDatesTest::Date, "15.02.2006", &EngineDatesTest::MonthLow, "01.02.2006"},
      {&EngineDatesTest::Date, "15.02.2006", &EngineDatesTest::MonthHigh, "28.02.2006"},
      {&EngineDatesTest::Date, "15.02.2004", &EngineDatesTest::MonthHigh, "29.02.2004"},
      {&EngineDatesTest::Date, "15.02.2006", &EngineDatesTest::YearLow, "01.01.2006"},
      {&EngineDatesTest::Date, "15.02.2006", &EngineDatesTest::NoUnitHigh, "15.02.2006"},
      {&EngineDatesTest::Time, "22:15:03", &EngineDatesTest::MinuteLow, "22:15:0"},
      {&EngineDatesTest::Time, "22:15:03", &EngineDatesTest::MinuteHigh, "22:15:59"},
      {&EngineDatesTest::Time, "22:15:03", &EngineDatesTest::HourLow, "22:0:0"},
      {&EngineDatesTest::Event, "15.02.2006 22:15:03", &EngineDatesTest::EventDayLow,
       "15.02.2006 0:0:0"},
      {&EngineDatesTest::Event, "15.02.2006 22:15:03", &EngineDatesTest::EventMinuteHigh,
       "15.02.2006 22:15:59"},
      // An unset input gives no value.
      {&EngineDatesTest::Date, nullptr, &EngineDatesTest::MonthHigh, "unset"},
      {&EngineDatesTest::Time, nullptr, &EngineDatesTest::MinuteHigh, "unset"},
      {&EngineDatesTest::Event, nullptr, &EngineDatesTest::EventDayLow, "unset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    TStructVal& doc = New();
    Put(doc, this->*c.Source, c.Value);
    Engine->RecalcAttr(doc, *(this->*c.Target), 0);
    EXPECT_TEXT_EQ(c.Expected, ReadSet(doc, this->*c.Target));
  }
}

// Each number is one past the last input: a shift has 7, the event assembly 9, the date assembly 4
// and a distance 2.
TEST_F(EngineDatesTest, ReversesOutsideTheirInputsAreRefused) {
  struct {
    TAttr* EngineDatesTest::*Target;
    int Param;
    const char* Message;
  } const cases[] = {
      {&EngineDatesTest::DateShift, 8, "CASE OUT OF RANGE: AParamIndex"},
      {&EngineDatesTest::EventBuilt, 10, "CASE OUT OF RANGE: AParams.ParamNum"},
      {&EngineDatesTest::DateBuilt, 5, "CASE OUT OF RANGE: AParams.ParamNum"},
      {&EngineDatesTest::Days, 3, "CASE OUT OF RANGE: AParams.ParamNum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    // The reverse is called on the functional directly, because no socket carries such a number
    // and a written value would never get there.
    auto* functional = dynamic_cast<TCalcIncomingFunc*>((this->*c.Target)->CalcFunc.get());
    ASSERT_NE(nullptr, functional);
    // Stands in for the write that the engine would have under way on this object and attribute
    // when it calls a reverse.
    TModify point(*Engine, *Doc, *(this->*c.Target), 0, false);
    point.SetModifier(std::make_unique<TSingleModifier>());
    TInReverseRec record{point, c.Param};
    EXPECT_THROW_MSG(functional->CalcReverse(record), EKRException, c.Message);
  }
}

// The walk returns only sockets whose reverse option is set: input 1 of Days is passed over and
// input 2 is found.
TEST_F(EngineDatesTest, ReverseSocketsAreFoundByElement) {
  TSocket* in = nullptr;
  TSocket* socket = nullptr;
  while (Days->NextSocket(socket, 0))
    if (socket->IsIn() && socket->ParamNo == 2) in = socket;
  ASSERT_NE(nullptr, in);
  in->SetOption(5, true);
  // Starts the next walk from the beginning, as a null socket does for NextSocket.
  socket = nullptr;
  EXPECT_TRUE(NextSocketOfKind(socket, *Days, 0));
  EXPECT_EQ(in, socket);
  EXPECT_FALSE(NextSocketOfKind(socket, *Days, 0));
  // The end of the walk resets the socket, so the calls below start afresh without clearing it.
  EXPECT_EQ(nullptr, socket);
  EXPECT_FALSE(NextSocketOfKind(socket, *Days, 1));
  // The low byte of 256 is 0, the element that has the socket, so finding nothing shows that the
  // number is compared in full.
  EXPECT_FALSE(NextSocketOfKind(socket, *Days, 256));
}

// What the designer leaves out at a binding and the types the inputs ask for.
TEST_F(EngineDatesTest, InputsByTheBoundAttributesKind) {
  const auto point = [](TAttr* attr) { return TFuncPnt(attr->AType, attr, fkCalc, 0); };
  // Joins the numbers of the ignored inputs without separators, which stays readable because the
  // functionals asked here have at most nine inputs: "234" means inputs 2, 3 and 4.
  const auto ignored = [&](TAttr* attr) {
    auto* functional = dynamic_cast<TIncomingFunc*>(attr->CalcFunc.get());
    std::string inputs;
    for (int n = 1; n <= functional->GetInDecl()->Params->Count(); ++n)
      if (functional->IsParamIgnored(point(attr), n)) inputs += std::to_string(n);
    return inputs;
  };
  // Years, months and days, which do not move a time. A date leaves nothing out, since hours can
  // add up to a day.
  EXPECT_EQ("234", ignored(TimeShift));
  EXPECT_EQ("", ignored(DateShift));
  EXPECT_EQ("12456", ignored(TimeBuilt));
  // What remains is the date at input 2 and the year, month and day. Being left out here does not
  // stop an input from counting: the fixture feeds the date at input 1, and the assembly still
  // takes the year 2000 from it.
  EXPECT_EQ("13789", ignored(OldDateBuilt));
  EXPECT_EQ("", ignored(EventBuilt));
  EXPECT_EQ("", ignored(DateBuilt));

  const auto type = [&](TAttr* attr, int n) {
    return dynamic_cast<TIncomingFunc*>(attr->CalcFunc.get())->GetParamType(n, point(attr));
  };
  TTypes& types = *Model.Decl().Types;
  // The first input of a shift takes the kind of the attribute it is bound to, and the amounts are
  // numbers whatever that kind is.
  EXPECT_EQ(types.DateType(), type(DateShift, 1));
  EXPECT_EQ(types.TimeType(), type(TimeShift, 1));
  EXPECT_EQ(types.EventType(), type(EventShift, 1));
  EXPECT_EQ(types.NumericType(), type(NumberShift, 1));
  EXPECT_EQ(types.NumericType(), type(DateShift, 7));
  EXPECT_EQ(types.TimeType(), type(EventBuilt, 3));
  EXPECT_EQ(types.DateType(), type(Days, 2));
  EXPECT_EQ(types.EventType(), type(Minutes, 1));
  EXPECT_EQ(types.DateType(), type(MonthHigh, 1));

  // This functional is not bound to an attribute; the point on Date supplies the context for its
  // input types. The reference below refers into the object that loop owns.
  std::unique_ptr<TFuncEx> loop = FuncManager().CreateByClassName(fmkIncoming, "TInFunc_DateLoop");
  auto& dateLoop = dynamic_cast<TIncomingFunc&>(*loop);
  EXPECT_EQ(types.TypeByIDT(22), dateLoop.GetParamType(3, point(Date)));
  EXPECT_EQ(types.TypeByIDT(27), dateLoop.GetParamType(8, point(Date)));
  EXPECT_EQ(types.AttributeType(), dateLoop.GetParamType(11, point(Date)));
  EXPECT_THROW_MSG(dateLoop.GetParamType(13, point(Date)), EKRException, "CASE OUT OF RANGE: Param");
}

// The value arithmetic alone: kinds it does not know, mixed kinds and empty values.
TEST(TimeArithmetic, OtherKindsAndEmptyValues) {
  // Amounts not set count as none, so this shifts by exactly one day.
  TShiftAmounts amounts;
  amounts.Set(etnDay, 1);
  std::unique_ptr<TAtomString> text = TAtomString::CreateStr("а");
  EXPECT_THROW_MSG(ShiftAtomValue(*text, amounts, false), EKRException, "AtomValue_Shift");
  std::unique_ptr<TAtomDate> date = TAtomDate::CreateDay(1000);
  // The same moment as day 1000 at midnight, so the refusal below comes from the differing kinds
  // and not from the values.
  std::unique_ptr<TAtomEvent> event = TAtomEvent::CreateSeconds(86400LL * 1000);
  EXPECT_THROW_MSG(AtomValueDistance(date.get(), event.get(), etnDay), EKRException,
                   "AtomValue_Shift");
  // An empty side, or none, measures 0 and an empty value is not moved.
  std::unique_ptr<TAtomDate> empty = TAtomDate::CreateDay(0);
  EXPECT_EQ(0, AtomValueDistance(empty.get(), date.get(), etnDay));
  EXPECT_EQ(0, AtomValueDistance(date.get(), nullptr, etnDay));
  // Day 0 would become day 1 if an empty date were shifted like others.
  ShiftAtomValue(*empty, amounts, false);
  EXPECT_EQ(0, empty->GetDayNum());
  // The last argument turns the shift around: 1000 less 1 day is 999.
  ShiftAtomValue(*date, amounts, true);
  EXPECT_EQ(999, date->GetDayNum());
}

}  // namespace
}  // namespace kr
