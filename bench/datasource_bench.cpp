// A form's list of objects through the data sources against SQLite doing the same work, in one run.
//
// The data: goods of one class with a name, a price (every price once, in an order unrelated to
// the order of creation) and a rest (0 to 9), listed in the superclass object with a sorting by
// price; SQLite holds the same rows in a table with an index on the price (WAL,
// synchronous=FULL). Both are filled in transactions of a few thousand objects (ours through
// plain functionals that keep the lists as told, the sorting's keys written with its elements).
//
// Local mode: the client half (TClDataSource) and the server group in this process, on the
// client core transport that hands each message to itself, as the program runs them in local
// mode. A list of the goods ordered by price, a page of 40 rows, the price shown in every row
// and the name and rest in the current one. Measured per operation, each ending with the page's
// rows on the client and their prices read:
//   open      a new list opened on its first page; SQLite: a statement prepared, 40 rows read
//   scroll    the next window (rows reused); SQLite: the next 40 by keyset (price > last)
//   range     a filter on a range of prices (the list's key); SQLite: WHERE price range
//   filter    a filter on the rest (not the key; one object in ten passes); SQLite: WHERE rest
//   seek      search by price (a seek in the sorting), page around the found object; SQLite:
//             WHERE price >= value LIMIT 40
//   pattern   search by a name pattern (a scan in the list's order), then its page; SQLite: LIKE
//             in price order LIMIT 1, then the page from the found price
// Each figure is the median of several windows, ours and SQLite's taken in turns. Aims: each
// operation within 3x SQLite's time at both sizes; at the larger size each but the pattern
// search within 1.5x its own time at the smaller size (the pattern search scans, as SQLite's
// LIKE does).
//
// Remote: one edit over loopback TCP to the server program (korvalenta-server, started beside
// this program on the data of the smallest size): request 4 alone (one round trip, one commit),
// and a form's road: begin the modification (8), set the value (4), apply (9) and re-read the
// page (102). SQLite: an UPDATE in its own transaction, and BEGIN, UPDATE, COMMIT and the page
// select. Aims: the direct edit within 1.5x SQLite's, the form's road within 3x.
//
// KR_BENCH_DIR names the folder under which the benchmark makes (and removes) its own folder;
// KR_BENCH_ONLY=<operation> runs one list operation.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/engine/data_engine.h"
#include "data/engine/impulses.h"
#include "data/engine/modifications.h"
#include "data/facade/om_global.h"
#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/atom_values.h"
#include "data/values/list_values.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/datasources_module.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/server/srv_data_source.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_sortings.h"
#include "platform/codepage.h"
#include "platform/engine_modules.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "runtime/client/app_signals.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/session/login_plugin.h"
#include "runtime/transport/client_transport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: datasource_bench [--objects N[,N...]] [--windows N] [--no-remote]\n"
    "A form's list through the data sources in local mode against SQLite over an indexed table:\n"
    "open, scroll by a window, a key-range and a non-key filter, search by seek and by pattern,\n"
    "a page of 40 rows each; then one edit over loopback TCP to the server program, direct and\n"
    "by a form's road, against SQLite's durable UPDATE.\n"
    "  --objects    the object counts, each on fresh folders (default 100000,1000000)\n"
    "  --windows    measuring windows per figure (default 5)\n"
    "  --no-remote  leaves out the edit over TCP\n"
    "KR_BENCH_DIR names the folder for its files (default: here); KR_BENCH_ONLY=<operation>\n"
    "runs one list operation (open, scroll, range, filter, seek, pattern). The server program is\n"
    "korvalenta-server beside this program.\n";

constexpr int kPage = 40;
constexpr int kFillBatch = 5000;
constexpr int kRests = 10;
constexpr int kEditsPerWindow = 20;
constexpr const char* kPassword = "скамейка-ключ-77";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Good n's price: every price from 1 to count once, in an order unrelated to n.
long long PriceOf(long long n, long long count) {
  // 7919 is a prime not dividing the count (checked in main), so n -> price is a permutation.
  return (n * 7919) % count + 1;
}
int RestOf(long long n) { return static_cast<int>((n * 31 + 7) % kRests); }
std::string NameOf(long long n) {
  char text[32];
  std::snprintf(text, sizeof text, "%07lld", n);
  return std::string("Товар ") + text;
}

// ---- the operations measured ---------------------------------------------------------------------

enum TOp { opOpen, opScroll, opRange, opFilter, opSeek, opPattern, opCount };
constexpr const char* kOpNames[opCount] = {"open", "scroll", "range", "filter", "seek", "pattern"};

// Operations per window: the pattern search scans half the list on average.
int OpsPerWindow(TOp op, long long objects) {
  if (op == opPattern) return objects >= 500000 ? 2 : 5;
  if (op == opScroll) return static_cast<int>(std::clamp<long long>(objects / kPage / 2 - 3, 1, 100));
  return 50;
}

// What one side does for each operation; each leaves a page of rows read.
class TSide {
 public:
  virtual ~TSide() = default;
  // Opens a list on its first page (and leaves it open for the operations that follow).
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Places the open list on the price (not measured: the start of the scrolls).
  virtual void PlaceAt(long long price) = 0;
  virtual void Scroll() = 0;
  virtual void Range(long long from, long long to) = 0;
  virtual void Filter(int rest) = 0;
  virtual void ClearFilter() = 0;
  virtual void Seek(long long price) = 0;
  virtual void Pattern(const std::string& name) = 0;
  // The prices of the page's rows, and the current row's.
  std::vector<long long> Prices;
  long long CurrentPrice = 0;
};

// ---- the engine, its data and the local list -----------------------------------------------------

