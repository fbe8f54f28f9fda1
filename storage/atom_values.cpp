/*
 * Keeps a private copy of an external byte buffer and reads it back as a pointer and a size.
 */
#include "storage/atom_values.h"

#include <cstring>

namespace kr {

TAtomValue::~TAtomValue() = default;

TAtomExternal::TAtomExternal() = default;
TAtomExternal::~TAtomExternal() = default;

void TAtomExternal::SetBuffer(const void* bytes, std::size_t size) {
  // Even a size of 0 clears Empty_, though GetData still answers nullptr then.
  Buffer_.resize(size);
  if (size) std::memcpy(Buffer_.data(), bytes, size);
  Empty_ = false;
}

const void* TAtomExternal::GetData() const { return Empty_ || Buffer_.empty() ? nullptr : Buffer_.data(); }

std::size_t TAtomExternal::GetDataSize() const { return Empty_ ? 0 : Buffer_.size(); }

}  // namespace kr
