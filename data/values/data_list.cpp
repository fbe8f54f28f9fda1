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
  if (!FManager) {
    FOwnManager = std::make_unique<TDataListMan>();
    FManager = FOwnManager.get();
  }
  FFinder.KeyCompare = &TDataList::CompareThunk;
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
  FPath.clear();
  if (FIDL != 0 && FManager) FManager->LeaveState(FState);
  if (FSnapshotDepth > 0 && FManager) FManager->ReleaseSlot(FIDL, FSnapshotSlot);
}

int TDataList::CompareThunk(void* user, PConstCell given, PConstCell stored) {
  return static_cast<TDataList*>(user)->CompareKeys(given, stored);
}

int TDataList::CompareKeys(PConstCell given, PConstCell stored) {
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
  std::set<TObjId> seen;
  struct TFrame {
    TObjId Id;
    int Depth;
    std::vector<std::pair<TObjId, std::uint32_t>> Children;  // id, elements below it
    std::size_t Next = 0;
  };
  std::vector<TFrame> stack;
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
      const auto [child, total] = top.Children[top.Next++];
      enter(child, total, top.Depth + 1);
      continue;
    }
    order.push_back(top.Id);
    stack.pop_back();
  }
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
  return std::make_unique<TDLPathStep>(FState, FManager, FIDL, FSnapshotSlot);
}

TDLPathStep& TDataList::StepAt(int level) {
  while (static_cast<int>(FPath.size()) <= level) FPath.push_back(MakeStep());
  return *FPath[static_cast<std::size_t>(level)];
}

void TDataList::TrimPath(std::size_t n) {
  if (FPath.size() <= n) return;
  for (std::size_t l = n; l < FPath.size(); ++l) FPath[l]->Park();
  FPath.resize(n);
}

void TDataList::Descend(int level) {
  TDLPathStep& step = StepAt(level);
  TDLPageView& view = step.Decoded();
  const TObjId child = CheckedChildIdOf(TDLPathStep::DataOf(view, step.Pos), step.Pos,
                                        step.PageId(), FIDL, FState->Service);
  if (level + 1 >= kListMaxDepth) RaiseDamagedList(FIDL, child, "слишком глубокий путь");
  for (int l = 0; l <= level; ++l)
    if (FPath[static_cast<std::size_t>(l)]->PageId() == child)
      RaiseDamagedList(FIDL, child, "страница встречена дважды");
  const std::uint32_t expected =
      TDLPathStep::CountSlotOf(view, step.Pos) - TDLPathStep::CountSlotOf(view, step.Pos - 1);
  TDLPathStep& next = StepAt(level + 1);
  next.SetPage(child, false);
  if (next.Total() != expected)
    RaiseDamagedList(FIDL, child, "счетчики не сходятся с родительской страницей");
}

void TDataList::SeekPath(std::int32_t p) {
  StepAt(0).SetPage(FIDL, true);
  SeekFrom(0, p + 1);
}

void TDataList::SeekFrom(int level, std::int32_t remaining) {
  for (int l = level;; ++l) {
    TDLPathStep& step = StepAt(l);
    const TDLPageView& view = step.Decoded();
    const int n = view.Count;
    if (view.Leaf) {
      step.Pos = std::clamp<std::int32_t>(remaining - 1, 0, n);
      TrimPath(static_cast<std::size_t>(l) + 1);
      return;
    }
    const std::int64_t wanted = std::max(remaining, 1);
    int i = FindPlace(n, false, [&](int index) {
      const std::int64_t stored = TDLPathStep::CountSlotOf(view, index);
      return wanted < stored ? -1 : wanted > stored ? 1 : 0;
    });
    if (i >= n) i = n - 1;
    remaining -= static_cast<std::int32_t>(TDLPathStep::CountSlotOf(view, i - 1));
    step.Pos = i;
    Descend(l);
  }
}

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
  if (level < 0 || level >= PathDepth()) return -1;
  return FPath[static_cast<std::size_t>(level)]->Pos;
}

// --- current cells -------------------------------------------------------------------------------

void TDataList::DropCurrent() {
  FCurKey.reset();
  FCurData.reset();
  FCurFilled = false;
}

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
  for (int l = 0; l < PathDepth(); ++l) {
    TDLPathStep& step = *FPath[static_cast<std::size_t>(l)];
    const std::int64_t total = step.Total();
    if (target >= start && target < start + total) {
      level = l;
      levelStart = start;
    } else {
      break;
    }
    if (!step.Leaf()) start += step.CountSlot(step.Pos - 1);
  }
  FPosition = static_cast<std::int32_t>(target);
  SeekFrom(level, static_cast<std::int32_t>(target - levelStart + 1));
  if (PositionByPath() != FPosition) RaiseError("GetPositionByPath <> FPosition");
  return delta;
}

