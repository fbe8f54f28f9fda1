/*
 * Evaluates functionals over a two-bound range value and, for the length and the two bounds,
 * writes a value back into the stored range. A read goes from the record's source through
 * SourceAtom or SourceRange to a freshly owned result, so the source itself is not changed. A
 * write copies the value before the write, alters the copy and leaves it in the modifier's NewVal.
 * The fold, assembling and changing families each put the common work in a base Calculate and
 * leave one virtual step (Step, Make or Change) to the members. FillDecl chains from base to
 * member, later assignments replacing earlier ones.
 */
#include "functionals/outputs/out_ranges.h"

#include <cmath>

#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "functionals/core/range_tools.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/value_shapes.h"
#include "storage/base/exactness.h"

namespace kr {

namespace {

// The texts of a member whose hint and short caption repeat the caption unless a hint is given.
void RangeTexts(TOutFuncDecl& decl, std::string_view caption, std::string_view hint = {}) {
  // Overwrites all three texts at once, so a member calls it after its base's FillDecl; a caption
  // set by the base is then fully replaced.
  decl.Caption = caption;
  decl.Hint = hint.empty() ? caption : hint;
  decl.ShortCaption = decl.Caption;
}

// The source's atom; nil for an absent or unset source.
TAtomValue* SourceAtom(const TOutCalcRecord& record) {
  // Absent and unset sources both become nil here, so callers need a single test.
  TAtomValue* atom = AtomOf(record.Source.get());
  return atom && !atom->IsUnset() ? atom : nullptr;
}

// The source's range; nil for an absent or unset source. A source that holds no range raises
// the atom kind error.
TAtomRange* SourceRange(const TOutCalcRecord& record) {
  // The nil test comes first: a missing source ends quietly with no result, and only a set atom of
  // another kind raises.
  TAtomValue* atom = SourceAtom(record);
  return atom ? &RequireRange(atom) : nullptr;
}

// A parameter that must be a range (nil stays nil).
const TAtomRange* ParamRange(TAtomValue* param) { return param ? &RequireRange(param) : nullptr; }

// The far parameter's number; 0 when it is absent.
long double FarNumber(const TAtomValue* far) { return far ? far->DoAsFloat() : 0; }

// The source's value before the write (with an earlier change of the session); for a hidden
// attribute the stored one.
TCustomVal* ValueBeforeWrite(TSingleModifier& modifier) {
  // The pointer is borrowed from the modifier, or nil when it has neither value. Both reverses
  // copy it before changing anything.
  return modifier.OldVal ? modifier.OldVal.get()
         : modifier.CurRef ? modifier.CurRef->Val
                           : nullptr;
}

// The bound's number moved by x units of the exactness, for every bound kind.
long double ShiftAnyBound(const TAtomValue& bound, std::int16_t exactness, long double x) {
  // Takes the bound as its DoAsFloat number and returns the moved bound in the same numeric form,
  // so the caller can hand it straight to DoSetFloat.
  const TEventExactness unit = IntToEventExactness(exactness);
  const long double b = bound.DoAsFloat();
  if (dynamic_cast<const TAtomDate*>(&bound) || dynamic_cast<const TAtomFloat*>(&bound))
    return ShiftBound(&bound.ClassType(), exactness, x, b);
  // Times and events are moved as records, not as plain numbers, hence the conversion there and
  // back. The casts drop a fraction of the bound's own number; the shift x is passed on unrounded.
  if (dynamic_cast<const TAtomTime*>(&bound))
    return TimeRecToTimeNum(
        TimeRecShiftReal(unit, false, nullptr, x, TimeNumToRec(static_cast<std::int32_t>(b))));
  if (dynamic_cast<const TAtomEvent*>(&bound))
    return EventToSeconds(EventShiftReal(SecondsToEventRec(static_cast<std::int64_t>(b)), unit,
                                         false, nullptr, x));
  // A bound of any other kind raises instead of returning an unmoved number; a new kind needs its
  // own branch above.
  RaiseError("Не реализовано");
}

// For parameters that are themselves ranges or bounds: they share the attribute's value type, and
// the shape alone tells an interval from a single value.
void RangeParamInfo(const TFuncPnt& point, TOutParamInfo& info, std::uint8_t shapes) {
  info.Type = point.ValueType();
  info.Shapes = shapes;
}

// For lengths and offsets, which are plain numbers whatever the range holds: a range of dates
// still takes a number here.
void NumberParamInfo(const TFuncPnt& point, TOutParamInfo& info) {
  info.Type = StandardTypeOf(point, 14);
  info.Shapes = shSingleSimple;
}

}  // namespace

// --- Length -------------------------------------------------------------------------------------

void TOutFunc_RangeLen::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  RangeTexts(decl, "Длина интервала.", "Вычисляется в заданной точности значения.");
  decl.SourceType = 2;
  decl.Shapes = shSingleInterval;
  decl.ReverseAllowed = 1;
}

