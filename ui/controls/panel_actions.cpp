// The panel's side of actions: its own action list, whose shortcuts the key handling runs, and
// the link class through which panels follow an action.
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"
#include "ui/controls/panel.h"

namespace kr {

TKRActionList* TKRCustomPanel::GetActionList() {
  // Owned as a component: it goes with the control.
  if (!FActionList) FActionList = new TKRActionList(this);
  return FActionList;
}

void TKRCustomPanel::AddActions(const std::vector<TKRCustomAction*>& actions) {
  GetActionList()->AddActions(actions);
}

std::unique_ptr<plat::TControlActionLink> TKRCustomPanel::CreateActionLink() {
  return std::make_unique<TKRActionLink>(this);
}

}  // namespace kr
