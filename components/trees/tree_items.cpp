/*
 * Turns tree templates into nodes: a label gives one fixed node per level, an object list gives
 * one node per row of a data source. In run mode an object list waits for the first rows of its
 * own source, the model; then BuildItems makes a group for the level with a copy of that source,
 * and the copy's change signal leads through GroupRows to FillGroup, which merges rows into nodes.
 * In design mode a single placeholder node stands for the list. A group is listed both in the
 * level's owning collection and in the template's non-owning one, and its destructor leaves both.
 */
#include "components/trees/tree_items.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "components/data/modal_caller.h"
#include "components/design/design_forms.h"
#include "components/fields/ref_button.h"
#include "components/trees/tree_item_panels.h"
#include "data/facade/om_global.h"
#include "datasources/base/ds_links.h"
#include "datasources/base/ds_selection.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/settings/cl_setting.h"
#include "foundation/base/errors.h"
#include "foundation/base/flag_scope.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "foundation/containers/signals.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "platform/format.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "runtime/client/app_signals.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/client_session.h"
#include "storage/base/atom_value_base.h"
#include "storage/base/component_saver.h"
#include "storage/forms/form_load_options.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/dialogs.h"
#include "ui/images/image.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The node's object record when it is an object list's; nil otherwise.
TDSListItemRec* ListRecord(const TKRCustomTreeItem* node) {
  return dynamic_cast<TDSListItemRec*>(NodeRecord(node));
}


// Puts the menu item made for the action at the position of the menu's top level (clamped).
void InsertActionItem(TKRPopupMenu* menu, TKRCustomAction* action, int position) {
  TKRMenuItem* item = TKRMenuItem::CreateForAction(menu, action);
  plat::TMenuItem* root = menu->Items();
  // A negative position leaves the item where CreateForAction put it.
  if (position < 0 || !root) return;
  root->Remove(item);
  // The item was taken out first, so Count() covers the other items only: with three others,
  // position 5 becomes 3.
  root->Insert(std::min(position, root->Count()), item);
}

// A missing address equals nothing, not even another missing one, so ItemSelected still sets the
// object when the source has no current one.
bool SameObject(const TOMDObjAddr* a, const TOMDObjAddr* b) {
  if (!a || !b) return false;
  return a->IsEqualTo(*b);
}

// The current object of a data source: a client data source's is its current row's (the record
// of the current object in the data source's base is kept by the server half only).
const TOMDObjAddr* CurrentObjectOf(TCustomDataSource& source) {
  if (auto* client = dynamic_cast<TClDataSource*>(&source)) return client->GetCurrentObjAddr();
  return source.GetCurrentAddr();
}

}  // namespace

// --- TDPTreeItemLabel ----------------------------------------------------------------------------

TDPTreeItemLabel::TDPTreeItemLabel(plat::TComponent* owner) : TDPTreeItemCustom(owner) {}

TDPTreeItemLabel::~TDPTreeItemLabel() = default;

void TDPTreeItemLabel::Assign(const TObject* source) {
  TDPTreeItemCustom::Assign(source);
  // A source of another template class passes on only what the base class copies; the text then
  // stays as it was.
  if (auto* label = dynamic_cast<const TDPTreeItemLabel*>(source)) FText = label->FText;
}

void TDPTreeItemLabel::SaveToMaker(TObjMaker& maker) {
  TDPTreeItemCustom::SaveToMaker(maker);
  TComponentSaver(&maker).WriteValue(kLabelTextKey, StringToCell(FText));
}

void TDPTreeItemLabel::LoadFromMaker(TObjMaker& maker) {
  TDPTreeItemCustom::LoadFromMaker(maker);
  PCell text = TComponentSaver(&maker).ReadValue(kLabelTextKey);
  // A record without this value keeps the current text; a value of another kind is an error and
  // isn't converted.
  if (!text) return;
  if (CellKind(text) != kCellStr) {
    RaiseError(plat::Format("Неверный тип значения \"%s\"", {kLabelTextKey}));
  }
  FText = CellToString(text);
}

// Adds at most one node per level: a repeated call finds the node already tagged with this
// template and leaves. The new node joins the level through its parent, the list's owner.
void TDPTreeItemLabel::BuildItems(TKRTreeItemList* list) {
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    if (NodeTemplate(list->GetItem(i)) == this) return;
  }
  auto* node = new TKRTreeItem(list->Owner(), std::string(), FText);
  SetNodeTemplate(node, this);
  node->SetHasChildren(HasChildTemplates());
}

void TDPTreeItemLabel::ShowItem(TKRCustomTreeItem* node) {
  // Brings an existing node up to date with the text; nodes of other classes are skipped.
  if (auto* item = dynamic_cast<TKRTreeItem*>(node)) item->GetTextContainer()->SetText(FText);
}

bool TDPTreeItemLabel::EditProps(TObject* target) { return EditLabelProps(*this, target); }

std::string TDPTreeItemLabel::ClassCaption() const { return kLabelClassCaption; }

std::string TDPTreeItemLabel::ClassImageName() const { return kLabelClassImage; }

// --- TDSListItemRec ------------------------------------------------------------------------------

TDSListItemRec::TDSListItemRec(TDSListGroup* group, std::unique_ptr<TOMDObjAddr> objAddr)
    : FGroup(group), FObjAddr(std::move(objAddr)) {
  // The group keeps a plain pointer to the record. The node owns the record, so either side may go
  // first and has to sign off from the other.
  if (FGroup) FGroup->Add(this);
}

TDSListItemRec::~TDSListItemRec() {
  // FGroup is nil here when the group was destroyed earlier, as its destructor clears the pointer
  // in the records it lists.
  if (FGroup) FGroup->Remove(this);
}

// --- TDSListGroup --------------------------------------------------------------------------------

TDSListGroup::TDSListGroup(TDPTreeItemDSListCustom* itemTemplate, TKRTreeItemList* nodeList)
    : FTemplate(itemTemplate), FNodeList(nodeList) {}

