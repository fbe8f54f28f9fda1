/*
 * Keeps transaction records back to back in one file, with the offset of the last one in the
 * header. Opening converts an older file and cuts whatever lies past the last record, so that
 * Append can take the file size as the place for the next one. Reads go through the shared Buffer,
 * and callers get malloc copies of it; Next also keeps its place in ReadPosition. Append, CutAfter
 * and Clear run inside Changing, which remembers an error in FFailure, and CheckUsable then
 * refuses further changes. Backup and Clean close the stream while the file is copied or replaced,
 * then open it again.
 */
#include "storage/personal/unitary_journal.h"

#include <cstdlib>
#include <cstring>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/files/folders.h"
#include "foundation/files/engine_paths.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "storage/store/object_record.h"
#include "storage/personal/unitary_data_file.h"

namespace kr {

namespace {

constexpr std::uint32_t kJournalOpenMode = plat::fmOpenReadWrite | plat::fmShareDenyWrite;
constexpr char kJournalDescription[] = "Korvalenta Unitary Transact Store";
constexpr std::size_t kJournalDescriptionWidth = 92;

// Seeks before writing because reads and writes share one stream position, which the previous call
// may have left elsewhere.
void JournalWriteAt(plat::TStream& stream, std::int64_t offset, const void* bytes,
                    std::int64_t count) {
  stream.Seek(offset, plat::TSeekOrigin::soBeginning);
  stream.WriteBuffer(bytes, count);
}

}  // namespace

// Fills a zeroed block, so the gaps and the unused end of the description stay zero. A description
// over 92 bytes is cut, which keeps it inside the 205 bytes and its length inside the single byte
// at 112.
std::vector<std::uint8_t> UnitaryJournalHeader(std::int64_t lastOffset,
                                               std::string_view description) {
  if (description.empty()) description = kJournalDescription;
  if (description.size() > kJournalDescriptionWidth) {
    description = description.substr(0, kJournalDescriptionWidth);
  }
  std::vector<std::uint8_t> bytes(kJournalHeaderSize, 0);
  StoreLE<std::int32_t>(bytes.data(), -1);
  StoreLE<std::int64_t>(bytes.data() + 4, lastOffset);
  bytes[112] = static_cast<std::uint8_t>(description.size());
  std::memcpy(bytes.data() + 113, description.data(), description.size());
  return bytes;
}

// Only keeps the counters. The size added is the packed size, even when the tree passed in is not
// packed.
void TCustomTransactionStore::Append(std::uint32_t number, PConstCellTree tree, bool) {
  ++WriteCount;
  WrittenBytes += static_cast<std::int32_t>(CellTreePackedSize(tree));
  LastAppended = number;
}

TUnitaryTransactStore::TUnitaryTransactStore(std::string path) : Path(std::move(path)) {
  // Must come before Open, which would make an empty journal if an interrupted replacement had
  // left no file at the path.
  FinishReplacement(Path);
  Open(false);
}

void TUnitaryTransactStore::Open(bool skipChecks) {
  // The old stream is let go first, because it holds the file open with writing denied to others.
  Stream.reset();
  // A file of 204 bytes is made anew, one of exactly 205 is kept as a journal without records.
  if (!plat::FileExists(Path) || GetFileSize64(Path) < kJournalHeaderSize) {
    TFlushFileStream made(Path, plat::fmCreate);
    const auto header = UnitaryJournalHeader(0);
    made.WriteBuffer(header.data(), kJournalHeaderSize);
    made.Flush();
  }
  Stream = std::make_unique<TFlushFileStream>(Path, kJournalOpenMode);
  if (skipChecks) return;
  std::int32_t mark = 0;
  Stream->Seek(0, plat::TSeekOrigin::soBeginning);
  Stream->ReadBuffer(&mark, 4);
  // Conversion precedes CheckTail because it writes the last offset that CheckTail relies on.
  if (mark != -1) ConvertOldFormat();
  CheckTail();
}

std::int64_t TUnitaryTransactStore::LastOffset() {
  std::int64_t offset = 0;
  Stream->Seek(4, plat::TSeekOrigin::soBeginning);
  Stream->ReadBuffer(&offset, 8);
  return offset;
}

void TUnitaryTransactStore::WriteLastOffset(std::int64_t offset) {
  JournalWriteAt(*Stream, 4, &offset, 8);
}

// Each call overwrites Buffer, so a pointer into it holds only until the next record is read.
std::uint32_t TUnitaryTransactStore::ReadRecord(std::int64_t offset) {
  return ReadUnitaryRecord(*Stream, Path, offset, Buffer);
}

PCellTree TUnitaryTransactStore::CopyBuffer(std::uint32_t size) const {
  void* block = std::malloc(size);
  if (!block) throw std::bad_alloc();
  std::memcpy(block, Buffer.data(), size);
  return static_cast<PCellTree>(block);
}

// Finds the last record by walking all of them. With records of 40 and 60 bytes the walk visits
// 205 and 245 and stops at 305, so 245 goes into the header. The header is written only after the
// whole walk, so a record that cannot be read leaves the old mark in place.
void TUnitaryTransactStore::ConvertOldFormat() {
  DataStoreLog().Write("Файл транзакций будет конвертирован в новую версию...");
  try {
    std::int64_t last = kJournalHeaderSize;
    std::int64_t position = kJournalHeaderSize;
    const std::int64_t end = Stream->Size();
    while (position < end) {
      last = position;
      position += ReadRecord(position);
    }
    const auto header = UnitaryJournalHeader(
        last, std::string(kJournalDescription) + " Version = " + std::to_string(last));
    JournalWriteAt(*Stream, 0, header.data(), kJournalHeaderSize);
    Stream->Flush();
  } catch (...) {
    DataStoreLog().Write("Ошибка при конвертировании файла транзакций!");
    throw;
  }
  DataStoreLog().Write("Файл транзакций успешно конвертирован.");
}

// Works out where the last record ends and cuts the rest. With the last record at 205 and a size
// of 60 in its head, the file should end at 265; a length of 300 loses 35 bytes. With no record,
// everything past the header goes.
void TUnitaryTransactStore::CheckTail() {
  const std::int64_t length = Stream->Size();
  const std::int64_t last = LastOffset();
  std::int64_t expected = kJournalHeaderSize;
  if (last != 0) {
    // A last record at or past the end means the file lost bytes it had: cutting it back to the
    // header would throw the whole journal away.
    if (last < kJournalHeaderSize) RaiseCorruptRecord(Path, last, "смещение вне области записей");
    // The four bytes of the record head must lie inside the file before they are read.
    if (last > length - 4) RaiseError("DataFile.Size < ANewSize");
    std::uint32_t head = 0;
    Stream->Seek(last, plat::TSeekOrigin::soBeginning);
    Stream->ReadBuffer(&head, 4);
    // The low 24 bits of the head hold the record size; the top byte is masked away.
    expected = last + static_cast<std::int64_t>(head & 0xFFFFFF);
    if (expected > length) RaiseError("DataFile.Size < ANewSize");
    // Reads the whole record before the cut, so an error raised here leaves the file length as it
    // was.
    ReadRecord(last);
  }
  if (length == expected) return;
  DataStoreLog().WriteFmt("Файл транзакций режется на %f Kb",
                          {static_cast<double>(length - expected) / 1024});
  Stream->SetSize(expected);
  Stream->Flush();
}

std::uint32_t TUnitaryTransactStore::LastNumber() {
  const std::int64_t last = LastOffset();
  if (last == 0 || last >= Stream->Size()) return 0;
  ReadRecord(last);
  return TreeHeadNumber(reinterpret_cast<PConstCellTree>(Buffer.data()));
}

std::uint32_t TUnitaryTransactStore::FirstNumber() {
  std::uint32_t number = 0;
  return Next(number) ? number : 0;
}

// Only a number of 0 moves the position; any other value just continues from ReadPosition and is
// not looked up. FirstNumber calls this with 0, so it restarts a walk in progress and replaces
// Current.
bool TUnitaryTransactStore::Next(std::uint32_t& number) {
  if (number == 0) ReadPosition = kJournalHeaderSize;
  if (ReadPosition >= Stream->Size()) return false;
  const std::uint32_t size = ReadRecord(ReadPosition);
  ReadPosition += size;
  Current.reset(CopyBuffer(size));
  number = TreeHeadNumber(Current.get());
  return true;
}

// Scans from the first record, since there is no index. On success Buffer still holds the record
// found and size its length, which Find uses to copy it without a second read.
std::int64_t TUnitaryTransactStore::FindOffset(std::uint32_t number, std::uint32_t& size) {
  std::int64_t position = kJournalHeaderSize;
  const std::int64_t end = Stream->Size();
  while (position < end) {
    size = ReadRecord(position);
    if (TreeHeadNumber(reinterpret_cast<PConstCellTree>(Buffer.data())) == number) {
      return position;
    }
    position += size;
  }
  RaiseErrorFmt("Транзакция %d не найдена в файле транзакций %s",
                {static_cast<std::int64_t>(number), std::string_view(Path)});
}

PCellTree TUnitaryTransactStore::Find(std::uint32_t number) {
  // An empty journal answers nil here, because the scan would raise.
  if (Stream->Size() <= kJournalHeaderSize) return nullptr;
  std::uint32_t size = 0;
  FindOffset(number, size);
  return CopyBuffer(size);
}

PCellTree TUnitaryTransactStore::Last() {
  const std::int64_t last = LastOffset();
  if (last == 0 || last >= Stream->Size()) return nullptr;
  return CopyBuffer(ReadRecord(last));
}

void TUnitaryTransactStore::CheckUsable() const {
  if (FFailure.empty()) return;
  RaiseErrorFmt("Файл транзакций %s не принимает изменений после ошибки записи (%s); он будет "
                "восстановлен при следующем открытии",
                {std::string_view(Path), std::string_view(FFailure)});
}

template <typename F>
void TUnitaryTransactStore::Changing(F&& change) {
  CheckUsable();
  try {
    change();
  } catch (const std::exception& e) {
    FFailure = e.what();
    if (FFailure.empty()) FFailure = "?";
    DataStoreLog().Write("Ошибка записи в файл транзакций " + Path + ": " + FFailure);
    throw;
  }
}

void TUnitaryTransactStore::Append(std::uint32_t number, PConstCellTree tree, bool noFlush) {
  if (TreeHeadNumber(tree) != number) {
    RaiseError("Номер транзакции в заголовке записи не совпадает");
  }
  CheckUsable();
  TCellHolder packed;
  PConstCellTree bytes = tree;
  if (!CellTreeIsPacked(tree)) {
    packed.reset(PackCellTree(tree));
    bytes = packed.get();
  }
  // With one record of 60 bytes the file ends at 265: the new record goes there and the header
  // offset changes from 205 to 265. The old offset is kept for the way back.
  const std::int64_t start = Stream->Size();
  const std::int64_t previous = LastOffset();
  Changing([&] {
    try {
      JournalWriteAt(*Stream, start, bytes, CellSize(bytes));
      if (!noFlush) Stream->Flush();
      WriteLastOffset(start);
      if (!noFlush) Stream->Flush();
    } catch (...) {
      // Nothing may be built on a part of the record: the header goes back and the record is cut
      // off, as far as the disk lets. Not flushed: a file whose flush failed is never flushed
      // again; the next open finds either this or the old header with a tail it cuts.
      try {
        WriteLastOffset(previous);
        Stream->SetSize(start);
      } catch (...) {
      }
      throw;
    }
  });
  // Reached only when the write succeeded, so the counters leave out failed records.
  TCustomTransactionStore::Append(number, tree, noFlush);
}

// The search runs outside Changing, so a number that is not found raises without failing the
// journal.
void TUnitaryTransactStore::CutAfter(std::uint32_t number) {
  CheckUsable();
  DataStoreLog().WriteFmt("Файл транзакций срезается: %d -> %d",
                          {static_cast<std::int64_t>(LastNumber()),
                           static_cast<std::int64_t>(number)});
  std::int64_t length = kJournalHeaderSize;
  std::int64_t last = 0;
  if (number != 0) {
    std::uint32_t size = 0;
    last = FindOffset(number, size);
    length = last + size;
  }
  Changing([&] {
    // The reverse of the order in Append: the header moves back before the file shrinks. A crash
    // in between leaves a surplus tail that the next open cuts, whereas shrinking first could
    // leave the header pointing past the end.
    WriteLastOffset(last);
    Stream->Flush();
    Stream->SetSize(length);
    Stream->Flush();
  });
}

void TUnitaryTransactStore::Clear() {
  Changing([&] {
    // A size of 0 makes Open write a new header and start an empty journal.
    Stream->SetSize(0);
    Stream->Flush();
    Stream.reset();
    Open(false);
  });
}

void TUnitaryTransactStore::Backup(std::string_view folder) {
  CheckUsable();
  Stream->Flush();
  Stream.reset();
  try {
    CopyFileToFolder(folder, Path);
  } catch (...) {
    // Reopened on both paths, so that the journal stays usable after a failed copy. The checks are
    // skipped, as copying changes no record.
    Open(true);
    throw;
  }
  Open(true);
}

void TUnitaryTransactStore::Clean() {
  CheckUsable();
  const std::uint32_t n = LastNumber();
  if (n == 0) return;
  DataStoreLog().Write("Очистка журнала транзакций.");
  try {
    const std::string tmp = Path + "tmp";
    // A leftover temporary journal would be opened with its records, and the new one would then be
    // added after them.
    if (plat::FileExists(tmp) && !plat::DeleteFile(tmp)) RaiseError("not DeleteFile");
    {
      // The inner scope closes the temporary file before ReplaceFromTmp takes it.
      TUnitaryTransactStore cleaned(tmp);
      TCellHolder last(Last());
      cleaned.Append(n, last.get(), false);
    }
    Stream->Flush();
    Stream.reset();
    Buffer = {};
    ReplaceFromTmp(Path);
  } catch (...) {
    DataStoreLog().Write("Ошибка при очистке журнала транзакций!");
    Open(false);
    throw;
  }
  Open(false);
  DataStoreLog().Write("Очистка журнала транзакций выполнена.");
}

}  // namespace kr
