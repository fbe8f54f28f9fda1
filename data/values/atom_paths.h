// Atom values that carry references: attribute paths, object addresses and object references.
//
// Path step (8 bytes, little-endian; the raw value of a path is its steps one after the other):
//
//   0  u16  attribute number (IDA)
//   2  u8   step flag: kept as given by whoever adds the step, 0 for steps read from text
//   3  u8   0
//   4  u32  element number (IDE), 0 = no element
//
// Object address raw value: u32 IDO, u32 IDE of the object, then its steps (8 + 8 × count
// bytes). Raw data shorter than the 8-byte header, or not the header plus whole steps, is refused
// with "Неверный размер адреса объекта: %d" and leaves the address unchanged.
//
// Object reference raw value: 4 bytes, a handle of the process handle table (platform/
// handle_table.h), never a pointer: a handle whose object is gone reads as nil.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle_table.h"
#include "storage/base/atom_value_base.h"

namespace kr {

struct TPathStep {
  std::uint16_t IDA = 0;
  std::uint8_t Flag = 0;
  std::uint8_t Zero = 0;
  std::uint32_t IDE = 0;
  friend bool operator==(const TPathStep&, const TPathStep&) = default;
};
static_assert(sizeof(TPathStep) == 8);

// The base of the two path kinds: a step count and the steps (numbered from 1) after a header
// of HeaderSize() bytes. The step operations do not check i: callers keep 1 <= i <= count.
class TAtomCustomPath : public TAtomValue {
 public:
  KR_CLASS(TAtomCustomPath, TAtomValue)

  std::uint32_t GetCount() const { return FCount; }

  TPathStep GetStep(std::uint32_t i) const;
  std::uint32_t GetElement(std::uint32_t i) const { return GetStep(i).IDE; }
  std::uint16_t GetAttr(std::uint32_t i) const { return GetStep(i).IDA; }
  TPathStep GetLastStep() const { return GetStep(FCount); }
  std::uint32_t GetLastElement() const { return GetElement(FCount); }
  std::uint16_t GetLastAttr() const { return GetAttr(FCount); }

  void SetStep(std::uint32_t i, const TPathStep& step);
  void SetElement(std::uint32_t i, std::uint32_t ide);
  void SetAttr(std::uint32_t i, std::uint16_t ida);
  void SetLastStep(const TPathStep& step) { SetStep(FCount, step); }
  void SetLastElement(std::uint32_t ide) { SetElement(FCount, ide); }
  void SetLastAttr(std::uint16_t ida) { SetAttr(FCount, ida); }

  // Resizes: steps beyond the old count start as zero steps, steps beyond n are dropped, a
  // header is kept. A count above 0 marks the value set; 0 leaves the flag alone.
  void SetCount(std::uint32_t n);
  void AddStep(const TPathStep& step);
  void AddStepParts(std::uint16_t ida, std::uint32_t ide, std::uint8_t flag);
  virtual void InsertStep(std::uint32_t position, const TPathStep& step) = 0;
  void InsertStepParts(std::uint32_t position, std::uint16_t ida, std::uint32_t ide);

  // "3/5.2/7": IDAs separated by "/", each followed by "." and its IDE when that is not 0.
  std::string PathText() const;

  bool IsOrderable() const override { return false; }

  // IDA / IDE of step 1; 0 for nil or a path without steps.
  static std::uint16_t FirstStepAttr(const TAtomCustomPath* path);
  static std::uint32_t FirstStepElement(const TAtomCustomPath* path);

 protected:
  virtual std::size_t HeaderSize() const = 0;
  // The steps in order: counts, then per step IDA and IDE (flags do not count).
  std::uint8_t CompareSteps(const TAtomCustomPath& other) const;

  std::size_t DoGetDataSize() const override { return FBuffer.size(); }
  const void* DoGetData() const override { return FBuffer.empty() ? nullptr : FBuffer.data(); }

  // Raw value: the header, then the steps.
  std::vector<std::uint8_t> FBuffer;
  std::uint32_t FCount = 0;
};

// An attribute path: steps only.
class TAtomPath : public TAtomCustomPath {
 public:
  KR_CLASS(TAtomPath, TAtomCustomPath)

  // A step per IDA, with the IDE of the same position when there is one, else 0.
  static std::unique_ptr<TAtomPath> CreateFromArrays(const std::vector<std::uint16_t>& idas,
                                                     const std::vector<std::uint32_t>& ides);
  static std::unique_ptr<TAtomPath> MakePath(const std::vector<std::uint16_t>& idas,
                                             const std::vector<std::uint32_t>& ides) {
    return CreateFromArrays(idas, ides);
  }
  // Nil for nil; a copy, which must be a path (else the invalid-cast error).
  static std::unique_ptr<TAtomPath> CopyPath(const TAtomValue* value);

