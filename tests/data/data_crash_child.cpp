// The data crash test's child: opens the data of a folder through a transaction engine (its
// stored transactions re-executed), then runs write blocks, some with deferred actions. After
// each step that returned it writes one line to its standard output, which the parent reads:
//
//   S                    the engine opened the folder and ran what late files were left
//   A <id> <name>        a write block's EndWrite returned: object id holds the name (the
//                        deferred rename included)
//   J <d> <id> <name>    the journal holds the block's own transaction, which is not applied yet:
//                        the child kills itself now; d is 1 when the name includes a deferred
//                        rename, which the next start runs from the block's late file
//   C                    the engine closed its service cleanly
//
// The parent kills it with SIGKILL at any moment. Usage: data_crash_child <folder> <seed>
// [start | journal <k>]. The folder becomes the base folder, so that the late-transactions files
// go to its "temp". With "start" the data is opened by a local start of the data starter over the
// folder's configuration (its metadata made by an earlier designer start) and the blocks write
// objects of the user class. With "journal" the child kills itself between the journal write and
// the apply of its k-th block (when it has that many).
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>

#include "data/actions/action_registry.h"
#include "data/transactions/data_starter.h"
#include "data/engine/data_engine.h"
#include "data/transactions/late_file.h"
#include "data/session/session_services.h"
#include "data/transactions/transaction_engine.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "storage/enterprise/enterprise_service.h"
#include "transaction_model_support.h"
#include "tests/support/crash_line.h"

namespace {

using namespace kr;
using namespace kr::test;

void Emit(const std::string& line) { kr::test::EmitCrashLine(line); }

// The folder's service that kills the process once the journal holds the record of the block it
// was armed for, before the engine applies the block.
class TKillingService : public TEnterpriseObjectService {
 public:
  using TEnterpriseObjectService::TEnterpriseObjectService;

  std::int32_t PutTransaction(std::int32_t number, PCellTree record, bool noFlush) override {
    const std::int32_t result = TEnterpriseObjectService::PutTransaction(number, record, noFlush);
    // Only the block's own record: the first one its end writes.
    if (!Line.empty() && --KillAt == 0) {
      Emit(Line);
      std::raise(SIGKILL);
    }
    Line.clear();
    return result;
  }

  int KillAt = 0;  // blocks to go; 0: none
  std::string Line;
};

int WriteBlocks(TTransactionEngine& engine, std::int32_t idt, std::int32_t nameIda,
                std::uint32_t seed, std::mt19937& random, TKillingService* killer = nullptr);

int RunStarted(std::uint32_t seed) {
  std::mt19937 random(seed);
  RegisterTransactionActions();
  TPassFunctionals functionals;
  TDataServices data;
  data.Functionals = &functionals;
  plat::TScopedEngineServices installed(plat::EngineServices().With(data).With(
      TSessionMakers{.LateFile = &MakeSessionLateFile}));
  DataStarter().StartInMode(kStartModeLocal, 3, 2);
  const TSystemClasses system = FindSystemClasses(*GetCurrentDeclaration());
  if (!system.UserClass || !system.Login) {
    std::fprintf(stderr, "data_crash_child: the metadata has no user class\n");
    return 4;
  }
  Emit("S");
  return WriteBlocks(*DataStarter().Engine(), system.UserClass->IDT, system.Login->IDA, seed,
                     random);
}

int Run(const std::string& folder, std::uint32_t seed, int killAtBlock) {
  std::mt19937 random(seed);
  RegisterTransactionActions();
  TPassFunctionals functionals;
  TDataServices data;
  data.Functionals = &functionals;
  plat::TScopedEngineServices installed(plat::EngineServices().With(data).With(
      TSessionMakers{.LateFile = &MakeSessionLateFile}));
  TTxModel model;

  auto service = std::make_unique<TKillingService>(FolderServiceParams(folder));
  TKillingService* killer = service.get();
  killer->KillAt = killAtBlock;
  auto engine = std::make_unique<TTransactionEngine>(
      std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>()), nullptr, 0, nullptr,
      std::move(service));
  engine->DataEngine().SetDeclaration(&model.Decl());
  TCellTreeHolder record(TomDeclarationKeeper::SaveToRecord(model.Decl()));
  if (!engine->OpenService(false, true, false, true, record.get())) {
    std::fprintf(stderr, "data_crash_child: the re-execution did not succeed: %s\n",
                 plat::AnsiToUtf8(engine->ReexecFailure()).c_str());
    return 4;
  }
  // As the data start does: the deferred parts of stored blocks an earlier child did not finish.
  engine->RunLeftLateFiles();
  Emit("S");
  return WriteBlocks(*engine, model.client->IDT, model.name, seed, random, killer);
}

int WriteBlocks(TTransactionEngine& engine, std::int32_t idt, std::int32_t nameIda,
                std::uint32_t seed, std::mt19937& random, TKillingService* killer) {
  const int blocks = 5 + static_cast<int>(random() % 25);
  for (int i = 0; i < blocks; ++i) {
    std::string name = "к" + std::to_string(seed) + "-" + std::to_string(i);
    const bool deferred = random() % 3 == 0;
    engine.BeginWrite(0, false, 0);
    TObjId id = 0;
    try {
      TSessionContext* ctx = CurrentSessionContext();
      auto create = CreateAction(idt);
      ctx->ExecuteAction(*create);
      id = create->ObjID;
      ctx->ExecuteAction(*SetTextAction(nameIda, name));
      if (deferred) {
        name += " отложено";
        ctx->AddLateAction(*SetCurrentAction(id), 1);
        ctx->AddLateAction(*SetTextAction(nameIda, name), 1);
      }
    } catch (...) {
      engine.EndWrite(false);
      throw;
    }
    if (killer && killer->KillAt > 0)
      killer->Line = std::string(deferred ? "J 1 " : "J 0 ") + std::to_string(id) + " " +
                     plat::AnsiToUtf8(name);
    engine.EndWrite(true);
    if (killer) killer->Line.clear();
    Emit("A " + std::to_string(id) + " " + plat::AnsiToUtf8(name));
  }
  if (random() % 3 == 0) {
    engine.ObjectService().Shutdown(false);
    Emit("C");
  }
  // A process that ends without closing its service leaves the folder as a crash does.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const bool started = argc == 4 && std::string(argv[3]) == "start";
  const bool journal = argc == 5 && std::string(argv[3]) == "journal";
  if (argc != 3 && !started && !journal) {
    std::fprintf(stderr, "usage: data_crash_child <folder> <seed> [start | journal <k>]\n");
    return 2;
  }
  try {
    if (::chdir(argv[1]) != 0) {
      std::perror("data_crash_child: chdir");
      return 2;
    }
    const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const int killAtBlock = journal ? std::atoi(argv[4]) : 0;
    return started ? RunStarted(seed) : Run(".", seed, killAtBlock);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "data_crash_child: %s\n", kr::plat::AnsiToUtf8(e.what()).c_str());
    return 1;
  }
}
