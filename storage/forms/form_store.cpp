/*
 * Keeps form, configuration, class-level and conversion-map records as single-cell files inside
 * one structured storage, and commits each change before returning. Operations check the key they
 * are given, build a path and call Storage(), which opens the store on first use, finishes
 * interrupted replacements and may compact. Record writes go through ReplaceCellAt and record
 * reads through ReadCellAt. Changes run inside Guarded, so a failure closes the storage and rolls
 * the stream back, and the next operation reopens the last committed state. FStorage works on
 * FStream, so it is closed first both in Drop and in Abandon.
 */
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

// The name of a record that is replaced through "tmp" and "new", without the suffix; empty when
// the name is not such a record with that suffix. Records of the root: configuration records and
// the conversion map.
std::string_view ReplacedRootRecord(std::string_view name, std::string_view suffix) {
  // For "conv_mapnew" and the suffix "new" the result is "conv_map"; for plain "conv_map" it is
  // empty, because the suffix is absent. The result is a view into name and is valid only while
  // that text lives.
  if (!EndsWith(name, suffix)) return {};
  const std::string_view record = name.substr(0, name.size() - suffix.size());
  return EndsWith(record, kConfSuffix) || record == kConvMapName ? record : std::string_view{};
}

// Records of a type folder: its class-level declaration.
constexpr std::string_view kClassDeclName = "class_decl";
std::string_view ReplacedTypeRecord(std::string_view name, std::string_view suffix) {
  if (!EndsWith(name, suffix)) return {};
  const std::string_view record = name.substr(0, name.size() - suffix.size());
  return record == kClassDeclName ? record : std::string_view{};
}

// Records of a kind folder ("decl", "res", "history"): "<form UID>.kro".
std::string_view ReplacedFormRecord(std::string_view name, std::string_view suffix) {
  if (!EndsWith(name, suffix)) return {};
  const std::string_view record = name.substr(0, name.size() - suffix.size());
  // A record name has 36 characters, 32 hex digits and ".kro", so a leftover with its suffix has
  // 39. HexToBytes16 serves only as a test of the digits; the GUID it fills is dropped.
  if (record.size() != 32 + kRecordExt.size() || !EndsWith(record, kRecordExt)) return {};
  TGUID guid;
  return HexToBytes16(record.substr(0, 32), &guid) ? record : std::string_view{};
}

bool IsTypeFolderName(std::string_view name) {
  // The largest 32-bit type id, 2147483647, has 10 digits. The folder name is used only as path
  // text and is not converted to a number, so its value needs no range check here.
  if (name.empty() || name.size() > 10) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  return true;
}

void CheckConfGUID(std::string_view guid) {
  if (!IsValidConfigurationGUID(guid)) RaiseError("Недопустимый GUID конфигурации");
}

}  // namespace

TFRStoreZQSS::TFRStoreZQSS(std::string fileName) : FFileName(std::move(fileName)) {}

TFRStoreZQSS::~TFRStoreZQSS() {
  // Drop commits and can raise, and an exception leaving a destructor would end the program. The
  // changing operations have already committed their own work by this point.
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
  // This must be taken before the stream is opened, because opening creates a missing file. A file
  // of length 0 passes the size test below, as one just created does; a length from 1 to
  // kZqBlockSize - 1 is refused before the storage is put on it.
  file.Existed = plat::FileExists(fileName);
  file.Stream = std::make_unique<TJournaledFileStream>(
      fileName, file.Existed ? plat::fmOpenReadWrite | plat::fmShareDenyWrite : plat::fmCreate);
  if (file.Stream->Size() > 0 && file.Stream->Size() < kZqBlockSize)
    RaiseErrorFmt("Файл %s не является хранилищем форм", {fileName});
  // The storage works on the stream by reference. In TFormStoreFile the Storage member is declared
  // after Stream, so it is destroyed first and does not outlive the stream it writes to.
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
      // A new store is committed at once, so that its file holds an initialized storage even if no
      // record follows. Flushing the folder then makes the new directory entry durable too; a bare
      // file name has no folder part and skips this.
      if (!exists) {
        Sync();
        const std::string folder = ExtractFileDir(FFileName);
        if (!folder.empty()) plat::FlushFolder(folder);
      }
      FinishReplacements();
    } catch (...) {
      // Without this a half-prepared storage would stay in FStorage, and the next call would take
      // it as open and skip FinishReplacements. Closing it makes the next call start again from
      // the file.
      Abandon();
      throw;
    }
  }
  // Reads can compact as well, since they call Storage() with the default argument. The flag lives
  // only in this object: it survives Drop and a reopening, but not the destruction of the store
  // object. References to the storage obtained earlier are invalid if this step fails, because
  // Abandon releases it.
  if (packFirst && FPackPending) {
    TLongJob job("555F6932629A404E90E5C31EDE18F2A8", "Упаковка сценария", 1, 0, 0);
    try {
      FStorage->Compact();
      FPackPending = false;
      Sync();
    } catch (...) {
      Abandon();
      throw;
    }
  }
  return *FStorage;
}

