#include "platform/object.h"

namespace kr::plat {

// Out of line so that the type information has one home.
TObject::~TObject() = default;

}  // namespace kr::plat
