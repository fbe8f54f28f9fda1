// The designer's property pages of the form grid and its columns: the grid's look ("Настройка
// сетки"), how it creates and changes objects ("Создание/Модификация"), a column's template,
// switches and sorting ("Колонка") and a text column's text look ("Свойства текста"). Each page
// reads the entity when loaded and writes it when applied.
#pragma once

#include <memory>
#include <string>

#include "components/data/data_field.h"
#include "metadata/addr/om_addr.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TDGrid;
class TDGridColumn;
class TDGridEdit;
class TKRCheckBox;
class TKRComboBox;
class TKRData;
class TKREdit;
class TKRGroupBox;
class TKRPanel;
class TKRPropPanelCustom;
class TKRTextContainer;
class TTemplateField;

// The tree options of the modify-path chooser.
inline constexpr std::uint32_t kGridModifyPathTreeOptions = 0x102020;

// "Настройка сетки": header, grid lines, row height and the slave-list switch. The row height is
// applied only as a whole number the cell grid keeps (1 to its largest row height); any other
// text raises the conversion error, and nothing after it (the default of new grids, the slave
// list) is written. An applied height becomes "DefaultRowHeight" of the store "DP_Grid".
class TGridPropsPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TGridPropsPanel)
  explicit TGridPropsPanel(plat::TComponent* owner = nullptr);
  ~TGridPropsPanel() override;

  TKRCheckBox* HeaderCheck() const { return FHeader; }
  TKRCheckBox* LinesCheck() const { return FLines; }
  TKREdit* RowHeightEdit() const { return FRowHeight; }
  TKRCheckBox* SlaveListCheck() const { return FSlaveList; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TDGrid* Grid() const;

  TKRCheckBox* FHeader = nullptr;  // children of the panel
  TKRCheckBox* FLines = nullptr;
  TKREdit* FRowHeight = nullptr;
  TKRCheckBox* FSlaveList = nullptr;
};

// "Создание/Модификация": the create and modify modes, the path to the object the modify form
// shows, the delete switch and, while the designer gives one, the form-options panel.
class TGridFormsPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TGridFormsPanel)
  explicit TGridFormsPanel(plat::TComponent* owner = nullptr);
  ~TGridFormsPanel() override;

  TKRComboBox* CreateModeCombo() const { return FCreateMode; }
  TKRComboBox* ModifyModeCombo() const { return FModifyMode; }
  TKRData* ModifyPathField() const { return FPathField; }
  TKRCheckBox* DeleteCheck() const { return FDelete; }
  // The options panel; nil without the designer's hook or when the grid's source has no class.
  TKRPropPanelCustom* OptionsPanel() const { return FOptionsPanel; }
  // The path as edited (not yet applied); nil when empty.
  const TOMAttrAddr* EditedModifyPath() const { return FModifyPath.get(); }

  // The path field's button: clears a path that is set, else lets the designer choose one from
  // the attributes of the source's class ("В источнике данных не назначен класс" without one).
  void ModifyPathButtonClick();

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TDGrid* Grid() const;
  void ShowModifyPath();

  TKRComboBox* FCreateMode = nullptr;  // children of the panel
  TKRComboBox* FModifyMode = nullptr;
  TKRData* FPathField = nullptr;
  TKRCheckBox* FDelete = nullptr;
  TKRPanel* FOptionsHost = nullptr;
  TKRPropPanelCustom* FOptionsPanel = nullptr;  // child of the options host
  std::unique_ptr<TOMAttrAddr> FModifyPath;
};

// "Колонка": the column's template, the two switches of text columns, and the sorting group
// over the column's attribute (enabled only with a client data source and a valid attribute
// part).
class TDGridColumnPropPanel : public TDataFieldPropPanel {
 public:
  KR_CLASS(TDGridColumnPropPanel, TDataFieldPropPanel)
  explicit TDGridColumnPropPanel(plat::TComponent* owner = nullptr);
  ~TDGridColumnPropPanel() override;

  TTemplateField* TemplateField() const { return FTemplate; }
  TKRCheckBox* HideZeroCheck() const { return FHideZero; }
  TKRCheckBox* AutoSelectCheck() const { return FAutoSelect; }
  TKRGroupBox* SortingGroup() const { return FSortingGroup; }
  TKRCheckBox* SortableCheck() const { return FSortable; }
  TKRCheckBox* DefaultSortCheck() const { return FDefaultSort; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  TDGridColumn* Column() const;

  TTemplateField* FTemplate = nullptr;  // children of the panel
  TKRCheckBox* FHideZero = nullptr;
  TKRCheckBox* FAutoSelect = nullptr;
  TKRGroupBox* FSortingGroup = nullptr;
  TKRCheckBox* FSortable = nullptr;
  TKRCheckBox* FDefaultSort = nullptr;
};

// "Свойства текста": the designer's text-look selectors over a working copy of a text column's
// text options, written back when applied. Without the designer's selectors the page shows none.
class TGridEditTextPropsPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TGridEditTextPropsPanel)
  explicit TGridEditTextPropsPanel(plat::TComponent* owner = nullptr);
  ~TGridEditTextPropsPanel() override;

  // The working copy the selectors edit.
  TKRTextContainer& WorkText() const { return *FWorkText; }
  // The group holding the selectors; nil without them.
  TKRGroupBox* LookGroup() const { return FLookGroup; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TDGridEdit* Column() const;

  std::unique_ptr<TKRTextContainer> FWorkText;
  TKRGroupBox* FLookGroup = nullptr;  // child of the panel
};

// The four pages in the global class list, where the grid and its columns find them by name
// (repeatable).
void RegisterGridPanelClasses();

}  // namespace kr
