// Reading back what the fake launcher (support/fake_launcher/) was started with: each start
// appends one line, "program<TAB>folder<TAB>argument...", with tabs, line breaks and backslashes
// escaped. Tests put the launcher in place of an outside program (as the document opener, as
// "lp" or "xdg-open" in a PATH of the test's own, as "listavo.exe") and read the starts here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kr::test {

struct TFakeLaunch {
  std::string Program;  // the name it was started by (the file name of its argv[0])
  std::string Folder;   // its current folder
  std::vector<std::string> Args;
};

// Every start the log holds, in order; none when the log does not exist.
std::vector<TFakeLaunch> ReadFakeLaunches(const std::string& logFile);
// The starts once the log holds at least `count`, waiting up to the scaled test deadline; the
// starts there are when it passes.
std::vector<TFakeLaunch> WaitForFakeLaunches(const std::string& logFile, std::size_t count);

}  // namespace kr::test
