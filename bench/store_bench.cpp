// The standard store beside SQLite and LMDB; what it measures and its aims: kUsage below.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/route.h"
#include "storage/store/standard_store.h"
#include "storage/store/store_interface.h"
#include "bench/bench_support.h"

namespace {

constexpr char kUsage[] = R"(Usage: store_bench [--help]

The standard store beside the two stores users would otherwise pick, in one run on the same disk:
SQLite (WAL, synchronous=FULL, one table of id + blob) and LMDB (default durable commits).
Workloads:
  commits  transactions of 10 objects of ~200 bytes, each commit durable   -> commits/s
  reads    random reads of 100,000 stored objects, warm                    -> ns/read
  open     opening a store of 100,000 objects after a clean shutdown and
           after the writing process was killed                            -> ms
Every figure is printed with its ratio to each baseline, then whether each aim was met.

Options:
  -h, --help        print this text and exit

Environment:
  KR_BENCH_DIR      the stores go to "store_bench.tmp" under this folder (put it on the
                    disk you want measured), under the current directory when unset
  KR_BENCH_SCALE=n  divides the counts by n (for profiling)
  KR_BENCH_ONLY=s   runs one store only: Korvalenta, SQLite or LMDB

Aims:
  commits/s at least 1.00x SQLite
  ns/read at most 1.50x LMDB
)";

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kObjectSize = 200;
constexpr int kPerCommit = 10;

// KR_BENCH_SCALE, at least 1.
std::uint32_t Scale() {
  const char* text = std::getenv("KR_BENCH_SCALE");
  const long n = text ? std::strtol(text, nullptr, 10) : 1;
  return n > 1 ? static_cast<std::uint32_t>(n) : 1u;
}

