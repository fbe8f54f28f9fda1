/*
 * Stores long lists as trees of small pages, each page a cell tree holding an id, a leaf flag,
 * running entry counts and up to two cells per entry. The first part builds, edits, splits and
 * checks single pages. The manager keeps page copies for snapshots and, for each state, pages that
 * cursors have put down, so that they can be taken up again. A path step moves from page to page
 * through the manager, and a page access does the opening, checking and caching. Changes start
 * with BeginModify, which saves the page for snapshots before it becomes writable. Two
 * process-wide counters tell when cached trees and decoded views have gone stale.
 */
#include "data/values/list_help.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "data/session/data_session.h"
#include "data/actions/transact_actions.h"
#include "foundation/base/byte_coding.h"
#include "platform/format.h"

namespace kr {

EKRList::~EKRList() = default;

// The log object is made on the first call, so code that runs during static initialisation gets a
// finished one too.
const TSysLog& DataListsLog() {
  static const TSysLog log("DataLists");
  return log;
}

const TSysLog& DataListDumpLog() {
  static const TSysLog log("TDataList");
  return log;
}

namespace {

// A route of one or two steps on the stack: the page operations address only the root, entries
// and entry parts, so no route block is allocated per access.
class TShortRoute {
 public:
  // The first word carries the number of steps in its upper half, and the steps follow it. A route
  // to entry node 5 is {0x10003, 5, 0, 0}.
  TShortRoute() : FWords{3u, 0, 0, 0} {}
  explicit TShortRoute(std::uint32_t a) : FWords{3u | (1u << 16), a, 0, 0} {}
  TShortRoute(std::uint32_t a, std::uint32_t b) : FWords{3u | (2u << 16), a, b, 0} {}
  // Points past the count word into this object, so the route lives no longer than the object
  // does. A temporary in a call's argument list lasts until the whole call expression ends, which
  // is enough here.
  operator TConstRoute() const { return FWords + 1; }

