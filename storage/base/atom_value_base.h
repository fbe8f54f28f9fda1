// Atom values: one scalar each, unset until given a value. The base of the family and the value
// holding an external byte buffer live here because the stores carry blob bytes in them; the
// data layer's kinds (text, number, logic, ...) derive from TAtomValue.
//
// "Empty" is a different test from "unset": a set value equal to its kind's zero. Values of two
// kinds never mix: assigning across kinds raises "Ошибка атомарных типов: %s и %s".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/containers/class_list.h"
#include "foundation/containers/root_object.h"

namespace kr {

class TAtomValue : public TObject {
 public:
  KR_ROOT_CLASS(TAtomValue)

  TAtomValue() = default;
  ~TAtomValue() override;

  bool IsUnset() const { return FUnset; }
  // The raw data of the value and its size in bytes; nil and 0 for an unset or empty value.
  virtual const void* GetData() const { return nullptr; }
  virtual std::size_t GetDataSize() const { return 0; }
  // The name of the value's kind as the user sees it; the class name unless a kind names itself.
  virtual std::string ClassCaption() const { return ClassType().ClassName(); }
  // A set value equal to its kind's zero.
  virtual bool IsEmpty() const = 0;
  // The value's text form; "" for an unset value.
  virtual std::string GetText() const = 0;
  // Reads the value from text and marks it set; a text the kind cannot read raises and leaves
  // the value unchanged.
  virtual void SetText(std::string_view text) = 0;

  // A new unset value of the class.
  static std::unique_ptr<TAtomValue> Create(TClass valueClass);
  // Nil for nil; else a new value of the same class assigned from the value.
  static std::unique_ptr<TAtomValue> Copy(const TAtomValue* value);
  // Takes over value and unset state of a value of exactly the same class.
  void Assign(const TAtomValue& source);
  // Same class (else the kind error) and same state and content.
  bool IsEqual(const TAtomValue& other) const;
  // Makes the value unset.
  void Clear();

  // Raises "Ошибка атомарных типов: %s и %s" unless both are of exactly the same class.
  static void CheckSameClass(const TAtomValue& a, const TAtomValue& b);

 protected:
  // Copies the content of a value of the same class.
  virtual void DoAssign(const TAtomValue& source) = 0;
  virtual bool DoIsEqual(const TAtomValue& other) const = 0;
  virtual void DoClear() = 0;
  void MarkSet() { FUnset = false; }

 private:
  bool FUnset = true;
};

// An atom value holding an external byte buffer; made without a buffer (unset and empty).
class TAtomExternal : public TAtomValue {
 public:
  KR_CLASS(TAtomExternal, TAtomValue)

  // Resizes the buffer, copies the bytes in and marks the value set.
  void SetBuffer(const void* bytes, std::size_t size);

  const void* GetData() const override;
  std::size_t GetDataSize() const override { return Buffer_.size(); }
  std::string ClassCaption() const override { return "External Val"; }
  bool IsEmpty() const override { return Buffer_.empty(); }
  // The bytes as they are.
  std::string GetText() const override;
  void SetText(std::string_view text) override { SetBuffer(text.data(), text.size()); }

 protected:
  void DoAssign(const TAtomValue& source) override;
  bool DoIsEqual(const TAtomValue& other) const override;
  void DoClear() override { Buffer_.clear(); }

 private:
  std::vector<std::uint8_t> Buffer_;
};

}  // namespace kr