// The records belong to nodes that may outlive the group, so their back pointers are cleared
// before anything else. The fields go before the data source because they point to it.
TDSListGroup::~TDSListGroup() {
  for (int i = 0; i < Count(); ++i) {
    if (auto* record = static_cast<TDSListItemRec*>(Get(i))) record->FGroup = nullptr;
  }
  Clear();
  // A copy: each collection takes itself out of the list.
  const std::vector<TDSListGroups*> collections = FCollections;
  for (TDSListGroups* collection : collections) collection->Forget(this);
  FFields.clear();
  DropDataSource();
}

void TDSListGroup::SetDataSource(TClDataSource* source) {
  // Setting the same source again must not subscribe a second time. Fields already added aren't
  // rebound here, so the source has to be set before AddField, as EnsureGroup does.
  if (source == FDataSource) return;
  FConnections.reset();
  FDataSource = source;
  if (!FDataSource) return;
  FConnections = std::make_unique<TSignalConnections>(this);
  FConnections->Connect(FDataSource->DestroyingSignal(),
                        SignalHandler<&TDSListGroup::SourceFreed>(this));
}

void TDSListGroup::SourceFreed(TObject*, std::intptr_t) {
  // The source is being destroyed by someone else: with the pointer gone, DropDataSource later
  // finds nothing to free.
  FDataSource = nullptr;
  for (auto& field : FFields) field->SetDataSource(nullptr);
}

void TDSListGroup::DropDataSource() {
  TClDataSource* source = FDataSource;
  if (!source) return;
  // Disconnected before the source is freed, so its destroying signal doesn't come back into
  // SourceFreed during the group's own cleanup.
  FConnections.reset();
  FDataSource = nullptr;
  for (auto& field : FFields) field->SetDataSource(nullptr);
  // The entity's list holds it; taken out and freed, it leaves the form's directory. A source
  // the entity no longer lists is left to whoever holds it.
  TDPTreeCustom* entity = FTemplate ? FTemplate->Entity() : nullptr;
  // The extracted source is freed when this local goes out of scope, after the fields have let go
  // of it.
  std::unique_ptr<TScenarioDataSource> owned =
      entity ? entity->ExtractDataSource(source) : nullptr;
}

void TDSListGroup::AddField(std::unique_ptr<TDPItemField> field) {
  // The field takes the source the group has at this moment, which may be nil.
  field->SetDataSource(FDataSource);
  FFields.push_back(std::move(field));
}

// --- TDSListGroups -------------------------------------------------------------------------------

TDSListGroups::TDSListGroups(bool owning) : FOwning(owning) {}

TDSListGroups::~TDSListGroups() {
  // The groups are copied out and unlinked before any is deleted. Otherwise a group's destructor
  // would call Forget on this half-destroyed collection. A deleted group still takes itself out of
  // its other collections.
  std::vector<TDSListGroup*> groups;
  for (int i = 0; i < Count(); ++i) groups.push_back(Group(i));
  Clear();
  for (TDSListGroup* group : groups) {
    auto& collections = group->FCollections;
    collections.erase(std::remove(collections.begin(), collections.end(), this),
                      collections.end());
  }
  if (!FOwning) return;
  for (TDSListGroup* group : groups) delete group;
}

void TDSListGroups::AddGroup(TDSListGroup* group) {
  // Nil and repeated groups are ignored, which keeps FCollections free of duplicates: it mirrors
  // the collections that list the group.
  if (!group || IndexOf(group) >= 0) return;
  Add(group);
  group->FCollections.push_back(this);
}

// Undoes both halves of AddGroup; the group itself stays alive.
void TDSListGroups::Forget(TDSListGroup* group) {
  Remove(group);
  auto& collections = group->FCollections;
  collections.erase(std::remove(collections.begin(), collections.end(), this), collections.end());
}

// EnsureGroup looks here before making a group, so a level holds one group per object list
// template.
TDSListGroup* TDSListGroups::FindTemplate(const TDPTreeItemDSListCustom* itemTemplate) const {
  for (int i = 0; i < Count(); ++i) {
    if (Group(i)->Template() == itemTemplate) return Group(i);
  }
  return nullptr;
}

TDSListGroup* TDSListGroups::FindSource(const TClDataSource* source) const {
  // Groups without a source hold nil, so a nil argument would otherwise match the first of them.
  if (!source) return nullptr;
  for (int i = 0; i < Count(); ++i) {
    if (Group(i)->DataSource() == source) return Group(i);
  }
  return nullptr;
}

// Deletes the groups even when the collection is non-owning: this is how a template frees groups
// that the levels' collections own.
void TDSListGroups::FreeGroups() {
  // Each group leaves this collection as it goes.
  while (Count() > 0) delete Group(Count() - 1);
}

TDSListGroups* NodeListGroups(TKRTreeItemList* list, bool make) {
  if (!list) return nullptr;
  if (auto* groups = dynamic_cast<TDSListGroups*>(list->Groups())) return groups;
  if (!make) return nullptr;
  // An owning collection: groups still listed in it are deleted with it. Without the make flag the
  // call only looks and leaves the list as it is.
  auto* groups = new TDSListGroups(true);
  list->SetGroups(groups);
  return groups;
}

// --- TDPTreeItemDSListCustom ---------------------------------------------------------------------

