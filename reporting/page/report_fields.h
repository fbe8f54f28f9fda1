// Report fields: the data fields of a page-report sheet. A text field shows the value of its data
// part as formatted text in a report label; a digit field writes the value one character per
// cell into a row of equal cells (printed forms with a box per digit) and prints itself as one
// node per cell; an image field shows an image value. In design mode they show the name of their
// data; while a report is generated (run mode) the value of the current row.
//
// Stored: a text and a digit field add the published "Template" (text, left out while empty)
// and "HideZeroValue" (left out while false) to the data field's record. The digit label
// (TKRRepDigitLabel) adds to its control record, after the keys of the report label:
//   "DigitCount"  INT, the number of cells, held to 1..100 when read
//   "FillChar"    STR, what an empty cell shows
// and reads these two first, then the keys of the label.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/data/data_field.h"
#include "platform/published.h"
#include "reporting/page/report_base.h"
#include "reporting/page/report_sheet.h"
#include "ui/reports/report_items.h"

namespace kr {

class TKRReportLabel;

// What a field shows for a value its template cannot format.
inline constexpr const char* kReportFieldInvalidText = "###";
// The channel and the line of a list field that does not lie in the data row of its table.
inline constexpr const char* kReportFieldsLogChannel = "ReportFields";
inline constexpr const char* kReportFieldOffGrid = "Внимание: Поле \"%s\" лежит не на сетке!";

// The digit count a digit label takes: the property panel's range, so that painting and printing
// never divide by zero.
inline constexpr std::int32_t kMinDigitCount = 1;
inline constexpr std::int32_t kMaxDigitCount = 100;
inline constexpr std::int32_t kDefaultDigitCount = 4;

// The texts of the cells of a digit row: with right alignment cell i shows the character at
// i + length - count (the first characters dropped when too many), otherwise the character at i
// (the last ones dropped); a cell without a character shows the fill text.
std::vector<std::string> DigitCellTexts(const std::string& text, std::int32_t count,
                                        const std::string& fillChar, bool alignRight);

// A report label that draws its text one character per cell.
class TKRRepDigitLabel : public TKRCustomReportLabel {
 public:
  TKRRepDigitLabel();
  std::unique_ptr<TKRReportItem> Create() const override;

  std::int32_t DigitCount() const { return FDigitCount; }
  // Held to 1..100; a changed count makes the width the height (at least 0) times the count,
  // unless the label is locked for an update.
  void SetDigitCount(std::int32_t value);
  const std::string& FillChar() const { return FFillChar; }
  // A changed text is stored and painted.
  void SetFillChar(const std::string& value);

  // The text of each cell by the digit rule (see DigitCellTexts).
  std::vector<std::string> CellTexts() const;
  bool AlignedRight() const;

  // The stored digit count and fill text, apart from the report item's table: they are written
  // after the label's keys and read before them.
  static const plat::TFieldTable& DigitFields();

  void Paint(plat::TCanvas& canvas, const plat::TRect& clip) override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

 private:
  std::int32_t FDigitCount = kDefaultDigitCount;
  std::string FFillChar;
};

// The output of a digit field in the report text: a node for the label with one child per cell.
class TReportDigitFieldPrint : public TPrintPartCustom {
 public:
  TKRRepDigitLabel* Label() const { return FLabel; }
  void SetLabel(TKRRepDigitLabel* label) { FLabel = label; }

  // The label's node at the rectangle, with cell i at (round(i*w), 0, round((i+1)*w), height)
  // inside it, w the width (at least 0) over the digit count. Without a label: a node that is
  // not written.
  std::unique_ptr<TRepStreamItem> CreateStreamItem(const plat::TRect& rect) override;

 private:
  TKRRepDigitLabel* FLabel = nullptr;
};

// The base of report fields: a data field over a report label, optionally with an output of its
// own.
class TReportFieldCustom : public TEditableDataFieldCustom, public IReportPrintPart {
 public:
  KR_CLASS(TReportFieldCustom, TEditableDataFieldCustom)

  explicit TReportFieldCustom(plat::TComponent* owner = nullptr);
  // The print part goes first (it may point at the label), then the label, then the field.
  ~TReportFieldCustom() override;

  TPrintPartCustom* GetPrintPart() override { return FPrintPart.get(); }
  // The field's label; nil before the view or after its parent item was freed.
  TKRCustomReportLabel* Label() const;

  // Inside a report sheet (design menu kind 3), on the sheet or its panels (item kind 2) or in a
  // data row (item kind 3); a table itself (item kind 0) takes no field.
  bool CanPlaceIn(TCustomScenarioEntity* container) const override;

  void DestroyView() override;

 protected:
  void SetPrintPart(std::unique_ptr<TPrintPartCustom> part);
  // Takes the label as the field's control: inside the parent entity's sheet or item, at the
  // bounds, with a frame of width 1, bound to the entity.
  void TakeLabel(TKRCustomReportLabel* label, const plat::TRect& bounds);
  // The label's design caption: the part's caption; its text: the part's display name.
  void ShowDataName();

