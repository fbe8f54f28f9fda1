/*
 * Runs a modal choice and turns its result into a live field on the selected entity.
 * TVarPlaceDialog is a cascade: the source fills the variable list, the variable fills the
 * field-type list, and OK is enabled while all three are chosen. PlaceVar gathers the sources
 * before the dialog opens, copies the choice out before it is destroyed, then builds the field
 * step by step and frees it if a step throws. TVarsPlugin holds the design action and registers it
 * when a session opens; TVarsActionMapper later looks that action up by name, so the mapper has
 * nothing to offer until the registration has run.
 */
#include "components/parts/vars_plugin.h"

#include <mutex>
#include <utility>

#include "components/base/form_entity.h"
#include "components/data/data_field.h"
#include "components/data/ds_pickers.h"
#include "components/parts/calc_part.h"
#include "components/parts/var_parts.h"
#include "data/facade/om_global.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_type.h"
#include "platform/gui/application.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/controls/form.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The design-menu kind set of designer forms and desktops.
constexpr std::uint8_t kPlaceVarKinds = 4;
constexpr const char* kPlaceVarImage = "globalvar::::place";

// A form without a caption or an icon container is left as it is: both getters may return nil.
void SetDialogLooks(TKRCustomForm* form, const char* caption, const char* imageAddr) {
  if (TKRTextContainer* text = form->GetCaption()) text->SetText(caption);
  if (TKRImageContainer* icon = form->GetIcon()) icon->SetImageAddr(imageAddr);
}

TKRTreeItem* SelectedItem(TKRTree* tree) {
  return dynamic_cast<TKRTreeItem*>(tree->FirstSelected());
}

// What a field must show for the variable: its shape, value class and type.
TDPValueType VarValueType(const TOMVarAddr* address) {
  // An empty address, a variable without a type and a type object without its inner type all give
  // this default-constructed value, so callers need no check of their own.
  TDPValueType value;
  TOMCustomVar* var = VarOf(address);
  TOMType* type = var ? var->GetType() : nullptr;
  if (!type || !type->Type) return value;
  value.Physics = var->GetValPhys();
  value.AtomClass = ValueClassOf(type->Type);
  value.Type = type->Type;
  return value;
}

}  // namespace

// --- TVarPlaceDialog -----------------------------------------------------------------------------

TVarPlaceDialog::TVarPlaceDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  SetDialogLooks(this, "Размещение переменной", kPlaceVarImage);
  KeepState = true;
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FSourceCombo = LayoutAddCaptioned<TDSSelectCombo>("1) Источник данных", ckTop);
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, -1);
  FVarList = LayoutAddTree(true, "2) Переменная", ckTop);
  FTypeList = LayoutAddTree(true, "3) Тип поля", ckTop);
  LayoutPop();
  // Both lists confirm through the same action object, so UpdateOK alone decides whether a double
  // click or Enter closes the dialog.
  for (TKRTree* list : {FVarList, FTypeList}) {
    // The OK action runs only while it is enabled: a double click or Enter without a field type
    // does nothing.
    list->DblClickAction = ActionOk;
    list->EnterAction = ActionOk;
  }
  // The three handlers follow the cascade: a change of source refills variables and types, a
  // change of variable refills types, and a change of type touches only the OK state.
  FSourceCombo->OnDSChange = [this](TDSSelectCombo*, TCustomDataSource*) { SourceChanged(); };
  FVarList->OnChange = [this](TObject*) { VarChanged(); };
  FTypeList->OnChange = [this](TObject*) { UpdateOK(); };
  SetFirstFocused(FVarList);
  // Nothing is selected yet, so this leaves OK disabled until the values are loaded.
  UpdateOK();
}

TVarPlaceDialog::~TVarPlaceDialog() {
  // The stored state is written while the dialog's own parts still stand.
  BeforeDestruction();
}

TClDataSource* TVarPlaceDialog::SelectedDataSource() const {
  return dynamic_cast<TClDataSource*>(FSourceCombo->GetSelectedDS());
}

