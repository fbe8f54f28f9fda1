// TEMPORARY stand-ins, removed at merge
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/base/errors.h"
#include "platform/socket.h"
#include "runtime/sock_transport.h"

namespace kr::plat {

// In network byte order, because SocketConnect and SocketListen store the address unconverted.
// Ports are passed in host order and converted there.
std::uint32_t LoopbackAddress() { return htonl(INADDR_LOOPBACK); }
TSocket SocketCreate() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
bool SocketClose(TSocket socket) { return ::close(socket) == 0; }
bool SocketShutdown(TSocket socket) { return ::shutdown(socket, SHUT_RDWR) == 0; }
bool SocketConnect(TSocket socket, std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = htons(port);
  return ::connect(socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}
// May send less than asked, so SendBlock loops. MSG_NOSIGNAL turns a write to a closed connection
// into an error return instead of a SIGPIPE that would end the process.
long SocketSend(TSocket socket, const void* data, std::size_t size) {
  long r;
  do r = ::send(socket, data, size, MSG_NOSIGNAL);
  while (r < 0 && errno == EINTR);
  return r;
}
// 0 means the other side closed the connection, a negative result an error; an interrupted call is
// repeated.
long SocketRecv(TSocket socket, void* buffer, std::size_t size) {
  long r;
  do r = ::recv(socket, buffer, size, 0);
  while (r < 0 && errno == EINTR);
  return r;
}
// 1: something to read, 0: timeout or an interrupting signal, -1: failure. Poll also reports a
// hang-up or socket error as an event, so 1 can mean that the next recv tells the end.
int SocketWaitReadable(TSocket socket, std::uint32_t ms) {
  pollfd p{socket, POLLIN, 0};
  const int r = ::poll(&p, 1, static_cast<int>(ms));
  return r < 0 ? (errno == EINTR ? 0 : -1) : r > 0 ? 1 : 0;
}
bool SocketSetNoDelay(TSocket socket, bool on) {
  int v = on;
  return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0;
}
// With port 0 the system picks a free port, which SocketLocalPort then tells. SO_REUSEADDR lets a
// restarted listener bind while old connections linger in TIME_WAIT.
TSocket SocketListen(std::uint32_t address, std::uint16_t port, int backlog) {
  TSocket s = SocketCreate();
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = htons(port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0) {
    ::close(s);
    return INVALID_SOCKET;
  }
  return s;
}
std::uint16_t SocketLocalPort(TSocket socket) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
  return ntohs(a.sin_port);
}
TSocket SocketAccept(TSocket listener, std::uint32_t*, std::uint16_t*) {
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace kr::plat

namespace kr {

TCustomSockTransport::TCustomSockTransport() = default;
TCustomSockTransport::~TCustomSockTransport() { DropSocket(); }
void TCustomSockTransport::CreateSocket() { FSocket = plat::SocketCreate(); }
void TCustomSockTransport::SocketCreated() {}
void TCustomSockTransport::DropSocket() {
  // Taking the handle and leaving INVALID_SOCKET is one step, so a second call finds nothing to
  // close.
  const plat::TSocket s = FSocket.exchange(plat::INVALID_SOCKET);
  if (s != plat::INVALID_SOCKET) plat::SocketClose(s);
}
void TCustomSockTransport::SetNoDelay(bool on) { plat::SocketSetNoDelay(Socket(), on); }

TTransportClient::TTransportClient() = default;
TTransportClient::~TTransportClient() = default;
void TTransportClient::SocketCreated() {}
// Only the port is taken from the address: "host:7000" connects to loopback port 7000, and an
// address without a colon uses the preset port.
void TTransportClient::Connect(std::string_view address) {
  CreateSocket();
  const auto colon = address.find(':');
  const int port = colon == std::string_view::npos ? PresetPort()
                                                   : std::stoi(std::string(address.substr(colon + 1)));
  if (!plat::SocketConnect(Socket(), plat::LoopbackAddress(), static_cast<std::uint16_t>(port)))
    RaiseError("Connect\rWSAECONNREFUSED (10061)");
  FConnected = true;
}
void TTransportClient::Disconnect() {
  // The lock ReceiveExact holds while it polls and reads, so the socket is not closed under it.
  // The wait for it is kept short by the 50 ms poll there.
  plat::TCriticalSectionGuard guard(FReceiveLock);
  if (!FConnected) return;
  plat::SocketShutdown(Socket());
  DropSocket();
  FConnected = false;
}
// Gathers partial reads until n bytes are in. False means the connection ended, and the buffer may
// then be partly filled; n = 0 succeeds without touching the line.
bool TTransportClient::ReceiveExact(void* buffer, std::size_t n) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (n > 0) {
    if (!Connected()) return false;
    plat::TCriticalSectionGuard guard(FReceiveLock);
    // Asked again under the lock, because Disconnect may have run between the first check and this
    // point.
    if (!Connected()) return false;
    const int r = plat::SocketWaitReadable(Socket(), 50);
    // Only a timeout loops; a failed poll goes on to recv, whose result ends the connection below.
    if (r == 0) continue;
    const long got = plat::SocketRecv(Socket(), bytes, n);
    if (got <= 0) {
      plat::SocketShutdown(Socket());
      DropSocket();
      FConnected = false;
      return false;
    }
    bytes += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}
// The header is a little-endian word: the low 24 bits are the size with the header, the top byte
// the cell kind. Bytes 0A 00 00 05 give size 10 and kind 5, so 6 data bytes follow. Zero words are
// skipped; nil means a lost connection or a size below 4.
PCell TTransportClient::ReadBlock() {
  std::uint8_t h[4];
  std::uint32_t word = 0;
  do {
    if (!ReceiveExact(h, 4)) return nullptr;
    word = h[0] | h[1] << 8 | h[2] << 16 | std::uint32_t(h[3]) << 24;
  } while (word == 0);
  const std::uint32_t size = word & 0xFFFFFF;
  if (size < 4) return nullptr;
  // The holder frees the cell when the connection ends in the middle of the data.
  TCellHolder block(MakeCell(h[3], nullptr, size - 4));
  if (!ReceiveExact(CellData(block.get()), size - 4)) return nullptr;
  return block.release();
}
// The cell goes out as it lies in memory, header included, so its layout must match what ReadBlock
// takes apart.
void TTransportClient::SendBlock(PConstCell block) {
  if (!Connected()) RaiseError("Соединение не установлено");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(block);
  std::size_t size = CellSize(block);
  while (size > 0) {
    const long sent = plat::SocketSend(Socket(), bytes, size);
    if (sent <= 0) RaiseError("Ошибка транспорта WSAESHUTDOWN (10058)");
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
}

}  // namespace kr
