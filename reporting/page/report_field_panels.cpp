/*
 * Shows and edits the settings of the selected report field: the text template and the hiding of
 * zero values, and for a digit field also the cell count and the fill text. LoadValues copies from
 * the field into the controls and ApplyValues copies back, so edits stay in the controls until
 * they are applied. The digit panel extends both steps after calling the base, and reaches its own
 * two values through the field's label.
 */
#include "reporting/page/report_field_panels.h"

#include <cmath>
#include <string>

#include "components/data/data_part.h"
#include "reporting/page/report_fields.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"

namespace kr {

// --- TReportFieldPropPanelCustom -----------------------------------------------------------------

TReportFieldPropPanelCustom::TReportFieldPropPanelCustom(plat::TComponent* owner)
    : TSEPropPanel(owner) {
  SetCaption("Текстовое поле");
  SetImageAddr("attribute");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FTemplate = LayoutAddCaptioned<TTemplateField>("Шаблон", ckLeft);
  FHideZero = LayoutAddCheckBox("Скрыть нулевые значения", nullptr);
}

TReportTextFieldCustom* TReportFieldPropPanelCustom::Field() const {
  return dynamic_cast<TReportTextFieldCustom*>(Entity());
}

void TReportFieldPropPanelCustom::LoadValues() {
  TReportTextFieldCustom* field = Field();
  TCustomDataPart* part = field ? field->DataPart() : nullptr;
  // Without a bound part the kind is 0 and the default template is empty; the field's own template
  // is still shown.
  FTemplate->SetKind(static_cast<std::uint8_t>(part ? AtomClassKind(part->ValueClass()) : 0));
  FTemplate->SetDefaultTemplate(part ? part->GetTemplate() : std::string());
  FTemplate->SetTemplate(field ? field->Template() : std::string());
  FHideZero->SetChecked(field && field->HideZeroValue());
}

void TReportFieldPropPanelCustom::ApplyValues() {
  TReportTextFieldCustom* field = Field();
  if (!field) return;
  field->SetTemplate(FTemplate->GetTemplate());
  field->SetHideZeroValue(FHideZero->Checked());
}

// --- TRepFieldPropPanel --------------------------------------------------------------------------

TRepFieldPropPanel::TRepFieldPropPanel(plat::TComponent* owner)
    : TReportFieldPropPanelCustom(owner) {}

// --- TRepDigitFieldPropPanel ---------------------------------------------------------------------

TRepDigitFieldPropPanel::TRepDigitFieldPropPanel(plat::TComponent* owner)
    : TReportFieldPropPanelCustom(owner) {
  SetCaption("Разрядное поле");
  SetImageAddr("rep_digit_field");
  TLayoutSaver saver;
  // Continues in the layout the base constructor has already filled, so the digit controls join
  // the template and the check box.
  SetCurrentLayout(OwnLayout());
  FCount = LayoutAddSpinEdit("Количество разрядов", ckLeft);
  FCount->MinValue = kMinDigitCount;
  FCount->MaxValue = kMaxDigitCount;
  // The limits are set before the value, so the default is entered into a range that already holds
  // it.
  FCount->SetValueSilently(kDefaultDigitCount);
  FFill = LayoutAddEdit("Символ заполнения пустых ячеек", ckLeft);
}

void TRepDigitFieldPropPanel::LoadValues() {
  TReportFieldPropPanelCustom::LoadValues();
  auto* field = dynamic_cast<TReportDigitField*>(Entity());
  TKRRepDigitLabel* label = field ? field->DigitLabel() : nullptr;
  FCount->SetValueSilently(label ? label->DigitCount() : kDefaultDigitCount);
  FFill->SetTextSilently(label ? label->FillChar() : std::string());
}

void TRepDigitFieldPropPanel::ApplyValues() {
  TReportFieldPropPanelCustom::ApplyValues();
  auto* field = dynamic_cast<TReportDigitField*>(Entity());
  TKRRepDigitLabel* label = field ? field->DigitLabel() : nullptr;
  // The digit count and fill text live in the label, so without a view there is nothing to write
  // them to, while the base's two values have already been applied.
  if (!label) return;
  // The edit holds a fractional number; rounding makes 11.9999 into 12 where a cast would give 11.
  // SetDigitCount then clamps the result.
  label->SetDigitCount(static_cast<std::int32_t>(std::lround(FCount->Value())));
  label->SetFillChar(FFill->Text().Text());
}

}  // namespace kr
