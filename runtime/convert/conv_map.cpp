/*
 * Upgrades stored form configurations from version 1 to 2 and from 2 to 3, and offers operations
 * on single forms across configurations. The conversion map ties an old form's class, index and
 * UID to its new GUID; BuildRedefinitionMap derives from it which GUIDs belong to redefinitions of
 * an ancestor's form, and the corrections replace those with the ancestor form's GUID. Afterwards
 * a class and its ancestors hold their variants of one form under the same GUID, which is what the
 * ancestor lookup relies on. The run context and the loaded map are process-wide, so
 * TCorrectGlobalConf::Fill has to set the paths before the main store is first used.
 */
#include "runtime/convert/conv_map.h"

#include <set>
#include <utility>

#include "data/transactions/data_starter.h"
#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/long_job.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/datetime.h"
#include "platform/collation.h"
#include "platform/folder.h"
#include "runtime/convert/old_forms.h"
#include "runtime/omui/entity_display.h"
#include "storage/forms/form_record_reader.h"

namespace kr {

namespace {

constexpr std::string_view kConvMapRecord = "conv_map";
constexpr std::string_view kCommonChannel = "ScenarioCorrectCommon";
constexpr std::string_view kCorrect2Channel = "ScenarioCorrect2";
constexpr std::string_view kCorrect3Channel = "ScenarioCorrect3";
// Ten microseconds as a part of a day.
constexpr double kTimeBaseStep = 1.0 / 8640000000.0;

// An empty holder means the map is not loaded, which differs from a loaded map with no entries.
std::unique_ptr<TConvertMap>& ConvertMapHolder() {
  static std::unique_ptr<TConvertMap> map;
  return map;
}

// Raises rather than returning null, so callers can use the reference at once; SetStore must have
// been called on the configuration.
TFRStoreCustom& StoreOf(const TFRConfiguration& configuration) {
  TFRStoreCustom* store = configuration.Store();
  if (!store) RaiseError("Конфигурация не связана с хранилищем");
  return *store;
}

TDeclaration& Decl() { return CorrectGlobalConf().Decl(); }

template <typename F>
void ForEachClass(TDeclaration& declaration, F&& visit) {
  for (TType* type : DeclaredTypes(declaration)) visit(*type);
}

// The GUIDs of the forms that have a "decl" record for the type in the configuration.
std::vector<TGUID> FormGUIDs(TFRConfiguration& configuration, std::int32_t idt) {
  // The list is complete before it is returned, so callers may write or move form records while
  // walking it. Names that do not parse as a 16-byte hex GUID are left out.
  plat::TStringList names;
  StoreOf(configuration).ListFormRecords(kFormRecordDecl, idt, names, configuration.GUID);
  std::vector<TGUID> guids;
  for (int i = 0; i < names.Count(); ++i) {
    TGUID guid;
    if (HexToBytes16(names.Strings(i), &guid)) guids.push_back(guid);
  }
  return guids;
}

void ResetClassFormCache(std::int32_t idt) {
  TOMGlobal& global = OMGlobal();
  // With the facade closed there is nothing to reset here, so the form operations also work
  // outside an open facade.
  if (!global.IsOpen()) return;
  if (TOMType* type = global.TypeByIDT(idt)) type->ResetFormCache();
}

// The class (the type itself or an ancestor, ancestors in order and depth first) whose slot of
// the index is a base slot; nil when none.
TType* DeclaringAncestor(const TType& type, std::int32_t idf, std::set<const TType*>& seen) {
  if (!type.Ancestors) return nullptr;
  for (int i = 1; i <= type.Ancestors->Count(); ++i) {
    TType* ancestor = type.Ancestors->TypeAt(i);
    // The seen set stops endless recursion and repeated work. If A descends from B and C, and both
    // descend from D, then D is examined once, through B.
    if (!ancestor || !seen.insert(ancestor).second) continue;
    if (ancestor->Resources && ancestor->Resources->HasIDF(idf) &&
        ancestor->Resources->StateByIDF(idf) == rrsBase)
      return ancestor;
    // An ancestor that itself only redefines the form does not end the search. If C redefines a
    // form that B redefines and A declares, the search from C passes B and returns A.
    if (TType* found = DeclaringAncestor(*ancestor, idf, seen)) return found;
  }
  return nullptr;
}

// Tries the type itself before its ancestors, with the same form GUID under each type's own IDT.
// The first record found wins, so a nearer redefinition on a branch hides the one above it. The
// caller takes over the returned cell.
PCell FindInAncestors(int kind, TFRStoreCustom& store, const std::string& conf, TType* type,
                      const TGUID& guid, std::set<const TType*>& seen) {
  if (!type || !seen.insert(type).second) return nullptr;
  if (PCell cell = store.ReadFormRecord(kind, MakeFormKey(type->IDT, guid), conf)) return cell;
  if (!type->Ancestors) return nullptr;
  for (int i = 1; i <= type->Ancestors->Count(); ++i)
    if (PCell cell = FindInAncestors(kind, store, conf, type->Ancestors->TypeAt(i), guid, seen))
      return cell;
  return nullptr;
}

// Moves one record of a redefining form to the ancestor form's key; false when it is absent.
bool MoveRecord(TFRConfiguration& configuration, int kind, const TFormKey& from,
                const TFormKey& to, std::vector<TResDelRec>& deletions) {
  TFRStoreCustom& store = StoreOf(configuration);
  TCellHolder cell(store.ReadFormRecord(kind, from, configuration.GUID));
  if (!cell) return false;
  // A declaration record carries its form's GUID inside as well, so it is rewritten to agree with
  // the new key; the other kinds are copied as they are.
  if (kind == kFormRecordDecl) {
    TFormDecl decl;
    decl.LoadFromRecord(cell.get());
    decl.GUID = to.FormGUID;
    cell.reset(decl.SaveToRecord());
  }
  store.WriteFormRecord(kind, to, configuration.GUID, cell.get());
  // The old record is only queued for deletion; Correct2 removes it once the copies for all
  // classes are written.
  deletions.push_back({kind, from});
  return true;
}

// Works in two passes. The first moves the records of redefining forms to the base form's GUID
// within the same class; the second walks the resulting forms, fills in missing creation stamps
// and redirects form addresses inside the resources.
void Correct2(TFRConfiguration& configuration, const TC2Map& redefinitions) {
  TFRStoreCustom& store = StoreOf(configuration);
  TDeclaration& declaration = Decl();
  std::vector<TResDelRec> deletions;
  ForEachClass(declaration, [&](TType& type) {
    for (const TGUID& guid : FormGUIDs(configuration, type.IDT)) {
      const TC2MapRec* rec = redefinitions.ByGUID(guid);
      if (!rec) continue;
      const TFormKey from = MakeFormKey(type.IDT, guid);
      const TFormKey to = MakeFormKey(type.IDT, rec->AncestorGUID);
      // The declaration decides whether the form moves at all: without it, history and resource
      // stay under the old key. A missing history or resource is only logged.
      if (!MoveRecord(configuration, kFormRecordDecl, from, to, deletions)) {
        TSysLog::WriteAs(kCorrect2Channel, "Декларация не получена");
        continue;
      }
      if (!MoveRecord(configuration, kFormRecordHistory, from, to, deletions))
        TSysLog::WriteAs(kCorrect2Channel, "История формы не получена");
      if (!MoveRecord(configuration, kFormRecordRes, from, to, deletions))
        TSysLog::WriteAs(kCorrect2Channel, "Ресурс формы не получен");
    }
  });
  // Up to this loop each moved record still exists under its old key, so a run that stops earlier
  // has lost nothing. It must finish before the second pass lists the forms again, or the old
  // GUIDs would be visited too.
  for (const TResDelRec& deletion : deletions)
    store.DeleteFormRecord(deletion.Kind, deletion.Key, configuration.GUID);

  TConvertMap& map = GetConvertMap();
  // One starting time serves the whole configuration, and each form stamped from it pushes it
  // forward, so the stamps stay distinct and follow the visiting order.
  double timeBase = plat::Now();
  ForEachClass(declaration, [&](TType& type) {
    for (const TGUID& guid : FormGUIDs(configuration, type.IDT)) {
      const TFormKey key = MakeFormKey(type.IDT, guid);
      if (TCellHolder cell{store.ReadFormRecord(kFormRecordDecl, key, configuration.GUID)}) {
        TFormDecl decl;
        decl.LoadFromRecord(cell.get());
        if (decl.Created == 0) {
          if (const TCVMapRec* entry = map.ByGUID(guid)) {
            // A converted form takes its old index as its stamp: index 3 gives Created = 3, far
            // below a present-day time, so converted forms sort by old index ahead of those
            // stamped from timeBase. A moved form is found here through the base form's entry,
            // which has the same index.
            decl.Created = entry->OldFormIndex;
          } else {
            decl.Created = timeBase;
            timeBase += kTimeBaseStep;
          }
          // An old index of 0 leaves the stamp at zero, and then there is nothing to write.
          if (decl.Created != 0) {
            TCellHolder saved(decl.SaveToRecord());
            store.WriteFormRecord(kFormRecordDecl, key, configuration.GUID, saved.get());
          }
        }
      }
      TCellHolder res(store.ReadFormRecord(kFormRecordRes, key, configuration.GUID));
      if (!res) {
        TSysLog::WriteAs(kCorrect2Channel, "Ресурс формы не получен");
        continue;
      }
      bool changed = false;
      TCellHolder converted(ConvertRecordAddrs(
          res.get(), nullptr,
          TRecordAddrCallback([&](const TCustomValue& value, void*, PCell& replacement) {
            const auto* address = dynamic_cast<const TOMFormAddr*>(&value);
            // Values that are not valid form addresses are passed over with no replacement set.
            if (!address || !TOMAddr::IsValid(address)) return;
            const TC2MapRec* rec = redefinitions.ByGUID(address->FormGUID);
            if (!rec) return;
            // Only the form GUID changes; the type in the address stays. With R redefining B, an
            // address (12, R) becomes (12, B), matching the key the record was moved to.
            TOMFormAddr moved(address->IDT, rec->AncestorGUID);
            replacement = ValueToCell(&moved);
            changed = true;
          })));
      // Resources in which no address was redirected are not rewritten.
      if (changed) store.WriteFormRecord(kFormRecordRes, key, configuration.GUID, converted.get());
    }
  });
  // The version is raised only after the records are done. A run that stops before this leaves the
  // stored version as it was, and the next ScenarioCorrection2 picks the configuration up again.
  configuration.Version = 2;
  store.WriteConfiguration(configuration);
  store.Pack();
}

// Corrects the default forms named at class level, which Correct2 does not touch. They may still
// hold the GUID of a redefining form whose records now live under the ancestor form's GUID.
void Correct3(TFRConfiguration& configuration, const TC2Map& redefinitions) {
  ForEachClass(Decl(), [&](TType& type) {
    std::unique_ptr<TFormTypeDecl> decl = ReadClassFormDecl(configuration, type.IDT);
    if (!decl) return;
    bool changed = false;
    for (TGUID* guid : {&decl->NewFormGUID, &decl->ModifyFormGUID, &decl->ListFormGUID,
                        &decl->SelectFormGUID}) {
      // A null GUID means that no default form is set for that use.
      if (IsNullGuid(*guid)) continue;
      if (const TC2MapRec* rec = redefinitions.ByGUID(*guid)) {
        *guid = rec->AncestorGUID;
        changed = true;
      }
    }
    if (!changed) return;
    WriteClassFormDecl(configuration, type.IDT, *decl);
    TSysLog::WriteFmtAs(kCorrect3Channel,
                        "Произведена корректировка форм по умолчанию в классе \"%s\"",
                        {type.Name});
  });
  configuration.Version = 3;
  StoreOf(configuration).WriteConfiguration(configuration);
}

// Runs the correction over the configurations of the given version, building the redefinition
// map once, when the first such configuration turns up.
void RunCorrection(std::int32_t version, const char* jobCaption, const char* jobId,
                   void (*correct)(TFRConfiguration&, const TC2Map&)) {
  // The job object lives until the function returns, so it spans the visits to all configurations.
  TLongJob job(jobId, jobCaption, 2, 0, 0);
  std::unique_ptr<TC2Map> redefinitions;
  ForEachConfiguration([&](TFRConfiguration& configuration) {
    // The version check makes a repeated run harmless: a configuration already raised to the next
    // version is skipped.
    if (configuration.Version != version) return;
    if (!redefinitions) redefinitions = BuildRedefinitionMap();
    correct(configuration, *redefinitions);
  });
}

}  // namespace

// --- The conversion map -------------------------------------------------------------------------

TCVMapRec* TConvertMap::Add(std::int32_t classId, std::int32_t index, std::int32_t uid,
                            const TGUID& guid) {
  // Duplicates are not checked for; the lookups return the first match. Each record has its own
  // allocation, so the returned pointer survives later additions, but not a reload or release of
  // the map.
  auto rec = std::make_unique<TCVMapRec>();
  rec->ClassID = classId;
  rec->OldFormIndex = index;
  rec->OldFormUID = uid;
  rec->FormGUID = guid;
  FItems.push_back(std::move(rec));
  FModified = true;
  return FItems.back().get();
}

TCVMapRec* TConvertMap::ByClassIndex(std::int32_t classId, std::int32_t index) const {
  for (const auto& rec : FItems)
    if (rec->ClassID == classId && rec->OldFormIndex == index) return rec.get();
  return nullptr;
}

TCVMapRec* TConvertMap::ByUID(std::int32_t uid) const {
  for (const auto& rec : FItems)
    if (rec->OldFormUID == uid) return rec.get();
  return nullptr;
}

TCVMapRec* TConvertMap::ByGUID(const TGUID& guid) const {
  for (const auto& rec : FItems)
    if (SameGuid(rec->FormGUID, guid)) return rec.get();
  return nullptr;
}

// Reads the layout SaveToRecord writes: child 1 of the root lists the entries, and each entry
// holds class, index, UID and GUID as children 1 to 4.
void TConvertMap::LoadFromRecord(PConstCell cell) {
  const TFormRecordReader reader(cell, kConvMapRecord);
  PConstCell entries = reader.ReadNode(reader.Root(), 1);
  const int count = TFormRecordReader::ChildCount(entries);
  // The count is checked before any entry is read, so a damaged record cannot start an oversized
  // load.
  if (count > kMaxConvertMapEntries) reader.RaiseDamaged(1);
  std::vector<std::unique_ptr<TCVMapRec>> loaded;
  for (int i = 1; i <= count; ++i) {
    PConstCell entry = reader.Child(entries, i);
    // An empty slot is skipped, and the next save closes the gap because entries are numbered by
    // their position in FItems.
    if (!entry) continue;
    if (CellKind(entry) != kCellNode) reader.RaiseDamaged("запись " + std::to_string(i));
    auto rec = std::make_unique<TCVMapRec>();
    rec->ClassID = reader.ReadInteger(entry, 1, 0);
    rec->OldFormIndex = reader.ReadInteger(entry, 2, 0);
    rec->OldFormUID = reader.ReadInteger(entry, 3, 0);
    // The numbers fall back to 0 when absent, but an entry without a GUID is useless for lookup
    // and counts as damage.
    if (!reader.ReadGuid(entry, 4, rec->FormGUID))
      reader.RaiseDamaged("запись " + std::to_string(i));
    loaded.push_back(std::move(rec));
  }
  // The old entries are replaced only after the whole record has been read; damage found earlier
  // leaves the map and its modified flag unchanged.
  FItems = std::move(loaded);
  FModified = false;
}

PCell TConvertMap::SaveToRecord() const {
  TObjMaker maker(TObjMaker::CreateNew);
  // The list node is created up front, so a map without entries is also saved with an empty list
  // in place.
  maker.SetCellAt(1, MakeCell(kCellNode, nullptr, 0));
  maker.EnterChild(1);
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    const TCVMapRec& rec = *FItems[i];
    // Children are numbered from 1, so FItems[0] goes to child 1.
    maker.EnterChild(static_cast<int>(i) + 1);
    maker.WriteInteger(1, rec.ClassID);
    maker.WriteInteger(2, rec.OldFormIndex);
    maker.WriteInteger(3, rec.OldFormUID);
    maker.SetCellAt(4, GuidToCell(rec.FormGUID));
    maker.LeaveChild();
  }
  maker.LeaveChild();
  return maker.DetachTree(true);
}

