// Reads through the object service against LMDB; what it measures and its aims: kUsage below.
#include <lmdb.h>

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

constexpr char kUsage[] = R"(Usage: objservice_bench [--help]

Reads through the enterprise object service while one writer commits, beside the same reads
through LMDB read transactions in the same run.
  objects   10,000 records of ~200 bytes, all in the service's cache
  writer    one thread committing 10 changed objects per write state, 2,000 commits per second
            at most (a steady writer, so that every thread count reads against the same load)
  readers   1, 2, 4 and 8 threads; each opens a read state (an LMDB read transaction), reads
            1,000 random objects through it, checks each id, closes it, and starts again
Printed: reads and commits per second for each thread count, the core count, k = min(4, cores),
the ratio of the k-thread rate to the one-thread rate, the ratio of each rate to LMDB's at the
same thread count, the cache memory in use against the configured size, then whether each aim
was met.

Options:
  -h, --help        print this text and exit

Environment:
  KR_BENCH_DIR      LMDB's files go to "objservice_bench.tmp" under this folder, under the
                    current directory when unset

Aims:
  k-thread rate / 1-thread rate at least 0.75 x k
  LMDB at most 2x ahead at each thread count
)";

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kObjects = 10000;
constexpr std::uint32_t kPayloadSize = 160;
constexpr int kPerCommit = 10;
constexpr int kReadsPerState = 1000;
constexpr double kSecondsPerRun = 1.0;
constexpr double kCommitsPerSecond = 2000;
const int kThreadCounts[] = {1, 2, 4, 8};

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Runs `commit` kCommitsPerSecond times a second (fewer when a commit takes longer) until stopped.
template <class TCommit>
void Pace(std::atomic<bool>& stop, std::atomic<long>& commits, TCommit commit) {
  const auto step = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / kCommitsPerSecond));
  auto next = Clock::now();
  while (!stop.load(std::memory_order_relaxed)) {
    commit();
    commits.fetch_add(1, std::memory_order_relaxed);
    next += step;
    const auto now = Clock::now();
    if (next > now)
      std::this_thread::sleep_until(next);
    else
      next = now;
  }
}

// --- The object service -------------------------------------------------------------------------

kr::PCellTree MakeRecord(kr::TObjId id, std::uint32_t edition) {
  kr::PCellTree record = kr::NewObjHeaderCell();
  kr::SetObjHeaderWord(record, kr::kObjHeaderIdOffset, id);
  std::string bytes(kPayloadSize, static_cast<char>(edition));
  kr::TRoute path = kr::RouteFromArray({1});
  kr::SetCellAtPath(record, path, kr::BytesToCell(bytes.data(), bytes.size()));
  kr::FreeRoute(path);
  kr::PackCellTreeInPlace(record);
  return record;
}

class TServiceBench {
 public:
  TServiceBench() {
    auto params = std::make_unique<kr::TObjServParams>();
    params->UseMemoryStore = 1;
    params->CellTableSize = 0x40000;
    params->SessionCount = 100;
    params->CacheSize = 0x4000000;
    params->CacheStaticObjMaxSize = 0x8000;
    params->WaitOpenSession = 1000;
    params->RollBackPointFrequency = 0;
    Service_ = std::make_unique<kr::TEnterpriseObjectService>(std::move(params));
    Service_->Start();
    Commit(1, [](std::uint32_t i) { return i + 1; }, kObjects);
  }

  ~TServiceBench() { Service_->Shutdown(false); }

  // One write state changing `count` objects chosen by `pick`.
  template <class TPick>
  void Commit(std::uint32_t edition, TPick pick, std::uint32_t count) {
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
    std::mt19937 random(7);
    Pace(stop, commits, [&] {
      Commit(Edition_++, [&](std::uint32_t) { return 1 + random() % kObjects; }, kPerCommit);
    });
  }

