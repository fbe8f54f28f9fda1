// Rows of a form's data source read by the tuple reader against SQLite doing the same work.
//
// 10,000 goods, each referring to one of 100 groups, are written once into the object service
// over the standard store and once into an SQLite database (WAL). A row is eight columns: six of
// the good itself and the group's name and code through the reference. One window reads every
// good's row with the tuple reader (the object opened by id, ReadRow into an HDS tree, the tree
// freed) and, in the same window, every good's row with one prepared SQLite select per row (a
// join on the reference, all eight columns fetched). Both sides are warm: the object service's
// cache and SQLite's page cache hold the whole data. The aim: a row within 3 times SQLite's.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "data/values/atom_class_hook.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/engine/tuple_reader.h"
#include "platform/engine_services.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/metadata_services.h"
#include "storage/enterprise/enterprise_service.h"

namespace {

// Builds the same goods and groups in two stores under one temporary folder, then times each store
// reading all the goods back row by row. TEngineSide installs the services it needs, declares two
// types, starts the object service and fills it, all in its constructor; TSqliteSide fills its
// tables from the same text helpers and the same formulas. main compares two values of one row
// with what was written, lets each side make an untimed pass, and then has the two sides take
// turns in each window. Errors inside the two sides are thrown and end in main's handler, which
// sets exit status 1.
constexpr const char* kUsage =
    "usage: tuple_bench\n"
    "Reads rows of eight columns (two through a reference) for 10,000 objects with the tuple\n"
    "reader over the standard store and with one SQLite select per row; prints rows per second\n"
    "and the ratio.\n";

// Good i refers to group i % kGroups, so each group is shared by exactly 100 goods. Both sides
// loop over these counts, which keeps their rows alike.
constexpr int kGoods = 10000;
constexpr int kGroups = 100;
constexpr int kWindows = 5;

// The condition often does the work itself, as with sqlite3_step or mkdtemp, so this must not
// become an assert that a release build drops.
void Check(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

// The steady clock never steps back, so a change of the system time cannot distort a window.
double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// These four helpers feed both stores and the read-back check in main, so a change here reaches
// all of them together.
std::string GoodName(int i) { return "Товар " + std::to_string(i); }
std::string GoodNote(int i) { return "примечание к товару номер " + std::to_string(i * 7); }
std::string GroupName(int g) { return "Группа " + std::to_string(g); }
// Codes run from G-1000 to G-1099, so every code has the same length.
std::string GroupCode(int g) { return "G-" + std::to_string(1000 + g); }

// The equality functionals' work: reads pass the stored value through, writes store a copy of
// the written value. (The functional layer's own classes are not linked here: its pending
// functional TSessionNumInc and the data layer's session counter record of the same name clash
// when both layers are in one program.)
class TPassThroughFunctionals : public kr::TEngineFunctionals {
 public:
  // Moves the value out of the record instead of copying it, so this step adds next to nothing to
  // a timed read.
  std::unique_ptr<kr::TCustomVal> Calculate(int, kr::TOutCalcRecord& record) override {
    return std::move(record.Source);
  }
  // Handles single values only: the casts are to references, so another kind of modifier or
  // impulse throws std::bad_cast.
  void ExecuteReverse(int, kr::TFullOutReverseExec& exec, kr::TReverseImpulse& impulse) override {
    auto& modifier = dynamic_cast<kr::TSingleModifier&>(exec.GetModifier());
    modifier.NewVal =
        kr::TCustomVal::Copy(dynamic_cast<kr::TSingleReverseImpulse&>(impulse).Value, true);
  }
  void ExecuteIncoming(kr::TFunctional&, kr::TFullInExec&) override {
    throw std::runtime_error("no incoming functionals");
  }
  bool CheckLimit(kr::TFunctional&, kr::TModifyCustom&, std::string&) override { return true; }
};

// --- the engine's side ------------------------------------------------------------------------------

class TEngineSide {
 public:
  explicit TEngineSide(const std::string& folder) {
    kr::TDataServices data;
    // A raw pointer to a member: Functionals is declared before Installed and so outlives the
    // services that point to it.
    data.Functionals = &Functionals;
    // The metadata's cache learns the value class of every type from the data layer, as the
    // data module's wiring has it in the program.
    kr::TMetadataServices metadata = kr::MetadataServices();
    metadata.AtomClassResolver = &kr::AtomClassOfType;
    Installed = std::make_unique<kr::plat::TScopedEngineServices>(
        kr::plat::EngineServices().With(data).With(metadata));
    mc = std::make_unique<kr::TMetaConstructor>(false, false);
    mc->SetMetaObject(kr::CreateStandardDeclaration(nullptr).release(), true);
    // Types and attributes are created between BeginAlteration and EndAlteration, and the engine
    // is given the declaration only afterwards. The attribute ids kept here are what RowQuery and
    // Fill use later.
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    Group = mc->CreateType("Группа", kr::tkClass, 31);
    Good = mc->CreateType("Товар", kr::tkClass, 31);
    // The last argument must agree with the atom class Fill writes: attributes given 10 get
    // TAtomString, those given 14 get TAtomFloat, and the one given 4 gets TAtomLogic.
    GroupName_ = Attr(Group, "Имя", kr::PhysSingle, 10);
    GroupCode_ = Attr(Group, "Код", kr::PhysSingle, 10);
    Name = Attr(Good, "Имя", kr::PhysSingle, 10);
    Price = Attr(Good, "Цена", kr::PhysSingle, 14);
    Qty = Attr(Good, "Количество", kr::PhysSingle, 14);
    Rest = Attr(Good, "Остаток", kr::PhysSingle, 14);
    Flag = Attr(Good, "Флаг", kr::PhysSingle, 4);
    Note = Attr(Good, "Примечание", kr::PhysSingle, 10);
    // For the reference the last argument is the id of the target type, so Group has to be created
    // first.
    GroupRef = Attr(Good, "Группа", kr::PhysSingleRef, Group->IDT);
    mc->EndAlteration(true);

    auto params = std::make_unique<kr::TObjServParams>();
    params->UseMemoryStore = 0;
    // Both paths lie inside the temporary folder, so main's final remove_all takes them away too.
    params->WorkPath = folder + "/WorkArea";
    params->RollbackPath = folder + "/RollBack";
    params->RollBackPointFrequency = 0;
    params->NotArc = 1;
    params->CacheSize = 0x8000000;
    params->CellTableSize = 0x40000;
    params->WaitOpenSession = 1000;
    Service = std::make_unique<kr::TEnterpriseObjectService>(std::move(params));
    Service->Start();
    Engine = std::make_unique<kr::TDataEngine>(std::make_unique<kr::TDataEngineParams>());
    Engine->SetDeclaration(mc->GetDeclaration());
    Ctx = std::make_unique<kr::TSessionContext>(0, 1, false);
    Ctx->DataEngine = Engine.get();
    Ctx->ObjectService = Service.get();
    // Must come before Fill, whose object calls are given no session context as an argument.
    kr::SetCurrentSessionContext(Ctx.get());
    Fill();
  }
  // An exception in the middle of a read leaves its block open, so open blocks are closed first.
  // The context is then unset as current before it is destroyed, and the service it points to is
  // shut down last.
  ~TEngineSide() {
    while (Ctx->CurrentBlock()) Ctx->CloseWriteState(false);
    kr::SetCurrentSessionContext(nullptr);
    Ctx.reset();
    Service->Shutdown(false);
  }

  // SetQuery takes ownership, so each reader gets a query of its own. The column order is the same
  // as in the SQLite select: the good's six attributes, then the group's name and code.
  std::unique_ptr<kr::TCQuery> RowQuery() const {
    auto query = std::make_unique<kr::TCQuery>();
    for (std::int32_t ida : {Name, Price, Qty, Rest, Flag, Note})
      query->AddColumn(*Path({ida}), 0, nullptr, nullptr, 0);
    // A two-step path: first the good's reference attribute, then the attribute of the group it
    // leads to.
    query->AddColumn(*Path({GroupRef, GroupName_}), 0, nullptr, nullptr, 0);
    query->AddColumn(*Path({GroupRef, GroupCode_}), 0, nullptr, nullptr, 0);
    return query;
  }

  // Every good's row in one read block; answers the seconds taken.
  double ReadAll(kr::TCortegeReader& reader) {
    // Opened before the clock starts and closed after it is read, just as the SQLite side keeps
    // BEGIN and COMMIT outside its timing.
    Ctx->OpenBlockState(true);
    const auto start = std::chrono::steady_clock::now();
    for (kr::TObjId id : GoodIds) {
      std::unique_ptr<kr::TStructVal> object = kr::TStructVal::CreateByID(id);
      kr::PCellTree row = reader.ReadRow(*object);
      Check(row != nullptr, "no row");
      // The row is a raw tree that the caller must free; without this each pass would leave 10,000
      // trees behind.
      kr::FreeCellTree(row);
    }
    const double seconds = Seconds(start);
    Ctx->CloseWriteState(false);
    return seconds;
  }

  // One row read back on a client reader: the eight values as text.
  std::vector<std::string> ReadBack(kr::TObjId id) {
    kr::TCortegeReader server;
    server.SetQuery(RowQuery());
    Ctx->OpenBlockState(true);
    std::unique_ptr<kr::TStructVal> object = kr::TStructVal::CreateByID(id);
    kr::PCellTree row = server.ReadRow(*object);
    Ctx->CloseWriteState(false);
    kr::TCortegeReader client;
    client.SetQuery(RowQuery());
    client.SetBuffer(row);
    std::vector<std::string> texts;
    auto read = [&](std::vector<std::int32_t> idas, std::unique_ptr<kr::TAtomValue> atom) {
      kr::TAtomVal target;
      target.Atom = std::move(atom);
      client.ReadInto(target, 0, 0, *Path(idas));
      texts.push_back(target.Atom->GetText());
    };
    read({Name}, std::make_unique<kr::TAtomString>());
    read({GroupRef, GroupCode_}, std::make_unique<kr::TAtomString>());
    // The client reader lives until the function returns, so it is detached from the tree before
    // the tree is freed.
    client.SetBuffer(nullptr);
    kr::FreeCellTree(row);
    return texts;
  }

  // Position i holds the id of good i, which lets main compare GoodIds[5] with GoodName(5).
  std::vector<kr::TObjId> GoodIds;

 private:
  std::int32_t Attr(kr::TType* type, const char* name, std::uint8_t phys, std::int32_t valueType) {
    return mc->CreateAttr(type->IDT, name, 0, 0, {}, 0, 0, 0, "", phys, valueType)->IDA;
  }
  // Steps are narrowed to 16 bits, so attribute ids must not exceed 65535.
  static std::unique_ptr<kr::TAtomPath> Path(std::vector<std::int32_t> idas) {
    std::vector<std::uint16_t> steps(idas.begin(), idas.end());
    return kr::TAtomPath::CreateFromArrays(steps, {});
  }
  // The attribute must exist in the object's type, as the result of FindAttr is dereferenced
  // unchecked. The atom stays owned here and is freed on return.
  void Set(kr::TStructVal& object, std::int32_t ida, std::unique_ptr<kr::TAtomValue> atom) {
    bool changed = false;
    Engine->SetAttrValue(object, *object.FindAttr(ida), &changed, 0, nullptr, 0, atom.get(), 0);
  }
  // Groups come first because the goods need their ids. One write block spans the whole fill and
  // is closed with true, where the read blocks pass false.
  void Fill() {
    Ctx->OpenBlockState(false);
    std::vector<kr::TObjId> groups;
    for (int g = 0; g < kGroups; ++g) {
      std::unique_ptr<kr::TStructVal> group = kr::TStructVal::CreateNew(Group, 0);
      Set(*group, GroupName_, kr::TAtomString::CreateStr(GroupName(g)));
      Set(*group, GroupCode_, kr::TAtomString::CreateStr(GroupCode(g)));
      groups.push_back(group->Addr->GetObjectID());
    }
    for (int i = 0; i < kGoods; ++i) {
      std::unique_ptr<kr::TStructVal> good = kr::TStructVal::CreateNew(Good, 0);
      Set(*good, Name, kr::TAtomString::CreateStr(GoodName(i)));
      // All values derive from i: good 200 gets price 300, quantity 200 % 17 = 13, rest 200 % 101
      // = 99, a true flag and group 0. TSqliteSide binds the same numbers.
      Set(*good, Price, kr::TAtomFloat::CreateNum(i * 1.5L));
      Set(*good, Qty, kr::TAtomFloat::CreateNum(i % 17));
      Set(*good, Rest, kr::TAtomFloat::CreateNum(i % 101));
      Set(*good, Flag, kr::TAtomLogic::CreateBool(i % 2 == 0));
      Set(*good, Note, kr::TAtomString::CreateStr(GoodNote(i)));
      Set(*good, GroupRef, kr::TAtomDataAddr::CreateID(groups[static_cast<std::size_t>(i % kGroups)]));
      GoodIds.push_back(good->Addr->GetObjectID());
    }
    Ctx->CloseWriteState(true);
  }

  // Members are destroyed from the bottom up, so the engine and the service go before the
  // metadata, the installed services and the functionals.
  TPassThroughFunctionals Functionals;
  std::unique_ptr<kr::plat::TScopedEngineServices> Installed;
  std::unique_ptr<kr::TMetaConstructor> mc;
  kr::TType* Group = nullptr;
  kr::TType* Good = nullptr;
  std::int32_t GroupName_ = 0, GroupCode_ = 0, Name = 0, Price = 0, Qty = 0, Rest = 0, Flag = 0,
               Note = 0, GroupRef = 0;
  std::unique_ptr<kr::TEnterpriseObjectService> Service;
  std::unique_ptr<kr::TDataEngine> Engine;
  std::unique_ptr<kr::TSessionContext> Ctx;
};

// --- SQLite's side -------------------------------------------------------------------------------

class TSqliteSide {
 public:
  explicit TSqliteSide(const std::string& folder) {
    Check(sqlite3_open((folder + "/rows.db").c_str(), &Db) == SQLITE_OK, "sqlite open");
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec("CREATE TABLE groups(id INTEGER PRIMARY KEY, name TEXT, code TEXT)");
    Exec("CREATE TABLE goods(id INTEGER PRIMARY KEY, name TEXT, price REAL, qty REAL, rest REAL,"
         " flag INTEGER, note TEXT, group_id INTEGER)");
    // One transaction for the whole fill; otherwise each of the 10,100 inserts would commit on its
    // own.
    Exec("BEGIN");
    sqlite3_stmt* group = Prepare("INSERT INTO groups VALUES(?,?,?)");
    for (int g = 0; g < kGroups; ++g) {
      sqlite3_bind_int(group, 1, g + 1);
      BindText(group, 2, GroupName(g));
      BindText(group, 3, GroupCode(g));
      Check(sqlite3_step(group) == SQLITE_DONE, "sqlite insert");
      // A statement must be reset before it is stepped again; its old bindings stay until the next
      // round overwrites them.
      sqlite3_reset(group);
    }
    sqlite3_finalize(group);
    sqlite3_stmt* good = Prepare("INSERT INTO goods VALUES(?,?,?,?,?,?,?,?)");
    for (int i = 0; i < kGoods; ++i) {
      sqlite3_bind_int(good, 1, i + 1);
      BindText(good, 2, GoodName(i));
      sqlite3_bind_double(good, 3, i * 1.5);
      sqlite3_bind_double(good, 4, i % 17);
      sqlite3_bind_double(good, 5, i % 101);
      sqlite3_bind_int(good, 6, i % 2 == 0);
      BindText(good, 7, GoodNote(i));
      // Group ids start at 1 here: good 205 gets 205 % 100 + 1 = 6, the row written for g = 5,
      // which matches groups[5] on the engine side.
      sqlite3_bind_int(good, 8, i % kGroups + 1);
      Check(sqlite3_step(good) == SQLITE_DONE, "sqlite insert");
      sqlite3_reset(good);
    }
    sqlite3_finalize(good);
    Exec("COMMIT");
    // Prepared once, so parsing and planning stay out of the timing. Both lookups go by INTEGER
    // PRIMARY KEY, and the join always finds its group because the fill wrote all 100.
    Select = Prepare(
        "SELECT g.name, g.price, g.qty, g.rest, g.flag, g.note, r.name, r.code FROM goods g"
        " LEFT JOIN groups r ON r.id = g.group_id WHERE g.id = ?");
  }
  // The statement goes first, since sqlite3_close refuses to close a connection that still has
  // unfinalized statements.
  ~TSqliteSide() {
    sqlite3_finalize(Select);
    sqlite3_close(Db);
  }

  // Every good's row in one read transaction; answers the seconds taken.
  double ReadAll() {
    // Without an explicit transaction each select would start and end a read transaction of its
    // own, a cost the engine's single read block does not have.
    Exec("BEGIN");
    const auto start = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (int i = 0; i < kGoods; ++i) {
      sqlite3_bind_int(Select, 1, i + 1);
      Check(sqlite3_step(Select) == SQLITE_ROW, "sqlite row");
      // Copying each text into a string makes SQLite deliver the value in full. None of these
      // columns may be NULL, as sqlite3_column_text would then return a null pointer; the fill
      // binds them all.
      for (int c : {0, 5, 6, 7}) bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(Select, c))).size();
      // Only the lowest bit of the whole part is added, so 7.5 counts as 7 & 1 = 1. The sum serves
      // to make use of the fetched values, and the check after the loop reads it.
      for (int c : {1, 2, 3}) bytes += static_cast<std::size_t>(sqlite3_column_double(Select, c)) & 1;
      bytes += static_cast<std::size_t>(sqlite3_column_int(Select, 4));
      sqlite3_reset(Select);
    }
    const double seconds = Seconds(start);
    Exec("COMMIT");
    Check(bytes > 0, "sqlite read nothing");
    return seconds;
  }

