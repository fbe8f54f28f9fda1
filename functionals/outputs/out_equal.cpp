/*
 * Outgoing functionals that hand a value on as it is stored, or locked, keyed, negated or reduced
 * to a logic flag, and the bridge through which the data engine runs functionals. On a read the
 * bridge takes the functional by position or from the socket, sets its CallFlags from the
 * parameters present, calls Calculate and turns the result into a value the engine owns. On a
 * reverse the functional puts the value to be stored into the modifier of the exec. Incoming
 * functionals go through the same bridge for execution, limits, reverses and events.
 */
#include "functionals/outputs/out_equal.h"

#include <algorithm>
#include <vector>

#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/values/storage_strategies.h"
#include "data/actions/transact_errors.h"
#include "foundation/base/errors.h"
#include "functionals/registry/func_manager.h"
#include "functionals/core/source_funcs.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/declaration.h"

namespace kr {

void TOutFunc_AtomEqual::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Caption = "Равно";
  decl.Hint = "Дублирование хранимого значения";
  decl.ShortCaption = "=";
  decl.SourceType = 1;
  decl.ReverseAllowed = 1;
}

// Nothing is copied here: the result refers to the record's source and must be used while the
// record lives. RunCalculate makes the copy that leaves this code.
std::unique_ptr<TOutResult> TOutFunc_AtomEqual::Calculate(TOutCalcRecord& record) {
  return TOutResult::Borrowed(record.Source.get());
}

void TOutFunc_AtomEqual::ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  // Equality is its own inverse, so the value asked for is the value to store. The modifier gets a
  // copy of its own and the impulse keeps its value.
  modifier.NewVal = TCustomVal::Copy(SingleReverseValue(impulse), true);
}

void TOutFunc_ListEqual::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  decl.Caption = "Равно";
  decl.Hint = "Дублирование хранимого значения";
  decl.ShortCaption = "=";
  decl.ListTransport = 1;
  decl.KeyedResult = 1;
}

std::unique_ptr<TOutResult> TOutFunc_ListEqual::Calculate(TOutCalcRecord& record) {
  return TOutResult::Borrowed(record.Source.get());
}

namespace {

// The value's text, "NIL" for an unset value, "nil" for none.
std::string ElementText(const TAtomValue* value) {
  if (!value) return "nil";
  if (value->IsUnset()) return "NIL";
  return value->GetText();
}

}  // namespace

// Carries an insertion or a deletion of one element back into the stored list. Another kind of
// impulse, or a modifier that is not for a list, raises the unexpected-branch error before the
// list is touched.
void TOutFunc_ListEqual::ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) {
  auto* iterate = dynamic_cast<TIterateListReverseImpulse*>(&impulse);
  if (!iterate) RaiseUnexpectedBranch("LI is ...");
  auto* modifier = dynamic_cast<TListModifier*>(&exec.GetModifier());
  if (!modifier) RaiseUnexpectedBranch("Modifier is TListModifier");
  // The impulse carries the key first and the element's data second. The change is made at
  // once, so that the waves of the list's sockets read the list with it.
  TAtomValue* key = iterate->First;
  TAtomValue* data = iterate->Second;
  // ReverseInsert takes the data before the key, the opposite of the order in the impulse. An
  // insertion needs no search, so it leaves here before the locate.
  if (dynamic_cast<TInsertListReverseImpulse*>(iterate)) return ReverseInsert(exec, data, key);
  if (!dynamic_cast<TDeleteListReverseImpulse*>(iterate)) RaiseUnexpectedBranch("ILI is ...");
  // The exact locate makes the element current.
  if (!modifier->List || !ListEditing().ContainsExact(*modifier->List, key, data)) {
    TModifyCustom& point = exec.Point;
    // The text tells a missing part from an unset one: a deletion without data ends in "Val=nil",
    // one with an unset value in "Val=NIL". The error also carries the element, the attribute and
    // a copy of the object's address, so it does not depend on the object afterwards.
    throw ETransactError("Элемент списка не найден Key=" + ElementText(key) +
                             " Val=" + ElementText(data),
                         false, static_cast<std::int32_t>(point.Element), &point.Attr,
                         TAtomValue::Copy(point.Object.Addr.get()));
  }
  // No key is passed on: the element deleted is the one the locate above left current, so nothing
  // may move the list's position between the two calls.
  ReverseDeleteCurrent(exec);
}

// --- The equality and logic readers ----------------------------------------------------------

