// Crash safety of object data: a child process opens the data of a folder through a transaction
// engine and runs write blocks, some with deferred actions, and is killed with SIGKILL at random
// moments. After each kill the data must open again (its stored transactions re-executed)
// without help, and hold every block whose EndWrite returned, deferred actions included.
//
// Some rounds kill the child between the journal write of a block and its apply: the journal
// holds the block, so the next open has it too, and the next start of the data runs the block's
// deferred part from its late file.
//
// The same runs through the data starter: the child starts the data locally over the folder's
// configuration, and each next start (re-execution included) must complete without repair.
//
// KR_CRASH_ROUNDS sets the number of rounds (30 by default); KR_CRASH_SEED repeats a run. A run
// prints its progress (round, time, seed) on the standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/actions/om_actions.h"
#include "data_starter_support.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "storage/store/check_points.h"
#include "support/build_paths.h"
#include "support/crash_child.h"
#include "support/text_print.h"
#include "transaction_engine_support.h"

namespace kr::test {
namespace {

// The acknowledged blocks: object id -> its name (1251). A block the journal holds with a
// deferred part that has not run yet is pending until a child's start has run it.
struct TAcked {
  std::map<TObjId, std::string> Names;
  std::map<TObjId, std::string> Pending;
};

constexpr std::string_view kDeferredSuffix = " отложено";

// "<id> <name>" of an A or J line (after its kind and flag).
std::pair<TObjId, std::string> IdAndName(const std::string& text) {
  std::istringstream in(text);
  TObjId id = 0;
  in >> id;
  std::string name;
  std::getline(in, name);
  if (!name.empty() && name[0] == ' ') name.erase(0, 1);
  return {id, plat::Utf8ToAnsi(name)};
}

void TakeLine(const std::string& line, TAcked& acked) {
  if (line == "S") {
    // The child's start ran the deferred parts left by the children before.
    for (auto& [id, name] : acked.Pending) acked.Names[id] = name;
    acked.Pending.clear();
  } else if (line.rfind("A ", 0) == 0) {
    auto [id, name] = IdAndName(line.substr(2));
    acked.Names[id] = name;
  } else if (line.rfind("J ", 0) == 0) {
    const bool deferred = line.compare(2, 2, "1 ") == 0;
    auto [id, name] = IdAndName(line.substr(4));
    if (deferred) {
      acked.Pending[id] = name;
      name.erase(name.size() - kDeferredSuffix.size());
    }
    acked.Names[id] = name;
  }
}

// Runs one child and kills it after `killAfter` lines plus `delayUs` microseconds (unless it
// ends first). False, with the reason, when the child failed on its own.
// With a journal block k, the child kills itself between the journal write and the apply of its
// k-th block.
bool RunChild(const std::string& folder, std::uint32_t seed, int killAfter, unsigned delayUs,
              TAcked& acked, std::string& failure, bool started = false, int journalBlock = 0) {
  std::vector<std::string> args = {kDataCrashChild, folder, std::to_string(seed)};
  if (started) args.push_back("start");
  if (journalBlock > 0) {
    args.push_back("journal");
    args.push_back(std::to_string(journalBlock));
  }
  return RunCrashChild(args, killAfter, delayUs,
                       [&](const std::string& line) { TakeLine(line, acked); }, failure);
}

class DataCrashTest : public TxEngineBase {
 protected:
  // Opens the data as the next start would and checks every acknowledged block.
  void Verify(const std::string& folder, const TAcked& acked) {
    auto engine = MakeEngine(std::make_unique<TEnterpriseObjectService>(FolderServiceParams(folder)));
    TCellTreeHolder record(TomDeclarationKeeper::SaveToRecord(Model.Decl()));
    try {
      ASSERT_TRUE(engine->OpenService(false, true, false, true, record.get()))
          << "the re-execution did not succeed";
    } catch (const std::exception& e) {
      FAIL() << "the data does not open: " << plat::AnsiToUtf8(e.what());
    }
    for (const auto& [id, name] : acked.Names) {
      try {
        const std::string read = ReadText(*engine, id, Model.name);
        // A deferred part not yet run by a start that reported it may have run all the same.
        const auto pending = acked.Pending.find(id);
        if (pending != acked.Pending.end() && read == pending->second) continue;
        EXPECT_TEXT_EQ(name, read) << "object " << id;
      } catch (const std::exception& e) {
        ADD_FAILURE() << "object " << id << " does not read: " << plat::AnsiToUtf8(e.what());
      }
    }
    try {
      engine->ObjectService().Shutdown(false);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the data does not close: " << plat::AnsiToUtf8(e.what());
    }
  }
};

TEST_F(DataCrashTest, KilledWriterLeavesDataThatOpensWithEveryAcknowledgedBlock) {
  const std::uint32_t rounds = EnvNumber("KR_CRASH_ROUNDS", 30);
  const std::uint32_t seed = EnvNumber("KR_CRASH_SEED", std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with KR_CRASH_SEED=" +
               std::to_string(seed) + ")");
  std::mt19937 random(seed);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kr_data_crash_" + std::to_string(getpid()));
  TAcked acked;
  RunCrashRounds(
      rounds, seed,
      [&](std::uint32_t) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        acked = {};
      },
      [&](std::uint32_t) {
        const std::uint32_t childSeed = random();
        // Some kills land during the start and its re-execution, most during the work; some
        // rounds the child kills itself between a block's journal write and its apply.
        const TCrashRound kill = ChooseCrashRound(random, 30);
        std::string failure;
        ASSERT_TRUE(RunChild(folder.string(), childSeed, kill.KillAfter, kill.DelayUs, acked,
                             failure, false, kill.JournalStep))
            << failure;
        Verify(folder.string(), acked);
      },
      [&] {
        // The starts made check points as the work went on: the re-execution of each start
        // follows the journal since the last one, not the whole history.
        if (acked.Names.size() <= 200) return;
        const std::vector<std::string> points =
            ListCheckPointFolders((folder / "RollBack").string());
        ASSERT_FALSE(points.empty());
        EXPECT_GT(CheckPointNumberOf(points.back()), 1u) << "no check point after the first";
      });
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// Rounds of a child that starts the data through the starter; the parent starts it the same way.
class DataStartCrashTest : public DataStarterFixture {
 protected:
  void Verify(const TAcked& acked) {
    try {
      DataStarter().StartInMode(kStartModeLocal, 3, 2);
    } catch (const std::exception& e) {
      FAIL() << "the data does not start: " << plat::AnsiToUtf8(e.what());
    }
    const std::int32_t login = FindSystemClasses(*GetCurrentDeclaration()).Login->IDA;
    for (const auto& [id, name] : acked.Names) {
      try {
        TReadBlock block(GlobalTransactionEngine());
        std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
        EXPECT_TEXT_EQ(name, TCustomVal::GetText(object->ReadAttr(login, 0).get()))
            << "object " << id;
      } catch (const std::exception& e) {
        ADD_FAILURE() << "object " << id << " does not read: " << plat::AnsiToUtf8(e.what());
      }
    }
    try {
      DataStarter().Stop();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the data does not stop: " << plat::AnsiToUtf8(e.what());
    }
  }
};

TEST_F(DataStartCrashTest, KilledWriterLeavesDataThatStartsWithEveryAcknowledgedBlock) {
  const std::uint32_t rounds = EnvNumber("KR_CRASH_ROUNDS", 30);
  const std::uint32_t seed = EnvNumber("KR_CRASH_SEED", std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with KR_CRASH_SEED=" +
               std::to_string(seed) + ")");
  std::mt19937 random(seed);
  std::size_t acknowledged = 0;
  TAcked acked;
  RunCrashRounds(
      rounds, seed,
      [&](std::uint32_t first) {
        // The metadata made by a designer start, over a folder without data (the store, blobs
        // and metadata of the rounds before gone).
        acknowledged += acked.Names.size();
        acked = {};
        if (first > 1) ClearData();
        DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 2);
        DataStarter().Stop();
      },
      [&](std::uint32_t) {
        const std::uint32_t childSeed = random();
        const int killAfter = random() % 8 == 0 ? 0 : 1 + static_cast<int>(random() % 30);
        const unsigned delayUs = random() % 3000;
        std::string failure;
        ASSERT_TRUE(RunChild(SystemPath().string(), childSeed, killAfter, delayUs, acked,
                             failure, true))
            << failure;
        Verify(acked);
      });
  acknowledged += acked.Names.size();
  EXPECT_NE(0u, acknowledged) << "no block was acknowledged in any round";
}

}  // namespace
}  // namespace kr::test