void TFRStoreZQSS::Abandon() {
  // The order matters: closing the storage may still write into the stream, so the rollback comes
  // after it and discards those writes too. An error while closing is swallowed so that the
  // rollback is still reached. The local pointer keeps the stream alive until then and leaves
  // FStream empty.
  std::unique_ptr<TJournaledFileStream> stream = std::move(FStream);
  try {
    FStorage.reset();
  } catch (...) {
  }
  if (stream) stream->Rollback();
}

template <class TWork>
auto TFRStoreZQSS::Guarded(TWork&& work) -> decltype(work()) {
  // Any exception closes the store, even a failed key check inside work, which merely costs a
  // reopening. Earlier operations lose nothing by it, as they committed before returning. The
  // original exception goes on to the caller.
  try {
    return work();
  } catch (...) {
    Abandon();
    throw;
  }
}

void TFRStoreZQSS::Drop() {
  // Moving the stream out first means that both members are already empty if Commit raises, so the
  // next operation opens the store again instead of using a half-closed one.
  std::unique_ptr<TJournaledFileStream> stream = std::move(FStream);
  FStorage.reset();  // closes the storage, which still writes into the stream
  if (stream) stream->Commit();
}

void TFRStoreZQSS::Sync() {
  if (FStream) FStream->Commit();
}

// Finishes the replacements a crash cut short in one folder (path ends with "\\"): a "new"
// record was written whole before it got that name and takes the record's place; a "tmp" one may
// be partial and goes. True when anything changed.
bool TFRStoreZQSS::FinishReplacementsIn(const std::string& folder,
                                        std::string_view (*record)(std::string_view,
                                                                   std::string_view)) {
  plat::TStringList names;
  FStorage->FileNames(folder, names);
  bool changed = false;
  for (int i = 0; i < names.Count(); ++i) {
    const std::string& name = names.Strings(i);
    // Names were listed beforehand, so deleting and moving files does not disturb the loop. With
    // X, Xtmp and Xnew present, this pass deletes X and renames Xnew to X, and the next pass
    // deletes Xtmp. Nothing is committed here: a crash between Delete and Move leaves the previous
    // commit, and the next opening repeats the work.
    const std::string_view target = record(name, kNewSuffix);
    if (target.empty()) continue;
    const std::string path = folder + std::string(target);
    if (FStorage->FileExists(path)) FStorage->Delete(path);
    FStorage->Move(folder + name, path);
    changed = true;
  }
  for (int i = 0; i < names.Count(); ++i) {
    const std::string& name = names.Strings(i);
    // The same list serves again: a name ending in "tmp" cannot also end in "new", so the first
    // pass has not moved any file this one deletes.
    if (record(name, kTmpSuffix).empty()) continue;
    FStorage->Delete(folder + name);
    changed = true;
  }
  return changed;
}

