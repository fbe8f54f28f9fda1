/*
 * Turns one number, date, time or event into a derived value, writes some of those values back to
 * their source, and spreads a number over several targets. In the date, time and event families a
 * shared Calculate converts the source to a plain day, time or event number and hands it to the
 * virtual Part of the concrete class; the zero comparison does the same through Test. The type
 * code reported by GetResultType has to match the type of the value that Part or Calculate
 * creates. Reverse members run the opposite way: they take the written value and leave the new
 * source value in the modifier's NewVal. The distribution works in steps instead, with
 * BeginIterate storing the remainders in the params and EndIterate consuming them target by
 * target.
 */
#include "functionals/outputs/out_date_number.h"

#include <cmath>

#include "data/values/atom_dates.h"
#include "data/session/engine_params.h"
#include "data/values/value_tree.h"
#include "foundation/text/number_format.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_shapes.h"
#include "platform/numconv.h"
#include "storage/base/packed_dates.h"

namespace kr {

namespace {

// The texts of a member whose hint and short caption repeat the caption.
void Texts(TOutFuncDecl& decl, std::string_view caption) {
  // The caption is stored first because the other two texts are copied from the declaration, not
  // from the parameter.
  decl.Caption = caption;
  decl.Hint = decl.Caption;
  decl.ShortCaption = decl.Caption;
}

// The source number stepped by one: X + step, X being 0 for an absent source.
std::unique_ptr<TOutResult> Stepped(const TOutCalcRecord& record, long double step) {
  // An absent source still gives a result: +1 answers 1 and -1 answers -1.
  const long double x = record.Source ? ValToFloat(record.Source.get()) : 0;
  return TOutResult::Owned(NumberOfType(StandardTypeOf(record.Attr, 15), x + step));
}

// The written number, stepped, becomes the modifier's value.
void ReverseStepped(TFullOutReverseExec& exec, TReverseImpulse& impulse, long double step) {
  TSingleModifier& modifier = TOutgoingFunc::SingleModifierOf(exec);
  // The step is applied to a copy held by the modifier, so the value carried by the impulse is not
  // the one being changed.
  modifier.NewVal = TCustomVal::Copy(TOutgoingFunc::SingleReverseValue(impulse), true);
  // The step passed here is the opposite of the one used by Calculate. With +1, a source of 4 is
  // shown as 5, and writing 9 stores 8. If the copy is null, the modifier is left without a new
  // value.
  if (modifier.NewVal) SetValFloat(modifier.NewVal.get(), ValToFloat(modifier.NewVal.get()) + step);
}

}  // namespace

// --- Numbers ------------------------------------------------------------------------------------

void TOutFunc_CustomNumber::FillDecl(TOutFuncDecl& decl) const {
  // The inherited declaration is filled first and then overridden. Derived classes follow the same
  // order, since the two texts cleared here would otherwise wipe out their own.
  TAtomOutgoingFunc::FillDecl(decl);
  decl.SourceType = 15;
  decl.Shapes = shSingleSimple;
  decl.Caption.clear();
  decl.Hint.clear();
}

// The type code here must stay equal to the one Calculate passes to ResultFromBool, or the
// declared type and the produced value would differ.
TType* TOutFunc_CustomNumberCompareWithZero::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, 4);
}

std::unique_ptr<TOutResult> TOutFunc_CustomNumberCompareWithZero::Calculate(
    TOutCalcRecord& record) {
  // An absent source is tested as 0, so the test for equality with zero answers true for it and
  // not an empty result.
  const long double x = record.Source ? ValToFloat(record.Source.get()) : 0;
  return TOutResult::Owned(ResultFromBool(StandardTypeOf(record.Attr, 4), Test(x)));
}

// The base has no answer of its own; a concrete comparison must override this, as Calculate calls
// it unconditionally.
bool TOutFunc_CustomNumberCompareWithZero::Test(long double) const { RaiseAbstractCall(); }

