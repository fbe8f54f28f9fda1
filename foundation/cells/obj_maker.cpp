/*
 * Gives access to one node of a cell tree by child number, where 0 stands for the node itself.
 * FPath leads from the root to the current node: a single access adds its step and takes it off
 * again through TStep, while longer visits save the path's length in FLevels and cut back to it
 * when they leave. FOwnsTree decides whether the tree is freed with the maker, and SetTree does
 * not change it, so code that brings in a tree must settle ownership itself. TChildRecords keeps
 * the objects made for the records of a field; they view the same tree, so a change of tree
 * discards them.
 */
#include "foundation/cells/obj_maker.h"

#include <exception>

#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree_show.h"
#include "foundation/jobs/sys_log.h"
#include "platform/list.h"

namespace kr {

// Path extended by step n (nothing for 0) until the end of the scope, also on failure.
class TObjMaker::TStep {
 public:
  // The length is taken before the step is added, so the destructor cuts back to the path as it
  // was, whatever was added inside the scope.
  TStep(const TObjMaker& maker, int n) : Maker_(maker), Length_(RouteLength(maker.FPath)) {
    if (n != 0) RouteAppend(maker.FPath, static_cast<std::uint32_t>(n));
  }
  ~TStep() {
    const int length = RouteLength(Maker_.FPath);
    if (length > Length_) RoutePop(Maker_.FPath, length - Length_);
  }
  TStep(const TStep&) = delete;
  TStep& operator=(const TStep&) = delete;

 private:
  const TObjMaker& Maker_;
  int Length_;
};

namespace {

// Cuts a route back to a length on the way out of a scope.
class TRouteCut {
 public:
  TRouteCut(TRoute& route) : Route_(route), Length_(RouteLength(route)) {}
  ~TRouteCut() {
    const int length = RouteLength(Route_);
    if (length > Length_) RoutePop(Route_, length - Length_);
  }

 private:
  TRoute& Route_;
  int Length_;
};

// Leaves one saved level of a maker on the way out of a scope.
class TLevelGuard {
 public:
  explicit TLevelGuard(TObjMaker& maker) : Maker_(maker) {}
  // LeaveChild may throw, which a destructor must not let out while another exception unwinds the
  // stack, or the program terminates. In that case the error is swallowed; on a normal exit it
  // reaches the caller.
  ~TLevelGuard() noexcept(false) {
    if (std::uncaught_exceptions() > Uncaught_) {
      try {
        Maker_.LeaveChild();
      } catch (...) {
      }
    } else {
      Maker_.LeaveChild();
    }
  }

