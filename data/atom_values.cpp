/*
 * Implements three value kinds that share one pattern: a typed FValue plus the set mark kept by
 * the TAtomValue base. Each SetValue stores the value and then calls MarkSet, and the factories
 * and SetText go through it. An atom can therefore be set and still hold an empty text, zero or
 * false.
 */
#include "data/atom_values.h"

#include <cmath>

#include "foundation/base/errors.h"
#include "foundation/text/number_format.h"

namespace kr {

// --- TAtomString ----------------------------------------------------------------------------

std::unique_ptr<TAtomString> TAtomString::CreateStr(std::string_view text) {
  auto value = std::make_unique<TAtomString>();
  value->SetValue(text);
  return value;
}

void TAtomString::SetValue(std::string_view text) {
  FValue = text;
  MarkSet();
}

// The static_cast checks nothing, so the source must already be a TAtomString. Only FValue is
// copied here; the set mark is not touched.
void TAtomString::DoAssign(const TAtomValue& source) {
  FValue = static_cast<const TAtomString&>(source).FValue;
}

bool TAtomString::DoIsEqual(const TAtomValue& other) const {
  return FValue == static_cast<const TAtomString&>(other).FValue;
}

// --- TAtomFloat -----------------------------------------------------------------------------

std::unique_ptr<TAtomFloat> TAtomFloat::CreateNum(long double value) {
  auto atom = std::make_unique<TAtomFloat>();
  atom->SetValue(value);
  return atom;
}

void TAtomFloat::SetValue(long double value) {
  FValue = value;
  MarkSet();
}

bool TAtomFloat::SameNumber(long double a, long double b) {
  // The exact test comes first for infinities: inf - inf is NaN, which would fail the tolerance
  // test. 1 and 1.00000000001 differ by 1e-11 and count as equal; NaN equals nothing.
  return a == b || std::fabs(a - b) < 1e-10L;
}

std::string TAtomFloat::GetText() const {
  // An unset number gives an empty text, which keeps it apart from a stored zero.
  return IsUnset() ? std::string() : FloatToTrimmedText(FValue);
}

void TAtomFloat::SetText(std::string_view text) {
  // Converted first, so that a bad text leaves the value as it was.
  SetValue(StrToFloatAnySep(text));
}

void TAtomFloat::DoAssign(const TAtomValue& source) {
  FValue = static_cast<const TAtomFloat&>(source).FValue;
}

bool TAtomFloat::DoIsEqual(const TAtomValue& other) const {
  return SameNumber(FValue, static_cast<const TAtomFloat&>(other).FValue);
}

// --- TAtomLogic -----------------------------------------------------------------------------

std::unique_ptr<TAtomLogic> TAtomLogic::CreateBool(bool value) {
  auto atom = std::make_unique<TAtomLogic>();
  atom->SetValue(value);
  return atom;
}

void TAtomLogic::SetValue(bool value) {
  FValue = value;
  MarkSet();
}

std::string TAtomLogic::GetText() const {
  if (IsUnset()) return std::string();
  return FValue ? "true" : "false";
}

void TAtomLogic::SetText(std::string_view text) {
  // Bytes are compared as unsigned: the UTF-8 bytes of Cyrillic letters are negative in a signed
  // char and would be trimmed as blanks.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  std::string folded(text.substr(first, last - first));
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (folded == "false" || folded == "n" || folded == "нет") {
    SetValue(false);
  } else if (folded == "true" || folded == "y" || folded == "да") {
    SetValue(true);
  } else {
    // Raised before any SetValue, so the old value stays. The message shows the trimmed and folded
    // text, not the original one.
    RaiseErrorFmt("Не удалось загрузить значение [%s] из строки: %s / дополнительная информация: %s",
                  {ClassType().ClassName(), folded, "Константа логики не распознана"});
  }
}

void TAtomLogic::DoAssign(const TAtomValue& source) {
  FValue = static_cast<const TAtomLogic&>(source).FValue;
}

bool TAtomLogic::DoIsEqual(const TAtomValue& other) const {
  return FValue == static_cast<const TAtomLogic&>(other).FValue;
}

}  // namespace kr
