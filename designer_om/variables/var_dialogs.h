// Scenario variables in the designer: the list panel that shows and edits the variables of one
// variable list (global variables of the session, or the variables of a scenario or data
// source), the dialog that creates a local, global or reference variable, the properties dialog
// that edits one variable and its current value, and the picker of a global variable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRCheckBox;
class TKRComboBox;
class TKRData;
class TKREdit;
class TKRMemo;
class TKRPopupMenu;
class TKRTypeHierarchyCombo;
class TOMCustomVar;
class TSCVarList;

// Mode bits of the variable list panel.
constexpr std::uint8_t vlmGlobal = 1;  // global variables are created, listed and deleted here
constexpr std::uint8_t vlmLocal = 2;   // local variables, existing globals and references

// Creation modes of the create dialog.
constexpr std::uint8_t vcmLocal = 0;
constexpr std::uint8_t vcmGlobal = 1;
constexpr std::uint8_t vcmReference = 2;

// The initialisation modes of a reference variable.
constexpr std::int32_t kInitDirect = 0;   // "Напрямую из глобальной переменной"
constexpr std::int32_t kInitLookup = 1;   // "Поискать в окружении"

constexpr const char* kNoVarType = "Необходимо указать тип переменной";

// The variable list of the client session (nil without a client application or session).
TSCVarList* ClientSessionVars();

// The dialog "Выбор переменной" over the variables of the list (nil: the client session's),
// parented to the application's main panel; a copy of the chosen variable's address, or nil.
std::unique_ptr<TOMVarAddr> SelectGlobalVar(TSCVarList* sessionVars = nullptr);

class TVarCreateDialog : public TKRPropDialog {
 public:
  explicit TVarCreateDialog(plat::TComponent* owner = nullptr);
  ~TVarCreateDialog() override;

  // Set before showing (vcm* constants).
  std::uint8_t Mode = vcmLocal;
  // The list the "Глобальная переменная" picker offers (not owned; nil: the client session's).
  TSCVarList* SessionVars = nullptr;

  // The new variable's address after OK (owned by the dialog); nil before.
  const TOMVarAddr* Result() const { return FResult.get(); }
  std::unique_ptr<TOMVarAddr> TakeResult() { return std::move(FResult); }

  TKREdit* NameEdit() const { return FName; }
  TKRTypeHierarchyCombo* TypeCombo() const { return FType; }
  TKRData* InitField() const { return FInit; }
  TKRData* GlobalField() const { return FGlobal; }
  TKRCheckBox* SaveCheck() const { return FSave; }
  TKRComboBox* InitModeCombo() const { return FInitMode; }
  TKRMemo* AboutMemo() const { return FAbout; }

  void LoadValues() override;
  void ApplyValues() override;

  // The "view" button of "Глобальная переменная": picks a global variable onto the field.
  void PickGlobalVar();

 private:
  TKREdit* FName = nullptr;  // children of the dialog's client panel
  TKRTypeHierarchyCombo* FType = nullptr;
  TKRData* FInit = nullptr;
  TKRData* FGlobal = nullptr;
  TKRCheckBox* FSave = nullptr;
  TKRComboBox* FInitMode = nullptr;
  TKRMemo* FAbout = nullptr;
  std::unique_ptr<TOMVarAddr> FResult;
};

class TVarPropsDialog : public TKRPropDialog {
 public:
  explicit TVarPropsDialog(plat::TComponent* owner = nullptr);
  ~TVarPropsDialog() override;

  // Taken over; the variable edited.
  void SetVarAddr(std::unique_ptr<TOMVarAddr> address) { FVarAddr = std::move(address); }
  const TOMVarAddr* VarAddr() const { return FVarAddr.get(); }
  // The opener's list, which holds the variable's current value (not owned).
  void SetVarList(TSCVarList* list) { FList = list; }

  TKREdit* NameEdit() const { return FName; }
  TKRData* TypeField() const { return FType; }
  TKRData* InitField() const { return FInit; }
  TKRData* GlobalField() const { return FGlobal; }
  TKRCheckBox* SaveCheck() const { return FSave; }
  TKRComboBox* InitModeCombo() const { return FInitMode; }
  TKRMemo* AboutMemo() const { return FAbout; }
  TKRMemo* ValueMemo() const { return FValue; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  TOMCustomVar* Var() const;

  std::unique_ptr<TOMVarAddr> FVarAddr;
  TSCVarList* FList = nullptr;
  TKREdit* FName = nullptr;  // children of the dialog's client panel
  TKRData* FType = nullptr;
  TKRData* FInit = nullptr;
  TKRData* FGlobal = nullptr;
  TKRCheckBox* FSave = nullptr;
  TKRComboBox* FInitMode = nullptr;
  TKRMemo* FAbout = nullptr;
  TKRMemo* FValue = nullptr;
  std::string FLoadedValue;  // the value's text as loaded
};

class TVarListPanel : public TKRListPropPanel {
 public:
  explicit TVarListPanel(plat::TComponent* owner = nullptr);
  ~TVarListPanel() override;

  // Set before loading: the mode bits (vlm* constants) and the list edited (not owned).
  std::uint8_t Mode = 0;
  void SetVarList(TSCVarList* list) { FList = list; }
  TSCVarList* VarList() const { return FList; }
  // The list the global-variable pickers offer (not owned; nil: the client session's).
  TSCVarList* SessionVars = nullptr;

  TKRAction* CreateGlobalAction() const { return FCreateGlobal; }
  TKRAction* CreateLocalAction() const { return FCreateLocal; }
  TKRAction* AddGlobalAction() const { return FAddGlobal; }
  TKRAction* AddRefAction() const { return FAddRef; }
  TKRAction* EditAction() const { return FEdit; }
  TKRAction* DeleteAction() const { return FDelete; }
  TKRPopupMenu* PopupMenu() const { return FMenu; }

  // The address held by the selected item; nil when none is selected.
  TOMVarAddr* SelectedVar() const;

  void LoadValues() override;
  void UpdateActions();

 private:
  void CreateVar(std::uint8_t mode);
  void AddExistingGlobal();
  void EditVar();
  void DeleteVar();
  // A new item for the variable (its address copied), selected and shown.
  void AddItem(const TOMVarAddr& address);
  static void ShowItem(TKRCustomTreeItem* item, const TOMVarAddr& address);

  TSCVarList* FList = nullptr;
  TKRAction* FCreateGlobal = nullptr;  // owned by the panel as components
  TKRAction* FCreateLocal = nullptr;
  TKRAction* FAddGlobal = nullptr;
  TKRAction* FAddRef = nullptr;
  TKRAction* FEdit = nullptr;
  TKRAction* FDelete = nullptr;
  TKRPopupMenu* FMenu = nullptr;
};

}  // namespace kr
