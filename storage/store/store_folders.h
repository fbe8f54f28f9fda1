// Storages: one folder holding the four data blocks of a store (block_file.h) - the list DAT
// block, the object DAT block, the object data block and the map block. The work area
// (work_area.h), its archive (the folder "arc" under the work area) and the check points are
// storages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/store/block_file.h"
#include "storage/store/store_communicator.h"

namespace kr {

class TKrsStorage {
 public:
  // Keeps the folder and the communicator (not owned); nothing is read until Create.
  TKrsStorage(std::string folder, TKrsCommunicator* communicator);
  virtual ~TKrsStorage();
  TKrsStorage(const TKrsStorage&) = delete;
  TKrsStorage& operator=(const TKrsStorage&) = delete;

  // The second half of construction: makes and loads the four blocks (list DAT, object DAT,
  // object data, map, in this order) and runs Check.
  virtual void Create();

  virtual void AfterClear() {}
  virtual bool FixJournal() { return false; }
  // Sets Valid and Status. On success the code is 1 (empty or not whole) or 0 (whole and
  // holding objects); when the check itself fails the code is left as it was.
  virtual void Check(int& code);
  virtual void AfterCheck() {}
  virtual std::uint32_t GetVersion();
  virtual std::string GetIdentity();
  virtual std::string GetName() = 0;
  virtual bool HasObjects();
  virtual bool HasData();

  // Deletes the data of the four blocks, shown as a long job, then checks again. A read-only
  // store raises.
  void Clear(const std::string& reason);
  // The block files (names without folder) of the four blocks that are not in the state of
  // `reference`'s file of the same name (TKRSBlock::BanksUnlike).
  std::vector<std::string> BlockFilesUnlike(const TKrsStorage& reference) const;
  // As Clear, but only the listed block files are deleted; the others stay as they are.
  void ClearFiles(const std::vector<std::string>& names, const std::string& reason);
  // Makes the folder when missing and a first bank in each of the four blocks.
  void EnsureBanks();
  // Whether the last load of a block met bank files it could not use.
  bool HasBrokenFiles() const;
  // Whether a bank of the four blocks is open for writing or has changed.
  bool AnyOpenForWrite() const;
  // Lets the files of the four blocks go without writing anything more (after a failed write).
  void AbandonFiles();
  // Whether a file name (without folder) is one of the four blocks' (Clear deletes it).
  bool IsBlockFile(const std::string& fileName) const;

  bool Valid() const { return FValid; }
  const std::string& Status() const { return FStatus; }
  const std::string& Folder() const { return FFolder; }
  TKrsCommunicator* Communicator() const { return FCommunicator; }
  TKrsListDatBlock& ListDat() const { return *FListDat; }
  TKrsMapBlock& Map() const { return *FMap; }
  TKrsObjDatBlock& ObjDat() const { return *FObjDat; }
  TKrsObjectsBlock& Data() const { return *FData; }

 protected:
  bool FValid = false;
  std::unique_ptr<TKrsListDatBlock> FListDat;
  std::unique_ptr<TKrsMapBlock> FMap;
  std::unique_ptr<TKrsObjDatBlock> FObjDat;
  std::unique_ptr<TKrsObjectsBlock> FData;
  TKrsCommunicator* FCommunicator;
  std::string FStatus;
  std::string FFolder;
};

// Makes the storage of the class on the folder and runs its Create.
template <class TStorage>
std::unique_ptr<TStorage> MakeStorage(std::string folder, TKrsCommunicator* communicator) {
  auto storage = std::make_unique<TStorage>(std::move(folder), communicator);
  storage->Create();
  return storage;
}

// The compressed copy of the work area.
class TWorkAreaArchive : public TKrsStorage {
 public:
  using TKrsStorage::TKrsStorage;
  std::string GetName() override { return "Архив рабочей области"; }
  // The map block's generation.
  std::int64_t Generation() const;
};

}  // namespace kr