// Null is the normal answer for a form that redefines nothing; the corrections then leave its GUID
// alone.
const TC2MapRec* TC2Map::ByGUID(const TGUID& guid) const {
  for (const TC2MapRec& rec : FItems)
    if (SameGuid(rec.FormGUID, guid)) return &rec;
  return nullptr;
}

// --- The conversion context ---------------------------------------------------------------------

void TCorrectGlobalConf::Fill(bool designer, const std::string& baseFolder,
                              const std::string& scenarioFolder, TDeclaration* declaration) {
  // MainStore opens its store once and keeps it, so the old one is dropped here; otherwise the new
  // paths would not take effect.
  FreeStore();
  StartTime = plat::Now();
  UserName = CurrentUserName();
  OldStoreFile = JoinPath(baseFolder, designer ? "Scenario.krr" : "ScenarioUser.krr");
  OldRegKey = designer ? "Scenario" : "ScenarioUser";
  NewStoreFile = JoinPath(scenarioFolder, designer ? "ScenarioDesigner.stg" : "Scenario.stg");
  FormsFolder = JoinPath(scenarioFolder, designer ? "FormsDesigner" : "Forms");
  Declaration = declaration;
}

// Opened on first use from the path set by Fill. The reference is valid until FreeStore or the
// next Fill.
TFRStoreZQSS& TCorrectGlobalConf::MainStore() {
  if (!Store) Store = std::make_unique<TFRStoreZQSS>(NewStoreFile);
  return *Store;
}