const std::uint32_t kObjects = 100000 / Scale();
const int kCommits = static_cast<int>(std::max(300 / Scale(), 1u));
const int kReads = static_cast<int>(1000000 / Scale());

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The bytes of object `id` in edition `edition`: deterministic, so a read can be checked.
std::string Payload(std::uint32_t id, std::uint32_t edition) {
  std::string s(kObjectSize, '\0');
  std::uint32_t x = id * 2654435761u ^ edition;
  for (auto& c : s) {
    x ^= x << 13; x ^= x >> 17; x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// One store under test: open (creating if needed), durable commits, reads by id, clean close.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual const char* Name() const = 0;
  virtual void Open(const std::string& dir) = 0;
  virtual void Commit(const std::vector<std::pair<std::uint32_t, std::string>>& objs) = 0;
  virtual std::size_t Read(std::uint32_t id) = 0;  // bytes read, 0 when absent
  virtual void Close() = 0;
};

// ---- the standard store ---------------------------------------------------------------------

// A commit is one journal record holding the transaction's objects, appended with flush (the
// durable step), then the objects written into the work area. Opening replays what the work area
// lacks from the journal, as the data engine does.
class StandardStoreEngine final : public Engine {
 public:
  const char* Name() const override { return "Korvalenta"; }
  void Open(const std::string& dir) override {
    kr::TKRSParams params;
    params.WorkPath = dir + "/WorkArea";
    params.RollbackPath = dir + "/RollBack";
    store_ = std::make_unique<kr::TStandartKRStore>(params);
    store_->InitStore(false);
    store_->StartStore();
    if (store_->State() == kr::TCustomKRStore::kReexecuting) {
      while (store_->ReexecStep()) {
        const std::uint32_t n = store_->HotPointTransactionNo();
        kr::TCellHolder tx(store_->LookupTransaction(n));
        if (tx) Apply(tx.get());
        store_->SetDBVersionByStart(n);
      }
    }
    n_ = std::max(store_->LastTransactionNo(), store_->DBVersion());
    store_->EnableOptimizer();
    Read(1);
  }
  void Commit(const std::vector<std::pair<std::uint32_t, std::string>>& objs) override {
    kr::PCellTree tx = kr::NewCellTree(4);
    std::uint32_t child = 0;
    for (const auto& [id, data] : objs) {
      std::string body(4 + data.size(), '\0');
      std::memcpy(body.data(), &id, 4);
      std::memcpy(body.data() + 4, data.data(), data.size());
      kr::TRoute route = kr::RouteFromArray({++child});
      kr::SetCellAtPath(tx, route, kr::MakeCell(kr::kCellNone, body.data(), body.size()));
      kr::FreeRoute(route);
    }
    kr::PackCellTreeInPlace(tx);  // a packed tree is one block
    kr::TCellHolder holder(tx);
    store_->CommitTransaction(++n_, tx, true);
    Apply(tx);
    store_->SetDBVersionByStart(n_);
  }
  std::size_t Read(std::uint32_t id) override {
    kr::TCellHolder tree(store_->ObjRead(id));
    if (!tree) return 0;
    kr::TRoute route = kr::RouteFromArray({1});
    kr::PConstCell cell = kr::GetCellAtPath(tree.get(), route);
    kr::FreeRoute(route);
    return cell ? kr::CellDataSize(cell) : 0;
  }
  void Close() override {
    store_->ShutdownStore();
    store_->CloseStore();
    store_.reset();
  }

 private:
  // Writes every object of a transaction record into the work area.
  void Apply(kr::PConstCellTree tx) {
    for (std::uint32_t child = 1;; ++child) {
      kr::TRoute route = kr::RouteFromArray({child});
      kr::PConstCell cell = kr::GetCellAtPath(tx, route);
      kr::FreeRoute(route);
      if (!cell || kr::CellDataSize(cell) < 4) break;
      std::uint32_t id = 0;
      std::memcpy(&id, kr::CellData(cell), 4);
      kr::PCellTree obj = kr::NewCellTree(4);
      kr::SetTreeHeadNumber(obj, id);
      kr::TRoute first = kr::RouteFromArray({1});
      kr::SetCellAtPath(obj, first,
                        kr::MakeCell(kr::kCellNone, kr::CellData(cell) + 4,
                                     kr::CellDataSize(cell) - 4));
      kr::FreeRoute(first);
      kr::PackCellTreeInPlace(obj);
      kr::TCellHolder holder(obj);
      store_->ObjWrite(id, obj);
    }
  }
  std::unique_ptr<kr::TStandartKRStore> store_;
  std::uint32_t n_ = 0;
};

// ---- SQLite ----------------------------------------------------------------------------------

class SqliteEngine final : public Engine {
 public:
  const char* Name() const override { return "SQLite"; }
  void Open(const std::string& dir) override {
    fs::create_directories(dir);
    Check(sqlite3_open((dir + "/bench.db").c_str(), &db_) == SQLITE_OK, "sqlite open");
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("CREATE TABLE IF NOT EXISTS obj(id INTEGER PRIMARY KEY, data BLOB)");
    Check(sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO obj(id, data) VALUES(?, ?)", -1, &put_, nullptr) ==
              SQLITE_OK, "sqlite prepare put");
    Check(sqlite3_prepare_v2(db_, "SELECT data FROM obj WHERE id = ?", -1, &get_, nullptr) == SQLITE_OK,
          "sqlite prepare get");
    // A read touches the table once, so that opening is measured with its first read.
    Read(1);
  }
  void Commit(const std::vector<std::pair<std::uint32_t, std::string>>& objs) override {
    Exec("BEGIN");
    for (const auto& [id, data] : objs) {
      sqlite3_bind_int64(put_, 1, id);
      sqlite3_bind_blob(put_, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
      Check(sqlite3_step(put_) == SQLITE_DONE, "sqlite put");
      sqlite3_reset(put_);
    }
    Exec("COMMIT");
  }
  std::size_t Read(std::uint32_t id) override {
    sqlite3_bind_int64(get_, 1, id);
    std::size_t n = 0;
    if (sqlite3_step(get_) == SQLITE_ROW) n = static_cast<std::size_t>(sqlite3_column_bytes(get_, 0));
    sqlite3_reset(get_);
    return n;
  }
  void Close() override {
    sqlite3_finalize(put_);
    sqlite3_finalize(get_);
    sqlite3_close(db_);
    put_ = get_ = nullptr;
    db_ = nullptr;
  }
  ~SqliteEngine() override {
    if (db_) Close();
  }

 private:
  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error("sqlite: " + m);
    }
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
};

// ---- LMDB ------------------------------------------------------------------------------------

class LmdbEngine final : public Engine {
 public:
  const char* Name() const override { return "LMDB"; }
  void Open(const std::string& dir) override {
    fs::create_directories(dir);
    Check(mdb_env_create(&env_) == 0, "lmdb env");
    mdb_env_set_mapsize(env_, std::size_t{1} << 30);
    Check(mdb_env_open(env_, dir.c_str(), 0, 0644) == 0, "lmdb open");
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn) == 0, "lmdb txn");
    Check(mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi_) == 0, "lmdb dbi");
    Check(mdb_txn_commit(txn) == 0, "lmdb commit");
    Check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &read_) == 0, "lmdb read txn");
    Read(1);
  }
  void Commit(const std::vector<std::pair<std::uint32_t, std::string>>& objs) override {
    mdb_txn_reset(read_);
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn) == 0, "lmdb txn");
    for (const auto& [id, data] : objs) {
      std::uint32_t key = id;
      MDB_val k{sizeof key, &key};
      MDB_val v{data.size(), const_cast<char*>(data.data())};
      Check(mdb_put(txn, dbi_, &k, &v, 0) == 0, "lmdb put");
    }
    Check(mdb_txn_commit(txn) == 0, "lmdb commit");
    Check(mdb_txn_renew(read_) == 0, "lmdb renew");
  }
  // Reads go through one read transaction kept open, as a reader of a version would.
  std::size_t Read(std::uint32_t id) override {
    std::uint32_t key = id;
    MDB_val k{sizeof key, &key};
    MDB_val v{};
    return mdb_get(read_, dbi_, &k, &v) == 0 ? v.mv_size : 0;
  }
  void Close() override {
    mdb_txn_abort(read_);
    mdb_env_close(env_);
    read_ = nullptr;
    env_ = nullptr;
  }
  ~LmdbEngine() override {
    if (env_) Close();
  }

 private:
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  MDB_txn* read_ = nullptr;
};