// The program's modules up to the data sources, as composed at its start.
class TEngine {
 public:
  explicit TEngine(const fs::path& dir) : Dir(dir) {
    fs::create_directories(dir / "scenario");
    Root = kr::plat::FromSystemPath(dir.string());
    Port = FreePort();
    std::FILE* f = std::fopen((dir / "config.ini").c_str(), "w");
    Check(f != nullptr, "config.ini");
    const std::string d = dir.string();
    std::fprintf(f,
                 "[common]\nNetworkPort=%d\n[meta]\npath=%s/meta\nServerUpdatePath=%s/update\n"
                 "[blobs]\npath=%s/blobs\n[standart_store]\nworkpath=%s/krs/WorkArea\n"
                 "[scenario]\npath=%s/scenario\n",
                 Port, d.c_str(), d.c_str(), d.c_str(), d.c_str(), d.c_str());
    std::fclose(f);
    kr::RegisterTransactionActions();
    const kr::plat::TEngineComposition engine =
        kr::plat::TEngineComposition::UpTo(kr::DataSourcesModule());
    engine.RegisterClasses();
    std::unique_ptr<kr::TAppConfig> config = kr::MakeAppConfig(Root);
    config->Load();
    kr::plat::TEngineServices services = engine.BuildServices();
    kr::TFoundationServices foundation = services.Get<kr::TFoundationServices>();
    foundation.Config = std::move(config);
    Installed.emplace(services.With(std::move(foundation)));
    kr::DataStarter().BaseFolder = Root;
  }
  ~TEngine() {
    if (kr::OMGlobal().IsOpen()) kr::OMGlobal().Close();
    if (kr::DataStarter().Started()) kr::DataStarter().Stop();
  }

  static std::uint16_t FreePort() {
    const kr::plat::TSocket probe = kr::plat::SocketListen(kr::plat::LoopbackAddress(), 0, 1);
    const std::uint16_t port = kr::plat::SocketLocalPort(probe);
    kr::plat::SocketClose(probe);
    return port;
  }

  // The designer's first start: the class, its sorting, the goods, the admin's password.
  void Fill(long long count) {
    kr::DataStarter().StartInMode(kr::kStartModeLocal, kr::kDesignerUserKind, 3);
    kr::TMetaConstructor& mc = *kr::GetCurrentMetaConstructor();
    mc.BeginAlteration();
    kr::TType* goods = mc.CreateType("Товар", kr::tkClass, 31);
    Goods = goods->IDT;
    Name = mc.CreateAttr(Goods, "Имя", 0, 0, {}, 0, 0, 0, "", kr::PhysSingle, 10)->IDA;
    Price = mc.CreateAttr(Goods, "Цена", 0, 0, {}, 0, 0, 0, "", kr::PhysSingle, 14)->IDA;
    Rest = mc.CreateAttr(Goods, "Остаток", 0, 0, {}, 0, 0, 0, "", kr::PhysSingle, 14)->IDA;
    mc.EndAlteration(true);
    kr::OMGlobal().Open(2, {});
    kr::TOMType* type = kr::OMGlobal().TypeByIDT(Goods);
    kr::TOMAttr* relation = type ? type->FindRelationTo(kr::OMGlobal().TypeByIDT(kr::kSuperclassIDT)) : nullptr;
    Check(relation && relation->OppositeAttr(), "the goods are not listed in the superclass object");
    SuperList = relation->OppositeAttr()->Attr->IDA;
    kr::OMGlobal().Close();
    mc.BeginAlteration();
    auto sorting = kr::TSorting::CreateNew(&mc, std::make_unique<kr::TAttrAddr>(kr::kSuperclassIDT, SuperList));
    sorting->KeyRoute = std::make_unique<kr::TMetaRoute>(Price, 0, 0, 0);
    sorting->Save();
    ByPrice = sorting->SortingAddr->IDA;
    mc.EndAlteration(true);

    kr::TTransactionBlocks& blocks = kr::GlobalTransactionEngine();
    kr::TDeclaration* decl = blocks.CurrentDeclaration();
    kr::TType& goodsType = *decl->TypeByIDT(Goods);
    const Clock::time_point start = Clock::now();
    {
      // The goods are written with plain functionals, which keep the lists as they are told:
      // the program's own put a new good into the list and the sorting when it is made, keyed
      // by its price before the price is set, and leave that key when the price changes.
      kr::TDataServices data = kr::plat::ServicePart<kr::TDataServices>();
      data.Functionals = &PlainFunctionals;
      kr::plat::TScopedEngineServices plain(kr::plat::EngineServices().With(data));
      for (long long first = 0; first < count; first += kFillBatch) {
        kr::TWriteBlock block(blocks);
        const long long end = std::min(count, first + kFillBatch);
        std::vector<kr::TObjId> made;
        for (long long n = first; n < end; ++n) {
          kr::TObjId id = 0;
          Check(kr::QCreateObject(goodsType, &id), "create");
          Check(kr::QSetStrValue(Name, 0, NameOf(n)), "name");
          Check(kr::QSetFloatValue(Price, 0, PriceOf(n, count)), "price");
          Check(kr::QSetFloatValue(Rest, 0, RestOf(n)), "rest");
          made.push_back(id);
        }
        Check(kr::QSetCurrentObject(kr::kSuperObjectId), "super object");
        for (long long n = first; n < end; ++n) {
          const auto value = kr::TAtomDataAddr::CreateID(made[static_cast<std::size_t>(n - first)]);
          Check(kr::QListInsertByPath(nullptr, *value, {static_cast<std::uint16_t>(SuperList)}, {0}), "list");
          const auto key = kr::TAtomFloat::CreateNum(PriceOf(n, count));
          Check(kr::QListInsertByPath(key.get(), *value, {static_cast<std::uint16_t>(ByPrice)}, {0}), "sorting");
        }
        block.End(true);
      }
    }
    FillSeconds = Seconds(start);
    {
      kr::TWriteBlock block(blocks);
      const kr::TUserEntities users = kr::UserEntitiesOf(decl);
      Check(users.PasswordAttr != nullptr, "no password attribute");
      Check(kr::QSetCurrentObject(kr::FindUserByLogin("admin")), "admin");
      Check(kr::QSetStrValue(users.PasswordAttr->IDA, 0, kPassword), "password");
      block.End(true);
    }
    {
      kr::TReadBlock block(blocks);
      Check(ListCount(SuperList) == count, "the superclass list holds " + std::to_string(ListCount(SuperList)));
      Check(ListCount(ByPrice) == count, "the sorting holds " + std::to_string(ListCount(ByPrice)));
    }
    kr::DataStarter().Stop();
    // The designer's metadata reaches the server program as a designer hands it over: the file
    // the server applies at its start.
    fs::copy_file(Dir / "meta" / std::string(kr::MetaFileNameOfMode(kr::kStartModeLocal)),
                  Dir / "meta" / std::string(kr::kMetaAutoFileName), fs::copy_options::overwrite_existing);
  }

