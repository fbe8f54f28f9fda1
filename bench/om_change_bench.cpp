// A designer's changes of the object model over stored objects against SQLite doing the same work,
// side by side in one run.
//
// Both sides hold the same model: many classes (each but two with one number attribute; SQLite:
// a table each), goods (a number "Сумма" and a reference to a store) and stores (a name; each
// good refers to one of them). Ours is a local start in designer mode (the program's own modules
// up to the functionals, the object-model facade open as the designer's); SQLite keeps the rows in
// WAL with synchronous=FULL, the reference a foreign key with an index.
//
//   (a) computed   ours: a stored number attribute of the goods made with the calls of the
//                  attribute creation dialog's Apply (one metadata update), then given its value
//                  source, the good's own "Сумма" through the adding functional (a second
//                  update); then every good recalculated as the recalculation button's list kind
//                  has the server do it: the stored list of the goods (in the superclass object)
//                  walked in one write block. SQLite: ALTER TABLE ADD COLUMN, then one UPDATE of
//                  every row from the same row's column.
//   (b) relation   ours: both ends of the reference renamed (two updates, as two properties
//                  dialogs apply them), the stores' end given the delete trigger "Разрыв
//                  отношения" in the second; then stores deleted one transaction each. SQLite:
//                  RENAME COLUMN, the goods' table rebuilt with ON DELETE SET NULL (create,
//                  copy, drop, rename, index again, in one transaction), then the same deletions.
// Each side's metadata share (the model changed) and data share (the stored rows brought along)
// is printed apart, then the whole and the ratios. Aim: each change, whole, within 2x SQLite's.
// The values are checked afterwards on both sides: a wrong result ends the program with 1.
//
// KR_BENCH_DIR names the folder under which the benchmark makes (and removes) its own folder.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/engine/data_engine.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "functionals/functionals_module.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/func_point.h"
#include "metadata/model/value_physics.h"
#include "platform/codepage.h"
#include "platform/engine_modules.h"
#include "platform/engine_services.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: om_change_bench [--classes N] [--objects N] [--referenced N] [--deletions N]\n"
    "A designer's changes of the object model over stored objects against SQLite:\n"
    "  (a) a stored attribute computed from another of the same object added, then every object\n"
    "      recalculated (SQLite: ADD COLUMN and UPDATE);\n"
    "  (b) a reference's ends renamed and the referenced end's delete trigger made the breaking\n"
    "      of the relation, then referenced objects deleted (SQLite: RENAME COLUMN, the table\n"
    "      rebuilt with ON DELETE SET NULL, the same deletions).\n"
    "  --classes     classes in the model, at least 2 (default 1000)\n"
    "  --objects     objects of the referring class (default 100000)\n"
    "  --referenced  objects of the referenced class (default 1000)\n"
    "  --deletions   referenced objects deleted, at most --referenced (default 100)\n"
    "KR_BENCH_DIR names the folder for its files (default: here).\n";

// Objects created per transaction while filling.
constexpr int kFillBatch = 1000;
constexpr double kAim = 2.0;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

struct Options {
  int classes = 1000;
  int objects = 100000;
  int referenced = 1000;
  int deletions = 100;
};

// The seconds of one change, metadata and data apart.
struct Shares {
  double meta = 0;
  double data = 0;
  double commit = 0;  // of the data share, the commit of its one transaction (0: not apart)
  double Whole() const { return meta + data; }
};

// The store a good refers to, by the good's number.
int StoreOf(int good, const Options& options) { return good % options.referenced; }

// ---- ours ------------------------------------------------------------------------------------

class Ours {
 public:
  Ours(const std::string& dir, const Options& options) : options_(options) {
    fs::create_directories(dir + "/scenario");
    const std::string root = kr::plat::FromSystemPath(dir);
    Check(kr::bench::WriteLocalFolderConfig(dir, true), "config.ini");
    kr::RegisterTransactionActions();
    const kr::plat::TEngineComposition engine =
        kr::plat::TEngineComposition::UpTo(kr::FunctionalsModule());
    engine.RegisterClasses();
    std::unique_ptr<kr::TAppConfig> config = kr::MakeAppConfig(root);
    config->Load();
    kr::plat::TEngineServices services = engine.BuildServices();
    kr::TFoundationServices foundation = services.Get<kr::TFoundationServices>();
    foundation.Config = std::move(config);
    installed_.emplace(services.With(std::move(foundation)));
    kr::DataStarter().BaseFolder = root;
    kr::DataStarter().StartInMode(kr::kStartModeLocal, kr::kDesignerUserKind, 2);
    MakeModel();
    kr::OMGlobal().Open(2, {});
  }
  ~Ours() {
    if (kr::OMGlobal().IsOpen()) kr::OMGlobal().Close();
    if (kr::DataStarter().Started()) kr::DataStarter().Stop();
  }

