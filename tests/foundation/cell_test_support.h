// Helpers shared by the cell, tree and record-maker tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/cell.h"

namespace kr::test {

// The bytes of a whole cell, header included.
inline std::vector<std::uint8_t> BytesOf(PConstCell cell) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(cell);
  return std::vector<std::uint8_t>(p, p + CellSize(cell));
}

// A folder of its own for one test, removed afterwards.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("kr_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

}  // namespace kr::test