  long long ListCount(std::int32_t ida) {
    std::unique_ptr<kr::TStructVal> super = kr::TStructVal::CreateByID(kr::kSuperObjectId);
    std::unique_ptr<kr::TCustomVal> value = super->ReadAttr(ida, 0);
    auto* list = dynamic_cast<kr::TListVal*>(value.get());
    return list ? list->Count() : -1;
  }

  fs::path Dir;
  std::string Root;
  std::uint16_t Port = 0;
  std::optional<kr::plat::TScopedEngineServices> Installed;
  std::int32_t Goods = 0, Name = 0, Price = 0, Rest = 0, SuperList = 0, ByPrice = 0;
  double FillSeconds = 0;

 private:
  // Reads pass the stored value through, writes store a copy of the written value, list changes
  // insert or delete the element they carry; incoming functionals leave their values alone.
  class TPlainFunctionals : public kr::TEngineFunctionals {
   public:
    std::unique_ptr<kr::TCustomVal> Calculate(int, kr::TOutCalcRecord& record) override {
      return std::move(record.Source);
    }
    void ExecuteReverse(int, kr::TFullOutReverseExec& exec, kr::TReverseImpulse& impulse) override {
      if (auto* iterate = dynamic_cast<kr::TIterateListReverseImpulse*>(&impulse)) {
        auto& list = dynamic_cast<kr::TListModifier&>(exec.GetModifier());
        list.Kind = dynamic_cast<kr::TInsertListReverseImpulse*>(iterate) ? kr::lmkInsert : kr::lmkDelete;
        list.Key = kr::TAtomValue::Copy(iterate->First);
        list.Data = kr::TAtomValue::Copy(iterate->Second);
        return;
      }
      auto& modifier = dynamic_cast<kr::TSingleModifier&>(exec.GetModifier());
      modifier.NewVal = kr::TCustomVal::Copy(dynamic_cast<kr::TSingleReverseImpulse&>(impulse).Value, true);
    }
    void ExecuteIncoming(kr::TFunctional&, kr::TFullInExec&) override {}
    bool CheckLimit(kr::TFunctional&, kr::TModifyCustom&, std::string&) override { return true; }
  };
  TPlainFunctionals PlainFunctionals;
};

// Routes message 1034 to the client core transport, as the client application does.
class TCoreRouter : public kr::TObject {
 public:
  explicit TCoreRouter(kr::TClientCoreTransport& core) : Core(core) {
    kr::AppSignals().MessageSignal().Connect(kr::SignalHandler<&TCoreRouter::Route>(this));
  }
  ~TCoreRouter() override { kr::AppSignals().MessageSignal().DisconnectObject(this); }
  void Route(kr::TObject*, std::intptr_t parameter) {
    auto& message = *reinterpret_cast<kr::TAppMessage*>(parameter);
    Core.HandleAppMessage(message.Message, message.Handled);
  }
  kr::TClientCoreTransport& Core;
};

void Pump() {
  while (kr::plat::Application().ProcessMessage()) {
  }
}

// A list of the goods on the client half: ordered by price, the price in every row and the name
// in the current one; the server's error posts are kept instead of shown.
class TClientList {
 public:
  TClientList(kr::TDSClGroup& group, kr::TCustomTransport& transport, const TEngine& engine)
      : Group(group), Engine(engine) {
    Source.reset(group.CreateSource());
    Source->SetClassAddr(std::make_unique<kr::TOMTypeAddr>(engine.Goods));
    Source->SetIsList(true);
    Source->SetPageSize(kPage);
    Source->SetSortAttr(std::make_unique<kr::TOMAttrAddr>(engine.Goods, engine.Price, 0));
    const std::string name = "TClDataSource" + std::to_string(Source->Id());
    kr::TClDataSource* source = Source.get();
    transport.UnregisterHandler(name);
    transport.RegisterHandler(name, [this, source](void*, int command, kr::TObjMaker& request, kr::TObjMaker* answer) {
      if (command == kr::dsc::ServerError) {
        if (Error.empty()) Error = kr::plat::AnsiToUtf8(request.ReadString(1));
        return;
      }
      source->HandleCommand(command, request, answer);
    });
    PriceCtx = std::make_unique<kr::TAttrSelectionContext>(
        Source.get(), std::make_unique<kr::TOMAttrAddr>(engine.Goods, engine.Price, 0));
    PriceCtx->SetMode(1);
    NameCtx = std::make_unique<kr::TAttrSelectionContext>(
        Source.get(), std::make_unique<kr::TOMAttrAddr>(engine.Goods, engine.Name, 0));
    NameCtx->SetMode(0);
    RestCtx = std::make_unique<kr::TAttrSelectionContext>(
        Source.get(), std::make_unique<kr::TOMAttrAddr>(engine.Goods, engine.Rest, 0));
    RestCtx->SetMode(0);
  }
  ~TClientList() {
    PriceCtx.reset();
    NameCtx.reset();
    RestCtx.reset();
    Source.reset();
  }

