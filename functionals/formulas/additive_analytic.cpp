/*
 * Keeps a running total per key in a stored list and gives the amounts back as differences of
 * neighbouring totals. The handlers and CalcFull turn incoming values into keyed amounts for
 * Apply, which shifts the total at the key and, through Propagate, those after it, then sends the
 * amount on through Emit. The first stored total is never zero and no total equals the one before
 * it. For reading, TOutFunc_AdditiveAnalytic copies the list into a TAdditiveList, which subtracts
 * the previous total from the current one.
 */
#include "functionals/formulas/additive_analytic.h"

#include <utility>
#include <vector>

#include "data/engine/data_engine.h"
#include "data/actions/transact_errors.h"
#include "foundation/base/errors.h"
#include "foundation/text/number_format.h"
#include "functionals/inputs/in_func_arith.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/value_shapes.h"

namespace kr {

const TSysLog& AdditiveAnalyticLog() {
  static const TSysLog log("omInFunc_AdditiveAnalytic");
  return log;
}

namespace {

long double NumberOf(const TAtomValue* atom) { return atom ? atom->DoAsFloat() : 0; }

// An unset atom counts as missing: Apply ignores such a key, and Emit sends nothing for such an
// amount.
bool IsAbsent(const TAtomValue* atom) { return !atom || atom->IsUnset(); }

// The total of the list's element at the position.
long double TotalAt(TListVal& list, int position) {
  // This moves the list's own cursor, so a caller that needs another element afterwards must set
  // the position again.
  list.SetPosition(position);
  return NumberOf(list.CurrentValue());
}

// A copy of the amount, negated when asked.
std::unique_ptr<TAtomValue> AmountCopy(const TAtomValue& amount, bool negate) {
  std::unique_ptr<TAtomValue> copy = TAtomValue::Copy(&amount);
  if (negate) copy->DoSetFloat(-amount.DoAsFloat());
  return copy;
}

// One amount with its key (either may be nil), copied out of what fed it: applying amounts
// changes lists that a walk over the fed values may reach.
using TAmounts = TInFunc_AdditiveAnalytic::TAmounts;

// The amounts of a fed value: every element of a list with its own key, a single value with the
// given key.
void CollectAmounts(TCustomVal* value, TCustomVal* key, TAmounts& amounts) {
  if (auto* list = dynamic_cast<TListVal*>(value)) {
    const int count = list->Count();
    for (int i = 0; i < count; ++i) {
      list->SetPosition(i);
      amounts.emplace_back(TAtomValue::Copy(list->CurrentValue()),
                           TAtomValue::Copy(list->CurrentKey()));
    }
    return;
  }
  amounts.emplace_back(TAtomValue::Copy(AtomOf(value)), TAtomValue::Copy(AtomOf(key)));
}

TAmounts AmountsOf(TCustomVal* value, TCustomVal* key) {
  TAmounts amounts;
  CollectAmounts(value, key, amounts);
  return amounts;
}

// Input 2 is "A+(neg)", by the order in which FillDecl adds the inputs. Any other kind of impulse
// counts as plain.
bool FromNegatedInput(TFullInExec& exec) {
  auto* impulse = dynamic_cast<TFullIncomingImpulse*>(exec.Impulse);
  return impulse && impulse->ParamNo == 2;
}

}  // namespace

// --- TInFunc_AdditiveAnalytic ---------------------------------------------------------------

void TInFunc_AdditiveAnalytic::FillDecl(TInFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Аддитивная аналитика", "A+", "func_analytic_add", "Аддитивная аналитика",
                 15, shListSimple);
  // The inherited inputs go, so that the two added below are numbers 1 and 2, which the handlers
  // and CalcFull rely on.
  decl.Params->Clear();
  // The inputs are active, so that a list that feeds them hands on each element change by
  // itself instead of the whole list.
  for (const char* caption : {"A+", "A+(neg)"}) {
    TInParam* param = AddParam(*decl.Params, caption, "", true, true);
    param->ActiveLink = 1;
  }
}

// FPrepared is set only when the point has an attribute; until then Rounded comes back here on
// each call.
void TInFunc_AdditiveAnalytic::Prepare(const TFuncPnt& point) {
  TListIncomingFunc::Prepare(point);
  if (TAttr* attr = point.GetAttr()) {
    FExactness = static_cast<std::int16_t>(attr->Exactness);
    FPrepared = true;
  }
}

