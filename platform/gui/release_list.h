// Deferred freeing: a component asks to be freed once the message being handled is over, so it
// may ask from inside one of its own handlers. No window is needed for it: a control whose
// parents have no window yet (a form not placed anywhere) is freed all the same.
#pragma once

#include <vector>

#include "platform/component.h"

namespace kr::plat {

// The components waiting to be freed, each with the nesting level of the message step that was
// running when it was queued (0 outside every step). The application frees them as the steps
// end (TApplication::ReleaseLater); a component freed elsewhere meanwhile leaves the list.
class TReleaseList final : public TComponent {
 public:
  TReleaseList() = default;
  // What is still queued is left alone: the application frees it when the window layer stops.
  ~TReleaseList() override;

  // Queues the component; one already queued keeps its place and level.
  void Add(TComponent* component, int level);
  bool Contains(const TComponent* component) const;
  int Count() const { return static_cast<int>(FEntries.size()); }
  // Whether a step that ended at `level` lets something go: a component queued inside a deeper
  // step, or anything at all once no step runs (level 0).
  bool Due(int level) const;
  // Frees what is due at `level`, also what the freed ones queue meanwhile; true when any was
  // freed.
  bool FreeDue(int level);
  // Frees everything queued, also what the freed ones queue meanwhile.
  void FreeAll() { FreeDue(0); }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  struct TEntry {
    TComponent* Component;
    int Level;
  };
  std::vector<TEntry> FEntries;
};

}  // namespace kr::plat
