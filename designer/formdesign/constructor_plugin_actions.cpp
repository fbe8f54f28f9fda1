// The constructor plug-in's commands, form hooks and place analysis over the constructor's
// entities, and the mapper that offers the commands for the selected entity.
#include <memory>
#include <mutex>
#include <vector>

#include "components/base/form_entity.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer/formdesign/construct_forms.h"
#include "designer/formdesign/constructor_plugin.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/formdesign/decor_plugin.h"
#include "designer/formdesign/std_actions.h"
#include "designer_om/attributes/analytic_create.h"
#include "designer_om/attributes/attr_create_dialog.h"
#include "designer_om/attributes/attr_props_dialog.h"
#include "designer_om/classes/class_dialogs.h"
#include "designer_om/relations/om_update.h"
#include "designer_om/relations/relation_panel.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "platform/gui/application.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "storage/forms/form_declarations.h"
#include "ui/controls/form.h"

namespace kr {

namespace {

// Not owned: the plug-in's constructor sets it and its destructor clears it. PlaceAtSelection
// falls back on it for a session, and the mapper takes the constructor's actions from it, so both
// must cope with nil.
TConstructorPlugin* GCurrentConstructorPlugin = nullptr;

// The type the address names in the open facade; nil for none.
TOMType* TypeOfAddr(const TOMTypeAddr* address) {
  // A closed facade gives the same nil as an invalid address, so callers need one test for both.
  if (!TOMAddr::IsValid(address) || !OMGlobal().IsOpen()) return nullptr;
  return OMGlobal().TypeByAddr(*address);
}

// A dialog on the main window at the screen point, kept within it.
void PutDialogAt(plat::TControl* dialog, plat::TPoint screenPoint) {
  plat::TWinControl* main = plat::Application().MainForm;
  // Without a main form the dialog keeps its own parent and position; the callers still show it.
  if (!main) return;
  dialog->SetParent(main);
  // The dialog becomes a child of the main form, so its bounds must be in that form's client
  // coordinates, while the selection keeps its point in screen coordinates.
  const plat::TPoint at = main->ScreenToClient(screenPoint);
  dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
  if (auto* form = dynamic_cast<TKRCustomForm*>(dialog)) form->SetPositionMode(pmKeepInParent);
}

// The attribute a constructor field shows; nil for another entity or an invalid address.
TOMAttr* FieldAttr(TCustomScenarioEntity* entity) {
  auto* field = dynamic_cast<TConstructCustomField*>(entity);
  return field ? AttrOfAddr(field->AttrAddr()) : nullptr;
}

// The order of the casts decides the result. Class panels, class buttons and references are
// constructor fields too, so the general field test must come after all three or it would report
// them as AttrField. Likewise Task is what remains of the constructor forms once desktops and
// class forms have been taken out.
TConstructPlaceKind PlaceKindOf(TCustomScenarioEntity* entity) {
  using K = TConstructPlaceKind;
  if (dynamic_cast<TConstructDesktop*>(entity)) return K::Desktop;
  if (dynamic_cast<TConstructForm*>(entity)) return K::Form;
  if (dynamic_cast<TConstructCustomForm*>(entity)) return K::Task;
  if (dynamic_cast<TConstructClassPanel*>(entity)) return K::ClassPanel;
  if (dynamic_cast<TConstructClass*>(entity)) return K::ClassField;
  if (dynamic_cast<TConstructRef*>(entity)) return K::RefField;
  if (dynamic_cast<TConstructCustomField*>(entity)) return K::AttrField;
  if (dynamic_cast<TDecorPanel*>(entity)) return K::DecorPanel;
  return K::Other;
}

}  // namespace

TConstructorPlugin* CurrentConstructorPlugin() { return GCurrentConstructorPlugin; }

// --- TPlaceAnalyzer ------------------------------------------------------------------------------

std::unique_ptr<TOMTypeAddr> TPlaceAnalyzer::FindPlaceType(TCustomScenarioEntity* entity) {
  // The walk starts at the entity itself, so a selected class panel answers with the class it
  // shows, not with the class of the form it stands on. A plain field or a decoration is passed
  // over and takes the class of what holds it.
  for (TCustomScenarioEntity* at = entity; at; at = at->ParentEntity()) {
    if (auto* form = dynamic_cast<TCustomFormEntity*>(at)) {
      // A form entity without a class address does not end the search; the walk goes on to its
      // parent.
      if (TOMTypeAddr* address = form->GetTypeAddr()) return CloneOMAddr(address);
    } else if (auto* panel = dynamic_cast<TConstructClassPanel*>(at)) {
      TOMAttr* attr = AttrOfAddr(panel->AttrAddr());
      // A panel whose attribute cannot be found, or has no value type, is passed over as well, so
      // the result may then be the class of an outer place.
      if (attr && attr->ValueType) return attr->ValueType->TypeAddr();
    }
  }
  return nullptr;
}

void TPlaceAnalyzer::SetPlace(TCustomScenarioEntity* entity) {
  // The comparison is by pointer only. After fields were added to or removed from the same place,
  // call Analyse directly, as setting that place again changes nothing. Setting nil on a new
  // analyzer also returns here and leaves HasUnplaced false.
  if (FPlace == entity) return;
  FPlace = entity;
  Analyse();
}

// Walks the entity tree depth first. The place itself is never recorded and never stops the walk,
// which is what isPlace is for. With field A and panel B on a form, and field C inside B, the form
// as place gives A and B, while B as place gives only C.
void TPlaceAnalyzer::Collect(TCustomScenarioEntity* entity, bool isPlace) {
  if (!isPlace) {
    if (auto* field = dynamic_cast<TConstructCustomField*>(entity)) {
      if (field->AttrAddr()) FPlaced.AddValue(CloneOMAddr(field->AttrAddr()));
    }
    // A class panel stands for its own attribute; what it holds shows another class.
    if (dynamic_cast<TConstructClassPanel*>(entity)) return;
  }
  // Decorations and other entities that are no fields add nothing themselves, but fields inside
  // them still count as shown under the place.
  for (int i = 0; i < entity->GetChildCount(); ++i) Collect(entity->GetChild(i), false);
}

void TPlaceAnalyzer::Analyse() {
  // Both results are reset before the nil test, so an analyzer whose place was taken away reports
  // an empty list and no unplaced attribute.
  FPlaced.Clear();
  FHasUnplaced = false;
  if (!FPlace) return;
  Collect(FPlace, true);
  TOMType* type = TypeOfAddr(FindPlaceType(FPlace).get());
  // When no class is found for the place the answer is false, so an unknown class never counts as
  // having something to place.
  FHasUnplaced = type && FirstUnplacedAttr(*type, FPlaced) != nullptr;
}

// --- TConstructorPlugin --------------------------------------------------------------------------

TConstructorPlugin::TConstructorPlugin(plat::TComponent* owner) : TCustomFormPlugin(owner) {
  FChangeSignal = new TSignal(this);
  // The plug-in constructed last wins, both here and as the constructor host.
  GCurrentConstructorPlugin = this;
  SetCurrentConstructorHost(this);
}

TConstructorPlugin::~TConstructorPlugin() {
  // Each pointer is cleared only while it still names this object; otherwise destroying an older
  // plug-in would unregister a newer one that had taken its place.
  if (GCurrentConstructorPlugin == this) GCurrentConstructorPlugin = nullptr;
  if (CurrentConstructorHost() == this) SetCurrentConstructorHost(nullptr);
}

// Prepares the selection as if the designer had clicked in the place, since the command without
// arguments takes both its parent entity and its point from there.
void TConstructorPlugin::PlaceConstruct(TCustomScenarioEntity* place) {
  TClientSession* session = CurrentSession();
  auto* entity = dynamic_cast<TScenarioEntity*>(place);
  if (!session || !entity || !session->Selection()) return;
  session->Selection()->SetSelected(entity);
  auto* panel = dynamic_cast<TKRCustomPanel*>(entity->GetControl());
  TKRCustomPanel* host = panel ? panel->GetChildHost() : nullptr;
  // The corner is that of the panel's child host, turned into screen coordinates because the
  // selection's point is read that way everywhere else. An entity without such a panel falls back
  // to the screen's origin.
  session->Selection()->Point = host ? host->ClientToScreen({0, 0}) : plat::TPoint{0, 0};
  TDesignAction* action = Action(caPlaceConstruct);
  if (!action) return;
  // The action is enabled here without asking ConstructOfferings, so a caller that wants to avoid
  // an empty choice should ask HasUnplaced first.
  action->SetEnabled(true);
  action->Execute();
}

bool TConstructorPlugin::HasUnplaced(TCustomScenarioEntity* place) {
  // A new analyzer for each call means the answer reflects the fields present now; nothing is
  // cached between calls.
  TPlaceAnalyzer analyzer;
  analyzer.SetPlace(place);
  return analyzer.HasUnplaced();
}

void TConstructorPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCustomFormPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  for (TDesignAction*& action : FActions) {
    // An action can be freed before the plug-in. Clearing its slot keeps Action and SessionOpened
    // from handing out a dangling pointer.
    if (component == action) action = nullptr;
  }
}