// Must name the same standard type that Calculate builds its value with, or the declared and the
// delivered types would differ.
TType* TOutFunc_RangeLen::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, 14);
}

std::unique_ptr<TOutResult> TOutFunc_RangeLen::Calculate(TOutCalcRecord& record) {
  const TAtomRange* range = SourceRange(record);
  if (!range) return nullptr;
  // The length is counted in units of the attribute's exactness, so the same two bounds can give
  // different numbers under different exactness.
  const long double length = RangeUnitLength(*range, record.Attr->Exactness);
  TType* type = StandardTypeOf(record.Attr, 14);
  // Only an exact 0 takes this path. The caller still gets a result object, unlike the null for a
  // missing source, and the reverse below reads a number without a value as 0 again.
  if (length == 0) return TOutResult::Owned(CreateValueForAttr(type, PhysSingle));
  return TOutResult::Owned(NumberOfType(type, length));
}

void TOutFunc_RangeLen::ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  TCustomVal* written = SingleReverseValue(impulse);
  // NewVal is filled before the checks, so the early return below leaves the earlier value
  // unchanged as the outcome of the write.
  modifier.NewVal = TCustomVal::Copy(ValueBeforeWrite(modifier), true);
  TAtomRange* range = RangeOf(AtomOf(modifier.NewVal.get()));
  // Without a first bound there is nothing to measure the length from.
  if (!range || range->IsUnset() || range->Low()->IsUnset()) return;
  // A missing or unset number counts as length 0; it does not clear the range.
  const TAtomValue* number = AtomOf(written);
  const long double length = number && !number->IsUnset() ? number->DoAsFloat() : 0;
  // The bound is computed on a separate copy and assigned back whole; range points into NewVal, so
  // the last Assign is what stores the change. The old second bound plays no part: a written 5
  // puts it 5 units after the first, wherever it stood.
  std::unique_ptr<TAtomValue> changed = TAtomValue::Copy(range);
  auto& copy = static_cast<TAtomRange&>(*changed);
  copy.High()->DoSetFloat(ShiftAnyBound(*copy.Low(), exec.Point.Attr.Exactness, length));
  range->Assign(copy);
}

// --- Bounds -------------------------------------------------------------------------------------

void TOutFunc_RangeValCustom::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.SourceType = 2;
  decl.Shapes = shSingleInterval;
  decl.ReverseAllowed = 1;
}

// Only the range as a whole is tested for being unset; the chosen bound is copied without a test
// of its own. The copy is wrapped as vcSimple because the result is one value although the
// attribute's values are intervals.
std::unique_ptr<TOutResult> TOutFunc_RangeValCustom::Calculate(TOutCalcRecord& record) {
  const TAtomRange* range = SourceRange(record);
  if (!range) return nullptr;
  const TAtomValue* bound = SecondBound() ? range->High() : range->Low();
  return TOutResult::Owned(
      WrapAtomVal(record.Attr->ValueType(), TAtomValue::Copy(bound), vcSimple));
}

// The new value is built aside and moved into NewVal last, so an error raised on the way leaves
// NewVal as it was.
void TOutFunc_RangeValCustom::ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  TCustomVal* written = SingleReverseValue(impulse);
  TAttr& attr = exec.Point.Attr;
  std::unique_ptr<TCustomVal> value = TCustomVal::Copy(ValueBeforeWrite(modifier), true);
  // Without a range yet, the written bound starts one.
  if (!AtomOf(value.get())) value = CreateValueForAttr(attr.ValueType(), attr.Physic);
  // The reference points into value, so it must not be taken before the replacement above, which
  // would leave it dangling.
  TAtomRange& range = RangeIn(value.get());
  TAtomValue* bound = SecondBound() ? range.High() : range.Low();
  // Writing nothing clears this bound alone. With 3..8 stored, writing 5 through the second-bound
  // member gives 3..5, and writing nothing leaves 3 with a cleared second bound.
  if (TAtomValue* atom = AtomOf(written))
    bound->Assign(*atom);
  else
    bound->Clear();
  modifier.NewVal = std::move(value);
}

