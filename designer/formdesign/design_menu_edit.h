// The designer menu editor: a panel that arranges the design popup menu of one design-menu kind
// (order, submenus, separator lines, the designer's own captions and icons for actions).
//
// The panel edits a copy of the kind's item tree (TDesignMenuItem, runtime/session/
// client_plugins.h) against the session's action list. Loading shows the stored arrangement with
// every design action of the kind: items naming an action that is gone or no longer of the kind
// are dropped, and actions the arrangement does not mention are appended at the top level.
// Applying writes the tree back, keeping a caption or an icon of an action item only where it
// differs from the action's own, so that a later change of the action still shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/session/client_plugins.h"
#include "ui/actions/kr_action.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRCustomTreeItem;
class TKREdit;
class TKRImageSelector;
class TKRPopupMenu;
class TKRToolBar;
class TKRTree;

// Design-menu kinds the editor offers, and the caption of each kind's page.
constexpr std::uint8_t kFirstEditedMenuKind = 1;
constexpr std::uint8_t kLastEditedMenuKind = 4;
// "Редакция дизайнерского меню" for a kind without a page of its own.
std::string DesignMenuKindCaption(std::uint8_t kind);

// The caption and image of the submenu that Nest makes, and the caption of a line.
constexpr const char* kNestedMenuCaption = "Подменю";
constexpr const char* kNestedMenuImage = "list2";
constexpr const char* kMenuLineCaption = "-";

class TDesignMenuEditPanel : public TKRPropPanelCustom {
 public:
  // The panel's six commands, in the order of the tool bar.
  enum TCommand : int { dmUp = 0, dmDown, dmNest, dmDelete, dmDefault, dmLine, kCommandCount };

  explicit TDesignMenuEditPanel(plat::TComponent* owner = nullptr);
  ~TDesignMenuEditPanel() override;

  std::uint8_t MenuKind() const { return FMenuKind; }
  // Sets the kind and the page caption.
  void SetMenuKind(std::uint8_t kind);

  // The session's action list (not owned); the panel forgets it when the list is freed.
  TKRActionList* SessionActions() const { return FSessionActions; }
  void SetSessionActions(TKRActionList* actions);

  // The edited item tree (owned; never nil).
  TDesignMenuItem* Items() const { return FItems.get(); }
  // Replaces the edited tree; nil makes it empty.
  void SetItems(std::unique_ptr<TDesignMenuItem> items);

  // Tree from items.
  void LoadValues() override;
  // Items from tree; on an error the edited tree stays as it was and the error passes on.
  void ApplyValues() override;

  // --- Editing commands on the selected item ---
  void MoveUp();
  void MoveDown();
  void Nest();
  void InsertLine();
  // Only for an item without an action (a group, a line, or the row of an action that has left
  // the session): its children take its place.
  void DeleteItem();
  // Only for an action item: the action's own caption and image come back.
  void RestoreDefault();
  // The text edit told of a changed text: the selected item takes it.
  void TextChanged();
  // The icon picker changed: the selected item takes its image as an address. An image with a
  // part from another store is refused ("Все части изображения должны быть из системного
  // хранилища") and the item keeps its image; the picker shows it again.
  void IconChanged();

  // --- Parts ---
  TKRTree* Tree() const { return FTree; }
  TKRImageSelector* IconPicker() const { return FIconPicker; }
  TKREdit* TextEdit() const { return FTextEdit; }
  TKRToolBar* ToolBar() const { return FToolBar; }
  TKRPopupMenu* TreeMenu() const { return FTreeMenu; }
  // The panel's own action list, holding the six commands (the panel's components); the tree
  // lists them too, so that their shortcuts run while it has the focus.
  TKRActionList* PanelActions() const { return FPanelActions; }
  TKRAction* Command(TCommand command) const { return FCommands[command]; }

  // The action a tree item stands for; nil for a group, a line, nil, or an action that has left
  // the session's list.
  TKRCustomAction* ItemAction(TKRCustomTreeItem* item) const;
  // A tree item's text and image address.
  static std::string ItemText(TKRCustomTreeItem* item);
  static std::string ItemImageAddr(TKRCustomTreeItem* item);

  // The editors and the commands' states follow the selection.
  void SelectionChanged();

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // The design actions of the session's list that the panel's kind offers, in list order.
  std::vector<TKRCustomAction*> KindActions() const;
  bool OffersKind(TKRCustomAction* action) const;
  // Adds the tree items of the item's sub-items under the parent (tree or tree item).
  void AddTreeItems(TObject* parent, const TDesignMenuItem& items,
                    std::vector<TKRCustomAction*>& left);
  // Appends the item tree of the tree items of the list to the item.
  void StoreTreeItems(TKRTreeItemList* list, TDesignMenuItem& into) const;
  void UpdateCommands();
  // The selected item after a move: selected again, made visible and the commands updated.
  void Reselect(TKRCustomTreeItem* item);

  std::uint8_t FMenuKind = 0;
  TKRActionList* FSessionActions = nullptr;
  std::unique_ptr<TDesignMenuItem> FItems;
  TKRTree* FTree = nullptr;  // controls of the panel
  TKRImageSelector* FIconPicker = nullptr;
  TKREdit* FTextEdit = nullptr;
  TKRToolBar* FToolBar = nullptr;
  TKRPopupMenu* FTreeMenu = nullptr;  // owned as a component of the panel
  TKRActionList* FPanelActions = nullptr;  // the panel's own list
  TKRAction* FCommands[kCommandCount] = {};
  bool FShowing = false;  // the editors are being filled from the selection
};

}  // namespace kr
