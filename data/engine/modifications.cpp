/*
 * Carries a change of one attribute element from its start to its storage. BeginModify opens a
 * modify point, the caller or a functional fills the point's lazily created modifier, and
 * EndModify checks it, sends the wave, stores the result and closes the point. While a wave runs,
 * the object's slot can hold a handle to the modifier, resolved through a per-thread registry, and
 * a second change to the same element finds the first one there as its previous modifier.
 * BeginModify enters the session's depth and wave and EndModify leaves them, so a begun point has
 * to be ended even when it is cancelled.
 */
#include "data/engine/modifications.h"

#include <map>

#include "data/engine/data_engine.h"
#include "data/engine/modify_notes.h"
#include "data/engine/om_readers.h"
#include "data/session/builtin_users.h"
#include "data/session/engine_params.h"
#include "data/values/atom_values.h"
#include "data/actions/object_actions.h"
#include "data/values/storage_strategies.h"
#include "data/actions/transact_errors.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/declaration.h"
#include "platform/engine_services.h"

namespace kr {


std::string DataStateName(std::uint8_t state) {
  switch (state) {
    case dsNormal: return "dsNormal";
    case dsHidden: return "dsHidden";
  }
  // A state outside the two named ones raises instead of yielding a text.
  RaiseCaseOutOfRangeProc("State");
}

std::string ListModifierKindName(std::uint8_t kind) {
  switch (kind) {
    case lmkNone: return "lmkNone";
    case lmkInsert: return "lmkInsert";
    case lmkDelete: return "lmkDelete";
  }
  RaiseCaseOutOfRangeProc("Kind");
}

// --- modifiers --------------------------------------------------------------------------------

TModifier::~TModifier() = default;
TSingleModifier::~TSingleModifier() = default;
TListModifier::~TListModifier() = default;
TValueStateModifier::~TValueStateModifier() = default;

namespace {

// Whether two values differ as a change sees them.
bool ValuesDiffer(TCustomVal* oldValue, TCustomVal* newValue) {
  // A missing value counts as atomic, so null against an atom is settled by AtomValuesDiffer. Null
  // against an object falls through to the emptiness test below.
  const bool oldAtomic = !oldValue || dynamic_cast<TAtomVal*>(oldValue);
  const bool newAtomic = !newValue || dynamic_cast<TAtomVal*>(newValue);
  if (oldAtomic && newAtomic) return AtomValuesDiffer(AtomOf(oldValue), AtomOf(newValue));
  auto* oldObject = dynamic_cast<TStructVal*>(oldValue);
  auto* newObject = dynamic_cast<TStructVal*>(newValue);
  // Two objects that both have addresses are compared by address alone; their contents play no
  // part.
  if (oldObject && newObject && oldObject->Addr && newObject->Addr)
    return !TAtomValue::CompareOp(oldObject->Addr.get(), 8, newObject->Addr.get());
  const bool oldEmpty = !oldValue || TCustomVal::IsEmpty(oldValue);
  const bool newEmpty = !newValue || TCustomVal::IsEmpty(newValue);
  // What is left are mixed or addressless pairs. Two empty values are equal and any other pair
  // counts as a change, so null to an empty object is no change but null to a non-empty one is.
  if (oldEmpty && newEmpty) return false;
  return true;
}

}  // namespace

bool TSingleModifier::IsChanged() { return ValuesDiffer(OldVal.get(), NewVal.get()); }

std::string TSingleModifier::OwnText() {
  return TCustomVal::DebugText(NewVal.get(), true) + " <- " +
         TCustomVal::DebugText(OldVal.get(), true);
}

// Brings both sides to the attribute's precision, so a difference that the precision removes is
// not taken for a change. This works only if it runs before IsChanged, which is the order
// EndModify keeps. An Exactness of 0 leaves the values as they are.
void TSingleModifier::AdjustExactness(const TAttr& attr) {
  if (attr.Exactness == 0) return;
  if (AtomOf(NewVal.get())) ApplyAtomPrecision(NewVal.get(), attr.Exactness);
  if (AtomOf(OldVal.get())) ApplyAtomPrecision(OldVal.get(), attr.Exactness);
}

// Until Apply has run, the kind alone decides; afterwards the recorded outcome does. Deleting an
// element that is not in the list therefore counts as a change before Apply and as none after it.
bool TListModifier::IsChanged() { return Applied ? Changed : Kind != lmkNone; }

std::string TListModifier::OwnText() {
  return "Kind=" + ListModifierKindName(Kind) + " key=" + TAtomValue::GetDebugText(Key.get()) +
         ", data=" + TAtomValue::GetDebugText(Data.get());
}

// Edits the list at most once and repeats the first answer on later calls.
bool TListModifier::Apply() {
  if (Applied) return Changed;
  // Set before the edit: if the edit throws, a repeated call returns false and does not touch the
  // list a second time.
  Applied = true;
  Changed = false;
  if (Kind == lmkNone) return false;
  if (!List) RaiseError("Список не задан");
  Changed = ListEditing().Apply(*List, Kind, Key.get(), Data.get());
  return Changed;
}

std::string TValueStateModifier::OwnText() {
  return "состояние значения [" + TCustomVal::GetText(Value.get()) +
         "]: " + DataStateName(NewState) + " <- " + DataStateName(OldState);
}

// Gives the value a wave phase should see. Hiding shows the value in wpUnset and nothing in
// wpReset, as if it were leaving; showing it again does the reverse. Other phases raise, and so
// does a pair of equal states. The pointer still belongs to the modifier.
TCustomVal* TValueStateModifier::PhaseValue(TWavePhase phase) {
  if (OldState == dsNormal && NewState == dsHidden) {
    if (phase != wpUnset && phase != wpReset) RaiseCaseOutOfRangeProc("Phase 1");
    return phase == wpUnset ? Value.get() : nullptr;
  }
  if (OldState == dsHidden && NewState == dsNormal) {
    if (phase != wpUnset && phase != wpReset) RaiseCaseOutOfRangeProc("Phase 2");
    return phase == wpReset ? Value.get() : nullptr;
  }
  RaiseUnexpectedBranch("(OldState = ?) and (NewState = ?)");
}

namespace {

// Maps handles to modifiers without owning them, so an entry must be removed before its modifier
// is destroyed. Last is the handle most recently given out.
struct TModifierRegistry {
  std::map<std::uint32_t, TModifier*> Items;
  std::uint32_t Last = 0;
};

TModifierRegistry& Registry() {
  // One registry for each thread: a handle can be resolved only on the thread that registered it.
  thread_local TModifierRegistry registry;
  return registry;
}

}  // namespace

// Gives out the next free handle. 0 is skipped because TModifyCustom uses it for "no handle", and
// after the counter wraps around, handles still in use are skipped too.
std::uint32_t RegisterSessionModifier(TModifier* modifier) {
  TModifierRegistry& registry = Registry();
  do {
    ++registry.Last;
  } while (registry.Last == 0 || registry.Items.count(registry.Last));
  registry.Items[registry.Last] = modifier;
  return registry.Last;
}

void UnregisterSessionModifier(std::uint32_t handle) { Registry().Items.erase(handle); }

// Answers null for a handle that is not registered or has been released.
TModifier* SessionModifier(std::uint32_t handle) {
  auto found = Registry().Items.find(handle);
  return found == Registry().Items.end() ? nullptr : found->second;
}

// Returns a copy of the storage point of the new value's object, owned by the caller. Raises when
// the handle does not lead to a single modifier or when the new value is no object with a point.
std::unique_ptr<THDSPoint> SessionModifierValuePoint(std::uint32_t handle) {
  auto* single = dynamic_cast<TSingleModifier*>(SessionModifier(handle));
  if (!single) RaiseAlgorithmErrorProc("not (Modifier is TSingleModifier)");
  auto* object = dynamic_cast<TStructVal*>(single->NewVal.get());
  if (!object || !object->Point) RaiseError("обращение к отсутствующему объекту");
  return object->Point->Clone();
}

// Made for log lines: a plat::Exception raised while describing the modifier becomes part of the
// text instead of spreading. A null modifier fails every cast and gets the unknown type text.
std::string ModifierText(TModifier* modifier) {
  try {
    if (auto* state = dynamic_cast<TValueStateModifier*>(modifier)) return state->OwnText();
    if (auto* single = dynamic_cast<TSingleModifier*>(modifier)) return single->OwnText();
    if (auto* list = dynamic_cast<TListModifier*>(modifier)) return list->OwnText();
    return "! Модификатор неизвестного типа";
  } catch (const plat::Exception& e) {
    return "Ошибка при получении информации о модификаторе: " + e.Message;
  }
}

// --- modify points ------------------------------------------------------------------------------

TModifyCustom::TModifyCustom(TDataEngine& engine, TStructVal& object, TAttr& attr,
                             std::uint32_t element, bool readOld)
    : Engine(engine), Object(object), Attr(attr), Element(element),
      Session(CurrentSessionContext()), ReadOld(readOld) {}

// The destructor body runs before the members are destroyed, so the registry entry is gone before
// the owned modifier is.
TModifyCustom::~TModifyCustom() { ReleaseHandle(); }

void TModifyCustom::ReleaseHandle() {
  if (Handle != 0) UnregisterSessionModifier(Handle);
  Handle = 0;
}

// Answers the presented modifier if there is one, otherwise creates its own on first use. Creation
// through MakeModifier also fills Previous, so Previous means nothing until this has been called.
TModifier& TModifyCustom::GetModifier() {
  if (Presented) return *Presented;
  if (!Modifier) Modifier = CreateModifier();
  return *Modifier;
}

void TModifyCustom::SetModifier(std::unique_ptr<TModifier> modifier) {
  if (Presented) RaiseError("недопустимая замена модификатора при вычислении атрибута");
  // The registered handle points at the modifier about to be replaced, so it has to go first.
  ReleaseHandle();
  Modifier = std::move(modifier);
}

// Without a previous modifier the modifier judges itself against its old value. With one, the
// comparison is with the value the previous modifier currently gives, because that is what this
// change replaces.
bool TModifyCustom::IsChanged() {
  // Has to come before the test of Previous, which creating the modifier sets.
  TModifier& modifier = GetModifier();
  if (!Previous) return modifier.IsChanged();
  if (!ValuesDiffer(Previous->CurrentValue(), modifier.CurrentValue())) return false;
  TType* valueType = Attr.ValueType();
  auto* single = dynamic_cast<TSingleModifier*>(&modifier);
  // For a reference that becomes empty, the previous modifier may already have taken the value
  // away: it hides it, or it is in its wpUnset or wpResetNil phase. Emptying it again is then no
  // further change.
  if (valueType && valueType->IsClass() && single &&
      (!single->NewVal || TCustomVal::IsEmpty(single->NewVal.get()))) {
    if (auto* state = dynamic_cast<TValueStateModifier*>(Previous);
        state && state->NewState == dsHidden)
      return false;
    if (dynamic_cast<TSingleModifier*>(Previous) &&
        (Previous->Phase == wpUnset || Previous->Phase == wpResetNil))
      return false;
  }
  return true;
}

// Puts the modifier's handle in the object's slot, where MakeModifier finds it as the previous
// modifier of a nested change. An element holds one modifier at a time, so a point that has a
// previous modifier is refused, and so is a second call on the same point.
void TModifyCustom::StoreModifier() {
  TModifier& modifier = GetModifier();
  if (Previous)
    throw ETransactError("попытка записи второго модификатора... OLDM: " + Previous->OwnText() +
                             "    / NEWM:" + modifier.OwnText(),
                         false, static_cast<std::int32_t>(Element), &Attr,
                         TAtomValue::Copy(Object.Addr.get()));
  if (ModifierStored) RaiseError("попытка повторной записи того же модификатора");
  // The handle is registered before it is written to the object, so a handle found in the slot can
  // be resolved at once.
  Handle = RegisterSessionModifier(&modifier);
  Object.SetAttrModifier(Attr.IDA, Element, Handle);
  ModifierStored = true;
}

// Previous is passed by reference and filled in by MakeModifier.
std::unique_ptr<TModifier> TModify::CreateModifier() {
  return Engine.MakeModifier(Object, Attr, Previous, ReadOld, false, Element);
}

// Writes the final value to the object.
void TModify::Store() {
  TModifier& modifier = GetModifier();
  if (auto* list = dynamic_cast<TListModifier*>(&modifier)) {
    // A list modifier that is neither stored as a modifier nor marked Done has not been applied
    // yet, so it is applied here. If that changes nothing, such as a delete that finds no element,
    // the write is skipped.
    if (!ModifierStored && !list->Done && !list->Apply()) return;
  }
  TCustomVal* value = modifier.CurrentValue();
  // From here the handle no longer resolves. The modifier itself lives on, so the value taken from
  // it above stays valid for the write.
  ReleaseHandle();
  Object.WriteAttr(Attr.IDA, Element, value);
}

TRecalcModify::TRecalcModify(TDataEngine& engine, TRecalcInExec& exec)
    : TModifyCustom(engine, exec.ObjectValue(), exec.Attr(), exec.Element(), false) {
  FuncKind = exec.BindingKind();
  // The modifier is borrowed from the recalculation, which has to outlive this point. Because it
  // is presented, GetModifier does not reach CreateModifier below, and SetModifier refuses a
  // replacement.
  Presented = &exec.Modifier();
}

std::unique_ptr<TModifier> TRecalcModify::CreateModifier() {
  RaiseError("недопустимое создание модификатора при вычислении атрибута");
}

void TRecalcModify::Store() {
  RaiseErrorFmt("Вычисляемый атрибут %s не сохраняется", {Attr.GetDisplayName()});
}

// MakeModifier is called with its state flag set and then returns a TValueStateModifier, which is
// what makes the static casts in this class valid.
std::unique_ptr<TModifier> TStateModify::CreateModifier() {
  std::unique_ptr<TModifier> modifier =
      Engine.MakeModifier(Object, Attr, Previous, ReadOld, true, Element);
  static_cast<TValueStateModifier&>(*modifier).NewState = TargetState;
  return modifier;
}

void TStateModify::Store() {
  TModifier& modifier = GetModifier();
  ReleaseHandle();
  // The value is written first, and the hidden flag is then set from the target state.
  Object.WriteAttr(Attr.IDA, Element, modifier.CurrentValue());
  Object.SetAttrHidden(Attr.IDA, Element, TargetState == dsHidden);
}

// Works before and after the modifier exists: an existing one is updated here, and a later one
// takes TargetState when it is created.
void TStateModify::SetTargetState(std::uint8_t state) {
  TargetState = state;
  if (Modifier) static_cast<TValueStateModifier&>(*Modifier).NewState = state;
}

std::uint8_t TStateModify::GetOldState() {
  // Creates the modifier if there is none yet, since the old state is read from the object at that
  // moment.
  return static_cast<TValueStateModifier&>(GetModifier()).OldState;
}

TListModifier* TFullInExec::ListModifier() {
  return dynamic_cast<TListModifier*>(&Point.GetModifier());
}

TSingleModifier* TFullInExec::SingleModifier() {
  return dynamic_cast<TSingleModifier*>(&Point.GetModifier());
}

// --- interfaces -----------------------------------------------------------------------------------

TEngineFunctionals::~TEngineFunctionals() = default;

// The default reverse value is a copy of the point's current value, owned by the caller; the
// functional, the index and the values passed are ignored.
std::unique_ptr<TCustomVal> TEngineFunctionals::ReverseValue(TFunctional&, TModifyCustom& point,
                                                             std::int32_t,
                                                             const std::vector<TCustomVal*>&) {
  return TCustomVal::Copy(point.GetModifier().CurrentValue(), true);
}

void TEngineFunctionals::ExecuteRecalc(TFunctional&, TRecalcInExec& exec) {
  RaiseErrorFmt("Вычисление атрибута %s недоступно", {exec.Attr().GetDisplayName()});
}

TEngineWaves::~TEngineWaves() = default;
TListEditing::~TListEditing() = default;

TEngineFunctionals& EngineFunctionals() {
  TEngineFunctionals* functionals = plat::ServicePart<TDataServices>().Functionals;
  if (!functionals) RaiseError("Функционалы движка данных не подключены");
  return *functionals;
}

TListEditing* ListEditingOrNil() { return plat::ServicePart<TDataServices>().Lists; }

// Raises when no list layer is installed, whereas ListEditingOrNil leaves that test to its caller.
TListEditing& ListEditing() {
  TListEditing* lists = plat::ServicePart<TDataServices>().Lists;
  if (!lists) RaiseError("Изменение списков недоступно");
  return *lists;
}

// --- the engine's modifications -----------------------------------------------------------------

namespace {

std::string AddrText(TStructVal& object) {
  return object.Addr ? object.Addr->GetText() : std::string();
}

// ".%s%s: %s.(%s)%s: " and the modifier's description, wrapped with a previous modifier.
std::string ModifyLine(const char* prefix, TModifyCustom& point) {
  // The session may be missing, in which case the line has no indent. The modifier is read from
  // the field and not through GetModifier, so that logging does not create one.
  TSessionContext* ctx = point.Session;
  std::string line = prefix + (ctx ? ctx->TraceIndent() : std::string()) + AddrText(point.Object) +
                     ": " + (point.Object.Type ? point.Object.Type->Name : std::string()) + ".(" +
                     point.Attr.PhysDescription(0) + ")" + point.Attr.GetDisplayName() + ": " +
                     ModifierText(point.Modifier.get());
  if (point.Previous)
    line = line + " Предыдущий модификатор: " + ModifierText(point.Previous) + " ";
  return line;
}

bool SkipsNumeric(TDataEngine& engine, const TAttr& attr) {
  return engine.Params().LogDataModifySkipNum && attr.IsNumericValued();
}

}  // namespace

// Logs the state of a failed modification. EndModify calls this inside a catch handler, before the
// failure is saved, so an exception leaving here would skip the rest of the closing steps;
// everything is therefore swallowed.
void WriteModifyFailureLines(TModifyCustom& point) {
  try {
    const TSysLog& log = DataEngineLog();
    log.Write("Except_OnModifyEnd" + std::string(47, '.'));
    log.Write("addr=" + AddrText(point.Object) +
              " type=" + (point.Object.Type ? point.Object.Type->Name : std::string()));
    std::string attrLine = "attr=" + point.Attr.Name + " Elem=" + std::to_string(point.Element);
    if (point.Attr.IsList()) attrLine += " / список";
    if (point.Attr.ValueType() && point.Attr.ValueType()->IsClass()) attrLine += " / ссылка";
    log.Write(attrLine);
    if (point.Previous) log.Write("Первичный модификатор / " + point.Previous->OwnText());
    if (auto* state = dynamic_cast<TStateModify*>(&point)) {
      // GetOldState would create a missing modifier, so it is asked only when one exists.
      if (state->Modifier)
        log.Write(DataStateName(state->GetOldState()) + " > " +
                  DataStateName(state->TargetState));
    } else if (point.Modifier) {
      log.Write("Текущий модификатор / " + point.Modifier->OwnText());
    }
  } catch (...) {
  }
}

// Opens a modify point for one element. No modifier is created yet, so no old value is read until
// GetModifier is first called. The caller has to pass the result to EndModify, with apply false to
// cancel.
std::unique_ptr<TModifyCustom> TDataEngine::BeginModify(TStructVal& object, TAttr& attr,
                                                        bool readOld, bool stateModify,
                                                        std::uint32_t element) {
  TSessionContext& ctx = RequireSession();
  // Checked before any counter is entered, so a refusal leaves nothing to undo.
  CheckUserWriteRights(ctx, object, attr);
  std::unique_ptr<TModifyCustom> point;
  if (stateModify)
    point = std::make_unique<TStateModify>(*this, object, attr, element, readOld);
  else
    point = std::make_unique<TModify>(*this, object, attr, element, readOld);
  try {
    ctx.EnterDepth();
  } catch (...) {
    // The depth is left even when entering it raises, while a failed EnterWave below undoes the
    // depth but not the wave.
    ctx.LeaveDepth();
    throw;
  }
  try {
    ctx.EnterWave();
  } catch (...) {
    ctx.LeaveDepth();
    throw;
  }
  if (StatsEnabled()) CountUse(attr.ModifierCount);
  if (FParams->LogModifyBegin && !SkipsNumeric(*this, attr))
    DataEngineLog().Write(ModifyLine("b.", *point));
  if (FDebugHook.IsSet())
    FDebugHook.Raise(4, true, nullptr, nullptr, nullptr, "", 0, static_cast<std::int32_t>(element),
                     attr.IDA, object.Type ? object.Type->IDT : 0, object.Addr.get());
  return point;
}

// Builds the modifier for an element from what its slot holds now, and reports through previous
// the modifier already at work there, or null.
std::unique_ptr<TModifier> TDataEngine::MakeModifier(TStructVal& object, TAttr& attr,
                                                     TModifier*& previous, bool readOld,
                                                     bool state, std::uint32_t element) {
  const bool hidden = object.IsAttrHidden(attr.IDA, element);
  previous = nullptr;
  // The slot holds a handle and not a value while an outer change of the same element is under
  // way. A state change cannot be stacked on such a modifier and raises; an ordinary one can.
  if (object.GetAttrState(attr.IDA, element) == kDataStateModifier) {
    previous = SessionModifier(object.GetAttrModifier(attr.IDA, element));
    if (state)
      throw ETransactError(
          "попытка создать модификатор смены состояния значения над модификатором, что не "
          "поддерживается",
          false, static_cast<std::int32_t>(element), &attr, TAtomValue::Copy(object.Addr.get()));
  }
  std::unique_ptr<TModifier> result;
  if (state) {
    auto modifier = std::make_unique<TValueStateModifier>();
    modifier->Value = object.ReadAttr(attr.IDA, element);
    modifier->OldState = hidden ? dsHidden : dsNormal;
    result = std::move(modifier);
  } else {
    const bool dynamic = StrategyOfAttr(attr).IsComputed();
    std::unique_ptr<TCustomVal> old;
    // The old value comes from the previous modifier if there is one. Otherwise a computed
    // attribute is read only when readOld asks for it, and a stored one is read unless it is
    // hidden, when the old value stays null.
    if (previous)
      old = TCustomVal::Copy(previous->CurrentValue(), true);
    else if (dynamic)
      old = readOld ? ReadOutValue(object, attr.IDA, nullptr, nullptr, 0, element) : nullptr;
    else if (!hidden)
      old = object.ReadAttr(attr.IDA, element);
    const std::uint8_t kind = attr.ElementKind();
    // Element kinds 1 and 2 get a list modifier that works on its own copy of the list or on the
    // list just read, kind 0 a single one, and any other kind raises.
    if (kind == 1 || kind == 2) {
      auto modifier = std::make_unique<TListModifier>();
      modifier->List = std::move(old);
      result = std::move(modifier);
    } else if (kind != 0) {
      RaiseCaseOutOfRangeProc("AAttr.Elem");
    } else {
      auto modifier = std::make_unique<TSingleModifier>();
      // CurRef holds null for a computed attribute. For a hidden one it takes over the value read
      // from storage, though OldVal stays null. Otherwise it only borrows the old value.
      if (dynamic)
        modifier->CurRef = std::make_unique<TValRef>(nullptr, true);
      else if (hidden)
        modifier->CurRef =
            std::make_unique<TValRef>(object.ReadAttr(attr.IDA, element).release(), true);
      else
        modifier->CurRef = std::make_unique<TValRef>(old.get(), false);
      // A modification that spans write blocks keeps what a stored element held before its
      // first change, so that cancelling it can put the element back.
      if (TModifyNotes* notes = CurrentModifyNotes(); notes && !previous && !dynamic && !hidden)
        notes->Note(object, attr.IDA, element, old.get());
      // Moving the pointer does not move the value, so the borrowed CurRef stays valid while
      // OldVal owns it. The note above has to be taken before this, as old is null afterwards.
      modifier->OldVal = std::move(old);
      result = std::move(modifier);
    }
  }
  result->Hidden = hidden;
  return result;
}

// Closes a point. With apply it runs the checks, the wave and the store; without it the change is
// dropped. In both cases the session's depth and wave are left. A failure is kept aside until that
// is done and then thrown again.
void TDataEngine::EndModify(std::unique_ptr<TModifyCustom>& pointVar, bool apply, bool* changed,
                            TSkipSource* skip, bool withReverse) {
  // The point is taken from the caller, whose pointer is null from here on; ending an already
  // ended point does nothing.
  std::unique_ptr<TModifyCustom> owned = std::move(pointVar);
  if (!owned) return;
  TModifyCustom& point = *owned;
  TSessionContext& ctx = RequireSession();
  TAttr& attr = point.Attr;
  bool pushed = false;
  if (FTraceModify) {
    ctx.EnterLogLevel(ModifyLine(".", point));
    pushed = true;
  }
  // The depth is left only at the very end: the wave runs inside this modification, so a
  // change that keeps coming back nests deeper and deeper until the session's loop trap stops
  // it, instead of running until the stack is exhausted.
  bool applied = false;
  bool flag = false;
  std::exception_ptr failure;
  try {
    if (apply) {
      if (point.HasModifier()) {
        TModifier& modifier = point.GetModifier();
        ModifyCounter.Tick();
        modifier.AdjustExactness(attr);
        // Decided after the precision has been applied, so both the wave and the store work with
        // the adjusted values.
        flag = point.IsChanged();
        // changed is only ever raised, so a caller can gather the result of several modifications
        // in one variable.
        if (changed && flag) *changed = true;
        const bool dynamic = StrategyOfAttr(attr).IsComputed();
        const bool stateModifier = dynamic_cast<TValueStateModifier*>(&modifier) != nullptr;
        // A computed attribute sends its wave even when its value did not change. A stored one
        // with no change skips the checks and the wave.
        if (flag || dynamic) {
          const bool isList = dynamic_cast<TListModifier*>(&modifier) != nullptr;
          if (((isList && FParams->LogListDataModify) || (!isList && FParams->LogDataModify)) &&
              !SkipsNumeric(*this, attr))
            DataEngineLog().Write(ModifyLine(".", point));
          // The modify check, the value domain, the before-modify events and the limit all come
          // ahead of Propagate, so an exception from them stops the change before it spreads or is
          // stored.
          Waves().CheckModify(point);
          TType* valueType = attr.ValueType();
          if (!stateModifier && valueType && valueType->IsClass() && !isList)
            Waves().CheckValueDomain(point, modifier.CurrentValue());
          ctx.CurrentModification = &point;
          RunBeforeModifyEvents(point);
          if (attr.LimitFunc) CheckLimitOnPoint(point);
          Waves().Propagate(point, pkNormal, skip);
          if (attr.Cached.InternalRelation && flag && attr.IsSingle() && !stateModifier)
            SyncHierarchyEntries(point);
          if (withReverse && attr.Cached.Reverse) {
            Waves().RunReverseSockets(point, flag);
            // The flag is passed to the reverse sockets and read again after them, so the caller's
            // variable follows its value at this point.
            if (changed && flag) *changed = true;
          }
          if (StatsEnabled()) CountUse(attr.ModificationCount);
        }
        // A computed attribute is not stored. Any other is, except when nothing changed over a
        // previous modifier. An unchanged value without a previous modifier is therefore still
        // written, although it sent no wave.
        if (!(!flag && point.HasPrevious()) && !dynamic) point.Store();
        if (flag && attr.IDA == 2) RecordObjectStateChange(point);
        // Comes after the store because the login is read back from the object.
        if (flag && !dynamic && !stateModifier) NoteUserLogin(point);
      } else {
        // The caller asked to apply, but the point's modifier was never created, so there is
        // nothing to do but count it.
        EmptyModifyCounter.Tick();
      }
      applied = true;
    }
  } catch (const plat::Exception& e) {
    // An ETransactError is passed on without these log lines; other engine exceptions get them
    // while the point still exists.
    if (!dynamic_cast<const ETransactError*>(&e)) WriteModifyFailureLines(point);
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  if (pushed) ctx.LeaveLogLevel();
  // Nested modifications set this field too, so it is cleared only if it still names this point.
  if (ctx.CurrentModification == &point) ctx.CurrentModification = nullptr;
  if (!failure && applied && flag && attr.HasOption(aoIsObjHEntry)) {
    try {
      PropagateHierarchy(point);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  try {
    if (FDebugHook.IsSet())
      FDebugHook.Raise(4, false, nullptr, nullptr, nullptr, "", 0,
                       static_cast<std::int32_t>(point.Element), attr.IDA,
                       point.Object.Type ? point.Object.Type->IDT : 0, point.Object.Addr.get());
  } catch (...) {
    // The first failure wins: an error from the debug hook does not replace one from the
    // modification itself.
    if (!failure) failure = std::current_exception();
  }
  ctx.LeaveDepth();
  ctx.LeaveWave();
  // The point goes before the exception is thrown again, so its handle is out of the registry by
  // the time a caller handles the failure.
  owned.reset();
  if (failure) std::rethrow_exception(failure);
}

// Keeps the login index in step with a changed login. Only element 0 of the login attribute
// counts, on an addressed object whose type is the user class or descends from it.
void TDataEngine::NoteUserLogin(TModifyCustom& point) {
  // Every change passes here: the login attribute is compared first, the object's class after.
  const TDeclaration* declaration = RequireSession().GetDeclaration();
  if (!declaration) return;
  // The declaration's prepared system classes are used when present; otherwise the login attribute
  // is looked up.
  const TAttr* login = declaration->SystemClasses ? declaration->SystemClasses->Login
                                                  : UserEntitiesOf(declaration).LoginAttr;
  if (!login || point.Attr.IDA != login->IDA || point.Element != 0 || !point.Object.Addr) return;
  const TUserEntities users = UserEntitiesOf(declaration);
  if (!point.Object.Type || !users.UserClass || !point.Object.Type->ISA(users.UserClass)) return;
  try {
    FUserLogins.Note(ReadObjAttrStr(point.Object, login->IDA, 0), point.Object.Addr->GetObjectID());
  } catch (const plat::Exception& e) {
    // The index would miss the login: it answers nothing until it is built again.
    DataEngineLog().Write("Индекс логинов сброшен: " + e.Message);
    FUserLogins.Reset();
  }
}

// Calls the functionals bound to event 1 of the object's type. An exception from one of them
// cancels the modification, as this runs before the wave and the store.
void TDataEngine::RunBeforeModifyEvents(TModifyCustom& point) {
  TType* type = point.Object.Type;
  if (!type) return;
  // A copy: an event functional may not change the declaration, but the list must not move
  // under the loop either way.
  const std::vector<TFuncEventHandler> handlers = type->Cached.FuncEventHandlers;
  for (const TFuncEventHandler& handler : handlers) {
    if (handler.Event != 1 || !type->HasIDA(handler.IDA)) continue;
    TAttr* bound = type->Attrs->AttrByIDA(handler.IDA);
    // The handler names an attribute and a functional kind; a handler whose attribute has no
    // functional of that kind is passed over.
    TFunctional* functional = bound ? bound->GetInFunc(handler.FuncKind) : nullptr;
    if (functional) EngineFunctionals().BeforeAttrModify(*functional, point.Object, *bound, 0);
  }
}

// After a relation changes, fills the object's hierarchy entry attributes from the newly
// referenced object. Each one is set through SetAttrValue after the wave of the relation itself.
void TDataEngine::SyncHierarchyEntries(TModifyCustom& point) {
  TCustomVal* value = point.GetModifier().CurrentValue();
  std::unique_ptr<TStructVal> referenced;
  if (value && !TCustomVal::IsEmpty(value)) referenced = TStructVal::CreateByVal(value);
  if (!point.Object.Type) return;
  TAttr* entry = nullptr;
  while (point.Object.Type->NextAttr(entry)) {
    if (!entry->HasOption(aoIsObjHEntry)) continue;
    // Stays null when the reference is empty or the referenced object has no matching attribute,
    // and SetAttrValue then receives no value for that entry.
    std::unique_ptr<TCustomVal> source;
    if (referenced)
      if (TAttr* mapped = referenced->MapAttr(entry)) source = referenced->ReadAttr(mapped->IDA, 0);
    SetAttrValue(point.Object, *entry, nullptr, 0, nullptr, 0, AtomOf(source.get()), 0);
  }
}

void TDataEngine::PropagateHierarchy(TModifyCustom&) {
  // Objects below this one in the object hierarchy would be reached through the type's
  // step-down attribute (TDObjIterator over TAllAttrValsIterator); the declaration keeps no
  // object hierarchies, so there is nothing to step down to.
}

// Records in the topmost action list that the object was deleted or restored. Without a session
// block or an open action nothing is recorded.
void TDataEngine::RecordObjectStateChange(TModifyCustom& point) {
  TSessionBlock* block = RequireSession().CurrentBlock();
  if (!block || block->ActionStack.Depth() == 0) return;
  const bool deleted =
      TAtomLogic::GetValue(dynamic_cast<TAtomLogic*>(AtomOf(point.GetModifier().CurrentValue())));
  TOMDataActionList& list = *block->ActionStack.TopList();
  // Searched from the newest entry back, for an earlier state change of the same object.
  for (int i = list.Count(); i >= 1; --i) {
    auto* state = dynamic_cast<TActionNewObjState*>(list.Item(i));
    if (!state || !state->ObjAddr() ||
        !TAtomDataAddr::SameObjectAddr(*state->ObjAddr(), point.Object.Addr.get()))
      continue;
    // NewState 1 means deleted. A deletion that meets a recorded deletion raises, as does a
    // restore that meets a restore. A deletion that meets a recorded restore (NewState 0) passes
    // the test and removes that entry.
    if ((state->NewState == 1) == deleted) RaiseAlgorithmErrorProc("AddObjectStateChangeAction");
    // A deletion and a restore inside one action cancel.
    list.Delete(i);
    return;
  }
  auto action = std::make_unique<TActionNewObjState>();
  action->SetObjAddr(TAtomDataAddr::CopyDataAddr(point.Object.Addr.get()));
  action->NewState = deleted ? 1 : 0;
  // When the action on top of the stack is an extended object delete, its link attribute and owner
  // address are copied, so the record keeps what caused the deletion.
  if (auto* cause = dynamic_cast<TActionDObjDeleteEx*>(block->ActionStack.Top())) {
    action->AttrLink = cause->AttrLink;
    action->OwnerAddr = TAtomDataAddr::CopyDataAddr(cause->OwnerAddr.get());
  }
  list.Add(std::move(action));
}

// Empties an element through an ordinary modification, so that the wave sees the value leave.
// Elements that are absent or nil are left alone.
void TDataEngine::ResetElement(TStructVal& object, TAttr& attr, std::uint32_t element) {
  const std::uint8_t state = object.GetAttrState(attr.IDA, element);
  if (state == kDataStateAbsent || state == kDataStateNil) return;
  std::unique_ptr<TModifyCustom> point = BeginModify(object, attr, false, false, element);
  try {
    auto* single = dynamic_cast<TSingleModifier*>(&point->GetModifier());
    if (single) {
      // The new value is a cleared copy of the old one, so OldVal keeps its content for the
      // comparison and the wave.
      single->NewVal = TCustomVal::Copy(single->OldVal.get(), true);
      TCustomVal::Clear(single->NewVal.get());
    }
  } catch (...) {
    EndModify(point, false, nullptr, nullptr, false);
    throw;
  }
  EndModify(point, true, nullptr, nullptr, false);
}

// Runs a functional on an element and applies the result. With check set, it does nothing unless
// the functional kind has an active source.
void TDataEngine::RecalcThrough(TStructVal& object, TAttr& attr, bool check,
                                TIncomingImpulse* impulse, std::uint8_t kind,
                                TFunctional& functional, std::uint32_t element) {
  if (check && !Waves().HasActiveSource(object, attr, kind, element)) return;
  // Direct covers a plain single value that is already present, with no impulse, no array, no
  // reference and a Store of 0. Only this case takes the two-wave path at the end.
  const bool direct = !impulse && attr.IsSingle() && !attr.IsArray() &&
                      !(attr.ValueType() && attr.ValueType()->IsClass()) &&
                      object.GetAttrState(attr.IDA, element) == kDataStateValue && attr.Store == 0;
  // A stored element that is absent is marked nil before the modification begins.
  if (object.GetAttrState(attr.IDA, element) == kDataStateAbsent &&
      StrategyOfAttr(attr).IsStored())
    object.SetAttrState(attr.IDA, element, kDataStateNil);
  // Executes the functional on the point. On failure it cancels the point itself, so the code that
  // calls it must not end the point again.
  const auto run = [&](std::unique_ptr<TModifyCustom>& point) {
    try {
      TFullInExec exec(*point, kind, impulse);
      EngineFunctionals().ExecuteIncoming(functional, exec);
    } catch (...) {
      EndModify(point, false, nullptr, nullptr, false);
      throw;
    }
  };
  std::unique_ptr<TModifyCustom> point = BeginModify(object, attr, false, false, element);
  run(point);
  if (!direct) {
    EndModify(point, true, nullptr, nullptr, false);
    return;
  }
  // In the direct case the first run is a trial: its result is adjusted as EndModify would do,
  // compared, and then dropped. If nothing changed, no wave is sent at all.
  point->GetModifier().AdjustExactness(attr);
  if (!point->IsChanged()) {
    EndModify(point, false, nullptr, nullptr, false);
    return;
  }
  // The old value leaves in one wave and the new one arrives in a second.
  EndModify(point, false, nullptr, nullptr, false);
  // With 5 stored and 7 computed, the trial is cancelled, this call sends 5 out, and the second
  // run brings 7 in against the emptied element. The functional therefore executes twice.
  ResetElement(object, attr, element);
  point = BeginModify(object, attr, false, false, element);
  run(point);
  EndModify(point, true, nullptr, nullptr, false);
}

// Lets an outgoing functional work backwards: it turns the impulse into a change of the attribute,
// which is then ended with reverse sockets enabled.
void TDataEngine::ReverseOut(TStructVal& object, TAttr& attr, bool* changed, TSkipSource* skip,
                             TReverseImpulse& impulse, int funcIndex, std::uint32_t element) {
  TEngineFunctionals& functionals = EngineFunctionals();
  // readOld matters only for computed attributes, since MakeModifier reads the old value of a
  // stored one without it.
  const bool readOld =
      functionals.ReverseReadsOld(funcIndex, attr) && StrategyOfAttr(attr).IsComputed();
  std::unique_ptr<TModifyCustom> point = BeginModify(object, attr, readOld, false, element);
  try {
    TFullOutReverseExec exec(*point);
    exec.Impulse = &impulse;
    functionals.ExecuteReverse(funcIndex, exec, impulse);
    // Runs while the point is still open, so the calculating functional hears of the change before
    // EndModify sends the wave.
    if (attr.CalcFunc && point->GetModifier().IsChanged())
      functionals.HandleDeleted(*attr.CalcFunc, object, attr, element,
                                point->GetModifier().CurrentValue());
  } catch (...) {
    EndModify(point, false, changed, skip, true);
    throw;
  }
  EndModify(point, true, changed, skip, true);
}

void TDataEngine::ReverseWithFunc(TStructVal& object, TAttr& attr, bool* changed, int funcIndex,
                                  TCustomVal* value, std::uint32_t element) {
  // The impulse lives on the stack and only points at the value, so both are needed just for the
  // length of this call.
  TSingleReverseImpulse impulse(value);
  ReverseOut(object, attr, changed, nullptr, impulse, funcIndex, element);
}

void TDataEngine::SetValueState(TStructVal& object, std::int32_t ida, std::uint8_t state,
                                std::uint32_t element) {
  TAttr* attr = nullptr;
  try {
    attr = object.FindAttr(ida);
    // An element already in the wanted state is left alone, with no point opened and no wave sent.
    if (object.IsAttrHidden(ida, element) == (state == dsHidden)) return;
    std::unique_ptr<TModifyCustom> point = BeginModify(object, *attr, false, true, element);
    try {
      auto& statePoint = static_cast<TStateModify&>(*point);
      // The modifier has to be created here, because EndModify ignores a point without one.
      // Creating it also reads the old state before the target is set.
      statePoint.GetModifier();
      statePoint.SetTargetState(state);
    } catch (...) {
      EndModify(point, false, nullptr, nullptr, false);
      throw;
    }
    EndModify(point, true, nullptr, nullptr, false);
    if (object.NeedsRecalc(ida, element)) {
      DataEngineLog().Write("Внимание! Пересчет ссылки по флагу [drNeed]");
      // Cleared before the recalculation, so changes made during it do not find the flag still
      // set.
      object.SetNeedsRecalc(ida, element, false);
      if (attr->CalcFunc) RecalcThrough(object, *attr, true, nullptr, 2, *attr->CalcFunc, element);
    }
  } catch (...) {
    // Logging is guarded separately, so that an error while describing the object does not replace
    // the failure being passed on.
    try {
      DataEngineLog().Write(TCustomVal::DebugText(&object, true) + " " +
                            (attr ? attr->Name : std::to_string(ida)));
    } catch (...) {
    }
    throw;
  }
}

void TDataEngine::FinishInExec(TFullInExec& exec) {
  // ComputeIncoming sets NoWave to obtain a value only, so the limit check and the list wave are
  // left out.
  if (exec.NoWave) return;
  TListModifier* list = exec.ListModifier();
  // Done tells TModify::Store that the list has been edited already; without it the modifier would
  // be applied at the store.
  if (list) list->Done = true;
  if (exec.Attr().LimitFunc) CheckLimitOnPoint(exec.Point);
  if (exec.Attr().Cached.ActiveListOut) Waves().Propagate(exec.Point, pkListIncrement, nullptr);
}

// The counterpart of FinishInExec for reverse execution: the list is marked Done and checked
// against its limit, and the increment wave goes out if the execution has list sockets.
void TDataEngine::FinishOutReverse(TFullOutReverseExec& exec) {
  if (auto* list = dynamic_cast<TListModifier*>(&exec.GetModifier())) list->Done = true;
  if (exec.Point.Attr.LimitFunc) CheckLimitOnPoint(exec.Point);
  if (exec.HasListSockets()) Waves().Propagate(exec.Point, pkListIncrement, nullptr);
}

void TDataEngine::CheckLimitOnPoint(TModifyCustom& point) {
  if (!point.Attr.LimitFunc) return;
  std::string text;
  if (!EngineFunctionals().CheckLimit(*point.Attr.LimitFunc, point, text))
    RaiseLimitViolation(point.Object, point.Attr, text);
}

// During a reexecution the violation is only logged and the call returns, so the modification goes
// on. In any other case the error is thrown.
void TDataEngine::RaiseLimitViolation(TStructVal& object, TAttr& attr, std::string_view text) {
  ETransactError error("Нарушение ограничения значения: " + std::string(text), true, 0, &attr,
                       TAtomValue::Copy(object.Addr.get()));
  TSessionContext* ctx = CurrentSessionContext();
  if (ctx && ctx->Reexecution) {
    DataEngineLog().Write(error.Message);
    return;
  }
  throw error;
}

// Computes what the incoming functional would give without storing it or sending a wave. The
// result belongs to the caller and is null when neither functional has an active source.
std::unique_ptr<TCustomVal> TDataEngine::ComputeIncoming(TStructVal& object, TAttr& attr,
                                                         std::uint32_t element) {
  std::unique_ptr<TModifyCustom> point = BeginModify(object, attr, false, false, element);
  std::unique_ptr<TCustomVal> result;
  try {
    std::uint8_t kind = 0;
    // The calculating functional (kind 2) takes precedence; the initial one (kind 1) is used only
    // when the first is missing or has no active source.
    if (attr.CalcFunc && Waves().HasActiveSource(object, attr, 2, element))
      kind = 2;
    else if (attr.InitFunc && Waves().HasActiveSource(object, attr, 1, element))
      kind = 1;
    if (kind != 0) {
      TFullInExec exec(*point, kind, nullptr);
      exec.NoWave = true;
      EngineFunctionals().ExecuteIncoming(*attr.GetInFunc(kind), exec);
      TModifier& modifier = point->GetModifier();
      modifier.AdjustExactness(attr);
      // Copied because the modifier is destroyed with the point.
      result = TCustomVal::Copy(modifier.CurrentValue(), true);
    }
  } catch (...) {
    EndModify(point, false, nullptr, nullptr, false);
    throw;
  }
  // Ended without apply even on success, so the computed value never reaches the object.
  EndModify(point, false, nullptr, nullptr, false);
  return result;
}

}  // namespace kr