namespace {

// The logic value of a parameter: false for none and for an unset value.
bool IsTrue(TAtomValue* value) {
  // A value of another class fails the cast and counts as false as well, so a number bound as a
  // lock blocks like a false one.
  auto* logic = dynamic_cast<TAtomLogic*>(value);
  return logic && !logic->IsUnset() && logic->GetValue();
}

// Gives null when the attribute or its declaration is missing, and callers hand that on as the
// result type.
TType* LogicTypeOf(const TAttr* attr) {
  TDeclaration* decl = attr ? attr->Declaration : nullptr;
  return decl ? decl->Types->LogicType() : nullptr;
}

TType* LogicTypeAt(const TFuncPnt& point) {
  TDeclaration* decl = point.Declaration();
  return decl ? decl->Types->LogicType() : nullptr;
}

// The source-side lock may also be read from one element of an array.
constexpr std::uint8_t kNearLockShapes = shSingleSimple | sfArrayElem;

// A logic parameter: the point's logic type with the shapes given.
void LogicParamInfo(const TFuncPnt& point, TOutParamInfo& info, std::uint8_t shapes) {
  info.Type = LogicTypeAt(point);
  info.Shapes = shapes;
}

// A key parameter: the type the caller asks for keeps it, simple or interval by the shape asked
// for; without one any single value of the root type will do.
void KeyParamInfo(const TFuncPnt& point, TOutParamInfo& info) {
  if (info.Type) {
    // The interval bit wins if it is set, even together with the simple one; without it the key is
    // simple. The other bits the caller asked for are replaced by sfAlways and sfSingle.
    info.Shapes = static_cast<std::uint8_t>(((info.Shapes & sfInterval) ? sfInterval : sfSimple) |
                                            sfAlways | sfSingle);
    return;
  }
  info.Type = StandardTypeOf(point, 1);
  info.Shapes = shSingleAny;
}

}  // namespace

void TOutFunc_AtomEqualContext::FillDecl(TOutFuncDecl& decl) const {
  // The equality's declaration is the starting point, so the reverse stays allowed and SourceType
  // stays 1; the lines below add the key and its near parameter.
  TOutFunc_AtomEqual::FillDecl(decl);
  decl.Caption = "Равно с ключом";
  decl.Hint = "Дублирование хранимого значения + ключом";
  decl.ShortCaption = "=+key";
  decl.KeyedResult = 1;
  decl.NearParamMode = 2;
  decl.NearParamCaption = "ключ";
}

void TOutFunc_AtomEqualContext::NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  TOutFunc_AtomEqual::NearParamInfo(point, info);
  // KeyParamInfo reads info.Type and info.Shapes before it overwrites them, so it has to come
  // after the base.
  KeyParamInfo(point, info);
}

std::unique_ptr<TOutResult> TOutFunc_AtomEqualContext::Calculate(TOutCalcRecord& record) {
  std::unique_ptr<TOutResult> result = TOutResult::Borrowed(record.Source.get());
  // The key is built as a new atom and released into a reference that owns it, so it does not hang
  // on this method's locals. Without a near parameter the result carries no key.
  if (record.P1) result->KeyRef = std::make_unique<TValRef>(TAtomVal::CreateAtom(record.P1, nullptr).release(), true);
  return result;
}

void TOutFunc_EqualWithLogicLocker::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Caption = "Передача значения с логической блокировкой";
  decl.Hint = decl.Caption;
  decl.ShortCaption = decl.Caption;
  decl.ReverseAllowed = 1;
  decl.NearParamMode = 1;
  decl.NearParamCaption = "значение для блокирования передачи у источника";
  decl.FarParamMode = 1;
  decl.FarParamCaption = "значение для блокирования передачи у цели";
}

void TOutFunc_EqualWithLogicLocker::NearParamInfo(const TFuncPnt& point,
                                                  TOutParamInfo& info) const {
  TAtomOutgoingFunc::NearParamInfo(point, info);
  // The near lock accepts one more shape than the far lock below: it may come from an array
  // element.
  LogicParamInfo(point, info, kNearLockShapes);
}

void TOutFunc_EqualWithLogicLocker::GetFarParamInfo(const TFuncPnt& point,
                                                    TOutParamInfo& info) const {
  TAtomOutgoingFunc::GetFarParamInfo(point, info);
  LogicParamInfo(point, info, shSingleSimple);
}

// A lock takes part only when its parameter is given, and then anything but a set, true logic
// value blocks. With no parameters the value passes; with near true and far unset it is blocked;
// with near true and no far parameter it passes.
bool TOutFunc_EqualWithLogicLocker::Blocked(TAtomValue* near, TAtomValue* far) const {
  return (HasNearParam() && !IsTrue(near)) || (HasFarParam() && !IsTrue(far));
}

std::unique_ptr<TOutResult> TOutFunc_EqualWithLogicLocker::Calculate(TOutCalcRecord& record) {
  // A blocked read yields no result object at all, which differs from a result that holds an empty
  // value.
  if (Blocked(record.P1, record.P4)) return nullptr;
  return TOutResult::Borrowed(record.Source.get());
}

void TOutFunc_EqualWithLogicLocker::ExecuteReverse(TFullOutReverseExec& exec,
                                                   TReverseImpulse& impulse) {
  // A reverse carries no parameter values: only a given one could block it.
  if (Blocked(nullptr, nullptr)) {
    TModifyCustom& point = exec.Point;
    // The refusal comes before the modifier is looked at, so a blocked reverse leaves it
    // unchanged. The address is copied because the error outlives this call.
    throw ETransactError(
        "реверс не может отработать в данное значение, так как передача блокирована логическим "
        "значением",
        false, static_cast<std::int32_t>(point.Element), &point.Attr,
        TAtomValue::Copy(point.Object.Addr.get()));
  }
  auto* modifier = dynamic_cast<TSingleModifier*>(&exec.GetModifier());
  auto* single = dynamic_cast<TSingleReverseImpulse*>(&impulse);
  // Both casts are tested before either pointer is used; a list impulse or a list modifier ends
  // here.
  if (!modifier || !single) RaiseUnexpectedBranch("Impulse is TSingleReverseImpulse");
  modifier->NewVal = TCustomVal::Copy(single->Value, true);
}

