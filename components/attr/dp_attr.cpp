/*
 * Shows and edits the value of one attribute in a row of a client data source. The attribute
 * address, the function index, the edit address and the source are held together in FContext,
 * which is what the source is asked to read and write by. Setters change that state and then,
 * unless the part is loading, work out the value class, edit address, default action and action
 * visibility again. Recalculate fills the value holder and keeps a copy in FLastRead; ApplyValue
 * compares with that copy and then either writes to the source or starts a selection for the
 * edited reference. A rebind to a source moves the address onto the source's class, reconnects the
 * signals and requests a read.
 */
#include "components/attr/dp_attr.h"

#include <algorithm>
#include <vector>

#include "components/attr/dp_attr_panel.h"
#include "components/base/components_services.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/base/ds_options.h"
#include "datasources/base/ds_selection.h"
#include "datasources/base/ds_sorting.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/filters/ds_filter.h"
#include "datasources/settings/cl_setting.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/long_job.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/text/string_tools.h"
#include "functionals/core/func_kinds.h"
#include "functionals/core/value_templates.h"
#include "functionals/registry/func_manager.h"
#include "metadata/model/decl_type.h"
#include "platform/engine_services.h"
#include "platform/format.h"
#include "runtime/base/common_types.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "runtime/setting/setting_options.h"
#include "storage/base/component_saver.h"

