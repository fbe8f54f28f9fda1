/*
 * Brings the data side of the process up and down. A start in server, client or local mode runs
 * through RunStartSteps in a fixed order: stores and engine, keeper and constructor, opening of
 * the object service, metadata, users and scripts, clean-up. A failure that leaves these steps
 * tears down what was made and is rethrown. Client mode has no engine and takes its metadata from
 * a file. For a local designer the constructor's model is also written to the store, at the start
 * and after commits. One starter, made on first use, serves the process.
 */
#include "data/transactions/data_starter.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/session/builtin_users.h"
#include "data/engine/data_engine.h"
#include "data/documents/document_store.h"
#include "data/session/engine_params.h"
#include "data/actions/om_actions.h"
#include "data/session/traced_values.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transaction_engine.h"
#include "data/transactions/version_tasks.h"
#include "foundation/base/errors.h"
#include "foundation/config/global_info.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/long_job.h"
#include "metadata/constructor/constructor_params.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/constructor/type_plugins.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/keeper/file_keeper.h"
#include "metadata/keeper/meta_file_tree.h"
#include "metadata/model/declaration.h"
#include "metadata/model/model_use.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "platform/string_list.h"
#include "storage/blob/file_blob_store.h"
#include "storage/blob/local_blob_copies.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/personal/old_store_conversion.h"
#include "storage/personal/personal_service.h"

