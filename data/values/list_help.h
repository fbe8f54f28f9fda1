// The list store's pages and the companions of the list cursor (data_list.h): the page format and
// its operations, the page step of a cursor's path, the page access that reads snapshot copies,
// the in-page binary search, the session's snapshot manager and the saved path.
//
// List page: one object of the object service under an id of the list id space. A cell tree of
// kind 100 whose user data is a 160-byte header of forty little-endian u32:
//
//   u32 0        the page's own id
//   u32 1        search mode (root page only): 1 the owner searches by its own binary search
//                over positions, 0 the cursor's key search applies
//   u32 2..6     zero (the object service keeps its data version in u32 2)
//   u32 7        leaf flag: -1 a leaf page (entries hold elements), 0 an inner page
//   u32 8..39    count slots: slot 8 + i holds the number of elements in entries 0..i of the
//                page (a running total; in a leaf slot 8 + i holds i + 1)
//
//   root NODE    child i + 1 is entry i, a NODE of two slots:
//                  1 the key cell, 2 the data cell (raw cells, either may be missing)
//                in a leaf: the element's key and data; in an inner page: a copy of the largest
//                key of the child page (the key of its last entry), and an INT cell with the
//                child page's id
//
// A page holds at most 31 entries once an insert has finished (the 32nd splits it). The list's
// element count is the root page's last count slot (0 for an empty root). Pages are checked when
// they are opened (CheckListPage): a damaged page raises EKRList, never a wrong read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/containers/binary_find.h"
#include "foundation/jobs/sys_log.h"
#include "storage/service/object_service.h"

