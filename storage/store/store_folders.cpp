/*
 * Keeps the four blocks of one store folder as a unit that can be loaded, checked, cleared and
 * compared. Create makes the blocks, and the other methods go through their pointers, so it has to
 * run first. Check decides whether the blocks belong together by comparing their identities,
 * version numbers and bank counts, and leaves the verdict in FValid and FStatus. Create, Clear and
 * ClearFiles end with it, so the verdict follows the files.
 */
#include "storage/store/store_folders.h"

#include <exception>

#include "foundation/base/errors.h"
#include "platform/folder.h"

namespace kr {

TKrsStorage::TKrsStorage(std::string folder, TKrsCommunicator* communicator)
    : FCommunicator(communicator), FFolder(std::move(folder)) {}

TKrsStorage::~TKrsStorage() = default;

void TKrsStorage::Create() {
  FListDat = MakeBlock<TKrsListDatBlock>(FFolder, FCommunicator);
  FObjDat = MakeBlock<TKrsObjDatBlock>(FFolder, FCommunicator);
  FData = MakeBlock<TKrsObjectsBlock>(FFolder, FCommunicator);
  FMap = MakeBlock<TKrsMapBlock>(FFolder, FCommunicator);
  int code = 0;
  Check(code);
}

std::uint32_t TKrsStorage::GetVersion() { return FListDat->LastNumber(); }

std::string TKrsStorage::GetIdentity() { return FListDat->Identity(); }

// The list DAT block is the yardstick: the other three must carry its identity, and its last
// number is the version to agree with. An exception does not leave this method but ends up in
// FStatus. The caller's code is then unchanged, so a caller that passed 0 must ask Valid as well.
void TKrsStorage::Check(int& code) {
  FStatus = "ок";
  FValid = false;
  try {
    int result = 1;
    const std::string identity = GetIdentity();
    if (FListDat->Consistent() && FObjDat->Consistent() && FData->Consistent() &&
        FMap->Consistent() && FObjDat->Identity() == identity &&
        FData->Identity() == identity && FMap->Identity() == identity) {
      const std::uint32_t v = FListDat->LastNumber();
      // With a map bank present the map's number alone is held against the list DAT block; without
      // one, the object DAT and data blocks must both agree.
      const bool versionsAgree =
          FMap->Count() > 0 ? FMap->LastNumber() == v
                            : FObjDat->LastNumber() == v && FData->LastNumber() == v;
      std::int64_t dataBanks = 0, objDatBanks = 0, listDatBanks = 0;
      FMap->ReadBankCounts(dataBanks, objDatBanks, listDatBanks);
      // The map records how many banks the other blocks had. If it holds 3, 1 and 1 and a data
      // bank file has gone, 2 is not 3 and the storage stays invalid.
      if (versionsAgree && dataBanks == FData->Count() && objDatBanks == FObjDat->Count() &&
          listDatBanks == FListDat->Count()) {
        result = FData->Count() == 0 ? 1 : 0;
        FValid = true;
      }
    }
    // FValid is already set here, so an override of AfterCheck can read it. A consistent storage
    // without data banks is valid during this call and turns invalid right after it.
    AfterCheck();
    if (result == 1) FValid = false;
    code = result;
  } catch (const std::exception& e) {
    FValid = false;
    FStatus = std::string("Ошибка при доступе к данным: ") + e.what();
  }
}

bool TKrsStorage::HasObjects() { return FObjDat->Count() > 0; }

bool TKrsStorage::HasData() {
  return FListDat->Count() > 0 || FObjDat->Count() > 0 || FData->Count() > 0 ||
         FMap->Count() > 0;
}

void TKrsStorage::Clear(const std::string& reason) {
  // Checked before the job begins, so a refusal leaves no job open; from BeginJob on, both ways
  // out call EndJob.
  FCommunicator->CheckWritable();
  const std::string text = "Очистка данных: " + GetName() + "(" + reason + ")";
  StoreEngineLog().Write(text);
  FCommunicator->BeginJob(text);
  try {
    FListDat->Clear();
    FObjDat->Clear();
    FData->Clear();
    FMap->Clear();
    AfterClear();
    int code = 0;
    Check(code);
  } catch (...) {
    FCommunicator->EndJob();
    throw;
  }
  FCommunicator->EndJob();
}

std::vector<std::string> TKrsStorage::BlockFilesUnlike(const TKrsStorage& reference) const {
  std::vector<std::string> names;
  for (const auto& [block, twin] :
       {std::pair<const TKRSBlock*, const TKRSBlock*>{FListDat.get(), reference.FListDat.get()},
        {FObjDat.get(), reference.FObjDat.get()},
        {FData.get(), reference.FData.get()},
        {FMap.get(), reference.FMap.get()}}) {
    const std::vector<std::string> unlike = block->BanksUnlike(*twin);
    names.insert(names.end(), unlike.begin(), unlike.end());
  }
  return names;
}

// The whole list goes to each block, so names from BlockFilesUnlike can be passed on without
// sorting them by block.
void TKrsStorage::ClearFiles(const std::vector<std::string>& names, const std::string& reason) {
  FCommunicator->CheckWritable();
  const std::string text = "Очистка данных: " + GetName() + "(" + reason + ")";
  StoreEngineLog().Write(text);
  FCommunicator->BeginJob(text);
  try {
    FListDat->DeleteBanks(names);
    FObjDat->DeleteBanks(names);
    FData->DeleteBanks(names);
    FMap->DeleteBanks(names);
    int code = 0;
    Check(code);
  } catch (...) {
    FCommunicator->EndJob();
    throw;
  }
  FCommunicator->EndJob();
}

void TKrsStorage::EnsureBanks() {
  FCommunicator->CheckWritable();
  // The folder has to exist before a first bank file can be made in it.
  if (!plat::DirectoryExists(FFolder) && !plat::ForceDirectories(FFolder))
    RaiseErrorFmt("Не удалось создать папку %s", {FFolder});
  FListDat->EnsureBank();
  FObjDat->EnsureBank();
  FData->EnsureBank();
  FMap->EnsureBank();
}

bool TKrsStorage::HasBrokenFiles() const {
  return FListDat->BrokenFiles() || FObjDat->BrokenFiles() || FData->BrokenFiles() ||
         FMap->BrokenFiles();
}

void TKrsStorage::AbandonFiles() {
  FListDat->AbandonAll();
  FObjDat->AbandonAll();
  FData->AbandonAll();
  FMap->AbandonAll();
}

bool TKrsStorage::AnyOpenForWrite() const {
  return FListDat->AnyOpenForWrite() || FObjDat->AnyOpenForWrite() ||
         FData->AnyOpenForWrite() || FMap->AnyOpenForWrite();
}

bool TKrsStorage::IsBlockFile(const std::string& fileName) const {
  return FListDat->BelongsToBlock(fileName) || FObjDat->BelongsToBlock(fileName) ||
         FData->BelongsToBlock(fileName) || FMap->BelongsToBlock(fileName);
}

std::int64_t TWorkAreaArchive::Generation() const { return FMap->Generation(); }

}  // namespace kr
