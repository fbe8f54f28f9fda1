/*
 * Stores numbered item values and their child records in one cell tree by walking a TObjMaker
 * through its slots. Item reads and writes go through CurrentMaker, so between BeginChild and
 * EndChild they act on the open record instead of the outer container. A child controller, made at
 * the first use for the current pack mode, either moves the keeper's own maker or opens an
 * expanded copy of the record in a maker of its own. Such a copy reaches the keeper's tree only at
 * its outermost EndChild, and only when Modified is set by then.
 */
#include "foundation/registry/container_index_keeper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "foundation/cells/compressed_cell.h"
#include "foundation/base/errors.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/list.h"
#include "platform/paths.h"

namespace kr {

namespace {

// The compression level index of stored records.
constexpr std::uint8_t kRecordLevel = 3;

// Leaves one saved level of a maker at the end of a scope.
class TLeave {
 public:
  // Build it right after a successful EnterChild: its destructor undoes exactly one saved level,
  // so the maker returns to its place on a normal exit and on an exception.
  explicit TLeave(TObjMaker& maker) : Maker_(maker) {}
  ~TLeave() {
    try {
      Maker_.LeaveChild();
    } catch (...) {
      // The level was saved by the matching enter; leaving it cannot fail.
    }
  }
  TLeave(const TLeave&) = delete;
  TLeave& operator=(const TLeave&) = delete;

 private:
  TObjMaker& Maker_;
};

// Index 0 must be stopped here: its container would be slot 0 + 1 = 1, which is the node of item
// values.
void CheckIndex(int index) {
  if (index < 1) plat::TList::Error(plat::TList::SListIndexError, index);
}

// Record 0 means the node that lists the records. It is accepted only where the maker can simply
// stay on that node.
void CheckRecord(int record, bool allowNode) {
  if (record < (allowNode ? 0 : 1)) plat::TList::Error(plat::TList::SListIndexError, record);
}

// Steps the maker into slot index + 1, then slot record, saving one level.
void EnterRecord(TObjMaker& maker, int index, int record) {
  maker.EnterChild(index + 1);
  try {
    maker.PushStep(record);
  } catch (...) {
    // The caller has counted no open level yet, so a failed step is undone here. Otherwise the
    // maker would stay inside the item with no EndChild to bring it back.
    maker.LeaveChild();
    throw;
  }
}

// The tree of a stored compressed record: its data is expanded up to the cell limit and must
// form one well-formed tree before anything reads it.
PCellTree UnpackRecord(PConstCell cell, int index, int record) {
  if (CellKind(cell) != kCellNone) {
    RaiseErrorFmt("Повреждена запись %d элемента %d: нет сжатых данных", {record, index});
  }
  std::size_t size = 0;
  // The holder frees the block if the check raises; after release the tree belongs to the caller,
  // which gives it to an owning maker.
  TCellHolder block(static_cast<PCell>(ZDecompressToBlock(CellData(cell), CellDataSize(cell), size, kMaxCellSize)));
  CheckCellTreeBlock(block.get(), size);
  return block.release();
}

// The head of a stored compressed record (BeginChildHead): the start of its packed tree up to
// the first cell after the subtrees of the root's slots 1..slots, with the root's later slots
// emptied, checked as a tree of its own. Nil when the record's tree cannot be cut so (not packed
// in order, damaged): the caller expands it whole, which reports any damage.
PCellTree UnpackRecordHead(PConstCell cell, int slots) {
  if (CellKind(cell) != kCellNone) return nullptr;
  std::size_t headEnd = 0;
  // Asked with the bytes out so far: first the block header and root reference, then the root
  // NODE, then everything up to the first cell of a later slot (or the whole tree).
  const auto wanted = [&](const std::uint8_t* data, std::size_t size) -> std::size_t {
    constexpr std::size_t kFirstStep = 512;
    // Eight bytes are the least that can be judged: the total size lies in bytes 0..2 and the
    // offset of the root in bytes 4..7.
    if (size < 8) return kFirstStep;
    const std::size_t total = LoadLE24(data);
    const std::size_t root = LoadLE32(data + 4);
    // Returning 0 leaves headEnd at 0, which makes the function give up with nil below instead of
    // raising.
    if (root < 8 || root + 4 > total) return 0;
    if (size < root + 4) return root + 4;
    const std::size_t nodeSize = LoadLE24(data + root);
    if (nodeSize < 4 || root + nodeSize > total) return 0;
    if (size < root + nodeSize) return root + nodeSize;
    std::size_t end = total;
    // Slot s has its reference at root + 4 * s, and the cut is the lowest offset that a later slot
    // refers to. With slots = 3 and nodeSize = 24 the loop sees slots 4 and 5; if they refer to
    // 900 and 700, the head ends at 700.
    for (std::size_t slot = static_cast<std::size_t>(slots) + 1; 4 * slot + 4 <= nodeSize; ++slot) {
      const std::size_t ref = LoadLE32(data + root + 4 * slot);
      if (ref != 0 && ref < end) end = ref;
    }
    // Reached only once the whole root node is out, so a headEnd other than 0 also says that the
    // root's references could be read.
    headEnd = end;
    return end;
  };
  std::size_t size = 0;
  TCellHolder block(static_cast<PCell>(ZDecompressPrefixToBlock(CellData(cell), CellDataSize(cell), size, wanted, kMaxCellSize)));
  auto* data = reinterpret_cast<std::uint8_t*>(block.get());
  if (headEnd == 0) wanted(data, size);  // the stream ended before the head was asked for whole
  // A stream that yields fewer bytes than the head needs counts as not cuttable.
  if (headEnd == 0 || size < headEnd) return nullptr;
  const std::size_t root = LoadLE32(data + 4);
  const std::size_t nodeSize = LoadLE24(data + root);
  // The root node itself must lie before the cut. It does not when the subtree of a later slot is
  // stored ahead of the root.
  if (root + nodeSize > headEnd) return nullptr;
  // The targets of these references lie at or beyond the cut, so the references must be emptied
  // before the check walks the tree.
  for (std::size_t slot = static_cast<std::size_t>(slots) + 1; 4 * slot + 4 <= nodeSize; ++slot)
    StoreLE32(data + root + 4 * slot, 0);
  // The block now declares the length of the head as its own size, to agree with the size given to
  // the check.
  StoreLE24(data, static_cast<std::uint32_t>(headEnd));
  try {
    CheckCellTreeBlock(block.get(), headEnd);
  } catch (const plat::Exception&) {
    return nullptr;
  }
  return block.release();
}

// The folder part of a file name; empty when it has none.
std::string FolderPart(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of("/\\");
  // "data/a.kro" gives "data"; "/a.kro" gives an empty string, so no folder is made for it.
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash);
}

}  // namespace