std::int32_t TDataList::MoveClamped(std::int32_t delta) {
  if (FPath.empty() || !IsOpen()) throw EKRList("Сначала выставьте позицию");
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
    LocateByKey(kLocateFirst, key);
    std::int32_t steps = 0;
    while (FPosition < FCount) {
      TDLPathStep& leaf = *FPath.back();
      if (CompareKeys(key, leaf.Key(leaf.Pos)) != 0) break;
      if (DataEqual(data, leaf.Data(leaf.Pos))) {
        if (type == kLocateBefore) Move(-1);
        if (type == kLocateInsertPos) Move(1);
        return true;
      }
      ++steps;
      if (steps > 100 && steps % 100 == 0 && !Name.empty() && FManager->Random(100) == 0)
        DataListsLog().Write(plat::Format("Список %s много перебирает: %d", {Name, steps}));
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
      if (FPosition == FCount || (FPosition == 0 && !found)) return false;
      if (type == kLocateBefore && FPosition > 0) Move(-1);
      return found;
    case kLocateLast:
      if (FPosition == 0) return false;
      if (FPosition == FCount && !found) return false;
      Move(-1);
      return found;
    default:  // kLocateInsertPos
      return found;
  }
}

// --- changes -------------------------------------------------------------------------------------

TObjId TDataList::NewPageId() { return WriteState().NewId(0); }

void TDataList::StorePage(TObjId id, PCellTree page) {
  SetPageWord(page, kListPageIdWord, id);
  TCustomWriteState2& state = WriteState();
  const std::uint64_t before = state.Changes();
  state.ObjPut(id, page);
  FManager->NoteOwnChange(FState, before);
}

void TDataList::PropagateLastKey(int level) {
  for (int l = level; l > 0; --l) {
    PConstCellTree page = FPath[static_cast<std::size_t>(l)]->Page();
    TDLPathStep& parentStep = *FPath[static_cast<std::size_t>(l - 1)];
    PCellTree parent = parentStep.WritablePage();
    TListEntry entry;
    entry.Key = const_cast<PCell>(EntryKey(page, EntryCount(page) - 1));
    WriteEntry(parent, parentStep.Pos, lpKey, true, entry);
    parentStep.Forget();
    if (parentStep.Pos != EntryCount(parent) - 1) break;
  }
}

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
  PCellTree leafPage = pages[leafLevel];
  TListEntry entry;
  entry.Key = key.release();
  entry.Data = data.release();
  entry.Count = PageCountSlot(leafPage, leaf.Pos - 1);
  leaf.Forget();
  InsertEntry(leafPage, leaf.Pos, lpAll, false, entry);
  ++counts[leafLevel];
  for (int l = leafLevel; l >= 0; --l) {
    PCellTree page = pages[static_cast<std::size_t>(l)];
    const int n = counts[l];
    for (int j = FPath[static_cast<std::size_t>(l)]->Pos; j < n; ++j)
      SetPageCountSlot(page, j, PageCountSlot(page, j) + 1);
  }
  ++FCount;
  if (leaf.Pos == counts[leafLevel] - 1) PropagateLastKey(leafLevel);
  DropCurrent();
  if (counts[leafLevel] > kListPageMaxEntries) {
    SplitLevel(leafLevel);
    SeekPath(FPosition);
  }
}

