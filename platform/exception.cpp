#include "platform/exception.h"

namespace kr::plat {

// Out of line so that the type information has one home.
Exception::~Exception() = default;
EAbort::~EAbort() = default;
EConvertError::~EConvertError() = default;
EZeroDivide::~EZeroDivide() = default;

void Abort() {
  throw EAbort("Operation aborted");
}

}  // namespace kr::plat
