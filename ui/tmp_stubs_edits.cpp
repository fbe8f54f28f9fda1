// TEMPORARY stand-ins, removed at merge
// (the edit's tests link without the menus of the other part)
#include "platform/gui/menus.h"

namespace kr::plat {

// --- menus helper ---
TMenuItem::~TMenuItem() = default;
TBasicAction* TMenuItem::Action() const { return nullptr; }
void TMenuItem::Click() {}
void TMenuItem::MeasureItem(TCanvas&, std::int32_t&, std::int32_t&) {}
void TMenuItem::AdvancedDrawItem(TCanvas&, const TRect&, TOwnerDrawState, bool) {}
std::unique_ptr<TMenuActionLink> TMenuItem::CreateActionLink() { return nullptr; }
void TMenuItem::ActionChange(TObject*, bool) {}

}  // namespace kr::plat
