// The parts of the small running data folder that need no test framework, shared by the data
// tests and the fuzz targets: the fake functionals (the goods' computed attribute becomes its
// object's id) and a transaction engine that nests blocks per thread and applies the outermost
// write block.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/engine/impulses.h"
#include "data/engine/modifications.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transactions.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "platform/engine_services.h"
#include "storage/enterprise/enterprise_service.h"

namespace kr::test {

// Marks the goods' computed attribute; the fake functionals compute it.
class TGoodsCalcFunc : public TFunctionalClass<TGoodsCalcFunc> {};

// Pass-through reads and copying writes, as the equality functionals do; the computed attribute
// becomes its object's id, and raises for the objects named in Failing.
class TOmFunctionals : public TEngineFunctionals {
 public:
  std::unique_ptr<TCustomVal> Calculate(int, TOutCalcRecord& record) override {
    return std::move(record.Source);
  }
  void ExecuteReverse(int, TFullOutReverseExec& exec, TReverseImpulse& impulse) override {
    // List actions insert or delete the element the impulse carries (key first, data second).
    if (auto* iterate = dynamic_cast<TIterateListReverseImpulse*>(&impulse)) {
      auto& list = dynamic_cast<TListModifier&>(exec.GetModifier());
      list.Kind = dynamic_cast<TInsertListReverseImpulse*>(iterate) ? lmkInsert : lmkDelete;
      list.Key = TAtomValue::Copy(iterate->First);
      list.Data = TAtomValue::Copy(iterate->Second);
      return;
    }
    auto& modifier = dynamic_cast<TSingleModifier&>(exec.GetModifier());
    modifier.NewVal = TCustomVal::Copy(dynamic_cast<TSingleReverseImpulse&>(impulse).Value, true);
  }
  void ExecuteIncoming(TFunctional& functional, TFullInExec& exec) override {
    // Waves also reach the system classes' computed attributes: those keep their values here.
    if (!dynamic_cast<TGoodsCalcFunc*>(&functional)) return;
    const TObjId id = exec.ObjectValue().Addr->GetObjectID();
    Computed.push_back(id);
    if (Failing.count(id)) RaiseError("сбой вычисления");
    exec.SingleModifier()->NewVal =
        TAtomVal::CreateAtom(TAtomFloat::CreateNum(id), exec.Attr().ValueType());
  }
  bool CheckLimit(TFunctional&, TModifyCustom&, std::string&) override { return true; }

  std::set<TObjId> Failing;
  std::vector<TObjId> Computed;
};

// The block protocol over sessions of the data engine: a thread's blocks share one session; the
// outermost EndWrite commits the write state when asked, no action failed and an action was
// executed, and cancels it otherwise. Action numbers follow on from session to session.
class TTestBlocks : public TTransactionBlocks {
 public:
  TTestBlocks(TDataEngine& engine, TCustomObjService& service) : Engine(engine), Service(service) {}

  void BeginRead(std::uint32_t user, std::int32_t readKey) override {
    TSessionContext* ctx = Mine();
    if (!ctx) ctx = Open(user, readKey, nullptr);
    ctx->EnterRead();
  }
  void EndRead() override {
    TSessionContext* ctx = RequireMine();
    ctx->LeaveRead();
    if (ctx->IsIdle()) Close(false);
  }
  void BeginWrite(std::uint32_t user, bool tolerant, plat::TDateTime time) override {
    TSessionContext* ctx = Mine();
    if (ctx && ctx->IsReading() && !ctx->IsModifying())
      RaiseError("модификация при незакрытом чтении");
    if (!ctx) {
      ++WriteSessions;
      auto transaction = TTransaction::CreateNew(LastAction + 1, time);
      ctx = Open(user, 0, std::move(transaction));
      ctx->Tolerant = tolerant ? 1 : 0;
    }
    ctx->EnterModify();
  }
  void EndWrite(bool commit) override {
    TSessionContext* ctx = RequireMine();
    ctx->LeaveModify();
    if (!ctx->IsIdle()) return;
    if (ctx->CurrentBlock() && ctx->CurrentBlock()->Failed) commit = false;
    if (!SessionHasExecutedActions() && !CommitEmpty) commit = false;
    Close(commit);
  }
  TDeclaration* CurrentDeclaration() override { return Engine.GetDeclaration(); }

  TDataEngine& Engine;
  TCustomObjService& Service;
  std::uint32_t LastAction = 0;
  // Commits also a session that executed no action (the first metadata is written directly).
  bool CommitEmpty = false;
  int WriteSessions = 0;
  int Commits = 0;
  int Cancels = 0;

