// The designer's dialogs over the data sources of a form: the list of the data sources a
// component provides (add, delete, properties), the dialog that creates a data source,
// optionally linked to another one through a reference, and the selection of one data source.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "components/data/ds_pickers.h"
#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TCustomDataSource;
class TCustomScenarioEntity;
class TKRButton;
class TKRCheckBox;
class TKRComboBox;
class TKRData;
class TKREdit;
class TOMType;

// The question before a data source is deleted.
inline constexpr const char* kDSDeleteCaption = "Удаление источника данных";
inline constexpr const char* kDSDeleteText = "Вы уверены ?";
// The items of the create dialog's type combo, by value.
inline constexpr int kDSTypeObject = 0;
inline constexpr int kDSTypeList = 1;

// "Выбор источника значения": one data source of an entity's form or of a given list.
class TDSSelectDialog : public TKRCustomDialog {
 public:
  explicit TDSSelectDialog(plat::TComponent* owner = nullptr);
  ~TDSSelectDialog() override;

  // The entity whose data sources are offered (without a caller list).
  void SetEntity(TCustomScenarioEntity* entity) { FEntity = entity; }
  // A list to offer instead (not owned; nil: the entity's); the check box is hidden then.
  void SetDSList(const TDSPickList* list) { FCallerList = list; }

  TDSListTree* Tree() const { return FTree; }
  TKRCheckBox* ShowAllCheck() const { return FShowAll; }
  TCustomDataSource* GetSelectedDS() const;

  void LoadValues() override;

 private:
  void Refill();
  void UpdateOK();

  TCustomScenarioEntity* FEntity = nullptr;
  const TDSPickList* FCallerList = nullptr;
  TDSPickList FOwnList;
  TDSListTree* FTree = nullptr;  // children of the dialog
  TKRCheckBox* FShowAll = nullptr;
};

// "Создание источника данных": name, class, list mode and, relative to another data source, the
// reference to follow it through.
class TDSCreateDialog : public TKRPropDialog {
 public:
  explicit TDSCreateDialog(plat::TComponent* owner = nullptr);
  ~TDSCreateDialog() override;

  // The data source the new one follows (not owned); nil: none.
  void SetRelative(TCustomDataSource* relative) { FRelative = relative; }
  TCustomDataSource* Relative() const { return FRelative; }

  TKRData* RelativeField() const { return FRelativeField; }
  TKREdit* NameEdit() const { return FName; }
  TKRData* ClassField() const { return FClass; }
  TKRData* LinkField() const { return FLink; }
  TKRComboBox* TypeCombo() const { return FType; }

  // The results after OK.
  const std::string& NewName() const { return FNewName; }
  const TOMTypeAddr* NewClassAddr() const { return FNewClassAddr.get(); }
  bool NewIsList() const { return FNewIsList; }
  // The link attribute shown now; nil when none.
  const TOMAttrAddr* LinkAttr() const;
  // The class shown now; nil when none.
  TOMType* ShownClass() const;

  // Shows the class (nil: none), clears the link and brings the fields in line, as choosing a
  // class through the class button does.
  void ChooseClass(TOMType* type);
  // Shows the link attribute and brings the fields in line, as the link button does.
  void ChooseLink(const TOMAttrAddr& link);
  // The type, link and combo settings made to agree with the class and link shown.
  void BringInLine();

  void LoadValues() override;
  void ApplyValues() override;

 private:
  void PickClass();
  void PickLink();

  TCustomDataSource* FRelative = nullptr;
  TKRData* FRelativeField = nullptr;  // children of the client panel
  TKREdit* FName = nullptr;
  TKRData* FClass = nullptr;
  TKRData* FLink = nullptr;
  TKRComboBox* FType = nullptr;
  std::string FNewName;
  std::unique_ptr<TOMTypeAddr> FNewClassAddr;
  bool FNewIsList = false;
};

// "Список предоставляемых источников данных": the data sources of an entity's form; every change
// takes effect at once.
class TDSListDialog : public TKRCustomListDialog {
 public:
  explicit TDSListDialog(plat::TComponent* owner = nullptr);
  ~TDSListDialog() override;

  void SetEntity(TCustomScenarioEntity* entity) { FEntity = entity; }
  TCustomScenarioEntity* Entity() const { return FEntity; }

  TKRAction* AddAction() const { return FAddAction; }
  TKRAction* DeleteAction() const { return FDeleteAction; }
  TKRAction* PropsAction() const { return FPropsAction; }
  // The actions' buttons on the tool bar.
  TKRButton* AddButton() const { return FAddButton; }
  TKRButton* DeleteButton() const { return FDeleteButton; }
  TKRButton* PropsButton() const { return FPropsButton; }

  // The properties dialog of a data source, modal; true on OK. Empty: "Свойства" stays
  // disabled.
  std::function<bool(TCustomDataSource* source, TObject* target)> ShowProps;

  // The data source of the selected row; nil when none.
  TCustomDataSource* SelectedDS() const;
  // Whether the source may be deleted: not the protected source of a form, nor shown by an entity
  // of the form (either would be left holding a freed source).
  bool CanDelete(TCustomDataSource* source) const;
  // The data source a row holds; nil for none.
  static TCustomDataSource* RowDS(TKRCustomTreeItem* item);

  void LoadValues() override;

  void AddDataSource();
  void DeleteDataSource();
  void ShowProperties();

 private:
  void Refill();
  TKRTreeItem* AddRow(TCustomDataSource* source);
  void FillRow(TKRTreeItem* row, TCustomDataSource* source);
  void UpdateActions();

  TCustomScenarioEntity* FEntity = nullptr;
  TKRAction* FAddAction = nullptr;  // owned by the dialog as components
  TKRAction* FDeleteAction = nullptr;
  TKRAction* FPropsAction = nullptr;
  TKRButton* FAddButton = nullptr;  // on the tool bar
  TKRButton* FDeleteButton = nullptr;
  TKRButton* FPropsButton = nullptr;
};

// The list dialog for the entity, modal, in the parent control, near the rectangle (screen
// coordinates); the form components' "ShowDSProps" runs it.
void ShowDSListDialog(TCustomScenarioEntity* entity, plat::TObject* parentControl,
                      const plat::TRect& near);

}  // namespace kr
