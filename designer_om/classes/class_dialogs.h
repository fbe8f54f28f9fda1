// The dialogs that make and edit the classes of the object model.
//
// TOMClassCreateDialog makes one class by a creation action (a subclass of the base class, a
// top-level class, a settings class, a role, a unitary or a transfer class) with its name, icon
// and task; for a top-level class it can make the object-name attribute (and the primary key) in
// the same metadata update. The opener sets the base class and the action, shows it modally and
// after OK reads ResultAddr.
//
// TOMClassPropsDialog edits one class on pages: name, icon and task; the object-name attribute,
// the primary key and the IDT; the attribute list; the ancestors (add, remove, the default one).
// Its Apply writes in one metadata update; a refused Apply writes nothing.
//
// Stored state of the creation dialog, in the configuration store "TOMClassCreateDialog" beside
// the form's bounds, read at its first show and written when it closes:
//   "NameAttr"      BOOL (-1 true)  "Создать атрибут"
//   "NameAttrName"  STR             the attribute's name
//   "NameAttrType"  INT             the IDT of the attribute's value type (0: none)
//   "Task"          STR             the task
//   "NameAttrKey"   BOOL (-1 true)  "Основной ключ"
// All are read as untrusted input: a value of another kind reads as missing, an IDT that names
// no listed type chooses none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/trees/combo_box.h"

namespace kr {

class TKRCheckBox;
class TKRData;
class TKRGroupBox;
class TKRImageSelector;
class TKRPopupMenu;
class TOMAttr;
class TOMType;
class TOMTypesCombo;

inline constexpr const char* kClassCreateDialogStore = "TOMClassCreateDialog";
inline constexpr const char* kClassCreateNameAttrKey = "NameAttr";
inline constexpr const char* kClassCreateAttrNameKey = "NameAttrName";
inline constexpr const char* kClassCreateAttrTypeKey = "NameAttrType";
inline constexpr const char* kClassCreateTaskKey = "Task";
inline constexpr const char* kClassCreateAttrKeyKey = "NameAttrKey";

// The creation actions of TOMClassCreateDialog.
inline constexpr std::uint8_t ccaSubclass = 2;  // a class deriving from the base class
inline constexpr std::uint8_t ccaTopClass = 3;  // a class under the standard class
inline constexpr std::uint8_t ccaSettings = 4;  // a settings class
inline constexpr std::uint8_t ccaRole = 5;      // not available
inline constexpr std::uint8_t ccaUnitary = 6;   // linked to the base class by a single relation
inline constexpr std::uint8_t ccaTransfer = 7;  // linked by a transfer relation

// The questions of the primary-key choice (title kPrimaryKeyTitle). The apply question takes
// the key's path caption.
inline constexpr const char* kPrimaryKeyTitle = "Выбор основного ключа";
inline constexpr const char* kPrimaryKeyChoiceQuestion =
    "Внимание! Выбор ключа при уже\r\nсуществующем списке данных приведет к ошибке.\r\n"
    "Подумайте 10 раз перед тем как продолжить.\r\n\r\nПродолжить?";
inline constexpr const char* kPrimaryKeyApplyQuestion =
    "Сейчас произойдет применение выбранного\r\nвами основного ключа \"%s\".\r\n"
    "Дальнейшее изменение его невозможно.\r\nЕсли в данных уже есть список объектов этого "
    "класса,\r\nэто приведет к ошибке.\r\n\r\nПродолжить ?";
inline constexpr const char* kObjectNameTitle = "Выбор имени объекта";
inline constexpr const char* kAncestorChoiceTitle = "Укажите класс-предок";

// An editable combo of the tasks the classes have: the distinct non-empty task texts of all
// types, in type order.
class TOMClassTaskCombo : public TKRComboBox {
 public:
  explicit TOMClassTaskCombo(plat::TComponent* owner = nullptr);

  void Refill();
  // The typed or chosen text.
  std::string GetTask() const;
  // Chooses the listed item of the text, else shows the text as typed.
  void SetTask(const std::string& task);
};

// The attributes that may name a class's objects or be its primary key: single simple values
// whose type is not logical, in the facade's order; the standard attributes are left out.
std::vector<TOMAttr*> ClassKeyCandidates(TOMType& type);

class TOMClassCreateDialog : public TKRPropDialog {
 public:
  explicit TOMClassCreateDialog(plat::TComponent* owner = nullptr);
  ~TOMClassCreateDialog() override;

