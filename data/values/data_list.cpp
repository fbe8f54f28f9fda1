/*
 * Keeps an ordered list of key and data cells as a tree of pages under the root id FIDL. Leaves
 * hold the elements; an inner page holds for each child its last key, its id and a running count
 * of elements. FPath, one step per level from the root to a leaf, is the shared state, and
 * FPosition must name the same place. New or Open comes first and stands on position 0; seeks then
 * go down by count and locates by key, both through Descend. Insert and Delete gather a page into
 * TPageEdit, and StoreEdited writes it back or splits it.
 */
#include "data/values/data_list.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <set>

#include "platform/format.h"

namespace kr {

namespace {

std::string N(std::int64_t value) { return std::to_string(value); }

// The in-page search of TCustomBinaryFind in its two place modes (the same probes in the same
// order), over a page step's decoded entries: the insertion place for the key, and whether a
// probe compared equal.
template <class TCompareAt>
int FindPlace(int count, bool last, TCompareAt&& compare, bool* found = nullptr) {
  // With entries 10, 20, 20 and key 20, the first place is 1 and the last place is 3, behind the
  // equal ones. A positive compare means that the key is greater than the entry. No entries give
  // place 0.
  int index = 0;
  bool hit = false;
  int lo = 0;
  int hi = count - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    index = mid;
    const int c = compare(mid);
    if (c == 0) hit = true;
    if (last ? c >= 0 : c > 0) {
      lo = mid + 1;
      // When the last probe is still before the place, the place is the one after it; without this
      // the answer would be an entry that belongs in front of the key.
      if (lo > hi) index = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (found) *found = hit;
  return index;
}

// Moves the generation of list pages on when an operation that writes pages ends, also by an
// error, so that no cursor uses a page decoded before the change. The writing cursor's own
// decoded pages stay when nothing else changed pages meanwhile and the operation succeeded: it
// drops (TDLPathStep::Forget) those whose entries it changes.
class TPagesChanged {
 public:
  // Make it before the first page changes: the generation and the number of errors in flight are
  // read here and compared at the end.
  TPagesChanged(std::vector<std::unique_ptr<TDLPathStep>>& path, TDataListMan* manager,
                TState2* state)
      : FPath(path),
        FManager(manager),
        FState(state),
        FStart(ListPagesGeneration()),
        FErrors(std::uncaught_exceptions()) {}
  TPagesChanged(const TPagesChanged&) = delete;
  TPagesChanged& operator=(const TPagesChanged&) = delete;
  ~TPagesChanged() {
    const std::uint64_t before = NoteListPagesChanged();
    // If the generation was 7 at the start and is still 7 here, nobody else changed pages, and the
    // steps are renewed from 7 to 8. The errors are compared as counts, so that an operation run
    // during another error's unwinding is still seen as successful.
    if (before != FStart || std::uncaught_exceptions() != FErrors) return;
    for (auto& step : FPath) step->Renew(before, before + 1);
    if (FManager) FManager->NoteOwnPagesChanged(FState, before);
  }

 private:
  std::vector<std::unique_ptr<TDLPathStep>>& FPath;
  TDataListMan* FManager;
  TState2* FState;
  std::uint64_t FStart;
  int FErrors;
};

}  // namespace

TDataList::TDataList(TDataListMan* manager) : FManager(manager) {
  // Without a manager from the caller the list makes and owns one; a manager passed in is only
  // pointed to and must outlive the list.
  if (!FManager) {
    FOwnManager = std::make_unique<TDataListMan>();
    FManager = FOwnManager.get();
  }
  FFinder.KeyCompare = &TDataList::CompareThunk;
  // The finder calls back through this address, so the list must stay where it was constructed.
  FFinder.User = this;
}

std::unique_ptr<TDataList> TDataList::Create(TDataListMan* manager) {
  return std::make_unique<TDataList>(manager);
}

std::unique_ptr<TDataList> TDataList::CreateNew(TState2* state, TDataListMan* manager) {
  auto list = std::make_unique<TDataList>(manager);
  list->New(state);
  return list;
}

std::unique_ptr<TDataList> TDataList::CreateOpen(TState2* state, TDataListMan* manager,
                                                 TObjId idl) {
  auto list = std::make_unique<TDataList>(manager);
  list->Open(state, idl);
  return list;
}

TDataList::~TDataList() {
  // The steps were made with the state and the manager, so they go before the list leaves them. A
  // closed list has FIDL 0 and has nothing to leave.
  FPath.clear();
  if (FIDL != 0 && FManager) FManager->LeaveState(FState);
  if (FSnapshotDepth > 0 && FManager) FManager->ReleaseSlot(FIDL, FSnapshotSlot);
}

int TDataList::CompareThunk(void* user, PConstCell given, PConstCell stored) {
  return static_cast<TDataList*>(user)->CompareKeys(given, stored);
}

int TDataList::CompareKeys(PConstCell given, PConstCell stored) {
  // The order must be the one the stored elements were inserted in: the searches halve the pages
  // and miss keys that are sorted otherwise.
  return FKeyCompare ? FKeyCompare(given, stored) : CompareCells(given, stored);
}

bool TDataList::DataEqual(PConstCell given, PConstCell stored) {
  return FDataEqual ? FDataEqual(given, stored) : SameCell(given, stored);
}

// --- opening -------------------------------------------------------------------------------------

void TDataList::CheckOpen() const {
  if (!IsOpen()) throw EKRList("Список не открыт");
}

TCustomWriteState2& TDataList::WriteState() {
  // A null state fails the cast too and raises. Some callers use this method only for that check,
  // before they change anything.
  auto* state = dynamic_cast<TCustomWriteState2*>(FState);
  if (!state) throw EKRList("Изменение списка вне модифицирующей сессии");
  return *state;
}

void TDataList::New(TState2* state) {
  if (IsOpen()) throw EKRList("Сначала закройте старый список");
  auto* writer = dynamic_cast<TCustomWriteState2*>(state);
  if (!writer) throw EKRList("Изменение списка вне модифицирующей сессии");
  const TObjId id = writer->NewId(0);
  TCellTreeHolder root(NewListPage(id, true));
  // The empty root page is stored first, because Open reads it back by its id.
  writer->ObjPut(id, root.get());
  Open(state, id);
}

void TDataList::Open(TState2* state, TObjId idl) {
  if (IsOpen()) throw EKRList("Сначала закройте старый список");
  if (!state || idl == 0) throw EKRList("Список не открыт");
  FState = state;
  FIDL = idl;
  FPosition = 0;
  FCount = 0;
  FManager->EnterState(state);
  try {
    // SeekPath puts the root page into step 0, from which ReadCount takes the total, so the order
    // matters. On an error Close leaves the state entered above and the list is closed again.
    SeekPath(0);
    ReadCount();
  } catch (...) {
    Close();
    throw;
  }
}

void TDataList::ReadCount() {
  const std::uint32_t total = PageTotal(StepAt(0).Page());
  FCount = static_cast<std::int32_t>(total);
}

// Also works on a list that is already closed: each release depends on a field that is then zero.
// FIDL and FState are cleared only after the manager calls that need them.
void TDataList::Close() {
  DropCurrent();
  FPath.clear();
  FSavedPaths.clear();
  if (FSnapshotDepth > 0) FManager->ReleaseSlot(FIDL, FSnapshotSlot);
  if (FIDL != 0) FManager->LeaveState(FState);
  FSnapshotDepth = 0;
  FSnapshotSlot = 0;
  FIDL = 0;
  FState = nullptr;
  FPosition = 0;
  FCount = 0;
}

void TDataList::DestroyList() {
  if (!IsOpen()) return;
  if (FSnapshotDepth > 0)
    throw EKRList("Нельзя модифицировать заблокированный на модификацию список");
  WriteState();
  TCustomObjService* service = FState->Service;
  // Every page is found and checked first, so that a damaged list raises before anything goes;
  // children come before their parent, as they are deleted.
  std::vector<TObjId> order;
  // An id met twice would mean a loop or a shared page; without this set the walk could run
  // forever or delete a page twice.
  std::set<TObjId> seen;
  struct TFrame {
    TObjId Id;
    int Depth;
    std::vector<std::pair<TObjId, std::uint32_t>> Children;  // id, elements below it
    std::size_t Next = 0;
  };
  std::vector<TFrame> stack;
  // Checks one page and pushes it with its children. The root has no parent to compare totals
  // with, so its total is passed as 0 and not checked. Without a service the check of the id's
  // kind is skipped.
  auto enter = [&](TObjId id, std::uint32_t total, int depth) {
    if (depth >= kListMaxDepth) RaiseDamagedList(FIDL, id, "слишком глубокий путь");
    if (service && !service->IsType0Id(id)) throw EKRList("Вместо списка получен объект");
    if (!seen.insert(id).second) RaiseDamagedList(FIDL, id, "страница встречена дважды");
    TDLObjAccess access(FState, FManager, FIDL, id, 0);
    access.Open(depth == 0);
    PConstCellTree page = access.GetObj();
    if (depth > 0 && PageTotal(page) != total)
      RaiseDamagedList(FIDL, id, "счетчики не сходятся с родительской страницей");
    TFrame frame{id, depth, {}, 0};
    // Count slots are running totals, so a child's own total is the difference from the slot
    // before: 4, 9, 15 mean children of 4, 5 and 6 elements.
    if (!IsLeafPage(page)) {
      const int n = EntryCount(page);
      for (int i = 0; i < n; ++i)
        frame.Children.emplace_back(CheckedChildId(page, i, id, FIDL, service),
                                    PageCountSlot(page, i) - PageCountSlot(page, i - 1));
    }
    stack.push_back(std::move(frame));
  };
  enter(FIDL, 0, 0);
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next < top.Children.size()) {
      // Copied out, and top is not used after enter, which pushes a frame and may move the whole
      // stack in memory.
      const auto [child, total] = top.Children[top.Next++];
      enter(child, total, top.Depth + 1);
      continue;
    }
    // A page is listed once its children are through: a root with leaves 5 and 6 gives 5, 6, root.
    order.push_back(top.Id);
    stack.pop_back();
  }
  // The list's own copies and steps go before the pages they refer to are deleted.
  DropCurrent();
  FPath.clear();
  for (TObjId id : order) {
    TDLObjAccess access(FState, FManager, FIDL, id, 0);
    if (FManager->HasSnapshots(FIDL)) access.Open(id == FIDL);
    access.DeletePage();
  }
  Close();
}

