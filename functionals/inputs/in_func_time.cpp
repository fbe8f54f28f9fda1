/*
 * Shifts dates, times, events and numbers by amounts per unit, assembles them from parts, measures
 * the distance between two of them and rounds them to the limits of a unit. Dates and times mostly
 * pass through one common form, the event record, and are turned back into the type of the result
 * or input at the end. Except for the rounding, each calculation has a reverse that solves for one
 * input from the written result, taking the other inputs as given where it needs them. Input
 * numbers tie the methods together: the order in which FillDecl adds inputs is the order that
 * types, calculation and reverse rely on.
 */
#include "functionals/inputs/in_func_time.h"

#include <cmath>
#include <string>

#include "data/values/atom_dates.h"
#include "data/actions/transact_errors.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "functionals/inputs/in_func_arith.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_shapes.h"

namespace kr {

// The log is built at the first call, so it can be used from other static initialisers regardless
// of their order, and threads calling at once share one instance.
const TSysLog& IncomingTimeFunctionalsLog() {
  static const TSysLog log("omIncomingTimeFunctionals");
  return log;
}

namespace {

// Shared by the general shift and by the older shift classes, which put a notice in front of it.
constexpr const char* kShiftHint =
    "Умеет смещать дату, время, событие, число и их интервалы. Доступен реверс в любой из "
    "параметров. Если смещается число, то секундам соответствуют единицы, минутам - десятки, "
    "часам - сотни и т.д.";

// The weight of one unit (1 years .. 6 seconds) in the shift of a number.
long double NumberUnitWeight(int unit) { return std::pow(10.0L, 6 - unit); }

// A time moves around the clock: it is shifted as the time of a day far from both ends of the
// calendar, so that moving back across midnight wraps as moving forward does.
TPackedDate ClockDate() { return DaysToPackedDate(DayLimit() / 2); }

// The atom of a set atom value; nil for none (an absent, unset or structured value).
TAtomValue* SetAtomOf(TCustomVal* value) {
  return value && !value->IsUnset() ? AtomOf(value) : nullptr;
}
bool HasSetAtom(TCustomVal* value) { return SetAtomOf(value) != nullptr; }

// The event record of a set value (a date at 00:00:00, a time on the zero date); the zero event
// for none.
TEventRec EventRecOf(TCustomVal* value) { return GetEventRec(SetAtomOf(value)); }

// Of a set value (the callers test it first): a whole part taken from a number, kept only when it fits a byte of the records: a value
// outside 0..255 becomes the "unknown" byte, which no valid record holds.
std::uint8_t PartByte(TCustomVal* value) {
  // The fraction is cut towards zero, so 12.9 gives 12 and -0.5 gives 0. A value such as 300 gives
  // the unknown byte, which makes the validity test of the assembled record fail later.
  const long double x = std::trunc(SetAtomOf(value)->DoAsFloat());
  return x >= 0 && x <= 255 ? static_cast<std::uint8_t>(x) : kUnknownDatePart;
}

// Of a set value: the year of a number, at least 1; a year past the calendar's last one makes the date invalid.
bool SetYear(TPackedDate& date, TCustomVal* value) {
  long double year = std::trunc(SetAtomOf(value)->DoAsFloat());
  // Written as a negation so that a value that is not a number becomes 1 too, like zero and
  // negative years.
  if (!(year >= 1)) year = 1;
  // Tested before the conversion to int, so a huge number never reaches the cast; the date is left
  // untouched in this case.
  if (year > PackedDateYear(kLargestPackedDate)) return false;
  const int whole = static_cast<int>(year);
  // The year is stored in two bytes: 2024 becomes century 20 and year 24.
  date.Century = static_cast<std::uint8_t>(whole / 100);
  date.Year = static_cast<std::uint8_t>(whole % 100);
  return true;
}

// A new empty single value of the type.
std::unique_ptr<TCustomVal> NewValueOf(TType* type) { return CreateValueForAttr(type, PhysSingle); }

// A new single value of the type set from the event record (a date takes its date, a time its
// time of day).
std::unique_ptr<TCustomVal> ValueFromEventRec(TType* type, const TEventRec& event) {
  std::unique_ptr<TCustomVal> value = NewValueOf(type);
  TAtomValue* atom = AtomOf(value.get());
  // A type whose new value has no atom cannot hold an event record, so it is reported instead of
  // being dereferenced.
  if (!atom) RaiseUnexpectedBranch("Result is TAtomVal");
  atom->DoSetEventRec(event);
  return value;
}

// The value the reverse writes: the computed attribute's new value.
TCustomVal* WrittenValue(TInReverseRec& record) {
  return record.Point.GetModifier().CurrentValue();
}

// Lets the free function CalcDiscrete store its result straight in the modifier. A null value
// leaves the new value empty, which means no result; a modifier of another kind raises.
void SetNewValue(TFullInExec& exec, std::unique_ptr<TCustomVal> value) {
  TSingleModifier* modifier = exec.SingleModifier();
  if (!modifier) RaiseUnexpectedBranch("Modifier is TSingleModifier");
  modifier->NewVal = std::move(value);
}

}  // namespace

// --- Shifting and measuring values -----------------------------------------------------------

void ShiftAtomValue(TAtomValue& value, const TShiftAmounts& amounts, bool backward) {
  // An empty or default value has nothing to move and stays as it is, whatever the amounts.
  if (TAtomValue::IsEmptyOrDefault(&value)) return;
  const long double sign = backward ? -1 : 1;
  // Both ends of a range move by the same amounts, through the branch of their own type; an open
  // end stays open.
  if (auto* range = dynamic_cast<TAtomRange*>(&value)) {
    if (range->Low()) ShiftAtomValue(*range->Low(), amounts, backward);
    if (range->High()) ShiftAtomValue(*range->High(), amounts, backward);
    return;
  }
  if (auto* date = dynamic_cast<TAtomDate*>(&value)) {
    TPackedDate d = date->GetPackedDate();
    // Units go from years down to seconds, each applied to the result of the one before. A
    // backward shift negates the amounts but keeps this order.
    for (int unit = 1; unit <= 6; ++unit)
      if (amounts.Present[unit])
        d = PackedDateShiftReal(d, static_cast<TEventExactness>(unit), false, nullptr,
                                sign * amounts.Amount[unit]);
    date->SetPackedDate(d);
    return;
  }
  if (auto* time = dynamic_cast<TAtomTime*>(&value)) {
    // Only hours, minutes and seconds move a time. The helper date absorbs the overflow and is
    // dropped afterwards: 23:30 plus one hour comes out as 00:30.
    TEventRec event = MakeEventRec(ClockDate(), time->GetTimeRec());
    for (int unit = etnHour; unit <= etnSecond; ++unit)
      if (amounts.Present[unit])
        event = EventShiftReal(event, static_cast<TEventExactness>(unit), false, nullptr,
                               sign * amounts.Amount[unit]);
    time->SetTimeRec(EventRecTime(event));
    return;
  }
  if (auto* event = dynamic_cast<TAtomEvent*>(&value)) {
    TEventRec e = event->GetEventRec();
    for (int unit = 1; unit <= 6; ++unit)
      if (amounts.Present[unit])
        e = EventShiftReal(e, static_cast<TEventExactness>(unit), false, nullptr,
                           sign * amounts.Amount[unit]);
    // The event value holds seconds, so the shifted record is converted back before it is stored.
    event->SetValue(EventToSeconds(e));
    return;
  }
  if (auto* number = dynamic_cast<TAtomFloat*>(&value)) {
    long double x = number->GetValue();
    // Units of a number are powers of ten: one minute and five seconds add 10 + 5, so 100 becomes
    // 115, and a backward shift takes 115 to 100 again.
    for (int unit = 1; unit <= 6; ++unit)
      if (amounts.Present[unit]) x += sign * amounts.Amount[unit] * NumberUnitWeight(unit);
    number->SetValue(x);
    return;
  }
  RaiseError("AtomValue_Shift");
}

// Measures from the first value to the second in the given unit, positive when a second number is
// the larger one. Both must be of the same kind: a mixed pair falls through the branches to the
// error at the end. An absent or default value on either side gives 0 before the kinds are
// compared.
long double AtomValueDistance(const TAtomValue* first, const TAtomValue* second, int unit) {
  if (TAtomValue::IsEmptyOrDefault(first) || TAtomValue::IsEmptyOrDefault(second)) return 0;
  const auto e = static_cast<TEventExactness>(unit);
  const auto* a = first;
  const auto* b = second;
  if (auto* ra = dynamic_cast<const TAtomRange*>(a)) {
    // Ranges are compared by their low ends alone; an open low end gives 0.
    if (auto* rb = dynamic_cast<const TAtomRange*>(b)) return AtomValueDistance(ra->Low(), rb->Low(), unit);
  } else if (auto* da = dynamic_cast<const TAtomDate*>(a)) {
    if (auto* db = dynamic_cast<const TAtomDate*>(b))
      return PackedDateDiff(da->GetPackedDate(), db->GetPackedDate(), e);
  } else if (auto* ta = dynamic_cast<const TAtomTime*>(a)) {
    // TimeRecDiff takes the second value first, unlike the date and event calls around it.
    if (auto* tb = dynamic_cast<const TAtomTime*>(b))
      return TimeRecDiff(e, tb->GetTimeRec(), ta->GetTimeRec());
  } else if (auto* ea = dynamic_cast<const TAtomEvent*>(a)) {
    if (auto* eb = dynamic_cast<const TAtomEvent*>(b))
      return EventDiff(ea->GetEventRec(), eb->GetEventRec(), e);
  } else if (auto* na = dynamic_cast<const TAtomFloat*>(a)) {
    // The inverse of the number shift: from 100 to 130 in minutes is 30 / 10 = 3.
    if (auto* nb = dynamic_cast<const TAtomFloat*>(b))
      return (nb->GetValue() - na->GetValue()) / NumberUnitWeight(unit);
  }
  RaiseError("AtomValue_Shift");
}

// Moves the caller's socket on to the next one with option 5 whose element equals the number, so
// repeated calls with the same variable walk through the matches. A number outside 0..255 matches
// nothing, and the walk runs to its end.
bool NextSocketOfKind(TSocket*& socket, const TAttr& attr, int number) {
  while (attr.NextSocket(socket, 0))
    if (number >= 0 && number <= 255 && socket->HasOption(5) && socket->Element == number)
      return true;
  return false;
}

// --- TInFunc_EventShiftCustom ----------------------------------------------------------------

void TInFunc_EventShiftCustom::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Смещение значения (дата, время, событие, числа)", "Shift", "right",
                 kShiftHint, 0, shSingleAny);
  AddInput(*decl.Params, "Смещаемое значение", "Смещаемое значение", ipReverse);
  // Input n holds the amount of unit n - 1, years being unit 1 and seconds unit 6; ReadAmounts and
  // CalcReverse convert between the two by this offset.
  for (const char* caption : {"смещение на года", "смещение на месяца", "смещение на дни",
                              "смещение на часы", "смещение на минуты", "смещение на секунды"})
    AddInput(*decl.Params, caption, caption, ipReverse);
}

