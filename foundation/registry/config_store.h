// Named stores of cell values in the engine registry, under "Config\Store\" + the store name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"

namespace kr {

class TKRRegistry;

// The registry key under which every store lies.
inline constexpr std::string_view kConfigStoreRoot = "Config\\Store\\";

class TConfigStore {
 public:
  // Nothing is opened yet; the key is made at the first read.
  explicit TConfigStore(std::string storeName);
  ~TConfigStore();
  TConfigStore(const TConfigStore&) = delete;
  TConfigStore& operator=(const TConfigStore&) = delete;

  const std::string& StoreName() const { return StoreName_; }

  // The value as a cell: a cell value as stored, a string as a STR cell, an integer as an INT
  // cell; nothing when no value of that name exists. Any other kind raises "Недопустимый тип
  // значения". The cell stays the store's and is replaced by the next read.
  PConstCell ReadCell(std::string_view valueName);
  // Takes over the cell and always frees it; writes it only when it differs from the stored value
  // (raises ERegistry "Не удалось записать ячейку" when the name holds a value of another kind).
  void WriteCell(std::string_view valueName, PCell cell);

 private:
  TKRRegistry& Key();

  std::string StoreName_;
  std::unique_ptr<TKRRegistry> Key_;
  TCellHolder Current_;
};

// A form's or dialog's stored setting read as input: nothing when the value is missing, of
// another kind or damaged (the caller keeps its default).
std::optional<bool> ReadStoredBool(TConfigStore& store, std::string_view valueName);
std::optional<std::int32_t> ReadStoredInt(TConfigStore& store, std::string_view valueName);
// Writes a setting. A value of another kind left under the name (the store refuses to overwrite
// it) is removed first, so that the setting is remembered again; a write that still fails is
// dropped, as a form's own state is.
void WriteStoredBool(TConfigStore& store, std::string_view valueName, bool value);
void WriteStoredInt(TConfigStore& store, std::string_view valueName, std::int32_t value);

}  // namespace kr
