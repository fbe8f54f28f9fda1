// Threads of the platform layer: the base class of the engine's worker threads, thread names,
// thread priorities and the process priority class (both mapped to nice values), the current
// thread's id, Sleep and the 32-bit millisecond tick count.
#pragma once

#include "platform/exception.h"
#include "platform/sync.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace kr::plat {

// Thread priorities. Each is a nice value relative to the process priority class (tpLower is
// the class's value + 5, tpHigher − 5, ...); tpIdle is always 19 and tpTimeCritical always −20.
// A raise that the system refuses (no privilege) leaves the thread at its present value.
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Process priority classes, applied to every thread of the process as nice values: idle 15,
// below normal 5, normal 0, above normal −5, high −10, real time −20.
enum class TPriorityClass { Idle, BelowNormal, Normal, AboveNormal, High, RealTime };

// A thread used the wrong way: started twice, waited for before it was started, waited for by
// itself, or the system refused to make it.
class EThread : public Exception {
 public:
  using Exception::Exception;
  ~EThread() override;
};

struct TThreadDeleter;

// The base of a worker thread: derive, override Execute, then Start.
//
// A thread is made suspended: Execute cannot run before the derived object is complete. The
// creator calls Start (or uses CreateRunning); a final class may call Start as the last statement
// of its own constructor. Execute runs once; an exception that leaves it is kept in
// FatalException and the thread ends normally.
//
// Terminate only sets the flag that Execute polls. A started thread must have ended before the
// derived part of the object is destroyed, since Execute runs in it: own threads through
// TThreadPtr, whose deleter terminates the thread and waits for it while the object is still
// whole, or call Terminate and WaitFor before deleting. A thread that waits on something Terminate does not wake
// must be woken first (its class's Stop, or its own destructor). The base destructor terminates
// and joins a thread still running as a last resort; a thread never started is destroyed without
// running Execute. A thread must not destroy itself from Execute.
class TThread {
 public:
  TThread();
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Makes a thread of class T and starts it.
  template <class T, class... Args>
  static std::unique_ptr<T, TThreadDeleter> CreateRunning(Args&&... args);

  // Starts a suspended thread; returns once the thread exists, with ThreadID set. Raises EThread
  // when the thread was started before or the system cannot make it.
  void Start();
  // Starts the thread when it is suspended; does nothing otherwise.
  void Resume();
  // Asks Execute to end: sets Terminated.
  void Terminate();
  // Waits without limit until Execute has returned. Raises EThread on a thread that was never
  // started (the wait could not end) and when called from the thread itself.
  void WaitFor();
  // Waits at most `timeoutMs` (INFINITE: no limit): wrSignaled when Execute has returned,
  // wrTimeout when it still runs, wrError on a thread never started or on the thread itself.
  TWaitResult WaitFor(uint32_t timeoutMs);

  bool Terminated() const { return terminated_.load(); }
  // True from creation until Start.
  bool Suspended() const;
  // True once Execute has returned.
  bool Finished() const;
  // The system's id of the thread (the one GetCurrentThreadId gives inside it); 0 before Start.
  uint32_t ThreadID() const;
  // The exception that left Execute, or null.
  std::exception_ptr FatalException() const;

  // The priority asked for. Set before Start, it is applied when the thread begins (so a thread
  // made idle and set to tpLower before Start never needs a raise).
  TThreadPriority Priority() const;
  void SetPriority(TThreadPriority priority);

  // Names the calling thread for debuggers and system tools: `name` is 1251 text, passed on as
  // UTF-8 cut to the system's 15 bytes at a character boundary.
  static void NameThreadForDebugging(const std::string& name);

 protected:
  virtual void Execute() = 0;

 private:
  enum class State { Created, Starting, Running, Finished };
  friend struct PriorityRegistry;
  static void Run(TThread* self);
  bool BeginStart();  // Created -> Starting; false in any other state
  void Launch();      // makes the system thread of a thread in Starting

  std::thread thread_;
  std::atomic<bool> terminated_{false};
  mutable std::mutex mutex_;
  std::condition_variable stateChanged_;
  State state_ = State::Created;
  uint32_t threadId_ = 0;
  std::exception_ptr fatalException_;
  // Guarded by the lock of the priority registry (thread.cpp), which links the running threads
  // so that a change of the process class can reapply their priorities.
  TThreadPriority priority_ = tpNormal;
  uint32_t registeredId_ = 0;  // the thread's id while it is linked, else 0
  TThread* prevRunning_ = nullptr;
  TThread* nextRunning_ = nullptr;
};

// Ends a thread before freeing it: Terminate, wait until Execute has returned, delete.
struct TThreadDeleter {
  void operator()(TThread* thread) const {
    thread->Terminate();
    thread->WaitFor(INFINITE);  // wrError on a thread never started: nothing to wait for
    delete thread;
  }
};

// Owns a thread and ends it before freeing it.
template <class T>
using TThreadPtr = std::unique_ptr<T, TThreadDeleter>;

template <class T, class... Args>
std::unique_ptr<T, TThreadDeleter> TThread::CreateRunning(Args&&... args) {
  TThreadPtr<T> thread(new T(std::forward<Args>(args)...));
  thread->Start();
  return thread;
}

// Sets the priority class of the process: every thread gets the class's nice value plus the offset
// of its own priority (threads that are not TThreads count as tpNormal). Returns 0, or the
// system's error number when the change was refused (a raise without privilege); a refused change
// leaves every thread as it was.
int SetProcessPriorityClass(TPriorityClass priorityClass);

// The system's id of the calling thread.
uint32_t GetCurrentThreadId();

// Suspends the calling thread for `ms` milliseconds; 0 gives up the rest of the time slice.
void Sleep(uint32_t ms);

// Milliseconds of a monotonic clock, wrapping around after 2^32 (about 49.7 days).
uint32_t GetTickCount();

// The ticks from `start` to `end` along the wrapping count: right across a wrap as long as less
// than 2^32 ms lie between them.
constexpr uint32_t ElapsedTicks(uint32_t start, uint32_t end) {
  return end - start;
}

// The ticks since `start`.
inline uint32_t ElapsedTicks(uint32_t start) {
  return ElapsedTicks(start, GetTickCount());
}

}  // namespace kr::plat
