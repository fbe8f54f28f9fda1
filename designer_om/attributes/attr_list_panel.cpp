/*
 * Shows the attributes of one class in a tree and runs the actions on them from a tool bar, a
 * popup menu and a double click that share the same action objects. The panel keeps only the class
 * address and finds the model objects anew for each operation, since they may vanish while dialogs
 * are open. Actions that change metadata directly do so through RunInOMUpdate and then refill the
 * list; modeless dialogs refill it when they close. Refill ends in UpdateActions, as does each
 * change of the tree's selection, so the buttons follow both the list and the selection.
 */
#include "designer_om/attributes/attr_list_panel.h"

#include <iterator>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/attributes/attr_create_dialog.h"
#include "designer_om/attributes/attr_dialogs.h"
#include "designer_om/attributes/attr_props_dialog.h"
#include "designer_om/relations/om_update.h"
#include "designer_om/relations/relation_panel.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/omui/om_tree_managers.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/dialogs.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Both relation dialogs, the creating and the showing one, take this same name together with
// KeepState.
constexpr const char* kRelationPanelName = "TOMRelationPropPanel";

// The form a control stands on; nil when it stands on none.
TKRCustomForm* FormOf(plat::TControl* control) {
  // The walk begins at the parent, so a control that is itself a form is not its own answer. The
  // nearest enclosing form wins when forms are nested.
  for (plat::TWinControl* up = control ? control->Parent() : nullptr; up; up = up->Parent()) {
    auto* panel = dynamic_cast<TKRCustomPanel*>(up);
    if (panel && panel->AsForm()) return panel->AsForm();
  }
  return nullptr;
}

}  // namespace

TOMAttrListPanel::TOMAttrListPanel(plat::TComponent* owner) : TKRListPropPanel(owner) {
  SetCaption("Список атрибутов");
  SetImageAddr("attribute");
  Tree()->SetListStyle();
  Tree()->SetShowGrayRows(true);

  FCreateAttr = TKRAction::Create(this, [this](TObject*) { CreateAttribute(); },
                                  "attribute::::add", "Создать новый атрибут", "Создать атрибут",
                                  "");
  FAttrProps = TKRAction::Create(this, [this](TObject*) { ShowAttrProps(); }, "view", "",
                                 "Свойства атрибута", "");
  FCreateRelation = TKRAction::Create(this, [this](TObject*) { CreateRelation(); },
                                      "directref::::add", "", "Создать отношение", "");
  FRelationProps = TKRAction::Create(this, [this](TObject*) { ShowRelationProps(); },
                                     "directref::::view", "", "Свойства отношения", "");
  FMerge = TKRAction::Create(this, [this](TObject*) { MergeAttribute(); }, "attr-merge", "",
                             "Сведение атрибута", "");
  FRaise = TKRAction::Create(this, [this](TObject*) { RaiseAttribute(); }, "attr-raise", "",
                             "Поднятие атрибута", "");
  FDelete = TKRAction::Create(this, [this](TObject*) { DeleteAttribute(); }, "cancel", "",
                              "Удалить атрибут", "");

  // A null entry marks a separator. Building the tool bar and the menu from this one array keeps
  // them in the same order.
  TKRAction* const order[] = {FCreateAttr, FAttrProps, FCreateRelation, FRelationProps,
                                    nullptr,     FMerge,     FRaise,          nullptr,
                                    FDelete};
  FMenu = new TKRPopupMenu(this);
  for (TKRAction* action : order) {
    if (action) {
      ToolBar()->AddActionButton(action);
      TKRMenuItem::CreateForAction(FMenu, action);
    } else {
      ToolBar()->AddSeparator();
      TKRMenuItem::CreateSeparator(FMenu);
    }
  }
  Tree()->SetPopupMenu(FMenu);
  Tree()->DblClickAction = FAttrProps;
  Tree()->OnChange = [this](TObject*) { UpdateActions(); };
  // No class is set yet and the flags are still zero, so this first call disables every action and
  // hides those that depend on a flag.
  UpdateActions();
}