void TConstructorPlugin::AfterConstruction() {
  TCustomFormPlugin::AfterConstruction();
  // Outside a client application the slots stay nil, which is why SessionOpened tests each one
  // before registering it.
  if (!GetClientApplication()) return;
  const auto& infos = ConstructActionInfos();
  for (std::size_t i = 0; i < infos.size(); ++i) {
    // The position in the table becomes the index that Execute receives, so the table's order must
    // match TConstructActionIndex. The index is captured by value because each handler runs long
    // after the loop has ended.
    const int index = static_cast<int>(i);
    FActions[i] = new TDesignAction(
        this, 0, [this, index](TObject*) { Execute(index); }, infos[i].ImageAddr, "",
        infos[i].Caption, infos[i].Name, kConstructDesignKinds);
  }
}

void TConstructorPlugin::SessionOpened() {
  TCustomFormPlugin::SessionOpened();
  TClientSession* session = CurrentSession();
  if (!session) return;
  for (TDesignAction* action : FActions) {
    if (action) session->RegisterAction(action);
  }
}

TDesignAction* TConstructorPlugin::Action(int index) const {
  if (index < 0 || index >= kConstructActionCount) return nullptr;
  return FActions[static_cast<std::size_t>(index)];
}

TClientSession* TConstructorPlugin::CurrentSession() const {
  return PluginClientSession(*this);
}

