// The enterprise object service over the standard store on a full, failing or flaky disk: every
// file call of a run of commits (write states applied, their objects written by the write
// manager's thread, their transactions journalled) fails in turn, and the application retries the
// failed commit or goes on with the next. Then the store is opened without faults: it must open
// (at most after its recovery), hold every acknowledged transaction, hold exactly the objects its
// journal makes once re-executed, and take new commits.
//
// The write manager writes on its own thread; the run waits for it after every commit, so that
// the call indices stay (nearly) the same from run to run. CI runs a sample of the indices;
// KR_FAULT_SWEEP=all runs them all (fault_sweep_support.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "enterprise_test_support.h"
#include "fault_sweep_support.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "storage/store/standard_store.h"
#include "store_test_support.h"

namespace kr::test {
namespace {

using faulttest::TPolicy;
using faulttest::TSweepCase;
using faulttest::Message;
using faulttest::TransactionText;
using storetest::MakeStoredTree;
using storetest::StoredText;
using storetest::TTempFolder;

TKRSParams StoreParams(const std::string& folder) {
  TKRSParams params;
  params.WorkPath = folder + "/WorkArea";
  params.RollbackPath = folder + "/RollBack";
  params.ClasterSize = 64;
  params.ClastersByBank = 24;
  params.RollBackPointFrequency = 3;
  params.PointsLimit = 0;
  return params;
}

std::unique_ptr<TObjServParams> ServiceParams(const std::string& folder) {
  auto p = SmallObjServParams();
  const TKRSParams store = StoreParams(folder);
  p->WorkPath = store.WorkPath;
  p->RollbackPath = store.RollbackPath;
  p->ClasterSize = store.ClasterSize;
  p->ClastersByBank = store.ClastersByBank;
  p->RollBackPointFrequency = store.RollBackPointFrequency;
  p->PointsLimit = store.PointsLimit;
  p->UseMemoryStore = 0;
  return p;
}

// What transaction n does: writes two objects with n as their payload; every 11th deletes one.
std::vector<TObjId> WrittenBy(std::uint32_t n) {
  if (n % 11 == 0) return {n % 5 + 1};
  return {n % 7 + 1, n % 5 + 1};
}
TObjId DeletedBy(std::uint32_t n) { return n % 11 == 0 ? n % 7 + 1 : 0; }

class TServiceApp {
 public:
  TServiceApp(std::string folder, TPolicy policy) : Folder_(std::move(folder)), Policy_(policy) {}

  std::map<std::uint32_t, std::string> Acked;

  bool Open() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Close();
      try {
        Service_ = std::make_unique<TEnterpriseObjectService>(ServiceParams(Folder_));
        Service_->Start();
        TServiceControl& control = Service_->GetControl();
        if (control.InReexecMode()) {
          while (control.ReexecStep()) {
            const std::uint32_t n = control.HotTransactionNo();
            if (Commit(n, StoredText(control.HotTransaction())) != n)
              throw std::runtime_error("re-execution out of step");
          }
        }
        return true;
      } catch (const std::exception&) {
      }
    }
    Close();
    return false;
  }

  void Close() {
    if (!Service_) return;
    try {
      Service_->Shutdown(false);
    } catch (const std::exception&) {
    }
    Service_.reset();
  }

  // Eight transactions with a restart in the middle (which makes a check point).
  void Run() {
    if (!Open()) return;
    int done = 0;
    int salt = 0;
    for (int step = 0; step < 40 && done < 8; ++step) {
      if (done == 4) {
        Close();
        if (!Open()) return;
        ++done;
        continue;
      }
      try {
        Commit(0, {}, salt);
        ++done;
        continue;
      } catch (const std::exception&) {
      }
      // Retry: the same work again; go on: other work. Both first on the same service, then on
      // one started again.
      if (Policy_ == TPolicy::kGoOn) ++salt;
      try {
        Commit(0, {}, salt);
        ++done;
        continue;
      } catch (const std::exception&) {
      }
      if (!Open()) return;
    }
    Close();
  }

 private:
  // One write state: the objects of its version, applied, then its transaction journalled and
  // the write manager waited for. Answers the version. During re-execution `text` is the
  // journal's; otherwise the text is made from the version and the salt.
  std::uint32_t Commit(std::uint32_t expected, const std::string& text, int salt = 0) {
    std::unique_ptr<TState2> state = Service_->OpenState(false);
    auto* writer = dynamic_cast<TWriteState2*>(state.get());
    const auto n = static_cast<std::uint32_t>(writer->GetDBVersion());
    if (expected != 0 && n != expected) return n;
    for (TObjId id : WrittenBy(n)) {
      TCellTreeHolder record(MakeRecord(id, static_cast<std::int32_t>(n)));
      writer->ObjPut(id, record.get());
    }
    if (const TObjId id = DeletedBy(n); id != 0 && Service_->ObjExists(writer, id))
      writer->ObjDelete(id);
    writer->Apply();
    state.reset();
    const std::string journalled = expected != 0 ? text : TransactionText(n, salt);
    TCellHolder record(MakeStoredTree(0, journalled, 20));
    Service_->PutTransaction(static_cast<std::int32_t>(n), record.get(), false);
    if (expected == 0) Acked[n] = journalled;
    TServiceControl& control = Service_->GetControl();
    auto* manager = dynamic_cast<TWriteManager*>(control.WriteManager.get());
    WaitUntil([&] {
      TReentrantGuard lock(control.StateTable->Mutex);
      return control.StateTable->Queue.Head() == 0 || !manager || !manager->IsAlive();
    });
    return n;
  }

