// Named stores of cell values in the engine registry, under "Config\Store\" + the store name.
#pragma once

#include <memory>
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

}  // namespace kr