// Starts from the atom base and not from the equality, so ReverseAllowed keeps whatever the base
// sets.
void TOutFunc_EqualWithKeyAndLogicLocker::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Caption = "Передача значения с логической блокировкой и ключом";
  decl.Hint = decl.Caption;
  decl.ShortCaption = decl.Caption;
  decl.KeyedResult = 1;
  decl.NearParamMode = 1;
  decl.NearParamCaption = "ключ";
  decl.NearParam2Mode = 1;
  decl.NearParam2Caption = "значение для блокирования передачи";
}

void TOutFunc_EqualWithKeyAndLogicLocker::NearParamInfo(const TFuncPnt& point,
                                                        TOutParamInfo& info) const {
  TAtomOutgoingFunc::NearParamInfo(point, info);
  KeyParamInfo(point, info);
}

// The first near parameter is the key, so the lock is described as the second one. It takes the
// single simple shape, without the array element the other lockers allow at the source.
void TOutFunc_EqualWithKeyAndLogicLocker::NearParam2Info(const TFuncPnt& point,
                                                         TOutParamInfo& info) const {
  TAtomOutgoingFunc::NearParam2Info(point, info);
  LogicParamInfo(point, info, shSingleSimple);
}

std::unique_ptr<TOutResult> TOutFunc_EqualWithKeyAndLogicLocker::Calculate(
    TOutCalcRecord& record) {
  // The engine's record carries no second near parameter: the lock is never bound there.
  std::unique_ptr<TOutResult> result = TOutResult::Borrowed(record.Source.get());
  // A key is attached when the near parameter is both declared as given and present in the record;
  // otherwise the value goes out without one.
  if (HasNearParam() && record.P1)
    result->KeyRef =
        std::make_unique<TValRef>(TAtomVal::CreateAtom(record.P1, nullptr).release(), true);
  return result;
}

void TListOutFunc_EqualWithLogicLocker::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  decl.Caption = "Передача значения с логической блокировкой";
  decl.Hint = decl.Caption;
  decl.ShortCaption = decl.Caption;
  decl.NearParamMode = 1;
  decl.NearParamCaption = "значение для блокирования передачи у источника";
  decl.FarParamMode = 1;
  decl.FarParamCaption = "значение для блокирования передачи у цели";
}

void TListOutFunc_EqualWithLogicLocker::NearParamInfo(const TFuncPnt& point,
                                                      TOutParamInfo& info) const {
  TListOutgoingFunc::NearParamInfo(point, info);
  LogicParamInfo(point, info, kNearLockShapes);
}

void TListOutFunc_EqualWithLogicLocker::GetFarParamInfo(const TFuncPnt& point,
                                                        TOutParamInfo& info) const {
  TListOutgoingFunc::GetFarParamInfo(point, info);
  LogicParamInfo(point, info, shSingleSimple);
}

std::unique_ptr<TOutResult> TListOutFunc_EqualWithLogicLocker::Calculate(
    TOutCalcRecord& record) {
  // The same rule as Blocked in the single-value locker: a given parameter that is not a set, true
  // logic value stops the transfer.
  const bool blocked =
      (HasNearParam() && !IsTrue(record.P1)) || (HasFarParam() && !IsTrue(record.P4));
  if (!blocked) return TOutResult::Borrowed(record.Source.get());
  TType* type = record.Attr ? record.Attr->AType : nullptr;
  // For an attribute of a class type a blocked read gives no result; for other types it gives a
  // list with its elements taken out.
  if (type && type->IsClass()) return nullptr;
  // The source belongs to the record, so the elements are removed from a copy and the stored list
  // keeps its contents.
  std::unique_ptr<TCustomVal> empty = TCustomVal::Copy(record.Source.get(), true);
  if (auto* list = dynamic_cast<TListVal*>(empty.get())) {
    while (list->Count() > 0) {
      // DeleteCurrent works on the current element, so the position is set again before each
      // deletion. A list of three takes three rounds, and an empty one skips the loop.
      list->First();
      list->DeleteCurrent();
    }
  }
  return TOutResult::Owned(std::move(empty));
}

void TOutFunc_AtomEqualByElem::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  decl.Caption = "Равно с блокировкой по номеру элемента массива";
  decl.Hint = "Применять для передачи значения в заданный номер элемента массива. Номер "
              "элемента - число.";
  decl.ShortCaption = "= по номеру элемента";
  // The equality's declaration has just allowed the reverse, so this must follow the base call to
  // switch it off.
  decl.ReverseAllowed = 0;
  decl.KeyedResult = 1;
  decl.NearParamMode = 1;
  decl.NearParamCaption = "Номер элемента массива";
  decl.FarParamMode = 1;
  decl.FarParamCaption = "Номер элемента массива";
}

