/*
 * Lets the user arrange the session's tools on its tool bars. One tree lists the tools that can
 * still be placed, a combo box chooses a tool bar, and a second tree lists that tool bar's
 * placements. Items carry object addresses as plain integers, and these are looked up in the tool
 * bar manager before the objects are used. Placing, removing and editing act on the manager's
 * objects at once, without waiting for the page to be applied. After each change the affected
 * lists are refreshed and the actions enabled anew.
 */
#include "designer/tools/toolbars_page.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "designer_om/variables/dialog_looks.h"
#include "foundation/base/errors.h"
#include "foundation/text/string_tools.h"
#include "runtime/client/client_application.h"
#include "runtime/client/docking.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/session/client_session.h"
#include "ui/controls/button.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/splitter.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

namespace kr {

namespace {

// A flat square button that shows only its action's picture, whatever the action changes.
class TImageActionButton : public TKRButton {
 public:
  using TKRButton::TKRButton;
  bool TakesActionCaption() const override { return false; }
};

// The action must already exist, because its caption is read here for the hint. The hint is the
// button's only wording, as its text is emptied.
TImageActionButton* AddImageActionButton(TKRAction* action) {
  auto* button = LayoutAddControl<TImageActionButton>();
  button->SetLayoutHint({25, 25});
  button->SetHorzPolicy(spHint);
  button->SetVertPolicy(spHint);
  button->SetFlat(true);
  button->SetParentColor(true);
  button->Image().SetStyle(isStretch | isProportional);
  button->SetAction(action);
  button->Text().SetText(std::string());
  button->SetHint(action->Caption());
  button->SetShowHint(true);
  return button;
}

// Turns an object's address into the integer that tree and combo items store; 0 means no object,
// which is how category items are told from tools.
template <class T>
std::intptr_t DataOf(T* object) {
  return reinterpret_cast<std::intptr_t>(object);
}

}  // namespace

std::vector<std::string> ToolCategoryParts(const std::string& category) {
  std::vector<std::string> parts;
  std::string_view rest = category;
  while (true) {
    // With no slash left this is npos, so substr takes the whole rest as the last part and the
    // loop ends after it.
    const std::size_t slash = rest.find('\\');
    // A part of blanks only is as empty as no part: it would make a level without a name.
    const std::string_view part = TrimBlanks(rest.substr(0, slash));
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (parts.empty()) parts.emplace_back(kNoToolCategory);
  return parts;
}

// --- TToolbarPropDialog -----------------------------------------------------------------------

TToolbarPropDialog::TToolbarPropDialog(TSCToolbar* toolbar, plat::TComponent* owner)
    : TKRPropDialog(owner), FToolbar(toolbar) {
  SetDesignerDialogLooks(this, "Свойства тулбара", "view");
  {
    TLayoutSaver saver;
    LayoutBegin(PropClientPanel(), loVertical, -1, -1);
    FName = LayoutAddEdit("Название", ckLeft);
    FAutoHide = LayoutAddCheckBox("Автоскрытие если инструменты не доступны", nullptr);
    FSize = LayoutAddSpinEdit("Размер инструменов на тулбаре", ckLeft);
  }
  // The limits are set before LoadValues puts the tool bar's size into the control.
  FSize->MinValue = 1;
  FSize->MaxValue = kMaxToolButtonSize;
  SetWidth(360);
  FitToPreferredHeight();
  SetFirstFocused(FName);
}

TToolbarPropDialog::~TToolbarPropDialog() = default;

void TToolbarPropDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  // Without a tool bar the fields keep their state, and ApplyValues likewise writes nothing.
  if (!FToolbar) return;
  FName->Text().SetText(FToolbar->Caption());
  FAutoHide->SetChecked(FToolbar->HideWhenEmpty());
  FSize->SetValueSilently(FToolbar->ButtonSize());
}

void TToolbarPropDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  if (!FToolbar) return;
  FToolbar->SetCaption(FName->Text().Text());
  FToolbar->SetHideWhenEmpty(FAutoHide->Checked());
  // The spin edit keeps the value within 1..kMaxToolButtonSize; a fraction is cut off.
  FToolbar->SetButtonSize(static_cast<int>(std::trunc(FSize->Value())));
}

// --- TToolbarsPropPanel -----------------------------------------------------------------------

