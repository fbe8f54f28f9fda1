/*
 * Makes the Gantt tree available to designers. The plug-in creates a design action inside a client
 * application and hands it to the session as that opens. The mapper later looks the action up by
 * name in the same session and offers it for a suitable selected container. Running the action
 * goes through PlaceGanttTree, the function that code can also call directly. RegisterGanttClasses
 * must run first, so that the plug-in, the mapper and the tree are known by class.
 */
#include "charts/gantt/gantt_plugin.h"

#include <mutex>

#include "charts/gantt/gantt_panels.h"
#include "charts/gantt/gantt_templates.h"
#include "components/base/form_entity.h"
#include "components/trees/data_tree.h"
#include "runtime/client/client_application.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"

namespace kr {

namespace {

// The design-menu kind set of the place action.
constexpr std::uint8_t kPlaceGanttTreeKinds = 4;
constexpr const char* kPlaceGanttTreeImage = "tree";

}  // namespace

TGanttTreePlugin::TGanttTreePlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = kGanttPluginCaption;
}

TGanttTreePlugin::~TGanttTreePlugin() = default;

void TGanttTreePlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (!GetClientApplication()) return;
  FAction = new TDesignAction(
      this, 0,
      [this](TObject*) {
        if (TClientSession* session = PluginClientSession(*this)) PlaceGanttTree(*session);
      },
      kPlaceGanttTreeImage, "", kPlaceGanttTreeCaption, kPlaceGanttTreeAction,
      kPlaceGanttTreeKinds);
}

void TGanttTreePlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  if (!FAction) return;
  if (TClientSession* session = PluginClientSession(*this)) session->RegisterAction(FAction);
}

TDPGanttTree* PlaceGanttTree(TClientSession& session) {
  // The static cast relies on the factory passed here making a TDPGanttTree; a null result stays
  // null.
  return static_cast<TDPGanttTree*>(PlaceTreeEntity(
      session, [](TScenarioEntity* container) { return new TDPGanttTree(container); }));
}

void TActionGanttTreeMapper::MapActions() {
  TCustomActionMapper::MapActions();
  auto* session = dynamic_cast<TClientSession*>(Session());
  TScenarioEntity* entity = session ? session->Selection()->Selected() : nullptr;
  if (!entity || entity->GetDesignMenuKind() != 2) return;
  const int itemKind = entity->GetItemKind();
  if (itemKind != 1 && itemKind != 2) return;
  if (TKRCustomAction* action = session->SessionActions()->FindByName(kPlaceGanttTreeAction)) {
    AddContextAction(action);
  }
}

void RegisterGanttClasses() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterPluginClasses({&TGanttTreePlugin::ClassInfo()}); });
  RegisterGanttTemplateClasses();
  // A second flag keeps the template class registered between the plug-in and the mapper, while
  // both guarded steps still run once.
  static std::once_flag rest;
  std::call_once(rest, [] {
    RegisterActionMapperClasses({&TActionGanttTreeMapper::ClassInfo()});
    RegisterScenarioEntityClasses({&TDPGanttTree::ClassInfo()});
  });
  RegisterGanttPanelClasses();
}

}  // namespace kr