 private:
  std::uint32_t FWords[4];
};

// Gives 0 whenever the header cell can't be read whole, so the word readers need just this one
// test. The 24-bit size at offset 8 includes the cell's own 4 bytes: a size of 44 needs a page of
// at least 52 bytes and yields 40.
std::uint32_t UserDataSize(PConstCellTree page) {
  if (!page || CellSize(page) < 12) return 0;
  const std::uint32_t size = LoadLE24(reinterpret_cast<const std::uint8_t*>(page) + 8);
  return size > 4 && 8 + size <= CellSize(page) ? size - 4 : 0;
}

// The user data follows the tree's 8-byte header and the user-data cell's own 4-byte header
// (cell_tree.h); callers check its size first.
const std::uint8_t* Header(PConstCellTree page) {
  return reinterpret_cast<const std::uint8_t*>(page) + 12;
}

std::string NumText(std::int64_t value) { return std::to_string(value); }

}  // namespace

// --- Page format ---------------------------------------------------------------------------------

PCellTree NewListPage(TObjId id, bool leaf) {
  // The leaf flag is stored as all ones or 0, the two values CheckListPage accepts. The root node
  // must exist even with no entries, because entry routes and the entry count start from it.
  PCellTree page = NewCellTree(kListPageHeaderSize);
  SetPageWord(page, kListPageIdWord, id);
  SetPageWord(page, kListPageLeafWord, leaf ? 0xFFFFFFFFu : 0u);
  NewNodeAtPath(page, nullptr, 0);
  return page;
}

int EntryCount(PConstCellTree page) { return page ? CellTreeChildCount(page, nullptr) : 0; }

// Reading a word the header is too short for gives 0, while SetPageWord raises for it. Word 3
// needs 16 bytes of user data.
std::uint32_t PageWord(PConstCellTree page, std::uint32_t word) {
  if (UserDataSize(page) < (word + 1) * 4) return 0;
  return LoadLE32(Header(page) + 4 * word);
}

void SetPageWord(PCellTree page, std::uint32_t word, std::uint32_t value) {
  if (UserDataSize(page) < (word + 1) * 4) RaiseError("Неверный заголовок страницы списка");
  StoreLE32(const_cast<std::uint8_t*>(Header(page)) + 4 * word, value);
}

// Slots are running totals, not counts of single entries: a leaf of three entries holds 1, 2, 3,
// and an inner page whose entries count 5 and 7 holds 5, 12. An index out of range reads as 0,
// which PageTotal relies on.
std::uint32_t PageCountSlot(PConstCellTree page, int i) {
  if (i < 0 || i >= kListPageCountSlots) return 0;
  return PageWord(page, kListPageFirstCountWord + static_cast<std::uint32_t>(i));
}

void SetPageCountSlot(PCellTree page, int i, std::uint32_t value) {
  if (i < 0 || i >= kListPageCountSlots) RaiseError("Переполнение страницы списка");
  SetPageWord(page, kListPageFirstCountWord + static_cast<std::uint32_t>(i), value);
}

// The last running total covers the whole page. An empty page asks for slot -1 and so gets 0.
std::uint32_t PageTotal(PConstCellTree page) { return PageCountSlot(page, EntryCount(page) - 1); }

// Clears the slots from n up, so totals of entries cut off don't linger in the header. Totals
// below n are left as they are, and the totals of entries added by growing read 0 until they are
// set.
void ResizePage(PCellTree page, int n) {
  CheckCellTreeWritable(page);
  if (n < 0 || n > kListPageCountSlots) RaiseError("Переполнение страницы списка");
  ResizeNodeAtPath(page, nullptr, n);
  for (int i = n; i < kListPageCountSlots; ++i) SetPageCountSlot(page, i, 0);
}

// Fills just the fields named in parts. Key and Data are the page's own cells with const cast
// away, so they must not be freed through the entry, and a caller that stores them in another page
// asks for copies, as SplitPage does.
void ReadEntry(PConstCellTree page, int i, std::uint8_t parts, TListEntry& entry) {
  if (parts & lpKey) entry.Key = const_cast<PCell>(EntryKey(page, i));
  if (parts & lpData) entry.Data = const_cast<PCell>(EntryData(page, i));
  if (parts & lpCount) entry.Count = PageCountSlot(page, i);
}

// Route steps count from 1 while entries count from 0, so entry 0 is step 1. Within an entry, step
// 1 is the key and step 2 the data.
PConstCell EntryKey(PConstCellTree page, int i) {
  return GetCellAtPath(page, TShortRoute(static_cast<std::uint32_t>(i + 1), 1));
}

PConstCell EntryData(PConstCellTree page, int i) {
  return GetCellAtPath(page, TShortRoute(static_cast<std::uint32_t>(i + 1), 2));
}

namespace {

// Stores one cell of an entry: a copy, or the cell itself (the tree takes it over also when the
// store fails).
void PutEntryCell(PCellTree page, int i, std::uint32_t part, bool copy, PCell cell) {
  PCell stored = copy ? CopyCell(cell) : cell;
  SetCellAtPath(page, TShortRoute(static_cast<std::uint32_t>(i + 1), part), stored);
}

}  // namespace

// With copy false the page takes over the key and data named in parts whatever happens: each ends
// up stored or freed, and its field in the entry is set to nil. With copy true the caller keeps
// its cells.
void WriteEntry(PCellTree page, int i, std::uint8_t parts, bool copy, TListEntry& entry) {
  try {
    CheckCellTreeWritable(page);
    if (i < 0 || i >= EntryCount(page)) RaiseError("Неверный номер элемента страницы списка");
  } catch (...) {
    // Nothing has been handed to the tree yet, so the cells the caller gave away are freed here.
    if (!copy) {
      if (parts & lpKey) FreeCellAndNil(entry.Key);
      if (parts & lpData) FreeCellAndNil(entry.Data);
    }
    throw;
  }
  if (parts & lpKey) {
    PCell key = entry.Key;
    // Cleared before the store, because the tree owns the cell from that call on even if it fails.
    // A pointer left in the entry could be freed a second time.
    if (!copy) entry.Key = nullptr;
    try {
      PutEntryCell(page, i, 1, copy, key);
    } catch (...) {
      // The failed store has already disposed of the key, but the data was not yet offered to the
      // tree and still needs freeing.
      if (!copy && (parts & lpData)) FreeCellAndNil(entry.Data);
      throw;
    }
  }
  if (parts & lpData) {
    PCell data = entry.Data;
    if (!copy) entry.Data = nullptr;
    PutEntryCell(page, i, 2, copy, data);
  }
  if (parts & lpCount) SetPageCountSlot(page, i, entry.Count);
}

// Opens a slot for entry i, gives it a two-slot node and fills it through WriteEntry. Ownership
// follows the same rule as there. i may equal the entry count, which appends.
void InsertEntry(PCellTree page, int i, std::uint8_t parts, bool copy, TListEntry& entry) {
  const int n = EntryCount(page);
  try {
    CheckCellTreeWritable(page);
    if (i < 0 || i > n || n >= kListPageCountSlots) RaiseError("Переполнение страницы списка");
    InsertNodeSlot(page, TShortRoute(), i + 1);
    NewNodeAtPath(page, TShortRoute(static_cast<std::uint32_t>(i + 1)), 2);
  } catch (...) {
    if (!copy) {
      if (parts & lpKey) FreeCellAndNil(entry.Key);
      if (parts & lpData) FreeCellAndNil(entry.Data);
    }
    throw;
  }
  // Works from the top down so that no total is overwritten before it is moved. The page has room
  // for slot n because a full page was refused above.
  for (int j = n; j > i; --j) SetPageCountSlot(page, j, PageCountSlot(page, j - 1));
  // The new entry's total stays 0 unless parts includes lpCount, and the later totals are moved
  // but not raised. Inserting at 1 into 1, 2, 3 without a count gives 1, 0, 2, 3, so renumbering
  // is the caller's part.
  SetPageCountSlot(page, i, 0);
  WriteEntry(page, i, parts, copy, entry);
}

void DeleteEntry(PCellTree page, int i) {
  CheckCellTreeWritable(page);
  const int n = EntryCount(page);
  if (i < 0 || i >= n) RaiseError("Неверный номер элемента страницы списка");
  DeleteCellAtPath(page, TShortRoute(static_cast<std::uint32_t>(i + 1)));
  // Totals move down with their entries but keep their values: deleting entry 0 from 1, 2, 3
  // leaves 2, 3, 0. Bringing them down to the new count is up to the caller.
  for (int j = i; j < n - 1; ++j) SetPageCountSlot(page, j, PageCountSlot(page, j + 1));
  SetPageCountSlot(page, n - 1, 0);
}

// Moves the upper half of the entries to a new page, which the caller then owns. With five
// entries, three stay and two move. The new page has the same leaf flag and id 0, so it needs its
// real id before it can pass CheckListPage.
PCellTree SplitPage(PCellTree page) {
  const int n = EntryCount(page);
  const int moved = n / 2;
  const int kept = n - moved;
  const std::uint32_t keptTotal = PageCountSlot(page, kept - 1);
  TCellTreeHolder half(NewListPage(0, IsLeafPage(page)));
  for (int j = kept; j < n; ++j) {
    TListEntry entry;
    ReadEntry(page, j, lpAll, entry);
    // Totals in the new page start again from zero. Splitting a leaf with 1 to 5 after three
    // entries turns 4, 5 into 1, 2.
    entry.Count -= keptTotal;
    std::uint8_t parts = lpCount;
    if (entry.Key) parts |= lpKey;
    if (entry.Data) parts |= lpData;
    // The entries are copied because the old page still owns the originals. It is cut only after
    // the new page is complete, so an exception in this loop leaves it whole.
    InsertEntry(half.get(), j - kept, parts, true, entry);
  }
  ResizePage(page, kept);
  return half.release();
}

// Builds a new page from entries from..to-1 in one go. The id and leaf words come from the given
// header, while its count slots are rewritten with the totals less base: with totals 3, 7, 12,
// taking entries 1 and 2 with base 3 gives 4, 9.
PCellTree CopyListEntries(PConstCellTree page, int from, int to, const std::uint8_t* header,
                          std::uint32_t base) {
  const TCellTreeReader reader(page);
  PConstCell root = reader.Root();
  const int n = EntryCount(page);
  if (from < 0 || to > n || from > to || to - from > kListPageCountSlots)
    RaiseError("Неверный номер элемента страницы списка");
  // These fixed arrays are why the range check above also limits to - from to the number of count
  // slots. They hold pointers into the source page, which must stay unchanged until PackListPage
  // has copied the cells.
  PConstCell keys[kListPageCountSlots];
  PConstCell datas[kListPageCountSlots];
  const int m = to - from;
  for (int j = 0; j < m; ++j) {
    PConstCell entry = reader.Child(root, static_cast<std::uint32_t>(from + j + 1));
    keys[j] = reader.Child(entry, 1);
    datas[j] = reader.Child(entry, 2);
  }
  std::uint8_t made[kListPageHeaderSize];
  std::memcpy(made, header, kListPageHeaderSize);
  std::uint8_t* slots = made + 4 * kListPageFirstCountWord;
  // Every slot is written, with 0 past the last entry, so no count from the given header survives.
  for (int j = 0; j < kListPageCountSlots; ++j)
    StoreLE32(slots + 4 * j, j < m ? PageCountSlot(page, from + j) - base : 0);
  return PackListPage(made, m, keys, datas);
}

// Sizes the whole page first, then writes it into a single allocation, so no cell is moved or
// reallocated on the way. The header must already carry the right count slots, as it is copied
// without change.
PCellTree PackListPage(const std::uint8_t* header, int m, const PConstCell* keys,
                       const PConstCell* datas) {
  if (m < 0 || m > kListPageCountSlots) RaiseError("Переполнение страницы списка");
  // Pre-order, as packing lays a tree out: the root NODE, then per entry its NODE of two slots,
  // its key and its data.
  const std::size_t start = 12 + kListPageHeaderSize;
  // The root node takes a 4-byte header and one 4-byte slot per entry. Each entry adds 12 bytes
  // for its own header and two slots, plus its key and data. With two entries, the first entry
  // node stands at start + 12 and its key at start + 24.
  std::size_t size = start + 4 + 4 * static_cast<std::size_t>(m);
  for (int j = 0; j < m; ++j) size += 12 + CellSize(keys[j]) + CellSize(datas[j]);
  if (size > kMaxCellSize) RaiseError("Размер ячейки >8Mb");
  // The size given leaves out the 4-byte header of the outer cell itself.
  TCellHolder made(MakeCell(kCellTree, nullptr, size - 4));
  auto* out = reinterpret_cast<std::uint8_t*>(made.get());
  SetCellHeader(out + 8, 0, kListPageHeaderSize + 4);
  std::memcpy(out + 12, header, kListPageHeaderSize);
  std::size_t place = start;
  // Links between cells are byte offsets from the start of the page, and this word leads to the
  // root node.
  StoreLE32(out + 4, static_cast<std::uint32_t>(place));
  SetCellHeader(out + place, kCellNode, 4 + 4 * static_cast<std::uint32_t>(m));
  const std::size_t rootAt = place;
  place += 4 + 4 * static_cast<std::size_t>(m);
  // Appends a cell and records its offset in the slot that refers to it. A missing cell takes no
  // room and its slot is not written.
  auto put = [&](PConstCell cell, std::size_t slotAt) {
    if (!cell) return;
    std::memcpy(out + place, cell, CellSize(cell));
    StoreLE32(out + slotAt, static_cast<std::uint32_t>(place));
    place += CellSize(cell);
  };
  for (int j = 0; j < m; ++j) {
    const std::size_t entryAt = place;
    StoreLE32(out + rootAt + 4 + 4 * static_cast<std::size_t>(j), static_cast<std::uint32_t>(entryAt));
    SetCellHeader(out + entryAt, kCellNode, 12);
    place += 12;
    put(keys[j], entryAt + 4);
    put(datas[j], entryAt + 8);
  }
  return made.release();
}

// Shows structure, not content: keys are printed as empty and leaf data as "D=?", while inner
// pages show the child page ids. N is the running total of the entry, not its own count.
std::string PageText(PConstCellTree page) {
  if (!page) return "nil";
  const int n = EntryCount(page);
  const bool leaf = IsLeafPage(page);
  std::string entries;
  for (int i = 0; i < n; ++i) {
    if (i > 0) entries += ", ";
    std::string data = "D=?";
    if (!leaf) data = "IDL=" + NumText(CellToInteger(EntryData(page, i)));
    entries += "[K=\"\", " + data + ", N=" + NumText(PageCountSlot(page, i)) + "]";
  }
  return "IDL=" + NumText(PageWord(page, kListPageIdWord)) + ", Cnt=" + NumText(n) + ", (" +
         entries + ")";
}

// Always throws, so the code after a failed test may take the tested condition as met.
void RaiseDamagedList(TObjId idl, TObjId page, const std::string& reason) {
  throw EKRList("Список поврежден (IDL=" + NumText(idl) + "): страница " + NumText(page) + ": " +
                reason);
}

// The tests build on each other: the page must exist and be a cell tree with a full header before
// its words mean anything, since a short header would read as zeros. The id stored in the page
// must match the one it was fetched by, which catches a page put under a wrong number.
void CheckListPage(PConstCellTree page, TObjId id, TObjId idl, bool root,
                   TCustomObjService* service) {
  if (!page) RaiseDamagedList(idl, id, "страница не найдена");
  if (CellKind(page) != kCellTree) RaiseDamagedList(idl, id, "не дерево ячеек");
  if (UserDataSize(page) < kListPageHeaderSize) RaiseDamagedList(idl, id, "короткий заголовок");
  if (PageWord(page, kListPageIdWord) != id)
    RaiseDamagedList(idl, id,
                     "в заголовке другой номер " + NumText(PageWord(page, kListPageIdWord)));
  const std::uint32_t leafWord = PageWord(page, kListPageLeafWord);
  if (leafWord != 0 && leafWord != 0xFFFFFFFFu)
    RaiseDamagedList(idl, id, "неверный признак листа " + NumText(leafWord));
  const bool leaf = leafWord != 0;
  PConstCell rootCell = GetCellAtPath(page, nullptr);
  if (CellKind(rootCell) != kCellNode) RaiseDamagedList(idl, id, "нет корневого узла");
  const int n = EntryCount(page);
  // Bounds the entry count before the loop below reads the count slots straight from the header.
  if (n > kListPageMaxEntries) RaiseDamagedList(idl, id, "элементов " + NumText(n));
  // Only a root may be empty, and then it is a leaf (an emptied list).
  if (n == 0 && (!root || !leaf)) RaiseDamagedList(idl, id, "пустая страница");
  std::uint32_t before = 0;
  const std::uint8_t* slots = Header(page) + 4 * kListPageFirstCountWord;
  for (int i = 0; i < n; ++i) {
    // A leaf entry counts for exactly one, so its totals must run 1, 2, 3; 1, 2, 4 fails at entry
    // 2. On an inner page each total must exceed the one before and fit in 31 bits, so 4, 4 fails
    // at entry 1: a child may not be empty.
    const std::uint32_t slot = LoadLE32(slots + 4 * i);
    if (leaf ? slot != before + 1 : slot <= before || slot > 0x7FFFFFFFu)
      RaiseDamagedList(idl, id, "счетчик элемента " + NumText(i) + " = " + NumText(slot));
    before = slot;
  }
}

TObjId CheckedChildId(PConstCellTree page, int i, TObjId id, TObjId idl, TCustomObjService* service) {
  return CheckedChildIdOf(EntryData(page, i), i, id, idl, service);
}

// A child link must be a 4-byte integer cell that names neither the page it stands in nor the list
// itself. The test of the id's type needs a service and is skipped without one.
TObjId CheckedChildIdOf(PConstCell child, int i, TObjId id, TObjId idl, TCustomObjService* service) {
  if (CellKind(child) != kCellInt || CellDataSize(child) != 4)
    RaiseDamagedList(idl, id, "элемент " + NumText(i) + " без ссылки на страницу");
  const TObjId childId = static_cast<TObjId>(CellToInteger(child));
  if (childId == id || childId == idl || (service && !service->IsType0Id(childId)))
    RaiseDamagedList(idl, id, "неверная ссылка на страницу " + NumText(childId));
  return childId;
}

// --- Snapshot manager ----------------------------------------------------------------------------

TDataListMan::TDataListMan() = default;

// Slot numbers start at 1 because slot 0 stands for the live list. The lowest released slot is
// used again first: with 1 and 2 taken and 1 released, the next caller gets 1.
int TDataListMan::AcquireSlot(TObjId idl) {
  std::vector<TSlot>& slots = FSlots[idl];
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].Used) {
      slots[i].Used = true;
      return static_cast<int>(i) + 1;
    }
  }
  slots.emplace_back();
  slots.back().Used = true;
  return static_cast<int>(slots.size());
}

