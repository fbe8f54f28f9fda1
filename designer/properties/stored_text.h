// Texts that the property controls keep in the configuration store (the recent fonts, the colour
// palette). A stored value is input: only a string cell is taken; a value that is missing, of
// another kind or unreadable reads as missing, so the caller keeps its default.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kr {

std::optional<std::string> ReadStoredText(const std::string& storeName,
                                          std::string_view valueName);
// Writes the text as a string cell. A value of another kind left under the name is removed
// first, so that the text is kept again; a write that still fails raises its error.
void WriteStoredText(const std::string& storeName, std::string_view valueName,
                     const std::string& text);

}  // namespace kr
