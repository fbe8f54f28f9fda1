// The unitary data store: every version of an object or list is appended whole to one data file,
// and two index files map the index of an object (or list) to the offset of its latest record.
//
// Data file (little-endian):
//
//   0    i32   format mark, -1 (an older format kept the data version here)
//   4    i32   data version
//   8    i64   committed length in bytes
//   16   100   zero
//   116  u8    length of the description (at most 88)
//   117  88    "Korvalenta Unitary Data Store Version = -1", the rest zero
//   205  ...   records back to back: each one packed cell tree whose cell header gives its length;
//              the tree's user data holds the id in its first word and the data version it was
//              written at in its third
//
// Index file ("Objs.dat", "Lists.dat"):
//
//   0    i32   data version at the last clean close; 0 = not reliable (also while open)
//   4    i32   records in the data file at that close
//   8    i32   index entries (objects and lists) at that close
//   12   100   zero
//   112  u8    length of the description (at most 100)
//   113  100   "Korvalenta DAT File", the rest zero
//   213  i64   entry n at 213 + 8 (n - 1): offset of the latest record of index n, 0 = none
//
// A commit only rewrites the data file's header, so a crash loses at most the uncommitted tail;
// an index that was not closed cleanly is rebuilt from the data file. Every record read is
// checked (bounds, cell-tree shape, id) before it is used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/files/file_streams.h"
#include "storage/personal/data_store.h"

namespace kr {

inline constexpr std::int64_t kUnitaryDataHeaderSize = 205;
inline constexpr std::int64_t kUnitaryDATHeaderSize = 213;

// The 205 header bytes of a data file.
std::vector<std::uint8_t> UnitaryDataHeader(std::int32_t version, std::int64_t committedLength);
// The 213 header bytes of an index file.
std::vector<std::uint8_t> UnitaryDATHeader(std::int32_t version, std::int32_t records,
                                           std::int32_t entries);

// Reads the record at the offset of a data or journal file into the buffer (grown as needed, never
// beyond the largest cell) and answers its length. Raises "ObjSize = 0" for a zero size and the
// corruption error of the file (naming the offset) for a record that does not lie whole inside
// the file after the 205-byte header or is no well-formed cell tree.
std::uint32_t ReadUnitaryRecord(plat::TStream& stream, const std::string& fileName,
                                std::int64_t offset, std::vector<std::uint8_t>& buffer);

class TUnitaryDATFile {
 public:
  explicit TUnitaryDATFile(std::string path) : Path(std::move(path)) {}

  // Makes the file when missing or short, opens it; an unreliable file is cut to its header.
  // Answers the header's version and marks the file unreliable until Close.
  std::int32_t Open();
  std::int64_t Lookup(std::uint32_t n);
  // A write beyond the end first extends the file with zero entries.
  void Store(std::uint32_t n, std::int64_t offset);
  std::uint32_t Count();
  bool IsEmpty();
  void Truncate();
  // The records field of the header as it was at Open.
  std::int32_t HeaderRecords() const { return FHeaderRecords; }
  // The entries field of the header as it was at Open.
  std::int32_t HeaderEntries() const { return FHeaderEntries; }
  void Close(std::int32_t version, std::int32_t records, std::int32_t entries);
  bool IsOpen() const { return Stream != nullptr; }

  std::string Path;
  std::unique_ptr<TFlushFileStream> Stream;

 private:
  std::int32_t FHeaderRecords = 0;
  std::int32_t FHeaderEntries = 0;
};

class TUnitaryDAT {
 public:
  TUnitaryDAT(std::string objectsPath, std::string listsPath)
      : Objects(std::move(objectsPath)), Lists(std::move(listsPath)) {}

  // Opens both files; when their versions differ, an entry count leaves its id range, or the
  // entries do not add up to the count their headers wrote at the clean close (a file cut or
  // grown by whole entries), both are truncated and DatVersion is 0, so the index is rebuilt.
  void Open();
  // By the id's kind and index; an id of neither kind raises "IDO_gType(IDO)".
  std::int64_t Lookup(TObjId id);
  void Store(TObjId id, std::int64_t offset);
  std::uint32_t ObjectCount() { return Objects.Count(); }
  std::uint32_t ListCount() { return Lists.Count(); }
  bool BothEmpty() { return Objects.IsEmpty() && Lists.IsEmpty(); }
  std::int32_t RecordCount() const { return Objects.HeaderRecords(); }
  void Truncate();
  // Closes both with (version, records, ObjectCount + ListCount), or all zero while Reindexing.
  void Close(std::int32_t version, std::int32_t records);

  TUnitaryDATFile Objects;
  TUnitaryDATFile Lists;
  std::int32_t DatVersion = 0;
  bool Reindexing = false;
};

class TUnitaryStore : public TCustomDataStore {
 public:
  // Finishes an interrupted replacement and opens the store; with tmpIndexNames the index files
  // are "Objs.dattmp" and "Lists.dattmp".
  TUnitaryStore(std::string path, bool tmpIndexNames);
  ~TUnitaryStore() override;

  PCellTree Read(TObjId id) override;
  // The tree's head must be the id. Nothing is flushed.
  void Write(TObjId id, PConstCellTree tree) override;
  // A deleted object's last record stays readable.
  void Delete(TObjId) override {}
  void Commit() override;
  void Clear() override;
  void Backup(std::string_view folder) override;
  void Rebuild(std::int32_t validVersion) override;
  void Compact() override;
  // The header names the version and committed length from before the last commit again
  // (flushed); the open that follows cuts the commit's records off and rebuilds the index.
  bool TakeBackLastCommit() override;

  // Rebuilds the index from the data file.
  void Reindex();

  TUnitaryDAT Index;
  std::unique_ptr<TFlushFileStream> Stream;
  std::vector<std::uint8_t> Buffer;
  std::string Path;
  std::int32_t RecordCount = 0;
  bool TmpIndexNames = false;

 private:
  void OpenStore();
  void OpenDataFile();
  // The committed length at the last open or commit; the version and length from before the
  // last commit, while it can be taken back.
  std::int64_t FCommittedLength = 0;
  std::int32_t FTakeBackVersion = 0;
  std::int64_t FTakeBackLength = 0;
  bool FCanTakeBack = false;
  // Closes the files; cleanly: the index is closed with the store's version.
  void CloseAll(bool cleanly) noexcept;
  void RebuildFile(std::int32_t limit);
  // Appends the records that the index names, objects then lists, to the stream.
  void CopyIndexedRecords(TUnitaryDAT& index, plat::TStream& target);
};

}  // namespace kr