namespace kr {

namespace {

constexpr const char* kAttrAddrKey = "AttrAddr";
constexpr const char* kEditRefAddrKey = "EditRefAddr";
constexpr const char* kSelectOptionsKey = "SelectOptions";
constexpr const char* kSelectDirectOptionsKey = "SelectDirectOptions";
constexpr const char* kNearParamKey = "OutFuncNearParam";
constexpr const char* kFarParamKey = "OutFuncFarParam";
// SaveToMaker does not write this key; LoadFromMaker turns it into an edit method when the record
// has no EditMethod value.
constexpr const char* kCanSelectRefKey = "CanSelectRef";

// The result type of the outgoing function at a binding point on the attribute; nil when the
// index names no outgoing function or it gives no type.
TType* OutFuncResultType(TOMAttr& attr, std::int32_t funcID) {
  // Indexes are 1-based and the last one is valid: with 5 declarations, 5 is looked up while 0 and
  // 6 give nil.
  if (funcID <= 0 || funcID > FuncManager().OutFuncDecls().Count()) return nullptr;
  std::unique_ptr<TFuncEx> made = FuncManager().CreateFunctional(fmkOutgoing, funcID);
  auto* outgoing = dynamic_cast<TOutgoingFunc*>(made.get());
  if (!outgoing) return nullptr;
  std::unique_ptr<TFuncPnt> point = attr.MakeFuncPnt(static_cast<std::uint8_t>(fmkOutgoing), 0);
  return outgoing->ResultTypeFor(*point);
}

// An unset value, or an atom that holds nothing (the empty text typed into a string).
bool IsEmptyValue(TCustomVal* value) {
  if (TCustomVal::IsEmpty(value)) return true;
  TAtomValue* atom = AtomOf(value);
  return atom && TAtomValue::IsEmptyOrDefault(atom);
}

// A nil class, the result for a value type that could not be found, counts as no match, so callers
// need no test of their own.
bool IsClassOrDescendant(TClass valueClass, const TClassInfo& base) {
  return valueClass && valueClass->InheritsFrom(&base);
}

// Whether two holders hold the same value: atoms compare as atoms (an empty one equals only an
// empty one), anything else by its text.
bool SameValue(TCustomVal* a, TCustomVal* b) {
  auto* atomA = dynamic_cast<TAtomVal*>(a);
  auto* atomB = dynamic_cast<TAtomVal*>(b);
  if (atomA && atomB) {
    const bool emptyA = IsEmptyValue(a);
    const bool emptyB = IsEmptyValue(b);
    // Two empty atoms are equal and an empty one differs from a filled one, so clearing a text
    // that was never set is no change, while clearing a filled one is.
    if (emptyA || emptyB) return emptyA == emptyB;
    // Typed comparison is tried just for atoms of exactly the same class; atoms of different
    // classes are compared by their texts below.
    if (atomA->Atom && atomB->Atom && &atomA->Atom->ClassType() == &atomB->Atom->ClassType()) {
      try {
        return TAtomVal::IsEqualTo(atomA, atomB);
      } catch (const std::exception&) {
        // Atoms that do not compare fall back to their texts.
      }
    }
  }
  return TCustomVal::GetText(a) == TCustomVal::GetText(b);
}

// A writer for a value cell read back from the record: the class the cell names must be the
// address class.
std::unique_ptr<TOMAttrAddr> ReadAttrAddr(TObjMaker& maker, const char* key) {
  // A missing key gives nil, but an error from LoadValueFromCell passes on to the caller.
  // LoadFromMaker relies on this to stop before it has changed the part.
  PCell cell = FindKeyedValue(maker, key);
  if (!cell) return nullptr;
  auto address = std::make_unique<TOMAttrAddr>();
  LoadValueFromCell(*address, cell);
  return address;
}

// Nil stands both for a missing key and for a record that failed to read; unlike ReadAttrAddr,
// this lets the load go on.
std::unique_ptr<TSettingOptions> ReadOptions(TObjMaker& maker, const char* key) {
  PCell cell = FindKeyedValue(maker, key);
  if (!cell) return nullptr;
  auto options = std::make_unique<TSettingOptions>();
  try {
    options->ReadFromRecord(cell);
  } catch (const std::exception&) {
    // A damaged options record leaves the part without options; the rest of it loads.
    return nullptr;
  }
  return options;
}

}  // namespace

// An options object without steps counts as no options, which is what allows the callers to ask
// for GetOption(0) after this test.
bool HoldsSelectionSteps(const TSettingOptions* options) {
  return options && options->GetCount() > 0;
}

const plat::TEnumType& DPAEditMethodType() {
  static const plat::TEnumType type("TDPAEditMethod",
                                    {"dpaeDirect", "dpaeSelect", "dpaeFindAndSelect"});
  return type;
}

// --- Life ----------------------------------------------------------------------------------------

TDPAttr::TDPAttr(plat::TComponent* owner)
    : TDPCustomText(owner), FContext(std::make_unique<TAttrSelectionContext>()) {
  // Builds one action with this part as its owner. The handler is stored in the action itself, so
  // the raw action pointer it captures cannot outlive the action.
  const auto make = [this](const char* name, const char* image, const char* caption,
                           const char* hint, plat::TNotifyEvent run) {
    auto* action = new TDPAction(this);
    action->SetName(name);
    action->SetImageAddr(image);
    action->SetCaption(caption);
    action->SetHint(hint);
    // The handler gets the control that ran the action (ExecuteWith), else the action.
    action->OnExecute = [action, run = std::move(run)](TObject* sender) {
      run(action->SourceObject() ? action->SourceObject() : sender);
    };
    return AddAction(action);
  };
  FActSelect = make(kDPAttrSelect, "view", "Выбор объекта из списка", "Выбор",
                    [this](TObject* sender) { SelectAction(sender); });
  FActSelect->SetSelected(true);
  FActSelect->SetLockForm(true);
  FActGo = make(kDPAttrGo, "ref16", "Перейти на объект", "Перейти",
                [this](TObject* sender) { GoToObjectForm(sender); });
  FActClear = make(kDPAttrClear, "eraser", "Очистить значение атрибута", "Очистить",
                   [this](TObject*) { ClearValue(); });
  FActCalc = make(kDPAttrCalc, "calc", "Пересчитать значение атрибута", "Пересчет",
                  [this](TObject*) {
                    // The address is fetched when the action runs, not when it is built, so a
                    // later SetAttrAddr is followed without rebuilding the action.
                    if (const TOMAttrAddr* address = GetAttrAddr()) Recalc(*address);
                  });
  FActCalcRef = make(kDPAttrCalcRef, "calc", "Пересчитать значение редактируемой ссылки",
                     "Пересчет ссылки", [this](TObject*) {
                       if (FEditRefAddr) Recalc(*FEditRefAddr);
                     });
  FActSelectDate = make(kDPAttrSelectDate, "date", "Выбор даты", "Выбор даты",
                        [this](TObject* sender) { SelectDate(sender); });
}

TDPAttr::~TDPAttr() {
  // A selection still running must not call back into a freed part.
  ReleaseSetting();
  // The source holds a plain pointer to the filter, so the filter has to be taken out of the
  // source before the members are destroyed.
  DropOwnFilter();
  // Both handlers are bound to this object; a connection left in place would call into a destroyed
  // part at the source's next signal.
  if (TSignalConnections* connections = GetConnections()) {
    connections->DisconnectMethod(SignalHandler<&TDPAttr::RowsChangedHandler>(this));
    connections->DisconnectMethod(SignalHandler<&TDPAttr::RequiredFieldHandler>(this));
  }
  FContext->SetDataSource(nullptr);
}

// The address is cloned, so the caller keeps its own. The new part has no owner component and
// belongs to the returned pointer.
std::unique_ptr<TDPAttr> TDPAttr::CreateFor(const TOMAttrAddr& address) {
  auto part = std::make_unique<TDPAttr>();
  part->SetAttrAddr(CloneOMAddr(&address));
  return part;
}

void TDPAttr::Notification(plat::TComponent* component, plat::TOperation operation) {
  // This runs ahead of the base call, so that if the base handling leads to DropOwnFilter, that
  // finds no filter and does not touch the source being removed.
  if (operation == plat::TOperation::opRemove && component == FFilterSource) {
    // The filter goes with the source it filtered; the going source is not asked to drop it.
    FFilterSource = nullptr;
    FOwnFilter.reset();
  }
  TDPCustomText::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  if (component == FSetting) FSetting = nullptr;
}

// --- Properties ----------------------------------------------------------------------------------

const TOMAttrAddr* TDPAttr::GetAttrAddr() const { return FContext->AttrAddr(); }

// While loading, just the address is stored and the cached value forgotten; LoadFromMaker computes
// the derived state later through OutFuncChanged. Otherwise the order matters: the address must be
// in the context before the value class, the edit address and the binding are worked out from it.
void TDPAttr::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  if (address && TOMAddr::IsValid(address.get())) ClearScalarElementIndexes(*address);
  FContext->SetAttrAddr(std::move(address));
  ResetCache();
  ForgetLastRead();
  if (Loading()) return;
  UpdateValueClass();
  UpdateEditAddr();
  UpdateDefaultAction();
  BindDataSource(DataSource());
  NotifyCaptionChanged();
  // The reference is replaced by the default for the new address, which may be nil. A caller that
  // wants another reference must set it after the address.
  SetEditRefAddr(DefaultEditRef());
  UpdateActions();
}

void TDPAttr::SetEditRefAddr(std::unique_ptr<TOMAttrAddr> address) {
  if (!Loading()) {
    // Selection options belong to a reference, so they are dropped when one reference gives way to
    // a different one. Going from nil to a reference, or from a reference to nil, keeps them. The
    // test has to come before the move below, which empties the argument.
    const bool replaced = FEditRefAddr && address && !FEditRefAddr->IsEqualTo(*address);
    if (replaced) {
      TSysLog::WriteAs(kDPAttrLogChannel, kSettingResetLog);
      FSelectOptions.reset();
    }
  }
  FEditRefAddr = std::move(address);
  if (Loading()) return;
  UpdateEditAddr();
  // Whether the part selects follows the reference.
  UpdateDefaultAction();
}

