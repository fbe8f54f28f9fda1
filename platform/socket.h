// TCP sockets of the platform layer: a thin layer over POSIX sockets with the calls the engine's
// transports need, and the last failure reported as a Winsock error code so that the engine's
// failure texts keep the codes users and peers know.
//
// Every call returns a plain result (false, -1 or an invalid socket on failure) and leaves the
// failure in a per-thread last-error code (SocketLastError). Sending never raises SIGPIPE: a peer
// that has gone away gives WSAESHUTDOWN (from EPIPE), never the end of the process.
//
// Internet addresses are IPv4, as the engine's peers speak; an address is 32 bits in network byte
// order, a port a host-order number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kr::plat {

using TSocket = int;
inline constexpr TSocket INVALID_SOCKET = -1;

// Winsock error codes that the mapping of errno and of name-lookup failures gives.
inline constexpr int WSABASEERR = 10000;
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAENOTEMPTY = 10066;
inline constexpr int WSAEPROCLIM = 10067;
inline constexpr int WSAEUSERS = 10068;
inline constexpr int WSAEDQUOT = 10069;
inline constexpr int WSAESTALE = 10070;
inline constexpr int WSAEREMOTE = 10071;
inline constexpr int WSAEDISCON = 10101;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// The Winsock code of an errno value; an errno without a counterpart gives WSABASEERR.
int WinsockCodeOfErrno(int errnoValue);
// The Winsock code of a getaddrinfo failure (EAI_*); EAI_SYSTEM maps through errno.
int WinsockCodeOfLookup(int gaiError, int errnoValue);

// The calling thread's last socket failure as a Winsock code (0 when none yet).
int SocketLastError();
void SetSocketLastError(int code);

// The IPv4 loopback address and the any-address, in network byte order.
std::uint32_t LoopbackAddress();
std::uint32_t AnyAddress();

// --- Client side ----------------------------------------------------------------------------

// A new TCP stream socket (internet family); INVALID_SOCKET on failure. The socket is made
// close-on-exec.
TSocket SocketCreate();
bool SocketClose(TSocket socket);
// Shuts both directions down.
bool SocketShutdown(TSocket socket);
// Connects to address:port (blocking).
bool SocketConnect(TSocket socket, std::uint32_t address, std::uint16_t port);
// One send of up to `size` bytes (retried on EINTR); the number sent, or -1. With `noWait` a
// send that would block fails with WSAEWOULDBLOCK instead.
long SocketSend(TSocket socket, const void* data, std::size_t size, bool noWait = false);
// SocketSend of several pieces in order, in one call (scatter-gather): the number of bytes
// sent, or -1. At most kMaxSendPieces pieces go in one call.
struct TSendPiece {
  const void* Data;
  std::size_t Size;
};
inline constexpr std::size_t kMaxSendPieces = 64;
long SocketSendPieces(TSocket socket, const TSendPiece* pieces, std::size_t count,
                      bool noWait = false);
// One receive of up to `size` bytes (retried on EINTR); the number received (0: the peer closed),
// or -1. With `noWait` a receive that would block fails with WSAEWOULDBLOCK instead.
long SocketRecv(TSocket socket, void* buffer, std::size_t size, bool noWait = false);
// Sends every byte, or receives exactly `size` bytes, in as many steps as it takes; false when the
// line fails or the peer closes first (what was moved by then is lost to the caller).
bool SocketSendAll(TSocket socket, const void* data, std::size_t size);
bool SocketRecvAll(TSocket socket, void* buffer, std::size_t size);
// Waits until the socket is readable (data, end of stream or an error to read), at most `ms`
// milliseconds: 1 readable, 0 time out, -1 failure (a closed or invalid descriptor gives
// WSAENOTSOCK). An interrupted wait counts as a time-out.
int SocketWaitReadable(TSocket socket, std::uint32_t ms);
// The same for room to send (or an error to report): 1 writable, 0 time out, -1 failure.
int SocketWaitWritable(TSocket socket, std::uint32_t ms);
// A wake handle: another thread signals it to end a socket wait early (an eventfd). -1 on
// failure; SocketWakeClose frees it.
int SocketWakeCreate();
void SocketWakeClose(int wake);
// Signals the handle (any thread); signals that meet no wait stay until one consumes them.
bool SocketWakeSignal(int wake);
// SocketWaitReadable that also ends when the wake handle is signalled: 2 woken (the signal is
// consumed), else as there. A socket that is readable as well gives 1 and leaves the signal.
int SocketWaitReadableOrWake(TSocket socket, int wake, std::uint32_t ms);
// Without waiting: whether the peer has closed its end (or the line failed), also while bytes
// it sent before are still unread. False for a live line and for an invalid descriptor.
bool SocketPeerClosed(TSocket socket);
// SO_LINGER on or off with the time in seconds.
bool SocketSetLinger(TSocket socket, bool on, int seconds);
// TCP_NODELAY.
bool SocketSetNoDelay(TSocket socket, bool on);
// SO_RCVTIMEO: a blocking receive that gets nothing for `ms` fails with WSAEWOULDBLOCK.
bool SocketSetReceiveTimeout(TSocket socket, std::uint32_t ms);

// --- Names ----------------------------------------------------------------------------------

// The first IPv4 address of the host by name lookup; false with the lookup's Winsock code in
// the last error when there is none.
bool LookupHostAddress(std::string_view host, std::uint32_t& address);
// The host written as a dotted address; false when it is not one.
bool ParseDottedAddress(std::string_view host, std::uint32_t& address);
// The host name by reverse lookup; empty when unknown.
std::string ReverseLookupAddress(std::uint32_t address);
// "a.b.c.d".
std::string DottedAddressText(std::uint32_t address);

// --- Listening side (tests and the server program) ------------------------------------------

// A socket bound to address:port (port 0: any free one) and listening; INVALID_SOCKET on
// failure. The address may be reused at once after a previous listener ended.
TSocket SocketListen(std::uint32_t address, std::uint16_t port, int backlog);
// The local port of a bound socket; 0 on failure.
std::uint16_t SocketLocalPort(TSocket socket);
// Accepts one connection (blocking); INVALID_SOCKET on failure. `peerAddress` and `peerPort`
// receive the peer's address when given.
TSocket SocketAccept(TSocket listener, std::uint32_t* peerAddress = nullptr,
                     std::uint16_t* peerPort = nullptr);

}  // namespace kr::plat
