// The import of two text tables into empty classes against SQLite's inserts of the same rows.
//
// A local start of the data service (the program's modules composed up to the functionals) gets
// two empty classes: "Справочник" (a text key) and "Строка" (a text key, two texts, four
// numbers and a reference to "Справочник"). Two TSV tables are written: the directory of
// --refs rows and the rows table of --rows rows, each with its unique key and a reference
// column naming a directory key. The import scheme maps every column (the reference as a
// reference to the directory table) and is synchronised (unique lists, searches by key, the
// references bound), then applied: one transaction per row, the directory first. The rows go to
// the data side as the import plug-in hands command 4 to it in one process.
//
// In the same run SQLite inserts the same rows into two tables through prepared statements,
// once with one transaction per row (WAL, synchronous NORMAL) and once in one transaction.
// Printed: milliseconds of each and the aim: the import within 5 times the per-row SQLite import.
//
// KR_BENCH_DIR names the folder under which the benchmark makes (and removes) its own folder.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_objects.h"
#include "bench_support.h"
#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/transactions/data_starter.h"
#include "exchange/import/import_scheme.h"
#include "exchange/import/srv_import.h"
#include "exchange/tables/table_driver.h"
#include "foundation/base/foundation_services.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/config/app_config.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: import_bench [--rows N] [--refs N]\n"
    "Imports two TSV tables (a unique key, six values and a reference into a directory table)\n"
    "into empty classes: synchronise, then apply all; beside it SQLite inserts the same rows,\n"
    "one transaction per row and in one transaction.\n"
    "  --rows  rows of the main table (default 100000)\n"
    "  --refs  rows of the directory table (default 1000)\n"
    "KR_BENCH_DIR names the folder for its files (default: here).\n";

using Clock = std::chrono::steady_clock;