// --- TCustomIndexKeeper --------------------------------------------------------------------

TCustomIndexKeeper::~TCustomIndexKeeper() = default;

// The base only sets the flag. An override stores the value first and calls this last, so a store
// that raises leaves Modified as it was.
void TCustomIndexKeeper::SetItemValue(int, const TKeeperValue&) { Modified = true; }

void TCustomIndexKeeper::SetPackMode(std::uint8_t mode) { FPackMode = mode; }

bool TCustomIndexKeeper::IsValidIndex(int index) { return index >= 1 && index <= GetCount(); }

void TCustomIndexKeeper::WriteData(int, const void*, std::size_t) { Modified = true; }

// --- Child controllers ---------------------------------------------------------------------

TCIK_ChildController::~TCIK_ChildController() = default;
TSimpleCIK_ChildController::~TSimpleCIK_ChildController() = default;
TZipCIK_ChildController::~TZipCIK_ChildController() = default;

// There is one maker for everything in this mode: the open record is just the position of the
// keeper's maker, and writes go straight into its tree.
TObjMaker* TSimpleCIK_ChildController::CurrentMaker() { return FKeeper->Maker(); }

void TSimpleCIK_ChildController::BeginChild(int index, int record) {
  CheckIndex(index);
  CheckRecord(record, true);
  EnterRecord(*FKeeper->Maker(), index, record);
  // Counted only after the step succeeded, so a BeginChild that raised needs no EndChild.
  ++FDepth;
}

void TSimpleCIK_ChildController::EndChild() {
  if (FDepth == 0) RaiseAlgorithmErrorProc("EndChild без BeginChild");
  FKeeper->Maker()->LeaveChild();
  --FDepth;
}

