// Reads through the object service against LMDB; what it measures and its aims: kUsage below.
#include <lmdb.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/route.h"
#include "storage/enterprise/enterprise_service.h"
#include "bench/bench_support.h"

namespace {

// The figures in this text are written out by hand. The object count, rounds, window length,
// thread counts, route sizes and aim limits stand again as constants below and as comparisons in
// main, so a change to one has to be made in both places.
constexpr char kUsage[] = R"(Usage: objservice_bench [--help]

Reads through the enterprise object service while one writer commits, beside the same reads
through LMDB read transactions in the same run; then reads by route inside one object record.
  objects   10,000 records of ~200 bytes, all in the service's cache
  writer    one thread committing 10 changed objects per write state, 2,000 commits per second
            at most (a steady writer, so that every thread count reads against the same load)
  readers   1, 2, 4 and 8 threads; each opens a read state (an LMDB read transaction), reads
            1,000 random objects through it, checks each id, closes it, and starts again
  windows   7 rounds; each round measures every thread count for the service and for LMDB in
            windows of 0.4 s one after the other, so that both meet the same load of the
            machine, and every ratio is taken within one round
  routes    one object record of 100,000 leaves (10 x 10 x 10 NODEs of 100 leaves each, every
            leaf four steps from the root) read back through the service; its leaves read in
            one random order by route and through pointers kept in an array, alternately, 15
            windows of one pass each
Printed: for each thread count the median reads and commits per second and their spread over
the rounds, for the service and for LMDB; the core count the process may use, k = min(4, cores);
then the ratios, each as median (lowest-highest over the rounds): the service's k-thread rate
over its one-thread rate (LMDB's beside it), the service's rate over LMDB's at each thread
count, the service's writer over LMDB's writer beside 8 readers; the cache memory in use; the
route read over the pointer read; then whether each aim was met (judged on the medians).
The machine's other work moves single windows a lot: the spread says how much. Pinning the
program to some cores (taskset -c 0-5 objservice_bench) keeps other programs off them only
when those are pinned elsewhere.

Options:
  -h, --help        print this text and exit

Environment:
  KR_BENCH_DIR      LMDB's files go to "objservice_bench.tmp" under this folder, under the
                    current directory when unset

Aims:
  k-thread rate / 1-thread rate at least 0.75 x k (3 with 4 cores or more)
  LMDB at most 2x ahead at each thread count
  the service's writer beside 8 readers at least 0.5x LMDB's writer beside 8 readers: LMDB's
    writer never waits for readers (it writes new pages beside the ones they read), the
    service's takes the access-table lock, which waits until no reader is inside it; half of
    LMDB's rate still keeps the paced writer at 1,000 commits a second or more
  a read by route four steps deep at most 10x a read through a kept pointer
)";

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Ids run from 1 to kObjects without gaps. Both constructors store them all before any window
// starts, so a random id from the loops always names a stored object.
constexpr std::uint32_t kObjects = 10000;
constexpr std::uint32_t kPayloadSize = 160;
constexpr int kPerCommit = 10;
// The loops look at the stop flag only between states, so a reader finishes its whole batch after
// being told to stop. Larger batches make a window run further past its nominal length.
constexpr int kReadsPerState = 1000;
constexpr double kSecondsPerWindow = 0.4;
constexpr int kRounds = 7;
constexpr double kCommitsPerSecond = 2000;
// Order matters here: main takes entry 0 as the one-thread rate that the scaling ratios divide by,
// and kWriterThreadsIndex picks entry 3 by position.
const int kThreadCounts[] = {1, 2, 4, 8};
constexpr std::size_t kWriterThreadsIndex = 3;  // the writer is compared beside 8 readers

// The route record: 10 x 10 x 10 NODEs of 100 leaves, every leaf four steps from the root.
constexpr std::uint32_t kRouteFan = 10;
constexpr std::uint32_t kRouteLeaves = 100;
// This is 10,001, one past the ids the readers and writers draw, so no writer replaces the route
// record during the windows.
constexpr kr::TObjId kRouteRecordId = kObjects + 1;
constexpr int kRouteWindows = 15;

// On the main thread the exception ends in the catch of main, which prints `what` and returns 1.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Runs `commit` kCommitsPerSecond times a second (fewer when a commit takes longer) until stopped.
template <class TCommit>
void Pace(std::atomic<bool>& stop, std::atomic<long>& commits, TCommit commit) {
  // One step is 1/2000 s, or 500 microseconds. The cast is needed because a duration held as a
  // double does not convert by itself to the clock's whole ticks.
  const auto step = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / kCommitsPerSecond));
  auto next = Clock::now();
  while (!stop.load(std::memory_order_relaxed)) {
    commit();
    commits.fetch_add(1, std::memory_order_relaxed);
    // The deadline moves on from the previous deadline, not from the present time, so a sleep that
    // ends slightly late does not lower the rate over the window.
    next += step;
    const auto now = Clock::now();
    // A late writer drops the time it lost instead of catching up in a burst. If a commit due to
    // end by 500 us ends at 700 us, `next` becomes 700 us and the next commit starts at once; with
    // every commit that slow the rate settles near 1,430 a second.
    if (next > now)
      std::this_thread::sleep_until(next);
    else
      next = now;
  }
}

