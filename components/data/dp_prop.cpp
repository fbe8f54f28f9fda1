/*
 * Lets values read by data parts drive the switches of a form entity, and gives the designer a
 * panel to assign those parts. A change travels upwards: the receiver's callback reaches its
 * property, the property notifies the list, and the list's callback ends in the entity's virtual
 * PropChanged, where a subclass can read the value through the property. Binding travels
 * downwards: the entity passes its data source to the list, which hands it to the receivers
 * together with the entity and session. A subclass has to add its properties before its record is
 * loaded, because stored receivers are matched by UID to properties already present. The panel
 * matches rows to properties by position.
 */
#include "components/data/dp_prop.h"

#include <utility>

#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "platform/gui/application.h"
#include "platform/list.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The caption of the receiver column for a property that has a receiver without a name.
constexpr const char* kAssignedText = "Назначен";
// The scenario designer's user-actions panel, offered while a class of that name is registered.
constexpr std::string_view kUserActionsPanelName = "TSEUserActionsPanel";

// The atom of the receiver's value holder; nil without receiver, holder or atom.
TAtomValue* ReceiverAtom(TCustomDataPart* receiver) {
  return receiver ? AtomOf(receiver->GetVal()) : nullptr;
}

// The kind chooser of the receivers panel's dialog: a receiver's part is never edited, so the
// edit-mode check box of whatever part panel it hosts stays hidden.
class TReceiverPartPanel : public TSelectDataPartPropPanel {
 public:
  KR_CLASS(TReceiverPartPanel, TSelectDataPartPropPanel)

  explicit TReceiverPartPanel(plat::TComponent* owner = nullptr)
      : TSelectDataPartPropPanel(owner) {
    // A new kind hosts a new part panel.
    KindCombo()->OnChange = [this, chosen = KindCombo()->OnChange](TObject* sender) {
      // The base handler is wrapped, not replaced: it hosts the panel for the new kind, so the
      // check box can be hidden only after it has run.
      if (chosen) chosen(sender);
      HideEditBox();
    };
  }
  // The handler calls HideEditBox on this object, so it is removed while the derived part still
  // exists; the base destructor runs later.
  ~TReceiverPartPanel() override { KindCombo()->OnChange = nullptr; }

  // The base builds a new hosted panel on each load, with its check box showing again. HideEditBox
  // does nothing when the part's class has no panel.
  void LoadValues() override {
    TSelectDataPartPropPanel::LoadValues();
    HideEditBox();
  }

 private:
  void HideEditBox() {
    if (TDataPartPropPanel* panel = PartPanel()) panel->SetEditBoxVisible(false);
  }
};

}  // namespace

// --- TDPProp -----------------------------------------------------------------------------------

TDPProp::TDPProp(std::string uid, std::string iconName, std::string caption)
    : FIconName(std::move(iconName)), FCaption(std::move(caption)), FUID(std::move(uid)) {}

TDPProp::TDPProp(const TDPPropDecl& decl) : TDPProp(decl.UID, decl.IconName, decl.Caption) {}

// Going through SetReceiver silences the callback before the receiver is freed; freeing it as a
// plain member would let it call into a property already being destroyed.
TDPProp::~TDPProp() { SetReceiver(nullptr); }

void TDPProp::Assign(const TDPProp& other) {
  if (&other == this) return;
  FIconName = other.FIconName;
  FCaption = other.FCaption;
  FUID = other.FUID;
  // The clone reports to this property and binds to this property's list. FList is left alone, so
  // a copy made by CloneDPProp has an unbound receiver until it is added to a list.
  SetReceiver(CloneDataPart(other.FReceiver.get()));
}

std::unique_ptr<TDPProp> TDPProp::CloneDPProp(const TDPProp* prop) {
  if (!prop) return nullptr;
  auto copy = std::make_unique<TDPProp>(std::string(), std::string(), std::string());
  copy->Assign(*prop);
  return copy;
}

void TDPProp::SetList(TDPPropList* list) {
  FList = list;
  BindReceiver();
}

void TDPProp::SetReceiver(std::unique_ptr<TCustomDataPart> receiver) {
  // The old receiver says nothing more while it goes.
  if (FReceiver) FReceiver->OnValueChanged = nullptr;
  FReceiver = std::move(receiver);
  if (FReceiver) {
    // The callback holds a bare pointer to this property, which works because a property cannot be
    // copied and its destructor drops the receiver. It is set before binding, so a change caused
    // by the binding is already reported.
    FReceiver->OnValueChanged = [this](TCustomDataPart*) { ReceiverChanged(); };
  }
  BindReceiver();
}