bool TInFunc_EventShiftCustom::AcceptsSocketType(const TFuncPnt& point) const {
  return PointTypeIsA(point, {11, 12, 13, 14});
}

// The shifted value takes the standard type its attribute descends from, the first match in the
// list deciding; the amounts are numbers. For an attribute of none of these types there is no
// input type.
TType* TInFunc_EventShiftCustom::GetParamType(int n, const TFuncPnt& point) const {
  if (n != 1) return StandardTypeOf(point, 14);
  for (int idt : {11, 13, 12, 14})
    if (PointTypeIsA(point, {idt})) return StandardTypeOf(point, idt);
  return nullptr;
}

// Only the shifted value may have the wider shapes, such as a range; an amount is one plain
// number.
std::uint8_t TInFunc_EventShiftCustom::GetParamShapes(int n, const TFuncPnt& point) const {
  return n == 1 ? TAtomIncomingFunc::GetParamShapes(n, point) : shSingleSimple;
}

// A time has no use for years, months and days, inputs 2 to 4, matching the units ShiftAtomValue
// applies to it.
bool TInFunc_EventShiftCustom::IsParamIgnored(const TFuncPnt& point, int n) const {
  return PointTypeIsA(point, {12}) && n >= 2 && n <= 4;
}

// Collects the amounts for both directions: the callback reads an input in the way its caller
// needs, from the calculation or for the reverse. The skipped input is the one being solved for,
// and 0 skips none. Units the class does not offer are not read, and an unset amount is not
// recorded, so the shift passes over it.
TShiftAmounts TInFunc_EventShiftCustom::ReadAmounts(
    const std::function<std::unique_ptr<TCustomVal>(int)>& read, int skipped) const {
  TShiftAmounts amounts;
  for (int unit = 1; unit <= 6; ++unit) {
    if (!HasShiftUnit(unit) || unit + 1 == skipped) continue;
    std::unique_ptr<TCustomVal> value = read(unit + 1);
    if (TAtomValue* atom = SetAtomOf(value.get())) amounts.Set(unit, atom->DoAsFloat());
  }
  return amounts;
}

