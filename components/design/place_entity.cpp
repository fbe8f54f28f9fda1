/*
 * Turns attributes of a data source into entities on a designer form or report. PlaceEntity finds
 * a master source at the selected entity, shows a modal wizard, then has a view create an entity
 * per chosen attribute and a placer position it. The views share one interface, so SuitableViews
 * filters and sorts them for both the wizard and the placing loop. In the wizard a change runs
 * from source to attribute tree to functionals to field types, and FFilling holds handlers back
 * during refills. A plugin registers the actions with the session, and a mapper offers them for
 * the selected entity.
 */
#include "components/design/place_entity.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/base/form_entity.h"
#include "components/data/ds_pickers.h"
#include "components/design/design_forms.h"
#include "components/fields/fields_plugin.h"
#include "components/fields/ref_button.h"
#include "components/grid/grid.h"
#include "components/trees/tree_custom.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "functionals/core/func_ex.h"
#include "functionals/core/func_kinds.h"
#include "functionals/registry/func_manager.h"
#include "metadata/alteration/struct_alteration.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "metadata/model/value_shapes.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_tree_managers.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/controls/form.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The design-menu kinds of designer forms, page reports and text reports.
constexpr std::uint8_t kPlaceEntityKinds = (1 << 2) | (1 << 3) | (1 << 4);
constexpr const char* kPlaceImage = "place";
// The wizard's first size.
constexpr std::int32_t kPlaceDialogWidth = 640, kPlaceDialogHeight = 460;

// Members of the services may be empty functions when no module has filled them in, so callers
// here test MakeReportItem and ShowEntityProps before calling them.
const TComponentsServices& PlaceServices() { return plat::ServicePart<TComponentsServices>(); }

