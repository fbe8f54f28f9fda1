// The options page on which a designer arranges the design popup menus: one menu editor per
// design-menu kind the editor offers, on the tabs of a tab control, all working on a copy of the
// session's design menu configuration. Nothing reaches the session until the page is applied;
// then the session takes over a fresh copy and rebuilds its menus when they are next shown.
#pragma once

#include <cstdint>
#include <memory>

#include "designer/formdesign/design_menu_edit.h"
#include "designer/tools/app_options.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClientSession;
class TKRActionList;
class TKRTabControl;

class TDesignMenuEditPropPanel : public TAppOptPropPanelCustom {
 public:
  KR_CLASS(TDesignMenuEditPropPanel, TAppOptPropPanelCustom)
  explicit TDesignMenuEditPropPanel(plat::TComponent* owner = nullptr);
  ~TDesignMenuEditPropPanel() override;

  // Only in a designer session.
  static bool IsAvailable();

  TKRTabControl* Tabs() const { return FTabs; }
  // The editor of a kind the page offers; nil for any other kind.
  TDesignMenuEditPanel* KindPanel(std::uint8_t kind) const;
  // The working copy (owned; nil before the first load).
  TDesignMenuConfig* Config() const { return FConfig.get(); }
  // The session's action list the editors work against (not owned; nil without a session).
  TKRActionList* SessionActions() const;

  // A new copy of the session's configuration; each editor gets the action list and a copy of
  // its kind's menu, then loads.
  void LoadValues() override;
  // Each editor applies, its tree becomes its kind's menu of the copy, and a copy of the whole
  // configuration goes to the session.
  void ApplyValues() override;

 private:
  static TClientSession* Session();

  TKRTabControl* FTabs = nullptr;  // a control of the page
  TDesignMenuEditPanel* FPanels[kLastEditedMenuKind - kFirstEditedMenuKind + 1] = {};
  std::unique_ptr<TDesignMenuConfig> FConfig;
};

// Puts the page in the option-panel class list (once, however often it is called).
void RegisterDesignMenuPage();

}  // namespace kr
