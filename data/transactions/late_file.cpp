/*
 * Keeps the actions a session defers in a temporary file, so that they can be replayed after the
 * session is applied or, if the process dies first, by the next start. Append writes records at
 * the end and ReadNext checks and rebuilds them one at a time; both move the same stream position.
 * FTie mirrors the header: Tie comes first, then NoteStoring before a write session is stored and
 * NoteStored or NoteNotStored once its outcome is known. TakeLeftLateFiles compares that header
 * with the data version to decide whether a left file is resumed, deleted or passed over.
 */
#include "data/transactions/late_file.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "data/transactions/transactions.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/files/engine_paths.h"
#include "foundation/files/folders.h"
#include "foundation/jobs/sys_log.h"
#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/folder.h"

namespace kr {

namespace {

const TSysLog& LateFileLog() {
  static const TSysLog log("omTransactionActions");
  return log;
}

}  // namespace

std::unique_ptr<TSessionLateFile> MakeSessionLateFile() {
  return TLateTransactionsFile::CreateForSession();
}

std::uint32_t LateJournalKey(std::string_view journalName) {
  // FNV-1a: stable across versions, as the key is stored.
  std::uint32_t hash = 2166136261u;
  for (const char c : journalName) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  // Key 0 marks a header tied to no commit, so a name that hashes to 0 gets 1; with 0 its file
  // would be deleted at the next start instead of replayed.
  return hash == 0 ? 1 : hash;
}

TLateTransactionsFile::TLateTransactionsFile(std::string_view fileName, bool create)
    : TLateTransactionsFile(fileName,
                            create ? plat::fmCreate : plat::fmOpenRead | plat::fmShareDenyWrite) {}

// The stream is given the header size, so data offset 0 is the first record and the offsets kept
// in the tie do not include the header.
TLateTransactionsFile::TLateTransactionsFile(std::string_view fileName, std::uint32_t mode)
    : FStream(fileName, mode, kLateFileHeaderSize) {}

TLateTransactionsFile::~TLateTransactionsFile() {
  // The flag is off after OpenLeft and after the public constructor, so a start that breaks off
  // leaves those files on disk for another attempt.
  if (!FRemoveWhenDone) return;
  // Unlinked while still open; a file that stays is removed at the next start.
  if (!plat::DeleteFile(FileName()) && plat::FileExists(FileName()))
    LateFileLog().Write("Файл отложенных транзакций \"" + FileName() + "\" не удален");
}

std::string TLateTransactionsFile::LateFileName(std::string_view dateTimeText) {
  // The prefix and extension must keep matching the mask in LateFileNames, or the next start will
  // not find the file.
  return ReplaceInvalidFileNameChars("LateTrans " + std::string(dateTimeText) + ".tmp", '_');
}

std::unique_ptr<TLateTransactionsFile> TLateTransactionsFile::CreateForSession() {
  const std::string folder = TempPath("");
  plat::ForceDirectories(folder);
  const std::string wanted = TempPath(LateFileName(plat::DateTimeToStr(plat::Now())));
  // Another session, of this program or another, may take the free name between the look and
  // the create; then the next free name is taken, a few times at most.
  constexpr int kCreateTries = 8;
  for (int attempt = 1;; ++attempt) {
    const std::string name = FreeWritableFileName(wanted);
    // Looked up before the create, so that the failure path can tell a file made by this attempt
    // from one that was there already and must stay.
    const bool existed = plat::FileExists(name);
    try {
      auto file = std::make_unique<TLateTransactionsFile>(name, true);
      file->FRemoveWhenDone = true;
      return file;
    } catch (const std::exception&) {
      // A file this attempt made but could not give its header (a full disk) is no late file:
      // it goes now, unless another session holds it.
      if (!existed) RemoveIfNotHeld(name);
      // A name that is still writable was not lost to another session, so another name would not
      // help and the error passes on at once. A lost name is tried again with the next free one,
      // until the eighth failure passes on as well.
      if (attempt == kCreateTries || IsFileWritable(name)) throw;
    }
  }
}

std::unique_ptr<TLateTransactionsFile> TLateTransactionsFile::OpenLeft(std::string_view fileName) {
  return std::unique_ptr<TLateTransactionsFile>(
      new TLateTransactionsFile(fileName, plat::fmOpenReadWrite | plat::fmShareExclusive));
}

void TLateTransactionsFile::Tie(std::uint32_t journalKey, std::uint32_t version,
                                std::uint32_t user) {
  // Replacing the whole tie also sets both offsets and the storing version back to 0, so the
  // replay of a newly tied file counts from its first record.
  FTie = TLateFileTie{.JournalKey = journalKey, .LiveFrom = version, .User = user};
  WriteTie();
  // A file made since the folder was last synced must be found after a crash.
  plat::FlushFolder(ExtractFileDir(FileName()));
}

void TLateTransactionsFile::Untie() {
  FTie = TLateFileTie{};
  WriteTie();
}

void TLateTransactionsFile::NoteStoring(std::int64_t storingTo, std::uint32_t version) {
  // StoredTo stays as it was until the outcome is known. With StoredTo 0, StoringTo 340 and
  // version 57 in the header, a crash leaves the next start two cases: data at version 57 or later
  // resumes at 340, data at 56 does not count that write session.
  FTie.StoringTo = storingTo;
  FTie.StoringVersion = version;
  WriteTie();
}

void TLateTransactionsFile::NoteStored() {
  // Changes memory only. If the process dies before the next header is written, the header on disk
  // still names the storing version, and the start takes the session as stored because the data
  // has reached that version.
  FTie.StoredTo = FTie.StoringTo;
  if (FTie.LiveFrom == 0) FTie.LiveFrom = FTie.StoringVersion;
  FTie.StoringVersion = 0;
}

void TLateTransactionsFile::ResumeFrom(const TLateFileTie& tie) {
  FTie = tie;
  FTie.StoringTo = tie.StoredTo;
  FTie.StoringVersion = 0;
  SetPosition(tie.StoredTo);
}

void TLateTransactionsFile::NoteNotStored() {
  // This must reach the disk: a later transaction could take the same version, and a start reading
  // the old header would then skip records that never ran.
  FTie.StoringTo = FTie.StoredTo;
  FTie.StoringVersion = 0;
  WriteTie();
}

void TLateTransactionsFile::WriteTie() {
  std::string text;
  if (FTie.JournalKey != 0) {
    const auto field = [&text](std::int64_t value, std::size_t width) {
      std::string number = std::to_string(value);
      // Pads with blanks on the right: 57 in a field of 10 becomes "57" and eight blanks. Nothing
      // is cut, as a 32-bit number has at most 10 digits and a non-negative 64-bit offset at most
      // 19. The widths must match the table in ReadTie.
      number.resize(width, ' ');
      text += number;
    };
    field(FTie.JournalKey, 10);
    field(FTie.LiveFrom, 10);
    field(FTie.User, 10);
    field(FTie.StoredTo, 20);
    field(FTie.StoringTo, 20);
    field(FTie.StoringVersion, 10);
  }
  // One write of the whole header, then synced.
  FStream.WriteHeaderText(0, text, kLateFileHeaderSize);
  FStream.Flush();
}

void TLateTransactionsFile::ReadTie() {
  const std::int64_t size = FStream.DataSize();
  struct TField {
    std::int64_t Offset;
    std::int32_t Width;
    std::int64_t Max;
    const char* Name;
  };
  static constexpr TField kFields[] = {
      {0, 10, 0xFFFFFFFFll, "ключ журнала"},  {10, 10, 0xFFFFFFFFll, "версия фиксации"},
      {20, 10, 0xFFFFFFFFll, "пользователь"}, {30, 20, -1, "сохранено до"},
      {50, 20, -1, "сохраняется до"},        {70, 10, 0xFFFFFFFFll, "версия сохранения"}};
  std::int64_t values[std::size(kFields)] = {};
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    const TField& f = kFields[i];
    std::int64_t value = 0;
    try {
      value = FStream.ReadHeaderField(f.Offset, f.Width);
    } catch (const std::exception&) {
      RaiseErrorFmt("Файл отложенных транзакций \"%s\": в заголовке поле \"%s\" не число",
                    {FileName(), std::string(f.Name)});
    }
    // A maximum of -1 in the table stands for the data size, since a stored offset cannot lie
    // behind the last record.
    const std::int64_t max = f.Max < 0 ? size : f.Max;
    if (value < 0 || value > max)
      RaiseErrorFmt("Файл отложенных транзакций \"%s\": в заголовке поле \"%s\" вне границ: %d",
                    {FileName(), std::string(f.Name), value});
    values[i] = value;
  }
  TLateFileTie tie{static_cast<std::uint32_t>(values[0]), static_cast<std::uint32_t>(values[1]),
                   static_cast<std::uint32_t>(values[2]), values[3],
                   values[4],                             static_cast<std::uint32_t>(values[5])};
  if (tie.JournalKey == 0 && (tie.LiveFrom || tie.User || tie.StoredTo || tie.StoringTo ||
                              tie.StoringVersion))
    RaiseErrorFmt("Файл отложенных транзакций \"%s\": в заголовке нет ключа журнала",
                  {FileName()});
  if (tie.StoringTo < tie.StoredTo)
    RaiseErrorFmt("Файл отложенных транзакций \"%s\": в заголовке сохраняемое (%d) раньше "
                  "сохраненного (%d)",
                  {FileName(), tie.StoringTo, tie.StoredTo});
  // Assigned only after every check, so a header that raises leaves the previous tie untouched.
  FTie = tie;
}

