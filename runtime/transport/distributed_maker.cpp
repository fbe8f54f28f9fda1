#include "runtime/transport/distributed_maker.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "foundation/base/errors.h"
#include "platform/format.h"
#include "platform/thread.h"
#include "runtime/transport/memory_budget.h"
#include "runtime/transport/transport.h"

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

// The leaves of a batch with their paths from the batch's root, the paths kept end to end.
struct TBatchLeaves {
  struct TLeaf {
    std::size_t First;  // where its steps start in Steps
    std::size_t Count;
    PConstCell Cell;
  };
  std::vector<std::uint32_t> Steps;
  std::vector<TLeaf> Leaves;

  // The path of leaf I in route (reused from leaf to leaf).
  void PathOf(std::size_t i, TRoute& route) const {
    const TLeaf& leaf = Leaves[i];
    route = RouteSetLength(route, 0);
    for (std::size_t k = 0; k < leaf.Count; ++k) RouteAppend(route, Steps[leaf.First + k]);
  }
};

// Storing and routing a batch costs the sum of its paths' lengths, which a deep tree makes
// quadratic in its size: a batch whose paths, written out, would not fit into one cell is
// refused, as command 1 could not carry them either.
constexpr std::size_t kMaxBatchPathSteps = kMaxCellSize / 4;

// Every leaf under node with its path from node, depth first, slots in order. Walks with its own
// stack, so a deep tree cannot exhaust the thread's. A leaf deeper than a route can hold, or
// paths beyond kMaxBatchPathSteps, raise.
void CollectLeaves(const TCellTreeReader& reader, PConstCell node, TBatchLeaves& batch) {
  struct TFrame {
    PConstCell Node;
    std::uint32_t Slot;
  };
  std::vector<TFrame> frames{{node, 0}};
  std::vector<std::uint32_t> path;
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
    if (batch.Steps.size() + path.size() > kMaxBatchPathSteps) RaiseBadCommand("пакет изменений слишком велик");
    batch.Leaves.push_back({batch.Steps.size(), path.size(), child});
    batch.Steps.insert(batch.Steps.end(), path.begin(), path.end());
    path.pop_back();
  }
}

// What a tree holds: the bytes of every cell reachable from its root, nodes included, and its
// fields (the cells that are no NODE).
struct TTreeLoad {
  std::int64_t Bytes = 0;
  std::int64_t Fields = 0;
};

TTreeLoad LoadOfTree(PConstCellTree tree) {
  TTreeLoad load;
  const TCellTreeReader reader(tree);
  std::vector<PConstCell> pending;
  if (PConstCell root = reader.Root()) pending.push_back(root);
  while (!pending.empty()) {
    PConstCell cell = pending.back();
    pending.pop_back();
    load.Bytes += CellSize(cell);
    if (CellKind(cell) != kCellNode) {
      ++load.Fields;
      continue;
    }
    const std::uint32_t slots = CellDataSize(cell) / 4;
    for (std::uint32_t slot = 1; slot <= slots; ++slot) {
      if (PConstCell child = reader.Child(cell, slot)) pending.push_back(child);
    }
  }
  return load;
}

// The bytes a field of the tree holds and whether it is one (a NODE there is no field: its
// fields are not counted as freed, which only overstates the growth).
TTreeLoad LoadOfField(PConstCellTree tree, TConstRoute path) {
  PConstCell cell = GetCellAtPath(tree, path);
  if (!cell || CellKind(cell) == kCellNode) return {};
  return {CellSize(cell), 1};
}

// The bytes the nodes on the way to the path grow by when a field is stored there: a missing
// place becomes a NODE wide enough for the step, a narrow NODE is widened.
std::int64_t NodeGrowthOnPath(PConstCellTree tree, TConstRoute path) {
  std::int64_t growth = 0;
  PConstCell node = GetCellAtPath(tree, nullptr);
  const TCellTreeReader reader(tree);
  const int length = RouteLength(path);
  for (int i = 0; i < length; ++i) {
    const std::uint32_t step = RouteStep(path, i);
    if (!node || CellKind(node) != kCellNode) {
      growth += 4 + 4 * static_cast<std::int64_t>(step);
      node = nullptr;
      continue;
    }
    const std::uint32_t slots = CellDataSize(node) / 4;
    if (step > slots) growth += 4 * static_cast<std::int64_t>(step - slots);
    node = i + 1 < length ? reader.Child(node, step) : nullptr;
  }
  return growth;
}

