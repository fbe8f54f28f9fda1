// The attribute creation dialog: a new attribute of a class with its name, value type, value
// structure (or, in the extended view, the four parts of the value physics) and storage mode,
// made through the metadata constructor in one metadata update. The caller sets the owner class,
// shows the dialog modally and after OK reads CreatedAttr (owned by the dialog).
//
// The name is prefilled with "Атрибут", numbered when the class or one of its descendants has
// the name already. "Разделяется между пользователями" is offered only for a user class that
// does not inherit from the standard class; the attribute is then made a user variable in the
// same update, so a refusal leaves neither.
//
// Stored state, in the configuration store "TOMAttrCreateDialog" beside the form's bounds:
//   "Extended"  BOOL (-1 true)  the extended view
//   "Type"      INT             the IDT of the value type chosen last
// Both are read as untrusted input: a value of another kind reads as its default (off, no
// type), an IDT that names no listed type selects none.
#pragma once

#include <cstdint>
#include <memory>

#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TConfigStore;
class TKRCheckBox;
class TKRComboBox;
class TKREdit;
class TKRGroupBox;
class TOMTypesCombo;

inline constexpr const char* kAttrCreateDialogStore = "TOMAttrCreateDialog";
inline constexpr const char* kAttrCreateExtendedKey = "Extended";
inline constexpr const char* kAttrCreateTypeKey = "Type";
// The base of the prefilled name.
inline constexpr const char* kNewAttrBaseName = "Атрибут";

// The storage modes the dialog offers (the attribute's storage-mode byte).
inline constexpr std::uint8_t asmStandard = 0;  // "Стандартный"
inline constexpr std::uint8_t asmDynamic = 1;   // "Динамически вычисляемое"
inline constexpr std::uint8_t asmUserVar = 3;   // "Разделяется между пользователями"
inline constexpr std::uint8_t asmOpenParam = 4;  // "Открытый параметр"

// The items of "Структура значения".
inline constexpr int avsSingle = 0;  // "Одиночное значение"
inline constexpr int avsArray = 1;   // "Массив"
inline constexpr int avsList = 2;    // "Список"

class TOMAttrCreateDialog : public TKRPropDialog {
 public:
  explicit TOMAttrCreateDialog(plat::TComponent* owner = nullptr);
  ~TOMAttrCreateDialog() override;

  // Takes the owner class's address (frees the one held before); set before the dialog is shown.
  void SetOwnerType(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* OwnerType() const { return FOwnerType.get(); }
  // The attribute made by the last successful OK (owner class, new attribute id); nil before.
  const TOMAttrAddr* CreatedAttr() const { return FCreated.get(); }

  TKREdit* NameEdit() const { return FName; }
  TOMTypesCombo* TypeCombo() const { return FType; }
  TKRComboBox* StructureCombo() const { return FStructure; }
  TKRComboBox* StorageCombo() const { return FStorage; }
  TKRGroupBox* PhysicsGroup() const { return FPhysics; }
  TKRComboBox* PhysArrayCombo() const { return FPhysArray; }      // "Структура"
  TKRComboBox* PhysElementCombo() const { return FPhysElement; }  // "Элемент структуры"
  TKRComboBox* PhysMethodCombo() const { return FPhysMethod; }    // "Метод хранения элемента"
  TKRCheckBox* IntervalCheck() const { return FInterval; }        // "Интервальный элемент"
  TKRCheckBox* ExtendedCheck() const { return FExtended; }        // "Расширенный"

  // The physics byte the controls give now (the extended view's four controls, else the value
  // structure); raises "Не указана структура значения" when the structure has no item.
  std::uint8_t ChosenPhysics() const;

  // First show: the value types, the stored state, the view, the name, the storage modes.
  void LoadValues() override;
  // Creates the attribute (and the user variable) in one metadata update.
  void ApplyValues() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;

 private:
  // The value structure or the physics group, by "Расширенный"; then the height fits.
  void SwitchView();
  void FillStorageModes();

  std::unique_ptr<TOMAttrAddr> FCreated;
  std::unique_ptr<TOMTypeAddr> FOwnerType;
  TKREdit* FName = nullptr;  // children of the dialog
  TOMTypesCombo* FType = nullptr;
  TKRComboBox* FStructure = nullptr;
  TKRComboBox* FStorage = nullptr;
  TKRGroupBox* FPhysics = nullptr;
  TKRComboBox* FPhysArray = nullptr;
  TKRComboBox* FPhysElement = nullptr;
  TKRComboBox* FPhysMethod = nullptr;
  TKRCheckBox* FInterval = nullptr;
  TKRCheckBox* FExtended = nullptr;
};

}  // namespace kr
