// Re-execution of stored transactions: the object service may hold a log of stored
// transactions that must be applied to the data again, one after another, as if their users had
// just made them (after a crash, the store's work area lags behind its journal). The transaction
// engine runs it when it opens its service; every line goes to the channel
// "omReexecTransactions".
//
// A transaction whose re-execution raises stops the run: the transactions before it stay
// applied, the failed one is cancelled, the service's log is not put aside (the next start
// begins again at the failed one) and the run answers false, with a text that names the journal,
// the transaction, the action and the reason, so that the start fails instead of dropping what
// follows. Actions that the data refuses inside a re-executed transaction only count; an action
// that a failure of the service stops stops the run (data/session's ReexecuteList).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cells/cell_tree.h"
#include "foundation/containers/root_object.h"
#include "foundation/jobs/sys_log.h"

namespace kr {

class TTransactionEngine;

const TSysLog& ReexecLog();

// The identifier of the run's long job (no braces).
inline constexpr std::string_view kReexecJobId = "209687D9-22C2-478F-AD4F-12B6CBE2CBD3";
// Every this many transactions the run writes a line.
inline constexpr std::int64_t kReexecLogEvery = 500;

// The state of one run.
class TReexecParam : public TObject {
 public:
  static constexpr std::uint8_t kGoOn = 0;
  static constexpr std::uint8_t kLastReached = 1;
  static constexpr std::uint8_t kFailed = 2;

  std::int32_t LastNumber = 0;   // the last transaction of the log
  std::int64_t CurrentNumber = 0;  // the transaction last executed; 0 before the first
  std::uint8_t Action = kGoOn;
  std::string Caption = "Переисполнение";
  std::int32_t FirstNumber = 0;  // the first transaction of the log
};

class TReexecTransactions : public TObject {
 public:
  // Re-executes the log of the engine's object service when it has one, the metadata given as a
  // stored declaration record (nil: the metadata stored with the data, unless the store is at
  // its initial version). True when the service has no log (left) afterwards.
  bool Run(PConstCellTree metadataRecord, TTransactionEngine& engine);

  // What the last run did (for the caller's report): its state at the end, the number of
  // failed actions, the job's maximum and the transactions executed.
  const TReexecParam& LastRun() const { return FLast; }
  std::uint32_t FailedActions() const { return FFailed; }
  std::int32_t JobMaximum() const { return FJobMaximum; }
  std::int32_t Executed() const { return FExecuted; }
  // Why the run stopped; empty when it did not.
  const std::string& Failure() const { return FFailure; }

 private:
  void RunLog(PConstCellTree metadataRecord, TTransactionEngine& engine, TReexecParam& param);
  void InstallMetadata(PConstCellTree metadataRecord, TTransactionEngine& engine);

  TReexecParam FLast;
  std::uint32_t FFailed = 0;
  std::int32_t FJobMaximum = 0;
  std::int32_t FExecuted = 0;
  std::string FFailure;
};

}  // namespace kr
