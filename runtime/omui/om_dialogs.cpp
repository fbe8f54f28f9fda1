#include "runtime/omui/om_dialogs.h"

namespace kr {}  // namespace kr