void TCorrectGlobalConf::FreeStore() { Store.reset(); }

TDeclaration& TCorrectGlobalConf::Decl() const {
  // A declaration given to Fill takes precedence over the facade's. The context only points at it,
  // so it has to live as long as the run.
  if (Declaration) return *Declaration;
  // Outside a run (the designer's form-configuration tools): the facade's metadata, else the
  // data service's.
  TOMGlobal& global = OMGlobal();
  if (global.IsOpen() && global.Declaration()) return *global.Declaration();
  if (TDeclaration* current = GetCurrentDeclaration()) return *current;
  RaiseError("Нет текущих метаданных");
}

// Tries the IDTs from 1 to Count and leaves out those without a type, so the result can be shorter
// than Count and holds no null pointers.
std::vector<TType*> DeclaredTypes(const TDeclaration& declaration) {
  std::vector<TType*> types;
  const std::int32_t count = declaration.Types->Count();
  for (std::int32_t idt = 1; idt <= count; ++idt)
    if (TType* type = declaration.TypeByIDT(idt)) types.push_back(type);
  return types;
}

TCorrectGlobalConf& CorrectGlobalConf() {
  static TCorrectGlobalConf context;
  return context;
}

TConvertMap& GetConvertMap() {
  std::unique_ptr<TConvertMap>& map = ConvertMapHolder();
  if (!map) {
    // Loading goes into a separate object first. If the record is damaged, the holder stays empty
    // and the next call tries again; if the store has no record, the map starts out empty.
    auto fresh = std::make_unique<TConvertMap>();
    TCellHolder cell(CorrectGlobalConf().MainStore().ReadConvMap());
    if (cell) fresh->LoadFromRecord(cell.get());
    map = std::move(fresh);
  }
  return *map;
}

