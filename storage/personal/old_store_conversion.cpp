/*
 * Moves a personal store from its old form, a transaction journal and a data file, into a new
 * store in the "krs" folder. An existing "krs" with content is renamed aside, the new store's
 * files are erased and the store is started; then the journal is copied, and after it the objects,
 * lists, version and next ids. The old files are deleted on request, after the new store has been
 * shut down and closed. An error on the way leaves by exception before that deletion, so the old
 * files stay.
 */
#include "storage/personal/old_store_conversion.h"

#include <chrono>
#include <memory>

#include "foundation/base/errors.h"
#include "foundation/files/folders.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "storage/store/standard_store.h"
#include "storage/personal/unitary_data_file.h"
#include "storage/personal/unitary_journal.h"

namespace kr {

namespace {

const TSysLog& ConvertLog() {
  static const TSysLog log("DataStoreConvertor");
  return log;
}

std::int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A "krs" folder that already holds something is renamed aside (with the date and time) so that
// erasing the new store's files cannot destroy a store that is in use.
void KeepExistingStore(const std::string& folder) {
  if (!plat::DirectoryExists(folder)) return;
  // An empty folder holds nothing to keep and stays in place.
  if (TDirectory(folder).EntryCount() == 0) return;
  int year, month, day, hour, minute, second, msec;
  plat::DecodeDateTime(plat::Now(), year, month, day, hour, minute, second, msec);
  const std::string stamp = std::to_string(year) + "_" + TwoDigits(month) + "_" +
                            TwoDigits(day) + "__" + TwoDigits(hour) + "_" + TwoDigits(minute) +
                            "_" + TwoDigits(second);
  std::string aside = folder + "_" + stamp;
  // The stamp is exact to the second, so a second run within it could meet a taken name; "_1",
  // "_2" and so on are then tried until one is free.
  for (int n = 1; plat::FileExists(aside) || plat::DirectoryExists(aside); ++n) {
    aside = folder + "_" + stamp + "_" + std::to_string(n);
  }
  // Failure must stop the conversion here, because the caller goes on to erase the store in this
  // folder.
  if (!plat::RenameFile(folder, aside)) {
    RaiseErrorFmt("Не удалось сохранить существующее хранилище %s перед переносом данных",
                  {std::string_view(folder)});
  }
  ConvertLog().Write("Существующее хранилище сохранено в " + aside);
}

void CopyJournal(TUnitaryTransactStore& journal, TCustomKRStore& store,
                 std::chrono::steady_clock::time_point start) {
  ConvertLog().Write("ТРАНЗАКЦИИ...");
  const std::uint32_t last = journal.LastNumber();
  std::uint32_t number = 0;
  // Next takes the number by reference and moves it on from 0; Current then holds the record of
  // that transaction, which keeps its number in the new store.
  while (journal.Next(number)) {
    // The last record is flushed; the store's shutdown makes the rest durable.
    store.CommitTransaction(number, journal.Current.get(), number == last);
    if (number % 1000 == 0) {
      ConvertLog().WriteFmt("%s: %d", {std::string_view("транзакции"), number});
    }
  }
  ConvertLog().WriteFmt("Перенос транзакций занял %d мсек", {MsSince(start)});
}

void CopyObject(TUnitaryStore& data, TCustomKRStore& store, TObjId id, std::string_view what,
                std::string_view missing) {
  TCellHolder tree(data.Read(id));
  // A missing tree is logged and skipped, not treated as an error. The ids after it are not
  // shifted, so references by id keep their meaning.
  if (!tree) {
    ConvertLog().WriteFmt(missing, {static_cast<std::int64_t>(id)});
    return;
  }
  store.ObjWrite(id, tree.get());
  if (id % 1000 == 0) ConvertLog().WriteFmt("%s: %d", {what, static_cast<std::int64_t>(id)});
}

void CopyData(TUnitaryStore& data, TCustomKRStore& store,
              std::chrono::steady_clock::time_point start) {
  ConvertLog().Write("ДАННЫХ...");
  const auto dataStart = std::chrono::steady_clock::now();
  // Object ids run upwards and list ids downwards, and the next id itself is not yet used. With
  // NextObjectId 4 the objects 1, 2 and 3 are copied; with NextListId two below kFirstListId, two
  // lists are.
  for (TObjId id = 1; id < data.NextObjectId; ++id) {
    CopyObject(data, store, id, "объекты",
               "Внимание объект с IDO=%d отсутствует в базе! Пропущен.");
  }
  for (TObjId id = kFirstListId; id > data.NextListId; --id) {
    CopyObject(data, store, id, "списки",
               "Внимание список с IDL=%d отсутствует в базе! Пропущен.");
  }
  // The version and the next ids are carried over once the trees are written, so the new store
  // goes on numbering where the old one stopped, gaps included.
  store.SetDBVersionByStart(static_cast<std::uint32_t>(data.Version));
  store.SetNextIds(data.NextObjectId, data.NextListId);
  ConvertLog().WriteFmt("Перенос данных занял %d мсек", {MsSince(dataStart)});
  ConvertLog().WriteFmt("Общее время переноса %d мсек", {MsSince(start)});
}

}  // namespace

void ConvertPersonalStore(const TObjServParams& serviceParams, int options) {
  ConvertPersonalStoreIn(BaseFolder(), serviceParams, options);
}

void ConvertPersonalStoreIn(std::string_view baseFolder, const TObjServParams& serviceParams,
                            int options) {
  const auto start = std::chrono::steady_clock::now();
  const std::string sdb = JoinPath(baseFolder, "sdb");
  const std::string& named = serviceParams.TransactionsFile;
  // An unnamed journal is looked for in "sdb", a relative name is taken from the base folder and
  // not from "sdb", and an absolute name is used as it stands.
  const std::string journalPath = named.empty()        ? JoinPath(sdb, "STransactStore.krt")
                                  : IsRelativePath(named) ? JoinPath(baseFolder, named)
                                                          : named;
  const std::string dataPath = JoinPath(sdb, "SDataStore.krb");
  // With neither old file there is nothing to convert, and an existing "krs" is left untouched.
  // This also makes a repeated call harmless once the old files are gone.
  if (!plat::FileExists(journalPath) && !plat::FileExists(dataPath)) return;

  bool journalCarried = false;
  bool journalCovered = false;  // every journalled transaction is reflected in the data
  {
    std::unique_ptr<TUnitaryTransactStore> journal;
    std::unique_ptr<TUnitaryStore> data;
    // Both old files are opened before "krs" is touched, so one that cannot be opened stops the
    // conversion while the existing store is still in its place.
    if (plat::FileExists(journalPath)) {
      journal = std::make_unique<TUnitaryTransactStore>(journalPath);
    }
    if (plat::FileExists(dataPath)) data = std::make_unique<TUnitaryStore>(dataPath, false);

    const std::string krs = JoinPath(baseFolder, "krs");
    TKRSParams params = StoreParamsOf(serviceParams);
    params.ReadOnly = false;
    params.WorkPath = JoinPath(krs, "WorkArea");
    params.RollbackPath = JoinPath(krs, "RollBack");
    params.FullJournalPath = JoinPath(krs, "RollBack2");
    KeepExistingStore(krs);
    {
      // The inner block destroys the erasing store before another one is made over the same
      // folders.
      TStandartKRStore eraser(params);
      eraser.EraseAll();
    }
    TStandartKRStore store(params);
    store.InitStore(false);
    store.StartStore();

    if (journal) {
      if (options & kConvertSkipJournal) {
        ConvertLog().Write("Перенос транзакций пропускается (так задано параметрически)");
      } else {
        CopyJournal(*journal, store, start);
        journalCarried = true;
      }
      // Transaction numbers are compared with the data version: with version 60 a journal ending
      // at 57 is covered, one ending at 61 is not. Without a data file just an empty journal
      // counts as covered.
      journalCovered = journal->LastNumber() == 0 ||
                       (data && journal->LastNumber() <= static_cast<std::uint32_t>(data->Version));
    }
    if (data) CopyData(*data, store, start);
    ConvertLog().Write("ОК...");
    store.ShutdownStore();
    store.CloseStore();
  }

  // The block above has ended, so the old files and the new store are closed before anything is
  // deleted. A journal that was skipped is still deleted when the data covers it.
  if (options & kConvertDeleteOld) {
    if (plat::FileExists(journalPath)) {
      if (journalCarried || journalCovered) {
        RemoveFileOrDir(journalPath);
      } else {
        // Its newest transactions are nowhere else: the journal stays.
        ConvertLog().Write("Журнал транзакций не удален: в нем есть транзакции, которых нет в "
                           "данных - " + journalPath);
      }
    }
    RemoveFileOrDir(dataPath);
  }
}

}  // namespace kr
