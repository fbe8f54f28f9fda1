/*
 * Ties command objects to the controls that present them. A changed property is stored in the
 * action, pushed through each common link to its client, and then announced as a whole change, on
 * which a bound control pulls caption, hint, enabled and visible again. Actions and links hold
 * plain pointers to each other, so whichever goes first must take itself out of the other.
 */
#include "platform/gui/actions.h"

#include <algorithm>

namespace kr::plat {

// --- TBasicActionLink ---

TBasicActionLink::TBasicActionLink(TObject* client) : FClient(client) {}

TBasicActionLink::~TBasicActionLink() {
  if (FAction) FAction->UnRegisterChanges(this);
}

void TBasicActionLink::SetAction(TBasicAction* action) {
  // Registration doesn't look for duplicates; this early return keeps a link from being listed
  // twice and told twice of a change.
  if (action == FAction) return;
  if (FAction) FAction->UnRegisterChanges(this);
  FAction = action;
  if (FAction) FAction->RegisterChanges(this);
}

bool TBasicActionLink::Execute(TComponent* component) {
  if (!FAction) return false;
  // Held locally because this link may be gone once the event returns, so FAction can't be read
  // then.
  TBasicAction* action = FAction;
  action->SetActionComponent(component);
  // The execute event may free the action (and this link with its client).
  struct TReset {
    TBasicAction* Action;
    TBasicAction::TLifeGuard Guard;
    ~TReset() {
      // Runs on a normal return and on an exception alike. The guard member is destroyed after
      // this body, so it can still answer here.
      if (Guard.Alive()) Action->SetActionComponent(nullptr);
    }
  } reset{action, TBasicAction::TLifeGuard(*action)};
  return action->Execute();
}

bool TBasicActionLink::Update() { return FAction && FAction->Update(); }

void TBasicActionLink::Change() {
  if (OnChange) OnChange(FAction);
}

// --- TBasicAction ---

TBasicAction::TBasicAction(TComponent* owner) : TComponent(owner) {}

TBasicAction::TLifeGuard::TLifeGuard(TBasicAction& action)
    : FAction(&action), FOuter(action.FGuards) {
  // Guards form a stack through FOuter, with the newest at the head.
  action.FGuards = this;
}

TBasicAction::TLifeGuard::~TLifeGuard() {
  // Popping restores the outer guard, which is right only if guards end in reverse order of
  // creation. A dead action has no head left to restore.
  if (FAction) FAction->FGuards = FOuter;
}

TBasicAction::~TBasicAction() {
  // Every guard in the chain is told, so nested executions of the same action all learn that it is
  // gone.
  for (TLifeGuard* guard = FGuards; guard; guard = guard->FOuter) guard->FAction = nullptr;
  Destroying();
  // Each link leaves the list as it loses its action.
  while (!FClients.empty()) FClients.back()->SetAction(nullptr);
}

bool TBasicAction::Execute() {
  Update();
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

void TBasicAction::Change() {
  // A link may leave while it is told (its client goes); walk a copy.
  const std::vector<TBasicActionLink*> links = FClients;
  for (TBasicActionLink* link : links) {
    // The copied pointer is only compared until it is found in the live list, so a link destroyed
    // by an earlier callback is never dereferenced. Links that join during the walk are not told.
    if (std::find(FClients.begin(), FClients.end(), link) != FClients.end()) link->Change();
  }
}

void TBasicAction::RegisterChanges(TBasicActionLink* link) { FClients.push_back(link); }

void TBasicAction::UnRegisterChanges(TBasicActionLink* link) {
  FClients.erase(std::remove(FClients.begin(), FClients.end(), link), FClients.end());
}

// --- TCustomAction ---

TCustomAction::TCustomAction(TComponent* owner) : TBasicAction(owner) {}

namespace {

// Stores a differing value, tells every link of the common kind, then the change as a whole.
template <typename T, typename F>
void SetLinked(TCustomAction& action, T& field, const T& value, F tell) {
  // An equal value ends here, so a client that writes the same value back causes no endless round
  // of notices.
  if (field == value) return;
  field = value;
  for (int i = 0; i < action.ClientCount(); ++i) {
    // Links of other kinds are skipped here but still hear of the change through Change below.
    if (auto* link = dynamic_cast<TActionLink*>(action.Clients(i))) tell(*link);
  }
  action.Change();
}

}  // namespace

void TCustomAction::SetCaption(const std::string& value) {
  SetLinked(*this, FCaption, value, [&](TActionLink& l) { l.SetCaption(value); });
}
void TCustomAction::SetHint(const std::string& value) {
  SetLinked(*this, FHint, value, [&](TActionLink& l) { l.SetHint(value); });
}
void TCustomAction::SetEnabled(bool value) {
  SetLinked(*this, FEnabled, value, [&](TActionLink& l) { l.SetEnabled(value); });
}
void TCustomAction::SetVisible(bool value) {
  SetLinked(*this, FVisible, value, [&](TActionLink& l) { l.SetVisible(value); });
}
void TCustomAction::SetChecked(bool value) {
  SetLinked(*this, FChecked, value, [&](TActionLink& l) { l.SetChecked(value); });
}
void TCustomAction::SetAutoCheck(bool value) {
  SetLinked(*this, FAutoCheck, value, [&](TActionLink& l) { l.SetAutoCheck(value); });
}
void TCustomAction::SetCategory(const std::string& value) {
  if (value == FCategory) return;
  FCategory = value;
  // Links have no category setter, so only the general change is announced.
  Change();
}
void TCustomAction::SetShortCut(TShortCut value) {
  SetLinked(*this, FShortCut, value, [&](TActionLink& l) { l.SetShortCut(value); });
}

bool TCustomAction::Execute() {
  if (!FEnabled || !FVisible) return false;
  // The update event decides whether the action may run now.
  Update();
  // If OnUpdate disables the action, Checked stays as it was and OnExecute doesn't run.
  if (!FEnabled || !FVisible) return false;
  // Toggled before the event, so the handler sees the new state. Without a handler the toggle
  // still happens: Checked goes from false to true, yet the result is false.
  if (FAutoCheck) SetChecked(!FChecked);
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

void TCustomAction::Assign(const TObject* source) {
  const auto* other = dynamic_cast<const TCustomAction*>(source);
  // A null source fails the cast as well and copies nothing.
  if (!other || other == this) return;
  // Going through the setters keeps bound clients in step; a source differing only in caption and
  // hint raises two changes. The events at the end are copied without notice.
  SetCaption(other->FCaption);
  SetHint(other->FHint);
  SetEnabled(other->FEnabled);
  SetVisible(other->FVisible);
  SetChecked(other->FChecked);
  SetAutoCheck(other->FAutoCheck);
  SetCategory(other->FCategory);
  SetShortCut(other->FShortCut);
  OnExecute = other->OnExecute;
  OnUpdate = other->OnUpdate;
}

// --- TControlActionLink ---

TControlActionLink::TControlActionLink(TControl* client) : TActionLink(client) {}

// The cast holds because the constructor accepts only a TControl.
TControl* TControlActionLink::ControlClient() const { return static_cast<TControl*>(FClient); }

void TControlActionLink::SetCaption(const std::string& value) { ControlClient()->SetText(value); }
void TControlActionLink::SetHint(const std::string& value) { ControlClient()->SetHint(value); }
void TControlActionLink::SetEnabled(bool value) { ControlClient()->SetEnabled(value); }
void TControlActionLink::SetVisible(bool value) { ControlClient()->SetVisible(value); }

// --- The control's side ---

TBasicAction* TControl::Action() const { return FActionLink ? FActionLink->Action() : nullptr; }

void TControl::SetAction(TBasicAction* action) {
  const bool loading = (ComponentState() & csLoading) != 0;
  // The loading flag governs only this first transfer; later changes arrive with false and
  // overwrite the control's values.
  BindActionLink(FActionLink, action, loading, [this] { return CreateActionLink(); },
                 [this](TObject* sender, bool defaults) { ActionChange(sender, defaults); });
}

std::unique_ptr<TControlActionLink> TControl::CreateActionLink() {
  return std::make_unique<TControlActionLink>(this);
}

void TControl::ActionChange(TObject* sender, bool checkDefaults) {
  const auto* action = dynamic_cast<const TCustomAction*>(sender);
  if (!action) return;
  // With checkDefaults, values already set on the control win: text "Save" survives an action
  // caption "Store", and a disabled control stays disabled under an enabled action.
  if (!checkDefaults || Text().empty()) SetText(action->Caption());
  if (!checkDefaults || Hint().empty()) SetHint(action->Hint());
  if (!checkDefaults || GetEnabled()) SetEnabled(action->Enabled());
  if (!checkDefaults || Visible()) SetVisible(action->Visible());
}

}  // namespace kr::plat
