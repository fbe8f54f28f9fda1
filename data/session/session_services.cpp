/*
 * Holds the out-of-line virtual destructors of the session interfaces, each of them defaulted.
 */
#include "data/session/session_services.h"

namespace kr {

TSessionDataEngine::~TSessionDataEngine() = default;
TSessionActionList::~TSessionActionList() = default;
TSessionTransaction::~TSessionTransaction() = default;
TSessionLateFile::~TSessionLateFile() = default;

}  // namespace kr
