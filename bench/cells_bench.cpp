// Cell trees at scale against their yardsticks; what it measures: kUsage below.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/route.h"
#include "bench/bench_support.h"

namespace {

using namespace kr;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] = R"(Usage: cells_bench [--help]

Cell trees at scale: builds a tree of 100,000 leaves of mixed kinds (10 x 10 x 10 NODEs of 100
leaves each, so every leaf is four steps from the root), packs it, checks the packed block as a
block read from outside, and reads leaves by route. Each figure is the median of 25 runs after
a warm-up (their spread is printed after the table) and is printed beside its yardstick: packing and checking against memcpy of the same bytes into a
buffer already in use, a read by route against a read through a pointer kept in an array (both
in the same random order). "pack" includes getting a new block for the result (fresh pages from
the system for a block of this size); "pack into" writes into a block that is already in use,
as the memcpy does.

Options:
  -h, --help        print this text and exit

Environment: none.

Aims: none; the program prints its figures only.
)";

constexpr std::uint32_t kFan = 10;       // NODEs per level, three levels
constexpr std::uint32_t kLeaves = 100;   // leaves under each lowest NODE
// An odd number of runs leaves one run exactly in the middle once they are sorted.
constexpr int kRuns = 25;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The spread of every figure, printed after the table: what a figure is named, its runs.
std::vector<std::pair<const char*, kr::bench::TWindowFigures>> gSpreads;

// The median time of kRuns runs after one warm-up run; the spread goes to gSpreads.
template <class F>
double Median(const char* name, F&& f) {
  // This warm-up call is not timed, but its effects stay. For "build", "pack" and "repack" it
  // leaves a result behind, so the timed runs after it free a tree before making the next one, and
  // that freeing is part of their figure.
  f();
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    f();
    runs.push_back(Seconds(Clock::now() - start));
  }
  const kr::bench::TWindowFigures figures = kr::bench::Summarize(runs);
  // The name is kept as a bare pointer until the spread is printed at the end of main, so pass a
  // string literal or something that lives as long.
  gSpreads.emplace_back(name, figures);
  return figures.Median;
}

// The remainder of n by 5 picks the kind, so 100,000 consecutive numbers give 20,000 leaves of
// each of the five kinds. For example n = 7 has remainder 2 and becomes a float cell of 3.5.
PCell LeafFor(std::uint32_t n) {
  switch (n % 5) {
    case 0: return IntegerToCell(static_cast<std::int32_t>(n));
    case 1: return StringToCell(std::string("значение ") + std::to_string(n));
    case 2: return FloatToCell(0xFF, n * 0.5L);
    // The & binds tighter than the ?:, so bit 3 of n picks the value: n = 3 gives 0, n = 8 and n =
    // 13 give -1.
    case 3: return BooleanToCell(n & 8 ? -1 : 0);
    default: {
      TGUID g;
      g.D1 = n;
      return GuidToCell(g);
    }
  }
}

// Numbers the leaves in the order of the loops, so n = (((a-1)*10 + b-1)*10 + c-1)*100 + d-1. The
// route 2,3,4,5 gets n = 12304, whose remainder by 5 is 4: a GUID cell. The caller owns the
// returned tree and has to free it with FreeCellTree.
PCellTree Build() {
  PCellTree tree = NewCellTree(8);
  TRoute path = NewRoute(4);
  std::uint32_t n = 0;
  for (std::uint32_t a = 1; a <= kFan; ++a)
    for (std::uint32_t b = 1; b <= kFan; ++b)
      for (std::uint32_t c = 1; c <= kFan; ++c)
        for (std::uint32_t d = 1; d <= kLeaves; ++d) {
          // One route object serves all the leaves. Without cutting it back to length 0 it would
          // grow by four steps per leaf. The result is assigned back because the call returns the
          // route to go on with.
          path = RouteSetLength(path, 0);
          for (std::uint32_t s : {a, b, c, d}) RouteAppend(path, s);
          // No separate call here makes the inner NODEs; setting a leaf by its full route is the
          // only step that shapes the tree.
          SetCellAtPath(tree, path, LeafFor(n++));
        }
  FreeRoute(path);
  return tree;
}