// Index 0 means no function. Another function gives another column and perhaps another value type,
// so the cached value is dropped, the value class is derived again and the source is asked to read
// the changed context.
void TDPAttr::SetOutFunc(std::int32_t index) {
  FOutFunc = index;
  FContext->SetFuncID(index);
  ResetCache();
  ForgetLastRead();
  if (Loading()) return;
  UpdateValueClass();
  if (TClDataSource* source = DataSource()) source->ReadChangedContexts();
}

void TDPAttr::SetEditMethod(TDPAEditMethod method) {
  FEditMethod = method;
  if (Loading()) return;
  UpdateEditAddr();
  UpdateDefaultAction();
}

// Direct editing and automatic modification exclude each other here: switching one on switches the
// other off. ApplyValue and ClearValue branch on the same flag.
void TDPAttr::SetDirectEdit(bool value) {
  FDirectEdit = value;
  SetAutoModify(!value);
}

void TDPAttr::SetOutFuncNearParam(std::unique_ptr<TCustomValue> value) {
  FNearParam = std::move(value);
}

void TDPAttr::SetOutFuncFarParam(std::unique_ptr<TCustomValue> value) {
  FFarParam = std::move(value);
}

void TDPAttr::SetSelectOptions(std::unique_ptr<TSettingOptions> options) {
  FSelectOptions = std::move(options);
  if (!Loading()) UpdateEditAddr();
}

// UpdateEditAddr does not look at these options, so nothing is derived again, in contrast to
// SetSelectOptions.
void TDPAttr::SetSelectDirectOptions(std::unique_ptr<TSettingOptions> options) {
  FSelectDirectOptions = std::move(options);
}

// dpaeFindAndSelect passes both this test and IsDirectEdit: the user may type, but ApplyValue
// hands the typed text to a selection. Without a valid reference, even dpaeSelect is not select
// based, and a value is written as a plain one.
bool TDPAttr::IsSelectBased() const {
  return (FEditMethod == dpaeSelect || FEditMethod == dpaeFindAndSelect) &&
         TOMAddr::IsValid(FEditRefAddr.get());
}

// --- Derived state ---------------------------------------------------------------------------------

TOMAttr* TDPAttr::AttrFacade() const {
  // The lookup is repeated at each call instead of being kept, so callers must expect nil for an
  // invalid address or a failed lookup.
  const TOMAttrAddr* address = GetAttrAddr();
  if (!TOMAddr::IsValid(address)) return nullptr;
  try {
    return OMGlobal().AttrByAddr(*address);
  } catch (const std::exception&) {
    return nullptr;  // no metadata open
  }
}

std::unique_ptr<TOMAttrAddr> TDPAttr::DefaultEditRef() const {
  const TOMAttrAddr* address = GetAttrAddr();
  if (!TOMAddr::IsValid(address)) return nullptr;
  if (address->PathCount() > 0) {
    // The last reference of the path, reached over the steps before it.
    const TOMPathStep last = address->PathItem(address->PathCount());
    // For class 100, attribute 5 and the path 7, 9 with element 2, the reference is attribute 9,
    // element 2 of class 100 with the single path step 7. The loop stops before the last step
    // because that step has become the reference itself.
    auto reference = std::make_unique<TOMAttrAddr>(address->IDT, last.IDA, last.Elem);
    for (int n = 1; n < address->PathCount(); ++n) reference->AddStep(address->PathItem(n).IDA, address->PathItem(n).Elem);
    return reference;
  }
  TOMAttr* attr = AttrFacade();
  if (!attr || !attr->Attr || !attr->ValueType || !attr->ValueType->Type) return nullptr;
  const TType& type = *attr->ValueType->Type;
  // The address must name one value: an array attribute qualifies when an element is chosen.
  // Element 3 of an array can be its own reference, the whole array with element 0 cannot.
  const bool single = attr->Attr->IsSingle() && (attr->Attr->IsNotArray() || address->Elem != 0);
  if (type.Kind == tkClass && type.IDT > 31 && single) return CloneOMAddr(address);
  return nullptr;
}

void TDPAttr::UpdateValueClass() {
  TClass valueClass = nullptr;
  if (TOMAttr* attr = AttrFacade()) {
    // The function's result type takes precedence over the attribute's own type. When neither can
    // be found the value class becomes nil, which also hides the date action.
    TType* type = FOutFunc != 0 ? OutFuncResultType(*attr, FOutFunc)
                                : (attr->ValueType ? attr->ValueType->Type : nullptr);
    valueClass = type ? ValueClassOf(type) : nullptr;
  }
  SetValueClass(valueClass);
}

void TDPAttr::UpdateEditAddr() {
  std::unique_ptr<TOMAttrAddr> edit;
  const TOMAttrAddr* address = GetAttrAddr();
  // Outside the automatic edit mode, or without a valid address, the edit address ends up nil, and
  // IsEditable then answers false.
  if (EditMode() == dpemAuto && TOMAddr::IsValid(address)) {
    // For the selecting methods the choice falls in this order: the first selection step, the
    // edited reference, the shown attribute. Direct editing goes straight to the shown attribute.
    if (FEditMethod != dpaeDirect) {
      const TSettingOption* first =
          HoldsSelectionSteps(FSelectOptions.get()) && FSelectOptions->IsValid() ? FSelectOptions->GetOption(0)
                                                                       : nullptr;
      // The first step's class address when it names an attribute, else the step's reference.
      const TOMAttrAddr* step = first ? dynamic_cast<const TOMAttrAddr*>(first->ClassAddr()) : nullptr;
      if (first && !TOMAddr::IsValid(step)) step = first->Value();
      if (TOMAddr::IsValid(step)) {
        edit = CloneOMAddr(step);
      } else if (TOMAddr::IsValid(FEditRefAddr.get())) {
        edit = CloneOMAddr(FEditRefAddr.get());
      }
    }
    if (!edit) edit = CloneOMAddr(address);
  }
  FContext->SetEditAddr(std::move(edit));
  // The server answers for a new edit address only with a read that carries it.
  if (TClDataSource* source = DataSource()) source->ReadChangedContexts();
}

