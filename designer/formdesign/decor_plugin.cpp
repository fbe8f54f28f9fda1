/*
 * Offers design actions that create decorations, and carries them out. A static table pairs the
 * texts and picture of an action with an entity class; AfterConstruction turns each row into an
 * action, and SessionOpened hands the marked ones to the session. FActions uses the same indexes
 * as the table, so a row and its action are always matched by position. Running an action calls
 * CreateDecorEntity with the session the plug-in has at that moment.
 */
#include "designer/formdesign/decor_plugin.h"

#include <memory>
#include <mutex>

#include "components/base/form_entity.h"
#include "designer/formdesign/decor_entities.h"
#include "runtime/client/client_application.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"

namespace kr {

namespace {

// Offered in design menu kind 2 (the form's own menu).
constexpr std::uint8_t kDecorDesignKinds = 1 << 2;

}  // namespace

const std::array<TDecorCreateAction, kDecorCreateActionCount>& DecorCreateActions() {
  // Built on the first call and kept for the rest of the program, so callers may hold the
  // reference.
  static const std::array<TDecorCreateAction, kDecorCreateActionCount> actions{{
      {"CreatePanelAction", "Создать панель 1", "Создать панель", "panel",
       &TDecorPanel::ClassInfo(), true},
      {"CreateImageAction", "Создать картинку", "Создать картинку", "image",
       &TDecorImage::ClassInfo(), false},
      {"CreateLabelAction", "Создать метку 1", "Создать метку", "text",
       &TDecorLabel::ClassInfo(), false},
      {"CreateShapeAction", "Создать фигуру 1", "Создать фигуру", "unit_count",
       &TDecorShape::ClassInfo(), true},
  }};
  return actions;
}

TScenarioEntity* CreateDecorEntity(TClientSession& session, TClass entityClass) {
  TScenarioEntity* target = session.Selection()->Selected();
  if (!target || !entityClass) return nullptr;
  std::unique_ptr<TScenarioEntity> made = entityClass->CreateAs<TScenarioEntity>();
  TScenarioEntity* entity = made.get();
  // Ownership passes from the unique_ptr to the target here, so a later failure has to free the
  // entity explicitly.
  target->InsertComponent(made.release());
  try {
    // Parent, session and data source are set before the view is built; placing, showing and
    // focusing need the view and come after it.
    entity->SetParentEntity(target);
    entity->SetSession(&session);
    entity->SetDataSource(session.GetSelectedDataSource());
    entity->BuildView();
    PlaceEntityAt(entity, session.Selection()->Point, TEntityPlacer::kDefaultGap);
    entity->ShowView();
    entity->FocusControl();
  } catch (...) {
    FreeEntity(entity);
    throw;
  }
  return entity;
}

TDecorEntityPlugin::TDecorEntityPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {}

TDecorEntityPlugin::~TDecorEntityPlugin() = default;

void TDecorEntityPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // The loop variable refers to the array slot itself, so the stored pointer is cleared, and
  // SessionOpened and CreateAction then see null.
  for (TDesignAction*& action : FActions) {
    if (component == action) action = nullptr;
  }
}

void TDecorEntityPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (!GetClientApplication()) return;
  const auto& creates = DecorCreateActions();
  for (std::size_t i = 0; i < creates.size(); ++i) {
    // Copied into the handler by value, because the handler outlives this loop.
    const TClass entityClass = creates[i].EntityClass;
    FActions[i] = new TDesignAction(
        this, 0,
        [this, entityClass](TObject*) {
          if (TClientSession* session = PluginClientSession(*this)) {
            CreateDecorEntity(*session, entityClass);
          }
        },
        creates[i].ImageAddr, creates[i].Hint, creates[i].Caption, creates[i].Name,
        kDecorDesignKinds);
  }
}

void TDecorEntityPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = PluginClientSession(*this);
  if (!session) return;
  const auto& creates = DecorCreateActions();
  for (std::size_t i = 0; i < creates.size(); ++i) {
    // A slot is null when no client application was present at construction or the action has
    // since been freed.
    if (creates[i].Registered && FActions[i]) session->RegisterAction(FActions[i]);
  }
}

TDesignAction* TDecorEntityPlugin::CreateAction(int index) const {
  if (index < 0 || index >= kDecorCreateActionCount) return nullptr;
  return FActions[static_cast<std::size_t>(index)];
}

void RegisterDecorPluginClasses() {
  // Repeated or concurrent calls register the class once.
  static std::once_flag once;
  std::call_once(once, [] { RegisterPluginClasses({&TDecorEntityPlugin::ClassInfo()}); });
}

}  // namespace kr
