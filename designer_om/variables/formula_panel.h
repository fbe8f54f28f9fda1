// The formula editor of data sources: a memo with two actions that append a reference text
// chosen from the object model (an attribute of the source's class, optionally through an
// outgoing functional, or a variable of the source), and the picker of an attribute and its
// functional. The references are the formula operand texts of the data-source formulas, so the
// formula parser reads every inserted reference back to what was chosen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/design/place_entity.h"
#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TCustomDataSource;
class TFormulaTextEditor;
class TKRMemo;
class TOMTreeManager;

constexpr const char* kNoSourceClass = "В источнике данных не указан класс";
// The attribute tree's filter of the picker, and what the insert action adds to it.
constexpr std::uint32_t kAttrPickerOptions = 369592;
constexpr std::uint32_t kAttrInsertOptions = 0x440;

class TSelectAttrAndFuncDialog : public TKRCustomDialog {
 public:
  explicit TSelectAttrAndFuncDialog(plat::TComponent* owner = nullptr);
  ~TSelectAttrAndFuncDialog() override;

  // The opener sets the root address and may add filter flags before showing.
  TOMTreeManager* Manager() const { return FManager; }
  TKRTree* AttrTree() const { return FAttrTree; }
  TKRTree* FuncTree() const { return FFuncTree; }

  // The attribute address selected in the attribute tree (held by its item); nil when none.
  TOMAttrAddr* GetAttrAddr() const;
  // The declaration id of the selected function item; 0 for "[Нет функции]" or no selection.
  std::int32_t GetOutFunc() const;

  void LoadValues() override;
  // Refills the function list for the selected attribute.
  void RefillFunctions();

 private:
  void UpdateOK();

  TKRTree* FAttrTree = nullptr;  // children of the dialog
  TKRTree* FFuncTree = nullptr;
  TOMTreeManager* FManager = nullptr;  // owned as a component
};

class TFormulaTextPanel : public TKRCustomPanel {
 public:
  explicit TFormulaTextPanel(plat::TComponent* owner = nullptr);
  ~TFormulaTextPanel() override;

  // The source whose class and variables the actions offer (not owned; nil: none).
  void SetDataSource(TCustomDataSource* source) { FSource = source; }
  TCustomDataSource* DataSource() const { return FSource; }

  std::string GetText() const;
  void SetText(const std::string& text);

  TKRMemo* Memo() const { return FMemo; }
  TKRToolBar* ToolBar() const { return FToolBar; }
  TKRAction* InsertAttrAction() const { return FInsertAttr; }
  TKRAction* InsertVarAction() const { return FInsertVar; }

  // "Вставить атрибут" and "Вставить переменную".
  void InsertAttr();
  void InsertVar();

 private:
  void Append(const std::string& reference);

  TCustomDataSource* FSource = nullptr;
  TKRMemo* FMemo = nullptr;  // children of the panel
  TKRToolBar* FToolBar = nullptr;
  TKRAction* FInsertAttr = nullptr;  // owned by the panel as components
  TKRAction* FInsertVar = nullptr;
};

// The form components' formula editor: a formula text panel captioned "Формула" inside a
// container owned by the owner.
std::unique_ptr<TFormulaTextEditor> MakeFormulaTextEditor(plat::TComponent* owner);

}  // namespace kr
