/*
 * Marks errors of a commit with unknown outcome by a message prefix, the same text that later
 * identifies them.
 */
#include "foundation/base/commit_outcome.h"

#include <string>

#include "foundation/base/errors.h"

namespace kr {

namespace {
constexpr std::string_view kMayBeStoredPrefix = "Изменения могли быть сохранены: ";
}  // namespace

void RaiseMayBeStored(std::string_view reason) {
  // Keeps the prefix from doubling when a caught message is raised again.
  if (reason.starts_with(kMayBeStoredPrefix)) RaiseError(reason);
  RaiseError(std::string(kMayBeStoredPrefix) + std::string(reason));
}

bool IsMayBeStoredError(const std::exception& error) {
  return dynamic_cast<const EKRException*>(&error) &&
         std::string_view(error.what()).starts_with(kMayBeStoredPrefix);
}

}  // namespace kr