// Only looks at the holder, so asking does not load the map.
bool ConvertMapLoaded() { return ConvertMapHolder() != nullptr; }

// Does nothing unless a map is loaded and changed. The flag is cleared after the write, so a write
// that raises leaves the map still marked as modified.
void WriteConvertMap() {
  TConvertMap* map = ConvertMapHolder().get();
  if (!map || !map->Modified()) return;
  TCellHolder cell(map->SaveToRecord());
  CorrectGlobalConf().MainStore().WriteConvMap(cell.get());
  map->MarkSaved();
}

// Saves and then unloads; pointers to map records die here, and the next GetConvertMap reads from
// the store again.
void SaveConvertMap() {
  WriteConvertMap();
  ConvertMapHolder().reset();
}

// Drops the map without saving, so additions since the last write are lost.
void FreeConvertMap() { ConvertMapHolder().reset(); }

// Looks up each entry's state in its class and records only redefinitions that lead to a base form
// with an entry of its own. Other odd cases are logged and skipped, so one bad entry does not stop
// the correction.
std::unique_ptr<TC2Map> BuildRedefinitionMap() {
  auto result = std::make_unique<TC2Map>();
  TConvertMap& map = GetConvertMap();
  TDeclaration& declaration = Decl();
  for (int i = 0; i < map.Count(); ++i) {
    const TCVMapRec& entry = *map.At(i);
    // The IDT is checked first because the map may name a class that the current metadata no
    // longer has.
    TType* type = declaration.Types->HasIDT(entry.ClassID) ? declaration.TypeByIDT(entry.ClassID)
                                                           : nullptr;
    if (!type || !type->Resources || !type->Resources->HasIDF(entry.OldFormIndex)) {
      TSysLog::WriteFmtAs(kCommonChannel, "Неожиданное состояние формы %d.%d",
                          {entry.ClassID, entry.OldFormIndex});
      continue;
    }
    switch (type->Resources->StateByIDF(entry.OldFormIndex)) {
      // A form declared in this class keeps its GUID and needs no record.
      case rrsBase:
        break;
      case rrsRedefined: {
        std::set<const TType*> seen{type};
        TType* ancestor = DeclaringAncestor(*type, entry.OldFormIndex, seen);
        if (!ancestor) {
          TSysLog::WriteFmtAs(kCommonChannel, "Почему-то не найден предок переопределенной формы %d.%d",
                              {entry.ClassID, entry.OldFormIndex});
          break;
        }
        // A redefinition shares its index with the form it redefines. If class 20 redefines form 3
        // of class 10, entry (20, 3) has GUID R and entry (10, 3) has GUID B, and the result maps
        // R to B.
        const TCVMapRec* base = map.ByClassIndex(ancestor->IDT, entry.OldFormIndex);
        if (!base) {
          TSysLog::WriteFmtAs(kCommonChannel, "Не найдена запись к карте конвертации формы %d.%d",
                              {ancestor->IDT, entry.OldFormIndex});
          break;
        }
        // The record keeps a pointer to the conversion map's entry, so that map must stay loaded
        // while the pointer is in use.
        result->Add({entry.FormGUID, &entry, base->FormGUID});
        break;
      }
      default:
        TSysLog::WriteFmtAs(kCommonChannel, "Неожиданное состояние формы %d.%d",
                            {entry.ClassID, entry.OldFormIndex});
    }
  }
  return result;
}

