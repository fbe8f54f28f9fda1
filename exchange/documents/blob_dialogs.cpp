// The document store's dialogs (blob_dialogs.h).
#include "exchange/documents/blob_dialogs.h"

#include <memory>
#include <string>
#include <vector>

#include "exchange/documents/blob_store_plugin.h"
#include "exchange/service/users_plugin.h"
#include "platform/datetime.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Builds three modal dialogs over the document store and fills their trees from a
// TBlobStorePlugin. The constructors lay out controls and wire actions without asking the store
// for documents; the first LoadValues sets FRead and runs Refresh, and later calls skip that read.
// An action calls the plug-in or opens another dialog, and where this can change what is listed
// Refresh rebuilds the rows. The free functions at the end return quietly on a null plug-in,
// otherwise they create a dialog, place it, run it and free it when their unique_ptr goes out of
// scope.
constexpr plat::TColor kStateColor = 0x008000;  // green

// Both the caption and the icon container may be absent; each is tested by itself, so a form with
// only one of them still gets that one.
void SetTitle(TKRCustomForm* form, const std::string& caption, const std::string& imageAddr) {
  if (TKRTextContainer* text = form->GetCaption()) text->SetText(caption);
  if (TKRImageContainer* icon = form->GetIcon()) icon->SetImageAddr(imageAddr);
}

// The step is moved into the closure because the action outlives this call. The sender is dropped,
// so a step finds its data through what it captured, here the dialog's this pointer; the action is
// made with the dialog as owner.
TKRAction* MakeAction(plat::TComponent* owner, const char* caption, const char* image,
                      std::function<void()> step) {
  return TKRAction::Create(owner, [step = std::move(step)](TObject*) { step(); }, image, caption,
                           caption, "");
}

// The popup menu of the tree: one item per action.
void SetTreeMenu(plat::TComponent* owner, TKRTree* tree, const std::vector<TKRAction*>& actions) {
  auto* menu = new TKRPopupMenu(owner);
  for (TKRAction* action : actions) TKRMenuItem::CreateForAction(menu, action);
  tree->SetPopupMenu(menu);
}

// A row that is not a TKRTreeItem is left as it is, without an error. The column counts from 0,
// and column 0 holds the row number given when the row is made.
void SetCell(TKRCustomTreeItem* item, int column, const std::string& text) {
  if (auto* row = dynamic_cast<TKRTreeItem*>(item))
    row->GetValue(column)->GetTextContainer()->SetText(text);
}

// A login and a date joined by one blank.
std::string LoginAndDate(const std::string& login, plat::TDateTime time) {
  return login + " " + plat::FormatDateTime(plat::ShortDateFormat, time);
}

// The selected row's index, for putting the selection back after a refill.
int SelectedIndex(TKRTree* tree) {
  // -1 stands for no selection; SelectIndex ignores it, so the two can be paired around a refill
  // without a test in between.
  TKRCustomTreeItem* item = tree->FirstSelected();
  return item ? item->GetIndex() : -1;
}

// Restores a position, not a document, and does nothing when the refilled tree is too short. With
// index 4 and only 4 rows left, 4 < 4 fails and no row is selected.
void SelectIndex(TKRTree* tree, int index) {
  if (index >= 0 && index < tree->Items()->Count()) tree->SelectItem(tree->Items()->GetItem(index));
}

// Makes the dialog's parent the main form's working panel and its target the given one.
void PlaceDialog(TKRCustomForm& dialog, TObject* target) {
  // Without a client application or a main panel the parent stays as the dialog's constructor left
  // it, and a null target likewise changes nothing.
  TClientApplication* client = ClientApplication();
  if (client && client->GetMainPanel()) dialog.SetParent(client->GetMainPanel());
  if (target) dialog.SetTarget(target);
}

}  // namespace

std::string BlobUserLogin(std::int32_t user) {
  // 0 means nobody and is answered before the users plug-in is looked up. A client without that
  // plug-in also gets an empty login, so callers show a blank name and do not fail.
  if (user == 0) return {};
  TDPUsers* users = FindUsersPlugin();
  return users ? users->GetUserLogin(user) : std::string();
}

// --- TBlobInfoDialog ----------------------------------------------------------------------------