// Every record is replaced through "tmp" and "new": the root's records, and in each
// configuration folder the types' class-level declarations and form records.
void TFRStoreZQSS::FinishReplacements() {
  bool changed = FinishReplacementsIn("\\", &ReplacedRootRecord);
  plat::TStringList configurations;
  FStorage->FolderNames("\\", configurations);
  for (int c = 0; c < configurations.Count(); ++c) {
    // Folders with other names are passed over, here and at the type level, so files in them are
    // neither renamed nor deleted, whatever their suffix.
    if (!IsValidConfigurationGUID(configurations.Strings(c))) continue;
    const std::string confFolder = "\\" + configurations.Strings(c) + "\\";
    plat::TStringList types;
    FStorage->FolderNames(confFolder, types);
    for (int t = 0; t < types.Count(); ++t) {
      if (!IsTypeFolderName(types.Strings(t))) continue;
      const std::string typeFolder = confFolder + types.Strings(t) + "\\";
      changed |= FinishReplacementsIn(typeFolder, &ReplacedTypeRecord);
      for (int kind : {kFormRecordDecl, kFormRecordRes, kFormRecordHistory}) {
        const std::string kindFolder = typeFolder + std::string(FormRecordKindName(kind)) + "\\";
        if (FStorage->FolderExists(kindFolder))
          changed |= FinishReplacementsIn(kindFolder, &ReplacedFormRecord);
      }
    }
  }
  // One commit covers the repairs of all folders together. A store with no leftovers is opened
  // without a commit from here.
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
  // The low 3 bytes of the header give the cell's total size, header included, hence the minimum
  // of 4. It is compared with the file before the cell is read: in a 100-byte file a total of 120
  // is refused, while 60 fits and the bytes after it are ignored.
  const std::uint32_t total = LoadLE24(header);
  if (total < 4 || total > kMaxCellSize || total > size)
    RaiseDamagedFormRecord(where, "неверный размер ячейки");
  stream->SetPosition(0);
  TCellHolder cell(ReadCellFromStream(*stream));
  stream.reset();
  const std::uint8_t kind = CellKind(cell.get());
  if (check == TCellCheck::Any) return cell.release();
  // A compressed cell is returned as it is, with its contents unchecked, so the caller has to
  // check the tree after unpacking it.
  if (kind == kCellZip && check == TCellCheck::TreeOrCompressed) return cell.release();
  if (kind != kCellTree) RaiseDamagedFormRecord(where, "не дерево ячеек");
  try {
    // The tree check knows nothing of the file, so its message is raised again with the store's
    // file name and the inner path in front.
    CheckCellTreeBlock(cell.get(), CellSize(cell.get()));
  } catch (const plat::Exception& e) {
    RaiseDamagedFormRecord(where, e.Message);
  }
  return cell.release();
}

void TFRStoreZQSS::ReplaceCellAt(std::string_view path, PConstCell cell) {
  // Null is refused before the file is opened for creation, so the existing record is not touched.
  if (!cell) RaiseError("Нет записи формы для сохранения");
  {
    // The inner block closes the record's stream before Sync, so that the commit covers the whole
    // cell.
    std::unique_ptr<plat::TStream> stream = Storage().OpenFile(path, plat::fmCreate);
    WriteCellToStream(cell, *stream);
  }
  Sync();
}

// --- Form records ------------------------------------------------------------------------------

void TFRStoreZQSS::WriteFormRecord(int kind, const TFormKey& key, std::string_view confGUID,
                                   PConstCell cell) {
  Guarded([&] {
    CheckFormKey(key);
    CheckConfGUID(confGUID);
    ReplaceCellAt(FormRecordPath(kind, key, confGUID), cell);
  });
}

PCell TFRStoreZQSS::ReadFormRecord(int kind, const TFormKey& key, std::string_view confGUID) {
  CheckFormKey(key);
  CheckConfGUID(confGUID);
  return ReadCellAt(FormRecordPath(kind, key, confGUID),
                    kind == kFormRecordRes ? TCellCheck::TreeOrCompressed : TCellCheck::Tree);
}

void TFRStoreZQSS::DeleteFormRecord(int kind, const TFormKey& key, std::string_view confGUID) {
  Guarded([&] {
    CheckFormKey(key);
    CheckConfGUID(confGUID);
    const std::string path = FormRecordPath(kind, key, confGUID);
    // Passing false keeps a run of deletions from compacting each time: after 100 deletions in a
    // row the next operation that calls Storage() with its default compacts once. Deleting an
    // absent record returns early, with no commit and no pack requested.
    IZqStructuredStorage& storage = Storage(false);
    if (!storage.FileExists(path)) return;
    storage.Delete(path);
    FPackPending = true;
    Sync();
  });
}

bool TFRStoreZQSS::FormRecordExists(int kind, const TFormKey& key, std::string_view confGUID) {
  CheckFormKey(key);
  CheckConfGUID(confGUID);
  return Storage().FileExists(FormRecordPath(kind, key, confGUID));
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
  for (int i = 0; i < names.Count(); ++i) {
    const std::string& name = names.Strings(i);
    // The exact length is tested first, so both substr calls below stay in range. Names are added
    // to what the list already holds, without the extension and in the spelling of the file.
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
    // Configurations are found by their records, not by their folders. A leftover such as
    // "<GUID>_conf.krotmp" does not end with the suffix and is not listed.
    if (!EndsWith(name, kConfSuffix)) continue;
    const std::string guid = name.substr(0, name.size() - kConfSuffix.size());
    if (IsValidConfigurationGUID(guid)) list.Add(guid);
  }
}