 private:
  TObjMaker& Maker_;
  // Compared with the count at exit, not with zero, so that the guard also works in code run
  // during an unwinding: made with one exception in flight, it swallows errors only if a second
  // one ends its own scope.
  int Uncaught_ = std::uncaught_exceptions();
};

}  // namespace

// A null pointer or an object of another class stays of kind Object, for which WriteValues writes
// nothing.
TMakerValue::TMakerValue(plat::TObject* object) : Kind_(TKind::Object) {
  if (auto* maker = dynamic_cast<TObjMaker*>(object)) {
    Kind_ = TKind::Maker;
    Maker_ = maker;
  }
}

// --- Construction and tree -----------------------------------------------------------------

TObjMaker::TObjMaker() : FPath(EmptyRoute()), FBasePath(EmptyRoute()) {}

// Once the constructor called first has returned, the destructor runs even if the rest throws, so
// the routes made there are freed.
TObjMaker::TObjMaker(TCreateNew) : TObjMaker() {
  FOwnsTree = true;
  FTree = NewCellTree(0);
}

TObjMaker::TObjMaker(TCreateOn, PCellTree tree, bool ownsTree) : TObjMaker() {
  SetTree(tree);
  FOwnsTree = ownsTree;
}

TObjMaker::TObjMaker(TCreateWithTree, bool makeTree, bool ownsTree, std::uint8_t kind) : TObjMaker() {
  FOwnsTree = ownsTree;
  if (makeTree) NewTree(kind, true, 0);
}

// AssignNode takes its first number unless it is 0, so m wins over n: n = 3 with m = 0 views child
// 3, n = 3 with m = 5 views child 5, and two zeros view the current node of other.
TObjMaker::TObjMaker(TCreateOnNode, TObjMaker* other, int n, int m) : TObjMaker() {
  AssignNode(other, m, n);
}

TObjMaker::~TObjMaker() {
  FChildRecordList.reset();  // its objects view the tree
  FreeOwnedTree();
  FreeRoute(FPath);
  FreeRoute(FBasePath);
}

// A tree that is not owned is only forgotten.
void TObjMaker::FreeOwnedTree() {
  if (FOwnsTree) {
    FreeCellTree(FTree);
  } else {
    FTree = nullptr;
  }
}

void TObjMaker::Refresh() { ResetChildRecords(); }

// An owned tree is packed in place. One that belongs to someone else is left alone if already
// packed; otherwise the maker moves to a packed copy, which it then owns, and no longer follows
// changes to the original. The child records go in either case, as they view the tree that was
// packed.
void TObjMaker::PackTree() {
  if (FTree) {
    if (FOwnsTree) {
      PackCellTreeInPlace(FTree);
    } else if (!CellTreeIsPacked(FTree)) {
      CheckCellTreeWritable(FTree);
      FTree = PackCellTree(FTree);  // the old tree belongs to someone else
      FOwnsTree = true;
    }
  }
  ResetChildRecords();
}

// Called by ObjectAt once a new record is in its list.
void TObjMaker::ChildRecordMade(int, TObjMaker*) {}

// Makes this maker a view of a node of other's tree. other steps to the node for a moment, and its
// path there is copied as the base path and path of this maker; the guard takes other back even if
// the copying throws.
void TObjMaker::AssignNode(TObjMaker* other, int a, int b) {
  if (!other) RaiseError("Не передан Maker");
  other->PushLevel();
  {
    TLevelGuard leave(*other);
    other->PushStep(a != 0 ? a : b);
    SetTree(other->FTree);
    SetBasePath(other->FPath);
  }
  // Cleared only after SetTree, which needs the old value to decide whether to free the previous
  // tree. The viewed tree stays with other, which must outlive this view.
  FOwnsTree = false;
}

void TObjMaker::Clear() {
  FreeOwnedTree();
  ResetChildRecords();
  FreeRoute(FBasePath);
  FBasePath = EmptyRoute();
  FreeRoute(FPath);
}

void TObjMaker::SetCellAt(int n, PCell cell) {
  TStep step(*this, n);
  SetCellAtPath(FTree, FPath, cell);
}

void TObjMaker::ShowTree(bool part) {
  if (!part) {
    ShowCellTree(FTree, true);
    return;
  }
  try {
    // ShowCellTree takes a whole tree, so the current node is first copied to the root of a
    // temporary one.
    TObjMaker copy(CreateNew);
    CopyInto(0, &copy, 0);
    ShowCellTree(copy.Tree(), true);
  } catch (...) {
    // A debugging aid never disturbs the caller.
  }
}

void TObjMaker::ResetChildRecords() {
  if (FChildRecordList) FChildRecordList->Reset();
}

// Setting the tree already held does nothing, and even the path stays. A new tree starts at its
// root with empty paths and comes under the present value of FOwnsTree; callers that need another
// value set it afterwards.
void TObjMaker::SetTree(PCellTree tree) {
  if (tree == FTree) return;
  FreeOwnedTree();
  FTree = tree;
  FreeRoute(FBasePath);
  FBasePath = EmptyRoute();
  FreeRoute(FPath);
  FPath = CopyRoute(FBasePath);
  Refresh();
}

// freeOld frees the previous tree even if the maker does not own it. A null basePath, as NewTree
// passes, means the root.
void TObjMaker::ReplaceTree(PCellTree tree, TConstRoute basePath, bool freeOld) {
  if (freeOld && FTree != tree) FreeCellTree(FTree);
  SetTree(tree);
  SetBasePath(basePath);
}

void TObjMaker::NewTree(std::uint8_t kind, bool freeOld, std::uint32_t userDataSize) {
  ReplaceTree(NewCellTreeOfKind(kind, userDataSize), nullptr, freeOld);
}

// Hands the tree over without freeing it, whether or not the maker owned it. With pack, a borrowed
// tree that was not packed is replaced first, so the caller gets the packed copy and not the
// original.
PCellTree TObjMaker::DetachTree(bool pack) {
  if (pack && FTree) PackTree();
  PCellTree tree = FTree;
  FTree = nullptr;
  Refresh();
  return tree;
}

void TObjMaker::Pack() {
  if (FTree) PackTree();
}

void TObjMaker::LoadFromFile(std::string_view fileName) {
  // Loaded before anything is changed, so a failed load leaves the present tree in place.
  PCellTree tree = LoadCellTreeFromFile(fileName);
  SetTree(tree);
  FOwnsTree = true;
}

void TObjMaker::SaveToFile(std::string_view fileName) const { SaveCellTreeToFile(FTree, fileName); }

// Looks at the base path, not the current path, so steps entered since then do not affect the
// answer.
bool TObjMaker::IsEmpty() const { return !FTree || !GetCellAtPath(FTree, FBasePath); }

// --- Paths and levels ----------------------------------------------------------------------

void TObjMaker::SetPath(TConstRoute route) {
  if (SameRoute(route, FPath)) return;
  TRoute copy = CopyRoute(route);
  FreeRoute(FPath);
  FPath = copy;
}

void TObjMaker::SetBasePath(TConstRoute route) {
  // Both copies are made before the old routes are freed, so route may be this maker's own path or
  // base path.
  TRoute base = route ? CopyRoute(route) : EmptyRoute();
  TRoute path = CopyRoute(base);
  FreeRoute(FBasePath);
  FBasePath = base;
  FreeRoute(FPath);
  FPath = path;
}

// A level is only a length. Entering adds steps at the end, so cutting the path to the saved
// length brings back the earlier node. From path 2.5, EnterChild(7) saves 2 and gives 2.5.7, and
// leaving removes one step.
void TObjMaker::PushLevel() { FLevels.push_back(RouteLength(FPath)); }

void TObjMaker::PushStep(int n) {
  if (n != 0) RouteAppend(FPath, static_cast<std::uint32_t>(n));
}

// Saves a level even for n = 0, so each successful call is matched by one leave. If the step
// cannot be added, the level is dropped again and the caller must not leave.
void TObjMaker::EnterChild(int n) {
  PushLevel();
  try {
    PushStep(n);
  } catch (...) {
    FLevels.pop_back();
    throw;
  }
}

// Adds the whole list of steps or none: on failure the steps already added are removed. Without
// saveLevel nothing is recorded, and the caller must shorten the path itself.
void TObjMaker::EnterPath(std::span<const std::uint32_t> steps, bool saveLevel) {
  const int length = RouteLength(FPath);
  if (saveLevel) PushLevel();
  try {
    for (std::uint32_t step : steps) RouteAppend(FPath, step);
  } catch (...) {
    RoutePop(FPath, RouteLength(FPath) - length);
    if (saveLevel) FLevels.pop_back();
    throw;
  }
}

void TObjMaker::LeaveLevels(int count) {
  if (count <= 0) return;
  if (static_cast<std::size_t>(count) > FLevels.size()) {
    // Asking for more levels than were saved is an error raised before anything changes; the index
    // reported is negative, -1 for 3 levels asked of 2.
    plat::TList::Error(plat::TList::SListIndexError, static_cast<int>(FLevels.size()) - count);
  }
  // The oldest of the levels being left sets the length. With 1, 2 and 4 saved, leaving two cuts
  // the path to 2 and keeps the level 1. A path that is already shorter is not extended.
  const int length = FLevels[FLevels.size() - static_cast<std::size_t>(count)];
  FLevels.resize(FLevels.size() - static_cast<std::size_t>(count));
  const int current = RouteLength(FPath);
  if (current > length) RoutePop(FPath, current - length);
}

// route counts from the current node, not from the root. The guard removes its steps again, also
// when the lookup throws.
PCell TObjMaker::CellAtPath(TConstRoute route) const {
  if (!FTree) return nullptr;
  TRouteCut cut(FPath);
  RouteConcat(FPath, route);
  return GetCellAtPath(FTree, FPath);
}

// --- Fields of the current node ------------------------------------------------------------

PCell TObjMaker::CellAt(int n) const {
  if (!FTree) return nullptr;
  TStep step(*this, n);
  return GetCellAtPath(FTree, FPath);
}

std::int32_t TObjMaker::ReadInteger(int n) const { return CellToInteger(CellAt(n)); }

std::uint32_t TObjMaker::ReadPointer(int n) const { return CellToPointer(CellAt(n)); }

bool TObjMaker::ReadBoolean(int n) const { return CellToBoolean(CellAt(n), false); }

double TObjMaker::ReadFloat(int n) const { return static_cast<double>(CellToFloat(CellAt(n), 0)); }

std::string TObjMaker::ReadString(int n) const { return CellToString(CellAt(n)); }

void TObjMaker::WriteInteger(int n, std::int32_t value) { SetCellAt(n, IntegerToCell(value)); }

void TObjMaker::WritePointer(int n, std::uint32_t handle) { SetCellAt(n, PointerToCell(handle)); }

void TObjMaker::WriteBoolean(int n, bool value) { SetCellAt(n, BooleanToCell(value ? -1 : 0)); }

void TObjMaker::WriteFloat(int n, double value) { SetCellAt(n, FloatToCell(0xFF, value)); }

void TObjMaker::WriteString(int n, std::string_view text) { SetCellAt(n, StringToCell(text)); }

int TObjMaker::ChildCount(int n) const {
  if (!FTree) return 0;
  TStep step(*this, n);
  return CellTreeChildCount(FTree, FPath);
}

bool TObjMaker::IsNode(int n) const { return CellKind(CellAt(n)) == kCellNode; }

// Works on the tree only. Objects already made for the child's records are not touched; ClearChild
// and DeleteChildRecord see to those.
void TObjMaker::DeleteChild(int n, bool remove) {
  if (!FTree) return;
  TStep step(*this, n);
  if (remove) {
    DeleteCellAtPath(FTree, FPath);
  } else {
    ClearCellAtPath(FTree, FPath);
  }
}

void TObjMaker::ClearChild(int n) {
  DeleteChild(n, false);
  if (FChildRecordList) FChildRecordList->DropList(n);
}

// Takes over the cell: the holder frees it if anything throws before it is handed to SetCellAt.
// With 3 children, position 5 is simply written, while position 2 first gets a new slot.
void TObjMaker::InsertCell(int pos, PCell cell) {
  TCellHolder holder(cell);
  if (pos == 0) RaiseError("Pos = NO_INDEX");
  if (ChildCount(0) < pos) {
    SetCellAt(pos, holder.release());
    return;
  }
  InsertNodeSlot(FTree, FPath, pos);
  // A null cell leaves the new slot as InsertNodeSlot made it.
  if (cell) SetCellAt(pos, holder.release());
}

// --- Named values --------------------------------------------------------------------------

void TObjMaker::SetNamedValue(int n, std::string_view name, PCell cell) {
  // An entry is a node with the name as child 1 and the value as child 2. The holder frees the
  // cell if entering the entry or writing the name throws.
  TCellHolder holder(cell);
  EnterChild(n);
  TLevelGuard leave(*this);
  WriteString(1, name);
  SetCellAt(2, holder.release());
}

// Adds an entry without looking for the name. If a name occurs twice, IndexOfName finds the
// earlier one.
void TObjMaker::AddNamedValue(std::string_view name, PCell cell) {
  SetNamedValue(ChildCount(0) + 1, name, cell);
}

int TObjMaker::IndexOfName(std::string_view name) const {
  const int count = ChildCount(0);
  for (int i = 1; i <= count; ++i) {
    // Inside this scope CellAt(1) means the name of entry i. Entries whose first child is not a
    // string are passed over, and the comparison is exact, case included.
    TStep entry(*this, i);
    PConstCell cell = CellAt(1);
    if (CellKind(cell) == kCellStr && CellToString(cell) == name) return i;
  }
  return 0;
}

PCell TObjMaker::FindNamedValue(std::string_view name) const {
  const int index = IndexOfName(name);
  if (index == 0) return nullptr;
  TStep entry(*this, index);
  return CellAt(2);
}

// --- Lists and argument arrays -------------------------------------------------------------

std::unique_ptr<TIndexList> TObjMaker::ReadIntegerList(int n) const {
  auto list = std::make_unique<TIndexList>();
  TStep step(*this, n);
  const int count = ChildCount(0);
  for (int i = 1; i <= count; ++i) {
    // The numbers are kept in the pointer-sized items themselves, not behind them;
    // WriteIntegerList converts them back the same way.
    list->Add(reinterpret_cast<void*>(static_cast<std::intptr_t>(ReadInteger(i))));
  }
  return list;
}

void TObjMaker::WriteIntegerList(int n, const TIndexList* list) {
  // Cleared before the null test, so a null list means a cleared field. The index in the list then
  // serves as the child number.
  DeleteChild(n, false);
  if (!list) return;
  TStep step(*this, n);
  for (int i = TIndexList::LowIndex(); i <= list->GetCount(); ++i) {
    WriteInteger(i, static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(list->GetItem(i))));
  }
}