void TDataList::SplitLevel(int level) {
  // The new pages are stored before the pages of the path change, so that a store that refuses
  // them leaves those pages as they were. They are built packed straight from the page's
  // entries; the page itself only drops the entries that moved.
  TDLPathStep& step = *FPath[static_cast<std::size_t>(level)];
  PCellTree page = step.WritablePage();
  step.Forget();
  const int n = EntryCount(page);
  const int kept = n - n / 2;
  const std::uint32_t keptTotal = PageCountSlot(page, kept - 1);
  std::uint8_t header[kListPageHeaderSize] = {};
  StoreLE32(header + 4 * kListPageLeafWord, PageWord(page, kListPageLeafWord));
  TCellTreeHolder second(CopyListEntries(page, kept, n, header, keptTotal));
  if (level == 0) {
    // The root keeps its id: both halves become new pages and the root points to them.
    std::memcpy(header, CellTreeUserData(page), kListPageHeaderSize);
    StoreLE32(header + 4 * kListPageSearchModeWord, 0);
    TCellTreeHolder first(CopyListEntries(page, 0, kept, header, 0));
    const TObjId firstId = NewPageId();
    const TObjId secondId = NewPageId();
    const std::uint32_t firstTotal = PageTotal(first.get());
    const std::uint32_t total = firstTotal + PageTotal(second.get());
    StorePage(firstId, first.get());
    StorePage(secondId, second.get());
    TListEntry a;
    a.Key = CopyCell(EntryKey(first.get(), EntryCount(first.get()) - 1));
    a.Data = IntegerToCell(static_cast<std::int32_t>(firstId));
    a.Count = firstTotal;
    TListEntry b;
    b.Key = CopyCell(EntryKey(second.get(), EntryCount(second.get()) - 1));
    b.Data = IntegerToCell(static_cast<std::int32_t>(secondId));
    b.Count = total;
    ResizePage(page, 0);
    SetPageWord(page, kListPageLeafWord, 0);
    InsertEntry(page, 0, lpAll, false, a);
    InsertEntry(page, 1, lpAll, false, b);
    TrimPath(1);
    return;
  }
  TDLPathStep& parentStep = *FPath[static_cast<std::size_t>(level - 1)];
  PCellTree parent = parentStep.WritablePage();
  parentStep.Forget();
  const TObjId id = NewPageId();
  StorePage(id, second.get());
  ResizePage(page, kept);
  const std::uint32_t oldSlot = PageCountSlot(parent, parentStep.Pos);
  SetPageCountSlot(parent, parentStep.Pos,
                   PageCountSlot(parent, parentStep.Pos - 1) + PageTotal(page));
  TListEntry keptKey;
  keptKey.Key = const_cast<PCell>(EntryKey(page, EntryCount(page) - 1));
  WriteEntry(parent, parentStep.Pos, lpKey, true, keptKey);
  TListEntry added;
  added.Key = CopyCell(EntryKey(second.get(), EntryCount(second.get()) - 1));
  added.Data = IntegerToCell(static_cast<std::int32_t>(id));
  added.Count = oldSlot;
  InsertEntry(parent, parentStep.Pos + 1, lpAll, false, added);
  TrimPath(static_cast<std::size_t>(level));
  if (EntryCount(parent) > kListPageMaxEntries) SplitLevel(level - 1);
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
  bool removing = true;
  std::vector<int> emptied;  // levels whose page lost its last entry
  for (int l = PathDepth() - 1; l >= 0; --l) {
    TDLPathStep& step = *FPath[static_cast<std::size_t>(l)];
    PCellTree page = pages[static_cast<std::size_t>(l)];
    if (!removing) {
      const int n = counts[l];
      for (int j = step.Pos; j < n; ++j) SetPageCountSlot(page, j, PageCountSlot(page, j) - 1);
      continue;
    }
    const bool wasLast = step.Pos == counts[l] - 1;
    step.Forget();
    DeleteEntry(page, step.Pos);
    const int n = --counts[l];
    for (int j = step.Pos; j < n; ++j) SetPageCountSlot(page, j, PageCountSlot(page, j) - 1);
    if (n == 0 && l > 0) {
      emptied.push_back(l);
      continue;
    }
    removing = false;
    if (n == 0) {
      SetPageWord(page, kListPageLeafWord, 0xFFFFFFFFu);
    } else if (wasLast) {
      PropagateLastKey(l);
    }
  }
  --FCount;
  FPosition = std::max(0, std::min(FPosition, FCount - 1));
  DropCurrent();
  // Emptied pages go only now that no page refers to them: a store that refuses the deletion
  // (a page still held elsewhere) leaves a page unused, never a list that names a missing page.
  std::exception_ptr failure;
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
  if (!emptied.empty() || FPosition != position || leaf.Pos >= counts[PathDepth() - 1])
    SeekPath(FPosition);
  if (failure) std::rethrow_exception(failure);
}

// --- search mode ---------------------------------------------------------------------------------

std::uint32_t TDataList::SearchMode() {
  CheckOpen();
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
        if (IsLeafPage(page) != last || pos < 0 || pos > (last ? n : n - 1)) valid = false;
        else if (!last && CellToInteger(EntryData(page, pos)) !=
                              static_cast<std::int32_t>(save->Levels[static_cast<std::size_t>(l) + 1].first))
          valid = false;
        step.Pos = pos;
      }
      FPath.resize(save->Levels.size());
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
  StepAt(0).SetPage(FIDL, true);
  ReadCount();
  FPosition = std::clamp(FPosition, 0, FCount);
  SeekPath(FPosition);
}

// --- debugging -----------------------------------------------------------------------------------

std::string TDataList::DumpText() {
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
