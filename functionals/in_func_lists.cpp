/*
 * Incoming functionals that work with lists: one gathers every value fed to its parameter into a
 * list attribute, the other takes a single element out of a fed list. The gathering one has two
 * paths: CalcFull empties the list and fills it again, while the On... handlers apply just the
 * change an impulse brings. Both paths add through the same AddValues and AddValue family, so they
 * must agree on what a fed value contributes.
 */
#include "functionals/in_func_lists.h"

#include <utility>
#include <vector>

#include "data/list_values.h"
#include "data/value_iterators.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"

namespace kr {

// The log object is made on the first call, so its construction does not depend on the order in
// which global objects are initialised.
const TSysLog& InFuncSimplestLog() {
  static const TSysLog log("omInFuncSimplest");
  return log;
}

// --- TInFunc_ListOfValues -------------------------------------------------------------------

void TInFunc_ListOfValues::FillDecl(TInFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  decl.Caption = "Список значений";
  decl.ShortCaption = "L=";
  decl.IconKey = "scroll";
  decl.Hint = "Содержит весь список значений, поданых на параметр";
  decl.FixedType = 1;
  decl.Shapes = 156;
  // Drops whatever parameters the parent may have declared, so the one added next is number 1, the
  // number CalcFull and OnEvent read.
  decl.Params->Clear();
  AddParam(*decl.Params, "=", "", true, true);
}

TType* TInFunc_ListOfValues::GetParamType(int, const TFuncPnt& point) const {
  return point.ValueType();
}

namespace {

using TPair = std::pair<std::unique_ptr<TCustomVal>, std::unique_ptr<TCustomVal>>;

// Writes the progress line after every 500th pair. The line ends with a literal percent sign.
void Progress(int n, int total, const TAttr& attr) {
  if (n <= 0 || n % 500 != 0) return;
  InFuncSimplestLog().Write("Идет пересчет: " + std::to_string(n) + " из " +
                            std::to_string(total) + ": " + attr.Name + " %");
}

// The list attribute takes part in a relation.
bool IsRelationList(const TAttr& attr) { return attr.IsList() && LinkIsRelationEnd(attr.X1); }

}  // namespace

// Rebuilds the list from nothing. In a relation the values are gathered before the list is
// cleared; otherwise they are added directly while the walk runs. Unique is held at 0 throughout
// and gets its former value back on normal exit and on an exception alike.
void TInFunc_ListOfValues::CalcFull(TFullInExec& exec) {
  TListVal& list = ListOf(exec);
  const std::uint8_t unique = list.Unique;
  list.Unique = 0;
  try {
    int n = 0;
    if (IsRelationList(exec.Attr())) {
      // The fed values are copied out first: the walk may reach the list being rebuilt.
      std::vector<std::unique_ptr<TCustomVal>> values;
      ForEachParamValue(exec.Point.Engine, exec.Point, 1,
                        dynamic_cast<TFullIncomingImpulse*>(exec.Impulse),
                        [&](TCustomVal* value, TCustomVal*) {
                          values.push_back(TCustomVal::Copy(value, true));
                        });
      // Must stay after the walk: clearing earlier could remove values that the walk has yet to
      // reach.
      ClearList(exec);
      const int total = static_cast<int>(values.size());
      for (auto& value : values) {
        AddValues(exec, nullptr, false, value.get());
        Progress(++n, total, exec.Attr());
      }
    } else {
      // Read before the list is cleared. The number of incoming values is not known in advance, so
      // the progress line shows the former size as its total, and the running number may pass it.
      const int total = list.Count();
      ClearList(exec);
      const std::uint8_t kind = exec.Point.FuncKind;
      // The walk reads the point's FuncKind, so the point carries the execution's kind while it
      // runs. The former kind is restored on both exits, since the point is used again afterwards.
      exec.Point.FuncKind = exec.FuncKind;
      try {
        ForEachParamValue(exec.Point.Engine, exec.Point, 1,
                          dynamic_cast<TFullIncomingImpulse*>(exec.Impulse),
                          [&](TCustomVal* value, TCustomVal*) {
                            AddValues(exec, nullptr, false, value);
                            Progress(++n, total, exec.Attr());
                          });
      } catch (...) {
        exec.Point.FuncKind = kind;
        throw;
      }
      exec.Point.FuncKind = kind;
    }
  } catch (...) {
    list.Unique = unique;
    throw;
  }
  list.Unique = unique;
}

// The old value's contribution is taken out before the new one is added. Either side may be nil:
// with no old value this is a pure addition, with no new value a pure removal.
void TInFunc_ListOfValues::OnDirect(TFullInExec& exec, TDirectIID& data) {
  if (TCustomVal* old = TValRef::GetVal(data.OldValue.get())) RemoveValues(exec, nullptr, true, old);
  if (TCustomVal* value = TValRef::GetVal(data.NewValue.get()))
    AddValues(exec, nullptr, false, value);
}

void TInFunc_ListOfValues::OnListInsert(TFullInExec& exec, TListInsertIID& data) {
  AddValue(exec, data.Data, false, data.Key);
}

void TInFunc_ListOfValues::OnListDelete(TFullInExec& exec, TListDeleteIID& data) {
  RemoveValue(exec, data.Data, true, data.Key);
}

void TInFunc_ListOfValues::OnData(TFullInExec& exec, TURDataIID& data) {
  TCustomVal* value = TValRef::GetVal(data.Value.get());
  switch (data.Phase()) {
    // The reset phase is the one that adds and the unset phase the one that removes; OnEvent
    // follows the same rule. Other phases raise an error.
    case wpReset: AddValues(exec, nullptr, false, value); return;
    case wpUnset: RemoveValues(exec, nullptr, true, value); return;
    default: break;
  }
  RaiseCaseOutOfRangeProc("D.Phase");
}

void TInFunc_ListOfValues::OnEvent(TFullInExec& exec, TUREventIID& data) {
  const TWavePhase phase = data.Phase();
  // Checked before anything is read, so the loop at the end can treat every phase other than
  // wpUnset as an addition.
  if (phase != wpReset && phase != wpUnset) RaiseCaseOutOfRangeProc("UR.Phase");
  // The pairs the event brings: the values arriving through the impulse's socket.
  std::vector<std::unique_ptr<TCustomVal>> values;
  // The kind is switched for the reading alone and restored before the list is changed. The values
  // are copied because the record's Value is replaced as the iteration moves on.
  const std::uint8_t kind = exec.Point.FuncKind;
  exec.Point.FuncKind = exec.FuncKind;
  try {
    std::unique_ptr<TGetParamDataRec> record = NewParamData(
        exec.Point, 1, true, dynamic_cast<TFullIncomingImpulse*>(exec.Impulse));
    while (NextParamValue(exec.Point.Engine, *record))
      values.push_back(TCustomVal::Copy(TValRef::GetVal(record->Value.get()), true));
  } catch (...) {
    exec.Point.FuncKind = kind;
    throw;
  }
  exec.Point.FuncKind = kind;
  for (auto& value : values) {
    if (phase == wpUnset)
      RemoveValues(exec, nullptr, true, value.get());
    else
      AddValues(exec, nullptr, false, value.get());
  }
}

// --- TInFunc_ListMaxValue -------------------------------------------------------------------

void TInFunc_ListMaxValue::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Взятие значения при максимальном ключе";
  decl.ShortCaption = "Lmax";
  decl.IconKey.clear();
  decl.Hint = "Взятие значения при максимальном ключе";
  decl.FixedType = 1;
  decl.Shapes = 172;
  decl.Params->Clear();
  AddParam(*decl.Params, "main", "", false, false);
}