// --- The object service -------------------------------------------------------------------------

kr::PCellTree MakeRecord(kr::TObjId id, std::uint32_t edition) {
  // The tree passes to the caller, which must free it; Commit does so through a TCellTreeHolder.
  kr::PCellTree record = kr::NewObjHeaderCell();
  kr::SetObjHeaderWord(record, kr::kObjHeaderIdOffset, id);
  // The edition fills the payload so that a rewrite changes the content. Only its low byte is
  // kept, so edition 258 writes the same bytes as edition 2.
  std::string bytes(kPayloadSize, static_cast<char>(edition));
  kr::TRoute path = kr::RouteFromArray({1});
  kr::SetCellAtPath(record, path, kr::BytesToCell(bytes.data(), bytes.size()));
  kr::FreeRoute(path);
  kr::PackCellTreeInPlace(record);
  return record;
}

// The kind of a leaf follows from n % 5, so neighbouring leaves differ in kind and a pass over the
// record meets all five. For example, 5 gives the integer 5, 6 a string ending in "6", and 7 the
// float 3.5.
kr::PCell LeafFor(std::uint32_t n) {
  switch (n % 5) {
    case 0: return kr::IntegerToCell(static_cast<std::int32_t>(n));
    case 1: return kr::StringToCell(std::string("значение ") + std::to_string(n));
    case 2: return kr::FloatToCell(0xFF, n * 0.5L);
    // Among the values that get here (3, 8, 13, 18, ...) bit 3 decides: 3 and 18 give 0, while 8
    // and 13 give -1.
    case 3: return kr::BooleanToCell(n & 8 ? -1 : 0);
    default: {
      kr::TGUID g;
      g.D1 = n;
      return kr::GuidToCell(g);
    }
  }
}

// The steps of every leaf of the route record, four per leaf, in the order they were made.
std::vector<std::uint32_t> RouteSteps() {
  // The list is flat: leaf i has its steps at 4*i to 4*i+3, counted from 1, with the last step
  // changing fastest. Leaf 0 is {1, 1, 1, 1} and leaf 100 is {1, 1, 2, 1}. MakeRouteRecord builds
  // from this list and MeasureRoutes looks up by it, so both must see the same order.
  std::vector<std::uint32_t> steps;
  for (std::uint32_t a = 1; a <= kRouteFan; ++a)
    for (std::uint32_t b = 1; b <= kRouteFan; ++b)
      for (std::uint32_t c = 1; c <= kRouteFan; ++c)
        for (std::uint32_t d = 1; d <= kRouteLeaves; ++d) steps.insert(steps.end(), {a, b, c, d});
  return steps;
}

