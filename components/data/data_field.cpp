/*
 * Implements a form field that shows and edits one value through a data part it owns, and the
 * panels that set it up. The field hands its part the data source and session and takes events
 * back through callbacks, which lead to showing the value, relabelling, starting an edit or
 * refreshing the form. Finishing an edit walks on to the next stop, and past the last stop applies
 * the modified sources. On loading, the part is created from its class name and stays in loading
 * state until the links are resolved. The panels work on the part directly, so a replaced part
 * means rebuilding what they show.
 */
#include "components/data/data_field.h"

#include <algorithm>
#include <string_view>

#include "components/base/components_services.h"
#include "components/data/data_part_panels.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "foundation/base/errors.h"
#include "platform/engine_services.h"
#include "platform/format.h"
#include "platform/gui/free_watch.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tabs.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The entity record key of the value-change notifier.
constexpr const char* kNotifierKey = "ValueChangeNotifier";

// The registered class of exactly that name; nil when the list holds none (the scenario
// designer's panels come with a later part of the system).
TClass RegisteredPanelNamed(const TClassList& list, std::string_view name) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.ClassAt(i)->ClassName() == name) return list.ClassAt(i);
  }
  return nullptr;
}

// The client data sources of a directory, in directory order.
std::vector<TClDataSource*> ClientSourcesOf(TScenarioDSDirectory* directory) {
  // Sources of other kinds are left out, so the result may be shorter than the directory; a null
  // directory gives an empty list, which callers can loop over without a check.
  std::vector<TClDataSource*> sources;
  if (!directory) return sources;
  for (int i = 0; i < directory->DataSourceCount(); ++i) {
    if (auto* source = dynamic_cast<TClDataSource*>(directory->DataSourceAt(i))) {
      sources.push_back(source);
    }
  }
  return sources;
}

}  // namespace

// --- TEditableDataFieldCustom ------------------------------------------------------------------

TEditableDataFieldCustom::TEditableDataFieldCustom(plat::TComponent* owner)
    : TDPListEntity(owner), FNotifier(std::make_unique<TScenarioNotifier>()) {
  std::vector<std::unique_ptr<TDPProp>> props;
  props.push_back(std::make_unique<TDPProp>(kDPPropVisible));
  props.push_back(std::make_unique<TDPProp>(kDPPropUnlocked));
  props.push_back(std::make_unique<TDPProp>(kDPPropEditable));
  // The raw pointers are taken before the move below empties the vector. The switches themselves
  // stay at the same addresses, because only their owning pointers move into the property list.
  // The indexes must match the push order above: 0 visible, 1 unlocked, 2 editable.
  FVisibleProp = props[0].get();
  FUnlockedProp = props[1].get();
  FEditableProp = props[2].get();
  GetPropList()->AddProps(std::move(props));
  // The reference button follows the rows of its data source.
  SetOptions(Options() | kEntityFollowDataSource);
}

TEditableDataFieldCustom::~TEditableDataFieldCustom() {
  // The part's events lead here: it goes while the field still stands.
  FDataPart.reset();
  // Left to the member order, the notifier would go first, since it is declared after the part.
  // The explicit resets turn that round, so the part is gone before the notifier is.
  FNotifier.reset();
}

TClientSession* TEditableDataFieldCustom::ClientSession() const {
  return dynamic_cast<TClientSession*>(GetSession());
}

TClDataSource* TEditableDataFieldCustom::PartDataSource() const {
  return FDataPart ? FDataPart->DataSource() : nullptr;
}

void TEditableDataFieldCustom::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  if (part && part.get() == FDataPart.get()) {
    // The caller handed back the part the field owns already.
    (void)part.release();
    return;
  }
  // Going from no part to no part changes nothing, so neither ApplyDataPart nor the label update
  // runs.
  if (!part && !FDataPart) return;
  // Runs while the old part is still in place, so an override can still reach it through
  // DataPart().
  ApplyDataPart();
  // A separate reset leaves FDataPart null while the old part is destroyed. A plain move
  // assignment would already hold the new part at that moment, before it has an owner or any
  // handlers.
  FDataPart.reset();
  FDataPart = std::move(part);
  if (FDataPart) FDataPart->SetOwnerEntity(this);
  BindDataPart();
  if (FDataPart && ViewBuilt()) FDataPart->UpdateContext();
}

