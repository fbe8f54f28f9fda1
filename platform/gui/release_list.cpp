#include "platform/gui/release_list.h"

#include <algorithm>

namespace kr::plat {

TReleaseList::~TReleaseList() {
  // The links go with the list (the base unlinks them); nothing is freed this late.
  FEntries.clear();
}

void TReleaseList::Add(TComponent* component, int level) {
  // One already on its way out is left to the destruction running.
  if (!component || component == this || component->IsDestroying() || Contains(component)) return;
  FEntries.push_back({component, std::max(level, 0)});
  // Freed elsewhere first, it leaves the list (Notification).
  FreeNotification(component);
}

bool TReleaseList::Contains(const TComponent* component) const {
  return std::any_of(FEntries.begin(), FEntries.end(),
                     [component](const TEntry& entry) { return entry.Component == component; });
}

bool TReleaseList::Due(int level) const {
  return std::any_of(FEntries.begin(), FEntries.end(), [level](const TEntry& entry) {
    return level <= 0 || entry.Level > level;
  });
}

bool TReleaseList::FreeDue(int level) {
  bool freed = false;
  // One at a time, oldest first: a destructor may free or queue others.
  for (;;) {
    const auto it = std::find_if(FEntries.begin(), FEntries.end(), [level](const TEntry& entry) {
      return level <= 0 || entry.Level > level;
    });
    if (it == FEntries.end()) return freed;
    TComponent* component = it->Component;
    FEntries.erase(it);
    RemoveFreeNotification(component);
    if (!component->IsDestroying()) {
      delete component;
      freed = true;
    }
  }
}

void TReleaseList::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  std::erase_if(FEntries, [component](const TEntry& entry) { return entry.Component == component; });
}

}  // namespace kr::plat
