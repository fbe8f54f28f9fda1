// The child side of the crash tests (crash_child.h is the parent's): one progress line written
// straight to the standard output, unbuffered, so that the parent sees every line written before
// it kills the child. A child that cannot write ends with 3.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kr::test {

inline void EmitCrashLine(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) std::_Exit(3);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace kr::test
