// The personal service crash test's child: commits transactions through the personal service
// until it is killed. Each transaction n sets object (n - 1) % 50 + 1 to the text of n, first in
// the data, then in the journal; the line "n" on the standard output acknowledges it. At start
// the transactions waiting for re-execution are executed again, as the transaction engine does.
//
// Usage: personal_crash_child <base folder>
#include <cstdio>
#include <string>

#include "foundation/cells/cell.h"
#include "storage/personal/personal_service.h"

namespace {

using namespace kr;

constexpr int kObjects = 50;

TCellTreeHolder Tree(std::uint32_t head, std::uint32_t word4, const std::string& text) {
  PCellTree tree = NewObjHeaderCell();
  SetObjHeaderWord(tree, 0, head);
  SetObjHeaderWord(tree, 4, word4);
  SetCellAtPath(tree, nullptr, StringToCell(text));
  PackCellTreeInPlace(tree);
  return TCellTreeHolder(tree);
}

// Object k := text in the data, then the transaction in the journal.
void Commit(TPersonalObjectService& service, std::int32_t number, TObjId k,
            const std::string& text) {
  auto state = service.CreateWriteState();
  state->ObjPut(k, Tree(k, 0, text).get());
  ApplyAndFreeState(std::move(state));
  service.PutTransactionCopy(number, Tree(0, k, text).get(), false);
}

void Reexecute(TPersonalObjectService& service) {
  while (service.HasReexecLog()) {
    service.UseLastCheckPoint();
    while (service.RefreshVersionForRead()) {
      PConstCellTree tx = service.GetHotVersion();
      Commit(service, service.GetHotVersionNo(), ObjHeaderWord(tx, 4),
             CellToString(GetCellAtPath(tx, nullptr)));
    }
    service.ShutdownStep();
    service.Shutdown(true);
    service.Start();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: personal_crash_child <base folder>\n");
    return 2;
  }
  try {
    auto params = CreateObjServParams();
    params->ArchiveDeep = 1;
    TPersonalObjectService service(std::move(params));
    service.BaseFolderPath = argv[1];
    service.Start();
    Reexecute(service);
    std::printf("ready\n");
    std::fflush(stdout);
    for (std::int32_t n = service.GetLastTransactNo() + 1;; ++n) {
      Commit(service, n, (n - 1) % kObjects + 1, std::to_string(n));
      std::printf("%d\n", n);
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "personal_crash_child: %s\n", e.what());
    return 3;
  }
}
