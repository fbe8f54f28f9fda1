// Arbitrary bytes as a stored transaction: the block is made a tree block of its own length and
// read as the object service hands it back: the header, both action lists, every action
// recreated from its registry position, shown, copied, packed and read again, and the nested
// lists to their depth limit. A damaged tree or action raises an error, which is the answer.
// Nothing is written to disk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/transactions/transactions.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"

namespace {

using namespace kr;

const bool kRegistered = [] {
  RegisterTransactionActions();
  return true;
}();

void Exercise(TCustomTransactionAction& action) {
  (void)action.GetText();
  std::unique_ptr<TOMDataAction> copy = TOMDataAction::Clone(action, true);
  (void)copy->GetText();
  TCellHolder cell(action.PackToCell());
  std::unique_ptr<TCustomTransactionAction> again =
      TransactionActionList().CreateAction(TransactionActionList().IndexOfClass(&action.ClassType()));
  again->LoadFromCell(cell.get());
  (void)again->GetText();
}

void Walk(TActionList& list) {
  const int count = list.Count();
  for (int i = 1; i <= count; ++i) {
    try {
      (void)list.GetEntry(i);
      std::unique_ptr<TCustomTransactionAction> action = list.GetAction(i);
      Exercise(*action);
    } catch (const std::exception&) {
    }
    try {
      if (!list.HasNested(i)) continue;
      std::unique_ptr<TActionList> nested = list.NestedListOf(i);
      Walk(*nested);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kRegistered;
  if (size < 12 || size > kMaxCellSize) return 0;
  // A tree block whose header tells its true length, so the reader's own checks decide.
  std::vector<std::uint8_t> block(data, data + size);
  SetCellHeader(block.data(), kCellTree, static_cast<std::uint32_t>(size));
  try {
    auto transaction =
        TTransaction::CreateFromData(reinterpret_cast<PCellTree>(block.data()), false);
    (void)transaction->GetHeader();
    Walk(transaction->Executed());
    Walk(transaction->Session());
  } catch (const std::exception&) {
  }
  return 0;
}
