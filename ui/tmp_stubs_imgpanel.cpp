// TEMPORARY stand-ins, removed at merge
#include "ui/actions/popup_menu.h"

namespace kr {

// --- menus helper ---
TKRPopupMenu::TKRPopupMenu(plat::TComponent* owner) : plat::TPopupMenu(owner) {}
TKRMenuItem* TKRMenuItem::CreateForAction(TObject*, TKRCustomAction*) { return nullptr; }

}  // namespace kr