TToolbarsPropPanel::TToolbarsPropPanel(plat::TComponent* owner) : TAppOptPropPanelCustom(owner) {
  SetCaption("Панели инструментов");
  SetImageAddr("ksirtet");
  TClientApplication* client = ClientApplication();
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  // The manager is taken once, when the page is made. It stays null without a usable session, and
  // UpdateActions then disables the lists and the actions.
  if (session && !session->IsDestroying()) FManager = session->ToolbarManager();
  // The manager may go before the page; this makes Notification hear of it, so that FManager can
  // be cleared.
  if (FManager) FManager->FreeNotification(this);

  // The actions come before the layout, because the image buttons built there take them as
  // arguments and read their captions.
  FPlace = TKRAction::Create(
      this, [this](TObject*) { PlaceSelected(); }, "right", "Добавить на панель",
      "Добавить на панель", std::string());
  FUnplace = TKRAction::Create(
      this, [this](TObject*) { UnplaceSelected(); }, "left", "Убрать с панели",
      "Убрать с панели", std::string());
  FAddToolbar = TKRAction::Create(
      this, [this](TObject*) { AddToolbar(); }, "add", "Добавить панель инструментов",
      "Добавить панель инструментов", std::string());
  FEditToolbar = TKRAction::Create(
      this, [this](TObject*) { EditToolbar(); }, "edit", "Редактировать панель инструментов",
      "Редактировать панель инструментов", std::string());
  FDeleteToolbar = TKRAction::Create(
      this, [this](TObject*) { DeleteToolbar(); }, "delete", "Удалить панель инструментов",
      "Удалить панель инструментов", std::string());

  TKRSpacer* splitter = nullptr;
  {
    TLayoutSaver saver;
    LayoutBegin(this, loHorizontal, 0, 4);
    FTools = LayoutAddTree(false, "Доступные инструменты", ckTop);
    FTools->SetHorzPolicy(spStretch);
    FTools->SetVertPolicy(spStretch);
    splitter = LayoutAddSpacer(true);
    FMoveBar = LayoutAddToolBar(true, bskSmallFlat, 0);
    LayoutBeginNested(loVertical, 0, 4);
    LayoutAddLabel("Панель инструментов", std::string(), 0);
    {
      TLayoutSaver row;
      LayoutBeginNested(loHorizontal, 0, 2)->SetVertPolicy(spMinimum);
      FCombo = LayoutAddComboBox(std::string(), ckLeft, nullptr);
      FCombo->SetHorzPolicy(spStretch);
      FAddButton = AddImageActionButton(FAddToolbar);
      FEditButton = AddImageActionButton(FEditToolbar);
      FDeleteButton = AddImageActionButton(FDeleteToolbar);
    }
    FPlacements = LayoutAddTree(true, std::string(), ckLeft);
    FPlacements->SetHorzPolicy(spStretch);
    FPlacements->SetVertPolicy(spStretch);
  }
  FMoveBar->AddActionButton(FPlace);
  FMoveBar->AddActionButton(FUnplace);
  StoredControls.push_back(splitter);

  FTools->SetSorted(true);
  // Double click and Enter run the same actions as the buttons between the trees, in both
  // directions.
  FTools->DblClickAction = FPlace;
  FTools->EnterAction = FPlace;
  FPlacements->DblClickAction = FUnplace;
  FPlacements->EnterAction = FUnplace;
  FTools->OnChange = [this](TObject*) { UpdateActions(); };
  FPlacements->OnChange = [this](TObject*) { UpdateActions(); };
  // The placements belong to the chosen tool bar, so they are refilled before the actions are
  // judged against them.
  FCombo->OnChange = [this](TObject*) {
    FillPlacements();
    UpdateActions();
  };
  UpdateActions();
}

TToolbarsPropPanel::~TToolbarsPropPanel() {
  // The controls go after this body; none may call back into a half-destroyed page.
  if (FTools) FTools->OnChange = nullptr;
  if (FPlacements) FPlacements->OnChange = nullptr;
  if (FCombo) FCombo->OnChange = nullptr;
  // FManager is still valid if not null, since Notification clears it when the manager goes.
  if (FManager) FManager->RemoveFreeNotification(this);
  FManager = nullptr;
}

bool TToolbarsPropPanel::IsAvailable() { return IsClientSessionNow(); }

