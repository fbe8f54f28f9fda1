// Numbers and names in the paths of the blob stores. Every number or name that becomes part of a
// path passes through here, so that none makes a path outside the store's folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kr {

// The number in decimal, left-padded with zeros to the width (never cut).
std::string PadNumber(std::int64_t number, int width);
// As PadNumber, a negative number with its "-" in front within the width ("-0000000005").
std::string PadSigned(std::int32_t number, int width);
// True when the text is minDigits..maxDigits decimal digits of a value within 0..2147483647.
bool ParseDigits(std::string_view text, int minDigits, int maxDigits, std::int32_t& number);
// An optional "-" and decimal digits within the 32-bit range.
bool ParseSigned(std::string_view text, std::int32_t& number);

// Blob numbers are 1..2147483647; another raises "Неверный номер ресурса %d".
void CheckBlobNumber(std::int32_t id);
// A file name must be one plain name: not empty, not "." or "..", no "/", "\" or ":" (no
// absolute or drive path). Another raises "Недопустимое имя файла "%s"".
void CheckPlainFileName(std::string_view name);

}  // namespace kr
