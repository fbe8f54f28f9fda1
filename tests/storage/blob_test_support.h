// A fixture with a fresh temporary folder for the tests of the blob stores and the disk file
// system, and helpers that reach the disk without the code under test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace kr::test {

class BlobFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kr_storage_blob_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // Read-only files left by a test must not stop the clean-up.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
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
  // The names in a folder, sorted.
  std::vector<std::string> FolderNames(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(SystemPath(folder))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

}  // namespace kr::test
