/*
 * Gives access to nodes of a cell tree through points, each holding a route of child steps from
 * the root. THDSPoint does the reading, writing and copying; HDSPPtr supplies a bare tree, and
 * HDSPService the tree of a session object, calling BeginModify before it writes. Objects are
 * opened and made through the opener set for the current thread, so one must be set before an
 * HDSPService is created by ID. The methods that take extra steps push them on the route, act, and
 * pop them again. TDObjCustom holds just an access to an object, without a route.
 */
#include "storage/service/data_object_base.h"

#include <cstring>

#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "platform/published.h"

namespace kr {

namespace {

// Each thread has its own opener, which is not owned here. SetSessionObjOpener returns the
// previous one so that a caller can put it back.
thread_local TSessionObjOpener* CurrentOpener = nullptr;

constexpr std::uint8_t kFlagsOfContainer = kDataStateValue;

[[noreturn]] void RaiseNoSession() { RaiseError("Нет текущей сессии данных"); }

// The cell head sits in the 4 bytes before the user data and its size counts them, so a cell of 36
// bytes holds 32 bytes of data.
std::uint32_t UserDataSize(PCellTree tree) {
  std::uint8_t* data = CellTreeUserData(tree);
  if (!data) return 0;
  return CellSize(reinterpret_cast<PConstCell>(data - 4)) - 4;
}

// For a leaf the kind byte is also its flags. A missing cell counts as 0 and a container as
// holding a value.
std::uint8_t FlagsOfCell(PConstCell cell) {
  if (!cell) return 0;
  if (CellKind(cell) == kCellNode) return kFlagsOfContainer;
  return CellKind(cell);
}

// Pushes the non-zero steps for the life of the guard.
class TStepGuard {
 public:
  // If Push raises, the destructor does not run; Push has then restored the route itself and saved
  // no length, so nothing is left to pop.
  TStepGuard(THDSPoint& point, std::uint32_t a, std::uint32_t b) : Point(point) { point.Push(a, b); }
  ~TStepGuard() { Point.Pop(); }
  TStepGuard(const TStepGuard&) = delete;
  TStepGuard& operator=(const TStepGuard&) = delete;