kr::PCellTree MakeRouteRecord(kr::TObjId id) {
  // The holder frees the half-built tree if a step below throws; release() hands it over once all
  // leaves are in.
  kr::TCellTreeHolder record(kr::NewObjHeaderCell());
  kr::SetObjHeaderWord(record.get(), kr::kObjHeaderIdOffset, id);
  const std::vector<std::uint32_t> steps = RouteSteps();
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < steps.size(); i += 4) {
    // The span only views four numbers of `steps`. The route made from it belongs to this loop and
    // is freed in each pass, after the leaf is set.
    kr::TRoute path = kr::RouteFromArray(std::span<const std::uint32_t>(&steps[i], 4));
    kr::SetCellAtPath(record.get(), path, LeafFor(n++));
    kr::FreeRoute(path);
  }
  kr::PCellTree packed = record.release();
  kr::PackCellTreeInPlace(packed);
  return packed;
}

// The service side of the comparison. Measure is a template that needs only WriterLoop and
// ReaderLoop, so these must keep the same signatures and the same work per commit and per state as
// those of TLmdbBench; otherwise the ratios compare different loads.
class TServiceBench {
 public:
  TServiceBench() {
    auto params = std::make_unique<kr::TObjServParams>();
    params->UseMemoryStore = 1;
    params->CellTableSize = 0x40000;
    params->SessionCount = 100;
    // 0x4000000 is 67,108,864 bytes (64 MiB). CacheSize() hands this figure to main, which prints
    // the share in use against it.
    params->CacheSize = 0x4000000;
    params->CacheStaticObjMaxSize = 0x8000;
    params->WaitOpenSession = 1000;
    params->RollBackPointFrequency = 0;
    Service_ = std::make_unique<kr::TEnterpriseObjectService>(std::move(params));
    Service_->Start();
    // All objects go in as edition 1 through a single write state, with i = 0 to 9,999 mapped to
    // ids 1 to 10,000.
    Commit(1, [](std::uint32_t i) { return i + 1; }, kObjects);
    std::unique_ptr<kr::TState2> state = Service_->OpenState(false);
    kr::TCellTreeHolder route(MakeRouteRecord(kRouteRecordId));
    // OpenState returns the common base type, and `false` asks for a write state. The cast to a
    // reference throws std::bad_cast if the state is of another type, so a wrong state cannot go
    // unnoticed.
    dynamic_cast<kr::TWriteState2&>(*state).ObjPut(kRouteRecordId, route.get());
    dynamic_cast<kr::TWriteState2&>(*state).Apply();
  }

  // A read state and a handle on the route record, read back through the service.
  struct TRouteRead {
    // Members are destroyed in reverse order, so the handle goes before the state it was read
    // through. Swapping the two declarations would turn that round.
    std::unique_ptr<kr::TState2> State;
    kr::TObjAccess2Ptr Access;
  };
  TRouteRead ReadRouteRecord() {
    TRouteRead read;
    read.State = Service_->OpenState(true);
    read.Access = Service_->ObjGet(read.State.get(), kRouteRecordId);
    return read;
  }

  ~TServiceBench() { Service_->Shutdown(false); }

  // One write state changing `count` objects chosen by `pick`.
  template <class TPick>
  void Commit(std::uint32_t edition, TPick pick, std::uint32_t count) {
    // Each call opens its own write state, and Apply comes once after all the puts, so the whole
    // batch counts as one commit in Pace.
    std::unique_ptr<kr::TState2> state = Service_->OpenState(false);
    auto& writer = dynamic_cast<kr::TWriteState2&>(*state);
    for (std::uint32_t i = 0; i < count; ++i) {
      const kr::TObjId id = pick(i);
      kr::TCellTreeHolder record(MakeRecord(id, edition));
      writer.ObjPut(id, record.get());
    }
    writer.Apply();
  }

