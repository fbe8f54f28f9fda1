// The standard store on a full, failing or flaky disk: every file call of a run of commits (with
// a start, a restart that makes a check point, journal bank rollovers, object rewrites in place
// and a shutdown that archives) fails in turn, and the application retries the failed commit or
// goes on with the next. Then the store is opened without faults and must open (at most after
// its recovery), hold every acknowledged transaction as it was acknowledged, hold exactly the
// objects its journal makes, and take new commits.
//
// CI runs a sample of the call indices; KR_FAULT_SWEEP=all runs them all (fault_sweep_support.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fault_sweep_support.h"
#include "foundation/cells/cell.h"
#include "foundation/jobs/sys_log.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/file_faults.h"
#include "storage/store/standard_store.h"
#include "store_test_support.h"
#include "support/build_paths.h"

namespace kr {
namespace {

using faulttest::TPolicy;
using faulttest::TSweepCase;
using faulttest::Message;
using faulttest::TransactionText;
using storetest::CrashObjectsOf;
using storetest::CrashObjectText;
using storetest::MakeStoredTree;
using storetest::StoredText;
using storetest::TTempFolder;

TKRSParams FaultStoreParams(const std::string& folder) {
  TKRSParams params;
  params.WorkPath = folder + "/WorkArea";
  params.RollbackPath = folder + "/RollBack";
  params.ClasterSize = 64;
  params.ClastersByBank = 24;  // 512 data bytes: journal banks roll over every few commits
  params.RollBackPointFrequency = 3;
  params.PointsLimit = 0;  // every journal is kept, so every transaction can be looked up
  return params;
}

// The application: commits transactions, writes the objects each one makes, and handles a
// failure by its policy. Every commit that returned is remembered as acknowledged.
class TStoreApp {
 public:
  TStoreApp(std::string folder, TPolicy policy) : Folder_(std::move(folder)), Policy_(policy) {}

  std::map<std::uint32_t, std::string> Acked;

  // Opens the store (up to three tries on a failing disk) and re-executes what it asks for.
  bool Open() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Store_.reset();
      try {
        Store_ = std::make_unique<TStandartKRStore>(FaultStoreParams(Folder_));
        Store_->InitStore(false);
        Store_->StartStore();
        if (Store_->State() == TCustomKRStore::kReexecuting) {
          while (Store_->ReexecStep()) {
            const std::uint32_t n = Store_->HotPointTransactionNo();
            Apply(n);
            Store_->SetDBVersionByStart(n);
          }
        }
        return true;
      } catch (const std::exception&) {
      }
    }
    Store_.reset();
    return false;
  }

  // Shuts the store down and closes it; errors end it all the same (the object goes).
  void Close() {
    if (!Store_) return;
    try {
      Store_->ShutdownStore();
      Store_->CloseStore();
    } catch (const std::exception&) {
    }
    Store_.reset();
  }

  // The work: 8 transactions, a clean restart in the middle (which makes a check point), the
  // shutdown at the end.
  void Run() {
    if (!Open()) return;
    int done = 0;
    int salt = 0;
    std::uint32_t n = NextNumber();
    for (int step = 0; step < 40 && done < 8; ++step) {
      if (done == 4) {
        Close();
        if (!Open()) return;
        n = NextNumber();
        ++done;
        continue;
      }
      const std::string text = TransactionText(n, salt);
      if (Commit(n, text) && ApplyAndSet(n)) {
        ++done;
        ++n;
        continue;
      }
      if (Policy_ == TPolicy::kRetry) {
        // Once more on the same store, then on a store opened again.
        if (!Acked.count(n) && Commit(n, text) && ApplyAndSet(n)) {
          ++done;
          ++n;
          continue;
        }
        Close();
        if (!Open()) return;
        if (!Acked.count(n) && n > Store_->DBVersion() && Commit(n, text)) ApplyAndSet(n);
        n = NextNumber();
      } else {
        // The next transaction on the same store; once that fails too, on a store opened again.
        ++salt;
        ++n;
        if (Commit(n, TransactionText(n, salt)) && ApplyAndSet(n)) {
          ++done;
          ++n;
          continue;
        }
        Close();
        if (!Open()) return;
        ++salt;
        n = NextNumber();
      }
    }
    Close();
  }

