/*
 * Edits a design menu as a tree of items with a caption and an icon each. LoadValues fills the
 * tree from FItems and the session's actions, the commands and editors change only the tree, and
 * ApplyValues writes it back into a new FItems. An item's Data holds the address of its action, or
 * zero for submenus and lines, and ItemAction checks that address against the session's list
 * before anyone uses it. SelectionChanged copies the selected item into the editors, with FShowing
 * set so that this does not count as an edit. The session's action list is not owned, so the panel
 * asks to be notified when it goes.
 */
#include "designer/formdesign/design_menu_edit.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/gui/keys.h"
#include "runtime/base/common_types.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/edit.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/image_selector.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

namespace kr {

namespace {

// The image store that menu icons come from (the default of addresses without a prefix).
constexpr std::int32_t kMenuIconStore = 2;

// One command's texts; an empty ShortCut leaves the action without a shortcut.
struct TCommandInfo {
  const char* Caption;
  const char* Hint;
  const char* ImageAddr;
  const char* ShortCut;
  const char* Category;
};

// In the order of TDesignMenuEditPanel::TCommand.
constexpr TCommandInfo kCommandInfos[TDesignMenuEditPanel::kCommandCount] = {
    {"Вверх", "Переместить вверх", "up", "Ctrl+Up", "1"},
    {"Вниз", "Переместить вниз", "down", "Ctrl+Down", "1"},
    {"Вложить", "Переместить в подменю", "move_right", "Ctrl+Right", "1"},
    {"Удалить", "Удалить текущий элемент", "cancel", "Del", "1"},
    {"По умолчанию", "Восстановить умолчательную подпись", "arrows\\reference", "", "3"},
    {"Линия", "Вставить линию разрыва", "line_styles::::new#5", "", "2"},
};

// Gives null for a null item or one of another class, so callers test the result.
TKRTreeItem* AsTreeItem(TKRCustomTreeItem* item) { return dynamic_cast<TKRTreeItem*>(item); }

}  // namespace

std::string DesignMenuKindCaption(std::uint8_t kind) {
  switch (kind) {
    case 1: return "Конструктор";
    case 2: return "Исполнение";
    case 3: return "Отчёт";
    case 4: return "Текстовый отчёт";
    // Also serves kind 0, which the constructor passes before a real kind is set.
    default: return "Редакция дизайнерского меню";
  }
}

// Makes the command actions first, because the tool bar, the tree's popup menu and the tree all
// share them. Each command is thus enabled or disabled in one place, UpdateCommands.
TDesignMenuEditPanel::TDesignMenuEditPanel(plat::TComponent* owner)
    : TKRPropPanelCustom(owner), FItems(std::make_unique<TDesignMenuItem>()) {
  SetCaption(DesignMenuKindCaption(0));
  SetHeight(400);
  FPanelActions = GetActionList();
  // The order must match TCommand and kCommandInfos: one index picks the handler, the texts and
  // the slot in FCommands.
  const plat::TNotifyEvent handlers[kCommandCount] = {
      [this](TObject*) { MoveUp(); },
      [this](TObject*) { MoveDown(); },
      [this](TObject*) { Nest(); },
      [this](TObject*) { DeleteItem(); },
      [this](TObject*) { RestoreDefault(); },
      [this](TObject*) { InsertLine(); },
  };
  for (int i = 0; i < kCommandCount; ++i) {
    const TCommandInfo& info = kCommandInfos[i];
    TKRAction* action = TKRAction::Create(this, handlers[i], info.ImageAddr, info.Hint,
                                          info.Caption, info.Category);
    if (*info.ShortCut) action->SetShortCut(plat::TextToShortCut(info.ShortCut));
    FPanelActions->AddAction(action);
    FCommands[i] = action;
  }

  {
    TLayoutSaver saver;
    LayoutBegin(this, loVertical, 4, 4);
    FToolBar = LayoutAddToolBar(false, bskSmallFlat, 0);
    LayoutBeginNested(loHorizontal, 0, 4);
    FTree = LayoutAddTree(false, std::string(), ckLeft);
    LayoutBeginNested(loVertical, 0, 4);
    FIconPicker = LayoutAddCaptioned<TKRImageSelector>("Икона", ckGroupBox);
    FTextEdit = LayoutAddEdit("Текст", ckGroupBox);
    LayoutNewSubLayout();
  }
  plat::TSizeConstraints limits = FIconPicker->Constraints();
  // Only raises the minimum: 32 becomes 64, while 80 stays 80.
  limits.MinWidth = std::max<std::int32_t>(limits.MinWidth, 64);
  limits.MinHeight = std::max<std::int32_t>(limits.MinHeight, 64);
  FIconPicker->SetConstraints(limits);

  for (TCommand command : {dmUp, dmDown, dmNest, dmDelete, dmDefault, dmLine}) {
    FToolBar->AddActionButton(FCommands[command]);
  }
  FTreeMenu = new TKRPopupMenu(this);
  for (TCommand command : {dmUp, dmDown, dmNest, dmDelete, dmDefault}) {
    TKRMenuItem::CreateForAction(FTreeMenu, FCommands[command]);
  }
  TKRMenuItem::CreateSeparator(FTreeMenu);
  TKRMenuItem::CreateForAction(FTreeMenu, FCommands[dmLine]);
  FTree->SetPopupMenu(FTreeMenu);
  // The shortcuts work while the tree has the focus (not in the text edit, whose Del is its own).
  FTree->AddActions(std::vector<TKRCustomAction*>(std::begin(FCommands), std::end(FCommands)));

  FTree->OnChange = [this](TObject*) { SelectionChanged(); };
  FTextEdit->OnChange = [this](TObject*) { TextChanged(); };
  FIconPicker->OnChange = [this](TObject*) { IconChanged(); };
  // Nothing is selected yet, so this starts with empty, disabled editors and leaves only the line
  // command enabled.
  SelectionChanged();
}

TDesignMenuEditPanel::~TDesignMenuEditPanel() {
  // The controls go after this body; none may call back into a half-destroyed panel.
  FTree->OnChange = nullptr;
  FTextEdit->OnChange = nullptr;
  FIconPicker->OnChange = nullptr;
  // The action list can outlive the panel and must not go on to notify a destroyed one.
  if (FSessionActions) FSessionActions->RemoveFreeNotification(this);
}

void TDesignMenuEditPanel::SetMenuKind(std::uint8_t kind) {
  FMenuKind = kind;
  SetCaption(DesignMenuKindCaption(kind));
}

void TDesignMenuEditPanel::SetSessionActions(TKRActionList* actions) {
  if (actions == FSessionActions) return;
  // The old list is released before the pointer changes, so the panel is registered with one list
  // at a time.
  if (FSessionActions) FSessionActions->RemoveFreeNotification(this);
  FSessionActions = actions;
  if (FSessionActions) FSessionActions->FreeNotification(this);
}

void TDesignMenuEditPanel::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRPropPanelCustom::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FSessionActions) {
    FSessionActions = nullptr;
  }
}

