/*
 * Reads lists and array attributes and turns what it finds into owned results: counts, the
 * greatest or least element, the first or last element or key, the position of a key, an array
 * element by its number, and a choice made by the edge of a second list. The list readers other
 * than the counts pass through FilledList, move the source list to the element they need and copy
 * it, leaving the list where it then stands. An absent or empty source list gives them a result
 * without a value. Select works on the far list instead and restores its position.
 */
#include "functionals/outputs/out_list_aggregates.h"

#include <cmath>
#include <string_view>

#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_shapes.h"

namespace kr {

namespace {

// An absent source or one that is not a list counts as 0 elements, so the count members answer 0
// or false where the other list readers give no value.
int ElementCount(TOutCalcRecord& record) {
  auto* list = dynamic_cast<TListVal*>(record.Source.get());
  return list ? list->Count() : 0;
}

TDeclaration* DeclOf(const TOutCalcRecord& record) {
  return record.Attr ? record.Attr->Declaration : nullptr;
}

// The number of standard type 15 of the attribute's declaration.
std::unique_ptr<TOutResult> NumberResult(const TOutCalcRecord& record, long double number) {
  return TOutResult::Owned(NumberOfType(StandardTypeOf(record.Attr, 15), number));
}

TType* ValueTypeOf(const TOutCalcRecord& record) {
  return record.Attr ? record.Attr->ValueType() : nullptr;
}

TType* KeyTypeOf(const TOutCalcRecord& record, TListVal& list) {
  TType* type = record.Attr ? record.Attr->KeyType : nullptr;
  return type ? type : list.KeyType;
}

// The element at the list's current position with its key (an empty key for an unkeyed list).
std::unique_ptr<TOutResult> CurrentElement(TOutCalcRecord& record, TListVal& list) {
  auto result = TOutResult::Owned(AtomCopy(list.CurrentValue(), ValueTypeOf(record)));
  result->KeyRef = std::make_unique<TValRef>(
      AtomCopy(list.CurrentKey(), KeyTypeOf(record, list)).release(), true);
  return result;
}

// The texts of a reader of the whole list: the hint repeats the caption.
void WholeListTexts(TOutFuncDecl& decl, std::string_view caption, std::string_view shortCaption) {
  // Call this after the base FillDecl, since it overwrites the texts set there.
  decl.Caption = caption;
  decl.Hint = decl.Caption;
  decl.ShortCaption = shortCaption;
  decl.WholeValue = 1;
}

}  // namespace

// The list stays owned by the record. A non-null result has at least one element, so callers move
// to its first or last element without a further test.
TListVal* FilledList(TOutCalcRecord& record) {
  auto* list = dynamic_cast<TListVal*>(record.Source.get());
  return list && list->Count() > 0 ? list : nullptr;
}

// A result object that owns no value, which callers can tell from a null result pointer.
std::unique_ptr<TOutResult> NothingOwned() {
  return std::make_unique<TOutResult>(std::make_unique<TValRef>(nullptr, true), nullptr);
}

// The result gets its own copy of the atom and does not point into the list. A null atom gives
// null, not an empty value.
std::unique_ptr<TCustomVal> AtomCopy(const TAtomValue* atom, TType* type) {
  if (!atom) return nullptr;
  return TAtomVal::CreateAtom(TAtomValue::Copy(atom), type);
}

std::uint8_t SingleElementShape(const TFuncPnt& point) {
  return point.IsInterval() ? shSingleInterval : shSingleSimple;
}

// The key's own kind decides here, not the element's: a list of simple values keyed by intervals
// gives shSingleInterval.
std::uint8_t ListKeyShape(const TFuncPnt& point) {
  return point.KeyPhys() == vcInterval ? shSingleInterval : shSingleSimple;
}

// --- Counts -------------------------------------------------------------------------------------

void TOutFunc_ListElementCount::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  WholeListTexts(decl, "Количество элементов в списке", "Count");
}

// Standard type 15 is also what NumberResult builds the value with; the two must change together.
TType* TOutFunc_ListElementCount::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, 15);
}

std::unique_ptr<TOutResult> TOutFunc_ListElementCount::Calculate(TOutCalcRecord& record) {
  return NumberResult(record, ElementCount(record));
}

