/*
 * Gives the designer an action that opens the selection settings of the selected field.
 * AfterConstruction makes the action, SessionOpened registers it with the session, and the mapper
 * finds it there by name to offer it in the context. The mapper and the action's handler both
 * judge the selection through SelectingAttrPartOf, so what is offered and what is carried out
 * follow one condition.
 */
#include "components/attr/dp_attr_plugin.h"

#include <mutex>

#include "components/attr/dp_attr.h"
#include "components/attr/setting_panel.h"
#include "components/data/data_field.h"
#include "runtime/client/client_application.h"
#include "runtime/session/client_session.h"

namespace kr {

namespace {

// The design-menu kind set of designer forms.
constexpr std::uint8_t kRefSettingKinds = 4;

}  // namespace

// A nil entity passes through both casts and gives nil, so callers need not test the selection
// first.
TDPAttr* SelectingAttrPartOf(TScenarioEntity* entity) {
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(entity);
  auto* part = field ? dynamic_cast<TDPAttr*>(field->DataPart()) : nullptr;
  return part && part->IsSelectBased() ? part : nullptr;
}

TDPAttrPlugin::TDPAttrPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Получаеть данных из атрибута";
}

TDPAttrPlugin::~TDPAttrPlugin() = default;

void TDPAttrPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  // Without a client application FAction stays nil, which SessionOpened takes as nothing to
  // register.
  if (!GetClientApplication()) return;
  FAction = new TDesignAction(this, 0, [this](TObject*) { EditSelectedField(); },
                              "ref16::::configure", "", "Сценарий выбора ссылки",
                              kRefSettingAction, kRefSettingKinds);
}

void TDPAttrPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  if (!FAction) return;
  if (TClientSession* session = PluginClientSession(*this)) session->RegisterAction(FAction);
}

void TDPAttrPlugin::EditSelectedField() {
  // The selection is read when the action runs, not when it was offered, as it may have changed in
  // between.
  TClientSession* session = PluginClientSession(*this);
  TScenarioEntity* entity = session ? session->Selection()->Selected() : nullptr;
  if (TDPAttr* part = SelectingAttrPartOf(entity)) EditSelectOptions(*part);
}

void TDPAttrActionMapper::MapActions() {
  auto* session = dynamic_cast<TClientSession*>(Session());
  if (!session || !SelectingAttrPartOf(session->Selection()->Selected())) return;
  // The mapper has no pointer to the plug-in, so the name is their only link. Nothing is offered
  // if the action was not registered in this session.
  if (TKRCustomAction* action = session->SessionActions()->FindByName(kRefSettingAction))
    AddContextAction(action);
}

void RegisterDPAttrPluginClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterPluginClasses({&TDPAttrPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TDPAttrActionMapper::ClassInfo()});
  });
}

}  // namespace kr