void TDPAttr::UpdateDefaultAction() { SetDefaultAction(IsSelectBased() ? FActSelect : nullptr); }

void TDPAttr::RebaseOntoSource() {
  TClDataSource* source = DataSource();
  if (!source) return;
  std::unique_ptr<TOMAttrAddr> moved;
  try {
    // A nil result means there is nothing to move to and the address stays. After a move the
    // cached value and the last-read copy are dropped, since they were read for the former
    // address.
    moved = RebaseAttrAddr(GetAttrAddr(), source->GetClassAddr());
  } catch (const std::exception&) {
    return;  // no metadata to re-target with: the address stays
  }
  if (!moved) return;
  if (TOMAddr::IsValid(moved.get())) ClearScalarElementIndexes(*moved);
  FContext->SetAttrAddr(std::move(moved));
  ResetCache();
  ForgetLastRead();
}

void TDPAttr::ValidateSelectOptions() {
  TClDataSource* source = DataSource();
  if (!source) return;
  const TOMTypeAddr* sourceClass = source->GetClassAddr();
  TType* sourceType = nullptr;
  if (TOMAddr::IsValid(sourceClass)) {
    if (TOMType* facade = OMGlobal().TypeByAddr(*sourceClass)) sourceType = facade->Type;
  }
  bool dropped = false;
  // A set of options stays when the class of its first step is the source's class or one that the
  // source's class passes ISA for. If either class cannot be resolved the set is dropped as well.
  for (std::unique_ptr<TSettingOptions>* options : {&FSelectOptions, &FSelectDirectOptions}) {
    if (!HoldsSelectionSteps(options->get())) continue;
    const TOMTypeAddr* first = (*options)->GetOption(0)->ClassAddr();
    TType* firstType = nullptr;
    if (TOMAddr::IsValid(first)) {
      if (TOMType* facade = OMGlobal().TypeByAddr(*first)) firstType = facade->Type;
    }
    if (sourceType && firstType && (sourceType == firstType || sourceType->ISA(firstType))) continue;
    options->reset();
    dropped = true;
  }
  if (!dropped) return;
  TSysLog::WriteFmtAs(kDPAttrLogChannel, kBadSelectOptionsLog, {AttrPathText(GetAttrAddr())});
  // The edit address may have been taken from the first step of the options just dropped, so it
  // has to be chosen again.
  UpdateEditAddr();
}

// Without this copy ApplyValue has nothing to compare with and treats the next value as changed.
void TDPAttr::ForgetLastRead() { FLastRead.reset(); }

// --- Part base overrides -------------------------------------------------------------------------

bool TDPAttr::IsSortKey() {
  const TOMAttrAddr* address = GetAttrAddr();
  TClDataSource* source = DataSource();
  if (!TOMAddr::IsValid(address) || !source) return false;
  const TOMAttrAddr* sort = source->GetSortAttr();
  return sort && address->IsEqualTo(*sort);
}

bool TDPAttr::CanSort() {
  const TOMAttrAddr* address = GetAttrAddr();
  TClDataSource* source = DataSource();
  // An attribute reached over a path cannot be sorted by. For a direct one, a source that forbids
  // dynamic sorting can still allow it through IsSortAttr.
  if (!source || !TOMAddr::IsValid(address) || address->PathCount() != 0) return false;
  TDSSortingProps& sorting = source->SortingProps();
  return sorting.AllowDynamicSort() || sorting.IsSortAttr(address);
}

void TDPAttr::SetSortKey(bool on) {
  if (!CanSort()) RaiseError(kSortForbidden);
  // Passing false leaves the source's sort attribute as it is, and so does asking for the key that
  // is already set.
  if (!on || IsSortKey()) return;
  TClDataSource* source = DataSource();
  // The old key is copied first because the source replaces its own; if setting it or the refresh
  // that follows raises, the copy goes back and the error passes on.
  std::unique_ptr<TOMAttrAddr> previous = CloneOMAddr(source->GetSortAttr());
  try {
    source->SetSortAttr(CloneOMAddr(GetAttrAddr()));
    source->NotifyChanged(false);
  } catch (...) {
    source->SetSortAttr(std::move(previous));
    throw;
  }
}

bool TDPAttr::IsEditable() {
  TClDataSource* source = DataSource();
  if (!TOMAddr::IsValid(GetAttrAddr()) || !source) return false;
  // UpdateEditAddr leaves this address nil to block editing. With a valid one, the decision is the
  // mark that the source's selection holds for the context.
  if (!TOMAddr::IsValid(FContext->EditAddr())) return false;
  return source->Selection().GetMark(*FContext);
}

bool TDPAttr::IsDirectEdit() {
  return FEditMethod == dpaeDirect || FEditMethod == dpaeFindAndSelect;
}

