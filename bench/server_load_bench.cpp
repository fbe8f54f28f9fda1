// The server under load: clients over loopback, each on its own connection and thread, call a
// handler of the server whose commands read and commit object data, for 1, 8 and 64 clients and
// three loads: reads only, commits only, and both mixed (half and half, with one more connection
// whose read holds its read block for a second, again and again).
//
// A read scans the growing list of users and reads the logins of its last 100 entries; a commit
// creates one user. The server is the program's listener with the data started in a folder of its
// own, and each command declared to run side by side with other connections' calls (its command
// table's Shared rows). The same commands declared Exclusive run as the one-lock server beside it,
// on the same data: one call of the whole server at a time.
//
// Printed per load and number of clients: calls/s, the slowest call, and the ratio to the ideal
// linear scaling of the one-client rate (that rate times the clients, at most one per core). The
// aims: reads scale with the cores (8 clients at least half the ideal); in the mixed load with
// 64 clients no read waits behind the slow read (the slowest read is shorter than it; commits,
// which the object service takes one at a time, have their slowest printed beside the commits'
// own load); and nothing is lost: every commit acknowledged is there after the data is stopped
// and started again, and no call failed.
//
// The tail of commits: the slowest commit at 64 clients, in the commits' own load and in the mixed
// one, beside a peer doing the same on SQLite in WAL mode (synchronous=FULL): 64 threads, each with
// a connection of its own, committing one user row each (BEGIN IMMEDIATE, waiting in SQLite's busy
// handler), and in the mixed load reading the count and the last 100 logins, beside one more
// connection whose read transaction lives for a second, again and again. The aim: the slowest
// commit within 3x of the peer's.
//
// The server is started as the server program starts it: its state table sized for the
// connections the listener admits.
//
// One hostile client: a connection that runs an endless client script again and again (each run
// ends with its time budget), beside 8 clients reading and a new connection made and called every
// 100 ms. Printed: the slowest read and the slowest first call of a new connection, beside the
// same load without the hostile client; the aim: both answer within 100 ms meanwhile.
//
// --seconds N (or KR_BENCH_SECONDS): the length of the mixed run with 64 clients (default 120);
// every other run lasts an eighth of it. --short: N = 8, a smoke check. KR_BENCH_ONLY=reads,
// commits, mixed or hostile runs that load alone. KR_BENCH_DIR names the folder under which the benchmark
// makes (and removes) its own folder.
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/base/foundation_services.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/config/app_config.h"
#include "platform/codepage.h"
#include "platform/engine_modules.h"
#include "platform/engine_services.h"
#include "platform/paths.h"
#include "platform/socket.h"
#include "runtime/base/common_types.h"
#include "runtime/runtime_module.h"
#include "runtime/server/server_application.h"
#include "runtime/server/server_script.h"
#include "runtime/server_listener.h"
#include "script/core/script_budget.h"
#include "script/core/script_context.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "runtime/transport/command_table.h"
#include "runtime/transport/transport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: server_load_bench [--seconds N | --short]\n"
    "The server's calls per second and slowest call at 1, 8 and 64 clients over loopback, for\n"
    "reads, commits and both mixed, side by side and under one lock, and the slowest commit at 64\n"
    "clients beside a SQLite WAL peer of the same commits. --seconds N: the length of\n"
    "the mixed run with 64 clients (default 120, or KR_BENCH_SECONDS); the other runs last an\n"
    "eighth of it. --short: 8 seconds, a smoke check. KR_BENCH_ONLY=reads, commits, mixed or hostile\n"
    "runs that load alone. KR_BENCH_DIR names the folder for its files.\n";

constexpr const char* kHandler = "LoadProbe";
constexpr int kCmdRead = 1;
constexpr int kCmdCommit = 2;
constexpr int kCmdSlowRead = 3;
// Runs a client script that never ends until its time budget is spent (kHostileScriptMs).
constexpr int kCmdEndlessScript = 4;
constexpr std::int64_t kHostileScriptMs = 3000;
// The aim of the hostile client's row: the other clients' calls and new connections answer
// within this.
constexpr double kHostileAimMs = 100;
// The same commands declared Exclusive: the one-lock server.
constexpr int kOneLock = 10;
constexpr int kReadTail = 100;
constexpr int kPreloadUsers = 300;
constexpr int kSlowReadMs = 1000;
// The aim of the commits' tail: the slowest commit at most this many times the SQLite peer's.
constexpr double kCommitTailAim = 3.0;

