/*
 * Holds what the parts of one store have in common: the bank geometry, the identity, the read-only
 * check and the long jobs now shown. Geometry is checked before it is stored, so a refused change
 * leaves the old values. Jobs form a stack, so each EndJob closes the latest BeginJob.
 */
#include "storage/store/store_communicator.h"

#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/base/utils.h"
#include "storage/store/bank_file.h"

namespace kr {

namespace {

void CheckGeometry(std::int32_t clasterSize, std::int32_t clastersByBank) {
  // A power of two shares no bit with its predecessor: 4096 & 4095 is 0, while 6 & 5 is 4 and is
  // refused.
  const bool sizeOk = clasterSize >= 1 && clasterSize <= kBankHeaderSize &&
                      (clasterSize & (clasterSize - 1)) == 0;
  // The bank size must stay within what the 32-bit cluster numbers and file offsets can address.
  if (!sizeOk || clastersByBank <= kBankHeaderSize / std::max(clasterSize, 1) ||
      std::int64_t{clasterSize} * clastersByBank > 0x7FFFFFFF)
    RaiseErrorFmt("Недопустимые размеры банка: кластер %d байт, %d кластеров в банке",
                  {clasterSize, clastersByBank});
}

}  // namespace

TKrsCommunicator::TKrsCommunicator(const TKRSParams& params) : FParams(params) {
  SetGeometry(params.ClasterSize, params.ClastersByBank);
}

TKrsCommunicator::~TKrsCommunicator() = default;

void TKrsCommunicator::SetGeometry(std::int32_t clasterSize, std::int32_t clastersByBank) {
  CheckGeometry(clasterSize, clastersByBank);
  FClasterSize = clasterSize;
  FClastersByBank = clastersByBank;
}

// The first identity given or generated stays. A different one later is only logged, so a caller
// must compare the result with its own to notice.
std::string TKrsCommunicator::GetIdentity(const std::string& given) {
  if (given.empty()) {
    if (FIdentity.empty()) {
      const TGUID guid = NewGuid();
      if (IsNullGuid(guid)) RaiseError("GUID не получен");
      FIdentity = GuidToString(guid);
    }
    return FIdentity;
  }
  if (FIdentity.empty()) {
    FIdentity = given;
  } else if (FIdentity != given) {
    StoreEngineLog().Write(
        "Найдены элементы разных баз или незавершенная операция по перемещению файлов");
  }
  return FIdentity;
}

void TKrsCommunicator::CheckWritable() const {
  if (FParams.ReadOnly) RaiseError("Попытка внести изменения в ReadOnly режиме.");
}

void TKrsCommunicator::BeginJob(const std::string& text) {
  FJobs.push_back(std::make_unique<TLongJob>("{500C877E-0C8F-45F1-8C3C-3A6B75842047}" + text,
                                             text, 1, 0, 0));
}

void TKrsCommunicator::EndJob() {
  // An EndJob without an open job does nothing.
  if (!FJobs.empty()) FJobs.pop_back();
}

}  // namespace kr