TOMAttrListPanel::~TOMAttrListPanel() {
  // The handler works on members of this panel, and the tree may outlive them during destruction,
  // so it is detached first.
  Tree()->OnChange = nullptr;
  // The dialogs still open go with the panel as its components; they refill nothing then.
  for (TKRCustomPanel* dialog : FOpenDialogs) dialog->RemoveFreeNotification(this);
  FOpenDialogs.clear();
}

void TOMAttrListPanel::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) {
  if (address.get() != FTypeAddr.get()) FTypeAddr = std::move(address);
  Refill();
}

// Nil covers an unset or invalid address, a facade that is not open and a deleted class alike.
// Callers treat all of these as an empty list with nothing to create.
TOMType* TOMAttrListPanel::ListedType() const {
  if (!TOMAddr::IsValid(FTypeAddr.get()) || !OMGlobal().IsOpen()) return nullptr;
  TOMType* type = OMGlobal().TypeByAddr(*FTypeAddr);
  return type && !type->IsDeleted() ? type : nullptr;
}

// Sorting attributes and those with the declaration flag stay out whatever the options say. The
// rest need the flag of their own kind: with OptionFlags 4 a relation end is left out, with 12
// both kinds are listed.
bool TOMAttrListPanel::IsListed(const TOMAttr& attr) const {
  if (TMetaConstructor::IsSortingAttr(attr.Attr) || attr.IsDeclFlagSet()) return false;
  return attr.IsRelation() ? (OptionFlags & kAttrListRelations) != 0
                           : (OptionFlags & kAttrListPlain) != 0;
}

TOMAttr* TOMAttrListPanel::ItemAttr(TKRCustomTreeItem* item) {
  auto* address = item ? dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(item)) : nullptr;
  if (!TOMAddr::IsValid(address) || !OMGlobal().IsOpen()) return nullptr;
  TOMAttr* attr = OMGlobal().AttrByAddr(*address);
  return attr && !attr->IsDeleted() ? attr : nullptr;
}

TOMAttr* TOMAttrListPanel::SelectedAttr() const { return ItemAttr(Tree()->FirstSelected()); }

// The class id is compared as well as the attribute id. After a switch from class 7 to class 9,
// the old item for attribute 3 does not match attribute 3 of the new class, so Refill makes a new
// item and drops the old one.
TKRCustomTreeItem* TOMAttrListPanel::AttrItem(std::int32_t ida) const {
  TKRTreeItemList* items = Tree()->Items();
  for (int i = 0; i < items->Count(); ++i) {
    TKRCustomTreeItem* item = items->GetItem(i);
    auto* address = dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(item));
    if (address && FTypeAddr && address->IDT == FTypeAddr->IDT && address->IDA == ida)
      return item;
  }
  return nullptr;
}

void TOMAttrListPanel::ShowColumns() {
  TKRTree* tree = Tree();
  if (OptionFlags & kAttrListDetails) {
    tree->SetColumnsVisible(true);
    // LoadValues can run repeatedly, and columns are added only when there are none, so they do
    // not pile up.
    if (tree->ColumnCount() == 0) {
      tree->AddColumn("Атрибут", "attribute", 150);
      tree->AddColumn("Дополнительная информация", "res>help", 400);
    }
  } else {
    tree->SetColumnsVisible(false);
    tree->ClearColumns();
  }
}

void TOMAttrListPanel::LoadValues() {
  ShowColumns();
  Refill();
}