void TEditableDataFieldCustom::BindDataPart() {
  // The handlers capture this field, so the part must not outlive it; the destructor and
  // SetDataPart both free the part they replace or drop. With no part, the label update below is
  // still needed, because the display name falls back to the default caption.
  if (TCustomDataPart* part = FDataPart.get()) {
    // A data source that is not a client one reaches the part as null, the same as having none.
    // BindDataSource repeats this step when the source changes later.
    part->SetDataSource(dynamic_cast<TClDataSource*>(DataSource()));
    part->SetSession(ClientSession());
    part->OnValueChanged = [this](TCustomDataPart*) { ShowValue(); };
    part->OnCaptionChanged = [this](TCustomDataPart*) {
      if (!IsLoading()) UpdateLabel();
    };
    // The request is not forced through: BeginEdit still checks IsEditable, so a part that cannot
    // be edited leaves the field as it is.
    part->OnRequiredField = [this](TCustomDataPart*) { BeginEdit(ferUser); };
    part->OnValueApplied = [this](TCustomDataPart* applied) { PartValueApplied(applied); };
    part->ValueTypeFilter = [this](const TDPValueType& valueType) {
      return AcceptsValueType(valueType);
    };
  }
  UpdateLabel();
}

void TEditableDataFieldCustom::PartValueApplied(TCustomDataPart*) {
  // A refresh needs the option, a client session and a client group; when one of them is missing
  // the applied value stands and the form is not re-read.
  if (!FForceUpdateAfterEdit) return;
  TClientSession* session = ClientSession();
  auto* group = session ? dynamic_cast<TDSClGroup*>(session->GetDSGroup()) : nullptr;
  if (!group) return;
  group->RefreshSources(ClientSourcesOf(GetDirectory()), true, false);
}

bool TEditableDataFieldCustom::IsEditable() const { return FDataPart && FDataPart->CanEdit(); }

void TEditableDataFieldCustom::BeginEdit(std::uint8_t reason) {
  if (!IsEditable()) return;
  // Stored before StartEdit, which reads it in subclasses. A refused call returns above and leaves
  // the previous reason in place.
  FEditStartReason = reason;
  TClDataSource* source = FDataPart->DataSource();
  // The modification has to run before the control starts editing, so that the new value has one
  // to go into. A source already modifying is left alone, as when the edit chain brings the user
  // to a second field of the same object.
  if (FDataPart->AutoModify() && source && !source->IsModifying()) {
    source->BeginModify(dmtEdit, nullptr, false);
  }
  StartEdit();
}

void TEditableDataFieldCustom::EditNextOrApply() {
  TCustomScenarioEntity* owner = FindDirectoryOwner();
  if (!owner) return;
  // The walk goes forward once and does not wrap round. With the order A, this, B, C, where B is
  // no edit stop and C is editable, B is skipped and C starts editing with ferEditChain. If this
  // field is the last entry, the loop body does not run and control falls through to applying the
  // sources.
  const std::vector<TCustomScenarioEntity*> order = owner->ListEditOrder();
  // A field outside the edit order (never editable) walks from the first entity on.
  auto next = std::find(order.begin(), order.end(), this);
  next = next == order.end() ? order.begin() : next + 1;
  for (; next != order.end(); ++next) {
    TCustomScenarioEntity* entity = *next;
    if (!entity->EditStop()) continue;
    auto* field = dynamic_cast<TEditableDataFieldCustom*>(entity);
    if (!field) {
      // Only the input focus: the designer's sizing frame is no part of running a form.
      TControlInterface* control = entity->ControlInterface();
      auto* panel = control ? dynamic_cast<TKRCustomPanel*>(control->Control()) : nullptr;
      // A stop that is not a field ends the walk even when its control cannot take the focus, and
      // nothing is applied then. A field that is not editable at the moment is passed over
      // instead.
      if (panel && panel->CanFocus()) panel->SetFocus();
      return;
    }
    if (field->IsEditable()) {
      field->BeginEdit(ferEditChain);
      return;
    }
  }
  // The chain ended: a part that edits directly applies nothing.
  if (!FDataPart || !FDataPart->AutoModify()) return;
  const std::vector<TClDataSource*> sources = ClientSourcesOf(owner->GetDirectory());
  // Applying may close the form (aamApplyAndClose) and free the sources not yet visited, and
  // this field with them: each source is watched and nothing of the field is read afterwards.
  std::vector<std::unique_ptr<plat::TFreeWatch>> watches;
  // All the watches must exist before the first EndModify, since that call may already free
  // sources further down the list.
  for (TClDataSource* source : sources) watches.push_back(std::make_unique<plat::TFreeWatch>(source));
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (watches[i]->Gone) continue;
    TClDataSource* source = sources[i];
    const TAutoApplyMode mode = source->AutoApplyMode();
    // The state is read at each source's turn, because applying an earlier one may have changed
    // it. Sources with another apply mode stay in modification.
    if (!source->IsModifying() || (mode != aamApply && mode != aamApplyAndClose)) continue;
    source->EndModify(true, false);
  }
}

