// The browser's own pages: the start page with its link tiles ("start:") and the access roles of
// the metadata with the dialog that creates a role ("omaccess:"). The data page of one object
// comes with the data sources (datasources/browser/).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/browser/browser.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/trees/tree.h"

namespace kr {

// A link tile of the start page: a click opens its link here, a plain right click shows the
// provider's link menu for it.
class TBrowserTile : public TKRButton {
 public:
  TBrowserTile(TBrowserCustom* provider, const std::string& link, plat::TComponent* owner);
  const std::string& Link() const { return FLink; }
  void DoClick(const TKRClickRec& click) override;

 private:
  TBrowserCustom* FProvider;
  std::string FLink;
};

class TBrowserStartPage : public TBrowserCustom {
 public:
  KR_CLASS(TBrowserStartPage, TBrowserCustom)
  using TBrowserCustom::TBrowserCustom;
  static std::string Scheme() { return "start"; }
  std::string GetScheme() const override { return Scheme(); }
  TKRCustomPanel* CreateView(const std::string& rest, TKRCustomPanel* host) override;
  std::string GetCaption() override { return "Стартовая страница"; }
  std::unique_ptr<TKRImage> GetImage() override;

  // The tiles of the last view made, in order.
  const std::vector<TBrowserTile*>& Tiles() const { return FTiles; }

 private:
  std::vector<TBrowserTile*> FTiles;
};

// The dialog that creates an access role: one text field, the role's name.
class TOMRolePropPanel : public TKRPropDialog {
 public:
  explicit TOMRolePropPanel(plat::TComponent* owner = nullptr);
  TKREdit* NameEdit() const { return FName; }
  std::uint32_t Handle() const { return FHandle.Value(); }
  // Creates the role in one metadata update; an error cancels the update and passes on.
  void ApplyValues() override;

 private:
  plat::TObjectHandle<TOMRolePropPanel> FHandle{this};
  TKREdit* FName = nullptr;
};

// The roles page's view: a tool row with "Добавить роль" over the tree of roles.
class TBrowserRolesView : public TBrowserPage {
 public:
  explicit TBrowserRolesView(plat::TComponent* owner = nullptr);
  TKRTree* Tree() const { return FTree; }
  TKRAction* AddRoleAction() const { return FAddRole; }
  // Brings the items in line with the roles of the running declaration that are not deleted:
  // items of remaining roles are kept, new roles appended, vanished ones freed.
  void UpdateRoles();
  // The dialog opened last by "Добавить роль" (nil when it was closed).
  TOMRolePropPanel* Dialog() const;

 private:
  void AddRole();

  TKRTree* FTree = nullptr;
  TKRAction* FAddRole = nullptr;
  std::uint32_t FDialog = 0;  // the dialog's handle: it lives on its own
};

class TBrowserOMRoles : public TBrowserCustom {
 public:
  KR_CLASS(TBrowserOMRoles, TBrowserCustom)
  using TBrowserCustom::TBrowserCustom;
  static std::string Scheme() { return "omaccess"; }
  std::string GetScheme() const override { return Scheme(); }
  // "Неверный URL" for a rest that is not empty.
  TKRCustomPanel* CreateView(const std::string& rest, TKRCustomPanel* host) override;
  std::string GetCaption() override { return "Права доступа"; }
  std::unique_ptr<TKRImage> GetImage() override;
};

}  // namespace kr