void TOMAttrListPanel::ShowAttr(TKRCustomTreeItem* item, TOMAttr& attr) {
  ShowEntityOnControl(item, &attr, kShowIcon | kShowCaption | kShowAddr | kShowNumber);
  if (!(OptionFlags & kAttrListDetails)) return;
  // The cast relies on Refill, which creates the items as TKRTreeItem.
  auto* treeItem = static_cast<TKRTreeItem*>(item);
  TKRItemValue* details = treeItem->GetValue(1);
  if (attr.IsRelation()) {
    details->GetImageContainer(0)->SetImageAddr(attr.IsRelationOut() ? "directref" : "backref");
    details->GetTextContainer()->SetText(plat::Format(
        kRelationDetailsFormat,
        {std::string(RelationKindText(attr.RelationKind())), static_cast<int>(attr.GetMultiplicity())}));
  } else {
    // A kept item may carry details from an earlier fill, so they are cleared rather than left
    // alone.
    details->GetImageContainer(0)->SetImageAddr("");
    details->GetTextContainer()->SetText("");
  }
}

void TOMAttrListPanel::Refill() {
  TKRTree* tree = Tree();
  {
    TKRTreeUpdateScope update(tree);
    // Every listed attribute takes its present item to its place in declaration order, or a
    // new one there; what stays behind the last place shows attributes no longer listed.
    int place = 0;
    if (TOMType* type = ListedType()) {
      TOMAttr* attr = nullptr;
      while (type->NextAttr(attr)) {
        if (!attr || attr->IsDeleted() || !IsListed(*attr)) continue;
        TKRCustomTreeItem* item = AttrItem(attr->ID);
        if (item && item->GetIndex() < place) item = nullptr;  // taken already
        if (!item) item = new TKRTreeItem(tree);
        // Suppose the items are A, B, C, and B is gone while D is new. A takes place 0, C moves
        // from index 2 to 1 and pushes B back, and D gets place 2. The order is then A, C, D, B
        // with place at 3, and the loop below deletes B. With no listed type, place stays 0 and
        // the tree is emptied.
        item->SetIndex(place++);
        ShowAttr(item, *attr);
      }
    }
    TKRTreeItemList* items = tree->Items();
    while (items->Count() > place) delete items->GetItem(items->Count() - 1);
  }
  // This runs after the tree's update scope has closed, because deleting items may have removed
  // the selected one.
  UpdateActions();
}

void TOMAttrListPanel::UpdateActions() {
  TKRLayout* layout = ToolBar()->Layout();
  if (layout) layout->BeginUpdate();
  // The destructor ends the layout update on every way out, including an exception from one of the
  // lookups below.
  struct TEnd {
    TKRLayout* Layout;
    ~TEnd() {
      if (Layout) Layout->EndUpdate();
    }
  } end{layout};
  const std::uint8_t flags = OptionFlags;
  const bool create = (flags & kAttrListCreate) != 0;
  const bool modify = (flags & kAttrListModify) != 0;
  const bool relations = (flags & kAttrListRelations) != 0;
  const bool classValid = ListedType() != nullptr;
  TOMAttr* selected = SelectedAttr();

  // Two flags must meet here: with OptionFlags 9 (create and relations) the relation action shows
  // while this one stays hidden. Merge and raise have no visibility rule and only follow the
  // selection.
  FCreateAttr->SetVisible(create && (flags & kAttrListPlain));
  FCreateAttr->SetEnabled(classValid);
  FAttrProps->SetVisible(modify);
  FAttrProps->SetEnabled(selected != nullptr);
  FCreateRelation->SetVisible(create && relations);
  FCreateRelation->SetEnabled(classValid);
  FRelationProps->SetVisible(modify && relations);
  FRelationProps->SetEnabled(selected && selected->IsRelation());
  FMerge->SetEnabled(selected != nullptr);
  FRaise->SetEnabled(selected != nullptr);
  FDelete->SetVisible(modify);
  FDelete->SetEnabled(selected != nullptr);
}

// An attribute that is not listed leaves the selection untouched, because the item is looked up
// before anything is cleared.
void TOMAttrListPanel::SelectAttr(std::int32_t ida) {
  TKRCustomTreeItem* item = AttrItem(ida);
  if (!item) return;
  Tree()->ClearSelection();
  Tree()->SelectItem(item);
  Tree()->MakeItemVisible(item);
}

