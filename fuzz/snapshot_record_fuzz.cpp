// Arbitrary bytes as an error snapshot's record, as the server gets it from a client, and as a
// toolbar manager's record, as it comes back from the registry file. Both readers get only sound
// cell trees (the transport and the registry check them); the snapshot then skips fields of the
// wrong kind or size, the toolbar manager drops what it cannot read or raises a clear error. What
// they take must write and read back unchanged; nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "foundation/cells/cell.h"
#include "fuzz_support.h"
#include "runtime/base/error_snap.h"
#include "runtime/client/toolbar_manager.h"
#include "ui/actions/kr_action.h"

using namespace kr;

namespace {

void ReadAsSnapshot(PConstCellTree record) {
  TErrorSnap snap;
  snap.ReadFromRecord(record);
  (void)snap.FileTitle();

  PCellTree written = nullptr;
  try {
    written = snap.WriteToRecord();
  } catch (const std::exception&) {
    return;  // the parts together exceed one record
  }
  const fuzz::TTreeGuard again(written);
  TErrorSnap back;
  back.ReadFromRecord(again.Tree);
  if (back.Message != snap.Message || back.LogExcerpt != snap.LogExcerpt ||
      std::memcmp(&back.Time, &snap.Time, sizeof snap.Time) != 0 ||
      !SameCell(back.Screenshot(), snap.Screenshot())) {
    std::abort();
  }
}

// The tools a session registers: the separator and one action tool.
struct TTools {
  TTools() {
    Action->SetName("Save");
    Save = std::make_unique<TActionTool>(nullptr, Action.get());
  }
  std::unique_ptr<TKRAction> Action = std::make_unique<TKRAction>();
  TSpacerTool Spacer;
  std::unique_ptr<TActionTool> Save;

  std::unique_ptr<TSCToolbarManager> Manager() {
    auto manager = std::make_unique<TSCToolbarManager>();
    manager->AddTool(&Spacer);
    manager->AddTool(Save.get());
    return manager;
  }
};

void ReadAsToolbars(PConstCellTree record) {
  static TTools* tools = new TTools;  // lives through the run
  std::unique_ptr<TSCToolbarManager> manager = tools->Manager();
  try {
    manager->LoadFromRecord(record);
  } catch (const std::exception&) {
    return;
  }
  // What was read saves, and that reads back to the same record.
  const fuzz::TTreeGuard saved(manager->SaveToRecord());
  std::unique_ptr<TSCToolbarManager> again = tools->Manager();
  again->LoadFromRecord(saved.Tree);
  const fuzz::TTreeGuard resaved(again->SaveToRecord());
  if (!SameCell(saved.Tree, resaved.Tree)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint64_t> block = fuzz::SoundTreeBlock(data, size);
  if (block.empty()) return 0;
  const auto record = reinterpret_cast<PConstCellTree>(block.data());
  ReadAsSnapshot(record);
  ReadAsToolbars(record);
  return 0;
}
