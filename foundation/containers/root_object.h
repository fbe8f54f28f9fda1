// The engine's name for the root object class. Owning containers of mode 1 free their items as
// TObject, so such items must derive from it.
#pragma once

#include "platform/object.h"

namespace kr {

using TObject = plat::TObject;

}  // namespace kr