// --- Visiting configurations --------------------------------------------------------------------

namespace {

// The names are listed before the first callback, so the callback may write to the store. Each
// configuration object lives for its callback only; changes that should last must be written
// there.
void VisitStore(TFRStoreZQSS& store, const TConfigurationCallback& callback) {
  plat::TStringList names;
  store.ListConfigurations(names);
  for (int i = 0; i < names.Count(); ++i) {
    std::unique_ptr<TFRConfiguration> configuration = store.ReadConfiguration(names.Strings(i));
    if (!configuration) continue;
    configuration->SetStore(&store);
    callback(*configuration);
  }
}

}  // namespace

// Visits the main store first, then the storage files in the forms folder.
void ForEachConfiguration(const TConfigurationCallback& callback) {
  TCorrectGlobalConf& context = CorrectGlobalConf();
  TFRStoreZQSS& main = context.MainStore();
  plat::TStringList names;
  main.ListConfigurations(names);
  bool hasBase = false;
  for (int i = 0; i < names.Count(); ++i)
    hasBase = hasBase || plat::AnsiSameText(names.Strings(i), kBaseConfigurationGUID);
  if (!hasBase) {
    // A main store without a base configuration is still presented as having one, at version 1, so
    // that its forms get corrected too. Once Correct2 has written it as version 2, the VisitStore
    // pass below can meet it again, and the version check skips it.
    TFRConfiguration base;
    base.Name = "Базовая конфигурация";
    base.GUID = std::string(kBaseConfigurationGUID);
    base.Version = 1;
    base.Type = 0;
    base.SetStore(&main);
    callback(base);
  }
  VisitStore(main, callback);
  for (const plat::TSearchRec& entry : plat::ScanFolder(JoinPath(context.FormsFolder, "*.stg"))) {
    if (entry.Attr & plat::faDirectory) continue;
    const std::string file = JoinPath(context.FormsFolder, entry.Name);
    // The extension alone is not enough; a file that is not structured storage is passed over
    // before a store is opened on it.
    if (!TFROldStoreZQSS::IsStructuredStorageFile(file)) continue;
    // The store is closed at the end of each turn, so a callback must not keep a configuration or
    // its store.
    TFRStoreZQSS store(file);
    VisitStore(store, callback);
  }
}

