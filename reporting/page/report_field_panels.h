// The property panels of report fields: the template and hidden zeros of a text or digit field,
// and the digit count and fill text of a digit field.
#pragma once

#include "runtime/session/client_plugins.h"

namespace kr {

class TKRCheckBox;
class TKREdit;
class TKRSpinEdit;
class TReportTextFieldCustom;
class TTemplateField;

// "Текстовое поле": "Шаблон" and "Скрыть нулевые значения".
class TReportFieldPropPanelCustom : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TReportFieldPropPanelCustom)
  explicit TReportFieldPropPanelCustom(plat::TComponent* owner = nullptr);

  TTemplateField* TemplateField() const { return FTemplate; }
  TKRCheckBox* HideZeroCheck() const { return FHideZero; }

  // The template field's kind (1 text, 2 number, 3 date) and default from the part, its text
  // from Template; the box from HideZeroValue.
  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 protected:
  TReportTextFieldCustom* Field() const;

 private:
  TTemplateField* FTemplate = nullptr;  // children of the panel
  TKRCheckBox* FHideZero = nullptr;
};

// The panel of the text field.
class TRepFieldPropPanel : public TReportFieldPropPanelCustom {
 public:
  KR_CLASS(TRepFieldPropPanel, TReportFieldPropPanelCustom)
  explicit TRepFieldPropPanel(plat::TComponent* owner = nullptr);
};

// "Разрядное поле": adds "Количество разрядов" (1 to 100) and "Символ заполнения пустых ячеек".
class TRepDigitFieldPropPanel : public TReportFieldPropPanelCustom {
 public:
  KR_CLASS(TRepDigitFieldPropPanel, TReportFieldPropPanelCustom)
  explicit TRepDigitFieldPropPanel(plat::TComponent* owner = nullptr);

  TKRSpinEdit* CountEdit() const { return FCount; }
  TKREdit* FillEdit() const { return FFill; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  TKRSpinEdit* FCount = nullptr;  // children of the panel
  TKREdit* FFill = nullptr;
};

}  // namespace kr
