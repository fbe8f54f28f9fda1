// Object data through a local start of the data service against SQLite, side by side in one run.
//
// Both sides hold objects with eight attributes (two texts, two numbers, a date, a logic value, a
// moment and a reference): ours as objects of a class made by a designer start, SQLite as one row
// per object (WAL, synchronous=FULL). Each window changes the objects in transactions of ten
// actions (ten number attributes set, one commit; SQLite: ten UPDATEs between BEGIN and COMMIT)
// and reads one random object's eight attributes at a time (ours: a read block per object;
// SQLite: a prepared point select). Printed: commits per second, microseconds per object read
// and the ratios with the aims: commits at least SQLite's, a read at most 1.5 times SQLite's.
//
// KR_BENCH_DIR names the folder under which the benchmark makes (and removes) its own folder.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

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
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: data_bench\n"
    "Object data through a local start against SQLite: commits of ten changes and reads of one\n"
    "object's eight attributes. KR_BENCH_DIR names the folder for its files (default: here).\n";

constexpr int kObjects = 1000;
constexpr int kWindows = 5;
constexpr int kCommitsPerWindow = 60;
constexpr int kActionsPerCommit = 10;
constexpr int kReadsPerWindow = 2000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Reads pass the stored value through; reverse writes copy the new value in.
class TPassFunctionals : public kr::TEngineFunctionals {
 public:
  std::unique_ptr<kr::TCustomVal> Calculate(int, kr::TOutCalcRecord& record) override {
    return std::move(record.Source);
  }
  void ExecuteReverse(int, kr::TFullOutReverseExec& exec, kr::TReverseImpulse& impulse) override {
    auto& modifier = dynamic_cast<kr::TSingleModifier&>(exec.GetModifier());
    modifier.NewVal =
        kr::TCustomVal::Copy(dynamic_cast<kr::TSingleReverseImpulse&>(impulse).Value, true);
  }
  void ExecuteIncoming(kr::TFunctional&, kr::TFullInExec&) override {
    kr::RaiseError("нет вычислений");
  }
  bool CheckLimit(kr::TFunctional&, kr::TModifyCustom&, std::string&) override { return true; }
};

// ---- ours ------------------------------------------------------------------------------------

class Ours {
 public:
  explicit Ours(const std::string& dir) {
    fs::create_directories(dir);
    const std::string root = kr::plat::FromSystemPath(dir);
    {
      std::FILE* f = std::fopen((dir + "/config.ini").c_str(), "w");
      Check(f != nullptr, "config.ini");
      std::fprintf(f,
                   "[meta]\npath=%s/meta\nServerUpdatePath=%s/update\n[blobs]\npath=%s/blobs\n"
                   "[standart_store]\nworkpath=%s/krs/WorkArea\n",
                   dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str());
      std::fclose(f);
    }
    kr::RegisterTransactionActions();
    std::unique_ptr<kr::TAppConfig> config = kr::MakeAppConfig(root);
    config->Load();
    kr::TFoundationServices foundation;
    foundation.Config = std::move(config);
    kr::TDataServices data;
    data.Functionals = &functionals_;
    installed_.emplace(kr::plat::EngineServices().With(std::move(foundation)).With(data));
    kr::DataStarter().BaseFolder = root;
    kr::DataStarter().StartInMode(kr::kStartModeLocal, kr::kDesignerUserKind, 2);
    MakeClass();
  }
  ~Ours() {
    if (kr::DataStarter().Started()) kr::DataStarter().Stop();
  }