// --- path ----------------------------------------------------------------------------------------

std::unique_ptr<TDLPathStep> TDataList::MakeStep() {
  // The slot is 0 outside a snapshot; inside one, a step added later reads through the same slot
  // as the older steps.
  return std::make_unique<TDLPathStep>(FState, FManager, FIDL, FSnapshotSlot);
}

TDLPathStep& TDataList::StepAt(int level) {
  while (static_cast<int>(FPath.size()) <= level) FPath.push_back(MakeStep());
  // The path holds pointers to the steps, so a reference returned here stays good when the path
  // grows; Descend relies on that.
  return *FPath[static_cast<std::size_t>(level)];
}

// References to steps from level n on are dead after this call.
void TDataList::TrimPath(std::size_t n) {
  if (FPath.size() <= n) return;
  for (std::size_t l = n; l < FPath.size(); ++l) FPath[l]->Park();
  FPath.resize(n);
}

// The caller sets Pos of this level first. The child is checked before it is used: its id, the
// depth, that it is not already on the path, and that its total agrees with this page. Pos of the
// new level is left to the caller.
void TDataList::Descend(int level) {
  TDLPathStep& step = StepAt(level);
  TDLPageView& view = step.Decoded();
  const TObjId child = CheckedChildIdOf(TDLPathStep::DataOf(view, step.Pos), step.Pos,
                                        step.PageId(), FIDL, FState->Service);
  if (level + 1 >= kListMaxDepth) RaiseDamagedList(FIDL, child, "слишком глубокий путь");
  for (int l = 0; l <= level; ++l)
    if (FPath[static_cast<std::size_t>(l)]->PageId() == child)
      RaiseDamagedList(FIDL, child, "страница встречена дважды");
  // The difference of two running counts: slots 4 and 9 with Pos 1 expect a child of 5 elements.
  const std::uint32_t expected =
      TDLPathStep::CountSlotOf(view, step.Pos) - TDLPathStep::CountSlotOf(view, step.Pos - 1);
  TDLPathStep& next = StepAt(level + 1);
  next.SetPage(child, false);
  if (next.Total() != expected)
    RaiseDamagedList(FIDL, child, "счетчики не сходятся с родительской страницей");
}

