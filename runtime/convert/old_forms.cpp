/*
 * Reads, writes, lists and deletes old numbered forms and their configuration records, either as
 * registry values or as streams inside one structured storage file. Both stores turn ids and a
 * configuration name into a key or path, check the name first, and move data as whole cells.
 * Configuration records pass through the same keyed-record conversion in both, so only the place
 * of the cell differs. The registry store opens its keys anew for each call, while the file store
 * opens its file on first use and keeps it open until it is closed or destroyed. Deletions in the
 * file store leave a pending flag that the next access settles.
 */
#include "runtime/convert/old_forms.h"

#include <cstring>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/registry.h"
#include "metadata/model/decl_resource.h"
#include "platform/collation.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "storage/base/component_saver.h"
#include "storage/forms/form_record_reader.h"
#include "storage/forms/form_store.h"

namespace kr {

namespace {

constexpr std::string_view kConfSuffix = "_conf";
constexpr std::string_view kConfStreamSuffix = "_conf.kro";

// "<name>_conf" names a configuration record when the name has no "_".
bool ConfigurationNameOf(std::string_view entry, std::string_view suffix, std::string& name) {
  // An entry equal to the bare suffix would give an empty name, so it is refused here, and this
  // also keeps the subtraction below from wrapping. With "_conf", the entry "Main_conf" gives
  // "Main".
  if (entry.size() <= suffix.size()) return false;
  if (!plat::AnsiSameText(entry.substr(entry.size() - suffix.size()), suffix)) return false;
  const std::string_view stem = entry.substr(0, entry.size() - suffix.size());
  // "A_B_conf" leaves the stem "A_B" and is skipped: CheckOldConfigurationName would raise on such
  // a name, so a listed name must not contain "_".
  if (stem.find('_') != std::string_view::npos) return false;
  name = std::string(stem);
  return true;
}

// A key of the registry opened only when it exists; closed at the end of the scope.
class TExistingKey {
 public:
  // A negative handle means the key could not be opened; every later use tests for that.
  explicit TExistingKey(const std::string& path) : FHandle(RegIntOpenKey(0, path)) {}
  ~TExistingKey() {
    if (FHandle >= 0) RegIntCloseKey(FHandle);
  }
  // A copy would close the same handle a second time.
  TExistingKey(const TExistingKey&) = delete;
  TExistingKey& operator=(const TExistingKey&) = delete;
  bool Exists() const { return FHandle >= 0; }
  std::int32_t Handle() const { return FHandle; }

  // The value's cell (checked), nil when there is no such value.
  PCell ReadCell(std::string_view name) const {
    if (!Exists() || !RegIntIsValue(FHandle, name)) return nullptr;
    const std::int32_t size = RegIntCellSize(FHandle, name);
    // The first test also catches negative sizes, so the unsigned cast sees positive values only.
    // Both bounds are checked before the buffer is allocated, so a damaged size cannot ask for a
    // huge block.
    if (size < 4 || static_cast<std::uint32_t>(size) > kMaxCellSize)
      RaiseErrorFmt("Неверный размер записи формы в реестре: %s", {std::string(name)});
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!RegIntReadCell(FHandle, name, bytes.data(), bytes.size()))
      RaiseErrorFmt("Не удалось прочитать запись формы из реестра: %s", {std::string(name)});
    return ReadCellFromBytes(bytes.data(), bytes.size());
  }

 private:
  std::int32_t FHandle;
};

}  // namespace

TFormType OldFormType(const TResource& resource) {
  // ftFolder is the highest ordinal accepted; a form type added after it would read as ftNone
  // until this bound is moved.
  return resource.Setting1 <= ftFolder ? static_cast<TFormType>(resource.Setting1) : ftNone;
}

TFormKind OldFormKind(const TResource& resource) {
  return resource.Setting2 <= fkList ? static_cast<TFormKind>(resource.Setting2) : fkNone;
}

void CheckOldConfigurationName(std::string_view name) {
  bool good = !name.empty() && name.size() <= 255;
  // The cast matters where char is signed: bytes from 128 up would be negative there and fail the
  // test against 32, refusing names with non-Latin letters. The length limit counts bytes, not
  // letters.
  for (char c : name)
    good = good && c != '_' && c != '\\' && c != '/' && static_cast<unsigned char>(c) >= 32;
  if (!good) RaiseError("Недопустимое имя конфигурации");
}

