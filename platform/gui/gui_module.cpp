/*
 * Gives every caller the same module record, built on the first call.
 */
#include "platform/gui/gui_module.h"

namespace kr::plat {

const TEngineModule& GuiModule() {
  static const TEngineModule module{.Name = "platform/gui"};
  return module;
}

}  // namespace kr::plat
