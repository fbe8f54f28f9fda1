/*
 * A set of small incoming functionals: a text checksum, a list that links its objects into a
 * chain, a limit on list length, a postponed assignment, two readers of the object header, an
 * assignment with an extra event input and a choice of the first set value. Those that compute a
 * single value put it into the modifier's NewVal. The chain list and the postponed assignment also
 * append actions to the current session instead of doing that work on the spot. The chain list
 * queues its link changes before the base class alters the list, because it needs the neighbours
 * as they stood.
 */
#include "functionals/inputs/in_func_small.h"

#include <cmath>
#include <cstring>

#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/values/list_values.h"
#include "data/actions/value_actions.h"
#include "data/engine/value_iterators.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "functionals/core/element_actions.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/declaration.h"

namespace kr {

namespace {

bool IsSetValue(TCustomVal* value) { return value && !value->IsUnset(); }

// The object address an element of a list of objects names: its value, else its key.
TAtomDataAddr* ObjectAddrOf(TAtomValue* value, TAtomValue* key) {
  // Object id 0 counts as no object, for the value and for the key alike. The result points into
  // one of the two arguments, so a caller that goes on working with the list copies it first.
  auto* addr = dynamic_cast<TAtomDataAddr*>(value);
  if (!addr || addr->IsUnset() || addr->GetObjectID() == 0)
    addr = dynamic_cast<TAtomDataAddr*>(key);
  return addr && !addr->IsUnset() && addr->GetObjectID() != 0 ? addr : nullptr;
}

// The value the object at the address holds in the attribute's element.
std::unique_ptr<TCustomVal> ReadOf(const TAtomDataAddr& addr, TAttr& attr, std::uint32_t element) {
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(addr);
  // The attribute is mapped to the object's own one, whose IDA is used for reading; an object
  // without a counterpart gives null.
  TAttr* own = object->MapAttr(&attr);
  return own ? object->ReadAttr(own->IDA, element) : nullptr;
}

// Appends to the session's current action list an action that sets the attribute's element of
// the object at the address to the atom (nil: empties it). Errors are swallowed: the chain is
// repaired where it can be, and the list change runs anyway.
void QueueSetValue(const TAtomDataAddr& addr, TAttr& attr, std::uint32_t element,
                   const TAtomValue* value) {
  try {
    TSessionContext* ctx = CurrentSessionContext();
    // Without a session there is no action list to append to, so the link change is dropped
    // quietly.
    if (!ctx) return;
    ctx->DeferAction(ElementSetAction(addr, attr, element, value));
  } catch (const std::exception&) {
  }
}

}  // namespace

// --- TInFunc_CRC ----------------------------------------------------------------------------

void TInFunc_CRC::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "CRC от строки", "CRC от строки", "filter", "CRC от строки", 14, 168);
  AddInput(*decl.Params, "Исходная строка", "", ipChain3 | ipLink | ipReverse);
}

TType* TInFunc_CRC::GetParamType(int, const TFuncPnt& point) const {
  return StandardTypeOf(point, 10);
}

void TInFunc_CRC::Execute(TFullInExec& exec, int) {
  std::unique_ptr<TCustomVal> value = GetParamValue(exec, MainParamIndex());
  const std::string text = TCustomVal::GetText(value.get());
  // An empty text gives 0 without calling the checksum. The sum is unsigned, so the result lies
  // between 0 and 4294967295 and is never negative.
  const std::uint32_t sum = text.empty() ? 0 : BufferChecksum(text.data(), text.size());
  SingleOf(exec).NewVal = ResultFromFloat(exec.Point, sum);
}

// --- TInFunc_ListChainMaker -----------------------------------------------------------------

void TInFunc_ListChainMaker::FillDecl(TInFuncDecl& decl) const {
  TInFunc_ListOfValues::FillDecl(decl);
  decl.Caption = "Создатель цепочки объектов.";
  decl.Hint = "Новый объект получает указатель на предыдущий.";
  decl.FixedType = 29;
  // Appended after the list's own input, this becomes input 2, the number that the type, the
  // shapes, ChainPrevAttr and ArrivedAtPrevInput rely on.
  AddInput(*decl.Params, "Атриубт Prev в цепочке", "", ipSeveral | ipChain3 | ipChain4 | ipLink);
}