void TDesignMenuEditPanel::SetItems(std::unique_ptr<TDesignMenuItem> items) {
  // FItems is never null afterwards, and LoadValues dereferences it unchecked. The tree keeps
  // showing the old items until LoadValues runs.
  FItems = items ? std::move(items) : std::make_unique<TDesignMenuItem>();
}

bool TDesignMenuEditPanel::OffersKind(TKRCustomAction* action) const {
  // Actions that are not design actions have no menu kind and are never offered.
  auto* design = dynamic_cast<TDesignAction*>(action);
  return design && design->OffersKind(FMenuKind);
}

std::vector<TKRCustomAction*> TDesignMenuEditPanel::KindActions() const {
  // Keeps the order of the session's list, which is also the order in which LoadValues appends the
  // actions the menu does not place.
  std::vector<TKRCustomAction*> actions;
  if (!FSessionActions) return actions;
  for (int i = 0; i < FSessionActions->Count(); ++i) {
    TKRCustomAction* action = FSessionActions->GetAction(i);
    if (OffersKind(action)) actions.push_back(action);
  }
  return actions;
}

TKRCustomAction* TDesignMenuEditPanel::ItemAction(TKRCustomTreeItem* item) const {
  // Zero data marks a submenu or a line, which has no action.
  if (!item || !item->Data || !FSessionActions) return nullptr;
  // The data is only trusted while the action is still listed: a freed one has left the list.
  for (int i = 0; i < FSessionActions->Count(); ++i) {
    TKRCustomAction* action = FSessionActions->GetAction(i);
    // Only addresses are compared; the stored value is never dereferenced, so a stale one does no
    // harm.
    if (reinterpret_cast<std::intptr_t>(action) == item->Data) return action;
  }
  return nullptr;
}

std::string TDesignMenuEditPanel::ItemText(TKRCustomTreeItem* item) {
  TKRTreeItem* treeItem = AsTreeItem(item);
  return treeItem ? treeItem->Text() : std::string();
}