void TOutFunc_RangeFirstVal::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_RangeValCustom::FillDecl(decl);
  RangeTexts(decl, "Первое значение интервала");
}

void TOutFunc_RangeSecondVal::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_RangeValCustom::FillDecl(decl);
  RangeTexts(decl, "Второе значение интервала");
}

// --- Intersection, union, subtraction -------------------------------------------------------

void TOutFunc_AllRangesCustom::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.SourceType = 2;
  decl.Shapes = shSingleAny;
  decl.NearParamMode = 1;
  decl.NearParamCaption = "Второй интервал";
  decl.FarParamMode = 1;
  decl.FarParamCaption = "Третий интервал";
}

// The base fills the info first; only the type and shapes are then replaced, and its other fields
// stay as the base left them.
void TOutFunc_AllRangesCustom::NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  TAtomOutgoingFunc::NearParamInfo(point, info);
  RangeParamInfo(point, info, shSingleInterval);
}

void TOutFunc_AllRangesCustom::GetFarParamInfo(const TFuncPnt& point,
                                               TOutParamInfo& info) const {
  TAtomOutgoingFunc::GetFarParamInfo(point, info);
  RangeParamInfo(point, info, shSingleInterval);
}

// Folds in place on a copy of the source. The near range comes before the far one: for the
// intersection, 1..10 with near 4..20 becomes 4..10, then with far 2..6 becomes 4..6. With neither
// parameter bound the result is a plain copy.
std::unique_ptr<TOutResult> TOutFunc_AllRangesCustom::Calculate(TOutCalcRecord& record) {
  if (!SourceRange(record)) return nullptr;
  std::unique_ptr<TCustomVal> result = TCustomVal::Copy(record.Source.get(), true);
  TAtomRange& range = RangeIn(result.get());
  // A parameter that is bound but has no value still reaches Step, as nil, so each Step must pass
  // on or handle a nil range.
  if (HasNearParam()) Step(range, ParamRange(record.P1));
  if (HasFarParam()) Step(range, ParamRange(record.P4));
  return TOutResult::Owned(std::move(result));
}

// Defined rather than pure, so a member that forgets its override still compiles; the error
// appears only when Calculate reaches a bound parameter.
void TOutFunc_AllRangesCustom::Step(TAtomRange&, const TAtomRange*) const { RaiseAbstractCall(); }

void TOutFunc_RangesIntersection::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_AllRangesCustom::FillDecl(decl);
  RangeTexts(decl, "Пересечение интервалов");
}

// A set but empty source returns before the parameters are looked at, so a parameter of the wrong
// kind raises nothing in this case. A nil range falls through to the base, which gives no result.
std::unique_ptr<TOutResult> TOutFunc_RangesIntersection::Calculate(TOutCalcRecord& record) {
  const TAtomRange* range = SourceRange(record);
  if (range && range->IsEmpty())
    return TOutResult::Owned(TCustomVal::Copy(record.Source.get(), true));
  return TOutFunc_AllRangesCustom::Calculate(record);
}

void TOutFunc_RangesIntersection::Step(TAtomRange& accumulated, const TAtomRange* range) const {
  IntersectRange(accumulated, range);
}

void TOutFunc_RangesUnion::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_AllRangesCustom::FillDecl(decl);
  RangeTexts(decl, "Объединение интервалов");
}

void TOutFunc_RangesUnion::Step(TAtomRange& accumulated, const TAtomRange* range) const {
  UniteRange(accumulated, range);
}

void TOutFunc_RangesSubtraction::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_AllRangesCustom::FillDecl(decl);
  RangeTexts(decl, "Вычетание интервалов", "Из источника вычетаются интервалы-параметры");
}

// Argument order matters here: the accumulated range is the one reduced, and the parameter is what
// is taken away.
void TOutFunc_RangesSubtraction::Step(TAtomRange& accumulated, const TAtomRange* range) const {
  SubtractRange(accumulated, range);
}

// --- Assembling and moving ----------------------------------------------------------------------

void TOutFunc_RangesMakeCustom::FillDecl(TOutFuncDecl& decl) const {
  // The caption is a placeholder that each member replaces. The source shape is a single value,
  // the starting bound; the offset member, which needs a whole range, sets it again.
  TAtomOutgoingFunc::FillDecl(decl);
  RangeTexts(decl, "TOutFunc_RangesMakeCustom");
  decl.SourceType = 2;
  decl.Shapes = shSingleSimple;
  decl.ReverseAllowed = 1;
  decl.FarParamMode = 2;
}