void TDataList::SeekPath(std::int32_t p) {
  StepAt(0).SetPage(FIDL, true);
  // SeekFrom counts elements from 1, so position 0 asks for the first one. Position FCount asks
  // for one more than there is and ends behind the last entry.
  SeekFrom(0, p + 1);
}

// With root slots 4, 9, 15 and position 6, remaining is 7. The first slot not below 7 is at index
// 1, the 4 elements before it are taken off, and the remaining 3 gives Pos 2 in that leaf.
void TDataList::SeekFrom(int level, std::int32_t remaining) {
  for (int l = level;; ++l) {
    TDLPathStep& step = StepAt(l);
    const TDLPageView& view = step.Decoded();
    const int n = view.Count;
    if (view.Leaf) {
      // The upper bound is n and not n - 1, since the place after the last entry is valid for an
      // insertion.
      step.Pos = std::clamp<std::int32_t>(remaining - 1, 0, n);
      TrimPath(static_cast<std::size_t>(l) + 1);
      return;
    }
    const std::int64_t wanted = std::max(remaining, 1);
    int i = FindPlace(n, false, [&](int index) {
      const std::int64_t stored = TDLPathStep::CountSlotOf(view, index);
      return wanted < stored ? -1 : wanted > stored ? 1 : 0;
    });
    // A number beyond the last slot goes to the last child. With slots 4, 9, 15 and position 15,
    // remaining 16 becomes 7 there, and the leaf of 6 entries gives Pos 6.
    if (i >= n) i = n - 1;
    remaining -= static_cast<std::int32_t>(TDLPathStep::CountSlotOf(view, i - 1));
    step.Pos = i;
    Descend(l);
  }
}

// The reverse of SeekFrom: inner levels add the elements before their child, the leaf adds its
// Pos. Slots 4, 9, 15 with Pos 1, then Pos 2 in the leaf, give 4 + 2 = 6.
std::int32_t TDataList::PositionByPath() const {
  std::int64_t position = 0;
  for (const auto& step : FPath) {
    const TDLPageView& view = step->Decoded();
    position += view.Leaf ? step->Pos : TDLPathStep::CountSlotOf(view, step->Pos - 1);
  }
  return static_cast<std::int32_t>(position);
}

TObjId TDataList::PathPageId(int level) const {
  if (level < 0 || level >= PathDepth()) return 0;
  return FPath[static_cast<std::size_t>(level)]->PageId();
}

int TDataList::PathPos(int level) const {
  // Answers -1 for a missing level because 0 is a real place on a page.
  if (level < 0 || level >= PathDepth()) return -1;
  return FPath[static_cast<std::size_t>(level)]->Pos;
}

// --- current cells -------------------------------------------------------------------------------

void TDataList::DropCurrent() {
  FCurKey.reset();
  FCurData.reset();
  FCurFilled = false;
}

// The cells are copied out once per position, so the pointers returned to callers survive a
// rewrite of the page; they end with the next DropCurrent. Behind the last element both cells are
// null, and that counts as filled too.
void TDataList::FillCurrent() {
  CheckOpen();
  if (FCurFilled) return;
  if (FPosition < 0 || FPosition > FCount) throw EKRList("Неверная позиция в списке");
  FCurKey.reset();
  FCurData.reset();
  if (FPosition < FCount && !FPath.empty()) {
    TDLPathStep& leaf = *FPath.back();
    if (leaf.Pos < leaf.Entries()) {
      FCurKey.reset(CopyCell(leaf.Key(leaf.Pos)));
      FCurData.reset(CopyCell(leaf.Data(leaf.Pos)));
    }
  }
  FCurFilled = true;
}

PConstCell TDataList::CurrentKeyCell() {
  FillCurrent();
  return FCurKey.get();
}

PConstCell TDataList::CurrentDataCell() {
  FillCurrent();
  return FCurData.get();
}

// --- positioning ---------------------------------------------------------------------------------