TCustomScenarioEntity* TEditableDataFieldCustom::LinkedLabel() {
  // The first link counts as the label whatever kind of entity it is, so the order of the links
  // matters to UpdateLabel.
  TScenarioEntityLink& link = Link();
  return link.GetLinkedCount() > 0 ? link.GetLinked(0) : nullptr;
}

TScenarioEntity* TEditableDataFieldCustom::CreateLabel(int side) {
  // The sides run from flsLeft (0) to flsBelow (3), so -1 and 4 both give no label.
  if (IsLoading() || side < flsLeft || side > flsBelow) return nullptr;
  if (Link().Master()) return nullptr;
  const auto services = plat::ServicePart<TComponentsServices>();
  if (!services.PlaceLabel) return nullptr;
  return services.PlaceLabel(this, side, GetDisplayName());
}

void TEditableDataFieldCustom::UpdateLabel() {
  // While the tree loads, the siblings are not all there yet: the links are read only once the
  // tree is whole (ResolveLinks updates the label then).
  if (IsLoading()) return;
  TCustomScenarioEntity* label = LinkedLabel();
  if (!label) return;
  // The label's text is the scenario designer's: set through its hook, kept without it.
  const auto services = plat::ServicePart<TComponentsServices>();
  if (services.SetLabelText) services.SetLabelText(label, GetDisplayName());
}

void TEditableDataFieldCustom::GetPropPanelClasses(std::vector<TClass>& classes) {
  classes.push_back(&TDataFieldPropPanel::ClassInfo());
  classes.push_back(&TSEDataPartPropPanel::ClassInfo());
  // Looked up by name, so this code needs no link to the panel's class; when it is not registered
  // the entry is left out and no null gets into the list. The panels come in this order: field,
  // data part, data source, inherited ones, notifier, action script.
  if (TClass panel = RegisteredPanelNamed(StoredClassList(), kDSPropPanelClass)) {
    classes.push_back(panel);
  }
  TDPListEntity::GetPropPanelClasses(classes);
  classes.push_back(&TDataFieldNotifyPropPanel::ClassInfo());
  if (TClass panel = RegisteredPanelNamed(StoredClassList(), kActionScriptPanelClass)) {
    classes.push_back(panel);
  }
}

void TEditableDataFieldCustom::ViewCreated() {
  TDPListEntity::ViewCreated();
  if (!FDataPart) return;
  // A part given before the field joined its form had no session to take then.
  if (!FDataPart->Session()) FDataPart->SetSession(ClientSession());
  // Makes up for the call SetDataPart leaves out while the view is not built yet.
  FDataPart->UpdateContext();
}

void TEditableDataFieldCustom::BindControl() {
  TDPListEntity::BindControl();
  // A field's control is chosen in design mode by a click on it, as buttons and decorations
  // are: without these options a list or a check box takes the click for itself (dropping down,
  // toggling) and the field is never selected.
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(GetControl())) {
    panel->SetOptions(panel->Options() | poDesignSelectable | poDesignAware);
  }
}

