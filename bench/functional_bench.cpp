// A running total kept by impulse against the same total recomputed in full, side by side in
// one run.
//
// An account holds a total (TInFunc_NumTotalize) of the amounts of its lines, fed through a list
// transport: the account's list of lines is read when the total is recomputed, and a line's
// amount reaches the total through the line's reference to its account. At N = 1,000 and
// N = 1,000,000 lines the program changes one line's amount at a time (one write block per
// change) and recalculates the total in full (RecalcAttr). Printed: the time of one change at each
// size and their ratio, and the full recalculation times beside them. Aims: a change at the large
// size within 2 times a change at the small size, and far (at least 100 times) below the full
// recalculation at the large size. When the lines of the large size take longer than two minutes
// to set up, the run stops there and measures the size it reached, saying so.
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/actions/object_actions.h"
#include "data/actions/value_actions.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/value_tree.h"
#include "foundation/text/number_format.h"
#include "functionals/functionals_module.h"
#include "functionals/registry/func_manager.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/decl_socket.h"
#include "platform/engine_modules.h"
#include "storage/enterprise/enterprise_service.h"

namespace {

constexpr const char* kUsage =
    "usage: functional_bench\n"
    "A total over N detail lines kept by impulse (one amount changed) against its full\n"
    "recalculation, at N = 1,000 and N = 1,000,000.\n";

constexpr double kSetupBudgetSeconds = 120;
constexpr int kLinesPerBlock = 1000;
constexpr int kWindows = 9;
constexpr int kChangesPerWindow = 200;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

using namespace kr;

TSocket* AddSocket(TAttr* attr, std::uint8_t kind, std::uint8_t vector,
                   std::initializer_list<int> options, std::uint8_t funcKind = 0,
                   std::int32_t param = 0) {
  auto* socket = new TSocket;
  socket->Kind = kind;
  socket->Vector = vector;
  for (int option : options) socket->SetOption(option, true);
  socket->FuncKind = funcKind;
  socket->ParamNo = param;
  attr->Sockets->AddSlot(srsBase, socket);
  return socket;
}

// Счёт.Итог = the sum of Строка.Сумма over Счёт.Строки; Строка.Счёт leads back.
struct TModel {
  TModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    account = mc->CreateType("Счёт", tkClass, 31);
    line = mc->CreateType("Строка", tkClass, 31);
    total = mc->CreateAttr(account->IDT, "Итог", 0, 2, {}, 0, 0, 0, "", PhysSingle, 15);
    amount = mc->CreateAttr(line->IDT, "Сумма", 0, 2, {}, 0, 0, 0, "", PhysSingle, 15);
    owner = mc->CreateAttr(line->IDT, "Счёт", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, account->IDT);
    lines = mc->CreateAttr(account->IDT, "Строки", 0, 0, {}, 0, 0, 0, "", PhysOuterListRef,
                           line->IDT);
    mc->EndAlteration(true);
    total->SetCalcFunc(FuncManager().CreateByClassName(fmkIncoming, "TInFunc_NumTotalize").release());
    TSocket* in = AddSocket(total, skMain, svIn, {}, fkCalc, 1);
    TSocket* out = AddSocket(amount, skMain, svOut, {2});
    TSocket* get = AddSocket(lines, skTrpGet, svOut, {});
    TSocket* set = AddSocket(owner, skTrpSet, svOut, {3, 4});
    in->GetA = lines;
    in->GetS = get;
    get->GetA = amount;
    get->GetS = out;
    get->SetA = total;
    get->SetS = in;
    out->SetA = owner;
    out->SetS = set;
    set->SetA = total;
    set->SetS = in;
    set->GetA = amount;
    set->GetS = out;
    for (TType* type : {account, line}) {
      TAttr* attr = nullptr;
      while (type->NextAttr(attr)) attr->RebuildSocketOrder();
    }
  }
  std::unique_ptr<TMetaConstructor> mc;
  TType *account = nullptr, *line = nullptr;
  TAttr *total = nullptr, *amount = nullptr, *owner = nullptr, *lines = nullptr;
};

struct TSizeRun {
  int Wanted = 0;
  int Reached = 0;
  double SetupSeconds = 0;
  bench::TWindowFigures ChangeMicros;
  bench::TWindowFigures FullMillis;
  bool Correct = true;
  long double Kept = 0, Full = 0, Expected = 0;
};

