// The temporary-folder fixture of the blob store and disk file system tests, with a folder listing.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace kr::test {

class BlobFolderTest : public TempFolderTest {
 protected:
  // The names in a folder, sorted.
  std::vector<std::string> FolderNames(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(SystemPath(folder))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace kr::test
