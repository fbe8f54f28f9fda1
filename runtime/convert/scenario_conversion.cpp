/*
 * Moves old form records into the current store layout and rewrites the form addresses inside
 * them. ConvertScenarios fills the shared CorrectGlobalConf context, then runs the registry, forms
 * folder and external file steps, followed by two corrections. The steps write forms through
 * WriteFormDecl and WriteFormContent and share one conversion map from old form UID to new GUID. A
 * form must be in that map before a record referring to it is converted, since address conversion
 * looks entries up and adds none. Files are renamed into their final state only after the store is
 * closed and the map written.
 */
#include "runtime/convert/scenario_conversion.h"

#include <limits>
#include <memory>
#include <vector>

#include "data/transactions/data_starter.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/config/global_info.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/long_job.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/collation.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "runtime/convert/conv_map.h"
#include "runtime/convert/old_forms.h"
#include "storage/forms/form_declarations.h"

namespace kr {

namespace {

constexpr std::string_view kConvertChannel = "ScenarioConvert1";
constexpr std::string_view kExternalFormsFile = "extforms.stg";

// An old form of the metadata: its class and its resource.
struct TOldForm {
  // Both pointers refer into the metadata declaration, which owns the objects and must outlive
  // this struct.
  TType* Type = nullptr;
  TResource* Resource = nullptr;
  TGUID GUID;
};

// The GUID of the old form in the conversion map; a new GUID (and entry) when it has none.
TGUID MappedGUID(const TType& type, const TResource& resource) {
  // The UID alone decides the match, so a form met again in another configuration, store or step
  // keeps the GUID it got first.
  TConvertMap& map = GetConvertMap();
  if (const TCVMapRec* entry = map.ByUID(resource.UID)) return entry->FormGUID;
  return map.Add(type.IDT, resource.IDF, resource.UID, NewGuid())->FormGUID;
}

std::string ContextText(const TFRConfiguration& configuration, const TOldForm& form) {
  return plat::Format("Conf=%s, IDT=%s(%d), IDF=%s(%d), UID=%d",
                      {configuration.Name, form.Type->Name, form.Type->IDT, form.Resource->Name,
                       form.Resource->IDF, form.Resource->UID});
}

void WriteFormDecl(TFRConfiguration& configuration, const TOldForm& form) {
  TFormDecl decl;
  decl.GUID = form.GUID;
  decl.Name = form.Resource->Name;
  decl.FormType = OldFormType(*form.Resource);
  decl.FormKind = OldFormKind(*form.Resource);
  decl.Deleted = form.Resource->Deleted;
  TCellHolder cell(decl.SaveToRecord());
  configuration.Store()->WriteFormRecord(kFormRecordDecl, MakeFormKey(form.Type->IDT, form.GUID),
                                         configuration.GUID, cell.get());
}

// Converts the old record and writes it with a history of one entry.
void WriteFormContent(TFRConfiguration& configuration, const TOldForm& form, PConstCell old) {
  // Conversion comes before the first write, so a record that raises here leaves neither a content
  // record nor a history behind.
  TCellHolder converted(ConvertOldFormRecord(old, ContextText(configuration, form)));
  const TFormKey key = MakeFormKey(form.Type->IDT, form.GUID);
  TFRStoreCustom& store = *configuration.Store();
  store.WriteFormRecord(kFormRecordRes, key, configuration.GUID, converted.get());
  TFormHistory history;
  // The checksum covers the converted bytes just stored, not the old record, so the history entry
  // describes what the new store holds.
  history.Add(std::make_unique<TFormHistoryRec>(
      CorrectGlobalConf().UserName,
      static_cast<std::int32_t>(BufferChecksum(converted.get(), CellSize(converted.get()))),
      CorrectGlobalConf().StartTime));
  TCellHolder historyCell(history.SaveToRecord());
  store.WriteFormRecord(kFormRecordHistory, key, configuration.GUID, historyCell.get());
}

TGUID DefaultFormGUID(const TType& type, const TResource* resource) {
  // An empty GUID stands for "no default": either the class names no such form, or the form got no
  // map entry. The lookup goes by class and slot number here, not by UID.
  if (!resource) return TGUID{};
  const TCVMapRec* entry = GetConvertMap().ByClassIndex(type.IDT, resource->IDF);
  return entry ? entry->FormGUID : TGUID{};
}

// The forms of the old configuration `oldName` into the new configuration (bound to its store).
void ConvertConfigurationForms(TFROldStoreCustom& old, const std::string& oldName,
                               TFRConfiguration& target) {
  // Two passes are needed. The first enters the forms of all classes in the map, the second
  // converts contents. In a single pass, a record of the first class pointing at a not yet mapped
  // form of a later class would have that address dropped.
  std::vector<TOldForm> forms;
  for (TType* type : DeclaredTypes(CorrectGlobalConf().Decl())) {
    if (!type->Resources) continue;
    const std::int32_t idt = type->IDT;
    for (std::int32_t idf = 1; idf <= type->Resources->Count(); ++idf) {
      TResource* resource = type->Resources->ResourceByIDF(idf);
      // Slots count from 1 and may be empty. A form the old store lacks under this configuration
      // gets no declaration and no map entry from this pass.
      if (!resource || !old.ResExists(idt, idf, oldName)) continue;
      TOldForm form{type, resource, MappedGUID(*type, *resource)};
      WriteFormDecl(target, form);
      forms.push_back(form);
    }
    TFormTypeDecl classDecl;
    // Must follow the slot loop: the defaults are found through the map entries that loop has just
    // made sure of.
    classDecl.NewFormGUID = DefaultFormGUID(*type, type->FormCreate);
    classDecl.ModifyFormGUID = DefaultFormGUID(*type, type->FormModify);
    classDecl.ListFormGUID = DefaultFormGUID(*type, type->FormList);
    classDecl.SelectFormGUID = DefaultFormGUID(*type, type->FormSelect);
    if (!classDecl.IsEmpty()) WriteClassFormDecl(target, idt, classDecl);
  }
  TLongJob job("6D0F4C1E8B2A4F3D9C5E7A1B2C3D4E5F", "Конвертация форм", 2, 0,
               static_cast<std::int32_t>(forms.size()));
  std::int32_t done = 0;
  for (const TOldForm& form : forms) {
    // A form whose record comes back null keeps the declaration from the first pass but gets no
    // content or history. It still counts as progress.
    TCellHolder cell(old.ReadRes(form.Type->IDT, form.Resource->IDF, oldName));
    if (cell) WriteFormContent(target, form, cell.get());
    job.SetProgress(++done, "");
  }
}

// Every configuration the old store lists, written into the new store with its forms.
void ConvertListedConfigurations(TFROldStoreCustom& old, TFRStoreZQSS& store) {
  plat::TStringList names;
  old.ListConfigurations(names);
  for (int i = 0; i < names.Count(); ++i) {
    const std::string name = names.Strings(i);
    std::unique_ptr<TFROldConfiguration> oldConf = old.ReadConfiguration(name);
    if (!oldConf) continue;
    TFRConfiguration configuration;
    configuration.Name = oldConf->Name;
    configuration.GUID = oldConf->GUID;
    configuration.ParentGUID = oldConf->ParentGUID;
    // IsOldLayoutStore looks for version 0, so writing 1 is what keeps a converted store from
    // being converted again on the next run.
    configuration.Version = 1;
    // Any nonzero old type becomes 1: 0 stays 0, while 1 and 3 both give 1.
    configuration.Type = oldConf->Type != 0 ? 1 : 0;
    // The form writers reach the store through the configuration, so it has to be bound before
    // ConvertConfigurationForms is called.
    configuration.SetStore(&store);
    store.WriteConfiguration(configuration);
    // Old records are read under the listed name, the same key that ReadConfiguration was given,
    // rather than the name stored inside the configuration.
    ConvertConfigurationForms(old, name, configuration);
  }
}

void RenameOrRaise(const std::string& from, const std::string& to, bool replace) {
  const bool done = replace ? plat::RenameFileReplace(from, to) : plat::RenameFile(from, to);
  if (!done) RaiseErrorFmt("Не удалось переименовать файл %s в %s", {from, to});
}

void DeleteIfExists(const std::string& file) {
  // A missing file counts as success; only a file that exists and cannot be deleted raises.
  if (plat::FileExists(file) && !plat::DeleteFile(file))
    RaiseErrorFmt("Не удалось удалить файл %s", {file});
}

// Step 1: the registry store into a new store built under a temporary name.
void ConvertRegistryStore() {
  TCorrectGlobalConf& context = CorrectGlobalConf();
  TLongJob job("0E4A8F2D6B1C4A7E9F3D5C2B1A0E9D8C",
               plat::Format("Конвертация %s", {ExtractFileName(context.OldStoreFile)}), 2, 0, 0);
  const std::string finalName = context.NewStoreFile;
  const std::string building = finalName + ".tmp";
  DeleteIfExists(building);
  context.Store = std::make_unique<TFRStoreZQSS>(building);
  try {
    TFROldStoreReg old(context.OldRegKey);
    TFRConfiguration base;
    base.Name = std::string(kBaseConfigurationGUID);
    base.GUID = std::string(kBaseConfigurationGUID);
    base.Version = 1;
    base.SetStore(context.Store.get());
    // The base configuration's GUID text serves three times: as its name, as its GUID and as the
    // key its forms are read under in the old store.
    ConvertConfigurationForms(old, std::string(kBaseConfigurationGUID), base);
    ConvertListedConfigurations(old, *context.Store);
    // The map goes with the forms: once the store is in place this step never runs again.
    WriteConvertMap();
    context.Store->FileSize();  // closes the file, written through
    // The store is released before the rename so that no open object still refers to the temporary
    // name.
    context.FreeStore();
    // No replacing: this step is entered only when the final file is missing, so a file found
    // there now is an error, not something to overwrite.
    RenameOrRaise(building, finalName, false);
    plat::FlushFolder(ExtractFileDir(finalName));
  } catch (...) {
    // The store goes first, then its half-built file. The final name is still missing after a
    // failure before the rename, so the next run starts this step afresh. The delete's result is
    // ignored to let the first error through.
    context.FreeStore();
    plat::DeleteFile(building);
    throw;
  }
}

// A run stopped between the two renames of step 2 left "<name>.old" and "<name>.tmp" without
// "<name>.stg": the converted store is complete, so it takes its place.
void CompleteInterruptedRenames(const std::string& folder) {
  for (const plat::TSearchRec& entry : plat::ScanFolder(JoinPath(folder, "*.tmp"))) {
    if (entry.Attr & plat::faDirectory) continue;
    const std::string tmp = JoinPath(folder, entry.Name);
    // Cuts the four characters of ".tmp": "main.tmp" gives the stem "main", from which the ".stg"
    // and ".old" names are built.
    const std::string stem = tmp.substr(0, tmp.size() - 4);
    // With ".stg" present the ".tmp" may be half made, and without ".old" the first rename never
    // happened. In both cases the file is left for ConvertOldStores to deal with.
    if (plat::FileExists(stem + ".stg") || !plat::FileExists(stem + ".old")) continue;
    RenameOrRaise(tmp, stem + ".stg", false);
    plat::FlushFolder(folder);
  }
}

// Whether the file is a store of the old layout: its first configuration has version 0.
bool IsOldLayoutStore(const std::string& file) {
  if (!TFROldStoreZQSS::IsStructuredStorageFile(file)) return false;
  TFROldStoreZQSS store(file);
  plat::TStringList names;
  store.ListConfigurations(names);
  // A store with no configurations, or whose first one cannot be read, does not count as old and
  // stays as it is.
  if (names.Count() == 0) return false;
  std::unique_ptr<TFROldConfiguration> first = store.ReadConfiguration(names.Strings(0));
  return first && first->Version == 0;
}

// Step 2: old structured-storage files of the forms folder.
void ConvertOldStores() {
  const std::string folder = CorrectGlobalConf().FormsFolder;
  if (!plat::DirectoryExists(folder)) return;
  // Runs before the scan, so a store put back under its ".stg" name is part of the listing below.
  CompleteInterruptedRenames(folder);
  const std::vector<plat::TSearchRec> entries = plat::ScanFolder(JoinPath(folder, "*.stg"));
  TLongJob job("7C3B9E1A5D2F4B6C8A0E1D2C3B4A5968",
               plat::Format("Конвертация %s", {ExtractFileName(folder)}), 2, 0,
               static_cast<std::int32_t>(entries.size()));
  std::int32_t done = 0;
  for (const plat::TSearchRec& entry : entries) {
    // Counted before the skips, so the progress reaches the total even when folders and stores
    // already converted are passed over.
    job.SetProgress(++done, "");
    if (entry.Attr & plat::faDirectory) continue;
    const std::string file = JoinPath(folder, entry.Name);
    if (!IsOldLayoutStore(file)) continue;
    const std::string stem = file.substr(0, file.size() - 4);
    const std::string building = stem + ".tmp";
    DeleteIfExists(building);
    try {
      {
        // The inner block ends the life of both store objects before their files are renamed.
        TFROldStoreZQSS old(file);
        TFRStoreZQSS fresh(building);
        ConvertListedConfigurations(old, fresh);
        fresh.FileSize();  // closes the file, written through
        old.Close();
      }
      // The GUIDs given to the store's forms are recorded before the store counts as converted.
      WriteConvertMap();
      if (CorrectGlobalConf().Store) CorrectGlobalConf().Store->FileSize();  // written through
      // Replaces an ".old" left by an earlier conversion. If this fails, the source still has its
      // ".stg" name, so the handler may delete the ".tmp" and the next run can convert again.
      RenameOrRaise(file, stem + ".old", true);
    } catch (...) {
      plat::DeleteFile(building);
      throw;
    }
    // From here a stop leaves ".old" and ".tmp", which the next run puts in place.
    plat::FlushFolder(folder);
    // Kept outside the try block: after the first rename the ".tmp" is the only converted copy,
    // and deleting it on a failure here would leave CompleteInterruptedRenames nothing to put in
    // place.
    RenameOrRaise(building, file, false);
    plat::FlushFolder(folder);
  }
}

// The old form with that UID: classes in declaration order, resources in slot order.
bool FindOldFormByUID(std::int32_t uid, TOldForm& form) {
  // The first match wins. Only the type and resource are filled in; the caller sets the GUID, and
  // on false the form is unchanged.
  for (TType* type : DeclaredTypes(CorrectGlobalConf().Decl())) {
    if (!type->Resources) continue;
    for (std::int32_t idf = 1; idf <= type->Resources->Count(); ++idf) {
      TResource* resource = type->Resources->ResourceByIDF(idf);
      if (!resource || resource->UID != uid) continue;
      form.Type = type;
      form.Resource = resource;
      return true;
    }
  }
  return false;
}

// Step 3: external form files named by old form UIDs.
void ConvertExternalForms() {
  const std::string folder = CorrectGlobalConf().FormsFolder;
  if (!plat::DirectoryExists(folder)) return;
  // Opened at the first file that qualifies, so a folder without convertible external forms gets
  // no external forms store.
  std::unique_ptr<TFRStoreZQSS> store;
  std::unique_ptr<TFRConfiguration> configuration;
  for (const plat::TSearchRec& entry : plat::ScanFolder(JoinPath(folder, "*.fr"))) {
    std::int32_t uid = 0;
    TOldForm form;
    if ((entry.Attr & plat::faDirectory) || !ParseOldFormFileName(entry.Name, uid) ||
        !FindOldFormByUID(uid, form))
      continue;
    const std::string file = JoinPath(folder, entry.Name);
    try {
      if (!configuration) {
        store = std::make_unique<TFRStoreZQSS>(JoinPath(folder, kExternalFormsFile));
        plat::TStringList names;
        store->ListConfigurations(names);
        // Later runs add to the first configuration already in the store; a new one, child of the
        // base configuration, is made only when none can be read.
        if (names.Count() > 0) configuration = store->ReadConfiguration(names.Strings(0));
        if (!configuration) {
          configuration = std::make_unique<TFRConfiguration>();
          configuration->GUID = NewGuidHex();
          configuration->Name = "Внешние формы";
          configuration->ParentGUID = std::string(kBaseConfigurationGUID);
          configuration->Type = 1;
          // This store lies in the folder step 2 scans for "*.stg"; version 1 makes that step pass
          // it by.
          configuration->Version = 1;
          store->WriteConfiguration(*configuration);
        }
        configuration->SetStore(store.get());
      }
      // Loaded before the GUID is asked for, so a file that raises here adds no entry to the map.
      TCellHolder cell(LoadCellFromFile(file));
      form.GUID = MappedGUID(*form.Type, *form.Resource);
      WriteFormDecl(*configuration, form);
      WriteFormContent(*configuration, form, cell.get());
      store->FileSize();  // closes the file, written through
      WriteConvertMap();
      // Comes last, once form and map are written: a stop before it means the file is converted
      // again, not lost. The new name, such as "12.fr.old", no longer ends in ".fr", so later runs
      // skip it.
      RenameOrRaise(file, file + ".old", true);
    } catch (const std::exception& e) {
      // A file that cannot be converted stays as it is; the run goes on.
      TSysLog::WriteFmtAs(kConvertChannel, "Не удалось сконвертировать внешнюю форму %s: %s",
                          {file, std::string(e.what())});
    }
  }
}

// Resolves an old form address; the replacement, or drop set, or neither for an address that
// stays.
void ConvertOldAddr(const TOMFormAddrOld& address, std::string_view context, PCell& replacement,
                    bool& drop) {
  TDeclaration& declaration = CorrectGlobalConf().Decl();
  TType* type = nullptr;
  TResource* resource = nullptr;
  // Each check guards the next lookup: a sound address, a declared class, then a slot that class
  // has. Failing any of them leaves the resource null and leads to a reason text.
  if (TOMAddr::IsValid(&address) && declaration.Types->HasIDT(address.IDT)) {
    type = declaration.TypeByIDT(address.IDT);
    if (type && type->Resources && type->Resources->HasIDF(address.Index))
      resource = type->Resources->ResourceByIDF(address.Index);
  }
  std::string reason;
  const TCVMapRec* entry = nullptr;
  if (!resource) {
    // The count separates a bad class from a bad form. With 40 types, IDT 41 is a wrong type
    // index, as is IDT 0 with index 3; IDT 7 with an unknown slot is a wrong form index.
    const std::int32_t typeCount = declaration.Types->Count();
    if (address.IsText)
      reason = "Адрес в текстовом виде после импорта";
    else if (address.IDT < 0 || address.IDT > typeCount || (address.IDT == 0 && address.Index != 0))
      reason = "Неверный индекс типа";
    else
      reason = "Неверный индекс формы";
  } else {
    entry = GetConvertMap().ByUID(resource->UID);
    if (!entry) reason = resource->Deleted ? "Форма удалена" : "Форма не найдена в карте конвертации";
  }
  if (entry) {
    // The class number is kept; only the slot index gives way to the form's GUID.
    TOMFormAddr converted(address.IDT, entry->FormGUID);
    replacement = ValueToCell(&converted);
    return;
  }
  // An address of 0 and 0 names no form, so it is not dropped but falls through and becomes an
  // empty address of the new kind.
  if (address.IDT != 0 || address.Index != 0) {
    drop = true;
    if (type && resource)
      TSysLog::WriteFmtAs(kConvertChannel,
                          "Не удалось сконвертировать адрес: IDT=%s(%d), IDF=%s(%d), UID=%d в "
                          "форме %s. Причина: %s",
                          {type->Name, type->IDT, resource->Name, resource->IDF, resource->UID,
                           std::string(context), reason});
    else
      TSysLog::WriteFmtAs(kConvertChannel,
                          "Не удалось сконвертировать адрес: IDT=%d, IDF=%d в форме %s. Причина: %s",
                          {address.IDT, address.Index, std::string(context), reason});
    return;
  }
  TSysLog::WriteFmtAs(kConvertChannel, "Найден адрес пустышка в форме %s", {std::string(context)});
  TOMFormAddr empty;
  replacement = ValueToCell(&empty);
}

}  // namespace

bool ParseOldFormFileName(std::string_view name, std::int32_t& uid) {
  // Four characters are the least that can hold one digit and ".fr"; the extension is compared
  // without regard to case.
  if (name.size() < 4 || !plat::AnsiSameText(name.substr(name.size() - 3), ".fr")) return false;
  const std::string_view digits = name.substr(0, name.size() - 3);
  // Ten digits are enough for 4294967295 and keep the 64-bit sum far from overflow. Leading zeros
  // count towards the ten.
  if (digits.empty() || digits.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > std::numeric_limits<std::uint32_t>::max()) return false;
  // UIDs are signed, so the upper half of the range wraps: "4294967295.fr" gives -1, while
  // "4294967296.fr" is refused above. The output is written only on success.
  uid = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return true;
}

PCell ConvertOldFormRecord(PConstCell record, std::string_view context) {
  return ConvertRecordAddrs(
      record, nullptr,
      TRecordAddrDropCallback(
          [context](const TCustomValue& value, void*, PCell& replacement, bool& drop) {
            // Values of other types leave both outputs untouched. The lambda holds only a view of
            // the context, so the caller's text must live until the conversion returns.
            if (const auto* address = dynamic_cast<const TOMFormAddrOld*>(&value))
              ConvertOldAddr(*address, context, replacement, drop);
          }));
}

void ConvertScenarios(bool designer) {
  TDeclaration* declaration = GetCurrentDeclaration();
  if (!declaration) RaiseError("Нет текущих метаданных");
  ConvertScenarios(designer, *declaration, BaseFolder(), GlobalInfo().ScenarioPath());
}

void ConvertScenarios(bool designer, TDeclaration& declaration, const std::string& baseFolder,
                      const std::string& scenarioFolder) {
  TCorrectGlobalConf& context = CorrectGlobalConf();
  // Drops a map left from an earlier run, so that no lookup works with entries belonging to other
  // metadata or folders.
  FreeConvertMap();
  context.Fill(designer, baseFolder, scenarioFolder, &declaration);
  try {
    // An existing new store means step 1 is done; without an old store there is nothing to
    // convert. Steps 2 and 3 run either way and pick their files themselves.
    if (!plat::FileExists(context.NewStoreFile) && plat::FileExists(context.OldStoreFile))
      ConvertRegistryStore();
    ConvertOldStores();
    ConvertExternalForms();
    ScenarioCorrection2();
    ScenarioCorrection3();
    // Saved after the corrections, and only if something in the run has loaded the map.
    if (ConvertMapLoaded()) SaveConvertMap();
  } catch (...) {
    // The context outlives this call but only borrows the declaration, so the pointer is cleared
    // on both ways out. The map is freed here on failure only.
    FreeConvertMap();
    context.FreeStore();
    context.Declaration = nullptr;
    throw;
  }
  context.FreeStore();
  context.Declaration = nullptr;
}

}  // namespace kr
