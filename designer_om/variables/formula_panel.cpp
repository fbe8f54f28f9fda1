/*
 * Lets the user write a data-source formula in a memo and extend it with references picked from
 * the object model. The panel opens a modal picker, turns the chosen address, and for an attribute
 * the chosen function id, into operand text and appends it to the memo. In the attribute picker
 * the tree selection drives the function list, and OK is disabled while no attribute is selected.
 * The data source is borrowed and supplies both the class and the variables on offer.
 */
#include "designer_om/variables/formula_panel.h"

#include <vector>

#include "components/base/components_services.h"
#include "data/facade/om_global.h"
#include "datasources/base/data_source.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/filters/ds_filter.h"
#include "designer_om/variables/dialog_looks.h"
#include "designer_om/variables/var_dialogs.h"
#include "foundation/base/errors.h"
#include "foundation/containers/obj_list.h"
#include "functionals/core/func_ex.h"
#include "functionals/registry/func_manager.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "platform/gui/application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/omui/om_tree_managers.h"
#include "runtime/scenario/sc_var_list.h"
#include "ui/controls/form.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Adapts the formula panel to the editor interface: source and text are forwarded to the inner
// panel, while the outer box is handed out as the control. The box belongs to the owner given, so
// destroying this object leaves it in place.
class TFormulaTextEditorImpl : public TFormulaTextEditor {
 public:
  explicit TFormulaTextEditorImpl(plat::TComponent* owner) {
    FBox = new TKRPanel(owner);
    TLayoutSaver saver;
    LayoutBegin(FBox, loVertical, 0, -1);
    FPanel = LayoutAddCaptioned<TFormulaTextPanel>("Формула", ckTop);
  }
  TKRCustomPanel* Control() const override { return FBox; }
  void SetDataSource(TClDataSource* source) override {
    FPanel->SetDataSource(source);
  }
  std::string Text() const override { return FPanel->GetText(); }
  void SetText(const std::string& text) override { FPanel->SetText(text); }

 private:
  TKRPanel* FBox = nullptr;  // owned by the owner given
  TFormulaTextPanel* FPanel = nullptr;
};

}  // namespace

// --- TSelectAttrAndFuncDialog ------------------------------------------------------------------

TSelectAttrAndFuncDialog::TSelectAttrAndFuncDialog(plat::TComponent* owner)
    : TKRCustomDialog(owner) {
  SetDesignerDialogLooks(this, "Выбор атрибута", "view");
  TLayoutSaver saver;
  SetCurrentLayout(ContentLayout());
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, -1);
  FAttrTree = LayoutAddTree(true, "Атрибут", ckTop);
  FFuncTree = LayoutAddTree(true, "Функция", ckTop);
  LayoutPop();
  FManager = new TOMTreeManager(this);
  FManager->SetTree(FAttrTree);
  FManager->Options = kAttrPickerOptions;
  // RefillFunctions ends in UpdateOK, so a change of attribute needs no separate call to refresh
  // the button.
  FManager->OnSelectionChanged = [this](TObject*) { RefillFunctions(); };
  FFuncTree->OnChange = [this](TObject*) { UpdateOK(); };
  FAttrTree->DblClickAction = ActionOk;
  FFuncTree->DblClickAction = ActionOk;
  RefillFunctions();
}

TSelectAttrAndFuncDialog::~TSelectAttrAndFuncDialog() = default;

TOMAttrAddr* TSelectAttrAndFuncDialog::GetAttrAddr() const {
  TOMAddr* address = FManager->GetSelectedAddr();
  // An address of another kind gives nil; this test is what makes the static_cast below valid.
  if (!address || address->GetKind() != TOMAttrAddr::kKind) return nullptr;
  return static_cast<TOMAttrAddr*>(address);
}

std::int32_t TSelectAttrAndFuncDialog::GetOutFunc() const {
  auto* item = dynamic_cast<TKRTreeItem*>(FFuncTree->FirstSelected());
  return item ? static_cast<std::int32_t>(item->Data) : 0;
}

void TSelectAttrAndFuncDialog::LoadValues() {
  TKRCustomDialog::LoadValues();
  // The attribute tree is refilled first, because the function list is computed from its
  // selection.
  FManager->Refill();
  RefillFunctions();
}

