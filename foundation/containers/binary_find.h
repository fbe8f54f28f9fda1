// The binary search shared by every sorted container. A finder is a separate object bound to its
// container: the descendant tells how many items there are and how a key compares with the item
// at an index; Find does the rest.
#pragma once

#include <cstdint>

#include "foundation/containers/root_object.h"

namespace kr {

class TCustomBinaryFind : public TObject {
 public:
  // FindMode values.
  static constexpr std::uint8_t bfExact = 0;       // stop at an exact hit
  static constexpr std::uint8_t bfFirstPlace = 1;  // first position whose item is not below the key
  static constexpr std::uint8_t bfLastPlace = 2;   // position after the last item not above the key

  std::uint8_t FindMode = bfExact;

  // Searches for the key; answers whether any probe compared equal. Index: in bfExact the hit
  // (or the last probed position when there is none); in the two place modes the insertion
  // place. An empty container gives false and 0. A FindMode outside 0..2 raises.
  bool Find(const void* key, int& index);

  // Negative, zero or positive as the key sorts before, with or after the item at the index.
  virtual int Compare(const void* key, int index) = 0;
  virtual int Count() = 0;
};

}  // namespace kr
