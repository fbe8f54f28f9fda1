/*
 * Matches texts against fixed Boolean words, searches an integer array and fills a fixed-size
 * socket set.
 */
#include "foundation/text/conversions.h"

#include <string>

#include "foundation/base/errors.h"
#include "foundation/text/string_tools.h"
#include "platform/codepage.h"

namespace kr {

bool TextToBool(std::string_view text) {
  const std::string word = plat::AnsiLowerCase(TrimBlanks(text));
  if (word == "true" || word == "yes" || word == "y" || word == "1") return true;
  if (word == "false" || word == "no" || word == "n" || word == "0") return false;
  RaiseError("константа не распознана");
}

bool IntInArray(std::int32_t value, std::span<const std::int32_t> array) {
  for (std::int32_t element : array) {
    if (element == value) return true;
  }
  return false;
}

void InitWinSock() {}

void(FD_SET)(TSocket socket, TFDSet& set) {
  // Sockets beyond the limit are dropped without a signal, and duplicates are stored again.
  if (set.fd_count < kFDSetSize) set.fd_array[set.fd_count++] = socket;
}

// Only the count is reset; old array entries stay but lie outside the set.
void(FD_ZERO)(TFDSet& set) { set.fd_count = 0; }

}  // namespace kr
