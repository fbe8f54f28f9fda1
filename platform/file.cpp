/*
 * Wraps Linux descriptors in file objects that honour share modes, plus a lock file, path queries
 * and folder syncing. An open gets its descriptor first, then takes share locks under a short
 * flock gate, and only then empties the file or stores its state, so a refused open changes no
 * existing content. Reads and writes go through two loops that handle partial transfers and
 * interrupted calls. Errors leave as EInOutError, except in the calls that report through their
 * return value. When fault injection is armed, creating, writing, resizing and syncing consult it
 * first.
 */
#include "platform/file.h"

#include "platform/file_faults.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace kr::plat {
namespace {

// The four share bytes (see file.h).
enum ShareByte { kHasRead = 0, kHasWrite = 1, kDenyRead = 2, kDenyWrite = 3 };

// How long an open waits for another opener's check to finish before it gives up. The gate is
// held only for a few lock calls, so this passes only when the other side is stopped.
constexpr auto kGateTimeout = std::chrono::seconds(2);

// Descriptors are never inherited by started programs (they would keep the share locks alive)
// and are opened without blocking, so that a pipe in place of a file cannot hang the open.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

int64_t ToNanoseconds(const timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Rounds the seconds down so that the nanosecond part stays in 0..999999999, as the system calls
// require. For -1 ns the division gives sec 0 and rest -1, which become sec -1 and rest 999999999.
timespec ToTimespec(int64_t ns) {
  int64_t sec = ns / 1'000'000'000;
  int64_t rest = ns % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    --sec;
  }
  return timespec{static_cast<time_t>(sec), static_cast<long>(rest)};
}

// Whether another open file description holds the share byte: 1 yes, 0 no, -1 locks do not
// work on this file.
int ShareByteHeld(int fd, ShareByte byte) {
  // The zeroed struct matters: open file description locks require l_pid to be 0. Asking about a
  // write lock finds shared and exclusive holders alike, and the query takes no lock. Locks of
  // this same description do not count as a conflict.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareLockBase + byte;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return -1;
  return fl.l_type == F_UNLCK ? 0 : 1;
}

// Takes a share byte: 0 on success, kSharingViolation when another description's lock is in the
// way, -1 when locks do not work on this file.
int TakeShareByte(int fd, ShareByte byte, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareLockBase + byte;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  return (errno == EAGAIN || errno == EACCES) ? kSharingViolation : -1;
}

// kTimeout refuses the open, while kUnsupported lets it go on without the gate, for file systems
// that have no flock.
enum class Gate { kTaken, kTimeout, kUnsupported };

// flock has no timed form, so this polls every millisecond until the deadline. The steady clock
// keeps the wait unaffected by changes of the system time.
Gate TakeGate(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kGateTimeout;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Gate::kTaken;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Gate::kUnsupported;
    if (std::chrono::steady_clock::now() >= deadline) return Gate::kTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Checks the wishes of a new opener against the current ones and records them: 0 or
// kSharingViolation.
int AcquireShare(int fd, bool readAccess, bool writeAccess, bool denyRead, bool denyWrite,
                 bool fdReadable) {
  // The gate makes the checks and the taking of locks one step. Without it two openers could both
  // find the bytes free and then both record wishes that exclude each other.
  const Gate gate = TakeGate(fd);
  if (gate == Gate::kTimeout) return kSharingViolation;
  struct Check {
    bool applies;
    ShareByte held;
  } const checks[] = {
      {readAccess, kDenyRead},
      {writeAccess, kDenyWrite},
      {denyRead, kHasRead},
      {denyWrite, kHasWrite},
  };
  // Each wish is checked against its opposite. An opener that reads and denies writing looks at
  // kDenyRead and kHasWrite, then takes kHasRead and kDenyWrite. A second such opener finds
  // neither checked byte held and succeeds; a writer finds kDenyWrite held and is refused.
  int result = 0;
  bool supported = true;
  for (const Check& c : checks) {
    if (!c.applies) continue;
    const int held = ShareByteHeld(fd, c.held);
    if (held < 0) {
      supported = false;
      break;
    }
    if (held > 0) {
      result = kSharingViolation;
      break;
    }
  }
  if (result == 0 && supported) {
    // A descriptor that cannot read cannot hold a shared (read) lock.
    const short type = fdReadable ? F_RDLCK : F_WRLCK;
    const struct {
      bool applies;
      ShareByte byte;
    } takes[] = {
        {readAccess, kHasRead},
        {writeAccess, kHasWrite},
        {denyRead, kDenyRead},
        {denyWrite, kDenyWrite},
    };
    // Locks already taken are not undone when a later one fails: the caller closes the descriptor
    // on a violation, and that releases them.
    for (const auto& t : takes) {
      if (!t.applies) continue;
      const int taken = TakeShareByte(fd, t.byte, type);
      // A conflict is still possible after clean checks. Two descriptors that cannot read both
      // need an exclusive lock on kHasWrite, so the second is refused here even if both allow
      // writing.
      if (taken == kSharingViolation) {
        result = kSharingViolation;
        break;
      }
      if (taken < 0) break;  // no locks here: open unchecked
    }
  }
  // Only the gate is released. The share bytes are a different kind of lock and stay held until
  // the descriptor is closed.
  if (gate == Gate::kTaken) ::flock(fd, LOCK_UN);
  return result;
}

// open(2) of a system name; with mayCreate a missing file is made and `created` tells whether
// this call made it.
int OpenDescriptor(const std::string& name, int access, bool mayCreate, bool& created) {
  created = false;
  // Bounded, so that a file which others keep creating and deleting cannot hold the loop forever.
  // Interrupted calls use up attempts too. On failure errno is that of the last open.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (mayCreate) {
      // O_EXCL makes the call fail with EEXIST on a file that is already there, which is the only
      // reliable way to know who made it. The plain open below then takes the existing file.
      const int fd = ::open(name.c_str(), access | kOpenFlags | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        created = true;
        return fd;
      }
      if (errno == EINTR) continue;
      if (errno != EEXIST) return -1;
    }
    const int fd = ::open(name.c_str(), access | kOpenFlags);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    // Deleted between the two calls: make it again.
    if (!(mayCreate && errno == ENOENT)) return -1;
  }
  return -1;
}

}  // namespace