void TConstructorPlugin::Execute(int index) {
  // The table is read without a range check, so the index must lie from 0 to kConstructActionCount
  // - 1. Action does check it, but Execute does not go through Action.
  const TConstructActionInfo& info = ConstructActionInfos()[static_cast<std::size_t>(index)];
  switch (index) {
    case caCreateAttr: CreateAttr(false); break;
    case caCreateAnalytic: CreateAttr(true); break;
    case caCreateClass:
    case caCreateClassDefaults:
    case caCreateSuccessorClass:
    case caCreateChild:
    case caCreateChild2: CreateClass(info.ClassAction); break;
    case caCreateMountPoint: CreateMountPoint(); break;
    case caCreateChainRel: RaiseError(kNotImplementedYet); break;
    case caAttrProps: AttrProps(); break;
    case caClassProps: ClassProps(); break;
    case caPlaceConstruct: PlaceConstruct(); break;
    default:
      // The relation commands from caCreateSingleRel to caCreateOne2OneRel arrive here and differ
      // only in the kind from their table row. A row with -1 does nothing.
      if (info.RelKind >= 0) CreateRelation(static_cast<std::uint8_t>(info.RelKind));
      break;
  }
}

void TConstructorPlugin::PlaceAtSelection(TCustomScenarioEntity* entity) {
  auto* scenario = dynamic_cast<TScenarioEntity*>(entity);
  auto* session = scenario ? dynamic_cast<TClientSession*>(scenario->GetSession()) : nullptr;
  // An entity that has no client session yet is placed with the current plug-in's session.
  // MakeField sets the session before it calls this, so there the entity's own session is used.
  if (!session && GCurrentConstructorPlugin) session = GCurrentConstructorPlugin->CurrentSession();
  if (!entity || !session || !session->Selection()) return;
  PlaceEntityAt(entity, session->Selection()->Point, TEntityPlacer::kDefaultGap);
}

