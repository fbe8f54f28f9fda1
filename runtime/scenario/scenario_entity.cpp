/*
 * Implements a tree of entities that tie visual controls to data sources, and the list of those a
 * designer has selected. Loading runs in two stages: LoadFromMaker reads stored values and numeric
 * references, then ResolveLinks turns the references into pointers, once the tree and its
 * directory stand. BuildView and TearDownView attach and drop the visual side, and BoundsChanged
 * handling moves linked siblings along with a control. FreeEntity is the normal way out: it lets
 * the entity save, marks it as going in per-thread lists, makes the selections let go of it and
 * then deletes it. Change announcements of a selection are posted and find it again by handle, so
 * it may be gone before they run.
 */
#include "runtime/scenario/scenario_entity.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/registry/config_store.h"
#include "platform/list.h"
#include "platform/thread_exit.h"
#include "runtime/client/app_signals.h"
#include "runtime/scenario/control_interface.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/panel.h"
#include "ui/images/image.h"

namespace kr {

namespace {

constexpr const char* kDuplicateName = "Сущность с таким именем уже существует";
constexpr const char* kControlAssigned = "Компонент уже назначен";
constexpr const char* kOwningActionList =
    "Список действий в компоненте не должен владеть действиями";

// Returning from a [[noreturn]] function is undefined behaviour, so abort stands behind the call
// for the case that Error comes back.
[[noreturn]] void RaiseIndex(int index) {
  plat::TList::Error(plat::TList::SListIndexError, index);
  std::abort();
}

// A component being freed is matched by address only: converting a pointer to an object whose
// destruction has begun is not allowed (the classes here derive from TComponent alone, so the
// addresses agree).
bool SameObject(const void* object, const plat::TComponent* component) {
  return object == static_cast<const void*>(component);
}

// The entities whose free has begun and not ended, innermost last, and the live selections that
// hear of each such free. Entities and selections live on the thread that made them.
struct TThreadLists {
  // Used as a stack, because freeing an entity frees the children it owns inside its own free. The
  // pointers are compared and never followed, so an entry may outlive its object's memory for a
  // moment.
  std::vector<const TCustomScenarioEntity*> Going;
  std::vector<TScenarioSelection*> Selections;
};

// The lists are reached through a plain pointer, which stays readable to the thread's very end:
// on the main thread exit() destroys the thread's objects before it runs the exit handlers, and a
// handler may still free a session with its entities and selection. When the thread's objects go,
// the lists are freed if nothing is listed; otherwise the last one to leave them frees them.
thread_local TThreadLists* gThreadLists = nullptr;
// Needs no definition: it is just a type argument that gives this file its own instance of the
// exit watch.
struct TListsTag;
using TListsWatch = plat::TThreadExitWatch<TListsTag>;

// Runs as the thread-end callback and again after each removal from the lists. While the thread's
// objects still stand the first test returns, so empty lists are kept for reuse during normal
// running and not allocated anew for every free.
void FreeListsIfUnused() {
  TThreadLists* lists = gThreadLists;
  if (!TListsWatch::Gone() || !lists) return;
  if (!lists->Going.empty() || !lists->Selections.empty()) return;
  gThreadLists = nullptr;
  delete lists;
}

TThreadLists& ThreadLists() {
  if (!gThreadLists) {
    // owned by the thread's end, or by the last one to leave the lists after it
    gThreadLists = new TThreadLists;
    TListsWatch::Arm(&FreeListsIfUnused);
  }
  return *gThreadLists;
}

// Reads the pointer directly and not through ThreadLists(), so that a mere question never
// allocates the lists. The same holds for AnyMarkedGoing.
bool IsMarkedGoing(const TCustomScenarioEntity* entity) {
  if (!gThreadLists) return false;
  const auto& going = gThreadLists->Going;
  return std::find(going.begin(), going.end(), entity) != going.end();
}

bool AnyMarkedGoing() { return gThreadLists && !gThreadLists->Going.empty(); }

// Whether the item is the entity or stands under it. The item is matched by address before it is
// asked for its parent: it may be the entity, whose destructor may be running already.
bool IsUnder(const TScenarioEntity* item, const TCustomScenarioEntity* entity) {
  if (static_cast<const void*>(item) == static_cast<const void*>(entity)) return true;
  for (const TCustomScenarioEntity* e = item->ParentEntity(); e; e = e->ParentEntity()) {
    if (e == entity) return true;
  }
  return false;
}

// Marks an entity as going for the scope's life and has every selection let go of it; nothing
// when the entity is marked already (its destructor under FreeEntity).
class TGoingScope {
 public:
  explicit TGoingScope(const TCustomScenarioEntity* entity) {
    if (!entity || IsMarkedGoing(entity)) return;
    FEntity = entity;
    // The mark comes before the selections are told: SetSelected and AddEntity refuse a marked
    // entity, so it cannot be selected again while LetGo picks a replacement.
    ThreadLists().Going.push_back(entity);
    // By index: the lists stay while the entity is listed, a selection may come or go meanwhile.
    for (std::size_t i = 0; i < ThreadLists().Selections.size(); ++i) {
      try {
        ThreadLists().Selections[i]->LetGo(entity);
      } catch (const std::exception&) {
        // The selection still drops the entity when its memory goes.
      }
    }
  }
  // A scope that found the entity marked already has no FEntity and leaves the mark alone. The
  // mark set by FreeEntity therefore lasts until delete has returned, not just until the
  // destructor's own scope ends.
  ~TGoingScope() {
    if (!FEntity) return;
    auto& going = ThreadLists().Going;
    const auto found = std::find(going.rbegin(), going.rend(), FEntity);
    // A reverse iterator's base() points one element past its own, so one step is taken before
    // converting. With A, B, C listed and C found, next(found).base() is the forward iterator to
    // C.
    if (found != going.rend()) going.erase(std::next(found).base());
    FreeListsIfUnused();
  }
  TGoingScope(const TGoingScope&) = delete;
  TGoingScope& operator=(const TGoingScope&) = delete;

