/*
 * Keeps a store's check points: dated folders inside one rollback folder, each holding a copy of
 * the data banks, a transaction journal and Info.ini. A new point is built in a folder ending in
 * ".tmp" and becomes a point only when that folder is renamed, so the folder name tells finished
 * from unfinished. The list of points is rebuilt from disk by Reload and kept in number order; the
 * last one is the hot point whose journal receives new transactions. Transaction lookups walk the
 * points' journals, and a separate decision function says when the next point is due.
 */
#include "storage/store/check_points.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "foundation/base/errors.h"
#include "foundation/files/folders.h"
#include "foundation/files/engine_paths.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "platform/format.h"

namespace kr {

namespace {

// The length test comes first, so callers may pass positions beyond the end of the text and simply
// get false.
bool IsDigits(std::string_view text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// A run of 1 to `most` digits from `pos`; moves `pos` past it.
bool TakeDigits(std::string_view text, std::size_t& pos, std::size_t most) {
  // Counts up to one digit more than allowed, so that a longer run is refused, not split: with
  // most = 2, "123" stops at n = 3 and fails. On failure pos stays where it was.
  std::size_t n = 0;
  while (pos + n < text.size() && n <= most && IsDigits(text, pos + n, 1)) ++n;
  if (n == 0 || n > most) return false;
  pos += n;
  return true;
}

// "YYYY-MM-DD_NNNNNN".
bool IsDatedName(std::string_view text) {
  // Only the shape is tested, 4+1+2+1+2+1+6 = 17 characters; "2024-99-99_000001" passes too.
  return text.size() == 17 && IsDigits(text, 0, 4) && text[4] == '-' && IsDigits(text, 5, 2) &&
         text[7] == '-' && IsDigits(text, 8, 2) && text[10] == '_' && IsDigits(text, 11, 6);
}

// "pointNNNNNN Y_M_D" of older stores, with 1-4 digits of year and 1-2 of month and day.
bool IsOldName(std::string_view text) {
  // The size test must stand before text[11]. The fixed part "point000012 " takes 12 characters,
  // so the date starts at position 12.
  if (text.substr(0, 5) != "point" || !IsDigits(text, 5, 6) || text.size() < 12 || text[11] != ' ')
    return false;
  std::size_t pos = 12;
  // Each text[pos++] steps over an underscore once the bound is checked, and the last test refuses
  // anything after the day. "point000012 2009_3_15" is accepted.
  return TakeDigits(text, pos, 4) && pos < text.size() && text[pos++] == '_' &&
         TakeDigits(text, pos, 2) && pos < text.size() && text[pos++] == '_' &&
         TakeDigits(text, pos, 2) && pos == text.size();
}

// A check point still being made: its final name followed by ".tmp".
bool IsPendingName(std::string_view text) {
  // 17 characters of dated name and 4 of ".tmp" make 21. The size test also protects substr(17),
  // which throws when the text is shorter than that.
  return text.size() == 21 && text.substr(17) == ".tmp" && IsDatedName(text.substr(0, 17));
}

constexpr char kInfoFile[] = "Info.ini";
constexpr char kMainSection[] = "main";

}  // namespace

std::string CheckPointFolderName(plat::TDateTime date, std::uint32_t number) {
  // The name has room for six digits, and 0 is what CheckPointNumberOf returns for a name without
  // a number, so neither 0 nor 1000000 may be used.
  if (number == 0 || number > 999999)
    RaiseErrorFmt("Недопустимый номер контрольной точки %d", {static_cast<int>(number)});
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(date, year, month, day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d_%06u", year, month, day, number);
  return text;
}

bool IsCheckPointFolderName(std::string_view name) {
  return IsDatedName(name) || IsOldName(name);
}

// Accepts more than the two folder name forms: any name ending in six digits yields a number.
// "2024-03-05_000012" and "point000012 2009_3_15" both give 12, while "2024-03-05_000012.tmp"
// gives 0.
std::uint32_t CheckPointNumberOf(std::string_view name) {
  std::string_view digits;
  if (IsOldName(name)) {
    digits = name.substr(5, 6);
  } else if (name.size() >= 6 && IsDigits(name, name.size() - 6, 6)) {
    digits = name.substr(name.size() - 6);
  } else {
    return 0;
  }
  std::uint32_t number = 0;
  for (char c : digits) number = number * 10 + static_cast<std::uint32_t>(c - '0');
  return number;
}

std::vector<std::string> ListCheckPointFolders(const std::string& folder) {
  std::vector<std::string> names;
  for (const plat::TSearchRec& rec : plat::ScanFolder(JoinPath(folder, "*"), plat::faDirectory)) {
    // Links are passed over even when they point to folders, so a point is always a real folder
    // here.
    if ((rec.Attr & plat::faDirectory) == 0 || (rec.Attr & plat::faSymLink) != 0) continue;
    if (IsCheckPointFolderName(rec.Name)) names.push_back(rec.Name);
  }
  // The order is by number, not by date, and names with equal numbers keep the order of the scan.
  // Newest and EnforceLimit rely on it to find the last and the oldest point.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return CheckPointNumberOf(a) < CheckPointNumberOf(b);
  });
  return names;
}

// ---------------------------------------------------------------------------------------------
// TKRSSafePoint

TKRSSafePoint::~TKRSSafePoint() = default;

void TKRSSafePoint::Create() {
  // The point's folder lies in the rollback folder: a link in its place that leads out is refused.
  plat::ConfinePath(ExtractFileDir(FFolder), FFolder);
  if (!plat::DirectoryExists(FFolder) && !plat::ForceDirectories(FFolder))
    RaiseError("not ForceDirectories(AFullDir)");
  // FInfo and FJournal are set before the base Create runs; methods such as GetVersion and
  // GetIdentity use FJournal without a null check.
  FInfo = std::make_unique<plat::TMemIniFile>(JoinPath(FFolder, kInfoFile));
  FJournal = MakeBlock<TKrsTransactBlock>(FFolder, FCommunicator);
  TKrsStorage::Create();
}

// The contents go before the folder itself. FInfo is null afterwards, which InfoFault, IsTemp and
// GetPointName allow for.
void TKRSSafePoint::AfterClear() {
  FJournal->Clear();
  FInfo.reset();
  RemoveFileOrDir(JoinPath(FFolder, kInfoFile));
  RemoveFileOrDir(FFolder);
}

// Handles a journal whose recorded LastNumber disagrees with the last transaction really present,
// say 40 against 42. If the two agree, the inconsistency has another cause and nothing is touched.
// The header is rewritten only when the last bank scans without error and the store is writable;
// the Load afterwards takes the state from the files again.
bool TKRSSafePoint::FixJournal() {
  if (FJournal->Consistent() || FJournal->Count() == 0) return false;
  TKRTransactBank& last = FJournal->TransBank(FJournal->Count());
  const std::uint32_t lastNo = last.LastNo();
  if (FJournal->LastNumber() == lastNo) return false;
  StoreEngineLog().WriteFmt(
      "ВНИМАНИЕ! Выполнена корректировка DBVersion в горячей точке с %d на %d",
      {static_cast<int>(FJournal->LastNumber()), static_cast<int>(lastNo)});
  if (last.Scan(false) && !FCommunicator->ReadOnly()) {
    last.SetNumber(lastNo);
    last.Close(lastNo);
  }
  FJournal->Load();
  return false;
}

std::string TKRSSafePoint::InfoFault() const {
  if (!FInfo) return "нет файла Info.ini";
  // The file is tested on disk as well, because the ini object keeps its values in memory and
  // would go on answering after the file is gone.
  if (!plat::FileExists(FInfo->FileName())) return "нет файла Info.ini";
  if (!FInfo->SectionExists(kMainSection)) return "в файле Info.ini нет раздела main";
  plat::TDateTime time = 0;
  if (!plat::TryStrToDateTime(FInfo->ReadString(kMainSection, "time", ""), time))
    return "в файле Info.ini неверное время создания";
  return {};
}

void TKRSSafePoint::Check(int& code) {
  // The outcome starts as "not valid" (code 1), so each early return below leaves it that way;
  // code becomes 0 only together with FValid = true. A std::exception from the tests ends up in
  // the status text and does not reach the caller.
  FValid = false;
  FStatus = "ок";
  code = 1;
  try {
    const std::string fault = InfoFault();
    if (!fault.empty()) {
      FStatus = "Контрольная точка " + FFolder + " повреждена: " + fault;
      return;
    }
    // Set through MarkJournalDamaged when Reload's CheckAll fails; the tests below look at headers
    // and numbers and do not repeat that scan.
    if (FJournalDamaged) {
      FStatus = "Контрольная точка " + FFolder + ": файл транзакций содержит ошибку данных";
      return;
    }
    // A point without list, object or data banks can still be valid as a journal alone, provided
    // it has at least one bank and is consistent.
    if (FListDat->IsEmpty() && FObjDat->IsEmpty() && FData->IsEmpty()) {
      FValid = FJournal->Count() > 0 && FJournal->Consistent();
      if (FValid) code = 0;
      return;
    }
    const std::string identity = GetIdentity();
    const std::uint32_t v = FListDat->LastNumber();
    bool whole = FListDat->Consistent() && FObjDat->Consistent() && FData->Consistent() &&
                 FJournal->Consistent() && FMap->Consistent() &&
                 FObjDat->Identity() == identity && FData->Identity() == identity &&
                 (FJournal->Count() == 0 || FJournal->Identity() == identity) &&
                 FMap->Identity() == identity;
    if (whole) {
      // With a map present, its LastNumber is what must match the list table's version v.
      whole = FMap->Count() > 0 ? FMap->LastNumber() == v
                                : FObjDat->LastNumber() == v && FData->LastNumber() == v;
    }
    if (whole) {
      // Catches bank files lost from the end, which leave no gap in the numbers: banks 1 to 3
      // without the third still look consistent, but the map recorded 3 and the block counts 2.
      std::int64_t dataBanks = 0, objDatBanks = 0, listDatBanks = 0;
      FMap->ReadBankCounts(dataBanks, objDatBanks, listDatBanks);
      whole = dataBanks == FData->Count() && objDatBanks == FObjDat->Count() &&
              listDatBanks == FListDat->Count();
    }
    // Replaying the journal must continue the data without a hole: data at version 120 needs a
    // journal beginning at 121. Append refuses to start one later than that.
    if (whole && !FJournal->IsEmptyOfData()) whole = FJournal->FirstNo() == v + 1;
    if (!whole) {
      FStatus = "Контрольная точка " + FFolder + " не целостна";
      return;
    }
    code = (FData->IsEmpty() && FJournal->IsEmptyOfData()) ? 1 : 0;
    FValid = code == 0;
  } catch (const std::exception& e) {
    FValid = false;
    FStatus = std::string("Ошибка при доступе к данным: ") + e.what();
  }
}

// The version reached after the journal, not that of the data banks: data at 120 with transactions
// 121 to 135 gives 135.
std::uint32_t TKRSSafePoint::GetVersion() {
  return FJournal->IsEmptyOfData() ? FListDat->LastNumber() : FJournal->LastNumber();
}

// A point made a moment ago has no journal bank yet; its data banks tell the identity then.
std::string TKRSSafePoint::GetIdentity() {
  return FJournal->Count() > 0 ? FJournal->Identity() : FListDat->Identity();
}

std::string TKRSSafePoint::GetName() { return "Контрольная точка " + GetPointName(); }

// A journal bank is enough, so Reload does not clear a point as empty while it holds only
// transactions.
bool TKRSSafePoint::HasObjects() { return FObjDat->Count() > 0 || FJournal->Count() > 0; }

bool TKRSSafePoint::HasData() { return HasObjects(); }

std::string TKRSSafePoint::GetPointName() const {
  return FInfo ? FInfo->ReadString(kMainSection, "name", "") : std::string();
}

// The value reaches Info.ini only through UpdateFile; until then it is in memory.
void TKRSSafePoint::SetPointName(const std::string& name) {
  FCommunicator->CheckWritable();
  FInfo->WriteString(kMainSection, "name", name);
  FInfo->UpdateFile();
}

void TKRSSafePoint::SetTime(plat::TDateTime time) {
  FCommunicator->CheckWritable();
  FInfo->WriteDateTime(kMainSection, "time", time);
  FInfo->UpdateFile();
}

// A point without Info.ini is not called temporary, so Reload does not delete it on that ground
// and Check reports the fault instead. A blank name or kTempPointName makes Reload clear the
// point.
bool TKRSSafePoint::IsTemp() const {
  if (!FInfo || !plat::FileExists(FInfo->FileName())) return false;
  const std::string name = GetPointName();
  return name.empty() || name == kTempPointName;
}

// The four data blocks are closed with one and the same version, as Check compares their
// LastNumber values; the journal gets the last transaction number, which may be ahead of it.
void TKRSSafePoint::CloseAllBanks() {
  const std::uint32_t current = FCommunicator->CurrentVersion();
  FListDat->CloseAll(current);
  FObjDat->CloseAll(current);
  FData->CloseAll(current);
  FMap->CloseAll(current);
  FJournal->CloseAll(FCommunicator->LastVersion());
}

std::uint32_t TKRSSafePoint::TruncateJournal(std::uint32_t n) { return FJournal->Truncate(n); }

// This is the number in the name of the last journal file, not a transaction number: "00007.krj"
// gives 7. No bank gives 0, which Append takes as "look further back".
int TKRSSafePoint::LastJournalNo() const {
  if (FJournal->Count() == 0) return 0;
  return FJournal->NumberOfFileName(ExtractFileName(FJournal->LastBank().FileName()));
}

// Checks each bank's records and its join to the next: if bank 1 ends at 50, bank 2 must begin at
// 51. An exception counts as a failed check. Without stopAtFirstError the walk goes on, so the log
// shows every broken join; an empty journal passes.
bool TKRSSafePoint::CheckAll(bool stopAtFirstError) {
  bool result = true;
  const int count = FJournal->Count();
  for (int i = 1; i <= count; ++i) {
    if (i < count) {
      bool inSequence = false;
      try {
        inSequence = FJournal->TransBank(i).LastNo() + 1 == FJournal->TransBank(i + 1).FirstNo();
      } catch (const std::exception&) {
      }
      if (!inSequence) {
        StoreEngineLog().WriteFmt(
            "Нарушение последовательности дескрипторов транзакций между блоками %d и %d",
            {i, i + 1});
        result = false;
        if (stopAtFirstError) return result;
      }
    }
    bool clean = false;
    try {
      clean = FJournal->TransBank(i).Scan(false);
    } catch (const std::exception&) {
      clean = false;
    }
    result = result && clean;
    if (stopAtFirstError && !result) return result;
    StoreEngineLog().WriteFmt("Проверка банка транзакций [%d] выполнена.", {i});
  }
  return result;
}

std::uint32_t TKRSSafePoint::Number() const { return CheckPointNumberOf(ExtractFileName(FFolder)); }

// Flushes the files first and then the folder holding their entries. CompleteNewPoint calls it
// after closing the banks and before the rename, so the final name is not given to contents still
// waiting to be written.
void TKRSSafePoint::FlushToDisk() {
  for (const plat::TSearchRec& rec : plat::ScanFolder(JoinPath(FFolder, "*"), plat::faAnyFile)) {
    if ((rec.Attr & plat::faDirectory) != 0) continue;
    plat::TFile file(JoinPath(FFolder, rec.Name), plat::fmOpenRead);
    file.Flush();
  }
  plat::FlushFolder(FFolder);
}

std::string TKRSSafePoint::FindIdentityIn(const std::string& folder,
                                          TKrsCommunicator* communicator) {
  // The blocks are constructed without Open, so no banks are loaded just to read an identity. The
  // first kind of file that yields one decides.
  std::string identity = TKrsListDatBlock(folder, communicator).FindIdentityIn(folder);
  if (identity.empty()) identity = TKrsObjDatBlock(folder, communicator).FindIdentityIn(folder);
  if (identity.empty()) identity = TKrsObjectsBlock(folder, communicator).FindIdentityIn(folder);
  if (identity.empty()) identity = TKrsTransactBlock(folder, communicator).FindIdentityIn(folder);
  if (identity.empty()) identity = TKrsMapBlock(folder, communicator).FindIdentityIn(folder);
  return identity;
}

// ---------------------------------------------------------------------------------------------
// TKRSRollBack

TKRSRollBack::TKRSRollBack(int limit, TKrsCommunicator* communicator, std::string folder)
    : FFolder(std::move(folder)), FCommunicator(communicator), FLimit(limit) {
  Reload();
}

TKRSRollBack::~TKRSRollBack() = default;

// Points are counted from 0, unlike the banks of a block, which are counted from 1.
TKRSSafePoint& TKRSRollBack::Point(int i) const {
  if (i < 0 || i >= Count())
    RaiseErrorFmt("Нет контрольной точки с индексом %d", {i});
  return *FPoints[static_cast<std::size_t>(i)];
}

TKRSSafePoint* TKRSRollBack::Newest() const {
  return FPoints.empty() ? nullptr : FPoints.back().get();
}

// Destroys the current point objects, so a reference or pointer obtained earlier from Point,
// Newest or CompleteNewPoint must not be used after this call.
void TKRSRollBack::Reload() {
  FPoints.clear();
  FCommunicator->BeginJob("Загрузка контрольных точек");
  try {
    // Folders of points whose building was cut off are never points; they go first.
    if (!FCommunicator->ReadOnly()) {
      for (const plat::TSearchRec& rec :
           plat::ScanFolder(JoinPath(FFolder, "*"), plat::faDirectory)) {
        if ((rec.Attr & plat::faDirectory) == 0 || !IsPendingName(rec.Name))
          continue;
        const std::string path = JoinPath(FFolder, rec.Name);
        // The point under construction sits in such a folder too. Without this test a Reload
        // between NewPoint and CompleteNewPoint, as EnforceLimit makes, would delete it.
        if (FPending && FPending->Folder() == path) continue;
        StoreEngineLog().Write("Удаление незавершенной контрольной точки " + path);
        try {
          RemoveFileOrDir(path);
        } catch (const std::exception&) {
        }
      }
    }
    for (const std::string& name : ListCheckPointFolders(FFolder)) {
      auto point = MakeStorage<TKRSSafePoint>(JoinPath(FFolder, name), FCommunicator);
      std::string reason;
      if (point->IsTemp())
        reason = "Временная/незавершенная точка";
      else if (!point->HasData())
        reason = "Пустая точка";
      if (reason.empty()) {
        FPoints.push_back(std::move(point));
        continue;
      }
      // The point is left out of the list whether or not clearing succeeds; if its folder remains,
      // the next Reload meets it again.
      try {
        point->Clear(reason);
      } catch (const std::exception&) {
        StoreEngineLog().Write(
            "Внимание! Не удалось очистить контрольную точку. Возможные причины: использование "
            "данных к каталоге контрольной точки, вирусная активность.");
      }
    }
    TKRSSafePoint* newest = Newest();
    // Only the newest point is checked, being the one Append writes to. The full scan runs before
    // FixJournal, so a header is corrected only over a journal whose records and joins passed, and
    // Check comes last because it wants the journal consistent.
    if (newest && newest->HasData()) {
      if (newest->CheckAll(true)) {
        if (!newest->Journal().Consistent()) newest->FixJournal();
        int code = 0;
        newest->Check(code);
      } else {
        StoreEngineLog().Write("ВНИМАНИЕ! Файл транзакций содержит ошибку данных! " +
                               newest->GetName());
        // The journal is damaged: the point stays listed but is not valid.
        newest->MarkJournalDamaged();
        int code = 0;
        newest->Check(code);
      }
    }
  } catch (...) {
    FCommunicator->EndJob();
    throw;
  }
  FCommunicator->EndJob();
}

TKRSSafePoint& TKRSRollBack::NewPoint(plat::TDateTime today) {
  FCommunicator->CheckWritable();
  if (FPending) RaiseError("Создание контрольной точки уже начато");
  // One above the highest number on disk, so 3 and 7 give 8 and gaps are not refilled. Reading the
  // folder instead of FPoints also counts folders that Reload could not clear.
  std::uint32_t number = 1;
  for (const std::string& name : ListCheckPointFolders(FFolder))
    number = std::max(number, CheckPointNumberOf(name) + 1);
  FPendingFinal = JoinPath(FFolder, CheckPointFolderName(today, number));
  if (plat::DirectoryExists(FPendingFinal))
    RaiseErrorFmt("Папка контрольной точки %s уже существует", {FPendingFinal});
  const std::string temp = FPendingFinal + ".tmp";
  // A leftover folder must go first, or its old bank files would be loaded into the new point.
  if (plat::DirectoryExists(temp)) RemoveFileOrDir(temp);
  FPending = MakeStorage<TKRSSafePoint>(temp, FCommunicator);
  // The temporary name stays until CompleteNewPoint; the caller fills the returned storage and
  // then calls either that or AbandonNewPoint.
  FPending->SetPointName(std::string(kTempPointName));
  FPending->SetTime(plat::Now());
  return *FPending;
}

TKRSSafePoint& TKRSRollBack::CompleteNewPoint(const std::string& comment) {
  if (!FPending) RaiseError("Создание контрольной точки не начато");
  // The comment must be neither empty nor kTempPointName, or the Reload below clears the finished
  // point as temporary and the last check raises.
  FPending->SetPointName(comment);
  FPending->CloseAllBanks();
  FPending->FlushToDisk();
  // The path is copied because reset destroys the point; the point is let go before the rename so
  // that its files are no longer held open by it. If the rename fails, FPending is already null
  // and the ".tmp" folder is left for a later writable Reload to remove.
  const std::string temp = FPending->Folder();
  FPending.reset();
  if (!plat::RenameFile(temp, FPendingFinal))
    RaiseErrorFmt("Не удалось переименовать папку %s в %s", {temp, FPendingFinal});
  // Puts the rename itself on disk, as the earlier flush covered only the point's own folder.
  plat::FlushFolder(FFolder);
  Reload();
  TKRSSafePoint* newest = Newest();
  if (!newest || newest->Folder() != FPendingFinal)
    RaiseErrorFmt("Контрольная точка %s не создана", {FPendingFinal});
  return *newest;
}

void TKRSRollBack::AbandonNewPoint() {
  // Makes the call harmless when nothing is being built, so it can follow any failure.
  if (!FPending) return;
  const std::string temp = FPending->Folder();
  FPending.reset();
  RemoveFileOrDir(temp);
}

void TKRSRollBack::EnforceLimit() {
  // A limit of 0 means no limit. One call removes one point: with 12 points and a limit of 10, two
  // calls are needed.
  if (FLimit == 0 || Count() <= FLimit) return;
  TKRSSafePoint& oldest = *FPoints.front();
  // Marked temporary before clearing, so that if the deletion is cut short the next Reload
  // recognises the remains by name and clears them.
  oldest.SetPointName(std::string(kTempPointName));
  oldest.Clear(plat::Format("Превышен заданный лимит=%d", {FLimit}));
  Reload();
}

void TKRSRollBack::CloseNewest() {
  if (TKRSSafePoint* newest = Newest()) newest->CloseAllBanks();
}

PCellTree TKRSRollBack::FindTransaction(std::uint32_t n) {
  for (auto& point : FPoints) {
    // Journals ending before n cannot hold it and are not searched. A later journal may lack it as
    // well, so the walk goes on from the oldest point to the newest.
    if (point->Journal().LastNumber() < n) continue;
    if (PCellTree found = point->Journal().FindRecord(n)) return found;
  }
  return nullptr;
}

PConstCellTree TKRSRollBack::LastTransaction() {
  // Goes back from the newest point, since a fresh one may have no transactions yet. The tree
  // returned belongs to that point's journal, so it must not be freed or kept past a Reload.
  for (auto it = FPoints.rbegin(); it != FPoints.rend(); ++it) {
    if ((*it)->Journal().Count() == 0) continue;
    if (PConstCellTree last = (*it)->Journal().ReadLast()) return last;
  }
  return nullptr;
}

std::uint32_t TKRSRollBack::LastTransactionNo() {
  PConstCellTree last = LastTransaction();
  return last ? TreeHeadNumber(last) : 0;
}

void TKRSRollBack::Append(std::uint32_t n, PConstCellTree tree, bool allowOlder, bool flush) {
  TKRSSafePoint* hot = Newest();
  if (!hot) RaiseError("Нет горячей контрольной точки для записи транзакции");
  // The point's check wants its journal to begin right after the version of its data, so a gap
  // is not written there.
  const std::uint32_t v = hot->ListDat().LastNumber();
  // With data at version 120, a first transaction 121 is accepted and 125 raises. Numbers up to
  // 120 pass this test, and allowOlder is handed on to the journal. A point without data banks may
  // begin at any number.
  if (hot->Journal().IsEmptyOfData() && n > v + 1 &&
      !(hot->ListDat().IsEmpty() && hot->ObjDat().IsEmpty() && hot->Data().IsEmpty()))
    RaiseErrorFmt("Нарушение строгой последовательности транзакций: %d -> %d; журнал точки "
                  "должен начинаться с %d",
                  {v, n, v + 1});
  if (hot->Journal().Count() == 0) {
    // Journal file numbers run on from point to point: the search goes back from the point before
    // the newest to the first one with a journal, so "00007.krj" there makes the new bank number
    // 8. With none found it is 1.
    int previous = 0;
    for (int i = Count() - 2; i >= 0 && previous == 0; --i) previous = Point(i).LastJournalNo();
    hot->Journal().NewBankNumbered(previous + 1);
  }
  hot->Journal().Append(n, tree, allowOlder, flush);
}

std::string TKRSRollBack::FindIdentityIn(const std::string& folder) const {
  // Searches the folder passed in, which need not be this object's own, and takes the first
  // identity in point number order.
  for (const std::string& name : ListCheckPointFolders(folder)) {
    std::string identity = TKRSSafePoint::FindIdentityIn(JoinPath(folder, name), FCommunicator);
    if (!identity.empty()) return identity;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------

TCheckPointDecision DecideCheckPoint(bool hasPoints, std::uint32_t versionByStart,
                                     std::uint32_t version, std::uint32_t hotVersion,
                                     std::uint32_t n, std::uint32_t& remaining) {
  // Stays 0 except for NotYet. When there are no points at all, none of the tests below apply and
  // the answer is Make.
  remaining = 0;
  if (hasPoints && versionByStart == 0 && version == 0) return TCheckPointDecision::Nothing;
  if (hasPoints && hotVersion == version) return TCheckPointDecision::SameVersion;
  if (hasPoints && n != 0) {
    // Signed 64-bit, because a hot point ahead of the version would wrap round in unsigned
    // arithmetic and look like a huge distance. With n = 50, going from 100 to 130 passes 30 and
    // leaves 20; a hot point at 105 against version 100 gives -5, counted as 0, and leaves 50. For
    // n = 0 any difference in version is enough for a new point.
    const std::int64_t passed = std::int64_t{version} - std::int64_t{hotVersion};
    if (passed < std::int64_t{n}) {
      remaining = static_cast<std::uint32_t>(std::int64_t{n} - std::max<std::int64_t>(passed, 0));
      return TCheckPointDecision::NotYet;
    }
  }
  return TCheckPointDecision::Make;
}

}  // namespace kr
