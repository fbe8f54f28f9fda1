/*
 * Fills a tree with the client's main actions and lets the user run the selected one from the
 * menu, by double click or with Enter. LoadValues stores the address of each action in the Data of
 * its item, and ItemAction turns it back into a pointer for ExecuteSelected and UpdateActions.
 * Those pointers own nothing, so each listed action is also kept in FWatched with a free
 * notification, and Notification zeroes the Data of its items when the action is freed. Data and
 * FWatched must therefore change together.
 */
#include "designer/tools/action_list_page.h"

#include <algorithm>
#include <string>

#include "platform/gui/keys.h"
#include "runtime/client/client_application.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/tree_search.h"

namespace kr {

// --- TActionManPlugin ---

TActionManPlugin::TActionManPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Список системных событий";
  Description =
      "Показывает список системных плагинов и действий, предоставляемых ими, позволяет вызвать "
      "действие вручную";
  Category = "Системные";
  ImageName = "execution";
}

TActionManPlugin::~TActionManPlugin() = default;

// --- TActionListPropPanel ---

TActionListPropPanel::TActionListPropPanel(plat::TComponent* owner)
    : TAppOptPropPanelCustom(owner) {
  SetCaption("Список системных действий");
  SetImageAddr("special_field");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 0);
  FTree = LayoutAddTree(false, std::string(), ckLeft);
  FTree->SetHorzPolicy(spStretch);
  FTree->SetVertPolicy(spStretch);
  FTree->AddColumn("Наименование", std::string(), 200);
  FTree->AddColumn("Shortcut", "unit_corner", 100);
  FTree->AddColumn("Описание", "res>info", 600);
  FTree->SetSelectLine(true);
  FTree->SetShowGrayRows(true);
  StoredControls.push_back(FTree);

  FExecuteAction = TKRAction::Create(
      this, [this](TObject*) { ExecuteSelected(); }, "special_field", "Исполнить действие",
      "Исполнить", std::string());
  FMenu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(FMenu, FExecuteAction);
  FTree->SetPopupMenu(FMenu);
  FTree->DblClickAction = FExecuteAction;
  FTree->EnterAction = FExecuteAction;
  FTree->OnChange = [this](TObject*) { UpdateActions(); };
  // The tree has no items yet, so ItemAction gets no selection and the action starts out disabled.
  UpdateActions();
}

TActionListPropPanel::~TActionListPropPanel() {
  // The tree is a child of the panel and is still alive here; a selection change during the rest
  // of the teardown would otherwise call UpdateActions on a half-destroyed panel.
  if (FTree) FTree->OnChange = nullptr;
  for (plat::TComponent* action : FWatched) action->RemoveFreeNotification(this);
  FWatched.clear();
}

bool TActionListPropPanel::IsAvailable() { return IsDesignerSessionNow(); }

void TActionListPropPanel::LoadValues() {
  TAppOptPropPanelCustom::LoadValues();
  if (!FTree) return;
  // The page can be loaded again, so the former registrations are dropped before the list is
  // rebuilt; FWatched holds exactly the components registered with this panel.
  for (plat::TComponent* action : FWatched) action->RemoveFreeNotification(this);
  FWatched.clear();
  FTree->BeginUpdate();
  try {
    FTree->Items()->Clear();
    TClientApplication* client = ClientApplication();
    TKRActionList* actions = client ? client->GetMainActions() : nullptr;
    // Without a client or its action list the loop does not run and the tree stays empty.
    for (int i = 0; actions && i < actions->Count(); ++i) {
      TKRCustomAction* action = actions->GetAction(i);
      // Categories compare exactly; an empty category gets an item with empty text.
      TKRTreeItem* category = nullptr;
      TKRTreeItemList* roots = FTree->Items();
      for (int j = 0; j < roots->Count() && !category; ++j) {
        auto* root = static_cast<TKRTreeItem*>(roots->GetItem(j));
        // With categories A, B, A the first two actions create a root each and the third finds
        // root A again: two roots, three action items.
        if (root->Text() == action->Category()) category = root;
      }
      if (!category) category = new TKRTreeItem(FTree, std::string(), action->Category());
      auto* item = new TKRTreeItem(category, action->ImageAddr(), action->Caption());
      item->GetValue(1)->GetTextContainer()->SetText(plat::ShortCutToText(action->ShortCut()));
      item->GetValue(2)->GetTextContainer()->SetText(action->Hint());
      // Data holds the address as a TComponent pointer, the same type Notification receives and
      // ItemAction casts from. Storing the address as another base could give a different number
      // and break both.
      auto* component = static_cast<plat::TComponent*>(action);
      item->Data = reinterpret_cast<std::intptr_t>(component);
      // An action listed twice gets two items but a single registration and a single FWatched
      // entry.
      if (std::find(FWatched.begin(), FWatched.end(), component) == FWatched.end()) {
        component->FreeNotification(this);
        FWatched.push_back(component);
      }
    }
  } catch (...) {
    FTree->EndUpdate();
    throw;
  }
  FTree->EndUpdate();
  FTree->UpdateView();
  UpdateActions();
}

TKRCustomAction* TActionListPropPanel::ItemAction(TKRCustomTreeItem* item) const {
  // Category items are created without setting Data, so zero marks an item that has no action to
  // run.
  if (!item || item->Data == 0) return nullptr;
  auto* component = reinterpret_cast<plat::TComponent*>(item->Data);
  return static_cast<TKRCustomAction*>(component);
}

void TActionListPropPanel::ExecuteSelected() {
  if (!FTree) return;
  TKRCustomTreeItem* item = FTree->FirstSelected();
  TKRCustomAction* action = ItemAction(item);
  if (!action) return;
  action->ExecuteWith(item);
}

void TActionListPropPanel::UpdateActions() {
  if (!FExecuteAction) return;
  FExecuteAction->SetEnabled(FTree && ItemAction(FTree->FirstSelected()) != nullptr);
}

void TActionListPropPanel::Notification(plat::TComponent* component, plat::TOperation operation) {
  TAppOptPropPanelCustom::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // The items go with the tree, so there is no Data left to clear.
  if (component == FTree) {
    FTree = nullptr;
    return;
  }
  if (component == FExecuteAction) FExecuteAction = nullptr;
  // Only the address is compared; the component is already being destroyed and must not be used as
  // an action here.
  const auto watched = std::find(FWatched.begin(), FWatched.end(), component);
  if (watched == FWatched.end()) return;
  FWatched.erase(watched);
  if (!FTree || IsDestroying()) return;
  // The item stays; it no longer holds an action.
  const auto data = reinterpret_cast<std::intptr_t>(component);
  TKRTreeItemList* roots = FTree->Items();
  TKRCustomTreeItem* item = roots->Count() > 0 ? roots->GetItem(0) : nullptr;
  // The walk does not stop at the first match, because the same action can stand under several
  // items.
  for (; item; item = item->NextItem()) {
    if (item->Data == data) item->Data = 0;
  }
  // The selected item may be the one that has just lost its action.
  UpdateActions();
}

}  // namespace kr
