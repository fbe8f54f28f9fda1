// The base of the value kinds stored as one fixed-width integer (an index, a day, a time of day,
// an event): the stored bytes are the integer's own, little-endian on the host, and the value is
// empty when the integer is 0.
#pragma once

#include <cstdint>
#include <cstring>

#include "storage/base/atom_value_base.h"

namespace kr {

// Self is the kind itself; T its integer. Derived kinds keep their own class-list entry, naming
// TAtomValue as the parent.
template <class Self, class T>
class TFixedAtom : public TAtomValue {
 public:
  bool IsEmpty() const override { return FValue == 0; }
  bool IsOrderable() const override { return true; }
  int GetKeySize() const override { return sizeof(T); }
  long double DoAsFloat() const override { return static_cast<long double>(FValue); }

 protected:
  void DoAssign(const TAtomValue& source) override { FValue = Other(source).FValue; }
  bool DoIsEqual(const TAtomValue& other) const override { return FValue == Other(other).FValue; }
  // 2 when the other's integer is smaller, 1 equal, else 0.
  std::uint8_t DoCompare(const TAtomValue& other) const override {
    const T that = Other(other).FValue;
    return that < FValue ? 2 : that == FValue ? 1 : 0;
  }
  std::size_t DoGetDataSize() const override { return sizeof(T); }
  const void* DoGetData() const override { return &FValue; }
  // Fewer bytes fill the low end; more are cut; none (nil) gives 0.
  void DoSetData(const void* bytes, std::size_t size) override {
    FValue = 0;
    if (bytes) std::memcpy(&FValue, bytes, size < sizeof(T) ? size : sizeof(T));
  }

  T FValue = 0;

 private:
  static const TFixedAtom& Other(const TAtomValue& value) {
    return static_cast<const TFixedAtom&>(static_cast<const Self&>(value));
  }
};

}  // namespace kr