void TEditableDataFieldCustom::ResolveLinks() {
  TDPListEntity::ResolveLinks();
  if (FDataPart) {
    // Ends the loading state that LoadFromMaker set on the part. It comes before OutFuncChanged,
    // so the part handles that call as a loaded one.
    FDataPart->SetLoading(false);
    FDataPart->OutFuncChanged();
  }
  UpdateLabel();
}

void TEditableDataFieldCustom::BindDataSource(TScenarioDataSource* oldSource) {
  // The base goes first; the part is then given whatever DataSource() returns after the change.
  TDPListEntity::BindDataSource(oldSource);
  if (FDataPart) FDataPart->SetDataSource(dynamic_cast<TClDataSource*>(DataSource()));
}

bool TEditableDataFieldCustom::IsInEditOrder() const {
  // Asks for the part's fixed edit mode, not for CanEdit. A field that cannot be edited just now
  // keeps its place in the order, and EditNextOrApply tests IsEditable when it gets there.
  return FDataPart && FDataPart->EditMode() != dpemAlwaysOff;
}

void TEditableDataFieldCustom::DataChanged() {
  TDPListEntity::DataChanged();
  if (FDataPart) FDataPart->DataChanged();
}

void TEditableDataFieldCustom::RefreshView() {
  // The part brings its state up to date before the inherited refresh, the reverse of DataChanged,
  // where the base goes first.
  if (FDataPart) FDataPart->RefreshState();
  TDPListEntity::RefreshView();
}

std::string TEditableDataFieldCustom::GetDisplayName() {
  return FDataPart ? FDataPart->GetDisplayName() : std::string(kDataFieldDisplayName);
}

std::string TEditableDataFieldCustom::GetDesignCaption() {
  std::string caption = TDPListEntity::GetDesignCaption();
  if (FDataPart) {
    // The part's caption goes on a line of its own after a carriage return: with the base caption
    // "Field1" and the part caption "Name" the result is "Field1\rПолучатель: Name".
    caption += "\r" + plat::Format(kDataFieldReceiverLine, {FDataPart->GetCaption()});
  }
  return caption;
}

void TEditableDataFieldCustom::LoadFromMaker(TObjMaker& maker) {
  TDPListEntity::LoadFromMaker(maker);
  TComponentSaver saver(&maker);
  PCell className = saver.ReadValue(kDataPartClassKey);
  // A record without a class name leaves the field's part untouched, and its part record is not
  // looked at.
  if (className) {
    if (CellKind(className) != kCellStr) {
      RaiseError(plat::Format("Неверный тип значения \"%s\"", {kDataPartClassKey}));
    }
    // The record is input: the name must be a class of the data-part class list.
    std::unique_ptr<TCustomDataPart> part = CreateDataPart(CellToString(className));
    // Set before the part is attached, because SetDataPart at once gives it a data source and a
    // session, and its own record is read after that. ResolveLinks clears the state.
    part->SetLoading(true);
    SetDataPart(std::move(part));
    try {
      // The part is attached before its record is read, so it already has its owner entity and
      // source while loading. A missing record leaves it as created.
      if (PCell record = saver.ReadValue(kDataPartKey)) FDataPart->LoadFromCell(record);
    } catch (...) {
      // A part read halfway does not stay.
      SetDataPart(nullptr);
      throw;
    }
  }
  if (PCell notifier = saver.ReadValue(kNotifierKey)) FNotifier->LoadFromCell(notifier);
}

void TEditableDataFieldCustom::SaveToMaker(TObjMaker& maker) {
  TDPListEntity::SaveToMaker(maker);
  if (!FDataPart) return;
  TComponentSaver saver(&maker);
  // Loading passes this name to CreateDataPart, so renaming a part class makes records saved under
  // the old name unreadable unless that name stays registered.
  saver.WriteValue(kDataPartClassKey, StringToCell(FDataPart->ClassType().ClassName()));
  saver.WriteValue(kDataPartKey, FDataPart->SaveToCell());
  if (!FNotifier->IsEmpty()) saver.WriteValue(kNotifierKey, FNotifier->SaveToCell().release());
}