// The field class must derive from TConstructCustomField. The selection's point must be set before
// the call, because the placing step reads it.
TScenarioEntity* TConstructorPlugin::MakeField(TClientSession& session, TClass fieldClass,
                                               TCustomScenarioEntity* parent,
                                               const TOMAttrAddr& address) {
  std::unique_ptr<TScenarioEntity> made = fieldClass->CreateAs<TScenarioEntity>();
  TScenarioEntity* entity = made.get();
  auto* field = dynamic_cast<TConstructCustomField*>(entity);
  // The check comes before the release, so an object of the wrong class is still freed by its
  // unique_ptr.
  if (!field) RaiseInvalidCast();
  parent->InsertComponent(made.release());
  try {
    // The address, session and parent are set before BuildView, so the view is built for a field
    // that already knows what it shows and where it belongs. Placing comes before ShowView, so the
    // field is in position when it is shown.
    field->SetAttrAddr(CloneOMAddr(&address));
    entity->SetSession(&session);
    entity->SetParentEntity(parent);
    entity->BuildView();
    PlaceAtSelection(entity);
    entity->ShowView();
    entity->FocusControl();
  } catch (...) {
    // The parent holds the entity since InsertComponent and no unique_ptr guards it any more, so a
    // half-built field has to be freed by hand before the error goes on to the caller.
    FreeEntity(entity);
    throw;
  }
  return entity;
}

void TConstructorPlugin::CreateAttr(bool analytic) {
  TClientSession* session = CurrentSession();
  TScenarioEntity* selected = session ? session->Selection()->Selected() : nullptr;
  if (!selected) return;
  std::unique_ptr<TOMAttrAddr> created;
  if (analytic) {
    auto dialog = std::make_unique<TOMAnalyticCreate>();
    dialog->SetOwnerType(TPlaceAnalyzer::FindPlaceType(selected));
    PutDialogAt(dialog.get(), session->Selection()->Point);
    if (dialog->ShowModal() != mrOk) return;
    // The address is copied because the dialog that holds it is destroyed at the end of this
    // branch.
    created = CloneOMAddr(dialog->CreatedAttr());
  } else {
    auto dialog = std::make_unique<TOMAttrCreateDialog>();
    dialog->SetOwnerType(TPlaceAnalyzer::FindPlaceType(selected));
    PutDialogAt(dialog.get(), session->Selection()->Point);
    if (dialog->ShowModal() != mrOk) return;
    created = CloneOMAddr(dialog->CreatedAttr());
  }
  // An OK that yields no address ends here without a field.
  if (!created) return;
  MakeField(*session, &TConstructAttr::ClassInfo(), selected, *created);
}

void TConstructorPlugin::CreateRelation(std::uint8_t kind) {
  TClientSession* session = CurrentSession();
  TScenarioEntity* selected = session ? session->Selection()->Selected() : nullptr;
  if (!selected) return;
  auto dialog = std::make_unique<TOMRelationCreateDialog>();
  dialog->Kind = kind;
  dialog->SetOwnerType(TPlaceAnalyzer::FindPlaceType(selected));
  PutDialogAt(dialog.get(), session->Selection()->Point);
  if (dialog->ShowModal() != mrOk || !dialog->CreatedAttr()) return;
  const std::unique_ptr<TOMAttrAddr> created = CloneOMAddr(dialog->CreatedAttr());
  // The dialog is released before the field is built and focused. The address was cloned on the
  // line before for this reason.
  dialog.reset();
  MakeField(*session, &TConstructRef::ClassInfo(), selected, *created);
}

