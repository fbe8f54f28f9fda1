// The store optimiser thread: runs the work area's packing pass (work_area.h, OptimizerPass) each
// time it is woken, one pass per wake, at a low priority.
//
// Events: WakeEvent (auto-reset) asks for a pass; IdleEvent (manual-reset) is signalled while no
// pass runs, so that a shutdown can wait for the step under way. A wake that arrives while a pass
// runs stays signalled and gives exactly one more pass.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "foundation/jobs/named_thread.h"
#include "foundation/jobs/sys_log.h"
#include "platform/sync.h"

namespace kr {

class TKrsWorkArea;

// The channel of the optimiser thread's lines.
const TSysLog& StoreOptimizerLog();

class TIterateTread : public TNamedThread {
 public:
  // Made suspended at idle priority; the owner sets WorkHook and the priority, then wakes it.
  TIterateTread();
  ~TIterateTread() override;

  // The pass to run at each wake.
  std::function<void()> WorkHook;

  // Starts the thread when it is still suspended, then signals WakeEvent.
  void Wake();
  // Waits without limit until no pass runs; a failed wait raises
  // "NoWorkState.WaitFor(INFINITE)".
  void WaitIdle();
  // Ends the thread after the pass under way: nothing when it is terminated, already stopping or
  // was never started.
  void Stop();

  bool StopRequested() const { return FStopRequested.load(); }

 protected:
  void Execute() override;

 private:
  friend struct TIterateTreadDeleter;

  plat::TEvent FWakeEvent{false, false};
  plat::TEvent FIdleEvent{true, true};
  std::atomic<bool> FStopRequested{false};
  std::atomic<bool> FStarted{false};
};

// Frees an optimiser thread: stops it (waking it, so it cannot wait for ever), then deletes it.
struct TIterateTreadDeleter {
  void operator()(TIterateTread* thread) const;
};
using TIterateTreadPtr = std::unique_ptr<TIterateTread, TIterateTreadDeleter>;

// The optimiser of a work area: the thread with its hook on the work area's OptimizerPass and the
// work area's OnWake on the thread, at the "lower" priority. The work area must outlive it.
TIterateTreadPtr MakeWorkAreaOptimizer(TKrsWorkArea& workArea);

}  // namespace kr