TBlobInfoDialog::TBlobInfoDialog(TBlobStorePlugin* plugin, std::int32_t id,
                                 plat::TComponent* owner)
    : TKRCustomDialog(owner), FPlugin(plugin), FId(id) {
  KeepState = true;
  SetTitle(this, "Информация о документе", "res>info");
  SetPositionMode(pmParentCenter);
  SetBounds(Left(), Top(), 450, 500);
  SetButtons(dbOk);
  ActionOk->SetCaption("Закрыть");

  // The actions come first because the tool bars and the history menu below take pointers to them.
  // Mode 0 reads and version 0 is the last one.
  ViewAction = MakeAction(this, "Просмотр", "view", [this] { FPlugin->Blob_Open(FId, 0, 0); });
  // Opening for writing can check the document out to this user, so the state text and the enabled
  // actions are read again afterwards. If the call raises, Refresh is not reached.
  ModifyAction = MakeAction(this, "Модифицировать", "edit", [this] {
    FPlugin->Blob_Open(FId, kBlobOpenWrite, 0);
    Refresh();
  });
  ApplyAction = MakeAction(this, "Применить", "res>ok", [this] {
    FPlugin->Blob_CheckIn(FId);
    Refresh();
  });
  CancelAction = MakeAction(this, "Отменить", "res>cancel", [this] {
    FPlugin->Blob_CancelCheckOut(FId);
    Refresh();
  });
  TakeOverAction = MakeAction(this, "Забрать", "res>error", [this] { TakeOver(); });
  TakeOverAction->SetHint("Забрать документ у пользователя, который его редактирует.");
  VersionViewAction = MakeAction(this, "Просмотр", "view", [this] {
    // The test for 0 matters: Blob_Open takes version 0 as the last version, so without it a call
    // with no row selected would open the newest content.
    if (const std::int32_t version = SelectedVersion()) FPlugin->Blob_Open(FId, 0, version);
  });
  RollbackAction = MakeAction(this, "Откат", "arrows\\reference", [this] { Rollback(); });

  FNameField = LayoutAddDataField("res>apply", "Имя файла", ckTop, [this](TObject*) { Rename(); });
  FNameField->SetHint("Применить новое имя документа.");
  FNameField->SetShowHint(true);
  FState = LayoutAddLabel("", "", 0);
  FState->Text().UseTextColor = true;
  FState->Text().TextColor = kStateColor;
  FState->SetLayoutWidth(250);
  TKRToolBar* buttons = LayoutAddToolBar(false, 0, -1);
  for (TKRAction* action : {ViewAction, ModifyAction, ApplyAction, CancelAction, TakeOverAction})
    buttons->AddActionButton(action);
  TKRGroupBox* group = LayoutAddGroupBox("История документа", gbVertical | gbPushFirst);
  group->SetVertPolicy(spStretch);
  TKRToolBar* historyBar = LayoutAddToolBar(false, 0, -1);
  historyBar->AddActionButton(VersionViewAction);
  historyBar->AddActionButton(RollbackAction);
  FHistory = LayoutAddTree(true, "", ckLeft);
  LayoutPop();
  FHistory->AddColumn("№", "", 30);
  FHistory->AddColumn("Пользователь", "", 150);
  FHistory->AddColumn("Время", "", 140);
  FHistory->SetColumnsVisible(true);
  // Set once FHistory exists, since the handler reads its selection. The handler only switches the
  // two version actions and makes no call to the store.
  FHistory->OnChange = [this](TObject*) { UpdateVersionActions(); };
  SetTreeMenu(this, FHistory, {VersionViewAction, RollbackAction});
  // The history is still empty here, so both version actions start disabled until a row is
  // selected.
  UpdateVersionActions();
}

TBlobInfoDialog::~TBlobInfoDialog() { BeforeDestruction(); }

// FRead is set before Refresh, so a first read that raises is not repeated by a later LoadValues;
// calling Refresh directly still works.
void TBlobInfoDialog::LoadValues() {
  TKRCustomDialog::LoadValues();
  if (FRead) return;
  FRead = true;
  Refresh();
}