// ---- workloads -------------------------------------------------------------------------------

struct Figures {
  double commitsPerSec = 0;
  double nsPerRead = 0;
  double openCleanMs = 0;
  double openKilledMs = 0;
};

void Fill(Engine& e) {
  std::vector<std::pair<std::uint32_t, std::string>> batch;
  for (std::uint32_t id = 1; id <= kObjects; ++id) {
    batch.emplace_back(id, Payload(id, 0));
    if (batch.size() == 1000) {
      e.Commit(batch);
      batch.clear();
    }
  }
  if (!batch.empty()) e.Commit(batch);
}

double TimeOpen(const std::function<std::unique_ptr<Engine>()>& make, const std::string& dir) {
  auto e = make();
  const auto start = Clock::now();
  e->Open(dir);
  const double ms = Seconds(Clock::now() - start) * 1e3;
  e->Close();
  return ms;
}

Figures Run(const std::function<std::unique_ptr<Engine>()>& make, const std::string& dir) {
  Figures f;
  fs::remove_all(dir);
  {
    auto e = make();
    e->Open(dir);
    Fill(*e);

    std::mt19937 rnd(7);
    std::vector<std::pair<std::uint32_t, std::string>> batch;
    const auto start = Clock::now();
    for (int c = 0; c < kCommits; ++c) {
      batch.clear();
      for (int i = 0; i < kPerCommit; ++i) {
        const std::uint32_t id = rnd() % kObjects + 1;
        batch.emplace_back(id, Payload(id, static_cast<std::uint32_t>(c + 1)));
      }
      e->Commit(batch);
    }
    f.commitsPerSec = kCommits / Seconds(Clock::now() - start);

    std::vector<std::uint32_t> ids(kReads);
    for (auto& id : ids) id = rnd() % kObjects + 1;
    std::size_t total = 0;
    for (int i = 0; i < kReads / 10; ++i) total += e->Read(ids[i]);  // warm up
    const auto rstart = Clock::now();
    for (std::uint32_t id : ids) total += e->Read(id);
    f.nsPerRead = Seconds(Clock::now() - rstart) * 1e9 / kReads;
    Check(total >= static_cast<std::size_t>(kReads) * kObjectSize, "a read came back short");
    e->Close();
  }
  f.openCleanMs = TimeOpen(make, dir);

  // A writer killed in the middle of its commits: the next open does the recovery.
  const pid_t child = fork();
  if (child == 0) {
    auto e = make();
    e->Open(dir);
    std::vector<std::pair<std::uint32_t, std::string>> batch;
    for (std::uint32_t c = 0;; ++c) {
      batch.clear();
      for (std::uint32_t i = 0; i < kPerCommit; ++i) batch.emplace_back(c * 10 + i + 1, Payload(c, 9));
      e->Commit(batch);
      if (c == 50) {
        raise(SIGKILL);
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  f.openKilledMs = TimeOpen(make, dir);
  fs::remove_all(dir);
  return f;
}

void Ratio(const char* what, double ours, double theirs, const char* name, bool higherIsBetter) {
  std::printf("  %-22s %6.2fx %s%s\n", what, ours / theirs, name,
              higherIsBetter ? " (higher is better)" : " (lower is better)");
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);
  const char* base = std::getenv("KR_BENCH_DIR");
  // Its own folder under KR_BENCH_DIR, removed at the end: never the folder the user named.
  const std::string root = (fs::path(base && *base ? base : ".") / "store_bench.tmp").string();
  std::printf("store_bench: %u objects of %u bytes, %d commits of %d objects, %d random reads; folder %s\n",
              kObjects, kObjectSize, kCommits, kPerCommit, kReads, fs::absolute(root).c_str());

  struct Row {
    const char* name;
    std::function<std::unique_ptr<Engine>()> make;
    Figures f;
  };
  std::vector<Row> rows;
  rows.push_back({"Korvalenta", [] { return std::make_unique<StandardStoreEngine>(); }, {}});
  rows.push_back({"SQLite", [] { return std::make_unique<SqliteEngine>(); }, {}});
  rows.push_back({"LMDB", [] { return std::make_unique<LmdbEngine>(); }, {}});

  const char* only = std::getenv("KR_BENCH_ONLY");
  if (only && *only) {
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const Row& r) { return std::strcmp(r.name, only) != 0; }),
               rows.end());
    if (rows.empty()) {
      std::fprintf(stderr, "store_bench: no store named %s\n", only);
      return 1;
    }
  }
  try {
    for (auto& r : rows) {
      r.f = Run(r.make, root + "/" + r.name);
      std::printf("%-10s  %9.0f commits/s  %8.1f ns/read  open %8.1f ms clean, %8.1f ms after kill\n", r.name,
                  r.f.commitsPerSec, r.f.nsPerRead, r.f.openCleanMs, r.f.openKilledMs);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_bench: %s\n", e.what());
    return 1;
  }
  auto figuresOf = [&](const char* name) -> const Figures* {
    for (const Row& r : rows)
      if (std::strcmp(r.name, name) == 0) return &r.f;
    return nullptr;
  };
  const Figures* ours = figuresOf("Korvalenta");
  for (std::size_t i = 1; i < rows.size() && ours; ++i) {
    std::printf("against %s:\n", rows[i].name);
    Ratio("commits/s", ours->commitsPerSec, rows[i].f.commitsPerSec, rows[i].name, true);
    Ratio("ns/read", ours->nsPerRead, rows[i].f.nsPerRead, rows[i].name, false);
    Ratio("open (clean)", ours->openCleanMs, rows[i].f.openCleanMs, rows[i].name, false);
    Ratio("open (after kill)", ours->openKilledMs, rows[i].f.openKilledMs, rows[i].name, false);
  }
  const auto verdict = [&](const char* aim, const char* baseline, double limit, bool atLeast,
                           double Figures::*figure) {
    const Figures* theirs = figuresOf(baseline);
    if (!ours || !theirs) {
      kr::bench::PrintAimNotMeasured(aim, ours ? "the baseline was not run" : "Korvalenta was not run");
      return;
    }
    const double ratio = ours->*figure / theirs->*figure;
    kr::bench::PrintAim(atLeast ? ratio >= limit : ratio <= limit, aim, "%.2fx", ratio);
  };
  verdict("commits/s at least 1.00x SQLite", "SQLite", 1.00, true, &Figures::commitsPerSec);
  verdict("ns/read at most 1.50x LMDB", "LMDB", 1.50, false, &Figures::nsPerRead);
  fs::remove_all(root);
  return 0;
}