// Writes to a volatile cannot be optimised away, so the work whose result ends up here has to be
// done in the timed loops.
volatile std::uint64_t gSink;

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);
  // The NODE count includes the root: 1 + 10 + 100 + 1000 = 1111.
  std::printf("cells_bench: tree of %u leaves, %u NODEs, routes of 4 steps\n", kFan * kFan * kFan * kLeaves,
              1 + kFan + kFan * kFan + kFan * kFan * kFan);

  // Build.
  PCellTree tree = nullptr;
  // The first call frees a null tree, later ones the tree of the run before. The tree of the last
  // run stays alive and is the source for packing and for the reads before packing.
  const double build = Median("build", [&] {
    FreeCellTree(tree);
    tree = Build();
  });
  const std::size_t packedSize = CellTreePackedSize(tree);
  std::printf("build     %8.2f ms  %6.1f ns/cell (SetCellAtPath, cells in blocks of their own)\n", build * 1e3,
              build * 1e9 / (kFan * kFan * kFan * kLeaves));

  // Pack (cells scattered in their own blocks) and repack (already one block), against memcpy.
  std::vector<std::uint8_t> from(packedSize, 1), to(packedSize);
  // Both vectors were filled when they were constructed, so their pages are already in use and the
  // copy does not pay for first touching them.
  const double copy = Median("memcpy", [&] {
    std::memcpy(to.data(), from.data(), packedSize);
    // Reading one copied byte into the sink keeps the compiler from dropping a copy whose target
    // is otherwise unread.
    gSink = gSink + to[packedSize / 2];
  });
  PCellTree packed = nullptr;
  const double pack = Median("pack", [&] {
    FreeCellTree(packed);
    // The block of the last run is kept: it is the input of the repack, the check and the packed
    // reads below.
    packed = PackCellTree(tree);
  });
  PCellTree repacked = nullptr;
  const double repack = Median("repack", [&] {
    FreeCellTree(repacked);
    repacked = PackCellTree(packed);
  });
  std::vector<std::uint8_t> into(packedSize);
  const double packTo = Median("pack into", [&] { CopyCellTreeTo(tree, into.data(), into.size()); });
  // Megabytes of 1e6 bytes; divided by a median in seconds they give MB/s.
  const double mb = packedSize / 1e6;
  std::printf("memcpy    %8.3f ms  %7.0f MB/s  (%zu bytes)\n", copy * 1e3, mb / copy, packedSize);
  // The percentage compares speeds, not times: a copy of 2 ms against a pack of 8 ms prints 25%.
  std::printf("pack      %8.3f ms  %7.0f MB/s  %5.1f%% of memcpy  (from blocks of their own)\n", pack * 1e3,
              mb / pack, 100 * copy / pack);
  std::printf("pack into %8.3f ms  %7.0f MB/s  %5.1f%% of memcpy  (CopyCellTreeTo a block already in use)\n",
              packTo * 1e3, mb / packTo, 100 * copy / packTo);
  std::printf("repack    %8.3f ms  %7.0f MB/s  %5.1f%% of memcpy  (from a packed block)\n", repack * 1e3,
              mb / repack, 100 * copy / repack);

  // Unpack: the packed block taken as bytes from outside: checked whole before use.
  const double check = Median("check", [&] { CheckCellTreeBlock(packed, CellSize(packed)); });
  std::printf("check     %8.3f ms  %7.0f MB/s  %5.1f%% of memcpy  (CheckCellTreeBlock of the packed block)\n",
              check * 1e3, mb / check, 100 * copy / check);

  // Reads: the same leaves in the same random order, by route and by pointer.
  std::vector<std::uint32_t> steps;
  // These pointers lead into the packed block, so that block must be neither freed nor packed anew
  // until the pointer reads are done.
  std::vector<PConstCell> direct;
  for (std::uint32_t a = 1; a <= kFan; ++a)
    for (std::uint32_t b = 1; b <= kFan; ++b)
      for (std::uint32_t c = 1; c <= kFan; ++c)
        for (std::uint32_t d = 1; d <= kLeaves; ++d) steps.insert(steps.end(), {a, b, c, d});
  // Four numbers per leaf lie side by side in steps: leaf i has its route at 4*i to 4*i + 3.
  const std::size_t count = steps.size() / 4;
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  // The fixed seed repeats the same order from one execution to the next with the same standard
  // library.
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  std::vector<TRoute> routes;
  routes.reserve(count);
  // Routes and pointers are gathered in shuffled order, so element k of both vectors means the
  // same leaf and the timed loops can walk them straight through.
  for (std::size_t i : order) {
    routes.push_back(RouteFromArray(std::span<const std::uint32_t>(&steps[4 * i], 4)));
    direct.push_back(GetCellAtPath(static_cast<PConstCellTree>(packed), routes.back()));
  }
  const double byPointer = Median("pointer read", [&] {
    std::uint64_t sum = 0;
    // Taking the size and the kind makes the loop touch the cell itself and not just the array of
    // pointers.
    for (PConstCell cell : direct) sum += CellSize(cell) + CellKind(cell);
    gSink = sum;
  });
  const double byRoute = Median("route read, packed", [&] {
    std::uint64_t sum = 0;
    for (TRoute route : routes) {
      PConstCell cell = GetCellAtPath(static_cast<PConstCellTree>(packed), route);
      sum += CellSize(cell) + CellKind(cell);
    }
    gSink = sum;
  });
  const double byRouteUnpacked = Median("route read, before packing", [&] {
    std::uint64_t sum = 0;
    for (TRoute route : routes) {
      PConstCell cell = GetCellAtPath(static_cast<PConstCellTree>(tree), route);
      sum += CellSize(cell) + CellKind(cell);
    }
    gSink = sum;
  });
  TObjMaker reader(TObjMaker::CreateOn, packed, false);
  const double byMaker = Median("maker read", [&] {
    std::uint64_t sum = 0;
    for (std::size_t i : order) {
      // The first three steps lead to the lowest NODE and the fourth is read with CellAt. The
      // paths count from the root, so the LeaveChild below has to undo the whole EnterPath before
      // the next leaf.
      reader.EnterPath(std::span<const std::uint32_t>(&steps[4 * i], 3), true);
      sum += CellSize(reader.CellAt(static_cast<int>(steps[4 * i + 3])));
      reader.LeaveChild();
    }
    gSink = sum;
  });
  // Turns the seconds of a whole run into nanoseconds per read: 0.001 s over 100,000 reads is 10
  // ns.
  const double ns = 1e9 / count;
  std::printf("pointer   %8.2f ns/read\n", byPointer * ns);
  std::printf("route     %8.2f ns/read  %5.2fx the pointer read  (packed tree, depth 4)\n", byRoute * ns,
              byRoute / byPointer);
  std::printf("route     %8.2f ns/read  %5.2fx the pointer read  (tree before packing, depth 4)\n",
              byRouteUnpacked * ns, byRouteUnpacked / byPointer);
  std::printf("maker     %8.2f ns/read  %5.2fx the pointer read  (EnterPath + CellAt + LeaveChild)\n", byMaker * ns,
              byMaker / byPointer);

  std::printf("spread of the %d runs behind each median, lowest-highest:\n", kRuns);
  for (const auto& [name, figures] : gSpreads) {
    // The unit hangs on the name given to Median: one containing "read" is scaled per read, the
    // others are shown in milliseconds. A new measurement has to be named with this in mind.
    const bool perRead = std::strstr(name, "read") != nullptr;
    const double scale = perRead ? ns : 1e3;
    std::printf("  %-28s %.3f-%.3f %s\n", name, figures.Low * scale, figures.High * scale, perRead ? "ns/read" : "ms");
  }

  // The vector holds plain route handles, so its destructor would not free them.
  for (TRoute& r : routes) FreeRoute(r);
  FreeCellTree(repacked);
  FreeCellTree(packed);
  FreeCellTree(tree);
  return 0;
}