void TOutFunc_ListElementCountMoreZero::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  WholeListTexts(decl, "Количество элементов в списке больше нуля", "Count > 0");
}

TType* TOutFunc_ListElementCountMoreZero::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, 4);
}

std::unique_ptr<TOutResult> TOutFunc_ListElementCountMoreZero::Calculate(TOutCalcRecord& record) {
  TDeclaration* decl = DeclOf(record);
  return TOutResult::Owned(
      ResultFromBool(decl ? decl->Types->LogicType() : nullptr, ElementCount(record) > 0));
}

// --- Scanning -----------------------------------------------------------------------------------

void TOutFunc_CustomListScanning::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  // The texts are left blank for the concrete scans, which fill them after calling this method.
  decl.Caption.clear();
  decl.Hint.clear();
  decl.SourceType = 2;
  decl.WholeValue = 1;
}

std::uint8_t TOutFunc_CustomListScanning::GetResultKind(const TFuncPnt& point) const {
  return SingleElementShape(point);
}

// Folds one element into the running value. The first element is taken as it is, and a later one
// replaces the value only when Replaces says so. For a maximum over 5, 9, 9, 2 the value starts as
// 5, becomes 9, stays at the second 9 because the comparison is strict, and ends as 9. A missing
// element after that start is skipped.
std::unique_ptr<TAtomValue> TOutFunc_CustomListScanning::Accumulate(
    std::unique_ptr<TAtomValue> accumulated, TAtomValue* current) const {
  if (!accumulated) return TAtomValue::Copy(current);
  if (current && Replaces(*current, *accumulated)) accumulated = TAtomValue::Copy(current);
  return accumulated;
}

std::unique_ptr<TOutResult> TOutFunc_CustomListScanning::Calculate(TOutCalcRecord& record) {
  TListVal* list = FilledList(record);
  if (!list) return NothingOwned();
  list->First();
  std::unique_ptr<TAtomValue> accumulated;
  // FilledList has ruled out an empty list, so the body may run before the first Next.
  do {
    accumulated = Accumulate(std::move(accumulated), list->CurrentValue());
  } while (list->Next(true));
  return TOutResult::Owned(
      TAtomVal::CreateAtom(Finish(std::move(accumulated), *list), ValueTypeOf(record)));
}

void TOutFunc_ListElementMax::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomListScanning::FillDecl(decl);
  WholeListTexts(decl, "Максимальный элемент списка", "name");
}

// Strictly greater, so of equal elements the earliest stays.
bool TOutFunc_ListElementMax::Replaces(const TAtomValue& element,
                                       const TAtomValue& accumulated) const {
  return TAtomValue::CompareOp(&element, coMore, &accumulated);
}

void TOutFunc_ListElementMin::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomListScanning::FillDecl(decl);
  WholeListTexts(decl, "Минимальный элемент списка", "min");
}

bool TOutFunc_ListElementMin::Replaces(const TAtomValue& element,
                                       const TAtomValue& accumulated) const {
  return TAtomValue::CompareOp(&element, coLess, &accumulated);
}

// --- First and last elements and keys -----------------------------------------------------------

void TOutFunc_ListLastElement::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  WholeListTexts(decl, "Последний элемент списка", "Last");
  // The result carries a key too, which CurrentElement puts in KeyRef.
  decl.KeyedResult = 1;
}

std::uint8_t TOutFunc_ListLastElement::GetResultKind(const TFuncPnt& point) const {
  return SingleElementShape(point);
}

std::unique_ptr<TOutResult> TOutFunc_ListLastElement::Calculate(TOutCalcRecord& record) {
  TListVal* list = FilledList(record);
  if (!list) return NothingOwned();
  // Positions count from 0, so a list of four elements is set to 3; FilledList keeps this from
  // becoming -1.
  list->SetPosition(list->Count() - 1);
  return CurrentElement(record, *list);
}

void TOutFunc_ListFirstElement::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  WholeListTexts(decl, "Первый элемент списка", "1st");
  decl.KeyedResult = 1;
}