void TOutFunc_NumberEqualZero::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomNumberCompareWithZero::FillDecl(decl);
  decl.Caption = "Равно ли число нулю?";
  decl.Hint = decl.Caption;
  // The short caption differs from the other two texts, which is why the three are set one by one
  // and not through Texts.
  decl.ShortCaption = "=0?";
}

void TOutFunc_NumberInc::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomNumber::FillDecl(decl);
  Texts(decl, "+1");
  // Goes together with the ExecuteReverse override below, which undoes the step on a written
  // value.
  decl.ReverseAllowed = 1;
}

TType* TOutFunc_NumberInc::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, 15);
}

std::unique_ptr<TOutResult> TOutFunc_NumberInc::Calculate(TOutCalcRecord& record) {
  return Stepped(record, 1);
}

// Calculate adds 1, so the written number is lowered by 1 to get back to the source.
void TOutFunc_NumberInc::ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) {
  ReverseStepped(exec, impulse, -1);
}

void TOutFunc_NumberDec::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomNumber::FillDecl(decl);
  Texts(decl, "-1");
  decl.ReverseAllowed = 1;
}

TType* TOutFunc_NumberDec::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, 15);
}

std::unique_ptr<TOutResult> TOutFunc_NumberDec::Calculate(TOutCalcRecord& record) {
  return Stepped(record, -1);
}

// Calculate subtracts 1, so the written number is raised by 1: writing 9 stores 10.
void TOutFunc_NumberDec::ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) {
  ReverseStepped(exec, impulse, 1);
}

// --- Dates --------------------------------------------------------------------------------------

void TOutFunc_CustomDateSource::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.SourceType = 11;
  decl.Shapes = shSingleSimple;
}

// GivesDate selects the declared type, while Part builds the value separately. A member whose Part
// returns Date() must therefore also override GivesDate to true, otherwise a date would be
// declared as a number.
TType* TOutFunc_CustomDateSource::GetResultType(const TFuncPnt& point) const {
  return GivesDate() ? TAtomOutgoingFunc::GetResultType(point) : StandardTypeOf(point, 15);
}

std::uint8_t TOutFunc_CustomDateSource::GetResultKind(const TFuncPnt& point) const {
  return GivesDate() ? TAtomOutgoingFunc::GetResultKind(point) : shSingleSimple;
}

std::unique_ptr<TOutResult> TOutFunc_CustomDateSource::Calculate(TOutCalcRecord& record) {
  // Dates differ from numbers, times and events here: a missing source is not replaced by 0 but
  // ends the calculation with a null result, so Part is called just for a date that is set.
  if (!record.Source || record.Source->IsUnset()) return nullptr;
  return TOutResult::Owned(Part(record, ValToDayNum(record.Source.get())));
}

std::unique_ptr<TCustomVal> TOutFunc_CustomDateSource::Part(TOutCalcRecord&, std::int32_t) const {
  RaiseAbstractCall();
}

std::unique_ptr<TCustomVal> TOutFunc_CustomDateSource::Number(const TOutCalcRecord& record,
                                                              long double number) {
  return NumberOfType(StandardTypeOf(record.Attr, 15), number);
}

// Packs the year, month and day, converts them back to a day number and stores that in a new
// value. The type comes from the bound attribute, and a null type is passed when the record has no
// attribute.
std::unique_ptr<TCustomVal> TOutFunc_CustomDateSource::Date(const TOutCalcRecord& record,
                                                            int year, int month, int day) {
  std::unique_ptr<TCustomVal> value =
      CreateValueForAttr(record.Attr ? record.Attr->ValueType() : nullptr, PhysSingle);
  SetValDayNum(value.get(), PackedDateToDays(EncodePackedDate(year, month, day)));
  return value;
}

void TOutFunc_DataYear::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  Texts(decl, "Номер года");
}

std::unique_ptr<TCustomVal> TOutFunc_DataYear::Part(TOutCalcRecord& record,
                                                    std::int32_t dayNum) const {
  // The year is obtained through PackedDateYear, whereas the month and day are read directly as
  // fields of the packed date.
  return Number(record, PackedDateYear(DaysToPackedDate(dayNum)));
}