 private:
  std::unique_ptr<TPrintPartCustom> FPrintPart;
  TReportItemHolder FItem;
};

// Text and digit fields: a template of their own and hidden empty values.
class TReportTextFieldCustom : public TReportFieldCustom {
 public:
  KR_CLASS(TReportTextFieldCustom, TReportFieldCustom)
  KR_PUBLISHED(TReportTextFieldCustom, TReportFieldCustom,
               plat::StringProp<&TReportTextFieldCustom::FTemplate,
                                &TReportTextFieldCustom::SetTemplate>("Template"),
               plat::BooleanProp<&TReportTextFieldCustom::FHideZeroValue,
                                 &TReportTextFieldCustom::SetHideZeroValue>("HideZeroValue",
                                                                            false))

  explicit TReportTextFieldCustom(plat::TComponent* owner = nullptr);

  // The display template; empty: the part's default template.
  const std::string& Template() const { return FTemplate; }
  // A different text is stored, then TemplateChanged.
  void SetTemplate(const std::string& value);
  // In run mode an unset or empty value (a number: zero) shows nothing.
  bool HideZeroValue() const { return FHideZeroValue; }
  void SetHideZeroValue(bool value) { FHideZeroValue = value; }

  // --- Virtual operations introduced here ---
  // After the template changed; nothing here.
  virtual void TemplateChanged() {}
  // Shows the text through the display template; none: the label is cleared.
  virtual void SetDisplayText(const std::optional<std::string>& text) = 0;

  // String, time, date, logical, number and event values.
  bool AcceptsValueType(const TDPValueType& value) const override;
  // After the base, in run mode only: the value's text, or nothing for a hidden empty value.
  void ShowValue() override;

 protected:
  // The label's display template: Template, else the part's default template.
  void ApplyTemplate();
  // The text through the template; a text the template refuses shows "###" where invalidMark
  // holds, else as it is.
  void ShowFormatted(const std::optional<std::string>& text, bool invalidMark);

 private:
  std::string FTemplate;
  bool FHideZeroValue = false;
};

// The text field: a report label with the four position switches.
class TReportField : public TReportTextFieldCustom {
 public:
  KR_CLASS(TReportField, TReportTextFieldCustom)

  explicit TReportField(plat::TComponent* owner = nullptr);

  TKRReportLabel* ReportLabel() const;
  TDPProp* LeftProp() const { return FLeftProp; }
  TDPProp* TopProp() const { return FTopProp; }
  TDPProp* RightProp() const { return FRightProp; }
  TDPProp* BottomProp() const { return FBottomProp; }

  // A field over a list data source must lie in the data row of a table over that source;
  // otherwise the warning goes to the "ReportFields" log (nothing is raised). True when it lies
  // right or needs no table.
  bool CheckPlacement();

  void CreateView() override;
  void ResolveLinks() override;
  void BindDataPart() override;
  void UpdateLabel() override;
  void TemplateChanged() override;
  // "###" for a value the template refuses in a designer session, the plain text otherwise.
  void SetDisplayText(const std::optional<std::string>& text) override;
  void PropChanged(TDPProp* prop) override;
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  std::string ClassImageName() const override { return "rep_field"; }
  std::string ClassCaption() const override { return "Отчётное поле"; }

 private:
  TDPProp* FLeftProp = nullptr;  // owned by the property list
  TDPProp* FTopProp = nullptr;
  TDPProp* FRightProp = nullptr;
  TDPProp* FBottomProp = nullptr;
};

// The digit field: a digit label, printed one node per cell.
class TReportDigitField : public TReportTextFieldCustom {
 public:
  KR_CLASS(TReportDigitField, TReportTextFieldCustom)

  explicit TReportDigitField(plat::TComponent* owner = nullptr);

  TKRRepDigitLabel* DigitLabel() const;
  TReportDigitFieldPrint* DigitPrint() const;

  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  void BindDataPart() override;
  void UpdateLabel() override;
  void TemplateChanged() override;
  // "###" for a value the template refuses, in every session.
  void SetDisplayText(const std::optional<std::string>& text) override;
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  std::string ClassImageName() const override { return "rep_digit_field"; }
  std::string ClassCaption() const override { return "Отчётное поле с поразрядным выводом"; }
  int GetCaptionMode() const override { return 3; }
};

// The image field: a report label showing the picture of an image value.
class TReportImageField : public TReportFieldCustom {
 public:
  KR_CLASS(TReportImageField, TReportFieldCustom)

  explicit TReportImageField(plat::TComponent* owner = nullptr);

  TKRReportLabel* ReportLabel() const;

  // An external (binary) value of the declaration's image type or a type derived from it.
  bool AcceptsValueType(const TDPValueType& value) const override;
  // The picture of the value's bytes; none (or bytes that are no picture): no image.
  void ShowValue() override;
  void CreateView() override;
  std::string ClassImageName() const override { return "image"; }
  std::string ClassCaption() const override { return "Изображение"; }
};

// Puts the three fields in the entity and data-field class lists and their panels in the global
// class list (repeatable).
void RegisterReportFieldClasses();

}  // namespace kr
