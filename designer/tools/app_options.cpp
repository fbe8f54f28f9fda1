/*
 * Keeps the registry of option page classes, builds the options dialog from it and offers the
 * dialog through a plug-in action. RegisterAppOptionsClasses fills the registry; the dialog's
 * constructor then asks each class whether it is available and creates its page through
 * CreateAppOptPanel. The plug-in creates the action in AfterConstruction, puts it on the session's
 * toolbar in SessionOpened and opens at most one dialog at a time. The registry is shared by the
 * whole program, so a class must be registered before a dialog is constructed to appear in it.
 */
#include "designer/tools/app_options.h"

#include <map>
#include <mutex>
#include <utility>

#include "designer/tools/action_list_page.h"
#include "designer/tools/interface_opts_page.h"
#include "designer/tools/testing_plugin.h"
#include "designer_om/variables/dialog_looks.h"
#include "platform/gui/keys.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/session/client_session.h"
#include "ui/trees/tree_search.h"

namespace kr {

namespace {

// Both fields are optional: a null IsAvailable means the page is always offered, and an empty Make
// means the panel is created through its class.
struct TPanelClassEntry {
  TAppOptAvailability IsAvailable = nullptr;
  TAppOptPanelFactory Make;
};

// What was recorded beside the classes of the list, by class.
std::map<TClass, TPanelClassEntry>& PanelClassEntries() {
  static auto* entries = new std::map<TClass, TPanelClassEntry>;  // lives until exit
  return *entries;
}

}  // namespace

TAppOptPropPanelCustom::TAppOptPropPanelCustom(plat::TComponent* owner)
    : TKRPropPanelCustom(owner) {}

TAppOptPropPanelCustom::~TAppOptPropPanelCustom() = default;

TClassList& AppOptPanelClassList() {
  static auto* list = new TClassList(&TAppOptPropPanelCustom::ClassInfo());  // lives until exit
  return *list;
}

void RegisterAppOptPanelClass(TClass panelClass, TAppOptAvailability isAvailable,
                              TAppOptPanelFactory make) {
  AppOptPanelClassList().RegisterClass(panelClass);
  // Registering a class again replaces its former entry. The list gives the order in which pages
  // are created, the map only the extras, and both are changed together here and in
  // UnregisterAppOptPanelClass.
  PanelClassEntries()[panelClass] = TPanelClassEntry{isAvailable, std::move(make)};
}

void UnregisterAppOptPanelClass(TClass panelClass) {
  AppOptPanelClassList().UnregisterClass(panelClass);
  PanelClassEntries().erase(panelClass);
}

bool AppOptPanelIsAvailable(TClass panelClass) {
  const auto found = PanelClassEntries().find(panelClass);
  if (found == PanelClassEntries().end() || !found->second.IsAvailable) return true;
  return found->second.IsAvailable();
}

TAppOptPropPanelCustom* CreateAppOptPanel(TClass panelClass, plat::TComponent* owner) {
  const auto found = PanelClassEntries().find(panelClass);
  // A factory receives the owner and has to attach the panel itself; the insertion below serves
  // only panels created through their class.
  if (found != PanelClassEntries().end() && found->second.Make) return found->second.Make(owner);
  // The unique_ptr frees the panel if InsertComponent throws. After release the owner holds it, or
  // the caller when the owner is null.
  std::unique_ptr<TAppOptPropPanelCustom> panel = panelClass->CreateAs<TAppOptPropPanelCustom>();
  if (owner) owner->InsertComponent(panel.get());
  return panel.release();
}

namespace {

TClientSession* CurrentClientSession() {
  TClientApplication* application = ClientApplication();
  if (!application) return nullptr;
  // A session of another type gives null, the same as no session at all, so callers need a single
  // test.
  return dynamic_cast<TClientSession*>(application->GetClientSession());
}

}  // namespace

bool IsDesignerSessionNow() {
  TClientSession* session = CurrentClientSession();
  return session && session->IsDesignerSession();
}

bool IsClientSessionNow() { return CurrentClientSession() != nullptr; }

// --- TAppOptionsDialog ---

TAppOptionsDialog::TAppOptionsDialog(plat::TComponent* owner) : TKRTreePageDialog(owner) {
  SetDesignerDialogLooks(this, "Настройки программы", "configure");
  SetButtons(dbOk | dbApply | dbCancel);
  KeepState = true;
  // Room for the widest page (the system actions' columns) until the user's own size is kept.
  SetWidth(600);
  SetHeight(440);
  TKRTreePageControl* pages = PageControl();
  // The page set is decided now: a page class that becomes available later is not added.
  TClassList& list = AppOptPanelClassList();
  for (int i = 0; i < list.Count(); ++i) {
    TClass panelClass = list.ClassAt(i);
    if (!AppOptPanelIsAvailable(panelClass)) continue;
    // The class is captured by value, because the variable belongs to one pass of the loop and the
    // factory must not refer to it later.
    TKRPropPanelCustom* page = pages->AddPage(
        [panelClass](plat::TComponent* pageOwner) -> TKRPropPanelCustom* {
          return CreateAppOptPanel(panelClass, pageOwner);
        },
        nullptr, std::string());
    // A page's stored controls (tree columns, splitters) are kept with the dialog.
    StoredControls.push_back(page);
  }
  TKRTree* tree = pages->Tree();
  // The pages were added in registration order. Sorting is switched on for one SortAll and the
  // tree's former setting is then put back.
  const bool sorted = tree->Sorted();
  tree->SetSorted(true);
  tree->SortAll();
  tree->SetSorted(sorted);
}

TAppOptionsDialog::~TAppOptionsDialog() {
  // The state is written while the pages still stand.
  BeforeDestruction();
}

void TAppOptionsDialog::LoadValues() {
  TKRTreePageDialog::LoadValues();
  TKRTree* tree = PageControl()->Tree();
  // Because the constructor has sorted the tree, this opens the first page in sorted order, not
  // the first registered one. With no pages nothing is selected.
  if (tree->Items()->Count() > 0) tree->SelectItem(tree->Items()->GetItem(0));
}

std::vector<TAppOptPropPanelCustom*> TAppOptionsDialog::Pages() const {
  std::vector<TAppOptPropPanelCustom*> pages;
  TKRTreeItemList* roots = PageControl()->Tree()->Items();
  TKRCustomTreeItem* item = roots->Count() > 0 ? roots->GetItem(0) : nullptr;
  for (; item; item = item->NextItem()) {
    // Items whose page is missing or of another type are skipped, so the result can be shorter
    // than the tree; it follows the tree's order.
    if (auto* page = dynamic_cast<TAppOptPropPanelCustom*>(PageControl()->ItemPage(item))) {
      pages.push_back(page);
    }
  }
  return pages;
}

// --- TAppOptionsPlugin ---

TAppOptionsPlugin::TAppOptionsPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Настройки приложения";
  Description = "Отображает окно с настройками приложения.";
  Category = "Системные";
  ImageName = "configure";
}

