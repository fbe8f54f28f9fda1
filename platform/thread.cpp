#include "platform/thread.h"

#include "platform/codepage.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <system_error>

namespace kr::plat {

EThread::~EThread() = default;

// --- Priorities --------------------------------------------------------------------------------
//
// Linux keeps a nice value per thread (setpriority on a thread id changes that thread alone), so
// a process priority class is a base nice value given to every thread, and a thread priority is
// an offset from it. The registry keeps that base and links the running TThreads, so that a new
// class is applied to each of them with its own offset.

namespace {

int ClassNice(TPriorityClass priorityClass) {
  switch (priorityClass) {
    case TPriorityClass::Idle: return 15;
    case TPriorityClass::BelowNormal: return 5;
    case TPriorityClass::Normal: return 0;
    case TPriorityClass::AboveNormal: return -5;
    case TPriorityClass::High: return -10;
    case TPriorityClass::RealTime: return -20;
  }
  return 0;
}

int ThreadNice(int baseNice, TThreadPriority priority) {
  int offset = 0;
  switch (priority) {
    case tpIdle: return 19;
    case tpLowest: offset = 10; break;
    case tpLower: offset = 5; break;
    case tpNormal: offset = 0; break;
    case tpHigher: offset = -5; break;
    case tpHighest: offset = -10; break;
    case tpTimeCritical: return -20;
  }
  return std::clamp(baseNice + offset, -20, 19);
}

int SetNice(uint32_t threadId, int nice) {
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) == 0) return 0;
  return errno;
}

}  // namespace

struct PriorityRegistry {
  std::mutex lock;
  bool baseKnown = false;
  int baseNice = 0;
  TThread* first = nullptr;  // running threads, linked through prevRunning_/nextRunning_

  // Threads that outlive static destruction (a detached helper, a thread left running at exit)
  // still reach the registry, so it is never destroyed.
  static PriorityRegistry& Instance() {
    alignas(PriorityRegistry) static unsigned char storage[sizeof(PriorityRegistry)];
    static PriorityRegistry* registry = new (storage) PriorityRegistry;
    return *registry;
  }

  // The nice value of the process class: until a class is set, the value the process was
  // started with (so "nice -n 10 program" keeps its threads around 10).
  int BaseNice() {
    if (!baseKnown) {
      errno = 0;
      const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
      baseNice = (nice == -1 && errno != 0) ? 0 : nice;
      baseKnown = true;
    }
    return baseNice;
  }

  TThreadPriority PriorityOf(uint32_t threadId) const {
    for (const TThread* t = first; t; t = t->nextRunning_) {
      if (t->registeredId_ == threadId) return t->priority_;
    }
    return tpNormal;
  }

  // Called by the thread itself as it begins: links it and applies its priority. A refused raise
  // leaves the thread at the value it inherited.
  void Link(TThread* thread, uint32_t threadId) {
    std::lock_guard<std::mutex> guard(lock);
    thread->registeredId_ = threadId;
    thread->prevRunning_ = nullptr;
    thread->nextRunning_ = first;
    if (first) first->prevRunning_ = thread;
    first = thread;
    SetNice(threadId, ThreadNice(BaseNice(), thread->priority_));
  }

  void Unlink(TThread* thread) {
    std::lock_guard<std::mutex> guard(lock);
    if (thread->prevRunning_) {
      thread->prevRunning_->nextRunning_ = thread->nextRunning_;
    } else {
      first = thread->nextRunning_;
    }
    if (thread->nextRunning_) thread->nextRunning_->prevRunning_ = thread->prevRunning_;
    thread->prevRunning_ = thread->nextRunning_ = nullptr;
    thread->registeredId_ = 0;
  }

  void SetPriority(TThread* thread, TThreadPriority priority) {
    std::lock_guard<std::mutex> guard(lock);
    thread->priority_ = priority;
    if (thread->registeredId_ != 0) {
      SetNice(thread->registeredId_, ThreadNice(BaseNice(), priority));
    }
  }

  TThreadPriority GetPriority(const TThread* thread) {
    std::lock_guard<std::mutex> guard(lock);
    return thread->priority_;
  }

