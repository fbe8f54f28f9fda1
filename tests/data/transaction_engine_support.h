// Test support for the transaction engine and the re-execution run: a small object model, pass-
// through functionals, an enterprise service that keeps the transactions it journals (the memory
// store keeps none) and can serve them back as a re-execution log, transactions built by hand,
// and an engine over either that service or the standard store in a folder.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/actions/object_actions.h"
#include "data/transactions/transaction_engine.h"
#include "data/transactions/transactions.h"
#include "data/actions/value_actions.h"
#include "data/values/value_tree.h"
#include "foundation/base/commit_outcome.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/sys_log_lines.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/file.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise_test_support.h"
#include "support/build_paths.h"
#include "transaction_model_support.h"

namespace kr::test {

// The enterprise service that keeps a packed copy of every journalled transaction, and serves
// a prepared list of stored transactions as its re-execution log.
class TJournalService : public TEnterpriseObjectService {
 public:
  using TEnterpriseObjectService::TEnterpriseObjectService;

  std::int32_t PutTransaction(std::int32_t number, PCellTree record, bool noFlush) override {
    if (PutsBeforeFailure == 0) throw plat::EInOutError("Cannot write file \"журнал\"", ENOSPC);
    if (PutsBeforeFailure > 0) --PutsBeforeFailure;
    const std::int32_t result = TEnterpriseObjectService::PutTransaction(number, record, noFlush);
    {
      std::lock_guard lock(Mutex);
      Journal.emplace_back(number, TCellTreeHolder(PackCellTree(record)));
    }
    if (PutMayBeStored) RaiseMayBeStored("сбой после записи журнала");
    return result;
  }
  TObjAccess2Ptr ObjGet(TState2* state, TObjId id) override {
    if (id == FailObjGet && Cursor == FailObjGetAtEntry)
      throw EKRService("сбой чтения объекта", 5, 0, 0);
    return TEnterpriseObjectService::ObjGet(state, id);
  }
  // A name of its own, so that the late files of one test are not another's.
  std::string JournalName() override { return "журнал " + InstanceGuid; }
  void UseLastCheckPoint() override {
    if (!KeepsJournal) return TEnterpriseObjectService::UseLastCheckPoint();
    std::lock_guard lock(Mutex);
    SetHeldVersion(Journal.empty() ? nullptr : PackCellTree(Journal.back().second.get()));
  }

  // The re-execution log: entries with the number the service gives them.
  bool HasReexecLog() override { return !Log.empty() && !LogPutAside; }
  std::int32_t GetReexecFirst() override { return Log.empty() ? 0 : Log.front().first; }
  std::int32_t GetReexecLast() override { return LogLast; }
  bool RefreshVersionForRead() override {
    if (!HasReexecLog()) return TEnterpriseObjectService::RefreshVersionForRead();
    if (Cursor + 1 >= static_cast<int>(Log.size())) return false;
    ++Cursor;
    return true;
  }
  PConstCellTree GetHotVersion() override { return Log.at(Cursor).second.get(); }
  std::int32_t GetHotVersionNo() override { return Log.at(Cursor).first; }
  void ShutdownStep() override {
    if (!Log.empty()) LogPutAside = true;
  }
  // The memory store would lose everything: the restart of a re-execution run keeps the data.
  void Shutdown(bool flag) override {
    ++Shutdowns;
    if (!KeepDataOnRestart || !Control) TEnterpriseObjectService::Shutdown(flag);
  }
  void Start() override {
    ++Starts;
    if (!KeepDataOnRestart || !Control) TEnterpriseObjectService::Start();
  }

  std::size_t JournalSize() {
    std::lock_guard lock(Mutex);
    return Journal.size();
  }
  // The journalled transaction of the position (0-based).
  std::unique_ptr<TTransaction> Transaction(std::size_t i) {
    std::lock_guard lock(Mutex);
    return TTransaction::CreateFromData(PackCellTree(Journal.at(i).second.get()), true);
  }