// The bytes the record's nodes grow by when a batch is stored: each NODE of the batch widens the
// record's NODE at its place, or becomes a new one where the record has none.
std::int64_t BatchNodeGrowth(PConstCellTree tree, PConstCellTree batch) {
  struct TFrame {
    PConstCell Batch;
    PConstCell Record;  // the record's NODE at the same place; nil when none
  };
  const TCellTreeReader into(tree);
  const TCellTreeReader from(batch);
  std::int64_t growth = 0;
  std::vector<TFrame> pending;
  if (PConstCell root = from.Root(); CellKind(root) == kCellNode) {
    PConstCell own = into.Root();
    pending.push_back({root, CellKind(own) == kCellNode ? own : nullptr});
  }
  while (!pending.empty()) {
    const TFrame frame = pending.back();
    pending.pop_back();
    const std::uint32_t slots = CellDataSize(frame.Batch) / 4;
    const std::uint32_t held = frame.Record ? CellDataSize(frame.Record) / 4 : 0;
    if (!frame.Record) {
      growth += 4 + 4 * static_cast<std::int64_t>(slots);
    } else if (slots > held) {
      growth += 4 * static_cast<std::int64_t>(slots - held);
    }
    for (std::uint32_t slot = 1; slot <= slots; ++slot) {
      PConstCell child = from.Child(frame.Batch, slot);
      if (CellKind(child) != kCellNode) continue;
      PConstCell own = frame.Record ? into.Child(frame.Record, slot) : nullptr;
      pending.push_back({child, CellKind(own) == kCellNode ? own : nullptr});
    }
  }
  return growth;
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
  *FAlive = false;
  FFieldSignal.reset();
  try {
    UnregisterHandler();
  } catch (const std::exception&) {
    // A destructor never raises; the transport may already have dropped the name.
  }
  LeaveRoot();
  FreeCellTree(FBatch);
  DetachChildren();
  ReleaseCharge();
}

void TDistributedMaker::ReleaseCharge() {
  if (FChargedBudget) FChargedBudget->Give(FCharged);
  FChargedBudget.reset();
  FCharged = 0;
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
  ReleaseCharge();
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
  if (CellKind(cell) == kCellNode) {
    // A NODE cell means nothing outside its tree: the peer clears the place at once, and the
    // node's leaves follow in the batch (sent now unless an update is open).
    root.Post(1, RouteToCell(path), nullptr);
    if (!root.FBatch) root.FBatch = NewCellTree(0);
    TObjMaker batch(TObjMaker::CreateOn, root.FBatch, false);
    batch.SetPath(Path());
    CopyInto(n, &batch, n);
    if (!root.IsUpdating()) root.SendBatch();
    return;
  }
  if (root.IsUpdating()) {
    root.StoreInBatch(path, cell ? CopyCell(cell) : MakeCell(kClearedFieldKind, nullptr, 0));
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

void TDistributedMaker::SetPeerLimits(std::size_t maxBytes, std::size_t maxFields) {
  FMaxPeerBytes = maxBytes == 0 ? kDefaultPeerBytes : std::min(maxBytes, kDefaultPeerBytes);
  FMaxPeerFields = maxFields == 0 ? kDefaultPeerFields : std::min(maxFields, kDefaultPeerFields);
}

void TDistributedMaker::RefuseChange(const std::string& refusal) {
  FRefusals.Write(refusal, plat::GetTickCount());
  RaiseError(refusal);
}

void TDistributedMaker::CheckPeerGrowth(std::int64_t bytes, std::int64_t fields) {
  const TTreeLoad now = LoadOfTree(Tree());
  // Only growth is checked against the caps: a command that frees as much as it adds passes.
  const bool tooLarge =
      bytes > 0 && now.Bytes + bytes > static_cast<std::int64_t>(FMaxPeerBytes);
  const bool tooMany =
      fields > 0 && now.Fields + fields > static_cast<std::int64_t>(FMaxPeerFields);
  if (tooLarge || tooMany) {
    RefuseChange(plat::Format(
        "Изменение общей записи %s отклонено: запись превысила бы %d байт или %d полей",
        {FName, static_cast<std::int64_t>(FMaxPeerBytes), static_cast<std::int64_t>(FMaxPeerFields)}));
  }
  // The transport's budget holds the tree as it will be; a record that moved to another
  // transport is charged there from nothing.
  const std::shared_ptr<TMemoryBudget> budget =
      FTransport ? FTransport->SharedRecordBudget() : nullptr;
  if (budget != FChargedBudget) {
    ReleaseCharge();
    FChargedBudget = budget;
  }
  if (!budget) return;
  const auto after = static_cast<std::size_t>(std::max<std::int64_t>(now.Bytes + bytes, 0));
  if (after <= FCharged) {
    budget->Give(FCharged - after);
    FCharged = after;
    return;
  }
  // What this side wrote since is charged with the peer's next growth: a command that frees
  // or replaces is never refused for it.
  if (bytes <= 0) return;
  if (!budget->TryTake(after - FCharged)) {
    RefuseChange(plat::Format(
        "Изменение общей записи %s отклонено: общие записи соединения превысили бы %d байт",
        {FName, static_cast<std::int64_t>(budget->Limit())}));
  }
  FCharged = after;
}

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
    const bool stores = cell && !IsClearedMark(cell);
    const TTreeLoad old = LoadOfField(Tree(), path);
    CheckPeerGrowth(
        stores ? CellSize(cell) + NodeGrowthOnPath(Tree(), path) - old.Bytes : -old.Bytes,
        (stores ? 1 : 0) - old.Fields);
    SetCellAtPath(Tree(), path, stores ? CopyCell(cell) : nullptr);
    if (!RouteChange(path)) return;
  } else {
    PConstCell batch = request.CellAt(1);
    if (CellKind(batch) != kCellTree) RaiseBadCommand("пакет изменений не является деревом");
    CheckCellTreeBlock(batch, CellSize(batch));
    TCellTreeReader reader(batch);
    PConstCell top = reader.Root();
    TBatchLeaves leaves;
    if (top) {
      if (CellKind(top) != kCellNode) RaiseBadCommand("пакет изменений без полей");
      CollectLeaves(reader, top, leaves);
    }
    // Every path is checked before anything is stored.
    TRouteHolder path(NewRoute(8));
    // What the record's nodes grow by, then each field adds its own bytes and frees the one it
    // replaces.
    std::int64_t bytes = top ? BatchNodeGrowth(Tree(), batch) : 0;
    std::int64_t fields = 0;
    for (std::size_t i = 0; i < leaves.Leaves.size(); ++i) {
      leaves.PathOf(i, path.Get());
      if (!PathFitsPackedTree(path)) RaiseBadCommand("путь не умещается в дерево");
      PConstCell cell = leaves.Leaves[i].Cell;
      const TTreeLoad old = LoadOfField(Tree(), path);
      const bool stores = !IsClearedMark(cell);
      bytes += (stores ? CellSize(cell) : 0) - old.Bytes;
      fields += (stores ? 1 : 0) - old.Fields;
    }
    CheckPeerGrowth(bytes, fields);
    for (std::size_t i = 0; i < leaves.Leaves.size(); ++i) {
      leaves.PathOf(i, path.Get());
      PConstCell cell = leaves.Leaves[i].Cell;
      SetCellAtPath(Tree(), path, IsClearedMark(cell) ? nullptr : CopyCell(cell));
    }
    for (std::size_t i = 0; i < leaves.Leaves.size(); ++i) {
      leaves.PathOf(i, path.Get());
      if (!RouteChange(path)) return;
    }
  }
  FlushNotifications();
}

