// The program's commands: actions of the window layer extended by an image address and picture,
// several shortcuts, a source object handed to the handler for one execution, stored user
// overrides of caption, hint, image and shortcut; lists that find and run actions by name or
// shortcut; groups that merge the actions of several sources into one action per name; and a
// disabler that switches one action off for as long as it lives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/obj_maker.h"
#include "foundation/containers/class_list.h"
#include "platform/gui/actions.h"
#include "platform/gui/menus.h"
#include "ui/images/image.h"

namespace kr {

class TKRCustomAction : public plat::TCustomAction {
 public:
  // Action kinds are found and made by class name (ActionClassList).
  KR_ROOT_CLASS(TKRCustomAction)
  explicit TKRCustomAction(plat::TComponent* owner = nullptr);
  // Frees the image.
  ~TKRCustomAction() override;

  const std::string& ImageAddr() const { return FImageAddr; }
  // Stores a differing address and hands it to every client link of this library
  // (TKRCustomActionLink, TKRCustomMenuActionLink), then the change notification.
  void SetImageAddr(const std::string& value);
  TKRImage* Image() const { return FImage.get(); }
  // Takes a differing image (frees the held one) and hands it to every TKRCustomActionLink.
  void SetImage(std::unique_ptr<TKRImage> image);
  // Set for the duration of one ExecuteWith.
  TObject* SourceObject() const { return FSourceObject; }

  // Stores the source object and executes.
  bool ExecuteWith(TObject* source);
  // False for a disabled or invisible action; otherwise the window layer's execution, after
  // which the source object is cleared.
  bool Execute() override;
  // The common properties; from another TKRCustomAction also image address, a copy of the
  // image, the source object, the extra shortcuts and the four defaults.
  void Assign(const TObject* source) override;

  // --- Shortcuts: index 0 is ShortCut, index i the extra shortcut i - 1 ---
  void AddShortCut(plat::TShortCut shortCut);
  int ShortCutCount() const { return static_cast<int>(FShortCuts.size()) + 1; }
  plat::TShortCut GetShortCut(int index) const;
  bool HasShortCut(plat::TShortCut shortCut) const;
  // The texts of all shortcuts joined by ", ".
  std::string ShortCutsText() const;

  // --- Defaults and stored overrides ---
  std::string DefaultHint;
  std::string DefaultImageAddr;
  std::string DefaultCaption;
  plat::TShortCut DefaultShortCut = 0;
  void RestoreDefaults();
  // A new cell tree: children 1..4 the overridden caption, hint, image address, shortcut (only
  // those that differ from the defaults), child 5 the action's own fields.
  std::unique_ptr<TObjMaker> SaveOverrides();
  void LoadOverrides(TObjMaker& maker);
  // The action's own fields (a script action writes its script); empty here.
  virtual void SaveToMaker(TObjMaker& maker) {}
  virtual void LoadFromMaker(TObjMaker& maker) {}

 private:
  friend class TKRActionDisabler;
  std::string FImageAddr;
  TObject* FSourceObject = nullptr;
  std::unique_ptr<TKRImage> FImage;
  std::vector<plat::TShortCut> FShortCuts;
  int FDisablers = 0;  // living disablers of this action
};

class TKRAction : public TKRCustomAction {
 public:
  KR_CLASS(TKRAction, TKRCustomAction)
  explicit TKRAction(plat::TComponent* owner = nullptr) : TKRCustomAction(owner) {}

