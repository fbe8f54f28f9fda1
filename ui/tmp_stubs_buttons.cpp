// TEMPORARY stand-ins, removed at merge
#include "ui/actions/kr_action.h"

namespace kr {

// --- actions helper ---
void TKRCustomAction::SetImageAddr(const std::string& value) {
  if (value == FImageAddr) return;
  FImageAddr = value;
  // The cast skips clients that are not TKRCustomActionLink.
  for (int i = 0; i < ClientCount(); ++i) {
    if (auto* link = dynamic_cast<TKRCustomActionLink*>(Clients(i))) link->SetImageAddr(value);
  }
  Change();
}
void TKRCustomAction::SetImage(std::unique_ptr<TKRImage> image) {
  // Compares addresses, so in practice the early return covers null over null.
  if (image == FImage) return;
  FImage = std::move(image);
  for (int i = 0; i < ClientCount(); ++i) {
    // Ownership stays here. The move above already destroyed the previous image, so links need the
    // new address.
    if (auto* link = dynamic_cast<TKRCustomActionLink*>(Clients(i))) link->SetImage(FImage.get());
  }
  Change();
}

}  // namespace kr