 private:
  std::uint32_t NextNumber() {
    return std::max(Store_->LastTransactionNo(), Store_->DBVersion()) + 1;
  }

  bool Commit(std::uint32_t n, const std::string& text) {
    try {
      TCellHolder tree(MakeStoredTree(0, text, 20));
      Store_->CommitTransaction(n, tree.get(), true);
    } catch (const std::exception&) {
      return false;
    }
    Acked[n] = text;
    return true;
  }

  void Apply(std::uint32_t n) {
    for (std::uint32_t id : CrashObjectsOf(n)) {
      TCellHolder tree(MakeStoredTree(id, CrashObjectText(id, n)));
      Store_->ObjWrite(id, tree.get());
    }
    if (n % 11 == 0) Store_->ObjDelete(CrashObjectsOf(n)[0]);
  }

  bool ApplyAndSet(std::uint32_t n) {
    try {
      Apply(n);
      Store_->SetDBVersionByStart(n);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  std::string Folder_;
  TPolicy Policy_;
  std::unique_ptr<TStandartKRStore> Store_;
};

// Opens the store without faults and checks it against what the application was told; the
// problems found, empty when none.
std::vector<std::string> Verify(const std::string& folder,
                                const std::map<std::uint32_t, std::string>& acked) {
  std::vector<std::string> problems;
  TStandartKRStore store(FaultStoreParams(folder));
  try {
    store.InitStore(false);
    store.StartStore();
  } catch (const std::exception& e) {
    TKRSSafePoint* hot = store.HotPoint();
    problems.push_back("the store does not open: " + Message(e) +
                       (hot ? "; hot point: " + plat::AnsiToUtf8(hot->Status()) : ""));
    return problems;
  }
  try {
    // What the journal holds, in order, makes the objects.
    std::map<TObjId, std::string> objects;
    auto apply = [&](std::uint32_t n, bool write) {
      for (std::uint32_t id : CrashObjectsOf(n)) {
        objects[id] = CrashObjectText(id, n);
        if (write) {
          TCellHolder tree(MakeStoredTree(id, CrashObjectText(id, n)));
          store.ObjWrite(id, tree.get());
        }
      }
      if (n % 11 == 0) {
        objects.erase(CrashObjectsOf(n)[0]);
        if (write) store.ObjDelete(CrashObjectsOf(n)[0]);
      }
    };
    if (store.State() == TCustomKRStore::kReexecuting) {
      while (store.ReexecStep()) {
        const std::uint32_t n = store.HotPointTransactionNo();
        apply(n, true);
        store.SetDBVersionByStart(n);
      }
      objects.clear();
    }
    const std::uint32_t last = store.LastTransactionNo();
    for (const auto& [n, text] : acked) {
      TCellHolder tree(store.LookupTransaction(n));
      if (!tree)
        problems.push_back("acknowledged transaction " + std::to_string(n) + " is missing");
      else if (StoredText(tree.get()) != text)
        problems.push_back("acknowledged transaction " + std::to_string(n) + " reads \"" +
                           plat::AnsiToUtf8(StoredText(tree.get())) + "\"");
    }
    for (std::uint32_t n = 1; n <= std::min(last, store.DBVersionByStart()); ++n) {
      TCellHolder tree(store.LookupTransaction(n));
      if (tree) apply(n, false);
    }
    std::set<TObjId> ids;
    for (std::uint32_t n = 0; n < 30; ++n)
      for (std::uint32_t id : CrashObjectsOf(n)) ids.insert(id);
    for (TObjId id : ids) {
      const auto expected = objects.find(id);
      if (!store.ObjExists(id)) {
        if (expected != objects.end())
          problems.push_back("object " + std::to_string(id) + " is missing");
        continue;
      }
      TCellHolder tree(store.ObjRead(id));
      const std::string text = tree ? StoredText(tree.get()) : "<нет>";
      if (expected == objects.end())
        problems.push_back("object " + std::to_string(id) + " should be deleted");
      else if (text != expected->second)
        problems.push_back("object " + std::to_string(id) + " reads \"" + plat::AnsiToUtf8(text) +
                           "\", the journal makes \"" + plat::AnsiToUtf8(expected->second) + "\"");
    }
    // It takes new commits, which are there when it is opened again.
    const std::uint32_t next = std::max(last, store.DBVersion()) + 1;
    TCellHolder tree(MakeStoredTree(0, "after the faults", 20));
    store.CommitTransaction(next, tree.get(), true);
    apply(next, true);
    store.SetDBVersionByStart(next);
    store.ShutdownStore();
    store.CloseStore();
    TStandartKRStore again(FaultStoreParams(folder));
    again.InitStore(false);
    again.StartStore();
    TCellHolder found(again.LookupTransaction(next));
    if (!found) problems.push_back("the commit after the faults is missing after a reopen");
    again.ShutdownStore();
    again.CloseStore();
  } catch (const std::exception& e) {
    problems.push_back("the reopened store fails: " + Message(e));
  }
  return problems;
}

class StoreFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Syncs are counted and failed by the fault layer; the disk is not asked, which keeps the
    // thousands of runs fast.
    plat::SetDiskSyncEnabled(false);
    // A store with a few transactions behind it, copied for every run.
    TStoreApp app(Template.Path, TPolicy::kRetry);
    ASSERT_TRUE(app.Open());
    app.Close();
    TStoreApp work(Template.Path, TPolicy::kRetry);
    work.Run();
    ASSERT_EQ(7u, work.Acked.size());
    ASSERT_TRUE(Verify(Template.Path, work.Acked).empty());
    // The verification committed one more transaction.
    TStandartKRStore store(FaultStoreParams(Template.Path));
    store.InitStore(false);
    store.StartStore();
    for (std::uint32_t n = 1; n <= store.LastTransactionNo(); ++n) {
      TCellHolder tree(store.LookupTransaction(n));
      if (tree) TemplateAcked[n] = StoredText(tree.get());
    }
    store.ShutdownStore();
    store.CloseStore();
  }
  void TearDown() override { plat::SetDiskSyncEnabled(true); }

