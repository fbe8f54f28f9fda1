/*
 * Binds a text field to a variable of a data source, in both directions, and provides the panel
 * that picks the variable. Reading is lazy: FValueRead says whether the holder is current,
 * Recalculate fills it, and a new address, a new source or a change of the variable clears the
 * flag. Applying copies the held value into the source's variable and posts a refresh. Signal
 * connections are renewed when the source or the context changes. Lookups of the variable go
 * through VarOf, whose null result the callers treat as having no type or value.
 */
#include "components/parts/var_parts.h"

#include <mutex>
#include <utility>

#include "data/facade/om_global.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/values.h"
#include "foundation/containers/class_list.h"
#include "metadata/model/decl_type.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/sc_var_list.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Two null addresses count as the same, while null and a real address differ. Comparison is by
// content, so separate copies of one variable's address match.
bool SameVar(const TOMVarAddr* a, const TOMVarAddr* b) {
  if (!a || !b) return a == b;
  return a->IsEqualTo(*b);
}

}  // namespace

// Lookup errors derived from std::exception become null here, so a part whose variable has left
// the model can still be shown, loaded and saved.
TOMCustomVar* VarOf(const TOMVarAddr* address) {
  if (!TOMAddr::IsValid(address) || !OMGlobal().IsOpen()) return nullptr;
  try {
    return OMGlobal().VarByAddr(*address);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// --- TDPVar --------------------------------------------------------------------------------------

TDPVar::TDPVar(plat::TComponent* owner) : TDPCustomText(owner) {}

TDPVar::TDPVar(const TOMVarAddr& address) : TDPCustomText(nullptr) {
  SetVarAddr(CloneOMAddr(&address));
}

TDPVar::~TDPVar() = default;

// Everything derived from the old variable is dropped together: the holder, the template and the
// read flag. The template is overwritten even when the new address names the same variable, so
// callers that want to keep a user's template must restore it or avoid the call.
void TDPVar::SetVarAddr(std::unique_ptr<TOMVarAddr> address) {
  FVarAddr = std::move(address);
  // The holder of the previous variable may be of another type.
  PutVal(nullptr);
  SetTemplate(TypeTemplate());
  FValueRead = false;
  NotifyCaptionChanged();
}

std::string TDPVar::TypeTemplate() const {
  TOMCustomVar* var = VarOf(FVarAddr.get());
  TOMType* type = var ? var->GetType() : nullptr;
  return type && type->Type ? type->Type->IOMask : std::string();
}

// The holder follows both the variable's type and its physical value kind, so it can take the
// stored value directly. Null results when the variable, its type or a value class for it is not
// found.
std::unique_ptr<TCustomVal> TDPVar::CreateVal() {
  TOMCustomVar* var = VarOf(FVarAddr.get());
  TOMType* type = var ? var->GetType() : nullptr;
  if (!type || !type->Type || !ValueClassOf(type->Type)) return nullptr;
  return CreateValueForAttr(type->Type, var->GetValPhys());
}

bool TDPVar::IsEditable() { return TOMAddr::IsValid(FVarAddr.get()); }

// Fills the holder from the source at most once until the flag is cleared: two calls after one
// change of the variable ask the source for the value once. Without a holder or a source the flag
// stays false, so a later call tries again.
void TDPVar::Recalculate() {
  if (FValueRead) return;
  TCustomVal* holder = Val();
  if (!holder) return;
  TClDataSource* source = DataSource();
  if (!source) {
    TCustomVal::Clear(holder);
    return;
  }
  TOMValue* value = source->GetVarValue(FVarAddr.get());
  TCustomVal* stored = value ? value->GetVal() : nullptr;
  if (stored) {
    holder->Assign(*stored, true);
  } else {
    // A variable without a value empties the holder and still counts as read, so the source is not
    // asked again until something changes.
    TCustomVal::Clear(holder);
  }
  FValueRead = true;
}

void TDPVar::ApplyValue() {
  TClDataSource* source = DataSource();
  // The base is bypassed only when a source exists but has no current object; the run-mode check
  // then stands in for it. With no source at all the base still runs, and the method ends at the
  // check below.
  if (source && !source->HasCurrentObject()) {
    // A variable belongs to no object: a source without a current one has nothing to modify,
    // and the value is still taken (in run mode only, as any edit).
    TClientSession* session = Session();
    if (!session || !session->IsRunMode()) RaiseError(kModifyForbidden);
  } else {
    TDPCustomText::ApplyValue();
  }
  TCustomVal* holder = Val();
  if (!source || !holder || !TOMAddr::IsValid(FVarAddr.get())) return;
  TOMCustomVar* var = VarOf(FVarAddr.get());
  TOMType* type = var ? var->GetType() : nullptr;
  if (!type) return;
  // The value sent is labelled with the variable's own type and physical kind, looked up again
  // here, and carries a copy of the held value because the holder stays with the part.
  TOMValue value(type->ID, var->GetValPhys());
  value.SetVal(TCustomVal::Copy(holder, true));
  source->SetVarValue(FVarAddr.get(), value);
  // Every part of the source shows the new value after the re-read.
  source->PostRefresh(0);
}

std::string TDPVar::GetDisplayName() {
  if (!TOMAddr::IsValid(FVarAddr.get())) return {};
  return EntityCaption(FVarAddr.get());
}

void TDPVar::BindDataSource(TClDataSource* oldSource) {
  TDPCustomText::BindDataSource(oldSource);
  // Old handlers are disconnected before new ones are connected, so binding repeatedly does not
  // pile up connections. Scenario and global variables report to the same handler, which filters
  // by address; the global list may be absent.
  if (TSignalConnections* connections = GetConnections()) {
    connections->DisconnectMethod(SignalHandler<&TDPVar::VarChangedHandler>(this));
    connections->DisconnectMethod(SignalHandler<&TDPVar::FirstChangeHandler>(this));
    if (TClDataSource* source = DataSource()) {
      connections->Connect(source->Vars().ChangeSignal(),
                           SignalHandler<&TDPVar::VarChangedHandler>(this));
      if (TSCVarList* globals = source->GlobalVars()) {
        connections->Connect(globals->ChangeSignal(),
                             SignalHandler<&TDPVar::VarChangedHandler>(this));
      }
      connections->Connect(source->ChangeSignal(),
                           SignalHandler<&TDPVar::FirstChangeHandler>(this));
    }
  }
  // The held value came from the previous source, so it has to be read again even when the address
  // is unchanged.
  FValueRead = false;
}

void TDPVar::VarChangedHandler(TObject*, std::intptr_t parameter) {
  const auto* changed = reinterpret_cast<const TOMVarAddr*>(parameter);
  // The lists report changes of all their variables, so those of other variables are ignored here
  // and do not cause a re-read.
  if (!SameVar(changed, FVarAddr.get())) return;
  FValueRead = false;
  NotifyValueChanged();
}

void TDPVar::FirstChangeHandler(TObject*, std::intptr_t) {
  // Disconnects before notifying, so a further source change set off by the notification does not
  // come back here. BindDataSource connects it again.
  if (TSignalConnections* connections = GetConnections()) {
    connections->DisconnectMethod(SignalHandler<&TDPVar::FirstChangeHandler>(this));
  }
  NotifyValueChanged();
}

void TDPVar::ModeChangedHandler(TObject*, std::intptr_t) {
  TClientSession* session = Session();
  // Only entering run mode refreshes the display; a switch to another mode is ignored.
  if (session && session->IsRunMode()) NotifyValueChanged();
}

void TDPVar::UpdateContext() {
  TDPCustomText::UpdateContext();
  TSignalConnections* connections = GetConnections();
  if (!connections) return;
  // The context may be updated repeatedly or with another session, so the previous connection goes
  // first. Without a session the part stays disconnected from mode changes.
  connections->DisconnectMethod(SignalHandler<&TDPVar::ModeChangedHandler>(this));
  if (TClientSession* session = Session()) {
    connections->Connect(session->ModeChangedSignal(),
                         SignalHandler<&TDPVar::ModeChangedHandler>(this));
  }
}

std::string TDPVar::GetTemplate() {
  if (!FVarAddr) return {};
  return TypeTemplate();
}

std::string TDPVar::ClassCaption() const { return "Переменная"; }

std::string TDPVar::GetDescription() { return "Ввод/вывод значения переменной источника данных"; }

TClass TDPVar::GetPropPanelClass() { return &TDPVarPropPanel::ClassInfo(); }

void TDPVar::SaveToMaker(TObjMaker& maker) {
  TDPCustomText::SaveToMaker(maker);
  // An address that is set but empty is left out of the record, and so loads back as no variable.
  if (FVarAddr && !FVarAddr->IsEmpty()) {
    TComponentSaver saver(&maker);
    saver.WriteValue(kVarAddrKey, ValueToCell(FVarAddr.get()));
  }
}

void TDPVar::LoadFromMaker(TObjMaker& maker) {
  // The address is read before the part changes: a damaged one raises with the part as it was.
  std::unique_ptr<TOMVarAddr> address;
  if (PCell cell = FindKeyedValue(maker, kVarAddrKey)) {
    address = std::make_unique<TOMVarAddr>();
    LoadValueFromCell(*address, cell);
  }
  TDPCustomText::LoadFromMaker(maker);
  // The stored template is the one the user set; the variable's own applies only without one.
  const std::string stored = Template();
  // This call replaces the template with the variable type's, which is why the loaded one was
  // saved above and is put back below. If the record holds "A" and the type's mask is "B", the
  // part ends with "A"; with no stored template it ends with "B".
  SetVarAddr(std::move(address));
  if (!stored.empty()) SetTemplate(stored);
}

// --- TDPListValue --------------------------------------------------------------------------------

std::string TDPListValue::ClassCaption() const { return "Значение из списка"; }

std::string TDPListValue::GetDescription() {
  return "Производит простые вычислительные операции над данными для отображения";
}

// --- The variable panel --------------------------------------------------------------------------

void FillVarItems(TKRTree& list, TClDataSource* source) {
  list.Items()->Clear();
  if (!source) return;
  TSCVarList& vars = source->Vars();
  for (int i = 0; i < vars.GetCount(); ++i) {
    TOMVarAddr* address = vars.GetVar(i);
    // A variable the model no longer knows cannot be shown or chosen.
    if (!address || !VarOf(address)) continue;
    auto* item = new TKRTreeItem(&list);
    ShowEntityOnControl(item, address, kShowIcon | kShowCaption | kShowAddr);
    item->Data = address->VarID;
  }
}

TDPVarPropPanel::TDPVarPropPanel(plat::TComponent* owner) : TDataPartPropPanel(owner) {
  TLayoutSaver saver;
  SetCurrentLayout(OwnLayout());
  FVarCombo = LayoutAddComboBox("Переменная", ckLeft, nullptr);
}

TDPVarPropPanel::~TDPVarPropPanel() = default;

TDPVar* TDPVarPropPanel::VarPart() const { return dynamic_cast<TDPVar*>(DataPart()); }

void TDPVarPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  TDPVar* part = VarPart();
  // The selection is dropped before the list is refilled, so it does not refer to an item of the
  // old list. It stays empty when the part has no variable or its variable is not among those
  // listed.
  FVarCombo->SetSelected(nullptr);
  FillVarItems(*FVarCombo->List(), part ? part->DataSource() : nullptr);
  if (!part) return;
  TKRTreeItemList* items = FVarCombo->GetItems();
  for (int i = 0; i < items->Count(); ++i) {
    auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
    // The address is taken from what the item displays, not from its Data, which holds just the
    // id.
    const auto* address = dynamic_cast<const TOMVarAddr*>(ControlEntityAddr(item));
    if (item && SameVar(address, part->VarAddr())) {
      FVarCombo->SetSelected(item);
      break;
    }
  }
}

void TDPVarPropPanel::ApplyValues() {
  TDataPartPropPanel::ApplyValues();
  TDPVar* part = VarPart();
  const auto* chosen = dynamic_cast<const TOMVarAddr*>(ControlEntityAddr(FVarCombo->Selected()));
  // Choosing the same variable again must not reach SetVarAddr, which would drop the holder and
  // replace a template set by the user with the type's. Choosing a different variable does both.
  if (!part || !chosen || SameVar(chosen, part->VarAddr())) return;
  part->SetVarAddr(CloneOMAddr(chosen));
}

void RegisterVarPartClasses() {
  static std::once_flag once;
  // Registration happens once however often this is called; the panel class is registered along
  // with the parts because TDPVar names it as its property panel.
  std::call_once(once, [] {
    RegisterDataPartClasses({&TDPVar::ClassInfo(), &TDPListValue::ClassInfo()});
    StoredClassList().RegisterClass(&TDPVarPropPanel::ClassInfo());
  });
}

}  // namespace kr