 private:
  const TCustomScenarioEntity* FEntity = nullptr;
};

// A record stored as a named value is a packed cell tree; one from outside is checked before a
// maker reads it.
bool OpenRecordCell(PConstCell cell, TObjMaker& maker) {
  // A null cell means the value was not stored and gives false; a cell of another kind or a
  // damaged block raises. The maker reads the tree in place without owning it, so the cell must
  // outlive the maker.
  if (!cell) return false;
  if (CellKind(cell) != kCellTree) RaiseError("Повреждено дерево ячеек: ячейка не является деревом");
  CheckCellTreeBlock(cell, CellSize(cell));
  maker.SetTree(const_cast<PCell>(cell));
  maker.SetOwnsTree(false);
  return true;
}

// A form's entities are visited root first, depth first, in child order.
template <class F>
TCustomScenarioEntity* WalkTree(TCustomScenarioEntity* entity, F&& test) {
  if (test(entity)) return entity;
  for (int i = 0; i < entity->GetChildCount(); ++i) {
    if (TCustomScenarioEntity* found = WalkTree(entity->GetChild(i), test)) return found;
  }
  return nullptr;
}

}  // namespace

// --- TScenarioEntityLink -----------------------------------------------------------------------

TScenarioEntityLink::TScenarioEntityLink(TCustomScenarioEntity* entity)
    : TCoreComponent(entity), FEntity(entity) {}

TScenarioEntityLink::~TScenarioEntityLink() = default;

// A changed number makes the cached pointers stale, so they are dropped here and looked up again
// at the next Resolve. The early return keeps them when nothing changed.
void TScenarioEntityLink::SetSlaveID(std::int32_t value) {
  if (value == FSlaveID) return;
  FSlaveID = value;
  Unresolve();
}

void TScenarioEntityLink::SetMasterID(std::int32_t value) {
  if (value == FMasterID) return;
  FMasterID = value;
  Unresolve();
}

void TScenarioEntityLink::Unresolve() {
  FMaster = nullptr;
  FSlaves.clear();
  FMasterResolved = false;
  FSlavesResolved = false;
}

// The highest master number among this entity and its siblings, plus one, so the result is unused
// in the parent. With an own number of 0 and siblings at 0, 3 and 1 it gives 4. Without a parent
// just the own number counts.
std::int32_t TScenarioEntityLink::NextMasterID() const {
  std::int32_t highest = FMasterID;
  if (TCustomScenarioEntity* parent = FEntity->ParentEntity()) {
    for (int i = 0; i < parent->GetChildCount(); ++i) {
      highest = std::max(highest, parent->GetChild(i)->Link().MasterID());
    }
  }
  return highest + 1;
}

void TScenarioEntityLink::EnsureMasterID() {
  if (!HasMaster()) SetMasterID(NextMasterID());
}

// Makes this entity a slave of the other: the link is stored as a number, the slave's FSlaveID
// being equal to the master's FMasterID. That number survives saving, while the pointers are
// rebuilt from it. Linking to nothing or to itself is ignored.
void TScenarioEntityLink::LinkTo(TCustomScenarioEntity* other) {
  if (!other || other == FEntity) return;
  TScenarioEntityLink& link = other->Link();
  link.EnsureMasterID();
  // Written to the field and not through SetSlaveID, which would also throw away the slaves
  // collected for this entity; a new master does not affect those.
  FSlaveID = link.MasterID();
  FMaster = nullptr;
  FMasterResolved = false;
  // The master collects its slaves again at the next need.
  link.FSlaves.clear();
  link.FSlavesResolved = false;
}

// Number 0 stands for no link and finds nothing. Numbers mean something just among children of one
// parent, and if two siblings share one, the first in child order wins.
TCustomScenarioEntity* TScenarioEntityLink::FindSibling(std::int32_t id) const {
  TCustomScenarioEntity* parent = FEntity->ParentEntity();
  if (!parent || id == 0) return nullptr;
  for (int i = 0; i < parent->GetChildCount(); ++i) {
    TCustomScenarioEntity* sibling = parent->GetChild(i);
    if (sibling != FEntity && sibling->Link().MasterID() == id) return sibling;
  }
  return nullptr;
}

// Fills the two directions separately. A master that is not found leaves its flag down, so every
// later call searches again until the sibling exists. An empty slave list counts as a result once
// loading is over and is not searched for again.
void TScenarioEntityLink::Resolve() {
  if (!FMasterResolved && FSlaveID != 0) {
    FMaster = FindSibling(FSlaveID);
    FMasterResolved = FMaster != nullptr;
  }
  if (!FSlavesResolved && FMasterID != 0) {
    FSlaves.clear();
    if (TCustomScenarioEntity* parent = FEntity->ParentEntity()) {
      for (int i = 0; i < parent->GetChildCount(); ++i) {
        TCustomScenarioEntity* sibling = parent->GetChild(i);
        if (sibling != FEntity && sibling->Link().SlaveID() == FMasterID) {
          FSlaves.push_back(sibling);
        }
      }
    }
    // While the entity loads, slaves stored after it are not loaded yet: the list is looked for
    // again once loading is over.
    FSlavesResolved = !FEntity->IsLoading();
  }
}

TCustomScenarioEntity* TScenarioEntityLink::Master() {
  Resolve();
  return FMaster;
}

int TScenarioEntityLink::GetLinkedCount() {
  Resolve();
  return static_cast<int>(FSlaves.size());
}

// Resolves again before checking the index. While the entity loads, the slave list is collected
// anew on each call, so it can differ from the one GetLinkedCount has just counted.
TCustomScenarioEntity* TScenarioEntityLink::GetLinked(int index) {
  Resolve();
  if (index < 0 || index >= static_cast<int>(FSlaves.size())) RaiseIndex(index);
  return FSlaves[static_cast<std::size_t>(index)];
}

// Called by a sibling's destructor, so that no link keeps a pointer to it. FSlaveID stays, so the
// master is searched for by number again. The remaining slaves are still a complete list, which is
// why FSlavesResolved is not touched.
void TScenarioEntityLink::EntityFreed(TCustomScenarioEntity* entity) {
  if (FMaster == entity) {
    FMaster = nullptr;
    FMasterResolved = false;
  }
  std::erase(FSlaves, entity);
}

// --- TCustomScenarioEntity -------------------------------------------------------------------

TCustomScenarioEntity::TCustomScenarioEntity(plat::TComponent* owner) : TCoreComponent(owner) {
  FLink = new TScenarioEntityLink(this);
  FChangeSignal = new TSignal(this);
  FEntityActions = new TKRActionList(this);
  FUserActions = new TKRActionList(this);
  // This list owns its actions. PublishUserActions puts the same pointers into the control's list,
  // which must not own them, or each action would be freed twice.
  FUserActions->SetOwnsActions(true);
  FUserActions->OnChange = [this](TKRActionList*) { UserActionsChanged(); };
}

TCustomScenarioEntity::~TCustomScenarioEntity() {
  // Must come first: RemoveChild and UserActionsChanged ask IsDestroying and then skip signals,
  // renumbering and publishing, which would otherwise run on an entity that is half gone.
  Destroying();
  // Deleted without FreeEntity (by its owner, say): it goes from here on.
  const TGoingScope going(this);
  // The handler captures this entity, and the list can still change during teardown, so the way
  // back is cut before anything is freed.
  FUserActions->OnChange = nullptr;
  // The children this entity owns go first, while their parent (and the session it caches)
  // still stands; children owned elsewhere only lose their parent.
  while (!FChildren.empty()) {
    // Taking the last child keeps each removal cheap. For an owned child the loop relies on its
    // destructor calling RemoveChild on this entity; without that the list would never empty.
    TCustomScenarioEntity* child = FChildren.back();
    if (child->Owner() == this) {
      FreeEntity(child);  // leaves the list
    } else {
      FChildren.pop_back();
      child->FParent = nullptr;
    }
  }
  if (FParent) {
    TCustomScenarioEntity* parent = FParent;
    // The siblings are told while this entity still has its place in the parent's list. Their
    // links hold plain pointers, which would dangle once this memory goes.
    for (TCustomScenarioEntity* sibling : parent->FChildren) {
      if (sibling != this) sibling->Link().EntityFreed(this);
    }
    parent->RemoveChild(this);
  }
  if (FDataSource) {
    RemoveFreeNotification(FDataSource);
    FDataSource = nullptr;
  }
  if (FControlInterface) {
    // The control may have been given to another entity meanwhile, so its back pointer is cleared
    // just when it still names this one.
    if (FControlInterface->GetEntity() == this) FControlInterface->SetEntity(nullptr);
    FControlInterface.reset();
  }
  // The sources go before the directory, since AddDataSource may have registered them with this
  // very directory.
  FOwnDataSources.clear();
  FOwnDirectory.reset();
}

TCustomScenarioEntity* TCustomScenarioEntity::GetChild(int index) const {
  if (index < 0 || index >= GetChildCount()) RaiseIndex(index);
  return FChildren[static_cast<std::size_t>(index)];
}

// Gives -1 when there is no parent, and also when the parent does not list the entity.
int TCustomScenarioEntity::GetIndex() const {
  if (!FParent) return -1;
  const auto& siblings = FParent->FChildren;
  const auto it = std::find(siblings.begin(), siblings.end(), this);
  return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

// The index is the position after the move. Moving A to 2 in A, B, C, D first leaves B, C, D and
// then gives B, C, A, D. The size is unchanged, so the last valid index stays valid after the
// erase. The edit order is separate and is not touched.
void TCustomScenarioEntity::SetIndex(int index) {
  if (!FParent) return;
  auto& siblings = FParent->FChildren;
  if (index < 0 || index >= static_cast<int>(siblings.size())) RaiseIndex(index);
  const int current = GetIndex();
  if (current == index) return;
  siblings.erase(siblings.begin() + current);
  siblings.insert(siblings.begin() + index, this);
  FParent->ChildChanged(this, kChildOrderChanged);
}

// The order matters. The old parent lets go first and renumbers its remaining children; FParent is
// set before NextEditOrder, which looks through the new parent's children; AddChild comes last, so
// its signal shows listeners an entity with parent and order in place.
void TCustomScenarioEntity::SetParentEntity(TCustomScenarioEntity* parent) {
  if (parent == FParent) return;
  if (FParent) FParent->RemoveChild(this);
  FParent = nullptr;
  if (parent) {
    FParent = parent;
    FEditOrder = NextEditOrder();
    parent->AddChild(this);
  }
}

void TCustomScenarioEntity::AddChild(TCustomScenarioEntity* child) {
  FChildren.push_back(child);
  ChildChanged(child, kChildAdded);
}

// An entity that is not in the list is ignored. The child is already out of the list and without a
// parent when the signal fires, so listeners see the finished state. A parent that is being
// destroyed neither signals nor renumbers.
void TCustomScenarioEntity::RemoveChild(TCustomScenarioEntity* child) {
  const auto it = std::find(FChildren.begin(), FChildren.end(), child);
  if (it == FChildren.end()) return;
  FChildren.erase(it);
  child->FParent = nullptr;
  if (IsDestroying()) return;
  ChildChanged(child, kChildRemoved);
  if (!FFreeingChildren) RenumberEditOrder();
}

void TCustomScenarioEntity::FreeChildren() {
  // Each child leaves the list as it goes; renumbering the rest after every one would make a
  // large form's teardown quadratic, and nothing is left to renumber at the end.
  const bool outer = !FFreeingChildren;
  FFreeingChildren = true;
  try {
    while (!FChildren.empty()) FreeEntity(FChildren.back());
  } catch (...) {
    // After a failure some children remain, so the renumbering that RemoveChild skipped for the
    // freed ones is made up for here.
    if (outer) FFreeingChildren = false;
    if (outer && !IsDestroying()) RenumberEditOrder();
    throw;
  }
  if (outer) FFreeingChildren = false;
}

// The nearest entity, this one included, that holds a directory of its own. It marks both which
// data sources are visible from here and the tree in which entity names are unique.
TCustomScenarioEntity* TCustomScenarioEntity::FindDirectoryOwner() {
  for (TCustomScenarioEntity* entity = this; entity; entity = entity->FParent) {
    if (entity->FOwnDirectory) return entity;
  }
  return nullptr;
}

TScenarioDSDirectory* TCustomScenarioEntity::NearestDirectory() {
  TCustomScenarioEntity* owner = FindDirectoryOwner();
  return owner ? owner->FOwnDirectory.get() : nullptr;
}

TScenarioDSDirectory* TCustomScenarioEntity::GetDirectory() { return NearestDirectory(); }

void TCustomScenarioEntity::SetDirectory(std::unique_ptr<TScenarioDSDirectory> directory) {
  FOwnDirectory = std::move(directory);
}

// --- Names ---

void TCustomScenarioEntity::SetIdentName(const std::string& name) {
  // Names are unique within the tree under the nearest directory owner. An empty name is not
  // checked, so many entities may go unnamed. Without a directory owner FindByName finds nothing
  // and any name is accepted. A duplicate raises before the old name is changed.
  if (name == FIdentName) return;
  if (!name.empty()) {
    TCustomScenarioEntity* other = FindByName(name);
    if (other && other != this) RaiseError(kDuplicateName);
  }
  FIdentName = name;
}

// The search starts at the directory owner and not at this entity, so siblings and cousins are
// found too. The comparison is exact, letter case included, and the first match in tree order is
// returned.
TCustomScenarioEntity* TCustomScenarioEntity::FindByName(const std::string& name) {
  TCustomScenarioEntity* root = FindDirectoryOwner();
  if (!root) return nullptr;
  return WalkTree(root, [&](TCustomScenarioEntity* e) { return e->FIdentName == name; });
}

// --- Control ---

void TCustomScenarioEntity::SetControl(TObject* control) {
  // A control can be set just once; a second one raises while the first is still attached. The
  // interface may exist already, because BuildView makes it before there is a control.
  if (!FControlInterface) FControlInterface = std::make_unique<TControlInterface>();
  if (FControlInterface->Control()) RaiseError(kControlAssigned);
  FControlInterface->SetControl(control);
  FControlInterface->SetEntity(this);
  BindControl();
}

TObject* TCustomScenarioEntity::GetControl() const {
  return FControlInterface ? FControlInterface->Control() : nullptr;
}

// Wraps the control in a temporary interface and asks that for the entity, so the answer comes
// from the control itself and no table is kept here. An object that is not a scenario entity gives
// nil.
TCustomScenarioEntity* TCustomScenarioEntity::FindByControl(TObject* control) {
  TControlInterface probe(control);
  return dynamic_cast<TCustomScenarioEntity*>(probe.GetEntity());
}

TKRCustomPanel* TCustomScenarioEntity::GetParentClientPanel() const {
  if (!FParent) return nullptr;
  auto* panel = dynamic_cast<TKRCustomPanel*>(FParent->GetControl());
  return panel ? panel->GetChildHost() : nullptr;
}

// A control without a bounds signal is accepted and just never moves its slaves. The bounds are
// noted here so that the first change has something to be compared with.
void TCustomScenarioEntity::BindControl() {
  if (TSignal* signal = FControlInterface->GetBoundsSignal()) {
    GetConnections()->Connect(*signal,
                              SignalHandler<&TCustomScenarioEntity::ControlBoundsChanged>(this));
  }
  FLastBounds = FControlInterface->GetBoundsRect();
}

void TCustomScenarioEntity::ControlBoundsChanged(TObject*, std::intptr_t) {
  if (!FControlInterface) return;
  const plat::TRect old = FLastBounds;
  const plat::TRect now = FControlInterface->GetBoundsRect();
  // While loading, controls take their stored places one by one; moving the slaves as well would
  // shift positions that are already stored correctly.
  if (!IsLoading()) {
    for (int i = 0; i < FLink->GetLinkedCount(); ++i) {
      TCustomScenarioEntity* slave = FLink->GetLinked(i);
      TControlInterface* slaveControl = slave->ControlInterface();
      if (!slaveControl) continue;
      plat::TRect r = slaveControl->GetBoundsRect();
      // A slave beyond the old right edge follows that edge, any other follows the left edge;
      // vertically it works the same with bottom and top. If the control grows from 0..100 to
      // 0..130, a slave at 110 moves by 30 and one at 20 stays. The slave's size never changes.
      const int dx = r.Left >= old.Right ? now.Right - old.Right : now.Left - old.Left;
      const int dy = r.Top >= old.Bottom ? now.Bottom - old.Bottom : now.Top - old.Top;
      if (dx == 0 && dy == 0) continue;
      r.Left += dx;
      r.Right += dx;
      r.Top += dy;
      r.Bottom += dy;
      slaveControl->SetBoundsRect(r);
    }
  }
  // Noted while loading too, so the first move afterwards is measured from the loaded place.
  FLastBounds = now;
}

// --- Data sources ---

void TCustomScenarioEntity::SetDataSource(TScenarioDataSource* source) {
  // The free notification goes with the pointer, so that Notification can clear it when the source
  // is freed. FDataSource already holds the new source when BindDataSource runs, which gets the
  // old one as its argument to disconnect it.
  if (source == FDataSource) return;
  TScenarioDataSource* old = FDataSource;
  if (old) RemoveFreeNotification(old);
  FDataSource = source;
  if (source) FreeNotification(source);
  BindDataSource(old);
}

void TCustomScenarioEntity::ConnectDataSource(TScenarioDataSource* source, bool connect) {
  if (!source) return;
  const TSignalHandler handler =
      SignalHandler<&TCustomScenarioEntity::DataSourceChangedHandler>(this);
  if (connect) {
    // Connecting twice would run the handler twice for each change, and both an option change and
    // a source change may ask for the connection.
    if (!source->ChangeSignal().IsConnected(handler)) {
      GetConnections()->Connect(source->ChangeSignal(), handler);
    }
  } else {
    source->ChangeSignal().DisconnectHandler(handler);
  }
}

void TCustomScenarioEntity::DataSourceChangedHandler(TObject*, std::intptr_t) {
  DataSourceChanged();
}

void TCustomScenarioEntity::BindDataSource(TScenarioDataSource* oldSource) {
  if (FOptions & kEntityFollowDataSource) {
    ConnectDataSource(oldSource, false);
    ConnectDataSource(FDataSource, true);
  }
  // The index is what gets saved and what ResolveLinks later looks up; 0 means no source.
  FDSIndex = FDataSource ? FDataSource->DirectoryIndex() : 0;
  // The user actions work on the entity's source: they follow it to the new one, or a script
  // run after the switch would act on the old source.
  if (!IsDestroying()) BindUserActions();
}

// FOptions holds the new value already, so the bit's present state tells whether to connect or
// disconnect. Without a source nothing is done now; BindDataSource looks at the option when one is
// set.
void TCustomScenarioEntity::OptionsChanged(std::uint8_t changed) {
  if ((changed & kEntityFollowDataSource) && FDataSource) {
    ConnectDataSource(FDataSource, (FOptions & kEntityFollowDataSource) != 0);
  }
}

// Creates a source, registers it with the nearest directory if there is one, and keeps it. The
// entity stays its owner, and the returned pointer ends with it, with DestroyView or with
// ExtractDataSource. Nil when no source can be made, for instance without a session.
TScenarioDataSource* TCustomScenarioEntity::AddDataSource(bool freshIndex) {
  std::unique_ptr<TScenarioDataSource> source = GetDataSource();
  if (!source) return nullptr;
  if (TScenarioDSDirectory* directory = GetDirectory()) {
    directory->RegisterDataSource(source.get(), freshIndex);
  }
  FOwnDataSources.push_back(std::move(source));
  return FOwnDataSources.back().get();
}

// Hands ownership to the caller, nil if the source is not one of this entity's own. Its entry in
// the directory and any FDataSource pointing at it are left as they are.
std::unique_ptr<TScenarioDataSource> TCustomScenarioEntity::ExtractDataSource(
    TScenarioDataSource* source) {
  for (auto it = FOwnDataSources.begin(); it != FOwnDataSources.end(); ++it) {
    if (it->get() != source) continue;
    std::unique_ptr<TScenarioDataSource> taken = std::move(*it);
    FOwnDataSources.erase(it);
    return taken;
  }
  return nullptr;
}

TScenarioDataSource* TCustomScenarioEntity::OwnDataSource(int index) const {
  if (index < 0 || index >= OwnDataSourceCount()) RaiseIndex(index);
  return FOwnDataSources[static_cast<std::size_t>(index)].get();
}

// With ownOnly the result is the sources of the nearest entity upwards that has any, which need
// not be this one: if this entity has none, its parent two and the grandparent three, the parent's
// two are returned. Otherwise it is everything in the directory.
std::vector<TScenarioDataSource*> TCustomScenarioEntity::GetDataSources(bool ownOnly) {
  std::vector<TScenarioDataSource*> list;
  if (ownOnly) {
    for (TCustomScenarioEntity* entity = this; entity; entity = entity->FParent) {
      if (entity->FOwnDataSources.empty()) continue;
      for (const auto& source : entity->FOwnDataSources) list.push_back(source.get());
      break;
    }
  } else if (TScenarioDSDirectory* directory = GetDirectory()) {
    for (int i = 0; i < directory->DataSourceCount(); ++i) {
      list.push_back(directory->DataSourceAt(i));
    }
  }
  return list;
}

// An entity without a source of its own works with that of its nearest ancestor that has one.
TScenarioDataSource* TCustomScenarioEntity::FindDataSourceRef() const {
  for (const TCustomScenarioEntity* entity = this; entity; entity = entity->FParent) {
    if (entity->FDataSource) return entity->FDataSource;
  }
  return nullptr;
}

void TCustomScenarioEntity::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  if (FDataSource && SameObject(FDataSource, component)) {
    // Cleared directly, because SetDataSource would disconnect signals and unlink notifications on
    // a source whose destruction has begun. FDSIndex is kept.
    FDataSource = nullptr;
  }
}

// --- Flags ---

void TCustomScenarioEntity::SetOptions(std::uint8_t value) {
  // The exclusive or leaves just the bits that differ: 5 to 6 gives 3, so the two lowest bits are
  // reported. The new value is stored before the hook runs, as OptionsChanged reads it. SetState
  // works the same way with FlagsChanged.
  const std::uint8_t changed = FOptions ^ value;
  FOptions = value;
  if (changed) OptionsChanged(changed);
}

void TCustomScenarioEntity::SetState(std::uint8_t value) {
  const std::uint8_t changed = FState ^ value;
  FState = value;
  if (changed) FlagsChanged(changed);
}

void TCustomScenarioEntity::SetStateBits(std::uint8_t bits, bool on) {
  SetState(on ? (FState | bits) : (FState & ~bits));
}

void TCustomScenarioEntity::FlagsChanged(std::uint8_t changed) {
  if ((changed & kEntityLoading) && FDataSource) FDataSource->SetLoading(IsLoading());
}

// The flag is stored before SelectionChanged, which reads it to decide between adding to and
// removing from the session's selection.
void TCustomScenarioEntity::SetDesignSelected(bool value) {
  const std::uint8_t flag = value ? 1 : 0;
  if (flag == FSelected) return;
  FSelected = flag;
  SelectionChanged();
}

// --- Edit order ---

void TCustomScenarioEntity::SetEditOrder(std::int32_t value) {
  if (value == FEditOrder) return;
  const std::int32_t old = FEditOrder;
  FEditOrder = value;
  if (IsLoading() || !FParent) return;
  for (TCustomScenarioEntity* sibling : FParent->FChildren) {
    if (sibling != this && sibling->FEditOrder == value) {
      sibling->FEditOrder = old;
      sibling->ApplyEditOrder();
      break;
    }
  }
  ApplyEditOrder();
}

// One more than the highest number among the siblings that take part in the edit order, and at
// least 1: siblings at 1 and 4 give 5. The entity's own number is left out.
std::int32_t TCustomScenarioEntity::NextEditOrder() const {
  std::int32_t next = 1;
  if (!FParent) return next;
  for (TCustomScenarioEntity* sibling : FParent->FChildren) {
    if (sibling != this && sibling->IsInEditOrder()) next = std::max(next, sibling->FEditOrder + 1);
  }
  return next;
}

std::vector<TCustomScenarioEntity*> TCustomScenarioEntity::GetSortedChildren(
    bool editOrderOnly) const {
  std::vector<TCustomScenarioEntity*> list;
  for (TCustomScenarioEntity* child : FChildren) {
    if (!editOrderOnly || child->IsInEditOrder()) list.push_back(child);
  }
  // Stable, so that children with equal numbers keep their child order and the result is the same
  // each time.
  std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) {
    return a->FEditOrder < b->FEditOrder;
  });
  return list;
}