  void Fill() {
    kr::TTransactionBlocks& engine = kr::GlobalTransactionEngine();
    kr::TDeclaration* decl = engine.CurrentDeclaration();
    const kr::TType& stores = *decl->TypeByIDT(store_);
    const kr::TType& goods = *decl->TypeByIDT(good_);
    for (int first = 0; first < options_.referenced; first += kFillBatch) {
      kr::TWriteBlock block(engine);
      for (int n = first; n < std::min(options_.referenced, first + kFillBatch); ++n) {
        kr::TObjId id = 0;
        Check(kr::QCreateObject(stores, &id), "create a store");
        Check(kr::QSetStrValue(storeName_, 0, "склад " + std::to_string(n)), "store name");
        storeIds_.push_back(id);
      }
      block.End(true);
    }
    for (int first = 0; first < options_.objects; first += kFillBatch) {
      kr::TWriteBlock block(engine);
      for (int n = first; n < std::min(options_.objects, first + kFillBatch); ++n) {
        kr::TObjId id = 0;
        Check(kr::QCreateObject(goods, &id), "create a good");
        Check(kr::QSetFloatValue(sum_, 0, n), "sum");
        Check(kr::QSetRefValue(ref_, 0, storeIds_[StoreOf(n, options_)]), "reference");
        goodIds_.push_back(id);
      }
      block.End(true);
    }
  }

  // (a): the attribute as the creation dialog's Apply makes it, its source as a second update,
  // then the list recalculation the server runs for the button's list kind.
  Shares AddComputed() {
    Shares shares;
    Clock::time_point start = Clock::now();
    kr::TOMGlobal& global = kr::OMGlobal();
    Update([&] {
      kr::TMetaConstructor& mc = *global.Constructor();
      kr::TType* number = mc.GetDeclaration()->TypeByIDT(kNumberType);
      std::unique_ptr<kr::TVAttr> attr =
          kr::TVAttr::CreateNew(&mc, false, number->Exactness, number->IDT, kr::PhysSingle,
                                "Итог", kr::TOMTypeAddr(good_).ToTypeAddr());
      attr->Props->Store = 0;
      attr->Save();
      Check(attr->Addr != nullptr, "the attribute was not made");
      total_ = attr->Addr->IDA;
    });
    Update([&] {
      kr::TMetaConstructor& mc = *global.Constructor();
      // The functional first: a connection into an attribute without one is made inactive.
      mc.SetAttrFunc(good_, total_, kr::fkCalc, "TInFunc_NumAdditive");
      mc.CreateConnection(0, good_, kr::fkCalc, nullptr, nullptr, 0, 0, 0, sum_, 0, 1, 0, total_);
    });
    shares.meta = Seconds(start);

    start = Clock::now();
    {
      kr::TWriteBlock block(kr::GlobalTransactionEngine());
      const std::unique_ptr<kr::TAtomDataAddr> super =
          kr::TAtomDataAddr::CreateID(kr::kSuperObjectId);
      const std::unique_ptr<kr::TAtomPath> path = kr::TAtomPath::CreateFromArrays(
          {static_cast<std::uint16_t>(goodsList_), static_cast<std::uint16_t>(total_)}, {0, 0});
      Check(kr::QRecalcPath(*super, *path), "the recalculation was refused");
      const Clock::time_point commit = Clock::now();
      block.End(true);
      shares.commit = Seconds(commit);
    }
    shares.data = Seconds(start);
    return shares;
  }

  // (b): the goods' end renamed, then the stores' end renamed with its delete trigger, then the
  // stores deleted one transaction each.
  Shares ChangeRelation() {
    Shares shares;
    Clock::time_point start = Clock::now();
    Update([&] {
      kr::TVAttr end(kr::OMGlobal().Constructor(), true,
                     std::make_unique<kr::TAttrAddr>(good_, ref_));
      end.Props->Name = "Место хранения";
      end.Save();
    });
    Update([&] {
      kr::TVAttr end(kr::OMGlobal().Constructor(), true,
                     std::make_unique<kr::TAttrAddr>(store_, storeEnd_));
      end.Props->Name = "Хранимые товары";
      end.Props->DelTrigger = kBreakRelation;
      end.Save();
    });
    shares.meta = Seconds(start);

    start = Clock::now();
    for (int n = 0; n < options_.deletions; ++n) {
      kr::TWriteBlock block(kr::GlobalTransactionEngine());
      Check(kr::QDeleteObject(storeIds_[static_cast<std::size_t>(n)]),
            "a store's deletion was refused");
      block.End(true);
    }
    shares.data = Seconds(start);
    return shares;
  }

