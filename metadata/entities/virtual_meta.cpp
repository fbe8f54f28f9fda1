/*
 * Supplies the shared life cycle of the editable entities: the save sequence and the guards around
 * deletion and reloading, with the storage steps left to descendants. An exception in a save step
 * leaves IsNew as it was.
 */
#include "metadata/entities/virtual_meta.h"

#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"

namespace kr {

TVirtualMeta::TVirtualMeta(TMetaConstructor* constructor, bool isNew)
    : IsNew(isNew), Constructor(constructor) {}

TDeclaration& TVirtualMeta::Declaration() const {
  TDeclaration* decl = Constructor ? Constructor->GetDeclaration() : nullptr;
  if (!decl) RaiseError("нет метаданных");
  return *decl;
}

TMetaStructAlteration& TVirtualMeta::Alteration() const {
  if (!Constructor) RaiseError("нет метаданных");
  return Constructor->Alteration();
}

void TVirtualMeta::GetText(std::string& text) const {
  text = ClassNameOf(this);
  if (IsNew) text += " isNew";
}

void TVirtualMeta::Save() {
  Validate();
  WriteToMeta();
  AfterWrite();
  IsNew = false;
}

void TVirtualMeta::Delete() {
  if (IsNew) RaiseError("попытка удаления новой сущности (еще не примененной)");
  DeleteFromMeta();
}

void TVirtualMeta::Reload() {
  if (IsNew) RaiseError("виртуальная сущность не может быть обновлена, так как она не применена");
  LoadFromMeta();
}

void TVirtualMeta::GetDescription(std::string& text) const {
  try {
    GetText(text);
  } catch (const plat::EAbort&) {
    // An abort has to reach the caller, so it is caught ahead of the general handler, which would
    // turn it into description text.
    throw;
  } catch (const plat::Exception& error) {
    text = "Ошибка при получении описания: " + error.Message;
  }
}

}  // namespace kr