void ScenarioCorrection2() {
  RunCorrection(1, "Коррект-ка сценария #2", "A2A1E7D6C09B4F5C8D6E2B3C4D5E6F71", Correct2);
}

// Has to follow ScenarioCorrection2: it takes version 2 only, so a configuration still at version
// 1 is left out.
void ScenarioCorrection3() {
  RunCorrection(2, "Коррект-ка сценария #3", "B3B2F8E7D1AC4E6D9E7F3C4D5E6F7082", Correct3);
}

// --- One form across configurations -------------------------------------------------------------

PCell FindFormRecordInAncestors(int kind, TFRConfiguration& configuration, const TFormKey& key) {
  // The key is checked before the store is touched. The class's own record is preferred; ancestors
  // are searched in the same configuration, not in others.
  CheckFormKey(key);
  TFRStoreCustom& store = StoreOf(configuration);
  if (PCell cell = store.ReadFormRecord(kind, key, configuration.GUID)) return cell;
  TDeclaration& declaration = Decl();
  TType* type =
      declaration.Types->HasIDT(key.TypeID) ? declaration.TypeByIDT(key.TypeID) : nullptr;
  if (!type || !type->Ancestors) return nullptr;
  // The starting type counts as seen, since its own record has just been tried.
  std::set<const TType*> seen{type};
  for (int i = 1; i <= type->Ancestors->Count(); ++i)
    if (PCell cell = FindInAncestors(kind, store, configuration.GUID, type->Ancestors->TypeAt(i),
                                     key.FormGUID, seen))
      return cell;
  return nullptr;
}

