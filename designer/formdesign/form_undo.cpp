/*
 * Turns form snapshots into values of one structured storage and back. A snapshot list maps its
 * form address and an index to paths through the store, hands each snapshot a loader for its
 * record, and reads from the file only what is asked for. Added descriptions and records are
 * written at once, while position and count change in memory until the list writes them back, so
 * the store has to outlive its lists. A snapshot's digest outlives its freed record, so states can
 * be compared without reading the file again.
 */
#include "designer/formdesign/form_undo.h"

#include <algorithm>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/file.h"
#include "platform/stream.h"
#include "storage/structured/structured_storage.h"

namespace kr {

namespace {

constexpr const char* kCountValue = "count";
constexpr const char* kCurrentValue = "current";
constexpr const char* kDescrValue = "descr";
constexpr const char* kResValue = "res";

// The key already starts with a backslash: configuration "-" and type 5 give
// "\-\5\<digits>\count".
std::string ValuePath(const TFSFormAddr& address, std::string_view name) {
  return address.Key() + "\\" + std::string(name);
}

std::string IndexedPath(const TFSFormAddr& address, std::string_view name, int index) {
  return ValuePath(address, name) + "\\" + std::to_string(index);
}

// The description record: child 1 the text.
PCell MakeDescrRecord(const std::string& text) {
  TObjMaker maker(TObjMaker::CreateNew);
  maker.WriteString(1, text);
  return maker.DetachTree(true);
}

// The text of a description record; empty for nil. A cell that is no sound record raises.
std::string ReadDescrRecord(PConstCell cell) {
  if (!cell) return std::string();
  if (CellKind(cell) != kCellTree) {
    RaiseError("Повреждено дерево ячеек: ячейка не является деревом");
  }
  // The structure is checked before a maker is laid over the bytes, because the maker works
  // directly on the cell that came from the file.
  CheckCellTreeBlock(cell, CellSize(cell));
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCell>(cell), false);
  return maker.ReadString(1);
}

}  // namespace

// --- TFSFormAddr ---------------------------------------------------------------------------------

std::string TFSFormAddr::GuidDigits() const { return Bytes16ToHex(&FormGUID); }

std::string TFSFormAddr::Key() const {
  return "\\" + ConfName + "\\" + std::to_string(TypeID) + "\\" + GuidDigits();
}

// --- TFormSnapStoreCustom ------------------------------------------------------------------------

TFormSnapStoreCustom::~TFormSnapStoreCustom() = default;

// --- TFormSnapZQSSStore --------------------------------------------------------------------------

TFormSnapZQSSStore::TFormSnapZQSSStore(const std::string& fileName)
    : FStorage(CreateStructuredStorage()) {
  const std::uint32_t mode = plat::FileExists(fileName)
                                 ? plat::fmOpenReadWrite | plat::fmShareDenyWrite
                                 : plat::fmCreate;
  FStorage->Initialize(fileName, mode);
}

TFormSnapZQSSStore::~TFormSnapZQSSStore() = default;

// Absence is tested before opening, so a missing value comes back as nullptr and is not an error;
// ReadInteger turns that into 0 and ReadDescrRecord into an empty text.
PCell TFormSnapZQSSStore::ReadValue(const std::string& path) {
  if (!FStorage->FileExists(path)) return nullptr;
  std::unique_ptr<plat::TStream> stream = FStorage->OpenFile(path, plat::fmOpenRead);
  return ReadCellFromStream(*stream);
}

void TFormSnapZQSSStore::WriteValue(const std::string& path, PConstCell cell) {
  // A file made anew: a shorter value must not leave the tail of a longer one behind.
  if (FStorage->FileExists(path)) FStorage->Delete(path);
  std::unique_ptr<plat::TStream> stream = FStorage->OpenFile(path, plat::fmCreate);
  WriteCellToStream(cell, *stream);
}

std::int32_t TFormSnapZQSSStore::ReadInteger(const std::string& path) {
  TCellHolder cell(ReadValue(path));
  return cell ? CellToInteger(cell.get()) : 0;
}

std::int32_t TFormSnapZQSSStore::GetCount(const TFSFormAddr& address) {
  return ReadInteger(ValuePath(address, kCountValue));
}