  // Every good's computed value equals its "Сумма", and a good of a deleted store refers to none.
  // The first fault found, or empty.
  std::string Verify() {
    kr::TReadBlock block(kr::GlobalTransactionEngine());
    for (int n = options_.objects - 1; n >= 0; --n) {
      std::unique_ptr<kr::TStructVal> good =
          kr::TStructVal::CreateByID(goodIds_[static_cast<std::size_t>(n)]);
      const std::string total = kr::TCustomVal::GetText(good->ReadAttr(total_, 0).get());
      const std::string sum = kr::TCustomVal::GetText(good->ReadAttr(sum_, 0).get());
      if (total != sum)
        return "good " + std::to_string(n) + ": computed " + total + ", sum " + sum;
      const std::string ref = kr::TCustomVal::GetText(good->ReadAttr(ref_, 0).get());
      const bool deleted = StoreOf(n, options_) < options_.deletions;
      if (deleted != ref.empty())
        return "good " + std::to_string(n) + ": reference \"" + ref + "\" after " +
               (deleted ? "its store's deletion" : "other stores' deletion");
    }
    return {};
  }

 private:
  static constexpr std::int32_t kNumberType = 14;
  // The delete trigger's choice "Разрыв отношения".
  static constexpr std::uint8_t kBreakRelation = 4;

  template <class F>
  static void Update(F&& change) {
    kr::TOMGlobal& global = kr::OMGlobal();
    global.BeginUpdate();
    try {
      change();
    } catch (...) {
      global.CancelUpdate();
      throw;
    }
    global.EndUpdate();
  }

  void MakeModel() {
    kr::TMetaConstructor& mc = *kr::GetCurrentMetaConstructor();
    mc.BeginAlteration();
    for (int n = 2; n < options_.classes; ++n) {
      kr::TType* type = mc.CreateType("Класс " + std::to_string(n), kr::tkClass, 31);
      mc.CreateAttr(type->IDT, "Значение", 0, 0, {}, 0, 0, 0, "", kr::PhysSingle, kNumberType);
    }
    kr::TType* store = mc.CreateType("Склад", kr::tkClass, 31);
    kr::TType* good = mc.CreateType("Товар", kr::tkClass, 31);
    store_ = store->IDT;
    good_ = good->IDT;
    storeName_ = mc.CreateAttr(store_, "Имя", 0, 0, {}, 0, 0, 0, "", kr::PhysSingle, 10)->IDA;
    sum_ = mc.CreateAttr(good_, "Сумма", 0, 0, {}, 0, 0, 0, "", kr::PhysSingle, kNumberType)->IDA;
    kr::TAttr* out =
        mc.CreateRelationEnd(good, 0, 0, 0, 0, 1, 0, kr::rkSingle, "Товары", "Склад", store);
    ref_ = out->IDA;
    storeEnd_ = mc.OppositeIDAByIDT(good_, ref_);
    mc.EndAlteration(true);
    goodsList_ = ListInSuperObject(good_);
  }

  // The superclass object's list of the class's objects.
  static std::int32_t ListInSuperObject(std::int32_t idt) {
    kr::TOMGlobal& global = kr::OMGlobal();
    global.Open(2, {});
    kr::TOMType* type = global.TypeByIDT(idt);
    kr::TOMAttr* relation = type ? type->FindRelationTo(global.SuperclassType()) : nullptr;
    Check(relation && relation->OppositeAttr(), "the class is not listed in the superclass object");
    const std::int32_t ida = relation->OppositeAttr()->Attr->IDA;
    global.Close();
    return ida;
  }

  Options options_;
  std::optional<kr::plat::TScopedEngineServices> installed_;
  std::int32_t store_ = 0, good_ = 0, storeName_ = 0, sum_ = 0, ref_ = 0, storeEnd_ = 0;
  std::int32_t goodsList_ = 0, total_ = 0;
  std::vector<kr::TObjId> storeIds_, goodIds_;
};

// ---- SQLite ----------------------------------------------------------------------------------