void CopyFormToConfiguration(TFRConfiguration& source, TFRConfiguration& target,
                             const TFormKey& key, bool withoutHistory) {
  CheckFormKey(key);
  TFRStoreCustom& targetStore = StoreOf(target);
  // The declaration goes last: a configuration lists its forms by their declarations, so a copy
  // cut short lists no form without its resources and history.
  for (int kind : {kFormRecordRes, kFormRecordHistory, kFormRecordDecl}) {
    if (kind == kFormRecordHistory && withoutHistory) continue;
    // The record may come from an ancestor, yet it is written under the requested class, so the
    // target gets its own copy and does not depend on the ancestor's records.
    TCellHolder cell(FindFormRecordInAncestors(kind, source, key));
    if (!cell) continue;
    // The unpacked cell is produced before reset releases the packed one.
    if (withoutHistory && CellKind(cell.get()) == kCellZip) cell.reset(ZDecompressCell(cell.get()));
    targetStore.WriteFormRecord(kind, key, target.GUID, cell.get());
  }
  if (std::unique_ptr<TFormTypeDecl> sourceDecl = ReadClassFormDecl(source, key.TypeID)) {
    std::unique_ptr<TFormTypeDecl> targetDecl = ReadClassFormDecl(target, key.TypeID);
    // A target without class defaults starts from a blank declaration, so only the places matched
    // below are filled in.
    if (!targetDecl) targetDecl = std::make_unique<TFormTypeDecl>();
    bool named = false;
    const std::pair<const TGUID*, TGUID*> places[] = {
        {&sourceDecl->NewFormGUID, &targetDecl->NewFormGUID},
        {&sourceDecl->ModifyFormGUID, &targetDecl->ModifyFormGUID},
        {&sourceDecl->ListFormGUID, &targetDecl->ListFormGUID},
        {&sourceDecl->SelectFormGUID, &targetDecl->SelectFormGUID}};
    for (const auto& [from, to] : places) {
      // Only the uses for which the source names this very form are carried over. If it is the
      // source's list form alone, the target's list form changes and its other three defaults
      // stay.
      if (!SameGuid(*from, key.FormGUID)) continue;
      *to = key.FormGUID;
      named = true;
    }
    if (named) WriteClassFormDecl(target, key.TypeID, *targetDecl);
  }
  // Drops the forms cached for the class, so the copied records are read afresh.
  ResetClassFormCache(key.TypeID);
}

