// Child processes: start a program, wait for it with a time-out, read its exit code, end it.
//
// A child gets this process's environment and, unless told otherwise, its standard input,
// output and error. Every other descriptor stays behind (all descriptors of the engine are
// close-on-exec) except those named in TProcessStartup::InheritedHandles, which the child gets
// under the same numbers. Program and folder names are engine paths (1251); arguments are
// engine text and reach the child in UTF-8.
//
// A child is reaped when a wait sees it end; one still running when its TProcess is destroyed
// keeps running and is reaped in the background when it ends, so no zombie is left behind.
#pragma once

#include "platform/exception.h"
#include "platform/sync.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kr::plat {

// A process that could not be started or waited for. ErrorCode is the errno value, or 0 for a
// misuse (the exit code of a process that still runs).
class EProcessError : public Exception {
 public:
  EProcessError(std::string message, int errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  ~EProcessError() override;

  int ErrorCode = 0;
};

struct TProcessStartup {
  // The child's current folder; empty: this process's.
  std::string CurrentDirectory;
  // Descriptors that become the child's standard input, output and error; -1: this process's.
  int StdInput = -1;
  int StdOutput = -1;
  int StdError = -1;
  // Further descriptors (3 and above) the child keeps under the same numbers.
  std::vector<int> InheritedHandles;
};

class TProcess {
 public:
  TProcess() noexcept;
  ~TProcess();
  TProcess(TProcess&& other) noexcept;
  TProcess& operator=(TProcess&& other) noexcept;
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  // False for a default-made or moved-from object.
  bool IsStarted() const noexcept { return State_ != nullptr; }
  pid_t ProcessId() const noexcept;

  // Waits until the child ends or `timeoutMs` passes (0: only looks; INFINITE: no limit).
  // Gives wrSignaled when it has ended, wrTimeout otherwise.
  TWaitResult WaitFor(uint32_t timeoutMs);
  // The exit status; 128 + the signal number for a child ended by a signal, -1 when the child
  // was reaped by someone else (SIGCHLD ignored). A child that still runs raises EProcessError.
  int ExitCode() const;
  // Ends the child: at once with SIGKILL when graceMs is 0, as TerminateProcess does; else asks
  // with SIGTERM and kills it when it has not ended after graceMs. Returns when it has ended.
  // Nothing happens when it has ended already.
  void Terminate(uint32_t graceMs = 0);

 private:
  struct TState;
  friend TProcess CreateProcess(const std::string&, const std::vector<std::string>&,
                                const TProcessStartup&);
  std::unique_ptr<TState> State_;
};

// Starts `program` with `args` (not counting the program itself, which the child gets as its
// first argument). A program name without a folder is looked up in PATH; any other is an engine
// path. Raises EProcessError when the child cannot be started (a missing program, folder or
// descriptor included).
TProcess CreateProcess(const std::string& program, const std::vector<std::string>& args,
                       const TProcessStartup& startup = {});

// Splits a command line into arguments as Windows programs do: blanks separate, double quotes
// group (a doubled quote inside quotes is a quote), and backslashes are literal except before
// a quote, where each pair gives one backslash and an odd one makes the quote literal.
std::vector<std::string> CommandLineToArgs(std::string_view commandLine);
// The text as one argument of a command line that CommandLineToArgs splits back into the text
// whole: in double quotes, a quote inside escaped with a backslash, and backslashes before a
// quote (or before the closing one) doubled.
std::string QuoteCommandLineArg(std::string_view text);

// Starts a file the way the desktop does: an executable file is run with `parameters` (a
// command line); any other existing file is opened with the program associated with its kind
// through the document opener, which gets the file's system name as its one argument. A name
// without a folder that is no file of the base folder is looked up in PATH. `directory` is the
// child's current folder (empty: this process's). Raises EProcessError when nothing can be
// started.
TProcess ShellExecute(const std::string& file, const std::string& parameters,
                      const std::string& directory);

// The program that opens documents for ShellExecute ("xdg-open" unless set).
void SetDocumentOpener(std::string program);
// The program set by SetDocumentOpener.
std::string GetDocumentOpener();

// Makes the heap keep freed blocks up to the largest cell block for reuse instead of giving them
// back to the system at once: a block of a megabyte taken anew for every message costs a page
// fault per 4 KB, which made a transport call carrying a large cell many times slower than the
// socket under it. Up to kKeptFreeHeapBytes of free memory stay with each heap arena. The
// engine's programs call it once at start.
inline constexpr std::size_t kKeptFreeHeapBytes = std::size_t{32} << 20;
void KeepFreedHeapBlocks();

}  // namespace kr::plat
