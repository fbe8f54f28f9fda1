// The scenario designer's module record (platform/engine_modules.h).
//
// DesignerModule (needs the form components' and the object-model designer's records):
//   Register: the form-design classes in their class lists (the decoration entities, their
//     plug-in).
//   AddServices: the form components' entries this folder answers (the caption label placed
//     beside a field, the default text of such a label, the script editor) and the object-model
//     designer's script editor.
//   Start: the designer's property adapters in the program's property manager.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& DesignerModule();

}  // namespace kr