void TFormSnapZQSSStore::SetCount(const TFSFormAddr& address, std::int32_t count) {
  // WriteValue only borrows the cell, so the holder frees it afterwards, also when the write
  // raises.
  TCellHolder cell(IntegerToCell(count));
  WriteValue(ValuePath(address, kCountValue), cell.get());
}

std::int32_t TFormSnapZQSSStore::GetCurrent(const TFSFormAddr& address) {
  return ReadInteger(ValuePath(address, kCurrentValue));
}

void TFormSnapZQSSStore::SetCurrent(const TFSFormAddr& address, std::int32_t current) {
  TCellHolder cell(IntegerToCell(current));
  WriteValue(ValuePath(address, kCurrentValue), cell.get());
}

PCell TFormSnapZQSSStore::ReadDescr(const TFSFormAddr& address, int index) {
  return ReadValue(IndexedPath(address, kDescrValue, index));
}

void TFormSnapZQSSStore::WriteDescr(const TFSFormAddr& address, int index, PConstCell cell) {
  WriteValue(IndexedPath(address, kDescrValue, index), cell);
}

PCell TFormSnapZQSSStore::ReadRes(const TFSFormAddr& address, int index) {
  return ReadValue(IndexedPath(address, kResValue, index));
}

void TFormSnapZQSSStore::WriteRes(const TFSFormAddr& address, int index, PConstCell cell) {
  WriteValue(IndexedPath(address, kResValue, index), cell);
}

// --- TFormUndoSnap -------------------------------------------------------------------------------

TFormUndoSnap::TFormUndoSnap(std::string descr, PCell record) : FDescr(std::move(descr)) {
  TakeRecord(record);
}

// Nothing is read here, so the digest stays unknown and SameDigest answers false until GetRecord
// has run the loader.
TFormUndoSnap::TFormUndoSnap(std::string descr, TLoader loader)
    : FDescr(std::move(descr)), FLoader(std::move(loader)) {}

TFormUndoSnap::~TFormUndoSnap() = default;

// The holder takes the cell before anything else is done with it. Each record taken recomputes the
// digest, so reading a freed record back replaces a digest given through SetDigest.
void TFormUndoSnap::TakeRecord(PCell record) {
  FRecord.reset(record);
  if (!record) return;
  MD5OfBuffer(record, CellSize(record), FDigest);
  FHasDigest = true;
}

// A loader that answers nil is asked again at the next call, as only a held record stops the
// reading.
PConstCell TFormUndoSnap::GetRecord() {
  if (!FRecord && FLoader) TakeRecord(FLoader());
  return FRecord.get();
}

// The digest is kept, so a snapshot freed after Add can still be compared with a new one.
void TFormUndoSnap::FreeRecord() { FRecord.reset(); }

bool TFormUndoSnap::SameDigest(const TFormUndoSnap& other) const {
  // The kr:: prefix is needed: inside the class the plain name would find this method and not the
  // free function.
  return FHasDigest && other.FHasDigest && kr::SameDigest(FDigest, other.FDigest);
}

// --- TFormSnapList -------------------------------------------------------------------------------

TFormSnapList::TFormSnapList(const TFSFormAddr& address, TFormSnapStoreCustom* store)
    : FAddress(address), FStore(store) {
  if (!FStore) RaiseError("Не указано хранилище снимков");
  // The file is the session's own; still, nonsense numbers read as an empty history rather than
  // as positions past the end.
  FCount = std::max(0, FStore->GetCount(address));
  // Needs FCount set first: a stored position of 7 with a count of 3 becomes 3, and -1 becomes 0.
  FPosition = std::clamp(FStore->GetCurrent(address), 0, FCount);
}

TFormSnapList::~TFormSnapList() {
  try {
    WriteBack();
  } catch (...) {
    // The file lives for one session only; a history that cannot be written loses nothing more.
  }
}

void TFormSnapList::WriteBack() {
  FStore->SetCurrent(FAddress, FPosition);
  FStore->SetCount(FAddress, FCount);
}

// Only moves the mark and loads no entry, so Current may answer nil afterwards until Get has been
// called for that index.
void TFormSnapList::SetPosition(int position) { FPosition = std::clamp(position, 0, FCount); }

// The size is tested as well as the entry, since FEntries may be shorter than the count: a history
// of 5 opened from the file starts with no entries at all.
bool TFormSnapList::IsLoaded(int index) const {
  return index >= 0 && index < static_cast<int>(FEntries.size()) &&
         FEntries[static_cast<std::size_t>(index)] != nullptr;
}

