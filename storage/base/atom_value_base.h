// Atom values: one scalar each, kept as raw bytes that can be read out and put back (the value
// tree stores exactly these bytes). The base of the family and the value holding an external
// byte buffer live here because the stores carry blob bytes in them; the data layer's kinds
// (logic, text, number, dates, paths, ...) derive from TAtomValue.
//
// A value is unset until it is given a value; "empty" is a different test: a set value equal to
// its kind's zero. Values of two kinds never mix: the operations that take two values raise
// "Ошибка атомарных типов: %s и %s" when their classes differ. Comparisons answer a byte:
// 0 the first value is less, 1 equal, 2 greater.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/containers/class_list.h"
#include "foundation/containers/root_object.h"

namespace kr {

struct TEventRec;

// Operation codes; the member names are also the operation value's text form.
enum TOperation : std::uint8_t {
  doTransfer = 0,
  doAdd,
  doSub,
  doMul,
  doDiv,
  loAND,
  loOR,
  loNOT,
  coEqual,
  coNotEqual,
  coMore,
  coMoreEqual,
  coLess,
  coLessEqual,
  coInside
};
inline constexpr int kOperationCount = 15;
// "doTransfer" .. "coInside"; nil outside 0..14.
const char* OperationName(int code);

class TAtomValue : public TObject {
 public:
  KR_ROOT_CLASS(TAtomValue)

  TAtomValue() = default;
  ~TAtomValue() override;

  // --- what every kind supplies or may replace -----------------------------------------------
  virtual bool IsUnset() const { return FUnset; }
  // A set value equal to its kind's zero.
  virtual bool IsEmpty() const = 0;
  // The name of the value's kind as the user sees it; the class name unless a kind names itself.
  virtual std::string ClassCaption() const { return ClassType().ClassName(); }
  // Reads the value from text and marks it set; a text the kind cannot read raises and leaves
  // the value unchanged.
  virtual void SetText(std::string_view text) = 0;
  // Whether the text reads as this kind (a property of the class; see IsValidTextOf).
  virtual bool IsValidText(std::string_view text) const;
  // Cuts the value down to an exactness given as a number (a string length, a count of
  // decimals, a date or time exactness). Base: nothing.
  virtual void ApplyExactness(std::int16_t exactness);
  // Whether values of the kind have a meaningful order.
  virtual bool IsOrderable() const = 0;
  // The fixed byte size of the raw value, 0 when it varies (a property of the class).
  virtual int GetKeySize() const { return 0; }
  // Base: raises "Значение не может принять значение-событие".
  virtual void DoSetEventRec(const TEventRec& event);
  // The value as a number (base 0) and set from a number (base: nothing).
  virtual long double DoAsFloat() const { return 0; }
  virtual void DoSetFloat(long double) {}

  // The value's text form; "" for an unset value (its callers store and show texts, and an
  // unset value has none), unless the kind holds something while unset (TextWhileUnset).
  std::string GetText() const {
    return IsUnset() && !TextWhileUnset() ? std::string() : DoGetText();
  }
  // A text whose byte order is the order of the values; "" where GetText is.
  std::string GetSortText() const {
    return IsUnset() && !TextWhileUnset() ? std::string() : DoGetSortText();
  }

  // --- raw value -------------------------------------------------------------------------------
  // Nil / 0 for an unset value.
  const void* GetData() const { return IsUnset() ? nullptr : DoGetData(); }
  std::size_t GetDataSize() const { return IsUnset() ? 0 : DoGetDataSize(); }
  // Stores a raw value; a size of 0 counts as no bytes. Afterwards the value is unset exactly
  // when there were no bytes. Raw data a kind refuses raises and leaves the value unchanged.
  void SetData(const void* bytes, std::size_t size);
  // The value becomes unset.
  void Clear() { SetData(nullptr, 0); }
  void MarkSet() { FUnset = false; }
  void SetUnset(bool unset) { FUnset = unset; }

  // --- class level -----------------------------------------------------------------------------
  // A new unset value of the class.
  static std::unique_ptr<TAtomValue> Create(TClass valueClass);
  // Create, then SetData.
  static std::unique_ptr<TAtomValue> CreateData(TClass valueClass, const void* bytes,
                                                std::size_t size);
  // Nil for nil; else a new value of the same class assigned from the value.
  static std::unique_ptr<TAtomValue> Copy(const TAtomValue* value);
  static int KeySizeOf(TClass valueClass);
  static bool IsValidTextOf(TClass valueClass, std::string_view text);

