// The standard store beside SQLite and LMDB; what it measures and its aims: kUsage below.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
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

// The limits in this text are only words: main holds them again as literals in its verdicts, so an
// aim is changed in both places.
constexpr char kUsage[] = R"(Usage: store_bench [--help]

The standard store beside the two stores users would otherwise pick, in one run on the same disk:
SQLite (WAL, synchronous=FULL, one table of id + blob) and LMDB (default durable commits).
Workloads, each measured in 5 windows (the median is judged, the spread printed beside it):
  commits  windows of 1,000 transactions of 10 objects of ~200 bytes, each
           commit durable                                                  -> commits/s
  reads    windows of 200,000 random reads of 100,000 stored objects, warm -> ns/read
  syscalls a child process opens the store and commits 200 transactions of 10
           objects under ptrace (this program as the tracer, every thread
           followed); the system calls made between the first commit's start
           and the last one's end are counted                           -> calls/commit
  open     opening the store of 100,000 objects after a clean shutdown     -> ms
  kill     a child process opens the store, commits transactions of 10
           objects and is killed with SIGKILL after 200 of them; the next
           open recovers (for the standard store: the rebuild of what the
           child changed and the re-execution of its transactions)         -> ms
           once with 100,000 objects and once after growing the store to
           400,000, each time from a fresh check point (SQLite: a WAL
           checkpoint), so that the work since it is the same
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
  at most 12 system calls per commit
  ns/read at most 1.50x LMDB
  open after a kill at most 10x SQLite's
  open after a kill of a store 4x as large at most 1.50x as long (the recovery follows the
  work since the check point, not the size of the store)
)";

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Payload bytes of one object. The standard store puts a 4-byte id before them in its transaction
// record, so a cell there is 204 bytes while the stored object stays at 200.
constexpr std::uint32_t kObjectSize = 200;
constexpr int kPerCommit = 10;

// KR_BENCH_SCALE, at least 1.
std::uint32_t Scale() {
  // Unset gives 1, and so does text without a leading number (strtol returns 0) or a negative
  // value; only n > 1 divides the counts.
  const char* text = std::getenv("KR_BENCH_SCALE");
  const long n = text ? std::strtol(text, nullptr, 10) : 1;
  return n > 1 ? static_cast<std::uint32_t>(n) : 1u;
}

