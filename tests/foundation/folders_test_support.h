// A fixture with a fresh temporary folder for tests of files and folders, and small helpers that
// reach the disk without the code under test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace kr::test {

class FilesFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kr_foundation_files_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The engine path (1251) of a name under the folder; the folder itself for an empty name.
  std::string Path(const std::string& name = {}) const {
    return plat::FromSystemPath(dir_) + (name.empty() ? "" : "/" + name);
  }
  std::filesystem::path SystemPath(const std::string& name) const {
    return std::filesystem::path(dir_) / plat::AnsiToUtf8(name);
  }
  void Put(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(SystemPath(name).parent_path());
    std::ofstream(SystemPath(name), std::ios::binary) << content;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(SystemPath(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool OnDisk(const std::string& name) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(SystemPath(name), ec));
  }
  void MakeFolder(const std::string& name) const {
    std::filesystem::create_directories(SystemPath(name));
  }

  std::string dir_;
};

}  // namespace kr::test