// Reads the document first, then empties the history, sets the state and lists the versions. The
// actions follow the check-out user. If that is 7 and the current user is 7, all four main actions
// are enabled; if the current user is 9, only viewing stays enabled and taking over appears; if it
// is 0, viewing and modifying are enabled.
void TBlobInfoDialog::Refresh() {
  TBlobInfo info;
  // Comes before any control is touched, so a call that raises leaves the dialog as it was. With
  // must false, id 0 does not raise but leaves info at its defaults, and the branch for id 0 below
  // handles it.
  FPlugin->Blob_GetInfo(FId, info, false);
  // Hidden by default on each refresh; only the branch for a document held by another user shows
  // it again.
  TakeOverAction->SetVisible(false);
  {
    // The inner block ends this update scope before the early return or the refill, which opens a
    // scope of its own.
    TKRTreeUpdateScope update(FHistory);
    FHistory->ClearSelection();
    FHistory->Items()->Clear();
  }
  if (FId == 0) {
    FNameField->SetTextSilently("");
    FState->Text().SetText("Нет объекта");
    for (TKRAction* action : {ViewAction, ModifyAction, ApplyAction, CancelAction})
      action->SetEnabled(false);
    UpdateVersionActions();
    return;
  }
  // An earlier refresh may have disabled some of these, so all are enabled first and the branches
  // below only switch off what does not apply.
  for (TKRAction* action : {ViewAction, ModifyAction, ApplyAction, CancelAction})
    action->SetEnabled(true);
  FNameField->SetTextSilently(info.Caption);
  // May itself call the server when no user id is cached yet. The info is already copied into
  // strings and numbers by then, so a new answer cannot disturb it.
  const std::int32_t me = FPlugin->Blob_CurrentUser();
  if (info.CheckOutUser != 0 && info.CheckOutUser == me) {
    FState->Text().SetText("Можно модифицировать. Объект взят " +
                           plat::DateTimeToStr(info.CheckOutTime) + ".");
  } else if (info.CheckOutUser != 0) {
    FState->Text().SetText("Модифицируется пользователем: " + info.CheckOutUserName + " " +
                           plat::DateTimeToStr(info.CheckOutTime));
    ModifyAction->SetEnabled(false);
    ApplyAction->SetEnabled(false);
    CancelAction->SetEnabled(false);
    TakeOverAction->SetVisible(true);
  } else {
    FState->Text().SetText("Доступен для чтения и модификации.");
    ApplyAction->SetEnabled(false);
    CancelAction->SetEnabled(false);
  }
  TKRTreeUpdateScope update(FHistory);
  // Versions count from 1 and each costs one call to the store, so a document with 20 versions
  // makes 20 calls here. Rows are added in ascending order, which SelectedVersion relies on.
  for (std::int32_t number = 1; number <= info.VersionCount; ++number) {
    TBlobVersionInfo version;
    FPlugin->Blob_GetVersionInfo(FId, number, version);
    auto* row = new TKRTreeItem(FHistory, "", std::to_string(number));
    row->GetValue(1)->GetTextContainer()->SetText(version.UserName);
    row->GetValue(2)->GetTextContainer()->SetText(plat::DateTimeToStr(version.Time));
    row->Data = number;
  }
  UpdateVersionActions();
}

// Blob_Rename trims blanks and raises on an empty name, so the field's text is passed as typed. No
// refresh follows; the typed text stays in the field.
void TBlobInfoDialog::Rename() { FPlugin->Blob_Rename(FId, FNameField->Text().Text()); }

// The question comes first because the other user's unapplied changes are given up. Any answer but
// yes leaves the document and the dialog alone.
void TBlobInfoDialog::TakeOver() {
  if (!AskYesNo("Забрать документ, редактируемый другим пользователем?",
                "При выполнении данной операции, все непримененные изменения данного документа "
                "бедут утеряны.",
                TakeOverAction))
    return;
  FPlugin->Blob_TakeOver(FId);
  Refresh();
}

void TBlobInfoDialog::Rollback() {
  const std::int32_t version = SelectedVersion();
  if (version == 0) return;
  if (!AskYesNo("Откат к заданномой версии файла", "Вы уверены?", RollbackAction)) return;
  // Taken before the refill clears the selection. The rollback stores the old content as a further
  // version, so earlier rows keep their places: with version 2 of 5 chosen, index 1 still means
  // version 2 among 6 rows.
  const int index = SelectedIndex(FHistory);
  FPlugin->Blob_Rollback(FId, version);
  Refresh();
  SelectIndex(FHistory, index);
}

std::int32_t TBlobInfoDialog::SelectedVersion() const {
  TKRCustomTreeItem* item = FHistory->FirstSelected();
  // Works because Refresh adds versions from 1 upwards without gaps: the third row has index 2 and
  // gives version 3. Sorting or filtering the history would break this; the row's Data holds the
  // same number.
  return item ? item->GetIndex() + 1 : 0;
}

void TBlobInfoDialog::UpdateVersionActions() {
  const bool selected = FHistory->FirstSelected() != nullptr;
  VersionViewAction->SetEnabled(selected);
  RollbackAction->SetEnabled(selected);
}

// --- TBlobListDialog ----------------------------------------------------------------------------

