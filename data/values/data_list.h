// The list store's cursor: TDataList walks the counted page tree of one stored list (page format
// in list_help.h), finds an element by key or by position in logarithmic time, inserts and
// deletes elements and keeps the pages' keys and running totals right.
//
// The cursor stands at a position 0..count (count itself is the append position) through a path
// of page steps from the root to a leaf. It reads and writes pages through an open state of the
// object service (a write state for changes); it belongs to the thread of its session and takes
// no lock. Several cursors on one list in one session coordinate their snapshots through the
// session's manager (TDataListMan): inside a snapshot a cursor keeps reading the pages as they
// were when the snapshot began and refuses to change them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/values/list_help.h"

namespace kr {

// Locate types (TDataList::Locate).
inline constexpr std::uint8_t kLocateFirst = 0;      // first equal key (else first greater)
inline constexpr std::uint8_t kLocateLast = 1;       // last equal key (else last smaller)
inline constexpr std::uint8_t kLocateBefore = 2;     // the element before the first not smaller
inline constexpr std::uint8_t kLocateInsertPos = 3;  // the place after the equal keys

class TDataList : public TObject {
 public:
  // Key order: negative, zero or positive as the given key sorts before, with or after the stored
  // one. None installed: the cell order (CompareCells).
  using TKeyCompare = std::function<int(PConstCell given, PConstCell stored)>;
  // Data equality. None installed: equal bytes (SameCell).
  using TDataEqual = std::function<bool(PConstCell given, PConstCell stored)>;

  // Create: a closed cursor. Without a manager the cursor keeps one of its own.
  explicit TDataList(TDataListMan* manager = nullptr);
  static std::unique_ptr<TDataList> Create(TDataListMan* manager);
  // A new empty list in the write state.
  static std::unique_ptr<TDataList> CreateNew(TState2* state, TDataListMan* manager);
  // An existing list.
  static std::unique_ptr<TDataList> CreateOpen(TState2* state, TDataListMan* manager, TObjId idl);
  // Ends every snapshot the cursor holds.
  ~TDataList() override;
  TDataList(const TDataList&) = delete;
  TDataList& operator=(const TDataList&) = delete;

  // --- opening ---
  // A new list: the state must be a write state; an open cursor raises
  // "Сначала закройте старый список".
  void New(TState2* state);
  // Opens the list whose root page is IDL; an open cursor raises "Сначала закройте старый список".
  void Open(TState2* state, TObjId idl);
  // Drops path, position, IDL, state and count; deletes nothing.
  void Close();
  // Deletes every page of the list and closes. A damaged list raises before anything is deleted.
  void DestroyList();
  bool IsOpen() const { return FIDL != 0; }
  TObjId IDL() const { return FIDL; }
  TState2* State() const { return FState; }

  // --- elements ---
  // Finds by key, or by key and data. With a key alone the answer tells whether an equal key
  // stands at the place found: type 0 the first element not below the key, type 2 the one before
  // it, type 1 the last element not above the key, type 3 the place after the equal keys (types
  // 0 and 2 answer false at the append position or before a greater first element, type 1 before
  // a greater first element). With key and data the equal keys are scanned from the first for
  // equal data (found: type 2 one back, type 3 one on; not found: false, the position after the
  // equal keys). Data alone is refused ("Недопустимая операция !!!!", after a warning line);
  // types above 3 answer false.
  bool Locate(std::uint8_t type, PConstCell key, PConstCell data);
  // Inserts at the position (which then names the new element). The cursor takes both cells over
  // (freed when the insert fails).
  void Insert(TCellHolder key, TCellHolder data);
  // Deletes the element at the position ("Удалять уже нечего" on an empty list, "Неверная
  // позиция" at the append position); the position then stays, or names the new last element.
  void Delete();
  // 0..count; outside raises "Позиция выходит за допустимый диапазон".
  void SetPosition(std::int32_t p);
  // Relative move: delta 0 answers 0; a target below 0 goes to 0 and answers -position; a target
  // beyond the last element goes to the append position and answers position - count + 1 (0 or
  // less); otherwise answers delta. Without a path raises "Сначала выставьте позицию".
  std::int32_t Move(std::int32_t delta);
  // Move with the target clamped into 0..count - 1 first; answers the change.
  std::int32_t MoveClamped(std::int32_t delta);
  // The cells of the element at the position, owned by the cursor until the position changes;
  // nil at the append position.
  PConstCell CurrentKeyCell();
  PConstCell CurrentDataCell();
  std::int32_t Count() const { return FCount; }
  std::int32_t Position() const { return FPosition; }

