// TEMPORARY stand-ins, removed at merge
// (the edit links without the actions, menus and text editing of the other parts)
#include "platform/gui/menus.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/text_container.h"

namespace kr {

// --- actions helper ---
TKRCustomAction::TKRCustomAction(plat::TComponent* owner) : plat::TCustomAction(owner) {}
TKRCustomAction::~TKRCustomAction() = default;
bool TKRCustomAction::Execute() { return plat::TCustomAction::Execute(); }
void TKRCustomAction::Assign(const TObject* source) { plat::TCustomAction::Assign(source); }
void TKRCustomAction::AddShortCut(plat::TShortCut shortCut) { FShortCuts.push_back(shortCut); }
TKRAction* TKRAction::CreateWithShortCut(plat::TComponent* owner, plat::TNotifyEvent onExecute,
                                         plat::TShortCut shortCut, const std::string& imageAddr,
                                         const std::string& caption) {
  auto* action = new TKRAction(owner);
  action->OnExecute = std::move(onExecute);
  action->SetShortCut(shortCut);
  action->SetCaption(caption);
  action->SetHint(caption);
  return action;
}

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
void TKRMenuItem::MeasureItem(plat::TCanvas&, std::int32_t&, std::int32_t&) {}
void TKRMenuItem::AdvancedDrawItem(plat::TCanvas&, const plat::TRect&, plat::TOwnerDrawState,
                                   bool) {}
std::unique_ptr<plat::TMenuActionLink> TKRMenuItem::CreateActionLink() { return nullptr; }
void TKRMenuItem::ActionChange(TObject*, bool) {}
}  // namespace kr

namespace kr::plat {
TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}
TMenuItem::~TMenuItem() = default;
void TMenuItem::Add(TMenuItem* item) { FItems.push_back(item); }
void TMenuItem::SetVisible(bool value) { FVisible = value; }
TBasicAction* TMenuItem::Action() const { return nullptr; }
void TMenuItem::SetAction(TBasicAction*) {}
void TMenuItem::Click() {}
void TMenuItem::MeasureItem(TCanvas&, std::int32_t&, std::int32_t&) {}
void TMenuItem::AdvancedDrawItem(TCanvas&, const TRect&, TOwnerDrawState, bool) {}
std::unique_ptr<TMenuActionLink> TMenuItem::CreateActionLink() { return nullptr; }
void TMenuItem::ActionChange(TObject*, bool) {}
TMenu::TMenu(TComponent* owner) : TComponent(owner), FItems(std::make_unique<TMenuItem>()) {}
TMenu::~TMenu() = default;
TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}
TPopupMenu::~TPopupMenu() = default;
void TPopupMenu::Popup(std::int32_t, std::int32_t) {}
}  // namespace kr::plat

namespace kr {
// --- textedit helper ---
bool TKRTextContainer::CancelEdit() {
  std::uint8_t flags = efCancel;
  return EndEdit(flags);
}
std::int32_t TKRTextContainer::CaretPos() const { return 1; }
std::string TKRTextContainer::GetSelectedText() const { return {}; }

// --- containers helper ---
void TKRTextContainer::SetFormattedText(const std::string& text) { SetText(text); }

}  // namespace kr
