/*
 * Computes list attributes from the values fed to their inputs, and one single value from the end
 * of a fed list. Each list functional has a full calculation that rebuilds or reconciles the
 * result, and handlers for direct changes and list edits that touch just the elements concerned.
 * The collecting functional keeps one element per fed value. The union and the intersection look
 * into the other input's list before they decide whether an element stays or enters. When a whole
 * list is replaced and single edits no longer suffice, these two fall back to the full calculation
 * with the new list put in the place of the changed one.
 */
#include "functionals/inputs/in_func_lists.h"

#include <utility>
#include <vector>

#include "data/values/list_values.h"
#include "data/engine/value_iterators.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"

namespace kr {

// The log object is built at the first call, so code that logs during static initialisation of
// another unit still finds it constructed.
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
  // Drops the inputs the base declaration may have added, so that the input added next is number
  // 1, the number CalcFull walks.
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
  // Without the test for zero the line would also be written at n = 0, as 0 % 500 is 0. With 1200
  // pairs it appears at 500 and 1000.
  if (n <= 0 || n % 500 != 0) return;
  InFuncSimplestLog().Write("Идет пересчет: " + std::to_string(n) + " из " +
                            std::to_string(total) + ": " + attr.Name + " %");
}

// The list attribute takes part in a relation.
bool IsRelationList(const TAttr& attr) { return attr.IsList() && LinkIsRelationEnd(attr.X1); }

}  // namespace

// Rebuilds the list with its uniqueness check off, so equal fed values each get an element. The
// flag is put back on the normal path and on an exception alike; a new early exit must do the
// same, or the list would stay without its check.
void TInFunc_ListOfValues::CalcFull(TFullInExec& exec) {
  TListVal& list = ListOf(exec);
  const std::uint8_t unique = list.Unique;
  list.Unique = 0;
  try {
    int n = 0;
    if (IsRelationList(exec.Attr())) {
      // The fed values are copied out first: the walk may reach the list being rebuilt.
      std::vector<std::unique_ptr<TCustomVal>> values;
      std::vector<std::unique_ptr<TCustomVal>> keys;
      // Values and keys go into two parallel vectors, and the same index in both makes one pair.
      WalkParamValues(exec, 1, [&](TCustomVal* value, TCustomVal* key) {
        values.push_back(TCustomVal::Copy(value, true));
        keys.push_back(TCustomVal::Copy(key, true));
      });
      // Clearing has to wait until the copies are complete: if the walk reads this very list, an
      // earlier clearing would leave it nothing to collect.
      ClearList(exec);
      const int total = static_cast<int>(values.size());
      for (std::size_t i = 0; i < values.size(); ++i) {
        AddValues(exec, keys[i].get(), false, values[i].get());
        Progress(++n, total, exec.Attr());
      }
    } else {
      // Taken before the clearing, after which the count would be gone. It is the size of the
      // previous content, not the number of fed pairs, and serves the progress line only.
      const int total = list.Count();
      ClearList(exec);
      // Outside a relation the pairs are inserted straight from the walk, which spares a copy of
      // every value.
      WalkParamValues(exec, 1, [&](TCustomVal* value, TCustomVal* key) {
        AddValues(exec, key, false, value);
        Progress(++n, total, exec.Attr());
      });
    }
  } catch (...) {
    list.Unique = unique;
    throw;
  }
  list.Unique = unique;
}

// A single value is one element under the key its functional gave it (a sorting's object under
// its key); a list brings its own keys.
void TInFunc_ListOfValues::OnDirect(TFullInExec& exec, TDirectIID& data) {
  // The old elements leave before the new ones enter. In the other order a value present in both
  // could be removed right after its insertion. A nil side is skipped, so a first value only adds
  // and a cleared one only removes.
  if (TCustomVal* old = TValRef::GetVal(data.OldValue.get()))
    RemoveValues(exec, TValRef::GetVal(data.OldKey.get()), true, old);
  if (TCustomVal* value = TValRef::GetVal(data.NewValue.get()))
    AddValues(exec, TValRef::GetVal(data.NewKey.get()), false, value);
}

