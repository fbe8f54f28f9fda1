// The options with which a metadata constructor is made. They govern how attributes get their
// storage positions (IDV, the index of an attribute in stored object records) when the
// constructor converts or recomputes a declaration.
#pragma once

#include <memory>

#include "foundation/containers/root_object.h"

namespace kr {

class TMetaConstructorParams : public TObject {
 public:
  // A constructor made without parameters uses these: both options off.
  TMetaConstructorParams() = default;
  // The data starter passes the keys `Idvlock` and `IdvSavePosition` of section `meta`.
  TMetaConstructorParams(bool idvLock, bool idvSavePosition)
      : IdvSavePosition(idvSavePosition), IdvLock(idvLock) {}

  // Both options on: for the temporary constructors that recompute the cached properties of a
  // declaration read from a record.
  static std::unique_ptr<TMetaConstructorParams> CreateDefault() {
    return std::make_unique<TMetaConstructorParams>(true, true);
  }

  // Each attribute keeps its IDA as its storage position; otherwise positions are given densely
  // (1, 2, 3, ...) to the attributes of each type in IDA order, skipping holes and attributes
  // whose `Store` is not 0.
  bool IdvSavePosition = false;
  // Storage positions are not given at all.
  bool IdvLock = false;
};

}  // namespace kr
