// TEMPORARY stand-ins, removed at merge
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/containers.h"
#include "ui/controls/edit.h"
#include "ui/controls/text_container.h"

namespace kr {

}  // namespace kr