namespace kr {

class TSessionContext;
class TDLObjAccess;

// The error of the list store and its cursor.
class EKRList : public EKRException {
 public:
  using EKRException::EKRException;
  ~EKRList() override;
};

// The log channels "DataLists" (warnings of the cursor) and "TDataList" (Dump).
const TSysLog& DataListsLog();
const TSysLog& DataListDumpLog();

// --- Page format ---------------------------------------------------------------------------------

inline constexpr std::uint32_t kListPageHeaderSize = 160;
inline constexpr int kListPageMaxEntries = 31;
// Count slots: one per entry, room for the 32nd entry that an insert makes before it splits.
inline constexpr int kListPageCountSlots = 32;
inline constexpr std::uint32_t kListPageIdWord = 0;
inline constexpr std::uint32_t kListPageSearchModeWord = 1;
inline constexpr std::uint32_t kListPageLeafWord = 7;
inline constexpr std::uint32_t kListPageFirstCountWord = 8;
// Levels of a page tree: a level is added only when a root of 32 entries splits into halves of
// at least 16, so 2^31 elements need at most 9 levels; a deeper walk is a damaged list.
inline constexpr int kListMaxDepth = 10;

// Parts of an entry for ReadEntry, WriteEntry and InsertEntry.
inline constexpr std::uint8_t lpKey = 1;
inline constexpr std::uint8_t lpData = 2;
inline constexpr std::uint8_t lpCount = 4;
inline constexpr std::uint8_t lpAll = lpKey | lpData | lpCount;

// One entry. Read: the cells point into the page (valid until the page changes); nil for a missing
// cell. Written: copied or taken over as the call says.
struct TListEntry {
  PCell Key = nullptr;
  PCell Data = nullptr;
  std::uint32_t Count = 0;
};

// A new page tree (not stored): the header with the id and the leaf flag, an empty root NODE.
PCellTree NewListPage(TObjId id, bool leaf);
// Entries of the page (child count of its root); 0 for nil.
int EntryCount(PConstCellTree page);
// Header words (the page must carry the 160-byte header; CheckListPage makes sure of it).
std::uint32_t PageWord(PConstCellTree page, std::uint32_t word);
void SetPageWord(PCellTree page, std::uint32_t word, std::uint32_t value);
inline bool IsLeafPage(PConstCellTree page) { return PageWord(page, kListPageLeafWord) != 0; }
// The count slot of entry i; 0 for i < 0 (the total before entry 0).
std::uint32_t PageCountSlot(PConstCellTree page, int i);
void SetPageCountSlot(PCellTree page, int i, std::uint32_t value);
// The number of elements below the page: its last count slot, 0 when empty.
std::uint32_t PageTotal(PConstCellTree page);
// Makes the page hold n entries: new ones empty, dropped ones freed (their count slots cleared).
void ResizePage(PCellTree page, int n);
// The asked parts of entry i (0 <= i < EntryCount).
void ReadEntry(PConstCellTree page, int i, std::uint8_t parts, TListEntry& entry);
PConstCell EntryKey(PConstCellTree page, int i);
PConstCell EntryData(PConstCellTree page, int i);
// Writes the asked parts of entry i; with copy the cells are copied, else the page takes them
// over (also when the write fails). A write-protected page raises "Объект защищен от записи".
void WriteEntry(PCellTree page, int i, std::uint8_t parts, bool copy, TListEntry& entry);
// Makes an entry slot at i (0 <= i <= EntryCount, at most kListPageCountSlots entries), moves the
// later count slots up by one place and writes the parts as WriteEntry does.
void InsertEntry(PCellTree page, int i, std::uint8_t parts, bool copy, TListEntry& entry);
// Removes entry i and moves the later count slots down by one place (their values unchanged).
void DeleteEntry(PCellTree page, int i);
// Cuts off the last n / 2 entries of a page of n entries into a new page tree of the same kind
// (id 0; the caller gives it one), their count slots reduced by the running total of the part
// that stays. Answers the new tree.
PCellTree SplitPage(PCellTree page);
// A new packed page tree (id 0) of the entries from..to - 1 of the page, their cells copied into
// one block, its header the given kListPageHeaderSize bytes with the entries' count slots
// reduced by base and the later slots zero. Packs as a page built entry by entry would.
PCellTree CopyListEntries(PConstCellTree page, int from, int to, const std::uint8_t* header,
                          std::uint32_t base);
// A new packed page tree of m entries (0..kListPageCountSlots) given by their cells (nil for a
// missing one), under a kListPageHeaderSize-byte header taken as it is (count slots included).
// The cells are copied; packs as a page built entry by entry would, so a cursor rewrites a page
// it changes as one block instead of growing cells beside it.
PCellTree PackListPage(const std::uint8_t* header, int m, const PConstCell* keys,
                       const PConstCell* datas);
// "nil", or "IDL=%d, Cnt=%d, (...)" with "[K=\"%s\", D=?|IDL=%d, N=%d]" per entry.
std::string PageText(PConstCellTree page);

// Checks a page read from the store before it is used: the header, the leaf flag, the entry
// count and running totals that grow with every entry (i + 1 in a leaf). Only a leaf root may be
// empty. Raises EKRList "Список поврежден (IDL=%d): страница %d: <reason>".
void CheckListPage(PConstCellTree page, TObjId id, TObjId idl, bool root, TCustomObjService* service);
// The child page id of entry i of an inner page, checked before every use: an INT cell holding a
// list id other than the page's own and the root's; raises as CheckListPage.
TObjId CheckedChildId(PConstCellTree page, int i, TObjId id, TObjId idl, TCustomObjService* service);
// The same for the data cell of entry i, already read.
TObjId CheckedChildIdOf(PConstCell child, int i, TObjId id, TObjId idl, TCustomObjService* service);
// The error of a damaged list, raised by the checks and the walks.
[[noreturn]] void RaiseDamagedList(TObjId idl, TObjId page, const std::string& reason);

// --- Snapshot manager ----------------------------------------------------------------------------

// The session's snapshot manager: per root IDL a list of snapshot slots (numbered from 1), each
// mapping page ids to saved copies of the pages as they were when the snapshot began. Also the
// session's random source for the cursors' sampled log lines.
class TDataListMan : public TObject {
 public:
  TDataListMan();
  ~TDataListMan() override;
  TDataListMan(const TDataListMan&) = delete;
  TDataListMan& operator=(const TDataListMan&) = delete;