void TDataList::SetPosition(std::int32_t p) {
  // A path exists only while the list is open, so this short way needs no CheckOpen. FCount itself
  // is a valid position, behind the last element.
  if (p == FPosition && !FPath.empty()) return;
  CheckOpen();
  if (p < 0 || p > FCount) throw EKRList("Позиция выходит за допустимый диапазон");
  FPosition = p;
  DropCurrent();
  SeekPath(p);
}

std::int32_t TDataList::Move(std::int32_t delta) {
  if (FPath.empty() || !IsOpen()) throw EKRList("Сначала выставьте позицию");
  if (delta == 0) return 0;
  // In 64 bits, so that a large delta cannot overflow.
  const std::int64_t target = static_cast<std::int64_t>(FPosition) + delta;
  const std::int32_t old = FPosition;
  DropCurrent();
  if (target < 0) {
    FPosition = 0;
    SeekPath(0);
    return -old;
  }
  if (target > static_cast<std::int64_t>(FCount) - 1) {
    FPosition = FCount;
    SeekPath(FCount);
    return old - FCount + 1;
  }
  // Climb to the lowest level whose page covers the target, then descend again by count.
  std::int64_t start = 0;
  int level = 0;
  std::int64_t levelStart = 0;
  // Here start is the position of the first element of the page at level l. With slots 4, 9, 15 at
  // position 6 and target 8, the root covers 0..14 and the leaf 4..8, so level is 1 and levelStart
  // 4. SeekFrom gets 8 - 4 + 1 = 5, which is Pos 4 in the same leaf.
  for (int l = 0; l < PathDepth(); ++l) {
    TDLPathStep& step = *FPath[static_cast<std::size_t>(l)];
    const std::int64_t total = step.Total();
    if (target >= start && target < start + total) {
      level = l;
      levelStart = start;
    } else {
      break;
    }
    // Added after the test, since it moves start on to the child's first element.
    if (!step.Leaf()) start += step.CountSlot(step.Pos - 1);
  }
  FPosition = static_cast<std::int32_t>(target);
  SeekFrom(level, static_cast<std::int32_t>(target - levelStart + 1));
  if (PositionByPath() != FPosition) RaiseError("GetPositionByPath <> FPosition");
  return delta;
}

std::int32_t TDataList::MoveClamped(std::int32_t delta) {
  if (FPath.empty() || !IsOpen()) throw EKRList("Сначала выставьте позицию");
  // The last element, or 0 in an empty list. From behind the end this steps back even for delta 0:
  // with 10 elements at position 10 the target is 9 and the change -1.
  const std::int64_t last = std::max<std::int64_t>(FCount - 1, 0);
  const std::int64_t target =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(FPosition) + delta, 0, last);
  const std::int32_t change = static_cast<std::int32_t>(target - FPosition);
  if (change == 0) return 0;
  return Move(change);
}

// --- locate --------------------------------------------------------------------------------------

bool TDataList::LocateByKey(std::uint8_t type, PConstCell key) {
  const bool upper = type == kLocateLast || type == kLocateInsertPos;
  StepAt(0).SetPage(FIDL, true);
  for (int l = 0;; ++l) {
    TDLPathStep& step = StepAt(l);
    TDLPageView& view = step.Decoded();
    const int n = view.Count;
    const int i = FindPlace(n, upper, [&](int index) {
      return CompareKeys(key, TDLPathStep::KeyOf(view, index));
    });
    if (view.Leaf) {
      step.Pos = i;
      TrimPath(static_cast<std::size_t>(l) + 1);
      break;
    }
    // A key beyond all entries goes to the last child, so the place ends up behind that child's
    // elements.
    step.Pos = i >= n ? n - 1 : i;
    Descend(l);
  }
  FPosition = PositionByPath();
  // Whether an equal key stands beside the place: at it for the lower bound, before it for the
  // upper bound (which may be the last element of the previous leaf: the key of the nearest
  // inner entry before the path is that element's key).
  TDLPathStep& leaf = *FPath.back();
  if (!upper) return leaf.Pos < leaf.Entries() && CompareKeys(key, leaf.Key(leaf.Pos)) == 0;
  if (FPosition == 0) return false;
  if (leaf.Pos > 0) return CompareKeys(key, leaf.Key(leaf.Pos - 1)) == 0;
  for (int l = PathDepth() - 2; l >= 0; --l) {
    TDLPathStep& step = *FPath[static_cast<std::size_t>(l)];
    if (step.Pos > 0) return CompareKeys(key, step.Key(step.Pos - 1)) == 0;
  }
  return false;
}

