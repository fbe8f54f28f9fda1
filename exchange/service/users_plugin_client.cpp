// The users plug-in's client side (users_plugin.h): the calls of the channel, the action of
// designer sessions and the user list dialog. The server program never installs it.
#include <memory>

#include "exchange/documents/blob_dialogs.h"
#include "exchange/documents/blob_store_plugin.h"
#include "exchange/service/users_plugin.h"
#include "foundation/base/errors.h"
#include "foundation/containers/obj_list.h"
#include "platform/gui/keys.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/session/client_session.h"
#include "runtime/transport/transport.h"
#include "ui/actions/kr_action.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

void TDPUsers::InstallClientSide() {
  // Static because FClientSide keeps only its address. It has to be installed before the plug-in
  // is constructed: a later call leaves FAction null, and ClientSessionOpened then returns at
  // once.
  static const TClientSide side{&TDPUsers::ClientAfterConstruction, &TDPUsers::ClientSessionOpened};
  FClientSide.store(&side);
}

void TDPUsers::ClientAfterConstruction() {
  TClientApplication* client = GetClientApplication();
  if (!client) return;
  FAction = TKRAction::CreateWithShortCut(
      this, [this](TObject*) { ShowCurrentUserBlobs(); },
      plat::scCtrl | plat::scAlt | static_cast<plat::TShortCut>('U'), ImageName, Caption);
  FAction->SetHint(Caption);
  FAction->SetCategory(Category);
  // Disabled until a session opens and ClientSessionOpened knows whether it is a designer's.
  FAction->SetEnabled(false);
  if (client->GetMainActions()) client->AddMainPanelActions({FAction});
}

void TDPUsers::ClientSessionOpened() {
  if (!FAction) return;
  TClientApplication* client = GetClientApplication();
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  const bool designer = session && session->IsDesignerSession();
  // Set both ways, so an ordinary session opened after a designer session turns the action off
  // again.
  FAction->SetEnabled(designer);
  if (designer && session->MainTBEmulator()) session->MainTBEmulator()->AddAction(FAction);
}

TDPUsers* FindUsersPlugin() {
  TClientApplication* client = ClientApplication();
  return client ? dynamic_cast<TDPUsers*>(client->FindPluginByClass(&TDPUsers::ClassInfo()))
                : nullptr;
}

std::vector<std::int32_t> TDPUsers::GetUserIDs() {
  if (!FChannel || !FChannel->Transport()) RaiseError("Транспорт закрыт");
  TObjMaker& answer = FChannel->Call(kUsersCmdList, {});
  std::vector<std::int32_t> users;
  // An answer without field 1 means no users, not an error.
  if (!answer.IsNode(1)) return users;
  const std::unique_ptr<TIndexList> list = answer.ReadIntegerList(1);
  // GetCount is itself the last index, hence the inclusive bound.
  for (int i = TIndexList::LowIndex(); i <= list->GetCount(); ++i) {
    users.push_back(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(list->GetItem(i))));
  }
  return users;
}

std::string TDPUsers::GetUserLogin(std::int32_t user) {
  // Refused here without a call to the server, where ServeLogin would reject 0 as well.
  if (user == 0) RaiseError("AIDO = ni");
  if (!FChannel || !FChannel->Transport()) RaiseError("Транспорт закрыт");
  return FChannel->Call(kUsersCmdLogin, {user}).ReadString(1);
}

void TDPUsers::ShowCurrentUserBlobs() {
  TBlobStorePlugin* store = FindBlobStorePlugin();
  if (!store) return;
  ShowUserBlobs(store, store->Blob_CurrentUser());
}

// --- TUserList ------------------------------------------------------------------------------------

TUserList::TUserList(TDPUsers* plugin, bool choose, plat::TComponent* owner)
    : TKRCustomListDialog(owner), FPlugin(plugin), FChoose(choose) {
  if (TKRTextContainer* caption = GetCaption())
    caption->SetText(choose ? "Выбор пользователя" : "Список пользователей");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  ToolBar()->SetVisible(false);
  Tree()->SetListStyle();
  Tree()->AddColumn("№", "", 30);
  Tree()->AddColumn("Пользователь", "", 200);
  Tree()->SetColumnsVisible(true);
  if (choose) {
    // Double click and Enter on a row do the same as the OK button, so a choice needs no further
    // click.
    Tree()->DblClickAction = ActionOk;
    Tree()->EnterAction = ActionOk;
    SetFirstFocused(Tree());
  } else {
    // Only the OK button is left, renamed. ShowUserList does not look at the mode when it returns,
    // so closing the plain list this way also gives the selected row's id.
    SetButtons(dbOk);
    ActionOk->SetCaption("Закрыть");
  }
}

// Called while the object is still a TUserList; from the base destructor virtual calls would no
// longer reach this class.
TUserList::~TUserList() { BeforeDestruction(); }

void TUserList::LoadValues() {
  TKRCustomListDialog::LoadValues();
  // Without a plug-in, as when FindUsersPlugin finds none, the dialog opens with an empty list.
  if (FRead || !FPlugin) return;
  // Set before the calls, so a read that raises is not repeated at the next show.
  FRead = true;
  const std::vector<std::int32_t> users = FPlugin->GetUserIDs();
  TKRTreeUpdateScope update(Tree());
  for (std::size_t i = 0; i < users.size(); ++i) {
    auto* item = new TKRTreeItem(Tree(), "", std::to_string(i + 1));
    // Value 1 is the second column; the row number passed to the constructor fills the first. Each
    // login is a call of its own, so 50 users cost 51 calls with the one for the list.
    item->GetValue(1)->GetTextContainer()->SetText(FPlugin->GetUserLogin(users[i]));
    item->Data = users[i];
  }
}

std::int32_t TUserList::SelectedUser() const {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  // 0 can stand for no selection because the server never accepts it as a user id.
  return item ? static_cast<std::int32_t>(item->Data) : 0;
}

std::int32_t ShowUserList(bool choose, TObject* target) {
  TClientApplication* client = ClientApplication();
  auto dialog = std::make_unique<TUserList>(FindUsersPlugin(), choose);
  if (client && client->GetMainPanel()) dialog->SetParent(client->GetMainPanel());
  if (target) dialog->SetTarget(target);
  // Any result but 1, the OK result, gives 0 even when a row is selected.
  if (dialog->ShowModal() != 1) return 0;
  return dialog->SelectedUser();
}

}  // namespace kr
