#include "data/transactions/late_file.h"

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

TLateTransactionsFile::TLateTransactionsFile(std::string_view fileName, bool create)
    : FStream(fileName, create ? plat::fmCreate : plat::fmOpenRead | plat::fmShareDenyWrite,
              kLateFileHeaderSize) {}

TLateTransactionsFile::~TLateTransactionsFile() {
  if (!FRemoveWhenDone) return;
  // Unlinked while still open; a file that stays is removed at the next start.
  if (!plat::DeleteFile(FileName()) && plat::FileExists(FileName()))
    LateFileLog().Write("Файл отложенных транзакций \"" + FileName() + "\" не удален");
}

std::string TLateTransactionsFile::LateFileName(std::string_view dateTimeText) {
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
    try {
      auto file = std::make_unique<TLateTransactionsFile>(name, true);
      file->FRemoveWhenDone = true;
      return file;
    } catch (const std::exception&) {
      if (attempt == kCreateTries || IsFileWritable(name)) throw;
    }
  }
}

void TLateTransactionsFile::Append(TOMDataAction& action, std::int32_t group) {
  const int index = CheckStorableAction(action);
  const auto& stored = static_cast<const TCustomTransactionAction&>(action);
  TCellHolder cell(stored.PackToCell());
  const std::uint32_t length = CellSize(cell.get());
  std::uint8_t record[kLateRecordSize] = {};
  StoreLE32(record, static_cast<std::uint32_t>(group));
  StoreLE32(record + 4, static_cast<std::uint32_t>(index));
  StoreLE32(record + 8, length);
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
  if (size - position < kLateRecordSize) {
    LateFileLog().WriteFmt("Файл отложенных транзакций \"%s\": запись в позиции %d обрезана",
                           {FileName(), position});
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
  FAction = std::move(action);
  FGroup = group;
  return true;
}

int RemoveStaleLateFiles() {
  const std::string folder = TempPath("");
  if (!plat::DirectoryExists(folder)) return 0;
  int removed = 0;
  for (const plat::TSearchRec& entry :
       plat::ScanFolder(JoinPath(folder, "LateTrans *.tmp"), 0)) {
    if (entry.Attr & (plat::faDirectory | plat::faSymLink)) continue;
    const std::string name = JoinPath(folder, entry.Name);
    try {
      // A session holds its file open for itself alone: the open fails while it lives.
      plat::TFile probe(name, plat::fmOpenReadWrite | plat::fmShareExclusive);
      if (plat::DeleteFile(name)) ++removed;
    } catch (const std::exception&) {
    }
  }
  if (removed > 0)
    LateFileLog().WriteFmt("Удалено оставшихся файлов отложенных транзакций: %d", {removed});
  return removed;
}

}  // namespace kr