void TInFunc_ListOfValues::OnListInsert(TFullInExec& exec, TListInsertIID& data) {
  AddValue(exec, data.Data, false, data.Key);
}

void TInFunc_ListOfValues::OnListDelete(TFullInExec& exec, TListDeleteIID& data) {
  RemoveValue(exec, data.Data, true, data.Key);
}

// An arriving value is inserted under the key it came with, and a leaving one is removed by the
// same key and value. Another phase raises an error before the list is touched.
void TInFunc_ListOfValues::OnData(TFullInExec& exec, TURDataIID& data) {
  TCustomVal* value = TValRef::GetVal(data.Value.get());
  TCustomVal* key = TValRef::GetVal(data.Other.get());
  switch (data.Phase()) {
    case wpReset: AddValues(exec, key, false, value); return;
    case wpUnset: RemoveValues(exec, key, true, value); return;
    default: break;
  }
  RaiseCaseOutOfRangeProc("D.Phase");
}

void TInFunc_ListOfValues::OnEvent(TFullInExec& exec, TUREventIID& data) {
  const TWavePhase phase = data.Phase();
  // The phase is checked before the walk, so the loop below has just two cases to tell apart:
  // unset removes, otherwise reset adds.
  if (phase != wpReset && phase != wpUnset) RaiseCaseOutOfRangeProc("UR.Phase");
  // The pairs the event brings: the values arriving through the impulse's socket.
  std::vector<std::unique_ptr<TCustomVal>> values;
  // The values are copied during the walk and applied after it, so the list does not change while
  // it is being read. The keys are ignored here, and the loop below passes nil for them.
  WalkParamValues(
      exec.Point, 1, exec.FuncKind, dynamic_cast<TFullIncomingImpulse*>(exec.Impulse),
      [&](TCustomVal* value, TCustomVal*) { values.push_back(TCustomVal::Copy(value, true)); },
      true);
  for (auto& value : values) {
    if (phase == wpUnset)
      RemoveValues(exec, nullptr, true, value.get());
    else
      AddValues(exec, nullptr, false, value.get());
  }
}

// --- The two-list functionals --------------------------------------------------------------

namespace {

using TElement = std::pair<std::unique_ptr<TAtomValue>, std::unique_ptr<TAtomValue>>;

// Copies of the (value, key) elements of a list value; none for nil or a single value.
std::vector<TElement> ElementsOf(TCustomVal* value) {
  // Walking moves the list's own current position, so a caller can't rely on that position
  // afterwards. As the result holds copies, the caller may remove elements from the same list
  // while it goes through them.
  std::vector<TElement> elements;
  auto* list = dynamic_cast<TListVal*>(value);
  if (!list) return elements;
  for (int i = 0; i < list->Count(); ++i) {
    list->SetPosition(i);
    elements.emplace_back(TAtomValue::Copy(list->CurrentValue()),
                          TAtomValue::Copy(list->CurrentKey()));
  }
  return elements;
}

// A single value that is no list also counts as empty here, not as a list of one.
bool IsEmptyList(TCustomVal* value) {
  auto* list = dynamic_cast<TListVal*>(value);
  return !list || list->Count() == 0;
}

// Looks for value and key together; nil and single values hold nothing. Note that the call takes
// the key before the data, the reverse of this function's own order.
bool Holds(TCustomVal* value, TAtomValue* data, TAtomValue* key) {
  auto* list = dynamic_cast<TListVal*>(value);
  return list && ListEditing().ContainsExact(*list, key, data);
}

}  // namespace

void TInFunc_TwoListsCustom::FillDecl(TInFuncDecl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  decl.FixedType = 1;
  decl.Shapes = 156;
  decl.Params->Clear();
  AddParam(*decl.Params, "Первый список", "", false, true);
  AddParam(*decl.Params, "Второй список", "", false, true);
}

TType* TInFunc_TwoListsCustom::GetParamType(int, const TFuncPnt& point) const {
  return point.ValueType();
}

