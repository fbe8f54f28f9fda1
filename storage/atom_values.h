// Atom values as far as the stores need them: the raw bytes of a value and the value that holds
// an external byte buffer. The data layer's atom value classes derive from TAtomValue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/object.h"

namespace kr {

class TAtomValue : public TObject {
 public:
  ~TAtomValue() override;
  // The raw data of the value; nil and 0 for a nil or empty value.
  virtual const void* GetData() const = 0;
  virtual std::size_t GetDataSize() const = 0;
  // The caption of the value's class as the user sees it.
  virtual std::string ClassCaption() const = 0;
};

// An atom value holding an external byte buffer. Made without a buffer (empty).
class TAtomExternal : public TAtomValue {
 public:
  TAtomExternal();
  ~TAtomExternal() override;

  // Resizes the buffer, copies the bytes in and marks the value not empty.
  void SetBuffer(const void* bytes, std::size_t size);
  bool IsEmpty() const { return Empty_; }

  const void* GetData() const override;
  std::size_t GetDataSize() const override;
  std::string ClassCaption() const override { return "External Val"; }

 private:
  std::vector<std::uint8_t> Buffer_;
  bool Empty_ = true;
};

}  // namespace kr
