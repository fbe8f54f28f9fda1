/*
 * Tests the atoms for dates, times, events and ranges: reading text, printing it, sorting,
 * rounding to an exactness and moving values between kinds. A fixed calendar clock makes the "*"
 * input predictable. The last two tests go wider, running the shared text checks from several
 * threads and sending one value of each listed kind through its raw bytes and its text.
 * Throughout, TAtomValue::Compare answers 0 for less, 1 for equal and 2 for greater.
 */
#include "data/values/atom_dates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "foundation/base/errors.h"
#include "platform/datetime.h"
#include "support/text_print.h"

namespace kr {
namespace {

TEST(AtomCalendar, AtomFromTextPicksTheKind) {
  struct {
    const char* Text;
    TClass Class;
  } const cases[] = {
      {"15.03.2007", &TAtomDate::ClassInfo()}, {"12:30", &TAtomTime::ClassInfo()},
      {"да", &TAtomLogic::ClassInfo()},        {"12,5", &TAtomFloat::ClassInfo()},
      {"abc", &TAtomString::ClassInfo()},      {"12:30:15", &TAtomTime::ClassInfo()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::unique_ptr<TAtomValue> value = AtomFromText(c.Text);
    EXPECT_EQ(c.Class, &value->ClassType());
  }
  EXPECT_TEXT_EQ("15.03.2007", AtomFromText("15.03.2007")->GetText());
  EXPECT_TEXT_EQ("12,5", AtomFromText("12,5")->GetText());
  // It passes the number test and then fails to read as a number.
  EXPECT_THROW(AtomFromText("12abc"), Exception);
  // One-digit day: no date, read as a number, which fails.
  EXPECT_THROW(AtomFromText("1.3.2007"), Exception);
}

TEST(AtomCalendar, DateTextSortTextAndExactness) {
  auto date = TAtomDate::CreatePacked(EncodePackedDate(2007, 3, 15));
  EXPECT_TEXT_EQ("15.03.2007", date->GetText());
  EXPECT_TEXT_EQ("2007.03.15", date->GetSortText());
  // Day number 0 is the first of January of year 1, and sort text pads the year to four digits so
  // that text order follows date order.
  EXPECT_TEXT_EQ("0001.01.01", TAtomDate::CreateDay(0)->GetSortText());
  auto back = TAtomValue::CreateData(&TAtomDate::ClassInfo(), date->GetData(), date->GetDataSize());
  EXPECT_TRUE(back->IsEqual(*date));
  // Month exactness moves the day to the first, so 15.03.2007 becomes 01.03.2007 and the untouched
  // date compares as greater.
  back->ApplyExactness(2);  // month
  EXPECT_TEXT_EQ("01.03.2007", back->GetText());
  EXPECT_EQ(2, TAtomValue::Compare(date.get(), back.get()));

  TAtomDate empty;
  // Empty text is accepted and sets day 0: the atom then counts as set and as empty at once.
  // Display text does not pad the year, hence "01.01.1".
  empty.SetText("");
  EXPECT_FALSE(empty.IsUnset());
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TEXT_EQ("01.01.1", empty.GetText());
  // Rejected text throws and leaves the earlier value, day 0, in place.
  EXPECT_THROW(empty.SetText("не дата"), Exception);
  EXPECT_EQ(0, empty.GetDayNum());

  for (const char* text : {"15.03.2007", "15.03.07", "01.01.0001"})
    EXPECT_TRUE(TAtomDate::IsDateText(text)) << text;
  // Day and month need two digits each and the year two or four; a trailing space or a fifth year
  // digit is refused because the whole text must match.
  for (const char* text : {"1.3.2007", "15.03.2007 ", "15-03-2007", "15.03.20071"})
    EXPECT_FALSE(TAtomDate::IsDateText(text)) << text;

  // "*" is today on the calendar clock.
  TFixedCalendarClock clock(plat::EncodeDateTime(2020, 2, 29, 13, 45, 10, 500));
  TAtomDate today;
  // Spaces around the star are ignored.
  today.SetText(" * ");
  EXPECT_TEXT_EQ("29.02.2020", today.GetText());
  TAtomTime now;
  now.SetText("*");
  EXPECT_TEXT_EQ("13:45:10", now.GetText());
  TAtomEvent moment;
  moment.SetText("*");
  // The clock's 500 milliseconds do not show: an event is printed to the second.
  EXPECT_TEXT_EQ("29.02.2020 13:45:10", moment.GetText());
}

TEST(AtomCalendar, TimeAndEvent) {
  TAtomTime time;
  time.SetText("9:5");
  // The value is in seconds since midnight: 9 * 3600 + 5 * 60 = 32700.
  EXPECT_EQ(9 * 3600 + 5 * 60, time.GetValue());
  EXPECT_TEXT_EQ("9:5:0", time.GetText());
  EXPECT_TEXT_EQ("09.05.00", time.GetSortText());
  // A time, unlike a date, refuses empty text, and it keeps the value it had.
  EXPECT_THROW_MSG(time.SetText(""), EKRException, "Ошибка перевода");
  EXPECT_EQ(9 * 3600 + 5 * 60, time.GetValue());
  time.SetText("10:20:30");
  // Hour exactness clears minutes and seconds, and the 10:0:0 left here is what the event check
  // further down reads.
  time.ApplyExactness(4);  // hour
  EXPECT_TEXT_EQ("10:0:0", time.GetText());

  auto event = TAtomEvent::CreateRec(EncodeEventRec(2007, 3, 15, 10, 20, 30));
  EXPECT_TEXT_EQ("2007.03.15 10.20.30", event->GetSortText());
  event->ApplyExactness(3);  // day
  EXPECT_EQ(EncodeEventRec(2007, 3, 15, 0, 0, 0), event->GetEventRec());
  auto back =
      TAtomValue::CreateData(&TAtomEvent::ClassInfo(), event->GetData(), event->GetDataSize());
  EXPECT_TRUE(back->IsEqual(*event));
  EXPECT_EQ(8u, back->GetDataSize());
  // Signed order of event numbers.
  EXPECT_EQ(2, TAtomValue::Compare(TAtomEvent::CreateSeconds(1).get(),
                                   TAtomEvent::CreateSeconds(-1).get()));

  // Calendar operations across kinds.
  auto date = TAtomDate::CreatePacked(EncodePackedDate(2007, 3, 15));
  EXPECT_EQ(EncodeEventRec(2007, 3, 15, 0, 0, 0), GetEventRec(date.get()));
  // A time has no date of its own, so it is placed on the zero date, while a null atom gives the
  // zero event.
  EXPECT_EQ(MakeEventRec(kZeroPackedDate, TTimeRec{10, 0, 0}), GetEventRec(&time));
  EXPECT_EQ(kZeroEventRec, GetEventRec(nullptr));
  EXPECT_THROW_MSG(GetEventRec(TAtomString::CreateStr("x").get()), EKRException,
                   "Несоответствие типов");
  EXPECT_THROW(AsPackedDate(&time), Exception);
  // Each kind takes the part of the event it can hold: the date drops 3:04:05, and the time drops
  // the second of January.
  date->DoSetEventRec(EncodeEventRec(2010, 1, 2, 3, 4, 5));
  EXPECT_TEXT_EQ("02.01.2010", date->GetText());
  time.DoSetEventRec(EncodeEventRec(2010, 1, 2, 3, 4, 5));
  EXPECT_TEXT_EQ("3:4:5", time.GetText());
  TAtomEvent setEvent;
  SetEventRec(&setEvent, EncodeEventRec(2010, 1, 2, 3, 4, 5));
  EXPECT_TEXT_EQ("02.01.2010 3:4:5", setEvent.GetText());
  // The free function refuses a date atom, although the atom's own DoSetEventRec accepted the same
  // event above.
  EXPECT_THROW(SetEventRec(date.get(), EncodeEventRec(2010, 1, 2, 3, 4, 5)), Exception);
}

TEST(AtomCalendar, Ranges) {
  auto range = TAtomRange::CreateOf(&TAtomDate::ClassInfo());
  EXPECT_TRUE(range->IsUnset());
  // Marking has no effect by itself, because a range is unset as long as both bounds are.
  range->MarkSet();
  EXPECT_TRUE(range->IsUnset());  // both bounds unset
  range->SetText("01.03.2007..31.03.2007");
  EXPECT_TEXT_EQ("01.03.2007..31.03.2007", range->GetText());
  // The length is the distance between the bounds, 31 - 1 = 30, and not the 31 days they cover.
  EXPECT_EQ(30, range->GetLength());
  EXPECT_FALSE(range->IsReversed());
  EXPECT_EQ(8u, range->GetDataSize());
  auto back = TAtomRange::CreateFromData(&TAtomDate::ClassInfo(), range->GetData());
  EXPECT_TRUE(back->IsEqual(*range));
  auto copy = TAtomValue::Copy(range.get());
  EXPECT_TRUE(copy->IsEqual(*range));
  EXPECT_THROW_MSG(range->SetText("01.03.2007"), EKRException, "разделитель не найден");
  // Both the text without a separator and the three bytes are rejected before anything changes, as
  // the text check after them confirms.
  EXPECT_THROW_MSG(range->SetData("abc", 3), EKRException, "передан некорректный размер данных");
  EXPECT_TEXT_EQ("01.03.2007..31.03.2007", range->GetText());

  const auto indexRange = [](std::uint32_t low, std::uint32_t high) {
    auto r = TAtomRange::CreateOf(&TAtomIndex::ClassInfo());
    static_cast<TAtomIndex*>(r->Low())->SetValue(low);
    static_cast<TAtomIndex*>(r->High())->SetValue(high);
    return r;
  };
  // The low bounds decide first and the high bounds break a tie: 1..5 comes before 1..7, but 2..3
  // comes after 1..9.
  EXPECT_EQ(0, TAtomValue::Compare(indexRange(1, 5).get(), indexRange(1, 7).get()));
  EXPECT_EQ(2, TAtomValue::Compare(indexRange(2, 3).get(), indexRange(1, 9).get()));
  EXPECT_TRUE(indexRange(5, 1)->IsReversed());

  // The low bound gets four raw bytes and the high bound none. One empty bound is reported by
  // HasEmptyBound but does not make the range unset.
  auto half = TAtomRange::CreateFromBytes(&TAtomIndex::ClassInfo(), "\x05\0\0\0", nullptr);
  EXPECT_TRUE(half->HasEmptyBound());
  EXPECT_FALSE(half->IsUnset());

  // Only element classes with a fixed raw size; a range without one takes no data.
  EXPECT_THROW(TAtomRange::CreateOf(&TAtomString::ClassInfo()), EKRException);
  TAtomRange bare;
  // Without an element class the range cannot tell how to split the bytes between its bounds, so
  // even eight of them are refused.
  EXPECT_THROW_MSG(bare.SetData("12345678", 8), EKRException, "Не задан тип границ диапазона");
  EXPECT_TRUE(bare.IsUnset());
}

// The three text tests are shared expressions: several threads use them at once.
TEST(AtomCalendar, TextTestsFromSeveralThreads) {
  // The threads only count mismatches here, and the total is checked once after all of them have
  // joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 2000; ++i) {
        // Adding the thread number shifts the pattern, so neighbouring threads start on opposite
        // texts. The valid text is used when odd is true, so odd is also the expected answer.
        const bool odd = (i + t) % 2 == 1;
        if (TAtomDate::IsDateText(odd ? "15.03.2007" : "15.3.2007") != odd) ++wrong;
        // The text test requires two-digit minutes and is stricter than SetText, which reads
        // "9:5".
        if (TAtomTime::IsTimeText(odd ? "12:30" : "12:3") != odd) ++wrong;
        if (TAtomFloat::IsNumberText(odd ? "-3,5" : ",5") != odd) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());
}

// Every kind: raw value and text read back to an equal value.
TEST(AtomCalendar, RawAndTextRoundTripsOfEveryKind) {
  std::vector<std::unique_ptr<TAtomValue>> values;
  values.push_back(TAtomLogic::CreateBool(true));
  values.push_back(std::make_unique<TAtomChar>(static_cast<std::uint8_t>('Ы')));
  values.push_back(std::make_unique<TAtomOperation>(coLessEqual));
  values.push_back(std::make_unique<TAtomDayOfWeek>(4));
  values.push_back(std::make_unique<TAtomMonthOfYear>(11));
  values.push_back(TAtomString::CreateStr("Склад №1"));
  values.push_back(TAtomFloat::CreateNum(-12.75L));
  auto index = std::make_unique<TAtomIndex>();
  // Above 2147483647, so it survives only if the index is treated as unsigned all the way.
  index->SetValue(4000000000u);
  values.push_back(std::move(index));
  values.push_back(TAtomDate::CreatePacked(
      EncodePackedDate(25599, 12, 30)));  // the last date a day number reaches
  values.push_back(TAtomTime::CreateRec(TTimeRec{23, 59, 59}));
  // One second after the zero event.
  values.push_back(TAtomEvent::CreateRec(EncodeEventRec(1, 1, 1, 0, 0, 1)));
  values.push_back(TAtomPath::CreateFromArrays({3, 5}, {0, 2}));
  for (const auto& value : values) {
    SCOPED_TRACE(value->ClassType().ClassName());
    // The copy is built from the class, bytes and size alone, so the raw form has to carry the
    // whole value.
    auto raw = TAtomValue::CreateData(&value->ClassType(), value->GetData(), value->GetDataSize());
    EXPECT_TRUE(raw->IsEqual(*value));
    EXPECT_EQ(1, TAtomValue::Compare(raw.get(), value.get()));
    auto text = TAtomValue::Create(&value->ClassType());
    text->SetText(value->GetText());
    EXPECT_TRUE(text->IsEqual(*value)) << test::Utf8(value->GetText());
    // A key covers either the whole raw value or nothing: its size is 0 or equals the data size,
    // never a part of it.
    EXPECT_EQ(value->GetKeySize() == 0 ? 0 : int(value->GetDataSize()), value->GetKeySize());
  }
}

}  // namespace
}  // namespace kr