  // --- two values --------------------------------------------------------------------------------
  // Takes over value and unset state of a value of exactly the same class.
  void Assign(const TAtomValue& source);
  // Same class (else the kind error), then the kind's equality of the values: an unset value
  // holds its kind's zero, so an unset text equals a set empty one.
  bool IsEqual(const TAtomValue& other) const;
  // Nil-safe order: both nil 1, b nil 2, a nil 0; else the kinds' order (the unset flags are not
  // consulted). Different classes raise.
  static std::uint8_t Compare(const TAtomValue* a, const TAtomValue* b);
  // Compare read through a comparison code (coEqual .. coLessEqual); any other code raises
  // "case Operation of: out of range".
  static bool CompareOp(const TAtomValue* a, std::uint8_t op, const TAtomValue* b);
  // True when either is nil or both are of exactly the same class; otherwise false, or the kind
  // error when raise is set.
  static bool CheckSameClass(const TAtomValue* a, const TAtomValue* b, bool raise);
  // Raises "Ошибка атомарных типов: %s и %s" unless both are of exactly the same class.
  static void CheckSameClass(const TAtomValue& a, const TAtomValue& b) {
    CheckSameClass(&a, &b, true);
  }
  [[noreturn]] static void RaiseTypeMismatch(const TAtomValue& value, TClass other);

  // True for nil, for an unset value and for an empty one.
  static bool IsEmptyOrDefault(const TAtomValue* value);
  // "nil" for nil; else the class name and ": " (unless omitted), then "NIL" or the text.
  static std::string GetDebugText(const TAtomValue* value, bool omitClass = false);
  // Raises "Не удалось загрузить значение [%s] из строки: %s", with
  // " / дополнительная информация: %s" when detail is not empty.
  [[noreturn]] static void RaiseValueLoadError(TClass valueClass, std::string_view text,
                                               std::string_view detail);

 protected:
  // Copies the content of a value of the same class. Base: SetData of its raw value.
  virtual void DoAssign(const TAtomValue& source);
  // Base: the raw values have the same size and the same bytes.
  virtual bool DoIsEqual(const TAtomValue& other) const;
  virtual std::uint8_t DoCompare(const TAtomValue& other) const = 0;
  virtual std::size_t DoGetDataSize() const = 0;
  virtual const void* DoGetData() const = 0;
  // Stores a raw value; nil bytes mean "no data" (the kind's zero).
  virtual void DoSetData(const void* bytes, std::size_t size) = 0;
  virtual std::string DoGetText() const = 0;
  virtual std::string DoGetSortText() const { return DoGetText(); }
  // True for a kind whose value is kept apart from the stored state (an object reference).
  virtual bool TextWhileUnset() const { return false; }

 private:
  bool FUnset = true;
};

// An opaque run of bytes of any length; made without a buffer (unset and empty). Its text is
// "External Val" and it reads no text. Of two values of different sizes the longer is greater;
// of equal sizes, different bytes compare as greater both ways.
class TAtomExternal : public TAtomValue {
 public:
  KR_CLASS(TAtomExternal, TAtomValue)

  std::size_t GetSize() const { return Buffer_.size(); }
  const void* GetBuffer() const { return Buffer_.empty() ? nullptr : Buffer_.data(); }
  // Resizes the buffer, copies the bytes in and marks the value set.
  void SetBuffer(const void* bytes, std::size_t size);

  std::string ClassCaption() const override { return "External Val"; }
  bool IsEmpty() const override { return Buffer_.empty(); }
  // Raises "Empty".
  void SetText(std::string_view text) override;
  bool IsOrderable() const override { return false; }

 protected:
  std::uint8_t DoCompare(const TAtomValue& other) const override;
  std::size_t DoGetDataSize() const override { return Buffer_.size(); }
  const void* DoGetData() const override { return GetBuffer(); }
  void DoSetData(const void* bytes, std::size_t size) override;
  std::string DoGetText() const override { return "External Val"; }

 private:
  std::vector<std::uint8_t> Buffer_;
};

// The copy of an atom value that a field table makes (platform/published.h): nil for nil, else a
// new value of the same class.
template <class T>
  requires std::is_base_of_v<TAtomValue, T>
std::unique_ptr<T> CloneFieldValue(const T* value) {
  return std::unique_ptr<T>(static_cast<T*>(TAtomValue::Copy(value).release()));
}

}  // namespace kr
