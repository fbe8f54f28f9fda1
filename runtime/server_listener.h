// The server program "korvalenta-server": the listening side of remote mode.
//
// TServerListener accepts TCP connections and gives each its own thread and its own
// TServerApplication over a TServCoreTransport. A connection must first send the greeting block
// (a STR cell "client", framed as every block) within the greeting time-out, else it is closed.
//
// Slots: at most kMaxServerConnections connections with a logged-in user, of which one user
// account holds at most MaxConnectionsPerUser ("Превышено число соединений пользователя "%s" (%d)")
// and the last kAdministratorSlots are kept for the administrator kinds (designer, administrator,
// system), so that ordinary users can never keep them out ("Превышено число соединений (%d):
// последнее соединение оставлено для администратора"); past all slots a login is refused with
// "Превышено число соединений (%d)". A refused login leaves the connection as it was. Connections
// without a login (greeting or logging in) have a pool of their own, kMaxPreLoginConnections, of
// which one address holds at most kMaxPreLoginPerAddress: a new connection over either bound
// closes the oldest connection without a login (of its own address when that address is at its
// bound), so idle peers can never keep a client out that logs in at once. A connection that has
// not logged in within the login time-out after its greeting is closed. A connection whose peer
// has gone (closed its end) frees its slot at once, also while a call of it is still running;
// its thread ends when the call does. Beyond all that, at most twice the slots and the pool in
// threads; one more connection is closed at once ("Превышено число соединений").
//
// Before login a connection may send blocks of at most kMaxPreLoginBlock bytes, and its requests
// are refused (or answered, when admitted) without the exception log;
// after it, the exception log writes at most LoggedRaisesPerSecond of a connection's raises a
// second and counts the others (TLimitedRaises, foundation/jobs/debug_hooks.h);
// every connection's blocks on their way in and its parked answers take their bytes from one
// memory budget of the listener (runtime/transport/memory_budget.h). Lines a peer can make as often as it
// likes (connections, refusals, peer errors) are written through a rate limit.
//
// The objects of the process that every connection uses (the object-model facade, the metadata,
// the data starter) are not thread-safe: they sit under one lock (ServerSharedLock) that a
// connection holds while it makes or frees its application and while it dispatches a block
// (before login only a request the gate admits), and gives up while it waits for the next block
// or for a block to go out, also inside a call to its client. So connections take turns on them
// while their peers are slow, and a silent peer blocks nobody. A call whose row in its handler's
// command table says TCommandLock::Shared (before login, the login's own two) does not take the
// lock: it reaches
// only object data, through the transaction engine, which gives each reader its own version and
// orders commits under its apply lock for the commit's span, and its own connection's objects
// (what else it needs it takes the lock for, for that span only). So such calls of different
// connections run side by side, and a slow one holds up no other connection.
//
// RunServerProgram is the program's main block: the engine modules (registry, log, classes) in
// the current folder, the priority of [common] Priority, the data starter in server mode (a
// folder without a store is refused before anything is made in it, naming what to run; the state
// table sized for every connection the listener admits, logged in or logging in), the
// facade opened, the listener on [common] ListenAddress (every address when unset) and
// NetworkPort, with [common] MaxConnectionsPerUser (kMaxConnectionsPerUser when unset; from 1 to
// the slots), then waiting for SIGINT or SIGTERM (or RequestServerStop); at the stop every
// connection is closed and joined, the facade closed and the data service stopped once its
// write manager has finished. The standard output is told where the server listens once it does
// ("Сервер принимает соединения на <address>:<port>"), when it begins to stop ("Останов
// сервера") and when it has stopped ("Сервер остановлен").
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/socket.h"
#include "runtime/app_start.h"
#include "runtime/transport/memory_budget.h"

