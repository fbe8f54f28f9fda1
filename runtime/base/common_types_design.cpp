// The plug-ins' designer command (common_types.h), apart from the other shared classes because it
// is an action of the control library: the server program links none of it.
#include "runtime/base/common_types.h"

namespace kr {

TDesignAction::TDesignAction(plat::TComponent* plugin, plat::TShortCut shortCut,
                             plat::TNotifyEvent onExecute, const std::string& imageAddr,
                             const std::string& hint, const std::string& caption,
                             const std::string& name, std::uint8_t designKinds)
    : TKRAction(plugin), FDesignKinds(designKinds) {
  SetName(name);
  SetCaption(caption);
  if (!hint.empty()) SetHint(hint);
  SetImageAddr(imageAddr);
  OnExecute = std::move(onExecute);
  if (shortCut != 0) SetShortCut(shortCut);
}

bool TDesignAction::OffersKind(int kind) const {
  return kind >= 0 && kind < 8 && ((FDesignKinds >> kind) & 1) != 0;
}

}  // namespace kr