 private:
  THDSPoint& Point;
};

}  // namespace

// --- The session's objects ----------------------------------------------------------------------

TSessionObjOpener::~TSessionObjOpener() = default;

TObjAccess2Ptr TSessionObjOpener::ObjGet(TObjId id) {
  TState2* state = OpenState();
  if (!state || !state->Service) RaiseNoSession();
  return state->Service->ObjGet(state, id);
}

TSessionObjOpener* SetSessionObjOpener(TSessionObjOpener* opener) {
  TSessionObjOpener* previous = CurrentOpener;
  CurrentOpener = opener;
  return previous;
}

TSessionObjOpener* SessionObjOpener() { return CurrentOpener; }

// Checks what the opener delivered, so callers can count on an access with an object whose stored
// ID is the one asked for.
TObjAccess2Ptr OpenSessionObject(TObjId id) {
  if (!CurrentOpener) RaiseNoSession();
  TObjAccess2Ptr access = CurrentOpener->ObjGet(id);
  if (!access || !access->GetObj()) {
    RaiseErrorFmt("Объект по IDO=%d не получен. OA.Obj = nil", {static_cast<std::int32_t>(id)});
  }
  if (CustomObjGetID(access->GetObj()) != id) {
    RaiseError("Объектная модель по ID получила объект с другим ID.");
  }
  return access;
}

TObjId NewSessionObject(std::int32_t idt, TObjId id) {
  if (!CurrentOpener) RaiseNoSession();
  // A state that cannot write, or no state at all, gives null here and ends in the cast error.
  auto* state = dynamic_cast<TCustomWriteState2*>(CurrentOpener->OpenState());
  if (!state) plat::RaiseInvalidClassCast();
  // A given ID is reserved, while 0 asks the state for a new one.
  if (id != 0) {
    state->ReserveIDs(id);
  } else {
    id = state->NewId(kObjectIdKind);
  }
  // The holder keeps the record and frees it on return, also when ObjPut raises.
  TCellTreeHolder record(NewObjHeaderCell());
  SetObjHeaderWord(record.get(), kObjHeaderIdOffset, id);
  SetObjHeaderWord(record.get(), kObjHeaderTypeOffset, static_cast<std::uint32_t>(idt));
  state->ObjPut(id, record.get());
  return id;
}

// --- THDSPoint ----------------------------------------------------------------------------------

THDSPoint::THDSPoint() : FRoute(EmptyRoute()) {}

THDSPoint::~THDSPoint() { FreeRoute(FRoute); }

// Null when the user data is shorter than a full header, so a caller that gets a pointer can reach
// every header field.
std::uint8_t* THDSPoint::GetHeaderData() {
  PCellTree tree = GetTree();
  return UserDataSize(tree) >= kObjHeaderSize ? CellTreeUserData(tree) : nullptr;
}

std::uint8_t* THDSPoint::GetShortHeaderData() {
  PCellTree tree = GetTree();
  return UserDataSize(tree) >= kShortHeaderSize ? CellTreeUserData(tree) : nullptr;
}

// The cache is handed over even though the call fails: it is deleted before the error, so the
// caller must not free it.
void THDSPoint::SetObjectCache(TObject* cache) {
  delete cache;
  RaiseError("не поддерживается");
}

// A step of 0 means no step. From route 1.2, steps 3 and 0 give a clone at 1.2.3, while this point
// stays where it is.
std::unique_ptr<THDSPoint> THDSPoint::CloneAt(std::uint32_t a, std::uint32_t b) {
  std::unique_ptr<THDSPoint> clone = Clone();
  if (a != 0) RouteAppend(clone->FRoute, a);
  if (b != 0) RouteAppend(clone->FRoute, b);
  return clone;
}

void THDSPoint::CopyRouteFrom(const THDSPoint& other) {
  // The copy is made before SetRoute frees the old route, so copying a point's route onto itself
  // works.
  TRoute copy = RouteLength(other.FRoute) == 0 ? EmptyRoute() : CopyRoute(other.FRoute);
  SetRoute(copy);
}

PCellTree THDSPoint::WritableTree() {
  PCellTree tree = GetTree();
  if (!tree) RaiseError("THDSPoint: нет дерева");
  return tree;
}

// Replaces the cell but carries its flags over; a missing cell starts with 0. A container at the
// route is replaced too, and its children go with it.
void THDSPoint::SetData(const void* data, std::uint32_t size) {
  PCellTree tree = WritableTree();
  const std::uint8_t flags = FlagsOfCell(GetCellAtPath(tree, FRoute));
  SetCellAtPath(tree, FRoute, MakeCell(flags, data, size));
}

void THDSPoint::SetDataState(const void* data, std::uint32_t size, std::uint8_t state) {
  PCellTree tree = WritableTree();
  const std::uint8_t flags = FlagsOfCell(GetCellAtPath(tree, FRoute));
  // The low two bits are the data state and the rest is kept: flags 0x0D with state 2 give 0x0E.
  SetCellAtPath(tree, FRoute, MakeCell(static_cast<std::uint8_t>((flags & ~3u) | (state & 3u)), data, size));
}

void THDSPoint::SetFlags(std::uint8_t flags) {
  PCellTree tree = WritableTree();
  flags &= kNodeFlagMask;
  // Needed here because SetCellKind below changes the cell in place, without going through
  // SetCellAtPath.
  CheckCellTreeWritable(tree);
  PCell cell = GetCellAtPath(tree, FRoute);
  if (cell && CellKind(cell) == kCellNode) return;  // a container keeps its children
  if (!cell) {
    // A missing node is created as an empty cell, so that it has somewhere to keep the flags.
    SetCellAtPath(tree, FRoute, MakeCell(flags, nullptr, 0));
    return;
  }
  SetCellKind(cell, flags);
}

// Saves the length from before the steps, even when both are 0, so that each Push has its Pop. At
// length 2, Push(5, 0) makes the length 3 and saves 2. If the second step fails, the first is
// taken back.
void THDSPoint::Push(std::uint32_t a, std::uint32_t b) {
  const int length = RouteLength(FRoute);
  if (a != 0) RouteAppend(FRoute, a);
  if (b != 0) {
    try {
      RouteAppend(FRoute, b);
    } catch (...) {
      RoutePop(FRoute, RouteLength(FRoute) - length);
      throw;
    }
  }
  FSaved.push_back(length);
}

// Shortens the route to the saved length. Only the length is kept, so a route replaced since the
// Push does not come back.
void THDSPoint::Pop() {
  if (FSaved.empty()) RaiseError("THDSPoint.Pop: стек маршрутов пуст");
  const int length = FSaved.back();
  FSaved.pop_back();
  RoutePop(FRoute, RouteLength(FRoute) - length);
}

// Takes ownership of the route and frees the old one, so it must not be given the point's own
// current route. Null stands for the root.
void THDSPoint::SetRoute(TRoute route) {
  FreeRoute(FRoute);
  FRoute = route ? route : EmptyRoute();
}

void THDSPoint::Reset() {
  // The saved lengths belong to the route being dropped and would mislead a later Pop.
  FSaved.clear();
  SetRoute(EmptyRoute());
}

void THDSPoint::ResetTo(TRoute& route) {
  Reset();
  SetRoute(route);
  // The point owns the route now; clearing the caller's variable keeps it from being freed twice.
  route = nullptr;
}

// Looks the cell up on each call and caches nothing, so changes to the tree or the route take
// effect at once.
PCell THDSPoint::Node() { return GetCellAtPath(GetTree(), FRoute); }

PCell THDSPoint::NodeAt(std::uint32_t a, std::uint32_t b) {
  TStepGuard guard(*this, a, b);
  return Node();
}

std::uint8_t THDSPoint::Flags() { return FlagsOfCell(Node()); }

std::uint8_t THDSPoint::FlagsAt(std::uint32_t a, std::uint32_t b) {
  TStepGuard guard(*this, a, b);
  return Flags();
}

const std::uint8_t* THDSPoint::GetData(std::uint32_t* size) {
  // Set first, so that every null answer comes with size 0. A nil state and an empty value both
  // answer null; Flags tells them apart.
  if (size) *size = 0;
  PCell cell = Node();
  if (!cell || (FlagsOfCell(cell) & 3) == kDataStateNil) return nullptr;
  const std::uint32_t n = CellDataSize(cell);
  if (n == 0) return nullptr;
  if (size) *size = n;
  return CellData(cell);
}

const std::uint8_t* THDSPoint::GetDataAt(std::uint32_t a, std::uint32_t b, std::uint32_t* size) {
  TStepGuard guard(*this, a, b);
  return GetData(size);
}

int THDSPoint::ChildCount() { return CellTreeChildCount(GetTree(), FRoute); }

int THDSPoint::ChildCountAt(std::uint32_t a, std::uint32_t b) {
  TStepGuard guard(*this, a, b);
  return ChildCount();
}

void THDSPoint::SetDataAt(std::uint32_t a, std::uint32_t b, const void* data, std::uint32_t size) {
  TStepGuard guard(*this, a, b);
  SetData(data, size);
}

void THDSPoint::SetDataStateAt(std::uint32_t a, std::uint32_t b, const void* data,
                               std::uint32_t size, std::uint8_t state) {
  TStepGuard guard(*this, a, b);
  SetDataState(data, size, state);
}

void THDSPoint::SetFlagsAt(std::uint32_t a, std::uint32_t b, std::uint8_t flags) {
  TStepGuard guard(*this, a, b);
  SetFlags(flags);
}

// Goes through SetFlags, so a container stays as it is and a missing node becomes an empty cell
// with the given state.
void THDSPoint::SetStateAt(std::uint32_t a, std::uint32_t b, std::uint8_t state) {
  const std::uint8_t flags = FlagsAt(a, b);
  SetFlagsAt(a, b, static_cast<std::uint8_t>((flags & ~3u) | (state & 3u)));
}

// Clearing the flag on a missing node still creates an empty cell, since SetFlags writes one
// whatever the flags are. SetNeedsRecalc and SetSpareFlag work the same way.
void THDSPoint::SetHidden(std::uint32_t a, std::uint32_t b, bool flag) {
  const std::uint8_t flags = FlagsAt(a, b);
  SetFlagsAt(a, b, static_cast<std::uint8_t>(flag ? flags | kNodeHiddenFlag : flags & ~kNodeHiddenFlag));
}

void THDSPoint::SetNeedsRecalc(std::uint32_t a, std::uint32_t b, bool flag) {
  const std::uint8_t flags = FlagsAt(a, b);
  SetFlagsAt(a, b, static_cast<std::uint8_t>(flag ? flags | kNodeRecalcFlag : flags & ~kNodeRecalcFlag));
}

void THDSPoint::SetSpareFlag(std::uint32_t a, std::uint32_t b, bool flag) {
  const std::uint8_t flags = FlagsAt(a, b);
  SetFlagsAt(a, b, static_cast<std::uint8_t>(flag ? flags | kNodeSpareFlag : flags & ~kNodeSpareFlag));
}

void THDSPoint::Delete() {
  // Comes before the tree is fetched, so the change goes to the tree that is current after the
  // modification has begun.
  PrepareWrite();
  PCellTree tree = WritableTree();
  if (RouteLength(FRoute) == 0 || !GetCellAtPath(tree, FRoute)) {
    // The root cannot be removed from its tree, so it is emptied instead. A missing node below the
    // root needs nothing.
    if (RouteLength(FRoute) == 0) SetCellAtPath(tree, FRoute, nullptr);
    return;
  }
  DeleteCellAtPath(tree, FRoute);
}

// A step of 0 is not pushed, so DeleteAt(0) deletes the current node itself.
void THDSPoint::DeleteAt(std::uint32_t a) {
  TStepGuard guard(*this, a, 0);
  Delete();
}

void THDSPoint::Clear() {
  PrepareWrite();
  PCellTree tree = WritableTree();
  if (RouteLength(FRoute) == 0) {
    SetCellAtPath(tree, FRoute, nullptr);
  } else {
    ClearCellAtPath(tree, FRoute);
  }
}

// Walks both points in step and writes only leaves. With the source at 2 and the target at 7, leaf
// 2.1.3 lands at 7.1.3. A container without leaves therefore leaves no trace in the target, and
// nothing already there is cleared.
void THDSPoint::CopyNodes(THDSPoint& source, THDSPoint& target, PCellTree into) {
  PCell cell = source.Node();
  if (!cell) return;
  if (CellKind(cell) != kCellNode) {
    SetCellAtPath(into, target.FRoute, CopyCell(cell));
    return;
  }
  const int count = source.ChildCount();
  // Children are counted from 1, because a step of 0 would mean the node itself and the recursion
  // would not get deeper.
  for (int i = 1; i <= count; ++i) {
    TStepGuard sourceStep(source, static_cast<std::uint32_t>(i), 0);
    TStepGuard targetStep(target, static_cast<std::uint32_t>(i), 0);
    CopyNodes(source, target, into);
  }
}

void THDSPoint::CopyTree(THDSPoint& source, THDSPoint& target) {
  // Must precede the comparison of the trees, which has to see the tree that will really be
  // written. A missing source just leaves the target cleared.
  target.PrepareWrite();
  if (target.GetTree() == source.GetTree() && (RouteStartsWith(source.FRoute, target.FRoute) ||
                                               RouteStartsWith(target.FRoute, source.FRoute))) {
    // One node lies inside the other: copy through a scratch tree, so that clearing the target
    // does not free the source and the walk does not read what it writes.
    HDSPPtr scratch(NewCellTree(0), true);
    CopyNodes(source, scratch, scratch.GetTree());
    target.Clear();
    CopyNodes(scratch, target, target.WritableTree());
    return;
  }
  target.Clear();
  CopyNodes(source, target, target.WritableTree());
}

void THDSPoint::CopyFromChild(THDSPoint& source, THDSPoint& target, std::uint32_t a, std::uint32_t b) {
  // A clone holds the child's place instead of a pushed step, so the target's route does not move
  // even when source and target are the same point.
  std::unique_ptr<THDSPoint> child = source.CloneAt(a, b);
  CopyTree(*child, target);
}

void THDSPoint::CopyToChild(THDSPoint& source, THDSPoint& target, std::uint32_t a, std::uint32_t b) {
  TStepGuard guard(target, a, b);
  CopyTree(source, target);
}

// Copies at most 32 bytes and leaves the rest zero: 20 bytes of user data give 12 zero bytes at
// the end. Unlike HDSPService::GetHeaderData it does not begin a modification.
void THDSPoint::ReadObjectHeader(std::uint8_t (&header)[32]) {
  std::memset(header, 0, sizeof header);
  PCellTree tree = GetTree();
  const std::uint32_t size = UserDataSize(tree);
  if (size) std::memcpy(header, CellTreeUserData(tree), size < 32 ? size : 32);
}

// Reads little-endian words from a zeroed buffer, so 8 bytes of user data give two words followed
// by three zeros.
void THDSPoint::ReadShortHeader(std::uint32_t (&header)[5]) {
  std::uint8_t bytes[20] = {};
  PCellTree tree = GetTree();
  const std::uint32_t size = UserDataSize(tree);
  if (size) std::memcpy(bytes, CellTreeUserData(tree), size < 20 ? size : 20);
  for (int i = 0; i < 5; ++i) header[i] = LoadLE32(bytes + 4 * i);
}

// --- HDSPPtr ------------------------------------------------------------------------------------

HDSPPtr::HDSPPtr(PCellTree tree, bool owns) : FTree(tree), FOwns(owns) {}

HDSPPtr::~HDSPPtr() { SetTree(nullptr); }

std::unique_ptr<HDSPPtr> HDSPPtr::CreateEmpty(bool owns) {
  return std::make_unique<HDSPPtr>(NewCellTree(0), owns);
}

std::unique_ptr<HDSPPtr> HDSPPtr::CreateWithShortHeader(bool owns) {
  return std::make_unique<HDSPPtr>(NewShortHeaderCell(), owns);
}

// Frees the old tree only if it is owned and really changes; setting the same pointer again must
// not free it. The new tree falls under the same ownership, and the destructor frees through here
// with null.
void HDSPPtr::SetTree(PCellTree tree) {
  if (FOwns && FTree != tree) FreeCellTree(FTree);
  FTree = tree;
}

// The clone shares the tree without owning it, so it must not be used once the owner has freed the
// tree.
std::unique_ptr<THDSPoint> HDSPPtr::Clone() {
  auto clone = std::make_unique<HDSPPtr>(FTree, false);
  clone->CopyRouteFrom(*this);
  return clone;
}

PCellTree HDSPPtr::ExtractTree() {
  PCellTree tree = FTree;
  // With the pointer cleared the destructor has nothing to free. An owned tree passes to the
  // caller.
  FTree = nullptr;
  return tree;
}

// --- HDSPService --------------------------------------------------------------------------------

HDSPService::HDSPService(TObjAccess2Ptr access) : FOwned(std::move(access)), FAccess(FOwned.get()) {}

// FOwned stays empty, so the borrowed access must outlive this point.
HDSPService::HDSPService(TObjAccess2* borrowed) : FAccess(borrowed) {}

HDSPService::~HDSPService() = default;

std::unique_ptr<HDSPService> HDSPService::CreateOnID(TObjId id) {
  return std::make_unique<HDSPService>(OpenSessionObject(id));
}

// Takes only the ID from the given access and opens the object anew, so the caller's access is not
// held.
std::unique_ptr<HDSPService> HDSPService::CreateOnAccess(TObjAccess2* access) {
  if (!access) RaiseError("HDSPService: нет объекта");
  return CreateOnID(access->GetID());
}

std::unique_ptr<HDSPService> HDSPService::CreateNewObject(std::int32_t idt, TObjId id) {
  return CreateOnID(NewSessionObject(idt, id));
}

void HDSPService::BeginModify() {
  if (!FAccess) RaiseError("HDSPService: нет объекта");
  FAccess->BeginModify();
}

// Begins a modification because the pointer returned lets the caller write into the header.
std::uint8_t* HDSPService::GetHeaderData() {
  BeginModify();
  return THDSPoint::GetHeaderData();
}

std::uint8_t* HDSPService::GetShortHeaderData() {
  BeginModify();
  return THDSPoint::GetShortHeaderData();
}

// The tree belongs to the object behind the access, so it cannot be exchanged from here.
void HDSPService::SetTree(PCellTree) { RaiseError("нельзя менять указатель на объект"); }

PCellTree HDSPService::GetTree() { return FAccess ? FAccess->GetObj() : nullptr; }

TObject* HDSPService::GetObjectCache() { return FAccess ? FAccess->GetAttached() : nullptr; }

void HDSPService::SetObjectCache(TObject* cache) {
  if (!FAccess) {
    // The cache was handed over, so without an object to attach it to it is freed here.
    delete cache;
    return;
  }
  FAccess->SetAttached(cache);
}

THDSPoint* HDSPService::PrepareWrite() {
  BeginModify();
  return this;
}

// Opens the object again by its ID, so the clone owns its access even when this point only borrows
// one. That needs an opener on the current thread.
std::unique_ptr<THDSPoint> HDSPService::Clone() {
  if (!FAccess) RaiseError("HDSPService: нет объекта");
  auto clone = std::make_unique<HDSPService>(OpenSessionObject(FAccess->GetID()));
  clone->CopyRouteFrom(*this);
  return clone;
}

void HDSPService::SetData(const void* data, std::uint32_t size) {
  // Must come first: the base method fetches the tree through GetTree and has to get the one open
  // for writing.
  BeginModify();
  THDSPoint::SetData(data, size);
}

void HDSPService::SetDataState(const void* data, std::uint32_t size, std::uint8_t state) {
  BeginModify();
  THDSPoint::SetDataState(data, size, state);
}

void HDSPService::SetFlags(std::uint8_t flags) {
  BeginModify();
  THDSPoint::SetFlags(flags);
}

// --- TDObjCustom --------------------------------------------------------------------------------

TDObjCustom::~TDObjCustom() = default;

void TDObjCustom::Create(TObjId id) {
  if (id == 0) RaiseError("AIDO = ni");
  Attach(id);
}

void TDObjCustom::CreateNew(std::int32_t idt, TObjId id) { Attach(NewSessionObject(idt, id)); }

// Does nothing while an access is held, even for another ID; Detach has to come first to change
// the object.
void TDObjCustom::Attach(TObjId id) {
  if (Access) return;
  if (!CurrentOpener) RaiseNoSession();
  Access = CurrentOpener->ObjGet(id);
}

void TDObjCustom::Detach() {
  if (Access) ReleaseAccess(std::move(Access));
}

// Opens its own access by the other's ID instead of sharing it. If the other holds none, this one
// ends up detached.
void TDObjCustom::Reattach(const TDObjCustom& other) {
  Detach();
  if (other.Access) Attach(other.Access->GetID());
}

}  // namespace kr
