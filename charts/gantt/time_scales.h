// Time scales of the Gantt chart: a scale maps dates (days since 30.12.1899, the fraction being
// the time of day) to horizontal pixels and back, and cuts the time axis into header cells with a
// text each. A chart always uses two scales, the upper and the lower header row, made by one of
// ten presets; the lower scale also places bands, graphs and the current-date line.
//
// Calling order: set Canvas (for measuring the labels), StartDate, EndDate and, if wanted,
// FixedCellWidth; Recalc; apply the pair rule (ApplyScalePair); then map and draw.
//
// The mappings never divide by zero nor convert an out-of-range float to an integer: a measured
// label width of 0 counts as one pixel, and pixel results are kept within +-kMaxChartPixel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/root_object.h"
#include "platform/datetime.h"
#include "platform/gui/canvas.h"

namespace kr {

using plat::TDateTime;

// The bound of every pixel coordinate a scale answers (the report pages' coordinate bound).
inline constexpr std::int32_t kMaxChartPixel = 1 << 29;

// Trunc of a float, kept within +-kMaxChartPixel (NaN gives 0).
std::int32_t ClampedTrunc(double value);

class TScaleInfo : public TObject {
 public:
  ~TScaleInfo() override = default;

  plat::TCanvas* Canvas = nullptr;  // not owned
  TDateTime EndDate = 0;
  TDateTime StartDate = 0;
  double PixelsPerDay = 1;
  TDateTime AlignedStart = 0;  // the start of cell 0
  TDateTime AlignedEnd = 0;
  std::int32_t CellWidth = 0;
  std::int32_t FixedCellWidth = 0;

  // The kind's label template measured on Canvas; 0 without a canvas.
  virtual std::int32_t GetLabelWidth() = 0;
  virtual TDateTime GetAlignedStart() = 0;
  virtual TDateTime GetAlignedEnd() = 0;
  virtual double GetPixelsPerDay() = 0;
  virtual void GetCaption(std::string& text) = 0;
  virtual void GetCellText(std::int32_t index, std::string& text) = 0;
  virtual void GetCellSpan(std::int32_t index, std::int32_t& left, std::int32_t& right) = 0;
  virtual void GetCellRange(std::int32_t x1, std::int32_t x2, std::int32_t& first,
                            std::int32_t& last) = 0;

  TDateTime XToDate(std::int32_t x) const;
  std::int32_t DateToX(TDateTime date) const;
  std::int32_t GetWidth() const;
  // CellWidth (FixedCellWidth or the measured label width, at least 1), AlignedStart,
  // AlignedEnd and PixelsPerDay, in this order.
  void Recalc();

 protected:
  // The width of a template text on Canvas (0 without a canvas).
  std::int32_t MeasureTemplate(const char* text) const;
};

// The scales of equal cells (15 minutes, hours, days): cell i starts at i * L + AlignedStart.
class TScaleInfoUniform : public TScaleInfo {
 public:
  // The cell length in days.
  virtual double CellLength() const = 0;
  double GetPixelsPerDay() override;
  void GetCellSpan(std::int32_t index, std::int32_t& left, std::int32_t& right) override;
  void GetCellRange(std::int32_t x1, std::int32_t x2, std::int32_t& first,
                    std::int32_t& last) override;
  TDateTime CellDate(std::int32_t index) const;
};

// Cells of 15 minutes (1/96 day).
class TScaleInfoMinutes : public TScaleInfoUniform {
 public:
  double CellLength() const override { return 1.0 / 96.0; }
  std::int32_t GetLabelWidth() override;
  TDateTime GetAlignedStart() override;
  TDateTime GetAlignedEnd() override;
  void GetCaption(std::string& text) override { text = "По 15 минут"; }
  void GetCellText(std::int32_t index, std::string& text) override;
};

// Cells of Step hours; label style 0 the hour, 1 weekday, day, month and hour.
class TScaleInfoHours : public TScaleInfoUniform {
 public:
  TScaleInfoHours(std::uint8_t labelStyle, std::int32_t step);
  std::uint8_t LabelStyle;
  std::int32_t Step;  // at least 1
  double CellLength() const override { return Step / 24.0; }
  std::int32_t GetLabelWidth() override;
  TDateTime GetAlignedStart() override;
  TDateTime GetAlignedEnd() override;
  void GetCaption(std::string& text) override { text = "Часы"; }
  void GetCellText(std::int32_t index, std::string& text) override;
};

// Cells of Step days starting on even day numbers from Monday 1 January 1900 (weeks on
// Mondays); label styles 0..3.
class TScaleInfoDays : public TScaleInfoUniform {
 public:
  TScaleInfoDays(std::uint8_t labelStyle, std::int32_t step);
  std::uint8_t LabelStyle;
  std::int32_t Step;  // at least 1
  double CellLength() const override { return Step; }
  std::int32_t GetLabelWidth() override;
  TDateTime GetAlignedStart() override;
  TDateTime GetAlignedEnd() override;
  void GetCaption(std::string& text) override { text = "Дни"; }
  void GetCellText(std::int32_t index, std::string& text) override;
};

// Cells of Step months, as wide as their months are long; label styles 0..7.
class TScaleInfoMonths : public TScaleInfo {
 public:
  TScaleInfoMonths(std::uint8_t labelStyle, std::int32_t step);
  std::uint8_t LabelStyle;
  std::int32_t Step;  // at least 1
  std::int32_t GetLabelWidth() override;
  TDateTime GetAlignedStart() override;
  TDateTime GetAlignedEnd() override;
  double GetPixelsPerDay() override;
  void GetCaption(std::string& text) override { text = "Месяцы"; }
  void GetCellText(std::int32_t index, std::string& text) override;
  void GetCellSpan(std::int32_t index, std::int32_t& left, std::int32_t& right) override;
  void GetCellRange(std::int32_t x1, std::int32_t x2, std::int32_t& first,
                    std::int32_t& last) override;
  // The month count (year * 12 + month - 1) of the first month of cell i.
  std::int64_t CellMonth(std::int32_t index) const;
};

// The ten presets, stored by number; a lower number is a finer scale.
enum TScalePreset : std::uint8_t {
  tsMinutes,
  tsHoursPrec,
  tsHours,
  tsDays,
  tsDays2,
  tsDays7,
  tsMonthsQuart,
  tsMonthsHalf,
  tsQuartYear,
  tsHalfYear
};
inline constexpr int kScalePresetCount = 10;

// The preset's caption ("Минуты" ... "Полугодия"); empty for a number above 9.
std::string ScalePresetCaption(int preset);
// Makes the preset's upper and lower scales; false (nothing made) for a number above 9.
bool CreateScalePreset(int preset, std::unique_ptr<TScaleInfo>& upper,
                       std::unique_ptr<TScaleInfo>& lower);
// The pair rule: both scales get the canvas and the range, are recalculated, and take the larger
// of their two PixelsPerDay values.
void ApplyScalePair(TScaleInfo& upper, TScaleInfo& lower, plat::TCanvas* canvas,
                    TDateTime startDate, TDateTime endDate);

// The month count of a date: year * 12 + month - 1.
std::int64_t MonthCount(TDateTime date);

}  // namespace kr
