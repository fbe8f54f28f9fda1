// A system log written into a temporary folder for the time of a test, and read back by channel.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/jobs/sys_log.h"
#include "support/build_paths.h"
#include "support/sys_log_test.h"
#include "support/temp_folder.h"

namespace kr::test {

class TTestLog : public TempFolderTest {
 public:
  void TestBody() override {}
  void Open() {
    SetUp();
    LoadLogLibrary(kLogLibrary);
    InitSystemLog(3, Path("test.log"), "");
  }
  ~TTestLog() override {
    ShutdownSystemLog();
    UnloadLogLibrary();
    TearDown();
  }
  // The texts of the channel's lines, in engine text.
  std::vector<std::string> Lines(std::string_view channel) const {
    return ChannelLines(SystemPath("test.log"), channel);
  }
};

}  // namespace kr::test
