// Runs commits through the personal service while one file call fails, at every call index of
// each kind in turn (each fault mode), under three policies of the application: retry the failed
// commit, retry its journal record, or go on with the next one; with and without a reader that
// keeps the applied states pending. After each run the service is opened without faults and
// checked: it opens (at most after its re-execution), its journal is numbered without gaps,
// every acknowledged transaction is there unchanged, the objects are as the journal says, and it
// takes new commits. CI runs a sample (a few call indices of each kind, one policy each);
// KR_FAULT_SWEEP=all runs every call index under every policy.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/file.h"
#include "platform/file_faults.h"
#include "storage/personal/personal_service.h"
#include "support/temp_folder.h"

namespace kr {
namespace {

using plat::TFileCallKind;
using plat::TFileFault;
using plat::TFileFaultMode;
using plat::TFileFaultScope;

constexpr int kSweepObjects = 3;
constexpr int kCommits = 10;  // the run of commits under the fault
constexpr int kAttemptsPerCommit = 3;

// What the application does when a commit raises: commit it again, journal its record again, or
// go on with the next one.
enum class TSweepPolicy { kRetry, kRetryRecord, kGoOn };

const char* PolicyName(TSweepPolicy policy) {
  return policy == TSweepPolicy::kRetry         ? "retry"
         : policy == TSweepPolicy::kRetryRecord ? "retry record"
                                                : "go on";
}

TCellTreeHolder Tree(std::uint32_t head, std::uint32_t word4, const std::string& text) {
  PCellTree tree = NewObjHeaderCell();
  SetObjHeaderWord(tree, 0, head);
  SetObjHeaderWord(tree, 4, word4);
  SetCellAtPath(tree, nullptr, StringToCell(text));
  PackCellTreeInPlace(tree);
  return TCellTreeHolder(tree);
}

// One transaction as the transaction engine makes it: its number is the version the write
// state produces; object k := text in the data, then the transaction in the journal. The text
// names the attempt too, so that a transaction acknowledged with other content shows. With
// `reader` a read state stays open until the transaction is journalled, so that the applied
// state waits as a pending state and reaches the data store only when the reader ends; with
// `recordRetries` a journal record that raises is tried again that many times.
std::int32_t CommitOne(TPersonalObjectService& service, TObjId fixedObject,
                       const std::string& fixedText, std::string* text = nullptr,
                       bool reader = false, int recordRetries = 0) {
  static int attempts = 0;
  ++attempts;
  std::unique_ptr<TReadState2> held;
  if (reader) held = service.CreateReadState();
  auto state = service.CreateWriteState();
  const std::int32_t number = state->GetDBVersion();
  const TObjId k =
      fixedObject ? fixedObject : static_cast<TObjId>((number - 1) % kSweepObjects + 1);
  const std::string value =
      fixedText.empty() ? "t" + std::to_string(number) + "." + std::to_string(attempts)
                        : fixedText;
  state->ObjPut(k, Tree(k, 0, value).get());
  ApplyAndFreeState(std::move(state));
  for (int retry = 0;; ++retry) {
    try {
      service.PutTransactionCopy(number, Tree(0, k, value).get(), false);
      break;
    } catch (const std::exception&) {
      if (retry >= recordRetries) throw;
    }
  }
  if (text) *text = value;
  return number;
}

// Executes the transactions of the re-execution log again and restarts, as the transaction
// engine does.
void Reexecute(TPersonalObjectService& service) {
  for (int round = 0; service.HasReexecLog(); ++round) {
    if (round > 3) RaiseError("re-execution does not end");
    service.UseLastCheckPoint();
    while (service.RefreshVersionForRead()) {
      PConstCellTree tx = service.GetHotVersion();
      const std::int32_t number = service.GetHotVersionNo();
      auto state = service.CreateWriteState();
      if (state->GetDBVersion() != number) {
        RaiseError("re-executed transaction " + std::to_string(number) + " meets data version " +
                   std::to_string(state->GetDBVersion() - 1));
      }
      state.reset();
      CommitOne(service, ObjHeaderWord(tx, 4), CellToString(GetCellAtPath(tx, nullptr)));
    }
    service.ShutdownStep();
    service.Shutdown(true);
    service.Start();
  }
}

struct TRun {
  TFileFault Fault;  // Index 0: counting only
  TSweepPolicy Policy = TSweepPolicy::kRetry;
  bool Reader = false;  // every commit waits as a pending state for a reader
};

class PersonalFaultSweepTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    test::TempFolderTest::SetUp();
    SyncWas = plat::DiskSyncEnabled();
    plat::SetDiskSyncEnabled(false);  // the fault layer counts and fails syncs all the same
  }
  void TearDown() override {
    plat::SetDiskSyncEnabled(SyncWas);
    test::TempFolderTest::TearDown();
  }