// The facade of the attribute the address names; nil without metadata or for no attribute.
TOMAttr* PlacedAttrOf(const TOMAttrAddr* address) {
  if (!TOMAddr::IsValid(address)) return nullptr;
  // A failed lookup is turned into nil, so callers have one outcome to test for and a stale
  // address does not break a refill of the wizard's lists.
  try {
    return OMGlobal().AttrByAddr(*address);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The facade's own value type wins; the declared type of the underlying attribute is the fallback.
// Nil goes in and out quietly, so the result of PlacedAttrOf can be passed straight in.
TType* PlacedAttrType(TOMAttr* attr) {
  if (!attr) return nullptr;
  if (attr->ValueType && attr->ValueType->Type) return attr->ValueType->Type;
  return attr->Attr ? attr->Attr->ValueType() : nullptr;
}

// The class a new data source of a class panel, grid or report item shows: the refined class,
// else the attribute's type.
std::unique_ptr<TOMTypeAddr> SourceClassFor(const TPlaceRecord& record, TOMAttr* attr) {
  // The address is copied because the source takes ownership of what it is given, while the record
  // merely points at the wizard's result.
  if (record.RefinedClass) return std::make_unique<TOMTypeAddr>(*record.RefinedClass);
  TType* type = PlacedAttrType(attr);
  if (!type) RaiseError(kNoSuitableField);
  return std::make_unique<TOMTypeAddr>(type->IDT);
}

// Sets up a new data source: its class, the list flag, the link to the master over the
// attribute.
void SetUpLinkedSource(TScenarioDataSource* made, const TPlaceRecord& record, bool isList) {
  // Shared by the panel, grid and report views. Each failure raises, and the callers run this
  // inside a try block that frees the half-built entity, so nothing needs undoing here.
  auto* source = dynamic_cast<TClDataSource*>(made);
  if (!source) RaiseError(kNoPlaceDataSource);
  TOMAttr* attr = PlacedAttrOf(record.AttrAddr);
  // Raises when there is neither a refined class nor an attribute type, which also covers an
  // address that no longer resolves to an attribute.
  source->SetClassAddr(SourceClassFor(record, attr));
  source->SetIsList(isList);
  if (!record.Master) RaiseError(kNoPlaceDataSource);
  // A static link (by the master's place in the form's directory): it is stored with the form,
  // so the new source still follows its master when the form is opened again.
  source->AddMasterLink(record.Master, record.AttrAddr, true);
}

// The class of the entity class list with exactly that name; nil when none is registered.
TClass EntityClassNamed(std::string_view name) {
  TClassList& list = ScenarioEntityClassList();
  for (int i = 0; i < list.Count(); ++i) {
    if (list.ClassAt(i)->ClassName() == name) return list.ClassAt(i);
  }
  return nullptr;
}

// A designer form or desktop (kind 2) whose item kind is a desktop or a form.
bool OnDesignerFormOrDesktop(TCustomScenarioEntity* parent) {
  // The two numbers are tested separately because the menu kind tells which designer is in use and
  // the item kind tells what was selected in it: menu kind 2 with item kind 3 is refused, menu
  // kind 2 with item kind 1 is accepted.
  if (!parent || parent->GetDesignMenuKind() != 2) return false;
  const int kind = parent->GetItemKind();
  return kind == 1 || kind == 2;
}

// A page of the report kind (3 page report, 4 text report) whose item kind is 2 or 3.
bool OnReportPage(TCustomScenarioEntity* parent, int menuKind) {
  if (!parent || parent->GetDesignMenuKind() != menuKind) return false;
  const int kind = parent->GetItemKind();
  return kind == 2 || kind == 3;
}

void SetControlHeight(TCustomScenarioEntity* entity, std::int32_t height) {
  // An entity whose control is missing or is no TControl keeps its height; this is not treated as
  // an error.
  if (auto* control = dynamic_cast<plat::TControl*>(entity->GetControl())) {
    control->SetHeight(height);
  }
}

// A report item from the reporting module; "no suitable field" when the module makes none.
TScenarioEntity* MakeReportItem(int kind, TScenarioEntity* parent, int panelType) {
  // Callers can use the result without a nil check, since a missing service and a service that
  // returns nil both raise.
  const TComponentsServices& services = PlaceServices();
  TScenarioEntity* item =
      services.MakeReportItem ? services.MakeReportItem(kind, parent, panelType) : nullptr;
  if (!item) RaiseError(kNoSuitableField);
  return item;
}

// A new entity of the class, owned by and placed under the parent.
template <class T>
T* MakeChild(TClass entityClass, TScenarioEntity* parent) {
  // A nil class reaches this point when EntityClassNamed found nothing, so the check turns an
  // unregistered class into an ordinary error.
  if (!entityClass || !parent) RaiseError(kNoSuitableField);
  std::unique_ptr<T> made = entityClass->CreateAs<T>();
  T* entity = made.get();
  // Ownership passes to the parent here. From now on a failure has to go through FreeEntity, as no
  // smart pointer holds the entity any more; the same holds for the callers, which wrap their
  // further setup in try blocks.
  parent->InsertComponent(made.release());
  try {
    entity->SetParentEntity(parent);
  } catch (...) {
    FreeEntity(entity);
    throw;
  }
  return entity;
}

// Whether the type is the standard date type or inherits from it.
bool IsDateType(const TType* type) {
  if (!type) return false;
  const std::int32_t date = StandardTypeIDT("Дата");
  // Zero means that there is no standard date type. Without this exit a type whose own IDT is 0
  // would compare equal and pass for a date.
  if (date == 0) return false;
  if (type->IDT == date) return true;
  // Inheritance is tested against the date type of the same declaration the given type belongs to,
  // so a type without a declaration can match by its IDT alone.
  const TDeclaration* declaration = type->Declaration;
  const TType* dateType = declaration ? declaration->TypeByIDT(date) : nullptr;
  return dateType && type->ISA(dateType);
}

// The outgoing functionals declared for the shape and type, by their positions.
std::vector<std::int32_t> OutFuncsFor(std::uint8_t physics, const TType* type) {
  // The returned positions count from 1, which leaves 0 free to mean "no functional" in the
  // wizard's list, in FChosenFunc and in TPlaceRecord::OutFunc.
  if (TMetaConstructor* constructor = GetCurrentMetaConstructor()) {
    return constructor->ListOutFuncs(physics, type);
  }
  // Without a constructor the registry is asked the same questions.
  std::vector<std::int32_t> list;
  if (!type || !type->Declaration) return list;
  const int count = FuncManager().OutFuncDecls().Count();
  for (std::int32_t index = 1; index <= count; ++index) {
    auto* decl = dynamic_cast<const TOutFuncDecl*>(FuncManager().OutFuncDecls().GetDecl(index));
    // The source type is looked up only after HasIDT confirms that the declaration knows it;
    // functionals for types foreign to this declaration are skipped.
    if (!decl || !type->Declaration->Types->HasIDT(decl->SourceType)) continue;
    const TType* source = type->Declaration->TypeByIDT(decl->SourceType);
    // Both conditions must hold: the type is or inherits from the functional's source type, and
    // the value's shape fits the shapes the functional takes.
    if (source && type->ISA(source) &&
        TMetaStructAlteration::PhysFitsFuncFlags(physics, decl->Shapes)) {
      list.push_back(index);
    }
  }
  return list;
}

// The physics of a functional's result from its shape flags: a list or a single value, an
// interval or a simple one; never an array.
std::uint8_t ResultPhysics(std::uint8_t shape) {
  // The two flags are independent. With sfList set and sfInterval clear the result is a list of
  // simple values; with both set, a list of intervals; with neither, a single simple value.
  return MakeValPhys(0, (shape & sfList) ? 1 : 0, vmInside,
                     (shape & sfInterval) ? vcInterval : vcSimple);
}

TKRTreeItem* FirstSelectedItem(TKRTree* tree) {
  return dynamic_cast<TKRTreeItem*>(tree->FirstSelected());
}

}  // namespace

// --- TDFView -------------------------------------------------------------------------------------

TDFView::TDFView(TClass fieldClass, TFieldSample sample)
    : FFieldClass(fieldClass), FSample(std::move(sample)) {}

// Nil for a class that yields no sample, and MakePlaceViews then leaves that class out. The sample
// is kept for the view's lifetime to answer questions about caption, image, accepted values and
// parents, while CreateEntity makes a separate field each time.
std::unique_ptr<TDFView> TDFView::Create(TClass fieldClass) {
  TFieldSample sample = DataFieldSample(fieldClass);
  if (!sample) return nullptr;
  return std::unique_ptr<TDFView>(new TDFView(fieldClass, std::move(sample)));
}

std::string TDFView::GetCaption() const { return FSample->ClassCaption(); }

std::string TDFView::GetImageName() const { return FSample->ClassImageName(); }

bool TDFView::AcceptsValueKind(const TPlaceValueKind& value) const {
  return FSample->AcceptsValueType(value);
}

bool TDFView::CanPlaceIn(TCustomScenarioEntity* parent) const {
  return FSample->CanPlaceIn(parent);
}

// The caption mode of the sample doubles as its sort key: SuitableViews puts lower numbers first,
// and the wizard preselects the first entry.
int TDFView::GetOrder() const { return FSample->GetCaptionMode(); }

// Builds the field in steps: insert under the parent, attach the data part, narrow the reference
// class, connect the source, then build the view, which therefore sees a fully configured field.
// If a step throws, the field is freed and the error goes on to the caller.
TScenarioEntity* TDFView::CreateEntity(const TPlaceRecord& record) {
  if (!record.AttrAddr) RaiseError(kNoSuitableField);
  auto* field = MakeChild<TEditableDataFieldCustom>(FFieldClass, record.Parent);
  try {
    // The part is finished before the field receives it, because the move into SetDataPart gives
    // it away.
    auto part = TDPAttr::CreateFor(*record.AttrAddr);
    // A date gets the calendar among the field's offered actions.
    TOMAttr* attr = PlacedAttrOf(record.AttrAddr);
    // For an unresolved attribute the type is nil and IsDateType answers false, so the calendar is
    // simply not selected.
    if (IsDateType(PlacedAttrType(attr))) part->SelectDateAction()->SetSelected(true);
    part->SetOutFunc(record.OutFunc);
    field->SetDataPart(std::move(part));
    // The refined class matters here just for reference buttons; other field classes ignore it.
    // The field gets its own copy, as the record does not own the address.
    if (auto* reference = dynamic_cast<TDCustomRefButton*>(field); reference && record.RefinedClass) {
      reference->SetSuccTypeAddr(std::make_unique<TOMTypeAddr>(*record.RefinedClass));
    }
    field->SetDataSource(record.Master);
    field->BuildView();
  } catch (...) {
    FreeEntity(field);
    throw;
  }
  return field;
}

// --- TDFClassPanel -------------------------------------------------------------------------------

bool TDFClassPanel::AcceptsValueKind(const TPlaceValueKind& value) const {
  // SuitableViews reports relations with TAtomDataAddr as value class, which is how they pass this
  // test. The panel class is looked up by name, so the view is not offered while that class is
  // unregistered.
  return value.AtomClass && value.AtomClass->InheritsFrom(&TAtomDataAddr::ClassInfo()) &&
         EntityClassNamed(kDecorPanelClass) != nullptr;
}

bool TDFClassPanel::CanPlaceIn(TCustomScenarioEntity* parent) const {
  return OnDesignerFormOrDesktop(parent);
}

// The panel carries its own data source, linked to the master through the attribute. An outgoing
// functional is refused, since the source follows the attribute itself and has no place for a
// computed result.
TScenarioEntity* TDFClassPanel::CreateEntity(const TPlaceRecord& record) {
  if (record.OutFunc != 0) RaiseError(kPanelWithFunction);
  auto* panel = MakeChild<TScenarioEntity>(EntityClassNamed(kDecorPanelClass), record.Parent);
  try {
    TScenarioDataSource* source = panel->AddDataSource(true);
    TOMAttr* attr = PlacedAttrOf(record.AttrAddr);
    // The list flag is set just for an attribute that IsRelationIn reports as such; with any other
    // attribute the panel's source is not a list.
    SetUpLinkedSource(source, record, attr && attr->IsRelationIn());
    panel->SetDataSource(source);
    panel->BuildView();
  } catch (...) {
    FreeEntity(panel);  // its own data source goes with it
    throw;
  }
  return panel;
}

// --- TDFGrid -------------------------------------------------------------------------------------

bool TDFGrid::AcceptsValueKind(const TPlaceValueKind& value) const {
  // Only the shape counts here; the value class is not looked at, so a list of plain values
  // qualifies as well as a list of references.
  return IsListPhys(value.Physics);
}

bool TDFGrid::CanPlaceIn(TCustomScenarioEntity* parent) const {
  return OnDesignerFormOrDesktop(parent);
}

// Unlike the class panel, the grid does not hold its source itself, so a failure has two objects
// to undo: the grid and the source added to the form.
TScenarioEntity* TDFGrid::CreateEntity(const TPlaceRecord& record) {
  if (record.OutFunc != 0) RaiseError(kTableWithFunction);
  auto* grid = MakeChild<TDGrid>(&TDGrid::ClassInfo(), record.Parent);
  // The grid's data source belongs to the form that holds the grid.
  TCustomScenarioEntity* form = grid->FindDirectoryOwner();
  // Declared outside the try block so that the handler can tell whether the source had already
  // been added when the error came.
  TScenarioDataSource* source = nullptr;
  try {
    if (!form) RaiseError(kNoPlaceDataSource);
    source = form->AddDataSource(true);
    SetUpLinkedSource(source, record, true);
    grid->SetDataSource(source);
    grid->BuildView();
  } catch (...) {
    // The grid goes first, since it may already be connected to the source; extracting the source
    // then takes it from the form, and resetting the returned pointer destroys it.
    FreeEntity(grid);
    // A source the failed grid was to show is not left behind on the form.
    if (form && source) form->ExtractDataSource(source).reset();
    throw;
  }
  return grid;
}

// --- TDFReportGrid -------------------------------------------------------------------------------

bool TDFReportGrid::AcceptsValueKind(const TPlaceValueKind& value) const {
  // Without a registered report item maker the view is withheld from the start, so the user is not
  // offered a table that could not be made.
  return IsListPhys(value.Physics) && static_cast<bool>(PlaceServices().MakeReportItem);
}

bool TDFReportGrid::CanPlaceIn(TCustomScenarioEntity* parent) const {
  return OnReportPage(parent, 3);
}

// Builds a table with its own linked list source and three panels beneath it, for header, line and
// footer, in that order. The table is 150 high and its panels 50 each, so 3 x 50 fills it exactly.
TScenarioEntity* TDFReportGrid::CreateEntity(const TPlaceRecord& record) {
  if (record.OutFunc != 0) RaiseError(kTableWithFunction);
  TScenarioEntity* table = MakeReportItem(rikReportTable, record.Parent, 0);
  try {
    table->BuildView();
    SetControlHeight(table, 150);
    SetUpLinkedSource(table->AddDataSource(true), record, true);
    for (int type : {rptHeader, rptLine, rptFooter}) {
      // The panel is made with the table as parent, not the page, and the band type goes in the
      // third argument, which is 0 for the table itself.
      TScenarioEntity* panel = MakeReportItem(rikReportPanel, table, type);
      panel->BuildView();
      SetControlHeight(panel, 50);
    }
  } catch (...) {
    FreeEntity(table);
    throw;
  }
  return table;
}

// --- TDFRepTextVertTable -------------------------------------------------------------------------

bool TDFRepTextVertTable::AcceptsValueKind(const TPlaceValueKind& value) const {
  // Same conditions as for the report table; the two views are told apart by CanPlaceIn, which
  // wants menu kind 4 here and 3 there, so they are never offered together.
  return IsListPhys(value.Physics) && static_cast<bool>(PlaceServices().MakeReportItem);
}

bool TDFRepTextVertTable::CanPlaceIn(TCustomScenarioEntity* parent) const {
  return OnReportPage(parent, 4);
}

// The text list owns its source and shows it too: the source is added to the list, linked to the
// master and then set as the list's data source.
TScenarioEntity* TDFRepTextVertTable::CreateEntity(const TPlaceRecord& record) {
  if (record.OutFunc != 0) RaiseError(kTableWithFunction);
  TScenarioEntity* list = MakeReportItem(rikTextList, record.Parent, 0);
  try {
    list->BuildView();
    TScenarioDataSource* source = list->AddDataSource(true);
    SetUpLinkedSource(source, record, true);
    list->SetDataSource(source);
  } catch (...) {
    FreeEntity(list);
    throw;
  }
  return list;
}

// --- Views ---------------------------------------------------------------------------------------

TPlaceViewList MakePlaceViews() {
  // The returned list owns the views, while SuitableViews and the wizard work with raw pointers
  // into it, so it has to outlive them. The order matters as well: the data fields come first, and
  // the stable sort keeps this order among views with equal GetOrder.
  TPlaceViewList views;
  TClassList& fields = DataFieldClassList();
  for (int i = 0; i < fields.Count(); ++i) {
    if (std::unique_ptr<TDFView> view = TDFView::Create(fields.ClassAt(i))) {
      views.push_back(std::move(view));
    }
  }
  views.push_back(std::make_unique<TDFClassPanel>());
  views.push_back(std::make_unique<TDFGrid>());
  views.push_back(std::make_unique<TDFReportGrid>());
  views.push_back(std::make_unique<TDFRepTextVertTable>());
  return views;
}

// Works out what kind of value the attribute delivers, then keeps the views that accept both that
// value and the parent, sorted by GetOrder. An empty result means that nothing fits or that the
// attribute cannot be resolved; asking for an element of an attribute that is no array raises.
std::vector<TPlaceAttrView*> SuitableViews(const std::vector<TPlaceAttrView*>& views,
                                           const TOMAttrAddr& attribute, bool element,
                                           TCustomScenarioEntity* parent, std::int32_t outFunc) {
  std::vector<TPlaceAttrView*> result;
  TOMAttr* attr = PlacedAttrOf(&attribute);
  if (!attr || !attr->Attr) return result;
  TType* type = PlacedAttrType(attr);
  // Relations are treated as object addresses regardless of the type they lead to; for other
  // attributes the value class follows from the type.
  TClass valueClass = attr->IsRelation() ? &TAtomDataAddr::ClassInfo() : ValueClassOf(type);
  std::uint8_t physics = attr->Attr->Physic;
  if (element) {
    if (!Phys_Get_Array(physics)) RaiseError(kElementOfNonArray);
    // One element has the shape of the attribute without the array bit, so an array of single
    // values is judged as a single value and an array of lists as a list.
    physics = static_cast<std::uint8_t>(physics & ~PhysArray);
  }
  if (outFunc != 0) {
    // Cleared first, so that an unknown position, a functional of another sort or one without a
    // result type ends in an empty list and not in views for the bare attribute.
    valueClass = nullptr;
    if (outFunc > 0 && outFunc <= FuncManager().OutFuncDecls().Count()) {
      std::unique_ptr<TFuncEx> made = FuncManager().CreateFunctional(fmkOutgoing, outFunc);
      if (auto* outgoing = dynamic_cast<TOutgoingFunc*>(made.get())) {
        std::unique_ptr<TFuncPnt> point =
            attr->MakeFuncPnt(static_cast<std::uint8_t>(fmkOutgoing), 0);
        if (TType* result = outgoing->ResultTypeFor(*point)) {
          valueClass = ValueClassOf(result);
          physics = ResultPhysics(outgoing->GetResultKind(*point));
        }
      }
    }
  }
  if (!valueClass) return result;
  const TPlaceValueKind value{physics, valueClass, type};
  for (TPlaceAttrView* view : views) {
    if (view && view->AcceptsValueKind(value) && view->CanPlaceIn(parent)) result.push_back(view);
  }
  // Stability keeps ties in the order of the given views. That matters for placing several
  // attributes, where the first view of the result is taken without asking.
  std::stable_sort(result.begin(), result.end(), [](TPlaceAttrView* a, TPlaceAttrView* b) {
    return a->GetOrder() < b->GetOrder();
  });
  return result;
}

// --- TOMDesignPlaceEntityDialog ------------------------------------------------------------------

TOMDesignPlaceEntityDialog::TOMDesignPlaceEntityDialog(plat::TComponent* owner)
    : TKRMasterDialog(owner) {
  // Builds the pages and connects the handlers, but fills no lists: sources, views and parent are
  // set after construction, and LoadValues starts the first fill.
  if (TKRTextContainer* text = GetCaption()) text->SetText("Размещение сущности");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr(kPlaceImage);
  KeepState = true;
  TLayoutSaver saver;

  FAttrPage = new TKRMasterPage(this);
  FAttrPage->Caption = "Укажите информацию, необходимую для размещения сущности";
  FAttrPage->ImageAddr = "view";
  InsertPage(FAttrPage);
  LayoutBegin(FAttrPage, loVertical, 5, -1);
  FSourceCombo = LayoutAddCaptioned<TDSSelectCombo>("Источник данных", ckTop);
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, -1);
  FAttrTree = LayoutAddTree(false, "Сущность", ckLightGroupBox);
  // With several attributes selected the functional and field type lists have nothing to offer;
  // PlaceEntity then picks a view for each attribute.
  FAttrTree->MultiSelect = true;
  LayoutAddSpacer(true);
  FFuncList = LayoutAddTree(true, "Функция выхода", ckLightGroupBox);
  // Kept in a member because MoreChanged hides it together with the functional list; otherwise a
  // stray splitter would stay between the remaining lists.
  FFuncSplitter = LayoutAddSpacer(true);
  FTypeList = LayoutAddTree(true, "Тип поля", ckLightGroupBox);
  LayoutPop();

  FClassPage = new TKRMasterPage(this);
  FClassPage->Caption = "Уточните класс";
  FClassPage->ImageAddr = "create_child_class";
  InsertPage(FClassPage);
  LayoutBegin(FClassPage, loVertical, 5, -1);
  FClassTree = LayoutAddTree(false, "", ckTop);

  // Under the pages.
  SetCurrentLayout(PropClientPanel()->OwnLayout());
  FMoreCheck = LayoutAddCheckBox("Дополнительно", [this](TObject*) { MoreChanged(); });

  FAttrManager = new TOMTreeManager(this);
  FAttrManager->Options = 0x85F0;
  // Set before the tree is attached, so the rule on which items may be selected is in force from
  // the first fill.
  FAttrManager->OnItemSelectable = [this](TKRCustomTreeItem* item) { return ItemSelectable(item); };
  FAttrManager->SetTree(FAttrTree);
  FAttrManager->OnSelectionChanged = [this](TObject*) { AttrsChanged(); };
  FClassManager = new TOMTypeHierarchyTreeManager(this);
  FClassManager->ShowRoot = true;
  FClassManager->SetTree(FClassTree);

  for (TKRTree* list : {FFuncList, FTypeList}) {
    // The finishing action runs only while it is enabled.
    list->DblClickAction = ActionOk;
    list->EnterAction = ActionOk;
  }
  FSourceCombo->OnDSChange = [this](TDSSelectCombo*, TCustomDataSource*) { SourceChanged(); };
  FFuncList->OnChange = [this](TObject*) { FuncChanged(); };
  FTypeList->OnChange = [this](TObject*) { UpdateOK(); };
  FClassTree->OnChange = [this](TObject*) { UpdateOK(); };
  SetFirstFocused(FAttrTree);
  // Gives the finishing action its initial state; later changes of selection or page bring it up
  // to date.
  UpdateOK();
  // The first size (a kept state replaces it): room for the three lists side by side and the
  // attribute paths in the first one.
  SetBounds(Left(), Top(), kPlaceDialogWidth, kPlaceDialogHeight);
}