void DeleteFormFromConfiguration(TFRConfiguration& configuration, const TFormKey& key) {
  CheckFormKey(key);
  TFRStoreCustom& store = StoreOf(configuration);
  // The declaration goes first, the reverse of copying: a deletion cut short leaves records that
  // are no longer listed, not a listed form without its resource.
  for (int kind : {kFormRecordDecl, kFormRecordRes, kFormRecordHistory})
    store.DeleteFormRecord(kind, key, configuration.GUID);
  ResetClassFormCache(key.TypeID);
}

int CompareFormHistories(TFRConfiguration& first, TFRConfiguration& second, const TFormKey& key) {
  std::unique_ptr<TFormHistory> histories[2];
  TFRConfiguration* configurations[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    histories[i] = ReadConfigurationFormHistory(*configurations[i], key);
    if (histories[i]) continue;
    const bool declared = StoreOf(*configurations[i])
                              .FormRecordExists(kFormRecordDecl, key, configurations[i]->GUID);
    return declared ? kHistoryFirstMissing : kHistoryFormMissing;
  }
  const int count1 = histories[0]->Count(), count2 = histories[1]->Count();
  // Compares only the common part. With 3 and 5 records, the first three are checked; if they
  // agree the result is kHistoryFirstShorter, while a mismatch among them gives kHistoriesDiffer
  // whatever the lengths.
  for (int i = 0; i < std::min(count1, count2); ++i)
    if (!histories[0]->GetRec(i)->Same(*histories[1]->GetRec(i))) return kHistoriesDiffer;
  if (count1 < count2) return kHistoryFirstShorter;
  if (count2 < count1) return kHistorySecondShorter;
  return kHistoriesEqual;
}

// Reads this configuration's record for exactly this key, without falling back to ancestors; null
// means there is none.
std::unique_ptr<TFormDecl> ReadConfigurationFormDecl(TFRConfiguration& configuration,
                                                     const TFormKey& key) {
  TCellHolder cell(StoreOf(configuration).ReadFormRecord(kFormRecordDecl, key, configuration.GUID));
  if (!cell) return nullptr;
  auto decl = std::make_unique<TFormDecl>();
  decl->LoadFromRecord(cell.get());
  return decl;
}

std::unique_ptr<TFormHistory> ReadConfigurationFormHistory(TFRConfiguration& configuration,
                                                           const TFormKey& key) {
  TCellHolder cell(
      StoreOf(configuration).ReadFormRecord(kFormRecordHistory, key, configuration.GUID));
  if (!cell) return nullptr;
  auto history = std::make_unique<TFormHistory>();
  history->LoadFromRecord(cell.get());
  return history;
}

std::string FormFullCaption(TFRConfiguration& configuration, const TFormKey& key) {
  TDeclaration& declaration = Decl();
  TType* type =
      declaration.Types->HasIDT(key.TypeID) ? declaration.TypeByIDT(key.TypeID) : nullptr;
  // An unknown class is shown by its number, and a form without a declaration by its GUID, so a
  // caption can be built for stale keys too.
  const std::string className = type ? type->Name : std::to_string(key.TypeID);
  std::unique_ptr<TFormDecl> decl = ReadConfigurationFormDecl(configuration, key);
  const std::string caption = decl ? FormCaption(key.TypeID, *decl) : GuidToString(key.FormGUID);
  return plat::Format("%s.%s", {className, caption});
}

std::unique_ptr<TFormTypeDecl> ReadClassFormDecl(TFRConfiguration& configuration,
                                                 std::int32_t classId) {
  TCellHolder cell(StoreOf(configuration).ReadClassDecl(classId, configuration.GUID));
  // Null tells callers that the class has no defaults stored here, as distinct from a declaration
  // whose GUIDs are all null.
  if (!cell) return nullptr;
  auto decl = std::make_unique<TFormTypeDecl>();
  decl->LoadFromRecord(cell.get());
  return decl;
}

void WriteClassFormDecl(TFRConfiguration& configuration, std::int32_t classId,
                        const TFormTypeDecl& decl) {
  TCellHolder cell(decl.SaveToRecord());
  StoreOf(configuration).WriteClassDecl(classId, cell.get(), configuration.GUID);
}

}  // namespace kr
