// The standard store's status report and the file snapshots it logs at start and shutdown.
#include <exception>

#include "foundation/files/folders.h"
#include "foundation/files/engine_paths.h"
#include "platform/format.h"
#include "platform/sync.h"
#include "storage/store/map_table.h"
#include "storage/store/standard_store.h"

namespace kr {

namespace {

std::string Indent(int k) { return std::string(static_cast<std::size_t>(k), ' '); }

// Gives the file count, the size in units of 1048576 bytes and the exact bytes: 3 files holding
// 1572864 bytes in all read "3/1.50 Мб (1572864)". A folder without files gives one word instead.
std::string FolderSummaryText(const std::string& folder) {
  TFolderSummary summary;
  FolderSummary(folder, summary);
  if (summary.FileCount == 0) return "пусто";
  return plat::Format("%d/%.2f Мб (%d)",
                      {summary.FileCount, static_cast<double>(summary.FileBytes) / 1048576.0,
                       summary.FileBytes});
}

double MegaBytes(std::int64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

}  // namespace

// Chooses the source by state: the live map table while the store is started or re-executing,
// otherwise the counts stored in the work area's map block. A bank number of zero or less gives 0
// instead of an error.
std::uint32_t TStandartKRStore::FreeCountOf(int bank) {
  CheckInitialised();
  if (bank <= 0) return 0;
  if (FState == kStarted || FState == kReexecuting) {
    // The optimiser's thread changes the counts under the work area's lock.
    plat::TCriticalSectionGuard guard(FWorkArea->Lock());
    return FWorkArea->MapTable().Get(static_cast<std::uint32_t>(bank));
  }
  return TKrsMapTable::ReadStored(FWorkArea->Map(), static_cast<std::uint32_t>(bank));
}

// The caller's text is joined to the fixed words with no separator, so it has to bring its own
// trailing space or punctuation.
void TStandartKRStore::Snapshot(const std::string& text) {
  StoreEngineLog().Write(text + "Cнимок данных: " + SnapshotText());
}

// Works from the folder paths alone and needs none of the store's parts. A standard exception
// becomes the returned text, so a folder that cannot be read does not break the start or shutdown
// being logged.
std::string TStandartKRStore::SnapshotText() {
  try {
    std::string result = plat::Format("рабочая область: %s;  архив: %s;",
                                      {FolderSummaryText(FWorkPath),
                                       FolderSummaryText(ArchivePath())});
    const std::vector<std::string> points = ListCheckPointFolders(FRollbackPath);
    // Only the first listed check point is measured; with an empty list the text ends after the
    // archive.
    if (!points.empty()) {
      result = plat::Format(" %s  %s: %s;", {result, points.front(),
                                              FolderSummaryText(JoinPath(FRollbackPath,
                                                                         points.front()))});
    }
    return result;
  } catch (const std::exception& e) {
    return std::string("При получении снимка файлов произошла ошибка: ") + e.what();
  }
}

// withFree may be true only for the work area, because FreeCountOf always looks there whatever
// storage is passed. withJournal may be true only when the storage really is a TKRSSafePoint,
// because the cast below is unchecked.
void TStandartKRStore::ReportStorage(plat::TStringList& report, TKrsStorage& storage,
                                     bool withFree, bool withJournal, int indent) {
  // Writes one heading line for the block and one line per bank. A non-null journal must be the
  // same object as block: it supplies the transaction range and also decides how the banks are
  // cast.
  auto blockLines = [&](TKRSBlock& block, const std::string& title, bool objects,
                        TKrsTransactBlock* journal) {
    // An empty block leaves no trace in the report, not even its title.
    if (block.Count() == 0) return;
    // The title becomes part of the format string, so it must not contain a percent sign.
    std::string line = Indent(indent) + plat::Format("%4d " + title, {block.LastNumber()});
    if (!block.Consistent()) line += " [ЗАВАЛЕНО]";
    if (block.AnyModified()) line += " m*";
    if (journal) {
      if (!journal->IsEmptyOfData())
        line += plat::Format(" %d > %d", {journal->FirstNo(), journal->LastNo()});
      if (journal->CurrentNo() != 0) line += plat::Format(" EnumTrID=%d", {journal->CurrentNo()});
    }
    report.Add(line);
    // Banks are counted from 1 to Count() inclusive. The line shows this position first and the
    // bank's own Number() after it; the two are separate values.
    for (int i = 1; i <= block.Count(); ++i) {
      TKRStoreBank& bank = block.Bank(i);
      std::string bankLine =
          Indent(indent + 4) + plat::Format("%2d  %5d/%d  %8.2f ",
                                            {i, bank.Number(), bank.SaveCounter(),
                                             MegaBytes(bank.FileSize())});
      if (journal) {
        auto& transactBank = static_cast<TKRTransactBank&>(bank);
        bankLine += plat::Format(" %7d > %7d %s", {transactBank.FirstNo(), transactBank.LastNo(),
                                                   bank.FileName()});
      }
      if (objects && withFree) {
        const std::uint32_t dataClusters = bank.DataClusters();
        // The free count is looked up by the position i, not by bank.Number().
        const std::uint32_t freeCount = FreeCountOf(i);
        // A bank with no data clusters is shown as wholly free, which avoids dividing by zero.
        // Otherwise 250 free clusters of 1000 give 0.25 * 100 = 25. The percent sign is appended
        // outside Format so that it is not taken for a placeholder.
        const std::string share =
            dataClusters == 0
                ? std::string("100%")
                : plat::Format("%f", {static_cast<double>(freeCount) / dataClusters * 100.0}) +
                      "%";
        bankLine = plat::Format("%s %6s(%d) ", {bankLine, share, freeCount});
      }
      if (bank.IsModified()) bankLine += " m*";
      report.Add(bankLine);
    }
  };
  blockLines(storage.ListDat(), "DAT списки", false, nullptr);
  blockLines(storage.ObjDat(), "DAT объекты", false, nullptr);
  blockLines(storage.Map(), "Карта", false, nullptr);
  blockLines(storage.Data(), withJournal ? "Оъекты" : "Объекты", true, nullptr);
  if (withJournal) {
    auto& point = static_cast<TKRSSafePoint&>(storage);
    blockLines(point.Journal(), "Транзакции", false, &point.Journal());
  }
}

// Builds the report from the parts as they stand: settings first, then the work area, the archive,
// the check points and any backup check points. The work area's lock is held only for the work
// area's own section.
void TStandartKRStore::WriteReport(plat::TStringList& report) {
  CheckInitialised();
  report.Add("");
  report.Add("Размещение рабочей области: " + FWorkPath);
  report.Add("Размещение области отката: " + FRollbackPath);
  report.Add("Размещение резервного хранилища: " + FFullJournalPath);
  const std::int32_t clasterSize = FCommunicator->ClasterSize();
  const std::int32_t clastersByBank = FCommunicator->ClastersByBank();
  report.Add(plat::Format("Размер кластера - %d байт", {clasterSize}));
  // The factor order makes the product floating point: clusters of 1024 bytes, 65536 to a bank,
  // give 67108864 / 1048576 = 64.
  report.Add(plat::Format("Размер банка - %f Мбайт",
                          {static_cast<double>(clasterSize) * clastersByBank / 1048576.0}));
  report.Add(plat::Format("Размер заголовка банка - %d байт", {kBankHeaderSize}));
  report.Add(plat::Format("Кластеров в банке - %d байт", {clastersByBank}));
  report.Add(plat::Format("Кластеров данных в банке - %d штук",
                          {FCommunicator->DataClustersPerBank()}));
  // The 3 is a constant written here, not read from the store, so changing the number elsewhere
  // does not change this line.
  report.Add(plat::Format("Колич. модифицируемых хвостовых банков данных- %d штук", {3}));
  report.Add(plat::Format("Следующий IDO=%d, cледующий IDL=%d : ", {FNextObjectId, FNextListId}));
  report.Add(FOptimizerWanted ? "Оптимизация включена" : "Оптимизация отключена");
  report.Add("");

  std::string title;
  {
    // The optimiser's thread packs the work area meanwhile: it frees and makes banks, and changes
    // their sizes and free counts, all under the work area's lock.
    plat::TCriticalSectionGuard guard(FWorkArea->Lock());
    title = plat::Format("%s версия=%d", {"Рабочая область", FWorkArea->Generation()});
    if (!FWorkArea->Valid()) title += " [ЗАВАЛЕНО]";
    report.Add(title);
    // With withFree set, FreeCountOf takes this same lock again on this thread while the store is
    // started or re-executing, so the lock has to stay re-entrant.
    ReportStorage(report, *FWorkArea, true, false, 4);
  }
  report.Add("");
  title = plat::Format("%s версия=%d", {"Архив рабочей области", FArchiveStorage->Generation()});
  if (!FArchiveStorage->Valid()) title += " [ЗАВАЛЕНО]";
  report.Add(title);
  ReportStorage(report, *FArchiveStorage, false, false, 4);
  report.Add("");

  auto pointLines = [&](TKRSRollBack& rollBack) {
    // Goes from the highest index down, and the index is printed in brackets. With no points the
    // start value is -1 and nothing is written, so the counter must stay signed.
    for (int i = rollBack.Count() - 1; i >= 0; --i) {
      TKRSSafePoint& point = rollBack.Point(i);
      report.Add("");
      std::string line = plat::Format("%d [%2d]", {point.GetVersion(), i});
      if (!point.Valid()) line += " [ЗАВАЛЕНО]";
      report.Add(line);
      ReportStorage(report, point, false, true, 4);
    }
  };
  report.Add("Контрольные точки");
  pointLines(*FRollBack);
  report.Add("");
  if (FBackupRollBack) {
    report.Add("");
    report.Add("Резервные контрольные точки");
    pointLines(*FBackupRollBack);
  } else {
    report.Add("Резервные контрольные точки не заданы.");
  }
  report.Add("");
  report.Add("");
  report.Add("");
  report.Add("m* - наличие модификаций");
  report.Add("");
}

}  // namespace kr