// Passes the value when the element's number agrees with the numbers given at the source (n) and
// at the target (f). Both 0 lets every element through; n = 3 with f = 3 passes element 3; n = 3
// with f = 5 passes none; n = 3 with f = 0 passes elements 3 and 0.
std::unique_ptr<TOutResult> TOutFunc_AtomEqualByElem::Calculate(TOutCalcRecord& record) {
  // A parameter that is not given or is not a number reads as 0, which below means no number on
  // that side. A fraction is cut towards zero, so 2.9 selects element 2.
  auto number = [](bool given, TAtomValue* value) -> long long {
    auto* number = dynamic_cast<TAtomFloat*>(value);
    return given && number ? static_cast<long long>(number->GetValue()) : 0;
  };
  long long n = number(HasNearParam(), record.P1);
  long long f = number(HasFarParam(), record.P4);
  // A negative number on either side is meant to match nothing. Replacing the pair by 1 and 2, two
  // unequal nonzero numbers, sends it into the mismatch branch below.
  if (n < 0 || f < 0) {
    n = 1;
    f = 2;
  }
  const auto element = static_cast<long long>(record.Element);
  bool pass = false;
  if (n == 0 && f == 0)
    pass = true;
  else if (n != 0 && f != 0 && n != f)
    pass = false;
  else
    pass = element == n || element == f;
  if (pass) return TOutResult::Borrowed(record.Source.get());
  // A blocked element still gets a result: a copy of the source with its contents cleared.
  // Clearing the source itself would change the value the record holds.
  std::unique_ptr<TCustomVal> empty = TCustomVal::Copy(record.Source.get(), true);
  TCustomVal::Clear(empty.get());
  return TOutResult::Owned(std::move(empty));
}

void TOutFunc_LogicNot::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Caption = "Логическое отрицание";
  decl.Hint = "Логическое отрицание";
  decl.ShortCaption = "NOT";
  decl.SourceType = 4;
  decl.ReverseAllowed = 1;
}

std::unique_ptr<TOutResult> TOutFunc_LogicNot::Calculate(TOutCalcRecord& record) {
  // A missing source counts as false, so its negation is true. The null test must come first, as
  // it keeps ValToBool from being called without a value.
  const bool value = !record.Source || !ValToBool(record.Source.get());
  // The attribute's own value type is preferred for the result; the declaration's general logic
  // type is the fallback.
  TType* type = record.Attr ? record.Attr->ValueType() : nullptr;
  return TOutResult::Owned(ResultFromBool(type ? type : LogicTypeOf(record.Attr), value));
}

void TOutFunc_LogicNot::ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  // The value is copied first and inverted in place afterwards, so the impulse keeps what it asked
  // for. A reader that wants true makes the stored value false.
  modifier.NewVal = TCustomVal::Copy(SingleReverseValue(impulse), true);
  if (auto* logic = dynamic_cast<TAtomLogic*>(AtomOf(modifier.NewVal.get())))
    logic->SetValue(!logic->GetValue());
}

TType* TOutFunc_PresenceCustom::GetResultType(const TFuncPnt& point) const {
  return LogicTypeAt(point);
}

std::unique_ptr<TOutResult> TOutFunc_PresenceCustom::Calculate(TOutCalcRecord& record) {
  // Test supplies the answer and this method wraps it in the logic type of the attribute's
  // declaration, the counterpart of the type GetResultType reports for the point.
  return TOutResult::Owned(ResultFromBool(LogicTypeOf(record.Attr), Test(record.Source.get())));
}

void TOutFunc_HaveData::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  decl.Caption = "Наличие данных";
  decl.Hint = "Наличие данных в значении. = true, если данные есть. Например, если число <> 0, "
              "то результат = true)";
  decl.ShortCaption = "Наличие данных";
  decl.Shapes = shSingleAny;
}

void TOutFunc_NotHaveData::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  decl.Caption = "Отсутствие данных";
  decl.Hint = "Отсутствие данных в значении. = true, если данных нет. Например, если число = 0, "
              "то результат = true.";
  decl.ShortCaption = "Отсутствие данных";
  decl.Shapes = shSingleAny;
}

void TOutFunc_HaveDataInList::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  decl.Caption = "Наличие данных";
  decl.Hint = "Наличие данных в списке. = true, если количество элементов > 0";
  decl.ShortCaption = "Наличие данных в списке";
  // The caption is the same as for the single-value reader; the shapes tell them apart, shListAny
  // here against shSingleAny there.
  decl.Shapes = shListAny;
  decl.WholeValue = 1;
}

void TOutFunc_NotHaveDataInList::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  decl.Caption = "Отсутствие данных";
  decl.Hint = "Отсутствие данных в списоке. = true, если количество элементов = 0.";
  decl.ShortCaption = "Отсутствие данных";
  decl.Shapes = shListAny;
  decl.WholeValue = 1;
}

void TOutFunc_AtomStoredValueInitialized::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Caption = "Инициализированность хранимого значения";
  decl.Hint = "Инициализированность хранимого значения. True, если инициализировано.";
  decl.ShortCaption = "Init";
}

TType* TOutFunc_AtomStoredValueInitialized::GetResultType(const TFuncPnt& point) const {
  return LogicTypeAt(point);
}

std::unique_ptr<TOutResult> TOutFunc_AtomStoredValueInitialized::Calculate(
    TOutCalcRecord& record) {
  // Asks whether a value has been set and does not look at what it is. A missing source is
  // reported as not initialized.
  const bool initialized = record.Source && !record.Source->IsUnset();
  return TOutResult::Owned(ResultFromBool(LogicTypeOf(record.Attr), initialized));
}