// Numbers every child from 0 without gaps, those outside the edit order included: 2, 5, 5 becomes
// 0, 1, 2, the equal ones in child order.
void TCustomScenarioEntity::RenumberEditOrder() {
  std::int32_t order = 0;
  for (TCustomScenarioEntity* child : GetSortedChildren(false)) {
    // Set in the field, because SetEditOrder would swap numbers with a sibling and spoil the ones
    // already given.
    child->FEditOrder = order++;
    child->ApplyEditOrder();
  }
}

// Each child is followed at once by everything under it. A child outside the edit order is left
// out itself, but its descendants are still collected.
void TCustomScenarioEntity::CollectEditOrder(std::vector<TCustomScenarioEntity*>& list) const {
  for (TCustomScenarioEntity* child : GetSortedChildren(false)) {
    if (child->IsInEditOrder()) list.push_back(child);
    child->CollectEditOrder(list);
  }
}

std::vector<TCustomScenarioEntity*> TCustomScenarioEntity::ListEditOrder() const {
  std::vector<TCustomScenarioEntity*> list;
  if (IsInEditOrder()) list.push_back(const_cast<TCustomScenarioEntity*>(this));
  CollectEditOrder(list);
  return list;
}

TCustomScenarioEntity* TCustomScenarioEntity::FindFirstEditStop() const {
  for (TCustomScenarioEntity* entity : ListEditOrder()) {
    if (entity->FEditStop) return entity;
  }
  return nullptr;
}

