#include "foundation/jobs/process_singleton.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/base/errors.h"
#include "foundation/text/md5.h"
#include "foundation/jobs/named_thread.h"
#include "foundation/base/utils.h"
#include "platform/pipe.h"
#include "platform/thread.h"

namespace kr {

namespace {

// What a later instance says, and what the first one answers.
constexpr char kActivateRequest[] = "activate";
constexpr std::size_t kRequestSize = sizeof kActivateRequest - 1;
constexpr char kActivateReply[] = "ok";
constexpr std::size_t kReplySize = sizeof kActivateReply - 1;

// How long either side waits for the other during one request.
constexpr int kRequestTimeoutMs = 2000;
// How long a later instance keeps trying to reach a first one that holds the lock but has not
// begun to listen yet.
constexpr int kConnectTimeoutMs = 3000;
constexpr std::uint32_t kConnectRetryMs = 20;

using Clock = std::chrono::steady_clock;

[[noreturn]] void RaiseSystemError(const std::string& what) {
  RaiseErrorFmt("%s: %s", {what, LastWin32ErrorText()});
}

class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Reset(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until fd is ready for events, or until wakeFd (when not -1) is readable, or the deadline.
// True only when fd is ready.
bool WaitFor(int fd, short events, int wakeFd, Clock::time_point deadline) {
  for (;;) {
    pollfd polls[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    const int r = ::poll(polls, wakeFd >= 0 ? 2 : 1, MillisecondsLeft(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (wakeFd >= 0 && polls[1].revents) return false;
    return polls[0].revents != 0;
  }
}

// Moves exactly count bytes through fd within the deadline; false otherwise.
bool Transfer(int fd, char* bytes, std::size_t count, bool sending, int wakeFd,
              Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < count) {
    if (!WaitFor(fd, sending ? POLLOUT : POLLIN, wakeFd, deadline)) return false;
    const ssize_t n = sending ? ::send(fd, bytes + done, count - done, MSG_NOSIGNAL)
                              : ::recv(fd, bytes + done, count - done, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);  // length checked by the caller
  return address;
}

// A folder of ours that nobody else may enter.
bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

// Accepts the requests of later instances, one at a time, each within a time limit.
class TProcessSingleton::TListener : public TNamedThread {
 public:
  TListener(TProcessSingleton* owner, int listenFd)
      : TNamedThread("ProcessSingleton"), FOwner(owner), FListen(listenFd), FWake(plat::CreatePipe()) {}

  ~TListener() override {
    Terminate();
    if (!Suspended()) {
      const char wake = 1;
      try {
        FWake.WriteEnd.WriteBuffer(&wake, 1);
      } catch (...) {
      }
      TThread::WaitFor(plat::INFINITE);
    }
  }

 protected:
  void Execute() override {
    TNamedThread::Execute();
    const int wakeFd = FWake.ReadEnd.Handle();
    while (!Terminated()) {
      pollfd polls[2] = {{FListen.Get(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
      const int r = ::poll(polls, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || polls[1].revents || Terminated()) return;
      TFd client(::accept4(FListen.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (client.Get() >= 0) Serve(client.Get(), wakeFd);
    }
  }

 private:
  void Serve(int client, int wakeFd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
      return;  // only the same user's instances may ask
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
    char request[kRequestSize];
    if (!Transfer(client, request, kRequestSize, false, wakeFd, deadline)) return;
    if (std::memcmp(request, kActivateRequest, kRequestSize) != 0) return;
    FOwner->RunOnActivate();
    char reply[kReplySize];
    std::memcpy(reply, kActivateReply, kReplySize);
    Transfer(client, reply, kReplySize, true, wakeFd, deadline);
  }

  TProcessSingleton* FOwner;
  TFd FListen;
  plat::TPipe FWake;
};

std::string TProcessSingleton::MarkerBaseName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string base = "ps";
  for (const char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '_' || b == '.') {
      base += c;
    } else {
      base += '%';
      base += kHex[b >> 4];
      base += kHex[b & 15];
    }
  }
  // Room for the folder and ".sock" within a socket's name: a long name goes by its digest.
  constexpr std::size_t kMaxBase = 48;
  if (base.size() > kMaxBase) {
    TMD5Digest digest;
    MD5OfString(name, digest);
    base = "ps~" + DigestToHex(digest);
  }
  return base;
}

std::string TProcessSingleton::MarkerFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime)) return runtime;
  const std::string folder = "/tmp/kr-" + std::to_string(::getuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) RaiseSystemError(folder);
  if (!IsPrivateFolder(folder)) {
    RaiseErrorFmt("Папка \"%s\" принадлежит другому пользователю или открыта для других", {folder});
  }
  return folder;
}

TProcessSingleton::TProcessSingleton(std::string name) : FName(std::move(name)) {
  if (FName.empty()) return;
  const std::string folder = MarkerFolder();
  const std::string base = folder + "/" + MarkerBaseName(FName);
  FLockPath = base + ".lock";
  FSocketPath = base + ".sock";
  if (FSocketPath.size() >= sizeof(sockaddr_un::sun_path)) {
    RaiseErrorFmt("Слишком длинное имя файла \"%s\"", {FSocketPath});
  }
  FLockFd = ::open(FLockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (FLockFd < 0) RaiseSystemError(FLockPath);
  try {
    TryTakeMarker();
  } catch (...) {
    ::close(FLockFd);  // TryTakeMarker keeps it open, also when it raises
    throw;
  }
}

TProcessSingleton::~TProcessSingleton() {
  if (FListener) {
    // Still under the lock, so nobody else has made these anew.
    FListener.reset();
    ::unlink(FSocketPath.c_str());
    ::unlink(FLockPath.c_str());
  }
  if (FLockFd >= 0) ::close(FLockFd);  // gives up the lock
}

bool TProcessSingleton::TryTakeMarker() {
  for (;;) {
    if (::flock(FLockFd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK || errno == EINTR) return false;
      RaiseSystemError(FLockPath);
    }
    // The lock counts only on the file that bears the name now: a holder that ended removed
    // its file, and a lock on that one would not keep out an instance that made a new one.
    struct stat held {}, named {};
    if (::fstat(FLockFd, &held) == 0 && ::stat(FLockPath.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      break;
    }
    const int fd = ::open(FLockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) RaiseSystemError(FLockPath);
    ::close(FLockFd);
    FLockFd = fd;
  }
  try {
    // A socket left by an instance that died goes; nobody else can hold the lock now.
    ::unlink(FSocketPath.c_str());
    TFd listen(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listen.Get() < 0) RaiseSystemError(FSocketPath);
    const sockaddr_un address = SocketAddress(FSocketPath);
    if (::bind(listen.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen.Get(), 8) != 0) {
      RaiseSystemError(FSocketPath);
    }
    FListener = std::make_unique<TListener>(this, listen.Release());
    FListener->Start();
  } catch (...) {
    FListener.reset();
    ::flock(FLockFd, LOCK_UN);
    throw;
  }
  return true;
}

bool TProcessSingleton::ActivateOther() {
  if (FName.empty() || FListener) return false;
  const Clock::time_point connectDeadline =
      Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  for (;;) {
    TFd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (peer.Get() < 0) RaiseSystemError(FSocketPath);
    const sockaddr_un address = SocketAddress(FSocketPath);
    if (::connect(peer.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
      char request[kRequestSize];
      std::memcpy(request, kActivateRequest, kRequestSize);
      char reply[kReplySize];
      // The other instance is found whether or not it answers in time.
      if (Transfer(peer.Get(), request, kRequestSize, true, -1, deadline)) {
        Transfer(peer.Get(), reply, kReplySize, false, -1, deadline);
      }
      return true;
    }
    // No one listens: the holder of the lock is starting, or it has ended.
    if (TryTakeMarker()) return false;
    if (Clock::now() >= connectDeadline) return true;  // found, but it does not listen
    plat::Sleep(kConnectRetryMs);
  }
}

void TProcessSingleton::SetOnActivate(std::function<void()> handler) {
  std::lock_guard<std::mutex> guard(FHandlerLock);
  FOnActivate = std::move(handler);
}

void TProcessSingleton::RunOnActivate() {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> guard(FHandlerLock);
    handler = FOnActivate;
  }
  if (!handler) return;
  try {
    handler();
  } catch (...) {
    // A failed activation must not end the listening: the next request may succeed.
  }
}

}  // namespace kr
