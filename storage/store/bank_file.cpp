#include "storage/store/bank_file.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/base/commit_outcome.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/base/utils.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "storage/store/compressed_bank.h"
#include "storage/store/store_interface.h"

namespace kr {

namespace {

constexpr int kOpenTries = 7;
constexpr auto kOpenRetryPause = std::chrono::milliseconds(100);

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A cell block that a file read fills; freed with the holder when the read fails.
TCellHolder NewRecordBlock(std::uint32_t size) {
  return TCellHolder(MakeCell(kCellTree, nullptr, size - 4));
}

}  // namespace

const TSysLog& StoreEngineLog() {
  static const TSysLog log("StandartKRStore");
  return log;
}

plat::TCriticalSection& GlobalBankLock() {
  static plat::TCriticalSection lock;
  return lock;
}

// --- TKRStoreBank ------------------------------------------------------------------------------

TKRStoreBank::TKRStoreBank(std::string fileName, TKrsCommunicator* communicator)
    : FFileName(std::move(fileName)), FCommunicator(communicator) {}

TKRStoreBank::~TKRStoreBank() {
  // What waits is written as it would have been without write-behind; a bank let go without a
  // close shows -1 all the same.
  try {
    WritePending();
  } catch (...) {
  }
}

void TKRStoreBank::Attach() {
  if (!plat::FileExists(FFileName)) OpenForWrite();
}

TFileStreamWithTextHeader& TKRStoreBank::Stream() {
  EnsureOpen();
  return *FStream;
}

void TKRStoreBank::OpenFile(bool forWrite) {
  WritePending();
  plat::TCriticalSectionGuard guard(GlobalBankLock());
  const std::int64_t position = FStream ? FStream->DataPosition() : 0;
  DropView();
  FStream.reset();
  FOpened = FWritable = false;
  const bool exists = plat::FileExists(FFileName);
  if (!forWrite && !exists) RaiseError("нет файла для чтения: " + FFileName);
  // A reader refuses writers too, so that the file cannot change under it; another reader may
  // open it alongside.
  const std::uint32_t mode =
      !exists ? plat::fmCreate
              : (forWrite ? plat::fmOpenReadWrite : plat::fmOpenRead) | plat::fmShareDenyWrite;
  for (int attempt = 1;; ++attempt) {
    try {
      FStream = std::make_unique<TFileStreamWithTextHeader>(FFileName, mode, kBankHeaderSize);
      break;
    } catch (const plat::EInOutError&) {
      if (attempt >= kOpenTries) throw;
      std::this_thread::sleep_for(kOpenRetryPause);
    }
  }
  FOpened = true;
  FWritable = forWrite;
  if (!exists) {
    FModified = true;
    InitHeader();
    // The new file's name must survive a crash as well as its header.
    plat::FlushFolder(FolderOf(FFileName));
  }
  FNumberAtOpen = static_cast<std::int32_t>(FStream->ReadHeaderField(kFieldNumber.Offset,
                                                                      kFieldNumber.Width));
  if (forWrite) {
    FStream->WriteHeaderField(kFieldNumber.Offset, -1, kFieldNumber.Width);
    FStream->Flush();
  }
  if (exists) FStream->SetDataPosition(position);
}

void TKRStoreBank::EnsureOpen() {
  if (!FStream) OpenFile(false);
}

void TKRStoreBank::OpenForWrite() {
  if (!FCommunicator) RaiseError("Попытка внести изменения в ReadOnly режиме.");
  FCommunicator->CheckWritable();
  if (!FWritable) OpenFile(true);
}

void TKRStoreBank::Close(std::int64_t number) {
  DropView();
  if (!FStream) {
    FModified = FOpened = FWritable = false;
    return;
  }
  WritePending();
  if (!FWriteFailure.empty()) {
    // Data that was to be written is missing: the file keeps -1 rather than a clean number.
    const std::string failure = FWriteFailure;
    Abandon();
    RaiseError("Банк " + FFileName + " закрыт без записи после ошибки записи: " + failure);
  }
  BeforeClose(FModified);
  if (FModified) FStream->Flush();
  // The save counter goes up before the number replaces -1: a crash between the two leaves -1,
  // never a clean-looking bank with changed data under its old save counter (copies by save
  // counter would take it for unchanged). Writing the number marks the bank modified too, so a
  // bank opened for writing always counts a save.
  if (FModified || FWritable) {
    FStream->WriteHeaderField(kFieldSaveCounter.Offset, SaveCounter() + 1,
                              kFieldSaveCounter.Width);
    FStream->Flush();
  }
  if (FWritable) {
    SetNumber(FModified ? number : FNumberAtOpen);
    FStream->Flush();
  }
  FModified = FOpened = FWritable = false;
  FStream.reset();
}

void TKRStoreBank::Abandon() {
  DropView();
  FPending.clear();
  FStream.reset();
  FModified = FOpened = FWritable = false;
}

void TKRStoreBank::Delete() {
  Close(0);
  const bool existed = plat::FileExists(FFileName);
  if (existed && !plat::DeleteFile(FFileName)) RaiseError("not DeleteFile(FileName)");
  if (existed) StoreEngineLog().Write("Удален файл: " + FFileName);
}

void TKRStoreBank::Flush() {
  if (!FStream) return;
  WritePending();
  FStream->Flush();
}

void TKRStoreBank::SetWriteBehind(bool on) {
  if (!on) WritePending();
  FWriteBehind = on;
}

void TKRStoreBank::WritePending() {
  if (FPending.empty()) return;
  try {
    FStream->SetDataPosition(FStream->DataSize());
    FStream->WriteBuffer(FPending.data(), static_cast<std::int64_t>(FPending.size()));
  } catch (const std::exception& e) {
    FPending.clear();
    if (FWriteFailure.empty()) FWriteFailure = e.what();
    throw;
  }
  FPending.clear();
}

void TKRStoreBank::WritePendingIn(std::int64_t position, std::int64_t count) {
  if (!FPending.empty() && position + count > FStream->DataSize()) WritePending();
}

void TKRStoreBank::WriteData(std::int64_t position, const void* bytes, std::int64_t count) {
  if (!FWriteFailure.empty())
    RaiseError("Банк " + FFileName + " не принимает записи после ошибки записи: " +
               FWriteFailure);
  if (FWriteBehind) {
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    std::int64_t fileEnd = FStream->DataSize();
    const std::int64_t waiting = static_cast<std::int64_t>(FPending.size());
    // A rewrite of bytes that still wait changes them where they wait.
    if (waiting > 0 && position >= fileEnd && position + count <= fileEnd + waiting) {
      std::memcpy(FPending.data() + (position - fileEnd), from, static_cast<std::size_t>(count));
      return;
    }
    if (position == fileEnd + waiting && waiting + count > kWriteBehindLimit) {
      WritePending();
      fileEnd = FStream->DataSize();
    }
    if (position == fileEnd + static_cast<std::int64_t>(FPending.size()) &&
        count <= kWriteBehindLimit) {
      FPending.insert(FPending.end(), from, from + count);
      return;
    }
    // Anything that reaches past the file's end goes after what waits.
    if (position + count > fileEnd) WritePending();
  }
  FStream->SetDataPosition(position);
  FStream->WriteBuffer(bytes, count);
}

void TKRStoreBank::SetNumber(std::int64_t n) { WriteField(kFieldNumber, n); }

void TKRStoreBank::InitHeader() {
  // Written straight into the stream: the bank is open for writing while it is made.
  FStream->WriteHeaderField(kFieldCreated.Offset, 1, kFieldCreated.Width);
  FStream->WriteHeaderText(kFieldKindName.Offset, GetKindName(), kFieldKindName.Width);
  FStream->WriteHeaderField(kFieldNumber.Offset, 0, kFieldNumber.Width);
  FStream->WriteHeaderText(kFieldIdentity.Offset,
                           FCommunicator ? FCommunicator->GetIdentity({}) : std::string(),
                           kFieldIdentity.Width);
  FStream->Flush();
}

std::int32_t TKRStoreBank::GetClusterSize() const {
  return FCommunicator ? FCommunicator->ClasterSize() : 1;
}

std::int64_t TKRStoreBank::GetCapacity() const {
  return FCommunicator ? FCommunicator->DataCapacity() : 0;
}

void TKRStoreBank::CheckHeader() {
  KindName();
  StoreIdentity();
  ReadField(kFieldCreated);
  ReadField(kFieldNumber);
  ReadField(kFieldSaveCounter);
}

std::int64_t TKRStoreBank::DataSize() {
  return Stream().DataSize() + static_cast<std::int64_t>(FPending.size());
}
std::int64_t TKRStoreBank::FileSize() {
  return Stream().FileSize() + static_cast<std::int64_t>(FPending.size());
}
std::int64_t TKRStoreBank::Position() { return Stream().DataPosition(); }

std::uint32_t TKRStoreBank::UsedClusters() {
  const std::int64_t clusters = DataSize() / GetClusterSize();
  return clusters > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(clusters);
}

bool TKRStoreBank::ClusterExists(std::uint32_t cluster) {
  if (cluster == 0) return false;
  // Within the view, the cluster lies inside the file without asking the file its size.
  const std::int64_t clusterSize = GetClusterSize();
  if (clusterSize > 0 && FStream &&
      std::int64_t{cluster} * clusterSize <= FView.Size() - kBankHeaderSize)
    return true;
  return cluster <= UsedClusters();
}

std::uint32_t TKRStoreBank::DataClusters() {
  const std::uint32_t perBank = FCommunicator ? FCommunicator->DataClustersPerBank() : 0;
  return std::min(UsedClusters(), perBank);
}

void TKRStoreBank::SetDataSize(std::int64_t bytes) {
  const std::int64_t clusterSize = GetClusterSize();
  const std::int64_t size = (bytes + clusterSize - 1) / clusterSize * clusterSize;
  if (size == DataSize()) return;
  OpenForWrite();
  WritePending();
  // A view must never reach past the end of the file.
  if (size < DataSize()) DropView();
  FStream->SetDataSize(size);
  FModified = true;
}

void TKRStoreBank::GrowTo(std::int64_t bytes) {
  if (DataSize() < bytes) SetDataSize(bytes);
}

void TKRStoreBank::SeekCluster(std::uint32_t cluster, std::int64_t offset) {
  Stream().SetDataPosition(std::int64_t{cluster - 1} * GetClusterSize() + offset);
}

std::int64_t TKRStoreBank::ReadField(TBankField field) {
  return Stream().ReadHeaderField(field.Offset, field.Width);
}

void TKRStoreBank::WriteField(TBankField field, std::int64_t value) {
  OpenForWrite();
  FStream->WriteHeaderField(field.Offset, value, field.Width);
  FModified = true;
}

std::string TKRStoreBank::ReadTextField(TBankField field) {
  std::string text = Stream().ReadHeaderText(field.Offset, field.Width);
  // Blanks and control bytes (the zero bytes of a header never written) are no part of a text.
  const auto isBlank = [](char ch) { return static_cast<unsigned char>(ch) <= ' '; };
  while (!text.empty() && isBlank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  return text.substr(start);
}

std::string TKRStoreBank::KindName() { return ReadTextField(kFieldKindName); }

std::string TKRStoreBank::StoreIdentity() { return ReadTextField(kFieldIdentity); }

void TKRStoreBank::SetStoreIdentity(const std::string& identity) {
  OpenForWrite();
  FStream->WriteHeaderText(kFieldIdentity.Offset, identity, kFieldIdentity.Width);
  FModified = true;
}

void TKRStoreBank::CopyHeaderFrom(TKRStoreBank& source, bool keepNumber) {
  const std::string kind = source.KindName();
  const std::int64_t created = source.CreatedFlag();
  const std::string identity = source.StoreIdentity();
  const std::int64_t counter = source.SaveCounter();
  const std::int64_t number = source.Number();
  OpenForWrite();
  FStream->WriteHeaderText(kFieldKindName.Offset, kind, kFieldKindName.Width);
  FStream->WriteHeaderField(kFieldCreated.Offset, created, kFieldCreated.Width);
  FStream->WriteHeaderText(kFieldIdentity.Offset, identity, kFieldIdentity.Width);
  FStream->WriteHeaderField(kFieldSaveCounter.Offset, counter, kFieldSaveCounter.Width);
  if (!keepNumber) FStream->WriteHeaderField(kFieldNumber.Offset, number, kFieldNumber.Width);
  FModified = true;
  AfterCopy(source, kCopyPlain);
}

void TKRStoreBank::MarkModified() {
  if (FModified) return;
  OpenForWrite();
  FModified = true;
}

bool TKRStoreBank::SameStateAs(TKRStoreBank& other) {
  if (Number() == -1 || other.Number() == -1) return false;
  if (KindName() != other.KindName() || CreatedFlag() != other.CreatedFlag() ||
      Number() != other.Number() || StoreIdentity() != other.StoreIdentity() ||
      SaveCounter() != other.SaveCounter())
    return false;
  for (TBankField field : OwnFields())
    if (ReadField(field) != other.ReadField(field)) return false;
  return true;
}

void TKRStoreBank::CopyFrom(TKRStoreBank& source, int mode) {
  if (mode != kCopyPlain && mode != kCopyCompress && mode != kCopyDecompress)
    RaiseError("Запрошенный тип перемещения файлов не поддерживается.");
  if (FCommunicator) FCommunicator->CheckWritable();
  source.Close(0);
  Close(0);
  if (mode == kCopyPlain) {
    if (!plat::CopyFile(source.FileName(), FFileName, false)) RaiseError("not CopyFile");
    StoreEngineLog().Write("Файл скопирован: " + source.FileName() + " -> " + FFileName);
    return;
  }
  CopyCompressed(source, mode);
}

void TKRStoreBank::CopyCompressed(TKRStoreBank& source, int mode) {
  if (!FCommunicator) RaiseError("Попытка внести изменения в ReadOnly режиме.");
  // Fails at once on a missing source, before anything is written.
  source.EnsureOpen();
  // Until the new file replaces it, the target reads as unfinished (-1), as a bank open for
  // writing does; a missing target is made so, and a crash leaves that mark rather than a gap
  // among the block's banks. Its data stays as it was.
  OpenForWrite();
  DropView();
  FStream.reset();
  FModified = FOpened = FWritable = false;
  // The new file is made whole under the "tmp" name and only then replaces the target, so a
  // crash or a damaged source never leaves a half-written bank in the target's place.
  const std::string tmpName = FFileName + "tmp";
  try {
    if (mode == kCopyCompress) {
      TKRFileCompress writer(tmpName, kBankCompressionLevel, kBankHeaderSize);
      writer.CopyFileIn(source.FileName(), kBankHeaderSize);
      writer.Commit();
    } else {
      // Bytes banks never hold more than the capacity; a bank of records may run past it by
      // one record at most (a record starts within the data clusters and may end beyond
      // them). Anything larger is damage.
      const bool bytesBank = dynamic_cast<const TKRBytesBank*>(this) != nullptr;
      const std::int64_t maxSize =
          GetCapacity() + (bytesBank ? 0
                                     : std::int64_t{kMaxRecordSize} + kRecordHeaderSize +
                                           GetClusterSize());
      TKRFileDecompress reader(source.FileName(), kBankHeaderSize);
      reader.CopyFileOut(tmpName, kBankHeaderSize, maxSize);
    }
    // The header fields are written into the new file as into this bank (AfterCopy included);
    // the bank then lets the stream go without the close that counts a save, so the copy
    // carries the source's save counter and map generation, as a plain copy does.
    {
      plat::TCriticalSectionGuard guard(GlobalBankLock());
      FStream = std::make_unique<TFileStreamWithTextHeader>(
          tmpName, plat::fmOpenReadWrite | plat::fmShareDenyWrite, kBankHeaderSize);
      FOpened = FWritable = true;
    }
    CopyHeaderFrom(source, true);
    SetNumber(source.Number());
    FStream->Flush();
    FStream.reset();
    FModified = FOpened = FWritable = false;
    if (!plat::RenameFileReplace(tmpName, FFileName)) RaiseError("not RenameFile: " + tmpName);
    plat::FlushFolder(FolderOf(FFileName));
  } catch (...) {
    FStream.reset();
    FModified = FOpened = FWritable = false;
    plat::DeleteFile(tmpName);
    source.Close(0);
    throw;
  }
  source.Close(0);
}

std::string TKRStoreBank::ReadIdentityOf(const std::string& fileName) {
  TKRStoreBank bank(fileName, nullptr);
  return bank.StoreIdentity();
}

void TKRStoreBank::ReadExact(void* buffer, std::int64_t count, std::int64_t position,
                             std::string_view what) {
  TFileStreamWithTextHeader& stream = Stream();
  WritePendingIn(position, count);
  if (position < 0 || count < 0 || position > stream.DataSize() - count)
    RaiseCorruptRecord(FFileName, FileOffsetOf(position),
                       plat::Format("%s за концом данных (%d байт данных)",
                                    {what, stream.DataSize()}));
  stream.SetDataPosition(position);
  stream.ReadBuffer(buffer, count);
}

const std::uint8_t* TKRStoreBank::ViewedData(std::int64_t position, std::int64_t count) {
  TFileStreamWithTextHeader& stream = Stream();
  if (position < 0 || count < 0 || position > (std::int64_t{1} << 48) ||
      count > (std::int64_t{1} << 48))
    return nullptr;
  WritePendingIn(position, count);
  const std::int64_t end = kBankHeaderSize + position + count;
  if (end > FView.Size()) {
    const std::int64_t fileSize = stream.FileSize();
    if (end > fileSize) return nullptr;
    DropView();
    FView = plat::TFileView(stream.FileStream().File(), 0, fileSize);
  }
  return FView.Data() + kBankHeaderSize + position;
}

// --- TKRBytesBank ------------------------------------------------------------------------------

void TKRBytesBank::ReadBytes(void* buffer, std::int64_t count, std::int64_t position) {
  if (position < 0 || count < 0 || position > DataSize() - count)
    RaiseError("Попытка читать больше, чем есть");
  FStream->SetDataPosition(position);
  FStream->ReadBuffer(buffer, count);
}

void TKRBytesBank::WriteBytes(const void* buffer, std::int64_t count, std::int64_t position) {
  if (position < 0 || count < 0) RaiseError("Попытка записи за пределы банка");
  GrowTo(position + count);
  OpenForWrite();
  FStream->SetDataPosition(position);
  FStream->WriteBuffer(buffer, count);
  FModified = true;
}

// --- TKRMapBank --------------------------------------------------------------------------------

void TKRMapBank::AfterCopy(TKRStoreBank& source, int mode) {
  for (TBankField field : {kFieldGeneration, kFieldMapClasterSize, kFieldMapClastersByBank,
                           kFieldMapDataBanks, kFieldMapObjDatBanks, kFieldMapListDatBanks})
    WriteField(field, source.ReadField(field));
}

void TKRMapBank::BeforeClose(bool modified) {
  if (modified) WriteField(kFieldGeneration, ReadField(kFieldGeneration) + 1);
}

std::vector<TBankField> TKRMapBank::OwnFields() const {
  return {kFieldGeneration,   kFieldMapClasterSize, kFieldMapClastersByBank,
          kFieldMapDataBanks, kFieldMapObjDatBanks, kFieldMapListDatBanks};
}

void TKRMapBank::CheckHeader() {
  TKRStoreBank::CheckHeader();
  for (TBankField field : {kFieldGeneration, kFieldMapClasterSize, kFieldMapClastersByBank,
                           kFieldMapDataBanks, kFieldMapObjDatBanks, kFieldMapListDatBanks})
    ReadField(field);
}

// --- TKRCustomObjBank --------------------------------------------------------------------------

TRecordHeader TKRCustomObjBank::ReadRecordHeader(std::uint32_t cluster) {
  if (cluster == 0) RaiseError("AClaster = 0");
  if (const std::uint8_t* at = ViewedData(ClusterPosition(cluster), kRecordHeaderSize)) {
    std::uint8_t bytes[kRecordHeaderSize];
    std::memcpy(bytes, at, kRecordHeaderSize);
    return DecodeRecordHeader(bytes);
  }
  std::uint8_t bytes[kRecordHeaderSize];
  ReadExact(bytes, kRecordHeaderSize, ClusterPosition(cluster), "заголовок записи");
  return DecodeRecordHeader(bytes);
}

PCellTree TKRCustomObjBank::ReadRecord(std::uint32_t cluster, TRecordHeader* header) {
  // Through the view: a header that passes the checks below and a body inside the data are
  // copied out and the copy is verified; anything else takes the stream's way, which raises
  // with the reason.
  if (cluster != 0) {
    const std::int64_t position = ClusterPosition(cluster);
    if (const std::uint8_t* at = ViewedData(position, kRecordHeaderSize)) {
      std::uint8_t bytes[kRecordHeaderSize];
      std::memcpy(bytes, at, kRecordHeaderSize);
      const TRecordHeader h = DecodeRecordHeader(bytes);
      const std::uint8_t* body = nullptr;
      if (h.Size >= 16 && h.Size <= kMaxRecordSize && h.Size <= kMaxCellSize && !IsFreeRun(h))
        body = ViewedData(position + kRecordHeaderSize, h.Size);
      if (body) {
        if (header) *header = h;
        // The body as it lies in the file, its first four bytes included.
        TCellHolder block(MakeCell(kCellTree, body + 4, h.Size - 4));
        std::memcpy(block.get(), body, 4);
        const std::string fault = RecordBodyFault(h, block.get());
        if (!fault.empty()) RaiseCorruptRecord(FFileName, FileOffsetOf(position), fault);
        return block.release();
      }
    }
  }
  return ReadRecordFromStream(cluster, header);
}

PCellTree TKRCustomObjBank::ReadRecordFromStream(std::uint32_t cluster, TRecordHeader* header) {
  const TRecordHeader h = ReadRecordHeader(cluster);
  if (header) *header = h;
  const std::int64_t position = ClusterPosition(cluster);
  if (h.Size > kMaxRecordSize) RaiseError("Слишком большой объект");
  if (IsFreeRun(h))
    RaiseCorruptRecord(FFileName, FileOffsetOf(position), "на месте записи свободный участок");
  // The body is checked against the file and the cell limits before a byte is allocated.
  if (position + kRecordHeaderSize + h.Size > DataSize())
    RaiseCorruptRecord(FFileName, FileOffsetOf(position),
                       plat::Format("запись в %u байт выходит за конец данных (%d байт)",
                                    {h.Size, DataSize()}));
  if (h.Size < 16 || h.Size > kMaxCellSize)
    RaiseCorruptRecord(FFileName, FileOffsetOf(position),
                       plat::Format("размер %u не годится для дерева ячеек", {h.Size}));
  TCellHolder block = NewRecordBlock(h.Size);
  ReadExact(block.get(), h.Size, position + kRecordHeaderSize, "запись");
  const std::string fault = RecordBodyFault(h, block.get());
  if (!fault.empty()) RaiseCorruptRecord(FFileName, FileOffsetOf(position), fault);
  return block.release();
}

void TKRCustomObjBank::WriteRecord(std::uint32_t cluster, PConstCellTree tree,
                                   std::uint32_t expectedChecksum, std::uint32_t id) {
  if (cluster == 0) RaiseError("AClaster = 0");
  if (!tree || CellKind(tree) != kCellTree || !CellTreeIsPacked(tree)) RaiseError("not ObjPAcked");
  OpenForWrite();
  const std::uint32_t size = CellSize(tree);
  const std::uint32_t checksum = BufferChecksum(tree, size);
  if (expectedChecksum != 0 && expectedChecksum != checksum)
    StoreEngineLog().WriteFmt("расхождение в CRC объекта ID=%d", {id});
  const std::int64_t end = ClusterPosition(cluster) + size + kRecordHeaderSize;
  if (end > kMaxRecordSize) StoreEngineLog().Write("Запрошен слишком большой размер файла");
  // A record that reaches past the data's end grows it to the next whole cluster. The write
  // itself does that: it carries the zeros up to the cluster's end (a gap reads as zeros either
  // way), so neither the journal's append nor the work area's pays a resize.
  const std::int64_t clusterSize = GetClusterSize();
  std::int64_t writeEnd = end;
  if (DataSize() < end) writeEnd = (end + clusterSize - 1) / clusterSize * clusterSize;
  // Header and record in one write: one system call per record.
  std::uint8_t header[kRecordHeaderSize];
  EncodeRecordHeader({size, checksum, id}, header);
  // Only the zeros past the record are written: a record can be megabytes.
  const auto total = static_cast<std::size_t>(writeEnd - ClusterPosition(cluster));
  std::unique_ptr<std::uint8_t[]> bytes = std::make_unique_for_overwrite<std::uint8_t[]>(total);
  std::memcpy(bytes.get(), header, kRecordHeaderSize);
  std::memcpy(bytes.get() + kRecordHeaderSize, tree, size);
  std::memset(bytes.get() + kRecordHeaderSize + size, 0, total - kRecordHeaderSize - size);
  WriteData(ClusterPosition(cluster), bytes.get(), static_cast<std::int64_t>(total));
  FModified = true;
}

void TKRCustomObjBank::WriteRecordHeader(std::uint32_t cluster, const TRecordHeader& header) {
  if (cluster == 0) RaiseError("AClaster = 0");
  OpenForWrite();
  GrowTo(ClusterPosition(cluster) + kRecordHeaderSize);
  std::uint8_t bytes[kRecordHeaderSize];
  EncodeRecordHeader(header, bytes);
  WriteData(ClusterPosition(cluster), bytes, kRecordHeaderSize);
  FModified = true;
}

// --- TKRTransactBank ---------------------------------------------------------------------------

TKRTransactBank::~TKRTransactBank() = default;

void TKRTransactBank::AfterCopy(TKRStoreBank& source, int mode) {
  WriteField(kFieldLastRecord, source.ReadField(kFieldLastRecord));
}

void TKRTransactBank::CheckHeader() {
  TKRStoreBank::CheckHeader();
  ReadField(kFieldLastRecord);
}

bool TKRTransactBank::ReadNext() {
  if (FCursor >= DataSize()) return false;
  TRecordHeader header;
  FCurrentRecord.reset(ReadRecord(static_cast<std::uint32_t>(FCursor), &header));
  FCursor += kRecordHeaderSize + header.Size;
  return true;
}

std::uint32_t TKRTransactBank::CurrentNo() const { return TreeHeadNumber(FCurrentRecord.get()); }

std::uint32_t TKRTransactBank::FirstNo() {
  if (DataSize() == 0) return 0;
  FFirstRecord.reset(ReadRecord(1));
  return TreeHeadNumber(FFirstRecord.get());
}

std::uint32_t TKRTransactBank::LastNo() {
  const std::int64_t last = LastRecordPosition();
  if (last <= 0 || DataSize() == 0) return 0;
  if (last > DataSize())
    RaiseCorruptRecord(FFileName, FileOffsetOf(0),
                       plat::Format("последняя запись (позиция %d) за концом данных", {last}));
  TCellHolder record(ReadRecord(static_cast<std::uint32_t>(last)));
  return TreeHeadNumber(record.get());
}

void TKRTransactBank::BuildIndex() {
  FIndex.clear();
  FIndexed = true;
  FFirstIndexed = FLastIndexed = 0;
  const std::int64_t dataSize = DataSize();
  if (dataSize == 0) return;
  const std::uint32_t first = ReadRecordHeader(1).Id;
  FFirstIndexed = first;
  std::int64_t position = 1;
  // Headers alone are walked; a header that runs past the data ends the index there.
  while (position - 1 + kRecordHeaderSize <= dataSize) {
    const TRecordHeader header = ReadRecordHeader(static_cast<std::uint32_t>(position));
    if (position - 1 + kRecordHeaderSize + std::int64_t{header.Size} > dataSize)
      break;
    if (header.Id < first) {
      StoreEngineLog().WriteFmt("В банке найдена транзакция с некорректным ID = %d",
                                {header.Id});
    } else {
      FIndex[header.Id - first] = position;
      FLastIndexed = std::max(FLastIndexed, header.Id);
    }
    position += kRecordHeaderSize + header.Size;
  }
}

PCellTree TKRTransactBank::FindRecord(std::uint32_t n) {
  if (!FIndexed) BuildIndex();
  if (FIndex.empty() || n < FFirstIndexed || n > FLastIndexed) return nullptr;
  const auto found = FIndex.find(n - FFirstIndexed);
  if (found == FIndex.end()) return nullptr;
  const TRecordHeader header = ReadRecordHeader(static_cast<std::uint32_t>(found->second));
  if (header.Id != n) RaiseError("Prefix.ObjID <> ID");
  return ReadRecord(static_cast<std::uint32_t>(found->second));
}

void TKRTransactBank::Append(std::uint32_t n, PConstCellTree tree, bool flush) {
  FIndexed = false;
  FIndex.clear();
  const std::int64_t dataSize = DataSize();
  const std::int64_t position = dataSize + 1;
  if (position > 0xFFFFFFFF) RaiseError("Банк транзакций переполнен");
  // What the last-record field is to name again should this append be taken back.
  const std::int64_t lastBefore =
      FLastAppended != 0 || !flush || dataSize == 0 ? FLastAppended : LastRecordPosition();
  try {
    WriteRecord(static_cast<std::uint32_t>(position), tree, 0, n);
  } catch (...) {
    // A record written in part is cut off again, so that nothing is placed inside the body its
    // header claims; should the cut fail too, the next load cuts after the last record that
    // the header field names (Repair).
    try {
      if (FStream && DataSize() > dataSize) {
        DropView();
        FStream->SetDataSize(dataSize);
      }
    } catch (...) {
    }
    throw;
  }
  FLastAppended = position;
  if (!flush) return;
  try {
    WriteLastPosition();
  } catch (const std::exception& e) {
    // A failed sync tells nothing of what reached the disk: the record may be there or not, and
    // a reopen would still find it in the page cache. The bank is cut back to what it held
    // before and that is synced, so the record is surely gone: a retry writes it again and a
    // restart does not apply it behind the caller's back. When the cut cannot be made sure,
    // the caller is told that the transaction may have been stored.
    FLastAppended = lastBefore;
    if (!CutBack(dataSize, lastBefore)) RaiseMayBeStored(e.what());
    throw;
  }
}

bool TKRTransactBank::CutBack(std::int64_t dataSize, std::int64_t lastPosition) noexcept {
  try {
    DropView();
    if (FStream->DataSize() > dataSize) FStream->SetDataSize(dataSize);
    // The field names the record before the one cut off (0 in a bank that held none).
    WriteField(kFieldLastRecord, lastPosition);
    FStream->Flush();
    return true;
  } catch (...) {
    return false;
  }
}

void TKRTransactBank::WriteLastPosition() {
  if (!IsModified() || FLastAppended == 0) return;
  WriteField(kFieldLastRecord, FLastAppended);
  FStream->Flush();
}

void TKRTransactBank::CutAfter(std::uint32_t n) {
  const std::int64_t dataSize = DataSize();
  std::int64_t position = 1;
  while (position - 1 + kRecordHeaderSize <= dataSize) {
    const TRecordHeader header = ReadRecordHeader(static_cast<std::uint32_t>(position));
    const std::int64_t end = position - 1 + kRecordHeaderSize + header.Size;
    if (end > dataSize) return;
    if (header.Id == n) {
      SetNumber(n);
      FStream->Flush();
      FLastAppended = position;
      WriteField(kFieldLastRecord, position);
      FStream->Flush();
      SetDataSize(end);
      FStream->Flush();
      FIndexed = false;
      FIndex.clear();
      return;
    }
    position = end + 1;
  }
}

void TKRTransactBank::CutData(std::int64_t newSize) {
  const std::int64_t dataSize = DataSize();
  if (dataSize < newSize) RaiseError("DataFile.Size < ANewSize");
  StoreEngineLog().WriteFmt("Файл транзакций режется на %f Kb",
                            {static_cast<double>(dataSize - newSize) / 1024.0});
  SetDataSize(newSize);
  FStream->Flush();
}

void TKRTransactBank::Repair() {
  const std::int64_t dataSize = DataSize();
  const std::int64_t last = LastRecordPosition();
  bool lastFits = last > 0 && last - 1 + kRecordHeaderSize <= dataSize;
  std::int64_t lastEnd = 0;
  TRecordHeader lastHeader;
  if (lastFits) {
    lastHeader = ReadRecordHeader(static_cast<std::uint32_t>(last));
    lastEnd = last + 11 + std::int64_t{lastHeader.Size};
    lastFits = lastEnd <= dataSize;
  }
  if (dataSize != 0 && !lastFits) {
    CutData(0);
    SetNumber(0);
    FStream->Flush();
  } else if (dataSize > lastEnd) {
    CutData(lastEnd);
  }
  if (Number() == -1) {
    SetNumber(lastFits ? lastHeader.Id : 0);
    FStream->Flush();
    StoreEngineLog().WriteFmt("Банк %s привел себя в порядок", {FFileName});
  }
  FIndexed = false;
  FIndex.clear();
}

bool TKRTransactBank::Scan(bool stopAtFirstError) {
  bool clean = true;
  const std::int64_t dataSize = DataSize();
  std::int64_t position = 1;
  bool havePrevious = false;
  std::uint32_t previousId = 0;
  auto headerLine = [](const TRecordHeader& h) {
    return plat::Format("Size=%d ID=%d CRC=%d", {h.Size, h.Id, h.Checksum});
  };
  while (position - 1 + kRecordHeaderSize <= dataSize) {
    std::uint32_t headerId = 0;  // for the failure message; 0 until the header is read
    try {
      const TRecordHeader header = ReadRecordHeader(static_cast<std::uint32_t>(position));
      headerId = header.Id;
      if (havePrevious && previousId + 1 != header.Id) {
        StoreEngineLog().WriteFmt(
            "Нарушена последовательность дескрипторов транзакций. транзакция=%d", {header.Id});
        StoreEngineLog().Write(headerLine(header));
      }
      const std::int64_t end = position - 1 + kRecordHeaderSize + header.Size;
      bool skipByte = false;
      if (header.Id == 0) {
        StoreEngineLog().WriteFmt("ID транзакции = %d", {header.Id});
        StoreEngineLog().Write(headerLine(header));
        skipByte = true;
      } else if (end > dataSize) {
        StoreEngineLog().WriteFmt(
            "Некорректный заголовок блока кластеров (размер-сверхбольшой) Транзакция=%d",
            {header.Id});
        StoreEngineLog().Write(headerLine(header));
        skipByte = true;
      }
      if (skipByte) {
        clean = false;
        if (stopAtFirstError) break;
        ++position;
        continue;
      }
      // The body is checked here with the scan's own messages rather than ReadRecord's error.
      std::vector<std::uint8_t> body(header.Size);
      ReadExact(body.data(), header.Size, position - 1 + kRecordHeaderSize, "запись");
      const char* fault = nullptr;
      if (header.Size < 4 || CellSize(reinterpret_cast<PConstCell>(body.data())) != header.Size)
        fault = "Некорректный заголовок блока кластеров (размер не сответствует размеру объекта) "
                "Транзакция=%d";
      else if (BufferChecksum(body.data(), header.Size) != header.Checksum)
        fault = "Несовпадение CRC в заголовке и в объекте Транзакция=%d";
      else if (TreeHeadNumber(reinterpret_cast<PConstCellTree>(body.data())) != header.Id)
        fault = "Несовпадение ID в заголовке и в объекте Транзакция=%d";
      if (fault) {
        StoreEngineLog().WriteFmt(fault, {header.Id});
        StoreEngineLog().Write(headerLine(header));
        clean = false;
        if (stopAtFirstError) break;
      }
      havePrevious = true;
      previousId = header.Id;
      position = end + 1;
    } catch (const std::exception&) {
      StoreEngineLog().WriteFmt("Слет при анализе Транзакции=%d", {headerId});
      clean = false;
      if (stopAtFirstError) throw;
      break;
    }
  }
  return clean;
}

}  // namespace kr