  void CreateObjects(int count) {
    kr::TTransactionEngine& engine = *kr::DataStarter().Engine();
    for (int i = 0; i < count; ++i) {
      kr::TWriteBlock block(engine);
      kr::TObjId id = 0;
      Check(kr::QCreateObject(*type_, &id), "create");
      Check(kr::QSetStrValue(ida_[0], 0, "объект " + std::to_string(i)), "text");
      Check(kr::QSetStrValue(ida_[1], 0, "примечание"), "text");
      Check(kr::QSetFloatValue(ida_[2], 0, i), "number");
      Check(kr::QSetFloatValue(ida_[3], 0, i * 1.5L), "number");
      Check(kr::QSetDayValue(ida_[4], 0, 738000 + i % 365), "date");
      Check(kr::QSetLogicValue(ida_[5], 0, i % 2 == 0), "logic");
      Check(kr::QSetEventValue(ida_[6], 0, 45000.25 + i), "moment");
      if (!ids_.empty()) Check(kr::QSetRefValue(ida_[7], 0, ids_.back()), "reference");
      block.End(true);
      ids_.push_back(id);
    }
  }
  // Ten number changes in one transaction.
  void Commit(std::mt19937& random, int value) {
    kr::TWriteBlock block(*kr::DataStarter().Engine());
    for (int i = 0; i < kActionsPerCommit; ++i) {
      Check(kr::QSetCurrentObject(ids_[random() % ids_.size()]), "current");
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
    for (std::int32_t ida : ida_) size += kr::TCustomVal::GetText(object->ReadAttr(ida, 0).get()).size();
    return size;
  }

 private:
  void MakeClass() {
    kr::TMetaConstructor& mc = *kr::GetCurrentMetaConstructor();
    mc.BeginAlteration();
    type_ = mc.CreateType("Объект", kr::tkClass, 31);
    const struct {
      const char* name;
      std::uint8_t phys;
      std::int32_t valueType;
    } attrs[] = {{"Имя", kr::PhysSingle, 10},     {"Примечание", kr::PhysSingle, 10},
                 {"Сумма", kr::PhysSingle, 14},   {"Цена", kr::PhysSingle, 14},
                 {"Дата", kr::PhysSingle, 11},    {"Флаг", kr::PhysSingle, 4},
                 {"Момент", kr::PhysSingle, 13},  {"Ссылка", kr::PhysSingleRef, type_->IDT}};
    for (const auto& a : attrs)
      ida_.push_back(mc.CreateAttr(type_->IDT, a.name, 0, 0, {}, 0, 0, 0, "", a.phys, a.valueType)->IDA);
    mc.EndAlteration(true);
  }

  TPassFunctionals functionals_;
  std::optional<kr::plat::TScopedEngineServices> installed_;
  kr::TType* type_ = nullptr;
  std::vector<std::int32_t> ida_;
  std::vector<kr::TObjId> ids_;
};

// ---- SQLite ----------------------------------------------------------------------------------

class Sqlite {
 public:
  explicit Sqlite(const std::string& dir) {
    fs::create_directories(dir);
    Check(sqlite3_open((dir + "/bench.db").c_str(), &db_) == SQLITE_OK, "sqlite open");
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("CREATE TABLE obj(id INTEGER PRIMARY KEY, name TEXT, note TEXT, sum REAL, price REAL, "
         "day INTEGER, flag INTEGER, moment REAL, ref INTEGER)");
    Prepare("INSERT INTO obj VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)", &insert_);
    Prepare("UPDATE obj SET sum = ? WHERE id = ?", &update_);
    Prepare("SELECT name, note, sum, price, day, flag, moment, ref FROM obj WHERE id = ?", &select_);
  }
  ~Sqlite() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(update_);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
  }

