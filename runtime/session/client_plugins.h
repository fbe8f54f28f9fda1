// What the client's plug-ins derive from, the per-session action mappers that decide which
// designer commands apply to the selected entity, and the designer's configurable context menus.
// The plug-in bases (client_plugins.cpp) are the server program's too; the designer's parts stand
// on the control library and are apart (client_plugins_design.cpp).
//
// A network plug-in (TCoreNetworkPlugin) is its own counterpart: its connection's local and remote
// names are both its class name. In a remote session the client instance calls the server
// program's instance of the same class; in a local session both ends are the same instance and the
// client core transport hands the call back to its HandleCommand on the calling thread. So
// HandleCommand always serves the server side and works with GetSession (the server session).
//
// Mapping: the session clears its context actions, lets every mapper (in the name order of the
// mapper class list) offer or hide design actions for the selected entity, then shows each design
// action exactly when some mapper offered it and none hid it: hiding wins over offering.
//
// Design-menu records:
//   item:   field 1 = keyed record "ActionName", "Caption", "Icon" (each only when not empty)
//           field 2 = NODE, children 1..n the sub-items' records in order
//   config: fields 1..5 = the item records of the menus of design-menu kinds 0..4 (absent when
//           the kind has no menu)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/class_list.h"
#include "runtime/base/bases.h"
#include "runtime/transport/command_table.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TClientApplication;
class TKRCustomAction;
class TKRActionList;

// A plug-in of the client application.
class TCoreClientPlugin : public TCoreCustomPlugin {
 public:
  KR_CLASS(TCoreClientPlugin, TCoreCustomPlugin)
  explicit TCoreClientPlugin(plat::TComponent* owner = nullptr);
  ~TCoreClientPlugin() override;

  // The application as a client application (nil when it is none).
  TClientApplication* GetClientApplication() const;
};

// A plug-in that is its own counterpart: one class, the same handler name on both sides.
class TCoreNetworkPlugin : public TCoreCustomPlugin {
 public:
  KR_CLASS(TCoreNetworkPlugin, TCoreCustomPlugin)
  explicit TCoreNetworkPlugin(plat::TComponent* owner = nullptr);
  // Frees the connection.
  ~TCoreNetworkPlugin() override;

  // Makes the connection, both names the plug-in's class name, on the application's transport
  // (the client core transport in a client application, the server's transport otherwise).
  void AfterConstruction() override;

  TTransportConnection* Connection() const { return FConnection.get(); }
  bool IsClientSide() const;
  TClientApplication* GetClientApplication() const;
  // The application when it is no client application (the server's), else nil.
  TCustomApplication* GetServerApplication() const;
  // In a client application the in-process server session (nil in remote mode); in a server
  // application its session.
  TCustomSession* GetSession() const;

  // The commands of the counterpart (answer nil for a post); empty here.
  virtual void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) {}
  // The plug-in's command table (runtime/transport/command_table.h), registered with its connection so that
  // the server's gate knows which commands come before login; nil: none. A plug-in with one
  // answers it from a table that lives as long as the process, and dispatches through it in
  // HandleCommand (DispatchCommand).
  virtual const TCommandTable* Commands() const { return nullptr; }
  // The table's dispatch of a command of the counterpart, its caller as the connection's
  // transport tells it. Without a table nothing runs.
  void DispatchCommand(int command, TObjMaker& request, TObjMaker* answer);

 private:
  std::unique_ptr<TTransportConnection> FConnection;
};

// The client half of a plug-in pair (the server half is a network server plug-in).
class TCoreNetworkClientPlugin : public TCoreNetworkCustomPlugin {
 public:
  KR_CLASS(TCoreNetworkClientPlugin, TCoreNetworkCustomPlugin)
  explicit TCoreNetworkClientPlugin(plat::TComponent* owner = nullptr);
  ~TCoreNetworkClientPlugin() override;

  TClientApplication* GetClientApplication() const;
  // The application's current session.
  TCustomSession* GetClientSession() const;
};

// The design actions offered and hidden for the selected entity. An entry is made on the first
// mark of its action; the actions are not owned.
class TContextActions {
 public:
  void Offer(TKRCustomAction* action);
  void Hide(TKRCustomAction* action);
  // An entry exists, is offered and is not hidden.
  bool IsVisible(const TKRCustomAction* action) const;
  void Clear() { FEntries.clear(); }
  int Count() const { return static_cast<int>(FEntries.size()); }