TType* TInFunc_ListChainMaker::GetParamType(int n, const TFuncPnt& point) const {
  if (n == 2) return StandardTypeOf(point, 29);
  return TInFunc_ListOfValues::GetParamType(n, point);
}

std::uint8_t TInFunc_ListChainMaker::GetParamShapes(int n, const TFuncPnt& point) const {
  if (n == 2) return 168;
  return TInFunc_ListOfValues::GetParamShapes(n, point);
}

namespace {

// The Prev attribute fed to input 2 and its element; nil in a tolerant session or when no
// attribute feeds the input.
TAttr* ChainPrevAttr(TFullInExec& exec, std::uint32_t& element) {
  TSessionContext* ctx = CurrentSessionContext();
  // The null return switches off both the linking on insertion and the repair on deletion; the
  // elements themselves are still inserted and deleted.
  if (!ctx || ctx->Tolerant) return nullptr;
  element = 0;
  return FindParamFarAttr(exec.Attr(), exec.FuncKind, 2, exec.Element(), element);
}

}  // namespace

// Links the new object to the one that is last before the insertion. With A and B in the list and
// C coming in, B is found as the last element and C's Prev is queued to become B; then the base
// inserts C. After the base call the last element could be C itself.
void TInFunc_ListChainMaker::InsertElement(TFullInExec& exec, TAtomValue* value, TAtomValue* key) {
  std::uint32_t element = 0;
  TAttr* prev = ChainPrevAttr(exec, element);
  TAtomDataAddr* added = ObjectAddrOf(value, key);
  if (prev && added) {
    try {
      TListVal& list = ListOf(exec);
      // The first object of a chain has no predecessor, so nothing is queued for it.
      if (list.Count() > 0) {
        // This moves the list's own cursor, which CurrentValue and CurrentKey then read.
        list.Last();
        std::unique_ptr<TAtomValue> last =
            TAtomValue::Copy(ObjectAddrOf(list.CurrentValue(), list.CurrentKey()));
        if (last) {
          std::unique_ptr<TCustomVal> current = ReadOf(*added, *prev, element);
          // A Prev that is already set is respected; just an empty one is filled.
          if (!IsSetValue(current.get())) QueueSetValue(*added, *prev, element, last.get());
        }
      }
    } catch (const std::exception&) {
    }
  }
  // Runs whether or not a link was queued, since failures above are swallowed.
  TInFunc_ListOfValues::InsertElement(exec, value, key);
}

// Closes the gap left by an inner element, working through the attribute opposite to Prev.
// Removing B from A, B, C reads A from B's Prev and C from B's opposite attribute, then queues two
// changes: B's opposite is emptied and A's is set to C. Without an opposite attribute the element
// is deleted with no repair.
void TInFunc_ListChainMaker::DeleteCurrent(TFullInExec& exec) {
  std::uint32_t element = 0;
  TAttr* prev = ChainPrevAttr(exec, element);
  TAttr* back = prev ? prev->Cached.OppositeAttr : nullptr;
  if (back) {
    try {
      TListVal& list = ListOf(exec);
      TAtomDataAddr* removed = ObjectAddrOf(list.CurrentValue(), list.CurrentKey());
      // An inner element needs a neighbour on each side, so at least three elements. Removing the
      // first or the last one leaves no gap to close.
      if (list.Count() > 2 && !list.IsAtFirst() && !list.IsAtLast() && removed) {
        // The address belongs to the list's current element; the copy does not depend on the
        // cursor or on the element staying there.
        std::unique_ptr<TAtomDataAddr> gone = TAtomDataAddr::CopyDataAddr(removed);
        std::unique_ptr<TCustomVal> before = ReadOf(*gone, *prev, element);
        TAtomDataAddr* previous = ObjectAddrOf(AtomOf(before.get()), nullptr);
        // Both neighbours are needed: with no previous object, or no next one at the following
        // test, nothing is queued.
        if (previous) {
          std::unique_ptr<TCustomVal> next = ReadOf(*gone, *back, 0);
          if (IsSetValue(next.get())) {
            // The order counts: the removed object lets go of its successor before the previous
            // object takes it over.
            QueueSetValue(*gone, *back, 0, nullptr);
            QueueSetValue(*previous, *back, 0, AtomOf(next.get()));
          }
        }
      }
    } catch (const std::exception&) {
    }
  }
  // The base deletes the element under the cursor, so the code above reads that element without
  // moving away from it.
  TInFunc_ListOfValues::DeleteCurrent(exec);
}