TBlobListDialog::TBlobListDialog(TBlobStorePlugin* plugin, bool choose, plat::TComponent* owner)
    : TKRCustomListDialog(owner), FPlugin(plugin), FChoose(choose) {
  SetTitle(this, choose ? "Выбор документа" : "Каталог документов в базе", "scroll::::view");
  SetBounds(Left(), Top(), 500, 500);
  AddAction = MakeAction(this, "Добавить документ", "add", [this] {
    std::int32_t id = 0;
    // A cancelled file dialog returns false and the list is not read again. The new id itself is
    // not used; the refill shows the document if the filter admits it.
    if (FPlugin->Blob_ChooseAndAdd(id)) Refresh();
  });
  ViewAction = MakeAction(this, "Просмотр", "view", [this] { View(); });
  ToolBar()->AddActionButton(AddAction);
  ToolBar()->AddActionButton(ViewAction);
  SetTreeMenu(this, Tree(), {AddAction, ViewAction});
  Tree()->SetListStyle();
  Tree()->AddColumn("№", "", 50);
  Tree()->AddColumn("Документ", "", 170);
  Tree()->AddColumn("Последняя версия", "", 140);
  Tree()->AddColumn("Модифицируется", "", 140);
  Tree()->SetColumnsVisible(true);
  Tree()->OnChange = [this](TObject*) { ViewAction->SetEnabled(SelectedId() != 0); };
  // Choosing makes double click and Enter confirm the dialog, so ChooseBlob can take the selected
  // id. In catalogue mode the same gestures open the information dialog and OK is the only button,
  // used to close.
  if (choose) {
    ActionOk->SetCaption("Выбрать");
    Tree()->DblClickAction = ActionOk;
    Tree()->EnterAction = ActionOk;
  } else {
    SetButtons(dbOk);
    ActionOk->SetCaption("Закрыть");
    Tree()->DblClickAction = ViewAction;
    Tree()->EnterAction = ViewAction;
  }
  LayoutAddGroupBox("Фильтр", gbVertical | gbPushFirst);
  FOnlyCheckedOut = LayoutAddCheckBox("Показать только модифицируемые", nullptr);
  FUserField =
      LayoutAddDataField("view", "Пользователем", ckLeft, [this](TObject*) { ChooseUser(); });
  LayoutPop();
  // Wired after both filter controls exist, since Refresh reads the check box and enables the user
  // field.
  FOnlyCheckedOut->OnChange = [this](TObject*) { Refresh(); };
  ViewAction->SetEnabled(false);
  FUserField->SetEnabled(false);
}

TBlobListDialog::~TBlobListDialog() { BeforeDestruction(); }

void TBlobListDialog::LoadValues() {
  TKRCustomListDialog::LoadValues();
  if (FRead) return;
  FRead = true;
  Refresh();
}

// The user filter counts only while the check box is set; otherwise the whole store is listed and
// the user field is disabled, though FFilterUser is kept for the next time. With the box set, user
// 0 lists everybody's checked-out documents.
void TBlobListDialog::Refresh() {
  const bool onlyCheckedOut = FOnlyCheckedOut->Checked();
  FUserField->SetEnabled(onlyCheckedOut);
  // Fetched before the tree is cleared, so a refused listing leaves the old rows in place.
  const std::vector<std::int32_t> ids =
      onlyCheckedOut ? FPlugin->Blob_ListCheckedOut(FFilterUser) : FPlugin->Blob_ListAll();
  TKRTreeUpdateScope update(Tree());
  Tree()->ClearSelection();
  Tree()->Items()->Clear();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    TBlobInfo info;
    // One call for each document. With must true an id of 0 in the list would raise instead of
    // giving a blank row.
    FPlugin->Blob_GetInfo(ids[i], info, true);
    auto* row = new TKRTreeItem(Tree(), "", std::to_string(i + 1));
    SetCell(row, 1, info.Caption);
    SetCell(row, 2, LoginAndDate(info.VersionUserName, info.VersionTime));
    if (info.CheckOutUser != 0) SetCell(row, 3, LoginAndDate(info.CheckOutUserName, info.CheckOutTime));
    // The row carries the document id, while column 0 shows only the position. For ids 12 and 40
    // the rows read 1 and 2 but SelectedId gives 12 or 40.
    row->Data = ids[i];
  }
  ViewAction->SetEnabled(SelectedId() != 0);
}

std::int32_t TBlobListDialog::SelectedId() const {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  return item ? static_cast<std::int32_t>(item->Data) : 0;
}

void TBlobListDialog::SetFilterUser(std::int32_t user) {
  FFilterUser = user;
  FUserField->SetTextSilently(BlobUserLogin(user));
  Refresh();
}