using Clock = std::chrono::steady_clock;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// ---- the server's handler ------------------------------------------------------------------------

class TLoadProbe : public kr::TObject {
 public:
  static const kr::TCommandTable& Table() {
    using kr::TCommandLock;
    const auto rows = [](int base, TCommandLock lock) {
      const kr::TCommandAccess any = kr::TCommandAccess::AnyUser;
      return std::vector<kr::TCommandRow>{
          {base + kCmdRead, {}, {}, kr::CommandMethod(&TLoadProbe::Read), any, lock},
          {base + kCmdCommit,
           {{1, kr::cfkString, "login"}},
           {},
           kr::CommandMethod(&TLoadProbe::Commit),
           any,
           lock},
          {base + kCmdSlowRead, {}, {}, kr::CommandMethod(&TLoadProbe::SlowRead), any, lock}};
    };
    static const kr::TCommandTable table(kHandler, [&] {
      std::vector<kr::TCommandRow> all = rows(0, TCommandLock::Shared);
      for (kr::TCommandRow& row : rows(kOneLock, TCommandLock::Exclusive)) all.push_back(row);
      // A client's script runs as the data sources' scripts do: under the server-wide lock.
      all.push_back({kCmdEndlessScript, {}, {}, kr::CommandMethod(&TLoadProbe::EndlessScript),
                     kr::TCommandAccess::AnyUser, TCommandLock::Exclusive});
      return all;
    }());
    return table;
  }

  void Serve(kr::TServerApplication& application) {
    kr::TUserLoginInfo info;
    info.UserName = "admin";
    info.LoginKind = kr::lkAdministrator;
    application.SetAuthorisedUser(1, info);
    kr::TServCoreTransport* transport = application.GetTransport();
    transport->RegisterHandler(
        kHandler,
        [this, transport](void*, int command, kr::TObjMaker& request, kr::TObjMaker* answer) {
          Table().Dispatch(*this, command, request, answer, transport->RequestCaller());
        },
        nullptr, &Table());
  }

  // The list scanned, the last logins read: answer 1 = the list's length.
  void Read(kr::TObjMaker&, kr::TObjMaker* answer) {
    kr::TReadBlock block(kr::GlobalTransactionEngine());
    const std::vector<kr::TObjId> users = kr::GetUserIDList();
    std::size_t bytes = 0;
    const std::size_t from = users.size() > kReadTail ? users.size() - kReadTail : 0;
    for (std::size_t i = from; i < users.size(); ++i) bytes += kr::UserLoginByID(users[i]).size();
    // An error of a handler goes back in the answer (a std::exception would end the connection).
    if (bytes == 0) kr::RaiseError("Логины не прочитаны");
    if (answer) answer->WriteInteger(1, static_cast<std::int32_t>(users.size()));
  }
  void Commit(kr::TObjMaker& request, kr::TObjMaker*) {
    kr::TTransactionBlocks& engine = kr::GlobalTransactionEngine();
    const kr::TUserEntities users = kr::UserEntitiesOf(engine.CurrentDeclaration());
    kr::TWriteBlock block(engine);
    kr::CreateBuiltinUser(users, request.ReadString(1), "x");
    block.End(true);
  }
  void EndlessScript(kr::TObjMaker&, kr::TObjMaker*) {
    constexpr const char* kText = "WHILE TRUE DO 1";
    kr::TScriptLimits limits;
    limits.Steps = 0;
    limits.Milliseconds = kHostileScriptMs;
    kr::TScriptBudget budget(limits);
    std::unique_ptr<kr::TContext> root = kr::CreateServerScriptRoot();
    std::unique_ptr<kr::TContext> parse = kr::TContext::CreateChild(root.get());
    kr::TFunctionParser parser;
    kr::TValueRef script(parser.Parse(parse.get(), kText));
    std::unique_ptr<kr::TContext> run = kr::TContext::CreateChild(root.get());
    kr::TValueRef result(kr::RunScriptFunction(run.get(), script.Get(), kText));
  }
  void SlowRead(kr::TObjMaker& request, kr::TObjMaker* answer) {
    kr::TReadBlock block(kr::GlobalTransactionEngine());
    std::this_thread::sleep_for(std::chrono::milliseconds(kSlowReadMs));
    Read(request, answer);
  }
};

// ---- the data and the listener -------------------------------------------------------------------

