/*
 * Provides counters that can start from an ini value and be written out as they are destroyed, and
 * chains whose links live in the items. The chains reach those links through accessors that a
 * derived class supplies, and hold only the ends and a count themselves. An empty chain has Count
 * 0 and the nil item at its ends, and adding and removing must keep these in step. PopFirst and
 * PopLast rest on Remove.
 */
#include "storage/base/counters_chains.h"

#include "foundation/base/byte_coding.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/numconv.h"

namespace kr {

// --- Counters ----------------------------------------------------------------------------------

TCounter::TCounter(std::uint8_t flags, std::string name, std::int32_t value,
                   plat::TCustomIniFile* iniFile, std::string_view section)
    : Name(std::move(name)), Value(value), Flags(flags) {
  if ((Flags & kLoadAtCreate) != 0 && iniFile) {
    std::int32_t loaded;
    // Uses the member Name, because the parameter has been moved from by now. A text that does not
    // convert leaves the initial value in place.
    if (plat::TryStrToInt(iniFile->ReadString(section, Name, ""), loaded)) SetValue(loaded);
  }
}

TCounter::~TCounter() = default;

std::string TCounter::GetText() const {
  return plat::Format("%s = %d", {Name, GetValue()});
}

void TCounter::DestroySavingTo(std::unique_ptr<TCounter> counter, plat::TCustomIniFile& iniFile,
                               std::string_view section) {
  if (!counter || (counter->Flags & kSaveAtDestroy) == 0) return;
  try {
    iniFile.WriteString(section, counter->Name, std::to_string(counter->GetValue()));
  } catch (...) {
    // Saving is best effort: the counter goes either way.
  }
}

void TCounter::DestroySavingAt(std::unique_ptr<TCounter> counter, std::string_view fileName,
                               std::int64_t offset) {
  if (!counter || (counter->Flags & kSaveAtDestroy) == 0 || offset < 0) return;
  try {
    plat::TFile file;
    if (file.TryOpen(fileName, plat::fmOpenWrite | plat::fmShareDenyNone) != 0) return;
    if (file.Seek(offset, 0) != offset) return;
    const auto v = static_cast<std::uint32_t>(counter->GetValue());
    std::uint8_t bytes[4];
    // The value 258 is stored as the bytes 2, 1, 0, 0.
    StoreLE32(bytes, v);
    file.Write(bytes, 4);
  } catch (...) {
    // No failure is reported.
  }
}

std::unique_ptr<TCounter> CreateCounter(std::string name, std::string_view section,
                                        std::int32_t value) {
  return std::make_unique<TCounter>(0, std::move(name), value);
}

// --- One-way chain -----------------------------------------------------------------------------

TChainItem TCustomOneChain::Pop() {
  const TChainItem result = Head;
  if (Count > 0) {
    --Count;
    // The next link is read before Detach overwrites it.
    Head = GetNext(result);
    Detach(result);
  }
  return result;
}

void TCustomOneChain::Push(TChainItem item) {
  // After pushing A and then B, the head is B, B leads to A and A to the nil item, so Pop gives B
  // first.
  SetNext(item, Count > 0 ? Head : NilItem);
  Head = item;
  ++Count;
}

// --- Two-way chain -----------------------------------------------------------------------------

void TCustomTwoChain::AddFirst(TChainItem item) {
  SetNext(item, Count > 0 ? First : NilItem);
  SetPrev(item, NilItem);
  if (Count > 0)
    SetPrev(First, item);
  else
    Last = item;
  First = item;
  ++Count;
}

void TCustomTwoChain::AddLast(TChainItem item) {
  SetNext(item, NilItem);
  SetPrev(item, Count > 0 ? Last : NilItem);
  if (Count > 0)
    SetNext(Last, item);
  else
    First = item;
  Last = item;
  ++Count;
}

void TCustomTwoChain::Remove(TChainItem item) {
  if (item == NilItem) return;
  if (Count == 0) throw plat::Exception("Get From zero count Chain!!!");
  // Both neighbours are read before any link changes. Taking B from A, B, C joins A and C; taking
  // a sole item finds nil on both sides and empties both ends. The item must belong to this chain,
  // as membership is not tested.
  const TChainItem prev = GetPrev(item);
  const TChainItem next = GetNext(item);
  if (prev == NilItem)
    First = next;
  else
    SetNext(prev, next);
  if (next == NilItem)
    Last = prev;
  else
    SetPrev(next, prev);
  --Count;
  Detach(item);
}

TChainItem TCustomTwoChain::PopFirst() {
  // On an empty chain this is the nil item, for which Remove returns before its count test, so
  // nothing is raised.
  const TChainItem item = First;
  Remove(item);
  return item;
}

TChainItem TCustomTwoChain::PopLast() {
  const TChainItem item = Last;
  Remove(item);
  return item;
}

void TCustomTwoChainEx::InsertBefore(TChainItem item, TChainItem before) {
  // An empty chain takes the item as both ends without looking at `before`.
  if (Count == 0) {
    Detach(item);
    First = item;
    Last = item;
    Count = 1;
    return;
  }
  if (before == NilItem) {
    AddLast(item);
    return;
  }
  // Read before the link of `before` is redirected. Putting B before C in A, C finds A here, then
  // links A to B and B to C; a nil result makes the item the new First.
  const TChainItem prev = GetPrev(before);
  SetPrev(item, prev);
  if (prev == NilItem)
    First = item;
  else
    SetNext(prev, item);
  SetNext(item, before);
  SetPrev(before, item);
  ++Count;
}

}  // namespace kr
