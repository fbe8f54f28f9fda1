/*
 * Finds one element of a keyed list by a key and gives an owned copy of its value. The lookups end
 * in Lookup, which locates the key in the source list and lets the mode bits decide whether the
 * element found, the one before it or the last one answers; the date forms first replace the key
 * with the first day of a period. An absent or empty list gives a result holding no value, while a
 * key that no element answers gives a null result. The source list's position is moved and not
 * restored.
 */
#include "functionals/outputs/out_key_lookups.h"

#include <cmath>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "foundation/base/errors.h"
#include "functionals/outputs/out_list_aggregates.h"
#include "metadata/model/decl_attr.h"
#include "storage/base/exactness.h"

namespace kr {

namespace {

bool IsEmptyKey(const TAtomValue* key) { return !key || key->IsUnset(); }

// The element at the list's position as the result: an owned copy of its value.
std::unique_ptr<TOutResult> CurrentValueOf(TOutCalcRecord& record, TListVal& list) {
  return TOutResult::Owned(
      AtomCopy(list.CurrentValue(), record.Attr ? record.Attr->ValueType() : nullptr));
}

// Whether the element at the position is an object address with the relation number as its IDE.
bool HasRelation(TListVal& list, std::uint32_t relation) {
  // The cast gives null for a missing element as well as for another kind of atom, so neither can
  // match a relation.
  const auto* address = dynamic_cast<const TAtomDataAddr*>(list.CurrentValue());
  return address && address->GetIDE() == relation;
}

// The exact locate of the key; with a relation number, the elements of an equal key are walked
// on until one carries it. Not found, the list stands past the elements with a key not greater.
bool LocateWithRelation(TListVal& list, const TAtomValue* key, std::uint32_t relation) {
  if (!list.LocateKey(key)) return false;
  if (relation == 0) return true;
  // The located element itself is tested before the first step. HasPosition comes before the key
  // comparison because Next may have left the last element, and then there is no current key to
  // compare.
  do {
    if (HasRelation(list, relation)) return true;
  } while (list.Next(false) && list.HasPosition() &&
           TAtomValue::CompareOp(list.CurrentKey(), coEqual, key));
  return false;
}

}  // namespace

// --- The lookup ---------------------------------------------------------------------------------

void TOutFunc_ValByKeyCustom::FillDecl(TOutFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  decl.WholeValue = 1;
  decl.FarParamMode = 2;
  decl.FarParamCaption = "ключ";
}

void TOutFunc_ValByKeyCustom::Texts(TOutFuncDecl& decl, const char* caption) {
  decl.Caption = caption;
  decl.Hint = decl.Caption;
  decl.ShortCaption = decl.Caption;
}

std::uint8_t TOutFunc_ValByKeyCustom::GetResultKind(const TFuncPnt& point) const {
  return SingleElementShape(point);
}

void TOutFunc_ValByKeyCustom::GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {
  info.Type = point.KeyType();
  info.Shapes = shSingleSimple;
}

std::unique_ptr<TOutResult> TOutFunc_ValByKeyCustom::Lookup(TOutCalcRecord& record,
                                                            const TAtomValue* key, int mode,
                                                            std::uint32_t relation) {
  TListVal* list = FilledList(record);
  // This comes before the key test, so an absent or empty list gives the valueless result even for
  // an empty key.
  if (!list) return NothingOwned();
  if (IsEmptyKey(key)) {
    if (!(mode & lkLastByNil)) return nullptr;
    list->Last();
    return CurrentValueOf(record, *list);
  }
  const bool found = LocateWithRelation(*list, key, relation);
  if (found && (mode & lkEqual)) return CurrentValueOf(record, *list);
  // Keys 10, 20, 30 with lkSmaller alone: key 20 is found at position 1 and steps back to 10; key
  // 25 fails at position 2 and steps back to 20; key 5 fails at position 0, where nothing smaller
  // exists, so the result is null.
  if ((mode & lkSmaller) && list->Position() > 0 && list->Prev())
    return CurrentValueOf(record, *list);
  return nullptr;
}

void TOutFunc_ValByKeyCustom::DateFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) {
  info.Type = StandardTypeOf(point, 11);
  info.Shapes = shSingleSimple;
}

