// The program's own window list and window switching: forms are panels inside the main window,
// so Ctrl+Alt+0 pops up a menu of the open forms (most recently active first, the first ten
// numbered) and Ctrl+Tab shows a small list that stays up while Ctrl is held; each further
// Ctrl+Tab moves the selection on, and releasing Ctrl activates the selected form.
#pragma once

#include <cstdint>

#include "platform/gui/timers.h"
#include "runtime/session/client_plugins.h"
#include "ui/controls/form.h"

namespace kr {

class TKRAction;
class TKRPopupMenu;
class TKRTree;

inline constexpr std::int32_t kSwitchPollMs = 50;
// The window-list action's caption.
inline constexpr const char* kWindowListCaption = "Список окон";

// The switching list: a flat list of the forms that may take the focus. A listed form that is
// freed leaves the list at once.
class TSwitchWindowDialog : public TKRSimpleForm {
 public:
  explicit TSwitchWindowDialog(plat::TComponent* owner = nullptr);
  ~TSwitchWindowDialog() override;

  TKRTree* List() const { return FList; }
  // The open forms that are not blocked and have a caption, most recently active first; the
  // first selected when none is; sized to fit.
  void Fill();
  // The selection one item on, from the last to the first; the first when none is selected.
  void SelectNext();
  // The form of the selected item; nil when none.
  TKRCustomForm* SelectedForm() const;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TKRTree* FList = nullptr;
};

class TWindowListPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TWindowListPlugin, TCoreClientPlugin)
  explicit TWindowListPlugin(plat::TComponent* owner = nullptr);
  ~TWindowListPlugin() override;

  // Both actions on the main working panel (client applications only).
  void AfterConstruction() override;
  // The window-list action on the session's main tool bar.
  void SessionOpened() override;

  TKRAction* ListAction() const { return FListAction; }
  TKRAction* SwitchAction() const { return FSwitchAction; }
  TKRPopupMenu* Menu() const { return FMenu; }
  TSwitchWindowDialog* SwitchDialog() const { return FSwitch; }

  // The menu of the open forms, rebuilt: "N. caption" for the first ten that are not blocked,
  // a blocked form disabled and unnumbered; a form without caption left out.
  void BuildMenu();
  // The 50 ms check: with Ctrl released, the list closes and its selected form gets the focus.
  void CheckSwitchKeys();

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void ShowList();
  void Switch();
  void EndSwitch();

  TKRAction* FListAction = nullptr;    // owned by the plug-in as components
  TKRAction* FSwitchAction = nullptr;
  TKRPopupMenu* FMenu = nullptr;
  TSwitchWindowDialog* FSwitch = nullptr;
  plat::TTimer* FTimer = nullptr;
};

void RegisterWindowListClasses();

}  // namespace kr
