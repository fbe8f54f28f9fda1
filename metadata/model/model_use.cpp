#include "metadata/model/model_use.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/model/declaration.h"
#include "platform/engine_services.h"
#include "platform/thread.h"
#include "platform/thread_name.h"

namespace kr {

namespace {

// What the calling thread holds of the one lock.
struct TThreadModelUse {
  std::int32_t UseDepth = 0;
  std::int32_t ChangeDepth = 0;
  // The thread's outermost block holds the model shared (not while the thread's change covers
  // its blocks).
  bool Holds = false;
  // "<system id> (<name>)", made at the thread's first hold or wait.
  std::string Name;
};

TThreadModelUse& ThreadModelUse() {
  thread_local TThreadModelUse state;
  return state;
}

const std::string& ThreadName() {
  TThreadModelUse& self = ThreadModelUse();
  if (self.Name.empty()) {
    self.Name = std::to_string(plat::GetCurrentThreadId());
    const std::string name = plat::CurrentThreadName();
    if (!name.empty()) self.Name += " (" + name + ")";
  }
  return self.Name;
}

std::chrono::milliseconds WaitLimit() {
  const std::chrono::milliseconds installed = plat::ServicePart<TModelUseServices>().WaitLimit;
  return installed.count() > 0 ? installed : TModelUseLock::kWaitLimit;
}

// Waits until `free` holds or the wait limit has passed (false); past kLongWait the long-wait
// line is written once.
template <class TFree, class TLogLongWait>
bool WaitBounded(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                 TFree free, TLogLongWait logLongWait) {
  const auto now = std::chrono::steady_clock::now();
  const auto deadline = now + WaitLimit();
  const auto longWait = now + TModelUseLock::kLongWait;
  if (longWait < deadline) {
    if (changed.wait_until(lock, longWait, free)) return true;
    logLongWait();
  }
  return changed.wait_until(lock, deadline, free);
}

// "a, b, c"
template <class THolders>
std::string JoinNames(const THolders& holders) {
  std::string text;
  for (const auto& holder : holders) {
    if (!text.empty()) text += ", ";
    text += holder.Name;
  }
  return text;
}

}  // namespace

TModelUseLock& ModelUseLock() {
  static TModelUseLock lock;
  return lock;
}

void TModelUseLock::TakeHold() {
  ThreadModelUse().Holds = true;
  FUsers.push_back({std::this_thread::get_id(), ThreadName()});
}

void TModelUseLock::GiveUpHold() {
  ThreadModelUse().Holds = false;
  const auto own = std::find_if(FUsers.begin(), FUsers.end(), [](const THolder& holder) {
    return holder.Thread == std::this_thread::get_id();
  });
  if (own != FUsers.end()) FUsers.erase(own);
}

std::string TModelUseLock::ChangeObstacles() const {
  std::string text;
  if (!FUsers.empty()) text = "блоки данных потоков " + JoinNames(FUsers);
  if (FChanger.Thread != std::thread::id()) {
    if (!text.empty()) text += "; ";
    text += "изменение модели в потоке " + FChanger.Name;
  }
  return text;
}

std::string TModelUseLock::UseObstacles() const {
  std::string text;
  if (FChanger.Thread != std::thread::id()) text = "изменение модели в потоке " + FChanger.Name;
  if (!FWaitingChanges.empty()) {
    if (!text.empty()) text += "; ";
    text += "ожидающие изменения модели в потоках " + JoinNames(FWaitingChanges);
  }
  return text;
}

void TModelUseLock::EnterUse() {
  TThreadModelUse& self = ThreadModelUse();
  if (self.UseDepth++ > 0 || self.ChangeDepth > 0) return;
  std::unique_lock lock(FMutex);
  const auto free = [this] {
    return FChanger.Thread == std::thread::id() && FWaitingChanges.empty();
  };
  if (!free()) {
    ++FWaitingUses;
    const bool got = WaitBounded(FChanged, lock, free, [] {
      DeclarationLog().Write("Блок данных ждёт окончания изменения модели в другом потоке");
    });
    --FWaitingUses;
    if (!got) {
      --self.UseDepth;
      const std::string holders = UseObstacles();
      lock.unlock();
      RaiseError("Блок данных не дождался окончания изменения модели; модель занята: " + holders);
    }
  }
  TakeHold();
}

void TModelUseLock::LeaveUse() {
  TThreadModelUse& self = ThreadModelUse();
  if (self.UseDepth == 0 || --self.UseDepth > 0 || !self.Holds) return;
  bool waited = false;
  {
    std::lock_guard lock(FMutex);
    GiveUpHold();
    // Only a change can be waiting for a block to end.
    waited = FUsers.empty() && !FWaitingChanges.empty();
  }
  if (waited) FChanged.notify_all();
}

void TModelUseLock::BeginChange() {
  TThreadModelUse& self = ThreadModelUse();
  if (self.ChangeDepth > 0) {
    ++self.ChangeDepth;
    return;
  }
  const std::string& name = ThreadName();
  std::unique_lock lock(FMutex);
  const bool paused = self.Holds;
  if (paused) {
    // The thread's own block would otherwise wait for this change and the change for the block.
    GiveUpHold();
    FChanged.notify_all();
  }
  FWaitingChanges.push_back({std::this_thread::get_id(), name});
  const auto free = [this] { return FUsers.empty() && FChanger.Thread == std::thread::id(); };
  const bool got = WaitBounded(FChanged, lock, free, [this] {
    DeclarationLog().WriteFmt(
        "Изменение модели ждёт окончания блоков данных других потоков (потоков: %d)",
        {static_cast<std::int32_t>(FUsers.size())});
  });
  const auto own = std::find_if(FWaitingChanges.begin(), FWaitingChanges.end(),
                                [](const THolder& holder) {
                                  return holder.Thread == std::this_thread::get_id();
                                });
  FWaitingChanges.erase(own);
  if (!got) {
    const std::string holders = ChangeObstacles();
    // Blocks held back by this change may go now.
    FChanged.notify_all();
    // The thread's block goes on as it was, holding the model, once no other change does.
    if (paused && WaitBounded(FChanged, lock,
                              [this] { return FChanger.Thread == std::thread::id(); }, [] {})) {
      TakeHold();
    }
    lock.unlock();
    RaiseError("Изменение модели не дождалось окончания блоков данных других потоков; модель "
               "занята: " +
               holders);
  }
  FChanger = {std::this_thread::get_id(), name};
  self.ChangeDepth = 1;
}

void TModelUseLock::EndChange() {
  TThreadModelUse& self = ThreadModelUse();
  if (self.ChangeDepth == 0 || --self.ChangeDepth > 0) return;
  {
    std::lock_guard lock(FMutex);
    FChanger = {};
    // A block the thread is still inside holds the model shared from here, without a gap in
    // which another change could come in.
    if (self.UseDepth > 0) TakeHold();
  }
  FChanged.notify_all();
}

std::int32_t TModelUseLock::ThreadUseDepth() const { return ThreadModelUse().UseDepth; }

std::int32_t TModelUseLock::ThreadChangeDepth() const { return ThreadModelUse().ChangeDepth; }

std::int32_t TModelUseLock::Users() const {
  std::lock_guard lock(FMutex);
  return static_cast<std::int32_t>(FUsers.size());
}

std::int32_t TModelUseLock::WaitingChanges() const {
  std::lock_guard lock(FMutex);
  return static_cast<std::int32_t>(FWaitingChanges.size());
}

std::int32_t TModelUseLock::WaitingUses() const {
  std::lock_guard lock(FMutex);
  return FWaitingUses;
}

}  // namespace kr