std::uint8_t TInFunc_AdditiveAnalytic::GetParamShapes(int, const TFuncPnt&) const {
  return shSingleOrListSimple;
}

TType* TInFunc_AdditiveAnalytic::GetParamType(int, const TFuncPnt& point) const {
  return StandardTypeOf(point, 14);
}

// Turns away impulses that could not move a total: no data, no value, an empty additive view or a
// zero number. Data other than TURDataIID passes without a look at its value.
bool TInFunc_AdditiveAnalytic::AcceptsImpulse(TIncomingImpulse& impulse) {
  if (!impulse.Data) return false;
  auto* data = dynamic_cast<TURDataIID*>(impulse.Data.get());
  if (!data) return true;
  TCustomVal* value = TValRef::GetVal(data->Value.get());
  if (!value) return false;
  if (auto* view = dynamic_cast<TAdditiveList*>(value)) return view->Count() != 0;
  auto* number = dynamic_cast<TAtomFloat*>(AtomOf(value));
  return !(number && number->DoAsFloat() == 0);
}

long double TInFunc_AdditiveAnalytic::Rounded(TFullInExec& exec, long double value) {
  // A functional bound without the binder's preparation takes the exactness from its attribute.
  if (!FPrepared) Prepare(PointOf(exec.Point));
  // Apply and Propagate compare totals exactly, so a binary leftover, as from 0.1 + 0.2 - 0.3,
  // must be rounded away or it would keep an element with no amount.
  return RoundToDecimals(FExactness, value);
}

// The key must not be in the list yet, because success is read from the count growing. Callers
// have either found no such key or just deleted it.
bool TInFunc_AdditiveAnalytic::AddTotal(TFullInExec& exec, const TAtomValue& key,
                                        long double total) {
  TListVal& list = ListOf(exec);
  std::unique_ptr<TAtomValue> value = list.NewValueAtom(false);
  value->DoSetFloat(total);
  std::unique_ptr<TAtomValue> keyCopy = TAtomValue::Copy(&key);
  const int count = list.Count();
  AddValue(exec, value.get(), false, keyCopy.get());
  return list.Count() > count;
}

// Shifts the totals from the position to the end, dropping one that comes to equal its
// predecessor. With totals 10, 15, 18 at keys 1, 2, 3, position 1 and delta -5, the 15 becomes 10
// and goes; the 18, now at position 1, becomes 13. Each turn advances the position or shortens the
// list, so the loop ends.
void TInFunc_AdditiveAnalytic::Propagate(TFullInExec& exec, int position, long double delta) {
  TListVal& list = ListOf(exec);
  while (position < list.Count()) {
    const long double old = TotalAt(list, position);
    const long double total = Rounded(exec, old + delta);
    const long double before = position > 0 ? TotalAt(list, position - 1) : 0;
    const bool keep = !(total == 0 && position == 0) && total != before;
    // A total the amount does not move stays as it is: deleting and adding it again would only
    // send its readers a change that cancels itself.
    if (keep && total == old) {
      ++position;
      continue;
    }
    // Reading the previous total may have moved the cursor, so it returns here before the key is
    // copied and the element deleted.
    list.SetPosition(position);
    std::unique_ptr<TAtomValue> key = TAtomValue::Copy(list.CurrentKey());
    DeleteCurrent(exec);
    // Not kept (or refused by the key's domain): the next element moved into this position.
    if (keep && AddTotal(exec, *key, total)) ++position;
  }
}