TDPTreeItemDSListCustom::TDPTreeItemDSListCustom(plat::TComponent* owner)
    : TDPTreeItemCustom(owner), FGroups(std::make_unique<TDSListGroups>(false)) {
  FSelectAction = TKRAction::CreateWithShortCut(
      this, [this](TObject*) { SelectObject(); }, plat::ShortCut(plat::VK_RETURN, {}),
      kDSListSelectImage, kDSListSelectCaption);
  // The captions given to the two create actions here last until UpdateActions puts in ones built
  // from the source's class.
  FCreateInsideAction = TKRAction::CreateWithShortCut(
      this, [this](TObject*) { CreateObject(false); }, plat::ShortCut(plat::VK_INSERT, {}),
      kDSListCreateImage, kDSListCreateInsideCaption);
  FCreateHereAction =
      TKRAction::Create(this, [this](TObject*) { CreateObject(true); }, kDSListCreateImage,
                        kDSListCreateHereCaption, kDSListCreateHereCaption, std::string());
  FModifyAction = TKRAction::CreateWithShortCut(
      this, [this](TObject*) { ModifyObject(); }, plat::ShortCut(plat::VK_RETURN, {}),
      kDSListModifyImage, kDSListModifyCaption);
  FDeleteAction = TKRAction::CreateWithShortCut(
      this, [this](TObject*) { DeleteObject(); }, plat::ShortCut(plat::VK_DELETE, {}),
      kDSListDeleteImage, kDSListDeleteCaption);
  FPropsAction = TKRAction::Create(
      this, [this](TObject* sender) { EditProps(sender); }, kDSListPropsImage,
      kDSListPropsCaption, kDSListPropsCaption, std::string());
}

TDPTreeItemDSListCustom::~TDPTreeItemDSListCustom() {
  // The handle goes first, so a ReleaseFormCaller call still in the queue no longer finds this
  // object. The groups are freed while the template is still whole, because DropDataSource asks it
  // for the entity, and after the row signals are cut, so no late rows reach FillGroup.
  FHandle.Reset();
  FFormCaller.reset();
  FGroupConnections.reset();
  FGroups->FreeGroups();
  FSourceConnection.reset();
  if (FDataSource) FDataSource->RemoveFreeNotification(this);
}

void TDPTreeItemDSListCustom::Notification(plat::TComponent* component,
                                           plat::TOperation operation) {
  TDPTreeItemCustom::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FDataSource) {
    // FDSIndex is kept, so ResolveDataSource can look the source up again in the directory.
    FSourceConnection.reset();
    FDataSource = nullptr;
  }
}

void TDPTreeItemDSListCustom::SetFormLoadOptions(std::unique_ptr<TFormLoadOptions> options) {
  FFormOptions = std::move(options);
}

// Options that were set or loaded win; otherwise they are made on first use from the source's
// class. Nil without a source or a valid class, which UpdateActionVisibility takes as no
// restriction.
TFormLoadOptions* TDPTreeItemDSListCustom::EnsureFormLoadOptions() {
  if (FFormOptions) return FFormOptions.get();
  const TOMTypeAddr* classAddr = FDataSource ? FDataSource->GetClassAddr() : nullptr;
  if (!TOMAddr::IsValid(classAddr)) return nullptr;
  FFormOptions = TFormLoadOptions::CreateForType(classAddr, FacadeFormLoadTypes());
  return FFormOptions.get();
}

void TDPTreeItemDSListCustom::SetRecursiveRef(std::unique_ptr<TOMAttrAddr> address) {
  FRecursiveRef = std::move(address);
}

TClDataSource* TDPTreeItemDSListCustom::ResolveDataSource() {
  // Index 0 means no source. Loading stores only the index, so the source is looked up on first
  // use; a failed lookup returns nil and is tried again on the next call.
  if (FDataSource || FDSIndex == 0) return FDataSource;
  TDPTreeCustom* entity = Entity();
  TScenarioDSDirectory* directory = entity ? entity->GetDirectory() : nullptr;
  auto* source =
      directory ? dynamic_cast<TClDataSource*>(directory->FindByIndex(FDSIndex)) : nullptr;
  if (source) SetDataSource(source);
  return FDataSource;
}

void TDPTreeItemDSListCustom::SetDataSource(TClDataSource* source) {
  if (FDataSource) {
    FSourceConnection.reset();
    FDataSource->RemoveFreeNotification(this);
  }
  FDataSource = source;
  // The index follows the source, so setting nil also forgets the stored index and
  // ResolveDataSource won't bring the old source back.
  FDSIndex = source ? source->GetDirectoryIndex() : 0;
  if (source) source->FreeNotification(this);
  ArmFirstRows();
  UpdateActions();
}

void TDPTreeItemDSListCustom::ArmFirstRows() {
  // An earlier subscription is dropped first, so FirstRows is connected once however often this is
  // called.
  FSourceConnection.reset();
  if (!FDataSource) return;
  FSourceConnection = std::make_unique<TSignalConnections>(this);
  FSourceConnection->Connect(FDataSource->ChangeSignal(),
                             SignalHandler<&TDPTreeItemDSListCustom::FirstRows>(this));
}

void TDPTreeItemDSListCustom::FirstRows(TObject*, std::intptr_t) {
  // Once: the template's source has its first rows.
  FSourceConnection.reset();
  // From here on BuildItems may create groups. Later changes of the model, such as ItemSelected
  // moving its current object, don't come back here.
  FReady = true;
  TKRTreeItemList* list = FLastNodeList;
  // The remembered list may have been destroyed with its node since, so it is looked for in the
  // tree before use.
  if (list && IsLiveList(list)) BuildItems(list);
}

// The pointer is only compared with the tree's root list and the nodes' child lists, never
// followed, so a stale one is acceptable here. The search passes over the tree's nodes in the
// worst case.
bool TDPTreeItemDSListCustom::IsLiveList(const TKRTreeItemList* list) const {
  TKRCustomTree* tree = TemplateTreeControl();
  if (!tree || !list) return false;
  if (tree->Items() == list) return true;
  for (TKRCustomTreeItem* node : tree->AllItems()) {
    if (node->ChildList() == list) return true;
  }
  return false;
}

