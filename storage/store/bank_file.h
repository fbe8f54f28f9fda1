// Bank files: the files all data of the standard store lives in.
//
//   0      1024-byte text header (fixed-width, space-padded decimal and text fields)
//   1024   data area, a whole number of clusters; cluster n (from 1) at data offset
//          (n - 1) x cluster size
//
// Header fields (offset, width):
//   0   20  kind name: "Object Bank", "Transact Bank", "DAT Bank", "Bank Map"
//   22   2  created flag, 1
//   25   8  number: data version at the last clean close; -1 while open for writing
//   35  38  store identity (a GUID in braces)
//   80   8  save counter: incremented at every close after a change
//   90   8  map bank: generation           | transaction bank: position of the last record
//  100   8  map bank: cluster size
//  110   8  map bank: clusters per bank
//  120   8  map bank: object data banks at the last close
//  130   8  map bank: object DAT banks
//  140   8  map bank: list DAT banks
//
// Object banks hold object records (object_record.h) at clusters of the store's cluster size;
// transaction banks hold the journal as a chain of records with a cluster size of 1, so a
// record's position (from 1) is its data offset + 1; DAT and map banks hold plain bytes.
//
// Every open of a bank file runs under one process-wide lock (GlobalBankLock). A bank opened for
// writing shows -1 in its number field until it is closed, so a file found with -1 was not
// closed cleanly.
//
// CopyFrom: mode 0 copies the file; modes 1 and 2 first mark the target unfinished (-1, made when
// missing), write the source's data area compressed or expanded (compressed_bank.h) into the
// target's name + "tmp", give it the source's header fields (save counter and map generation
// unchanged, as in a plain copy) and only then let it replace the target, so a failed copy leaves
// the target's data as it was, marked unfinished.
//
// Every read checks offsets and sizes against the file before it allocates or uses anything; a
// damaged record raises with its file offset and the reason.
//
// Records and their headers are read through a read-only view of the whole file, mapped when
// first needed and again when a read reaches past it (the file has grown), so that a read costs
// no system call. Writes go through the stream; the shared view sees them. The view never
// reaches past the end of the file: the file only shrinks through this bank (SetDataSize), and
// that, like every close, reopen or copy, lets the view go; other processes cannot write while
// the bank holds the file open (share modes).
//
// Write-behind (the work area's object banks, SetWriteBehind): record writes that continue one
// another at the end of the data wait in memory, up to kWriteBehindLimit bytes, and reach the
// file together in one call when anything touches that part of the bank (a read, a write that
// does not continue them, a resize, a flush, a close) or when WritePending is called. The bank's
// data size counts them. A bank whose waiting bytes could not be written refuses further writes
// and a clean close, so that its number never stands for data that did not reach the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/files/file_streams.h"
#include "foundation/jobs/sys_log.h"
#include "platform/mapped_file.h"
#include "platform/sync.h"
#include "storage/store/object_record.h"
#include "storage/store/store_communicator.h"

namespace kr {

// The channel of the store engine's lines (banks, blocks, storages, check points, the store).
const TSysLog& StoreEngineLog();

// Held during every open of every bank file of the process.
plat::TCriticalSection& GlobalBankLock();

// Header fields: offsets and widths.
struct TBankField {
  std::int32_t Offset;
  std::int32_t Width;
};
inline constexpr TBankField kFieldKindName{0, 20};
inline constexpr TBankField kFieldCreated{22, 2};
inline constexpr TBankField kFieldNumber{25, 8};
inline constexpr TBankField kFieldIdentity{35, 38};
inline constexpr TBankField kFieldSaveCounter{80, 8};
inline constexpr TBankField kFieldGeneration{90, 8};
inline constexpr TBankField kFieldMapClasterSize{100, 8};
inline constexpr TBankField kFieldMapClastersByBank{110, 8};
inline constexpr TBankField kFieldMapDataBanks{120, 8};
inline constexpr TBankField kFieldMapObjDatBanks{130, 8};
inline constexpr TBankField kFieldMapListDatBanks{140, 8};
inline constexpr TBankField kFieldLastRecord{90, 8};

// The most bytes a bank holds back under write-behind.
inline constexpr std::int64_t kWriteBehindLimit = 256 * 1024;

// Copy modes of CopyFrom.
inline constexpr int kCopyPlain = 0;
inline constexpr int kCopyCompress = 1;
inline constexpr int kCopyDecompress = 2;

class TKRStoreBank {
 public:
  // Keeps both; the file is not touched (see Attach). Without a communicator the bank only
  // reads its header (ReadIdentityOf).
  TKRStoreBank(std::string fileName, TKrsCommunicator* communicator);
  virtual ~TKRStoreBank();
  TKRStoreBank(const TKRStoreBank&) = delete;
  TKRStoreBank& operator=(const TKRStoreBank&) = delete;

  // The second half of construction: when the file does not exist, opens it for writing at
  // once, which makes it with a fresh header.
  void Attach();