  // The selection brought over, the posts handled, the rows' prices read.
  void Refresh(std::vector<long long>& prices, long long& current) {
    Group.RefreshAll();
    ReadRows(prices, current);
  }
  // The rows' prices of the selection a request's own refresh brought (a move, a search and the
  // end of a modification read the selection again themselves).
  void ReadRows(std::vector<long long>& prices, long long& current) {
    Pump();
    CheckNoError();
    prices.clear();
    current = 0;
    kr::TDSSelection& selection = Source->Selection();
    for (int i = 0; i < selection.GetRowCount(); ++i) {
      kr::TAtomVal holder;
      holder.Atom = kr::TAtomFloat::CreateNum(0);
      Source->ReadRowValue(*PriceCtx, i, holder);
      const long long price = static_cast<long long>(kr::TAtomFloat::AsFloat(holder.GetAtom()));
      prices.push_back(price);
      if (i == selection.CurrentIndex) current = price;
    }
  }
  void CheckNoError() {
    if (!Error.empty()) throw std::runtime_error("the server refused: " + Error);
  }

  kr::TDSClGroup& Group;
  const TEngine& Engine;
  std::unique_ptr<kr::TClDataSource> Source;
  std::unique_ptr<kr::TAttrSelectionContext> PriceCtx, NameCtx, RestCtx;
  std::string Error;

  // The current row's rest, as the last selection brought it.
  long long CurrentRest() {
    kr::TAtomVal holder;
    holder.Atom = kr::TAtomFloat::CreateNum(0);
    Source->ReadCurrentValue(*RestCtx, holder);
    return static_cast<long long>(kr::TAtomFloat::AsFloat(holder.GetAtom()));
  }
};

// Local mode: both halves on one client core transport that hands each message to itself.
class TLocalSide : public TSide {
 public:
  explicit TLocalSide(TEngine& engine) : Engine(engine), Router(Core) {
    kr::DataStarter().StartInMode(kr::kStartModeLocal, kr::kDesignerUserKind, 3);
    kr::OMGlobal().Open(2, {});
    Core.Local = true;
    ServerGroup.SetTransport(&Core);
    ClientGroup.SetTransport(&Core);
  }
  ~TLocalSide() override {
    List.reset();
    Pump();
    ClientGroup.SetTransport(nullptr);
    ServerGroup.SetTransport(nullptr);
    kr::OMGlobal().Close();
    kr::DataStarter().Stop();
  }

  void Open() override {
    List = std::make_unique<TClientList>(ClientGroup, Core, Engine);
    List->Refresh(Prices, CurrentPrice);
  }
  void Close() override {
    List.reset();
    Pump();
  }
  void PlaceAt(long long price) override { Seek(price); }
  void Scroll() override {
    List->Source->Move(1, 1);
    List->ReadRows(Prices, CurrentPrice);
  }
  void Range(long long from, long long to) override {
    SetFilter("%{Цена} >= " + std::to_string(from) + " and %{Цена} < " + std::to_string(to));
  }
  void Filter(int rest) override { SetFilter("%{Остаток} = " + std::to_string(rest)); }
  void ClearFilter() override {
    List->Source->SetUserFilterText("");
    List->Source->SetUserFilterUsed(false);
    List->Refresh(Prices, CurrentPrice);
  }
  void Seek(long long price) override {
    const kr::TOMAttrAddr attr(Engine.Goods, Engine.Price, 0);
    if (!List->Source->Locate(attr, std::to_string(price))) {
      Pump();
      List->CheckNoError();
      throw std::runtime_error("seek found nothing: " + std::to_string(price));
    }
    List->ReadRows(Prices, CurrentPrice);
  }
  void Pattern(const std::string& name) override {
    const kr::TOMAttrAddr attr(Engine.Goods, Engine.Name, 0);
    Check(List->Source->Locate(attr, name + "*"), "pattern found nothing");
    List->ReadRows(Prices, CurrentPrice);
  }

 private:
  void SetFilter(const std::string& text) {
    List->Source->SetUserFilterText(text);
    List->Source->SetUserFilterUsed(true);
    List->Refresh(Prices, CurrentPrice);
  }

  TEngine& Engine;
  kr::TClientCoreTransport Core;
  TCoreRouter Router;
  kr::TDSSrvGroup ServerGroup;
  kr::TDSClGroup ClientGroup;
  std::unique_ptr<TClientList> List;
};

// ---- SQLite --------------------------------------------------------------------------------------

class TSqlite {
 public:
  explicit TSqlite(const fs::path& dir) {
    fs::create_directories(dir);
    Check(sqlite3_open((dir / "goods.db").c_str(), &Db) == SQLITE_OK, "sqlite open");
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("CREATE TABLE goods(id INTEGER PRIMARY KEY, name TEXT, price REAL, rest REAL)");
    Exec("CREATE INDEX goods_price ON goods(price)");
  }
  ~TSqlite() {
    for (auto& [sql, statement] : Statements) sqlite3_finalize(statement);
    sqlite3_close(Db);
  }

