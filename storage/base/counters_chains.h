// Small building blocks of the object services: named interlocked counters, intrusive chains
// whose items carry their own links, and the list of temporary states of one version.
//
// A chain object keeps only its ends and its count; it reaches the links through abstract
// accessors, so items (table cells, free memory pieces, heap cells) keep their own link fields
// and no list node is ever allocated. An item is an opaque pointer-wide value: a cell index, a
// cell object's address, an offset. The chains take no lock: their owners serialise access.
// Counters may be read and changed from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/containers/root_object.h"
#include "platform/ini_file.h"
#include "platform/list.h"
#include "platform/sync.h"

namespace kr {

// --- Counters ----------------------------------------------------------------------------------

// A named 32-bit counter changed only by interlocked operations; reads are full barriers.
class TCounter final : public TObject {
 public:
  // Option bits of Flags.
  static constexpr std::uint8_t kLoadAtCreate = 4;
  static constexpr std::uint8_t kSaveAtDestroy = 8;

  // With kLoadAtCreate and an ini file, the value under (section, name) replaces `value` when it
  // is an integer; any other text is ignored.
  TCounter(std::uint8_t flags, std::string name, std::int32_t value,
           plat::TCustomIniFile* iniFile = nullptr, std::string_view section = {});
  ~TCounter() override;
  TCounter(const TCounter&) = delete;
  TCounter& operator=(const TCounter&) = delete;

  std::int32_t GetValue() const { return Value.load(std::memory_order_seq_cst); }
  // Stores the value; returns the previous one.
  std::int32_t SetValue(std::int32_t value) { return Value.exchange(value); }
  // Add and Sub return the previous value; arithmetic wraps around.
  std::int32_t Add(std::int32_t delta) { return Value.fetch_add(delta); }
  std::int32_t Sub(std::int32_t delta) {
    return Value.fetch_add(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(delta)));
  }
  // "<Name> = <value>".
  std::string GetText() const;

  // With kSaveAtDestroy, writes the value as decimal text under (section, Name); then the
  // counter is destroyed. A failing write is not reported.
  static void DestroySavingTo(std::unique_ptr<TCounter> counter, plat::TCustomIniFile& iniFile,
                              std::string_view section);
  // With kSaveAtDestroy, writes the value as 4 bytes little-endian at the byte offset of an
  // existing file; then the counter is destroyed. No failure is reported.
  static void DestroySavingAt(std::unique_ptr<TCounter> counter, std::string_view fileName,
                              std::int64_t offset);

  std::string Name;
  std::atomic<std::int32_t> Value{0};
  std::uint8_t Flags = 0;
};

// A counter without option bits; the section only serves the ini persistence and is not kept.
std::unique_ptr<TCounter> CreateCounter(std::string name, std::string_view section,
                                        std::int32_t value);

// --- Chains ------------------------------------------------------------------------------------

using TChainItem = std::uintptr_t;

// A one-way chain: a stack.
class TCustomOneChain : public TObject {
 public:
  explicit TCustomOneChain(TChainItem nilItem) : Head(nilItem), NilItem(nilItem) {}
  TCustomOneChain(const TCustomOneChain&) = delete;
  TCustomOneChain& operator=(const TCustomOneChain&) = delete;

  virtual TChainItem GetNext(TChainItem item) = 0;
  virtual void SetNext(TChainItem item, TChainItem next) = 0;
  TChainItem GetNilItem() const { return NilItem; }

  // The head, detached; the nil item when the chain is empty.
  virtual TChainItem Pop();
  virtual void Push(TChainItem item);
  // The item's next link := the nil item.
  void Detach(TChainItem item) { SetNext(item, NilItem); }

  std::int32_t Count = 0;
  TChainItem Head;
  const TChainItem NilItem;
};

// A two-way chain: a queue and list.
class TCustomTwoChain : public TObject {
 public:
  explicit TCustomTwoChain(TChainItem nilItem) : First(nilItem), Last(nilItem), NilItem(nilItem) {}
  TCustomTwoChain(const TCustomTwoChain&) = delete;
  TCustomTwoChain& operator=(const TCustomTwoChain&) = delete;

  virtual TChainItem GetNext(TChainItem item) = 0;
  virtual void SetNext(TChainItem item, TChainItem next) = 0;
  virtual TChainItem GetPrev(TChainItem item) = 0;
  virtual void SetPrev(TChainItem item, TChainItem prev) = 0;
  TChainItem GetNilItem() const { return NilItem; }

  virtual void AddFirst(TChainItem item);
  virtual void AddLast(TChainItem item);
  // The first (last) item, removed and detached; the nil item on an empty chain.
  virtual TChainItem PopFirst();
  virtual TChainItem PopLast();
  // Unlinks the item (nothing for the nil item); an item on an empty chain raises
  // "Get From zero count Chain!!!".
  virtual void Remove(TChainItem item);

  // Both links of the item := the nil item.
  void Detach(TChainItem item) {
    SetNext(item, NilItem);
    SetPrev(item, NilItem);
  }
  // Forgets every item without touching them.
  void Clear() {
    First = NilItem;
    Last = NilItem;
    Count = 0;
  }

  std::int32_t Count = 0;
  TChainItem First;
  TChainItem Last;
  const TChainItem NilItem;
};

class TCustomTwoChainEx : public TCustomTwoChain {
 public:
  using TCustomTwoChain::TCustomTwoChain;
  // Links the item before `before`; the nil item as `before` appends.
  virtual void InsertBefore(TChainItem item, TChainItem before);
};

// --- Temporary states of a version -----------------------------------------------------------

// A pointer list with an auto-reset event (created signalled) and an interlocked waiter count:
// a thread that waits on the event counts itself first, so that the thread that empties the
// list can tell whether it may free it.
class TSignalList : public plat::TList {
 public:
  TSignalList() : Event(false, true) {}

  // Return the new count.
  std::int32_t IncWaiters() { return Waiters.fetch_add(1) + 1; }
  std::int32_t DecWaiters() { return Waiters.fetch_sub(1) - 1; }
  std::int32_t GetWaiters() const { return Waiters.load(std::memory_order_seq_cst); }
  void ResetSignal() { Event.ResetEvent(); }
  void SetSignal() { Event.SetEvent(); }
  plat::TWaitResult WaitSignal(std::uint32_t timeoutMs) { return Event.WaitFor(timeoutMs); }

  plat::TEvent Event;
  std::atomic<std::int32_t> Waiters{0};
};

}  // namespace kr