std::unique_ptr<TCustomVal> TDPAttr::CreateVal() {
  const TOMAttrAddr* address = GetAttrAddr();
  if (!TOMAddr::IsValid(address)) return nullptr;
  TOMAttr* attr = AttrFacade();
  if (!attr || !attr->Attr) return nullptr;
  // The holder's shape follows from what is shown: a function result is a single atom of the
  // result type, one array element is a single atom of the attribute's type, and the plain
  // attribute gets the holder for its physical storage. Any type without a value class gives nil.
  if (FOutFunc != 0) {
    TType* result = OutFuncResultType(*attr, FOutFunc);
    if (!result || !ValueClassOf(result)) return nullptr;
    return CreateAtomValForAttr(result, vcSimple, nullptr, 0);
  }
  TType* type = attr->Attr->ValueType();
  if (!type || !ValueClassOf(type)) return nullptr;
  if (address->Elem != 0) {
    // One element of an array: a single atom of the attribute's kind.
    return CreateAtomValForAttr(type, attr->Attr->ValComplex(), nullptr, 0);
  }
  return CreateValueForAttr(type, attr->Attr->Physic);
}

void TDPAttr::Recalculate() {
  TCustomVal* holder = Val();
  if (!holder) return;
  TClDataSource* source = DataSource();
  if (!source) {
    TCustomVal::Clear(holder);
    ForgetLastRead();
    return;
  }
  const std::int64_t version = source->DataVersion();
  // The holder is left alone while the source's data version is unchanged, so repeated calls cost
  // nothing. Whatever makes the value stale without a new version has to call ResetCache.
  if (version == FSeenVersion) return;
  FSeenVersion = version;
  TOMAttr* attr = AttrFacade();
  if (attr && attr->Attr && attr->ValueType && attr->ValueType->Type &&
      attr->ValueType->Type->Kind == tkClass && attr->Attr->ValMethod() == vmInside) {
    // A nested object has no value of its own to show.
    ForgetLastRead();
    return;
  }
  try {
    if (IsCurrentRow()) {
      source->ReadCurrentValue(*FContext, *holder);
      // A copy is needed because the edit changes the holder in place; ApplyValue sets the edited
      // holder against this one.
      FLastRead = TCustomVal::Copy(holder, true);
    } else {
      // Another row's value is never the one a write compares with.
      source->ReadRowValue(*FContext, Row(), *holder);
      ForgetLastRead();
    }
  } catch (const std::exception&) {
    // The row does not carry the column yet (the context is sent with the next re-read): the
    // value shows empty and is read again then.
    TCustomVal::Clear(holder);
    ForgetLastRead();
    FSeenVersion = -1;
  }
}

// Resetting the remembered version makes the next Recalculate read again even when the source's
// data has not changed.
void TDPAttr::ResetCache() { FSeenVersion = -1; }

void TDPAttr::ApplyValue() {
  TLongJob job(kApplyValueJobId, kApplyValueJobCaption, 0, 0, 0);
  TCustomVal* holder = Val();
  bool changed = true;
  // With no copy of the last read, changed stays true and the value is written. FApplyUnchanged
  // forces the write of an equal value too.
  if (FLastRead) changed = !SameValue(holder, FLastRead.get()) || FApplyUnchanged;
  TClDataSource* source = DataSource();
  const bool selectBased = IsSelectBased();
  const bool empty = IsEmptyValue(holder);
  bool required = true;
  if (selectBased) {
    const TDSAttrOption* option = nullptr;
    if (source && source->AttrOptions().ClassAddr()) {
      option = source->AttrOptions().FindOption(FEditRefAddr.get());
    }
    // A reference for which the source has no option counts as required, so an empty value leads
    // to a selection and not to clearing.
    required = option ? option->Required() : true;
    // An empty value goes on even when unchanged, so that applying an empty required reference
    // opens the selection.
    if (!empty && !changed) return;
  } else if (!changed) {
    return;
  }

  TDPCustomText::ApplyValue();
  // The holder is fetched again after the base call, while empty still describes the value as it
  // was before that call.
  holder = Val();

  if (selectBased) {
    // A filled value starts the selection with its atom, an empty required one starts it with no
    // atom, and an empty optional one clears the reference.
    if (!empty || required) {
      StartSelection(*FEditRefAddr, nullptr, empty ? nullptr : AtomOf(holder));
      plat::Abort();  // the edit ends here; the selection writes the reference
    }
    ClearValue();
    return;
  }

  if (!source || !holder) return;
  TAtomValue* atom = AtomOf(holder);
  if (!atom) RaiseError(kBadValueKind);
  source->SetContextValue(*FContext, AtomValueToCell(*atom), FDirectEdit, false);
  // The value now written is what a second typing of it compares with.
  FLastRead = TCustomVal::Copy(holder, true);

  // A direct write may show in other sources of the same scenario, so all its client sources are
  // refreshed through the group. Without a scenario directory or a group, just this source is
  // told.
  if (FDirectEdit) {
    auto* entity = dynamic_cast<TCustomScenarioEntity*>(OwnerEntity());
    TScenarioDSDirectory* directory = entity ? entity->GetDirectory() : nullptr;
    TDSClGroup* group = source->GetClGroup();
    if (directory && group) {
      std::vector<TClDataSource*> sources;
      for (int i = 0; i < directory->DataSourceCount(); ++i) {
        if (auto* each = dynamic_cast<TClDataSource*>(directory->DataSourceAt(i))) {
          sources.push_back(each);
        }
      }
      group->RefreshSources(sources, true, false);
    } else {
      source->NotifyChanged(false);
    }
    return;
  }
  // If automatic applying has closed the modification, the next line does nothing; the
  // notification is for a modification that stays open.
  if (FAutoApply && source->IsModifying()) source->EndModify(true, false);
  if (source->IsModifying()) source->NotifyChanged(false);
}

std::string TDPAttr::GetDisplayName() { return AttrPathCaption(GetAttrAddr()); }

