// The atom value kinds of enumerations, text and numbers (the base, TAtomValue, is in storage).
//
// Raw values: the enumeration kinds one byte (logic 0/1, a character code, an operation code
// 0..14, a weekday 0 Monday..6 Sunday, a month 0 January..11 December); a text its bytes
// without a terminator; a number the 10 bytes of an 80-bit extended number; an index its 4 bytes,
// little-endian.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "data/values/fixed_atom.h"
#include "foundation/containers/obj_list.h"
#include "storage/base/atom_value_base.h"

namespace kr {

// --- enumerations ----------------------------------------------------------------------------

// The base of the enumeration kinds: one byte, members numbered from 1 (GetValues lists them,
// one value object each, owned by the list and kept until the process ends).
class TEnumAtom : public TAtomValue {
 public:
  KR_CLASS(TEnumAtom, TAtomValue)

  // The list of all members of the kind.
  virtual const TIndexList& GetValues() const = 0;
  // The member's 1-based number; base: the position of the first member equal to the value.
  virtual int GetOrdinal() const;
  virtual void SetOrdinal(int n) = 0;

  // The first member of the kind, nil when it has none.
  static const TEnumAtom* First(TClass enumClass);
  // Nil: the first member; else the member after the value in the member list, nil after the
  // last. Answers whether value is now a member. The members belong to the list.
  static bool Next(TClass enumClass, const TEnumAtom*& value);

  std::uint8_t GetCode() const { return FCode; }

  long double DoAsFloat() const override { return GetOrdinal(); }
  // SetOrdinal of x truncated (a number outside the int range counts as 0).
  void DoSetFloat(long double x) override;
  bool IsOrderable() const override { return true; }
  int GetKeySize() const override { return 1; }
  bool IsEmpty() const override { return FCode == 0; }

 protected:
  void StoreCode(std::uint8_t code) {
    FCode = code;
    MarkSet();
  }
  void DoAssign(const TAtomValue& source) override;
  bool DoIsEqual(const TAtomValue& other) const override;
  // By code, unsigned.
  std::uint8_t DoCompare(const TAtomValue& other) const override;
  std::size_t DoGetDataSize() const override { return 1; }
  const void* DoGetData() const override { return &FCode; }
  void DoSetData(const void* bytes, std::size_t size) override;

  std::uint8_t FCode = 0;
};

class TAtomLogic : public TEnumAtom {
 public:
  KR_CLASS(TAtomLogic, TEnumAtom)

  static std::unique_ptr<TAtomLogic> CreateBool(bool value);
  // False for nil.
  static bool GetValue(const TAtomLogic* value) { return value && value->GetValue(); }
  bool GetValue() const { return FCode != 0; }
  void SetValue(bool value) { StoreCode(value ? 1 : 0); }

  // A logic value is never empty.
  bool IsEmpty() const override { return false; }
  // Trimmed, ASCII letters folded to lower case: "false", "n", "нет" give false; "true", "y",
  // "да" give true; anything else raises "Не удалось загрузить значение [TAtomLogic] из строки:
  // %s / дополнительная информация: Константа логики не распознана".
  void SetText(std::string_view text) override;
  bool IsValidText(std::string_view text) const override;
  const TIndexList& GetValues() const override;
  // false 1, true 2.
  int GetOrdinal() const override { return FCode != 0 ? 2 : 1; }
  void SetOrdinal(int n) override;

 protected:
  // False is less than true.
  std::uint8_t DoCompare(const TAtomValue& other) const override;
  // "true" or "false".
  std::string DoGetText() const override { return FCode != 0 ? "true" : "false"; }
};

// The shared constants false and true.
const TAtomLogic& AtomFalse();
const TAtomLogic& AtomTrue();

class TAtomChar : public TEnumAtom {
 public:
  KR_CLASS(TAtomChar, TEnumAtom)

  TAtomChar() = default;
  explicit TAtomChar(std::uint8_t code) { StoreCode(code); }
  static std::uint8_t GetValue(const TAtomChar* value) { return value ? value->FCode : 0; }
  void SetValue(std::uint8_t code) { StoreCode(code); }

  // The first character; code 0 for an empty text.
  void SetText(std::string_view text) override;
  // Codes 33 to 255.
  const TIndexList& GetValues() const override;
  int GetOrdinal() const override { return FCode + 1; }
  void SetOrdinal(int n) override { StoreCode(static_cast<std::uint8_t>(n - 1)); }

 protected:
  std::string DoGetText() const override { return std::string(1, static_cast<char>(FCode)); }
};

// The kinds whose members are numbered by the code's low seven bits share their value access;
// Self is the kind itself (the class list names TEnumAtom as its parent).
template <class Self>
class TCodedEnumAtom : public TEnumAtom {
 public:
  TCodedEnumAtom() = default;
  explicit TCodedEnumAtom(std::uint8_t code) { StoreCode(code); }
  static std::uint8_t GetValue(const Self* value) { return value ? value->GetCode() : 0; }
  void SetValue(std::uint8_t code) { StoreCode(code); }
  int GetOrdinal() const override { return (FCode & 127) + 1; }
  void SetOrdinal(int n) override { StoreCode(static_cast<std::uint8_t>(n - 1)); }
};

class TAtomOperation : public TCodedEnumAtom<TAtomOperation> {
 public:
  KR_CLASS(TAtomOperation, TEnumAtom)
  using TCodedEnumAtom::TCodedEnumAtom;

  // A word of the operation (ASCII letters folded: "+", "add", "?=", "больше или равно", ...) or
  // a member name in any ASCII case ("coLess"); anything else stores code 255.
  void SetText(std::string_view text) override;
  const TIndexList& GetValues() const override;