void TInFunc_EventShiftCustom::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> source = GetParamValue(exec, 1);
  TAtomValue* atom = AtomOf(source.get());
  if (TAtomValue::IsEmptyOrDefault(atom)) return SetNew(exec, nullptr);
  const TShiftAmounts amounts = ReadAmounts([&](int n) { return GetParamValue(exec, n); }, 0);
  std::unique_ptr<TAtomVal> result = CreateResultAtom(exec.Point);
  if (!result->Atom) RaiseUnexpectedBranch("Result is TAtomVal");
  // The shift works on a copy in the result, so the source value stays as it was read.
  result->Atom->Assign(*atom);
  try {
    ShiftAtomValue(*result->Atom, amounts, false);
  } catch (const ETimeLimitError& e) {
    // A shift past the calendar's limits is reported as a transaction error naming the element,
    // the attribute and the object, so the failure can be traced to the value being calculated.
    throw ETransactError("Функционал не смог вычислить новое значение: " + e.Message, false,
                         static_cast<std::int32_t>(exec.Element()), &exec.Attr(),
                         TAtomValue::Copy(exec.ObjectValue().Addr.get()));
  }
  SetNew(exec, std::move(result));
}

// Takes the other amounts off the written value. What remains is the source itself for input 1;
// for an amount it is the source moved by that amount alone, so their distance is the answer. With
// numbers: source 100, seconds 5, written 135, solving for minutes (input 6) gives 135 - 5 = 130
// and (130 - 100) / 10 = 3.
std::unique_ptr<TCustomVal> TInFunc_EventShiftCustom::CalcReverse(TInReverseRec& record) {
  const int n = record.Param;
  if (n < 1 || n > 7) return RaiseCaseOutOfRange("AParamIndex");
  const TShiftAmounts amounts =
      ReadAmounts([&](int i) { return GetParamValueForReverse(record, i); }, n);
  // Works on a copy, because the written value still belongs to the modifier.
  std::unique_ptr<TCustomVal> back = TCustomVal::Copy(WrittenValue(record), true);
  if (TAtomValue* atom = SetAtomOf(back.get())) ShiftAtomValue(*atom, amounts, true);
  if (n == 1) return back;
  std::unique_ptr<TCustomVal> source = GetParamValueForReverse(record, 1);
  const long double distance = AtomValueDistance(SetAtomOf(source.get()), SetAtomOf(back.get()), n - 1);
  return NumberOfType(GetParamType(n, PointOf(record.Point)), distance);
}