  // With backups, the starts make their dated copies too.
  std::unique_ptr<TPersonalObjectService> Make(const std::string& base, bool backups = false) {
    auto params = CreateObjServParams();
    params->ArchiveDeep = backups ? 1 : 0;
    auto service = std::make_unique<TPersonalObjectService>(std::move(params));
    service->BaseFolderPath = base;
    return service;
  }

  // One run in a fresh folder; answers what went wrong (empty when nothing). Counts the calls
  // of each kind into `calls` when given.
  std::string Run(const TRun& run, std::int64_t* calls = nullptr) {
    const std::string base = Path("run" + std::to_string(++RunNumber));
    std::filesystem::create_directories(SystemPath("run" + std::to_string(RunNumber)));
    std::map<std::int32_t, std::string> acked;  // number -> text
    std::string trouble;
    try {
      auto service = Make(base, true);
      {
        TFileFault fault = run.Fault;
        fault.PathPrefix = base;
        TFileFaultScope scope(fault);
        Commits(*service, run, acked);
        try {
          service->Shutdown(true);
        } catch (const std::exception&) {
        }
        service.reset();
        if (calls) {
          for (int kind = 0; kind < plat::kFileCallKinds; ++kind) {
            calls[kind] = scope.Calls(static_cast<TFileCallKind>(kind));
          }
        }
        scope.Disarm();
      }
      trouble = Verify(base, acked);
    } catch (const std::exception& e) {
      trouble = std::string("the run raised: ") + e.what();
    }
    std::error_code ignored;
    std::filesystem::remove_all(SystemPath("run" + std::to_string(RunNumber)), ignored);
    return trouble;
  }

  // The run under the fault: the start, commits, a restart half way, more commits. A commit
  // that raises is retried or left (the policy); after two failures in a row the application
  // restarts the service, and a failed start is tried again at the next commit.
  void Commits(TPersonalObjectService& service, const TRun& run,
               std::map<std::int32_t, std::string>& acked) {
    bool running = false;
    int failuresInRow = 0;
    int failedStarts = 0;
    for (int job = 0; job < kCommits; ++job) {
      if (job == kCommits / 2 && running) {
        try {
          service.Shutdown(true);
        } catch (const std::exception&) {
        }
        running = false;
      }
      for (int attempt = 0; attempt < kAttemptsPerCommit; ++attempt) {
        if (!running) {
          if (failedStarts >= 2) return;
          try {
            service.Start();
            Reexecute(service);
            running = true;
          } catch (const std::exception&) {
            ++failedStarts;
            try {
              service.Shutdown(true);
            } catch (const std::exception&) {
            }
            continue;
          }
        }
        try {
          std::string text;
          const std::int32_t n = CommitOne(service, 0, {}, &text, run.Reader,
                                           run.Policy == TSweepPolicy::kRetryRecord ? 2 : 0);
          if (acked.count(n) && acked[n] != text) {
            // Reported separately by Verify; keep the first acknowledgement.
            Reacked.push_back(n);
          } else {
            acked[n] = text;
          }
          failuresInRow = 0;
          break;
        } catch (const std::exception&) {
          if (++failuresInRow >= 2) {
            try {
              service.Shutdown(true);
            } catch (const std::exception&) {
            }
            running = false;
            failuresInRow = 0;
          }
          if (run.Policy == TSweepPolicy::kGoOn) break;
        }
      }
    }
  }

  std::string Verify(const std::string& base, const std::map<std::int32_t, std::string>& acked) {
    if (!Reacked.empty()) {
      return "transaction " + std::to_string(Reacked.front()) + " acknowledged twice";
    }
    auto service = Make(base);
    try {
      service->Start();
      Reexecute(*service);
    } catch (const std::exception& e) {
      return std::string("the service does not open: ") + e.what();
    }
    // The journal: numbered 1, 2, ... without gaps.
    std::map<std::int32_t, std::string> journal;
    std::map<TObjId, std::string> objects;
    TUnitaryTransactStore& store = *service->Engine->Journal;
    std::uint32_t number = 0;
    std::int32_t expected = 1;
    try {
      while (store.Next(number)) {
        if (static_cast<std::int32_t>(number) != expected) {
          return "journal record " + std::to_string(number) + " where " +
                 std::to_string(expected) + " belongs";
        }
        ++expected;
        const std::string text = CellToString(GetCellAtPath(store.Current.get(), nullptr));
        journal[static_cast<std::int32_t>(number)] = text;
        objects[ObjHeaderWord(store.Current.get(), 4)] = text;
      }
    } catch (const std::exception& e) {
      return std::string("the journal does not read: ") + e.what();
    }
    const std::int32_t last = service->GetLastTransactNo();
    if (last != expected - 1) {
      return "the journal's last number " + std::to_string(last) + " after " +
             std::to_string(expected - 1) + " records";
    }
    for (const auto& [n, text] : acked) {
      auto it = journal.find(n);
      if (it == journal.end()) return "acknowledged transaction " + std::to_string(n) + " lost";
      if (it->second != text) {
        return "acknowledged transaction " + std::to_string(n) + " changed: " + it->second +
               " instead of " + text;
      }
    }
    // The data: every object as the last transaction that set it.
    try {
      auto state = service->CreateReadState();
      if (state->GetDBVersion() != last) {
        return "data version " + std::to_string(state->GetDBVersion()) + " with journal " +
               std::to_string(last);
      }
      for (TObjId k = 1; k <= kSweepObjects; ++k) {
        auto it = objects.find(k);
        if (it == objects.end()) continue;
        TObjAccess2Ptr access = service->ObjGet(state.get(), k);
        const std::string text = CellToString(GetCellAtPath(access->GetObj(), nullptr));
        if (text != it->second) {
          return "object " + std::to_string(k) + " holds " + text + " instead of " + it->second;
        }
      }
    } catch (const std::exception& e) {
      return std::string("the data does not read: ") + e.what();
    }
    // It takes new commits, and keeps them.
    try {
      std::string text;
      const std::int32_t n = CommitOne(*service, 0, {}, &text);
      if (n != last + 1) return "a new commit numbered " + std::to_string(n);
      service->Shutdown(true);
      service->Start();
      if (service->GetLastTransactNo() != n) return "the new commit is not kept";
      service->Shutdown(true);
    } catch (const std::exception& e) {
      return std::string("no new commit: ") + e.what();
    }
    return {};
  }