namespace kr {

class TLogThrottle;
class TServerApplication;
class TSysLog;
class TTransportClient;

// The listener's log channel, "trdListener".
const TSysLog& ListenerLog();

inline constexpr int kMaxServerConnections = 64;
inline constexpr int kMaxConnectionsPerUser = 8;
// The last slots, kept for the administrator kinds.
inline constexpr int kAdministratorSlots = 1;
// The raises of one logged-in connection that the exception log writes per second.
inline constexpr int kLoggedRaisesPerSecond = 5;
inline constexpr int kMaxPreLoginConnections = 64;
inline constexpr int kMaxPreLoginPerAddress = 16;
inline constexpr std::uint32_t kGreetingTimeoutMs = 20000;
inline constexpr std::uint32_t kLoginTimeoutMs = 20000;
// The largest block before login: the login's requests are a few hundred bytes.
inline constexpr std::uint32_t kMaxPreLoginBlock = 64 * 1024;
// The text of the greeting block.
inline constexpr const char* kGreetingText = "client";

// A lock that its holder may hold more than once and may give up wholly for the time of a wait
// (TServerLockRelease), to take it back with the same depth afterwards.
class TServerLock {
 public:
  void Enter();
  void Leave();
  // Whether the calling thread holds the lock.
  bool HeldByCaller() const;
  // When the calling thread holds the lock and other threads wait for it: gives it up wholly,
  // waits until one of them has had it (at most kServerLockYieldWaitMs), and takes it back with
  // the same depth. Nothing otherwise. A long call (a client's script) calls it between its
  // steps, so that the other connections' calls and logins are not held up behind it.
  void YieldToWaiters();

 private:
  friend class TServerLockRelease;
  // Takes the mutex, counted as waiting meanwhile, and counts the turn.
  void Take();
  std::mutex FMutex;
  std::atomic<std::thread::id> FOwner{};
  int FDepth = 0;  // touched by the holder alone
  // Threads waiting to take the lock (in Enter, or back after a release), and how often it was
  // taken: a yield lasts until a turn passed to another thread.
  std::atomic<int> FWaiting{0};
  std::atomic<std::uint64_t> FTurns{0};
};

// The longest a yielding holder waits for a waiting thread to take the lock.
inline constexpr std::uint32_t kServerLockYieldWaitMs = 100;

// Holds the lock for a scope.
class TServerLockGuard {
 public:
  explicit TServerLockGuard(TServerLock& lock) : FLock(lock) { FLock.Enter(); }
  ~TServerLockGuard() { FLock.Leave(); }
  TServerLockGuard(const TServerLockGuard&) = delete;
  TServerLockGuard& operator=(const TServerLockGuard&) = delete;

 private:
  TServerLock& FLock;
};

// Gives the lock up wholly for a scope when the calling thread holds it; nothing otherwise.
class TServerLockRelease {
 public:
  explicit TServerLockRelease(TServerLock& lock);
  ~TServerLockRelease();
  TServerLockRelease(const TServerLockRelease&) = delete;
  TServerLockRelease& operator=(const TServerLockRelease&) = delete;

 private:
  TServerLock& FLock;
  int FDepth = 0;
};

// The lock of the process's shared objects (see above).
TServerLock& ServerSharedLock();

struct TServerListenerOptions {
  // The address to listen on (network byte order; the any-address by default) and the port
  // (0: any free one, see TServerListener::Port).
  std::uint32_t Address = plat::AnyAddress();
  std::uint16_t Port = 0;
  // Connections with a logged-in user, in all and of one user account.
  int MaxConnections = kMaxServerConnections;
  int MaxConnectionsPerUser = kMaxConnectionsPerUser;
  // A logged-in connection's raises that the exception log writes per second.
  int LoggedRaisesPerSecond = kLoggedRaisesPerSecond;
  // Connections without a login, in all and from one address.
  int MaxPreLoginConnections = kMaxPreLoginConnections;
  int MaxPreLoginPerAddress = kMaxPreLoginPerAddress;
  std::uint32_t GreetingTimeoutMs = kGreetingTimeoutMs;
  // From the greeting to the login.
  std::uint32_t LoginTimeoutMs = kLoginTimeoutMs;
  // What all connections' incoming blocks and parked answers may hold at once.
  std::size_t MemoryBudget = kConnectionMemoryBudget;
  // Called on a connection's thread under the shared lock once its application is initialised
  // and attached, before its first block is read.
  std::function<void(TServerApplication& application)> OnConnected;
};

class TServerListener {
 public:
  explicit TServerListener(TServerListenerOptions options = {});
  // Stop.
  ~TServerListener();
  TServerListener(const TServerListener&) = delete;
  TServerListener& operator=(const TServerListener&) = delete;