// The older classes differ from the general shift in this hint alone as far as their declaration
// goes; the prefix tells users that they are obsolete but still work.
#define KR_OLD_SHIFT_DECL(T)                                    \
  void T::FillDecl(TInFuncDecl& decl) const {                   \
    TInFunc_EventShiftCustom::FillDecl(decl);                   \
    decl.Hint = std::string("Устарел, но работает! ") + kShiftHint; \
  }
KR_OLD_SHIFT_DECL(TInFunc_DataShift)
KR_OLD_SHIFT_DECL(TInFunc_TimeShift)
KR_OLD_SHIFT_DECL(TInFunc_EventShift)
#undef KR_OLD_SHIFT_DECL

// --- TInFunc_EventAssemblyCustom -------------------------------------------------------------

void TInFunc_EventAssemblyCustom::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Сборка значения (дата, время, событие)", "E<=", "new",
                 "сборка значения: время, дата, событие", 13, shSingleSimple);
  // Three whole values come first and six parts after them; CalcFull lets the later inputs
  // override the earlier ones.
  for (const char* caption :
       {"событие", "дата", "время", "год", "месяц", "день", "час", "минута", "секунда"})
    AddInput(*decl.Params, caption, caption, ipReverse);
}

bool TInFunc_EventAssemblyCustom::AcceptsSocketType(const TFuncPnt& point) const {
  return PointTypeIsA(point, {11, 12, 13});
}

