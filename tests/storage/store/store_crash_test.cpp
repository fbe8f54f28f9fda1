// Crash safety of the standard store: a child process works on a store and is killed with
// SIGKILL at random moments; after each kill the store must open without help, hold every
// transaction whose flushed commit was acknowledged, and read back every object it answers for.
// Some rounds kill the child between a transaction's journal write and the writing of its
// objects: the store must then open to re-execute from that transaction.
//
// KR_CRASH_ROUNDS sets the number of rounds (30 by default); KR_CRASH_SEED repeats a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "platform/codepage.h"
#include "storage/store/standard_store.h"
#include "store_test_support.h"
#include "support/build_paths.h"
#include "support/crash_child.h"
#include "support/text_print.h"

namespace kr {
namespace {

using storetest::CrashObjectText;
using storetest::CrashStoreParams;
using storetest::CrashTransactionText;
using storetest::StoredText;
using storetest::TTempFolder;

// What the parent learned from the child's lines.
struct TAcks {
  std::uint32_t MaxFlushed = 0;  // the highest transaction acknowledged with flush
  std::uint32_t LastCommitted = 0;  // the last transaction the round's child committed
};

void TakeLine(const std::string& line, TAcks& acks) {
  std::istringstream in(line);
  std::string kind;
  in >> kind;
  if (kind == "T") {
    std::uint32_t n = 0;
    int flush = 0;
    in >> n >> flush;
    if (flush == 1 && n > acks.MaxFlushed) acks.MaxFlushed = n;
    acks.LastCommitted = n;
  }
}

// Runs one child and kills it after `killAfter` lines plus `delayUs` microseconds (unless it
// ends first). Returns false, with the reason, when the child failed on its own.
// With a journal step k, the child kills itself between the journal write and the objects of its
// k-th transaction.
bool RunChild(const std::string& folder, std::uint32_t seed, int killAfter, unsigned delayUs,
              TAcks& acks, std::string& failure, int journalStep = 0) {
  std::vector<std::string> args = {test::kStoreCrashChild, folder, std::to_string(seed)};
  if (journalStep > 0) {
    args.push_back("journal");
    args.push_back(std::to_string(journalStep));
  }
  return test::RunCrashChild(args, killAfter, delayUs,
                             [&](const std::string& line) { TakeLine(line, acks); }, failure);
}

// Opens the store as a fresh process would and checks what it holds. `unapplied`: a transaction
// whose objects were never written, which the store must re-execute.
void VerifyStore(const std::string& folder, std::uint32_t maxFlushed, std::uint32_t unapplied = 0) {
  TStandartKRStore store(CrashStoreParams(folder));
  try {
    store.InitStore(false);
    store.StartStore();
  } catch (const plat::Exception& e) {
    TKRSSafePoint* hot = store.HotPoint();
    FAIL() << "the store does not open: " << plat::AnsiToUtf8(e.Message)
           << (hot ? "; hot point: " + plat::AnsiToUtf8(hot->Status()) : std::string());
  }
  if (unapplied != 0) {
    EXPECT_EQ(TCustomKRStore::kReexecuting, store.State()) << "transaction " << unapplied;
    EXPECT_LE(store.GetReexecFirst(), unapplied);
    EXPECT_GE(store.GetReexecLast(), unapplied);
  }
  const std::uint32_t last = store.LastTransactionNo();
  EXPECT_GE(last, maxFlushed);
  // Older check points are dropped by the limit, and their journals with them.
  std::uint32_t first = maxFlushed + 1;
  for (int i = 0; i < store.RollBack()->Count(); ++i) {
    TKrsTransactBlock& journal = store.RollBack()->Point(i).Journal();
    if (!journal.IsEmptyOfData()) {
      first = std::min(first, journal.FirstNo());
      break;
    }
  }
  for (std::uint32_t n = std::max<std::uint32_t>(first, 1); n <= maxFlushed; ++n) {
    TCellHolder tree(store.LookupTransaction(n));
    ASSERT_NE(nullptr, tree) << "transaction " << n << " is missing";
    EXPECT_EQ(n, TreeHeadNumber(tree.get()));
    EXPECT_TEXT_EQ(CrashTransactionText(n), StoredText(tree.get())) << "transaction " << n;
  }
  std::vector<TObjId> ids;
  for (TObjId id = 1; id <= 10; ++id) ids.push_back(id);
  for (std::uint32_t i = 1; i <= 3; ++i) ids.push_back(MakeId(kListIdKind, i));
  for (TObjId id : ids) {
    if (!store.ObjExists(id)) continue;
    try {
      TCellHolder tree(store.ObjRead(id));
      ASSERT_NE(nullptr, tree) << "object " << id;
      const std::string text = StoredText(tree.get());
      unsigned readId = 0, n = 0;
      ASSERT_EQ(2, std::sscanf(text.c_str(), "obj %u tx %u", &readId, &n)) << text;
      EXPECT_EQ(id, readId);
      EXPECT_LE(n, last);
      EXPECT_TEXT_EQ(CrashObjectText(id, n), text);
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << "object " << id << " does not read: " << plat::AnsiToUtf8(e.Message);
    }
  }
  try {
    store.ShutdownStore();
    store.CloseStore();
  } catch (const plat::Exception& e) {
    ADD_FAILURE() << "the store does not close: " << plat::AnsiToUtf8(e.Message);
  }
}

TEST(StoreCrashTest, KilledWriterLeavesAStoreThatOpensWithItsFlushedWork) {
  const std::uint32_t rounds = test::EnvNumber("KR_CRASH_ROUNDS", 30);
  const std::uint32_t seed = test::EnvNumber("KR_CRASH_SEED", std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with KR_CRASH_SEED=" +
               std::to_string(seed) + ")");
  std::mt19937 random(seed);
  TTempFolder folder;
  TAcks acks;
  for (std::uint32_t round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::uint32_t childSeed = random();
    // Some kills land during the start and its recovery, most during the work; some rounds the
    // child kills itself between a transaction's journal write and its objects.
    const test::TCrashRound kill = test::ChooseCrashRound(random, 60);
    TAcks roundAcks;
    roundAcks.MaxFlushed = acks.MaxFlushed;
    std::string failure;
    ASSERT_TRUE(RunChild(folder.Path, childSeed, kill.KillAfter, kill.DelayUs, roundAcks, failure,
                         kill.JournalStep))
        << failure;
    acks.MaxFlushed = roundAcks.MaxFlushed;
    VerifyStore(folder.Path, acks.MaxFlushed, kill.JournalStep ? roundAcks.LastCommitted : 0);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace kr