  // Search mode (u32 1 of the root page).
  std::uint32_t SearchMode();
  void SetSearchMode(std::uint32_t value);

  // --- paths and snapshots ---
  // A stack of positions with their paths; a path restored after the list changed is sought
  // afresh. Restoring from an empty stack raises "Нет сохраненного пути списка".
  void SavePath();
  void RestorePath();
  int SavedPathCount() const { return static_cast<int>(FSavedPaths.size()); }
  // Nested; the outermost end goes back to the live pages and reads the count again.
  void BeginSnapshot();
  void EndSnapshot();
  int SnapshotDepth() const { return FSnapshotDepth; }
  int SnapshotSlot() const { return FSnapshotSlot; }

  // --- comparisons ---
  void SetKeyCompare(TKeyCompare compare) { FKeyCompare = std::move(compare); }
  void SetDataEqual(TDataEqual equal) { FDataEqual = std::move(equal); }
  int CompareKeys(PConstCell given, PConstCell stored);
  bool DataEqual(PConstCell given, PConstCell stored);

  // --- debugging ---
  // The text Dump writes: "<PathStep=%d, Pos=%d, %s>, ..." and then
  // "IDL=%d, Pos=%d, Cnt=%d, Lists: %s".
  std::string DumpText();
  // Writes DumpText to the channel "TDataList".
  void Dump();
  // Levels of the path, and the page id and in-page position at a level (0 is the root).
  int PathDepth() const { return static_cast<int>(FPath.size()); }
  TObjId PathPageId(int level) const;
  int PathPos(int level) const;
  TDataListMan* Manager() const { return FManager; }

  // Name of the list in log lines.
  std::string Name;

 private:
  void CheckOpen() const;
  void DropCurrent();
  void FillCurrent();
  // The path for the position, from the root down.
  void SeekPath(std::int32_t p);
  void SeekFrom(int level, std::int32_t remaining);
  std::unique_ptr<TDLPathStep> MakeStep();
  TDLPathStep& StepAt(int level);
  // Shortens the path to n levels; the pages of the levels that go stay kept for the next walks.
  void TrimPath(std::size_t n);
  // Opens the child of the entry at the step's position into the next level and checks that its
  // total matches the parent's count slots.
  void Descend(int level);
  std::int32_t PositionByPath() const;
  bool LocateByKey(std::uint8_t type, PConstCell key);
  // A page being rewritten: its header (count slots included) and its entries' cells, which
  // point into the page or into cells the operation holds until the rewrite is stored.
  struct TPageEdit;
  void GatherPage(int level, TPageEdit& edit);
  // Stores the edited page of the level as one packed block; an edit of more than
  // kListPageMaxEntries entries splits, adding an entry to the parent (and a new root level at
  // the root). lastChanged: the page's last key changed, so the keys above follow.
  void StoreEdited(int level, TPageEdit& edit, bool lastChanged);
  void PropagateLastKey(int level);
  TCustomWriteState2& WriteState();
  TObjId NewPageId();
  // Stores the packed page under the id, the state taking it over.
  void StorePage(TObjId id, TCellTreeHolder& page);
  void ReadCount();
  static int CompareThunk(void* user, PConstCell given, PConstCell stored);

  TObjId FIDL = 0;
  TState2* FState = nullptr;
  std::int32_t FPosition = 0;
  std::int32_t FCount = 0;
  TCellHolder FCurKey;
  TCellHolder FCurData;
  bool FCurFilled = false;
  std::vector<std::unique_ptr<TDLPathStep>> FPath;
  TListLeafFind FFinder;
  std::vector<std::unique_ptr<TPathSave>> FSavedPaths;
  TKeyCompare FKeyCompare;
  TDataEqual FDataEqual;
  std::unique_ptr<TDataListMan> FOwnManager;
  TDataListMan* FManager;
  int FSnapshotDepth = 0;
  int FSnapshotSlot = 0;
};

}  // namespace kr
