#include "runtime/distributed_maker.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "foundation/base/errors.h"
#include "runtime/transport.h"

namespace kr {

namespace {

// A route owned for the length of a scope.
class TRouteHolder {
 public:
  explicit TRouteHolder(TRoute route) : Route_(route) {}
  ~TRouteHolder() { FreeRoute(Route_); }
  TRouteHolder(const TRouteHolder&) = delete;
  TRouteHolder& operator=(const TRouteHolder&) = delete;
  TRoute& Get() { return Route_; }
  operator TConstRoute() const { return Route_; }

 private:
  TRoute Route_;
};

[[noreturn]] void RaiseBadCommand(std::string_view reason) {
  RaiseErrorFmt("Неверная команда общей записи: %s", {std::string(reason)});
}

// A kind-11 cell without data: a field that was cleared.
bool IsClearedMark(PConstCell cell) {
  return CellKind(cell) == kClearedFieldKind && CellDataSize(cell) == 0;
}

// One leaf of a batch: its path from the batch's root and the cell there.
struct TBatchLeaf {
  std::vector<std::uint32_t> Path;
  PConstCell Cell;
};

// Every leaf under node, depth first, slots in order; prefix is the node's own path. Walks with
// its own stack, so a deep tree cannot exhaust the thread's. Leaves deeper than a route can hold
// raise.
void CollectLeaves(const TCellTreeReader& reader, PConstCell node, std::vector<std::uint32_t> prefix,
                   std::vector<TBatchLeaf>& leaves) {
  struct TFrame {
    PConstCell Node;
    std::uint32_t Slot;
  };
  std::vector<TFrame> frames{{node, 0}};
  std::vector<std::uint32_t> path = std::move(prefix);
  while (!frames.empty()) {
    TFrame& frame = frames.back();
    if (frame.Slot == CellDataSize(frame.Node) / 4) {
      frames.pop_back();
      if (!frames.empty()) path.pop_back();
      continue;
    }
    const std::uint32_t slot = ++frame.Slot;
    PConstCell child = reader.Child(frame.Node, slot);
    if (!child) continue;
    path.push_back(slot);
    if (path.size() > static_cast<std::size_t>(kMaxRouteLength)) {
      RaiseBadCommand("путь длиннее допустимого");
    }
    if (CellKind(child) == kCellNode) {
      frames.push_back({child, 0});
      continue;
    }
    leaves.push_back({path, child});
    path.pop_back();
  }
}

// Copies the subtree or leaf at path of source into tree at the same path; a cleared place
// becomes a kind-11 mark.
void CopyFieldInto(PCellTree tree, PConstCellTree source, TConstRoute path) {
  PConstCell cell = GetCellAtPath(source, path);
  if (CellKind(cell) != kCellNode) {
    SetCellAtPath(tree, path, cell ? CopyCell(cell) : MakeCell(kClearedFieldKind, nullptr, 0));
    return;
  }
  // A whole node stands for its leaves; the place is emptied first so that no older leaf of the
  // batch stays under it.
  SetCellAtPath(tree, path, nullptr);
  std::vector<std::uint32_t> prefix(static_cast<std::size_t>(RouteLength(path)));
  for (std::size_t i = 0; i < prefix.size(); ++i) prefix[i] = RouteStep(path, static_cast<int>(i));
  std::vector<TBatchLeaf> leaves;
  CollectLeaves(TCellTreeReader(source), cell, std::move(prefix), leaves);
  for (const TBatchLeaf& leaf : leaves) {
    TRouteHolder place(RouteFromArray(leaf.Path));
    SetCellAtPath(tree, place, CopyCell(leaf.Cell));
  }
}

}  // namespace

bool PathFitsPackedTree(TConstRoute path) {
  // The tree block's header (8), an empty user-data cell (4), the leaf's header (4), then one
  // NODE per step, wide enough for the slot taken (4 + 4 x step).
  std::uint64_t size = 8 + 4 + 4;
  const int length = RouteLength(path);
  for (int i = 0; i < length; ++i) {
    const std::uint32_t step = RouteStep(path, i);
    if (step == 0) return false;
    size += 4 + 4 * static_cast<std::uint64_t>(step);
    if (size > kMaxCellSize) return false;
  }
  return true;
}

// --- life -----------------------------------------------------------------------------------

TDistributedMaker::TDistributedMaker()
    : TObjAddrMaker(TObjMaker::CreateNew), FFieldSignal(std::make_unique<TSignal>(this)) {}

TDistributedMaker::TDistributedMaker(TObjMaker* other, int n, int m)
    : TObjAddrMaker(other, n, m), FFieldSignal(std::make_unique<TSignal>(this)) {
  // The base constructor placed the record without reaching this class's AssignNode.
  if (auto* shared = dynamic_cast<TDistributedMaker*>(other)) {
    TDistributedMaker* root = shared;
    while (root->FRoot) root = root->FRoot;
    root->FChildren.push_back(this);
    FRoot = root;
  }
}

TDistributedMaker::~TDistributedMaker() {
  FFieldSignal.reset();
  try {
    UnregisterHandler();
  } catch (const std::exception&) {
    // A destructor never raises; the transport may already have dropped the name.
  }
  LeaveRoot();
  FreeCellTree(FBatch);
  DetachChildren();
}

void TDistributedMaker::LeaveRoot() {
  if (!FRoot) return;
  auto& siblings = FRoot->FChildren;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  FRoot = nullptr;
}

void TDistributedMaker::DetachChildren() {
  while (!FChildren.empty()) {
    FChildren.back()->FRoot = nullptr;
    FChildren.pop_back();
  }
}

// --- transport and names -------------------------------------------------------------------

void TDistributedMaker::SetTransport(TCustomTransport* transport) {
  if (transport == FTransport) return;
  UnregisterHandler();
  FTransport = transport;
  RegisterHandler();
}

void TDistributedMaker::SetName(std::string_view name) {
  if (name == FName) return;
  UnregisterHandler();
  FName = name;
  RegisterHandler();
}

void TDistributedMaker::RegisterHandler() {
  if (FRegistered || FName.empty() || !FTransport) return;
  FTransport->RegisterHandler(
      FName,
      [](void* data, int command, TObjMaker& request, TObjMaker* answer) {
        static_cast<TDistributedMaker*>(data)->HandleCommand(command, request, answer);
      },
      this);
  FRegistered = true;
}

void TDistributedMaker::UnregisterHandler() {
  if (!FRegistered) return;
  FRegistered = false;
  if (FTransport) FTransport->UnregisterHandler(FName);
}

void TDistributedMaker::Post(int command, PCell first, PCell second) {
  // The message takes both cells over, also when it fails.
  if (command == 1) {
    FTransport->Post(PeerName, command, {TCallParam(first), TCallParam(second)});
  } else {
    FTransport->Post(PeerName, command, {TCallParam(first)});
  }
}

// --- writing ---------------------------------------------------------------------------------

void TDistributedMaker::SetCellAt(int n, PCell cell) {
  TCellHolder holder(cell);
  const bool same = SameCell(CellAt(n), cell);
  TObjAddrMaker::SetCellAt(n, holder.release());
  if (!same) FieldChanged(n);
}

void TDistributedMaker::SetAddrField(int n, const TOMAddr* address) {
  // An address is stored through SetCellAt, which sends a changed field; clearing is not.
  const bool had = n >= 1 && CellAt(n) != nullptr;
  TObjAddrMaker::SetAddrField(n, address);
  if (!address && had) FieldChanged(n);
}

void TDistributedMaker::AssignNode(TObjMaker* other, int a, int b) {
  TObjAddrMaker::AssignNode(other, a, b);
  LeaveRoot();
  if (auto* shared = dynamic_cast<TDistributedMaker*>(other)) {
    TDistributedMaker* root = shared;
    while (root->FRoot) root = root->FRoot;
    if (root != this) {
      root->FChildren.push_back(this);
      FRoot = root;
    }
  }
}

void TDistributedMaker::Clear() {
  TObjAddrMaker::Clear();
  LeaveRoot();
}

void TDistributedMaker::FieldChanged(int n) {
  TDistributedMaker& root = SendingRecord();
  if (!root.FTransport) return;
  TRouteHolder path(CopyRoute(Path()));
  if (n != 0) RouteAppend(path.Get(), static_cast<std::uint32_t>(n));
  if (RouteLength(path) == 0) return;  // the root of the tree is no field
  PConstCell cell = GetCellAtPath(Tree(), path);
  if (root.IsUpdating() || CellKind(cell) == kCellNode) {
    // A node travels as the batch of its leaves.
    root.StoreInBatch(path, nullptr);
    CopyFieldInto(root.FBatch, Tree(), path);
    if (!root.IsUpdating()) root.SendBatch();
    return;
  }
  root.Post(1, RouteToCell(path), cell ? CopyCell(cell) : nullptr);
}

void TDistributedMaker::StoreInBatch(TConstRoute path, PCell cell) {
  TCellHolder holder(cell);
  if (!FBatch) FBatch = NewCellTree(0);
  SetCellAtPath(FBatch, path, holder.release());
}

void TDistributedMaker::BeginUpdate() {
  if (FRoot) FRoot->BeginUpdate();
  ++FUpdateCount;
}

void TDistributedMaker::EndUpdate() {
  if (FUpdateCount == 0) return;  // unbalanced: nothing of this chain is open
  if (--FUpdateCount == 0) SendBatch();
  if (FRoot) FRoot->EndUpdate();
}

void TDistributedMaker::SendBatch() {
  if (!FBatch) return;
  PCellTree batch = FBatch;
  FBatch = nullptr;
  PCell packed = nullptr;
  try {
    packed = PackCellTree(batch);
  } catch (...) {
    FreeCellTree(batch);
    throw;
  }
  FreeCellTree(batch);
  if (!FTransport) {
    FreeCellAndNil(packed);
    return;
  }
  Post(2, packed, nullptr);
}

int TDistributedMaker::FirstFreeField() const {
  const int count = ChildCount(0);
  for (int n = 1; n <= count; ++n) {
    if (!CellAt(n)) return n;
  }
  return count + 1;
}

// --- receiving -------------------------------------------------------------------------------

void TDistributedMaker::HandleCommand(int command, TObjMaker& request, TObjMaker* /*answer*/) {
  if (command != 1 && command != 2) RaiseError("Неизвестная команда");
  if (!Tree()) RaiseBadCommand("запись не открыта");
  if (command == 1) {
    PConstCell routeCell = request.CellAt(1);
    if (CellKind(routeCell) != kCellRoute) RaiseBadCommand("путь не задан");
    TConstRoute image = CellToRoute(routeCell);
    const int length = RouteLength(image);
    if (length == 0) RaiseBadCommand("пустой путь");
    if (!PathFitsPackedTree(image)) RaiseBadCommand("путь не умещается в дерево");
    PConstCell cell = request.CellAt(2);
    if (CellKind(cell) == kCellNode) RaiseBadCommand("поле не может быть узлом");
    // The image lies inside the request; a copy of our own outlives it.
    TRouteHolder path(CopyRoute(image));
    SetCellAtPath(Tree(), path, cell && !IsClearedMark(cell) ? CopyCell(cell) : nullptr);
    RouteChange(path);
  } else {
    PConstCell batch = request.CellAt(1);
    if (CellKind(batch) != kCellTree) RaiseBadCommand("пакет изменений не является деревом");
    CheckCellTreeBlock(batch, CellSize(batch));
    TCellTreeReader reader(batch);
    PConstCell top = reader.Root();
    std::vector<TBatchLeaf> leaves;
    if (top) {
      if (CellKind(top) != kCellNode) RaiseBadCommand("пакет изменений без полей");
      CollectLeaves(reader, top, {}, leaves);
    }
    // Every path is checked before anything is stored.
    std::vector<TRoute> paths;
    paths.reserve(leaves.size());
    struct TFree {
      std::vector<TRoute>& Paths;
      ~TFree() {
        for (TRoute& route : Paths) FreeRoute(route);
      }
    } freePaths{paths};
    for (const TBatchLeaf& leaf : leaves) {
      paths.push_back(RouteFromArray(leaf.Path));
      if (!PathFitsPackedTree(paths.back())) RaiseBadCommand("путь не умещается в дерево");
    }
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      PConstCell cell = leaves[i].Cell;
      SetCellAtPath(Tree(), paths[i], IsClearedMark(cell) ? nullptr : CopyCell(cell));
    }
    for (TRoute path : paths) RouteChange(path);
  }
  FlushNotifications();
}

