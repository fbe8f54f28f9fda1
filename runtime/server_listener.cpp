#include "runtime/server_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <optional>
#include <utility>

#include "data/transactions/data_starter.h"
#include "data/facade/om_global.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/config/app_config.h"
#include "foundation/config/global_info.h"
#include "foundation/jobs/debug_hooks.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/text/string_tools.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/thread.h"
#include "runtime/base/common_types.h"
#include "runtime/server/server_application.h"
#include "runtime/session/login_plugin.h"
#include "runtime/session/server_session.h"
#include "runtime/transport/sock_transport.h"

namespace kr {

namespace {

// The greeting is one short STR cell; anything longer is no greeting.
constexpr std::uint32_t kMaxGreetingBlock = 64;
// How often a wait of the listener's own looks at the stop flag.
constexpr std::uint32_t kStopPollMs = 200;
// How often the listener looks at its connections' login times and peers.
constexpr std::uint32_t kWatchPeriodMs = 100;
// The lines per second the listener writes on its peers' account.
constexpr int kListenerLogLines = 50;
// The characters of a peer error's text in its line.
constexpr std::size_t kMaxPeerErrorText = 256;

std::string PeerText(std::uint32_t address, std::uint16_t port) {
  return plat::DottedAddressText(address) + ":" + std::to_string(port);
}

// Reads exactly `size` bytes before `timeoutMs` have passed since `startTick`; false on the
// time-out, the end of the stream, a failure or a stop.
bool ReceiveBefore(plat::TSocket socket, void* buffer, std::size_t size, std::uint32_t startTick,
                   std::uint32_t timeoutMs, const std::atomic<bool>& stopping) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    if (stopping.load()) return false;
    const std::uint32_t elapsed = plat::ElapsedTicks(startTick, plat::GetTickCount());
    if (elapsed >= timeoutMs) return false;
    const int ready = plat::SocketWaitReadable(socket, std::min(timeoutMs - elapsed, kStopPollMs));
    if (ready < 0) return false;
    if (ready == 0) continue;
    const long got = plat::SocketRecv(socket, bytes, size);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The greeting block within the time-out: keep-alive words before it are skipped; it must be a
// STR cell "client".
bool ReadGreeting(plat::TSocket socket, std::uint32_t timeoutMs,
                  const std::atomic<bool>& stopping) {
  const std::uint32_t start = plat::GetTickCount();
  std::uint8_t header[4];
  std::uint32_t word = 0;
  do {
    if (!ReceiveBefore(socket, header, sizeof header, start, timeoutMs, stopping)) return false;
    word = LoadLE32(header);
  } while (word == 0);
  const std::uint32_t size = word & 0xFFFFFF;
  if (static_cast<std::uint8_t>(word >> 24) != kCellStr || size <= 4 || size > kMaxGreetingBlock)
    return false;
  TCellHolder block(MakeCell(kCellStr, nullptr, size - 4));
  if (!ReceiveBefore(socket, CellData(block.get()), size - 4, start, timeoutMs, stopping))
    return false;
  return CellToString(block.get()) == kGreetingText;
}

}  // namespace

const TSysLog& ListenerLog() {
  static const TSysLog log("trdListener");
  return log;
}

// --- TServerLock ----------------------------------------------------------------------------------

void TServerLock::Enter() {
  const std::thread::id self = std::this_thread::get_id();
  if (FOwner.load(std::memory_order_acquire) == self) {
    ++FDepth;
    return;
  }
  Take();
  FOwner.store(self, std::memory_order_release);
  FDepth = 1;
}

void TServerLock::Take() {
  FWaiting.fetch_add(1, std::memory_order_acq_rel);
  FMutex.lock();
  FWaiting.fetch_sub(1, std::memory_order_acq_rel);
  FTurns.fetch_add(1, std::memory_order_acq_rel);
}

void TServerLock::YieldToWaiters() {
  if (FWaiting.load(std::memory_order_acquire) == 0 || !HeldByCaller()) return;
  const std::uint64_t turn = FTurns.load(std::memory_order_acquire);
  TServerLockRelease release(*this);
  // The mutex is not fair: the waiters are given the time to take it before it is taken back.
  const std::uint32_t start = plat::GetTickCount();
  while (FTurns.load(std::memory_order_acquire) == turn &&
         FWaiting.load(std::memory_order_acquire) > 0 &&
         plat::ElapsedTicks(start, plat::GetTickCount()) < kServerLockYieldWaitMs) {
    std::this_thread::yield();
  }
}

void TServerLock::Leave() {
  if (!HeldByCaller()) RaiseError("Блокировка общих объектов сервера не захвачена");
  if (--FDepth > 0) return;
  FOwner.store(std::thread::id(), std::memory_order_release);
  FMutex.unlock();
}

bool TServerLock::HeldByCaller() const {
  return FOwner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

TServerLockRelease::TServerLockRelease(TServerLock& lock) : FLock(lock) {
  if (!FLock.HeldByCaller()) return;
  FDepth = FLock.FDepth;
  FLock.FDepth = 0;
  FLock.FOwner.store(std::thread::id(), std::memory_order_release);
  FLock.FMutex.unlock();
}

TServerLockRelease::~TServerLockRelease() {
  if (FDepth == 0) return;
  FLock.Take();
  FLock.FOwner.store(std::this_thread::get_id(), std::memory_order_release);
  FLock.FDepth = FDepth;
}

TServerLock& ServerSharedLock() {
  static TServerLock lock;
  return lock;
}

// --- TServerListener ------------------------------------------------------------------------------

struct TServerListener::TConnection {
  enum TState : std::uint8_t {
    csGreeting,   // waiting for the greeting
    csLoggingIn,  // greeted, no user logged in yet
    csLoggedIn,   // holds one of the slots
    csReleased,   // counts no more: closed before login, or its peer has gone
  };
  std::thread Thread;
  std::atomic<bool> Ended{false};
  // Under the listener's lock: the socket while the greeting is awaited, then the socket client
  // of the connection's application while it lives; the state, the peer's address and the tick
  // the state's time began (the accept, then the greeting).
  plat::TSocket Socket = plat::INVALID_SOCKET;
  TTransportClient* Client = nullptr;
  TState State = csGreeting;
  // The user object of the login that holds the slot.
  std::uint32_t User = 0;
  std::uint32_t Address = 0;
  std::uint32_t Since = 0;
  std::string Peer;

  bool BeforeLogin() const {
    return !Ended.load() && (State == csGreeting || State == csLoggingIn);
  }
};

TServerListener::TServerListener(TServerListenerOptions options)
    : FOptions(std::move(options)),
      FBudget(FOptions.MemoryBudget),
      FConnectionLines(std::make_unique<TLogThrottle>(kListenerLogLines, 1000)),
      FLimitLines(std::make_unique<TLogThrottle>(kListenerLogLines, 1000)),
      FPeerErrorLines(std::make_unique<TLogThrottle>(kListenerLogLines, 1000)) {}

TServerListener::~TServerListener() {
  try {
    Stop();
  } catch (...) {
    // Nothing is left to do for a listener that goes.
  }
}

void TServerListener::Start() {
  if (Listening()) RaiseError("Сервер уже запущен");
  const plat::TSocket listener = plat::SocketListen(FOptions.Address, FOptions.Port, 64);
  if (listener == plat::INVALID_SOCKET) {
    const int code = plat::SocketLastError();
    RaiseErrorFmt("Не удалось открыть порт %d для приема соединений\r%s (%d)",
                  {static_cast<std::int32_t>(FOptions.Port), WinsockErrorText(code), code});
  }
  FListener = listener;
  FPort = plat::SocketLocalPort(listener);
  FStopping = false;
  FRefused = 0;
  FClosedBeforeLogin = 0;
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

void TServerListener::Stop() {
  if (!FAcceptThread.joinable()) return;
  FStopping = true;
  // A listening socket shut down wakes the accept with a failure.
  plat::SocketShutdown(FListener);
  FAcceptThread.join();
  plat::SocketClose(FListener);
  FListener = plat::INVALID_SOCKET;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Every line shut down first, which wakes every reader at once; then each is closed.
    for (const auto& connection : FConnections) {
      if (connection->Socket != plat::INVALID_SOCKET) plat::SocketShutdown(connection->Socket);
      if (connection->Client) connection->Client->ShutdownLine();
    }
    for (const auto& connection : FConnections) {
      if (connection->Client) connection->Client->Disconnect();
    }
  }
  std::list<std::unique_ptr<TConnection>> connections;
  {
    std::lock_guard<std::mutex> guard(FLock);
    connections.swap(FConnections);
  }
  for (const auto& connection : connections) connection->Thread.join();
  FStopping = false;
}

int TServerListener::ConnectionCount() const {
  std::lock_guard<std::mutex> guard(FLock);
  return static_cast<int>(std::count_if(FConnections.begin(), FConnections.end(),
                                        [](const auto& c) { return !c->Ended.load(); }));
}

int TServerListener::LoggedInCount() const {
  std::lock_guard<std::mutex> guard(FLock);
  return static_cast<int>(
      std::count_if(FConnections.begin(), FConnections.end(), [](const auto& c) {
        return !c->Ended.load() && c->State == TConnection::csLoggedIn;
      }));
}

int TServerListener::PreLoginCount() const {
  std::lock_guard<std::mutex> guard(FLock);
  return static_cast<int>(std::count_if(FConnections.begin(), FConnections.end(),
                                        [](const auto& c) { return c->BeforeLogin(); }));
}

void TServerListener::ReapEnded() {
  std::list<std::unique_ptr<TConnection>> ended;
  {
    std::lock_guard<std::mutex> guard(FLock);
    for (auto it = FConnections.begin(); it != FConnections.end();) {
      if ((*it)->Ended.load()) {
        ended.push_back(std::move(*it));
        it = FConnections.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& connection : ended) connection->Thread.join();
}

void TServerListener::Release(TConnection& connection) {
  connection.State = TConnection::csReleased;
  if (connection.Socket != plat::INVALID_SOCKET) plat::SocketShutdown(connection.Socket);
  if (connection.Client) connection.Client->ShutdownLine();
}

bool TServerListener::MakeRoomFor(std::uint32_t address) {
  const int threads = static_cast<int>(std::count_if(
      FConnections.begin(), FConnections.end(), [](const auto& c) { return !c->Ended.load(); }));
  if (threads >= 2 * (FOptions.MaxConnections + FOptions.MaxPreLoginConnections)) return false;
  // The list is in the order of acceptance: the first found is the oldest.
  TConnection* oldest = nullptr;
  TConnection* oldestOfAddress = nullptr;
  int waiting = 0;
  int ofAddress = 0;
  for (const auto& c : FConnections) {
    if (!c->BeforeLogin()) continue;
    ++waiting;
    if (!oldest) oldest = c.get();
    if (c->Address != address) continue;
    ++ofAddress;
    if (!oldestOfAddress) oldestOfAddress = c.get();
  }
  TConnection* closing = nullptr;
  if (ofAddress >= std::max(1, FOptions.MaxPreLoginPerAddress)) {
    closing = oldestOfAddress;
  } else if (waiting >= std::max(1, FOptions.MaxPreLoginConnections)) {
    closing = oldest;
  }
  if (closing) {
    Release(*closing);
    ++FClosedBeforeLogin;
    FLimitLines->Write(ListenerLog(), "Соединение " + closing->Peer +
                                        " без входа в систему закрыто для нового соединения");
  }
  return true;
}

void TServerListener::WatchConnections() {
  const std::uint32_t now = plat::GetTickCount();
  for (const auto& c : FConnections) {
    if (c->Ended.load() || c->State == TConnection::csReleased) continue;
    if (c->State == TConnection::csLoggingIn &&
        plat::ElapsedTicks(c->Since, now) >= FOptions.LoginTimeoutMs) {
      Release(*c);
      ++FClosedBeforeLogin;
      FLimitLines->Write(ListenerLog(),
                       plat::Format("Нет входа в систему за %d мс от %s: соединение закрыто",
                                    {static_cast<std::int32_t>(FOptions.LoginTimeoutMs),
                                     c->Peer}));
      continue;
    }
    // A peer that has gone frees the slot now, not when the connection's running call ends.
    if (c->Client && c->Client->PeerClosed()) Release(*c);
  }
}

void TServerListener::TakeLoginSlot(TConnection& connection, std::uint32_t user,
                                    const std::string& userName) {
  std::string refused;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Closed meanwhile (its login time ran out, its peer went): it ends without a slot.
    if (connection.State == TConnection::csReleased) {
      refused = "Соединение закрыто";
    } else {
      refused = SlotRefusal(connection, user, userName);
      if (refused.empty()) {
        connection.State = TConnection::csLoggedIn;
        connection.User = user;
        return;
      }
      ++FRefused;
      FLimitLines->Write(ListenerLog(), refused + ": вход с " + connection.Peer + " отклонен");
    }
  }
  RaiseError(refused);
}

std::string TServerListener::SlotRefusal(const TConnection& connection, std::uint32_t user,
                                         const std::string& userName) const {
  // The slots as they are without this connection's own: a login again on a logged-in
  // connection moves its slot to the new user, under the same bounds.
  int loggedIn = 0;
  int ofUser = 0;
  for (const auto& c : FConnections) {
    if (c.get() == &connection || c->Ended.load() || c->State != TConnection::csLoggedIn) continue;
    ++loggedIn;
    if (c->User == user) ++ofUser;
  }
  const auto slots = static_cast<std::int32_t>(FOptions.MaxConnections);
  const int perUser = std::max(1, FOptions.MaxConnectionsPerUser);
  if (loggedIn >= FOptions.MaxConnections) {
    return plat::Format("Превышено число соединений (%d)", {slots});
  }
  if (ofUser >= perUser) {
    return plat::Format("Превышено число соединений пользователя \"%s\" (%d)",
                        {ShortLogText(userName), static_cast<std::int32_t>(perUser)});
  }
  // An ordinary user never takes the last free slots.
  if (LoginKindOf(userName) == lkUser &&
      loggedIn >= FOptions.MaxConnections - kAdministratorSlots) {
    return plat::Format(
        "Превышено число соединений (%d): последнее соединение оставлено для администратора",
        {slots});
  }
  return std::string();
}

void TServerListener::AcceptLoop() {
  plat::TThread::NameThreadForDebugging("trdListener");
  for (;;) {
    const int ready = plat::SocketWaitReadable(FListener, kWatchPeriodMs);
    if (FStopping.load()) return;
    {
      std::lock_guard<std::mutex> guard(FLock);
      WatchConnections();
    }
    if (ready == 0) continue;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    const plat::TSocket socket = plat::SocketAccept(FListener, &address, &port);
    if (FStopping.load()) {
      if (socket != plat::INVALID_SOCKET) plat::SocketClose(socket);
      return;
    }
    if (socket == plat::INVALID_SOCKET) {
      // Out of descriptors or a connection that went before it was taken: the listener goes on.
      const int code = plat::SocketLastError();
      FLimitLines->Write(ListenerLog(), plat::Format("Ошибка приема соединения: %s (%d)",
                                                   {WinsockErrorText(code), code}));
      plat::Sleep(kStopPollMs);
      continue;
    }
    ReapEnded();
    std::lock_guard<std::mutex> guard(FLock);
    if (!MakeRoomFor(address)) {
      ++FRefused;
      plat::SocketClose(socket);
      FLimitLines->Write(ListenerLog(),
                       plat::Format("Превышено число соединений (%d): соединение %s закрыто",
                                    {static_cast<std::int32_t>(FOptions.MaxConnections),
                                     PeerText(address, port)}));
      continue;
    }
    auto connection = std::make_unique<TConnection>();
    TConnection* made = connection.get();
    made->Socket = socket;
    made->Address = address;
    made->Since = plat::GetTickCount();
    made->Peer = PeerText(address, port);
    try {
      made->Thread = std::thread([this, made, socket, address, port] {
        Serve(*made, socket, address, port);
        made->Ended.store(true);
      });
    } catch (const std::exception& error) {
      // No thread to be had: the connection is refused, the listener goes on.
      plat::SocketClose(socket);
      FLimitLines->Write(ListenerLog(),
                       "Соединение " + made->Peer + " закрыто: " + error.what());
      continue;
    }
    FConnections.push_back(std::move(connection));
  }
}

void TServerListener::Serve(TConnection& connection, plat::TSocket socket, std::uint32_t address,
                            std::uint16_t port) {
  const std::string peer = PeerText(address, port);
  plat::TThread::NameThreadForDebugging("trdConnection");
  // A peer error's line: short, and through the rate limit.
  const auto logPeerError = [&](const std::exception& error) {
    FPeerErrorLines->Write(ListenerLog(),
                           peer + ": " + ShortLogText(error.what(), kMaxPeerErrorText));
  };
  bool greeted = ReadGreeting(socket, FOptions.GreetingTimeoutMs, FStopping);
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (connection.State == TConnection::csReleased) greeted = false;
    if (greeted) {
      connection.State = TConnection::csLoggingIn;
      connection.Since = plat::GetTickCount();
    } else {
      connection.Socket = plat::INVALID_SOCKET;
    }
  }
  if (!greeted) {
    if (!FStopping.load()) {
      FConnectionLines->Write(ListenerLog(), "Нет приветствия от " + peer + ": соединение закрыто");
    }
    plat::SocketClose(socket);
    return;
  }
  FConnectionLines->Write(ListenerLog(), "Подключение " + peer);
  plat::SocketSetNoDelay(socket, true);  // small answers go out at once
  // The exception log takes a few of the connection's raises a second, whatever its peer makes
  // its handlers raise (before login it takes none: the dispatch's TUnloggedRaises).
  TLimitedRaises limitedRaises(FOptions.LoggedRaisesPerSecond, 1000, peer);

  std::unique_ptr<TServerApplication> application;
  // The shared lock given up while the connection waits for a block inside a dispatch.
  std::optional<TServerLockRelease> released;
  bool socketTaken = false;
  try {
    TServCoreTransport* transport = nullptr;
    {
      TServerLockGuard shared(ServerSharedLock());
      application = std::make_unique<TServerApplication>();
      application->Initialize();
      transport = application->GetTransport();
      transport->SetMemoryBudget(&FBudget);
      transport->Client().SetMemoryBudget(&FBudget);
      transport->Client().SetMaxBlockSize(kMaxPreLoginBlock);
      transport->Attach(socket, TSockAddress{address, port});
      socketTaken = true;
      {
        std::lock_guard<std::mutex> guard(FLock);
        connection.Socket = plat::INVALID_SOCKET;
        connection.Client = &transport->Client();
        if (FStopping.load()) connection.Client->Disconnect();
        if (connection.State == TConnection::csReleased) connection.Client->ShutdownLine();
      }
      transport->OnBlockWait = [&released](bool waiting) {
        if (waiting) {
          released.emplace(ServerSharedLock());
        } else {
          released.reset();
        }
      };
      application->OnAuthorising = [this, &connection](TObjId user, const TUserLoginInfo& login) {
        TakeLoginSlot(connection, user, login.UserName);
      };
      if (FOptions.OnConnected) FOptions.OnConnected(*application);
    }
    for (;;) {
      TCellHolder block(transport->ReceivePacket());
      if (!block) break;
      const bool loggedIn = application->IsAuthorised();
      if (!loggedIn) {
        // What a peer without a login is refused needs none of the shared objects.
        try {
          if (transport->DispatchRefused(block.get())) continue;
        } catch (const std::exception& error) {
          logPeerError(error);
          continue;
        }
      }
      // A call that its table declares Shared reaches only object data and its own connection:
      // it runs beside everything else, without the shared lock. Before login that is the login
      // itself (what the gate admits of the rest takes the lock).
      const bool alone = transport->RequestLock(block.get()) != TCommandLock::Shared;
      {
        std::optional<TServerLockGuard> shared;
        if (alone) shared.emplace(ServerSharedLock());
        std::optional<TUnloggedRaises> unlogged;
        if (!loggedIn) unlogged.emplace();  // a failed login is the peer's doing
        // The scripts the call runs share one budget (and the client's delay, if it earned one).
        const TClientScriptRequest scripts;
        try {
          // A logged-in connection's call acts with its user's rights, which the transport's
          // dispatch enters for the whole call (TCustomTransport::RequestRights).
          transport->DispatchPacket(block.get());
        } catch (const std::exception& error) {
          // A damaged message or a post whose handler failed: the connection goes on.
          logPeerError(error);
        }
      }
      // Logged in: the blocks may be as large as the transport carries.
      if (!loggedIn && application->IsAuthorised()) transport->Client().SetMaxBlockSize(0);
    }
  } catch (const std::exception& error) {
    if (!FStopping.load()) logPeerError(error);
  }
  {
    std::lock_guard<std::mutex> guard(FLock);
    connection.Socket = plat::INVALID_SOCKET;
    connection.Client = nullptr;
  }
  if (!socketTaken) plat::SocketClose(socket);
  {
    TServerLockGuard shared(ServerSharedLock());
    try {
      application.reset();
    } catch (const std::exception& error) {
      logPeerError(error);
    }
  }
  FConnectionLines->Write(ListenerLog(), "Отключение " + peer);
}

// --- The program ----------------------------------------------------------------------------------

namespace {

// The write end of the stop pipe (-1 while no program runs): the signal handler and
// RequestServerStop write one byte into it.
std::atomic<int> gStopPipe{-1};

void StopSignalHandler(int) { RequestServerStop(); }

// SIGINT and SIGTERM lead to the stop pipe for the program's run, and SIGPIPE is ignored, so that
// a terminal or pipe that has gone from the standard output cannot end the server uncleanly; the
// former handlers come back at its end.
class TStopSignals {
 public:
  TStopSignals() {
    if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0) RaiseError("Не удалось создать канал останова");
    gStopPipe.store(FPipe[1]);
    struct sigaction action {};
    action.sa_handler = &StopSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &FOldInt);
    ::sigaction(SIGTERM, &action, &FOldTerm);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &FOldPipe);
  }
  ~TStopSignals() {
    ::sigaction(SIGINT, &FOldInt, nullptr);
    ::sigaction(SIGTERM, &FOldTerm, nullptr);
    ::sigaction(SIGPIPE, &FOldPipe, nullptr);
    gStopPipe.store(-1);
    ::close(FPipe[0]);
    ::close(FPipe[1]);
  }
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // Returns once a stop was asked for.
  void Wait() const {
    for (;;) {
      pollfd entry{FPipe[0], POLLIN, 0};
      const int ready = ::poll(&entry, 1, -1);
      if (ready > 0) return;
      if (ready < 0 && errno != EINTR) return;
    }
  }