void TDPAttr::BindDataSource(TClDataSource* oldSource) {
  TDPCustomText::BindDataSource(oldSource);
  // The address is moved first because the options check may choose the edit address again, and
  // that must start from the moved address.
  RebaseOntoSource();
  ValidateSelectOptions();
  DropOwnFilter();
  if (TSignalConnections* connections = GetConnections()) {
    // Disconnecting comes first because SetAttrAddr and OutFuncChanged bind the same source again;
    // otherwise each signal would reach the handler twice.
    connections->DisconnectMethod(SignalHandler<&TDPAttr::RowsChangedHandler>(this));
    connections->DisconnectMethod(SignalHandler<&TDPAttr::RequiredFieldHandler>(this));
    if (TClDataSource* source = DataSource()) {
      connections->Connect(source->ChangeSignal(), SignalHandler<&TDPAttr::RowsChangedHandler>(this));
      connections->Connect(source->RequiredFieldSignal(),
                           SignalHandler<&TDPAttr::RequiredFieldHandler>(this));
    }
  }
  ResetCache();
  ForgetLastRead();
  UpdateDefaultAction();
  UpdateActions();
  // The context receives the source here, ahead of the read requested below.
  UpdateContext();
  // A source that has read already reads again, so that the part shows its value and offers
  // its editing at once, not only after some later read.
  if (TClDataSource* source = DataSource()) source->ReadChangedContexts();
}

void TDPAttr::NotifyValueChanged() {
  UpdateActions();
  TDPCustomText::NotifyValueChanged();
}

void TDPAttr::EditModeChanged() {
  UpdateActions();
  UpdateEditAddr();
  UpdateDefaultAction();
}

void TDPAttr::DataSourceChanged() { RebaseOntoSource(); }

// Derives everything that the setters skip while loading, so LoadFromMaker calls it once at the
// end.
void TDPAttr::OutFuncChanged() {
  FContext->SetFuncID(FOutFunc);
  UpdateValueClass();
  UpdateEditAddr();
  UpdateDefaultAction();
  BindDataSource(DataSource());
  NotifyCaptionChanged();
  UpdateActions();
  // The default is filled in when no reference is set, so a reference stored in the record
  // survives loading. SetAttrAddr, in contrast, replaces it.
  if (!FEditRefAddr) SetEditRefAddr(DefaultEditRef());
}

std::string TDPAttr::ClassCaption() const { return "Атрибут"; }

std::string TDPAttr::GetDescription() { return "Ввод/вывод значения атрибута"; }

TClass TDPAttr::GetPropPanelClass() { return &TDPAttrPropPanel::ClassInfo(); }

void TDPAttr::SaveToMaker(TObjMaker& maker) {
  TDPCustomText::SaveToMaker(maker);
  TComponentSaver saver(&maker);
  if (const TOMAttrAddr* address = GetAttrAddr()) {
    // An empty address is left out of the record and therefore comes back as nil when loaded.
    if (!address->IsEmpty()) saver.WriteValue(kAttrAddrKey, ValueToCell(address));
  }
  if (FEditRefAddr && !FEditRefAddr->IsEmpty()) {
    saver.WriteValue(kEditRefAddrKey, ValueToCell(FEditRefAddr.get()));
  }
  if (FSelectOptions) saver.WriteValue(kSelectOptionsKey, FSelectOptions->WriteToRecord());
  if (FSelectDirectOptions) {
    saver.WriteValue(kSelectDirectOptionsKey, FSelectDirectOptions->WriteToRecord());
  }
  if (FNearParam) saver.WriteValue(kNearParamKey, ValueToCell(FNearParam.get()));
  if (FFarParam) saver.WriteValue(kFarParamKey, ValueToCell(FFarParam.get()));
}

void TDPAttr::LoadFromMaker(TObjMaker& maker) {
  // Everything the record holds is read before the part changes: a damaged address or value
  // raises with the part as it was.
  std::unique_ptr<TOMAttrAddr> address = ReadAttrAddr(maker, kAttrAddrKey);
  std::unique_ptr<TOMAttrAddr> editRef = ReadAttrAddr(maker, kEditRefAddrKey);
  PCell near = FindKeyedValue(maker, kNearParamKey);
  PCell far = FindKeyedValue(maker, kFarParamKey);
  std::unique_ptr<TCustomValue> nearValue = near ? CellToValue(near) : nullptr;
  std::unique_ptr<TCustomValue> farValue = far ? CellToValue(far) : nullptr;
  PCell oldKey = FindKeyedValue(maker, kCanSelectRefKey);
  const bool hasMethod = FindKeyedValue(maker, "EditMethod") != nullptr;

  TDPCustomText::LoadFromMaker(maker);
  // A stored edit method takes precedence over the older key. With that key alone, 1 becomes
  // dpaeFindAndSelect and 0 becomes dpaeDirect; this follows the base load so that the base cannot
  // overwrite it.
  if (oldKey && !hasMethod) {
    // Written as a published boolean (an ordinal) or as a boolean cell.
    const bool canSelect =
        CellKind(oldKey) == kCellInt ? CellToInteger(oldKey) != 0 : CellToBoolean(oldKey, false);
    SetEditMethod(canSelect ? dpaeFindAndSelect : dpaeDirect);
  }
  // The record is the whole stored state: what it lacks is cleared, and the setters' rules
  // (element numbers, the context) apply to what it has.
  const bool wasLoading = Loading();
  // With the loading flag on, SetAttrAddr does not put in the default reference and the setters
  // derive nothing from half-loaded state. The former flag returns before OutFuncChanged, which is
  // skipped if the part was already loading.
  SetLoading(true);
  SetAttrAddr(std::move(address));
  SetEditRefAddr(std::move(editRef));
  SetLoading(wasLoading);
  FSelectOptions = ReadOptions(maker, kSelectOptionsKey);
  FSelectDirectOptions = ReadOptions(maker, kSelectDirectOptionsKey);
  FNearParam = std::move(nearValue);
  FFarParam = std::move(farValue);
  if (!Loading()) OutFuncChanged();
}

