/*
 * Runs one halving loop for three search modes, reaching the items only through the descendant's
 * Count and Compare, which must agree with ascending order.
 */
#include "foundation/containers/binary_find.h"

#include <string>

#include "foundation/base/errors.h"

namespace kr {

bool TCustomBinaryFind::Find(const void* key, int& index) {
  if (FindMode > bfLastPlace) {
    RaiseAlgorithmError("режим поиска " + std::to_string(FindMode));
  }
  index = 0;
  bool found = false;
  int lo = 0;
  int hi = Count() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    index = mid;
    const int c = Compare(key, mid);
    if (c == 0) found = true;
    switch (FindMode) {
      case bfExact:
        if (c == 0) return true;
        if (c < 0) {
          hi = mid - 1;
        } else {
          lo = mid + 1;
        }
        break;
      case bfFirstPlace:
        // Equal items also push hi down, so the search goes on to the leftmost one: for 10, 20,
        // 20, 30 and key 20 it probes 1, then 0, and ends with index 1.
        if (c > 0) {
          lo = mid + 1;
          if (lo > hi) index = mid + 1;
        } else {
          hi = mid - 1;
        }
        break;
      default:  // bfLastPlace
        if (c < 0) {
          hi = mid - 1;
        } else {
          lo = mid + 1;
          if (lo > hi) index = mid + 1;
        }
        break;
    }
  }
  return found;
}

}  // namespace kr
