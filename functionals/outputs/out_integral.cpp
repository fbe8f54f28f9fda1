#include "functionals/outputs/out_integral.h"

#include <algorithm>
#include <cmath>

#include "data/values/atom_dates.h"
#include "data/values/list_values.h"
#include "data/values/value_tree.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/value_shapes.h"
#include "storage/base/packed_dates.h"

namespace kr {

namespace {

// Standard types of the parameters.
constexpr int kDateType = 11;
constexpr int kNumericType = 14;

// The texts and the source type of a member, with its required far parameter and, when named,
// its required near parameter.
void Describe(TOutFuncDecl& decl, std::string_view caption, std::string_view hint,
              std::uint8_t sourceType, std::string_view far, std::string_view near = {}) {
  decl.Caption = caption;
  decl.Hint = hint;
  decl.ShortCaption = caption;
  decl.SourceType = sourceType;
  decl.Shapes = shListSimple;
  decl.FarParamMode = 2;
  decl.FarParamCaption = far;
  if (near.empty()) return;
  decl.NearParamMode = 2;
  decl.NearParamCaption = near;
}

void ParamInfo(const TFuncPnt& point, TOutParamInfo& info, int idt, std::uint8_t shapes) {
  info.Type = StandardTypeOf(point, idt);
  info.Shapes = shapes;
}

long double IntegralNumberOf(const TAtomValue* atom) { return atom ? atom->DoAsFloat() : 0; }

// The day of a date parameter; false for none, an unset or an empty date.
bool DayOf(const TAtomValue* date, long double& day) {
  if (TAtomValue::IsEmptyOrDefault(date)) return false;
  day = date->DoAsFloat();
  return true;
}

// The source as a keyed list with elements; nil otherwise.
TListVal* KeyedList(TOutCalcRecord& record) {
  auto* list = dynamic_cast<TListVal*>(record.Source.get());
  return list && !list->IsUnkeyed() && list->Count() > 0 ? list : nullptr;
}

long double KeyAt(TListVal& list, int position) {
  list.SetPosition(position);
  return IntegralNumberOf(list.CurrentKey());
}

long double ValueAt(TListVal& list, int position) {
  list.SetPosition(position);
  return IntegralNumberOf(list.CurrentValue());
}

// The element in effect at the day: the last one whose key is on or before it (the list's
// locate of the last equal key leaves the list there when none is equal), the first one for a
// day before every key.
int ElementInEffect(TListVal& list, long double day) {
  std::unique_ptr<TAtomValue> key = list.NewKeyAtom(false);
  key->DoSetFloat(day);
  list.Locate(1, key.get(), nullptr);
  return std::clamp(list.Position(), 0, list.Count() - 1);
}

// The integral of the step function over [d1, d2); 0 for d1 >= d2.
long double Weight(TListVal& list, long double d1, long double d2) {
  if (d1 >= d2) return 0;
  const int count = list.Count();
  int i = ElementInEffect(list, d1);
  if (KeyAt(list, i) > d2) return 0;
  long double sum = 0;
  for (; i < count; ++i) {
    const long double start = std::max(d1, KeyAt(list, i));
    const long double value = ValueAt(list, i);
    const bool more = i + 1 < count && KeyAt(list, i + 1) < d2;
    const long double end = more ? KeyAt(list, i + 1) : d2;
    sum += value * (end - start);
    if (!more) break;
  }
  return sum;
}

// The weight as the result: a number of the bound attribute's type; none for 0.
std::unique_ptr<TOutResult> WeightResult(const TOutCalcRecord& record, long double weight) {
  if (weight == 0) return nullptr;
  return TOutResult::Owned(TOutgoingFunc::ResultFromFloat(record, weight));
}

// The weight between the two dates (either may be nil); none when a date is missing or empty.
std::unique_ptr<TOutResult> WeightBetween(TOutCalcRecord& record, const TAtomValue* first,
                                          const TAtomValue* second) {
  long double d1 = 0, d2 = 0;
  TListVal* list = KeyedList(record);
  if (!list || !DayOf(first, d1) || !DayOf(second, d2)) return nullptr;
  return WeightResult(record, Weight(*list, d1, d2));
}

// Where a weight is reached: the days counted from the start element's key.
struct TReach {
  bool HasStart = false;
  long double StartKey = 0;
  long double Days = 0;
};

constexpr long double kNearZero = 1e-10L;

// The days in which the weight accumulates from the start element: the element in effect at
// the start day, or the first one without a start. No start for an empty list or a weight of 0.
TReach Reach(TListVal* list, long double weight, const long double* startDay) {
  TReach reach;
  if (!list || weight == 0) return reach;
  const int count = list->Count();
  int e = startDay ? ElementInEffect(*list, *startDay) : 0;
  reach.HasStart = true;
  reach.StartKey = KeyAt(*list, e);
  // The overshoot test keeps the sign of the weight asked for: a weight against the values
  // never overshoots and runs to the last key.
  const bool positive = weight > 0;
  long double rest = weight;
  for (;;) {
    if (std::fabs(rest) <= kNearZero) return reach;
    if (e + 1 >= count) break;
    const long double span = KeyAt(*list, e + 1) - KeyAt(*list, e);
    const long double segment = ValueAt(*list, e) * span;
    if (positive ? rest - segment < 0 : rest - segment > 0) break;
    rest -= segment;
    reach.Days += span;
    ++e;
  }
  const long double value = ValueAt(*list, e);
  if (std::fabs(value) > kNearZero && (rest > 0) == (value > 0)) reach.Days += rest / value;
  return reach;
}

// The date the weight reaches as a value of the list's key type: the start key plus the days,
// a fraction of 0.75 and more counting as the next day. None without a start, and for a date
// not after the zero date or beyond the calendar.
std::unique_ptr<TOutResult> DateResult(const TOutCalcRecord& record, const TReach& reach) {
  if (!reach.HasStart) return nullptr;
  const long double date = reach.StartKey + std::nearbyint(reach.Days - 0.24L);
  if (!std::isfinite(date) || date <= 0 || date >= DayLimit()) return nullptr;
  std::unique_ptr<TCustomVal> value =
      CreateValueForAttr(record.Attr ? record.Attr->KeyType : nullptr, PhysSingle);
  SetValDayNum(value.get(), static_cast<std::int32_t>(date));
  return TOutResult::Owned(std::move(value));
}

}  // namespace

// --- Weights ------------------------------------------------------------------------------------

void TOutFunc_IntegralWeightByInterval::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Describe(decl, "Интеграл за период (по дням)",
           "Если хотя бы один элемент интервала пустой, возвращается пустое значение.", 14,
           "Интервал");
}