TOMDesignPlaceEntityDialog::~TOMDesignPlaceEntityDialog() {
  // The stored state is written while the dialog's own parts still stand.
  BeforeDestruction();
}

// Returns copies, so the result stays valid when the tree is refilled or the dialog is destroyed.
// PlaceEntity relies on this, as it uses the addresses after the dialog is gone. Selected entries
// that are no attribute addresses are left out.
std::vector<std::unique_ptr<TOMAttrAddr>> TOMDesignPlaceEntityDialog::ChosenAttrs() {
  std::vector<std::unique_ptr<TOMAttrAddr>> chosen;
  const TValueList& selected = FAttrManager->GetSelectedAddrs();
  for (int i = 0; i < selected.Count(); ++i) {
    if (auto* address = dynamic_cast<TOMAttrAddr*>(selected.GetValue(i))) {
      chosen.push_back(std::make_unique<TOMAttrAddr>(*address));
    }
  }
  return chosen;
}

// Once the dialog has been confirmed, the view stored by ApplyValues is returned, whatever the
// list holds by then. Before that the answer comes from the selected item, whose Data carries the
// view pointer, or is nil with no selection.
TPlaceAttrView* TOMDesignPlaceEntityDialog::ChosenView() const {
  if (FOkDone) return FOkView;
  TKRTreeItem* item = FirstSelectedItem(FTypeList);
  return item ? reinterpret_cast<TPlaceAttrView*>(item->Data) : nullptr;
}

