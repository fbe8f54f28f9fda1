/*
 * Turns enumeration, text and number values into text, ordinals, raw bytes and comparison results,
 * and back. Setters go through StoreCode or SetValue, which also mark the value as set, while
 * DoAssign and DoSetData write the field alone. Comparisons answer 0 when this value is less, 1
 * when equal and 2 when greater, and they cast the other value unchecked, so both must be of one
 * kind. Member lists are built once, at the first GetValues of a kind, and handed out by
 * reference; First and Next walk them and return pointers into them.
 */
#include "data/values/atom_values.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <regex>

#include "foundation/base/errors.h"
#include "foundation/text/string_tools.h"
#include "foundation/text/number_format.h"
#include "platform/numconv.h"

namespace kr {

// TAtomFloat copies the first 10 bytes of its long double as the raw number; under the other byte
// order those would be different bytes of it, so the build stops here.
static_assert(std::endian::native == std::endian::little, "raw atom values are little-endian");

namespace {

// Bytes outside A..Z pass unchanged, so Cyrillic capitals are not folded: "TRUE" becomes "true"
// and matches, while "ДА" stays as it is and does not match "да".
std::string FoldAsciiLower(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// A member list of codes first..last of an enumeration kind, each made by make (code).
template <class T>
TIndexList* MakeMembers(int first, int last) {
  auto* list = new TIndexList(omObject);
  // The counter is an int because TAtomChar asks for 255 as the last code: a byte counter would
  // wrap to 0 and the loop would not end.
  for (int code = first; code <= last; ++code) {
    auto* member = new T();
    member->SetValue(static_cast<std::uint8_t>(code));
    list->Add(static_cast<TObject*>(member));
  }
  return list;
}

// The place in the table is the stored code, here and in the month table. SetText compares with
// these spellings and DoGetText writes them, so a changed entry changes both directions.
const char* const kDayNames[7] = {"Понедельник", "Вторник", "Среда",      "Четверг",
                                  "Пятница",     "Суббота", "Воскресенье"};
const char* const kMonthNames[12] = {"Январь",   "Февраль", "Март",   "Апрель",
                                     "Май",      "Июнь",    "Июль",   "Август",
                                     "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

}  // namespace

// --- TEnumAtom ------------------------------------------------------------------------------

int TEnumAtom::GetOrdinal() const {
  // The list counts from 1, so the index of the first equal member is the ordinal itself, and 0 is
  // left to mean a value that is no member.
  const TIndexList& values = GetValues();
  for (int i = 1; i <= values.GetCount(); ++i)
    if (static_cast<const TAtomValue*>(static_cast<TObject*>(values.GetItem(i)))->IsEqual(*this))
      return i;
  return 0;
}

const TEnumAtom* TEnumAtom::First(TClass enumClass) {
  const TEnumAtom* value = nullptr;
  return Next(enumClass, value) ? value : nullptr;
}

bool TEnumAtom::Next(TClass enumClass, const TEnumAtom*& value) {
  // The members of the kind, from a value of the class (the lists are class-wide).
  static thread_local const TClassInfo* lastClass = nullptr;
  // Remembers the list of the class walked last, so that a loop over Next creates an object only
  // when the class changes. Each thread has its own pair, which needs no lock.
  static thread_local const TIndexList* lastList = nullptr;
  if (lastClass != enumClass) {
    // The object is created only to reach the virtual GetValues. The kinds here return a static
    // list, so its address outlives that object.
    lastList = &enumClass->CreateAs<TEnumAtom>()->GetValues();
    // Set after the list: if the creation raises, the old class still stands beside its own list.
    lastClass = enumClass;
  }
  const TIndexList& values = *lastList;
  // The position in the member list, not the ordinal: the character kind's members start at
  // code 33, so its ordinal is no position.
  int position = 0;
  if (value) {
    for (int i = 1; i <= values.GetCount(); ++i) {
      if (static_cast<const TEnumAtom*>(static_cast<TObject*>(values.GetItem(i)))->GetCode() ==
          value->GetCode()) {
        position = i;
        break;
      }
    }
    // A value outside the list ends the walk. For example, character code 10 is not among 33..255;
    // with position left at 0 the walk would start over at the first member.
    if (position == 0) {
      value = nullptr;
      return false;
    }
  }
  // Position 0, from a nil value, gives item 1. After the last member, such as weekday position 7,
  // item 8 is past the count and the result is nil.
  value = position + 1 <= values.GetCount()
              ? static_cast<const TEnumAtom*>(static_cast<TObject*>(values.GetItem(position + 1)))
              : nullptr;
  return value != nullptr;
}

void TEnumAtom::DoSetFloat(long double x) {
  // The bound keeps the cast inside the int range, and NaN or infinity counts as 0. For a weekday
  // 3.9 becomes ordinal 3, code 2. What 0 does is up to the kind: logic ignores it, the coded
  // kinds store 255.
  SetOrdinal(std::isfinite(x) && std::fabs(x) < 2e9L ? static_cast<int>(x) : 0);
}

void TEnumAtom::DoAssign(const TAtomValue& source) {
  FCode = static_cast<const TEnumAtom&>(source).FCode;
}

bool TEnumAtom::DoIsEqual(const TAtomValue& other) const {
  return FCode == static_cast<const TEnumAtom&>(other).FCode;
}

std::uint8_t TEnumAtom::DoCompare(const TAtomValue& other) const {
  const std::uint8_t code = static_cast<const TEnumAtom&>(other).FCode;
  // With FCode 3 against code 5 neither test holds, so the answer is 0: this value is less.
  return code < FCode ? 2 : code == FCode ? 1 : 0;
}

void TEnumAtom::DoSetData(const void* bytes, std::size_t size) {
  // Takes the first byte, whatever the size, and does not check that it is a member's code; null
  // or empty data gives code 0.
  FCode = bytes && size > 0 ? *static_cast<const std::uint8_t*>(bytes) : 0;
}

// --- TAtomLogic -----------------------------------------------------------------------------

std::unique_ptr<TAtomLogic> TAtomLogic::CreateBool(bool value) {
  auto atom = std::make_unique<TAtomLogic>();
  atom->SetValue(value);
  return atom;
}

const TAtomLogic& AtomFalse() {
  // Built at the first call; the language makes this initialization happen once even when several
  // threads arrive together.
  static const std::unique_ptr<TAtomLogic> value = TAtomLogic::CreateBool(false);
  return *value;
}

const TAtomLogic& AtomTrue() {
  static const std::unique_ptr<TAtomLogic> value = TAtomLogic::CreateBool(true);
  return *value;
}

namespace {

// 1 false, 2 true, 0 not a logic constant.
int LogicOfText(std::string_view text, std::string& folded) {
  // The trimmed and folded text goes back to the caller, since SetText quotes it in its error.
  folded = FoldAsciiLower(TrimBlanks(text));
  if (folded == "false" || folded == "n" || folded == "нет") return 1;
  if (folded == "true" || folded == "y" || folded == "да") return 2;
  return 0;
}

}  // namespace

void TAtomLogic::SetText(std::string_view text) {
  std::string folded;
  const int logic = LogicOfText(text, folded);
  // Raised before SetValue, so an unknown text leaves the value as it was; a 0 carried further
  // would be stored as false.
  if (logic == 0) RaiseValueLoadError(&ClassType(), folded, "Константа логики не распознана");
  SetValue(logic == 2);
}

bool TAtomLogic::IsValidText(std::string_view text) const {
  std::string folded;
  return LogicOfText(text, folded) != 0;
}

const TIndexList& TAtomLogic::GetValues() const {
  // The list owns its items, so it gets copies: the shared constants already belong to their own
  // holders. False goes first so that positions agree with the ordinals 1 and 2.
  static const std::unique_ptr<TIndexList> list([] {
    auto* made = new TIndexList(omObject);
    made->Add(static_cast<TObject*>(TAtomValue::Copy(&AtomFalse()).release()));
    made->Add(static_cast<TObject*>(TAtomValue::Copy(&AtomTrue()).release()));
    return made;
  }());
  return *list;
}

// Other numbers change nothing, including the 0 that DoSetFloat passes for a number out of range;
// a value not yet set stays unset.
void TAtomLogic::SetOrdinal(int n) {
  if (n == 2) SetValue(true);
  if (n == 1) SetValue(false);
}

std::uint8_t TAtomLogic::DoCompare(const TAtomValue& other) const {
  const std::uint8_t code = static_cast<const TAtomLogic&>(other).FCode;
  if (code == FCode) return 1;
  // False against true has FCode 0 and code 1, which gives 0; true against false has code 0, which
  // gives 2.
  return code == 0 || FCode != 0 ? 2 : 0;
}

// --- TAtomChar ------------------------------------------------------------------------------

void TAtomChar::SetText(std::string_view text) {
  // Takes one byte, so of a letter written as several UTF-8 bytes only the first is kept.
  StoreCode(text.empty() ? 0 : static_cast<std::uint8_t>(text[0]));
}

const TIndexList& TAtomChar::GetValues() const {
  // Positions and ordinals differ in this kind: code 33 is the first item of the list, but its
  // ordinal is 34.
  static const std::unique_ptr<TIndexList> list(MakeMembers<TAtomChar>(33, 255));
  return *list;
}

// --- TAtomOperation -------------------------------------------------------------------------

void TAtomOperation::SetText(std::string_view text) {
  // The row number is the code that gets stored, so rows must keep the order of the codes. Null
  // entries fill up the shorter rows and are skipped by the search.
  static const char* const words[kOperationCount][4] = {
      {"=", "равно", "equal", nullptr},
      {"+", "add", nullptr, nullptr},
      {"-", "sub", nullptr, nullptr},
      {"*", "mul", nullptr, nullptr},
      {"/", "div", nullptr, nullptr},
      {"&", "and", "и", nullptr},
      {"|", "or", "или", nullptr},
      {"^", "not", "не", nullptr},
      {"?=", "isequal", "is equal", nullptr},
      {"?<>", "not isequal", "not is equal", nullptr},
      {">", "more", "больше", nullptr},
      {">=", "more equal", "больше или равно", nullptr},
      {"<", "less", "меньше", nullptr},
      {"<=", "less equal", "меньше или равно", nullptr},
      {"inside", nullptr, nullptr, nullptr},
  };
  // Blanks are not trimmed here, unlike for logic: " add" matches no word and ends as 255.
  const std::string folded = FoldAsciiLower(text);
  for (int code = 0; code < kOperationCount; ++code) {
    for (const char* word : words[code]) {
      if (word && folded == word) {
        StoreCode(static_cast<std::uint8_t>(code));
        return;
      }
    }
  }
  // The second pass accepts the member names. Both sides are folded, so "coLess" and "COLESS" are
  // compared as "coless".
  for (int code = 0; code < kOperationCount; ++code) {
    if (FoldAsciiLower(OperationName(code)) == folded) {
      StoreCode(static_cast<std::uint8_t>(code));
      return;
    }
  }
  // No error is raised for an unknown word: the value counts as set but is no member. DoGetText
  // writes it as "255", and its ordinal is (255 & 127) + 1 = 128.
  StoreCode(255);
}

const TIndexList& TAtomOperation::GetValues() const {
  static const std::unique_ptr<TIndexList> list(
      MakeMembers<TAtomOperation>(0, kOperationCount - 1));
  return *list;
}

std::string TAtomOperation::DoGetText() const {
  const char* name = OperationName(FCode);
  return name ? std::string(name) : std::to_string(FCode);
}

// --- TAtomDayOfWeek, TAtomMonthOfYear -------------------------------------------------------

namespace {

// The code of a named member; an unknown name raises the kind's own message.
template <std::size_t N>
std::uint8_t NamedCode(const char* const (&names)[N], std::string_view text, const char* unknown) {
  // Compared exactly, with no trimming or folding, so "понедельник" is not found. The error comes
  // before the caller's StoreCode and leaves the old value in place.
  for (std::size_t code = 0; code < N; ++code) {
    if (text == names[code]) return static_cast<std::uint8_t>(code);
  }
  RaiseError(unknown);
}

// The member's name; a code past the table as its decimal number.
template <std::size_t N>
std::string NameOfCode(const char* const (&names)[N], std::uint8_t code) {
  // Month code 12 gives "12". Such a text is for display: SetText knows only names and raises on
  // it.
  return code < N ? std::string(names[code]) : std::to_string(code);
}

}  // namespace

void TAtomDayOfWeek::SetText(std::string_view text) {
  StoreCode(NamedCode(kDayNames, text, "Неизвестный день недели"));
}

const TIndexList& TAtomDayOfWeek::GetValues() const {
  static const std::unique_ptr<TIndexList> list(MakeMembers<TAtomDayOfWeek>(0, 6));
  return *list;
}

std::string TAtomDayOfWeek::DoGetText() const { return NameOfCode(kDayNames, FCode); }

void TAtomMonthOfYear::SetText(std::string_view text) {
  StoreCode(NamedCode(kMonthNames, text, "Неизвестный месяц"));
}

const TIndexList& TAtomMonthOfYear::GetValues() const {
  static const std::unique_ptr<TIndexList> list(MakeMembers<TAtomMonthOfYear>(0, 11));
  return *list;
}

std::string TAtomMonthOfYear::DoGetText() const { return NameOfCode(kMonthNames, FCode); }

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

void TAtomString::TakeValue(std::string&& text) {
  FValue = std::move(text);
  MarkSet();
}

void TAtomString::ApplyExactness(std::int16_t exactness) {
  // Counts bytes, not letters: 5 cuts "abcdefg" to "abcde" and leaves "abc" alone. Zero or a
  // negative number means no limit.
  if (IsUnset() || exactness <= 0 || static_cast<std::size_t>(exactness) >= FValue.size()) return;
  FValue.resize(static_cast<std::size_t>(exactness));
}

void TAtomString::DoAssign(const TAtomValue& source) {
  FValue = static_cast<const TAtomString&>(source).FValue;
}

bool TAtomString::DoIsEqual(const TAtomValue& other) const {
  return FValue == static_cast<const TAtomString&>(other).FValue;
}

std::uint8_t TAtomString::DoCompare(const TAtomValue& other) const {
  // The sign alone of the result counts. A text that begins another one is less, so "ab" against
  // "abc" gives 0.
  const int r = FValue.compare(static_cast<const TAtomString&>(other).FValue);
  return r == 0 ? 1 : r < 0 ? 0 : 2;
}

void TAtomString::DoSetData(const void* bytes, std::size_t size) {
  if (bytes) {
    FValue.assign(static_cast<const char*>(bytes), size);
  } else {
    FValue.clear();
  }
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

long double TAtomFloat::AsFloat(const TAtomValue* value) {
  // Null is tested before the cast, which would also give null for it and so raise. SetFloat has
  // no such test: null raises there.
  if (!value) return 0;
  const auto* number = dynamic_cast<const TAtomFloat*>(value);
  if (!number) RaiseInvalidCast();
  return number->FValue;
}

void TAtomFloat::SetFloat(TAtomValue* value, long double x) {
  auto* number = dynamic_cast<TAtomFloat*>(value);
  if (!number) RaiseInvalidCast();
  number->SetValue(x);
}

bool TAtomFloat::SameNumber(long double a, long double b) { return IsNearlyEqual(a, b); }

bool TAtomFloat::IsNumberText(std::string_view text) {
  // A const expression searched from several threads at once keeps no shared state.
  static const std::regex expression("^-?[0-9]+([,.][0-9]+|)", std::regex::optimize);
  // The pattern has no end mark, so "12abc" passes as well as "-1,5", while ".5" and "+1" do not.
  return std::regex_search(text.begin(), text.end(), expression);
}

long double TAtomFloat::DecimalRound(long double value, int digits) {
  return RoundToDecimals(digits, value);
}

void TAtomFloat::SetText(std::string_view text) {
  // Converted first, so that a bad text leaves the value as it was.
  SetValue(StrToFloatAnySep(text));
}

void TAtomFloat::ApplyExactness(std::int16_t exactness) {
  if (IsUnset()) return;
  // Zero and negative digits work too, unlike for text: 0 rounds to a whole number and -2 to
  // hundreds, 1250 becoming 1300. If the rounding raises, FValue is unchanged.
  FValue = DecimalRound(FValue, exactness);
}

void TAtomFloat::DoAssign(const TAtomValue& source) {
  // Byte for byte: loading an extended number that is no valid number would change its bytes.
  std::memcpy(&FValue, &static_cast<const TAtomFloat&>(source).FValue, 10);
}

bool TAtomFloat::DoIsEqual(const TAtomValue& other) const {
  return SameNumber(FValue, static_cast<const TAtomFloat&>(other).FValue);
}

std::uint8_t TAtomFloat::DoCompare(const TAtomValue& other) const {
  const long double that = static_cast<const TAtomFloat&>(other).FValue;
  // Tested first, and with the tolerance of DoIsEqual, so that the two agree: 1 and 1.00000000001
  // differ by 1e-11 and are equal, not less.
  if (SameNumber(FValue, that)) return 1;
  return that >= FValue ? 0 : 2;
}

void TAtomFloat::DoSetData(const void* bytes, std::size_t size) {
  if (!bytes) {
    FValue = 0;
    return;
  }
  // Null data has already given 0 by now, whatever its size; bytes of another length raise before
  // FValue changes.
  if (size != 10) RaiseError("передан некорректный размер данных");
  long double value = 0;  // the bytes past the 10 of the number stay zero
  std::memcpy(&value, bytes, 10);
  FValue = value;
}

std::string TAtomFloat::DoGetText() const { return FloatToTrimmedText(FValue); }

std::string TAtomFloat::DoGetSortText() const { return FloatToSortText(FValue); }

// --- TAtomIndex -----------------------------------------------------------------------------

void TAtomIndex::SetText(std::string_view text) {
  // A 32-bit signed integer text as the platform reads it, and also the unsigned texts above it
  // that the index's own text form writes ("4294967295"), so that every index reads back.
  std::int64_t value = 0;
  // The signed and unsigned 32-bit ranges are joined here. "4294967296" is read as 64 bits but
  // fails the range test, and StrToInt then raises on it.
  if (!plat::TryStrToInt64(text, value) || value < INT32_MIN || value > UINT32_MAX) {
    value = plat::StrToInt(text);  // raises the platform's conversion error
  }
  SetValue(static_cast<std::uint32_t>(value));
}

void TAtomIndex::DoSetFloat(long double x) {
  // Truncated toward zero; outside the 32 bits the low bits of the whole number are kept.
  if (!std::isfinite(x) || std::fabs(x) >= 9.2e18L) x = 0;
  // Goes through int64 because turning a negative or too large floating number straight into
  // uint32 is undefined. So -1.5 becomes -1 and then 4294967295, and 4294967297 becomes 1.
  SetValue(static_cast<std::uint32_t>(static_cast<std::int64_t>(x)));
}

std::string TAtomIndex::DoGetSortText() const { return FloatToSortText(FValue); }

}  // namespace kr