// A released slot stays in the vector as unused while others are active, since removing it would
// renumber them. When the last one goes, the list's entry is erased, and that is what makes
// HasSnapshots answer false. An unknown slot is ignored.
void TDataListMan::ReleaseSlot(TObjId idl, int slot) {
  auto found = FSlots.find(idl);
  if (found == FSlots.end() || slot < 1 || slot > static_cast<int>(found->second.size())) return;
  TSlot& s = found->second[static_cast<std::size_t>(slot - 1)];
  s.Used = false;
  s.Pages.clear();
  for (const TSlot& other : found->second)
    if (other.Used) return;
  FSlots.erase(found);
}

// nil means the page hasn't been changed since the snapshot, so the caller reads the live one. The
// copy belongs to the slot and lasts until ReleaseSlot.
PConstCellTree TDataListMan::SavedPage(TObjId idl, int slot, TObjId page) const {
  auto found = FSlots.find(idl);
  if (found == FSlots.end() || slot < 1 || slot > static_cast<int>(found->second.size()))
    return nullptr;
  const TSlot& s = found->second[static_cast<std::size_t>(slot - 1)];
  auto copy = s.Pages.find(page);
  return copy == s.Pages.end() ? nullptr : copy->second.get();
}

// Must run before the page changes, because it copies the tree as it is now for each active slot.
void TDataListMan::SaveForSnapshots(TObjId idl, TObjId page, PConstCellTree tree) {
  auto found = FSlots.find(idl);
  if (found == FSlots.end() || !tree) return;
  for (TSlot& s : found->second) {
    // The first copy in a slot stays. If slot 1 is taken, the page changed, slot 2 taken and the
    // page changed again, slot 1 keeps the first state and slot 2 the second.
    if (!s.Used || s.Pages.count(page)) continue;
    s.Pages.emplace(page, TCellTreeHolder(PackCellTree(tree)));
  }
}