void TDPProp::BindReceiver() {
  // List and receiver may arrive in either order, so SetList, SetReceiver and the list's
  // SetDataSource all call this, and it waits until both are there. A null data source is passed
  // on as well, which takes the receiver off the old one.
  if (!FReceiver || !FList) return;
  FReceiver->SetDataSource(FList->DataSource());
  // Like a field's part, the receiver knows the entity it serves and its session.
  if (TScenarioEntity* entity = FList->Entity()) {
    FReceiver->SetOwnerEntity(entity);
    // A session of any other type is passed on as null.
    FReceiver->SetSession(dynamic_cast<TClientSession*>(entity->GetSession()));
  }
}

void TDPProp::ReceiverChanged() {
  if (FList) FList->Notify(this);
}

bool TDPProp::AsBoolean(bool defaultValue) {
  if (!FReceiver) return defaultValue;
  // Reading the value may raise, and the switch then keeps its default. For example,
  // AsBoolean(true) returns true for a receiver that holds a text or fails to read, and false only
  // for a logical atom set to false. The other readers let such an exception through to their
  // caller.
  try {
    auto* logic = dynamic_cast<TAtomLogic*>(ReceiverAtom(FReceiver.get()));
    // An unset atom holds no value: the switch keeps its default.
    if (!logic || logic->IsUnset()) return defaultValue;
    return logic->GetValue();
  } catch (const Exception&) {
    return defaultValue;
  }
}

plat::TDateTime TDPProp::AsDateTime() {
  // Without a receiver the atom is null, and the cast of null is null again, so a missing value
  // and one of another type share the path that returns 0.
  auto* date = dynamic_cast<TAtomDate*>(ReceiverAtom(FReceiver.get()));
  if (!date || date->IsUnset()) return 0;
  return date->AsDateTime();
}

long double TDPProp::AsFloat() {
  TAtomValue* atom = ReceiverAtom(FReceiver.get());
  if (auto* number = dynamic_cast<TAtomFloat*>(atom)) return number->GetValue();
  if (auto* index = dynamic_cast<TAtomIndex*>(atom)) return index->GetValue();
  return 0;
}

std::string TDPProp::AsText() {
  if (!FReceiver) return {};
  return TCustomVal::GetText(FReceiver->GetVal());
}

void TDPProp::LoadReceiver(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  PCell className = saver.ReadValue(kDataPartClassKey);
  if (!className) return;
  if (CellKind(className) != kCellStr) {
    RaiseError("Неверный тип значения \"DataPartClass\"");
  }
  // The part is made before SetReceiver is entered, so a class name that is refused leaves the
  // present receiver in place.
  SetReceiver(CreateDataPart(CellToString(className)));
  TCustomDataPart* receiver = FReceiver.get();
  receiver->SetLoading(true);
  try {
    // A missing record is no error: the new part simply keeps the state it was created with.
    if (PCell record = saver.ReadValue(kDataPartKey)) receiver->LoadFromCell(record);
  } catch (...) {
    // A receiver read halfway does not stay.
    SetReceiver(nullptr);
    throw;
  }
  // Loading ends before OutFuncChanged is called; ReloadValues keeps the same order.
  receiver->SetLoading(false);
  receiver->OutFuncChanged();
}

void TDPProp::SaveReceiver(TObjMaker& maker) {
  if (!FReceiver) return;
  TComponentSaver saver(&maker);
  // LoadReceiver passes this name to CreateDataPart, so renaming a data part class makes records
  // stored under the old name unreadable.
  saver.WriteValue(kDataPartClassKey, StringToCell(FReceiver->ClassType().ClassName()));
  saver.WriteValue(kDataPartKey, FReceiver->SaveToCell());
}

// --- TDPPropList -------------------------------------------------------------------------------

TDPPropList::TDPPropList(plat::TComponent* owner, TChangeEvent onChange)
    : plat::TComponent(owner), OnChange(std::move(onChange)) {}

TDPPropList::~TDPPropList() {
  // With the callback gone, Notify does nothing for the rest of the teardown, whichever receiver
  // still reports a change.
  OnChange = nullptr;
  if (FDataSource) RemoveFreeNotification(FDataSource);
  // The receivers go before the list they point to.
  FProps.clear();
}