bool TDataList::Locate(std::uint8_t type, PConstCell key, PConstCell data) {
  CheckOpen();
  if (!key && !data) throw EKRList("Необходимо передать хотя бы один параметр для поиска!");
  DropCurrent();
  if (!key) {
    DataListsLog().Write("Внимание! Поиск по данным в списке.");
    FindInPage(FFinder, StepAt(0).Page(), TListLeafFind::fkData, data,
               TCustomBinaryFind::bfFirstPlace);
    return false;
  }
  if (type > kLocateInsertPos) return false;
  if (data) {
    // With data given, the walk starts at the first equal key and goes on one element at a time
    // until the data matches or the key changes. Without a match the position stays at the first
    // element after the equal keys.
    LocateByKey(kLocateFirst, key);
    std::int32_t steps = 0;
    while (FPosition < FCount) {
      TDLPathStep& leaf = *FPath.back();
      if (CompareKeys(key, leaf.Key(leaf.Pos)) != 0) break;
      if (DataEqual(data, leaf.Data(leaf.Pos))) {
        // Move stops at the ends: before the first element it stays at 0, and after the last it
        // goes to FCount, a valid place for an insertion.
        if (type == kLocateBefore) Move(-1);
        if (type == kLocateInsertPos) Move(1);
        return true;
      }
      ++steps;
      // Writes at most at each hundredth step from 200 on, and then only when the random draw
      // gives 0, so that long walks do not flood the log.
      if (steps > 100 && steps % 100 == 0 && !Name.empty() && FManager->Random(100) == 0)
        DataListsLog().Write(plat::Format("Список %s много перебирает: %d", {Name, steps}));
      // Position and leaf place advance together; only at the end of a leaf is the path walked
      // again from the root.
      ++FPosition;
      if (leaf.Pos + 1 < leaf.Entries()) {
        ++leaf.Pos;
      } else {
        SeekPath(FPosition);
      }
    }
    DropCurrent();
    return false;
  }
  const bool found = LocateByKey(type, key);
  switch (type) {
    case kLocateFirst:
    case kLocateBefore:
      // No element is left to stand on when the place is behind the list, or in front of it
      // without an equal key.
      if (FPosition == FCount || (FPosition == 0 && !found)) return false;
      // The step back is taken without an equal key too; the position is then on the next smaller
      // element and the answer is false.
      if (type == kLocateBefore && FPosition > 0) Move(-1);
      return found;
    case kLocateLast:
      if (FPosition == 0) return false;
      if (FPosition == FCount && !found) return false;
      // The upper bound lies one behind the last equal key: in a, b, b, c the key b gives 3, and
      // the element is at 2.
      Move(-1);
      return found;
    default:  // kLocateInsertPos
      return found;
  }
}

// --- changes -------------------------------------------------------------------------------------

TObjId TDataList::NewPageId() { return WriteState().NewId(0); }

void TDataList::StorePage(TObjId id, TCellTreeHolder& page) {
  // A page carries its own id, so it is written in before the page is handed over.
  SetPageWord(page.get(), kListPageIdWord, id);
  TCustomWriteState2& state = WriteState();
  // Read before the store, so that the manager can tell this list's own change from others in the
  // state.
  const std::uint64_t before = state.Changes();
  try {
    state.ObjPutPacked(id, page);
  } catch (...) {
    // The store may have changed something before it failed, so it is noted in either case; only a
    // success is reported as the list's own change.
    NoteListPageStored();
    throw;
  }
  NoteListPageStored();
  FManager->NoteOwnChange(FState, before);
}

// A page under change. It owns no cells: Keys and Datas point into the page they came from or to
// the caller's cells, which must live until PackListPage has read them. It can take more entries
// than a stored page may have, and StoreEdited then splits it.
struct TDataList::TPageEdit {
  std::uint8_t Header[kListPageHeaderSize];
  int Count = 0;
  PConstCell Keys[kListPageCountSlots];
  PConstCell Datas[kListPageCountSlots];

  // Slot -1 reads as 0, so that differences work for the first entry too; SetSlot has no such case
  // and needs i of 0 or more.
  std::uint32_t Slot(int i) const {
    return i < 0 ? 0 : LoadLE32(Header + 4 * (kListPageFirstCountWord + static_cast<std::uint32_t>(i)));
  }
  void SetSlot(int i, std::uint32_t value) {
    StoreLE32(Header + 4 * (kListPageFirstCountWord + static_cast<std::uint32_t>(i)), value);
  }
  // The later entries and count slots move up by one place; the new entry's slot is `slot`.
  void InsertAt(int i, PConstCell key, PConstCell data, std::uint32_t slot) {
    if (Count >= kListPageCountSlots) RaiseError("Переполнение страницы списка");
    // From the end downwards, so that no entry is overwritten before it has moved. The running
    // counts are only shifted; the caller corrects them.
    for (int j = Count; j > i; --j) {
      Keys[j] = Keys[j - 1];
      Datas[j] = Datas[j - 1];
      SetSlot(j, Slot(j - 1));
    }
    Keys[i] = key;
    Datas[i] = data;
    SetSlot(i, slot);
    ++Count;
  }
  // The later entries and count slots move down by one place (their values unchanged).
  void RemoveAt(int i) {
    for (int j = i; j < Count - 1; ++j) {
      Keys[j] = Keys[j + 1];
      Datas[j] = Datas[j + 1];
      SetSlot(j, Slot(j + 1));
    }
    --Count;
    // The freed slot is zeroed so that no old count remains in the header behind the last entry.
    SetSlot(Count, 0);
  }
  void ClearSlotsFrom(int i) {
    for (int j = i; j < kListPageCountSlots; ++j) SetSlot(j, 0);
  }
};

void TDataList::GatherPage(int level, TPageEdit& edit) {
  TDLPathStep& step = *FPath[static_cast<std::size_t>(level)];
  TDLPageView& view = step.Decoded();
  // The arrays of the edit have a fixed size, so a larger count must raise before the copying
  // starts.
  if (!view.Header || view.Count > kListPageCountSlots)
    RaiseDamagedList(FIDL, step.PageId(), "короткий заголовок");
  std::memcpy(edit.Header, view.Header, kListPageHeaderSize);
  edit.Count = view.Count;
  for (int j = 0; j < view.Count; ++j) {
    edit.Keys[j] = TDLPathStep::KeyOf(view, j);
    edit.Datas[j] = TDLPathStep::DataOf(view, j);
  }
}

