#include "platform/paths.h"

#include "platform/codepage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace kr::plat {
namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool Exists(const std::string& systemPath) {
  struct stat st;
  return ::lstat(systemPath.c_str(), &st) == 0;
}

// The entry of `folder` (system form) whose name equals `name` (1251) ignoring case, or "".
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "/" : folder.c_str()),
                                          &::closedir);
  if (!dir) return {};
  const std::string wanted = AnsiUpperCase(name);
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (AnsiUpperCase(FromSystemPath(entry)) == wanted) return entry;
  }
  return {};
}

}  // namespace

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
  return path.size() == 2 || IsSeparator(path[2]);
}

std::string ResolvePath(std::string_view path) {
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
  std::string out = std::filesystem::path(p).lexically_normal().string();
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string ToSystemPath(std::string_view path) {
  const std::string exact = AnsiToUtf8(ResolvePath(path));
  if (Exists(exact)) return exact;
  // Walk from the root, taking each component as written when it exists and otherwise the
  // entry that matches it without regard to case.
  std::string result;
  bool found = true;
  size_t pos = 1;
  const std::string engine = ResolvePath(path);
  while (pos <= engine.size()) {
    size_t next = engine.find('/', pos);
    if (next == std::string::npos) next = engine.size();
    const std::string component = engine.substr(pos, next - pos);
    pos = next + 1;
    if (component.empty()) continue;
    std::string candidate = result + "/" + AnsiToUtf8(component);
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

std::string FromSystemPath(std::string_view systemPath) {
  return Utf8ToAnsi(systemPath);
}

}  // namespace kr::plat