std::uint8_t TOutFunc_ListFirstElement::GetResultKind(const TFuncPnt& point) const {
  return SingleElementShape(point);
}

std::unique_ptr<TOutResult> TOutFunc_ListFirstElement::Calculate(TOutCalcRecord& record) {
  TListVal* list = FilledList(record);
  if (!list) return NothingOwned();
  list->First();
  return CurrentElement(record, *list);
}

namespace {

// The key at the first (or last) element as an owned value of the key type.
std::unique_ptr<TOutResult> EdgeKey(TOutCalcRecord& record, bool last) {
  // The key is returned as the value of the result, where CurrentElement returns it beside the
  // value. If the edge element has no key, the result holds no value.
  TListVal* list = FilledList(record);
  if (!list) return NothingOwned();
  if (last)
    list->Last();
  else
    list->First();
  return TOutResult::Owned(AtomCopy(list->CurrentKey(), KeyTypeOf(record, *list)));
}

}  // namespace

void TOutFunc_LastListKey::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  WholeListTexts(decl, "Значение последнего ключа", "Last Key");
}

std::unique_ptr<TOutResult> TOutFunc_LastListKey::Calculate(TOutCalcRecord& record) {
  return EdgeKey(record, true);
}

void TOutFunc_FirtsListKey::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  WholeListTexts(decl, "Значение первого ключа", "First Key");
}

std::unique_ptr<TOutResult> TOutFunc_FirtsListKey::Calculate(TOutCalcRecord& record) {
  return EdgeKey(record, false);
}

// --- Positions ----------------------------------------------------------------------------------

void TOutFunc_ListElementPosCustom::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  WholeListTexts(decl, "CUSTOM Позиция элемента в списке с заданым ключом", "Custom Pos");
  decl.FarParamMode = 2;
  decl.FarParamCaption = "Ключ";
}

TType* TOutFunc_ListElementPosCustom::GetResultType(const TFuncPnt& point) const {
  return StandardTypeOf(point, 15);
}

void TOutFunc_ListElementPosCustom::GetFarParamInfo(const TFuncPnt& point,
                                                    TOutParamInfo& info) const {
  TType* key = point.KeyType();
  // A list without a key type is asked by the type of its elements.
  info.Type = key ? key : point.ValueType();
  info.Shapes = shSingleSimple;
}

// Locates the key exactly and counts the position from 1. With keys 10, 20, 30 the key 20 stands
// at position 1 and gives 2; key 25 is not found and gives no value. A missing key atom is caught
// before LocateKey is called.
std::unique_ptr<TOutResult> TOutFunc_ListElementPosCustom::ExactPosition(
    TOutCalcRecord& record) {
  TListVal* list = FilledList(record);
  if (!list || !record.P4 || !list->LocateKey(record.P4)) return NothingOwned();
  return NumberResult(record, list->Position() + 1);
}

void TOutFunc_ListElementPosByKey::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ListElementPosCustom::FillDecl(decl);
  WholeListTexts(decl, "Позиция элемента в списке с заданым ключом", "Pos");
}

void TOutFunc_ListElementPosByMoreEqualKey::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ListElementPosCustom::FillDecl(decl);
  WholeListTexts(decl, "Позиция элемента в списке с большим или равным ключом", "Pos");
}

void TOutFunc_ListElementPosByMoreKey::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ListElementPosCustom::FillDecl(decl);
  WholeListTexts(decl, "Позиция элемента в списке с большим ключом", "Pos");
}

// --- Array elements -----------------------------------------------------------------------------

void TOutFunc_ArrayGetValByIndex::FillDecl(TOutFuncDecl& decl) const {
  TArrayAtomOutgoingFunc::FillDecl(decl);
  decl.Caption = "Значение элемента массива по номеру";
  decl.Hint = decl.Caption;
  decl.ShortCaption = "Custom исходящий функционал";
  decl.FarParamMode = 2;
  decl.FarParamCaption = "Номер элемента массива";
}

void TOutFunc_ArrayGetValByIndex::GetFarParamInfo(const TFuncPnt& point,
                                                  TOutParamInfo& info) const {
  info.Type = StandardTypeOf(point, 14);
  info.Shapes = shSingleSimple;
}

