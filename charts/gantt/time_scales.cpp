/*
 * Converts between dates and horizontal pixels for a two-row time scale, and cuts each row into
 * labelled cells. ApplyScalePair gives both rows the same canvas and date range, has Recalc derive
 * cell width, aligned bounds and pixels per day, then imposes one common density so the rows line
 * up. Only after that do the date and pixel conversions, cell ranges, spans and texts give
 * matching results. Fixed-length cells do their arithmetic in fractions of days, while month cells
 * work on a running month number because their lengths differ. Out-of-range dates and pixels are
 * clamped rather than reported.
 */
#include "charts/gantt/time_scales.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kr {

namespace {

// Short names, index 0 first: weekdays from Monday, months from January.
constexpr const char* kWeekdayNames[7] = {"Пнд", "Втр", "Срд", "Чтв", "Птн", "Суб", "Вск"};
constexpr const char* kMonthNames[12] = {"Янв", "Фев", "Мар", "Апр", "Май", "Июн",
                                         "Июл", "Авг", "Сен", "Окт", "Ноя", "Дек"};

// Floor and ceiling of a float as a cell index, kept within the range of an index.
std::int32_t ClampedIndex(double value) {
  // std::clamp would pass a NaN through, and converting NaN to an integer is undefined.
  if (std::isnan(value)) return 0;
  // Half the 32-bit range, so stepping one past a returned index cannot overflow.
  constexpr double kLimit = std::numeric_limits<std::int32_t>::max() / 2;
  return static_cast<std::int32_t>(std::clamp(value, -kLimit, kLimit));
}

// C++ division truncates toward zero; this rounds down for negative operands too: -7 / 2 gives -3
// with remainder -1, the signs differ, so the result is -4.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return -FloorDiv(-a, b); }

// Checked before a date is decoded; cells at the edge of a scale can fall outside the calendar.
bool DecodableDate(TDateTime date) {
  return !std::isnan(date) && date >= plat::MinDateTime && date <= plat::MaxDateTime;
}

// The first day of month count a (year a div 12, month a mod 12 + 1); years kept in 1..9999.
TDateTime MonthStart(std::int64_t a) {
  // The clamp keeps EncodeDate's arguments valid; for example, 24301 gives year 2025, month 2.
  a = std::clamp<std::int64_t>(a, 12, 9999 * 12 + 11);
  return plat::EncodeDate(static_cast<int>(a / 12), static_cast<int>(a % 12) + 1, 1);
}

std::string WeekdayName(TDateTime date) {
  return kWeekdayNames[plat::DayOfTheWeek(date) - 1];
}

std::string TwoDigits(int value) {
  std::string text = std::to_string(value % 100);
  return text.size() < 2 ? "0" + text : text;
}

}  // namespace

// Rounds toward zero within the chart's pixel limits, so far-off dates stick at the limit instead
// of overflowing the integer; NaN gives 0.
std::int32_t ClampedTrunc(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int32_t>(
      std::trunc(std::clamp(value, -static_cast<double>(kMaxChartPixel),
                            static_cast<double>(kMaxChartPixel))));
}

// The inverse of MonthStart, dropping the day. Dates it cannot decode are pinned to an end: NaN
// and too early give January of year 1, too late gives December 9999, so callers need no check of
// their own.
std::int64_t MonthCount(TDateTime date) {
  if (!DecodableDate(date)) {
    return std::isnan(date) || date < plat::MinDateTime ? 12 : 9999 * 12 + 11;
  }
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(date, year, month, day);
  return static_cast<std::int64_t>(year) * 12 + month - 1;
}

// --- TScaleInfo ---

TDateTime TScaleInfo::XToDate(std::int32_t x) const { return x / PixelsPerDay + StartDate; }

// Truncation loses the fraction of a pixel, so converting the result back with XToDate need not
// return the same date.
std::int32_t TScaleInfo::DateToX(TDateTime date) const {
  return ClampedTrunc((date - StartDate) * PixelsPerDay);
}

std::int32_t TScaleInfo::GetWidth() const {
  return ClampedTrunc((EndDate - StartDate) * PixelsPerDay);
}

// The width comes first because GetPixelsPerDay divides it by the cell's length in days. A nonzero
// FixedCellWidth overrides the measured label.
void TScaleInfo::Recalc() {
  CellWidth = FixedCellWidth != 0 ? FixedCellWidth : GetLabelWidth();
  // An empty measure (no canvas, no font) still gives a usable scale.
  if (CellWidth < 1) CellWidth = 1;
  AlignedStart = GetAlignedStart();
  AlignedEnd = GetAlignedEnd();
  PixelsPerDay = GetPixelsPerDay();
  // The negated comparison also catches NaN. XToDate and the cell ranges divide by this value, so
  // it must stay positive and finite.
  if (!(PixelsPerDay > 0) || !std::isfinite(PixelsPerDay)) PixelsPerDay = 1;
}