void TOMAttrListPanel::PlaceDialog(TKRCustomForm& dialog, TKRAction* action) {
  // The main form is the fallback parent, used when the panel stands on no form or on one without
  // a parent.
  plat::TWinControl* parent = plat::Application().MainForm;
  if (TKRCustomForm* form = FormOf(this); form && form->Parent()) parent = form->Parent();
  if (parent && parent != &dialog) dialog.SetParent(parent);
  if (TObject* source = action->SourceObject()) dialog.SetTarget(source);
}

// FOpenDialogs tracks every modeless dialog, while FAttrPropDialog and FRelationDialog point to
// the latest of their kind. If a second properties dialog is opened and the first one closes, the
// comparison fails and the pointer to the second is kept. The closing dialog must leave the
// vector, or the panel's destructor would touch a freed object.
void TOMAttrListPanel::WatchDialog(TKRCustomPanel* dialog) {
  FOpenDialogs.push_back(dialog);
  dialog->AddFreeNotification(this, [this](TKRCustomPanel* closed) {
    std::erase(FOpenDialogs, closed);
    if (closed == FAttrPropDialog) FAttrPropDialog = nullptr;
    if (closed == FRelationDialog) FRelationDialog = nullptr;
    Refill();
  });
}

void TOMAttrListPanel::CreateAttribute() {
  if (!ListedType()) return;
  auto dialog = std::make_unique<TOMAttrCreateDialog>();
  PlaceDialog(*dialog, FCreateAttr);
  // The dialog takes ownership of the address it is given, so it gets a clone and the panel keeps
  // its own.
  dialog->SetOwnerType(CloneOMAddr(FTypeAddr.get()));
  if (!dialog->Execute()) return;
  const TOMAttrAddr* created = dialog->CreatedAttr();
  // The created address belongs to the dialog, so its id is copied out; 0 means nothing was made.
  // The refill has to come before SelectAttr, which can only find an item already in the tree.
  const std::int32_t ida = created ? created->IDA : 0;
  Refill();
  if (ida) SelectAttr(ida);
}

void TOMAttrListPanel::DeleteAttribute() {
  TOMAttr* attr = SelectedAttr();
  if (!attr) return;
  std::unique_ptr<TOMAttrAddr> address = attr->AttrAddr();
  // The question is asked before the update is opened, so no update stays pending while the user
  // decides, and a refusal changes nothing.
  if (!AskYesNo(kAttrDeleteCaption, kAttrDeleteQuestion, FDelete->SourceObject())) return;
  // The question ran a message loop: the attribute is looked up again.
  RunInOMUpdate([&address] {
    if (TOMAttr* target = AttrOfAddr(address.get())) target->Delete();
  });
  Refill();
}

void TOMAttrListPanel::ShowAttrProps() {
  TOMAttr* attr = SelectedAttr();
  if (!attr) return;
  // The dialog has the panel as its owner, but the unique pointer guards it until it is shown: if
  // a step in between raises, it is freed here. After release, the panel's component ownership
  // takes over.
  auto dialog = std::make_unique<TOMAttrPropDialog>(this);
  PlaceDialog(*dialog, FAttrProps);
  dialog->SetAttrAddr(attr->AttrAddr());
  dialog->Show();
  FAttrPropDialog = dialog.release();
  WatchDialog(FAttrPropDialog);
}