  // The named constructors; each action is owned by `owner` (the caller's when nullptr).
  static TKRAction* Create(plat::TComponent* owner, plat::TNotifyEvent onExecute,
                           const std::string& imageAddr, const std::string& hint,
                           const std::string& caption, const std::string& category);
  static TKRAction* CreateNamed(plat::TComponent* owner, plat::TNotifyEvent onExecute,
                                const std::string& imageAddr, const std::string& hint,
                                const std::string& caption, const std::string& category,
                                const std::string& name);
  // The caption is also the hint.
  static TKRAction* CreateWithShortCut(plat::TComponent* owner, plat::TNotifyEvent onExecute,
                                       plat::TShortCut shortCut, const std::string& imageAddr,
                                       const std::string& caption);
  static TKRAction* CreateWithShortCutNamed(plat::TComponent* owner, plat::TNotifyEvent onExecute,
                                            plat::TShortCut shortCut,
                                            const std::string& imageAddr,
                                            const std::string& caption, const std::string& name);
  // The defaults are stored and applied by RestoreDefaults.
  static TKRAction* CreateForItem(plat::TComponent* owner, plat::TNotifyEvent onExecute,
                                  plat::TShortCut defaultShortCut,
                                  const std::string& defaultImageAddr,
                                  const std::string& defaultCaption);
};

class TKRGroupedAction : public TKRAction {
 public:
  KR_CLASS(TKRGroupedAction, TKRAction)
  using TKRAction::TKRAction;
  std::string GroupName;
  // The inherited copy plus the group name from another grouped action.
  void Assign(const TObject* source) override;
};

// The link of controls of this library: image address and image go to the client too.
class TKRCustomActionLink : public plat::TWinControlActionLink {
 public:
  using plat::TWinControlActionLink::TWinControlActionLink;
  virtual void SetImageAddr(const std::string& value) {}
  virtual void SetImage(const TKRImage* image) {}
};

// The link of menu items of this library: the image address goes to the item too.
class TKRCustomMenuActionLink : public plat::TMenuActionLink {
 public:
  using plat::TMenuActionLink::TMenuActionLink;
  virtual void SetImageAddr(const std::string& value) {}
};

class TKRActionList : public plat::TComponent {
 public:
  explicit TKRActionList(plat::TComponent* owner = nullptr);
  ~TKRActionList() override;

  bool UniqueNames = false;
  std::function<void(TKRActionList* list)> OnChange;

  // "Совпадение имени" with UniqueNames and a name listed already (unnamed actions never
  // clash); a listed action is not added twice.
  void AddAction(TKRCustomAction* action);
  void AddActions(const std::vector<TKRCustomAction*>& actions);
  // Takes the action out (and frees it when the list owns its actions), then OnChange.
  void RemoveAction(TKRCustomAction* action);
  // Empties the list (freeing the actions when it owns them), then OnChange.
  virtual void Clear();
  int Count() const { return static_cast<int>(FActions.size()); }
  // Outside 0..Count - 1 raises the list index error.
  TKRCustomAction* GetAction(int index) const;
  // Names used by the runtime's callers.
  int ActionCount() const { return Count(); }
  TKRCustomAction* FindByName(const std::string& name) const;
  // No shortcut (0) finds nothing and runs nothing.
  TKRCustomAction* FindByShortCut(plat::TShortCut shortCut) const;
  // Tries every action with the shortcut in list order; true when one executed.
  bool ExecuteShortCut(plat::TShortCut shortCut, TObject* source);
  bool OwnsActions() const { return FOwnsActions; }
  void SetOwnsActions(bool value) { FOwnsActions = value; }
  // Copies the other list's actions (references), without OnChange; actions this list owned
  // are freed, and it owns none of the copies.
  void Assign(const TKRActionList* source);

 protected:
  // A listed action freed elsewhere leaves the list (without OnChange).
  void Notification(plat::TComponent* component, plat::TOperation operation) override;
  // Whether the list must still hear of the action's end after the action left it (a group
  // watches its source actions too).
  virtual bool KeepsWatching(const TKRCustomAction* action) const { return false; }

 private:
  // Takes every action out (freed when owned), withdrawing the notifications not needed.
  void DropActions();
  std::vector<TKRCustomAction*> FActions;
  bool FOwnsActions = false;
};

class TKRActionGroup : public TKRActionList {
 public:
  using TKRActionList::TKRActionList;
  ~TKRActionGroup() override;

  void AddToGroup(std::int32_t key, TKRCustomAction* action);
  void AddList(std::int32_t key, const TKRActionList& list);
  // One group: its actions themselves; several: one new grouped action per group name, whose
  // execution runs the same-named action of every group.
  void Rebuild();
  void Clear() override;

 protected:
  // A source action freed elsewhere also leaves the groups.
  void Notification(plat::TComponent* component, plat::TOperation operation) override;
  bool KeepsWatching(const TKRCustomAction* action) const override;

 private:
  void GroupedExecute(TKRGroupedAction* action);
  bool InGroups(const TKRCustomAction* action) const;
  std::map<std::int32_t, std::vector<TKRCustomAction*>> FGroups;
};

// Disables the action at once; enables it again when it is freed (with its owner).
class TKRActionDisabler : public plat::TComponent {
 public:
  TKRActionDisabler(TKRCustomAction* action, plat::TComponent* owner);
  ~TKRActionDisabler() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TKRCustomAction* FAction;
};

// The class list of action kinds (descendants of TKRCustomAction); kinds of other subsystems
// register themselves and are created from it by class name.
TClassList& ActionClassList();

}  // namespace kr