std::int32_t TScaleInfo::MeasureTemplate(const char* text) const {
  return Canvas ? Canvas->TextExtent(text).cx : 0;
}

// --- Uniform cells ---

double TScaleInfoUniform::GetPixelsPerDay() { return CellWidth / CellLength(); }

// Index 0 begins at AlignedStart; earlier cells have negative indices.
TDateTime TScaleInfoUniform::CellDate(std::int32_t index) const {
  return index * CellLength() + AlignedStart;
}

// The right edge uses the same formula as the next cell's left edge, so neighbours meet without
// gaps. Adding 1.0 keeps the sum in floating point, where the largest index cannot overflow.
void TScaleInfoUniform::GetCellSpan(std::int32_t index, std::int32_t& left, std::int32_t& right) {
  const double l = CellLength();
  left = ClampedTrunc((index * l + AlignedStart - StartDate) * PixelsPerDay);
  right = ClampedTrunc(((index + 1.0) * l + AlignedStart - StartDate) * PixelsPerDay);
}

// Rounds outward. With one-day cells at 20 pixels per day and both starts equal, pixels 30 to 50
// give 1.5 and 2.5, hence first 1 and last 3.
void TScaleInfoUniform::GetCellRange(std::int32_t x1, std::int32_t x2, std::int32_t& first,
                                     std::int32_t& last) {
  const double l = CellLength();
  first = ClampedIndex(std::floor((x1 / PixelsPerDay + StartDate - AlignedStart) / l));
  last = ClampedIndex(std::ceil((x2 / PixelsPerDay + StartDate - AlignedStart) / l));
}

// --- 15 minutes ---

std::int32_t TScaleInfoMinutes::GetLabelWidth() { return MeasureTemplate("99"); }

// Rounds down to a whole number of cells from date zero: a start at 07:12 moves back to 07:00, and
// an end at 07:12 moves on to 07:15.
TDateTime TScaleInfoMinutes::GetAlignedStart() {
  return CellLength() * std::floor(StartDate / CellLength());
}

TDateTime TScaleInfoMinutes::GetAlignedEnd() {
  return CellLength() * std::ceil(EndDate / CellLength());
}

void TScaleInfoMinutes::GetCellText(std::int32_t index, std::string& text) {
  text.clear();
  const TDateTime d = CellDate(index);
  if (!DecodableDate(d)) return;
  int hour = 0, minute = 0, second = 0, msec = 0;
  plat::DecodeTime(d, hour, minute, second, msec);
  text = std::to_string(minute);
}

// --- Hours ---

TScaleInfoHours::TScaleInfoHours(std::uint8_t labelStyle, std::int32_t step)
    : LabelStyle(labelStyle), Step(std::max(1, step)) {}

std::int32_t TScaleInfoHours::GetLabelWidth() {
  switch (LabelStyle) {
    case 0: return MeasureTemplate("99");
    case 1: return MeasureTemplate("WWW 99 WWW, 99");
    default: return 0;
  }
}

// Boundaries count from date zero, so the presets' steps of 1, 2 and 6 hours, which divide a day
// evenly, keep one at midnight.
TDateTime TScaleInfoHours::GetAlignedStart() {
  return CellLength() * std::floor(StartDate / CellLength());
}

TDateTime TScaleInfoHours::GetAlignedEnd() {
  return CellLength() * std::ceil(EndDate / CellLength());
}

void TScaleInfoHours::GetCellText(std::int32_t index, std::string& text) {
  text.clear();
  const TDateTime d = CellDate(index);
  if (!DecodableDate(d)) return;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  plat::DecodeDateTime(d, year, month, day, hour, minute, second, msec);
  if (LabelStyle == 0) {
    text = std::to_string(hour);
  } else if (LabelStyle == 1) {
    text = WeekdayName(d) + " " + std::to_string(day) + " " + kMonthNames[month - 1] + ", " +
           std::to_string(hour);
  }
}

// --- Days ---

TScaleInfoDays::TScaleInfoDays(std::uint8_t labelStyle, std::int32_t step)
    : LabelStyle(labelStyle), Step(std::max(1, step)) {}