  bool SyncWas = true;
  int RunNumber = 0;
  std::vector<std::int32_t> Reacked;
};

// Which fault modes apply to a kind, with the error each one raises.
std::vector<std::pair<TFileFaultMode, int>> ModesOf(TFileCallKind kind) {
  std::vector<std::pair<TFileFaultMode, int>> modes = {{TFileFaultMode::kOnce, EIO},
                                                       {TFileFaultMode::kFull, ENOSPC}};
  if (kind == TFileCallKind::kWrite) modes.push_back({TFileFaultMode::kShort, ENOSPC});
  if (kind == TFileCallKind::kSync) modes.push_back({TFileFaultMode::kDropPages, EIO});
  return modes;
}

TEST_F(PersonalFaultSweepTest, NoFalseSuccessNoLossAndTheServiceOpens) {
  const char* sweep = std::getenv("KR_FAULT_SWEEP");
  const bool all = sweep && std::string(sweep) == "all";
  int runs = 0;
  int rotation = 0;
  std::vector<std::string> failures;
  for (bool reader : {false, true}) {
    std::int64_t calls[plat::kFileCallKinds] = {};
    ASSERT_EQ(Run(TRun{{}, TSweepPolicy::kRetry, reader}, calls), "");
    std::printf("[ counting ] %s:", reader ? "with a reader" : "alone");
    for (int kind = 0; kind < plat::kFileCallKinds; ++kind) {
      std::printf(" %s %lld", plat::FileCallKindName(static_cast<TFileCallKind>(kind)),
                  static_cast<long long>(calls[kind]));
    }
    std::printf("\n");
    ASSERT_GT(calls[static_cast<int>(TFileCallKind::kWrite)], 0);
    ASSERT_GT(calls[static_cast<int>(TFileCallKind::kSync)], 0);
    for (int k = 0; k < plat::kFileCallKinds; ++k) {
      const auto kind = static_cast<TFileCallKind>(k);
      const std::int64_t count = calls[k];
      // The sample: the first and the last call of the kind and a few spread between.
      const std::int64_t stride = all ? 1 : std::max<std::int64_t>(1, count / 4);
      for (std::int64_t index = 1; index <= count; index += stride) {
        const std::int64_t at = (!all && index + stride > count) ? count : index;
        for (const auto& [mode, error] : ModesOf(kind)) {
          for (TSweepPolicy policy :
               {TSweepPolicy::kRetry, TSweepPolicy::kRetryRecord, TSweepPolicy::kGoOn}) {
            // The sample takes one of the policies in turn.
            if (!all && (rotation++ % 3) != 0) continue;
            Reacked.clear();
            const std::string trouble = Run(TRun{{kind, at, error, mode, {}}, policy, reader});
            ++runs;
            if (!trouble.empty()) {
              failures.push_back(std::string(plat::FileCallKindName(kind)) + " #" +
                                 std::to_string(at) + " " + plat::FileFaultModeName(mode) +
                                 ", " + PolicyName(policy) + (reader ? ", reader" : "") + ": " +
                                 trouble);
            }
          }
        }
        if (at == count) break;
      }
    }
  }
  std::printf("[ sweep    ] %d runs, %zu failed\n", runs, failures.size());
  // The whole sweep lists every failed run; the failures themselves stop at 40.
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (i < 40) {
      ADD_FAILURE() << failures[i];
    } else if (all) {
      std::printf("%s\n", failures[i].c_str());
    }
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs << " runs failed";
}

}  // namespace
}  // namespace kr