TObjMaker* TZipCIK_ChildController::CurrentMaker() {
  return FDepth > 0 ? FOpenMaker : FKeeper->Maker();
}

void TZipCIK_ChildController::BeginChild(int index, int record) {
  CheckIndex(index);
  if (FDepth > 0) {
    // Inside an expanded record the deeper records are plain nodes, so they are stepped into as in
    // pack mode 0 and are compressed only as part of the outermost record.
    CheckRecord(record, true);
    EnterRecord(*FOpenMaker, index, record);
    ++FDepth;
    return;
  }
  // Record 0 is refused at the outermost level, because the list node is not a compressed record
  // that could be opened in its own maker.
  CheckRecord(record, false);
  const std::pair<int, int> key{index, record};
  auto found = FCache.find(key);
  if (found == FCache.end()) {
    TObjMaker& maker = *FKeeper->Maker();
    PCellTree tree = nullptr;
    {
      maker.EnterChild(index + 1);
      TLeave leave(maker);
      if (PConstCell cell = maker.CellAt(record)) tree = UnpackRecord(cell, index, record);
    }
    // A missing record opens as a new empty maker; it comes into being in the tree only if
    // EndChild writes it back.
    auto opened = tree ? std::make_unique<TObjMaker>(TObjMaker::CreateOn, tree, true)
                       : std::make_unique<TObjMaker>(TObjMaker::CreateNew);
    // The entry is added after the expansion, so a damaged record raises without leaving anything
    // in the cache or an open depth.
    found = FCache.emplace(key, std::move(opened)).first;
  }
  FOpenMaker = found->second.get();
  FOpenIndex = index;
  FOpenRecord = record;
  FDepth = 1;
}

void TZipCIK_ChildController::BeginChildHead(int index, int record, int items) {
  CheckIndex(index);
  // A cached copy may hold changes that are not in the tree yet, so it takes precedence over a
  // fresh head.
  if (FDepth > 0 || items < 0 || FCache.count({index, record}) != 0) {
    BeginChild(index, record);
    return;
  }
  CheckRecord(record, false);
  PCellTree tree = nullptr;
  {
    TObjMaker& maker = *FKeeper->Maker();
    maker.EnterChild(index + 1);
    TLeave leave(maker);
    // A record is itself a container with its item values in slot 1 and item i in slot i + 1. For
    // items = 2 the slots 1..3 are therefore kept.
    if (PConstCell cell = maker.CellAt(record)) tree = UnpackRecordHead(cell, items + 1);
  }
  // Nil stands both for a missing record and for a head that could not be cut; BeginChild deals
  // with either.
  if (!tree) {
    BeginChild(index, record);
    return;
  }
  // The head stays out of FCache: a later BeginChild would take it for the whole record, and
  // writing it back would lose the later items.
  FHeadMaker = std::make_unique<TObjMaker>(TObjMaker::CreateOn, tree, true);
  FOpenMaker = FHeadMaker.get();
  FOpenIndex = index;
  FOpenRecord = record;
  FDepth = 1;
}

void TZipCIK_ChildController::ForgetChild(int index, int record) {
  // The open index and record keep their last values after EndChild, so they mean something only
  // while FDepth is above 0.
  if (FDepth > 0 && FOpenIndex == index && FOpenRecord == record)
    RaiseAlgorithmErrorProc("дочерняя запись индекса не закрыта (EndChild)");
  FCache.erase({index, record});
}