void TOutFunc_DataMonth::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  Texts(decl, "Номер месяца");
}

std::unique_ptr<TCustomVal> TOutFunc_DataMonth::Part(TOutCalcRecord& record,
                                                     std::int32_t dayNum) const {
  return Number(record, DaysToPackedDate(dayNum).Month);
}

void TOutFunc_DataKvartal::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_DataMonth::FillDecl(decl);
  // Replaces the month texts that the inherited FillDecl has just set, as this class derives from
  // the month reader.
  Texts(decl, "Номер квартала");
}

std::unique_ptr<TCustomVal> TOutFunc_DataKvartal::Part(TOutCalcRecord& record,
                                                       std::int32_t dayNum) const {
  // Integer division groups the months by three after shifting them to start at 0: month 3 gives 2
  // / 3 + 1 = 1, month 4 gives 3 / 3 + 1 = 2, and month 12 gives 11 / 3 + 1 = 4.
  return Number(record, (DaysToPackedDate(dayNum).Month - 1) / 3 + 1);
}

void TOutFunc_DataDay::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  Texts(decl, "Номер дня");
}

std::unique_ptr<TCustomVal> TOutFunc_DataDay::Part(TOutCalcRecord& record,
                                                   std::int32_t dayNum) const {
  return Number(record, DaysToPackedDate(dayNum).Day);
}

void TOutFunc_DataMonthFirstDate::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  Texts(decl, "Начало месяца");
}

std::unique_ptr<TCustomVal> TOutFunc_DataMonthFirstDate::Part(TOutCalcRecord& record,
                                                              std::int32_t dayNum) const {
  const TPackedDate date = DaysToPackedDate(dayNum);
  // Keeps the year and month and replaces the day: 17 May 2024 becomes 1 May 2024.
  return Date(record, PackedDateYear(date), date.Month, 1);
}

void TOutFunc_DataMonthLastDate::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  Texts(decl, "Конец месяца");
}

std::unique_ptr<TCustomVal> TOutFunc_DataMonthLastDate::Part(TOutCalcRecord& record,
                                                             std::int32_t dayNum) const {
  const TPackedDate date = DaysToPackedDate(dayNum);
  const int year = PackedDateYear(date);
  // The year is passed along with the month because the length of February depends on it: 10
  // February 2024 becomes 29 February, but in 2023 it becomes 28 February.
  return Date(record, year, date.Month, DaysInMonthOf(year, date.Month));
}

void TOutFunc_DataYearFirstDate::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  Texts(decl, "Начало года");
}

std::unique_ptr<TCustomVal> TOutFunc_DataYearFirstDate::Part(TOutCalcRecord& record,
                                                             std::int32_t dayNum) const {
  return Date(record, PackedDateYear(DaysToPackedDate(dayNum)), 1, 1);
}

void TOutFunc_DataYearLastDate::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  Texts(decl, "Конец года");
}

std::unique_ptr<TCustomVal> TOutFunc_DataYearLastDate::Part(TOutCalcRecord& record,
                                                            std::int32_t dayNum) const {
  // The day can be a constant because December has 31 days in any year.
  return Date(record, PackedDateYear(DaysToPackedDate(dayNum)), 12, 31);
}

// --- Times --------------------------------------------------------------------------------------

void TOutFunc_CustomTimeSource::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.SourceType = 12;
  decl.Shapes = shSingleSimple;
}

TType* TOutFunc_CustomTimeSource::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, 15);
}

std::unique_ptr<TOutResult> TOutFunc_CustomTimeSource::Calculate(TOutCalcRecord& record) {
  // Without a source Part still runs, with time 0, so the hour, minute and second readers answer 0
  // and the afternoon test answers false.
  return TOutResult::Owned(Part(record, record.Source ? ValToTimeNum(record.Source.get()) : 0));
}