TType* TInFunc_EventAssemblyCustom::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1: return StandardTypeOf(point, 13);
    case 2: return StandardTypeOf(point, 11);
    case 3: return StandardTypeOf(point, 12);
    default: return StandardTypeOf(point, 14);
  }
}

// A time is assembled from inputs 3 and 7 to 9, a date from inputs 2 and 4 to 6, and an event uses
// them all.
bool TInFunc_EventAssemblyCustom::IsParamIgnored(const TFuncPnt& point, int n) const {
  if (PointTypeIsA(point, {12})) return n == 1 || n == 2 || n == 4 || n == 5 || n == 6;
  if (PointTypeIsA(point, {11})) return n == 1 || n == 3 || n == 7 || n == 8 || n == 9;
  return false;
}

void TInFunc_EventAssemblyCustom::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> in[10];
  for (int n = 1; n <= 9; ++n) in[n] = GetParamValue(exec, n);
  const auto given = [&](int n) { return HasSetAtom(in[n].get()); };
  // Except for a time, something has to supply a year: the event, the date or the year input. A
  // month or an hour alone gives no value.
  if (!PointTypeIsA(PointOf(exec.Point), {12}) && !given(1) && !given(2) && !given(4))
    return SetNew(exec, nullptr);
  TEventRec event = given(1) ? EventRecOf(in[1].get()) : kZeroEventRec;
  if (given(2)) event.Date = EventRecOf(in[2].get()).Date;
  if (given(3)) {
    const TTimeRec time = EventRecTime(EventRecOf(in[3].get()));
    event.Hour = time.Hour;
    event.Minute = time.Minute;
    event.Second = time.Second;
  }
  bool valid = !given(4) || SetYear(event.Date, in[4].get());
  // Slot n - 5 belongs to input n, so the order here has to follow the inputs from month to
  // second.
  std::uint8_t* parts[] = {&event.Date.Month, &event.Date.Day, &event.Hour, &event.Minute,
                           &event.Second};
  for (int n = 5; n <= 9; ++n)
    if (given(n)) *parts[n - 5] = PartByte(in[n].get());
  // A missing month or day counts as the first, so a year of 2020 alone becomes 01.01.2020.
  if (event.Date.Month == 0) event.Date.Month = 1;
  if (event.Date.Day == 0) event.Date.Day = 1;
  // One bad part spoils the whole: with a day of 300 the result is the zero event, not the
  // remaining parts.
  if (!valid || !IsValidEventRec(event, false)) event = kZeroEventRec;
  std::unique_ptr<TAtomVal> result = CreateResultAtom(exec.Point);
  if (!result->Atom) RaiseUnexpectedBranch("Result is TAtomVal");
  result->Atom->DoSetEventRec(event);
  SetNew(exec, std::move(result));
}

// Takes the written value apart and hands the asked input its piece, so no other input has to be
// read. An unset written value is treated as the zero event.
std::unique_ptr<TCustomVal> TInFunc_EventAssemblyCustom::CalcReverse(TInReverseRec& record) {
  const int n = record.Param;
  const TEventRec event = EventRecOf(WrittenValue(record));
  TType* type = GetParamType(n, PointOf(record.Point));
  switch (n) {
    case 1:
    case 2:
    case 3: return ValueFromEventRec(type, event);
    case 4: return NumberOfType(type, PackedDateYear(event.Date));
    case 5: return NumberOfType(type, event.Date.Month);
    case 6: return NumberOfType(type, event.Date.Day);
    case 7: return NumberOfType(type, event.Hour);
    case 8: return NumberOfType(type, event.Minute);
    case 9: return NumberOfType(type, event.Second);
    default: break;
  }
  return RaiseCaseOutOfRange("AParams.ParamNum");
}

// --- TInFunc_DataAssembly --------------------------------------------------------------------

