// Object data through a local start of the data service against SQLite, side by side in one run.
//
// Both sides hold objects with eight attributes (two texts, two numbers, a date, a logic value, a
// moment and a reference): ours as objects of a class made by a designer start (the program's own
// modules composed up to the functionals), SQLite as one row per object (WAL, synchronous=FULL).
// The objects are created in transactions of a thousand (SQLite: a thousand INSERTs between BEGIN
// and COMMIT). Each window then changes the objects in transactions of ten actions (ten number
// attributes set, one commit; SQLite: ten UPDATEs between BEGIN and COMMIT) and reads one random
// object's eight attributes at a time (ours: a read block per object; SQLite: a prepared point
// select). Each object count runs on fresh folders. Printed per count: microseconds per object
// created, commits per second, microseconds per object read and the ratios with the aims: a
// creation at most 5 times SQLite's insert, commits at least SQLite's, a read at most 1.5 times
// SQLite's.
//
// KR_BENCH_DIR names the folder under which the benchmark makes (and removes) its own folder.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_objects.h"
#include "bench_support.h"
#include "data/actions/action_registry.h"
#include "data/transactions/data_starter.h"
#include "data/engine/modifications.h"
#include "data/actions/om_actions.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/value_tree.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "functionals/functionals_module.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/engine_modules.h"
#include "platform/engine_services.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: data_bench [--objects N[,N...]] [--windows N]\n"
    "Object data through a local start against SQLite: creation in transactions of a thousand,\n"
    "commits of ten changes and reads of one object's eight attributes.\n"
    "  --objects  the object counts, each run on fresh folders (default 10000,1000000)\n"
    "  --windows  measuring windows per count (default 5)\n"
    "KR_BENCH_DIR names the folder for its files (default: here).\n";

// The step in which Create hands objects to both sides, and so the size of one creating
// transaction.
constexpr int kCreateBatch = 1000;
constexpr int kCommitsPerWindow = 60;
constexpr int kActionsPerCommit = 10;
// Reads are timed as one block of this many, which keeps the cost of reading the clock out of the
// figure of a single read.
constexpr int kReadsPerWindow = 2000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Turns a failed step on either side into an exception. It ends the whole benchmark: main prints
// the text and returns 1.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// ---- ours ------------------------------------------------------------------------------------

class Ours : public kr::bench::TBenchObjects {
 public:
  // The order matters. The configuration file has to exist before it is loaded, the loaded
  // configuration goes into the services, the services have to be installed before the data
  // service starts, and the class is made last, in the running designer start.
  explicit Ours(const std::string& dir) {
    fs::create_directories(dir);
    const std::string root = kr::plat::FromSystemPath(dir);
    Check(kr::bench::WriteLocalFolderConfig(dir), "config.ini");
    kr::RegisterTransactionActions();
    std::unique_ptr<kr::TAppConfig> config = kr::MakeAppConfig(root);
    config->Load();
    kr::plat::TEngineServices services = kr::bench::ServicesUpToFunctionals();
    kr::TFoundationServices foundation = services.Get<kr::TFoundationServices>();
    // The foundation services are taken out, given the loaded configuration and put back through
    // With, so the installed set carries the configuration of this folder.
    foundation.Config = std::move(config);
    installed_.emplace(services.With(std::move(foundation)));
    kr::DataStarter().BaseFolder = root;
    kr::DataStarter().StartInMode(kr::kStartModeLocal, kr::kDesignerUserKind, 2);
    MakeClass();
  }
  // The body of a destructor runs before the members are destroyed, so the data service stops
  // while the engine services held by installed_ are still in place.
  ~Ours() {
    if (kr::DataStarter().Started()) kr::DataStarter().Stop();
  }

