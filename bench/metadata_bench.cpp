// Saving and loading whole declarations at two sizes; what it measures and its aims: kUsage below.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/container_index_keeper.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/keeper/file_keeper.h"
#include "metadata/model/declaration.h"
#include "platform/file.h"
#include "platform/file_faults.h"
#include "tests/metadata/decl_keeper_sample.h"

namespace {

using namespace kr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] = R"(Usage: metadata_bench [--help] [--benchmark_...]

Saving and loading whole declarations at two sizes: 100 and 1,000 types of 40 attribute slots
each (families of a base class and a child class, with sockets, functionals and resources; see
tests/metadata/decl_keeper_sample.h).

The Google Benchmark runs time the declaration record alone: a save writes the record and packs
it into one block as the metadata file holds it; a load reads the declaration back from that
block, resolves inheritance and binds the links (and frees it again).

Then the program measures what the file keeper does, in several windows, each timing both sizes
one after the other:
  save  the declaration record written (its type and role entries compressed one by one) and
        the file written through the "tmp" and "new" replacement with its syncs (the file, then
        its folder after each of the two renames), as the keeper's save thread does; printed
        with its parts (the record, the compression inside it, the file) and the write and sync
        calls per save
  load  the file keeper's load: the file read, the declaration read, inheritance resolved and
        the links bound
  free  freeing the loaded declaration, with the merging of its freed blocks that the memory
        allocator (glibc's) puts off until a later request of a larger block: requested at
        once, so that the next load does not pay for it
and prints for each the median and the spread over the windows, the ratio of 1,000 types to
100 types, then whether the aims were met. Ten times the types should cost about ten times as
much.

Options:
  -h, --help         print this text and exit
  --benchmark_...    Google Benchmark's own flags, e.g. --benchmark_filter=Load,
                     --benchmark_min_time=0.01 (run with --benchmark_list_tests to list the runs)

Environment:
  KR_BENCH_DIR       the metadata files go to "metadata_bench.tmp" under this folder (put it on
                     the disk you want measured), under the current directory when unset; the
                     folder is removed at the end

Aims:
  save of 1000 types at most 12x that of 100 types
  load of 1000 types at most 12x that of 100 types
)";

constexpr int kAttrs = 40;
constexpr int kSaveWindows = 5;
constexpr int kLoadWindows = 9;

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

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One declaration size with its metadata file.
class TSizeRun {
 public:
  TSizeRun(int types, const std::string& folder)
      : Types_(types),
        FileName_(folder + "/Meta" + std::to_string(types) + ".xml"),
        Decl_(test::MakeSampleDeclaration(FamiliesFor(types), kAttrs)) {}

  int Types() const { return Types_; }

  // One save as the keeper's save thread makes it; the parts go to the figures of the window.
  void Save() {
    // A new version text each time, as after every alteration.
    Decl_->Version = "{00000000-0000-4000-8000-" + std::to_string(100000000000 + ++Saves_) + "}";
    // Counts the file layer's write and sync calls of this save (no fault is armed).
    plat::TFileFaultScope counting;
    const auto start = Clock::now();
    PCellTree record = TomDeclarationKeeper::SaveToRecord(*Decl_);
    const double recordSeconds = Seconds(start);
    const auto fileStart = Clock::now();
    WriteMetaFile(record, FileName_);
    const double fileSeconds = Seconds(fileStart);
    SaveSeconds.push_back(Seconds(start));
    RecordSeconds.push_back(recordSeconds);
    FileSeconds.push_back(fileSeconds);
    Writes = static_cast<std::uint64_t>(counting.Calls(plat::TFileCallKind::kWrite));
    Syncs = static_cast<std::uint64_t>(counting.Calls(plat::TFileCallKind::kSync));
    CompressSeconds.push_back(CompressingSeconds(record));
    FreeCellTree(record);
  }

  void Load() {
    TFileMetaDeclKeeper keeper(FileName_);
    const auto start = Clock::now();
    std::unique_ptr<TDeclaration> loaded = keeper.Load();
    LoadSeconds.push_back(Seconds(start));
    const auto freeStart = Clock::now();
    loaded.reset();
    // glibc sets small freed blocks aside and merges them only when a larger block (from about
    // 1 KB) is asked for; the load begins with such requests. Asking here makes that merging part
    // of the free, whose work it is, instead of the next load's.
    void* larger = std::malloc(4096);
    benchmark::DoNotOptimize(larger);
    std::free(larger);
    FreeSeconds.push_back(Seconds(freeStart));
  }

  std::vector<double> SaveSeconds, RecordSeconds, CompressSeconds, FileSeconds, LoadSeconds, FreeSeconds;
  std::uint64_t Writes = 0, Syncs = 0;

 private:
  // The time the record's compressed entries take to compress again, one by one as the writer
  // does (the type and role entries, each its own zlib stream at the record's level).
  static double CompressingSeconds(PCellTree record) {
    TContainerIndexKeeper container(std::make_unique<TObjMaker>(TObjMaker::CreateOn, record, false));
    container.SetPackMode(1);
    double seconds = 0;
    for (int list : {1, 3}) {
      for (int k = 1; k <= container.GetItemCount(list); ++k) {
        container.BeginChild(list, k);
        PConstCellTree entry = container.CurrentMaker()->Tree();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(ZCompressBuffer(entry, CellSize(entry), 3));  // the record's level index
        seconds += Seconds(start);
        container.EndChild();
      }
    }
    return seconds;
  }