// --- Old configurations -------------------------------------------------------------------------

TFROldConfiguration::~TFROldConfiguration() = default;

// Fields are read into locals and assigned only after the last one has been accepted, which is
// what keeps the object unchanged when a field raises. A nil cell skips the reading, so all five
// fields are reset to empty or 0. Parent and children are not touched.
void TFROldConfiguration::LoadFromRecord(PConstCell cell) {
  const TFormRecordReader reader(cell, "old conf");
  std::string name, guid, parent;
  std::int32_t type = 0, version = 0;
  if (cell) {
    TObjMaker maker(TObjMaker::CreateOn, const_cast<PCell>(cell), false);
    name = reader.StringOf(FindKeyedValue(maker, "Name"), "Name");
    guid = reader.StringOf(FindKeyedValue(maker, "GUID"), "GUID");
    parent = reader.StringOf(FindKeyedValue(maker, "ParentGUID"), "ParentGUID");
    type = reader.IntegerOf(FindKeyedValue(maker, "Type"), "Type");
    version = reader.IntegerOf(FindKeyedValue(maker, "Version"), "Version");
  }
  Name = std::move(name);
  GUID = std::move(guid);
  ParentGUID = std::move(parent);
  Type = type;
  Version = version;
}

PCell TFROldConfiguration::SaveToRecord() const {
  TObjMaker maker(TObjMaker::CreateNew);
  StoreKeyedValue(maker, "Name", StringToCell(Name));
  StoreKeyedValue(maker, "GUID", StringToCell(GUID));
  StoreKeyedValue(maker, "ParentGUID", StringToCell(ParentGUID));
  StoreKeyedValue(maker, "Type", IntegerToCell(Type));
  // Version 0 is left out, so a configuration of the old layout is written back without gaining a
  // "Version" key.
  if (Version != 0) StoreKeyedValue(maker, "Version", IntegerToCell(Version));
  return maker.DetachTree(true);
}

// The child must not be nil. The returned pointer stays good when more children are added, because
// the vector moves only the owning pointers, not the objects.
TFROldConfiguration* TFROldConfiguration::AddChild(std::unique_ptr<TFROldConfiguration> child) {
  child->FParent = this;
  FChildren.push_back(std::move(child));
  return FChildren.back().get();
}

TFROldStoreCustom::~TFROldStoreCustom() = default;

// --- The registry store -------------------------------------------------------------------------

TFROldStoreReg::TFROldStoreReg(std::string rootKey) : FRootKey(std::move(rootKey)) {}

std::string TFROldStoreReg::ResKey(std::int32_t idt, std::string_view conf) const {
  // The check comes before the path is joined: a name with a backslash would otherwise address a
  // different key.
  CheckOldConfigurationName(conf);
  return FRootKey + "\\" + std::string(conf) + "\\" + std::to_string(idt);
}

void TFROldStoreReg::WriteRes(std::int32_t idt, std::int32_t idf, std::string_view conf,
                              PConstCell cell) {
  TKRRegistry key(ResKey(idt, conf));
  const std::string name = std::to_string(idf);
  if (key.ValueExists(name)) {
    // An identical cell is not written again. Sizes are compared first, so memcmp never runs past
    // the shorter cell.
    TCellHolder stored(ReadRes(idt, idf, conf));
    if (stored && CellSize(stored.get()) == CellSize(cell) &&
        std::memcmp(stored.get(), cell, CellSize(cell)) == 0)
      return;
  }
  key.WriteCell(name, cell);
}

PCell TFROldStoreReg::ReadRes(std::int32_t idt, std::int32_t idf, std::string_view conf) {
  // The temporary key lives until the end of the full expression, so it is closed only after the
  // cell has been read.
  return TExistingKey(ResKey(idt, conf)).ReadCell(std::to_string(idf));
}

void TFROldStoreReg::DeleteRes(std::int32_t idt, std::int32_t idf, std::string_view conf) {
  TExistingKey key(ResKey(idt, conf));
  if (key.Exists()) RegIntDeleteValue(key.Handle(), std::to_string(idf));
}

bool TFROldStoreReg::ResExists(std::int32_t idt, std::int32_t idf, std::string_view conf) {
  TExistingKey key(ResKey(idt, conf));
  return key.Exists() && RegIntIsValue(key.Handle(), std::to_string(idf));
}