// The information dialog is modal, so the refill runs only after it closes and picks up a rename,
// check-in or rollback done there. The selection is put back by position.
void TBlobListDialog::View() {
  const std::int32_t id = SelectedId();
  if (id == 0) return;
  const int index = SelectedIndex(Tree());
  ShowBlobInfo(FPlugin, id, nullptr);
  Refresh();
  SelectIndex(Tree(), index);
}

// The result goes straight into the filter; 0 empties the field and widens the filter to
// everybody.
void TBlobListDialog::ChooseUser() { SetFilterUser(ShowUserList(true, FUserField)); }

// --- TUserBlobsObjectDialog ----------------------------------------------------------------------

TUserBlobsObjectDialog::TUserBlobsObjectDialog(TBlobStorePlugin* plugin, std::int32_t user,
                                               plat::TComponent* owner)
    : TKRCustomListDialog(owner), FPlugin(plugin), FUser(user) {
  SetTitle(this, "Объекты, модифицируемые пользователем: ", "accessuser");
  SetButtons(dbOk);
  ActionOk->SetCaption("Закрыть");
  OpenAction = MakeAction(this, "Открыть", "view", [this] { Open(); });
  // With the tool bar hidden, opening is reached by the tree's menu or a double click.
  ToolBar()->SetVisible(false);
  SetTreeMenu(this, Tree(), {OpenAction});
  Tree()->SetListStyle();
  Tree()->AddColumn("№", "", 30);
  Tree()->AddColumn("Документ", "", 170);
  Tree()->AddColumn("Когда забран", "", 140);
  Tree()->SetColumnsVisible(true);
  Tree()->DblClickAction = OpenAction;
}

TUserBlobsObjectDialog::~TUserBlobsObjectDialog() { BeforeDestruction(); }

void TUserBlobsObjectDialog::LoadValues() {
  TKRCustomListDialog::LoadValues();
  if (FRead) return;
  FRead = true;
  // The login is added here and not in the constructor, so the lookup through the users plug-in
  // waits until the dialog loads.
  if (TKRTextContainer* caption = GetCaption())
    caption->SetText("Объекты, модифицируемые пользователем: " + BlobUserLogin(FUser));
  Refresh();
}

void TUserBlobsObjectDialog::Refresh() {
  // As in the other dialogs, the ids are read before the old rows go, so an error keeps the list
  // as it was.
  const std::vector<std::int32_t> ids = FPlugin->Blob_ListCheckedOut(FUser);
  TKRTreeUpdateScope update(Tree());
  Tree()->ClearSelection();
  Tree()->Items()->Clear();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    TBlobInfo info;
    FPlugin->Blob_GetInfo(ids[i], info, true);
    auto* row = new TKRTreeItem(Tree(), "", std::to_string(i + 1));
    SetCell(row, 1, info.Caption);
    SetCell(row, 2, plat::DateTimeToStr(info.CheckOutTime));
    row->Data = ids[i];
  }
}

// A document checked in or cancelled inside the information dialog is no longer held by the user,
// so the refill can come back shorter; SelectIndex then skips an index past the end.
void TUserBlobsObjectDialog::Open() {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  if (!item) return;
  const int index = SelectedIndex(Tree());
  ShowBlobInfo(FPlugin, static_cast<std::int32_t>(item->Data), nullptr);
  Refresh();
  SelectIndex(Tree(), index);
}

// --- Showing ------------------------------------------------------------------------------------

void ShowBlobInfo(TBlobStorePlugin* plugin, std::int32_t id, TObject* target) {
  if (!plugin) return;
  // Made without an owner, so the unique_ptr alone frees the dialog, also when ShowModal raises.
  auto dialog = std::make_unique<TBlobInfoDialog>(plugin, id);
  PlaceDialog(*dialog, target);
  dialog->ShowModal();
}

std::int32_t ChooseBlob(TBlobStorePlugin* plugin, bool choose, TObject* target) {
  if (!plugin) return 0;
  auto dialog = std::make_unique<TBlobListDialog>(plugin, choose);
  PlaceDialog(*dialog, target);
  const int result = dialog->ShowModal();
  // The id is read while the dialog and its tree still exist. Confirming with no row selected also
  // gives 0, so a caller cannot tell that from a cancel.
  return choose && result == 1 ? dialog->SelectedId() : 0;
}

void ShowUserBlobs(TBlobStorePlugin* plugin, std::int32_t user) {
  if (!plugin) return;
  auto dialog = std::make_unique<TUserBlobsObjectDialog>(plugin, user);
  PlaceDialog(*dialog, nullptr);
  dialog->ShowModal();
}

}  // namespace kr
