// The settings that all blocks and banks of one store share: the geometry (cluster size and
// clusters per bank), the store identity, the read-only switch, the data versions banks are
// closed with, and the long jobs shown while the store works.
//
// Geometry: a bank file is ClasterSize x ClastersByBank bytes, of which the first 1024 are the
// text header; the rest is the data capacity. Data clusters per bank (C) = ClastersByBank -
// 1024 div ClasterSize (262,128 with the defaults 64 and 0x40000).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/jobs/long_job.h"
#include "storage/store/store_interface.h"

namespace kr {

inline constexpr std::int32_t kBankHeaderSize = 1024;

class TKrsCommunicator {
 public:
  // The geometry is taken from the parameters. A cluster size that is not a power of two from
  // 1 to 1024, or clusters per bank too few to hold the header and one data cluster, raises: no
  // bank could be laid out with them.
  explicit TKrsCommunicator(const TKRSParams& params);
  ~TKrsCommunicator();
  TKrsCommunicator(const TKrsCommunicator&) = delete;
  TKrsCommunicator& operator=(const TKrsCommunicator&) = delete;

  // The store's DBVersionByStart and DBVersion (0 while not set).
  std::function<std::uint32_t()> CurrentVersionHook;
  std::function<std::uint32_t()> LastVersionHook;
  std::uint32_t CurrentVersion() const { return CurrentVersionHook ? CurrentVersionHook() : 0; }
  std::uint32_t LastVersion() const { return LastVersionHook ? LastVersionHook() : 0; }

  // Settles the store identity with one found in a file (empty: none given) and answers it:
  // none known and none given makes a new GUID text; a given one becomes the known one; when
  // both differ the known one stays and the mismatch is logged.
  std::string GetIdentity(const std::string& given);
  // Raises "Попытка внести изменения в ReadOnly режиме." on a read-only store.
  void CheckWritable() const;
  // A long job shown until the matching EndJob. Without a job manager running, the job is only
  // counted.
  void BeginJob(const std::string& text);
  void EndJob();

  // Changes the geometry in use (a stored map may hold another than the parameters); checked as
  // in the constructor.
  void SetGeometry(std::int32_t clasterSize, std::int32_t clastersByBank);

  std::int32_t ClasterSize() const { return FClasterSize; }
  std::int32_t ClastersByBank() const { return FClastersByBank; }
  std::int64_t BankSize() const { return std::int64_t{FClasterSize} * FClastersByBank; }
  std::int64_t DataCapacity() const { return BankSize() - kBankHeaderSize; }
  std::int32_t HeaderClusters() const { return kBankHeaderSize / FClasterSize; }
  std::uint32_t DataClustersPerBank() const {
    return static_cast<std::uint32_t>(FClastersByBank - HeaderClusters());
  }

  const TKRSParams& Params() const { return FParams; }
  bool ReadOnly() const { return FParams.ReadOnly; }
  const std::string& Identity() const { return FIdentity; }
  void SetIdentity(const std::string& identity) { FIdentity = identity; }

  // While set, a bank file that cannot be opened or fails its header check is deleted at load.
  bool DeleteBrokenFiles = false;

 private:
  TKRSParams FParams;
  std::int32_t FClasterSize = 64;
  std::int32_t FClastersByBank = 0x40000;
  std::string FIdentity;
  std::vector<std::unique_ptr<TLongJob>> FJobs;
};

}  // namespace kr
