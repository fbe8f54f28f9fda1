// TEMPORARY stand-ins, removed at merge
#include "runtime/client_session.h"
#include "ui/actions/popup_menu.h"

namespace kr {

// Both flags feed one mode, so each of their setters must call this. Run mode is 1 only when both
// are off: leaving edit mode while the designer desktop is on keeps it at 0.
void TClientSession::UpdateRunMode() { FRunMode = (FEditMode || FDesignerDesktop) ? 0 : 1; }
void TClientSession::SetEditMode(bool value) {
  FEditMode = value ? 1 : 0;
  UpdateRunMode();
}
void TClientSession::SetDesignerDesktop(bool value) {
  FDesignerDesktop = value ? 1 : 0;
  UpdateRunMode();
}
void TClientSession::SetPerUserPainter(bool value) { FPerUserPainter = value ? 1 : 0; }
void TClientSession::RecordDesignChange(TObject*, const std::string&) {}
void TClientSession::RegisterAction(TKRCustomAction*) {}
void TClientSession::RegisterActions(const std::vector<TKRCustomAction*>&) {}
void TClientSession::AddToolbarActions(const std::vector<TKRCustomAction*>&) {}
void TClientSession::SelectEntity(TScenarioEntity*, plat::TPoint, plat::TPoint) {}
void TClientSession::MapContextActions() {}
void TClientSession::BuildDesignMenus() {}
void TClientSession::UpdateDesignMenuCaption() {}
// Takes ownership and frees the previous configuration. The dirty mark is set even for nil or an
// equal configuration, because nothing is compared.
void TClientSession::SetDesignMenuConfig(std::unique_ptr<TDesignMenuConfig> config) {
  FDesignMenuConfig = std::move(config);
  FDesignMenusDirty = 1;
}
TKRPopupMenu* TClientSession::DesignMenu(int) const { return nullptr; }
void TClientSession::SaveLayout() {}
void TClientSession::LoadLayout() { FLayoutLoaded = 1; }
void TClientSession::QuickSave() {}
void TClientSession::OpenDesignerDesktop() {}
void TClientSession::ConnectSizingFrames() {}
void TClientSession::SizingFrameSelection(TObject*, std::intptr_t) {}
void TClientSession::SizingFrameApplied(TObject*, std::intptr_t) {}

}  // namespace kr
