#include "platform/process.h"

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

extern char** environ;

namespace kr::plat {

EProcessError::~EProcessError() = default;

namespace {

using Clock = std::chrono::steady_clock;

std::string QuotedPath(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

[[noreturn]] void RaiseStartError(const std::string& program, int error) {
  throw EProcessError("Не удалось запустить " + QuotedPath(program) + ": " + FileErrorText(error),
                      error);
}

bool HasFolder(std::string_view name) {
  return name.find_first_of("/\\") != std::string_view::npos || HasDriveLetter(name);
}

bool IsExecutableFile(const std::string& systemPath) {
  struct stat st;
  return ::stat(systemPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(systemPath.c_str(), X_OK) == 0;
}

// The system name of a program: a bare name is looked up in PATH, anything else is a path.
std::string ProgramPath(const std::string& program) {
  if (program.empty()) RaiseStartError(program, ENOENT);
  if (HasFolder(program)) return ToSystemPath(program);
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  const std::string name = AnsiToUtf8(program);
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string_view::npos) end = dirs.size();
    std::string dir(dirs.substr(pos, end - pos));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    pos = end + 1;
  }
  RaiseStartError(program, ENOENT);
}

bool IsOpenDescriptor(int fd) {
  return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

// Closes descriptors made for one start when it is over.
struct TempDescriptors {
  std::vector<int> fds;
  ~TempDescriptors() {
    for (int fd : fds) ::close(fd);
  }
};

// The owned spawn attributes and file actions.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

int PidfdSendSignal(int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

std::mutex& OpenerLock() {
  static std::mutex lock;
  return lock;
}

std::string& DocumentOpener() {
  static std::string opener = "xdg-open";
  return opener;
}

}  // namespace

// --- TProcess -----------------------------------------------------------------------------

struct TProcess::TState {
  pid_t Pid = -1;
  // A descriptor of the process (pidfd): poll tells when it ends, and signals sent through it
  // can never reach another process that got the number after a reap. -1 when the kernel has
  // none; waits then look every few milliseconds.
  int PidFd = -1;
  std::mutex Lock;  // guards Reaped and Code: a wait and a Terminate may run on two threads
  bool Reaped = false;
  int Code = 0;

  // Reaps the child when it has ended; true when it has.
  bool TryReap() {
    std::lock_guard<std::mutex> guard(Lock);
    if (Reaped) return true;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(Pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    Reaped = true;
    if (r < 0) {
      Code = -1;  // reaped elsewhere (SIGCHLD ignored)
    } else if (WIFEXITED(status)) {
      Code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      Code = 128 + WTERMSIG(status);
    } else {
      Code = -1;
    }
    return true;
  }

  void Signal(int signal) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Reaped) return;
    int r = PidFd >= 0 ? PidfdSendSignal(PidFd, signal) : -1;
    if (PidFd < 0 || (r < 0 && errno == ENOSYS)) r = ::kill(Pid, signal);
    if (r < 0 && errno != ESRCH) {
      throw EProcessError("Не удалось завершить процесс " + std::to_string(Pid) + ": " +
                              FileErrorText(errno),
                          errno);
    }
  }
};

TProcess::TProcess() noexcept = default;

TProcess::TProcess(TProcess&& other) noexcept = default;

TProcess& TProcess::operator=(TProcess&& other) noexcept {
  if (this != &other) {
    TProcess old(std::move(*this));  // hands a running child to the background reaper
    State_ = std::move(other.State_);
  }
  return *this;
}

TProcess::~TProcess() {
  if (!State_) return;
  if (State_->TryReap()) {
    if (State_->PidFd >= 0) ::close(State_->PidFd);
    return;
  }
  // Still running: a thread of its own waits for the end so that no zombie stays.
  const pid_t pid = State_->Pid;
  const int pidfd = State_->PidFd;
  try {
    std::thread([pid, pidfd] {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (pidfd >= 0) ::close(pidfd);
    }).detach();
  } catch (...) {
    if (pidfd >= 0) ::close(pidfd);  // no thread to spare: the zombie stays until we exit
  }
}

pid_t TProcess::ProcessId() const noexcept {
  return State_ ? State_->Pid : -1;
}

TWaitResult TProcess::WaitFor(uint32_t timeoutMs) {
  if (!State_) throw EProcessError("Процесс не запущен", 0);
  TState& s = *State_;
  const bool forever = timeoutMs == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::chrono::milliseconds step(1);
  for (;;) {
    if (s.TryReap()) return wrSignaled;
    int left = -1;
    if (!forever) {
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (rest.count() <= 0) return wrTimeout;
      left = static_cast<int>(rest.count());
    }
    if (s.PidFd >= 0) {
      pollfd p{s.PidFd, POLLIN, 0};
      const int r = ::poll(&p, 1, left);
      if (r > 0 && s.TryReap()) return wrSignaled;
      if (r == 0) continue;  // the deadline is checked above
      if (r < 0 && errno == EINTR) continue;
      // An error, or readable but not yet reapable: fall back to a short sleep.
    }
    const auto pause = forever ? step : std::min(step, std::chrono::milliseconds(left));
    std::this_thread::sleep_for(pause);
    step = std::min(step * 2, std::chrono::milliseconds(50));
  }
}

int TProcess::ExitCode() const {
  if (!State_) throw EProcessError("Процесс не запущен", 0);
  if (!State_->TryReap()) throw EProcessError("Процесс еще выполняется", 0);
  std::lock_guard<std::mutex> guard(State_->Lock);
  return State_->Code;
}

void TProcess::Terminate(uint32_t graceMs) {
  if (!State_ || State_->TryReap()) return;
  if (graceMs > 0) {
    State_->Signal(SIGTERM);
    if (WaitFor(graceMs) == wrSignaled) return;
  }
  State_->Signal(SIGKILL);
  WaitFor(INFINITE);
}

// --- Starting -----------------------------------------------------------------------------

TProcess CreateProcess(const std::string& program, const std::vector<std::string>& args,
                       const TProcessStartup& startup) {
  const std::string path = ProgramPath(program);

  std::vector<std::string> argText;
  argText.reserve(args.size() + 1);
  argText.push_back(path);
  for (const std::string& arg : args) argText.push_back(AnsiToUtf8(arg));
  std::vector<char*> argv;
  for (std::string& arg : argText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  TempDescriptors temps;
  // Standard descriptors: a source below 3 is first copied higher, so that making one standard
  // descriptor never overwrites the source of another.
  const int targets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  const int sources[3] = {startup.StdInput, startup.StdOutput, startup.StdError};
  for (int i = 0; i < 3; ++i) {
    int source = sources[i];
    if (source < 0) continue;
    if (!IsOpenDescriptor(source)) RaiseStartError(program, EBADF);
    if (source < 3 && source != targets[i]) {
      source = ::fcntl(source, F_DUPFD_CLOEXEC, 3);
      if (source < 0) RaiseStartError(program, errno);
      temps.fds.push_back(source);
    }
    posix_spawn_file_actions_adddup2(&setup.actions, source, targets[i]);
  }
  // A descriptor duplicated onto itself loses its close-on-exec flag in the child only.
  for (int fd : startup.InheritedHandles) {
    if (fd < 3) RaiseStartError(program, EINVAL);
    if (!IsOpenDescriptor(fd)) RaiseStartError(program, EBADF);
    posix_spawn_file_actions_adddup2(&setup.actions, fd, fd);
  }
  if (!startup.CurrentDirectory.empty()) {
    const std::string dir = ToSystemPath(startup.CurrentDirectory);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      throw EProcessError("Не удалось запустить " + QuotedPath(program) + ": папка " +
                              QuotedPath(startup.CurrentDirectory) + " не найдена",
                          ENOENT);
    }
    posix_spawn_file_actions_addchdir_np(&setup.actions, dir.c_str());
  }
  // The child starts with no signal blocked and SIGPIPE at its default, whatever this thread
  // has blocked for its own pipe writes.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int error =
      ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (error != 0) RaiseStartError(program, error);

  TProcess process;
  process.State_ = std::make_unique<TProcess::TState>();
  process.State_->Pid = pid;
  process.State_->PidFd = PidfdOpen(pid);
  return process;
}

std::vector<std::string> CommandLineToArgs(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false;
  bool inQuotes = false;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '\\') {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        current.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          current += '"';
          ++i;
        }
      } else {
        current.append(backslashes, '\\');
      }
      inArg = true;
    } else if (c == '"') {
      if (inQuotes && i + 1 < line.size() && line[i + 1] == '"') {
        current += '"';
        i += 2;
      } else {
        inQuotes = !inQuotes;
        ++i;
      }
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (inArg) args.push_back(std::move(current));
      current.clear();
      inArg = false;
      ++i;
    } else {
      current += c;
      inArg = true;
      ++i;
    }
  }
  if (inArg) args.push_back(std::move(current));
  return args;
}