void TInFunc_DataAssembly::FillDecl(TInFuncDecl& decl) const {
  TInFunc_EventAssemblyCustom::FillDecl(decl);
  // The nine inputs added by the base are replaced by four, so the numbers mean something else
  // here and the methods below use their own numbering.
  decl.Params->Clear();
  for (const char* caption : {"дата", "года", "месяца", "дни"})
    AddInput(*decl.Params, caption, caption, ipReverse);
}

TType* TInFunc_DataAssembly::GetParamType(int n, const TFuncPnt& point) const {
  return StandardTypeOf(point, n == 1 ? 11 : 14);
}

// The same layering as in the event assembly, limited to a date: the whole date first, then year,
// month and day over it. Date 15.03.2020 with year 2021 gives 15.03.2021. Without a date and a
// year there is no value, even if a month or a day is given.
void TInFunc_DataAssembly::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> in[5];
  for (int n = 1; n <= 4; ++n) in[n] = GetParamValue(exec, n);
  const auto given = [&](int n) { return HasSetAtom(in[n].get()); };
  if (!given(1) && !given(2)) return SetNew(exec, nullptr);
  TPackedDate date = given(1) ? EventRecOf(in[1].get()).Date : kZeroPackedDate;
  bool valid = !given(2) || SetYear(date, in[2].get());
  if (given(3)) date.Month = PartByte(in[3].get());
  if (given(4)) date.Day = PartByte(in[4].get());
  if (date.Month == 0) date.Month = 1;
  if (date.Day == 0) date.Day = 1;
  // An impossible combination gives the zero date instead of an error.
  if (!valid || !IsValidPackedDate(date, false)) date = kZeroPackedDate;
  std::unique_ptr<TAtomVal> result = CreateResultAtom(exec.Point);
  if (!result->Atom) RaiseUnexpectedBranch("Result is TAtomVal");
  result->Atom->DoSetEventRec(MakeEventRec(date, kZeroTimeRec));
  SetNew(exec, std::move(result));
}

std::unique_ptr<TCustomVal> TInFunc_DataAssembly::CalcReverse(TInReverseRec& record) {
  const int n = record.Param;
  TCustomVal* written = WrittenValue(record);
  const TPackedDate date = EventRecOf(written).Date;
  TType* type = GetParamType(n, PointOf(record.Point));
  switch (n) {
    // The whole-date input takes the written value as it is; the other inputs take one number out
    // of it.
    case 1: return TCustomVal::Copy(written, true);
    case 2: return NumberOfType(type, PackedDateYear(date));
    case 3: return NumberOfType(type, date.Month);
    case 4: return NumberOfType(type, date.Day);
    default: break;
  }
  return RaiseCaseOutOfRange("AParams.ParamNum");
}

// --- Distances -------------------------------------------------------------------------------

void TInFunc_ValsRangeLenCustom::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Расстояние между двух значений.", "|-E-| ", "create_peer_to_peer",
                 "Вычисляет разницу между двумя значениями в точности значения атрибута. Ранее "
                 "назывался Интервал дат, событий, времени",
                 20, shSingleSimple);
  AddInput(*decl.Params, "Первое значение", "", ipReverse);
  AddInput(*decl.Params, "Второе значение", "", ipReverse);
}

TType* TInFunc_ValsRangeLenCustom::GetParamType(int, const TFuncPnt& point) const {
  return StandardTypeOf(point, 2);
}

void TInFunc_ValsRangeLenCustom::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> first = GetParamValue(exec, 1);
  std::unique_ptr<TCustomVal> second = GetParamValue(exec, 2);
  // Both ends are needed: with one of them unset there is no distance, not a distance of 0.
  if (!HasSetAtom(first.get()) || !HasSetAtom(second.get())) return SetNew(exec, nullptr);
  // The result attribute's type decides the unit, and CalcReverse takes it from the same place, so
  // the two directions agree.
  const TEventExactness unit = exec.Attr().ValueType()->TimeDiscreteUnit();
  SetNew(exec, ResultFromFloat(exec.Point, EventDiff(EventRecOf(first.get()),
                                                     EventRecOf(second.get()), unit)));
}