std::unique_ptr<TCustomVal> TOutFunc_CustomTimeSource::Part(TOutCalcRecord&, std::int32_t) const {
  RaiseAbstractCall();
}

void TOutFunc_TimeHour::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  Texts(decl, "Час");
}

std::unique_ptr<TCustomVal> TOutFunc_TimeHour::Part(TOutCalcRecord& record,
                                                    std::int32_t timeNum) const {
  return NumberOfType(StandardTypeOf(record.Attr, 15), TimeNumToRec(timeNum).Hour);
}

void TOutFunc_TimeMinute::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  Texts(decl, "Минута");
}

std::unique_ptr<TCustomVal> TOutFunc_TimeMinute::Part(TOutCalcRecord& record,
                                                      std::int32_t timeNum) const {
  return NumberOfType(StandardTypeOf(record.Attr, 15), TimeNumToRec(timeNum).Minute);
}

void TOutFunc_TimeSecond::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  Texts(decl, "Секунда");
}

std::unique_ptr<TCustomVal> TOutFunc_TimeSecond::Part(TOutCalcRecord& record,
                                                      std::int32_t timeNum) const {
  return NumberOfType(StandardTypeOf(record.Attr, 15), TimeNumToRec(timeNum).Second);
}

void TOutFunc_TimeIsAfterNoon::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  Texts(decl, "После полудня");
}

// Overrides the number type of the family, since Part below returns a logic value of type code 4.
TType* TOutFunc_TimeIsAfterNoon::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, 4);
}

std::unique_ptr<TCustomVal> TOutFunc_TimeIsAfterNoon::Part(TOutCalcRecord& record,
                                                           std::int32_t timeNum) const {
  // The time number counts seconds from midnight, so noon is 43200. At 12:00:00 the answer is
  // false, at 12:00:01 it is true.
  return ResultFromBool(StandardTypeOf(record.Attr, 4), timeNum > 12 * 3600);
}

// --- Events -------------------------------------------------------------------------------------

void TOutFunc_CustomEventSource::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.SourceType = 13;
  decl.Shapes = shSingleSimple;
}

// A default for the family; the date, time and distribution members below each replace it with the
// type of their own result.
TType* TOutFunc_CustomEventSource::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, 14);
}

std::unique_ptr<TOutResult> TOutFunc_CustomEventSource::Calculate(TOutCalcRecord& record) {
  return TOutResult::Owned(Part(record, record.Source ? ValToEventNum(record.Source.get()) : 0));
}

std::unique_ptr<TCustomVal> TOutFunc_CustomEventSource::Part(TOutCalcRecord&, std::int64_t) const {
  RaiseAbstractCall();
}

// Shared by the date and time reverses: it finds the current event, lets combine merge the written
// part into it, and stores the outcome as a new value. Because combine is a plain function
// pointer, the lambdas passed in cannot capture anything and get what they need through the two
// arguments.
void TOutFunc_CustomEventSource::ReverseWith(TFullOutReverseExec& exec, TReverseImpulse& impulse,
                                             std::int64_t (*combine)(std::int64_t current,
                                                                     TCustomVal* written)) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  TCustomVal* written = SingleReverseValue(impulse);
  // The value before the write (with an earlier change of the session); for a hidden attribute
  // the stored one.
  TCustomVal* current = modifier.OldVal ? modifier.OldVal.get()
                        : modifier.CurRef ? modifier.CurRef->Val
                                          : nullptr;
  // A missing current value becomes event 0 here, but a missing written value is passed on as
  // null, so combine has to handle that case itself.
  const std::int64_t event = combine(current ? ValToEventNum(current) : 0, written);
  // The new value takes the type of the source attribute, not of the date or time that was
  // written, because the whole event is stored back.
  std::unique_ptr<TCustomVal> value = CreateValueForAttr(exec.Point.Attr.ValueType(), PhysSingle);
  SetValEventNum(value.get(), event);
  modifier.NewVal = std::move(value);
}