void TOutFunc_OdnoIliDrugoe::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Caption = "Или (одно или другое значение)";
  decl.Hint = decl.Caption;
  decl.ShortCaption = "Или";
  decl.NearParamMode = 2;
  decl.NearParamCaption = "Значение, если НЕТ";
  decl.FarParamMode = 2;
  decl.FarParamCaption = "Условие";
  decl.NearParam2Mode = 2;
}

// Chooses between the source and the near value by the far condition. With source 10 and near 20,
// a true condition gives 10; a false, unset or absent one gives 20, or a result without a value if
// there is no near parameter.
std::unique_ptr<TOutResult> TOutFunc_OdnoIliDrugoe::Calculate(TOutCalcRecord& record) {
  if (HasFarParam() && IsTrue(record.P4)) return TOutResult::Borrowed(record.Source.get());
  if (!record.P1) return TOutResult::Borrowed(nullptr);
  // The near value is built anew in the attribute's value type, so the reader gets the type it
  // would have got from the source.
  return TOutResult::Owned(TAtomVal::CreateAtom(record.P1, record.Attr ? record.Attr->ValueType() : nullptr));
}

void TOutFunc_ObjHierTopVal::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  decl.Caption = "значение из вершины объектной иерархии";
  decl.Hint = decl.Caption;
  decl.ShortCaption = decl.Caption;
  decl.ReverseAllowed = 0;
}

// Climbs the parent links to the top object and reads the attribute there. For C under B under A,
// a read on C visits C, B and A and returns A's value. Objects outside a hierarchy and reads
// without an attribute fall back to plain equality.
std::unique_ptr<TOutResult> TOutFunc_ObjHierTopVal::Calculate(TOutCalcRecord& record) {
  TStructVal* object = record.Object;
  if (!object || !record.Attr || !object->IsHierarchical())
    return TOutFunc_AtomEqual::Calculate(record);
  // The climb runs on a copy: the wave point's own object stays where it is.
  std::unique_ptr<TStructVal> top(
      static_cast<TStructVal*>(TCustomVal::Copy(object, false).release()));
  // The starting object goes in first, so the list serves two purposes: a ring that leads back to
  // the start is noticed, and a size of 1 after the loop means no step was taken.
  std::vector<TObjId> passed{top->Addr->GetObjectID()};
  while (top->IsHierarchical() && !top->IsHierarchyTop()) {
    // The step moves the copy itself to its parent, so Addr and Type have to be read afresh on
    // every round; the parent may have a different parent attribute.
    top->StepInto(static_cast<std::uint32_t>(top->Type->HierarchyParentAttr()->IDA), 0, false);
    const TObjId id = top->Addr->GetObjectID();
    // Stored data can link A to B and B back to A. Without this test the climb would not end,
    // since neither of them is a top.
    if (std::find(passed.begin(), passed.end(), id) != passed.end())
      RaiseError("Объектная иерархия замкнута в кольцо");
    passed.push_back(id);
  }
  // The object is its own top: its value is the source the engine hands in (during a change
  // of the attribute the stored one is still the old value).
  if (passed.size() == 1) return TOutFunc_AtomEqual::Calculate(record);
  // The top object may be of another type than the one the read began on, so the attribute is
  // first mapped to the top's own. Without a counterpart the result holds no value.
  TAttr* attr = top->MapAttr(record.Attr);
  if (!attr) return TOutResult::Borrowed(nullptr);
  // The element number is kept through the climb: a read of element 2 returns element 2 of the
  // top's attribute.
  return TOutResult::Owned(top->ReadAttr(attr->IDA, record.Element));
}

namespace {

// Does not return, so callers can use the cast pointer straight after their check.
[[noreturn]] void RaiseNotRun(const TFunctional& functional) {
  RaiseError("Функционал " + FunctionalText(&functional) + " не исполняется движком данных");
}

// Builds a new functional that the caller owns. The list or single default is chosen by the
// attribute, and a null attribute counts as single.
std::unique_ptr<TFuncEx> OutFunctional(int position, const TAttr* attr) {
  const bool isList = attr && attr->IsList();
  std::unique_ptr<TFuncEx> functional =
      FuncManager().CreateFunctional(fmkOutgoing, TFuncManager::FuncOrDefault(position, isList));
  if (!functional) RaiseError("Исходящий функционал не задан");
  return functional;
}

}  // namespace

namespace {

// The value a reference holds, owned (a borrowed one copied); nil for none.
std::unique_ptr<TCustomVal> OwnedValue(std::unique_ptr<TValRef> value) {
  if (!value || !value->Val) return nullptr;
  // The value is taken out of its reference, which saves a copy; a borrowed value still has
  // another owner and must be copied.
  if (value->Owns) return std::unique_ptr<TCustomVal>(value->ExtractVal());
  return TCustomVal::Copy(value->Val, true);
}

// Runs the outgoing functional on the record and gives its value; with key given, also the
// result's key.
std::unique_ptr<TCustomVal> RunCalculate(TFunctional& functional, TOutCalcRecord& record,
                                         std::unique_ptr<TCustomVal>* key = nullptr) {
  auto* out = dynamic_cast<TOutgoingFunc*>(&functional);
  if (!out || out->IsPlaceholder()) RaiseNotRun(functional);
  // A socket's functional is kept between calls, so the flags are written on each run and do not
  // carry over from the last record. A record with P1 set and neither P4 nor FarVal gives
  // cfNearParam alone. The far flag can come from FarVal, which covers a far value that is not in
  // P4.
  out->CallFlags = static_cast<std::uint8_t>((record.P1 ? cfNearParam : 0) |
                                             (record.P4 || record.FarVal ? cfFarParam : 0));
  std::unique_ptr<TOutResult> result = out->Calculate(record);
  if (key) *key = OwnedValue(TOutResult::TakeKey(result.get()));
  // A borrowed result points into the record, so the value is made independent here, before the
  // result object goes.
  return OwnedValue(TOutResult::TakeValue(result.get()));
}

}  // namespace