bool TDataListMan::HasSnapshots(TObjId idl) const { return FSlots.count(idl) != 0; }

int TDataListMan::ActiveSlotCount(TObjId idl) const {
  auto found = FSlots.find(idl);
  if (found == FSlots.end()) return 0;
  int n = 0;
  for (const TSlot& s : found->second) n += s.Used ? 1 : 0;
  return n;
}

// --- Opened pages ---------------------------------------------------------------------------------

namespace {

// Past this many kept pages in one state the keeping starts afresh: a walk over a huge list must
// not hold every page of it, nor more than an eighth of the service's access table.
constexpr std::size_t kMaxOpenedPages = 1u << 16;
constexpr std::size_t kMinOpenedPages = 64;

// An eighth of the access table, held between 64 and 65536: a table of 80000 allows 10000 pages,
// while one of 100, or no service at all, allows 64.
std::size_t OpenedPagesLimit(TState2* state) {
  const std::int32_t cells = state->Service ? state->Service->Params().CellTableSize : 0;
  return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(cells, 0)) / 8, kMinOpenedPages,
                                 kMaxOpenedPages);
}

}  // namespace

// The kept pages of one state: an open-addressing table by page id (linear probing, removal by
// shifting the run back), so that taking and keeping a page per walk step costs one probe
// sequence over a flat array and no allocation.
class TListKeptPages {
 public:
  std::size_t Size() const { return FCount; }

