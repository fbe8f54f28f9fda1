// A process-wide count of the declaration cache sweeps (TCacheRecalc::RecalcCache). A change of a
// declaration marks its cache invalid, and the sweep that makes it valid again counts: what a
// layer derives from a declaration whose cache is valid holds as long as the count stays.
#pragma once

#include <cstdint>

namespace kr {

std::uint64_t DeclarationCacheSweeps();

}  // namespace kr
