// The export of one class into a text table against its two halves measured alone, in one run.
//
// A local start of the data service (the program's modules composed up to the functionals) holds
// objects of one class with eight attributes (two texts, two numbers, a date, a logic value, a
// moment and a reference). Each window measures three things over every object of the class:
//   export  the data side's walk of the class list in one read block (class header, one row of
//           eight attribute texts per object) handed to the table side, which writes the ".txt"
//           table through the text driver, as the export plug-in does in one process;
//   read    the same walk and the same eight texts per object (each attribute's value as the
//           data engine gives it out), without packing or writing;
//   plain   a plain C++ writer of the same tab-separated text from rows held in memory.
// Printed: milliseconds of each (median of the windows) and the aim: the export within 1.5 times
// read + plain.
//
// KR_BENCH_DIR names the folder under which the benchmark makes (and removes) its own folder.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_objects.h"
#include "bench_support.h"
#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/actions/transact_actions.h"
#include "data/engine/data_engine.h"
#include "data/engine/om_readers.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "exchange/export/export_writer.h"
#include "exchange/export/srv_export.h"
#include "exchange/tables/table_driver.h"
#include "foundation/base/foundation_services.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/config/app_config.h"
#include "functionals/functionals_module.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/declaration.h"
#include "platform/engine_modules.h"
#include "platform/engine_services.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: export_bench [--objects N] [--windows N]\n"
    "Exports every object of one class with eight attributes into a text table, and measures\n"
    "beside it the read of the same values without writing and a plain C++ writer of the same\n"
    "text from rows held in memory.\n"
    "  --objects  the objects of the class (default 100000)\n"
    "  --windows  measuring windows (default 3)\n"
    "KR_BENCH_DIR names the folder for its files (default: here).\n";

constexpr int kCreateBatch = 1000;

using Clock = std::chrono::steady_clock;