  // One transaction per object, as ours creates them.
  void CreateObjects(int count) {
    for (int i = 1; i <= count; ++i) {
      Exec("BEGIN");
      const std::string name = "объект " + std::to_string(i - 1);
      sqlite3_bind_int64(insert_, 1, i);
      sqlite3_bind_text(insert_, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert_, 3, "примечание", -1, SQLITE_STATIC);
      sqlite3_bind_double(insert_, 4, i - 1);
      sqlite3_bind_double(insert_, 5, (i - 1) * 1.5);
      sqlite3_bind_int(insert_, 6, 738000 + (i - 1) % 365);
      sqlite3_bind_int(insert_, 7, (i - 1) % 2 == 0);
      sqlite3_bind_double(insert_, 8, 45000.25 + i - 1);
      sqlite3_bind_int64(insert_, 9, i - 1);
      Check(sqlite3_step(insert_) == SQLITE_DONE, "sqlite insert");
      sqlite3_reset(insert_);
      Exec("COMMIT");
    }
    count_ = count;
  }
  void Commit(std::mt19937& random, int value) {
    Exec("BEGIN");
    for (int i = 0; i < kActionsPerCommit; ++i) {
      sqlite3_bind_double(update_, 1, value * 10 + i);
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
      for (int c = 0; c < 8; ++c) size += static_cast<std::size_t>(sqlite3_column_bytes(select_, c));
    }
    sqlite3_reset(select_);
    return size;
  }

 private:
  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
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

struct Figures {
  std::vector<double> commitsPerSecond;
  std::vector<double> usPerRead;
};

template <class T>
void Window(T& side, Figures& figures, std::mt19937& random, int window) {
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kCommitsPerWindow; ++i) side.Commit(random, window * kCommitsPerWindow + i);
  figures.commitsPerSecond.push_back(kCommitsPerWindow / Seconds(start));
  std::size_t bytes = 0;
  start = Clock::now();
  for (int i = 0; i < kReadsPerWindow; ++i) bytes += side.Read(random);
  figures.usPerRead.push_back(Seconds(start) * 1e6 / kReadsPerWindow);
  if (bytes == 0) throw std::runtime_error("nothing was read");
}

void PrintRow(const char* what, const std::vector<double>& values, int precision) {
  std::printf("  %-34s %s\n", what,
              kr::bench::FormatFigures(kr::bench::Summarize(values), precision).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);
  const char* base = std::getenv("KR_BENCH_DIR");
  const fs::path root = fs::absolute(fs::path(base && *base ? base : ".") / "data_bench.tmp");
  fs::remove_all(root);
  std::printf("data_bench: %d objects of eight attributes; %d windows of %d commits of %d changes "
              "and of %d reads of one object; folder %s\n",
              kObjects, kWindows, kCommitsPerWindow, kActionsPerCommit, kReadsPerWindow,
              root.c_str());
  std::printf("(the machine may be shared: compare the two within one run)\n");
  int result = 0;
  try {
    Figures ours, sqlite;
    {
      Ours k((root / "korvalenta").string());
      Sqlite s((root / "sqlite").string());
      k.CreateObjects(kObjects);
      s.CreateObjects(kObjects);
      std::mt19937 randomK(7), randomS(7);
      for (int w = 0; w < kWindows; ++w) {
        Window(k, ours, randomK, w);
        Window(s, sqlite, randomS, w);
      }
    }
    std::printf("Korvalenta (local start, standard store)\n");
    PrintRow("commits/s", ours.commitsPerSecond, 1);
    PrintRow("us per object read", ours.usPerRead, 2);
    std::printf("SQLite (WAL, synchronous=FULL)\n");
    PrintRow("commits/s", sqlite.commitsPerSecond, 1);
    PrintRow("us per object read", sqlite.usPerRead, 2);
    const double commitRatio = kr::bench::Summarize(ours.commitsPerSecond).Median /
                               kr::bench::Summarize(sqlite.commitsPerSecond).Median;
    const double readRatio = kr::bench::Summarize(ours.usPerRead).Median /
                             kr::bench::Summarize(sqlite.usPerRead).Median;
    kr::bench::PrintAim(commitRatio >= 1.0, "commits/s at least 1.00x SQLite", "%.2fx",
                        commitRatio);
    kr::bench::PrintAim(readRatio <= 1.5, "us per object read at most 1.50x SQLite", "%.2fx",
                        readRatio);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "data_bench: %s\n", kr::plat::AnsiToUtf8(e.what()).c_str());
    result = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return result;
}
