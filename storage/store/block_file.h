// Blocks: the numbered bank files of one kind in one folder.
//
// A bank file is named by its number, 5 digits zero-filled, a dot and the block's extension
// ("00001.kra"). A file of the folder belongs to the block when its extension (lower case)
// equals the block's, or else when its name contains the block's prefix ("Objs_00007.dat" in an
// object DAT block); its number is the 5 characters after the prefix, else the first 5.
//
//   block               bank            extension  prefix
//   TKrsObjDatBlock     TKRDATBank      "kra"      "Objs_"    id -> place table of objects
//   TKrsListDatBlock    TKRDATBank      "krl"      "Lists_"   id -> place table of lists
//   TKrsMapBlock        TKRMapBank      "krc"      "Bnks_"    free-space counts, geometry
//   TKrsObjectsBlock    TKRObjBank      "kro"      "Data_"    the object records
//   TKrsTransactBlock   TKRTransactBank "krj"      "Trans_"   the journal
//
// A block is consistent when its file numbers have no gaps and no bank shows -1 (the journal:
// also no empty bank and its last transaction is the block's LastNumber).
//
// An object's place in the objects block is one global cluster number g (0 = nowhere), with C
// data clusters per bank: bank = (g - 1) div C + 1, cluster = (g - 1) mod C + 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/store/bank_file.h"
#include "storage/store/store_communicator.h"

namespace kr {

// Flags of CopyTo.
inline constexpr std::uint32_t kCopyClearFirst = 1;
inline constexpr std::uint32_t kCopySkipUnchanged = 2;
inline constexpr std::uint32_t kCopyDropUnfinished = 4;
inline constexpr std::uint32_t kCopyDropStale = 8;

// A place {bank, cluster} in the objects block.
struct TClusterPos {
  std::uint32_t Bank = 0;
  std::uint32_t Cluster = 0;
};

// Cluster arithmetic of the objects block; c is the data clusters per bank.
std::uint32_t GlobalCluster(TClusterPos pos, std::uint32_t c);
TClusterPos ClusterPosOf(std::uint32_t g, std::uint32_t c);
// The part of a run of count clusters from cluster that lies within the c data clusters.
std::uint32_t ClustersWithin(std::uint32_t cluster, std::uint32_t count, std::uint32_t c);
// 0 when a < b, 1 when equal, 2 when a > b; two empty places (bank 0) are equal.
int ComparePositions(TClusterPos a, TClusterPos b, std::uint32_t c);
// The share of free clusters above which a bank needs packing.
double PackingThreshold(std::uint32_t bank, std::uint32_t bankCount);

class TKRSBlock {
 public:
  TKRSBlock(std::string folder, TKrsCommunicator* communicator);
  virtual ~TKRSBlock();
  TKRSBlock(const TKRSBlock&) = delete;
  TKRSBlock& operator=(const TKRSBlock&) = delete;

  // The loading part of construction: Load, and when not consistent, BeforeReload and Load.
  void Open();

  virtual void AfterLoad() {}
  virtual void BeforeReload() {}
  virtual void BankAdded(TKRStoreBank& bank) {}
  virtual void BankOpened(TKRStoreBank& bank) {}
  virtual std::string GetPrefix() const = 0;
  virtual std::string GetExtension() const = 0;

  // Reads the folder's bank files; never raises (a failure leaves the block not consistent).
  void Load();
  int Count() const { return static_cast<int>(FBanks.size()); }
  // 1-based; an index outside 1..Count raises.
  TKRStoreBank& Bank(int i) const;
  TKRStoreBank& LastBank() const;
  // The bank on the file name (without folder, compared exactly); nil when none.
  TKRStoreBank* FindBank(const std::string& fileName) const;
  TKRStoreBank& NewBank();
  TKRStoreBank& AddBank(const std::string& fileName);
  void EnsureBank();
  void CloseAll(std::int64_t number);
  // Lets every bank's file go without writing anything more (after a failed write: the files
  // keep what they hold, banks left open read -1).
  void AbandonAll();
  void Clear();
  // Deletes the files of this block's kind in the folder.
  void DeleteFiles(const std::string& folder);
  void CopyTo(int mode, TKRSBlock& target, std::uint32_t flags);
  // The file names (without folder) of the banks that are not in the state of the reference
  // block's bank of the same name (TKRStoreBank::SameStateAs), that it lacks, or whose header
  // (or the reference's) cannot be read.
  std::vector<std::string> BanksUnlike(const TKRSBlock& reference) const;
  // Deletes the banks whose file names are listed (others of the list are not this block's)
  // and loads the block again.
  void DeleteBanks(const std::vector<std::string>& names);
  // The store identity of the first bank, empty when none.
  std::string Identity() const;
  // The identity of the first bank file of this block's kind in the folder, empty when none.
  std::string FindIdentityIn(const std::string& folder) const;
  void MarkLastModified();
  bool AnyModified() const;
  // Whether a bank is open for writing or has changed; closing it would write its header.
  bool AnyOpenForWrite() const;
  // Whether the last Load met bank files it could not use (deleted when the communicator
  // allows it, else the reason the load failed).
  bool BrokenFiles() const { return FBrokenFiles; }
  bool IsEmpty() const { return FBanks.empty(); }