void TCustomScenarioEntity::ApplyEditOrder() {
  if (FControlInterface && FControlInterface->Control()) {
    FControlInterface->SetTabOrder(FEditOrder);
  }
}

void TCustomScenarioEntity::ChildChanged(TCustomScenarioEntity* child, std::intptr_t kind) {
  FChangeSignal->Fire(child, nullptr, kind);
}

int TCustomScenarioEntity::GetDesignMenuKind() const {
  for (const TCustomScenarioEntity* entity = this; entity; entity = entity->FParent) {
    if (const int kind = entity->GetContainerKind()) return kind;
  }
  return 0;
}

// Passes the request up the tree and gives false when it reaches the root unanswered.
bool TCustomScenarioEntity::RequestFromOwner(const std::string& text) {
  return FParent ? FParent->RequestFromOwner(text) : false;
}

// --- View ---

void TCustomScenarioEntity::BuildView() {
  // The steps depend on each other: CreateView needs the control interface, and the built flag
  // goes up only after it, which TScenarioEntity::CreateView uses to recognise the first build.
  // ViewCreated then sees a view that counts as built.
  if (ViewBuilt()) return;
  if (!FControlInterface) FControlInterface = std::make_unique<TControlInterface>();
  CreateView();
  SetStateBits(kEntityViewBuilt, true);
  ViewCreated();
}