void TOutFunc_IntegralWeightByInterval::GetFarParamInfo(const TFuncPnt& point,
                                                        TOutParamInfo& info) const {
  ParamInfo(point, info, kDateType, shSingleInterval);
}

std::unique_ptr<TOutResult> TOutFunc_IntegralWeightByInterval::Calculate(TOutCalcRecord& record) {
  auto* interval = dynamic_cast<TAtomRange*>(record.P4);
  if (!interval) return nullptr;
  return WeightBetween(record, interval->Low(), interval->High());
}

void TOutFunc_IntegralWeightByDates::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Describe(decl, "Интеграл между датами (даты в днях)",
           "Если хотя бы одна из дат пуста, возвращается пустое значение.", 14, "Начальная дата",
           "Конечная дата");
}

void TOutFunc_IntegralWeightByDates::GetFarParamInfo(const TFuncPnt& point,
                                                     TOutParamInfo& info) const {
  ParamInfo(point, info, kDateType, shSingleSimple);
}

void TOutFunc_IntegralWeightByDates::NearParamInfo(const TFuncPnt& point,
                                                   TOutParamInfo& info) const {
  ParamInfo(point, info, kDateType, shSingleSimple);
}

std::unique_ptr<TOutResult> TOutFunc_IntegralWeightByDates::Calculate(TOutCalcRecord& record) {
  return WeightBetween(record, record.P4, record.P1);
}

void TOutFunc_IntegralWeightUntil::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Describe(decl, "Интеграл до даты (по дням)", "Интеграл до даты (по дням)", 14, "Дата");
}