  // Puts the step in front of all others (the position is not used).
  void InsertStep(std::uint32_t position, const TPathStep& step) override;

  bool IsEmpty() const override { return FCount == 0; }
  // Reads "3/5.2/7": a run of digits (the IDA keeps its low 16 bits), optionally "." and the
  // IDE's digits, then "/" and the next step; stops silently at anything else. Digits after "."
  // that are missing or not a valid integer raise the integer conversion error; the steps read
  // before stay.
  void SetText(std::string_view text) override;

 protected:
  std::size_t HeaderSize() const override { return 0; }
  std::uint8_t DoCompare(const TAtomValue& other) const override {
    return CompareSteps(static_cast<const TAtomCustomPath&>(other));
  }
  void DoSetData(const void* bytes, std::size_t size) override;
  std::string DoGetText() const override { return PathText(); }
};

// An object address: the object's IDO and IDE, then a path below the object.
class TAtomDataAddr : public TAtomCustomPath {
 public:
  KR_CLASS(TAtomDataAddr, TAtomCustomPath)

  TAtomDataAddr();

  static std::unique_ptr<TAtomDataAddr> CreateID(std::uint32_t ido);
  // Nil for nil; a copy, which must be an object address (else the invalid-cast error).
  static std::unique_ptr<TAtomDataAddr> CopyDataAddr(const TAtomValue* value);
  // Equal, or both non-nil with the same IDO, step count and per step IDA and IDE (step flags
  // and the header IDE are not compared).
  static bool SameObjectAddr(const TAtomDataAddr& a, const TAtomDataAddr* b);

  std::uint32_t GetObjectID() const;
  void SetObjectID(std::uint32_t ido);
  std::uint32_t GetIDE() const;
  void SetIDE(std::uint32_t ide);

  // Raises "empty".
  void InsertStep(std::uint32_t position, const TPathStep& step) override;

  bool IsEmpty() const override { return GetObjectID() == 0; }
  // Raises "Empty".
  void SetText(std::string_view text) override;

 protected:
  std::size_t HeaderSize() const override { return 8; }
  // IDO, header IDE, then the steps as for paths.
  std::uint8_t DoCompare(const TAtomValue& other) const override;
  void DoSetData(const void* bytes, std::size_t size) override;
  // "%u %s", or "%u %s [%d]" with a header IDE: "15 3/5.2", "15  [3]".
  std::string DoGetText() const override;
};

// A reference to a program object held as a handle of the process handle table. Storing a
// reference (SetObject, CreateRef, SetText) leaves the value unset, so nothing of it reaches
// stored data; only SetData with 4 bytes marks it set.
class TAtomObjectRef : public TAtomValue {
 public:
  KR_CLASS(TAtomObjectRef, TAtomValue)

  // The handle of an object of the process handle table (0 for none).
  static std::unique_ptr<TAtomObjectRef> CreateRef(std::uint32_t handle);
  // The handle; 0 for nil.
  static std::uint32_t GetObject(const TAtomObjectRef* value) { return value ? value->FHandle : 0; }
  std::uint32_t GetObject() const { return FHandle; }
  void SetObject(std::uint32_t handle) { FHandle = handle; }
  // The object the handle names when it is live and registered as T, else nil.
  template <class T>
  T* LookupObject() const {
    return plat::GlobalHandleTable().Lookup<T>(FHandle);
  }

  bool IsEmpty() const override { return FHandle == 0; }
  // The text's integer value; 0 for an empty text.
  void SetText(std::string_view text) override;
  bool IsValidText(std::string_view text) const override;
  bool IsOrderable() const override { return false; }

 protected:
  void DoAssign(const TAtomValue& source) override {
    FHandle = static_cast<const TAtomObjectRef&>(source).FHandle;
  }
  // As signed integers.
  std::uint8_t DoCompare(const TAtomValue& other) const override;
  std::size_t DoGetDataSize() const override { return 4; }
  const void* DoGetData() const override { return &FHandle; }
  // Exactly 4 bytes, else "передан некорректный размер данных"; no bytes: 0.
  void DoSetData(const void* bytes, std::size_t size) override;
  std::string DoGetText() const override {
    return std::to_string(static_cast<std::int32_t>(FHandle));
  }
  // The reference reads as text also while the value is unset.
  bool TextWhileUnset() const override { return true; }

 private:
  std::uint32_t FHandle = 0;
};

}  // namespace kr