// --- The data-field class list -------------------------------------------------------------------

TClassList& DataFieldClassList() {
  // Built on first use, so a module can register its classes without depending on the order in
  // which static objects are initialised.
  static TClassList list(&TEditableDataFieldCustom::ClassInfo());
  return list;
}

void RegisterDataFieldClasses(std::initializer_list<TClass> classes) {
  TClassList& list = DataFieldClassList();
  for (TClass fieldClass : classes) {
    if (!list.Contains(fieldClass)) list.RegisterClass(fieldClass);
  }
}

void TFieldSampleDeleter::operator()(TEditableDataFieldCustom* field) const { FreeEntity(field); }

TFieldSample DataFieldSample(TClass fieldClass) {
  if (!fieldClass || !fieldClass->CanCreate() ||
      !fieldClass->InheritsFrom(&TEditableDataFieldCustom::ClassInfo())) {
    return nullptr;
  }
  std::unique_ptr<TObject> object = fieldClass->Create();
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(object.get());
  // Until the cast has succeeded the instance belongs to the plain smart pointer and is freed by
  // it; afterwards ownership passes to the sample, whose deleter calls FreeEntity.
  if (!field) return nullptr;
  (void)object.release();
  return TFieldSample(field);
}

std::vector<TClass> FieldClassesFor(const TDPValueType& value, TCustomScenarioEntity* container) {
  std::vector<TClass> classes;
  TClassList& list = DataFieldClassList();
  for (int i = 0; i < list.Count(); ++i) {
    TClass fieldClass = list.ClassAt(i);
    // The sample lives for one pass of the loop. With A fitting, B accepting the value but not the
    // container, and C impossible to create, the result is just A; for C the null sample stops the
    // test before a class operation is called.
    TFieldSample sample = DataFieldSample(fieldClass);
    if (sample && sample->AcceptsValueType(value) && sample->CanPlaceIn(container)) {
      classes.push_back(fieldClass);
    }
  }
  return classes;
}

// --- TDataFieldPropPanel -------------------------------------------------------------------------

TDataFieldPropPanel::TDataFieldPropPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption("Свойства поля ввода/вывода");
  SetImageAddr("list:apply");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FForceUpdate =
      LayoutAddCheckBox("Насильно обновлять данные на форме после редакции значения", nullptr);
}

TEditableDataFieldCustom* TDataFieldPropPanel::Field() const {
  return dynamic_cast<TEditableDataFieldCustom*>(Entity());
}

void TDataFieldPropPanel::LoadValues() {
  TEditableDataFieldCustom* field = Field();
  // Without a field the box is cleared, so it does not keep the setting of the entity shown
  // before.
  FForceUpdate->SetChecked(field && field->ForceUpdateAfterEdit());
}

void TDataFieldPropPanel::ApplyValues() {
  if (TEditableDataFieldCustom* field = Field()) {
    field->SetForceUpdateAfterEdit(FForceUpdate->Checked());
  }
}

// --- TSEDataPartPropPanel ------------------------------------------------------------------------

