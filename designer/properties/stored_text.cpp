/*
 * Reads and writes one named string in a configuration store, opening the store anew for each
 * attempt. Reading turns a missing value, another kind or an exception into an empty optional,
 * while writing tries a second time after deleting the old value.
 */
#include "designer/properties/stored_text.h"

#include <exception>

#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"

namespace kr {

std::optional<std::string> ReadStoredText(const std::string& storeName,
                                          std::string_view valueName) {
  try {
    TConfigStore store(storeName);
    PConstCell cell = store.ReadCell(valueName);
    if (!cell || CellKind(cell) != kCellStr) return std::nullopt;
    return CellToString(cell);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void WriteStoredText(const std::string& storeName, std::string_view valueName,
                     const std::string& text) {
  {
    // The block closes this store before the registry key and the second store are opened below.
    TConfigStore store(storeName);
    try {
      store.WriteCell(valueName, StringToCell(text));
      return;
    } catch (const std::exception&) {
    }
  }
  // A value of another kind refuses the write: it goes, and the text takes its place.
  TKRRegistry key(std::string(kConfigStoreRoot) + storeName);
  if (key.ValueExists(valueName)) key.DeleteValue(valueName);
  TConfigStore store(storeName);
  store.WriteCell(valueName, StringToCell(text));
}

}  // namespace kr