std::string TDesignMenuEditPanel::ItemImageAddr(TKRCustomTreeItem* item) {
  TKRTreeItem* treeItem = AsTreeItem(item);
  if (!treeItem) return std::string();
  // The icon is kept in the item's first value; if any link of the chain is missing, the address
  // is empty.
  TKRItemValue* value = treeItem->ValueAt(0);
  TKRImageContainer* image = value ? value->ImageContainer(0) : nullptr;
  return image ? image->ImageAddr() : std::string();
}

// --- Loading and applying ----------------------------------------------------------------------

void TDesignMenuEditPanel::AddTreeItems(TObject* parent, const TDesignMenuItem& items,
                                        std::vector<TKRCustomAction*>& left) {
  // Adds the entries in order and recurses into their sub-items. Each action placed is struck off
  // the caller's list, so what remains there is what the stored menu lacks. An action stored twice
  // gets two items; the second removal simply finds nothing.
  for (int i = 0; i < items.Count(); ++i) {
    const TDesignMenuItem& entry = *items.Item(i);
    TKRTreeItem* item = nullptr;
    if (!entry.ActionName.empty()) {
      TKRCustomAction* action =
          FSessionActions ? FSessionActions->FindByName(entry.ActionName) : nullptr;
      // An action that is gone or no longer of this kind takes its item and sub-items along.
      if (!action || !OffersKind(action)) continue;
      left.erase(std::remove(left.begin(), left.end(), action), left.end());
      item = new TKRTreeItem(parent, action->ImageAddr(), action->Caption());
      item->Data = reinterpret_cast<std::intptr_t>(action);
      // An empty caption or icon means the action's own is used, the counterpart of what
      // StoreTreeItems leaves out.
      if (!entry.Caption.empty()) item->GetTextContainer()->SetText(entry.Caption);
      if (!entry.Icon.empty()) item->GetImageContainer()->SetImageAddr(entry.Icon);
    } else {
      item = new TKRTreeItem(parent, entry.Icon, entry.Caption);
    }
    AddTreeItems(item, entry, left);
  }
}

void TDesignMenuEditPanel::LoadValues() {
  {
    // The scope covers clearing and refilling and ends before SelectionChanged reads the finished
    // tree.
    TKRTreeUpdateScope update(FTree);
    FTree->Items()->Clear();
    std::vector<TKRCustomAction*> left = KindActions();
    AddTreeItems(FTree, *FItems, left);
    // Actions the stored menu does not mention go to the end of the top level, so one new to the
    // session shows up without any change to the stored menu.
    for (TKRCustomAction* action : left) {
      auto* item = new TKRTreeItem(FTree, action->ImageAddr(), action->Caption());
      item->Data = reinterpret_cast<std::intptr_t>(action);
    }
    if (!FTree->FirstSelected() && FTree->Items()->Count() > 0) {
      FTree->SelectItem(FTree->Items()->GetItem(0));
    }
  }
  SelectionChanged();
}

void TDesignMenuEditPanel::StoreTreeItems(TKRTreeItemList* list, TDesignMenuItem& into) const {
  // An item without sub-items may have no child list at all, which ends the recursion.
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    TKRCustomTreeItem* treeItem = list->GetItem(i);
    const std::string text = ItemText(treeItem);
    const std::string image = ItemImageAddr(treeItem);
    if (treeItem->Data) {
      TKRCustomAction* action = ItemAction(treeItem);
      // An action that left the session, or one without a name, cannot be found again when the
      // menu is built: its item is not stored, its sub-items stand in its place.
      if (!action || action->Name().empty()) {
        StoreTreeItems(treeItem->ChildList(), into);
        continue;
      }
      TDesignMenuItem* item = into.Add();
      item->ActionName = action->Name();
      // Only differences are stored. If the action is called "Open" and the item "Open file", the
      // caption is kept; if both read "Open", it stays empty, and a later change of the action's
      // caption shows through.
      if (text != action->Caption()) item->Caption = text;
      if (image != action->ImageAddr()) item->Icon = image;
      StoreTreeItems(treeItem->ChildList(), *item);
    } else {
      // An item without an action has no defaults to fall back on, so its caption and icon are
      // stored as they are.
      TDesignMenuItem* item = into.Add();
      item->Caption = text;
      item->Icon = image;
      StoreTreeItems(treeItem->ChildList(), *item);
    }
  }
}

void TDesignMenuEditPanel::ApplyValues() {
  // The new menu is built aside and replaces FItems only when complete, so an exception on the way
  // leaves the old one intact.
  auto items = std::make_unique<TDesignMenuItem>();
  StoreTreeItems(FTree->Items(), *items);
  FItems = std::move(items);
}

// --- Editing commands ----------------------------------------------------------------------------

