#include "runtime/sc_var_list.h"

namespace kr {}  // namespace kr
