#include "platform/folder.h"

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/file_faults.h"
#include "platform/folder_scan.h"
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>

namespace kr::plat {
namespace {

// Deeper trees are left in place (and reported): each level holds one descriptor open.
constexpr int kMaxTreeDepth = 128;

int64_t MTimeNanoseconds(const timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// "*" any run of characters, "?" one character, anything else itself ignoring case.
bool Glob(std::string_view name, std::string_view mask) {
  size_t n = 0;
  size_t m = 0;
  size_t starMask = std::string_view::npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || AnsiUpperChar(mask[m]) == AnsiUpperChar(name[n]))) {
      ++n;
      ++m;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// The system name that `path` should have when its last component is written exactly as given:
// its folder found as ToSystemPath finds it, the last component as written.
std::string LiteralSystemName(std::string_view path) {
  const std::string resolved = ResolvePath(path);
  const size_t slash = resolved.rfind('/');
  if (slash == std::string::npos || slash + 1 >= resolved.size()) return ToSystemPath(path);
  const std::string folder = slash == 0 ? "/" : ToSystemPath(resolved.substr(0, slash));
  return (folder == "/" ? "" : folder) + "/" + FileNameToUtf8(resolved.substr(slash + 1));
}

// Renames with or without replacing. A new name that differs from the old one only in case
// finds the old entry through the lookup ignoring case; it is then renamed to the exact case.
bool RenameEntry(std::string_view oldName, std::string_view newName, bool replace) {
  if (oldName.empty() || newName.empty()) {
    errno = EINVAL;
    return false;
  }
  if (file_faults::Armed()) [[unlikely]] {
    const file_faults::TDecision fault = file_faults::OnCall(TFileCallKind::kRename, oldName);
    if (fault.Error != 0) {
      errno = fault.Error;
      return false;
    }
  }
  const std::string from = ToSystemPath(oldName);
  std::string to = ToSystemPath(newName);
  if (from == to) {
    to = LiteralSystemName(newName);
    struct stat st;
    if (from == to) return ::lstat(from.c_str(), &st) == 0;
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // A file system without the no-replace flag: check, then rename.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Copies from the current positions to the end of `in`.
bool CopyContent(int in, int out) {
  bool kernelCopy = true;
  while (kernelCopy) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
        errno != EBADF)
      return false;
    kernelCopy = false;  // not here: copy through a buffer from where it stopped
  }
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  for (;;) {
    const ssize_t n = ::read(in, buffer.get(), 1 << 20);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(out, buffer.get() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (w == 0) {
        errno = ENOSPC;
        return false;
      }
      done += w;
    }
  }
}

// The folder at `systemName` is the root, the base folder or one of the folders that hold it.
bool HoldsBaseFolder(const std::string& systemName) {
  struct stat target;
  if (::lstat(systemName.c_str(), &target) != 0) return false;
  std::string p = ToSystemPath(BaseDirectory());
  for (;;) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
      return true;
    if (p == "/" || p.empty()) return false;
    const size_t slash = p.rfind('/');
    p = slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
  }
}

struct TreeDeletion {
  dev_t device;
  std::vector<std::string>* failed;
  int firstError = 0;

  void Record(const std::string& systemName, int error) {
    if (firstError == 0) firstError = error;
    if (failed != nullptr) failed->push_back(FromSystemPath(systemName));
  }

