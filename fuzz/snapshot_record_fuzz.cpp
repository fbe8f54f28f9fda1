// Arbitrary bytes as an error snapshot's record, as the server gets it from a client. The
// transport hands over only sound cell trees; the reader then skips fields of the wrong kind or
// size. What it takes must write and read back unchanged and name its files; nothing may crash or
// read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "foundation/cells/cell.h"
#include "fuzz_support.h"
#include "runtime/error_snap.h"

using namespace kr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint64_t> block = fuzz::SoundTreeBlock(data, size);
  if (block.empty()) return 0;
  TErrorSnap snap;
  snap.ReadFromRecord(reinterpret_cast<PConstCellTree>(block.data()));
  (void)snap.FileTitle();

  PCellTree written = nullptr;
  try {
    written = snap.WriteToRecord();
  } catch (const std::exception&) {
    return 0;  // the parts together exceed one record
  }
  const fuzz::TTreeGuard record(written);
  TErrorSnap back;
  back.ReadFromRecord(record.Tree);
  if (back.Message != snap.Message || back.LogExcerpt != snap.LogExcerpt ||
      std::memcmp(&back.Time, &snap.Time, sizeof snap.Time) != 0 ||
      !SameCell(back.Screenshot(), snap.Screenshot())) {
    std::abort();
  }
  return 0;
}