 private:
  struct TEntry {
    TKRCustomAction* Action;
    bool Hidden;
    bool Offered;
  };
  TEntry& Mark(TKRCustomAction* action);
  std::vector<TEntry> FEntries;
};

// A mapper offers or hides designer commands for the session's selected entity. Mappers are made
// per session from the mapper class list; the session and its context actions are set before
// the constructor body runs.
class TCustomActionMapper : public TCoreComponent {
 public:
  KR_ROOT_CLASS(TCustomActionMapper)
  explicit TCustomActionMapper(plat::TComponent* owner = nullptr);
  ~TCustomActionMapper() override;

  TCustomSession* Session() const { return FSession; }
  TContextActions* ContextActions() const { return FContextActions; }

  // Called once after creation; empty here.
  virtual void Init() {}
  // Offers or hides commands for the session's selected entity; empty here.
  virtual void MapActions() {}

  void AddContextAction(TKRCustomAction* action);
  void HideContextAction(TKRCustomAction* action);

 private:
  TCustomSession* FSession;
  TContextActions* FContextActions;
};

// The mapper class list (classes inheriting from TCustomActionMapper, sorted by class name).
TClassList& ActionMapperClassList();
void RegisterActionMapperClasses(std::initializer_list<TClass> classes);

// One mapper of every class of the mapper class list, in the list's order, each made for the
// session and the context actions and then Init. A mapper that raises is not kept; the error
// passes on.
std::vector<std::unique_ptr<TCustomActionMapper>> CreateActionMappers(
    TCustomSession* session, TContextActions* contextActions);

// Clears the context actions, runs every mapper's MapActions in order, then makes each action of
// the list visible exactly when the context actions show it.
void MapContextActions(TContextActions& contextActions,
                       const std::vector<std::unique_ptr<TCustomActionMapper>>& mappers,
                       TKRActionList* designActions);

// An item of a design popup menu: with an action name it stands for that session action;
// without one it is a group whose sub-items follow.
class TDesignMenuItem : public TObject {
 public:
  TDesignMenuItem();
  ~TDesignMenuItem() override;

  std::string ActionName;
  std::string Caption;
  std::string Icon;

  int Count() const { return static_cast<int>(FItems.size()); }
  TDesignMenuItem* Item(int index) const { return FItems.at(static_cast<std::size_t>(index)).get(); }
  // Appends a new sub-item and returns it.
  TDesignMenuItem* Add();
  void Clear() { FItems.clear(); }

  // Copies the texts and rebuilds the sub-items as copies.
  void Assign(const TDesignMenuItem& other);
  // A deep copy; nil for nil.
  static std::unique_ptr<TDesignMenuItem> Clone(const TDesignMenuItem* item);
  // Reads the texts and the sub-items from the maker's current node (the item is cleared first).
  void ReadFrom(TObjMaker& maker);
  void WriteTo(TObjMaker& maker) const;

 private:
  std::vector<std::unique_ptr<TDesignMenuItem>> FItems;
};

// The five design popup menus, one per design-menu kind 0..4.
class TDesignMenuConfig : public TObject {
 public:
  static constexpr int kMenuKinds = 5;

  TDesignMenuConfig();
  ~TDesignMenuConfig() override;

  // The menu of the kind; nil when it has none or the kind is out of 0..4.
  TDesignMenuItem* GetMenu(int kind) const;
  // Takes the item, frees the previous one; a kind out of 0..4 raises.
  void SetMenu(int kind, std::unique_ptr<TDesignMenuItem> item);
  void Assign(const TDesignMenuConfig& other);
  static std::unique_ptr<TDesignMenuConfig> Clone(const TDesignMenuConfig* config);

  // A new item for every kind from fields 1..5 (an absent field gives an empty item).
  void ReadFrom(TObjMaker& maker);
  // ReadFrom over a packed record cell; a cell that is no record raises.
  void LoadFromCell(PConstCell cell);
  // Only the kinds that have a menu.
  void WriteTo(TObjMaker& maker) const;
  // A new packed record (the caller owns it).
  PCell AsCell() const;

 private:
  std::unique_ptr<TDesignMenuItem> FMenus[kMenuKinds];
};

// The base of property panels that edit one scenario entity.
class TSEPropPanel : public TKRPropPanelCustom {
 public:
  explicit TSEPropPanel(plat::TComponent* owner = nullptr);

  TObject* Entity() const { return FEntity; }
  // A differing entity (not owned) is stored and EntityChanged called.
  void SetEntity(TObject* entity);
  // Empty here.
  virtual void EntityChanged() {}

 private:
  TObject* FEntity = nullptr;
};

}  // namespace kr
