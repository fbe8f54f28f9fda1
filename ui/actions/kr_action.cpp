#include "ui/actions/kr_action.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/containers/str_map.h"
#include "platform/list.h"

namespace kr {

namespace {

bool Contains(const std::vector<TKRCustomAction*>& list, const TKRCustomAction* action) {
  return std::find(list.begin(), list.end(), action) != list.end();
}

// Takes out a component that is being destroyed (seen only as a component by then).
void EraseFreed(std::vector<TKRCustomAction*>& list, const plat::TComponent* component) {
  std::erase_if(list, [component](const TKRCustomAction* action) {
    return static_cast<const plat::TComponent*>(action) == component;
  });
}

// A listed action is told apart from a sibling component that merely changes owner: only an
// action that is being destroyed leaves the lists that watch it.
bool IsFreed(const plat::TComponent* component, plat::TOperation operation) {
  return operation == plat::TOperation::opRemove && component && component->IsDestroying();
}

}  // namespace

// --- TKRCustomAction ---

TKRCustomAction::TKRCustomAction(plat::TComponent* owner) : plat::TCustomAction(owner) {}

TKRCustomAction::~TKRCustomAction() = default;

void TKRCustomAction::SetImageAddr(const std::string& value) {
  if (value == FImageAddr) return;
  FImageAddr = value;
  for (int i = 0; i < ClientCount(); ++i) {
    plat::TBasicActionLink* link = Clients(i);
    if (auto* control = dynamic_cast<TKRCustomActionLink*>(link)) {
      control->SetImageAddr(value);
    } else if (auto* item = dynamic_cast<TKRCustomMenuActionLink*>(link)) {
      item->SetImageAddr(value);
    }
  }
  Change();
}

void TKRCustomAction::SetImage(std::unique_ptr<TKRImage> image) {
  if (image.get() == FImage.get()) {
    // The caller handed the held image back: it stays held, once.
    (void)image.release();
    return;
  }
  FImage = std::move(image);
  for (int i = 0; i < ClientCount(); ++i) {
    if (auto* link = dynamic_cast<TKRCustomActionLink*>(Clients(i))) link->SetImage(FImage.get());
  }
  Change();
}

bool TKRCustomAction::ExecuteWith(TObject* source) {
  FSourceObject = source;
  return Execute();
}

bool TKRCustomAction::Execute() {
  // The source object lives only for this execution, also when nothing runs or a handler
  // raises; a handler may free the action itself.
  struct TClearSource {
    TKRCustomAction* Action;
    plat::TBasicAction::TLifeGuard Guard;
    ~TClearSource() {
      if (Guard.Alive()) Action->FSourceObject = nullptr;
    }
  } clear{this, plat::TBasicAction::TLifeGuard(*this)};
  // The window layer refuses a disabled or invisible action.
  return plat::TCustomAction::Execute();
}

void TKRCustomAction::Assign(const TObject* source) {
  if (source == this) return;
  plat::TCustomAction::Assign(source);
  const auto* other = dynamic_cast<const TKRCustomAction*>(source);
  if (!other) return;
  SetImageAddr(other->FImageAddr);
  SetImage(other->FImage ? other->FImage->Clone() : nullptr);
  FSourceObject = other->FSourceObject;
  FShortCuts = other->FShortCuts;
  DefaultHint = other->DefaultHint;
  DefaultImageAddr = other->DefaultImageAddr;
  DefaultCaption = other->DefaultCaption;
  DefaultShortCut = other->DefaultShortCut;
}

void TKRCustomAction::AddShortCut(plat::TShortCut shortCut) { FShortCuts.push_back(shortCut); }

plat::TShortCut TKRCustomAction::GetShortCut(int index) const {
  if (index < 0 || index >= ShortCutCount()) {
    plat::TList::Error(plat::TList::SListIndexError, index);
  }
  return index == 0 ? ShortCut() : FShortCuts[static_cast<std::size_t>(index - 1)];
}

bool TKRCustomAction::HasShortCut(plat::TShortCut shortCut) const {
  return shortCut == ShortCut() ||
         std::find(FShortCuts.begin(), FShortCuts.end(), shortCut) != FShortCuts.end();
}

std::string TKRCustomAction::ShortCutsText() const {
  std::string text;
  for (int i = 0; i < ShortCutCount(); ++i) {
    // A missing main shortcut leaves no empty place before the extra ones.
    const std::string one = plat::ShortCutToText(GetShortCut(i));
    if (one.empty()) continue;
    if (!text.empty()) text += ", ";
    text += one;
  }
  return text;
}

void TKRCustomAction::RestoreDefaults() {
  SetCaption(DefaultCaption);
  SetImageAddr(DefaultImageAddr);
  SetHint(DefaultHint);
  SetShortCut(DefaultShortCut);
}

// The overrides record: 1 caption, 2 hint, 3 image address (STR), 4 shortcut (INT), each only
// when it differs from its default; 5 a node with the action's own fields, always present.
std::unique_ptr<TObjMaker> TKRCustomAction::SaveOverrides() {
  auto maker = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
  if (Caption() != DefaultCaption) maker->WriteString(1, Caption());
  if (Hint() != DefaultHint) maker->WriteString(2, Hint());
  if (ImageAddr() != DefaultImageAddr) maker->WriteString(3, ImageAddr());
  if (ShortCut() != DefaultShortCut) maker->WriteInteger(4, ShortCut());
  maker->WriteCell(5, MakeCell(kCellNode, nullptr, 0));
  maker->EnterChild(5);
  SaveToMaker(*maker);
  maker->LeaveChild();
  return maker;
}

void TKRCustomAction::LoadOverrides(TObjMaker& maker) {
  if (maker.CellAt(1)) SetCaption(maker.ReadString(1));
  if (maker.CellAt(2)) SetHint(maker.ReadString(2));
  if (maker.CellAt(3)) SetImageAddr(maker.ReadString(3));
  if (maker.CellAt(4)) {
    // A stored number that is no shortcut is left out rather than cut to 16 bits.
    const std::int32_t shortCut = maker.ReadInteger(4);
    if (shortCut >= 0 && shortCut <= 0xFFFF) SetShortCut(static_cast<plat::TShortCut>(shortCut));
  }
  if (!maker.IsNode(5)) return;
  maker.EnterChild(5);
  try {
    LoadFromMaker(maker);
  } catch (...) {
    maker.LeaveChild();
    throw;
  }
  maker.LeaveChild();
}

// --- TKRAction ---

namespace {

TKRAction* NewAction(plat::TComponent* owner, plat::TNotifyEvent onExecute) {
  auto* action = new TKRAction(owner);
  action->OnExecute = std::move(onExecute);
  return action;
}

}  // namespace

TKRAction* TKRAction::Create(plat::TComponent* owner, plat::TNotifyEvent onExecute,
                             const std::string& imageAddr, const std::string& hint,
                             const std::string& caption, const std::string& category) {
  TKRAction* action = NewAction(owner, std::move(onExecute));
  action->SetImageAddr(imageAddr);
  action->SetHint(hint);
  action->SetCaption(caption);
  action->SetCategory(category);
  return action;
}

TKRAction* TKRAction::CreateNamed(plat::TComponent* owner, plat::TNotifyEvent onExecute,
                                  const std::string& imageAddr, const std::string& hint,
                                  const std::string& caption, const std::string& category,
                                  const std::string& name) {
  TKRAction* action = Create(owner, std::move(onExecute), imageAddr, hint, caption, category);
  action->SetName(name);
  return action;
}

TKRAction* TKRAction::CreateWithShortCut(plat::TComponent* owner, plat::TNotifyEvent onExecute,
                                         plat::TShortCut shortCut, const std::string& imageAddr,
                                         const std::string& caption) {
  return CreateWithShortCutNamed(owner, std::move(onExecute), shortCut, imageAddr, caption, {});
}

TKRAction* TKRAction::CreateWithShortCutNamed(plat::TComponent* owner,
                                              plat::TNotifyEvent onExecute,
                                              plat::TShortCut shortCut,
                                              const std::string& imageAddr,
                                              const std::string& caption,
                                              const std::string& name) {
  TKRAction* action = NewAction(owner, std::move(onExecute));
  action->SetShortCut(shortCut);
  action->SetImageAddr(imageAddr);
  action->SetCaption(caption);
  action->SetName(name);
  action->SetHint(caption);
  return action;
}

TKRAction* TKRAction::CreateForItem(plat::TComponent* owner, plat::TNotifyEvent onExecute,
                                    plat::TShortCut defaultShortCut,
                                    const std::string& defaultImageAddr,
                                    const std::string& defaultCaption) {
  TKRAction* action = NewAction(owner, std::move(onExecute));
  action->DefaultShortCut = defaultShortCut;
  action->DefaultImageAddr = defaultImageAddr;
  action->DefaultCaption = defaultCaption;
  action->RestoreDefaults();
  return action;
}

// --- TKRGroupedAction ---

void TKRGroupedAction::Assign(const TObject* source) {
  TKRAction::Assign(source);
  if (const auto* other = dynamic_cast<const TKRGroupedAction*>(source)) {
    GroupName = other->GroupName;
  }
}

// --- TKRActionList ---

TKRActionList::TKRActionList(plat::TComponent* owner) : plat::TComponent(owner) {}

TKRActionList::~TKRActionList() { DropActions(); }

void TKRActionList::DropActions() {
  std::vector<TKRCustomAction*> actions;
  actions.swap(FActions);
  for (TKRCustomAction* action : actions) {
    if (!KeepsWatching(action)) RemoveFreeNotification(action);
    if (FOwnsActions) delete action;
  }
}

void TKRActionList::AddAction(TKRCustomAction* action) {
  if (!action || Contains(FActions, action)) return;
  // Unnamed actions cannot be told apart by name, so they never clash.
  if (UniqueNames && !action->Name().empty() && FindByName(action->Name())) {
    RaiseError("Совпадение имени");
  }
  FActions.push_back(action);
  FreeNotification(action);
  if (OnChange) OnChange(this);
}

void TKRActionList::AddActions(const std::vector<TKRCustomAction*>& actions) {
  for (TKRCustomAction* action : actions) AddAction(action);
  if (OnChange) OnChange(this);
}

void TKRActionList::RemoveAction(TKRCustomAction* action) {
  if (!action || !Contains(FActions, action)) return;
  if (!KeepsWatching(action)) RemoveFreeNotification(action);
  std::erase(FActions, action);
  // An action the list owns has no other owner to free it once it leaves.
  if (FOwnsActions) delete action;
  if (OnChange) OnChange(this);
}

void TKRActionList::Clear() {
  DropActions();
  if (OnChange) OnChange(this);
}

TKRCustomAction* TKRActionList::GetAction(int index) const {
  if (index < 0 || index >= Count()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FActions[static_cast<std::size_t>(index)];
}

TKRCustomAction* TKRActionList::FindByName(const std::string& name) const {
  for (TKRCustomAction* action : FActions) {
    if (action->Name() == name) return action;
  }
  return nullptr;
}

TKRCustomAction* TKRActionList::FindByShortCut(plat::TShortCut shortCut) const {
  // No shortcut finds nothing: every action without one would match it.
  if (shortCut == plat::scNone) return nullptr;
  for (TKRCustomAction* action : FActions) {
    if (action->HasShortCut(shortCut)) return action;
  }
  return nullptr;
}

bool TKRActionList::ExecuteShortCut(plat::TShortCut shortCut, TObject* source) {
  if (shortCut == plat::scNone) return false;
  // A handler may change the list; the candidates are taken first and each is run only while
  // it is still listed.
  const std::vector<TKRCustomAction*> candidates = FActions;
  for (TKRCustomAction* action : candidates) {
    if (!Contains(FActions, action) || !action->HasShortCut(shortCut)) continue;
    if (action->ExecuteWith(source)) return true;
  }
  return false;
}

void TKRActionList::Assign(const TKRActionList* source) {
  if (!source || source == this) return;
  // The copies are references: actions this list owned are freed, and the list owns none of
  // the copied ones (their own list or owner frees them).
  DropActions();
  FOwnsActions = false;
  FActions = source->FActions;
  for (TKRCustomAction* action : FActions) FreeNotification(action);
}

void TKRActionList::Notification(plat::TComponent* component, plat::TOperation operation) {
  plat::TComponent::Notification(component, operation);
  if (IsFreed(component, operation)) EraseFreed(FActions, component);
}

// --- TKRActionGroup ---

// The list part frees the grouped actions it owns; nothing reaches the groups any more.
TKRActionGroup::~TKRActionGroup() = default;

void TKRActionGroup::AddToGroup(std::int32_t key, TKRCustomAction* action) {
  if (!action) return;
  FGroups[key].push_back(action);
  FreeNotification(action);
}

void TKRActionGroup::AddList(std::int32_t key, const TKRActionList& list) {
  for (int i = 0; i < list.Count(); ++i) AddToGroup(key, list.GetAction(i));
}

void TKRActionGroup::Rebuild() {
  if (FGroups.empty()) return;
  if (FGroups.size() == 1) {
    SetOwnsActions(false);
    for (TKRCustomAction* action : FGroups.begin()->second) AddAction(action);
    return;
  }
  SetOwnsActions(true);
  TStrMap names(omNone);  // group name -> the last source action of that name
  for (const auto& [key, actions] : FGroups) {
    for (TKRCustomAction* action : actions) {
      auto* grouped = dynamic_cast<TKRGroupedAction*>(action);
      if (grouped && !grouped->GroupName.empty()) names.SetObject(grouped->GroupName, grouped);
    }
  }
  for (int i = 0; i < names.Count(); ++i) {
    auto merged = std::make_unique<TKRGroupedAction>();
    AddAction(merged.get());
    TKRGroupedAction* action = merged.release();
    action->Assign(static_cast<TKRGroupedAction*>(names.GetEntry(i)->Value));
    action->OnExecute = [this](TObject* sender) {
      if (auto* executed = dynamic_cast<TKRGroupedAction*>(sender)) GroupedExecute(executed);
    };
  }
}

void TKRActionGroup::GroupedExecute(TKRGroupedAction* action) {
  const std::string name = action->GroupName;
  TObject* source = action->SourceObject();
  std::vector<TKRGroupedAction*> targets;
  for (const auto& [key, actions] : FGroups) {
    for (TKRCustomAction* member : actions) {
      auto* grouped = dynamic_cast<TKRGroupedAction*>(member);
      if (grouped && grouped->GroupName == name) targets.push_back(grouped);
    }
  }
  // A source freed by an earlier one's handler has left the groups by then; a handler that
  // freed the group (and with it the executed action it owns) ends the run.
  const plat::TBasicAction::TLifeGuard alive(*action);
  for (TKRGroupedAction* target : targets) {
    if (!alive.Alive()) return;
    if (InGroups(target)) target->ExecuteWith(source);
  }
}

void TKRActionGroup::Clear() {
  TKRActionList::Clear();
  std::map<std::int32_t, std::vector<TKRCustomAction*>> groups;
  groups.swap(FGroups);
  for (const auto& [key, actions] : groups) {
    for (TKRCustomAction* action : actions) RemoveFreeNotification(action);
  }
}

bool TKRActionGroup::InGroups(const TKRCustomAction* action) const {
  for (const auto& [key, actions] : FGroups) {
    if (Contains(actions, action)) return true;
  }
  return false;
}

bool TKRActionGroup::KeepsWatching(const TKRCustomAction* action) const {
  return InGroups(action);
}

void TKRActionGroup::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRActionList::Notification(component, operation);
  if (!IsFreed(component, operation)) return;
  for (auto& [key, actions] : FGroups) EraseFreed(actions, component);
}

// --- TKRActionDisabler ---

TKRActionDisabler::TKRActionDisabler(TKRCustomAction* action, plat::TComponent* owner)
    : plat::TComponent(owner), FAction(action) {
  if (!FAction) return;
  FreeNotification(FAction);
  // Disablers of one action may overlap (nested dialogs); the action comes back with the last.
  if (FAction->FDisablers++ == 0) FAction->SetEnabled(false);
}

TKRActionDisabler::~TKRActionDisabler() {
  if (FAction && --FAction->FDisablers == 0) FAction->SetEnabled(true);
}

void TKRActionDisabler::Notification(plat::TComponent* component, plat::TOperation operation) {
  plat::TComponent::Notification(component, operation);
  if (IsFreed(component, operation) && component == FAction) FAction = nullptr;
}

// --- Class list ---

TClassList& ActionClassList() {
  static TClassList list(&TKRCustomAction::ClassInfo());
  return list;
}

}  // namespace kr
