// The sessions a data-engine test fixture opens: each a current session with one block, and
// whatever a test leaves open rolled back at its end.
#pragma once

#include <memory>
#include <vector>

#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/transactions/transactions.h"

namespace kr::test {

class TTestSessions {
 public:
  // A current session with one block on a new write (or read) state of the service.
  TSessionContext& Open(TDataEngine* engine, TCustomObjService* service, bool write,
                        bool tolerant = false) {
    auto ctx = std::make_unique<TSessionContext>(0, 1, tolerant);
    ctx->DataEngine = engine;
    ctx->ObjectService = service;
    if (write) ctx->Transaction = TTransaction::CreateNew(1, 0);
    SetCurrentSessionContext(ctx.get());
    ctx->OpenBlockState(!write);
    sessions_.push_back(std::move(ctx));
    return *sessions_.back();
  }
  static void Commit(TSessionContext& ctx) {
    ctx.CloseWriteState(true);
    SetCurrentSessionContext(nullptr);
  }
  // Closes every block still open without its changes and forgets the sessions.
  void RollBackAll() {
    for (auto& ctx : sessions_) {
      SetCurrentSessionContext(ctx.get());
      while (ctx->CurrentBlock()) ctx->CloseWriteState(false);
    }
    SetCurrentSessionContext(nullptr);
    sessions_.clear();
  }

 private:
  std::vector<std::unique_ptr<TSessionContext>> sessions_;
};

}  // namespace kr::test