  // A free slot for the IDL: the first empty one, else a new one.
  int AcquireSlot(TObjId idl);
  // Frees the slot and its copies; the IDL's entry goes with its last slot.
  void ReleaseSlot(TObjId idl, int slot);
  // The saved copy of the page in the slot; nil when the slot holds none.
  PConstCellTree SavedPage(TObjId idl, int slot, TObjId page) const;
  // Saves a copy of the page into every active slot of the IDL that holds none yet.
  void SaveForSnapshots(TObjId idl, TObjId page, PConstCellTree tree);
  bool HasSnapshots(TObjId idl) const;
  int ActiveSlotCount(TObjId idl) const;

  // A number in 0..n - 1 from the manager's own generator.
  std::uint32_t Random(std::uint32_t n);
  void SeedRandom(std::uint32_t seed) { FRandom.seed(seed); }

  // Pages opened through the manager's cursors (statistics).
  std::int64_t PageOpens = 0;

  // The opened pages of a state: live pages (no snapshot slot) that the manager's cursors opened
  // and checked there, kept open while a cursor works in the state, so that a walk does not open
  // and check again the pages it passed before. A cursor enters the state when it opens a list
  // and leaves it when it closes; the last to leave releases the state's pages. A page changed
  // through the state by anyone else (the state's Changes moved on) is checked again on its next
  // use (TDLObjAccess::Recheck).
  void EnterState(TState2* state);
  void LeaveState(TState2* state);
  // The kept page, taken out of the keeping; nil when none is kept.
  std::unique_ptr<TDLObjAccess, TObjAccess2Releaser> TakeOpened(TState2* state, TObjId page);
  // Keeps the opened page (a cursor's path step moving on); a page of a snapshot slot, or of a
  // state no cursor is in, is released instead.
  void ParkOpened(TState2* state, std::unique_ptr<TDLObjAccess, TObjAccess2Releaser> access);
  // Releases the kept page (before it is deleted).
  void ForgetOpened(TState2* state, TObjId page);
  // The check epoch of the state's kept pages: it moves on when the state changed since it was
  // last asked, except through NoteOwnChange.
  std::uint64_t OpenedEpoch(TState2* state);
  // A cursor changed the state itself (a new page stored, an emptied page deleted) and changes
  // from `before` to the state's count now: the kept pages stay checked when nothing else
  // changed the state meanwhile.
  void NoteOwnChange(TState2* state, std::uint64_t before);
  std::size_t OpenedCount(TState2* state) const;
  // An operation of one of the manager's cursors changed list pages of the state and ended well,
  // nothing else having moved the generation of list pages on since `before`: the kept pages it
  // did not change stay decoded.
  void NoteOwnPagesChanged(TState2* state, std::uint64_t before);

 private:
  struct TSlot {
    bool Used = false;
    std::map<TObjId, TCellTreeHolder> Pages;
  };
  struct TOpened;
  TOpened* OpenedOf(TState2* state);
  std::map<TObjId, std::vector<TSlot>> FSlots;
  std::map<TState2*, std::unique_ptr<TOpened>> FOpened;
  TState2* FLastState = nullptr;
  TOpened* FLastOpened = nullptr;
  std::minstd_rand FRandom;
};

// The data-list manager of the session, made on first use.
TDataListMan* SessionDataListMan(TSessionContext* session);

// --- Page access and path step -------------------------------------------------------------------

// A page as decoded by a path step (TDLPathStep): valid while the page's tree and the generation
// of list pages (ListPagesGeneration) stay the same.
struct TDLPageView {
  PConstCellTree Tree = nullptr;
  std::uint64_t Generation = 0;
  TCellTreeReader Reader;
  // The tree Reader was made for when that tree's root lay outside its block: the tree keeps
  // that side table while it lives, so the reader serves it again after changes in place. Nil
  // when the access may hold another tree at that address (the page opened or stored again).
  PConstCellTree ReaderTree = nullptr;
  void Drop() {
    Tree = nullptr;
    ReaderTree = nullptr;
  }
  PConstCell Root = nullptr;
  const std::uint8_t* Header = nullptr;  // the user data when it holds the whole header
  int Count = 0;
  bool Leaf = false;
  std::uint32_t Known = 0;  // bit i: Entry, Keys and Datas of entry i are filled
  PConstCell Keys[kListPageCountSlots];
  PConstCell Datas[kListPageCountSlots];
};

// The access to one page of one list: opened from the object service on first need (the id must
// be a list id, the page is checked), reading the saved copy of a snapshot slot when there is one,
// saving copies for the IDL's snapshots before the page is changed or deleted.
class TDLObjAccess : public TObjAccess2 {
 public:
  TDLObjAccess(TState2* state, TDataListMan* manager, TObjId idl, TObjId page, int slot);
  ~TDLObjAccess() override;

