/*
 * Runs a single-user object store on top of a simple engine and looks after the files around it.
 * Start works out the paths, makes the folders, starts the engine, then takes dated backups
 * through MakeArchive. States handed to callers forward through the binding functions to engine
 * states, either opened on the service or nested in a parent's engine state. Version refreshes
 * walk a journal record by record: the version held by the service marks the place, and NextAfter
 * puts the journal's cursor back there when it has moved. The journal and data store exist only
 * while the engine runs, so the methods that need them raise an error before Start.
 */
#include "storage/personal/personal_service.h"

#include <cctype>

#include "foundation/base/errors.h"
#include "foundation/files/folders.h"
#include "foundation/files/engine_paths.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "storage/base/packed_dates.h"

namespace kr {

namespace {

// Gives the engine state a nested state is built on. A read state has an engine that cannot be
// written, so the cast yields null and the error is raised; a state without an engine ends the
// same way.
TSimpleCustomWriteState* WriteEngineOf(TState2* parent) {
  auto* engine = dynamic_cast<TSimpleCustomWriteState*>(EngineStateOf(parent));
  if (!engine) RaiseError("Классы вкладываемого и носителя должны совпадать");
  return engine;
}

// Steps one up from the next list id, while ObjectBound steps one down from the next object id: a
// next list id of -8 gives -7, a next object id of 101 gives 100.
std::int32_t ListBound(TSimpleState& state) {
  return static_cast<std::int32_t>(state.GetNextListId() + 1);
}
std::int32_t ObjectBound(TSimpleState& state) {
  return static_cast<std::int32_t>(state.GetNextObjectId() - 1);
}

// Takes over the caller's hold on the handle. If the wrapper cannot be allocated nobody else would
// give that hold back, so it is released here before the error goes on.
TObjAccess2Ptr Wrap(TSimpleObjAccess* handle) {
  try {
    return TObjAccess2Ptr(new TPOSObjAccess(handle));
  } catch (...) {
    handle->Release();
    throw;
  }
}

// Fills with zeros on the left and cuts nothing: Pad(7, 2) is "07", Pad(123, 2) stays "123". The
// fixed widths let BackupNameSeconds read the parts by position.
std::string Pad(int n, std::size_t width) {
  std::string text = std::to_string(n);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

std::string DateName(TPackedDate date) {
  return Pad(PackedDateYear(date), 4) + "_" + Pad(date.Month, 2) + "_" + Pad(date.Day, 2);
}

// 5 March 2024, 14:07:09 becomes "2024_03_05__14_07_09", 20 characters. BackupNameSeconds reads
// this layout back, so the two must change together.
std::string DateTimeName(const TEventRec& event) {
  return DateName(event.Date) + "__" + Pad(event.Hour, 2) + "_" + Pad(event.Minute, 2) + "_" +
         Pad(event.Second, 2);
}

// The moment a backup name stands for ("yyyy_mm_dd" or "yyyy_mm_dd__hh_nn_ss"), in seconds;
// false for any other name.
bool BackupNameSeconds(const std::string& name, std::int64_t& seconds) {
  // Reads a fixed run of digits, or gives -1 when any character is not a digit. It does not check
  // the length, so the size test below has to come before the first call.
  auto digits = [&](std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
      value = value * 10 + (name[i] - '0');
    }
    return value;
  };
  if (name.size() != 10 && name.size() != 20) return false;
  if (name[4] != '_' || name[7] != '_') return false;
  const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  int hour = 0, minute = 0, second = 0;
  if (name.size() == 20) {
    if (name.compare(10, 2, "__") != 0 || name[14] != '_' || name[17] != '_') return false;
    // In the long form the hour is at 12-13, the minute at 15-16 and the second at 18-19, with
    // underscores at 14 and 17 between them.
    hour = digits(12, 2);
    minute = digits(15, 2);
    second = digits(18, 2);
  }
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return false;
  if (month < 1 || month > 12) return false;  // a month the calendar has no length for
  // A name without a time keeps hour, minute and second at 0, so "2024_03_05" counts as midnight
  // and is older than "2024_03_05__08_30_00".
  seconds = EventToSeconds(EncodeEventRec(year, month, day, hour, minute, second));
  return true;
}

// Moves the journal's cursor to the record after the one numbered `held` (0, or a number before
// the journal's first record: to the first record); false at the end. The cursor of Next runs on
// from the last record read, so it is placed anew when that record is not the held one.
bool NextAfter(TUnitaryTransactStore& journal, std::uint32_t held) {
  std::uint32_t number = 0;
  // A held number below the journal's first record has nothing to be found, so the walk is skipped
  // and Next is called with 0 to start from the first record.
  if (held != 0 && held >= journal.FirstNumber()) {
    if (TreeHeadNumber(journal.Current.get()) != held) {
      // Walks from the first record, as number is still 0. With 5 held and records 3, 4, 5, 6 it
      // stops on 5 and the last line moves to 6; with records 3, 4, 6 it stops on 6, which is
      // already the answer. If the journal ends before 5 the result is false.
      do {
        if (!journal.Next(number)) return false;
      } while (number < held);
      if (number > held) return true;  // the held record is missing: its successor is next
    }
    // After a walk the number already equals the held one; this sets it when the cursor stood on
    // the held record from the start and no walk was needed.
    number = held;
  }
  return journal.Next(number);
}

// What a backup is called while it is copied and while it is removed: its name followed by one
// of these. Neither is a backup name, so no listing of backups counts them.
constexpr std::string_view kCopyingSuffix = ".tmp";
constexpr std::string_view kRemovingSuffix = ".del";

// Whether the name is a backup name followed by kCopyingSuffix or kRemovingSuffix: the remains
// of a copy or a removal that a kill interrupted.
bool IsBackupRemains(const std::string& name) {
  // The part before the suffix must itself be a backup name: "2024_03_05.tmp" is accepted,
  // "notes.tmp" is not, so other files in the folder are left alone.
  for (const std::string_view suffix : {kCopyingSuffix, kRemovingSuffix}) {
    std::int64_t seconds = 0;
    if (name.size() > suffix.size() && name.ends_with(suffix) &&
        BackupNameSeconds(name.substr(0, name.size() - suffix.size()), seconds)) {
      return true;
    }
  }
  return false;
}

// Removes a backup so that a kill leaves no part of it under its name: it is renamed away
// first (one atomic step, flushed), and only then deleted.
void RemoveBackup(const std::string& path) {
  const std::string removing = path + std::string(kRemovingSuffix);
  RemoveFileOrDir(removing);  // an earlier removal's remains, if any
  if (!plat::RenameFile(path, removing)) RaiseError("not RenameFile");
  // The rename must be on disk before the deletion starts; otherwise a crash could bring back the
  // dated name over a half-deleted folder.
  plat::FlushFolder(ExtractFileDir(path));
  RemoveFileOrDir(removing);
}

// Deletes the remains of copies and removals that a kill interrupted in the folder; a failure
// is logged and the start goes on (the next start tries again).
void DropBackupRemains(const std::string& folder) {
  TDirectory listing(folder);
  for (int i = 1; i <= listing.EntryCount(); ++i) {
    const std::string& name = listing.EntryAt(i).Name;
    if (!IsBackupRemains(name)) continue;
    const std::string path = JoinPath(folder, name);
    // The error is caught for each entry, so one folder that cannot be deleted does not keep the
    // others from being removed.
    try {
      RemoveFileOrDir(path);
    } catch (const std::exception& e) {
      PersonalServiceLog().Write("Не удалось удалить " + path + ": " + e.what());
    }
  }
}

}  // namespace

const TSysLog& PersonalServiceLog() {
  static const TSysLog log("PersonalObjectService");
  return log;
}

// The pointer is borrowed from the state, which keeps ownership. A null state fails all three
// casts and raises like an object of a foreign class.
TSimpleState* EngineStateOf(TState2* state) {
  if (auto* read = dynamic_cast<TPOSReadState*>(state)) return read->EngineState.get();
  if (auto* write = dynamic_cast<TPOSWriteState*>(state)) return write->EngineState.get();
  if (auto* temp = dynamic_cast<TPOSTempState*>(state)) return temp->EngineState.get();
  RaiseUnexpectedBranch("AState is...");
}

// --- States ----------------------------------------------------------------------------------

namespace {

// The cast is unchecked: the binding may only be used with states whose service is a
// TPersonalObjectService.
TSimpleService* EngineOf(TCustomObjService* service) {
  return static_cast<TPersonalObjectService*>(service)->Engine.get();
}

// Turns the null engine of a released temporary state into the closed-state error instead of a
// null dereference.
TSimpleTempState& Closed(TSimpleTempState* engine) {
  if (!engine) RaiseError(TPersonalStateBinding::kClosedText);
  return *engine;
}

}  // namespace

void TPersonalStateBinding::Open(TCustomObjService* service,
                                 std::unique_ptr<TSimpleReadState>& engine) {
  engine = std::make_unique<TSimpleReadState>(EngineOf(service));
}

void TPersonalStateBinding::Open(TCustomObjService* service,
                                 std::unique_ptr<TSimpleWriteState>& engine) {
  engine = std::make_unique<TSimpleWriteState>(EngineOf(service));
}

void TPersonalStateBinding::Open(TCustomObjService* service,
                                 std::unique_ptr<TSimpleTempState>& engine) {
  engine = std::make_unique<TSimpleTempState>(EngineOf(service));
}

// The new engine state is built on the parent's engine state rather than on the service, which is
// why the service argument is unused. A parent that cannot be written raises in WriteEngineOf.
void TPersonalStateBinding::Nest(TState2* parent, TCustomObjService*,
                                 std::unique_ptr<TSimpleWriteState>& engine) {
  engine = std::make_unique<TSimpleWriteState>(WriteEngineOf(parent));
}

void TPersonalStateBinding::Nest(TState2* parent, TCustomObjService*,
                                 std::unique_ptr<TSimpleTempState>& engine) {
  engine = std::make_unique<TSimpleTempState>(WriteEngineOf(parent));
}

std::int32_t TPersonalStateBinding::ListIdBound(TSimpleState& engine) { return ListBound(engine); }
std::int32_t TPersonalStateBinding::ObjIdBound(TSimpleState& engine) { return ObjectBound(engine); }
TObjAccess2Ptr TPersonalStateBinding::ObjGet(TSimpleState& engine, TObjId id) {
  return Wrap(engine.ObjGet(id));
}
bool TPersonalStateBinding::ObjExists(TSimpleState&, TObjId) { RaiseNotImplemented(); }

bool TPersonalStateBinding::IsActive(TSimpleTempState* engine) { return Closed(engine).Active != 0; }

// The guard holds the service's lock for the length of the call and gives it back even if the
// engine raises. Lock and Unlock below follow the same pattern.
void TPersonalStateBinding::SetActive(TSimpleTempState& engine, bool active) {
  plat::TCriticalSectionGuard guard(engine.Service->ServiceLock);
  engine.SetActive(active);
}

void TPersonalStateBinding::Lock(TSimpleTempState& engine) {
  plat::TCriticalSectionGuard guard(engine.Service->ServiceLock);
  engine.Lock();
}

void TPersonalStateBinding::Unlock(TSimpleTempState& engine) {
  plat::TCriticalSectionGuard guard(engine.Service->ServiceLock);
  engine.Unlock();
}

// --- The service -----------------------------------------------------------------------------

TPersonalObjectService::TPersonalObjectService(std::unique_ptr<TObjServParams> params)
    : TCustomObjService(std::move(params)), BaseFolderPath(BaseFolder()) {
  // The engine gets its own copy of these three options, so a later change of the service's
  // parameters does not reach it until Start copies them again.
  TSimpleServiceParams engineParams;
  engineParams.SimpleStoreKind = Params().SimpleStoreKind;
  engineParams.ClearTrans = Params().ClearTrans;
  engineParams.CanMultiCut = Params().CanMultiCut;
  Engine = std::make_unique<TSimpleService>(engineParams);
}

TPersonalObjectService::~TPersonalObjectService() = default;

// The single check that the service is running for the methods that use the journal; they raise
// this error rather than touch a null pointer.
TUnitaryTransactStore& TPersonalObjectService::Journal() {
  if (!Engine->Journal) RaiseError("Сервис данных не запущен");
  return *Engine->Journal;
}

// The transaction engine writes the record before it applies the state. A state applied before its
// record (by a caller that applies first) goes back when the record cannot be written; either way
// the service takes no more commits until it is started again.
std::int32_t TPersonalObjectService::PutTransaction(std::int32_t number, PCellTree record,
                                                    bool noFlush) {
  // Fetched outside the try, so a call on a service that is not started raises without being
  // reported to the engine as a journal failure.
  TUnitaryTransactStore& journal = Journal();
  try {
    Engine->CheckCommitsAllowed();
    journal.Append(static_cast<std::uint32_t>(number), record, noFlush);
  } catch (const std::exception& e) {
    // Only an error that left the journal or the engine marked as failed is passed to
    // JournalFailed. Any other error just goes to the caller, and the service keeps taking
    // commits.
    if (journal.Failed() || Engine->Failed()) Engine->JournalFailed(number, e.what());
    throw;
  }
  return number;
}

std::string TPersonalObjectService::JournalName() {
  // The path is empty until Start sets it; before that the default name under the base folder is
  // given.
  if (Engine && !Engine->JournalPath.empty()) return Engine->JournalPath;
  return JoinPath(BaseFolderPath, "sdb/STransactStore.krt");
}

std::int32_t TPersonalObjectService::GetLastTransactNo() {
  return static_cast<std::int32_t>(Journal().LastNumber());
}

// The journal ends before the number: the transaction of that number goes too.
void TPersonalObjectService::Transact_TructFrom(std::int32_t number) {
  // Number 10 cuts after 9, so 10 and everything later go. Numbers of 1 or less cut after 0;
  // without this test a negative value would turn into a huge unsigned number.
  Journal().CutAfter(number > 1 ? static_cast<std::uint32_t>(number - 1) : 0);
}

// Fills the folder in two steps, so an error in between leaves a partial copy. ArchiveInto
// therefore passes a temporary folder and renames it only on success. The comment text is not
// stored.
void TPersonalObjectService::MakeArchive(const std::string& folder, const std::string&) {
  if (!Engine->DataStore) RaiseError("Сервис данных не запущен");
  if (!plat::ForceDirectories(folder)) RaiseError("not ForceDirectories");
  Engine->DataStore->Backup(folder);
  Journal().Backup(folder);
}

void TPersonalObjectService::Start() {
  // The parameters may have been replaced since the engine was made.
  Engine->Params.SimpleStoreKind = Params().SimpleStoreKind;
  Engine->Params.ClearTrans = Params().ClearTrans;
  Engine->Params.CanMultiCut = Params().CanMultiCut;
  const std::string sdb = JoinPath(BaseFolderPath, "sdb");
  BackupFolder = JoinPath(sdb, "BackUp/BeforReexec");
  Engine->DataStorePath = JoinPath(sdb, "SDataStore.krb");
  const std::string& named = Params().TransactionsFile;
  // An empty name gives the default file in "sdb". A relative one is taken from the base folder,
  // not from "sdb": "log/j.krt" becomes "<base>/log/j.krt". An absolute path is used as it is.
  Engine->JournalPath = named.empty()          ? JoinPath(sdb, "STransactStore.krt")
                        : IsRelativePath(named) ? JoinPath(BaseFolderPath, named)
                                                : named;
  // The journal may be named outside "sdb", so the folders of both files are made separately.
  for (const std::string* path : {&Engine->DataStorePath, &Engine->JournalPath}) {
    if (!plat::ForceDirectories(ExtractFileDir(*path))) RaiseError("not ForceDirectories");
  }
  const std::string reexec = JoinPath(sdb, "Reexec");
  if (!plat::ForceDirectories(reexec)) RaiseError("not ForceDirectories");
  Engine->ReexecPath = JoinPath(reexec, "STransactStore.krt");
  // The paths and folders above must be ready before this call, and the backups must come after
  // it, since MakeArchive needs the open data store and journal.
  Engine->Start();
  MakeBackups();
  WriteReadme();
}

void TPersonalObjectService::WriteReadme() {
  // The text only informs people, so any error in writing it is dropped and does not stop the
  // start.
  try {
    const std::string text =
        "Описание каталогов файлов.\n"
        "- [ ] - В текщей директории хранятся текущие файл данных и транзакций\n"
        "- [BackUp] - данные для отката\n"
        "- [" + Engine->ReexecPath +
        "] - журнал транзакций для переисполнения. Если он есть, то переисполнение начинается "
        "автоматически.\n";
    plat::TFile file(JoinPath(BaseFolderPath, "sdb/Readme.txt"), plat::fmCreate);
    file.Write(text.data(), static_cast<std::int64_t>(text.size()));
  } catch (...) {
  }
}

void TPersonalObjectService::Shutdown(bool) { Engine->Shutdown(); }

// Empties the data only; the journal keeps its records until ClearTransactions is called.
void TPersonalObjectService::ResetDataStore() {
  if (!Engine->DataStore) RaiseError("Сервис данных не запущен");
  Engine->DataStore->Clear();
}

void TPersonalObjectService::ClearTransactions() { Journal().Clear(); }

std::unique_ptr<TReadState2> TPersonalObjectService::CreateReadState() {
  return std::make_unique<TPOSReadState>(this);
}

std::unique_ptr<TWriteState2> TPersonalObjectService::CreateWriteState() {
  return std::make_unique<TPOSWriteState>(this);
}

std::unique_ptr<TTempState2> TPersonalObjectService::CreateTempState() {
  return std::make_unique<TPOSTempState>(this);
}

std::unique_ptr<TWriteState2> TPersonalObjectService::CreateWriteStateFrom(TState2* parent) {
  return std::make_unique<TPOSWriteState>(parent);
}

std::unique_ptr<TTempState2> TPersonalObjectService::CreateTempStateFrom(TState2* parent) {
  return std::make_unique<TPOSTempState>(parent);
}

std::int32_t TPersonalObjectService::GetReexecLast() {
  return Engine->ReexecLog ? static_cast<std::int32_t>(Engine->ReexecLog->LastNumber()) : 0;
}

std::int32_t TPersonalObjectService::GetReexecFirst() {
  return Engine->ReexecLog ? static_cast<std::int32_t>(Engine->ReexecLog->FirstNumber()) : 0;
}

// Moves the held version one record on in the re-execution log. At the end of the log, or without
// one, the result is false and the held version stays as it was.
bool TPersonalObjectService::RefreshVersionForRead() {
  if (!Engine->ReexecLog) return false;
  const bool found = NextAfter(*Engine->ReexecLog, ObjHeaderNumber(HeldVersion()));
  if (found) SetHeldVersion(PackCellTree(Engine->ReexecLog->Current.get()));
  return found;
}

bool TPersonalObjectService::HasReexecLog() { return Engine->HasReexecLog(); }

// The tree belongs to the log's cursor: do not keep the pointer after the cursor moves or
// ShutdownStep closes the log.
PConstCellTree TPersonalObjectService::GetHotVersion() {
  return Engine->ReexecLog ? Engine->ReexecLog->Current.get() : nullptr;
}

std::int32_t TPersonalObjectService::GetHotVersionNo() {
  return static_cast<std::int32_t>(ObjHeaderNumber(GetHotVersion()));
}

void TPersonalObjectService::ShutdownStep() {
  if (!Engine->ReexecLog) return;
  try {
    // The path is copied first because the next line destroys the log that holds it, and the log
    // is closed before its file is renamed.
    const std::string path = Engine->ReexecLog->Path;
    Engine->ReexecLog.reset();
    const std::string done = path + "_";
    // A log set aside by an earlier run would occupy the target name, so it is removed; only the
    // latest finished log is kept.
    if (plat::FileExists(done)) RemoveFileOrDir(done);
    if (!plat::RenameFile(path, done)) RaiseError("not RenameFile");
    plat::FlushFolder(ExtractFileDir(path));
  } catch (...) {
    // The error is not passed on, but a log left under its own name would be executed again at the
    // next start, hence the warning.
    PersonalServiceLog().Write("Внимание! Не удалось переименовать файл переисполнения. "
                               "Возможно начало нежелательного переисполнения.");
  }
}

TCellTreeHolder TPersonalObjectService::GetVersionAt(std::int32_t number) {
  return TCellTreeHolder(Journal().Find(static_cast<std::uint32_t>(number)));
}

void TPersonalObjectService::ClearVersion() { SetHeldVersion(nullptr); }

// The same step as RefreshVersionForRead, but over the main journal. If the service is not started
// this raises, where the other returns false.
bool TPersonalObjectService::RefreshVersionForWrite() {
  const bool found = NextAfter(Journal(), ObjHeaderNumber(HeldVersion()));
  if (found) SetHeldVersion(PackCellTree(Journal().Current.get()));
  return found;
}

// Holds the journal's last record, so that the next RefreshVersionForWrite finds only records
// added after it.
void TPersonalObjectService::UseLastCheckPoint() { SetHeldVersion(Journal().Last()); }

TObjAccess2Ptr TPersonalObjectService::ObjGet(TState2* state, TObjId id) {
  TObjAccess2Ptr access = state->ObjGet(id);
  if (CustomObjGetID(access->GetObj()) != id) {
    // The access is handed back before the error is raised, so a mismatch leaves no hold on the
    // wrong object.
    ReleaseAccess(std::move(access));
    RaiseError("По переданному ID сервис вернул объект с другим ID");
  }
  return access;
}

std::unique_ptr<TState2> TPersonalObjectService::OpenState(bool read) {
  // The count serves only as a gate: zero or less refuses the session, and any positive value
  // makes one attempt.
  if (Params().OpenTryCount <= 0) RaiseError("не удалось открыть сессию данных");
  if (read) return CreateReadState();
  return CreateWriteState();
}

bool TPersonalObjectService::ObjExists(TState2*, TObjId) { RaiseNotImplemented(); }

// --- Backups ---------------------------------------------------------------------------------

void TPersonalObjectService::MakeBackups() {
  if (Params().ArchiveDeep <= 0) return;
  const std::string& named = Params().BackUpDir;
  const std::string folder = named.empty()          ? JoinPath(BaseFolderPath, "sdb/BackUp")
                             : IsRelativePath(named) ? JoinPath(BaseFolderPath, named)
                                                     : named;
  // The clock is read once, so the week, day and start names agree even when the copying runs past
  // midnight.
  const plat::TDateTime now = Clock();
  const std::int32_t today = PackedDateToDays(DateTimeToPackedDate(now));
  // Integer division rounds down to a multiple of seven: day 10 gives 10 / 7 = 1, then 7, the
  // Monday of that week.
  const std::int32_t monday = today / 7 * 7;  // day 0 was a Monday
  const std::string todayName = DateName(DaysToPackedDate(today));

  const std::string weeks = JoinPath(folder, "1_by_weeks");
  const std::string days = JoinPath(folder, "2_by_days");
  const std::string starts = JoinPath(folder, "3_by_start");
  for (const std::string* kind : {&weeks, &days, &starts}) DropBackupRemains(*kind);

  // One copy per week, made by the first start in it. Weekly copies are not pruned here, unlike
  // the other two kinds.
  const std::string weekFolder = JoinPath(weeks, DateName(DaysToPackedDate(monday)));
  if (!plat::DirectoryExists(weekFolder)) ArchiveInto(weekFolder);

  if (!plat::DirectoryExists(JoinPath(days, todayName))) ArchiveInto(JoinPath(days, todayName));
  Prune(days, "- траблы с удалением старого BackUp за день");

  if (!plat::DirectoryExists(JoinPath(starts, todayName))) {
    ArchiveInto(JoinPath(starts, DateTimeName(DateTimeToEvent(now))));
  }
  Prune(starts, "- траблы с удалением старого BackUp за запуск");
}

void TPersonalObjectService::ArchiveInto(const std::string& folder) {
  if (plat::DirectoryExists(folder)) return;  // a whole copy of this moment is there already
  const std::string tmp = folder + std::string(kCopyingSuffix);
  try {
    // Remains under the temporary name must go first, or old files could end up in the new copy.
    RemoveFileOrDir(tmp);
    MakeArchive(tmp, "автосозданный архив");  // each file flushed as it is copied
    if (!plat::RenameFile(tmp, folder)) RaiseError("not RenameFile");
    plat::FlushFolder(ExtractFileDir(folder));
  } catch (const std::exception& e) {
    // A failed copy stays under its temporary name, where DropBackupRemains deletes it the next
    // time backups are made.
    PersonalServiceLog().Write("Не удалось сделать архив " + folder + ": " + e.what());
  }
}

void TPersonalObjectService::Prune(const std::string& folder, const std::string& trouble) {
  // The folder is listed anew on each pass: with nine dated entries two are deleted, and the loop
  // ends at seven.
  for (int deleted = 0; TDirectory(folder).EntryCount() > 7; ++deleted) {
    // Ends the loop if the count does not go down although each deletion reports success.
    if (deleted >= 100) {
      PersonalServiceLog().Write(trouble);
      return;
    }
    bool removed = false;
    try {
      removed = DeleteOldestBackup(folder);
    } catch (const std::exception& e) {
      // Stops at the first error, because the next pass would pick the same oldest backup and fail
      // again.
      PersonalServiceLog().Write(trouble + ": " + e.what());
      return;
    }
    if (!removed) return;  // only entries of other names are left
  }
}

bool TPersonalObjectService::DeleteOldestBackup(const std::string& folder) {
  TDirectory listing(folder);
  std::string oldest;
  std::int64_t oldestSeconds = 0;
  for (int i = 1; i <= listing.EntryCount(); ++i) {
    const std::string& name = listing.EntryAt(i).Name;
    std::int64_t seconds = 0;
    if (!BackupNameSeconds(name, seconds)) continue;
    // Age comes from the name, not from file times, so copying or touching a backup does not
    // change its turn. Of two equal moments the one listed first is chosen.
    if (oldest.empty() || seconds < oldestSeconds) {
      oldest = name;
      oldestSeconds = seconds;
    }
  }
  if (oldest.empty()) return false;
  RemoveBackup(JoinPath(folder, oldest));
  return true;
}

}  // namespace kr