class TServer {
 public:
  explicit TServer(const std::string& dir) : dir_(dir) {
    fs::create_directories(dir);
    root_ = kr::plat::FromSystemPath(dir);
    Check(kr::bench::WriteLocalFolderConfig(dir, true), "config.ini");
    const kr::plat::TEngineComposition engine =
        kr::plat::TEngineComposition::UpTo(kr::RuntimeModule());
    engine.RegisterClasses();
    std::unique_ptr<kr::TAppConfig> config = kr::MakeAppConfig(root_);
    config->Load();
    kr::TFoundationServices foundation;
    foundation.Config = std::move(config);
    installed_.emplace(engine.BuildServices().With(std::move(foundation)));
    kr::DataStarter().BaseFolder = root_;
    // The data as a designer's first start leaves it, then started as the server program does.
    kr::DataStarter().StartInMode(kr::kStartModeLocal, kr::kDesignerUserKind, 3);
    Preload();
    kr::DataStarter().Stop();
    kr::TServerListenerOptions options;
    options.Address = kr::plat::LoopbackAddress();
    // The 64 clients and the slow reader all log in.
    options.MaxConnections = 128;
    options.MaxConnectionsPerUser = 128;  // every client logs in as one account
    options.MaxPreLoginConnections = 128;
    options.MaxPreLoginPerAddress = 128;
    // The state table sized for every connection the listener admits, as the program sizes it.
    clients_ = options.MaxConnections + options.MaxPreLoginConnections;
    kr::DataStarter().StartInMode(kr::kStartModeServer, 0, 0, clients_);
    options.OnConnected = [this](kr::TServerApplication& application) { probe_.Serve(application); };
    listener_.emplace(options);
    listener_->Start();
  }
  ~TServer() {
    listener_.reset();
    if (kr::DataStarter().Started()) kr::DataStarter().Stop();
  }

  std::uint16_t Port() const { return listener_->Port(); }

  // The listener stopped, the data stopped and started again: how many of the logins are there.
  std::size_t CountAfterRestart(const std::vector<std::string>& logins) {
    listener_.reset();
    kr::DataStarter().Stop();
    kr::DataStarter().StartInMode(kr::kStartModeServer, 0, 0, clients_);
    kr::TReadBlock block(kr::GlobalTransactionEngine());
    std::vector<std::string> stored;
    for (kr::TObjId id : kr::GetUserIDList()) stored.push_back(kr::UserLoginByID(id));
    std::sort(stored.begin(), stored.end());
    std::size_t found = 0;
    for (const std::string& login : logins)
      if (std::binary_search(stored.begin(), stored.end(), login)) ++found;
    return found;
  }

 private:
  void Preload() {
    kr::TTransactionBlocks& engine = kr::GlobalTransactionEngine();
    const kr::TUserEntities users = kr::UserEntitiesOf(engine.CurrentDeclaration());
    kr::TWriteBlock block(engine);
    for (int i = 0; i < kPreloadUsers; ++i) kr::CreateBuiltinUser(users, "preload-" + std::to_string(i), "x");
    block.End(true);
  }

  std::string dir_;
  std::string root_;
  int clients_ = 0;
  std::optional<kr::plat::TScopedEngineServices> installed_;
  TLoadProbe probe_;
  std::optional<kr::TServerListener> listener_;
};

// ---- the clients ---------------------------------------------------------------------------------

// The bytes of one message as a transport builds them.
class TMessageBytes : public kr::TCustomTransport {
 public:
  void SendPacket(kr::PCellTree& block, std::uint32_t) override {
    const auto* p = reinterpret_cast<const std::uint8_t*>(block);
    Bytes.assign(p, p + kr::CellSize(block));
  }
  std::vector<std::uint8_t> Bytes;
};

// One connection of a client, greeted.
class TClient {
 public:
  explicit TClient(std::uint16_t port) {
    fd_ = kr::plat::SocketCreate();
    Check(fd_ != kr::plat::INVALID_SOCKET, "socket");
    Check(kr::plat::SocketConnect(fd_, kr::plat::LoopbackAddress(), port), "connect");
    kr::plat::SocketSetNoDelay(fd_, true);
    kr::TCellHolder greeting(kr::StringToCell(kr::kGreetingText));
    Check(Send(greeting.get(), kr::CellSize(greeting.get())), "greeting");
  }
  ~TClient() { ::close(fd_); }
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;

