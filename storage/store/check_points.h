// Check points: a folder holding a copy of the archived data (the four data blocks) and the
// transaction journal written after that copy, with "Info.ini" (section "main": "name", the
// point's comment, and "time", its creation). The rollback folder holds the points of a store
// named "YYYY-MM-DD_NNNNNN" (creation date and a 6-digit sequence number); older folders named
// "point" + 6 digits + a blank + year_month_day count too. The newest point is the hot point,
// whose journal receives every committed transaction.
//
// A new point is built under its final name + ".tmp" and renamed only when its copy is complete
// and written through to the disk, so a point under a final name is never half-made; leftover
// ".tmp" folders are deleted at the next load.
//
// Nothing of a point is reached through a link that leads out: a link in the rollback folder is
// never listed as a point, a point whose folder is such a link is refused, and a bank file that
// is such a link counts as a broken file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/ini_file.h"
#include "storage/store/block_file.h"
#include "storage/store/store_folders.h"

namespace kr {

// The name that marks a point whose creation did not finish.
inline constexpr std::string_view kTempPointName = "temppoint";

// "YYYY-MM-DD_NNNNNN" for the date and the sequence number (1..999999, else raises).
std::string CheckPointFolderName(plat::TDateTime date, std::uint32_t number);
// Whether a sub-folder name is a check point's.
bool IsCheckPointFolderName(std::string_view name);
// The sequence number in a check point's folder name; 0 when it holds none.
std::uint32_t CheckPointNumberOf(std::string_view name);
// The check-point folders under a folder (names only), ordered by sequence number.
std::vector<std::string> ListCheckPointFolders(const std::string& folder);

class TKRSSafePoint : public TKrsStorage {
 public:
  using TKrsStorage::TKrsStorage;
  ~TKRSSafePoint() override;

  // Makes the folder when missing, reads "Info.ini", loads the journal and the four blocks and
  // runs Check.
  void Create() override;
  void AfterClear() override;
  bool FixJournal() override;
  void Check(int& code) override;
  std::uint32_t GetVersion() override;
  std::string GetIdentity() override;
  std::string GetName() override;
  bool HasObjects() override;
  bool HasData() override;

  // The name ("name" of "Info.ini"); setting it writes the file at once.
  std::string GetPointName() const;
  void SetPointName(const std::string& name);
  void SetTime(plat::TDateTime time);
  // True when the name is "temppoint" or "Info.ini" exists with an empty name.
  bool IsTemp() const;
  void CloseAllBanks();
  std::uint32_t TruncateJournal(std::uint32_t n);
  // The file number of the last journal bank; 0 when none.
  int LastJournalNo() const;
  // Journal check; true when clean.
  bool CheckAll(bool stopAtFirstError);
  // The sequence number read from the folder name.
  std::uint32_t Number() const;
  // Writes every file of the folder and the folder itself through to the disk.
  void FlushToDisk();
  // Marks the journal as failing its check; the point then never checks valid.
  void MarkJournalDamaged() { FJournalDamaged = true; }

  TKrsTransactBlock& Journal() const { return *FJournal; }
  plat::TMemIniFile& Info() const { return *FInfo; }

  // The identity found in the banks of a point folder: list DAT, object DAT, object data,
  // journal, map, in this order; empty when none.
  static std::string FindIdentityIn(const std::string& folder, TKrsCommunicator* communicator);

 private:
  // Empty when "Info.ini" reads well, else what is wrong with it.
  std::string InfoFault() const;

  std::unique_ptr<plat::TMemIniFile> FInfo;
  std::unique_ptr<TKrsTransactBlock> FJournal;
  bool FJournalDamaged = false;
};

class TKRSRollBack {
 public:
  // Loads the points of the folder (limit 0: none).
  TKRSRollBack(int limit, TKrsCommunicator* communicator, std::string folder);
  ~TKRSRollBack();
  TKRSRollBack(const TKRSRollBack&) = delete;
  TKRSRollBack& operator=(const TKRSRollBack&) = delete;

  int Count() const { return static_cast<int>(FPoints.size()); }
  // 0-based, oldest first; outside 0..Count-1 raises.
  TKRSSafePoint& Point(int i) const;
  // Nil when there are none.
  TKRSSafePoint* Newest() const;

  // Starts a new point dated `today`, numbered after the newest, under a temporary folder with
  // the name "temppoint" and the time written; the caller fills it and then calls
  // CompleteNewPoint. A second start while one is pending raises.
  TKRSSafePoint& NewPoint(plat::TDateTime today = plat::Date());
  // Gives the pending point its comment as name, closes and writes it through to the disk,
  // renames it to its final name and reloads; the completed point is the newest.
  TKRSSafePoint& CompleteNewPoint(const std::string& comment);
  // Deletes the pending point's folder.
  void AbandonNewPoint();
  TKRSSafePoint* PendingPoint() const { return FPending.get(); }

  void Reload();
  // Drops the oldest point when Count is above Limit; one per call.
  void EnforceLimit();
  void CloseNewest();
  // Transaction n (a new tree the caller frees); nil when no point holds it.
  PCellTree FindTransaction(std::uint32_t n);
  PConstCellTree LastTransaction();
  std::uint32_t LastTransactionNo();
  void Append(std::uint32_t n, PConstCellTree tree, bool allowOlder, bool flush);
  // The first identity found among the check-point folders; empty when none.
  std::string FindIdentityIn(const std::string& folder) const;

  const std::string& Folder() const { return FFolder; }
  int Limit() const { return FLimit; }

 private:
  std::string FFolder;
  TKrsCommunicator* FCommunicator;
  int FLimit;
  std::vector<std::unique_ptr<TKRSSafePoint>> FPoints;
  std::unique_ptr<TKRSSafePoint> FPending;
  std::string FPendingFinal;
};

// The transaction-count policy of automatic check points.
enum class TCheckPointDecision {
  Nothing,       // points exist and no version is set yet
  SameVersion,   // the hot point already holds the current version
  NotYet,        // fewer than n transactions since the hot point
  Make,
};
// hotVersion: the hot point's list DAT version (ignored without points). remaining receives the
// transactions still to go for NotYet.
TCheckPointDecision DecideCheckPoint(bool hasPoints, std::uint32_t versionByStart,
                                     std::uint32_t version, std::uint32_t hotVersion,
                                     std::uint32_t n, std::uint32_t& remaining);

}  // namespace kr
