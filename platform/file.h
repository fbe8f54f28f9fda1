// Files with the Windows open and share modes.
//
// An open names an access mode (fmOpenRead, fmOpenWrite, fmOpenReadWrite) or'ed with a share mode
// (fmShareCompat, fmShareExclusive, fmShareDenyWrite, fmShareDenyRead, fmShareDenyNone), or is
// fmCreate: make the file or empty it, read and write, exclusive. As on Windows, an open succeeds
// only when its access is allowed by the share mode of every current opener of the file and the
// access of every current opener is allowed by its own share mode; fmShareCompat counts as
// exclusive. This holds between processes and between two opens in one process alike.
//
// How openers see each other. Each open takes shared byte-range locks owned by its open file
// description (fcntl F_OFD_SETLK: two opens in one process are two owners, and the locks go when
// the descriptor closes or the process dies) on four reserved bytes far beyond any real data:
//
//   kShareLockBase + 0   has read access        kShareLockBase + 2   denies read
//   kShareLockBase + 1   has write access       kShareLockBase + 3   denies write
//
// A new opener asks (F_OFD_GETLK) whether another description holds a byte that conflicts with
// what it wants (reading while someone denies read, denying write while someone writes, ...),
// and only then takes its own bytes. The check and the take run under a short exclusive flock()
// of the file (the gate), so that two opens never both pass the check. A file system without
// byte-range locks opens files without these checks. A descriptor that may only write (a file
// its owner may not read) holds its bytes as exclusive locks, which refuses a little more than
// Windows would. Deleting or renaming an open file is not refused.
//
// Paths are engine paths (1251); the operating system gets ToSystemPath of them. Times are
// nanoseconds since 01.01.1970 UTC (st_mtim); datetime.h converts them.
#pragma once

#include "platform/exception.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace kr::plat {

// Access modes.
inline constexpr uint32_t fmOpenRead = 0x0000;
inline constexpr uint32_t fmOpenWrite = 0x0001;
inline constexpr uint32_t fmOpenReadWrite = 0x0002;
// Share modes.
inline constexpr uint32_t fmShareCompat = 0x0000;
inline constexpr uint32_t fmShareExclusive = 0x0010;
inline constexpr uint32_t fmShareDenyWrite = 0x0020;
inline constexpr uint32_t fmShareDenyRead = 0x0030;
inline constexpr uint32_t fmShareDenyNone = 0x0040;
// Make the file (or empty an existing one), read and write, exclusive.
inline constexpr uint32_t fmCreate = 0xFFFF;

// The error code of an open refused because another opener holds the file in a conflicting
// mode (Windows' sharing violation).
inline constexpr int kSharingViolation = EBUSY;

// The first of the four reserved lock bytes described above.
inline constexpr int64_t kShareLockBase = std::numeric_limits<int64_t>::max() - 16;

// A failed file operation. ErrorCode is the errno value (kSharingViolation for a refused share).
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  ~EInOutError() override;

  int ErrorCode = 0;
};

// The text for an error code of these routines (English, ASCII).
std::string FileErrorText(int errorCode);

// One open file. Closed when destroyed; movable, not copyable. Not for use by two threads at
// once (the position is shared).
class TFile {
 public:
  TFile() noexcept = default;
  // Opens `path` with `mode` (see above). With createMissing a missing file is made empty
  // instead of failing; an existing one keeps its content. Raises EInOutError
  // "Cannot open file "<path>". <reason>" (or "Cannot create file ..." for fmCreate).
  TFile(std::string_view path, uint32_t mode, bool createMissing = false);
  ~TFile();
  TFile(TFile&& other) noexcept;
  TFile& operator=(TFile&& other) noexcept;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  // As the constructor, closing any file held first, without raising: 0 on success, else the
  // error code (ENOENT, EACCES, kSharingViolation, EISDIR, EINVAL for a bad mode or a path that
  // is a pipe or socket, ...).
  int TryOpen(std::string_view path, uint32_t mode, bool createMissing = false);
  void Close() noexcept;

  bool IsOpen() const noexcept { return fd_ >= 0; }
  // True when the last open made the file (fmCreate or createMissing on a missing file).
  bool Created() const noexcept { return created_; }
  const std::string& FileName() const noexcept { return fileName_; }
  uint32_t Mode() const noexcept { return mode_; }
  bool CanRead() const noexcept { return canRead_; }
  bool CanWrite() const noexcept { return canWrite_; }
  // The descriptor, for memory mapping; -1 when closed.
  int Handle() const noexcept { return fd_; }