constexpr int kWindows = 5;
constexpr std::uint32_t kGrowth = 4;
// The scaled counts are set before main runs, from the environment, and stay fixed for the whole
// run. KR_BENCH_SCALE=10 gives 10,000 objects, 100 commits per window and 20,000 reads per window.
const std::uint32_t kObjects = 100000 / Scale();
// The division is whole: a scale of 5000 gives 1000 / 5000 = 0, and the lower bound of 1 keeps the
// window from being empty.
const int kCommitsPerWindow = static_cast<int>(std::max(1000 / Scale(), 1u));
const int kReadsPerWindow = static_cast<int>(200000 / Scale());
const int kCommitsBeforeKill = static_cast<int>(std::max(200 / Scale(), 1u));
const int kTracedCommits = static_cast<int>(std::max(200 / Scale(), 1u));

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The bytes of object `id` in edition `edition`: deterministic, so a read can be checked.
std::string Payload(std::uint32_t id, std::uint32_t edition) {
  std::string s(kObjectSize, '\0');
  // The multiplier is odd, so within one edition distinct ids start from distinct states; another
  // edition of the same id starts from another state too.
  std::uint32_t x = id * 2654435761u ^ edition;
  for (auto& c : s) {
    // A xorshift step: it maps a nonzero state to a nonzero state, so the sequence does not
    // collapse to zeros. Only the low byte of each state is used.
    x ^= x << 13; x ^= x >> 17; x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// Turns a failed step into an exception. In the parent it ends the run through main's catch; in a
// forked child the child's own catch turns it into an exit status.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// One store under test: open (creating if needed), durable commits, reads by id, a check point
// (what a recovery would start from), clean close.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual const char* Name() const = 0;
  // Each implementation ends with Read(1), so the time of opening includes the first access to the
  // data and not just the making of handles.
  virtual void Open(const std::string& dir) = 0;
  // The ids of a batch may repeat, since RandomBatch draws them independently; the later entry
  // must win, and a put of an existing id must replace it.
  virtual void Commit(const std::vector<std::pair<std::uint32_t, std::string>>& objs) = 0;
  virtual std::size_t Read(std::uint32_t id) = 0;  // bytes read, 0 when absent
  virtual void CheckPoint() = 0;
  virtual void Close() = 0;
};

// ---- the standard store ---------------------------------------------------------------------

// The transaction at the hot point's cursor, which the store keeps to its subclasses; the object
// service reads it the same way while it re-executes.
struct HotPointReader : kr::TCustomKRStore {
  static kr::PConstCellTree Read(kr::TCustomKRStore& store) {
    // The member pointer is formed through the derived class, which is what gives access to a
    // protected member. Its type still belongs to the base, so it can be applied to a store that
    // is not a HotPointReader.
    return (store.*(&HotPointReader::GetHotPointTransaction))();
  }
};

// A commit is one journal record holding the transaction's objects, appended with flush (the
// durable step), then the objects written into the work area. Opening replays what the work area
// lacks from the journal, as the object service does.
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
    // One turn for each transaction to be re-executed: fetch it at the cursor, write its objects,
    // then move the database version to the number in its head. The version goes last so that it
    // does not name a transaction whose objects are not yet written.
    if (store_->State() == kr::TCustomKRStore::kReexecuting) {
      while (store_->ReexecStep()) {
        kr::PConstCellTree tx = HotPointReader::Read(*store_);
        Check(tx != nullptr, "no transaction at the hot point's cursor");
        Apply(tx);
        store_->SetDBVersionByStart(kr::TreeHeadNumber(tx));
      }
    }
    // The last number in use, whichever of the journal and the work area is further on. With 200
    // in the journal and version 198, n_ becomes 200 and the next commit takes 201.
    n_ = std::max(store_->LastTransactionNo(), store_->DBVersion());
    store_->EnableOptimizer();
    Read(1);
  }
  void Commit(const std::vector<std::pair<std::uint32_t, std::string>>& objs) override {
    kr::PCellTree tx = kr::NewCellTree(4);
    // Objects become children 1, 2, 3 and so on without gaps; Apply depends on that, as it stops
    // at the first number it does not find.
    std::uint32_t child = 0;
    for (const auto& [id, data] : objs) {
      std::string body(4 + data.size(), '\0');
      // The id goes in as its four bytes in the machine's own order, and Apply copies them out the
      // same way.
      std::memcpy(body.data(), &id, 4);
      std::memcpy(body.data() + 4, data.data(), data.size());
      kr::TRoute route = kr::RouteFromArray({++child});
      kr::SetCellAtPath(tx, route, kr::MakeCell(kr::kCellNone, body.data(), body.size()));
      kr::FreeRoute(route);
    }
    kr::PackCellTreeInPlace(tx);  // a packed tree is one block
    kr::TCellHolder holder(tx);
    // The journal record comes before the writes to the work area. A process killed between the
    // two leaves the transaction in the journal, and the next Open applies it again; that does no
    // harm to objects already written, because each is written whole.
    store_->CommitTransaction(++n_, tx, true);
    Apply(tx);
    store_->SetDBVersionByStart(n_);
  }
  std::size_t Read(std::uint32_t id) override {
    // The holder owns the tree that ObjRead returns, on each way out of the method. The payload
    // sits in child 1, where Apply put it, so a present object gives 200 and an absent one 0.
    kr::TCellHolder tree(store_->ObjRead(id));
    if (!tree) return 0;
    kr::TRoute route = kr::RouteFromArray({1});
    kr::PConstCell cell = kr::GetCellAtPath(tree.get(), route);
    kr::FreeRoute(route);
    return cell ? kr::CellDataSize(cell) : 0;
  }
  // Right after a clean open the archive holds what the journal does, so the point can be made.
  void CheckPoint() override { store_->CreateCheckPoint("store_bench", 0); }
  // The orderly shutdown comes before the close, and the object is dropped last, so a later Open
  // builds a new one from the files.
  void Close() override {
    store_->ShutdownStore();
    store_->CloseStore();
    store_.reset();
  }

 private:
  // Writes every object of a transaction record into the work area.
  void Apply(kr::PConstCellTree tx) {
    // Has no count to go by: for a record of 10 objects, children 1 to 10 are written and the
    // failed lookup of child 11 ends the loop. A cell too short to hold an id ends it too.
    for (std::uint32_t child = 1;; ++child) {
      kr::TRoute route = kr::RouteFromArray({child});
      kr::PConstCell cell = kr::GetCellAtPath(tx, route);
      // Freed before the test below, so that leaving the loop does not skip it.
      kr::FreeRoute(route);
      if (!cell || kr::CellDataSize(cell) < 4) break;
      std::uint32_t id = 0;
      std::memcpy(&id, kr::CellData(cell), 4);
      // The stored form differs from the record's: the id moves to the tree's head number and
      // child 1 keeps only the payload, 204 - 4 = 200 bytes.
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
  // Null except between Open and Close.
  std::unique_ptr<kr::TStandartKRStore> store_;
  // The number of the last transaction; Commit raises it before use, so numbers go up by one and
  // continue after a reopen.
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
    // In WAL mode FULL syncs the log at each commit. With NORMAL a commit could be lost on power
    // failure, and the comparison with the other stores' durable commits would not hold.
    Exec("PRAGMA synchronous=FULL");
    // An INTEGER PRIMARY KEY is the table's own row id, so a lookup by id goes straight to the row
    // without a second index.
    Exec("CREATE TABLE IF NOT EXISTS obj(id INTEGER PRIMARY KEY, data BLOB)");
    // Prepared after the table exists, because preparing resolves its name, and then reused so
    // that parsing SQL is not part of each put. OR REPLACE lets a batch rewrite existing ids and
    // repeat one.
    Check(sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO obj(id, data) VALUES(?, ?)", -1, &put_, nullptr) ==
              SQLITE_OK, "sqlite prepare put");
    Check(sqlite3_prepare_v2(db_, "SELECT data FROM obj WHERE id = ?", -1, &get_, nullptr) == SQLITE_OK,
          "sqlite prepare get");
    // A read touches the table once, so that opening is measured with its first read.
    Read(1);
  }
  void Commit(const std::vector<std::pair<std::uint32_t, std::string>>& objs) override {
    // One explicit transaction for the batch; without it each put would commit, and sync, by
    // itself.
    Exec("BEGIN");
    for (const auto& [id, data] : objs) {
      sqlite3_bind_int64(put_, 1, id);
      // SQLITE_STATIC means SQLite does not copy the bytes. They belong to objs, which outlives
      // the step that reads them.
      sqlite3_bind_blob(put_, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
      Check(sqlite3_step(put_) == SQLITE_DONE, "sqlite put");
      // A statement must be reset before it takes new bindings; without this the second object of
      // a batch could not be bound.
      sqlite3_reset(put_);
    }
    Exec("COMMIT");
  }
  std::size_t Read(std::uint32_t id) override {
    sqlite3_bind_int64(get_, 1, id);
    std::size_t n = 0;
    // The size is taken before the reset, after which the column is no longer valid. The reset
    // also ends the implicit read transaction, which would otherwise hold back a later check
    // point.
    if (sqlite3_step(get_) == SQLITE_ROW) n = static_cast<std::size_t>(sqlite3_column_bytes(get_, 0));
    sqlite3_reset(get_);
    return n;
  }
  // TRUNCATE copies the log into the database and cuts the log to zero bytes, so a recovery
  // afterwards has only later commits to go through.
  void CheckPoint() override { Exec("PRAGMA wal_checkpoint(TRUNCATE)"); }
  void Close() override {
    // The statements go first: sqlite3_close refuses to close a connection that still has
    // unfinalized ones. Finalizing a null statement does nothing.
    sqlite3_finalize(put_);
    sqlite3_finalize(get_);
    sqlite3_close(db_);
    put_ = get_ = nullptr;
    db_ = nullptr;
  }
  ~SqliteEngine() override {
    // For the path where an exception skips the explicit Close; db_ is null after a normal one, so
    // nothing is closed twice.
    if (db_) Close();
  }

 private:
  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      // The message is SQLite's allocation, so it is copied and freed before the throw.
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
    // The map size is the upper limit of the database, 1 GiB here, and has to be set between
    // creating and opening the environment. The largest series holds 400,000 x 200 bytes = 80 MB
    // of payload, well below it.
    mdb_env_set_mapsize(env_, std::size_t{1} << 30);
    // Flags of 0 keep LMDB's default, a sync to disk in each commit of a write transaction.
    Check(mdb_env_open(env_, dir.c_str(), 0, 0644) == 0, "lmdb open");
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn) == 0, "lmdb txn");
    // MDB_INTEGERKEY compares keys as native integers, so each key must have the same size: Commit
    // and Read both pass a 4-byte id.
    Check(mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi_) == 0, "lmdb dbi");
    // The database handle becomes usable by other transactions only once the one that opened it
    // has committed, so the read transaction begins after this.
    Check(mdb_txn_commit(txn) == 0, "lmdb commit");
    Check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &read_) == 0, "lmdb read txn");
    Read(1);
  }
  void Commit(const std::vector<std::pair<std::uint32_t, std::string>>& objs) override {
    // Lets go of the old snapshot before writing. A reader that kept it would stop LMDB from
    // reusing the pages freed since, and the file would grow.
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
    // Takes a new snapshot, so that later reads see this commit; the reset transaction cannot be
    // read from until then.
    Check(mdb_txn_renew(read_) == 0, "lmdb renew");
  }
  // Reads go through one read transaction kept open, as a reader of a version would.
  std::size_t Read(std::uint32_t id) override {
    std::uint32_t key = id;
    MDB_val k{sizeof key, &key};
    MDB_val v{};
    // Gives the length found in the map without copying the value.
    return mdb_get(read_, dbi_, &k, &v) == 0 ? v.mv_size : 0;
  }
  // Every commit is a whole new root: there is nothing to recover from.
  void CheckPoint() override {}
  void Close() override {
    // Transactions must be finished before the environment is closed, as its memory map goes away
    // with it.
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

using Windows = std::vector<double>;

// What Run gathers for one store. The vectors hold one value for each window, and medians are
// taken only when printing or judging.
struct Figures {
  Windows commitsPerSec;
  // -1 when it could not be counted; main tests for that before printing or judging it.
  double syscallsPerCommit = 0;
  std::string syscallsTop;  // the most frequent calls, "name count/commit, ..."
  Windows nsPerRead;
  Windows openCleanMs;
  Windows openKilledMs;       // with kObjects objects
  Windows openKilledLargeMs;  // with kGrowth x kObjects objects
};

using Batch = std::vector<std::pair<std::uint32_t, std::string>>;

// Objects first..last (edition 0), 1,000 to a commit.
void Fill(Engine& e, std::uint32_t first, std::uint32_t last) {
  Batch batch;
  for (std::uint32_t id = first; id <= last; ++id) {
    batch.emplace_back(id, Payload(id, 0));
    // Large batches keep the number of durable commits low: 100,000 objects take 100. A remainder
    // goes in after the loop, for example 333 objects of 33,333.
    if (batch.size() == 1000) {
      e.Commit(batch);
      batch.clear();
    }
  }
  if (!batch.empty()) e.Commit(batch);
}

// kPerCommit random objects of 1..objects in a new edition.
Batch RandomBatch(std::mt19937& rnd, std::uint32_t objects, std::uint32_t edition) {
  Batch batch;
  for (int i = 0; i < kPerCommit; ++i) {
    // Ids start at 1, as in Fill, so each draw names an object that exists already and a commit
    // rewrites instead of adding. An id may come up twice in one batch.
    const std::uint32_t id = rnd() % objects + 1;
    batch.emplace_back(id, Payload(id, edition));
  }
  return batch;
}

double TimeOpen(const std::function<std::unique_ptr<Engine>()>& make, const std::string& dir) {
  auto e = make();
  // Making the engine and closing it stay outside the time. The close still matters: it leaves the
  // store cleanly shut for the next window.
  const auto start = Clock::now();
  e->Open(dir);
  const double ms = Seconds(Clock::now() - start) * 1e3;
  e->Close();
  return ms;
}

// Opens the store, makes a check point and closes it again.
void CheckPointAt(const std::function<std::unique_ptr<Engine>()>& make, const std::string& dir) {
  auto e = make();
  e->Open(dir);
  e->CheckPoint();
  e->Close();
}

// A child process opens the store and commits until the parent, having seen kCommitsBeforeKill
// commits acknowledged through a pipe, kills it with SIGKILL: the kill lands wherever the child
// is, most likely inside the next commit.
void KillWhileCommitting(const std::function<std::unique_ptr<Engine>()>& make,
                         const std::string& dir, std::uint32_t objects, std::uint32_t seed) {
  int fds[2];
  Check(::pipe(fds) == 0, "pipe");
  // Text still in the buffer would be copied into the child with the rest of its memory.
  std::fflush(stdout);
  const pid_t child = ::fork();
  Check(child >= 0, "fork");
  if (child == 0) {
    ::close(fds[0]);
    // The exception must not leave this block: the child is a copy of the whole program and would
    // go on through the parent's code. For the same reason it ends with _exit.
    try {
      auto e = make();
      e->Open(dir);
      std::mt19937 rnd(seed);
      for (std::uint32_t c = 0;; ++c) {
        // The edition goes up with c, so an object drawn again gets other bytes than the commit
        // before would have given it.
        e->Commit(RandomBatch(rnd, objects, 1000000 + seed + c));
        const char done = 1;
        // The byte is sent only after Commit has returned, so the parent counts commits the store
        // has acknowledged, not ones merely begun.
        if (::write(fds[1], &done, 1) != 1) ::_exit(3);
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "store_bench: the killed writer failed: %s\n", error.what());
    }
    ::_exit(2);
  }
  ::close(fds[1]);
  int seen = 0;
  char buffer[256];
  while (seen < kCommitsBeforeKill) {
    // One read may bring several acknowledgements at once, so the bytes are added up. The count
    // can pass the limit, and the child goes on committing until the signal arrives.
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // The parent has closed its own writing end, so a child that dies early gives end of file here
    // instead of a wait without end.
    if (n <= 0) break;
    seen += static_cast<int>(n);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is gone, so its files and locks are released before the next open; a
  // wait broken by a signal is repeated.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(fds[0]);
  // Both conditions are needed: a child that failed by itself would leave a store without the
  // intended unfinished work, and the open after it would measure something else.
  Check(seen >= kCommitsBeforeKill && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
        "the writer to be killed ended on its own");
}

// The traced child marks the start and the end of the counted span with a call nobody else
// makes: getpgid of a process that cannot exist.
constexpr long kMarkPid = -0x5e7c;

// Made as a raw system call, so the tracer finds the number and the argument just as written here.
// It is matched on entry, so that the call fails does not matter.
void MarkSpan() { ::syscall(SYS_getpgid, kMarkPid); }

// Null for a number not listed; the caller then prints "#" and the number.
const char* SyscallName(long number) {
  switch (number) {
    case SYS_read: return "read";
    case SYS_write: return "write";
    case SYS_pread64: return "pread64";
    case SYS_pwrite64: return "pwrite64";
    case SYS_readv: return "readv";
    case SYS_writev: return "writev";
    case SYS_lseek: return "lseek";
    case SYS_fstat: return "fstat";
    case SYS_newfstatat: return "newfstatat";
    case SYS_statx: return "statx";
    case SYS_fsync: return "fsync";
    case SYS_fdatasync: return "fdatasync";
    case SYS_openat: return "openat";
    case SYS_close: return "close";
    case SYS_fcntl: return "fcntl";
    case SYS_flock: return "flock";
    case SYS_futex: return "futex";
    case SYS_mmap: return "mmap";
    case SYS_munmap: return "munmap";
    case SYS_mremap: return "mremap";
    case SYS_madvise: return "madvise";
    case SYS_msync: return "msync";
    case SYS_ftruncate: return "ftruncate";
    case SYS_fallocate: return "fallocate";
    case SYS_brk: return "brk";
    case SYS_getpid: return "getpid";
    case SYS_gettid: return "gettid";
    case SYS_clock_gettime: return "clock_gettime";
    case SYS_rename: return "rename";
    case SYS_renameat: return "renameat";
    case SYS_unlink: return "unlink";
    case SYS_unlinkat: return "unlinkat";
    default: return nullptr;
  }
}

// A child opens the store and makes kTracedCommits commits between two marks while this process
// traces it and every thread it starts, counting system call entries between the marks.
void CountSyscalls(const std::function<std::unique_ptr<Engine>()>& make, const std::string& dir,
                   std::uint32_t objects, Figures& f) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  Check(child >= 0, "fork");
  if (child == 0) {
    try {
      auto e = make();
      e->Open(dir);
      std::mt19937 rnd(11);
      std::vector<Batch> batches;
      // Built before the first mark, so that system calls made for the batches' memory are not
      // counted as the store's.
      for (int c = 0; c < kTracedCommits; ++c) batches.push_back(RandomBatch(rnd, objects, 2000000 + c));
      // Fails when a tracer is attached already. Status 4 stands for that case alone, and the
      // parent turns it into "not measured" instead of an error.
      if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(4);
      ::raise(SIGSTOP);
      // The stop just before lets the parent set its options before this mark. The second mark
      // comes before Close, so the calls of the shutdown are left out.
      MarkSpan();
      for (const Batch& batch : batches) e->Commit(batch);
      MarkSpan();
      e->Close();
      ::_exit(0);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "store_bench: the traced writer failed: %s\n", error.what());
    }
    ::_exit(2);
  }
  int status = 0;
  Check(::waitpid(child, &status, 0) == child, "wait for the traced child");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 4) {
    // This program is traced itself (a debugger, strace): the count is left out.
    f.syscallsPerCommit = -1;
    return;
  }
  Check(WIFSTOPPED(status), "the traced child did not stop");
  // TRACESYSGOOD sets bit 0x80 in the signal of a system call stop, to tell it from a real
  // SIGTRAP. TRACECLONE attaches threads started from here on, and EXITKILL ends the child if this
  // process goes away first.
  Check(::ptrace(PTRACE_SETOPTIONS, child, nullptr,
                 PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL) == 0,
        "ptrace options");
  // Resumes the child up to its next system call entry or exit; the signal of 0 drops the SIGSTOP
  // it raised.
  Check(::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) == 0, "ptrace");
  // 0 before the span, 1 inside it, 2 after it.
  int marks = 0;
  long counted = 0;
  std::map<long, long> byNumber;
  for (;;) {
    // Takes whichever traced thread stops next; __WALL includes threads, which an ordinary wait
    // for children would pass over.
    const pid_t thread = ::waitpid(-1, &status, __WALL);
    if (thread < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A thread that ends needs no resuming. Only the end of the child itself ends the loop.
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (thread == child) break;
      continue;
    }
    int inject = 0;
    const int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      // A system call stops the thread twice, on entry and on exit; taking entries alone counts it
      // once.
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, thread, sizeof info, &info) > 0 &&
          info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        const long number = static_cast<long>(info.entry.nr);
        // Tested before the counting, so the marks themselves do not enter the figure.
        if (number == SYS_getpgid && static_cast<long>(info.entry.args[0]) == kMarkPid) {
          ++marks;
        } else if (marks == 1) {
          ++counted;
          ++byNumber[number];
        }
      }
    } else if (stop == SIGTRAP || stop == SIGSTOP) {
      // A clone event, or a new thread's first stop: nothing to deliver.
    } else {
      // Any other signal is handed on when the thread resumes; otherwise tracing would swallow it.
      inject = stop;
    }
    ::ptrace(PTRACE_SYSCALL, thread, nullptr, reinterpret_cast<void*>(static_cast<long>(inject)));
  }
  // A child that failed midway leaves the count at 1, and a figure from part of the commits would
  // be too low.
  Check(marks == 2, "the traced writer did not finish its commits");
  f.syscallsPerCommit = static_cast<double>(counted) / kTracedCommits;
  // The map is ordered by call number, so the pairs are copied out to be sorted by how often each
  // call was made.
  std::vector<std::pair<long, long>> top(byNumber.begin(), byNumber.end());
  std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < top.size() && i < 6; ++i) {
    const char* name = SyscallName(top[i].first);
    char item[64];
    std::snprintf(item, sizeof item, "%s%s %.1f", i ? ", " : "",
                  name ? name : ("#" + std::to_string(top[i].first)).c_str(),
                  static_cast<double>(top[i].second) / kTracedCommits);
    f.syscallsTop += item;
  }
}

