// A fixture that opens the system log in a temporary folder, so that a test can read back what
// the code under test wrote to its channels. The test program's extra.cmake names the logging
// library (kLogLibrary).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/sys_log_lines.h"
#include "foundation/jobs/sys_log.h"
#include "platform/codepage.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"

namespace kr::test {

// The texts of a channel's lines in a log file, in engine text.
inline std::vector<std::string> ChannelLines(const std::filesystem::path& logFile,
                                             std::string_view channel) {
  std::vector<std::string> texts;
  for (const TLogLine& line : ReadLogLines(logFile))
    if (line.Channel == channel) texts.push_back(plat::Utf8ToAnsi(line.Text));
  return texts;
}

class SysLogFolderTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    LoadLogLibrary(test::kLogLibrary);
    ASSERT_TRUE(TSysLog::Enabled());
    InitSystemLog(3, Path("test.log"), "");
  }
  void TearDown() override {
    ShutdownSystemLog();
    UnloadLogLibrary();
    TempFolderTest::TearDown();
  }
  // The texts written to the channel so far, as 1251.
  std::vector<std::string> Lines(std::string_view channel) const {
    return ChannelLines(SystemPath("test.log"), channel);
  }
};

}  // namespace kr::test