void TDPPropList::AddProps(std::vector<std::unique_ptr<TDPProp>> props) {
  for (auto& prop : props) AddProp(std::move(prop));
}

TDPProp* TDPPropList::AddProp(std::unique_ptr<TDPProp> prop) {
  if (!prop) return nullptr;
  FProps.push_back(std::move(prop));
  // The pointer stays valid when the vector grows later, since only the owning pointers move and
  // not the properties.
  TDPProp* added = FProps.back().get();
  added->SetList(this);
  return added;
}

TDPProp* TDPPropList::FindByUID(std::string_view uid) const {
  for (const auto& prop : FProps) {
    // UIDs have to be unique within a list. With a duplicate, both stored receivers would be
    // loaded into the first property, the later one replacing the earlier.
    if (prop->UID() == uid) return prop.get();
  }
  return nullptr;
}

TDPProp* TDPPropList::GetProp(int index) const {
  if (index < 0 || index >= GetCount()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FProps[static_cast<std::size_t>(index)].get();
}

TScenarioEntity* TDPPropList::Entity() const { return dynamic_cast<TScenarioEntity*>(Owner()); }

void TDPPropList::SetDataSource(TClDataSource* source) {
  if (source != FDataSource) {
    if (FDataSource) RemoveFreeNotification(FDataSource);
    FDataSource = source;
    if (FDataSource) FreeNotification(FDataSource);
  }
  // Runs even when the source is the same, so a repeated call also refreshes the entity and
  // session of each receiver.
  for (const auto& prop : FProps) prop->BindReceiver();
}

void TDPPropList::Notification(plat::TComponent* component, plat::TOperation operation) {
  plat::TComponent::Notification(component, operation);
  // The source is not owned and may be destroyed first. Kept, the dead pointer would be handed to
  // the next receiver that is bound and used again in the destructor.
  if (operation == plat::TOperation::opRemove && component == FDataSource) {
    FDataSource = nullptr;
  }
}

void TDPPropList::UpdateContexts() {
  for (const auto& prop : FProps) {
    if (TCustomDataPart* receiver = prop->Receiver()) receiver->UpdateContext();
  }
}

void TDPPropList::ReloadValues() {
  for (const auto& prop : FProps) {
    if (TCustomDataPart* receiver = prop->Receiver()) {
      // LoadReceiver has already done this once for a receiver read from a record; the repeat,
      // called from ResolveLinks, makes it read again with the entity's links in place.
      receiver->SetLoading(false);
      receiver->OutFuncChanged();
    }
  }
}

void TDPPropList::Notify(TDPProp* prop) {
  if (OnChange) OnChange(prop);
}

void TDPPropList::LoadFromCell(PConstCell record) {
  // Loading only adds or replaces: a property that the record does not mention keeps the receiver
  // it has.
  if (FProps.empty() || !record) return;
  TObjMaker maker;
  OpenCheckedRecord(record, maker);
  const int count = maker.ChildCount(0);
  for (int n = 1; n <= count; ++n) {
    // Gaps (properties saved without receiver) and anything that is no child record pass.
    if (!maker.IsNode(n)) continue;
    // While the scope lives, the maker's numbers count inside child n, so 1 is the UID and 2 the
    // receiver's record. A continue ends the scope, and the loop goes on at the level of the list.
    TMakerChildScope child(maker, n);
    PCell uid = maker.CellAt(1);
    if (!uid || CellKind(uid) != kCellStr) continue;
    TDPProp* prop = FindByUID(CellToString(uid));
    // An unknown UID costs only its own child. A receiver that fails to load is different: the
    // exception leaves the loop, and the properties after it are not read.
    if (!prop || !maker.IsNode(2)) continue;
    TMakerChildScope receiver(maker, 2);
    prop->LoadReceiver(maker);
  }
}

PCell TDPPropList::SaveToCell() {
  bool any = false;
  for (const auto& prop : FProps) any = any || prop->HasReceiver();
  if (!any) return nullptr;
  TObjMaker maker(TObjMaker::CreateNew);
  for (std::size_t i = 0; i < FProps.size(); ++i) {
    TDPProp& prop = *FProps[i];
    if (!prop.HasReceiver()) continue;
    // Children are numbered by position in the list, not by how many were written. With receivers
    // on the first and third of four properties, i is 0 and 2, so children 1 and 3 are written and
    // 2 stays a gap. Loading goes by UID, so reordering the properties keeps old records readable.
    TMakerChildScope child(maker, static_cast<int>(i) + 1);
    maker.WriteString(1, prop.UID());
    TMakerChildScope receiver(maker, 2);
    prop.SaveReceiver(maker);
  }
  return maker.DetachTree(true);
}

// --- TDPListEntity -----------------------------------------------------------------------------

TDPListEntity::TDPListEntity(plat::TComponent* owner) : TScenarioEntity(owner) {
  // The entity owns the list as a component, so no delete matches this new. The call to
  // PropChanged is virtual and reaches the subclass's override.
  FPropList = new TDPPropList(this, [this](TDPProp* prop) { PropChanged(prop); });
}

TDPListEntity::~TDPListEntity() {
  // A receiver that changes while the entity goes reaches no half-destroyed subclass.
  FPropList->OnChange = nullptr;
}

void TDPListEntity::GetPropPanelClasses(std::vector<TClass>& classes) {
  classes.push_back(&TDPListPropPanel::ClassInfo());
  const TClassList& list = StoredClassList();
  // The panel is looked up by name, so this code needs no declaration of its class; without a
  // match nothing is added.
  for (int i = 0; i < list.Count(); ++i) {
    if (list.ClassAt(i)->ClassName() == kUserActionsPanelName) {
      classes.push_back(list.ClassAt(i));
      break;
    }
  }
}

void TDPListEntity::ViewCreated() {
  TScenarioEntity::ViewCreated();
  FPropList->UpdateContexts();
}

void TDPListEntity::ResolveLinks() {
  // The base goes first, so receivers read again only after it has resolved the links. A change
  // they report here ends in PropChanged, which an override must be ready for at this point.
  TScenarioEntity::ResolveLinks();
  FPropList->ReloadValues();
}

void TDPListEntity::BindDataSource(TScenarioDataSource* oldSource) {
  TScenarioEntity::BindDataSource(oldSource);
  // A data source of any other type becomes null here, and the receivers are then bound to none.
  FPropList->SetDataSource(dynamic_cast<TClDataSource*>(DataSource()));
}

void TDPListEntity::LoadFromMaker(TObjMaker& maker) {
  TScenarioEntity::LoadFromMaker(maker);
  // A missing or empty value leaves the receivers as they are.
  if (PCell record = TComponentSaver(&maker).ReadValue(kDPPropListKey)) {
    FPropList->LoadFromCell(record);
  }
}

void TDPListEntity::SaveToMaker(TObjMaker& maker) {
  TScenarioEntity::SaveToMaker(maker);
  TComponentSaver(&maker).WriteValue(kDPPropListKey, FPropList->SaveToCell());
}

// --- TDPListPropPanel --------------------------------------------------------------------------

TDPListPropPanel::TDPListPropPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption("Список получателей свойств");
  SetImageAddr("scroll");
  FEditAction = TKRAction::Create(
      this, [this](TObject*) { EditSelected(); }, "edit", "Изменить", "Изменить", "");
  FClearAction = TKRAction::Create(
      this, [this](TObject*) { ClearSelected(); }, "eraser", "Очистить", "Очистить", "");

  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 4, 4);
  FTree = LayoutAddTree(true, std::string(), ckLeft);
  FTree->AddColumn("Свойство", std::string(), 100);
  FTree->AddColumn("Получатель", std::string(), 200);
  auto* menu = new TKRPopupMenu(this);
  LayoutBeginNested(loHorizontal, 0, 4);
  // The menu item and the button share one action, so UpdateActions controls both by enabling or
  // disabling the action alone.
  for (TKRAction* action : {FEditAction, FClearAction}) {
    TKRMenuItem::CreateForAction(menu, action);
    TKRButton* button =
        LayoutAddButton(bskDialog, action->Caption(), action->ImageAddr(), ckLeft, {}, nullptr);
    button->SetAction(action);
  }
  LayoutNewSubLayout();
  FTree->SetPopupMenu(menu);
  FTree->DblClickAction = FEditAction;
  FTree->EnterAction = FEditAction;
  FTree->OnChange = [this](TObject*) { UpdateActions(); };
  UpdateActions();
}