void TToolbarsPropPanel::Notification(plat::TComponent* component, plat::TOperation operation) {
  TAppOptPropPanelCustom::Notification(component, operation);
  if (operation != plat::TOperation::opRemove || component != FManager) return;
  // The tool bars and tools are gone: the items' data must not be read again.
  FManager = nullptr;
  // While the page itself is being destroyed its controls are left alone; clearing them matters
  // only for a page that lives on.
  if (IsDestroying()) return;
  if (FTools) FTools->Items()->Clear();
  if (FPlacements) FPlacements->Items()->Clear();
  if (FCombo) FCombo->Clear();
  UpdateActions();
}

// Compares addresses only and never reads through `tool`, so it may be called with a pointer whose
// object is already gone.
bool TToolbarsPropPanel::ManagerHasTool(const TSCTBTool* tool) const {
  if (!FManager || !tool) return false;
  for (int i = 0; i < FManager->GetToolCount(); ++i) {
    if (FManager->GetTool(i) == tool) return true;
  }
  return false;
}

bool TToolbarsPropPanel::ManagerHasToolbar(const TSCToolbar* toolbar) const {
  if (!FManager || !toolbar) return false;
  for (int i = 0; i < FManager->GetToolbarCount(); ++i) {
    if (FManager->GetToolbar(i) == toolbar) return true;
  }
  return false;
}

// Gives null for a category item (data 0) and for a tool the manager no longer has; the stored
// address is not read through before that check.
TSCTBTool* TToolbarsPropPanel::ItemTool(TKRCustomTreeItem* item) const {
  if (!item || item->Data == 0) return nullptr;
  auto* tool = reinterpret_cast<TSCTBTool*>(item->Data);
  return ManagerHasTool(tool) ? tool : nullptr;
}

// Searches the links of all tool bars, not just the chosen one, for the item's stored address. The
// address is only compared, so an item whose link has been deleted gives null.
TToolLink* TToolbarsPropPanel::ItemLink(TKRCustomTreeItem* item) const {
  if (!item || item->Data == 0 || !FManager) return nullptr;
  auto* link = reinterpret_cast<TToolLink*>(item->Data);
  for (int i = 0; i < FManager->GetToolbarCount(); ++i) {
    TSCToolbar* toolbar = FManager->GetToolbar(i);
    for (int j = 0; j < toolbar->GetLinkCount(); ++j) {
      if (toolbar->GetLink(j) == link) return link;
    }
  }
  return nullptr;
}

// Nothing chosen or a tool bar that has gone gives null, which callers take as nothing to work on.
TSCToolbar* TToolbarsPropPanel::SelectedToolbar() const {
  if (!FCombo) return nullptr;
  auto* toolbar = reinterpret_cast<TSCToolbar*>(FCombo->GetSelectedData());
  return ManagerHasToolbar(toolbar) ? toolbar : nullptr;
}

// Starts at the first root and relies on NextItem to reach the nested items, since tools lie below
// category items.
TKRTreeItem* TToolbarsPropPanel::FindToolItem(TSCTBTool* tool) const {
  if (!FTools || !tool) return nullptr;
  TKRTreeItemList* roots = FTools->Items();
  TKRCustomTreeItem* item = roots->Count() > 0 ? roots->GetItem(0) : nullptr;
  for (; item; item = item->NextItem()) {
    if (item->Data == DataOf(tool)) return dynamic_cast<TKRTreeItem*>(item);
  }
  return nullptr;
}

void TToolbarsPropPanel::LoadValues() {
  TAppOptPropPanelCustom::LoadValues();
  if (FManager) {
    FillTools();
    FillToolbars();
    // Selects the first tool bar, or index -1 when there are none; the placements are then filled
    // from that choice.
    SelectToolbarAt(0);
    FillPlacements();
  }
  UpdateActions();
}

