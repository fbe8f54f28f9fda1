// The designer's dialogs and panels of the tree templates and columns: the label's text, the
// object list's settings (data source, recursive reference, forms, deletion), the list of a
// template's fields, and the tree entity's columns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/trees/tree_items.h"
#include "runtime/session/client_plugins.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TCustomDataSource;
class TDPTreeCustom;
class TDSSelectCombo;
class TKRCheckBox;
class TKRData;
class TKREdit;
class TKRPopupMenu;
class TKRTree;
class TOMAttr;

// Captions and questions.
inline constexpr const char* kLabelPropsCaption = "Свойства метки";
inline constexpr const char* kDSListPropsDialogCaption = "Свойства списка объектов";
inline constexpr const char* kDSListPanelCaption = "Свойства списка";
inline constexpr const char* kFieldsPanelCaption = "Список полей";
inline constexpr const char* kColumnsPanelCaption = "Колонки";
inline constexpr const char* kRecursiveRefTitle = "Укажите рекурсивную ссылку";
inline constexpr const char* kAddTextFieldCaption = "Добавить текстовое поле";
inline constexpr const char* kAddImageFieldCaption = "Добавить изображение";
inline constexpr const char* kAddColumnCaption = "Добавить";
inline constexpr const char* kFieldDeleteQuestion = "Продолжить?";
inline constexpr const char* kColumnDeleteQuestion = "Продолжить ?";

// "Свойства метки": the edit "Текст".
class TDPLabelPropPanel : public TKRPropPanelCustom {
 public:
  TDPLabelPropPanel(plat::TComponent* owner, TDPTreeItemLabel* label);

  TKREdit* TextEdit() const { return FText; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  TDPTreeItemLabel* FLabel;
  TKREdit* FText = nullptr;  // child of the panel
};

class TDPLabelPropDialog : public TKRTreePageDialog {
 public:
  TDPLabelPropDialog(plat::TComponent* owner, TDPTreeItemLabel* label);

  TDPLabelPropPanel* Page() const { return FPage; }

 private:
  TDPLabelPropPanel* FPage = nullptr;
};

// "Свойства списка": the data source, the recursive reference, the form options (through the
// designer's form-options panel; none without it) and "Разрешить удаление".
class TDPDSListPropPanel : public TKRPropPanelCustom {
 public:
  TDPDSListPropPanel(plat::TComponent* owner, TDPTreeItemDSListCustom* list);
  ~TDPDSListPropPanel() override;

  TDSSelectCombo* SourceCombo() const { return FSource; }
  TKRData* RecursiveField() const { return FRecursive; }
  TKRCheckBox* DeleteBox() const { return FDelete; }
  // The panel's copy of the form options; nil without a data source.
  TFormLoadOptions* WorkOptions() const { return FOptions.get(); }
  // The hosted form-options panel; nil without the designer's.
  TKRPropPanelCustom* OptionsPanel() const { return FOptionsPanel; }
  const TOMAttrAddr* RecursiveRef() const { return FRecursiveRef.get(); }
  // The attributes the recursive reference may be: outgoing relations of the source's class
  // whose value type the class is or inherits from.
  std::vector<TOMAttr*> RecursiveCandidates() const;
  // The button's action: clears a set reference, else offers the candidates.
  void RecursiveButtonClicked();
  void SetRecursiveRef(std::unique_ptr<TOMAttrAddr> address);

  void LoadValues() override;
  void ApplyValues() override;

 private:
  void SourceChanged(TCustomDataSource* source);
  // Options for the source's class (none without a source) and the options panel on them.
  void ResetOptions(TClDataSource* source, const TFormLoadOptions* from);
  void ShowRecursiveRef();

  TDPTreeItemDSListCustom* FList;
  TDSSelectCombo* FSource = nullptr;  // children of the panel
  TKRData* FRecursive = nullptr;
  TKRCheckBox* FDelete = nullptr;
  TKRPanel* FOptionsHost = nullptr;
  TKRPropPanelCustom* FOptionsPanel = nullptr;  // owned by the host
  std::unique_ptr<TFormLoadOptions> FOptions;
  std::unique_ptr<TOMAttrAddr> FRecursiveRef;
  TClDataSource* FShownSource = nullptr;
};

// "Список полей": the template's fields; changes act on the template at once.
class TDPFieldsPropPanel : public TKRListPropPanel {
 public:
  TDPFieldsPropPanel(plat::TComponent* owner, TDPTreeItemCustom* item);

  TKRAction* AddTextAction() const { return FAddText; }
  TKRAction* AddImageAction() const { return FAddImage; }
  TKRAction* PropsAction() const { return FProps; }
  TKRAction* DeleteAction() const { return FDelete; }
  TKRPopupMenu* Menu() const { return FMenu; }
  TDPItemField* SelectedField() const;

  void LoadValues() override;

  void AddTextField(TObject* target);
  void AddImageField();
  void EditSelected(TObject* target);
  void DeleteSelected();

 private:
  void Fill();
  void AddRow(TDPItemField* field);
  void UpdateActionStates();

  TDPTreeItemCustom* FItem;
  TKRAction* FAddText = nullptr;  // owned as components of the panel
  TKRAction* FAddImage = nullptr;
  TKRAction* FProps = nullptr;
  TKRAction* FDelete = nullptr;
  TKRPopupMenu* FMenu = nullptr;
};

class TDPDSListPropDialog : public TKRTreePageDialog {
 public:
  TDPDSListPropDialog(plat::TComponent* owner, TDPTreeItemDSListCustom* list);

  TDPDSListPropPanel* ListPage() const { return FListPage; }
  TDPFieldsPropPanel* FieldsPage() const { return FFieldsPage; }

 private:
  TDPDSListPropPanel* FListPage = nullptr;
  TDPFieldsPropPanel* FFieldsPage = nullptr;
};

// The templates' dialogs, shown modally placed at the target; true when confirmed.
bool EditLabelProps(TDPTreeItemLabel& label, TObject* target);
bool EditDSListProps(TDPTreeItemDSListCustom& list, TObject* target);

// "Колонки": the tree entity's columns; changes act on the column list at once.
class TTreeColumnsPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TTreeColumnsPropPanel)
  explicit TTreeColumnsPropPanel(plat::TComponent* owner = nullptr);

  TKRTree* List() const { return FList; }
  TKRAction* AddAction() const { return FAdd; }
  TKRAction* PropsAction() const { return FProps; }
  TKRAction* DeleteAction() const { return FDelete; }
  TKRPopupMenu* Menu() const { return FMenu; }
  TDPTreeCustom* TreeEntity() const;
  TDPTreeColumn* SelectedColumn() const;

  void LoadValues() override;
  void EntityChanged() override { LoadValues(); }

  void AddColumn(TObject* target);
  void EditSelected(TObject* target);
  void DeleteSelected();

 private:
  void ShowRow(TKRCustomTreeItem* row, TDPTreeColumn* column);
  void UpdateActionStates();

  TKRTree* FList = nullptr;  // children of the panel
  TKRAction* FAdd = nullptr;  // owned as components of the panel
  TKRAction* FProps = nullptr;
  TKRAction* FDelete = nullptr;
  TKRPopupMenu* FMenu = nullptr;
};

// Registers the columns panel in the global class list (the module's start).
void RegisterTreeItemPanelClasses();

}  // namespace kr
