// TEMPORARY stand-ins, removed at merge
#include "ui/controls/text_container.h"

namespace kr {

// --- textedit helper ---
void TKRTextContainer::StopEdit() { FEditContext.reset(); }

}  // namespace kr