void TLateTransactionsFile::Append(TOMDataAction& action, std::int32_t group) {
  // Checked before anything is written; the cast below relies on it, and a refused action leaves
  // the file unchanged.
  const int index = CheckStorableAction(action);
  const auto& stored = static_cast<const TCustomTransactionAction&>(action);
  TCellHolder cell(stored.PackToCell());
  const std::uint32_t length = CellSize(cell.get());
  std::uint8_t record[kLateRecordSize] = {};
  StoreLE32(record, static_cast<std::uint32_t>(group));
  StoreLE32(record + 4, static_cast<std::uint32_t>(index));
  StoreLE32(record + 8, length);
  // Moves the shared position to the end, so a reader has to call Rewind or SetPosition after the
  // last append. A 24-byte cell makes a record of 44 bytes, and the next record then starts 44
  // further on.
  FStream.Seek(0, plat::TSeekOrigin::soEnd);
  FStream.WriteBuffer(record, sizeof record);
  FStream.WriteBuffer(cell.get(), length);
}

void TLateTransactionsFile::Rewind() { FStream.SetDataPosition(0); }

bool TLateTransactionsFile::ReadNext() {
  const std::int64_t position = FStream.DataPosition();
  const std::int64_t size = FStream.DataSize();
  if (position >= size) return false;
  FAction.reset();
  FActionPosition = position;
  if (size - position < kLateRecordSize) {
    LateFileLog().WriteFmt("Файл отложенных транзакций \"%s\": запись в позиции %d обрезана",
                           {FileName(), position});
    // Going to the end makes a repeated call return false at once, without logging the same cut
    // record again.
    FStream.SetDataPosition(size);
    return false;
  }
  std::uint8_t record[kLateRecordSize];
  FStream.ReadBuffer(record, sizeof record);
  const std::int32_t group = static_cast<std::int32_t>(LoadLE32(record));
  const std::uint32_t index = LoadLE32(record + 4);
  const std::uint32_t length = LoadLE32(record + 8);
  const TTransactionActionList& registry = TransactionActionList();
  if (index < 1 || index > static_cast<std::uint32_t>(registry.Count()))
    RaiseErrorFmt("Файл отложенных транзакций \"%s\", позиция %d: неизвестный класс действия %d",
                  {FileName(), position, static_cast<std::int64_t>(index)});
  // Tested before the buffer is allocated, so a damaged length cannot ask for a huge block, and at
  // least 4 bytes are there for CellSize to read the cell header.
  if (length < 4 || length > kMaxCellSize)
    RaiseErrorFmt("Файл отложенных транзакций \"%s\", позиция %d: неверная длина действия %d",
                  {FileName(), position, static_cast<std::int64_t>(length)});
  if (length > size - position - kLateRecordSize)
    RaiseErrorFmt(
        "Файл отложенных транзакций \"%s\", позиция %d: действие длиной %d выходит за конец файла",
        {FileName(), position, static_cast<std::int64_t>(length)});
  std::vector<std::uint8_t> buffer(length);
  FStream.ReadBuffer(buffer.data(), length);
  const auto* cell = reinterpret_cast<PConstCell>(buffer.data());
  if (CellSize(cell) != length)
    RaiseErrorFmt(
        "Файл отложенных транзакций \"%s\", позиция %d: ячейка действия %d байт вместо %d",
        {FileName(), position, static_cast<std::int64_t>(CellSize(cell)),
         static_cast<std::int64_t>(length)});
  std::unique_ptr<TCustomTransactionAction> action =
      registry.CreateAction(static_cast<int>(index));
  action->LoadFromCell(cell);
  // Handed over only once the action has loaded; if a check or the load raises, Action() is nil
  // while ActionPosition() still tells which record failed.
  FAction = std::move(action);
  FGroup = group;
  return true;
}