EInOutError::~EInOutError() = default;

std::string FileErrorText(int errorCode) {
  if (errorCode == kSharingViolation)
    return "The process cannot access the file because it is being used by another process.";
  if (errorCode == 0) return "Unknown error.";
  // Untranslated text: the engine's strings are 1251, the locale's messages might not be.
  const char* text = ::strerrordesc_np(errorCode);
  // The lookup gives null for a number the C library does not know.
  if (text == nullptr) return "System error " + std::to_string(errorCode) + ".";
  return std::string(text) + ".";
}

// The destructor does not run when a constructor throws. TryOpen closes its descriptor on each
// error return, so the exception leaves no file open.
TFile::TFile(std::string_view path, uint32_t mode, bool createMissing) {
  const int error = TryOpen(path, mode, createMissing);
  if (error != 0) {
    throw EInOutError(std::string(mode == fmCreate ? "Cannot create file \"" : "Cannot open file \"") +
                          std::string(path) + "\". " + FileErrorText(error),
                      error);
  }
}

TFile::~TFile() {
  Close();
}

// Only the descriptor marks a file as open, so setting it to -1 is enough to keep the source from
// closing the file it gave away.
TFile::TFile(TFile&& other) noexcept
    : fd_(other.fd_),
      fileName_(std::move(other.fileName_)),
      mode_(other.mode_),
      canRead_(other.canRead_),
      canWrite_(other.canWrite_),
      created_(other.created_) {
  other.fd_ = -1;
}

TFile& TFile::operator=(TFile&& other) noexcept {
  // Without this test a self-assignment would close the file and lose its descriptor.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    fileName_ = std::move(other.fileName_);
    mode_ = other.mode_;
    canRead_ = other.canRead_;
    canWrite_ = other.canWrite_;
    created_ = other.created_;
    other.fd_ = -1;
  }
  return *this;
}

