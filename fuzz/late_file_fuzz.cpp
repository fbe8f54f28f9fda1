// Arbitrary bytes as the records of a late-transactions file (after its 100-byte header of
// blanks), read to the end as the replay reads it: every record is checked, one cut short ends
// the reading, a damaged one raises an error, which is the answer. The file is a scratch copy
// under /tmp that the process removes.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/transactions/late_file.h"
#include "fuzz_support.h"

namespace {

using namespace kr;

const bool kRegistered = [] {
  RegisterTransactionActions();
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kRegistered;
  static const std::string path = fuzz::ProcessPath("late_file_fuzz", ".tmp");
  std::vector<std::uint8_t> file(kLateFileHeaderSize, ' ');
  file.insert(file.end(), data, data + size);
  fuzz::WriteFile(path, file.data(), file.size());
  try {
    TLateTransactionsFile late(path, false);
    for (int round = 0; round < 2; ++round) {
      late.Rewind();
      while (late.ReadNext()) (void)late.Action()->GetText();
    }
  } catch (const std::exception&) {
  }
  return 0;
}