// The steps build on one another in one folder: fill, commits, reads, traced commits, check point,
// clean opens, kills, growth, check point, kills again. Moving a step changes what the later ones
// start from.
Figures Run(const std::function<std::unique_ptr<Engine>()>& make, const std::string& dir) {
  Figures f;
  fs::remove_all(dir);
  // A fixed seed, so each store gets the same ids in the same order.
  std::mt19937 rnd(7);
  {
    auto e = make();
    e->Open(dir);
    Fill(*e, 1, kObjects);
    // Raised before use, so the first rewrite has edition 1 and differs from the edition 0 that
    // Fill wrote.
    std::uint32_t edition = 0;
    for (int w = 0; w < kWindows; ++w) {
      const auto start = Clock::now();
      for (int c = 0; c < kCommitsPerWindow; ++c) e->Commit(RandomBatch(rnd, kObjects, ++edition));
      f.commitsPerSec.push_back(kCommitsPerWindow / Seconds(Clock::now() - start));
    }
    std::vector<std::uint32_t> ids(static_cast<std::size_t>(kReadsPerWindow));
    std::size_t total = 0;
    for (int w = 0; w <= kWindows; ++w) {  // the first window warms up
      // Drawn before the clock starts, so the generator's time is not counted as reading.
      for (auto& id : ids) id = rnd() % kObjects + 1;
      const auto start = Clock::now();
      for (std::uint32_t id : ids) total += e->Read(id);
      if (w > 0) f.nsPerRead.push_back(Seconds(Clock::now() - start) * 1e9 / kReadsPerWindow);
    }
    // With default counts this asks for 200,000 x 6 x 200 = 240,000,000 bytes, the warming window
    // included. An absent object adds 0 and fails it; using the total also keeps the reads from
    // being dropped as unused.
    Check(total >= ids.size() * (kWindows + 1) * kObjectSize, "a read came back short");
    e->Close();
  }
  CountSyscalls(make, dir, kObjects, f);
  CheckPointAt(make, dir);
  for (int w = 0; w < kWindows; ++w) f.openCleanMs.push_back(TimeOpen(make, dir));
  for (int w = 0; w < kWindows; ++w) {
    // TimeOpen has recovered and closed the store by the time the next child starts, so each kill
    // acts on a sound store. The seed differs from window to window but is the same for each
    // store.
    KillWhileCommitting(make, dir, kObjects, rnd());
    f.openKilledMs.push_back(TimeOpen(make, dir));
  }
  {
    auto e = make();
    e->Open(dir);
    // Adds ids 100,001 to 400,000 by default and leaves the first ones as they are.
    Fill(*e, kObjects + 1, kGrowth * kObjects);
    e->Close();
  }
  // Puts the 300 commits of the growth behind the check point; otherwise the larger series would
  // also recover those, and the growth figure would not show the effect of size alone.
  CheckPointAt(make, dir);
  for (int w = 0; w < kWindows; ++w) {
    KillWhileCommitting(make, dir, kGrowth * kObjects, rnd());
    f.openKilledLargeMs.push_back(TimeOpen(make, dir));
  }
  fs::remove_all(dir);
  return f;
}

