// Linked into every test program next to gtest's own main: a run whose every case skipped (a test
// of the real window without a display, say) ends with 77, which CTest counts as skipped. A run
// with a failed or a passed case ends as gtest ends it, whatever it printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class SkippedRunExit : public testing::EmptyTestEventListener {
  void OnTestProgramEnd(const testing::UnitTest& unit) override {
    if (unit.Passed() && unit.failed_test_count() == 0 && unit.successful_test_count() == 0 &&
        unit.skipped_test_count() > 0) {
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(77);
    }
  }
};

// Installed before main runs; gtest owns the listener from here on.
const bool installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new SkippedRunExit);
  return true;
}();

}  // namespace