void TCustomScenarioEntity::DestroyView() { FOwnDataSources.clear(); }

// The children go before the things they stand on. With the interface dropped and the flag lowered
// at the end, BuildView can build the view again.
void TCustomScenarioEntity::TearDownView() {
  FreeChildren();
  DestroyView();
  if (FControlInterface && FControlInterface->GetEntity() == this) {
    FControlInterface->SetEntity(nullptr);
  }
  FControlInterface.reset();
  SetStateBits(kEntityViewBuilt, false);
}

void TCustomScenarioEntity::ShowView() {
  if (FControlInterface) FControlInterface->SetVisible(true);
}

void TCustomScenarioEntity::Release() { FreeEntity(this); }

// BeforeDestruction runs while the object is whole, so overrides still work and the session can be
// reached through the parents; inside the destructor the derived parts would be gone already.
void FreeEntity(TCustomScenarioEntity* entity) {
  if (!entity) return;
  try {
    entity->BeforeDestruction();
  } catch (const std::exception&) {
    // Freeing goes on: what could not be saved is lost for this run.
  }
  // Declared before the delete so that the mark covers the entire destruction, its children's
  // included.
  const TGoingScope going(entity);
  delete entity;
}

// True also for an entity under one that is being freed, since it may go with it. With nothing
// marked the answer is given without climbing the tree.
bool IsEntityGoing(const TCustomScenarioEntity* entity) {
  if (!AnyMarkedGoing()) return false;
  // The entity itself is looked for before it is asked for its parent: its destruction may be
  // past the point where it can answer.
  for (const TCustomScenarioEntity* e = entity; e; e = e->ParentEntity()) {
    if (IsMarkedGoing(e)) return true;
  }
  return false;
}

bool EntityFreeInProgress() { return AnyMarkedGoing(); }

// --- Resolving, loading and saving ---

void TCustomScenarioEntity::ResolveLinks() {
  // Prepares the entity after loading, in this order: own sources, the source in use, edit order,
  // view, actions. The actions come last because they are bound to the source found here. A stored
  // index takes precedence over a clipboard reference.
  for (const auto& source : FOwnDataSources) source->RefreshLinks();
  if (!FDataSource) {
    TScenarioDSDirectory* directory = GetDirectory();
    if (FDSIndex != 0 && directory) {
      SetDataSource(directory->FindByIndex(FDSIndex));
    } else if (FClipboardRef) {
      // Moved out so that the reference is used once. The local is declared before the maker and
      // so outlives it, which matters because the maker reads the tree in place.
      TCellHolder reference = std::move(FClipboardRef);
      TObjMaker record;
      if (directory && OpenRecordCell(reference.get(), record)) {
        PCell address = record.CellAt(2);
        SetDataSource(directory->FindByReference(record.ReadString(1), address,
                                                 record.ReadBoolean(3)));
      }
    }
  }
  RenumberEditOrder();
  if (FShowWhenResolved && ViewBuilt()) ShowView();
  BindUserActions();
  PublishUserActions();
}

// A clipboard copy carries just a reference to its data source; the full form carries own sources,
// the source index and the link numbers. Name and user actions are read in both. Nothing is looked
// up in other entities here, as they may not be loaded yet.
void TCustomScenarioEntity::LoadFromMaker(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  if (FState & kEntityClipboard) {
    PCell reference = saver.ReadValue("CB_DataSource");
    // A copy is kept because the reference is not read until ResolveLinks.
    FClipboardRef.reset(reference ? CopyCell(reference) : nullptr);
  } else {
    FOwnDataSources.clear();
    TObjMaker list;
    if (OpenRecordCell(saver.ReadValue("OwnDSList"), list)) {
      const int count = list.ChildCount(0);
      for (int i = 1; i <= count; ++i) {
        TScenarioDataSource* source = AddDataSource(false);
        if (!source) RaiseNotImplemented();
        list.EnterChild(i);
        try {
          source->LoadFromRecord(list);
        } catch (...) {
          // The maker's position is put back before the exception goes on, as the normal path
          // does.
          list.LeaveChild();
          throw;
        }
        list.LeaveChild();
      }
    }
    FDSIndex = CellToInteger(saver.ReadValue("DSIndex"));
    TObjMaker link;
    if (OpenRecordCell(saver.ReadValue("Link"), link)) {
      TComponentSaver::LoadComponentProps(FLink, &link);
      // The numbers have just been replaced from the record, so pointers found for earlier ones
      // must not be used any more.
      FLink->Unresolve();
    }
  }
  PCell name = saver.ReadValue("IdentName");
  if (name && CellKind(name) != kCellStr) RaiseError("Неверный тип значения \"IdentName\"");
  FIdentName = CellToString(name);
  ReadUserActions(maker);
}

