/*
 * Assigns the value fed to input 1 to the attribute, in variants that differ in when they keep the
 * old value. Direct and data impulses carry the value with them, so it is taken from the impulse;
 * an event impulse and the full calculation read the input instead. Each handler ends in SetNew,
 * Keep or an error for an unexpected phase. The derived classes intercept the cases they treat
 * differently and leave the rest to the base.
 */
#include "functionals/inputs/in_func_simplest.h"

#include "data/engine/period_lock.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"

namespace kr {

// --- TInFunc_AnySimpleEqual -----------------------------------------------------------------

void TInFunc_AnySimpleEqual::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Присвоение (с опустошением)";
  decl.ShortCaption = "=";
  decl.IconKey = "func_equal";
  decl.Hint = "Присвоение значения источника (с опустошением)";
  decl.FixedType = 1;
  decl.Shapes = 172;
  decl.Params->Clear();
  TInParam* param = AddParam(*decl.Params, "=", "простое равно", false, false);
  param->ActiveLink = 1;
  param->ReverseAllowed = 1;
  param->IterativeReverse = 1;
}

TType* TInFunc_AnySimpleEqual::GetParamType(int, const TFuncPnt& point) const {
  return point.ValueType();
}

// No value passes, so the domain test does not stand in the way of emptying. Values that are
// neither atoms nor structures, lists for instance, pass untested.
bool TInFunc_AnySimpleEqual::PassesDomain(TFullInExec& exec, TCustomVal* value) {
  if (!value || !IsDomainChecked(exec.Attr())) return true;
  if (!dynamic_cast<TAtomVal*>(value) && !dynamic_cast<TStructVal*>(value)) return true;
  return CheckValueDomain(exec.Point.Engine, exec.Attr(), value, true);
}

void TInFunc_AnySimpleEqual::AccumulateParamValue(TParamAccumulateRec& record) {
  KeepLastValueInDomain(record);
}

void KeepLastValueInDomain(TParamAccumulateRec& record) {
  // The reset comes before the test, so a refused value also discards one accepted earlier: A
  // accepted and then B refused ends with nothing, not with A.
  record.Accumulated.reset();
  TCustomVal* value = record.Current;
  if (value && IsDomainChecked(record.Point.Attr) &&
      (dynamic_cast<TAtomVal*>(value) || dynamic_cast<TStructVal*>(value)) &&
      !CheckValueDomain(record.Point.Engine, record.Point.Attr, value, true))
    return;
  record.Accumulated = TCustomVal::Copy(value, true);
}

// The modifier's current value is only borrowed, while the caller receives ownership, hence the
// copy.
std::unique_ptr<TCustomVal> TInFunc_AnySimpleEqual::CalcReverse(TInReverseRec& record) {
  return TCustomVal::Copy(record.Point.GetModifier().CurrentValue(), true);
}

void TInFunc_AnySimpleEqual::CalcFull(TFullInExec& exec) { SetNew(exec, GetParamValue(exec, 1)); }

void TInFunc_AnySimpleEqual::OnDirect(TFullInExec& exec, TDirectIID& data) {
  TCustomVal* value = TValRef::GetVal(data.NewValue.get());
  // A refused value leaves the attribute as it was; it does not empty it.
  if (PassesDomain(exec, value))
    SetNew(exec, TCustomVal::Copy(value, true));
  else
    Keep(exec);
}

void TInFunc_AnySimpleEqual::OnData(TFullInExec& exec, TURDataIID& data) {
  switch (data.Phase()) {
    case wpReset: {
      TCustomVal* value = TValRef::GetVal(data.Value.get());
      if (PassesDomain(exec, value))
        SetNew(exec, TCustomVal::Copy(value, true));
      else
        Keep(exec);
      return;
    }
    case wpUnset: SetNew(exec, nullptr); return;
    default: break;
  }
  // Both handled phases return, so this line is reached for other phases alone and turns them into
  // an error.
  RaiseCaseOutOfRangeProc("D.Phase");
}