// Walks down the category levels, reusing or making a folder item for each, and hangs the tool
// under the last. For the category "A\B" a second tool finds both folders and adds only its own
// item. The tool's placement count is not tested here; callers decide whether the tool belongs in
// the list.
TKRTreeItem* TToolbarsPropPanel::AddToolItem(TSCTBTool* tool) {
  TObject* parent = FTools;
  TKRTreeItem* category = nullptr;
  for (const std::string& part : ToolCategoryParts(tool->GetCategory())) {
    TKRTreeItemList* level = category ? category->EnsureChildList() : FTools->Items();
    TKRTreeItem* found = nullptr;
    for (int i = 0; i < level->Count() && !found; ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(level->GetItem(i));
      // Only category items (no tool) are levels.
      if (item && item->Data == 0 && item->Text() == part) found = item;
    }
    // The first level hangs on the tree itself, later ones on the folder found or made just
    // before.
    category = found ? found : new TKRTreeItem(parent, "res>folder", part);
    parent = category;
  }
  if (!category) RaiseError("CTI = nil");
  auto* item = new TKRTreeItem(category, tool->GetImageAddr(), tool->GetCaption());
  item->Data = DataOf(tool);
  return item;
}

void TToolbarsPropPanel::FillTools() {
  if (!FTools) return;
  TKRTreeUpdateScope update(FTools);
  FTools->Items()->Clear();
  for (int i = 0; FManager && i < FManager->GetToolCount(); ++i) {
    TSCTBTool* tool = FManager->GetTool(i);
    // A tool that allows only one placement is listed while it has none; the others stay listed
    // however often they are placed.
    if (tool->MultiplePlacements() || tool->GetLinkCount() == 0) AddToolItem(tool);
  }
}

void TToolbarsPropPanel::FillToolbars() {
  if (!FCombo) return;
  FCombo->Clear();
  for (int i = 0; FManager && i < FManager->GetToolbarCount(); ++i) {
    TSCToolbar* toolbar = FManager->GetToolbar(i);
    FCombo->AddItem(toolbar->Caption(), std::string(), DataOf(toolbar));
  }
}

// Keeps the index inside the refilled list: after deleting the last of three tool bars, index 2
// meets a count of 2 and becomes 1. An empty list gives -1.
void TToolbarsPropPanel::SelectToolbarAt(int index) {
  if (!FCombo) return;
  const int count = FCombo->GetItems()->Count();
  if (index >= count) index = count - 1;
  FCombo->SetItemIndex(index);
}

// The item holds the link rather than the tool, because one tool may be placed several times and
// each placement must be removable by itself.
TKRTreeItem* TToolbarsPropPanel::AddPlacementItem(TToolLink* link) {
  TSCTBTool* tool = link->Tool();
  auto* item = new TKRTreeItem(FPlacements, tool ? tool->GetImageAddr() : std::string(),
                               tool ? tool->GetCaption() : std::string());
  item->Data = DataOf(link);
  return item;
}

void TToolbarsPropPanel::FillPlacements() {
  if (!FPlacements) return;
  TKRTreeUpdateScope update(FPlacements);
  FPlacements->Items()->Clear();
  TSCToolbar* toolbar = SelectedToolbar();
  for (int i = 0; toolbar && i < toolbar->GetLinkCount(); ++i) {
    AddPlacementItem(toolbar->GetLink(i));
  }
}

void TToolbarsPropPanel::UpdateActions() {
  const bool managed = FManager != nullptr;
  TSCToolbar* toolbar = managed ? SelectedToolbar() : nullptr;
  if (FAddToolbar) FAddToolbar->SetEnabled(managed);
  if (FEditToolbar) FEditToolbar->SetEnabled(toolbar != nullptr);
  if (FDeleteToolbar) FDeleteToolbar->SetEnabled(toolbar != nullptr);
  if (FPlace) {
    // A selected category is not enough: ItemTool gives null for it, so the action needs both a
    // real tool and a tool bar.
    FPlace->SetEnabled(toolbar && FTools && ItemTool(FTools->FirstSelected()) != nullptr);
  }
  if (FUnplace) {
    FUnplace->SetEnabled(managed && FPlacements && FPlacements->FirstSelected() != nullptr);
  }
  if (FTools) FTools->SetEnabled(managed);
  if (FPlacements) FPlacements->SetEnabled(managed);
  if (FCombo) FCombo->SetEnabled(managed);
}

void TToolbarsPropPanel::PlaceSelected() {
  TSCToolbar* toolbar = SelectedToolbar();
  TKRCustomTreeItem* selected = FTools ? FTools->FirstSelected() : nullptr;
  TSCTBTool* tool = ItemTool(selected);
  if (!toolbar || !tool) return;
  // Owned by the tool bar from here on.
  auto* link = new TToolLink(tool, toolbar);
  // Follows the rule of FillTools: a tool with a single placement leaves the available list once
  // placed. Folder items above it are not removed here, and AddToolItem can reuse them.
  if (!tool->MultiplePlacements()) delete selected;
  TKRTreeItem* item = AddPlacementItem(link);
  FPlacements->SelectItem(item);
  item->ExpandParents();
  link->EnsureControl();
  // A new tool bar's panel was left hidden while it had nothing to show.
  toolbar->UpdateVisibility();
  UpdateActions();
}

