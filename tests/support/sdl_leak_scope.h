// SDL's video start keeps a D-Bus connection (for the input method) that libdbus never frees
// before the process ends; the leak checker is told to look away while SDL starts and stops.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kr::test {

struct TSdlLeakScope {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler Disabler;
#else
  TSdlLeakScope() {}  // nothing to do; declared so that a scope is not an unused variable
#endif
};

}  // namespace kr::test