std::unique_ptr<TCustomVal> TInFunc_ValsRangeLenCustom::CalcReverse(TInReverseRec& record) {
  const int n = record.Param;
  if (n != 1 && n != 2) return RaiseCaseOutOfRange("AParams.ParamNum");
  TAtomValue* written = SetAtomOf(WrittenValue(record));
  // An unset written distance counts as 0, which puts the asked value on the other one.
  const long double distance = written ? written->DoAsFloat() : 0;
  const TEventExactness unit = record.Point.Attr.ValueType()->TimeDiscreteUnit();
  // The first value lies the distance before the second; the second the distance after the
  // first.
  std::unique_ptr<TCustomVal> other = GetParamValueForReverse(record, n == 1 ? 2 : 1);
  // With a unit of hours, a distance of 3 and a second value at 10:00, the first value becomes
  // 07:00; from a first value at 07:00 the second becomes 10:00.
  const TEventRec event = EventShiftReal(EventRecOf(other.get()), unit, false, nullptr,
                                         n == 1 ? -distance : distance);
  return ValueFromEventRec(GetParamType(n, PointOf(record.Point)), event);
}

// These variants narrow the base to one input type and give it a caption; calculation and reverse
// are inherited.
#define KR_VALUES_DISTANCE_DECL(T, caption, idt)                                   \
  void T::FillDecl(TInFuncDecl& decl) const {                                     \
    TInFunc_ValsRangeLenCustom::FillDecl(decl);                                   \
    decl.Caption = caption;                                                       \
  }                                                                               \
  TType* T::GetParamType(int, const TFuncPnt& point) const { return StandardTypeOf(point, idt); }
// The captions say "меджу" as they are stored.
KR_VALUES_DISTANCE_DECL(TInFunc_DataRange, "Расстояние меджу датами", 11)
KR_VALUES_DISTANCE_DECL(TInFunc_TimeRange, "Расстояние меджу временами", 12)
KR_VALUES_DISTANCE_DECL(TInFunc_EventRange, "Расстояние меджу событиями", 13)
#undef KR_VALUES_DISTANCE_DECL

// --- Discretes -------------------------------------------------------------------------------

TEventExactness DiscreteUnitOf(const TFuncPnt& point) {
  // The unit's number is one below the exactness: an exactness of 3 passes 2 on for conversion.
  return IntToEventExactness(static_cast<std::int16_t>(point.Exactness() - 1));
}

namespace {

using TLimitOfEvent = TEventRec (*)(const TEventRec& event, TEventExactness unit,
                                    TDateLimitKind kind);

// Brings the date limit to the signature the event limit already has, so one routine serves the
// three kinds; the time of day is dropped.
TEventRec DateLimitOf(const TEventRec& event, TEventExactness unit, TDateLimitKind kind) {
  return MakeEventRec(PackedDateLimit(event.Date, unit, kind), kZeroTimeRec);
}

// The counterpart for a time: only the time of day is rounded, and the date part is left at zero.
TEventRec TimeLimitOf(const TEventRec& event, TEventExactness unit, TDateLimitKind kind) {
  return MakeEventRec(kZeroPackedDate, TimeRecLimit(unit, kind, EventRecTime(event)));
}

// No value for an absent or unset input; else a new value of the attribute's shape holding the
// input's limit at the unit of the attribute's exactness.
void CalcDiscrete(TIncomingFunc& functional, TFullInExec& exec, bool upper, TLimitOfEvent limit) {
  std::unique_ptr<TCustomVal> source = functional.GetParamValue(exec, 1);
  if (!HasSetAtom(source.get())) return SetNewValue(exec, nullptr);
  // The input arrives as an event record whatever its type, so the limit function alone decides
  // which part of it counts.
  const TEventRec event =
      limit(EventRecOf(source.get()), DiscreteUnitOf(PointOf(exec.Point)), upper ? dlkUpper : dlkLower);
  std::unique_ptr<TAtomVal> result = TIncomingFunc::CreateResultAtom(exec.Point);
  if (!result->Atom) RaiseUnexpectedBranch("Result is TAtomVal");
  result->Atom->DoSetEventRec(event);
  SetNewValue(exec, std::move(result));
}

// Sets what the two directions of a base have in common. The icon is cleared because each
// direction sets its own afterwards.
void FillDiscreteDecl(TInFuncDecl& decl, std::uint8_t fixedType, const char* input) {
  decl.FixedType = fixedType;
  decl.Shapes = shSingleSimple;
  decl.IconKey.clear();
  AddInput(*decl.Params, input, input, ipChain3 | ipLink);
}

}  // namespace

