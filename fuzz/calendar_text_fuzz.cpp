// Calendar text of any bytes: the date, time and event readers either give a record or raise
// "Ошибка перевода" or the integer conversion error; a record read back is written and read
// again to the same record; limits, shifts, positions and texts of whatever was read raise only
// the calendar's own errors. Works in memory only: nothing to clean up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/base/calendar_text.h"
#include "storage/base/exactness.h"

namespace {

using namespace kr;

// A year text reads back only for a century and a year of the century within 0..99 or unknown
// (the reader takes at most two characters for each).
bool YearReadsBack(TPackedDate date) {
  return (date.Century <= 99 || date.Century == 255) && (date.Year <= 99 || date.Year == 255);
}

template <class F>
void Tolerating(F f) {
  try {
    f();
  } catch (const EKRException&) {
    // limits of the calendar, unknown months, refused shifts, unknown cases
  } catch (const EConvertError&) {
    // the platform's date-time of a date it cannot hold
  }
}

void ExerciseArithmetic(const TEventRec& event, std::uint8_t selector, long double count) {
  const auto exactness = static_cast<TEventExactness>(selector % 8);  // 7 is out of range
  const auto kind = static_cast<TDateLimitKind>((selector >> 3) % 3);  // 2 is out of range
  const bool tolerate = (selector & 0x40) != 0;
  int flag = 0;
  Tolerating([&] { EventRecLimit(event, exactness, kind); });
  Tolerating([&] {
    const TEventRec shifted =
        EventShift(event, exactness, tolerate, &flag, static_cast<std::int64_t>(count));
    if (flag != 0 && shifted != kZeroEventRec) std::abort();
  });
  Tolerating([&] { EventShiftReal(event, exactness, tolerate, &flag, count); });
  Tolerating([&] { PackedDateShift(event.Date, exactness, tolerate, nullptr, -static_cast<std::int64_t>(count)); });
  Tolerating([&] { TimeRecShiftReal(exactness, tolerate, nullptr, count, EventRecTime(event)); });
  Tolerating([&] { EventRecPosition(event, exactness); });
  Tolerating([&] { TimeRecPosition(exactness, EventRecTime(event)); });
  Tolerating([&] { TimeRecAddSeconds(EventRecTime(event), static_cast<std::int64_t>(count)); });
  Tolerating([&] { PackedDateToStrByExactness(event.Date, selector & 1, exactness); });
  Tolerating([&] { EventRecToDateTime(event); });
  Tolerating([&] { PackedDateDayOfWeek(event.Date); });
  Tolerating([&] {
    // A valid event of the calendar converts back from its event number (a year byte past 99
    // counts on into the next centuries, the year 0 lies before the calendar).
    if (IsValidEventRec(event, false) && event.Date.Year <= 99 && EventRecYear(event) >= 1 &&
        EventToSeconds(event) < std::int64_t{DayLimit()} * 86400) {
      if (SecondsToEventRec(EventToSeconds(event)) != event) std::abort();
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the arithmetic, the rest is the text.
  const std::uint8_t selector = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const long double count = static_cast<long double>(static_cast<std::int8_t>(selector)) * 1.75L;

  Tolerating([&] {
    const TPackedDate date = StrToPackedDate(text);
    if (YearReadsBack(date) && StrToPackedDate(PackedDateToStr(date)) != date) std::abort();
  });
  Tolerating([&] {
    const TTimeRec time = StrToTimeRec(text);
    if (StrToTimeRec(TimeRecToStr(time)) != time) std::abort();
  });
  Tolerating([&] {
    const TEventRec event = StrToEvent(text);
    if (YearReadsBack(event.Date) && StrToEvent(EventRecToStr(event)) != event) std::abort();
    ExerciseArithmetic(event, selector, count);
  });
  // The readers over a parser that starts inside the text leave it where they stopped.
  Tolerating([&] {
    TKRParser parser;
    parser.SetText(std::string(text));
    parser.SetPosition(1 + selector % 8);
    const std::int32_t start = parser.Position();
    TPackedDate date;
    TTimeRec time;
    if (!ParseDateText(parser, date) && parser.Position() != start) std::abort();
    const std::int32_t middle = parser.Position();
    if (!ParseTimeText(parser, time) && parser.Position() != middle) std::abort();
  });
  return 0;
}