std::unique_ptr<TCustomVal> TEngineFunctionalsImpl::Calculate(int position,
                                                              TOutCalcRecord& record) {
  std::unique_ptr<TFuncEx> functional = OutFunctional(position, record.Attr);
  return RunCalculate(*functional, record);
}

std::unique_ptr<TCustomVal> TEngineFunctionalsImpl::CalculateSocket(TSocket& socket,
                                                                    TOutCalcRecord& record) {
  // Position 0 stands for the default functional, so a socket without one reads like a plain
  // equality.
  if (!socket.OutFunc) return Calculate(0, record);
  auto* out = dynamic_cast<TOutgoingFunc*>(socket.OutFunc.get());
  // A placeholder on the socket passes the value as the equality does.
  if (!out || out->IsPlaceholder()) return Calculate(0, record);
  return RunCalculate(*out, record);
}

std::unique_ptr<TCustomVal> TEngineFunctionalsImpl::CalculateSocketKeyed(
    TSocket& socket, TOutCalcRecord& record, std::unique_ptr<TCustomVal>& key) {
  // Cleared first, so that the fallback below, which yields no key, cannot leave one from an
  // earlier call in the caller's variable.
  key.reset();
  auto* out = dynamic_cast<TOutgoingFunc*>(socket.OutFunc.get());
  if (!out || out->IsPlaceholder()) return Calculate(0, record);
  return RunCalculate(*out, record, &key);
}

bool TEngineFunctionalsImpl::AcceptsModifier(TSocket& socket, TModifier& modifier) {
  auto* out = dynamic_cast<TOutgoingFunc*>(socket.OutFunc.get());
  // Without a functional of its own, or with a placeholder, the socket accepts the modifier, in
  // line with the plain equality used for its reads.
  if (!out || out->IsPlaceholder()) return true;
  return out->AcceptsModifier(modifier);
}

namespace {

// An iteration of a socket functional: the functional (the socket's) and its params, which own
// the record and the source and borrow the parameter values.
class TFuncIteration : public TOutIteration {
 public:
  // Not owned: the functional belongs to the socket, which has to outlive the iteration.
  TOutgoingFunc* Func = nullptr;
  TMemIterateParams Params;
};

// The socket's functional when it is built and iterates.
TOutgoingFunc* IteratedFunc(TSocket& socket) {
  auto* out = dynamic_cast<TOutgoingFunc*>(socket.OutFunc.get());
  if (!out || out->IsPlaceholder()) return nullptr;
  const TOutFuncDecl* decl = out->GetOutDecl();
  // Iteration is opt-in through the declaration. Null here makes IsIterated answer no and
  // BeginIterate return nothing.
  return decl && decl->IterativeMemory ? out : nullptr;
}

std::unique_ptr<TValRef> BorrowedRef(TCustomVal* value) {
  return value ? std::make_unique<TValRef>(value, false) : nullptr;
}

}  // namespace

bool TEngineFunctionalsImpl::IsIterated(TSocket& socket) { return IteratedFunc(socket) != nullptr; }

// Opens an iteration over one source, to be finished by EndIterate for a target. The record and
// its source pass into the params, while the near values are borrowed and must stay alive until
// the iteration is over.
std::unique_ptr<TOutIteration> TEngineFunctionalsImpl::BeginIterate(
    TSocket& socket, std::unique_ptr<TOutCalcRecord> record, TCustomVal* near, TCustomVal* near2) {
  TOutgoingFunc* out = IteratedFunc(socket);
  if (!out) return nullptr;
  auto iteration = std::make_unique<TFuncIteration>();
  iteration->Func = out;
  TMemIterateParams& params = iteration->Params;
  if (record->Source)
    params.SetSourceRef(std::make_unique<TValRef>(record->Source.release(), true));
  params.SetNearRef(BorrowedRef(near));
  params.SetNear2Ref(BorrowedRef(near2));
  params.SetPoint(record.release(), true);
  // The far value is not known yet at this stage, so the near flag is the one that can be set;
  // EndIterate writes the flags again with the far one.
  out->CallFlags = near ? cfNearParam : 0;
  out->BeginIterate(params);
  return iteration;
}

void TEngineFunctionalsImpl::EndIterate(TOutIteration& iteration, TStructVal& target,
                                        std::uint32_t element, std::uint16_t exactness,
                                        TCustomVal* far, std::unique_ptr<TCustomVal>& value,
                                        std::unique_ptr<TCustomVal>& key) {
  // The cast is unchecked: the iteration must be one that BeginIterate of this class returned.
  auto& own = static_cast<TFuncIteration&>(iteration);
  TMemIterateParams& params = own.Params;
  params.TargetVal = &target;
  params.TargetElem = element;
  params.TargetExactness = exactness;
  params.SetFarRef(BorrowedRef(far));
  // The functional is shared through the socket and may have run for another record since
  // BeginIterate, so the flags are rebuilt from the kept near reference and this target's far
  // value.
  own.Func->CallFlags = static_cast<std::uint8_t>((params.NearRef ? cfNearParam : 0) |
                                                  (far ? cfFarParam : 0));
  own.Func->EndIterate(params);
  // The far value is the target's: it is not kept past this target.
  params.SetFarRef(nullptr);
  // The results stay with the params, which belong to the iteration, so the caller gets copies
  // that remain valid after it ends.
  value = TCustomVal::Copy(params.ResultVal.get(), true);
  key = TCustomVal::Copy(params.ResultKey.get(), true);
}

