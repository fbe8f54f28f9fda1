/*
 * Looks the engine up anew on each call, so an action gets the one of the session current at that
 * moment; a null DataEngine fails the cast and raises too.
 */
#include "data/actions/action_engine.h"

#include "data/session/data_session.h"
#include "data/session/session_services.h"
#include "data/actions/transact_actions.h"
#include "foundation/base/errors.h"

namespace kr {

TActionEngine::~TActionEngine() = default;

TActionEngine& CurrentActionEngine() {
  TSessionContext* ctx = CurrentSessionContext();
  if (!ctx) RaiseError("Нет текущей сессии данных");
  auto* engine = dynamic_cast<TActionEngine*>(ctx->DataEngine);
  if (!engine) RaiseError("Сессия данных не связана с движком данных");
  return *engine;
}

}  // namespace kr
