// The object-model designer's module record (platform/engine_modules.h).
//
// DesignerOMModule (needs the form components' record):
//   AddServices: the form components' entries this folder answers (the form properties and
//     export dialogs, the form select combo and options panel, the form list; the calculated
//     part's formula editor).
//   Start, Stop: the folder's log channels ("omSourceManager", "OMAttrDialogs").
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& DesignerOMModule();

}  // namespace kr
