// TEMPORARY stand-ins, removed at merge
// (the library's menu items behave as the window layer's until the popup menu part is merged)
#include "ui/actions/popup_menu.h"

namespace kr {

// --- menus helper ---
TKRPopupMenu::TKRPopupMenu(plat::TComponent* owner) : plat::TPopupMenu(owner) {}
TKRMenuItem::TKRMenuItem(plat::TComponent* owner) : plat::TMenuItem(owner) {}
TKRMenuItem::~TKRMenuItem() = default;
TKRMenuItem* TKRMenuItem::CreateForAction(TObject* parent, TKRCustomAction* action) {
  auto* menu = dynamic_cast<plat::TMenu*>(parent);
  auto* item = new TKRMenuItem(menu);
  if (menu) menu->Items()->Add(item);
  item->SetAction(action);
  return item;
}
void TKRMenuItem::MeasureItem(plat::TCanvas& canvas, std::int32_t& width, std::int32_t& height) {
  plat::TMenuItem::MeasureItem(canvas, width, height);
}
void TKRMenuItem::AdvancedDrawItem(plat::TCanvas& canvas, const plat::TRect& rect,
                                   plat::TOwnerDrawState state, bool topLevel) {
  plat::TMenuItem::AdvancedDrawItem(canvas, rect, state, topLevel);
}
std::unique_ptr<plat::TMenuActionLink> TKRMenuItem::CreateActionLink() {
  return plat::TMenuItem::CreateActionLink();
}
void TKRMenuItem::ActionChange(TObject* sender, bool checkDefaults) {
  plat::TMenuItem::ActionChange(sender, checkDefaults);
}

}  // namespace kr