std::int32_t TScaleInfoDays::GetLabelWidth() {
  switch (LabelStyle) {
    case 0: return MeasureTemplate("99");
    case 1: return MeasureTemplate("WWW");
    case 2: return MeasureTemplate("99 WWW 9999");
    case 3: return MeasureTemplate("WWW 99 WWW '99");
    default: return 0;
  }
}

// Day 2 is Monday 1 January 1900: week cells start on Mondays, two-day cells on even days.
TDateTime TScaleInfoDays::GetAlignedStart() { return std::floor(StartDate / Step) * Step + 2; }

TDateTime TScaleInfoDays::GetAlignedEnd() { return std::ceil(EndDate / Step) * Step + 2; }

// A cell longer than a day is labelled by its first day. Style 3 writes 1 January 1900 as "Пнд 1
// Янв '00".
void TScaleInfoDays::GetCellText(std::int32_t index, std::string& text) {
  text.clear();
  const TDateTime d = CellDate(index);
  if (!DecodableDate(d)) return;
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(d, year, month, day);
  switch (LabelStyle) {
    case 0: text = std::to_string(day); break;
    case 1: text = WeekdayName(d); break;
    case 2:
      text = std::to_string(day) + " " + kMonthNames[month - 1] + " " + std::to_string(year);
      break;
    case 3:
      text = WeekdayName(d) + " " + std::to_string(day) + " " + kMonthNames[month - 1] + " '" +
             TwoDigits(year);
      break;
    default: break;
  }
}

// --- Months ---

TScaleInfoMonths::TScaleInfoMonths(std::uint8_t labelStyle, std::int32_t step)
    : LabelStyle(labelStyle), Step(std::max(1, step)) {}

std::int32_t TScaleInfoMonths::GetLabelWidth() {
  static constexpr const char* kTemplates[8] = {"99",      "WWW", "WWW 9999", "9 кв",
                                                "9 кв 9999", "9 п", "9 п 9999", "9999"};
  return LabelStyle < 8 ? MeasureTemplate(kTemplates[LabelStyle]) : 0;
}

// Rounds the month number down to a multiple of Step: May 2025 is 24304, which with step 3 becomes
// 24303, April 2025. Steps that divide 12 therefore start a cell each January.
TDateTime TScaleInfoMonths::GetAlignedStart() {
  return MonthStart(FloorDiv(MonthCount(StartDate), Step) * Step);
}

TDateTime TScaleInfoMonths::GetAlignedEnd() {
  // MonthCount ignores the day, so the extra month is what carries the result past EndDate: 15
  // April with step 3 is already on a boundary and would otherwise give 1 April. The result need
  // not be a cell boundary.
  return MonthStart(CeilDiv(MonthCount(EndDate), Step) * Step + 1);
}

// Based on the shortest month, so that every cell has room for its label: a width of 56 with step
// 1 gives 2 pixels per day, 56 for a 28-day February and 62 for January.
double TScaleInfoMonths::GetPixelsPerDay() { return CellWidth / (Step * 28.0); }

std::int64_t TScaleInfoMonths::CellMonth(std::int32_t index) const {
  // Widened before multiplying, since a large index times Step could exceed 32 bits.
  return MonthCount(AlignedStart) + static_cast<std::int64_t>(index) * Step;
}

void TScaleInfoMonths::GetCellText(std::int32_t index, std::string& text) {
  text.clear();
  const std::int64_t a = CellMonth(index);
  // The floored division keeps k within 0..11 even for negative month numbers, so it is a valid
  // index into the names. August has k 7, giving quarter 3 and half 2.
  const std::int64_t k = a - FloorDiv(a, 12) * 12;
  const std::string year = std::to_string(FloorDiv(a, 12));
  const std::string quarter = std::to_string(k / 3 + 1);
  const std::string half = std::to_string(k / 6 + 1);
  switch (LabelStyle) {
    case 0: text = std::to_string(k + 1); break;
    case 1: text = kMonthNames[k]; break;
    case 2: text = std::string(kMonthNames[k]) + " " + year; break;
    case 3: text = quarter + " кв"; break;
    case 4: text = quarter + " кв " + year; break;
    case 5: text = half + " п"; break;
    case 6: text = half + " п " + year; break;
    case 7: text = year; break;
    default: break;
  }
}