  enum TOutcome { Answered, Refused, Broken };
  // One call: answered, answered with an error, or the line broke.
  TOutcome Call(int command, const std::string& login = {}) {
    TMessageBytes message;
    if (login.empty()) {
      message.SendCommand(kHandler, command, false, "", false, ++id_, {});
    } else {
      message.SendCommand(kHandler, command, false, "", false, ++id_, {login.c_str()});
    }
    if (!Send(message.Bytes.data(), message.Bytes.size())) return Broken;
    std::uint8_t header[4];
    std::uint32_t word = 0;
    do {
      if (!Receive(header, 4)) return Broken;
      word = kr::LoadLE32(header);
    } while (word == 0);
    const std::uint32_t size = word & 0xFFFFFF;
    if (size < 4) return Broken;
    std::vector<std::uint8_t> body(size - 4);
    if (!Receive(body.data(), body.size())) return Broken;
    kr::TCellHolder answer(kr::MakeCell(header[3], body.data(), body.size()));
    kr::TObjMaker reader(kr::TObjMaker::CreateOn, answer.get(), false);
    const std::string error = reader.ReadString(kr::kMsgError);
    if (error.empty()) return Answered;
    if (LastError.empty()) LastError = error;
    return Refused;
  }

 private:
  bool Send(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
      const ssize_t sent = ::send(fd_, bytes, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }
  bool Receive(void* data, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
      const ssize_t got = ::recv(fd_, bytes, size, 0);
      if (got <= 0) return false;
      bytes += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }

  kr::plat::TSocket fd_ = kr::plat::INVALID_SOCKET;
  std::uint32_t id_ = 0;

 public:
  // The first error a call was answered with.
  std::string LastError;
};

enum class TLoad { Reads, Commits, Mixed };

const char* LoadName(TLoad load) {
  switch (load) {
    case TLoad::Reads: return "reads";
    case TLoad::Commits: return "commits";
    case TLoad::Mixed: return "mixed";
  }
  return "";
}

struct TRun {
  double CallsPerSecond = 0;
  double SlowestMs = 0;
  double SlowestReadMs = 0;
  double SlowestCommitMs = 0;
  std::string Error;
  long Calls = 0;
  long Failed = 0;
  long SlowReads = 0;
};

// The commit logins acknowledged by every run, for the check after the restart.
std::vector<std::string> gAcknowledged;
int gRunNumber = 0;

// Once every client is ready, lets the load run for `seconds`, stops it and joins its threads;
// the seconds it ran.
double RunFor(double seconds, int clients, const std::atomic<int>& ready, std::atomic<bool>& stop,
              std::vector<std::thread>& threads, std::optional<std::thread>& slowReader) {
  while (ready.load() < clients) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (std::thread& thread : threads) thread.join();
  if (slowReader) slowReader->join();
  return elapsed;
}

// One client's figures added to the run's.
void AddClientFigures(TRun& run, const TRun& client) {
  run.Calls += client.Calls;
  run.Failed += client.Failed;
  run.SlowestReadMs = std::max(run.SlowestReadMs, client.SlowestReadMs);
  run.SlowestCommitMs = std::max(run.SlowestCommitMs, client.SlowestCommitMs);
  run.SlowestMs = std::max(run.SlowestReadMs, run.SlowestCommitMs);
  if (run.Error.empty()) run.Error = client.Error;
}

// `clients` connections calling for `seconds`; the mixed load adds the slow reader.
TRun RunLoad(std::uint16_t port, TLoad load, int clients, double seconds, bool oneLock) {
  const int base = oneLock ? kOneLock : 0;
  const int run = ++gRunNumber;
  struct TClientFigures : TRun {
    std::vector<std::string> Acknowledged;
  };
  std::vector<TClientFigures> figures(clients);
  std::atomic<bool> stop{false};
  std::atomic<long> slowReads{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      TClientFigures& mine = figures[c];
      std::optional<TClient> connected;
      try {
        connected.emplace(port);
      } catch (const std::exception& error) {
        ++mine.Failed;
        mine.Error = error.what();
        ++ready;
        return;
      }
      TClient& client = *connected;
      std::mt19937 random(static_cast<unsigned>(run * 1000 + c));
      // The first call waits for the connection's login; it is not counted.
      client.Call(base + kCmdRead);
      ++ready;
      while (ready.load() < clients && !stop.load()) std::this_thread::yield();
      int n = 0;
      while (!stop.load()) {
        const bool commit =
            load == TLoad::Commits || (load == TLoad::Mixed && random() % 2 == 0);
        const std::string login =
            commit ? "load-" + std::to_string(run) + "-" + std::to_string(c) + "-" + std::to_string(n++)
                   : std::string();
        const Clock::time_point start = Clock::now();
        const TClient::TOutcome outcome =
            client.Call(base + (commit ? kCmdCommit : kCmdRead), login);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (outcome == TClient::Broken) {
          // The line is gone (the server refused the connection): one failure, the client stops.
          if (!stop.load()) ++mine.Failed;
          if (mine.Error.empty()) mine.Error = "the connection broke";
          break;
        }
        ++mine.Calls;
        if (outcome == TClient::Refused) ++mine.Failed;
        if (outcome == TClient::Answered && commit) mine.Acknowledged.push_back(login);
        double& slowest = commit ? mine.SlowestCommitMs : mine.SlowestReadMs;
        slowest = std::max(slowest, ms);
      }
      if (mine.Error.empty()) mine.Error = client.LastError;
    });
  }
  std::optional<std::thread> slowReader;
  if (load == TLoad::Mixed) {
    slowReader.emplace([&] {
      try {
        TClient client(port);
        while (!stop.load())
          if (client.Call(base + kCmdSlowRead) == TClient::Answered) ++slowReads;
      } catch (const std::exception&) {
        // No slow reader: its count stays 0, which the line shows.
      }
    });
  }
  const double elapsed = RunFor(seconds, clients, ready, stop, threads, slowReader);
  TRun result;
  for (const TClientFigures& f : figures) {
    AddClientFigures(result, f);
    gAcknowledged.insert(gAcknowledged.end(), f.Acknowledged.begin(), f.Acknowledged.end());
  }
  result.CallsPerSecond = result.Calls / elapsed;
  result.SlowReads = slowReads.load();
  return result;
}

