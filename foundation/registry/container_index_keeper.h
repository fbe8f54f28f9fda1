// Index keepers: a small numbered store. A row of item values (Boolean, integer, float, string,
// flags or raw bytes) addressed by a 1-based index, and for each item a container of child
// records that are read and written through a record maker.
//
// TContainerIndexKeeper keeps all of it in one cell tree held by a TObjMaker. Layout of a
// container (the current node of the maker; a child record is again a container):
//
//   slot 1       the index NODE: slot i holds the value of item i, a BOOL, INT, FLOAT, STR or
//                FLAGS cell, or a kind-0 cell of raw bytes
//   slot i + 1   the container of item i: a NODE whose slot j holds child record j
//                  pack mode 0: a NODE, the record itself
//                  pack mode 1: a kind-0 cell holding the zlib stream (level index 3) of the
//                               record's own packed cell tree, whose root is the record
//
// The file of a keeper is its whole tree, packed (cell_tree.h), written through the "tmp" and
// "new" replacement (keeper.h). Reading checks the tree block before use; a compressed record is
// expanded only up to the cell limit and checked the same way before it is used.
//
// In pack mode 1 a record is expanded at the first BeginChild and kept in a cache; the outermost
// EndChild compresses it back into the tree when the keeper is Modified. Writes made straight
// through CurrentMaker do not set Modified: a caller who writes so sets it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/registry/keeper.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/root_object.h"

namespace kr {

class TCustomIndexKeeper : public TObject {
 public:
  ~TCustomIndexKeeper() override;

  // Set by every write; never cleared by the keeper.
  bool Modified = false;
  // 0 plain, 1 compressed child records.
  std::uint8_t PackMode() const { return FPackMode; }

  virtual TKeeperValue GetItemValue(int index) = 0;
  // The number of item values.
  virtual int GetCount() = 0;
  // The number of child records of an item.
  virtual int GetItemCount(int index) = 0;
  virtual int GetLastIndex() = 0;
  // Sets Modified.
  virtual void SetItemValue(int index, const TKeeperValue& value);
  virtual void SetPackMode(std::uint8_t mode);
  virtual std::uint32_t GetDataSize(int index) = 0;
  // 1 <= index <= GetCount.
  virtual bool IsValidIndex(int index);
  virtual void ReadData(int index, void* buffer, std::size_t length) = 0;
  // Sets Modified.
  virtual void WriteData(int index, const void* buffer, std::size_t length);
  virtual void BeginChild(int index, int record) = 0;
  virtual void EndChild() = 0;
  virtual void SaveToFile(std::string_view fileName) = 0;
  virtual void LoadFromFile(std::string_view fileName) = 0;

  bool IsAssigned() { return GetLastIndex() != 0; }

 protected:
  std::uint8_t FPackMode = 0;
};

class TContainerIndexKeeper;

// Positions a maker on a child record between BeginChild and EndChild.
class TCIK_ChildController : public TObject {
 public:
  explicit TCIK_ChildController(TContainerIndexKeeper* keeper) : FKeeper(keeper) {}
  ~TCIK_ChildController() override;

  virtual TObjMaker* CurrentMaker() = 0;
  virtual void BeginChild(int index, int record) = 0;
  virtual void EndChild() = 0;

  // BeginChild calls not yet ended.
  int Depth() const { return FDepth; }

 protected:
  TContainerIndexKeeper* FKeeper;
  int FDepth = 0;
};

// Pack mode 0: the keeper's maker steps into slot index + 1, then slot record (0 stays on the
// list node itself).
class TSimpleCIK_ChildController : public TCIK_ChildController {
 public:
  using TCIK_ChildController::TCIK_ChildController;
  ~TSimpleCIK_ChildController() override;

  TObjMaker* CurrentMaker() override;
  void BeginChild(int index, int record) override;
  void EndChild() override;
};

// Pack mode 1: the outermost BeginChild opens the record in a maker of its own (from the cache,
// else expanded from the tree, else new and empty); nested calls step inside that record.
class TZipCIK_ChildController : public TCIK_ChildController {
 public:
  using TCIK_ChildController::TCIK_ChildController;
  ~TZipCIK_ChildController() override;

  // The open record's maker while a record is open, else the keeper's maker.
  TObjMaker* CurrentMaker() override;
  void BeginChild(int index, int record) override;
  // As BeginChild for a record not in the cache, but expands only its head (see
  // TContainerIndexKeeper::BeginChildHead) into a maker that its outermost EndChild drops.
  void BeginChildHead(int index, int record, int items);
  void EndChild() override;
  // Drops the expanded copy of a record that is not open.
  void ForgetChild(int index, int record);

 private:
  TObjMaker* FOpenMaker = nullptr;  // owned by the cache, or FHeadMaker
  std::unique_ptr<TObjMaker> FHeadMaker;  // the open head of a record
  int FOpenRecord = 0;
  int FOpenIndex = 0;
  // Record makers by (item index, record number).
  std::map<std::pair<int, int>, std::unique_ptr<TObjMaker>> FCache;
};

// The compressed bytes of the records a writer wrote last: a writer that writes much the same
// records again (a whole declaration saved after a small change) compresses only the records that
// changed. A record's bytes are compared whole, so the output is what compressing gives.
class TCompressedRecordCache {
 public:
  // The compressed form of the packed record at that level: made, or taken from the last write
  // or from this one.
  const std::vector<std::uint8_t>& Compress(const void* packed, std::size_t size,
                                            std::uint8_t levelIndex);
  // Ends a write: what it did not use is forgotten, so the cache holds one write's records.
  void EndWrite();
  // Records compressed and taken from the cache since the cache was made.
  std::size_t Compressed() const { return FCompressed; }
  std::size_t Reused() const { return FReused; }