// Returns 0 or an error code for FileErrorText. A file already open in this object is closed
// first, even when the new open then fails. fmCreate is compared as a whole value, not as bits,
// and means reading and writing with both denied to others.
int TFile::TryOpen(std::string_view path, uint32_t mode, bool createMissing) {
  Close();
  const bool create = mode == fmCreate;
  uint32_t access = fmOpenReadWrite;
  uint32_t share = fmShareExclusive;
  if (!create) {
    // The low four bits hold the access and the next four the share mode; a bit above them is
    // refused as EINVAL.
    access = mode & 0x0F;
    share = mode & 0xF0;
    if ((mode & ~0xFFu) != 0 || access > fmOpenReadWrite || share > fmShareDenyNone) return EINVAL;
  }
  const bool readAccess = access != fmOpenWrite;
  const bool writeAccess = access != fmOpenRead;
  // Sharing has to be named: an accepted share value that is not one of those tested here denies
  // both reading and writing.
  const bool denyRead = share != fmShareDenyWrite && share != fmShareDenyNone;
  const bool denyWrite = share != fmShareDenyRead && share != fmShareDenyNone;

  const std::string name = ToSystemPath(path);
  // The creation fault applies only to an open that would make or empty a file, so with
  // createMissing the file is looked up first. Opening an existing file without fmCreate never
  // asks for it.
  if (file_faults::Armed() && (create || (createMissing && ::access(name.c_str(), F_OK) != 0))) {
    const file_faults::TDecision fault = file_faults::OnCall(TFileCallKind::kCreate, path);
    if (fault.Error != 0) return fault.Error;
  }
  bool created = false;
  // A write-only open still reads when it may: a readable descriptor can hold shared locks.
  bool fdReadable = true;
  int fd = OpenDescriptor(name, writeAccess ? O_RDWR : O_RDONLY, create || createMissing, created);
  // The file may permit writing but not reading. The retry passes createMissing alone because
  // fmCreate asks for read and write access and so never gets here.
  if (fd < 0 && errno == EACCES && access == fmOpenWrite) {
    fdReadable = false;
    fd = OpenDescriptor(name, O_WRONLY, createMissing, created);
  }
  if (fd < 0) return errno;

  // The error is passed by value, so errno is read before close can overwrite it.
  auto fail = [&](int error) {
    ::close(fd);
    return error;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(errno);
  // A read-only open of a folder succeeds on Linux, so folders have to be turned away here.
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return fail(EINVAL);
  const int flags = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK was needed only to keep the open from hanging; later reads and writes expect a
  // blocking descriptor.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);

  const int shared = AcquireShare(fd, readAccess, writeAccess, denyRead, denyWrite, fdReadable);
  if (shared != 0) return fail(shared);
  // Emptied only now: a file held by another opener must not lose its content to a refused open.
  if (create && !created && st.st_size != 0) {
    int r;
    do {
      r = ::ftruncate(fd, 0);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return fail(errno);
  }

  // The members are set only after the last step that can report an error, so an error return
  // leaves the object closed.
  fd_ = fd;
  fileName_ = std::string(path);
  mode_ = mode;
  canRead_ = readAccess;
  canWrite_ = writeAccess;
  created_ = created;
  return 0;
}

void TFile::Close() noexcept {
  if (fd_ >= 0) {
    // The share locks go with the last descriptor of the open file description.
    ::close(fd_);
    fd_ = -1;
  }
}

// Does not return, so callers go on as if the tested condition had passed. The error is a
// parameter because building the text could change errno.
void TFile::Fail(const char* action, int error) const {
  throw EInOutError(std::string("Cannot ") + action + " file \"" + fileName_ + "\". " +
                        FileErrorText(error),
                    error);
}

void TFile::CheckOpen(const char* action) const {
  if (fd_ < 0) throw EInOutError(std::string("Cannot ") + action + " a file that is not open.", EBADF);
}

// An offset of -1 selects the sequential calls, which use and advance the descriptor's own
// position.
int64_t TFile::Read(void* buffer, int64_t count) { return ReadSome(buffer, count, -1); }

void TFile::Write(const void* buffer, int64_t count) { WriteAll(buffer, count, -1, nullptr); }

int64_t TFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  CheckOpen("read");
  // Refused here because ReadSome would take a negative offset as a request to read at the current
  // position.
  if (offset < 0) Fail("read", EINVAL);
  return ReadSome(buffer, count, offset);
}

void TFile::WriteAt(int64_t offset, const void* buffer, int64_t count, int64_t* written) {
  // Cleared before the checks, so the caller has a valid count even when one of them throws.
  if (written) *written = 0;
  CheckOpen("write");
  if (offset < 0) Fail("write", EINVAL);
  WriteAll(buffer, count, offset, written);
}

int64_t TFile::ReadSome(void* buffer, int64_t count, int64_t offset) {
  CheckOpen("read");
  if (!canRead_) Fail("read", EBADF);
  if (count < 0) Fail("read", EINVAL);
  char* p = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
    const ssize_t n = offset < 0 ? ::read(fd_, p + done, chunk)
                                 : ::pread(fd_, p + done, chunk, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read", errno);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// Writes everything or throws. After an exception part of the data may be in the file; `written`,
// when given, holds the number of bytes that got there.
void TFile::WriteAll(const void* buffer, int64_t count, int64_t offset, int64_t* written) {
  CheckOpen("write");
  if (!canWrite_) Fail("write", EBADF);
  if (count < 0) Fail("write", EINVAL);
  const char* p = static_cast<const char*>(buffer);
  int64_t end = count;
  int injected = 0;
  if (file_faults::Armed()) [[unlikely]] {
    const file_faults::TDecision fault = file_faults::OnCall(TFileCallKind::kWrite, fileName_);
    // A plain fault fails before a byte is written. A short one lets the first half through and
    // throws after the loop: of 7 bytes, 3 are written and reported.
    if (fault.Error != 0 && !fault.Short) Fail("write", fault.Error);
    if (fault.Short) {
      end = count / 2;
      injected = fault.Error;
    }
    // The range is noted before it is written, at the current position for sequential writes. A
    // descriptor that cannot seek gives -1 and is not noted.
    const off_t at = offset < 0 ? ::lseek(fd_, 0, SEEK_CUR) : offset;
    if (at >= 0) file_faults::NoteWrite(fd_, at, end);
  }
  int64_t done = 0;
  while (done < end) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(end - done, 1 << 30));
    const ssize_t n = offset < 0 ? ::write(fd_, p + done, chunk)
                                 : ::pwrite(fd_, p + done, chunk, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", errno);
    }
    // A call that accepts nothing is treated as a full disk; otherwise the loop would never end.
    if (n == 0) Fail("write", ENOSPC);
    done += n;
    if (written) *written = done;
  }
  if (injected != 0) Fail("write", injected);
}

// Origins 0, 1 and 2 count from the start, the current position and the end. Going beyond the end
// is allowed and does not change the size; a result before the start fails.
int64_t TFile::Seek(int64_t offset, int origin) {
  CheckOpen("seek in");
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: Fail("seek in", EINVAL);
  }
  const off_t result = ::lseek(fd_, offset, whence);
  if (result < 0) Fail("seek in", errno);
  return result;
}