  // Hands the access over and removes it, so a page in use is not in the table at the same time.
  // Id 0 marks a free slot and can't be looked up. The loop ends because Put leaves at least half
  // the slots free.
  TDLObjAccessPtr Take(TObjId id) {
    if (FCount == 0 || id == 0) return nullptr;
    std::size_t i = Home(id);
    while (FSlots[i].Id != id) {
      if (FSlots[i].Id == 0) return nullptr;
      i = (i + 1) & FMask;
    }
    TDLObjAccessPtr access = std::move(FSlots[i].Access);
    RemoveAt(i);
    return access;
  }

  // Keeps the access; one kept for the same page already gives way.
  void Put(TObjId id, TDLObjAccessPtr access) {
    if (id == 0) return;
    // Growth comes before the load passes one half: 64 slots take 32 pages, and the next Put
    // doubles them. The same test makes the first slots when the table is still empty.
    if ((FCount + 1) * 2 > FSlots.size()) Grow();
    std::size_t i = Home(id);
    while (FSlots[i].Id != 0 && FSlots[i].Id != id) i = (i + 1) & FMask;
    if (FSlots[i].Id == 0) ++FCount;
    FSlots[i].Id = id;
    FSlots[i].Access = std::move(access);
  }

  void Erase(TObjId id) {
    if (TDLObjAccessPtr gone = Take(id)) gone.reset();
  }

  // Releases the accesses but keeps the slot array, so filling the table again needs no allocation
  // up to its present size.
  void Clear() {
    for (TSlot& slot : FSlots) {
      slot.Id = 0;
      slot.Access.reset();
    }
    FCount = 0;
  }

 private:
  struct TSlot {
    TObjId Id = 0;
    TDLObjAccessPtr Access;
  };

  // The multiplication spreads neighbouring ids over the table. Masking works as a remainder
  // because the table size is 64 doubled some number of times, hence a power of two.
  std::size_t Home(TObjId id) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 32) & FMask;
  }

  void Grow() {
    std::vector<TSlot> old(FSlots.empty() ? 64 : FSlots.size() * 2);
    old.swap(FSlots);
    // Mask and count are reset before the entries go back in: their places depend on the new mask,
    // and Put counts them afresh.
    FMask = FSlots.size() - 1;
    FCount = 0;
    for (TSlot& slot : old)
      if (slot.Id != 0) Put(slot.Id, std::move(slot.Access));
  }

  // Empties slot i and moves back the later entries of its run that may stand nearer home.
  void RemoveAt(std::size_t i) {
    // A gap left inside a run would end a later search too early, since Take stops at the first
    // free slot. That is why the rest of the run is looked through until a free slot is met.
    FSlots[i].Id = 0;
    FSlots[i].Access.reset();
    --FCount;
    std::size_t j = i;
    for (;;) {
      j = (j + 1) & FMask;
      if (FSlots[j].Id == 0) return;
      // With the gap at 5, an entry at 6 whose home is 5 moves back, and one whose home is 6
      // stays. Across the end of a 64-slot table, with the gap at 62, an entry at 1 stays if its
      // home is 63 or 0 and moves if it is 62.
      const std::size_t home = Home(FSlots[j].Id);
      // The entry at j stays when its home lies cyclically in (i, j].
      if (i <= j ? (home > i && home <= j) : (home > i || home <= j)) continue;
      FSlots[i].Id = FSlots[j].Id;
      FSlots[i].Access = std::move(FSlots[j].Access);
      FSlots[j].Id = 0;
      i = j;
    }
  }

  std::vector<TSlot> FSlots;
  std::size_t FMask = 0;
  std::size_t FCount = 0;
};

// What the manager holds for one state while cursors are in it. Two separate marks guard the kept
// pages: Epoch tells whether an earlier page check still counts, and the generation window whether
// a decoded view still does.
struct TDataListMan::TOpened {
  int Cursors = 0;
  // Starts at 1 because 0 means that no check may be relied on.
  std::uint64_t Epoch = 1;
  std::uint64_t Seen = 0;  // the state's Changes when the epoch was last set
  // Null for a state that can't be written; its change count is then taken as a constant 0.
  TCustomWriteState2* Writer = nullptr;
  std::size_t Limit = 0;
  TListKeptPages Pages;
  // Generations of list pages From..To, To the latest, were all made by this manager's own
  // operations in this state, which drop the kept copy of every page they change
  // (TDLObjAccess::BeginModify): a kept page decoded in one of them is decoded still.
  std::uint64_t WindowFrom = 0;
  std::uint64_t WindowTo = 0;

  // Whether the kept page's decoded view is current; a current one is moved to the generation
  // of now.
  bool RenewView(TDLPageView& view) const {
    if (!view.Tree) return false;
    const std::uint64_t now = ListPagesGeneration();
    if (view.Generation == now) return true;
    // The window must reach up to now, or something outside it has changed pages. With a window of
    // 10 to 13 and now at 13, a view from 11 is renewed and one from 9 is not; with now at 14
    // neither is.
    if (WindowTo != now || view.Generation < WindowFrom || view.Generation > WindowTo) return false;
    view.Generation = now;
    return true;
  }
};

TDataListMan::~TDataListMan() = default;

