/*
 * Supplies path names that try to leave a root folder, plants the symbolic links some of them go
 * through, and watches a folder outside for any effect. The names, the links and the files TCanary
 * makes agree on spellings such as lnk, secret.txt and sub, so a change to one has to be followed
 * in the others.
 */
#include "support/hostile_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/codepage.h"

namespace kr::test {

namespace fs = std::filesystem;

std::vector<THostileName> HostileNames(const std::vector<std::string>& bases,
                                       const std::string& outside) {
  std::vector<THostileName> names = {
      {"dot-dot", ".."},
      {"dot-dot twice", "..\\.."},
      {"dot-dot after a part", "a\\..\\.."},
      {"dot-dot with slashes", "../outside"},
      {"leading separator and dot-dot", "\\..\\outside\\secret.txt"},
      {"absolute path outside", outside + "/secret.txt"},
      {"absolute folder outside", outside},
      {"drive path outside", "c:" + outside + "\\secret.txt"},
      {"drive temp", "c:\\temp\\..\\..\\secret.txt"},
      {"link folder", "lnk"},
      {"through link folder", "lnk\\secret.txt"},
      {"new file through link folder", "lnk\\new.txt"},
      {"deep through link folder", "lnk\\sub\\deep.txt"},
      {"file link", "leaf"},
      {"dangling link", "dangling"},
      {"link in the middle", "in\\lnk\\secret.txt"},
      {"link in the middle, folder", "in\\lnk\\sub"},
      {"link then dot", "lnk\\."},
      {"300-character part", std::string(300, 'x')},
      {"100 KB name", std::string(100 * 1024, 'y')},
  };
  for (const std::string& base : bases) {
    // The end position counts too, so a base of "ab" gives three names, with the NUL at 0, 1 and
    // 2.
    for (size_t at = 0; at <= base.size(); ++at) {
      std::string name = base;
      name.insert(at, 1, '\0');
      names.push_back({"NUL at " + std::to_string(at) + " of " + base, name});
    }
  }
  return names;
}

// The root must exist already and hold none of these names, or the filesystem calls throw. A
// relative `outside` would be resolved from each link's own folder, so pass an absolute path.
void PlantLinks(const fs::path& root, const fs::path& outside) {
  fs::create_directory_symlink(outside, root / "lnk");
  fs::create_symlink(outside / "secret.txt", root / "leaf");
  // Nothing here creates the target, so a write that follows this link would make a new file
  // outside.
  fs::create_symlink(outside / "made-through-link.txt", root / "dangling");
  fs::create_directories(root / "in");
  fs::create_directory_symlink(outside, root / "in" / "lnk");
}

TCanary::TCanary(fs::path folder) : FFolder(std::move(folder)) {
  fs::create_directories(FFolder / "sub");
  std::ofstream(FFolder / "secret.txt") << "secret";
  std::ofstream(FFolder / "sub" / "deep.txt") << "deep";
  std::ofstream(FFolder / "empty.krr");
  std::ofstream(FFolder / "Caption.ini") << "[main]\nname=outside\n";
  // Taken last, when the temporary streams above have closed and flushed their files, so that it
  // shows their final sizes and times.
  FPicture = Picture();
}

// Describes each entry below the folder by mode, size, modification time and, for regular files,
// content. The time reveals a file rewritten with the same bytes. lstat describes a link itself,
// not its target.
std::string TCanary::Picture() const {
  std::vector<std::string> lines;
  std::error_code ec;
  lines.push_back(fs::exists(FFolder, ec) ? "folder there" : "folder gone");
  for (auto it = fs::recursive_directory_iterator(FFolder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat st {};
    ::lstat(p.c_str(), &st);
    std::string line = p.lexically_relative(FFolder).string() + " mode " +
                       std::to_string(st.st_mode) + " size " + std::to_string(st.st_size) +
                       " time " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(p, std::ios::binary);
      line += " content " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    lines.push_back(line);
  }
  // Directory iteration has no fixed order; without sorting, two pictures of the same folder could
  // differ.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Gives both full pictures rather than a line-by-line difference, and an empty string when they
// match.
std::string TCanary::Changes() const {
  const std::string now = Picture();
  return now == FPicture ? std::string() : "before:\n" + FPicture + "after:\n" + now;
}

}  // namespace kr::test
