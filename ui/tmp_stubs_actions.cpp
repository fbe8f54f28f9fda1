// TEMPORARY stand-ins, removed at merge
// The menu item's link of the window layer (menus helper), as far as the action tests need it.
#include "platform/gui/menus.h"

namespace kr::plat {

TMenuActionLink::TMenuActionLink(TMenuItem* client) : TActionLink(client) {}
void TMenuActionLink::SetCaption(const std::string&) {}
void TMenuActionLink::SetHint(const std::string&) {}
void TMenuActionLink::SetEnabled(bool) {}
void TMenuActionLink::SetVisible(bool) {}
void TMenuActionLink::SetChecked(bool) {}
void TMenuActionLink::SetShortCut(TShortCut) {}

}  // namespace kr::plat
