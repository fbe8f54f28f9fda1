// TEMPORARY stand-ins, removed at merge
// (each helper deletes the section it implements)
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"

namespace kr {

// --- actions helper ---
TKRActionList::TKRActionList(plat::TComponent* owner) : plat::TComponent(owner) {}
TKRActionList::~TKRActionList() = default;
void TKRActionList::Clear() {}
void TKRActionList::Notification(plat::TComponent*, plat::TOperation) {}
void TKRActionList::AddActions(const std::vector<TKRCustomAction*>& actions) {}
TKRCustomAction* TKRActionList::FindByShortCut(plat::TShortCut) const { return nullptr; }

}  // namespace kr