TSEDataPartPropPanel::TSEDataPartPropPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption("Метод получения данных");
  SetImageAddr("list:apply");
  // One action serves the popup menu, the double click and the Enter key, so enabling or disabling
  // it in UpdateActions acts on all three.
  FToggleAction = TKRAction::Create(
      this, [this](TObject*) { ToggleSelected(); }, "checkbox#1", "Включить / выключить",
      "Включить / выключить", "1");
  {
    TLayoutSaver saver;
    LayoutBegin(this, loVertical, 4, 4);
    FKindCombo = LayoutAddComboBox("Тип получателя", ckLeft, nullptr);
    FPages = LayoutAddControl<TKRTabControl>();
  }
  FPages->AddPage("Свойства", std::string());
  // Page numbers follow the order of the AddPage calls. This page is kept because RebuildPages
  // puts the part's own panel on it.
  FPropsPage = dynamic_cast<TKRCustomPanel*>(FPages->GetPage(0));
  FPages->AddPage("Действия", std::string());
  auto* actionsPage = dynamic_cast<TKRCustomPanel*>(FPages->GetPage(1));
  {
    TLayoutSaver saver;
    LayoutBegin(FPropsPage, loVertical, 0, 0);
    LayoutBegin(actionsPage, loVertical, 0, 0);
    FActionTree = LayoutAddTree(true, std::string(), ckLeft);
  }
  FActionTree->AddColumn("Включено", std::string(), 60);
  FActionTree->AddColumn("Действие", std::string(), 400);
  auto* menu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(menu, FToggleAction);
  FActionTree->SetPopupMenu(menu);
  FActionTree->DblClickAction = FToggleAction;
  FActionTree->EnterAction = FToggleAction;
  // The handlers are connected after the controls are built, so filling the layout does not call
  // them. The direct UpdateActions call then sets the starting state.
  FActionTree->OnChange = [this](TObject*) { UpdateActions(); };
  FKindCombo->OnChange = [this](TObject*) { KindChanged(); };
  UpdateActions();
}

TSEDataPartPropPanel::~TSEDataPartPropPanel() {
  // The combo box and the tree are child controls that are still there after this body has run.
  // With the handlers cleared, a change raised during their teardown cannot call into a panel that
  // is already gone.
  FKindCombo->OnChange = nullptr;
  FActionTree->OnChange = nullptr;
  FPartPanel.reset();
}

TEditableDataFieldCustom* TSEDataPartPropPanel::Field() const {
  return dynamic_cast<TEditableDataFieldCustom*>(Entity());
}

void TSEDataPartPropPanel::SelectPartClass() {
  TEditableDataFieldCustom* field = Field();
  TCustomDataPart* part = field ? field->DataPart() : nullptr;
  // Selecting an entry may raise OnChange, and KindChanged would take that for the user's choice
  // and ask its question. The flag is no counter: this method leaves it false, so a caller must
  // not rely on it staying set across the call.
  FFilling = true;
  SelectDataPartKind(*FKindCombo, part);
  FFilling = false;
}

void TSEDataPartPropPanel::LoadValues() {
  FFilling = true;
  FillDataPartKinds(*FKindCombo);
  FFilling = false;
  SelectPartClass();
  RebuildPages();
}

void TSEDataPartPropPanel::KindChanged() {
  if (FFilling) return;
  TEditableDataFieldCustom* field = Field();
  auto chosen = reinterpret_cast<TClass>(FKindCombo->GetSelectedData());
  if (!field || !chosen) return;
  TCustomDataPart* current = field->DataPart();
  // Choosing the present kind again must not replace the part, or its settings would be lost
  // without a question. A field with no part yet has nothing to lose and is not asked either.
  if (current && &current->ClassType() == chosen) return;
  if (current && !AskYesNo(kDataPartKindChangeTitle, kDataPartKindChangeText, this)) {
    // After a refusal the combo box still shows the rejected kind, so it is set back to the class
    // the field really has.
    SelectPartClass();
    return;
  }
  std::unique_ptr<TCustomDataPart> part = chosen->CreateAs<TCustomDataPart>();
  // The hosted panel lets go of the old part before the field frees it.
  if (FPartPanel) FPartPanel->SetDataPart(nullptr);
  field->SetDataPart(std::move(part));
  // Must follow the replacement at once: the hosted panel was made for the old part's class, and
  // the tree rows still point to the actions of the old part.
  RebuildPages();
}

void TSEDataPartPropPanel::RebuildPages() {
  FPartPanel.reset();
  TEditableDataFieldCustom* field = Field();
  TCustomDataPart* part = field ? field->DataPart() : nullptr;
  TClass panelClass = part ? part->GetPropPanelClass() : nullptr;
  if (panelClass) {
    // Held locally until it has its parent and layout, so a failure on the way frees it and
    // FPartPanel stays null. The part is handed over last, when the panel is in place. A part
    // without a panel class leaves the page empty.
    std::unique_ptr<TDataPartPropPanel> panel = panelClass->CreateAs<TDataPartPropPanel>();
    panel->SetParent(FPropsPage);
    panel->SetLayout(FPropsPage->OwnLayout());
    FPartPanel = std::move(panel);
    FPartPanel->SetDataPart(part);
  }
  FillActions();
}