std::string QuoteCommandLineArg(std::string_view text) {
  std::string result = "\"";
  std::size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    result.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    result += c;
  }
  result.append(backslashes * 2, '\\');
  return result + "\"";
}

TProcess ShellExecute(const std::string& file, const std::string& parameters,
                      const std::string& directory) {
  TProcessStartup startup;
  startup.CurrentDirectory = directory;
  const std::string systemPath = ToSystemPath(file);
  struct stat st;
  if (!file.empty() && ::stat(systemPath.c_str(), &st) == 0) {
    const std::string name = FromSystemPath(systemPath);
    if (IsExecutableFile(systemPath)) {
      return CreateProcess(name, CommandLineToArgs(parameters), startup);
    }
    std::string opener;
    {
      std::lock_guard<std::mutex> guard(OpenerLock());
      opener = DocumentOpener();
    }
    return CreateProcess(opener, {name}, startup);
  }
  if (!file.empty() && !HasFolder(file)) {
    return CreateProcess(file, CommandLineToArgs(parameters), startup);
  }
  RaiseStartError(file, ENOENT);
}

void SetDocumentOpener(std::string program) {
  std::lock_guard<std::mutex> guard(OpenerLock());
  DocumentOpener() = std::move(program);
}

std::string GetDocumentOpener() {
  std::lock_guard<std::mutex> guard(OpenerLock());
  return DocumentOpener();
}

void KeepFreedHeapBlocks() {
  // Blocks below the threshold come from the heap (a cell block is at most 8 MB); the heap gives
  // memory back only when more than the trim threshold lies free at its top. Setting both also
  // stops the allocator's own adjustment of them.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeHeapBytes));
}

}  // namespace kr::plat
