#include "runtime/distributed_maker.h"

namespace kr {

bool PathFitsPackedTree(TConstRoute path) {
  // Tree header (8), empty user-data cell (4), then one NODE per step (4 + 4 x step); the leaf
  // needs at least its own header too.
  std::uint64_t size = 8 + 4 + 4;
  const int length = RouteLength(path);
  for (int i = 0; i < length; ++i) {
    const std::uint32_t step = RouteStep(path, i);
    if (step == 0) return false;
    size += 4 + 4 * static_cast<std::uint64_t>(step);
    if (size > kMaxCellSize) return false;
  }
  return true;
}

}  // namespace kr
