/*
 * Runs incoming functionals, which compute an attribute from their inputs, and supplies the common
 * steps of limits, outgoing and source functionals. Execute picks a handler by the mode and the
 * impulse data; the handler can read an input by walking the engine's cursor and folding the
 * values with AccumulateParamValue, and leaves its result in the modifier of the run. A single
 * value is simply stored there, while each list change is applied to the modifier's list, recorded
 * in the modifier and then passed to the engine. Many base methods only raise an error, so a class
 * must override those it can be called through.
 */
#include "functionals/core/func_kinds.h"

#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/actions/transact_errors.h"
#include "data/engine/value_iterators.h"
#include "foundation/base/errors.h"
#include "data/engine/period_lock.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/declaration.h"
#include "metadata/model/decl_attr.h"

namespace kr {

// --- Incoming -------------------------------------------------------------------------------

std::unique_ptr<TFuncDecl> TIncomingFunc::CreateDecl() const {
  // FuncClass is set after FillDecl, so it always names the object's actual class, whatever
  // FillDecl left there.
  auto decl = std::make_unique<TInFuncDecl>();
  FillDecl(*decl);
  decl->FuncClass = &ClassType();
  return decl;
}

// An override calls this first and then sets its own values, otherwise these defaults would
// overwrite them. Params is not touched: the record is made with an empty list and the classes add
// their inputs to it.
void TIncomingFunc::FillDecl(TInFuncDecl& decl) const {
  decl.Caption = "Custom входящий функционал";
  decl.Hint = decl.Caption;
  decl.ShortCaption = decl.Caption;
  decl.IconKey.clear();
  decl.FixedType = 0;
  decl.Shapes = shAnything;
  decl.DeletionHandler = 0;
}

// With this answer and FixedType 0, TInFuncDecl::IsApplicable is false for every point. A class
// becomes applicable by overriding this test or by setting FixedType in its declaration.
bool TIncomingFunc::AcceptsSocketType(const TFuncPnt&) const { return false; }

// Must never return: the value-returning methods that call it have no return statement of their
// own.
void RaiseAbstractCall() { RaiseError("вызов абстрактной функции"); }

void TIncomingFunc::CheckModify(TModifyCustom&) { RaiseAbstractCall(); }
TType* TIncomingFunc::GetParamType(int, const TFuncPnt&) const { RaiseAbstractCall(); }
std::uint8_t TIncomingFunc::GetParamShapes(int, const TFuncPnt&) const { RaiseAbstractCall(); }
void TIncomingFunc::AccumulateParamValue(TParamAccumulateRec&) { RaiseAbstractCall(); }

bool TIncomingFunc::CanIterativeReverse(int n) const {
  const TInParam* param = GetParamDecl(n);
  return param && param->IterativeReverse != 0;
}

// Null both when Decl is not set and when it describes another kind of functional, so callers test
// the result.
const TInFuncDecl* TIncomingFunc::GetInDecl() const {
  return dynamic_cast<const TInFuncDecl*>(Decl);
}

// The range is tested here because the list raises an error for a bad position, while callers of
// this method get null and can treat the input as undeclared.
const TInParam* TIncomingFunc::GetParamDecl(int n) const {
  const TInFuncDecl* decl = GetInDecl();
  if (!decl || !decl->Params || n < 1 || n > decl->Params->Count()) return nullptr;
  return decl->Params->GetParam(n);
}

// Used as a fold, this leaves the last value: after 3, 5 and 8 Accumulated holds a copy of 8. The
// copy is needed because the record does not own Current.
void TIncomingFunc::KeepLastValue(TParamAccumulateRec& record) {
  record.Accumulated = TCustomVal::Copy(record.Current, true);
}

namespace {

// The engine's cursor over input n at the point for the function kind, each position handed to
// the step; the point's kind is restored afterwards, also on failure.
void WalkParamRecords(TModifyCustom& point, int n, std::uint8_t kind, TFullIncomingImpulse* impulse,
                      bool impulseSocketOnly, const std::function<void(TGetParamDataRec&)>& step) {
  // A step may start another walk at the same point. Since each walk puts back the kind it found,
  // the outer walk goes on with its own kind.
  const std::uint8_t saved = point.FuncKind;
  point.FuncKind = kind;
  try {
    // impulseSocketOnly counts only together with an impulse; without one the cursor is opened as
    // if the flag were false.
    std::unique_ptr<TGetParamDataRec> record =
        NewParamData(point, n, impulseSocketOnly && impulse, impulse);
    while (NextParamValue(point.Engine, *record)) step(*record);
  } catch (...) {
    point.FuncKind = saved;
    throw;
  }
  point.FuncKind = saved;
}

}  // namespace

// The step gets plain pointers taken from the cursor's record, not ownership. What it needs after
// its call has to be copied, as KeepLastValue does.
void TIncomingFunc::WalkParamValues(TModifyCustom& point, int n, std::uint8_t kind,
                                    TFullIncomingImpulse* impulse,
                                    const std::function<void(TCustomVal*, TCustomVal*)>& step,
                                    bool impulseSocketOnly) {
  WalkParamRecords(point, n, kind, impulse, impulseSocketOnly, [&](TGetParamDataRec& record) {
    step(TValRef::GetVal(record.Value.get()), TValRef::GetVal(record.OtherValue.get()));
  });
}

void TIncomingFunc::WalkParamValues(TFullInExec& exec, int n,
                                    const std::function<void(TCustomVal*, TCustomVal*)>& step) {
  // An impulse of another class becomes null in the cast, and the walk then goes as it would
  // without an impulse.
  WalkParamValues(exec.Point, n, exec.FuncKind, dynamic_cast<TFullIncomingImpulse*>(exec.Impulse),
                  step);
}

// For steps that need to know which socket a value came through; the record's other value is not
// passed on.
void TIncomingFunc::WalkParamSockets(
    TFullInExec& exec, int n, const std::function<void(TCustomVal*, const TSocket*)>& step) {
  WalkParamRecords(exec.Point, n, exec.FuncKind,
                   dynamic_cast<TFullIncomingImpulse*>(exec.Impulse), false,
                   [&](TGetParamDataRec& record) {
                     step(TValRef::GetVal(record.Value.get()), record.CurSocket);
                   });
}

// Inputs are numbered from 1, so 0 means that no input caused the run, and a comparison with a
// real input number then fails.
int ImpulseInput(const TFullInExec& exec) {
  const auto* impulse = dynamic_cast<const TFullIncomingImpulse*>(exec.Impulse);
  return impulse ? impulse->ParamNo : 0;
}

namespace {

// The values of input n at the point for the function kind, folded by the functional.
std::unique_ptr<TCustomVal> FoldParam(TIncomingFunc& functional, TModifyCustom& point, int n,
                                      std::uint8_t kind, TFullIncomingImpulse* impulse) {
  // Accumulated starts null and the functional is called once for each cursor position. An input
  // that yields no positions therefore gives null, which callers must tell apart from an empty
  // value.
  TParamAccumulateRec record{point, n, nullptr, nullptr};
  TIncomingFunc::WalkParamValues(point, n, kind, impulse, [&](TCustomVal* value, TCustomVal*) {
    record.Current = value;
    functional.AccumulateParamValue(record);
  });
  return std::move(record.Accumulated);
}

}  // namespace

// Nothing is cached: every call walks the input again, so a handler that needs the value twice
// should keep the first result.
std::unique_ptr<TCustomVal> TIncomingFunc::GetParamValue(TFullInExec& exec, int n) {
  return FoldParam(*this, exec.Point, n, exec.FuncKind,
                   dynamic_cast<TFullIncomingImpulse*>(exec.Impulse));
}

namespace {

TType* StandardTypeIn(TDeclaration* decl, int idt) {
  // HasIDT is asked first, so a missing declaration or a type number it does not have gives null,
  // and TypeByIDT is called only for numbers known to exist.
  return decl && decl->Types->HasIDT(idt) ? decl->TypeByIDT(idt) : nullptr;
}

}  // namespace

TType* StandardTypeOf(const TFuncPnt& point, int idt) {
  return StandardTypeIn(point.Declaration(), idt);
}

TType* StandardTypeOf(const TAttr* attr, int idt) {
  return StandardTypeIn(attr ? attr->Declaration : nullptr, idt);
}

std::unique_ptr<TCustomVal> NumberOfType(TType* type, long double number) {
  std::unique_ptr<TCustomVal> value = CreateValueForAttr(type, PhysSingle);
  SetValFloat(value.get(), number);
  return value;
}

// Reads the input with no impulse and with a kind chosen by the caller, where GetParamValue takes
// both from the run.
std::unique_ptr<TCustomVal> TIncomingFunc::GetParamValueAt(TModifyCustom& point, int n,
                                                           std::uint8_t kind) {
  return FoldParam(*this, point, n, kind, nullptr);
}

std::unique_ptr<TCustomVal> TIncomingFunc::GetParamValueForCondition(TLimitCondParams& params,
                                                                     int n) {
  // A condition has no run to take a point from, so one is built from the session's data engine
  // and the parameters. Null comes back when there is no session or no such engine, as well as
  // when the input has no values.
  TSessionContext* ctx = CurrentSessionContext();
  auto* engine = ctx ? dynamic_cast<TDataEngine*>(ctx->DataEngine) : nullptr;
  if (!engine) return nullptr;
  TModify point(*engine, params.Object, params.Attr, params.Element, false);
  return FoldParam(*this, point, n, 3, dynamic_cast<TFullIncomingImpulse*>(params.Impulse));
}

// The attribute's own physical kind is used, so a list attribute gets a list value. ListOf depends
// on this when it makes a missing list.
std::unique_ptr<TCustomVal> TIncomingFunc::CreateResultVal(const TModifyCustom& point) {
  return CreateValueForAttr(point.Attr.ValueType(), point.Attr.Physic);
}

std::unique_ptr<TAtomVal> TIncomingFunc::CreateResultAtom(const TModifyCustom& point) {
  std::unique_ptr<TCustomVal> value = CreateResultVal(point);
  auto* atom = dynamic_cast<TAtomVal*>(value.get());
  if (!atom) RaiseUnexpectedBranch("Result is TAtomVal");
  // The cast is checked while value still owns the object, so the error path frees it. Only after
  // that does ownership move to the pointer of the narrower type.
  value.release();
  return std::unique_ptr<TAtomVal>(atom);
}

std::unique_ptr<TCustomVal> TIncomingFunc::ResultFromStr(const TModifyCustom& point,
                                                         std::string_view text) {
  std::unique_ptr<TCustomVal> result = CreateResultVal(point);
  SetValStr(result.get(), text);
  return result;
}

std::unique_ptr<TCustomVal> TIncomingFunc::ResultFromFloat(const TModifyCustom& point,
                                                           long double number) {
  std::unique_ptr<TCustomVal> result = CreateResultVal(point);
  SetValFloat(result.get(), number);
  return result;
}

std::unique_ptr<TCustomVal> TIncomingFunc::ResultFromBool(const TModifyCustom& point,
                                                          bool value) {
  std::unique_ptr<TCustomVal> result = CreateResultVal(point);
  SetValBool(result.get(), value);
  return result;
}

// --- Calculating ----------------------------------------------------------------------------

std::unique_ptr<TCustomVal> TCalcIncomingFunc::CalcReverse(TInReverseRec&) {
  RaiseAbstractCall();
}
void TCalcIncomingFunc::ReverseExcludeValue(TInReverseRec&, TCustomVal*, TCustomVal*) {
  RaiseAbstractCall();
}
std::unique_ptr<TIterateReverseSafe> TCalcIncomingFunc::BeginIterativeReverse(
    TIterativeReverseParams&) {
  RaiseAbstractCall();
}
void TCalcIncomingFunc::IterativeReverseStep(TIterativeReverseParams&) { RaiseAbstractCall(); }
void TCalcIncomingFunc::Execute(TFullInExec&, int) { RaiseAbstractCall(); }

void TCalcIncomingFunc::ExecuteTraced(TFullInExec& exec, int mode) {
  TSessionContext* ctx = CurrentSessionContext();
  if (!ctx || !exec.Point.Engine.TraceModifications()) {
    Execute(exec, mode);
    return;
  }
  // Each part that may be absent has an empty replacement, so tracing also works for an object
  // without address or type. For type T, attribute A, element 2 and ParamIndex 1 the middle reads
  // "attr: T.A, ElemNum=2, ParamI=1".
  TStructVal& object = exec.ObjectValue();
  const std::string text =
      "." + ctx->TraceIndent() + "Obj: " + (object.Addr ? object.Addr->GetText() : std::string()) +
      ", attr: " + (object.Type ? object.Type->Name : std::string()) + "." + exec.Attr().Name +
      ", ElemNum=" + std::to_string(exec.Element()) +
      ", ParamI=" + std::to_string(exec.ParamIndex) + " " +
      ModifierText(exec.Point.HasModifier() ? &exec.Modifier() : nullptr) +
      " / functional=" + ClassType().ClassName();
  // The text is complete before the level is entered, so a failure while building it leaves the
  // level unchanged. From here on both the normal and the error exit must leave the level exactly
  // once.
  ctx->EnterLogLevel(text);
  try {
    Execute(exec, mode);
  } catch (...) {
    ctx->LeaveLogLevel();
    throw;
  }
  ctx->LeaveLogLevel();
}

namespace {

// A point without an attribute counts as simple. A complexity other than simple or interval raises
// an error, so a new one has to be added here before functionals can be used on it.
std::uint8_t ShapesByComplex(const TFuncPnt& point, std::uint8_t simple, std::uint8_t interval) {
  TAttr* attr = point.GetAttr();
  if (!attr) return simple;
  switch (attr->ValComplex()) {
    case vcSimple: return simple;
    case vcInterval: return interval;
    default: break;
  }
  RaiseCaseOutOfRangeProc("BaseComplex");
}

// The run of an incoming functional: CalcFull in full mode; in impulse mode the handler of the
// impulse data's kind (direct, data, event, then whatever `more` takes), any other data
// "IF ... ELSE ...: Data is ...".
template <class Func, class More>
void ExecuteIncoming(Func& func, TFullInExec& exec, int mode, More more) {
  switch (mode) {
    case imFull: func.CalcFull(exec); return;
    case imImpulse: {
      // A run without an impulse, or with one that has no data, gives null. All the casts then
      // fail, and impulse mode ends in the error below.
      TInImpulseData* data = exec.Impulse ? exec.Impulse->Data.get() : nullptr;
      // The first cast that fits wins, so a data class derived from one of these three goes to
      // that handler and never reaches `more`.
      if (auto* direct = dynamic_cast<TDirectIID*>(data)) return func.OnDirect(exec, *direct);
      if (auto* values = dynamic_cast<TURDataIID*>(data)) return func.OnData(exec, *values);
      if (auto* event = dynamic_cast<TUREventIID*>(data)) return func.OnEvent(exec, *event);
      // `more` returns true only when it has handled the data; false leads to the error.
      if (more(data)) return;
      RaiseUnexpectedBranch("Data is ...");
    }
    default: break;
  }
  RaiseCaseOutOfRangeProc("mode");
}

// One element change of the modifier's list through the list layer; the modifier keeps the
// change. A unique-key violation names the attribute and the object.
void ApplyListChange(TListModifier& modifier, std::uint8_t kind, TAtomValue* value,
                     TAtomValue* key, TAttr& attr, TStructVal& object) {
  // Both copies are made before the list is changed, because key and value may point into that
  // very list. The same copies go to the modifier at the end.
  std::unique_ptr<TAtomValue> keyCopy = TAtomValue::Copy(key);
  std::unique_ptr<TAtomValue> valueCopy = TAtomValue::Copy(value);
  try {
    // The modifier keeps whether any of its changes changed the list: the end of the
    // modification reads it instead of applying the change again.
    const bool changed = ListEditing().Apply(*modifier.List, kind, keyCopy.get(), valueCopy.get());
    // Once one change has changed the list the flag stays true: true followed by a change without
    // effect gives (true && true) || false = true. Before the first change Applied is false, so an
    // old value of Changed does not count. Applied must therefore be set after this line.
    modifier.Changed = (modifier.Applied && modifier.Changed) || changed;
    modifier.Applied = true;
  } catch (TTR_List_Unique_Violation& e) {
    e.BeginUpdate();
    e.SetAttr(&attr);
    e.SetValue(TAtomValue::Copy(object.Addr.get()));
    e.EndUpdate();
    // The plain rethrow passes on the same exception object, with the attribute and the object's
    // address just added.
    throw;
  }
  // Reached only when the change went through; after an error Kind, Key and Data still describe
  // the previous change.
  modifier.Kind = kind;
  modifier.Key = std::move(keyCopy);
  modifier.Data = std::move(valueCopy);
}

}  // namespace

// --- Single values --------------------------------------------------------------------------

void TAtomIncomingFunc::CalcFull(TFullInExec&) { RaiseAbstractCall(); }
void TAtomIncomingFunc::OnDirect(TFullInExec&, TDirectIID&) { RaiseAbstractCall(); }
void TAtomIncomingFunc::OnEvent(TFullInExec&, TUREventIID&) { RaiseAbstractCall(); }
void TAtomIncomingFunc::OnData(TFullInExec&, TURDataIID&) { RaiseAbstractCall(); }

// No further kinds of data are accepted, so a list insert or delete arriving at a single-value
// functional raises the unexpected-branch error.
void TAtomIncomingFunc::Execute(TFullInExec& exec, int mode) {
  ExecuteIncoming(*this, exec, mode, [](TInImpulseData*) { return false; });
}

std::uint8_t TAtomIncomingFunc::GetParamShapes(int, const TFuncPnt& point) const {
  // An interval attribute gives 164; a simple one, or no attribute, gives 168.
  return ShapesByComplex(point, 168, 164);
}

TSingleModifier& TAtomIncomingFunc::SingleOf(TFullInExec& exec) {
  TSingleModifier* modifier = exec.SingleModifier();
  if (!modifier) RaiseUnexpectedBranch("Modifier is TSingleModifier");
  return *modifier;
}

// The modifier keeps ownership of the returned value, which may be null. SetNew writes a different
// field, so the old value can still be read after a new one has been set.
TCustomVal* TAtomIncomingFunc::Current(TFullInExec& exec) {
  TSingleModifier* modifier = exec.SingleModifier();
  if (!modifier) RaiseUnexpectedBranch("Modifier is TSingleModifier");
  return modifier->OldVal.get();
}

// Takes the value over; a second call in the same run replaces the first result. Unlike a list
// change, this does not call the engine.
void TAtomIncomingFunc::SetNew(TFullInExec& exec, std::unique_ptr<TCustomVal> value) {
  TSingleModifier* modifier = exec.SingleModifier();
  if (!modifier) RaiseUnexpectedBranch("Modifier is TSingleModifier");
  modifier->NewVal = std::move(value);
}

void TAtomIncomingFunc::Keep(TFullInExec& exec) {
  // A copy is needed because the modifier owns the old and the new value separately.
  SetNew(exec, TCustomVal::Copy(Current(exec), true));
}

// --- Lists ----------------------------------------------------------------------------------

void TListIncomingFunc::CalcFull(TFullInExec&) { RaiseAbstractCall(); }
void TListIncomingFunc::OnDirect(TFullInExec&, TDirectIID&) { RaiseAbstractCall(); }
void TListIncomingFunc::OnEvent(TFullInExec&, TUREventIID&) { RaiseAbstractCall(); }
void TListIncomingFunc::OnData(TFullInExec&, TURDataIID&) { RaiseAbstractCall(); }
void TListIncomingFunc::OnListInsert(TFullInExec&, TListInsertIID&) { RaiseAbstractCall(); }
void TListIncomingFunc::OnListDelete(TFullInExec&, TListDeleteIID&) { RaiseAbstractCall(); }

void TListIncomingFunc::Execute(TFullInExec& exec, int mode) {
  // The two list kinds are tried only after direct, data and event have failed to match.
  ExecuteIncoming(*this, exec, mode, [&](TInImpulseData* data) {
    if (auto* insert = dynamic_cast<TListInsertIID*>(data)) {
      OnListInsert(exec, *insert);
      return true;
    }
    if (auto* remove = dynamic_cast<TListDeleteIID*>(data)) {
      OnListDelete(exec, *remove);
      return true;
    }
    return false;
  });
}

std::uint8_t TListIncomingFunc::GetParamShapes(int, const TFuncPnt& point) const {
  return ShapesByComplex(point, 184, 180);
}

// Makes the modifier's list on first use. ApplyListChange dereferences that list without a test,
// so each path to it has to pass through here first. A value that is not a list raises an error
// even when it has just been made.
TListVal& TListIncomingFunc::ListOf(TFullInExec& exec) {
  TListModifier* modifier = exec.ListModifier();
  if (!modifier) RaiseUnexpectedBranch("Modifier is TListModifier");
  if (!modifier->List) modifier->List = CreateResultVal(exec.Point);
  auto* list = dynamic_cast<TListVal*>(modifier->List.get());
  if (!list) RaiseUnexpectedBranch("List is TListVal");
  return *list;
}

namespace {

// A null pointer and an unset value count alike. A pair with only a key, or only a value, is still
// an element.
bool BothUnset(const TAtomValue* value, const TAtomValue* key) {
  return (!value || value->IsUnset()) && (!key || key->IsUnset());
}

// One element change through the list layer, then the engine applies and carries it on.
void ChangeElement(TFullInExec& exec, std::uint8_t kind, TAtomValue* value, TAtomValue* key) {
  // Needs a list modifier whose list already exists, which the callers ensure through ListOf. The
  // engine is called once per change, so adding three elements calls it three times.
  ApplyListChange(*exec.ListModifier(), kind, value, key, exec.Attr(), exec.ObjectValue());
  exec.Point.Engine.FinishInExec(exec);
}

}  // namespace

// The list must already stand on the element to delete, placed there by First, SetPosition or a
// successful FindValue. Key and value are copied because the deletion takes that element out of
// the list.
void TListIncomingFunc::DeleteCurrent(TFullInExec& exec) {
  TListVal& list = ListOf(exec);
  std::unique_ptr<TAtomValue> key = TAtomValue::Copy(list.CurrentKey());
  std::unique_ptr<TAtomValue> value = TAtomValue::Copy(list.CurrentValue());
  ChangeElement(exec, lmkDelete, value.get(), key.get());
}

// Makes no presence or domain test; AddValue does both before calling this. A pair with nothing
// set is dropped silently.
void TListIncomingFunc::InsertElement(TFullInExec& exec, TAtomValue* value, TAtomValue* key) {
  if (BothUnset(value, key)) return;
  // Called only for its effect: it makes the list if the modifier has none yet.
  ListOf(exec);
  ChangeElement(exec, lmkInsert, value, key);
}

void TListIncomingFunc::ClearList(TFullInExec& exec) {
  TListVal& list = ListOf(exec);
  // Elements go one at a time so that the engine gets each deletion. The position is set again on
  // every pass because deleting changes the list. The loop ends only if DeleteCurrent really
  // shortens the list, which a class's own deletion step must keep true.
  while (list.Count() > 0) {
    list.First();
    DeleteCurrent(exec);
  }
  list.ListCleared();
}

namespace {

// A key that refers to an object must refer to one of the list's domain; a key of another kind
// (a sorting's name or number) refers to nothing.
bool KeyPassesDomain(TFullInExec& exec, TAtomValue* key) {
  // A null key passes as well, since the cast gives null for it.
  return !dynamic_cast<TAtomDataAddr*>(key) || CheckRefDomain(exec.Point.Engine, exec.Attr(), key, true);
}

}  // namespace

// An empty pair or a key outside the domain is dropped without an error. With checkPresence false
// an element already there still goes to the list layer, where a unique key can raise a violation.
void TListIncomingFunc::AddValue(TFullInExec& exec, TAtomValue* value, bool checkPresence,
                                 TAtomValue* key) {
  if (BothUnset(value, key) || !KeyPassesDomain(exec, key)) return;
  if (checkPresence && FindValue(exec, value, key)) return;
  InsertElement(exec, value, key);
}

void TListIncomingFunc::AddValues(TFullInExec& exec, TCustomVal* key, bool checkPresence,
                                  TCustomVal* value) {
  // Elements of a list bring their own keys, so the key argument matters only when a single value
  // is added.
  if (auto* list = dynamic_cast<TListVal*>(value)) {
    const int count = list->Count();
    for (int i = 0; i < count; ++i) {
      list->SetPosition(i);
      std::unique_ptr<TAtomValue> element = TAtomValue::Copy(list->CurrentValue());
      std::unique_ptr<TAtomValue> elementKey = TAtomValue::Copy(list->CurrentKey());
      AddValue(exec, element.get(), checkPresence, elementKey.get());
    }
    return;
  }
  AddValue(exec, AtomOf(value), checkPresence, AtomOf(key));
}

void TListIncomingFunc::RemoveValue(TFullInExec& exec, TAtomValue* value, bool reportMissing,
                                    TAtomValue* key) {
  if (BothUnset(value, key) || !KeyPassesDomain(exec, key)) return;
  // The search leaves the list on the element found; its deletion goes through DeleteCurrent so
  // that a class's own deletion step runs for it too.
  if (FindValue(exec, value, key)) {
    DeleteCurrent(exec);
    return;
  }
  // Without reportMissing a miss is a normal outcome and the list stays as it was.
  if (!reportMissing) return;
  TStructVal& object = exec.ObjectValue();
  TAttr& attr = exec.Attr();
  // Stored data of one configuration relies on this miss passing unnoticed.
  TSessionContext* ctx = CurrentSessionContext();
  TDeclaration* decl = ctx ? ctx->GetDeclaration() : nullptr;
  // All the conditions must hold together: the declaration, the attribute, the object's type, and
  // a key that is absent or unset. A miss with a set key is still reported for the same attribute.
  if (decl && decl->GUID == "{2FE918CC-6466-4435-A0F5-A45F4434E49C}" && attr.IDA == 56 &&
      object.Type && object.Type->IDT == 44 && (!key || key->IsUnset()))
    return;
  // The key is written before the value: key K and value V give "value=K/V", and a missing key
  // gives "value=/V".
  const std::string first = "элемент списка не найден: value=" +
                            (key ? key->GetText() : std::string()) + "/" +
                            (value ? value->GetText() : std::string());
  // The log entry carries more than the exception: the object, its type, the attribute and the
  // number of elements. It is written before the throw, so it remains even if a caller handles the
  // error.
  IncomingFuncsLog().Write(
      first + " объект: " + (object.Addr ? object.Addr->GetText() : std::string()) + "(" +
      (object.Type ? object.Type->Name : std::string()) + "/" +
      std::to_string(object.Type ? object.Type->IDT : 0) + "), атрибут:" + attr.Name + "/" +
      std::to_string(attr.IDA) + ", элементов:" + std::to_string(ListOf(exec).Count()));
  throw ETransactError(first, false, 0, &attr, TAtomValue::Copy(object.Addr.get()));
}

void TListIncomingFunc::RemoveValues(TFullInExec& exec, TCustomVal* key, bool reportMissing,
                                     TCustomVal* value) {
  if (auto* list = dynamic_cast<TListVal*>(value)) {
    const int count = list->Count();
    // Each removal may touch the same list object only when they are one; walk copies.
    std::vector<std::pair<std::unique_ptr<TAtomValue>, std::unique_ptr<TAtomValue>>> elements;
    for (int i = 0; i < count; ++i) {
      list->SetPosition(i);
      elements.emplace_back(TAtomValue::Copy(list->CurrentValue()),
                            TAtomValue::Copy(list->CurrentKey()));
    }
    // With reportMissing the first element not found leaves the loop by an exception; the elements
    // after it are not tried.
    for (auto& [element, elementKey] : elements)
      RemoveValue(exec, element.get(), reportMissing, elementKey.get());
    return;
  }
  RemoveValue(exec, AtomOf(value), reportMissing, AtomOf(key));
}

// Besides answering, this moves the list to the element found, and RemoveValue relies on that
// position. It also makes an empty list when the modifier has none. The list layer takes the key
// before the value, the reverse of the order here.
bool TListIncomingFunc::FindValue(TFullInExec& exec, TAtomValue* value, TAtomValue* key) {
  if (BothUnset(value, key)) return false;
  return ListEditing().ContainsExact(ListOf(exec), key, value);
}

// --- Limits ---------------------------------------------------------------------------------

bool TLimitIncomingFunc::CheckValue(TLimitValParams&) { RaiseAbstractCall(); }
bool TLimitIncomingFunc::CheckCondition(TLimitCondParams&) { RaiseAbstractCall(); }

// A standard limit supplies these two tests; CheckValue and CheckCondition call them and add the
// error text to a refusal.
bool TStdLimitIncomingFunc::TestValue(TLimitValParams&) { RaiseAbstractCall(); }
bool TStdLimitIncomingFunc::TestCondition(TLimitCondParams&) { RaiseAbstractCall(); }

void TStdLimitIncomingFunc::FillDecl(TInFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  // The error text has to be input 1, because AccumulateParamValue, GetParamType and both checks
  // look for it under that number. A derived class therefore calls this method before adding
  // inputs of its own. Several sources are allowed, and their texts are joined.
  AddParam(*decl.Params, "Текст ошибки", "Текст ошибки, который будет сгенерирован при нарушении ограничения",
           true, false);
}

// The texts are joined in the order they arrive, with no separator: "Limit " and "exceeded" give
// "Limit exceeded". A null value adds nothing but still leaves a text, possibly empty. Inputs
// other than 1 keep their last value.
void TStdLimitIncomingFunc::AccumulateParamValue(TParamAccumulateRec& record) {
  if (record.Param != 1) return KeepLastValue(record);
  std::string text = record.Accumulated ? TCustomVal::GetText(record.Accumulated.get()) : "";
  if (record.Current) text += TCustomVal::GetText(record.Current);
  record.Accumulated = TAtomVal::CreateAtom(TAtomString::CreateStr(text), nullptr);
}

TType* TStdLimitIncomingFunc::GetParamType(int n, const TFuncPnt& point) const {
  // The type is looked up in the point's declaration, so the result is null when that declaration
  // has no standard type 10.
  if (n == 1) return StandardTypeOf(point, 10);
  return TLimitIncomingFunc::GetParamType(n, point);
}

namespace {

std::string ErrorTextOf(TCustomVal* value) { return value ? TCustomVal::GetText(value) : ""; }

}  // namespace

// The error text is read only for a refusal: it is what the refusal carries.
bool TStdLimitIncomingFunc::CheckValue(TLimitValParams& params) {
  const bool result = TestValue(params);
  // The returned value lives until the end of this statement, long enough for its text to be read
  // through the plain pointer. After a passed test ErrorText is left as the caller had it.
  if (!result) params.ErrorText = ErrorTextOf(GetParamValueForLimit(params, 1).get());
  return result;
}

bool TStdLimitIncomingFunc::CheckCondition(TLimitCondParams& params) {
  const bool result = TestCondition(params);
  // GetParamValueForCondition can give null, for instance without a data engine; the value is then
  // refused with an empty error text.
  if (!result) params.ErrorText = ErrorTextOf(GetParamValueForCondition(params, 1).get());
  return result;
}

const TSysLog& IncomingFuncsLog() {
  // Made on the first call and shared by later ones, so it does not depend on the initialization
  // order of globals in other source files.
  static const TSysLog log("omIncomingFuncs");
  return log;
}

// --- Outgoing -------------------------------------------------------------------------------

std::unique_ptr<TFuncDecl> TOutgoingFunc::CreateDecl() const {
  auto decl = std::make_unique<TOutFuncDecl>();
  FillDecl(*decl);
  decl->FuncClass = &ClassType();
  return decl;
}

// All three parameter modes start as not used, and the parameter info methods below raise an error
// for such a mode. Shapes 0 is a placeholder that the single, list and array classes replace after
// calling this.
void TOutgoingFunc::FillDecl(TOutFuncDecl& decl) const {
  decl.Caption = "Custom исходящий функционал";
  decl.Hint = decl.Caption;
  decl.ShortCaption = decl.Caption;
  decl.SourceType = 1;
  decl.IterativeMemory = 0;
  decl.ListTransport = 0;
  decl.WholeValue = 0;
  decl.Shapes = 0;
  decl.KeyedResult = 0;
  decl.ReverseAllowed = 0;
  decl.FarParamMode = 0;
  decl.NearParamMode = 0;
  decl.NearParam2Mode = 0;
  decl.ReverseAsState = 0;
}

const TOutFuncDecl* TOutgoingFunc::GetOutDecl() const {
  return dynamic_cast<const TOutFuncDecl*>(Decl);
}

std::unique_ptr<TOutResult> TOutResult::Borrowed(TCustomVal* value, TCustomVal* key) {
  // The false flag means that the references do not own what they point to, so the caller keeps
  // value and key alive for as long as the result is used. Without a key, KeyRef itself is null.
  return std::make_unique<TOutResult>(std::make_unique<TValRef>(value, false),
                                      key ? std::make_unique<TValRef>(key, false) : nullptr);
}

std::unique_ptr<TOutResult> TOutResult::Owned(std::unique_ptr<TCustomVal> value) {
  // Ownership passes through release to the reference, which the true flag tells to free the
  // value. Such a result has no key.
  return std::make_unique<TOutResult>(std::make_unique<TValRef>(value.release(), true), nullptr);
}

// Moves the reference out, so a second call gives null. Value and key can be taken independently,
// and a null result is accepted.
std::unique_ptr<TValRef> TOutResult::TakeValue(TOutResult* result) {
  return result ? std::move(result->ValueRef) : nullptr;
}

std::unique_ptr<TValRef> TOutResult::TakeKey(TOutResult* result) {
  return result ? std::move(result->KeyRef) : nullptr;
}

// Raises unless the declaration says the parameter is used. For a used one the base leaves info
// unchanged, so a class that has something to report overrides this.
void TOutgoingFunc::NearParamInfo(const TFuncPnt&, TOutParamInfo&) const {
  const TOutFuncDecl* decl = GetOutDecl();
  if (!decl || decl->NearParamMode == 0)
    RaiseError("исходящий функционал не требует наличия ближнего параметра");
}

void TOutgoingFunc::NearParam2Info(const TFuncPnt&, TOutParamInfo&) const {
  const TOutFuncDecl* decl = GetOutDecl();
  if (!decl || decl->NearParam2Mode == 0)
    RaiseError("исходящий функционал не требует наличия ближнего параметра2");
}

void TOutgoingFunc::GetNearParamInfo(const TFuncPnt& point, TOutParamInfo& info,
                                     bool second) const {
  if (second)
    NearParam2Info(point, info);
  else
    NearParamInfo(point, info);
}

void TOutgoingFunc::GetFarParamInfo(const TFuncPnt&, TOutParamInfo&) const {
  const TOutFuncDecl* decl = GetOutDecl();
  if (!decl || decl->FarParamMode == 0)
    RaiseError("исходящий функционал не требует наличия дальнего параметра");
}

TType* TOutgoingFunc::GetResultType(const TFuncPnt& point) const { return point.ValueType(); }

std::uint8_t TOutgoingFunc::GetResultKind(const TFuncPnt& point) const {
  // The default follows the attribute's physical kind; TListOutgoingFunc replaces it with a list
  // kind chosen by the attribute's complexity.
  return static_cast<std::uint8_t>(PhysValueFlags(point.ValPhys()));
}

std::unique_ptr<TOutResult> TOutgoingFunc::Calculate(TOutCalcRecord&) { RaiseAbstractCall(); }
void TOutgoingFunc::BeginIterate(TMemIterateParams&) { RaiseAbstractCall(); }
void TOutgoingFunc::EndIterate(TMemIterateParams&) { RaiseAbstractCall(); }

void TOutgoingFunc::ExecuteReverse(TFullOutReverseExec&, TReverseImpulse&) {
  RaiseAbstractCall();
}

std::unique_ptr<TCustomVal> TOutgoingFunc::ResultFromFloat(const TOutCalcRecord& record,
                                                           long double x) {
  // The value is always a single one, even when the attribute holds a list, unlike the incoming
  // ResultFromFloat, which follows the attribute's physical kind. Without an attribute the type
  // passed is null.
  std::unique_ptr<TCustomVal> value =
      CreateValueForAttr(record.Attr ? record.Attr->ValueType() : nullptr, PhysSingle);
  SetValFloat(value.get(), x);
  return value;
}

std::unique_ptr<TCustomVal> TOutgoingFunc::ResultFromBool(TType* logicType, bool value) {
  return TAtomVal::CreateAtom(TAtomLogic::CreateBool(value), logicType);
}

std::unique_ptr<TCustomVal> TOutgoingFunc::ResultFromStr(const TOutCalcRecord& record,
                                                         std::string_view text) {
  std::unique_ptr<TCustomVal> value =
      CreateValueForAttr(record.Attr ? record.Attr->ValueType() : nullptr, PhysSingle);
  SetValStr(value.get(), text);
  return value;
}

TSingleModifier& TOutgoingFunc::SingleModifierOf(TFullOutReverseExec& exec) {
  auto* modifier = dynamic_cast<TSingleModifier*>(&exec.GetModifier());
  if (!modifier) RaiseUnexpectedBranch("Modifier is TSingleModifier");
  return *modifier;
}

// The impulse keeps the value; a functional that stores it in a modifier has to copy it first.
TCustomVal* TOutgoingFunc::SingleReverseValue(TReverseImpulse& impulse) {
  auto* single = dynamic_cast<TSingleReverseImpulse*>(&impulse);
  if (!single) RaiseUnexpectedBranch("Impulse is TSingleReverseImpulse");
  return single->Value;
}

void TAtomOutgoingFunc::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  decl.Shapes = shSingleAny;
}