// Uses SourceAtom, not SourceRange, because the source is normally one bound and a range check
// would reject it.
std::unique_ptr<TOutResult> TOutFunc_RangesMakeCustom::Calculate(TOutCalcRecord& record) {
  const TAtomValue* source = SourceAtom(record);
  if (!source) return nullptr;
  // PhysInterval is given explicitly so that RangeIn finds a range to fill, whatever the
  // attribute's own form.
  std::unique_ptr<TCustomVal> result = CreateValueForAttr(record.Attr->ValueType(), PhysInterval);
  // Make sees nil both for an unbound far parameter and for one without a value. When it returns
  // false, the half-built value is released with its pointer.
  if (!Make(RangeIn(result.get()), *source, HasFarParam() ? record.P4 : nullptr,
            record.Attr->Exactness))
    return nullptr;
  return TOutResult::Owned(std::move(result));
}

bool TOutFunc_RangesMakeCustom::Make(TAtomRange&, const TAtomValue&, const TAtomValue*,
                                     std::int16_t) const {
  RaiseAbstractCall();
}

void TOutFunc_RangesMake1::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_RangesMakeCustom::FillDecl(decl);
  RangeTexts(decl, "Сборка интервала из Значения1 и Значения2");
  decl.FarParamCaption = "Значение2";
}

void TOutFunc_RangesMake1::GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  TOutFunc_RangesMakeCustom::GetFarParamInfo(point, info);
  RangeParamInfo(point, info, shSingleSimple);
}

// Both bounds are required, so a missing second value gives no result. The exactness is unused
// because nothing is moved.
bool TOutFunc_RangesMake1::Make(TAtomRange& range, const TAtomValue& source,
                                const TAtomValue* far, std::int16_t) const {
  if (!far) return false;
  range.Low()->Assign(source);
  range.High()->Assign(*far);
  return true;
}

void TOutFunc_RangesMake2::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_RangesMakeCustom::FillDecl(decl);
  RangeTexts(decl, "Сборка интервала из Значения1 и длины",
        "Длина интервала прибавляется в единицах точности результата. Если результат в месяцах, "
        "то и прибавится заданное количество месяцев.");
  decl.FarParamCaption = "Длина";
}

void TOutFunc_RangesMake2::GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  TOutFunc_RangesMakeCustom::GetFarParamInfo(point, info);
  NumberParamInfo(point, info);
}

// The first bound must be in place before the length is set, since the second is reckoned from it.
// A missing length counts as 0 and still yields a range.
bool TOutFunc_RangesMake2::Make(TAtomRange& range, const TAtomValue& source,
                                const TAtomValue* far, std::int16_t exactness) const {
  range.Low()->Assign(source);
  RangeSetLength(range, exactness, FarNumber(far));
  return true;
}

void TOutFunc_RangesMake3::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_RangesMakeCustom::FillDecl(decl);
  RangeTexts(decl, "Сборка интервала из Значения2 и длины",
        "Длина интервала отнимается в единицах точности результата. Если результат в месяцах, "
        "то и прибавится заданное количество месяцев.");
  decl.FarParamCaption = "Длина";
}

void TOutFunc_RangesMake3::GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  TOutFunc_RangesMakeCustom::GetFarParamInfo(point, info);
  NumberParamInfo(point, info);
}

// Mirror of the member above: the second bound is set first and the length is negated, so a length
// of 5 is passed as a shift of -5 from it.
bool TOutFunc_RangesMake3::Make(TAtomRange& range, const TAtomValue& source,
                                const TAtomValue* far, std::int16_t exactness) const {
  range.High()->Assign(source);
  RangeSetFirstBefore(range, exactness, -FarNumber(far));
  return true;
}

void TOutFunc_RangesOffset::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_RangesMakeCustom::FillDecl(decl);
  RangeTexts(decl, "Смещение интервала.", "На заданное количество единиц точности");
  // Replaces the single-value shape set by the base, since Make here assigns the source as a whole
  // range.
  decl.Shapes = shSingleInterval;
  decl.FarParamCaption = "Смещение в единицах целевой точности.";
}

void TOutFunc_RangesOffset::GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  TOutFunc_RangesMakeCustom::GetFarParamInfo(point, info);
  NumberParamInfo(point, info);
}

// Both bounds move together after the copy; a missing offset counts as 0.
bool TOutFunc_RangesOffset::Make(TAtomRange& range, const TAtomValue& source,
                                 const TAtomValue* far, std::int16_t exactness) const {
  range.Assign(source);
  RangeShift(range, exactness, FarNumber(far));
  return true;
}

