/*
 * Moves blocks of bytes through an owned descriptor and turns system errors into EPipeError.
 * Interrupted calls are repeated, and a descriptor in non-blocking mode is waited for, so callers
 * see blocking behaviour either way. Both ReadBuffer forms are loops over Read; the timed one
 * polls before each step. A descriptor has one owning handle at a time, with -1 marking an empty
 * one.
 */
#include "platform/pipe.h"

#include "platform/file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kr::plat {

EPipeError::~EPipeError() = default;

namespace {

[[noreturn]] void RaisePipeError(const char* what, int error) {
  throw EPipeError(std::string(what) + ": " + FileErrorText(error), error);
}

[[noreturn]] void RaiseEndOfData() {
  throw EPipeError("Канал закрыт до конца блока данных", 0);
}

// Waits until the descriptor is ready for `events`; false when `timeoutMs` passed first.
// A negative time-out waits without limit.
bool WaitReady(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeoutMs);
    // Also reached on a hang-up or an error; the caller's next read or write then reports it.
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) RaisePipeError("Ошибка ожидания канала", errno);
  }
}

// Keeps SIGPIPE from this thread while a write runs and swallows the one a write to a pipe
// without reader raises, so that the writer gets EPIPE instead of being killed. The process's
// signal dispositions stay untouched.
class SigPipeGuard {
 public:
  SigPipeGuard() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before the write is not ours to swallow, so it is remembered
    // here.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigPipeGuard() {
    // The signal must be taken before the old mask returns, or it would be delivered at once. The
    // zero time-out keeps this from waiting when none is pending.
    if (raised_ && !wasPending_) {
      const timespec zero{};
      while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigPipeGuard(const SigPipeGuard&) = delete;
  SigPipeGuard& operator=(const SigPipeGuard&) = delete;

  void Raised() { raised_ = true; }

 private:
  sigset_t set_;
  sigset_t old_;
  bool wasPending_ = false;
  bool raised_ = false;
};

using Clock = std::chrono::steady_clock;

}  // namespace

TPipeHandle::~TPipeHandle() {
  Close();
}

// Release leaves the source at -1, so its destructor closes nothing.
TPipeHandle::TPipeHandle(TPipeHandle&& other) noexcept : fd_(other.Release()) {}

TPipeHandle& TPipeHandle::operator=(TPipeHandle&& other) noexcept {
  // On a self-move, Close would throw away the very descriptor to be kept.
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

void TPipeHandle::Close() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);  // the descriptor is gone even when close reports an error
    fd_ = -1;
  }
}

int TPipeHandle::Release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void TPipeHandle::WriteBuffer(const void* buffer, size_t count) {
  const char* p = static_cast<const char*>(buffer);
  SigPipeGuard guard;
  while (count > 0) {
    const ssize_t n = ::write(fd_, p, count);
    if (n >= 0) {
      // A write may take only part of the block: if 65536 of 100000 bytes go in, the next round
      // offers the remaining 34464.
      p += n;
      count -= static_cast<size_t>(n);
      continue;
    }
    // Saved at once, since later calls may change errno.
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      WaitReady(fd_, POLLOUT, -1);
      continue;
    }
    // Must come before the throw: the guard's destructor runs during unwinding and checks this
    // mark.
    if (error == EPIPE) guard.Raised();
    RaisePipeError("Ошибка записи в канал", error);
  }
}

size_t TPipeHandle::Read(void* buffer, size_t count) {
  // Returns without waiting; this 0 does not mean the end of the data.
  if (count == 0) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, count);
    if (n >= 0) return static_cast<size_t>(n);
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      WaitReady(fd_, POLLIN, -1);
      continue;
    }
    RaisePipeError("Ошибка чтения из канала", error);
  }
}

void TPipeHandle::ReadBuffer(void* buffer, size_t count) {
  char* p = static_cast<char*>(buffer);
  while (count > 0) {
    const size_t n = Read(p, count);
    if (n == 0) RaiseEndOfData();
    p += n;
    count -= n;
  }
}

bool TPipeHandle::ReadBuffer(void* buffer, size_t count, uint32_t timeoutMs) {
  if (timeoutMs == INFINITE) {
    ReadBuffer(buffer, count);
    return true;
  }
  // One deadline covers the whole block, however many pieces it arrives in.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // A negative time-out would make poll wait without limit; 0 still picks up data that is
    // already there.
    if (!WaitReady(fd_, POLLIN, static_cast<int>(std::max<int64_t>(left.count(), 0)))) {
      // With no byte consumed the caller can simply try again. After 3 of 8 bytes the stream
      // stands inside a block, so it raises instead.
      if (done == 0) return false;
      throw EPipeError("Истекло время ожидания конца блока данных из канала", 0);
    }
    const size_t n = Read(p + done, count - done);
    if (n == 0) RaiseEndOfData();
    done += n;
  }
  return true;
}

// Zero does not tell an empty pipe from one whose writers have closed; Read does.
uint32_t TPipeHandle::BytesAvailable() const {
  int available = 0;
  if (::ioctl(fd_, FIONREAD, &available) != 0) {
    RaisePipeError("Ошибка чтения из канала", errno);
  }
  return static_cast<uint32_t>(available);
}

TPipe CreatePipe() {
  int fds[2];
  // The flag is set as the pipe is created, leaving no moment in which another thread could start
  // a child that inherits the ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) RaisePipeError("Не удалось создать канал", errno);
  return TPipe{TPipeHandle(fds[0]), TPipeHandle(fds[1])};
}

}  // namespace kr::plat