namespace {

bool ArrivedAtPrevInput(TFullInExec& exec) {
  // An impulse of another class, or none, counts as not coming from input 2, so it is handled as
  // an ordinary list change.
  auto* impulse = dynamic_cast<TFullIncomingImpulse*>(exec.Impulse);
  return impulse && impulse->ParamNo == 2;
}

}  // namespace

// Input 2 tells where the links are stored and supplies no elements. This handler and the four
// after it therefore drop impulses arriving there; passed to the base, they would be treated as
// changes of the list's contents.
void TInFunc_ListChainMaker::OnDirect(TFullInExec& exec, TDirectIID& data) {
  if (!ArrivedAtPrevInput(exec)) TInFunc_ListOfValues::OnDirect(exec, data);
}

void TInFunc_ListChainMaker::OnEvent(TFullInExec& exec, TUREventIID& data) {
  if (!ArrivedAtPrevInput(exec)) TInFunc_ListOfValues::OnEvent(exec, data);
}

void TInFunc_ListChainMaker::OnData(TFullInExec& exec, TURDataIID& data) {
  if (!ArrivedAtPrevInput(exec)) TInFunc_ListOfValues::OnData(exec, data);
}

void TInFunc_ListChainMaker::OnListInsert(TFullInExec& exec, TListInsertIID& data) {
  if (!ArrivedAtPrevInput(exec)) TInFunc_ListOfValues::OnListInsert(exec, data);
}

void TInFunc_ListChainMaker::OnListDelete(TFullInExec& exec, TListDeleteIID& data) {
  if (!ArrivedAtPrevInput(exec)) TInFunc_ListOfValues::OnListDelete(exec, data);
}

// --- TInLimit_ListCount ---------------------------------------------------------------------

void TInLimit_ListCount::FillDecl(TInFuncDecl& decl) const {
  TStdLimitIncomingFunc::FillDecl(decl);
  const char* caption = "Ограничение на количество элементов в списке";
  SetInDeclTexts(decl, caption, caption, "", caption, 1, 156);
  // The base declaration supplies parameter 1, the text. The two added below become 2 (active) and
  // 3 (maximum), the numbers TestValue and TestCondition read.
  TInParam* text = decl.Params->GetParam(1);
  text->ChainOption3 = text->ChainOption4 = text->ActiveLink = 1;
  AddInput(*decl.Params, "Активность ограничения", "", ipChain3 | ipChain4 | ipLink);
  AddInput(*decl.Params, "Максимальное количество элементов", "", ipChain3 | ipChain4 | ipLink);
}

TType* TInLimit_ListCount::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
      return TStdLimitIncomingFunc::GetParamType(n, point);
    case 2:
      return StandardTypeOf(point, 4);
    case 3:
      return StandardTypeOf(point, 14);
    default:
      return RaiseCaseOutOfRange("Param");
  }
}

namespace {

// Whether the list may have its count of elements under the limit's inputs (active, maximum).
bool CountAllowed(TCustomVal* active, TCustomVal* maximum, TCustomVal* list) {
  // The limit is off only when the switch holds a set, false value. A missing or unset switch
  // leaves it on.
  if (active && AtomOf(active) && !AtomOf(active)->IsUnset() && !ValToBool(active)) return true;
  // A fractional maximum is cut towards zero: 3.7 becomes 3, so three elements pass and four fail.
  const long double max = std::trunc(ValToFloat(maximum));
  auto* items = dynamic_cast<TListVal*>(list);
  // Something that is not a list, or no value, counts as zero elements and passes under a maximum
  // of 0 or more.
  const int count = items ? items->Count() : 0;
  return max >= count;
}

}  // namespace