bool TDistributedMaker::RouteChange(TConstRoute path) {
  // Marked before the listeners run: they may free the record they hear.
  const std::shared_ptr<bool> alive = FAlive;
  const int length = RouteLength(path);
  if (length == 1) {
    FChangePending = true;
    NotifyField(path);
    return *alive;
  }
  for (TDistributedMaker* child : FChildren) {
    TConstRoute base = child->BasePath();
    const int baseLength = RouteLength(base);
    if (baseLength < length && RouteStartsWith(base, path)) {
      TRouteHolder rest(RouteTail(path, baseLength));
      child->FChangePending = true;
      child->NotifyField(rest);
      return *alive;
    }
  }
  NotifyField(path);
  return *alive;
}

void TDistributedMaker::NotifyField(TConstRoute path) {
  if (RouteLength(path) > 0) ForgetAddr(static_cast<int>(RouteStep(path, 0)));
  const std::shared_ptr<bool> alive = FAlive;
  FFieldSignal->Fire(this, nullptr, reinterpret_cast<std::intptr_t>(path));
  if (*alive && OnField) OnField(path);
}

bool TDistributedMaker::FlushNotifications() {
  const std::shared_ptr<bool> alive = FAlive;
  if (FChangePending) {
    FChangePending = false;
    try {
      Changed();
    } catch (const std::exception&) {
      // The listener's trouble is not the peer's: the change stays applied.
    }
    if (!*alive) return false;
  }
  // A listener may free children: each is looked for again before it is told.
  const std::vector<TDistributedMaker*> children = FChildren;
  for (TDistributedMaker* child : children) {
    if (std::find(FChildren.begin(), FChildren.end(), child) == FChildren.end()) continue;
    child->FlushNotifications();
    if (!*alive) return false;
  }
  return true;
}

void TDistributedMaker::Changed() {
  if (OnChange) OnChange(this);
}

}  // namespace kr
