// The logging library: appends the engine's log lines to one text file.
//
// Exported C entries (the engine binds them by name with dlsym):
//   int  LogInitialize(uint32_t flags, const char* fileName, const char* address)
//        opens fileName for appending (created when missing); 0 when it cannot be opened,
//        with errno telling why (EINVAL for a null or empty name), 1 otherwise. A second call replaces the file in use. The flags and the address
//        ("host:port") are accepted and not used by this file sink.
//   void LogShutdown(void)      closes the file; later writes are dropped.
//   void LogWrite2(const char* source, uint32_t flags, const char* text)
//        appends one line; dropped when no file is open. flags is always 0.
//   void LogSetLimit(uint64_t maxBytes, uint32_t keepFiles)
//        caps the file: a line that would take it past maxBytes first moves it to "<file>.1"
//        (".1" to ".2" and so on, keepFiles old files kept, at least one; older ones are
//        replaced) and begins a new file with the line. 0 bytes: no cap (the default).
// Texts arrive as zero-terminated UTF-8 (the engine converts its 1251 text before the call) and
// are written as they are; a null pointer reads as the empty text.
//
// Line format, one line per call:
//   dd.mm.yyyy hh:nn:ss.zzz [thread] source: text\n
// and each time LogInitialize opens a file it first writes one start line
//   == Log started dd.mm.yyyy hh:nn:ss.zzz [process]\n
// so that a reader of the file (the error snapshot's log excerpt) finds where the program's run
// began.
// with the local date and time, the system id of the calling thread (gettid) and the text with
// each CR written as "\r" and each LF as "\n", so that one call is always exactly one line.
//
// Every line is handed to the system with one write() on a descriptor opened with O_APPEND, so
// lines of several threads and of several processes sharing the file never mix. A move to the
// old files happens under an exclusive flock of the file; a process whose file was moved by
// another one (its descriptor no longer names the file's path) opens the path anew instead of
// moving it again.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#define KRLOG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Writers share the lock; opening and closing the file take it alone, so no line is written to
// a descriptor that is being closed.
pthread_rwlock_t gLock = PTHREAD_RWLOCK_INITIALIZER;
int gFile = -1;
std::string gFileName;  // the path of gFile (under the lock)
// The cap (0: none) and the number of old files kept.
uint64_t gMaxBytes = 0;
uint32_t gKeepFiles = 1;

class TReadLock {
 public:
  TReadLock() { pthread_rwlock_rdlock(&gLock); }
  ~TReadLock() { pthread_rwlock_unlock(&gLock); }
};

class TWriteLock {
 public:
  TWriteLock() { pthread_rwlock_wrlock(&gLock); }
  ~TWriteLock() { pthread_rwlock_unlock(&gLock); }
};

void CloseFile() {
  if (gFile >= 0) ::close(gFile);
  gFile = -1;
  gFileName.clear();
}

int OpenForAppend(const char* fileName) {
  return ::open(fileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// Whether a line of `length` bytes still fits under the cap.
bool Fits(size_t length) {
  if (gMaxBytes == 0 || gFile < 0) return true;
  struct stat state {};
  if (::fstat(gFile, &state) != 0) return true;
  return static_cast<uint64_t>(state.st_size) + length <= gMaxBytes ||
         state.st_size == 0;  // a line longer than the cap goes into a file of its own
}

// Moves the full file to the old files and opens the path anew (under the write lock). The
// flock keeps two processes from moving one file twice.
void MoveToOldFiles(size_t length) {
  if (gFile < 0 || gFileName.empty() || Fits(length)) return;
  const int moving = gFile;
  ::flock(moving, LOCK_EX);
  struct stat own {};
  struct stat named {};
  const bool same = ::fstat(moving, &own) == 0 && ::stat(gFileName.c_str(), &named) == 0 &&
                    own.st_dev == named.st_dev && own.st_ino == named.st_ino;
  if (same) {
    for (uint32_t i = gKeepFiles; i > 1; --i) {
      const std::string from = gFileName + "." + std::to_string(i - 1);
      const std::string to = gFileName + "." + std::to_string(i);
      ::rename(from.c_str(), to.c_str());
    }
    ::rename(gFileName.c_str(), (gFileName + ".1").c_str());
  }
  const int fresh = OpenForAppend(gFileName.c_str());
  ::flock(moving, LOCK_UN);
  if (fresh < 0) return;  // the line goes on into the old file rather than nowhere
  ::close(moving);
  gFile = fresh;
}

// "dd.mm.yyyy hh:nn:ss.zzz [id] " with the local time now.
void AppendStamp(std::string& line, int id) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char stamp[64];
  const int n = std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d:%02d:%02d.%03d [%d] ",
                              local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                              local.tm_hour, local.tm_min, local.tm_sec,
                              static_cast<int>(now.tv_nsec / 1000000), id);
  if (n > 0) line.append(stamp, static_cast<size_t>(n) < sizeof stamp ? n : sizeof stamp - 1);
}

void AppendEscaped(std::string& line, const char* text) {
  for (const char* p = text; *p; ++p) {
    if (*p == '\r') {
      line += "\\r";
    } else if (*p == '\n') {
      line += "\\n";
    } else {
      line += *p;
    }
  }
}

// One write for the whole line; the loop only finishes a line the system took in part (a full
// disk, a signal), which never splits lines in the ordinary case.
void WriteLine(int file, const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(file, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (n == 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

KRLOG_EXPORT int LogInitialize(uint32_t flags, const char* fileName, const char* address) {
  if (fileName == nullptr || *fileName == '\0') {
    errno = EINVAL;
    return 0;
  }
  // open's errno is the caller's reason; nothing runs after it on the failing path.
  const int file = OpenForAppend(fileName);
  if (file < 0) return 0;
  try {
    std::string line = "== Log started ";
    AppendStamp(line, static_cast<int>(::getpid()));
    line.back() = '\n';
    WriteLine(file, line);
  } catch (...) {
    // Out of memory for the line: the log opens without it.
  }
  TWriteLock lock;
  CloseFile();
  gFile = file;
  try {
    gFileName = fileName;
  } catch (...) {
    // Without its name the file is written on without a cap.
  }
  return 1;
}

KRLOG_EXPORT void LogSetLimit(uint64_t maxBytes, uint32_t keepFiles) {
  TWriteLock lock;
  gMaxBytes = maxBytes;
  gKeepFiles = keepFiles < 1 ? 1 : keepFiles;
}

KRLOG_EXPORT void LogShutdown() {
  TWriteLock lock;
  CloseFile();
}

KRLOG_EXPORT void LogWrite2(const char* source, uint32_t flags, const char* text) {
  try {
    std::string line;
    line.reserve(64 + (source ? std::strlen(source) : 0) + (text ? std::strlen(text) : 0));
    AppendStamp(line, static_cast<int>(::gettid()));
    AppendEscaped(line, source ? source : "");
    line += ": ";
    AppendEscaped(line, text ? text : "");
    line += '\n';
    {
      TReadLock lock;
      if (gFile < 0) return;
      if (Fits(line.size())) {
        WriteLine(gFile, line);
        return;
      }
    }
    TWriteLock lock;
    if (gFile < 0) return;
    MoveToOldFiles(line.size());
    WriteLine(gFile, line);
  } catch (...) {
    // Out of memory for the line: the line is dropped, the caller never sees an exception.
  }
}