  // Deletes everything inside the open folder `dirFd`; false when something stayed.
  bool DeleteContents(int dirFd, const std::string& systemName, int depth) {
    std::vector<std::string> names;
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
      if (listFd >= 0) ::close(listFd);
      Record(systemName, errno);
      return false;
    }
    // Names first: entries are not removed while the listing runs.
    while (const dirent* e = ::readdir(dir)) {
      if (!IsDotOrDotDot(e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(dir);

    bool all = true;
    for (const std::string& name : names) {
      const std::string child = systemName + "/" + name;
      struct stat st;
      if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        Record(child, errno);
        all = false;
        continue;
      }
      if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
          Record(child, errno);
          all = false;
        }
        continue;
      }
      if (st.st_dev != device || depth >= kMaxTreeDepth) {
        Record(child, st.st_dev != device ? EXDEV : ELOOP);
        all = false;
        continue;
      }
      // O_NOFOLLOW: a folder swapped for a link meanwhile is not followed.
      const int childFd =
          ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (childFd < 0) {
        Record(child, errno);
        all = false;
        continue;
      }
      const bool emptied = DeleteContents(childFd, child, depth + 1);
      ::close(childFd);
      if (!emptied) {
        all = false;  // the entries that stayed are named; their folder is implied
        continue;
      }
      if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        Record(child, errno);
        all = false;
      }
    }
    return all;
  }
};

}  // namespace

bool MatchesFileMask(std::string_view name, std::string_view mask) {
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*")
    return Glob(name, mask) || Glob(name, mask.substr(0, mask.size() - 2));
  if (mask.size() >= 2 && mask.back() == '.') {
    // No extension: the name holds no dot beyond those the mask writes out.
    const std::string_view stem = mask.substr(0, mask.size() - 1);
    return Glob(name, stem) &&
           std::count(name.begin(), name.end(), '.') == std::count(stem.begin(), stem.end(), '.');
  }
  return Glob(name, mask);
}

namespace {

// ScanFolder with a cap: at most `limit` matching entries are read; `more` tells whether the
// folder held others.
std::vector<TSearchRec> ScanFolderCapped(std::string_view pathMask, uint32_t attr, size_t limit,
                                         bool* more) {
  if (more) *more = false;
  const std::string p = NormalizeSeparators(pathMask);
  const size_t slash = p.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : slash == 0 ? "/" : p.substr(0, slash);
  const std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
  std::vector<TSearchRec> entries;
  if (mask.empty()) {
    errno = ENOENT;
    return entries;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(ToSystemPath(folder).c_str()), &::closedir);
  if (!dir) return entries;
  const int dirFd = ::dirfd(dir.get());
  while (const dirent* e = ::readdir(dir.get())) {
    if (IsDotOrDotDot(e->d_name)) continue;
    TSearchRec rec;
    rec.Name = FromSystemPath(e->d_name);
    if (!MatchesFileMask(rec.Name, mask)) continue;
    struct stat st;
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (S_ISLNK(st.st_mode)) {
      rec.Attr |= faSymLink;
      struct stat target;
      if (::fstatat(dirFd, e->d_name, &target, 0) == 0) st = target;
    }
    if (S_ISDIR(st.st_mode)) {
      rec.Attr |= faDirectory;
    } else if (S_ISREG(st.st_mode)) {
      rec.Attr |= faArchive;
      rec.Size = st.st_size;
    } else {
      rec.Attr |= faSysFile;
    }
    if ((st.st_mode & S_IWUSR) == 0) rec.Attr |= faReadOnly;
    if (e->d_name[0] == '.') rec.Attr |= faHidden;
    rec.Time = MTimeNanoseconds(st.st_mtim);
    if ((rec.Attr & (faHidden | faSysFile | faDirectory) & ~attr) != 0) continue;
    if (entries.size() >= limit) {
      if (more) *more = true;
      break;
    }
    entries.push_back(std::move(rec));
  }
  // Windows lists a folder in the order of its names' capitals; readdir's order is arbitrary.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    keys.emplace_back(FileNameToUtf8(AnsiUpperCase(entries[i].Name)), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return entries[a.second].Name < entries[b.second].Name;
  });
  std::vector<TSearchRec> sorted;
  sorted.reserve(entries.size());
  for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
  return sorted;
}

}  // namespace

std::vector<TSearchRec> ScanFolder(std::string_view pathMask, uint32_t attr) {
  return ScanFolderCapped(pathMask, attr, std::numeric_limits<size_t>::max(), nullptr);
}

std::vector<TSearchRec> ScanFolderUpTo(std::string_view pathMask, uint32_t attr, size_t limit,
                                       bool& more) {
  return ScanFolderCapped(pathMask, attr, limit, &more);
}

