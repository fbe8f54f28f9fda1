// A fixture that opens the system log in a temporary folder, so that a test can read back what
// the metadata wrote to its channels instead of asking anyone.
#pragma once

#include "support/sys_log_test.h"

namespace kr::test {

class MetaLogTest : public SysLogFolderTest {};

}  // namespace kr::test