void TFROldStoreReg::ListConfigurations(plat::TStringList& list) {
  TExistingKey root(FRootKey);
  // A missing root key means no configurations; the list is left as it was.
  if (!root.Exists()) return;
  TKRRegistry key(FRootKey);
  std::string name;
  while (key.NextEntry())
    if (key.CurrentKind() != 4 && ConfigurationNameOf(key.CurrentName(), kConfSuffix, name))
      list.Add(name);
}

std::unique_ptr<TFROldConfiguration> TFROldStoreReg::ReadConfiguration(std::string_view name) {
  CheckOldConfigurationName(name);
  TCellHolder cell(TExistingKey(FRootKey).ReadCell(std::string(name) + std::string(kConfSuffix)));
  // Nil tells a missing record apart from one that exists but holds empty fields.
  if (!cell) return nullptr;
  auto configuration = std::make_unique<TFROldConfiguration>();
  configuration->LoadFromRecord(cell.get());
  return configuration;
}

void TFROldStoreReg::WriteConfiguration(const TFROldConfiguration& configuration) {
  // The record is filed under the GUID, not under Name, so the GUID must itself be a valid
  // configuration name, and it is the name ReadConfiguration needs to find the record again.
  CheckOldConfigurationName(configuration.GUID);
  TCellHolder cell(configuration.SaveToRecord());
  TKRRegistry(FRootKey).WriteCell(configuration.GUID + std::string(kConfSuffix), cell.get());
}

void TFROldStoreReg::DeleteConfiguration(std::string_view name) {
  CheckOldConfigurationName(name);
  TExistingKey root(FRootKey);
  if (!root.Exists()) return;
  RegIntDeleteValue(root.Handle(), std::string(name) + std::string(kConfSuffix));
  RegIntDeleteValue(root.Handle(), name);
}

// --- The structured-storage store ---------------------------------------------------------------

TFROldStoreZQSS::TFROldStoreZQSS(std::string fileName) : FFileName(std::move(fileName)) {}

// An exception leaving a destructor would end the program, so errors of the final commit are
// dropped here. A caller that must know whether the commit succeeded calls Close itself
// beforehand.
TFROldStoreZQSS::~TFROldStoreZQSS() {
  try {
    Close();
  } catch (...) {
  }
}

bool TFROldStoreZQSS::IsStructuredStorageFile(std::string_view fileName) {
  try {
    if (!plat::FileExists(fileName)) return false;
    plat::TFileStream stream(fileName, plat::fmOpenRead | plat::fmShareDenyNone);
    // A file shorter than one block is turned down before the storage code looks at it. Any
    // standard exception on the way, such as a failed open, also answers false.
    if (stream.Size() < kZqBlockSize) return false;
    return CreateStructuredStorage()->IsStructuredStorageStream(stream);
  } catch (const std::exception&) {
    return false;
  }
}

// Both members are emptied before Commit runs, so even when Commit raises, the object counts as
// closed and the next Storage call opens the file afresh. Calling it twice does no harm.
void TFROldStoreZQSS::Close() {
  std::unique_ptr<TJournaledFileStream> stream = std::move(FStream);
  FStorage.reset();
  if (stream) stream->Commit();
}

IZqStructuredStorage& TFROldStoreZQSS::Storage() {
  if (!FStorage) {
    TFormStoreFile file = OpenFormStoreFile(FFileName);
    FStream = std::move(file.Stream);
    FStorage = std::move(file.Storage);
  }
  // Compaction is put off to the next access: after deleting A, the call that deletes B first
  // compacts for A, then sets the flag again. The flag is cleared only after Compact returns, so a
  // failure leaves it pending for another attempt.
  if (FDeletePending) {
    FStorage->Compact();
    FDeletePending = false;
  }
  return *FStorage;
}

PCell TFROldStoreZQSS::ReadCellAt(const std::string& path) {
  IZqStructuredStorage& storage = Storage();
  if (!storage.FileExists(path)) return nullptr;
  std::unique_ptr<plat::TStream> stream = storage.OpenFile(path, plat::fmOpenRead);
  try {
    // Only the reading is guarded: a failure here is reported with the store file and the path
    // within it, while errors from opening the stream pass through unchanged.
    return ReadCellFromStream(*stream);
  } catch (const plat::Exception& e) {
    RaiseDamagedFormRecord(FFileName + ":" + path, e.Message);
  }
}

