// The TCP client under the client core transport: connects to the server program, sends and
// reads whole cell blocks, keeps an idle line alive and turns socket failures into the program's
// errors with readable texts.
//
// Block framing (both directions): a stream of blocks, each one packed cell
//
//   offset 0   u32 LE header: low 24 bits = total size of the block, header included;
//                             high byte = cell kind
//   offset 4   the rest of the block
//
// A header word of 0 is a keep-alive: it carries nothing and the reader skips it. Any other
// header with a size below 4 or above 8 MB (kMaxCellSize) is a broken stream: nothing is
// allocated for it, the connection is closed and the fact logged on the "Transport" channel.
// A block is delivered whole or not at all: any failure while a block is partly read closes the
// connection, so reading never resumes in the middle of a block. A reader may be given a lower
// size limit (the server's, before login) and a memory budget shared with other connections: a
// block over the limit, or one whose bytes the budget cannot hold while it arrives, closes the
// connection likewise.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "platform/object.h"
#include "platform/socket.h"
#include "platform/sync.h"

namespace kr {

// The port used when an address names none.
inline constexpr int kDefaultTransportPort = 11000;
// How long one wait for readable data lasts before the reader checks the keep-alive.
inline constexpr std::uint32_t kReceivePollMs = 500;
// How long a send may make no progress before the connection is given up (see
// SetSendStallLimitMs): two peers that both send while neither reads would otherwise wait for
// each other for ever.
inline constexpr std::uint32_t kSendStallLimitMs = 120000;
// Silence on the sending side after which the reader sends a keep-alive word.
inline constexpr std::uint32_t kKeepAliveIdleMs = 20000;

// The text of a Winsock error code: its symbolic name, or a readable text for a few; empty for
// a code not in the table.
std::string WinsockErrorText(int code);

// A failed socket call: the program's error with the Winsock code it came from.
class ESocketError : public EKRException {
 public:
  ESocketError(std::string message, int code) : EKRException(std::move(message)), Code(code) {}
  ~ESocketError() override;

  int Code;
};

// Nothing on success. Otherwise raises ESocketError with the calling thread's last socket error:
// "%s\r%s (%d)" (operation, text, code) when an operation is named, else
// "Ошибка транспорта %s (%d)" (text, code).
void CheckSocketResult(bool success, std::string_view operation = {});
// The same failure for an explicit code.
[[noreturn]] void RaiseSocketError(int code, std::string_view operation = {});

// What a person reads when connecting to the server at host and port failed with the Winsock
// code: what happened in plain words with the host (and port) named, such as
// "Сервер не найден: host" or "Сервер не отвечает: host:port"; the code itself only for a failure
// that has no words of its own.
std::string ConnectFailureText(int code, std::string_view host, int port);

// The peer of a connection: host name (empty when the reverse lookup knows none) and dotted
// address.
struct THostInfo {
  std::string HostName;
  std::string Address;
};

// An IPv4 address with its port, as resolved for a connect.
struct TSockAddress {
  std::uint32_t Address = 0;  // network byte order
  std::uint16_t Port = 0;     // host byte order
};

// A socket handle with the creation and option calls common to the transports.
class TCustomSockTransport : public plat::TObject {
 public:
  TCustomSockTransport();
  ~TCustomSockTransport() override;
  TCustomSockTransport(const TCustomSockTransport&) = delete;
  TCustomSockTransport& operator=(const TCustomSockTransport&) = delete;

  // Makes a TCP socket and stores it ("Создание сокета" on failure), then SocketCreated.
  virtual void CreateSocket();
  bool HasSocket() const;
  void EnsureSocket();
  // Takes the handle: closes the current one first ("CloseSocket" on failure); calls
  // SocketCreated when the new one is a socket.
  void SetSocket(plat::TSocket socket);
  plat::TSocket Socket() const { return FSocket.load(std::memory_order_acquire); }

  int PresetPort() const { return FPresetPort; }
  void SetPresetPort(int port) { FPresetPort = port; }

  // The preset port and the host's first address by name lookup, or the host read as a dotted
  // address when the lookup finds nothing. A host that is neither raises the lookup's failure
  // ("Ошибка транспорта %s (%d)").
  TSockAddress ResolveAddress(std::string_view host) const;
  // TCP_NODELAY ("setsockopt" on failure).
  void SetNoDelay(bool on);

  static std::string GetHostName(const TSockAddress& address);
  static std::string GetAddressText(const TSockAddress& address);
  static THostInfo GetHostInfo(const TSockAddress& address);

 protected:
  // Called after a socket handle was set; nothing in the base.
  virtual void SocketCreated();
  // Closes the socket without raising (for destructors and lost connections).
  void DropSocket();