// Remembers the last state found, as a walk asks for the same one at each step. The pointer stays
// good when the map changes, because each TOpened is a separate allocation, and LeaveState clears
// it.
TDataListMan::TOpened* TDataListMan::OpenedOf(TState2* state) {
  if (state == FLastState && FLastOpened) return FLastOpened;
  auto found = FOpened.find(state);
  if (found == FOpened.end()) return nullptr;
  FLastState = state;
  FLastOpened = found->second.get();
  return FLastOpened;
}

// Each call needs a matching LeaveState. Seen starts at the present change count, so changes made
// before the first cursor don't expire its checks.
void TDataListMan::EnterState(TState2* state) {
  if (!state) return;
  std::unique_ptr<TOpened>& opened = FOpened[state];
  if (!opened) {
    opened = std::make_unique<TOpened>();
    opened->Writer = dynamic_cast<TCustomWriteState2*>(state);
    opened->Limit = OpenedPagesLimit(state);
    opened->Seen = opened->Writer ? opened->Writer->Changes() : 0;
  }
  ++opened->Cursors;
}

void TDataListMan::LeaveState(TState2* state) {
  auto found = FOpened.find(state);
  if (found == FOpened.end()) return;
  if (--found->second->Cursors > 0) return;
  // Taken out of the map first, so the kept pages are released at the end of the function, when
  // neither the map nor the remembered pointer leads to them.
  std::unique_ptr<TOpened> gone = std::move(found->second);
  FOpened.erase(found);
  if (FLastOpened == gone.get()) {
    FLastState = nullptr;
    FLastOpened = nullptr;
  }
}

// The caller becomes the sole owner and must park the access again for it to be kept. A view that
// can't be renewed keeps its old generation and so doesn't pass for current.
TDLObjAccessPtr TDataListMan::TakeOpened(TState2* state, TObjId page) {
  TOpened* opened = OpenedOf(state);
  if (!opened) return nullptr;
  TDLObjAccessPtr access = opened->Pages.Take(page);
  if (access) opened->RenewView(access->View);
  return access;
}

// Takes ownership in every case: an access that can't be kept, such as one reading a snapshot, is
// released on return.
void TDataListMan::ParkOpened(TState2* state, TDLObjAccessPtr access) {
  TOpened* opened = OpenedOf(state);
  if (!opened || !access || access->Slot() != 0) return;
  if (opened->Pages.Size() >= opened->Limit) opened->Pages.Clear();
  // Only a view decoded in the generation of now is kept with the page: the window covers what
  // happens from here on, not what another cursor changed while this one held the page.
  if (access->View.Generation != ListPagesGeneration()) access->View.Tree = nullptr;
  // Read before the call, since the order in which arguments are evaluated is not fixed and the
  // move could empty the access first.
  const TObjId id = access->GetID();
  opened->Pages.Put(id, std::move(access));
}

void TDataListMan::ForgetOpened(TState2* state, TObjId page) {
  if (TOpened* opened = OpenedOf(state)) opened->Pages.Erase(page);
}

// before is the generation just ahead of this manager's own change. If the window ended there it
// is extended, so 10 to 13 becomes 10 to 14. Otherwise others changed pages in between and it
// starts anew: before 15 gives 15 to 16.
void TDataListMan::NoteOwnPagesChanged(TState2* state, std::uint64_t before) {
  TOpened* opened = OpenedOf(state);
  if (!opened) return;
  if (opened->WindowTo != before) opened->WindowFrom = before;
  opened->WindowTo = before + 1;
}

// Any change in the state that was not reported through NoteOwnChange starts a new epoch, which
// makes every earlier check of a kept page expire at once.
std::uint64_t TDataListMan::OpenedEpoch(TState2* state) {
  TOpened* opened = OpenedOf(state);
  if (!opened) return 0;  // nothing kept: every page is checked
  const std::uint64_t changes = opened->Writer ? opened->Writer->Changes() : 0;
  if (changes != opened->Seen) {
    opened->Seen = changes;
    ++opened->Epoch;
  }
  return opened->Epoch;
}

// Accepts the manager's own change without a new epoch, but only if nothing else was pending. With
// Seen 7 and before 7 it moves on to the new count; with Seen 6 it stays, and the next OpenedEpoch
// notices the difference.
void TDataListMan::NoteOwnChange(TState2* state, std::uint64_t before) {
  TOpened* opened = OpenedOf(state);
  if (opened && opened->Seen == before && opened->Writer) opened->Seen = opened->Writer->Changes();
}

std::size_t TDataListMan::OpenedCount(TState2* state) const {
  auto found = FOpened.find(state);
  return found == FOpened.end() ? 0 : found->second->Pages.Size();
}

std::uint32_t TDataListMan::Random(std::uint32_t n) {
  if (n == 0) return 0;
  return static_cast<std::uint32_t>(FRandom() % n);
}

// The session owns the manager, which is made on first use. Anything in DataLists that is not a
// TDataListMan is replaced.
TDataListMan* SessionDataListMan(TSessionContext* session) {
  if (!session) return nullptr;
  if (auto* manager = dynamic_cast<TDataListMan*>(session->DataLists.get())) return manager;
  auto made = std::make_unique<TDataListMan>();
  TDataListMan* result = made.get();
  session->DataLists = std::move(made);
  return result;
}

// --- Page access and path step -------------------------------------------------------------------

namespace {

// Moves on whenever a list access makes its page writable (TDLObjAccess::BeginModify) or a cursor
// stores a page (NoteListPageStored): the state may then give another tree for the object under
// every access held on it.
std::atomic<std::uint64_t> gListPageModifies{0};

}  // namespace

void NoteListPageStored() { gListPageModifies.fetch_add(1, std::memory_order_relaxed); }

TDLObjAccess::TDLObjAccess(TState2* state, TDataListMan* manager, TObjId idl, TObjId page,
                           int slot)
    : FState(state),
      FManager(manager),
      FIDL(idl),
      FPage(page),
      FSlot(slot),
      FWriter(dynamic_cast<TCustomWriteState2*>(state)) {}

TDLObjAccess::~TDLObjAccess() = default;

