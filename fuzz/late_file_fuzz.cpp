// Arbitrary bytes as a late-transactions file, read as the start and the replay read it: when the
// first byte is odd the bytes after it are the whole file, its header included, whose tie is read
// and checked (a damaged one raises) and whose records are read from the first one not stored;
// else they are the records after a header of blanks. Every record is checked, one cut short ends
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
  const bool withHeader = size > 0 && (data[0] & 1) != 0;
  std::vector<std::uint8_t> file;
  if (withHeader) {
    file.assign(data + 1, data + size);
    if (file.size() < static_cast<std::size_t>(kLateFileHeaderSize))
      file.resize(kLateFileHeaderSize, ' ');
  } else {
    file.assign(kLateFileHeaderSize, ' ');
    file.insert(file.end(), data, data + size);
  }
  fuzz::WriteFile(path, file.data(), file.size());
  try {
    TLateTransactionsFile late(path, false);
    std::int64_t from = 0;
    if (withHeader) {
      late.ReadTie();
      from = late.TieInfo().StoredTo;
    }
    for (int round = 0; round < 2; ++round) {
      late.SetPosition(from);
      while (late.ReadNext()) (void)late.Action()->GetText();
    }
  } catch (const std::exception&) {
  }
  return 0;
}
