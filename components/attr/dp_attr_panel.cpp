/*
 * Edits one attribute data part through controls that hold a working state of their own.
 * LoadValues clones the part's two addresses and fills the controls, the pickers then change only
 * those clones through SetAttr and SetEditRef, and ApplyValues carries the result into the part.
 * The working attribute decides which functions FillFunctions lists, so it has to be assigned
 * before that call. FillFunctions ends in FunctionChanged, which fits the two parameter edits to
 * the chosen function.
 */
#include "components/attr/dp_attr_panel.h"

#include <mutex>
#include <utility>

#include "components/data/out_func_choice.h"
#include "data/facade/om_global.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/containers/class_list.h"
#include "functionals/core/func_ex.h"
#include "functionals/core/func_kinds.h"
#include "functionals/registry/func_manager.h"
#include "metadata/addr/om_addr.h"
#include "metadata/alteration/struct_alteration.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/omui/om_tree_managers.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {


// Two absent addresses count as equal, and an absent one differs from a present one. ApplyValues
// relies on this to notice an address that was cleared or newly given.
bool SameAddr(const TOMAttrAddr* a, const TOMAttrAddr* b) {
  if (!a || !b) return a == b;
  return a->IsEqualTo(*b);
}

std::string AddrCaption(const TOMAttrAddr* address) {
  return TOMAddr::IsValid(address) ? AttrPathCaption(address) : std::string();
}

}  // namespace

// The last step matches the parameter edits to a function list that has no items yet, so the panel
// is consistent even before LoadValues runs.
TDPAttrPropPanel::TDPAttrPropPanel(plat::TComponent* owner) : TDataPartPropPanel(owner) {
  // The two boxes below say more than the base's single switch.
  SetEditBoxVisible(false);
  TLayoutSaver saver;
  // The base built its layout on the panel: the controls join it.
  SetCurrentLayout(OwnLayout());
  FEditValueBox = LayoutAddCheckBox("Разрешить редакцию значения", nullptr);
  FSelectBox = LayoutAddCheckBox("Разрешить выбор объекта", nullptr);
  FAutoApplyBox = LayoutAddCheckBox("Автоприменение модификации после завершения редакции", nullptr);
  FDirectEditBox = LayoutAddCheckBox("Прямое изменение значения без режима модификации", nullptr);
  FApplyUnchangedBox = LayoutAddCheckBox("Применять неизменившееся значение", nullptr);
  FAttrEdit = LayoutAddEdit("Атрибут", ckLeft);
  FEditRefEdit = LayoutAddEdit("Редактируемая ссылка", ckLeft);
  // The function controls added from here to LayoutPop belong to this group box.
  FFuncGroup = LayoutAddGroupBox("Функция", gbVertical | gbPushFirst);
  FFuncCombo = LayoutAddComboBox("", ckLeft, [this](TObject*) { FunctionChanged(); });
  FNearEdit = LayoutAddEdit("Ближний параметр", ckLeft);
  FFarEdit = LayoutAddEdit("Дальний параметр", ckLeft);
  LayoutPop();
  // Both edits show the caption of an address, which is never parsed back into one. They are
  // therefore read-only, and a click opens the dialog instead.
  for (TKREdit* picker : {FAttrEdit, FEditRefEdit}) {
    picker->SetOptions(picker->Options() | poReadOnly);
    picker->Image().SetImageAddr("view");
  }
  FAttrEdit->OnClick = [this](TObject*) { ChooseAttr(); };
  FEditRefEdit->OnClick = [this](TObject*) { ChooseEditRef(); };
  FunctionChanged();
}

TDPAttrPropPanel::~TDPAttrPropPanel() = default;

// The result is nil for a part of another kind, and each method here that uses it tests for that.
TDPAttr* TDPAttrPropPanel::AttrPart() const { return dynamic_cast<TDPAttr*>(DataPart()); }

TKRImagePanel* TDPAttrPropPanel::NearParamLabel() const { return GetCaptionLabel(FNearEdit); }

TKRImagePanel* TDPAttrPropPanel::FarParamLabel() const { return GetCaptionLabel(FFarEdit); }

void TDPAttrPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  TDPAttr* part = AttrPart();
  if (!part) return;
  // Clones keep the part untouched until ApplyValues, whatever is picked in the meantime. They are
  // also needed before FillFunctions below, which reads FAttrAddr.
  FAttrAddr = CloneOMAddr(part->GetAttrAddr());
  FEditRefAddr = CloneOMAddr(part->GetEditRefAddr());
  // Mode and method fold into two boxes. With dpaeFindAndSelect both are ticked, with dpaeDirect
  // only the first, with dpaeSelect only the second. Under dpemAlwaysOff both are clear, whatever
  // method is stored.
  const bool on = part->EditMode() != dpemAlwaysOff;
  const TDPAEditMethod method = part->GetEditMethod();
  FEditValueBox->SetChecked(on && (method == dpaeDirect || method == dpaeFindAndSelect));
  FSelectBox->SetChecked(on && (method == dpaeSelect || method == dpaeFindAndSelect));
  FAutoApplyBox->SetChecked(part->GetAutoApply());
  FDirectEditBox->SetChecked(part->GetDirectEdit());
  FApplyUnchangedBox->SetChecked(part->GetApplyUnchanged());
  ShowAddresses();
  FillFunctions(part->GetOutFunc());
  FNearEdit->SetTextSilently(OutFuncParamText(part->GetOutFuncNearParam()));
  FFarEdit->SetTextSilently(OutFuncParamText(part->GetOutFuncFarParam()));
}

