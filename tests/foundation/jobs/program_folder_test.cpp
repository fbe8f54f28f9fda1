// The build puts every program and shared library into one folder, so that the helpers the engine
// loads or starts by name from the folder of the running program lie beside the test program:
// the engine's own lookups find them, without the paths the build hands to the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/jobs/long_job.h"
#include "foundation/jobs/sys_log.h"
#include "platform/paths.h"
#include "support/build_paths.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFolder, HoldsTheLoggingLibraryThatLoadsByItsName) {
  const std::string library = ProgramLibraryPath(kLogLibraryName);
  ASSERT_TRUE(fs::exists(library)) << library;
  EXPECT_TRUE(fs::equivalent(library, test::kLogLibrary)) << library << " / " << test::kLogLibrary;

  UnloadLogLibrary();
  LoadLogLibrary();
  EXPECT_TRUE(TSysLog::Enabled()) << "the logging library beside the program did not load";
  UnloadLogLibrary();
}

TEST(ProgramFolder, HoldsTheJobManagerThatStartsByItsName) {
  const std::string program = plat::ToSystemPath(DefaultJobManagerPath());
  ASSERT_EQ(0, ::access(program.c_str(), X_OK)) << program;
  EXPECT_TRUE(fs::equivalent(program, test::kZorovidi)) << program << " / " << test::kZorovidi;

  TLongJobMan manager(DefaultJobManagerPath());
  manager.StartManager();
  EXPECT_EQ(TLongJobMan::msRunning, manager.State());
  EXPECT_NE(0, manager.ManagerProcessId());
}

}  // namespace
}  // namespace kr