  // The page as this access sees it: the snapshot copy or the live page.
  PCellTree GetObj() override;
  TObjId GetID() override { return FPage; }
  TObject* GetAttached() override { return nullptr; }
  // With a snapshot slot raises "Нельзя модифицировать заблокированный на модификацию список";
  // else saves copies for active snapshots and makes the page writable in the write state.
  void BeginModify() override;

  // Opens the page and checks it (root: the root page of the list).
  void Open(bool root);
  // Releases the page and makes the access one of another page of the list, not yet opened.
  void Reset(TObjId page);
  // Deletes the page from the write state (a copy saved for active snapshots first).
  void DeletePage();
  void SetSlot(int slot) { FSlot = slot; }
  int Slot() const { return FSlot; }
  // A kept page taken back: checked again unless it is the tree checked last, in the check
  // epoch of then (TDataListMan::OpenedEpoch), checked as the same kind (root or not).
  void Recheck(bool root);
  // The cursor stored the page again as it built it: checked as it stands now.
  void NoteRewritten(bool root) { NoteChecked(root); }

  // The page as its path step decoded it last.
  TDLPageView View;

 protected:
  void ReleaseHold() override;

 private:
  TState2* FState;
  TDataListMan* FManager;
  TObjId FIDL;
  TObjId FPage;
  int FSlot;
  // Made writable once: the write state keeps its own copy from then on.
  bool FWritable = false;
  TObjAccess2Ptr FAccess;
  // The tree the state's access gave last, in a write state: it stays the page's while the state
  // stores and deletes nothing (its Changes) and no list access makes a page writable or a
  // cursor stores a page (a count that both move on), the only ways the object under a held
  // access moves.
  TCustomWriteState2* FWriter = nullptr;
  PCellTree FTree = nullptr;
  std::uint64_t FTreeChanges = 0;
  std::uint64_t FTreeModifies = 0;
  // What the last check saw: the tree, the check epoch and the kind.
  PConstCellTree FCheckedTree = nullptr;
  std::uint64_t FCheckedEpoch = 0;
  bool FCheckedRoot = false;
  void NoteChecked(bool root);
};

using TDLObjAccessPtr = std::unique_ptr<TDLObjAccess, TObjAccess2Releaser>;

// A cursor stores a list page through the state (which may then free the tree it held for the
// page): every page access asks the state for its tree again, also where the state does not
// count its changes (a state around another).
void NoteListPageStored();

// The generation of list pages: every operation that changes list pages moves it on when it
// ends (answering the generation before), so that the decoded pages of the paths (TDLPathStep)
// know when to decode again. The cursor that made the change keeps its own decoded pages that
// the change did not touch (TDLPathStep::Renew).
std::uint64_t ListPagesGeneration();
std::uint64_t NoteListPagesChanged();

// One level of a cursor's path: the page of that level and the position in it. The step keeps
// the page decoded (entry count, leaf flag, the entries' cells as far as they were asked for)
// while the page's tree and the generation of list pages stay the same.
class TDLPathStep : public TObject {
 public:
  TDLPathStep(TState2* state, TDataListMan* manager, TObjId idl, int slot);
  ~TDLPathStep() override;

  // Opens the page (when the step holds another one) and checks it.
  void SetPage(TObjId page, bool root);
  // The step holds no page.
  void DropPage();
  // Hands a live page over to the manager's kept pages of the state (else releases it): the step
  // leaves the path.
  void Park();
  TObjId PageId() const { return FAccess ? FAccess->GetID() : 0; }
  bool HasPage() const { return FAccess != nullptr; }
  PCellTree Page() const { return FAccess ? FAccess->GetObj() : nullptr; }
  // Makes the page writable and answers it.
  PCellTree WritablePage();
  TDLObjAccess* Access() const { return FAccess.get(); }
  void SetSlot(int slot);