// The three bases differ in their fixed type, their input and how a limit is taken.
#define KR_DISCRETE_LIMIT_BASE_BODY(T, fixedType, input, paramType, limit)       \
  bool T::IsUpperLimit() const { RaiseAbstractCall(); }                         \
  void T::FillDecl(TInFuncDecl& decl) const {                                   \
    TAtomIncomingFunc::FillDecl(decl);                                          \
    FillDiscreteDecl(decl, fixedType, input);                                   \
  }                                                                             \
  TType* T::GetParamType(int, const TFuncPnt& point) const { return paramType; } \
  void T::CalcFull(TFullInExec& exec) { CalcDiscrete(*this, exec, IsUpperLimit(), limit); }

// IsUpperLimit raises in the bases, so CalcFull works only in a class that overrides it with its
// direction. The date and time inputs take the attribute's declared type, the event input its
// value type.
KR_DISCRETE_LIMIT_BASE_BODY(TInFunc_DateDiscreteLimitCustom, 11, "Дата", point.DeclaredType(),
                            DateLimitOf)
KR_DISCRETE_LIMIT_BASE_BODY(TInFunc_TimeDiscreteLimitCustom, 12, "Время", point.DeclaredType(),
                            TimeLimitOf)
KR_DISCRETE_LIMIT_BASE_BODY(TInFunc_EventDiscreteLimitCustom, 13, "Событие", point.ValueType(),
                            EventRecLimit)

#undef KR_DISCRETE_LIMIT_BASE_BODY

// The texts of each direction.
#define KR_DISCRETE_LIMIT_TEXTS(T, Base, caption, shortCaption, icon, hint) \
  void T::FillDecl(TInFuncDecl& decl) const {                             \
    Base::FillDecl(decl);                                                 \
    decl.Caption = caption;                                               \
    decl.ShortCaption = shortCaption;                                     \
    decl.IconKey = icon;                                                  \
    decl.Hint = hint;                                                     \
  }

KR_DISCRETE_LIMIT_TEXTS(TInFunc_DateDiscreteLimitLow, TInFunc_DateDiscreteLimitCustom,
                        "Нижний предел дискрета даты", "LowDiscrete", "down",
                        "взятие нижнего предела дискрета даты. Например 15.02.2006 -> 01.02.2006")
KR_DISCRETE_LIMIT_TEXTS(TInFunc_DateDiscreteLimitHigh, TInFunc_DateDiscreteLimitCustom,
                        "Верхний предел дискрета даты", "HighDiscrete", "up",
                        "взятие верхнего предела дискрета даты. Например 15.03.2006 -> 31.03.2006")
// The lower time discrete's hint says "верхнего" although its example rounds down; it is the
// stored text.
KR_DISCRETE_LIMIT_TEXTS(TInFunc_TimeDiscreteLimitLow, TInFunc_TimeDiscreteLimitCustom,
                        "взятие нижнего предела дискрета времени", "LowTimeDiscrete", "down",
                        "взятие верхнего предела дискрета времени. Например 22:15:03 -> 22:15:00")
KR_DISCRETE_LIMIT_TEXTS(TInFunc_TimeDiscreteLimitHigh, TInFunc_TimeDiscreteLimitCustom,
                        "взятие верхнего предела дискрета времени", "HighTimeDiscrete", "up",
                        "взятие верхнего предела дискрета времени. Например 22:15:03 -> 22:15:59")
KR_DISCRETE_LIMIT_TEXTS(TInFunc_EventDiscreteLimitLow, TInFunc_EventDiscreteLimitCustom,
                        "взятие нижнего предела дискрета события", "LowEventDiscrete", "down",
                        "взятие нижнего предела дискрета события.")
KR_DISCRETE_LIMIT_TEXTS(TInFunc_EventDiscreteLimitHigh, TInFunc_EventDiscreteLimitCustom,
                        "взятие верхнего предела дискрета события", "HighEventDiscrete", "up",
                        "взятие верхнего предела дискрета события.")

#undef KR_DISCRETE_LIMIT_TEXTS

}  // namespace kr
