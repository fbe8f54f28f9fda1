// The list store against in-memory ordered containers; what it measures and its aims: kUsage.
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "data/values/data_list.h"
#include "foundation/cells/cell.h"
#include "storage/enterprise/enterprise_service.h"

namespace {

constexpr char kUsage[] = R"(Usage: data_list_bench [--help]

The list store (one TDataList inside one write state of the enterprise object service over the
memory store) beside in-memory containers doing the same random operations in the same run, at
100,000 and at 1,000,000 elements:
  insert    n inserts of random keys (about two elements per key, so equal keys are common):
            the list locates the insert place after the equal keys and inserts there;
            std::multimap<int, int> emplaces (which also goes after the equal keys)
  locate    n / 4 lookups of random keys, first element with the key: the list's Locate type 0
            and reading the element's data; the multimap's lower_bound and reading the data
  jump      n / 4 positional jumps to random positions and reading the element: the list's
            SetPosition; the order-statistics tree of libstdc++ (__gnu_pbds::tree with
            tree_order_statistics_node_update over (key, sequence) pairs) and find_by_order
  delete    n / 4 deletes of a random existing key's first element (locate, then delete at the
            position); the multimap's lower_bound and erase
Each operation after the inserts runs in 5 windows (the same number of operations each); the
figures are the median operations per second and their spread. Printed per size: operations per
second of the list and of its peer side by side, the ratio of the peer's rate over the list's
(how many times slower the list is), and memory per element: for the list the bytes of its
pages (packed) over the elements, for each container the heap bytes it took (mallinfo2) over
its elements. The machine is shared: compare the figures of one run, not across runs.

Options:
  -h, --help        print this text and exit

Environment:
  KR_BENCH_SCALE    n divides both sizes by n (1 when unset)

Aims: each operation of the list at most 2x the time of its in-memory peer, at both sizes.
)";

using namespace kr;
using Clock = std::chrono::steady_clock;
using TOrderTree = __gnu_pbds::tree<std::pair<std::int32_t, std::int32_t>, __gnu_pbds::null_type,
                                    std::less<std::pair<std::int32_t, std::int32_t>>,
                                    __gnu_pbds::rb_tree_tag,
                                    __gnu_pbds::tree_order_statistics_node_update>;

// The inserts are split into this many windows as well, so each median rests on five rates.
constexpr int kWindows = 5;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// uordblks counts the bytes of blocks in use. Large blocks that malloc maps on their own are
// counted elsewhere, but the small nodes of the containers are in it.
std::size_t HeapInUse() { return mallinfo2().uordblks; }

// Operations per second of `count` calls of `op(i)`, i running over the window's share.
template <class F>
double Rate(std::size_t first, std::size_t count, F&& op) {
  // The operation gets the running index, not one counted from the window's start, so successive
  // windows work through different parts of the key arrays.
  const auto start = Clock::now();
  for (std::size_t i = first; i < first + count; ++i) op(i);
  const double seconds = Seconds(Clock::now() - start);
  // A clock that did not advance gives rate 0 instead of a division by zero; the ratios below
  // treat a list rate of 0 as no result.
  return seconds > 0 ? static_cast<double>(count) / seconds : 0;
}

// Rates of one operation for the list and for its container, in operations per second, so higher
// is better.
struct TSide {
  bench::TWindowFigures List;
  bench::TWindowFigures Peer;
};

struct TRun {
  std::size_t Size = 0;
  TSide Insert, Locate, Jump, Delete;
  // Bytes per element: Measure has already divided them by n.
  double ListBytes = 0, MapBytes = 0, TreeBytes = 0;
};

// The enterprise service over the memory store with room for the pages of a million elements.
std::unique_ptr<TEnterpriseObjectService> StartService() {
  auto params = std::make_unique<TObjServParams>();
  // Keeps the pages in memory, so the list is compared with its peers without a disk in between.
  params->UseMemoryStore = 1;
  params->CellTableSize = 0x80000;
  params->SessionCount = 10;
  params->CacheSize = 0x20000000;
  params->CacheStaticObjMaxSize = 0x10000;
  params->RollBackPointFrequency = 0;
  auto service = std::make_unique<TEnterpriseObjectService>(std::move(params));
  // The service has to be started before Measure opens a state on it.
  service->Start();
  return service;
}

// Bytes of every page of the list, packed, read straight from the state.
double PageBytes(TState2& state, TObjId id) {
  // The page is reached through access, which stays in scope until the pages below have been
  // added.
  TObjAccess2Ptr access = state.ObjGet(id);
  PConstCellTree page = access->GetObj();
  double bytes = static_cast<double>(CellTreePackedSize(page));
  // Entries of an inner page hold the ids of its child pages as integer cells, so the walk goes
  // down through them; a leaf page ends it. A root over three leaf pages adds up four packed
  // sizes.
  if (!IsLeafPage(page)) {
    for (int i = 0; i < EntryCount(page); ++i)
      bytes += PageBytes(state, static_cast<TObjId>(CellToInteger(EntryData(page, i))));
  }
  return bytes;
}