double Millis(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

std::string Key(int i) { return "k" + std::to_string(i); }
std::string Ref(int i, int refs) { return "r" + std::to_string(i % refs); }

// The two tables as the import reads them.
void WriteTables(const fs::path& dir, int rows, int refs) {
  std::ofstream directory(dir / "refs.txt", std::ios::binary);
  directory << "code\r\n";
  for (int i = 0; i < refs; ++i) directory << "r" << i << "\r\n";
  std::ofstream main(dir / "rows.txt", std::ios::binary);
  main << "key\tt1\tt2\tn1\tn2\tn3\tn4\tref\r\n";
  for (int i = 0; i < rows; ++i) {
    main << Key(i) << "\ttext " << i << "\tnote\t" << i << "\t" << i * 2 << "\t" << i % 97 << "\t" << i % 13
         << "\t" << Ref(i, refs) << "\r\n";
  }
}

// The data side of commands 4 and 5, called as the plug-in calls it in a local program.
struct TLocalLink : kr::TImportLink {
  kr::TObjId FindObjectByUnique(std::int32_t idt, std::int32_t ida, std::int32_t elem,
                                const std::string& key) override {
    return kr::FindObjectByUnique(idt, ida, elem, key, 0);
  }
  kr::TObjId ApplyTransaction(kr::PCellTree packed, std::string& error) override {
    kr::TCellHolder held(packed);
    try {
      return kr::ApplyImportTransaction(packed, 0);
    } catch (const kr::plat::Exception& e) {
      error = e.Message;
      ++Failed;
      return 0;
    }
  }
  int Failed = 0;
};

class Store {
 public:
  explicit Store(const std::string& dir) {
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
    kr::TMetaConstructor& mc = *kr::GetCurrentMetaConstructor();
    mc.BeginAlteration();
    Directory = mc.CreateType("Справочник", kr::tkClass, 31)->IDT;
    Code = mc.CreateAttr(Directory, "Код", 0, 0, {}, 0, 0, 0, "", kr::PhysSingle, 10)->IDA;
    Rows = mc.CreateType("Строка", kr::tkClass, 31)->IDT;
    const struct {
      const char* Name;
      std::uint8_t Phys;
      std::int32_t Type;
    } attrs[] = {{"Ключ", kr::PhysSingle, 10},  {"Текст", kr::PhysSingle, 10}, {"Примечание", kr::PhysSingle, 10},
                 {"Число1", kr::PhysSingle, 14}, {"Число2", kr::PhysSingle, 14}, {"Число3", kr::PhysSingle, 14},
                 {"Число4", kr::PhysSingle, 14}, {"Ссылка", kr::PhysSingleRef, Directory}};
    for (const auto& a : attrs) Attrs.push_back(mc.CreateAttr(Rows, a.Name, 0, 0, {}, 0, 0, 0, "", a.Phys, a.Type)->IDA);
    mc.EndAlteration(true);
  }
  ~Store() {
    if (kr::DataStarter().Started()) kr::DataStarter().Stop();
  }

  std::int32_t Directory = 0, Code = 0, Rows = 0;
  std::vector<std::int32_t> Attrs;

 private:
  std::optional<kr::plat::TScopedEngineServices> installed_;
};

struct TImportFigures {
  double Synchronise = 0, Apply = 0;
};

TImportFigures Import(Store& store, const std::string& folder) {
  TLocalLink link;
  kr::TImportDataScheme scheme;
  scheme.Link = &link;
  const int rows = scheme.AddTable(kr::plat::FromSystemPath(folder) + "/rows.txt");
  const int refs = scheme.AddTable(kr::plat::FromSystemPath(folder) + "/refs.txt");
  kr::TOMTypeAddr rowClass(store.Rows), refClass(store.Directory);
  scheme.SetTableClass(rows, &rowClass);
  scheme.SetTableClass(refs, &refClass);
  for (int c = 1; c <= 8; ++c) {
    kr::TOMAttrAddr address(store.Rows, store.Attrs[static_cast<std::size_t>(c - 1)], 0);
    scheme.SetColumnAttr(rows, c, &address);
  }
  scheme.SetColumnRef(rows, 8, refs, 1);
  kr::TOMAttrAddr code(store.Directory, store.Code, 0);
  scheme.SetColumnAttr(refs, 1, &code);
  scheme.SetUnique(rows, 1, true);
  scheme.SetUnique(refs, 1, true);
  scheme.SetDataPath(kr::plat::FromSystemPath(folder));
  TImportFigures figures;
  Clock::time_point start = Clock::now();
  scheme.Synchronize();
  figures.Synchronise = Millis(start);
  Check(scheme.CanApplyAll(), "the scheme applies");
  start = Clock::now();
  scheme.ApplyAll();
  figures.Apply = Millis(start);
  Check(link.Failed == 0, "every row written");
  return figures;
}

// SQLite: the same rows into two tables, per row or in one transaction.
double Sqlite(const std::string& file, int rows, int refs, bool perRow) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db) == SQLITE_OK, "sqlite open");
  const auto exec = [db](const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); };
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  exec("CREATE TABLE refs(id INTEGER PRIMARY KEY, code TEXT UNIQUE)");
  exec("CREATE TABLE rows(id INTEGER PRIMARY KEY, key TEXT UNIQUE, t1 TEXT, t2 TEXT, n1 REAL, n2 REAL, n3 REAL,"
       " n4 REAL, ref INTEGER)");
  sqlite3_stmt* ref = nullptr;
  sqlite3_stmt* row = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO refs(code) VALUES(?)", -1, &ref, nullptr) == SQLITE_OK, "prepare");
  Check(sqlite3_prepare_v2(db, "INSERT INTO rows(key,t1,t2,n1,n2,n3,n4,ref) VALUES(?,?,?,?,?,?,?,?)", -1, &row,
                           nullptr) == SQLITE_OK,
        "prepare");
  const Clock::time_point start = Clock::now();
  if (!perRow) exec("BEGIN");
  for (int i = 0; i < refs; ++i) {
    if (perRow) exec("BEGIN");
    const std::string code = "r" + std::to_string(i);
    sqlite3_bind_text(ref, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(ref) == SQLITE_DONE, "insert ref");
    sqlite3_reset(ref);
    if (perRow) exec("COMMIT");
  }
  for (int i = 0; i < rows; ++i) {
    if (perRow) exec("BEGIN");
    const std::string key = Key(i), text = "text " + std::to_string(i);
    sqlite3_bind_text(row, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(row, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(row, 3, "note", -1, SQLITE_STATIC);
    sqlite3_bind_double(row, 4, i);
    sqlite3_bind_double(row, 5, i * 2.0);
    sqlite3_bind_double(row, 6, i % 97);
    sqlite3_bind_double(row, 7, i % 13);
    sqlite3_bind_int64(row, 8, i % refs + 1);
    Check(sqlite3_step(row) == SQLITE_DONE, "insert row");
    sqlite3_reset(row);
    if (perRow) exec("COMMIT");
  }
  if (!perRow) exec("COMMIT");
  const double ms = Millis(start);
  sqlite3_finalize(ref);
  sqlite3_finalize(row);
  sqlite3_close(db);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::AnswerHelp(argc, argv, kUsage);
  int rows = 100000;
  int refs = 1000;
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i];
    if ((arg != "--rows" && arg != "--refs") || i + 1 >= argc) {
      std::fprintf(stderr, "%s: unknown argument %s\n\n%s", argv[0], argv[i], kUsage);
      return 2;
    }
    (arg == "--rows" ? rows : refs) = kr::bench::ParseCount(argv[i + 1], 10000000, kUsage);
  }
  const char* base = std::getenv("KR_BENCH_DIR");
  const fs::path root = fs::absolute(base ? base : ".") / ("import_bench." + std::to_string(::getpid()));
  int status = 0;
  try {
    fs::remove_all(root);
    fs::create_directories(root / "tables");
    WriteTables(root / "tables", rows, refs);
    TImportFigures imported;
    {
      Store store((root / "data").string());
      imported = Import(store, (root / "tables").string());
    }
    const double perRow = Sqlite((root / "per_row.db").string(), rows, refs, true);
    const double oneTransaction = Sqlite((root / "one.db").string(), rows, refs, false);
    std::printf("rows: %d, directory rows: %d\n", rows, refs);
    std::printf("import: synchronise, ms:           %.1f\n", imported.Synchronise);
    std::printf("import: apply all, ms:             %.1f\n", imported.Apply);
    std::printf("SQLite, a transaction per row, ms: %.1f\n", perRow);
    std::printf("SQLite, one transaction, ms:       %.1f\n", oneTransaction);
    const double ratio = (imported.Synchronise + imported.Apply) / perRow;
    kr::bench::PrintAim(ratio <= 5.0, "import at most 5.00x SQLite with a transaction per row", "%.2fx", ratio);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "import_bench: %s\n", error.what());
    status = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