class Sqlite {
 public:
  Sqlite(const std::string& dir, const Options& options) : options_(options) {
    fs::create_directories(dir);
    Check(sqlite3_open((dir + "/bench.db").c_str(), &db_) == SQLITE_OK, "sqlite open");
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("PRAGMA foreign_keys=ON");
    Exec("BEGIN");
    for (int n = 2; n < options_.classes; ++n)
      Exec("CREATE TABLE class" + std::to_string(n) + "(id INTEGER PRIMARY KEY, value REAL)");
    Exec("CREATE TABLE store(id INTEGER PRIMARY KEY, name TEXT)");
    Exec("CREATE TABLE good(id INTEGER PRIMARY KEY, sum REAL, store INTEGER REFERENCES store(id))");
    Exec("CREATE INDEX good_store ON good(store)");
    Exec("COMMIT");
  }
  ~Sqlite() { sqlite3_close(db_); }

  void Fill() {
    sqlite3_stmt* insert = Prepare("INSERT INTO store VALUES(?, ?)");
    for (int first = 0; first < options_.referenced; first += kFillBatch) {
      Exec("BEGIN");
      for (int n = first; n < std::min(options_.referenced, first + kFillBatch); ++n) {
        const std::string name = "склад " + std::to_string(n);
        sqlite3_bind_int64(insert, 1, n + 1);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        Step(insert);
      }
      Exec("COMMIT");
    }
    sqlite3_finalize(insert);
    insert = Prepare("INSERT INTO good VALUES(?, ?, ?)");
    for (int first = 0; first < options_.objects; first += kFillBatch) {
      Exec("BEGIN");
      for (int n = first; n < std::min(options_.objects, first + kFillBatch); ++n) {
        sqlite3_bind_int64(insert, 1, n + 1);
        sqlite3_bind_double(insert, 2, n);
        sqlite3_bind_int64(insert, 3, StoreOf(n, options_) + 1);
        Step(insert);
      }
      Exec("COMMIT");
    }
    sqlite3_finalize(insert);
  }

  Shares AddComputed() {
    Shares shares;
    Clock::time_point start = Clock::now();
    Exec("ALTER TABLE good ADD COLUMN total REAL");
    shares.meta = Seconds(start);
    start = Clock::now();
    Exec("BEGIN");
    Exec("UPDATE good SET total = sum");
    Exec("COMMIT");
    shares.data = Seconds(start);
    return shares;
  }

  Shares ChangeRelation() {
    Shares shares;
    Clock::time_point start = Clock::now();
    Exec("ALTER TABLE good RENAME COLUMN store TO place");
    // A foreign key's action cannot be altered: the table is made again (foreign keys off while
    // the old one is dropped, as SQLite's documentation has it).
    Exec("PRAGMA foreign_keys=OFF");
    Exec("BEGIN");
    Exec("CREATE TABLE good_new(id INTEGER PRIMARY KEY, sum REAL, "
         "place INTEGER REFERENCES store(id) ON DELETE SET NULL, total REAL)");
    Exec("INSERT INTO good_new(id, sum, place, total) SELECT id, sum, place, total FROM good");
    Exec("DROP TABLE good");
    Exec("ALTER TABLE good_new RENAME TO good");
    Exec("CREATE INDEX good_place ON good(place)");
    Exec("COMMIT");
    Exec("PRAGMA foreign_keys=ON");
    shares.meta = Seconds(start);

    start = Clock::now();
    sqlite3_stmt* remove = Prepare("DELETE FROM store WHERE id = ?");
    for (int n = 0; n < options_.deletions; ++n) {
      Exec("BEGIN");
      sqlite3_bind_int64(remove, 1, n + 1);
      Step(remove);
      Exec("COMMIT");
    }
    sqlite3_finalize(remove);
    shares.data = Seconds(start);
    return shares;
  }

  std::string Verify() {
    sqlite3_stmt* wrong = Prepare(
        "SELECT count(*) FROM good WHERE total IS NOT sum "
        "OR (place IS NULL) <> ((id - 1) % ? < ?)");
    sqlite3_bind_int(wrong, 1, options_.referenced);
    sqlite3_bind_int(wrong, 2, options_.deletions);
    Check(sqlite3_step(wrong) == SQLITE_ROW, "sqlite check");
    const long long count = sqlite3_column_int64(wrong, 0);
    sqlite3_finalize(wrong);
    return count == 0 ? std::string() : std::to_string(count) + " rows differ";
  }

 private:
  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string text = err ? err : "sqlite error";
      sqlite3_free(err);
      throw std::runtime_error(text + " in " + sql);
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) == SQLITE_OK, "sqlite prepare");
    return stmt;
  }
  static void Step(sqlite3_stmt* stmt) {
    Check(sqlite3_step(stmt) == SQLITE_DONE, "sqlite step");
    sqlite3_reset(stmt);
  }

  Options options_;
  sqlite3* db_ = nullptr;
};