  void Fill(long long count) {
    sqlite3_stmt* insert = Prepared("INSERT INTO goods VALUES(?, ?, ?, ?)");
    const Clock::time_point start = Clock::now();
    for (long long first = 0; first < count; first += kFillBatch) {
      Exec("BEGIN");
      for (long long n = first; n < std::min(count, first + kFillBatch); ++n) {
        const std::string name = NameOf(n);
        sqlite3_bind_int64(insert, 1, n + 1);
        sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, static_cast<double>(PriceOf(n, count)));
        sqlite3_bind_double(insert, 4, RestOf(n));
        Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
        sqlite3_reset(insert);
      }
      Exec("COMMIT");
    }
    FillSeconds = Seconds(start);
  }

  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "sqlite error";
      sqlite3_free(error);
      throw std::runtime_error(text);
    }
  }
  // Kept prepared for the run (what a program that runs the same query again does).
  sqlite3_stmt* Prepared(const std::string& sql) {
    auto found = Statements.find(sql);
    if (found != Statements.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(Db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK,
          "sqlite prepare: " + std::string(sqlite3_errmsg(Db)));
    Statements[sql] = statement;
    return statement;
  }
  // The rows of a bound statement (id, name, price): their prices; the statement is reset.
  static void ReadRows(sqlite3_stmt* statement, std::vector<long long>& prices) {
    prices.clear();
    int step = 0;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(statement, 1);
      Check(name != nullptr, "sqlite name");
      prices.push_back(static_cast<long long>(sqlite3_column_double(statement, 2)));
    }
    Check(step == SQLITE_DONE, "sqlite step");
    sqlite3_reset(statement);
  }

  sqlite3* Db = nullptr;
  std::map<std::string, sqlite3_stmt*> Statements;
  double FillSeconds = 0;
};

constexpr const char* kColumns = "SELECT id, name, price FROM goods ";

// SQLite as a form would use it: the first page, pages by keyset, filters as WHERE clauses.
class TSqliteSide : public TSide {
 public:
  explicit TSqliteSide(TSqlite& db) : Db(db) {}

  void Open() override {
    // A form opening prepares its statement.
    sqlite3_stmt* statement = nullptr;
    const std::string sql = std::string(kColumns) + "ORDER BY price LIMIT 40";
    Check(sqlite3_prepare_v2(Db.Db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK, "sqlite prepare");
    TSqlite::ReadRows(statement, Prices);
    sqlite3_finalize(statement);
    Where.clear();
    Settle();
  }
  void Close() override {}
  void PlaceAt(long long price) override { Seek(price); }
  void Scroll() override {
    Check(!Prices.empty(), "no rows to scroll from");
    sqlite3_stmt* statement = Db.Prepared(std::string(kColumns) + "WHERE price > ?" + Where + " ORDER BY price LIMIT 40");
    sqlite3_bind_double(statement, 1, static_cast<double>(Prices.back()));
    BindWhere(statement, 2);
    TSqlite::ReadRows(statement, Prices);
    Settle();
  }
  void Range(long long from, long long to) override {
    Where = " AND price >= ? AND price < ?";
    WhereValues = {static_cast<double>(from), static_cast<double>(to)};
    First();
  }
  void Filter(int rest) override {
    Where = " AND rest = ?";
    WhereValues = {static_cast<double>(rest)};
    First();
  }
  void ClearFilter() override {
    Where.clear();
    WhereValues.clear();
    First();
  }
  void Seek(long long price) override {
    sqlite3_stmt* statement = Db.Prepared(std::string(kColumns) + "WHERE price >= ?" + Where + " ORDER BY price LIMIT 40");
    sqlite3_bind_double(statement, 1, static_cast<double>(price));
    BindWhere(statement, 2);
    TSqlite::ReadRows(statement, Prices);
    Check(!Prices.empty(), "sqlite seek found nothing");
    Settle();
  }
  void Pattern(const std::string& name) override {
    sqlite3_stmt* find = Db.Prepared("SELECT price FROM goods WHERE name LIKE ? ORDER BY price LIMIT 1");
    const std::string like = name + "%";
    sqlite3_bind_text(find, 1, like.data(), static_cast<int>(like.size()), SQLITE_TRANSIENT);
    Check(sqlite3_step(find) == SQLITE_ROW, "sqlite pattern found nothing");
    const auto price = static_cast<long long>(sqlite3_column_double(find, 0));
    sqlite3_reset(find);
    Seek(price);
  }

 private:
  void First() {
    sqlite3_stmt* statement = Db.Prepared(std::string(kColumns) + "WHERE 1" + Where + " ORDER BY price LIMIT 40");
    BindWhere(statement, 1);
    TSqlite::ReadRows(statement, Prices);
    Settle();
  }
  void BindWhere(sqlite3_stmt* statement, int from) {
    for (std::size_t i = 0; i < WhereValues.size(); ++i)
      sqlite3_bind_double(statement, from + static_cast<int>(i), WhereValues[i]);
  }
  void Settle() { CurrentPrice = Prices.empty() ? 0 : Prices.front(); }

  TSqlite& Db;
  std::string Where;
  std::vector<double> WhereValues;
};

// ---- the windows ---------------------------------------------------------------------------------

struct TOpFigures {
  std::vector<double> Ours, Theirs;  // microseconds per operation, one per window
};

// One window of one operation on one side: microseconds per operation. The random choices are
// the same on both sides (the same seed).
double RunOp(TSide& side, TOp op, long long objects, std::uint32_t seed) {
  std::mt19937 random(seed);
  const int ops = OpsPerWindow(op, objects);
  auto randomPrice = [&](long long low, long long high) {
    return low + static_cast<long long>(random() % static_cast<std::uint32_t>(high - low + 1));
  };
  double seconds = 0;
  if (op == opOpen) {
    for (int i = 0; i < ops; ++i) {
      const Clock::time_point start = Clock::now();
      side.Open();
      seconds += Seconds(start);
      Check(static_cast<int>(side.Prices.size()) == std::min<long long>(kPage, objects), "open: rows");
      Check(side.Prices.front() == 1, "open: the first price");
      side.Close();
    }
    return seconds * 1e6 / ops;
  }
  side.Open();
  if (op == opScroll) {
    side.PlaceAt(randomPrice(1, std::max<long long>(1, objects / 2)));
    // The first page down moves the current row to the window's end; from then on every page
    // down brings a whole window of new rows, as the keyset's next page does.
    side.Scroll();
    const Clock::time_point start = Clock::now();
    long long last = side.Prices.back();
    for (int i = 0; i < ops; ++i) {
      side.Scroll();
      Check(side.Prices.size() == kPage && side.Prices.back() == last + kPage &&
                side.Prices.back() - side.Prices.front() == kPage - 1,
            "scroll: rows");
      last = side.Prices.back();
    }
    seconds = Seconds(start);
  } else {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < ops; ++i) {
      switch (op) {
        case opRange: {
          const long long from = randomPrice(1, std::max<long long>(1, objects - 1000));
          side.Range(from, from + 1000);
          Check(!side.Prices.empty() && side.Prices.front() >= from && side.Prices.back() < from + 1000,
                "range: rows");
          break;
        }
        case opFilter: {
          side.Filter(static_cast<int>(random() % kRests));
          Check(!side.Prices.empty(), "filter: rows");
          break;
        }
        case opSeek: {
          const long long price = randomPrice(1, objects);
          side.Seek(price);
          Check(side.CurrentPrice == price, "seek: the current row");
          break;
        }
        case opPattern: {
          const long long n = randomPrice(0, objects - 1);
          side.Pattern(NameOf(n));
          Check(side.CurrentPrice == PriceOf(n, objects), "pattern: the current row");
          break;
        }
        default: break;
      }
    }
    seconds = Seconds(start);
    if (op == opRange || op == opFilter) side.ClearFilter();
  }
  side.Close();
  return seconds * 1e6 / ops;
}

