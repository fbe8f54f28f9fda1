/*
 * Serves type icons by name from whichever declaration is current at the call. Reading goes
 * through KeepMapCurrent, which resolves a name to a type number; the type is then fetched from
 * the declaration itself and its icon copied. Listing bypasses the map and walks type numbers with
 * the record's cursor.
 */
#include "script/units/om_image_store.h"

#include <utility>

#include "data/transactions/data_starter.h"
#include "metadata/model/declaration.h"
#include "metadata/model/decl_type.h"

namespace kr {

TOMImageStore::TOMImageStore(std::string caption, std::string prefix, TDeclarationSource source)
    : TImageCustomStore(std::move(caption), std::move(prefix)), FSource(std::move(source)) {}

TDeclaration* TOMImageStore::Declaration() const {
  return FSource ? FSource() : GetCurrentDeclaration();
}

TDeclaration* TOMImageStore::KeepMapCurrent() {
  TDeclaration* decl = Declaration();
  if (!decl) {
    FMap.clear();
    FMapBuilt = false;
    return nullptr;
  }
  const std::uint32_t stamp = decl->ChangeStamp();
  if (FMapBuilt && stamp == FStamp) return decl;
  FMap.clear();
  // Cleared before the loop, so an error halfway through filling leaves the map marked as unbuilt
  // and the next read starts again.
  FMapBuilt = false;
  TType* type = nullptr;
  // Names of live types are unique; should two ever meet, the first one keeps the name.
  while (decl->NextType(type)) FMap.emplace(type->Name, type->IDT);
  FStamp = stamp;
  FMapBuilt = true;
  return decl;
}

TCellHolder TOMImageStore::ReadImage(std::string_view name) {
  TDeclaration* decl = KeepMapCurrent();
  if (!decl) return nullptr;
  auto found = FMap.find(name);
  if (found == FMap.end()) return nullptr;
  TType* type = decl->TypeByIDT(found->second);
  if (!type || !type->Icon) return nullptr;
  return TCellHolder(CopyCell(type->Icon));
}

void TOMImageStore::Refuse() { throw EKRImage(kOMImageStoreReadOnly); }

void TOMImageStore::WriteImage(PConstCell, std::string_view) { Refuse(); }
void TOMImageStore::DeleteImage(std::string_view) { Refuse(); }
void TOMImageStore::CreateFolder(std::string_view) { Refuse(); }
void TOMImageStore::DeleteFolder(std::string_view) { Refuse(); }

void TOMImageStore::FindFirst(std::string_view folder, TImageItemEnumRec& rec) {
  // The base call comes first, so the listing starts from cursor 0 whatever the base puts into the
  // record.
  TImageCustomStore::FindFirst(folder, rec);
  rec.IsFolder = false;
  rec.Cursor = 0;
}

bool TOMImageStore::FindNext(TImageItemEnumRec& rec) {
  TDeclaration* decl = Declaration();
  if (!decl || rec.Cursor < 0) return false;
  auto idt = static_cast<std::int32_t>(rec.Cursor);
  // A cursor that changes when narrowed to 32 bits ends the listing. With types 3 and 7, cursor 0
  // yields 3, then 7, then false.
  if (idt != rec.Cursor || !decl->NextTypeID(idt, true)) return false;
  rec.Cursor = idt;
  rec.Name = decl->TypeByIDT(idt)->Name;
  rec.IsFolder = false;
  return true;
}

void TOMImageStore::FindClose(TImageItemEnumRec&) {}

std::unique_ptr<TOMImageStore> CreateOMImageStore() {
  return std::make_unique<TOMImageStore>("Классы объектной модели", kOMImageStorePrefix);
}

}  // namespace kr