// Puts one amount change into the totals, then sends it on. The shift is new minus old, with the
// sign turned for the negated input: new 7, old 4 gives -3 there. A change without a key has no
// place in the order and is ignored.
void TInFunc_AdditiveAnalytic::Apply(TFullInExec& exec, TAtomValue* key, TAtomValue* newAmount,
                                     TAtomValue* oldAmount, bool negate) {
  if (IsAbsent(key)) return;
  TDECounter::Tick(&exec.Point.Engine.AdditiveCounter);
  long double delta = NumberOf(newAmount) - NumberOf(oldAmount);
  if (negate) delta = -delta;
  TListVal& list = ListOf(exec);
  if (list.Count() == 0) {
    const long double total = Rounded(exec, delta);
    if (total == 0) return;
    AddTotal(exec, *key, total);
  } else if (list.Locate(1, key, nullptr)) {
    Propagate(exec, list.Position(), delta);
  } else {
    // The absent key's place decides which total it builds on. Adding 5 at key 2 to totals 10 and
    // 18 at keys 1 and 3 gives position 1 and total 15; next then skips the new element, which
    // already holds the amount, and Propagate lifts 18 to 23.
    list.Locate(3, key, nullptr);
    const int position = list.Position();
    const long double before = position > 0 ? TotalAt(list, position - 1) : 0;
    const long double total = Rounded(exec, before + delta);
    int next = position;
    if (total != before && !(total == 0 && position == 0) && AddTotal(exec, *key, total))
      ++next;
    Propagate(exec, next, delta);
  }
  Emit(exec, *key, newAmount, oldAmount, negate);
}

