/*
 * Implements the calendar atoms: dates held as day numbers, times as time numbers, events as
 * seconds, and ranges made of two bounds of one atom class. Each scalar class has one method that
 * stores its number and calls MarkSet; texts, floats and exactness limits are converted first and
 * then stored. A range needs an element class before its bounds can be used, since SetElementClass
 * creates them. The functions at the end reach the atoms through base pointers with a checked
 * cast, and AtomFromText chooses an atom class from the look of a text.
 */
#include "data/values/atom_dates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>

#include "data/values/atom_values.h"
#include "foundation/base/errors.h"
#include "foundation/containers/class_list.h"
#include "foundation/text/string_tools.h"
#include "storage/base/calendar_text.h"
#include "storage/base/exactness.h"

namespace kr {

namespace {

// x truncated toward zero into the range of T (a number outside it, or not finite, gives 0).
template <class T>
T TruncatedNumber(long double x) {
  // The bound lies just below 2^63 (about 9.223e18), so the cast to 64 bits below is defined. 12.9
  // gives 12 and -2.7 gives -2.
  if (!std::isfinite(x) || std::fabs(x) >= 9.2e18L) return 0;
  return static_cast<T>(static_cast<std::int64_t>(x));
}

std::string DateSortText(TPackedDate date) {
  // Year first and zero padding make plain text comparison follow the calendar: 5 March 2021 gives
  // 2021.03.05, which sorts before 2021.11.01.
  char text[32];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d", PackedDateYear(date), date.Month, date.Day);
  return text;
}

std::string TimeSortText(TTimeRec time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", time.Hour, time.Minute, time.Second);
  return text;
}

}  // namespace

// --- TAtomDate ------------------------------------------------------------------------------

std::unique_ptr<TAtomDate> TAtomDate::CreateDay(std::int32_t dayNum) {
  auto value = std::make_unique<TAtomDate>();
  value->SetDayNum(dayNum);
  return value;
}

std::unique_ptr<TAtomDate> TAtomDate::CreatePacked(TPackedDate date) {
  auto value = std::make_unique<TAtomDate>();
  value->SetPackedDate(date);
  return value;
}

// Marks the atom as set even for day 0, so a stored zero differs from a value that was never
// given.
void TAtomDate::SetDayNum(std::int32_t dayNum) {
  FValue = static_cast<std::uint32_t>(dayNum);
  MarkSet();
}

bool TAtomDate::IsDateText(std::string_view text) {
  // Tests the shape only: 05.03.2021 and 05.03.21 match, 5.3.2021 does not, and 99.99.99 does. The
  // expression is compiled once, on the first call.
  static const std::regex expression("^[0-9]{2}\\.[0-9]{2}\\.[0-9]{2,4}$", std::regex::optimize);
  return std::regex_search(text.begin(), text.end(), expression);
}

void TAtomDate::SetText(std::string_view text) {
  if (text.empty()) {
    // An empty text is stored as day 0 and does not reach the parser.
    SetDayNum(0);
  } else if (TrimBlanks(text) == "*") {
    // An asterisk stands for the current date; the time of day is dropped on the way to the packed
    // date.
    SetDayNum(PackedDateToDays(DateTimeToPackedDate(CalendarNow())));
  } else {
    // Trimming served only the asterisk test; the parser receives the text with its blanks.
    SetDayNum(PackedDateToDays(StrToPackedDate(text)));
  }
}

void TAtomDate::ApplyExactness(std::int16_t exactness) {
  // An unset date must stay unset, and SetDayNum below would mark it as set.
  if (IsUnset()) return;
  SetDayNum(
      PackedDateToDays(PackedDateLimit(GetPackedDate(), IntToEventExactness(exactness), dlkLower)));
}

void TAtomDate::DoSetFloat(long double x) { SetDayNum(TruncatedNumber<std::int32_t>(x)); }

// The time part of the event is dropped.
void TAtomDate::DoSetEventRec(const TEventRec& event) { SetDayNum(PackedDateToDays(event.Date)); }

std::string TAtomDate::DoGetText() const { return PackedDateToStr(GetPackedDate()); }

std::string TAtomDate::DoGetSortText() const { return DateSortText(GetPackedDate()); }

// --- TAtomTime ------------------------------------------------------------------------------

std::unique_ptr<TAtomTime> TAtomTime::CreateNum(std::int32_t timeNum) {
  auto value = std::make_unique<TAtomTime>();
  value->SetValue(timeNum);
  return value;
}

std::unique_ptr<TAtomTime> TAtomTime::CreateRec(TTimeRec time) {
  auto value = std::make_unique<TAtomTime>();
  value->SetTimeRec(time);
  return value;
}

void TAtomTime::SetValue(std::int32_t timeNum) {
  FValue = static_cast<std::uint32_t>(timeNum);
  MarkSet();
}

bool TAtomTime::IsTimeText(std::string_view text) {
  // Seconds are optional but the leading zero is not: 07:30 and 07:30:15 match, 7:30 does not.
  // Ranges are not tested, so 99:99 matches too.
  static const std::regex expression("^[0-9]{2}:[0-9]{2}(:[0-9]{2})?$", std::regex::optimize);
  return std::regex_search(text.begin(), text.end(), expression);
}

void TAtomTime::SetText(std::string_view text) {
  if (TrimBlanks(text) == "*") {
    SetTimeRec(DateTimeToTimeRec(CalendarNow()));
  } else {
    // Unlike in TAtomDate, an empty text has no branch of its own and goes to StrToTimeRec.
    SetTimeRec(StrToTimeRec(text));
  }
}

void TAtomTime::ApplyExactness(std::int16_t exactness) {
  if (IsUnset()) return;
  SetTimeRec(TimeRecLimit(IntToEventExactness(exactness), dlkLower, GetTimeRec()));
}

void TAtomTime::DoSetFloat(long double x) { SetValue(TruncatedNumber<std::int32_t>(x)); }

// The counterpart of the date's method: here the date part of the event is dropped.
void TAtomTime::DoSetEventRec(const TEventRec& event) { SetTimeRec(EventRecTime(event)); }

std::string TAtomTime::DoGetText() const { return TimeRecToStr(GetTimeRec()); }

std::string TAtomTime::DoGetSortText() const { return TimeSortText(GetTimeRec()); }

// --- TAtomEvent -----------------------------------------------------------------------------

std::unique_ptr<TAtomEvent> TAtomEvent::CreateSeconds(std::int64_t eventNum) {
  auto value = std::make_unique<TAtomEvent>();
  value->SetValue(eventNum);
  return value;
}

std::unique_ptr<TAtomEvent> TAtomEvent::CreateRec(const TEventRec& event) {
  return CreateSeconds(EventToSeconds(event));
}

std::unique_ptr<TAtomEvent> TAtomEvent::CreateDateTime(plat::TDateTime value) {
  return CreateSeconds(DateTimeToEventNum(value));
}

void TAtomEvent::SetValue(std::int64_t eventNum) {
  FValue = eventNum;
  MarkSet();
}

void TAtomEvent::SetText(std::string_view text) {
  if (TrimBlanks(text) == "*") {
    // Unlike a date or a time, the event keeps both parts of the current moment.
    SetValue(EventToSeconds(DateTimeToEvent(CalendarNow())));
  } else {
    SetValue(EventToSeconds(StrToEvent(text)));
  }
}

void TAtomEvent::ApplyExactness(std::int16_t exactness) {
  if (IsUnset()) return;
  SetValue(EventToSeconds(EventRecLimit(GetEventRec(), IntToEventExactness(exactness), dlkLower)));
}

void TAtomEvent::DoSetFloat(long double x) { SetValue(TruncatedNumber<std::int64_t>(x)); }

std::string TAtomEvent::DoGetText() const { return EventRecToStr(GetEventRec()); }

std::string TAtomEvent::DoGetSortText() const {
  const TEventRec event = GetEventRec();
  // Date before time keeps the text order chronological, as in "2021.03.05 07.08.09".
  return DateSortText(event.Date) + " " + TimeSortText(EventRecTime(event));
}

// --- TAtomRange -----------------------------------------------------------------------------

TAtomRange::TAtomRange() = default;
TAtomRange::~TAtomRange() = default;

std::unique_ptr<TAtomRange> TAtomRange::CreateOf(TClass elementClass) {
  auto range = std::make_unique<TAtomRange>();
  range->SetElementClass(elementClass);
  return range;
}

std::unique_ptr<TAtomRange> TAtomRange::CreateFromBytes(TClass elementClass, const void* low,
                                                        const void* high) {
  // The class must not be nil: SetElementClass would return at once and leave no bounds to fill.
  std::unique_ptr<TAtomRange> range = CreateOf(elementClass);
  range->FLow->SetData(low, range->KeySize());
  range->FHigh->SetData(high, range->KeySize());
  return range;
}

std::unique_ptr<TAtomRange> TAtomRange::CreateFromData(TClass elementClass, const void* data) {
  std::unique_ptr<TAtomRange> range = CreateOf(elementClass);
  // The block holds the low bound followed directly by the high one; with a key size of 4 the high
  // bound starts at byte 4. Nil data leaves both bounds as newly created.
  if (data) {
    range->FLow->SetData(data, range->KeySize());
    range->FHigh->SetData(static_cast<const std::uint8_t*>(data) + range->KeySize(),
                          range->KeySize());
  }
  return range;
}

void TAtomRange::SetElementClass(TClass elementClass) {
  // Setting the same class again keeps the bounds; another class replaces them with new ones and
  // their values are lost.
  if (elementClass == FElementClass) return;
  std::unique_ptr<TAtomValue> low = TAtomValue::CreateData(elementClass, nullptr, 0);
  const int keySize = low->GetKeySize();
  // Bounds are stored side by side at fixed offsets, so a class without a constant size cannot be
  // used. The test comes before the members change, so a refused class leaves the range as it was.
  if (keySize <= 0) {
    RaiseErrorFmt("Тип границ диапазона без постоянного размера: %s", {elementClass->ClassName()});
  }
  FHigh = TAtomValue::CreateData(elementClass, nullptr, 0);
  FLow = std::move(low);
  FElementClass = elementClass;
  // Room for both bounds: a key size of 4 gives 8 bytes.
  FBuffer.assign(2 * static_cast<std::size_t>(keySize), '\0');
}

void TAtomRange::RequireElementClass() const {
  if (!FElementClass) RaiseError("Не задан тип границ диапазона");
}

long double TAtomRange::GetLength() const {
  RequireElementClass();
  // A plain difference, so the end is not counted in: numbers 10 and 15 give 5, and swapped bounds
  // give -5.
  return FHigh->DoAsFloat() - FLow->DoAsFloat();
}

bool TAtomRange::HasEmptyBound() const {
  // One unset bound is enough here, while IsUnset below needs both. A range with just its low
  // bound set is therefore not unset but has an empty bound.
  return !FElementClass || FLow->IsUnset() || FHigh->IsUnset();
}

bool TAtomRange::IsUnset() const { return !FElementClass || (FLow->IsUnset() && FHigh->IsUnset()); }

bool TAtomRange::IsEmpty() const {
  return IsEmptyOrDefault(FLow.get()) && IsEmptyOrDefault(FHigh.get());
}

void TAtomRange::SetText(std::string_view text) {
  RequireElementClass();
  if (text.empty()) {
    // The empty text goes to both bounds, and each bound's class decides what it means.
    FLow->SetText(text);
    FHigh->SetText(text);
    return;
  }
  // The first double dot splits the text; single dots inside dates do not match. In
  // 01.02.2021..05.02.2021 it is found at position 10, and the high bound starts at 12. An open
  // side hands its bound an empty text.
  const std::size_t split = text.find("..");
  if (split == std::string_view::npos) RaiseError("разделитель не найден");
  FLow->SetText(text.substr(0, split));
  FHigh->SetText(text.substr(split + 2));
}

void TAtomRange::ApplyExactness(std::int16_t exactness) {
  if (IsUnset()) return;
  // Both bounds are rounded by their own class, and the date, time and event classes take the
  // lower limit, so the high bound is moved down as well.
  FLow->ApplyExactness(exactness);
  FHigh->ApplyExactness(exactness);
}

void TAtomRange::DoAssign(const TAtomValue& source) {
  // The cast is unchecked, so the source has to be a range.
  const auto& that = static_cast<const TAtomRange&>(source);
  // A source without a class empties the bounds, but this range keeps its own element class.
  if (!that.FElementClass) {
    if (FElementClass) {
      FLow->Clear();
      FHigh->Clear();
    }
    return;
  }
  // Must come before the assignments, as it creates bounds of the source's class.
  SetElementClass(that.FElementClass);
  FLow->Assign(*that.FLow);
  FHigh->Assign(*that.FHigh);
}

std::uint8_t TAtomRange::DoCompare(const TAtomValue& other) const {
  const auto& that = static_cast<const TAtomRange&>(other);
  const std::uint8_t r = Compare(FLow.get(), that.FLow.get());
  // The high bounds matter only when the low ones compare as 1: 10..20 and 10..30 are decided by
  // 20 and 30, but 9..50 and 10..20 by 9 and 10.
  return r == 1 ? Compare(FHigh.get(), that.FHigh.get()) : r;
}

const void* TAtomRange::DoGetData() const {
  if (FBuffer.empty()) return nullptr;
  const std::size_t k = KeySize();
  // Zeroing first keeps bytes of an earlier call from showing through when a bound has no data or
  // less than its slot.
  std::memset(FBuffer.data(), 0, FBuffer.size());
  if (const void* low = FLow->GetData())
    std::memcpy(FBuffer.data(), low, std::min(k, FLow->GetDataSize()));
  if (const void* high = FHigh->GetData())
    std::memcpy(FBuffer.data() + k, high, std::min(k, FHigh->GetDataSize()));
  // The pointer leads into the range's own buffer, which the next call rewrites; a caller that
  // needs the bytes longer must copy them.
  return FBuffer.data();
}

void TAtomRange::DoSetData(const void* bytes, std::size_t size) {
  if (!bytes) {
    // Nil clears the values but leaves the element class in place.
    if (FElementClass) {
      FLow->Clear();
      FHigh->Clear();
    }
    return;
  }
  RequireElementClass();
  const std::size_t k = KeySize();
  // The size must match both slots exactly: with a key size of 4 only 8 bytes are accepted.
  if (size != 2 * k) RaiseError("передан некорректный размер данных");
  // Both bounds are read before either changes, so a refused bound leaves the range as it was.
  std::unique_ptr<TAtomValue> low = TAtomValue::CreateData(FElementClass, bytes, k);
  std::unique_ptr<TAtomValue> high =
      TAtomValue::CreateData(FElementClass, static_cast<const std::uint8_t*>(bytes) + k, k);
  FLow = std::move(low);
  FHigh = std::move(high);
}

// Joins the bounds with the same double dot at which SetText splits.
std::string TAtomRange::DoGetText() const { return FLow->GetText() + ".." + FHigh->GetText(); }

// --- calendar operations --------------------------------------------------------------------

namespace {

template <class T>
const T& AsKind(const TAtomValue& value) {
  // The pointer form of the cast gives nil on a mismatch, which is turned into the library's own
  // cast error.
  const T* typed = dynamic_cast<const T*>(&value);
  if (!typed) RaiseInvalidCast();
  return *typed;
}

template <class T>
T& AsKind(TAtomValue& value) {
  T* typed = dynamic_cast<T*>(&value);
  if (!typed) RaiseInvalidCast();
  return *typed;
}

}  // namespace

TPackedDate AsPackedDate(const TAtomValue* value) {
  // Readers take nil as the zero value, but an atom of another class still raises.
  return value ? AsKind<TAtomDate>(*value).GetPackedDate() : kZeroPackedDate;
}

std::int32_t AsDayNum(const TAtomValue* value) {
  return value ? AsKind<TAtomDate>(*value).GetDayNum() : 0;
}

void SetPackedDate(TAtomValue* value, TPackedDate date) {
  // A writer has nowhere to put the value, so nil raises here instead of being ignored.
  if (!value) RaiseInvalidCast();
  AsKind<TAtomDate>(*value).SetPackedDate(date);
}

TTimeRec GetTimeRec(const TAtomValue* value) {
  return value ? AsKind<TAtomTime>(*value).GetTimeRec() : kZeroTimeRec;
}

void SetTimeRec(TAtomValue* value, TTimeRec time) {
  if (!value) RaiseInvalidCast();
  AsKind<TAtomTime>(*value).SetTimeRec(time);
}

TEventRec GetEventRec(const TAtomValue* value) {
  if (!value) return kZeroEventRec;
  if (const auto* event = dynamic_cast<const TAtomEvent*>(value)) return event->GetEventRec();
  // Dates and times are widened to events: a date gets the zero time, a time gets the zero date.
  // Other classes raise.
  if (const auto* date = dynamic_cast<const TAtomDate*>(value))
    return MakeEventRec(date->GetPackedDate(), kZeroTimeRec);
  if (const auto* time = dynamic_cast<const TAtomTime*>(value))
    return MakeEventRec(kZeroPackedDate, time->GetTimeRec());
  RaiseError("Несоответствие типов");
}

void SetEventRec(TAtomValue* value, const TEventRec& event) {
  if (!value) RaiseInvalidCast();
  // Stricter than the reader above: only an event is accepted, since a date or a time would lose a
  // part.
  AsKind<TAtomEvent>(*value).DoSetEventRec(event);
}

std::unique_ptr<TAtomValue> AtomFromText(std::string_view text) {
  // The string class stays when no test below matches. The first match wins, so a text accepted as
  // a logic value is not tried as a number.
  TClass kind = &TAtomString::ClassInfo();
  if (TAtomDate::IsDateText(text)) {
    kind = &TAtomDate::ClassInfo();
  } else if (TAtomTime::IsTimeText(text)) {
    kind = &TAtomTime::ClassInfo();
  } else if (AtomTrue().IsValidText(text)) {
    kind = &TAtomLogic::ClassInfo();
  } else if (TAtomFloat::IsNumberText(text)) {
    kind = &TAtomFloat::ClassInfo();
  }
  std::unique_ptr<TAtomValue> value = TAtomValue::Create(kind);
  // The tests for dates and times look at the shape alone, so the chosen class still has to parse
  // the text: 99.99.2021 arrives here as a date.
  value->SetText(text);
  return value;
}

}  // namespace kr
