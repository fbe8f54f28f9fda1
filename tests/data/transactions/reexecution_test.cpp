#include "data/transactions/reexecution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "metadata/keeper/decl_keeper.h"
#include "storage/store/check_points.h"
#include "storage/store/standard_store.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "transaction_engine_support.h"

namespace kr::test {
namespace {

// An engine over the journal service whose re-execution log the test fills.
class ReexecutionTest : public TxEngineBase {
 protected:
  void SetUp() override {
    // Room for the thousand objects a long log makes: with the small tables the cells are only
    // given back by the write thread, which a loaded machine may not run within the service's
    // few short retries.
    std::unique_ptr<TObjServParams> params = SmallObjServParams();
    params->CacheSize = 0x800000;
    params->CellTableSize = 4096;
    auto service = std::make_unique<TJournalService>(std::move(params));
    Service = service.get();
    Engine = MakeEngine(std::move(service));
    Engine->ObjectService().Start();
    Service->Starts = 0;
  }
  void TearDown() override {
    SetCurrentSessionContext(nullptr);
    Service->KeepDataOnRestart = false;
    Engine->ObjectService().Shutdown(false);
  }

  // Log entries first..last (numbered by the service as such); entry k creates a client named
  // "т<k>" and, when asked, also runs an action that fails. The versions follow the data's.
  void FillLog(std::int32_t first, std::int32_t last, std::int32_t reported,
               std::set<std::int32_t> broken = {}, std::set<std::int32_t> failing = {}) {
    std::uint32_t version = 1;
    std::uint32_t id = 1;
    for (std::int32_t n = first; n <= last; ++n) {
      if (broken.count(n)) {
        // A tree without the transaction header.
        Service->Log.emplace_back(n, TCellTreeHolder(PackCellTree(HDSPPtr::CreateEmpty()->GetTree())));
        continue;
      }
      auto actions = Actions(CreateAction(Model.client->IDT),
                             SetTextAction(Model.name, "т" + std::to_string(n)));
      if (failing.count(n)) actions.push_back(SetTextAction(99, "нет такого"));
      const auto count = static_cast<std::uint32_t>(actions.size());
      Service->Log.emplace_back(
          n, TCellTreeHolder(StoredTransaction(version++, id, 4, std::move(actions))));
      id += count;
    }
    Service->LogLast = reported;
  }
  // The names of the clients the re-executed transactions made: objects 1, 2, ... in the order
  // of their making (the store was empty).
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (TObjId id = 1; id <= Service->JournalSize(); ++id)
      names.push_back(ReadText(*Engine, id, Model.name));
    return names;
  }

