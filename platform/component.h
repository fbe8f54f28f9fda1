// Components: objects with an owner that frees them, a name, free notification and published
// properties; the base of signals, non-visual components, controls, timers, menus and actions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/published.h"

namespace kr::plat {

enum class TOperation { opInsert, opRemove };

// Component state bits.
constexpr std::uint32_t csLoading = 0x01;
constexpr std::uint32_t csReading = 0x02;
constexpr std::uint32_t csWriting = 0x04;
constexpr std::uint32_t csDestroying = 0x08;
constexpr std::uint32_t csDesigning = 0x10;

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  // Tells the components that asked for it, frees the owned components (last first) and leaves
  // the owner. Classes that must know early that they are going call Destroying first in their
  // own destructor.
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(static_cast<std::size_t>(index)); }
  int ComponentIndex() const;
  // Takes the component into this one's ownership (out of its former owner's).
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Frees the owned components, last first.
  void DestroyComponents();

  const std::string& Name() const { return FName; }
  void SetName(const std::string& name) { FName = name; }
  std::intptr_t Tag = 0;

  std::uint32_t ComponentState() const { return FState; }
  void SetComponentState(std::uint32_t bits, bool on);
  bool IsDestroying() const { return (FState & csDestroying) != 0; }
  // Marks the component as being destroyed (idempotent).
  void Destroying() { FState |= csDestroying; }

  // The other component's Notification (this, opRemove) is called when this one is destroyed;
  // the link goes both ways, so either end going away tells the other.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

 protected:
  // Insertion and removal of owned components and free notifications of linked ones.
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  void NotifyOwnedAndOwner(TComponent* component, TOperation operation);
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  std::string FName;
  std::uint32_t FState = 0;
};

}  // namespace kr::plat