void TInFunc_AnySimpleEqual::OnEvent(TFullInExec& exec, TUREventIID& data) {
  switch (data.Phase()) {
    // The handler takes no value from the event, so the input is read again.
    case wpReset: SetNew(exec, GetParamValue(exec, 1)); return;
    case wpUnset: SetNew(exec, nullptr); return;
    default: break;
  }
  RaiseCaseOutOfRangeProc("D.Phase");
}

// --- TInFunc_AnySimpleEqualWithoutUnset -----------------------------------------------------

void TInFunc_AnySimpleEqualWithoutUnset::FillDecl(TInFuncDecl& decl) const {
  TInFunc_AnySimpleEqual::FillDecl(decl);
  decl.Caption = "Присвоение";
  decl.ShortCaption = "=[nil]";
  decl.Hint = "Присвоение";
  // Parameter 1 exists because the base FillDecl has already run; the call has to stay first.
  decl.Params->GetParam(1)->ChainOption3 = 1;
}

void TInFunc_AnySimpleEqualWithoutUnset::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> value = GetParamValue(exec, 1);
  // The test is for a missing value object. A value object that is itself unset is still assigned.
  if (value)
    SetNew(exec, std::move(value));
  else
    Keep(exec);
}

void TInFunc_AnySimpleEqualWithoutUnset::OnData(TFullInExec& exec, TURDataIID& data) {
  // Just the unset phase is intercepted; the base handles a reset, domain test included, and
  // raises on an unknown phase.
  if (data.Phase() == wpUnset) return Keep(exec);
  TInFunc_AnySimpleEqual::OnData(exec, data);
}

void TInFunc_AnySimpleEqualWithoutUnset::OnEvent(TFullInExec& exec, TUREventIID& data) {
  if (data.Phase() == wpUnset) return Keep(exec);
  TInFunc_AnySimpleEqual::OnEvent(exec, data);
}

// --- TInFunc_AtomBack -----------------------------------------------------------------------

void TInFunc_AtomBack::FillDecl(TInFuncDecl& decl) const {
  TInFunc_AnySimpleEqualWithoutUnset::FillDecl(decl);
  decl.Caption = "Back [=* без опустошения инициализационное]";
  decl.ShortCaption = "Back";
  decl.Hint = "Простое равно";
  decl.Params->GetParam(1)->SeveralSources = 1;
}

namespace {

// A missing value object and an unset one both count as no value.
bool IsSet(TCustomVal* value) { return value && !value->IsUnset(); }

}  // namespace

void TInFunc_AtomBack::OnDirect(TFullInExec& exec, TDirectIID& data) {
  // The first value wins: on an empty attribute fed 5 and then 7, the 5 is taken and the 7 finds
  // the attribute set and is ignored.
  if (IsSet(Current(exec))) return Keep(exec);
  SetNew(exec, TCustomVal::Copy(TValRef::GetVal(data.NewValue.get()), true));
}

void TInFunc_AtomBack::OnData(TFullInExec& exec, TURDataIID& data) {
  // The phase is not consulted, so a set attribute survives the unset of its source as well as a
  // new value.
  if (IsSet(Current(exec))) return Keep(exec);
  SetNew(exec, TCustomVal::Copy(TValRef::GetVal(data.Value.get()), true));
}

// --- TInFunc_AnyMultySimpleEqualWithClearing ------------------------------------------------

void TInFunc_AnyMultySimpleEqualWithClearing::FillDecl(TInFuncDecl& decl) const {
  TInFunc_AnySimpleEqual::FillDecl(decl);
  decl.Caption = "Присвоение (c опустошением, из множества источников)";
  decl.ShortCaption = "=[nil]*";
  decl.Hint = "Позволяет строить множество источников данных. Реагирует на выемку значения по "
              "Unset. ";
  decl.Params->GetParam(1)->SeveralSources = 1;
}

void TInFunc_AnyMultySimpleEqualWithClearing::AccumulateParamValue(TParamAccumulateRec& record) {
  // Returning before the base method matters, since that method begins by dropping the accumulated
  // value. Sources giving A, unset, B, unset therefore end with B, provided B passes the domain
  // test.
  if (!record.Current || record.Current->IsUnset()) return;
  TInFunc_AnySimpleEqual::AccumulateParamValue(record);
}

}  // namespace kr
