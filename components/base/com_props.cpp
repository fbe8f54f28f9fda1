/*
 * Links an object's fields to the editors that show and change them. An adapter supplies
 * properties for one object; a list holds them by UID and owns them while they are in it. An edit
 * runs from editor to property, whose signal makes the adapter write the object; reading runs back
 * through OnRead. Lists, properties and adapters can each go first: a dying property reports to
 * its adapter and leaves its list, and a kept adapter ends with its last property. For several
 * objects, edits in the first list are copied to the properties of the same UID in the others.
 */
#include "components/base/com_props.h"

#include <algorithm>
#include <utility>

#include "components/base/components_services.h"
#include "foundation/base/errors.h"
#include "platform/engine_services.h"

namespace kr::comprops {

namespace {

// Every byte up to the space counts as blank, control characters included. The unsigned cast keeps
// bytes above 127, such as those of UTF-8 letters, from comparing as negative and being cut off.
// Text of blanks alone gives an empty string.
std::string TrimBlanks(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// The map stores untyped pointers to objects, so the cast goes through TObject and AsProp goes
// back the same way. Skipping that step on either side could yield a different address.
void* AsValue(TComPropCustom* prop) { return static_cast<void*>(static_cast<TObject*>(prop)); }

TComPropCustom* AsProp(void* value) {
  return static_cast<TComPropCustom*>(static_cast<TObject*>(value));
}

// Returns a copy because putting a property into a list can free another one, which shrinks the
// adapter's own array while the caller is still looping.
std::vector<TComPropCustom*> PropsOf(const TComPropAdapter& adapter) {
  std::vector<TComPropCustom*> props;
  for (int i = 0; i < adapter.GetPropCount(); ++i) props.push_back(adapter.GetProp(i));
  return props;
}

}  // namespace

// --- TComPropCustom ------------------------------------------------------------------------------

TComPropCustom::TComPropCustom() : FChangeSignal(std::make_unique<TSignal>(this)) {}

TComPropCustom::TComPropCustom(std::string uid, std::string category, std::string icon,
                               std::string caption)
    : FUid(std::move(uid)),
      FCategory(std::move(category)),
      FIcon(std::move(icon)),
      FCaption(std::move(caption)),
      FChangeSignal(std::make_unique<TSignal>(this)) {}

// The order matters: the adapter is told first, while the change signal still exists for it to
// disconnect from. The handler is moved out before the call, so it cannot run twice. Editors
// outlive the property and are merely unbound; FProp is cleared directly because BindProp would
// erase from FEditors during the loop. A list that is itself freeing the property has already
// cleared FList, so Forget is then skipped.
TComPropCustom::~TComPropCustom() {
  if (OnDestroy) {
    const auto going = std::move(OnDestroy);
    OnDestroy = nullptr;
    going(this);
  }
  OnRead = nullptr;
  for (TComPropEditor* editor : FEditors) editor->FProp = nullptr;
  FEditors.clear();
  if (FList) FList->Forget(this);
}

// Makes a property of the same runtime class and copies its identity texts. Value, enabled state,
// editors, list and handlers are not carried over.
std::unique_ptr<TComPropCustom> TComPropCustom::CreateLike(const TComPropCustom& other) {
  std::unique_ptr<TComPropCustom> prop = other.ClassType().CreateAs<TComPropCustom>();
  prop->FUid = other.FUid;
  prop->FCategory = other.FCategory;
  prop->FCaption = other.FCaption;
  prop->FIcon = other.FIcon;
  return prop;
}

// A caption may carry a sort key in front: "%020 Width" gives "Width", and text without a leading
// percent sign is returned unchanged. A key with no blank after it, such as "%020", has no visible
// caption and gives an empty string.
std::string TComPropCustom::GetCaption() const {
  if (FCaption.empty() || FCaption[0] != '%') return FCaption;
  const std::size_t blank = FCaption.find(' ');
  if (blank == std::string::npos) return {};
  return TrimBlanks(FCaption.substr(blank + 1));
}

// The part between the percent sign and the first blank: in "%020 Width" the blank is at position
// 4, so 3 characters from position 1 give "020". Without a blank the whole rest is the key.
std::string TComPropCustom::GetOrderKey() const {
  if (FCaption.empty() || FCaption[0] != '%') return {};
  const std::size_t blank = FCaption.find(' ');
  return FCaption.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
}

// Reset runs on both enabling and disabling, and before the editors update, so they meet the state
// it leaves. Setting the current state again does nothing, Reset included.
void TComPropCustom::SetEnabled(bool enabled) {
  if (FEnabled == enabled) return;
  FEnabled = enabled;
  Reset();
  // An editor's UpdateState may unbind editors; walk a copy and skip those gone.
  const std::vector<TComPropEditor*> editors = FEditors;
  for (TComPropEditor* editor : editors) {
    if (std::find(FEditors.begin(), FEditors.end(), editor) != FEditors.end()) {
      editor->UpdateState();
    }
  }
  // Enabling also re-shows the value in the editors; disabling stops at UpdateState.
  if (enabled) Changed();
}

// Binding comes before ShowValue, since the editor reaches its value through the property. If
// either call throws and there is no owner, the guard deletes the editor, whose destructor unbinds
// it again. With an owner the editor stays with that owner. Nil means the property offers no list
// editor.
TListPropEditor* TComPropCustom::NewListEditor(plat::TComponent* owner) {
  TListPropEditor* editor = CreateListEditor(owner);
  if (!editor) return nullptr;
  // Without an owner the caller owns the editor only once it is handed over.
  std::unique_ptr<TListPropEditor> guard(owner ? nullptr : editor);
  editor->BindProp(this);
  editor->ShowValue();
  guard.release();
  return editor;
}

// Works like NewListEditor, with the same guard, but finishes with UpdateState instead of
// ShowValue.
TTBPropEditor* TComPropCustom::NewBarEditor(plat::TComponent* owner) {
  TTBPropEditor* editor = CreateBarEditor(owner);
  if (!editor) return nullptr;
  std::unique_ptr<TTBPropEditor> guard(owner ? nullptr : editor);
  editor->BindProp(this);
  editor->UpdateState();
  guard.release();
  return editor;
}

// Calls a copy of the handler because the read may clear or replace OnRead, which would destroy
// the function object while it runs. A property not bound to an entity has no handler and keeps
// its value.
void TComPropCustom::ReadValue() {
  if (!OnRead) return;
  const auto read = OnRead;
  read(this);
}

void TComPropCustom::NotifyEdited() { FChangeSignal->Emit(0); }

// Takes the other property's value, then signals as if the user had edited this one, so that its
// own adapter writes the value into its own object.
void TComPropCustom::ApplyFrom(const TComPropCustom& other) {
  AssignValue(other);
  NotifyEdited();
}

// Re-shows the value without emitting the change signal, so the call itself writes nothing to the
// object. A ShowValue may unbind editors: the loop walks a copy and looks each pointer up before
// using it.
void TComPropCustom::Changed() {
  const std::vector<TComPropEditor*> editors = FEditors;
  for (TComPropEditor* editor : editors) {
    if (std::find(FEditors.begin(), FEditors.end(), editor) != FEditors.end()) {
      editor->ShowValue();
    }
  }
}

// An editor is entered once, however often it is attached; a second entry would make it refresh
// twice per change.
void TComPropCustom::AttachEditor(TComPropEditor* editor) {
  if (std::find(FEditors.begin(), FEditors.end(), editor) == FEditors.end()) {
    FEditors.push_back(editor);
  }
}

void TComPropCustom::DetachEditor(TComPropEditor* editor) {
  FEditors.erase(std::remove(FEditors.begin(), FEditors.end(), editor), FEditors.end());
}

// --- TComPropEditor ------------------------------------------------------------------------------

TComPropEditor::TComPropEditor(plat::TComponent* owner) : plat::TComponent(owner) {}

// Unbinding takes the editor out of the property's array, where Changed would otherwise still call
// it. If the property went first, FProp is already nil and nothing happens.
TComPropEditor::~TComPropEditor() { BindProp(nullptr); }

// Leaves the old property before joining the new one, so an editor is listed by one property at a
// time. It does not refresh the display; callers do that afterwards.
void TComPropEditor::BindProp(TComPropCustom* prop) {
  if (FProp == prop) return;
  if (FProp) FProp->DetachEditor(this);
  FProp = prop;
  if (FProp) FProp->AttachEditor(this);
}

void TComPropEditor::NotifyEdited() {
  if (!FProp) return;
  // The editor wrote straight into the property, past the setter that would re-show it: the
  // other editors of the property (a row and a tool) show the new value before it goes out.
  // A ShowValue may unbind editors; walk a copy and skip those gone.
  TComPropCustom* prop = FProp;
  const std::vector<TComPropEditor*> editors = prop->FEditors;
  for (TComPropEditor* editor : editors) {
    if (editor == this) continue;
    if (std::find(prop->FEditors.begin(), prop->FEditors.end(), editor) != prop->FEditors.end()) {
      editor->ShowValue();
    }
  }
  // A refresh above may have bound this editor to another property or to none; the signal goes out
  // only if the binding is unchanged.
  if (FProp == prop) prop->NotifyEdited();
}

bool TComPropEditor::IsPropEnabled() const { return FProp && FProp->Enabled(); }

// --- TComPropAdapter -----------------------------------------------------------------------------

TComPropAdapter::TComPropAdapter()
    : FConnections(std::make_unique<TSignalConnections>(this)) {}

// OnDestroy runs first so that the keeper drops its pointer. FDestroying stops PropGoing from
// deleting the adapter again if a property goes meanwhile. The properties' own OnDestroy is
// cleared before each delete, so their destructors do not call back into an adapter that is being
// taken apart.
TComPropAdapter::~TComPropAdapter() {
  FDestroying = true;
  if (OnDestroy) {
    const auto going = std::move(OnDestroy);
    OnDestroy = nullptr;
    going(this);
  }
  FConnections->DisconnectAll();
  // The properties still here go with the adapter and no longer report to it; one that a list
  // holds leaves that list.
  std::vector<TComPropCustom*> props;
  props.swap(FProps);
  for (TComPropCustom* prop : props) {
    prop->OnDestroy = nullptr;
    prop->OnRead = nullptr;
    delete prop;
  }
}

// Can be called again with another entity, or with nil to cut the properties off from reading and
// writing. FEntity is set first, so properties that EntityAssigned adds are bound by AddProp.
// Values are not read here; that waits for ReadValue.
void TComPropAdapter::SetEntity(TObject* entity) {
  FEntity = entity;
  for (TComPropCustom* prop : FProps) {
    if (FEntity) {
      BindProp(prop);
    } else {
      UnbindProp(prop);
    }
  }
  if (FEntity) EntityAssigned();
}

// From here the adapter holds a raw pointer, and whoever deletes the property, a list or the
// adapter, ends it. The OnDestroy handler keeps FProps free of dead pointers. A property added
// before there is an entity is bound later by SetEntity.
TComPropCustom* TComPropAdapter::AddProp(std::unique_ptr<TComPropCustom> prop) {
  if (!prop) return nullptr;
  TComPropCustom* raw = prop.release();
  FProps.push_back(raw);
  raw->OnDestroy = [this](TComPropCustom* going) { PropGoing(going); };
  if (FEntity) BindProp(raw);
  return raw;
}

void TComPropAdapter::AddProps(std::vector<std::unique_ptr<TComPropCustom>> props) {
  for (auto& prop : props) AddProp(std::move(prop));
}

// SetEntity comes here again for each new entity. Without the connection check, a second entity
// would connect the handler twice and each edit would be written twice.
void TComPropAdapter::BindProp(TComPropCustom* prop) {
  prop->OnRead = [this](TComPropCustom* read) { ReadProp(read); };
  const TSignalHandler handler = SignalHandler<&TComPropAdapter::PropChanged>(this);
  if (!prop->ChangeSignal().IsConnected(handler)) {
    FConnections->Connect(prop->ChangeSignal(), handler);
  }
}

void TComPropAdapter::UnbindProp(TComPropCustom* prop) {
  prop->OnRead = nullptr;
  prop->ChangeSignal().DisconnectHandler(SignalHandler<&TComPropAdapter::PropChanged>(this));
}

// Runs inside the property's destructor. Deleting the last property of a kept adapter deletes the
// adapter too, so nothing may touch a member after that statement. With two properties, the first
// to go just shortens FProps and the second ends the adapter.
void TComPropAdapter::PropGoing(TComPropCustom* prop) {
  UnbindProp(prop);
  FProps.erase(std::remove(FProps.begin(), FProps.end(), prop), FProps.end());
  // A kept adapter lives as long as it has properties.
  if (FProps.empty() && FKept && !FDestroying) delete this;
}

// Writes only for a sender that is still one of this adapter's properties, and only while there is
// an entity.
void TComPropAdapter::PropChanged(TObject* sender, std::intptr_t /*parameter*/) {
  auto* prop = dynamic_cast<TComPropCustom*>(sender);
  if (!prop || !FEntity) return;
  if (std::find(FProps.begin(), FProps.end(), prop) == FProps.end()) return;
  WriteProp(prop);
}

// --- TPropList -----------------------------------------------------------------------------------

TPropList::TPropList() : TStrMap(omObject) {
  // Tells apart the two ways an entry leaves. Under Forget the property is alive or already being
  // destroyed by someone else, so clearing the value keeps the map from freeing it. Otherwise the
  // map frees it, and clearing FList first keeps its destructor from calling Forget in the middle
  // of the deletion.
  OnFreeValue = [this](void*& value) {
    TComPropCustom* prop = AsProp(value);
    if (!prop) return;
    if (prop == FForgetting) {
      value = nullptr;  // freed by someone else: only the entry goes
    } else {
      prop->FList = nullptr;  // freed by the list: it need not leave it
    }
  };
}

TPropList::~TPropList() {
  // One property at a time, so that adapters freeing themselves meet a consistent list.
  while (Count() > 0) Delete(GetEntry(Count() - 1)->Key);
  // The base destructor runs after this class's members are gone, so the handler that uses them
  // must not remain.
  OnFreeValue = nullptr;
}

// A property already here under its UID is left alone, since replacing the entry with itself would
// go through the freeing of the old value. One held by another list leaves it alive first. Another
// property under the same UID is replaced and freed.
void TPropList::AddProp(TComPropCustom* prop) {
  if (!prop) return;
  if (prop->FList == this && GetObject(prop->Uid()) == AsValue(prop)) return;
  if (prop->FList) prop->FList->Forget(prop);
  SetObject(prop->Uid(), AsValue(prop));
  prop->FList = this;
}

TComPropCustom* TPropList::GetPropAt(int position) const { return AsProp(GetEntry(position)->Value); }

TComPropCustom* TPropList::FindProp(const std::string& uid) const {
  return AsProp(GetObject(uid));
}

// Takes the property out without freeing it. If its UID now leads to a different property, that
// entry stays. FForgetting is cleared even when Delete throws: a stale pointer could later match a
// new property at the same address, which would then not be freed.
void TPropList::Forget(TComPropCustom* prop) {
  prop->FList = nullptr;
  if (GetObject(prop->Uid()) != AsValue(prop)) return;
  FForgetting = prop;
  try {
    Delete(prop->Uid());
  } catch (...) {
    FForgetting = nullptr;
    throw;
  }
  FForgetting = nullptr;
}

// --- TAdapterKeeper ------------------------------------------------------------------------------

TAdapterKeeper::~TAdapterKeeper() {
  while (!FAdapters.empty()) delete FAdapters.back();  // each forgets itself on the way out
}

// The keeper holds adapters by raw pointer because they may delete themselves when their last
// property goes. OnDestroy removes the pointer in that case as well as when the keeper deletes
// them, which is also what ends the loop in the keeper's destructor.
void TAdapterKeeper::Keep(std::unique_ptr<TComPropAdapter> adapter) {
  TComPropAdapter* raw = adapter.release();
  raw->FKept = true;
  raw->OnDestroy = [this](TComPropAdapter* going) {
    FAdapters.erase(std::remove(FAdapters.begin(), FAdapters.end(), going), FAdapters.end());
  };
  FAdapters.push_back(raw);
}

// The first exclusive class that accepts the object supplies the properties alone; failing that,
// all accepting classes do, in class list order. If A, B and C accept and B is exclusive, only B
// is used; if B refuses, A and then C are.
std::unique_ptr<TPropList> BuildEntityProps(TObject* object, TClassList& classes,
                                            TAdapterKeeper& keeper) {
  auto list = std::make_unique<TPropList>();
  // One instance per class answers the class operations and, when used, becomes the adapter.
  std::vector<std::unique_ptr<TComPropAdapter>> instances;
  instances.reserve(static_cast<std::size_t>(classes.Count()));
  for (int i = 0; i < classes.Count(); ++i) {
    instances.push_back(classes.ClassAt(i)->CreateAs<TComPropAdapter>());
  }
  std::vector<TComPropAdapter*> used;
  for (auto& instance : instances) {
    if (instance->IsExclusive() && instance->Accepts(object)) {
      used.push_back(instance.get());
      break;
    }
  }
  if (used.empty()) {
    for (auto& instance : instances) {
      if (instance->Accepts(object)) used.push_back(instance.get());
    }
  }
  for (auto& instance : instances) {
    if (std::find(used.begin(), used.end(), instance.get()) == used.end()) continue;
    std::unique_ptr<TComPropAdapter> adapter = std::move(instance);
    // The entity comes before the property list is taken, because an adapter may create its
    // properties only in EntityAssigned.
    adapter->SetEntity(object);
    // The properties join the list in the order added; a later one replaces an earlier one of
    // the same UID (and a kept adapter left without properties frees itself).
    const std::vector<TComPropCustom*> props = PropsOf(*adapter);
    for (TComPropCustom* prop : props) list->AddProp(prop);
    // FKept is set by Keep, so until here the adapter cannot delete itself under the unique_ptr
    // when a repeated UID frees one of its properties. An adapter with no properties left is freed
    // here instead, as no departing property would ever end it.
    if (adapter->GetPropCount() > 0) keeper.Keep(std::move(adapter));
  }
  return list;
}

// --- TSelectionProps -----------------------------------------------------------------------------

TSelectionProps::TSelectionProps(const std::vector<TObject*>& objects, TClassList& classes)
    : FObjects(objects), FClasses(classes) {
  // Builds one list per object, then cuts the first down to the UIDs found in all of them; the
  // others keep their extras. Lists {a, b, c}, {a, c} and {c, a, d} leave {a, c} in the first.
  // With fewer than two objects there is nothing to compare or connect.
  FLists.reserve(FObjects.size());
  for (TObject* object : FObjects) FLists.push_back(BuildEntityProps(object, FClasses, FAdapters));
  if (FLists.size() < 2) return;
  TPropList& first = *FLists.front();
  // Walks backwards so that a deletion does not shift positions still to be visited. The UID is
  // copied because Delete frees the property it came from.
  for (int i = first.Count() - 1; i >= 0; --i) {
    const std::string uid = first.GetPropAt(i)->Uid();
    const bool shared = std::all_of(FLists.begin() + 1, FLists.end(),
                                    [&](const auto& list) { return list->FindProp(uid); });
    if (!shared) first.Delete(uid);
  }
  FConnections = std::make_unique<TSignalConnections>(this);
  for (int i = 0; i < first.Count(); ++i) {
    // Only the first list is connected, so the signals sent while copying to the others do not
    // come back to Propagate.
    FConnections->Connect(first.GetPropAt(i)->ChangeSignal(),
                          SignalHandler<&TSelectionProps::Propagate>(this));
  }
}

// Disconnects before the lists free the properties whose signals are connected. Emptying the lists
// then lets the kept adapters go with their last properties.
TSelectionProps::~TSelectionProps() {
  FConnections.reset();
  FLists.clear();
}

TPropList* TSelectionProps::GetFirstProps() const {
  return FLists.empty() ? nullptr : FLists.front().get();
}

// True for two or more objects that share at least one property.
bool TSelectionProps::Propagates() const {
  return FConnections && FConnections->SignalCount() > 0;
}

// The values shown are those of the first object; the other objects' properties are not read.
void TSelectionProps::ReadAll() {
  TPropList* first = GetFirstProps();
  if (!first) return;
  for (int i = 0; i < first->Count(); ++i) first->GetPropAt(i)->ReadValue();
}

// Each counterpart takes the value through ApplyFrom, and so writes it to its own object through
// its own adapter. A UID no longer present in a list is passed over.
void TSelectionProps::Propagate(TObject* sender, std::intptr_t /*parameter*/) {
  auto* edited = dynamic_cast<TComPropCustom*>(sender);
  if (!edited) return;
  for (std::size_t i = 1; i < FLists.size(); ++i) {
    if (TComPropCustom* like = FLists[i]->FindProp(edited->Uid())) like->ApplyFrom(*edited);
  }
}

// --- TPropMan ------------------------------------------------------------------------------------

TPropMan::TPropMan(plat::TComponent* owner)
    : plat::TComponent(owner), FClasses(&TComPropAdapter::ClassInfo()) {}

TPropMan::~TPropMan() = default;

void TPropMan::RegisterAdapter(TClass adapterClass) {
  // A class that cannot be made would fail every later build; it is refused here.
  if (adapterClass && adapterClass->InheritsFrom(&TComPropAdapter::ClassInfo()) &&
      !adapterClass->CanCreate()) {
    RaiseErrorFmt("Невозможно создать объект класса \"%s\"", {adapterClass->ClassName()});
  }
  FClasses.RegisterClass(adapterClass);
}

void TPropMan::RegisterAdapters(std::initializer_list<TClass> adapterClasses) {
  for (TClass adapterClass : adapterClasses) RegisterAdapter(adapterClass);
}

// The caller owns the list, the manager keeps the adapters. Freeing the list frees the properties
// and with them the adapters; if the manager goes first, its adapters delete the properties, which
// leave the list.
std::unique_ptr<TPropList> TPropMan::GetEntityProps(TObject* object) {
  return BuildEntityProps(object, FClasses, FAdapters);
}

// No entity is set here, so the list has just the properties that adapters create on construction,
// and editing them writes to no object. On a repeated UID the exception frees the current adapter,
// whose properties leave the list, and then the list with the rest.
std::unique_ptr<TPropList> TPropMan::GetAllProps() {
  auto list = std::make_unique<TPropList>();
  for (int i = 0; i < FClasses.Count(); ++i) {
    std::unique_ptr<TComPropAdapter> adapter = FClasses.ClassAt(i)->CreateAs<TComPropAdapter>();
    const std::vector<TComPropCustom*> props = PropsOf(*adapter);
    for (TComPropCustom* prop : props) {
      // Tools and stored templates know a property by its UID alone: a second property of a
      // UID would stand in for the first, so the set is refused as a tool bar refuses a second
      // tool of one GUID.
      if (list->FindProp(prop->Uid())) RaiseError("Повторный GUID");
      list->AddProp(prop);
    }
    if (adapter->GetPropCount() > 0) FAdapters.Keep(std::move(adapter));
  }
  return list;
}

std::unique_ptr<TSelectionProps> TPropMan::GetSelectionProps(const std::vector<TObject*>& objects) {
  return std::make_unique<TSelectionProps>(objects, FClasses);
}

std::unique_ptr<TSelectionProps> TPropMan::GetItemProps(TObject* object) {
  return GetSelectionProps({object});
}

// --- The global manager --------------------------------------------------------------------------

namespace {
// The slot stays empty until MakeGlobalPropMan, so GlobalPropMan returns nil before that and again
// after FreeGlobalPropMan.
std::unique_ptr<TPropMan>& GlobalPropManSlot() {
  static std::unique_ptr<TPropMan> manager;
  return manager;
}
}  // namespace

TPropMan* GlobalPropMan() { return GlobalPropManSlot().get(); }

// A second call keeps the existing manager and the classes registered with it.
void MakeGlobalPropMan() {
  if (!GlobalPropManSlot()) GlobalPropManSlot() = std::make_unique<TPropMan>();
}

void FreeGlobalPropMan() { GlobalPropManSlot().reset(); }

// --- TFieldTablePropAdapter ----------------------------------------------------------------------

bool IsPropertyFieldForm(plat::TFieldForm form) {
  return form == plat::TFieldForm::Integer || form == plat::TFieldForm::Boolean ||
         form == plat::TFieldForm::Byte || form == plat::TFieldForm::Text;
}

namespace {

bool IsPropertyRow(const plat::TFieldInfo* row) {
  return !row->Identity.Empty() && IsPropertyFieldForm(row->Form);
}

// The table belongs to the object. A nil object, or one that is no TFieldOwner, gives nil.
const plat::TFieldTable* TableOf(TObject* object) {
  const auto* owner = dynamic_cast<const plat::TFieldOwner*>(object);
  return owner ? &owner->Fields() : nullptr;
}

}  // namespace

TFieldTablePropAdapter::TFieldTablePropAdapter() = default;

// Needs the service that makes typed properties as well as at least one row that has an identity
// and a supported form.
bool TFieldTablePropAdapter::Accepts(TObject* object) const {
  if (!plat::ServicePart<TComponentsServices>().MakeTypedProp) return false;
  const plat::TFieldTable* table = TableOf(object);
  if (!table) return false;
  return std::any_of(table->All().begin(), table->All().end(), IsPropertyRow);
}

// Makes the properties once, for the first entity: FRows is filled by then, so a later entity is
// read and written through the same rows. A row for which the service returns no property is
// skipped.
void TFieldTablePropAdapter::EntityAssigned() {
  const auto& make = plat::ServicePart<TComponentsServices>().MakeTypedProp;
  const plat::TFieldTable* table = TableOf(Entity());
  if (!make || !table || !FRows.empty()) return;
  for (const plat::TFieldInfo* row : table->All()) {
    if (!IsPropertyRow(row)) continue;
    const TPropIdentityText identity{std::string(row->Identity.Uid),
                                     std::string(row->Identity.Category),
                                     std::string(row->Identity.Caption), {}};
    std::unique_ptr<TComPropCustom> prop = make(row->Form, identity);
    if (!prop) continue;
    FRows.emplace_back(AddProp(std::move(prop)), row);
  }
}

const plat::TFieldInfo* TFieldTablePropAdapter::RowOf(const TComPropCustom* prop) const {
  for (const auto& [rowProp, row] : FRows) {
    if (rowProp == prop) return row;
  }
  return nullptr;
}

// Turns the field into a cell of the matching type; Integer and Byte fields both go through the
// default branch as 32-bit integers. A property without a row, or a missing entity, leaves the
// value as it was.
void TFieldTablePropAdapter::ReadProp(TComPropCustom* prop) {
  const plat::TFieldInfo* row = RowOf(prop);
  if (!row || !Entity()) return;
  const TObject& object = *Entity();
  TCellHolder cell;
  switch (row->Form) {
    case plat::TFieldForm::Boolean:
      cell.reset(BooleanToCell(row->GetOrd(object) ? -1 : 0));
      break;
    case plat::TFieldForm::Text:
      cell.reset(StringToCell(row->GetText(object)));
      break;
    default:
      cell.reset(IntegerToCell(static_cast<std::int32_t>(row->GetOrd(object))));
      break;
  }
  prop->SetValueCell(cell.get());
}

// In the switch, a return means the field was written, while a break means the cell's type does
// not suit the field and leads to the error at the end. Text takes a string; Boolean takes a
// boolean or an integer; the rest take either of those if it holds at least 4 bytes.
void TFieldTablePropAdapter::WriteProp(TComPropCustom* prop) {
  const plat::TFieldInfo* row = RowOf(prop);
  if (!row || !Entity()) return;
  TObject& object = *Entity();
  const TCellHolder cell = prop->GetValueCell();
  const std::uint8_t kind = CellKind(cell.get());
  switch (row->Form) {
    case plat::TFieldForm::Text:
      if (kind != kCellStr) break;
      row->SetText(object, CellToString(cell.get()));
      return;
    case plat::TFieldForm::Boolean:
      if (kind != kCellBool && kind != kCellInt) break;
      row->SetOrd(object, CellToBoolean(cell.get(), false) ? 1 : 0);
      return;
    default: {
      if ((kind != kCellInt && kind != kCellBool) || CellDataSize(cell.get()) < 4) break;
      const std::int64_t value = CellToInteger(cell.get());
      // A byte field takes only what fits; a field with a range only what lies inside it.
      const bool fits = row->Form != plat::TFieldForm::Byte || (value >= 0 && value <= 255);
      // The check comes before SetOrd, so a refused value leaves the field unchanged. For a Byte
      // field, 300 fails the 0 to 255 test and raises the error; for an Integer field the same 300
      // is judged by InRange alone.
      if (!fits || !row->InRange(value)) {
        RaiseErrorFmt("Значение %d свойства \"%s\" вне допустимого диапазона",
                      {static_cast<int>(value), prop->GetCaption()});
      }
      row->SetOrd(object, value);
      return;
    }
  }
  RaiseErrorFmt("Значение свойства \"%s\" не подходит полю \"%s\"",
                {prop->GetCaption(), std::string(row->Name)});
}

}  // namespace kr::comprops