int64_t TFile::Position() const {
  CheckOpen("seek in");
  const off_t result = ::lseek(fd_, 0, SEEK_CUR);
  if (result < 0) Fail("seek in", errno);
  return result;
}

int64_t TFile::Size() const {
  CheckOpen("read the size of");
  struct stat st;
  if (::fstat(fd_, &st) != 0) Fail("read the size of", errno);
  return st.st_size;
}

// Growing fills the new part with zeros. The current position stays where it was, so after
// shrinking it can lie beyond the end.
void TFile::SetSize(int64_t size) {
  CheckOpen("resize");
  if (!canWrite_) Fail("resize", EBADF);
  if (size < 0) Fail("resize", EINVAL);
  if (file_faults::Armed()) [[unlikely]] {
    const file_faults::TDecision fault = file_faults::OnCall(TFileCallKind::kTruncate, fileName_);
    if (fault.Error != 0) Fail("resize", fault.Error);
    file_faults::NoteResize(fd_, size);
  }
  int r;
  do {
    r = ::ftruncate(fd_, size);
  } while (r != 0 && errno == EINTR);
  if (r != 0) Fail("resize", errno);
}

void TFile::Flush() {
  CheckOpen("flush");
  if (file_faults::Armed()) [[unlikely]] {
    const file_faults::TDecision fault = file_faults::OnCall(TFileCallKind::kSync, fileName_);
    if (fault.Error != 0) {
      // Dropping comes before the throw, so the caller that sees the failed flush already finds
      // the file without its unsynced changes.
      if (fault.Drop) file_faults::DropUnsynced(fd_);
      Fail("flush", fault.Error);
    }
  }
  if (DiskSyncEnabled()) {
    int r;
    do {
      r = ::fsync(fd_);
    } while (r != 0 && errno == EINTR);
    if (r != 0) Fail("flush", errno);
  }
  // Reached after a successful fsync and also when syncing is switched off, so the fault records
  // count the flush as done in both cases.
  if (file_faults::Armed()) [[unlikely]] file_faults::NoteSynced(fd_);
}

int64_t TFile::Time() const {
  CheckOpen("read the time of");
  struct stat st;
  if (::fstat(fd_, &st) != 0) Fail("read the time of", errno);
  return ToNanoseconds(st.st_mtim);
}

void TFile::SetTime(int64_t unixNanoseconds) {
  CheckOpen("set the time of");
  // UTIME_OMIT leaves the access time alone; only the modification time is set.
  const timespec times[2] = {{0, UTIME_OMIT}, ToTimespec(unixNanoseconds)};
  if (::futimens(fd_, times) != 0) Fail("set the time of", errno);
}