// Removes the item first, then returns the tool to the available list if needed, and deletes the
// link last, because the tool and tool bar are both reached through it.
void TToolbarsPropPanel::UnplaceSelected() {
  TKRCustomTreeItem* selected = FPlacements ? FPlacements->FirstSelected() : nullptr;
  if (!selected) return;
  TToolLink* link = ItemLink(selected);
  delete selected;
  // The item's placement had already gone, so removing the item is all that is left to do.
  if (!link) {
    UpdateActions();
    return;
  }
  TSCTBTool* tool = link->Tool();
  // Only a single-placement tool had left the list. The search avoids a second item for a tool
  // that is already there.
  if (tool && !tool->MultiplePlacements() && ManagerHasTool(tool) && !FindToolItem(tool)) {
    TKRTreeItem* item = AddToolItem(tool);
    item->ExpandParents();
    FTools->SelectItem(item);
  }
  // Read before the link is deleted, since the tool bar must still be told to update its
  // visibility afterwards.
  TSCToolbar* toolbar = link->Toolbar();
  delete link;
  if (toolbar) toolbar->UpdateVisibility();
  UpdateActions();
}

// The dialog lives only for this call and edits the tool bar it is given. A false result tells
// callers to leave their lists as they are.
bool TToolbarsPropPanel::RunToolbarDialog(TSCToolbar* toolbar) {
  TToolbarPropDialog dialog(toolbar);
  PlaceDesignerDialog(&dialog, this);
  return dialog.Execute();
}

void TToolbarsPropPanel::AddToolbar() {
  if (!FManager) return;
  auto toolbar = std::make_unique<TSCToolbar>();
  // The manager is tested again because it may go while the dialog is open; Notification then sets
  // FManager to null.
  if (!RunToolbarDialog(toolbar.get()) || !FManager) return;  // Cancel frees the new one
  TSCToolbar* added = FManager->AddToolbar(std::move(toolbar));
  added->EnsurePanel();
  // The new tool bar has no tools yet, so its panel is made but kept hidden.
  if (TDockToolbar* panel = added->Panel()) panel->Hide();
  FillToolbars();
  // The new tool bar is taken to be the manager's last one, so the last entry is chosen.
  SelectToolbarAt(FManager->GetToolbarCount() - 1);
  FillPlacements();
  UpdateActions();
}

void TToolbarsPropPanel::EditToolbar() {
  TSCToolbar* toolbar = SelectedToolbar();
  if (!toolbar) return;
  // Remembered because refilling the combo box, needed to show a changed caption, loses the
  // selection.
  const int index = FCombo->GetItemIndex();
  if (!RunToolbarDialog(toolbar) || !FManager) return;
  FillToolbars();
  SelectToolbarAt(index);
  FillPlacements();
  UpdateActions();
}

void TToolbarsPropPanel::DeleteToolbar() {
  TSCToolbar* toolbar = SelectedToolbar();
  if (!toolbar) return;
  if (!AskYesNo("Удаление панели", "Продолжить?", this)) return;
  // Both are checked again after the question, as the manager or this tool bar may have gone while
  // it was open.
  if (!FManager || !ManagerHasToolbar(toolbar)) return;
  const int index = FCombo->GetItemIndex();
  // The placement items go first: they name placements that go with the tool bar.
  FPlacements->Items()->Clear();
  FManager->RemoveToolbar(toolbar);
  FillToolbars();
  SelectToolbarAt(index);
  FillPlacements();
  // Single-placement tools that were on the deleted tool bar may be free again, so the available
  // list is rebuilt too.
  FillTools();
  UpdateActions();
}

void RegisterToolbarsPage() {
  // Makes a repeated call harmless: the page is not registered a second time.
  if (AppOptPanelClassList().Contains(&TToolbarsPropPanel::ClassInfo())) return;
  RegisterAppOptPanelClass<TToolbarsPropPanel>();
}

}  // namespace kr
