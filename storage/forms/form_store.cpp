#include "storage/forms/form_store.h"

#include <utility>

#include "foundation/base/byte_coding.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/long_job.h"
#include "foundation/files/engine_paths.h"
#include "foundation/base/utils.h"
#include "platform/codepage.h"
#include "platform/collation.h"
#include "platform/file.h"
#include "storage/forms/form_record_reader.h"

namespace kr {

namespace {

constexpr std::string_view kConfSuffix = "_conf.kro";
constexpr std::string_view kTmpSuffix = "tmp";
constexpr std::string_view kNewSuffix = "new";
constexpr std::string_view kRecordExt = ".kro";
// Folders deeper than this are left alone by Pack (a damaged or hostile file cannot drive the
// recursion without limit).
constexpr int kMaxPackDepth = 256;

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The root record of the conversion map.
constexpr std::string_view kConvMapName = "conv_map";

// Whether a root file name is a record that is replaced through "tmp" and "new" (configuration
// records and the conversion map), with that suffix after it.
bool IsReplacedRecordWith(std::string_view name, std::string_view suffix) {
  if (!EndsWith(name, suffix)) return false;
  const std::string_view record = name.substr(0, name.size() - suffix.size());
  return EndsWith(record, kConfSuffix) || record == kConvMapName;
}

void CheckConfGUID(std::string_view guid) {
  if (!IsValidConfigurationGUID(guid)) RaiseError("Недопустимый GUID конфигурации");
}

}  // namespace

TFRStoreZQSS::TFRStoreZQSS(std::string fileName) : FFileName(std::move(fileName)) {}

TFRStoreZQSS::~TFRStoreZQSS() {
  try {
    Drop();
  } catch (...) {
  }
}

std::string TFRStoreZQSS::ConfigurationPath(std::string_view confGUID) {
  return "\\" + std::string(confGUID) + std::string(kConfSuffix);
}

std::string TFRStoreZQSS::TypeFolderPath(std::string_view confGUID, std::int32_t typeId) {
  return "\\" + std::string(confGUID) + "\\" + std::to_string(typeId);
}

std::string TFRStoreZQSS::FormRecordPath(int kind, const TFormKey& key,
                                         std::string_view confGUID) {
  return TypeFolderPath(confGUID, key.TypeID) + "\\" + std::string(FormRecordKindName(kind)) +
         "\\" + FormUID(key.FormGUID) + std::string(kRecordExt);
}

// --- Opening, syncing, dropping ----------------------------------------------------------------

TFormStoreFile OpenFormStoreFile(const std::string& fileName) {
  TFormStoreFile file;
  file.Existed = plat::FileExists(fileName);
  file.Stream = std::make_unique<plat::TFileStream>(
      fileName, file.Existed ? plat::fmOpenReadWrite | plat::fmShareDenyWrite : plat::fmCreate);
  if (file.Stream->Size() > 0 && file.Stream->Size() < kZqBlockSize)
    RaiseErrorFmt("Файл %s не является хранилищем форм", {fileName});
  file.Storage = CreateStructuredStorage();
  file.Storage->InitializeStream(*file.Stream);
  return file;
}

IZqStructuredStorage& TFRStoreZQSS::Storage(bool packFirst) {
  if (!FStorage) {
    TFormStoreFile file = OpenFormStoreFile(FFileName);
    const bool exists = file.Existed;
    FStream = std::move(file.Stream);
    FStorage = std::move(file.Storage);
    try {
      if (!exists) {
        Sync();
        const std::string folder = ExtractFileDir(FFileName);
        if (!folder.empty()) plat::FlushFolder(folder);
      }
      FinishReplacements();
    } catch (...) {
      try {
        Drop();
      } catch (...) {
      }
      throw;
    }
  }
  if (packFirst && FPackPending) {
    TLongJob job("555F6932629A404E90E5C31EDE18F2A8", "Упаковка сценария", 1, 0, 0);
    FStorage->Compact();
    FPackPending = false;
    Sync();
  }
  return *FStorage;
}

void TFRStoreZQSS::Drop() {
  std::unique_ptr<plat::TFileStream> stream = std::move(FStream);
  FStorage.reset();  // closes the storage, which still writes into the stream
  if (stream) stream->File().Flush();
}

void TFRStoreZQSS::Sync() {
  if (FStream) FStream->File().Flush();
}

void TFRStoreZQSS::FinishReplacements() {
  plat::TStringList names;
  FStorage->FileNames("\\", names);
  bool changed = false;
  for (int i = 0; i < names.Count(); ++i) {
    const std::string& name = names.Strings(i);
    if (!IsReplacedRecordWith(name, kNewSuffix)) continue;
    // A "new" record was written whole before it got that name.
    const std::string target = "\\" + name.substr(0, name.size() - kNewSuffix.size());
    if (FStorage->FileExists(target)) FStorage->Delete(target);
    FStorage->Move("\\" + name, target);
    changed = true;
  }
  for (int i = 0; i < names.Count(); ++i) {
    const std::string& name = names.Strings(i);
    if (!IsReplacedRecordWith(name, kTmpSuffix)) continue;
    FStorage->Delete("\\" + name);
    changed = true;
  }
  if (changed) Sync();
}

void TFRStoreZQSS::FinishReplacementAt(const std::string& path) {
  IZqStructuredStorage& storage = Storage();
  const std::string tmp = path + std::string(kTmpSuffix);
  const std::string fresh = path + std::string(kNewSuffix);
  bool changed = false;
  if (storage.FileExists(fresh)) {
    // A "new" record was written whole before it got that name.
    if (storage.FileExists(path)) storage.Delete(path);
    storage.Move(fresh, path);
    changed = true;
  }
  if (storage.FileExists(tmp)) {
    storage.Delete(tmp);
    changed = true;
  }
  if (changed) Sync();
}

// --- Cells in files ----------------------------------------------------------------------------

PCell TFRStoreZQSS::ReadCellAt(std::string_view path, TCellCheck check) {
  IZqStructuredStorage& storage = Storage();
  if (!storage.FileExists(path)) return nullptr;
  const std::string where = FFileName + ":" + std::string(path);
  std::unique_ptr<plat::TStream> stream = storage.OpenFile(path, plat::fmOpenRead);
  const std::int64_t size = stream->Size();
  std::uint8_t header[4] = {};
  if (size < 4) RaiseDamagedFormRecord(where, "неверный размер ячейки");
  stream->ReadBuffer(header, 4);
  const std::uint32_t total = LoadLE24(header);
  if (total < 4 || total > kMaxCellSize || total > size)
    RaiseDamagedFormRecord(where, "неверный размер ячейки");
  stream->SetPosition(0);
  TCellHolder cell(ReadCellFromStream(*stream));
  stream.reset();
  const std::uint8_t kind = CellKind(cell.get());
  if (check == TCellCheck::Any) return cell.release();
  if (kind == kCellZip && check == TCellCheck::TreeOrCompressed) return cell.release();
  if (kind != kCellTree) RaiseDamagedFormRecord(where, "не дерево ячеек");
  try {
    CheckCellTreeBlock(cell.get(), CellSize(cell.get()));
  } catch (const plat::Exception& e) {
    RaiseDamagedFormRecord(where, e.Message);
  }
  return cell.release();
}

void TFRStoreZQSS::WriteCellAt(std::string_view path, PConstCell cell) {
  if (!cell) RaiseError("Нет записи формы для сохранения");
  std::unique_ptr<plat::TStream> stream = Storage().OpenFile(path, plat::fmCreate);
  WriteCellToStream(cell, *stream);
}

void TFRStoreZQSS::ReplaceCellAt(std::string_view path, PConstCell cell) {
  if (!cell) RaiseError("Нет записи формы для сохранения");
  IZqStructuredStorage& storage = Storage();
  const std::string tmp = std::string(path) + std::string(kTmpSuffix);
  const std::string fresh = std::string(path) + std::string(kNewSuffix);
  if (storage.FileExists(tmp)) storage.Delete(tmp);
  {
    std::unique_ptr<plat::TStream> stream = storage.OpenFile(tmp, plat::fmCreate);
    WriteCellToStream(cell, *stream);
  }
  Sync();
  if (storage.FileExists(fresh)) storage.Delete(fresh);
  storage.Move(tmp, fresh);
  Sync();
  if (storage.FileExists(path)) storage.Delete(path);
  storage.Move(fresh, path);
  Sync();
}

// --- Form records ------------------------------------------------------------------------------

void TFRStoreZQSS::WriteFormRecord(int kind, const TFormKey& key, std::string_view confGUID,
                                   PConstCell cell) {
  CheckFormKey(key);
  CheckConfGUID(confGUID);
  // A form saved while the process is killed must come back whole: old or new.
  ReplaceCellAt(FormRecordPath(kind, key, confGUID), cell);
}

PCell TFRStoreZQSS::ReadFormRecord(int kind, const TFormKey& key, std::string_view confGUID) {
  CheckFormKey(key);
  CheckConfGUID(confGUID);
  const std::string path = FormRecordPath(kind, key, confGUID);
  FinishReplacementAt(path);
  return ReadCellAt(path, kind == kFormRecordRes ? TCellCheck::TreeOrCompressed : TCellCheck::Tree);
}

void TFRStoreZQSS::DeleteFormRecord(int kind, const TFormKey& key, std::string_view confGUID) {
  CheckFormKey(key);
  CheckConfGUID(confGUID);
  const std::string path = FormRecordPath(kind, key, confGUID);
  IZqStructuredStorage& storage = Storage(false);
  bool deleted = false;
  for (const std::string& name :
       {path, path + std::string(kTmpSuffix), path + std::string(kNewSuffix)}) {
    if (!storage.FileExists(name)) continue;
    storage.Delete(name);
    deleted = true;
  }
  if (deleted) FPackPending = true;
}

bool TFRStoreZQSS::FormRecordExists(int kind, const TFormKey& key, std::string_view confGUID) {
  CheckFormKey(key);
  CheckConfGUID(confGUID);
  const std::string path = FormRecordPath(kind, key, confGUID);
  FinishReplacementAt(path);
  return Storage().FileExists(path);
}

void TFRStoreZQSS::ListFormRecords(int kind, std::int32_t typeId, plat::TStringList& list,
                                   std::string_view confGUID) {
  CheckFormTypeID(typeId);
  CheckConfGUID(confGUID);
  const std::string folder =
      TypeFolderPath(confGUID, typeId) + "\\" + std::string(FormRecordKindName(kind));
  IZqStructuredStorage& storage = Storage();
  if (!storage.FolderExists(folder)) return;
  plat::TStringList names;
  storage.FileNames(folder, names);
  // Replacements a crash left unfinished are finished first, so that a record that exists only
  // as "<name>new" is listed.
  bool pending = false;
  for (int i = 0; i < names.Count(); ++i) {
    const std::string& name = names.Strings(i);
    for (std::string_view suffix : {kTmpSuffix, kNewSuffix}) {
      if (!EndsWith(name, suffix)) continue;
      const std::string record = name.substr(0, name.size() - suffix.size());
      if (!EndsWith(record, kRecordExt)) continue;
      FinishReplacementAt(folder + "\\" + record);
      pending = true;
    }
  }
  if (pending) {
    names.Clear();
    storage.FileNames(folder, names);
  }
  for (int i = 0; i < names.Count(); ++i) {
    const std::string& name = names.Strings(i);
    if (name.size() != 32 + kRecordExt.size()) continue;
    if (!plat::AnsiSameText(std::string_view(name).substr(32), kRecordExt)) continue;
    TGUID guid;
    if (!HexToBytes16(std::string_view(name).substr(0, 32), &guid)) continue;
    list.Add(name.substr(0, 32));
  }
}

// --- Configurations ----------------------------------------------------------------------------

void TFRStoreZQSS::ListConfigurations(plat::TStringList& list) {
  plat::TStringList names;
  Storage().FileNames("\\", names);
  for (int i = 0; i < names.Count(); ++i) {
    const std::string& name = names.Strings(i);
    if (!EndsWith(name, kConfSuffix)) continue;
    const std::string guid = name.substr(0, name.size() - kConfSuffix.size());
    if (IsValidConfigurationGUID(guid)) list.Add(guid);
  }
}

std::unique_ptr<TFRConfiguration> TFRStoreZQSS::ReadConfiguration(std::string_view guid) {
  if (!IsValidConfigurationGUID(guid)) return nullptr;
  const std::string path = ConfigurationPath(guid);
  TCellHolder cell(ReadCellAt(path, TCellCheck::Tree));
  if (!cell) return nullptr;
  const std::string where = FFileName + ":" + path;
  auto configuration = std::make_unique<TFRConfiguration>();
  configuration->LoadFromRecord(cell.get(), where);
  if (configuration->GUID != guid)
    RaiseDamagedFormRecord(where, "GUID записи не совпадает с именем файла");
  return configuration;
}

void TFRStoreZQSS::WriteConfiguration(const TFRConfiguration& configuration) {
  CheckConfGUID(configuration.GUID);
  TCellHolder record(configuration.SaveToRecord());
  ReplaceCellAt(ConfigurationPath(configuration.GUID), record.get());
}

void TFRStoreZQSS::DeleteConfiguration(std::string_view guid) {
  CheckConfGUID(guid);
  IZqStructuredStorage& storage = Storage();
  const std::string path = ConfigurationPath(guid);
  for (const std::string& name :
       {path, path + std::string(kTmpSuffix), path + std::string(kNewSuffix)})
    if (storage.FileExists(name)) storage.Delete(name);
  storage.Delete("\\" + std::string(guid));
  Sync();
}

// --- Class-level declarations and the conversion map -------------------------------------------

PCell TFRStoreZQSS::ReadClassDecl(std::int32_t typeId, std::string_view confGUID) {
  CheckFormTypeID(typeId);
  CheckConfGUID(confGUID);
  return ReadCellAt(TypeFolderPath(confGUID, typeId) + "\\class_decl", TCellCheck::Tree);
}

void TFRStoreZQSS::WriteClassDecl(std::int32_t typeId, PConstCell cell, std::string_view confGUID) {
  CheckFormTypeID(typeId);
  CheckConfGUID(confGUID);
  WriteCellAt(TypeFolderPath(confGUID, typeId) + "\\class_decl", cell);
}

PCell TFRStoreZQSS::ReadConvMap() {
  return ReadCellAt("\\" + std::string(kConvMapName), TCellCheck::Any);
}

// The map names the GUIDs of forms converted already: a crash leaves the old map or the new one.
void TFRStoreZQSS::WriteConvMap(PConstCell cell) {
  ReplaceCellAt("\\" + std::string(kConvMapName), cell);
}

// --- Packing and size --------------------------------------------------------------------------

bool TFRStoreZQSS::RemoveEmptyFolders(const std::string& path, int depth) {
  IZqStructuredStorage& storage = *FStorage;
  plat::TStringList folders;
  storage.FolderNames(path, folders);
  bool allRemoved = true;
  for (int i = 0; i < folders.Count(); ++i) {
    if (depth >= kMaxPackDepth || !RemoveEmptyFolders(path + folders.Strings(i) + "\\", depth + 1))
      allRemoved = false;
  }
  if (path == "\\" || !allRemoved) return false;
  plat::TStringList files;
  storage.FileNames(path, files);
  if (files.Count() > 0) return false;
  storage.Delete(path.substr(0, path.size() - 1));
  return true;
}

void TFRStoreZQSS::Pack() {
  IZqStructuredStorage& storage = Storage();
  TLongJob job("20C13544AC4A4B12951C23037DCC37BB", "Упаковка хранилища", 2, 0, 0);
  RemoveEmptyFolders("\\", 0);
  storage.Compact();
  Sync();
}

std::int64_t TFRStoreZQSS::FileSize() {
  Drop();
  plat::TFile file(FFileName, plat::fmOpenRead | plat::fmShareDenyNone);
  return file.Size() / 128;
}

}  // namespace kr