  int Types_;
  std::string FileName_;
  std::unique_ptr<TDeclaration> Decl_;
  long Saves_ = 0;
};

// The mean of the last `count` values (one window's runs).
double MeanOfLast(const std::vector<double>& values, std::size_t count) {
  double sum = 0;
  for (std::size_t i = values.size() - count; i < values.size(); ++i) sum += values[i];
  return sum / static_cast<double>(count);
}

std::vector<double> Milliseconds(const std::vector<double>& seconds) {
  std::vector<double> ms;
  for (double s : seconds) ms.push_back(s * 1e3);
  return ms;
}

std::string MsFigures(const std::vector<double>& seconds) {
  return bench::FormatFigures(bench::Summarize(Milliseconds(seconds)), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Before Google Benchmark, which answers --help with its own text; it then takes its flags.
  kr::bench::AnswerHelp(argc, argv, kUsage);
  benchmark::Initialize(&argc, argv);
  kr::bench::RejectArguments(argc, argv, kUsage);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const char* base = std::getenv("KR_BENCH_DIR");
  const std::string folder = (base && *base ? std::string(base) : std::string(".")) + "/metadata_bench.tmp";
  fs::remove_all(folder);
  fs::create_directories(folder);
  {
    TSizeRun small(100, folder), large(1000, folder);
    // Per window: the mean of a few runs of the small size, one run of the large one.
    struct TWindow {
      std::vector<double> Save, Record, Compress, File, Load, Free;
    } smallWin, largeWin;
    std::vector<double> saveRatios, loadRatios, freeRatios;
    small.Save();  // the files exist before the first load; warms both up
    large.Save();
    small.SaveSeconds.clear(), small.RecordSeconds.clear(), small.CompressSeconds.clear(), small.FileSeconds.clear();
    large.SaveSeconds.clear(), large.RecordSeconds.clear(), large.CompressSeconds.clear(), large.FileSeconds.clear();
    // Saves: a few of the small size and one of the large one per window. Loads are quicker and
    // more at the mercy of the machine: more windows, each with two of the large size.
    constexpr int kSmallSaves = 4, kSmallLoads = 10, kLargeLoads = 2;
    for (int w = 0; w < kSaveWindows; ++w) {
      for (int i = 0; i < kSmallSaves; ++i) small.Save();
      large.Save();
      auto note = [](TSizeRun& run, TWindow& window, std::size_t saves) {
        window.Save.push_back(MeanOfLast(run.SaveSeconds, saves));
        window.Record.push_back(MeanOfLast(run.RecordSeconds, saves));
        window.Compress.push_back(MeanOfLast(run.CompressSeconds, saves));
        window.File.push_back(MeanOfLast(run.FileSeconds, saves));
      };
      note(small, smallWin, kSmallSaves);
      note(large, largeWin, 1);
      saveRatios.push_back(largeWin.Save.back() / smallWin.Save.back());
    }
    for (int w = 0; w < kLoadWindows; ++w) {
      for (int i = 0; i < kSmallLoads; ++i) small.Load();
      for (int i = 0; i < kLargeLoads; ++i) large.Load();
      smallWin.Load.push_back(MeanOfLast(small.LoadSeconds, kSmallLoads));
      largeWin.Load.push_back(MeanOfLast(large.LoadSeconds, kLargeLoads));
      loadRatios.push_back(largeWin.Load.back() / smallWin.Load.back());
      smallWin.Free.push_back(MeanOfLast(small.FreeSeconds, kSmallLoads));
      largeWin.Free.push_back(MeanOfLast(large.FreeSeconds, kLargeLoads));
      freeRatios.push_back(largeWin.Free.back() / smallWin.Free.back());
    }
    for (auto [run, window] : {std::pair{&small, &smallWin}, std::pair{&large, &largeWin}}) {
      std::printf("save, %d types: %s ms\n", run->Types(), MsFigures(window->Save).c_str());
      std::printf("  the record %s ms (compressing its entries at zlib level 9 %s ms), the file %s ms\n",
                  MsFigures(window->Record).c_str(), MsFigures(window->Compress).c_str(),
                  MsFigures(window->File).c_str());
      std::printf("  per save: 1 file written in %llu write calls, %llu syncs\n",
                  static_cast<unsigned long long>(run->Writes), static_cast<unsigned long long>(run->Syncs));
    }
    for (auto [run, window] : {std::pair{&small, &smallWin}, std::pair{&large, &largeWin}})
      std::printf("load, %d types: %s ms\n", run->Types(), MsFigures(window->Load).c_str());
    for (auto [run, window] : {std::pair{&small, &smallWin}, std::pair{&large, &largeWin}})
      std::printf("free, %d types: %s ms\n", run->Types(), MsFigures(window->Free).c_str());
    const bench::TWindowFigures save = bench::Summarize(saveRatios);
    const bench::TWindowFigures load = bench::Summarize(loadRatios);
    std::printf("save, 1000 types / 100 types: %s\n", bench::FormatFigures(save).c_str());
    std::printf("load, 1000 types / 100 types: %s\n", bench::FormatFigures(load).c_str());
    std::printf("free, 1000 types / 100 types: %s\n", bench::FormatFigures(bench::Summarize(freeRatios)).c_str());
    bench::PrintAim(save.Median <= 12, "save of 1000 types at most 12x that of 100 types", "%.2fx", save.Median);
    bench::PrintAim(load.Median <= 12, "load of 1000 types at most 12x that of 100 types", "%.2fx", load.Median);
  }
  fs::remove_all(folder);
  return 0;
}
