/*
 * Copies, extends, reads and compares meta paths, turning the 1-based positions callers use into
 * 0-based vector indexes.
 */
#include "metadata/model/meta_path.h"

#include "platform/list.h"

namespace kr {

void TMetaPath::Assign(const TMetaPath* other) {
  // Without this exit the clear below would empty the source before it is copied.
  if (other == this) return;
  FItems.clear();
  if (!other) return;
  FItems.reserve(other->FItems.size());
  for (const auto& element : other->FItems)
    FItems.push_back(std::make_unique<TMetaPathElem>(element->IDA, element->IDT));
}

std::unique_ptr<TMetaPath> TMetaPath::Copy(const TMetaPath* path) {
  if (!path) return nullptr;
  auto copy = std::make_unique<TMetaPath>();
  copy->Assign(path);
  return copy;
}

int TMetaPath::Add(std::unique_ptr<TMetaPathElem> element) {
  // A nil element becomes a 0/0 one, so Assign and Same can dereference every item.
  if (!element) element = std::make_unique<TMetaPathElem>();
  FItems.push_back(std::move(element));
  return Count();
}

int TMetaPath::AddStep(std::int32_t ida, std::int32_t idt) {
  return Add(std::make_unique<TMetaPathElem>(ida, idt));
}

TMetaPathElem* TMetaPath::Item(int index) const {
  if (index < 1 || index > Count()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FItems[static_cast<std::size_t>(index - 1)].get();
}

bool TMetaPath::Same(const TMetaPath* a, const TMetaPath* b) {
  const int n = Count(a);
  // Nil counts 0, so a nil path never reaches the loop.
  if (n != Count(b)) return false;
  for (int i = 1; i <= n; ++i) {
    const TMetaPathElem* x = a->Item(i);
    const TMetaPathElem* y = b->Item(i);
    // IDA counts even for type jumps: (5, 7) and (6, 7) differ.
    if (x->IDA != y->IDA || x->IDT != y->IDT) return false;
  }
  return true;
}

}  // namespace kr