void TDPTreeItemDSListCustom::UpdateActions() {
  TClDataSource* source = FDataSource;
  const std::string caption = source ? EntityCaption(source) : std::string();
  // The source's own create text has priority, but only for creating inside; creating at the same
  // level is captioned from the class. Without a source the class name in both captions is empty.
  if (source && !source->ObjCreateString().empty()) {
    FCreateInsideAction->SetCaption(source->ObjCreateString());
  } else {
    FCreateInsideAction->SetCaption(plat::Format(kDSListCreateClassCaption, {caption}));
  }
  FCreateHereAction->SetCaption(plat::Format(kDSListCreateHereClassCaption, {caption}));
}

// --- Records --------------------------------------------------------------------------------------

void TDPTreeItemDSListCustom::Assign(const TObject* source) {
  TDPTreeItemCustom::Assign(source);
  auto* other = dynamic_cast<const TDPTreeItemDSListCustom*>(source);
  if (!other) return;
  // The directory index is copied, not the source pointer: a copy under another entity has to find
  // the source in that entity's directory.
  FDSIndex = other->FDSIndex;
  if (other->FFormOptions) {
    FFormOptions = TFormLoadOptions::Clone(other->FFormOptions.get());
  } else {
    // A template without options gives the copy default ones for its source's class, or none when
    // that class is unknown.
    const TOMTypeAddr* classAddr =
        other->FDataSource ? other->FDataSource->GetClassAddr() : nullptr;
    FFormOptions = TOMAddr::IsValid(classAddr)
                       ? TFormLoadOptions::CreateForType(classAddr, FacadeFormLoadTypes())
                       : nullptr;
  }
  FDeleteEnabled = other->FDeleteEnabled;
  FRecursiveRef = CloneOMAddr(other->FRecursiveRef.get());
}

void TDPTreeItemDSListCustom::SaveToMaker(TObjMaker& maker) {
  TDPTreeItemCustom::SaveToMaker(maker);
  TComponentSaver saver(&maker);
  saver.WriteValue(kDSListIndexKey, IntegerToCell(FDSIndex));
  saver.WriteValue(kDSListDeleteKey, BooleanToCell(FDeleteEnabled ? -1 : 0));
  // Empty options and an unset recursive reference are left out of the record. LoadFromMaker
  // resets both before reading, so a missing value loads as nil.
  if (FFormOptions && !FFormOptions->IsEmpty()) {
    saver.WriteValue(kDSListFormOptsKey, FFormOptions->SaveToRecord());
  }
  if (FRecursiveRef) saver.WriteValue(kDSListRecursiveKey, ValueToCell(FRecursiveRef.get()));
}

void TDPTreeItemDSListCustom::LoadFromMaker(TObjMaker& maker) {
  TDPTreeItemCustom::LoadFromMaker(maker);
  TComponentSaver saver(&maker);
  if (PCell index = saver.ReadValue(kDSListIndexKey)) {
    if (CellKind(index) != kCellInt) {
      RaiseError(plat::Format("Неверный тип значения \"%s\"", {kDSListIndexKey}));
    }
    // Only the index is taken here; ResolveDataSource turns it into a source later.
    FDSIndex = CellToInteger(index);
  }
  if (PCell enabled = saver.ReadValue(kDSListDeleteKey)) {
    FDeleteEnabled = CellToBoolean(enabled, false);
  }
  FFormOptions.reset();
  if (PCell record = saver.ReadValue(kDSListFormOptsKey)) {
    auto options = std::make_unique<TFormLoadOptions>(FacadeFormLoadTypes());
    options->LoadFromRecord(record);
    FFormOptions = std::move(options);
  }
  FRecursiveRef.reset();
  if (PCell cell = saver.ReadValue(kDSListRecursiveKey)) {
    auto address = std::make_unique<TOMAttrAddr>();
    LoadValueFromCell(*address, cell);
    FRecursiveRef = std::move(address);
  }
}

void TDPTreeItemDSListCustom::FieldsChanged() {
  TDPTreeItemCustom::FieldsChanged();
  // Binds the template's own fields to the model. The groups work with copies, which AddField
  // binds to the group's source.
  for (int i = 0; i < FieldCount(); ++i) Field(i)->SetDataSource(FDataSource);
}

// --- Menu and actions ---------------------------------------------------------------------------

void TDPTreeItemDSListCustom::AddMenuItems(TKRPopupMenu* menu) {
  if (!menu) return;
  // Select and the two create items take the first three places in this order, ahead of items
  // already in the menu; modify and delete stay where CreateForAction puts them.
  InsertActionItem(menu, FSelectAction, 0);
  InsertActionItem(menu, FCreateInsideAction, 1);
  InsertActionItem(menu, FCreateHereAction, 2);
  TKRMenuItem::CreateForAction(menu, FModifyAction);
  TKRMenuItem::CreateForAction(menu, FDeleteAction);
}

void TDPTreeItemDSListCustom::AddActions(TKRActionList* list) {
  if (!list) return;
  for (TKRAction* action :
       {FSelectAction, FCreateInsideAction, FCreateHereAction, FModifyAction, FDeleteAction}) {
    list->AddAction(action);
  }
}

// In design mode the default is the properties dialog. In run mode it depends on the form around
// the tree: one with a client setting selects the object, another one opens it for modification.
TKRCustomAction* TDPTreeItemDSListCustom::GetDefaultAction() {
  if (!IsRunMode()) return FPropsAction;
  return ClientSetting() ? FSelectAction : FModifyAction;
}

TClientSetting* TDPTreeItemDSListCustom::ClientSetting() const {
  TDPTreeCustom* entity = Entity();
  for (TCustomScenarioEntity* up = entity; up; up = up->ParentEntity()) {
    // The nearest design form up the chain decides, even when it has no setting; forms further out
    // aren't asked.
    if (auto* form = dynamic_cast<TDesignCustomForm*>(up)) return form->ClientSetting();
  }
  return nullptr;
}