TRun Measure(std::size_t n) {
  TRun run;
  run.Size = n;
  // Seeding with the size gives each size its own keys, the same in each execution.
  std::mt19937 random(static_cast<std::uint32_t>(n));
  // Half as many keys as elements: 100,000 elements draw from 50,000 keys, about two elements per
  // key.
  const auto keyRange = static_cast<std::uint32_t>(n / 2);
  std::vector<std::int32_t> keys(n), probes(n), positions(n);
  for (auto& k : keys) k = static_cast<std::int32_t>(random() % keyRange);
  for (auto& k : probes) k = static_cast<std::int32_t>(random() % keyRange);
  // A quarter of the elements spread over the windows: for 100,000 that is 5,000 per window and
  // 25,000 in all.
  const std::size_t share = n / 4 / kWindows;

  auto service = StartService();
  std::unique_ptr<TState2> state = service->OpenState(false);
  {
    TDataList list(nullptr);
    // The list is created inside the open state and works in it from here on, so the state has to
    // outlive the block that holds the list.
    list.New(state.get());
    std::multimap<std::int32_t, std::int32_t> map;
    TOrderTree tree;

    // Inserts: the whole build, list and peers one after the other in windows of n / 5.
    std::vector<double> listRates, mapRates;
    // The heap is read before the multimap, between the two containers and after the tree. The
    // list is filled only after the third reading, so its memory does not count towards a
    // container.
    const std::size_t heap0 = HeapInUse();
    for (int w = 0; w < kWindows; ++w) {
      const std::size_t first = w * (n / kWindows);
      mapRates.push_back(Rate(first, n / kWindows, [&](std::size_t i) {
        // The stored data is the insert index, in the list too, so a lookup can later be checked
        // for having found the same element on both sides.
        map.emplace(keys[i], static_cast<std::int32_t>(i));
      }));
    }
    const std::size_t heap1 = HeapInUse();
    // The tree is a set, so equal keys need the index beside them to stay distinct. Pairs order by
    // key and then by index, which is also the order in which the multimap keeps equal keys.
    for (std::size_t i = 0; i < n; ++i) tree.insert({keys[i], static_cast<std::int32_t>(i)});
    const std::size_t heap2 = HeapInUse();
    run.MapBytes = static_cast<double>(heap1 - heap0) / static_cast<double>(n);
    run.TreeBytes = static_cast<double>(heap2 - heap1) / static_cast<double>(n);
    for (int w = 0; w < kWindows; ++w) {
      const std::size_t first = w * (n / kWindows);
      listRates.push_back(Rate(first, n / kWindows, [&](std::size_t i) {
        TCellHolder key(IntegerToCell(keys[i]));
        // Called for the position it leaves behind, which the Insert below uses. The key is moved
        // away only afterwards, since Locate still reads it.
        list.Locate(kLocateInsertPos, key.get(), nullptr);
        list.Insert(std::move(key), TCellHolder(IntegerToCell(static_cast<std::int32_t>(i))));
      }));
    }
    run.Insert = {bench::Summarize(listRates), bench::Summarize(mapRates)};
    // Taken while the list still holds all it was given; after the deletes the division by n would
    // no longer fit. The walk starts at the page that IDL names.
    run.ListBytes = PageBytes(*state, list.IDL()) / static_cast<double>(n);

    // Locates, jumps and deletes: list and peer alternate window by window.
    std::int64_t check = 0;
    std::vector<double> locList, locMap, jumpList, jumpTree, delList, delMap;
    // Positions count from 0 and stay below n, as both SetPosition and find_by_order expect here.
    for (auto& p : positions) p = static_cast<std::int32_t>(random() % n);
    for (int w = 0; w < kWindows; ++w) {
      const std::size_t first = w * share;
      locList.push_back(Rate(first, share, [&](std::size_t i) {
        TCellHolder key(IntegerToCell(probes[i]));
        // The list adds what it reads to check and the peers subtract it, so equal reads cancel
        // out: if both find data 3 for a key, the sum goes up by 3 and down by 3. It also keeps
        // the reads from being optimised away.
        if (list.Locate(kLocateFirst, key.get(), nullptr)) check += CellToInteger(list.CurrentDataCell());
      }));
      locMap.push_back(Rate(first, share, [&](std::size_t i) {
        auto found = map.lower_bound(probes[i]);
        // lower_bound gives the next greater key when the probe is missing, so the key has to be
        // compared before it counts as found.
        if (found != map.end() && found->first == probes[i]) check -= found->second;
      }));
      jumpList.push_back(Rate(first, share, [&](std::size_t i) {
        list.SetPosition(positions[i]);
        check += CellToInteger(list.CurrentKeyCell());
      }));
      jumpTree.push_back(Rate(first, share, [&](std::size_t i) {
        // find_by_order gives end() beyond the last element; the tree holds n elements and the
        // positions stay below n, so the result can be dereferenced.
        check -= tree.find_by_order(static_cast<std::size_t>(positions[i]))->first;
      }));
    }
    // Deletes get a loop of their own after the locates and jumps, because those rely on the full
    // contents and on positions up to n - 1.
    for (int w = 0; w < kWindows; ++w) {
      const std::size_t first = w * share;
      delList.push_back(Rate(first, share, [&](std::size_t i) {
        // Using the first inserted keys means there is an element left to delete each time. With
        // keys 5, 9, 5 the key 5 is deleted twice, and it was inserted at least twice.
        TCellHolder key(IntegerToCell(keys[i]));
        if (list.Locate(kLocateFirst, key.get(), nullptr)) list.Delete();
      }));
      delMap.push_back(Rate(first, share, [&](std::size_t i) {
        auto found = map.lower_bound(keys[i]);
        // Erasing by iterator takes out one element; erasing by key would take out all the equal
        // ones and part from what the list does.
        if (found != map.end() && found->first == keys[i]) map.erase(found);
      }));
    }
    // A difference is only reported; the figures are still returned and printed.
    if (check != 0) std::printf("  (the list and its peers read different elements: %lld)\n",
                                static_cast<long long>(check));
    // Second comparison, after the deletes: both should have lost the same number of elements,
    // leaving 75,000 of 100,000.
    if (static_cast<std::size_t>(list.Count()) != map.size())
      std::printf("  (the list holds %d elements, the multimap %zu)\n", list.Count(), map.size());
    run.Locate = {bench::Summarize(locList), bench::Summarize(locMap)};
    run.Jump = {bench::Summarize(jumpList), bench::Summarize(jumpTree)};
    run.Delete = {bench::Summarize(delList), bench::Summarize(delMap)};
  }
  // Closing goes from the inside out: the list ended with the block above, then the state, then
  // the service.
  state.reset();
  service->Shutdown(false);
  return run;
}

