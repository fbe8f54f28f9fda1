/*
 * Keeps object pointers in a vector of slots and hands out integers that join a slot's position to
 * its generation. Registering reuses the oldest freed slot or appends one. Removing clears the
 * slot, advances its generation and queues it at the back, so the old integer no longer matches.
 */
#include "platform/handle_table.h"

#include "platform/exception.h"

#include <new>

namespace kr::plat {
namespace {

constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << 11) - 1;

uint32_t MakeHandle(uint32_t index, uint32_t generation) {
  // Index 0 gives 1 in generation 0 and 0x100001 in generation 1.
  return (generation & kGenerationMask) << kIndexBits | (index + 1);
}

}  // namespace

uint32_t THandleTable::RegisterRaw(void* object, const std::type_info& type) {
  if (!object) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t index;
  // With 4096 freed slots and the default reserve the table still grows; the 4097th allows reuse.
  // Once the vector is at its limit, one freed slot is enough.
  if (freeCount_ > minFreeSlots_ || (freeCount_ > 0 && slots_.size() >= kMaxSlots)) {
    index = freeHead_ - 1;
    freeHead_ = slots_[index].nextFree;
    if (freeHead_ == 0) freeTail_ = 0;
    --freeCount_;
  } else if (slots_.size() < kMaxSlots) {
    slots_.emplace_back();
    index = static_cast<uint32_t>(slots_.size() - 1);
  } else {
    throw Exception("Handle table is full");
  }
  Slot& slot = slots_[index];
  slot.object = object;
  slot.type = &type;
  slot.nextFree = 0;
  ++liveCount_;
  return MakeHandle(index, slot.generation);
}

const THandleTable::Slot* THandleTable::Find(uint32_t handle) const {
  const uint32_t indexPlusOne = handle & kIndexMask;
  if (indexPlusOne == 0 || indexPlusOne > slots_.size()) return nullptr;
  const Slot& slot = slots_[indexPlusOne - 1];
  // Comparing the whole rebuilt handle also rejects a value with bit 31 set, which MakeHandle
  // never produces.
  if (!slot.object || MakeHandle(indexPlusOne - 1, slot.generation) != handle) return nullptr;
  return &slot;
}

bool THandleTable::Remove(uint32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Slot* live = Find(handle);
  if (!live) return false;
  const uint32_t index = static_cast<uint32_t>(live - slots_.data());
  Slot& slot = slots_[index];
  slot.object = nullptr;
  slot.type = nullptr;
  // Generation 2047 is followed by 0.
  slot.generation = (slot.generation + 1) & kGenerationMask;
  slot.nextFree = 0;
  if (freeTail_ != 0) {
    slots_[freeTail_ - 1].nextFree = index + 1;
  } else {
    freeHead_ = index + 1;
  }
  freeTail_ = index + 1;
  ++freeCount_;
  --liveCount_;
  return true;
}

void* THandleTable::LookupRaw(uint32_t handle, const std::type_info& type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Slot* slot = Find(handle);
  if (!slot || *slot->type != type) return nullptr;
  return slot->object;
}

size_t THandleTable::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return liveCount_;
}

size_t THandleTable::SlotCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_.size();
}

THandleTable& GlobalHandleTable() {
  // Placement new in static storage makes the table without a heap allocation for the object
  // itself.
  alignas(THandleTable) static unsigned char storage[sizeof(THandleTable)];
  static THandleTable* table = new (storage) THandleTable;
  return *table;
}

}  // namespace kr::plat