bool TDPTreeItemDSListCustom::IsOwnNode(const TKRCustomTreeItem* node) const {
  TDSListItemRec* record = node ? ListRecord(node) : nullptr;
  // Stricter than comparing NodeTemplate: the design placeholder has no list record, and a node
  // whose group was freed has no group, so neither counts.
  return record && record->Group() && record->Group()->Template() == this;
}

const TOMDObjAddr* TDPTreeItemDSListCustom::NodeObject(const TKRCustomTreeItem* node) {
  TDSListItemRec* record = node ? ListRecord(node) : nullptr;
  return record ? record->ObjAddr() : nullptr;
}

void TDPTreeItemDSListCustom::SelectionChanged(TKRCustomTreeItem* node) {
  UpdateActionVisibility(node);
}

void TDPTreeItemDSListCustom::UpdateActionVisibility(TKRCustomTreeItem* selected) {
  if (!IsRunMode()) return;
  TClDataSource* source = ResolveDataSource();
  const bool mine = selected && NodeTemplate(selected) == this;
  bool inside = false, here = false, modify = false;
  if (source) {
    TFormLoadOptions* options = EnsureFormLoadOptions();
    const TOMTypeAddr* classAddr = source->GetClassAddr();
    // Creation is allowed unless the options exist, the class is known and the options refuse it.
    const bool create = !options || !classAddr || options->FormEnabled(classAddr, 0);
    if (create) {
      TDPTreeItemCustom* parent = ParentTemplate();
      if (selected) {
        // Creating inside fits a node of the parent template, whose children these objects are, or
        // an own node when a recursive reference lets objects nest.
        inside = (parent && NodeTemplate(selected) == parent) || (FRecursiveRef && mine);
        // A node that already has children must have this template's row first. If its first child
        // belongs to another template, the action is hidden, in line with FillGroup, which leaves
        // such a level alone.
        if (inside && selected->ChildCount() > 0) inside = IsOwnNode(selected->Child(0));
      } else {
        // With nothing selected, the object would go to the top level. That is offered only when
        // the parent template is itself topmost, and again only if the level is empty or starts
        // with an own row.
        inside = parent && !parent->ParentTemplate();
        TKRCustomTree* tree = TemplateTreeControl();
        if (inside && tree && tree->Items()->Count() > 0) {
          inside = IsOwnNode(tree->Items()->GetItem(0));
        }
      }
      // Creating at the same level is offered only on an own node of the top level, one without a
      // parent node.
      here = selected && mine && !selected->GetParentItem();
    }
    if (mine && source->HasCurrentObject()) {
      // The source's class serves unless it has descendants: then the object's own class.
      std::unique_ptr<TOMTypeAddr> typeAddr;
      TOMType* type = source->GetOMClass();
      if (type && type->HasChildTypes()) {
        if (TOMType* own = source->QueryObjectClass(nullptr, source->GetCurrentObjAddr())) {
          typeAddr = own->TypeAddr();
        }
      }
      const TOMTypeAddr* asked = typeAddr ? typeAddr.get() : classAddr;
      modify = !options || !asked || options->FormEnabled(asked, 1);
    }
  }
  FCreateInsideAction->SetVisible(inside);
  FCreateHereAction->SetVisible(here);
  FModifyAction->SetVisible(modify);
  FDeleteAction->SetVisible(FDeleteEnabled && mine);
  TClientSetting* setting = ClientSetting();
  // Selecting makes sense only when the setting works on this very source; a tree over another
  // source in the same form doesn't offer it.
  FSelectAction->SetVisible(IsOwnNode(selected) && source && setting &&
                            setting->DataSource() == source);
}

// --- Building -----------------------------------------------------------------------------------

TClDataSource* TDPTreeItemDSListCustom::GetDataSource() { return ResolveDataSource(); }

void TDPTreeItemDSListCustom::DropGroups() {
  FGroups->FreeGroups();
  FLastNodeList = nullptr;
  // Not ready again until the source's next rows: those rows build the level once the tree is
  // back in run mode (else the level would stay empty for good).
  if (FReady) {
    FReady = false;
    ArmFirstRows();
  }
}

void TDPTreeItemDSListCustom::BuildItems(TKRTreeItemList* list) {
  if (!list) return;
  TClDataSource* source = ResolveDataSource();
  TDPTreeCustom* entity = Entity();
  if (IsRunMode()) {
    FLastNodeList = list;
    // The list has been remembered, so FirstRows can repeat this call once the model has its rows.
    if (!FReady) return;
    TDSListGroup* group = EnsureGroup(list);
    // Marked before the rows are asked for: a local session may deliver them at once, and an
    // empty level then takes the owner's expand button away.
    if (TDPTreeNodeRec* record = NodeRecord(dynamic_cast<TKRCustomTreeItem*>(list->Owner()))) {
      record->ChildrenBuilt = true;
    }
    if (TClDataSource* own = group->DataSource()) {
      // The group's source shows the whole level, while the model may be down to a page of one
      // object, as ItemSelected sets it. The nodes themselves appear in FillGroup.
      own->SetPageSize(kDSListAllRows);
      own->NotifyChanged(false);
    }
    if (entity) entity->UpdateViewOnce();
    return;
  }
  DropGroups();
  // Also frees the groups other templates have on this level, so no group fills it while the
  // placeholder stands there.
  if (TDSListGroups* groups = NodeListGroups(list, false)) groups->FreeGroups();
  const std::string text =
      source ? plat::Format(kDSListDesignText, {source->GetDisplayName()}) : kDSListClassCaption;
  auto* node = new TKRTreeItem(list->Owner(), kDSListDesignImage, text);
  if (source) {
    if (std::unique_ptr<TKRImage> icon = EntityIcon(source)) {
      node->GetImageContainer()->SetImage(std::move(icon));
    }
  }
  SetNodeTemplate(node, this);
  node->SetHasChildren(HasChildTemplates());
}