std::unique_ptr<TOMTypeAddr> TOMDesignPlaceEntityDialog::RefinedClass() const {
  TOMTypeAddr* chosen = FClassManager->GetSelectedType();
  return chosen ? std::make_unique<TOMTypeAddr>(*chosen) : nullptr;
}

// The class page is needed for exactly one chosen attribute whose type is a user class with child
// types. With several attributes, a standard type or a class without children the wizard finishes
// on the first page.
bool TOMDesignPlaceEntityDialog::NeedsRefinement() {
  std::vector<std::unique_ptr<TOMAttrAddr>> chosen = ChosenAttrs();
  if (chosen.size() != 1) return false;
  TType* type = PlacedAttrType(PlacedAttrOf(chosen.front().get()));
  if (!type || !type->IsUserClass()) return false;
  TOMType* facade = OMGlobal().TypeByIDT(type->IDT);
  return facade && facade->HasChildTypes();
}

// Nil tells that no page follows, which is the case after the class page and after the attribute
// page when there is nothing to refine.
TKRMasterPage* TOMDesignPlaceEntityDialog::NextPage() {
  TKRMasterPage* current = CurrentPage();
  if (!current) return FAttrPage;
  if (current == FAttrPage && NeedsRefinement()) return FClassPage;
  return nullptr;
}

