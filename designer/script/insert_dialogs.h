// The pickers behind the script text panel's insert commands: an attribute path of the object
// model, an outgoing functional, a class, and the function help that lists the functions of the
// script context's units and hands out the call text of one of them.
//
// The three dialogs are modal and live for one choice: the caller sets the start class, runs the
// dialog and, after OK, reads the result (a copy the dialog owns, or a declaration id); the text
// panel builds the inserted text from it. The help panel lives in a non-modal host window; its
// insert signal fires when the user asks for the selected function's call.
//
// Stored state, in the configuration section of each dialog (its class name):
//   "Maximized", "Rect", splitter positions   the bounds and the stored controls
//   "ShowAttr"  BOOL (-1 true)                 the outgoing-functional dialog's check box
// A stored value of another kind reads as the default.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TContext;
class TKRCheckBox;
class TKRMemo;
class TKRSpacer;
class TKRTree;
class TKRTypeHierarchyCombo;
class TOMTreeManager;
class TOMTypeHierarchyTreeManager;
class TSignal;

// The object-model tree filters of the attribute-path dialog and of the functional dialog's
// attribute tree.
inline constexpr std::uint32_t kAttrPathTreeOptions = 1947646;
inline constexpr std::uint32_t kOutFuncAttrTreeOptions = 1942520;
// The key of the functional dialog's check box.
inline constexpr const char* kShowAttrKey = "ShowAttr";

class TSelectAttrPathDialog : public TKRPropDialog {
 public:
  explicit TSelectAttrPathDialog(plat::TComponent* owner = nullptr);
  ~TSelectAttrPathDialog() override;

  // The class first chosen in the combo (taken over; nil or an invalid address chooses none).
  void SetStartClass(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* StartClass() const { return FStartClass.get(); }
  // After OK: a copy of the chosen attribute address; nil before or without OK.
  const TOMAttrAddr* Result() const { return FResult.get(); }

  TKRTypeHierarchyCombo* ClassCombo() const { return FClassCombo; }
  TKRTree* Tree() const { return FTree; }
  TOMTreeManager* Manager() const { return FManager; }
  // The attribute address of the selected tree item (held by the item); nil for any other item.
  TOMAttrAddr* SelectedAttr() const;

  // First show: stored state, the combo filled with the start class chosen, the tree filled.
  void LoadValues() override;
  void ApplyValues() override;

 private:
  void ClassChanged();
  void UpdateOK();

  std::unique_ptr<TOMTypeAddr> FStartClass;
  std::unique_ptr<TOMAttrAddr> FResult;
  TKRTypeHierarchyCombo* FClassCombo = nullptr;  // children of the client panel
  TKRTree* FTree = nullptr;
  TOMTreeManager* FManager = nullptr;  // owned as a component
  bool FShown = false;
};

class TSelectOutFuncDialog : public TKRPropDialog {
 public:
  explicit TSelectOutFuncDialog(plat::TComponent* owner = nullptr);
  ~TSelectOutFuncDialog() override;

  // The class the attribute tree starts at (taken over).
  void SetStartClass(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* StartClass() const { return FStartClass.get(); }
  // After OK: the chosen declaration's 1-based position in the registry's outgoing list; 0
  // before or without OK.
  std::int32_t FuncID() const { return FFuncID; }

  TKRCheckBox* ShowAttrCheck() const { return FShowAttr; }
  TKRTree* FuncList() const { return FFuncList; }
  TKRTypeHierarchyCombo* ClassCombo() const { return FClassCombo; }
  TKRTree* AttrTree() const { return FAttrTree; }
  TOMTreeManager* Manager() const { return FManager; }
  TKRMemo* Description() const { return FDescription; }
  // The id of the selected list row; 0 when none is selected.
  std::int32_t SelectedFuncID() const;
  // Whether the list is narrowed to the attribute (box on) and the attribute column shown.
  bool ShowAttr() const;

  // Refills the list for the box and the selected attribute.
  void FillList();

  void LoadValues() override;
  void ApplyValues() override;
  void LoadState(TConfigStore& store) override;
  void SaveState(TConfigStore& store) override;

 private:
  void ShowAttrChanged();
  void ClassChanged();
  void FuncSelected();

  std::unique_ptr<TOMTypeAddr> FStartClass;
  std::int32_t FFuncID = 0;
  TKRCheckBox* FShowAttr = nullptr;  // children of the client panel
  TKRTree* FFuncList = nullptr;
  TKRSpacer* FListSplitter = nullptr;
  TKRLayout* FAttrColumn = nullptr;
  TKRTypeHierarchyCombo* FClassCombo = nullptr;
  TKRTree* FAttrTree = nullptr;
  TKRSpacer* FMemoSplitter = nullptr;
  TKRMemo* FDescription = nullptr;
  TOMTreeManager* FManager = nullptr;  // owned as a component
  bool FShown = false;
  bool FFilling = false;
};

class TSelectTypeDialog : public TKRPropDialog {
 public:
  explicit TSelectTypeDialog(plat::TComponent* owner = nullptr);
  ~TSelectTypeDialog() override;

  // After OK: a copy of the selected class's address; nil before or without OK.
  const TOMTypeAddr* Result() const { return FResult.get(); }

  TKRTree* Tree() const { return FTree; }
  TOMTypeHierarchyTreeManager* Manager() const { return FManager; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  void UpdateOK();

  std::unique_ptr<TOMTypeAddr> FResult;
  TKRTree* FTree = nullptr;  // child of the client panel
  TOMTypeHierarchyTreeManager* FManager = nullptr;  // owned as a component
  bool FShown = false;
};

// The function help: units and their functions. Each function row holds three texts: the
// function name (the one column shown), its call text and its help text; a search matches all
// three.
class TFuncHelpPanel : public TKRPropPanelCustom {
 public:
  explicit TFuncHelpPanel(plat::TComponent* owner = nullptr);
  ~TFuncHelpPanel() override;

  // The context whose unit manager is listed (not owned); takes effect at the next fill.
  void SetScriptContext(TContext* context) { FContext = context; }
  TContext* ScriptContext() const { return FContext; }

  TKRTree* Tree() const { return FTree; }
  TKRMemo* Description() const { return FDescription; }
  TKRSpacer* Splitter() const { return FSplitter; }
  TKRAction* InsertAction() const { return FInsert; }
  // Fired by the insert command with the panel as sender.
  TSignal& InsertSignal() const { return *FInsertSignal; }

  // Empties the tree and lists the context's units and their functions.
  void Fill();
  // Selects the first row any of whose texts matches "*" + text as a mask (none when no row
  // does), expands its parents and makes it the hot row.
  void Search(const std::string& text);
  // The call text of the selected function row; empty for a unit row or none.
  std::string GetCallText() const;

  // First show: Fill.
  void LoadValues() override;

 private:
  void SelectionChanged();

  TContext* FContext = nullptr;
  TKRTree* FTree = nullptr;  // children of the panel
  TKRSpacer* FSplitter = nullptr;
  TKRMemo* FDescription = nullptr;
  TKRAction* FInsert = nullptr;  // owned as components
  TSignal* FInsertSignal = nullptr;
  bool FFilled = false;
};

// The call text of a script function: "UNIT::NAME( A, B )".
std::string ScriptCallText(const std::string& unitName, const std::string& funcName,
                           const std::string& params);

}  // namespace kr