struct TSizeFigures {
  long long Objects = 0;
  TOpFigures Ops[opCount];
  double FillOurs = 0, FillTheirs = 0;
};

void PrintFigures(const char* what, const std::vector<double>& values) {
  std::printf("    %-9s %s us\n", what, kr::bench::FormatFigures(kr::bench::Summarize(values), 1).c_str());
}

double Median(const std::vector<double>& values) { return kr::bench::Summarize(values).Median; }

// ---- the edit over TCP ---------------------------------------------------------------------------

struct TEditFigures {
  std::vector<double> Direct, Road, SqliteDirect, SqliteRoad;
  bool Measured = false;
  std::string Why;
};

// The server program started in the folder, a client core transport logged in as the admin and a
// client list on it; edits of the current good's price.
class TRemoteSide {
 public:
  TRemoteSide(TEngine& engine, const fs::path& program) : Engine(engine), Router(Core) {
    kr::plat::TProcessStartup startup;
    startup.CurrentDirectory = engine.Root;
    // What the server says goes to a file of the folder, read back when it fails.
    ErrorsFile = engine.Dir / "server.err";
    const int errors = ::open(ErrorsFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    startup.StdError = errors;
    startup.StdOutput = errors;
    Server.Process = kr::plat::CreateProcess(kr::plat::FromSystemPath(program.string()), {}, startup);
    if (errors >= 0) ::close(errors);
    const Clock::time_point start = Clock::now();
    for (;;) {
      try {
        Core.Connect("127.0.0.1:" + std::to_string(engine.Port));
        break;
      } catch (const std::exception&) {
        Check(Server.Process.WaitFor(0) != kr::plat::wrSignaled, "the server program ended: " + ServerErrors());
        Check(Seconds(start) < 120, "the server program does not listen");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    kr::PConstCell cell = Core.Call(kr::kLoginHandler, kr::kLoginCmdChallenge).ReadCell(1);
    Check(cell && kr::CellDataSize(cell) == kr::kLoginChallengeSize, "no login challenge");
    kr::TLoginChallenge challenge{};
    std::memcpy(challenge.data(), kr::CellData(cell), challenge.size());
    const kr::TLoginResponse response = kr::LoginResponseOf(kPassword, challenge, "admin");
    kr::TObjMaker& authorized =
        Core.Call(kr::kLoginHandler, kr::kLoginCmdAuthorize,
                  {"admin", kr::MakeCell(kr::kCellNone, response.data(), response.size()), kr::kClientBuild});
    const std::int32_t user = authorized.ReadInteger(1);
    const std::int32_t kind = authorized.ReadInteger(2);
    Check(user != 0, "the login was refused");
    Core.Call(kr::kLoginHandler, kr::kLoginCmdStartSession, {"admin", "", kind, user});
    Group.SetTransport(&Core);
    List = std::make_unique<TClientList>(Group, Core, engine);
    List->Refresh(Prices, CurrentPrice);
  }
  ~TRemoteSide() {
    try {
      List.reset();
      Group.SetTransport(nullptr);
      Core.Close();
      Pump();
    } catch (const std::exception&) {
    }
  }

  void Direct(long long value) {
    const kr::TOMAttrAddr attr(Engine.Goods, Engine.Rest, 0);
    List->Source->SetAttrValue(attr, kr::AtomValueToCell(*kr::TAtomFloat::CreateNum(value)), false, 0);
  }
  void Road(long long value) {
    const kr::TOMAttrAddr attr(Engine.Goods, Engine.Rest, 0);
    List->Source->BeginModify(kr::dmtEdit, nullptr, false);
    List->Source->SetAttrValue(attr, kr::AtomValueToCell(*kr::TAtomFloat::CreateNum(value)), false, 0);
    List->Source->EndModify(true, false);
    List->ReadRows(Prices, CurrentPrice);
  }
  void CheckNoError() { List->CheckNoError(); }
  std::string ServerErrors() const {
    std::FILE* f = std::fopen(ErrorsFile.c_str(), "r");
    if (!f) return {};
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    std::fclose(f);
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
  }

  // Stopped when the side goes, also when its start failed halfway; the members after it (the
  // connection) go first.
  struct TServerProcess {
    kr::plat::TProcess Process;
    ~TServerProcess() {
      if (Process.IsStarted()) Process.Terminate(20000);
    }
  };

  TEngine& Engine;
  fs::path ErrorsFile;
  TServerProcess Server;
  kr::TClientCoreTransport Core;
  TCoreRouter Router;
  kr::TDSClGroup Group;
  std::unique_ptr<TClientList> List;
  std::vector<long long> Prices;
  long long CurrentPrice = 0;
};

void MeasureEdits(TEngine& engine, TSqlite& sqlite, int windows, TEditFigures& figures) {
  fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "korvalenta-server";
  if (!fs::exists(program)) {
    figures.Why = "no " + program.string();
    return;
  }
  TRemoteSide remote(engine, program);
  sqlite3_stmt* update = sqlite.Prepared("UPDATE goods SET rest = ? WHERE id = ?");
  sqlite3_stmt* page = sqlite.Prepared(std::string(kColumns) + "WHERE price >= ? ORDER BY price LIMIT 40");
  std::vector<long long> prices;
  long long value = 100;
  for (int w = 0; w < windows; ++w) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kEditsPerWindow; ++i) remote.Direct(++value);
    figures.Direct.push_back(Seconds(start) * 1e6 / kEditsPerWindow);
    // The edits are there when the page is read again.
    remote.List->Refresh(remote.Prices, remote.CurrentPrice);
    Check(remote.List->CurrentRest() == value, "the direct edit is not in the re-read row");
    start = Clock::now();
    for (int i = 0; i < kEditsPerWindow; ++i) remote.Road(++value);
    figures.Road.push_back(Seconds(start) * 1e6 / kEditsPerWindow);
    Check(remote.List->CurrentRest() == value, "the form's edit is not in the re-read row");

    start = Clock::now();
    for (int i = 0; i < kEditsPerWindow; ++i) {
      sqlite3_bind_double(update, 1, static_cast<double>(++value));
      sqlite3_bind_int64(update, 2, 1);
      Check(sqlite3_step(update) == SQLITE_DONE, "sqlite update");
      sqlite3_reset(update);
    }
    figures.SqliteDirect.push_back(Seconds(start) * 1e6 / kEditsPerWindow);
    start = Clock::now();
    for (int i = 0; i < kEditsPerWindow; ++i) {
      sqlite.Exec("BEGIN");
      sqlite3_bind_double(update, 1, static_cast<double>(++value));
      sqlite3_bind_int64(update, 2, 1);
      Check(sqlite3_step(update) == SQLITE_DONE, "sqlite update");
      sqlite3_reset(update);
      sqlite.Exec("COMMIT");
      sqlite3_bind_double(page, 1, 1);
      TSqlite::ReadRows(page, prices);
    }
    figures.SqliteRoad.push_back(Seconds(start) * 1e6 / kEditsPerWindow);
  }
  remote.CheckNoError();
  Check(remote.Prices.size() == kPage, "the re-read page");
  figures.Measured = true;
}

// ---- the run -------------------------------------------------------------------------------------

struct TOptions {
  std::vector<long long> Objects{100000, 1000000};
  int Windows = 5;
  bool Remote = true;
};

long long ParseCount(const char* text, long long low, long long high) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "datasource_bench: %s is not a count from %lld to %lld\n\n%s", text, low,
                 high, kUsage);
    std::exit(2);
  }
  return value;
}

