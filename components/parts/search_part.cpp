/*
 * Connects text typed into a field with a lookup on the field's data source, and supplies the
 * design tools that create and set up such a field. The part owns the attribute address. An
 * applied text goes through the base class first and is then passed with that address to the
 * source's Locate. The property panel edits a private copy of the address, which reaches the part
 * when the panel's values are applied. The plug-in creates its action after construction and
 * registers it when a session opens; the mapper then finds that action by name in the session.
 */
#include "components/parts/search_part.h"

#include <mutex>
#include <utility>
#include <vector>

#include "components/attr/dp_attr_panel.h"
#include "components/design/design_forms.h"
#include "components/design/ds_props_plugin.h"
#include "components/fields/edit_field.h"
#include "components/base/form_entity.h"
#include "data/facade/om_global.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "metadata/model/declaration.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/omui/om_tree_managers.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/controls/button.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {

namespace {

// Saving and loading share this key, so renaming it would make addresses in existing records load
// as absent.
constexpr const char* kSearchAttrAddrKey = "AttrAddr";
// The design-menu kind set of designer forms.
constexpr std::uint8_t kPlaceSearchKinds = 1 << 2;

// The address as an object the display routines take (they do not change it).
TObject* AddrEntity(const TOMAttrAddr* address) { return const_cast<TOMAttrAddr*>(address); }

}  // namespace

// --- The part ----------------------------------------------------------------------------------

// A search writes nothing: starting to type or applying begins no modification of the data
// source. One begun on the object current before the search would stay open while the search
// moves to another object, and the next value the user types into the form would be written to
// the object left behind.
TDPSearch::TDPSearch(plat::TComponent* owner) : TDPCustomText(owner) { SetAutoModify(false); }

// Delegates to the owner constructor, so automatic modification is already off when the address is
// set.
TDPSearch::TDPSearch(std::unique_ptr<TOMAttrAddr> address, plat::TComponent* owner)
    : TDPSearch(owner) {
  SetAttrAddr(std::move(address));
}

TDPSearch::~TDPSearch() = default;

// A null address is accepted and means that no attribute is chosen. Ownership moves here, so the
// previous address is freed by the assignment and pointers obtained earlier from GetAttrAddr
// dangle.
void TDPSearch::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  FAttrAddr = std::move(address);
  // The holder is typed for a valid address only; one made before stays while the address is
  // valid (the typed text survives choosing another attribute).
  if (!TOMAddr::IsValid(FAttrAddr.get())) PutVal(nullptr);
  if (!Loading()) NotifyCaptionChanged();
}

bool TDPSearch::IsEditable() { return TOMAddr::IsValid(FAttrAddr.get()); }

bool TDPSearch::IsDirectEdit() { return true; }

// The value is a string whatever the type of the searched attribute, because it holds the search
// text and not an attribute value: a pattern such as "12*" has to fit even when the attribute is
// numeric. Null comes back without a valid address, without a declaration, or when the string type
// has no value class.
std::unique_ptr<TCustomVal> TDPSearch::CreateVal() {
  if (!TOMAddr::IsValid(FAttrAddr.get())) return nullptr;
  TDeclaration* declaration = OMGlobal().Declaration();
  TType* type = declaration ? declaration->Types->StringType() : nullptr;
  if (!type || !ValueClassOf(type)) return nullptr;
  return CreateAtomValForAttr(type, vcSimple, nullptr, 0);
}

void TDPSearch::ApplyValue() {
  // The base goes first so that the search below reads the text as it stands after the base has
  // applied it.
  TDPCustomText::ApplyValue();
  TClDataSource* source = DataSource();
  if (!source || !TOMAddr::IsValid(FAttrAddr.get())) return;
  // Whether anything matched is the server's business: the current object simply stays.
  source->Locate(*FAttrAddr, GetValueText());
}

std::string TDPSearch::GetDisplayName() {
  return plat::Format("Поиск по \"%s\"", {EntityCaption(AddrEntity(FAttrAddr.get()))});
}

std::string TDPSearch::ClassCaption() const { return "Поиск объекта"; }

std::string TDPSearch::GetDescription() {
  return "Осуществляет поиск и позиционирование на объекте";
}