// The second value is only logged, not refused: the calculation goes on with the last one.
void TInFunc_TwoListsCustom::AccumulateParamValue(TParamAccumulateRec& record) {
  if (record.Accumulated) InFuncSimplestLog().Write("Должен быть единственный параметр");
  KeepLastValue(record);
}

// The two owners must live until CalcWith returns, because it gets bare pointers into them.
void TInFunc_TwoListsCustom::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> first = GetParamValue(exec, 1);
  std::unique_ptr<TCustomVal> second = GetParamValue(exec, 2);
  CalcWith(exec, first.get(), second.get());
}

// A derived functional has to override this, since CalcFull and CalcReplacing both end here.
void TInFunc_TwoListsCustom::CalcWith(TFullInExec&, TCustomVal*, TCustomVal*) {
  RaiseAbstractCall();
}

// Answers 0 when the change did not come through an incoming impulse. OtherList and CalcReplacing
// then both treat it like input 2.
int TInFunc_TwoListsCustom::ImpulseParam(TFullInExec& exec) {
  auto* impulse = dynamic_cast<TFullIncomingImpulse*>(exec.Impulse);
  return impulse ? impulse->ParamNo : 0;
}

std::unique_ptr<TCustomVal> TInFunc_TwoListsCustom::OtherList(TFullInExec& exec) {
  return GetParamValueAt(exec.Point, ImpulseParam(exec) == 1 ? 2 : 1, exec.FuncKind);
}

// The new value comes from the impulse and only the other list is read. The order of the arguments
// keeps first and second in place for CalcWith.
void TInFunc_TwoListsCustom::CalcReplacing(TFullInExec& exec, TCustomVal* value) {
  std::unique_ptr<TCustomVal> other = OtherList(exec);
  if (ImpulseParam(exec) == 1)
    CalcWith(exec, value, other.get());
  else
    CalcWith(exec, other.get(), value);
}

void TInFunc_ListUnion::FillDecl(TInFuncDecl& decl) const {
  TInFunc_TwoListsCustom::FillDecl(decl);
  decl.Caption = "Объединение списков";
  decl.ShortCaption = "L+";
  decl.IconKey = ":add:scroll::scroll";
  decl.Hint = "Результат содержит елементы, которые есть или в первом списке или во втором или "
              "в обоих";
}

// Reconciles the result in place instead of rebuilding it, so elements that remain valid are not
// removed and inserted again. With the result 1, 2, 3 and the lists (2) and (3, 4), 1 is found in
// neither and goes, 2 and 3 stay, and 4 is added.
void TInFunc_ListUnion::CalcWith(TFullInExec& exec, TCustomVal* first, TCustomVal* second) {
  if (IsEmptyList(first) && IsEmptyList(second)) return ClearList(exec);
  for (auto& [value, key] : ElementsOf(&ListOf(exec)))
    if (!Holds(first, value.get(), key.get()) && !Holds(second, value.get(), key.get()))
      RemoveValue(exec, value.get(), true, key.get());
  AddValues(exec, nullptr, true, first);
  AddValues(exec, nullptr, true, second);
}

// Replacing a whole list recalculates everything. A single old value is removed only if the other
// list does not hold it, since the union still needs it there; then the new value is added.
void TInFunc_ListUnion::OnDirect(TFullInExec& exec, TDirectIID& data) {
  TCustomVal* old = TValRef::GetVal(data.OldValue.get());
  TCustomVal* value = TValRef::GetVal(data.NewValue.get());
  if (dynamic_cast<TListVal*>(old)) return CalcReplacing(exec, value);
  if (old) {
    std::unique_ptr<TCustomVal> other = OtherList(exec);
    if (!Holds(other.get(), AtomOf(old), nullptr)) RemoveValue(exec, AtomOf(old), true, nullptr);
  }
  if (value) AddValues(exec, nullptr, true, value);
}

void TInFunc_ListUnion::OnListInsert(TFullInExec& exec, TListInsertIID& data) {
  AddValue(exec, data.Data, true, data.Key);
}