void TZipCIK_ChildController::EndChild() {
  if (FDepth == 0) RaiseAlgorithmErrorProc("EndChild без BeginChild");
  --FDepth;
  if (FDepth > 0) {
    FOpenMaker->LeaveChild();
    return;
  }
  TObjMaker& record = *FOpenMaker;
  // Cleared before the work below, so that CurrentMaker and the depth already agree on a closed
  // record if compressing raises.
  FOpenMaker = nullptr;
  if (&record == FHeadMaker.get()) {
    FHeadMaker.reset();
    return;
  }
  // Modified belongs to the whole keeper, not to this record: once it is set, each cached record
  // is compressed again when it closes, even if it was only read.
  if (!FKeeper->Modified || !record.Tree()) return;
  // The tree is compressed as one run of CellSize bytes, so it must be packed first, and its
  // pointer is taken only after Pack.
  if (!CellTreeIsPacked(record.Tree())) record.Pack();
  PConstCellTree tree = record.Tree();
  std::vector<std::uint8_t> fresh;
  const std::vector<std::uint8_t>* packed = nullptr;
  if (TCompressedRecordCache* cache = FKeeper->RecordCache()) {
    packed = &cache->Compress(tree, CellSize(tree), kRecordLevel);
  } else {
    // The buffer is declared outside the branch because packed points into it until the cell is
    // made.
    fresh = ZCompressBuffer(tree, CellSize(tree), kRecordLevel);
    packed = &fresh;
  }
  TCellHolder cell(MakeCell(kCellNone, packed->data(), packed->size()));
  TObjMaker& maker = *FKeeper->Maker();
  // The slot is counted from the current node of the keeper's maker, which must stand where it
  // stood at the outermost BeginChild.
  maker.EnterChild(FOpenIndex + 1);
  TLeave leave(maker);
  maker.SetCellAt(FOpenRecord, cell.release());
}

// --- TCompressedRecordCache ----------------------------------------------------------------

const TCompressedRecordCache::TEntry* TCompressedRecordCache::Find(const TEntries& entries,
                                                                 std::size_t hash,
                                                                 std::string_view packed,
                                                                 std::uint8_t level) {
  // The hash only narrows the search. Level and full bytes are compared as well, so two records
  // with equal hashes cannot be mixed up.
  const auto [first, last] = entries.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (it->second.Level == level && it->second.Packed == packed) return &it->second;
  }
  return nullptr;
}

// The returned reference survives later calls within the same write, since a rehash of an
// unordered_multimap does not move its elements.
const std::vector<std::uint8_t>& TCompressedRecordCache::Compress(const void* packed,
                                                                  std::size_t size,
                                                                  std::uint8_t levelIndex) {
  const std::string_view bytes(static_cast<const char*>(packed), size);
  const std::size_t hash = std::hash<std::string_view>{}(bytes);
  if (const TEntry* entry = Find(FCurrent, hash, bytes, levelIndex)) {
    ++FReused;
    return entry->Bytes;
  }
  TEntry entry;
  // A hit from the last write is copied into the current one so that it outlives EndWrite. Writing
  // A, B and then A, C compresses three records, reuses A once, and leaves A and C for the next
  // write.
  if (const TEntry* last = Find(FLast, hash, bytes, levelIndex)) {
    entry.Bytes = last->Bytes;
    ++FReused;
  } else {
    entry.Bytes = ZCompressBuffer(packed, size, levelIndex);
    ++FCompressed;
  }
  entry.Packed.assign(bytes);
  entry.Level = levelIndex;
  return FCurrent.emplace(hash, std::move(entry))->second.Bytes;
}

void TCompressedRecordCache::EndWrite() {
  FLast = std::move(FCurrent);
  // A moved-from map has no guaranteed content, so it is emptied explicitly.
  FCurrent.clear();
}

// --- TContainerIndexKeeper -----------------------------------------------------------------

TContainerIndexKeeper::TContainerIndexKeeper(std::unique_ptr<TObjMaker> maker) : FMaker(std::move(maker)) {
  if (!FMaker) RaiseError("Не передан Maker");
}

TContainerIndexKeeper::TContainerIndexKeeper(TCreateNew)
    : TContainerIndexKeeper(std::make_unique<TObjMaker>(TObjMaker::CreateNew)) {}

TContainerIndexKeeper::~TContainerIndexKeeper() {
  FChildController.reset();  // its record makers go before the keeper's maker
}

TCIK_ChildController& TContainerIndexKeeper::ChildController() {
  if (!FChildController) {
    switch (FPackMode) {
      case 0: FChildController = std::make_unique<TSimpleCIK_ChildController>(this); break;
      case 1: FChildController = std::make_unique<TZipCIK_ChildController>(this); break;
      // SetPackMode takes any number; an unknown mode shows only here, when a controller is first
      // needed.
      default: RaiseCaseOutOfRangeProc("AMode");
    }
  }
  return *FChildController;
}