void TOMDesignPlaceEntityDialog::ChangePage(TKRMasterPage* page) {
  // Filled before the base class switches pages, so the page appears with its tree ready. UpdateOK
  // comes after the switch because filling selects a class, on which finishing may depend.
  if (page == FClassPage) EnterClassPage();
  TKRMasterDialog::ChangePage(page);
  UpdateOK();
}

// Starts the first fill. FFilling keeps SourceChanged from reacting while the combo is set up; the
// explicit MoreChanged below then runs the whole chain once, from the attribute tree to the field
// types.
void TOMDesignPlaceEntityDialog::LoadValues() {
  FFilling = true;
  FSourceCombo->SetDSList(TDSPickList(FDataSources.begin(), FDataSources.end()));
  FSourceCombo->SelectDataSource(FChosenSource);
  // Read back from the combo, so that the member agrees with what the combo really selected,
  // including nil when the wanted source was not in its list.
  FChosenSource = dynamic_cast<TClDataSource*>(FSourceCombo->GetSelectedDS());
  FFilling = false;
  MoreChanged();  // the tree, the functionals and the field types
  TKRMasterDialog::LoadValues();
  UpdateOK();
}

void TOMDesignPlaceEntityDialog::ApplyValues() {
  TKRMasterDialog::ApplyValues();
  // Taken before FOkDone is set, since ChosenView would otherwise return the still unset FOkView
  // instead of reading the list.
  FOkView = ChosenView();
  FOkDone = true;
}

// Switches the functional column and the superclass relations together. The options have to change
// before RebuildAttrTree, because the refill there is what makes them visible.
void TOMDesignPlaceEntityDialog::MoreChanged() {
  const bool more = FMoreCheck->Checked();
  if (auto* box = dynamic_cast<TKRCustomPanel*>(FFuncList->Parent())) box->SetLayoutVisible(more);
  FFuncSplitter->SetLayoutVisible(more);
  if (more) {
    FAttrManager->Options |= omtoSuperclassRelations;
  } else {
    FAttrManager->Options &= ~omtoSuperclassRelations;
  }
  RebuildAttrTree();
}

