// Hostile names for the layers that keep names below a root folder, and a canary folder beside
// the root whose every entry must stay as it was whatever the layer is asked.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kr::test {

struct THostileName {
  std::string Label;  // what the case is, for the failure message
  std::string Name;   // engine text (1251), may hold NUL bytes
};

// ".." in its spellings, a NUL at every position of each of `bases`, absolute and drive paths to
// `outside` (an engine path), names through the planted links of PlantLinks, a 300-character
// part and a 100 KB name.
std::vector<THostileName> HostileNames(const std::vector<std::string>& bases,
                                       const std::string& outside);

// Plants links inside `root` (system path) that lead to the canary `outside`: "lnk" (a folder
// link at the top), "leaf" (a file link), "dangling" (a link to a file not there yet, outside),
// and "in/lnk" (a folder link in the middle of a path).
void PlantLinks(const std::filesystem::path& root, const std::filesystem::path& outside);

// A folder with a few files and a sub-folder, and a picture of everything below it (names, kinds,
// link targets, sizes, contents, permissions and times) taken when made.
class TCanary {
 public:
  explicit TCanary(std::filesystem::path folder);
  // The differences from the picture taken when made; empty when untouched.
  std::string Changes() const;
  const std::filesystem::path& Folder() const { return FFolder; }

 private:
  std::string Picture() const;
  std::filesystem::path FFolder;
  std::string FPicture;
};

}  // namespace kr::test