void TDesignMenuEditPanel::Reselect(TKRCustomTreeItem* item) {
  // Used after each move to show the item in its new place. The selection is set only if it is not
  // already this single item; with null, only the editors and commands are updated.
  if (item) {
    item->ExpandParents();
    if (FTree->FirstSelected() != item || FTree->SelectedCount() != 1) FTree->SelectItem(item);
    FTree->MakeItemVisible(item);
  }
  SelectionChanged();
}

void TDesignMenuEditPanel::MoveUp() {
  TKRCustomTreeItem* item = FTree->FirstSelected();
  if (!item) return;
  TKRTreeItemList* list = item->SiblingList();
  const int index = item->GetIndex();
  // The item takes the place just above it as the tree reads. For A with sub-items a1 and a2
  // followed by B, moving B up puts it after a2 inside A; if A has no sub-items, B and A change
  // places.
  if (index > 0) {
    TKRCustomTreeItem* before = list->GetItem(index - 1);
    if (before->ChildCount() > 0) {
      item->MoveTo(before->ChildList(), before->ChildCount());
    } else {
      item->MoveTo(list, index - 1);
    }
  } else if (TKRCustomTreeItem* parent = item->GetParentItem()) {
    // The first item of a submenu moves out to the place of its parent, which slides down by one.
    // The first item of the top level stays where it is.
    item->MoveTo(parent->SiblingList(), parent->GetIndex());
  }
  Reselect(item);
}

void TDesignMenuEditPanel::MoveDown() {
  TKRCustomTreeItem* item = FTree->FirstSelected();
  if (!item) return;
  TKRTreeItemList* list = item->SiblingList();
  const int index = item->GetIndex();
  // The counterpart of MoveUp. For A followed by B with sub-item b1, moving A down makes it B's
  // first sub-item, before b1; if B has none, they change places.
  if (!item->IsLast()) {
    TKRCustomTreeItem* after = list->GetItem(index + 1);
    if (after->ChildCount() > 0) {
      item->MoveTo(after->ChildList(), 0);
    } else {
      item->MoveTo(list, index + 1);
    }
  } else {
    TKRCustomTreeItem* ancestor = item->GetParentItem();
    while (ancestor && ancestor->IsLast()) ancestor = ancestor->GetParentItem();
    // From the end of a submenu the item goes right behind the nearest ancestor that has a sibling
    // after it. If there is no such ancestor, it stays.
    if (ancestor) item->MoveTo(ancestor->SiblingList(), ancestor->GetIndex() + 1);
  }
  Reselect(item);
}

void TDesignMenuEditPanel::Nest() {
  TKRCustomTreeItem* item = FTree->FirstSelected();
  if (!item) return;
  TKRTreeItemList* list = item->SiblingList();
  const int index = item->GetIndex();
  // The group is made without a parent and then put at the item's index, which pushes the item one
  // place down. Moving the item inside closes the gap: A, B, C with B nested becomes A, group, C
  // with B in the group.
  auto* group = new TKRTreeItem(nullptr, kNestedMenuImage, kNestedMenuCaption);
  group->MoveTo(list, index);
  // The new group has no child list yet, so one is made on demand.
  item->MoveTo(group->EnsureChildList(), 0);
  Reselect(item);
}

void TDesignMenuEditPanel::InsertLine() {
  TKRCustomTreeItem* selected = FTree->FirstSelected();
  auto* line = new TKRTreeItem(nullptr, std::string(), kMenuLineCaption);
  if (selected) {
    // The line goes before the selected item, or to the end of the top level if nothing is
    // selected.
    line->MoveTo(selected->SiblingList(), selected->GetIndex());
  } else {
    line->MoveTo(FTree->Items(), FTree->Items()->Count());
  }
  FTree->SelectItem(line);
  Reselect(line);
}

