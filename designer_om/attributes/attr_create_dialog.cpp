/*
 * Builds and runs the modal dialog that makes one attribute of an owner class. The constructor
 * lays out the controls. LoadValues then fills the type list, restores the stored choices,
 * switches the view, proposes a name and lists the storage modes. On OK, ApplyValues turns the
 * controls into plain values, with ChosenPhysics folding either the simple structure or the four
 * extended parts into one physics byte, and creates the attribute inside a single metadata update.
 * FOwnerType must be set before LoadValues, since both the proposed name and the storage modes
 * depend on it.
 */
#include "designer_om/attributes/attr_create_dialog.h"

#include <string>

#include "data/facade/om_global.h"
#include "designer_om/attributes/attr_dialogs.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "runtime/omui/om_combos.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

// Hides or shows a captioned control together with its caption label.
void ShowCreateCaptioned(TKRCustomPanel* control, bool visible) {
  if (TKRImagePanel* label = GetCaptionLabel(control)) label->SetVisible(visible);
  control->SetVisible(visible);
}

// Gives 0 when nothing is selected, which for FStorage is asmStandard and for the array and
// element combos is the data of their first item. The cast narrows the item data to a byte, so
// item data must stay within 0 to 255.
std::uint8_t SelectedCreateByte(const TKRComboBox* combo) {
  return combo->Selected() ? static_cast<std::uint8_t>(combo->GetSelectedData()) : 0;
}

}  // namespace

TOMAttrCreateDialog::TOMAttrCreateDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  KeepState = true;
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Создание нового атрибута");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("attribute::::new");
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FName = LayoutAddEdit("Имя атрибута", ckLeft);
  FType = LayoutAddCaptioned<TOMTypesCombo>("Тип значения", ckLeft);
  FStructure = LayoutAddComboBox("Структура значения", ckLeft, nullptr);
  FStructure->AddItem("Одиночное значение", "attr_store_mode#0", avsSingle);
  FStructure->AddItem("Массив", "attr_store_mode#1", avsArray);
  FStructure->AddItem("Список", "attr_store_mode#2", avsList);
  FStructure->SetItemIndex(0);
  FStorage = LayoutAddComboBox("Метод хранения значения", ckTop, nullptr);

  FPhysics = LayoutAddGroupBox("Физика значения", gbVertical | gbPushFirst);
  // The combos join whatever layout is current, so this call and the interval check box must stand
  // between the group box and LayoutPop to end up inside the group that SwitchView hides. With
  // index 0 in all three and the interval unchecked, the extended view gives (0, 0, vmInside,
  // vcSimple), the same as "Одиночное значение".
  const TPhysicsCombos physics = LayoutAddPhysicsCombos();
  FPhysArray = physics.Array;
  FPhysElement = physics.Element;
  FPhysMethod = physics.Method;
  for (TKRComboBox* combo : {FPhysArray, FPhysElement, FPhysMethod}) combo->SetItemIndex(0);
  FInterval = LayoutAddCheckBox("Интервальный элемент", nullptr);
  LayoutPop();

  // "Расширенный" stands first in the button row.
  SetCurrentLayout(ButtonRow());
  FExtended = LayoutAddCheckBox("Расширенный", nullptr);
  ButtonRow()->SetItemIndex(FExtended, 0);
  FExtended->OnChange = [this](TObject*) { SwitchView(); };

  FitToPreferredHeight();
  SetFirstFocused(FName);
}

// The call is made here, while the overrides and members of this class still exist; from a base
// destructor, virtual calls would no longer reach them.
TOMAttrCreateDialog::~TOMAttrCreateDialog() { BeforeDestruction(); }

void TOMAttrCreateDialog::SetOwnerType(std::unique_ptr<TOMTypeAddr> address) {
  FOwnerType = std::move(address);
}

// Only the structure combo and the physics group trade places; name, type and storage stay visible
// in both views. The hidden controls keep their values, so switching back and forth loses nothing,
// and ChosenPhysics reads the set that belongs to the current view.
void TOMAttrCreateDialog::SwitchView() {
  const bool extended = FExtended->Checked();
  TKRLayout* layout = ContentLayout();
  if (layout) layout->BeginUpdate();
  ShowCreateCaptioned(FStructure, !extended);
  FPhysics->SetVisible(extended);
  if (layout) layout->EndUpdate();
  FitToPreferredHeight();
}

// The item data, not the position, carries the mode, because the user variable item is optional:
// "Открытый параметр" stands at index 3 with it and at index 2 without it, yet its data is 4
// either way. That is also why the default is selected by data.
void TOMAttrCreateDialog::FillStorageModes() {
  FStorage->Clear();
  FStorage->AddItem("Стандартный", "", asmStandard);
  FStorage->AddItem("Динамически вычисляемое", "", asmDynamic);
  TType* owner = FOwnerType ? AttrDialogsTypeOrNil(FOwnerType->IDT) : nullptr;
  if (owner && AttrDialogsConstructor().IsFreeUserType(owner))
    FStorage->AddItem("Разделяется между пользователями", "", asmUserVar);
  FStorage->AddItem("Открытый параметр", "", asmOpenParam);
  FStorage->SelectByData(asmStandard);
}