// Creates a class through the dialog, then looks for the attribute that leads to it and places a
// field for that attribute. A successor takes its base from the selected field's value type and
// lands beside that field; the other class actions take the place's class as base and land inside
// the selected entity.
void TConstructorPlugin::CreateClass(std::uint8_t classAction) {
  TClientSession* session = CurrentSession();
  TScenarioEntity* selected = session ? session->Selection()->Selected() : nullptr;
  if (!selected) return;
  const bool successor = classAction == ccaSubclass;
  std::unique_ptr<TOMTypeAddr> base;
  if (successor) {
    TOMAttr* attr = FieldAttr(selected);
    if (!dynamic_cast<TConstructCustomField*>(selected)) RaiseInvalidCast();
    if (attr && attr->ValueType) base = attr->ValueType->TypeAddr();
  } else {
    base = TPlaceAnalyzer::FindPlaceType(selected);
  }
  // The base moves into the dialog below, but is needed again afterwards to find the link, hence
  // the second copy.
  const std::unique_ptr<TOMTypeAddr> baseCopy = CloneOMAddr(base.get());
  std::unique_ptr<TOMTypeAddr> result;
  {
    auto dialog = std::make_unique<TOMClassCreateDialog>();
    dialog->Action = classAction;
    dialog->SetBaseType(std::move(base));
    PutDialogAt(dialog.get(), session->Selection()->Point);
    if (dialog->ShowModal() != mrOk) return;
    result = CloneOMAddr(dialog->ResultAddr());
  }
  TOMType* created = TypeOfAddr(result.get());
  // On cancel, or when the new address names no type in the open facade, the command ends without
  // an error and without a field.
  if (!created) return;
  TOMType* baseType = TypeOfAddr(baseCopy.get());
  // The field shows the base side of the link between the new class and the base class.
  TOMAttr* shown = nullptr;
  if (TOMAttr* relation = baseType ? created->FindRelationTo(baseType) : nullptr) {
    // If the base is Order and the new class Line, the relation found belongs to Line and leads to
    // Order. Its opposite belongs to Order and leads to Line, which is the side a field on Order's
    // form can show.
    shown = relation->OppositeAttr();
  } else if (TOMAttr* super = created->SuperObjectAttr()) {
    shown = super->OppositeAttr();
  }
  if (shown && shown->ValueType != created) {
    // The superobject link a successor inherits leads to its ancestor: the superclass's own
    // link to the new class, when it has one, is the one that opens the new class.
    if (TOMType* superclass = OMGlobal().SuperclassType()) {
      TOMAttr* attr = nullptr;
      // The walk starts with nil and NextAttr moves attr on until it returns false. If no relation
      // of the superclass leads to the new class, shown keeps the link found before.
      while (superclass->NextAttr(attr)) {
        if (attr->IsRelation() && attr->ValueType == created) {
          shown = attr;
          break;
        }
      }
    }
  }
  // The class already exists in the model at this point. The error reports only that no field can
  // be placed for it; nothing here takes the class back.
  if (!shown) RaiseError("Не найдена связь нового класса");
  const std::unique_ptr<TOMAttrAddr> address = shown->AttrAddr();

  // A successor goes next to the selected field, so it needs that field's parent; a field without
  // a parent ends the command with the class created but not placed.
  TCustomScenarioEntity* parent = successor ? selected->ParentEntity() : selected;
  if (!parent) return;
  if (successor) {
    // The successor lands below and to the right of the field it was made from.
    TKRCustomPanel* host = selected->GetParentClientPanel();
    if (auto* control = dynamic_cast<plat::TControl*>(selected->GetControl())) {
      // A control at left 100, top 40 gives the local point 120, 100. It is then turned into
      // screen coordinates, since MakeField places at the selection's point.
      const plat::TPoint local{control->Left() + 20, control->Top() + 60};
      session->Selection()->Point = host ? host->ClientToScreen(local) : local;
    }
    if (auto* parentEntity = dynamic_cast<TScenarioEntity*>(parent)) {
      session->Selection()->SetSelected(parentEntity);
    }
  }
  // On a constructor desktop the class appears as a class button, on other parents as a reference
  // field.
  const TClass fieldClass = dynamic_cast<TConstructDesktop*>(parent)
                                ? &TConstructClass::ClassInfo()
                                : &TConstructRef::ClassInfo();
  MakeField(*session, fieldClass, parent, *address);
}