void TOutFunc_EventDate::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomEventSource::FillDecl(decl);
  decl.Caption = "Дата";
  decl.Hint = "Возвращает дату из события";
  decl.ShortCaption = "Дата";
  decl.ReverseAllowed = 1;
}

TType* TOutFunc_EventDate::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, 11);
}

std::unique_ptr<TCustomVal> TOutFunc_EventDate::Part(TOutCalcRecord& record,
                                                     std::int64_t event) const {
  // Uses the same type code as GetResultType above; the two have to change together.
  std::unique_ptr<TCustomVal> value = CreateValueForAttr(StandardTypeOf(record.Attr, 11), PhysSingle);
  SetValDayNum(value.get(), EventNumToDayNum(event));
  return value;
}

void TOutFunc_EventDate::ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) {
  ReverseWith(exec, impulse, [](std::int64_t current, TCustomVal* written) {
    // The day comes from the written value and the time from the current event. For an event of 5
    // March 14:30, writing 1 April gives 1 April 14:30. A null written value gives day number 0
    // with the time kept.
    return DaySecondsToEventNum(written ? ValToDayNum(written) : 0, EventNumToTimeNum(current));
  });
}

void TOutFunc_EventTime::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomEventSource::FillDecl(decl);
  decl.Caption = "Время";
  decl.Hint = "Возвращает время из события";
  decl.ShortCaption = "Время";
  decl.ReverseAllowed = 1;
}

TType* TOutFunc_EventTime::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, 12);
}

std::unique_ptr<TCustomVal> TOutFunc_EventTime::Part(TOutCalcRecord& record,
                                                     std::int64_t event) const {
  std::unique_ptr<TCustomVal> value = CreateValueForAttr(StandardTypeOf(record.Attr, 12), PhysSingle);
  SetValTimeNum(value.get(), EventNumToTimeNum(event));
  return value;
}

void TOutFunc_EventTime::ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) {
  ReverseWith(exec, impulse, [](std::int64_t current, TCustomVal* written) {
    // The mirror of the date reverse: for an event of 5 March 14:30, writing 09:00 gives 5 March
    // 09:00. A null written value sets the time to 0, which is midnight of the same day.
    return DaySecondsToEventNum(EventNumToDayNum(current), written ? ValToTimeNum(written) : 0);
  });
}

// --- The distribution ---------------------------------------------------------------------------

namespace {

// The distributions begun, and the trace of every portion (its line written with the count).
TDECounter& DistributionCounter() {
  // A function-local static, created on the first call and then shared by all distributions, so
  // the count runs across them and not per distribution.
  static TDECounter counter("распределение", false, 1000);
  return counter;
}

TDECounter& DistributionTraceCounter() {
  static TDECounter counter("итераций распределения", false, 1000);
  return counter;
}

long double NumberOfRef(const TValRef* ref) {
  // A missing reference, a reference without a value and an unset value are all read as 0, so
  // callers need no checks of their own.
  return ref && ref->Val && !ref->Val->IsUnset() ? ValToFloat(ref->Val) : 0;
}

// A new portion: a number of the declaration of the iteration's point.
std::unique_ptr<TCustomVal> NewPortion(const TMemIterateParams& params) {
  // Without a point a null attribute is passed on for the type lookup. The number starts at 0 and
  // is overwritten when a target's portion is known.
  return NumberOfType(StandardTypeOf(params.Point ? params.Point->Attr : nullptr, 15), 0);
}

}  // namespace

void TOutFunc_NumDistribution::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomEventSource::FillDecl(decl);
  Texts(decl, "распределение");
  // Must follow the inherited call, which sets the event source type 13; the distribution reads a
  // number instead.
  decl.SourceType = 15;
  decl.IterativeMemory = 1;
  decl.NearParamMode = 2;
  decl.NearParamCaption = "База распределяемой суммы";
  decl.FarParamMode = 2;
  decl.FarParamCaption = "База итогового значения";
}

TType* TOutFunc_NumDistribution::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, 15);
}

void TOutFunc_NumDistribution::NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  info.Type = StandardTypeOf(point, 14);
  info.Shapes = shSingleSimple;
}