void TListOutgoingFunc::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  // Set after the base call, which resets Shapes to 0.
  decl.Shapes = shListAny;
}

std::uint8_t TListOutgoingFunc::GetResultKind(const TFuncPnt& point) const {
  TAttr* attr = point.GetAttr();
  // No attribute counts as simple, the same choice that ShapesByComplex makes for inputs.
  switch (attr ? attr->ValComplex() : vcSimple) {
    case vcSimple: return shListSimple;
    case vcInterval: return shListInterval;
    default: break;
  }
  RaiseCaseOutOfRangeProc("Attr.Complex");
}

// Describes the change that ApplyListChange last recorded in the modifier, so it is called after
// that change. A modifier without a list passes null for it.
std::unique_ptr<TListInsDelIID> TListOutgoingFunc::CreateListImpulse(TListModifier& modifier) {
  return CreateListInsDelIID(modifier.Kind, dynamic_cast<TListVal*>(modifier.List.get()),
                             modifier.Data.get(), modifier.Key.get());
}

namespace {

// The reverse counterpart of ListOf: it also makes a missing list, but leaves it to the caller to
// check that the value is a list.
TListModifier& ReverseListModifier(TFullOutReverseExec& exec) {
  auto* modifier = dynamic_cast<TListModifier*>(&exec.GetModifier());
  if (!modifier) RaiseUnexpectedBranch("Modifier is TListModifier");
  if (!modifier->List) modifier->List = TIncomingFunc::CreateResultVal(exec.Point);
  return *modifier;
}

void ReverseChange(TFullOutReverseExec& exec, std::uint8_t kind, TAtomValue* value,
                   TAtomValue* key) {
  // ReverseListModifier runs before the change, which guarantees the list that ApplyListChange
  // dereferences. FinishOutReverse is then called once for this one change.
  ApplyListChange(ReverseListModifier(exec), kind, value, key, exec.Point.Attr, exec.Point.Object);
  exec.Point.Engine.FinishOutReverse(exec);
}

}  // namespace