  // Ten number changes in one transaction.
  void Commit(std::mt19937& random, int value) {
    // The block spans all ten changes, which makes them one transaction; End(true) is reached only
    // when each of them succeeded, since a failed Check throws past it.
    kr::TWriteBlock block(*kr::DataStarter().Engine());
    for (int i = 0; i < kActionsPerCommit; ++i) {
      // The setter names no object, it works on the current one, so the object has to be chosen
      // first. ids_ must not be empty, because its size is the divisor.
      Check(kr::QSetCurrentObject(ids_[random() % ids_.size()]), "current");
      // Index 2 is the first of the two numbers, the counterpart of the sum column that SQLite
      // updates. With value 62 the ten changes write 620 to 629.
      Check(kr::QSetFloatValue(ida_[2], 0, value * 10 + i), "number");
    }
    block.End(true);
  }
  // The eight attributes of one object.
  std::size_t Read(std::mt19937& random) {
    kr::TReadBlock block(*kr::DataStarter().Engine());
    std::unique_ptr<kr::TStructVal> object =
        kr::TStructVal::CreateByID(ids_[random() % ids_.size()]);
    std::size_t size = 0;
    // Asking for the text of each attribute makes the read deliver the values; the summed length
    // is what Window checks.
    for (std::int32_t ida : ida_) size += kr::TCustomVal::GetText(object->ReadAttr(ida, 0).get()).size();
    return size;
  }

 private:

  // Holds the installed services for the life of the object. It is optional because they can be
  // put together only in the constructor's body, after the configuration is loaded.
  std::optional<kr::plat::TScopedEngineServices> installed_;
};

// ---- SQLite ----------------------------------------------------------------------------------

class Sqlite {
 public:
  explicit Sqlite(const std::string& dir) {
    fs::create_directories(dir);
    Check(sqlite3_open((dir + "/bench.db").c_str(), &db_) == SQLITE_OK, "sqlite open");
    // In WAL mode with synchronous=FULL SQLite syncs the log at each commit, so the commit figure
    // includes waiting for the disk.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("CREATE TABLE obj(id INTEGER PRIMARY KEY, name TEXT, note TEXT, sum REAL, price REAL, "
         "day INTEGER, flag INTEGER, moment REAL, ref INTEGER)");
    // Statements are compiled against the existing schema, so the table has to be created first.
    // Compiling them once keeps parsing SQL out of the timed loops.
    Prepare("INSERT INTO obj VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)", &insert_);
    Prepare("UPDATE obj SET sum = ? WHERE id = ?", &update_);
    Prepare("SELECT name, note, sum, price, day, flag, moment, ref FROM obj WHERE id = ?", &select_);
  }
  // Statements go before the connection: sqlite3_close refuses to close while a prepared statement
  // is left. Finalizing a null statement does nothing.
  ~Sqlite() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(update_);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
  }

  // `count` more objects in one transaction, as ours creates them.
  void CreateObjects(int count) {
    Exec("BEGIN");
    // Ids run on from the last batch without gaps, starting at 1, and the random picks below rely
    // on that. The values come from i - 1: row 5 gets sum 4, price 6, day 738004, flag 1, moment
    // 45004.25 and ref 4.
    for (int i = count_ + 1; i <= count_ + count; ++i) {
      const std::string name = "объект " + std::to_string(i - 1);
      sqlite3_bind_int64(insert_, 1, i);
      // SQLITE_TRANSIENT has SQLite take its own copy, since name is gone after this turn of the
      // loop while the binding outlives it. The literal bound next lives for the whole program and
      // needs no copy.
      sqlite3_bind_text(insert_, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert_, 3, "примечание", -1, SQLITE_STATIC);
      sqlite3_bind_double(insert_, 4, i - 1);
      sqlite3_bind_double(insert_, 5, (i - 1) * 1.5);
      sqlite3_bind_int(insert_, 6, 738000 + (i - 1) % 365);
      sqlite3_bind_int(insert_, 7, (i - 1) % 2 == 0);
      sqlite3_bind_double(insert_, 8, 45000.25 + i - 1);
      sqlite3_bind_int64(insert_, 9, i - 1);
      Check(sqlite3_step(insert_) == SQLITE_DONE, "sqlite insert");
      // A statement that has been stepped must be reset before it takes new bindings; otherwise
      // the binds of the next row are refused.
      sqlite3_reset(insert_);
    }
    Exec("COMMIT");
    // Raised only after the commit, so rows of a failed batch are not counted as present.
    count_ += count;
  }
  void Commit(std::mt19937& random, int value) {
    Exec("BEGIN");
    for (int i = 0; i < kActionsPerCommit; ++i) {
      sqlite3_bind_double(update_, 1, value * 10 + i);
      // Ids start at 1, hence the 1 +. With as many objects on both sides and generators seeded
      // alike, a draw picks the object of the same ordinal here and in Ours. At least one object
      // has to exist, since count_ is the divisor.
      sqlite3_bind_int64(update_, 2, 1 + random() % count_);
      Check(sqlite3_step(update_) == SQLITE_DONE, "sqlite update");
      sqlite3_reset(update_);
    }
    Exec("COMMIT");
  }
  std::size_t Read(std::mt19937& random) {
    sqlite3_bind_int64(select_, 1, 1 + random() % count_);
    std::size_t size = 0;
    if (sqlite3_step(select_) == SQLITE_ROW) {
      // For a numeric column sqlite3_column_bytes converts the value to text to find its length,
      // so this side too produces text for its numbers, as ours does with GetText.
      for (int c = 0; c < 8; ++c) size += static_cast<std::size_t>(sqlite3_column_bytes(select_, c));
    }
    // Besides readying the statement for the next id, the reset ends the read transaction the
    // select opened.
    sqlite3_reset(select_);
    return size;
  }

 private:
  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      // The message belongs to SQLite and is freed by hand, so it is copied before the free and
      // the throw.
      std::string text = err ? err : "sqlite error";
      sqlite3_free(err);
      throw std::runtime_error(text);
    }
  }
  void Prepare(const char* sql, sqlite3_stmt** stmt) {
    Check(sqlite3_prepare_v2(db_, sql, -1, stmt, nullptr) == SQLITE_OK, "sqlite prepare");
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  int count_ = 0;
};

