// A fresh folder of its own for each test of files and folders, removed afterwards, and small
// helpers that reach the disk without the code under test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kr::test {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The engine path (1251) of a name under the folder; the folder itself for an empty name.
  std::string Path(const std::string& name = {}) const;
  // The operating system's name (UTF-8) of the same.
  std::filesystem::path SystemPath(const std::string& name = {}) const;

  // Writes a file (making missing folders), reads one back, tells whether a name exists (a
  // dangling link counts), makes a folder.
  void Put(const std::string& name, std::string_view content) const;
  std::string Get(const std::string& name) const;
  bool OnDisk(const std::string& name) const;
  void MakeFolder(const std::string& name) const;

  std::string dir_;  // the folder's system path
};

}  // namespace kr::test
