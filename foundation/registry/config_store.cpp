#include "foundation/registry/config_store.h"

#include "foundation/base/errors.h"
#include "foundation/registry/registry.h"

namespace kr {

TConfigStore::TConfigStore(std::string storeName) : StoreName_(std::move(storeName)) {}

TConfigStore::~TConfigStore() = default;

TKRRegistry& TConfigStore::Key() {
  if (!Key_) Key_ = std::make_unique<TKRRegistry>(std::string(kConfigStoreRoot) + StoreName_);
  return *Key_;
}

PConstCell TConfigStore::ReadCell(std::string_view valueName) {
  TKRRegistry& key = Key();
  Current_.reset();
  if (!key.ValueExists(valueName)) return nullptr;
  switch (key.ValueKind(valueName)) {
    case kRegKindCell:
      Current_.reset(key.ReadCell(valueName));
      break;
    case kRegKindString:
      Current_.reset(StringToCell(key.ReadString(valueName)));
      break;
    case kRegKindInteger:
      Current_.reset(IntegerToCell(key.ReadInteger(valueName)));
      break;
    default:
      RaiseError("Недопустимый тип значения");
  }
  return Current_.get();
}

void TConfigStore::WriteCell(std::string_view valueName, PCell cell) {
  const TCellHolder owned(cell);
  PConstCell stored = ReadCell(valueName);
  if (SameCell(stored, cell)) return;
  Key().WriteCell(valueName, cell);
}

}  // namespace kr
