// The functional layer installed, an engine over a declaration on the memory store, and a write
// session with an open block current on the thread, for tests that run functionals through the
// data engine. Everything is closed and uninstalled again when it goes.
#pragma once

#include <memory>

#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transactions.h"
#include "functionals/functionals_module.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise_test_support.h"
#include "support/engine_fixture.h"

namespace kr::test {

class TEngineSession {
 public:
  // With a transaction the session records the actions it executes.
  explicit TEngineSession(TDeclaration& declaration, bool withTransaction = false)
      : Installed(std::make_unique<plat::TScopedEngineServices>(
            test::ComposeEngineUpTo(FunctionalsModule()))),
        Service(std::make_unique<TEnterpriseObjectService>(SmallObjServParams())) {
    Service->Start();
    Engine = std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>());
    Engine->SetDeclaration(&declaration);
    Ctx = std::make_unique<TSessionContext>(0, 1, false);
    Ctx->DataEngine = Engine.get();
    Ctx->ObjectService = Service.get();
    if (withTransaction) Ctx->Transaction = TTransaction::CreateNew(1, 0);
    SetCurrentSessionContext(Ctx.get());
    Ctx->OpenBlockState(false);
  }
  ~TEngineSession() {
    while (Ctx->CurrentBlock()) Ctx->CloseWriteState(false);
    SetCurrentSessionContext(nullptr);
    Ctx.reset();
    Service->Shutdown(false);
  }
  TEngineSession(const TEngineSession&) = delete;
  TEngineSession& operator=(const TEngineSession&) = delete;

  std::unique_ptr<plat::TScopedEngineServices> Installed;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TDataEngine> Engine;
  std::unique_ptr<TSessionContext> Ctx;
};

}  // namespace kr::test
