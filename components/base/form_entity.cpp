#include "components/base/form_entity.h"

#include "metadata/addr/om_addr.h"
#include "runtime/base/common_types.h"
#include "storage/base/component_saver.h"

namespace kr {

// --- TCustomFormPlugin -------------------------------------------------------------------------

TCustomFormPlugin::TCustomFormPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {}

TCustomFormPlugin::~TCustomFormPlugin() = default;

void TCustomFormPlugin::SessionOpened() { TCoreClientPlugin::SessionOpened(); }

TCustomFormEntity* TCustomFormPlugin::CreateDefaultForm() { return nullptr; }

void TCustomFormPlugin::LoadForm() {}

const TOMFormAddr* TCustomFormPlugin::RequestFormAddr() const {
  return FCurrentRequest ? dynamic_cast<const TOMFormAddr*>(FCurrentRequest->Value()) : nullptr;
}

void TCustomFormPlugin::SessionChangedHandler(TObject*, std::intptr_t) {}
void TCustomFormPlugin::FormLoadHandler(TObject*, std::intptr_t) {}
void TCustomFormPlugin::ConnectSession() {}

// --- TCustomFormEntity -------------------------------------------------------------------------

TCustomFormEntity::TCustomFormEntity(plat::TComponent* owner) : TScenarioEntity(owner) {
  SetStateBits(kEntityForm, true);
}

TCustomFormEntity::~TCustomFormEntity() {
  for (TFormPlugin* plugin : FPlugins) plugin->FForm = nullptr;
}

void TCustomFormEntity::SetFormAddr(std::unique_ptr<TOMFormAddr> address) {
  FFormAddr = std::move(address);
  FTypeAddr.reset();
}

TOMTypeAddr* TCustomFormEntity::GetTypeAddr() { return FTypeAddr.get(); }
void TCustomFormEntity::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) {
  FTypeAddr = std::move(address);
}

bool TCustomFormEntity::ConfirmClose() { return true; }
bool TCustomFormEntity::ConfirmSave() { return true; }
void TCustomFormEntity::SaveUnlessDeclined() {}
PCell TCustomFormEntity::PackForm() { return nullptr; }
void TCustomFormEntity::AddFormPlugin(TFormPlugin* plugin) {}
void TCustomFormEntity::RemoveFormPlugin(TFormPlugin* plugin) {}
void TCustomFormEntity::LoadPluginSettings(TFormPlugin* plugin) {}
void TCustomFormEntity::SaveForm() {}
void TCustomFormEntity::CreateView() { TScenarioEntity::CreateView(); }
void TCustomFormEntity::DestroyView() { TScenarioEntity::DestroyView(); }
void TCustomFormEntity::BeforeDestruction() { TScenarioEntity::BeforeDestruction(); }
void TCustomFormEntity::LoadFromMaker(TObjMaker& maker) { TScenarioEntity::LoadFromMaker(maker); }
void TCustomFormEntity::SaveToMaker(TObjMaker& maker) { TScenarioEntity::SaveToMaker(maker); }
void TCustomFormEntity::RunModeHandler(TObject*, std::intptr_t) {}
void TCustomFormEntity::ConnectSession(bool) {}

// --- TFormPlugin -------------------------------------------------------------------------------

TFormPlugin::TFormPlugin(const std::string& name) : FName(name) {}
TFormPlugin::~TFormPlugin() { SetForm(nullptr); }
void TFormPlugin::SetForm(TCustomFormEntity* form) { FForm = form; }

// --- TEntityPlacer -----------------------------------------------------------------------------

void TEntityPlacer::SnapToGrid(const plat::TRect&) {}
void TEntityPlacer::Place(TCustomScenarioEntity*) {}

TCustomFormEntity* FindOpenForm(const TCustomValue*) { return nullptr; }
bool BringOpenFormToFront(const TCustomValue*) { return false; }
void PlaceEntityAt(TCustomScenarioEntity*, plat::TPoint, std::int32_t) {}

void RegisterFormComponentClasses() {}

}  // namespace kr
