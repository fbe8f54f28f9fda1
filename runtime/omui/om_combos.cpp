#include "runtime/omui/om_combos.h"

namespace kr {}  // namespace kr