// The tree is rooted at a copy of the source's class. Without a source or class it is emptied, and
// AttrsChanged runs in either case, so the dependent lists do not keep entries for an earlier
// source.
void TOMDesignPlaceEntityDialog::RebuildAttrTree() {
  const TOMTypeAddr* classAddr = FChosenSource ? FChosenSource->GetClassAddr() : nullptr;
  if (classAddr) {
    FAttrManager->SetRootAddr(std::make_unique<TOMTypeAddr>(*classAddr));
    FAttrManager->Refill();
  } else {
    FAttrTree->Items()->Clear();
  }
  AttrsChanged();
}

void TOMDesignPlaceEntityDialog::SourceChanged() {
  if (FFilling) return;
  FChosenSource = dynamic_cast<TClDataSource*>(FSourceCombo->GetSelectedDS());
  FAttrTree->Items()->Clear();
  RebuildAttrTree();
}

void TOMDesignPlaceEntityDialog::AttrsChanged() {
  // A class chosen for other attributes no longer counts: the second page is filled again.
  FClassTree->ClearSelection();
  FClassTree->Items()->Clear();
  // Goes on to refill the field types through FuncChanged, so both lists follow the new attribute
  // selection.
  FillFuncList();
  UpdateNavigation();
  UpdateOK();
}

// A whole array cannot be selected, but its elements can: an address with Elem other than 0 passes
// at once, while one with Elem 0 passes only if the attribute is no array. Items that stand for
// something other than an attribute are refused.
bool TOMDesignPlaceEntityDialog::ItemSelectable(TKRCustomTreeItem* item) {
  auto* address = dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(item));
  if (!address || address->GetKind() != TOMAttrAddr::kKind) return false;
  if (address->Elem != 0) return true;
  TOMAttr* attr = PlacedAttrOf(address);
  return attr && attr->Attr && attr->Attr->IsNotArray();
}

// Rebuilds the list with "no function" on top and, for exactly one chosen attribute, the
// functionals that fit it. FFilling is dropped before an entry is selected, and the closing
// FuncChanged call brings the field types up to date even if the selection raised no event.
void TOMDesignPlaceEntityDialog::FillFuncList() {
  FFilling = true;
  FFuncList->Items()->Clear();
  auto* none = new TKRTreeItem(FFuncList, "");
  none->GetTextContainer()->SetText(kNoFunctionItem);
  // Zero is what FuncChanged stores as FChosenFunc for this entry; the real functionals carry
  // positions from 1 upwards, so the two cannot be confused.
  none->Data = 0;
  std::vector<std::unique_ptr<TOMAttrAddr>> chosen = ChosenAttrs();
  if (chosen.size() == 1) {
    TOMAttr* attr = PlacedAttrOf(chosen.front().get());
    if (attr && attr->Attr) {
      std::uint8_t physics = attr->Attr->Physic;
      // The same step as in SuitableViews: for a chosen element the functionals are matched
      // against the element's shape, not the array's.
      if (chosen.front()->Elem != 0) physics = static_cast<std::uint8_t>(physics & ~PhysArray);
      for (std::int32_t index : OutFuncsFor(physics, PlacedAttrType(attr))) {
        auto* decl =
            dynamic_cast<const TOutFuncDecl*>(FuncManager().OutFuncDecls().GetDecl(index));
        if (!decl) continue;
        auto* item = new TKRTreeItem(FFuncList, decl->IconKey);
        item->GetTextContainer()->SetText(decl->Caption);
        item->Data = index;
      }
    }
  }
  FFilling = false;
  if (!FFuncList->FirstSelected()) FFuncList->SelectItem(none);
  FuncChanged();
}

// The position is stored before FillTypeList runs, because the views on offer depend on the
// functional's result and not on the attribute alone.
void TOMDesignPlaceEntityDialog::FuncChanged() {
  if (FFilling) return;
  TKRTreeItem* item = FirstSelectedItem(FFuncList);
  FChosenFunc = item ? static_cast<std::int32_t>(item->Data) : 0;
  FillTypeList();
  UpdateNavigation();
  UpdateOK();
}

// Stays empty unless exactly one attribute and a functional entry are selected, "no function"
// included. The first view is selected at the end, so a single attribute with a suitable view can
// be confirmed without touching this list.
void TOMDesignPlaceEntityDialog::FillTypeList() {
  FFilling = true;
  FTypeList->Items()->Clear();
  std::vector<std::unique_ptr<TOMAttrAddr>> chosen = ChosenAttrs();
  if (chosen.size() == 1 && FirstSelectedItem(FFuncList)) {
    std::vector<TPlaceAttrView*> views;
    try {
      views = SuitableViews(FViews, *chosen.front(), chosen.front()->Elem != 0, FParentEntity,
                            FChosenFunc);
    } catch (const std::exception&) {
      // An element of an attribute that is no array has no field type.
    }
    for (TPlaceAttrView* view : views) {
      auto* item = new TKRTreeItem(FTypeList, view->GetImageName());
      item->GetTextContainer()->SetText(view->GetCaption());
      // The item stores the bare pointer. The view belongs to the list PlaceEntity holds, which
      // lives longer than the dialog.
      item->Data = reinterpret_cast<std::intptr_t>(view);
    }
  }
  FFilling = false;
  FTypeList->SelectFirstIfNone();
}

// Rebuilds the tree on every entry to the page, rooted at the type of the single chosen attribute,
// and selects the first class. A class picked on an earlier visit is therefore not kept.
void TOMDesignPlaceEntityDialog::EnterClassPage() {
  std::vector<std::unique_ptr<TOMAttrAddr>> chosen = ChosenAttrs();
  TType* type = chosen.size() == 1 ? PlacedAttrType(PlacedAttrOf(chosen.front().get())) : nullptr;
  FClassManager->SetRootAddr(type ? std::make_unique<TOMTypeAddr>(type->IDT) : nullptr);
  FClassTree->Items()->Clear();
  if (type) FClassManager->Refill();
  FClassTree->FullExpand();
  FClassTree->ClearSelection();
  FClassTree->SelectFirstIfNone();
}