// ---- the SQLite peer -----------------------------------------------------------------------------

// The same commits (and, in the mixed load, the same reads and the slow reader) on SQLite in WAL
// mode, each client a thread with a connection of its own.
class TSqlitePeer {
 public:
  explicit TSqlitePeer(const std::string& dir) : path_(dir + "/peer.db") {
    fs::create_directories(dir);
    sqlite3* db = Open();
    Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, "CREATE TABLE users(id INTEGER PRIMARY KEY, login TEXT NOT NULL, password TEXT NOT NULL)");
    Exec(db, "BEGIN");
    for (int i = 0; i < kPreloadUsers; ++i)
      Exec(db, ("INSERT INTO users(login, password) VALUES('preload-" + std::to_string(i) + "', 'x')").c_str());
    Exec(db, "COMMIT");
    sqlite3_close(db);
  }

  TRun Run(TLoad load, int clients, double seconds) {
    const int run = ++runs_;
    std::vector<TRun> figures(clients);
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<long> slowReads{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        TRun& mine = figures[c];
        sqlite3* db = Open();
        TStatement insert(db, "INSERT INTO users(login, password) VALUES(?, 'x')");
        TStatement count(db, "SELECT count(*) FROM users");
        TStatement last(db, "SELECT login FROM users ORDER BY id DESC LIMIT 100");
        std::mt19937 random(static_cast<unsigned>(run * 1000 + c));
        ++ready;
        while (ready.load() < clients && !stop.load()) std::this_thread::yield();
        int n = 0;
        while (!stop.load()) {
          const bool commit = load == TLoad::Commits || (load == TLoad::Mixed && random() % 2 == 0);
          const Clock::time_point start = Clock::now();
          bool ok = true;
          if (commit) {
            const std::string login = "peer-" + std::to_string(run) + "-" + std::to_string(c) +
                                      "-" + std::to_string(n++);
            ok = Try(db, "BEGIN IMMEDIATE");
            if (ok) {
              sqlite3_bind_text(insert.Get(), 1, login.c_str(), -1, SQLITE_TRANSIENT);
              ok = insert.StepToEnd() && Try(db, "COMMIT");
              if (!ok) Try(db, "ROLLBACK");
            }
          } else {
            ok = Read(db, count, last);
          }
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          ++mine.Calls;
          if (!ok) {
            ++mine.Failed;
            if (mine.Error.empty()) mine.Error = sqlite3_errmsg(db);
          }
          double& slowest = commit ? mine.SlowestCommitMs : mine.SlowestReadMs;
          slowest = std::max(slowest, ms);
        }
        insert.Finish();
        count.Finish();
        last.Finish();
        sqlite3_close(db);
      });
    }
    std::optional<std::thread> slowReader;
    if (load == TLoad::Mixed) {
      slowReader.emplace([&] {
        sqlite3* db = Open();
        TStatement count(db, "SELECT count(*) FROM users");
        TStatement last(db, "SELECT login FROM users ORDER BY id DESC LIMIT 100");
        while (!stop.load()) {
          if (!Try(db, "BEGIN")) break;
          count.StepToEnd();  // the read transaction takes its snapshot here
          std::this_thread::sleep_for(std::chrono::milliseconds(kSlowReadMs));
          last.StepToEnd();
          if (Try(db, "COMMIT")) ++slowReads;
        }
        count.Finish();
        last.Finish();
        sqlite3_close(db);
      });
    }
    const double elapsed = RunFor(seconds, clients, ready, stop, threads, slowReader);
    TRun result;
    for (const TRun& f : figures) AddClientFigures(result, f);
    result.CallsPerSecond = result.Calls / elapsed;
    result.SlowReads = slowReads.load();
    return result;
  }

 private:
  class TStatement {
   public:
    TStatement(sqlite3* db, const char* sql) {
      Check(sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) == SQLITE_OK, "sqlite prepare");
    }
    ~TStatement() { Finish(); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
    sqlite3_stmt* Get() const { return statement_; }
    bool StepToEnd() {
      int code;
      while ((code = sqlite3_step(statement_)) == SQLITE_ROW) {
      }
      sqlite3_reset(statement_);
      return code == SQLITE_DONE;
    }
    void Finish() {
      if (statement_) sqlite3_finalize(statement_);
      statement_ = nullptr;
    }

   private:
    sqlite3_stmt* statement_ = nullptr;
  };

  sqlite3* Open() const {
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path_.c_str(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                     nullptr);
    Check(code == SQLITE_OK, "sqlite open");
    // A writer waits for the one before it however long that takes, as the server's commits do.
    sqlite3_busy_timeout(db, 600000);
    Exec(db, "PRAGMA synchronous=FULL");
    return db;
  }
  static bool Try(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  static void Exec(sqlite3* db, const char* sql) { Check(Try(db, sql), sqlite3_errmsg(db)); }
  // The reads of the server's read command: the list's length and the last 100 logins.
  static bool Read(sqlite3* db, TStatement& count, TStatement& last) {
    if (!Try(db, "BEGIN")) return false;
    const bool ok = count.StepToEnd() && last.StepToEnd();
    return Try(db, "COMMIT") && ok;
  }

  std::string path_;
  int runs_ = 0;
};

