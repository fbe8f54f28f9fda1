// The crash test's child: opens the store in a folder, re-executes what the store asks for,
// then commits transactions and writes their objects. After each step that returned it writes
// one line to its standard output, which the parent reads:
//
//   S <state>            the store started in that state
//   T <n> <flush>        transaction n committed (flush 1: on the disk when this is written)
//   O <id> <n>           object id written as transaction n makes it
//   D <id>               object id deleted
//   C                    the store shut down and closed cleanly
//
// The parent kills it with SIGKILL at any moment. Usage: store_crash_child <folder> <seed>
// [journal <k>]; with "journal" the child commits its k-th transaction with flush and kills
// itself after its T line, before it writes the transaction's objects.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>

#include "foundation/cells/cell.h"
#include "platform/codepage.h"
#include "storage/store/standard_store.h"
#include "store_test_support.h"
#include "tests/support/crash_line.h"

namespace {

using namespace kr;

void Emit(const std::string& line) { kr::test::EmitCrashLine(line); }

void Apply(TStandartKRStore& store, std::uint32_t n) {
  for (std::uint32_t id : storetest::CrashObjectsOf(n)) {
    TCellHolder tree(storetest::MakeStoredTree(id, storetest::CrashObjectText(id, n)));
    store.ObjWrite(id, tree.get());
    Emit("O " + std::to_string(id) + " " + std::to_string(n));
  }
  if (n % 11 == 0) {
    const std::uint32_t id = storetest::CrashObjectsOf(n)[0];
    store.ObjDelete(id);
    Emit("D " + std::to_string(id));
  }
}

int Run(const std::string& folder, std::uint32_t seed, int killAtStep) {
  std::mt19937 random(seed);
  TStandartKRStore store(storetest::CrashStoreParams(folder));
  store.InitStore(false);
  store.StartStore();
  Emit("S " + std::to_string(store.State()));
  if (random() % 2 == 0) store.EnableOptimizer();
  if (store.State() == TCustomKRStore::kReexecuting) {
    while (store.ReexecStep()) {
      const std::uint32_t n = store.HotPointTransactionNo();
      Apply(store, n);
      store.SetDBVersionByStart(n);
    }
  }
  std::uint32_t n = std::max(store.LastTransactionNo(), store.DBVersion());
  const int steps = 5 + static_cast<int>(random() % 25);
  for (int i = 0; i < steps; ++i) {
    ++n;
    const bool killNow = i + 1 == killAtStep;
    const bool flush = random() % 4 != 0 || killNow;
    TCellHolder tree(storetest::MakeStoredTree(0, storetest::CrashTransactionText(n), 20));
    store.CommitTransaction(n, tree.get(), flush);
    Emit("T " + std::to_string(n) + (flush ? " 1" : " 0"));
    if (killNow) std::raise(SIGKILL);
    Apply(store, n);
    store.SetDBVersionByStart(n);
  }
  if (random() % 3 == 0) {
    store.ShutdownStore();
    store.CloseStore();
    Emit("C");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool journal = argc == 5 && std::string(argv[3]) == "journal";
  if (argc != 3 && !journal) {
    std::fprintf(stderr, "usage: store_crash_child <folder> <seed> [journal <k>]\n");
    return 2;
  }
  try {
    return Run(argv[1], static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
               journal ? std::atoi(argv[4]) : 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_crash_child: %s\n", kr::plat::AnsiToUtf8(e.what()).c_str());
    return 1;
  }
}
