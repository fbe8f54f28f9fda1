// TEMPORARY stand-ins, removed at merge
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/containers.h"
#include "ui/controls/edit.h"
#include "ui/controls/text_container.h"

namespace kr {

// --- actions helper ---
TKRCustomAction::TKRCustomAction(plat::TComponent* owner) : plat::TCustomAction(owner) {}
TKRCustomAction::~TKRCustomAction() = default;
bool TKRCustomAction::Execute() { return plat::TCustomAction::Execute(); }
void TKRCustomAction::Assign(const TObject* source) { plat::TCustomAction::Assign(source); }
void TKRCustomAction::AddShortCut(plat::TShortCut shortCut) { FShortCuts.push_back(shortCut); }
TKRAction* TKRAction::CreateWithShortCut(plat::TComponent* owner, plat::TNotifyEvent onExecute,
                                         plat::TShortCut shortCut, const std::string&,
                                         const std::string& caption) {
  auto* action = new TKRAction(owner);
  action->OnExecute = std::move(onExecute);
  action->SetShortCut(shortCut);
  action->SetCaption(caption);
  return action;
}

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