  // Whether a file name belongs to the block, and the number read from it (-1 when the
  // characters there are not digits).
  bool BelongsToBlock(const std::string& fileName) const;
  int NumberOfFileName(const std::string& fileName) const;
  std::string BankFileName(int number) const;

  std::uint32_t LastNumber() const { return FLastNumber; }
  const std::string& Folder() const { return FFolder; }
  TKrsCommunicator* Communicator() const { return FCommunicator; }
  bool Consistent() const { return FConsistent; }

 protected:
  virtual std::unique_ptr<TKRStoreBank> MakeBankObject(std::string fileName) = 0;
  TKRStoreBank& AddBankNumbered(int number);
  std::vector<std::string> BlockFileNames(const std::string& folder) const;

  std::vector<std::unique_ptr<TKRStoreBank>> FBanks;
  std::uint32_t FLastNumber = 0;
  std::string FFolder;
  TKrsCommunicator* FCommunicator = nullptr;
  bool FConsistent = false;
  bool FBrokenFiles = false;
};

// Makes the block and loads it.
template <class TBlock>
std::unique_ptr<TBlock> MakeBlock(std::string folder, TKrsCommunicator* communicator) {
  auto block = std::make_unique<TBlock>(std::move(folder), communicator);
  block->Open();
  return block;
}

// One byte stream laid across the banks in order.
class TKrsBytesBlock : public TKRSBlock {
 public:
  using TKRSBlock::TKRSBlock;
  void AfterLoad() override;

  // Selects the bank and offset of a stream position (see the workings in the source).
  bool SeekTo(bool create, bool mustExist, std::int64_t position);
  // Reads what the banks hold; the part of the buffer not read is zero-filled.
  void ReadAt(void* buffer, std::int64_t count, std::int64_t position);
  // Writes across banks, adding them as needed; returns the end position.
  std::int64_t WriteAt(const void* buffer, std::int64_t count, std::int64_t position);
  std::int64_t TotalSize() const { return FTotalSize; }

 protected:
  TKRBytesBank& BytesBank(int i) const { return static_cast<TKRBytesBank&>(Bank(i)); }

  std::int64_t FTotalSize = 0;
  int FCurrentBank = 0;
  std::int64_t FCurrentOffset = 0;
};

class TKrsDatBlock : public TKrsBytesBlock {
 public:
  using TKrsBytesBlock::TKrsBytesBlock;
  std::string GetPrefix() const override { return {}; }
  std::string GetExtension() const override { return "dat"; }
  std::int64_t EntryCount() const { return FTotalSize / 4; }

 protected:
  std::unique_ptr<TKRStoreBank> MakeBankObject(std::string fileName) override;
};

class TKrsObjDatBlock : public TKrsDatBlock {
 public:
  using TKrsDatBlock::TKrsDatBlock;
  std::string GetPrefix() const override { return "Objs_"; }
  std::string GetExtension() const override { return "kra"; }
};

class TKrsListDatBlock : public TKrsDatBlock {
 public:
  using TKrsDatBlock::TKrsDatBlock;
  std::string GetPrefix() const override { return "Lists_"; }
  std::string GetExtension() const override { return "krl"; }
};

class TKrsMapBlock : public TKrsBytesBlock {
 public:
  using TKrsBytesBlock::TKrsBytesBlock;
  std::string GetPrefix() const override { return "Bnks_"; }
  std::string GetExtension() const override { return "krc"; }
  void BankAdded(TKRStoreBank& bank) override;

  // Of the last bank; 0 when there is none.
  std::int64_t Generation() const;
  std::int64_t StoredClasterSize() const;
  std::int64_t StoredClastersByBank() const;
  // The bank counts recorded in the first bank (0 when none); written after EnsureBank.
  void ReadBankCounts(std::int64_t& dataBanks, std::int64_t& objDatBanks,
                      std::int64_t& listDatBanks) const;
  void WriteBankCounts(std::int64_t dataBanks, std::int64_t objDatBanks,
                       std::int64_t listDatBanks);