  // The page as decoded: what EntryCount, IsLeafPage, PageCountSlot, EntryKey and EntryData give
  // for Page(). Not for use between the changes of an operation that writes the page.
  int Entries() { return View().Count; }
  bool Leaf() { return View().Leaf; }
  std::uint32_t CountSlot(int i) { return CountSlotOf(View(), i); }
  std::uint32_t Total() { return CountSlot(Entries() - 1); }
  PConstCell Key(int i) { return EntryCell(View(), i, 1); }
  PConstCell Data(int i) { return EntryCell(View(), i, 2); }
  // The same read from a view that Decoded gave, for walks that read a page many times: the view
  // stays right while nothing changes the page.
  TDLPageView& Decoded() { return View(); }
  static std::uint32_t CountSlotOf(const TDLPageView& view, int i) {
    return view.Header && i >= 0 && i < kListPageCountSlots
               ? LoadLE32(view.Header + 4 * (kListPageFirstCountWord + static_cast<std::uint32_t>(i)))
               : 0;
  }
  static PConstCell KeyOf(TDLPageView& view, int i) { return EntryCell(view, i, 1); }
  static PConstCell DataOf(TDLPageView& view, int i) { return EntryCell(view, i, 2); }
  // Drops the decoded page: after a change of the page's entries or flags.
  void Forget() { ViewState().Tree = nullptr; }
  // A page decoded in generation from and not changed since stays decoded in generation to.
  void Renew(std::uint64_t from, std::uint64_t to) {
    TDLPageView& view = ViewState();
    if (view.Tree && view.Generation == from) view.Generation = to;
  }

  int Pos = 0;

 private:
  // The decoded page travels with the page's access, so that a kept page taken back
  // (TDataListMan::TakeOpened) is read without decoding it again.
  TDLPageView& ViewState() { return FAccess ? FAccess->View : FNoView; }
  TDLPageView& View() {
    PConstCellTree tree = Page();
    TDLPageView& view = ViewState();
    if (tree != view.Tree || ListPagesGeneration() != view.Generation) Decode(view, tree);
    return view;
  }
  static void Decode(TDLPageView& view, PConstCellTree tree);
  static PConstCell EntryCell(TDLPageView& view, int i, int part);

  TDLPageView FNoView;
  TState2* FState;
  TDataListMan* FManager;
  TObjId FIDL;
  int FSlot;
  TDLObjAccessPtr FAccess;
};

// --- In-page search and saved paths --------------------------------------------------------------

// The binary search inside one page: by key (the given key cell against entry i's key cell), by
// count (the given number against entry i's count slot), by data (refused).
class TListLeafFind : public TCustomBinaryFind {
 public:
  static constexpr std::uint8_t fkKey = 0;
  static constexpr std::uint8_t fkData = 1;
  static constexpr std::uint8_t fkCount = 2;

  // Negative, zero or positive as the given key sorts before, with or after the stored one.
  using TCompare = int (*)(void* user, PConstCell given, PConstCell stored);

  int Compare(const void* key, int index) override;
  int Count() override { return EntryCount(Page); }

  PConstCellTree Page = nullptr;
  std::uint8_t Kind = fkKey;
  TCompare KeyCompare = nullptr;
  void* User = nullptr;
};

// The position in the page for the key: -1 on an empty page or when the result lies at or beyond
// the entry count. By key the mode must be bfFirstPlace or bfLastPlace ("Error find mode for
// FindPos"); a search by data raises "Недопустимая операция !!!!". found tells whether a probe
// compared equal.
int FindInPage(TListLeafFind& finder, PConstCellTree page, std::uint8_t kind, const void* key,
               std::uint8_t mode, bool* found = nullptr);

// A saved cursor path: the position and, per level, the page id and the position in it.
class TPathSave : public TObject {
 public:
  ~TPathSave() override;

  std::int32_t Position = 0;
  std::vector<std::pair<TObjId, int>> Levels;
};

}  // namespace kr