TClass TDPSearch::GetPropPanelClass() { return &TDPSearchPropPanel::ClassInfo(); }

void TDPSearch::SaveToMaker(TObjMaker& maker) {
  TDPCustomText::SaveToMaker(maker);
  // The test is for a non-empty address, not a valid one, so whatever identification the address
  // holds is kept. Without the key, a later load yields a part with no attribute.
  if (FAttrAddr && !FAttrAddr->IsEmpty()) {
    TComponentSaver saver(&maker);
    saver.WriteValue(kSearchAttrAddrKey, ValueToCell(FAttrAddr.get()));
  }
}

void TDPSearch::LoadFromMaker(TObjMaker& maker) {
  // The address is read before the part changes: a damaged one leaves the part as it was.
  std::unique_ptr<TOMAttrAddr> address;
  if (PCell cell = FindKeyedValue(maker, kSearchAttrAddrKey)) {
    address = std::make_unique<TOMAttrAddr>();
    LoadValueFromCell(*address, cell);
  }
  // Both steps that change the part come after the cell has been decoded. A record without the key
  // still reaches SetAttrAddr, with null, so an address the part held before is cleared and does
  // not survive the load.
  TDPCustomText::LoadFromMaker(maker);
  SetAttrAddr(std::move(address));
}

// --- The panel ---------------------------------------------------------------------------------

TDPSearchPropPanel::TDPSearchPropPanel(plat::TComponent* owner) : TDataPartPropPanel(owner) {
  TLayoutSaver saver;
  // The base built its layout on the panel: the field joins it, and the panel keeps no margin.
  SetCurrentLayout(OwnLayout());
  OwnLayout()->SetMargin(0);
  // The field's click handler captures the panel itself, which works because the field is a child
  // of the panel.
  FAttrField = LayoutAddDataField("view", "Атрибут", ckLeft, [this](TObject*) { ChooseAttr(); });
}

TDPSearchPropPanel::~TDPSearchPropPanel() = default;

TDPSearch* TDPSearchPropPanel::SearchPart() const { return dynamic_cast<TDPSearch*>(DataPart()); }

// The panel takes its own copy, so choosing another attribute leaves the part untouched until
// ApplyValues. When the edited part is not a search part, the copy is null and the field is shown
// blank.
void TDPSearchPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  TDPSearch* part = SearchPart();
  FAttrAddr = part ? CloneOMAddr(part->GetAttrAddr()) : nullptr;
  ShowAddr();
}

void TDPSearchPropPanel::ApplyValues() {
  TDataPartPropPanel::ApplyValues();
  // The part gets a fresh copy and the panel keeps its own, so values can be applied again without
  // the two sharing an address.
  if (TDPSearch* part = SearchPart()) part->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
}

// Needs a part bound to a source with a valid class, since that class is the root of the tree
// offered; any gap in that chain raises before a dialog is created. Cancelling, or selecting
// something that is not an attribute, leaves the shown address as it was.
void TDPSearchPropPanel::ChooseAttr() {
  TDPSearch* part = SearchPart();
  TClDataSource* source = part ? part->DataSource() : nullptr;
  const TOMTypeAddr* classAddr = source ? source->GetClassAddr() : nullptr;
  if (!TOMAddr::IsValid(classAddr)) RaiseError(kNoSourceClass);
  auto dialog = std::make_unique<TOMSelectEntityDialog>();
  dialog->SetParent(plat::Application().MainForm);
  dialog->Manager()->SetRootAddr(std::make_unique<TOMTypeAddr>(classAddr->IDT));
  // The dialog is anchored to the field's button where there is one, otherwise to the field as a
  // whole.
  if (TKRButton* button = FAttrField->GetButton()) {
    dialog->SetTarget(button);
  } else {
    dialog->SetTarget(FAttrField);
  }
  if (dialog->ShowModal() != mrOk) return;
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  if (!chosen) return;
  // The selected address comes from the dialog, which is destroyed when this method returns, so
  // the panel keeps a copy and not the pointer.
  FAttrAddr = CloneOMAddr(chosen);
  ShowAddr();
}