void TOMAttrListPanel::CreateRelation() {
  if (!ListedType()) return;
  // This dialog is modal and gets no owner, so it ends with this method and needs no WatchDialog.
  // The inner panel is owned by the dialog and goes with it.
  auto dialog = std::make_unique<TKRPropHostDialog>();
  dialog->SetName(kRelationPanelName);
  dialog->KeepState = true;
  auto* panel = new TOMRelationPropPanel(dialog.get());
  panel->SetCaption("Создание нового отношения");
  panel->SetImageAddr("scroll::::new");
  panel->SetOwnerType(CloneOMAddr(FTypeAddr.get()));
  dialog->SetPanel(panel);
  PlaceDialog(*dialog, FCreateRelation);
  dialog->FitToPreferredHeight();
  if (dialog->Execute()) Refill();
}

void TOMAttrListPanel::ShowRelationProps() {
  TOMAttr* attr = SelectedAttr();
  if (!attr || !attr->IsRelation()) return;
  auto dialog = std::make_unique<TKRPropHostDialog>(this);
  dialog->SetName(kRelationPanelName);
  dialog->KeepState = true;
  auto* panel = new TOMRelationPropPanel(dialog.get());
  panel->SetAttrAddr(attr->AttrAddr());
  dialog->SetPanel(panel);
  PlaceDialog(*dialog, FRelationProps);
  // The height is fitted once the panel is in place, since it depends on the content.
  dialog->FitToPreferredHeight();
  dialog->Show();
  FRelationDialog = dialog.release();
  WatchDialog(FRelationDialog);
}

void TOMAttrListPanel::MergeAttribute() {
  TOMType* type = ListedType();
  TOMAttr* selected = SelectedAttr();
  if (!type || !selected) return;
  // Only the ids are carried across the modal dialog. The type and attribute pointers may no
  // longer be valid when it returns.
  const std::int32_t idt = type->ID;
  const std::int32_t selectedIDA = selected->ID;
  std::vector<TObject*> offered;
  TOMAttr* attr = nullptr;
  // This loop does not ask IsListed, so attributes the option flags keep out of the tree can be
  // chosen as well.
  while (type->NextAttr(attr))
    if (attr && !attr->IsDeleted()) offered.push_back(attr);
  auto dialog = std::make_unique<TOMSelectDialog>();
  dialog->GetCaption()->SetText(kAttrMergeChoiceCaption);
  PlaceDialog(*dialog, FMerge);
  dialog->SetEntities(offered);
  if (!dialog->Execute()) return;
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  if (!TOMAddr::IsValid(chosen)) return;
  // The chosen address belongs to the dialog, and its id is all the update needs. The order of the
  // ids in MergeAttrs matters: the one chosen in the dialog comes before the one selected in the
  // list.
  const std::int32_t chosenIDA = chosen->IDA;
  RunInOMUpdate([&] { AttrDialogsConstructor().MergeAttrs(idt, chosenIDA, selectedIDA); });
  LoadValues();
}

void TOMAttrListPanel::RaiseAttribute() {
  TOMType* type = ListedType();
  TOMAttr* selected = SelectedAttr();
  if (!type || !selected) return;
  // As in MergeAttribute, ids replace the model pointers before the dialog runs, and the
  // ancestor's id is copied from the dialog's own address afterwards. Cancelling or choosing no
  // valid ancestor returns before an update is begun.
  const std::int32_t idt = type->ID;
  const std::int32_t ida = selected->ID;
  auto dialog = std::make_unique<TOMTypeAncestorSelectDialog>();
  dialog->GetCaption()->SetText(kAttrRaiseChoiceCaption);
  PlaceDialog(*dialog, FRaise);
  dialog->SetType(CloneOMAddr(FTypeAddr.get()));
  if (!dialog->Execute()) return;
  const TOMTypeAddr* ancestor = dialog->GetSelectedType();
  if (!TOMAddr::IsValid(ancestor)) return;
  const std::int32_t ancestorIDT = ancestor->IDT;
  RunInOMUpdate([&] { AttrDialogsConstructor().LiftAttr(idt, ida, ancestorIDT); });
  // The raised attribute stays listed as inherited; where it had to take a new id, its item
  // would show an attribute that is gone, so the list follows.
  Refill();
}

}  // namespace kr
