#include "metadata/model/model_use.h"

#include "metadata/model/declaration.h"

namespace kr {

namespace {

// What the calling thread holds of the one lock.
struct TThreadModelUse {
  std::int32_t UseDepth = 0;
  std::int32_t ChangeDepth = 0;
  // The thread's outermost block holds the model shared (not while the thread's change covers
  // its blocks).
  bool Holds = false;
};

TThreadModelUse& ThreadModelUse() {
  thread_local TThreadModelUse state;
  return state;
}

}  // namespace

TModelUseLock& ModelUseLock() {
  static TModelUseLock lock;
  return lock;
}

void TModelUseLock::EnterUse() {
  TThreadModelUse& self = ThreadModelUse();
  if (self.UseDepth++ > 0 || self.ChangeDepth > 0) return;
  std::unique_lock lock(FMutex);
  const auto free = [this] { return FChanger == std::thread::id() && FWaitingChanges == 0; };
  if (!free()) {
    ++FWaitingUses;
    if (!FChanged.wait_for(lock, kLongWait, free)) {
      DeclarationLog().Write("Блок данных ждёт окончания изменения модели в другом потоке");
      FChanged.wait(lock, free);
    }
    --FWaitingUses;
  }
  ++FUsers;
  self.Holds = true;
}

void TModelUseLock::LeaveUse() {
  TThreadModelUse& self = ThreadModelUse();
  if (self.UseDepth == 0 || --self.UseDepth > 0 || !self.Holds) return;
  bool waited = false;
  {
    std::lock_guard lock(FMutex);
    --FUsers;
    self.Holds = false;
    // Only a change can be waiting for a block to end.
    waited = FUsers == 0 && FWaitingChanges > 0;
  }
  if (waited) FChanged.notify_all();
}

void TModelUseLock::BeginChange() {
  TThreadModelUse& self = ThreadModelUse();
  if (self.ChangeDepth > 0) {
    ++self.ChangeDepth;
    return;
  }
  std::unique_lock lock(FMutex);
  if (self.Holds) {
    // The thread's own block would otherwise wait for this change and the change for the block.
    --FUsers;
    self.Holds = false;
    FChanged.notify_all();
  }
  ++FWaitingChanges;
  const auto free = [this] { return FUsers == 0 && FChanger == std::thread::id(); };
  if (!FChanged.wait_for(lock, kLongWait, free)) {
    DeclarationLog().WriteFmt(
        "Изменение модели ждёт окончания блоков данных других потоков (потоков: %d)", {FUsers});
    FChanged.wait(lock, free);
  }
  --FWaitingChanges;
  FChanger = std::this_thread::get_id();
  self.ChangeDepth = 1;
}

void TModelUseLock::EndChange() {
  TThreadModelUse& self = ThreadModelUse();
  if (self.ChangeDepth == 0 || --self.ChangeDepth > 0) return;
  {
    std::lock_guard lock(FMutex);
    FChanger = std::thread::id();
    // A block the thread is still inside holds the model shared from here, without a gap in
    // which another change could come in.
    if (self.UseDepth > 0) {
      ++FUsers;
      self.Holds = true;
    }
  }
  FChanged.notify_all();
}

std::int32_t TModelUseLock::ThreadUseDepth() const { return ThreadModelUse().UseDepth; }

std::int32_t TModelUseLock::ThreadChangeDepth() const { return ThreadModelUse().ChangeDepth; }

std::int32_t TModelUseLock::Users() const {
  std::lock_guard lock(FMutex);
  return FUsers;
}

std::int32_t TModelUseLock::WaitingChanges() const {
  std::lock_guard lock(FMutex);
  return FWaitingChanges;
}

std::int32_t TModelUseLock::WaitingUses() const {
  std::lock_guard lock(FMutex);
  return FWaitingUses;
}

}  // namespace kr
