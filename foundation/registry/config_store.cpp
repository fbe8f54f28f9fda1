/*
 * Keeps cells as registry values under the key of one named store, and offers bool and integer
 * settings on top. The store's own methods let errors through; the ReadStored and WriteStored
 * functions catch standard exceptions, so a setting that cannot be read comes back as nullopt and
 * one that cannot be written is dropped silently.
 */
#include "foundation/registry/config_store.h"

#include "foundation/base/errors.h"
#include "foundation/registry/registry.h"

namespace kr {

TConfigStore::TConfigStore(std::string storeName) : StoreName_(std::move(storeName)) {}

TConfigStore::~TConfigStore() = default;

TKRRegistry& TConfigStore::Key() {
  // Made at first use; if that raises, Key_ stays empty and the next call tries again.
  if (!Key_) Key_ = std::make_unique<TKRRegistry>(std::string(kConfigStoreRoot) + StoreName_);
  return *Key_;
}

PConstCell TConfigStore::ReadCell(std::string_view valueName) {
  TKRRegistry& key = Key();
  // The store owns the cell it returns, so a pointer from an earlier read ends here. WriteCell
  // reads too and has the same effect.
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
  // An equal value is not written again. This read raises on a value of an unsupported kind,
  // before anything is overwritten.
  PConstCell stored = ReadCell(valueName);
  if (SameCell(stored, cell)) return;
  Key().WriteCell(valueName, cell);
}

namespace {

PConstCell ReadStoredCell(TConfigStore& store, std::string_view valueName, std::uint8_t kind) {
  try {
    PConstCell cell = store.ReadCell(valueName);
    // A value of another kind or size counts as absent and is not converted.
    if (!cell || CellKind(cell) != kind || CellDataSize(cell) != 4) return nullptr;
    return cell;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void WriteStoredCell(TConfigStore& store, std::string_view valueName,
                     PCell (*make)(std::int32_t), std::int32_t value) {
  try {
    store.WriteCell(valueName, make(value));
    return;
  } catch (const std::exception&) {
  }
  try {
    // The old value itself may be what made the write fail, as with an unsupported kind, so it is
    // deleted before the second try.
    TKRRegistry key(std::string(kConfigStoreRoot) + store.StoreName());
    if (key.ValueExists(valueName)) key.DeleteValue(valueName);
    // WriteCell took over the first cell, so a new one is made.
    store.WriteCell(valueName, make(value));
  } catch (const std::exception&) {
  }
}

}  // namespace

std::optional<bool> ReadStoredBool(TConfigStore& store, std::string_view valueName) {
  PConstCell cell = ReadStoredCell(store, valueName, kCellBool);
  if (!cell) return std::nullopt;
  return CellToBoolean(cell, false);
}

std::optional<std::int32_t> ReadStoredInt(TConfigStore& store, std::string_view valueName) {
  PConstCell cell = ReadStoredCell(store, valueName, kCellInt);
  if (!cell) return std::nullopt;
  return CellToInteger(cell);
}

void WriteStoredBool(TConfigStore& store, std::string_view valueName, bool value) {
  WriteStoredCell(store, valueName, &BooleanToCell, value ? -1 : 0);
}

void WriteStoredInt(TConfigStore& store, std::string_view valueName, std::int32_t value) {
  WriteStoredCell(store, valueName, &IntegerToCell, value);
}

}  // namespace kr