void TOutFunc_NumDistribution::GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  info.Type = StandardTypeOf(point, 14);
  info.Shapes = shSingleSimple;
}

// A portion depends on the remainders left by earlier targets, which a single calculation does not
// have; the work is done by BeginIterate and EndIterate.
std::unique_ptr<TOutResult> TOutFunc_NumDistribution::Calculate(TOutCalcRecord&) {
  RaiseAbstractCall();
}

void TOutFunc_NumDistribution::BeginIterate(TMemIterateParams& params) {
  auto state = std::make_unique<TNumDistributionSafe>();
  state->BaseRemaining = NumberOfRef(params.NearRef.get());
  state->ValueRemaining = NumberOfRef(params.SourceRef.get());
  // The distribution works on the magnitude and remembers the sign, so that a remainder below zero
  // in EndIterate can only mean that too much was given out. EndIterate puts the sign back on each
  // portion.
  if (state->ValueRemaining < 0) {
    state->Negative = true;
    state->ValueRemaining = -state->ValueRemaining;
  }
  // Without a whole to share there is nothing to spread: the first target's base would drive
  // the remaining base below zero and the next portions the wrong way.
  if (state->BaseRemaining == 0) state->ValueRemaining = 0;
  params.SetResultVal(NewPortion(params));
  // Ownership of the state passes to the params here, so the local pointer must not be used after
  // this line.
  params.SetState(std::move(state));
  DistributionCounter().Tick();
}

// Gives the current target its share of what is left, not of the original total, so rounding
// differences move on to later targets. Spreading 100 over a base of 7 with targets 1, 2 and 4 and
// no decimals: 1/7 of 100 rounds to 14, leaving 6 and 86; 2/6 of 86 rounds to 29, leaving 4 and
// 57; 4/4 of 57 is 57. The portions add up to 100.
void TOutFunc_NumDistribution::EndIterate(TMemIterateParams& params) {
  // The cast gives null both for an absent state and for a state of another class, and both cases
  // end in the abstract call below.
  auto* state = dynamic_cast<TNumDistributionSafe*>(params.State.get());
  // Without a begun distribution there is nothing to end.
  if (!state) RaiseAbstractCall();
  const long double base = NumberOfRef(params.FarRef.get());
  // Decimal places; a negative exactness (tens, hundreds) travels in the unsigned field.
  const int exactness = static_cast<std::int16_t>(params.TargetExactness);
  // Logged before the subtraction, so the line shows the remainders this portion is computed from.
  DistributionTraceCounter().TickMsg("... BaseOstatok=" + plat::FloatToStr(state->BaseRemaining) +
                                     "  ValOstatok=" + plat::FloatToStr(state->ValueRemaining));
  // The remaining base must still include this target's own base at this point. The zero check
  // prevents a division by zero and gives 0 to targets that come after the base or the value is
  // used up.
  long double portion = state->BaseRemaining != 0 && state->ValueRemaining != 0
                            ? base / state->BaseRemaining * state->ValueRemaining
                            : 0;
  // Rounding comes before the subtraction so that the remainder reflects what was actually handed
  // out; subtracting the unrounded share would lose the rounding difference.
  portion = RoundToDecimals(exactness, portion);
  state->BaseRemaining -= base;
  state->ValueRemaining -= portion;
  // Clears the tiny residue of floating-point subtraction. Without it, a remainder such as -1e-15
  // would count as overspent in the next check and change a correct portion.
  if (std::fabs(state->ValueRemaining) < 1e-11L) state->ValueRemaining = 0;
  if (state->ValueRemaining < 0) {
    portion -= TenPower(exactness);
    state->ValueRemaining = 0;
  }
  // The result value may no longer be in the params, so a new one is created before the portion is
  // stored in it.
  if (!params.ResultVal) params.SetResultVal(NewPortion(params));
  SetValFloat(params.ResultVal.get(), state->Negative ? -portion : portion);
}

}  // namespace kr