 private:
  int FPipe[2] = {-1, -1};
  struct sigaction FOldInt {};
  struct sigaction FOldTerm {};
  struct sigaction FOldPipe {};
};

std::uint16_t ConfiguredPort() {
  const std::int32_t port = GlobalInfo().NetworkPort();
  if (port <= 0 || port > 0xFFFF) {
    RaiseErrorFmt("Неверный номер порта %d: %s",
                  {port, ConfigSettingText(ConfigValue("common", "NetworkPort"))});
  }
  return static_cast<std::uint16_t>(port);
}

// [common] ListenAddress: a dotted address or a host name; unset or empty, every address.
std::uint32_t ConfiguredListenAddress() {
  const std::string text(TrimBlanks(GlobalInfo().ListenAddress()));
  if (text.empty()) return plat::AnyAddress();
  std::uint32_t address = 0;
  if (!plat::LookupHostAddress(text, address)) {
    const int code = plat::SocketLastError();
    RaiseErrorFmt("Неверный адрес для приема соединений: %s: %s (%d)",
                  {ConfigSettingText(ConfigValue("common", "ListenAddress")),
                   WinsockErrorText(code), code});
  }
  return address;
}

// [common] MaxConnectionsPerUser: from 1 to the slots; kMaxConnectionsPerUser when unset.
int ConfiguredConnectionsPerUser() {
  const TACValue value = ConfigValue("common", "MaxConnectionsPerUser");
  const std::int32_t count = ConfigValueAsInt(value, kMaxConnectionsPerUser);
  if (count < 1 || count > kMaxServerConnections) {
    RaiseErrorFmt("Неверное число соединений одного пользователя: %s (допустимо от 1 до %d)",
                  {ConfigSettingText(value), static_cast<std::int32_t>(kMaxServerConnections)});
  }
  return count;
}