// The ratio is the peer's rate over the list's: 2,000,000 against 1,000,000 prints 2.00, the list
// taking twice the time. A list rate of 0 prints 0.
void PrintRow(const char* name, const char* peer, const TSide& side) {
  std::printf("  %-7s list %-34s %-9s %-34s ratio %.2f\n", name, bench::FormatFigures(side.List, 0).c_str(),
              peer, bench::FormatFigures(side.Peer, 0).c_str(),
              side.List.Median > 0 ? side.Peer.Median / side.List.Median : 0);
}

}  // namespace

int main(int argc, char** argv) {
  bench::HandleCommandLine(argc, argv, kUsage);
  std::size_t scale = 1;
  // atoi gives 0 for text that is no number, so such a value leaves the scale at 1, as zero and
  // negative ones do.
  if (const char* text = std::getenv("KR_BENCH_SCALE"); text && std::atoi(text) > 0)
    scale = static_cast<std::size_t>(std::atoi(text));
  std::vector<TRun> runs;
  for (std::size_t n : {std::size_t{100000}, std::size_t{1000000}}) {
    runs.push_back(Measure(n / scale));
    const TRun& run = runs.back();
    std::printf("%zu elements (operations per second; ratio = peer's rate over the list's):\n", run.Size);
    PrintRow("insert", "multimap", run.Insert);
    PrintRow("locate", "multimap", run.Locate);
    PrintRow("jump", "pbds tree", run.Jump);
    PrintRow("delete", "multimap", run.Delete);
    std::printf("  bytes per element: list pages %.1f, multimap %.1f, pbds tree %.1f\n",
                run.ListBytes, run.MapBytes, run.TreeBytes);
  }
  // The aims come after the tables of both sizes, so they stand together at the end of the output.
  for (const TRun& run : runs) {
    const std::pair<const char*, const TSide*> sides[] = {
        {"insert", &run.Insert}, {"locate", &run.Locate}, {"jump", &run.Jump}, {"delete", &run.Delete}};
    for (const auto& [name, side] : sides) {
      const double ratio = side->List.Median > 0 ? side->Peer.Median / side->List.Median : 0;
      char aim[128];
      std::snprintf(aim, sizeof aim, "%s of %zu elements at most 2.00x the in-memory peer's time",
                    name, run.Size);
      // A ratio of 0 means the list had no rate, so it must not pass as a fast result; hence the
      // test for more than 0.
      bench::PrintAim(ratio > 0 && ratio <= 2.0, aim, "%.2fx", ratio);
    }
  }
  return 0;
}
