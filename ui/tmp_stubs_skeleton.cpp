// TEMPORARY stand-ins, removed at merge
// (each helper deletes the section it implements)
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"

namespace kr {

}  // namespace kr