TFormUndoSnap* TFormSnapList::Current() const {
  if (FPosition <= 0 || !IsLoaded(FPosition - 1)) return nullptr;
  return FEntries[static_cast<std::size_t>(FPosition - 1)].get();
}

TFormUndoSnap::TLoader TFormSnapList::LoaderFor(int index) {
  // The store outlives the list's snapshots (the list frees them before it goes).
  TFormSnapStoreCustom* store = FStore;
  // The address is copied so that the loader captures no pointer to the list, only the store.
  TFSFormAddr address = FAddress;
  return [store, address, index]() { return store->ReadRes(address, index); };
}

// The snapshot is built completely before FEntries changes, so a damaged description raises and
// leaves the entry unloaded. The list keeps ownership; the pointer holds until Add replaces or
// cuts that entry.
TFormUndoSnap* TFormSnapList::Get(int index) {
  if (index < 0 || index >= FCount) return nullptr;
  if (IsLoaded(index)) return FEntries[static_cast<std::size_t>(index)].get();
  TCellHolder descr(FStore->ReadDescr(FAddress, index));
  auto snap = std::make_unique<TFormUndoSnap>(ReadDescrRecord(descr.get()), LoaderFor(index));
  // Asking an empty list for index 4 makes five slots, of which 0 to 3 stay unloaded.
  if (static_cast<int>(FEntries.size()) <= index) {
    FEntries.resize(static_cast<std::size_t>(index) + 1);
  }
  FEntries[static_cast<std::size_t>(index)] = std::move(snap);
  return FEntries[static_cast<std::size_t>(index)].get();
}

// With 5 snapshots and position 2, the new one goes to index 2, position and count both become 3,
// and the loaded entries at 3 and 4 are freed.
void TFormSnapList::Add(std::unique_ptr<TFormUndoSnap> snap) {
  if (!snap) return;
  const int index = FPosition;
  // Written first: a failed write leaves the history as it was.
  {
    TCellHolder descr(MakeDescrRecord(snap->Descr()));
    FStore->WriteDescr(FAddress, index, descr.get());
  }
  // The order matters: a snapshot made from a record has no loader yet, so the record must be
  // written before it is freed, and the loader is set once the store holds the new value.
  FStore->WriteRes(FAddress, index, snap->GetRecord());
  snap->FreeRecord();
  snap->SetLoader(LoaderFor(index));
  if (static_cast<int>(FEntries.size()) <= index) {
    FEntries.resize(static_cast<std::size_t>(index) + 1);
  }
  FEntries[static_cast<std::size_t>(index)] = std::move(snap);
  FPosition = index + 1;
  FCount = FPosition;
  // This can only shorten the vector, which already reaches index + 1.
  FEntries.resize(static_cast<std::size_t>(FCount));
}

// --- TFormSnaps ----------------------------------------------------------------------------------

TFormSnaps::TFormSnaps(const std::string& fileName)
    : FFileName(fileName), FStore(std::make_unique<TFormSnapZQSSStore>(fileName)) {}

TFormSnaps::~TFormSnaps() {
  // The histories go before the store they write to.
  FIndex.clear();
  FStore.reset();
}

// Uses find at each level, so that a mere question leaves no empty branches in the index.
TFormSnapList* TFormSnaps::FindList(const TFSFormAddr& address) const {
  const auto conf = FIndex.find(address.ConfName);
  if (conf == FIndex.end()) return nullptr;
  const auto type = conf->second.find(address.TypeID);
  if (type == conf->second.end()) return nullptr;
  const auto list = type->second.find(address.GuidDigits());
  return list == type->second.end() ? nullptr : list->second.get();
}

TFormSnapList* TFormSnaps::ListFor(const TFSFormAddr& address) {
  if (TFormSnapList* found = FindList(address)) return found;
  auto list = std::make_unique<TFormSnapList>(address, FStore.get());
  TFormSnapList* made = list.get();
  // The list is made before the maps are touched, so a failing constructor adds nothing; the
  // subscripts then create the missing levels.
  FIndex[address.ConfName][address.TypeID][address.GuidDigits()] = std::move(list);
  return made;
}

}  // namespace kr