 private:
  TSessionContext* Mine() {
    TSessionContext* ctx = CurrentSessionContext();
    return ctx && ctx->DataEngine == &Engine ? ctx : nullptr;
  }
  TSessionContext* RequireMine() {
    TSessionContext* ctx = Mine();
    if (!ctx) RaiseError("нет блока");
    return ctx;
  }
  TSessionContext* Open(std::uint32_t user, std::int32_t readKey,
                        std::unique_ptr<TTransaction> transaction) {
    auto ctx = std::make_unique<TSessionContext>(user, readKey, false);
    ctx->DataEngine = &Engine;
    ctx->ObjectService = &Service;
    const bool write = transaction != nullptr;
    ctx->Transaction = std::move(transaction);
    ctx->InitialActionNumber = ctx->ActionCounter = LastAction;
    TSessionContext::PushContext(ctx.get(), CurrentSessionContext());
    SetCurrentSessionContext(ctx.get());
    try {
      ctx->OpenBlockState(!write);
    } catch (...) {
      SetCurrentSessionContext(TSessionContext::PopContext(ctx.get()));
      throw;
    }
    Sessions.push_back(std::move(ctx));
    return Sessions.back().get();
  }
  void Close(bool commit) {
    std::unique_ptr<TSessionContext> ctx = std::move(Sessions.back());
    Sessions.pop_back();
    const bool write = ctx->Transaction != nullptr;
    try {
      ctx->CloseWriteState(commit);
    } catch (...) {
      SetCurrentSessionContext(TSessionContext::PopContext(ctx.get()));
      throw;
    }
    if (write) {
      LastAction = commit ? ctx->ActionCounter : ctx->InitialActionNumber;
      ++(commit ? Commits : Cancels);
    }
    SetCurrentSessionContext(TSessionContext::PopContext(ctx.get()));
  }

  std::vector<std::unique_ptr<TSessionContext>> Sessions;
};

// Makes the record objects and the super object in a first session (so that the store is past
// its initial version) and zeroes the blocks' counters.
inline void InitFirstSession(TTestBlocks& blocks, TDataEngine& engine) {
  blocks.CommitEmpty = true;
  {
    TWriteBlock block(blocks);
    std::unique_ptr<TAtomString> image = TAtomString::CreateStr("образ");
    PCell cell = MakeCell(kDataStateValue, image->GetData(),
                          static_cast<std::uint32_t>(image->GetDataSize()));
    engine.InitMetaData(cell, CellSize(cell));
    FreeCellAndNil(cell);
    block.End(true);
  }
  blocks.CommitEmpty = false;
  blocks.WriteSessions = blocks.Commits = blocks.Cancels = 0;
}

// Ends whatever blocks a failed test left open on the thread, without commit.
inline void CloseLeftBlocks(TTestBlocks& blocks) {
  while (TSessionContext* ctx = CurrentSessionContext()) {
    if (ctx->IsModifying())
      blocks.EndWrite(false);
    else if (ctx->IsReading())
      blocks.EndRead();
    else
      break;
  }
}

// A small running data folder for a test: the services installed, an enterprise store, a data
// engine on the declaration and the nesting blocks installed as the global transaction engine,
// past its first session. A fixture inherits it, starts it in SetUp and stops it in TearDown.
class TDataEngineRig {
 protected:
  void StartDataRig(const plat::TEngineServices& services, TDeclaration& declaration,
                    std::unique_ptr<TObjServParams> params) {
    Installed = std::make_unique<plat::TScopedEngineServices>(services);
    Service = std::make_unique<TEnterpriseObjectService>(std::move(params));
    Service->Start();
    Engine = std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>());
    Engine->SetDeclaration(&declaration);
    Blocks = std::make_unique<TTestBlocks>(*Engine, *Service);
    PreviousEngine = SetGlobalTransactionEngine(Blocks.get());
    InitFirstSession(*Blocks, *Engine);
  }
  void StopDataRig() {
    CloseLeftBlocks(*Blocks);
    SetGlobalTransactionEngine(PreviousEngine);
    Blocks.reset();
    Service->Shutdown(false);
    Installed.reset();
    // Before the fixture's own members (the model the engine points at) go.
    Engine.reset();
    Service.reset();
  }

  std::unique_ptr<plat::TScopedEngineServices> Installed;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TDataEngine> Engine;
  std::unique_ptr<TTestBlocks> Blocks;
  TTransactionBlocks* PreviousEngine = nullptr;
};

}  // namespace kr::test
