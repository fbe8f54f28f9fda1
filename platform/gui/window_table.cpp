#include "platform/gui/window_table.h"

#include <map>
#include <memory>
#include <mutex>

namespace kr::plat {

namespace {

struct TTable {
  std::mutex Lock;
  std::map<HWND, TWindowTarget*> Targets;
  HWND Next = 0x10000;
};

// The tables are never destroyed: a window may go after the statics do (one the application
// frees when it ends, a popup an exit handler frees).
TTable& Table() {
  static auto* table = new TTable;
  return *table;
}

class TUtilityWindow final : public TWindowTarget {
 public:
  explicit TUtilityWindow(std::function<void(TMessage&)> procedure)
      : Procedure(std::move(procedure)) {}
  void DispatchWindowMessage(TMessage& message) override {
    if (Procedure) Procedure(message);
  }
  std::function<void(TMessage&)> Procedure;
};

std::map<HWND, std::unique_ptr<TUtilityWindow>>& UtilityWindows() {
  static auto* windows = new std::map<HWND, std::unique_ptr<TUtilityWindow>>;
  return *windows;
}

}  // namespace

HWND RegisterWindow(TWindowTarget* target) {
  auto& table = Table();
  std::lock_guard lock(table.Lock);
  const HWND handle = table.Next;
  table.Next += 4;
  table.Targets.emplace(handle, target);
  return handle;
}

void UnregisterWindow(HWND handle) {
  auto& table = Table();
  std::lock_guard lock(table.Lock);
  table.Targets.erase(handle);
}

TWindowTarget* FindWindowTarget(HWND handle) {
  auto& table = Table();
  std::lock_guard lock(table.Lock);
  const auto it = table.Targets.find(handle);
  return it == table.Targets.end() ? nullptr : it->second;
}

bool IsWindow(HWND handle) { return FindWindowTarget(handle) != nullptr; }

HWND AllocateHWnd(std::function<void(TMessage&)> procedure) {
  auto window = std::make_unique<TUtilityWindow>(std::move(procedure));
  const HWND handle = RegisterWindow(window.get());
  UtilityWindows().emplace(handle, std::move(window));
  return handle;
}

void DeallocateHWnd(HWND handle) {
  auto& windows = UtilityWindows();
  const auto it = windows.find(handle);
  if (it == windows.end()) return;
  UnregisterWindow(handle);
  // The procedure may be the one running now: keep the object until the end of this call.
  auto keep = std::move(it->second);
  windows.erase(it);
}

}  // namespace kr::plat