void TDPAttrPropPanel::ApplyValues() {
  TDPAttr* part = AttrPart();
  if (!part) return;
  // Everything that can fail is done before the part changes.
  const std::int32_t func = static_cast<std::int32_t>(FFuncCombo->GetSelectedData());
  // The choice keeps its defaults when no function is picked or the attribute does not resolve,
  // and the parses below then get the default types.
  TOutFuncChoice choice;
  if (TOMAttr* attr = PartAttrOf(FAttrAddr.get()); attr && func != 0) {
    choice = OutFuncChoiceFor(*attr, *part, func, false, true);
  }
  // The types come from the function as chosen for the working attribute, not for the one still in
  // the part, so a new attribute and its parameter texts are checked together.
  std::unique_ptr<TCustomValue> nearValue =
      ParseOutFuncParam(choice.NearType, FNearEdit->Text().Text());
  std::unique_ptr<TCustomValue> farValue =
      ParseOutFuncParam(choice.FarType, FFarEdit->Text().Text());

  const bool edit = FEditValueBox->Checked();
  const bool select = FSelectBox->Checked();
  // The reverse of LoadValues: either box gives dpemAuto, and both together give
  // dpaeFindAndSelect. With neither ticked only the mode is written, and the part keeps its former
  // method.
  part->SetEditMode(edit || select ? dpemAuto : dpemAlwaysOff);
  if (edit && select) {
    part->SetEditMethod(dpaeFindAndSelect);
  } else if (edit) {
    part->SetEditMethod(dpaeDirect);
  } else if (select) {
    part->SetEditMethod(dpaeSelect);
  }
  part->SetAutoApply(FAutoApplyBox->Checked());
  part->SetApplyUnchanged(FApplyUnchangedBox->Checked());
  // An address set again re-derives the edit reference and may drop the selection steps: only
  // a changed one is set.
  if (!SameAddr(part->GetAttrAddr(), FAttrAddr.get())) part->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
  // Compared before SetOutFunc overwrites the old value. The notification waits until the function
  // and both parameters are in place, so that it does not see a new function with old parameters.
  const bool funcChanged = part->GetOutFunc() != func;
  part->SetOutFunc(func);
  part->SetOutFuncNearParam(std::move(nearValue));
  part->SetOutFuncFarParam(std::move(farValue));
  if (funcChanged) part->OutFuncChanged();
  // Comes after the attribute because setting that one re-derives the reference. The comparison is
  // with the re-derived value: if it already equals the working reference, nothing is set.
  if (!SameAddr(part->GetEditRefAddr(), FEditRefAddr.get())) {
    part->SetEditRefAddr(CloneOMAddr(FEditRefAddr.get()));
  }
  part->SetDirectEdit(FDirectEditBox->Checked());
}

// A part of another kind, a missing source and a source without a valid class all end in the same
// refusal.
std::int32_t TDPAttrPropPanel::SourceClass() const {
  TDPAttr* part = AttrPart();
  TClDataSource* source = part ? part->DataSource() : nullptr;
  const TOMTypeAddr* address = source ? source->GetClassAddr() : nullptr;
  if (!TOMAddr::IsValid(address)) RaiseError(kNoSourceClass);
  return address->IDT;
}

std::unique_ptr<TOMAttrAddr> TDPAttrPropPanel::PickAttr() {
  // Resolved before the dialog is made, so a refusal leaves by exception and no dialog appears.
  const std::int32_t idt = SourceClass();
  auto dialog = std::make_unique<TOMSelectEntityDialog>();
  dialog->SetParent(plat::Application().MainForm);
  dialog->Manager()->SetRootAddr(std::make_unique<TOMTypeAddr>(idt));
  if (dialog->ShowModal() != mrOk) return nullptr;
  // A chosen entity that is not an attribute gives nil, just like a cancel. The address is cloned
  // because the dialog is destroyed on return.
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  return chosen ? CloneOMAddr(chosen) : nullptr;
}

void TDPAttrPropPanel::ChooseAttr() {
  // Nil means nothing was chosen, and the current address stays. Clearing the attribute is
  // possible only by calling SetAttr with nil.
  std::unique_ptr<TOMAttrAddr> chosen = PickAttr();
  if (chosen) SetAttr(std::move(chosen));
}

void TDPAttrPropPanel::ChooseEditRef() {
  std::unique_ptr<TOMAttrAddr> chosen = PickAttr();
  if (chosen) SetEditRef(std::move(chosen));
}