void TCustomScenarioEntity::ReadUserActions(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  TObjMaker list;
  const bool present = OpenRecordCell(saver.ReadValue("UserActions"), list);
  // Must precede Clear, which frees the owned actions; the control's list would otherwise keep
  // pointers to freed ones.
  UnpublishUserActions();
  // Keeps the list's change handler quiet, so that binding and publishing happen once at the end
  // and not after every added action.
  FUserActionsCallbackOff = true;
  try {
    FUserActions->Clear();
    const int count = present ? list.ChildCount(0) : 0;
    for (int i = 1; i <= count; ++i) {
      list.EnterChild(i);
      try {
        // Field 1 holds the class name, from which the action is created, and child 2 its
        // properties. The class must be registered under the stored name.
        TClass actionClass = ActionClassList().FindClass(list.ReadString(1));
        std::unique_ptr<TKRCustomAction> action = actionClass->CreateAs<TKRCustomAction>();
        list.EnterChild(2);
        action->LoadFromMaker(list);
        list.LeaveChild();
        // The list becomes the owner here; until then the unique pointer frees the action if its
        // loading fails.
        FUserActions->AddAction(action.release());
      } catch (...) {
        list.LeaveChild();
        throw;
      }
      list.LeaveChild();
    }
  } catch (...) {
    FUserActionsCallbackOff = false;
    throw;
  }
  FUserActionsCallbackOff = false;
  BindUserActions();
  PublishUserActions();
}

// Writes what LoadFromMaker reads, under the same names. Parts that are empty or zero are left
// out.
void TCustomScenarioEntity::SaveToMaker(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  if (FState & kEntityClipboard) {
    if (FDataSource) {
      TObjMaker reference(TObjMaker::CreateNew);
      // A clipboard copy names its source by name, class address and list flag, because an index
      // is valid just in its own directory; ResolveLinks searches with these three in the
      // directory it finds there.
      reference.WriteString(1, FDataSource->DataSourceName());
      reference.WriteCell(2, FDataSource->ClassAddressCell());
      reference.WriteBoolean(3, FDataSource->IsListSource());
      saver.WriteValue("CB_DataSource", reference.DetachTree(true));
    }
  } else {
    if (!FOwnDataSources.empty()) {
      TObjMaker list(TObjMaker::CreateNew);
      for (std::size_t i = 0; i < FOwnDataSources.size(); ++i) {
        // Children of the record count from 1: source 0 goes to child 1, as the loading loop
        // expects.
        const int n = static_cast<int>(i) + 1;
        list.EnterChild(n);
        FOwnDataSources[i]->SaveToRecord(list);
        list.LeaveChild();
      }
      saver.WriteValue("OwnDSList", list.DetachTree(true));
    }
    if (FDSIndex != 0) saver.WriteValue("DSIndex", IntegerToCell(FDSIndex));
    saver.WriteValue("Link", TComponentSaver::SavePropsToCell(FLink));
  }
  if (!FIdentName.empty()) saver.WriteValue("IdentName", StringToCell(FIdentName));
  if (FUserActions->Count() > 0) {
    TObjMaker list(TObjMaker::CreateNew);
    for (int i = 0; i < FUserActions->Count(); ++i) {
      TKRCustomAction* action = FUserActions->GetAction(i);
      list.EnterChild(i + 1);
      list.WriteString(1, action->ClassType().ClassName());
      list.EnterChild(2);
      action->SaveToMaker(list);
      list.LeaveChild();
      list.LeaveChild();
    }
    saver.WriteValue("UserActions", list.DetachTree(true));
  }
}

// --- User actions ---

void TCustomScenarioEntity::UserActionsChanged() {
  if (FUserActionsCallbackOff || IsDestroying()) return;
  BindUserActions();
  PublishUserActions();
}

// An action may support both interfaces, one or neither. Calling this again just sets the same
// values, so it runs after every change of the list or of the source. The source may be nil.
void TCustomScenarioEntity::BindUserActions() {
  for (int i = 0; i < FUserActions->Count(); ++i) {
    TKRCustomAction* action = FUserActions->GetAction(i);
    if (auto* dataAction = dynamic_cast<IDataSourceAction*>(action)) {
      dataAction->SetActionDataSource(FDataSource);
      dataAction->SetActionEntity(this);
    }
    if (auto* reference = dynamic_cast<IEntityRefAction*>(action)) reference->SetResolver(this);
  }
}

// Takes back just what this entity has put in, so other actions in the control's list stay.
void TCustomScenarioEntity::UnpublishUserActions() {
  TKRActionList* target = FControlInterface ? FControlInterface->GetActionList() : nullptr;
  if (target) {
    for (TKRCustomAction* action : FPublishedActions) target->RemoveAction(action);
  }
  FPublishedActions.clear();
}

void TCustomScenarioEntity::PublishUserActions() {
  if (!FControlInterface) return;
  TKRActionList* target = FControlInterface->GetActionList();
  if (!target) return;
  // Checked before anything is changed: a list that owns its actions would free them although
  // FUserActions owns them too.
  if (target->OwnsActions()) RaiseError(kOwningActionList);
  // Removing the earlier ones first makes publishing repeatable without doubles and brings the
  // order in line with FUserActions.
  UnpublishUserActions();
  for (int i = 0; i < FUserActions->Count(); ++i) {
    TKRCustomAction* action = FUserActions->GetAction(i);
    target->AddAction(action);
    FPublishedActions.push_back(action);
  }
}

// Finds an entity by name in the tree under the directory owner and runs those of its actions
// whose caption matches exactly. There may be several, and all of them run. An unknown name does
// nothing.
void TCustomScenarioEntity::ResolveEntityRef(IEntityRefAction* reference) {
  if (!reference) return;
  TCustomScenarioEntity* target = FindByName(reference->RefEntityName());
  if (!target) return;
  const std::string caption = reference->RefActionName();
  // The list may change while actions run, so the matching ones are taken first.
  std::vector<TKRCustomAction*> matching;
  for (int i = 0; i < target->FEntityActions->Count(); ++i) {
    TKRCustomAction* action = target->FEntityActions->GetAction(i);
    if (action->Caption() == caption) matching.push_back(action);
  }
  for (TKRCustomAction* action : matching) action->Execute();
}

// --- TScenarioEntity ---------------------------------------------------------------------------

TScenarioEntity::TScenarioEntity(plat::TComponent* owner) : TCustomScenarioEntity(owner) {}

TScenarioEntity::~TScenarioEntity() = default;

void TScenarioEntity::BeforeDestruction() {
  TCustomScenarioEntity::BeforeDestruction();
  // The session is tested separately because IsRunMode also answers true without one. ResolveLinks
  // loads the settings under the same conditions.
  if ((Options() & kEntityKeepGuid) && !IsNullGuid(FGuid) && GetSession() && IsRunMode()) {
    std::unique_ptr<TConfigStore> store = SettingsStore();
    SaveConfig(*store);
  }
}

// The session of the nearest entity upwards that has one, this entity included, so setting it at
// the root serves the whole tree.
IEntitySession* TScenarioEntity::GetSession() const {
  for (const TCustomScenarioEntity* entity = this; entity; entity = entity->ParentEntity()) {
    if (auto* scenario = dynamic_cast<const TScenarioEntity*>(entity)) {
      if (scenario->FSession) return scenario->FSession;
    }
  }
  return nullptr;
}

// Without a session the entity counts as running.
bool TScenarioEntity::IsRunMode() const {
  IEntitySession* session = GetSession();
  return !session || session->IsRunMode();
}

TScenarioEntity* TScenarioEntity::GetParentScenarioEntity() const {
  return dynamic_cast<TScenarioEntity*>(ParentEntity());
}

TScenarioEntity* TScenarioEntity::GetScenarioChild(int index) const {
  return dynamic_cast<TScenarioEntity*>(GetChild(index));
}

