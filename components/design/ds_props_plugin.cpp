/*
 * Lets the designer open a list of the selected entity's data sources through a callback that
 * another module puts in the shared services part. The plug-in makes one design action, registers
 * it with the client session when a session opens, and on running it passes the callback the
 * selected entity, the main panel and a screen rectangle to open near. The mapper has no link to
 * the plug-in: it finds the action by name among the session's actions, so registration has to
 * come first. Registering, showing and mapping each test the callback themselves, since it may be
 * empty.
 */
#include "components/design/ds_props_plugin.h"

#include "components/base/components_services.h"
#include "components/design/design_forms.h"
#include "platform/engine_services.h"
#include "platform/gui/input.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/session/client_session.h"
#include "ui/controls/panel.h"

namespace kr {

namespace {

// The design-menu kinds of designer forms, page reports and text reports.
constexpr std::uint8_t kDSPropsKinds = (1 << 2) | (1 << 3) | (1 << 4);

const TComponentsServices& Services() { return plat::ServicePart<TComponentsServices>(); }

// Where the action was run from, in screen coordinates: the control that ran it, else the
// mouse cursor.
plat::TRect NearRectOf(TKRCustomAction* action) {
  // A nil action gives a nil source, and the cast of nil is nil, so a nil action and a source that
  // is no panel both fall through to the cursor.
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(action ? action->SourceObject() : nullptr)) {
    const plat::TPoint origin = panel->ClientToScreen({0, 0});
    return {origin.X, origin.Y, origin.X + panel->Width(), origin.Y + panel->Height()};
  }
  // A rectangle of no size: a cursor at 300, 200 gives {300, 200, 300, 200}.
  const plat::TPoint cursor = plat::GetCursorPos();
  return {cursor.X, cursor.Y, cursor.X, cursor.Y};
}

}  // namespace

bool InheritsFromClassNamed(const TClassInfo* classInfo, std::string_view className) {
  for (const TClassInfo* info = classInfo; info; info = info->ClassParent()) {
    if (info->ClassName() == className) return true;
  }
  return false;
}

TDSPropsPlugin::TDSPropsPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Список источников данных";
  Description = "Редактирование и просмотр списка источников данных компонента";
  Category = "Системные";
}

TDSPropsPlugin::~TDSPropsPlugin() = default;

void TDSPropsPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  // Without a client application FAction stays nil, which SessionOpened tests before registering.
  if (!GetClientApplication()) return;
  FAction = new TDesignAction(this, 0, [this](TObject*) { ShowDSProps(); }, "ds", "",
                              "Предоставляемые источники данных", kShowDSPropsAction,
                              kDSPropsKinds);
}

void TDSPropsPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  if (!FAction || !Services().ShowDataSourceList) return;
  TClientApplication* client = GetClientApplication();
  auto* session = dynamic_cast<TClientSession*>(client ? client->GetClientSession() : nullptr);
  if (session) session->RegisterAction(FAction);
}

void TDSPropsPlugin::ShowDSProps() {
  const TComponentsServices& services = Services();
  TClientApplication* client = GetClientApplication();
  auto* session = dynamic_cast<TClientSession*>(client ? client->GetClientSession() : nullptr);
  if (!services.ShowDataSourceList || !session) return;
  TScenarioEntity* entity = session->Selection()->Selected();
  if (!entity) return;
  services.ShowDataSourceList(entity, client->GetMainPanel(), NearRectOf(FAction));
}

void TDSPropsActionMapper::MapActions() {
  if (!Services().ShowDataSourceList) return;
  auto* session = dynamic_cast<TClientSession*>(Session());
  TScenarioEntity* entity = session ? session->Selection()->Selected() : nullptr;
  if (!entity) return;
  const TClassInfo* kind = &entity->ClassType();
  if (!kind->InheritsFrom(&TDesignCustomForm::ClassInfo()) &&
      !InheritsFromClassNamed(kind, "TDecorPanel")) {
    return;
  }
  // An action that was not registered with this session is simply not found, and nothing is
  // offered.
  if (TKRCustomAction* action = session->SessionActions()->FindByName(kShowDSPropsAction)) {
    AddContextAction(action);
  }
}

}  // namespace kr