  std::mutex Mutex;
  std::vector<std::pair<std::int32_t, TCellTreeHolder>> Journal;
  bool KeepsJournal = true;
  bool KeepDataOnRestart = true;
  std::vector<std::pair<std::int32_t, TCellTreeHolder>> Log;
  std::int32_t LogLast = 0;
  int Cursor = -1;
  bool LogPutAside = false;
  int Shutdowns = 0;
  int Starts = 0;
  // Faults a test arms: the put after this many more fails with a full disk (-1: none); every
  // put raises the may-be-stored error once its record is kept; a read of the object fails
  // with a service error while the re-execution is at the log entry (0-based).
  int PutsBeforeFailure = -1;
  bool PutMayBeStored = false;
  TObjId FailObjGet = 0;
  int FailObjGetAtEntry = -1;
};

// The system log opened on a file of a folder of its own while the object lives, so that a test
// reads back what a channel wrote.
class TLogCapture {
 public:
  TLogCapture() {
    static std::atomic<int> counter{0};
    Folder_ = std::filesystem::temp_directory_path() /
              ("kr_txlog_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(Folder_);
    LoadLogLibrary(kLogLibrary);
    InitSystemLog(3, (Folder_ / "test.log").string(), "");
  }
  ~TLogCapture() {
    ShutdownSystemLog();
    UnloadLogLibrary();
    std::error_code ignored;
    std::filesystem::remove_all(Folder_, ignored);
  }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  // The texts the channel wrote so far, as 1251.
  std::vector<std::string> Lines(std::string_view channel) const {
    std::vector<std::string> texts;
    for (const TLogLine& line : ReadLogLines(Folder_ / "test.log"))
      if (line.Channel == channel) texts.push_back(plat::Utf8ToAnsi(line.Text));
    return texts;
  }
  bool Has(std::string_view channel, std::string_view text) const {
    for (const std::string& line : Lines(channel))
      if (line == text) return true;
    return false;
  }

 private:
  std::filesystem::path Folder_;
};

// A stored transaction made by hand: the header and the executed actions; the caller frees the
// tree.
inline PCellTree StoredTransaction(std::uint32_t version, std::uint32_t id, std::uint32_t user,
                                   std::vector<std::unique_ptr<TCustomTransactionAction>> actions) {
  std::unique_ptr<TTransaction> transaction = TTransaction::CreateNew(id, 45000.5);
  transaction->SetUser(user);
  for (auto& action : actions) transaction->AddExecuted(*action, 0);
  std::unique_ptr<HDSPPtr> point = transaction->TakeTree();
  PCellTree tree = PackCellTree(point->GetTree());
  SetObjHeaderWord(tree, 0, version);
  return tree;
}
template <class... TActions>
std::vector<std::unique_ptr<TCustomTransactionAction>> Actions(TActions... actions) {
  std::vector<std::unique_ptr<TCustomTransactionAction>> list;
  (list.push_back(std::move(actions)), ...);
  return list;
}

// The engine's fixture parts: the functionals installed, the action registry filled.
class TxEngineBase : public ::testing::Test {
 protected:
  TxEngineBase() {
    RegisterTransactionActions();
    TDataServices data;
    data.Functionals = &Functionals;
    Installed = std::make_unique<plat::TScopedEngineServices>(plat::EngineServices().With(data));
  }
  ~TxEngineBase() override {
    SetCurrentSessionContext(nullptr);
    Installed.reset();
  }

  // An engine over the service, with the model's declaration, its service opened.
  std::unique_ptr<TTransactionEngine> MakeEngine(std::unique_ptr<TCustomObjService> service,
                                                 bool autoClear = false, std::uint8_t mode = 0) {
    auto engine = std::make_unique<TTransactionEngine>(
        std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>()),
        std::make_unique<TTransactionEngineParams>(autoClear), mode, nullptr, std::move(service));
    engine->DataEngine().SetDeclaration(&Model.Decl());
    return engine;
  }

  // Writes through blocks of the engine.
  static TObjId CreateClient(TTransactionEngine& engine, std::int32_t idt, std::int32_t nameIda,
                             std::string_view name) {
    engine.BeginWrite(0, false, 0);
    TObjId id = 0;
    try {
      auto create = CreateAction(idt);
      CurrentSessionContext()->ExecuteAction(*create);
      id = create->ObjID;
      CurrentSessionContext()->ExecuteAction(*SetTextAction(nameIda, name));
    } catch (...) {
      engine.EndWrite(false);
      throw;
    }
    engine.EndWrite(true);
    return id;
  }
  static std::string ReadText(TTransactionEngine& engine, TObjId id, std::int32_t ida) {
    engine.BeginRead(0, 0);
    std::string text;
    try {
      std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
      text = TCustomVal::GetText(object->ReadAttr(ida, 0).get());
    } catch (...) {
      engine.EndRead();
      throw;
    }
    engine.EndRead();
    return text;
  }

  TTxModel Model;
  TPassFunctionals Functionals;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
};

}  // namespace kr::test