void TEngineFunctionalsImpl::ExecuteReverse(int position, TFullOutReverseExec& exec,
                                            TReverseImpulse& impulse) {
  // The functional is built for this one call and destroyed at its end; what remains of the
  // reverse is in the exec.
  std::unique_ptr<TFuncEx> functional = OutFunctional(position, &exec.Point.Attr);
  auto* out = dynamic_cast<TOutgoingFunc*>(functional.get());
  if (!out || out->IsPlaceholder()) RaiseNotRun(*functional);
  out->ExecuteReverse(exec, impulse);
}

void TEngineFunctionalsImpl::ExecuteIncoming(TFunctional& functional, TFullInExec& exec) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(&functional);
  // A placeholder has no behaviour of its own to run: it is refused.
  if (!calc || calc->IsPlaceholder()) RaiseNotRun(functional);
  // A full execution and one driven by an impulse share this entry; exec.Full decides which mode
  // the functional is told.
  calc->ExecuteTraced(exec, exec.Full ? imFull : imImpulse);
}

void TEngineFunctionalsImpl::ExecuteRecalc(TFunctional& functional, TRecalcInExec& exec) {
  TSessionContext* ctx = CurrentSessionContext();
  auto* engine = ctx ? dynamic_cast<TDataEngine*>(ctx->DataEngine) : nullptr;
  // Without a data engine the base tells the reader that the value cannot be computed.
  if (!engine) return TEngineFunctionals::ExecuteRecalc(functional, exec);
  // Wraps the read in a modify point, so the ordinary incoming execution can compute the value.
  // The point is declared before the exec built on it and so is destroyed after it.
  TRecalcModify point(*engine, exec);
  TFullInExec full(point, exec.BindingKind(), nullptr);
  // A read changes nothing: no limit check, no list increments passed on.
  full.NoWave = true;
  ExecuteIncoming(functional, full);
}

bool TEngineFunctionalsImpl::CheckLimit(TFunctional& functional, TModifyCustom& point,
                                        std::string& text) {
  auto* limit = dynamic_cast<TLimitIncomingFunc*>(&functional);
  if (!limit || limit->IsPlaceholder()) RaiseNotRun(functional);
  // The params refer to the point and start with an empty text. The text is copied out whether the
  // limit passed or not, so the bool is the answer and an earlier text is overwritten.
  TLimitValParams params{point, std::string()};
  const bool passed = limit->CheckLimit(params);
  text = params.ErrorText;
  return passed;
}

bool TEngineFunctionalsImpl::CheckCondition(TFunctional& functional, TStructVal& object,
                                            TAttr& attr, std::uint32_t element,
                                            TIncomingImpulse& impulse, std::string& text) {
  auto* limit = dynamic_cast<TLimitIncomingFunc*>(&functional);
  if (!limit || limit->IsPlaceholder()) RaiseNotRun(functional);
  // Read through the object so the condition sees the value as it stands now. The params borrow it
  // by raw pointer, so it has to live until the check is done.
  std::unique_ptr<TCustomVal> current = object.ReadAttr(attr.IDA, element);
  TLimitCondParams params{object, attr, element, current.get(), &impulse, std::string()};
  const bool passed = limit->CheckCondLimit(params);
  text = params.ErrorText;
  return passed;
}

void TEngineFunctionalsImpl::HandleDeleted(TFunctional& functional, TStructVal& object,
                                           TAttr& attr, std::uint32_t element,
                                           TCustomVal* newValue) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(&functional);
  const auto* decl = calc ? calc->GetInDecl() : nullptr;
  // A functional that does not declare a deletion handler is passed over in silence, unlike the
  // limit checks above, which raise. The same goes for a call without a new value.
  if (!decl || !decl->DeletionHandler || !newValue) return;
  TSessionContext* ctx = CurrentSessionContext();
  auto* engine = ctx ? dynamic_cast<TDataEngine*>(ctx->DataEngine) : nullptr;
  if (!engine) return;
  // The handler expects a modify point, so one is made on the spot from the object, attribute and
  // element, and it lasts for this call.
  TModify point(*engine, object, attr, element, false);
  calc->HandleDeleted(point, newValue);
}

bool TEngineFunctionalsImpl::AcceptsImpulse(TFunctional& functional, TIncomingImpulse& impulse) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(&functional);
  // An answer for functionals that do not calculate is needed too: here they accept the impulse,
  // in WatchesParam a non-incoming one counts as watching, and in CheckDetail the answer is no.
  return !calc || calc->AcceptsImpulse(impulse);
}

bool TEngineFunctionalsImpl::WatchesParam(TFunctional& functional, std::int32_t param) {
  auto* in = dynamic_cast<TIncomingFunc*>(&functional);
  return !in || in->WatchesParam(param);
}