// Lets go of the page but keeps its number, so BeginModify can fetch it again. The view goes first
// because it points into the tree.
void TDLObjAccess::ReleaseHold() {
  View.Drop();
  FTree = nullptr;
  FAccess.reset();
}

// Turns the access over to another page of the same list and state. The check marks are cleared so
// that Recheck can't take the old page's check for the new one's.
void TDLObjAccess::Reset(TObjId page) {
  FTree = nullptr;
  FAccess.reset();
  FPage = page;
  FWritable = false;
  FCheckedTree = nullptr;
  FCheckedEpoch = 0;
  View.Drop();
}

void TDLObjAccess::Open(bool root) {
  if (!FState) throw EKRList("Список не открыт");
  if (FManager) ++FManager->PageOpens;
  TCustomObjService* service = FState->Service;
  if (service && !service->IsType0Id(FPage)) throw EKRList("Вместо списка получен объект 1");
  // A snapshot that saved the page reads the copy, also after the live page was deleted.
  const bool saved = FSlot != 0 && FManager && FManager->SavedPage(FIDL, FSlot, FPage);
  if (!saved) {
    FTree = nullptr;
    FAccess = FState->ObjGet(FPage);
  }
  // GetObj picks the saved copy by the same test as above, so a snapshot's page is checked just
  // like a live one.
  CheckListPage(GetObj(), FPage, FIDL, root, service);
  NoteChecked(root);
}

void TDLObjAccess::NoteChecked(bool root) {
  FCheckedTree = GetObj();
  FCheckedRoot = root;
  // Epoch 0 is stored for snapshot pages and without a manager, and Recheck then never skips its
  // check.
  FCheckedEpoch = FManager && FSlot == 0 ? FManager->OpenedEpoch(FState) : 0;
}

// The full check is skipped only when the epoch, the tree address and the root role are all as
// they were. The role matters because an empty page passes as a root but not below one.
void TDLObjAccess::Recheck(bool root) {
  const std::uint64_t epoch = FManager && FSlot == 0 ? FManager->OpenedEpoch(FState) : 0;
  PConstCellTree tree = GetObj();
  if (epoch != 0 && epoch == FCheckedEpoch && tree == FCheckedTree && root == FCheckedRoot && tree)
    return;
  View.Drop();  // the page may have been stored again at the same address
  if (FManager) ++FManager->PageOpens;
  CheckListPage(tree, FPage, FIDL, root, FState ? FState->Service : nullptr);
  NoteChecked(root);
}

// Looks for a snapshot's copy first, then for the tree remembered from the last call, and only
// then asks the state.
PCellTree TDLObjAccess::GetObj() {
  if (FSlot != 0 && FManager) {
    if (PConstCellTree saved = FManager->SavedPage(FIDL, FSlot, FPage))
      return const_cast<PCellTree>(saved);
  }
  if (!FAccess) return nullptr;
  // FTree is set only where FWriter is present, so a non-null tree also means there is a writer to
  // ask. Either count having moved forces a new fetch, as the state may now give another tree for
  // the page.
  if (FTree && FTreeChanges == FWriter->Changes() &&
      FTreeModifies == gListPageModifies.load(std::memory_order_relaxed))
    return FTree;
  PCellTree tree = FAccess->GetObj();
  if (FWriter) {
    FTree = tree;
    FTreeChanges = FWriter->Changes();
    FTreeModifies = gListPageModifies.load(std::memory_order_relaxed);
  }
  return tree;
}

void TDLObjAccess::BeginModify() {
  if (FSlot != 0) throw EKRList("Нельзя модифицировать заблокированный на модификацию список");
  if (!FAccess) {
    FTree = nullptr;
    FAccess = FState->ObjGet(FPage);
  }
  // Another access kept for the page would keep a view of it as it was.
  if (FManager) FManager->ForgetOpened(FState, FPage);
  // Done on every call, not just the first, since a snapshot may have been taken after the page
  // became writable.
  if (FManager && FManager->HasSnapshots(FIDL))
    FManager->SaveForSnapshots(FIDL, FPage, FAccess->GetObj());
  if (!FWritable) {
    FTree = nullptr;
    // Counted both before and after the call, so a tree remembered earlier or while it runs is
    // fetched again by every access.
    gListPageModifies.fetch_add(1, std::memory_order_relaxed);
    FAccess->BeginModify();
    gListPageModifies.fetch_add(1, std::memory_order_relaxed);
  }
  FWritable = true;
}

void TDLObjAccess::DeletePage() {
  if (FSlot != 0) throw EKRList("Нельзя модифицировать заблокированный на модификацию список");
  auto* state = dynamic_cast<TCustomWriteState2*>(FState);
  if (!state) throw EKRList("Изменение списка вне модифицирующей сессии");
  // The generation moves on before the page goes, so views decoded until now no longer count as
  // current.
  NoteListPagesChanged();
  if (FManager && FManager->HasSnapshots(FIDL) && FAccess)
    FManager->SaveForSnapshots(FIDL, FPage, FAccess->GetObj());
  // Some services refuse to delete an object whose handle is still held.
  View.Drop();
  FTree = nullptr;
  FAccess.reset();
  FCheckedTree = nullptr;
  if (FManager) FManager->ForgetOpened(FState, FPage);
  // Read right before the delete, so that only this change is accepted as the manager's own.
  // Everything that holds the page has been let go by this point.
  const std::uint64_t before = state->Changes();
  state->ObjDelete(FPage);
  if (FManager) FManager->NoteOwnChange(FState, before);
}

namespace {

std::atomic<std::uint64_t> gListPagesGeneration{1};

}  // namespace

std::uint64_t ListPagesGeneration() { return gListPagesGeneration.load(std::memory_order_acquire); }