// The handler points to this panel, and the tree, as its child, outlives this destructor body; a
// late selection change must not reach UpdateActions.
TDPListPropPanel::~TDPListPropPanel() { FTree->OnChange = nullptr; }

TDPPropList* TDPListPropPanel::PropList() const {
  // This casts across to an interface that is no base of TScenarioEntity. An entity that does not
  // implement it, or no entity at all, gives null, and the tree stays empty.
  auto* holder = dynamic_cast<IDPPropListHolder*>(Entity());
  return holder ? holder->GetPropList() : nullptr;
}

TDPProp* TDPListPropPanel::SelectedProp() const {
  TKRCustomTreeItem* item = FTree->FirstSelected();
  TDPPropList* list = PropList();
  if (!item || !list) return nullptr;
  // The row index serves as the property index, because LoadValues adds exactly one row per
  // property in list order. Sorted or extra rows would break this. The range check covers a tree
  // that no longer matches the list.
  const int index = item->GetIndex();
  return index >= 0 && index < list->GetCount() ? list->GetProp(index) : nullptr;
}

void TDPListPropPanel::EntityChanged() { LoadValues(); }

void TDPListPropPanel::LoadValues() {
  FTree->BeginUpdate();
  try {
    FTree->ClearSelection();
    FTree->Items()->Clear();
    if (TDPPropList* list = PropList()) {
      for (int i = 0; i < list->GetCount(); ++i) {
        TDPProp* prop = list->GetProp(i);
        // The constructor puts the row into the tree, which has to happen before ShowRow, since
        // that finds the property by the row's index.
        auto* item = new TKRTreeItem(FTree, prop->IconName(), prop->Caption());
        ShowRow(item);
      }
    }
  } catch (...) {
    FTree->EndUpdate();
    throw;
  }
  FTree->EndUpdate();
  UpdateActions();
}

