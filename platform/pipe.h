// Anonymous pipes: a read end and a write end, each an owned descriptor.
//
// Both ends are close-on-exec, so no child process gets them by accident; an end that a child
// must have is named in TProcessStartup (process.h), which hands it to that child alone. Writing
// to a pipe whose reader has gone raises EPipeError (errno EPIPE); the process is not killed by
// SIGPIPE.
#pragma once

#include "platform/exception.h"
#include "platform/sync.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kr::plat {

// A failed pipe operation. ErrorCode is the errno value, or 0 for the end of the data or a
// time-out in the middle of a block.
class EPipeError : public Exception {
 public:
  EPipeError(std::string message, int errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  ~EPipeError() override;

  int ErrorCode = 0;
};

// One end of a pipe (or any descriptor of a stream taken over). Closed when destroyed; movable,
// not copyable. One reader and one writer may use the two ends from different threads.
class TPipeHandle {
 public:
  TPipeHandle() noexcept = default;
  // Takes over the descriptor.
  explicit TPipeHandle(int fd) noexcept : fd_(fd) {}
  ~TPipeHandle();
  TPipeHandle(TPipeHandle&& other) noexcept;
  TPipeHandle& operator=(TPipeHandle&& other) noexcept;
  TPipeHandle(const TPipeHandle&) = delete;
  TPipeHandle& operator=(const TPipeHandle&) = delete;

  bool IsOpen() const noexcept { return fd_ >= 0; }
  // The descriptor; -1 when closed.
  int Handle() const noexcept { return fd_; }
  void Close() noexcept;
  // Gives up the descriptor without closing it.
  int Release() noexcept;

  // Writes all `count` bytes, waiting as long as the pipe is full.
  void WriteBuffer(const void* buffer, size_t count);

  // Waits until data or the end of the data is there; returns the number of bytes read, at most
  // `count`, or 0 at the end of the data (every write end closed).
  size_t Read(void* buffer, size_t count);
  // Reads exactly `count` bytes; the end of the data before that raises EPipeError.
  void ReadBuffer(void* buffer, size_t count);
  // As ReadBuffer, within `timeoutMs` (INFINITE: no limit). Returns false, having read nothing,
  // when no byte came in time; a time-out after part of the block came raises EPipeError.
  bool ReadBuffer(void* buffer, size_t count, uint32_t timeoutMs);

  // The number of bytes that can be read now without waiting.
  uint32_t BytesAvailable() const;

 private:
  int fd_ = -1;
};

struct TPipe {
  TPipeHandle ReadEnd;
  TPipeHandle WriteEnd;
};

// A new anonymous pipe; raises EPipeError when the system refuses one.
TPipe CreatePipe();

}  // namespace kr::plat
