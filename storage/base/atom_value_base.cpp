#include "storage/base/atom_value_base.h"

#include <cstring>

#include "foundation/base/errors.h"

namespace kr {

// --- TAtomValue -----------------------------------------------------------------------------

TAtomValue::~TAtomValue() = default;

std::unique_ptr<TAtomValue> TAtomValue::Create(TClass valueClass) {
  return valueClass->CreateAs<TAtomValue>();
}

std::unique_ptr<TAtomValue> TAtomValue::Copy(const TAtomValue* value) {
  if (!value) return nullptr;
  std::unique_ptr<TAtomValue> copy = Create(&value->ClassType());
  copy->Assign(*value);
  return copy;
}

void TAtomValue::CheckSameClass(const TAtomValue& a, const TAtomValue& b) {
  if (&a.ClassType() != &b.ClassType()) {
    RaiseErrorFmt("Ошибка атомарных типов: %s и %s",
                  {a.ClassType().ClassName(), b.ClassType().ClassName()});
  }
}

void TAtomValue::Assign(const TAtomValue& source) {
  CheckSameClass(*this, source);
  if (&source == this) return;
  DoAssign(source);
  FUnset = source.FUnset;
}

bool TAtomValue::IsEqual(const TAtomValue& other) const {
  CheckSameClass(*this, other);
  if (FUnset || other.FUnset) return FUnset == other.FUnset;
  return DoIsEqual(other);
}

void TAtomValue::Clear() {
  DoClear();
  FUnset = true;
}

// --- TAtomExternal --------------------------------------------------------------------------

void TAtomExternal::SetBuffer(const void* bytes, std::size_t size) {
  Buffer_.resize(size);
  if (size) std::memcpy(Buffer_.data(), bytes, size);
  MarkSet();
}

const void* TAtomExternal::GetData() const { return Buffer_.empty() ? nullptr : Buffer_.data(); }

std::string TAtomExternal::GetText() const { return std::string(Buffer_.begin(), Buffer_.end()); }

void TAtomExternal::DoAssign(const TAtomValue& source) {
  Buffer_ = static_cast<const TAtomExternal&>(source).Buffer_;
}

bool TAtomExternal::DoIsEqual(const TAtomValue& other) const {
  return Buffer_ == static_cast<const TAtomExternal&>(other).Buffer_;
}

}  // namespace kr