// Each inner entry repeats the last key of its child. When that key changes, the parent's entry is
// rewritten; only if it was the parent's own last entry does the change reach one level higher.
void TDataList::PropagateLastKey(int level) {
  for (int l = level; l > 0; --l) {
    TDLPathStep& parentStep = *FPath[static_cast<std::size_t>(l - 1)];
    TPageEdit parent;
    GatherPage(l - 1, parent);
    PConstCellTree page = FPath[static_cast<std::size_t>(l)]->Page();
    parent.Keys[parentStep.Pos] = EntryKey(page, EntryCount(page) - 1);
    const bool last = parentStep.Pos == parent.Count - 1;
    // False, because this loop does the climbing itself; true would start a second climb from
    // inside.
    StoreEdited(l - 1, parent, false);
    if (!last) break;
  }
}

void TDataList::StoreEdited(int level, TPageEdit& edit, bool lastChanged) {
  TDLPathStep& step = *FPath[static_cast<std::size_t>(level)];
  if (edit.Count <= kListPageMaxEntries) {
    // Packed before the step forgets its page, because the edit still points to cells in it.
    TCellTreeHolder page(PackListPage(edit.Header, edit.Count, edit.Keys, edit.Datas));
    step.Forget();
    StorePage(step.PageId(), page);
    step.Access()->NoteRewritten(level == 0);
    if (lastChanged) PropagateLastKey(level);
    return;
  }
  // A split. Every new block is built before anything is stored, so that the cells the edit
  // names (some in the page being replaced) are read before they go; the new pages are stored
  // before the pages of the path change, so that a store that refuses them leaves those pages
  // as they were.
  const int n = edit.Count;
  // The first half keeps the odd entry: 9 entries split into 5 and 4.
  const int kept = n - n / 2;
  const std::uint32_t keptTotal = edit.Slot(kept - 1);
  const std::uint32_t total = edit.Slot(n - 1);
  std::uint8_t header[kListPageHeaderSize] = {};
  StoreLE32(header + 4 * kListPageLeafWord, LoadLE32(edit.Header + 4 * kListPageLeafWord));
  // The second page counts from zero again: with slots 1 to 9 and keptTotal 5, the sixth entry's
  // slot becomes 6 - 5 = 1.
  for (int j = kept; j < n; ++j)
    StoreLE32(header + 4 * (kListPageFirstCountWord + static_cast<std::uint32_t>(j - kept)),
              edit.Slot(j) - keptTotal);
  TCellTreeHolder second(PackListPage(header, n - kept, edit.Keys + kept, edit.Datas + kept));
  if (level == 0) {
    PConstCell secondKey = EntryKey(second.get(), n - kept - 1);
    // The root keeps its id: both halves become new pages and the root points to them.
    std::memcpy(header, edit.Header, kListPageHeaderSize);
    // The search mode belongs to the root page, so the half made from the root's header must not
    // carry it on.
    StoreLE32(header + 4 * kListPageSearchModeWord, 0);
    edit.ClearSlotsFrom(kept);
    std::memcpy(header + 4 * kListPageFirstCountWord, edit.Header + 4 * kListPageFirstCountWord,
                4 * kListPageCountSlots);
    TCellTreeHolder first(PackListPage(header, kept, edit.Keys, edit.Datas));
    PConstCell firstKey = EntryKey(first.get(), kept - 1);
    const TObjId firstId = NewPageId();
    const TObjId secondId = NewPageId();
    TCellHolder firstRef(IntegerToCell(static_cast<std::int32_t>(firstId)));
    TCellHolder secondRef(IntegerToCell(static_cast<std::int32_t>(secondId)));
    TPageEdit root;
    std::memcpy(root.Header, edit.Header, kListPageHeaderSize);
    StoreLE32(root.Header + 4 * kListPageLeafWord, 0);
    root.ClearSlotsFrom(0);
    root.Count = 2;
    root.Keys[0] = firstKey;
    root.Datas[0] = firstRef.get();
    root.SetSlot(0, keptTotal);
    root.Keys[1] = secondKey;
    root.Datas[1] = secondRef.get();
    root.SetSlot(1, total);
    // Packed while both halves are still held here, since the root's keys point into them and
    // StorePage takes them over.
    TCellTreeHolder rootPage(PackListPage(root.Header, root.Count, root.Keys, root.Datas));
    StorePage(firstId, first);
    StorePage(secondId, second);
    step.Forget();
    StorePage(FIDL, rootPage);
    step.Access()->NoteRewritten(true);
    // The old lower levels do not fit under the new root; Insert walks the path again after a
    // split.
    TrimPath(1);
    return;
  }
  TDLPathStep& parentStep = *FPath[static_cast<std::size_t>(level - 1)];
  const int pos = parentStep.Pos;
  edit.Count = kept;
  edit.ClearSlotsFrom(kept);
  TCellTreeHolder first(PackListPage(edit.Header, kept, edit.Keys, edit.Datas));
  // The parent's new keys outlive the halves' blocks, which the state takes over.
  TCellHolder firstKey(CopyCell(EntryKey(first.get(), kept - 1)));
  TCellHolder secondKey(CopyCell(EntryKey(second.get(), n - kept - 1)));
  const TObjId id = NewPageId();
  TCellHolder secondRef(IntegerToCell(static_cast<std::int32_t>(id)));
  TPageEdit parent;
  GatherPage(level - 1, parent);
  // The old total moves to the second half's entry. With parent slots 4, 13, 19, pos 1 and 5
  // elements kept, the slots become 4, 9, 13, 19.
  const std::uint32_t oldSlot = parent.Slot(pos);
  parent.SetSlot(pos, parent.Slot(pos - 1) + keptTotal);
  parent.Keys[pos] = firstKey.get();
  parent.InsertAt(pos + 1, secondKey.get(), secondRef.get(), oldSlot);
  StorePage(id, second);
  step.Forget();
  StorePage(step.PageId(), first);
  step.Access()->NoteRewritten(false);
  TrimPath(static_cast<std::size_t>(level));
  // The parent has one entry more and may split in turn, up to the root. A changed last key
  // concerns higher levels only when the second half is the parent's last entry.
  StoreEdited(level - 1, parent, lastChanged && pos + 1 == parent.Count - 1);
}