// Finishing takes a chosen view, or more than one attribute, since views are then picked later. If
// the attribute has subclasses, a class must be selected too. As AttrsChanged empties the class
// tree, such an attribute cannot be confirmed until the class page has been entered.
void TOMDesignPlaceEntityDialog::UpdateOK() {
  const std::size_t count = ChosenAttrs().size();
  bool finish = ChosenView() != nullptr || count > 1;
  if (finish && NeedsRefinement()) finish = FClassManager->GetSelectedType() != nullptr;
  ActionOk->SetEnabled(finish);
}

// --- PlaceEntity ---------------------------------------------------------------------------------

std::vector<TScenarioEntity*> PlaceEntity(TClientSession& session) {
  std::vector<TScenarioEntity*> placed;
  // The selected entity becomes the parent of what is placed and also supplies the data sources on
  // offer.
  TScenarioEntity* entity = session.Selection()->Selected();
  TClDataSource* master = nullptr;
  if (entity) {
    // The source the entity itself refers to is preferred; failing that, the first client source
    // in its list is taken. Sources of other kinds are passed over.
    master = dynamic_cast<TClDataSource*>(entity->FindDataSourceRef());
    if (!master) {
      for (TScenarioDataSource* source : entity->GetDataSources(true)) {
        if ((master = dynamic_cast<TClDataSource*>(source))) break;
      }
    }
  }
  // Also covers an empty selection, because the master stays nil without an entity. Below this
  // line the entity is known to be there.
  if (!master) RaiseError(kNoPlaceDataSource);

  std::vector<TClDataSource*> offered;
  for (TScenarioDataSource* source : entity->GetDataSources(false)) {
    if (auto* client = dynamic_cast<TClDataSource*>(source)) offered.push_back(client);
  }
  // The master may come from the entity's reference and be missing from this list. It is then put
  // in front, so the wizard's combo can preselect it.
  if (std::find(offered.begin(), offered.end(), master) == offered.end()) {
    offered.insert(offered.begin(), master);
  }

  // Has to live to the end of the function: the wizard's items, chosenView and the placing loop
  // all use raw pointers into it.
  TPlaceViewList owned = MakePlaceViews();
  std::vector<TPlaceAttrView*> views;
  for (const auto& view : owned) views.push_back(view.get());

  const plat::TPoint point = session.Selection()->Point;
  // These outlive the block below, which destroys the dialog before anything is created. The
  // answers are copies, apart from the source and the view, which the dialog does not own.
  TClDataSource* source = nullptr;
  std::vector<std::unique_ptr<TOMAttrAddr>> attrs;
  std::unique_ptr<TOMTypeAddr> refined;
  std::int32_t func = 0;
  TPlaceAttrView* chosenView = nullptr;
  {
    auto dialog = std::make_unique<TOMDesignPlaceEntityDialog>();
    dialog->SetDataSources(offered);
    dialog->SetChosenSource(master);
    dialog->SetParentEntity(entity);
    dialog->SetViews(views);
    if (plat::TWinControl* main = plat::Application().MainForm) {
      // At the selection's point on the main panel, kept within it.
      dialog->SetParent(main);
      // The selection's point is in screen coordinates, whereas bounds are relative to the parent
      // window.
      const plat::TPoint at = main->ScreenToClient(point);
      dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
      dialog->SetPositionMode(pmKeepInParent);
    }
    // Cancelling leaves before RecordDesignChange, so the design is neither altered nor marked as
    // changed.
    if (dialog->ShowModal() != mrOk) return placed;
    source = dialog->ChosenSource();
    attrs = dialog->ChosenAttrs();
    // Asked for only when refinement applies; otherwise nil, and the created source takes the
    // attribute's own type.
    refined = dialog->NeedsRefinement() ? dialog->RefinedClass() : nullptr;
    func = dialog->ChosenFunc();
    chosenView = dialog->ChosenView();
  }
  if (!source || attrs.empty()) return placed;

  // Recorded once, ahead of the first created entity, so a single record covers the whole batch.
  session.RecordDesignChange(entity, kPlaceEntityChange);
  TEntityPlacer placer;
  placer.Parent = entity;
  bool pointSet = false;
  for (const auto& address : attrs) {
    // One attribute uses the view picked in the wizard. With more, each gets the first suitable
    // view for itself and no functional: three attributes may well end up as two fields and a
    // grid.
    TPlaceAttrView* view = attrs.size() == 1 ? chosenView : nullptr;
    if (attrs.size() != 1) {
      std::vector<TPlaceAttrView*> suitable =
          SuitableViews(views, *address, address->Elem != 0, entity, 0);
      if (!suitable.empty()) view = suitable.front();
    }
    if (!view) RaiseError(kNoSuitableField);
    const TPlaceRecord record{source, entity, address.get(), refined.get(),
                              attrs.size() == 1 ? func : 0};
    // The record points into attrs and refined and is valid for this round alone; the views copy
    // the addresses they keep.
    TScenarioEntity* made = view->CreateEntity(record);
    try {
      // The point is converted once, for the first entity, because the client panel it refers to
      // is known only when an entity has been made. Setting it again in later rounds would send
      // the placer back to the starting point.
      if (!pointSet) {
        // The placer works in the coordinates of the parent's client panel.
        TKRCustomPanel* host = made->GetParentClientPanel();
        placer.Point = host ? host->ScreenToClient(point) : point;
        pointSet = true;
      }
      // Creation has succeeded by now, so CreateEntity no longer cleans up; the handler below
      // frees the entity if placing or showing it fails.
      placer.Place(made);
      made->ShowView();
    } catch (...) {
      FreeEntity(made);
      throw;
    }
    placed.push_back(made);
  }
  if (!placed.empty()) placed.back()->FocusControl();
  return placed;
}

// --- The entity properties -------------------------------------------------------------------------