void TDPAttr::UpdateContext() {
  FContext->SetDataSource(DataSource());
  FContext->SetMode(ListMode() ? 1 : 0);
}

std::string TDPAttr::GetTemplate() {
  TOMAttr* attr = AttrFacade();
  if (!attr || !attr->Attr) return {};
  // The attribute's own mask comes before that of its type. With a function, a number mask holds
  // just for a result of kind 2 and a date mask for kind 3: a date mask over a result of kind 2
  // gives no template. Masks of other kinds are kept.
  std::string text = attr->Attr->IOMask;
  if (text.empty() && attr->ValueType && attr->ValueType->Type) text = attr->ValueType->Type->IOMask;
  if (text.empty() || FOutFunc == 0) return text;
  TType* result = OutFuncResultType(*attr, FOutFunc);
  const int kind = result ? AtomClassKind(ValueClassOf(result)) : 0;
  const std::uint8_t mask = MaskKind(text);
  if (mask == mkNumber && kind != 2) return {};
  if (mask == mkDate && kind != 3) return {};
  return text;
}

void TDPAttr::SetValue(const TOMDObjAddr* object, TCustomVal* value) {
  TClDataSource* source = DataSource();
  const TOMAttrAddr* address = GetAttrAddr();
  if (!source || !object || !TOMAddr::IsValid(address)) return;
  TAtomValue* atom = AtomOf(value);
  if (!atom) RaiseError(kBadValueKind);
  // Writes straight to the given object, whatever row is current; neither the part's holder nor
  // FLastRead changes.
  source->SetObjectAttrValue(*object, *address, AtomValueToCell(*atom), FOutFunc);
  if (OnValueApplied) OnValueApplied(this);
}

void TDPAttr::UpdateActions() {
  TClientSession* session = Session();
  const bool run = session && session->IsRunMode();
  const bool hidden = ActionsHidden();
  const bool select = IsSelectBased();
  const bool edit = CanEdit();
  // Outside run mode the select action shows even when editing is not possible, so that it can be
  // seen while a form is designed. The clear action needs run mode, an editable part and a value
  // to clear.
  FActSelect->SetVisible((edit || !run) && select && !hidden);
  FActClear->SetVisible(run && edit && !hidden && !IsEmptyValue(GetVal()));
  FActCalc->SetVisible(run && edit && !hidden);
  FActCalcRef->SetVisible(TOMAddr::IsValid(FEditRefAddr.get()) && run && !hidden);
  FActGo->SetVisible(true);
  const bool dated = IsClassOrDescendant(ValueClass(), TAtomDate::ClassInfo());
  FActSelectDate->SetVisible(session && TOMAddr::IsValid(GetAttrAddr()) && dated &&
                             (!run || edit) && !hidden);
  // The date action can be visible outside run mode, but it can be used just where the value can
  // really be edited.
  FActSelectDate->SetEnabled(run && edit);
}

bool TDPAttr::CanWrite() {
  TClDataSource* source = DataSource();
  return source && !source->IsModifying();
}

bool TDPAttr::FindText(const std::string& text) {
  TClDataSource* source = DataSource();
  // Empty text removes the filter and counts as found. Text with an asterisk, such as Ab*, filters
  // the rows and reports whether any remain. Other text moves to a matching row and leaves an
  // existing filter in place.
  if (text.empty()) {
    DropOwnFilter();
    if (source) source->PostRefresh(0);
    return true;
  }
  const TOMAttrAddr* address = GetAttrAddr();
  if (!source || !TOMAddr::IsValid(address)) return false;
  if (text.find('*') != std::string::npos) {
    SetOwnFilter(text);
    return source->HasRows();
  }
  return source->Locate(*address, text);
}

bool TDPAttr::HasFilter() { return FOwnFilter != nullptr; }

void TDPAttr::ClearFilter() {
  // The pointer is taken first because DropOwnFilter sets FFilterSource to nil. The source that
  // held the filter is the one to refresh, even if the part is now bound to another.
  TClDataSource* source = FFilterSource;
  DropOwnFilter();
  if (source) source->NotifyChanged(false);
}

std::string TDPAttr::GetCaption() {
  return plat::Format("Атрибут \"%s\"", {AttrPathCaption(GetAttrAddr())});
}

// --- Own filter ----------------------------------------------------------------------------------

void TDPAttr::DropOwnFilter() {
  if (!FOwnFilter) return;
  if (FFilterSource) {
    FFilterSource->RemoveFilter(FOwnFilter.get());
    // The notice of removal is kept for the source the part is still bound to, since Notification
    // must go on hearing when that one goes.
    if (FFilterSource != DataSource()) RemoveFreeNotification(FFilterSource);
  }
  FFilterSource = nullptr;
  FOwnFilter.reset();
}

void TDPAttr::SetOwnFilter(const std::string& text) {
  TClDataSource* source = DataSource();
  TOMAttr* attr = AttrFacade();
  TType* type = attr && attr->ValueType ? attr->ValueType->Type : nullptr;
  if (!IsClassOrDescendant(type ? ValueClassOf(type) : nullptr, TAtomString::ClassInfo())) {
    RaiseError(kFilterTextOnly);
  }
  // A quote in the typed text would end the literal in the formula, so these characters are
  // written as hex escapes. The cast keeps a char with a negative value from becoming a huge
  // index.
  static const TCharSet special = [] {
    TCharSet set;
    for (char c : {'"', '{', '}', '|'}) set.set(static_cast<unsigned char>(c));
    return set;
  }();
  // For the text Ab* the formula is the attribute's formula address followed by >="Ab*".
  const std::string formula =
      plat::Format("%s>=\"%s\"", {TDataValueFormula::FormatFormulaAddr(GetAttrAddr(), 0),
                                  EscapeCharsHex(text, special, '\\')});
  // On the same source the existing filter gets the new text and is stored again; a filter on
  // another source is removed there before a new one is made.
  if (FOwnFilter && FFilterSource == source) {
    FOwnFilter->SetText(formula);
    source->StoreFilter(FOwnFilter.get());
  } else {
    DropOwnFilter();
    auto filter = std::make_unique<TDSFilter>();
    filter->SetContextClass(CloneOMAddr(source->GetClassAddr()));
    filter->SetVarList(&source->Vars());
    filter->SetText(formula);
    // The source gets a plain pointer and the part keeps ownership. The members are set after this
    // call, so if it raises, the new filter is freed and the part records none.
    source->AddFilter(filter.get());
    FOwnFilter = std::move(filter);
    FFilterSource = source;
    FreeNotification(source);
  }
  source->NotifyChanged(false);
}

