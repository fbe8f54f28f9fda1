// Helpers for the form store tests: stand-ins of the object model's type and form addresses
// (value codes 1 and 10) and a small type hierarchy behind TFormLoadTypes.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/values.h"
#include "storage/forms/form_load_options.h"

namespace kr::test {

// Supplies address values, GUIDs and an in-memory type hierarchy for the form store tests. Values
// of kind 1 carry an IDT, values of kind 10 an IDT and a 16-byte GUID filled from one tag, so a
// test can name an address by a small number and read that number back. The hierarchy answers
// questions about types by IDT alone, out of a map that the test fills first. Both address classes
// have to go through RegisterTestAddressClasses before a test relies on their registration.
class TTestTypeAddr : public TCustomValue {
 public:
  KR_CLASS(TTestTypeAddr, TCustomValue)
  TTestTypeAddr() = default;
  explicit TTestTypeAddr(std::int32_t idt) : IDT(idt) {}
  std::int32_t IDT = 0;
  std::uint8_t GetKind() const override { return 1; }
  std::string ToText() const override { return "T" + std::to_string(IDT); }
  bool IsEqualTo(const TCustomValue& other) const override {
    // The cast is unchecked, so the caller must have made sure that both values are of kind 1.
    return IDT == static_cast<const TTestTypeAddr&>(other).IDT;
  }
  std::size_t DataSize() const override { return 4; }
  void WriteBinary(std::uint8_t*& place) const override { WriteValueBytes(place, &IDT, 4); }
  void ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) override {
    ReadValueBytes(place, end, &IDT, 4);
  }
  void CopyFrom(const TCustomValue& source) override {
    IDT = static_cast<const TTestTypeAddr&>(source).IDT;
  }
};

class TTestFormAddr : public TCustomValue {
 public:
  KR_CLASS(TTestFormAddr, TCustomValue)
  TTestFormAddr() = default;
  TTestFormAddr(std::int32_t idt, std::uint8_t tag) : IDT(idt) { std::memset(Guid, tag, 16); }
  std::int32_t IDT = 0;
  std::uint8_t Guid[16] = {};
  std::uint8_t GetKind() const override { return 10; }
  bool IsEqualTo(const TCustomValue& other) const override {
    const auto& o = static_cast<const TTestFormAddr&>(other);
    return IDT == o.IDT && std::memcmp(Guid, o.Guid, 16) == 0;
  }
  std::size_t DataSize() const override { return 20; }
  void WriteBinary(std::uint8_t*& place) const override {
    // The order and sizes must match ReadBinary, and 4 + 16 bytes must equal the 20 that DataSize
    // reports.
    WriteValueBytes(place, &IDT, 4);
    WriteValueBytes(place, Guid, 16);
  }
  void ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) override {
    ReadValueBytes(place, end, &IDT, 4);
    ReadValueBytes(place, end, Guid, 16);
  }
  void CopyFrom(const TCustomValue& source) override {
    const auto& o = static_cast<const TTestFormAddr&>(source);
    IDT = o.IDT;
    std::memcpy(Guid, o.Guid, 16);
  }
};

// Registers both stand-ins once per process.
inline void RegisterTestAddressClasses() {
  static const bool registered = [] {
    RegisterValueClasses({&TTestTypeAddr::ClassInfo(), &TTestFormAddr::ClassInfo()});
    return true;
  }();
  (void)registered;
}

// A GUID whose 16 bytes all hold the tag.
inline TGUID GuidOf(std::uint8_t tag) {
  TGUID guid;
  // With all bytes equal, byte order cannot matter: tag 0x5A gives D1 = 0x5A5A5A5A and D2 = D3 =
  // 0x5A5A.
  guid.D1 = tag * 0x01010101u;
  guid.D2 = guid.D3 = static_cast<std::uint16_t>(tag * 0x0101u);
  std::memset(guid.D4, tag, sizeof guid.D4);
  return guid;
}

inline std::unique_ptr<TCustomValue> TypeAddr(std::int32_t idt) {
  return std::make_unique<TTestTypeAddr>(idt);
}
inline std::unique_ptr<TCustomValue> FormAddr(std::int32_t idt, std::uint8_t tag) {
  return std::make_unique<TTestFormAddr>(idt, tag);
}
inline std::int32_t IdtOf(const TCustomValue* value) {
  return value ? static_cast<const TTestTypeAddr*>(value)->IDT : 0;
}
// Byte 0 is enough because the constructor fills the whole GUID with the tag; null reads as 0, the
// same as tag 0.
inline std::uint8_t FormTagOf(const TCustomValue* value) {
  return value ? static_cast<const TTestFormAddr*>(value)->Guid[0] : 0;
}

// Types by IDT with their direct ancestors; descendants in IDT order.
class TTestHierarchy : public TFormLoadTypes {
 public:
  // Adding a known IDT again replaces its ancestors and clears its deleted mark.
  void Add(std::int32_t idt, std::vector<std::int32_t> ancestors) { Types[idt] = {ancestors, false}; }
  void Delete(std::int32_t idt) { Types[idt].Deleted = true; }

  bool IsValidAddr(const TCustomValue& address) override {
    // The kind is tested first because IdtOf casts without a check.
    return address.GetKind() == 1 && IdtOf(&address) != 0;
  }
  std::vector<std::unique_ptr<TCustomValue>> ChildTypes(const TCustomValue& typeAddr) override {
    std::vector<std::unique_ptr<TCustomValue>> result;
    for (const auto& [idt, type] : Types) {
      if (type.Deleted) continue;
      // Only direct ancestors are compared: with 2 under 1 and 3 under 2, the children of 1 are
      // just 2.
      for (std::int32_t ancestor : type.Ancestors)
        if (ancestor == IdtOf(&typeAddr)) result.push_back(TypeAddr(idt));
    }
    return result;
  }
  bool IsTypeDeleted(const TCustomValue& typeAddr) override {
    auto it = Types.find(IdtOf(&typeAddr));
    // A type that was not added counts as deleted.
    return it == Types.end() || it->second.Deleted;
  }
  bool TypeISA(const TCustomValue& typeAddr, const TCustomValue& ancestorAddr) override {
    return Isa(IdtOf(&typeAddr), IdtOf(&ancestorAddr));
  }
  // Climbs the ancestor branches recursively until one matches. A type is its own ancestor,
  // deleted marks are ignored, and the ancestors must form no cycle or the recursion would not
  // end.
  bool Isa(std::int32_t idt, std::int32_t ancestor) const {
    if (idt == ancestor) return true;
    auto it = Types.find(idt);
    if (it == Types.end()) return false;
    for (std::int32_t parent : it->second.Ancestors)
      if (Isa(parent, ancestor)) return true;
    return false;
  }

  struct TType {
    std::vector<std::int32_t> Ancestors;
    bool Deleted = false;
  };
  std::map<std::int32_t, TType> Types;
};

}  // namespace kr::test