  TJournalService* Service = nullptr;
  std::unique_ptr<TTransactionEngine> Engine;
};

TEST_F(ReexecutionTest, AServiceWithoutALogAnswersTrueAndDoesNothing) {
  TLogCapture log;
  TReexecTransactions run;
  EXPECT_TRUE(run.Run(nullptr, *Engine));
  EXPECT_EQ(0, Service->Shutdowns);
  EXPECT_EQ(0, run.Executed());
  EXPECT_TRUE(log.Lines("omReexecTransactions").empty());
  EXPECT_FALSE(Engine->IsReexecuting());
}

TEST_F(ReexecutionTest, TheRunStopsAtTheLastNumberAndPutsTheLogAside) {
  TLogCapture log;
  FillLog(101, 1210, 1200);
  TReexecTransactions run;
  ASSERT_TRUE(run.Run(nullptr, *Engine));
  EXPECT_EQ(1099, run.JobMaximum());
  EXPECT_EQ(1100, run.Executed());
  EXPECT_EQ(TReexecParam::kLastReached, run.LastRun().Action);
  EXPECT_EQ(1200, run.LastRun().CurrentNumber);
  EXPECT_EQ(0u, run.FailedActions());
  EXPECT_TRUE(Service->LogPutAside);
  EXPECT_EQ(1, Service->Shutdowns);
  EXPECT_EQ(1, Service->Starts);
  EXPECT_FALSE(Engine->IsReexecuting());
  const std::vector<std::string> lines = log.Lines("omReexecTransactions");
  EXPECT_TEXT_EQ("выполнилась транзакция c ID = 500|выполнилась транзакция c ID = 1000|",
                 [&] {
                   std::string joined;
                   for (const std::string& line : lines) joined += line + "|";
                   return joined;
                 }());
  // Every transaction was applied and stored again unchanged, under its own version.
  ASSERT_EQ(1100u, Service->JournalSize());
  for (std::size_t i : {std::size_t{0}, std::size_t{1099}}) {
    std::unique_ptr<TTransaction> stored = Service->Transaction(i);
    EXPECT_EQ(static_cast<std::uint32_t>(i + 1), stored->GetHeader().Version);
    EXPECT_EQ(static_cast<std::uint32_t>(2 * i + 1), stored->GetID());
    EXPECT_EQ(4u, stored->GetUser());
  }
  const std::vector<std::string> names = Names();
  EXPECT_TEXT_EQ("т101", names.front());
  EXPECT_TEXT_EQ("т1200", names.back());
  // The engine numbers on after the last stored action.
  Engine->ReadLastActionNumber();
  EXPECT_EQ(2200u, Engine->LastTransactionID());
}

TEST_F(ReexecutionTest, ATransactionThatRaisesStopsTheRunAndKeepsTheLog) {
  TLogCapture log;
  FillLog(101, 210, 210, {205});
  // The open stops before taking the last action number.
  EXPECT_FALSE(Engine->OpenService(false, true, false, true));
  EXPECT_EQ(0u, Engine->LastTransactionID());
  EXPECT_FALSE(Engine->IsReexecuting());
  EXPECT_FALSE(Service->LogPutAside) << "the next start begins at the failed transaction";
  EXPECT_TRUE(Service->HasReexecLog());
  EXPECT_EQ(0, Service->Shutdowns);
  const std::vector<std::string> lines = log.Lines("omReexecTransactions");
  ASSERT_FALSE(lines.empty());
  EXPECT_TEXT_EQ("Ошибка на транзакции ID=205", lines.front());
  // 101 to 204 stay applied; nothing after 205 ran.
  ASSERT_EQ(104u, Service->JournalSize());
  const std::vector<std::string> names = Names();
  EXPECT_TEXT_EQ("т101", names.front());
  EXPECT_TEXT_EQ("т204", names.back());
}

TEST_F(ReexecutionTest, FailedActionsOnlyCountAndTheRestOfTheirTransactionsIsKept) {
  TLogCapture log;
  FillLog(1, 5, 5, {}, {2, 3, 5});
  TReexecTransactions run;
  ASSERT_TRUE(run.Run(nullptr, *Engine));
  EXPECT_EQ(3u, run.FailedActions());
  EXPECT_EQ(5, run.Executed());
  EXPECT_TRUE(log.Has("omReexecTransactions", "Ошибок переисполнения: 3"));
  EXPECT_TEXT_EQ("т1|т2|т3|т4|т5|", [&] {
    std::string joined;
    for (const std::string& name : Names()) joined += name + "|";
    return joined;
  }());
}

// An action that the service fails is no refusal of the data: the run stops at its transaction,
// which is not applied, and the start's error names the journal, the transaction, the action and
// the reason; the log stays for the next start.
TEST_F(ReexecutionTest, AServiceFailureInAReplayedActionStopsTheRunAndNamesIt) {
  TLogCapture log;
  FillLog(1, 3, 4);
  Service->Log.emplace_back(
      4, TCellTreeHolder(StoredTransaction(4, 7, 4,
                                           Actions(SetCurrentAction(1),
                                                   SetTextAction(Model.name, "изменено")))));
  Service->FailObjGet = 1;
  Service->FailObjGetAtEntry = 3;
  EXPECT_FALSE(Engine->OpenService(false, true, false, true));
  Service->FailObjGet = 0;
  std::string caption;
  SetCurrentAction(1)->ClassCaption(caption);
  EXPECT_TEXT_EQ("Журнал транзакций \"" + Service->JournalName() +
                     "\": транзакция ID=4 не переисполнена: действие № 1 [" + caption +
                     "] не выполнено: сбой чтения объекта",
                 Engine->ReexecFailure());
  EXPECT_FALSE(Service->LogPutAside) << "the next start begins at the failed transaction";
  EXPECT_EQ(0u, Engine->LastTransactionID());
  EXPECT_TEXT_EQ("т1|т2|т3|", [&] {
    std::string joined;
    for (const std::string& name : Names()) joined += name + "|";
    return joined;
  }());
}

TEST_F(ReexecutionTest, TheRunTakesTheGivenMetadataRecordElseKeepsTheInitialStoresOwn) {
  FillLog(1, 2, 2);
  {
    TReexecTransactions run;
    ASSERT_TRUE(run.Run(nullptr, *Engine));
    EXPECT_EQ(&Model.Decl(), Engine->CurrentDeclaration()) << "a store at version 1: no reload";
  }
  Service->Log.clear();
  Service->Cursor = -1;
  Service->LogPutAside = false;
  FillLog(1, 1, 1);
  TCellTreeHolder record(TomDeclarationKeeper::SaveToRecord(Model.Decl()));
  TReexecTransactions run;
  ASSERT_TRUE(run.Run(record.get(), *Engine));
  TDeclaration* installed = Engine->CurrentDeclaration();
  ASSERT_NE(nullptr, installed);
  EXPECT_NE(&Model.Decl(), installed);
  EXPECT_TEXT_EQ(Model.Decl().Version, installed->Version);
  EXPECT_TEXT_EQ("т1", Names().back());
}

// --- over the standard store in a folder -----------------------------------------------------------

class ReexecutionOnDiskTest : public TxEngineBase {
 protected:
  void SetUp() override {
    Folder = std::filesystem::temp_directory_path() /
             ("kr_reexec_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
  }
  void TearDown() override {
    SetCurrentSessionContext(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }

  TKRSParams StoreParams() const { return StoreParamsOf(*FolderServiceParams(Folder.string())); }
  std::unique_ptr<TTransactionEngine> Open(bool& opened) {
    auto p = FolderServiceParams(Folder.string());
    auto engine = MakeEngine(std::make_unique<TEnterpriseObjectService>(std::move(p)));
    TCellTreeHolder record(TomDeclarationKeeper::SaveToRecord(Model.Decl()));
    opened = engine->OpenService(false, true, false, true, record.get());
    return engine;
  }
  void Close(std::unique_ptr<TTransactionEngine> engine) {
    engine->ObjectService().Shutdown(false);
  }

  std::filesystem::path Folder;
};

TEST_F(ReexecutionOnDiskTest, JournalledTransactionsTheWorkAreaMissedAreReexecutedAtTheNextOpen) {
  TObjId id = 0;
  {
    bool opened = false;
    auto engine = Open(opened);
    ASSERT_TRUE(opened);
    id = CreateClient(*engine, Model.client->IDT, Model.name, "первый");
    EXPECT_EQ(2u, engine->LastTransactionID());
    Close(std::move(engine));
  }
  {
    // Two more transactions reach the journal, and the process ends before the work area
    // follows.
    TStandartKRStore store(StoreParams());
    store.InitStore(false);
    store.StartStore();
    ASSERT_EQ(TCustomKRStore::kStarted, store.State());
    TCellTreeHolder second(StoredTransaction(
        2, 3, 6, Actions(SetCurrentAction(id), SetTextAction(Model.name, "второй"))));
    TCellTreeHolder third(StoredTransaction(
        3, 5, 6, Actions(SetCurrentAction(id), SetTextAction(Model.name, "третий"))));
    store.CommitTransaction(2, second.get(), true);
    store.CommitTransaction(3, third.get(), true);
  }
  {
    bool opened = false;
    auto engine = Open(opened);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(engine->ObjectService().HasReexecLog());
    EXPECT_TEXT_EQ("третий", ReadText(*engine, id, Model.name));
    EXPECT_EQ(6u, engine->LastTransactionID());
    // The engine goes on numbering after the re-executed transactions.
    engine->BeginWrite(0, false, 0);
    CurrentSessionContext()->ExecuteAction(*SetCurrentAction(id));
    CurrentSessionContext()->ExecuteAction(*SetTextAction(Model.name, "четвёртый"));
    engine->EndWrite(true);
    EXPECT_EQ(8u, engine->LastTransactionID());
    Close(std::move(engine));
  }
  {
    bool opened = false;
    auto engine = Open(opened);
    ASSERT_TRUE(opened);
    EXPECT_TEXT_EQ("четвёртый", ReadText(*engine, id, Model.name));
    EXPECT_EQ(8u, engine->LastTransactionID());
    Close(std::move(engine));
  }
}

// A data folder makes check points as its work goes on: a start after enough transactions makes
// a new one, so that the next start re-executes only the journal since.
TEST_F(ReexecutionOnDiskTest, AStartAfterManyTransactionsMakesACheckPoint) {
  {
    bool opened = false;
    auto engine = Open(opened);
    ASSERT_TRUE(opened);
    const TObjId id = CreateClient(*engine, Model.client->IDT, Model.name, "0");
    for (int i = 1; engine->LastTransactionID() < 250; ++i) {
      engine->BeginWrite(0, false, 0);
      CurrentSessionContext()->ExecuteAction(*SetCurrentAction(id));
      CurrentSessionContext()->ExecuteAction(*SetTextAction(Model.name, std::to_string(i)));
      engine->EndWrite(true);
    }
    Close(std::move(engine));
  }
  for (int start = 0; start < 2; ++start) {
    bool opened = false;
    auto engine = Open(opened);
    ASSERT_TRUE(opened);
    Close(std::move(engine));
  }
  const std::vector<std::string> points = ListCheckPointFolders((Folder / "RollBack").string());
  ASSERT_FALSE(points.empty());
  EXPECT_GT(CheckPointNumberOf(points.back()), 1u) << "no check point after the first";
}

}  // namespace
}  // namespace kr::test