void TDesignMenuEditPanel::DeleteItem() {
  TKRCustomTreeItem* item = FTree->FirstSelected();
  // An item with a listed action cannot be deleted, the same rule UpdateCommands uses to disable
  // the command. One whose action has left the session can be.
  if (!item || ItemAction(item)) return;
  TKRTreeItemList* list = item->SiblingList();
  const int index = item->GetIndex();
  TKRCustomTreeItem* next = nullptr;
  {
    TKRTreeUpdateScope update(FTree);
    // The children go first, in their order, to the places just before the item.
    int at = index;
    // Each child moved out pushes the item one place down. For A, G, B with x and y inside G, x
    // goes to index 1 and y to 2, giving A, x, y, G, B, and the first child, x, becomes the next
    // selection.
    while (item->ChildCount() > 0) {
      TKRCustomTreeItem* child = item->Child(0);
      child->MoveTo(list, at++);
      if (!next) next = child;
    }
    // Cleared before the item is deleted, so the selection does not refer to a freed item.
    FTree->ClearSelection();
    // The index is looked up again because the children moved out have shifted the item from its
    // original place.
    list->Delete(list->IndexOf(item));
    // Without children the item that takes its place is selected, else the one before it,
    // else its parent.
    if (!next && list->Count() > 0) next = list->GetItem(std::min(index, list->Count() - 1));
    // An emptied submenu is owned by its parent item, which is selected instead. The top-level
    // list belongs to the tree itself; when that is empty nothing is selected, and Reselect blanks
    // the editors.
    if (!next && list->Owner() != FTree) next = dynamic_cast<TKRCustomTreeItem*>(list->Owner());
    if (next) FTree->SelectItem(next);
  }
  Reselect(next);
}

void TDesignMenuEditPanel::RestoreDefault() {
  TKRTreeItem* item = AsTreeItem(FTree->FirstSelected());
  TKRCustomAction* action = ItemAction(item);
  // ItemAction returns null for a null item too, so past this point both pointers are valid.
  if (!action) return;
  item->GetTextContainer()->SetText(action->Caption());
  item->GetImageContainer()->SetImageAddr(action->ImageAddr());
  // Brings the editors in line with the restored caption and icon.
  SelectionChanged();
}

void TDesignMenuEditPanel::TextChanged() {
  // The change comes from SelectionChanged filling the editors, not from the user.
  if (FShowing) return;
  TKRTreeItem* item = AsTreeItem(FTree->FirstSelected());
  if (!item) return;
  // The text goes straight into the tree item; FItems changes only in ApplyValues.
  item->GetTextContainer()->SetText(FTextEdit->Text().Text());
}

void TDesignMenuEditPanel::IconChanged() {
  if (FShowing) return;
  TKRTreeItem* item = AsTreeItem(FTree->FirstSelected());
  if (!item) return;
  // Stays empty when the picker holds no image, which clears the item's icon.
  std::string address;
  try {
    std::unique_ptr<TKRImage> image = FIconPicker->GetImage();
    if (image) address = TKRCustomImagePanel::ImageToAddr(*image);
  } catch (...) {
    // The item keeps its image, and the picker shows it again.
    SelectionChanged();
    throw;
  }
  item->GetImageContainer()->SetImageAddr(address);
}

// --- Editors and command states -----------------------------------------------------------------

void TDesignMenuEditPanel::SelectionChanged() {
  // Fills the editors from the selected item and then updates the commands. FShowing is raised for
  // the whole fill, so that a change event from an editor is not written back into the item.
  TKRCustomTreeItem* item = FTree->FirstSelected();
  FShowing = true;
  try {
    if (item) {
      std::unique_ptr<TKRImage> image;
      try {
        // Read inside its own try block, so that one bad address does not stop the caption from
        // being shown.
        image = TKRImage::CreateFromAddr(ItemImageAddr(item), kMenuIconStore);
      } catch (const std::exception&) {
        // A stored address the stores cannot read shows as no picture.
        image = std::make_unique<TKRImage>();
      }
      FIconPicker->SetImage(image.get());
      FTextEdit->SetTextSilently(ItemText(item));
    } else {
      const TKRImage empty;
      FIconPicker->SetImage(&empty);
      FTextEdit->SetTextSilently(std::string());
    }
  } catch (...) {
    // Left set, the flag would make TextChanged and IconChanged ignore every later edit until the
    // next successful fill.
    FShowing = false;
    throw;
  }
  FShowing = false;
  FIconPicker->SetEnabled(item != nullptr);
  FTextEdit->SetEnabled(item != nullptr);
  UpdateCommands();
}

void TDesignMenuEditPanel::UpdateCommands() {
  TKRCustomTreeItem* item = FTree->FirstSelected();
  // Gives false without a selection as well, so no separate test is needed for the default
  // command.
  const bool withAction = ItemAction(item) != nullptr;
  FCommands[dmUp]->SetEnabled(item != nullptr);
  FCommands[dmDown]->SetEnabled(item != nullptr);
  FCommands[dmNest]->SetEnabled(item != nullptr);
  // Deleting and restoring exclude each other: an item with a listed action can only be restored,
  // any other only deleted.
  FCommands[dmDelete]->SetEnabled(item && !withAction);
  FCommands[dmDefault]->SetEnabled(withAction);
  FCommands[dmLine]->SetEnabled(true);
}

}  // namespace kr