// The samples of one side. Creation has one sample per batch, the other two one per window. The
// times are better when lower, the commit rate when higher, which decides the direction of each
// aim.
struct Figures {
  std::vector<double> usPerCreate;
  std::vector<double> commitsPerSecond;
  std::vector<double> usPerRead;
};

// `count` objects in transactions of kCreateBatch, each transaction a window of its own.
template <class T>
void Create(T& side, Figures& figures, int count) {
  for (int done = 0; done < count;) {
    // The last batch may be short: 2500 objects go as 1000, 1000 and 500. The time is divided by
    // the real batch size, so a short batch still gives a figure per object.
    const int batch = std::min(kCreateBatch, count - done);
    const Clock::time_point start = Clock::now();
    side.CreateObjects(batch);
    figures.usPerCreate.push_back(Seconds(start) * 1e6 / batch);
    done += batch;
  }
}

// Times one window of a side: first the commits, then the reads, each as a whole. The value passed
// on grows through the windows (window 1, commit 2 gives 62), so later commits write new numbers.
template <class T>
void Window(T& side, Figures& figures, std::mt19937& random, int window) {
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kCommitsPerWindow; ++i) side.Commit(random, window * kCommitsPerWindow + i);
  figures.commitsPerSecond.push_back(kCommitsPerWindow / Seconds(start));
  std::size_t bytes = 0;
  start = Clock::now();
  for (int i = 0; i < kReadsPerWindow; ++i) bytes += side.Read(random);
  figures.usPerRead.push_back(Seconds(start) * 1e6 / kReadsPerWindow);
  // Using the sum keeps the reads from being dropped and catches a side whose reads all came back
  // empty.
  if (bytes == 0) throw std::runtime_error("nothing was read");
}

void PrintRow(const char* what, const std::vector<double>& values, int precision) {
  std::printf("  %-34s %s\n", what,
              kr::bench::FormatFigures(kr::bench::Summarize(values), precision).c_str());
}

// Ours over the peer. For times, 12 us against 4 us gives 3, three times slower; for rates a
// result above 1 means ours is faster.
double MedianRatio(const std::vector<double>& ours, const std::vector<double>& peer) {
  return kr::bench::Summarize(ours).Median / kr::bench::Summarize(peer).Median;
}

struct Options {
  std::vector<int> objects{10000, 1000000};
  int windows = 5;
};

// A whole number from 1 to `limit`, or exits with the usage text.
int ParseCount(const char* text, int limit) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old value would look like a
  // failure.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // An end still at the start means no digits, as in an empty text; a character left at the end
  // rejects "10x". The limits passed in fit an int, so the cast below loses nothing.
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > limit) {
    std::fprintf(stderr, "data_bench: %s is not a count from 1 to %d\n\n%s", text, limit, kUsage);
    std::exit(2);
  }
  return static_cast<int>(value);
}