  void WriterLoop(std::atomic<bool>& stop, std::atomic<long>& commits) {
    // The seed is fixed and equal to the one in TLmdbBench, so both stores are asked to change the
    // same ids in the same sequence, and each window starts that sequence afresh.
    std::mt19937 random(7);
    Pace(stop, commits, [&] {
      // Edition_ needs no lock: only the writer thread touches it, and Measure joins that thread
      // before another window starts. It begins at 2 because the constructor stored edition 1.
      Commit(Edition_++, [&](std::uint32_t) { return 1 + random() % kObjects; }, kPerCommit);
    });
  }

  long ReaderLoop(std::atomic<bool>& stop, unsigned seed) {
    std::mt19937 random(seed);
    long reads = 0;
    // Relaxed order is enough because the flag guards no other data; the read counts are collected
    // only after the threads are joined.
    while (!stop.load(std::memory_order_relaxed)) {
      std::unique_ptr<kr::TState2> state = Service_->OpenState(true);
      for (int i = 0; i < kReadsPerState; ++i) {
        const kr::TObjId id = 1 + random() % kObjects;
        // The handle lives for one pass of the loop, so each object is let go before the next is
        // asked for, and the last one before the state closes.
        kr::TObjAccess2Ptr access = Service_->ObjGet(state.get(), id);
        Check(kr::CustomObjGetID(access->GetObj()) == id, "service read");
      }
      reads += kReadsPerState;
    }
    return reads;
  }

  std::int64_t CacheUsed() {
    kr::TCache& cache = *Service_->GetControl().Cache;
    // The first counter is widened to 64 bits so that the addition itself is done in 64 bits. main
    // calls this after the last window, when no reader or writer thread is running.
    return std::int64_t{cache.UsedStatic->GetValue()} + cache.UsedDynamic->GetValue();
  }
  std::int64_t CacheSize() { return Service_->Params().CacheSize; }

 private:
  std::unique_ptr<kr::TEnterpriseObjectService> Service_;
  std::uint32_t Edition_ = 2;
};

// --- LMDB ---------------------------------------------------------------------------------------

