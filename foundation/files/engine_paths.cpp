/*
 * Builds and takes apart path texts, and finds the folders that relative paths are resolved
 * against. MakeAbsolutePath, TempPath and MakeProgramPath share one pattern: IsRelativePath
 * decides, then JoinPath puts the chosen folder in front. The base folder also stands in when the
 * home folder or the program file cannot be determined. Texts from the environment and the system
 * are converted by plat::FromSystemPath before the other routines see them.
 */
#include "foundation/files/engine_paths.h"

#include "foundation/base/errors.h"
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kr {
namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool StartsWithDriveLetter(std::string_view path) {
  return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':';
}

// The position of the last separator, or npos.
size_t LastSeparator(std::string_view path) {
  // The colon of a drive is no separator, so "c:x" counts as a bare file name.
  return path.find_last_of("/\\");
}

// An environment variable (UTF-8) as engine text; empty when unset.
std::string EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : plat::FromSystemPath(value);
}

std::string HomeFolder() {
  std::string home = EnvironmentPath("HOME");
  if (home.empty()) {
    // The password database is asked only when HOME is unset or empty; it may have no record for
    // the user.
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
      home = plat::FromSystemPath(pw->pw_dir);
    }
  }
  return home.empty() ? BaseFolder() : home;
}

}  // namespace

const std::string& BaseFolder() {
  return plat::BaseDirectory();
}

std::string BaseTempFolder() {
  return JoinPath(BaseFolder(), "temp");
}

bool IsRelativePath(std::string_view path) {
  // The empty path is settled first because path[0] below needs a character.
  if (path.empty()) return true;
  return !IsSeparator(path[0]) && !StartsWithDriveLetter(path);
}

std::string MakeAbsolutePath(std::string_view path) {
  return IsRelativePath(path) ? JoinPath(BaseFolder(), path) : std::string(path);
}

std::string TempPath(std::string_view path) {
  return IsRelativePath(path) ? JoinPath(BaseTempFolder(), path) : std::string(path);
}

const std::string& ProgramFolder() {
  // Worked out on the first call and kept, so the returned reference stays valid and later calls
  // cost no system call.
  static const std::string folder = [] {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long target without reporting it, so a completely filled buffer is treated
    // as a failure. It adds no terminating zero either, which is why n sets the length below.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return BaseFolder();
    const std::string program = plat::FromSystemPath(std::string_view(buffer.data(), n));
    const std::string dir = ExtractFileDir(program);
    return dir.empty() ? BaseFolder() : dir;
  }();
  return folder;
}

std::string MakeProgramPath(std::string_view path) {
  return IsRelativePath(path) ? JoinPath(ProgramFolder(), path) : std::string(path);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  // At most one separator goes from each side: "a/" and "/b" give "a/b", while "a//" and "b" give
  // "a//b". A root folder "/" becomes empty here and gets its slash back from the join.
  if (IsSeparator(folder.back())) folder.remove_suffix(1);
  if (IsSeparator(name.front())) name.remove_prefix(1);
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder).append("/").append(name);
  return out;
}

std::string SiblingPath(std::string_view file, std::string_view name) {
  return JoinPath(ExtractFileDir(file), name);
}

std::string TempFolder() {
  std::string dir = EnvironmentPath("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  // back() needs a non-empty text, which the default above guarantees.
  if (!IsSeparator(dir.back())) dir += '/';
  return dir;
}

std::string SpecialFolder(int kind) {
  switch (kind) {
    case 0:
      return TempFolder();
    case 1:
      return JoinPath(HomeFolder(), "Documents");
    case 2: {
      const std::string data = EnvironmentPath("XDG_DATA_HOME");
      return data.empty() ? JoinPath(HomeFolder(), ".local/share") : data;
    }
    case 3:
      return "/opt";
    default:
      return RaiseCaseOutOfRange("SpecialFolder");
  }
}

std::string ExtractFileName(std::string_view path) {
  const size_t sep = LastSeparator(path);
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string ExtractFileDir(std::string_view path) {
  const size_t sep = LastSeparator(path);
  if (sep == std::string_view::npos) return {};
  // Keep the separator of a root ("/", "c:\") so that the folder still names the root.
  if (sep == 0 || (sep == 2 && StartsWithDriveLetter(path))) return std::string(path.substr(0, sep + 1));
  return std::string(path.substr(0, sep));
}

std::string ExtractFileExt(std::string_view path) {
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  // The last dot counts even when it comes first, so ".profile" is all extension and its title is
  // empty.
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ExtractFileTitle(std::string_view path) {
  std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// Meant for a single name, not a path, since separators are replaced too: "a/b:c" with '_' gives
// "a_b_c". The length does not change.
std::string ReplaceInvalidFileNameChars(std::string_view text, char replacement) {
  std::string out(text);
  for (char& c : out) {
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        c = replacement;
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace kr