void TFROldStoreZQSS::WriteCellAt(const std::string& path, PConstCell cell) {
  // Refused before any folder is made or the existing stream is replaced.
  if (!cell) RaiseError("Нет записи формы для сохранения");
  IZqStructuredStorage& storage = Storage();
  // The folders of the path, made when missing.
  for (std::size_t at = path.find('\\', 1); at != std::string::npos; at = path.find('\\', at + 1)) {
    // The search starts at 1 to skip the leading separator. For "\Main\12\3_res.kro" it yields
    // "\Main" and then "\Main\12", parents first; the last part is the stream's own name. A path
    // such as "\Main_conf.kro" needs no folder, so the loop does not run.
    const std::string folder = path.substr(0, at);
    if (!storage.FolderExists(folder)) storage.CreateFolder(folder);
  }
  std::unique_ptr<plat::TStream> stream = storage.OpenFile(path, plat::fmCreate);
  WriteCellToStream(cell, *stream);
}

std::string TFROldStoreZQSS::ResPath(std::int32_t idt, std::int32_t idf, std::string_view conf) {
  CheckOldConfigurationName(conf);
  return "\\" + std::string(conf) + "\\" + std::to_string(idt) + "\\" + std::to_string(idf) +
         "_res.kro";
}

void TFROldStoreZQSS::WriteRes(std::int32_t idt, std::int32_t idf, std::string_view conf,
                               PConstCell cell) {
  WriteCellAt(ResPath(idt, idf, conf), cell);
}

PCell TFROldStoreZQSS::ReadRes(std::int32_t idt, std::int32_t idf, std::string_view conf) {
  return ReadCellAt(ResPath(idt, idf, conf));
}

void TFROldStoreZQSS::DeleteRes(std::int32_t idt, std::int32_t idf, std::string_view conf) {
  const std::string path = ResPath(idt, idf, conf);
  IZqStructuredStorage& storage = Storage();
  // An absent resource returns without setting the flag, so no needless compaction follows.
  if (!storage.FileExists(path)) return;
  storage.Delete(path);
  FDeletePending = true;
}

bool TFROldStoreZQSS::ResExists(std::int32_t idt, std::int32_t idf, std::string_view conf) {
  return Storage().FileExists(ResPath(idt, idf, conf));
}

void TFROldStoreZQSS::ListConfigurations(plat::TStringList& list) {
  plat::TStringList names;
  // Only names directly under the root are asked for, since configuration records lie there and
  // resources lie in folders below.
  Storage().FileNames("\\", names);
  std::string name;
  for (int i = 0; i < names.Count(); ++i)
    if (ConfigurationNameOf(names.Strings(i), kConfStreamSuffix, name)) list.Add(name);
}

std::unique_ptr<TFROldConfiguration> TFROldStoreZQSS::ReadConfiguration(std::string_view name) {
  CheckOldConfigurationName(name);
  TCellHolder cell(ReadCellAt("\\" + std::string(name) + std::string(kConfStreamSuffix)));
  if (!cell) return nullptr;
  auto configuration = std::make_unique<TFROldConfiguration>();
  configuration->LoadFromRecord(cell.get());
  return configuration;
}

void TFROldStoreZQSS::WriteConfiguration(const TFROldConfiguration& configuration) {
  CheckOldConfigurationName(configuration.GUID);
  TCellHolder cell(configuration.SaveToRecord());
  WriteCellAt("\\" + configuration.GUID + std::string(kConfStreamSuffix), cell.get());
}

void TFROldStoreZQSS::DeleteConfiguration(std::string_view name) {
  CheckOldConfigurationName(name);
  IZqStructuredStorage& storage = Storage();
  const std::string record = "\\" + std::string(name) + std::string(kConfStreamSuffix);
  const std::string folder = "\\" + std::string(name);
  // Record and folder are tested separately, because either can exist without the other. The
  // record goes first, so if deleting the folder fails, the configuration is already no longer
  // listed.
  if (storage.FileExists(record)) storage.Delete(record);
  if (storage.FolderExists(folder)) storage.Delete(folder);
  FDeletePending = true;
}

}  // namespace kr