TObjMaker* TContainerIndexKeeper::CurrentMaker() {
  return FChildController ? FChildController->CurrentMaker() : FMaker.get();
}

// Guards the operations that destroy the controller, since an open record's maker would vanish
// with it along with changes not written back.
void TContainerIndexKeeper::CheckNoOpenChild() const {
  if (FChildController && FChildController->Depth() > 0) {
    RaiseAlgorithmErrorProc("дочерняя запись индекса не закрыта (EndChild)");
  }
}

// The returned cell still belongs to the tree; callers only read it and must not free it.
PCell TContainerIndexKeeper::ItemCell(int index) {
  if (index < 1) return nullptr;
  TObjMaker& maker = *CurrentMaker();
  maker.EnterChild(1);
  TLeave leave(maker);
  return maker.CellAt(index);
}

void TContainerIndexKeeper::StoreItem(int index, PCell cell) {
  // The holder takes the cell before the index is checked, so a refused index does not leak it.
  TCellHolder holder(cell);
  CheckIndex(index);
  TObjMaker& maker = *CurrentMaker();
  maker.EnterChild(1);
  TLeave leave(maker);
  maker.SetCellAt(index, holder.release());
}

TKeeperValue TContainerIndexKeeper::GetItemValue(int index) {
  PConstCell cell = ItemCell(index);
  if (cell) {
    switch (CellKind(cell)) {
      case kCellBool: return TKeeperValue(CellToBoolean(cell, false));
      case kCellInt: return TKeeperValue(CellToInteger(cell));
      case kCellFloat: return TKeeperValue(static_cast<double>(CellToFloat(cell, 0)));
      case kCellStr: return TKeeperValue(CellToString(cell));
      case kCellFlags: return TKeeperValue(static_cast<std::int32_t>(CellToFlags(cell)));
      default: break;
    }
  }
  RaiseCaseOutOfRangeProc("CellGetType(ACell)");
}

void TContainerIndexKeeper::SetItemValue(int index, const TKeeperValue& value) {
  PCell cell = nullptr;
  switch (value.VarType()) {
    // The text form is not turned back on reading: a small integer 5 is returned by GetItemValue
    // as the string "5".
    case varSmallint: cell = StringToCell(std::to_string(value.AsInteger())); break;
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: {
      const std::int64_t n = value.AsInteger();
      // Checked before the cast, which would otherwise change the value: a varLongWord of
      // 4294967295 raises instead of becoming -1.
      if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) {
        RaiseErrorFmt("Значение %d не помещается в целое число", {n});
      }
      cell = IntegerToCell(static_cast<std::int32_t>(n));
      break;
    }
    case varSingle:
    case varDouble:
    case varDate: cell = FloatToCell(0xFF, value.AsFloat()); break;
    case varOleStr: cell = StringToCell(value.AsString()); break;
    case varBoolean: cell = BooleanToCell(value.AsBoolean() ? -1 : 0); break;
    default: RaiseCaseOutOfRangeProc("VarType(Value)");
  }
  StoreItem(index, cell);
  TCustomIndexKeeper::SetItemValue(index, value);
}

int TContainerIndexKeeper::GetCount() { return CurrentMaker()->ChildCount(1); }

int TContainerIndexKeeper::GetItemCount(int index) {
  // Index 0 would count slot 1, the item values, as if they were child records.
  return index < 1 ? 0 : CurrentMaker()->ChildCount(index + 1);
}

int TContainerIndexKeeper::GetLastIndex() {
  const int n = CurrentMaker()->ChildCount(0);
  // Slot 1 holds the values, so 4 slots mean containers up to item 3. A lone index node still
  // gives 1, which keeps IsAssigned true.
  return n <= 1 ? n : n - 1;
}

void TContainerIndexKeeper::SetPackMode(std::uint8_t mode) {
  CheckNoOpenChild();
  FChildController.reset();
  TCustomIndexKeeper::SetPackMode(mode);
}

std::uint32_t TContainerIndexKeeper::GetDataSize(int index) { return CellDataSize(ItemCell(index)); }

bool TContainerIndexKeeper::IsValidIndex(int index) {
  // An index within the count may still point at an empty slot, hence the second test.
  return TCustomIndexKeeper::IsValidIndex(index) && ItemCell(index) != nullptr;
}