double Millis(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

class Store : public kr::bench::TBenchObjects {
 public:
  Store(const std::string& dir, int objects) {
    fs::create_directories(dir);
    const std::string root = kr::plat::FromSystemPath(dir);
    Check(kr::bench::WriteLocalFolderConfig(dir), "config.ini");
    kr::RegisterTransactionActions();
    kr::RegisterTableDriverClasses();
    std::unique_ptr<kr::TAppConfig> config = kr::MakeAppConfig(root);
    config->Load();
    kr::plat::TEngineServices services = kr::bench::ServicesUpToFunctionals();
    kr::TFoundationServices foundation = services.Get<kr::TFoundationServices>();
    foundation.Config = std::move(config);
    installed_.emplace(services.With(std::move(foundation)));
    kr::DataStarter().BaseFolder = root;
    kr::DataStarter().StartInMode(kr::kStartModeLocal, kr::kDesignerUserKind, 2);
    MakeClass();
    for (int done = 0; done < objects; done += kCreateBatch) {
      CreateObjects(std::min(kCreateBatch, objects - done));
    }
  }
  ~Store() {
    if (kr::DataStarter().Started()) kr::DataStarter().Stop();
  }

  // The scheme of the class with its eight attributes, the table in the folder.
  void FillScheme(kr::TExportDataScheme& scheme, const std::string& folder) const {
    scheme.SetFolder(folder);
    const int record = scheme.AddClass(kr::TOMTypeAddr(type_->IDT), "Объекты");
    for (std::size_t a = 0; a < ida_.size(); ++a) {
      scheme.AddAttr(record, kr::TOMAttrAddr(type_->IDT, ida_[a], 0), "Поле " + std::to_string(a + 1));
    }
  }

  // Every object's eight texts, in list order, read in one block; `row` hears each.
  template <class F>
  void ReadRows(F&& row) const {
    kr::TReadBlock block(kr::GlobalTransactionEngine());
    std::unique_ptr<kr::TCustomVal> list = kr::ReadClassList(*type_);
    const int count = list ? kr::ListCount(*list) : 0;
    std::vector<std::string> texts(ida_.size());
    for (int position = 0; position < count; ++position) {
      kr::TListItem item = kr::ListElement(*list, position);
      auto* object = dynamic_cast<kr::TAtomDataAddr*>(item.Value.get());
      Check(object != nullptr, "object");
      std::unique_ptr<kr::TStructVal> value = kr::TStructVal::CreateByAddr(*object);
      for (std::size_t a = 0; a < ida_.size(); ++a) {
        texts[a] = kr::TCustomVal::GetText(
            kr::CurrentDataEngine().ReadOutValue(*value, ida_[a], nullptr, nullptr, 0, 0).get());
      }
      row(texts);
    }
  }

 private:


  std::optional<kr::plat::TScopedEngineServices> installed_;
};

// The export as the plug-in runs it in one process: the data side's posts handed to the table
// side's commands 2 and 3.
double Export(const Store& store, const std::string& folder) {
  kr::TExportDataScheme scheme;
  store.FillScheme(scheme, kr::plat::FromSystemPath(folder));
  kr::TExportWriter writer(scheme);
  kr::PCellTree packed = kr::PackCellTree(scheme.Tree());
  kr::TExportPosts posts;
  posts.ClassHeader = [&](int number, int count) {
    kr::TObjMaker params(kr::TObjMaker::CreateNew);
    params.WriteInteger(1, number);
    params.WriteInteger(2, count);
    writer.HandleExportCommand(2, params);
  };
  posts.Row = [&](kr::PCellTree row, int position) {
    kr::TObjMaker params(kr::TObjMaker::CreateNew);
    params.WriteCell(1, row);
    params.WriteInteger(2, position);
    writer.HandleExportCommand(3, params);
  };
  const Clock::time_point start = Clock::now();
  kr::ExportSchemeObjects(packed, posts);
  writer.FreeDriver();
  const double ms = Millis(start);
  kr::FreeCellTree(packed);
  return ms;
}

double ReadAlone(const Store& store, std::size_t& bytes) {
  const Clock::time_point start = Clock::now();
  bytes = 0;
  store.ReadRows([&](const std::vector<std::string>& texts) {
    for (const std::string& text : texts) bytes += text.size();
  });
  return Millis(start);
}

double PlainWriter(const std::vector<std::vector<std::string>>& rows, const std::string& file) {
  const Clock::time_point start = Clock::now();
  std::FILE* f = std::fopen(file.c_str(), "wb");
  Check(f != nullptr, "plain file");
  std::string line;
  for (const auto& row : rows) {
    line.clear();
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += '\t';
      line += row[c];
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), f);
  }
  Check(std::fclose(f) == 0, "plain close");
  return Millis(start);
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::AnswerHelp(argc, argv, kUsage);
  int objects = 100000;
  int windows = 3;
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i];
    if ((arg != "--objects" && arg != "--windows") || i + 1 >= argc) {
      std::fprintf(stderr, "%s: unknown argument %s\n\n%s", argv[0], argv[i], kUsage);
      return 2;
    }
    (arg == "--objects" ? objects : windows) =
        kr::bench::ParseCount(argv[i + 1], arg == "--objects" ? 10000000 : 100, kUsage);
  }
  const char* base = std::getenv("KR_BENCH_DIR");
  const fs::path root = fs::absolute(base ? base : ".") / ("export_bench." + std::to_string(::getpid()));
  int status = 0;
  try {
    fs::remove_all(root);
    std::vector<double> exports, reads, plains;
    {
      Store store((root / "data").string(), objects);
      std::vector<std::vector<std::string>> rows;
      store.ReadRows([&](const std::vector<std::string>& texts) { rows.push_back(texts); });
      Check(static_cast<int>(rows.size()) == objects, "every object in the class list");
      fs::create_directories(root / "out");
      for (int w = 0; w < windows; ++w) {
        exports.push_back(Export(store, (root / "out").string()));
        std::size_t bytes = 0;
        reads.push_back(ReadAlone(store, bytes));
        plains.push_back(PlainWriter(rows, (root / "out" / "plain.txt").string()));
      }
      Check(kr::plat::FileExists(kr::plat::FromSystemPath((root / "out").string()) + "/Объекты.txt"),
            "the exported table");
    }
    const kr::bench::TWindowFigures exported = kr::bench::Summarize(exports);
    const kr::bench::TWindowFigures read = kr::bench::Summarize(reads);
    const kr::bench::TWindowFigures plain = kr::bench::Summarize(plains);
    std::printf("objects: %d, eight attributes each, %d windows\n", objects, windows);
    std::printf("export to .txt, ms:        %s\n", kr::bench::FormatFigures(exported).c_str());
    std::printf("read alone, ms:            %s\n", kr::bench::FormatFigures(read).c_str());
    std::printf("plain C++ TSV writer, ms:  %s\n", kr::bench::FormatFigures(plain).c_str());
    const double ratio = exported.Median / (read.Median + plain.Median);
    kr::bench::PrintAim(ratio <= 1.5, "export at most 1.50x read alone + plain writer", "%.2fx",
                        ratio);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "export_bench: %s\n", error.what());
    status = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
