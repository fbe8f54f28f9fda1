// Steps the report design plug-ins share (the page reports' and the text reports'): finding
// another plug-in of the client application, making a new child entity under the selected one,
// and forgetting an owned action that is going away.
#pragma once

#include <array>
#include <cstddef>

#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/scenario/scenario_entity.h"

namespace kr {

class TClientSession;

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

}  // namespace kr