 private:
  // Read by the receiving thread's select while the main thread closes the connection.
  std::atomic<plat::TSocket> FSocket{plat::INVALID_SOCKET};
  int FPresetPort = kDefaultTransportPort;
};

// The client socket of a remote session. One reading thread at a time (ReadBlock, ReceiveExact;
// the reading may pass from one thread to another when they hand it over under a lock of their
// own) and one other thread (Connect, SendBlock, Disconnect, WakeReader) may use it at once; a
// keep-alive due while a block is being sent is skipped (the line is not idle).
class TMemoryBudget;

// Why a read for the next block gave none while the connection stays (ReadBlockOrStop).
enum class TReadStop { None, Woken, TimedOut };

class TTransportClient : public TCustomSockTransport {
 public:
  // A source of milliseconds along a wrapping 32-bit count (the keep-alive clock).
  using TTickSource = std::function<std::uint32_t()>;
  // Called after each block sent, with the block.
  using TSentBlockCallback = std::function<void(PConstCell block)>;

  TTransportClient();
  ~TTransportClient() override;

  // Raises "Соединение не установлено" when not connected.
  void CheckConnected() const;
  bool Connected() const { return FConnected.load(std::memory_order_acquire); }

  // "host" or "host:port". Raises "Соединение уже установлено" when connected; a port that is
  // not a number raises the conversion error; a failed connect "Connect\r<text> (<code>)".
  void Connect(std::string_view address);
  // Takes an accepted connection (the listening side's end) and its peer's address. Raises
  // "Соединение уже установлено" when connected; the socket is then left to the caller.
  void Attach(plat::TSocket socket, const TSockAddress& peer);
  // Shuts down and closes the socket when connected; waits for a running receive step.
  void Disconnect();
  // From any thread, without waiting for the reader: shuts the line down when connected, so that
  // the reader and a blocked send end at once (the reader then disconnects).
  void ShutdownLine();
  // Without waiting: whether the peer has closed its end of the connected line.
  bool PeerClosed() const;
  // A copy of the connected peer's information ("Соединение не установлено" when not connected).
  THostInfo GetPeerInfo() const;

  // Receives exactly n bytes; false when the connection ended meanwhile (the client is then
  // disconnected) or a keep-alive could not be sent. Raises "Соединение не установлено" when
  // called while not connected.
  bool ReceiveExact(void* buffer, std::size_t n);
  // The next block (keep-alive words skipped), owned by the caller; nil when the connection
  // ended, or when a keep-alive could not be sent before any byte of a block arrived (the
  // connection then stays). A broken header or a failure inside a block closes the connection
  // and gives nil (a receive failure that is not a lost connection raises after the close).
  // Raises "Соединение не установлено" when called while not connected.
  PCell ReadBlock();
  // ReadBlock whose wait for a block's first byte may end early, the connection staying: after
  // `waitMs` (plat::INFINITE: no limit) or, with `wakeable`, at WakeReader; `stop` then says
  // which and nil is returned. Once a block's first byte came it is read whole as ReadBlock does.
  PCell ReadBlockOrStop(std::uint32_t waitMs, bool wakeable, TReadStop& stop);
  // Makes the wake handle of WakeReader (before reading begins); raises when none can be made.
  void EnableWake();
  // From any thread: ends a wakeable read's wait for a new block (ReadBlockOrStop). A wake that
  // meets no such wait ends the next one.
  void WakeReader();

  // Sends the bytes once; true when all went out. Records the send tick.
  bool SendRaw(const void* data, std::size_t length);
  // Sends the whole tree in its packed form (what PackCellTree makes of it) without packing it
  // first: its large cells go out from where they are. Raises as SendBlock, and as PackCellTree
  // before anything is sent. No sent-block callback. The caller keeps the tree.
  void SendTree(PConstCellTree tree);
  // Sends the whole block (size from its header); a short send raises through
  // CheckSocketResult. Then the sent-block callback. The caller keeps the block.
  void SendBlock(PConstCell block);
  // With the keep-alive flag set and more than kKeepAliveIdleMs since the last send, sends a
  // zero word and returns whether it went out; true otherwise.
  bool KeepAlive();
  // Waits up to ms for the socket to become readable. A failed wait raises, except when the
  // socket was closed meanwhile (then true, so that the next receive tells the state).
  bool WaitReadable(std::uint32_t ms);