class TLmdbBench {
 public:
  explicit TLmdbBench(const fs::path& dir) {
    // Starting from an empty folder keeps the data of an earlier run, including one that broke
    // off, out of this one.
    fs::remove_all(dir);
    fs::create_directories(dir);
    Check(mdb_env_create(&Env_) == 0, "lmdb env");
    // The map size is the upper limit of the database, here 1 GiB. The reader limit has to be set
    // before the environment is opened; 64 slots leave ample room for the 8 readers.
    mdb_env_set_mapsize(Env_, std::size_t{1} << 30);
    mdb_env_set_maxreaders(Env_, 64);
    // With MDB_NOSYNC a commit does not wait for the disk to flush, so the writer's rate is not
    // that of the disk.
    Check(mdb_env_open(Env_, dir.c_str(), MDB_NOSYNC, 0644) == 0, "lmdb open");
    MDB_txn* txn;
    Check(mdb_txn_begin(Env_, nullptr, 0, &txn) == 0, "lmdb txn");
    // A null name selects the unnamed main database. MDB_INTEGERKEY requires all keys to be native
    // integers of one size, so every lookup and put must pass a 4-byte id. The handle can be used
    // by later transactions only once this one has committed.
    Check(mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &Dbi_) == 0, "lmdb dbi");
    Check(mdb_txn_commit(txn) == 0, "lmdb commit");
    Put(1, [](std::uint32_t i) { return i + 1; }, kObjects);
  }

  // LMDB requires all transactions to be finished before the environment closes; Measure sees to
  // that by joining its threads.
  ~TLmdbBench() { mdb_env_close(Env_); }

  template <class TPick>
  void Put(std::uint32_t edition, TPick pick, std::uint32_t count) {
    MDB_txn* txn;
    Check(mdb_txn_begin(Env_, nullptr, 0, &txn) == 0, "lmdb txn");
    // A value is 160 + 32 = 192 bytes: the id in the first four, the low byte of the edition in
    // the rest. ReaderLoop reads the id back from there.
    std::string value(kPayloadSize + 32, static_cast<char>(edition));
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t id = pick(i);
      std::memcpy(value.data(), &id, 4);
      MDB_val k{sizeof id, &id};
      MDB_val v{value.size(), value.data()};
      // LMDB copies the value during the put, so the same buffer can take the next id. With flags
      // 0 an existing key is overwritten, and an id drawn twice in one batch simply keeps the
      // later put.
      Check(mdb_put(txn, Dbi_, &k, &v, 0) == 0, "lmdb put");
    }
    Check(mdb_txn_commit(txn) == 0, "lmdb commit");
  }

  void WriterLoop(std::atomic<bool>& stop, std::atomic<long>& commits) {
    std::mt19937 random(7);
    Pace(stop, commits, [&] {
      Put(Edition_++, [&](std::uint32_t) { return 1 + random() % kObjects; }, kPerCommit);
    });
  }

  long ReaderLoop(std::atomic<bool>& stop, unsigned seed) {
    std::mt19937 random(seed);
    long reads = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      MDB_txn* txn;
      Check(mdb_txn_begin(Env_, nullptr, MDB_RDONLY, &txn) == 0, "lmdb read txn");
      for (int i = 0; i < kReadsPerState; ++i) {
        std::uint32_t id = 1 + random() % kObjects;
        MDB_val k{sizeof id, &id};
        MDB_val v;
        Check(mdb_get(txn, Dbi_, &k, &v) == 0, "lmdb get");
        std::uint32_t got;
        // mdb_get hands back a pointer into the map, valid only while the transaction is open, so
        // the id is copied out here. memcpy also avoids relying on the alignment of the data.
        std::memcpy(&got, v.mv_data, 4);
        Check(got == id, "lmdb read");
      }
      // Nothing was written, so abort is just the end of the snapshot; it gives up the transaction
      // and lets LMDB reuse the old pages it held.
      mdb_txn_abort(txn);
      reads += kReadsPerState;
    }
    return reads;
  }

 private:
  MDB_env* Env_ = nullptr;
  MDB_dbi Dbi_ = 0;
  std::uint32_t Edition_ = 2;
};

// Reads per second with `threads` readers while one writer commits; also the commits per second.
template <class TBench>
double Measure(TBench& bench, int threads, double& commitsPerSecond, double seconds = kSecondsPerWindow) {
  std::atomic<bool> stop{false};
  std::atomic<long> commits{0};
  // Each reader writes only its own element, once, when its loop ends. The vector never changes
  // size meanwhile, so no lock is needed, and the sums are made after the joins.
  std::vector<long> reads(static_cast<std::size_t>(threads), 0);
  std::thread writer([&] { bench.WriterLoop(stop, commits); });
  std::vector<std::thread> readers;
  const auto start = Clock::now();
  for (int t = 0; t < threads; ++t)
    readers.emplace_back([&, t] { reads[static_cast<std::size_t>(t)] = bench.ReaderLoop(stop, 100 + t); });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop.store(true);
  for (std::thread& r : readers) r.join();
  // The clock stops after the readers have finished their last batches, so the reads made after
  // the stop signal are matched by the time they took. It stops before the writer is joined, so a
  // writer still sleeping towards its next deadline does not stretch the window. For example,
  // 1,100,000 reads in 0.44 s give 2.5 million a second.
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  long total = 0;
  for (long r : reads) total += r;
  commitsPerSecond = commits.load() / took;
  return total / took;
}

// The cores this process may run on (a taskset narrows them).
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A pid of 0 means the calling thread, whose mask the threads started later inherit.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::string Millions(const kr::bench::TWindowFigures& f) {
  kr::bench::TWindowFigures m = f;
  m.Median /= 1e6;
  m.Low /= 1e6;
  m.High /= 1e6;
  return kr::bench::FormatFigures(m, 2);
}

// Storing each sum in a volatile keeps the compiler from dropping the read loops as work without a
// result.
volatile std::uint64_t gSink;