  long ReaderLoop(std::atomic<bool>& stop, unsigned seed) {
    std::mt19937 random(seed);
    long reads = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      std::unique_ptr<kr::TState2> state = Service_->OpenState(true);
      for (int i = 0; i < kReadsPerState; ++i) {
        const kr::TObjId id = 1 + random() % kObjects;
        kr::TObjAccess2Ptr access = Service_->ObjGet(state.get(), id);
        Check(kr::CustomObjGetID(access->GetObj()) == id, "service read");
      }
      reads += kReadsPerState;
    }
    return reads;
  }

  std::int64_t CacheUsed() {
    kr::TCache& cache = *Service_->GetControl().Cache;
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
    fs::remove_all(dir);
    fs::create_directories(dir);
    Check(mdb_env_create(&Env_) == 0, "lmdb env");
    mdb_env_set_mapsize(Env_, std::size_t{1} << 30);
    mdb_env_set_maxreaders(Env_, 64);
    Check(mdb_env_open(Env_, dir.c_str(), MDB_NOSYNC, 0644) == 0, "lmdb open");
    MDB_txn* txn;
    Check(mdb_txn_begin(Env_, nullptr, 0, &txn) == 0, "lmdb txn");
    Check(mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &Dbi_) == 0, "lmdb dbi");
    Check(mdb_txn_commit(txn) == 0, "lmdb commit");
    Put(1, [](std::uint32_t i) { return i + 1; }, kObjects);
  }

  ~TLmdbBench() { mdb_env_close(Env_); }

  template <class TPick>
  void Put(std::uint32_t edition, TPick pick, std::uint32_t count) {
    MDB_txn* txn;
    Check(mdb_txn_begin(Env_, nullptr, 0, &txn) == 0, "lmdb txn");
    std::string value(kPayloadSize + 32, static_cast<char>(edition));
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t id = pick(i);
      std::memcpy(value.data(), &id, 4);
      MDB_val k{sizeof id, &id};
      MDB_val v{value.size(), value.data()};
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
        std::memcpy(&got, v.mv_data, 4);
        Check(got == id, "lmdb read");
      }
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
double Measure(TBench& bench, int threads, double& commitsPerSecond) {
  std::atomic<bool> stop{false};
  std::atomic<long> commits{0};
  std::vector<long> reads(static_cast<std::size_t>(threads), 0);
  std::thread writer([&] { bench.WriterLoop(stop, commits); });
  std::vector<std::thread> readers;
  const auto start = Clock::now();
  for (int t = 0; t < threads; ++t)
    readers.emplace_back([&, t] { reads[static_cast<std::size_t>(t)] = bench.ReaderLoop(stop, 100 + t); });
  std::this_thread::sleep_for(std::chrono::duration<double>(kSecondsPerRun));
  stop.store(true);
  for (std::thread& r : readers) r.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  long total = 0;
  for (long r : reads) total += r;
  commitsPerSecond = commits.load() / seconds;
  return total / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);
  try {
    const char* dirEnv = std::getenv("KR_BENCH_DIR");
    const fs::path dir = fs::path(dirEnv ? dirEnv : ".") / "objservice_bench.tmp";
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int k = std::min(4, cores);
    // Other work on the machine takes cores from the readers; the figures say how much there was.
    std::string loadBefore = "?";
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
      char text[64] = {};
      if (std::fgets(text, sizeof text, f)) loadBefore.assign(text, std::strcspn(text, " "));
      std::fclose(f);
    }

    std::vector<double> service;
    std::vector<double> lmdb;
    std::int64_t cacheUsed = 0;
    std::int64_t cacheSize = 0;
    {
      TServiceBench bench;
      double ignored;
      Measure(bench, 1, ignored);  // warm-up: the first commit's editions reach the store
      std::printf("%-28s %14s %14s\n", "object service", "reads/s", "commits/s");
      for (int threads : kThreadCounts) {
        double commits;
        service.push_back(Measure(bench, threads, commits));
        std::printf("  %d reader thread(s)%9s %14.0f %14.0f\n", threads, "", service.back(), commits);
      }
      cacheUsed = bench.CacheUsed();
      cacheSize = bench.CacheSize();
    }
    {
      TLmdbBench bench(dir);
      double ignored;
      Measure(bench, 1, ignored);
      std::printf("%-28s %14s %14s\n", "LMDB read transactions", "reads/s", "commits/s");
      for (int threads : kThreadCounts) {
        double commits;
        lmdb.push_back(Measure(bench, threads, commits));
        std::printf("  %d reader thread(s)%9s %14.0f %14.0f\n", threads, "", lmdb.back(), commits);
      }
    }
    fs::remove_all(dir);

    std::size_t kIndex = 0;
    for (std::size_t i = 0; i < std::size(kThreadCounts); ++i)
      if (kThreadCounts[i] == k) kIndex = i;
    std::printf("cores: %d, k = min(4, cores) = %d, load average before the run: %s\n", cores, k,
                loadBefore.c_str());
    const double scaling = service[kIndex] / service[0];
    std::printf("scaling: %d-thread rate / 1-thread rate = %.2f\n", k, scaling);
    std::printf("per-thread rate against LMDB:\n");
    for (std::size_t i = 0; i < std::size(kThreadCounts); ++i)
      std::printf("  %d thread(s): service/LMDB = %.2f (LMDB %.2fx)\n", kThreadCounts[i],
                  service[i] / lmdb[i], lmdb[i] / service[i]);
    std::printf("cache in use: %lld of %lld bytes configured (%.1f%%)\n",
                static_cast<long long>(cacheUsed), static_cast<long long>(cacheSize),
                100.0 * static_cast<double>(cacheUsed) / static_cast<double>(cacheSize));

    char aim[80];
    std::snprintf(aim, sizeof aim, "%d-thread rate at least 0.75 x %d = %.2fx the 1-thread rate", k, k,
                  0.75 * k);
    kr::bench::PrintAim(scaling >= 0.75 * k, aim, "%.2fx", scaling);
    for (std::size_t i = 0; i < std::size(kThreadCounts); ++i) {
      std::snprintf(aim, sizeof aim, "LMDB at most 2x ahead with %d reader thread(s)", kThreadCounts[i]);
      const double ahead = lmdb[i] / service[i];
      kr::bench::PrintAim(ahead <= 2.0, aim, "LMDB %.2fx", ahead);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "objservice_bench: %s\n", e.what());
    return 1;
  }
}
