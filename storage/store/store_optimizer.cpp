#include "storage/store/store_optimizer.h"

#include <exception>

#include "foundation/base/errors.h"
#include "storage/store/work_area.h"

namespace kr {

const TSysLog& StoreOptimizerLog() {
  static const TSysLog log("StoreOptimizer");
  return log;
}

TIterateTread::TIterateTread() : TNamedThread("Оптимизатор базы данных") {
  SetPriority(plat::tpIdle);
}

TIterateTread::~TIterateTread() = default;

void TIterateTread::Wake() {
  if (Suspended()) Resume();
  FWakeEvent.SetEvent();
}

void TIterateTread::WaitIdle() {
  if (FIdleEvent.WaitFor(plat::INFINITE) != plat::wrSignaled)
    RaiseError("NoWorkState.WaitFor(INFINITE)");
}

void TIterateTread::Stop() {
  if (Terminated() || FStopRequested.load() || Suspended()) return;
  WaitIdle();
  FStopRequested = true;
  FWakeEvent.SetEvent();
  WaitFor();
}

void TIterateTread::Execute() {
  TNamedThread::Execute();
  // Idle is signalled however the loop ends, so that nobody waits for a pass that never comes.
  try {
    for (;;) {
      if (FWakeEvent.WaitFor(plat::INFINITE) != plat::wrSignaled)
        RaiseError("MSA.MetaSaveEvent.WaitFor(INFINITE)");
      FWakeEvent.ResetEvent();
      FIdleEvent.ResetEvent();
      if (Terminated() || FStopRequested.load()) break;
      if (WorkHook) WorkHook();
      if (Terminated() || FStopRequested.load()) break;
      FIdleEvent.SetEvent();
    }
  } catch (const std::exception& e) {
    FIdleEvent.SetEvent();
    try {
      StoreOptimizerLog().Write(std::string("Оптимизатор остановлен ошибкой: ") + e.what());
    } catch (...) {
    }
    throw;
  }
  FIdleEvent.SetEvent();
}

void TIterateTreadDeleter::operator()(TIterateTread* thread) const {
  thread->Stop();
  // A thread that was stopped already or failed has ended; one that never started has nothing
  // to wait for. The wake makes sure no thread is left waiting for its event.
  thread->Terminate();
  thread->FWakeEvent.SetEvent();
  thread->WaitFor(plat::INFINITE);
  delete thread;
}

TIterateTreadPtr MakeWorkAreaOptimizer(TKrsWorkArea& workArea) {
  TIterateTreadPtr thread(new TIterateTread());
  thread->WorkHook = [&workArea] { workArea.OptimizerPass(); };
  thread->SetPriority(plat::tpLower);
  TIterateTread* raw = thread.get();
  plat::TCriticalSectionGuard guard(workArea.Lock());
  workArea.OnWake = [raw] { raw->Wake(); };
  return thread;
}

}  // namespace kr
