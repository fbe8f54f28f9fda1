// Saving and loading whole declarations at two sizes; what it measures and its aim: kUsage below.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "foundation/cells/cell_tree.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/declaration.h"
#include "bench/bench_support.h"
#include "tests/metadata/decl_keeper_sample.h"

namespace {

using namespace kr;

constexpr char kUsage[] = R"(Usage: metadata_bench [--help] [--benchmark_...]

Saving and loading whole declarations through the declaration record, at two sizes: 100 and
1,000 types of 40 attribute slots each (families of a base class and a child class, with
sockets, functionals and resources; see tests/metadata/decl_keeper_sample.h). A save writes the
record and packs it into one block as the metadata file holds it; a load reads the declaration
back from that block, resolves inheritance and binds the links.

After the Google Benchmark runs the program times one save and load of each size (best of
several runs), prints the ratio of the larger to the smaller, then whether the aim was met.
Ten times the types should cost about ten times as much.

Options:
  -h, --help         print this text and exit
  --benchmark_...    Google Benchmark's own flags, e.g. --benchmark_filter=Load,
                     --benchmark_min_time=0.01 (run with --benchmark_list_tests to list the runs)

Environment: none of its own.

Aim:
  save+load of 1000 types at most 12x that of 100 types
)";

constexpr int kAttrs = 40;

// Types of the sample: one atomic type, two per family, one deleted type.
int FamiliesFor(int types) { return (types - 2) / 2; }

PCellTree SavePacked(const TDeclaration& decl) {
  PCellTree record = TomDeclarationKeeper::SaveToRecord(decl);
  PCellTree packed = PackCellTree(record);
  FreeCellTree(record);
  return packed;
}

void BM_SaveDeclaration(benchmark::State& state) {
  std::unique_ptr<TDeclaration> decl =
      test::MakeSampleDeclaration(FamiliesFor(static_cast<int>(state.range(0))), kAttrs);
  std::size_t bytes = 0;
  for (auto _ : state) {
    PCellTree packed = SavePacked(*decl);
    bytes = CellSize(packed);
    FreeCellTree(packed);
  }
  state.counters["types"] = static_cast<double>(decl->Types->Count());
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_LoadDeclaration(benchmark::State& state) {
  std::unique_ptr<TDeclaration> decl =
      test::MakeSampleDeclaration(FamiliesFor(static_cast<int>(state.range(0))), kAttrs);
  PCellTree packed = SavePacked(*decl);
  for (auto _ : state) {
    std::unique_ptr<TDeclaration> loaded = TomDeclarationKeeper::LoadFromRecord(packed);
    benchmark::DoNotOptimize(loaded.get());
  }
  FreeCellTree(packed);
}

BENCHMARK(BM_SaveDeclaration)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDeclaration)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// One save and one load of a declaration of that many types, best of several runs, in seconds.
double SaveAndLoadSeconds(int types) {
  using Clock = std::chrono::steady_clock;
  std::unique_ptr<TDeclaration> decl = test::MakeSampleDeclaration(FamiliesFor(types), kAttrs);
  double best = 1e30;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    PCellTree packed = SavePacked(*decl);
    std::unique_ptr<TDeclaration> loaded = TomDeclarationKeeper::LoadFromRecord(packed);
    FreeCellTree(packed);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // Before Google Benchmark, which answers --help with its own text; it then takes its flags.
  kr::bench::AnswerHelp(argc, argv, kUsage);
  benchmark::Initialize(&argc, argv);
  kr::bench::RejectArguments(argc, argv, kUsage);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double small = SaveAndLoadSeconds(100);
  const double large = SaveAndLoadSeconds(1000);
  std::printf("save and load, 100 types: %.1f ms; 1000 types: %.1f ms; ratio %.2f\n", small * 1e3,
              large * 1e3, large / small);
  kr::bench::PrintAim(large / small <= 12, "save+load of 1000 types at most 12x that of 100 types", "%.2fx",
                  large / small);
  return 0;
}