void TObjMaker::WriteValues(int n, std::initializer_list<TMakerValue> arguments) {
  const TMakerValue* args = arguments.begin();
  const int count = static_cast<int>(arguments.size());
  // Declared outside the try so that the handler knows which argument failed: at i = 1 of four, it
  // looks at arguments 2 and 3.
  int i = 0;
  try {
    if (n != 0) EnterChild(n);
    {
      std::unique_ptr<TLevelGuard> leave(n != 0 ? new TLevelGuard(*this) : nullptr);
      for (; i < count; ++i) {
        const TMakerValue& value = args[i];
        switch (value.Kind()) {
          case TMakerValue::TKind::Integer: WriteInteger(i + 1, value.Integer()); break;
          case TMakerValue::TKind::Boolean: WriteBoolean(i + 1, value.Integer() != 0); break;
          case TMakerValue::TKind::String: WriteString(i + 1, value.Text()); break;
          case TMakerValue::TKind::Cell: SetCellAt(i + 1, value.Cell()); break;
          case TMakerValue::TKind::Maker: value.Maker()->CopyInto(0, this, 0); break;
          // Nothing is written, but the place still counts: the next argument goes to its own
          // child number.
          case TMakerValue::TKind::Object: break;
          case TMakerValue::TKind::Unsupported: RaiseError("Неподдерживаемый тип параметра");
        }
      }
    }
  } catch (...) {
    // The argument that failed was freed where it failed (a cell is taken over even then);
    // the cells after it were never stored.
    for (int j = i + 1; j < count; ++j) {
      if (args[j].Kind() == TMakerValue::TKind::Cell) {
        PCell cell = args[j].Cell();
        FreeCellAndNil(cell);
      }
    }
    throw;
  }
}

