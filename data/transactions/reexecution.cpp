/*
 * Runs the transactions of the object service's re-execution log again through the engine, then
 * restarts the service and checks that no log is left. Run drives it: RunLog installs the
 * metadata, enters re-execution mode and feeds the engine one stored transaction after another,
 * and its TReexecParam tells Run whether to restart or give up. The reason for a failure stays in
 * FFailure.
 */
#include "data/transactions/reexecution.h"

#include <exception>

#include "data/session/data_session.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/jobs/long_job.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/keeper/meta_holder.h"
#include "metadata/model/declaration.h"

namespace kr {

const TSysLog& ReexecLog() {
  static const TSysLog log("omReexecTransactions");
  return log;
}

bool TReexecTransactions::Run(PConstCellTree metadataRecord, TTransactionEngine& engine) {
  TCustomObjService& service = engine.ObjectService();
  if (!service.HasReexecLog()) return true;
  auto param = std::make_unique<TReexecParam>();
  RunLog(metadataRecord, engine, *param);
  const bool failed = param->Action == TReexecParam::kFailed;
  FLast = *param;
  param.reset();
  // The log stays where it is after a failure: the next start re-executes from the failed
  // transaction on.
  if (failed) return false;
  // The service has to be shut down and started again before HasReexecLog can be asked a second
  // time; a log still present then counts as a failure, so the run cannot repeat endlessly.
  service.ShutdownStep();
  service.Shutdown(true);
  service.Start();
  if (service.HasReexecLog()) {
    FFailure = "Ошибка: режим переисполнения активен второй раз.";
    ReexecLog().Write(FFailure);
    return false;
  }
  return true;
}

void TReexecTransactions::InstallMetadata(PConstCellTree metadataRecord,
                                          TTransactionEngine& engine) {
  if (metadataRecord) {
    std::unique_ptr<TDeclaration> decl = TomDeclarationKeeper::LoadFromRecord(metadataRecord);
    RecalcDeclarationCache(decl.get());
    auto holder = std::make_unique<TMetaObj>(decl.get(), true);
    // Released only after the holder exists, so a throw while making it still frees the
    // declaration. The holder is released in the same way, after the engine has taken it.
    decl.release();
    engine.SetMetaObject(holder.get(), true);
    holder.release();
    return;
  }
  bool initial = false;
  // The write block is opened only to ask the session context whether the data is at its initial
  // version. It is ended with false on both paths, and before the metadata is reloaded.
  engine.BeginWrite(0, false, 0);
  try {
    initial = CurrentSessionContext()->IsInitialVersion();
  } catch (...) {
    engine.EndWrite(false);
    throw;
  }
  engine.EndWrite(false);
  if (!initial) engine.ReloadMetadata();
}

void TReexecTransactions::RunLog(PConstCellTree metadataRecord, TTransactionEngine& engine,
                                 TReexecParam& param) {
  TCustomObjService& service = engine.ObjectService();
  param.LastNumber = service.GetReexecLast();
  param.FirstNumber = service.GetReexecFirst();
  // With numbers 100 to 103 the maximum is 3, and transaction 102 shows progress 2.
  FJobMaximum = param.LastNumber - param.FirstNumber;
  FFailed = 0;
  FExecuted = 0;
  FFailure.clear();
  TLongJob job(std::string(kReexecJobId), "Переисполнение транзакций", 0, 0, FJobMaximum);
  InstallMetadata(metadataRecord, engine);

  engine.EnterReexecMode();
  struct TLeave {
    TTransactionEngine& Engine;
    // Runs on every way out of the loop, exceptions included. The engine drops its pointer to the
    // transaction data first, and an error on leaving is swallowed because a throwing destructor
    // would end the process.
    ~TLeave() {
      Engine.SetReexecData(nullptr);
      try {
        Engine.LeaveReexecMode();
      } catch (...) {
      }
    }
  } leave{engine};
  while (service.RefreshVersionForRead()) {
    PConstCellTree data = service.GetHotVersion();
    const std::int64_t number = service.GetHotVersionNo();
    engine.SetReexecData(data);
    try {
      // Raised inside the try block, so missing data is reported with its transaction number and
      // stops the run like any other failure.
      if (!data) RaiseError("Служба не выдала транзакцию для переисполнения");
      // The returned count is added up and the run goes on; only an exception stops it.
      FFailed += engine.ReexecuteStored(data, false);
    } catch (const std::exception& e) {
      ReexecLog().Write("Ошибка на транзакции ID=" + std::to_string(number));
      ReexecLog().Write(e.what());
      FFailure = "Журнал транзакций \"" + service.JournalName() + "\": транзакция ID=" +
                 std::to_string(number) + " не переисполнена: " + e.what();
      param.Action = TReexecParam::kFailed;
      break;
    }
    ++FExecuted;
    param.CurrentNumber = service.GetHotVersionNo();
    if (param.CurrentNumber % kReexecLogEvery == 0)
      ReexecLog().WriteFmt("выполнилась транзакция c ID = %d", {param.CurrentNumber});
    job.SetProgress(static_cast<std::int32_t>(param.CurrentNumber - param.FirstNumber), "");
    // Stops at the last number read before the loop, without asking the service for another
    // version.
    if (param.CurrentNumber == param.LastNumber) {
      param.Action = TReexecParam::kLastReached;
      break;
    }
  }
  if (FFailed != 0) ReexecLog().WriteFmt("Ошибок переисполнения: %d", {FFailed});
}

}  // namespace kr