// Inserts before the current position, which afterwards names the new element. The key order is
// not checked: the position must come from a locate for insertion or otherwise fit the order.
void TDataList::Insert(TCellHolder key, TCellHolder data) {
  if (FPath.empty() || !IsOpen()) throw EKRList("Позиция для вставки не выставлена");
  // Every page of the path is made writable before anything changes, so that a refusal (a
  // snapshot, a read state) leaves the list as it was.
  WriteState();
  TPagesChanged changed(FPath, FManager, FState);
  // The entry counts come from the decoded pages, read before anything changes.
  PCellTree pages[kListMaxDepth];
  int counts[kListMaxDepth];
  for (std::size_t l = 0; l < FPath.size(); ++l) {
    pages[l] = FPath[l]->WritablePage();
    counts[l] = FPath[l]->Entries();
  }
  const int leafLevel = PathDepth() - 1;
  TDLPathStep& leaf = *FPath.back();
  const int pos = leaf.Pos;
  // The leaf is rewritten (the element's cells copied into it); the pages above only count one
  // more, in place, before any page of the path is replaced.
  TPageEdit edit;
  GatherPage(leafLevel, edit);
  for (int l = leafLevel - 1; l >= 0; --l) {
    PCellTree page = pages[static_cast<std::size_t>(l)];
    const int n = counts[l];
    for (int j = FPath[static_cast<std::size_t>(l)]->Pos; j < n; ++j)
      SetPageCountSlot(page, j, PageCountSlot(page, j) + 1);
  }
  // Inserting at 1 into slots 1, 2, 3 gives 1, 1, 2, 3; adding one from place 1 on makes it 1, 2,
  // 3, 4.
  edit.InsertAt(pos, key.get(), data.get(), edit.Slot(pos - 1));
  for (int j = pos; j < edit.Count; ++j) edit.SetSlot(j, edit.Slot(j) + 1);
  ++FCount;
  DropCurrent();
  const bool split = edit.Count > kListPageMaxEntries;
  // An element added at the end of the leaf changes the leaf's last key, which the pages above
  // repeat.
  StoreEdited(leafLevel, edit, pos == edit.Count - 1);
  // A split has cut the path short, so the position is sought again from the root.
  if (split) SeekPath(FPosition);
}

