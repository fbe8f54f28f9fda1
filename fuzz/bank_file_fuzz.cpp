// Opens a bank file made of arbitrary bytes, as an object bank and as a journal bank, and reads
// every record: headers, records, free runs, the journal's walk, index, repair and scan. Damaged
// input must end in an exception, never in a crash or an unbounded allocation.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "fuzz_support.h"
#include "storage/store/bank_file.h"
#include "storage/store/store_communicator.h"

namespace {

const std::string& FilePath(const char* extension) {
  static const std::string kro = kr::fuzz::ProcessPath("bank_fuzz", ".kro");
  static const std::string krj = kr::fuzz::ProcessPath("bank_fuzz", ".krj");
  return extension[2] == 'o' ? kro : krj;
}

void ReadObjectBank(const std::string& path) {
  kr::TKRObjBank bank(path, &kr::fuzz::SmallBankCommunicator());
  try {
    bank.CheckHeader();
    const std::uint32_t used = bank.UsedClusters();
    std::uint32_t cluster = 1;
    while (cluster != 0 && cluster <= used) {
      kr::TRecordHeader header = bank.ReadRecordHeader(cluster);
      std::uint32_t step = kr::RecordClusters(header, 64);
      if (!kr::IsFreeRun(header)) {
        try {
          kr::TCellHolder tree(bank.ReadRecord(cluster));
        } catch (const std::exception&) {
        }
      }
      if (step == 0) step = 1;
      cluster = step > used - cluster ? 0 : cluster + step;
    }
  } catch (const std::exception&) {
  }
}

void ReadJournalBank(const std::string& path) {
  try {
    kr::TKRTransactBank bank(path, &kr::fuzz::SmallBankCommunicator());
    bank.CheckHeader();
    bank.Scan(false);
    bank.Rewind();
    try {
      while (bank.ReadNext()) {
      }
    } catch (const std::exception&) {
    }
    try {
      kr::TCellHolder found(bank.FindRecord(bank.FirstNo() + 1));
    } catch (const std::exception&) {
    }
    try {
      bank.LastNo();
    } catch (const std::exception&) {
    }
    bank.Repair();
    bank.Rewind();
    while (bank.ReadNext()) {
    }
    bank.Close(0);
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Banks are at most a few MB; bigger inputs add nothing but time.
  if (size > 1 << 20) return 0;
  kr::fuzz::WriteFile(FilePath("kro"), data, size);
  ReadObjectBank(FilePath("kro"));
  kr::fuzz::WriteFile(FilePath("krj"), data, size);
  ReadJournalBank(FilePath("krj"));
  return 0;
}