double Median(const Windows& w) { return kr::bench::Summarize(w).Median; }

void PrintFigure(const char* what, const Windows& w, int precision) {
  std::printf("  %-34s %s\n", what, kr::bench::FormatFigures(kr::bench::Summarize(w), precision).c_str());
}

// Always ours divided by theirs, so 2.00x means twice as fast for commits/s but twice as slow for
// ns/read.
void Ratio(const char* what, double ours, double theirs, const char* name, bool higherIsBetter) {
  std::printf("  %-34s %6.2fx %s%s\n", what, ours / theirs, name,
              higherIsBetter ? " (higher is better)" : " (lower is better)");
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);
  const char* base = std::getenv("KR_BENCH_DIR");
  // Its own folder under KR_BENCH_DIR, removed at the end: never the folder the user named.
  const std::string root = (fs::path(base && *base ? base : ".") / "store_bench.tmp").string();
  std::printf("store_bench: %u objects of %u bytes (%u for the second kill series); %d windows of "
              "%d commits of %d objects, of %d random reads, of one open, of one kill after %d "
              "commits; folder %s\n",
              kObjects, kObjectSize, kGrowth * kObjects, kWindows, kCommitsPerWindow, kPerCommit,
              kReadsPerWindow, kCommitsBeforeKill, fs::absolute(root).c_str());
  std::printf("(the machine may be shared: compare the stores within one run)\n");

  struct Row {
    const char* name;
    // A factory and not an engine, because each step, and each child process, needs a new one.
    std::function<std::unique_ptr<Engine>()> make;
    Figures f;
  };
  std::vector<Row> rows;
  rows.push_back({"Korvalenta", [] { return std::make_unique<StandardStoreEngine>(); }, {}});
  rows.push_back({"SQLite", [] { return std::make_unique<SqliteEngine>(); }, {}});
  rows.push_back({"LMDB", [] { return std::make_unique<LmdbEngine>(); }, {}});

  const char* only = std::getenv("KR_BENCH_ONLY");
  // Unset or empty runs all three. The name must match exactly, capitals included.
  if (only && *only) {
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const Row& r) { return std::strcmp(r.name, only) != 0; }),
               rows.end());
    if (rows.empty()) {
      std::fprintf(stderr, "store_bench: no store named %s\n", only);
      return 1;
    }
  }
  char killed[64], killedLarge[64];
  std::snprintf(killed, sizeof killed, "open after kill ms (%u objects)", kObjects);
  std::snprintf(killedLarge, sizeof killedLarge, "open after kill ms (%u objects)", kGrowth * kObjects);
  try {
    for (auto& r : rows) {
      r.f = Run(r.make, root + "/" + r.name);
      std::printf("%s: median (lowest-highest over the windows)\n", r.name);
      PrintFigure("commits/s", r.f.commitsPerSec, 0);
      if (r.f.syscallsPerCommit >= 0)
        std::printf("  %-34s %.1f (%s)\n", "system calls per commit", r.f.syscallsPerCommit,
                    r.f.syscallsTop.c_str());
      PrintFigure("ns/read", r.f.nsPerRead, 1);
      PrintFigure("open ms (clean)", r.f.openCleanMs, 1);
      PrintFigure(killed, r.f.openKilledMs, 1);
      PrintFigure(killedLarge, r.f.openKilledLargeMs, 1);
      std::printf("  %-34s %.2fx\n", "open after kill, larger / smaller",
                  Median(r.f.openKilledLargeMs) / Median(r.f.openKilledMs));
      // A store takes a while, so its figures are shown before the next one starts.
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_bench: %s\n", e.what());
    return 1;
  }
  // The pointer leads into rows, which no longer changes after the filter above. Null means the
  // store was not run.
  auto figuresOf = [&](const char* name) -> const Figures* {
    for (const Row& r : rows)
      if (std::strcmp(r.name, name) == 0) return &r.f;
    return nullptr;
  };
  const Figures* ours = figuresOf("Korvalenta");
  // When the standard store ran it is row 0, so the baselines start at 1; when it was filtered
  // out, ours is null and nothing is compared.
  for (std::size_t i = 1; i < rows.size() && ours; ++i) {
    const Figures& theirs = rows[i].f;
    std::printf("against %s (medians):\n", rows[i].name);
    Ratio("commits/s", Median(ours->commitsPerSec), Median(theirs.commitsPerSec), rows[i].name, true);
    if (ours->syscallsPerCommit > 0 && theirs.syscallsPerCommit > 0)
      Ratio("system calls per commit", ours->syscallsPerCommit, theirs.syscallsPerCommit,
            rows[i].name, false);
    Ratio("ns/read", Median(ours->nsPerRead), Median(theirs.nsPerRead), rows[i].name, false);
    Ratio("open (clean)", Median(ours->openCleanMs), Median(theirs.openCleanMs), rows[i].name, false);
    Ratio(killed, Median(ours->openKilledMs), Median(theirs.openKilledMs), rows[i].name, false);
    Ratio(killedLarge, Median(ours->openKilledLargeMs), Median(theirs.openKilledLargeMs),
          rows[i].name, false);
  }
  // Judges the ratio of the medians of one figure, picked by member pointer. For example, 900
  // commits/s against 1,000 is 0.90x and misses "at least 1.00"; 140 ns against 100 is 1.40x and
  // meets "at most 1.50".
  const auto verdict = [&](const char* aim, const char* baseline, double limit, bool atLeast,
                           Windows Figures::*figure) {
    const Figures* theirs = figuresOf(baseline);
    if (!ours || !theirs) {
      kr::bench::PrintAimNotMeasured(aim, ours ? "the baseline was not run" : "Korvalenta was not run");
      return;
    }
    const double ratio = Median(ours->*figure) / Median(theirs->*figure);
    kr::bench::PrintAim(atLeast ? ratio >= limit : ratio <= limit, aim, "%.2fx", ratio);
  };
  verdict("commits/s at least 1.00x SQLite", "SQLite", 1.00, true, &Figures::commitsPerSec);
  // The -1 has to be caught first, since it would pass the test for at most 12.
  if (ours && ours->syscallsPerCommit < 0) {
    kr::bench::PrintAimNotMeasured("at most 12 system calls per commit",
                                   "this program is traced itself");
  } else if (ours) {
    kr::bench::PrintAim(ours->syscallsPerCommit <= 12.0, "at most 12 system calls per commit",
                        "%.1f", ours->syscallsPerCommit);
  } else {
    kr::bench::PrintAimNotMeasured("at most 12 system calls per commit", "Korvalenta was not run");
  }
  verdict("ns/read at most 1.50x LMDB", "LMDB", 1.50, false, &Figures::nsPerRead);
  verdict("open after a kill at most 10.00x SQLite", "SQLite", 10.0, false, &Figures::openKilledMs);
  const char* growthAim = "open after a kill of a store 4x as large at most 1.50x as long";
  if (ours) {
    // Compares the standard store with itself, so this aim needs no baseline. 9.0 ms against 7.5
    // ms is 1.20x and meets it.
    const double growth = Median(ours->openKilledLargeMs) / Median(ours->openKilledMs);
    kr::bench::PrintAim(growth <= 1.50, growthAim, "%.2fx: %.1f ms against %.1f ms", growth,
                        Median(ours->openKilledLargeMs), Median(ours->openKilledMs));
  } else {
    kr::bench::PrintAimNotMeasured(growthAim, "Korvalenta was not run");
  }
  fs::remove_all(root);
  // An aim that was missed does not change the exit status; 1 is kept for a run that failed or an
  // unknown store name.
  return 0;
}