std::unique_ptr<TFRConfiguration> TFRStoreZQSS::ReadConfiguration(std::string_view guid) {
  // Unlike the write and delete calls, an invalid GUID does not raise here: it gives null, the
  // same answer as for a missing record.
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
  Guarded([&] {
    CheckConfGUID(configuration.GUID);
    TCellHolder record(configuration.SaveToRecord());
    ReplaceCellAt(ConfigurationPath(configuration.GUID), record.get());
  });
}

void TFRStoreZQSS::DeleteConfiguration(std::string_view guid) {
  Guarded([&] {
    CheckConfGUID(guid);
    IZqStructuredStorage& storage = Storage();
    const std::string path = ConfigurationPath(guid);
    // The leftovers go together with the record. A surviving "new" file would be moved into the
    // record's place at the next opening and bring the configuration back.
    for (const std::string& name :
         {path, path + std::string(kTmpSuffix), path + std::string(kNewSuffix)})
      if (storage.FileExists(name)) storage.Delete(name);
    storage.Delete("\\" + std::string(guid));
    Sync();
  });
}

// --- Class-level declarations and the conversion map -------------------------------------------

PCell TFRStoreZQSS::ReadClassDecl(std::int32_t typeId, std::string_view confGUID) {
  CheckFormTypeID(typeId);
  CheckConfGUID(confGUID);
  return ReadCellAt(TypeFolderPath(confGUID, typeId) + "\\" + std::string(kClassDeclName),
                    TCellCheck::Tree);
}

void TFRStoreZQSS::WriteClassDecl(std::int32_t typeId, PConstCell cell, std::string_view confGUID) {
  Guarded([&] {
    CheckFormTypeID(typeId);
    CheckConfGUID(confGUID);
    ReplaceCellAt(TypeFolderPath(confGUID, typeId) + "\\" + std::string(kClassDeclName), cell);
  });
}

PCell TFRStoreZQSS::ReadConvMap() {
  // With Any only the size in the header is checked, so the caller must test the cell's kind
  // before using it.
  return ReadCellAt("\\" + std::string(kConvMapName), TCellCheck::Any);
}

// The map names the GUIDs of forms converted already: a crash leaves the old map or the new one.
void TFRStoreZQSS::WriteConvMap(PConstCell cell) {
  Guarded([&] {
    ReplaceCellAt("\\" + std::string(kConvMapName), cell);
  });
}

// --- Packing and size --------------------------------------------------------------------------

bool TFRStoreZQSS::RemoveEmptyFolders(const std::string& path, int depth) {
  // FStorage is used directly, so the store must be open already; Pack sees to that. The path must
  // end with a backslash, and the result tells whether this folder itself was removed.
  IZqStructuredStorage& storage = *FStorage;
  plat::TStringList folders;
  storage.FolderNames(path, folders);
  bool allRemoved = true;
  for (int i = 0; i < folders.Count(); ++i) {
    // The loop goes on after a folder that stays, so its empty siblings are still removed. A
    // folder beyond the depth limit counts as kept, and therefore its parents are kept too.
    if (depth >= kMaxPackDepth || !RemoveEmptyFolders(path + folders.Strings(i) + "\\", depth + 1))
      allRemoved = false;
  }
  if (path == "\\" || !allRemoved) return false;
  plat::TStringList files;
  storage.FileNames(path, files);
  if (files.Count() > 0) return false;
  // Delete gets the path without its last backslash: "\A\5\" becomes "\A\5". Subfolders are gone
  // by now, so a folder that held only empty folders is removed in the same run.
  storage.Delete(path.substr(0, path.size() - 1));
  return true;
}

void TFRStoreZQSS::Pack() {
  Guarded([&] {
    IZqStructuredStorage& storage = Storage();
    TLongJob job("20C13544AC4A4B12951C23037DCC37BB", "Упаковка хранилища", 2, 0, 0);
    // Empty folders go before Compact, so that the space they held can be reclaimed in the same
    // pass.
    RemoveEmptyFolders("\\", 0);
    storage.Compact();
    Sync();
  });
}

std::int64_t TFRStoreZQSS::FileSize() {
  // Drop commits and closes the store, so the size includes the latest changes; the next operation
  // opens it again. The result is in units of 128 bytes, rounded down: 1000 bytes give 7.
  Drop();
  plat::TFile file(FFileName, plat::fmOpenRead | plat::fmShareDenyNone);
  return file.Size() / 128;
}

}  // namespace kr