// --- Operations ----------------------------------------------------------------------------------

void TDPAttr::ClearValue() {
  TLongJob job(kClearValueJobId, kClearValueJobCaption, 0, 0, 0);
  TClDataSource* source = DataSource();
  if (!source) return;
  if (FDirectEdit && !source->IsModifying()) RaiseError(kDirectClearMissing);
  // A select-based part clears the reference, not the attribute shown through it: where a person's
  // name is shown over a reference, the reference is emptied and the name itself stays.
  const TOMAttrAddr* address = IsSelectBased() ? FEditRefAddr.get() : GetAttrAddr();
  if (!TOMAddr::IsValid(address)) return;
  if (!source->IsModifying()) source->BeginModify(dmtEdit, nullptr, false);
  source->ClearAttr(*address);
  // Automatic applying closes the modification even if it was already open before this call, so
  // other pending changes are saved along with the clearing.
  if (FAutoApply && source->IsModifying()) {
    source->EndModify(true, false);
  } else {
    source->NotifyChanged(false);
  }
}

void TDPAttr::Recalc(const TOMAttrAddr& address) {
  TLongJob job(kRecalcJobId, kRecalcJobCaption, 0, 0, 0);
  TClDataSource* source = DataSource();
  if (!source) return;
  // Pending edits are closed first, whatever FAutoApply says, so that the recalculation starts
  // from the saved values.
  if (source->IsModifying()) source->EndModify(true, false);
  source->Recalculate(ListMode() ? 2 : 1, address);
  if (TDSClGroup* group = source->GetClGroup()) group->RecheckAndRefresh();
}

void TDPAttr::GoToObjectForm(TObject* control) {
  TClientSession* session = Session();
  TClDataSource* source = DataSource();
  if (!session || !source || !TOMAddr::IsValid(FEditRefAddr.get())) return;
  // In run mode the class is that of the object behind the current reference, and a missing object
  // ends the call quietly. Otherwise the declared type of the reference is used, and a missing one
  // raises.
  const bool run = session->IsRunMode();
  std::unique_ptr<TOMTypeAddr> classAddr;
  if (run) {
    TOMType* type = source->QueryObjectClass(FEditRefAddr.get(), nullptr);
    if (!type) return;  // no object behind the reference
    classAddr = type->TypeAddr();
  } else {
    TOMAttr* reference = OMGlobal().AttrByAddr(*FEditRefAddr);
    if (!reference || !reference->ValueType) RaiseError(kNoObjectForm);
    classAddr = reference->ValueType->TypeAddr();
  }
  TOMForm* form = DefaultTypeForm(*classAddr, 1);
  if (!form) RaiseError(kNoObjectForm);
  TFormLoadParams request;
  request.SetValue(CloneOMAddr(static_cast<const TOMFormAddr*>(&form->GetAddr())));
  request.OpeningControl = control;
  session->RegisterForm(request);
  auto* entity = dynamic_cast<TCustomScenarioEntity*>(request.Entity);
  if (!entity) return;
  // The new form's sources are linked to this one through the reference before the view is shown,
  // so the form opens on the object referred to.
  session->LinkEntitySources(entity, source, FEditRefAddr.get());
  if (run) {
    if (auto* shown = dynamic_cast<TScenarioEntity*>(entity)) shown->ShowView();
  }
}

void TDPAttr::SelectDate(TObject* control) {
  const TComponentsServices& services = plat::ServicePart<TComponentsServices>();
  if (!services.PickDate) return;
  TCustomVal* holder = GetVal();
  std::string text = IsEmptyValue(holder) ? std::string() : TCustomVal::GetText(holder);
  // The text goes in as the current date and comes back as the chosen one. A false result leaves
  // the value alone, while an accepted empty text clears it.
  if (!services.PickDate(control, text)) return;
  if (text.empty()) {
    ClearValue();
  } else {
    SetValueText(text);
  }
}

// --- Data source signals -------------------------------------------------------------------------

void TDPAttr::RowsChangedHandler(TObject*, std::intptr_t) { NotifyValueChanged(); }

void TDPAttr::RequiredFieldHandler(TObject*, std::intptr_t parameter) {
  // The signal's parameter carries a pointer to the address of the missing field; it is used just
  // during the call and not kept.
  const auto* address = reinterpret_cast<const TOMAttrAddr*>(parameter);
  if (!address) return;
  // A select-based part is matched by its reference, because that is the attribute it writes.
  const TOMAttrAddr* own = IsSelectBased() ? FEditRefAddr.get() : GetAttrAddr();
  if (own && own->IsEqualTo(*address) && OnRequiredField) OnRequiredField(this);
}

// --- Registration --------------------------------------------------------------------------------

void RegisterDPAttrClasses() {
  // The test for an existing entry makes a repeated registration harmless.
  TClassList& parts = DataPartClassList();
  if (!parts.Contains(&TDPAttr::ClassInfo())) parts.RegisterClass(&TDPAttr::ClassInfo());
}

}  // namespace kr