 private:
  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      // The message belongs to SQLite, so it is copied before sqlite3_free releases it.
      std::string text = error ? error : "sqlite error";
      sqlite3_free(error);
      throw std::runtime_error(text);
    }
  }
  // The caller owns the statement and must finalize it.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(Db, sql, -1, &statement, nullptr) == SQLITE_OK, "sqlite prepare");
    return statement;
  }
  static void BindText(sqlite3_stmt* statement, int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers pass temporaries such as
    // GoodName(i), which are gone by the time sqlite3_step runs. The length is in bytes, not
    // characters, which matters for the Cyrillic texts.
    sqlite3_bind_text(statement, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }

  sqlite3* Db = nullptr;
  sqlite3_stmt* Select = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);
  // mkdtemp writes the final name over the X's, so this has to be a writable array, and the folder
  // name is taken from it only after the call.
  char pattern[] = "/tmp/tuple_bench.XXXXXX";
  Check(mkdtemp(pattern) != nullptr, "mkdtemp");
  const std::string folder = pattern;
  int status = 0;
  try {
    // Both sides live inside the try block, so their destructors have closed the stores before the
    // folder is removed.
    TEngineSide engine(folder);
    TSqliteSide sqlite(folder);
    // The row read back on a client reader must hold what was written.
    const std::vector<std::string> back = engine.ReadBack(engine.GoodIds[5]);
    Check(back.size() == 2 && back[0] == GoodName(5) && back[1] == GroupCode(5), "read back");

    kr::TCortegeReader reader;
    // One reader serves every pass, so setting up the query is not timed, like the prepared select
    // on the other side.
    reader.SetQuery(engine.RowQuery());
    engine.ReadAll(reader);  // warm both sides
    sqlite.ReadAll();
    std::vector<double> ours, theirs, ratios;
    for (int w = 0; w < kWindows; ++w) {
      const double a = engine.ReadAll(reader);
      const double b = sqlite.ReadAll();
      ours.push_back(kGoods / a);
      theirs.push_back(kGoods / b);
      // Time over time: 0.03 s against 0.02 s gives 1.5, so above 1 the tuple reader is slower.
      // Taking the ratio inside each window lets a slowdown that hits both passes largely cancel
      // out.
      ratios.push_back(a / b);
    }
    const kr::bench::TWindowFigures rows = kr::bench::Summarize(ours);
    const kr::bench::TWindowFigures sqliteRows = kr::bench::Summarize(theirs);
    const kr::bench::TWindowFigures ratio = kr::bench::Summarize(ratios);
    std::printf("tuple reader rows/s: %s\n", kr::bench::FormatFigures(rows, 0).c_str());
    std::printf("SQLite select rows/s: %s\n", kr::bench::FormatFigures(sqliteRows, 0).c_str());
    std::printf("time per row, tuple reader / SQLite: %s\n",
                kr::bench::FormatFigures(ratio).c_str());
    // The aim is judged by the median ratio. Missing it leaves status at 0; only an exception sets
    // it to 1.
    kr::bench::PrintAim(ratio.Median <= 3.0, "a row at most 3.00x SQLite's time", "%.2fx",
                        ratio.Median);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tuple_bench: %s\n", error.what());
    status = 1;
  }
  // Reached after success and after a caught exception alike, so the temporary data does not pile
  // up.
  std::filesystem::remove_all(folder);
  return status;
}