  int SetClass(TPriorityClass priorityClass) {
    std::lock_guard<std::mutex> guard(lock);
    const int base = ClassNice(priorityClass);
    const uint32_t mainId = static_cast<uint32_t>(::getpid());
    // The main thread decides: when its change is refused, nothing has changed yet.
    if (const int error = SetNice(mainId, ThreadNice(base, PriorityOf(mainId)))) return error;
    if (DIR* dir = ::opendir("/proc/self/task")) {
      while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || id == 0 || id == mainId) continue;
        const auto threadId = static_cast<uint32_t>(id);
        SetNice(threadId, ThreadNice(base, PriorityOf(threadId)));
      }
      ::closedir(dir);
    }
    baseNice = base;
    baseKnown = true;
    return 0;
  }
};

int SetProcessPriorityClass(TPriorityClass priorityClass) {
  return PriorityRegistry::Instance().SetClass(priorityClass);
}

// --- TThread -----------------------------------------------------------------------------------

TThread::TThread() = default;

TThread::~TThread() {
  Terminate();
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ != State::Created) {
    // Destroying a thread from its own Execute cannot be made safe: the thread would go on
    // running in freed memory.
    if (threadId_ != 0 && threadId_ == GetCurrentThreadId()) std::terminate();
    stateChanged_.wait(lock, [this] { return state_ == State::Finished; });
  }
  lock.unlock();
  if (thread_.joinable()) thread_.join();
}

bool TThread::BeginStart() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::Created) return false;
  state_ = State::Starting;
  return true;
}

void TThread::Launch() {
  try {
    thread_ = std::thread(&TThread::Run, this);
  } catch (const std::system_error& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::Created;
    throw EThread(std::string("Thread creation error: ") + e.what());
  }
  std::unique_lock<std::mutex> lock(mutex_);
  stateChanged_.wait(lock, [this] { return state_ != State::Starting; });
}

void TThread::Start() {
  if (!BeginStart()) throw EThread("Cannot call Start on a running or finished thread");
  Launch();
}

void TThread::Resume() {
  if (BeginStart()) Launch();
}

void TThread::Run(TThread* self) {
  const uint32_t threadId = GetCurrentThreadId();
  PriorityRegistry::Instance().Link(self, threadId);
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->threadId_ = threadId;
    self->state_ = State::Running;
    self->stateChanged_.notify_all();
  }
  std::exception_ptr fatal;
  try {
    self->Execute();
  } catch (...) {
    fatal = std::current_exception();
  }
  PriorityRegistry::Instance().Unlink(self);
  // The destructor joins before the object goes, so notifying under the lock is safe even when
  // the waiter frees the thread at once.
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->fatalException_ = fatal;
  self->state_ = State::Finished;
  self->stateChanged_.notify_all();
}

void TThread::Terminate() {
  terminated_.store(true);
}

void TThread::WaitFor() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ == State::Created) throw EThread("Cannot wait for a thread that was not started");
  if (threadId_ == GetCurrentThreadId()) throw EThread("A thread cannot wait for itself");
  stateChanged_.wait(lock, [this] { return state_ == State::Finished; });
}

TWaitResult TThread::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ == State::Created || threadId_ == GetCurrentThreadId()) return wrError;
  const auto finished = [this] { return state_ == State::Finished; };
  if (timeoutMs == INFINITE) {
    stateChanged_.wait(lock, finished);
    return wrSignaled;
  }
  return stateChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), finished) ? wrSignaled
                                                                                       : wrTimeout;
}

bool TThread::Suspended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::Created;
}

bool TThread::Finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::Finished;
}

uint32_t TThread::ThreadID() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threadId_;
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fatalException_;
}

TThreadPriority TThread::Priority() const {
  return PriorityRegistry::Instance().GetPriority(this);
}

void TThread::SetPriority(TThreadPriority priority) {
  PriorityRegistry::Instance().SetPriority(this, priority);
}

void TThread::NameThreadForDebugging(const std::string& name) {
  std::string utf8 = AnsiToUtf8(name);
  // The system keeps 15 bytes; cut before a continuation byte so no character is split.
  constexpr size_t kMaxBytes = 15;
  if (utf8.size() > kMaxBytes) {
    size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8.resize(cut);
  }
  pthread_setname_np(pthread_self(), utf8.c_str());
}

// --- Time and ids ------------------------------------------------------------------------------

uint32_t GetCurrentThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(::gettid());
  return id;
}

void Sleep(uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

uint32_t GetTickCount() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u +
                      static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // the low 32 bits: the count wraps as the system's does
}

}  // namespace kr::plat