// Tests the list as the modifier currently holds it, whereas TestCondition takes the list handed
// over in its parameters; both share CountAllowed, so the rule stays the same.
bool TInLimit_ListCount::TestValue(TLimitValParams& params) {
  std::unique_ptr<TCustomVal> active = GetParamValueForLimit(params, 2);
  std::unique_ptr<TCustomVal> maximum = GetParamValueForLimit(params, 3);
  return CountAllowed(active.get(), maximum.get(), params.Point.GetModifier().CurrentValue());
}

bool TInLimit_ListCount::TestCondition(TLimitCondParams& params) {
  std::unique_ptr<TCustomVal> active = GetParamValueForCondition(params, 2);
  std::unique_ptr<TCustomVal> maximum = GetParamValueForCondition(params, 3);
  return CountAllowed(active.get(), maximum.get(), params.Current);
}

// --- TInFunc_BlinkLocker --------------------------------------------------------------------

void TInFunc_BlinkLocker::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Шумовой фильтр", "Фильтр", "filter",
                 "Передает изменение атрибута 1 раз, когда источник его значения меняется "
                 "несколько раз за одно транзакционное действие.",
                 1, 172);
  AddInput(*decl.Params, "=", "простое равно", ipLink | ipReverse);
}

TType* TInFunc_BlinkLocker::GetParamType(int, const TFuncPnt& point) const {
  return point.ValueType();
}

void TInFunc_BlinkLocker::AccumulateParamValue(TParamAccumulateRec& record) {
  KeepLastValueInDomain(record);
}

// Works in two passes. An ordinary call finds no TActionRecalc2 on top of the session, so it
// queues one and keeps the old value. When CalcFull is called with such an action on top, it reads
// the input and writes the value. The input is thus read at the later moment: if it goes from 1 to
// 2 to 3 before that, 3 is taken.
void TInFunc_BlinkLocker::CalcFull(TFullInExec& exec) {
  TSessionContext* ctx = CurrentSessionContext();
  if (ctx && dynamic_cast<TActionRecalc2*>(ctx->TopAction())) {
    SingleOf(exec).NewVal = GetParamValue(exec, 1);
    return;
  }
  Queue(exec);
}

void TInFunc_BlinkLocker::Queue(TFullInExec& exec) {
  TSessionContext* ctx = CurrentSessionContext();
  // Postponing needs a session to hold the action, so a missing one is an error here, unlike in
  // QueueSetValue.
  if (!ctx) RaiseError("Нет открытого блока сессии данных");
  ctx->DeferAction(
      ElementAction<TActionRecalc2>(exec.ObjectValue().Addr.get(), exec.Attr(), exec.Element()));
  TSingleModifier& modifier = SingleOf(exec);
  // A modifier without a new value would empty the attribute, so the old value is put back until
  // the queued recalculation runs.
  modifier.NewVal = TCustomVal::Copy(modifier.OldVal.get(), true);
}

// --- TInFunc_LastModifyUser, TInFunc_LastModifyEvent ----------------------------------------

namespace {

// The declaration's user class: by its GUID, else by its name.
TType* UserTypeOf(TDeclaration* decl) {
  if (!decl) return nullptr;
  TType* type = decl->Types->TypeByGUID(UserClassGUID);
  return type ? type : decl->Types->TypeByName(UserClassName);
}

TDeclaration* DeclarationOf(TFullInExec& exec) { return exec.Attr().Declaration; }

}  // namespace

void TInFunc_LastModifyUser::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  const char* caption = "Пользователь последней модификации объекта";
  SetInDeclTexts(decl, caption, caption, "accessuser", caption, 0, 168);
}

bool TInFunc_LastModifyUser::AcceptsSocketType(const TFuncPnt& point) const {
  // The attribute's type must be the user class or derive from it. A declaration without a user
  // class rejects every attribute, and a point without an attribute is rejected without asking for
  // its value type.
  TType* user = UserTypeOf(point.Declaration());
  TType* type = point.GetAttr() ? point.ValueType() : nullptr;
  return user && type && type->ISA(user);
}