void TDPTreeItemDSListCustom::ShowItem(TKRCustomTreeItem* node) {
  auto* item = dynamic_cast<TKRTreeItem*>(node);
  if (!item) return;
  TClDataSource* source = ResolveDataSource();
  item->GetTextContainer()->SetText(plat::Format(
      kDSListDesignText, {source ? source->GetDisplayName() : std::string()}));
}

TDSListGroup* TDPTreeItemDSListCustom::EnsureGroup(TKRTreeItemList* list) {
  TDSListGroups* groups = NodeListGroups(list, true);
  if (TDSListGroup* group = groups->FindTemplate(this)) return group;
  // Held by a unique pointer until the end: if making the source or a field throws, the group's
  // destructor takes it out of both collections again. After release the level's collection owns
  // it.
  auto group = std::make_unique<TDSListGroup>(this, list);
  groups->AddGroup(group.get());
  FGroups->AddGroup(group.get());
  group->SetDataSource(MakeGroupDataSource(dynamic_cast<TKRCustomTreeItem*>(list->Owner())));
  if (TClDataSource* source = group->DataSource()) {
    // One connection set serves all groups of the template; GroupRows tells them apart by the
    // sender.
    if (!FGroupConnections) FGroupConnections = std::make_unique<TSignalConnections>(this);
    FGroupConnections->Connect(source->ChangeSignal(),
                               SignalHandler<&TDPTreeItemDSListCustom::GroupRows>(this));
  }
  for (int i = 0; i < FieldCount(); ++i) {
    // A field is bound to one source, so each group needs its own copies of the template's fields.
    std::unique_ptr<TDPItemField> copy = CloneItemField(Field(i));
    copy->SetSession(Session());
    group->AddField(std::move(copy));
  }
  TDSListGroup* made = group.release();
  GroupCreated(made);
  return made;
}

// Makes the source of one level: a copy of the model whose links are tied to fixed master objects,
// taken from the nodes above the level. Nil without an entity or a model, and the group then stays
// empty.
TClDataSource* TDPTreeItemDSListCustom::MakeGroupDataSource(TKRCustomTreeItem* ownerNode) {
  TDPTreeCustom* entity = Entity();
  TClDataSource* model = ResolveDataSource();
  if (!entity || !model) return nullptr;
  auto* source = dynamic_cast<TClDataSource*>(entity->AddDataSource(true));
  if (!source) return nullptr;
  try {
    source->AssignFrom(*model);
    // FRecursion is set only while ExpandItem or CheckChildren runs. The extra link then limits
    // the rows to objects whose recursive reference leads to the expanded object: under node A,
    // those that refer to A.
    if (FRecursion && FRecursiveRef) {
      TOMAttr* attr = OMGlobal().AttrByAddr(*FRecursiveRef);
      TOMAttr* opposite = attr ? attr->OppositeAttr() : nullptr;
      TDSLink* link = source->CreateLink();
      link->SetMasterRefAddr(opposite ? opposite->AttrAddr() : nullptr);
      link->SetSlaveRefAddr(CloneOMAddr(FRecursiveRef.get()));
      const TOMDObjAddr* master = nullptr;
      // The search starts at the owner node itself, so the nearest own node wins; without one, the
      // model's current object serves.
      for (TKRCustomTreeItem* node = ownerNode; node && !master; node = node->GetParentItem()) {
        if (NodeTemplate(node) == this) master = NodeObject(node);
      }
      if (!master) master = model->GetCurrentObjAddr();
      source->SetLinkMasterObject(link, master);
    }
    TDSMasterLinkList& links = model->MasterLinks();
    for (int i = 0; i < links.Count(); ++i) {
      TDSLink* modelLink = links.GetLink(i);
      TDSLink* link = source->CreateLink();
      link->SetMasterRefAddr(CloneOMAddr(modelLink->GetMasterRefAddr()));
      link->SetSlaveRefAddr(CloneOMAddr(modelLink->GetSlaveRefAddr()));
      // The link's master is matched to the nearest ancestor template that shows that source, then
      // to the nearest node of that template. Under customer 7, order 3, a link to the customers'
      // source gets customer 7, whatever is current in that source.
      TCustomDataSource* masterSource = modelLink->Master();
      TDPTreeItemCustom* owner = ParentTemplate();
      while (owner && owner->GetDataSource() != masterSource) owner = owner->ParentTemplate();
      const TOMDObjAddr* master = nullptr;
      if (owner && masterSource) {
        for (TKRCustomTreeItem* node = ownerNode; node && !master; node = node->GetParentItem()) {
          if (NodeTemplate(node) == owner) master = NodeObject(node);
        }
      }
      // A master source not shown above this level gives its current object at this moment.
      if (!master && masterSource) master = CurrentObjectOf(*masterSource);
      source->SetLinkMasterObject(link, master);
    }
  } catch (...) {
    // A half-linked source must not stay in the entity's list, so it is taken out and freed before
    // the error goes on.
    std::unique_ptr<TScenarioDataSource> owned = entity->ExtractDataSource(source);
    throw;
  }
  return source;
}

void TDPTreeItemDSListCustom::GroupRows(TObject* sender, std::intptr_t) {
  FillGroup(dynamic_cast<TClDataSource*>(sender));
}

