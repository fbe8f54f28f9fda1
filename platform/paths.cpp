/*
 * Turns engine path texts into absolute engine paths, and those into the UTF-8 names of entries on
 * disk. ResolvePath works mostly on the text: it checks it, maps a drive prefix and folds dots.
 * ToSystemPath and ConfinePath start from its result and walk it component by component, asking
 * the file system for the real spelling. The state shared by the calls is the base folder, fixed
 * at its first use, so a later change of the current directory moves no path.
 */
#include "platform/paths.h"

#include "platform/codepage.h"
#include "platform/file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace kr::plat {
namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// Uses lstat, so a link counts as existing even when its target does not.
bool Exists(const std::string& systemPath) {
  struct stat st;
  return ::lstat(systemPath.c_str(), &st) == 0;
}

// The entry of `folder` (system form) whose name equals `name` (1251) ignoring case, or "".
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
  // An empty folder stands for the root, because ToSystemPath begins its walk with an empty
  // result.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "/" : folder.c_str()),
                                          &::closedir);
  if (!dir) return {};
  const std::string wanted = AnsiUpperCase(name);
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    // Both sides are compared as upper-cased engine text, so escapes match too. When several
    // entries differ only in case, the first one listed wins.
    if (AnsiUpperCase(FromSystemPath(entry)) == wanted) return entry;
  }
  return {};
}

// Whether the path (engine or system form, no trailing "/") is the folder or lies below it.
bool IsAtOrBelow(const std::string& path, const std::string& folder) {
  // The root needs its own case: for "/a" the test below would look for a "/" at index 1 and find
  // "a".
  if (folder == "/") return !path.empty() && path.front() == '/';
  // The character after the prefix must be "/", so "/data" covers "/data/x" but not "/database".
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

[[noreturn]] void RefuseOutside(std::string_view path, std::string_view root) {
  throw EInOutError("Путь \"" + ShortName(path) + "\" выходит за пределы папки \"" +
                        ShortName(root) + "\"",
                    EACCES);
}

}  // namespace

std::string ShortName(std::string_view name) {
  constexpr size_t kShown = 64;
  std::string out;
  for (char c : name.substr(0, kShown)) {
    // Without the cast, 1251 letters above 127 would be negative where char is signed, and would
    // all turn into "?".
    out += static_cast<unsigned char>(c) < ' ' ? '?' : c;
  }
  if (name.size() > kShown) out += "...";
  return out;
}

void CheckPathText(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    throw EInOutError("Имя файла содержит нулевой байт: \"" + ShortName(path) + "\"", EINVAL);
  }
  // An escaped character of a file name (FileNameFromUtf8) counts as the bytes it stands for.
  bool tooLong = false;
  size_t total = 0;
  // Bytes since the last separator. A separator counts towards the total and starts a new part:
  // "ab/c" gives a total of 4 with parts of 2 and 1.
  size_t part = 0;
  for (size_t i = 0; i < path.size() && !tooLong;) {
    if (IsSeparator(path[i])) {
      tooLong = part > kMaxNameText;
      part = 0;
      ++total;
      ++i;
      continue;
    }
    size_t bytes = 1;
    const size_t len = FileNameEscapeAt(path, i, &bytes);
    part += bytes;
    total += bytes;
    i += len != 0 ? len : 1;
  }
  // The last part has no separator after it, so its length is tested here.
  tooLong = tooLong || part > kMaxNameText || total > kMaxPathText;
  if (tooLong) {
    throw EInOutError("Слишком длинное имя файла: \"" + ShortName(path) + "\"", ENAMETOOLONG);
  }
}

const std::string& BaseDirectory() {
  static const std::string base = [] {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    if (ec || cwd.empty()) cwd = "/";
    return FromSystemPath(cwd);
  }();
  return base;
}

