// Expands a compressed bank file made of arbitrary bytes into a map bank (a bytes bank, bound by
// its capacity) and into an object bank through the bank copy. Damaged input must end in an
// exception, never in a crash, an unbounded allocation or output past the bank's bound.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/file.h"
#include "fuzz_support.h"
#include "storage/store/bank_file.h"
#include "storage/store/compressed_bank.h"
#include "storage/store/store_communicator.h"

namespace {

const std::string& Base() {
  static const std::string base = kr::fuzz::ProcessPath("zbank_fuzz");
  return base;
}

template <class TBank>
void Expand(const std::string& source, const std::string& target) {
  try {
    TBank compressed(source, &kr::fuzz::SmallBankCommunicator());
    TBank bank(target, &kr::fuzz::SmallBankCommunicator());
    bank.CopyFrom(compressed, kr::kCopyDecompress);
    if (kr::plat::FileExists(target + "tmp")) __builtin_trap();
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source = Base() + ".src";
  kr::fuzz::WriteFile(source, data, size);
  Expand<kr::TKRMapBank>(source, Base() + ".krc");
  Expand<kr::TKRObjBank>(source, Base() + ".kro");
  try {
    kr::TKRFileDecompress reader(source, 0);
    reader.CopyFileOut(Base() + ".out", 0, 1 << 20);
  } catch (const std::exception&) {
  }
  std::remove(source.c_str());
  return 0;
}
