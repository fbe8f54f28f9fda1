// 32-bit handles for object references.
//
// Some records keep an object reference in a 32-bit field (an INT cell, a 4-byte record field,
// an 8-hex-digit name), where a pointer does not fit. The object registers itself in the
// process-wide table when it is made, the field keeps the handle, and the object removes the
// handle when it is destroyed. A handle that was removed, one that was never issued (read from
// damaged data, say) and one looked up as the wrong type all read as nil.
//
// Handle layout (31 bits, so a handle is always a positive int32 and 0 is never a handle):
//
//   bit  31      0
//   bits 30..20  generation of the slot, advanced each time its handle is removed
//   bits 19..0   slot index + 1
//
// A freed slot joins the back of a queue and is taken again only when at least `minFreeSlots`
// other freed slots wait before it, so a removed handle could name a new object only after
// minFreeSlots × 2048 further registrations. The table grows only while more handles are live
// than it has slots (plus that reserve), and holds at most 2^20 − 1 live handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace kr::plat {

class THandleTable {
 public:
  static constexpr uint32_t kMinFreeSlots = 4096;
  static constexpr uint32_t kMaxSlots = (1u << 20) - 1;

  explicit THandleTable(uint32_t minFreeSlots = kMinFreeSlots) : minFreeSlots_(minFreeSlots) {}
  THandleTable(const THandleTable&) = delete;
  THandleTable& operator=(const THandleTable&) = delete;

  // A new handle for `object`, to be looked up as T (register as the class that readers of the
  // handle will ask for). A null object gives 0. Registering an object twice gives two handles.
  // Raises Exception when the table is full.
  template <class T>
  uint32_t Register(T* object) {
    return RegisterRaw(const_cast<void*>(static_cast<const volatile void*>(object)),
                       typeid(std::remove_cv_t<T>));
  }

  // Removes a handle; false when it is 0, stale or was never issued.
  bool Remove(uint32_t handle);

  // The object of a live handle registered as T, else nil.
  template <class T>
  T* Lookup(uint32_t handle) const {
    return static_cast<T*>(LookupRaw(handle, typeid(std::remove_cv_t<T>)));
  }

  // Live handles.
  size_t Count() const;
  // Slots made so far: live handles plus freed slots waiting for reuse.
  size_t SlotCount() const;

 private:
  struct Slot {
    void* object = nullptr;
    const std::type_info* type = nullptr;
    uint32_t generation = 0;
    uint32_t nextFree = 0;  // index + 1 of the next slot in the free queue, 0 at its end
  };

  uint32_t RegisterRaw(void* object, const std::type_info& type);
  void* LookupRaw(uint32_t handle, const std::type_info& type) const;
  const Slot* Find(uint32_t handle) const;  // the live slot of a handle, or null; under mutex_

  mutable std::mutex mutex_;
  const uint32_t minFreeSlots_;
  std::vector<Slot> slots_;
  uint32_t freeHead_ = 0;  // index + 1 of the oldest freed slot, 0 when none
  uint32_t freeTail_ = 0;
  uint32_t freeCount_ = 0;
  size_t liveCount_ = 0;
};

// The process-wide table. It is never destroyed, so objects that outlive static destruction can
// still remove their handles.
THandleTable& GlobalHandleTable();

// One registration in the process-wide table for the life of its owner: an object keeps it as a
// member made with `this`. An owner whose destructor body must already read as nil calls Reset
// there.
template <class T>
class TObjectHandle {
 public:
  explicit TObjectHandle(T* object) : handle_(GlobalHandleTable().Register(object)) {}
  ~TObjectHandle() { Reset(); }
  TObjectHandle(const TObjectHandle&) = delete;
  TObjectHandle& operator=(const TObjectHandle&) = delete;

  uint32_t Value() const { return handle_; }
  void Reset() {
    if (handle_ != 0) GlobalHandleTable().Remove(handle_);
    handle_ = 0;
  }

 private:
  uint32_t handle_;
};

}  // namespace kr::plat
