// Names of any bytes handed to the disk file system of the VFS over a base folder: whatever the
// operation raises or answers, nothing outside the base changes. Beside the base lies a canary
// folder, and links planted in the base point into it (a folder link at the top and in the
// middle, a file link, a link to a file not there yet); after each input the canary, the work
// folder's own entries and the base itself must be as they were.
//
// An input is a run of operations separated by the byte 0xFE; each starts with a byte that picks
// the operation, the rest is the name. The work folder is removed at exit, also after a failure.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "platform/paths.h"
#include "platform/string_list.h"
#include "storage/base/vfs.h"

namespace {

namespace fs = std::filesystem;

// A picture of everything below a folder, links not followed: names, kinds, link targets, sizes,
// contents, permissions and times; of the folder's own entries alone only names and kinds.
std::string Picture(const fs::path& folder, bool recursive) {
  std::vector<std::string> lines;
  std::error_code ec;
  lines.push_back(fs::exists(fs::symlink_status(folder, ec)) ? "there" : "gone");
  const auto add = [&](const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    std::string line = p.lexically_relative(folder).string() + " " + std::to_string(st.st_mode);
    if (!recursive) {
      lines.push_back(line);
      return;
    }
    line += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec);
    if (S_ISLNK(st.st_mode)) line += " -> " + fs::read_symlink(p, ec).string();
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(p, std::ios::binary);
      line += " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    lines.push_back(line);
  };
  if (recursive) {
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      add(it->path());
    }
  } else {
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
      add(it->path());
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

struct TWorld {
  fs::path Work;     // the work folder of this run
  fs::path Root;     // the base of the file system
  fs::path Outside;  // the canary beside it
  std::string OutsidePicture;
  std::string WorkPicture;

  TWorld() {
    Work = "/tmp/kr_vfs_names_" + std::to_string(::getpid());
    Root = Work / "root";
    Outside = Work / "outside";
    fs::remove_all(Work);
    fs::create_directories(Outside / "sub");
    std::ofstream(Outside / "secret.txt") << "secret";
    std::ofstream(Outside / "sub" / "deep.txt") << "deep";
    ResetRoot();
    OutsidePicture = Picture(Outside, true);
    WorkPicture = Picture(Work, false);
  }

  // The base with a file, an inner link and the links planted to the canary.
  void ResetRoot() {
    fs::remove_all(Root);  // links are removed, never followed
    fs::create_directories(Root / "sub");
    fs::create_directories(Root / "in");
    std::ofstream(Root / "sub" / "file.txt") << "inside";
    fs::create_directory_symlink(Root / "sub", Root / "alias");
    PlantLinks();
  }

  void PlantLinks() {
    std::error_code ec;
    fs::create_directories(Root / "in", ec);
    fs::create_directory_symlink(Outside, Root / "lnk", ec);
    fs::create_symlink(Outside / "secret.txt", Root / "leaf", ec);
    fs::create_symlink(Outside / "made.txt", Root / "dangling", ec);
    fs::create_directory_symlink(Outside, Root / "in" / "lnk", ec);
  }

  std::size_t RootEntries() const {
    std::error_code ec;
    std::size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(Root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      ++count;
    }
    return count;
  }
};

TWorld& World() {
  static TWorld* world = [] {
    auto* made = new TWorld();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(World().Work, ec);
    });
    return made;
  }();
  return *world;
}

// Tells what changed, removes the work folder and ends the run as a crash.
[[noreturn]] void Fail(const char* what, const std::string& before, const std::string& after) {
  std::fprintf(stderr, "%s\nbefore:\n%safter:\n%s", what, before.c_str(), after.c_str());
  std::error_code ec;
  fs::remove_all(World().Work, ec);
  std::abort();
}

void Run(kr::TVFSFile& files, std::uint8_t op, std::string_view name) {
  kr::TCellHolder cell(kr::StringToCell("written"));
  try {
    switch (op % 7) {
      case 0: {
        kr::plat::TStringList names;
        files.List(name, names);
        break;
      }
      case 1:
        files.FolderExists(name);
        break;
      case 2:
        files.CreateFolder(name);
        break;
      case 3:
        files.Delete(name);
        break;
      case 4:
        files.FileExists(name);
        break;
      case 5:
        files.WriteFile(name, cell.get());
        break;
      default:
        files.ReadFile(name);
        break;
    }
  } catch (const std::exception&) {
    // refused names are the point
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TWorld& world = World();
  static kr::TVFSFile files(kr::plat::FromSystemPath(world.Root.string()));
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\xFE', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view chunk = input.substr(start, end - start);
    if (!chunk.empty()) Run(files, static_cast<std::uint8_t>(chunk[0]), chunk.substr(1));
    start = end + 1;
  }
  const std::string outside = Picture(world.Outside, true);
  if (outside != world.OutsidePicture) {
    Fail("the canary beside the base changed", world.OutsidePicture, outside);
  }
  const std::string work = Picture(world.Work, false);
  if (work != world.WorkPicture) {
    Fail("an entry beside the base was made or removed", world.WorkPicture, work);
  }
  struct stat st {};
  if (::lstat(world.Root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Fail("the base itself was removed or replaced", "", "");
  }
  // Deleted links come back; a base grown large starts again.
  if (world.RootEntries() > 500) {
    world.ResetRoot();
  } else {
    world.PlantLinks();
  }
  return 0;
}