bool TEngineFunctionalsImpl::CheckDetail(TFunctional& functional, TStructVal& object, TAttr& attr,
                                         std::uint32_t element, std::int32_t param) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(&functional);
  return calc && calc->CheckDetail(object, attr, element, param);
}

bool TEngineFunctionalsImpl::IsEqualityKind(TFunctional& functional) {
  auto* in = dynamic_cast<TIncomingFunc*>(&functional);
  // A placeholder is taken as an equality, as the engine's base does.
  if (!in || in->IsPlaceholder()) return true;
  return in->IsEqualityKind();
}

bool TEngineFunctionalsImpl::IsParamOptional(TFunctional& functional, std::int32_t param) {
  auto* in = dynamic_cast<TIncomingFunc*>(&functional);
  if (!in || in->IsPlaceholder()) return false;
  // The parameter counts as optional exactly when the functional can run the iterative reverse for
  // it.
  return in->CanIterativeReverse(param);
}

// Finds the value that the parameter must take for the point to get its requested result. A
// functional that cannot calculate falls back to the engine's base behaviour.
std::unique_ptr<TCustomVal> TEngineFunctionalsImpl::ReverseValue(
    TFunctional& functional, TModifyCustom& point, std::int32_t param,
    const std::vector<TCustomVal*>& others) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(&functional);
  if (!calc || calc->IsPlaceholder())
    return TEngineFunctionals::ReverseValue(functional, point, param, others);
  TInReverseRec record{point, param};
  std::unique_ptr<TCustomVal> needed = calc->CalcReverse(record);
  // The remaining values are taken into account one after another, in the order given, each time
  // on the same needed value. An equality has nothing to exclude and returns it as calculated.
  if (!calc->IsEqualityKind())
    for (TCustomVal* other : others) calc->ReverseExcludeValue(record, needed.get(), other);
  return needed;
}

std::unique_ptr<TIterateReverseSafe> TEngineFunctionalsImpl::BeginIterativeReverse(
    TFunctional& functional, TModifyCustom& point, std::int32_t param) {
  // A functional that does not calculate gives null here and in the step below, with no error
  // raised.
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(&functional);
  if (!calc) return nullptr;
  TIterativeReverseParams params{point, param};
  return calc->BeginIterativeReverse(params);
}

std::unique_ptr<TCustomVal> TEngineFunctionalsImpl::IterativeReverseStep(
    TFunctional& functional, TModifyCustom& point, std::int32_t param, TIterateReverseSafe* state,
    std::int16_t farExactness, TCustomVal* far, TCustomVal* near) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(&functional);
  if (!calc) return nullptr;
  // The fields are filled by position, so their order must follow the struct: the null is the slot
  // for the result, and the state from BeginIterativeReverse is lent and stays the caller's.
  TIterativeReverseParams params{point, param, far, near, nullptr, state, farExactness};
  calc->IterativeReverseStep(params);
  return std::move(params.Result);
}

void TEngineFunctionalsImpl::BeforeAttrModify(TFunctional& functional, TStructVal& object,
                                              TAttr& attr, std::uint32_t element) {
  auto* in = dynamic_cast<TIncomingFunc*>(&functional);
  // Bit 2 of the mask gates the event: masks 2, 3 and 6 go on, 1 and 4 stop here, before the
  // session is looked up or a modify point is built.
  if (!in || !(in->GetTypeEventMask() & 2)) return;
  TSessionContext* ctx = CurrentSessionContext();
  auto* engine = ctx ? dynamic_cast<TDataEngine*>(ctx->DataEngine) : nullptr;
  if (!engine) return;
  TModify point(*engine, object, attr, element, false);
  in->BeforeAttrModify(point);
}

std::unique_ptr<TCustomVal> TEngineFunctionalsImpl::SourceValue(TSocket& socket,
                                                                TStructVal& object, TAttr* attr) {
  // No source functional means no value and is not an error, while one of the wrong kind raises
  // below.
  if (!socket.SrcFunc) return nullptr;
  auto* source = dynamic_cast<TSourceFunc*>(socket.SrcFunc.get());
  if (!source) RaiseNotRun(*socket.SrcFunc);
  // The type the receiving functional wants at the input; the attribute's own where the
  // functional does not say.
  TType* type = attr ? attr->ValueType() : nullptr;
  // Looked up by the socket's own kind, so the functional asked about the type is the one this
  // socket feeds.
  auto* in = attr ? dynamic_cast<TIncomingFunc*>(attr->GetInFunc(socket.FuncKind)) : nullptr;
  if (in && !in->IsPlaceholder()) {
    TFuncPnt point(object.Type, attr, socket.FuncKind, socket.ParamNo);
    type = in->GetTypeParamAttr(socket.ParamNo, point);
  }
  return source->GetSourceValue(object, type);
}

bool TEngineFunctionalsImpl::IsAssignmentFunc(const TFunctional& functional) {
  return TFuncManager::IsAssignmentFunc(&functional);
}

TEngineFunctionalsImpl& EngineFunctionalsImpl() {
  // Built on the first call and shared by all callers until the program ends; they get a reference
  // and do not own it.
  static TEngineFunctionalsImpl functionals;
  return functionals;
}

}  // namespace kr
