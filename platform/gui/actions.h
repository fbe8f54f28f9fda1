// Actions of the window layer (the VCL's action machinery): a command object with caption, hint,
// enabled, visible, checked, auto-check, category, shortcut and execute and update events, and
// action links that carry an action's properties to its clients (controls and menu items). A
// client makes the link of its own class (its CreateActionLink), sets the link's action, and
// from then on hears of every change of the action through the link; the action tells each
// link of a changed property (SetCaption ... SetShortCut) and then of the change as a whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/gui/control.h"
#include "platform/gui/keys.h"

namespace kr::plat {

class TBasicAction;
class TControl;

// The link between one client and its action; the client owns it.
class TBasicActionLink : public TObject {
 public:
  explicit TBasicActionLink(TObject* client);
  // Leaves the action's client list.
  ~TBasicActionLink() override;

  TObject* Client() const { return FClient; }
  TBasicAction* Action() const { return FAction; }
  // Leaves the former action's client list and joins the new one's (nullptr: none).
  void SetAction(TBasicAction* action);
  // Executes the action with the client as its ActionComponent; false without an action.
  virtual bool Execute(TComponent* component = nullptr);
  // Runs the action's update event; false without an action.
  virtual bool Update();

  // Called after every change of the action as a whole (the client's ActionChange).
  std::function<void(TObject* action)> OnChange;

 protected:
  friend class TBasicAction;
  // The action changed; the base fires OnChange.
  virtual void Change();

  TObject* FClient;
  TBasicAction* FAction = nullptr;
};

class TBasicAction : public TComponent {
 public:
  explicit TBasicAction(TComponent* owner = nullptr);
  // Every link loses its action (its client keeps its looks).
  ~TBasicAction() override;

  // The update event, then the execute event; true when an execute event ran. The base has no
  // conditions; TCustomAction adds enabled and visible.
  virtual bool Execute();
  // Fires OnUpdate; true when it is assigned.
  virtual bool Update();

  // The component that executes the action at the moment (a control, a menu item), else
  // nullptr.
  TComponent* ActionComponent() const { return FActionComponent; }
  void SetActionComponent(TComponent* component) { FActionComponent = component; }

  int ClientCount() const { return static_cast<int>(FClients.size()); }
  TBasicActionLink* Clients(int index) const { return FClients.at(static_cast<std::size_t>(index)); }

  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;

  // Tells every link of a change (their Change).
  void Change();

  // Watches an action across outside code that may free it (an execute event that closes the
  // form owning the action): Alive() turns false when the action is destroyed meanwhile.
  // Guards of one action nest, last made first gone.
  class TLifeGuard {
   public:
    explicit TLifeGuard(TBasicAction& action);
    ~TLifeGuard();
    TLifeGuard(const TLifeGuard&) = delete;
    TLifeGuard& operator=(const TLifeGuard&) = delete;
    bool Alive() const { return FAction != nullptr; }

   private:
    friend class TBasicAction;
    TBasicAction* FAction;
    TLifeGuard* FOuter;
  };

 private:
  friend class TBasicActionLink;
  void RegisterChanges(TBasicActionLink* link);
  void UnRegisterChanges(TBasicActionLink* link);

  std::vector<TBasicActionLink*> FClients;
  TComponent* FActionComponent = nullptr;
  TLifeGuard* FGuards = nullptr;  // the innermost guard watching this action
};

// The links of actions that have the common properties.
class TActionLink : public TBasicActionLink {
 public:
  using TBasicActionLink::TBasicActionLink;

  // Each is called by the action for its clients when that property changed; the base does
  // nothing (a client without that property).
  virtual void SetCaption(const std::string& value) {}
  virtual void SetHint(const std::string& value) {}
  virtual void SetEnabled(bool value) {}
  virtual void SetVisible(bool value) {}
  virtual void SetChecked(bool value) {}
  virtual void SetAutoCheck(bool value) {}
  virtual void SetShortCut(TShortCut value) {}
};

class TCustomAction : public TBasicAction {
 public:
  explicit TCustomAction(TComponent* owner = nullptr);

  const std::string& Caption() const { return FCaption; }
  const std::string& Hint() const { return FHint; }
  bool Enabled() const { return FEnabled; }
  bool Visible() const { return FVisible; }
  bool Checked() const { return FChecked; }
  bool AutoCheck() const { return FAutoCheck; }
  const std::string& Category() const { return FCategory; }
  TShortCut ShortCut() const { return FShortCut; }
  // Each setter stores a differing value, tells the links (TActionLink's setter of the same
  // name) and then calls Change.
  void SetCaption(const std::string& value);
  void SetHint(const std::string& value);
  void SetEnabled(bool value);
  void SetVisible(bool value);
  void SetChecked(bool value);
  void SetAutoCheck(bool value);
  void SetCategory(const std::string& value);
  void SetShortCut(TShortCut value);

  // False when disabled or invisible (nothing runs); otherwise the update event runs, and when
  // the action is still enabled and visible AutoCheck toggles Checked and the execute event
  // runs.
  bool Execute() override;
  // Copies caption, hint, enabled, visible, checked, auto-check, category, shortcut and the two
  // events from another custom action; other sources copy nothing.
  virtual void Assign(const TObject* source);

 private:
  std::string FCaption;
  std::string FHint;
  bool FEnabled = true;
  bool FVisible = true;
  bool FChecked = false;
  bool FAutoCheck = false;
  std::string FCategory;
  TShortCut FShortCut = 0;
};

// The link of a control: caption to the control's text, hint, enabled and visible to the
// control; executing clicks through the action.
class TControlActionLink : public TActionLink {
 public:
  explicit TControlActionLink(TControl* client);
  TControl* ControlClient() const;
  void SetCaption(const std::string& value) override;
  void SetHint(const std::string& value) override;
  void SetEnabled(bool value) override;
  void SetVisible(bool value) override;
};

// The link of windowed controls (the class the control library's links derive from).
class TWinControlActionLink : public TControlActionLink {
 public:
  using TControlActionLink::TControlActionLink;
};

// Binds a client (a control, a menu item) to an action through its link: the link is made by
// `make` on first use and tells every change of the action to `change` (sender, false); the
// action's properties are taken at once (`change` (action, loading)). nullptr frees the link.
template <typename TLink, typename TMake, typename TChange>
void BindActionLink(std::unique_ptr<TLink>& link, TBasicAction* action, bool loading, TMake make,
                    TChange change) {
  if (!action) {
    link.reset();
    return;
  }
  if (!link) {
    link = make();
    link->OnChange = [change](TObject* sender) { change(sender, false); };
  }
  link->SetAction(action);
  change(action, loading);
}

}  // namespace kr::plat
