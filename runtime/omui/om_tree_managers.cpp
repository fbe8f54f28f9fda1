#include "runtime/omui/om_tree_managers.h"

namespace kr {}  // namespace kr