// Borrows the exec's modifier to send the amount rather than the total. A changed amount goes out
// as a deletion, then an insertion: old 4 and new 7 on the negated input become delete -4 and
// insert -7.
void TInFunc_AdditiveAnalytic::Emit(TFullInExec& exec, TAtomValue& key, TAtomValue* newAmount,
                                    TAtomValue* oldAmount, bool negate) {
  TListModifier* modifier = exec.ListModifier();
  if (!modifier) RaiseUnexpectedBranch("Modifier is TListModifier");
  // The modifier describes the last change of the totals again afterwards, for the end of the
  // modification.
  const std::uint8_t kind = modifier->Kind;
  std::unique_ptr<TAtomValue> lastKey = std::move(modifier->Key);
  std::unique_ptr<TAtomValue> lastData = std::move(modifier->Data);
  const bool done = modifier->Done;
  // The saved atoms are moved back, so this may run only once: before rethrowing or at the normal
  // end.
  const auto restore = [&] {
    modifier->PassMarker = 0;
    modifier->Kind = kind;
    modifier->Key = std::move(lastKey);
    modifier->Data = std::move(lastData);
    modifier->Done = done;
  };
  modifier->PassMarker = 1;
  try {
    const auto emit = [&](std::uint8_t change, const TAtomValue& amount) {
      modifier->Kind = change;
      modifier->Key = TAtomValue::Copy(&key);
      modifier->Data = AmountCopy(amount, negate);
      exec.Point.Engine.FinishInExec(exec);
    };
    if (!IsAbsent(oldAmount)) emit(lmkDelete, *oldAmount);
    if (!IsAbsent(newAmount)) emit(lmkInsert, *newAmount);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TInFunc_AdditiveAnalytic::ApplyAmounts(TFullInExec& exec, TAmounts& amounts, bool add,
                                            bool negate) {
  for (auto& [amount, key] : amounts)
    Apply(exec, key.get(), add ? amount.get() : nullptr, add ? nullptr : amount.get(), negate);
}

void TInFunc_AdditiveAnalytic::CalcFull(TFullInExec& exec) {
  // Every source is read as it stands: the walk for an impulse passes over the impulse's own
  // source, whose element change alone does not give its amounts.
  TAmounts fed[2];
  for (int n = 1; n <= 2; ++n)
    WalkParamValues(exec.Point, n, exec.FuncKind, nullptr,
                    [&](TCustomVal* value, TCustomVal* key) {
                      CollectAmounts(value, key, fed[n - 1]);
                    });
  // Cleared only after both inputs are collected, then rebuilt amount by amount: 10 and 5 under
  // one key on input 1 and 3 on input 2 end as 12.
  ClearList(exec);
  ApplyAmounts(exec, fed[0], true, false);
  ApplyAmounts(exec, fed[1], true, true);
}

void TInFunc_AdditiveAnalytic::OnDirect(TFullInExec& exec, TDirectIID& data) {
  TCustomVal* old = TValRef::GetVal(data.OldValue.get());
  TCustomVal* value = TValRef::GetVal(data.NewValue.get());
  const bool negate = FromNegatedInput(exec);
  if ((old && !dynamic_cast<TListVal*>(old)) || (value && !dynamic_cast<TListVal*>(value))) {
    // A set wave hands a single value on without a key, and an amount without a key is
    // ignored: keyed amounts arrive as list elements.
    Apply(exec, nullptr, AtomOf(value), AtomOf(old), negate);
    return;
  }
  // One list seen as both the old and the new value brings no change.
  if (old == value) return;
  // Both lists are copied before either is applied. An amount found in both goes out and comes
  // back, a net change of 0.
  TAmounts leaving = AmountsOf(old, nullptr);
  TAmounts arriving = AmountsOf(value, nullptr);
  ApplyAmounts(exec, leaving, false, negate);
  ApplyAmounts(exec, arriving, true, negate);
}

// wpReset brings the amounts in, wpUnset takes them out, and another phase raises. Other supplies
// the key of a single value; list elements use their own.
void TInFunc_AdditiveAnalytic::OnData(TFullInExec& exec, TURDataIID& data) {
  const TWavePhase phase = data.Phase();
  if (phase != wpReset && phase != wpUnset) RaiseCaseOutOfRangeProc("D.Phase");
  TAmounts amounts =
      AmountsOf(TValRef::GetVal(data.Value.get()), TValRef::GetVal(data.Other.get()));
  ApplyAmounts(exec, amounts, phase == wpReset, FromNegatedInput(exec));
}

void TInFunc_AdditiveAnalytic::OnEvent(TFullInExec& exec, TUREventIID& data) {
  const TWavePhase phase = data.Phase();
  if (phase != wpReset && phase != wpUnset) RaiseCaseOutOfRangeProc("UR.Phase");
  auto* impulse = dynamic_cast<TFullIncomingImpulse*>(exec.Impulse);
  const int n = impulse ? impulse->ParamNo : 1;
  TAmounts amounts;
  WalkParamValues(
      exec.Point, n, exec.FuncKind, impulse,
      [&](TCustomVal* value, TCustomVal* key) { CollectAmounts(value, key, amounts); }, true);
  ApplyAmounts(exec, amounts, phase == wpReset, n == 2);
}

void TInFunc_AdditiveAnalytic::OnListInsert(TFullInExec& exec, TListInsertIID& data) {
  Apply(exec, data.Key, data.Data, nullptr, FromNegatedInput(exec));
}

// The removed amount goes in as the old one: deleting 5 shifts the totals by -5, or by +5 through
// the negated input.
void TInFunc_AdditiveAnalytic::OnListDelete(TFullInExec& exec, TListDeleteIID& data) {
  Apply(exec, data.Key, nullptr, data.Data, FromNegatedInput(exec));
}

// --- TOutFunc_AdditiveAnalytic --------------------------------------------------------------

void TOutFunc_AdditiveAnalytic::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  decl.Caption = "аддитивная аналитика";
  decl.Hint = decl.Caption;
  decl.ShortCaption = decl.Caption;
  decl.SourceType = 15;
  decl.Shapes = shListAny;
  decl.ListTransport = 1;
  decl.KeyedResult = 1;
}

// A source that is not a list gives a view without an inner list, which reads as empty.
std::unique_ptr<TOutResult> TOutFunc_AdditiveAnalytic::Calculate(TOutCalcRecord& record) {
  std::unique_ptr<TListVal> copy;
  if (auto* list = dynamic_cast<TListVal*>(record.Source.get())) {
    // An inner copy: the view outlives the session that read the stored list.
    copy = TInnerListVal::CreateEmpty();
    copy->Assign(*list, true);
  }
  return TOutResult::Owned(std::make_unique<TAdditiveList>(std::move(copy)));
}

void TOutFunc_AdditiveAnalytic::GetContextParamInfo(const TFuncPnt& point,
                                                    TOutParamInfo& info) const {
  info.Type = point.KeyType();
  info.Shapes = point.KeyPhys() ? shSingleInterval : shSingleSimple;
}

// --- TAdditiveList --------------------------------------------------------------------------

TAdditiveList::TAdditiveList(std::unique_ptr<TListVal> list) : FList(std::move(list)) {
  if (FList) CopyAttributes(*FList);
}

TAdditiveList::~TAdditiveList() = default;

int TAdditiveList::Count() { return FList ? FList->Count() : 0; }

void TAdditiveList::Sync() {
  if (FList && FList->Position() != FPosition) FList->SetPosition(FPosition);
}

// Totals 10, 15, 13 read as amounts 10, 5, -2. The atom belongs to the view and is cached for one
// position, so the pointer must not be kept past a read at another. Outside the elements the
// result is nil.
TAtomValue* TAdditiveList::CurrentValue() {
  if (FPosition < 0 || FPosition >= Count()) return nullptr;
  if (FValuePos != FPosition || !FValueAtom) {
    long double amount = TotalAt(*FList, FPosition);
    if (FPosition > 0) amount -= TotalAt(*FList, FPosition - 1);
    // TotalAt may have left the cursor one element back, and the atom copied next must be this
    // element's.
    FList->SetPosition(FPosition);
    FValueAtom = TAtomValue::Copy(FList->CurrentValue());
    if (FValueAtom) FValueAtom->DoSetFloat(amount);
    FValuePos = FPosition;
  }
  return FValueAtom.get();
}

TAtomValue* TAdditiveList::CurrentKey() {
  if (FPosition < 0 || FPosition >= Count()) return nullptr;
  if (FKeyPos != FPosition || !FKeyAtom) {
    Sync();
    FKeyAtom = TAtomValue::Copy(FList->CurrentKey());
    FKeyPos = FPosition;
  }
  return FKeyAtom.get();
}

// A position equal to Count is allowed: it stands past the last element, where CurrentValue and
// CurrentKey give nil.
void TAdditiveList::SetPosition(int position) {
  if (position < 0 || position > Count()) RaiseError("невозможно установить заданную позицию");
  FPosition = position;
  Sync();
}

bool TAdditiveList::Locate(int mode, const TAtomValue* key, const TAtomValue* value) {
  if (!FList) return false;
  const bool found = FList->Locate(mode, key, value);
  FPosition = FList->Position();
  return found;
}

int TAdditiveList::Move(int delta) {
  if (!FList) return 0;
  Sync();
  const int moved = FList->Move(delta);
  FPosition = FList->Position();
  return moved;
}

void TAdditiveList::First() {
  if (Count() == 0) RaiseError("Count = 0");
  SetPosition(0);
}

void TAdditiveList::Last() {
  if (Count() == 0) RaiseError("Count = 0");
  SetPosition(Count() - 1);
}

// The inner list keeps the saved positions, so its cursor must match FPosition before the push.
void TAdditiveList::PushPosition() {
  if (!FList) return;
  Sync();
  FList->PushPosition();
}

void TAdditiveList::PopPosition() {
  if (!FList) return;
  FList->PopPosition();
  FPosition = FList->Position();
}

// An amount here is only a difference of totals, so the view refuses changes, as it does loading,
// saving and clearing below.
void TAdditiveList::Insert(const TAtomValue*, const TAtomValue*) {
  throw ETransactError("недопустимый вызов");
}

void TAdditiveList::DeleteCurrent() { throw ETransactError("недопустимый вызов"); }

void TAdditiveList::DoLoadFromPoint(std::unique_ptr<THDSPoint>&, bool) {
  throw ETransactError("Недопустимый вызов");
}

void TAdditiveList::DoSaveToPoint(THDSPoint&) { throw ETransactError("Недопустимый вызов"); }

void TAdditiveList::DoClear() { throw ETransactError("Недопустимый вызов"); }

// A shallow call ends after the inherited part and leaves FList alone. A deep one accepts only
// another TAdditiveList and copies its totals.
void TAdditiveList::Assign(TCustomVal& source, bool deep) {
  if (&source == this) return;
  TListValEx::Assign(source, deep);
  if (!deep) return;
  auto* view = dynamic_cast<TAdditiveList*>(&source);
  if (!view) throw ETransactError("недопустимый вызов");
  AdditiveAnalyticLog().Write("нежелательный вызов");
  std::unique_ptr<TListVal> copy;
  if (view->FList) {
    copy = TInnerListVal::CreateEmpty();
    copy->Assign(*view->FList, true);
  }
  // The copy is complete before FList is replaced, so a failure keeps the old totals. The cached
  // atoms are matched by position alone and would show old amounts if they stayed valid.
  FList = std::move(copy);
  FPosition = -1;
  MarkStale();
}

}  // namespace kr