namespace kr {

namespace {

constexpr std::string_view kConvertJobId = "{14607EB0-65A1-4E5A-9ACA-43CE87F92C14}";
constexpr std::string_view kMetaJobId = "FA56EDA7-7B16-461C-8BBF-BCF34F3FEFB8";
constexpr std::string_view kCleanUpJobId = "{31D5D9AD-DC40-4E24-912A-D3557C84A45B}";
constexpr std::string_view kSocketJobId = "{8038AA0B-91D5-4C18-8980-08FF81ED843E}";

std::string JoinLines(std::initializer_list<std::string_view> lines) {
  std::string text;
  bool first = true;
  for (std::string_view line : lines) {
    if (!first) text += "\r\n";
    first = false;
    text += line;
  }
  return text;
}

// Runs a stop step of a failed start: its error is logged, the rest of the stop goes on.
template <class F>
void StopStep(F&& step) {
  // Only std::exception and its descendants are held here; anything else goes on to the caller.
  try {
    step();
  } catch (const std::exception& e) {
    DataStarterLog().Write(e.what());
  }
}

}  // namespace

const TSysLog& DataStarterLog() {
  static const TSysLog log("DataStarter");
  return log;
}

// The client name is the constant that WriteClientMetaFile also uses, so the file a server puts
// out has the name a client looks for. RaiseCaseOutOfRange has to leave by exception, since no
// value is returned after it.
std::string_view MetaFileNameOfMode(int mode) {
  switch (mode) {
    case kStartModeServer:
      return "MetaServer.xml";
    case kStartModeClient:
      return kMetaClientFileName;
    case kStartModeLocal:
      return "MetaLocal.xml";
    default:
      RaiseCaseOutOfRange("AMode");
  }
}

std::string MetaFilePathOfMode(int mode) {
  return JoinPath(GlobalInfo().MetaPath(), MetaFileNameOfMode(mode));
}

// The script walks the alterations by index through the Alts_ functions. It runs those whose
// version is 0 or above the current one, and ends by writing the highest version seen. With
// current version 5 and alterations of versions 0, 4 and 7, the first and third are run and 7 is
// written.
std::string DriverScriptText() {
  return JoinLines({
      "// Внимание! Данный скрипт генерится программно.",
      "use db, file, ds, longjob, list, errors, debug;",
      "",
      "usefileunit(\"om:\\\\DBVERSIONALTERATIONS\\\\alts\");",
      "",
      "$curver := 0; // текущая версия данных",
      "$NewVer := 0; // новая версия данных",
      "",
      "// функция исполнения стороннего файла",
      "func exec_alt(iAlt) (",
      "  $ACaption  := Alts_GetCaption(iAlt);",
      "  $ANewVer   := Alts_GetDBVersion(iAlt);",
      "",
      "  // новая версия",
      "  if $ANewVer > $NewVer then",
      "    $NewVer := $ANewVer;",
      "",
      "  // выполняем, если скрипт не переводит БД в новую версию",
      "  // или переводит в более старшую",
      "  if not (($ANewVer = 0) or ($ANewVer > $curver)) then",
      "     return;",
      "",
      "  // исполняем функцию",
      "  $job := longjob::newjob($NewVer + \": \" + $ACaption);",
      "  Alts_Exec(iAlt);",
      ");",
      "",
      "// читаем текущую версию данных",
      "$curver := Alts_DBVerRead;",
      "$NewVer := $curver;",
      "",
      "// количество функций",
      "$N := Alts_GetCount;",
      "",
      "// глобальное действие",
      "$job := longjob::newcountedjob(\"Перевод БД в новую версию. \", $N, false);",
      "",
      "// исполнение списка скриптов",
      "$i := 0;",
      "if $N > 0 then",
      "while $i < $N do (",
      "  errors::skip(",
      "    exec_alt($i)",
      "  );",
      "  $i := $i + 1;",
      "  longjob::setcount($job, $i);",
      ");",
      "",
      "// запись новой версии базы",
      "Alts_DBVerWrite($NewVer);",
      "",
      "if $curver <> $NewVer then",
      "  syslog(\"Версия данных переведена в \" + $NewVer);",
  });
}

// Defines the Alts_ functions the driver script calls, in a form that changes nothing until it is
// edited. The count is 0, so the driver's loop is not entered; the version read is 0, so the
// driver asks to write 0 and Alts_DBVerWrite returns at its first test.
std::string TemplateScriptText() {
  return JoinLines({
      "use List, db;",
      "",
      "//usefileunit(\"om:\\\\DBVERSIONALTERATIONS\\\\alt1\");",
      "",
      "func Alts_GetCount()(",
      "  Return(0);",
      ");",
      "",
      "func Alts_GetCaption(iAlt) (",
      "  if iAlt = 0 then (",
      "    return(\"????\")",
      "  ) else return(\"???\")",
      ");",
      "",
      "func Alts_GetDBVersion(iAlt) (",
      "  if iAlt = 0 then (",
      "    return(0)",
      "  ) else return(0);",
      ");",
      "",
      "func Alts_Exec(iAlt) (",
      "  if iAlt = 0 then (",
      "    return(0);",
      "    //return(alt1_mainfunc)",
      "  ) else return(0);",
      ");",
      "",
      "// чтение версии данных. в разных метаданных разные пути.",
      "func Alts_DBVerRead()(",
      "  transread(",
      "    return(0)",
      "    //return(db::get((*версия данных*)%{157}, db::superobj)) // почт рассылка",
      "  );",
      ");",
      "",
      "// запись версии данных. в разных метаданных разные пути.",
      "func Alts_DBVerWrite(ANewVal)(",
      "  if Alts_DBVerRead = ANewVal then",
      "    return(0);",
      "  transwrite(",
      "    //db::set((*версия данных*)%{157}, ANewVal, db::superobj); // почт рассылка",
      "  );",
      ");",
  });
}

TStartupScriptRunner::~TStartupScriptRunner() = default;

// --- parameters ----------------------------------------------------------------------------------

std::unique_ptr<TObjServParams> MakeStartObjServParams(std::int32_t clients) {
  std::unique_ptr<TObjServParams> params = CreateObjServParams();
  LoadObjServParamsFromConfig(*params);
  const TSysLog& log = DataStarterLog();
  log.WriteFmt("память под кэш - %f Мб", {static_cast<double>(params->CacheSize) / 1048576.0});
  log.WriteFmt("ячеек сервиса - %d тыс.шт", {params->CellTableSize / 1000});
  log.WriteFmt("сетевое ождание - %d сек", {GlobalInfo().NetworkTimeout() / 1000});
  // The table is sized after the configuration has been read, so a configured session count is
  // replaced when the expected clients call for another number.
  const std::int32_t sized = StateTableSizeFor(params->SessionCount, clients);
  if (sized != params->SessionCount) {
    log.WriteFmt("состояний сервиса - %d на %d соединений", {sized, clients});
    params->SessionCount = sized;
  }
  return params;
}

std::unique_ptr<TDataEngineParams> MakeStartDataEngineParams() {
  auto params = std::make_unique<TDataEngineParams>();
  params->NestedByStoreIndex = true;
  params->ReadConfig(&TAtomDate::ClassInfo(), &TAtomPath::ClassInfo());
  return params;
}

std::unique_ptr<TCustomObjService> CreateObjService(int kind,
                                                    std::unique_ptr<TObjServParams> params,
                                                    std::string_view baseFolder) {
  // The kind is checked before the branch, because the else below takes whatever is not the
  // personal kind as the enterprise one.
  CheckObjServiceKind(kind);
  std::unique_ptr<TCustomObjService> service;
  if (kind == kPersonalServiceKind) {
    auto personal = std::make_unique<TPersonalObjectService>(std::move(params));
    personal->BaseFolderPath = std::string(baseFolder);
    service = std::move(personal);
  } else {
    service = std::make_unique<TEnterpriseObjectService>(std::move(params));
  }
  service->BackupFolder = JoinPath(baseFolder, "BackUp");
  return service;
}

// --- housekeeping --------------------------------------------------------------------------------

void CutLogFiles(std::string_view folder, std::int64_t sizeMax, std::int64_t sizeTrunc) {
  // The smaller size wins, so that a cut log does not keep more than the limit. With sizeMax 1000
  // and sizeTrunc 300, a log of 5000 bytes is read from offset 4700 and keeps its last 300 bytes;
  // one of 999 bytes is not touched.
  const std::int64_t keep = std::min(sizeTrunc, sizeMax);
  for (const plat::TSearchRec& entry : plat::ScanFolder(JoinPath(folder, "*.log"), 0)) {
    if (entry.Attr & (plat::faDirectory | plat::faSysFile)) continue;
    if (entry.Size < sizeMax) continue;
    const std::string name = JoinPath(folder, entry.Name);
    const std::string copy = name + "tmp";
    try {
      std::vector<char> tail;
      {
        plat::TFile log(name, plat::fmOpenRead | plat::fmShareDenyNone);
        // The size is taken again from the open file, as the log may have changed since the folder
        // was scanned. The outer max below keeps the count from going negative.
        const std::int64_t size = log.Size();
        const std::int64_t count = std::max<std::int64_t>(0, std::min(keep, size));
        tail.resize(static_cast<std::size_t>(count));
        log.Seek(size - count, 0);
        if (log.Read(tail.data(), count) != count) continue;
      }
      {
        // The tail goes to a file of its own and the log is deleted only afterwards, so a failed
        // write does not cost the log its contents.
        plat::TFile out(copy, plat::fmCreate);
        out.Write(tail.data(), static_cast<std::int64_t>(tail.size()));
      }
      if (plat::DeleteFile(name)) plat::RenameFile(copy, name);
    } catch (const std::exception&) {
      // A log file in use or unreadable stays as it is.
    }
  }
}

void DeleteTempFiles(std::string_view folder) {
  const std::string temp = JoinPath(folder, "temp");
  for (const plat::TSearchRec& entry : plat::ScanFolder(JoinPath(temp, "*.tmp"), 0)) {
    if (entry.Attr & (plat::faDirectory | plat::faSysFile)) continue;
    plat::DeleteFile(JoinPath(temp, entry.Name));
  }
}

void TrimErrorSnapshots(std::string_view folder, std::int32_t limit) {
  const std::vector<plat::TSearchRec> entries =
      plat::ScanFolder(JoinPath(folder, "*ошибка*.*"), plat::faAnyFile);
  // Signed 64-bit arithmetic lets fewer entries than the limit give a negative excess, and the
  // loop does not run. With 12 entries and a limit of 10, the first two in ScanFolder's order are
  // taken. A matching folder uses up one of those places without being deleted.
  const std::int64_t excess = static_cast<std::int64_t>(entries.size()) - limit;
  for (std::int64_t i = 0; i < excess; ++i) {
    const plat::TSearchRec& entry = entries[static_cast<std::size_t>(i)];
    if (entry.Attr & plat::faDirectory) continue;
    plat::DeleteFile(JoinPath(folder, entry.Name));
  }
}

// --- the starter ---------------------------------------------------------------------------------

TDataStarter::TDataStarter() : BaseFolder(plat::BaseDirectory()) {
  // The channel is made first so that it outlives a starter that stops at program end.
  DataStarterLog();
}

TDataStarter::~TDataStarter() {
  // Stop raises when nothing is running, hence the test. It can also rethrow a failed metadata
  // save, which StopStep logs instead of letting it out of the destructor. The keeper goes after
  // the constructor, which was given a plain pointer to it.
  if (FStarted) StopStep([this] { Stop(); });
  FKeeper.reset();
}

void TDataStarter::SetKeeper(std::unique_ptr<TFileMetaDeclKeeper> keeper) {
  FKeeper = std::move(keeper);
}

void TDataStarter::SetMetaConstructor(std::unique_ptr<TMetaConstructor> constructor) {
  FMetaConstructor = std::move(constructor);
}

void TDataStarter::SetLocalBlobStore(std::unique_ptr<TKRFileLocalBlobStore> store) {
  FLocalBlobStore = std::move(store);
}

bool TDataStarter::UseDesignerFormStore() { return GlobalInfo().UseScenarioDesigner(); }

void TDataStarter::EnsureStarted(std::uint8_t mode, std::uint8_t userKind, std::uint8_t options) {
  // Only the mode and the options decide on a restart; a call that differs in the user kind alone
  // leaves the running start as it is.
  if (FStarted && FMode == mode && FOptions == options) return;
  if (FStarted) Stop();
  StartInMode(mode, userKind, options);
}

void TDataStarter::StartInMode(std::uint8_t mode, std::uint8_t userKind, std::uint8_t options,
                               std::int32_t clients) {
  // A start over a running service would orphan it: refused before anything is made.
  if (FStarted) RaiseError("попытка повторного старта");
  const std::uint8_t savedMode = FMode;
  const std::uint8_t savedUserKind = FUserKind;
  const std::uint8_t savedOptions = FOptions;
  // The fields are set before the steps run, because RunStartSteps and the methods it calls read
  // them instead of taking arguments.
  FMode = mode;
  FUserKind = userKind;
  FOptions = options;
  // The client count serves to size the state table of a server; the other modes pass 0.
  FClients = mode == kStartModeServer ? clients : 0;
  try {
    RunStartSteps();
  } catch (...) {
    // Must come before the old mode is put back: StopWhatExists reads FMode to decide whether the
    // object service needs a shutdown.
    StopWhatExists();
    FMode = savedMode;
    FUserKind = savedUserKind;
    FOptions = savedOptions;
    FStarted = false;
    FServiceOpened = false;
    throw;
  }
}

void TDataStarter::MakeEngine() {
  // The parts are made first and then moved into the engine, which owns them from there on. If one
  // cannot be made, FEngine stays empty and no engine is registered globally.
  std::unique_ptr<TCustomObjService> service =
      CreateObjService(ObjServiceKindFromConfig(), MakeStartObjServParams(FClients), BaseFolder);
  std::unique_ptr<TKRBlobStoreCustom> documents = MakeDocumentStore();
  std::unique_ptr<TTransactionEngineParams> engineParams = TTransactionEngineParams::FromConfig();
  auto dataEngine = std::make_unique<TDataEngine>(MakeStartDataEngineParams());
  const bool designer = FMode == kStartModeLocal && FUserKind == kDesignerUserKind;
  FEngine = std::make_unique<TTransactionEngine>(
      std::move(dataEngine), std::move(engineParams), designer ? kEngineDesignerMode : 0,
      std::move(documents), std::move(service));
  // This is a plain pointer to what FEngine owns; StopWhatExists withdraws it before destroying
  // the engine.
  SetGlobalTransactionEngine(FEngine.get());
}

std::unique_ptr<TKRBlobStoreCustom> TDataStarter::MakeDocumentStore() {
  // With the store locked by configuration, the engine is given a null document store.
  if (GlobalInfo().BlobsLock()) {
    DataStarterLog().Write("Настройкой блокировано хранилище блобов.");
    return nullptr;
  }
  const std::string blobs = GlobalInfo().BlobsPath();
  auto store = std::make_unique<TKRBlobStoreDoc>();
  store->Root = JoinPath(blobs, "krbdoc");
  store->StartWork();
  // The older file store is read once, to carry its blobs over; it is not used afterwards.
  try {
    TKRFileBlobStore old;
    old.Root = blobs;
    old.StartWork();
    try {
      // The counts decide, so a complete import is not repeated: 0 new blobs against 120 old ones
      // starts it, 120 against 120 does not. If an import breaks off and the new store still holds
      // fewer, the next start tries again.
      if (store->BlobCount() < old.BlobCount()) {
        DataStarterLog().Write("Импорт блобов из старого хранилища.");
        store->ImportFrom(&old);
      }
    } catch (...) {
      // The old store is stopped on the failing path too. The outer handler then logs the failure,
      // and the start goes on with the new store as it stands.
      old.StopWork();
      throw;
    }
    old.StopWork();
  } catch (const std::exception&) {
    DataStarterLog().Write("Ошибка при попытке импорта блобов из старого хранилища в новое.");
  }
  return store;
}

void TDataStarter::RunStartSteps() {
  // True for both modes that hold the data in this process, the server included. Client mode has
  // no engine, so the steps that use FEngine stand under this flag.
  const bool local = FMode == kStartModeServer || FMode == kStartModeLocal;
  // 1. An old personal store converted.
  if (GlobalInfo().ConvertPersonalToKRS2007()) {
    TLongJob job(std::string(kConvertJobId), "Перенос данных", 0, 0, 0);
    ConvertPersonalStore(*MakeStartObjServParams(), 3);
  }
  // 2. The local blob store.
  if (FMode == kStartModeClient || FMode == kStartModeLocal) {
    auto store =
        std::make_unique<TKRFileLocalBlobStore>(JoinPath(GlobalInfo().BlobsPath(), "Local"));
    // Started before it is handed over: if this fails, FLocalBlobStore stays empty and the
    // teardown does not stop a store that never ran.
    store->StartWork();
    SetLocalBlobStore(std::move(store));
  }
  // 3. The object service, the data engine and the global transaction engine.
  if (local) MakeEngine();
  // 4.
  AddServiceTracedValues();
  // 5.
  FStarted = true;
  // 6, 7. The keeper of the mode and the constructor.
  if (FMode == kStartModeClient || FMode == kStartModeLocal)
    SetKeeper(std::make_unique<TFileMetaDeclKeeper>(MetaFilePathOfMode(FMode)));
  else
    SetKeeper(nullptr);
  const TMetaConstructorParams constructorParams(GlobalInfo().IdvLock(),
                                                 GlobalInfo().IdvSavePosition());
  SetMetaConstructor(std::make_unique<TMetaConstructor>(&constructorParams));
  // A plain pointer, null in server mode; the starter keeps the ownership and must hold the keeper
  // for as long as the constructor uses it.
  FMetaConstructor->SetKeeper(FKeeper.get());
  // 9. The object service opens with the re-execution of its stored transactions.
  if (local) {
    TCellTreeHolder record;
    if (FUserKind == kDesignerUserKind && FKeeper) record.reset(FKeeper->LoadRecord());
    // On a false result FServiceOpened is still false, so in the teardown that follows it is
    // service.Started that tells whether the store has to be closed.
    if (!FEngine->OpenService((FOptions & kStartOptionResetStore) != 0, true, true, true,
                              record.get())) {
      std::string text = "Переисполнение транзакций не завершено: старт прерван";
      if (!FEngine->ReexecFailure().empty()) text += ". " + FEngine->ReexecFailure();
      RaiseError(text);
    }
    FServiceOpened = true;
  }
  // 10. The fresh-store flag.
  bool fresh = true;
  // A client keeps the value true, which does no harm: LoadMetadata passes the flag on only for a
  // local designer.
  if (local) {
    TReadBlock block(*FEngine);
    fresh = CurrentSessionContext()->IsInitialVersion();
  }
  // 11.
  LoadMetadata(fresh);
  if (local) {
    // The deferred parts of stored commits that an earlier process did not finish, and the late
    // files of commits never stored. Once, at the program's data start, not at every engine
    // that opens (documents, external bases); before the temp folder is tidied.
    FEngine->RunLeftLateFiles();
    // 12. Built-in users and start-up scripts.
    EnsureBuiltinUsers();
    {
      // Logins then find their user without reading the users list.
      TReadBlock block(*FEngine);
      IndexUserLogins();
    }
    // Only plat::Exception is held here: it is logged and the start goes on, while any other
    // exception ends the start.
    try {
      RunStartupScripts();
    } catch (const plat::Exception& e) {
      DataStarterLog().Write("Ошибка при инициализации скриптов: " + e.Message);
    }
    // 13.
    RunDataVersionTasks(*FEngine);
  }
  // 14.
  CleanUpAtStart(FUserKind);
  if (local && FMode == kStartModeLocal && FUserKind == kDesignerUserKind) {
    // The hook is set after this first store, so commits made by the constructor earlier in the
    // start do not reach ModelCommitted.
    StoreNewerModel();
    FMetaConstructor->OnCommit = [this] { ModelCommitted(); };
  }
}

void TDataStarter::Stop() {
  if (!FStarted) RaiseError("not isStarted");
  // A failed metadata save is reported once the service is down.
  std::exception_ptr saveError;
  if (FMetaConstructor) {
    try {
      FMetaConstructor->WaitForSave();
    } catch (...) {
      saveError = std::current_exception();
    }
  }
  // A session committed inside a data block is stored now.
  if (FModelToStore.load()) StopStep([this] { StoreModel(); });
  // Comes after StoreModel, because it clears FModelToStore and FStoresModel and destroys the
  // engine that StoreModel writes through.
  StopWhatExists();
  if (saveError) std::rethrow_exception(saveError);
}

void TDataStarter::StopWhatExists() {
  // Each part is tested before use, since this also runs after a start that broke off at any step.
  // The hook goes first, so that a commit arriving during the teardown does not begin a store into
  // an engine that is going down.
  if (FMetaConstructor) FMetaConstructor->OnCommit = nullptr;
  FStoresModel = false;
  FModelToStore.store(false);
  if (FMetaConstructor) StopStep([this] { FMetaConstructor->WaitForSave(); });
  StopStep([this] { SetMetaConstructor(nullptr); });
  if (FEngine && (FMode == kStartModeServer || FMode == kStartModeLocal)) {
    // A service that was started but whose opening failed is shut down too, so that its store
    // is closed and the next start finds it free.
    TCustomObjService& service = FEngine->ObjectService();
    if (FServiceOpened || service.Started) StopStep([&service] { service.Shutdown(true); });
  }
  if (FEngine) {
    // Withdrawn only if it is this starter's engine, so another engine registered in the meantime
    // stays in place.
    if (HasGlobalTransactionEngine() && &GlobalTransactionEngine() == FEngine.get())
      SetGlobalTransactionEngine(nullptr);
    StopStep([this] { FEngine.reset(); });
  }
  FStarted = false;
  FServiceOpened = false;
  if (FLocalBlobStore) {
    StopStep([this] { FLocalBlobStore->StopWork(); });
    SetLocalBlobStore(nullptr);
  }
}

std::unique_ptr<TDeclaration> TDataStarter::LoadClientMeta() {
  // A keeper of its own reads the client's file, so this needs no start and leaves FKeeper alone.
  // The caller owns the result.
  TFileMetaDeclKeeper keeper(MetaFilePathOfMode(kStartModeClient));
  if (!keeper.HasStoredData()) RaiseError("клиент не получил метаданных");
  return keeper.Load();
}

// --- metadata ------------------------------------------------------------------------------------

void TDataStarter::FollowEngineMetadata() {
  // The constructor gets a reference to the engine's present metadata, or to null if there is
  // none. It has to be renewed when the engine's metadata is replaced, as ApplyAutoFile does.
  TMetaObjectRef* ref = FEngine->MetadataRef();
  FMetaConstructor->SetMetaRef(
      std::make_unique<TMetaObjectRef>(ref ? ref->Meta() : nullptr, false));
}

void TDataStarter::LoadMetadata(bool freshStore) {
  TLongJob job(std::string(kMetaJobId), "Запуск менеджера метаданных", 0, 0, 0);
  switch (FMode) {
    case kStartModeServer:
      FEngine->ReloadMetadata();
      // WriteClientMetaFile dereferences the current declaration without a test, so a server must
      // not get past this point without one.
      if (!FEngine->HasDeclaration()) RaiseError(std::string(kNoMetadataText));
      CommonMetadataTail();
      // Written after the common tail, so that clients get the metadata an automatic file may just
      // have brought in.
      WriteClientMetaFile();
      break;
    case kStartModeClient:
      if (!FKeeper->HasStoredData()) RaiseError("клиент не получил метаданных");
      FMetaConstructor->ReloadFromKeeper(false);
      break;
    case kStartModeLocal:
      if (FUserKind == kDesignerUserKind) {
        LoadDesignerMetadata(freshStore);
      } else {
        FEngine->ReloadMetadata();
        if (!FEngine->HasDeclaration()) RaiseError(std::string(kNoMetadataText));
        CommonMetadataTail();
      }
      break;
    default:
      RaiseCaseOutOfRange("Mode");
  }
}

void TDataStarter::LoadDesignerMetadata(bool freshStore) {
  // The designer's model is loaded from the keeper's file, not from the store. An empty keeper is
  // therefore filled first, from the store's declaration or, if there is none, from the standard
  // one.
  if (!FKeeper->HasStoredData()) {
    FEngine->ReloadMetadata();
    if (TDeclaration* stored = FEngine->CurrentDeclaration()) {
      FKeeper->Save(*stored);
    } else {
      const TMetaConstructorParams params(GlobalInfo().IdvLock(), GlobalInfo().IdvSavePosition());
      std::unique_ptr<TDeclaration> standard = CreateStandardDeclaration(&params);
      FKeeper->Save(*standard);
      // The save thread reads the declaration: it must finish before the declaration goes.
      FKeeper->WaitForSave();
    }
    FKeeper->WaitForSave();
  }
  FMetaConstructor->ReloadFromKeeper(false);
  FMetaConstructor->CreateSystemClasses();
  bool storeEmpty = false;
  {
    // The block is closed before QApplyNewMeta is reached, since a read block refuses the write
    // block that the action needs.
    TReadBlock block(*FEngine);
    storeEmpty = !CurrentSessionContext()->HasVersion();
  }
  if (storeEmpty) {
    FKeeper->WaitForSave();
    std::string keeperVersion;
    FKeeper->GetStoredVersion(keeperVersion);
    // The keeper's record is applied here only to a store without a version, and then only if the
    // store is fresh or its version text differs from the file's. In the other cases
    // StoreNewerModel decides later in the start.
    if (freshStore || FEngine->DeclarationVersionText() != keeperVersion) {
      TCellTreeHolder record(FKeeper->LoadRecord());
      if (record) QApplyNewMeta(*FEngine, record.get());
    }
  }
  // From here the engine reads the same declaration that the constructor works on, so the
  // structure upgrade below is seen by both.
  FEngine->SetMetaObject(FMetaConstructor->MetaRef()->Meta(), false);
  FMetaConstructor->UpgradeStructure();
  if (const TDeclaration* decl = FMetaConstructor->GetDeclaration()) {
    DataStarterLog().WriteFmt("Метаданные: модификация-%d изменены-%s",
                              {decl->AlterationCount, decl->AlterationDate});
  }
}

void TDataStarter::StoreNewerModel() {
  const TDeclaration* model = FMetaConstructor->GetDeclaration();
  if (!model) return;
  std::unique_ptr<TDeclaration> stored;
  try {
    stored = FEngine->ReadStoredDeclaration();
  } catch (const std::exception& e) {
    // A damaged image is replaced by the designer's model.
    DataStarterLog().Write(e.what());
  }
  // Another GUID means another model, and a higher stored count a newer one. Either way the store
  // is left alone, and as FStoresModel stays false, later commits do not touch it. With equal
  // GUIDs, a stored count of 12 against 10 in the model returns here; 12 against 15 goes on.
  if (stored && (stored->GUID != model->GUID || stored->AlterationCount > model->AlterationCount))
    return;
  FStoresModel = true;
  // Equal versions need no write now, but FStoresModel is already set, so later commits are
  // stored.
  if (stored && stored->Version == model->Version) return;
  // A failure leaves the store for the next commit or the stop; the start goes on.
  FModelToStore.store(true);
  StopStep([this] { StoreModel(); });
}

void TDataStarter::ModelCommitted() {
  if (!FStoresModel) return;
  // Set before the test for an open block, so that a commit made inside one is remembered; the
  // next commit outside a block, or Stop, then stores it.
  FModelToStore.store(true);
  // Inside a data block of this thread the store's own write block must wait: a read block
  // refuses it, and inside a write block it would be undone with the block's cancel.
  if (TSessionContext* ctx = CurrentSessionContext(); ctx && !ctx->IsIdle()) return;
  // The session is committed already: a failure is told and left for the stop.
  StopStep([this] { StoreModel(); });
}

void TDataStarter::StoreModel() {
  TMetaConstructor* constructor = FMetaConstructor.get();
  const TDeclaration* model = constructor ? constructor->GetDeclaration() : nullptr;
  if (!FEngine || !model || !FStoresModel) return;
  TCellTreeHolder record;
  {
    // No session of another thread changes the declaration while its image is built.
    plat::TCriticalSectionGuard lock(MetadataLock());
    // The lock covers only the building of the record; the write below works from that record and
    // not from the live declaration.
    record.reset(TomDeclarationKeeper::SaveToRecord(*model));
  }
  // Cleared before the write, not after it: a commit on another thread during the write sets the
  // flag again, and a later clearing would lose it.
  FModelToStore.store(false);
  // A new model drops the engine's index of the users' logins: it is built again.
  const bool indexed = FEngine->DataEngine().UserLogins().Built();
  std::exception_ptr failure;
  {
    // The action swaps the engine's declaration: no block of another thread may be reading it.
    TModelChange change;
    try {
      QApplyNewMeta(*FEngine, record.get());
    } catch (...) {
      // The store still lacks this model, so the flag is raised again for a later try. The error
      // is held back because the engine must return to the constructor's declaration after a
      // failure too.
      FModelToStore.store(true);
      failure = std::current_exception();
    }
    // The new-metadata action leaves the engine on a copy of its own; the designer's engine
    // reads the constructor's declaration.
    if (TMetaObjectRef* ref = constructor->MetaRef(); ref && ref->Meta())
      FEngine->SetMetaObject(ref->Meta(), false);
  }
  if (failure) std::rethrow_exception(failure);
  // The state was read before the write, since the write drops the index and could not be asked
  // afterwards.
  if (indexed) {
    TReadBlock block(*FEngine);
    IndexUserLogins();
  }
}

void TDataStarter::CommonMetadataTail() {
  // The constructor first follows the engine's metadata, then an automatic file may replace it,
  // and the type plugins run last, over whatever metadata is then in force.
  FollowEngineMetadata();
  ApplyAutoFile();
  if (FMode == kStartModeServer && !FEngine->HasDeclaration()) {
    DataStarterLog().Write(
        "нет метаданных... пути получения: автоматический импорт из файла " +
        JoinPath(GlobalInfo().MetaPath(), kMetaAutoFileName));
  }
  RunTypePlugins(*FMetaConstructor, true);
}

void TDataStarter::ApplyAutoFile() {
  const std::string path = JoinPath(GlobalInfo().MetaPath(), kMetaAutoFileName);
  TFileMetaDeclKeeper keeper(path);
  TCellTreeHolder record(keeper.LoadRecord());
  if (!record) return;
  std::string version;
  keeper.GetStoredVersion(version);
  // This lets the file stay in its folder: once the engine carries the file's version, later
  // starts skip it.
  if (version == FEngine->DeclarationVersionText()) {
    DataStarterLog().Write(
        "Файл автоприменения содержит ту же версию метаданных... пропускается");
    return;
  }
  QApplyNewMeta(*FEngine, record.get());
  // The engine's declaration has just been replaced, so the reference given to the constructor
  // earlier is out of date.
  FollowEngineMetadata();
  DataStarterLog().Write("####################################");
  DataStarterLog().WriteFmt("Метаданные загружены из файла \"%s\"", {path});
  DataStarterLog().Write("####################################");
}

void TDataStarter::WriteClientMetaFile() {
  const std::string folder = GlobalInfo().ServerUpdatePath();
  if (!plat::DirectoryExists(folder) && !plat::ForceDirectories(folder))
    RaiseError("Не удалось создать папку \"" + folder + "\"");
  TFileMetaDeclKeeper::SaveDeclarationToFile(*FEngine->CurrentDeclaration(),
                                             JoinPath(folder, kMetaClientFileName));
}

// --- start-up scripts ----------------------------------------------------------------------------

void TDataStarter::RunStartupScripts() {
  auto fileTree = std::make_unique<TConstructorVFSLocalCS>();
  // Taken before the tree moves into the engine; the move passes on the pointer, so the object and
  // this reference stay the same.
  TConstructorVFSLocalCS& tree = *fileTree;
  tree.Constructor = FMetaConstructor.get();
  TTransactionEngine* engine = FEngine.get();
  tree.RecordProvider = [engine]() -> PCellTree {
    // Asked for at each call and not kept, so that the tree follows the engine when its
    // declaration is swapped.
    TDeclaration* decl = engine->CurrentDeclaration();
    return decl ? decl->ExtraData : nullptr;
  };
  FEngine->SetVFSLocal(std::move(fileTree));
  // Only a designer start writes these two scripts; other starts use what the tree already holds.
  if (FUserKind == kDesignerUserKind) {
    tree.WriteText(kDriverScriptPath, DriverScriptText(), false);
    tree.WriteText(kTemplateScriptPath, TemplateScriptText(), true);
  }
  // A store without the folder has no start-up scripts (FolderExists raises for a missing name;
  // FileExists answers for folders too).
  if (!tree.FileExists(kAutorunFolder) || !tree.FolderExists(kAutorunFolder)) return;
  plat::TStringList names;
  tree.List(kAutorunFolder, names);
  TStartupScriptRunner* runner = plat::ServicePart<TDataStartServices>().Scripts;
  for (int i = 0; i < names.Count(); ++i) {
    const std::string path = std::string(kAutorunFolder) + "\\" + names.Strings(i);
    if (!tree.FileExists(path)) continue;
    const std::string text = tree.ReadText(path);
    // Tested only when there is a script to run, so a process without a runner still starts if the
    // folder has none.
    if (!runner) RaiseError("Исполнитель скриптов не установлен: \"" + path + "\" не выполнен");
    TObjId user = 0;
    {
      TReadBlock block(*FEngine);
      const TUserInf& system = BuiltinUsers[kBuiltinSystem];
      // If the login is refused, the script is run with user 0. The read block ends before the
      // script starts, so the script may open a write block.
      if (!CheckUserLogin(system.Login, system.Password, &user)) user = 0;
    }
    runner->RunStartupScript(*FEngine, path, text, user);
  }
}

// --- housekeeping --------------------------------------------------------------------------------

void TDataStarter::CleanUpAtStart(std::uint8_t userKind) {
  try {
    TLongJob job(std::string(kCleanUpJobId), "Очистка мусора", 0, 0, 0);
    const TKRGlobalInfo& info = GlobalInfo();
    CutLogFiles(BaseFolder, info.LogFilesSizeMax(), info.LogFilesSizeTrunc());
    DeleteTempFiles(BaseFolder);
    const std::string errors = JoinPath(BaseFolder, "Errors");
    const std::int32_t limit = info.ErrorsFilesLimit();
    // A failure in the top folder does not cost the steps after it, the subfolders and the
    // sockets.
    try {
      TrimErrorSnapshots(errors, limit);
    } catch (const plat::Exception&) {
    }
    for (const plat::TSearchRec& entry :
         plat::ScanFolder(JoinPath(errors, "*"), plat::faDirectory)) {
      // Each subfolder is held to the limit on its own. Linked folders are passed over, so
      // trimming does not reach outside Errors through them.
      if (!(entry.Attr & plat::faDirectory) || (entry.Attr & plat::faSymLink)) continue;
      TrimErrorSnapshots(JoinPath(errors, entry.Name), limit);
    }
    if (userKind == kDesignerUserKind && info.DoSocketOptimization()) {
      TLongJob socketJob(std::string(kSocketJobId), "Оптимизация соединителей", 0, 0, 0);
      // Needs the metadata in place, which is why RunStartSteps calls the clean-up after
      // LoadMetadata.
      FMetaConstructor->OptimizeSockets();
    }
  } catch (const plat::Exception&) {
    DataStarterLog().Write("Ошибка при зачистке мусора.");
  }
}

// --- the process's starter -----------------------------------------------------------------------

TDataStarter& DataStarter() {
  static TDataStarter starter;
  return starter;
}

TMetaConstructor* GetCurrentMetaConstructor() { return DataStarter().MetaConstructor(); }

TDeclaration* GetCurrentDeclaration() {
  TMetaConstructor* constructor = GetCurrentMetaConstructor();
  // Null while there is no constructor, as before a start or after a stop, so callers have to test
  // the result.
  return constructor ? constructor->GetDeclaration() : nullptr;
}

TTransactionEngine* GetStartedTransactionEngine() { return DataStarter().Engine(); }

}  // namespace kr
