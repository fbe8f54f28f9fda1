/*
 * Keeps two kinds of links between components: ownership, where the owner deletes what it holds,
 * and mutual free-notification links. Inserting, removing and destroying all report through the
 * virtual Notification. Destruction cuts the notification links first, then deletes the owned
 * components, then leaves the owner, so each list is already consistent when outside code is
 * called.
 */
#include "platform/component.h"

#include <algorithm>

namespace kr::plat {

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell the linked components; each removes itself from our list through the back link.
  while (!FFreeNotifies.empty()) {
    // The link is removed from both lists before the call, so a handler that calls
    // RemoveFreeNotification finds nothing left to erase and the loop still ends.
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    std::erase(other->FFreeNotifies, this);
    other->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

int TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  const auto& list = FOwner->FComponents;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component || component->FOwner == this) return;
  // A component has at most one owner; leaving the old one first keeps it from being deleted
  // twice.
  if (component->FOwner) component->FOwner->RemoveComponent(component);
  FComponents.push_back(component);
  component->FOwner = this;
  NotifyOwnedAndOwner(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (!component || component->FOwner != this) return;
  // Handlers run while the component is still listed and still has its owner.
  NotifyOwnedAndOwner(component, TOperation::opRemove);
  std::erase(FComponents, component);
  component->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    // The owned component leaves this list in its own destructor.
    delete last;
  }
}

void TComponent::SetComponentState(std::uint32_t bits, bool on) {
  FState = on ? (FState | bits) : (FState & ~bits);
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(component);
    component->FFreeNotifies.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  std::erase(FFreeNotifies, component);
  std::erase(component->FFreeNotifies, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {}

void TComponent::NotifyOwnedAndOwner(TComponent* component, TOperation operation) {
  // As in the VCL: the owner and everything it owns hear of an insertion or removal.
  Notification(component, operation);
  // Iterating over a copy keeps the loop valid when a handler inserts or removes components.
  for (TComponent* owned : std::vector<TComponent*>(FComponents)) {
    if (owned != component) owned->Notification(component, operation);
  }
}

}  // namespace kr::plat