void TSEDataPartPropPanel::FillActions() {
  FActionTree->BeginUpdate();
  FActionTree->ClearSelection();
  FActionTree->Items()->Clear();
  TEditableDataFieldCustom* field = Field();
  TCustomDataPart* part = field ? field->DataPart() : nullptr;
  TKRActionList* actions = part ? part->ActionList() : nullptr;
  for (int i = 0; actions && i < actions->Count(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(actions->GetAction(i));
    if (!action) continue;
    auto* item = new TKRTreeItem(FActionTree, action->Selected() ? "checkbox#1" : "checkbox#0",
                                 std::string());
    // The row keeps a bare pointer to an action in the part's list. It holds as long as the part
    // does, which is why the tree has to be refilled after the part changes.
    item->Data = reinterpret_cast<std::intptr_t>(action);
    TKRItemValue* value = item->GetValue(1);
    value->GetTextContainer()->SetText(action->Caption());
    value->GetImageContainer(0)->SetImageAddr(action->ImageAddr());
  }
  FActionTree->EndUpdate();
  // Clearing the rows also dropped the selection, so the toggle action has to be brought in line
  // even if no change event came.
  UpdateActions();
}

void TSEDataPartPropPanel::ToggleSelected() {
  TKRCustomTreeItem* item = FActionTree->FirstSelected();
  auto* action = item ? reinterpret_cast<TDPAction*>(item->Data) : nullptr;
  if (!action) return;
  // Takes effect on the part immediately, without waiting for ApplyValues. An action that was off
  // becomes selected and its row then shows "checkbox#1"; the image follows the action's state
  // read back after the change.
  action->SetSelected(!action->Selected());
  if (auto* row = dynamic_cast<TKRTreeItem*>(item)) {
    row->GetImageContainer()->SetImageAddr(action->Selected() ? "checkbox#1" : "checkbox#0");
  }
}

void TSEDataPartPropPanel::UpdateActions() {
  FToggleAction->SetEnabled(FActionTree->FirstSelected() != nullptr);
}

void TSEDataPartPropPanel::ApplyValues() {
  // Just the hosted panel has values waiting to be applied; the part's kind and the action
  // switches were written to the field when the user changed them.
  if (FPartPanel && FPartPanel->DataPart()) FPartPanel->ApplyValues();
}

// --- TDataFieldNotifyPropPanel -------------------------------------------------------------------

TDataFieldNotifyPropPanel::TDataFieldNotifyPropPanel(plat::TComponent* owner)
    : TSEPropPanel(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 0);
  FNotifierPanel = LayoutAddControl<TScenarioNotifierPropPanel>();
  // The caption and image are copied once from the hosted panel, so it has to be created first.
  SetCaption(FNotifierPanel->Caption());
  SetImageAddr(FNotifierPanel->ImageAddr());
}

void TDataFieldNotifyPropPanel::LoadValues() {
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(Entity());
  // The notifier is set before the values are read, so the hosted panel loads those of the present
  // field. The field keeps ownership; an entity of another kind gives the panel null.
  FNotifierPanel->SetNotifier(field ? &field->Notifier() : nullptr);
  FNotifierPanel->LoadValues();
}

void TDataFieldNotifyPropPanel::ApplyValues() { FNotifierPanel->ApplyValues(); }

// --- Registration --------------------------------------------------------------------------------

void RegisterDataFieldBaseClasses() {
  // Runs again harmlessly: a class already in the list stays as it is.
  TClassList& list = StoredClassList();
  for (TClass panel : {&TDataFieldPropPanel::ClassInfo(), &TSEDataPartPropPanel::ClassInfo(),
                       &TDataFieldNotifyPropPanel::ClassInfo()}) {
    if (!list.Contains(panel)) list.RegisterClass(panel);
  }
}

}  // namespace kr
