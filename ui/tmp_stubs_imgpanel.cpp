// TEMPORARY stand-ins, removed at merge
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/containers.h"
#include "ui/controls/edit.h"
#include "ui/controls/text_container.h"

namespace kr {

// --- menus helper ---
namespace plat {
TMenu::TMenu(TComponent* owner) : TComponent(owner) {}
TMenu::~TMenu() = default;
TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}
TPopupMenu::~TPopupMenu() = default;
void TPopupMenu::Popup(std::int32_t, std::int32_t) {}
void TMenuItem::SetVisible(bool) {}
}  // namespace plat
TKRPopupMenu::TKRPopupMenu(plat::TComponent* owner) : plat::TPopupMenu(owner) {}
TKRMenuItem* TKRMenuItem::CreateForAction(TObject*, TKRCustomAction*) { return nullptr; }

}  // namespace kr
