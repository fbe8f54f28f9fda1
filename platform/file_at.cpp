/*
 * Loops pread and pwrite until the asked count is moved, since one system call may move less or be
 * interrupted. Both routines check the open state and access first, then the arguments, and raise
 * their errors through one helper. The write also asks the armed test faults for a decision, and
 * lets them save the old bytes before it changes the file.
 */
#include "platform/file_at.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/file_faults.h"

namespace kr::plat {

namespace {

// Takes the error by value, so the caller's errno survives the string building here.
[[noreturn]] void FailFileAt(const TFile& file, const char* action, int error) {
  if (!file.IsOpen())
    throw EInOutError(std::string("Cannot ") + action + " a file that is not open.", EBADF);
  throw EInOutError(std::string("Cannot ") + action + " file \"" + file.FileName() + "\". " +
                        FileErrorText(error),
                    error);
}

}  // namespace

int64_t FileReadAt(TFile& file, int64_t offset, void* buffer, int64_t count) {
  if (!file.IsOpen() || !file.CanRead()) FailFileAt(file, "read", EBADF);
  if (count < 0 || offset < 0) FailFileAt(file, "read", EINVAL);
  char* p = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
    const ssize_t n = ::pread(file.Handle(), p + done, chunk, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailFileAt(file, "read", errno);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

void FileWriteAt(TFile& file, int64_t offset, const void* buffer, int64_t count,
                 int64_t* written) {
  // Set before any check, so the count is right even when the call raises at once.
  if (written) *written = 0;
  if (!file.IsOpen() || !file.CanWrite()) FailFileAt(file, "write", EBADF);
  if (count < 0 || offset < 0) FailFileAt(file, "write", EINVAL);
  const char* p = static_cast<const char*>(buffer);
  int64_t end = count;
  int injected = 0;
  if (file_faults::Armed()) [[unlikely]] {
    const file_faults::TDecision fault =
        file_faults::OnCall(TFileCallKind::kWrite, file.FileName());
    if (fault.Error != 0 && !fault.Short) FailFileAt(file, "write", fault.Error);
    if (fault.Short) {
      // With count 7, three bytes are written, written ends as 3, and the injected error is raised
      // after the loop.
      end = count / 2;
      injected = fault.Error;
    }
    file_faults::NoteWrite(file.Handle(), offset, end);
  }
  int64_t done = 0;
  while (done < end) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(end - done, 1 << 30));
    const ssize_t n = ::pwrite(file.Handle(), p + done, chunk, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailFileAt(file, "write", errno);
    }
    // Without this, a call that writes nothing and reports no error would repeat forever.
    if (n == 0) FailFileAt(file, "write", ENOSPC);
    done += n;
    if (written) *written = done;
  }
  if (injected != 0) FailFileAt(file, "write", injected);
}

}  // namespace kr::plat