// --- Copying -------------------------------------------------------------------------------

void TObjMaker::CopyInto(int n, TObjMaker* target, int m) const {
  // Only leaves are copied, each with its steps relative to the source node; nodes on the way are
  // not stored themselves, so a node without leaves leaves no trace. The target is changed only
  // after the whole source has been read.
  if (!target) RaiseError("Не передан Maker");
  // The leaves are gathered first, so that a target in the same tree cannot disturb the source.
  struct TLeaf {
    std::size_t First;  // where its relative steps start in steps
    std::size_t Count;
    TCellHolder Cell;
  };
  // The steps of the leaves lie end to end in one list. A source with a leaf in slot 1 and another
  // in slot 3 of the node in slot 2 gives steps 1, 2, 3, with First 0 and Count 1 for the first
  // leaf, and First 1 and Count 2 for the second.
  std::vector<std::uint32_t> steps;
  std::vector<TLeaf> leaves;
  PConstCell source = CellAt(n);
  if (source && CellKind(source) != kCellNode) {
    // A source that is itself a leaf has no relative steps, so it lands on the target place
    // itself.
    leaves.push_back({0, 0, TCellHolder(CopyCell(source))});
  } else if (source) {
    // Depth first, slots in order; frames hold the node and the next slot to look at.
    struct TFrame {
      PConstCell Node;
      std::uint32_t Slot;
    };
    std::vector<TFrame> frames{{source, 0}};
    std::vector<std::uint32_t> path;
    const std::size_t limit = CellTreePackedSize(FTree);  // bounds a walk of a damaged tree
    std::size_t visited = 0;
    while (!frames.empty()) {
      TFrame& frame = frames.back();
      // A slot takes four bytes of the node's data, so 12 bytes mean 3 slots. Slot counts those
      // already visited, and adding one gives the 1-based number of the next.
      if (frame.Slot == CellDataSize(frame.Node) / 4) {
        frames.pop_back();
        // Removes the step that led into the finished node. The starting node has no such step,
        // hence the test.
        if (!path.empty()) path.pop_back();
        continue;
      }
      const std::uint32_t slot = ++frame.Slot;
      path.push_back(slot);
      PConstCell child;
      {
        // The child is looked up from the root by its full path: the current path, then n, then
        // the steps of the walk. The guard restores FPath before the next slot.
        TRouteCut cut(FPath);
        if (n != 0) RouteAppend(FPath, static_cast<std::uint32_t>(n));
        for (std::uint32_t s : path) RouteAppend(FPath, s);
        child = GetCellAtPath(FTree, FPath);
      }
      if (++visited > limit) RaiseError("Повреждено дерево ячеек: циклические ссылки");
      if (child && CellKind(child) == kCellNode) {
        // This may move the frames in memory, so the reference frame must not be used after it.
        // The step stays in path until the new frame is finished.
        frames.push_back({child, 0});
        continue;
      }
      if (child) {
        leaves.push_back({steps.size(), path.size(), TCellHolder(CopyCell(child))});
        steps.insert(steps.end(), path.begin(), path.end());
      }
      path.pop_back();
    }
  }

  // The target place is cleared even when there is nothing to copy, so a missing source leaves it
  // cleared.
  target->DeleteChild(m, false);
  if (leaves.empty()) return;
  // Works on a copy of the route, so the target's own path stays as it is.
  TRoute place = CopyRoute(target->FPath);
  try {
    if (m != 0) RouteAppend(place, static_cast<std::uint32_t>(m));
    const int base = RouteLength(place);
    for (TLeaf& leaf : leaves) {
      // Removes the steps of the previous leaf. With a base of length 2, a leaf at 2.3 makes it 4
      // long, and this brings it back to 2 before the next one.
      RoutePop(place, RouteLength(place) - base);
      for (std::size_t k = 0; k < leaf.Count; ++k) RouteAppend(place, steps[leaf.First + k]);
      SetCellAtPath(target->FTree, place, leaf.Cell.release());
    }
  } catch (...) {
    FreeRoute(place);
    throw;
  }
  FreeRoute(place);
}