void TOutFunc_IntegralWeightUntil::GetFarParamInfo(const TFuncPnt& point,
                                                   TOutParamInfo& info) const {
  ParamInfo(point, info, kDateType, shSingleSimple);
}

std::unique_ptr<TOutResult> TOutFunc_IntegralWeightUntil::Calculate(TOutCalcRecord& record) {
  long double d2 = 0;
  TListVal* list = KeyedList(record);
  if (!list || !DayOf(record.P4, d2)) return nullptr;
  // From the first day of the calendar, 1 January of year 1.
  return WeightResult(record, Weight(*list, 0, d2));
}

// --- Inverses -----------------------------------------------------------------------------------

void TOutFunc_IntegralGetSecondDate::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Describe(decl, "Вычисление второго предела интеграла от начала функции",
           "Вычисление второго предела интеграла по значению интеграла от начала функции. Только "
           "для дат / Вычисление даты от начала аналитики по заданному весу.",
           2, "Вес от начала аналитики");
}

TType* TOutFunc_IntegralGetSecondDate::GetResultType(const TFuncPnt& point) const {
  return point.KeyType();
}

void TOutFunc_IntegralGetSecondDate::GetFarParamInfo(const TFuncPnt& point,
                                                     TOutParamInfo& info) const {
  ParamInfo(point, info, kNumericType, shSingleSimple);
}

std::unique_ptr<TOutResult> TOutFunc_IntegralGetSecondDate::Calculate(TOutCalcRecord& record) {
  return DateResult(record, Reach(KeyedList(record), IntegralNumberOf(record.P4), nullptr));
}

void TOutFunc_IntegralGetSecondDate2::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Describe(decl, "Вычисление второго предела интеграла от первого предела",
           "Вычисление второго предела интеграла по значению интеграла от первого предела "
           "функции. Если первый предел не задан, то возвращается пустое значение. Только для "
           "дат / Вычисление даты от начала аналитики по заданному весу. Округление от 0,75",
           2, "Значение интеграла", "Первый предел");
}

TType* TOutFunc_IntegralGetSecondDate2::GetResultType(const TFuncPnt& point) const {
  return point.KeyType();
}

void TOutFunc_IntegralGetSecondDate2::GetFarParamInfo(const TFuncPnt& point,
                                                      TOutParamInfo& info) const {
  ParamInfo(point, info, kNumericType, shSingleSimple);
}

void TOutFunc_IntegralGetSecondDate2::NearParamInfo(const TFuncPnt& point,
                                                    TOutParamInfo& info) const {
  ParamInfo(point, info, kDateType, shSingleSimple);
}

std::unique_ptr<TOutResult> TOutFunc_IntegralGetSecondDate2::Calculate(TOutCalcRecord& record) {
  long double start = 0;
  if (!DayOf(record.P1, start)) return nullptr;
  return DateResult(record, Reach(KeyedList(record), IntegralNumberOf(record.P4), &start));
}

void TOutFunc_IntegralGetDays::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  const std::string caption = "Вычисление дельты по оси Х от первого предела и веса.";
  Describe(decl, caption,
           caption +
               "Если первый предел не задан, то возвращается пустое значение. Только для дат / "
               "Вычисление количества дней по заданному весу.",
           2, "Значение интеграла", "Первый предел");
}

TType* TOutFunc_IntegralGetDays::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, kNumericType);
}

void TOutFunc_IntegralGetDays::GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  ParamInfo(point, info, kNumericType, shSingleSimple);
}

void TOutFunc_IntegralGetDays::NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  ParamInfo(point, info, kDateType, shSingleSimple);
}

std::unique_ptr<TOutResult> TOutFunc_IntegralGetDays::Calculate(TOutCalcRecord& record) {
  long double start = 0;
  if (!DayOf(record.P1, start)) return nullptr;
  const TReach reach = Reach(KeyedList(record), IntegralNumberOf(record.P4), &start);
  if (reach.Days == 0) return nullptr;
  return TOutResult::Owned(NumberOfType(StandardTypeOf(record.Attr, kNumericType), reach.Days));
}

}  // namespace kr