TOptions ParseOptions(int argc, char** argv) {
  kr::bench::AnswerHelp(argc, argv, kUsage);
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-remote") {
      options.Remote = false;
      continue;
    }
    if ((arg != "--objects" && arg != "--windows") || i + 1 >= argc) {
      std::fprintf(stderr, "datasource_bench: unknown or incomplete argument %s\n\n%s", argv[i], kUsage);
      std::exit(2);
    }
    const std::string value = argv[++i];
    if (arg == "--windows") {
      options.Windows = static_cast<int>(ParseCount(value.c_str(), 1, 1000));
      continue;
    }
    options.Objects.clear();
    std::size_t from = 0;
    while (from <= value.size()) {
      const std::size_t comma = std::min(value.find(',', from), value.size());
      const long long count = ParseCount(value.substr(from, comma - from).c_str(), 100, 20000000);
      if (count % 7919 == 0) {
        std::fprintf(stderr, "datasource_bench: %lld is a multiple of 7919\n", count);
        std::exit(2);
      }
      options.Objects.push_back(count);
      from = comma + 1;
    }
  }
  return options;
}

TSizeFigures RunSize(const fs::path& root, long long objects, int windows, bool remote,
                     TEditFigures& edits) {
  std::printf("\n%lld objects\n", objects);
  std::fflush(stdout);
  TSizeFigures figures;
  figures.Objects = objects;
  {
    TEngine engine(root / "korvalenta");
    TSqlite sqlite(root / "sqlite");
    engine.Fill(objects);
    sqlite.Fill(objects);
    figures.FillOurs = engine.FillSeconds;
    figures.FillTheirs = sqlite.FillSeconds;
    std::printf("  filled in %.1f s (SQLite %.1f s)\n", engine.FillSeconds, sqlite.FillSeconds);
    std::fflush(stdout);
    {
        TLocalSide ours(engine);
      TSqliteSide theirs(sqlite);
      const char* only = std::getenv("KR_BENCH_ONLY");
      for (int op = 0; op < opCount; ++op) {
        if (only && *only && std::strcmp(only, kOpNames[op]) != 0) continue;
        // A window of each side unmeasured: both warm.
        RunOp(ours, static_cast<TOp>(op), objects, 1);
        RunOp(theirs, static_cast<TOp>(op), objects, 1);
        for (int w = 0; w < windows; ++w) {
          const auto seed = static_cast<std::uint32_t>(100 + w);
          figures.Ops[op].Ours.push_back(RunOp(ours, static_cast<TOp>(op), objects, seed));
          figures.Ops[op].Theirs.push_back(RunOp(theirs, static_cast<TOp>(op), objects, seed));
        }
      }
    }
    std::printf("  Korvalenta (local mode, client and server halves, standard store), us per operation\n");
    for (int op = 0; op < opCount; ++op)
      if (!figures.Ops[op].Ours.empty()) PrintFigures(kOpNames[op], figures.Ops[op].Ours);
    std::printf("  SQLite (indexed table, prepared statements), us per operation\n");
    for (int op = 0; op < opCount; ++op)
      if (!figures.Ops[op].Theirs.empty()) PrintFigures(kOpNames[op], figures.Ops[op].Theirs);
    std::fflush(stdout);
    if (remote && !edits.Measured && edits.Why.empty()) {
      try {
        MeasureEdits(engine, sqlite, windows, edits);
      } catch (const std::exception& error) {
        edits.Why = kr::plat::AnsiToUtf8(error.what());
      }
      if (edits.Measured) {
        std::printf("  one edit over loopback TCP to the server program, us\n");
        PrintFigures("direct", edits.Direct);
        PrintFigures("road", edits.Road);
        std::printf("  SQLite (WAL, synchronous=FULL), us\n");
        PrintFigures("update", edits.SqliteDirect);
        PrintFigures("road", edits.SqliteRoad);
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);
  const char* base = std::getenv("KR_BENCH_DIR");
  const fs::path root = fs::absolute(fs::path(base && *base ? base : ".") / "datasource_bench.tmp");
  fs::remove_all(root);
  std::printf("datasource_bench: a list of goods ordered by price, a page of %d rows, local mode; "
              "%d windows per figure; folder %s\n",
              kPage, options.Windows, root.c_str());
  std::printf("(the machine may be shared: compare the two within one run)\n");
  // The message loop that carries the posts between the halves, as the program's start makes it.
  kr::plat::Application().Initialize(std::make_unique<kr::plat::THeadlessBackend>(kr::plat::TSize{100, 100}));
  kr::InstallAppSignals();
  int result = 0;
  std::vector<TSizeFigures> sizes;
  TEditFigures edits;
  if (!options.Remote) edits.Why = "left out (--no-remote)";
  try {
    for (long long objects : options.Objects)
      sizes.push_back(RunSize(root, objects, options.Windows, options.Remote, edits));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "datasource_bench: %s\n", kr::plat::AnsiToUtf8(error.what()).c_str());
    result = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  kr::plat::Application().Finalize();
  if (result != 0) return result;

  std::printf("\nratios (ours / SQLite, medians)\n");
  for (const TSizeFigures& size : sizes) {
    std::printf("  %lld objects:", size.Objects);
    for (int op = 0; op < opCount; ++op)
      if (!size.Ops[op].Ours.empty())
        std::printf(" %s %.2fx", kOpNames[op], Median(size.Ops[op].Ours) / Median(size.Ops[op].Theirs));
    std::printf("\n");
  }
  for (const TSizeFigures& size : sizes) {
    for (int op = 0; op < opCount; ++op) {
      if (size.Ops[op].Ours.empty()) continue;
      const double ratio = Median(size.Ops[op].Ours) / Median(size.Ops[op].Theirs);
      char aim[96];
      std::snprintf(aim, sizeof aim, "%s at most 3.00x SQLite's time", kOpNames[op]);
      kr::bench::PrintAim(ratio <= 3.0, aim, "%.2fx at %lld objects", ratio, size.Objects);
    }
  }
  if (sizes.size() >= 2) {
    const TSizeFigures& small = sizes.front();
    const TSizeFigures& large = sizes.back();
    for (int op = 0; op < opCount; ++op) {
      if (op == opPattern || small.Ops[op].Ours.empty()) continue;
      const double growth = Median(large.Ops[op].Ours) / Median(small.Ops[op].Ours);
      char aim[128];
      std::snprintf(aim, sizeof aim, "%s at %lld objects at most 1.50x its time at %lld", kOpNames[op],
                    large.Objects, small.Objects);
      kr::bench::PrintAim(growth <= 1.5, aim, "%.2fx", growth);
    }
  } else {
    kr::bench::PrintAimNotMeasured("each operation at the larger size at most 1.50x its time at the smaller",
                                   "one size run");
  }
  if (edits.Measured) {
    const double direct = Median(edits.Direct) / Median(edits.SqliteDirect);
    const double road = Median(edits.Road) / Median(edits.SqliteRoad);
    kr::bench::PrintAim(direct <= 1.5, "a direct edit over TCP at most 1.50x SQLite's UPDATE", "%.2fx", direct);
    kr::bench::PrintAim(road <= 3.0, "a form's edit road over TCP at most 3.00x SQLite's", "%.2fx", road);
  } else {
    kr::bench::PrintAimNotMeasured("a direct edit over TCP at most 1.50x SQLite's UPDATE", edits.Why.c_str());
    kr::bench::PrintAimNotMeasured("a form's edit road over TCP at most 3.00x SQLite's", edits.Why.c_str());
  }
  return 0;
}
