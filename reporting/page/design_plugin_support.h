// Steps the report design plug-ins share (the page reports' and the text reports'): finding
// another plug-in of the client application, making a new child entity under the selected one,
// forgetting an owned action that is going away, and the entity an action mapper maps for.
#pragma once

#include <array>
#include <cstddef>

#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_plugins.h"
#include "runtime/session/client_session.h"

namespace kr {

// The client application's plug-in of the class; nil outside a client application or when the
// application has none.
template <class T>
T* FindPlugin() {
  TClientApplication* client = ClientApplication();
  return client ? dynamic_cast<T*>(client->FindPluginByClass(&T::ClassInfo())) : nullptr;
}

// A new entity of the class, owned by and placed under the parent, given the session; freed
// again when placing fails.
template <class T>
T* NewChild(TScenarioEntity& parent, TClientSession& session) {
  auto* entity = new T(&parent);
  try {
    entity->SetParentEntity(&parent);
    entity->SetSession(&session);
  } catch (...) {
    FreeEntity(entity);
    throw;
  }
  return entity;
}

// Forgets the action among the plug-in's own ones that is the component going away.
template <std::size_t N>
void ForgetRemovedAction(std::array<TDesignAction*, N>& actions,
                         const plat::TComponent* component) {
  for (TDesignAction*& action : actions) {
    if (component == action) action = nullptr;
  }
}

// The entity selected in the mapper's session; nil outside a client session or with nothing
// selected.
inline TScenarioEntity* MappedEntity(const TCustomActionMapper& mapper) {
  auto* session = dynamic_cast<TClientSession*>(mapper.Session());
  return session && session->Selection() ? session->Selection()->Selected() : nullptr;
}

}  // namespace kr