bool CreateDir(std::string_view path) {
  if (path.empty()) {
    errno = EINVAL;
    return false;
  }
  if (file_faults::Armed()) [[unlikely]] {
    const file_faults::TDecision fault = file_faults::OnCall(TFileCallKind::kCreate, path);
    if (fault.Error != 0) {
      errno = fault.Error;
      return false;
    }
  }
  return ::mkdir(ToSystemPath(path).c_str(), 0777) == 0;
}

bool ForceDirectories(std::string_view path) {
  if (path.empty()) {
    errno = EINVAL;
    return false;
  }
  const std::string name = ToSystemPath(path);
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  // Make each missing folder from the top; the path is absolute.
  size_t pos = 1;
  for (;;) {
    const size_t next = name.find('/', pos);
    const std::string prefix = name.substr(0, next);
    if (file_faults::Armed() && ::access(prefix.c_str(), F_OK) != 0) [[unlikely]] {
      const file_faults::TDecision fault = file_faults::OnCall(TFileCallKind::kCreate, path);
      if (fault.Error != 0) {
        errno = fault.Error;
        return false;
      }
    }
    if (::mkdir(prefix.c_str(), 0777) != 0) {
      if (errno != EEXIST) return false;
      if (::stat(prefix.c_str(), &st) != 0) return false;
      if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
      }
    }
    if (next == std::string::npos) return true;
    pos = next + 1;
  }
}

bool RemoveDir(std::string_view path) {
  if (path.empty()) {
    errno = EINVAL;
    return false;
  }
  return ::rmdir(ToSystemPath(path).c_str()) == 0;
}

bool DeleteFile(std::string_view path) {
  if (path.empty()) {
    errno = EINVAL;
    return false;
  }
  return ::unlink(ToSystemPath(path).c_str()) == 0;
}

bool RenameFile(std::string_view oldName, std::string_view newName) {
  return RenameEntry(oldName, newName, false);
}

bool RenameFileReplace(std::string_view oldName, std::string_view newName) {
  return RenameEntry(oldName, newName, true);
}

bool CopyFile(std::string_view source, std::string_view target, bool failIfExists) {
  if (source.empty() || target.empty()) {
    errno = EINVAL;
    return false;
  }
  TFile in;
  int error = in.TryOpen(source, fmOpenRead | fmShareDenyWrite);
  if (error != 0) {
    errno = error;
    return false;
  }
  struct stat from;
  if (::fstat(in.Handle(), &from) != 0) return false;
  TFile out;
  // The exclusive open also refuses copying a file onto itself: the source denies writers.
  error = out.TryOpen(target, fmOpenWrite | fmShareExclusive, true);
  if (error != 0) {
    errno = error;
    return false;
  }
  if (failIfExists && !out.Created()) {
    out.Close();
    errno = EEXIST;
    return false;
  }
  const int fd = out.Handle();
  // The same file under two names (a link), or no share locks on this file system: emptying
  // the target would empty the source.
  struct stat to;
  if (::fstat(fd, &to) != 0) return false;
  if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
    errno = EINVAL;
    return false;
  }
  const timespec times[2] = {{0, UTIME_OMIT}, from.st_mtim};
  bool copyFails = false;
  if (file_faults::Armed()) [[unlikely]] {
    const file_faults::TDecision fault = file_faults::OnCall(TFileCallKind::kWrite, target);
    if (fault.Error != 0) {
      copyFails = true;
      errno = fault.Error;
    }
  }
  if (!copyFails && ::ftruncate(fd, 0) == 0 && CopyContent(in.Handle(), fd) &&
      ::fchmod(fd, from.st_mode & 0777) == 0 && ::futimens(fd, times) == 0) {
    return true;
  }
  error = errno;
  out.Close();
  ::unlink(ToSystemPath(target).c_str());
  errno = error;
  return false;
}