std::string NormalizeSeparators(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool HasDriveLetter(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char c = path[0];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  // "c:name" is refused here and therefore stays a relative name in ResolvePath.
  return path.size() == 2 || IsSeparator(path[2]);
}

// With the base "/srv", "c:\Temp\a.txt" leaves the rest "Temp/a.txt", whose first folder matches
// in any case, and gives "/srv/temp/a.txt"; "d:\data\x" gives "/data/x".
std::string ResolvePath(std::string_view path) {
  CheckPathText(path);
  std::string p = NormalizeSeparators(path);
  if (HasDriveLetter(p)) {
    std::string rest = p.substr(2);
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    const size_t slash = rest.find('/');
    const std::string first = rest.substr(0, slash);
    if (AnsiUpperCase(first) == "TEMP") {
      p = BaseDirectory() + "/temp" + (slash == std::string::npos ? "" : rest.substr(slash));
    } else {
      p = "/" + rest;
    }
  } else if (p.empty() || p.front() != '/') {
    p = BaseDirectory() + "/" + p;
  }
  // Folds ".." by text alone, without looking at links on disk.
  std::string out = std::filesystem::path(p).lexically_normal().string();
  // Normalising keeps a final "/"; IsAtOrBelow and the walks below rely on it being gone, except
  // for the root itself.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string ToSystemPath(std::string_view path) {
  const std::string engine = ResolvePath(path);
  const std::string exact = FileNameToUtf8(engine);
  if (Exists(exact)) return exact;
  // Walk from the root, taking each component as written when it exists and otherwise the
  // entry that matches it without regard to case.
  std::string result;
  // Turns false at the first component without a match; nothing can exist below it, so the rest is
  // appended without further lookups. With only "/data" on disk, "/Data/New/x" becomes
  // "/data/New/x".
  bool found = true;
  size_t pos = 1;
  while (pos <= engine.size()) {
    size_t next = engine.find('/', pos);
    if (next == std::string::npos) next = engine.size();
    const std::string component = engine.substr(pos, next - pos);
    pos = next + 1;
    if (component.empty()) continue;
    std::string candidate = result + "/" + FileNameToUtf8(component);
    if (found && !Exists(candidate)) {
      const std::string match = FindIgnoringCase(result, component);
      if (match.empty()) {
        found = false;
      } else {
        candidate = result + "/" + match;
      }
    }
    result = std::move(candidate);
  }
  return result.empty() ? "/" : result;
}

std::string ConfinePath(std::string_view root, std::string_view path) {
  const std::string rootPath = ResolvePath(root);
  const std::string full = ResolvePath(path);
  // ".." is already folded, so a path that climbs above the root shows up here as a prefix that
  // differs.
  if (!IsAtOrBelow(full, rootPath)) RefuseOutside(path, root);
  const std::string rootName = ToSystemPath(rootPath);
  // Link targets come back from realpath with their own links resolved, so they are compared with
  // the root resolved the same way. When realpath fails, the plain root name is used.
  std::string realRoot = rootName;
  if (char* real = ::realpath(rootName.c_str(), nullptr)) {
    realRoot = real;
    ::free(real);
  }
  // Walk below the root one part at a time, never letting the system follow a link unseen.
  std::string current = rootName;
  bool exists = true;
  // For the root "/srv/data" (9 characters) the first part below starts at index 10. When the path
  // is the root itself, this lies past the end and the loop does not run.
  size_t pos = rootPath == "/" ? 1 : rootPath.size() + 1;
  while (pos <= full.size()) {
    size_t next = full.find('/', pos);
    if (next == std::string::npos) next = full.size();
    const std::string part = full.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    std::string candidate = (current == "/" ? "" : current) + "/" + FileNameToUtf8(part);
    struct stat st;
    if (exists && ::lstat(candidate.c_str(), &st) != 0) {
      const std::string match = FindIgnoringCase(current, part);
      if (!match.empty()) candidate = (current == "/" ? "" : current) + "/" + match;
      exists = !match.empty() && ::lstat(candidate.c_str(), &st) == 0;
    }
    // st is filled only when an lstat succeeded, which is what exists records; the order of this
    // test matters.
    if (exists && S_ISLNK(st.st_mode)) {
      // Resolves the whole chain of links at once, so the walk goes on from a real folder. A link
      // that points nowhere gives null.
      char* real = ::realpath(candidate.c_str(), nullptr);
      if (real == nullptr) RefuseOutside(path, root);
      candidate = real;
      ::free(real);
      if (!IsAtOrBelow(candidate, realRoot)) RefuseOutside(path, root);
    }
    current = std::move(candidate);
  }
  return FromSystemPath(current);
}

std::string FromSystemPath(std::string_view systemPath) {
  return FileNameFromUtf8(systemPath);
}

}  // namespace kr::plat
