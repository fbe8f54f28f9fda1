// The transaction journal of the simple object service: one append-only file of transaction
// records, so that data can be brought forward again after a crash or a restore.
//
// Journal file (little-endian):
//
//   0    i32   format mark, -1 (an older file holds another value and no valid last offset)
//   4    i64   offset of the last record, 0 = no record
//   12   100   zero
//   112  u8    length of the description (at most 92)
//   113  92    "Korvalenta Unitary Transact Store" (after a conversion followed by
//              " Version = " and the decimal last offset), the rest zero
//   205  ...   records back to back: each one packed cell tree whose user data begins with the
//              transaction number
//
// Append writes the record, flushes, then points the header at it and flushes again, so a crash
// leaves either the old header (the half-written tail is cut at the next open) or a whole record.
// A write or flush that fails leaves the journal failed: what the file holds is not known (a
// failed flush may have lost pages without saying which), so the journal takes no more changes
// and flushes the file no more; opening it again recovers from what the disk holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/files/file_streams.h"
#include "storage/personal/data_store.h"

namespace kr {

inline constexpr std::int64_t kJournalHeaderSize = 205;

// The 205 header bytes of a journal; an empty description means the new-file text.
std::vector<std::uint8_t> UnitaryJournalHeader(std::int64_t lastOffset,
                                               std::string_view description = {});

class TCustomTransactionStore {
 public:
  TCustomTransactionStore() = default;
  virtual ~TCustomTransactionStore() = default;
  TCustomTransactionStore(const TCustomTransactionStore&) = delete;
  TCustomTransactionStore& operator=(const TCustomTransactionStore&) = delete;

  // Number of the last record, 0 when there is none.
  virtual std::uint32_t LastNumber() = 0;
  // Number of the first record, 0 when there is none.
  virtual std::uint32_t FirstNumber() = 0;
  // A number of 0 starts at the first record; on success Current holds a copy of the record and
  // number its transaction number.
  virtual bool Next(std::uint32_t& number) = 0;
  // A new packed copy of the record with the number (the caller frees it); nil for an empty
  // journal.
  virtual PCellTree Find(std::uint32_t number) = 0;
  // A new packed copy of the last record, or nil.
  virtual PCellTree Last() = 0;
  // Counts the record; the tree stays the caller's.
  virtual void Append(std::uint32_t number, PConstCellTree tree, bool noFlush);
  // Drops every record after the one with the number (0: all).
  virtual void CutAfter(std::uint32_t number) = 0;
  virtual void Clear() = 0;
  virtual void Backup(std::string_view folder) = 0;
  // Keeps only the last record.
  virtual void Clean() = 0;

  std::int32_t WriteCount = 0;
  TCellHolder Current;
  std::int32_t WrittenBytes = 0;
  std::uint32_t LastAppended = 0;
};

class TUnitaryTransactStore : public TCustomTransactionStore {
 public:
  // Finishes an interrupted replacement, then Open (false).
  explicit TUnitaryTransactStore(std::string path);
  ~TUnitaryTransactStore() override = default;

  // Makes the file when missing or short; unless skipChecks converts an old file and cuts a
  // half-written tail.
  void Open(bool skipChecks);

  std::uint32_t LastNumber() override;
  std::uint32_t FirstNumber() override;
  bool Next(std::uint32_t& number) override;
  // A number that is not in the journal raises.
  PCellTree Find(std::uint32_t number) override;
  PCellTree Last() override;
  // The tree's head must be the number. A failed write or flush cuts the record back as far as
  // it can (without flushing) and leaves the journal failed.
  void Append(std::uint32_t number, PConstCellTree tree, bool noFlush) override;
  void CutAfter(std::uint32_t number) override;
  void Clear() override;
  void Backup(std::string_view folder) override;
  void Clean() override;

  // After a failed write or flush every change (Append, CutAfter, Clear, Clean, Backup) raises
  // until the journal is made anew on its file.
  bool Failed() const { return !FFailure.empty(); }

  std::unique_ptr<TFlushFileStream> Stream;
  std::string Path;
  std::vector<std::uint8_t> Buffer;
  std::int64_t ReadPosition = 0;

 private:
  std::int64_t LastOffset();
  void WriteLastOffset(std::int64_t offset);
  // Reads the record at the offset into Buffer and answers its size.
  std::uint32_t ReadRecord(std::int64_t offset);
  PCellTree CopyBuffer(std::uint32_t size) const;
  // Start of the record with the number; raises when it is not there.
  std::int64_t FindOffset(std::uint32_t number, std::uint32_t& size);
  void ConvertOldFormat();
  void CheckTail();
  // Raises while the journal is failed.
  void CheckUsable() const;
  // Runs a change; an error leaves the journal failed.
  template <typename F>
  void Changing(F&& change);

  std::string FFailure;  // the error that failed the journal
};

}  // namespace kr
