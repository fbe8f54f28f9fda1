// The designer's plug-in that creates decorations: four design actions offered in the design
// menu of forms, each putting a new decoration of its class on the selected entity at the
// selection's point. The panel and shape actions are registered with every session it opens; the
// label and picture actions stay its own (labels come from the standard actions and the caption
// routines).
#pragma once

#include <array>

#include "foundation/containers/class_list.h"
#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClientSession;
class TScenarioEntity;

// One create action: its name, caption, hint, image and the decoration class it creates.
struct TDecorCreateAction {
  const char* Name;
  const char* Caption;
  const char* Hint;
  const char* ImageAddr;
  TClass EntityClass;
  bool Registered;  // registered with the session
};

inline constexpr int kDecorCreateActionCount = 4;
const std::array<TDecorCreateAction, kDecorCreateActionCount>& DecorCreateActions();

// A new decoration of the class on the session's selected entity: owned by it and its child, its
// view built, placed at the selection's point with the default gap, shown and focused. Nil when
// nothing is selected; on a failure the entity is freed and the error passes on.
TScenarioEntity* CreateDecorEntity(TClientSession& session, TClass entityClass);

class TDecorEntityPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TDecorEntityPlugin, TCoreClientPlugin)

  explicit TDecorEntityPlugin(plat::TComponent* owner = nullptr);
  ~TDecorEntityPlugin() override;

  // Makes the design actions (client applications only).
  void AfterConstruction() override;
  // Registers the panel and shape actions with the session.
  void SessionOpened() override;
  // The action at the index of DecorCreateActions(); nil outside a client application.
  TDesignAction* CreateAction(int index) const;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  std::array<TDesignAction*, kDecorCreateActionCount> FActions{};  // owned as components
};

// The plug-in in the client plug-in class list (the module's registration; repeatable).
void RegisterDecorPluginClasses();

}  // namespace kr