// --- Child records -------------------------------------------------------------------------

TChildRecords& TObjMaker::ChildRecords() {
  if (!FChildRecordList) FChildRecordList = std::make_unique<TChildRecords>(this);
  return *FChildRecordList;
}

// onlyEmpty clears the record and keeps its place; otherwise it is deleted from the tree. Record
// objects are made for a fixed number, so afterwards the whole list of field n is dropped, and
// ObjectAt makes them anew when asked.
void TObjMaker::DeleteChildRecord(int n, int r, bool onlyEmpty) {
  EnterChild(n);
  {
    TLevelGuard leave(*this);
    DeleteChild(r, !onlyEmpty);
    if (FChildRecordList) FChildRecordList->DeleteRecord(n, r, onlyEmpty);
  }
  if (FChildRecordList) FChildRecordList->DropList(n);
}

// Counts from the root of the tree, independent of the path of any maker.
PCell CellTreeRootChild(PCellTree tree, int n) {
  const std::uint32_t step = static_cast<std::uint32_t>(n);
  TRoute route = RouteFromArray({step});
  PCell cell = GetCellAtPath(tree, route);
  FreeRoute(route);
  return cell;
}

TChildRecords::TChildRecords(TObjMaker* maker) : FMaker(maker) {}

TChildRecords::~TChildRecords() = default;

