// The property panels of the text-report elements: the output file's code page, the output
// field's template and hidden zeros, the special symbol's choice and the image field's file name
// and picture box.
#pragma once

#include "runtime/session/client_plugins.h"

namespace kr {

class TKRCheckBox;
class TKRComboBox;
class TKRData;
class TKRSpinEdit;
class TKRTree;
class TTemplateField;

// "Файл отчёта": "Кодировка файла", Windows (CP1251) = 0 or DOS (CP866) = 1.
class TRepTextFileFieldPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TRepTextFileFieldPropPanel)
  explicit TRepTextFileFieldPropPanel(plat::TComponent* owner = nullptr);

  TKRComboBox* EncodingCombo() const { return FEncoding; }

  void LoadValues() override;
  // The chosen item's value; 0 when none is chosen.
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TKRComboBox* FEncoding = nullptr;  // child of the panel
};

// "Текстовое поле": "Шаблон" (its kind and default from the data part) and
// "Скрыть нулевые значения".
class TRepTextFieldPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TRepTextFieldPropPanel)
  explicit TRepTextFieldPropPanel(plat::TComponent* owner = nullptr);

  TTemplateField* TemplateField() const { return FTemplate; }
  TKRCheckBox* HideZeroCheck() const { return FHideZero; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TTemplateField* FTemplate = nullptr;  // children of the panel
  TKRCheckBox* FHideZero = nullptr;
};

// "Специальный символ": a flat list of the special symbols ("<caption> <tag>"); choosing one
// runs the panel's OK action.
class TRepTextSpecSymbolPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TRepTextSpecSymbolPropPanel)
  explicit TRepTextSpecSymbolPropPanel(plat::TComponent* owner = nullptr);
  ~TRepTextSpecSymbolPropPanel() override;

  TKRTree* SymbolList() const { return FList; }

  void LoadValues() override;
  // "Необходимо указать специальный символ" without a choice; the symbol is then unchanged.
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  void ItemChosen();

  TKRTree* FList = nullptr;  // child of the panel
  bool FFilling = false;
};

// "Текстовое поле" of the image field: "Имя файла изображения" (its button opens the save-file
// chooser for bitmap files), "Ширина" and "Высота" (10 to 10000, step 10).
class TRepTextImageFieldPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TRepTextImageFieldPropPanel)
  explicit TRepTextImageFieldPropPanel(plat::TComponent* owner = nullptr);

  TKRData* FileNameField() const { return FFileName; }
  TKRSpinEdit* WidthEdit() const { return FWidth; }
  TKRSpinEdit* HeightEdit() const { return FHeight; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  void ChooseFile();

  TKRData* FFileName = nullptr;  // children of the panel
  TKRSpinEdit* FWidth = nullptr;
  TKRSpinEdit* FHeight = nullptr;
};

}  // namespace kr