void TInFunc_LastModifyUser::Execute(TFullInExec& exec, int) {
  std::uint8_t header[32];
  // GetHeader is given no size, so the buffer has to hold the whole header, including the fields
  // read from it.
  exec.ObjectValue().GetHeader(header);
  const std::uint32_t user = LoadLE32(header + kHeaderLastUser);
  TSingleModifier& modifier = SingleOf(exec);
  // User id 0 stands for no user and gives no value; another id is wrapped as an object address of
  // the user class.
  modifier.NewVal = user == 0 ? nullptr
                              : TAtomVal::CreateAtom(TAtomDataAddr::CreateID(user),
                                                     UserTypeOf(DeclarationOf(exec)));
}

void TInFunc_LastModifyEvent::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  const char* caption = "Дата и время (событие) последней модификации объекта";
  SetInDeclTexts(decl, caption, caption, "accessuser", caption, 13, 168);
}

void TInFunc_LastModifyEvent::CalcFull(TFullInExec& exec) {
  std::uint8_t header[32];
  exec.ObjectValue().GetHeader(header);
  plat::TDateTime when = 0;
  // Copied byte by byte because the field's place in the byte buffer need not be aligned for a
  // TDateTime.
  std::memcpy(&when, header + kHeaderLastTime, sizeof when);
  TDeclaration* decl = DeclarationOf(exec);
  SingleOf(exec).NewVal = TAtomVal::CreateAtom(TAtomEvent::CreateDateTime(when),
                                               decl ? decl->Types->EventType() : nullptr);
}

// --- TInFunc_SignalEqual --------------------------------------------------------------------

void TInFunc_SignalEqual::FillDecl(TInFuncDecl& decl) const {
  TInFunc_AnySimpleEqual::FillDecl(decl);
  SetInDeclTexts(decl, "Равно по событию", "Равно по событию", "func_equal", "Равно по событию", 2,
                 172);
  // The base has declared input 1, the value; this one becomes input 2.
  AddInput(*decl.Params, "События", "", ipSeveral | ipLink);
}

TType* TInFunc_SignalEqual::GetParamType(int n, const TFuncPnt& point) const {
  if (n == 1) return TInFunc_AnySimpleEqual::GetParamType(n, point);
  return StandardTypeOf(point, 1);
}

std::uint8_t TInFunc_SignalEqual::GetParamShapes(int n, const TFuncPnt& point) const {
  if (n == 1) return TAtomIncomingFunc::GetParamShapes(n, point);
  return 252;
}

void TInFunc_SignalEqual::Execute(TFullInExec& exec, int) {
  // Input 2 is not read: whichever input caused the call, the value comes from input 1.
  SingleOf(exec).NewVal = GetParamValue(exec, 1);
}

// --- TInFunc_FirstActualValue ---------------------------------------------------------------

void TInFunc_FirstActualValue::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Первое актуальное значение", "Первое актуальное значение", "func_case",
                 "Берет первое не nil значение", 2, 172);
  // The number of inputs has to match the loop in Execute; an input added here alone would not be
  // looked at.
  for (int n = 1; n <= 10; ++n)
    AddInput(*decl.Params, "Значение №" + std::to_string(n), "", ipLink);
}

TType* TInFunc_FirstActualValue::GetParamType(int, const TFuncPnt& point) const {
  return point.ValueType();
}

// Input order is the priority. With input 1 missing, input 2 unset, input 3 holding 8 and input 4
// holding 9, the result is 8 and input 4 is not read. When none of the ten is set, NewVal is left
// untouched.
void TInFunc_FirstActualValue::Execute(TFullInExec& exec, int) {
  for (int n = 1; n <= 10; ++n) {
    std::unique_ptr<TCustomVal> value = GetParamValue(exec, n);
    if (IsSetValue(value.get())) {
      SingleOf(exec).NewVal = std::move(value);
      return;
    }
  }
}

}  // namespace kr
