/*
 * Offers the open forms in two ways: a popup menu rebuilt for each showing, and a small list that
 * is stepped through while Ctrl is held. The plug-in creates its actions, menu and a stopped timer
 * after construction; the first Switch builds the list and starts the timer, and further calls
 * only move the selection. Each timer tick looks at Ctrl and, once it is up, closes the list and
 * focuses the chosen form. A non-null FSwitch marks a switch in progress. Menu items and list
 * items hold plain form pointers, so a pointer is checked against the form manager before it gets
 * the focus.
 */
#include "designer/tools/window_list.h"

#include <memory>
#include <mutex>
#include <string>

#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"
#include "runtime/base/bases.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/desktop.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/skins/skin_tools.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

namespace kr {

namespace {

constexpr const char* kWindowsImage = "forms";
constexpr const char* kWindowsCategory = "Системные";
constexpr int kNumberedForms = 10;

// A missing caption container gives an empty string, the same result as an empty caption; Fill and
// BuildMenu both leave such forms out.
std::string CaptionOf(TKRCustomForm* form) {
  TKRTextContainer* caption = form->GetCaption();
  return caption ? caption->Text() : std::string();
}

// The form if the form manager still lists it.
TKRCustomForm* LiveForm(TKRCustomForm* form) {
  return form && FormManager().IndexOf(form) >= 0 ? form : nullptr;
}

}  // namespace

// --- TSwitchWindowDialog -------------------------------------------------------------------------

TSwitchWindowDialog::TSwitchWindowDialog(plat::TComponent* owner) : TKRSimpleForm(owner) {
  SetFrame(fsRaised);
  SetPositionMode(pmParentCenter);
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 4, -1);
  FList = LayoutAddTree(true, "", 0);
}

TSwitchWindowDialog::~TSwitchWindowDialog() = default;

void TSwitchWindowDialog::Fill() {
  FList->BeginUpdate();
  FList->Items()->Clear();
  TKRFormManager& forms = FormManager();
  for (int i = 0; i < forms.FormCount(); ++i) {
    TKRCustomForm* form = forms.GetForm(i);
    // The list is a form itself, so it has to leave itself out.
    if (!form || form == this || form->IsBlocked()) continue;
    const std::string caption = CaptionOf(form);
    if (caption.empty()) continue;
    auto* item = new TKRTreeItem(FList, "", caption);
    if (TKRImageContainer* icon = form->GetIcon()) item->GetImageContainer()->Assign(icon);
    // The form's address doubles as the item's key: SelectedForm casts it back and Notification
    // searches by it.
    item->Data = reinterpret_cast<std::intptr_t>(form);
    // A form closed by a script or a timer while the list is up leaves it.
    form->FreeNotification(this);
  }
  FList->EndUpdate();
  // The list as large as its items with room to spare, so that it never scrolls (a tree whose
  // client only just fits its items can keep laying itself out).
  const plat::TSize content = FList->MeasureContent();
  // With both frame widths 1, slack is 2 * 1 + 24 = 26 and border is 2 * (1 + 4) = 10, so content
  // of 200 by 300 gives a dialog of 236 by 336.
  const std::int32_t slack = 2 * FList->FrameWidth() + 24;
  const std::int32_t border = 2 * (FrameWidth() + 4);
  // Switch calls SelectNext right after Fill, so with two or more items the first Ctrl+Tab already
  // lands on the second one, not on the form listed first.
  FList->SelectFirstIfNone();
  SetBounds(Left(), Top(), content.cx + slack + border, content.cy + slack + border);
}

// Steps by position and wraps by remainder: with three items, index 2 goes to (2 + 1) % 3 = 0, and
// a single item stays selected. The empty list returns early because there is no item 0 to select.
void TSwitchWindowDialog::SelectNext() {
  TKRTreeItemList* items = FList->Items();
  if (items->Count() == 0) return;
  TKRCustomTreeItem* selected = FList->FirstSelected();
  int index = 0;
  if (selected) {
    for (int i = 0; i < items->Count(); ++i) {
      if (items->GetItem(i) == selected) index = (i + 1) % items->Count();
    }
  }
  FList->SelectItem(items->GetItem(index));
}

// The pointer comes back unchecked; CheckSwitchKeys passes it through LiveForm before using it.
TKRCustomForm* TSwitchWindowDialog::SelectedForm() const {
  TKRCustomTreeItem* selected = FList->FirstSelected();
  return selected ? reinterpret_cast<TKRCustomForm*>(selected->Data) : nullptr;
}

// The component is on its way out, so only its address is used, as the search key. A component
// that is not listed finds no item and changes nothing.
void TSwitchWindowDialog::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRSimpleForm::Notification(component, operation);
  if (operation != plat::TOperation::opRemove || !FList) return;
  if (TKRCustomTreeItem* item =
          FList->Items()->FindByData(reinterpret_cast<std::intptr_t>(component))) {
    delete item;
  }
}

// --- TWindowListPlugin ---------------------------------------------------------------------------

TWindowListPlugin::TWindowListPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Список окон";
  Description = "Добавляет элемент управления списком окон";
  Category = kWindowsCategory;
  ImageName = kWindowsImage;
}

TWindowListPlugin::~TWindowListPlugin() {
  // FTimer is null when AfterConstruction found no client application or when Notification has
  // already cleared it.
  if (FTimer) FTimer->SetEnabled(false);
}

void TWindowListPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  // Without a client application the actions, menu and timer stay null; SessionOpened tests
  // FListAction for this case.
  if (!client) return;
  FListAction = TKRAction::Create(this, [this](TObject*) { ShowList(); }, kWindowsImage,
                                  "Список открытых окон", kWindowListCaption,
                                  kWindowsCategory);
  FListAction->SetShortCut(plat::TextToShortCut("Ctrl+Alt+0"));
  FSwitchAction =
      TKRAction::Create(this, [this](TObject*) { Switch(); }, kWindowsImage,
                        "Переключает окна по аналогии с Alt+Tab", "Переключение окон",
                        kWindowsCategory);
  FSwitchAction->SetShortCut(plat::TextToShortCut("Ctrl+Tab"));
  FMenu = new TKRPopupMenu(this);
  FTimer = new plat::TTimer(this);
  // Polling is needed only while the switching list is up, so Switch turns the timer on and
  // EndSwitch turns it off.
  FTimer->SetEnabled(false);
  FTimer->SetInterval(kSwitchPollMs);
  FTimer->OnTimer = [this](TObject*) { CheckSwitchKeys(); };
  if (client->GetMainActions()) client->AddMainPanelActions({FListAction, FSwitchAction});
}

void TWindowListPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  if (!FListAction) return;
  TClientApplication* client = GetClientApplication();
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  if (session && !session->IsDestroying()) TMainTBEmulator(session).AddAction(FListAction);
}

// Goes through the forms in the form manager's order and captures each pointer in its item's
// handler, which checks it again on click.
void TWindowListPlugin::BuildMenu() {
  FMenu->Items()->Clear();
  int numbered = 0;
  TKRFormManager& forms = FormManager();
  for (int i = 0; i < forms.FormCount(); ++i) {
    TKRCustomForm* form = forms.GetForm(i);
    if (!form) continue;
    const std::string caption = CaptionOf(form);
    if (caption.empty()) continue;
    const bool blocked = form->IsBlocked();
    std::string text = caption;
    // The count advances only on forms that are not blocked, so A, blocked B and C become "1. A",
    // "B" and "2. C". The tenth such form gets "10. ", later ones the bare caption.
    if (!blocked && numbered < kNumberedForms) text = plat::Format("%d. ", {numbered + 1}) + text;
    TKRMenuItem* item = TKRMenuItem::CreateUnder(
        FMenu,
        [form](TObject*) {
          // The form may have gone while the menu was up.
          if (TKRCustomForm* live = LiveForm(form)) live->SetFocus();
        },
        text);
    if (TKRImageContainer* icon = form->GetIcon()) item->ImageContainer().Assign(icon);
    item->SetEnabled(!blocked);
    if (!blocked) ++numbered;
  }
}

void TWindowListPlugin::ShowList() {
  BuildMenu();
  plat::TPoint at;
  bool placed = false;
  if (plat::TComponent* control = FListAction->ActionComponent()) {
    try {
      // If this throws, placed is still false and the menu falls back to the centre, as it does
      // when the action has no component.
      at = GetTargetScreenPoint(control);
      placed = true;
    } catch (const std::exception&) {
      // Not a control: the centre of the screen instead.
    }
  }
  if (!placed) {
    const plat::TRect area = plat::Application().Screen().WorkAreaRect();
    at = {(area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2};
  }
  FMenu->Popup(at.X, at.Y);
}

// Opens the list on the first call and advances the selection on every call, including the first.
void TWindowListPlugin::Switch() {
  if (!FSwitch) {
    TClientApplication* client = GetClientApplication();
    TMainPanel* panel = client ? client->GetMainPanel() : nullptr;
    FSwitch = new TSwitchWindowDialog(this);
    FSwitch->FreeNotification(this);
    if (panel && panel->Parent()) FSwitch->SetParent(panel->Parent());
    FSwitch->Fill();
    FSwitch->SetVisible(true);
    FSwitch->BringToFront();
    // The list takes the focus and the main panel is disabled below, so the list carries the
    // switch action itself for further Ctrl+Tab presses.
    FSwitch->AddActions({FSwitchAction});
    FSwitch->SetFocus();
    FTimer->SetEnabled(true);
    if (panel) panel->SetEnabled(false);
  }
  FSwitch->SelectNext();
}

void TWindowListPlugin::CheckSwitchKeys() {
  if (!FSwitch) return;
  if ((plat::Application().Input().ShiftState() & plat::ssCtrl) != 0) return;
  // The form must be read before EndSwitch, which deletes the list and its items. The focus is set
  // afterwards, when the main panel is enabled again.
  TKRCustomForm* form = LiveForm(FSwitch->SelectedForm());
  EndSwitch();
  if (form) form->SetFocus();
}

// FSwitch is cleared before the delete, so a call arriving meanwhile sees no switch in progress
// instead of a half-destroyed list.
void TWindowListPlugin::EndSwitch() {
  TSwitchWindowDialog* list = FSwitch;
  FSwitch = nullptr;
  FTimer->SetEnabled(false);
  TClientApplication* client = GetClientApplication();
  if (TMainPanel* panel = client ? client->GetMainPanel() : nullptr) panel->SetEnabled(true);
  delete list;
}

// Drops the pointer to whichever component is being freed, so that later null tests, such as those
// on FSwitch and FTimer, hold.
void TWindowListPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  if (component == FSwitch) FSwitch = nullptr;
  if (component == FTimer) FTimer = nullptr;
  if (component == FMenu) FMenu = nullptr;
  if (component == FListAction) FListAction = nullptr;
  if (component == FSwitchAction) FSwitchAction = nullptr;
}

void RegisterWindowListClasses() {
  static std::once_flag once;
  // Repeated or concurrent calls register the class a single time.
  std::call_once(once, [] { RegisterPluginClasses({&TWindowListPlugin::ClassInfo()}); });
}

}  // namespace kr