  virtual bool IsModified() const { return FModified; }
  virtual void CopyFrom(TKRStoreBank& source, int mode);
  virtual void AfterCopy(TKRStoreBank& source, int mode) {}
  virtual void BeforeClose(bool modified) {}
  virtual void SetNumber(std::int64_t n);
  virtual void InitHeader();
  virtual std::string GetKindName() const { return "abstract"; }
  virtual std::int32_t GetClusterSize() const;
  virtual std::int64_t GetCapacity() const;
  virtual void CheckHeader();
  virtual void Repair() {}

  void EnsureOpen();
  void OpenForWrite();
  void Close(std::int64_t number);
  // Lets the file go without writing anything (no header field, no flush): after a failed
  // write the file keeps what it holds, and a bank opened for writing still reads -1.
  void Abandon();
  void Delete();
  // Writes what is written so far through to the disk (when the bank is open).
  void Flush();

  // Write-behind on or off (see the top of this file); turning it off writes what waits.
  void SetWriteBehind(bool on);
  // Writes what waits, in one call. A failure raises and is remembered (WriteFailure).
  void WritePending();
  bool HasPending() const { return !FPending.empty(); }
  // The error of a write of waiting bytes that failed; empty while none has.
  const std::string& WriteFailure() const { return FWriteFailure; }

  std::int64_t DataSize();
  std::int64_t FileSize();
  std::int64_t Position();
  std::uint32_t UsedClusters();
  bool ClusterExists(std::uint32_t cluster);
  std::uint32_t DataClusters();
  void SetDataSize(std::int64_t bytes);
  void GrowTo(std::int64_t bytes);
  void SeekCluster(std::uint32_t cluster, std::int64_t offset);

  // Header fields. Setters open for writing and mark the bank modified.
  std::int64_t ReadField(TBankField field);
  void WriteField(TBankField field, std::int64_t value);
  // A text field, trimmed.
  std::string ReadTextField(TBankField field);
  std::string KindName();
  std::int64_t Number() { return ReadField(kFieldNumber); }
  std::string StoreIdentity();
  void SetStoreIdentity(const std::string& identity);
  std::int64_t SaveCounter() { return ReadField(kFieldSaveCounter); }
  std::int64_t CreatedFlag() { return ReadField(kFieldCreated); }

  void CopyHeaderFrom(TKRStoreBank& source, bool keepNumber);
  void MarkModified();
  // Whether this bank and `other` are copies of one state of a bank: neither shows -1 and the
  // kind, created flag, number, store identity, save counter and the kind's own fields
  // (OwnFields) are equal. Every change of a bank's data comes after -1 is on the disk and ends
  // at a close that raises the save counter before the number is written back, and copies carry
  // the save counter; so two such banks hold the same data, whatever their compression.
  bool SameStateAs(TKRStoreBank& other);
  // The header fields of the bank's kind beyond those every bank has.
  virtual std::vector<TBankField> OwnFields() const { return {}; }

  // The store identity written in a bank file.
  static std::string ReadIdentityOf(const std::string& fileName);

  const std::string& FileName() const { return FFileName; }
  bool Opened() const { return FOpened; }
  bool Writable() const { return FWritable; }
  std::int64_t NumberAtOpen() const { return FNumberAtOpen; }
  TKrsCommunicator* Communicator() const { return FCommunicator; }

 protected:
  TFileStreamWithTextHeader& Stream();
  // The file offset of a data position, for error texts.
  static std::int64_t FileOffsetOf(std::int64_t dataPosition) {
    return dataPosition + kBankHeaderSize;
  }
  // Reads exactly count bytes at the data position; a short read raises as a damaged file.
  void ReadExact(void* buffer, std::int64_t count, std::int64_t position,
                 std::string_view what);
  // The count bytes of the data area from the position, through the view (mapped or mapped
  // anew as needed); nil when they do not lie inside the data. Valid until the next write,
  // resize, close or view of this bank.
  const std::uint8_t* ViewedData(std::int64_t position, std::int64_t count);
  void DropView() noexcept { FView = plat::TFileView(); }
  // Writes count bytes at the data position (the bank open for writing), held back when
  // write-behind lets it.
  void WriteData(std::int64_t position, const void* bytes, std::int64_t count);
  // Writes what waits when the count bytes from the data position reach into it.
  void WritePendingIn(std::int64_t position, std::int64_t count);

  std::string FFileName;
  std::unique_ptr<TFileStreamWithTextHeader> FStream;
  bool FModified = false;
  std::int64_t FNumberAtOpen = 0;
  TKrsCommunicator* FCommunicator = nullptr;
  bool FOpened = false;
  bool FWritable = false;
  // The whole file as it was when mapped (see the top of this file); empty when none.
  plat::TFileView FView;
  // Write-behind: the bytes that wait; they continue the stream's data at its end.
  bool FWriteBehind = false;
  std::vector<std::uint8_t> FPending;
  std::string FWriteFailure;

 private:
  void OpenFile(bool forWrite);
  // Copy modes 1 and 2 (compressed_bank.h).
  void CopyCompressed(TKRStoreBank& source, int mode);
};

// Makes a bank of the class on the file and attaches it (see TKRStoreBank::Attach).
template <class TBank>
std::unique_ptr<TBank> MakeBank(std::string fileName, TKrsCommunicator* communicator) {
  auto bank = std::make_unique<TBank>(std::move(fileName), communicator);
  bank->Attach();
  return bank;
}

// A bank of plain bytes at a cluster size of 1.
class TKRBytesBank : public TKRStoreBank {
 public:
  using TKRStoreBank::TKRStoreBank;
  std::int32_t GetClusterSize() const override { return 1; }