 private:
  struct TEntry {
    std::string Packed;
    std::uint8_t Level = 0;
    std::vector<std::uint8_t> Bytes;
  };
  using TEntries = std::unordered_multimap<std::size_t, TEntry>;
  static const TEntry* Find(const TEntries& entries, std::size_t hash, std::string_view packed,
                            std::uint8_t level);

  TEntries FLast;
  TEntries FCurrent;
  std::size_t FCompressed = 0;
  std::size_t FReused = 0;
};

class TContainerIndexKeeper : public TCustomIndexKeeper {
 public:
  struct TCreateNew {};
  static constexpr TCreateNew CreateNew{};

  // Create: takes the maker over; nil raises "Не передан Maker".
  explicit TContainerIndexKeeper(std::unique_ptr<TObjMaker> maker);
  // CreateNew: over a new empty tree.
  explicit TContainerIndexKeeper(TCreateNew);
  ~TContainerIndexKeeper() override;

  // BOOL gives a Boolean, INT and FLAGS an integer, FLOAT a double, STR a string; any other cell,
  // a missing one included, raises "CASE OUT OF RANGE: CellGetType(ACell)".
  TKeeperValue GetItemValue(int index) override;
  int GetCount() override;
  int GetItemCount(int index) override;
  // The slot count n of the container: 0 and 1 as they are, a larger n as n - 1.
  int GetLastIndex() override;
  // A small integer becomes a STR of its decimal text; the other integer types an INT (a value
  // outside 32 bits raises); single, double and date a FLOAT; a string a STR; a Boolean a BOOL;
  // any other type raises "CASE OUT OF RANGE: VarType(Value)". An index below 1 raises the list
  // index error.
  void SetItemValue(int index, const TKeeperValue& value) override;
  // Drops the child controller and its cache; refused while a child record is open.
  void SetPackMode(std::uint8_t mode) override;
  // The data size of the item's cell; 0 when it is missing.
  std::uint32_t GetDataSize(int index) override;
  bool IsValidIndex(int index) override;
  // Copies min(data size, length) bytes; nothing for a missing item, a nil buffer or length 0.
  void ReadData(int index, void* buffer, std::size_t length) override;
  // Stores a kind-0 cell holding the bytes.
  void WriteData(int index, const void* buffer, std::size_t length) override;
  // A pack mode other than 0 and 1 raises "CASE OUT OF RANGE: AMode" here.
  void BeginChild(int index, int record) override;
  // For a reader that needs only the start of a record: its item values and the child records of
  // items 1..items; the containers of later items look empty. In pack mode 1 a record not in the
  // cache is expanded only as far as those go (a packed tree holds them first) and is not cached:
  // the outermost EndChild drops it, changes made to it included. A record whose head cannot be
  // cut so is expanded whole, as by BeginChild. Pack mode 0 and a cached record: as BeginChild.
  void BeginChildHead(int index, int record, int items);
  void EndChild() override;
  // Pack mode 1: drops the expanded copy of the record from the cache, so that a reader walking
  // many records holds only the ones it still needs; the next BeginChild expands it again. A
  // change is kept when the keeper was Modified at its outermost EndChild (which wrote it back),
  // else lost. Nothing happens in pack mode 0 or for a record not in the cache; the open record
  // is refused.
  void ForgetChild(int index, int record);
  // The whole tree; an empty name means "noname.kro". Missing folders are made.
  void SaveToFile(std::string_view fileName) override;
  // Finishes an interrupted replacement, then loads an existing file into the maker (the cache of
  // open records is dropped); a missing file empties the maker's current node instead. Refused
  // while a child record is open.
  void LoadFromFile(std::string_view fileName) override;

  // Hands the maker's tree (not packed) to the caller; the cache of records is dropped.
  PCellTree DetachTree();

  TObjMaker* Maker() const { return FMaker.get(); }
  // Pack mode 1: the records written back are compressed through the cache (not owned; nil:
  // each is compressed anew).
  void SetRecordCache(TCompressedRecordCache* cache) { FRecordCache = cache; }
  TCompressedRecordCache* RecordCache() const { return FRecordCache; }
  // Made at the first use from PackMode.
  TCIK_ChildController& ChildController();
  TObjMaker* CurrentMaker();

 private:
  PCell ItemCell(int index);
  void StoreItem(int index, PCell cell);
  void CheckNoOpenChild() const;

  std::unique_ptr<TObjMaker> FMaker;
  std::unique_ptr<TCIK_ChildController> FChildController;
  TCompressedRecordCache* FRecordCache = nullptr;
};

std::unique_ptr<TContainerIndexKeeper> NewContainerIndexKeeper();
std::unique_ptr<TContainerIndexKeeper> ContainerIndexKeeperOn(std::unique_ptr<TObjMaker> maker);
// LoadFromFile with the name joined to the base folder.
void LoadContainerIndexKeeper(TCustomIndexKeeper& keeper, std::string_view fileName);

}  // namespace kr
