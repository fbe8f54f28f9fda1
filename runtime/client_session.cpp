/*
 * Sets up the objects a client session works with and gives bounds-checked access to its forms and
 * action mappers. Opening and closing pass straight to TCustomSession, and actions sent to the
 * main toolbar emulator come back to the session as toolbar actions.
 */
#include "runtime/client_session.h"

#include "foundation/base/errors.h"
#include "foundation/cells/values.h"
#include "runtime/client_application.h"
#include "runtime/docking.h"
#include "runtime/toolbar_manager.h"
#include "runtime/transport.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/desktop.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/layout.h"

namespace kr {

void TMainTBEmulator::AddAction(TKRCustomAction* action) { FSession->AddToolbarActions({action}); }

// Members made with plain new get this session as their constructor argument and are not deleted
// in the destructor here; the make_unique members are released with the session itself.
TClientSession::TClientSession(const TUserLoginInfo& loginInfo, plat::TComponent* owner)
    : TCustomSession(loginInfo, owner) {
  FFormLoadSignal = new TSignal(this);
  FSaveSignal = new TSignal(this);
  FModeChangedSignal = new TSignal(this);
  FFormRegisteredSignal = new TSignal(this);
  FSelection = new TScenarioSelection(this);
  FActions = new TKRActionList(this);
  FDesignMenuConfig = std::make_unique<TDesignMenuConfig>();
  FToolbarManager = new TSCToolbarManager(this);
  FPainterImage = std::make_unique<TDesktopPainterImage>();
  FMainTB = std::make_unique<TMainTBEmulator>(this);
  // Runs last, when the members assigned above already exist.
  UpdateRunMode();
}

// Deactivation happens in the destructor body, while the members still exist and the object is
// still a TClientSession.
TClientSession::~TClientSession() { DeactivateQuietly(); }

void TClientSession::Open() { TCustomSession::Open(); }
void TClientSession::Opened() { TCustomSession::Opened(); }
void TClientSession::Close() { TCustomSession::Close(); }

// Gives null when the application is of another class, so the result needs a check before use.
TClientApplication* TClientSession::GetClientApplication() const {
  return dynamic_cast<TClientApplication*>(Application());
}
bool TClientSession::IsDesignerSession() const { return LoginInfo().LoginKind == lkDesigner; }
void TClientSession::RegisterForm(TFormLoadParams&) { RaiseError("Форма не загружена"); }
TCustomScenarioEntity* TClientSession::LoadEntity(TObjMaker&, TCustomScenarioEntity*,
                                                  std::uint8_t&, std::uint8_t, plat::TComponent*,
                                                  TCustomScenarioEntity*) {
  return nullptr;
}
void TClientSession::SaveEntity(TObjMaker&, TCustomScenarioEntity*, std::uint8_t) {}
// An index out of range throws from at(); -1 becomes a huge unsigned value and throws as well.
plat::TComponent* TClientSession::GetForm(int index) const {
  return FForms.at(static_cast<std::size_t>(index));
}
void TClientSession::OpenDesktop() {}
void TClientSession::SetDesktop(std::unique_ptr<TCustomValue>) {}
void TClientSession::SetDesktopEntity(plat::TComponent*) {}
// The mapper stays owned by FMappers; callers only borrow it.
TCustomActionMapper* TClientSession::Mapper(int index) const {
  return FMappers.at(static_cast<std::size_t>(index)).get();
}
TObject* TClientSession::CreateSetting() { return nullptr; }
void TClientSession::LinkEntitySources(TCustomScenarioEntity*, TScenarioDataSource*,
                                       const TCustomValue*) {}
TScenarioDataSource* TClientSession::GetSelectedDataSource() { return nullptr; }
std::unique_ptr<TScenarioDataSource> TClientSession::CreateDataSource() {
  RaiseError("Не реализовано");
}
void TClientSession::ShowLoadNotice(const std::string&) {}
void TClientSession::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCustomSession::Notification(component, operation);
}

}  // namespace kr