std::unique_ptr<TOutResult> TOutFunc_ArrayGetValByIndex::Calculate(TOutCalcRecord& record) {
  auto* number = dynamic_cast<TAtomFloat*>(record.P4);
  // The nearest integer, a half going to the even neighbour (the default rounding mode).
  const long double index =
      number && !number->IsUnset() ? std::nearbyint(number->GetValue()) : 0;
  // Element numbers run from 1, so the 0 given by a missing or unset number is turned away with
  // the rest out of range. With ElementCount 5, 2.5 reads element 2 and 5.4 reads element 5, while
  // 0.5 and 5.5 round to 0 and 6 and read nothing. This test must stay before the cast to an
  // unsigned number.
  if (!record.Object || !record.Attr || index < 1 || index > record.Attr->ElementCount)
    return NothingOwned();
  const auto element = static_cast<std::uint32_t>(index);
  TSessionContext* ctx = CurrentSessionContext();
  auto* engine = ctx ? dynamic_cast<TDataEngine*>(ctx->DataEngine) : nullptr;
  // The engine reads the element when the session has one of type TDataEngine; with no session or
  // another engine the object is read directly. Both get the same attribute and element number.
  std::unique_ptr<TCustomVal> value =
      engine ? engine->ReadStoredValue(*record.Object, *record.Attr, nullptr, element)
             : record.Object->ReadAttr(record.Attr->IDA, element);
  return TOutResult::Owned(std::move(value));
}

// --- Selection by a list ------------------------------------------------------------------------

void TOutFunc_SelByListCustom::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.ReverseAllowed = 0;
  decl.NearParamMode = 2;
  decl.NearParamCaption = "адрес объекта";
  decl.FarParamMode = 2;
  decl.FarParamCaption = "список/сортировка";
}

void TOutFunc_SelByListCustom::NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  info.Type = StandardTypeOf(point, 29);
  info.Shapes = shSingleSimple;
}

void TOutFunc_SelByListCustom::GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  info.Type = StandardTypeOf(point, 29);
  info.Shapes = shListSimple;
}

// Gives a copy of the source when the near address equals the last (kind 0) or first (kind 1)
// element of the far list, and null otherwise. For a far list A, B, C and kind 0, near address C
// keeps the source and A drops it.
std::unique_ptr<TOutResult> TOutFunc_SelByListCustom::Select(TOutCalcRecord& record, int kind) {
  if (kind != 0 && kind != 1) RaiseCaseOutOfRangeProc("AKind");
  if (record.FarVal && !dynamic_cast<TListVal*>(record.FarVal)) RaiseInvalidCast();
  // A far atom where a list belongs.
  if (!record.FarVal && record.P4) RaiseInvalidCast();
  // The checks above leave only null or a TListVal here, so the static cast holds.
  auto* list = static_cast<TListVal*>(record.FarVal);
  // An absent source, near address or far list, or an empty far list, selects nothing; past this
  // test the far list has an edge element to read.
  if (!record.Source || !record.P1 || record.P1->IsUnset() || !list || list->Count() == 0)
    return nullptr;
  // The caller's list keeps its position.
  list->PushPosition();
  if (kind == 0)
    list->Last();
  else
    list->First();
  TAtomValue* element = list->CurrentValue();
  // The comparison is done while the list still stands on the element; after PopPosition only the
  // flag is used.
  const bool same = element && element->IsEqual(*record.P1);
  list->PopPosition();
  return same ? TOutResult::Owned(TCustomVal::Copy(record.Source.get(), true)) : nullptr;
}

void TOutFunc_SelByListLast::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_SelByListCustom::FillDecl(decl);
  decl.Caption = "[НЕ ИСПОЛЬЗОВАТЬ] взятие последнего элемента по списку";
  decl.Hint = decl.Caption;
  decl.ShortCaption = decl.Caption;
}

void TOutFunc_SelByListFirst::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_SelByListCustom::FillDecl(decl);
  decl.Caption = "[НЕ ИСПОЛЬЗОВАТЬ] взятие первого элемента по списку";
  decl.Hint = decl.Caption;
  decl.ShortCaption = decl.Caption;
}

}  // namespace kr