  // "Попытка читать больше, чем есть" when the run passes the end of the data.
  void ReadBytes(void* buffer, std::int64_t count, std::int64_t position);
  // Grows the data as needed.
  void WriteBytes(const void* buffer, std::int64_t count, std::int64_t position);
};

class TKRDATBank : public TKRBytesBank {
 public:
  using TKRBytesBank::TKRBytesBank;
  std::string GetKindName() const override { return "DAT Bank"; }
};

class TKRMapBank : public TKRBytesBank {
 public:
  using TKRBytesBank::TKRBytesBank;
  std::string GetKindName() const override { return "Bank Map"; }
  void AfterCopy(TKRStoreBank& source, int mode) override;
  void BeforeClose(bool modified) override;
  void CheckHeader() override;
  std::vector<TBankField> OwnFields() const override;
};

// A bank of object records.
class TKRCustomObjBank : public TKRStoreBank {
 public:
  using TKRStoreBank::TKRStoreBank;

  // The 12 bytes at the cluster; cluster 0 raises "AClaster = 0", a header that does not lie
  // inside the data raises as a damaged record.
  TRecordHeader ReadRecordHeader(std::uint32_t cluster);
  // The record's tree (a new block the caller frees) after checking it against the file and its
  // header (object_record.h's checks); a free-run record is refused. The header goes to
  // `header` when given.
  PCellTree ReadRecord(std::uint32_t cluster, TRecordHeader* header = nullptr);
  // Writes the packed tree as a record with the id (see object_record.h). A checksum that
  // differs from a non-zero expected one is logged, not refused.
  void WriteRecord(std::uint32_t cluster, PConstCellTree tree, std::uint32_t expectedChecksum,
                   std::uint32_t id);
  void WriteRecordHeader(std::uint32_t cluster, const TRecordHeader& header);

 protected:
  std::int64_t ClusterPosition(std::uint32_t cluster) {
    return std::int64_t{cluster - 1} * GetClusterSize();
  }

 private:
  // ReadRecord through the stream, with every check and its message; the view's read falls
  // back to it for anything that does not pass.
  PCellTree ReadRecordFromStream(std::uint32_t cluster, TRecordHeader* header);
};

class TKRObjBank : public TKRCustomObjBank {
 public:
  using TKRCustomObjBank::TKRCustomObjBank;
  std::string GetKindName() const override { return "Object Bank"; }
};

// The journal: records one after another from position 1; field 90 holds the position of the
// last one.
class TKRTransactBank : public TKRCustomObjBank {
 public:
  using TKRCustomObjBank::TKRCustomObjBank;
  ~TKRTransactBank() override;

  std::string GetKindName() const override { return "Transact Bank"; }
  std::int32_t GetClusterSize() const override { return 1; }
  void AfterCopy(TKRStoreBank& source, int mode) override;
  void CheckHeader() override;
  void Repair() override;
  std::vector<TBankField> OwnFields() const override { return {kFieldLastRecord}; }

  void Rewind() { FCursor = 1; }
  // Reads the record at the cursor into CurrentRecord and moves past it; false at the end.
  bool ReadNext();
  // The number of CurrentRecord, 0 when there is none.
  std::uint32_t CurrentNo() const;
  PConstCellTree CurrentRecord() const { return FCurrentRecord.get(); }
  // The number of the record at position 1 and of the last record; 0 when there is none.
  std::uint32_t FirstNo();
  std::uint32_t LastNo();
  // Transaction n (a new tree the caller frees), nil when the bank does not hold it.
  PCellTree FindRecord(std::uint32_t n);
  void Append(std::uint32_t n, PConstCellTree tree, bool flush);
  void CutAfter(std::uint32_t n);
  bool Scan(bool stopAtFirstError);
  // Field 90 := the last appended position and a flush through to the disk, when the bank has
  // changed and appended.
  void WriteLastPosition();

  std::int64_t LastRecordPosition() { return ReadField(kFieldLastRecord); }
  std::int64_t Cursor() const { return FCursor; }

 private:
  // Cuts the data to newSize bytes, logging the length removed.
  void CutData(std::int64_t newSize);
  // Takes an appended record off again after its flush failed: the data back to dataSize, the
  // last-record field back to lastPosition, and a flush. False when any of it failed.
  bool CutBack(std::int64_t dataSize, std::int64_t lastPosition) noexcept;
  void BuildIndex();

  TCellHolder FFirstRecord;
  TCellHolder FCurrentRecord;
  bool FIndexed = false;
  std::unordered_map<std::uint32_t, std::int64_t> FIndex;  // number - first number -> position
  std::uint32_t FFirstIndexed = 0;
  std::uint32_t FLastIndexed = 0;
  std::int64_t FCursor = 1;
  std::int64_t FLastAppended = 0;
};

}  // namespace kr