// As in DeleteCurrent, the list must already stand on the element, and copies are taken because
// that element is about to go.
void TListOutgoingFunc::ReverseDeleteCurrent(TFullOutReverseExec& exec) {
  TListModifier& modifier = ReverseListModifier(exec);
  auto* list = dynamic_cast<TListVal*>(modifier.List.get());
  if (!list) RaiseUnexpectedBranch("List is TListVal");
  std::unique_ptr<TAtomValue> key = TAtomValue::Copy(list->CurrentKey());
  std::unique_ptr<TAtomValue> value = TAtomValue::Copy(list->CurrentValue());
  ReverseChange(exec, lmkDelete, value.get(), key.get());
}

// Makes no test for an empty pair or for the key's domain, so the caller decides what may be
// inserted.
void TListOutgoingFunc::ReverseInsert(TFullOutReverseExec& exec, TAtomValue* value,
                                      TAtomValue* key) {
  ReverseChange(exec, lmkInsert, value, key);
}

void TArrayAtomOutgoingFunc::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  decl.Shapes = shArrayElem;
}

// --- Source ---------------------------------------------------------------------------------

std::unique_ptr<TFuncDecl> TSourceFunc::CreateDecl() const {
  auto decl = std::make_unique<TSourceFuncDecl>();
  FillDecl(*decl);
  decl->FuncClass = &ClassType();
  return decl;
}

// Only the caption gets a default; the hint, icon and short caption stay empty unless a class
// fills them.
void TSourceFunc::FillDecl(TSourceFuncDecl& decl) const { decl.Caption = "Custom Source Function"; }

std::unique_ptr<TCustomVal> TSourceFunc::GetSourceValue(TStructVal&, TType*) {
  RaiseAbstractCall();
}

TType* TSourceFunc::GetResultType(const TDeclaration&) const { RaiseAbstractCall(); }

}  // namespace kr