// ---- the run ---------------------------------------------------------------------------------

// A whole number from `low` to `limit`, or exits with the usage text.
int ParseCount(const char* text, int low, int limit) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > limit) {
    std::fprintf(stderr, "om_change_bench: %s is not a count from %d to %d\n\n%s", text, low,
                 limit, kUsage);
    std::exit(2);
  }
  return static_cast<int>(value);
}

Options ParseOptions(int argc, char** argv) {
  kr::bench::AnswerHelp(argc, argv, kUsage);
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    int* target = arg == "--classes"      ? &options.classes
                  : arg == "--objects"    ? &options.objects
                  : arg == "--referenced" ? &options.referenced
                  : arg == "--deletions"  ? &options.deletions
                                          : nullptr;
    if (!target || i + 1 >= argc) {
      std::fprintf(stderr, "om_change_bench: unknown or incomplete argument %s\n\n%s", argv[i],
                   kUsage);
      std::exit(2);
    }
    *target = ParseCount(argv[++i], target == &options.classes ? 2 : 1, 10000000);
  }
  if (options.deletions > options.referenced) {
    std::fprintf(stderr, "om_change_bench: --deletions is more than --referenced\n\n%s", kUsage);
    std::exit(2);
  }
  return options;
}

void PrintShares(const char* side, const Shares& shares) {
  std::printf("  %-34s metadata %9.2f ms   data %9.2f ms   whole %9.2f ms\n", side,
              shares.meta * 1e3, shares.data * 1e3, shares.Whole() * 1e3);
  if (shares.commit > 0)
    std::printf("  %-34s (of the data share, the commit %.2f ms)\n", "", shares.commit * 1e3);
}

// Prints one change's figures and its aim; whether the aim was met.
bool Report(const char* change, const char* aim, const Shares& ours, const Shares& sqlite) {
  std::printf("%s\n", change);
  PrintShares("Korvalenta (local start)", ours);
  PrintShares("SQLite (WAL, synchronous=FULL)", sqlite);
  const double ratio = ours.Whole() / sqlite.Whole();
  std::printf("  ratios: metadata %.2fx, data %.2fx, whole %.2fx\n", ours.meta / sqlite.meta,
              ours.data / sqlite.data, ratio);
  kr::bench::PrintAim(ratio <= kAim, aim, "%.2fx", ratio);
  return ratio <= kAim;
}

int Run(const fs::path& root, const Options& options) {
  Ours ours((root / "korvalenta").string(), options);
  Sqlite sqlite((root / "sqlite").string(), options);
  Clock::time_point start = Clock::now();
  ours.Fill();
  const double oursFill = Seconds(start);
  start = Clock::now();
  sqlite.Fill();
  std::printf("filled: Korvalenta %.2f s, SQLite %.2f s\n", oursFill, Seconds(start));
  std::fflush(stdout);

  const Shares oursA = ours.AddComputed();
  const Shares sqliteA = sqlite.AddComputed();
  const Shares oursB = ours.ChangeRelation();
  const Shares sqliteB = sqlite.ChangeRelation();

  Report("(a) a computed stored attribute added, every object recalculated",
         "computed attribute added and recalculated within 2.00x SQLite", oursA, sqliteA);
  Report("(b) the reference's ends renamed, the delete trigger breaks the relation, deletions",
         "relation changed and referenced objects deleted within 2.00x SQLite", oursB, sqliteB);

  std::fflush(stdout);
  int result = 0;
  for (auto [side, fault] : {std::pair{"Korvalenta", ours.Verify()},
                             std::pair{"SQLite", sqlite.Verify()}}) {
    if (fault.empty()) continue;
    std::fprintf(stderr, "om_change_bench: %s holds a wrong result: %s\n", side,
                 kr::plat::AnsiToUtf8(fault).c_str());
    result = 1;
  }
  if (result == 0) std::printf("values checked on both sides\n");
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const char* base = std::getenv("KR_BENCH_DIR");
  const fs::path root = fs::absolute(fs::path(base && *base ? base : ".") / "om_change_bench.tmp");
  fs::remove_all(root);
  std::printf("om_change_bench: %d classes, %d objects each referring to one of %d, %d of those "
              "deleted; folder %s\n",
              options.classes, options.objects, options.referenced, options.deletions,
              root.c_str());
  std::printf("(the machine may be shared: compare the two within one run)\n");
  std::fflush(stdout);
  int result = 0;
  try {
    result = Run(root, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "om_change_bench: %s\n", kr::plat::AnsiToUtf8(e.what()).c_str());
    result = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return result;
}