// Merges the rows into the level instead of rebuilding it, so nodes of objects still present
// survive with their subtrees. With nodes A, B, C and rows B, D, A: B moves to 0, D is created and
// moved to 1, A is found at 2, and C is left over and deleted.
void TDPTreeItemDSListCustom::FillGroup(TClDataSource* source) {
  TDSListGroup* group = FGroups->FindSource(source);
  if (!group) return;
  TKRTreeItemList* list = group->NodeList();
  // A level that starts with another template's node belongs to that template, so these rows
  // aren't shown there.
  if (list->Count() > 0 && NodeTemplate(list->GetItem(0)) != this) return;
  TDPTreeCustom* entity = Entity();
  TKRCustomTree* tree = TemplateTreeControl();
  {
    TKRTreeUpdateScope update(tree);
    TDSSelection& selection = source->Selection();
    // Starts as all of this template's nodes on the level; each matched one is taken out, and what
    // remains has no row any more.
    std::vector<TKRCustomTreeItem*> candidates;
    for (int i = 0; i < list->Count(); ++i) {
      if (NodeTemplate(list->GetItem(i)) == this) candidates.push_back(list->GetItem(i));
    }
    TKRCustomTreeItem* selected = tree ? tree->FirstSelected() : nullptr;
    const bool selectedIsCandidate =
        selected && std::find(candidates.begin(), candidates.end(), selected) != candidates.end();
    // Remembered before nodes are moved or deleted, to find a neighbour if the selected one goes.
    const int selectedIndex = selectedIsCandidate ? selected->GetIndex() : -1;
    TKRCustomTreeItem* firstNew = nullptr;
    const bool checkLater = entity && entity->CheckChilds();
    int position = 0;
    for (int row = 0; row < selection.GetRowCount(); ++row) {
      TDSSelectionRow* selectionRow = selection.GetRow(row);
      const TOMDObjAddr* address = selectionRow ? selectionRow->Object().Addr.get() : nullptr;
      // A row without an object gets no node and doesn't advance the position.
      if (!address) continue;
      TKRCustomTreeItem* node = nullptr;
      // Nodes before the position are already placed, so an object that occurs in two rows gets
      // two nodes.
      for (int j = position; j < list->Count(); ++j) {
        TKRCustomTreeItem* candidate = list->GetItem(j);
        if (NodeTemplate(candidate) == this && SameObject(NodeObject(candidate), address)) {
          node = candidate;
          break;
        }
      }
      if (node) {
        if (node->GetIndex() != position) node->SetIndex(position);
        candidates.erase(std::remove(candidates.begin(), candidates.end(), node),
                         candidates.end());
      } else {
        node = CreateTreeItem(list->Owner());
        if (!node) continue;
        SetNodeTemplate(node, this);
        node->SetDataObject(std::make_unique<TDSListItemRec>(group, CloneOMAddr(address)));
        if (node->GetIndex() != position) node->SetIndex(position);
        // When the entity checks children itself, the expand button stays off until that check,
        // started at the end, finds some.
        node->SetHasChildren(checkLater ? false : HasChildTemplates());
        if (!firstNew) firstNew = node;
      }
      // The fields get the row number, not the node's position: the two differ once a row has been
      // skipped.
      for (int k = 0; k < group->FieldCount(); ++k) group->Field(k)->ShowValue(k, row, node);
      RowUpdated(node, row);
      ++position;
    }
    if (position == 0) {
      auto* owner = dynamic_cast<TKRCustomTreeItem*>(list->Owner());
      TDPTreeNodeRec* record = owner ? NodeRecord(owner) : nullptr;
      // The owner loses its expand button only if its children were really asked for, which
      // BuildItems marks beforehand.
      if (record && record->ChildrenBuilt) owner->SetHasChildren(false);
    }
    // Deleting a node also frees its record, which takes itself out of the group.
    for (TKRCustomTreeItem* node : candidates) delete node;
    // The selected node may be freed by now, so its pointer is only compared. If it was among the
    // leftovers, the node now at its old place is selected, or the last one: old index 4 with
    // three nodes left gives 2.
    if (selectedIsCandidate && tree &&
        std::find(candidates.begin(), candidates.end(), selected) != candidates.end()) {
      if (list->Count() > 0) {
        tree->SelectItem(list->GetItem(std::min(selectedIndex, list->Count() - 1)));
      }
    } else if (tree && !tree->FirstSelected() && firstNew) {
      tree->SelectItem(firstNew);
    }
  }
  if (entity) entity->StartChildCheck();
}

bool TDPTreeItemDSListCustom::HasData(TKRTreeItemList* list) {
  // Called for its effect: it binds the source and waits for its first rows, even when the answer
  // below is still no.
  ResolveDataSource();
  if (!IsRunMode() || !list) return false;
  FLastNodeList = list;
  if (!FReady) return false;
  // The group made for this question stays with the level, so a later expansion reuses it and its
  // source.
  TDSListGroup* group = EnsureGroup(list);
  return group->DataSource() && group->DataSource()->HasRows();
}

std::string TDPTreeItemDSListCustom::GetDebugText() {
  TClDataSource* source = ResolveDataSource();
  return plat::Format(kDSListDebugText, {ClassCaption(),
                                         source ? source->GetDebugName() : std::string(),
                                         AncestorCount()});
}

bool TDPTreeItemDSListCustom::HasChildTemplates() {
  // With a recursive reference any node may hold further objects, so in run mode it counts as
  // having children until its level proves empty.
  if (IsRunMode()) return ChildCount() > 0 || FRecursiveRef != nullptr;
  return ChildCount() > 0;
}

void TDPTreeItemDSListCustom::ItemSelected(TKRCustomTreeItem* node) {
  if (!IsRunMode() || !node) return;
  FLastNodeList = node->SiblingList();
  const TOMDObjAddr* object = NodeObject(node);
  if (!object) return;
  TClDataSource* source = ResolveDataSource();
  // Skipping the object that is already current avoids asking the source for it again.
  if (!source || SameObject(source->GetCurrentObjAddr(), object)) return;
  // The model only has to hold the selected object, so one row is enough; the levels have their
  // own sources.
  source->SetPageSize(1);
  source->SetPendingObject(object);
}

void TDPTreeItemDSListCustom::ResetSource() {
  if (!IsRunMode()) return;
  TClDataSource* source = ResolveDataSource();
  if (!source) return;
  source->SetPageSize(1);
  source->SetPendingObject(nullptr);
}