// --- Changing -----------------------------------------------------------------------------------

void TOutFunc_RangesChangeCustom::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  RangeTexts(decl, "TOutFunc_RangesChangeCustom");
  decl.SourceType = 2;
  decl.Shapes = shSingleInterval;
  decl.ReverseAllowed = 1;
  decl.FarParamMode = 2;
}

// The SourceRange call serves only its checks; the change is made on a copy, which is dropped when
// Change returns false. Unlike the assembling base, the result keeps the source value's own form.
std::unique_ptr<TOutResult> TOutFunc_RangesChangeCustom::Calculate(TOutCalcRecord& record) {
  if (!SourceRange(record)) return nullptr;
  std::unique_ptr<TCustomVal> result = TCustomVal::Copy(record.Source.get(), true);
  if (!Change(RangeIn(result.get()), HasFarParam() ? record.P4 : nullptr, record.Attr->Exactness))
    return nullptr;
  return TOutResult::Owned(std::move(result));
}

bool TOutFunc_RangesChangeCustom::Change(TAtomRange&, const TAtomValue*, std::int16_t) const {
  RaiseAbstractCall();
}

void TOutFunc_RangesChangeV1::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_RangesChangeCustom::FillDecl(decl);
  RangeTexts(decl, "Замена ПЕРВОГО значения в интервале.");
  decl.FarParamCaption = "Новое ПЕРВОЕ значение";
}

void TOutFunc_RangesChangeV1::GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  TOutFunc_RangesChangeCustom::GetFarParamInfo(point, info);
  RangeParamInfo(point, info, shSingleSimple);
}

// A missing new value gives no result; it does not clear the bound as a reverse write of nothing
// does.
bool TOutFunc_RangesChangeV1::Change(TAtomRange& range, const TAtomValue* far,
                                     std::int16_t) const {
  if (!far) return false;
  range.Low()->Assign(*far);
  return true;
}

void TOutFunc_RangesChangeV2::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_RangesChangeCustom::FillDecl(decl);
  RangeTexts(decl, "Замена ВТОРОГО значения в интервале.");
  decl.FarParamCaption = "Новое ВТОРОЕ значение ";
}

void TOutFunc_RangesChangeV2::GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  TOutFunc_RangesChangeCustom::GetFarParamInfo(point, info);
  RangeParamInfo(point, info, shSingleSimple);
}

// Same rule as for the first bound: nil gives no result, while an atom that is present is assigned
// as it is.
bool TOutFunc_RangesChangeV2::Change(TAtomRange& range, const TAtomValue* far,
                                     std::int16_t) const {
  if (!far) return false;
  range.High()->Assign(*far);
  return true;
}

void TOutFunc_RangesChangeLen::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_RangesChangeCustom::FillDecl(decl);
  RangeTexts(decl, "Замена значения длины в интервале.");
  decl.FarParamCaption = "Новое значение длины";
}

void TOutFunc_RangesChangeLen::GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  TOutFunc_RangesChangeCustom::GetFarParamInfo(point, info);
  NumberParamInfo(point, info);
}

// The length is absolute and reckoned from the first bound: 10..20 with 4 units of 1 becomes
// 10..14. A missing number counts as 0 here, so a result is still given.
bool TOutFunc_RangesChangeLen::Change(TAtomRange& range, const TAtomValue* far,
                                      std::int16_t exactness) const {
  RangeSetLength(range, exactness, FarNumber(far));
  return true;
}

void TOutFunc_RangesChangeAddLen::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_RangesChangeCustom::FillDecl(decl);
  RangeTexts(decl, "Изменить длину интервала на дельту.",
        "Изменение производится в единицах точности целевого значения.");
  decl.FarParamCaption = "Дельта длины";
}

void TOutFunc_RangesChangeAddLen::GetFarParamInfo(const TFuncPnt& point,
                                                  TOutParamInfo& info) const {
  TOutFunc_RangesChangeCustom::GetFarParamInfo(point, info);
  NumberParamInfo(point, info);
}

// The number is a change relative to the present second bound: 10..20 with 4 units of 1 becomes
// 10..24, and -4 gives 10..16. A missing number is a change of 0.
bool TOutFunc_RangesChangeAddLen::Change(TAtomRange& range, const TAtomValue* far,
                                         std::int16_t exactness) const {
  RangeMoveSecond(range, exactness, FarNumber(far));
  return true;
}

}  // namespace kr