// Returns false only when another holder is in the way; other failures throw. A lock already held
// by this object is given up first, even if the new one is then refused. The file is created when
// missing and is not removed afterwards.
bool TLockFile::TryLock(std::string_view path, bool exclusive) {
  Unlock();
  bool created = false;
  const std::string name = ToSystemPath(path);
  // Opened for both reading and writing because an exclusive lock needs a writable descriptor and
  // a shared one a readable descriptor.
  const int fd = OpenDescriptor(name, O_RDWR, true, created);
  if (fd < 0) {
    const int error = errno;
    throw EInOutError("Cannot open file \"" + std::string(path) + "\". " + FileErrorText(error),
                      error);
  }
  // A byte-range lock on the first byte rather than flock(), which TFile's opens take as their
  // gate: readers and copiers of the lock file go on working.
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  // The byte need not exist, so a newly created empty file can be locked.
  fl.l_start = 0;
  fl.l_len = 1;
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EAGAIN || error == EACCES) return false;
    throw EInOutError("Cannot lock file \"" + std::string(path) + "\". " + FileErrorText(error),
                      error);
  }
  fd_ = fd;
  return true;
}

void TLockFile::Unlock() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);  // the lock goes with the description
  fd_ = -1;
}

// Links are followed, so a link to a missing target does not exist here. A path that cannot be
// examined, for example for lack of rights on a parent folder, also gives false.
bool FileExists(std::string_view path) {
  struct stat st;
  return ::stat(ToSystemPath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat st;
  return ::stat(ToSystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives no value when the path cannot be examined; otherwise Missing collects the refused rights
// as R_OK, W_OK and X_OK bits.
std::optional<TAccessCheck> MissingAccess(std::string_view path) {
  const std::string name = ToSystemPath(path);
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return std::nullopt;
  TAccessCheck check;
  check.Folder = S_ISDIR(st.st_mode);
  check.Owned = st.st_uid == ::geteuid();
  for (const int right : {R_OK, W_OK, X_OK}) {
    // Only folders need X_OK here: for a file it means running it.
    if (right == X_OK && !check.Folder) continue;
    // Tests with the effective user, the one that opens are judged by; access() would use the real
    // user.
    if (::euidaccess(name.c_str(), right) != 0) check.Missing |= right;
  }
  return check;
}

std::string ProcessUserName() {
  const uid_t uid = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 4096);
  struct passwd entry;
  struct passwd* found = nullptr;
  // A return of 0 with `found` still null means the user has no entry. That case and a failed
  // lookup both fall back to the numeric id.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return FromSystemPath(found->pw_name);
  }
  return std::to_string(uid);
}

std::optional<int64_t> FileGetTime(std::string_view path) {
  struct stat st;
  if (::stat(ToSystemPath(path).c_str(), &st) != 0) return std::nullopt;
  return ToNanoseconds(st.st_mtim);
}

bool FileSetTime(std::string_view path, int64_t unixNanoseconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, ToTimespec(unixNanoseconds)};
  return ::utimensat(AT_FDCWD, ToSystemPath(path).c_str(), times, 0) == 0;
}

namespace {
std::atomic<bool> DiskSync{true};
}  // namespace

// Relaxed order is enough because the flag guards no other data.
void SetDiskSyncEnabled(bool enabled) { DiskSync.store(enabled, std::memory_order_relaxed); }
bool DiskSyncEnabled() { return DiskSync.load(std::memory_order_relaxed); }

// Syncing a folder makes its entries durable, such as a file just created or renamed in it;
// syncing the file alone does not ensure that. Injected faults are checked before the switch, so
// they act even with syncing off.
void FlushFolder(std::string_view path) {
  if (file_faults::Armed()) [[unlikely]] {
    const file_faults::TDecision fault = file_faults::OnCall(TFileCallKind::kSync, path);
    if (fault.Error != 0) {
      throw EInOutError(
          "Cannot flush folder \"" + std::string(path) + "\". " + FileErrorText(fault.Error),
          fault.Error);
    }
  }
  if (!DiskSyncEnabled()) return;
  const std::string name = ToSystemPath(path);
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  int error = 0;
  if (fd < 0) {
    error = errno;
  } else {
    int r;
    do {
      r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    if (r != 0) error = errno;
    ::close(fd);
  }
  if (error != 0) {
    throw EInOutError("Cannot flush folder \"" + std::string(path) + "\". " + FileErrorText(error),
                      error);
  }
}

}  // namespace kr::plat