  // Runs the work on a copy of the template, with the fault when given; the problems found.
  std::vector<std::string> RunCase(const TSweepCase* sweep, int64_t (*calls)[plat::kFileCallKinds]) {
    TTempFolder folder;
    std::filesystem::copy(Template.Path, folder.Path, std::filesystem::copy_options::recursive);
    std::map<std::uint32_t, std::string> acked = TemplateAcked;
    TStoreApp app(folder.Path, sweep ? sweep->Policy : TPolicy::kRetry);
    {
      plat::TFileFaultScope scope(sweep ? sweep->Fault : plat::TFileFault{});
      app.Run();
      FailedPath = scope.FirstFailedPath();
      if (calls)
        for (int k = 0; k < plat::kFileCallKinds; ++k)
          (*calls)[k] = scope.Calls(static_cast<plat::TFileCallKind>(k));
    }
    app.Close();
    for (const auto& [n, text] : app.Acked) acked[n] = text;
    return Verify(folder.Path, acked);
  }

  TTempFolder Template;
  std::map<std::uint32_t, std::string> TemplateAcked;
  std::string FailedPath;
};

TEST_F(StoreFaultTest, EveryFailedCallLeavesAStoreThatOpensWithItsAcknowledgedWork) {
  int64_t calls[plat::kFileCallKinds] = {};
  ASSERT_TRUE(RunCase(nullptr, &calls).empty());
  ASSERT_GT(calls[static_cast<int>(plat::TFileCallKind::kWrite)], 50);
  const std::vector<TSweepCase> cases =
      faulttest::ChooseCases(faulttest::SweepCases(calls), 12);
  // KR_FAULT_LOG=<file> writes the store's log there.
  if (const char* log = std::getenv("KR_FAULT_LOG")) {
    LoadLogLibrary(test::kLogLibrary);
    InitSystemLog(3, log, "");
  }
  faulttest::SweepAndReport("store fault sweep", cases, calls, FailedPath,
                            [this](const TSweepCase& c) { return RunCase(&c, nullptr); });
}

}  // namespace
}  // namespace kr
