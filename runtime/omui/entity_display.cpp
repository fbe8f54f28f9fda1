#include "runtime/omui/entity_display.h"

#include "runtime/omui/ds_display.h"

namespace kr {

TDataSourceDisplay::~TDataSourceDisplay() = default;

}  // namespace kr