std::vector<TClass> EntityPropPanelClasses(TScenarioEntity* entity) {
  // The first matching branch decides, and an entity of another class gives an empty list.
  // TDOMEActionMapper reads that emptiness as "no properties to show" and leaves the action out.
  std::vector<TClass> classes;
  if (auto* list = dynamic_cast<TDPListEntity*>(entity)) {
    list->GetPropPanelClasses(classes);
  } else if (auto* form = dynamic_cast<TDesignCustomForm*>(entity)) {
    form->GetPropPanelClasses(classes);
  } else if (auto* grid = dynamic_cast<TDGrid*>(entity)) {
    grid->GetPropPanelClasses(classes);
  } else if (auto* tree = dynamic_cast<TDPTreeCustom*>(entity)) {
    tree->GetPropPanelClasses(classes);
  }
  return classes;
}

void ShowSelectedEntityProps(TClientSession& session) {
  const TComponentsServices& services = PlaceServices();
  TScenarioEntity* entity = session.Selection()->Selected();
  if (!entity || !services.ShowEntityProps) return;
  // Recorded before the editor opens, so the record precedes whatever the editor does to the
  // entity.
  session.RecordDesignChange(entity, kEntityPropsChange);
  plat::TRect near;
  if (auto* control = dynamic_cast<plat::TControl*>(entity->GetControl())) {
    const plat::TPoint origin = control->ClientToScreen({0, 0});
    // The control's area in screen coordinates: a control of 80 by 20 with its origin at (100,
    // 200) gives the corners (100, 200) and (180, 220). Without a control the rectangle shrinks to
    // the selection's point.
    near = {origin.X, origin.Y, origin.X + control->Width(), origin.Y + control->Height()};
  } else {
    near = {session.Selection()->Point.X, session.Selection()->Point.Y,
            session.Selection()->Point.X, session.Selection()->Point.Y};
  }
  TClientApplication* client = ClientApplication();
  plat::TObject* parent = client ? static_cast<plat::TObject*>(client->GetMainPanel()) : nullptr;
  // The entity is told about changed data only when the service reports success.
  if (services.ShowEntityProps(entity, parent, near)) entity->DataChanged();
}

// --- TDesignOMEntityPlugin -----------------------------------------------------------------------

TDesignOMEntityPlugin::TDesignOMEntityPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Компоненты объектной модели";
  Description =
      "Предоставляет набор компонентов объектной модели, таких какатрибуты, ссылки, классовые "
      "панели";
  Category = "Дизайн";
  ImageName = "classes";
}

TDesignOMEntityPlugin::~TDesignOMEntityPlugin() = default;

void TDesignOMEntityPlugin::Notification(plat::TComponent* component,
                                         plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // The actions can be destroyed ahead of the plugin. Clearing the pointers keeps SessionOpened
  // from registering an action that no longer exists.
  if (component == FPlace) FPlace = nullptr;
  if (component == FProps) FProps = nullptr;
}

void TDesignOMEntityPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  // Without a client application the actions are not made and both pointers stay nil, which
  // SessionOpened tests for.
  if (!GetClientApplication()) return;
  FPlace = new TDesignAction(
      this, 0,
      [this](TObject*) {
        // The session is looked up each time the action runs, not captured when it is made, so the
        // action works on the session current at that moment and does nothing without one.
        if (TClientSession* session = PluginClientSession(*this)) PlaceEntity(*session);
      },
      kPlaceImage, "", "Разместить сущность", kPlaceEntityAction, kPlaceEntityKinds);
  FProps = new TDesignAction(
      this, 0,
      [this](TObject*) {
        if (TClientSession* session = PluginClientSession(*this)) ShowSelectedEntityProps(*session);
      },
      "field_props", "", "Свойства сущности", kEntityPropsAction, kPlaceEntityKinds);
}

void TDesignOMEntityPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = PluginClientSession(*this);
  if (!session) return;
  if (FPlace) session->RegisterAction(FPlace);
  // The properties action is registered only if the service is there when the session opens; the
  // placing action needs no such service.
  if (FProps && PlaceServices().ShowEntityProps) session->RegisterAction(FProps);
}

// --- TDOMEActionMapper ---------------------------------------------------------------------------

void TDOMEActionMapper::MapActions() {
  // Looks at the selected entity and adds the actions that make sense for it. With another kind of
  // session or no selection the menu gets nothing from here.
  auto* session = dynamic_cast<TClientSession*>(Session());
  TScenarioEntity* entity = session ? session->Selection()->Selected() : nullptr;
  if (!entity) return;
  TKRActionList* actions = session->SessionActions();
  const auto offer = [this, actions](const char* name) {
    // A name that is not registered with the session is skipped silently, so this mapper does not
    // depend on which plugins are loaded.
    if (TKRCustomAction* action = actions ? actions->FindByName(name) : nullptr) {
      AddContextAction(action);
    }
  };
  const int itemKind = entity->GetItemKind();
  TScenarioDSDirectory* directory = entity->GetDirectory();
  // Placing needs a data source to draw on, hence the test of the entity's directory; an entity of
  // item kind 0 is not offered it even when sources exist.
  if (itemKind != 0 && directory && directory->DataSourceCount() > 0) offer(kPlaceEntityAction);
  if (PlaceServices().ShowEntityProps && !EntityPropPanelClasses(entity).empty()) {
    offer(kEntityPropsAction);
  }
  // The scenario designer's decoration actions, offered by name: absent until it registers
  // them. Its own label action stays unregistered; the name finds the standard label action,
  // which on a form or a desktop puts the label inside at the click point.
  if (itemKind == 1 || itemKind == 2) {
    for (const char* name :
         {kCreatePanelAction, kCreateImageAction, kCreateLabelAction, kCreateShapeAction}) {
      offer(name);
    }
  }
}

// --- Registration --------------------------------------------------------------------------------

void RegisterPlaceEntityClasses() {
  // Calls after the first do nothing, so several start-up paths may call this, even from different
  // threads, without registering the classes twice.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterPluginClasses({&TDesignOMEntityPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TDOMEActionMapper::ClassInfo()});
  });
}

}  // namespace kr