// Icon and text are both reset when there is no valid address; otherwise the previous attribute
// would stay visible after switching to a part without one.
void TDPSearchPropPanel::ShowAddr() {
  if (TOMAddr::IsValid(FAttrAddr.get())) {
    ShowEntityOnControl(FAttrField, AddrEntity(FAttrAddr.get()), kShowIcon | kShowCaption);
  } else {
    FAttrField->Image().SetImage(nullptr);
    FAttrField->SetTextSilently(std::string());
  }
}

// --- The plug-in -------------------------------------------------------------------------------

TObjectSearcherPlugin::TObjectSearcherPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Поиск объекта";
  Description = "Компонент поиска и позиционирования на объекте по строке";
  Category = "Дизайн";
  ImageName = "classes";
}

TObjectSearcherPlugin::~TObjectSearcherPlugin() = default;

void TObjectSearcherPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  // Outside a client application FAction stays null, which SessionOpened checks before
  // registering.
  if (!GetClientApplication()) return;
  FAction = new TDesignAction(this, 0, [this](TObject*) { PlaceSearch(); }, "view", "",
                              "Разместить поиск", kPlaceSearchAction, kPlaceSearchKinds);
}

void TObjectSearcherPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  if (!FAction) return;
  if (TClientSession* session = PluginClientSession(*this)) session->RegisterAction(FAction);
}

// Returns null when there is no session or no selected entity, but raises when the selected entity
// yields no data source. That check comes before the field is created, so nothing has to be
// undone, and front() below has an element to return.
TScenarioEntity* TObjectSearcherPlugin::PlaceSearch() {
  TClientSession* session = PluginClientSession(*this);
  TScenarioEntity* target = session ? session->Selection()->Selected() : nullptr;
  if (!target) return nullptr;
  const std::vector<TScenarioDataSource*> sources = target->GetDataSources(true);
  if (sources.empty()) RaiseError(kSearchNoDataSource);
  auto* field = new TDEditField(target);
  // The field is a bare pointer while it is assembled, so an error in these steps has to free it
  // here before being passed on. The part is installed before the view is built, and the source is
  // bound once the view exists.
  try {
    field->SetParentEntity(target);
    field->SetDataPart(std::make_unique<TDPSearch>());
    field->BuildView();
    field->SetDataSource(sources.front());
    PlaceEntityAt(field, session->Selection()->Point, -1);
    field->ShowView();
  } catch (...) {
    FreeEntity(field);
    throw;
  }
  field->FocusControl();
  return field;
}

// --- The mapper --------------------------------------------------------------------------------

void TSearchActionMapper::MapActions() {
  // Three conditions must hold: a client session, no designer desktop, and a selected entity of a
  // suitable kind. If one fails, the mapper adds nothing.
  auto* session = dynamic_cast<TClientSession*>(Session());
  if (!session || session->DesignerDesktop()) return;
  TScenarioEntity* entity = session->Selection()->Selected();
  if (!entity) return;
  const TClassInfo* kind = &entity->ClassType();
  // Descendants count as well as the classes themselves. The form is matched by its class object
  // and the panel by its class name, so renaming that class would silently remove the action from
  // its menu.
  if (!kind->InheritsFrom(&TDesignCustomForm::ClassInfo()) &&
      !InheritsFromClassNamed(kind, "TDecorPanel")) {
    return;
  }
  // The action is present only if the plug-in has registered it with this session; otherwise the
  // menu simply lacks the entry.
  if (TKRCustomAction* action = session->SessionActions()->FindByName(kPlaceSearchAction)) {
    AddContextAction(action);
  }
}

// --- Registration ------------------------------------------------------------------------------

void RegisterSearchPartClasses() {
  static std::once_flag once;
  // Repeated or concurrent calls register the classes once. If a registration throws, the flag
  // stays unset and a later call runs the whole block again.
  std::call_once(once, [] {
    RegisterDataPartClasses({&TDPSearch::ClassInfo()});
    StoredClassList().RegisterClass(&TDPSearchPropPanel::ClassInfo());
    RegisterPluginClasses({&TObjectSearcherPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TSearchActionMapper::ClassInfo()});
  });
}

}  // namespace kr