void TConstructorPlugin::CreateMountPoint() {
  TClientSession* session = CurrentSession();
  TScenarioEntity* selected = session ? session->Selection()->Selected() : nullptr;
  if (!selected) return;
  TOMType* type = TypeOfAddr(TPlaceAnalyzer::FindPlaceType(selected).get());
  if (!type) return;
  const std::int32_t idt = type->ID;
  // Zero stands for no attribute: it stays when the metadata constructor returns nil, and then no
  // field is made.
  std::int32_t ida = 0;
  // Only the attribute's number leaves the update. The address is built afterwards from the two
  // numbers, so neither the type nor the attribute pointer is used once the update has ended.
  RunInOMUpdate([&] {
    TMetaConstructor* mc = OMGlobal().Constructor();
    if (!mc) RaiseError("нет метаданных");
    if (TAttr* attr = mc->CreateMountPoint(idt)) ida = attr->IDA;
  });
  if (ida == 0) return;
  MakeField(*session, &TConstructRef::ClassInfo(), selected, TOMAttrAddr(idt, ida, 0));
}

void TConstructorPlugin::AttrProps() {
  TClientSession* session = CurrentSession();
  TScenarioEntity* selected = session ? session->Selection()->Selected() : nullptr;
  if (!selected) return;
  auto dialog = std::make_unique<TOMAttrPropDialog>();
  // The dialog opens for an entity that is no field too, but then without an attribute address.
  if (auto* field = dynamic_cast<TConstructCustomField*>(selected)) {
    dialog->SetAttrAddr(CloneOMAddr(field->AttrAddr()));
  }
  PutDialogAt(dialog.get(), session->Selection()->Point);
  // The properties may have changed what the entity displays, so it is told to refresh, but only
  // after OK.
  if (dialog->ShowModal() == mrOk) selected->DataChanged();
}

void TConstructorPlugin::ClassProps() {
  TClientSession* session = CurrentSession();
  TScenarioEntity* selected = session ? session->Selection()->Selected() : nullptr;
  if (!selected) return;
  std::unique_ptr<TOMTypeAddr> address;
  if (dynamic_cast<TConstructCustomField*>(selected)) {
    TOMAttr* attr = FieldAttr(selected);
    // Only a relation leads to a class; for a plain attribute the address stays nil. Unlike
    // FindPlaceType this does not climb to the parents, so the dialog concerns the selected
    // entity's own class or none.
    if (attr && attr->IsRelation() && attr->ValueType) address = attr->ValueType->TypeAddr();
  } else if (auto* form = dynamic_cast<TCustomFormEntity*>(selected)) {
    address = CloneOMAddr(form->GetTypeAddr());
  }
  auto dialog = std::make_unique<TOMClassPropsDialog>();
  dialog->SetTypeAddr(std::move(address));
  PutDialogAt(dialog.get(), session->Selection()->Point);
  if (dialog->ShowModal() == mrOk) selected->DataChanged();
}

