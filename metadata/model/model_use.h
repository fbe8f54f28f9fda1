// The model-in-use lock: work on object data and changes of the declared model exclude each
// other, process-wide.
//
// Data work holds the lock shared for the length of a thread's outermost data block (the
// transaction engine's read and write blocks); blocks nested inside it, on any engine, only count
// a thread-local depth and never touch the lock. A change of the model (a metadata alteration
// session, a reload of the declaration) holds it exclusively: it waits until the blocks of other
// threads have ended, and outermost blocks begun meanwhile wait until it ends. A change that is
// waiting already holds new blocks back, so a stream of short blocks cannot starve it.
//
// The same thread never waits for itself:
//   - blocks that the changing thread opens pass at once (its change covers them);
//   - a change begun inside the thread's own block gives the block's hold up while it waits (the
//     block is paused on that thread, other threads' blocks may end), and the block holds the
//     model shared again when the change ends; two threads doing so at once therefore follow one
//     another instead of each waiting for the other's hold;
//   - changes nest per thread; the outermost end lets the others go.
// A change that waits long writes a line to the declaration log, with the number of threads
// whose blocks it waits for, and goes on waiting: those blocks are running work of their own; a
// block that waits long for a change likewise. No wait lasts past the wait limit (kWaitLimit, or
// the one a TModelUseServices part installs): then the waiting change or block gives up, leaves
// the lock as it found it, and raises an error that names the threads holding the model (their
// system id and name) and what they hold it with. A change given up inside the thread's own block
// holds the model for that block again before it raises (waiting, within the limit, for a change
// of another thread that came in meanwhile).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kr {

// The model-use lock's part of the engine services record (platform/engine_services.h): how long
// a wait for the lock may last. Zero (the part not installed): TModelUseLock::kWaitLimit.
struct TModelUseServices {
  std::chrono::milliseconds WaitLimit{0};
};

class TModelUseLock {
 public:
  TModelUseLock(const TModelUseLock&) = delete;
  TModelUseLock& operator=(const TModelUseLock&) = delete;

  // Data side: the calling thread's block begins or ends. Only the outermost pair takes and
  // frees the shared hold. An end without a begin does nothing.
  void EnterUse();
  void LeaveUse();
  // Model side: the calling thread's change begins or ends (nested per thread). An end without
  // a begin does nothing.
  void BeginChange();
  void EndChange();

  // The calling thread's block depth and change depth.
  std::int32_t ThreadUseDepth() const;
  std::int32_t ThreadChangeDepth() const;
  // Threads whose blocks hold the model shared now; changes and outermost blocks waiting for it
  // now. For diagnostics and for tests that must see a thread waiting before they let it go.
  std::int32_t Users() const;
  std::int32_t WaitingChanges() const;
  std::int32_t WaitingUses() const;

  // After this long a waiting change writes its log line.
  static constexpr std::chrono::seconds kLongWait{10};
  // After this long a wait gives up with an error.
  static constexpr std::chrono::seconds kWaitLimit{120};

 private:
  friend TModelUseLock& ModelUseLock();
  TModelUseLock() = default;

  // A thread that holds the model or waits for it, with the text that names it in errors.
  struct THolder {
    std::thread::id Thread;
    std::string Name;
  };
  // Under FMutex: the calling thread's block takes or gives up its shared hold.
  void TakeHold();
  void GiveUpHold();
  // Under FMutex: what keeps a change, or a new block, from the model now.
  std::string ChangeObstacles() const;
  std::string UseObstacles() const;

  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  // The threads whose blocks hold the model shared.
  std::vector<THolder> FUsers;
  // The threads whose changes wait for the model.
  std::vector<THolder> FWaitingChanges;
  std::int32_t FWaitingUses = 0;
  // The thread whose change holds the model (none when no change does).
  THolder FChanger;
};

// The process's one lock.
TModelUseLock& ModelUseLock();

// A data block's hold for the length of a scope.
class TModelUse {
 public:
  TModelUse() { ModelUseLock().EnterUse(); }
  ~TModelUse() { ModelUseLock().LeaveUse(); }
  TModelUse(const TModelUse&) = delete;
  TModelUse& operator=(const TModelUse&) = delete;
};

// A change's hold for the length of a scope.
class TModelChange {
 public:
  TModelChange() { ModelUseLock().BeginChange(); }
  ~TModelChange() { ModelUseLock().EndChange(); }
  TModelChange(const TModelChange&) = delete;
  TModelChange& operator=(const TModelChange&) = delete;
};

}  // namespace kr
