/*
 * Does the work that atom values of different kinds share: making, copying, assigning, comparing
 * and describing them through their runtime class, plus a kind that holds a byte buffer. The
 * public methods check for nil, class and the unset flag, then leave the kind's own work to the
 * protected Do methods. Base assignment and equality go through the raw bytes, so a kind that
 * supplies raw access gets both.
 */
#include "storage/base/atom_value_base.h"

#include <cstring>

#include "foundation/base/errors.h"

namespace kr {

const char* OperationName(int code) {
  // Indexed by code, so the names must stay in the order of TOperation.
  static const char* const names[kOperationCount] = {
      "doTransfer", "doAdd",       "doSub",  "doMul",       "doDiv",
      "loAND",      "loOR",        "loNOT",  "coEqual",     "coNotEqual",
      "coMore",     "coMoreEqual", "coLess", "coLessEqual", "coInside"};
  return code >= 0 && code < kOperationCount ? names[code] : nullptr;
}

// --- TAtomValue -----------------------------------------------------------------------------

TAtomValue::~TAtomValue() = default;

bool TAtomValue::IsValidText(std::string_view) const { return true; }

void TAtomValue::ApplyExactness(std::int16_t) {}

void TAtomValue::DoSetEventRec(const TEventRec&) {
  RaiseError("Значение не может принять значение-событие");
}

void TAtomValue::SetData(const void* bytes, std::size_t size) {
  const bool none = bytes == nullptr || size == 0;
  // The flag changes only after DoSetData returns, so a kind that raises on bad bytes keeps its
  // old unset state.
  DoSetData(none ? nullptr : bytes, none ? 0 : size);
  FUnset = none;
}

std::unique_ptr<TAtomValue> TAtomValue::Create(TClass valueClass) {
  return valueClass->CreateAs<TAtomValue>();
}

std::unique_ptr<TAtomValue> TAtomValue::CreateData(TClass valueClass, const void* bytes,
                                                   std::size_t size) {
  std::unique_ptr<TAtomValue> value = Create(valueClass);
  value->SetData(bytes, size);
  return value;
}

std::unique_ptr<TAtomValue> TAtomValue::Copy(const TAtomValue* value) {
  if (!value) return nullptr;
  std::unique_ptr<TAtomValue> copy = Create(&value->ClassType());
  copy->Assign(*value);
  return copy;
}

// The size comes from a virtual method, so a temporary value of the class is made just to ask it.
int TAtomValue::KeySizeOf(TClass valueClass) { return Create(valueClass)->GetKeySize(); }

bool TAtomValue::IsValidTextOf(TClass valueClass, std::string_view text) {
  return Create(valueClass)->IsValidText(text);
}

bool TAtomValue::CheckSameClass(const TAtomValue* a, const TAtomValue* b, bool raise) {
  // Classes are compared by identity, so a derived class does not match its base; nil matches
  // anything.
  if (!a || !b || &a->ClassType() == &b->ClassType()) return true;
  if (raise) RaiseTypeMismatch(*a, &b->ClassType());
  return false;
}

void TAtomValue::RaiseTypeMismatch(const TAtomValue& value, TClass other) {
  RaiseErrorFmt("Ошибка атомарных типов: %s и %s",
                {value.ClassType().ClassName(), other ? other->ClassName() : std::string("nil")});
}

void TAtomValue::Assign(const TAtomValue& source) {
  CheckSameClass(*this, source);
  if (&source == this) return;
  FUnset = source.FUnset;
  DoAssign(source);
  // Set again because the base DoAssign goes through SetData, which takes zero bytes as unset: a
  // source holding a set but empty buffer would otherwise arrive as unset.
  FUnset = source.IsUnset();
}

bool TAtomValue::IsEqual(const TAtomValue& other) const {
  CheckSameClass(*this, other);
  return DoIsEqual(other);
}

std::uint8_t TAtomValue::Compare(const TAtomValue* a, const TAtomValue* b) {
  CheckSameClass(a, b, true);
  if (!a) return b ? 0 : 1;
  if (!b) return 2;
  return a->DoCompare(*b);
}

bool TAtomValue::CompareOp(const TAtomValue* a, std::uint8_t op, const TAtomValue* b) {
  // For external buffers of equal size but different bytes this is 2 in both directions, so coMore
  // holds either way round and coLess neither way.
  const std::uint8_t r = Compare(a, b);
  switch (op) {
    case coEqual:
      return r == 1;
    case coNotEqual:
      return r != 1;
    case coMore:
      return r == 2;
    case coMoreEqual:
      return r == 1 || r == 2;
    case coLess:
      return r == 0;
    case coLessEqual:
      return r == 0 || r == 1;
    default:
      RaiseError("case Operation of: out of range");
  }
}

bool TAtomValue::IsEmptyOrDefault(const TAtomValue* value) {
  return !value || value->IsUnset() || value->IsEmpty();
}

std::string TAtomValue::GetDebugText(const TAtomValue* value, bool omitClass) {
  if (!value) return "nil";
  std::string text = omitClass ? std::string() : value->ClassType().ClassName() + ": ";
  return text + (value->IsUnset() ? std::string("NIL") : value->DoGetText());
}

void TAtomValue::RaiseValueLoadError(TClass valueClass, std::string_view text,
                                     std::string_view detail) {
  const std::string name = valueClass ? valueClass->ClassName() : std::string("nil");
  if (detail.empty()) {
    RaiseErrorFmt("Не удалось загрузить значение [%s] из строки: %s", {name, std::string(text)});
  }
  RaiseErrorFmt("Не удалось загрузить значение [%s] из строки: %s / дополнительная информация: %s",
                {name, std::string(text), std::string(detail)});
}

void TAtomValue::DoAssign(const TAtomValue& source) {
  SetData(source.GetData(), source.GetDataSize());
}

bool TAtomValue::DoIsEqual(const TAtomValue& other) const {
  const std::size_t size = GetDataSize();
  if (size != other.GetDataSize()) return false;
  // An unset value and a set empty one both have size 0 and may have nil data, so they count as
  // equal without calling memcmp.
  return size == 0 || std::memcmp(GetData(), other.GetData(), size) == 0;
}

// --- TAtomExternal --------------------------------------------------------------------------

void TAtomExternal::SetBuffer(const void* bytes, std::size_t size) {
  Buffer_.resize(size);
  if (size) std::memcpy(Buffer_.data(), bytes, size);
  // Even a size of 0 leaves the value set here, unlike SetData, which would make it unset.
  MarkSet();
}

void TAtomExternal::SetText(std::string_view) { RaiseError("Empty"); }

std::uint8_t TAtomExternal::DoCompare(const TAtomValue& other) const {
  const auto& that = static_cast<const TAtomExternal&>(other);
  // Size decides before content: 3 bytes against 5 gives 0, 5 against 3 gives 2.
  if (that.Buffer_.size() < Buffer_.size()) return 2;
  if (that.Buffer_.size() > Buffer_.size()) return 0;
  return Buffer_ == that.Buffer_ ? 1 : 2;
}

void TAtomExternal::DoSetData(const void* bytes, std::size_t size) {
  // Nil bytes drop the old content; the unset flag is left to SetData.
  Buffer_.resize(bytes ? size : 0);
  if (bytes && size) std::memcpy(Buffer_.data(), bytes, size);
}

}  // namespace kr