void TConstructorPlugin::PlaceConstruct() {
  TClientSession* session = CurrentSession();
  TScenarioEntity* selected = session ? session->Selection()->Selected() : nullptr;
  if (!selected) return;
  const std::unique_ptr<TOMTypeAddr> classAddr = TPlaceAnalyzer::FindPlaceType(selected);
  // The analyzer and classAddr are declared outside the dialog's block because the dialog receives
  // plain pointers to them, and both must outlive it.
  TPlaceAnalyzer analyzer;
  analyzer.SetPlace(selected);
  std::vector<std::unique_ptr<TOMAttrAddr>> chosen;
  bool asButton = false;
  {
    auto dialog = std::make_unique<TOMPlaceEntityDialog>();
    dialog->SetClassAddr(classAddr.get());
    dialog->SetClassOnly(true);
    dialog->SetPlacedAddrs(&analyzer.Placed());
    PutDialogAt(dialog.get(), session->Selection()->Point);
    if (dialog->ShowModal() != mrOk) return;
    const TValueList& addresses = dialog->GetSelectedAddrs();
    for (int i = 0; i < addresses.Count(); ++i) {
      if (auto* address = dynamic_cast<const TOMAttrAddr*>(addresses.GetValue(i))) {
        // The chosen addresses belong to the dialog, which is gone before the first field is made,
        // so they are cloned here.
        chosen.push_back(CloneOMAddr(address));
      }
    }
    asButton = dialog->IsAsButton();
  }
  // True only for the superclass itself, without a path. Its relations then become class buttons,
  // whatever asButton says.
  const bool onSuperclass = classAddr && classAddr->IDT == 30 &&
                            classAddr->PathCount() == 0;
  TEntityPlacer placer;
  placer.Parent = selected;
  bool pointSet = false;
  TScenarioEntity* last = nullptr;
  for (const auto& address : chosen) {
    TOMAttr* attr = AttrOfAddr(address.get());
    TClass fieldClass = &TConstructAttr::ClassInfo();
    // For example, a relation chosen on an ordinary class becomes a reference field with asButton
    // set and a class panel without it. A plain attribute, or an address that no longer resolves,
    // gets an attribute field.
    if (attr && attr->IsRelation()) {
      fieldClass = onSuperclass ? &TConstructClass::ClassInfo()
                   : asButton   ? &TConstructRef::ClassInfo()
                                : &TConstructClassPanel::ClassInfo();
    }
    std::unique_ptr<TScenarioEntity> made = fieldClass->CreateAs<TScenarioEntity>();
    TScenarioEntity* entity = made.get();
    selected->InsertComponent(made.release());
    try {
      auto* field = dynamic_cast<TConstructCustomField*>(entity);
      if (!field) RaiseInvalidCast();
      field->SetAttrAddr(CloneOMAddr(address.get()));
      entity->SetSession(session);
      entity->SetParentEntity(selected);
      entity->BuildView();
      // The host panel is asked of a made entity, so the point can only be converted once the
      // first field has its parent and view. The later fields go through the same placer without
      // setting the point again.
      if (!pointSet) {
        TKRCustomPanel* host = entity->GetParentClientPanel();
        const plat::TPoint point = session->Selection()->Point;
        placer.Point = host ? host->ScreenToClient(point) : point;
        pointSet = true;
      }
      placer.Place(entity);
      entity->ShowView();
    } catch (...) {
      // Only the field that failed is freed. Those placed earlier in the loop stay, and the change
      // signal is not fired.
      FreeEntity(entity);
      throw;
    }
    last = entity;
  }
  if (last) last->FocusControl();
  // Fired after every OK that gets this far, even when the dialog returned no addresses.
  FChangeSignal->Emit();
}

void TConstructorPlugin::OpenClassForm(const TOMTypeAddr& classAddr, TObject* button) {
  TClientSession* session = CurrentSession();
  if (!session) return;
  for (int i = 0; i < session->GetFormCount(); ++i) {
    auto* form = dynamic_cast<TConstructCustomForm*>(session->GetForm(i));
    TOMTypeAddr* address = form ? form->GetTypeAddr() : nullptr;
    // Compared by the address's value, not by pointer. The first open form of the class ends the
    // search, even when it has no window to bring forward.
    if (!address || !address->IsEqualTo(classAddr)) continue;
    if (TKRForm* window = form->Window()) {
      window->BringToFront();
      window->SetFocus();
    }
    return;
  }
  TOMType* type = TypeOfAddr(&classAddr);
  if (!type) return;
  TConstructLoadParams request;
  request.SetTypeAddr(CloneOMAddr(&classAddr));
  request.Parent = session->DesktopEntity();
  if (TOMForm* form = FindTypeForm(classAddr, ftConstruct, fkObject)) {
    request.SetValue(form->GetAddr().Clone());
  } else {
    // A class without a constructor form gets one created in its metadata here, so merely opening
    // it can change the model.
    request.SetValue(CreateTypeForm(*type, "", ftConstruct, fkObject));
  }
  request.OpeningControl = button;
  session->RegisterForm(request);
}

void TConstructorPlugin::LoadForm() {
  // The inherited loading runs only for these two form types. CreateDefaultForm also knows
  // ftFolder, but a request for such a form stops here.
  TFormDecl* decl = FindFormDecl(RequestFormAddr());
  if (!decl || (decl->FormType != ftConstructDesktop && decl->FormType != ftConstruct)) return;
  TCustomFormPlugin::LoadForm();
}

