// Meta paths: a way from a type to another type through attribute steps and type jumps.
//
// An element is either a type jump (its type id is not 0: the current type becomes that type;
// the attribute id is then ignored) or an attribute step (type id 0: go through the current
// type's attribute with that IDA to the attribute's declared value type).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/root_object.h"

namespace kr {

class TMetaPathElem : public TObject {
 public:
  TMetaPathElem() = default;
  TMetaPathElem(std::int32_t ida, std::int32_t idt) : IDA(ida), IDT(idt) {}

  std::int32_t IDA = 0;
  std::int32_t IDT = 0;

  bool IsTypeJump() const { return IDT != 0; }
  void Assign(const TMetaPathElem& other) {
    IDA = other.IDA;
    IDT = other.IDT;
  }
};

// An owning, 1-based list of path elements.
class TMetaPath : public TObject {
 public:
  TMetaPath() = default;
  TMetaPath(const TMetaPath&) = delete;
  TMetaPath& operator=(const TMetaPath&) = delete;

  // Clears, then copies every element of the other path in order (nil leaves it empty).
  void Assign(const TMetaPath* other);
  // A deep copy; nil gives nil.
  static std::unique_ptr<TMetaPath> Copy(const TMetaPath* path);
  // Appends and owns; returns the 1-based index.
  int Add(std::unique_ptr<TMetaPathElem> element);
  int AddStep(std::int32_t ida, std::int32_t idt);
  // 1-based; an index outside 1..Count raises the list's index error.
  TMetaPathElem* Item(int index) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  // A nil path counts 0.
  static int Count(const TMetaPath* path) { return path ? path->Count() : 0; }
  void Clear() { FItems.clear(); }

  // Same length and element by element the same attribute and type ids; nil equals empty.
  static bool Same(const TMetaPath* a, const TMetaPath* b);

 private:
  std::vector<std::unique_ptr<TMetaPathElem>> FItems;
};

}  // namespace kr