// An entity is not its own descendant.
bool TScenarioEntity::IsDescendantOf(const TCustomScenarioEntity* entity) const {
  for (const TCustomScenarioEntity* e = ParentEntity(); e; e = e->ParentEntity()) {
    if (e == entity) return true;
  }
  return false;
}

// Starts with this entity and wants exactly the given class; an entity of a derived class is
// passed over.
TScenarioEntity* TScenarioEntity::FindEntityOfClass(TClass entityClass) {
  for (TCustomScenarioEntity* e = this; e; e = e->ParentEntity()) {
    if (&e->ClassType() == entityClass) return dynamic_cast<TScenarioEntity*>(e);
  }
  return nullptr;
}

void TScenarioEntity::SetImage(std::unique_ptr<TKRImage> image) { FImage = std::move(image); }

void TScenarioEntity::SetUserHint(const std::string& text) {
  if (text == FUserHint) return;
  FUserHint = text;
  UserHintChanged();
}

std::string TScenarioEntity::GetHintText() {
  return FUserHint.empty() ? GetDefaultHint() : FUserHint;
}

void TScenarioEntity::FocusControl() {
  if (ControlInterface() && ControlInterface()->Control()) ControlInterface()->SelectAndFocus();
}

// A number is made just outside run mode, and an existing one is never replaced, since the user
// settings are filed under it. An entity that runs without one keeps no settings.
void TScenarioEntity::EnsureGuid() {
  if (IsNullGuid(FGuid) && !IsRunMode()) FGuid = NewGuid();
}

std::unique_ptr<TConfigStore> TScenarioEntity::SettingsStore() {
  IEntitySession* session = GetSession();
  const std::string user = session ? session->EntityUserName() : std::string();
  // Each user has separate settings for each entity: user "anna" gives "anna_" and the hexadecimal
  // digits of the number. Without a session the name begins with the underscore.
  return std::make_unique<TConfigStore>(user + "_" + Bytes16ToHex(&FGuid));
}

std::string TScenarioEntity::GetDesignCaption() {
  std::string caption = "« " + GetKindCaption() + " »";
  if (DataSource()) caption += "\rИсточник данных: " + DataSource()->DataSourceCaption();
  return caption;
}

void TScenarioEntity::ClearHintInRunMode() {
  if (IsDestroying() || !ViewBuilt() || !IsRunMode()) return;
  if (ControlInterface()) ControlInterface()->SetHint("");
}

void TScenarioEntity::RefreshView() {
  if (ControlInterface()) {
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(ControlInterface()->Control())) {
      panel->SetHint("");
    }
  }
}

void TScenarioEntity::ModeChanged(TObject*, std::intptr_t) { RefreshView(); }

void TScenarioEntity::CreateView() {
  TCustomScenarioEntity::CreateView();
  // BuildView raises the flag after this call, so it is still down at the first build. The
  // connection test keeps a rebuilt view from getting the mode signal twice.
  if (!ViewBuilt()) {
    if (IEntitySession* session = GetSession()) {
      const TSignalHandler handler = SignalHandler<&TScenarioEntity::ModeChanged>(this);
      if (!session->ModeChangedSignal().IsConnected(handler)) {
        GetConnections()->Connect(session->ModeChangedSignal(), handler);
      }
    }
  }
  if (Options() & kEntityKeepGuid) EnsureGuid();
}

void TScenarioEntity::DestroyView() {
  // Disconnected while the session can still be reached through the parents; a later mode change
  // would otherwise refresh a view that is gone.
  if (IEntitySession* session = GetSession()) {
    session->ModeChangedSignal().DisconnectObject(this);
  }
  TCustomScenarioEntity::DestroyView();
}

void TScenarioEntity::BuildView() {
  // Read before the inherited call, which raises the flag; otherwise a first build could not be
  // told from a repeated one. While loading the refresh is left to ResolveLinks.
  const bool built = ViewBuilt();
  TCustomScenarioEntity::BuildView();
  if (built) return;
  if (!IsLoading()) RefreshView();
  ClearHintInRunMode();
}

void TScenarioEntity::BindControl() {
  TCustomScenarioEntity::BindControl();
  if (TSignal* signal = ControlInterface()->GetNotifySignal()) {
    GetConnections()->Connect(*signal, SignalHandler<&TScenarioEntity::ControlNotified>(this));
  }
}

void TScenarioEntity::ControlNotified(TObject*, std::intptr_t parameter) {
  // The control's notification is a click, its parameter the click record; outside run mode it
  // is a designer's click on the entity.
  IEntitySession* session = GetSession();
  if (!session || session->IsRunMode()) return;
  const auto* click = reinterpret_cast<const TKRClickRec*>(parameter);
  // The entity may use the click itself, in which case the selection stays as it was. Without a
  // click record the selection is made with the zero point.
  if (click && TakesDesignClick(*click)) return;
  const plat::TPoint point = click ? click->Screen : plat::TPoint{};
  session->SelectEntity(this, point, point);
}

void TScenarioEntity::BindDataSource(TScenarioDataSource* oldSource) {
  TCustomScenarioEntity::BindDataSource(oldSource);
  ClearHintInRunMode();
}

// The other half of SetDesignSelected: it carries the flag into the session's selection. Without a
// session or a selection the flag stays with the entity alone.
void TScenarioEntity::SelectionChanged() {
  IEntitySession* session = GetSession();
  TScenarioSelection* selection = session ? session->Selection() : nullptr;
  if (!selection) return;
  if (DesignSelected()) {
    selection->AddEntity(this);
  } else {
    selection->RemoveEntity(this);
  }
}

std::unique_ptr<TScenarioDataSource> TScenarioEntity::GetDataSource() {
  IEntitySession* session = GetSession();
  if (!session) return nullptr;
  std::unique_ptr<TScenarioDataSource> source = session->CreateDataSource();
  // The new source gets the present loading state here, because FlagsChanged passes later changes
  // on just to the source in use.
  if (source) source->SetLoading(IsLoading());
  return source;
}

// The inherited part runs first, so the view is refreshed with its source in place. User settings
// come last and just in run mode, so they override what was loaded.
void TScenarioEntity::ResolveLinks() {
  TCustomScenarioEntity::ResolveLinks();
  RefreshView();
  if (Options() & kEntityKeepGuid) {
    EnsureGuid();
    if (IsRunMode() && !IsNullGuid(FGuid) && GetSession()) {
      std::unique_ptr<TConfigStore> store = SettingsStore();
      LoadConfig(*store);
    }
  }
}

void TScenarioEntity::LoadFromMaker(TObjMaker& maker) {
  TCustomScenarioEntity::LoadFromMaker(maker);
  if (Options() & kEntityKeepGuid) {
    PCell guid = TComponentSaver(&maker).ReadValue("GUID");
    // Kind and length are both checked before the 16 bytes are taken. An absent value leaves the
    // present number as it is.
    if (guid && (CellKind(guid) != kCellGuid || CellDataSize(guid) != 16)) {
      RaiseError("Неверный тип значения \"GUID\"");
    }
    if (guid) FGuid = CellToGuid(guid);
  }
}

void TScenarioEntity::SaveToMaker(TObjMaker& maker) {
  TCustomScenarioEntity::SaveToMaker(maker);
  if ((Options() & kEntityKeepGuid) && !IsNullGuid(FGuid)) {
    TComponentSaver(&maker).WriteValue("GUID", GuidToCell(FGuid));
  }
}

// --- TScenarioSelection ------------------------------------------------------------------------

TScenarioSelection::TScenarioSelection(plat::TComponent* owner) : plat::TComponent(owner) {
  FChangeSignal = new TSignal(this);
  // From here on every entity free on this thread reaches this selection through LetGo.
  ThreadLists().Selections.push_back(this);
}

