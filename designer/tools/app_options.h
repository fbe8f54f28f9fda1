// The application options: a dialog of settings pages that modules contribute.
//
// A module contributes a page by registering a class derived from TAppOptPropPanelCustom in the
// option-panel class list (sorted by class name). When the options dialog opens it makes one page
// of every registered class that says it is available now, then sorts the pages by caption. The
// page set is decided once, at the dialog's construction.
//
// Availability is asked of the class without making a page: a page class that is not always
// offered declares its own `static bool IsAvailable()`, which RegisterAppOptPanelClass<T> records
// beside the class.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "foundation/containers/class_list.h"
#include "runtime/session/client_plugins.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TClientApplication;

// The base of the options dialog's pages: a property panel (caption, image, OK/Apply/Cancel,
// LoadValues, ApplyValues) that the dialog makes by its class.
class TAppOptPropPanelCustom : public TKRPropPanelCustom {
 public:
  KR_ROOT_CLASS(TAppOptPropPanelCustom)
  explicit TAppOptPropPanelCustom(plat::TComponent* owner = nullptr);
  ~TAppOptPropPanelCustom() override;

  // Whether the page is offered now; always in the base. Asked of the class, without a page.
  static bool IsAvailable() { return true; }
};

// Makes a page of one class with the given owner.
using TAppOptPanelFactory = std::function<TAppOptPropPanelCustom*(plat::TComponent* owner)>;
using TAppOptAvailability = bool (*)();

// The option-panel class list: descendants of TAppOptPropPanelCustom only, sorted by name. It
// lives from its first use until the process ends.
TClassList& AppOptPanelClassList();

// Puts the class in the list (a class that does not derive from TAppOptPropPanelCustom, or one
// registered already, raises the list's error) and records how to ask it and make its pages.
void RegisterAppOptPanelClass(TClass panelClass, TAppOptAvailability isAvailable,
                              TAppOptPanelFactory make);
template <class T>
void RegisterAppOptPanelClass() {
  RegisterAppOptPanelClass(&T::ClassInfo(), &T::IsAvailable,
                           [](plat::TComponent* owner) -> TAppOptPropPanelCustom* {
                             return new T(owner);
                           });
}
// Takes the class out of the list with what was recorded for it; nothing when absent.
void UnregisterAppOptPanelClass(TClass panelClass);

// The class's availability now: its recorded query; true for a class put in the list without one.
bool AppOptPanelIsAvailable(TClass panelClass);
// A new page of the class owned by the owner (its recorded factory, else the class's own factory
// with the page then inserted into the owner).
TAppOptPropPanelCustom* CreateAppOptPanel(TClass panelClass, plat::TComponent* owner);

// The options dialog: one page of every available class of the option-panel class list, in the
// list's order, then every level of the page tree sorted by caption. Pages load on first show;
// OK and Apply apply every page. The placement is kept.
class TAppOptionsDialog : public TKRTreePageDialog {
 public:
  explicit TAppOptionsDialog(plat::TComponent* owner = nullptr);
  ~TAppOptionsDialog() override;

  // The first show as the tree page dialog's, then the page the tree lists first is shown: the
  // pages are made in class order, but the user reads them in caption order.
  void LoadValues() override;

  // The pages in the order the page tree shows them.
  std::vector<TAppOptPropPanelCustom*> Pages() const;
};

// The name of the options action, the same in every program.
inline constexpr const char* kAppOptionsActionName = "A373F3C3372C24C33A15817F12858C696";

// The plug-in of the options dialog: one action (Ctrl+Alt+O) on the main working panel and on the
// session's tool bar, which opens the dialog without waiting; only one dialog exists at a time.
class TAppOptionsPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TAppOptionsPlugin, TCoreClientPlugin)
  explicit TAppOptionsPlugin(plat::TComponent* owner = nullptr);
  ~TAppOptionsPlugin() override;

  // Makes the action on the main working panel (client applications only).
  void AfterConstruction() override;
  // Puts the action on the session's tool bar.
  void SessionOpened() override;

  // Nil outside a client application.
  TKRAction* Action() const { return FAction; }
  // The open dialog; nil when none is open.
  TAppOptionsDialog* Dialog() const { return FDialog; }
  // Opens the dialog (the action stays disabled while it exists); with one open already it is
  // brought to the front and no other is made.
  TAppOptionsDialog* OpenDialog();

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TKRAction* FAction = nullptr;            // owned by the plug-in as a component
  TAppOptionsDialog* FDialog = nullptr;    // owned by the plug-in; watched
};

// The application's current client session is a designer session (false without a client
// application or a session).
bool IsDesignerSessionNow();
// A client session exists now.
bool IsClientSessionNow();

// This folder's plug-ins in the client plug-in class list and its pages in the option-panel class
// list; may run more than once.
void RegisterAppOptionsClasses();

}  // namespace kr