// The engine's modules up to the functionals: their classes registered, their record built.
plat::TEngineServices ComposedServices() {
  const plat::TEngineComposition engine = plat::TEngineComposition::UpTo(FunctionalsModule());
  engine.RegisterClasses();
  return engine.BuildServices();
}

class TBench {
 public:
  TBench() : Installed(ComposedServices()) {
    auto params = std::make_unique<TObjServParams>();
    params->UseMemoryStore = 1;
    params->RollBackPointFrequency = 0;
    params->CellTableSize = 4000000;
    params->CacheSize = 0x10000000;
    auto service = std::make_unique<TEnterpriseObjectService>(std::move(params));
    Engine = std::make_unique<TTransactionEngine>(
        std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>()),
        std::make_unique<TTransactionEngineParams>(false), 0, nullptr, std::move(service));
    Engine->DataEngine().SetDeclaration(Model.mc->GetDeclaration());
    if (!Engine->OpenService(false, false, false, true))
      throw std::runtime_error("the object service did not start");
  }
  ~TBench() {
    SetCurrentSessionContext(nullptr);
    Engine->ObjectService().Shutdown(false);
  }

  TSizeRun Run(int size) {
    TSizeRun run;
    run.Wanted = size;
    const Clock::time_point started = Clock::now();
    TObjId account = 0;
    // The total computed once while the account has no lines: later lines arrive by impulse.
    Write([&](TDataEngine& data) {
      std::unique_ptr<TStructVal> master = CreateObject(*Model.account);
      account = master->Addr->GetObjectID();
      data.RecalcAttr(*master, *Model.total, 0);
    });
    std::vector<TObjId> lines;
    long double expected = 0;
    while (static_cast<int>(lines.size()) < size && Seconds(started) < kSetupBudgetSeconds) {
      Write([&](TDataEngine& data) {
        std::unique_ptr<TStructVal> master = TStructVal::CreateByID(account);
        for (int i = 0; i < kLinesPerBlock && static_cast<int>(lines.size()) < size; ++i) {
          std::unique_ptr<TStructVal> line = CreateObject(*Model.line);
          const long double value = 1 + static_cast<long double>(lines.size() % 100);
          data.SetAttrValue(*line, *Model.amount, nullptr, 0, nullptr, 0,
                            TAtomFloat::CreateNum(value).get(), 0);
          data.SetAttrValue(*line, *Model.owner, nullptr, 0, nullptr, 0,
                            TAtomDataAddr::CreateID(account).get(), 0);
          data.SetCurrentObject(*master->Addr);
          std::unique_ptr<TAtomDataAddr> item = TAtomDataAddr::CreateID(line->Addr->GetObjectID());
          data.ListInsertByPath(LinesPath(), nullptr, 0, item->GetData(),
                                static_cast<std::uint32_t>(item->GetDataSize()), 0);
          expected += value;
          lines.push_back(line->Addr->GetObjectID());
        }
      });
    }
    run.Reached = static_cast<int>(lines.size());
    run.SetupSeconds = Seconds(started);

    std::mt19937 random(1000);
    std::vector<double> changes;
    for (int window = 0; window < kWindows; ++window) {
      const Clock::time_point from = Clock::now();
      for (int i = 0; i < kChangesPerWindow; ++i) {
        const TObjId id = lines[random() % lines.size()];
        const long double value = static_cast<long double>(random() % 1000);
        Write([&](TDataEngine&) {
          std::unique_ptr<TStructVal> line = TStructVal::CreateByID(id);
          expected += value - ValToFloat(line->ReadAttr(Model.amount->IDA, 0).get());
          // The write a form or a script makes: an action naming the object and the attribute.
          TActionSetAtomValue2 set;
          set.SetObjAddr(TAtomDataAddr::CreateID(id));
          auto path = std::make_unique<TAtomPath>();
          path->AddStepParts(static_cast<std::uint16_t>(Model.amount->IDA), 0, 0);
          set.SetAttrPath(std::move(path));
          std::unique_ptr<TAtomFloat> number = TAtomFloat::CreateNum(value);
          set.SetRawValue(number->GetData(), static_cast<std::uint32_t>(number->GetDataSize()));
          CurrentSessionContext()->ExecuteAction(set);
        });
      }
      changes.push_back(Seconds(from) * 1e6 / kChangesPerWindow);
    }
    run.ChangeMicros = bench::Summarize(changes);
    const long double kept = Total(account);

    std::vector<double> fulls;
    const int fullRuns = run.Reached > 100000 ? 3 : kWindows;
    for (int i = 0; i < fullRuns; ++i) {
      const Clock::time_point from = Clock::now();
      Write([&](TDataEngine& data) {
        std::unique_ptr<TStructVal> master = TStructVal::CreateByID(account);
        data.RecalcAttr(*master, *Model.total, 0);
      });
      fulls.push_back(Seconds(from) * 1e3);
    }
    run.FullMillis = bench::Summarize(fulls);
    run.Kept = kept;
    run.Full = Total(account);
    run.Expected = expected;
    run.Correct = IsNearlyEqual(kept, expected) && IsNearlyEqual(run.Full, expected);
    return run;
  }

 private:
  // A new object through the creating action, as the session's own actions make them.
  static std::unique_ptr<TStructVal> CreateObject(TType& type) {
    TActionCreateNewObject create;
    create.SetObjClass(type.IDT);
    CurrentSessionContext()->ExecuteAction(create);
    return TStructVal::CreateByID(create.ObjID);
  }
  template <class F>
  void Write(F&& body) {
    Engine->BeginWrite(0, false, 0);
    try {
      body(Engine->DataEngine());
    } catch (...) {
      Engine->EndWrite(false);
      throw;
    }
    Engine->EndWrite(true);
  }
  long double Total(TObjId account) {
    Engine->BeginRead(0, 0);
    std::unique_ptr<TStructVal> master = TStructVal::CreateByID(account);
    const long double result = ValToFloat(master->ReadAttr(Model.total->IDA, 0).get());
    Engine->EndRead();
    return result;
  }
  const TAtomPath& LinesPath() {
    if (Path.GetCount() == 0) Path.AddStepParts(static_cast<std::uint16_t>(Model.lines->IDA), 0, 0);
    return Path;
  }

  plat::TScopedEngineServices Installed;
  TModel Model;
  std::unique_ptr<TTransactionEngine> Engine;
  TAtomPath Path;
};

}  // namespace