void TDataList::Delete() {
  CheckOpen();
  if (FCount == 0) throw EKRList("Удалять уже нечего");
  if (FPosition < 0 || FPosition >= FCount || FPath.empty()) throw EKRList("Неверная позиция");
  WriteState();
  TPagesChanged changed(FPath, FManager, FState);
  // The entry counts come from the decoded pages, read before anything changes.
  PCellTree pages[kListMaxDepth];
  int counts[kListMaxDepth];
  for (std::size_t l = 0; l < FPath.size(); ++l) {
    pages[l] = FPath[l]->WritablePage();
    counts[l] = FPath[l]->Entries();
  }
  const std::int32_t position = FPosition;
  const int leafLevel = PathDepth() - 1;
  // The entry goes from the lowest page that keeps another one (or from the root); the pages
  // below it empty, and the pages above it only count one less, in place, before any page of
  // the path is replaced.
  int level = leafLevel;
  while (level > 0 && counts[level] == 1) --level;
  std::vector<int> emptied;  // levels whose page lost its last entry
  for (int l = leafLevel; l > level; --l) {
    FPath[static_cast<std::size_t>(l)]->Forget();
    emptied.push_back(l);
  }
  for (int l = level - 1; l >= 0; --l) {
    PCellTree page = pages[static_cast<std::size_t>(l)];
    const int n = counts[l];
    for (int j = FPath[static_cast<std::size_t>(l)]->Pos; j < n; ++j)
      SetPageCountSlot(page, j, PageCountSlot(page, j) - 1);
  }
  TDLPathStep& step = *FPath[static_cast<std::size_t>(level)];
  // Taken before the removal: without its last entry the page has a new last key, which its parent
  // must repeat.
  const bool wasLast = step.Pos == counts[level] - 1;
  TPageEdit edit;
  GatherPage(level, edit);
  edit.RemoveAt(step.Pos);
  // Removing place 1 from slots 1, 2, 3, 4 leaves 1, 3, 4, and the subtraction makes it 1, 2, 3.
  // It holds for an inner page too, since an emptied child held exactly one element.
  for (int j = step.Pos; j < edit.Count; ++j) edit.SetSlot(j, edit.Slot(j) - 1);
  // Only the root can become empty here. It is marked as a leaf, also when it was an inner page,
  // so that an empty list has the form a search expects.
  if (edit.Count == 0) StoreLE32(edit.Header + 4 * kListPageLeafWord, 0xFFFFFFFFu);
  counts[level] = edit.Count;
  StoreEdited(level, edit, wasLast && edit.Count > 0);
  --FCount;
  // The position then names the element that followed. After the last of 10 is deleted it goes
  // from 9 to 8, and in an emptied list it is 0.
  FPosition = std::max(0, std::min(FPosition, FCount - 1));
  DropCurrent();
  // Emptied pages go only now that no page refers to them: a store that refuses the deletion
  // (a page still held elsewhere) leaves a page unused, never a list that names a missing page.
  std::exception_ptr failure;
  // Goes on after a failed deletion, so that the other pages still go; the first error is raised
  // at the end, when the path fits the position again.
  for (int l : emptied) {
    try {
      FPath[static_cast<std::size_t>(l)]->Access()->DeletePage();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  // The path still names the position when no page went and the leaf holds the next element at
  // the same place; otherwise it is walked again (its steps keep their pages open, so the walk
  // takes again those it passes).
  TDLPathStep& leaf = *FPath.back();
  if (!emptied.empty() || FPosition != position || leaf.Pos >= counts[leafLevel])
    SeekPath(FPosition);
  if (failure) std::rethrow_exception(failure);
}

// --- search mode ---------------------------------------------------------------------------------

std::uint32_t TDataList::SearchMode() {
  CheckOpen();
  // The mode is one word in the root page, so it is read and written there, without touching the
  // elements.
  return PageWord(StepAt(0).Page(), kListPageSearchModeWord);
}

void TDataList::SetSearchMode(std::uint32_t value) {
  CheckOpen();
  WriteState();
  TPagesChanged changed(FPath, FManager, FState);
  SetPageWord(StepAt(0).WritablePage(), kListPageSearchModeWord, value);
}

// --- paths and snapshots -------------------------------------------------------------------------

void TDataList::SavePath() {
  CheckOpen();
  auto save = std::make_unique<TPathSave>();
  save->Position = FPosition;
  for (const auto& step : FPath) save->Levels.emplace_back(step->PageId(), step->Pos);
  FSavedPaths.push_back(std::move(save));
}

void TDataList::RestorePath() {
  CheckOpen();
  if (FSavedPaths.empty()) throw EKRList("Нет сохраненного пути списка");
  std::unique_ptr<TPathSave> save = std::move(FSavedPaths.back());
  FSavedPaths.pop_back();
  DropCurrent();
  FPosition = std::clamp(save->Position, 0, FCount);
  // The saved levels are taken again when they still describe the position; a list changed since
  // then is walked afresh.
  bool valid = save->Position == FPosition && !save->Levels.empty() &&
               save->Levels.front().first == FIDL;
  if (valid) {
    try {
      const int depth = static_cast<int>(save->Levels.size());
      for (int l = 0; l < depth && valid; ++l) {
        const auto [id, pos] = save->Levels[static_cast<std::size_t>(l)];
        TDLPathStep& step = StepAt(l);
        step.SetPage(id, l == 0);
        PConstCellTree page = step.Page();
        const int n = EntryCount(page);
        const bool last = l == depth - 1;
        // The last level must be a leaf, where the place after the last entry is allowed; the
        // others must be inner pages whose entry still names the next saved page.
        if (IsLeafPage(page) != last || pos < 0 || pos > (last ? n : n - 1)) valid = false;
        else if (!last && CellToInteger(EntryData(page, pos)) !=
                              static_cast<std::int32_t>(save->Levels[static_cast<std::size_t>(l) + 1].first))
          valid = false;
        step.Pos = pos;
      }
      FPath.resize(save->Levels.size());
      // Even with all links intact, elements may have come or gone in front. A path saved at 4 + 2
      // = 6 sums to 7 after an insertion in an earlier leaf, and is then walked afresh.
      valid = valid && PositionByPath() == FPosition;
    } catch (const EKRList&) {
      valid = false;
    }
  }
  if (!valid) {
    TrimPath(1);
    SeekPath(FPosition);
  }
}

void TDataList::BeginSnapshot() {
  CheckOpen();
  // Calls nest: only the outermost one takes a slot, and the steps already on the path are
  // switched to it.
  if (FSnapshotDepth++ > 0) return;
  FSnapshotSlot = FManager->AcquireSlot(FIDL);
  for (auto& step : FPath) step->SetSlot(FSnapshotSlot);
}

void TDataList::EndSnapshot() {
  if (FSnapshotDepth == 0) return;
  if (--FSnapshotDepth > 0) return;
  FManager->ReleaseSlot(FIDL, FSnapshotSlot);
  FSnapshotSlot = 0;
  if (!IsOpen()) return;
  // Back on the live pages, which other cursors may have changed meanwhile.
  DropCurrent();
  FPath.clear();
  // The root comes first, since the count is read from it; the position is then clamped to that
  // count before the path is walked.
  StepAt(0).SetPage(FIDL, true);
  ReadCount();
  FPosition = std::clamp(FPosition, 0, FCount);
  SeekPath(FPosition);
}

// --- debugging -----------------------------------------------------------------------------------

std::string TDataList::DumpText() {
  // One entry per level of the current path, root first; a list without a path ends after "Lists:
  // ".
  std::string steps;
  for (int l = 0; l < PathDepth(); ++l) {
    if (l > 0) steps += ", ";
    TDLPathStep& step = *FPath[static_cast<std::size_t>(l)];
    steps += "<PathStep=" + N(l) + ", Pos=" + N(step.Pos) + ", " + PageText(step.Page()) + ">";
  }
  return "IDL=" + N(FIDL) + ", Pos=" + N(FPosition) + ", Cnt=" + N(FCount) + ", Lists: " + steps;
}

void TDataList::Dump() { DataListDumpLog().Write(DumpText()); }

}  // namespace kr