void TSelectAttrAndFuncDialog::RefillFunctions() {
  {
    TKRTreeUpdateScope update(FFuncTree);
    FFuncTree->Items()->Clear();
    auto* none = new TKRTreeItem(FFuncTree, "", kNoFunctionItem);
    // GetOutFunc also returns 0 when nothing is selected, so both cases mean that no function is
    // applied.
    none->Data = 0;
    const TOMAttrAddr* address = GetAttrAddr();
    TOMAttr* attr = TOMAddr::IsValid(address) ? OMGlobal().AttrByAddr(*address) : nullptr;
    TMetaConstructor* constructor = OMGlobal().Constructor();
    if (attr && attr->Attr && constructor) {
      std::uint8_t physics = attr->Attr->Physic;
      // One element of an array is a single value.
      if (address->Elem != 0) physics = static_cast<std::uint8_t>(physics & ~PhysArray);
      // The ids are listed for the attribute's physics and value type; an id without an outgoing
      // function declaration is skipped.
      for (std::int32_t id : constructor->ListOutFuncs(physics, attr->Attr->ValueType())) {
        auto* decl = dynamic_cast<const TOutFuncDecl*>(FuncManager().OutFuncDecls().GetDecl(id));
        if (!decl) continue;
        auto* item = new TKRTreeItem(FFuncTree, decl->IconKey, decl->Caption);
        item->Data = id;
      }
    }
    // The list was cleared above, so the empty entry added first becomes the default and a
    // function chosen for one attribute does not carry over to the next.
    FFuncTree->SelectFirstIfNone();
  }
  UpdateOK();
}

void TSelectAttrAndFuncDialog::UpdateOK() { ActionOk->SetEnabled(GetAttrAddr() != nullptr); }

// --- TFormulaTextPanel -------------------------------------------------------------------------

TFormulaTextPanel::TFormulaTextPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {
  FInsertAttr = TKRAction::Create(this, [this](TObject*) { InsertAttr(); }, "attribute::::add",
                                  "Вставить атрибут", "Вставить атрибут", "");
  FInsertVar = TKRAction::Create(this, [this](TObject*) { InsertVar(); }, "localvar::::add",
                                 "Вставить переменную", "Вставить переменную", "");
  TLayoutSaver saver;
  LayoutBegin(this, loHorizontal, 0, 5);
  FMemo = LayoutAddMemo(true, "", ckLeft);
  FToolBar = LayoutAddToolBar(true, 0, -1);
  FToolBar->AddActionButton(FInsertAttr);
  FToolBar->AddActionButton(FInsertVar);
}

TFormulaTextPanel::~TFormulaTextPanel() = default;

std::string TFormulaTextPanel::GetText() const { return FMemo->Text().Text(); }

void TFormulaTextPanel::SetText(const std::string& text) { FMemo->SetTextSilently(text); }

// The reference goes to the end of the text, not to the caret, and without a separator: "2*"
// becomes "2*" followed directly by the reference. The text is set silently and Changed is then
// called once to report the edit.
void TFormulaTextPanel::Append(const std::string& reference) {
  FMemo->SetTextSilently(GetText() + reference);
  FMemo->Changed();
}

void TFormulaTextPanel::InsertAttr() {
  const TOMTypeAddr* classAddr = FSource ? FSource->GetClassAddr() : nullptr;
  if (!TOMAddr::IsValid(classAddr)) RaiseError(kNoSourceClass);
  auto dialog = std::make_unique<TSelectAttrAndFuncDialog>();
  // Adds to the picker's own filter: 369592 | 0x440 gives 370680, as the two share no bits.
  dialog->Manager()->Options |= kAttrInsertOptions;
  // The dialog is given a copy, so the source keeps its own class address.
  dialog->Manager()->SetRootAddr(CloneOMAddr(classAddr));
  PlaceDesignerDialog(dialog.get(), this);
  if (dialog->ShowModal() != mrOk) return;
  const TOMAttrAddr* attr = dialog->GetAttrAddr();
  if (!attr) return;
  // The address is held by a tree item, so the text is made while the dialog still exists.
  Append(TDataValueFormula::FormatFormulaAddr(attr, dialog->GetOutFunc()));
}

void TFormulaTextPanel::InsertVar() {
  std::unique_ptr<TObjList> addresses;
  // Without a source the list stays empty and the dialog still opens. The vector below holds bare
  // pointers to the objects of this list, which is declared before the dialog and so outlives it.
  if (FSource) addresses = FSource->Vars().CopyValues();
  std::vector<TObject*> entities;
  if (addresses) {
    for (int i = 0; i < addresses->Count(); ++i)
      entities.push_back(static_cast<TObject*>(addresses->Get(i)));
  }
  auto dialog = std::make_unique<TOMSelectDialog>();
  SetDesignerDialogLooks(dialog.get(), "Выбор переменной", "view");
  dialog->SetEntities(entities);
  PlaceDesignerDialog(dialog.get(), this);
  if (dialog->ShowModal() != mrOk) return;
  auto* var = dynamic_cast<const TOMVarAddr*>(dialog->GetSelectedAddr());
  if (!var) return;
  // The operand text the formula parser reads back: the variable's name with the characters
  // that would end or split the operand escaped.
  Append(TDataValueFormula::FormatFormulaAddr(var, 0));
}

std::unique_ptr<TFormulaTextEditor> MakeFormulaTextEditor(plat::TComponent* owner) {
  return std::make_unique<TFormulaTextEditorImpl>(owner);
}

}  // namespace kr