std::string GetTempFileName(std::string_view prefix, std::string_view folder) {
  if (prefix.find_first_of("/\\") != std::string_view::npos) {
    throw EInOutError("Cannot make a temporary file: the prefix \"" + std::string(prefix) +
                          "\" holds a folder separator.",
                      EINVAL);
  }
  const std::string where = folder.empty() ? BaseDirectory() + "/temp" : std::string(folder);
  if (!ForceDirectories(where)) {
    const int error = errno;
    throw EInOutError("Cannot make folder \"" + where + "\". " + FileErrorText(error), error);
  }
  std::string name = ToSystemPath(where) + "/" + AnsiToUtf8(prefix) + "XXXXXX.tmp";
  const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw EInOutError("Cannot make a temporary file in \"" + where + "\". " +
                          FileErrorText(error),
                      error);
  }
  ::close(fd);
  return FromSystemPath(name);
}

int64_t DiskFree(std::string_view path) {
  std::string name = ToSystemPath(path);
  struct statvfs info;
  while (::statvfs(name.c_str(), &info) != 0) {
    if ((errno != ENOENT && errno != ENOTDIR) || name == "/") return -1;
    const size_t slash = name.rfind('/');
    name = slash == 0 || slash == std::string::npos ? "/" : name.substr(0, slash);
  }
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

namespace {

// Opens the folder that holds the last part of the system path, walking from "/" one part at a
// time without following a link (ELOOP for a link on the way). -1 with errno on failure.
int OpenParentNoFollow(const std::string& systemName, std::string& leaf) {
  const size_t slash = systemName.rfind('/');
  leaf = systemName.substr(slash + 1);
  int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t pos = 1;
  while (fd >= 0 && pos < slash) {
    size_t next = systemName.find('/', pos);
    if (next == std::string::npos || next > slash) next = slash;
    const std::string part = systemName.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    // O_NOFOLLOW with O_DIRECTORY answers ENOTDIR for a link; the look first tells it apart.
    struct stat st;
    int child = -1;
    if (::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      child = -1;
    } else if (S_ISLNK(st.st_mode)) {
      errno = ELOOP;
    } else {
      child = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    const int error = errno;
    ::close(fd);
    fd = child;
    errno = error;
  }
  return fd;
}

}  // namespace

bool DeleteTree(std::string_view path, std::vector<std::string>* failed) {
  if (path.empty()) {
    errno = EPERM;
    return false;
  }
  const std::string name = ToSystemPath(path);
  if (name == "/") {
    errno = EPERM;
    return false;
  }
  std::string leaf;
  const int parentFd = OpenParentNoFollow(name, leaf);
  if (parentFd < 0) {
    // A link on the way is never followed; a missing folder on the way means nothing there.
    if (errno == ELOOP) {
      if (failed != nullptr) failed->push_back(FromSystemPath(name));
      errno = ELOOP;
      return false;
    }
    if (errno != ENOENT && errno != ENOTDIR) return false;
    errno = 0;
    return true;
  }
  struct ParentGuard {
    int fd;
    ~ParentGuard() { ::close(fd); }
  } parent{parentFd};
  struct stat st;
  if (::fstatat(parentFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return false;
    errno = 0;
    return true;  // nothing there
  }
  TreeDeletion deletion{st.st_dev, failed};
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(parentFd, leaf.c_str(), 0) == 0) return true;
    deletion.Record(name, errno);
    errno = deletion.firstError;
    return false;
  }
  if (HoldsBaseFolder(name)) {
    errno = EPERM;
    return false;
  }
  const int fd =
      ::openat(parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    deletion.Record(name, errno);
    errno = deletion.firstError;
    return false;
  }
  const bool emptied = deletion.DeleteContents(fd, name, 1);
  ::close(fd);
  if (emptied && ::unlinkat(parentFd, leaf.c_str(), AT_REMOVEDIR) != 0) {
    deletion.Record(name, errno);
  }
  if (deletion.firstError != 0) {
    errno = deletion.firstError;
    return false;
  }
  return true;
}

}  // namespace kr::plat