void TDistributedMaker::RouteChange(TConstRoute path) {
  const int length = RouteLength(path);
  if (length == 1) {
    NotifyField(path);
    FChangePending = true;
    return;
  }
  for (TDistributedMaker* child : FChildren) {
    TConstRoute base = child->BasePath();
    const int baseLength = RouteLength(base);
    if (baseLength < length && RouteStartsWith(base, path)) {
      TRouteHolder rest(RouteTail(path, baseLength));
      child->NotifyField(rest);
      child->FChangePending = true;
      return;
    }
  }
  NotifyField(path);
}

void TDistributedMaker::NotifyField(TConstRoute path) {
  if (RouteLength(path) > 0) ForgetAddr(static_cast<int>(RouteStep(path, 0)));
  FFieldSignal->Fire(this, nullptr, reinterpret_cast<std::intptr_t>(path));
  if (OnField) OnField(path);
}

void TDistributedMaker::FlushNotifications() {
  if (FChangePending) {
    FChangePending = false;
    try {
      Changed();
    } catch (const std::exception&) {
      // The listener's trouble is not the peer's: the change stays applied.
    }
  }
  // By index: a listener may free children.
  for (std::size_t i = 0; i < FChildren.size(); ++i) FChildren[i]->FlushNotifications();
}

void TDistributedMaker::Changed() {
  if (OnChange) OnChange(this);
}

}  // namespace kr