void TContainerIndexKeeper::ReadData(int index, void* buffer, std::size_t length) {
  if (length == 0 || !buffer) return;
  PConstCell cell = ItemCell(index);
  const std::size_t count = std::min<std::size_t>(CellDataSize(cell), length);
  // A count of 0 also covers a missing item, so memcpy is not reached without data; bytes of the
  // buffer beyond the count stay untouched.
  if (count) std::memcpy(buffer, CellData(cell), count);
}

void TContainerIndexKeeper::WriteData(int index, const void* buffer, std::size_t length) {
  StoreItem(index, MakeCell(kCellNone, buffer, length));
  TCustomIndexKeeper::WriteData(index, buffer, length);
}

void TContainerIndexKeeper::BeginChild(int index, int record) { ChildController().BeginChild(index, record); }

void TContainerIndexKeeper::BeginChildHead(int index, int record, int items) {
  if (auto* zip = dynamic_cast<TZipCIK_ChildController*>(&ChildController()))
    zip->BeginChildHead(index, record, items);
  else
    ChildController().BeginChild(index, record);
}

void TContainerIndexKeeper::EndChild() {
  // Tested on the field, because ChildController() would create a controller only to find nothing
  // open.
  if (!FChildController) RaiseAlgorithmErrorProc("EndChild без BeginChild");
  FChildController->EndChild();
}

void TContainerIndexKeeper::ForgetChild(int index, int record) {
  if (auto* zip = dynamic_cast<TZipCIK_ChildController*>(FChildController.get())) zip->ForgetChild(index, record);
}

// Writes the keeper's own tree, whatever record is open. In pack mode 1, end open records first,
// or their changes are not in the file.
void TContainerIndexKeeper::SaveToFile(std::string_view fileName) {
  const std::string name = fileName.empty() ? std::string("noname.kro") : std::string(fileName);
  if (!FMaker->Tree()) RaiseError("Объект не передан");
  TCellHolder packed(PackCellTree(FMaker->Tree()));
  const std::string folder = FolderPart(name);
  if (!folder.empty()) plat::ForceDirectories(folder);  // a failure shows when the file is made
  WriteFileReplacing(name, [&](plat::TStream& stream) { WriteCellToStream(packed.get(), stream); });
}

void TContainerIndexKeeper::LoadFromFile(std::string_view fileName) {
  CheckNoOpenChild();
  FChildController.reset();  // cached records belong to the tree being replaced
  // Must come before the existence test, as an interrupted save can leave the data under a
  // replacement name.
  FinishFileReplacement(fileName);
  if (plat::FileExists(fileName)) {
    FMaker->LoadFromFile(fileName);
    return;
  }
  // DeleteChild needs a tree to work on, so a maker without one first gets an empty node that it
  // owns.
  if (!FMaker->Tree()) {
    FMaker->NewTree(kCellTree, true, 0);
    FMaker->SetOwnsTree(true);
  }
  FMaker->DeleteChild(0, false);
}

PCellTree TContainerIndexKeeper::DetachTree() {
  CheckNoOpenChild();
  FChildController.reset();
  return FMaker->DetachTree(false);
}

// --- Helpers -------------------------------------------------------------------------------

std::unique_ptr<TContainerIndexKeeper> NewContainerIndexKeeper() {
  return std::make_unique<TContainerIndexKeeper>(TContainerIndexKeeper::CreateNew);
}

std::unique_ptr<TContainerIndexKeeper> ContainerIndexKeeperOn(std::unique_ptr<TObjMaker> maker) {
  return std::make_unique<TContainerIndexKeeper>(std::move(maker));
}

void LoadContainerIndexKeeper(TCustomIndexKeeper& keeper, std::string_view fileName) {
  // The base folder and the name with exactly one separator between them.
  std::string path = plat::BaseDirectory();
  if (!fileName.empty()) {
    // One separator is dropped from each side: base "C:\app\" and name "\x.kro" give
    // "C:\app/x.kro". An empty name passes the base folder itself on.
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    if (fileName.front() == '/' || fileName.front() == '\\') fileName.remove_prefix(1);
    path += '/';
    path += fileName;
  }
  keeper.LoadFromFile(path);
}

}  // namespace kr
