#include "runtime/transport/sock_transport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_line.h"
#include "foundation/jobs/sys_log.h"
#include "platform/numconv.h"
#include "platform/thread.h"
#include "runtime/transport/memory_budget.h"
#include "runtime/transport/transport.h"

namespace kr {

namespace {

struct TWinsockText {
  int Code;
  const char* Text;
};

// Searched in order; the symbolic names of the codes, with readable texts for the two that
// users meet most (a wrong address, a server that does not answer).
constexpr std::array<TWinsockText, 52> kWinsockTexts{{
    {10000, "WSABASEERR"},
    {10004, "WSAEINTR"},
    {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},
    {10035, "WSAEWOULDBLOCK"},
    {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},
    {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"},
    {10049, "Адрес не доступен"},
    {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},
    {10060, "WSAETIMEDOUT"},
    {10061, "Сервер по указанному адресу не доступен"},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},
    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10101, "WSAEDISCON"},
    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},
    {11001, "WSAHOST_NOT_FOUND"},
    {11002, "WSATRY_AGAIN"},
    {11003, "WSANO_RECOVERY"},
    {11004, "WSANO_DATA"},
}};

// Receive failures that mean the connection is gone rather than a fault of the program.
bool IsConnectionLossCode(int code) {
  switch (code) {
    case plat::WSAEINTR:
    case plat::WSAENOTSOCK:
    case plat::WSAENETDOWN:
    case plat::WSAENETRESET:
    case plat::WSAECONNABORTED:
    case plat::WSAECONNRESET:
    case plat::WSAENOTCONN:
    case plat::WSAESHUTDOWN:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string WinsockErrorText(int code) {
  for (const TWinsockText& entry : kWinsockTexts) {
    if (entry.Code == code) return entry.Text;
  }
  return {};
}

ESocketError::~ESocketError() = default;

void RaiseSocketError(int code, std::string_view operation) {
  const std::string text = WinsockErrorText(code);
  if (!operation.empty()) {
    throw ESocketError(plat::Format("%s\r%s (%d)", {operation, text, code}), code);
  }
  throw ESocketError(plat::Format("Ошибка транспорта %s (%d)", {text, code}), code);
}

std::string ConnectFailureText(int code, std::string_view host, int port) {
  const std::string where = std::string(host) + ":" + std::to_string(port);
  switch (code) {
    case plat::WSAHOST_NOT_FOUND:
    case plat::WSANO_DATA:
      return "Сервер не найден: " + std::string(host);
    case plat::WSATRY_AGAIN:
    case plat::WSANO_RECOVERY:
      return "Сервер не найден: " + std::string(host) + " (служба имен сети не ответила)";
    case plat::WSAETIMEDOUT:
      return "Сервер не отвечает: " + where;
    case plat::WSAECONNREFUSED:
      return "Соединение отвергнуто: " + where +
             " (сервер не запущен или слушает другой порт)";
    case plat::WSAENETUNREACH:
    case plat::WSAEHOSTUNREACH:
    case plat::WSAEHOSTDOWN:
      return "Сервер недоступен: " + where + " (нет пути к нему по сети)";
    case plat::WSAENETDOWN:
      return "Сеть не работает: " + where;
    case plat::WSAEADDRNOTAVAIL:
      return "Адрес не доступен: " + where;
    case plat::WSAECONNRESET:
    case plat::WSAECONNABORTED:
    case plat::WSAESHUTDOWN:
    case plat::WSAENOTCONN:
      return "Сервер закрыл соединение: " + where;
    default:
      return plat::Format("Не удалось соединиться с сервером %s: %s (%d)",
                          {where, WinsockErrorText(code), code});
  }
}

void CheckSocketResult(bool success, std::string_view operation) {
  if (!success) RaiseSocketError(plat::SocketLastError(), operation);
}

// --- TCustomSockTransport ---------------------------------------------------------------------

TCustomSockTransport::TCustomSockTransport() = default;

TCustomSockTransport::~TCustomSockTransport() { DropSocket(); }

void TCustomSockTransport::CreateSocket() {
  const plat::TSocket socket = plat::SocketCreate();
  CheckSocketResult(socket != plat::INVALID_SOCKET, "Создание сокета");
  FSocket.store(socket, std::memory_order_release);
  SocketCreated();
}

bool TCustomSockTransport::HasSocket() const {
  const plat::TSocket socket = Socket();
  return socket != 0 && socket != plat::INVALID_SOCKET;
}

void TCustomSockTransport::EnsureSocket() {
  if (!HasSocket()) CreateSocket();
}

void TCustomSockTransport::SetSocket(plat::TSocket socket) {
  if (socket == Socket()) return;
  if (HasSocket()) {
    const plat::TSocket old = FSocket.exchange(plat::INVALID_SOCKET, std::memory_order_acq_rel);
    CheckSocketResult(plat::SocketClose(old), "CloseSocket");
  }
  FSocket.store(socket, std::memory_order_release);
  if (HasSocket()) SocketCreated();
}

void TCustomSockTransport::SocketCreated() {}

void TCustomSockTransport::DropSocket() {
  const plat::TSocket old = FSocket.exchange(plat::INVALID_SOCKET, std::memory_order_acq_rel);
  if (old != 0 && old != plat::INVALID_SOCKET) plat::SocketClose(old);
}

TSockAddress TCustomSockTransport::ResolveAddress(std::string_view host) const {
  TSockAddress result;
  result.Port = static_cast<std::uint16_t>(FPresetPort);
  if (plat::LookupHostAddress(host, result.Address)) return result;
  const int lookupError = plat::SocketLastError();
  if (plat::ParseDottedAddress(host, result.Address)) return result;
  RaiseSocketError(lookupError);
}

void TCustomSockTransport::SetNoDelay(bool on) {
  CheckSocketResult(plat::SocketSetNoDelay(Socket(), on), "setsockopt");
}

std::string TCustomSockTransport::GetHostName(const TSockAddress& address) {
  return plat::ReverseLookupAddress(address.Address);
}

std::string TCustomSockTransport::GetAddressText(const TSockAddress& address) {
  return plat::DottedAddressText(address.Address);
}

THostInfo TCustomSockTransport::GetHostInfo(const TSockAddress& address) {
  return THostInfo{GetHostName(address), GetAddressText(address)};
}

// --- TTransportClient -------------------------------------------------------------------------

TTransportClient::TTransportClient() = default;

TTransportClient::~TTransportClient() {
  try {
    Disconnect();
  } catch (...) {
    // A failed close leaves nothing to do; the base closes the handle without checking.
  }
  plat::SocketWakeClose(FWake);
}

void TTransportClient::EnableWake() {
  if (FWake >= 0) return;
  FWake = plat::SocketWakeCreate();
  CheckSocketResult(FWake >= 0, "eventfd");
}

void TTransportClient::WakeReader() {
  if (FWake >= 0) plat::SocketWakeSignal(FWake);
}

void TTransportClient::SocketCreated() {
  TCustomSockTransport::SocketCreated();
  CheckSocketResult(plat::SocketSetLinger(Socket(), true, 1), "SetSockOpt(LINGER)");
  // Without it the waits for a new block poll first.
  FReceiveTimesOut = plat::SocketSetReceiveTimeout(Socket(), kReceivePollMs);
}

void TTransportClient::CheckConnected() const {
  if (!Connected()) RaiseError("Соединение не установлено");
}

std::uint32_t TTransportClient::Now() const { return FTicks ? FTicks() : plat::GetTickCount(); }

void TTransportClient::SetTickSource(TTickSource source) { FTicks = std::move(source); }

void TTransportClient::Connect(std::string_view address) {
  plat::TCriticalSectionGuard state(FStateLock);
  if (Connected()) RaiseError("Соединение уже установлено");
  std::string_view host = address;
  if (const std::size_t colon = address.find(':'); colon != std::string_view::npos) {
    host = address.substr(0, colon);
    const std::string_view portText = address.substr(colon + 1);
    const std::int32_t port = plat::StrToInt(portText);
    // A port outside the 16-bit range would silently name another one.
    if (port < 0 || port > 0xFFFF) {
      throw plat::EConvertError("'" + std::string(portText) + "' не является номером порта");
    }
    SetPresetPort(port);
  }
  EnsureSocket();
  const TSockAddress peer = ResolveAddress(host);
  if (!plat::SocketConnect(Socket(), peer.Address, peer.Port)) {
    const int code = plat::SocketLastError();
    // A socket whose connect failed is not reused: the next Connect makes a new one.
    DropSocket();
    RaiseSocketError(code, "Connect");
  }
  FPeerInfo = GetHostInfo(peer);
  FLastSendTick.store(Now(), std::memory_order_relaxed);
  FConnected.store(true, std::memory_order_release);
}

void TTransportClient::Attach(plat::TSocket socket, const TSockAddress& peer) {
  plat::TCriticalSectionGuard state(FStateLock);
  if (Connected()) RaiseError("Соединение уже установлено");
  SetSocket(socket);
  FPeerInfo = GetHostInfo(peer);
  FLastSendTick.store(Now(), std::memory_order_relaxed);
  FConnected.store(true, std::memory_order_release);
}

void TTransportClient::Disconnect() {
  // The reader gives way instead of taking the receive lock again after its poll, so that the
  // lock, which is not fair, reaches this thread within one poll.
  struct TIntent {
    std::atomic<int>& Count;
    explicit TIntent(std::atomic<int>& count) : Count(count) { ++Count; }
    ~TIntent() { --Count; }
  } intent(FDisconnecting);
  plat::TCriticalSectionGuard receive(FReceiveLock);
  plat::TCriticalSectionGuard state(FStateLock);
  if (!Connected()) return;
  FConnected.store(false, std::memory_order_release);
  FPeerInfo = {};
  FAheadAt = FAheadEnd = 0;  // the rest of this line's stream
  // The shutdown also wakes a send blocked on a full line, which then gives up the send lock.
  // A peer that reset the line leaves nothing to shut down: only the close matters.
  plat::SocketShutdown(Socket());
  plat::TCriticalSectionGuard send(FSendLock);
  SetSocket(plat::INVALID_SOCKET);
}

void TTransportClient::ShutdownLine() {
  // The socket is closed only under the state lock, so the handle shut down here is never one
  // that another connection has been given meanwhile.
  plat::TCriticalSectionGuard state(FStateLock);
  if (Connected()) plat::SocketShutdown(Socket());
}

bool TTransportClient::PeerClosed() const {
  plat::TCriticalSectionGuard state(FStateLock);
  return Connected() && plat::SocketPeerClosed(Socket());
}

THostInfo TTransportClient::GetPeerInfo() const {
  plat::TCriticalSectionGuard state(FStateLock);
  CheckConnected();
  return FPeerInfo;
}

void TTransportClient::DropConnection(std::string_view reason) {
  // Peers can make these lines as often as they connect.
  static TLogThrottle throttle(20, 1000);
  throttle.Write(TransportLog(), reason);
  Disconnect();
}

bool TTransportClient::ReceiveExact(void* buffer, std::size_t n) {
  CheckConnected();
  FReadStart = plat::GetTickCount();
  FStopAfterMs = plat::INFINITE;
  FWakeable = false;
  std::size_t received = 0;
  return ReceiveCounted(buffer, n, received);
}

bool TTransportClient::ReceiveCounted(void* buffer, std::size_t n, std::size_t& received,
                                      bool inBlock) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  received = 0;
  bool expired = false;
  while (received < n) {
    // A disconnect by another thread ends the read like a lost connection.
    if (!Connected() || FDisconnecting.load() > 0) return false;
    long result = 0;
    {
      plat::TCriticalSectionGuard receive(FReceiveLock);
      if (!Connected()) return false;
      if (FAheadAt < FAheadEnd) {
        // Bytes read ahead come first.
        const std::size_t take = std::min(n - received, FAheadEnd - FAheadAt);
        std::memcpy(bytes + received, FAhead.get() + FAheadAt, take);
        FAheadAt += take;
        received += take;
        continue;
      }
      // Inside a block the bytes are taken without a wait when they are there; only an empty
      // line is waited for.
      result = -1;
      const bool tryFirst = inBlock || received > 0;
      if (tryFirst) result = ReceiveInto(bytes + received, n - received, true);
      if (!tryFirst || (result < 0 && plat::SocketLastError() == plat::WSAEWOULDBLOCK)) {
        // Only the wait for a new block may stop early: inside one the stream must go on.
        const bool stoppable = !tryFirst;
        std::uint32_t wait = kReceivePollMs;
        if (stoppable && FStopAfterMs != plat::INFINITE) {
          const std::uint32_t elapsed = plat::ElapsedTicks(FReadStart, plat::GetTickCount());
          if (elapsed >= FStopAfterMs) {
            FStop = TReadStop::TimedOut;
            return false;
          }
          wait = std::min(wait, FStopAfterMs - elapsed);
        }
        int ready;
        if (stoppable && !(FWakeable && FWake >= 0) && FReceiveTimesOut &&
            wait == kReceivePollMs) {
          // The receive is the wait: the socket's time-out ends it after the poll period.
          result = ReceiveInto(bytes + received, n - received, false);
          ready = result < 0 && plat::SocketLastError() == plat::WSAEWOULDBLOCK ? 0 : 3;
        } else if (stoppable && FWakeable && FWake >= 0) {
          ready = plat::SocketWaitReadableOrWake(Socket(), FWake, wait);
          if (ready < 0) {
            const int code = plat::SocketLastError();
            if (code != plat::WSAENOTSOCK) RaiseSocketError(code);
            ready = 1;  // closed meanwhile: the receive tells the state
          }
        } else {
          ready = WaitReadable(wait) ? 1 : 0;
        }
        if (ready == 2) {
          FStop = TReadStop::Woken;
          return false;
        }
        if (ready == 0 && stoppable && FStopAfterMs != plat::INFINITE &&
            plat::ElapsedTicks(FReadStart, plat::GetTickCount()) >= FStopAfterMs) {
          FStop = TReadStop::TimedOut;
          return false;
        }
        if (ready == 0) {
          if (!ReadLimitPassed()) {
            if (!KeepAlive()) return false;
            continue;
          }
          expired = true;
        } else if (ready != 3) {
          result = ReceiveInto(bytes + received, n - received, false);
        }
      }
    }
    if (expired) {
      // A peer that stays silent past the limit: what it may still send is not waited for.
      DropConnection("Нет ответа");
      RaiseErrorFmt("Нет ответа за %d мс", {static_cast<std::int64_t>(FReadLimitMs)});
    }
    if (result == 0) {
      Disconnect();
      return false;
    }
    if (result < 0) {
      const int code = plat::SocketLastError();
      if (IsConnectionLossCode(code)) {
        Disconnect();
        return false;
      }
      RaiseSocketError(code);
    }
    received += static_cast<std::size_t>(result);
  }
  return true;
}

long TTransportClient::ReceiveInto(std::uint8_t* place, std::size_t n, bool noWait) {
  if (n >= kReadAheadSize) return plat::SocketRecv(Socket(), place, n, noWait);
  if (!FAhead) FAhead = std::make_unique<std::uint8_t[]>(kReadAheadSize);
  const long got = plat::SocketRecv(Socket(), FAhead.get(), kReadAheadSize, noWait);
  if (got <= 0) return got;
  const std::size_t take = std::min(static_cast<std::size_t>(got), n);
  std::memcpy(place, FAhead.get(), take);
  FAheadAt = take;
  FAheadEnd = static_cast<std::size_t>(got);
  return static_cast<long>(take);
}

bool TTransportClient::ReadLimitPassed() const {
  return FReadLimitMs != 0 && plat::ElapsedTicks(FReadStart, plat::GetTickCount()) >= FReadLimitMs;
}

PCell TTransportClient::ReadBlock() {
  TReadStop stop;
  return ReadBlockOrStop(plat::INFINITE, false, stop);
}

PCell TTransportClient::ReadBlockOrStop(std::uint32_t waitMs, bool wakeable, TReadStop& stop) {
  CheckConnected();
  FReadStart = plat::GetTickCount();
  FStopAfterMs = waitMs;
  FWakeable = wakeable;
  FStop = TReadStop::None;
  struct TTell {
    TReadStop& Stop;
    TReadStop& Told;
    ~TTell() { Told = Stop; }
  } tell{FStop, stop};
  for (;;) {
    std::uint8_t header[4];
    std::size_t received = 0;
    bool ok = false;
    try {
      ok = ReceiveCounted(header, sizeof header, received);
    } catch (...) {
      if (received > 0) DropConnection("Ошибка чтения заголовка блока");
      throw;
    }
    if (!ok) {
      // Nothing of a block read yet (a lost line, or a keep-alive that could not go out): the
      // line is as the receive left it. A header cut short leaves the stream mid-block.
      if (received > 0) DropConnection("Заголовок блока прочитан не полностью");
      return nullptr;
    }
    const std::uint32_t word = LoadLE32(header);
    if (word == 0) {  // keep-alive
      if (ReadLimitPassed()) {
        DropConnection("Нет ответа");
        RaiseErrorFmt("Нет ответа за %d мс", {static_cast<std::int64_t>(FReadLimitMs)});
      }
      continue;
    }
    const std::uint32_t size = word & 0xFFFFFF;
    const std::uint32_t maxSize = FMaxBlockSize != 0 ? FMaxBlockSize : kMaxCellSize;
    if (size < 4 || size > maxSize) {
      // The size is never trusted with an allocation: the stream is broken for good.
      DropConnection(plat::Format("Неверный размер блока %d: соединение закрыто",
                                  {static_cast<std::int64_t>(size)}));
      return nullptr;
    }
    // The block's bytes count against the shared budget until it is whole.
    if (FBudget && !FBudget->TryTake(size)) {
      DropConnection(plat::Format(
          "Блок %d байт не помещается в общий предел памяти соединений: соединение закрыто",
          {static_cast<std::int64_t>(size)}));
      return nullptr;
    }
    struct TGiveBack {
      TMemoryBudget* Budget;
      std::size_t Size;
      ~TGiveBack() {
        if (Budget) Budget->Give(Size);
      }
    } giveBack{FBudget, size};
    // Every byte of it is received before anyone reads it.
    TCellHolder block(MakeCellUnfilled(static_cast<std::uint8_t>(word >> 24), size - 4));
    if (size > 4) {
      // From here on the stream is inside a block: any failure ends the line, so that reading
      // never resumes in the middle of a block.
      try {
        ok = ReceiveCounted(CellData(block.get()), size - 4, received, true);
      } catch (...) {
        DropConnection("Ошибка чтения блока");
        throw;
      }
      if (!ok) {
        DropConnection("Блок прочитан не полностью");
        return nullptr;
      }
    }
    return block.release();
  }
}

bool TTransportClient::SendRaw(const void* data, std::size_t length) {
  CheckConnected();
  plat::TCriticalSectionGuard send(FSendLock);
  const long sent = plat::SocketSend(Socket(), data, length);
  FLastSendTick.store(Now(), std::memory_order_relaxed);
  return sent >= 0 && static_cast<std::size_t>(sent) == length;
}

void TTransportClient::SendBlock(PConstCell block) {
  const plat::TSendPiece piece{block, CellSize(block)};
  SendPieces(&piece, 1);
  if (FOnSentBlock) FOnSentBlock(block);
}

void TTransportClient::SendTree(PConstCellTree tree) {
  // Per thread, so that a message costs no allocation of its own; a buffer left large by a big
  // message is given back.
  thread_local std::vector<std::uint8_t> gathered;
  thread_local std::vector<TPackedPiece> packed;
  thread_local std::vector<plat::TSendPiece> pieces;
  struct TTrim {
    ~TTrim() {
      if (gathered.capacity() > kMaxKeptGathered) std::vector<std::uint8_t>().swap(gathered);
    }
  } trim;
  CellTreePackedPieces(tree, gathered, packed);
  pieces.clear();
  for (const TPackedPiece& piece : packed)
    pieces.push_back({piece.Data ? piece.Data : gathered.data() + piece.Offset, piece.Size});
  SendPieces(pieces.data(), pieces.size());
}

void TTransportClient::SendPieces(const plat::TSendPiece* pieces, std::size_t count) {
  CheckConnected();
  std::size_t size = 0;
  for (std::size_t i = 0; i < count; ++i) size += pieces[i].Size;
  std::size_t sent = 0;
  // The piece the next send starts in and how much of it is gone.
  std::size_t first = 0;
  std::size_t firstSent = 0;
  plat::TSendPiece rest[plat::kMaxSendPieces];
  int failure = 0;
  bool stalled = false;
  {
    // The whole block goes out under the send lock, so that the reader's keep-alive word never
    // lands inside it. A send may be cut short (a signal, a full buffer): the rest follows.
    plat::TCriticalSectionGuard send(FSendLock);
    FLastSendTick.store(Now(), std::memory_order_relaxed);
    // The limits run on the system's clock: the keep-alive clock is the tests' to drive.
    std::uint32_t progress = plat::GetTickCount();
    while (sent < size) {
      std::size_t restCount = 0;
      for (std::size_t i = first; i < count && restCount < plat::kMaxSendPieces; ++i) {
        const std::size_t skip = i == first ? firstSent : 0;
        rest[restCount++] = {static_cast<const std::uint8_t*>(pieces[i].Data) + skip,
                             pieces[i].Size - skip};
      }
      const long result = plat::SocketSendPieces(Socket(), rest, restCount, true);
      FLastSendTick.store(Now(), std::memory_order_relaxed);
      if (result < 0 && plat::SocketLastError() == plat::WSAEWOULDBLOCK) {
        // The peer's buffers are full: wait for room, but not past the stall limit.
        if (FSendStallLimitMs != 0 &&
            plat::ElapsedTicks(progress, plat::GetTickCount()) >= FSendStallLimitMs) {
          stalled = true;
          break;
        }
        if (plat::SocketWaitWritable(Socket(), kReceivePollMs) < 0) {
          failure = plat::SocketLastError();
          break;
        }
        continue;
      }
      if (result <= 0) {
        failure = result < 0 ? plat::SocketLastError() : plat::WSAESHUTDOWN;
        break;
      }
      sent += static_cast<std::size_t>(result);
      for (std::size_t moved = static_cast<std::size_t>(result); moved > 0;) {
        const std::size_t left = pieces[first].Size - firstSent;
        if (moved < left) {
          firstSent += moved;
          break;
        }
        moved -= left;
        ++first;
        firstSent = 0;
      }
      progress = plat::GetTickCount();
    }
  }
  if (stalled) {
    DropConnection("Нет приёма");
    RaiseErrorFmt("Нет приёма за %d мс", {static_cast<std::int64_t>(FSendStallLimitMs)});
  }
  if (failure != 0) {
    // Part of the block is on the wire: the stream cannot carry another block.
    if (sent > 0) DropConnection("Блок отправлен не полностью");
    RaiseSocketError(failure);
  }
}

bool TTransportClient::KeepAlive() {
  if (!FKeepAlive.load(std::memory_order_relaxed)) return true;
  const std::uint32_t idle =
      plat::ElapsedTicks(FLastSendTick.load(std::memory_order_relaxed), Now());
  if (idle <= kKeepAliveIdleMs) return true;
  // A block on its way is no idle line; waiting for it here would also hold the receive lock.
  if (!FSendLock.TryEnter()) return true;
  struct TLeave {
    plat::TCriticalSection& Lock;
    ~TLeave() { Lock.Leave(); }
  } leave{FSendLock};
  CheckConnected();
  // Without waiting: a line whose buffer is full of our own bytes needs no keep-alive, and a
  // reader blocked in a send would hold the receive lock against Disconnect.
  const std::uint8_t zero[4] = {0, 0, 0, 0};
  long sent = plat::SocketSend(Socket(), zero, sizeof zero, true);
  FLastSendTick.store(Now(), std::memory_order_relaxed);
  if (sent < 0) return plat::SocketLastError() == plat::WSAEWOULDBLOCK;
  // Part of the word went out: the rest must follow, or the stream would be broken.
  while (sent < static_cast<long>(sizeof zero)) {
    const long more = plat::SocketSend(Socket(), zero + sent, sizeof zero - sent);
    if (more <= 0) {
      DropConnection("Слово поддержки связи отправлено не полностью");
      return false;
    }
    sent += more;
  }
  return true;
}

bool TTransportClient::WaitReadable(std::uint32_t ms) {
  const int result = plat::SocketWaitReadable(Socket(), ms);
  if (result > 0) return true;
  if (result == 0) return false;
  const int code = plat::SocketLastError();
  // The socket was closed meanwhile: the receive that follows tells the state.
  if (code == plat::WSAENOTSOCK) return true;
  RaiseSocketError(code);
}

}  // namespace kr