  // Taken over (the one held before is freed); set before the dialog is shown.
  void SetBaseType(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* BaseType() const { return FBaseType.get(); }
  // One of the cca... actions; set before the dialog is shown.
  std::uint8_t Action = ccaSubclass;
  // When set, replaces the stored task at the first show.
  std::optional<std::string> PresetTask;
  // The class made by the last successful OK; nil before.
  const TOMTypeAddr* ResultAddr() const { return FResult.get(); }

  TKREdit* NameEdit() const { return FName; }
  TKRImageSelector* IconSelector() const { return FIcon; }
  TKRCheckBox* CreateAttrCheck() const { return FCreateAttr; }  // "Создать атрибут"
  TKRGroupBox* AttrGroup() const { return FAttrGroup; }
  TKREdit* AttrNameEdit() const { return FAttrName; }
  TOMTypesCombo* AttrTypeCombo() const { return FAttrType; }
  TKRCheckBox* KeyCheck() const { return FKey; }  // "Основной ключ"
  TOMClassTaskCombo* TaskCombo() const { return FTask; }

  // The caption, the stored state, the icon, the unique default name, the attribute's rows.
  void LoadValues() override;
  // Makes the class (and the attribute) in one metadata update.
  void ApplyValues() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;

  // The attribute rows by the action and "Создать атрибут"; then the height fits.
  void UpdateAttrRows();

 private:
  TOMType* BaseFacade() const;
  // A chosen value type names the attribute after it (a string or a date).
  void AttrTypeChanged();

  std::unique_ptr<TOMTypeAddr> FBaseType;
  std::unique_ptr<TOMTypeAddr> FResult;
  TKREdit* FName = nullptr;  // children of the dialog
  TKRImageSelector* FIcon = nullptr;
  TKRCheckBox* FCreateAttr = nullptr;
  TKRGroupBox* FAttrGroup = nullptr;
  TKREdit* FAttrName = nullptr;
  TOMTypesCombo* FAttrType = nullptr;
  TKRCheckBox* FKey = nullptr;
  TOMClassTaskCombo* FTask = nullptr;
  // The picture was changed by the user since it was shown.
  bool FIconChanged = false;
};

class TOMClassPropsDialog : public TKRTreePageDialog {
 public:
  explicit TOMClassPropsDialog(plat::TComponent* owner = nullptr);
  ~TOMClassPropsDialog() override;

  // Taken over; the one held before is freed unless it is the same.
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* TypeAddr() const { return FTypeAddr.get(); }

  // "Основные"
  TKREdit* NameEdit() const { return FName; }
  TKRImageSelector* IconSelector() const { return FIcon; }
  TOMClassTaskCombo* TaskCombo() const { return FTask; }
  // "Дополнительно"
  TKRData* ObjectNameField() const { return FObjectName; }
  TKRData* PrimaryKeyField() const { return FPrimaryKey; }
  TKRData* IDTField() const { return FIDT; }
  // The attribute list page; nil while the list panel is not built in.
  TKRPropPanelCustom* AttrListPage() const { return FAttrPage; }
  // "Предки"
  TKRTree* AncestorTree() const { return FAncestors; }
  TKRAction* AddAncestorAction() const { return FAddAncestor; }
  TKRAction* DeleteAncestorAction() const { return FDeleteAncestor; }
  TKRAction* DefaultAncestorAction() const { return FDefaultAncestor; }
  TKRPopupMenu* AncestorMenu() const { return FAncestorMenu; }

  // The attribute shown on the object-name or primary-key field; 0 for none.
  std::int32_t ChosenObjectName() const;
  std::int32_t ChosenPrimaryKey() const;
  // The IDT of the selected ancestor; 0 for none.
  std::int32_t SelectedAncestor() const;

  // What the field buttons and the ancestor actions run (modal ones return when their dialogs
  // close).
  void ChooseObjectName();
  void ChoosePrimaryKey();
  void AddAncestor();
  void DeleteAncestor();
  void SetDefaultAncestor();

  void LoadValues() override;
  // A new primary key is confirmed first (declining leaves the dialog unapplied); then the
  // class is written in one metadata update with the pages.
  void ApplyValues() override;

 private:
  TOMType* EditedType() const;
  void FillAncestors();
  void UpdateAncestorActions();
  // An attribute (0: none) on a field, with icon, caption and address.
  void ShowAttrOnField(TKRData* field, std::int32_t ida);

  std::unique_ptr<TOMTypeAddr> FTypeAddr;
  TKREdit* FName = nullptr;  // children of the pages
  TKRImageSelector* FIcon = nullptr;
  TOMClassTaskCombo* FTask = nullptr;
  TKRData* FObjectName = nullptr;
  TKRData* FPrimaryKey = nullptr;
  TKRData* FIDT = nullptr;
  TKRPropPanelCustom* FAttrPage = nullptr;
  TKRTree* FAncestors = nullptr;
  TKRAction* FAddAncestor = nullptr;  // owned by the dialog as components
  TKRAction* FDeleteAncestor = nullptr;
  TKRAction* FDefaultAncestor = nullptr;
  TKRPopupMenu* FAncestorMenu = nullptr;
  // Set when the class had a primary key at the last load: it is shown without its button.
  bool FHadPrimaryKey = false;
  bool FIconChanged = false;
};

}  // namespace kr