// What the terminal is told of the server's run (standard output, UTF-8).
void PrintServerState(const std::string& text) {
  std::cout << plat::AnsiToUtf8(text) << std::endl;
}

}  // namespace

void RequestServerStop() {
  const int pipe = gStopPipe.load();
  if (pipe < 0) return;
  const char byte = 1;
  // A full pipe already holds a stop request.
  [[maybe_unused]] const ssize_t written = ::write(pipe, &byte, 1);
}

int RunServerProgram(const TServerProgramOptions& options) {
  std::optional<TStopSignals> signals;
  try {
    signals.emplace();
    StartEngineModules(options.Engine);
  } catch (const std::exception& error) {
    PrintStartFailure(error.what());
    return kExitStartFailed;
  }
  int exitCode = kExitOk;
  TServerListenerOptions listenerOptions;
  listenerOptions.GreetingTimeoutMs = options.GreetingTimeoutMs;
  listenerOptions.LoginTimeoutMs = options.LoginTimeoutMs;
  listenerOptions.MaxPreLoginPerAddress = options.MaxPreLoginPerAddress;
  std::optional<TServerListener> listener;
  bool listened = false;
  try {
    listenerOptions.Port = options.Port != 0 ? options.Port : ConfiguredPort();
    listenerOptions.Address = ConfiguredListenAddress();
    listenerOptions.MaxConnectionsPerUser = ConfiguredConnectionsPerUser();
    ApplyConfiguredPriority();
    // A folder without data is refused before anything is made in it.
    if (const std::string missing = MissingDataText(); !missing.empty()) RaiseError(missing);
    try {
      // The state table holds the versions read by every connection the listener admits, those
      // logging in too (their login reads the user).
      DataStarter().StartInMode(
          kStartModeServer, 0, 0,
          listenerOptions.MaxConnections + listenerOptions.MaxPreLoginConnections);
    } catch (const EKRException& error) {
      if (error.Message != kNoMetadataText) throw;
      RaiseError(MissingMetadataText(error.Message));
    }
    OMGlobal().Open(1, "");
    listener.emplace(listenerOptions);
    listener->Start();
    listened = true;
    std::string where = plat::DottedAddressText(listenerOptions.Address) + ":" +
                        std::to_string(listener->Port());
    if (listenerOptions.Address == plat::AnyAddress()) where += " (все адреса)";
    ListenerLog().WriteIf("Сервер принимает соединения на " + where, true, true);
    PrintServerState("Сервер принимает соединения на " + where);
    if (options.OnReady) options.OnReady(*listener);
    signals->Wait();
    ListenerLog().WriteIf("Останов сервера", true, true);
    PrintServerState("Останов сервера");
  } catch (const std::exception& error) {
    ListenerLog().WriteIf(std::string("Сервер завершен ошибкой: ") + error.what(), true, true);
    PrintStartFailure(error.what());
    exitCode = kExitStartFailed;
  }
  // Every connection closed first: nothing uses the data any more when it stops.
  listener.reset();
  try {
    if (OMGlobal().IsOpen()) OMGlobal().Close();
  } catch (const std::exception& error) {
    PrintStartFailure(error.what());
  }
  try {
    // The object service is shut down after its write manager has written everything.
    if (DataStarter().Started()) DataStarter().Stop();
  } catch (const std::exception& error) {
    PrintStartFailure(error.what());
    exitCode = kExitStartFailed;
  }
  StopEngineModules();
  if (listened) PrintServerState("Сервер остановлен");
  signals.reset();
  return exitCode;
}

}  // namespace kr
