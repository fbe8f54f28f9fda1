/*
 * Holds the state and lookups the attribute dialogs have in common. The log lives in one
 * function-local slot that the open, close and write functions all go through. The lookups start
 * from the facade's constructor on every call instead of keeping pointers, and the combo builder
 * adds its controls to the layout the caller is currently building.
 */
#include "designer_om/attributes/attr_dialogs.h"

#include <memory>
#include <string>

#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

std::unique_ptr<TSysLog>& AttrLogSlot() {
  static std::unique_ptr<TSysLog> slot;
  return slot;
}

}  // namespace

void OpenAttrDialogsLog() {
  // A second open keeps the log already there.
  if (!AttrLogSlot()) AttrLogSlot() = std::make_unique<TSysLog>(std::string(kAttrDialogsLogName));
}

void CloseAttrDialogsLog() { AttrLogSlot().reset(); }

const TSysLog* AttrDialogsLog() { return AttrLogSlot().get(); }

void WriteAttrDialogsLog(std::string_view line) {
  if (const TSysLog* log = AttrDialogsLog()) log->Write(line);
}

TMetaConstructor& AttrDialogsConstructor() {
  TMetaConstructor* mc = OMGlobal().Constructor();
  if (!mc || !mc->GetDeclaration()) RaiseError("нет метаданных");
  return *mc;
}

TType* AttrDialogsTypeOrNil(std::int32_t idt) {
  TMetaConstructor* mc = OMGlobal().Constructor();
  TDeclaration* decl = mc ? mc->GetDeclaration() : nullptr;
  // The id is tested before TypeByIDT is called, so an id taken from stored settings may be passed
  // in unchecked. Unlike AttrDialogsConstructor, this lookup does not itself raise when there is
  // no metadata.
  if (!decl || !decl->Types->HasIDT(idt)) return nullptr;
  TType* type = decl->TypeByIDT(idt);
  return type && !type->Deleted ? type : nullptr;
}

TPhysicsCombos LayoutAddPhysicsCombos() {
  // The data of the items goes straight into MakeValPhys, so changing a number here changes the
  // physics byte that results.
  TPhysicsCombos combos;
  combos.Array = LayoutAddComboBox("Структура", ckLeft, nullptr);
  combos.Array->AddItem("Одно значение", "", 0);
  combos.Array->AddItem("Массив значений", "", 1);
  combos.Element = LayoutAddComboBox("Элемент структуры", ckLeft, nullptr);
  combos.Element->AddItem("Унитарное значение", "", 0);
  combos.Element->AddItem("Внутренний список", "", 1);
  combos.Element->AddItem("Внешний список", "", 2);
  combos.Method = LayoutAddComboBox("Метод хранения элемента", ckLeft, nullptr);
  combos.Method->AddItem("Значение вложено", "", vmInside);
  combos.Method->AddItem("Значение по ссылке", "", vmOutside);
  return combos;
}

}  // namespace kr