 protected:
  std::unique_ptr<TKRStoreBank> MakeBankObject(std::string fileName) override;
  std::int64_t LastBankField(TBankField field) const;
};

class TKrsObjectsBlock : public TKRSBlock {
 public:
  using TKRSBlock::TKRSBlock;
  std::string GetPrefix() const override { return "Data_"; }
  std::string GetExtension() const override { return "kro"; }

  TKRObjBank& ObjBank(int i) const { return static_cast<TKRObjBank&>(Bank(i)); }
  std::uint32_t C() const { return FCommunicator->DataClustersPerBank(); }

  // The object at global cluster g (a new tree the caller frees); nil for g = 0.
  PCellTree ReadObject(std::uint32_t g);
  PCellTree ReadObjectAt(std::uint32_t bank, std::uint32_t cluster);
  void WriteObjectAt(std::uint32_t bank, std::uint32_t cluster, std::uint32_t expectedChecksum,
                     std::uint32_t id, PConstCellTree tree);
  // False when the bank does not exist or the cluster is not within its used clusters.
  bool ReadHeaderAt(std::uint32_t bank, std::uint32_t cluster, TRecordHeader& header);
  // "Заголовок объекта не прочитан" when it must exist and does not.
  bool ReadHeader(std::uint32_t g, TRecordHeader& header, bool mustExist);
  std::uint32_t DataClustersOf(std::uint32_t bank);
  void WriteFreeRun(std::uint32_t bank, std::uint32_t cluster, const TRecordHeader& header);
  std::uint32_t ClustersOf(PConstCellTree tree) const;
  std::uint32_t RecordClusters(const TRecordHeader& header) const;

  std::uint32_t WriteCount() const { return FWriteCount; }
  std::uint32_t FreeRunCount() const { return FFreeRunCount; }

  // Write-behind for every bank of the block, those made later included (bank_file.h).
  void SetWriteBehind(bool on);
  // Writes what waits in every bank; the first failure raises after the others are written.
  void WritePending();
  // The first remembered failure of a bank's waiting write; empty when none.
  std::string WriteFailure() const;

 protected:
  std::unique_ptr<TKRStoreBank> MakeBankObject(std::string fileName) override;
  TKRObjBank& CheckedBank(std::uint32_t bank) const;

  std::uint32_t FWriteCount = 0;
  std::uint32_t FFreeRunCount = 0;
  bool FWriteBehind = false;
};

class TKrsTransactBlock : public TKRSBlock {
 public:
  using TKRSBlock::TKRSBlock;
  std::string GetPrefix() const override { return "Trans_"; }
  std::string GetExtension() const override { return "krj"; }
  void AfterLoad() override;
  void BeforeReload() override;

  TKRTransactBank& TransBank(int i) const { return static_cast<TKRTransactBank&>(Bank(i)); }

  // Appends transaction n; see the workings in the source. After a failed append (or flush) of
  // the journal every later append raises until the block is made again from its files.
  void Append(std::uint32_t n, PConstCellTree tree, bool allowOlder, bool flush);
  // The error of the append that failed; empty while none has.
  const std::string& Failure() const { return FFailure; }
  // Drops the transactions after n; the count removed.
  std::uint32_t Truncate(std::uint32_t n);
  // The next transaction of the enumeration into CurrentRecord; false at the end.
  bool Next();
  void ResetEnum() { FEnumBank = 0; }
  void PositionAt(std::uint32_t n);
  std::uint32_t CurrentNo() const;
  PConstCellTree CurrentRecord() const;
  // True when no bank holds data.
  bool IsEmptyOfData() const;
  std::uint32_t FirstNo() const;
  std::uint32_t LastNo() const;
  // Reads the last bank's last record into LastRecord; nil when none.
  PConstCellTree ReadLast();
  PConstCellTree LastRecord() const { return FLastRecord.get(); }
  // Transaction n (a new tree the caller frees); nil when no bank holds it.
  PCellTree FindRecord(std::uint32_t n);
  TKRTransactBank& NewBankNumbered(int k);
  void FlushAll();

 protected:
  std::unique_ptr<TKRStoreBank> MakeBankObject(std::string fileName) override;

  int FEnumBank = 0;
  TCellHolder FLastRecord;
  std::string FFailure;
};

}  // namespace kr