namespace {

// The late files of the temp folder.
std::vector<std::string> LateFileNames() {
  std::vector<std::string> names;
  const std::string folder = TempPath("");
  if (!plat::DirectoryExists(folder)) return names;
  for (const plat::TSearchRec& entry :
       plat::ScanFolder(JoinPath(folder, "LateTrans *.tmp"), 0)) {
    if (entry.Attr & (plat::faDirectory | plat::faSymLink)) continue;
    names.push_back(JoinPath(folder, entry.Name));
  }
  return names;
}

// The file opened for this process alone; nil while a session holds it (a session holds its
// file open for itself alone).
std::unique_ptr<TLateTransactionsFile> OpenIfNotHeld(const std::string& name) {
  // Any failure to open counts as held, including a file that vanished after the scan, so one such
  // file does not stop the start.
  try {
    return TLateTransactionsFile::OpenLeft(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Closes the file and deletes it; false when it stays.
bool CloseAndDelete(std::unique_ptr<TLateTransactionsFile> file) {
  // Copied first, because FileName() refers into the object that the next line destroys.
  const std::string name = file->FileName();
  file.reset();
  return plat::DeleteFile(name);
}

}  // namespace

void TLateTransactionsFile::RemoveIfNotHeld(const std::string& name) {
  try {
    // The probe lives only inside the try block, so its exclusive handle is closed before the file
    // is deleted.
    plat::TFile probe(name, plat::fmOpenReadWrite | plat::fmShareExclusive);
  } catch (const std::exception&) {
    return;
  }
  plat::DeleteFile(name);
}

std::vector<std::unique_ptr<TLateTransactionsFile>> TakeLeftLateFiles(std::uint32_t journalKey,
                                                                      std::uint32_t dataVersion) {
  std::vector<std::unique_ptr<TLateTransactionsFile>> left;
  int removed = 0;
  for (const std::string& name : LateFileNames()) {
    std::unique_ptr<TLateTransactionsFile> file = OpenIfNotHeld(name);
    if (!file) continue;
    file->ReadTie();
    TLateFileTie tie = file->TieInfo();
    // Skipping only closes the file; it stays on disk for the start that uses its own journal.
    if (tie.JournalKey != 0 && tie.JournalKey != journalKey) continue;
    // The write session that was being stored counts once the journal holds it.
    if (tie.StoringVersion != 0 && tie.StoringVersion <= dataVersion) {
      tie.StoredTo = tie.StoringTo;
      if (tie.LiveFrom == 0) tie.LiveFrom = tie.StoringVersion;
    }
    if (tie.JournalKey == 0 || tie.LiveFrom == 0 || tie.LiveFrom > dataVersion) {
      // Its commit never reached the journal: its actions never run.
      if (CloseAndDelete(std::move(file))) ++removed;
      continue;
    }
    file->ResumeFrom(tie);
    left.push_back(std::move(file));
  }
  if (removed > 0)
    LateFileLog().WriteFmt("Удалено оставшихся файлов отложенных транзакций: %d", {removed});
  // Later commits may build on earlier ones, so the replay follows commit order; files with equal
  // versions keep the order of the folder scan.
  std::stable_sort(left.begin(), left.end(), [](const auto& a, const auto& b) {
    return a->TieInfo().LiveFrom < b->TieInfo().LiveFrom;
  });
  return left;
}

}  // namespace kr