TAppOptionsPlugin::~TAppOptionsPlugin() {
  // The dialog is owned by this plug-in and may still be standing, so the link is cut before the
  // plug-in's own part is gone.
  if (FDialog) FDialog->RemoveFreeNotification(this);
  FDialog = nullptr;
}

void TAppOptionsPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  // Without a client FAction stays null, which is why SessionOpened tests it.
  if (!client) return;
  FAction = TKRAction::CreateNamed(
      this, [this](TObject*) { OpenDialog(); }, "configure", "Настройка приложения",
      "Настройка приложения", "Системные", kAppOptionsActionName);
  FAction->SetShortCut(plat::TextToShortCut("Ctrl+Alt+O"));
  if (client->GetMainActions()) client->AddMainPanelActions({FAction});
}

void TAppOptionsPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = CurrentClientSession();
  // The toolbar belongs to the session, so the action is added anew each time a session opens.
  if (session && FAction && !session->IsDestroying()) session->AddToolbarActions({FAction});
}

TAppOptionsDialog* TAppOptionsPlugin::OpenDialog() {
  // A second call while the dialog stands returns the same one, so its unsaved edits are not lost
  // to a fresh copy.
  if (FDialog) {
    FDialog->BringToFront();
    return FDialog;
  }
  auto* dialog = new TAppOptionsDialog(this);
  FDialog = dialog;
  // The notification resets FDialog when the dialog is freed, whoever frees it; without it the
  // next call would use a dangling pointer.
  dialog->FreeNotification(this);
  // Owned by the dialog: the action comes back when the dialog goes.
  new TKRActionDisabler(FAction, dialog);
  TClientApplication* client = GetClientApplication();
  if (TMainPanel* panel = client ? client->GetMainPanel() : nullptr) dialog->SetParent(panel);
  if (FAction) dialog->SetTarget(FAction);
  dialog->SetVisible(true);
  dialog->BringToFront();
  return dialog;
}

void TAppOptionsPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  // With FDialog null the next OpenDialog builds a new dialog, which asks for the available pages
  // again, for example after a designer session has opened.
  if (operation == plat::TOperation::opRemove && component == FDialog) FDialog = nullptr;
  if (operation == plat::TOperation::opRemove && component == FAction) FAction = nullptr;
}

void RegisterAppOptionsClasses() {
  static std::once_flag once;
  // Repeated calls do nothing. If a registration throws, the flag stays unset and the next call
  // runs the whole block again.
  std::call_once(once, [] {
    RegisterPluginClasses({&TAppOptionsPlugin::ClassInfo(), &TActionManPlugin::ClassInfo(),
                           &TTmpTestingPlugin::ClassInfo(), &TInterfaceOptsPlugin::ClassInfo()});
    RegisterAppOptPanelClass<TActionListPropPanel>();
    RegisterAppOptPanelClass<TInterfaceOptsPanel>();
  });
}

}  // namespace kr