// Replaces the class if field n has one. Objects already made keep their old class until they are
// dropped.
void TChildRecords::SetChildClass(int n, TObjMakerClass makerClass) {
  for (auto& entry : FClasses) {
    if (entry.first == n) {
      entry.second = makerClass;
      return;
    }
  }
  FClasses.emplace_back(n, makerClass);
}

// Returns the object of record r (from 1) in field n, making it at the first request and returning
// the same one later. The list holds the object, so the pointer must not be kept beyond a Reset or
// DropList.
TObjMaker* TChildRecords::ObjectAt(int n, int r) {
  if (n < 0) plat::TList::Error(plat::TList::SListIndexError, n);
  if (r < 1) plat::TList::Error(plat::TList::SListIndexError, r - 1);
  // The items are stored as TObject pointers turned into void, so they must come back through
  // TObject for the cast to the real class to be right.
  auto* list = static_cast<TObjList*>(static_cast<TObject*>(FLists.ItemOrNil(n)));
  if (list) {
    if (void* item = list->ItemOrNil(r - 1)) return static_cast<TObjMaker*>(static_cast<TObject*>(item));
  }
  TObjMakerClass makerClass = nullptr;
  for (const auto& entry : FClasses) {
    if (entry.first == n) makerClass = entry.second;
  }
  if (!makerClass) RaiseError("Не задан класс для свойства");
  std::unique_ptr<TObjMaker> object;
  FMaker->EnterChild(n);
  {
    TLevelGuard leave(*FMaker);
    // Called while the maker stands on field n, so r is a child of that field. The object is
    // complete before a list is made for it, so a failure here leaves the lists unchanged.
    object.reset(makerClass(FMaker, r, 0));
  }
  if (!list) {
    auto made = std::make_unique<TObjList>(omObject);
    // made keeps ownership until the list is stored, so a throw here frees it.
    FLists.PutExtending(n, static_cast<TObject*>(made.get()));
    list = made.release();
  }
  TObjMaker* result = object.get();
  // Record r sits at index r - 1. Asking for record 3 first fills index 2 and leaves the earlier
  // places empty, to be filled when those records are asked for.
  list->PutExtending(r - 1, static_cast<TObject*>(object.release()));
  FMaker->ChildRecordMade(n, result);
  return result;
}

// The classes in FClasses stay, so records can be made again for the new tree.
void TChildRecords::Reset() { FLists.Clear(); }

// Emptying keeps the places of the later records, while deleting moves them down: of three
// records, deleting the first brings the second to index 0. If the list does not reach record r
// there is nothing to do.
void TChildRecords::DeleteRecord(int n, int r, bool onlyEmpty) {
  auto* list = static_cast<TObjList*>(static_cast<TObject*>(FLists.ItemOrNil(n)));
  if (!list || r < 1 || list->Count() < r) return;
  if (onlyEmpty) {
    list->Put(r - 1, nullptr);
  } else {
    list->Delete(r - 1);
  }
  TSysLog("ObjectMaker").WriteIf("TChildRecords.Clear... метода БЫЛ рассинхронизирован с Get методом", true, true);
}

// Puts null in the place instead of deleting it, because the index in FLists is the field number
// and the other fields must keep theirs. A field beyond the end has no list yet.
void TChildRecords::DropList(int n) {
  if (n >= 0 && n < FLists.Count()) FLists.Put(n, nullptr);
}

}  // namespace kr