// Resets all that depends on the attribute: the edit reference, the function and both parameter
// texts. Nothing reaches the part until ApplyValues.
void TDPAttrPropPanel::SetAttr(std::unique_ptr<TOMAttrAddr> address) {
  FAttrAddr = std::move(address);
  // The reference that leads to the new attribute, as the part itself would take it.
  FEditRefAddr = FAttrAddr ? TDPAttr::CreateFor(*FAttrAddr)->DefaultEditRef() : nullptr;
  ShowAddresses();
  // Zero selects the "no function" item. The list is filled from FAttrAddr, so the assignment
  // above must come first.
  FillFunctions(0);
  FNearEdit->SetTextSilently(std::string());
  FFarEdit->SetTextSilently(std::string());
}

// Leaves the function and its parameters alone, since they depend on the attribute and not on the
// reference.
void TDPAttrPropPanel::SetEditRef(std::unique_ptr<TOMAttrAddr> address) {
  FEditRefAddr = std::move(address);
  ShowAddresses();
}

void TDPAttrPropPanel::ShowAddresses() {
  FAttrEdit->SetTextSilently(AddrCaption(FAttrAddr.get()));
  FEditRefEdit->SetTextSilently(AddrCaption(FEditRefAddr.get()));
  // Selecting needs a reference to select for.
  FSelectBox->SetLayoutVisible(TOMAddr::IsValid(FEditRefAddr.get()));
}

// Rebuilds the list from nothing; the item data is the function's index as the part stores it.
void TDPAttrPropPanel::FillFunctions(std::int32_t selected) {
  FFuncCombo->Clear();
  // This item is added even without a part or an attribute, which gives the fallback selection
  // below something to find.
  FFuncCombo->AddItem(kNoFunction, std::string(), 0);
  TDPAttr* part = AttrPart();
  TOMAttr* attr = PartAttrOf(FAttrAddr.get());
  if (part && attr && attr->Attr) {
    const int count = FuncManager().OutFuncDecls().Count();
    // Indexes start at 1 because 0 stands for no function. Three declarations can give items with
    // data 0, 1, 2 and 3, less those for which no declaration comes back.
    for (std::int32_t index = 1; index <= count; ++index) {
      const TOutFuncChoice choice = OutFuncChoiceFor(*attr, *part, index, true, true);
      if (choice.Decl) FFuncCombo->AddItem(choice.Decl->Caption, choice.Decl->IconKey, index);
    }
    // A stored function the list does not offer stays chosen, so that an apply keeps it.
    if (selected != 0 && !FFuncCombo->SelectByData(selected)) {
      // Asked with false where the loop passes true, as ApplyValues and FunctionChanged also do. A
      // stored function 7 that the loop skipped is thus appended with data 7 if its declaration is
      // found this way.
      const TOutFuncChoice kept = OutFuncChoiceFor(*attr, *part, selected, false, true);
      if (kept.Decl) FFuncCombo->AddItem(kept.Decl->Caption, kept.Decl->IconKey, selected);
    }
  }
  // A stored index with no declaration at all falls back to no function.
  if (!FFuncCombo->SelectByData(selected)) FFuncCombo->SelectByData(0);
  // Called outright, so the parameter edits are refreshed even when the same index is selected
  // again, for instance after a change of attribute.
  FunctionChanged();
}

// Looks the function up with the same arguments as ApplyValues, so the types named in the labels
// are those the texts are later parsed by.
void TDPAttrPropPanel::FunctionChanged() {
  TOutFuncChoice choice;
  const std::int32_t func = static_cast<std::int32_t>(FFuncCombo->GetSelectedData());
  TDPAttr* part = AttrPart();
  if (TOMAttr* attr = PartAttrOf(FAttrAddr.get()); attr && part && func != 0) {
    choice = OutFuncChoiceFor(*attr, *part, func, false, true);
  }
  struct TPicker {
    TKREdit* Edit;
    TType* Type;
    const std::string* Caption;
  };
  // The table below keeps pointers to captions, so this string has to live as long as the table.
  const std::string none;
  const TPicker pickers[] = {
      {FNearEdit, choice.NearType, choice.Decl ? &choice.Decl->NearParamCaption : &none},
      {FFarEdit, choice.FarType, choice.Decl ? &choice.Decl->FarParamCaption : &none},
  };
  // Visibility follows the declared mode, not the type. A declared parameter without a type is
  // still shown, and its label ends in empty brackets, as in "Name ()".
  const bool declared[] = {choice.Decl && choice.Decl->NearParamMode != 0,
                           choice.Decl && choice.Decl->FarParamMode != 0};
  for (int i = 0; i < 2; ++i) {
    const TPicker& picker = pickers[i];
    TKRImagePanel* label = GetCaptionLabel(picker.Edit);
    // Hiding an edit does not clear its text.
    picker.Edit->SetLayoutVisible(declared[i]);
    if (label) label->SetLayoutVisible(declared[i]);
    if (declared[i] && label) {
      label->Text().SetText(plat::Format(
          "%s (%s)", {*picker.Caption, picker.Type ? picker.Type->Name : std::string()}));
    }
  }
}

void RegisterDPAttrPanelClasses() {
  static std::once_flag once;
  std::call_once(once, [] { StoredClassList().RegisterClass(&TDPAttrPropPanel::ClassInfo()); });
}

}  // namespace kr