// Route reads against pointer reads over the leaves of the route record, in one random order:
// one pass of each per window, the two alternating which goes first. Gives ns per read for both
// and their ratio, each over the windows.
void MeasureRoutes(kr::PConstCellTree record, kr::bench::TWindowFigures& routeNs,
                   kr::bench::TWindowFigures& pointerNs, kr::bench::TWindowFigures& ratio) {
  const std::vector<std::uint32_t> steps = RouteSteps();
  const std::size_t count = steps.size() / 4;
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  // The shuffle keeps both passes from walking the leaves in the order they were made, and the
  // fixed seed repeats the same order in every run.
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  std::vector<kr::TRoute> routes;
  std::vector<kr::PConstCell> direct;
  routes.reserve(count);
  direct.reserve(count);
  // routes[j] and direct[j] name the same leaf, so both passes visit the same cells in the same
  // order. For i = 100 the steps at 400 to 403 are taken, {1, 1, 2, 1}. The kept pointers lead
  // into `record`, which has to stay alive and unchanged until the last pass.
  for (std::size_t i : order) {
    routes.push_back(kr::RouteFromArray(std::span<const std::uint32_t>(&steps[4 * i], 4)));
    direct.push_back(kr::GetCellAtPath(record, routes.back()));
    Check(direct.back() != nullptr, "route record");
  }
  const auto byPointer = [&] {
    const auto start = Clock::now();
    std::uint64_t sum = 0;
    for (kr::PConstCell cell : direct) sum += kr::CellSize(cell) + kr::CellKind(cell);
    gSink = sum;
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  // The work on each cell is the same as in byPointer, so the extra time is that of finding the
  // cell by its route.
  const auto byRoute = [&] {
    const auto start = Clock::now();
    std::uint64_t sum = 0;
    for (kr::TRoute route : routes) {
      kr::PConstCell cell = kr::GetCellAtPath(record, route);
      sum += kr::CellSize(cell) + kr::CellKind(cell);
    }
    gSink = sum;
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::vector<double> routeTimes, pointerTimes, ratios;
  byRoute();  // warm-up: both passes touch their memory once
  byPointer();
  for (int w = 0; w < kRouteWindows; ++w) {
    double route, pointer;
    // Even windows start with the route pass and odd ones with the pointer pass, so that neither
    // always profits from what the other left in the processor's caches.
    if (w % 2) {
      pointer = byPointer();
      route = byRoute();
    } else {
      route = byRoute();
      pointer = byPointer();
    }
    // Seconds for a pass become nanoseconds per read: 0.002 s over 100,000 leaves is 20 ns.
    routeTimes.push_back(route * 1e9 / static_cast<double>(count));
    pointerTimes.push_back(pointer * 1e9 / static_cast<double>(count));
    ratios.push_back(route / pointer);
  }
  for (kr::TRoute& r : routes) kr::FreeRoute(r);
  routeNs = kr::bench::Summarize(routeTimes);
  pointerNs = kr::bench::Summarize(pointerTimes);
  ratio = kr::bench::Summarize(ratios);
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);
  using kr::bench::FormatFigures;
  using kr::bench::Summarize;
  using kr::bench::TWindowFigures;
  try {
    const char* dirEnv = std::getenv("KR_BENCH_DIR");
    // An empty KR_BENCH_DIR works like an unset one, since joining an empty path with the name
    // gives a path relative to the current directory.
    const fs::path dir = fs::path(dirEnv ? dirEnv : ".") / "objservice_bench.tmp";
    const int cores = UsableCores();
    const int k = std::min(4, cores);
    // Other work on the machine takes cores from the readers; the figures say how much there was.
    std::string loadBefore = "?";
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
      char text[64] = {};
      // Only the text before the first space is kept, the one-minute average: "0.52 0.58 0.59 ..."
      // gives "0.52". It is read before the windows so that this program's own threads do not
      // count, and stays "?" if the file cannot be read.
      if (std::fgets(text, sizeof text, f)) loadBefore.assign(text, std::strcspn(text, " "));
      std::fclose(f);
    }
    std::size_t kIndex = 0;
    for (std::size_t i = 0; i < std::size(kThreadCounts); ++i)
      if (kThreadCounts[i] == k) kIndex = i;

    constexpr std::size_t kCounts = std::size(kThreadCounts);
    // These arrays are indexed like kThreadCounts and gain one value per round.
    std::vector<double> serviceReads[kCounts], serviceCommits[kCounts];
    std::vector<double> lmdbReads[kCounts], lmdbCommits[kCounts];
    std::vector<double> scaling, lmdbScaling, againstLmdb[kCounts], writer;
    TWindowFigures routeNs, pointerNs, routeRatio;
    std::int64_t cacheUsed = 0;
    std::int64_t cacheSize = 0;
    {
      // Both stores live only inside this block, so LMDB's environment is closed before its folder
      // is removed below.
      TServiceBench service;
      TLmdbBench lmdb(dir);
      double ignored;
      // Warm-up: the first commits' editions reach the store, LMDB's pages are touched.
      Measure(service, 1, ignored, 1.0);
      Measure(lmdb, 1, ignored, 1.0);
      for (int round = 0; round < kRounds; ++round) {
        double service1 = 0, lmdb1 = 0;
        for (std::size_t i = 0; i < kCounts; ++i) {
          const int threads = kThreadCounts[i];
          double sc, lc, sr, lr;
          // Which store goes first alternates, so that neither always follows the other.
          if ((round + static_cast<int>(i)) % 2) {
            // The parity of round + i decides: in round 0 the service goes first with 1 and 4
            // readers and LMDB with 2 and 8, and in round 1 the other way round.
            lr = Measure(lmdb, threads, lc);
            sr = Measure(service, threads, sc);
          } else {
            sr = Measure(service, threads, sc);
            lr = Measure(lmdb, threads, lc);
          }
          serviceReads[i].push_back(sr);
          serviceCommits[i].push_back(sc);
          lmdbReads[i].push_back(lr);
          lmdbCommits[i].push_back(lc);
          // Above 1 the service is faster. The ratio is formed here, within the round, because
          // dividing the two medians afterwards would mix windows that met different loads.
          againstLmdb[i].push_back(sr / lr);
          // The one-thread rates must be stored before the scaling step below divides by them.
          // With k = 1 both steps fall in the same pass and the ratio is 1.
          if (i == 0) {
            service1 = sr;
            lmdb1 = lr;
          }
          if (i == kIndex) {
            scaling.push_back(sr / service1);
            lmdbScaling.push_back(lr / lmdb1);
          }
          if (i == kWriterThreadsIndex) writer.push_back(sc / lc);
        }
      }
      cacheUsed = service.CacheUsed();
      cacheSize = service.CacheSize();
      // `read` holds the state and the handle while MeasureRoutes follows pointers into the
      // record. Declared after `service`, it is also destroyed before it.
      TServiceBench::TRouteRead read = service.ReadRouteRecord();
      MeasureRoutes(read.Access->GetObj(), routeNs, pointerNs, routeRatio);
    }
    fs::remove_all(dir);

    std::printf("median (lowest-highest over %d rounds) of windows of %.1f s; millions of reads/s\n",
                kRounds, kSecondsPerWindow);
    for (std::size_t i = 0; i < kCounts; ++i) {
      std::printf("  %d reader thread(s)\n", kThreadCounts[i]);
      std::printf("    object service  %s M reads/s, %s commits/s\n",
                  Millions(Summarize(serviceReads[i])).c_str(),
                  FormatFigures(Summarize(serviceCommits[i]), 0).c_str());
      std::printf("    LMDB            %s M reads/s, %s commits/s\n", Millions(Summarize(lmdbReads[i])).c_str(),
                  FormatFigures(Summarize(lmdbCommits[i]), 0).c_str());
    }
    std::printf("cores usable: %d, k = min(4, cores) = %d, load average before the run: %s\n", cores, k,
                loadBefore.c_str());
    const TWindowFigures scale = Summarize(scaling);
    std::printf("scaling: %d-thread rate / 1-thread rate, same round: service %s, LMDB %s\n", k,
                FormatFigures(scale).c_str(), FormatFigures(Summarize(lmdbScaling)).c_str());
    std::printf("service rate / LMDB rate, same round:\n");
    std::vector<TWindowFigures> ahead(kCounts);
    for (std::size_t i = 0; i < kCounts; ++i) {
      const TWindowFigures figures = Summarize(againstLmdb[i]);
      ahead[i] = figures;
      std::printf("  %d thread(s): %s\n", kThreadCounts[i], FormatFigures(figures).c_str());
    }
    const TWindowFigures writers = Summarize(writer);
    std::printf("writer beside %d readers: service commits/s / LMDB commits/s, same round: %s\n",
                kThreadCounts[kWriterThreadsIndex], FormatFigures(writers).c_str());
    std::printf("cache in use: %lld of %lld bytes configured (%.1f%%)\n",
                static_cast<long long>(cacheUsed), static_cast<long long>(cacheSize),
                100.0 * static_cast<double>(cacheUsed) / static_cast<double>(cacheSize));
    std::printf("route record read through the service, %u leaves four steps deep, %d windows:\n",
                kRouteFan * kRouteFan * kRouteFan * kRouteLeaves, kRouteWindows);
    std::printf("  pointer read %s ns\n", FormatFigures(pointerNs).c_str());
    std::printf("  route read   %s ns\n", FormatFigures(routeNs).c_str());
    std::printf("  route read / pointer read, same window: %s\n", FormatFigures(routeRatio).c_str());

    char aim[96];
    // With k = 4 the limit printed is 3.00x; with k = 2 it is 1.50x. The same product is compared
    // below, so text and verdict have to change together.
    std::snprintf(aim, sizeof aim, "%d-thread rate at least 0.75 x %d = %.2fx the 1-thread rate", k, k,
                  0.75 * k);
    kr::bench::PrintAim(scale.Median >= 0.75 * k, aim, "%.2fx", scale.Median);
    const double lmdbScale = Summarize(lmdbScaling).Median;
    // The note only helps to read the result: if LMDB also fell short in the same rounds, the
    // machine is a likely cause. It does not alter the verdict above.
    if (lmdbScale < 0.75 * k)
      std::printf("  note: LMDB scaled %.2fx in the same rounds: the machine did not give %d readers "
                  "%d free cores\n", lmdbScale, k, k);
    for (std::size_t i = 0; i < kCounts; ++i) {
      std::snprintf(aim, sizeof aim, "LMDB at most 2x ahead with %d reader thread(s)", kThreadCounts[i]);
      // The stored ratio is service over LMDB, so it is turned round for this aim: a median of
      // 0.40 means LMDB is 2.50x ahead and misses the limit, while 0.50 gives exactly 2.00x and
      // still meets it.
      const double lmdbAhead = 1.0 / ahead[i].Median;
      kr::bench::PrintAim(lmdbAhead <= 2.0, aim, "LMDB %.2fx", lmdbAhead);
    }
    std::snprintf(aim, sizeof aim, "service's writer beside %d readers at least 0.50x LMDB's",
                  kThreadCounts[kWriterThreadsIndex]);
    kr::bench::PrintAim(writers.Median >= 0.5, aim, "%.2fx", writers.Median);
    kr::bench::PrintAim(routeRatio.Median <= 10.0, "route read four steps deep at most 10x a pointer read",
                        "%.2fx", routeRatio.Median);
    return 0;
  } catch (const std::exception& e) {
    // An exception skips the removal of LMDB's folder above, so its files may stay behind until
    // the next run clears them.
    std::fprintf(stderr, "objservice_bench: %s\n", e.what());
    return 1;
  }
}