TScenarioSelection::~TScenarioSelection() {
  // The pointer is tested directly, since ThreadLists() would create new lists just to remove
  // nothing from them. If the thread's objects are gone already, this may be the last user, and
  // the lists are freed.
  if (gThreadLists) {
    std::erase(gThreadLists->Selections, this);
    FreeListsIfUnused();
  }
  // Deferred calls still queued find the handle gone.
  FHandle.Reset();
  if (FSelected) RemoveFreeNotification(FSelected);
  if (FList) {
    for (TScenarioEntity* entity : *FList) RemoveFreeNotification(entity);
  }
}

void TScenarioSelection::SetSelected(TScenarioEntity* entity) {
  // An entity that is being freed counts as none, so a dying one can never become the selected
  // entity.
  if (entity && IsEntityGoing(entity)) entity = nullptr;
  if (entity == FSelected) return;
  // The list depends on the same free notification, so it is withdrawn just when the old selected
  // entity is not listed as well.
  if (FSelected && !(FList && std::find(FList->begin(), FList->end(), FSelected) != FList->end())) {
    RemoveFreeNotification(FSelected);
  }
  FSelected = entity;
  if (entity) FreeNotification(entity);
}

void TScenarioSelection::AddEntity(TScenarioEntity* entity) {
  if (!entity || IsEntityGoing(entity)) return;
  if (!FList) FList = std::make_unique<std::vector<TScenarioEntity*>>();
  const bool listed = std::find(FList->begin(), FList->end(), entity) != FList->end();
  // A newly added entity becomes the selected one; one listed already does so only if nothing is
  // selected.
  if (!FSelected || !listed) SetSelected(entity);
  FList->push_back(entity);
  FreeNotification(entity);
  // Posted and not called, since deselecting changes this very list. The handle is passed in place
  // of the pointer, so a selection freed before the call is simply not found.
  AppSignals().PostCallOnce(&TScenarioSelection::DeferredDeselect,
                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(FHandle.Value())));
  AnnounceChange();
}

// Removes whatever the test names from the list and from the selected place, and announces the
// change once for all of it. The test must work by address, as the entities may be in destruction.
void TScenarioSelection::Drop(const std::function<bool(const TScenarioEntity*)>& gone) {
  bool changed = false;
  if (FList) {
    const auto before = FList->size();
    std::erase_if(*FList, gone);
    changed = FList->size() != before;
  }
  if (FSelected && gone(FSelected)) {
    // Cleared before SetSelected, which would otherwise try to withdraw the free notification from
    // the entity that is going. The first remaining entity takes the place.
    FSelected = nullptr;
    if (FList && !FList->empty()) SetSelected(FList->front());
    changed = true;
  }
  if (changed) AnnounceChange();
}

void TScenarioSelection::LetGo(const TCustomScenarioEntity* entity) {
  if (!entity) return;
  // Its free notification still comes and finds nothing: unlinking it here would touch an
  // entity whose destructor may be running.
  Drop([entity](const TScenarioEntity* item) { return IsUnder(item, entity); });
}

void TScenarioSelection::RemoveEntity(TScenarioEntity* entity) {
  if (!FList || !entity) return;
  const auto it = std::find(FList->begin(), FList->end(), entity);
  if (it == FList->end()) return;
  FList->erase(it);
  // If the selected entity leaves, the first remaining one takes its place; removing another
  // leaves the selected one alone.
  if (entity == FSelected) {
    FSelected = nullptr;
    SetSelected(FList->empty() ? nullptr : FList->front());
  }
  AnnounceChange();
}

// A selected entity without a list counts as a selection of one; GetItem follows the same rule and
// then accepts just index 0.
int TScenarioSelection::GetCount() const {
  if (FList && !FList->empty()) return static_cast<int>(FList->size());
  return FSelected ? 1 : 0;
}

TScenarioEntity* TScenarioSelection::GetItem(int index) const {
  if (FList && !FList->empty()) {
    if (index < 0 || index >= static_cast<int>(FList->size())) RaiseIndex(index);
    return (*FList)[static_cast<std::size_t>(index)];
  }
  if (index != 0 || !FSelected) RaiseIndex(index);
  return FSelected;
}

// Iteration runs from the last item to the first: with three items NextItem gives 2, 1, 0 and then
// nil. The caller may thus remove the item just returned without shifting those still to come.
void TScenarioSelection::StartIteration() { FIteration = GetCount(); }

TScenarioEntity* TScenarioSelection::NextItem() {
  if (FIteration <= 0) return nullptr;
  --FIteration;
  // The list may have become shorter since the start, so the index is compared with the present
  // count before it is used.
  return FIteration < GetCount() ? GetItem(FIteration) : nullptr;
}

void TScenarioSelection::AnnounceChange() {
  // Nothing is posted while nobody listens.
  if (!FChangeSignal->HasConnections()) return;
  AppSignals().PostCallOnce(&TScenarioSelection::DeferredChange,
                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(FHandle.Value())));
}

void TScenarioSelection::DeferredChange(void* handle) {
  // The 32-bit handle travels in the pointer argument and is narrowed back here; a handle whose
  // selection has gone finds nothing.
  auto* self = plat::GlobalHandleTable().Lookup<TScenarioSelection>(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
  if (self) self->FChangeSignal->Emit();
}

void TScenarioSelection::DeferredDeselect(void* handle) {
  auto* self = plat::GlobalHandleTable().Lookup<TScenarioSelection>(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
  if (self) self->DeselectOtherForms();
}

namespace {
// The nearest entity upwards that is marked as a form, this one included. Entities outside any
// form give nil and so count as being on the same one.
TCustomScenarioEntity* FormOf(TCustomScenarioEntity* entity) {
  for (TCustomScenarioEntity* e = entity; e; e = e->ParentEntity()) {
    if (e->State() & kEntityForm) return e;
  }
  return nullptr;
}
}  // namespace

void TScenarioSelection::DeselectOtherForms() {
  if (!FList || FList->size() < 2) return;
  // The last added entity decides which form stays selected. With A on form 1, B on form 2 and C
  // on form 1 added in that order, just B is deselected.
  TCustomScenarioEntity* form = FormOf(FList->back());
  // Deselecting a control removes its entity from this list through the session, so the
  // entities are taken first.
  const std::vector<TScenarioEntity*> others(FList->begin(), FList->end() - 1);
  for (TScenarioEntity* entity : others) {
    if (FormOf(entity) == form) continue;
    // Deselecting an earlier entity may have taken this one out of the list too, or even removed
    // the list's contents, so its place is checked each time.
    if (!FList || std::find(FList->begin(), FList->end(), entity) == FList->end()) continue;
    TControlInterface* control = entity->ControlInterface();
    if (control && control->Control()) {
      try {
        control->SetDesignSelected(false);
      } catch (const Exception&) {
        // A control that knows no designer selection has nothing to deselect.
      }
    }
  }
}

void TScenarioSelection::Notification(plat::TComponent* component, plat::TOperation operation) {
  plat::TComponent::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // Finds nothing when LetGo has dropped the entity already, and then no second change is
  // announced.
  Drop([component](const TScenarioEntity* e) { return SameObject(e, component); });
}

// --- The class list --------------------------------------------------------------------------

TClassList& ScenarioEntityClassList() {
  // Built at the first call, so classes can be registered during static initialisation of other
  // files, whatever order that runs in.
  static TClassList list(&TCustomScenarioEntity::ClassInfo());
  return list;
}

void RegisterScenarioEntityClasses(std::initializer_list<TClass> classes) {
  ScenarioEntityClassList().RegisterClasses(classes);
}

}  // namespace kr