 protected:
  // The member name ("coEqual"); a code outside 0..14 as its decimal number.
  std::string DoGetText() const override;
};

class TAtomDayOfWeek : public TCodedEnumAtom<TAtomDayOfWeek> {
 public:
  KR_CLASS(TAtomDayOfWeek, TEnumAtom)
  using TCodedEnumAtom::TCodedEnumAtom;

  // The day name exactly ("Понедельник" .. "Воскресенье"), else "Неизвестный день недели".
  void SetText(std::string_view text) override;
  const TIndexList& GetValues() const override;

 protected:
  // The day name; a code outside 0..6 as its decimal number.
  std::string DoGetText() const override;
};

class TAtomMonthOfYear : public TCodedEnumAtom<TAtomMonthOfYear> {
 public:
  KR_CLASS(TAtomMonthOfYear, TEnumAtom)
  using TCodedEnumAtom::TCodedEnumAtom;

  // The month name exactly ("Январь" .. "Декабрь"), else "Неизвестный месяц".
  void SetText(std::string_view text) override;
  const TIndexList& GetValues() const override;

 protected:
  // The month name; a code outside 0..11 as its decimal number.
  std::string DoGetText() const override;
};

// --- text, number, index ---------------------------------------------------------------------

class TAtomString : public TAtomValue {
 public:
  KR_CLASS(TAtomString, TAtomValue)

  static std::unique_ptr<TAtomString> CreateStr(std::string_view text);
  // "" for nil.
  static std::string GetValue(const TAtomString* value) {
    return value ? value->FValue : std::string();
  }
  const std::string& GetValue() const { return FValue; }
  void SetValue(std::string_view text);
  // Takes the text over without copying it (a large text made for the value).
  void TakeValue(std::string&& text);

  bool IsEmpty() const override { return FValue.empty(); }
  void SetText(std::string_view text) override { SetValue(text); }
  // A set string longer than n bytes (n > 0) is cut to its first n bytes.
  void ApplyExactness(std::int16_t exactness) override;
  bool IsOrderable() const override { return false; }

 protected:
  void DoAssign(const TAtomValue& source) override;
  bool DoIsEqual(const TAtomValue& other) const override;
  // Byte-wise, letter case counts.
  std::uint8_t DoCompare(const TAtomValue& other) const override;
  std::size_t DoGetDataSize() const override { return FValue.size(); }
  const void* DoGetData() const override { return FValue.empty() ? nullptr : FValue.data(); }
  void DoSetData(const void* bytes, std::size_t size) override;
  std::string DoGetText() const override { return FValue; }

 private:
  std::string FValue;
};

class TAtomFloat : public TAtomValue {
 public:
  KR_CLASS(TAtomFloat, TAtomValue)

  static std::unique_ptr<TAtomFloat> CreateNum(long double value);
  // 0 for nil.
  static long double GetValue(const TAtomFloat* value) { return value ? value->FValue : 0; }
  long double GetValue() const { return FValue; }
  void SetValue(long double value);

  // The number of a number value, 0 for nil; another kind raises the invalid-cast error.
  static long double AsFloat(const TAtomValue* value);
  // The value must be a number value (else the invalid-cast error).
  static void SetFloat(TAtomValue* value, long double x);

  // Two numbers are equal when they differ by less than 1e-10.
  static bool SameNumber(long double a, long double b);
  // "^-?[0-9]+([,.][0-9]+|)" matched at the start of the text; usable from any thread.
  static bool IsNumberText(std::string_view text);
  // value × 10ⁿ rounded to an integer (halves away from zero) and scaled back; n outside -27..27
  // raises "DecimalRound: Digits must be in -27 to +27 range.", a scaled value too large for a
  // whole number "DecimalRound: Scaled value is too large to round.".
  static long double DecimalRound(long double value, int digits);

  bool IsEmpty() const override { return SameNumber(FValue, 0); }
  // Either "," or "." as the decimal separator; a text that is no number raises the
  // conversion error.
  void SetText(std::string_view text) override;
  bool IsValidText(std::string_view text) const override { return IsNumberText(text); }
  // A set number is rounded to n decimal places.
  void ApplyExactness(std::int16_t exactness) override;
  bool IsOrderable() const override { return true; }
  int GetKeySize() const override { return 10; }
  long double DoAsFloat() const override { return FValue; }
  void DoSetFloat(long double x) override { SetValue(x); }

 protected:
  void DoAssign(const TAtomValue& source) override;
  bool DoIsEqual(const TAtomValue& other) const override;
  std::uint8_t DoCompare(const TAtomValue& other) const override;
  std::size_t DoGetDataSize() const override { return 10; }
  const void* DoGetData() const override { return &FValue; }
  // Exactly 10 bytes, else "передан некорректный размер данных".
  void DoSetData(const void* bytes, std::size_t size) override;
  // Without needless zeros, "," as the decimal separator.
  std::string DoGetText() const override;
  std::string DoGetSortText() const override;

 private:
  long double FValue = 0;
};

class TAtomIndex : public TFixedAtom<TAtomIndex, std::uint32_t> {
 public:
  KR_CLASS(TAtomIndex, TAtomValue)

  // 0 for nil.
  static std::uint32_t GetValue(const TAtomIndex* value) { return value ? value->FValue : 0; }
  std::uint32_t GetValue() const { return FValue; }
  void SetValue(std::uint32_t value) {
    FValue = value;
    MarkSet();
  }

  // The text's integer value (a 32-bit signed or unsigned integer text), kept as its 32 bits:
  // "-1" stores 4294967295, and so does "4294967295"; anything else raises the platform's
  // integer conversion error.
  void SetText(std::string_view text) override;
  void DoSetFloat(long double x) override;

 protected:
  std::string DoGetText() const override { return std::to_string(FValue); }
  std::string DoGetSortText() const override;
};

}  // namespace kr