  // Binds, listens and starts accepting. A port that cannot be opened raises
  // "Не удалось открыть порт %d для приема соединений\r%s (%d)"; a second Start raises
  // "Сервер уже запущен".
  void Start();
  // Stops accepting, closes every connection (a block being dispatched is finished first) and
  // waits for their threads. Nothing when not started. Must not be called holding the shared lock.
  void Stop();

  bool Listening() const { return FAcceptThread.joinable(); }
  // The port listened on (the one chosen when the options asked for any).
  std::uint16_t Port() const { return FPort; }
  // Connections whose thread has not ended yet (greeting ones included).
  int ConnectionCount() const;
  // Connections holding a slot with a logged-in user, and those without a login yet.
  int LoggedInCount() const;
  int PreLoginCount() const;
  // Connections and logins refused since Start because the slots were taken.
  int RefusedCount() const { return FRefused.load(); }
  // Connections without a login closed since Start to make room for a new one, or at the end of
  // the login time-out.
  int ClosedBeforeLoginCount() const { return FClosedBeforeLogin.load(); }
  // The budget of the connections' memory.
  const TMemoryBudget& MemoryBudget() const { return FBudget; }

 private:
  struct TConnection;

  void AcceptLoop();
  void Serve(TConnection& connection, plat::TSocket socket, std::uint32_t address,
             std::uint16_t port);
  // Joins and frees the connections whose thread has ended.
  void ReapEnded();
  // Makes room in the pool before login for a new connection from the address; false when
  // the threads are at their bound and the connection is to be refused. Under FLock.
  bool MakeRoomFor(std::uint32_t address);
  // Closes the connections over their login time and frees the slots of those whose peer has
  // gone. Under FLock.
  void WatchConnections();
  // The connection no longer counts; its line is shut down, which ends its thread. Under FLock.
  void Release(TConnection& connection);
  // OnAuthorising of a connection's application: takes a slot for the user logging in (or
  // moves the connection's slot to that user), or raises why none is to be had.
  void TakeLoginSlot(TConnection& connection, std::uint32_t user, const std::string& userName);
  // Why the user may not take a slot on the connection; empty when it may. Under FLock.
  std::string SlotRefusal(const TConnection& connection, std::uint32_t user,
                          const std::string& userName) const;

  const TServerListenerOptions FOptions;
  TMemoryBudget FBudget;
  // Rate limits of the lines peers cause, one per kind so that a flood of one kind does not hide
  // the others: connections coming and going, the limits' closings and refusals, peer errors.
  std::unique_ptr<TLogThrottle> FConnectionLines;
  std::unique_ptr<TLogThrottle> FLimitLines;
  std::unique_ptr<TLogThrottle> FPeerErrorLines;
  std::atomic<int> FClosedBeforeLogin{0};
  plat::TSocket FListener = plat::INVALID_SOCKET;
  std::uint16_t FPort = 0;
  std::thread FAcceptThread;
  std::atomic<bool> FStopping{false};
  std::atomic<int> FRefused{0};
  // Guards the connection list and each connection's socket and client pointer.
  mutable std::mutex FLock;
  std::list<std::unique_ptr<TConnection>> FConnections;
};

// Asks a running RunServerProgram to stop (async-signal-safe: what SIGINT and SIGTERM do).
void RequestServerStop();

struct TServerProgramOptions {
  TEngineStartOptions Engine;
  // The port; 0: [common] NetworkPort.
  std::uint16_t Port = 0;
  // The listener's greeting time-out and login time-out.
  std::uint32_t GreetingTimeoutMs = kGreetingTimeoutMs;
  std::uint32_t LoginTimeoutMs = kLoginTimeoutMs;
  // Connections without a login from one address (a load run from one machine raises it).
  int MaxPreLoginPerAddress = kMaxPreLoginPerAddress;
  // Called once the program listens (tests learn the port here).
  std::function<void(TServerListener& listener)> OnReady;
};

// The main block of the program "korvalenta-server"; the process exit code (kExitOk after a stop
// by signal, kExitStartFailed when the start failed, its message printed).
int RunServerProgram(const TServerProgramOptions& options);

}  // namespace kr
