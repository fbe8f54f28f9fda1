/*
 * Formats numbers for the blob stores' paths, parses them back, and rejects ids and file names
 * unfit for a path. The parsers answer bad text with false and leave the output number untouched,
 * while the two checks raise.
 */
#include "storage/blob/blob_names.h"

#include "foundation/base/errors.h"
#include "platform/paths.h"

namespace kr {

std::string PadNumber(std::int64_t number, int width) {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  }
  return digits;
}

// The sign is taken off before padding: -5 at width 4 gives "-005", where padding "-5" directly
// would give "00-5". Widening to 64 bits before negating keeps -2147483648 from overflowing.
std::string PadSigned(std::int32_t number, int width) {
  if (number >= 0) return PadNumber(number, width);
  return "-" + PadNumber(-static_cast<std::int64_t>(number), width - 1);
}

bool ParseDigits(std::string_view text, int minDigits, int maxDigits, std::int32_t& number) {
  if (static_cast<int>(text.size()) < minDigits || static_cast<int>(text.size()) > maxDigits) {
    return false;
  }
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however large maxDigits is.
    if (value > INT32_MAX) return false;
  }
  number = static_cast<std::int32_t>(value);
  return true;
}

bool ParseSigned(std::string_view text, std::int32_t& number) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // Eleven digits fit easily in 64 bits. The range is tested after the sign is applied, so
  // -2147483648 passes and 2147483648 does not.
  if (text.empty() || text.size() > 11) return false;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  number = static_cast<std::int32_t>(value);
  return true;
}

void CheckBlobNumber(std::int32_t id) {
  if (id < 1) RaiseErrorFmt("Неверный номер ресурса %d", {id});
}

void CheckPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\:") != std::string_view::npos || name.find('\0') != name.npos ||
      name.size() > plat::kMaxNameText) {
    RaiseErrorFmt("Недопустимое имя файла \"%s\"", {plat::ShortName(name)});
  }
}

}  // namespace kr