TType* TInFunc_ListMaxValue::GetParamType(int, const TFuncPnt& point) const {
  return point.ValueType();
}

// A full calculation reads the parameter, while an impulse supplies the list as its new value;
// both then share the extraction below. In full mode owned keeps the value alive while fed points
// at it; in impulse mode fed is borrowed from the impulse and must not be freed here.
void TInFunc_ListMaxValue::Execute(TFullInExec& exec, int mode) {
  std::unique_ptr<TCustomVal> owned;
  TCustomVal* fed = nullptr;
  switch (mode) {
    case imFull:
      owned = GetParamValue(exec, 1);
      fed = owned.get();
      break;
    case imImpulse: {
      TInImpulseData* data = exec.Impulse ? exec.Impulse->Data.get() : nullptr;
      auto* direct = dynamic_cast<TDirectIID*>(data);
      if (!direct) RaiseUnexpectedBranch("Data is TDirectIID");
      fed = TValRef::GetVal(direct->NewValue.get());
      break;
    }
    default: RaiseCaseOutOfRangeProc("mode");
  }
  TSingleModifier* modifier = exec.SingleModifier();
  if (!modifier) RaiseUnexpectedBranch("Modifier is TSingleModifier");
  // Created before the list is examined, so a nil, non-list or empty input still replaces NewVal
  // with a fresh result that has nothing assigned to it.
  std::unique_ptr<TCustomVal> result = CreateResultVal(exec.Point);
  auto* list = dynamic_cast<TListVal*>(fed);
  if (list && list->Count() > 0) {
    // No keys are compared: the last element stands for the greatest key, which relies on the list
    // being in key order. Positions start at 0, so a list of 3 is read at position 2. This moves
    // the fed list's own current position.
    list->SetPosition(list->Count() - 1);
    TAtomValue* target = AtomOf(result.get());
    TAtomValue* element = list->CurrentValue();
    if (target && element) target->Assign(*element);
  }
  modifier->NewVal = std::move(result);
}

}  // namespace kr