  // Reads up to count bytes at the position; fewer only at the end of the file.
  int64_t Read(void* buffer, int64_t count);
  // Writes all count bytes at the position or raises (a full disk included).
  void Write(const void* buffer, int64_t count);
  // As Read and Write, but at the offset, without using or moving the position: one call each,
  // so that a stream that keeps its own position needs no seek. `written`, when given, counts
  // the bytes that reached the file, also when the write fails.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
  void WriteAt(int64_t offset, const void* buffer, int64_t count, int64_t* written = nullptr);
  // Moves the position: origin 0 from the start, 1 from the position, 2 from the end. A position
  // past the end is allowed (a later write fills the gap with zeros); before the start raises.
  int64_t Seek(int64_t offset, int origin);
  int64_t Position() const;
  int64_t Size() const;
  // Cuts or extends (with zero bytes) the file; the position does not move.
  void SetSize(int64_t size);
  // Writes the file's data and size through to the disk (fsync).
  void Flush();
  // Last write time.
  int64_t Time() const;
  void SetTime(int64_t unixNanoseconds);

 private:
  [[noreturn]] void Fail(const char* action, int error) const;
  void CheckOpen(const char* action) const;
  // The loops of the reads and writes: at the position when offset < 0, else at offset.
  int64_t ReadSome(void* buffer, int64_t count, int64_t offset);
  void WriteAll(const void* buffer, int64_t count, int64_t offset, int64_t* written);

  int fd_ = -1;
  std::string fileName_;
  uint32_t mode_ = 0;
  bool canRead_ = false;
  bool canWrite_ = false;
  bool created_ = false;
};

// An advisory lock on a lock file, for keeping a whole folder of files to one owner. The lock
// (a byte-range lock on the file's first byte, F_OFD_SETLK) belongs to the open file
// description: two holders in one process conflict as two processes do, and the lock goes when
// Unlock runs, the object dies or the process ends. The file itself stays; others may open, read,
// copy or delete it (a holder's lock then no longer guards the name, so callers keep the file in
// place while they hold it).
class TLockFile {
 public:
  TLockFile() noexcept = default;
  ~TLockFile() { Unlock(); }
  TLockFile(const TLockFile&) = delete;
  TLockFile& operator=(const TLockFile&) = delete;

  // Opens `path` (made when missing) and takes the lock without waiting: exclusive, or shared
  // with other shared holders. False when another holder's lock is in the way (nothing is then
  // held); raises EInOutError when the file cannot be opened or locked. Any lock held before is
  // given up first.
  bool TryLock(std::string_view path, bool exclusive);
  void Unlock() noexcept;
  bool Locked() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// An existing regular file (or a link to one); false for folders.
bool FileExists(std::string_view path);
// An existing folder (or a link to one).
bool DirectoryExists(std::string_view path);
// The rights this process lacks on a file or folder, as access(2) sees them.
struct TAccessCheck {
  int Missing = 0;      // a mask of R_OK, W_OK and X_OK (X_OK: entering a folder)
  bool Folder = false;
  bool Owned = false;   // the process's user owns it (so it may give itself the rights)
};
// Nothing when the path cannot be reached at all (missing, or a folder on its way that may not
// be entered).
std::optional<TAccessCheck> MissingAccess(std::string_view path);
// The name of the user the process runs as (its effective user), or its number when the user
// database has no entry.
std::string ProcessUserName();
// The last write time of a file or folder; nothing when it does not exist.
std::optional<int64_t> FileGetTime(std::string_view path);
// Sets the last write time; false on failure (errno tells why).
bool FileSetTime(std::string_view path, int64_t unixNanoseconds);
// Writes a folder's entries through to the disk (fsync of the folder), so that files made,
// renamed or deleted in it survive a crash. Raises EInOutError.
void FlushFolder(std::string_view path);

// Whether TFile::Flush and FlushFolder reach the disk: on unless turned off. Only the fuzz
// targets turn it off, since their files are scratch copies and a sync per input would cost
// more than everything they test.
void SetDiskSyncEnabled(bool enabled);
bool DiskSyncEnabled();

}  // namespace kr::plat