TCustomFormEntity* TConstructorPlugin::CreateDefaultForm() {
  TFormLoadParams* request = CurrentRequest();
  TFormDecl* decl = FindFormDecl(RequestFormAddr());
  if (!request || !decl) return nullptr;
  // The request's parent becomes the owner of the new entity; the returned pointer is not the
  // caller's only hold on it.
  plat::TComponent* owner = request->Parent;
  TCustomFormEntity* entity = nullptr;
  switch (decl->FormType) {
    case ftConstructDesktop: entity = new TConstructDesktop(owner); break;
    case ftConstruct: entity = new TConstructForm(owner); break;
    case ftFolder: entity = new TConstructTask(owner); break;
    default: return nullptr;
  }
  // Only requests made by OpenClassForm's kind of parameters carry a class. The address is cloned
  // because the request keeps ownership of its own.
  if (auto* params = dynamic_cast<TConstructLoadParams*>(request)) {
    entity->SetTypeAddr(CloneOMAddr(params->TypeAddr()));
  }
  return entity;
}

// --- TConstructActionMapper ----------------------------------------------------------------------

void TConstructActionMapper::MapActions() {
  // The inherited mapping runs first, so its actions are in place even when one of the tests below
  // ends the method early.
  TCustomActionMapper::MapActions();
  auto* session = dynamic_cast<TClientSession*>(Session());
  TConstructorPlugin* plugin = CurrentConstructorPlugin();
  if (!session || !plugin || !session->Selection()) return;
  TScenarioEntity* selected = session->Selection()->Selected();
  if (!selected) return;

  TConstructOfferInput input;
  input.Kind = PlaceKindOf(selected);
  input.PlaceType = TypeOfAddr(TPlaceAnalyzer::FindPlaceType(selected).get());
  input.FieldAttr = FieldAttr(selected);
  // An empty selection starts as false, and a single foreign entity is enough to turn it off:
  // three fields and a form selected together do not offer deletion.
  input.AllDeletable = session->Selection()->GetCount() > 0;
  for (int i = 0; i < session->Selection()->GetCount(); ++i) {
    TScenarioEntity* entity = session->Selection()->GetItem(i);
    if (!dynamic_cast<TConstructCustomField*>(entity) && !dynamic_cast<TDecorEntity*>(entity)) {
      input.AllDeletable = false;
    }
  }
  using K = TConstructPlaceKind;
  // The analysis walks everything under the entity, so it runs only for kinds that can hold
  // fields. For a single field HasUnplaced stays false.
  if (input.Kind == K::Form || input.Kind == K::Task || input.Kind == K::Desktop ||
      input.Kind == K::DecorPanel || input.Kind == K::ClassPanel) {
    TPlaceAnalyzer analyzer;
    analyzer.SetPlace(selected);
    input.HasUnplaced = analyzer.HasUnplaced();
  }
  const TConstructOffer offer = ConstructOfferings(input);

  TClientApplication* application = session->GetClientApplication();
  // The foreign actions belong to other plug-ins, looked up by class. When one is absent its
  // commands are left out and the rest are still offered.
  auto* standard = application ? dynamic_cast<TStdScenarioActionsPlugin*>(
                                     application->FindPluginByClass(
                                         &TStdScenarioActionsPlugin::ClassInfo()))
                               : nullptr;
  auto* decor = application ? dynamic_cast<TDecorEntityPlugin*>(application->FindPluginByClass(
                                  &TDecorEntityPlugin::ClassInfo()))
                            : nullptr;
  if (standard && offer.VisualProps) AddContextAction(standard->Action(saVisualProps));
  if (standard && offer.Delete) AddContextAction(standard->Action(saDelete));
  if (decor && offer.CreatePanel) AddContextAction(decor->CreateAction(0));
  for (int i = 0; i < kConstructActionCount; ++i) {
    if (offer.Actions[static_cast<std::size_t>(i)]) AddContextAction(plugin->Action(i));
  }
}

// --- Registration --------------------------------------------------------------------------------

void RegisterConstructorPluginClasses() {
  static std::once_flag once;
  // Later calls do nothing, so the classes enter the lists once, even with calls from several
  // threads.
  std::call_once(once, [] {
    RegisterPluginClasses({&TConstructorPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TConstructActionMapper::ClassInfo()});
  });
}

}  // namespace kr