void TDPListPropPanel::ShowRow(TKRCustomTreeItem* item) {
  auto* row = dynamic_cast<TKRTreeItem*>(item);
  TDPPropList* list = PropList();
  if (!row || !list) return;
  const int index = row->GetIndex();
  if (index < 0 || index >= list->GetCount()) return;
  TCustomDataPart* receiver = list->GetProp(index)->Receiver();
  std::string text;
  if (receiver) {
    text = receiver->GetDisplayName();
    if (text.empty()) text = kAssignedText;
  }
  // Columns count from 0, so 1 is the receiver column. An empty text is written too, which blanks
  // the cell after ClearSelected.
  row->GetValue(1)->GetTextContainer()->SetText(text);
  row->ValueChanged();
}

void TDPListPropPanel::UpdateActions() {
  TDPProp* prop = SelectedProp();
  // Editing needs only a property: without a receiver the dialog starts from no part and can
  // create the first one. Clearing needs a receiver to remove.
  FEditAction->SetEnabled(prop != nullptr);
  FClearAction->SetEnabled(prop != nullptr && prop->HasReceiver());
}

void TDPListPropPanel::EditSelected() {
  TDPProp* prop = SelectedProp();
  if (!prop) return;
  // The row is found again afterwards: the tree may be refilled while the dialog runs.
  const int row = FTree->FirstSelected()->GetIndex();
  TDPPropList* list = prop->List();
  auto dialog = std::make_unique<TKRPropHostDialog>();
  dialog->SetName(kEditDPPropDialogName);
  dialog->KeepState = true;
  if (plat::TWinControl* main = plat::Application().MainForm) dialog->SetParent(main);
  // The dialog owns the panel and frees it on return, so the edited part must be taken out before
  // that. After a cancel the working copy goes with the panel and the receiver is untouched.
  auto* panel = new TReceiverPartPanel(dialog.get());
  panel->SetDefaultDataSource(list ? list->DataSource() : nullptr);
  panel->SetDataPart(prop->Receiver());
  dialog->SetPanel(panel);
  if (dialog->ShowModal() != mrOk) return;
  // A null part is accepted and leaves the property without a receiver. SetReceiver also sets the
  // callback, entity and session, which the panel does not supply.
  prop->SetReceiver(panel->TakeDataPart());
  if (row >= 0 && row < FTree->Items()->Count()) ShowRow(FTree->Items()->GetItem(row));
  UpdateActions();
}

void TDPListPropPanel::ClearSelected() {
  TDPProp* prop = SelectedProp();
  if (!prop || !prop->HasReceiver()) return;
  prop->SetReceiver(nullptr);
  // A row is certain to be selected here, since SelectedProp found the property through it.
  ShowRow(FTree->FirstSelected());
  UpdateActions();
}

void RegisterDPPropClasses() {
  // Panels are named by class name in the global class list; registering is repeatable.
  TClassList& stored = StoredClassList();
  TClass panel = &TDPListPropPanel::ClassInfo();
  if (!stored.Contains(panel)) stored.RegisterClass(panel);
}

}  // namespace kr