struct THostileRun {
  double SlowestReadMs = 0;
  double SlowestNewConnectionMs = 0;
  long Reads = 0;
  long NewConnections = 0;
  long HostileRuns = 0;
  long Failed = 0;
};

// 8 clients reading (under the server-wide lock) and a new connection every 100 ms, beside a hostile client running endless
// scripts (or not).
THostileRun RunHostile(std::uint16_t port, double seconds, bool hostile) {
  constexpr int kReaders = 8;
  std::atomic<bool> stop{false};
  std::vector<double> slowest(kReaders, 0);
  std::vector<long> reads(kReaders, 0);
  std::atomic<long> failed{0};
  std::atomic<long> hostileRuns{0};
  std::optional<std::thread> attacker;
  if (hostile) {
    attacker.emplace([&] {
      try {
        TClient client(port);
        while (!stop.load()) {
          if (client.Call(kCmdEndlessScript) == TClient::Broken) break;
          ++hostileRuns;
        }
      } catch (const std::exception&) {
      }
    });
    // Its first script is running before the others begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      try {
        TClient client(port);
        client.Call(kOneLock + kCmdRead);
        while (!stop.load()) {
          const Clock::time_point start = Clock::now();
          // Exclusive, as every data-source request is: it waits for the server-wide lock.
          if (client.Call(kOneLock + kCmdRead) != TClient::Answered) ++failed;
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          slowest[r] = std::max(slowest[r], ms);
          ++reads[r];
        }
      } catch (const std::exception&) {
        ++failed;
      }
    });
  }
  THostileRun result;
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds));
  while (Clock::now() < end) {
    const Clock::time_point start = Clock::now();
    try {
      TClient client(port);
      if (client.Call(kOneLock + kCmdRead) != TClient::Answered) ++failed;
    } catch (const std::exception&) {
      ++failed;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    result.SlowestNewConnectionMs = std::max(result.SlowestNewConnectionMs, ms);
    ++result.NewConnections;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  if (attacker) attacker->join();
  for (int r = 0; r < kReaders; ++r) {
    result.SlowestReadMs = std::max(result.SlowestReadMs, slowest[r]);
    result.Reads += reads[r];
  }
  result.Failed = failed.load();
  result.HostileRuns = hostileRuns.load();
  return result;
}

double SecondsFromCommandLine(int argc, char** argv) {
  double seconds = 120;
  if (const char* env = std::getenv("KR_BENCH_SECONDS")) seconds = std::atof(env);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") == 0) {
      seconds = 8;
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n\n%s", argv[0], argv[i], kUsage);
      std::exit(2);
    }
  }
  if (!(seconds > 0)) {
    std::fprintf(stderr, "%s: the seconds must be above 0\n", argv[0]);
    std::exit(2);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::AnswerHelp(argc, argv, kUsage);
  const double mixedSeconds = SecondsFromCommandLine(argc, argv);
  const double phaseSeconds = std::max(1.0, mixedSeconds / 8);
  const char* base = std::getenv("KR_BENCH_DIR");
  const std::string dir = std::string(base ? base : ".") + "/server_load_bench." +
                          std::to_string(::getpid());
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int exitCode = 0;
  try {
    TServer server(dir);
    std::printf("server load over loopback: %d cores; a run lasts %.0f s, the mixed one with 64 "
                "clients %.0f s\n",
                cores, phaseSeconds, mixedSeconds);
    std::printf("%-8s %7s %-12s %10s %12s %10s %8s\n", "load", "clients", "server", "calls/s",
                "slowest ms", "ideal", "ratio");
    std::optional<double> readRatioAt8;
    std::optional<TRun> mixedAt64;
    std::optional<TRun> commitsAt64;
    long failed = 0;
    const char* only = std::getenv("KR_BENCH_ONLY");
    for (TLoad load : {TLoad::Reads, TLoad::Commits, TLoad::Mixed}) {
      if (only && *only && std::strcmp(only, LoadName(load)) != 0) continue;
      for (bool oneLock : {false, true}) {
        double single = 0;
        for (int clients : {1, 8, 64}) {
          const double seconds = load == TLoad::Mixed && clients == 64 && !oneLock
                                     ? mixedSeconds
                                     : phaseSeconds;
          const TRun run = RunLoad(server.Port(), load, clients, seconds, oneLock);
          if (clients == 1) single = run.CallsPerSecond;
          const double ideal = single * std::min(clients, cores);
          const double ratio = ideal > 0 ? run.CallsPerSecond / ideal : 0;
          std::printf("%-8s %7d %-12s %10.1f %12.1f %10.1f %7.2fx", LoadName(load), clients,
                      oneLock ? "one lock" : "side by side", run.CallsPerSecond, run.SlowestMs,
                      ideal, ratio);
          if (load == TLoad::Mixed) {
            std::printf("  slowest read %.1f ms, commit %.1f ms; slow reads of %d ms: %ld",
                        run.SlowestReadMs, run.SlowestCommitMs, kSlowReadMs, run.SlowReads);
          }
          if (run.Failed > 0) {
            std::printf("  failed calls: %ld (%s)", run.Failed,
                        kr::plat::AnsiToUtf8(run.Error).c_str());
          }
          std::printf("\n");
          std::fflush(stdout);
          if (!oneLock) {
            failed += run.Failed;
            if (load == TLoad::Reads && clients == 8) readRatioAt8 = ratio;
            if (load == TLoad::Mixed && clients == 64) mixedAt64 = run;
            if (load == TLoad::Commits && clients == 64) commitsAt64 = run;
          }
        }
      }
    }
    if (!only || !*only || std::strcmp(only, "hostile") == 0) {
      const double seconds = std::max(phaseSeconds, 2.0 * kHostileScriptMs / 1000);
      const THostileRun calm = RunHostile(server.Port(), seconds, false);
      const THostileRun hostile = RunHostile(server.Port(), seconds, true);
      for (const auto& [name, run] : {std::pair{"none", calm}, std::pair{"one hostile client", hostile}}) {
        std::printf("%-20s reads %6ld  slowest read %8.1f ms  new connections %4ld  slowest "
                    "first call %8.1f ms  endless scripts %ld  failed %ld\n",
                    name, run.Reads, run.SlowestReadMs, run.NewConnections,
                    run.SlowestNewConnectionMs, run.HostileRuns, run.Failed);
      }
      const double worst = std::max(hostile.SlowestReadMs, hostile.SlowestNewConnectionMs);
      std::printf("hostile / calm slowest call: %.2fx\n",
                  worst / std::max(1.0, std::max(calm.SlowestReadMs, calm.SlowestNewConnectionMs)));
      kr::bench::PrintAim(worst < kHostileAimMs && hostile.HostileRuns > 0 && hostile.Failed == 0,
                          "one hostile client running endless scripts: the others' calls and new "
                          "connections answered within 100 ms",
                          "%.1f ms", worst);
    }
    // The commits' tail beside the SQLite peer doing the same, for as long.
    std::optional<double> tailRatio;
    const std::pair<TLoad, std::optional<TRun>> tails[] = {{TLoad::Commits, commitsAt64},
                                                           {TLoad::Mixed, mixedAt64}};
    for (const auto& [load, ours] : tails) {
      if (!ours) continue;
      TSqlitePeer peer(dir + "/" + LoadName(load));
      const TRun theirs = peer.Run(load, 64, load == TLoad::Mixed ? mixedSeconds : phaseSeconds);
      const double ratio = ours->SlowestCommitMs / std::max(0.001, theirs.SlowestCommitMs);
      std::printf("%-8s 64 clients, slowest commit: server %.1f ms (%.1f calls/s), SQLite WAL "
                  "%.1f ms (%.1f calls/s): %.2fx",
                  LoadName(load), ours->SlowestCommitMs, ours->CallsPerSecond,
                  theirs.SlowestCommitMs, theirs.CallsPerSecond, ratio);
      if (load == TLoad::Mixed) {
        std::printf("; SQLite slowest read %.1f ms, slow reads %ld", theirs.SlowestReadMs,
                    theirs.SlowReads);
      }
      if (theirs.Failed > 0) std::printf("  SQLite failed calls: %ld (%s)", theirs.Failed, theirs.Error.c_str());
      std::printf("\n");
      std::fflush(stdout);
      tailRatio = std::max(tailRatio.value_or(0.0), ratio);
    }
    const char* tailAim = "slowest commit at 64 clients within 3x of the SQLite WAL peer's";
    if (tailRatio) {
      kr::bench::PrintAim(*tailRatio <= kCommitTailAim, tailAim, "%.2fx", *tailRatio);
    } else {
      kr::bench::PrintAimNotMeasured(tailAim, "neither commits nor the mixed load run");
    }
    const std::size_t found = server.CountAfterRestart(gAcknowledged);
    std::printf("commits acknowledged: %zu, found after the restart: %zu\n", gAcknowledged.size(),
                found);
    const char* readsAim = "read calls/s at 8 clients at least 0.50x the ideal linear scaling";
    if (readRatioAt8) {
      kr::bench::PrintAim(*readRatioAt8 >= 0.5, readsAim, "%.2fx", *readRatioAt8);
    } else {
      kr::bench::PrintAimNotMeasured(readsAim, "reads not run");
    }
    // A read must never wait for another connection's read. Commits wait for each other (the
    // object service has one writer at a time, and a commit's span holds its flush to disk), so
    // their slowest is printed beside the commits' own load, not judged against the slow read.
    const char* readWaitAim =
        "mixed load, 64 clients: no read waits behind another connection's slow read (the "
        "slowest read shorter than it)";
    if (mixedAt64) {
      kr::bench::PrintAim(mixedAt64->SlowestReadMs < kSlowReadMs, readWaitAim, "%.1f ms of %d",
                          mixedAt64->SlowestReadMs, kSlowReadMs);
      std::printf("slowest commit at 64 clients: %.1f ms mixed, %.1f ms in the commits' own load\n",
                  mixedAt64->SlowestCommitMs, commitsAt64 ? commitsAt64->SlowestCommitMs : 0.0);
    } else {
      kr::bench::PrintAimNotMeasured(readWaitAim, "the mixed load not run");
    }
    kr::bench::PrintAim(found == gAcknowledged.size() && failed == 0,
                        "every acknowledged commit there after a restart, no call failed",
                        "%zu of %zu, %ld failed", found, gAcknowledged.size(), failed);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "server_load_bench: %s\n", kr::plat::AnsiToUtf8(error.what()).c_str());
    exitCode = 1;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return exitCode;
}