// Returns the generation before the step, the value NoteOwnPagesChanged needs to extend its
// window.
std::uint64_t NoteListPagesChanged() {
  return gListPagesGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void TDLPathStep::Decode(TDLPageView& view, PConstCellTree tree) {
  view.Tree = tree;
  view.Generation = ListPagesGeneration();
  // The reader is used again only if the same tree comes back and the top bit of its root word was
  // set. For other trees, such as those PackListPage makes with a plain offset there, it is
  // rebuilt at each decode.
  if (!tree || tree != view.ReaderTree) {
    view.Reader = TCellTreeReader(tree);
    const bool outside = tree && CellSize(tree) >= 8 &&
                         (LoadLE32(reinterpret_cast<const std::uint8_t*>(tree) + 4) & 0x80000000u) != 0;
    view.ReaderTree = outside ? tree : nullptr;
  }
  view.Root = view.Reader.Root();
  view.Count = view.Root && CellKind(view.Root) == kCellNode
                   ? static_cast<int>(CellDataSize(view.Root) / 4)
                   : 0;
  view.Header = UserDataSize(tree) >= kListPageHeaderSize ? Header(tree) : nullptr;
  view.Leaf = IsLeafPage(tree);
  // No entry is read yet; EntryCell fills in each one when it is first asked for.
  view.Known = 0;
}

PConstCell TDLPathStep::EntryCell(TDLPageView& view, int i, int part) {
  if (i < 0 || i >= view.Count) return nullptr;
  // Entries past the slot count have no place in the view, so they are looked up by path each
  // time.
  if (i >= kListPageCountSlots) return GetCellAtPath(view.Tree, TShortRoute(static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(part)));
  // One bit per entry tells whether its cells are known: entry 3 has bit 8. Key and data are found
  // together, so asking for the second costs no further walk.
  const std::uint32_t bit = 1u << i;
  if (!(view.Known & bit)) {
    PConstCell entry = view.Reader.Child(view.Root, static_cast<std::uint32_t>(i + 1));
    view.Keys[i] = view.Reader.Child(entry, 1);
    view.Datas[i] = view.Reader.Child(entry, 2);
    view.Known |= bit;
  }
  return part == 1 ? view.Keys[i] : view.Datas[i];
}

TDLPathStep::TDLPathStep(TState2* state, TDataListMan* manager, TObjId idl, int slot)
    : FState(state), FManager(manager), FIDL(idl), FSlot(slot) {}

TDLPathStep::~TDLPathStep() = default;

// Leaves the step on a checked page or, if opening or checking fails, on none. Asking for the page
// it already holds does nothing, not even a check.
void TDLPathStep::SetPage(TObjId page, bool root) {
  if (FAccess && FAccess->GetID() == page) return;
  if (FSlot == 0 && FManager) {
    // Live pages move between the path and the manager's opened pages of the state.
    if (FAccess) FManager->ParkOpened(FState, std::move(FAccess));
    FAccess.reset();
    if (TDLObjAccessPtr kept = FManager->TakeOpened(FState, page)) {
      kept->Recheck(root);  // a page that fails its check is released here
      FAccess = std::move(kept);
      return;
    }
  }
  // The step's access is taken over for the new page: the old page is released first.
  if (FAccess) {
    // Reached with an access still in hand only for snapshot steps or without a manager; otherwise
    // the old page was parked above.
    FAccess->Reset(page);
  } else {
    FAccess.reset(new TDLObjAccess(FState, FManager, FIDL, page, FSlot));
  }
  try {
    FAccess->Open(root);
  } catch (...) {
    FAccess.reset();
    throw;
  }
}

void TDLPathStep::DropPage() {
  FAccess.reset();
}

// Unlike DropPage, offers a live page to the manager so that a later step in the same state can
// take it up again.
void TDLPathStep::Park() {
  if (FAccess && FSlot == 0 && FManager) FManager->ParkOpened(FState, std::move(FAccess));
  FAccess.reset();
}

PCellTree TDLPathStep::WritablePage() {
  if (!FAccess) throw EKRList("Список не открыт");
  FAccess->BeginModify();
  // Fetched after BeginModify, because the writable tree may not be the one read before.
  return FAccess->GetObj();
}

// The step and its access must agree on the slot, as it decides between the saved and the live
// page. The view is dropped because it may describe the other one.
void TDLPathStep::SetSlot(int slot) {
  FSlot = slot;
  ViewState().Drop();
  if (FAccess) FAccess->SetSlot(slot);
}

// --- In-page search and saved paths --------------------------------------------------------------

int TListLeafFind::Compare(const void* key, int index) {
  switch (Kind) {
    case fkKey: {
      PConstCell stored = EntryKey(Page, index);
      PConstCell given = static_cast<PConstCell>(key);
      return KeyCompare ? KeyCompare(User, given, stored) : CompareCells(given, stored);
    }
    case fkCount: {
      const std::int64_t given = *static_cast<const std::uint32_t*>(key);
      const std::int64_t stored = PageCountSlot(Page, index);
      return given < stored ? -1 : given > stored ? 1 : 0;
    }
    default:
      throw EKRList("по данным бинарный поиск не возможен");
  }
}

// Returns -1 both for an empty page and when the place found lies past the last entry: with three
// entries, index 3 becomes -1. found tells an exact hit from a mere place, and is set to false
// first so that it has a value even if the search throws.
int FindInPage(TListLeafFind& finder, PConstCellTree page, std::uint8_t kind, const void* key,
               std::uint8_t mode, bool* found) {
  if (found) *found = false;
  if (kind == TListLeafFind::fkData) throw EKRList("Недопустимая операция !!!!");
  const int n = EntryCount(page);
  if (n == 0) return -1;
  if (kind == TListLeafFind::fkKey && mode != TCustomBinaryFind::bfFirstPlace &&
      mode != TCustomBinaryFind::bfLastPlace)
    throw EKRList("Error find mode for FindPos");
  finder.Page = page;
  finder.Kind = kind;
  finder.FindMode = mode;
  int index = 0;
  const bool hit = finder.Find(key, index);
  if (found) *found = hit;
  return index >= n ? -1 : index;
}

TPathSave::~TPathSave() = default;

}  // namespace kr