// Widths follow the real month lengths. MonthStart clamps both edges, so cells wholly beyond the
// supported years shrink to zero width.
void TScaleInfoMonths::GetCellSpan(std::int32_t index, std::int32_t& left, std::int32_t& right) {
  const std::int64_t a = CellMonth(index);
  left = ClampedTrunc((MonthStart(a) - StartDate) * PixelsPerDay);
  right = ClampedTrunc((MonthStart(a + Step) - StartDate) * PixelsPerDay);
}

void TScaleInfoMonths::GetCellRange(std::int32_t x1, std::int32_t x2, std::int32_t& first,
                                    std::int32_t& last) {
  const std::int64_t b = MonthCount(AlignedStart);
  const TDateTime d1 = x1 / PixelsPerDay + StartDate;
  const TDateTime d2 = x2 / PixelsPerDay + StartDate;
  first = ClampedIndex(static_cast<double>((MonthCount(d1) - b) / Step));
  // From the aligned start rightwards, this is the cell holding d2, or the next one when d2 lies
  // in its cell's last month: with step 3, offset 4 gives 1 and offset 5 gives 2.
  last = ClampedIndex(static_cast<double>((MonthCount(d2) - b + 1) / Step));
}

// --- Presets ---

std::string ScalePresetCaption(int preset) {
  // Indexed by preset value, so the order must follow the preset constants.
  static constexpr const char* kCaptions[kScalePresetCount] = {
      "Минуты",          "Часы точно",        "Часы",     "Дни",       "По два дня",
      "Недели",          "Месяцы и кварталы", "Месяцы и полугодия", "Кварталы", "Полугодия"};
  return preset >= 0 && preset < kScalePresetCount ? kCaptions[preset] : std::string();
}

// The upper row gets the longer cells, the lower row the shorter ones; constructor arguments are
// label style, then step. An unknown preset returns false and leaves both pointers untouched.
bool CreateScalePreset(int preset, std::unique_ptr<TScaleInfo>& upper,
                       std::unique_ptr<TScaleInfo>& lower) {
  switch (preset) {
    case tsMinutes:
      upper = std::make_unique<TScaleInfoHours>(1, 1);
      lower = std::make_unique<TScaleInfoMinutes>();
      return true;
    case tsHoursPrec:
      upper = std::make_unique<TScaleInfoDays>(3, 1);
      lower = std::make_unique<TScaleInfoHours>(0, 2);
      return true;
    case tsHours:
      upper = std::make_unique<TScaleInfoDays>(3, 1);
      lower = std::make_unique<TScaleInfoHours>(0, 6);
      return true;
    case tsDays:
      upper = std::make_unique<TScaleInfoDays>(2, 7);
      lower = std::make_unique<TScaleInfoDays>(1, 1);
      return true;
    case tsDays2:
      upper = std::make_unique<TScaleInfoMonths>(2, 1);
      lower = std::make_unique<TScaleInfoDays>(0, 2);
      return true;
    case tsDays7:
      upper = std::make_unique<TScaleInfoMonths>(2, 1);
      lower = std::make_unique<TScaleInfoDays>(0, 7);
      return true;
    case tsMonthsQuart:
      upper = std::make_unique<TScaleInfoMonths>(4, 3);
      lower = std::make_unique<TScaleInfoMonths>(1, 1);
      return true;
    case tsMonthsHalf:
      upper = std::make_unique<TScaleInfoMonths>(6, 6);
      lower = std::make_unique<TScaleInfoMonths>(0, 1);
      return true;
    case tsQuartYear:
      upper = std::make_unique<TScaleInfoMonths>(7, 12);
      lower = std::make_unique<TScaleInfoMonths>(3, 3);
      return true;
    case tsHalfYear:
      upper = std::make_unique<TScaleInfoMonths>(7, 12);
      lower = std::make_unique<TScaleInfoMonths>(5, 6);
      return true;
    default:
      return false;
  }
}

void ApplyScalePair(TScaleInfo& upper, TScaleInfo& lower, plat::TCanvas* canvas,
                    TDateTime startDate, TDateTime endDate) {
  for (TScaleInfo* scale : {&upper, &lower}) {
    scale->Canvas = canvas;
    scale->StartDate = startDate;
    scale->EndDate = endDate;
    scale->Recalc();
  }
  // The larger density lets both rows fit their labels. If a week needs 70 pixels (10 per day) and
  // a day needs 28, both rows take 28 and a week spans 196, while CellWidth keeps 70. Calling
  // Recalc on one row alone afterwards would drop the shared value.
  const double ppd = std::max(upper.PixelsPerDay, lower.PixelsPerDay);
  upper.PixelsPerDay = ppd;
  lower.PixelsPerDay = ppd;
}

}  // namespace kr