// The address is borrowed from the selected tree item. A caller that needs it after the dialog is
// gone must copy it, as PlaceVar does with CloneOMAddr.
const TOMVarAddr* TVarPlaceDialog::SelectedVar() const {
  TKRTreeItem* item = SelectedItem(FVarList);
  return item ? dynamic_cast<const TOMVarAddr*>(ControlEntityAddr(item)) : nullptr;
}

// VarChanged stores the class pointer in the item's Data as an integer; this casts it back, so no
// other kind of value may be put into Data in this list.
TClass TVarPlaceDialog::SelectedFieldClass() const {
  TKRTreeItem* item = SelectedItem(FTypeList);
  return item ? reinterpret_cast<TClass>(item->Data) : nullptr;
}

void TVarPlaceDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  FSourceCombo->SetDSList(TDSPickList(FDataSources.begin(), FDataSources.end()));
  // The preselected source wins, then the first of the list, then nil for an empty list. With
  // sources A and B and B preselected, the dialog opens on B.
  TClDataSource* first = FPreselected ? FPreselected
                                      : (FDataSources.empty() ? nullptr : FDataSources.front());
  FSourceCombo->SelectDataSource(first);
  // Selecting the source already chosen changes nothing: the lists are filled here as well.
  SourceChanged();
}

void TVarPlaceDialog::SourceChanged() {
  FillVarItems(*FVarList, SelectedDataSource());
  // The types listed so far belong to the previous variable, so they are rebuilt in the same step
  // and OK is evaluated again at the end of it.
  VarChanged();
}

void TVarPlaceDialog::VarChanged() {
  // Cleared before the selection is looked at: with no variable chosen the list stays empty, no
  // field class can be selected, and UpdateOK disables OK.
  FTypeList->Items()->Clear();
  if (const TOMVarAddr* address = SelectedVar()) {
    const TDPValueType value = VarValueType(address);
    // The variable's value type and the target entity together narrow the field classes offered.
    for (TClass fieldClass : FieldClassesFor(value, FTarget)) {
      TFieldSample sample = DataFieldSample(fieldClass);
      // A class that yields no sample has neither image nor caption to show and is left out of the
      // list.
      if (!sample) continue;
      auto* item = new TKRTreeItem(FTypeList, sample->ClassImageName());
      item->GetTextContainer()->SetText(sample->ClassCaption());
      item->Data = reinterpret_cast<std::intptr_t>(fieldClass);
    }
  }
  UpdateOK();
}

void TVarPlaceDialog::UpdateOK() {
  ActionOk->SetEnabled(SelectedFieldClass() != nullptr && SelectedVar() != nullptr &&
                       SelectedDataSource() != nullptr);
}

// --- PlaceVar ------------------------------------------------------------------------------------