Options ParseOptions(int argc, char** argv) {
  kr::bench::AnswerHelp(argc, argv, kUsage);
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Both options take a value, so one standing last on the command line is refused along with
    // unknown names.
    if ((arg != "--objects" && arg != "--windows") || i + 1 >= argc) {
      std::fprintf(stderr, "data_bench: unknown or incomplete argument %s\n\n%s", argv[i], kUsage);
      std::exit(2);
    }
    const std::string value = argv[++i];
    if (arg == "--windows") {
      options.windows = ParseCount(value.c_str(), 1000);
      continue;
    }
    // A given list replaces the default counts, and a second --objects replaces the first.
    options.objects.clear();
    std::size_t from = 0;
    // The <= lets an empty last piece through to ParseCount, which refuses it, so "10," ends with
    // the usage text. For "10,200" the pieces start at 0 and 3, then from becomes 7, past the size
    // of 6, and the loop ends.
    while (from <= value.size()) {
      const std::size_t comma = std::min(value.find(',', from), value.size());
      options.objects.push_back(ParseCount(value.substr(from, comma - from).c_str(), 100000000));
      from = comma + 1;
    }
  }
  return options;
}

void RunCount(const fs::path& root, int objects, int windows) {
  std::printf("\n%d objects\n", objects);
  // Shows the heading before a run that may take long, even when the output is buffered.
  std::fflush(stdout);
  Figures ours, sqlite;
  {
    // The inner block ends the life of both sides before the folder is removed, so the data
    // service is stopped and the database closed by then.
    Ours k((root / "korvalenta").string());
    Sqlite s((root / "sqlite").string());
    Create(k, ours, objects);
    Create(s, sqlite, objects);
    // Equal seeds give both sides the same sequence of draws.
    std::mt19937 randomK(7), randomS(7);
    // The sides take turns window by window, so a change in the load of the machine falls on both.
    for (int w = 0; w < windows; ++w) {
      Window(k, ours, randomK, w);
      Window(s, sqlite, randomS, w);
    }
  }
  // With an error code the removal does not throw, so the figures already measured are still
  // printed.
  std::error_code ignored;
  fs::remove_all(root, ignored);
  std::printf("Korvalenta (local start, standard store)\n");
  PrintRow("us per object created", ours.usPerCreate, 2);
  PrintRow("commits/s", ours.commitsPerSecond, 1);
  PrintRow("us per object read", ours.usPerRead, 2);
  std::printf("SQLite (WAL, synchronous=FULL)\n");
  PrintRow("us per object created", sqlite.usPerCreate, 2);
  PrintRow("commits/s", sqlite.commitsPerSecond, 1);
  PrintRow("us per object read", sqlite.usPerRead, 2);
  const double createRatio = MedianRatio(ours.usPerCreate, sqlite.usPerCreate);
  const double commitRatio = MedianRatio(ours.commitsPerSecond, sqlite.commitsPerSecond);
  const double readRatio = MedianRatio(ours.usPerRead, sqlite.usPerRead);
  kr::bench::PrintAim(createRatio <= 5.0, "us per object created at most 5.00x SQLite's insert",
                      "%.2fx at %d objects", createRatio, objects);
  kr::bench::PrintAim(commitRatio >= 1.0, "commits/s at least 1.00x SQLite", "%.2fx at %d objects",
                      commitRatio, objects);
  kr::bench::PrintAim(readRatio <= 1.5, "us per object read at most 1.50x SQLite",
                      "%.2fx at %d objects", readRatio, objects);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const char* base = std::getenv("KR_BENCH_DIR");
  // An unset and an empty variable both mean the current folder. What gets removed is the
  // subfolder made here, not the folder the variable names.
  const fs::path root = fs::absolute(fs::path(base && *base ? base : ".") / "data_bench.tmp");
  fs::remove_all(root);
  std::printf("data_bench: objects of eight attributes created in transactions of %d; %d windows "
              "of %d commits of %d changes and of %d reads of one object; folder %s\n",
              kCreateBatch, options.windows, kCommitsPerWindow, kActionsPerCommit,
              kReadsPerWindow, root.c_str());
  std::printf("(the machine may be shared: compare the two within one run)\n");
  int result = 0;
  try {
    // The first exception ends the remaining counts too; figures already printed stay.
    for (int objects : options.objects) RunCount(root, objects, options.windows);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "data_bench: %s\n", kr::plat::AnsiToUtf8(e.what()).c_str());
    result = 1;
  }
  std::error_code ignored;
  // After an exception RunCount did not reach its own removal, so the folder is removed here;
  // unwinding has closed both sides by then.
  fs::remove_all(root, ignored);
  return result;
}