  void SetSentBlockCallback(TSentBlockCallback callback) { FOnSentBlock = std::move(callback); }
  void SetKeepAliveEnabled(bool on) { FKeepAlive = on; }
  bool KeepAliveEnabled() const { return FKeepAlive; }
  // Replaces the tick source (tests drive the keep-alive clock); nil restores the system's.
  void SetTickSource(TTickSource source);
  // A limit on each ReadBlock and ReceiveExact call, in milliseconds: when it passes before the
  // whole block arrived (keep-alive words do not count), the connection is closed and
  // "Нет ответа за %d мс" raised. 0, the default, waits as long as the line lives. Both limits
  // run on the system clock, not on the keep-alive tick source.
  void SetReadLimitMs(std::uint32_t ms) { FReadLimitMs = ms; }
  std::uint32_t ReadLimitMs() const { return FReadLimitMs; }
  // A limit on a send that makes no progress, in milliseconds: a peer that takes none of a
  // block's bytes for that long (its buffers full, itself blocked in a send to us) is not waited
  // for; the connection is closed and "Нет приёма за %d мс" raised. 0 waits without limit.
  void SetSendStallLimitMs(std::uint32_t ms) { FSendStallLimitMs = ms; }
  // The largest block ReadBlock takes (header included); 0, the default, kMaxCellSize. A larger
  // one closes the connection as a broken header does. Set by the reading thread.
  void SetMaxBlockSize(std::uint32_t size) { FMaxBlockSize = size; }
  // The budget a block's bytes are taken from while it arrives (not owned; nil: none). A block
  // the budget cannot hold closes the connection. Set before reading begins.
  void SetMemoryBudget(TMemoryBudget* budget) { FBudget = budget; }

 protected:
  // SO_LINGER on with 1 second ("SetSockOpt(LINGER)" on failure).
  void SocketCreated() override;

 private:
  // Logs the reason on the "Transport" channel and disconnects (when still connected): the
  // stream cannot be read on.
  void DropConnection(std::string_view reason);
  // ReceiveExact that tells how many bytes arrived before a failure; false without raising once
  // the connection has ended. `inBlock`: the bytes are the rest of a block, which are mostly
  // there already, so a receive is tried before the wait (a new block is waited for first).
  bool ReceiveCounted(void* buffer, std::size_t n, std::size_t& received, bool inBlock = false);
  // One receive of up to n bytes into place (under the receive lock): a short rest goes through
  // the read-ahead buffer, which keeps what came after it. As plat::SocketRecv.
  long ReceiveInto(std::uint8_t* place, std::size_t n, bool noWait);
  // Sends the pieces one after another as one block, under the send lock (SendBlock's rules).
  void SendPieces(const plat::TSendPiece* pieces, std::size_t count);
  // A per-thread gathering buffer of SendTree larger than this is freed after the send.
  static constexpr std::size_t kMaxKeptGathered = 256 * 1024;
  std::uint32_t Now() const;
  // Whether the read limit has passed since the read call began.
  bool ReadLimitPassed() const;

  THostInfo FPeerInfo;
  // Around connecting and disconnecting (guards FPeerInfo and the connected flag's changes).
  mutable plat::TCriticalSection FStateLock;
  // Around each wait-and-receive step of the reading thread and around Disconnect.
  plat::TCriticalSection FReceiveLock;
  // Around each send, so that a keep-alive word never enters a block on its way, and around the
  // close. Order: receive lock, state lock, send lock.
  plat::TCriticalSection FSendLock;
  std::atomic<bool> FConnected{false};
  // Threads inside Disconnect: the reader stops at its next step instead of polling on.
  std::atomic<int> FDisconnecting{0};
  TSentBlockCallback FOnSentBlock;
  std::atomic<std::uint32_t> FLastSendTick{0};
  std::atomic<bool> FKeepAlive{true};
  std::uint32_t FSendStallLimitMs = kSendStallLimitMs;
  std::uint32_t FReadLimitMs = 0;
  std::uint32_t FReadStart = 0;  // the tick the current read call began at
  // The current read's stop (ReadBlockOrStop): its wait limit, whether a wake ends it, and why it
  // ended without a block.
  std::uint32_t FStopAfterMs = plat::INFINITE;
  bool FWakeable = false;
  TReadStop FStop = TReadStop::None;
  int FWake = -1;  // the wake handle (EnableWake); -1: none
  // The socket's receive time-out is the poll period: a wait for a new block is then the receive
  // itself.
  bool FReceiveTimesOut = false;
  // Bytes received beyond what the read asked for (under the receive lock): a small block comes
  // whole, header and body, in one receive.
  static constexpr std::size_t kReadAheadSize = 4096;
  std::unique_ptr<std::uint8_t[]> FAhead;
  std::size_t FAheadAt = 0;
  std::size_t FAheadEnd = 0;
  std::uint32_t FMaxBlockSize = 0;
  TMemoryBudget* FBudget = nullptr;
  TTickSource FTicks;
};

}  // namespace kr
