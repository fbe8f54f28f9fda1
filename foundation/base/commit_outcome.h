// The error of a commit whose outcome is not known: its record may have reached the disk before
// a later step failed. The caller must look before it applies the change a second time.
#pragma once

#include <exception>
#include <string_view>

namespace kr {

// "Изменения могли быть сохранены: " followed by the reason; a reason that says so already is
// raised as it is.
[[noreturn]] void RaiseMayBeStored(std::string_view reason);
// Whether the error is one RaiseMayBeStored raised.
bool IsMayBeStoredError(const std::exception& error);

}  // namespace kr
