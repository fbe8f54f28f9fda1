/*
 * Turns one table of place actions into design actions, context menu entries and finally buttons
 * on the designed surface. The plug-in makes an action for each table row once it is constructed
 * in a client application, and registers them when a session opens. The mapper later finds them by
 * name in the session's action list and offers them for a suitable selected entity. Running an
 * action calls PlaceButton with the class from its row. The plug-in and the mapper are linked only
 * by the action name, so both have to read it from the same table.
 */
#include "components/buttons/buttons_plugin.h"

#include <memory>
#include <mutex>

#include "components/buttons/action_buttons.h"
#include "components/buttons/script_button.h"
#include "components/buttons/standard_buttons.h"
#include "components/base/form_entity.h"
#include "components/fields/fields_plugin.h"
#include "runtime/client/client_application.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/panel.h"

namespace kr {

namespace {

// The design-menu kind set of designer forms and desktops.
constexpr std::uint8_t kPlaceButtonKinds = 1 << 2;

}  // namespace

const std::array<TButtonPlaceAction, kButtonPlaceActionCount>& ButtonPlaceActions() {
  // Built on the first call and shared afterwards. A row's position is also its index in FActions:
  // the script button is row 7, so PlaceAction(7) returns its action.
  static const std::array<TButtonPlaceAction, kButtonPlaceActionCount> actions = {{
      {"PlaceOkButtonAction", "button:ok", "Кнопка \"Ок\"", &TDOkButton::ClassInfo()},
      {"PlaceCancelButtonAction", "button:cancel", "Кнопка \"Отмена\"",
       &TDCancelButton::ClassInfo()},
      {"PlaceApplyButtonAction", "button:apply", "Кнопка \"Применить\"",
       &TDApplyButton::ClassInfo()},
      {"PlaceCreateButtonAction", "button:new", "Кнопка \"Создать\"",
       &TDCreateButton::ClassInfo()},
      {"PlaceCreateGridButtonAction", "button:new", "Кнопка \"Создать в сетке\"",
       &TGridCreateButton::ClassInfo()},
      {"PlaceModifyButtonAction", "button:view", "Кнопка \"Изменить\"",
       &TDModifyButton::ClassInfo()},
      {"PlaceDeleteButtonAction", "button:cancel", "Кнопка \"Удалить\"",
       &TDDeleteButton::ClassInfo()},
      {"PlaceScriptButtonAction", "button:execution", "Кнопка \"Скрипт\"",
       &TDScriptButton::ClassInfo()},
  }};
  return actions;
}

TDActionButton* PlaceButton(TClientSession& session, TClass buttonClass,
                            const std::function<void(TDActionButton& button)>& prepare) {
  TScenarioEntity* target = session.Selection()->Selected();
  if (!target || !buttonClass) return nullptr;
  auto* source = session.GetSelectedDataSource();
  std::unique_ptr<TDActionButton> made = buttonClass->CreateAs<TDActionButton>();
  TDActionButton* button = made.get();
  // Ownership passes from the smart pointer to the target here, so from now on a failure has to
  // free the button explicitly.
  target->InsertComponent(made.release());
  try {
    button->SetParentEntity(target);
    button->SetSession(&session);
    button->SetDataSource(source);
    // Runs after the defaults are set, so a data source chosen by the step replaces the selected
    // one instead of being overwritten by it.
    if (prepare) prepare(*button);
    button->BuildView();
    PlaceEntityAt(button, session.Selection()->Point, TEntityPlacer::kDefaultGap);
    button->ShowView();
  } catch (...) {
    // The target already owns the half-made button; without this it would stay on the form after
    // the error.
    FreeEntity(button);
    throw;
  }
  return button;
}

// --- TActionButtonsPlugin ------------------------------------------------------------------------

TActionButtonsPlugin::TActionButtonsPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Функциональные кнопки";
  Description = "Предоставляет набор функциональных кнопок";
  Category = "Дизайн";
  ImageName = "button";
}

TActionButtonsPlugin::~TActionButtonsPlugin() = default;

void TActionButtonsPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // An action can be freed before the plug-in is. Clearing its slot keeps SessionOpened and
  // PlaceAction from using a dead pointer.
  for (TDesignAction*& action : FActions) {
    if (component == action) action = nullptr;
  }
}

void TActionButtonsPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  // Outside a client application the slots stay null, which SessionOpened and PlaceAction both
  // allow for.
  if (!GetClientApplication()) return;
  const auto& places = ButtonPlaceActions();
  for (std::size_t i = 0; i < places.size(); ++i) {
    // The lambda keeps its own copy of the class, while the session is looked up anew at each run
    // and may be absent then.
    const TClass buttonClass = places[i].ButtonClass;
    FActions[i] = new TDesignAction(
        this, 0,
        [this, buttonClass](TObject*) {
          if (TClientSession* session = PluginClientSession(*this)) {
            PlaceButton(*session, buttonClass);
          }
        },
        places[i].ImageAddr, "", places[i].Caption, places[i].Name, kPlaceButtonKinds);
  }
}

void TActionButtonsPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = PluginClientSession(*this);
  if (!session) return;
  for (TDesignAction* action : FActions) {
    if (action) session->RegisterAction(action);
  }
}

TDesignAction* TActionButtonsPlugin::PlaceAction(int index) const {
  // An index outside 0..7 gives nil instead of reading past the array.
  if (index < 0 || index >= kButtonPlaceActionCount) return nullptr;
  return FActions[static_cast<std::size_t>(index)];
}

// --- TActionButtonsMapper ------------------------------------------------------------------------

void TActionButtonsMapper::MapActions() {
  auto* session = dynamic_cast<TClientSession*>(Session());
  TScenarioEntity* entity = session ? session->Selection()->Selected() : nullptr;
  if (!entity) return;
  TKRActionList* actions = session->SessionActions();
  // A missing action list or an unregistered name simply adds nothing to the menu.
  const auto offer = [this, actions](const char* name) {
    if (TKRCustomAction* action = actions ? actions->FindByName(name) : nullptr) {
      AddContextAction(action);
    }
  };
  // Buttons go onto a designer form or desktop, or a decor panel on one (it answers its
  // parent's item kind); never into a grid.
  const int itemKind = entity->GetItemKind();
  // Menu kind 2 corresponds to bit 2 of kPlaceButtonKinds (1 << 2 = 4), so a change to one has to
  // be matched in the other.
  if (entity->GetDesignMenuKind() == 2 && (itemKind == 1 || itemKind == 2)) {
    for (const TButtonPlaceAction& place : ButtonPlaceActions()) offer(place.Name);
  }
  // The scenario designer's text and label actions, offered by name: absent until it registers
  // them.
  if (dynamic_cast<TDActionButton*>(entity)) {
    offer(kEditTextAction);
    offer(kCreateLabelAction);
  }
}

// --- Registration --------------------------------------------------------------------------------

void RegisterButtonsPluginClasses() {
  // Later calls do nothing. If a registration throws, the flag stays unset and the next call tries
  // again.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterPluginClasses({&TActionButtonsPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TActionButtonsMapper::ClassInfo()});
  });
}

}  // namespace kr
