/*
 * Provides an action that stands for another scenario entity's action, stored as an entity name
 * and an action name, with the dialog and property panel that edit it. Executing hands the action
 * to its resolver. In the panel, LoadValues copies the action into the edits and the panel's own
 * fields, the dialog changes only those fields, and ApplyValues writes them back to the action.
 */
#include "runtime/scenario/action_ref.h"

#include <mutex>

#include "foundation/cells/cell.h"
#include "storage/base/component_saver.h"
#include "platform/gui/keys.h"
#include "ui/controls/form.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/tree_items.h"

namespace kr {

TKRActionEntityRef::TKRActionEntityRef(plat::TComponent* owner) : TKRCustomAction(owner) {
  // Without a resolver, executing does nothing.
  OnExecute = [this](TObject*) {
    if (FResolver) FResolver->ResolveEntityRef(this);
  };
}

TKRActionEntityRef::~TKRActionEntityRef() = default;

// An empty caption and a zero shortcut are left out, while both names are always written.
// LoadFromMaker reads all four keys regardless, so an absent one has to convert to an empty
// caption or zero.
void TKRActionEntityRef::SaveToMaker(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  if (!Caption().empty()) saver.WriteValue("Caption", StringToCell(Caption()));
  if (ShortCut() != 0) saver.WriteValue("ShortCut", IntegerToCell(ShortCut()));
  saver.WriteValue("EntityName", StringToCell(EntityName));
  saver.WriteValue("ActionName", StringToCell(ActionName));
}

void TKRActionEntityRef::LoadFromMaker(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  SetCaption(CellToString(saver.ReadValue("Caption")));
  SetShortCut(static_cast<plat::TShortCut>(CellToInteger(saver.ReadValue("ShortCut"))));
  EntityName = CellToString(saver.ReadValue("EntityName"));
  ActionName = CellToString(saver.ReadValue("ActionName"));
}

// --- TSelectActionDialog ---

namespace {

// Builds exactly two levels: entities at the top, their actions beneath. Nested entities are also
// added at the top, and one without a name or actions gets no row though its children are still
// visited. The selection methods rely on this shape, taking a row with a parent for an action.
void ListEntityActions(TKRTree* tree, TCustomScenarioEntity* entity) {
  TKRActionList& actions = entity->EntityActions();
  if (!entity->IdentName().empty() && actions.Count() > 0) {
    auto* item = new TKRTreeItem(tree, "object", entity->IdentName());
    for (int i = 0; i < actions.Count(); ++i) {
      new TKRTreeItem(item, "execution", actions.GetAction(i)->Caption());
    }
  }
  for (int i = 0; i < entity->GetChildCount(); ++i) ListEntityActions(tree, entity->GetChild(i));
}

}  // namespace

TSelectActionDialog::TSelectActionDialog(plat::TComponent* owner) : TKRCustomListDialog(owner) {
  if (TKRTextContainer* text = GetCaption()) text->SetText("Выбор действия");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  Tree()->OnChange = [this](TObject*) { UpdateOK(); };
  UpdateOK();
}

void TSelectActionDialog::LoadValues() {
  TKRCustomListDialog::LoadValues();
  Tree()->Items()->Clear();
  // Listing starts at the directory owner, not at the entity itself, so actions of its other
  // descendants are offered too. Without an entity or owner the list stays empty.
  TCustomScenarioEntity* root = FEntity ? FEntity->FindDirectoryOwner() : nullptr;
  if (root) ListEntityActions(Tree(), root);
  UpdateOK();
}

std::string TSelectActionDialog::SelectedEntityName() const {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  auto* parent = item ? dynamic_cast<TKRTreeItem*>(item->GetParentItem()) : nullptr;
  return parent ? parent->Text() : std::string();
}

// The row's text is the action's Caption, so the caption is what ends up in ActionName. An entity
// row has no parent and gives an empty name.
std::string TSelectActionDialog::SelectedActionName() const {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  auto* action = item && item->GetParentItem() ? dynamic_cast<TKRTreeItem*>(item) : nullptr;
  return action ? action->Text() : std::string();
}

void TSelectActionDialog::UpdateOK() {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  ActionOk->SetEnabled(item && item->GetParentItem());
}

// --- TKRActionEntityRefPropPanel ---

TKRActionEntityRefPropPanel::TKRActionEntityRefPropPanel(plat::TComponent* owner)
    : TKRPropPanelCustom(owner) {
  SetCaption("Ссылка на действие");
  SetImageAddr("execution");
  {
    TLayoutSaver saver;
    LayoutBegin(this, loVertical, -1, -1);
    FCaptionEdit = LayoutAddEdit("Название", ckLeft);
    FHotKeyEdit = LayoutAddEdit("Горячая клавиша", ckLeft);
    FActionEdit = LayoutAddEdit("Действие", ckLeft);
  }
  // The edit shows two names joined by a dot and is never parsed back, so typing is blocked and
  // the target changes through ChooseAction.
  FActionEdit->SetOptions(FActionEdit->Options() | poReadOnly);
  FActionEdit->Image().SetImageAddr("view");
  FActionEdit->OnClick = [this](TObject*) { ChooseAction(); };
}

// Changes only the panel; the action keeps its old target until ApplyValues. Names "Склад" and
// "Открыть" show as "Склад.Открыть".
void TKRActionEntityRefPropPanel::SetTarget(const std::string& entityName,
                                           const std::string& actionName) {
  FEntityName = entityName;
  FActionName = actionName;
  FActionEdit->SetTextSilently(FEntityName + "." + FActionName);
}

void TKRActionEntityRefPropPanel::LoadValues() {
  if (!FAction) return;
  FCaptionEdit->SetTextSilently(FAction->Caption());
  FHotKeyEdit->SetTextSilently(FAction->ShortCut() ? plat::ShortCutToText(FAction->ShortCut())
                                                   : std::string());
  SetTarget(FAction->EntityName, FAction->ActionName);
}

void TKRActionEntityRefPropPanel::ApplyValues() {
  if (!FAction) return;
  FAction->SetCaption(FCaptionEdit->Text().Text());
  FAction->SetShortCut(plat::TextToShortCut(FHotKeyEdit->Text().Text()));
  // Taken from the fields, not split from the edit's text, so names that contain a dot survive.
  FAction->EntityName = FEntityName;
  FAction->ActionName = FActionName;
}

void TKRActionEntityRefPropPanel::ChooseAction() {
  TSelectActionDialog dialog(FindParentForm(this));
  dialog.SetEntity(FAction ? FAction->Resolver() : nullptr);
  if (dialog.ShowModal() != mrOk) return;
  const std::string action = dialog.SelectedActionName();
  // An empty action name keeps the previous target.
  if (!action.empty()) SetTarget(dialog.SelectedEntityName(), action);
}

void RegisterActionRefClasses() {
  static std::once_flag once;
  std::call_once(once, [] { ActionClassList().RegisterClasses({&TKRActionEntityRef::ClassInfo()}); });
}

}  // namespace kr