void TOMAttrCreateDialog::LoadValues() {
  // The types must be listed before the base call, because LoadState selects the stored type among
  // them.
  FType->Refill();
  // The stored state (bounds, "Extended", "Type") is read by LoadState, which the base runs once.
  TKRPropDialog::LoadValues();
  SwitchView();
  // The plain base name stays when the owner type cannot be found; otherwise the type supplies a
  // name that is not yet in use.
  std::string name = kNewAttrBaseName;
  if (TType* owner = FOwnerType ? AttrDialogsTypeOrNil(FOwnerType->IDT) : nullptr)
    name = owner->MakeUniqueAttrName(kNewAttrBaseName, nullptr);
  FName->Text().SetText(name);
  FillStorageModes();
  FitToPreferredHeight();
}

std::uint8_t TOMAttrCreateDialog::ChosenPhysics() const {
  if (!FStructure->Selected()) RaiseError("Не указана структура значения");
  if (FExtended->Checked())
    return MakeValPhys(SelectedCreateByte(FPhysArray), SelectedCreateByte(FPhysElement),
                       SelectedCreateByte(FPhysMethod),
                       FInterval->Checked() ? vcInterval : vcSimple);
  // The simple structures are fixed points of the same encoding: an array is array part 1 with a
  // unitary element, a list is a single value whose element part is 2, the "Внешний список" item
  // of the extended view.
  switch (FStructure->GetSelectedData()) {
    case avsArray: return MakeValPhys(1, 0, vmInside, vcSimple);
    case avsList: return MakeValPhys(0, 2, vmInside, vcSimple);
    default: return MakeValPhys(0, 0, vmInside, vcSimple);
  }
}

// All checks on the input run before the update is opened, so a missing name, type or owner raises
// with nothing to cancel. From BeginUpdate on, an exception cancels the update, clears FCreated
// and goes on to the caller.
void TOMAttrCreateDialog::ApplyValues() {
  const std::string name = FName->Text().Text();
  if (name.empty()) RaiseError("Не указано имя атрибута");
  const TOMTypeAddr* valueType = FType->GetSelectedType();
  if (!TOMAddr::IsValid(valueType)) RaiseError("Не указан тип данных атрибута");
  const std::uint8_t physics = ChosenPhysics();
  if (!TOMAddr::IsValid(FOwnerType.get())) RaiseError("Класс не передан");
  const std::uint8_t store = SelectedCreateByte(FStorage);

  TOMGlobal& global = OMGlobal();
  global.BeginUpdate();
  try {
    TMetaConstructor& mc = AttrDialogsConstructor();
    TType* type = AttrDialogsTypeOrNil(valueType->IDT);
    if (!type) RaiseError("Не указан тип данных атрибута");
    std::unique_ptr<TVAttr> attr =
        TVAttr::CreateNew(&mc, false, type->Exactness, type->IDT, physics, name,
                          FOwnerType->ToTypeAddr());
    // The user variable mode is not written to the properties here. It needs the id the attribute
    // has after Save, so MakeUserVar handles it below, still in the same update.
    if (store == asmStandard || store == asmDynamic || store == asmOpenParam)
      attr->Props->Store = store;
    attr->Save();
    if (!attr->Addr) RaiseError("атрибут не найден");
    const std::int32_t ida = attr->Addr->IDA;
    FCreated = std::make_unique<TOMAttrAddr>(FOwnerType->IDT, ida, 0);
    if (store == asmUserVar) {
      mc.MakeUserVar(AttrDialogsTypeOrNil(FOwnerType->IDT), ida);
    }
  } catch (...) {
    FCreated.reset();
    global.CancelUpdate();
    throw;
  }
  global.EndUpdate();
}

void TOMAttrCreateDialog::SaveState(TConfigStore& store) {
  TKRPropDialog::SaveState(store);
  WriteStoredBool(store, kAttrCreateExtendedKey, FExtended->Checked());
  // Without a valid selection nothing is written, so a type stored earlier stays as it was.
  if (const TOMTypeAddr* type = FType->GetSelectedType(); TOMAddr::IsValid(type))
    WriteStoredInt(store, kAttrCreateTypeKey, type->IDT);
}

void TOMAttrCreateDialog::LoadState(TConfigStore& store) {
  TKRPropDialog::LoadState(store);
  FExtended->SetChecked(ReadStoredBool(store, kAttrCreateExtendedKey).value_or(false));
  const std::int32_t idt = ReadStoredInt(store, kAttrCreateTypeKey).value_or(0);
  // Zero stands for no stored type, and zero or a negative id leaves the combo's selection alone.
  if (idt <= 0) return;
  const TOMTypeAddr address(idt);
  FType->SetSelectedType(&address);
  // A class chosen last is listed only among all types.
  if (!FType->GetSelectedType() && AttrDialogsTypeOrNil(idt)) {
    FType->SetShowAllTypes(true);
    FType->SetSelectedType(&address);
  }
}

}  // namespace kr