void TDPTreeItemDSListCustom::ExpandItem(TKRCustomTreeItem* node) {
  if (!node || !IsRunMode() || !FRecursiveRef) {
    TDPTreeItemCustom::ExpandItem(node);
    return;
  }
  TKRTreeItemList* list = node->EnsureChildList();
  {
    // The flag covers just the building, as MakeGroupDataSource reads it then, and the scope
    // restores it even if an error is thrown.
    TFlagScope recursion(FRecursion, true);
    BuildItems(list);
  }
  // Nested objects of the same list take precedence. If none has arrived by now, the child
  // templates build the level.
  if (node->ChildCount() > 0) return;
  TDPTreeItemCustom::ExpandItem(node);
}

void TDPTreeItemDSListCustom::CheckChildren(TKRCustomTreeItem* node) {
  if (node && IsRunMode() && FRecursiveRef) {
    TKRTreeItemList* list = node->EnsureChildList();
    bool found = false;
    {
      TFlagScope recursion(FRecursion, true);
      // The recursive level is asked first; the child templates are checked only when it has no
      // rows at this moment.
      found = HasData(list);
    }
    if (found) {
      node->SetHasChildren(true);
      return;
    }
  }
  TDPTreeItemCustom::CheckChildren(node);
}

bool TDPTreeItemDSListCustom::EditProps(TObject* target) { return EditDSListProps(*this, target); }

std::string TDPTreeItemDSListCustom::ClassCaption() const { return kDSListClassCaption; }

std::string TDPTreeItemDSListCustom::ClassImageName() const { return kDSListClassImage; }

TKRCustomTreeItem* TDPTreeItemDSListCustom::CreateTreeItem(TObject*) { return nullptr; }

// --- Object operations --------------------------------------------------------------------------

void TDPTreeItemDSListCustom::SelectObject() {
  if (TClientSetting* setting = ClientSetting()) setting->PostAction(0);
}

TSCModalFormCaller* TDPTreeItemDSListCustom::StartFormCaller(std::uint8_t mode) {
  // One form at a time: while an earlier caller is still held, a new request is refused with nil.
  if (FFormCaller) return nullptr;
  TClDataSource* source = ResolveDataSource();
  if (!source) return nullptr;
  auto caller = std::make_unique<TSCModalFormCaller>();
  caller->SetDataSource(source);
  caller->SetCallerEntity(Entity());
  // Creating builds default options if needed; modifying passes just the ones already there,
  // possibly nil.
  caller->SetFormOptions(mode == kCallerCreate ? EnsureFormLoadOptions() : FFormOptions.get());
  caller->SetModal(true);
  caller->SetMode(mode);
  plat::TWinControl* focused = plat::GetFocus();
  caller->SetTargetControl(focused ? static_cast<TObject*>(focused)
                                   : static_cast<TObject*>(TemplateTreeControl()));
  // The callback carries the handle's number instead of a pointer, because the template may be
  // destroyed before the posted call runs.
  const std::uint32_t handle = FHandle.Value();
  caller->OnFinished = [handle](TSCModalFormCaller*, bool) {
    // Freed once the caller's own handling has returned.
    AppSignals().PostCall(&TDPTreeItemDSListCustom::ReleaseFormCaller,
                          reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle)));
  };
  FFormCaller = std::move(caller);
  return FFormCaller.get();
}

void TDPTreeItemDSListCustom::ReleaseFormCaller(void* handle) {
  auto* self = plat::GlobalHandleTable().Lookup<TDPTreeItemDSListCustom>(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
  // Nothing is found if the template has gone in the meantime; its destructor has then freed the
  // caller already.
  if (self) self->FFormCaller.reset();
}

void TDPTreeItemDSListCustom::CreateObject(bool here) {
  TSCModalFormCaller* caller = StartFormCaller(kCallerCreate);
  if (!caller) return;
  try {
    if (FRecursiveRef) {
      TKRCustomTreeItem* node = SelectedItem();
      // With B selected under A, creating inside makes B the parent and creating here makes A the
      // parent. A node without a parent gives nil, and the new object starts without the
      // reference.
      if (here && node) node = node->GetParentItem();
      // Only a node of this same template can be the target of the recursive reference.
      const TOMDObjAddr* parent = node && NodeTemplate(node) == this ? NodeObject(node) : nullptr;
      if (parent) {
        caller->AddInitialValue(std::make_unique<TChangeValueRec>(
            CloneOMAddr(FRecursiveRef.get()), CloneFieldValue(&parent->DataAddr())));
      }
    }
    caller->Execute();
  } catch (...) {
    // After a failed start the caller must go at once, or StartFormCaller would refuse later
    // requests.
    FFormCaller.reset();
    throw;
  }
}

void TDPTreeItemDSListCustom::ModifyObject() {
  TSCModalFormCaller* caller = StartFormCaller(kCallerModify);
  if (!caller) return;
  try {
    caller->Execute();
  } catch (...) {
    FFormCaller.reset();
    throw;
  }
}

void TDPTreeItemDSListCustom::DeleteObject() {
  TClDataSource* source = ResolveDataSource();
  if (!source) return;
  if (!AskYesNo(kDSListDeleteTitle, kDSListDeleteQuestion, FDeleteAction)) return;
  // Deletes the source's current object, not the selected node's as such; ItemSelected is what
  // brings the two together.
  source->DeleteCurrent();
}

// --- TDPTreeItemDSList ---------------------------------------------------------------------------

TKRCustomTreeItem* TDPTreeItemDSList::CreateTreeItem(TObject* parent) {
  // The plain list supplies the nodes that the base class leaves nil, without which FillGroup
  // would skip the rows. The node joins the level through its parent.
  return new TKRTreeItem(parent);
}

// --- Registration --------------------------------------------------------------------------------

void RegisterTreeItemClasses() {
  TClassList& list = StoredClassList();
  for (TClass itemClass : {&TDPTreeItemLabel::ClassInfo(), &TDPTreeItemDSList::ClassInfo()}) {
    // Classes already listed are skipped, so a repeated call changes nothing.
    if (!list.Contains(itemClass)) list.RegisterClass(itemClass);
  }
}

}  // namespace kr