// An element deleted from one list stays in the union as long as the other list has it with the
// same key.
void TInFunc_ListUnion::OnListDelete(TFullInExec& exec, TListDeleteIID& data) {
  std::unique_ptr<TCustomVal> other = OtherList(exec);
  if (!Holds(other.get(), data.Data, data.Key)) RemoveValue(exec, data.Data, true, data.Key);
}

void TInFunc_ListIntersection::FillDecl(TInFuncDecl& decl) const {
  TInFunc_TwoListsCustom::FillDecl(decl);
  decl.Caption = "Пересечение списков";
  decl.ShortCaption = "L*";
  decl.IconKey = ":op_mul:scroll::scroll";
  decl.Hint = "Результат содержит елементы, которые есть и в первом и во втором параметрах";
}

// One empty list is enough to empty the result. Otherwise elements missing from either list go
// first, then common ones not yet present are inserted. With the result 1, 2 and the lists (2, 3)
// and (2, 3, 4), 1 goes, 2 stays and 3 enters.
void TInFunc_ListIntersection::CalcWith(TFullInExec& exec, TCustomVal* first,
                                        TCustomVal* second) {
  if (IsEmptyList(first) || IsEmptyList(second)) return ClearList(exec);
  for (auto& [value, key] : ElementsOf(&ListOf(exec)))
    if (!Holds(first, value.get(), key.get()) || !Holds(second, value.get(), key.get()))
      RemoveValue(exec, value.get(), true, key.get());
  for (auto& [value, key] : ElementsOf(first))
    if (Holds(second, value.get(), key.get()) && !FindValue(exec, value.get(), key.get()))
      InsertElement(exec, value.get(), key.get());
}

void TInFunc_ListIntersection::OnDirect(TFullInExec& exec, TDirectIID& data) {
  TCustomVal* old = TValRef::GetVal(data.OldValue.get());
  TCustomVal* value = TValRef::GetVal(data.NewValue.get());
  // Not strict, unlike in the union: the old value may never have been in the other list, and then
  // the result has no such element.
  if (old) RemoveValues(exec, nullptr, false, old);
  if (dynamic_cast<TListVal*>(value)) return CalcReplacing(exec, value);
  TAtomValue* atom = AtomOf(value);
  // The cheap look into the result comes first, so the other list is read only when an insertion
  // is still possible.
  if (!atom || FindValue(exec, atom, nullptr)) return;
  std::unique_ptr<TCustomVal> other = OtherList(exec);
  if (Holds(other.get(), atom, nullptr)) InsertElement(exec, atom, nullptr);
}

void TInFunc_ListIntersection::OnListInsert(TFullInExec& exec, TListInsertIID& data) {
  if (FindValue(exec, data.Data, data.Key)) return;
  std::unique_ptr<TCustomVal> other = OtherList(exec);
  if (Holds(other.get(), data.Data, data.Key)) InsertElement(exec, data.Data, data.Key);
}

// Leaving one list is enough to leave the intersection, so the other list is not consulted. The
// removal is not strict, as the element may never have been common to both.
void TInFunc_ListIntersection::OnListDelete(TFullInExec& exec, TListDeleteIID& data) {
  RemoveValue(exec, data.Data, false, data.Key);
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

// The fed value comes from input 1 or from a direct change. In the full mode it is held by a local
// owner until the end, in the impulse mode it stays with the impulse data.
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
  // The result is created before the list is examined and is written in every case. For nil, a
  // single value or an empty list, the new value goes out just as it was created.
  std::unique_ptr<TCustomVal> result = CreateResultVal(exec.Point);
  auto* list = dynamic_cast<TListVal*>(fed);
  if (list && list->Count() > 0) {
    // Positions start at 0, so a list of three elements is read at position 2.
    list->SetPosition(list->Count() - 1);
    TAtomValue* target = AtomOf(result.get());
    TAtomValue* element = list->CurrentValue();
    if (target && element) target->Assign(*element);
  }
  modifier->NewVal = std::move(result);
}

}  // namespace kr
