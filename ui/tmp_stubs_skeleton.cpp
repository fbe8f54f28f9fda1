// TEMPORARY stand-ins, removed at merge
// (each helper deletes the section it implements)
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"

namespace kr {

// --- buttons helper ---
void TKRActionLink::SetCaption(const std::string&) {}
void TKRActionLink::SetImageAddr(const std::string&) {}
void TKRActionLink::SetImage(const TKRImage*) {}

}  // namespace kr
