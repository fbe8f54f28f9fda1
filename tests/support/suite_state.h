// Process state of a test program's own layer that a suite must leave as it found it, watched by
// the suite-state check (tests/suite_state_check.cpp) beside the current folder, the environment
// and the locale. A program registers a watch before main runs:
//
//   const bool watched = (test::WatchSuiteState("plug-in class", [] { return ...; }), true);
//
// The reader answers the state as a set of words; a suite that ends with a word gained or lost
// is named on the error stream, and the program then ends with exit code 1. Watched state is
// compared between a suite's start and its end only: a fixture may keep something for the rest
// of its suite.
#pragma once

#include <functional>
#include <set>
#include <string>

namespace kr::test {

void WatchSuiteState(std::string what, std::function<std::set<std::string>()> read);

}  // namespace kr::test