std::unique_ptr<TOutResult> TOutFunc_ValByKeyCustom::LookupBeforePeriod(TOutCalcRecord& record,
                                                                        bool byYear,
                                                                        bool nextPeriod) {
  // An empty key cannot be read as a date; Lookup gets it unchanged and, with no lkLastByNil here,
  // finds no element for it.
  if (IsEmptyKey(record.P4)) return Lookup(record, record.P4, lkSmaller);
  const TPackedDate date = AsPackedDate(record.P4);
  // 17 March 2024 gives 1 March 2024, or 1 January 2024 when byYear. With nextPeriod the bound
  // becomes 1 April 2024 or 1 January 2025. The lookup below wants a smaller key, so an element
  // dated on the bound itself is left out.
  TPackedDate bound = EncodePackedDate(PackedDateYear(date), byYear ? 1 : date.Month, 1);
  if (nextPeriod) bound = PackedDateShift(bound, byYear ? etnYear : etnMonth, false, nullptr, 1);
  std::unique_ptr<TAtomValue> key = TAtomValue::Copy(record.P4);
  SetPackedDate(key.get(), bound);
  return Lookup(record, key.get(), lkSmaller);
}

void TOutFunc_ValBySmalleKey::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Texts(decl, "значение с меньшим ключом");
}

void TOutFunc_ValByEqualOrSmalleKey::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Texts(decl, "значение с равным или меньшим ключом");
}

void TOutFunc_ValByEqualKey::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Texts(decl, "значение с равным ключом");
}

void TOutFunc_ValBySmalleKey_LastByNil::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Texts(decl,
        "значение с равным ключом, при пустом ключе берется последний элемент списка");
}

void TOutFunc_ValByEqualOrSmalleKey_LastByNil::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Texts(decl,
        "значение с равным или меньшим ключом, при пустом ключе берется последний элемент "
        "списка");
}

// --- The relation lookup ------------------------------------------------------------------------

void TOutFunc_FAR::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Texts(decl, "FAR (значение с равным ключом)");
}

std::unique_ptr<TOutResult> TOutFunc_FAR::Calculate(TOutCalcRecord& record) {
  // An empty key ends here with null, before the fallback below can make an empty value.
  if (IsEmptyKey(record.P4)) return nullptr;
  const auto* number = dynamic_cast<const TAtomFloat*>(GetParam(1));
  // The nearest integer, a half going to the even neighbour (the default rounding mode).
  const long double rounded =
      number && !number->IsUnset() ? std::nearbyint(number->GetValue()) : 0;
  // The range is tested before the cast, since converting a value outside uint32 is undefined.
  // Zero, a negative or a too large number becomes 0, which takes any relation; 1.5 and 2.5 both
  // become 2.
  const auto relation =
      rounded > 0 && rounded <= UINT32_MAX ? static_cast<std::uint32_t>(rounded) : 0;
  std::unique_ptr<TOutResult> result = Lookup(record, record.P4, lkEqual, relation);
  // The test looks inside the result because an empty list gives a result object without a value;
  // that case and a null result go on to the empty value below, as long as there is a source.
  if ((result && result->ValueRef && result->ValueRef->Val) || !record.Source) return result;
  // A present list that holds no answer gives an empty value of its element kind.
  auto* list = dynamic_cast<TListVal*>(record.Source.get());
  if (!list) return result;
  return TOutResult::Owned(TAtomVal::CreateAtom(
      list->NewValueAtom(false), record.Attr ? record.Attr->ValueType() : list->Type));
}

TAtomValue* TOutFunc_FAR::GetParam(int n) const {
  if (n != 1) RaiseCaseOutOfRangeProc("index");
  return TOutFunc_ValByKeyCustom::GetParam(n);
}

void TOutFunc_FAR::SetParam(int n, std::unique_ptr<TAtomValue> value) {
  if (n != 1) RaiseCaseOutOfRangeProc("index");
  // A null value passes this test; only an atom of another kind raises.
  if (value && !dynamic_cast<TAtomFloat*>(value.get())) RaiseUnexpectedBranch("Value is TAtomFloat");
  TOutFunc_ValByKeyCustom::SetParam(n, std::move(value));
}

std::string TOutFunc_FAR::GetParamCaption(int n) const {
  if (n != 1) RaiseCaseOutOfRangeProc("index");
  return "№ реляции";
}

std::string TOutFunc_FAR::GetParamDomainText(int n) const {
  if (n != 1) RaiseCaseOutOfRangeProc("index");
  return "0 OR 1 OR 2";
}

std::unique_ptr<TAtomValue> TOutFunc_FAR::CreateParamValue(int n) const {
  if (n != 1) RaiseCaseOutOfRangeProc("index");
  return TAtomFloat::CreateNum(0);
}

// --- The date forms -----------------------------------------------------------------------------

void TOutFunc_ValBySmalleKeyMonth::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Texts(decl, "текущее значение предыдущего месяца");
}

void TOutFunc_ValBySmalleEqualKeyMonth::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Texts(decl, "текущее значение месяца");
}

void TOutFunc_ValBySmalleKeyYear::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Texts(decl, "текущее значение предыдущего года");
}

void TOutFunc_ValBySmalleEqualKeyYear::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  Texts(decl, "текущее значение года");
}

}  // namespace kr
