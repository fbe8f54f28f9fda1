#include "designer/tools/app_options.h"

#include <map>
#include <utility>

#include "runtime/client/client_application.h"
#include "runtime/session/client_session.h"

namespace kr {

namespace {

struct TPanelClassEntry {
  TAppOptAvailability IsAvailable = nullptr;
  TAppOptPanelFactory Make;
};

// What was recorded beside the classes of the list, by class.
std::map<TClass, TPanelClassEntry>& PanelClassEntries() {
  static auto* entries = new std::map<TClass, TPanelClassEntry>;  // lives until exit
  return *entries;
}

}  // namespace

TAppOptPropPanelCustom::TAppOptPropPanelCustom(plat::TComponent* owner)
    : TKRPropPanelCustom(owner) {}

TAppOptPropPanelCustom::~TAppOptPropPanelCustom() = default;

TClassList& AppOptPanelClassList() {
  static auto* list = new TClassList(&TAppOptPropPanelCustom::ClassInfo());  // lives until exit
  return *list;
}

void RegisterAppOptPanelClass(TClass panelClass, TAppOptAvailability isAvailable,
                              TAppOptPanelFactory make) {
  AppOptPanelClassList().RegisterClass(panelClass);
  PanelClassEntries()[panelClass] = TPanelClassEntry{isAvailable, std::move(make)};
}

void UnregisterAppOptPanelClass(TClass panelClass) {
  AppOptPanelClassList().UnregisterClass(panelClass);
  PanelClassEntries().erase(panelClass);
}

bool AppOptPanelIsAvailable(TClass panelClass) {
  const auto found = PanelClassEntries().find(panelClass);
  if (found == PanelClassEntries().end() || !found->second.IsAvailable) return true;
  return found->second.IsAvailable();
}

TAppOptPropPanelCustom* CreateAppOptPanel(TClass panelClass, plat::TComponent* owner) {
  const auto found = PanelClassEntries().find(panelClass);
  if (found != PanelClassEntries().end() && found->second.Make) return found->second.Make(owner);
  std::unique_ptr<TAppOptPropPanelCustom> panel = panelClass->CreateAs<TAppOptPropPanelCustom>();
  if (owner) owner->InsertComponent(panel.get());
  return panel.release();
}

namespace {

TClientSession* CurrentClientSession() {
  TClientApplication* application = ClientApplication();
  if (!application) return nullptr;
  return dynamic_cast<TClientSession*>(application->GetClientSession());
}

}  // namespace

bool IsDesignerSessionNow() {
  TClientSession* session = CurrentClientSession();
  return session && session->IsDesignerSession();
}

bool IsClientSessionNow() { return CurrentClientSession() != nullptr; }

}  // namespace kr
