/*
 * Gives IPv4 TCP sockets, name lookup and a wake-up descriptor on Linux, while reporting errors as
 * Winsock codes. A failing system call leaves its reason in errno, which is translated at once and
 * kept in a per-thread last error; success leaves that value as it was, so it means something only
 * right after a failure that sets it. Addresses travel as 32-bit values in network byte order,
 * ports in host order. Sends, receives and accepts restart when a signal interrupts them, whereas
 * the waits return early as if the time had run out. Descriptors handed out belong to the caller
 * until closed.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kr::plat {

namespace {

// One value per thread, so a failure in one thread cannot overwrite the code another is about to
// read.
thread_local int tLastError = 0;

// Records errno's Winsock code as the last error; always false, for `return Fail();`.
bool Fail() {
  tLastError = WinsockCodeOfErrno(errno);
  return false;
}

// The address must already be in network order and is stored untouched; only the port is swapped.
// Port 80 (0x0050) is thus laid out as the bytes 00 50.
sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(port);
  result.sin_addr.s_addr = address;
  return result;
}

}  // namespace

// Several errno values share one Winsock code (EBADF and ENOTSOCK, for instance), so the mapping
// cannot be reversed. A value without a case of its own gives WSABASEERR, which keeps it distinct
// from the 0 of success.
int WinsockCodeOfErrno(int errnoValue) {
  switch (errnoValue) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // On Linux EWOULDBLOCK is the same number as EAGAIN; a separate case for it would be a
    // duplicate label and not compile.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN:
    case EPIPE: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    default: return WSABASEERR;
  }
}

// getaddrinfo reports through its own result codes, and errno counts only with EAI_SYSTEM. The
// caller therefore has to pass the errno seen right after the lookup, before another call can
// change it.
int WinsockCodeOfLookup(int gaiError, int errnoValue) {
  switch (gaiError) {
    case 0: return 0;
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_SYSTEM: return WinsockCodeOfErrno(errnoValue);
    default: return WSANO_DATA;
  }
}

int SocketLastError() { return tLastError; }
void SetSocketLastError(int code) { tLastError = code; }

std::uint32_t LoopbackAddress() { return htonl(INADDR_LOOPBACK); }
std::uint32_t AnyAddress() { return htonl(INADDR_ANY); }

TSocket SocketCreate() {
  // Setting close-on-exec in the same call leaves no moment in which another thread's fork and
  // exec could inherit the descriptor.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    Fail();
    return INVALID_SOCKET;
  }
  return fd;
}

bool SocketClose(TSocket socket) {
  // A close interrupted by a signal has released the descriptor all the same on Linux: retrying
  // could close a descriptor another thread just got.
  if (::close(socket) == 0 || errno == EINTR) return true;
  return Fail();
}

// Ends both directions but keeps the descriptor, so SocketClose is still needed afterwards. A
// thread blocked in a receive on this socket wakes up and sees the end of the stream.
bool SocketShutdown(TSocket socket) {
  return ::shutdown(socket, SHUT_RDWR) == 0 || Fail();
}

bool SocketConnect(TSocket socket, std::uint32_t address, std::uint16_t port) {
  const sockaddr_in peer = MakeAddress(address, port);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return true;
  if (errno != EINTR) return Fail();
  // An interrupted connect goes on in the background: wait for its outcome.
  pollfd entry{socket, POLLOUT, 0};
  while (::poll(&entry, 1, -1) < 0) {
    if (errno != EINTR) return Fail();
  }
  // Poll tells only that the attempt has ended, not how. SO_ERROR holds the outcome, and it is put
  // into errno because Fail translates from there.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Fail();
  if (error == 0) return true;
  errno = error;
  return Fail();
}

// May take fewer bytes than offered; the result is the count accepted, or -1. MSG_NOSIGNAL turns a
// write to a closed connection into EPIPE, reported as WSAESHUTDOWN, where SIGPIPE would by
// default end the process.
long SocketSend(TSocket socket, const void* data, std::size_t size, bool noWait) {
  const int flags = MSG_NOSIGNAL | (noWait ? MSG_DONTWAIT : 0);
  for (;;) {
    const ssize_t sent = ::send(socket, data, size, flags);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno != EINTR) {
      Fail();
      return -1;
    }
  }
}

// Gathers the pieces into one system call without joining them in memory. Pieces beyond
// kMaxSendPieces are left out, and even those passed may go out in part, so the caller must
// compare the returned byte count with its total and send the rest.
long SocketSendPieces(TSocket socket, const TSendPiece* pieces, std::size_t count, bool noWait) {
  iovec vectors[kMaxSendPieces];
  const std::size_t used = count < kMaxSendPieces ? count : kMaxSendPieces;
  for (std::size_t i = 0; i < used; ++i) {
    vectors[i].iov_base = const_cast<void*>(pieces[i].Data);
    vectors[i].iov_len = pieces[i].Size;
  }
  msghdr message{};
  message.msg_iov = vectors;
  message.msg_iovlen = used;
  const int flags = MSG_NOSIGNAL | (noWait ? MSG_DONTWAIT : 0);
  for (;;) {
    const ssize_t sent = ::sendmsg(socket, &message, flags);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno != EINTR) {
      Fail();
      return -1;
    }
  }
}

// For a non-zero size, 0 means the peer has ended its stream; -1 is a failure, including
// WSAEWOULDBLOCK when noWait finds nothing to read.
long SocketRecv(TSocket socket, void* buffer, std::size_t size, bool noWait) {
  const int flags = noWait ? MSG_DONTWAIT : 0;
  for (;;) {
    const ssize_t received = ::recv(socket, buffer, size, flags);
    if (received >= 0) return static_cast<long>(received);
    if (errno != EINTR) {
      Fail();
      return -1;
    }
  }
}

// On false, part of the data may already have been sent, and how much is not reported, so the
// stream cannot be resumed from here. A size of 0 succeeds without touching the socket.
bool SocketSendAll(TSocket socket, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const long sent = SocketSend(socket, bytes, size);
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool SocketRecvAll(TSocket socket, void* buffer, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    const long got = SocketRecv(socket, bytes, size);
    // An end of stream before the full size also counts as failure, but sets no last error; the
    // bytes received so far stay in the buffer.
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

namespace {

// Returns 1 when the socket is ready, 0 on timeout and -1 on failure.
int WaitForSocketEvent(TSocket socket, short events, std::uint32_t ms) {
  // Poll skips negative descriptors, so without this check a bad socket would look like a timeout,
  // or wait forever.
  if (socket < 0) {
    tLastError = WSAENOTSOCK;
    return -1;
  }
  pollfd entry{socket, events, 0};
  // Poll takes a signed int, so anything above 0x7FFFFFFF becomes an endless wait: 0xFFFFFFFF
  // gives -1, while 5000 stays 5000.
  const int timeout = ms > 0x7FFFFFFFu ? -1 : static_cast<int>(ms);
  const int result = ::poll(&entry, 1, timeout);
  if (result < 0) {
    // A signal ends the wait early with the timeout's result, so a caller that needs the full time
    // must check the clock itself.
    if (errno == EINTR) return 0;
    Fail();
    return -1;
  }
  if (result == 0) return 0;
  if (entry.revents & POLLNVAL) {
    tLastError = WSAENOTSOCK;
    return -1;
  }
  // Data (or room), the end of the stream and a pending error all wake the waiter: the next
  // receive or send tells which.
  return 1;
}

}  // namespace

int SocketWaitReadable(TSocket socket, std::uint32_t ms) {
  return WaitForSocketEvent(socket, POLLIN, ms);
}

int SocketWaitWritable(TSocket socket, std::uint32_t ms) {
  return WaitForSocketEvent(socket, POLLOUT, ms);
}

// The eventfd holds a counter that signals add to and a wait takes back to zero. Being
// non-blocking, a read that finds the counter already emptied by another waiter returns at once.
int SocketWakeCreate() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void SocketWakeClose(int wake) {
  if (wake >= 0) ::close(wake);
}

bool SocketWakeSignal(int wake) {
  const std::uint64_t one = 1;
  return ::write(wake, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

// Like the plain readable wait, with 2 as an additional result for a wake signal. A negative wake
// is allowed and leaves only the socket to be watched.
int SocketWaitReadableOrWake(TSocket socket, int wake, std::uint32_t ms) {
  if (socket < 0) {
    tLastError = WSAENOTSOCK;
    return -1;
  }
  pollfd entries[2] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
  const int timeout = ms > 0x7FFFFFFFu ? -1 : static_cast<int>(ms);
  const int result = ::poll(entries, wake >= 0 ? 2 : 1, timeout);
  if (result < 0) {
    if (errno == EINTR) return 0;
    Fail();
    return -1;
  }
  if (result == 0) return 0;
  if (entries[0].revents & POLLNVAL) {
    tLastError = WSAENOTSOCK;
    return -1;
  }
  // The socket goes first: if both are ready the result is 1 and the signal stays pending, so the
  // next wait can still report it.
  if (entries[0].revents != 0) return 1;
  // Reading resets the counter, so three signals sent before this point yield a single 2. Left
  // unread, the counter would end each later wait immediately.
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t taken = ::read(wake, &count, sizeof count);
  return 2;
}

// Looks without waiting and consumes no data, so true does not mean the receive buffer is empty:
// bytes sent before the peer closed may still be there to read.
bool SocketPeerClosed(TSocket socket) {
  if (socket < 0) return false;
  pollfd entry{socket, POLLRDHUP, 0};
  if (::poll(&entry, 1, 0) <= 0) return false;
  return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Governs what a later close does: with on and 0 seconds, unsent data is dropped and the
// connection is reset.
bool SocketSetLinger(TSocket socket, bool on, int seconds) {
  linger value{on ? 1 : 0, seconds};
  return ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0 || Fail();
}

bool SocketSetNoDelay(TSocket socket, bool on) {
  const int value = on ? 1 : 0;
  return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0 || Fail();
}

// Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. Zero means no
// limit. A receive that runs out of time fails with EAGAIN, seen by the caller as WSAEWOULDBLOCK.
bool SocketSetReceiveTimeout(TSocket socket, std::uint32_t ms) {
  timeval value{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  return ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0 || Fail();
}

// Blocks while the resolver works and takes the first IPv4 result; address is written only on
// success.
bool LookupHostAddress(std::string_view host, std::uint32_t& address) {
  const std::string name(host);
  // A 0 byte inside the name would cut it short at c_str(), and a different host would be looked
  // up.
  if (name.empty() || name.find('\0') != std::string::npos) {
    tLastError = WSAHOST_NOT_FOUND;
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (result != 0) {
    tLastError = WinsockCodeOfLookup(result, errno);
    return false;
  }
  bool ok = false;
  for (const addrinfo* item = found; item; item = item->ai_next) {
    if (item->ai_family == AF_INET && item->ai_addr) {
      address = reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr.s_addr;
      ok = true;
      break;
    }
  }
  ::freeaddrinfo(found);
  if (!ok) tLastError = WSANO_DATA;
  return ok;
}

// Accepts just the four-part decimal form and never asks a resolver. A refusal leaves both address
// and the last error unchanged.
bool ParseDottedAddress(std::string_view host, std::uint32_t& address) {
  const std::string text(host);
  in_addr parsed{};
  if (text.find('\0') != std::string::npos || ::inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
    return false;
  }
  address = parsed.s_addr;
  return true;
}

// NI_NAMEREQD makes a missing name an error; otherwise the dotted number would come back as if it
// were a name. Failure gives an empty string.
std::string ReverseLookupAddress(std::uint32_t address) {
  const sockaddr_in peer = MakeAddress(address, 0);
  char name[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, name, sizeof name,
                    nullptr, 0, NI_NAMEREQD) != 0) {
    return {};
  }
  return name;
}

std::string DottedAddressText(std::uint32_t address) {
  in_addr value{};
  value.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

// With port 0 the system picks a free port, which SocketLocalPort can then tell.
TSocket SocketListen(std::uint32_t address, std::uint16_t port, int backlog) {
  const TSocket fd = SocketCreate();
  if (fd == INVALID_SOCKET) return INVALID_SOCKET;
  const int reuse = 1;
  const sockaddr_in local = MakeAddress(address, port);
  // The order matters: SO_REUSEADDR has to be set before bind, or connections lingering from an
  // earlier run could keep the port refused.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(fd, backlog) != 0) {
    // Recorded before the close, which could overwrite errno.
    Fail();
    ::close(fd);
    return INVALID_SOCKET;
  }
  return fd;
}

std::uint16_t SocketLocalPort(TSocket socket) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    Fail();
    return 0;
  }
  return ntohs(local.sin_port);
}

// Either output pointer may be null when the caller has no use for it. The new descriptor is the
// caller's to close, independently of the listener, and does not inherit close-on-exec from it,
// hence the flag here.
TSocket SocketAccept(TSocket listener, std::uint32_t* peerAddress, std::uint16_t* peerPort) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  for (;;) {
    const int fd =
        ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd >= 0) {
      if (peerAddress) *peerAddress = peer.sin_addr.s_addr;
      if (peerPort) *peerPort = ntohs(peer.sin_port);
      return fd;
    }
    if (errno != EINTR) {
      Fail();
      return INVALID_SOCKET;
    }
  }
}

}  // namespace kr::plat