TScenarioEntity* PlaceVar(TClientSession& session) {
  TScenarioEntity* entity = session.Selection()->Selected();
  std::vector<TClDataSource*> sources;
  if (entity) {
    for (TScenarioDataSource* source : entity->GetDataSources(true)) {
      // The dialog works with client data sources; sources of other classes are dropped here.
      if (auto* client = dynamic_cast<TClDataSource*>(source)) sources.push_back(client);
    }
  }
  // Covers both a missing selection and an entity without client sources. The code below relies on
  // it: it reads sources.front() and uses entity without further checks.
  if (sources.empty()) RaiseError(kNoDataSource);
  TClDataSource* preselected = sources.front();
  // The entity's own source is a better default than the first in the list. With sources A and B
  // and the entity bound to B, B is preselected; an entity with no client source of its own gets
  // A.
  if (auto* own = dynamic_cast<TClDataSource*>(entity->DataSource())) preselected = own;

  // Read once before the modal loop, so the dialog and the finished field use the same point even
  // if the selection changes meanwhile.
  const plat::TPoint point = session.Selection()->Point;
  TClDataSource* source = nullptr;
  std::unique_ptr<TOMVarAddr> variable;
  TClass fieldClass = nullptr;
  {
    auto dialog = std::make_unique<TVarPlaceDialog>();
    dialog->SetDataSources(sources);
    dialog->SetPreselected(preselected);
    dialog->SetTargetEntity(entity);
    if (plat::TWinControl* main = plat::Application().MainForm) {
      // At the selection's point on the main panel, kept within it.
      dialog->SetParent(main);
      const plat::TPoint at = main->ScreenToClient(point);
      dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
      dialog->SetPositionMode(pmKeepInParent);
    }
    if (dialog->ShowModal() != mrOk) return nullptr;
    source = dialog->SelectedDataSource();
    // Cloned inside the block because the selected address belongs to the dialog's tree and must
    // not be used once the dialog is destroyed at the closing brace.
    variable = CloneOMAddr(dialog->SelectedVar());
    fieldClass = dialog->SelectedFieldClass();
  }
  if (!source || !variable || !fieldClass) return nullptr;

  std::unique_ptr<TEditableDataFieldCustom> made = fieldClass->CreateAs<TEditableDataFieldCustom>();
  if (!made) return nullptr;
  TEditableDataFieldCustom* field = made.get();
  // Ownership passes to the entity here. From now on the raw pointer is used, and the catch block
  // has to free the field if a later step fails.
  entity->InsertComponent(made.release());
  try {
    field->SetParentEntity(entity);
    field->SetSession(&session);
    auto part = std::make_unique<TDPVar>(*variable);
    part->SetSession(&session);
    // The part and the data source are set before BuildView, so the view is built for a field that
    // is already bound.
    field->SetDataPart(std::move(part));
    field->SetDataSource(source);
    field->BuildView();
    PlaceEntityAt(field, point, -1);
    field->ShowView();
  } catch (...) {
    FreeEntity(field);
    throw;
  }
  // Focus is set outside the try block: the field is complete by now, and an error while focusing
  // does not remove it.
  if (auto* control = dynamic_cast<plat::TWinControl*>(field->GetControl())) {
    if (control->CanFocus()) control->SetFocus();
  }
  return field;
}

// --- TVarsPlugin ---------------------------------------------------------------------------------

TVarsPlugin::TVarsPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Переменные";
  Description = "Получатель, предназначенный для работы со сценарными переменными";
  Category = "Дизайн";
  ImageName = "globalvar";
}

TVarsPlugin::~TVarsPlugin() = default;

void TVarsPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  // Without a client application FAction stays nil, and SessionOpened tests for that before
  // registering.
  if (!GetClientApplication()) return;
  FAction = new TDesignAction(
      this, 0,
      [this](TObject*) {
        // The session is looked up when the action runs rather than captured when it is made,
        // since construction comes before a session is opened.
        if (TClientSession* session = PluginClientSession(*this)) PlaceVar(*session);
      },
      kPlaceVarImage, "", "Разместить переменную", kPlaceVarAction, kPlaceVarKinds);
}

void TVarsPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  if (!FAction) return;
  if (TClientSession* session = PluginClientSession(*this)) session->RegisterAction(FAction);
}

void TVarsActionMapper::MapActions() {
  auto* session = dynamic_cast<TClientSession*>(Session());
  TScenarioEntity* entity = session ? session->Selection()->Selected() : nullptr;
  // A missing session, a missing selection and item kind 0 all end here without offering the
  // action.
  if (!entity || entity->GetItemKind() == 0) return;
  TScenarioDSDirectory* directory = entity->GetDirectory();
  if (!directory || directory->DataSourceCount() == 0) return;
  // The lookup succeeds once TVarsPlugin::SessionOpened has registered the action with this
  // session; otherwise nothing is added to the context menu.
  if (TKRCustomAction* action = session->SessionActions()->FindByName(kPlaceVarAction))
    AddContextAction(action);
}

void RegisterVarsPluginClasses() {
  static std::once_flag once;
  // Later calls skip the block, so the plug-in and the mapper are not entered in their lists
  // twice.
  std::call_once(once, [] {
    RegisterPluginClasses({&TVarsPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TVarsActionMapper::ClassInfo()});
  });
}

void RegisterVarPartsClasses() {
  RegisterVarPartClasses();
  RegisterCalcPartClasses();
  RegisterVarsPluginClasses();
}

}  // namespace kr