int main(int argc, char** argv) {
  bench::HandleCommandLine(argc, argv, kUsage);
  TBench bench;
  std::vector<TSizeRun> runs;
  for (int size : {1000, 1000000}) {
    runs.push_back(bench.Run(size));
    const TSizeRun& run = runs.back();
    std::printf("%d lines", run.Reached);
    if (run.Reached < run.Wanted)
      std::printf(" (of %d wanted: setting them up stopped at the %.0f s budget)", run.Wanted,
                  kSetupBudgetSeconds);
    std::printf(", set up in %.1f s\n", run.SetupSeconds);
    if (!run.Correct)
      std::printf("  TOTAL WRONG: kept %.2Lf, recalculated %.2Lf, the amounts add up to %.2Lf\n",
                  run.Kept, run.Full, run.Expected);
    std::printf("  one change kept by impulse  us %s\n",
                bench::FormatFigures(run.ChangeMicros, 1).c_str());
    std::printf("  full recalculation          ms %s\n",
                bench::FormatFigures(run.FullMillis, 1).c_str());
    std::fflush(stdout);
  }
  const TSizeRun& small = runs[0];
  const TSizeRun& large = runs[1];
  const double ratio = large.ChangeMicros.Median / small.ChangeMicros.Median;
  const double below = large.FullMillis.Median * 1e3 / large.ChangeMicros.Median;
  std::printf("change at %d over change at %d: %.2fx; full recalculation at %d over one change: "
              "%.0fx\n",
              large.Reached, small.Reached, ratio, large.Reached, below);
  char aim[160];
  std::snprintf(aim, sizeof aim, "a change at %d lines at most 2.00x a change at %d lines",
                large.Reached, small.Reached);
  bench::PrintAim(ratio <= 2.0, aim, "%.2fx", ratio);
  std::snprintf(aim, sizeof aim,
                "a change at %d lines at least 100x faster than the full recalculation",
                large.Reached);
  bench::PrintAim(below >= 100, aim, "%.0fx", below);
  return small.Correct && large.Correct ? 0 : 1;
}
