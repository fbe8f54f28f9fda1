// The object-model designer's module record (platform/engine_modules.h).
//
// DesignerOMModule (needs the form components' record):
//   Register: each topic's classes in their class lists.
//   AddServices: the form components' entries that this folder's dialogs fill (the formula
//     editor of the calculated part).
//   Start, Stop: the folder's log channels.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& DesignerOMModule();

}  // namespace kr
