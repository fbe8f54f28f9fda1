/*
 * Stores objects and lists by appending whole records to one data file, and finds the newest
 * record of an id through two tables of offsets. Write appends a record and enters its offset in
 * the index; Read goes from id to offset to a checked copy. Commit then names the new end of the
 * file in the header. Construction, Clear, RebuildFile and TakeBackLastCommit end in OpenStore,
 * which cuts an uncommitted tail and calls Reindex when the index does not match the data. These
 * methods share Stream, its seek position and Buffer, so one call must end before the next begins.
 */
#include "storage/personal/unitary_data_file.h"

#include <chrono>
#include <cstring>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/files/folders.h"
#include "foundation/files/engine_paths.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "storage/store/object_record.h"

namespace kr {

namespace {

constexpr std::uint32_t kOpenMode = plat::fmOpenReadWrite | plat::fmShareDenyWrite;
constexpr char kDataDescription[] = "Korvalenta Unitary Data Store Version = -1";
constexpr char kDATDescription[] = "Korvalenta DAT File";
// Entry counts beyond these leave the id range of the kind.
constexpr std::uint32_t kMaxObjectIndex = kFirstListIdBound - 1;
constexpr std::uint32_t kMaxListIndex = 0x80000000u - kFirstListIdBound;

void WriteAt(plat::TStream& stream, std::int64_t offset, const void* bytes, std::int64_t count) {
  stream.Seek(offset, plat::TSeekOrigin::soBeginning);
  stream.WriteBuffer(bytes, count);
}

// Reads exactly count bytes at the offset; false when the file is shorter.
bool ReadAt(plat::TStream& stream, std::int64_t offset, void* bytes, std::int64_t count) {
  // Subtracting count from the size, rather than adding it to the offset, keeps a huge offset read
  // from a damaged index from overflowing. With 213 bytes and count 12, offset 201 is the last one
  // accepted.
  if (offset < 0 || offset > stream.Size() - count) return false;
  stream.Seek(offset, plat::TSeekOrigin::soBeginning);
  stream.ReadBuffer(bytes, count);
  return true;
}

// Makes (or empties) a data file with a fresh header.
void MakeDataFile(const std::string& path) {
  TFlushFileStream stream(path, plat::fmCreate);
  const auto header = UnitaryDataHeader(0, kUnitaryDataHeaderSize);
  stream.WriteBuffer(header.data(), kUnitaryDataHeaderSize);
  stream.Flush();
}

TObjId RecordId(const std::vector<std::uint8_t>& buffer) {
  return TreeHeadNumber(reinterpret_cast<PConstCellTree>(buffer.data()));
}

std::uint32_t RecordVersion(const std::vector<std::uint8_t>& buffer) {
  return TreeObjVersion(reinterpret_cast<PConstCellTree>(buffer.data()));
}

bool IsIdOfAKind(TObjId id) { return id != 0 && id < 0x80000000u; }

// The block comes from malloc and passes to the caller, so it has to be released with free. The
// size is a parameter because the buffer may be longer than the record in it.
PCellTree CopyRecord(const std::vector<std::uint8_t>& buffer, std::uint32_t size) {
  void* block = std::malloc(size);
  if (!block) throw std::bad_alloc();
  std::memcpy(block, buffer.data(), size);
  return static_cast<PCellTree>(block);
}

std::int64_t ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace

std::vector<std::uint8_t> UnitaryDataHeader(std::int32_t version, std::int64_t committedLength) {
  std::vector<std::uint8_t> bytes(kUnitaryDataHeaderSize, 0);
  StoreLE<std::int32_t>(bytes.data(), -1);
  StoreLE<std::int32_t>(bytes.data() + 4, version);
  StoreLE<std::int64_t>(bytes.data() + 8, committedLength);
  // The length byte leaves out the terminating zero of the literal: 42 for this text, which then
  // fills bytes 117 to 158.
  bytes[116] = sizeof kDataDescription - 1;
  std::memcpy(bytes.data() + 117, kDataDescription, sizeof kDataDescription - 1);
  return bytes;
}

std::vector<std::uint8_t> UnitaryDATHeader(std::int32_t version, std::int32_t records,
                                           std::int32_t entries) {
  std::vector<std::uint8_t> bytes(kUnitaryDATHeaderSize, 0);
  StoreLE<std::int32_t>(bytes.data(), version);
  StoreLE<std::int32_t>(bytes.data() + 4, records);
  StoreLE<std::int32_t>(bytes.data() + 8, entries);
  bytes[112] = sizeof kDATDescription - 1;
  std::memcpy(bytes.data() + 113, kDATDescription, sizeof kDATDescription - 1);
  return bytes;
}

std::uint32_t ReadUnitaryRecord(plat::TStream& stream, const std::string& fileName,
                                std::int64_t offset, std::vector<std::uint8_t>& buffer) {
  const std::int64_t fileSize = stream.Size();
  std::uint8_t head[4];
  if (offset < kUnitaryDataHeaderSize || !ReadAt(stream, offset, head, 4)) {
    RaiseCorruptRecord(fileName, offset, "смещение вне области записей");
  }
  const std::uint32_t size = LoadLE24(head);
  // Tested ahead of the range check below, which would otherwise report a zero size as an ordinary
  // corrupt record.
  if (size == 0) RaiseError("ObjSize = 0");
  if (size < 12 || size > kMaxCellSize) RaiseCorruptRecord(fileName, offset, "неверный размер");
  if (offset + size > fileSize) RaiseCorruptRecord(fileName, offset, "запись выходит за конец файла");
  // The buffer grows but never shrinks, so after a long record it still holds old bytes behind a
  // short one. Callers must go by the returned size, not by buffer.size().
  if (buffer.size() < size) buffer.resize(size);
  ReadAt(stream, offset, buffer.data(), size);
  // The shape check knows neither file nor position, so its message is raised again with both.
  try {
    CheckCellTreeBlock(buffer.data(), size);
  } catch (const Exception& e) {
    RaiseCorruptRecord(fileName, offset, e.Message);
  }
  return size;
}

// --- TUnitaryDATFile ---

std::int32_t TUnitaryDATFile::Open() {
  // A new file gets version 0 and so passes through the same branch below as an unreliable one,
  // ending with no entries.
  if (!plat::FileExists(Path) || GetFileSize64(Path) < kUnitaryDATHeaderSize) {
    TFlushFileStream made(Path, plat::fmCreate);
    const auto header = UnitaryDATHeader(0, 0, 0);
    made.WriteBuffer(header.data(), kUnitaryDATHeaderSize);
    made.Flush();
  }
  Stream = std::make_unique<TFlushFileStream>(Path, kOpenMode);
  std::uint8_t header[12];
  ReadAt(*Stream, 0, header, 12);
  const std::int32_t version = LoadLE<std::int32_t>(header);
  FHeaderRecords = LoadLE<std::int32_t>(header + 4);
  FHeaderEntries = LoadLE<std::int32_t>(header + 8);
  if (version == 0) {
    DataStoreLog().Write("Файл " + Path + " не надежен => самоликведируется");
    Stream->SetSize(kUnitaryDATHeaderSize);
    FHeaderRecords = 0;
    FHeaderEntries = 0;
  }
  // The mark goes to disk before any entry can change. If the index was closed at version 7, this
  // call returns 7 while the file already says 0, so a crash from here on makes the next Open drop
  // the entries.
  const std::int32_t zero = 0;
  WriteAt(*Stream, 0, &zero, 4);
  Stream->Flush();
  return version;
}

std::int64_t TUnitaryDATFile::Lookup(std::uint32_t n) {
  // An index past the end gives the same 0 as an empty entry. No real record can have offset 0,
  // because records start after the 205-byte header.
  if (n == 0 || n > Count()) return 0;
  std::int64_t offset = 0;
  ReadAt(*Stream, kUnitaryDATHeaderSize + 8 * static_cast<std::int64_t>(n - 1), &offset, 8);
  return offset;
}

void TUnitaryDATFile::Store(std::uint32_t n, std::int64_t offset) {
  if (n == 0) RaiseCaseOutOfRange("IDO_gType(IDO)");
  const std::int64_t at = kUnitaryDATHeaderSize + 8 * static_cast<std::int64_t>(n - 1);
  // The file is extended just up to the entry, and the write adds the last 8 bytes. With 2 entries
  // (229 bytes), storing entry 5 first sets the size to 245, leaving entries 3 and 4 zero, and
  // ends at 253.
  if (Stream->Size() < at) Stream->SetSize(at);
  WriteAt(*Stream, at, &offset, 8);
}

std::uint32_t TUnitaryDATFile::Count() {
  // The division drops an incomplete last entry: 20 bytes after the header count as 2 entries.
  const std::int64_t n = (Stream->Size() - kUnitaryDATHeaderSize) / 8;
  return n < 0 ? 0 : n > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

bool TUnitaryDATFile::IsEmpty() { return Stream->Size() == kUnitaryDATHeaderSize; }

void TUnitaryDATFile::Truncate() {
  Stream->SetSize(kUnitaryDATHeaderSize);
  Stream->Flush();
}

void TUnitaryDATFile::Close(std::int32_t version, std::int32_t records, std::int32_t entries) {
  if (!Stream) return;
  // The entries must be on disk before the header gets its version. With a single flush at the
  // end, a crash could leave a header that vouches for entries never written.
  Stream->Flush();
  const std::int32_t fields[3] = {version, records, entries};
  WriteAt(*Stream, 0, fields, sizeof fields);
  Stream->Flush();
  Stream.reset();
}

// --- TUnitaryDAT ---

void TUnitaryDAT::Open() {
  const std::int32_t objectsVersion = Objects.Open();
  const std::int32_t listsVersion = Lists.Open();
  // Each header holds the sum over both files, so 10 objects and 4 lists must find 14 in both.
  // That way a change in the length of either file shows up. The sum is taken in 64 bits so that
  // it cannot wrap.
  const std::int64_t entries = std::int64_t{Objects.Count()} + Lists.Count();
  if (objectsVersion != listsVersion || Objects.Count() > kMaxObjectIndex ||
      Lists.Count() > kMaxListIndex) {
    Truncate();
  } else if (objectsVersion != 0 && (Objects.HeaderEntries() != Lists.HeaderEntries() ||
                                     entries != Objects.HeaderEntries())) {
    DataStoreLog().Write("Индекс " + Objects.Path + " не совпадает со своим заголовком => перестраивается");
    Truncate();
  } else {
    // Two files at version 0 also arrive here; each was already cut to its header by its own Open,
    // and DatVersion becomes 0.
    DatVersion = objectsVersion;
  }
}

std::int64_t TUnitaryDAT::Lookup(TObjId id) {
  if (!IsIdOfAKind(id)) RaiseCaseOutOfRange("IDO_gType(IDO)");
  return IdKind(id) == kObjectIdKind ? Objects.Lookup(IdIndex(id)) : Lists.Lookup(IdIndex(id));
}

void TUnitaryDAT::Store(TObjId id, std::int64_t offset) {
  if (!IsIdOfAKind(id)) RaiseCaseOutOfRange("IDO_gType(IDO)");
  if (IdKind(id) == kObjectIdKind) {
    Objects.Store(IdIndex(id), offset);
  } else {
    Lists.Store(IdIndex(id), offset);
  }
}

void TUnitaryDAT::Truncate() {
  Objects.Truncate();
  Lists.Truncate();
  DatVersion = 0;
}

void TUnitaryDAT::Close(std::int32_t version, std::int32_t records) {
  std::int32_t entries = 0;
  // Counting needs both streams, so it happens before the first Close releases one.
  if (Objects.IsOpen() && Lists.IsOpen()) {
    entries = static_cast<std::int32_t>(ObjectCount() + ListCount());
  }
  // Reindex clears the flag only when it succeeds. After a failed scan the half-filled index is
  // therefore closed as version 0 and rebuilt at the next open.
  if (Reindexing) version = records = entries = 0;
  // A crash between these two calls leaves one file with a version and the other with 0; Open sees
  // the difference and empties both.
  Objects.Close(version, records, entries);
  Lists.Close(version, records, entries);
}

// --- TUnitaryStore ---

TUnitaryStore::TUnitaryStore(std::string path, bool tmpIndexNames)
    : Index(JoinPath(ExtractFileDir(path), tmpIndexNames ? "Objs.dattmp" : "Objs.dat"),
            JoinPath(ExtractFileDir(path), tmpIndexNames ? "Lists.dattmp" : "Lists.dat")),
      Path(std::move(path)),
      TmpIndexNames(tmpIndexNames) {
  // Index is declared before Path in the class, so its initialisers read the path before it is
  // moved from; swapping the members would break the index names. The destructor does not run when
  // a constructor throws, hence the explicit close here.
  try {
    OpenStore();
  } catch (...) {
    // The index files stay marked unreliable: a store that failed to open proved nothing.
    CloseAll(false);
    throw;
  }
}

TUnitaryStore::~TUnitaryStore() { CloseAll(true); }

void TUnitaryStore::CloseAll(bool cleanly) noexcept {
  // Runs from the destructor, so no exception may leave it. The streams are released below even
  // when writing the index headers failed.
  try {
    if (cleanly && Index.Objects.IsOpen() && Index.Lists.IsOpen()) {
      Index.Close(Version, RecordCount);
    }
  } catch (...) {
  }
  Index.Objects.Stream.reset();
  Index.Lists.Stream.reset();
  Stream.reset();
}

void TUnitaryStore::OpenDataFile() {
  // Clear depends on this: it cuts the file to 0 bytes and lets the reopening make a fresh header.
  if (!plat::FileExists(Path) || GetFileSize64(Path) < kUnitaryDataHeaderSize) MakeDataFile(Path);
  Stream = std::make_unique<TFlushFileStream>(Path, kOpenMode);
}

void TUnitaryStore::OpenStore() {
  // Must come first, since it may change which file lies at Path.
  FinishReplacement(Path);
  OpenDataFile();
  Index.Open();

  std::uint8_t header[16];
  ReadAt(*Stream, 0, header, 16);
  if (LoadLE<std::int32_t>(header) != -1) {
    DataStoreLog().Write("Файл ДАННЫХ будет конвертирован в новую версию...");
    try {
      // The old format has no committed length, so the whole present file is taken as committed. A
      // first word of 57 becomes mark -1, version 57 and the current size.
      const auto converted = UnitaryDataHeader(LoadLE<std::int32_t>(header), Stream->Size());
      WriteAt(*Stream, 0, converted.data(), kUnitaryDataHeaderSize);
      Stream->Flush();
      // The checks below read from this array, so it has to show the converted header.
      std::memcpy(header, converted.data(), 16);
    } catch (...) {
      DataStoreLog().Write("Ошибка при конвертировании файла данных!");
      throw;
    }
    DataStoreLog().Write("Файл данных успешно конвертирован.");
  }
  Version = LoadLE<std::int32_t>(header + 4);

  const std::int64_t committed = LoadLE<std::int64_t>(header + 8);
  const std::int64_t length = Stream->Size();
  // With 1000 committed and 1300 present, the last 300 bytes are cut; with 1300 committed and 1000
  // present, the open fails.
  if (committed != length) {
    // A committed length outside the file means the file itself was damaged: cutting or
    // extending it would hide the loss.
    if (committed < kUnitaryDataHeaderSize || committed > length) {
      RaiseErrorFmt("Файл данных %s поврежден: зафиксированная длина %d, длина файла %d",
                    {std::string_view(Path), committed, length});
    }
    DataStoreLog().WriteFmt("Хвост файла данных ненадежен, отбраковывается %f байт",
                            {static_cast<double>(length - committed)});
    // Entries may point into the tail, even in an index that was closed cleanly after writes
    // without a commit. Emptying both files makes the test below rebuild them.
    Index.Truncate();
    Stream->SetSize(committed);
    Stream->Flush();
  }
  if (Index.DatVersion != Version) Index.Truncate();
  if (Index.BothEmpty()) {
    Reindex();
    // Closing writes the record count into the index headers and reopening reads it back, which is
    // where RecordCount is taken from below. Reopening also marks the files unreliable again while
    // in use.
    Index.Close(Version, RecordCount);
    Index.Open();
  }
  // Numbering continues after the highest entry, not after the number of entries in use, so gaps
  // left by Store are not filled.
  NextObjectId = MakeId(kObjectIdKind, Index.ObjectCount() + 1);
  NextListId = MakeId(kListIdKind, Index.ListCount() + 1);
  RecordCount = Index.RecordCount();
  FCommittedLength = Stream->Size();
  FCanTakeBack = false;
}

void TUnitaryStore::Reindex() {
  Index.Reindexing = true;
  DataStoreLog().Write("Пересборка DAT файлов...");
  const auto start = std::chrono::steady_clock::now();
  try {
    Index.Truncate();
    RecordCount = 0;
    std::vector<std::uint8_t> older;
    const std::int64_t end = Stream->Size();
    std::int64_t position = kUnitaryDataHeaderSize;
    // Walks the file record by record, each length giving the next position. A checked record has
    // at least 12 bytes and ends inside the file, so the loop moves forward and stops exactly at
    // the end.
    while (position < end) {
      std::uint32_t size = 0;
      try {
        size = ReadUnitaryRecord(*Stream, Path, position, Buffer);
      } catch (...) {
        DataStoreLog().Write("Данные повреждены. Воспользуйтесь архивом.");
        throw;
      }
      const TObjId id = RecordId(Buffer);
      if (!IsIdOfAKind(id)) RaiseCorruptRecord(Path, position, "неверный идентификатор объекта");
      const std::uint32_t version = RecordVersion(Buffer);
      // Counts every record, superseded ones included; Compact compares this number with the index
      // entries.
      ++RecordCount;
      if (RecordCount % 50000 == 0) DataStoreLog().Write("n=" + std::to_string(RecordCount));
      const std::int64_t stored = Index.Lookup(id);
      if (stored == 0) {
        Index.Store(id, position);
      } else {
        // Uses its own buffer because Buffer still holds the current record. If version 3 is
        // followed by version 5, the entry moves to the later offset; in the reverse order it
        // stays.
        ReadUnitaryRecord(*Stream, Path, stored, older);
        // A later record of the same version (written twice in one commit) wins too.
        if (RecordVersion(older) <= version) {
          Index.Store(id, position);
        } else {
          DataStoreLog().Write("Необъяснимая ситуация 1");
        }
      }
      position += size;
    }
  } catch (...) {
    DataStoreLog().Write("Ошибка при пересборке DAT файлов!!!");
    throw;
  }
  DataStoreLog().WriteFmt("Пересборка DAT файлов завершена за %d мсек", {ElapsedMs(start)});
  Index.Reindexing = false;
}

PCellTree TUnitaryStore::Read(TObjId id) {
  const std::int64_t offset = Index.Lookup(id);
  if (offset == 0) return nullptr;
  const std::uint32_t size = ReadUnitaryRecord(*Stream, Path, offset, Buffer);
  // A well-formed record can still be the wrong one if the index entry is off, so the id inside it
  // must match.
  if (RecordId(Buffer) != id) RaiseCorruptRecord(Path, offset, "запись другого объекта");
  return CopyRecord(Buffer, size);
}

void TUnitaryStore::Write(TObjId id, PConstCellTree tree) {
  if (!IsIdOfAKind(id)) RaiseCaseOutOfRange("IDO_gType(IDO)");
  if (TreeHeadNumber(tree) != id) RaiseError("Идентификатор в заголовке объекта не совпадает");
  TCustomDataStore::Write(id, tree);
  // Owns the packed copy until the bytes are written; a tree that is already packed is written
  // directly.
  TCellHolder packed;
  PConstCellTree bytes = tree;
  if (!CellTreeIsPacked(tree)) {
    packed.reset(PackCellTree(tree));
    bytes = packed.get();
  }
  const std::int64_t offset = Stream->Size();
  // Appending comes before the index entry, so a failed write leaves the id pointing at its
  // previous record. The new record is readable at once, before any commit.
  WriteAt(*Stream, offset, bytes, CellSize(bytes));
  Index.Store(id, offset);
  ++RecordCount;
}

void TUnitaryStore::Commit() {
  FCanTakeBack = false;
  // Taken before the base class commits, because Version is read again afterwards for the new
  // header.
  const std::int32_t before = Version;
  TCustomDataStore::Commit();
  // The records must be on disk before the header counts them. In the other order a crash could
  // leave a committed length that covers bytes never written.
  Stream->Flush();
  const std::int64_t length = Stream->Size();
  const auto header = UnitaryDataHeader(Version, length);
  // Replaces bytes 4 to 15, the version and the length; the format mark and the description stay
  // as they are.
  WriteAt(*Stream, 4, header.data() + 4, 12);
  Stream->Flush();
  // Going from version 7 at 1000 bytes to version 8 at 1300 keeps 7 and 1000 here.
  FTakeBackVersion = before;
  FTakeBackLength = FCommittedLength;
  FCommittedLength = length;
  FCanTakeBack = true;
}

bool TUnitaryStore::TakeBackLastCommit() {
  if (!FCanTakeBack || !Stream) return false;
  // Just one step back is possible: OpenStore leaves the flag false until another Commit.
  FCanTakeBack = false;
  DataStoreLog().WriteFmt("Последнее состояние данных откатывается: %d -> %d",
                          {Version, FTakeBackVersion});
  // The index names the commit's records: it is left marked unreliable and rebuilt at the open.
  CloseAll(false);
  try {
    // Opened afresh after CloseAll released the store's stream, as the share mode denies a second
    // writer. It closes at the end of the try block, before OpenStore needs the file.
    TFlushFileStream file(Path, kOpenMode);
    const auto header = UnitaryDataHeader(FTakeBackVersion, FTakeBackLength);
    WriteAt(file, 4, header.data() + 4, 12);
    file.Flush();
  } catch (...) {
    // Reopens with whatever header is on disk, so the store stays usable for a caller that catches
    // the error.
    OpenStore();
    throw;
  }
  OpenStore();
  return true;
}

void TUnitaryStore::Clear() {
  TCustomDataStore::Clear();
  Stream->SetSize(0);
  Stream.reset();
  // Writes version 0, so the OpenStore below finds the old offsets void and empties the index.
  Index.Close(0, 0);
  OpenStore();
}

void TUnitaryStore::Backup(std::string_view folder) {
  Stream->Flush();
  // The file is released for the copy. The index stays open, since its offsets still fit the
  // unchanged file. Records not yet committed are copied too, but lie beyond the length in the
  // copied header and are cut when the copy is opened.
  Stream.reset();
  try {
    CopyFileToFolder(folder, Path);
  } catch (...) {
    OpenDataFile();
    throw;
  }
  OpenDataFile();
}

void TUnitaryStore::Rebuild(std::int32_t validVersion) { RebuildFile(validVersion); }

void TUnitaryStore::Compact() {
  // With 60 index entries for 100 records the ratio is 0.6 and the file is rewritten; with 80 it
  // is left alone. The first test avoids a division by zero, and -1 asks for a rebuild without a
  // version limit.
  if (RecordCount > 0 &&
      static_cast<double>(Index.ObjectCount() + Index.ListCount()) / RecordCount < 0.7) {
    RebuildFile(-1);
  }
}

void TUnitaryStore::CopyIndexedRecords(TUnitaryDAT& index, plat::TStream& target) {
  const std::uint32_t objects = index.ObjectCount();
  DataStoreLog().Write("Объекты данных");
  for (std::uint32_t n = 1; n <= objects; ++n) {
    if (n % 500 == 0) DataStoreLog().Write("ID = " + std::to_string(n));
    const std::int64_t offset = index.Objects.Lookup(n);
    // A gap in the numbering has no record. Superseded records are never reached, which is how the
    // copy gets smaller.
    if (offset == 0) continue;
    const std::uint32_t size = ReadUnitaryRecord(*Stream, Path, offset, Buffer);
    target.WriteBuffer(Buffer.data(), size);
  }
  const std::uint32_t lists = index.ListCount();
  DataStoreLog().Write("Списки данных");
  for (std::uint32_t n = 1; n <= lists; ++n) {
    if (n % 500 == 0) DataStoreLog().Write("ID = " + std::to_string(n));
    const std::int64_t offset = index.Lists.Lookup(n);
    if (offset == 0) continue;
    const std::uint32_t size = ReadUnitaryRecord(*Stream, Path, offset, Buffer);
    target.WriteBuffer(Buffer.data(), size);
  }
}

void TUnitaryStore::RebuildFile(std::int32_t limit) {
  DataStoreLog().Write("Пересборка файла данных ...");
  // A limit at or above the current version excludes nothing and counts as none, as do zero and
  // negative values.
  const bool limited = limit > 0 && limit < Version;
  if (limited) {
    DataStoreLog().Write("Задано ограничение ValidBDVersion = " + std::to_string(limit));
  }
  const std::string tmp = Path + "tmp";
  if (plat::FileExists(tmp) && !plat::DeleteFile(tmp)) RaiseError("not DeleteFile");
  const std::string tmpObjects = Index.Objects.Path + "tmp";
  const std::string tmpLists = Index.Lists.Path + "tmp";
  auto deleteTmpIndex = [&] {
    for (const std::string* name : {&tmpObjects, &tmpLists}) {
      if (plat::FileExists(*name) && !plat::DeleteFile(*name)) RaiseError("not DeleteFile");
    }
  };

  Stream->Flush();
  TUnitaryDAT limitedIndex(tmpObjects, tmpLists);
  if (limited) {
    limitedIndex.Open();
    // Open keeps the entries of a leftover file that was closed cleanly, so they are dropped
    // explicitly.
    limitedIndex.Truncate();
    std::int64_t position = kUnitaryDataHeaderSize;
    const std::int64_t end = Stream->Size();
    while (position < end) {
      const std::uint32_t size = ReadUnitaryRecord(*Stream, Path, position, Buffer);
      const TObjId id = RecordId(Buffer);
      if (!IsIdOfAKind(id)) RaiseCorruptRecord(Path, position, "неверный идентификатор объекта");
      // Later records overwrite earlier entries, so the last one within the limit wins: with
      // versions 3, 5 and 8 and limit 5, the record of version 5 is kept. An object first written
      // after the limit gets no entry and disappears.
      if (static_cast<std::int64_t>(RecordVersion(Buffer)) <= limit) {
        limitedIndex.Store(id, position);
      }
      position += size;
    }
  } else {
    deleteTmpIndex();
  }

  {
    // The block closes the temporary file before it takes the place of the data file.
    TFlushFileStream target(tmp, plat::fmCreate);
    std::vector<std::uint8_t> header(kUnitaryDataHeaderSize);
    ReadAt(*Stream, 0, header.data(), kUnitaryDataHeaderSize);
    target.WriteBuffer(header.data(), kUnitaryDataHeaderSize);
    CopyIndexedRecords(limited ? limitedIndex : Index, target);
    DataStoreLog().Write("Заголовки");
    const std::int64_t length = target.Size();
    StoreLE<std::int64_t>(header.data() + 8, length);
    if (limited) StoreLE<std::int32_t>(header.data() + 4, limit);
    // The header is written twice: first to hold its place, then with the final length, known only
    // after the records are copied.
    WriteAt(target, 0, header.data(), kUnitaryDataHeaderSize);
    target.Flush();
  }
  if (limited) limitedIndex.Close(limit, 0);

  Stream.reset();
  // The offsets belong to the old file. Emptying the index before the replacement means that an
  // interruption in between leads to a rebuild from whichever data file is then in place.
  Index.Truncate();
  Index.Close(0, 0);
  ReplaceFromTmp(Path);
  deleteTmpIndex();
  OpenStore();
}

}  // namespace kr