  std::string Folder_;
  TPolicy Policy_;
  std::unique_ptr<TEnterpriseObjectService> Service_;
};

std::vector<std::string> Verify(const std::string& folder,
                                const std::map<std::uint32_t, std::string>& acked) {
  std::vector<std::string> problems;
  TStandartKRStore store(StoreParams(folder));
  try {
    store.InitStore(false);
    store.StartStore();
  } catch (const std::exception& e) {
    problems.push_back("the store does not open: " + Message(e));
    return problems;
  }
  try {
    std::map<TObjId, std::uint32_t> objects;
    auto apply = [&](std::uint32_t n, bool write) {
      for (TObjId id : WrittenBy(n)) {
        objects[id] = n;
        if (write) {
          PCellTree record = MakeRecord(id, static_cast<std::int32_t>(n));
          PackCellTreeInPlace(record);
          TCellTreeHolder holder(record);
          store.ObjWrite(id, record);
        }
      }
      const TObjId id = DeletedBy(n);
      if (id != 0 && (write ? store.ObjExists(id) : objects.count(id) != 0)) {
        objects.erase(id);
        if (write) store.ObjDelete(id);
      }
    };
    if (store.State() == TCustomKRStore::kReexecuting) {
      while (store.ReexecStep()) {
        const std::uint32_t n = store.HotPointTransactionNo();
        apply(n, true);
        store.SetDBVersionByStart(n);
      }
    }
    for (const auto& [n, text] : acked) {
      TCellHolder tree(store.LookupTransaction(n));
      if (!tree)
        problems.push_back("acknowledged transaction " + std::to_string(n) + " is missing");
      else if (StoredText(tree.get()) != text)
        problems.push_back("acknowledged transaction " + std::to_string(n) + " reads \"" +
                           plat::AnsiToUtf8(StoredText(tree.get())) + "\"");
    }
    const std::uint32_t last = store.LastTransactionNo();
    objects.clear();
    for (std::uint32_t n = 1; n <= std::min(last, store.DBVersionByStart()); ++n) {
      TCellHolder tree(store.LookupTransaction(n));
      if (tree) apply(n, false);
    }
    for (TObjId id = 1; id <= 7; ++id) {
      const auto expected = objects.find(id);
      if (!store.ObjExists(id)) {
        if (expected != objects.end())
          problems.push_back("object " + std::to_string(id) + " is missing (transaction " +
                             std::to_string(expected->second) + " wrote it)");
        continue;
      }
      TCellTreeHolder record(store.ObjRead(id));
      const std::int32_t payload = record ? PayloadOf(record.get()) : -1;
      if (expected == objects.end())
        problems.push_back("object " + std::to_string(id) + " should be deleted");
      else if (payload != static_cast<std::int32_t>(expected->second))
        problems.push_back("object " + std::to_string(id) + " holds transaction " +
                           std::to_string(payload) + "'s edition, the journal makes " +
                           std::to_string(expected->second) + "'s");
    }
    const std::uint32_t next = std::max(last, store.DBVersionByStart()) + 1;
    TCellHolder tree(MakeStoredTree(0, "after the faults", 20));
    store.CommitTransaction(next, tree.get(), true);
    apply(next, true);
    store.SetDBVersionByStart(next);
    store.ShutdownStore();
    store.CloseStore();
  } catch (const std::exception& e) {
    problems.push_back("the reopened store fails: " + Message(e));
  }
  return problems;
}

class EnterpriseFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetDiskSyncEnabled(false);
    TServiceApp app(Template.Path, TPolicy::kRetry);
    app.Run();
    ASSERT_EQ(7u, app.Acked.size());
    ASSERT_TRUE(Verify(Template.Path, app.Acked).empty());
    TemplateAcked = app.Acked;
  }
  void TearDown() override { plat::SetDiskSyncEnabled(true); }

  std::vector<std::string> RunCase(const TSweepCase* sweep,
                                   int64_t (*calls)[plat::kFileCallKinds]) {
    TTempFolder folder;
    std::filesystem::copy(Template.Path, folder.Path, std::filesystem::copy_options::recursive);
    std::map<std::uint32_t, std::string> acked = TemplateAcked;
    TServiceApp app(folder.Path, sweep ? sweep->Policy : TPolicy::kRetry);
    {
      plat::TFileFaultScope scope(sweep ? sweep->Fault : plat::TFileFault{});
      app.Run();
      // The service goes before the scope: its thread must not write under a scope that ends.
      app.Close();
      FailedPath = scope.FirstFailedPath();
      if (calls)
        for (int k = 0; k < plat::kFileCallKinds; ++k)
          (*calls)[k] = scope.Calls(static_cast<plat::TFileCallKind>(k));
    }
    for (const auto& [n, text] : app.Acked) acked[n] = text;
    return Verify(folder.Path, acked);
  }

  TTempFolder Template;
  std::map<std::uint32_t, std::string> TemplateAcked;
  std::string FailedPath;
};

TEST_F(EnterpriseFaultTest, EveryFailedCallLeavesAStoreThatOpensWithItsAcknowledgedWork) {
  int64_t calls[plat::kFileCallKinds] = {};
  const std::vector<std::string> clean = RunCase(nullptr, &calls);
  for (const std::string& p : clean) ADD_FAILURE() << "without faults: " << p;
  ASSERT_TRUE(clean.empty());
  const std::vector<TSweepCase> cases =
      faulttest::ChooseCases(faulttest::SweepCases(calls), 10);
  faulttest::SweepAndReport("enterprise fault sweep", cases, calls, FailedPath,
                            [this](const TSweepCase& c) { return RunCase(&c, nullptr); });
}

}  // namespace
}  // namespace kr::test
